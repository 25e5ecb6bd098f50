// velk preview: the player started on a temporary payload-only file with every question in the
// test's order, the start question passed on, the file removed afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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

// A display, as far as the preview can tell (the fake players open none).
const char kDisplay[] = "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:velk-test";

TEST(Preview, StartsThePlayerOnATemporaryTestOfEveryQuestion) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSource);
  const std::string player = FakePlayer(dir);
  const TRun run = RunVelk({"preview", dir.Path("t.yaml"), "--question", "3", "--player", player}, {}, {}, kDisplay);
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
    const char* Env;
    int Code;
    std::string Message;
  } cases[] = {
      {{"preview", dir.Path("t.yaml"), "--question", "0", "--player", player}, kDisplay, 2, "--question takes a question number"},
      {{"preview", dir.Path("t.yaml"), "--question", "x", "--player", player}, kDisplay, 2, "--question takes a question number"},
      {{"preview", dir.Path("t.yaml"), "--player", dir.Path("none")}, kDisplay, 2, "does not exist"},
      {{"preview", dir.Path("missing.yaml"), "--player", player}, kDisplay, 2, "missing.yaml"},
      // Beyond the test's questions.
      {{"preview", dir.Path("t.yaml"), "--question", "4", "--player", player}, kDisplay, 2,
       "velk preview: --question 4: the test has 3 questions\n"},
      // Nowhere to show the player.
      {{"preview", dir.Path("t.yaml"), "--player", player}, "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", 2,
       "velk preview: no display to show the player on (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a "
       "desktop session, or on a virtual screen such as Xvfb\n"},
  };
  for (const auto& c : cases) {
    const TRun run = RunVelk(c.Args, {}, {}, c.Env);
    EXPECT_EQ(run.Code, c.Code) << run.Err;
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("args")));  // the player never started
}

TEST(Preview, APlayerThatDiesIsAFailure) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSource);
  const std::string path = dir.Path("player");
  Spit(path, "#!/bin/sh\nkill -ABRT $$\n");
  chmod(path.c_str(), 0755);
  const TRun run = RunVelk({"preview", dir.Path("t.yaml"), "--player", path}, {}, {}, kDisplay);
  EXPECT_EQ(run.Code, 2) << run.Err;
  EXPECT_NE(run.Err.find("velk preview: the player ended by signal 6 ("), std::string::npos) << run.Err;
}

// Ended by a signal, the preview stops the player and removes its temporary file, then ends by
// that signal itself.
TEST(Preview, EndedBySigtermItStopsThePlayerAndRemovesTheFile) {
  TScratch dir;
  Spit(dir.Path("t.yaml"), kSource);
  const std::string player = dir.Path("player");
  Spit(player, "#!/bin/sh\nprintf '%s' \"$1\" > " + Quote(dir.Path("file")) + "\necho $$ > " + Quote(dir.Path("pid.tmp")) +
                   "\nmv " + Quote(dir.Path("pid.tmp")) + " " + Quote(dir.Path("pid")) + "\nexec sleep 60\n");
  chmod(player.c_str(), 0755);
  const pid_t velk = fork();
  ASSERT_GE(velk, 0);
  if (velk == 0) {
    const int err = open(dir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("DISPLAY", ":velk-test", 1);
    const std::string tool = std::string(VELK_BINARY_DIR) + "/velk";
    execl(tool.c_str(), "velk", "preview", dir.Path("t.yaml").c_str(), "--player", player.c_str(), (char*)nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(dir.Path("pid")) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::filesystem::exists(dir.Path("pid"))) << Slurp(dir.Path("err"));
  const pid_t sleeper = std::stoi(Slurp(dir.Path("pid")));
  const std::string file = Slurp(dir.Path("file"));
  ASSERT_TRUE(std::filesystem::exists(file));
  ASSERT_EQ(kill(velk, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(velk, &status, 0), velk);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status << " " << Slurp(dir.Path("err"));
  // The player is gone (velk waited for it) and so is the file.
  const bool playerLeft = kill(sleeper, 0) == 0;
  EXPECT_FALSE(playerLeft);
  if (playerLeft) kill(sleeper, SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace velk::e2e
