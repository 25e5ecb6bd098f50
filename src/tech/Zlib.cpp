#include "tech/Zlib.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

#include "tech/Errors.h"

namespace velk {

namespace {

std::atomic<int64_t> gInflateLimit{int64_t(1) << 30};

constexpr int kWindowBits = 15;  // the zlib format with its header and Adler-32 trailer
constexpr size_t kChunk = 16384;
// Compressed bytes taken from the source at a time: large, so that inflating a file costs few read
// calls (the reader's state lives on the heap).
constexpr size_t kInChunk = 256 * 1024;

[[noreturn]] void DecompressionError() { throw EVelkError("Decompression error."); }

}  // namespace

void SetInflateLimit(int64_t limit) { gInflateLimit = std::max<int64_t>(limit, 0); }
int64_t InflateLimit() { return gInflateLimit; }

// ---- TInflateReader ----

struct TInflateReader::TState {
  z_stream Z{};
  bool SourceEnded = false;
  std::unique_ptr<unsigned char[]> In;
  int64_t InSize = 0;      // compressed bytes taken from the source at a time
  int64_t InCapacity = 0;  // the size of In (at least InSize)
  // Inflated bytes not yet read: small reads (a bag record's 4-byte values) are served from here,
  // as inflating a few bytes at a time would be many times slower.
  unsigned char Out[4 * kChunk];
  int64_t OutPos = 0, OutLen = 0;
  int64_t Produced = 0;  // bytes inflated so far, for the limit
};

TInflateReader::TInflateReader(TStream& source) : TInflateReader(source, InflateLimit()) {}

namespace {

// How many compressed bytes to take at a time: kInChunk, or what the source holds when it can tell
// and holds less (a small record is not given a quarter of a megabyte of buffer).
int64_t InputChunk(TStream& source) {
  if (!source.SizeKnown()) return int64_t(kInChunk);
  try {
    const int64_t left = source.Size() - source.Position();
    return std::clamp<int64_t>(left, 1, int64_t(kInChunk));
  } catch (const EVelkError&) {
    return int64_t(kInChunk);
  }
}

}  // namespace

// The state of the last reader a thread has freed, kept for its next reader: the inflater, its
// window and the buffers are set up once instead of for every record (a thread reading many small
// records, as an archive or a fuzz target does, spent much of its time there). The state is handed
// on reset, so a reader cannot tell a kept state from a new one.
struct TInflateReader::TStateCache {
  std::unique_ptr<TState> Kept;
  ~TStateCache() {
    if (Kept) inflateEnd(&Kept->Z);
  }
  static TStateCache& OfThisThread() {
    static thread_local TStateCache cache;
    return cache;
  }
};

// A new state is made without clearing its buffers (value-initialising them cleared 320 KiB for
// every reader, however little it inflated).
TInflateReader::TInflateReader(TStream& source, int64_t limit)
    : Source_(source), State_(std::move(TStateCache::OfThisThread().Kept)), Limit_(std::max<int64_t>(limit, 0)) {
  const int64_t inSize = InputChunk(source);
  if (!State_) {
    State_.reset(new TState);
    if (inflateInit2(&State_->Z, kWindowBits) != Z_OK) {
      State_.reset();
      DecompressionError();
    }
  }
  TState& st = *State_;
  st.Z.next_in = nullptr;
  st.Z.avail_in = 0;
  st.SourceEnded = false;
  st.OutPos = st.OutLen = st.Produced = 0;
  st.InSize = inSize;
  if (st.InCapacity < inSize) {
    try {
      st.In.reset(new unsigned char[size_t(inSize)]);
    } catch (...) {
      inflateEnd(&st.Z);
      throw;
    }
    st.InCapacity = inSize;
  }
}

TInflateReader::~TInflateReader() {
  if (!State_) return;
  TStateCache& cache = TStateCache::OfThisThread();
  if (!cache.Kept && inflateReset(&State_->Z) == Z_OK) {
    cache.Kept = std::move(State_);
  } else {
    inflateEnd(&State_->Z);
  }
}

bool TInflateReader::AtEnd() const { return Finished_ && State_->OutPos == State_->OutLen; }

int64_t TInflateReader::Inflate(unsigned char* out, int64_t count) {
  z_stream& z = State_->Z;
  const uInt want = uInt(std::min<int64_t>(count, INT_MAX));
  z.next_out = out;
  z.avail_out = want;
  for (;;) {
    if (z.avail_in == 0 && !State_->SourceEnded) {
      int64_t n = Source_.Read(State_->In.get(), State_->InSize);
      if (n <= 0) {
        State_->SourceEnded = true;
      } else {
        z.next_in = State_->In.get();
        z.avail_in = uInt(n);
      }
    }
    const uInt inBefore = z.avail_in;
    int rc = inflate(&z, Z_NO_FLUSH);
    const int64_t produced = int64_t(want - z.avail_out);
    if (rc == Z_STREAM_END) {
      Finished_ = true;
      // Leave the source right after the zlib stream.
      if (z.avail_in > 0) Source_.Seek(-int64_t(z.avail_in), TSeekOrigin::Current);
      z.avail_in = 0;
      return produced;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) DecompressionError();
    if (produced > 0) return produced;
    if (z.avail_in == 0 && State_->SourceEnded) throw EVelkError("Stream read error");
    // Neither input taken nor output made with both available would mean no progress at all.
    if (rc == Z_BUF_ERROR && z.avail_in > 0 && z.avail_in == inBefore) DecompressionError();
  }
}

int64_t TInflateReader::Produce(unsigned char* out, int64_t count) {
  if (Finished_) return 0;
  const int64_t room = Limit_ - State_->Produced;
  if (room <= 0) {
    // At the limit: fine if the stream ends here, an error if it has one more byte.
    unsigned char probe;
    if (Inflate(&probe, 1) > 0) Raise("Decompressed data exceeds the limit of %d bytes.", Limit_);
    return 0;
  }
  int64_t n = Inflate(out, std::min(count, room));
  State_->Produced += n;
  return n;
}

int64_t TInflateReader::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  TState& st = *State_;
  if (st.OutPos == st.OutLen) {
    // A large read goes straight into the caller's buffer.
    if (count >= int64_t(sizeof st.Out)) {
      int64_t n = Produce(static_cast<unsigned char*>(buffer), count);
      Position_ += n;
      return n;
    }
    st.OutPos = 0;
    st.OutLen = Produce(st.Out, int64_t(sizeof st.Out));
    if (st.OutLen == 0) return 0;
  }
  int64_t n = std::min(count, st.OutLen - st.OutPos);
  std::memcpy(buffer, st.Out + st.OutPos, size_t(n));
  st.OutPos += n;
  Position_ += n;
  return n;
}

int64_t TInflateReader::Seek(int64_t offset, TSeekOrigin origin) {
  // Asking for the position (a bag reader does for every value) needs no checks.
  if (offset == 0 && origin == TSeekOrigin::Current) return Position_;
  VELK_ASSERT(origin != TSeekOrigin::End);
  int64_t target = offset;
  if (origin == TSeekOrigin::Current) VELK_ASSERT(!__builtin_add_overflow(Position_, offset, &target));
  VELK_ASSERT(target >= Position_);
  TState& st = *State_;
  while (Position_ < target) {
    if (st.OutPos == st.OutLen) {
      st.OutPos = 0;
      st.OutLen = Produce(st.Out, int64_t(sizeof st.Out));
      if (st.OutLen == 0) throw EVelkError("Stream read error");
    }
    int64_t n = std::min(target - Position_, st.OutLen - st.OutPos);
    st.OutPos += n;
    Position_ += n;
  }
  return Position_;
}

int64_t TInflateReader::Size() { Raise("The size of an inflating stream is not known."); }

// ---- one-shot helpers ----

std::string ZlibCompress(std::string_view bytes, int level) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, kWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Raise("Compression error.");
  std::string out;
  const auto* in = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  unsigned char buf[kChunk];
  int rc = Z_OK;
  do {
    if (z.avail_in == 0 && left > 0) {
      uInt n = uInt(std::min<size_t>(left, INT_MAX));
      z.next_in = const_cast<Bytef*>(in);
      z.avail_in = n;
      in += n;
      left -= n;
    }
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&z);
      Raise("Compression error.");
    }
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END);
  deflateEnd(&z);
  return out;
}

// ---- TDeflateWriter ----

struct TDeflateWriter::TState {
  z_stream Z{};
  unsigned char Out[4 * kChunk];
};

TDeflateWriter::TDeflateWriter(TSink sink, int level)
    : State_(std::make_unique<TState>()), Sink_(std::move(sink)), Level_(level) {
  if (deflateInit2(&State_->Z, level, Z_DEFLATED, kWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Raise("Compression error.");
}

TDeflateWriter::~TDeflateWriter() { deflateEnd(&State_->Z); }

void TDeflateWriter::Run(int flush) {
  z_stream& z = State_->Z;
  for (;;) {
    z.next_out = State_->Out;
    z.avail_out = sizeof State_->Out;
    const int rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) Raise("Compression error.");
    const size_t produced = sizeof State_->Out - z.avail_out;
    if (produced > 0) Sink_(std::string_view(reinterpret_cast<const char*>(State_->Out), produced));
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) return;
  }
}

void TDeflateWriter::Write(std::string_view bytes) {
  VELK_ASSERT(!Finished_);
  z_stream& z = State_->Z;
  while (!bytes.empty()) {
    const uInt n = uInt(std::min<size_t>(bytes.size(), INT_MAX));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = n;
    Run(Z_NO_FLUSH);
    bytes.remove_prefix(n);
  }
}

void TDeflateWriter::SetLevel(int level) {
  VELK_ASSERT(!Finished_);
  if (level == Level_) return;
  z_stream& z = State_->Z;
  z.avail_in = 0;
  // deflateParams ends the current block first; it asks for more output room until that is done.
  for (;;) {
    z.next_out = State_->Out;
    z.avail_out = sizeof State_->Out;
    const int rc = deflateParams(&z, level, Z_DEFAULT_STRATEGY);
    const size_t produced = sizeof State_->Out - z.avail_out;
    if (produced > 0) Sink_(std::string_view(reinterpret_cast<const char*>(State_->Out), produced));
    if (rc == Z_OK) break;
    if (rc != Z_BUF_ERROR) Raise("Compression error.");
  }
  Level_ = level;
}

void TDeflateWriter::Finish() {
  if (Finished_) return;
  State_->Z.avail_in = 0;
  Run(Z_FINISH);
  Finished_ = true;
}

// ---- TAdaptiveDeflateWriter ----

TAdaptiveDeflateWriter::TAdaptiveDeflateWriter(TDeflateWriter::TSink sink) : Writer_(std::move(sink), 9) {
  Block_.reserve(kAdaptiveBlock);
}

bool TAdaptiveDeflateWriter::LooksCompressed(std::string_view block) {
  if (block.size() < 4096) return false;
  // Integer arithmetic only, so that the choice is the same on every machine: the chi-square
  // distance from even spread, sum (256 k - n)^2 / (256 n), is about 2 n ln 2 times the entropy
  // short of 8 bits; 35 n^2 as the bound stands for 7.9 bits a byte.
  // Four tables counted in turn, so that runs of one byte value do not wait on one counter.
  uint32_t counts[4][256] = {};
  const auto* p = reinterpret_cast<const unsigned char*>(block.data());
  const size_t size = block.size();
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    ++counts[0][p[i]];
    ++counts[1][p[i + 1]];
    ++counts[2][p[i + 2]];
    ++counts[3][p[i + 3]];
  }
  for (; i < size; ++i) ++counts[0][p[i]];
  const int64_t n = int64_t(size);
  int64_t sum = 0;
  for (int v = 0; v < 256; ++v) {
    const int64_t d = 256 * (int64_t(counts[0][v]) + counts[1][v] + counts[2][v] + counts[3][v]) - n;
    sum += d * d;
  }
  return sum < 35 * n * n;
}

void TAdaptiveDeflateWriter::WriteBlock(std::string_view block) {
  const bool stored = LooksCompressed(block);
  Writer_.SetLevel(stored ? 0 : 9);
  if (stored) Stored_ += int64_t(block.size());
  Writer_.Write(block);
}

void TAdaptiveDeflateWriter::Flush() {
  if (Block_.empty()) return;
  WriteBlock(Block_);
  Block_.clear();
}

void TAdaptiveDeflateWriter::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // Whole blocks of a large piece go from the piece itself, not through a copy.
    if (Block_.empty() && bytes.size() >= kAdaptiveBlock) {
      WriteBlock(bytes.substr(0, kAdaptiveBlock));
      bytes.remove_prefix(kAdaptiveBlock);
      continue;
    }
    const size_t n = std::min(bytes.size(), kAdaptiveBlock - Block_.size());
    Block_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (Block_.size() == kAdaptiveBlock) Flush();
  }
}

void TAdaptiveDeflateWriter::Finish() {
  Flush();
  Writer_.Finish();
}

std::string ZlibDecompress(std::string_view data) {
  TBytesStream source(data);
  TInflateReader reader(source);
  std::string out;
  char buf[kChunk];
  for (;;) {
    int64_t n = reader.Read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

}  // namespace velk
