#include "tech/RawDeflate.h"

#include <zlib.h>

#include <algorithm>

#include "tech/Errors.h"

namespace velk {

namespace {

constexpr size_t kChunk = 64 * 1024;
// zlib counts in 32-bit units: feed large inputs in slices.
constexpr size_t kMaxSlice = size_t(1) << 30;

// Ends a zlib stream whatever happens.
struct TDeflateGuard {
  z_stream* s;
  ~TDeflateGuard() { deflateEnd(s); }
};
struct TInflateGuard {
  z_stream* s;
  ~TInflateGuard() { inflateEnd(s); }
};

[[noreturn]] void DecompressionError() { throw EVelkError("Decompression error."); }

}  // namespace

uint32_t Crc32(std::string_view data, uint32_t crc) {
  uLong c = crc;
  const auto* p = reinterpret_cast<const Bytef*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    size_t n = std::min(left, kMaxSlice);
    c = crc32(c, p, uInt(n));
    p += n;
    left -= n;
  }
  return uint32_t(c);
}

std::string RawDeflate(std::string_view data, int level) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EVelkError("Compression error.");
  TDeflateGuard guard{&s};
  std::string out;
  const auto* in = reinterpret_cast<const Bytef*>(data.data());
  size_t inLeft = data.size();
  int flush = Z_NO_FLUSH;
  for (;;) {
    if (s.avail_in == 0 && flush != Z_FINISH) {
      size_t n = std::min(inLeft, kMaxSlice);
      s.next_in = const_cast<Bytef*>(in);
      s.avail_in = uInt(n);
      in += n;
      inLeft -= n;
      if (inLeft == 0) flush = Z_FINISH;
    }
    size_t at = out.size();
    out.resize(at + kChunk);
    s.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    s.avail_out = uInt(kChunk);
    int rc = deflate(&s, flush);
    out.resize(at + (kChunk - s.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EVelkError("Compression error.");
  }
  // The output grows a chunk at a time; what is kept is its size, not the last chunk's room
  // (a picture's source of a few bytes would otherwise hold a whole chunk for as long as it lives).
  if (out.capacity() - out.size() > out.size() / 8 + 64) out.shrink_to_fit();
  return out;
}

namespace {

// Inflates data, handing each produced piece to sink.
template <class Sink>
void InflateTo(std::string_view data, int64_t limit, Sink&& sink) {
  z_stream s{};
  if (inflateInit2(&s, -15) != Z_OK) DecompressionError();
  TInflateGuard guard{&s};
  int64_t total = 0;
  const auto* in = reinterpret_cast<const Bytef*>(data.data());
  size_t inLeft = data.size();
  unsigned char buf[kChunk];
  for (;;) {
    if (s.avail_in == 0) {
      size_t n = std::min(inLeft, kMaxSlice);
      s.next_in = const_cast<Bytef*>(in);
      s.avail_in = uInt(n);
      in += n;
      inLeft -= n;
    }
    s.next_out = buf;
    s.avail_out = uInt(sizeof buf);
    int rc = inflate(&s, Z_NO_FLUSH);
    size_t produced = sizeof buf - s.avail_out;
    if (produced > 0) {
      if (total + int64_t(produced) > limit) Raise("Decompressed data exceed the limit of %d bytes.", limit);
      total += int64_t(produced);
      sink(std::string_view(reinterpret_cast<const char*>(buf), produced));
    }
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR means no progress with a fresh output buffer: the input ended before the
    // deflate stream did.
    if (rc != Z_OK) DecompressionError();
  }
}

}  // namespace

std::string RawInflate(std::string_view data, int64_t limit) {
  std::string out;
  InflateTo(data, limit, [&](std::string_view piece) { out.append(piece); });
  return out;
}

TInflateSummary RawInflateSummary(std::string_view data, int64_t limit) {
  TInflateSummary r;
  InflateTo(data, limit, [&](std::string_view piece) {
    r.Crc32 = Crc32(piece, r.Crc32);
    r.Size += int64_t(piece.size());
  });
  return r;
}

}  // namespace velk
