// The velk command-line tool: shared declarations of the subcommands, the readable source format and
// the loading of tests from source files or containers.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/Profile.h"
#include "model/Section.h"

namespace velk::cli {

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

// A failure the tool reports as one line (UTF-8) and ends with exit code 2.
class ECliError : public std::runtime_error {
 public:
  explicit ECliError(const std::string& message) : std::runtime_error(message) {}
};

// A place in a source file (1-based line and column).
struct TPlace {
  int Line = 0;
  int Column = 0;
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
  // "FILE:LINE:COLUMN: " for an object read from a source, "FILE: " otherwise.
  std::string Where(const void* object) const;
};

// ---- the source format ----

// Reads a source file (YAML, UTF-8). Errors name the file, line and column.
TDocument ReadSourceFile(const std::string& path);
// Reads source text; baseDir resolves relative picture paths, fileName names the source in errors.
TDocument ReadSourceText(const std::string& text, const std::string& fileName, const std::string& baseDir);
// The source form of a document; picture files (and pasted sources) are written into pictureDir,
// and the text names them by that directory as given (so the text belongs in the working directory).
std::string WriteSource(const TDocument& doc, const std::string& pictureDir);

// ---- containers ----

TDocument ReadContainerDocument(const std::string& path);
// The test record and the profile record of a document.
std::string TestRecord(const TDocument& doc);
std::string ProfileRecord(const TDocument& doc);
// True when the file ends in a container (checked by its digest and magic), false for anything else.
bool LooksLikeContainer(const std::string& path);
// A container file or, failing that, a source file.
TDocument LoadAny(const std::string& path);

// ---- helpers ----

// Windows-1251 text of the core as UTF-8 for output.
std::string U8(std::string_view cp1251);
// The message of any exception, as UTF-8.
std::string ErrorText(const std::exception& e);
std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, std::string_view bytes);
// Directory of the running executable.
std::string ExecutableDir();
// Seeds the random generator with the bytes of the seed argument, when one was given.
void ApplySeed(const std::string* seed);
// "section / sub-section" path of a question's section.
std::string SectionPath(const TQuestion& question);
// The question code as the player shows it (the tag, and "-ID" when the test has an ID).
std::string QuestionCode(const TvkTest& test, const TQuestion& question);

// ---- subcommands (args exclude the subcommand word) ----

int CmdPack(const std::vector<std::string>& args);
int CmdDump(const std::vector<std::string>& args);
int CmdCheck(const std::vector<std::string>& args);
int CmdFind(const std::vector<std::string>& args);
int CmdSelftest(const std::vector<std::string>& args);
int CmdSession(const std::vector<std::string>& args);

}  // namespace velk::cli
