/*
 * Changes question copies through recorded steps and stores both the rules and the steps. A
 * modifier's Apply examines the copy and, where a change is needed, builds an alterant, adds it to
 * the caller's list and runs it from there, so the first application and a later ReplayAll go
 * through the same ApplyTo. Lists and owners listen to the objects they hold, which carries a
 * change in an inner object up to its holder. Each Load reads fields in the order Save wrote them,
 * a derived class after its base part, and passes values through the ordinary setters or Add.
 */
#include "model/Modifiers.h"

#include "model/Question.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {

// The decimal separator of variable values.
constexpr int kDecimalSeparatorRes = 65295;
constexpr int kVariableGrowthRes = 2010;  // the substituted texts grew beyond the limit

}  // namespace

VELK_IMPLEMENT_CLASS(TvkModifier, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TvkAlterant, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TvkModifierList, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TvkAlterantList, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TvkmodSetWeight, TvkModifier)
VELK_IMPLEMENT_CLASS(TvkaltSetWeight, TvkAlterant)
VELK_IMPLEMENT_CLASS(TvkmodSetEvaluationModel, TvkModifier)
VELK_IMPLEMENT_CLASS(TvkaltSetEvaluationModel, TvkAlterant)
VELK_IMPLEMENT_CLASS(TvkVar, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TvkVarList, TVersionedObjectEx)
VELK_IMPLEMENT_CLASS(TvkaltVars, TvkAlterant)

// ---- bases ----

void TvkModifier::Save(TBagWriter& writer) const { writer.WriteFormat(1); }

void TvkModifier::Load(TBagReader& reader) { CheckDataFormat(reader.ReadFormat() <= 1); }

// The base modifier decides nothing: the copy and the list stay as they are.
void TvkModifier::Apply(std::unique_ptr<TQuestion>&, TvkAlterantList&) {}

void TvkAlterant::Save(TBagWriter& writer) const { writer.WriteFormat(1); }

void TvkAlterant::Load(TBagReader& reader) { CheckDataFormat(reader.ReadFormat() <= 1); }

void TvkAlterant::ApplyTo(std::unique_ptr<TQuestion>&) {}

// ---- TvkModifierList ----

TvkModifierList::~TvkModifierList() = default;

// Takes ownership of a modifier that must not be null. The list listens to it from here on, so
// later edits of the modifier count as changes of the list.
void TvkModifierList::Add(std::unique_ptr<TvkModifier> modifier) {
  VELK_ASSERT(modifier != nullptr);
  modifier->AddListener(this);
  Items_.push_back(std::move(modifier));
  Changed();
}

void TvkModifierList::Clear() {
  // Clearing an empty list reports no change.
  if (Items_.empty()) return;
  Items_.clear();
  Changed();
}

TvkModifier& TvkModifierList::GetModifier(int index) const {
  if (index < 0 || index >= ModifierCount()) Raise("Bad modifier index %d (count = %d).", index, ModifierCount());
  return *Items_[size_t(index)];
}

// Runs in list order, and each modifier sees the copy as the earlier ones left it. Modifiers for
// weights 2 and 3 on a copy worth 1 record two alterants, and the copy ends at 3.
void TvkModifierList::ApplyAll(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  for (size_t i = 0; i < Items_.size(); ++i) Items_[i]->Apply(copy, alterants);
}

void TvkModifierList::DiscardSources() {
  TModifyBracket bracket(*this);
  for (size_t i = 0; i < Items_.size(); ++i) Items_[i]->DiscardSources();
}

void TvkModifierList::Save(TBagWriter& writer) const {
  writer.WriteFormat(1);
  writer.WriteInteger(ModifierCount(), "ModifierCount");
  for (int i = 0; i < ModifierCount(); ++i) writer.WriteObject(*Items_[size_t(i)], writer.ElementName("Modifiers", i));
}

void TvkModifierList::Load(TBagReader& reader) {
  CheckDataFormat(reader.ReadFormat() <= 1);
  // The bracket lives to the end of the method and so encloses Clear, the Adds and the final
  // Changed.
  TModifyBracket bracket(*this);
  // The old items go before the new ones are read, so if an element fails to load, the list keeps
  // just those read before it. A count of zero or less leaves it empty.
  Clear();
  int32_t n = reader.ReadInteger();
  for (int32_t i = 0; i < n; ++i) Add(ReadRegistered<TvkModifier>(reader));
  Changed();
}

// ---- TvkAlterantList ----

TvkAlterantList::~TvkAlterantList() = default;

// The list stores pointers, so an alterant keeps its address when the vector grows. The Apply
// methods rely on this when they use an alterant after adding it.
void TvkAlterantList::Add(std::unique_ptr<TvkAlterant> alterant) {
  VELK_ASSERT(alterant != nullptr);
  alterant->AddListener(this);
  Items_.push_back(std::move(alterant));
  Changed();
}

void TvkAlterantList::Clear() {
  if (Items_.empty()) return;
  Items_.clear();
  Changed();
}

TvkAlterant& TvkAlterantList::GetAlterant(int index) const {
  if (index < 0 || index >= AlterantCount()) Raise("Bad alterant index %d (count = %d).", index, AlterantCount());
  return *Items_[size_t(index)];
}

// Replays in the order of recording, which matters where two alterants set the same property: the
// later one wins.
void TvkAlterantList::ReplayAll(std::unique_ptr<TQuestion>& copy) {
  for (size_t i = 0; i < Items_.size(); ++i) Items_[i]->ApplyTo(copy);
}

void TvkAlterantList::Save(TBagWriter& writer) const {
  writer.WriteFormat(1);
  writer.WriteInteger(AlterantCount(), "AlterantCount");
  for (int i = 0; i < AlterantCount(); ++i) writer.WriteObject(*Items_[size_t(i)], writer.ElementName("Alterants", i));
}

void TvkAlterantList::Load(TBagReader& reader) {
  CheckDataFormat(reader.ReadFormat() <= 1);
  TModifyBracket bracket(*this);
  Clear();
  int32_t n = reader.ReadInteger();
  for (int32_t i = 0; i < n; ++i) Add(ReadRegistered<TvkAlterant>(reader));
  Changed();
}

// ---- weight ----

void TvkmodSetWeight::SetNewWeight(int32_t value) {
  if (value == NewWeight_) return;
  // Checked before it is stored, so if the check throws, the old weight remains. A value equal to
  // the current one returns earlier without a check.
  TQuestion::CheckWeight(value);
  NewWeight_ = value;
  Changed();
}

void TvkmodSetWeight::Save(TBagWriter& writer) const {
  TvkModifier::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInteger(NewWeight_, "NewWeight");
}

void TvkmodSetWeight::Load(TBagReader& reader) {
  // The base part has its own format number, so two numbers precede the weight; Save writes them
  // in the same order.
  TvkModifier::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetNewWeight(reader.ReadInteger());
}

void TvkmodSetWeight::Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  // A copy that already has this weight gets no alterant, which keeps steps without effect out of
  // the recorded list.
  if (copy->Points() == NewWeight_) return;
  auto alterant = std::make_unique<TvkaltSetWeight>();
  alterant->SetNewWeight(NewWeight_);
  // Taken before the move, which leaves alterant null; the list owns the object afterwards.
  TvkaltSetWeight* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

void TvkaltSetWeight::SetNewWeight(int32_t value) {
  if (value == NewWeight_) return;
  TQuestion::CheckWeight(value);
  NewWeight_ = value;
  Changed();
}

void TvkaltSetWeight::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  writer.WriteInteger(NewWeight_, "NewWeight");
}

void TvkaltSetWeight::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetNewWeight(reader.ReadInteger());
}

// Sets the weight without comparing, because the decision was already made when the alterant was
// recorded.
void TvkaltSetWeight::ApplyTo(std::unique_ptr<TQuestion>& copy) { copy->SetPoints(NewWeight_); }

// ---- evaluation model ----

TvkmodSetEvaluationModel::TvkmodSetEvaluationModel() : Model_(std::make_unique<TevmLax>()) {
  // Model_ holds a TevmLax from the start and SetModel refuses null, so Model() can dereference it
  // without a test.
  Model_->AddListener(this);
}

TvkmodSetEvaluationModel::~TvkmodSetEvaluationModel() = default;

void TvkmodSetEvaluationModel::SetModel(std::unique_ptr<TEvaluationModel> model) {
  VELK_ASSERT(model != nullptr);
  // The argument may own the very object already held. Releasing it keeps its destructor from
  // deleting the model that Model_ still points to.
  if (model.get() == Model_.get()) {
    model.release();
    return;
  }
  // This destroys the previous model, so references obtained from Model() before the call are no
  // longer valid.
  Model_ = std::move(model);
  Model_->AddListener(this);
  Changed();
}

void TvkmodSetEvaluationModel::SetQuestionClassNames(const std::vector<std::string>& names) {
  if (names == QuestionClassNames_) return;
  QuestionClassNames_ = names;
  Changed();
}

// Appends without looking for duplicates; a repeated name makes no difference to Apply, which only
// asks whether some entry matches.
void TvkmodSetEvaluationModel::AddQuestionClassName(std::string name) {
  QuestionClassNames_.push_back(std::move(name));
  Changed();
}

void TvkmodSetEvaluationModel::Save(TBagWriter& writer) const {
  TvkModifier::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(*Model_, "Model");
  writer.WriteStrings(QuestionClassNames_, "QuestionClassNames");
}

void TvkmodSetEvaluationModel::Load(TBagReader& reader) {
  TvkModifier::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetModel(ReadRegistered<TEvaluationModel>(reader));
  SetQuestionClassNames(reader.ReadStrings());
}

// Three tests can end this without an alterant: the class is not listed, the class does not
// support the model, or the copy already has a model with the same stored content. A copy without
// a model passes the last test.
void TvkmodSetEvaluationModel::Apply(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  if (!QuestionClassNames_.empty()) {
    std::string name = copy->StorableName();
    bool listed = false;
    for (const std::string& n : QuestionClassNames_)
      if (SameText(n, name)) listed = true;
    if (!listed) return;
  }
  // Keeps unsupported models out of the list; ApplyTo asserts this support.
  if (!copy->IsEvaluationModelSupported(Model_->StorableName())) return;
  if (copy->EvaluationModel() && SameStoredContent(*copy->EvaluationModel(), *Model_)) return;
  auto alterant = std::make_unique<TvkaltSetEvaluationModel>();
  // The alterant gets its own clone, so later edits of the modifier's model do not alter a step
  // already recorded.
  alterant->SetModel(Model_->Clone());
  TvkaltSetEvaluationModel* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

TvkaltSetEvaluationModel::~TvkaltSetEvaluationModel() = default;

// Unlike the modifier's setter this one accepts null, which removes the model. Passing null when
// there is none reports no change.
void TvkaltSetEvaluationModel::SetModel(std::unique_ptr<TEvaluationModel> model) {
  if (model && model.get() == Model_.get()) {
    model.release();
    return;
  }
  if (!model && !Model_) return;
  Model_ = std::move(model);
  if (Model_) Model_->AddListener(this);
  Changed();
}

void TvkaltSetEvaluationModel::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  // The flag tells Load whether a model follows; without it an absent model could not be told from
  // the data that comes next.
  writer.WriteBoolean(Model_ != nullptr, "evmPresent");
  if (Model_) writer.WriteObject(*Model_, "EvaluationModel");
}

void TvkaltSetEvaluationModel::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  if (reader.ReadBoolean())
    SetModel(ReadRegistered<TEvaluationModel>(reader));
  else
    SetModel(nullptr);
}

void TvkaltSetEvaluationModel::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  // An alterant may be stored without a model, but it cannot be applied in that state.
  VELK_ASSERT(Model_ != nullptr);
  VELK_ASSERT(copy->IsEvaluationModelSupported(Model_->StorableName()));
  // Each application hands over a new clone, so the alterant keeps its model and can be replayed
  // on further copies.
  copy->SetEvaluationModel(Model_->Clone());
}

// ---- variables ----

void TvkVar::ClearValues() {
  // The setters call this first, so that only the field named by VarType_ can hold something other
  // than its default.
  StringValue_.clear();
  Int64Value_ = 0;
  DoubleValue_ = 0;
}

void TvkVar::SetName(std::string_view name) {
  if (name == Name_) return;
  Name_ = std::string(name);
  Changed();
}

// The value setters do not compare with the old value, so setting the same value again still
// reports a change, unlike SetName.
void TvkVar::SetString(std::string_view value) {
  ClearValues();
  StringValue_ = std::string(value);
  VarType_ = kString;
  Changed();
}

void TvkVar::SetInt64(int64_t value) {
  ClearValues();
  Int64Value_ = value;
  VarType_ = kInt64;
  Changed();
}

void TvkVar::SetDouble(double value) {
  ClearValues();
  DoubleValue_ = value;
  VarType_ = kDouble;
  Changed();
}

std::string TvkVar::GetValueText() const {
  switch (VarType_) {
    case kString:
      return StringValue_;
    case kInt64:
      return IntToStr(Int64Value_);
    case kDouble: {
      const std::string& sep = LoadResString(kDecimalSeparatorRes);
      // FormatDecimal takes a single char, so the separator resource must be exactly one char
      // long.
      VELK_ASSERT(sep.size() == 1);
      // At most three decimals are kept. With the FormatDecimal of DecimalFallback.cpp and a comma
      // as separator, 2.5 gives "2,5" and 3.0 gives "3".
      return FormatDecimal(DoubleValue_, 3, sep[0]);
    }
    default:
      Raise("Unknown variable type %d.", int(VarType_));
  }
}

void TvkVar::Save(TBagWriter& writer) const {
  writer.WriteFormat(1);
  writer.WriteString(Name_, "Name");
  writer.WriteByte(VarType_, "VarType");
  // Only the active value is written; the type byte before it tells Load which kind to read.
  switch (VarType_) {
    case kString:
      writer.WriteString(StringValue_, "StringValue");
      break;
    case kInt64:
      writer.WriteInt64(Int64Value_, "Int64Value");
      break;
    case kDouble:
      writer.WriteDouble(DoubleValue_, "DoubleValue");
      break;
    default:
      Raise("Unknown variable type %d.", int(VarType_));
  }
}

void TvkVar::Load(TBagReader& reader) {
  CheckDataFormat(reader.ReadFormat() <= 1);
  // Name and type are held in locals until the value has been read, so an unknown type raises
  // before the variable is touched.
  std::string name = reader.ReadString();
  uint8_t type = reader.ReadByte();
  switch (type) {
    case kString: {
      std::string value = reader.ReadString();
      SetString(value);
      break;
    }
    case kInt64:
      SetInt64(reader.ReadInt64());
      break;
    case kDouble:
      SetDouble(reader.ReadDouble());
      break;
    default:
      Raise("Unknown variable type %d.", int(type));
  }
  SetName(name);
}

TvkVarList::~TvkVarList() = default;

// Names are not checked for duplicates: variables sharing a name are all kept, and the earliest is
// substituted first.
void TvkVarList::Add(std::unique_ptr<TvkVar> var) {
  VELK_ASSERT(var != nullptr);
  var->AddListener(this);
  Items_.push_back(std::move(var));
  Changed();
}

void TvkVarList::Clear() {
  if (Items_.empty()) return;
  Items_.clear();
  Changed();
}

TvkVar& TvkVarList::GetVar(int index) const {
  if (index < 0 || index >= VarCount()) Raise("Bad variable index %d (count = %d).", index, VarCount());
  return *Items_[size_t(index)];
}

void TvkVarList::Save(TBagWriter& writer) const {
  writer.WriteFormat(1);
  writer.WriteInteger(VarCount(), "VarCount");
  for (int i = 0; i < VarCount(); ++i) writer.WriteObject(*Items_[size_t(i)], writer.ElementName("Vars", i));
}

void TvkVarList::Load(TBagReader& reader) {
  CheckDataFormat(reader.ReadFormat() <= 1);
  TModifyBracket bracket(*this);
  Clear();
  int32_t n = reader.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    auto var = std::make_unique<TvkVar>();
    // Elements are plain TvkVar objects, so each is read into a new one directly, and it is filled
    // before Add makes the list listen to it.
    reader.ReadObject(*var);
    Add(std::move(var));
  }
  Changed();
}

TvkaltVars::TvkaltVars() : VarList_(std::make_unique<TvkVarList>()) { VarList_->AddListener(this); }

TvkaltVars::~TvkaltVars() = default;

void TvkaltVars::Save(TBagWriter& writer) const {
  TvkAlterant::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(*VarList_, "VarList");
}

void TvkaltVars::Load(TBagReader& reader) {
  TvkAlterant::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // Reads into the existing list instead of replacing it, which keeps the listener set in the
  // constructor.
  reader.ReadObject(*VarList_);
}

int SubstituteVariable(TQuestion& copy, const TvkVar& var, int64_t& growth) {
  const std::string placeholder = Format("$(%s)", var.Name());
  const std::string value = var.GetValueText();
  // Only values longer than the placeholder add to growth; shorter ones are not credited against
  // it.
  if (value.size() > placeholder.size()) {
    // Count first, so that the limit holds before any text grows. The count is taken on a clone:
    // replacing the placeholder by itself is not free of changes (a paper splits a run that holds
    // a line break where it replaces), and would leave a placeholder that spans one unfindable.
    const int n = copy.Clone()->ReplaceText(placeholder, placeholder);
    // Nothing to replace: the copy itself is left untouched.
    if (n == 0) return 0;
    // Sizes are in chars. For "$(x)" with a 10-char value found 3 times, growth rises by 3 * (10 -
    // 4) = 18.
    growth += int64_t(n) * int64_t(value.size() - placeholder.size());
    // The limit is 16,777,216: reaching it exactly is allowed, going beyond throws. This variable
    // has not changed the copy by then, but earlier ones of the same run have.
    if (growth > kMaxVariableGrowth) throw EVelkError(FormatRes(kVariableGrowthRes, kMaxVariableGrowth));
  }
  return copy.ReplaceText(placeholder, value);
}

void TvkaltVars::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  TModifyBracket bracket(*copy);
  // One total per copy, shared by the whole list, so many small expansions are limited together.
  int64_t growth = 0;
  // List order matters: with a = "$(b)" followed by b = "1", the text "$(a)" ends as "1"; with b
  // first it would stop at "$(b)".
  for (int i = 0; i < VarList_->VarCount(); ++i) SubstituteVariable(*copy, VarList_->GetVar(i), growth);
}

}  // namespace velk
