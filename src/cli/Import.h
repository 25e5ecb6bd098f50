// Question banks of other formats: GIFT and Moodle XML read into a velk document, and Moodle XML
// written from one. Both readers turn their questions into one neutral form (TImportQuestion); one
// builder maps that form to our question types, so a mapping rule is written once for both, and
// says in the report what it took, mapped to the nearest meaning or left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Cli.h"
#include "cli/ImportText.h"

namespace velk::cli {

// One line of the report of an import or an export.
enum class TNoteKind { Taken, Mapped, LeftOut };
struct TImportNote {
  TPlace Place;  // Line 0: about the file as a whole
  TNoteKind Kind;
  std::string Text;  // UTF-8
};
// "FILE:LINE:COLUMN: taken: ..." (or "FILE: ..." without a place).
std::string NoteLine(const std::string& file, const TImportNote& note);

// A file embedded beside a text (Moodle's <file encoding="base64">).
struct TImportFile {
  std::string Name;
  std::string Path = "/";
  std::string Base64;
  TPlace Place;
};

// A text as the other format writes it (UTF-8, the format's own escapes removed).
struct TImportText {
  std::string Raw;
  TTextFormat Format = TTextFormat::Plain;
  std::vector<TImportFile> Files;
  TPlace Place;
  bool Empty() const;
};

struct TImportAnswer {
  TImportText Text;       // an option, a typed answer or a number (the last two plain)
  double Fraction = 0;    // the share of the grade: -1..1
  std::string Tolerance;  // a number's tolerance as written ("" = 0)
  TPlace Place;
};

enum class TImportKind { Choice, TrueFalse, ShortAnswer, Numerical, Matching, Ordering, LeftOut };

struct TImportQuestion {
  TImportKind Kind = TImportKind::LeftOut;
  std::string TypeName;  // the format's own word: "multichoice", "truefalse", ...
  std::string Name;      // UTF-8, may be empty
  TPlace Place;
  TImportText Text;
  std::vector<TImportAnswer> Answers;  // options, typed answers, numbers, ordering items
  std::optional<bool> Single;          // choice: one answer (unset: decided by the fractions)
  bool Shuffle = false;                // choice: options shuffled
  bool CaseSensitive = false;          // typed answer
  bool TrueIsRight = true;             // true/false
  // Matching: a left text (empty for an extra right item) and its right text.
  std::vector<std::pair<TImportText, TImportText>> Pairs;
  // Ordering: the grading's name ("ALL_OR_NOTHING" is strict), the items an attempt uses (0 = all),
  // and whether they are a contiguous run.
  std::string Grading = "ALL_OR_NOTHING";
  int ItemsUsed = 0;
  bool Contiguous = false;
  double Weight = 1;
  double Penalty = 0;
  bool Hidden = false;
  std::vector<std::pair<std::string, TPlace>> Tags;
  std::string IdNumber;
  int Feedback = 0;  // feedback texts and hints that are not empty
  std::vector<std::string> Category;  // the section path
  std::string LeftOutReason;          // for LeftOut
  std::vector<TImportNote> Notes;     // what the reader itself noted
};

// What an import made.
struct TImportResult {
  TDocument Doc;
  std::vector<TImportNote> Notes;
  int Taken = 0;   // questions imported, the mapped ones included
  int Mapped = 0;  // questions imported with something mapped or left out
  int LeftOut = 0; // questions not imported
};

// Maps neutral questions to velk questions, section by section.
class TImportBuilder {
 public:
  // fileName names the input in errors; title becomes the test's title and its root section's name
  // unless one category holds every question. The pictures made may hold at most 64 MiB more
  // than the input's size in all (a picture is held once for each time a text shows it).
  TImportBuilder(std::string fileName, std::string title, size_t inputSize = 0);
  ~TImportBuilder();
  void Add(TImportQuestion& question);
  TImportResult Finish();
  [[noreturn]] void FailAt(const TPlace& place, const std::string& message) const;

  struct TState;

 private:
  std::string File_;
  std::string Title_;
  std::unique_ptr<TState> State_;
};

// The two readers. fileName names the input in errors ("FILE:LINE:COLUMN: ..."); title as above.
// Bad input throws ECliError with its place; what cannot be mapped is reported in the result.
TImportResult ImportGift(std::string_view text, const std::string& fileName, const std::string& title);
TImportResult ImportMoodleXml(std::string_view text, const std::string& fileName, const std::string& title);
// True when the text looks like XML (after a byte-order mark and white space, "<").
bool LooksLikeXml(std::string_view text);

// Moodle XML of a document; what has no Moodle form is reported in the notes (places of the source).
struct TExportResult {
  std::string Xml;
  std::vector<TImportNote> Notes;
  int Exported = 0, Mapped = 0, LeftOut = 0;  // questions, as for an import
};
TExportResult ExportMoodleXml(const TDocument& doc);

int CmdImport(const std::vector<std::string>& args);
int CmdExport(const std::vector<std::string>& args);

}  // namespace velk::cli
