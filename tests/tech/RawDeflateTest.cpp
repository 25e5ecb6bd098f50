#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "tech/Errors.h"
#include "tech/RawDeflate.h"

using namespace velk;

namespace {

std::string Pseudorandom(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return s;
}

// Inflates with zlib directly (raw mode), independent of the helper under test.
std::string ZlibRawInflate(const std::string& data) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
  std::string out;
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = uInt(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    char buf[4096];
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buf, sizeof buf - s.avail_out);
  }
  inflateEnd(&s);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "(no error)";
}

}  // namespace

TEST(RawDeflate, Crc32MatchesTheCheckValueAndContinues) {
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("6789", Crc32("12345")), 0xCBF43926u);
  EXPECT_EQ(Crc32(""), 0u);
}

TEST(RawDeflate, RoundTripsWithoutZlibHeader) {
  const std::string cases[] = {"", "a", Pseudorandom(70000), std::string(1 << 20, 'x'),
                               "\xC0\xE1\xE2 \r\n\t\0 end"};
  for (const std::string& data : cases) {
    const std::string packed = RawDeflate(data);
    EXPECT_EQ(ZlibRawInflate(packed), data) << data.size();
    EXPECT_EQ(RawInflate(packed), data) << data.size();
    const TInflateSummary s = RawInflateSummary(packed);
    EXPECT_EQ(s.Size, int64_t(data.size()));
    EXPECT_EQ(s.Crc32, Crc32(data));
    // What is returned holds about its size, not the compressor's last chunk of room (every
    // picture keeps its compressed source as long as it lives).
    EXPECT_LE(packed.capacity(), packed.size() + packed.size() / 8 + 64) << data.size();
  }
  // Repetitive data shrinks: the level is a real compression level.
  EXPECT_LT(RawDeflate(std::string(1 << 20, 'x')).size(), 10000u);
}

TEST(RawDeflate, InflatesHandMadeBlocks) {
  // A stored block (final, length 5, its complement) and an empty fixed-code block.
  EXPECT_EQ(RawInflate(std::string("\x01\x05\x00\xFA\xFFhello", 10)), "hello");
  EXPECT_EQ(RawInflate(std::string("\x03\x00", 2)), "");
  // Bytes after the end of the deflate stream are not part of it.
  EXPECT_EQ(RawInflate(std::string("\x03\x00junk", 6)), "");
}

TEST(RawDeflate, CorruptOrIncompleteDataFails) {
  const std::string cases[] = {
      "",                                              // no stream at all
      std::string("\x01\x05\x00\xFA\xFFhel", 8),      // stored block cut short
      std::string("\x01\x05\x00\x00\x00hello", 10),   // length complement wrong
      std::string("\xFF\xFF\xFF", 3),                  // reserved block type
      std::string("\x00\x05\x00\xFA\xFFhello", 10),   // last block never comes
  };
  for (const std::string& data : cases) {
    EXPECT_EQ(ErrorOf([&] { RawInflate(data); }), "Decompression error.") << data.size();
    EXPECT_EQ(ErrorOf([&] { RawInflateSummary(data); }), "Decompression error.") << data.size();
  }
}

TEST(RawDeflate, LimitBoundsTheOutput) {
  const std::string packed = RawDeflate(std::string(1000, '\0'));
  EXPECT_EQ(RawInflate(packed, 1000).size(), 1000u);
  EXPECT_EQ(ErrorOf([&] { RawInflate(packed, 999); }), "Decompressed data exceed the limit of 999 bytes.");
  EXPECT_EQ(ErrorOf([&] { RawInflateSummary(packed, 0); }), "Decompressed data exceed the limit of 0 bytes.");
  // A small input that claims to expand a thousandfold stops at the limit.
  const std::string bomb = RawDeflate(std::string(16 << 20, '\0'));
  ASSERT_LT(bomb.size(), 100000u);
  EXPECT_EQ(ErrorOf([&] { RawInflate(bomb, 1 << 20); }), "Decompressed data exceed the limit of 1048576 bytes.");
}
