// velk dump FILE [-o DIR] [--force]: the source form of a packed test on stdout; its pictures go
// into DIR, which never loses a file unless --force.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/Cli.h"
#include "tech/Platform.h"

namespace velk::cli {

namespace {

// Turns a packed test back into source text for stdout and picture files for a directory.
// WriteSource produces both in memory first, so the directory, the existence checks and the writes
// come only after the whole document has been converted. The text is printed last, when the
// pictures it names have been written.
const char kDumpHelp[] =
    "usage: velk dump FILE [-o DIR] [--force]\n"
    "\n"
    "Prints the source form of a packed test (\"-\": standard input) on stdout. Its pictures (and\n"
    "pasted sources) are written into DIR (default: the working directory) as picture-NNN.png,\n"
    ".jpg, .bin and .source, and the text names them by DIR as given, so run \"velk pack\" on the\n"
    "text from the same directory. An existing file is never replaced unless --force: then nothing\n"
    "is written at all.\n"
    "Exit codes: 0 written, 2 the file cannot be read or a picture cannot be written.\n";

}  // namespace

int CmdDump(const std::vector<std::string>& args) {
  TArgs a(args, {{"-o", true, "--output"}, {"--force", false}});
  if (a.Help()) return PrintHelp(kDumpHelp);
  if (a.Positional().size() != 1) throw ECliError("usage: velk dump FILE [-o DIR] [--force] (see --help)");
  const std::string dir = a.Value("-o") ? *a.Value("-o") : ".";
  const bool force = a.Has("--force");
  if (dir.empty()) throw ECliError("-o names the directory for the pictures");
  TDocument doc = ReadContainerDocument(a.Positional()[0]);
  std::vector<TOutputFile> files;
  const std::string text = WriteSource(doc, dir, files);
  // A document without pictures or pasted sources leaves DIR alone and does not create it.
  if (!files.empty()) {
    if (const int error = MakeDirectory(dir); error != 0 && !IsFileExistsError(error))
      throw FileError(dir, "cannot create the directory: " + U8(SystemErrorText(error)));
    if (!force) {
      // Each path is looked at before the first write, so a clash on the third of five files
      // leaves the first two unwritten as well.
      for (const TOutputFile& f : files) {
        if (PathExists(f.Path))
          throw FileError(f.Path, "the file exists; nothing was written (give --force to replace it, or -o DIR)");
      }
    }
    // A file can appear after the loop above has looked, so the setting is passed on to each write
    // too.
    for (const TOutputFile& f : files) WriteFileSafely(f.Path, f.Bytes(), 0666, !force);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  // The results of fwrite and fflush are not looked at; the stream's error flag covers both.
  if (std::ferror(stdout)) throw ECliError("cannot write the source to stdout");
  return kExitOk;
}

}  // namespace velk::cli
