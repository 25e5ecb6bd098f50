// velk pack SOURCE -o OUT [--player PLAYER] [--payload-only]: the player followed by the container.
#include <sys/stat.h>

#include <cstdio>

#include "cli/Cli.h"
#include "startup/Container.h"

namespace velk::cli {

int CmdPack(const std::vector<std::string>& args) {
  std::string source, out, player;
  bool payloadOnly = false, playerGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" && i + 1 < args.size()) {
      out = args[++i];
    } else if (a == "--player" && i + 1 < args.size()) {
      player = args[++i];
      playerGiven = true;
    } else if (a == "--payload-only") {
      payloadOnly = true;
    } else if (!a.empty() && a[0] == '-') {
      throw ECliError("unknown or incomplete option \"" + a + "\"");
    } else if (source.empty()) {
      source = a;
    } else {
      throw ECliError("more than one source given");
    }
  }
  if (source.empty() || out.empty()) throw ECliError("usage: velk pack SOURCE -o OUT [--player PLAYER] [--payload-only]");
  if (payloadOnly && playerGiven) throw ECliError("--player and --payload-only exclude each other");

  TDocument doc = ReadSourceFile(source);
  std::string playerBytes;
  if (!payloadOnly) {
    if (!playerGiven) player = ExecutableDir() + "/velkPlayerFull";
    struct stat st {};
    if (stat(player.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      throw ECliError("the player \"" + player + "\" does not exist (give --player PLAYER, or --payload-only)");
    playerBytes = ReadWholeFile(player);
  }
  const std::string container = BuildContainer(playerBytes, doc.Title, TestRecord(doc), ProfileRecord(doc));
  WriteWholeFile(out, container);
  if (!payloadOnly) chmod(out.c_str(), 0755);
  return kExitOk;
}

}  // namespace velk::cli
