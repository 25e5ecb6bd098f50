/*
 * Stores, loads and scores a question whose answer is a short typed text. The question owns one
 * composite of answer patterns and listens to it, while a state object holds the text itself: in
 * the question's own state it is the right answer to show, in a state passed to Evaluate it is the
 * answer to score. Evaluate hands that text to the composite and lets the evaluation model decide
 * whether a partial quality counts. The alterant copies the composite's text into the copy's state
 * through SetAnswer, so the same limits apply there.
 */
#include "questions/SimpleQuestion.h"

#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"

namespace velk {

namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Simple";
constexpr int kAnswerTooLongRes = 65187;  // "Превышена допустимая длина ответа (%d)."
constexpr int kBadCharacterRes = 65193;   // "Недопустимый символ в ответе."
constexpr uint16_t kQuestionFormat = 2;

}  // namespace

VELK_IMPLEMENT_CLASS(TSimpleQuestionState, TQuestionState)
VELK_IMPLEMENT_CLASS(TSimpleQuestion, TPaperQuestion)
VELK_IMPLEMENT_CLASS(TvkaltSpawnSimpleQuestion, TvkAlterant)

// ---- TSimpleQuestionState ----

void TSimpleQuestionState::Save(TBagWriter& writer) const {
  TQuestionState::Save(writer);
  writer.WriteFormat(1);
  writer.WriteString(Answer_, "Answer");
}

void TSimpleQuestionState::Load(TBagReader& reader) {
  TQuestionState::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetAnswer(reader.ReadString());
}

void TSimpleQuestionState::SetAnswer(std::string_view value) {
  if (value == Answer_) return;
  // Both checks come before the assignment, so a refused text leaves the old answer in place. A
  // size of 200 passes and 201 is refused.
  if (value.size() > size_t(TSimpleQuestion::MaxAnswerLength()))
    throw EVelkError(FormatRes(kAnswerTooLongRes, TSimpleQuestion::MaxAnswerLength()));
  if (value.find('\0') != std::string_view::npos) RaiseRes(kBadCharacterRes);
  Answer_ = std::string(value);
  Changed();
}

// ---- TSimpleQuestion ----

TSimpleQuestion::TSimpleQuestion()
    : TPaperQuestion(StaticClassInfo(), TSimpleQuestionState::StaticClassInfo()),
      RightAnswer_(std::make_unique<TCompositeTextPattern>()) {
  RightAnswer_->AddListener(this);
}

TSimpleQuestion::~TSimpleQuestion() = default;

void TSimpleQuestion::Save(TBagWriter& writer) const {
  TPaperQuestion::Save(writer);
  writer.WriteFormat(kQuestionFormat);
  writer.WriteObject(*RightAnswer_, "RightAnswer");
}

void TSimpleQuestion::Load(TBagReader& reader) {
  TPaperQuestion::Load(reader);
  const uint16_t v = reader.ReadFormat();
  CheckDataFormat(v <= kQuestionFormat);
  if (v >= 2) {
    reader.ReadObject(*RightAnswer_);
    return;
  }
  RightAnswer_->ClearPatterns();
  auto pattern = std::make_unique<TBasicTextPattern>();
  pattern->SetDefaults();
  // The base Load has to run first, since this text comes from the question's own state.
  pattern->SetCriterionText(AnswerState().Answer());
  RightAnswer_->AddPattern(std::move(pattern));
  if (EvaluationModel()) SetEvaluationModel(std::make_unique<TevmLax>());
}

int TSimpleQuestion::ReplaceText(std::string_view find, std::string_view replacement) {
  TModifyBracket bracket(*this);
  int n = TPaperQuestion::ReplaceText(find, replacement);
  int32_t count = 0;
  std::string answer = ReplaceAllText(AnswerState().Answer(), find, replacement, false, count);
  AnswerState().SetAnswer(answer);
  n += count;
  return n + RightAnswer_->ReplaceText(find, replacement);
}

void TSimpleQuestion::AddImplicitAlterants(std::unique_ptr<TQuestion>& copy, TvkAlterantList& alterants) {
  auto alterant = std::make_unique<TvkaltSpawnSimpleQuestion>();
  // The plain pointer is taken before the list takes ownership, because the alterant is also
  // applied to the copy at once.
  TvkaltSpawnSimpleQuestion* a = alterant.get();
  alterants.Add(std::move(alterant));
  a->ApplyTo(copy);
}

bool TSimpleQuestion::IsStateCompatible(const TQuestionState& state) const {
  return dynamic_cast<const TSimpleQuestionState*>(&state) != nullptr;
}

float TSimpleQuestion::Evaluate(const TQuestionState& state) const {
  CheckState(state);
  const TEvaluationModel* model = EvaluationModel();
  const bool dichotomic = model && model->InheritsFrom(TevmDichotomic::StaticClassInfo());
  // A question with no model at all fails here too.
  VELK_ASSERT_AT(dichotomic || (model && model->InheritsFrom(TevmLax::StaticClassInfo())), kUnit, 256);
  const float q = RightAnswer_->Match(static_cast<const TSimpleQuestionState&>(state).Answer());
  if (!dichotomic) return q;
  // With the dichotomic model a quality of 0.7 becomes 0 and only a full 1 survives; the lax model
  // has already returned 0.7 as it is.
  return q >= 1.0f ? q : 0.0f;
}

void TSimpleQuestion::Clear() {
  TModifyBracket bracket(*this);
  TPaperQuestion::Clear();
  RightAnswer_->ClearPatterns();
  State().Reset();
}

void TSimpleQuestion::SetDefaultContent() {
  auto pattern = std::make_unique<TBasicTextPattern>();
  pattern->SetDefaults();
  RightAnswer_->AddPattern(std::move(pattern));
}

// ---- TvkaltSpawnSimpleQuestion ----

void TvkaltSpawnSimpleQuestion::ApplyTo(std::unique_ptr<TQuestion>& copy) {
  auto* q = dynamic_cast<TSimpleQuestion*>(copy.get());
  VELK_ASSERT_AT(q != nullptr, kUnit, 846);
  // With no patterns GetText gives empty text, so the shown answer becomes empty as well.
  q->AnswerState().SetAnswer(q->RightAnswer().GetText());
}

}  // namespace velk
