// velk import FILE [-o OUT] [--format gift|moodle] [--force] [--quiet]: a GIFT or Moodle XML file
// as a velk source, with a report of what was taken, mapped or left out on stderr.
// velk export FILE|SOURCE [-o OUT] [--force] [--quiet]: a test as Moodle XML.
#include <cstdio>
#include <filesystem>

#include "cli/Import.h"

namespace velk::cli {

namespace {

// Holds the two commands that carry questions into velk and out of it. CmdImport reads the input,
// picks a reader and turns the resulting document into source text and picture files; CmdExport
// loads a document and turns it into XML. Both keep one order: convert in memory, print the notes,
// stop if no question came through, check for existing outputs, write, and give the summary last.
// A run refused by one of these checks has therefore written no output.
const char kImportHelp[] =
    "usage: velk import FILE [-o OUT] [--format gift|moodle] [--force] [--quiet]\n"
    "\n"
    "Turns a question bank in GIFT (.gift, .txt) or Moodle XML (.xml; \"-\": standard input) into a\n"
    "velk source: the source goes to OUT (default: standard output), its pictures into the folder\n"
    "OUT-pictures beside it (named after OUT without its extension). The format is told by the content\n"
    "(XML starts with \"<\"); --format names it. Categories become sections.\n"
    "The report on stderr has a line for each question, \"FILE:LINE:COLUMN: taken: ...\", \"mapped: ...\"\n"
    "where the scoring or a value had to change to the nearest velk meaning, or \"left out: ...\" for\n"
    "what has no velk form (essays, Cloze, feedback, ...); a summary follows. With --quiet only the\n"
    "mapped and left-out lines are printed. An existing file is never replaced unless --force.\n"
    "The mapping, type by type: docs/import.md.\n"
    "Exit codes: 0 written, 2 the file cannot be read, is not well formed (the place is named),\n"
    "holds no question that can be imported, or an output exists.\n";

const char kExportHelp[] =
    "usage: velk export FILE|SOURCE [-o OUT] [--force] [--quiet]\n"
    "\n"
    "Writes a packed test or a source file (\"-\": standard input) as Moodle XML to OUT (default:\n"
    "standard output): sections become categories; choice, typed-answer (short answer or numerical),\n"
    "matching and ordering questions become Moodle's questions of those types, with their pictures\n"
    "embedded. What Moodle cannot express is reported on stderr (\"mapped: ...\" where its scoring\n"
    "differs, \"left out: ...\" for classification questions, distractors, modifiers and the like),\n"
    "then a summary unless --quiet. An existing OUT is never replaced unless --force.\n"
    "Exit codes: 0 written, 2 the file cannot be read, nothing can be exported, or OUT exists.\n";

// Cuts at the last dot only: "a/quiz.tar.gz" gives "quiz.tar". A dot at the start is not taken for
// an extension, so ".gift" stays whole.
std::string Stem(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

void PrintNotes(const std::string& file, const std::vector<TImportNote>& notes, bool quiet) {
  for (const TImportNote& n : notes) {
    if (quiet && n.Kind == TNoteKind::Taken) continue;
    const std::string line = NoteLine(file, n) + "\n";
    // The line is written by length and not used as a format string, so a % in a file name or
    // message does no harm.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

// symlink_status does not follow a link, so a link whose target is gone still counts as existing
// and is not replaced without --force.
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void WriteStdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The flush pushes out what is still buffered, so a full disk or a closed pipe shows in the
  // error flag before the command reports success.
  std::fflush(stdout);
  if (std::ferror(stdout)) throw ECliError("cannot write to stdout");
}

}  // namespace

int CmdImport(const std::vector<std::string>& args) {
  TArgs a(args, {{"-o", true, "--output"}, {"--format", true}, {"--force", false}, {"--quiet", false, "-q"}});
  if (a.Help()) return PrintHelp(kImportHelp);
  if (a.Positional().size() != 1)
    throw ECliError("usage: velk import FILE [-o OUT] [--format gift|moodle] [--force] [--quiet] (see --help)");
  const std::string& input = a.Positional()[0];
  const std::string name = input == "-" ? kStdinName : input;
  const std::string* out = a.Value("-o");
  if (out && out->empty()) throw ECliError("-o names the source file to write");
  // No -o and "-o -" both mean stdout, so *out is read only where toStdout is false.
  const bool toStdout = !out || *out == "-";
  const bool force = a.Has("--force"), quiet = a.Has("--quiet");
  // --force does not lift this check, and it comes before the input is read.
  if (!toStdout && SameFile(input, *out)) throw FileError(*out, "is the file being imported");
  std::string format;
  if (const std::string* f = a.Value("--format")) {
    format = *f;
    if (format != "gift" && format != "moodle") throw ECliError("--format is gift or moodle, not \"" + format + "\"");
  }
  const std::string text = ReadWholeFile(input);
  // The content decides only when --format is absent; a named format is used even if the text
  // looks like the other one.
  if (format.empty()) format = LooksLikeXml(text) ? "moodle" : "gift";
  const std::string title = input == "-" ? std::string() : Stem(input);
  TImportResult r = format == "moodle" ? ImportMoodleXml(text, name, title) : ImportGift(text, name, title);
  PrintNotes(name, r.Notes, quiet);
  // The notes have been printed by now, so the user sees why each question was left out before the
  // command fails.
  if (r.Taken == 0) throw FileError(name, "no question could be imported; nothing was written");

  // Pictures go into "<OUT without extension>-pictures" beside OUT (the source names them relative
  // to itself), or beside the working directory when the source goes to stdout.
  const std::string outDir = toStdout ? "." : std::filesystem::path(*out).parent_path().string();
  // "-o out/quiz.velk" gives outDir "out" and pictureDir "quiz-pictures". On stdout the title
  // takes the place of OUT's name, and standard input, which has no title, gives
  // "import-pictures".
  const std::string pictureDir = (toStdout ? (title.empty() ? std::string("import") : title) : Stem(*out)) + "-pictures";
  std::vector<TOutputFile> files;
  const std::string source = WriteSource(r.Doc, pictureDir, files);
  // The source names pictures relative to itself, so f.Path lacks OUT's folder. Each access to the
  // disk has to go through place, which turns "quiz-pictures" into "out/quiz-pictures" and leaves
  // the path alone when outDir is empty or ".".
  auto place = [&](const std::string& p) { return outDir.empty() || outDir == "." ? p : outDir + "/" + p; };
  // The source and the pictures are all checked before the first write, so one existing file
  // leaves the others unwritten.
  if (!force) {
    if (!toStdout && Exists(*out)) throw FileError(*out, "the file exists; nothing was written (give --force to replace it)");
    for (const TOutputFile& f : files)
      if (Exists(place(f.Path)))
        throw FileError(place(f.Path), "the file exists; nothing was written (give --force to replace it)");
  }
  if (!files.empty()) {
    std::error_code ec;
    // Missing parent folders are created as well, and a folder that is already there is not an
    // error.
    std::filesystem::create_directories(place(pictureDir), ec);
    if (ec) throw FileError(place(pictureDir), "cannot create the folder: " + ec.message());
    for (const TOutputFile& f : files) WriteFileSafely(place(f.Path), f.Bytes(), 0666, !force);
  }
  // The source comes after its pictures, so an exception while writing one of them ends the run
  // before a source that names it exists.
  if (toStdout) WriteStdout(source);
  else WriteFileSafely(*out, source, 0666, !force);
  // The summary goes to stderr because stdout may be carrying the source itself.
  if (!quiet) {
    std::string summary = name + ": " + std::to_string(r.Taken) + " question(s) taken (" + std::to_string(r.Mapped) +
                          " of them with something mapped or left out), " + std::to_string(r.LeftOut) + " left out";
    if (!files.empty()) summary += "; " + std::to_string(files.size()) + " picture(s) in " + place(pictureDir);
    if (!toStdout) summary += "; written to " + *out;
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  return kExitOk;
}

int CmdExport(const std::vector<std::string>& args) {
  TArgs a(args, {{"-o", true, "--output"}, {"--force", false}, {"--quiet", false, "-q"}});
  if (a.Help()) return PrintHelp(kExportHelp);
  if (a.Positional().size() != 1) throw ECliError("usage: velk export FILE|SOURCE [-o OUT] [--force] [--quiet] (see --help)");
  const std::string* out = a.Value("-o");
  if (out && out->empty()) throw ECliError("-o names the XML file to write");
  const bool toStdout = !out || *out == "-";
  const bool force = a.Has("--force"), quiet = a.Has("--quiet");
  // Checked before the document is loaded, and regardless of --force, so that an export cannot
  // replace its own input.
  if (!toStdout && SameFile(a.Positional()[0], *out)) throw FileError(*out, "is the file being exported");
  TDocument doc = LoadAny(a.Positional()[0]);
  const TExportResult r = ExportMoodleXml(doc);
  // Printed ahead of both refusals below, so a run that writes nothing still reports what happened
  // to each question.
  PrintNotes(doc.File, r.Notes, quiet);
  if (r.Exported == 0) throw FileError(doc.File, "no question could be exported; nothing was written");
  if (!toStdout && !force && Exists(*out)) throw FileError(*out, "the file exists; nothing was written (give --force to replace it)");
  if (toStdout) WriteStdout(r.Xml);
  else WriteFileSafely(*out, r.Xml, 0666, !force);
  if (!quiet) {
    std::string summary = doc.File + ": " + std::to_string(r.Exported) + " question(s) exported (" + std::to_string(r.Mapped) +
                          " of them with something mapped or left out), " + std::to_string(r.LeftOut) + " left out";
    if (!toStdout) summary += "; written to " + *out;
    std::fprintf(stderr, "%s\n", summary.c_str());
  }
  return kExitOk;
}

}  // namespace velk::cli
