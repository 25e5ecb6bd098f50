// velk dump FILE [-o DIR]: the source form of a container; pictures go into DIR.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Cli.h"

namespace velk::cli {

int CmdDump(const std::vector<std::string>& args) {
  std::string file, dir = ".";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" && i + 1 < args.size()) {
      dir = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      throw ECliError("unknown or incomplete option \"" + a + "\"");
    } else if (file.empty()) {
      file = a;
    } else {
      throw ECliError("more than one file given");
    }
  }
  if (file.empty()) throw ECliError("usage: velk dump FILE [-o DIR]");
  TDocument doc = ReadContainerDocument(file);
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    throw ECliError("cannot create the directory \"" + dir + "\": " + std::strerror(errno));
  const std::string text = WriteSource(doc, dir);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace velk::cli
