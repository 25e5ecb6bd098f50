// velk preview SOURCE [--question N] [--player PLAYER] [--force]: the player opened at once on a
// source, so that a teacher sees each question as students will while editing it. The test goes
// into a temporary payload-only file that is removed when the player ends.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <ctime>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/Cli.h"
#include "model/Profile.h"
#include "startup/Container.h"

namespace velk::cli {

namespace {

const char kPreviewHelp[] =
    "usage: velk preview SOURCE [--question N] [--player PLAYER] [--force]\n"
    "\n"
    "Opens the player on a source file at once, so that you see each question as students will.\n"
    "A preview takes every question of the test in the test's order: the profile's drawing of\n"
    "questions, their shuffling and its label expression are left out (answer options are still\n"
    "shuffled as the test says). --question N starts at the N-th of them (1-based). The player is\n"
    "PLAYER, or velkPlayerFull next to velk. The test is checked first as \"velk pack\" does; a test\n"
    "that cannot start is refused unless --force. Nothing is written but a temporary file, removed\n"
    "when the player ends, and when velk is interrupted or killed (the player is stopped with it).\n"
    "Exit codes: 0 the player ran (its own exit code is told on stderr), 1 refused, 2 a file cannot\n"
    "be read, a usage error, no display, or the player cannot be started or dies.\n";

// A temporary file that is removed when it goes out of scope.
struct TTemporaryFile {
  std::string Path;
  void Remove() {
    if (!Path.empty()) ::unlink(Path.c_str());
    Path.clear();
  }
  ~TTemporaryFile() { Remove(); }
};

// Why the player could not show a window here, or empty. The player is a desktop program: on a
// system with X11 or Wayland it needs the server one of these variables names (unless the toolkit
// is told to use a platform of another kind).
std::string NoDisplay() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return {};
  if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && *platform) {
    const std::string name = std::string(platform).substr(0, std::string(platform).find_first_of(":;"));
    if (name != "xcb" && name.rfind("wayland", 0) != 0) return {};  // offscreen, vnc, eglfs, ...
  }
  return "no display to show the player on (neither DISPLAY nor WAYLAND_DISPLAY is set): run it in a desktop session, "
         "or on a virtual screen such as Xvfb";
}

// The signals that end velk while the player runs: each is passed on to the player, and velk
// goes on waiting for it, so that the temporary file is removed before velk ends by that signal.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gSignal = 0;

extern "C" void PassSignalOn(int signal) {
  gSignal = signal;
  if (gChild > 0) ::kill(pid_t(gChild), signal);
}

// Waits for the player; once a signal came, it has a few seconds to end before it is killed.
int WaitForPlayer(pid_t child) {
  int status = 0;
  int waited = 0;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, gSignal ? WNOHANG : 0);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return 0;
    if (done == 0) {  // a signal came and the player still runs
      if (waited == 50) ::kill(child, SIGKILL);
      if (waited <= 50) ++waited;
      struct timespec pause {0, 100 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

int CmdPreview(const std::vector<std::string>& args) {
  TArgs a(args, {{"--question", true}, {"--player", true}, {"--force", false}});
  if (a.Help()) return PrintHelp(kPreviewHelp);
  if (a.Positional().size() != 1)
    throw ECliError("usage: velk preview SOURCE [--question N] [--player PLAYER] [--force] (see --help)");
  const std::string source = a.Positional()[0];
  int question = 0;
  if (const std::string* q = a.Value("--question")) {
    const auto [end, ec] = std::from_chars(q->data(), q->data() + q->size(), question);
    if (ec != std::errc() || end != q->data() + q->size() || question < 1)
      throw ECliError("--question takes a question number from 1 on, not \"" + *q + "\"");
  }
  const std::string player = a.Value("--player") ? *a.Value("--player") : ExecutableDir() + "/velkPlayerFull";
  struct stat st {};
  if (stat(player.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw ECliError("the player \"" + player + "\" does not exist (give --player PLAYER)");
  if (const std::string why = NoDisplay(); !why.empty()) throw ECliError(why);

  TDocument doc = ReadSourceFile(source);
  if (question > 0) {
    int count = 0;  // the questions of the preview: every one not disabled
    for (int i = 0; i < doc.Test->Section().FlatQuestionCount(); ++i) count += !doc.Test->Section().GetFlatQuestion(i).Disabled();
    if (question > count)
      throw ECliError("--question " + std::to_string(question) + ": the test has " + std::to_string(count) +
                      (count == 1 ? " question" : " questions"));
  }
  // Every question, in the test's order.
  TvkWorkConfiguration& configuration = doc.Profile->Configuration();
  configuration.SetQuestionsPerSection(0);
  configuration.ShuffleQuestions = false;
  configuration.UseLabelExpression = false;
  const std::vector<TProblem> problems = VerifyDocument(doc);
  const int errors = CountLevel(problems, TProblemLevel::Error);
  PrintProblems(problems);
  if (errors > 0 && !a.Has("--force")) {
    std::fprintf(stderr, "%s: the test cannot start (%d error(s)); give --force to preview it anyway\n",
                 doc.File.c_str(), errors);
    return kExitProblems;
  }

  TTemporaryFile file;
  {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-preview-XXXXXX.velk";
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) throw ECliError("cannot make a temporary file for the preview: " + std::string(std::strerror(errno)));
    file.Path = pattern;
    const std::string bytes = BuildContainer({}, doc.Title, TestRecord(doc), ProfileRecord(doc));
    size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = errno;
        ::close(fd);
        throw ECliError("cannot write the temporary file " + file.Path + ": " + std::strerror(error));
      }
      written += size_t(n);
    }
    ::close(fd);
  }

  std::fprintf(stderr, "velk preview: %s with the player %s\n", doc.File.c_str(), player.c_str());
  std::fflush(stderr);
  // A signal that ends velk (the terminal's interrupt, a kill) is passed on to the player; velk
  // waits for it, removes the file and then ends by the same signal. The handlers are in place
  // before the player starts (the player itself starts with the default ones).
  const std::string start = std::to_string(question);
  gSignal = 0;
  gChild = 0;
  struct sigaction pass {};
  pass.sa_handler = PassSignalOn;
  sigemptyset(&pass.sa_mask);
  struct sigaction old[std::size(kEndingSignals)] {};
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &pass, &old[i]);
  auto restore = [&] {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &old[i], nullptr);
  };
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    restore();
    throw ECliError("cannot start the player: " + std::string(std::strerror(error)));
  }
  if (child == 0) {
    if (question > 0) ::setenv("VELK_START_QUESTION", start.c_str(), 1);
    const char* argv[] = {player.c_str(), file.Path.c_str(), nullptr};
    ::execv(player.c_str(), const_cast<char* const*>(argv));
    std::fprintf(stderr, "velk preview: cannot start the player %s: %s\n", player.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  gChild = child;
  if (gSignal) ::kill(child, gSignal);  // it came before the player was known
  const int status = WaitForPlayer(child);
  gChild = 0;
  restore();
  file.Remove();
  if (const int signal = gSignal) {
    std::fflush(stderr);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return 128 + signal;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return kExitUsage;
  if (WIFEXITED(status)) {
    std::fprintf(stderr, "velk preview: the player ended with exit code %d\n", WEXITSTATUS(status));
    return kExitOk;
  }
  const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  std::fprintf(stderr, "velk preview: the player ended by signal %d (%s); its own messages, if any, are above\n", signal,
               strsignal(signal));
  return kExitUsage;
}

}  // namespace velk::cli
