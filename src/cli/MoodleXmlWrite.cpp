// The Moodle XML writer: sections as categories, choice, typed-answer, matching and ordering
// questions as Moodle's own types, pictures as embedded files. Where Moodle scores differently the
// nearest Moodle scoring is written and noted; what Moodle has no form for is noted and left out.
// Its output reads back through the Moodle XML reader to the same questions where the scoring maps
// both ways (docs/import.md).
#include <charconv>
#include <cmath>

#include "cli/Import.h"
#include "cli/SourceFormat.h"
#include "model/Content.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "tech/Decimal.h"
#include "tech/MiscUtils.h"
#include "tech/Text.h"

namespace velk::cli {

namespace {

// Works byte by byte, which UTF-8 allows because these characters are ASCII. The apostrophe is not
// escaped, so an attribute value built with this must stand in double quotes.
std::string XmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

std::string Cdata(std::string_view s) {
  std::string out = "<![CDATA[";
  size_t start = 0;
  // The text may hold the mark that ends a CDATA section, so the section is closed and reopened
  // inside it: "a]]>b" is cut after "a]]", and the next section goes on with ">b". That is why
  // start moves by 2, not 3.
  for (size_t at; (at = s.find("]]>", start)) != std::string_view::npos; start = at + 2)
    out += std::string(s.substr(start, at + 2 - start)) + "]]><![CDATA[";
  out += std::string(s.substr(start)) + "]]>";
  return out;
}

std::string Fixed(double v) {
  char buf[64];
  // Seven decimals in fixed notation, independent of the locale, then cut short: 100.0/3 gives
  // "33.3333333", 50 gives "50". The point is there whatever the value, so the loop cannot eat the
  // zeros of "100".
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 7);
  std::string s(buf, r.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A negative value that rounds to nothing would otherwise print as "-0".
  return s == "-0" ? "0" : s;
}

// True for the all-or-nothing model; the export then drops partial credit or notes that Moodle
// scores differently.
bool Strict(const TQuestion& q) { return dynamic_cast<const TevmDichotomic*>(q.EvaluationModel()) != nullptr; }

// One question's texts as HTML with their pictures as files.
struct TRichOut {
  // Refers to its pictures through @@PLUGINFILE@@ names, so it has to be written together with
  // Files in the same element.
  std::string Html;
  std::string Files;  // <file> elements
};

// Walks the section tree and appends finished questions to Out_, collecting notes and counts in
// R_. A question's XML is put together in full before it is appended, so one that is left out
// leaves no fragment behind.
class TWriter {
 public:
  explicit TWriter(const TDocument& doc) : Doc_(doc) {}

  TExportResult Run() {
    Out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quiz>\n";
    const TvkSection& root = Doc_.Test->Section();
    // The root's display name is the first step of the path, so the questions of the whole test
    // land under one category.
    std::vector<std::string> path{U8(TvkSection::GetDisplayName(root.Name()))};
    Section(root, path);
    Out_ += "</quiz>\n";
    // The text and the result are both moved out, so a writer serves for one run.
    R_.Xml = std::move(Out_);
    return std::move(R_);
  }

 private:
  TPlace PlaceOf(const void* object) const {
    // Places are keyed by the object's address, so the reference passed in must be to the object
    // inside the document; a copy would not be found and gives an empty place.
    auto it = Doc_.Places.find(object);
    return it == Doc_.Places.end() ? TPlace{} : it->second;
  }
  void Note(const TQuestion& q, TNoteKind kind, const std::string& text) {
    R_.Notes.push_back({PlaceOf(&q), kind, "question " + QuestionCode(*Doc_.Test, q) + (kind == TNoteKind::Taken ? " " : ": ") + text});
    // Anything but a plain "taken" marks the question as changed. Question clears the flag at its
    // start and reads it at its end to choose between the Mapped count and the "as ..." note.
    if (kind != TNoteKind::Taken) Changed_ = true;
  }

  static std::string CategoryName(std::string name) {
    std::string out;
    // Moodle splits a category path at single slashes and reads a doubled one as a slash within a
    // name.
    for (char c : name) out += c == '/' ? std::string("//") : std::string(1, c);
    return out;
  }

  // On entry path holds the names from the root down to s, so path.back() is this section's own
  // name. The push and pop around the recursion keep it so.
  void Section(const TvkSection& s, std::vector<std::string>& path) {
    if (s.Modifiers().ModifierCount() > 0)
      R_.Notes.push_back({PlaceOf(&s), TNoteKind::LeftOut,
                          "the modifiers of the section \"" + path.back() + "\" (a Moodle category has none)"});
    // A section without questions of its own gets no category entry; its subsections write their
    // full paths anyway. Example: path {"Test", "A/B"} gives "$course$/top/Test/A//B". The entry
    // has to come before the questions, as it applies to those after it.
    if (s.QuestionCount() > 0) {
      std::string category = "$course$/top";
      for (const std::string& p : path) category += "/" + CategoryName(p);
      Out_ += "  <question type=\"category\">\n    <category><text>" + XmlEscape(category) +
              "</text></category>\n  </question>\n";
      for (int i = 0; i < s.QuestionCount(); ++i) Question(s.GetQuestion(i));
    }
    for (int i = 0; i < s.SectionCount(); ++i) {
      const TvkSection& sub = s.GetSection(i);
      path.push_back(U8(TvkSection::GetDisplayName(sub.Name())));
      Section(sub, path);
      path.pop_back();
    }
  }

  // A paper as HTML: spaces that HTML would fold are written as &nbsp;, line feeds as <br>.
  TRichOut Rich(const TQuestion& q, const TPaper& paper) {
    TRichOut r;
    // The paper as one sequence: text bytes, '\n' for a line feed, '\0' for a picture.
    std::string linear;
    // In the same order as the '\0' marks in linear, so the n-th mark belongs to the n-th picture.
    std::vector<const TGPO*> pictures;
    for (int i = 0; i < paper.Count(); ++i) {
      const TPaperObject* o = paper.Object(i);
      if (auto* t = dynamic_cast<const TTPO*>(o)) linear += t->Text();
      else if (dynamic_cast<const TLPO*>(o)) linear += '\n';
      else if (auto* g = dynamic_cast<const TGPO*>(o)) {
        linear += '\0';
        pictures.push_back(g);
      }
    }
    size_t picture = 0;
    std::string run;
    // Escapes and appends the plain text gathered so far. It has to run before any markup is
    // added, or the text would end up behind the markup.
    auto flush = [&] {
      r.Html += XmlEscape(U8(run));
      run.clear();
    };
    // Both ends of the paper count as blank, but a picture does not, so a single space beside a
    // picture stays a plain space.
    auto blank = [&](size_t i) { return i >= linear.size() || linear[i] == ' ' || linear[i] == '\n' || linear[i] == '\t'; };
    for (size_t i = 0; i < linear.size(); ++i) {
      const char c = linear[i];
      if (c == '\n') {
        flush();
        r.Html += "<br>";
      } else if (c == '\0') {
        flush();
        // The index moves on even when the picture is then left out, which keeps the later
        // pictures in step with their marks.
        const TPictureView view = pictures[picture++]->GetPictureView();
        const bool png = view.FormatName == kPngPictureFormat, jpeg = view.FormatName == kJpegPictureFormat;
        if (!png && !jpeg) {
          Note(q, TNoteKind::LeftOut, "a picture of the format \"" + U8(view.FormatName) + "\" (Moodle takes PNG and JPEG)");
          continue;
        }
        // The number runs through the question text and its options together, so no two pictures
        // of a question share a name.
        const std::string name = "picture-" + std::to_string(++Pictures_) + (png ? ".png" : ".jpg");
        r.Html += "<img src=\"@@PLUGINFILE@@/" + name + "\" alt=\"\">";
        r.Files += "<file name=\"" + name + "\" path=\"/\" encoding=\"base64\">" + TSourceWriter::Base64(view.Bytes) + "</file>";
      } else if (c == ' ' || c == '\t') {
        // A lone space between two visible things stays; the others would fold away.
        if (c == ' ' && i > 0 && !blank(i - 1) && !blank(i + 1)) {
          run += ' ';
        } else {
          flush();
          r.Html += "&nbsp;";
        }
      } else if (uint8_t(c) >= 32) {
        run += c;
      }
    }
    flush();
    return r;
  }

  // The attributes are pasted right behind the name, so they must begin with a space. The files
  // follow <text> inside the same element, which is where the reader's Rich looks for them.
  std::string TextElement(const char* name, const TRichOut& r, const std::string& attributes = {}) {
    return "<" + std::string(name) + attributes + " format=\"html\"><text>" + Cdata(r.Html) + "</text>" + r.Files + "</" +
           name + ">";
  }

  // The plain text of a paper (Moodle's matching answers are plain).
  std::string Plain(const TQuestion& q, const TPaper& paper) {
    // Line feeds stay as characters here, unlike in Rich. An object that is neither text nor a
    // line feed is noted and dropped.
    std::string text;
    for (int i = 0; i < paper.Count(); ++i) {
      const TPaperObject* o = paper.Object(i);
      if (auto* t = dynamic_cast<const TTPO*>(o)) text += t->Text();
      else if (dynamic_cast<const TLPO*>(o)) text += '\n';
      else Note(q, TNoteKind::LeftOut, "a picture of a right item (Moodle's matching answers are plain text)");
    }
    return XmlEscape(U8(text));
  }

  void Question(const TQuestion& q) {
    CheckStackDepth();
    // Both are per question: Changed_ gathers what the notes below report, and picture numbers
    // start again from 1.
    Changed_ = false;
    Pictures_ = 0;
    std::string body;
    std::string type;
    if (!q.EvaluationModel()) {
      LeftOut(q, "it has no evaluation model");
      return;
    }
    // The handler for the question's class fills type and body and returns true, or calls LeftOut
    // itself and returns false. In the second case nothing is written and no further count
    // changes.
    bool ok = false;
    if (auto* c = dynamic_cast<const TTestQuestion*>(&q)) ok = Choice(*c, type, body);
    else if (auto* t = dynamic_cast<const TSimpleQuestion*>(&q)) ok = Typed(*t, type, body);
    else if (auto* m = dynamic_cast<const TBindQuestion*>(&q)) ok = Matching(*m, type, body);
    else if (auto* o = dynamic_cast<const TSequenceQuestion*>(&q)) ok = Ordering(*o, type, body);
    else if (dynamic_cast<const TArrangeQuestion*>(&q)) {
      LeftOut(q, "a classification question has no Moodle form");
      return;
    } else {
      LeftOut(q, "the question class " + q.StorableName() + " has no Moodle form");
      return;
    }
    if (!ok) return;
    const auto& paper = static_cast<const TPaperQuestion&>(q).Question();
    std::string name = U8(paper.GetSummaryText());
    // Shortened before it is escaped further down, so the cut cannot fall inside something like
    // "&amp;". A question without a summary text, such as one made of a picture, is named by its
    // code.
    name = ExcerptUtf8(name, 60);
    if (name.empty()) name = "velk " + QuestionCode(*Doc_.Test, q);
    // The question text is rendered here, after the body, so its pictures are numbered after those
    // of the options. Rendering can also add notes, which is why Changed_ is read after this.
    std::string xml = "  <question type=\"" + type + "\">\n    <name><text>" + XmlEscape(name) + "</text></name>\n    " +
                      TextElement("questiontext", Rich(q, paper)) + "\n" +
                      "    <generalfeedback format=\"html\"><text></text></generalfeedback>\n"
                      "    <defaultgrade>" + std::to_string(q.Points()) + "</defaultgrade>\n"
                      "    <penalty>0</penalty>\n"
                      "    <hidden>" + (q.Disabled() ? "1" : "0") + "</hidden>\n"
                      "    <idnumber>" + std::to_string(q.Tag()) + "</idnumber>\n" + body;
    if (!q.Labels().empty()) {
      xml += "    <tags>\n";
      for (const std::string& l : q.Labels()) xml += "      <tag><text>" + XmlEscape(U8(l)) + "</text></tag>\n";
      xml += "    </tags>\n";
    }
    xml += "  </question>\n";
    Out_ += xml;
    ++R_.Exported;
    // Mapped is a part of Exported, not a separate group. The "as ..." note is for questions that
    // lost nothing.
    if (Changed_) ++R_.Mapped;
    else Note(q, TNoteKind::Taken, "as " + type);
  }

  void LeftOut(const TQuestion& q, const std::string& why) {
    Note(q, TNoteKind::LeftOut, why);
    ++R_.LeftOut;
  }

  // The question's modifiers that Moodle has words for are taken; the others are noted.
  bool OwnModifiers(const TQuestion& q, bool choice, bool keepHint) {
    // The return value tells whether the options are to be shuffled. With choice false a shuffle
    // modifier is noted as left out like the rest, so some callers use this for the notes alone.
    bool shuffle = false;
    for (int i = 0; i < q.Modifiers().ModifierCount(); ++i) {
      const TvkModifier& m = q.Modifiers().GetModifier(i);
      if (choice && dynamic_cast<const TvkmodShuffle*>(&m)) shuffle = true;
      else if (keepHint && dynamic_cast<const TvkmodNoSingleChoiceHint*>(&m)) continue;
      else Note(q, TNoteKind::LeftOut, "the modifier " + m.StorableName());
    }
    return shuffle;
  }

  static std::string CombinedFeedback() {
    return "    <correctfeedback format=\"html\"><text></text></correctfeedback>\n"
           "    <partiallycorrectfeedback format=\"html\"><text></text></partiallycorrectfeedback>\n"
           "    <incorrectfeedback format=\"html\"><text></text></incorrectfeedback>\n";
  }

  bool Choice(const TTestQuestion& q, std::string& type, std::string& body) {
    const std::vector<int32_t>& right = q.RightAnswer().AnswerList();
    if (right.empty()) {
      LeftOut(q, "no option is right (Moodle needs one that gives credit)");
      return false;
    }
    // Has to be known before the modifiers are noted below, because it helps to decide single, and
    // single decides whether the hint is noted.
    bool hint = false;
    for (int i = 0; i < q.Modifiers().ModifierCount(); ++i)
      hint = hint || dynamic_cast<const TvkmodNoSingleChoiceHint*>(&q.Modifiers().GetModifier(i));
    // One right option without the hint's veto is shown as a single choice.
    const bool single = q.SingleChoice() || (right.size() == 1 && !hint);
    // Written as a multiple choice, the question already hides that one option is right, so the
    // hint needs no note. Written as a single choice, it would be lost and is noted.
    const bool shuffle = OwnModifiers(q, true, !single);
    // The right options split 100 percent evenly: four of them get 25 each. The check for an empty
    // list above also keeps this from dividing by zero.
    const double share = 100.0 / double(right.size());
    if (single && right.size() > 1)
      Note(q, TNoteKind::Mapped, "a single choice with several right options: Moodle gives each of them " + Fixed(share) + "%");
    if (!single && Strict(q))
      Note(q, TNoteKind::Mapped, "all-or-nothing scoring of several answers has no Moodle form; Moodle gives the share "
                                 "of the right options chosen, and nothing once a wrong one is chosen");
    type = "multichoice";
    body += std::string("    <single>") + (single ? "true" : "false") + "</single>\n    <shuffleanswers>" +
            (shuffle ? "true" : "false") + "</shuffleanswers>\n    <answernumbering>abc</answernumbering>\n" + CombinedFeedback();
    for (int i = 0; i < q.AnswerCount(); ++i) {
      const TTestAnswer& a = q.Answers(i);
      const bool isRight = q.RightAnswer().IsAnswerSelected(i);
      // In a multiple choice a wrong option takes the full 100 away, so one wrong pick cancels all
      // the right ones. In a single choice it simply gives 0.
      const double fraction = isRight ? share : single ? 0 : -100;
      if (a.FixedPosition() && shuffle) Note(q, TNoteKind::Mapped, "the fixed option " + std::to_string(i + 1) + " is shuffled by Moodle");
      if (a.NoCorrectAnswerOption()) Note(q, TNoteKind::LeftOut, "the mark of option " + std::to_string(i + 1) + " as the no-right-answer option");
      body += "    " + TextElement("answer", Rich(q, a.Paper()), " fraction=\"" + Fixed(fraction) + "\"") + "\n";
    }
    return true;
  }

  static void Flatten(const TTextPattern& p, std::vector<const TTextPattern*>& out) {
    CheckStackDepth();
    // Nested groups are opened depth first, so the patterns come out in the order they are
    // written. The pointers lead into the question and are good while it lives.
    if (auto* c = dynamic_cast<const TCompositeTextPattern*>(&p)) {
      for (int i = 0; i < c->PatternCount(); ++i) Flatten(c->GetPattern(i), out);
    } else {
      out.push_back(&p);
    }
  }

  bool Typed(const TSimpleQuestion& q, std::string& type, std::string& body) {
    // Called for its notes: with both flags off every modifier of the question is reported.
    OwnModifiers(q, false, false);
    std::vector<const TTextPattern*> all, basic;
    Flatten(q.RightAnswer(), all);
    for (const TTextPattern* p : all) {
      if (auto* b = dynamic_cast<const TBasicTextPattern*>(p)) basic.push_back(b);
      else Note(q, TNoteKind::LeftOut, "the regular-expression pattern \"" + U8(p->GetText()) + "\" (Moodle's short answers have none)");
    }
    if (basic.empty()) {
      // Reached when the patterns were all regular expressions, or there were none.
      LeftOut(q, "no pattern Moodle can take");
      return false;
    }
    const bool strict = Strict(q);
    // Quality runs as a share and Moodle wants percent: 0.5 becomes 50. Under all-or-nothing
    // scoring anything below full quality earns nothing, so it is written as 0.
    auto fraction = [&](float quality) { return strict && quality < 1.0f ? 0.0 : double(quality) * 100.0; };
    bool numbers = true, caseSensitive = false, mixedCase = false;
    for (size_t i = 0; i < basic.size(); ++i) {
      auto* b = static_cast<const TBasicTextPattern*>(basic[i]);
      // One pattern that is not number-aware, or does not read as a number, turns the whole
      // question into a short answer, since Moodle fixes the type for a question and not for an
      // answer.
      numbers = numbers && b->IsNumberAware() && TFixedPointDecimal::Parse(b->CriterionText());
      if (i == 0) caseSensitive = b->IsCaseSensitive();
      else mixedCase = mixedCase || b->IsCaseSensitive() != caseSensitive;
    }
    if (numbers) {
      type = "numerical";
      for (const TTextPattern* p : basic) {
        // The cast is sound because the loop over all the patterns put nothing else into basic.
        auto* b = static_cast<const TBasicTextPattern*>(p);
        body += "    <answer fraction=\"" + Fixed(fraction(b->Quality())) + "\" format=\"moodle_auto_format\"><text>" +
                PlainDecimal(b->CriterionText()).value_or("0") + "</text><tolerance>" +
                PlainDecimal(b->Precision()).value_or("0") + "</tolerance></answer>\n";
      }
      body += "    <unitgradingtype>0</unitgradingtype>\n    <unitpenalty>0</unitpenalty>\n    <showunits>3</showunits>\n"
              "    <unitsleft>0</unitsleft>\n";
      return true;
    }
    type = "shortanswer";
    if (mixedCase) Note(q, TNoteKind::Mapped, "some patterns heed letter case and others do not; Moodle decides once a question (letter case heeded)");
    // With mixed patterns the stricter reading wins, so an answer Moodle accepts does not pass by
    // letter case alone.
    body += std::string("    <usecase>") + (caseSensitive || mixedCase ? "1" : "0") + "</usecase>\n";
    for (const TTextPattern* p : basic) {
      auto* b = static_cast<const TBasicTextPattern*>(p);
      std::string answer;
      for (char c : b->CriterionText()) {
        // In a Moodle short answer a bare "*" matches anything. Where the pattern means the
        // character itself, it is written as "\*".
        if (c == '*' && !b->AreWildcardsSupported()) answer += "\\*";
        else answer += c;
      }
      const std::string shown = "\"" + U8(b->CriterionText()) + "\"";
      if (b->AreWildcardsSupported() && b->CriterionText().find('?') != std::string::npos)
        Note(q, TNoteKind::Mapped, "the pattern " + shown + ": Moodle has no \"?\" wildcard and takes it as it is");
      if (!b->AreSpacesConsidered())
        Note(q, TNoteKind::Mapped, "the pattern " + shown + " ignores spaces; Moodle compares them");
      if (b->IsNumberAware() && b->CriterionText().find_first_of("0123456789") != std::string::npos) {
        bool piece = false;
        size_t start = 0;
        const std::string& t = b->CriterionText();
        // Splits the pattern at spaces and looks for a piece that is a number by itself: "5 km"
        // yields "5" and is noted, while "abc5" is not. An end of t.size() pushes start past the
        // limit and ends the loop.
        while (start <= t.size()) {
          size_t end = t.find(' ', start);
          if (end == std::string::npos) end = t.size();
          piece = piece || (end > start && TFixedPointDecimal::Parse(std::string_view(t).substr(start, end - start)));
          start = end + 1;
        }
        if (piece) Note(q, TNoteKind::Mapped, "the pattern " + shown + ": Moodle compares its numbers as text");
      }
      body += "    <answer fraction=\"" + Fixed(fraction(b->Quality())) + "\" format=\"moodle_auto_format\"><text>" +
              XmlEscape(U8(answer)) + "</text></answer>\n";
    }
    return true;
  }

  bool Matching(const TBindQuestion& q, std::string& type, std::string& body) {
    OwnModifiers(q, false, false);
    // Items are partners by index, so the shorter side sets the number of pairs. Left items beyond
    // it are dropped with a note; right items beyond it are kept below.
    const int pairs = std::min(q.Left().Count(), q.Right().Count());
    if (pairs == 0) {
      LeftOut(q, "no pairs");
      return false;
    }
    if (q.Left().Count() > pairs) Note(q, TNoteKind::LeftOut, "the left items without a partner");
    if (q.LeftItemsUsed() != 0 || q.RightExtraItemsUsed() != 0)
      Note(q, TNoteKind::LeftOut, "the number of pairs and extra items an attempt uses (Moodle shows them all)");
    Note(q, TNoteKind::Mapped, std::string(Strict(q) ? "all-or-nothing scoring" : "velk's lax scoring (a wrong pair takes a share away)") +
                                   " has no Moodle form; Moodle gives each right pair its share");
    type = "matching";
    body += "    <shuffleanswers>true</shuffleanswers>\n" + CombinedFeedback();
    // Runs over the right items, not the pairs. With 3 pairs and 5 right items the last two get an
    // empty left side, the form Moodle uses for extra wrong answers.
    for (int i = 0; i < q.Right().Count(); ++i) {
      TRichOut left;
      if (i < pairs) left = Rich(q, q.Left().GetItem(i).Content());
      body += "    <subquestion format=\"html\"><text>" + Cdata(left.Html) +
              "</text>" + left.Files + "<answer><text>" + Plain(q, q.Right().GetItem(i).Content()) + "</text></answer></subquestion>\n";
    }
    return true;
  }

  bool Ordering(const TSequenceQuestion& q, std::string& type, std::string& body) {
    OwnModifiers(q, false, false);
    if (q.Sequence().Count() == 0) {
      LeftOut(q, "no items");
      return false;
    }
    if (q.Trash().Count() > 0) Note(q, TNoteKind::LeftOut, "the distractors (Moodle's ordering questions have none)");
    if (q.TrashItemsUsed() != 0 && q.Trash().Count() > 0) Note(q, TNoteKind::LeftOut, "the number of distractors an attempt uses");
    const bool strict = Strict(q);
    if (!strict)
      Note(q, TNoteKind::Mapped, "velk's lax scoring (by the items placed and the agreement of their order) is Moodle's "
                                 "grading RELATIVE_ALL_PREVIOUS_AND_NEXT");
    // A count of 0, or one that covers the whole sequence, means that all items are used. With 5
    // items, 3 gives 3, while 5 gives 0.
    const int used = q.SequenceItemsUsed() > 0 && q.SequenceItemsUsed() < q.Sequence().Count() ? q.SequenceItemsUsed() : 0;
    type = "ordering";
    // Selection and grading are written by name, which the reader's Ordering accepts as well as
    // the numbers.
    body += std::string("    <layouttype>VERTICAL</layouttype>\n    <selecttype>") + (used ? "RANDOM" : "ALL") +
            "</selecttype>\n    <selectcount>" + std::to_string(used) + "</selectcount>\n    <gradingtype>" +
            (strict ? "ALL_OR_NOTHING" : "RELATIVE_ALL_PREVIOUS_AND_NEXT") +
            "</gradingtype>\n    <showgrading>SHOW</showgrading>\n    <numberingstyle>none</numberingstyle>\n" + CombinedFeedback();
    // The fraction carries the position, counted from 1, not a percentage; the reader sorts by it.
    for (int i = 0; i < q.Sequence().Count(); ++i)
      body += "    " + TextElement("answer", Rich(q, q.Sequence().GetItem(i).Content()), " fraction=\"" + std::to_string(i + 1) + "\"") + "\n";
    return true;
  }

  // Held by reference, so the document has to outlive the writer.
  const TDocument& Doc_;
  TExportResult R_;
  std::string Out_;
  bool Changed_ = false;
  int Pictures_ = 0;
};

}  // namespace

// Makes a fresh writer for each call, as Run empties the one it is called on.
TExportResult ExportMoodleXml(const TDocument& doc) { return TWriter(doc).Run(); }

}  // namespace velk::cli
