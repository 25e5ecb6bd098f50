// zlib-format streams (two-byte header, deflate data, Adler-32 trailer; window bits 15): the
// forward-only inflating reader used for the payload and archive records, and the compressor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tech/Stream.h"

namespace velk {

// The most bytes one inflating reader may produce (default 1 GiB). A reader that would produce
// more fails with "Decompressed data exceeds the limit of %d bytes.", so a small hostile input
// cannot make the program inflate without bound. New readers take the value current when they
// are created.
void SetInflateLimit(int64_t limit);
int64_t InflateLimit();

// For the guard's lifetime: the given limit; the one before after.
class TInflateLimitOverride {
 public:
  explicit TInflateLimitOverride(int64_t limit) : Previous_(InflateLimit()) { SetInflateLimit(limit); }
  ~TInflateLimitOverride() { SetInflateLimit(Previous_); }
  TInflateLimitOverride(const TInflateLimitOverride&) = delete;
  TInflateLimitOverride& operator=(const TInflateLimitOverride&) = delete;

 private:
  int64_t Previous_;
};

// Reads one zlib stream from source, starting at the source's current position. Forward only:
// Seek moves forward by reading and discarding, a backward seek or a seek from the end is an
// internal error; Size is not available. Failures: corrupt data "Decompression error."; a source
// that ends before the zlib stream does "Stream read error" (raised when bytes are asked for that
// cannot be delivered); more output than the limit the error above. Reading past the end of the
// inflated data returns 0. When the zlib stream ends, the source is left right after it.
// A thread keeps the inflater state of the last reader it freed for its next reader.
class TInflateReader : public TStream {
 public:
  explicit TInflateReader(TStream& source);
  TInflateReader(TStream& source, int64_t limit);
  ~TInflateReader() override;
  TInflateReader(const TInflateReader&) = delete;
  TInflateReader& operator=(const TInflateReader&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  // Not writable: returns 0 (WriteBuffer then fails with "Stream write error").
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Fails: the inflated size is not known before the end is reached.
  int64_t Size() override;
  bool SizeKnown() override { return false; }

  // True once every byte of the zlib stream has been read.
  bool AtEnd() const;

 private:
  // Inflates into out (at most count bytes) until something is produced or the stream ends.
  int64_t Inflate(unsigned char* out, int64_t count);
  // Inflate within the limit; 0 at the end of the stream.
  int64_t Produce(unsigned char* out, int64_t count);

  struct TState;
  struct TStateCache;
  TStream& Source_;
  std::unique_ptr<TState> State_;
  int64_t Limit_;
  int64_t Position_ = 0;  // bytes read or skipped by the caller
  bool Finished_ = false;  // the zlib stream has ended (buffered bytes may remain)
};

// Writes one zlib stream piece by piece to a sink. The level may change between pieces (zlib ends
// the current deflate block and goes on with the new level in the same stream), so a reader sees
// one ordinary zlib stream. Deterministic for the same bytes, levels and level changes.
class TDeflateWriter {
 public:
  using TSink = std::function<void(std::string_view)>;
  TDeflateWriter(TSink sink, int level = 9);
  ~TDeflateWriter();
  TDeflateWriter(const TDeflateWriter&) = delete;
  TDeflateWriter& operator=(const TDeflateWriter&) = delete;

  void SetLevel(int level);
  int Level() const { return Level_; }
  void Write(std::string_view bytes);
  // Ends the stream (no writes after it).
  void Finish();

 private:
  void Run(int flush);
  struct TState;
  std::unique_ptr<TState> State_;
  TSink Sink_;
  int Level_;
  bool Finished_ = false;
};

// Like TDeflateWriter at level 9, except that each block of kAdaptiveBlock bytes (counted from the
// start of the stream, whatever the pieces written) whose bytes are spread almost evenly over all
// byte values (already compressed data: PNG and JPEG pictures, archives) is stored at level 0, which
// costs a copy instead of a futile search for repeats. The output depends only on the bytes.
class TAdaptiveDeflateWriter {
 public:
  static constexpr size_t kAdaptiveBlock = 64 * 1024;
  explicit TAdaptiveDeflateWriter(TDeflateWriter::TSink sink);
  void Write(std::string_view bytes);
  void Finish();
  // Bytes stored at level 0 so far.
  int64_t StoredBytes() const { return Stored_; }
  // True when the block looks like compressed data (order-0 entropy above about 7.9 bits a byte).
  // Blocks under 4 KiB never do.
  static bool LooksCompressed(std::string_view block);

 private:
  void Flush();
  void WriteBlock(std::string_view block);
  TDeflateWriter Writer_;
  std::string Block_;
  int64_t Stored_ = 0;
};

// The bytes as one zlib stream compressed at the level (0...9, -1 for zlib's default);
// deterministic for the same bytes and level.
std::string ZlibCompress(std::string_view bytes, int level = 9);
// All bytes of the zlib stream in data (anything after its end is ignored), with the failures of
// TInflateReader; the output is capped by InflateLimit().
std::string ZlibDecompress(std::string_view data);

}  // namespace velk
