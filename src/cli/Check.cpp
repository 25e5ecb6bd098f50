// velk check FILE|SOURCE: everything that would break an attempt, the verifiers' problems and
// look-alike answers, one diagnostic a line on stderr.
// velk find FILE|SOURCE TEXT: the questions whose texts hold TEXT, one hit a line on stdout.
#include <cstdio>
#include <set>

#include "cli/Cli.h"
#include "model/Predicates.h"
#include "tech/Text.h"

namespace velk::cli {

namespace {

// The levels and exit codes told here are the ones CmdCheck counts and returns, so a change there
// has to be made here too.
const char kCheckHelp[] =
    "usage: velk check FILE|SOURCE [--quiet]\n"
    "\n"
    "Checks a packed test or a source file (\"-\": standard input) before students meet it:\n"
    "  error    what would stop the test or end an attempt: a regular expression, a label\n"
    "           expression or a script that does not compile, a plan that fails or is empty, a\n"
    "           question that cannot be scored\n"
    "  problem  what the question verifiers find (an empty text, a choice without a right option...),\n"
    "           a placeholder $(name) that no script sets\n"
    "  warning  answers that look the same on screen but score differently, a label the label\n"
    "           expression names that no question carries\n"
    "Each finding is one line on stderr, \"FILE:LINE:COLUMN: LEVEL: question CODE (SECTION): ...\"\n"
    "(a packed test has no lines and columns). A summary follows unless --quiet, also when the\n"
    "file cannot be read.\n"
    "Exit codes: 0 nothing found, 1 findings, 2 the file cannot be read.\n";

const char kFindHelp[] =
    "usage: velk find FILE|SOURCE TEXT\n"
    "\n"
    "Prints each place whose text holds TEXT (letter case ignored) on stdout, one line each:\n"
    "\"FILE[:LINE:COLUMN]: question CODE (SECTION): excerpt\".\n"
    "Exit codes: 0 found, 1 not found, 2 the file cannot be read or TEXT is empty.\n";

// Counted in Windows-1251 bytes, one a character, so the UTF-8 line that is printed can be longer
// in bytes.
constexpr size_t kMaxExcerpt = 160;

// One line of at most kMaxExcerpt characters.
std::string Excerpt(std::string text) {
  // CmdFind prints one hit a line, so line breaks and tabs inside a text become blanks.
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  // The cut comes before the conversion to UTF-8, where a character may take several bytes and
  // could be split. A text of 160 characters stays whole; one of 161 keeps its first 157 and gets
  // three dots, 160 again.
  if (text.size() > kMaxExcerpt) text = text.substr(0, kMaxExcerpt - 3) + "...";
  return U8(text);
}

}  // namespace

int CmdCheck(const std::vector<std::string>& args) {
  TArgs a(args, {{"--quiet", false, "-q"}});
  if (a.Help()) return PrintHelp(kCheckHelp);
  if (a.Positional().size() != 1) throw ECliError("usage: velk check FILE|SOURCE [--quiet] (see --help)");
  // An unreadable file counts as one error in the summary, so the output ends with a summary line
  // in both cases unless --quiet is given.
  std::optional<TDocument> loaded = LoadAnyOrSummarize(a.Positional()[0], a.Has("--quiet"), [](const std::string& file) {
    return file + ": 1 error(s), 0 problem(s), 0 warning(s); the file cannot be read";
  });
  if (!loaded) return kExitUsage;
  TDocument& doc = *loaded;
  const std::vector<TProblem> problems = VerifyDocument(doc);
  PrintProblems(problems);
  if (!a.Has("--quiet"))
    std::fprintf(stderr, "%s: %d error(s), %d problem(s), %d warning(s) in %d question(s)\n", doc.File.c_str(),
                 CountLevel(problems, TProblemLevel::Error), CountLevel(problems, TProblemLevel::Problem),
                 CountLevel(problems, TProblemLevel::Warning), doc.Test->Section().FlatQuestionCount());
  // A warning alone is enough for exit code 1, and --quiet changes only what is printed, not the
  // code.
  return problems.empty() ? kExitOk : kExitProblems;
}

int CmdFind(const std::vector<std::string>& args) {
  TArgs a(args, {});
  if (a.Help()) return PrintHelp(kFindHelp);
  if (a.Positional().size() != 2) throw ECliError("usage: velk find FILE|SOURCE TEXT (see --help)");
  TTextQuestionPredicate predicate;
  // The search runs on Windows-1251 text, so TEXT is converted once here. This and the check for
  // an empty TEXT come before the file is loaded, so a bad TEXT is reported whatever the file is.
  if (!TryUtf8ToCp1251(a.Positional()[1], predicate.Text))
    throw ECliError("the text to find holds a character that Windows-1251 cannot hold");
  if (predicate.Text.empty()) throw ECliError("the text to find is empty");
  TDocument doc = LoadAny(a.Positional()[0]);
  TvkSection& root = doc.Test->Section();
  int hits = 0;
  for (int i = 0; i < root.FlatQuestionCount(); ++i) {
    TQuestion& q = root.GetFlatQuestion(i);
    // A fresh list for each question, so the hits of one are not printed again under the next.
    TQuestionMarkerList markers;
    if (!VerifyPredicate(predicate, q, markers)) continue;
    // SectionPath gives "/" for a question directly in the root section; the brackets are then
    // left out.
    const std::string path = SectionPath(q);
    const std::string subject =
        doc.Where(&q) + "question " + QuestionCode(*doc.Test, q) + (path == "/" ? std::string() : " (" + path + ")") + ": ";
    std::set<std::string> printed;  // a spot found by several verifiers of the chain is one hit
    for (const auto& m : markers) {
      const std::string line = subject + Excerpt(m->Text());
      // Whole output lines are compared, after Excerpt has shortened them, and only within one
      // question. The hit counter therefore equals the number of lines printed.
      if (!printed.insert(line).second) continue;
      // Written by length, so a percent sign or a zero byte in a text does no harm.
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      ++hits;
    }
  }
  std::fflush(stdout);
  // Here kExitProblems stands for "not found", the code 1 that kFindHelp promises.
  return hits > 0 ? kExitOk : kExitProblems;
}

}  // namespace velk::cli
