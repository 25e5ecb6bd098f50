/*
 * Makes results for the window in two ways: SampleResult adds the figures up itself from given
 * weights and scores, while RunChoiceAttempt puts a real test through the local session and
 * catches what it hands to the results presenter. The small question classes are looked up by name
 * in the class registry, so RegisterReviewClasses has to run before a viewer is wanted for one of
 * their questions. Text goes into the model as Windows-1251, hence the conversion of the UTF-8
 * literals.
 */
#include "ResultSamples.h"

#include "gui/controls/Anchors.h"
#include "gui/controls/GuiText.h"
#include "model/Section.h"
#include "questions/ChoiceQuestion.h"
#include "session/Session.h"
#include "tech/ClassReg.h"
#include "tech/Text.h"

namespace velk::testing {

VELK_IMPLEMENT_CLASS(TRvState, TQuestionState)
VELK_IMPLEMENT_CLASS(TRvQuestion, TPaperQuestion)
VELK_IMPLEMENT_CLASS(TRvOrphanQuestion, TRvQuestion)
VELK_IMPLEMENT_CLASS(TRvQuestionForm, TPaperQuestionForm)

std::string TRvQuestionForm::FailAfterShow;

void TRvState::Save(TBagWriter& writer) const {
  TQuestionState::Save(writer);
  writer.WriteFormat(1);
  writer.WriteString(Text_, "Text");
}

// Reads in the order Save writes: the base part, the format number, then the text. A change to one
// method needs the same change in the other.
void TRvState::Load(TBagReader& reader) {
  TQuestionState::Load(reader);
  CheckDataFormat(reader.ReadFormat() <= 1);
  SetText(reader.ReadString());
}

// An equal text returns early, so Changed runs only when the answer really differs.
void TRvState::SetText(std::string text) {
  if (text == Text_) return;
  Text_ = std::move(text);
  Changed();
}

// CheckState has to come first, since the casts below are valid only for a TRvState. The
// comparison is exact and gives 1 or 0, nothing between.
float TRvQuestion::Evaluate(const TQuestionState& state) const {
  CheckState(state);
  return static_cast<const TRvState&>(state).Text() == static_cast<const TRvState&>(State()).Text() ? 1.0f : 0.0f;
}

void TRvQuestion::Clear() {
  TModifyBracket bracket(*this);
  TPaperQuestion::Clear();
  State().Reset();
}

void TRvQuestionForm::CreateViewer(TQuestion& question) {
  TPaperQuestionForm::CreateViewer(question);
  // The text is taken once, here; a later change of the state does not reach the label. The label
  // belongs to this form as its Qt parent.
  Answer = new QLabel(FromCp1251(static_cast<TRvState&>(question.State()).Text()), this);
  Answer->setObjectName(QStringLiteral("Answer"));
  Answer->setAlignment(Qt::AlignCenter);
  Anchors(this).Dock(Answer, TAlign::Client);
}

void TRvQuestionForm::AfterShow() {
  // The message is static, so it fails each viewer shown from then on until a test clears it.
  if (!FailAfterShow.empty()) Raise("%s", FailAfterShow);
  SplitPaperAndItems(Answer, 30);
}

void RegisterReviewClasses() {
  // One class stands for all four, which makes a repeated call harmless.
  if (ClassRegistry().IsRegistered("RvQuestion")) return;
  const char* info =
      "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\nEvaluationModelClasses=evmDichotomic\r\n"
      "ViewerClass=%s\r\n";
  ClassRegistry().RegisterClassWithInfo(TRvState::StaticClassInfo(), "");
  ClassRegistry().RegisterClassWithInfo(TRvQuestion::StaticClassInfo(), Format(info, "RvQuestionForm"));
  // No class is registered here under this viewer name, so such a question behaves like a
  // TRvQuestion until its viewer is looked up.
  ClassRegistry().RegisterClassWithInfo(TRvOrphanQuestion::StaticClassInfo(), Format(info, "RvNoSuchForm"));
  ClassRegistry().RegisterClassWithInfo(TRvQuestionForm::StaticClassInfo(), "");
}

TvkStudentResultPolicy FullPolicy() {
  // The switches are listed by hand: one added to the policy later stays at its default until its
  // address joins this list.
  TvkStudentResultPolicy p;
  for (bool* b : {&p.ResultsAvailable, &p.TotalPartRightAvailable, &p.TotalWeightRightAvailable, &p.TotalMarkAvailable,
                  &p.QuestionResultsAvailable, &p.QuestionPartRightAvailable, &p.QuestionWeightAvailable,
                  &p.QuestionRightAnswerAvailable, &p.SectionResultsAvailable, &p.SectionPartRightAvailable,
                  &p.SectionWeightRightAvailable, &p.SectionQuestionCountAvailable, &p.SectionQuestionsAvailable})
    *b = true;
  return p;
}

namespace {

std::unique_ptr<TRvState> State(const std::string& text) {
  auto s = std::make_unique<TRvState>();
  s->SetText(text);
  return s;
}

}  // namespace

// Unanswered samples count in the totals but earn nothing. Weights 1, 2, 1, 3, 1 with scores 1,
// 0.5, -1, 0, 1 give 3 points of 8, a part right of 0.375.
std::unique_ptr<TvkStudentSessionResult> SampleResult(const TvkStudentResultPolicy& policy,
                                                      const std::vector<std::string>& sections,
                                                      const std::vector<TSampleQuestion>& questions) {
  auto result = std::make_unique<TvkStudentSessionResult>();
  result->Policy().Assign(policy);
  result->LastName = Utf8ToCp1251("Иванов");
  result->FirstName = Utf8ToCp1251("Пётр");
  result->MiddleName = Utf8ToCp1251("Сергеевич");
  result->GroupName = Utf8ToCp1251("ИВТ-21");
  result->TestName = Utf8ToCp1251("Основы информатики");
  result->RegDate = 46377.5;  // 2026-12-21, noon
  result->Mark = Utf8ToCp1251("хорошо");
  std::vector<std::unique_ptr<TvkStudentSectionResult>> lines;
  for (const std::string& name : sections) {
    lines.push_back(std::make_unique<TvkStudentSectionResult>());
    lines.back()->Name = Utf8ToCp1251(name);
  }
  double right = 0;
  int32_t total = 0;
  for (size_t i = 0; i < questions.size(); ++i) {
    const TSampleQuestion& s = questions[i];
    auto r = std::make_unique<TvkStudentQuestionResult>();
    r->Weight = s.Weight;
    r->PartRight = s.Score;
    r->SectionIndex = s.Section;
    const std::string n = std::to_string(i + 1);
    r->SetEmptyAnswer(State("empty"));
    // A negative score leaves the user answer unset, so a reader of the result has only the empty
    // answer to show.
    if (s.Score >= 0) r->SetUserAnswer(State("user " + n));
    if (policy.QuestionRightAnswerAvailable) r->SetRightAnswer(State("right " + n));
    total += s.Weight;
    if (s.Score >= 0) right += s.Weight * double(s.Score);
    // An index of -1 or past the names leaves the question out of the sections but not out of the
    // overall figures.
    if (s.Section >= 0 && size_t(s.Section) < lines.size()) {
      TvkStudentSectionResult& line = *lines[size_t(s.Section)];
      ++line.QuestionCount;
      line.WeightTotal += s.Weight;
      if (s.Score >= 0) line.WeightRight += s.Weight * double(s.Score);
    }
    result->AddQuestionResult(std::move(r));
  }
  for (auto& line : lines) {
    // Without weights the division is skipped and the line keeps its default part right. Weights 1
    // and 2 scored 1 and 0.5 give 2 / 3.
    if (line->WeightTotal > 0) line->PartRight = float(line->WeightRight / line->WeightTotal);
    result->AddSectionResult(std::move(line));
  }
  result->QuestionCount = int32_t(questions.size());
  result->WeightRight = right;
  result->WeightTotal = total;
  result->PartRight = total > 0 ? float(right / total) : 0.0f;
  return result;
}

std::vector<std::unique_ptr<TQuestion>> SampleQuestions(size_t count) {
  std::vector<std::unique_ptr<TQuestion>> list;
  for (size_t i = 0; i < count; ++i) {
    auto q = std::make_unique<TRvQuestion>();
    q->Question().Add(std::make_unique<TTPO>(Utf8ToCp1251("Вопрос " + std::to_string(i + 1))));
    list.push_back(std::move(q));
  }
  return list;
}

namespace {

struct TChoiceSample {
  const char* Text;
  std::vector<const char*> Options;
  int Right;
  int Weight;
};

std::unique_ptr<TTestQuestion> ChoiceQuestion(const TChoiceSample& s) {
  auto q = std::make_unique<TTestQuestion>();
  q->Question().Add(std::make_unique<TTPO>(Utf8ToCp1251(s.Text)));
  for (const char* option : s.Options) q->AddAnswer().Paper().Add(std::make_unique<TTPO>(Utf8ToCp1251(option)));
  // Right counts from 0 among the options, so they have to be added before it is selected.
  q->RightAnswer().SelectAnswer(s.Right);
  q->SetSingleChoice(true);
  q->SetPoints(s.Weight);
  return q;
}

class TCapture : public IResultsPresenter {
 public:
  // Takes copies, because the arguments belong to the caller and the attempt is read after the
  // session has gone.
  void ShowResults(const TvkStudentSessionResult& result, const std::vector<std::unique_ptr<TQuestion>>& questions,
                   bool, bool) override {
    Attempt.Result = std::make_unique<TvkStudentSessionResult>();
    Attempt.Result->Assign(result);
    for (const auto& q : questions) Attempt.Questions.push_back(q->Clone());
  }
  TChoiceAttempt Attempt;
};

}  // namespace

// With the answers given below, the questions of weight 1, 2 and 3 at positions 0, 2 and 4 are
// right: 6 points of 10, between the 0.5 and 0.7 steps of the mark scale.
TChoiceAttempt RunChoiceAttempt(const TvkStudentResultPolicy& policy) {
  auto test = std::make_unique<TvkTest>();
  test->SetTitle(Utf8ToCp1251("Основы информатики"));
  test->Section().SetName(Utf8ToCp1251("Общие вопросы"));
  const TChoiceSample general[] = {
      {"Сколько бит в одном байте?", {"4", "8", "16"}, 1, 1},
      {"Какая из систем счисления используется в компьютере?", {"двоичная", "римская", "вавилонская"}, 0, 2},
  };
  for (const auto& s : general) test->Section().AddQuestion(ChoiceQuestion(s));
  auto nets = std::make_unique<TvkSection>();
  nets->SetName(Utf8ToCp1251("Сети"));
  const TChoiceSample netQuestions[] = {
      {"Какой протокол отвечает за доставку веб-страниц?", {"SMTP", "HTTP", "FTP", "SSH"}, 1, 2},
      {"Сколько байт в адресе IPv4?", {"4", "6", "16"}, 0, 1},
      {"Какое устройство соединяет разные сети?", {"концентратор", "маршрутизатор", "повторитель"}, 1, 3},
  };
  for (const auto& s : netQuestions) nets->AddQuestion(ChoiceQuestion(s));
  auto algorithms = std::make_unique<TvkSection>();
  algorithms->SetName(Utf8ToCp1251("Алгоритмы"));
  algorithms->AddQuestion(ChoiceQuestion({"Какая сортировка в среднем быстрее?", {"пузырьком", "быстрая"}, 1, 1}));
  test->Section().AddSection(std::move(nets));
  test->Section().AddSection(std::move(algorithms));

  auto profile = std::make_unique<TvkTestProfile>();
  profile->ResultPolicy().Assign(policy);
  profile->Configuration().WeightsAvailable = true;
  profile->MarkScale().SetItems({{Utf8ToCp1251("неудовлетворительно"), 0.0f},
                                 {Utf8ToCp1251("удовлетворительно"), 0.5f},
                                 {Utf8ToCp1251("хорошо"), 0.7f},
                                 {Utf8ToCp1251("отлично"), 0.9f}});

  // Declared before the override and the session, so it outlives both of them.
  TCapture capture;
  TResultsPresenterOverride useCapture(&capture);
  TvkLocalTestSessionConnector session(std::move(test), std::move(profile), false, Utf8ToCp1251("Иванова"),
                                       Utf8ToCp1251("Анна"), Utf8ToCp1251("Сергеевна"), "", Utf8ToCp1251("ИВТ-21"));
  std::vector<std::unique_ptr<TQuestion>> questions;
  session.GetQuestions(questions);
  // Answers by plan position (the plan keeps the test's order): right, wrong, right, -, right, wrong.
  const int answers[] = {1, 2, 1, -1, 1, 0};
  for (int i = 0; i < int(questions.size()) && i < 6; ++i) {
    if (answers[i] < 0) continue;
    auto& state = static_cast<TTestQuestionState&>(questions[size_t(i)]->State());
    // The old selection is cleared first so that only the one option is submitted.
    state.ClearAnswers();
    state.SelectAnswer(answers[i]);
    session.SubmitAnswer(i, state);
  }
  bool close = false;
  session.Finish(true, questions, close);
  // Attempt is a member, not a local variable, so it would not be moved without being told, and
  // its unique pointers cannot be copied.
  return std::move(capture.Attempt);
}

}  // namespace velk::testing
