/*
 * Implements the mini questions and their answer state, with just enough behaviour to observe
 * saving, text replacement, planning and evaluation. Records go base class first, then a format
 * word, then the class's own fields, and loading must read in that same order. Setters notify
 * listeners on a real change, and the class registration supplies the evaluation models each type
 * supports.
 */
#include "MiniQuestion.h"

#include "tech/ClassReg.h"
#include "tech/Text.h"

namespace velk::testing {

VELK_IMPLEMENT_CLASS(TMiniState, TQuestionState)
VELK_IMPLEMENT_CLASS(TMiniQuestion, TQuestion)
VELK_IMPLEMENT_CLASS(TMiniLaxQuestion, TMiniQuestion)
VELK_IMPLEMENT_CLASS(TMiniPaperQuestion, TPaperQuestion)

TMiniPaperQuestion::TMiniPaperQuestion() : TPaperQuestion(StaticClassInfo(), TMiniState::StaticClassInfo()) {
  // Subscribes the question to its package, so a change inside the items is reported to the
  // question too.
  Items_.AddListener(this);
}

void TMiniPaperQuestion::Save(TBagWriter& writer) const {
  TPaperQuestion::Save(writer);
  writer.WriteFormat(1);
  writer.WriteObject(Items_, "Items");
}

void TMiniPaperQuestion::Load(TBagReader& reader) {
  TPaperQuestion::Load(reader);
  // The format is checked before the items are read, so a record with format 2 fails here; the
  // base class part has already been loaded by then.
  CheckDataFormat(reader.ReadFormat() <= 1);
  reader.ReadObject(Items_);
}

// The base class and the items are searched separately, and the result is the sum of both counts.
int TMiniPaperQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  int n = TPaperQuestion::ReplaceText(find, replacement);
  return n + Items_.ReplaceText(find, replacement);
}

void TMiniPaperQuestion::DiscardSources() {
  TPaperQuestion::DiscardSources();
  Items_.DiscardSources();
}

void TMiniState::Save(TBagWriter& writer) const {
  TQuestionState::Save(writer);
  writer.WriteFormat(1);
  writer.WriteIntegerArray(Mapping_, "Mapping");
}

void TMiniState::Load(TBagReader& reader) {
  TQuestionState::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  // Loading through the setter means that a mapping equal to the present one causes no
  // notification.
  SetMapping(reader.ReadIntegerArray());
}

void TMiniState::SetMapping(std::vector<int32_t> m) {
  if (m == Mapping_) return;
  Mapping_ = std::move(m);
  Changed();
}

void TMiniQuestion::Save(TBagWriter& writer) const {
  TQuestion::Save(writer);
  writer.WriteFormat(1);
  writer.WriteString(Text_, "Text");
  writer.WriteInteger(ImplicitWeight, "ImplicitWeight");
}

void TMiniQuestion::Load(TBagReader& reader) {
  TQuestion::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetText(reader.ReadString());
  ImplicitWeight = reader.ReadInteger();
}

void TMiniQuestion::SetText(std::string text) {
  if (text == Text_) return;
  Text_ = std::move(text);
  Changed();
}

// Hits are found in the upper-cased copy, but the pieces come from Text_ at the same offsets, so
// upper-casing must keep the length. With text "aXbx", find "x" and replacement "yy", the hits at
// 1 and 3 give "ayybyy" and a count of 2.
int TMiniQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  // Case-insensitive, left to right, no rescanning of replacements.
  std::string upper = UpperCase(Text_), key = UpperCase(find), out;
  int count = 0;
  size_t pos = 0;
  // An empty key would be found at pos again and again without advancing, so it skips the loop and
  // the text is copied whole.
  while (!key.empty()) {
    size_t hit = upper.find(key, pos);
    if (hit == std::string::npos) break;
    out.append(Text_, pos, hit - pos);
    out.append(replacement);
    pos = hit + key.size();
    ++count;
  }
  out.append(Text_, pos, std::string::npos);
  // One call after the loop gives at most one notification from this text, and none if the result
  // equals the old text.
  SetText(out);
  return count + TQuestion::ReplaceText(find, replacement);
}

void TMiniQuestion::AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  if (ImplicitWeight == 0) return;
  auto a = std::make_unique<TvkaltSetWeight>();
  a->SetNewWeight(ImplicitWeight);
  // The pointer is taken before the move empties a; the list then owns the alterant while it is
  // applied to the copy.
  TvkaltSetWeight* p = a.get();
  alterants.Add(std::move(a));
  p->ApplyTo(copy);
}

bool TMiniQuestion::IsStateCompatible(const TQuestionState& state) const {
  auto* s = dynamic_cast<const TMiniState*>(&state);
  // A state of another class gives a null cast and is incompatible. Otherwise the lengths must
  // agree: an answer with two entries does not fit a question whose own mapping has three.
  return s && s->Mapping().size() == static_cast<const TMiniState&>(State()).Mapping().size();
}

float TMiniQuestion::Evaluate(const TQuestionState& state) const {
  // Must come before the static_cast below, which does no type check of its own. The question's
  // own state serves as the right answer.
  CheckState(state);
  const auto& right = static_cast<const TMiniState&>(State()).Mapping();
  const auto& answer = static_cast<const TMiniState&>(state).Mapping();
  return IsDichotomic() ? TvkQuestionHelper::EvaluateMappingDichotomic(right, answer)
                        : TvkQuestionHelper::EvaluateMappingLax(right, answer);
}

void TMiniQuestion::Clear() {
  // Holds the base class clearing and the state reset together as one modification until the end
  // of the scope.
  TModifyBracket bracket(*this);
  TQuestion::Clear();
  State().Reset();
}

void RegisterMiniClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  ClassRegistry().RegisterClassWithInfo(
      TMiniQuestion::StaticClassInfo(),
      "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\nEvaluationModelClasses=evmDichotomic,evmLax\r\n"
      "ViewerClass=MiniQuestionForm\r\n");
  // Listing evmLax alone makes evmDichotomic unsupported for this type, although it inherits all
  // its code from TMiniQuestion.
  ClassRegistry().RegisterClassWithInfo(
      TMiniLaxQuestion::StaticClassInfo(),
      "[catQuestion]\r\nDefaultEvaluationModelClass=evmLax\r\nEvaluationModelClasses=evmLax\r\n"
      "ViewerClass=MiniLaxQuestionForm\r\n");
  ClassRegistry().RegisterClassWithInfo(
      TMiniPaperQuestion::StaticClassInfo(),
      "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\nEvaluationModelClasses=evmDichotomic,evmLax\r\n"
      "ViewerClass=MiniPaperQuestionForm\r\n");
}

}  // namespace velk::testing
