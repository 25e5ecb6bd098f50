// zlib-format streams (two-byte header, deflate data, Adler-32 trailer; window bits 15): the
// forward-only inflating reader used for the payload and archive records, and the compressor.
#pragma once

#include <cstdint>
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

// Reads one zlib stream from source, starting at the source's current position. Forward only:
// Seek moves forward by reading and discarding, a backward seek or a seek from the end is an
// internal error; Size is not available. Failures: corrupt data "Decompression error."; a source
// that ends before the zlib stream does "Stream read error" (raised when bytes are asked for that
// cannot be delivered); more output than the limit the error above. Reading past the end of the
// inflated data returns 0. When the zlib stream ends, the source is left right after it.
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

  // True once every byte of the zlib stream has been read.
  bool AtEnd() const;

 private:
  // Inflates into out (at most count bytes) until something is produced or the stream ends.
  int64_t Inflate(unsigned char* out, int64_t count);
  // Inflate within the limit; 0 at the end of the stream.
  int64_t Produce(unsigned char* out, int64_t count);

  struct TState;
  TStream& Source_;
  std::unique_ptr<TState> State_;
  int64_t Limit_;
  int64_t Position_ = 0;  // bytes read or skipped by the caller
  bool Finished_ = false;  // the zlib stream has ended (buffered bytes may remain)
};

// The bytes as one zlib stream compressed at the level (0...9, -1 for zlib's default);
// deterministic for the same bytes and level.
std::string ZlibCompress(std::string_view bytes, int level = 9);
// All bytes of the zlib stream in data (anything after its end is ignored), with the failures of
// TInflateReader; the output is capped by InflateLimit().
std::string ZlibDecompress(std::string_view data);

}  // namespace velk
