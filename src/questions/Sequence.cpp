/*
 * Implements a question whose answer is an ordering of items, from storage through random planning
 * to scoring. Planning draws a placement of kept items and distractors, records it in an alterant
 * and applies it at once to the question copy, which rebuilds the copy's item list and derives the
 * right answer as display indexes. Scoring then compares a student's state with that right answer,
 * position by position or by relative order. Saved data is read back in the order it was written.
 */
#include "questions/Sequence.h"

#include <algorithm>

#include "questions/ItemQuestionSupport.h"
#include "tech/Resources.h"
#include "tech/SecureRandom.h"

namespace velk {

using namespace item_questions;

namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Sequence";
constexpr int kNewQuestionTextRes = 65184;

}  // namespace

VELK_IMPLEMENT_CLASS(TSequenceQuestionState, TQuestionState)
VELK_IMPLEMENT_CLASS(TSequenceQuestion, TPaperQuestion)
VELK_IMPLEMENT_CLASS(TvkaltSpawnSequenceQuestion, TvkAlterant)

// ---- TSequenceQuestionState ----

void TSequenceQuestionState::Save(TBagWriter& writer) const {
  TQuestionState::Save(writer);
  writer.WriteFormat(1);
  writer.WriteIntegerArray(Answer_, "Answer");
}

void TSequenceQuestionState::Load(TBagReader& reader) {
  TQuestionState::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // Goes through the setter, so listeners hear of the load only when the answer really differs.
  SetAnswer(reader.ReadIntegerArray());
}

void TSequenceQuestionState::SetAnswer(std::vector<int32_t> answer) {
  if (answer == Answer_) return;
  Answer_ = std::move(answer);
  Changed();
}

// ---- TSequenceQuestion ----

TSequenceQuestion::TSequenceQuestion()
    : TPaperQuestion(StaticClassInfo(), TSequenceQuestionState::StaticClassInfo()),
      Sequence_(std::make_unique<TContentPackage>()),
      Trash_(std::make_unique<TContentPackage>()) {
  // The question listens to both packages, since items are edited directly through Sequence() and
  // Trash() and not through setters of its own.
  Sequence_->AddListener(this);
  Trash_->AddListener(this);
  Question().SetPlainText(LoadResString(kNewQuestionTextRes));
}

TSequenceQuestion::~TSequenceQuestion() = default;

void TSequenceQuestion::Save(TBagWriter& writer) const {
  TPaperQuestion::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(*Sequence_, "Sequence");
  writer.WriteInteger(SequenceItemsUsed_, "SequenceItemsUsed");
  writer.WriteObject(*Trash_, "Trash");
  writer.WriteInteger(TrashItemsUsed_, "TrashItemsUsed");
}

// Reads must follow the order of Save, as they carry no names to match. The packages are filled in
// place, so the pointers and the listener registration made in the constructor stay valid, and the
// count setters reject a negative stored value.
void TSequenceQuestion::Load(TBagReader& reader) {
  TPaperQuestion::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(*Sequence_);
  SetSequenceItemsUsed(reader.ReadInteger());
  reader.ReadObject(*Trash_);
  SetTrashItemsUsed(reader.ReadInteger());
}

void TSequenceQuestion::SetSequenceItemsUsed(int32_t value) {
  if (value < 0) Raise("SequenceQuestion.SetSequenceItemsUsed: Invalid argument: %d.", value);
  if (value == SequenceItemsUsed_) return;
  SequenceItemsUsed_ = value;
  Changed();
}

void TSequenceQuestion::SetTrashItemsUsed(int32_t value) {
  if (value < 0) Raise("SequenceQuestion.SetTrashItemsUsed: Invalid argument: %d.", value);
  if (value == TrashItemsUsed_) return;
  TrashItemsUsed_ = value;
  Changed();
}

int TSequenceQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  int n = TPaperQuestion::ReplaceText(find, replacement);
  n += Sequence_->ReplaceText(find, replacement);
  n += Trash_->ReplaceText(find, replacement);
  return n;
}

void TSequenceQuestion::DiscardSources() {
  TPaperQuestion::DiscardSources();
  Sequence_->DiscardSources();
  Trash_->DiscardSources();
}

void TSequenceQuestion::Clear() {
  TModifyBracket bracket(*this);
  TPaperQuestion::Clear();
  TSequenceQuestionState& state = SequenceState();
  // Empties every position but keeps the length: IsStateCompatible compares lengths, so a shorter
  // answer would no longer fit.
  state.SetAnswer(std::vector<int32_t>(state.Answer().size(), -1));
  SetSequenceItemsUsed(0);
  SetTrashItemsUsed(0);
}

void TSequenceQuestion::AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TSequenceQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, 274);
  const int32_t S = q->Sequence().Count();
  const int32_t T = q->Trash().Count();

  // Drop the sequence items not used; the rest keep their right order.
  std::vector<int32_t> items;
  items.reserve(size_t(S));
  for (int32_t i = 0; i < S; ++i) items.push_back(i);
  TOrderedPool sequence(std::move(items));
  // 0 means all, and a count above the number of items is clamped. With S = 5 and 3 used, two
  // random items are taken out; with 9 used, none are.
  const int32_t s = q->SequenceItemsUsed() > 0 ? std::min(q->SequenceItemsUsed(), S) : S;
  for (int32_t i = 0; i < S - s; ++i) sequence.TakeAt(RandomBelow(sequence.Count()));
  // Then the distractors, -j-1 for distractor j, and those not used dropped.
  std::vector<int32_t> distractors;
  distractors.reserve(size_t(T));
  // The shift by one keeps distractor 0 (stored as -1) distinct from sequence item 0.
  for (int32_t j = 0; j < T; ++j) distractors.push_back(-j - 1);
  TOrderedPool trash(std::move(distractors));
  const int32_t t = q->TrashItemsUsed() > 0 ? std::min(q->TrashItemsUsed(), T) : T;
  for (int32_t i = 0; i < T - t; ++i) trash.TakeAt(RandomBelow(trash.Count()));

  std::vector<int32_t> list = sequence.Remaining();
  const std::vector<int32_t> kept = trash.Remaining();
  list.insert(list.end(), kept.begin(), kept.end());
  ShuffleList(list);

  auto alterant = std::make_unique<TvkaltSpawnSequenceQuestion>();
  alterant->SetPlacement(std::move(list));
  // The raw pointer is taken before the move, because the list owns the alterant afterwards and
  // the local pointer is null.
  TvkaltSpawnSequenceQuestion* added = alterant.get();
  alterants.Add(std::move(alterant));
  added->ApplyTo(copy);
}

bool TSequenceQuestion::IsStateCompatible(const TQuestionState& state) const {
  const auto* s = dynamic_cast<const TSequenceQuestionState*>(&state);
  if (s == nullptr) return false;
  if (s->Answer().size() != SequenceState().Answer().size()) return false;
  // Gaps (-1) are allowed, but each placed index must name an existing item and occur once.
  return IsPartialInjection(s->Answer(), Sequence_->Count());
}

float TSequenceQuestion::Evaluate(const TQuestionState& state) const {
  // Must come before the static_cast below, which checks nothing itself.
  CheckState(state);
  const auto& answer = static_cast<const TSequenceQuestionState&>(state).Answer();
  const auto& right = SequenceState().Answer();
  switch (ScoringOf(*this)) {
    case TScoring::Dichotomic:
      return TvkQuestionHelper::EvaluateMappingDichotomic(right, answer);
    case TScoring::Lax:
      return EvaluateLax(right, answer);
    case TScoring::Unknown:
      break;
  }
  RaiseAssertion(kUnit, 428);
}

float TSequenceQuestion::EvaluateLax(const std::vector<int32_t>& right, const std::vector<int32_t>& answer) {
  VELK_ASSERT_AT(right.size() == answer.size(), kUnit, 381);
  const int64_t n = int64_t(right.size());
  // The rank of a value is the first index at which the right answer holds it.
  std::vector<std::pair<int32_t, int64_t>> rankOf;
  rankOf.reserve(right.size());
  for (size_t i = 0; i < right.size(); ++i) rankOf.emplace_back(right[i], int64_t(i));
  // Sorted by value for the binary search. Stability keeps equal values in index order, so
  // lower_bound lands on the first index.
  std::stable_sort(rankOf.begin(), rankOf.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int64_t> ranks;  // ranks of the right items placed, in position order
  int64_t wrong = 0;           // distractors placed
  for (int32_t a : answer) {
    if (a == -1) continue;
    auto it = std::lower_bound(rankOf.begin(), rankOf.end(), a,
                               [](const std::pair<int32_t, int64_t>& e, int32_t v) { return e.first < v; });
    if (it == rankOf.end() || it->first != a)
      ++wrong;
    else
      ranks.push_back(it->second);
  }
  const int64_t m = int64_t(ranks.size());
  if (n == 0) return 1.0f;
  // A single position has no pairs to order, so the score is 1 for the right item and 0 otherwise.
  if (n == 1) {
    VELK_ASSERT_AT(m <= 1, kUnit, 407);
    return float(m);
  }
  // Keeps pairs above zero for the division, and the share positive: with n = 5, m = 2 and wrong =
  // 3, x could be -1/5, and squaring would turn it into a credit of 0.04.
  if (m <= 1 || m <= wrong) return 0.0f;
  const int64_t pairs = m * (m - 1) / 2;
  const int64_t concordant = CountAscendingPairs(std::move(ranks));
  // Tau runs from -1 (all pairs reversed) to 1 (all in order). For n = 4, ranks 0, 2, 1 and one
  // distractor, 2 of 3 pairs ascend, tau is 1/3, x = 2 * 1/3 / 4 = 1/6 and the score is about
  // 0.028.
  const double tau = double(2 * concordant - pairs) / double(pairs);
  const double x = double(m - wrong) * std::max(tau, 0.0) / double(n);
  return float(std::min(x * x, 1.0));
}

// ---- TvkaltSpawnSequenceQuestion ----

void TvkaltSpawnSequenceQuestion::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  writer.WriteIntegerArray(Placement_, "Placement");
}

void TvkaltSpawnSequenceQuestion::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetPlacement(reader.ReadIntegerArray());
}

void TvkaltSpawnSequenceQuestion::SetPlacement(std::vector<int32_t> placement) {
  if (placement == Placement_) return;
  Placement_ = std::move(placement);
  Changed();
}

void TvkaltSpawnSequenceQuestion::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  auto* q = dynamic_cast<TSequenceQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, 448);
  const int32_t S = q->Sequence().Count();
  const int32_t T = q->Trash().Count();
  // A stored placement may come from a damaged file: every index is checked first.
  for (int32_t v : Placement_) {
    if (v >= 0)
      VELK_ASSERT(v < S);
    else
      VELK_ASSERT(NegativeSlot(v) < T);
  }

  TModifyBracket bracket(*q);
  // Both pickers are set up before the first Add, because the placement's indexes refer to the
  // packages as they were, while the loop appends to the same Sequence.
  TContentItemPicker sequence(q->Sequence());
  TContentItemPicker trash(q->Trash());
  for (int32_t v : Placement_) q->Sequence().Add(v >= 0 ? sequence.Pick(v) : trash.Pick(int(NegativeSlot(v))));

  std::vector<int32_t> right;
  // Walks display indexes in the order of the items they show and skips distractors. Placement {2,
  // -1, 0, 1} shows items 0, 1, 2 at indexes 2, 3, 0, so the right answer is {2, 3, 0}.
  for (int32_t i : DisplayIndexesByPlacement(Placement_))
    if (Placement_[size_t(i)] >= 0) right.push_back(i);
  q->SequenceState().SetAnswer(std::move(right));
}

}  // namespace velk
