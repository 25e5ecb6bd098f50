/*
 * Runs an attempt inside the process, from plan to result, and keeps the process exit code. The
 * connector's constructor builds the plan, InitializeStage and GetQuestions give the window its
 * settings and cleared questions, SubmitAnswer scores and stores each answer, and Finish turns the
 * stored answers into an exit code and, when permitted, a results display. Questions with their
 * answer key are rebuilt from the plan whenever scoring or the outcome needs them. Plan items and
 * stored answers share one index.
 */
#include "session/Session.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "model/Profile.h"
#include "model/Question.h"
#include "model/Section.h"
#include "session/AnswerLog.h"
#include "session/Results.h"
#include "tech/Errors.h"
#include "tech/Platform.h"

namespace velk {

namespace {
// These pointers are borrowed: nothing here deletes them, so the objects must outlive their
// registration.
IExitCodeSink* gExitCodeSink = nullptr;
IResultsPresenter* gResultsPresenter = nullptr;
int gExitCode = 0;
}  // namespace

void SetExitCodeSink(IExitCodeSink* sink) { gExitCodeSink = sink; }
void SetResultsPresenter(IResultsPresenter* presenter) { gResultsPresenter = presenter; }
IResultsPresenter* ResultsPresenter() { return gResultsPresenter; }
int ProcessExitCode() { return gExitCode; }
void SetProcessExitCode(int code) {
  gExitCode = code;
  if (gExitCodeSink) gExitCodeSink->SetExitCode(code);
}

// The old sink and code are saved before the new sink is installed. Overrides must end in the
// reverse order of their creation, or an older sink is put back too early. The current code is
// kept, not reset, when the override starts.
TExitCodeOverride::TExitCodeOverride(IExitCodeSink* sink) : PreviousSink_(gExitCodeSink), PreviousCode_(gExitCode) {
  gExitCodeSink = sink;
}

// The code is put back as it was, not set: no sink is told of it.
TExitCodeOverride::~TExitCodeOverride() {
  gExitCodeSink = PreviousSink_;
  gExitCode = PreviousCode_;
}

double CurrentDateTime() { return LocalDateTime(); }

// Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. Other values
// go to the nearest integer.
int64_t RoundHalfEven(double x) {
  double f = std::floor(x);
  double diff = x - f;
  if (diff > 0.5) return int64_t(f) + 1;
  if (diff < 0.5) return int64_t(f);
  int64_t i = int64_t(f);
  return (i % 2 == 0) ? i : i + 1;
}

// ---- TvkSessionOutcome ----

TvkSessionSlot& TvkSessionOutcome::Items(int index) const {
  VELK_ASSERT_AT(index >= 0, "mod/velkBase/velkBase_Main", 5006);
  VELK_ASSERT_AT(index < Count(), "mod/velkBase/velkBase_Main", 5007);
  return *Slots_[size_t(index)];
}

// A score of -1 marks an unanswered question and adds nothing here, though TotalWeight still
// counts its weight. A score of 0.5 at weight 4 adds 2.
double TvkSessionOutcome::WeightRight() const {
  double sum = 0;
  for (const auto& s : Slots_)
    if (s->Score != -1.0f) sum += double(s->Score) * double(s->Weight);
  return sum;
}

int64_t TvkSessionOutcome::TotalWeight() const {
  int64_t sum = 0;
  for (const auto& s : Slots_) sum += s->Weight;
  return sum;
}

// ---- TvkLocalTestSessionConnector ----

TvkLocalTestSessionConnector::TvkLocalTestSessionConnector(std::unique_ptr<TvkTest> test,
                                                           std::unique_ptr<TvkTestProfile> profile,
                                                           bool standaloneRun, std::string lastName,
                                                           std::string firstName, std::string middleName,
                                                           std::string userName, std::string groupName,
                                                           bool showProductLabel)
    : Test_(std::move(test)),
      Profile_(std::move(profile)),
      StandaloneRun_(standaloneRun),
      LastName_(std::move(lastName)),
      FirstName_(std::move(firstName)),
      MiddleName_(std::move(middleName)),
      UserName_(std::move(userName)),
      GroupName_(std::move(groupName)),
      ShowProductLabel_(showProductLabel) {
  // A logged attempt is planned from a seed of its own, so that it can be replayed.
  BeginLoggedAttempt();
  // The prepared copies become the window's copies (GetQuestions), so each is made once.
  Plan_ = BuildPlan(*Test_, *Profile_, true);
  // One entry per plan item; a null entry means the question has not been answered.
  Answers_.resize(size_t(Plan_->Count()));
}

TvkLocalTestSessionConnector::~TvkLocalTestSessionConnector() = default;

// The pointer stays owned by the connector, and a later answer to the same question replaces the
// object behind it. Null means no answer yet.
const TvkEvaluatedAnswer* TvkLocalTestSessionConnector::Answer(int32_t index) const {
  VELK_ASSERT(index >= 0 && index < int32_t(Answers_.size()));
  return Answers_[size_t(index)].get();
}

// Starts from the test's own question and replays the recorded choices, so the copy matches the
// one the plan was built from. It still holds the answer key, so GetQuestions clears it before
// handing it over.
std::unique_ptr<TQuestion> TvkLocalTestSessionConnector::CreatePlannedQuestion(int32_t index) const {
  const TvkPlanItem& item = Plan_->Items(index);
  std::unique_ptr<TQuestion> q = Test_->Section().GetFlatQuestion(item.QuestionIndex).Clone();
  item.Alterants->ReplayAll(q);
  return q;
}

void TvkLocalTestSessionConnector::InitializeStage(TvkTestStage& stage) {
  const TvkWorkConfiguration& c = Profile_->Configuration();
  stage.EditableAnswers = c.EditableAnswers;
  stage.Browsable = c.ClientBrowsableQuestions;
  stage.CurrentIndex = 0;
  // Minutes become a fraction of a day: 90 minutes give 0.0625. A limit of zero minutes becomes
  // -1.
  stage.TimeLimit = c.TimeLimitMinutes() != 0 ? double((long double)c.TimeLimitMinutes() / 1440.0L) : -1.0;
  stage.TimeLeft = stage.TimeLimit;
  stage.CurrentResult = c.InstantOverallPercent ? 0.0f : -1.0f;
  stage.ClearQuestionInfos();
  for (int i = 0; i < Plan_->Count(); ++i) {
    auto info = std::make_unique<TQuestionInfo>();
    // With weights unavailable the stage sees 1 for each question, while scoring goes on using the
    // plan's weights.
    info->Weight = c.WeightsAvailable ? Plan_->Items(i).Weight : 1;
    info->Flags = 0;
    info->Result = -1.0f;
    stage.AddQuestionInfo(std::move(info));
  }
}

void TvkLocalTestSessionConnector::GetQuestions(std::vector<std::unique_ptr<TQuestion>>& list) {
  const bool weights = Profile_->Configuration().WeightsAvailable;
  // The plan's copies, cleared already, the first time (an empty list becomes them itself).
  std::vector<std::unique_ptr<TQuestion>> prepared;
  // The swap empties the plan's list, so a second call finds nothing there and makes new copies
  // below.
  prepared.swap(Plan_->Prepared());
  if (!prepared.empty()) {
    // Marks where the added questions begin, so that those already in the caller's list keep their
    // points.
    const size_t first = list.size();
    if (list.empty())
      list.swap(prepared);
    else
      for (auto& q : prepared) list.push_back(std::move(q));
    if (!weights)
      for (size_t i = first; i < list.size(); ++i) list[i]->SetPoints(1);
    return;
  }
  for (int i = 0; i < Plan_->Count(); ++i) {
    std::unique_ptr<TQuestion> q = CreatePlannedQuestion(i);
    q->Clear();
    if (!weights) q->SetPoints(1);
    list.push_back(std::move(q));
  }
}

void TvkLocalTestSessionConnector::SubmitAnswer(int32_t index, const TQuestionState& state) {
  // Scoring needs the answer key, which the window's copies have lost, so a full copy is made for
  // each submission. This also checks the index through Plan_->Items before Answers_ is accessed.
  std::unique_ptr<TQuestion> q = CreatePlannedQuestion(index);
  float score = 0;
  try {
    score = q->Evaluate(state);
  } catch (const EVelkError& e) {
    // An evaluation error leaves here before anything is stored or logged, so an earlier answer to
    // the question remains.
    throw EVelkError(TvkRuntimeSupport::FormatTestError(e.Message(), Test_->ID(), q->Tag()));
  }
  auto answer = std::make_unique<TvkEvaluatedAnswer>();
  // A clone is stored, since the state belongs to the caller.
  answer->State = state.Clone();
  answer->Score = score;
  // Submitting again replaces the earlier answer, but the log gets a line for each accepted
  // submission.
  Answers_[size_t(index)] = std::move(answer);
  if (IAnswerLog* log = AnswerLog()) log->WriteLine(SubmitRequestLine(index, state));

  const TvkWorkConfiguration& c = Profile_->Configuration();
  const float shownScore = c.InstantQuestionResults ? score : -1.0f;
  float overall = -1.0f;
  if (c.InstantOverallPercent) {
    double sum = 0;
    for (int j = 0; j < Plan_->Count(); ++j)
      if (Answers_[size_t(j)]) sum += double(Plan_->Items(j).Weight) * double(Answers_[size_t(j)]->Score);
    // The divisor covers the whole plan, unanswered questions included. With weights 2 and 3 and
    // only the first answered, at score 1, the result is 0.4: a fraction, not a percentage.
    overall = float(sum / double(Plan_->TotalWeight()));
  }
  if (OnAnswerEvaluated) OnAnswerEvaluated(this, index, shownScore, overall, -2.0);
}

std::unique_ptr<TvkSessionOutcome> TvkLocalTestSessionConnector::BuildOutcome() const {
  auto outcome = std::make_unique<TvkSessionOutcome>();
  for (int i = 0; i < Plan_->Count(); ++i) {
    const TvkPlanItem& item = Plan_->Items(i);
    auto slot = std::make_unique<TvkSessionSlot>();
    slot->QuestionIndex = item.QuestionIndex;
    slot->Weight = item.Weight;
    if (const TvkEvaluatedAnswer* a = Answers_[size_t(i)].get()) {
      slot->Score = a->Score;
      // The outcome gets its own clone and so does not depend on the connector's answers.
      slot->UserAnswer = a->State->Clone();
    } else {
      slot->Score = -1.0f;
    }
    std::unique_ptr<TQuestion> q = CreatePlannedQuestion(i);
    // The right answer has to be taken before Clear removes it; the same copy then supplies the
    // empty answer.
    slot->RightAnswer = q->State().Clone();
    q->Clear();
    slot->EmptyAnswer = q->State().Clone();
    outcome->Add(std::move(slot));
  }
  return outcome;
}

void TvkLocalTestSessionConnector::Finish(bool showResults, const std::vector<std::unique_ptr<TQuestion>>& questions,
                                          bool& closeApplication) {
  // Written first, so the finish is recorded even if building the results fails.
  if (IAnswerLog* log = AnswerLog()) log->WriteLine(FinishRequestLine());
  std::unique_ptr<TvkSessionOutcome> outcome;
  if (StandaloneRun_) {
    outcome = BuildOutcome();
    const int64_t total = outcome->TotalWeight();
    VELK_ASSERT_AT(total > 0, "mod/velkVisual/velkVisual_LocalTestSession", 159);
    // The percentage is rounded and raised by 10, so 0% gives 10 and 100% gives 110. With 5 of 8
    // points, 62.5 rounds to 62 and the code is 72.
    SetProcessExitCode(int(RoundHalfEven(outcome->WeightRight() / double(total) * 100.0)) + 10);
  }
  // Without a results window to show them in, the results count as not available: the
  // application closes instead of waiting for a window that never comes.
  IResultsPresenter* presenter = ResultsPresenter();
  if (showResults && Profile_->ResultPolicy().ResultsAvailable && presenter) {
    closeApplication = false;
    // A standalone run has already built the outcome for its exit code, and it is reused here.
    if (!outcome) outcome = BuildOutcome();
    std::unique_ptr<TvkStudentSessionResult> result =
        TvkStudentSessionResult::CreateSessionResult(*Test_, *Profile_, *outcome);
    result->TestName = Test_->Title();
    result->LastName = LastName_;
    result->FirstName = FirstName_;
    result->MiddleName = MiddleName_;
    result->GroupName = GroupName_;
    result->RegDate = CurrentDateTime();
    presenter->ShowResults(*result, questions, ShowProductLabel_, StandaloneRun_);
  } else {
    // With no results to show, a standalone run asks for the application to close; otherwise it
    // stays open.
    closeApplication = StandaloneRun_;
  }
}

}  // namespace velk
