// The examples of "How answers are scored" in docs/source-format.md, read out of the document and
// taken through velk session: every answer must get the score the document gives it, and every
// whole test the exit code and the mark it gives, so that the text and the program cannot drift.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "e2e/CliSupport.h"

namespace velk::e2e {
namespace {

using nlohmann::json;

// One row of an answer table. Answer stays in the document's own notation until StateOf turns it
// into indices for the question as shown; Question keeps 1 when the table has no question column.
struct TRow {
  int Question = 1;  // 1-based, in the plan's order
  std::string Answer;
  double Score = 0;
  std::string Text;  // the row as written, for messages
};

// A marked YAML block with the table that follows it. Without WholeTest, Yaml is a single question
// and each row is tried separately; with it, Yaml is a complete source and the rows are answers of
// one session.
struct TExample {
  bool WholeTest = false;
  std::string Yaml;
  std::vector<TRow> Rows;
  // -1 means none found yet: it keeps the search in ReadExamples going, and the test fails if it
  // is still there.
  int ExitCode = -1;   // whole tests
  std::string Mark;    // whole tests
  int Line = 0;        // of the block in the document
};

// Strips spaces only, not tabs; a blank string gives an empty one.
std::string Trim(std::string s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Starts after the leading pipe and closes a cell at each later one, so "| a | 0.5 |" gives "a"
// and "0.5". Empty cells are kept, so positions match the header's. An answer can't contain a pipe
// itself.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|') {
      cells.push_back(Trim(cell));
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// Walks the section with a single index i: marker, YAML fence, prose, table and, for a whole test,
// the sentence with exit code and mark.
std::vector<TExample> ReadExamples() {
  const std::string doc = Slurp(ExamplesDir() + "/../docs/source-format.md");
  std::istringstream in(doc.substr(doc.find("## How answers are scored")));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // The section's own heading also starts with "## ", hence the check for empty; "### " headings
    // don't match and stay in.
    if (!lines.empty() && line.rfind("## ", 0) == 0) break;  // the next section
    lines.push_back(line);
  }
  std::vector<TExample> out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool example = lines[i] == "<!-- scored example -->", test = lines[i] == "<!-- scored test -->";
    if (!example && !test) continue;
    TExample e;
    e.WholeTest = test;
    // Counted from the section's heading, which is 0.
    e.Line = int(i);
    EXPECT_EQ(lines[++i], "```yaml");
    while (++i < lines.size() && lines[i] != "```") e.Yaml += lines[i] + "\n";
    // Skips the closing fence and any prose, leaving i on the table's header row.
    while (++i < lines.size() && lines[i].rfind("|", 0) != 0) {
    }
    const std::vector<std::string> header = Cells(lines[i]);
    // A missing column gives the header's size, an index past the last cell. For answer and score,
    // at() then throws; question is optional and is compared with the row's size first.
    auto column = [&](const std::string& name) {
      return int(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const int answer = column("answer"), score = column("score"), question = column("question");
    // Two steps: over the header row and the dashes below it.
    for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i) {
      const std::vector<std::string> cells = Cells(lines[i]);
      TRow row;
      row.Text = lines[i];
      row.Answer = cells.at(size_t(answer));
      const std::string& figure = cells.at(size_t(score));
      const auto parsed = std::from_chars(figure.data(), figure.data() + figure.size(), row.Score);  // no locale
      // The whole cell must be a number: "0.5x" parses but leaves the pointer short of the end.
      EXPECT_TRUE(parsed.ec == std::errc() && parsed.ptr == figure.data() + figure.size()) << lines[i];
      if (question < int(cells.size())) row.Question = std::stoi(cells[size_t(question)]);
      e.Rows.push_back(row);
    }
    if (test) {
      std::smatch m;
      // The mark is looked for up to and including the line with the exit code, joined with the
      // line after it.
      for (; i < lines.size() && e.ExitCode < 0; ++i) {
        if (std::regex_search(lines[i], m, std::regex("exit code \\*\\*(\\d+)\\*\\*"))) e.ExitCode = std::stoi(m[1]);
        // The sentence may go on over the next line.
        const std::string two = lines[i] + (i + 1 < lines.size() ? " " + lines[i + 1] : std::string());
        if (std::regex_search(two, m, std::regex("mark \\*\\*([^*]+)\\*\\*"))) e.Mark = m[1];
      }
    }
    out.push_back(e);
  }
  return out;
}

// An empty string gives no parts and a trailing separator adds none, but "a,,b" keeps its empty
// middle part.
std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, by)) out.push_back(Trim(part));
  return out;
}

// Records a failure for an unknown text but doesn't stop the test; of equal texts, the first
// counts.
int IndexOf(const json& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get<std::string>() == text) return int(i);
  ADD_FAILURE() << "\"" << text << "\" is not among " << list.dump();
  return -1;
}

// The state of an answer written as the document writes it, for the question as the session shows it.
json StateOf(const json& q, const std::string& written) {
  const std::string cls = q["class"];
  const std::string answer = written == "(nothing)" ? std::string() : written;
  // The answer is a JSON value between backticks, so a string carries its own quotes.
  if (cls == "SimpleQuestion") {
    EXPECT_TRUE(answer.size() >= 2 && answer.front() == '`' && answer.back() == '`') << answer;
    return {{"answer", json::parse(answer.substr(1, answer.size() - 2))}};
  }
  if (cls == "TestQuestion") {
    json selected = json::array();
    if (!answer.empty())
      for (const std::string& option : Split(answer, ',')) selected.push_back(IndexOf(q["options"], option));
    return {{"selected", selected}};
  }
  // Starting from the shown state gives the array its right length and leaves what the answer
  // doesn't mention at -1.
  json a = q["state"]["answer"];  // -1 everywhere
  if (cls == "SequenceQuestion") {
    const std::vector<std::string> placed = Split(answer, ',');
    EXPECT_EQ(placed.size(), a.size()) << answer;
    // "_" is a place left empty: with items shown as a, b, c, the answer "b, _, a" becomes [1, -1,
    // 0].
    for (size_t k = 0; k < placed.size() && k < a.size(); ++k) a[k] = placed[k] == "_" ? -1 : IndexOf(q["items"], placed[k]);
    return {{"answer", a}};
  }
  const bool bind = cls == "BindQuestion";
  for (const std::string& pair : Split(answer, ';')) {
    const size_t arrow = pair.find("→");
    EXPECT_NE(arrow, std::string::npos) << pair;
    // The arrow takes several bytes, so its length is measured rather than taken as 1.
    const std::string from = Trim(pair.substr(0, arrow)), to = Trim(pair.substr(arrow + std::string("→").size()));
    if (bind)
      a[size_t(IndexOf(q["left"], from))] = IndexOf(q["right"], to);
    else
      a[size_t(IndexOf(q["items"], from))] = IndexOf(q["categories"], to);
  }
  return {{"answer", a}};
}

// One JSON value per line; parse throws on anything else.
std::vector<json> Replies(const std::string& out) {
  std::vector<json> list;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) list.push_back(json::parse(line));
  return list;
}

TEST(ScoringDocument, EveryExampleScoresAsWritten) {
  const std::vector<TExample> examples = ReadExamples();
  // Without a minimum, markers that no longer match would leave nothing to check and the test
  // would pass.
  ASSERT_GE(examples.size(), 10u);
  int answers = 0;
  for (const TExample& e : examples) {
    SCOPED_TRACE("the example at line " + std::to_string(e.Line) + " of the section");
    TScratch dir;
    std::string source = e.Yaml;
    if (!e.WholeTest) {
      // A question: the only one of a test that tells each answer's score.
      std::string indented;
      std::istringstream in(e.Yaml);
      bool first = true;
      // Both prefixes are six characters wide, so the question's later keys line up with its first
      // one.
      for (std::string line; std::getline(in, line); first = false) indented += (first ? "    - " : "      ") + line + "\n";
      source = "title: t\ntest:\n  questions:\n" + indented + "profile: {instant_question_results: true}\n";
    }
    Spit(dir.Path("t.yaml"), source);
    // Answers are sent as indices into the lists shown here, so the later sessions use the same
    // file and seed to get the same order.
    const TRun shown = RunVelk({"session", "t.yaml", "--seed", "1"}, "{\"op\":\"questions\"}\n", dir.Dir());
    ASSERT_EQ(shown.Code, 0) << shown.Out << shown.Err;
    const json questions = json::parse(shown.Out)["questions"];
    // Each row on a session of its own (a whole test: all rows in one, then finish).
    auto submit = [&](const TRow& row) {
      const json& q = questions.at(size_t(row.Question - 1));
      return json{{"op", "submit"}, {"index", row.Question - 1}, {"state", StateOf(q, row.Answer)}}.dump() + "\n";
    };
    if (!e.WholeTest) {
      for (const TRow& row : e.Rows) {
        const TRun run = RunVelk({"session", "t.yaml", "--seed", "1"}, submit(row), dir.Dir());
        const json reply = json::parse(run.Out);
        ASSERT_TRUE(reply.contains("score")) << row.Text << "\n" << run.Out;
        // The tolerance allows for figures rounded to three decimals: 1/3 written as 0.333 is off
        // by about 0.00033.
        EXPECT_NEAR(reply["score"].get<double>(), row.Score, 0.0005) << row.Text;
        ++answers;
      }
      continue;
    }
    std::string requests;
    for (const TRow& row : e.Rows) requests += submit(row);
    requests += "{\"op\":\"finish\"}\n";
    const std::vector<json> replies = Replies(RunVelk({"session", "t.yaml", "--seed", "1"}, requests, dir.Dir()).Out);
    // One reply per row plus the one to finish; checked first because the loop below indexes
    // replies by row.
    ASSERT_EQ(replies.size(), e.Rows.size() + 1);
    for (size_t k = 0; k < e.Rows.size(); ++k) {
      EXPECT_NEAR(replies[k]["score"].get<double>(), e.Rows[k].Score, 0.0005) << e.Rows[k].Text;
      ++answers;
    }
    ASSERT_GE(e.ExitCode, 0) << "no exit code written";
    EXPECT_EQ(replies.back()["exit_code"], e.ExitCode);
    EXPECT_EQ(replies.back()["result"]["mark"], e.Mark);
  }
  // Counts the rows really compared, so tables read as empty can't go unnoticed.
  EXPECT_GE(answers, 40);
}

}  // namespace
}  // namespace velk::e2e
