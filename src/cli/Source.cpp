// The source document: title, test (section tree) and profile, read from and written to YAML.
#include <limits>
#include <map>
#include <set>

#include "cli/Cli.h"
#include "cli/SourceFormat.h"
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/anchor.h>
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "startup/Container.h"
#include <sstream>

namespace velk::cli {

namespace {

constexpr int kMaxNesting = 200;

// Walks the parser's events before the document is built: refuses anchors and aliases (whose
// expansion could multiply a small file without bound) and nesting beyond kMaxNesting levels.
class TSafetyScan : public YAML::EventHandler {
 public:
  explicit TSafetyScan(const TSourceReader& reader) : Reader_(reader) {}
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override { Anchor(mark, anchor); }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t) override {
    Reader_.FailAt(mark, "aliases (\"*name\") are not allowed in a source file");
  }
  void OnScalar(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, const std::string&) override {
    Anchor(mark, anchor);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    Open(mark, anchor);
  }
  void OnSequenceEnd() override { --Depth_; }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    Open(mark, anchor);
  }
  void OnMapEnd() override { --Depth_; }

 private:
  void Anchor(const YAML::Mark& mark, YAML::anchor_t anchor) {
    if (anchor != YAML::NullAnchor) Reader_.FailAt(mark, "anchors (\"&name\") are not allowed in a source file");
  }
  void Open(const YAML::Mark& mark, YAML::anchor_t anchor) {
    Anchor(mark, anchor);
    if (++Depth_ > kMaxNesting)
      Reader_.FailAt(mark, "the file nests deeper than " + std::to_string(kMaxNesting) + " levels");
  }
  const TSourceReader& Reader_;
  int Depth_ = 0;
};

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

// Codes: given ones are kept (each at most once), the others are numbered after the highest.
struct TCodes {
  std::vector<std::pair<TQuestion*, YAML::Node>> Given;
  std::vector<TQuestion*> Missing;
};

void ReadSection(const TSourceReader& r, const YAML::Node& node, TvkSection& section, TCodes& codes, bool root) {
  CheckStackDepth();
  if (root)
    r.CheckMap(node, {"name", "modifiers", "questions", "sections", "last_used_code"});
  else
    r.CheckMap(node, {"name", "modifiers", "questions", "sections"});
  if (node["name"]) {
    const std::string name = r.Text(node["name"]);
    r.Check(node["name"], [&] { section.SetName(name); });
  }
  if (node["modifiers"]) r.Modifiers(node["modifiers"], section.Modifiers());
  if (node["sections"]) {
    r.CheckSequence(node["sections"]);
    for (const auto& item : node["sections"]) {
      section.AddSection(std::make_unique<TvkSection>());
      ReadSection(r, item, section.GetSection(section.SectionCount() - 1), codes, false);
    }
  }
  if (node["questions"]) {
    r.CheckSequence(node["questions"]);
    for (const auto& item : node["questions"]) {
      std::unique_ptr<TQuestion> q = r.Question(item);
      const int64_t tag = q->Tag();
      const bool given = item["code"] || (item["type"] && r.Utf8(item["type"]) == "record");
      TQuestion* raw = q.get();
      section.AddQuestion(std::move(q));
      raw->SetTag(tag);
      if (given)
        codes.Given.emplace_back(raw, item["code"] ? item["code"] : item);
      else
        codes.Missing.push_back(raw);
    }
  }
}

YAML::Node WriteSection(TSourceWriter& w, const TvkSection& section) {
  CheckStackDepth();
  YAML::Node n(YAML::NodeType::Map);
  n["name"] = TSourceWriter::Text(section.Name());
  if (section.Modifiers().ModifierCount() > 0) n["modifiers"] = w.Modifiers(section.Modifiers());
  if (section.SectionCount() > 0) {
    YAML::Node list(YAML::NodeType::Sequence);
    for (int i = 0; i < section.SectionCount(); ++i) list.push_back(WriteSection(w, section.GetSection(i)));
    n["sections"] = list;
  }
  if (section.QuestionCount() > 0) {
    YAML::Node list(YAML::NodeType::Sequence);
    for (int i = 0; i < section.QuestionCount(); ++i) list.push_back(w.Question(section.GetQuestion(i)));
    n["questions"] = list;
  }
  return n;
}

void ReadProfile(const TSourceReader& r, const YAML::Node& node, TvkTestProfile& p) {
  std::vector<std::string_view> keys = {"title", "questions_per_section", "time_limit_minutes", "label_expression",
                                        "results", "mark_scale", "modifiers"};
  for (const auto& f : kConfigFlags) keys.push_back(f.Word);
  if (!node.IsMap()) r.Fail(node, "the profile is a map");
  for (const auto& kv : node) {
    bool ok = false;
    for (auto k : keys) ok = ok || k == kv.first.Scalar();
    if (!ok) r.Fail(kv.first, "unknown key \"" + kv.first.Scalar() + "\" of the profile");
  }
  TvkWorkConfiguration& c = p.Configuration();
  if (node["title"]) p.Title = r.Text(node["title"]);
  if (node["questions_per_section"]) {
    const auto v = int32_t(r.Int(node["questions_per_section"], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    r.Check(node["questions_per_section"], [&] { c.SetQuestionsPerSection(v); });
  }
  if (node["time_limit_minutes"]) {
    const auto v = int32_t(r.Int(node["time_limit_minutes"], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    r.Check(node["time_limit_minutes"], [&] { c.SetTimeLimitMinutes(v); });
  }
  for (const auto& f : kConfigFlags)
    if (node[f.Word]) c.*f.Field = r.Bool(node[f.Word]);
  if (node["label_expression"]) c.LabelExpression().SetText(r.Text(node["label_expression"]));
  if (const YAML::Node res = node["results"]) {
    TvkStudentResultPolicy& pol = p.ResultPolicy();
    if (res.IsScalar() && (res.Scalar() == "all" || res.Scalar() == "none")) {
      for (const auto& k : kPolicyKeys) pol.*k.Field = res.Scalar() == "all";
    } else {
      if (!res.IsMap()) r.Fail(res, "\"results\" is all, none or a map of the result switches");
      for (const auto& kv : res) {
        bool ok = false;
        for (const auto& k : kPolicyKeys) ok = ok || kv.first.Scalar() == k.Word;
        if (!ok) r.Fail(kv.first, "unknown result switch \"" + kv.first.Scalar() + "\"");
      }
      for (const auto& k : kPolicyKeys)
        if (res[k.Word]) pol.*k.Field = r.Bool(res[k.Word]);
    }
  }
  if (const YAML::Node scale = node["mark_scale"]) {
    r.CheckSequence(scale);
    std::vector<TvkMarkItem> items;
    for (const auto& item : scale) {
      r.CheckMap(item, {"mark", "bound"});
      if (!item["mark"] || !item["bound"]) r.Fail(item, "a mark needs \"mark\" and \"bound\"");
      items.push_back({r.Text(item["mark"]), r.Single(item["bound"])});
    }
    r.Check(scale, [&] { p.MarkScale().SetItems(items); });
  }
  if (node["modifiers"]) r.Modifiers(node["modifiers"], p.ModifierList());
}

void ReadProfileChecked(const TSourceReader& r, const YAML::Node& node, TvkTestProfile& p) {
  r.Check(node, [&] { ReadProfile(r, node, p); });
}

YAML::Node WriteProfile(TSourceWriter& w, const TvkTestProfile& p) {
  YAML::Node n(YAML::NodeType::Map);
  const TvkWorkConfiguration& c = p.Configuration();
  n["title"] = TSourceWriter::Text(p.Title);
  n["questions_per_section"] = c.QuestionsPerSection();
  n["time_limit_minutes"] = c.TimeLimitMinutes();
  for (const auto& f : kConfigFlags) n[f.Word] = c.*f.Field;
  n["label_expression"] = TSourceWriter::Text(c.LabelExpression().Text());
  YAML::Node res(YAML::NodeType::Map);
  for (const auto& k : kPolicyKeys) res[k.Word] = p.ResultPolicy().*k.Field;
  n["results"] = res;
  YAML::Node scale(YAML::NodeType::Sequence);
  for (const TvkMarkItem& item : p.MarkScale().Items()) {
    YAML::Node m(YAML::NodeType::Map);
    m["mark"] = TSourceWriter::Text(item.Mark);
    m["bound"] = TSourceWriter::Single(item.Bound);
    m.SetStyle(YAML::EmitterStyle::Flow);
    scale.push_back(m);
  }
  n["mark_scale"] = scale;
  if (p.ModifierList().ModifierCount() > 0) n["modifiers"] = w.Modifiers(p.ModifierList());
  return n;
}

}  // namespace

TDocument ReadSourceText(const std::string& text, const std::string& fileName, const std::string& baseDir) {
  TSourceReader r(fileName, baseDir);
  YAML::Node root;
  try {
    {
      std::istringstream in(text);
      YAML::Parser parser(in);
      TSafetyScan scan(r);
      int documents = 0;
      while (parser.HandleNextDocument(scan))
        if (++documents > 1) throw ECliError(fileName + ": a source file holds one document");
    }
    root = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    r.FailAt(e.mark, e.msg);
  }
  TDocument doc;
  doc.Test = std::make_unique<TvkTest>();
  doc.Profile = std::make_unique<TvkTestProfile>();
  if (root.IsNull()) r.FailAt(YAML::Mark::null_mark(), "the file is empty");
  r.CheckMap(root, {"title", "test", "profile"});
  if (root["title"]) {
    doc.Title = r.Text(root["title"]);
    if (doc.Title.size() > size_t(kMaxTitleLength))
      r.Fail(root["title"], "the title is longer than " + std::to_string(kMaxTitleLength) + " characters");
  }
  doc.Test->SetTitle(doc.Title);
  if (!root["test"]) r.FailAt(root.Mark(), "the file has no \"test\"");
  TCodes codes;
  ReadSection(r, root["test"], doc.Test->Section(), codes, true);
  int64_t highest = 0;
  std::map<int64_t, YAML::Node> seen;
  for (auto& [q, node] : codes.Given) {
    if (seen.count(q->Tag())) r.Fail(node, "the code " + std::to_string(q->Tag()) + " is used twice");
    seen.emplace(q->Tag(), node);
    highest = std::max(highest, q->Tag());
  }
  for (TQuestion* q : codes.Missing) q->SetTag(++highest);
  int64_t last = highest;
  if (const YAML::Node n = root["test"]["last_used_code"]) {
    last = r.Int(n, 0, std::numeric_limits<int64_t>::max());
    if (last < highest) r.Fail(n, "last_used_code is below the highest code " + std::to_string(highest));
  }
  doc.Test->SetLastUsedQuestionTag(last);
  if (root["profile"]) ReadProfileChecked(r, root["profile"], *doc.Profile);
  return doc;
}

TDocument ReadSourceFile(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  const size_t slash = path.rfind('/');
  return ReadSourceText(text, path, slash == std::string::npos ? "." : path.substr(0, slash));
}

std::string WriteSource(const TDocument& doc, const std::string& pictureDir) {
  TSourceWriter w(pictureDir);
  YAML::Node root(YAML::NodeType::Map);
  root["title"] = TSourceWriter::Text(doc.Title);
  YAML::Node test = WriteSection(w, doc.Test->Section());
  int64_t highest = 0;
  TvkSection& s = doc.Test->Section();
  for (int i = 0; i < s.FlatQuestionCount(); ++i) highest = std::max(highest, s.GetFlatQuestion(i).Tag());
  if (doc.Test->LastUsedQuestionTag() != highest) test["last_used_code"] = doc.Test->LastUsedQuestionTag();
  root["test"] = test;
  root["profile"] = WriteProfile(w, *doc.Profile);
  YAML::Emitter out;
  out.SetIndent(2);
  out << root;
  std::string text = out.c_str();
  text += "\n";
  return text;
}

}  // namespace velk::cli
