// Texts of other quiz formats brought to our paper (see ImportText.h).
#include "cli/ImportText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tech/Decimal.h"
#include "tech/Text.h"

namespace velk::cli {

namespace {

// Reduces plain, HTML-like and Markdown quiz texts to a flat list of runs, line feeds and
// pictures, and provides the conversions an import needs besides. ReduceText picks a reducer by
// format; the reducer walks the text from front to back and feeds a TPieceSink, which decides what
// becomes of spaces and empty lines. Small records of failed searches travel along so that broken
// markup is not searched again in vain. The other functions stand alone: base64, percent escapes,
// Windows-1251, excerpts and category paths. Decimal numbers are handled as digit strings and big
// integers, so no value is rounded through floating point.
bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
// Changes A to Z and nothing else, so bytes of multi-byte characters pass through intact and the
// locale plays no part.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Expects a code point up to 0x10FFFF that is no surrogate; ReadEntity sees to that. Example:
// U+2264 takes the three-byte branch and gives E2 89 A4.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The named character references that quiz texts use; the others stay as they are written.
struct TEntity {
  const char* Name;
  char32_t Code;
};
const TEntity kEntities[] = {
    {"amp", '&'},       {"lt", '<'},         {"gt", '>'},          {"quot", '"'},        {"apos", '\''},
    {"nbsp", 0xA0},     {"ensp", 0x2002},    {"emsp", 0x2003},     {"thinsp", 0x2009},   {"shy", 0xAD},
    {"ndash", 0x2013},  {"mdash", 0x2014},   {"laquo", 0xAB},      {"raquo", 0xBB},      {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C},   {"rdquo", 0x201D},    {"sbquo", 0x201A},    {"bdquo", 0x201E},
    {"hellip", 0x2026}, {"bull", 0x2022},    {"middot", 0xB7},     {"copy", 0xA9},       {"reg", 0xAE},
    {"trade", 0x2122},  {"deg", 0xB0},       {"plusmn", 0xB1},     {"times", 0xD7},      {"divide", 0xF7},
    {"micro", 0xB5},    {"para", 0xB6},      {"sect", 0xA7},       {"euro", 0x20AC},     {"cent", 0xA2},
    {"pound", 0xA3},    {"yen", 0xA5},       {"frac12", 0xBD},     {"frac14", 0xBC},     {"frac34", 0xBE},
    {"sup1", 0xB9},     {"sup2", 0xB2},      {"sup3", 0xB3},       {"le", 0x2264},       {"ge", 0x2265},
    {"ne", 0x2260},     {"minus", 0x2212},   {"larr", 0x2190},     {"rarr", 0x2192},     {"uarr", 0x2191},
    {"darr", 0x2193},   {"harr", 0x2194},    {"infin", 0x221E},    {"asymp", 0x2248},    {"radic", 0x221A},
    {"iexcl", 0xA1},    {"iquest", 0xBF},    {"numero", 0x2116},   {"alpha", 0x3B1},     {"beta", 0x3B2},
    {"gamma", 0x3B3},   {"delta", 0x3B4},    {"pi", 0x3C0},        {"sigma", 0x3C3},     {"omega", 0x3C9},
    {"lambda", 0x3BB},  {"mu", 0x3BC},       {"theta", 0x3B8},     {"Delta", 0x394},     {"Sigma", 0x3A3},
    {"Omega", 0x3A9},   {"Pi", 0x3A0},       {"sum", 0x2211},      {"prod", 0x220F},     {"int", 0x222B},
};

// A character reference at text[i] ('&'): its code point and length, or false.
bool ReadEntity(std::string_view text, size_t i, char32_t& code, size_t& length) {
  const size_t end = text.find(';', i + 1);
  // An ampersand in ordinary prose may have a semicolon far behind it, so a reference may span at
  // most 32 bytes. "&;" is refused too, which makes name[0] below a valid access.
  if (end == std::string_view::npos || end - i > 32 || end == i + 1) return false;
  const std::string_view name = text.substr(i + 1, end - i - 1);
  if (name[0] == '#') {
    uint32_t v = 0;
    const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
    // Skips "#x" or "#": "&#x41;" leaves the digits "41" and gives 0x41, the letter A. "&#;" and
    // "&#x;" have no digits and stay as text.
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    for (char c : digits) {
      uint32_t d;
      if (IsAsciiDigit(c)) d = uint32_t(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
      else return false;
      v = v * (hex ? 16 : 10) + d;
      // Tested after each digit, which also keeps v from overflowing however many digits follow.
      if (v > 0x10FFFF) return false;
    }
    // Zero and the surrogates have no usable UTF-8 form, so they become the replacement character
    // U+FFFD.
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
    code = v;
    length = end - i + 1;
    return true;
  }
  // Names are compared with their letter case, which separates "delta" from "Delta". For an
  // unlisted name the caller keeps the ampersand as text.
  for (const TEntity& e : kEntities)
    if (name == e.Name) {
      code = e.Code;
      length = end - i + 1;
      return true;
    }
  return false;
}

// Decodes in one pass and does not look at its own output again: "&amp;lt;" becomes "&lt;", not
// "<".
std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t code;
    size_t length;
    if (text[i] == '&' && ReadEntity(text, i, code, length)) {
      AppendUtf8(out, code);
      i += length;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Collects pieces: collapsible spaces, hard line feeds, paragraph breaks.
class TPieceSink {
 public:
  // Takes single bytes. The bytes of a multi-byte character arrive one after another and join up
  // in the same run.
  void Char(char c) {
    FlushSpace();
    Current().Text += c;
    LineHasContent_ = true;
  }
  void Chars(std::string_view s) {
    // An empty text must leave the state alone; otherwise it would write out a pending space and
    // mark an empty line as filled.
    if (s.empty()) return;
    FlushSpace();
    Current().Text += s;
    LineHasContent_ = true;
  }
  // A collapsible space: written only between two visible things of one line.
  void Space() {
    // Merely remembers the space. Repeated spaces thus become one, those at the start of a line
    // are ignored, and one at the end is dropped when LineFeed or Block clears the flag.
    if (LineHasContent_) PendingSpace_ = true;
  }
  // A space that stays (a non-breaking one).
  void HardSpace() { Chars(" "); }
  void LineFeed() {
    PendingSpace_ = false;
    // Breaks_ counts the line feeds since the last visible thing. Two of them make one empty line,
    // so in "a\n\n\n\nb" the third and fourth are ignored.
    if (Breaks_ >= 2) return;  // at most an empty line between paragraphs
    Pieces_.push_back({TTextPiece::LineFeed, {}, {}});
    ++Breaks_;
    LineHasContent_ = false;
  }
  // The end of a block: a line feed unless the line is empty already.
  void Block() {
    // Makes neighbouring block tags harmless: in "</p><p>" the first ends the line, and the second
    // finds it empty and adds nothing.
    if (LineHasContent_) LineFeed();
    PendingSpace_ = false;
  }
  void Picture(std::string source, std::string alt) {
    // A space waiting before the picture is written first, so it ends up on the correct side of
    // it.
    FlushSpace();
    Pieces_.push_back({TTextPiece::Picture, std::move(alt), std::move(source)});
    // Reset by hand, because a picture is pushed directly and does not pass through Current.
    Breaks_ = 0;
    LineHasContent_ = true;
  }
  // Drops line feeds at both ends, left there for instance by an outer paragraph. The pieces are
  // moved out, so call it once, when the whole text has been fed in.
  std::vector<TTextPiece> Take() {
    while (!Pieces_.empty() && Pieces_.back().Kind == TTextPiece::LineFeed) Pieces_.pop_back();
    size_t first = 0;
    while (first < Pieces_.size() && Pieces_[first].Kind == TTextPiece::LineFeed) ++first;
    Pieces_.erase(Pieces_.begin(), Pieces_.begin() + ptrdiff_t(first));
    return std::move(Pieces_);
  }

 private:
  TTextPiece& Current() {
    // Continues the last run where possible, so text split up by tags or entities still comes out
    // as one run. A new run starts after a line feed or a picture.
    if (Pieces_.empty() || Pieces_.back().Kind != TTextPiece::Run) Pieces_.push_back({TTextPiece::Run, {}, {}});
    Breaks_ = 0;
    return Pieces_.back();
  }
  void FlushSpace() {
    if (!PendingSpace_) return;
    // Cleared before the space is written, so one request gives exactly one space.
    PendingSpace_ = false;
    Current().Text += ' ';
  }
  std::vector<TTextPiece> Pieces_;
  bool PendingSpace_ = false;
  bool LineHasContent_ = false;
  int Breaks_ = 0;
};

bool InList(std::string_view name, std::initializer_list<std::string_view> list) {
  for (std::string_view n : list)
    if (n == name) return true;
  return false;
}

struct TTag {
  std::string Name;  // lower case
  bool Closing = false;
  std::vector<std::pair<std::string, std::string>> Attributes;  // names lower case, values decoded
  // The first attribute of that name counts. A missing attribute and one without a value both give
  // an empty string.
  std::string Attribute(std::string_view name) const {
    for (const auto& a : Attributes)
      if (a.first == name) return a.second;
    return {};
  }
};

// Positions from which a search found nothing: a later search from there on finds nothing either,
// so hostile texts (unclosed quotes, brackets without links) cost one search, not one per start.
struct TNoMore {
  // One entry for the double and one for the single quote. npos means that no search has failed
  // yet. The positions belong to one text, so each text needs a fresh record.
  size_t Quote[2] = {std::string_view::npos, std::string_view::npos};
};

// A tag at text[i] ('<'); its end (after '>') or npos when the '<' is an ordinary character.
size_t ReadTag(std::string_view text, size_t i, TTag& tag, TNoMore& none) {
  size_t p = i + 1;
  if (p < text.size() && text[p] == '/') {
    tag.Closing = true;
    ++p;
  }
  // A letter must follow "<" or "</". This keeps "a < b" and "<3" as text.
  if (p >= text.size() || !IsAsciiAlpha(text[p])) return std::string_view::npos;
  while (p < text.size() && (IsAsciiAlnum(text[p]) || text[p] == ':' || text[p] == '-' || text[p] == '_'))
    tag.Name += AsciiLower(text[p++]);
  for (;;) {
    while (p < text.size() && (IsHtmlSpace(text[p]) || text[p] == '/')) ++p;
    // A tag that never ends is no tag: the caller then writes its "<" as a character and goes on
    // right behind it.
    if (p >= text.size()) return std::string_view::npos;
    if (text[p] == '>') return p + 1;
    if (text[p] == '<') return std::string_view::npos;
    std::string name;
    while (p < text.size() && !IsHtmlSpace(text[p]) && text[p] != '=' && text[p] != '>' && text[p] != '/' &&
           text[p] != '<')
      name += AsciiLower(text[p++]);
    while (p < text.size() && IsHtmlSpace(text[p])) ++p;
    std::string value;
    if (p < text.size() && text[p] == '=') {
      ++p;
      while (p < text.size() && IsHtmlSpace(text[p])) ++p;
      if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
        const char q = text[p++];
        size_t& missing = none.Quote[q == '"' ? 0 : 1];
        // An earlier search from an earlier or equal position already found no such quote, so
        // there is none from here on.
        if (p >= missing) return std::string_view::npos;
        const size_t close = text.find(q, p);
        if (close == std::string_view::npos) {
          missing = p;
          return std::string_view::npos;
        }
        // Because the value is taken up to its closing quote, a ">" inside it, as in alt="a > b",
        // does not end the tag.
        value = DecodeEntities(text.substr(p, close - p));
        p = close + 1;
      } else {
        // An unquoted value ends at white space or ">". A slash belongs to it, so src=a/b.png is
        // read whole.
        const size_t start = p;
        while (p < text.size() && !IsHtmlSpace(text[p]) && text[p] != '>') ++p;
        value = DecodeEntities(text.substr(start, p - start));
      }
    }
    // A stray "=" yields a value without a name; it has been read past and is dropped.
    if (!name.empty()) tag.Attributes.emplace_back(std::move(name), std::move(value));
  }
}

// Finds "</name" (any letter case) from p; the position after its '>' or the end of text.
size_t SkipElement(std::string_view text, size_t p, std::string_view name) {
  // Expects name in lower case, since just the text's side is folded. If the closing tag is
  // missing, the rest of the text counts as part of the element and is skipped.
  while (p < text.size()) {
    const size_t lt = text.find("</", p);
    if (lt == std::string_view::npos) return text.size();
    bool same = lt + 2 + name.size() <= text.size();
    for (size_t k = 0; same && k < name.size(); ++k) same = AsciiLower(text[lt + 2 + k]) == name[k];
    if (same) {
      const size_t gt = text.find('>', lt);
      return gt == std::string_view::npos ? text.size() : gt + 1;
    }
    p = lt + 2;
  }
  return text.size();
}

void ReduceHtmlInto(std::string_view text, bool lineBreaks, TPieceSink& sink) {
  // The nesting depth of preformatted blocks, not a flag, so an inner closing tag does not end the
  // outer block.
  int pre = 0;
  TNoMore none;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '<') {
      if (text.substr(i, 4) == "<!--") {
        const size_t end = text.find("-->", i + 4);
        // An unclosed comment swallows the rest of the text.
        i = end == std::string_view::npos ? text.size() : end + 3;
        continue;
      }
      if (text.substr(i, 9) == "<![CDATA[") {
        const size_t end = text.find("]]>", i + 9);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        // Passed on literally: tags and character references inside a CDATA section are shown as
        // they are written.
        sink.Chars(text.substr(i + 9, stop - i - 9));
        i = end == std::string_view::npos ? text.size() : end + 3;
        continue;
      }
      // Declarations and processing instructions. This test must stay behind the two above,
      // because comments and CDATA sections also begin with "<!" and may contain a ">" before
      // their end.
      if (i + 1 < text.size() && (text[i + 1] == '!' || text[i + 1] == '?')) {
        const size_t end = text.find('>', i);
        i = end == std::string_view::npos ? text.size() : end + 1;
        continue;
      }
      TTag tag;
      const size_t end = ReadTag(text, i, tag, none);
      if (end != std::string_view::npos) {
        i = end;
        const std::string& n = tag.Name;
        // The content of these elements is not visible text, so it is skipped up to the closing
        // tag and not just the tags themselves.
        if (!tag.Closing && InList(n, {"script", "style", "head", "title", "template", "noscript"})) {
          i = SkipElement(text, i, n);
        } else if (n == "br") {
          sink.LineFeed();
        } else if (n == "img") {
          if (!tag.Closing) sink.Picture(tag.Attribute("src"), tag.Attribute("alt"));
        } else if (n == "li") {
          sink.Block();
          // The bullet comes after Block, so each item begins on a line of its own. The closing
          // tag merely ends the line.
          if (!tag.Closing) sink.Chars("\xE2\x80\xA2 ");  // a bullet
        } else if (n == "td" || n == "th") {
          // Without this space the cells of a row would run together: "a</td><td>b" gives "a b".
          sink.Space();
        } else if (n == "pre") {
          sink.Block();
          // A closing tag without an opening one leaves the depth at 0.
          pre += tag.Closing ? (pre > 0 ? -1 : 0) : 1;
        } else if (InList(n, {"p", "div", "ul", "ol", "dl", "dt", "dd", "h1", "h2", "h3", "h4", "h5", "h6", "tr",
                              "table", "blockquote", "hr", "section", "article", "header", "footer", "center",
                              "address", "figure", "figcaption", "caption", "tbody", "thead", "tfoot", "body",
                              "html", "form", "fieldset", "legend", "main", "nav", "aside"})) {
          sink.Block();
        }
        // Tags not listed above disappear without a trace or a space, so "H<sub>2</sub>O" becomes
        // "H2O".
        continue;
      }
      sink.Char('<');
      ++i;
      continue;
    }
    if (c == '&') {
      char32_t code;
      size_t length;
      if (ReadEntity(text, i, code, length)) {
        i += length;
        // The non-breaking space becomes an ordinary space that does not collapse with its
        // neighbours.
        if (code == 0xA0) {
          sink.HardSpace();
        } else {
          std::string u;
          AppendUtf8(u, code);
          // Written as text and not parsed again: "&lt;b&gt;" shows "<b>" and opens no tag.
          sink.Chars(u);
        }
        continue;
      }
      sink.Char('&');
      ++i;
      continue;
    }
    // Must come before the general treatment of white space, which would fold the indentation and
    // line breaks of the block.
    if (pre > 0 && (c == '\n' || c == ' ' || c == '\t')) {
      if (c == '\n') sink.LineFeed();
      else sink.HardSpace();
      ++i;
      continue;
    }
    // With lineBreaks set a line break in the source is a real one; otherwise it falls through and
    // collapses to a space as in HTML. A carriage return before it leaves a pending space, which
    // LineFeed discards.
    if (lineBreaks && c == '\n') {
      sink.LineFeed();
      ++i;
      continue;
    }
    if (IsHtmlSpace(c)) {
      sink.Space();
      ++i;
      continue;
    }
    if (uint8_t(c) < 32) {
      ++i;
      continue;
    }
    sink.Char(c);
    ++i;
  }
}

void ReducePlainInto(std::string_view text, TPieceSink& sink) {
  // Spaces are kept one for one and a tab becomes one space. The carriage return of a "\r\n" falls
  // under the control characters and vanishes, so the pair gives one line feed.
  for (char c : text) {
    if (c == '\n') sink.LineFeed();
    else if (c == '\t') sink.HardSpace();
    else if (uint8_t(c) < 32) continue;
    else if (c == ' ') sink.HardSpace();
    else sink.Char(c);
  }
}

// Where the searches of one Markdown line ended: the next "](" and "]" found, and the starts from
// which a closing run of backticks or a link was not found (so no search is repeated in vain).
struct TLineSearch {
  size_t Link = std::string_view::npos, LinkEnd = std::string_view::npos, Bracket = std::string_view::npos;
  bool LinkKnown = false, BracketKnown = false;
  size_t NoLink = std::string_view::npos;
  // Indexed by the number of backticks in the run, 1 to 8. Longer runs are not searched for a
  // partner and stay as text.
  size_t NoTicks[9] = {std::string_view::npos, std::string_view::npos, std::string_view::npos, std::string_view::npos,
                       std::string_view::npos, std::string_view::npos, std::string_view::npos, std::string_view::npos,
                       std::string_view::npos};
};

// Inline Markdown: emphasis marks dropped, code spans and escapes kept literally, links as their
// text, pictures as pictures.
void ReduceMarkdownLine(std::string_view line, TPieceSink& sink) {
  // Holds positions within this very line, so the nested call for a link's label starts with a
  // record of its own.
  TLineSearch search;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    // The zero byte is excluded explicitly, because strchr would find it as the terminator of the
    // list.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] != 0 && std::strchr("\\`*_{}[]()#+-.!|<>~", line[i + 1])) {
      sink.Char(line[i + 1]);
      i += 2;
      continue;
    }
    if (c == '`') {
      size_t ticks = 0;
      while (i + ticks < line.size() && line[i + ticks] == '`') ++ticks;
      const std::string marks(ticks, '`');
      if (ticks <= 8 && i + ticks < search.NoTicks[ticks]) {
        // The closing run must have the same number of marks, so "``a`b``" yields "a`b" with its
        // single backtick kept. The content goes out literally, without regard to emphasis or
        // links inside.
        const size_t close = line.find(marks, i + ticks);
        if (close != std::string_view::npos) {
          sink.Chars(line.substr(i + ticks, close - i - ticks));
          i = close + ticks;
          continue;
        }
        search.NoTicks[ticks] = i + ticks;
      }
      sink.Chars(marks);
      i += ticks;
      continue;
    }
    const bool picture = c == '!' && i + 1 < line.size() && line[i + 1] == '[';
    if ((c == '[' || picture) && i < search.NoLink) {
      const size_t open = picture ? i + 1 : i;
      // A remembered "](" is still the next one as long as it does not lie before the bracket in
      // hand; the search is repeated only after it has been passed.
      if (!search.LinkKnown || search.Link < open) {
        search.Link = line.find("](", open);
        search.LinkEnd = search.Link == std::string_view::npos ? search.Link : line.find(')', search.Link + 2);
        search.LinkKnown = true;
      }
      if (!search.BracketKnown || search.Bracket <= open) {
        search.Bracket = line.find(']', open + 1);
        search.BracketKnown = true;
      }
      const size_t close = search.Link;
      const size_t end = search.LinkEnd;
      if (end == std::string_view::npos) {
        // Either no "](" follows or no ")" follows after it. Both hold for later brackets of this
        // line as well, so they skip the search.
        search.NoLink = i;
      } else if (search.Bracket == close) {
        const std::string_view label = line.substr(open + 1, close - open - 1);
        std::string_view target = line.substr(close + 2, end - close - 2);
        const size_t space = target.find(' ');  // a title after the address
        if (space != std::string_view::npos) target = target.substr(0, space);
        if (picture) sink.Picture(std::string(target), std::string(label));
        else ReduceMarkdownLine(label, sink);
        i = end + 1;
        // Reading resumes behind the link, where the remembered positions no longer apply.
        search.LinkKnown = search.BracketKnown = false;
        continue;
      }
    }
    if (c == '*' || c == '_') {
      // The whole run of marks is judged at once, so "**bold**" loses both pairs. A run with
      // spaces on both sides, or an underscore run inside a word, is written back unchanged.
      size_t run = 0;
      while (i + run < line.size() && line[i + run] == c) ++run;
      const bool spaceBefore = i == 0 || line[i - 1] == ' ';
      const bool spaceAfter = i + run >= line.size() || line[i + run] == ' ';
      const bool wordBefore = i > 0 && IsAsciiAlnum(line[i - 1]);
      const bool wordAfter = i + run < line.size() && IsAsciiAlnum(line[i + run]);
      // "a * b" and snake_case stay; emphasis marks go.
      const bool mark = !(spaceBefore && spaceAfter) && !(c == '_' && wordBefore && wordAfter);
      if (!mark) sink.Chars(line.substr(i, run));
      i += run;
      continue;
    }
    if (c == ' ' || c == '\t') sink.Space();
    else if (uint8_t(c) >= 32) sink.Char(c);
    ++i;
  }
}

void ReduceMarkdownInto(std::string_view text, TPieceSink& sink) {
  // Carries the hard ending of the previous line, two spaces or a backslash, over to the next one.
  // There it decides between a line feed and a mere space.
  bool hardBreak = false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    start = nl + 1;
    // Removed before the test for a hard break; with "\r\n" line ends the two spaces would
    // otherwise not be the last characters.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool endsHard = (line.size() >= 2 && line.substr(line.size() - 2) == "  ") ||
                          (!line.empty() && line.back() == '\\');
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    std::string_view body = line.substr(lead);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
    if (!body.empty() && body.back() == '\\') body.remove_suffix(1);
    if (body.empty()) {
      // Ends the line in progress; further blank lines find it ended already and add nothing.
      sink.Block();  // a paragraph
      hardBreak = false;
      if (nl >= text.size()) break;
      continue;
    }
    // Lines of one paragraph are joined by a space, so "a\nb" reads "a b".
    if (hardBreak) sink.LineFeed();
    else sink.Space();
    size_t hashes = 0;
    while (hashes < body.size() && body[hashes] == '#') ++hashes;
    // A heading has one to six "#" and a space behind them; "#tag" stays ordinary text. Block on
    // both sides gives the heading its own line.
    if (hashes > 0 && hashes <= 6 && hashes < body.size() && body[hashes] == ' ') {
      sink.Block();
      ReduceMarkdownLine(body.substr(hashes + 1), sink);
      sink.Block();
      hardBreak = false;
      if (nl >= text.size()) break;
      continue;
    }
    if (body[0] == '>') {
      body.remove_prefix(1);
      while (!body.empty() && body[0] == ' ') body.remove_prefix(1);
    }
    // The space behind the mark is required, so a line that begins with "**bold**" is not taken
    // for a list item.
    if (body.size() >= 2 && (body[0] == '-' || body[0] == '*' || body[0] == '+') && body[1] == ' ') {
      sink.Block();
      sink.Chars("\xE2\x80\xA2 ");
      body.remove_prefix(2);
    } else {
      // A numbered item keeps its number as text and just starts on a new line. "1. x" and "1) x"
      // qualify, "3.14" does not, because a space must follow the separator.
      size_t digits = 0;
      while (digits < body.size() && IsAsciiDigit(body[digits])) ++digits;
      if (digits > 0 && digits + 1 < body.size() && (body[digits] == '.' || body[digits] == ')') &&
          body[digits + 1] == ' ')
        sink.Block();
    }
    ReduceMarkdownLine(body, sink);
    hardBreak = endsHard;
    if (nl >= text.size()) break;
  }
}

}  // namespace

// Ignores letter case. An empty or unknown name falls back to the Moodle format, which reads tags
// and also honours line breaks.
TTextFormat TextFormatFromName(std::string_view name) {
  std::string n;
  for (char c : name) n += AsciiLower(c);
  if (n == "html") return TTextFormat::Html;
  if (n == "plain_text" || n == "plain") return TTextFormat::Plain;
  if (n == "markdown") return TTextFormat::Markdown;
  return TTextFormat::Moodle;
}

std::vector<TTextPiece> ReduceText(std::string_view text, TTextFormat format) {
  TPieceSink sink;
  switch (format) {
    case TTextFormat::Plain: ReducePlainInto(text, sink); break;
    case TTextFormat::Moodle: ReduceHtmlInto(text, true, sink); break;
    case TTextFormat::Html: ReduceHtmlInto(text, false, sink); break;
    case TTextFormat::Markdown: ReduceMarkdownInto(text, sink); break;
  }
  return sink.Take();
}

// Strict about everything except white space. On false, out may already hold some decoded bytes,
// so the caller has to ignore it.
bool DecodeBase64(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int count = 0, padding = 0;
  size_t significant = 0;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    ++significant;
    uint32_t v;
    if (c >= 'A' && c <= 'Z') v = uint32_t(c - 'A');
    else if (c >= 'a' && c <= 'z') v = uint32_t(c - 'a' + 26);
    else if (c >= '0' && c <= '9') v = uint32_t(c - '0' + 52);
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') {
      if (++padding > 2) return false;
      continue;
    } else return false;
    if (padding > 0) return false;  // data after the padding
    // Collects six bits per character; four characters make 24 bits, written out as three bytes.
    // "TWFu" gives "Man".
    acc = (acc << 6) | v;
    if (++count == 4) {
      out += char(acc >> 16);
      out += char((acc >> 8) & 0xFF);
      out += char(acc & 0xFF);
      acc = 0;
      count = 0;
    }
  }
  // Padding counts as significant, so a text whose "=" signs were stripped is refused.
  if (significant % 4 != 0) return false;
  if (padding == 0 && count != 0) return false;
  if (padding > 0) {
    if (count + padding != 4) return false;
    // Two characters carry 12 bits, one byte and four spare bits, which must be zero. "TQ==" gives
    // 1232, and 1232 >> 4 is 77, the letter M. Three characters carry 18 bits, two bytes and two
    // spare bits.
    if (count == 2) {
      if (acc & 0xF) return false;
      out += char(acc >> 4);
    } else if (count == 3) {
      if (acc & 0x3) return false;
      out += char(acc >> 10);
      out += char((acc >> 2) & 0xFF);
    } else {
      return false;
    }
  }
  return true;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    // Decodes only a percent sign followed by two hex digits: "%20" becomes a space, while "100%"
    // and "%zz" stay as written. A plus sign is not treated as a space.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// ASCII look-alikes of characters Windows-1251 lacks; nullptr: "?".
const char* LookAlike(char32_t cp) {
  // Asked only after the code page itself has no such character. A replacement may be longer than
  // one byte, so "x" followed by U+00B2 becomes "x^2" and the text grows.
  switch (cp) {
    case 0x2264: return "<=";
    case 0x2265: return ">=";
    case 0x2260: return "!=";
    case 0xD7: return "x";
    case 0xF7: return "/";
    case 0x2212: case 0x2010: case 0x2011: case 0x2012: return "-";
    case 0x2192: return "->";
    case 0x2190: return "<-";
    case 0x2194: return "<->";
    case 0x21D2: return "=>";
    case 0x2248: return "~";
    case 0x221E: return "inf";
    case 0x221A: return "sqrt";
    case 0xBD: return "1/2";
    case 0xBC: return "1/4";
    case 0xBE: return "3/4";
    case 0xB2: return "^2";
    case 0xB3: return "^3";
    case 0xB9: return "^1";
    case 0x2032: return "'";
    case 0x2033: return "\"";
    case 0x2002: case 0x2003: case 0x2009: case 0x202F: case 0x2007: case 0x3000: return " ";
    default: return nullptr;
  }
}

}  // namespace

// Adds to replaced without clearing it, so a caller can collect over several texts. Input that is
// not valid UTF-8 is converted as far as possible and does not fail.
std::string ToCp1251(std::string_view utf8, std::vector<std::string>& replaced) {
  std::string out;
  // The usual case: the whole text converts and replaced stays untouched. Otherwise out is emptied
  // and the text is redone character by character.
  if (TryUtf8ToCp1251(utf8, out)) return out;
  out.clear();
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = uint8_t(utf8[i]);
    // The lead byte tells the length. 0 stands for a byte that cannot begin a character, such as a
    // stray continuation byte.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 0 && i + len <= utf8.size();
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; ok && k < len; ++k) {
      ok = (uint8_t(utf8[i + k]) & 0xC0) == 0x80;
      cp = (cp << 6) | (uint8_t(utf8[i + k]) & 0x3F);
    }
    if (!ok) {
      // Moves on by one byte, so the next intact character is found again. These question marks
      // are not entered in replaced.
      out += '?';
      ++i;
      continue;
    }
    const std::string ch(utf8.substr(i, len));
    i += len;
    // Zero-width characters are dropped silently, without an entry in replaced.
    if (cp == 0x200B || cp == 0x200C || cp == 0x200D || cp == 0xFEFF) continue;  // invisible
    const int b = UnicodeToCp1251(cp);
    if (b >= 0) {
      out += char(b);
      continue;
    }
    const char* alike = LookAlike(cp);
    out += alike ? alike : "?";
    if (std::find(replaced.begin(), replaced.end(), ch) == replaced.end()) replaced.push_back(ch);
  }
  return out;
}

// Gives one spelling per value: no plus sign, no exponent, a point as the separator, no
// superfluous zeros. "+1,50" becomes "1.5". Anything left over behind the number, as in "5 kg",
// gives no value.
std::optional<std::string> PlainDecimal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t p = 0;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  std::string intDigits, fracDigits;
  while (p < text.size() && IsAsciiDigit(text[p])) intDigits += text[p++];
  if (p < text.size() && (text[p] == '.' || text[p] == ',')) {
    ++p;
    while (p < text.size() && IsAsciiDigit(text[p])) fracDigits += text[p++];
  }
  // One digit on either side of the separator is enough: "5." and ".5" are accepted, "." is not.
  if (intDigits.empty() && fracDigits.empty()) return std::nullopt;
  int64_t exponent = 0;
  if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    bool expNegative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) expNegative = text[p++] == '-';
    if (p >= text.size() || !IsAsciiDigit(text[p])) return std::nullopt;
    while (p < text.size() && IsAsciiDigit(text[p])) {
      exponent = exponent * 10 + (text[p++] - '0');
      // Bounds the zeros that are filled in below and keeps the exponent from overflowing.
      if (exponent > 400) return std::nullopt;
    }
    if (expNegative) exponent = -exponent;
  }
  if (p != text.size()) return std::nullopt;
  std::string digits = intDigits + fracDigits;
  // The separator is moved within the digits, without any arithmetic. "1.2e3" has the digits "12"
  // and point 1 + 3 = 4, so two zeros are appended: "1200". "5e-3" has point -2, so two zeros go
  // in front: "0.005".
  int64_t point = int64_t(intDigits.size()) + exponent;  // digits before the separator
  if (point < 0) {
    digits.insert(0, size_t(-point), '0');
    point = 0;
  } else if (point > int64_t(digits.size())) {
    digits.append(size_t(point - int64_t(digits.size())), '0');
  }
  std::string whole = digits.substr(0, size_t(point)), fraction = digits.substr(size_t(point));
  // When whole consists of zeros, the search returns npos and min limits the erasure to the
  // length. The next check then puts a single zero back.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (whole.empty()) whole = "0";
  // Zero never gets a minus sign, which callers that test the first character depend on.
  std::string out = (negative && !(whole == "0" && fraction.empty())) ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

namespace {

// digits of value / 10^scale as a plain decimal.
std::string FromScaled(const TBigInteger& value, int64_t scale) {
  std::string d = value.Digits();
  // Pads so that at least one digit stands before the separator. Value 25 at scale 3 becomes
  // "0025" and then "0.025". PlainDecimal finally removes zeros at the end.
  if (int64_t(d.size()) <= scale) d.insert(0, size_t(scale - int64_t(d.size()) + 1), '0');
  std::string text = (value.Negative() ? "-" : "") + d.substr(0, d.size() - size_t(scale));
  if (scale > 0) text += "." + d.substr(d.size() - size_t(scale));
  return PlainDecimal(text).value_or("0");
}

int64_t CommonScale(const TFixedPointDecimal& a, const TFixedPointDecimal& b) {
  // The longer of the two fractions. At this scale both numbers are whole, so they can be added
  // and compared without loss.
  return int64_t(std::max(a.FractionDigits().size(), b.FractionDigits().size()));
}

TBigInteger Times5(const TBigInteger& v) {
  // Computes 4v + v by additions. Halving a value is done as times 5 with one more decimal place,
  // which stays exact for odd values too.
  const TBigInteger two = TBigInteger::Add(v, v);
  return TBigInteger::Add(TBigInteger::Add(two, two), v);
}

}  // namespace

// For "1" and "2.5" the scale is 1: 10 + 25 = 35, times 5 is 175, and at scale 2 that is "1.75".
// If either text is not a number, the result is "0".
std::string DecimalMiddle(std::string_view a, std::string_view b) {
  const auto x = TFixedPointDecimal::Parse(a), y = TFixedPointDecimal::Parse(b);
  if (!x || !y) return "0";
  const int64_t s = CommonScale(*x, *y);
  return FromScaled(Times5(TBigInteger::Add(x->ToBigInteger(s), y->ToBigInteger(s))), s + 1);
}

// The order of the arguments does not matter. For "1" and "2.5" it gives 15 * 5 = 75 at scale 2,
// so "0.75"; with the middle 1.75 this spans exactly the range from 1 to 2.5.
std::string DecimalHalfDistance(std::string_view a, std::string_view b) {
  const auto x = TFixedPointDecimal::Parse(a), y = TFixedPointDecimal::Parse(b);
  if (!x || !y) return "0";
  const int64_t s = CommonScale(*x, *y);
  TBigInteger d = TBigInteger::Subtract(y->ToBigInteger(s), x->ToBigInteger(s));
  if (d.Negative()) d = d.Negate();
  return FromScaled(Times5(d), s + 1);
}

// Gives false when either text is not a number, so false alone does not prove that a is at least
// b.
bool DecimalLess(std::string_view a, std::string_view b) {
  const auto x = TFixedPointDecimal::Parse(a), y = TFixedPointDecimal::Parse(b);
  if (!x || !y) return false;
  const int64_t s = CommonScale(*x, *y);
  const TBigInteger d = TBigInteger::Subtract(x->ToBigInteger(s), y->ToBigInteger(s));
  return d.Negative() && !d.IsZero();
}

std::string ExcerptUtf8(std::string_view text, size_t maxLength) {
  std::string out;
  size_t chars = 0;
  bool space = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = uint8_t(text[i]);
    if (c < 32 || c == ' ') {
      // Remembers the gap and writes it when another visible character follows. Leading and
      // trailing space therefore never appears, and inner runs shrink to one space.
      space = !out.empty();
      continue;
    }
    // Only bytes that begin a character are counted and may trigger the cut, so no multi-byte
    // character is split. With maxLength 5, "abc  defg" gives "abc d..."; a text of exactly 5
    // characters stays whole.
    if ((c & 0xC0) != 0x80) {
      if (chars == maxLength) {
        out += "...";
        return out;
      }
      if (space) {
        out += ' ';
        ++chars;
        space = false;
        // The space itself may have used up the last place: with maxLength 4 the same text gives
        // "abc ...".
        if (chars == maxLength) {
          out += "...";
          return out;
        }
      }
      ++chars;
    }
    out += char(c);
  }
  return out;
}

std::vector<std::string> CategoryPath(std::string_view text) {
  const auto trimmed = [](std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
  };
  std::vector<std::string> path;
  std::string name;
  for (size_t i = 0; i <= text.size(); ++i) {
    // A doubled slash is a slash within a name: "a//b/c" gives the names "a/b" and "c".
    if (i < text.size() && text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      name += '/';
      ++i;
      continue;
    }
    // The loop runs one step past the end so that the last name is stored as well. Names that are
    // blank after trimming are dropped, so slashes at the ends add no empty section.
    if (i == text.size() || text[i] == '/') {
      std::string n = trimmed(name);
      if (!n.empty()) path.push_back(std::move(n));
      name.clear();
      continue;
    }
    name += text[i];
  }
  // Removes the leading parts that name no real category: "$course$/top/Bio" becomes just "Bio".
  // The "$...$" part has to go first, since "top" is recognised in first place only.
  if (!path.empty() && path[0].size() > 2 && path[0].front() == '$' && path[0].back() == '$') path.erase(path.begin());
  if (!path.empty() && path[0] == "top") path.erase(path.begin());
  return path;
}

}  // namespace velk::cli
