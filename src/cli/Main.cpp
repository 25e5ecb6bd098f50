// Entry point of the velk tool: dispatches to the subcommands.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "startup/ClassTable.h"

namespace {

const char kUsage[] =
    "usage: velk pack SOURCE -o OUT [--player PLAYER] [--payload-only]\n"
    "       velk dump FILE [-o DIR]\n"
    "       velk check FILE|SOURCE\n"
    "       velk find FILE|SOURCE TEXT\n"
    "       velk selftest FILE|SOURCE [--runs N] [--seed S]\n"
    "       velk session FILE|SOURCE [--seed S]\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace velk::cli;
  try {
    velk::RegisterCoreClasses();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk: %s\n", ErrorText(e).c_str());
    return kExitUsage;
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (command == "pack") return CmdPack(args);
    if (command == "dump") return CmdDump(args);
    if (command == "check") return CmdCheck(args);
    if (command == "find") return CmdFind(args);
    if (command == "selftest") return CmdSelftest(args);
    if (command == "session") return CmdSession(args);
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    std::fprintf(stderr, "velk: unknown command \"%s\"\n%s", command.c_str(), kUsage);
    return kExitUsage;
  } catch (const ECliError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "velk %s: %s\n", command.c_str(), e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "velk %s: %s\n", command.c_str(), ErrorText(e).c_str());
    return kExitUsage;
  }
}
