/*
 * Checks the way from a test and a profile to a finished session: BuildPlan picks and orders the
 * questions, the local connector scores answers, and the outcome becomes a result record, an exit
 * code and perhaps a results window. Mini questions with a two-position answer keep the scores
 * easy to work out by hand. The class registry, random generator, exit code and results presenter
 * are shared by the whole process, so tests seed the generator before comparing draws and hold
 * guards while they change the hooks.
 */
#include <gtest/gtest.h>

#include "../model/MiniQuestion.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "session/Plan.h"
#include "session/Results.h"
#include "session/Session.h"
#include "tech/ClassReg.h"
#include "tech/SecureRandom.h"

using namespace velk;
using namespace velk::testing;

namespace {

// A modifier that always fails, to see how planning reports it.
class TvkmodFailForTest : public TvkModifier {
  VELK_CLASS(TvkmodFailForTest)
 public:
  void Apply(std::unique_ptr<TQuestion>&, TvkAlterantList&) override { Raise("boom"); }
};
VELK_IMPLEMENT_CLASS(TvkmodFailForTest, TvkModifier)

// The mini question types, their state and the failing modifier, registered once.
void RegisterTestClasses() {
  // The registration check lets each test call this first, in whatever order they run.
  RegisterMiniClasses();
  for (const TClassInfo* c : {&TMiniState::StaticClassInfo(), &TvkmodFailForTest::StaticClassInfo()})
    if (!ClassRegistry().IsRegistered(c->StorableName())) ClassRegistry().RegisterClassWithInfo(*c, "");
}

// A question with a mapping of two positions, right answer {0, 1}.
std::unique_ptr<TMiniQuestion> Question(int weight, bool lax = false, const std::string& text = "q") {
  // The lax kind can earn part of the points: getting one of the two positions right and leaving
  // the other at -1 counts as half.
  std::unique_ptr<TMiniQuestion> q = lax ? std::make_unique<TMiniLaxQuestion>() : std::make_unique<TMiniQuestion>();
  q->SetText(text);
  q->SetPoints(weight);
  q->MiniState().SetMapping({0, 1});
  return q;
}

std::unique_ptr<TMiniState> Answer(std::vector<int32_t> m) {
  auto s = std::make_unique<TMiniState>();
  s->SetMapping(std::move(m));
  return s;
}

// A connector takes both objects by move, leaving these pointers null, so a Fixture serves one
// session and the profile is then reached through s.Profile().
struct Fixture {
  std::unique_ptr<TvkTest> Test = std::make_unique<TvkTest>();
  std::unique_ptr<TvkTestProfile> Profile = std::make_unique<TvkTestProfile>();
};

class CountingSink : public IExitCodeSink {
 public:
  void SetExitCode(int code) override { Codes.push_back(code); }
  std::vector<int> Codes;
};

class CapturingPresenter : public IResultsPresenter {
 public:
  void ShowResults(const TvkStudentSessionResult& result, const std::vector<std::unique_ptr<TQuestion>>& questions,
                   bool, bool) override {
    // The result arrives by reference, so a copy is kept for checks made after Finish returns.
    // QuestionCount stays -1 if no window was opened.
    Shown = std::make_unique<TvkStudentSessionResult>();
    Shown->Assign(result);
    QuestionCount = int(questions.size());
  }
  std::unique_ptr<TvkStudentSessionResult> Shown;
  int QuestionCount = -1;
};

std::vector<std::string> PlanTexts(const TvkPlan& plan) {
  std::vector<std::string> out;
  for (int i = 0; i < plan.Count(); ++i) out.push_back(plan.Items(i).Text);
  return out;
}

}  // namespace

// A section's own questions come before those of its subsections, and the disabled c is left out,
// which gives a and b with weights 1 + 2 = 3. QuestionIndex counts along this flat order across
// sections.
TEST(Plan, FlatOrderEligibilityAndErrors) {
  RegisterTestClasses();
  Fixture f;
  f.Test->Section().AddQuestion(Question(1, false, "a"));
  auto sub = std::make_unique<TvkSection>();
  sub->AddQuestion(Question(2, false, "b"));
  auto disabled = Question(1, false, "c");
  disabled->SetLabels({"x"});
  disabled->SetDisabled(true);
  sub->AddQuestion(std::move(disabled));
  f.Test->Section().AddSection(std::move(sub));
  auto plan = BuildPlan(*f.Test, *f.Profile);
  EXPECT_EQ(PlanTexts(*plan), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(plan->TotalWeight(), 3);
  EXPECT_EQ(plan->Items(1).QuestionIndex, 1);
  EXPECT_EQ(plan->Items(1).Weight, 2);
  EXPECT_THROW(plan->Items(2), EVelkError);

  // The label filter: nothing matches -> the empty-plan message; the disabled one never counts.
  f.Profile->Configuration().UseLabelExpression = true;
  f.Profile->Configuration().LabelExpression().SetText("x");
  EXPECT_EQ(ErrorOf([&] { BuildPlan(*f.Test, *f.Profile); }),
            "Тест не содержит доступных для использования вопросов.");
  f.Profile->Configuration().LabelExpression().SetText("(x");
  EXPECT_EQ(ErrorOf([&] { BuildPlan(*f.Test, *f.Profile); }), "Ошибочное выражение: \"(x\".");
  // The broken expression would otherwise stop the next plans before the failing modifier is
  // reached.
  f.Profile->Configuration().UseLabelExpression = false;

  // A failing modifier names the question code: the tag, and the test's ID when above 0.
  f.Test->Section().GetQuestion(0).SetTag(17);
  f.Test->Section().GetQuestion(0).Modifiers().Add(std::make_unique<TvkmodFailForTest>());
  EXPECT_EQ(ErrorOf([&] { BuildPlan(*f.Test, *f.Profile); }),
            "Обнаружена ошибка в тесте: \"boom\". Код ошибочного вопроса: 17.");
  f.Test->SetID(5);
  EXPECT_EQ(ErrorOf([&] { BuildPlan(*f.Test, *f.Profile); }),
            "Обнаружена ошибка в тесте: \"boom\". Код ошибочного вопроса: 17-5.");
}

TEST(Plan, SamplingDrawsPerSectionInTheGeneratorsOrder) {
  RegisterTestClasses();
  Fixture f;
  for (const char* t : {"p0", "p1", "p2", "p3", "p4"}) f.Test->Section().AddQuestion(Question(1, false, t));
  auto sub = std::make_unique<TvkSection>();
  sub->AddQuestion(Question(1, false, "s0"));
  f.Test->Section().AddSection(std::move(sub));
  f.Profile->Configuration().SetQuestionsPerSection(2);

  SeedRandomDeterministic("plan");
  auto plan = BuildPlan(*f.Test, *f.Profile);
  // The same draws, followed by hand: two candidates taken out of five, then the subsection's one.
  SeedRandomDeterministic("plan");
  std::vector<std::string> candidates = {"p0", "p1", "p2", "p3", "p4"}, expected;
  for (int k = 0; k < 2; ++k) {
    // The first draw is below 5 and the second below 4, on a list that keeps its order after the
    // erase. Draws of 3 and 3 would give p3 and then p4, since p0, p1, p2 and p4 remain. The plan
    // keeps the order of drawing, not the section's.
    int r = RandomBelow(int32_t(candidates.size()));
    expected.push_back(candidates[size_t(r)]);
    candidates.erase(candidates.begin() + r);
  }
  expected.push_back("s0");
  EXPECT_EQ(PlanTexts(*plan), expected);

  // Shuffling the finished plan: the generator's shuffle of the same list.
  f.Profile->Configuration().ShuffleQuestions = true;
  // 0 lifts the limit, so all six questions are planned. The comparison needs the plan to use no
  // random numbers before the shuffle, or the two sequences would drift apart.
  f.Profile->Configuration().SetQuestionsPerSection(0);
  SeedRandomDeterministic("shuffle");
  plan = BuildPlan(*f.Test, *f.Profile);
  SeedRandomDeterministic("shuffle");
  std::vector<std::string> order = {"p0", "p1", "p2", "p3", "p4", "s0"};
  ShuffleList(order);
  EXPECT_EQ(PlanTexts(*plan), order);
}

TEST(Session, ExitCodesAndWhatTheWindowIsTold) {
  RegisterTestClasses();
  // The exit code is 10 plus the rounded percentage. The first case earns 1 + 2 * 0.5 = 2 of 6,
  // that is 33.3 percent and code 43; nothing right gives 10, everything right 110, and 1 of 8
  // gives 12.5 percent and code 22, where rounding halves up would give 23.
  struct Case {
    std::vector<int> weights;
    std::vector<int> answers;  // 1 right, 2 half right, 0 unanswered
    int exitCode;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 0}, 43},  // 2 of 6
      {{1, 2}, {0, 0}, 10},
      {{1, 2}, {1, 1}, 110},
      {{1, 7}, {1, 0}, 22},  // 12.5 rounds to the even 12
  };
  const int codeBefore = ProcessExitCode();
  for (const Case& c : cases) {
    Fixture f;
    for (int w : c.weights) f.Test->Section().AddQuestion(Question(w, true));
    CountingSink sink;
    TExitCodeOverride useSink(&sink);
    TvkLocalTestSessionConnector s(std::move(f.Test), std::move(f.Profile), true);
    for (size_t i = 0; i < c.answers.size(); ++i) {
      if (c.answers[i] == 1) s.SubmitAnswer(int32_t(i), *Answer({0, 1}));
      if (c.answers[i] == 2) s.SubmitAnswer(int32_t(i), *Answer({0, -1}));
    }
    bool close = false;
    s.Finish(true, {}, close);
    // Comparing the whole list also proves that the code was reported exactly once.
    EXPECT_EQ(sink.Codes, std::vector<int>{c.exitCode});
    EXPECT_EQ(ProcessExitCode(), c.exitCode);
    EXPECT_TRUE(close);  // no results window: the application closes
  }
  EXPECT_EQ(ProcessExitCode(), codeBefore);  // each guard put the code back
}

// A test that fails half-way leaves the next one the hooks it found: the guards put back the sink,
// the presenter and the exit code (without telling the sink of the code put back).
TEST(Session, TheHookGuardsPutBackWhatWasThereAlsoOnAnError) {
  CountingSink outer, inner;
  CapturingPresenter presenter;
  TExitCodeOverride useOuter(&outer);
  // Set with the outer sink in place, so it is both the code the inner guard must put back and the
  // first entry in outer.Codes.
  SetProcessExitCode(42);
  try {
    TExitCodeOverride useInner(&inner);
    TResultsPresenterOverride usePresenter(&presenter);
    SetProcessExitCode(77);
    EXPECT_EQ(ResultsPresenter(), &presenter);
    // The throw unwinds both inner guards before the handler runs, so the checks below see what
    // they restored.
    Raise("half-way");
  } catch (const EVelkError&) {
  }
  EXPECT_EQ(ProcessExitCode(), 42);
  EXPECT_EQ(ResultsPresenter(), nullptr);
  EXPECT_EQ(inner.Codes, std::vector<int>{77});
  // One more code shows that the outer sink is connected again. Its list has neither 77, which
  // went to the inner sink, nor a second 42, which a reported restore would have added.
  SetProcessExitCode(43);
  EXPECT_EQ(outer.Codes, (std::vector<int>{42, 43}));
}

TEST(Session, HiddenFiguresWeightsAndResubmission) {
  RegisterTestClasses();
  Fixture f;
  f.Test->Section().AddQuestion(Question(3));
  f.Test->Section().AddQuestion(Question(1));
  TvkLocalTestSessionConnector s(std::move(f.Test), std::move(f.Profile), false);
  std::vector<std::pair<float, float>> told;
  // With no time limit the callback gets -2 as the time left, while the stage further down reports
  // a missing limit as -1.
  s.OnAnswerEvaluated = [&](TvkTestSessionConnector*, int32_t, float score, float overall, double timeLeft) {
    EXPECT_EQ(timeLeft, -2.0);
    told.push_back({score, overall});
  };
  s.SubmitAnswer(0, *Answer({0, 1}));
  // The answer was right, but both instant-result switches are off, so -1 stands in for both
  // figures.
  EXPECT_EQ(told.back(), std::make_pair(-1.0f, -1.0f));
  s.Profile().Configuration().InstantQuestionResults = true;
  s.Profile().Configuration().InstantOverallPercent = true;
  s.SubmitAnswer(1, *Answer({1, 0}));
  // The swapped mapping scores 0, and the first question's 3 of 4 points give 0.75 overall.
  // Correcting the answer below gives 4 of 4.
  EXPECT_EQ(told.back(), std::make_pair(0.0f, 0.75f));
  s.SubmitAnswer(1, *Answer({0, 1}));  // the second answer replaces the first
  EXPECT_EQ(told.back(), std::make_pair(1.0f, 1.0f));
  EXPECT_EQ(s.Answer(1)->Score, 1.0f);

  // Weights hidden: the window sees weight 1 everywhere.
  TvkTestStage stage;
  s.InitializeStage(stage);
  EXPECT_EQ(stage.GetQuestionInfo(0).Weight, 1);
  EXPECT_EQ(stage.TimeLimit, -1.0);
  EXPECT_EQ(stage.CurrentResult, 0.0f);
  std::vector<std::unique_ptr<TQuestion>> copies;
  s.GetQuestions(copies);
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0]->Points(), 1);
  s.Profile().Configuration().WeightsAvailable = true;
  // The stage holds the limit as a fraction of a day: 90 of 1440 minutes is 0.0625.
  s.Profile().Configuration().SetTimeLimitMinutes(90);
  s.InitializeStage(stage);
  EXPECT_EQ(stage.GetQuestionInfo(0).Weight, 3);
  EXPECT_DOUBLE_EQ(stage.TimeLimit, 90.0 / 1440.0);

  // An incompatible state is a test error naming the question code; the stored answer stays.
  EXPECT_EQ(ErrorOf([&] { s.SubmitAnswer(1, *Answer({0})); }).rfind("Обнаружена ошибка в тесте: ", 0), 0u);
  EXPECT_EQ(s.Answer(1)->Score, 1.0f);
}

TEST(Results, SectionLinesAndFilters) {
  RegisterTestClasses();
  // Plays one fixed session and returns its result under the given policy. The connector and the
  // outcome end with the lambda, so the checks below read a record that stands on its own.
  auto build = [](TvkStudentResultPolicy policy) {
    Fixture f;
    f.Test->Section().SetName("root");
    f.Test->Section().AddQuestion(Question(2));        // A: right
    f.Test->Section().AddQuestion(Question(1));        // B: unanswered
    auto empty = std::make_unique<TvkSection>();       // no planned question of its own
    empty->SetName("empty");
    f.Test->Section().AddSection(std::move(empty));
    auto sub = std::make_unique<TvkSection>();
    sub->SetName("S");
    sub->AddQuestion(Question(1, true));               // C: half right
    f.Test->Section().AddSection(std::move(sub));
    f.Profile->ResultPolicy().Assign(policy);
    // A mark applies from its threshold upwards: the share of 0.625 reached below is above 0.6 and
    // earns "4".
    f.Profile->MarkScale().SetItems({{"2", 0}, {"4", 0.6f}});
    auto s = std::make_unique<TvkLocalTestSessionConnector>(std::move(f.Test), std::move(f.Profile), false);
    s->SubmitAnswer(0, *Answer({0, 1}));
    s->SubmitAnswer(2, *Answer({0, -1}));
    auto outcome = s->BuildOutcome();
    return TvkStudentSessionResult::CreateSessionResult(s->Test(), s->Profile(), *outcome);
  };

  TvkStudentResultPolicy all;
  // Switches that are not set here keep their default, so one added to the policy has to join this
  // list for the full result to cover it.
  for (bool* b : {&all.ResultsAvailable, &all.TotalPartRightAvailable, &all.TotalWeightRightAvailable,
                  &all.TotalMarkAvailable, &all.QuestionResultsAvailable, &all.QuestionPartRightAvailable,
                  &all.QuestionWeightAvailable, &all.QuestionRightAnswerAvailable, &all.SectionResultsAvailable,
                  &all.SectionPartRightAvailable, &all.SectionWeightRightAvailable,
                  &all.SectionQuestionCountAvailable, &all.SectionQuestionsAvailable})
    *b = true;
  auto r = build(all);
  // A earns 2, B nothing and C half of 1: 2.5 of 4 is 0.625.
  EXPECT_FLOAT_EQ(r->PartRight, 0.625f);
  EXPECT_EQ(r->WeightRight, 2.5);
  EXPECT_EQ(r->WeightTotal, 4);
  EXPECT_EQ(r->Mark, "4");
  // The section named empty gets no line, and SectionIndex counts result lines, so C in S points
  // to 1. The root line covers its own A and B, 2 of 3, without C.
  ASSERT_EQ(r->SectionResultCount(), 2);
  EXPECT_EQ(r->SectionResult(0).Name, "root");
  EXPECT_EQ(r->SectionResult(0).QuestionCount, 2);
  EXPECT_EQ(r->SectionResult(0).WeightRight, 2.0);
  EXPECT_EQ(r->SectionResult(0).WeightTotal, 3);
  EXPECT_FLOAT_EQ(r->SectionResult(0).PartRight, 2.0f / 3.0f);
  EXPECT_EQ(r->SectionResult(1).Name, "S");
  EXPECT_FLOAT_EQ(r->SectionResult(1).PartRight, 0.5f);
  ASSERT_EQ(r->QuestionResultCount(), 3);
  EXPECT_EQ(r->QuestionResult(0).SectionIndex, 0);
  EXPECT_EQ(r->QuestionResult(1).SectionIndex, 0);
  EXPECT_EQ(r->QuestionResult(2).SectionIndex, 1);
  // -1 marks an unanswered question, as distinct from a score of 0.
  EXPECT_EQ(r->QuestionResult(1).PartRight, -1.0f);
  EXPECT_EQ(r->QuestionResult(1).UserAnswer(), nullptr);
  EXPECT_NE(r->QuestionResult(0).RightAnswer(), nullptr);

  // The record round-trips.
  TvkStudentSessionResult back;
  LoadObjectFromBytes(SaveObjectToBytes(*r), back);
  EXPECT_EQ(SaveObjectToBytes(back), SaveObjectToBytes(*r));

  TvkStudentResultPolicy only;
  only.ResultsAvailable = true;
  r = build(only);
  EXPECT_EQ(r->QuestionCount, 3);
  EXPECT_EQ(r->PartRight, 0.0f);
  EXPECT_EQ(r->Mark, "");
  EXPECT_EQ(r->WeightTotal, 0);
  EXPECT_EQ(r->QuestionResultCount() + r->SectionResultCount(), 0);

  TvkStudentResultPolicy filtered = all;
  filtered.QuestionPartRightAvailable = false;
  filtered.QuestionRightAnswerAvailable = false;
  filtered.QuestionWeightAvailable = false;
  filtered.SectionQuestionsAvailable = false;
  filtered.SectionWeightRightAvailable = false;
  filtered.SectionQuestionCountAvailable = false;
  r = build(filtered);
  // B went unanswered, yet a hidden share reads 0, not -1.
  EXPECT_EQ(r->QuestionResult(1).PartRight, 0.0f);
  EXPECT_EQ(r->QuestionResult(0).RightAnswer(), nullptr);
  EXPECT_EQ(r->QuestionResult(0).Weight, 1);  // both the policy and the configuration hide weights
  EXPECT_EQ(r->QuestionResult(2).SectionIndex, -1);
  EXPECT_EQ(r->SectionResult(0).WeightTotal, 0);
  EXPECT_EQ(r->SectionResult(0).QuestionCount, 0);
  // The share is still worked out from the real weights 2 and 1, although those weights are
  // hidden.
  EXPECT_FLOAT_EQ(r->SectionResult(0).PartRight, 2.0f / 3.0f);

  TvkStudentResultPolicy sectionsOnly = all;
  sectionsOnly.QuestionResultsAvailable = false;
  r = build(sectionsOnly);
  EXPECT_EQ(r->QuestionResultCount(), 0);
  EXPECT_EQ(r->SectionResultCount(), 2);
}

TEST(Session, FinishOpensTheResultsWindowWhenAllowed) {
  RegisterTestClasses();
  Fixture f;
  f.Test->SetTitle("Title");
  f.Test->Section().AddQuestion(Question(1));
  f.Profile->ResultPolicy().ResultsAvailable = true;
  CapturingPresenter presenter;
  TResultsPresenterOverride usePresenter(&presenter);
  TExitCodeOverride keepCode;
  TvkLocalTestSessionConnector s(std::move(f.Test), std::move(f.Profile), true);
  std::vector<std::unique_ptr<TQuestion>> copies;
  s.GetQuestions(copies);
  bool close = true;
  s.Finish(true, copies, close);
  EXPECT_FALSE(close);
  ASSERT_NE(presenter.Shown, nullptr);
  EXPECT_EQ(presenter.Shown->TestName, "Title");
  EXPECT_GT(presenter.Shown->RegDate, 40000.0);
  EXPECT_EQ(presenter.QuestionCount, 1);
  // No answer was given, so the code is 10 + 0; showing the window does not suppress it.
  EXPECT_EQ(ProcessExitCode(), 10);
}

// Results that may be shown but have no window to show them in count as not available: the
// stand-alone application closes; a session inside a host leaves that to the host.
TEST(Session, FinishWithoutAResultsWindowClosesTheStandaloneApplication) {
  RegisterTestClasses();
  for (const bool standalone : {true, false}) {
    Fixture f;
    f.Test->Section().AddQuestion(Question(1));
    f.Profile->ResultPolicy().ResultsAvailable = true;
    TResultsPresenterOverride noPresenter(nullptr);
    TExitCodeOverride keepCode;
    TvkLocalTestSessionConnector s(std::move(f.Test), std::move(f.Profile), standalone);
    // Starts as the opposite of the expected value, so Finish has to set it in both cases: to true
    // when stand-alone, to false inside a host.
    bool close = !standalone;
    s.Finish(true, {}, close);
    EXPECT_EQ(close, standalone);
  }
}
