// Entry point of the velk tool: dispatches to the subcommands. Results go to stdout, diagnostics
// and summaries to stderr; a diagnostic about a file starts with the file's name.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/Import.h"
#include "startup/ClassTable.h"
#include "tech/Platform.h"

namespace {

// Ends in a line feed because fputs adds none. Nothing ties this text to the dispatch in main, so
// a new command or option has to be entered in both by hand.
const char kUsage[] =
    "usage: velk pack SOURCE -o OUT [--player PLAYER] [--payload-only] [--force] [--quiet]\n"
    "       velk dump FILE [-o DIR] [--force]\n"
    "       velk check FILE|SOURCE [--quiet]\n"
    "       velk find FILE|SOURCE TEXT\n"
    "       velk selftest FILE|SOURCE [--runs N] [--seed S] [--quiet]\n"
    "       velk session FILE|SOURCE [--seed S]\n"
    "       velk preview SOURCE [--question N] [--player PLAYER] [--force]\n"
    "       velk import FILE.gift|FILE.xml [-o OUT] [--format gift|moodle] [--force] [--quiet]\n"
    "       velk export FILE|SOURCE [-o OUT.xml] [--force] [--quiet]\n"
    "       velk --version\n"
    "\"velk COMMAND --help\" tells more of each command; \"-\" as FILE or SOURCE reads standard input.\n";

// The file a command is about: its first argument that is not an option.
std::string Subject(const std::vector<std::string>& args) {
  // The command word is already erased from args here. Example: {"-o", "out.bin", "quiz.txt"}
  // meets "-o", jumps over "out.bin" and returns "quiz.txt".
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-") return velk::cli::kStdinName;
    if (a.empty() || a[0] != '-') return a;
    // An option that takes its value as a separate argument has to be listed here, or Subject
    // would return that value as the file's name. The form "--seed=5" carries its value inside, so
    // nothing after it is skipped.
    if (a.find('=') == std::string::npos && (a == "-o" || a == "--output" || a == "--player" || a == "--seed" || a == "--runs" ||
                                            a == "--question" || a == "--format"))
      ++i;  // the option's value
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velk::cli;
  velk::SetUpStandardStreams();
  try {
    // Has its own try because a failure this early has neither a command nor a file to name in the
    // message.
    velk::RegisterCoreClasses();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk: %s\n", ErrorText(e).c_str());
    return kExitUsage;
  }
  std::vector<std::string> args = velk::ProgramArguments(argc, argv);
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  // A copy, not a reference: the erase below moves the next argument into the front slot.
  const std::string command = args.front();
  args.erase(args.begin());
  try {
    if (command == "pack") return CmdPack(args);
    if (command == "dump") return CmdDump(args);
    if (command == "check") return CmdCheck(args);
    if (command == "find") return CmdFind(args);
    if (command == "selftest") return CmdSelftest(args);
    if (command == "session") return CmdSession(args);
    if (command == "preview") return CmdPreview(args);
    if (command == "import") return CmdImport(args);
    if (command == "export") return CmdExport(args);
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (command == "--version" || command == "-V") {
      std::printf("velk %s\n", VELK_VERSION);
      return kExitOk;
    }
    std::fprintf(stderr, "velk: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return kExitUsage;
  } catch (const std::exception& e) {
    // Pushes out results printed so far, so that they stand before the message when both streams
    // go to the same place.
    std::fflush(stdout);
    const std::string message = ErrorText(e);
    const std::string subject = Subject(args);
    // Picks one of three message forms. An ECliError about a file already carries the name and is
    // printed as it is; another exception gets the subject in front, if there is one; what remains
    // is reported under the command, as in "velk pack: ...".
    auto* cli = dynamic_cast<const ECliError*>(&e);
    if (cli && cli->AboutFile())
      std::fprintf(stderr, "%s\n", message.c_str());
    else if (!cli && !subject.empty())
      std::fprintf(stderr, "%s: %s\n", subject.c_str(), message.c_str());  // the core's message about the file read
    else
      std::fprintf(stderr, "velk %s: %s\n", command.c_str(), message.c_str());
    return kExitUsage;
  }
}
