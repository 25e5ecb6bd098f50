// The answer log of a player attempt (session/AnswerLog.h), replayed by `velk session --seed`: the
// same plan, the same scores, the same exit code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "e2e/CliSupport.h"
#include "model/Profile.h"
#include "model/Question.h"
#include "model/Section.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "session/AnswerLog.h"
#include "session/Session.h"
#include "startup/Container.h"
#include "tech/SecureRandom.h"

namespace velk::e2e {
namespace {

using nlohmann::json;

// Shuffled options and a script: what is right depends on the plan, so only a replay of the very
// plan scores the same.
const char kSource[] = R"yaml(title: Журнал
test:
  name: Журнал
  modifiers: [{type: shuffle}]
  questions:
    - type: choice
      single_choice: true
      text: Выберите «да».
      options: [{text: да, right: true}, нет, может быть, не знаю]
    - type: typed
      text: "Сколько будет $(a) + $(b)?"
      patterns: ["$(s)"]
      modifiers:
        - type: script
          script: |
            var a, b, s: Integer;
            begin
              a := Random(100);
              b := Random(100);
              s := a + b;
            end.
    - type: ordering
      weight: 2
      text: По возрастанию.
      items: ["1", "2", "3", "4", "5"]
    - type: classification
      weight: 3
      text: Распределите.
      categories: [{title: Чёт, items: ["2", "4"]}, {title: Нечет, items: ["1", "3"]}]
profile:
  results: all
)yaml";

class TCapture : public IAnswerLog {
 public:
  void WriteLine(const std::string& line) override { Lines.push_back(line); }
  std::vector<std::string> Lines;
};

TEST(AnswerLog, AnAttemptReplaysThroughVelkSessionToTheSameExitCode) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSource);
  TRun pack = RunVelk({"pack", "t.yaml", "-o", "t.velk", "--payload-only"}, {}, dir.Dir());
  ASSERT_EQ(pack.Code, 0) << pack.Err;

  std::unique_ptr<TvkTest> test;
  std::unique_ptr<TvkTestProfile> profile;
  TContainerFile file(dir.Path("t.velk"));
  file.Read([&](const std::string& title, TStream& payload) {
    test = std::make_unique<TvkTest>();
    ReadBudgetedRecord(payload, *test);
    test->SetTitle(title);
    profile = std::make_unique<TvkTestProfile>();
    ReadBudgetedRecord(payload, *profile);
  });

  TCapture log;
  SetAnswerLog(&log);
  int exitCode = 0;
  {
    TvkLocalTestSessionConnector session(std::move(test), std::move(profile), true);
    std::vector<std::unique_ptr<TQuestion>> questions;
    session.GetQuestions(questions);
    ASSERT_EQ(questions.size(), 4u);
    // The right answer of the choice, the typed and the classification question, a wrong order.
    for (int i : {0, 1, 3}) session.SubmitAnswer(i, session.CreatePlannedQuestion(i)->State());
    session.SubmitAnswer(2, questions[2]->State());
    // An answer the session refuses is not an answer given: it is not written down.
    TTestQuestionState wrongClass;
    EXPECT_THROW(session.SubmitAnswer(1, wrongClass), EVelkError);
    bool close = false;
    session.Finish(false, questions, close);
    exitCode = ProcessExitCode();
  }
  SetAnswerLog(nullptr);
  // Choice 1, typed 1, classification 3 of the weight 7 right; the empty order scores 0.
  EXPECT_EQ(exitCode, 10 + 71);

  ASSERT_EQ(log.Lines.size(), 6u);
  const json seedLine = json::parse(log.Lines[0]);
  ASSERT_TRUE(seedLine.contains("seed"));
  const std::string seed = seedLine["seed"];
  EXPECT_EQ(seed.size(), 32u);
  EXPECT_EQ(log.Lines.back(), R"({"op":"finish"})");
  std::string requests;
  for (size_t i = 1; i < log.Lines.size(); ++i) requests += log.Lines[i] + "\n";
  TRun replay = RunVelk({"session", "t.velk", "--seed", seed}, requests, dir.Dir());
  ASSERT_EQ(replay.Code, 0) << replay.Err;
  std::istringstream lines(replay.Out);
  std::vector<json> replies;
  for (std::string line; std::getline(lines, line);) replies.push_back(json::parse(line));
  ASSERT_EQ(replies.size(), 5u) << replay.Out;
  for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(replies[i].contains("error")) << replies[i];
  EXPECT_EQ(replies.back()["exit_code"], exitCode);
}

TEST(AnswerLog, WithoutALogNothingIsWrittenAndTheGeneratorIsLeftAlone) {
  SetAnswerLog(nullptr);
  SeedRandomDeterministic("left alone");
  const int32_t expected = RandomBelow(1 << 30);
  SeedRandomDeterministic("left alone");
  EXPECT_EQ(BeginLoggedAttempt(), "");
  EXPECT_EQ(RandomBelow(1 << 30), expected);
}

TEST(AnswerLog, StatesAreWrittenInTheProtocolsForm) {
  TTestQuestionState choice;
  choice.SelectAnswers({2, 0});
  EXPECT_EQ(SubmitRequestLine(3, choice), R"({"op":"submit","index":3,"state":{"selected":[0,2]}})");
  // Windows-1251 text as UTF-8; quotes, backslashes and control characters escaped.
  TSimpleQuestionState typed;
  typed.SetAnswer("\xcc\xee\xf1\xea\xe2\xe0 \"\\\t");
  EXPECT_EQ(json::parse(StateJsonText(typed)), json({{"answer", "Москва \"\\\t"}}));
  TSequenceQuestionState sequence;
  sequence.SetAnswer({1, -1, 0});
  TBindQuestionState bind;
  bind.SetAnswer({-1, 2});
  TArrangeQuestionState arrange;
  arrange.SetAnswer({0, 0, 1});
  EXPECT_EQ(StateJsonText(sequence), R"({"answer":[1,-1,0]})");
  EXPECT_EQ(StateJsonText(bind), R"({"answer":[-1,2]})");
  EXPECT_EQ(StateJsonText(arrange), R"({"answer":[0,0,1]})");
  EXPECT_EQ(FinishRequestLine(), R"({"op":"finish"})");
}

}  // namespace
}  // namespace velk::e2e
