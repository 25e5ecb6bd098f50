// velk preview SOURCE [--question N] [--player PLAYER] [--force]: the player opened at once on a
// source, so that a teacher sees each question as students will while editing it. The test goes
// into a temporary payload-only file that is removed when the player ends.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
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
    "when the player ends.\n"
    "Exit codes: 0 the player ran (its own exit code is told on stderr), 1 refused, 2 a file cannot\n"
    "be read or the player cannot be started.\n";

// A temporary file that is removed when it goes out of scope.
struct TTemporaryFile {
  // Stays empty until the file exists, so that a failure before then leaves the destructor nothing
  // to remove.
  std::string Path;
  ~TTemporaryFile() {
    if (!Path.empty()) ::unlink(Path.c_str());
  }
};

}  // namespace

// Arguments and the player's path are checked before the source is read, so that a typing error is
// told at once. The loaded document is changed in memory, checked, written to a temporary file and
// handed to the player as a child process, while this process waits in order to remove the file.
int CmdPreview(const std::vector<std::string>& args) {
  TArgs a(args, {{"--question", true}, {"--player", true}, {"--force", false}});
  if (a.Help()) return PrintHelp(kPreviewHelp);
  if (a.Positional().size() != 1)
    throw ECliError("usage: velk preview SOURCE [--question N] [--player PLAYER] [--force] (see --help)");
  const std::string source = a.Positional()[0];
  int question = 0;
  // 0 stands for "not given". The whole text must be a number: "3x" stops at the x and is refused,
  // an empty text or a number too large for int gives an error code, and "0" and "-2" fail the
  // test for less than 1.
  if (const std::string* q = a.Value("--question")) {
    const auto [end, ec] = std::from_chars(q->data(), q->data() + q->size(), question);
    if (ec != std::errc() || end != q->data() + q->size() || question < 1)
      throw ECliError("--question takes a question number from 1 on, not \"" + *q + "\"");
  }
  const std::string player = a.Value("--player") ? *a.Value("--player") : ExecutableDir() + "/velkPlayerFull";
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes and a directory does not.
  // Permission to execute is not tested here; if it is lacking, execv fails in the child.
  if (stat(player.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw ECliError("the player \"" + player + "\" does not exist (give --player PLAYER)");

  TDocument doc = ReadSourceFile(source);
  // Every question, in the test's order.
  TvkWorkConfiguration& configuration = doc.Profile->Configuration();
  configuration.SetQuestionsPerSection(0);
  configuration.ShuffleQuestions = false;
  configuration.UseLabelExpression = false;
  // Checked after the profile is changed, so that the problems told are those of the test as it
  // will be previewed.
  const std::vector<TProblem> problems = VerifyDocument(doc);
  // Problems of other levels are printed too, but do not stop the preview.
  const int errors = CountLevel(problems, TProblemLevel::Error);
  PrintProblems(problems);
  if (errors > 0 && !a.Has("--force")) {
    std::fprintf(stderr, "%s: the test cannot start (%d error(s)); give --force to preview it anyway\n",
                 doc.File.c_str(), errors);
    return kExitProblems;
  }

  // Declared outside the block below so that it lives until the function returns, after the wait
  // for the player. Inside the block it would remove the file before the player could open it.
  TTemporaryFile file;
  {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velk-preview-XXXXXX.velk";
    // mkstemps writes the chosen letters over the X's in pattern itself, and 5 is the length of
    // the suffix ".velk" that it must leave alone.
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) throw ECliError("cannot make a temporary file for the preview: " + std::string(std::strerror(errno)));
    // Set as soon as the file exists, so that an exception from here on still removes it.
    file.Path = pattern;
    const std::string bytes = BuildContainer({}, doc.Title, TestRecord(doc), ProfileRecord(doc));
    size_t written = 0;
    // write may take fewer bytes than asked. If it takes 4096 of 10000, the next turn goes on from
    // byte 4096 with 5904 left.
    while (written < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Kept first, because close may change errno before the message is made.
        const int error = errno;
        ::close(fd);
        throw ECliError("cannot write the temporary file " + file.Path + ": " + std::strerror(error));
      }
      written += size_t(n);
    }
    ::close(fd);
  }

  std::fprintf(stderr, "velk preview: %s with the player %s\n", doc.File.c_str(), player.c_str());
  // Text still in a buffer at the fork would be copied into the child and could appear twice.
  std::fflush(stderr);
  const pid_t child = ::fork();
  if (child < 0) throw ECliError("cannot start the player: " + std::string(std::strerror(errno)));
  if (child == 0) {
    // Set in the child, so that the environment of velk itself does not change.
    if (question > 0) ::setenv("VELK_START_QUESTION", std::to_string(question).c_str(), 1);
    const char* argv[] = {player.c_str(), file.Path.c_str(), nullptr};
    ::execv(player.c_str(), const_cast<char* const*>(argv));
    // Reached when execv has failed, since on success it does not return. _exit leaves out the
    // exit handlers and buffers copied from the parent, and 127 tells the parent what happened.
    std::fprintf(stderr, "velk preview: cannot start the player %s: %s\n", player.c_str(), std::strerror(errno));
    ::_exit(127);
  }
  // As system() does: the terminal's interrupt reaches the player, and velk stays to remove the file.
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  // Done after the fork, because an ignored signal stays ignored across exec: set earlier, it
  // would make the player deaf to Ctrl+C as well.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = 0;
  // A signal handled during the wait ends waitpid with EINTR; the player is still running then, so
  // the wait is repeated.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  // The child has already printed the reason, so nothing is added here.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return kExitUsage;
  // Any other ending gives kExitOk, even a crash, because the preview did start. A player killed
  // by SIGKILL is told as signal 9.
  if (WIFEXITED(status))
    std::fprintf(stderr, "velk preview: the player ended with exit code %d\n", WEXITSTATUS(status));
  else
    std::fprintf(stderr, "velk preview: the player ended by signal %d\n", WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return kExitOk;
}

}  // namespace velk::cli
