// The velk command-line tool: shared declarations of the subcommands, the readable source format and
// the loading of tests from source files or containers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/Profile.h"
#include "model/Section.h"
#include "tech/Bytes.h"

namespace velk {
class TGPO;
}

namespace velk::cli {

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

// A failure the tool reports as one line (UTF-8) and ends with exit code 2. A failure about a file
// starts with the file's name ("FILE: ..." or "FILE:LINE:COLUMN: ...") and is printed as it is.
class ECliError : public std::runtime_error {
 public:
  explicit ECliError(const std::string& message, bool aboutFile = false)
      : std::runtime_error(message), AboutFile_(aboutFile) {}
  bool AboutFile() const { return AboutFile_; }

 private:
  bool AboutFile_;
};
// "FILE: message" about a file.
inline ECliError FileError(const std::string& file, const std::string& message) {
  return ECliError(file + ": " + message, true);
}

// A place in a source file (1-based line and column) and the byte range of the value read there.
struct TPlace {
  int Line = 0;
  int Column = 0;
  size_t Begin = 0;
  size_t End = 0;
};
// Where the objects of a document (questions, sections, items, patterns, modifiers, profile keys)
// were read from, by address.
using TPlaces = std::unordered_map<const void*, TPlace>;

// What a source file or a container holds.
struct TDocument {
  std::string Title;  // Windows-1251
  std::unique_ptr<TvkTest> Test;
  std::unique_ptr<TvkTestProfile> Profile;
  std::string File;    // the file it was read from, as given
  bool FromSource = false;
  TPlaces Places;      // empty for a container
  std::string Source;  // the source text (UTF-8); empty for a container
  std::vector<std::string> Inputs;  // the files read besides the source (pictures, pasted sources)
  std::vector<const TGPO*> Pictures;  // the pictures read from files
  // "FILE:LINE:COLUMN: " for an object read from a source, "FILE: " otherwise.
  std::string Where(const void* object) const;
  std::string Where(const TPlace& place) const;
  // The place of needle (UTF-8) inside the source text of object, when the text holds it as it
  // stands there (not escaped); nothing for an object without a place.
  std::optional<TPlace> Find(const void* object, std::string_view needle) const;
  // The place of character column (1-based) of line `line` (1-based) of a text read from object
  // whose lines (Windows-1251) are given; nothing when the source does not hold them as they stand.
  std::optional<TPlace> PlaceInText(const void* object, const std::vector<std::string>& lines, int line,
                                    int column) const;
};

// ---- the source format ----

// Reads a source file (YAML, UTF-8). Errors name the file, line and column.
TDocument ReadSourceFile(const std::string& path);
// Reads source text; baseDir resolves relative picture paths, fileName names the source in errors.
TDocument ReadSourceText(const std::string& text, const std::string& fileName, const std::string& baseDir);
// A file the source form refers to (a picture or a pasted source), to be written by the caller.
struct TOutputFile {
  std::string Path;
  // The bytes: those of Block from Offset on (a picture's data, shared with the picture, not
  // copied), else Owned.
  TSharedBytes Block;
  int64_t Offset = 0;
  std::string Owned;
  std::string_view Bytes() const { return Block ? Block->View().substr(size_t(Offset)) : std::string_view(Owned); }
};
// The source form of a document; the picture files (and pasted sources) it names go into files, with
// paths in pictureDir, and the text names them by that directory as given (so the text belongs in
// the working directory).
std::string WriteSource(const TDocument& doc, const std::string& pictureDir, std::vector<TOutputFile>& files);

// ---- containers ----

// The file "-" is standard input, read whole; its name in messages is kStdinName.
constexpr const char* kStdinName = "<stdin>";
TDocument ReadContainerDocument(const std::string& path);
// The test record and the profile record of a document.
std::string TestRecord(const TDocument& doc);
std::string ProfileRecord(const TDocument& doc);
// True when the file ends in a container (checked by its digest and magic), false for anything else.
bool LooksLikeContainer(const std::string& path);
// A container file or, failing that, a source file; a file that is neither (a picture, any binary
// file without a container) is refused as "not a test".
TDocument LoadAny(const std::string& path);
// The same for a command that ends with a summary line: a file that cannot be read is told in one
// line on stderr, followed (unless quiet) by the summary line summary(file) makes; nothing is
// returned then, and the command ends with exit code 2.
std::optional<TDocument> LoadAnyOrSummarize(const std::string& path, bool quiet,
                                            const std::function<std::string(const std::string&)>& summary);

// ---- helpers ----

// Windows-1251 text of the core as UTF-8 for output.
std::string U8(std::string_view cp1251);
// The message of any exception, as UTF-8.
std::string ErrorText(const std::exception& e);
// The bytes of a file ("-": standard input).
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view bytes) = delete;
// Writes a new file next to path and renames it over path once every byte is on disk, so that a
// failure (a full disk, a file-size limit) leaves the old file as it was. mode: the permission bits
// before the umask. With exclusive, an existing file is refused instead of replaced.
void WriteFileSafely(const std::string& path, std::string_view bytes, unsigned mode = 0666, bool exclusive = false);
// Streams a new file the same way: write is called with a sink that takes the bytes in order.
void WriteFileSafely(const std::string& path, const std::function<void(const std::function<void(std::string_view)>&)>& write,
                     unsigned mode = 0666, bool exclusive = false);
// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// ---- command lines ----

// The options of one subcommand: "--name value", "--name=value", "-o value", flags, "--" ending the
// options and "-" as an argument (standard input). --help and -h set Help.
struct TOptionDef {
  const char* Name;  // "--seed", "-o"
  bool TakesValue;
  const char* Alias = nullptr;  // another spelling, e.g. "--output" for "-o"
};
class TArgs {
 public:
  TArgs(const std::vector<std::string>& args, std::initializer_list<TOptionDef> options);
  bool Has(std::string_view name) const;
  // The value of an option given with a value, or nullptr.
  const std::string* Value(std::string_view name) const;
  const std::vector<std::string>& Positional() const { return Positional_; }
  bool Help() const { return Help_; }

 private:
  std::vector<std::pair<std::string, std::string>> Given_;
  std::vector<std::string> Positional_;
  bool Help_ = false;
};
// Prints the help of a subcommand (usage line and description) to stdout; returns kExitOk.
int PrintHelp(std::string_view help);
// True when stderr is a terminal and --quiet was not given (progress may be shown).
bool ShowProgress(bool quiet);

// One-line progress bar on stderr, redrawn at most 10 times a second; nothing when disabled.
class TProgress {
 public:
  TProgress(bool enabled, std::string label, int64_t total);
  ~TProgress();
  void Advance(int64_t amount = 1);
  void Done();

 private:
  void Draw(bool force);
  bool Enabled_;
  std::string Label_;
  int64_t Total_, Done_ = 0;
  int64_t LastDraw_ = -1;
  bool Drawn_ = false;
};
// Directory of the running executable.
std::string ExecutableDir();
// Seeds the random generator with the bytes of the seed argument, when one was given.
void ApplySeed(const std::string* seed);
// "section / sub-section" path of a question's section.
std::string SectionPath(const TQuestion& question);
// The question code as the player shows it (the tag, and "-ID" when the test has an ID).
std::string QuestionCode(const TvkTest& test, const TQuestion& question);

// The candidate nearest to word, letter case ignored, when it is near enough to be a slip of the
// pen (one edit for a short word, two for a longer one, a letter pair swapped counting as one; or
// one of the two a prefix of the other, of four letters at least); never between words of one or
// two letters, nor for names that differ in their digits (part1, part2); empty otherwise.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);
// "did you mean \"x\"?" for the nearest candidate, or empty.
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates);

// The names of the "$(name)" placeholders of a text, in order (a name is a script identifier:
// a letter or "_", then letters, digits and "_").
std::vector<std::string> Placeholders(std::string_view text);

// ---- verification ----

// Error: the test cannot start or an attempt would end (pack refuses it); Problem: a question
// verifier's finding; Warning: answers that look the same but score differently.
enum class TProblemLevel { Error, Problem, Warning };
struct TProblem {
  TProblemLevel Level;
  std::string Text;  // "FILE[:LINE:COLUMN]: error: question 4 (Section): ..."
};
// Everything check reports about a document; the plan is built with planSeeds seeds.
std::vector<TProblem> VerifyDocument(const TDocument& doc, int planSeeds = 5);
int CountLevel(const std::vector<TProblem>& problems, TProblemLevel level);
// One line each on stderr.
void PrintProblems(const std::vector<TProblem>& problems);

// ---- subcommands (args exclude the subcommand word) ----

int CmdPack(const std::vector<std::string>& args);
int CmdDump(const std::vector<std::string>& args);
int CmdCheck(const std::vector<std::string>& args);
int CmdFind(const std::vector<std::string>& args);
int CmdSelftest(const std::vector<std::string>& args);
int CmdSession(const std::vector<std::string>& args);
int CmdPreview(const std::vector<std::string>& args);

}  // namespace velk::cli
