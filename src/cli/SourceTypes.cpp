// The question types and modifier kinds of the source format: one read/write pair each.
#include <cmath>
#include <limits>

#include "cli/Cli.h"
#include "cli/SourceFormat.h"
#include "tech/MiscUtils.h"
#include "model/Content.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "questions/Sequence.h"
#include "script/ScriptModifier.h"

namespace velk::cli {

namespace {

using Node = TNode;

// ---- modifiers ----

void ReadSetWeight(const TSourceReader& r, const Node& n, TvkModifier& m) {
  // static_cast checks nothing at run time, so this function may only be given an object of the
  // class that stands beside it in ModifierKinds(). The same holds for every other read and write
  // function in the two tables.
  auto& mod = static_cast<TvkmodSetWeight&>(m);
  if (!n["weight"]) r.Fail(n, "a set_weight modifier needs \"weight\"");
  // The bounds of Int are those of int32_t, which makes the narrowing cast lossless. The narrower
  // range is left to the setter: 5000 gets past Int and is then judged by SetNewWeight, whose
  // failure is reported together with the allowed range.
  const auto w = int32_t(r.Int(n["weight"], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  r.Check(n["weight"], "weight", "a whole number from 1 to 1000", [&] { mod.SetNewWeight(w); });
}
void WriteSetWeight(TSourceWriter&, Node& n, const TvkModifier& m) {
  n.Set("weight", static_cast<const TvkmodSetWeight&>(m).NewWeight());
}

void ReadSetModel(const TSourceReader& r, const Node& n, TvkModifier& m) {
  auto& mod = static_cast<TvkmodSetEvaluationModel&>(m);
  if (!n["model"]) r.Fail(n, "a set_model modifier needs \"model\"");
  auto model = r.Model(n["model"]);
  // An empty model must stop here, because WriteSetModel takes a plain reference from Model() and
  // has no way to express "none".
  if (!model) r.Fail(n["model"], "a set_model modifier needs a model");
  // The action moves the model out, so the local pointer must not be used after this call.
  r.Check(n["model"], [&] { mod.SetModel(std::move(model)); });
  // Without the key the class names stay as the modifier was made. WriteSetModel leaves an empty
  // list out in turn.
  if (n["classes"]) {
    auto names = r.TextList(n["classes"]);
    r.Check(n["classes"], [&] { mod.SetQuestionClassNames(names); });
  }
}
void WriteSetModel(TSourceWriter&, Node& n, const TvkModifier& m) {
  const auto& mod = static_cast<const TvkmodSetEvaluationModel&>(m);
  n.Set("model", TSourceWriter::Model(&mod.Model()));
  if (!mod.QuestionClassNames().empty()) n.Set("classes", TSourceWriter::TextList(mod.QuestionClassNames()));
}

// ---- shared parts of the question types ----

constexpr int64_t kI32Min = std::numeric_limits<int32_t>::min();
// Together with kI32Min this bounds numbers that are narrowed to 32 bits, so a larger value fails
// at its place in the source instead of wrapping round.
constexpr int64_t kI32Max = std::numeric_limits<int32_t>::max();

// All five question readers start here, so each question class in the table has to derive from
// TPaperQuestion. Without "text" the paper is left as it was and no place is noted for it.
void ReadPaperText(const TSourceReader& r, const Node& n, TQuestion& q) {
  if (!n["text"]) return;
  TPaper& paper = static_cast<TPaperQuestion&>(q).Question();
  r.Paper(n["text"], paper);
  r.Note(&paper, n["text"]);
}
void WritePaperText(TSourceWriter& w, Node& n, const TQuestion& q) {
  n.Set("text", w.Paper(static_cast<const TPaperQuestion&>(q).Question()));
}

// Replaces the whole content of the package. Callers test for the key first, so a missing list
// leaves the package untouched while an empty list empties it.
void ReadPackage(const TSourceReader& r, const Node& n, TContentPackage& package) {
  r.CheckSequence(n);
  package.Clear();
  for (const auto& item : n) {
    auto c = std::make_unique<TContentItem>();
    r.Paper(item, c->Content());
    // Noted before the item is handed over, since c no longer owns it after the move. The note is
    // keyed by the item's heap address, which a move of the unique_ptr does not change.
    r.Note(c.get(), item);
    package.Add(std::move(c));
  }
}
Node WritePackage(TSourceWriter& w, const TContentPackage& package) {
  Node list(TNodeKind::Sequence);
  for (int i = 0; i < package.Count(); ++i) list.Push(w.Paper(package.GetItem(i).Content()));
  return list;
}

// Reads an optional 32-bit count through the model's setter.
template <class Q>
void ReadCount(const TSourceReader& r, const Node& n, const char* key, Q& q, void (Q::*setter)(int32_t),
               const char* allowed = "0 (all of them) or more") {
  // A missing key leaves the question's own value in place. Q is deduced from both q and setter,
  // so the setter has to be declared in the very class of q; one inherited from a base would not
  // compile. The text in allowed goes into the message and enforces nothing by itself.
  if (!n[key]) return;
  const auto v = int32_t(r.Int(n[key], kI32Min, kI32Max));
  r.Check(n[key], key, allowed, [&] { (q.*setter)(v); });
}

// ---- ordering ----

void ReadSequence(const TSourceReader& r, const Node& n, TQuestion& question) {
  auto& q = static_cast<TSequenceQuestion&>(question);
  ReadPaperText(r, n, q);
  if (n["items"]) ReadPackage(r, n["items"], q.Sequence());
  // The wrong items live in a package of their own, so their positions never mix with those of the
  // right sequence.
  if (n["distractors"]) ReadPackage(r, n["distractors"], q.Trash());
  ReadCount(r, n, "items_used", q, &TSequenceQuestion::SetSequenceItemsUsed);
  ReadCount(r, n, "distractors_used", q, &TSequenceQuestion::SetTrashItemsUsed);
}
void WriteSequence(TSourceWriter& w, Node& n, const TQuestion& question) {
  const auto& q = static_cast<const TSequenceQuestion&>(question);
  WritePaperText(w, n, q);
  n.Set("items", WritePackage(w, q.Sequence()));
  if (q.Trash().Count() > 0) n.Set("distractors", WritePackage(w, q.Trash()));
  // Zero counts are not written. Since ReadCount skips a missing key, reading the text back relies
  // on a new question starting with 0.
  if (q.SequenceItemsUsed() != 0) n.Set("items_used", q.SequenceItemsUsed());
  if (q.TrashItemsUsed() != 0) n.Set("distractors_used", q.TrashItemsUsed());
}

// ---- matching ----

void ReadBind(const TSourceReader& r, const Node& n, TQuestion& question) {
  auto& q = static_cast<TBindQuestion&>(question);
  ReadPaperText(r, n, q);
  // Both sides are emptied even when the source has no "pairs". Partners are matched by position
  // alone, left item i with right item i, so leftovers on one side would shift every pair after
  // them.
  q.Left().Clear();
  q.Right().Clear();
  if (n["pairs"]) {
    r.CheckSequence(n["pairs"]);
    for (const auto& pair : n["pairs"]) {
      r.CheckMap(pair, keys::Pair);
      auto left = std::make_unique<TContentItem>();
      auto right = std::make_unique<TContentItem>();
      // Need fails when a side is missing, so each pair adds exactly one item to both lists and
      // the positions stay in step.
      r.Paper(r.Need(pair, "left"), left->Content());
      r.Paper(r.Need(pair, "right"), right->Content());
      r.Note(left.get(), pair["left"]);
      r.Note(right.get(), pair["right"]);
      q.Left().Add(std::move(left));
      q.Right().Add(std::move(right));
    }
  }
  // Must come after the pairs: a right item counts as extra by standing past the last left one.
  // Two pairs and one extra give 2 left and 3 right items, with the extra at index 2; added first,
  // it would become the partner of left item 0.
  if (n["extra"]) {
    r.CheckSequence(n["extra"]);
    for (const auto& item : n["extra"]) {
      auto c = std::make_unique<TContentItem>();
      r.Paper(item, c->Content());
      r.Note(c.get(), item);
      q.Right().Add(std::move(c));
    }
  }
  // Appended after the pairs for the same reason as the extras. Two pairs and one item here give 3
  // left against 2 right, which is accepted only if the question's "disabled" is true.
  if (n["left_only"]) {
    r.CheckSequence(n["left_only"]);
    for (const auto& item : n["left_only"]) {
      auto c = std::make_unique<TContentItem>();
      r.Paper(item, c->Content());
      r.Note(c.get(), item);
      q.Left().Add(std::move(c));
    }
    // With both lists present the surplus items would line up and turn into partners. Two pairs,
    // one extra and one left_only item give 3 and 3, which WriteBind would write as three pairs.
    if (n["extra"] && n["extra"].size() > 0) r.Fail(n["left_only"], "left items without partners exclude extra items");
    // Only a stored question that is never played may keep them: planning needs a partner for
    // every left item.
    if (q.Left().Count() > q.Right().Count() && !(n["disabled"] && r.Bool(n["disabled"])))
      r.Fail(n["left_only"], "a matching question needs a right item for every left item (" +
                                 std::to_string(q.Left().Count()) + " left, " + std::to_string(q.Right().Count()) +
                                 " right); left_only is kept only on a disabled question");
  }
  ReadCount(r, n, "left_used", q, &TBindQuestion::SetLeftItemsUsed);
  // This count accepts -1 as well, so it brings its own description of the range in place of
  // ReadCount's default text.
  ReadCount(r, n, "extra_used", q, &TBindQuestion::SetRightExtraItemsUsed, "-1 (all of them), 0 (none) or more");
}
void WriteBind(TSourceWriter& w, Node& n, const TQuestion& question) {
  const auto& q = static_cast<const TBindQuestion&>(question);
  WritePaperText(w, n, q);
  // The shorter side sets the number of pairs, and what lies beyond it is surplus: 2 left and 5
  // right items give two pairs and three extras. At most one side can have a surplus, so "extra"
  // and "left_only" are never written together, as ReadBind demands.
  const int pairs = std::min(q.Left().Count(), q.Right().Count());
  Node list(TNodeKind::Sequence);
  for (int i = 0; i < pairs; ++i) {
    Node pair(TNodeKind::Map);
    pair.Set("left", w.Paper(q.Left().GetItem(i).Content()));
    pair.Set("right", w.Paper(q.Right().GetItem(i).Content()));
    list.Push(pair);
  }
  n.Set("pairs", list);
  if (q.Right().Count() > pairs) {
    Node extra(TNodeKind::Sequence);
    for (int i = pairs; i < q.Right().Count(); ++i) extra.Push(w.Paper(q.Right().GetItem(i).Content()));
    n.Set("extra", extra);
  }
  // ReadBind takes this list back only when the same map says "disabled: true", a key that is not
  // written in this function.
  if (q.Left().Count() > pairs) {
    // A stored question may hold more left items than right ones; carried as they are.
    Node extra(TNodeKind::Sequence);
    for (int i = pairs; i < q.Left().Count(); ++i) extra.Push(w.Paper(q.Left().GetItem(i).Content()));
    n.Set("left_only", extra);
  }
  if (q.LeftItemsUsed() != 0) n.Set("left_used", q.LeftItemsUsed());
  // The test is for "not 0" rather than "greater than 0", so that -1, meaning all extras, is
  // written too.
  if (q.RightExtraItemsUsed() != 0) n.Set("extra_used", q.RightExtraItemsUsed());
}

// ---- classification ----

void ReadArrange(const TSourceReader& r, const Node& n, TQuestion& question) {
  // Categories are added to those the question already holds, and nothing is cleared first, so the
  // result matches the source only for a question that starts without categories.
  auto& q = static_cast<TArrangeQuestion&>(question);
  ReadPaperText(r, n, q);
  if (n["categories"]) {
    r.CheckSequence(n["categories"]);
    for (const auto& cat : n["categories"]) {
      r.CheckMap(cat, keys::Category);
      auto c = std::make_unique<TArrangeCategory>();
      if (cat["title"]) {
        r.Paper(cat["title"], c->Title().Content());
        // The title is a member of the heap-allocated category, so its address stays valid as the
        // key of the note when the category is handed to the question below.
        r.Note(&c->Title(), cat["title"]);
      }
      // Each category owns its items, which is how the right classification is expressed.
      // "shown_items" fills a separate package of the question itself.
      if (cat["items"]) ReadPackage(r, cat["items"], c->Data());
      q.AddCategory(std::move(c));
    }
  }
  if (n["shown_items"]) ReadPackage(r, n["shown_items"], q.Right());
  ReadCount(r, n, "items_used", q, &TArrangeQuestion::SetItemsUsed);
  ReadCount(r, n, "min_items_per_category", q, &TArrangeQuestion::SetMinItemsPerCategoryUsed);
}
void WriteArrange(TSourceWriter& w, Node& n, const TQuestion& question) {
  const auto& q = static_cast<const TArrangeQuestion&>(question);
  WritePaperText(w, n, q);
  Node list(TNodeKind::Sequence);
  for (int i = 0; i < q.CategoryCount(); ++i) {
    Node cat(TNodeKind::Map);
    cat.Set("title", w.Paper(q.GetCategory(i).Title().Content()));
    cat.Set("items", WritePackage(w, q.GetCategory(i).Data()));
    list.Push(cat);
  }
  n.Set("categories", list);
  if (q.Right().Count() > 0) n.Set("shown_items", WritePackage(w, q.Right()));
  if (q.ItemsUsed() != 0) n.Set("items_used", q.ItemsUsed());
  if (q.MinItemsPerCategoryUsed() != 0) n.Set("min_items_per_category", q.MinItemsPerCategoryUsed());
}

// ---- choice ----

constexpr uint16_t kKnownOptionFlags = kFixedPositionFlag | kNoCorrectAnswerOptionFlag;

// Options are added first, and the indices of the right ones are gathered on the way and selected
// in one step at the end, when every index refers to an existing option. Without "options" the
// function returns early and the right answer stays as it was.
void ReadChoice(const TSourceReader& r, const Node& n, TQuestion& question) {
  auto& q = static_cast<TTestQuestion&>(question);
  ReadPaperText(r, n, q);
  if (n["single_choice"]) q.SetSingleChoice(r.Bool(n["single_choice"]));
  if (!n["options"]) return;
  r.CheckSequence(n["options"]);
  std::vector<int32_t> right;
  for (const auto& opt : n["options"]) {
    TTestAnswer& a = q.AddAnswer();
    r.Note(&a, opt);
    // Anything but a map is the option's paper itself, with no flags and not right. A map is
    // always taken as an option with keys, so a paper that is itself a map has to stand under
    // "text".
    if (!opt.IsMap()) {
      r.Paper(opt, a.Paper());
      continue;
    }
    r.CheckMap(opt, keys::Option);
    if (opt["text"]) r.Paper(opt["text"], a.Paper());
    // The range 0 to 0xFFFF fits the 16-bit type, so the cast drops no bits.
    uint16_t flags = opt["flags"] ? uint16_t(r.Int(opt["flags"], 0, 0xFFFF)) : 0;
    // The two known bits have keys of their own. Refusing them here keeps one source for each, so
    // that "fixed: false" cannot be contradicted by a number in "flags".
    if (flags & kKnownOptionFlags) r.Fail(opt["flags"], "\"flags\" holds only the bits other than fixed and no_correct_answer");
    if (opt["fixed"] && r.Bool(opt["fixed"])) flags |= kFixedPositionFlag;
    if (opt["no_correct_answer"] && r.Bool(opt["no_correct_answer"])) flags |= kNoCorrectAnswerOptionFlag;
    a.SetFlags(flags);
    // The index comes from the answer itself and not from a counter here, so it agrees with the
    // question's own numbering.
    if (opt["right"] && r.Bool(opt["right"])) right.push_back(a.Index());
  }
  q.RightAnswer().ClearAnswers();
  q.RightAnswer().SelectAnswers(right);
}
void WriteChoice(TSourceWriter& w, Node& n, const TQuestion& question) {
  const auto& q = static_cast<const TTestQuestion&>(question);
  WritePaperText(w, n, q);
  if (q.SingleChoice()) n.Set("single_choice", true);
  Node list(TNodeKind::Sequence);
  for (int i = 0; i < q.AnswerCount(); ++i) {
    const TTestAnswer& a = q.Answers(i);
    const bool right = q.RightAnswer().IsAnswerSelected(i);
    // The short form is for options with nothing to say beyond their paper. It relies on that
    // paper not being written as a map, since ReadChoice would take a map for an option with keys.
    if (!right && a.Flags() == 0) {
      list.Push(w.Paper(a.Paper()));
      continue;
    }
    Node opt(TNodeKind::Map);
    opt.Set("text", w.Paper(a.Paper()));
    if (right) opt.Set("right", true);
    if (a.FixedPosition()) opt.Set("fixed", true);
    if (a.NoCorrectAnswerOption()) opt.Set("no_correct_answer", true);
    // Bits without a key are carried as a number so that none is lost. The mask is the one
    // ReadChoice uses to refuse bits, so a value written here passes its test.
    if (a.Flags() & ~kKnownOptionFlags) opt.Set("flags", int(a.Flags() & ~kKnownOptionFlags));
    list.Push(opt);
  }
  n.Set("options", list);
}

// ---- typed answer ----

std::unique_ptr<TTextPattern> ReadPattern(const TSourceReader& r, const Node& n) {
  // Called at every level, because each nested "any" recurses into this function and the source
  // decides how deep that goes.
  CheckStackDepth();
  // The kind follows from the keys, tested in this order: "any", then "regexp", and otherwise a
  // basic pattern. Each branch then checks the map against its own key set, so keys of two kinds
  // cannot be mixed unnoticed.
  if (n.IsMap() && n["any"]) {
    r.CheckMap(n, keys::CompositePattern);
    auto c = std::make_unique<TCompositeTextPattern>();
    r.CheckSequence(n["any"]);
    for (const auto& child : n["any"]) c->AddPattern(ReadPattern(r, child));
    return c;
  }
  if (n.IsMap() && n["regexp"]) {
    r.CheckMap(n, keys::RegExpPattern);
    auto p = std::make_unique<TRegExpTextPattern>();
    r.Note(p.get(), n["regexp"]);
    // Defaults come before any key is applied. WritePattern leaves out values equal to these same
    // defaults, so a missing key and a default value mean the same.
    p->SetDefaults();
    p->SetRegExp(r.Text(n["regexp"]));
    if (n["quality"]) {
      const float q = r.Single(n["quality"]);
      r.Check(n["quality"], "quality", "a number from 0 to 1", [&] { p->SetQuality(q); });
    }
    if (n["case_sensitive"]) p->SetIsCaseSensitive(r.Bool(n["case_sensitive"]));
    if (n["preprocess_spaces"]) p->SetPreprocessSpaces(r.Bool(n["preprocess_spaces"]));
    if (n["normalize_sentence"]) p->SetNormalizeSentence(r.Bool(n["normalize_sentence"]));
    return p;
  }
  auto p = std::make_unique<TBasicTextPattern>();
  p->SetDefaults();
  // A map with "text" is noted at that value, a plain scalar or a map without it at the node
  // itself.
  r.Note(p.get(), n.IsMap() && n["text"] ? n["text"] : n);
  if (!n.IsMap()) {
    p->SetCriterionText(r.Text(n));
    return p;
  }
  r.CheckMap(n, keys::BasicPattern);
  if (n["text"]) p->SetCriterionText(r.Text(n["text"]));
  if (n["quality"]) {
    const float q = r.Single(n["quality"]);
    r.Check(n["quality"], "quality", "a number from 0 to 1", [&] { p->SetQuality(q); });
  }
  if (n["case_sensitive"]) p->SetIsCaseSensitive(r.Bool(n["case_sensitive"]));
  if (n["numbers"]) p->SetIsNumberAware(r.Bool(n["numbers"]));
  if (n["wildcards"]) p->SetAreWildcardsSupported(r.Bool(n["wildcards"]));
  if (n["spaces"]) p->SetAreSpacesConsidered(r.Bool(n["spaces"]));
  if (n["precision"]) {
    // Handed over as text and not converted to a number here, so a decimal such as 0.01 is not
    // rounded to binary on the way to the setter.
    const std::string v = r.Text(n["precision"]);
    r.Check(n["precision"], "precision", "a number of 0 or more, such as 0.01", [&] { p->SetPrecision(v); });
  }
  return p;
}

// Inverse of ReadPattern. It compares each setting with a fresh pattern after SetDefaults() and
// writes those that differ, so changing a default in the model changes the meaning of sources
// already written.
Node WritePattern(const TTextPattern& pattern) {
  CheckStackDepth();
  Node n(TNodeKind::Map);
  if (auto* c = dynamic_cast<const TCompositeTextPattern*>(&pattern)) {
    Node list(TNodeKind::Sequence);
    for (int i = 0; i < c->PatternCount(); ++i) list.Push(WritePattern(c->GetPattern(i)));
    n.Set("any", list);
  } else if (auto* x = dynamic_cast<const TRegExpTextPattern*>(&pattern)) {
    TRegExpTextPattern def;
    def.SetDefaults();
    n.Set("regexp", TSourceWriter::Text(x->RegExp()));
    // Negative zero compares equal to zero, so the comparison alone would drop its sign if the
    // default were 0. The signbit test has it written out.
    if (x->Quality() != def.Quality() || std::signbit(x->Quality())) n.Set("quality", TSourceWriter::Single(x->Quality()));
    if (x->IsCaseSensitive() != def.IsCaseSensitive()) n.Set("case_sensitive", x->IsCaseSensitive());
    if (x->PreprocessSpaces() != def.PreprocessSpaces()) n.Set("preprocess_spaces", x->PreprocessSpaces());
    if (x->NormalizeSentence() != def.NormalizeSentence()) n.Set("normalize_sentence", x->NormalizeSentence());
  } else if (auto* b = dynamic_cast<const TBasicTextPattern*>(&pattern)) {
    TBasicTextPattern def;
    def.SetDefaults();
    n.Set("text", TSourceWriter::Text(b->CriterionText()));
    if (b->Quality() != def.Quality() || std::signbit(b->Quality())) n.Set("quality", TSourceWriter::Single(b->Quality()));
    if (b->IsCaseSensitive() != def.IsCaseSensitive()) n.Set("case_sensitive", b->IsCaseSensitive());
    if (b->IsNumberAware() != def.IsNumberAware()) n.Set("numbers", b->IsNumberAware());
    if (b->AreWildcardsSupported() != def.AreWildcardsSupported()) n.Set("wildcards", b->AreWildcardsSupported());
    if (b->AreSpacesConsidered() != def.AreSpacesConsidered()) n.Set("spaces", b->AreSpacesConsidered());
    if (b->Precision() != def.Precision()) n.Set("precision", TSourceWriter::Text(b->Precision()));
  } else {
    // An unknown class stops the writing, since leaving the pattern out would silently change
    // which answers are accepted.
    throw ECliError("a text pattern of the class " + pattern.StorableName() + " has no source form");
  }
  return n;
}

void ReadTyped(const TSourceReader& r, const Node& n, TQuestion& question) {
  auto& q = static_cast<TSimpleQuestion&>(question);
  ReadPaperText(r, n, q);
  // Cleared before the early return, so a question without "patterns" ends up with none instead of
  // keeping earlier ones.
  q.RightAnswer().ClearPatterns();
  if (!n["patterns"]) return;
  r.CheckSequence(n["patterns"]);
  for (const auto& p : n["patterns"]) q.RightAnswer().AddPattern(ReadPattern(r, p));
}
void WriteTyped(TSourceWriter& w, Node& n, const TQuestion& question) {
  const auto& q = static_cast<const TSimpleQuestion&>(question);
  WritePaperText(w, n, q);
  Node list(TNodeKind::Sequence);
  for (int i = 0; i < q.RightAnswer().PatternCount(); ++i) {
    // Composite and regexp patterns carry "any" or "regexp" in place of "text", so the shortening
    // below cannot touch them. ReadPattern turns the bare text back into a basic pattern with
    // default settings.
    Node p = WritePattern(q.RightAnswer().GetPattern(i));
    // A basic pattern with nothing but its text is written as that text.
    if (p.size() == 1 && p["text"]) p = p["text"];
    list.Push(p);
  }
  n.Set("patterns", list);
}

// ---- choice modifiers ----

// ---- script ----

// The lines of a script as one text, each line ended by a line break (so that an empty last line
// survives); a text without a final break still ends its last line.
void ReadScript(const TSourceReader& r, const Node& n, TvkModifier& m) {
  if (!n["script"]) r.Fail(n, "a script modifier needs \"script\", the program's text");
  const std::string text = r.Text(n["script"]);
  std::vector<std::string> lines;
  if (!text.empty()) {
    size_t start = 0;
    for (;;) {
      // For "a\nb" the break at 1 yields "a" and start becomes 2; no further break is found and
      // the rest, "b", is the last line. For "a\n" start ends at 2, the size of the text, so no
      // empty line is added, while "a\n\n" gives "a" and an empty line.
      const size_t nl = text.find('\n', start);
      if (nl == std::string::npos) {
        if (start < text.size()) lines.push_back(text.substr(start));
        break;
      }
      lines.push_back(text.substr(start, nl - start));
      start = nl + 1;
    }
  }
  auto& script = static_cast<TvkmodScript&>(m);
  r.Check(n["script"], "script", "the lines of a Pascal program", [&] { script.SetScript(lines); });
  // The key is the modifier's own script object, not the local lines, which are gone when the
  // function returns. It is noted after SetScript has accepted the program.
  r.Note(&script.Script(), n["script"]);
}
void WriteScript(TSourceWriter&, Node& n, const TvkModifier& m) {
  std::string text;
  // The last line gets its break too, as ReadScript needs it: "a" and an empty line become "a\n\n"
  // and come back as two lines, whereas "a\n" would come back as one.
  for (const std::string& line : static_cast<const TvkmodScript&>(m).Script()) text += line + "\n";
  n.Set("script", TSourceWriter::Text(text));
}

// Stands in for kinds that have no values of their own, so that every table row holds a function
// that can be called without a test for null.
void ReadNothing(const TSourceReader&, const Node&, TvkModifier&) {}
void WriteNothing(TSourceWriter&, Node&, const TvkModifier&) {}

void ReadNoCorrectContent(const TSourceReader& r, const Node& n, TvkModifier& m) {
  if (n["content"]) r.Paper(n["content"], static_cast<TvkmodSetNoCorrectAnswerContent&>(m).Content());
}
void WriteNoCorrectContent(TSourceWriter& w, Node& n, const TvkModifier& m) {
  n.Set("content", w.Paper(static_cast<const TvkmodSetNoCorrectAnswerContent&>(m).Content()));
}

}  // namespace

// Built on the first call and kept for the rest of the program, so references to its rows stay
// valid. In a row, the class must be the one both functions cast to, and the keys must cover what
// they read and write beyond the values all questions share; ReadBind's "disabled" is one of those
// shared values.
const std::vector<TQuestionType>& QuestionTypes() {
  static const std::vector<TQuestionType> types = {
      {"choice", &TTestQuestion::StaticClassInfo, {"text", "single_choice", "options"}, ReadChoice, WriteChoice},
      {"typed", &TSimpleQuestion::StaticClassInfo, {"text", "patterns"}, ReadTyped, WriteTyped},
      {"ordering", &TSequenceQuestion::StaticClassInfo,
       {"text", "items", "distractors", "items_used", "distractors_used"}, ReadSequence, WriteSequence},
      {"matching", &TBindQuestion::StaticClassInfo,
       {"text", "pairs", "extra", "left_only", "left_used", "extra_used"}, ReadBind, WriteBind},
      {"classification", &TArrangeQuestion::StaticClassInfo,
       {"text", "categories", "shown_items", "items_used", "min_items_per_category"}, ReadArrange, WriteArrange},
  };
  return types;
}

// Built and kept like QuestionTypes(), with the same agreement needed within a row. A kind with an
// empty key list has no settings: its word alone says everything.
const std::vector<TModifierKind>& ModifierKinds() {
  static const std::vector<TModifierKind> kinds = {
      {"set_weight", &TvkmodSetWeight::StaticClassInfo, {"weight"}, ReadSetWeight, WriteSetWeight},
      {"set_model", &TvkmodSetEvaluationModel::StaticClassInfo, {"model", "classes"}, ReadSetModel, WriteSetModel},
      {"shuffle", &TvkmodShuffle::StaticClassInfo, {}, ReadNothing, WriteNothing},
      {"no_correct_answer", &TvkmodNoCorrectAnswer::StaticClassInfo, {}, ReadNothing, WriteNothing},
      {"no_single_choice_hint", &TvkmodNoSingleChoiceHint::StaticClassInfo, {}, ReadNothing, WriteNothing},
      {"no_correct_answer_content", &TvkmodSetNoCorrectAnswerContent::StaticClassInfo, {"content"},
       ReadNoCorrectContent, WriteNoCorrectContent},
      {"script", &TvkmodScript::StaticClassInfo, {"script"}, ReadScript, WriteScript},
  };
  return kinds;
}

// Ordering, matching and classification states all hold a list of numbers, so they share the
// ending that writes "answer". Choice and typed states return from their own branches.
bool StateToYaml(const TQuestionState& state, TNode& out) {
  std::vector<int32_t> answer;
  if (auto* s = dynamic_cast<const TSequenceQuestionState*>(&state)) {
    answer = s->Answer();
  } else if (auto* b = dynamic_cast<const TBindQuestionState*>(&state)) {
    answer = b->Answer();
  } else if (auto* a = dynamic_cast<const TArrangeQuestionState*>(&state)) {
    answer = a->Answer();
  } else if (auto* t = dynamic_cast<const TTestQuestionState*>(&state)) {
    out = TNode(TNodeKind::Map);
    out.Set("selected", TSourceWriter::IntList(t->AnswerList()));
    return true;
  } else if (auto* x = dynamic_cast<const TSimpleQuestionState*>(&state)) {
    out = TNode(TNodeKind::Map);
    out.Set("answer", TSourceWriter::Text(x->Answer()));
    return true;
  } else {
    // out has not been touched at this point, so the caller can still choose another form for the
    // state.
    return false;
  }
  out = TNode(TNodeKind::Map);
  out.Set("answer", TSourceWriter::IntList(answer));
  return true;
}

// Mirror of StateToYaml with the same five classes; a class added to one has to be added to the
// other. Numbers are checked here for fitting into 32 bits, not against the number of items in the
// question.
void StateFromYaml(const TSourceReader& r, const TNode& node, TQuestionState& state) {
  if (auto* s = dynamic_cast<TSequenceQuestionState*>(&state)) {
    r.CheckMap(node, keys::AnswerState);
    s->SetAnswer(r.IntList(node["answer"], kI32Min, kI32Max));
  } else if (auto* b = dynamic_cast<TBindQuestionState*>(&state)) {
    r.CheckMap(node, keys::AnswerState);
    b->SetAnswer(r.IntList(node["answer"], kI32Min, kI32Max));
  } else if (auto* a = dynamic_cast<TArrangeQuestionState*>(&state)) {
    r.CheckMap(node, keys::AnswerState);
    a->SetAnswer(r.IntList(node["answer"], kI32Min, kI32Max));
  } else if (auto* t = dynamic_cast<TTestQuestionState*>(&state)) {
    r.CheckMap(node, keys::ChoiceState);
    // Cleared first, so that an earlier selection in the state does not survive beside the listed
    // answers.
    t->ClearAnswers();
    t->SelectAnswers(r.IntList(node["selected"], kI32Min, kI32Max));
  } else if (auto* x = dynamic_cast<TSimpleQuestionState*>(&state)) {
    r.CheckMap(node, keys::AnswerState);
    const std::string answer = r.Text(node["answer"]);
    // A refusal by the setter is reported at the answer's place in the source.
    r.Check(node["answer"], [&] { x->SetAnswer(answer); });
  } else {
    // Reached for the classes for which StateToYaml returns false, so the message points to the
    // "record" form.
    r.Fail(node, "this question's state is given as \"record\"");
  }
}

}  // namespace velk::cli
