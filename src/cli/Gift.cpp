// The GIFT reader: Moodle's plain-text quiz format, as teachers write it by hand.
//
// Questions are separated by blank lines; a line whose first characters (after blanks) are "//" is
// a comment. A question is [::name::] [[format]] text { answers } [more text], where the answers
// decide the type: T/F, #numbers, =right ~wrong options, =a -> b pairs, or =typed answers only.
// "$CATEGORY: a/b" puts the following questions into that category. The characters ~ = # { } :
// and \ are written \~ \= \# \{ \} \: \\ where they mean themselves; \n is a line break.
#include <algorithm>
#include <charconv>

#include "cli/Import.h"
#include "cli/Yaml.h"

namespace velk::cli {

namespace {

// Turns GIFT text into questions for a TImportBuilder. Run cuts the input into blocks, Block takes
// off a category line, Question splits name, format, text and answers, and Answers picks the kind
// of question. Each block is a TSpan, a joined text that remembers where its pieces came from; the
// helpers pass positions in the span to each other, and At turns them into lines and columns of
// the input. Escapes stay in the span until a piece is cut out, so the scans can step over an
// escaped marker.
constexpr const char* kGap = "_____";

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A part of the input as one text with the place of each of its characters.
struct TSpan {
  std::string Text;
  // (position in Text, offset in the input) at the start of each piece taken from one line.
  std::vector<std::pair<size_t, size_t>> Map;
  // The search key pairs pos with the largest size_t, so a piece that starts exactly at pos is
  // counted as begun. With Map {(0, 10), (5, 40)}, position 5 gives 40 and position 7 gives 40 + 2
  // = 42. A position past the end runs on from the last piece, and an empty Map gives 0.
  size_t Offset(size_t pos) const {
    auto it = std::upper_bound(Map.begin(), Map.end(), std::make_pair(pos, size_t(-1)));
    if (it == Map.begin()) return Map.empty() ? 0 : Map[0].second;
    --it;
    return it->second + (pos - it->first);
  }
};

// Position of the first c at or after from that is not escaped by a backslash, or npos.
size_t FindUnescaped(std::string_view s, char c, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i) {
    // A backslash hides the next character whatever it is: in two backslashes followed by {, the
    // first hides the second and the brace is found.
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}
// The same scan for a string: a backslash in front of "->" hides its first character, and the rest
// no longer matches. To limit a search, callers cut s at its end and pass the start as from, which
// keeps the result a position in the whole span.
size_t FindUnescaped(std::string_view s, std::string_view what, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s.substr(i, what.size()) == what) return i;
  }
  return std::string_view::npos;
}

// Works in one pass from left to right, so two backslashes and an n give a backslash and an n, not
// a line break. A backslash before a character that is not in the list stays in the text, as does
// one at the very end; \frac comes out unchanged.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char n = s[i + 1];
      if (n == 'n') {
        out += '\n';
        ++i;
        continue;
      }
      if (n == '~' || n == '=' || n == '#' || n == '{' || n == '}' || n == ':' || n == '\\') {
        out += n;
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// [begin, end) of s without blanks at either end.
std::pair<size_t, size_t> Trimmed(std::string_view s, size_t begin, size_t end) {
  while (begin < end && Blank(s[begin])) ++begin;
  while (end > begin && Blank(s[end - 1])) --end;
  return {begin, end};
}

std::string Trim(std::string_view s) {
  auto [b, e] = Trimmed(s, 0, s.size());
  return std::string(s.substr(b, e - b));
}

// Reads one input from top to bottom. Text_ is a view and B_ a reference, so the text and the
// builder must outlive the reader. Category_ is carried from block to block, which makes the order
// of the blocks matter.
class TGiftReader {
 public:
  TGiftReader(std::string_view text, const std::string& file, TImportBuilder& builder)
      : Text_(text), File_(file), B_(builder) {
    // The entry for offset 0 means that At finds a line start at or before whatever offset it is
    // given, even in an empty text.
    LineStarts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') LineStarts_.push_back(i + 1);
  }

  void Run() {
    // The byte-order mark is passed over by moving start and not by cutting Text_, so offsets
    // still refer to the whole input.
    size_t start = Text_.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    TSpan block;
    auto flush = [&] {
      if (!block.Text.empty()) Block(block);
      block = TSpan();
    };
    while (start < Text_.size()) {
      size_t end = Text_.find('\n', start);
      if (end == std::string_view::npos) end = Text_.size();
      const std::string_view line = Text_.substr(start, end - start);
      const size_t first = line.find_first_not_of(" \t\r");
      // A comment line takes neither branch: it adds nothing and does not end the block, so a
      // question goes on below a comment in its middle.
      if (first == std::string_view::npos) {
        flush();
      } else if (line.substr(first, 2) != "//") {
        // The line break is added before the size is recorded, so the Map entry points at the
        // first character of the new line and not at the break.
        if (!block.Text.empty()) block.Text += '\n';
        std::string_view content = line;
        if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        block.Map.emplace_back(block.Text.size(), start);
        block.Text += content;
      }
      // When the last line has no newline, end is the size of the text and start becomes one more,
      // which ends the loop.
      start = end + 1;
    }
    // The last question need not have a blank line after it.
    flush();
  }

 private:
  // The place of an offset; columns count characters. Places are asked mostly in rising order, so
  // the count goes on from the last place asked when that lies before on the same line.
  TPlace At(size_t offset) const {
    auto it = std::upper_bound(LineStarts_.begin(), LineStarts_.end(), offset);
    const size_t lineStart = *(it - 1);
    size_t from = lineStart;
    int column = 1;
    // The remembered place is used only if it lies on this line and not past offset; otherwise the
    // count starts again at the line start. LastOffset_ begins as npos, which fails the second
    // test, so the first call counts from the line start too.
    if (LastOffset_ >= lineStart && LastOffset_ <= offset) {
      from = LastOffset_;
      column = LastColumn_;
    }
    // UTF-8 continuation bytes (10xxxxxx) are not counted. In a line that starts with "é=", the =
    // is at byte 2 of the line, and its column is 2, not 3.
    for (size_t i = from; i < offset && i < Text_.size(); ++i)
      if ((uint8_t(Text_[i]) & 0xC0) != 0x80) ++column;
    LastOffset_ = offset;
    LastColumn_ = column;
    return {int(it - LineStarts_.begin()), column};
  }
  TPlace At(const TSpan& span, size_t pos) const { return At(span.Offset(pos)); }
  // Callers go on without a return after this call; the check in Numerical, for one, dereferences
  // its value on the next line. FailAt therefore must not come back.
  [[noreturn]] void Fail(const TSpan& span, size_t pos, const std::string& message) const {
    B_.FailAt(At(span, pos), message);
  }

  void Block(const TSpan& span) {
    std::string_view s = span.Text;
    auto [b, e] = Trimmed(s, 0, s.size());
    if (b == e) return;
    static constexpr std::string_view kCategory = "$CATEGORY:";
    if (s.substr(b, kCategory.size()) == kCategory) {
      size_t lineEnd = s.find('\n', b);
      if (lineEnd == std::string_view::npos || lineEnd > e) lineEnd = e;
      // The category holds for the following blocks until another such line replaces it. Its
      // question may also start on the very next line, without a blank one between; the rest of
      // the block is then read as that question.
      Category_ = CategoryPath(s.substr(b + kCategory.size(), lineEnd - b - kCategory.size()));
      auto [qb, qe] = Trimmed(s, lineEnd, e);
      if (qb < qe) Question(span, qb, qe);
      return;
    }
    Question(span, b, e);
  }

  // Begin is one past the marker, so Begin - 1 is the marker itself, which callers use for places
  // and errors. The text is not trimmed yet and may still hold a weight and a feedback.
  struct TItem {
    char Marker;
    size_t Begin, End;  // the item's text after the marker, in the span
  };

  // The =/~ items of an answer block [b, e); text before the first marker is an error.
  std::vector<TItem> Items(const TSpan& span, size_t b, size_t e) const {
    std::string_view s = span.Text;
    std::vector<TItem> items;
    for (size_t i = b; i < e; ++i) {
      if (s[i] == '\\') {
        ++i;
        continue;
      }
      if (s[i] == '=' || s[i] == '~') {
        if (items.empty()) {
          auto [tb, te] = Trimmed(s, b, i);
          if (tb < te) Fail(span, tb, "an answer starts with \"=\" (right) or \"~\" (wrong); write \\= or \\~ for the character itself");
        } else {
          // An item is pushed with e as its end, and the next marker shortens it. "=a ~b" read
          // from 0 gives [1, 3) and then [4, 5).
          items.back().End = i;
        }
        items.push_back({s[i], i + 1, e});
      }
    }
    // Only Answers can get here, after it has ruled out the true/false words and a leading #;
    // Numerical calls this when its text already starts with a marker.
    if (items.empty()) {
      auto [tb, te] = Trimmed(s, b, e);
      Fail(span, tb, "unknown kind of answers: expected T or F, #numbers, or answers starting with \"=\" or \"~\"");
      (void)te;
    }
    return items;
  }

  // An item's optional %N% weight; fraction gets N/100 and b moves past it.
  double Weight(const TSpan& span, size_t& b, size_t e, double fallback) const {
    std::string_view s = span.Text;
    while (b < e && Blank(s[b])) ++b;
    // Without a leading % the caller's fallback stands, and b has moved past the blanks only.
    if (b >= e || s[b] != '%') return fallback;
    const size_t close = s.find('%', b + 1);
    if (close == std::string_view::npos || close >= e) Fail(span, b, "a weight is written %N% (such as %50%): the closing % is missing");
    const auto value = PlainDecimal(s.substr(b + 1, close - b - 1));
    double v = 0;
    if (value) {
      const std::string& t = *value;
      std::from_chars(t.data(), t.data() + t.size(), v);
    }
    // A failed parse leaves v at 0, which is inside the range, so the missing value has to be
    // tested for itself.
    if (!value || v < -100 || v > 100)
      Fail(span, b + 1, "the weight \"" + std::string(s.substr(b + 1, close - b - 1)) + "\" is not a percentage from -100 to 100");
    b = close + 1;
    // "~%-25%x" gives -0.25 and leaves b at the x. A written weight replaces the marker's
    // fallback, so a "~" item can also earn part of the credit.
    return v / 100.0;
  }

  // Splits [b, e) at its first unescaped '#': the text and whether a feedback follows.
  size_t FeedbackAt(const TSpan& span, size_t b, size_t e, int& feedback) const {
    // The text is cut at e but keeps its start, so hash is a position in the span and can be
    // returned as the end of the answer text.
    const size_t hash = FindUnescaped(std::string_view(span.Text).substr(0, e), '#', b);
    if (hash == std::string_view::npos) return e;
    // An empty feedback is not counted, but its # still ends the text: "=a#" is the answer a with
    // no feedback.
    if (!Trim(std::string_view(span.Text).substr(hash + 1, e - hash - 1)).empty()) ++feedback;
    return hash;
  }

  TImportText Text(const TSpan& span, size_t b, size_t e, TTextFormat format) const {
    auto [tb, te] = Trimmed(span.Text, b, e);
    TImportText t;
    // Blanks are trimmed before the escapes are resolved, so a line break written as \n at either
    // end stays in the text.
    t.Raw = Unescape(std::string_view(span.Text).substr(tb, te - tb));
    t.Format = format;
    t.Place = At(span, tb < te ? tb : b);
    return t;
  }

  void Question(const TSpan& span, size_t b, size_t e) {
    std::string_view s = span.Text;
    TImportQuestion q;
    q.Place = At(span, b);
    q.Category = Category_;
    size_t p = b;
    if (s.substr(p, 2) == "::") {
      const size_t close = FindUnescaped(s.substr(0, e), "::", p + 2);
      if (close == std::string_view::npos) Fail(span, p, "the question's name is never closed by \"::\"");
      q.Name = Trim(Unescape(s.substr(p + 2, close - p - 2)));
      p = close + 2;
      while (p < e && Blank(s[p])) ++p;
    }
    TTextFormat format = TTextFormat::Moodle;
    if (p < e && s[p] == '[') {
      const size_t close = s.find(']', p);
      if (close != std::string_view::npos && close < e) {
        const std::string_view name = s.substr(p + 1, close - p - 1);
        // Brackets that hold something other than these four names are left in place as part of
        // the question's text.
        if (name == "html" || name == "moodle" || name == "plain" || name == "markdown") {
          format = TextFormatFromName(name);
          p = close + 1;
        }
      }
    }
    const size_t open = FindUnescaped(s.substr(0, e), '{', p);
    // A text without braces still goes to the builder, with a reason for leaving it out, instead
    // of being dropped here.
    if (open == std::string_view::npos) {
      q.TypeName = "description";
      q.Text = Text(span, p, e, format);
      q.LeftOutReason = "a text without answers (a description) holds no question";
      B_.Add(q);
      return;
    }
    size_t close = std::string_view::npos;
    for (size_t i = open + 1; i < e; ++i) {
      if (s[i] == '\\') {
        ++i;
        continue;
      }
      // Since a second open brace fails here, the first unescaped closing brace is the end of the
      // answers and no nesting has to be counted.
      if (s[i] == '{') Fail(span, i, "a \"{\" inside the answers opened at " + PlaceText(At(span, open)) + " (write \\{ for the character)");
      if (s[i] == '}') {
        close = i;
        break;
      }
    }
    if (close == std::string_view::npos)
      Fail(span, open, "the answers opened here by \"{\" are never closed by \"}\" (a blank line ends a question)");
    if (FindUnescaped(s.substr(0, e), '{', close + 1) != std::string_view::npos)
      Fail(span, FindUnescaped(s.substr(0, e), '{', close + 1), "a second set of answers in one question (GIFT has one)");
    // The text, with a gap mark where the answers stand when text follows them.
    const std::string after = Trim(Unescape(s.substr(close + 1, e - close - 1)));
    q.Text = Text(span, p, open, format);
    if (!after.empty()) {
      // Only the outer ends are trimmed, and the blanks beside the braces stay: "Two {=2} three"
      // becomes "Two _____ three". Format and Place keep what Text set above; only Raw is
      // replaced.
      std::string before = Unescape(s.substr(p, open - p));
      while (!before.empty() && Blank(before.front())) before.erase(0, 1);
      std::string tail = Unescape(s.substr(close + 1, e - close - 1));
      while (!tail.empty() && Blank(tail.back())) tail.pop_back();
      q.Text.Raw = before + kGap + tail;
    }
    if (q.Text.Empty() && !q.Name.empty()) {
      q.Text.Raw = q.Name;
      q.Notes.push_back({q.Place, TNoteKind::Mapped, "the question has no text; its name is the text"});
    }
    Answers(span, open + 1, close, format, q);
    B_.Add(q);
  }

  static std::string PlaceText(const TPlace& p) { return std::to_string(p.Line) + ":" + std::to_string(p.Column); }

  void Answers(const TSpan& span, size_t b, size_t e, TTextFormat format, TImportQuestion& q) {
    std::string_view s = span.Text;
    // General feedback after "####".
    const size_t general = FindUnescaped(s.substr(0, e), "####", b);
    if (general != std::string_view::npos) {
      if (!Trim(s.substr(general + 4, e - general - 4)).empty()) ++q.Feedback;
      e = general;
    }
    auto [tb, te] = Trimmed(s, b, e);
    if (tb == te) {
      q.TypeName = "essay";
      q.LeftOutReason = "velk has no question for free-text answers";
      return;
    }
    // True/false.
    {
      // Counted apart from q.Feedback because the word may turn out not to be T or F. "=a#x" is
      // then read again as an item further down, and its feedback would be counted twice.
      int feedback = 0;
      const size_t end = FeedbackAt(span, tb, te, feedback);
      const std::string word = Trim(s.substr(tb, end - tb));
      std::string upper;
      for (char c : word) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (upper == "T" || upper == "TRUE" || upper == "F" || upper == "FALSE") {
        q.Kind = TImportKind::TrueFalse;
        q.TypeName = "truefalse";
        q.TrueIsRight = upper[0] == 'T';
        q.Feedback += feedback;
        // A second feedback (for the wrong answer) may follow the first.
        if (end < te) FeedbackAt(span, end + 1, te, q.Feedback);
        return;
      }
    }
    if (s[tb] == '#') {
      Numerical(span, tb + 1, te, q);
      return;
    }
    const std::vector<TItem> items = Items(span, tb, te);
    bool pairs = false, wrong = false;
    // One item is enough to settle either flag. "=a =b" has neither and is a short answer, "=a ~b"
    // is a choice, and a single "->" makes the question matching whatever the markers are.
    for (const TItem& it : items) {
      pairs = pairs || FindUnescaped(s.substr(0, it.End), "->", it.Begin) != std::string_view::npos;
      wrong = wrong || it.Marker == '~';
    }
    if (pairs) {
      q.Kind = TImportKind::Matching;
      q.TypeName = "matching";
      for (const TItem& it : items) {
        const size_t arrow = FindUnescaped(s.substr(0, it.End), "->", it.Begin);
        // Because one arrow decides for the whole question, an item without an arrow is an error
        // here and not an answer of another kind.
        if (it.Marker != '=' || arrow == std::string_view::npos)
          Fail(span, it.Begin - 1, "every answer of a matching question is a pair \"=left -> right\"");
        const size_t end = FeedbackAt(span, arrow + 2, it.End, q.Feedback);
        q.Pairs.emplace_back(Text(span, it.Begin, arrow, format), Text(span, arrow + 2, end, TTextFormat::Plain));
      }
      return;
    }
    q.Kind = wrong ? TImportKind::Choice : TImportKind::ShortAnswer;
    q.TypeName = wrong ? "multichoice" : "shortanswer";
    for (const TItem& it : items) {
      size_t begin = it.Begin;
      TImportAnswer a;
      a.Place = At(span, it.Begin - 1);  // places are asked in rising order
      // Weight moves begin past the percentage, so it has to run before the two calls below, which
      // start from begin. Without a percentage "=" counts 1.0 and "~" counts 0.0.
      a.Fraction = Weight(span, begin, it.End, it.Marker == '=' ? 1.0 : 0.0);
      const size_t end = FeedbackAt(span, begin, it.End, q.Feedback);
      // The options of a choice follow the question's format; typed answers are taken as plain
      // text.
      a.Text = Text(span, begin, end, wrong ? format : TTextFormat::Plain);
      q.Answers.push_back(std::move(a));
    }
  }

  // "#v", "#v:tolerance", "#min..max", or "#=v:t =%50%v:t ~wrong" (each with its feedback).
  void Numerical(const TSpan& span, size_t b, size_t e, TImportQuestion& q) {
    std::string_view s = span.Text;
    q.Kind = TImportKind::Numerical;
    q.TypeName = "numerical";
    auto [tb, te] = Trimmed(s, b, e);
    if (tb == te) Fail(span, b, "a numerical answer follows \"#\": #value, #value:tolerance or #min..max");
    auto number = [&](size_t nb, size_t ne, TImportAnswer& a) {
      const auto trimmed = Trimmed(s, nb, ne);
      const size_t vb = trimmed.first, ve = trimmed.second;
      const std::string spec(s.substr(vb, ve - vb));
      a.Place = At(span, vb);
      const size_t range = spec.find("..");
      const size_t colon = spec.find(':');
      // at is where the part starts in spec, so the error points at the bad half: in "1..x" it is
      // 3, the x.
      auto check = [&](const std::string& t, size_t at) {
        const auto v = PlainDecimal(t);
        if (!v) Fail(span, vb + at, "\"" + t + "\" is not a number");
        return *v;
      };
      if (range != std::string::npos) {
        const std::string lo = check(spec.substr(0, range), 0), hi = check(spec.substr(range + 2), range + 2);
        if (DecimalLess(hi, lo)) Fail(span, vb, "the range " + spec + " ends below its start");
        // A range is stored in the same two fields as value:tolerance, as its middle and half its
        // width: 1..5 becomes 3 with tolerance 2.
        a.Text.Raw = DecimalMiddle(lo, hi);
        a.Tolerance = DecimalHalfDistance(lo, hi);
      } else if (colon != std::string::npos) {
        a.Text.Raw = check(spec.substr(0, colon), 0);
        a.Tolerance = check(spec.substr(colon + 1), colon + 1);
        if (a.Tolerance[0] == '-') Fail(span, vb + colon + 1, "a tolerance is 0 or more");
      } else {
        // A lone * skips the number check and is kept as the answer text.
        a.Text.Raw = spec == "*" ? spec : check(spec, 0);
      }
    };
    if (s[tb] == '=' || s[tb] == '~') {
      for (const TItem& it : Items(span, tb, te)) {
        size_t begin = it.Begin;
        TImportAnswer a;
        a.Fraction = Weight(span, begin, it.End, it.Marker == '=' ? 1.0 : 0.0);
        number(begin, FeedbackAt(span, begin, it.End, q.Feedback), a);
        q.Answers.push_back(std::move(a));
      }
      return;
    }
    // The form without a marker has one answer and no weight, so it earns the full credit.
    TImportAnswer a;
    a.Fraction = 1;
    number(tb, FeedbackAt(span, tb, te, q.Feedback), a);
    q.Answers.push_back(std::move(a));
  }

  std::string_view Text_;
  std::string File_;
  TImportBuilder& B_;
  std::vector<size_t> LineStarts_;
  std::vector<std::string> Category_;
  // Mutable because At is const and is called from const helpers such as Fail. The pair saves
  // counting and does not change a result.
  mutable size_t LastOffset_ = std::string_view::npos;
  mutable int LastColumn_ = 1;
};

}  // namespace

TImportResult ImportGift(std::string_view text, const std::string& fileName, const std::string& title) {
  // This comes before the reader, whose column count relies on well-formed UTF-8.
  const size_t bad = FindInvalidUtf8(text);
  if (bad != std::string_view::npos) {
    const auto [line, column] = LineColumnAt(text, bad);
    throw ECliError(fileName + ":" + std::to_string(line) + ":" + std::to_string(column) +
                        ": the file is not UTF-8 text; save it as UTF-8", true);
  }
  TImportBuilder builder(fileName, title, text.size());
  TGiftReader reader(text, fileName, builder);
  reader.Run();
  return builder.Finish();
}

// A UTF-16 mark counts as XML whatever follows, as the bytes FF and FE cannot occur in UTF-8 and
// ImportGift would refuse them. An empty or blank text gives false.
bool LooksLikeXml(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // UTF-16 with its byte-order mark.
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") return true;
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

}  // namespace velk::cli
