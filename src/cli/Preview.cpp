// velk preview SOURCE [--question N] [--player PLAYER] [--force]: the player opened at once on a
// source, so that a teacher sees each question as students will while editing it. The test goes
// into a temporary payload-only file that is removed when the player ends.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "cli/Cli.h"
#include "model/Profile.h"
#include "startup/Container.h"
#include "tech/Platform.h"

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
    if (!Path.empty()) RemoveFile(Path);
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
  const std::string player =
      a.Value("--player") ? *a.Value("--player") : JoinPath(ExecutableDir(), ProgramFileName("velkPlayerFull"));
  if (!IsRegularFile(player))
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
    const std::string bytes = BuildContainer({}, doc.Title, TestRecord(doc), ProfileRecord(doc));
    TOsFile out;
    std::random_device device;
    for (int attempt = 0;; ++attempt) {
      static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
      std::string name = "velk-preview-";
      for (int i = 0; i < 6; ++i) name += kLetters[device() % 62];
      file.Path = JoinPath(TemporaryDirectory(), name + ".velk");
      if (out.Open(file.Path, TOsFile::TMode::CreateNew, 0600)) break;
      const int error = out.Error();
      file.Path.clear();
      if (!IsFileExistsError(error) || attempt >= 100)
        throw ECliError("cannot make a temporary file for the preview: " + U8(SystemErrorText(error)));
    }
    if (!out.WriteAll(bytes.data(), int64_t(bytes.size())) || !out.Close())
      throw ECliError("cannot write the temporary file " + file.Path + ": " + U8(SystemErrorText(out.Error())));
  }

  std::fprintf(stderr, "velk preview: %s with the player %s\n", doc.File.c_str(), player.c_str());
  std::fflush(stderr);
  // A signal that ends velk (the terminal's interrupt, a kill) is passed on to the player; velk
  // waits for it, removes the file and then ends by the same signal.
  std::vector<std::string> environment;
  if (question > 0) environment.push_back("VELK_START_QUESTION=" + std::to_string(question));
  std::string error;
  int signal = 0;
  const int code = RunProgramAndWait(player, {file.Path}, environment, error, &signal);
  file.Remove();
  if (signal != 0) {
    std::fflush(stderr);
    EndBySignal(signal);
    return 128 + signal;
  }
  if (code == -1) {
    std::fprintf(stderr, "velk preview: cannot start the player %s: %s\n", player.c_str(), error.c_str());
    return kExitUsage;
  }
  if (code >= 0) {
    std::fprintf(stderr, "velk preview: the player ended with exit code %d\n", code);
    return kExitOk;
  }
  const int ended = -2 - code;
  std::fprintf(stderr, "velk preview: the player ended by signal %d (%s); its own messages, if any, are above\n", ended,
               SignalName(ended).c_str());
  return kExitUsage;
}

}  // namespace velk::cli
