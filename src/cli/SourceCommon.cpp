// The value helpers of the source format: scalars, texts, papers with pictures, evaluation models,
// modifiers, questions and the base64 records that carry classes the format has no words for.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "cli/Cli.h"
#include "cli/SourceFormat.h"
#include "cli/Yaml.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk::cli {

namespace {

// Converts between YAML nodes and the program's values, in both directions. TSourceReader checks
// each node's kind, keys and range, and its errors name the place in the file; TSourceWriter
// builds the nodes the reader accepts. Questions and modifiers go through tables of types that
// supply their own Read and Write, and a class outside the tables travels as a base64 record. The
// writer also runs a reader on its own output to see whether a question's state has to be written;
// pictures still waiting in the output list are then read from memory. This alphabet serves both
// base64 directions.
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the shortest text that from_chars reads back as the same float. The float overload
// matters: 0.1f becomes "0.1", while widened to double it would come out as 0.10000000149011612.
std::string FloatText(float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}
std::string DoubleText(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Looks at the signature alone, so a picture with a good start and damaged contents still passes.
bool IsPng(std::string_view b) { return b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8); }
bool IsJpeg(std::string_view b) { return b.size() >= 3 && b.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3); }

std::string KindName(const TNode& n) {
  switch (n.Kind()) {
    case TNodeKind::Map: return "a map";
    case TNodeKind::Sequence: return "a list";
    case TNodeKind::Null: return "nothing";
    default: return "a value";
  }
}

}  // namespace

// ---------------------------------------------------------------- reader

void TSourceReader::FailAt(const TMark& mark, const std::string& message) const {
  // A null mark means there is no place to name, so only the file is given.
  if (mark.IsNull()) throw FileError(File_, message);
  throw ECliError(File_ + ":" + std::to_string(mark.Line) + ":" + std::to_string(mark.Column) + ": " + message, true);
}

// The result of looking up an absent key is undefined and has no mark of its own.
void TSourceReader::Fail(const TNode& node, const std::string& message) const {
  FailAt(node.IsDefined() ? node.Mark() : TMark(), message);
}

// A missing key has no place, so the error points at the map that should hold it.
TNode TSourceReader::Need(const TNode& map, const char* key) const {
  if (!map.IsMap() || !map[key]) Fail(map, std::string("\"") + key + "\" is missing here");
  return map[key];
}

namespace keys {
// The first member is the phrase that messages put after "unknown key ... of"; the second lists
// what CheckMap lets through.
const TKeySet File{"the file", {"title", "test", "profile"}};
const TKeySet Test{"the test", {"name", "modifiers", "questions", "sections", "last_used_code"}};
const TKeySet Section{"a section", {"name", "modifiers", "questions", "sections"}};
const TKeySet Option{"an option", {"text", "right", "fixed", "no_correct_answer", "flags"}};
const TKeySet BasicPattern{"a pattern", {"text", "quality", "case_sensitive", "numbers", "wildcards", "spaces", "precision"}};
const TKeySet RegExpPattern{"a regular-expression pattern",
                            {"regexp", "quality", "case_sensitive", "preprocess_spaces", "normalize_sentence"}};
const TKeySet CompositePattern{"a composite pattern", {"any"}};
const TKeySet PaperItem{"a part of a text", {"text", "newline", "picture", "format", "source", "source_format"}};
const TKeySet Category{"a category", {"title", "items"}};
const TKeySet Pair{"a pair", {"left", "right"}};
const TKeySet Mark{"a mark", {"mark", "bound"}};
const TKeySet Record{"a record", {"type", "class", "data"}};
const TKeySet StateRecord{"a state", {"record"}};
const TKeySet ChoiceState{"a choice question's state", {"selected"}};
const TKeySet AnswerState{"a state", {"answer"}};
}  // namespace keys

namespace {

// Keys common to all question types in the table; QuestionKeys appends those of the one type.
const std::vector<std::string_view> kQuestionKeys = {"type", "code", "weight", "disabled", "labels", "model", "modifiers", "state"};

TKeySet QuestionKeys(const TQuestionType& type) {
  TKeySet set{std::string("a ") + type.Word + " question", kQuestionKeys};
  set.Keys.insert(set.Keys.end(), type.Keys.begin(), type.Keys.end());
  return set;
}

TKeySet ModifierKeys(const TModifierKind& kind) {
  TKeySet set{std::string("a ") + kind.Word + " modifier", {"type"}};
  set.Keys.insert(set.Keys.end(), kind.Keys.begin(), kind.Keys.end());
  return set;
}

bool Allows(const TKeySet& set, std::string_view key) {
  for (std::string_view k : set.Keys)
    if (k == key) return true;
  return false;
}

}  // namespace

// Built on first use from the fixed sets, the two type tables and the profile tables. The order
// counts: UnknownKey names owners in this order, and where several maps share a key it takes the
// first.
const std::vector<TKeySet>& AllKeySets() {
  static const std::vector<TKeySet> all = [] {
    std::vector<TKeySet> v = {keys::File, keys::Test, keys::Section};
    for (const TQuestionType& t : QuestionTypes()) v.push_back(QuestionKeys(t));
    for (const TModifierKind& k : ModifierKinds()) v.push_back(ModifierKeys(k));
    for (const TKeySet* set : {&keys::Option, &keys::BasicPattern, &keys::RegExpPattern, &keys::CompositePattern,
                               &keys::PaperItem, &keys::Category, &keys::Pair, &keys::Mark, &keys::ChoiceState,
                               &keys::AnswerState, &keys::StateRecord})
      v.push_back(*set);
    v.push_back(ProfileKeys());
    v.push_back(ResultKeys());
    return v;
  }();
  return all;
}

// Run before a map is read. Optional keys are fetched with a plain lookup, so without this check a
// misspelled one would be ignored in silence.
void TSourceReader::CheckMap(const TNode& node, const TKeySet& allowed) const {
  if (!node.IsMap()) Fail(node, "expected a map, found " + KindName(node));
  for (const auto& kv : node.Pairs())
    if (!Allows(allowed, kv.first.Scalar())) UnknownKey(kv.first, allowed);
}

// Looks for a hint in three steps and stops at the first that gives one: a similar key of the same
// map, the same key in another kind of map, then a similar key in another kind. A "bound" written
// in a section, with nothing similar there, is reported as a key of a mark that may be misplaced
// or badly indented.
void TSourceReader::UnknownKey(const TNode& keyNode, const TKeySet& allowed) const {
  const std::string& key = keyNode.Scalar();
  std::string message = "unknown key \"" + key + "\" of " + allowed.Owner + Expected(allowed.Keys);
  std::vector<std::string> here(allowed.Keys.begin(), allowed.Keys.end());
  std::string hint = DidYouMean(key, here);
  if (hint.empty()) {
    // A key of another kind of map: in the wrong place, or indented wrongly.
    std::vector<std::string> owners;
    for (const TKeySet& set : AllKeySets())
      if (Allows(set, key) && std::find(owners.begin(), owners.end(), set.Owner) == owners.end()) owners.push_back(set.Owner);
    if (!owners.empty()) {
      std::string list;
      // Names at most three owners. Two read "A or B", three read "A, B or C", and five read "A,
      // B, C, ...".
      for (size_t i = 0; i < owners.size() && i < 3; ++i) list += (i ? (i + 1 == owners.size() ? " or " : ", ") : "") + owners[i];
      if (owners.size() > 3) list += ", ...";
      hint = "\"" + key + "\" is a key of " + list + ": is it in the wrong place, or indented wrongly?";
    }
  }
  if (hint.empty()) {
    // These two vectors run in parallel, so the position of a word in the first gives its key set
    // in the second. The pointers stay valid because the list of sets is static.
    std::vector<std::string> elsewhere;
    std::vector<const TKeySet*> of;
    for (const TKeySet& set : AllKeySets())
      for (std::string_view k : set.Keys) {
        elsewhere.emplace_back(k);
        of.push_back(&set);
      }
    const std::string nearest = Nearest(key, elsewhere);
    if (!nearest.empty()) {
      const size_t at = size_t(std::find(elsewhere.begin(), elsewhere.end(), nearest) - elsewhere.begin());
      hint = "did you mean \"" + nearest + "\" (a key of " + of[at]->Owner + ")?";
    }
  }
  Fail(keyNode, message + (hint.empty() ? "" : "; " + hint));
}

// more is placed right after the listed words, inside the parentheses, for choices that are not
// fixed words.
void TSourceReader::UnknownWord(const TNode& node, const std::string& what, const std::vector<std::string>& allowed,
                                const std::string& more) const {
  std::string list;
  for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
  const std::string hint = DidYouMean(Utf8(node), allowed);
  Fail(node, "unknown " + what + " \"" + Utf8(node) + "\" (expected one of: " + list + more + ")" +
                 (hint.empty() ? "" : "; " + hint));
}

std::string TSourceReader::Expected(const std::vector<std::string_view>& allowed) {
  std::string list;
  for (std::string_view a : allowed) list += (list.empty() ? "" : ", ") + std::string(a);
  return " (expected one of: " + list + ")";
}

void TSourceReader::CheckSequence(const TNode& node) const {
  if (!node.IsSequence()) Fail(node, "expected a list, found " + KindName(node));
}

// An absent or null node reads as an empty text, so callers that require one must test for it; a
// map or a list is an error.
std::string TSourceReader::Utf8(const TNode& node) const {
  if (!node.IsDefined() || node.IsNull()) return {};
  if (!node.IsScalar()) Fail(node, "expected a text, found " + KindName(node));
  return node.Scalar();
}

// Converts the whole text at once and goes through it character by character only when that fails,
// to find the one to blame.
std::string TSourceReader::Text(const TNode& node) const {
  std::string out;
  const std::string utf8 = Utf8(node);
  if (TryUtf8ToCp1251(utf8, out)) return out;
  // Name the first character that has no Windows-1251 form, at its own place when the file holds it
  // as it is (and not as an escape).
  for (size_t i = 0; i < utf8.size();) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the length grows until the next
    // byte that starts one.
    size_t len = 1;
    while (i + len < utf8.size() && (uint8_t(utf8[i + len]) & 0xC0) == 0x80) ++len;
    const std::string ch = utf8.substr(i, len);
    std::string probe;
    if (!TryUtf8ToCp1251(ch, probe)) {
      // The first byte gives its low bits according to the length, and each further byte adds six.
      // For E2 86 92 that is 2, then 0x86, then 0x2192, shown as U+2192.
      uint32_t cp = len == 1 ? uint8_t(ch[0]) : len == 2 ? ch[0] & 0x1F : len == 3 ? ch[0] & 0x0F : ch[0] & 0x07;
      for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (uint8_t(ch[k]) & 0x3F);
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(cp));
      // Control characters are shown by code alone, as printing them would spoil the message.
      const bool printable = cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F);
      const std::string shown = printable ? "\"" + ch + "\" (" + code + ")" : std::string(code);
      TMark at = node.Mark();
      const TMark& m = node.Mark();
      // A reader made without the source text, as in TSourceWriter::Question, has nothing to
      // search, and the node's own mark is kept.
      if (!m.IsNull() && m.End <= Source_.size()) {
        const size_t found = Source_.substr(m.Begin, m.End - m.Begin).find(ch);
        if (found != std::string_view::npos) {
          const auto [line, column] = LineColumnAt(Source_, m.Begin + found);
          at.Line = line;
          at.Column = column;
        }
      }
      FailAt(at, "the character " + shown + " has no Windows-1251 form (the test stores its texts in Windows-1251)");
    }
    i += len;
  }
  // Reached when every character converts on its own but the whole text was refused.
  Fail(node, "the text cannot be stored in Windows-1251");
}

// Both limits are inclusive. Callers that narrow the result to int32_t rely on passing limits that
// fit it.
int64_t TSourceReader::Int(const TNode& node, int64_t min, int64_t max) const {
  if (!node.IsScalar()) Fail(node, "expected an integer, found " + KindName(node));
  int64_t v = 0;
  if (!TryStrToInt64(node.Scalar(), v)) Fail(node, "\"" + node.Scalar() + "\" is not an integer");
  if (v < min || v > max)
    Fail(node, "the value " + node.Scalar() + " is out of range " + std::to_string(min) + "..." + std::to_string(max));
  return v;
}

// Takes exactly these two lower-case words; "yes", "1" or "True" is an error.
bool TSourceReader::Bool(const TNode& node) const {
  if (node.IsScalar()) {
    if (node.Scalar() == "true") return true;
    if (node.Scalar() == "false") return false;
  }
  Fail(node, "expected true or false");
}

// The whole scalar has to be used up, and the locale plays no part: "0,5" stops at the comma and
// fails, and 1e99 fails because it is out of range for a float. The words nan and inf are read as
// numbers, so a caller for whom they make no sense has to refuse them.
float TSourceReader::Single(const TNode& node) const {
  if (!node.IsScalar()) Fail(node, "expected a number, found " + KindName(node));
  const std::string& s = node.Scalar();
  float v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Fail(node, "\"" + s + "\" is not a number");
  return v;
}

// Parses as double directly, since going through Single would lose digits.
double TSourceReader::Double(const TNode& node) const {
  if (!node.IsScalar()) Fail(node, "expected a number, found " + KindName(node));
  const std::string& s = node.Scalar();
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Fail(node, "\"" + s + "\" is not a number");
  return v;
}

std::vector<int32_t> TSourceReader::IntList(const TNode& node, int64_t min, int64_t max) const {
  CheckSequence(node);
  std::vector<int32_t> out;
  for (const auto& item : node) out.push_back(int32_t(Int(item, min, max)));
  return out;
}

std::vector<std::string> TSourceReader::TextList(const TNode& node) const {
  CheckSequence(node);
  std::vector<std::string> out;
  for (const auto& item : node) out.push_back(Text(item));
  return out;
}

// Collects six bits a character and puts out a byte whenever eight are there. "TWE=" gives 19, 22
// and 4: after W the top eight of 12 bits are 77, "M"; after E they are 97, "a"; the two bits left
// over are dropped. Blanks and line breaks are skipped, so the data may be folded, and reading
// stops at the first "=".
std::string TSourceReader::Base64(const TNode& node) const {
  std::string in = Utf8(node);
  std::string out;
  out.reserve(in.size() / 4 * 3);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : in) {
    if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') continue;
    if (ch == '=') break;
    const char* p = std::strchr(kB64, ch);
    // strchr also finds the terminating zero of the alphabet, so a zero character needs a test of
    // its own.
    if (!p || ch == 0) Fail(node, "the data is not base64");
    acc = (acc << 6) | uint32_t(p - kB64);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Runs an action whose exceptions know nothing of the file and gives them this node's place. An
// ECliError passes unchanged, as wrapping it would replace a more exact place with a wider one.
void TSourceReader::Check(const TNode& node, const std::function<void()>& action) const {
  try {
    action();
  } catch (const ECliError&) {
    throw;
  } catch (const std::exception& e) {
    Fail(node, ErrorText(e));
  }
}

// Does the same for a single setting and adds its key, value and allowed range: if the setter
// refuses a weight of 0, the text begins "weight: 0 is not allowed; a whole number from 1 to
// 1000".
void TSourceReader::Check(const TNode& node, std::string_view key, std::string_view allowed,
                          const std::function<void()>& action) const {
  try {
    action();
  } catch (const ECliError&) {
    throw;
  } catch (const std::exception& e) {
    const std::string value = node.IsScalar() ? " " + node.Scalar() : std::string();
    Fail(node, std::string(key) + ":" + value + " is not allowed; " + std::string(allowed) + " (" + ErrorText(e) + ")");
  }
}

// The caller creates the object of the right class first; this only loads its contents. Base64
// stays outside Check because it reports its own errors.
void TSourceReader::Record(const TNode& node, TObject& object) const {
  const std::string bytes = Base64(node);
  Check(node, [&] { LoadObjectFromBytes(bytes, object); });
}

// Hands back the name as the source gives it, which the messages use, while the file is opened by
// the path resolved against the base directory.
std::string TSourceReader::ReadPictureFile(const TNode& node, std::string& name) const {
  name = Utf8(node);
  if (name.empty()) Fail(node, "the picture needs a file name");
  const std::string path = IsAbsolutePath(name) ? name : BaseDir_ + "/" + name;
  // Noted before the file is opened, so a file that turns out to be missing is listed among the
  // inputs too.
  if (Doc_) Doc_->Inputs.push_back(path);
  if (const TOutputFile* pending = PendingFile(path, name)) return std::string(pending->Bytes());
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  if (!in) Fail(node, "cannot open \"" + name + "\": " + std::strerror(errno));
  std::string bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size > 0) {
    bytes.resize(size_t(size));
    in.read(bytes.data(), size);
    // Cut to what was really read, in case the file became shorter after its size was taken.
    bytes.resize(size_t(in.gcount()));
  }
  if (in.bad() || (size < 0)) Fail(node, "cannot read \"" + name + "\"");
  return bytes;
}

namespace {

// A file being read as a stream of known size, for a picture to take its bytes straight from it.
class TInputFileStream : public TStream {
 public:
  // Refers to the caller's stream without owning it, and counts positions from 0, so the caller
  // has to rewind the file first.
  TInputFileStream(std::istream& in, int64_t size) : In_(in), Size_(size) {}
  // May return less than asked at the end of the file. The short read leaves the stream in a
  // failed state, so the next call returns 0.
  int64_t Read(void* buffer, int64_t count) override {
    if (count <= 0 || !In_) return 0;
    In_.read(static_cast<char*>(buffer), std::streamsize(count));
    Position_ += int64_t(In_.gcount());
    return int64_t(In_.gcount());
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Supports just one request, a move by 0 from the current position, which tells where the stream
  // is.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    VELK_ASSERT(origin == TSeekOrigin::Current && offset == 0);
    return Position_;
  }
  int64_t Size() override { return Size_; }

 private:
  std::istream& In_;
  int64_t Size_;
  int64_t Position_ = 0;
};

}  // namespace

// Finds output that is still in memory, by resolved path or by the name as written. With the
// picture directory "pics" and the base ".", the resolved path is "./pics/picture-001.png" and
// only the name matches; with the directory "." the name is bare and the path matches. The pointer
// leads into the list and holds until the list grows.
const TOutputFile* TSourceReader::PendingFile(const std::string& path, const std::string& name) const {
  if (Pending_)
    for (const TOutputFile& f : *Pending_)
      if (f.Path == path || f.Path == name) return &f;
  return nullptr;
}

void TSourceReader::Picture(const TNode& item, TGPO& gpo) const {
  const TNode& node = item["picture"];
  const std::string name = Utf8(node);
  if (name.empty()) Fail(node, "the picture needs a file name");
  const std::string path = name[0] == '/' ? name : BaseDir_ + "/" + name;
  if (Doc_) Doc_->Inputs.push_back(path);
  // The format: given, or told by the first bytes.
  auto format = [&](std::string_view head) {
    // A given format wins without a look at the bytes, which is how pictures other than PNG and
    // JPEG get in.
    if (item["format"]) {
      std::string given = Text(item["format"]);
      if (given.empty() || given.size() > size_t(kMaxPictureFormatName))
        Fail(item["format"], "a picture format name has 1 to 100 characters");
      return given;
    }
    if (IsPng(head)) return std::string(kPngPictureFormat);
    if (IsJpeg(head)) return std::string(kJpegPictureFormat);
    Fail(node, "\"" + name + "\" is neither a PNG nor a JPEG picture");
  };
  // A file the writer has not written yet holds the bytes of a picture in memory, whose block is
  // shared when it holds exactly the data this picture gets (the same format before the bytes).
  if (const TOutputFile* pending = PendingFile(path, name)) {
    const std::string_view bytes = pending->Bytes();
    const std::string f = format(bytes);
    if (pending->Block) {
      gpo.SetPictureData(pending->Block);
      // The block is attached on trial. Comparing addresses shows whether the view falls on the
      // very same bytes; if it does not, the SetPicture call below replaces the trial.
      const TPictureView view = gpo.GetPictureView();
      if (view.FormatName == f && view.Bytes.data() == bytes.data() && view.Bytes.size() == bytes.size()) return;
    }
    gpo.SetPicture(f, bytes);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(node, "cannot open \"" + name + "\": " + std::strerror(errno));
  std::error_code ec;
  // On some systems a directory can be opened like a file and fails only on reading, so it is
  // refused here with a clear reason.
  if (std::filesystem::is_directory(path, ec)) Fail(node, "cannot read \"" + name + "\": " + std::strerror(EISDIR));
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (in.bad() || size < 0) Fail(node, "cannot read \"" + name + "\"");
  // The first bytes tell the format; then the picture reads the whole file into its own block.
  char head[8];
  // Reads no more than the file has. A shorter head is passed on with its true length, and the
  // signature tests check that length.
  in.read(head, std::streamsize(std::min<std::streamoff>(size, std::streamoff(sizeof head))));
  if (in.bad()) Fail(node, "cannot read \"" + name + "\"");
  const std::string f = format(std::string_view(head, size_t(in.gcount())));
  // A short read would leave the stream failed, and seekg does nothing in that state, so the state
  // is cleared before the rewind.
  in.clear();
  in.seekg(0);
  TInputFileStream stream(in, int64_t(size));
  gpo.SetPicture(f, stream);
  if (in.bad()) Fail(node, "cannot read \"" + name + "\"");
}

// Replaces the paper's contents. A single scalar becomes plain text, and an absent or null node
// gives an empty text; a list is taken item by item as text runs, line feeds and pictures.
void TSourceReader::Paper(const TNode& node, TPaper& paper) const {
  paper.Clear();
  if (!node.IsDefined() || node.IsNull() || node.IsScalar()) {
    std::string text = Text(node);
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      // The paper separates lines with a carriage return, so a CRLF pair loses its first character
      // and each line feed is changed: "a\r\nb\nc" becomes "a\rb\rc".
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      lines.push_back(text[i] == '\n' ? '\r' : text[i]);
    }
    paper.SetPlainText(lines);
    return;
  }
  CheckSequence(node);
  for (const auto& item : node) {
    if (item.IsScalar() || item.IsNull()) {
      paper.Add(std::make_unique<TTPO>(Text(item)));
      continue;
    }
    CheckMap(item, keys::PaperItem);
    if (item["text"]) {
      // One key set covers every kind of item, so CheckMap would let "text" stand beside
      // "picture"; the size test refuses such mixtures.
      if (item.size() != 1) Fail(item, "a text run holds only \"text\"");
      paper.Add(std::make_unique<TTPO>(Text(item["text"])));
    } else if (item["newline"]) {
      // "newline: false" is refused as well, since it would describe an item that is not there.
      if (item.size() != 1 || !Bool(item["newline"])) Fail(item, "a line feed is written \"newline: true\"");
      paper.Add(std::make_unique<TLPO>());
    } else if (item["picture"]) {
      auto gpo = std::make_unique<TGPO>();
      Picture(item, *gpo);
      if (item["source_format"]) gpo->SetSourceFormat(Text(item["source_format"]));
      if (item["source"]) {
        std::string sourceName;
        const std::string source = ReadPictureFile(item["source"], sourceName);
        if (source.size() > size_t(std::numeric_limits<int32_t>::max())) Fail(item["source"], "the source is too large");
        Check(item["source"], [&] { gpo->SetSource(source); });
      }
      // The plain pointer is taken before ownership moves to the paper; the move does not change
      // the object's address.
      if (Doc_) Doc_->Pictures.push_back(gpo.get());
      paper.Add(std::move(gpo));
    } else {
      Fail(item, "a paper item is a text, \"newline: true\" or a picture");
    }
  }
}

// "none" returns null, which the caller sets as having no model; leaving the key out keeps the
// model the question already has. Apart from the two short words, any registered class name is
// accepted.
std::unique_ptr<TEvaluationModel> TSourceReader::Model(const TNode& node) const {
  const std::string word = Utf8(node);
  if (word == "none") return nullptr;
  std::string name = word == "strict" ? "evmDichotomic" : word == "lax" ? "evmLax" : word;
  if (!ClassRegistry().IsRegistered(name))
    UnknownWord(node, "evaluation model", {"strict", "lax", "none"}, ", or the storable name of a model class");
  std::unique_ptr<TEvaluationModel> m;
  Check(node, [&] { m = TEvaluationModel::CreateEvaluationModel(name); });
  // Catches a name that is registered but yields no evaluation model.
  if (!m) Fail(node, "unknown evaluation model \"" + word + "\"");
  return m;
}

// Replaces the list, so a null node leaves it empty.
void TSourceReader::Modifiers(const TNode& node, TvkModifierList& list) const {
  list.Clear();
  if (node.IsNull()) return;
  CheckSequence(node);
  for (const auto& item : node) {
    list.Add(Modifier(item));
    // Noted after Add, through the list, so that the recorded address is that of the modifier as
    // stored.
    Note(&list.GetModifier(list.ModifierCount() - 1), item);
  }
}

std::unique_ptr<TvkModifier> TSourceReader::Modifier(const TNode& node) const {
  if (!node.IsMap() || !node["type"]) Fail(node, "a modifier is a map with a \"type\"");
  const std::string word = Utf8(node["type"]);
  if (word == "record") {
    CheckMap(node, keys::Record);
    std::unique_ptr<TvkModifier> m;
    const TNode cls = Need(node, "class");
    Check(cls, [&] { m = CreateRegistered<TvkModifier>(Utf8(cls)); });
    Record(Need(node, "data"), *m);
    return m;
  }
  // The words are gathered during the search; the list is complete exactly when nothing matched,
  // which is when the message needs it.
  std::vector<std::string> words;
  for (const TModifierKind& k : ModifierKinds()) {
    words.push_back(k.Word);
    if (word != k.Word) continue;
    CheckMap(node, ModifierKeys(k));
    // The cast is unchecked, so each class in the modifier table has to derive from TvkModifier.
    std::unique_ptr<TvkModifier> m(static_cast<TvkModifier*>(k.Class().Create().release()));
    Check(node, [&] { k.Read(*this, node, *m); });
    return m;
  }
  words.push_back("record");
  UnknownWord(node["type"], "modifier type", words);
}

// Creates a question by its type word and fills it in a fixed order: the type's own keys, then the
// common ones, then the state. A record returns early with everything taken from its data, and
// CheckMap refuses a weight or code beside it.
std::unique_ptr<TQuestion> TSourceReader::Question(const TNode& node) const {
  CheckStackDepth();
  if (!node.IsMap() || !node["type"]) Fail(node, "a question is a map with a \"type\"");
  const std::string word = Utf8(node["type"]);
  if (word == "record") {
    CheckMap(node, keys::Record);
    std::unique_ptr<TQuestion> q;
    const TNode cls = Need(node, "class");
    Check(cls, [&] { q = TQuestion::CreateQuestion(Utf8(cls)); });
    if (!q) Fail(cls, "unknown question class");
    Record(Need(node, "data"), *q);
    return q;
  }
  const TQuestionType* type = nullptr;
  std::vector<std::string> words;
  for (const TQuestionType& t : QuestionTypes()) {
    words.push_back(t.Word);
    if (word == t.Word) type = &t;
  }
  words.push_back("record");
  if (!type) UnknownWord(node["type"], "question type", words);
  CheckMap(node, QuestionKeys(*type));
  std::unique_ptr<TObject> o = type->Class().Create();
  std::unique_ptr<TQuestion> q(static_cast<TQuestion*>(o.release()));
  // Runs before the common keys, so that an explicit weight, model or state replaces what the
  // type's reader has set.
  Check(node, [&] { type->Read(*this, node, *q); });
  if (node["weight"]) {
    // The full int32 range is accepted here so that SetPoints does the refusing and the message
    // can state the allowed range.
    const auto w = int32_t(Int(node["weight"], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    Check(node["weight"], "weight", "a whole number from 1 to 1000", [&] { q->SetPoints(w); });
  }
  if (node["model"]) {
    auto m = Model(node["model"]);
    Check(node["model"], [&] { q->SetEvaluationModel(std::move(m)); });
  }
  if (node["modifiers"]) Modifiers(node["modifiers"], q->Modifiers());
  // Without a code the tag stays as it was created, and the document reader assigns one once all
  // the codes are known.
  if (node["code"]) q->SetTag(Int(node["code"], 0, std::numeric_limits<int64_t>::max()));
  if (node["disabled"]) q->SetDisabled(Bool(node["disabled"]));
  if (node["labels"]) {
    auto labels = TextList(node["labels"]);
    Check(node["labels"], [&] { q->SetLabels(labels); });
    Note(&q->Labels(), node["labels"]);
  }
  if (node["state"]) {
    // The state comes last, once the values it depends on are in place. It has a readable form and
    // a record form, told apart by the "record" key.
    const TNode s = node["state"];
    if (s.IsMap() && s["record"]) {
      CheckMap(s, keys::StateRecord);
      Record(s["record"], q->State());
    } else {
      StateFromYaml(*this, s, q->State());
    }
  }
  return q;
}

// ---------------------------------------------------------------- writer

TNode TSourceWriter::Text(std::string_view cp1251) { return TNode(Cp1251ToUtf8(cp1251)); }
// Stored as text so that the shortest float form is kept and not widened to double.
TNode TSourceWriter::Single(float value) { return TNode(FloatText(value)); }
TNode TSourceWriter::Double(double value) { return TNode(DoubleText(value)); }

// Flow style puts the numbers on one line in brackets.
TNode TSourceWriter::IntList(const std::vector<int32_t>& values) {
  TNode n(TNodeKind::Sequence);
  for (int32_t v : values) n.Push(v);
  n.SetStyle(TNodeStyle::Flow);
  return n;
}

TNode TSourceWriter::TextList(const std::vector<std::string>& values) {
  TNode n(TNodeKind::Sequence);
  for (const auto& v : values) n.Push(Text(v));
  n.SetStyle(TNodeStyle::Flow);
  return n;
}

// Turns three bytes into four characters and pads the rest. "Ma" is 0x4D6100, which gives 19, 22
// and 4, so "TWE="; "M" alone gives "TQ==". Empty input gives an empty text.
std::string TSourceWriter::Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The bytes pass through uint8_t, since a negative char would spread its sign over the
    // neighbouring bits.
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kB64[v >> 18];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TNode TSourceWriter::Record(const TObject& object) { return TNode(Base64(SaveObjectToBytes(object))); }

// Prefers a single text and falls back to a list of items when the text could not rebuild the same
// paper.
TNode TSourceWriter::Paper(const TPaper& paper) {
  // Plain text when the paper is exactly what that text gives.
  bool plainOnly = true;
  std::string plain;
  for (int i = 0; i < paper.Count() && plainOnly; ++i) {
    const TPaperObject* o = paper.Object(i);
    if (auto* t = dynamic_cast<const TTPO*>(o)) {
      plain += t->Text();
    } else if (dynamic_cast<const TLPO*>(o)) {
      plain += '\r';
    } else {
      plainOnly = false;
    }
  }
  if (plainOnly) {
    // Joining runs can lose structure: neighbouring runs "a" and "b" give "ab", just as one run
    // does. So the text is read into a probe, and the comparison decides.
    TPaper probe;
    probe.SetPlainText(plain);
    if (probe.SameContent(paper)) {
      // Reverses the change of line separators made by TSourceReader::Paper.
      for (char& c : plain)
        if (c == '\r') c = '\n';
      return Text(plain);
    }
  }
  TNode list(TNodeKind::Sequence);
  for (int i = 0; i < paper.Count(); ++i) {
    const TPaperObject* o = paper.Object(i);
    TNode item(TNodeKind::Map);
    if (auto* t = dynamic_cast<const TTPO*>(o)) {
      item.Set("text", Text(t->Text()));
    } else if (dynamic_cast<const TLPO*>(o)) {
      item.Set("newline", true);
      item.SetStyle(TNodeStyle::Flow);
    } else if (auto* g = dynamic_cast<const TGPO*>(o)) {
      const TPictureView view = g->GetPictureView();
      const bool png = view.FormatName == kPngPictureFormat, jpeg = view.FormatName == kJpegPictureFormat;
      // Counts over the writer's whole life, so names do not repeat between papers. The third
      // picture is "picture-003" with png, jpg or, for any other format, bin as its extension, and
      // its source file has the same number.
      ++PictureCount_;
      char name[64];
      std::snprintf(name, sizeof name, "picture-%03d.%s", PictureCount_, png ? "png" : jpeg ? "jpg" : "bin");
      // The file's bytes are the picture's own, shared with it.
      if (Files_) Files_->push_back({PictureDir_ + "/" + name, g->DataBlock(), int64_t(view.Bytes.data() - g->Data().data()), {}});
      item.Set("picture", Named(name));
      // The format is written unless the reader would find it from the first bytes; a picture
      // marked as PNG whose bytes lack the signature keeps it too.
      if (!(png && IsPng(view.Bytes)) && !(jpeg && IsJpeg(view.Bytes))) item.Set("format", Text(view.FormatName));
      if (!g->SourceFormat().empty()) item.Set("source_format", Text(g->SourceFormat()));
      if (g->HasSourceData() && g->SourceSize() > 0) {
        // The buffer can be used again because the picture's name has already been copied into the
        // item and the file list.
        std::snprintf(name, sizeof name, "picture-%03d.source", PictureCount_);
        if (Files_) Files_->push_back({PictureDir_ + "/" + name, nullptr, 0, g->GetSource()});
        item.Set("source", Named(name));
      }
    } else {
      item.Set("text", Text(o->GetText()));
    }
    list.Push(item);
  }
  return list;
}

// Gives the name as the source will hold it. In the current directory the "./" is dropped,
// although the output list keeps it; PendingFile allows for both forms.
std::string TSourceWriter::Named(const std::string& name) const {
  return PictureDir_ == "." ? name : PictureDir_ + "/" + name;
}

// The reverse of TSourceReader::Model; other models go out under their storable name, which the
// reader looks up in the class registry.
TNode TSourceWriter::Model(const TEvaluationModel* model) {
  if (!model) return TNode("none");
  const std::string name = model->StorableName();
  if (name == "evmDichotomic") return TNode("strict");
  if (name == "evmLax") return TNode("lax");
  return TNode(name);
}

TNode TSourceWriter::Modifiers(const TvkModifierList& list) {
  TNode n(TNodeKind::Sequence);
  for (int i = 0; i < list.ModifierCount(); ++i) n.Push(Modifier(list.GetModifier(i)));
  return n;
}

TNode TSourceWriter::Modifier(const TvkModifier& modifier) {
  TNode n(TNodeKind::Map);
  for (const TModifierKind& k : ModifierKinds()) {
    // Compares the exact class, so a class derived from a known kind becomes a record and is not
    // written as its base.
    if (&modifier.ClassInfo() != &k.Class()) continue;
    n.Set("type", k.Word);
    k.Write(*this, n, modifier);
    return n;
  }
  n.Set("type", "record");
  n.Set("class", modifier.StorableName());
  n.Set("data", Record(modifier));
  return n;
}

// Writes the short form for classes in the type table and a record for the rest. Values a new
// question already has are left out, and the state is added only if reading the node back would
// not produce it.
TNode TSourceWriter::Question(const TQuestion& q) {
  CheckStackDepth();
  TNode n(TNodeKind::Map);
  const TQuestionType* type = nullptr;
  for (const TQuestionType& t : QuestionTypes())
    if (&q.ClassInfo() == &t.Class()) type = &t;
  if (!type) {
    n.Set("type", "record");
    n.Set("class", q.StorableName());
    n.Set("data", Record(q));
    return n;
  }
  n.Set("type", type->Word);
  if (q.Tag() != 0) n.Set("code", q.Tag());
  // The value left out must be the one a newly created question has, because the reader does not
  // touch what is absent.
  if (q.Points() != 1) n.Set("weight", q.Points());
  if (q.Disabled()) n.Set("disabled", true);
  if (!q.Labels().empty()) n.Set("labels", TextList(q.Labels()));
  {
    std::unique_ptr<TEvaluationModel> def = TQuestion::CreateDefaultEvaluationModel(q.ClassInfo());
    const TEvaluationModel* own = q.EvaluationModel();
    // Two missing models count as equal. If the class has a default and this question has no
    // model, "none" is written, as otherwise the default would come back.
    const bool same = (!def && !own) || (def && own && def->Equals(*own));
    if (!same) n.Set("model", Model(own));
  }
  // Has to come before the trial reading below, which works on the node as built so far.
  type->Write(*this, n, q);
  if (q.Modifiers().ModifierCount() > 0) n.Set("modifiers", Modifiers(q.Modifiers()));
  // The reference state only when it differs from what the type derives from the other values.
  bool derived = false;
  try {
    // This reader has no document, so the trial adds nothing to the lists of inputs and pictures.
    // The pending files let it find pictures that are not on disk yet.
    TSourceReader back("(dump)", ".");
    back.SetPendingFiles(Files_);
    std::unique_ptr<TQuestion> probe = back.Question(n);
    derived = SameStoredContent(probe->State(), q.State());
  } catch (const std::exception&) {
    // A node that cannot be read back proves nothing about the state, so the state is written out.
    derived = false;
  }
  if (!derived) {
    TNode s;
    // A state class without a readable form is stored whole as a record under the "record" key,
    // which the reader recognises.
    if (!StateToYaml(q.State(), s)) {
      s = TNode(TNodeKind::Map);
      s.Set("record", Record(q.State()));
    }
    n.Set("state", s);
  }
  return n;
}

}  // namespace velk::cli
