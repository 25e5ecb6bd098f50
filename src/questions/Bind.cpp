/*
 * Runs the matching question from its stored form through the random draw for an attempt to the
 * marking. In a template, right item i is the partner of left item i. AddImplicitAlterants draws
 * which items a copy keeps, stores the draw in a placement record and applies that record at once.
 * ApplyTo rebuilds both columns of the copy and writes the right answer as display indexes, which
 * Evaluate and IsStateCompatible then read. Randomness is used only while the record is made, so
 * applying a loaded record to the same template content gives the same columns.
 */
#include "questions/Bind.h"

#include <algorithm>

#include "questions/ItemQuestionSupport.h"
#include "tech/Resources.h"
#include "tech/SecureRandom.h"

namespace velk {

using namespace item_questions;

namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Bind";
constexpr int kNewQuestionTextRes = 65213;

}  // namespace

VELK_IMPLEMENT_CLASS(TBindQuestionState, TQuestionState)
VELK_IMPLEMENT_CLASS(TBindQuestion, TPaperQuestion)
VELK_IMPLEMENT_CLASS(TvkaltSpawnBindQuestion, TvkAlterant)

// ---- TBindQuestionState ----

void TBindQuestionState::Save(TBagWriter& writer) const {
  TQuestionState::Save(writer);
  writer.WriteFormat(1);
  writer.WriteIntegerArray(Answer_, "Answer");
}

void TBindQuestionState::Load(TBagReader& reader) {
  TQuestionState::Load(reader);
  // Any format number up to the one Save writes is accepted; a higher one is refused before its
  // data is read.
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetAnswer(reader.ReadIntegerArray());
}

void TBindQuestionState::SetAnswer(std::vector<int32_t> answer) {
  if (answer == Answer_) return;
  Answer_ = std::move(answer);
  Changed();
}

// ---- TBindQuestion ----

TBindQuestion::TBindQuestion()
    : TPaperQuestion(StaticClassInfo(), TBindQuestionState::StaticClassInfo()),
      Left_(std::make_unique<TContentPackage>()),
      Right_(std::make_unique<TContentPackage>()) {
  // Listening to both columns makes an edit inside either one reach the question as a change of
  // its own.
  Left_->AddListener(this);
  Right_->AddListener(this);
  Question().SetPlainText(LoadResString(kNewQuestionTextRes));
}

TBindQuestion::~TBindQuestion() = default;

void TBindQuestion::Save(TBagWriter& writer) const {
  TPaperQuestion::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(*Left_, "Left");
  writer.WriteObject(*Right_, "Right");
  writer.WriteInteger(LeftItemsUsed_, "LeftItemsUsed");
  writer.WriteInteger(RightExtraItemsUsed_, "RightExtraItemsUsed");
}

void TBindQuestion::Load(TBagReader& reader) {
  TPaperQuestion::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(*Left_);
  reader.ReadObject(*Right_);
  // The setters check the range, so a stored count of -1 left items raises here instead of
  // reaching the draw.
  SetLeftItemsUsed(reader.ReadInteger());
  SetRightExtraItemsUsed(reader.ReadInteger());
}

void TBindQuestion::SetLeftItemsUsed(int32_t value) {
  if (value < 0) Raise("BindQuestion.SetLeftItemsUsed: Invalid argument: %d.", value);
  if (value == LeftItemsUsed_) return;
  LeftItemsUsed_ = value;
  Changed();
}

void TBindQuestion::SetRightExtraItemsUsed(int32_t value) {
  // Here -1 is a legal value meaning no extra items, so the lower bound differs from that of
  // SetLeftItemsUsed.
  if (value < -1) Raise("BindQuestion.SetRightExtraItemsUsed: Invalid argument: %d.", value);
  if (value == RightExtraItemsUsed_) return;
  RightExtraItemsUsed_ = value;
  Changed();
}

int TBindQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  int n = TPaperQuestion::ReplaceText(find, replacement);
  n += Left_->ReplaceText(find, replacement);
  n += Right_->ReplaceText(find, replacement);
  return n;
}

void TBindQuestion::DiscardSources() {
  TPaperQuestion::DiscardSources();
  Left_->DiscardSources();
  Right_->DiscardSources();
}

void TBindQuestion::Clear() {
  TModifyBracket bracket(*this);
  TPaperQuestion::Clear();
  TBindQuestionState& state = BindState();
  // The length is kept and only the pairs are dropped, because IsStateCompatible compares a
  // student's answer with this length.
  state.SetAnswer(std::vector<int32_t>(state.Answer().size(), -1));
  SetLeftItemsUsed(0);
  SetRightExtraItemsUsed(0);
}

void TBindQuestion::AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TBindQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, 276);
  const int32_t N = q->Left().Count();
  const int32_t R = q->Right().Count();
  // Every left item needs a partner at its own index, so the right column may be longer than the
  // left one but not shorter.
  VELK_ASSERT_AT(R >= N, kUnit, 278);

  // Example used below: N = 3, R = 5, two left items used, at most one extra item. The pool of
  // left items starts as 0, 1, 2 and the distractors as 3, 4.
  std::vector<int32_t> values;
  values.reserve(size_t(R));
  for (int32_t i = 0; i < N; ++i) values.push_back(i);
  TOrderedPool kept(values);  // left items kept
  values.clear();
  for (int32_t i = N; i < R; ++i) values.push_back(i);  // right items shown as distractors
  // The partner of a dropped left item becomes a distractor.
  const int32_t u = q->LeftItemsUsed() > 0 ? std::min(q->LeftItemsUsed(), N) : N;
  // Taking the index out of one pool and putting it in the other keeps each right item in exactly
  // one of them. In the example left item 1 may be dropped, which leaves 0, 2 and makes the
  // distractors 3, 4, 1.
  for (int32_t i = 0; i < N - u; ++i) values.push_back(kept.TakeAt(RandomBelow(kept.Count())));
  TOrderedPool extras(std::move(values));
  std::vector<int32_t> left = kept.Remaining();

  // Size of the right column.
  const int32_t extra = q->RightExtraItemsUsed();
  // In each case r lies between u and R. The sum is formed in 64 bits because a very large extra
  // count plus u could overflow 32 bits. The example gives min(1 + 2, 5) = 3.
  int32_t r;
  if (extra == 0)
    r = R;
  else if (extra > 0)
    r = int32_t(std::min<int64_t>(int64_t(extra) + u, R));
  else
    r = u;
  // The two pools together hold R items, so R - r must go. Only distractors are removed, and r >=
  // u guarantees there are enough of them. In the example 5 - 3 = 2 go and one stays, say 4.
  const int32_t drop = kept.Count() + extras.Count() - r;
  for (int32_t i = 0; i < drop; ++i) extras.TakeAt(RandomBelow(extras.Count()));

  std::vector<int32_t> right;
  right.reserve(size_t(r));
  // The shift by one lets item 0 be marked as a distractor too: 0 becomes -1 and 4 becomes -5. The
  // example gives -5, 0, 2 before the shuffle.
  for (int32_t d : extras.Remaining()) right.push_back(-d - 1);
  right.insert(right.end(), left.begin(), left.end());
  ShuffleList(right);

  auto alterant = std::make_unique<TvkaltSpawnBindQuestion>();
  alterant->SetLeftPlacement(std::move(left));
  alterant->SetRightPlacement(std::move(right));
  // The list owns the record after the move, so this plain pointer is what remains for applying
  // it.
  TvkaltSpawnBindQuestion* added = alterant.get();
  alterants.Add(std::move(alterant));
  added->ApplyTo(copy);
}

bool TBindQuestion::IsStateCompatible(const TQuestionState& state) const {
  const auto* s = dynamic_cast<const TBindQuestionState*>(&state);
  if (s == nullptr) return false;
  // ApplyTo gives the right answer one element per left item used, so a state made for another
  // number of left items is rejected here.
  if (s->Answer().size() != BindState().Answer().size()) return false;
  return IsPartialInjection(s->Answer(), Right_->Count());
}

float TBindQuestion::Evaluate(const TQuestionState& state) const {
  CheckState(state);
  const auto& answer = static_cast<const TBindQuestionState&>(state).Answer();
  const auto& right = BindState().Answer();
  return EvaluateMappingByModel(*this, right, answer, kUnit, 177);
}

// ---- TvkaltSpawnBindQuestion ----

void TvkaltSpawnBindQuestion::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  writer.WriteIntegerArray(LeftPlacement_, "LeftPlacement");
  writer.WriteIntegerArray(RightPlacement_, "RightPlacement");
}

void TvkaltSpawnBindQuestion::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetLeftPlacement(reader.ReadIntegerArray());
  SetRightPlacement(reader.ReadIntegerArray());
}

void TvkaltSpawnBindQuestion::SetLeftPlacement(std::vector<int32_t> placement) {
  if (placement == LeftPlacement_) return;
  LeftPlacement_ = std::move(placement);
  Changed();
}

void TvkaltSpawnBindQuestion::SetRightPlacement(std::vector<int32_t> placement) {
  if (placement == RightPlacement_) return;
  RightPlacement_ = std::move(placement);
  Changed();
}

void TvkaltSpawnBindQuestion::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  auto* q = dynamic_cast<TBindQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, 394);
  // The answer is cut from the last LeftPlacement_.size() elements of the display order; with
  // fewer right items the cut would start before the beginning.
  VELK_ASSERT_AT(RightPlacement_.size() >= LeftPlacement_.size(), kUnit, 396);
  const int32_t N = q->Left().Count();
  const int32_t R = q->Right().Count();
  // A stored placement may come from a damaged file: every index is checked first.
  for (int32_t v : LeftPlacement_) VELK_ASSERT(v >= 0 && v < N);
  for (int32_t v : RightPlacement_) VELK_ASSERT(v >= 0 ? v < R : NegativeSlot(v) < R);

  TModifyBracket bracket(*q);
  TContentItemPicker left(q->Left());
  TContentItemPicker right(q->Right());
  for (int32_t v : LeftPlacement_) q->Left().Add(left.Pick(v));
  for (int32_t v : RightPlacement_) q->Right().Add(right.Pick(v >= 0 ? v : int(NegativeSlot(v))));

  // The partners come last in placement order, in ascending template order.
  const std::vector<int32_t> order = DisplayIndexesByPlacement(RightPlacement_);
  // Placement 2, -5, 0 sorts as -5, 0, 2, found at display positions 1, 2, 0. The last two, 2 and
  // 0, are the partners of the two left items shown. This lines up only while LeftPlacement_ is
  // ascending and names the same items as the non-negative entries.
  q->BindState().SetAnswer(std::vector<int32_t>(order.end() - std::ptrdiff_t(LeftPlacement_.size()), order.end()));
}

}  // namespace velk
