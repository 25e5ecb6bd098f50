// velk pack SOURCE -o OUT [--player PLAYER] [--payload-only] [--force] [--quiet]: the player
// followed by the container, written to a new file that replaces OUT only once it is complete.
//
// The container is streamed: the test record is kept as pieces that point at the pictures' own
// bytes (no copy of them), compressed in one zlib stream (pictures, already compressed, are
// stored, the rest deflated at level 9), hashed and written as it goes.
//
// A Windows player (a PE image) is copied with its CheckSum as zero, and a signed one is refused:
// a file signed after packing is read with the signer's CheckSum and certificate entry counted as
// zeros (startup/Container.h), so those must be zeros in what is packed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>

#include "cli/Cli.h"
#include "paper/Paper.h"
#include "startup/Container.h"
#include "startup/PeImage.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Platform.h"
#include "tech/Ripemd160.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

namespace velk::cli {

namespace {

const char kPackHelp[] =
    "usage: velk pack SOURCE -o OUT [--player PLAYER] [--payload-only] [--force] [--quiet]\n"
    "\n"
    "Packs a source file (\"-\": standard input) into a test students run: the player program\n"
    "followed by the test. The player is PLAYER, or velkPlayerFull next to velk (in the same bin/\n"
    "directory of an installation or of a build); the summary line tells which. --payload-only\n"
    "writes the test alone (a *.velk file the player opens, and velk reads).\n"
    "First the test is checked as \"velk check\" does: a test that cannot start or whose attempts\n"
    "would end (a regular expression, label expression or script that fails, an empty plan) is\n"
    "refused unless --force; the other findings are printed as warnings.\n"
    "OUT is written as a new file and replaces an existing one only when complete; it may not be\n"
    "one of the inputs. On a terminal a progress bar is shown on stderr unless --quiet.\n"
    "A Windows player is copied with its header's CheckSum as zero (the test after it makes any\n"
    "CheckSum stale); a signed player is refused: pack an unsigned one, then sign the packed file.\n"
    "Exit codes: 0 packed, 1 refused (the findings are on stderr), 2 a file cannot be read or written.\n";

// A write-only seekable stream for one record: small writes are copied, a large write that lies
// inside one of the given buffers (the pictures' bytes, which outlive the stream) is kept as a view.
class TViewStream : public TStream {
 public:
  explicit TViewStream(std::vector<std::string_view> stable) : Stable_(std::move(stable)) {}

  int64_t Read(void*, int64_t) override { return 0; }

  int64_t Write(const void* buffer, int64_t count) override {
    if (count <= 0) return 0;
    const char* p = static_cast<const char*>(buffer);
    if (Position_ == Size_) {
      if (count >= kViewMin && IsStable(p, count)) {
        Pieces_.push_back({std::string(), std::string_view(p, size_t(count))});
      } else {
        if (Pieces_.empty() || !Pieces_.back().View.empty()) Pieces_.push_back({});
        Pieces_.back().Owned.append(p, size_t(count));
      }
      Position_ = Size_ += count;
      return count;
    }
    // An overwrite (the record's sizes, patched when it is committed): always inside owned pieces.
    int64_t at = 0;
    int64_t left = count;
    for (TPiece& piece : Pieces_) {
      const int64_t size = piece.Size();
      if (Position_ < at + size && left > 0) {
        const int64_t offset = Position_ - at;
        const int64_t n = std::min(left, size - offset);
        if (!piece.View.empty()) {
          piece.Owned.assign(piece.View);
          piece.View = {};
        }
        std::memcpy(piece.Owned.data() + offset, p, size_t(n));
        p += n;
        left -= n;
        Position_ += n;
      }
      at += size;
    }
    if (left > 0) return count - left + Write(p, left);
    return count;
  }

  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::Begin ? 0 : origin == TSeekOrigin::Current ? Position_ : Size_;
    const int64_t target = base + offset;
    VELK_ASSERT(target >= 0 && target <= Size_);
    Position_ = target;
    return Position_;
  }

  int64_t Size() override { return Size_; }

  template <class F>
  void ForEachPiece(F&& f) const {
    for (const TPiece& piece : Pieces_) f(piece.View.empty() ? std::string_view(piece.Owned) : piece.View);
  }

 private:
  static constexpr int64_t kViewMin = 64 * 1024;
  struct TPiece {
    std::string Owned;
    std::string_view View;
    int64_t Size() const { return int64_t(View.empty() ? Owned.size() : View.size()); }
  };
  bool IsStable(const char* p, int64_t count) const {
    for (std::string_view s : Stable_)
      if (p >= s.data() && p + count <= s.data() + s.size()) return true;
    return false;
  }
  std::vector<std::string_view> Stable_;
  std::vector<TPiece> Pieces_;
  int64_t Size_ = 0, Position_ = 0;
};

}  // namespace

int CmdPack(const std::vector<std::string>& args) {
  TArgs a(args, {{"-o", true, "--output"}, {"--player", true}, {"--payload-only", false}, {"--force", false},
                 {"--quiet", false, "-q"}});
  if (a.Help()) return PrintHelp(kPackHelp);
  const std::string* outArg = a.Value("-o");
  if (a.Positional().size() != 1 || !outArg)
    throw ECliError("usage: velk pack SOURCE -o OUT [--player PLAYER] [--payload-only] [--force] [--quiet] (see --help)");
  const std::string source = a.Positional()[0], out = *outArg;
  const bool payloadOnly = a.Has("--payload-only"), force = a.Has("--force"), quiet = a.Has("--quiet");
  if (payloadOnly && a.Has("--player")) throw ECliError("--player and --payload-only exclude each other");
  if (out.empty() || out == "-") throw ECliError("-o names the file to write");
  if (SameFile(out, source)) throw FileError(out, "the output is the source itself; give another -o");

  std::string player;
  if (!payloadOnly) {
    player = a.Value("--player") ? *a.Value("--player") : JoinPath(ExecutableDir(), ProgramFileName("velkPlayerFull"));
    if (!IsRegularFile(player))
      throw ECliError("the player \"" + player + "\" does not exist (give --player PLAYER, or --payload-only)");
    if (SameFile(out, player)) throw FileError(out, "the output is the player itself; give another -o");
  }
  // A Windows player: where its CheckSum lies, to be written as zeros; a signed one is refused.
  int64_t checkSumAt = -1;
  if (!payloadOnly) {
    std::optional<TPeSignatureFields> pe;
    try {
      TFileStream in(player, TFileStream::OpenRead);
      pe = ReadPeSignatureFields(in, in.Size());
    } catch (const EVelkError&) {
      throw FileError(player, "cannot read the player");
    }
    if (pe && (pe->CertificateOffset != 0 || pe->CertificateSize != 0))
      throw FileError(player, "the player is signed (its header names a certificate table); pack an unsigned player,"
                              " then sign the packed file");
    if (pe) checkSumAt = pe->CheckSumAt;
  }

  // Read once, verified, then packed: planning copies questions, but the copies share the
  // pictures' bytes, which are read once into blocks of their own.
  TDocument doc = ReadSourceFile(source);
  for (const std::string& input : doc.Inputs)
    if (SameFile(out, input)) throw FileError(out, "the output is \"" + input + "\", which the source reads; give another -o");
  const std::vector<TProblem> problems = VerifyDocument(doc);
  const int errors = CountLevel(problems, TProblemLevel::Error);
  for (const TProblem& p : problems) {
    std::string line = p.Text;
    if (p.Level == TProblemLevel::Problem) {
      const size_t at = line.find(": problem: ");
      if (at != std::string::npos) line.replace(at, 11, ": warning: ");
    }
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (errors > 0 && !force) {
    std::fprintf(stderr, "%s: the test cannot start or its attempts would end (%d error(s)); nothing was written"
                 " (give --force to pack it anyway)\n", source == "-" ? kStdinName : source.c_str(), errors);
    return kExitProblems;
  }

  // The payload: title, then the two records with their sizes.
  std::vector<std::string_view> stable;
  for (const TGPO* g : doc.Pictures) {
    // A picture's record holds its data as one block: the format name's length and text, then the
    // bytes, which the views point into.
    const TPictureView view = g->GetPictureView();
    const bool contiguous = view.FormatName.data() + view.FormatName.size() == view.Bytes.data();
    const char* begin = contiguous ? view.FormatName.data() - 4 : view.Bytes.data();
    stable.emplace_back(begin, size_t(view.Bytes.data() + view.Bytes.size() - begin));
  }
  TViewStream testRecord(std::move(stable));
  SaveObjectToStream(*doc.Test, testRecord);
  const std::string profileRecord = ProfileRecord(doc);
  if (doc.Title.size() > size_t(kMaxTitleLength))
    throw FileError(doc.File, "the title is longer than " + std::to_string(kMaxTitleLength) + " characters");
  const int64_t limit = std::numeric_limits<int32_t>::max();
  if (testRecord.Size() > limit || int64_t(profileRecord.size()) > limit)
    throw FileError(doc.File, "the test is too large for the container format (2 GiB)");

  TProgress progress(ShowProgress(quiet), "velk pack: writing " + out, testRecord.Size());
  const std::string head = TContainerWriter::PayloadHead(doc.Title, testRecord.Size());
  const std::string tail = TContainerWriter::PayloadTail(profileRecord);
  WriteFileSafely(out, [&](const std::function<void(std::string_view)>& sink) {
    TContainerWriter container(sink);
    if (!payloadOnly) {
      std::ifstream in(FileSystemPath(player), std::ios::binary);
      if (!in) throw FileError(player, "cannot open the player");
      std::string buf(size_t(1) << 20, '\0');
      for (int64_t at = 0; in;) {
        in.read(buf.data(), std::streamsize(buf.size()));
        const int64_t n = int64_t(in.gcount());
        if (n <= 0) continue;
        for (int64_t i = std::max(checkSumAt, at); checkSumAt >= 0 && i < std::min(checkSumAt + 4, at + n); ++i)
          buf[size_t(i - at)] = '\0';
        container.Player(std::string_view(buf.data(), size_t(n)));
        at += n;
      }
      if (in.bad()) throw FileError(player, "cannot read the player");
    }
    TAdaptiveDeflateWriter deflate([&](std::string_view bytes) { container.Zipped(bytes); });
    deflate.Write(head);
    testRecord.ForEachPiece([&](std::string_view piece) {
      deflate.Write(piece);
      progress.Advance(int64_t(piece.size()));
    });
    deflate.Write(tail);
    deflate.Finish();
    try {
      container.Finish();
    } catch (const EVelkError&) {
      throw FileError(doc.File, "the test is too large for the container format (2 GiB)");
    }
  }, payloadOnly ? 0666 : 0777);
  progress.Done();
  if (!quiet && payloadOnly) std::fprintf(stderr, "velk pack: wrote %s (the test alone, without a player)\n", out.c_str());
  if (!quiet && !payloadOnly) std::fprintf(stderr, "velk pack: wrote %s with the player %s\n", out.c_str(), player.c_str());
  return kExitOk;
}

}  // namespace velk::cli
