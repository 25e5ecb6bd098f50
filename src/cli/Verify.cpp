// What check, pack and selftest verify before a test reaches students: everything that would end an
// attempt (an expression, a label expression, a script that does not compile, a plan that fails),
// the problem verifiers of the question types, and answers that look the same but score differently.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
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
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/SecureRandom.h"
#include "tech/Stream.h"
#include "tech/Text.h"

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
    AddAt(level, Doc_.Where(at), subject, text);
  }
  void AddAt(TProblemLevel level, const std::string& where, const std::string& subject, const std::string& text) {
    std::string line = where + LevelWord(level) + ": " + subject + text;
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

  // Every script compiles; a compile error is told at its place in the source file. The names of
  // the globals of each script are kept for the placeholders.
  void Scripts(const TvkModifierList& list, const void* owner, const std::string& subject) {
    for (int i = 0; i < list.ModifierCount(); ++i) {
      const TvkModifier& m = list.GetModifier(i);
      auto* script = dynamic_cast<const TvkmodScript*>(&m);
      if (!script) continue;
      const std::vector<std::string>& lines = script->Script();
      try {
        std::string text;
        for (size_t k = 0; k < lines.size(); ++k) {
          if (lines[k].find('\0') != std::string::npos) RaiseRes(65101);
          if (k) text += "\r\n";
          text += lines[k];
        }
        ScriptNames_[script] = script::GlobalNames(*script::CompileScript(text, TvkPascalScriptVM::Limits()));
      } catch (const script::EScriptCompileError& e) {
        const std::optional<TPlace> at = Doc_.PlaceInText(&lines, lines, e.Line(), e.Column());
        const std::string inScript = at ? std::string()
                                        : " (line " + std::to_string(e.Line()) + ", column " + std::to_string(e.Column()) +
                                              " of the script)";
        AddAt(TProblemLevel::Error, at ? Doc_.Where(*at) : Doc_.Where(Place(&m, owner)), subject,
              "the script does not compile: " + U8(e.Text()) + inScript);
        ScriptFailed_ = true;
      } catch (const std::exception& e) {
        Add(TProblemLevel::Error, Place(&m, owner), subject, "the script does not compile: " + ErrorText(e));
        ScriptFailed_ = true;
      }
    }
  }

  // The names the scripts acting on a question set: its own, its sections', the profile's.
  std::vector<std::string> ScriptNamesFor(const TQuestion& q, const TvkTestProfile& profile) const {
    std::vector<std::string> names;
    auto add = [&](const TvkModifierList& list) {
      for (int i = 0; i < list.ModifierCount(); ++i) {
        auto it = ScriptNames_.find(&list.GetModifier(i));
        if (it != ScriptNames_.end()) names.insert(names.end(), it->second.begin(), it->second.end());
      }
    };
    add(q.Modifiers());
    for (const TvkSection* s = q.Section(); s; s = s->Parent()) add(s->Modifiers());
    add(profile.ModifierList());
    return names;
  }

  bool HasScript(const TQuestion& q, const TvkTestProfile& profile) const {
    auto any = [](const TvkModifierList& list) {
      for (int i = 0; i < list.ModifierCount(); ++i)
        if (dynamic_cast<const TvkmodScript*>(&list.GetModifier(i))) return true;
      return false;
    };
    if (any(q.Modifiers()) || any(profile.ModifierList())) return true;
    for (const TvkSection* s = q.Section(); s; s = s->Parent())
      if (any(s->Modifiers())) return true;
    return false;
  }

  // What a planned copy shows and scores: it has an evaluation model its type can use, and no
  // placeholder is left in its texts (a student would see "$(name)" and could not type the answer).
  // The copy is made only where it can differ from the template in these points: its texts change
  // only through alterants of variables (which replace placeholders the template holds) and of the
  // no-correct-answer option's text, its model only through a model alterant.
  void Planned(const TvkTest& test, const TvkTestProfile& profile, const TvkPlan& plan) {
    TvkSection& root = test.Section();
    for (int i = 0; i < plan.Count(); ++i) {
      const TvkPlanItem& item = plan.Items(i);
      const TQuestion& templ = root.GetFlatQuestion(item.QuestionIndex);
      bool setsModel = false, setsText = false;
      for (int k = 0; k < item.Alterants->AlterantCount(); ++k) {
        const TvkAlterant& a = item.Alterants->GetAlterant(k);
        setsModel = setsModel || dynamic_cast<const TvkaltSetEvaluationModel*>(&a);
        setsText = setsText || dynamic_cast<const TvkaltSetTestAnswerContent*>(&a);
      }
      auto placeholders = PlaceholderFree_.find(&templ);
      if (placeholders == PlaceholderFree_.end()) {
        bool free = true;
        ForEachText(templ, [&](const void*, const std::string& t) { free = free && t.find("$(") == std::string::npos; });
        placeholders = PlaceholderFree_.emplace(&templ, free).first;
      }
      if (!setsModel && !setsText && placeholders->second) {
        Scorable(templ, templ);
        continue;
      }
      std::unique_ptr<TQuestion> copy = templ.Clone();
      item.Alterants->ReplayAll(copy);
      Scorable(templ, *copy);
      Unreplaced(templ, *copy, profile);
    }
  }

  // A model the question's type can score with.
  void Scorable(const TQuestion& templ, const TQuestion& copy) {
    const TEvaluationModel* model = copy.EvaluationModel();
    if ((model && copy.IsEvaluationModelSupported(model->StorableName())) || !Unscorable_.insert(&templ).second) return;
    Add(TProblemLevel::Error, &templ, Subject(templ),
        model ? "the evaluation model " + model->StorableName() + " does not suit this type of question, so every answer to it fails"
              : "the question has no evaluation model (model: none), so every answer to it fails");
  }

  // No placeholder left in the copy's texts, each told once, where the template holds it.
  void Unreplaced(const TQuestion& templ, const TQuestion& copy, const TvkTestProfile& profile) {
    ForEachText(copy, [&](const void*, const std::string& text) {
      for (const std::string& name : Placeholders(text)) {
        if (!Unset_.insert({&templ, UpperCase(name)}).second) continue;
        const std::string placeholder = "$(" + name + ")";
        std::string where = Doc_.Where(&templ);
        bool located = false;
        ForEachText(templ, [&](const void* object, const std::string& t) {
          if (located || t.find(placeholder) == std::string::npos) return;
          located = true;
          if (const std::optional<TPlace> at = Doc_.Find(object, placeholder))
            where = Doc_.Where(*at);
          else if (Doc_.Places.count(object))
            where = Doc_.Where(object);
        });
        std::string message = "the placeholder \"" + placeholder + "\" is set by no script";
        if (!HasScript(templ, profile)) message += " (no script acts on this question)";
        message += ", so students see it as it stands";
        std::vector<std::string> set;
        for (const std::string& n : ScriptNamesFor(templ, profile)) set.push_back("$(" + n + ")");
        const std::string hint = DidYouMean(placeholder, set);
        if (!hint.empty()) message += "; " + hint;
        AddAt(TProblemLevel::Problem, where, Subject(templ), message);
      }
    });
  }

  // The profile's label expression: a syntax error at its spot; a label it names that no question
  // carries (a typo lets the questions it should leave out through); a question's label that is
  // nearly one the expression names; an expression that is given but not used. False when the
  // expression does not parse (no plan can be built).
  bool LabelExpression(TvkTest& test, const TvkTestProfile& profile) {
    const TvkWorkConfiguration& c = profile.Configuration();
    const TLabelExpression& expression = c.LabelExpression();
    const std::string& text = expression.Text();
    const void* place = Place(&expression, &profile);
    auto at = [&](int position) {
      const std::optional<TPlace> p = Doc_.PlaceInText(&expression, {text}, 1, position);
      return p ? Doc_.Where(*p) : Doc_.Where(place);
    };
    if (!c.UseLabelExpression) {
      if (text.find_first_not_of(' ') != std::string::npos)
        Add(TProblemLevel::Warning, place, "profile: ",
            "the label expression \"" + U8(text) + "\" is not used (use_label_expression is false), so it leaves out no "
            "question");
      return true;
    }
    try {
      TLabelEngine engine(text);
    } catch (const EParseError& e) {
      std::string why;  // a sentence of its own after the system's message
      int spot = e.Position();
      const auto ch = [&](int position) { return std::string(1, text[size_t(position - 1)]); };
      if (e.AtEnd() && e.Opening() > 0) {
        spot = e.Opening();
        why = "The \"(\" at character " + std::to_string(spot) + " is never closed.";
      } else if (e.AtEnd()) {
        const size_t last = text.find_last_not_of(' ');
        if (last == std::string::npos) {
          why = "The expression is empty: give use_label_expression: false to ask every question.";
        } else {
          spot = int(last) + 1;
          why = "Nothing follows the \"" + ch(spot) + "\" at character " + std::to_string(spot) + ".";
        }
      } else if (e.LeftOver()) {
        why = "The \")\" at character " + std::to_string(spot) + " closes no \"(\".";
      } else if (text[size_t(spot - 1)] == '-') {
        why = "The \"-\" at character " + std::to_string(spot) + " follows another \"-\": write -(-a) to say not not a.";
      } else {
        why = "A label or \"(\" is missing before the \"" + ch(spot) + "\" at character " + std::to_string(spot) + ".";
      }
      AddAt(TProblemLevel::Error, at(spot), "profile: ", "label expression: " + ErrorText(e) + " " + why);
      return false;
    } catch (const std::exception& e) {
      Add(TProblemLevel::Error, place, "profile: ", "label expression: " + ErrorText(e));
      return false;
    }
    // The patterns the expression names, with their places.
    struct TName {
      std::string Text;
      int Start;
      bool Carried = false;
    };
    std::vector<TName> names;
    for (TLabelTokenizer t(text); t.Current(); t.Next())
      if (auto* token = dynamic_cast<const TTextToken*>(t.Current())) names.push_back({token->Text, t.TokenStart()});
    std::vector<std::string> labels;  // every label of the test, once
    std::set<std::string> seen;
    TvkSection& root = test.Section();
    for (int i = 0; i < root.FlatQuestionCount(); ++i)
      for (const std::string& label : root.GetFlatQuestion(i).Labels())
        if (seen.insert(UpperCase(label)).second) labels.push_back(label);
    for (TName& name : names)
      for (const std::string& label : labels)
        name.Carried = name.Carried || MatchesWildcard(UpperCase(name.Text), UpperCase(label));
    std::set<std::string> told;
    for (const TName& name : names) {
      if (name.Carried || !told.insert(UpperCase(name.Text)).second) continue;
      std::string hint;
      if (name.Text[0] == '&')
        hint = " (\"&\" is no operator: labels side by side mean and)";
      else if (name.Text[0] == '+')
        hint = " (\"+\" is no operator: \"|\" means or)";
      else if (name.Text[0] == '!')
        hint = " (\"!\" is no operator: \"-\" means not)";
      else if (const std::string near = DidYouMean(U8(name.Text), U8List(labels)); !near.empty())
        hint = "; " + near;
      AddAt(TProblemLevel::Warning, at(name.Start), "profile: ",
            "the label expression names \"" + U8(name.Text) + "\", which no question carries" + hint);
    }
    // A label nearly like one the expression names (and carried by other questions).
    std::vector<std::string> named;
    for (const TName& name : names)
      if (name.Carried && name.Text.find_first_of("*?") == std::string::npos) named.push_back(U8(name.Text));
    for (int i = 0; i < root.FlatQuestionCount(); ++i) {
      const TQuestion& q = root.GetFlatQuestion(i);
      for (const std::string& label : q.Labels()) {
        bool isNamed = false;
        for (const TName& name : names) isNamed = isNamed || MatchesWildcard(UpperCase(name.Text), UpperCase(label));
        if (isNamed) continue;
        const std::string near = DidYouMean(U8(label), named);
        if (near.empty()) continue;
        const std::optional<TPlace> p = Doc_.Find(&q.Labels(), U8(label));
        AddAt(TProblemLevel::Warning, p ? Doc_.Where(*p) : Doc_.Where(&q), Subject(q),
              "its label \"" + U8(label) + "\" is named nowhere in the label expression; " + near);
      }
    }
    return true;
  }

  static std::vector<std::string> U8List(const std::vector<std::string>& cp1251) {
    std::vector<std::string> out;
    for (const std::string& s : cp1251) out.push_back(U8(s));
    return out;
  }

  // Every text of a question a student reads or that scores an answer, with the object that holds
  // it (whose source place is known for a question read from a source).
  static void ForEachText(const TQuestion& q, const std::function<void(const void*, const std::string&)>& f) {
    if (auto* p = dynamic_cast<const TPaperQuestion*>(&q)) f(&p->Question(), p->Question().GetLinearText());
    auto package = [&](const TContentPackage& items) {
      for (int i = 0; i < items.Count(); ++i) f(&items.GetItem(i), items.GetItem(i).Content().GetLinearText());
    };
    if (auto* choice = dynamic_cast<const TTestQuestion*>(&q)) {
      for (int i = 0; i < choice->AnswerCount(); ++i) f(&choice->Answers(i), choice->Answers(i).Paper().GetLinearText());
    } else if (auto* typed = dynamic_cast<const TSimpleQuestion*>(&q)) {
      ForEachPattern(typed->RightAnswer(), f);
    } else if (auto* seq = dynamic_cast<const TSequenceQuestion*>(&q)) {
      package(seq->Sequence());
      package(seq->Trash());
    } else if (auto* bind = dynamic_cast<const TBindQuestion*>(&q)) {
      package(bind->Left());
      package(bind->Right());
    } else if (auto* arrange = dynamic_cast<const TArrangeQuestion*>(&q)) {
      for (int c = 0; c < arrange->CategoryCount(); ++c) {
        const TArrangeCategory& category = arrange->GetCategory(c);
        f(&category.Title(), category.Title().Content().GetLinearText());
        package(category.Data());
      }
      package(arrange->Right());
    }
  }

  static void ForEachPattern(const TTextPattern& p, const std::function<void(const void*, const std::string&)>& f) {
    CheckStackDepth();
    if (auto* c = dynamic_cast<const TCompositeTextPattern*>(&p)) {
      for (int i = 0; i < c->PatternCount(); ++i) ForEachPattern(c->GetPattern(i), f);
    } else if (auto* b = dynamic_cast<const TBasicTextPattern*>(&p)) {
      f(&p, b->CriterionText());
    } else if (auto* x = dynamic_cast<const TRegExpTextPattern*>(&p)) {
      f(&p, x->RegExp());
    }
  }

  // Two papers a student cannot tell apart: the same visible text (spaces collapsed), or for papers
  // with pictures the same content.
  std::string LookKey(const TPaper& paper) {
    for (int i = 0; i < paper.Count(); ++i)
      if (dynamic_cast<const TGPO*>(paper.Object(i))) {
        TComparisonStream record(Pictures_);
        SaveObjectToStream(paper, record);
        std::string key(1, '\x01');
        key += record.ToString();
        return key;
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
  std::unordered_map<const TvkModifier*, std::vector<std::string>> ScriptNames_;
  std::set<const TQuestion*> Unscorable_;
  std::unordered_map<const TQuestion*, bool> PlaceholderFree_;  // no "$(" in any text of the template
  std::set<std::pair<const TQuestion*, std::string>> Unset_;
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
  if (!v.LabelExpression(*doc.Test, *doc.Profile)) return out;  // no plan can be built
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
        return out;
      }
      if (plan->TotalWeight() <= 0) {
        v.Add(TProblemLevel::Error, doc.Profile.get(), "plan: ", "the planned questions weigh nothing in total");
        return out;
      }
      v.Planned(*doc.Test, *doc.Profile, *plan);
    } catch (const std::exception& e) {
      v.Add(TProblemLevel::Error, doc.Profile.get(), "plan: ", ErrorText(e) + run);
      return out;
    }
  }
  // A profile that draws some questions of each section: once more with every question it may draw,
  // so that what only some students meet is seen too.
  if (planSeeds > 0 && c.QuestionsPerSection() > 0) {
    TvkTestProfile every;
    every.Assign(*doc.Profile);
    every.Configuration().SetQuestionsPerSection(0);
    SeedRandomDeterministic("check-every");
    try {
      std::unique_ptr<TvkPlan> plan = BuildPlan(*doc.Test, every);
      v.Planned(*doc.Test, *doc.Profile, *plan);
    } catch (const std::exception& e) {
      v.Add(TProblemLevel::Error, doc.Profile.get(), "plan: ", ErrorText(e) + " (planning every question the profile may draw)");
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
