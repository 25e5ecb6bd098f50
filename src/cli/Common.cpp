// Helpers shared by the subcommands: text for output, files, containers, seeding, question codes.
#include <algorithm>
#include <chrono>
#include <random>
#include <iostream>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/Cli.h"
#include "cli/Yaml.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Platform.h"
#include "tech/SecureRandom.h"
#include "tech/Stream.h"
#include "tech/Text.h"

namespace velk::cli {

std::string TDocument::Where(const void* object) const {
  // A null object is treated like one without a place. A container document has no places, so its
  // messages carry the file name alone.
  auto it = object ? Places.find(object) : Places.end();
  if (it == Places.end()) return File + ": ";
  return Where(it->second);
}

std::string TDocument::Where(const TPlace& place) const {
  return File + ":" + std::to_string(place.Line) + ":" + std::to_string(place.Column) + ": ";
}

namespace {

// The result marks a point, with Begin equal to End, and not a range that could be searched.
TPlace PlaceAt(std::string_view source, size_t offset) {
  const auto [line, column] = LineColumnAt(source, offset);
  return {line, column, offset, offset};
}

}  // namespace

std::optional<TPlace> TDocument::Find(const void* object, std::string_view needle) const {
  auto it = object ? Places.find(object) : Places.end();
  if (it == Places.end() || needle.empty()) return std::nullopt;
  const TPlace& p = it->second;
  // The range is checked first because substr throws when its start lies beyond the end of the
  // text.
  if (p.End > Source.size() || p.Begin >= p.End) return std::nullopt;
  // Only the object's own bytes are searched, so the same words in an earlier object are not taken
  // for it. The offset found is relative to the range, hence p.Begin is added back below.
  const size_t found = std::string_view(Source).substr(p.Begin, p.End - p.Begin).find(needle);
  if (found == std::string_view::npos) return std::nullopt;
  return PlaceAt(Source, p.Begin + found);
}

std::optional<TPlace> TDocument::PlaceInText(const void* object, const std::vector<std::string>& lines, int line,
                                             int column) const {
  auto it = object ? Places.find(object) : Places.end();
  if (it == Places.end() || line < 1 || line > int(lines.size()) || column < 1) return std::nullopt;
  const TPlace& p = it->second;
  if (p.End > Source.size() || p.Begin > p.End) return std::nullopt;
  // The view is cut at the object's end but still starts at the beginning of Source, so offsets
  // found in it need no correction before PlaceAt.
  const std::string_view range = std::string_view(Source).substr(0, p.End);
  // Each line in turn, each after the one before: a literal block, a plain or a quoted text alike.
  size_t at = p.Begin;
  for (int k = 1; k <= line; ++k) {
    const std::string text = U8(lines[size_t(k - 1)]);
    const size_t found = range.find(text, at);
    if (found == std::string_view::npos) return std::nullopt;
    if (k < line) {
      at = found + text.size();
      continue;
    }
    const std::string& cp = lines[size_t(k - 1)];
    // The column counts Windows-1251 characters while Source is UTF-8, so the part before the
    // column is converted and its bytes are counted. Column 3 after two Cyrillic letters lies 4
    // bytes into the line. A column past the end is taken as the end of the line.
    const size_t chars = std::min(size_t(column - 1), cp.size());
    return PlaceAt(Source, found + U8(std::string_view(cp).substr(0, chars)).size());
  }
  return std::nullopt;
}

std::string U8(std::string_view cp1251) { return Cp1251ToUtf8(cp1251); }

std::string ErrorText(const std::exception& e) {
  // Messages of the core are Windows-1251 and need converting; other exceptions, ECliError among
  // them, are passed on as they are.
  if (auto* v = dynamic_cast<const EVelkError*>(&e)) return U8(v->Message());
  return e.what();
}

namespace {

// A directory opens as a file on some systems and reads as nothing: told as what it is.
void RefuseDirectory(const std::string& path) {
  std::error_code error;
  // The form with an error code does not throw: a path that cannot be examined counts as no
  // directory, and the open that follows reports the reason.
  if (std::filesystem::is_directory(FileSystemPath(path), error)) throw FileError(path, "cannot open: it is a directory");
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  if (path == "-") {
    // Standard input can be read once; every later read of "-" gets the same bytes.
    static std::string input;
    static bool read = false;
    if (!read) {
      std::ostringstream s;
      s << std::cin.rdbuf();
      input = std::move(s).str();
      read = true;
    }
    // LoadAny needs this copy: it examines the bytes of "-" first, and ReadContainerDocument then
    // asks for them again.
    return input;
  }
  RefuseDirectory(path);
  std::ifstream in(FileSystemPath(path), std::ios::binary);
  if (!in) throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw FileError(path, "cannot read");
  return std::move(s).str();
}

namespace {

std::string DirOf(const std::string& path) { return DirectoryOf(path); }

[[noreturn]] void WriteFailed(const std::string& path, const std::string& what, int error) {
  // The promise in this message holds only while the target is untouched, so this is for failures
  // before the rename, once the temporary file has been removed.
  throw FileError(path, what + ": " + U8(SystemErrorText(error)) + " (nothing was written; an existing file is unchanged)");
}

}  // namespace

void WriteFileSafely(const std::string& path, const std::function<void(const std::function<void(std::string_view)>&)>& write,
                     unsigned mode, bool exclusive) {
  // An early refusal that spares the work of writing; the rename at the end is what decides.
  if (exclusive && PathExists(path)) throw FileError(path, "the file exists (give --force to replace it)");
  // A new file of a name of its own beside the target.
  const std::string prefix = JoinPath(DirOf(path), "." + FileNameOf(path) + ".tmp-");
  TOsFile file;
  std::string tmp;
  // (Not the test generator's bytes: a seeded run must draw the same numbers with or without it.)
  std::random_device device;
  for (int attempt = 0;; ++attempt) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    tmp = prefix;
    // The table holds 26 + 26 + 10 = 62 characters, so the remainder never reaches its closing
    // zero.
    for (int i = 0; i < 6; ++i) tmp += kLetters[device() % 62];
    // With 0600 only the owner can open the file until SetPermissions gives it the requested mode.
    if (file.Open(tmp, TOsFile::TMode::CreateNew, 0600)) break;
    // Only a name already taken is worth another try, and after 101 tries that ends too; any other
    // error, such as a missing directory, is reported at once.
    if (!IsFileExistsError(file.Error()) || attempt >= 100)
      throw FileError(path, "cannot create: " + U8(SystemErrorText(file.Error())));
  }
  // The file is closed before it is removed, since Windows by default refuses to delete an open
  // file.
  auto drop = [&] {
    file.Close();
    RemoveFile(tmp);
  };
  // The error code comes in as an argument, so it is read before drop closes the file and can
  // change it.
  auto fail = [&](const std::string& what, int err) {
    drop();
    WriteFailed(path, what, err);
  };
  if (!file.SetPermissions(mode)) fail("cannot set the permissions", file.Error());
  try {
    write([&](std::string_view bytes) {
      if (!file.WriteAll(bytes.data(), int64_t(bytes.size()))) fail("cannot write", file.Error());
    });
  } catch (...) {
    // A failed sink has already called fail, and its exception passes through here as well. The
    // clean-up then runs twice, so Close and RemoveFile must bear a second call.
    drop();
    throw;
  }
  // The bytes must be on disk before the rename; otherwise a crash could leave the target's name
  // on an incomplete file.
  if (!file.Sync()) fail("cannot write", file.Error());
  // Closing may still report a write error, so it is checked before the old file is given up. The
  // code is saved before RemoveFile can change it.
  if (!file.Close()) {
    const int err = file.Error();
    RemoveFile(tmp);
    WriteFailed(path, "cannot write", err);
  }
  // Without replacing, the new name is given only where no file is, in one step, so an exclusive
  // write never replaces a file that appeared meanwhile; replacing swaps the old file in one step.
  const int err = RenameFile(tmp, path, !exclusive);
  if (err != 0) {
    RemoveFile(tmp);
    if (exclusive && IsFileExistsError(err)) throw FileError(path, "the file exists (give --force to replace it)");
    throw FileError(path, "cannot create: " + U8(SystemErrorText(err)));
  }
}

void WriteFileSafely(const std::string& path, std::string_view bytes, unsigned mode, bool exclusive) {
  // The whole content goes to the sink in one call, so both forms share the same steps and
  // failures.
  WriteFileSafely(path, [&](const std::function<void(std::string_view)>& sink) { sink(bytes); }, mode, exclusive);
}

bool SameFile(const std::string& a, const std::string& b) {
  // "-" means standard input and no file of that name, so it does not even equal itself here.
  if (a == "-" || b == "-") return false;
  return SameExistingFile(a, b);
}

// ---------------------------------------------------------------- command lines

TArgs::TArgs(const std::vector<std::string>& args, std::initializer_list<TOptionDef> options) {
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty string are arguments. After "--" everything is, so "-- --quiet"
    // gives the argument "--quiet".
    if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
      Positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Reading goes on after --help, so an unknown option beside it is still refused.
      Help_ = true;
      continue;
    }
    // Only a long option is split at "=": "--seed=5" gives the name "--seed" and the value "5",
    // while "-o=x" stays whole and is looked up under that name.
    const size_t eq = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
    const std::string name = a.substr(0, eq);
    const TOptionDef* known = nullptr;
    for (const TOptionDef& o : options)
      if (name == o.Name || (o.Alias && name == o.Alias)) known = &o;
    if (!known) throw ECliError("unknown option \"" + name + "\" (see --help)");
    if (!known->TakesValue) {
      if (eq != std::string::npos) throw ECliError("the option " + name + " takes no value");
      // Stored under Name even when the alias was typed: "-q" is kept as "--quiet". Has and Value
      // must therefore be asked for Name.
      Given_.emplace_back(known->Name, "");
    } else if (eq != std::string::npos) {
      Given_.emplace_back(known->Name, a.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "-o --quiet" makes "--quiet" the
      // value; the increment keeps it from being read again as an option.
      Given_.emplace_back(known->Name, args[++i]);
    } else {
      throw ECliError("the option " + name + " needs a value");
    }
  }
}

bool TArgs::Has(std::string_view name) const {
  for (const auto& g : Given_)
    if (g.first == name) return true;
  return false;
}

// The pointer leads into Given_, so it must not outlive the TArgs object. A flag given without a
// value yields a pointer to an empty string; nullptr means not given.
const std::string* TArgs::Value(std::string_view name) const {
  const std::string* v = nullptr;
  for (const auto& g : Given_)
    if (g.first == name) v = &g.second;  // the last one given counts
  return v;
}

int PrintHelp(std::string_view help) {
  std::fwrite(help.data(), 1, help.size(), stdout);
  return kExitOk;
}

bool ShowProgress(bool quiet) { return !quiet && StandardErrorIsTerminal(); }

namespace {

int64_t NowMs() {
  // A steady clock, so that setting the system time does not hold up the redrawing.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TProgress::TProgress(bool enabled, std::string label, int64_t total)
    : Enabled_(enabled && total > 0), Label_(std::move(label)), Total_(total) {}

// The bar is erased even when an exception ends the work.
TProgress::~TProgress() { Done(); }

void TProgress::Advance(int64_t amount) {
  if (!Enabled_) return;
  // Capped at the total: beyond it, the count of dots in Draw would be negative and turn into a
  // huge size.
  Done_ = std::min(Total_, Done_ + amount);
  Draw(false);
}

void TProgress::Draw(bool force) {
  const int64_t now = NowMs();
  // LastDraw_ starts at -1, so the first call draws at once; later ones wait until 100 ms have
  // passed.
  if (!force && LastDraw_ >= 0 && now - LastDraw_ < 100) return;
  LastDraw_ = now;
  constexpr int kWidth = 30;
  // Multiplied before dividing, as whole numbers would otherwise give 0 until the end: 50 of 200
  // fills 50 * 30 / 200 = 7 marks and shows 25%.
  const int filled = int(Done_ * kWidth / Total_);
  std::string bar = "\r" + Label_ + " [" + std::string(size_t(filled), '#') + std::string(size_t(kWidth - filled), '.') +
                    "] " + std::to_string(Done_ * 100 / Total_) + "%";
  std::fputs(bar.c_str(), stderr);
  std::fflush(stderr);
  Drawn_ = true;
}

void TProgress::Done() {
  if (!Enabled_) return;
  if (Drawn_) {
    // Goes back to the start of the line and erases it, so the next message starts on a clean one.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  // Makes a second call, such as the destructor's after an explicit Done, do nothing.
  Enabled_ = false;
}

std::string ExecutableDir() {
  try {
    return DirectoryOf(Platform().ExecutablePath());
  } catch (const EVelkError&) {
    // When the system cannot tell the path, the working directory stands in for it.
    return ".";
  }
}

void ApplySeed(const std::string* seed) {
  if (seed) SeedRandomDeterministic(*seed);
}

std::string SectionPath(const TQuestion& question) {
  std::vector<std::string> names;
  // The walk goes from the innermost section outwards and stops at the root, the one without a
  // parent, so the root's name is left out. The loop below turns the order round.
  for (const TvkSection* s = question.Section(); s && s->Parent(); s = s->Parent())
    names.push_back(U8(TvkSection::GetDisplayName(s->Name())));
  std::string path;
  for (size_t i = names.size(); i-- > 0;) {
    if (!path.empty()) path += " / ";
    path += names[i];
  }
  return path.empty() ? "/" : path;
}

std::string QuestionCode(const TvkTest& test, const TQuestion& question) {
  // Tag 12 in a test with ID 345 gives "12-345"; with ID 0 it gives "12".
  std::string code = IntToStr(question.Tag());
  if (test.ID() > 0) {
    code += '-';
    code += UIntToStr(test.ID());
  }
  return code;
}

TDocument ReadContainerDocument(const std::string& path) {
  TDocument doc;
  doc.File = path == "-" ? kStdinName : path;
  doc.Test = std::make_unique<TvkTest>();
  doc.Profile = std::make_unique<TvkTestProfile>();
  auto records = [&](const std::string& title, TStream& payload) {
    doc.Title = title;
    // Both records come from one stream, so they must be read in the order they lie in it: the
    // test, then the profile.
    ReadBudgetedRecord(payload, *doc.Test);
    ReadBudgetedRecord(payload, *doc.Profile);
  };
  if (path == "-") {
    const std::string bytes = ReadWholeFile("-");
    TBytesStream in(bytes);
    ReadContainer(in, records);
  } else {
    RefuseDirectory(path);
    ReadContainerFile(path, records);
  }
  // The title is handed over beside the records, so it is given to the test once they have been
  // read.
  doc.Test->SetTitle(doc.Title);
  return doc;
}

std::string TestRecord(const TDocument& doc) { return SaveObjectToBytes(*doc.Test); }
std::string ProfileRecord(const TDocument& doc) { return SaveObjectToBytes(*doc.Profile); }

bool LooksLikeContainer(const std::string& path) {
  // A source file is text; a container holds the magic somewhere before its trailer (and a signed
  // Windows player file a certificate table after it). The length word and the magic tell them
  // apart without reading the whole file.
  try {
    TFileStream in(path, TFileStream::OpenRead);
    // A negative ZlibAt means that no container was found. A file that cannot be opened also ends
    // as false, so LoadAny tries to open it beforehand.
    return FindContainerLayout(in, in.Size()).ZlibAt >= 0;
  } catch (const EVelkError&) {
    return false;
  }
}

namespace {

// What a file that holds no container looks like, for the message that it is not a test.
std::string Kind(std::string_view head) {
  // A head shorter than the magic is compared as it is and does not match.
  auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
  if (starts("\x89PNG\r\n\x1a\n")) return "a PNG picture";
  if (starts("\xFF\xD8\xFF")) return "a JPEG picture";
  if (starts("GIF8")) return "a GIF picture";
  if (starts("BM")) return "a BMP picture";
  if (starts("%PDF")) return "a PDF document";
  if (starts("PK\x03\x04")) return "a ZIP archive (or an office document)";
  // The literal is in two parts because the E would otherwise be read as a digit of the
  // hexadecimal escape.
  if (starts("\x7F" "ELF")) return "a program without a test appended";
  // LoadAny compares with this very text to learn that no known format was recognised, so the two
  // must change together.
  return "binary data";
}

bool HoldsMagic(std::string_view bytes) {
  // The length is given because the magic is 16 raw bytes and not a zero-ended string.
  return bytes.find(std::string_view(reinterpret_cast<const char*>(kContainerMagic), 16)) != std::string_view::npos;
}

}  // namespace

TDocument LoadAny(const std::string& path) {
  std::string bytes;
  if (path == "-") {
    bytes = ReadWholeFile("-");
  } else {
    RefuseDirectory(path);
    {
      // Tells the system's reason for a failed open, which LooksLikeContainer would turn into a
      // plain false. The inner block closes the file before it is opened again.
      std::ifstream probe(FileSystemPath(path), std::ios::binary);
      if (!probe) throw FileError(path, std::string("cannot open: ") + std::strerror(errno));
    }
    if (LooksLikeContainer(path)) return ReadContainerDocument(path);
    bytes = ReadWholeFile(path);
  }
  const std::string name = path == "-" ? kStdinName : path;
  const std::string_view head = std::string_view(bytes).substr(0, 65536);
  // Source text has no zero bytes, so one in the first 64 KiB marks the file as binary. A known
  // file signature does so even without one.
  const bool binary = head.find('\0') != std::string_view::npos || Kind(head) != "binary data";
  if (binary) {
    // A damaged container is still read as one, so that its message is about the container.
    if (HoldsMagic(bytes)) {
      if (path != "-") return ReadContainerDocument(path);
      TDocument doc = ReadContainerDocument("-");
      return doc;
    }
    throw FileError(name, "not a test: the file is " + Kind(head) + ", neither a packed test (a container) nor a source file");
  }
  // Standard input has not been through LooksLikeContainer, so a container whose first 64 KiB pass
  // for text is recognised here.
  if (path == "-" && HoldsMagic(bytes)) return ReadContainerDocument("-");
  // Relative picture paths start from the source file's directory, or from the working directory
  // for standard input.
  return ReadSourceText(bytes, name, path == "-" ? "." : DirOf(path));
}

std::optional<TDocument> LoadAnyOrSummarize(const std::string& path, bool quiet,
                                            const std::function<std::string(const std::string&)>& summary) {
  const std::string name = path == "-" ? kStdinName : path;
  std::string line;
  try {
    return LoadAny(path);
  } catch (const ECliError& e) {
    // An error that is not about a file goes on to the caller without a summary. This handler must
    // stand before the general one, which would catch ECliError too.
    if (!e.AboutFile()) throw;
    line = e.what();
  } catch (const std::exception& e) {
    line = name + ": " + ErrorText(e);  // the core's message about the file read
  }
  // Flushed first, so that earlier output stays ahead of the error when both streams go to the
  // same place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  if (!quiet) std::fprintf(stderr, "%s\n", summary(name).c_str());
  return std::nullopt;
}

namespace {

// Optimal string alignment distance (insertions, deletions, substitutions, adjacent swaps).
size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. The first
  // row and column are pure insertions or deletions, and the last cell is the answer.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours swapped cost one edit instead of two substitutions: "from" and "form" are
      // at distance 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// Letter case folded, one character a unit: UTF-8 as it comes is taken to Windows-1251 where it can be.
std::string Folded(std::string_view word) {
  std::string cp;
  // Text that does not fit Windows-1251 is compared byte by byte as it stands.
  if (!TryUtf8ToCp1251(word, cp)) cp = std::string(word);
  return UpperCase(cp);
}

}  // namespace

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  // A long word is no slip of the pen (and the distance of two long texts costs their product).
  constexpr size_t kLongest = 64;
  // A cheap test before folding: a UTF-8 character takes at most 4 bytes, so more than 256 bytes
  // are more than 64 characters.
  if (word.size() > kLongest * 4) return {};
  const std::string w = Folded(word);
  if (w.empty() || w.size() > kLongest) return {};
  // Names that differ in their digits are two names (part1, part2), never a slip.
  auto digits = [](const std::string& s) {
    std::string d;
    for (char c : s)
      if (c >= '0' && c <= '9') d += c;
    return d;
  };
  std::string best;
  size_t bestDistance = std::string::npos;
  for (const std::string& candidate : candidates) {
    if (candidate.size() > kLongest * 4) continue;
    const std::string c = Folded(candidate);
    // A candidate equal to the word apart from letter case is passed over, as there is nothing to
    // suggest.
    if (c.empty() || c.size() > kLongest || c == w || digits(c) != digits(w)) continue;
    size_t distance = EditDistance(w, c);
    const size_t shorter = std::min(w.size(), c.size());
    if (std::max(w.size(), c.size()) < 3) continue;  // "a" for "b" is no slip
    const size_t allowed = shorter <= 4 ? 1 : 2;
    // A shortened word counts although its distance is large: "sect" for "section" is 3 edits away
    // where 1 is allowed.
    const bool prefix = shorter >= 4 && (c.compare(0, w.size(), w) == 0 || w.compare(0, c.size(), c) == 0);
    if (distance > allowed && !prefix) continue;
    // "sect" to "section" is ranked as 2, so a candidate one edit away wins over it.
    if (prefix && distance > allowed) distance = allowed + 1;  // after the near misses
    // With equal distances the earlier candidate stays, so the order of the list decides.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string nearest = Nearest(word, candidates);
  return nearest.empty() ? std::string() : "did you mean \"" + nearest + "\"?";
}

std::vector<std::string> Placeholders(std::string_view text) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::vector<std::string> out;
  // The search resumes right behind the "$(", not behind the name, so a broken start hides
  // nothing: "$($(x)" still gives x.
  for (size_t at = text.find("$("); at != std::string_view::npos; at = text.find("$(", at + 2)) {
    size_t end = at + 2;
    if (end >= text.size() || !letter(text[end])) continue;
    while (end < text.size() && (letter(text[end]) || digit(text[end]))) ++end;
    // The bracket must follow the name directly: "$(a b)" gives nothing. A name used twice is
    // listed twice.
    if (end < text.size() && text[end] == ')') out.emplace_back(text.substr(at + 2, end - at - 2));
  }
  return out;
}

}  // namespace velk::cli
