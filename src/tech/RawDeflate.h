// Raw deflate data (no zlib header or trailer) and the CRC-32 of the zlib polynomial.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

// Default bound on what one raw inflation may produce: 1 GiB.
inline constexpr int64_t kDefaultInflateLimit = int64_t(1) << 30;

// CRC-32 (the zlib polynomial) of data, continuing from crc (0 to start).
uint32_t Crc32(std::string_view data, uint32_t crc = 0);

// Compresses data as raw deflate at the given zlib level (-1: the default level).
std::string RawDeflate(std::string_view data, int level = -1);

// Inflates raw deflate data up to the end of its deflate stream (bytes after it are ignored).
// Fails with "Decompression error." on corrupt or incomplete data, and with
// "Decompressed data exceed the limit of %d bytes." when more than limit bytes would result.
// The output grows with the bytes actually produced, never with a claimed size.
std::string RawInflate(std::string_view data, int64_t limit = kDefaultInflateLimit);

// Inflates like RawInflate but keeps only the CRC-32 and the number of bytes produced.
struct TInflateSummary {
  uint32_t Crc32 = 0;
  int64_t Size = 0;
};
TInflateSummary RawInflateSummary(std::string_view data, int64_t limit = kDefaultInflateLimit);

}  // namespace velk
