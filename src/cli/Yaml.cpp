// The YAML layer: libfyaml's event parser builds our own small tree, and a small emitter writes it.
#include "cli/Yaml.h"

#include <libfyaml.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "cli/Cli.h"

namespace velk::cli {

// Turns YAML text into a tree of TNode handles and writes such a tree back as text. ParseYaml runs
// a TYamlBuilder, which pulls libfyaml events one at a time, keeps a stack of open containers and
// attaches each finished node to its parent. Anything outside the accepted subset, such as an
// anchor, tag, alias, duplicate key or second document, ends the parse with a placed error, and
// syntax errors first pass through Explain for a practical hint. EmitYaml walks the tree
// recursively and picks plain, literal-block or double-quoted form from each scalar's text. Node
// contents sit behind a shared pointer, which is null-checked on reading.
struct TNode::TData {
  TNodeKind Kind = TNodeKind::Undefined;
  std::string Text;
  // Set for every scalar style but plain, so literal and folded blocks count as quoted too. The
  // emitter does not consult it: it chooses quoting from the text alone.
  bool Quoted = false;
  TNodeStyle Style = TNodeStyle::Block;
  TMark Mark;
  std::vector<TNode> Items;
  // A vector rather than a hash map, so pairs keep the order they were read or set in, and the
  // emitter writes them in that order. Lookup is therefore linear.
  std::vector<std::pair<TNode, TNode>> Pairs;
};

namespace {

// Shared empty values for the accessors below, which return references and need something that
// outlives the call when a node has no data or is of another kind.
const std::string kEmpty;
const std::vector<TNode> kNoItems;
const std::vector<std::pair<TNode, TNode>> kNoPairs;
const TMark kNoMark;

}  // namespace

TNode::TNode(TNodeKind kind) : Data_(std::make_shared<TData>()) { Data_->Kind = kind; }

TNode::TNode(std::string scalar) : Data_(std::make_shared<TData>()) {
  Data_->Kind = TNodeKind::Scalar;
  Data_->Text = std::move(scalar);
}

TNodeKind TNode::Kind() const { return Data_ ? Data_->Kind : TNodeKind::Undefined; }
const std::string& TNode::Scalar() const { return Data_ ? Data_->Text : kEmpty; }
bool TNode::Quoted() const { return Data_ && Data_->Quoted; }
const TMark& TNode::Mark() const { return Data_ ? Data_->Mark : kNoMark; }
// The kind test also guards the pointer: a node without data is Undefined, hence no sequence, and
// Data_ is not touched. The reference points into the node's own data, so a later Push may
// invalidate iterators taken from it.
const std::vector<TNode>& TNode::Items() const { return IsSequence() ? Data_->Items : kNoItems; }
const std::vector<std::pair<TNode, TNode>>& TNode::Pairs() const { return IsMap() ? Data_->Pairs : kNoPairs; }
size_t TNode::size() const { return IsMap() ? Data_->Pairs.size() : IsSequence() ? Data_->Items.size() : 0; }
TNodeStyle TNode::Style() const { return Data_ ? Data_->Style : TNodeStyle::Block; }

// A missing key, or a node that is no map, gives a default node instead of an error, so lookups
// can be chained through absent levels.
TNode TNode::operator[](std::string_view key) const {
  for (const auto& kv : Pairs())
    if (kv.first.IsScalar() && kv.first.Scalar() == key) return kv.second;
  return TNode();
}

// Replaces the value in place when the key exists, which keeps its position and the uniqueness of
// keys; otherwise the pair goes to the end. Set and Push throw on a wrong kind, since there is no
// container to write to.
void TNode::Set(std::string_view key, TNode value) {
  if (!IsMap()) throw ECliError("internal: Set on a node that is not a map");
  for (auto& kv : Data_->Pairs)
    if (kv.first.Scalar() == key) {
      kv.second = std::move(value);
      return;
    }
  Data_->Pairs.emplace_back(TNode(std::string(key)), std::move(value));
}

void TNode::Push(TNode value) {
  if (!IsSequence()) throw ECliError("internal: Push on a node that is not a list");
  Data_->Items.push_back(std::move(value));
}

void TNode::SetStyle(TNodeStyle style) {
  if (Data_) Data_->Style = style;
}

// ---------------------------------------------------------------- text positions

size_t FindInvalidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = uint8_t(s[i]);
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return i;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is reported without reading past it.
    if (i + len > s.size()) return i;
    for (size_t k = 1; k < len; ++k) {
      const auto d = uint8_t(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Well-shaped bytes can still be invalid: C0 AF decodes to 0x2F, below the two-byte minimum
    // 0x80 (an overlong form); ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000,
    // past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
    i += len;
  }
  return std::string_view::npos;
}

std::pair<int, int> LineColumnAt(std::string_view text, size_t offset) {
  int line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((uint8_t(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

// ---------------------------------------------------------------- parsing

class TYamlBuilder {
 public:
  // Keeps a view of the text and a reference to the file name, not copies, so both must outlive
  // the builder.
  TYamlBuilder(std::string_view text, const std::string& file, int maxNesting)
      : Text_(text), File_(file), MaxNesting_(maxNesting) {}
  ~TYamlBuilder() {
    // The parser goes first because it was configured to report through Diag_.
    if (Parser_) fy_parser_destroy(Parser_);
    if (Diag_) fy_diag_destroy(Diag_);
  }

  // Drives the whole parse: sets up diagnostics, then the parser, then feeds each event to Handle
  // until the parser gives none. A text with no content leaves Root_ as the default, undefined
  // node.
  TNode Run() {
    fy_diag_cfg dcfg;
    fy_diag_cfg_default(&dcfg);
    dcfg.fp = nullptr;
    // Errors without a place (a document header's) come only as text: kept for the message.
    dcfg.user = &Unplaced_;
    // The lambda captures nothing, since a C callback needs a plain function pointer; the string
    // reaches it through user. Only the first text is kept, because later ones tend to follow from
    // it.
    dcfg.output_fn = [](fy_diag*, void* user, const char* text, size_t length) {
      auto* unplaced = static_cast<std::string*>(user);
      if (unplaced->empty() && text) *unplaced = std::string(text, length);
    };
    Diag_ = fy_diag_create(&dcfg);
    if (!Diag_) throw FileError(File_, "the YAML parser cannot start");
    // Collected errors carry a line and a column, which SyntaxError reads back after the loop.
    fy_diag_set_collect_errors(Diag_, true);
    fy_parse_cfg cfg{};
    // The library's own depth limit is switched off so that MaxNesting_ alone decides, with a
    // message that names the limit and the place.
    cfg.flags = fy_parse_cfg_flags(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE | FYPCF_DISABLE_DEPTH_LIMIT);
    cfg.diag = Diag_;
    Parser_ = fy_parser_create(&cfg);
    if (!Parser_ || fy_parser_set_string(Parser_, Text_.data(), Text_.size()) != 0)
      throw FileError(File_, "the YAML parser cannot start");
    for (;;) {
      fy_event* e = fy_parser_parse(Parser_);
      if (!e) break;
      // Handle reports refusals by throwing, and the event belongs to the parser's C interface, so
      // it has to be released by hand on this path as well as on the normal one.
      try {
        Handle(*e);
      } catch (...) {
        fy_parser_event_free(Parser_, e);
        throw;
      }
      fy_parser_event_free(Parser_, e);
    }
    // A null event means either the end of the stream or a failure. Without this test a broken
    // file would come back as a truncated tree.
    if (fy_parser_get_stream_error(Parser_)) SyntaxError();
    return Root_;
  }

 private:
  // One open map or list. For a map, an undefined Key means that the next node is a key; a defined
  // one means that the next node is its value.
  struct TFrame {
    TNode Node;
    TNode Key;  // the key whose value comes next (maps)
    // The place where each key of this map was first given, for finding duplicates without
    // scanning the pairs and for naming the first place in the message.
    std::unordered_map<std::string, TMark> Keys;
  };

  // Builds the common "file:line:column: message" form, for example "a.yaml:3:5: ...".
  [[noreturn]] void FailAt(const TMark& m, const std::string& message) const {
    throw ECliError(File_ + ":" + std::to_string(m.Line) + ":" + std::to_string(m.Column) + ": " + message, true);
  }

  // Reports the first collected error, after Explain has had the chance to reword or move it. Only
  // when no placed error exists does it fall back to the captured text and search the source for a
  // likely place.
  [[noreturn]] void SyntaxError() const {
    void* it = nullptr;
    while (fy_diag_error* d = fy_diag_errors_iterate(Diag_, &it)) {
      if (d->type != FYET_ERROR) continue;
      std::string message = d->msg ? d->msg : "malformed YAML";
      TMark m;
      // A position that is missing or not positive becomes 1, so the message always has a usable
      // place.
      m.Line = d->line > 0 ? d->line : 1;
      m.Column = d->column > 0 ? d->column : 1;
      Explain(message, m);
      FailAt(m, message);
    }
    // A header's error comes without a place: found in the text.
    std::string text = Unplaced_;
    // Strips the seven characters of the library's log prefix, so that only the message itself is
    // shown.
    if (text.rfind("[ERR]: ", 0) == 0) text = text.substr(7);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    TMark m;
    if (text.find("indentation indicator") != std::string::npos && FindBlockIndicatorZero(m))
      FailAt(m, "a block's indentation indicator is a digit from 1 to 9, not 0: write \"|\" (or \">\") alone and "
                "indent the block's lines");
    if (text.find("version number") != std::string::npos && FindLineStarting("%YAML", m))
      FailAt(m, "this %YAML directive names a version the reader does not know: a source file is YAML 1.2; drop the line");
    // For other unplaced errors the first document marker line is the best guess; without one, the
    // top of the file is named.
    if (!text.empty() && FindLineStarting("---", m)) FailAt(m, text);
    if (!text.empty()) FailAt(TMark{1, 1, 0, 0}, text);
    throw FileError(File_, "malformed YAML");
  }

  // ---- what a syntax error means for the one who wrote the text ----

  struct TLine {
    size_t Begin = 0;  // offset of the first character
    std::string_view Text;
    int Indent = 0;        // spaces before the first other character
    bool Blank = true;     // empty, spaces only or a comment only
  };

  // Splits the text for the hints. A final newline yields one more, empty line: "a\n" gives "a"
  // and "". Begin stays a byte offset into Text_, which lets callers turn a line back into a mark.
  std::vector<TLine> Lines() const {
    std::vector<TLine> lines;
    size_t at = 0;
    while (at <= Text_.size()) {
      const size_t nl = Text_.find('\n', at);
      const size_t end = nl == std::string_view::npos ? Text_.size() : nl;
      TLine l;
      l.Begin = at;
      l.Text = Text_.substr(at, end - at);
      // With CRLF endings the "\r" would otherwise count as content and make an empty line look
      // filled.
      if (!l.Text.empty() && l.Text.back() == '\r') l.Text.remove_suffix(1);
      while (size_t(l.Indent) < l.Text.size() && l.Text[size_t(l.Indent)] == ' ') ++l.Indent;
      // The length test comes first, so the character is read only when there is one after the
      // indentation.
      l.Blank = size_t(l.Indent) == l.Text.size() || l.Text[size_t(l.Indent)] == '#';
      lines.push_back(l);
      if (nl == std::string_view::npos) break;
      at = nl + 1;
    }
    return lines;
  }

  // The key (or the first word) a line starts with, with the ":" of a key: "text:", "- type:".
  static std::string Head(const TLine& l, bool afterDash) {
    std::string_view t = l.Text.substr(size_t(l.Indent));
    if (afterDash && t.size() >= 2 && t[0] == '-' && t[1] == ' ') {
      t.remove_prefix(2);
      while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    }
    size_t end = 0;
    while (end < t.size() && t[end] != ' ' && t[end] != ':' && end < 40) ++end;
    std::string head(t.substr(0, end));
    if (end < t.size() && t[end] == ':') head += ":";
    return head;
  }

  // The column of the key after a "- " that starts a line, or 0.
  static int ItemKeyColumn(const TLine& l) {
    std::string_view t = l.Text.substr(size_t(l.Indent));
    if (t.size() < 3 || t[0] != '-' || t[1] != ' ') return 0;
    size_t k = 1;
    while (k < t.size() && t[k] == ' ') ++k;
    return l.Indent + int(k) + 1;
  }

  // Peels trailing spaces, then chomping signs and indentation digits in whatever order, and looks
  // for "|" or ">" after a space or colon: "text: |2-" shrinks to "text: |". The required
  // character before it keeps a word that merely ends in ">" from counting.
  static bool IsBlockHeader(const TLine& l) {
    std::string_view t = l.Text;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    while (!t.empty() && (t.back() == '-' || t.back() == '+' || (t.back() >= '1' && t.back() <= '9'))) t.remove_suffix(1);
    return t.size() >= 2 && (t.back() == '|' || t.back() == '>') && (t[t.size() - 2] == ' ' || t[t.size() - 2] == ':');
  }

  // Says what to change, and where, for the usual slips of indentation, tabs and brackets.
  void Explain(std::string& message, TMark& m) const {
    const std::vector<TLine> lines = Lines();
    const int n = int(lines.size());
    auto at = [&](int line, int column) {
      m.Line = line;
      m.Column = column;
    };
    // A tab in the indentation of this line or the next.
    for (int k = std::max(1, m.Line - 1); k <= std::min(n, m.Line + 1); ++k) {
      const TLine& l = lines[size_t(k - 1)];
      size_t i = 0;
      while (i < l.Text.size() && (l.Text[i] == ' ' || l.Text[i] == '\t')) ++i;
      const size_t tab = l.Text.substr(0, i).find('\t');
      // A tab counts only within the leading whitespace and only when text follows; a line of
      // nothing but whitespace is left alone.
      if (tab != std::string_view::npos && i < l.Text.size()) {
        at(k, int(tab) + 1);
        message = "this line is indented with a tab; YAML indents with spaces only: put spaces in its place";
        return;
      }
    }
    if (message.find("quoted scalar") != std::string::npos) {
      message += " (is a closing quote missing?)";
      return;
    }
    // A bracket never closed shows on a later line, where the text goes on after it; a missing
    // comma within the bracket's own line is about that line.
    const bool unclosed = message.find("without a closing") != std::string::npos;
    if (unclosed || message.find("missing comma in flow") != std::string::npos ||
        message.find("wrongly indented flow") != std::string::npos) {
      TMark open;
      char closer = 0;
      // For the comma and indentation messages the bracket is blamed only if it opened on an
      // earlier line. Otherwise the library's message and place stand.
      if (UnclosedBracket(m, open, closer) && (unclosed || open.Line < m.Line)) {
        m = open;
        message = std::string("this \"") + (closer == ']' ? "[" : "{") + "\" is never closed: a \"" + closer +
                  "\" is missing (or a line of what it holds is indented less than its key)";
      }
      return;
    }
    // These errors are reported where the plain text began. In "a: b" followed by "   c: d", the
    // report names the first line while the second is the one to move.
    const bool deeper = message.find("invalid multiline plain key") != std::string::npos ||
                        message.find("invalid mapping in plain multiline") != std::string::npos;
    const bool afterMapping = message.find("invalid value after mapping") != std::string::npos;
    const bool misaligned = deeper || afterMapping || message.find("end of block sequence") != std::string::npos ||
                            message.find("expected '-' indicator") != std::string::npos ||
                            message.find("invalid indentation in mapping") != std::string::npos ||
                            message.find("indendation in sequence") != std::string::npos ||  // libfyaml's spelling
                            message.find("indentation in sequence") != std::string::npos ||
                            message.find("wrongly indented sequence item") != std::string::npos;
    if (!misaligned || m.Line < 1 || m.Line > n) return;
    // The line to change: the one reported, or, when its value is taken to go on, the next one.
    int target = m.Line;
    if (deeper) {
      // Zero means not found yet and ends the search at the first line with content. With none
      // below, the message stays as it was.
      target = 0;
      for (int k = m.Line + 1; k <= n && !target; ++k)
        if (!lines[size_t(k - 1)].Blank) target = k;
      if (!target) return;
    }
    const TLine& line = lines[size_t(target - 1)];
    if (line.Blank) return;
    const int column = line.Indent + 1;
    const std::string head = Head(line, false);
    // Inside a block ("key: |"): its lines stand deeper than its key.
    for (int k = target - 1; k >= 1; --k) {
      const TLine& l = lines[size_t(k - 1)];
      if (l.Blank) continue;
      if (IsBlockHeader(l)) {
        const int keyColumn = ItemKeyColumn(l) ? ItemKeyColumn(l) : l.Indent + 1;
        // Directly below the header and no deeper than its key: the block's text was not indented
        // at all. Under "- text: |" at the margin the key is at column 3, so column 5 is
        // suggested.
        if (k == target - 1 && column <= keyColumn) {
          at(target, column);
          message = "the lines of the block \"" + Head(l, true) + " |\" of line " + std::to_string(k) +
                    " must stand deeper than \"" + Head(l, true) + "\" (column " + std::to_string(keyColumn) +
                    "): indent them to column " + std::to_string(keyColumn + 2) + ", say";
          return;
        }
        // Deeper than the key but still refused: the line is shallower than the block's first
        // line, which sets the depth for the rest.
        if (column > keyColumn) {
          at(target, column);
          message = "this line belongs to the block \"" + Head(l, true) + " |\" of line " + std::to_string(k) +
                    ", whose lines all stand deeper than \"" + Head(l, true) + "\" (column " + std::to_string(keyColumn) +
                    ") and at least as deep as its first line: indent it like that line";
          return;
        }
        break;
      }
      // An ordinary line at this column or to its left closes whatever blocks stand above it, so
      // looking further up would blame an unrelated one.
      if (l.Indent + 1 <= column) break;
    }
    // The columns above it where a key or an item may stand: the line above's, then each shallower one.
    struct TSpot {
      int Line, Column;
      std::string Head;
    };
    // Collected from the nearest line upwards, taking only lines shallower than all those already
    // taken, as deeper ones belong to structures already closed. "  - type: a" adds two spots:
    // column 5 for the key and column 3 for the dash. The walk ends once column 1 is reached.
    std::vector<TSpot> spots;
    int shallowest = 1 << 30;
    for (int k = target - 1; k >= 1 && shallowest > 1; --k) {
      const TLine& l = lines[size_t(k - 1)];
      if (l.Blank || l.Indent + 1 >= shallowest) continue;
      if (const int key = ItemKeyColumn(l); key && key < shallowest) spots.push_back({k, key, Head(l, true)});
      spots.push_back({k, l.Indent + 1, Head(l, false)});
      shallowest = l.Indent + 1;
    }
    const TSpot* below = nullptr;  // the nearest spot to the left
    const TSpot* above = nullptr;  // the nearest spot to the right
    const TSpot* same = nullptr;
    // The comparisons are strict, so among spots of equal column the first, which is the one
    // nearest to the target line, wins.
    for (const TSpot& s : spots) {
      if (s.Column == column && !same) same = &s;
      if (s.Column < column && (!below || s.Column > below->Column)) below = &s;
      if (s.Column > column && (!above || s.Column < above->Column)) above = &s;
    }
    if (afterMapping && !deeper) {
      // Text where a key stands, without a ":".
      if (!same || same->Head == "-" || same->Head.back() != ':') return;
      at(target, column);
      message = "\"" + head + "\" stands where the keys of line " + std::to_string(same->Line) +
                " stand, but is no key: write \"" + head + ": ...\", or join it to the line above";
      return;
    }
    // Words one suggestion. Text without a dash cannot simply be moved to a dash's column, so
    // there the advice is to start a new item.
    auto like = [&](const TSpot& s) {
      if (s.Head == "-" && head != "-")
        return "write \"- " + head + "\" at column " + std::to_string(s.Column) + " for a new item as on line " +
               std::to_string(s.Line);
      return "indent it like \"" + s.Head + "\" on line " + std::to_string(s.Line) + " (column " + std::to_string(s.Column) + ")";
    };
    at(target, column);
    if (same && same->Head == "-") {
      // At a "-" of the list: only a new item may stand there.
      message = "\"" + head + "\" stands at the column of the \"-\" on line " + std::to_string(same->Line) +
                ", where only a new item may start: " + (above ? like(*above) : std::string("indent it like the item's keys")) +
                " to go on with that item, or write \"- " + head + "\" for a new one";
      return;
    }
    std::string what;
    if (above && below) {
      // The nearer column is offered first, and a tie goes to the right. With spots at 3 and 5 and
      // the line at column 4, both are one away, so column 5 comes first.
      const bool right = std::abs(above->Column - column) <= std::abs(column - below->Column);
      what = like(right ? *above : *below) + ", or " + like(right ? *below : *above);
    } else if (above || below) {
      what = like(above ? *above : *below);
    } else {
      return;
    }
    message = "\"" + head + "\" at column " + std::to_string(column) + " lines up with nothing above it" +
              (deeper ? " (indented deeper than the line before, it is taken as more of that line's value)" : "") + ": " +
              what;
  }

  // The innermost "[" or "{" still open at the place of the error (quotes and comments skipped).
  bool UnclosedBracket(const TMark& error, TMark& open, char& closer) const {
    const std::vector<TLine> lines = Lines();
    size_t limit = Text_.size();
    if (error.Line >= 1 && error.Line <= int(lines.size())) limit = std::min(limit, lines[size_t(error.Line - 1)].Begin + size_t(std::max(0, error.Column - 1)));
    std::vector<size_t> stack;
    char quote = 0;
    for (size_t i = 0; i < limit; ++i) {
      const char c = Text_[i];
      if (quote) {
        // Steps over escaped characters, so that \" in double quotes does not end the string; the
        // next test does the same for a doubled quote within single quotes.
        if (c == '\\' && quote == '"') ++i;
        else if (c == quote && quote == '\'' && i + 1 < limit && Text_[i + 1] == '\'') ++i;
        else if (c == quote) quote = 0;
        continue;
      }
      // A quote opens a string only where a value can begin, so the apostrophe in "don't" is plain
      // text.
      if ((c == '"' || c == '\'') && (i == 0 || std::string_view(" [{,:").find(Text_[i - 1]) != std::string_view::npos)) quote = c;
      else if (c == '#' && (i == 0 || Text_[i - 1] == ' ' || Text_[i - 1] == '\n')) {
        while (i < limit && Text_[i] != '\n') ++i;
      } else if (c == '[' || c == '{') stack.push_back(i);
      else if ((c == ']' || c == '}') && !stack.empty()) stack.pop_back();
    }
    if (stack.empty()) return false;
    const auto [line, column] = LineColumnAt(Text_, stack.back());
    open = TMark{line, column, stack.back(), stack.back()};
    closer = Text_[stack.back()] == '[' ? ']' : '}';
    return true;
  }

  // "|0" or ">0" (with "+" or "-" around the digit), the indicator the reader refuses.
  bool FindBlockIndicatorZero(TMark& m) const {
    for (size_t i = 0; i + 1 < Text_.size(); ++i) {
      if (Text_[i] != '|' && Text_[i] != '>') continue;
      size_t k = i + 1;
      if (k < Text_.size() && (Text_[k] == '-' || Text_[k] == '+')) ++k;
      if (k < Text_.size() && Text_[k] == '0') {
        const auto [line, column] = LineColumnAt(Text_, k);
        m = TMark{line, column, k, k};
        return true;
      }
    }
    return false;
  }

  // Compares from the first character of the line, so an indented occurrence does not match.
  bool FindLineStarting(std::string_view start, TMark& m) const {
    for (const TLine& l : Lines())
      if (l.Text.substr(0, start.size()) == start) {
        const auto [line, column] = LineColumnAt(Text_, l.Begin);
        m = TMark{line, column, l.Begin, l.Begin};
        return true;
      }
    return false;
  }

  // Libfyaml counts lines and columns from 0 and this tree from 1, so its 0:4 becomes 1:5. Begin
  // and End are input offsets and stay zero-based. Without an end mark the range is empty.
  TMark MarkOf(const fy_mark* start, const fy_mark* end) const {
    TMark m;
    if (start) {
      m.Line = start->line + 1;
      m.Column = start->column + 1;
      m.Begin = start->input_pos;
    } else {
      m.Line = 1;
      m.Column = 1;
    }
    m.End = end ? end->input_pos : m.Begin;
    return m;
  }

  // Returns quietly when the node has neither an anchor nor a tag. Both Handle branches call it
  // before building a node; the passed mark serves when the token has no place of its own.
  void Refuse(fy_token* anchor, fy_token* tag, const TMark& at) const {
    if (anchor) {
      // The anchor's token starts at its name, after the "&".
      const fy_mark* s = fy_token_start_mark(anchor);
      TMark m = s ? MarkOf(s, s) : at;
      if (s && m.Column > 1) --m.Column;
      FailAt(m, "anchors (\"&name\") are not allowed in a source file");
    }
    if (tag) {
      const fy_mark* s = fy_token_start_mark(tag);
      FailAt(s ? MarkOf(s, s) : at, "tags (\"!name\") are not allowed in a source file");
    }
  }

  TNode Make(TNodeKind kind, const TMark& mark) {
    TNode n(kind);
    n.Data_->Mark = mark;
    return n;
  }

  // Scalars are attached at once; containers go on the stack at their start event and are attached
  // to their parent at their end event. The stack's top is therefore always the container that the
  // next node belongs to.
  void Handle(fy_event& e) {
    const TMark mark = MarkOf(fy_event_start_mark(&e), fy_event_end_mark(&e));
    switch (e.type) {
      case FYET_DOCUMENT_START:
        if (++Documents_ > 1) FailAt(mark, "a source file holds one document");
        return;
      case FYET_ALIAS:
        // FailAt does not return, so control cannot fall into the scalar case.
        FailAt(mark, "aliases (\"*name\") are not allowed in a source file");
      case FYET_SCALAR: {
        Refuse(e.scalar.anchor, e.scalar.tag, mark);
        size_t len = 0;
        const char* text = e.scalar.value ? fy_token_get_text(e.scalar.value, &len) : nullptr;
        const fy_scalar_style style = e.scalar.value ? fy_token_scalar_style(e.scalar.value) : FYSS_PLAIN;
        // Copied with its explicit length, because the token's text belongs to the event, which
        // Run frees right after this call.
        std::string s = text ? std::string(text, len) : std::string();
        const bool plain = style == FYSS_PLAIN || style == FYSS_ANY;
        // Only unquoted text can be null: "a:" and "a: ~" give Null, while a quoted "null" or an
        // empty quoted text stays a scalar. PlainSafe holds the same list of words and must change
        // together with this one.
        const bool null = plain && (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL");
        TMark at = mark;
        if ((style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) && at.Column > 1 && at.Begin > 0) {
          --at.Column;  // the parser marks the first character inside the quotes
          --at.Begin;
        }
        TNode n = Make(null ? TNodeKind::Null : TNodeKind::Scalar, at);
        n.Data_->Text = std::move(s);
        n.Data_->Quoted = !plain;
        Attach(n);
        return;
      }
      case FYET_SEQUENCE_START:
      case FYET_MAPPING_START: {
        const bool seq = e.type == FYET_SEQUENCE_START;
        Refuse(seq ? e.sequence_start.anchor : e.mapping_start.anchor, seq ? e.sequence_start.tag : e.mapping_start.tag,
               mark);
        // Checked at the start event, before anything is pushed, so the error points at the
        // opening of the offending key.
        if (!Stack_.empty() && Stack_.back().Node.IsMap() && !Stack_.back().Key)
          FailAt(mark, "a key must be a text, not a map or a list");
        // Stack_ holds the containers already open, so with a limit of 2 the third nested one is
        // refused.
        if (int(Stack_.size()) >= MaxNesting_)
          FailAt(mark, "the file nests deeper than " + std::to_string(MaxNesting_) + " levels");
        TNode n = Make(seq ? TNodeKind::Sequence : TNodeKind::Map, mark);
        // The event is the same for both notations; only the type of its opening token tells
        // "[...]" or "{...}" from an indented block. The cast is there because the library's query
        // takes a non-const pointer.
        const fy_token* start = seq ? e.sequence_start.sequence_start : e.mapping_start.mapping_start;
        if (start && (fy_token_get_type(const_cast<fy_token*>(start)) == FYTT_FLOW_SEQUENCE_START ||
                      fy_token_get_type(const_cast<fy_token*>(start)) == FYTT_FLOW_MAPPING_START))
          n.Data_->Style = TNodeStyle::Flow;
        Stack_.push_back({n, TNode(), {}});
        return;
      }
      case FYET_SEQUENCE_END:
      case FYET_MAPPING_END: {
        if (Stack_.empty()) return;
        // The handle is copied out before pop_back destroys the frame. The pop has to precede
        // Attach, or the node would be attached to itself.
        TNode n = Stack_.back().Node;
        // Until now End covered only the opening event; this stretches the range over the whole
        // container.
        n.Data_->Mark.End = mark.End;
        Stack_.pop_back();
        Attach(n);
        return;
      }
      default:
        return;
    }
  }

  // Places a finished node: as the root when nothing is open, as an item of a list, or in a map
  // alternately as key and value.
  void Attach(const TNode& n) {
    if (Stack_.empty()) {
      Root_ = n;
      return;
    }
    TFrame& f = Stack_.back();
    if (f.Node.IsSequence()) {
      f.Node.Data_->Items.push_back(n);
      return;
    }
    if (!f.Key) {
      // A null is refused here too, so an empty or "~" key is an error.
      if (!n.IsScalar()) FailAt(n.Mark(), "a key must be a text");
      // Emplace leaves an existing entry alone, so on a duplicate the iterator still gives the
      // first key's mark. Keys compare by text: a and "a" are the same key.
      auto [it, fresh] = f.Keys.emplace(n.Scalar(), n.Mark());
      if (!fresh)
        FailAt(n.Mark(), "duplicate key \"" + n.Scalar() + "\" (first given at line " + std::to_string(it->second.Line) +
                             ", column " + std::to_string(it->second.Column) + ")");
      f.Key = n;
      return;
    }
    f.Node.Data_->Pairs.emplace_back(f.Key, n);
    // Back to waiting for a key. Without this reset the next key would be stored as a second
    // value.
    f.Key = TNode();
  }

  std::string_view Text_;
  const std::string& File_;
  int MaxNesting_;
  fy_diag* Diag_ = nullptr;
  fy_parser* Parser_ = nullptr;
  std::vector<TFrame> Stack_;
  TNode Root_;
  int Documents_ = 0;
  std::string Unplaced_;
};

// The nodes own copies of their text, so the returned tree does not depend on the builder or on
// the source text. Errors arrive as exceptions.
TNode ParseYaml(std::string_view text, const std::string& fileName, int maxNesting) {
  TYamlBuilder b(text, fileName, maxNesting);
  return b.Run();
}

// ---------------------------------------------------------------- emitting

namespace {

// The code point of the UTF-8 sequence at s[i] and its length (text the tool made: well-formed).
uint32_t CodePointAt(std::string_view s, size_t i, size_t& len) {
  const auto c = uint8_t(s[i]);
  len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
  // A sequence cut off at the end is taken as one byte with code 0xFFFD. Printable refuses that
  // code, so the text ends up double-quoted, and the scan still moves forward.
  if (i + len > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
  return cp;
}

// Characters YAML takes as they are in any scalar style but the double-quoted one's escapes.
bool Printable(uint32_t cp) {
  // The newline passes here because literal blocks may hold it; AllPrintable lets its caller
  // forbid it.
  if (cp == '\t' || cp == '\n') return true;
  if (cp < 0x20 || cp == 0x7F) return false;
  if (cp >= 0x80 && cp <= 0x9F) return false;
  return cp != 0xFEFF && cp != 0x2028 && cp != 0x2029 && cp != 0xFFFD;
}

bool AllPrintable(std::string_view s, bool allowNewline) {
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const uint32_t cp = CodePointAt(s, i, len);
    if (!Printable(cp) || (cp == '\n' && !allowNewline)) return false;
  }
  return true;
}

// Tells whether the text, written bare, would be read back as the same scalar. It leans towards
// quoting, which costs nothing but looks. The flow argument adds the stricter rules inside
// brackets, which map keys also follow.
bool PlainSafe(std::string_view s, bool flow) {
  // Bare, these would come back as Null rather than as text.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return false;
  // Spaces at the edges are lost in a plain scalar, and a final colon would turn the text into a
  // key.
  if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
  if (std::string_view("?:,[]{}#&*!|>'\"%@`").find(s.front()) != std::string_view::npos) return false;
  // A dash is a problem only as a list marker or a document marker, so "-5" stays plain.
  if (s.front() == '-' && (s.size() == 1 || s[1] == ' ' || s.substr(0, 3) == "---")) return false;
  if (s.substr(0, 3) == "...") return false;
  if (s.find(": ") != std::string_view::npos || s.find(" #") != std::string_view::npos) return false;
  if (s.find('\t') != std::string_view::npos) return false;
  // The colon is refused anywhere in flow: "10:30" is quoted within brackets or as a key but stays
  // plain as a block value.
  if (flow && s.find_first_of(",[]{}:") != std::string_view::npos) return false;
  return AllPrintable(s, false);
}

// Can represent any text and so is the last resort of the other forms. Each continue in the switch
// belongs to the for loop and moves on by len, past the character just written.
std::string DoubleQuoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0, len = 0; i < s.size(); i += len) {
    const uint32_t cp = CodePointAt(s, i, len);
    char buf[16];
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (cp != '\t' && !Printable(cp)) {
      std::snprintf(buf, sizeof buf, cp <= 0xFF ? "\\x%02X" : "\\u%04X", unsigned(cp));
      out += buf;
    } else {
      out.append(s.substr(i, len));
    }
  }
  return out + "\"";
}

// A literal block for a text of several lines; empty when the text is better double-quoted.
// contentIndent is where the lines go, parentIndent the indentation of the node that holds it.
std::string LiteralBlock(std::string_view s, int contentIndent, int parentIndent) {
  if (s.find('\n') == std::string_view::npos || !AllPrintable(s, true)) return {};
  // Lines of whitespace alone give a block no first text line to take its indentation from.
  if (s.find_first_not_of(" \t\n") == std::string_view::npos) return {};
  // The trailing newlines are counted apart, because the header's chomping sign has to express
  // them: none gives "-", one gives no sign and more give "+".
  size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  std::string_view body = s.substr(0, s.size() - trailing);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t nl = body.find('\n', start);
    lines.push_back(body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  bool indicator = false;
  for (std::string_view line : lines)
    if (!line.empty()) {
      // If the first line with text starts with a space, the reader would take that space for
      // indentation and drop it. The header then states the depth relative to the parent, which is
      // 2 for the caller here.
      indicator = line.front() == ' ';
      break;
    }
  std::string out = "|";
  if (indicator) out += std::to_string(contentIndent - parentIndent);
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  out += "\n";
  const std::string pad(size_t(contentIndent), ' ');
  for (std::string_view line : lines) {
    // Empty lines get no padding, which avoids trailing spaces in the output.
    if (!line.empty()) {
      out += pad;
      out.append(line);
    }
    out += "\n";
  }
  // Starts at 1 because the last body line has already written one newline. For "a\nb\n\n" the
  // block is "|+", a, b and one more empty line.
  for (size_t k = 1; k < trailing; ++k) out += "\n";
  return out;
}

// Also writes map keys, in block maps as well. Whatever is not a scalar, be it Null, undefined or
// a container used as a key, becomes null.
std::string FlowScalar(const TNode& n) {
  if (!n.IsScalar()) return "null";
  return PlainSafe(n.Scalar(), true) ? n.Scalar() : DoubleQuoted(n.Scalar());
}

std::string Flow(const TNode& n) {
  if (n.IsMap()) {
    std::string out = "{";
    for (const auto& kv : n.Pairs()) {
      // A size above 1 means that something already follows the opening bracket, so a separator is
      // due.
      if (out.size() > 1) out += ", ";
      out += FlowScalar(kv.first) + ": " + Flow(kv.second);
    }
    return out + "}";
  }
  if (n.IsSequence()) {
    std::string out = "[";
    for (const TNode& item : n.Items()) {
      if (out.size() > 1) out += ", ";
      out += Flow(item);
    }
    return out + "]";
  }
  return FlowScalar(n);
}

void EmitMapPairs(std::string& out, const TNode& map, int indent, bool firstInline);
void EmitSequence(std::string& out, const TNode& seq, int indent);

// The value after "key:" or "-" (the key or dash at column indent), ending the line.
void EmitValue(std::string& out, const TNode& v, int indent) {
  if (!v.IsMap() && !v.IsSequence()) {
    if (v.IsScalar() && !PlainSafe(v.Scalar(), false)) {
      const std::string block = LiteralBlock(v.Scalar(), indent + 2, indent);
      if (!block.empty()) {
        out += " " + block;
        return;
      }
      out += ' ';
      out += DoubleQuoted(v.Scalar());
      out += '\n';
      return;
    }
    out += " " + (v.IsScalar() ? v.Scalar() : std::string("null")) + "\n";
    return;
  }
  // An empty container has no block notation and is written as {} or []. Once in flow, everything
  // inside stays in flow, whatever style the inner nodes carry.
  if (v.Style() == TNodeStyle::Flow || v.size() == 0) {
    out += ' ';
    out += Flow(v);
    out += '\n';
    return;
  }
  out += "\n";
  if (v.IsMap())
    EmitMapPairs(out, v, indent + 2, false);
  else
    EmitSequence(out, v, indent + 2);
}

// With firstInline the caller has already written "- ", so the first key continues that line and
// only later keys are padded.
void EmitMapPairs(std::string& out, const TNode& map, int indent, bool firstInline) {
  bool first = true;
  for (const auto& kv : map.Pairs()) {
    if (!(first && firstInline)) out += std::string(size_t(indent), ' ');
    first = false;
    out += FlowScalar(kv.first) + ":";
    EmitValue(out, kv.second, indent);
  }
}

void EmitSequence(std::string& out, const TNode& seq, int indent) {
  for (const TNode& item : seq.Items()) {
    out += std::string(size_t(indent), ' ') + "-";
    // A filled block map starts on the dash's own line; its keys go to indent + 2, the width of "-
    // ", so that later keys line up with the first. Other items go through EmitValue, where a
    // nested block list starts on a new line.
    if (item.IsMap() && item.Style() == TNodeStyle::Block && item.size() > 0) {
      out += " ";
      EmitMapPairs(out, item, indent + 2, true);
    } else {
      EmitValue(out, item, indent);
    }
  }
}

}  // namespace

// A filled root is written as a block even if its style is Flow. An empty container, a scalar or
// an undefined root goes through Flow, so the output is never empty: an undefined root gives
// "null" and a newline.
std::string EmitYaml(const TNode& root) {
  std::string out;
  if (root.IsMap() && root.size() > 0)
    EmitMapPairs(out, root, 0, false);
  else if (root.IsSequence() && root.size() > 0)
    EmitSequence(out, root, 0);
  else
    out = Flow(root) + "\n";
  return out;
}

}  // namespace velk::cli
