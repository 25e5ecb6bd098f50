// What check, pack and selftest verify before a test reaches students: everything that would end an
// attempt (an expression, a label expression, a script that does not compile, a plan that fails),
// the problem verifiers of the question types, and answers that look the same but score differently.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "cli/Cli.h"
#include "model/Content.h"
#include "model/Labels.h"
#include "model/Predicates.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "script/ScriptModifier.h"
#include "session/Plan.h"
#include "tech/Bag.h"
#include "tech/MiscUtils.h"
#include "tech/SecureRandom.h"
#include "tech/Stream.h"

namespace velk::cli {

namespace {

// Numbers for the pictures' bytes: the same bytes, the same number, found without hashing every
// byte (a picture may be large; pictures of one size that begin and end alike are compared whole).
class TPictureNumbers {
 public:
  uint64_t Of(std::string_view bytes) { return Numbers_.emplace(bytes, Numbers_.size()).first->second; }

 private:
  struct TEdgeHash {
    size_t operator()(std::string_view v) const {
      constexpr size_t kEdge = 64;
      const std::hash<std::string_view> h;
      return h(v.substr(0, kEdge)) ^ (h(v.substr(v.size() - std::min(v.size(), kEdge))) * 31) ^ (v.size() * 1000003);
    }
  };
  std::unordered_map<std::string_view, uint64_t, TEdgeHash> Numbers_;
};

// A paper's record written for comparison: each picture's bytes stand as their number, so that the
// record holds no copy of them.
class TComparisonStream : public TFastMemoryStream {
 public:
  explicit TComparisonStream(TPictureNumbers& numbers) : Numbers_(numbers) {}
  void WriteBlock(const TSharedBytes& block) override {
    const uint64_t n = Numbers_.Of(block->View());
    WriteBuffer(&n, sizeof n);
  }

 private:
  TPictureNumbers& Numbers_;
};

class TVerifier {
 public:
  TVerifier(const TDocument& doc, std::vector<TProblem>& out) : Doc_(doc), Out_(out) {}

  // One line each: the line breaks of a message (a compiler's) become spaces.
  void Add(TProblemLevel level, const void* at, const std::string& subject, const std::string& text) {
    std::string line = Doc_.Where(at) + LevelWord(level) + ": " + subject + text;
    std::string flat;
    for (char c : line) {
      if (c == '\r') continue;
      flat += c == '\n' ? ' ' : c;
    }
    Out_.push_back({level, std::move(flat)});
  }

  bool ScriptFailed() const { return ScriptFailed_; }

  std::string Subject(const TQuestion& q) const {
    const std::string path = SectionPath(q);
    return "question " + QuestionCode(*Doc_.Test, q) + (path == "/" ? std::string() : " (" + path + ")") + ": ";
  }

  // Every expression of a pattern tree compiles (matching an empty answer compiles it).
  void Patterns(const TQuestion& q, const TTextPattern& p) {
    CheckStackDepth();
    if (auto* c = dynamic_cast<const TCompositeTextPattern*>(&p)) {
      for (int i = 0; i < c->PatternCount(); ++i) Patterns(q, c->GetPattern(i));
    } else if (auto* x = dynamic_cast<const TRegExpTextPattern*>(&p)) {
      try {
        (void)x->Match("");
      } catch (const std::exception& e) {
        Add(TProblemLevel::Error, Place(&p, &q), Subject(q),
            "the regular expression \"" + U8(x->RegExp()) + "\" fails: " + ErrorText(e));
      }
    }
  }

  void Scripts(const TvkModifierList& list, const void* owner, const std::string& subject) {
    for (int i = 0; i < list.ModifierCount(); ++i) {
      const TvkModifier& m = list.GetModifier(i);
      auto* script = dynamic_cast<const TvkmodScript*>(&m);
      if (!script) continue;
      try {
        (void)script::CompileScriptLines(script->Script(), TvkPascalScriptVM::Limits());
      } catch (const std::exception& e) {
        Add(TProblemLevel::Error, Place(&m, owner), subject, "the script does not compile: " + ErrorText(e));
        ScriptFailed_ = true;
      }
    }
  }

  // Two papers a student cannot tell apart: the same visible text (spaces collapsed), or for papers
  // with pictures the same content.
  std::string LookKey(const TPaper& paper) {
    for (int i = 0; i < paper.Count(); ++i)
      if (dynamic_cast<const TGPO*>(paper.Object(i))) {
        TComparisonStream record(Pictures_);
        SaveObjectToStream(paper, record);
        return "\x01" + record.ToString();
      }
    std::string key;
    for (char c : paper.GetLinearText()) {
      const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
      if (space) {
        if (!key.empty() && key.back() != ' ') key += ' ';
      } else {
        key += c;
      }
    }
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
  }

  struct TSeen {
    const void* Item;
    int Group;
  };

  // Warns about every paper that looks like an earlier one of another group (group -1: every paper
  // is its own group).
  void LookAlikes(const TQuestion& q, const std::vector<std::pair<const TContentItem*, int>>& items, const char* what) {
    std::unordered_map<std::string, TSeen> seen;
    for (size_t i = 0; i < items.size(); ++i) {
      const TContentItem* item = items[i].first;
      const int group = items[i].second < 0 ? int(i) : items[i].second;
      std::string key = LookKey(item->Content());
      if (key.empty()) continue;  // empty items are the verifiers' business
      auto [it, fresh] = seen.emplace(std::move(key), TSeen{item, group});
      if (fresh || it->second.Group == group) continue;
      Add(TProblemLevel::Warning, Place(item, &q), Subject(q),
          std::string(what) + " \"" + Excerpt(item->Content().GetLinearText()) + "\" looks the same as an earlier one"
              " but scores differently" + AtText(it->second.Item));
    }
  }

  void Question(TQuestion& q) {
    CheckStackDepth();
    // The problem verifiers of the question's classes.
    TProblemQuestionPredicate predicate;
    TQuestionMarkerList markers;
    try {
      if (VerifyPredicate(predicate, q, markers)) {
        if (markers.empty()) Add(TProblemLevel::Problem, &q, Subject(q), "has a problem");
        for (const auto& m : markers) Add(TProblemLevel::Problem, &q, Subject(q), U8(m->Text()));
      }
    } catch (const std::exception& e) {
      Add(TProblemLevel::Problem, &q, Subject(q), ErrorText(e));
    }
    Scripts(q.Modifiers(), &q, Subject(q));
    if (auto* typed = dynamic_cast<const TSimpleQuestion*>(&q)) {
      Patterns(q, typed->RightAnswer());
    } else if (auto* seq = dynamic_cast<const TSequenceQuestion*>(&q)) {
      std::vector<std::pair<const TContentItem*, int>> items;
      for (int i = 0; i < seq->Sequence().Count(); ++i) items.emplace_back(&seq->Sequence().GetItem(i), -1);
      for (int i = 0; i < seq->Trash().Count(); ++i) items.emplace_back(&seq->Trash().GetItem(i), -1);
      LookAlikes(q, items, "the item");
    } else if (auto* bind = dynamic_cast<const TBindQuestion*>(&q)) {
      std::vector<std::pair<const TContentItem*, int>> left, right;
      for (int i = 0; i < bind->Left().Count(); ++i) left.emplace_back(&bind->Left().GetItem(i), -1);
      for (int i = 0; i < bind->Right().Count(); ++i) right.emplace_back(&bind->Right().GetItem(i), -1);
      LookAlikes(q, left, "the left item");
      LookAlikes(q, right, "the right item");
    } else if (auto* arrange = dynamic_cast<const TArrangeQuestion*>(&q)) {
      std::vector<std::pair<const TContentItem*, int>> items;
      for (int c = 0; c < arrange->CategoryCount(); ++c) {
        const TContentPackage& data = arrange->GetCategory(c).Data();
        for (int i = 0; i < data.Count(); ++i) items.emplace_back(&data.GetItem(i), c);
      }
      LookAlikes(q, items, "the item");
    } else if (auto* choice = dynamic_cast<const TTestQuestion*>(&q)) {
      std::unordered_map<std::string, int> seen;
      for (int i = 0; i < choice->AnswerCount(); ++i) {
        const TPaper& paper = choice->Answers(i).Paper();
        std::string key = LookKey(paper);
        if (key.empty()) continue;
        auto [it, fresh] = seen.emplace(std::move(key), i);
        if (fresh) continue;
        const bool rightA = choice->RightAnswer().IsAnswerSelected(it->second);
        const bool rightB = choice->RightAnswer().IsAnswerSelected(i);
        Add(TProblemLevel::Warning, Place(&choice->Answers(i), &q), Subject(q),
            "the options " + std::to_string(it->second + 1) + " and " + std::to_string(i + 1) + " read the same (\"" +
                Excerpt(paper.GetLinearText()) + "\")" + (rightA != rightB ? " but only one of them is right" : ""));
      }
    }
  }

  void Sections(const TvkSection& s) {
    CheckStackDepth();
    Scripts(s.Modifiers(), &s, s.Parent() ? "section \"" + U8(TvkSection::GetDisplayName(s.Name())) + "\": " : "test: ");
    for (int i = 0; i < s.SectionCount(); ++i) Sections(s.GetSection(i));
  }

  // The place of object when it was read from the source, else that of its owner.
  const void* Place(const void* object, const void* owner) const {
    return Doc_.Places.count(object) ? object : owner;
  }

  std::string AtText(const void* object) const {
    auto it = Doc_.Places.find(object);
    if (it == Doc_.Places.end()) return {};
    return " (the first at " + std::to_string(it->second.Line) + ":" + std::to_string(it->second.Column) + ")";
  }

  static std::string Excerpt(const std::string& cp1251) {
    std::string s = cp1251;
    for (char& c : s)
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    if (s.size() > 60) s = s.substr(0, 57) + "...";
    return U8(s);
  }

  static const char* LevelWord(TProblemLevel level) {
    return level == TProblemLevel::Error ? "error" : level == TProblemLevel::Warning ? "warning" : "problem";
  }

 private:
  const TDocument& Doc_;
  std::vector<TProblem>& Out_;
  bool ScriptFailed_ = false;
  TPictureNumbers Pictures_;
};

}  // namespace

std::vector<TProblem> VerifyDocument(const TDocument& doc, int planSeeds) {
  std::vector<TProblem> out;
  TVerifier v(doc, out);
  TvkSection& root = doc.Test->Section();
  for (int i = 0; i < root.FlatQuestionCount(); ++i) v.Question(root.GetFlatQuestion(i));
  v.Sections(root);
  v.Scripts(doc.Profile->ModifierList(), doc.Profile.get(), "profile: ");

  const TvkWorkConfiguration& c = doc.Profile->Configuration();
  if (c.UseLabelExpression) {
    try {
      TLabelEngine engine(c.LabelExpression().Text());
    } catch (const std::exception& e) {
      v.Add(TProblemLevel::Error, v.Place(&c.LabelExpression(), doc.Profile.get()), "profile: ",
            "label expression: " + ErrorText(e));
      return out;  // no plan can be built
    }
  }
  // A script that does not compile fails every plan: that was said.
  if (v.ScriptFailed()) return out;
  // The plan, as students get it, with a few seeds: modifiers and scripts run as they would. Planning
  // works on copies of the questions and leaves the test as it is.
  for (int seed = 1; seed <= planSeeds; ++seed) {
    SeedRandomDeterministic("check-" + std::to_string(seed));
    // A failure that only some seeds meet names the run.
    const std::string run = seed > 1 ? " (planning run " + std::to_string(seed) + " of " + std::to_string(planSeeds) + ")" : "";
    try {
      std::unique_ptr<TvkPlan> plan = BuildPlan(*doc.Test, *doc.Profile);
      if (plan->Count() == 0) {
        v.Add(TProblemLevel::Error, doc.Profile.get(), "plan: ", "no question would be asked (the plan is empty)");
        break;
      }
      if (plan->TotalWeight() <= 0) {
        v.Add(TProblemLevel::Error, doc.Profile.get(), "plan: ", "the planned questions weigh nothing in total");
        break;
      }
    } catch (const std::exception& e) {
      v.Add(TProblemLevel::Error, doc.Profile.get(), "plan: ", ErrorText(e) + run);
      break;
    }
  }
  return out;
}

int CountLevel(const std::vector<TProblem>& problems, TProblemLevel level) {
  int n = 0;
  for (const TProblem& p : problems) n += p.Level == level;
  return n;
}

void PrintProblems(const std::vector<TProblem>& problems) {
  for (const TProblem& p : problems) {
    std::fwrite(p.Text.data(), 1, p.Text.size(), stderr);
    std::fputc('\n', stderr);
  }
}

}  // namespace velk::cli
