/*
 * Keeps a choice question as a list of options plus the indexes of the right ones, scores a
 * student's selection against it, and varies a planned copy of it. Selections are strictly
 * ascending index lists; searching, comparing and scoring depend on that. Because an answer refers
 * to options by position, removing or moving an option renumbers the right answer within the same
 * bracket. A modifier's Apply inspects the copy, records its decision in an alterant, adds that to
 * the list and then runs the alterant's ApplyTo on the copy. Changes in an option are reported to
 * its question.
 */
#include "questions/ChoiceQuestion.h"

#include <algorithm>

#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/SecureRandom.h"

namespace velk {

namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Test";
constexpr int kNoCorrectAnswerTextRes = 65194;  // "Среди предложенных вариантов нет верного."

// The savers write these numbers and the loaders accept them or anything lower. Raising one means
// its loader must still read the older layout, as TTestAnswer::Load does for format 1.
constexpr uint16_t kQuestionFormat = 1;
constexpr uint16_t kAnswerFormat = 2;
constexpr uint16_t kStateFormat = 1;

// The copy as a choice question, or an internal error naming the alterant's check.
TTestQuestion& ChoiceCopy(std::unique_ptr<TQuestion>& copy, int line) {
  // The cast gives null both for an empty copy and for a question of another kind, so one check
  // covers the two cases.
  auto* q = dynamic_cast<TTestQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, line);
  return *q;
}

}  // namespace

// TTestAnswer is registered as abstract: its constructor needs the owning question, and AddAnswer
// creates the instances.
VELK_IMPLEMENT_CLASS(TTestQuestionState, TQuestionState)
VELK_IMPLEMENT_ABSTRACT_CLASS(TTestAnswer, TSolidInterfacedObject)
VELK_IMPLEMENT_CLASS(TTestQuestion, TPaperQuestion)
VELK_IMPLEMENT_CLASS(TvkmodShuffle, TvkModifier)
VELK_IMPLEMENT_CLASS(TvkmodNoCorrectAnswer, TvkModifier)
VELK_IMPLEMENT_CLASS(TvkmodNoSingleChoiceHint, TvkModifier)
VELK_IMPLEMENT_CLASS(TvkmodSetNoCorrectAnswerContent, TvkModifier)
VELK_IMPLEMENT_CLASS(TvkaltShuffle, TvkAlterant)
VELK_IMPLEMENT_CLASS(TvkaltNoCorrectAnswer, TvkAlterant)
VELK_IMPLEMENT_CLASS(TvkaltSingleChoice, TvkAlterant)
VELK_IMPLEMENT_CLASS(TvkaltSetTestAnswerContent, TvkAlterant)

// ---- TTestQuestionState ----

void TTestQuestionState::Save(TBagWriter& writer) const {
  TQuestionState::Save(writer);
  writer.WriteFormat(kStateFormat);
  // Values go out in list order, which is ascending; Load rejects any other order.
  writer.WriteInteger(AnswerCount(), "AnswerCount");
  for (int i = 0; i < AnswerCount(); ++i) writer.WriteInteger(Answers_[size_t(i)], writer.ElementName("Answers", i));
}

void TTestQuestionState::Load(TBagReader& reader) {
  TQuestionState::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= kStateFormat);
  Answers_.clear();
  // The count is only a claim: every value must really be present.
  const int32_t n = reader.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = reader.ReadInteger();
    // Strictly ascending input keeps the list sorted and free of duplicates: 0, 2, 2 fails at the
    // third value. The range is not tested here, since a state does not know how many options the
    // question has; IsStateCompatible does that.
    if (!Answers_.empty() && v <= Answers_.back()) Raise("TestQuestionState.LoadDataInternal: Invalid input.");
    Answers_.push_back(v);
  }
}

int32_t TTestQuestionState::Answers(int i) const {
  if (i < 0 || i >= AnswerCount()) Raise("TestQuestionState: Bad answer index %d (count=%d).", i, AnswerCount());
  return Answers_[size_t(i)];
}

bool TTestQuestionState::IsAnswerSelected(int32_t index) const {
  // Needs the ascending order that Load and the select methods maintain.
  return std::binary_search(Answers_.begin(), Answers_.end(), index);
}

void TTestQuestionState::SelectAnswer(int32_t index) {
  if (IsAnswerSelected(index)) return;
  // Inserting at the lower bound keeps the order: selecting 2 in {0, 3} finds the place before 3
  // and gives {0, 2, 3}. The test above keeps duplicates out.
  Answers_.insert(std::lower_bound(Answers_.begin(), Answers_.end(), index), index);
  Changed();
}

void TTestQuestionState::SelectAnswers(const std::vector<int32_t>& list) {
  // However many indexes are added, Changed is called once, and not at all when they were selected
  // already. A value repeated in the list is skipped the second time, because its first insertion
  // is already visible to the test.
  bool added = false;
  for (int32_t index : list) {
    if (IsAnswerSelected(index)) continue;
    Answers_.insert(std::lower_bound(Answers_.begin(), Answers_.end(), index), index);
    added = true;
  }
  if (added) Changed();
}

void TTestQuestionState::UnselectAnswer(int32_t index) {
  auto it = std::lower_bound(Answers_.begin(), Answers_.end(), index);
  // The lower bound is the first value not less than index, so it may be a larger one; without the
  // equality test a different selection would be erased.
  if (it == Answers_.end() || *it != index) return;
  Answers_.erase(it);
  Changed();
}

void TTestQuestionState::ClearAnswers() {
  if (Answers_.empty()) return;
  Answers_.clear();
  Changed();
}

// Follows the removal of an option: its own index is dropped and higher ones move down by one.
// Removing option 2 turns {0, 2, 3} into {0, 3} and then {0, 2}. Unselecting must come first;
// otherwise 3 would become a second 2 and the list would no longer be strictly ascending.
void TTestQuestionState::RemoveOptionIndex(int32_t index) {
  TModifyBracket bracket(*this);
  UnselectAnswer(index);
  for (int32_t& v : Answers_) {
    if (v > index) {
      --v;
      Changed();
    }
  }
}

// ---- TTestAnswer ----

TTestAnswer::TTestAnswer(TTestQuestion& question) : Question_(&question), Paper_(std::make_unique<TPaper>()) {
  // Edits of the paper arrive in ObjectChanged, which passes them to the question, so changing an
  // option's text counts as changing the question.
  Paper_->AddListener(this);
}

TTestAnswer::~TTestAnswer() = default;

void TTestAnswer::ObjectChanged(TObject*) { Question_->Changed(); }

void TTestAnswer::Save(TBagWriter& writer) const {
  writer.WriteFormat(kAnswerFormat);
  writer.WriteObject(*Paper_, "Paper");
  writer.WriteWord(Flags_, "Flags");
}

void TTestAnswer::Load(TBagReader& reader) {
  const uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= kAnswerFormat);
  reader.ReadObject(*Paper_);
  SetFlags(reader.ReadWord());
  // Format 1 records hold one more string after the flags. It is read and dropped so that the
  // reader stands at the start of whatever follows, such as the next option.
  if (v < 2) reader.ReadString();
}

void TTestAnswer::SetFlags(uint16_t value) {
  if (value == Flags_) return;
  Flags_ = value;
  Question_->Changed();
}

// Searches by identity, so the result follows removals and shuffles. It is -1 once the option has
// left the list, as happens briefly inside RemoveAnswer.
int TTestAnswer::Index() const {
  const auto& list = Question_->Answers_;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == this) return int(i);
  return -1;
}

// ---- TTestQuestion ----

TTestQuestion::TTestQuestion() : TPaperQuestion(StaticClassInfo(), TTestQuestionState::StaticClassInfo()) {}

TTestQuestion::~TTestQuestion() = default;

void TTestQuestion::Save(TBagWriter& writer) const {
  TPaperQuestion::Save(writer);
  writer.WriteFormat(kQuestionFormat);
  writer.WriteBoolean(SingleChoice_, "SingleChoice");
  writer.WriteInteger(AnswerCount(), "AnswerCount");
  for (int i = 0; i < AnswerCount(); ++i) writer.WriteObject(*Answers_[size_t(i)], writer.ElementName("Answers", i));
}

void TTestQuestion::Load(TBagReader& reader) {
  TPaperQuestion::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= kQuestionFormat);
  SetSingleChoice(reader.ReadBoolean());
  // Loading replaces the options instead of adding to them. An already empty list causes no
  // notification here.
  if (!Answers_.empty()) {
    Answers_.clear();
    Changed();
  }
  // A negative count reads no option; a large one fails as soon as the records run out.
  const int32_t n = reader.ReadInteger();
  // The option joins the list before its record is read, so a read that fails partway leaves it
  // there together with those before it.
  for (int32_t i = 0; i < n; ++i) reader.ReadObject(AddAnswer());
}

void TTestQuestion::SetSingleChoice(bool value) {
  if (value == SingleChoice_) return;
  SingleChoice_ = value;
  Changed();
}

TTestAnswer& TTestQuestion::Answers(int index) const {
  if (index < 0 || index >= AnswerCount()) Raise("Bad answer index %d (count=%d).", index, AnswerCount());
  return *Answers_[size_t(index)];
}

TTestAnswer& TTestQuestion::AddAnswer() {
  // Options live on the heap behind pointers, so a returned reference stays valid when the vector
  // grows or is reordered, until that option is removed.
  Answers_.push_back(std::unique_ptr<TTestAnswer>(new TTestAnswer(*this)));
  Changed();
  return *Answers_.back();
}

void TTestQuestion::RemoveAnswer(int index) {
  Answers(index);  // checks the index
  std::unique_ptr<TTestAnswer> removed;
  {
    TModifyBracket bracket(*this);
    // The right answer is renumbered while the list still has its old length, so its indexes stay
    // in range throughout. With four options and {1, 3} right, removing option 1 gives {2}, which
    // is valid for four options and for three.
    RightAnswer().RemoveOptionIndex(index);
    removed = std::move(Answers_[size_t(index)]);
    Answers_.erase(Answers_.begin() + index);
    Changed();
  }
  // The paper goes with the option, after the question has been told.
}

// The mask picks the bits and value says what they must hold: kFixedPositionFlag with 0 counts the
// movable options. A value with bits outside the mask matches nothing.
int TTestQuestion::CountAnswersWithFlags(uint16_t mask, uint16_t value) const {
  int n = 0;
  for (const auto& a : Answers_)
    if ((a->Flags() & mask) == value) ++n;
  return n;
}

int TTestQuestion::FindAnswerWithFlags(uint16_t mask, uint16_t value) const {
  for (size_t i = 0; i < Answers_.size(); ++i)
    if ((Answers_[i]->Flags() & mask) == value) return int(i);
  return -1;
}

// An empty selection is compatible; a state of another class, or one with a negative or too large
// index, is not.
bool TTestQuestion::IsStateCompatible(const TQuestionState& state) const {
  const auto* s = dynamic_cast<const TTestQuestionState*>(&state);
  if (!s) return false;
  for (int32_t index : s->AnswerList())
    if (index < 0 || index >= AnswerCount()) return false;
  return true;
}

float TTestQuestion::Evaluate(const TQuestionState& state) const {
  // Must precede the static_cast, which does not verify the type itself.
  CheckState(state);
  const auto& student = static_cast<const TTestQuestionState&>(state).AnswerList();
  const auto& right = RightAnswer().AnswerList();
  const TEvaluationModel* model = EvaluationModel();
  // Both lists are sorted and without duplicates, so comparing the vectors compares the sets.
  if (model && model->InheritsFrom(TevmDichotomic::StaticClassInfo())) return student == right ? 1.0f : 0.0f;
  // A missing model, or one of neither kind, stops here.
  VELK_ASSERT_AT(model && model->InheritsFrom(TevmLax::StaticClassInfo()), kUnit, 295);
  // Only right options selected: the share of right options found; one wrong selection gives 0.
  if (student.size() > right.size()) return 0.0f;
  size_t r = 0, s = 0, matches = 0;
  // Walks both sorted lists together. With right {0, 2, 5} and student {2, 5}, 0 is passed over, 2
  // and 5 match, and the score is 2/3. With student {1, 2}, the walk passes 0 and then meets 2
  // against 1: the 1 cannot appear later among the right ones, so the score is 0.
  while (r < right.size() && s < student.size()) {
    if (right[r] == student[s]) {
      ++matches;
      ++r;
      ++s;
    } else if (right[r] < student[s]) {
      ++r;
    } else {
      return 0.0f;
    }
  }
  // Selections left over lie beyond the last right option and are wrong: right {0, 2} with student
  // {2, 7} ends here.
  if (s < student.size()) return 0.0f;
  // Also handles the case of no right options and no selection, which scores 1 and must not reach
  // the division by zero below.
  if (matches == right.size()) return 1.0f;
  return float(matches) / float(right.size());
}

void TTestQuestion::Clear() {
  TModifyBracket bracket(*this);
  TPaperQuestion::Clear();
  RightAnswer().Reset();
  // The options stay in the list at this step; clearing their flags also drops fixed positions and
  // the no-correct-answer mark.
  for (const auto& a : Answers_) a->SetFlags(0);
}

void TTestQuestion::DiscardSources() {
  TModifyBracket bracket(*this);
  TPaperQuestion::DiscardSources();
  for (const auto& a : Answers_) a->Paper().DropSourceData();
}

int TTestQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  TModifyBracket bracket(*this);
  int n = TPaperQuestion::ReplaceText(find, replacement);
  for (const auto& a : Answers_) n += a->Paper().ReplaceText(find, replacement);
  return n;
}

void TTestQuestion::AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TTestQuestion*>(copy.get());
  // Exactly one right option turns single choice on. With none or several, or with the setting
  // already on, no alterant is recorded. The tests look at the copy, not at this question, because
  // earlier alterants may have changed it.
  if (!q || q->RightAnswer().AnswerCount() != 1 || q->SingleChoice()) return;
  auto alterant = std::make_unique<TvkaltSingleChoice>();
  alterant->SetSingleChoice(true);
  // The raw pointer is taken before the move, since alterant is null afterwards. The other Apply
  // methods do the same.
  TvkaltSingleChoice* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

// Element c of p names which movable option goes into the c-th movable slot; fixed options keep
// their places. For A, B, C, D with B fixed, the movable indexes are {0, 2, 3}; p = {2, 0, 1}
// gives order {3, 1, 0, 2}, shown as D, B, A, C. If A was right, the right answer changes from {0}
// to {2}.
void TTestQuestion::ApplyAnswerPermutation(const std::vector<int32_t>& p) {
  std::vector<int32_t> movable;
  for (int j = 0; j < AnswerCount(); ++j)
    if (!Answers_[size_t(j)]->FixedPosition()) movable.push_back(j);
  const size_t k = movable.size();
  // The length must equal the current number of movable options, so a stored permutation fits only
  // a copy with as many of them as when it was made.
  VELK_ASSERT_AT(p.size() == k, kUnit, 424);
  if (k <= 1) return;
  // p comes from a record: each of 0..k-1 exactly once, checked before anything changes.
  std::vector<bool> seen(k, false);
  for (int32_t v : p) {
    // With k values, all in range and none repeated, each index occurs once. The sign test comes
    // before the conversion to size_t, which would turn a negative value into a huge one.
    VELK_ASSERT_AT(v >= 0 && size_t(v) < k && !seen[size_t(v)], kUnit, 424);
    seen[size_t(v)] = true;
  }
  std::vector<int32_t> order(Answers_.size());
  size_t c = 0;
  for (size_t j = 0; j < order.size(); ++j)
    order[j] = Answers_[j]->FixedPosition() ? int32_t(j) : movable[size_t(p[c++])];

  TModifyBracket bracket(*this);
  // order[j] is the old index of the option shown at j, so the new right indexes are collected
  // while the old selection is still intact.
  std::vector<int32_t> right;
  for (size_t j = 0; j < order.size(); ++j)
    if (RightAnswer().IsAnswerSelected(order[j])) right.push_back(int32_t(j));
  ApplyPermutation(Answers_, order);
  // SelectAnswers adds to the selection, so the old indexes have to go first.
  RightAnswer().ClearAnswers();
  RightAnswer().SelectAnswers(right);
  Changed();
}

// The option goes to the end, so existing indexes remain valid, and the right answer is left
// alone: the new option counts as a wrong choice. Its fixed flag keeps a later shuffle from moving
// it.
void TTestQuestion::AddNoCorrectAnswerOption() {
  TModifyBracket bracket(*this);
  TTestAnswer& a = AddAnswer();
  a.SetFlags(uint16_t(a.Flags() | kFixedPositionFlag | kNoCorrectAnswerOptionFlag));
  a.Paper().SetPlainText(LoadResString(kNoCorrectAnswerTextRes));
}

// ---- modifiers ----

void TvkmodShuffle::Save(TBagWriter& writer) const {
  TvkModifier::Save(writer);
  writer.WriteFormat(1);
}

void TvkmodShuffle::Load(TBagReader& reader) {
  TvkModifier::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
}

void TvkmodShuffle::Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TTestQuestion*>(copy.get());
  if (!q) return;
  // Counts the movable options just as ApplyAnswerPermutation does, so the lengths agree. An
  // option from AddNoCorrectAnswerOption is fixed and does not alter this number, whichever
  // modifier runs first.
  const int k = q->CountAnswersWithFlags(kFixedPositionFlag, 0);
  if (k <= 1) return;
  auto alterant = std::make_unique<TvkaltShuffle>();
  alterant->SetPermutation(RandomPermutation(k));
  TvkaltShuffle* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

void TvkmodNoCorrectAnswer::Save(TBagWriter& writer) const {
  TvkModifier::Save(writer);
  writer.WriteFormat(1);
}

void TvkmodNoCorrectAnswer::Load(TBagReader& reader) {
  TvkModifier::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
}

void TvkmodNoCorrectAnswer::Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TTestQuestion*>(copy.get());
  // A copy that already has such an option does not get a second one.
  if (!q || q->HasAnswerWithFlags(kNoCorrectAnswerOptionFlag, kNoCorrectAnswerOptionFlag)) return;
  auto alterant = std::make_unique<TvkaltNoCorrectAnswer>();
  TvkaltNoCorrectAnswer* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

void TvkmodNoSingleChoiceHint::Save(TBagWriter& writer) const {
  TvkModifier::Save(writer);
  writer.WriteFormat(1);
}

void TvkmodNoSingleChoiceHint::Load(TBagReader& reader) {
  TvkModifier::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
}

void TvkmodNoSingleChoiceHint::Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TTestQuestion*>(copy.get());
  // Has an effect only while single choice is on in the copy, so it does nothing if it runs before
  // that setting is turned on.
  if (!q || !q->SingleChoice()) return;
  auto alterant = std::make_unique<TvkaltSingleChoice>();
  alterant->SetSingleChoice(false);
  TvkaltSingleChoice* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

TvkmodSetNoCorrectAnswerContent::TvkmodSetNoCorrectAnswerContent() : Content_(std::make_unique<TPaper>()) {
  // The default text is set before the listener is attached, so construction does not report a
  // change through it.
  Content_->SetPlainText(LoadResString(kNoCorrectAnswerTextRes));
  Content_->AddListener(this);
}

TvkmodSetNoCorrectAnswerContent::~TvkmodSetNoCorrectAnswerContent() = default;

void TvkmodSetNoCorrectAnswerContent::Save(TBagWriter& writer) const {
  TvkModifier::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(*Content_, "Content");
}

void TvkmodSetNoCorrectAnswerContent::Load(TBagReader& reader) {
  TvkModifier::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(*Content_);
}

void TvkmodSetNoCorrectAnswerContent::DiscardSources() { Content_->DropSourceData(); }

void TvkmodSetNoCorrectAnswerContent::Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto* q = dynamic_cast<TTestQuestion*>(copy.get());
  if (!q) return;
  // Takes the first option with the mark, so a modifier that adds one must have run before this.
  // The -1 test below has to come first, because Answers(-1) raises. Content that already matches
  // records nothing.
  const int i = q->FindAnswerWithFlags(kNoCorrectAnswerOptionFlag, kNoCorrectAnswerOptionFlag);
  if (i == -1 || SameStoredContent(q->Answers(i).Paper(), *Content_)) return;
  auto alterant = std::make_unique<TvkaltSetTestAnswerContent>();
  // The index refers to the option order at this moment, so recorded alterants have to be applied
  // in the order in which they were added.
  alterant->SetAnswerIndex(i);
  alterant->Content().Assign(*Content_);
  TvkaltSetTestAnswerContent* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

// ---- alterants ----

void TvkaltShuffle::SetPermutation(std::vector<int32_t> p) {
  if (p == P_) return;
  P_ = std::move(p);
  Changed();
}

void TvkaltShuffle::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  writer.WriteIntegerArray(P_, "p");
}

void TvkaltShuffle::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // The values are accepted as read; ApplyAnswerPermutation checks them, since the number of
  // movable options is known only with a copy at hand.
  SetPermutation(reader.ReadIntegerArray());
}

void TvkaltShuffle::ApplyTo(std::unique_ptr<TQuestion>& copy) { ChoiceCopy(copy, 868).ApplyAnswerPermutation(P_); }

void TvkaltNoCorrectAnswer::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
}

void TvkaltNoCorrectAnswer::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
}

void TvkaltNoCorrectAnswer::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  ChoiceCopy(copy, 938).AddNoCorrectAnswerOption();
}

void TvkaltSingleChoice::SetSingleChoice(bool value) {
  if (value == SingleChoice_) return;
  SingleChoice_ = value;
  Changed();
}

void TvkaltSingleChoice::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  writer.WriteBoolean(SingleChoice_, "SingleChoice");
}

void TvkaltSingleChoice::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetSingleChoice(reader.ReadBoolean());
}

void TvkaltSingleChoice::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  ChoiceCopy(copy, 989).SetSingleChoice(SingleChoice_);
}

TvkaltSetTestAnswerContent::TvkaltSetTestAnswerContent() : Content_(std::make_unique<TPaper>()) {
  Content_->AddListener(this);
}

TvkaltSetTestAnswerContent::~TvkaltSetTestAnswerContent() = default;

void TvkaltSetTestAnswerContent::SetAnswerIndex(int32_t value) {
  if (value == AnswerIndex_) return;
  AnswerIndex_ = value;
  Changed();
}

void TvkaltSetTestAnswerContent::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInteger(AnswerIndex_, "AnswerIndex");
  writer.WriteObject(*Content_, "Content");
}

void TvkaltSetTestAnswerContent::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // The number of options is unknown here, so the index is checked in ApplyTo.
  SetAnswerIndex(reader.ReadInteger());
  reader.ReadObject(*Content_);
}

void TvkaltSetTestAnswerContent::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  TTestQuestion& q = ChoiceCopy(copy, 1193);
  VELK_ASSERT_AT(AnswerIndex_ >= 0, kUnit, 1195);
  VELK_ASSERT_AT(AnswerIndex_ < q.AnswerCount(), kUnit, 1196);
  // The option listens to its paper, so a change made here reaches the question without a separate
  // Changed call.
  q.Answers(AnswerIndex_).Paper().Assign(*Content_);
}

}  // namespace velk
