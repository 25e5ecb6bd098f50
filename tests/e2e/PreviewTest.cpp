// velk preview: the player started on a temporary payload-only file with every question in the
// test's order, the start question passed on, the file removed afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "CliSupport.h"

namespace velk::e2e {
namespace {

const char kSource[] = R"(title: Предпросмотр
profile:
  questions_per_section: 1
  shuffle_questions: true
  use_label_expression: true
  label_expression: "лёгкий"
test:
  questions:
    - {type: choice, text: Первый, options: [{text: "да", right: true}, {text: "нет"}]}
    - {type: choice, text: Второй, options: [{text: "да", right: true}, {text: "нет"}]}
    - {type: choice, text: Третий, options: [{text: "да", right: true}, {text: "нет"}]}
)";

// A stand-in for the player: records its arguments, the start question it was told and a copy of
// the file it was given, then ends with exit code 42.
std::string FakePlayer(const TScratch& dir) {
  const std::string path = dir.Path("player");
  Spit(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + Quote(dir.Path("args")) + "\nprintf '%s' \"$VELK_START_QUESTION\" > " +
                 Quote(dir.Path("start")) + "\ncp \"$1\" " + Quote(dir.Path("copy.velk")) + "\nexit 42\n");
  chmod(path.c_str(), 0755);
  return path;
}

TEST(Preview, StartsThePlayerOnATemporaryTestOfEveryQuestion) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSource);
  const std::string player = FakePlayer(dir);
  const TRun run = RunVelk({"preview", dir.Path("t.yaml"), "--question", "3", "--player", player});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_NE(run.Err.find("the player ended with exit code 42"), std::string::npos) << run.Err;
  EXPECT_EQ(Slurp(dir.Path("start")), "3");
  // One argument: the temporary file, which is gone once the player ended.
  std::string args = Slurp(dir.Path("args"));
  ASSERT_FALSE(args.empty());
  args.pop_back();
  EXPECT_EQ(args.find('\n'), std::string::npos) << args;
  EXPECT_EQ(args.substr(args.size() - 5), ".velk");
  EXPECT_FALSE(std::filesystem::exists(args));
  // The file is a test of its own: every question, in order, without drawing or label expression.
  const TRun dump = RunVelk({"dump", dir.Path("copy.velk"), "-o", dir.Path("out")}, {}, dir.Dir());
  ASSERT_EQ(dump.Code, 0) << dump.Err;
  EXPECT_NE(dump.Out.find("questions_per_section: 0"), std::string::npos) << dump.Out;
  EXPECT_NE(dump.Out.find("shuffle_questions: false"), std::string::npos);
  EXPECT_NE(dump.Out.find("use_label_expression: false"), std::string::npos);
}

TEST(Preview, RefusesWhatCannotBePreviewed) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSource);
  const std::string player = FakePlayer(dir);
  const struct {
    std::vector<std::string> Args;
    int Code;
    const char* Message;
  } cases[] = {
      {{"preview", dir.Path("t.yaml"), "--question", "0", "--player", player}, 2, "--question takes a question number"},
      {{"preview", dir.Path("t.yaml"), "--question", "x", "--player", player}, 2, "--question takes a question number"},
      {{"preview", dir.Path("t.yaml"), "--player", dir.Path("none")}, 2, "does not exist"},
      {{"preview", dir.Path("missing.yaml"), "--player", player}, 2, "missing.yaml"},
  };
  for (const auto& c : cases) {
    const TRun run = RunVelk(c.Args);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("args")));  // the player never started
}

}  // namespace
}  // namespace velk::e2e
