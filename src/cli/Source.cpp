// The source document: title, test (section tree) and profile, read from and written to YAML.
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "cli/Cli.h"
#include "cli/SourceFormat.h"
#include "cli/Yaml.h"
#include "startup/Container.h"
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Platform.h"

namespace velk::cli {

namespace {

// Turns YAML source text into a test with its profile, and back again. Reading checks the
// encoding, parses, walks the section tree and collects every question in TCodes; only when the
// whole tree is known are the codes checked and the missing ones assigned, and the profile comes
// last. Writing goes through the same structure and leaves out what the reader can restore by
// itself. The word tables below serve both directions, so a key is spelled in one place. The
// nesting limit is handed to the parser, and the recursive section functions check the stack as
// well.
constexpr int kMaxNesting = 200;

// Pairs a YAML word with a member pointer. One row makes the word an allowed key, lets ReadProfile
// set it, includes it in "all" and "none", and makes WriteProfile write it.
struct TPolicyKey {
  const char* Word;
  bool TvkStudentResultPolicy::*Field;
};
const TPolicyKey kPolicyKeys[] = {
    {"results_available", &TvkStudentResultPolicy::ResultsAvailable},
    {"total_part_right", &TvkStudentResultPolicy::TotalPartRightAvailable},
    {"total_weight_right", &TvkStudentResultPolicy::TotalWeightRightAvailable},
    {"total_mark", &TvkStudentResultPolicy::TotalMarkAvailable},
    {"question_results", &TvkStudentResultPolicy::QuestionResultsAvailable},
    {"question_part_right", &TvkStudentResultPolicy::QuestionPartRightAvailable},
    {"question_weight", &TvkStudentResultPolicy::QuestionWeightAvailable},
    {"question_right_answer", &TvkStudentResultPolicy::QuestionRightAnswerAvailable},
    {"section_results", &TvkStudentResultPolicy::SectionResultsAvailable},
    {"section_part_right", &TvkStudentResultPolicy::SectionPartRightAvailable},
    {"section_weight_right", &TvkStudentResultPolicy::SectionWeightRightAvailable},
    {"section_question_count", &TvkStudentResultPolicy::SectionQuestionCountAvailable},
    {"section_questions", &TvkStudentResultPolicy::SectionQuestionsAvailable},
};

// Works like TPolicyKey for the yes/no settings that stand directly in the profile map.
struct TConfigFlag {
  const char* Word;
  bool TvkWorkConfiguration::*Field;
};
const TConfigFlag kConfigFlags[] = {
    {"shuffle_questions", &TvkWorkConfiguration::ShuffleQuestions},
    {"editable_answers", &TvkWorkConfiguration::EditableAnswers},
    {"weights_available", &TvkWorkConfiguration::WeightsAvailable},
    {"instant_question_results", &TvkWorkConfiguration::InstantQuestionResults},
    {"instant_overall_percent", &TvkWorkConfiguration::InstantOverallPercent},
    {"browsable_questions", &TvkWorkConfiguration::ClientBrowsableQuestions},
    {"use_label_expression", &TvkWorkConfiguration::UseLabelExpression},
};

}  // namespace

// Built once, on the first call. The set keeps views of the words and not copies, so they must be
// string literals or live as long as the program. Their order is the order in which error messages
// list them.
const TKeySet& ProfileKeys() {
  static const TKeySet set = [] {
    TKeySet s{"the profile", {"title", "questions_per_section", "time_limit_minutes"}};
    for (const auto& f : kConfigFlags) s.Keys.push_back(f.Word);
    for (const char* k : {"label_expression", "results", "mark_scale", "modifiers"}) s.Keys.push_back(k);
    return s;
  }();
  return set;
}

const TKeySet& ResultKeys() {
  static const TKeySet set = [] {
    TKeySet s{"the results", {}};
    for (const auto& k : kPolicyKeys) s.Keys.push_back(k.Word);
    return s;
  }();
  return set;
}

namespace {

// Codes: given ones are kept (each at most once), the others are numbered after the highest.
struct TCodes {
  // The questions belong to their sections; these are plain pointers. The node is kept so that a
  // repeated code can be reported at its own place.
  std::vector<std::pair<TQuestion*, TNode>> Given;
  std::vector<TQuestion*> Missing;
};

// Fills a section that already sits in its parent. Subsections are read before the section's own
// questions, and that order decides the numbering: in a file without codes, a subsection with two
// questions gets 1 and 2, and the parent's own question gets 3. Only the root accepts
// "last_used_code".
void ReadSection(const TSourceReader& r, const TNode& node, TvkSection& section, TCodes& codes, bool root) {
  CheckStackDepth();
  r.Note(&section, node);
  r.CheckMap(node, root ? keys::Test : keys::Section);
  if (node["name"]) {
    const std::string name = r.Text(node["name"]);
    r.Check(node["name"], [&] { section.SetName(name); });
  }
  if (node["modifiers"]) r.Modifiers(node["modifiers"], section.Modifiers());
  if (node["sections"]) {
    r.CheckSequence(node["sections"]);
    for (const auto& item : node["sections"]) {
      // Added empty first and then filled in place, because the reader notes the section's
      // address, which has to be the final one.
      section.AddSection(std::make_unique<TvkSection>());
      ReadSection(r, item, section.GetSection(section.SectionCount() - 1), codes, false);
    }
  }
  if (node["questions"]) {
    r.CheckSequence(node["questions"]);
    for (const auto& item : node["questions"]) {
      std::unique_ptr<TQuestion> q = r.Question(item);
      // The tag is saved here and set again after AddQuestion, so the code from the source holds
      // whatever adding does to it.
      const int64_t tag = q->Tag();
      // A record has no "code" key, since its tag comes with the stored data, so it counts as
      // given. A written code of 0 counts as given too.
      const bool given = item["code"] || (item["type"] && r.Utf8(item["type"]) == "record");
      TQuestion* raw = q.get();
      r.Note(raw, item);
      section.AddQuestion(std::move(q));
      raw->SetTag(tag);
      if (given)
        codes.Given.emplace_back(raw, item["code"] ? item["code"] : item);
      else
        codes.Missing.push_back(raw);
    }
  }
}

// Mirrors ReadSection. The name is written even when empty, while empty lists are left out, which
// the reader takes as nothing to add.
TNode WriteSection(TSourceWriter& w, const TvkSection& section) {
  CheckStackDepth();
  TNode n(TNodeKind::Map);
  n.Set("name", TSourceWriter::Text(section.Name()));
  if (section.Modifiers().ModifierCount() > 0) n.Set("modifiers", w.Modifiers(section.Modifiers()));
  if (section.SectionCount() > 0) {
    TNode list(TNodeKind::Sequence);
    for (int i = 0; i < section.SectionCount(); ++i) list.Push(WriteSection(w, section.GetSection(i)));
    n.Set("sections", list);
  }
  if (section.QuestionCount() > 0) {
    TNode list(TNodeKind::Sequence);
    for (int i = 0; i < section.QuestionCount(); ++i) list.Push(w.Question(section.GetQuestion(i)));
    n.Set("questions", list);
  }
  return n;
}

// Absent keys leave the profile's present values alone, so a short profile map changes only what
// it names.
void ReadProfile(const TSourceReader& r, const TNode& node, TvkTestProfile& p) {
  if (!node.IsMap()) r.Fail(node, "the profile is a map");
  r.CheckMap(node, ProfileKeys());
  TvkWorkConfiguration& c = p.Configuration();
  if (node["title"]) p.Title = r.Text(node["title"]);
  if (node["questions_per_section"]) {
    // The whole int32 range is let through, so that a value such as -5 reaches the setter and its
    // refusal is reported with the allowed range. Only numbers that do not fit, such as
    // 3000000000, fail in Int.
    const auto v = int32_t(r.Int(node["questions_per_section"], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    r.Check(node["questions_per_section"], "questions_per_section", "0 (every question) or more", [&] { c.SetQuestionsPerSection(v); });
  }
  if (node["time_limit_minutes"]) {
    const auto v = int32_t(r.Int(node["time_limit_minutes"], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    r.Check(node["time_limit_minutes"], "time_limit_minutes", "0 (no limit) or more minutes", [&] { c.SetTimeLimitMinutes(v); });
  }
  for (const auto& f : kConfigFlags)
    if (node[f.Word]) c.*f.Field = r.Bool(node[f.Word]);
  if (node["label_expression"]) {
    c.LabelExpression().SetText(r.Text(node["label_expression"]));
    r.Note(&c.LabelExpression(), node["label_expression"]);
  }
  r.Note(&p, node);
  if (const TNode res = node["results"]) {
    TvkStudentResultPolicy& pol = p.ResultPolicy();
    if (res.IsScalar() && (res.Scalar() == "all" || res.Scalar() == "none")) {
      // The single word sets every switch; the map form below touches only the switches it names.
      for (const auto& k : kPolicyKeys) pol.*k.Field = res.Scalar() == "all";
    } else {
      if (!res.IsMap()) r.Fail(res, "\"results\" is all, none or a map of the result switches");
      r.CheckMap(res, ResultKeys());
      for (const auto& k : kPolicyKeys)
        if (res[k.Word]) pol.*k.Field = r.Bool(res[k.Word]);
    }
  }
  if (const TNode scale = node["mark_scale"]) {
    r.CheckSequence(scale);
    std::vector<TvkMarkItem> items;
    for (const auto& item : scale) {
      r.CheckMap(item, keys::Mark);
      if (!item["mark"] || !item["bound"]) r.Fail(item, "a mark needs \"mark\" and \"bound\"");
      items.push_back({r.Text(item["mark"]), r.Single(item["bound"])});
    }
    // The bound at fault, and what it should be.
    TNode at = scale;
    // The search below only prepares a place and a reason. SetItems decides whether the scale is
    // valid, and this general text stays in use if it refuses for a cause the search does not
    // find.
    std::string why = "bounds from 0 to 1 in rising order, the first one 0";
    const std::vector<TNode>& marks = scale.Items();
    const auto bound = [&](size_t i) { return "the bound " + marks[i]["bound"].Scalar(); };
    if (items.size() > size_t(TvkMarkScale::kMaxItems)) {
      // Counting from zero, this is the first mark beyond the limit.
      at = marks[size_t(TvkMarkScale::kMaxItems)];
      why = "a scale has at most " + std::to_string(TvkMarkScale::kMaxItems) + " marks";
    } else if (!items.empty() && items[0].Bound != 0.0f) {
      at = marks[0]["bound"];
      why = bound(0) + " of the first mark must be 0, so that every share of the weight gets a mark";
    } else {
      for (size_t i = 1; i < items.size(); ++i) {
        // The comparisons are negated so that NaN, which the number reader accepts, fails them as
        // well. Equal neighbours pass. For the bounds 0, 0.5, 0.4 the loop stops at the third mark
        // and says that 0.4 is below 0.5.
        if (!(items[i].Bound <= 1.0f)) {
          at = marks[i]["bound"];
          why = bound(i) + (std::isnan(items[i].Bound) ? " is no number" : " is above 1") +
                "; a bound is a share of the total weight, from 0 to 1";
          break;
        }
        if (!(items[i].Bound >= items[i - 1].Bound)) {
          at = marks[i]["bound"];
          why = bound(i) + " is below " + bound(i - 1) + " before it; bounds rise from mark to mark";
          break;
        }
      }
    }
    try {
      p.MarkScale().SetItems(items);
    } catch (const std::exception& e) {
      r.Fail(at, "mark_scale: " + why + " (" + ErrorText(e) + ")");
    }
  }
  if (node["modifiers"]) r.Modifiers(node["modifiers"], p.ModifierList());
}

// Errors that already carry a place pass unchanged; any other exception from the profile is
// reported at the profile node.
void ReadProfileChecked(const TSourceReader& r, const TNode& node, TvkTestProfile& p) {
  r.Check(node, [&] { ReadProfile(r, node, p); });
}

// Writes every switch, limit and mark even at its default value, so reading the result back does
// not depend on the defaults. Only an empty modifier list is left out.
TNode WriteProfile(TSourceWriter& w, const TvkTestProfile& p) {
  TNode n(TNodeKind::Map);
  const TvkWorkConfiguration& c = p.Configuration();
  n.Set("title", TSourceWriter::Text(p.Title));
  n.Set("questions_per_section", c.QuestionsPerSection());
  n.Set("time_limit_minutes", c.TimeLimitMinutes());
  for (const auto& f : kConfigFlags) n.Set(f.Word, c.*f.Field);
  n.Set("label_expression", TSourceWriter::Text(c.LabelExpression().Text()));
  TNode res(TNodeKind::Map);
  for (const auto& k : kPolicyKeys) res.Set(k.Word, p.ResultPolicy().*k.Field);
  n.Set("results", res);
  TNode scale(TNodeKind::Sequence);
  for (const TvkMarkItem& item : p.MarkScale().Items()) {
    TNode m(TNodeKind::Map);
    m.Set("mark", TSourceWriter::Text(item.Mark));
    m.Set("bound", TSourceWriter::Single(item.Bound));
    m.SetStyle(TNodeStyle::Flow);
    scale.Push(m);
  }
  n.Set("mark_scale", scale);
  if (p.ModifierList().ModifierCount() > 0) n.Set("modifiers", w.Modifiers(p.ModifierList()));
  return n;
}

}  // namespace

TDocument ReadSourceText(const std::string& text, const std::string& fileName, const std::string& baseDir) {
  TDocument doc;
  doc.File = fileName;
  doc.FromSource = true;
  doc.Source = text;
  TSourceReader r(fileName, baseDir, text, &doc);
  // Checked before parsing, so that a file in another encoding gets a message naming the byte and
  // its place.
  const size_t bad = FindInvalidUtf8(text);
  if (bad != std::string::npos) {
    const auto [line, column] = LineColumnAt(text, bad);
    char byte[8];
    // The cast to uint8_t stops sign extension: the byte 0xCF prints as 0xCF and not as
    // 0xFFFFFFCF, which would not fit the buffer.
    std::snprintf(byte, sizeof byte, "0x%02X", unsigned(uint8_t(text[bad])));
    throw ECliError(fileName + ":" + std::to_string(line) + ":" + std::to_string(column) +
                    ": the file is not UTF-8 text (the byte " + byte + " cannot start or continue a character here); "
                    "save it as UTF-8", true);
  }
  TNode root = ParseYaml(text, fileName, kMaxNesting);
  doc.Test = std::make_unique<TvkTest>();
  doc.Profile = std::make_unique<TvkTestProfile>();
  if (!root.IsDefined() || root.IsNull()) r.FailAt(TMark(), "the file is empty");
  r.CheckMap(root, keys::File);
  if (root["title"]) {
    doc.Title = r.Text(root["title"]);
    // The title is already in Windows-1251, one byte a character, so its size is the number of
    // characters.
    if (doc.Title.size() > size_t(kMaxTitleLength))
      r.Fail(root["title"], "the title is longer than " + std::to_string(kMaxTitleLength) + " characters");
  }
  doc.Test->SetTitle(doc.Title);
  if (!root["test"]) r.FailAt(root.Mark(), "the file has no \"test\"");
  TCodes codes;
  ReadSection(r, root["test"], doc.Test->Section(), codes, true);
  int64_t highest = 0;
  std::map<int64_t, TNode> seen;
  // Given codes must be unique, and the second use is the one reported. Codes 3 and 7 make 7 the
  // highest, so two questions without codes become 8 and 9.
  for (auto& [q, node] : codes.Given) {
    if (seen.count(q->Tag())) r.Fail(node, "the code " + std::to_string(q->Tag()) + " is used twice");
    seen.emplace(q->Tag(), node);
    highest = std::max(highest, q->Tag());
  }
  for (TQuestion* q : codes.Missing) q->SetTag(++highest);
  int64_t last = highest;
  // The key may raise the last used code but not lower it: with 9 as the highest code, 12 is
  // stored and 8 is refused. Without the key the highest code is used.
  if (const TNode n = root["test"]["last_used_code"]) {
    last = r.Int(n, 0, std::numeric_limits<int64_t>::max());
    if (last < highest) r.Fail(n, "last_used_code is below the highest code " + std::to_string(highest));
  }
  doc.Test->SetLastUsedQuestionTag(last);
  if (root["profile"]) ReadProfileChecked(r, root["profile"], *doc.Profile);
  return doc;
}

TDocument ReadSourceFile(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  // Standard input has no directory, so relative picture names are resolved from the current one;
  // for a file they are resolved from its own directory.
  if (path == "-") return ReadSourceText(text, kStdinName, ".");
  return ReadSourceText(text, path, DirectoryOf(path));
}

// Returns the YAML text and appends the pictures to files without writing them to disk; that is
// left to the caller.
std::string WriteSource(const TDocument& doc, const std::string& pictureDir, std::vector<TOutputFile>& files) {
  TSourceWriter w(pictureDir, &files);
  TNode root(TNodeKind::Map);
  root.Set("title", TSourceWriter::Text(doc.Title));
  TNode test = WriteSection(w, doc.Test->Section());
  int64_t highest = 0;
  TvkSection& s = doc.Test->Section();
  for (int i = 0; i < s.FlatQuestionCount(); ++i) highest = std::max(highest, s.GetFlatQuestion(i).Tag());
  // Left out when it equals the highest code, because the reader then arrives at the same value.
  if (doc.Test->LastUsedQuestionTag() != highest) test.Set("last_used_code", doc.Test->LastUsedQuestionTag());
  root.Set("test", test);
  root.Set("profile", WriteProfile(w, *doc.Profile));
  return EmitYaml(root);
}

}  // namespace velk::cli
