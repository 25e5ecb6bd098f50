/*
 * Implements the common base of questions, their answer states, their evaluation models and the
 * repository objects that hold them. A question owns its state, modifiers and evaluation model and
 * listens to them, so a change in a part is passed on as a change of the question. Its setters
 * skip equal values and otherwise store and notify. In Save and Load a derived class calls its
 * base first and then handles its own format number, so the two must keep the same order.
 * PrepareInstance works on a clone, which the modifiers may alter or replace while the original
 * stays as it is.
 */
#include "model/Question.h"

#include "model/Section.h"
#include "tech/ClassReg.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {

// The weight message takes the allowed maximum as its argument, the label message the refused
// label.
constexpr int kWeightRangeRes = 2500;
constexpr int kBadLabelRes = 2501;

// Written by TQuestion::Save and the highest format its Load accepts. Raising it needs a branch in
// Load for records that lack the new field.
constexpr uint16_t kQuestionFormat = 7;
constexpr uint16_t kStoredObjectFormat = 2;

// The result is the address of a value held by the class descriptor, so it is never null and
// callers dereference it directly.
const std::string* QuestionMetadata(const TClassInfo& cls, std::string_view property) {
  const TClassDescriptor& d = ClassRegistry().GetDescriptorOf(cls);
  return &d.GetCategory("catQuestion").GetProperty(property).Value;
}

}  // namespace

VELK_IMPLEMENT_CLASS(TQuestionState, TVersionedObjectEx)
VELK_IMPLEMENT_ABSTRACT_CLASS(TEvaluationModel, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TevmDichotomic, TEvaluationModel)
VELK_IMPLEMENT_CLASS(TevmLax, TEvaluationModel)
VELK_IMPLEMENT_ABSTRACT_CLASS(TQuestion, TVersionedObjectEx)
VELK_IMPLEMENT_ABSTRACT_CLASS(TPaperQuestion, TQuestion)
VELK_IMPLEMENT_ABSTRACT_CLASS(TStoredObject, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TDir, TStoredObject)
VELK_IMPLEMENT_CLASS(TStoredQuestion, TStoredObject)

// ---- TQuestionState ----

void TQuestionState::Save(TBagWriter& writer) const { writer.WriteFormat(1); }

void TQuestionState::Load(TBagReader& reader) {
  uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= 1);
}

void TQuestionState::Assign(const TQuestionState& source) {
  VELK_ASSERT(&source.ClassInfo() == &ClassInfo());
  CopyStoredObject(source, *this);
}

// Builds a default object of the actual class, so derived states are reset without an override.
// The state object itself stays in place, and with it the pointer its question holds.
void TQuestionState::Reset() {
  std::unique_ptr<TObject> fresh = ClassInfo().Create();
  CopyStoredObject(*fresh, *this);
}

std::unique_ptr<TQuestionState> TQuestionState::Clone() const {
  std::unique_ptr<TObject> o = ClassInfo().Create();
  auto* s = dynamic_cast<TQuestionState*>(o.get());
  VELK_ASSERT(s != nullptr);
  // Ownership moves from o to copy through s. The cast is asserted before the release, because a
  // failed cast after it would leave the object without an owner.
  o.release();
  std::unique_ptr<TQuestionState> copy(s);
  copy->Assign(*this);
  return copy;
}

// ---- evaluation models ----

void TEvaluationModel::Save(TBagWriter& writer) const { writer.WriteFormat(1); }

void TEvaluationModel::Load(TBagReader& reader) {
  uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= 1);
}

std::unique_ptr<TEvaluationModel> TEvaluationModel::Clone() const {
  std::unique_ptr<TObject> o = ClassInfo().Create();
  auto* m = dynamic_cast<TEvaluationModel*>(o.get());
  VELK_ASSERT(m != nullptr);
  o.release();
  std::unique_ptr<TEvaluationModel> copy(m);
  CopyStoredObject(*this, *copy);
  return copy;
}

bool TEvaluationModel::Equals(const TEvaluationModel& other) const { return SameStoredContent(*this, other); }

std::unique_ptr<TEvaluationModel> TEvaluationModel::CreateEvaluationModel(std::string_view storableName) {
  return CreateRegistered<TEvaluationModel>(storableName);
}

// This model has no fields of its own: its record is two format numbers, the base's and then its
// own.
void TevmDichotomic::Save(TBagWriter& writer) const {
  TEvaluationModel::Save(writer);
  writer.WriteFormat(1);
}

void TevmDichotomic::Load(TBagReader& reader) {
  TEvaluationModel::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
}

void TevmLax::Save(TBagWriter& writer) const {
  TEvaluationModel::Save(writer);
  writer.WriteFormat(1);
}

void TevmLax::Load(TBagReader& reader) {
  TEvaluationModel::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
}

// ---- TvkQuestionHelper ----

float TvkQuestionHelper::EvaluateMappingDichotomic(const std::vector<int32_t>& right,
                                                   const std::vector<int32_t>& answer) {
  // A length mismatch is an error, not a wrong answer. Otherwise the score is all or nothing: one
  // differing position gives 0, and two empty mappings are equal and give 1.
  if (right.size() != answer.size())
    Raise("vkQuestionHelper.EvaluateMappingDichotomic: Mapping length mismatch: %d <> %d.", int64_t(right.size()),
          int64_t(answer.size()));
  return right == answer ? 1.0f : 0.0f;
}

// An answer of -1 counts as not given and is skipped; a match adds one and a mismatch takes one
// away. For right 0, 1, 2, 3 and answer 0, 1, 3, -1 the counter is 1 + 1 - 1 = 1, so the score is
// 1 / 4 = 0.25.
float TvkQuestionHelper::EvaluateMappingLax(const std::vector<int32_t>& right, const std::vector<int32_t>& answer) {
  if (right.size() != answer.size())
    Raise("vkQuestionHelper.EvaluateMappingLax: Mapping length mismatch: %d <> %d.", int64_t(right.size()),
          int64_t(answer.size()));
  int64_t counter = 0;
  for (size_t i = 0; i < right.size(); ++i) {
    if (answer[i] == -1) continue;
    counter += answer[i] == right[i] ? 1 : -1;
  }
  // More mismatches than matches must not give a negative score.
  if (counter < 0) counter = 0;
  // Also covers empty mappings: 0 equals 0 and gives 1, which avoids dividing zero by zero.
  if (counter == int64_t(right.size())) return 1.0f;
  return float(counter) / float(right.size());
}

// ---- TQuestionLabelProvider ----

int TQuestionLabelProvider::GetLabelCount() const { return Question_->LabelCount(); }

std::string TQuestionLabelProvider::GetLabel(int index) const { return Question_->GetLabel(index); }

// ---- TQuestion ----

TQuestion::TQuestion(const TClassInfo& ownClass, const TClassInfo& stateClass) : StateClass_(&stateClass) {
  // The classes come in as arguments because a virtual ClassInfo call inside this constructor
  // could not yet reach the derived class. stateClass must describe a TQuestionState.
  std::unique_ptr<TObject> s = stateClass.Create();
  auto* state = dynamic_cast<TQuestionState*>(s.get());
  VELK_ASSERT(state != nullptr);
  s.release();
  State_.reset(state);
  State_->AddListener(this);
  Modifiers_ = std::make_unique<TvkModifierList>();
  Modifiers_->AddListener(this);
  SetEvaluationModel(CreateDefaultEvaluationModel(ownClass));
}

TQuestion::~TQuestion() = default;

// Passes on changes of the state, the modifiers, the evaluation model and, in TPaperQuestion, the
// paper.
void TQuestion::ObjectChanged(TObject*) { Changed(); }

void TQuestion::Save(TBagWriter& writer) const {
  writer.WriteFormat(kQuestionFormat);
  writer.WriteInteger(Points_, "Points");
  writer.WriteObject(*State_, "State");
  writer.WriteObject(*Modifiers_, "Modifiers");
  // The model may be null, for example after Clear, so a flag tells Load whether an object
  // follows.
  writer.WriteBoolean(EvaluationModel_ != nullptr, "evmPresent");
  if (EvaluationModel_) writer.WriteObject(*EvaluationModel_, "EvaluationModel");
  writer.WriteInt64(Tag_, "Tag");
  writer.WriteBoolean(Disabled_, "Disabled");
  writer.WriteStrings(Labels_, "Labels");
}

// Values go through the setters, so a loaded weight or label meets the same checks as one set by a
// caller. Fields missing from an older format are set to defaults, since the question may hold
// earlier content.
void TQuestion::Load(TBagReader& reader) {
  uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= kQuestionFormat);
  SetPoints(reader.ReadInteger());
  // Formats up to 5 have one more object between the points and the state; it is skipped to bring
  // the reader to the state.
  if (v <= 5) reader.SkipObject();
  reader.ReadObject(*State_);
  if (v >= 2)
    reader.ReadObject(*Modifiers_);
  else
    Modifiers_->Clear();
  if (v >= 3) {
    if (reader.ReadBoolean())
      SetEvaluationModel(ReadRegistered<TEvaluationModel>(reader));
    else
      SetEvaluationModel(nullptr);
  } else {
    // Formats 1 and 2 name no model. The object is fully built by now, so ClassInfo gives its
    // actual class and thus the right default.
    SetEvaluationModel(CreateDefaultEvaluationModel(ClassInfo()));
  }
  SetTag(v >= 4 ? reader.ReadInt64() : 0);
  SetDisabled(v >= 5 ? reader.ReadBoolean() : false);
  if (v >= 7)
    SetLabels(reader.ReadStrings());
  else
    SetLabels({});
}

std::string TQuestion::GetText() const { return std::string(); }

int TQuestion::ReplaceText(std::string_view, std::string_view) { return 0; }

// Does nothing by default. PrepareInstance passes the pointer that owns the object being called,
// so an override that replaces it must not touch its own members afterwards.
void TQuestion::AddImplicitAlterants(std::unique_ptr<TQuestion>&, TvkAlterantList&) {}

float TQuestion::Evaluate(const TQuestionState&) const { return 0.0f; }

// Points and state are left as they are. The model becomes null, not the default one, so
// IsDichotomic raises an assertion until a new model is set.
void TQuestion::Clear() {
  TModifyBracket bracket(*this);
  Modifiers_->Clear();
  SetEvaluationModel(nullptr);
  SetTag(0);
  SetDisabled(false);
  SetLabels({});
  DiscardSources();
  Changed();
}

void TQuestion::SetDefaultContent() {}

void TQuestion::DiscardSources() { Modifiers_->DiscardSources(); }

void TQuestion::SetPoints(int32_t value) {
  if (value == Points_) return;
  // Checked before the store, so a refused weight leaves the old one. The accepted range is 1 to
  // MaxWeight(), both included.
  CheckWeight(value);
  Points_ = value;
  Changed();
}

void TQuestion::CheckWeight(int32_t value) {
  if (value < 1 || value > MaxWeight()) throw EVelkError(FormatRes(kWeightRangeRes, MaxWeight()));
}

void TQuestion::SetEvaluationModel(std::unique_ptr<TEvaluationModel> model) {
  if (model && model.get() == EvaluationModel_.get()) {
    // Without the release, the move assignment below would delete the very object it is about to
    // keep.
    model.release();  // the same object: it stays owned here
    return;
  }
  if (!model && !EvaluationModel_) return;
  EvaluationModel_ = std::move(model);
  // Null is a valid value, so the listener is added only when there is a model; without it,
  // changes inside the model would not reach the question.
  if (EvaluationModel_) EvaluationModel_->AddListener(this);
  Changed();
}

void TQuestion::SetTag(int64_t value) {
  if (value == Tag_) return;
  Tag_ = value;
  Changed();
}

void TQuestion::SetDisabled(bool value) {
  if (value == Disabled_) return;
  Disabled_ = value;
  Changed();
}

void TQuestion::CheckLabel(std::string_view label) {
  bool ok = !label.empty();
  for (char ch : label) {
    // Bytes from 128 up, as in UTF-8 letters, are negative where char is signed and would fail the
    // test against 32: 0xD0 is 208 unsigned but -48 signed.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 32 || c == '(' || c == ')' || c == '*' || c == '-' || c == '?' || c == '|') ok = false;
  }
  if (!ok) throw EVelkError(FormatRes(kBadLabelRes, label));
}

// The whole list is checked before anything is stored, so one bad label leaves the old list.
// Duplicates are kept, and the same labels in another order count as a change.
void TQuestion::SetLabels(const std::vector<std::string>& list) {
  for (const std::string& label : list) CheckLabel(label);
  if (list == Labels_) return;
  Labels_ = list;
  Changed();
}

std::string TQuestion::GetLabel(int index) const {
  if (index < 0 || index >= LabelCount()) Raise("Bad question label index %d (count=%d).", index, LabelCount());
  return Labels_[size_t(index)];
}

// The provider refers back to this question and must not outlive it.
std::unique_ptr<TQuestionLabelProvider> TQuestion::CreateLabelProvider() const {
  return std::make_unique<TQuestionLabelProvider>(*this);
}

void TQuestion::CheckState(const TQuestionState& state) const {
  if (!IsStateCompatible(state)) throw EIncompatibleQuestionState();
}

// Derived models count as their base. A null model, or one from neither family, ends in the
// assertion.
bool TQuestion::IsDichotomic() const {
  const TEvaluationModel* m = EvaluationModel_.get();
  if (m && m->InheritsFrom(TevmDichotomic::StaticClassInfo())) return true;
  if (m && m->InheritsFrom(TevmLax::StaticClassInfo())) return false;
  RaiseAssertion("mod/velkBase/velkBase_Abstract", __LINE__);
}

// The order is the clone's implicit alterants, the question's own modifiers, then the sections
// from the innermost outwards: for a question in B inside A, the question, B, then A. The section
// chain is taken from this question, as Save does not store it and the clone is made from stored
// content.
std::unique_ptr<TQuestion> TQuestion::PrepareInstance(TvkAlterantList& alterants) const {
  std::unique_ptr<TQuestion> copy = Clone();
  copy->AddImplicitAlterants(copy, alterants);
  Modifiers_->ApplyAll(copy, alterants);
  for (TvkSection* s = Section_; s != nullptr; s = s->Parent()) s->Modifiers().ApplyAll(copy, alterants);
  return copy;
}

std::unique_ptr<TQuestion> TQuestion::Clone() const {
  std::unique_ptr<TObject> o = ClassInfo().Create();
  auto* q = dynamic_cast<TQuestion*>(o.get());
  VELK_ASSERT(q != nullptr && &q->ClassInfo() == &ClassInfo());
  o.release();
  std::unique_ptr<TQuestion> copy(q);
  CopyStoredObject(*this, *copy);
  return copy;
}

std::unique_ptr<TEvaluationModel> TQuestion::CreateDefaultEvaluationModel(const TClassInfo& cls) {
  return TEvaluationModel::CreateEvaluationModel(*QuestionMetadata(cls, "DefaultEvaluationModelClass"));
}

// Splits the list at commas and compares whole entries without trimming spaces. For "A,B" the
// passes see "A" at position 0 and "B" at position 2; position 4 is then past the size of 3 and
// the loop ends.
bool TQuestion::IsEvaluationModelSupported(const TClassInfo& cls, std::string_view modelName) {
  const std::string& list = *QuestionMetadata(cls, "EvaluationModelClasses");
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    if (SameText(std::string_view(list).substr(pos, end - pos), modelName)) return true;
    pos = end + 1;
  }
  return false;
}

std::string TQuestion::GetViewerClassName(const TClassInfo& cls) { return *QuestionMetadata(cls, "ViewerClass"); }

std::unique_ptr<TQuestion> TQuestion::CreateQuestion(std::string_view storableName) {
  return CreateRegistered<TQuestion>(storableName);
}

// ---- TPaperQuestion ----

TPaperQuestion::TPaperQuestion(const TClassInfo& ownClass, const TClassInfo& stateClass)
    : TQuestion(ownClass, stateClass), Question_(std::make_unique<TPaper>()) {
  // Makes edits of the paper count as changes of the question.
  Question_->AddListener(this);
}

TPaperQuestion::~TPaperQuestion() = default;

void TPaperQuestion::Save(TBagWriter& writer) const {
  TQuestion::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(*Question_, "Question");
}

void TPaperQuestion::Load(TBagReader& reader) {
  TQuestion::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(*Question_);
}

std::string TPaperQuestion::GetText() const { return Question_->GetSummaryText(); }

// Returns the sum of the replacements made by the base class and in the paper.
int TPaperQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  int n = TQuestion::ReplaceText(find, replacement);
  return n + Question_->ReplaceText(find, replacement);
}

void TPaperQuestion::DiscardSources() {
  TQuestion::DiscardSources();
  Question_->DropSourceData();
}

// ---- stored objects ----

void TStoredObject::Save(TBagWriter& writer) const { writer.WriteFormat(kStoredObjectFormat); }

void TStoredObject::Load(TBagReader& reader) {
  uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= kStoredObjectFormat);
  if (v < 2) {
    // Links of an older repository layout: read and dropped. The count is only a claim: every
    // link must really be present.
    int32_t n = reader.ReadInteger();
    // The identifiers have to be consumed so that the reader stands at the format number of the
    // derived class.
    for (int32_t i = 0; i < n; ++i) reader.ReadOID();
  }
}

void TDir::Save(TBagWriter& writer) const {
  TStoredObject::Save(writer);
  writer.WriteFormat(1);
}

void TDir::Load(TBagReader& reader) {
  TStoredObject::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
}

TStoredQuestion::~TStoredQuestion() = default;

void TStoredQuestion::Save(TBagWriter& writer) const {
  TStoredObject::Save(writer);
  writer.WriteFormat(1);
  // Unlike the evaluation model, the question has no presence flag in the record, and Load expects
  // an object here, so a null question cannot be stored.
  VELK_ASSERT(Question_ != nullptr);
  writer.WriteObject(*Question_, "Question");
}

void TStoredQuestion::Load(TBagReader& reader) {
  TStoredObject::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetQuestion(ReadRegistered<TQuestion>(reader));
}

// Takes ownership and destroys the previous question. Passing the object already held must not
// delete it, hence the release, and replacing null with null notifies nobody.
void TStoredQuestion::SetQuestion(std::unique_ptr<TQuestion> question) {
  if (question && question.get() == Question_.get()) {
    question.release();
    return;
  }
  if (!question && !Question_) return;
  Question_ = std::move(question);
  if (Question_) Question_->AddListener(this);
  Changed();
}

}  // namespace velk
