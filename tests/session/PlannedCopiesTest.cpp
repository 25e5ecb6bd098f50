// The window's first copies are the copies the plan prepared (the session keeps them from the
// plan instead of making them again): each must be what replaying its plan item's alterants on a
// new clone gives, for every question type and every kind of modifier.
#include <gtest/gtest.h>

#include "../../bench/BigTest.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "questions/ChoiceQuestion.h"
#include "script/ScriptModifier.h"
#include "session/Plan.h"
#include "session/Session.h"
#include "tech/Bag.h"
#include "tech/SecureRandom.h"

using namespace velk;

namespace {

std::unique_ptr<TvkTest> ModifiedTest() {
  auto test = velkbench::MakeTest(40);
  TvkSection& first = test->Section().GetSection(0);
  // choice questions with every choice modifier, a fixed option and a "no right answer" option
  for (int i = 0; i < first.QuestionCount(); i += 5) {
    auto& q = static_cast<TTestQuestion&>(first.GetQuestion(i));
    q.Answers(0).SetFlags(kFixedPositionFlag);
    q.AddNoCorrectAnswerOption();
    q.Modifiers().Add(std::make_unique<TvkmodNoSingleChoiceHint>());
    q.Modifiers().Add(std::make_unique<TvkmodSetNoCorrectAnswerContent>());
  }
  // a script whose values reach texts of every type
  auto script = std::make_unique<TvkmodScript>();
  script->SetScript({"var n: Integer; x: Real; s: String;", "begin n := Random(100); x := RandomFloat; s := 'w' + IntToStr(n); end."});
  first.Modifiers().Add(std::move(script));
  for (int i = 1; i < first.QuestionCount(); i += 3)
    static_cast<TPaperQuestion&>(first.GetQuestion(i)).Question().SetPlainText("$(s) and $(n), $(x)");
  static_cast<TTestQuestion&>(first.GetQuestion(5)).Answers(2).Paper().SetPlainText("option $(n)");
  auto weight = std::make_unique<TvkmodSetWeight>();
  weight->SetNewWeight(3);
  test->Section().GetSection(0).Modifiers().Add(std::move(weight));
  auto lax = std::make_unique<TvkmodSetEvaluationModel>();
  lax->SetModel(std::make_unique<TevmLax>());
  test->Section().Modifiers().Add(std::move(lax));
  return test;
}

void ExpectPreparedCopiesAreReplays(bool weightsShown) {
  SeedRandomDeterministic("planned copies");
  auto profile = velkbench::MakeProfile();
  profile->ModifierList().Add(std::make_unique<TvkmodNoCorrectAnswer>());
  profile->Configuration().WeightsAvailable = weightsShown;
  TvkLocalTestSessionConnector session(ModifiedTest(), std::move(profile), false);
  auto& prepared = const_cast<TvkPlan&>(session.Plan()).Prepared();
  ASSERT_EQ(int(prepared.size()), session.Plan().Count());
  for (const auto& q : prepared) ASSERT_NE(q, nullptr);
  std::vector<std::unique_ptr<TQuestion>> list;
  session.GetQuestions(list);
  ASSERT_EQ(int(list.size()), session.Plan().Count());
  int altered = 0;
  EXPECT_TRUE(prepared.empty()) << "handed to the window";
  for (int i = 0; i < session.Plan().Count(); ++i) {
    std::unique_ptr<TQuestion> replayed = session.CreatePlannedQuestion(i);
    replayed->Clear();
    if (!weightsShown) replayed->SetPoints(1);
    EXPECT_TRUE(SameStoredContent(*list[size_t(i)], *replayed)) << "plan item " << i << ", " << list[size_t(i)]->StorableName();
    altered += session.Plan().Items(i).Alterants->AlterantCount() > 1;
  }
  EXPECT_GT(altered, 20);
  // a second call (the window never makes one) replays as before
  std::vector<std::unique_ptr<TQuestion>> again;
  session.GetQuestions(again);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(SameStoredContent(*list[i], *again[i]));
}

}  // namespace

TEST(PlannedCopies, TheWindowsCopiesAreTheReplayedOnes) {
  ExpectPreparedCopiesAreReplays(true);
  ExpectPreparedCopiesAreReplays(false);
}

TEST(PlannedCopies, APlanKeepsNoCopyUnlessAsked) {
  auto test = velkbench::MakeTest(5);
  auto profile = velkbench::MakeProfile();
  auto plan = BuildPlan(*test, *profile);
  EXPECT_GT(plan->Count(), 0);
  EXPECT_TRUE(plan->Prepared().empty());
}
