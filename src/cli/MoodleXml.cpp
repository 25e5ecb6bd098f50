// The Moodle XML reader: <quiz> with <question type="..."> elements, read by expat into a small
// tree and mapped question by question. A document type declaration (and so every entity
// declaration) is refused, so no entity can expand; the tree is at most kMaxDepth deep.
#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "cli/Import.h"
#include "tech/Text.h"

namespace velk::cli {

namespace {

// The root counts as level one, so a 65th open element stops the parse. The limit also bounds the
// recursion when the tree is destroyed, since a node owns its children.
constexpr int kMaxDepth = 64;

// Children are held by pointer, so the address of a node stays good while its parent's list grows.
// The parser's stack and the lists from All rely on that.
struct TXmlNode {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Attributes;
  std::string Text;  // the character data directly inside
  std::vector<std::unique_ptr<TXmlNode>> Children;
  TPlace Place;

  // Looks at direct children alone and returns the first match, or null. TextOf, Rich and Feedback
  // take that null as "absent", so their callers pass the result on unchecked.
  const TXmlNode* Child(std::string_view name) const {
    for (const auto& c : Children)
      if (c->Name == name) return c.get();
    return nullptr;
  }
  std::vector<const TXmlNode*> All(std::string_view name) const {
    std::vector<const TXmlNode*> list;
    for (const auto& c : Children)
      if (c->Name == name) list.push_back(c.get());
    return list;
  }
  // Null means the attribute is missing, while an empty value gives a pointer to an empty string.
  // Rich and Question tell the two apart.
  const std::string* Attribute(std::string_view name) const {
    for (const auto& a : Attributes)
      if (a.first == name) return &a.second;
    return nullptr;
  }
};

// Strips the four whitespace characters of XML from both ends; a no-break space stays. Text made
// of blanks alone becomes empty.
std::string TrimText(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// The state the expat callbacks share, handed to them as user data. Root owns the tree; Stack
// holds plain pointers to the elements still open, the innermost last, so new children and text go
// to Stack.back().
struct TParse {
  XML_Parser Parser = nullptr;
  std::unique_ptr<TXmlNode> Root;
  std::vector<TXmlNode*> Stack;
  std::string Error;  // our own reason to stop
  TPlace ErrorPlace;

  // Expat counts lines from 1 but columns from 0, hence the 1 added to the column alone.
  TPlace Here() const {
    return {int(XML_GetCurrentLineNumber(Parser)), int(XML_GetCurrentColumnNumber(Parser)) + 1};
  }
  // The first reason and its place win, because expat may still deliver a few callbacks after it
  // is told to stop. Stopping for good (XML_FALSE) makes XML_Parse return an error, and ParseXml
  // then reports Error instead of expat's own text.
  void Stop(const std::string& why) {
    if (Error.empty()) {
      Error = why;
      ErrorPlace = Here();
    }
    XML_StopParser(Parser, XML_FALSE);
  }
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto* p = static_cast<TParse*>(data);
  // An exception must not travel through expat's C frames, so it is turned into a stop here and in
  // OnText.
  try {
    if (int(p->Stack.size()) >= kMaxDepth) {
      p->Stop("the elements are nested more than " + std::to_string(kMaxDepth) + " deep");
      return;
    }
    auto node = std::make_unique<TXmlNode>();
    node->Name = name;
    node->Place = p->Here();
    // Expat passes names and values in turn, closed by a null pointer, so the step is two.
    for (size_t i = 0; attributes[i]; i += 2) node->Attributes.emplace_back(attributes[i], attributes[i + 1]);
    // Taken before the move below, which leaves node empty.
    TXmlNode* raw = node.get();
    if (p->Stack.empty()) {
      p->Root = std::move(node);
    } else {
      p->Stack.back()->Children.push_back(std::move(node));
    }
    p->Stack.push_back(raw);
  } catch (const std::exception&) {
    p->Stop("out of memory");
  }
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* p = static_cast<TParse*>(data);
  // After a stop in OnStart, expat may still report the end of an empty element that was not
  // pushed, so the stack is checked before the pop.
  if (!p->Stack.empty()) p->Stack.pop_back();
}

void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  auto* p = static_cast<TParse*>(data);
  if (p->Stack.empty()) return;
  try {
    // Appended, because expat may deliver one run of text in several pieces, for example around
    // line ends, references and chunk borders.
    p->Stack.back()->Text.append(s, size_t(len));
  } catch (const std::exception&) {
    p->Stop("out of memory");
  }
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<TParse*>(data)->Stop("a document type declaration is not allowed in Moodle XML");
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                      const XML_Char*, const XML_Char*) {
  static_cast<TParse*>(data)->Stop("an entity declaration is not allowed in Moodle XML");
}

// Windows-1251, which expat does not know by itself.
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  std::string n;
  // Encoding names ignore letter case; lowering ASCII letters by hand keeps the locale out of it.
  for (const char* c = name; *c; ++c) n += char(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
  if (n != "windows-1251" && n != "cp1251") return XML_STATUS_ERROR;
  // In this encoding one byte is one character, so the table is enough: no convert function is
  // needed, and with no data there is nothing to release.
  for (int i = 0; i < 256; ++i) info->map[i] = int(Cp1251ToUnicode(static_cast<unsigned char>(i)));
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

std::unique_ptr<TXmlNode> ParseXml(std::string_view text, const std::string& file) {
  TParse p;
  p.Parser = XML_ParserCreate(nullptr);
  if (!p.Parser) throw FileError(file, "out of memory");
  // Frees the parser on the throws below as well as on the normal return.
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> guard(p.Parser, XML_ParserFree);
  XML_SetUserData(p.Parser, &p);
  XML_SetElementHandler(p.Parser, OnStart, OnEnd);
  XML_SetCharacterDataHandler(p.Parser, OnText);
  XML_SetStartDoctypeDeclHandler(p.Parser, OnDoctype);
  XML_SetEntityDeclHandler(p.Parser, OnEntity);
  XML_SetUnknownEncodingHandler(p.Parser, OnUnknownEncoding, nullptr);
  // XML_Parse takes its length as an int, so the text goes in by pieces of 1 MiB. A text of 2.5
  // MiB takes three calls, the last with half a MiB and the final flag set.
  constexpr size_t kChunk = 1 << 20;
  size_t at = 0;
  // The body runs once even for an empty text: that call has length 0 and the final flag, which
  // lets expat report the missing element.
  do {
    const size_t n = std::min(kChunk, text.size() - at);
    const bool last = at + n == text.size();
    if (XML_Parse(p.Parser, text.data() + at, int(n), last) != XML_STATUS_OK) {
      // When a callback stopped the parse, its reason and place are used, since expat would merely
      // say that parsing was aborted.
      const TPlace place = p.Error.empty() ? p.Here() : p.ErrorPlace;
      const std::string why = p.Error.empty() ? std::string("the XML is not well formed: ") + XML_ErrorString(XML_GetErrorCode(p.Parser))
                                              : p.Error;
      throw ECliError(file + ":" + std::to_string(place.Line) + ":" + std::to_string(place.Column) + ": " + why, true);
    }
    at += n;
  } while (at < text.size());
  if (!p.Root) throw FileError(file, "the XML holds no element");
  return std::move(p.Root);
}

// Walks the questions in document order, fills one TImportQuestion for each that is not a category
// and hands it to the builder. The builder is held by reference and has to outlive the reader.
class TMoodleReader {
 public:
  TMoodleReader(const std::string& file, TImportBuilder& builder) : File_(file), B_(builder) {}

  void Run(const TXmlNode& quiz) {
    // Order matters: a category entry sets Category_ for the questions after it, up to the next
    // category. Other elements under <quiz> are passed over.
    for (const auto& child : quiz.Children)
      if (child->Name == "question") Question(*child);
  }

 private:
  // FailAt has to throw: this function is marked as not returning, and BoolOf ends in it without a
  // return value.
  [[noreturn]] void Fail(const TXmlNode& at, const std::string& message) const { B_.FailAt(at.Place, message); }

  // The text of <name><text>...</text></name> and the like.
  static std::string TextOf(const TXmlNode* node) {
    // The content of a <text> child is returned as it stands, while text put straight into the
    // element is trimmed, which drops the indentation around it.
    if (!node) return {};
    const TXmlNode* t = node->Child("text");
    return t ? t->Text : TrimText(node->Text);
  }
  std::string Scalar(const TXmlNode& q, std::string_view name) const {
    const TXmlNode* n = q.Child(name);
    return n ? TrimText(n->Text) : std::string();
  }
  double Number(const TXmlNode& at, std::string_view text, std::string_view what) const {
    const std::string t = TrimText(text);
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be a number, so "1,5" fails because reading ends at the comma. The
    // finite check is needed since from_chars also accepts "inf" and "nan".
    if (t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v))
      Fail(at, std::string(what) + " \"" + ExcerptUtf8(t) + "\" is not a number");
    return v;
  }
  double NumberOf(const TXmlNode& q, std::string_view name, double fallback) const {
    const TXmlNode* n = q.Child(name);
    // An element that is present but blank counts as missing and gives the fallback; BoolOf
    // differs here.
    if (!n || TrimText(n->Text).empty()) return fallback;
    return Number(*n, n->Text, std::string("<") + std::string(name) + ">");
  }
  bool BoolOf(const TXmlNode& q, std::string_view name, bool fallback) const {
    const TXmlNode* n = q.Child(name);
    if (!n) return fallback;
    const std::string t = TrimText(n->Text);
    if (t == "1" || t == "true") return true;
    // A blank element means false even where the fallback is true: <single></single> gives false,
    // a missing <single> gives true.
    if (t == "0" || t == "false" || t.empty()) return false;
    Fail(*n, "<" + std::string(name) + "> is true, false, 1 or 0, not \"" + ExcerptUtf8(t) + "\"");
  }
  // A formatted text with the files beside it.
  TImportText Rich(const TXmlNode* node, TTextFormat fallback = TTextFormat::Moodle) const {
    TImportText t;
    if (!node) return t;
    // The place starts as the element's own and moves to its <text> if there is one, so a later
    // message points at the text itself.
    t.Place = node->Place;
    const std::string* format = node->Attribute("format");
    t.Format = format ? TextFormatFromName(*format) : fallback;
    if (const TXmlNode* text = node->Child("text")) {
      t.Raw = text->Text;
      t.Place = text->Place;
    }
    for (const TXmlNode* f : node->All("file")) {
      const std::string* encoding = f->Attribute("encoding");
      // A file without the attribute is taken as base64; one that names another encoding, even an
      // empty one, is skipped. The content is stored undecoded.
      if (encoding && *encoding != "base64") continue;
      TImportFile file;
      if (const std::string* n = f->Attribute("name")) file.Name = *n;
      if (const std::string* path = f->Attribute("path")) file.Path = *path;
      file.Base64 = f->Text;
      file.Place = f->Place;
      t.Files.push_back(std::move(file));
    }
    return t;
  }
  void Feedback(const TXmlNode* node, TImportQuestion& q) const {
    // Feedback is counted, not kept.
    if (node && !Rich(node).Empty()) ++q.Feedback;
  }
  double Fraction(const TXmlNode& answer) const {
    const std::string* f = answer.Attribute("fraction");
    if (!f) return 0;
    const double v = Number(answer, *f, "the fraction");
    // The margin of 1e-9 lets rounding noise at the ends through. The result is a share: "50"
    // becomes 0.5, and a missing attribute above gives 0.
    if (v < -100 - 1e-9 || v > 100 + 1e-9) Fail(answer, "the fraction " + *f + " is not from -100 to 100");
    return v / 100.0;
  }

  void Question(const TXmlNode& node) {
    const std::string* type = node.Attribute("type");
    if (!type || type->empty()) Fail(node, "a <question> without its type (type=\"multichoice\" and the like)");
    if (*type == "category") {
      // A category entry yields no question of its own; it replaces the current path.
      Category_ = CategoryPath(TextOf(node.Child("category")));
      return;
    }
    TImportQuestion q;
    q.TypeName = *type;
    q.Place = node.Place;
    q.Category = Category_;
    q.Name = TrimText(TextOf(node.Child("name")));
    q.Text = Rich(node.Child("questiontext"));
    q.Weight = NumberOf(node, "defaultgrade", 1);
    q.Penalty = NumberOf(node, "penalty", 0);
    q.Hidden = BoolOf(node, "hidden", false);
    q.IdNumber = Scalar(node, "idnumber");
    if (const TXmlNode* tags = node.Child("tags"))
      for (const TXmlNode* tag : tags->All("tag")) {
        const std::string t = TrimText(TextOf(tag));
        if (!t.empty()) q.Tags.emplace_back(t, tag->Place);
      }
    for (const char* f : {"generalfeedback", "correctfeedback", "partiallycorrectfeedback", "incorrectfeedback"})
      Feedback(node.Child(f), q);
    for (const TXmlNode* h : node.All("hint")) Feedback(h, q);
    if (const TXmlNode* image = node.Child("image_base64"))
      q.Notes.push_back({image->Place, TNoteKind::LeftOut, "the picture of the old <image> form"});
    const std::string& t = *type;
    if (t == "multichoice") {
      q.Kind = TImportKind::Choice;
      q.Single = BoolOf(node, "single", true);
      // Shuffling is off when the element is missing, whereas a missing <single> above means one
      // choice.
      q.Shuffle = BoolOf(node, "shuffleanswers", false);
      Answers(node, q, TTextFormat::Moodle);
    } else if (t == "truefalse") {
      q.Kind = TImportKind::TrueFalse;
      double trueFraction = 0, falseFraction = 0;
      bool first = true;
      for (const TXmlNode* a : node.All("answer")) {
        std::string word = TrimText(TextOf(a));
        for (char& c : word) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // An answer that is neither "true" nor "false", such as a translated word, is judged by
        // position: the first counts as true, a later one as false.
        const bool isTrue = word == "true" || (word != "false" && first);
        (isTrue ? trueFraction : falseFraction) = Fraction(*a);
        Feedback(a->Child("feedback"), q);
        first = false;
      }
      // A tie goes to true, which also covers a question without answers, where both stay 0.
      q.TrueIsRight = trueFraction >= falseFraction;
    } else if (t == "shortanswer") {
      q.Kind = TImportKind::ShortAnswer;
      q.CaseSensitive = BoolOf(node, "usecase", false);
      Answers(node, q, TTextFormat::Plain);
    } else if (t == "numerical") {
      q.Kind = TImportKind::Numerical;
      Answers(node, q, TTextFormat::Plain);
      if (const TXmlNode* units = node.Child("units"))
        if (!units->All("unit").empty())
          q.Notes.push_back({units->Place, TNoteKind::LeftOut, "the units (velk compares the number alone)"});
    } else if (t == "matching") {
      q.Kind = TImportKind::Matching;
      for (const TXmlNode* sub : node.All("subquestion")) {
        // Rich reads the <text> directly under the subquestion, so the text of the nested <answer>
        // does not leak into the left side.
        TImportText left = Rich(sub);
        TImportText right = Rich(sub->Child("answer"), TTextFormat::Plain);
        right.Format = TTextFormat::Plain;  // Moodle shows the answers as plain text
        right.Raw = TrimText(right.Raw);
        q.Pairs.emplace_back(std::move(left), std::move(right));
      }
    } else if (t == "ordering") {
      Ordering(node, q);
    } else {
      // The question is still added, with the reason set, so the builder learns of it too.
      q.LeftOutReason = LeftOutReason(t);
    }
    B_.Add(q);
  }

  static std::string LeftOutReason(const std::string& t) {
    if (t == "description") return "a description holds no question";
    if (t == "essay") return "velk has no question for free-text answers";
    if (t == "multianswer" || t == "cloze") return "embedded answers (Cloze) have no velk form";
    if (t == "ddwtos" || t == "ddimageortext" || t == "ddmarker" || t == "gapselect")
      return "drag-and-drop and select-missing-word questions have no velk form";
    if (t == "calculated" || t == "calculatedsimple" || t == "calculatedmulti")
      return "calculated questions (formulas with wildcards) have no velk form";
    if (t == "random" || t == "randomsamatch") return "Moodle draws random questions from a category; velk draws through its profile";
    return "unknown question type \"" + ExcerptUtf8(t) + "\"";
  }

  void Answers(const TXmlNode& node, TImportQuestion& q, TTextFormat format) const {
    for (const TXmlNode* a : node.All("answer")) {
      TImportAnswer answer;
      answer.Text = Rich(a, format);
      // Set again because a format attribute on the answer would have overridden the fallback
      // given to Rich.
      if (format == TTextFormat::Plain) answer.Text.Format = TTextFormat::Plain;
      answer.Fraction = Fraction(*a);
      answer.Place = a->Place;
      if (const TXmlNode* tolerance = a->Child("tolerance")) answer.Tolerance = TrimText(tolerance->Text);
      Feedback(a->Child("feedback"), q);
      q.Answers.push_back(std::move(answer));
    }
  }

  // The ordering question type: the answers in document order, each with its position as its
  // fraction; the grading and the selection of items by name or by their older numbers.
  void Ordering(const TXmlNode& node, TImportQuestion& q) const {
    q.Kind = TImportKind::Ordering;
    std::vector<std::pair<double, TImportAnswer>> items;
    // One answer without a readable number turns sorting off for the whole question, and document
    // order stands. Fractions 2, 3, 1 put the third answer first; equal numbers keep their
    // document order.
    bool numbered = true;
    for (const TXmlNode* a : node.All("answer")) {
      TImportAnswer answer;
      answer.Text = Rich(a, TTextFormat::Moodle);
      answer.Place = a->Place;
      // Read here and not through Fraction, which would divide by 100 and refuse positions above
      // 100.
      double position = 0;
      const std::string* f = a->Attribute("fraction");
      const std::string ft = f ? TrimText(*f) : std::string();
      auto r = std::from_chars(ft.data(), ft.data() + ft.size(), position);
      if (ft.empty() || r.ec != std::errc() || r.ptr != ft.data() + ft.size()) numbered = false;
      Feedback(a->Child("feedback"), q);
      items.emplace_back(position, std::move(answer));
    }
    if (numbered)
      std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& item : items) q.Answers.push_back(std::move(item.second));
    static const char* const kGradings[] = {"ALL_OR_NOTHING", "ABSOLUTE_POSITION", "RELATIVE_NEXT_EXCLUDE_LAST",
                                            "RELATIVE_NEXT_INCLUDE_LAST", "RELATIVE_ONE_PREVIOUS_AND_NEXT",
                                            "RELATIVE_ALL_PREVIOUS_AND_NEXT", "LONGEST_ORDERED_SUBSET",
                                            "LONGEST_CONTIGUOUS_SUBSET", "RELATIVE_TO_CORRECT"};
    std::string grading = Scalar(node, "gradingtype");
    if (grading.empty()) grading = "RELATIVE_NEXT_EXCLUDE_LAST";
    int number = 0;
    // A grading given by name fails to parse and is kept as it is; a whole number is translated
    // through the table.
    auto r = std::from_chars(grading.data(), grading.data() + grading.size(), number);
    if (r.ec == std::errc() && r.ptr == grading.data() + grading.size()) {
      // The element is sure to exist here: the default is a name, so a number can come from
      // <gradingtype> alone. Valid numbers start at -1, hence the shift by one: -1 gives
      // ALL_OR_NOTHING, 0 ABSOLUTE_POSITION and 7 RELATIVE_TO_CORRECT.
      if (number < -1 || number > 7) Fail(*node.Child("gradingtype"), "unknown grading type " + grading);
      grading = kGradings[number + 1];
    }
    q.Grading = grading;
    std::string select = Scalar(node, "selecttype");
    if (select == "1") select = "RANDOM";
    if (select == "2") select = "CONTIGUOUS";
    const double count = NumberOf(node, "selectcount", 0);
    // With another selection, or a count below 2, the question keeps its defaults. The upper bound
    // keeps the conversion to int in range; a count of 2.7 is cut to 2.
    if ((select == "RANDOM" || select == "CONTIGUOUS") && count >= 2 && count < 1e6) {
      q.ItemsUsed = int(count);
      q.Contiguous = select == "CONTIGUOUS";
    }
  }

  std::string File_;
  TImportBuilder& B_;
  std::vector<std::string> Category_;
};

}  // namespace

TImportResult ImportMoodleXml(std::string_view text, const std::string& fileName, const std::string& title) {
  // The tree has to live until Run is done, as the reader works on references into it. The root's
  // name is checked before the builder is made, so other XML is refused with its place.
  std::unique_ptr<TXmlNode> root = ParseXml(text, fileName);
  if (root->Name != "quiz")
    throw ECliError(fileName + ":" + std::to_string(root->Place.Line) + ":" + std::to_string(root->Place.Column) +
                        ": not Moodle XML: the document is <" + ExcerptUtf8(root->Name) + ">, not <quiz>", true);
  TImportBuilder builder(fileName, title, text.size());
  TMoodleReader reader(fileName, builder);
  reader.Run(*root);
  return builder.Finish();
}

}  // namespace velk::cli
