#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Zlib.h"

using namespace velk;

namespace {

std::string Pattern(size_t n) {
  // Compressible but not trivial: words with a varying counter.
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "item " + std::to_string(i * 7919 % 1000) + "; ";
  s.resize(n);
  return s;
}

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(char(b));
  return s;
}

// "abc" as a stored block, written out by hand: header 78 01, final stored block of 3 bytes,
// Adler-32 0x024D0127.
const std::string kStoredAbc = Bytes({0x78, 0x01, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x02, 0x4D, 0x01, 0x27});

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace

TEST(InflateReader, ReadsAHandWrittenStream) {
  TBytesStream source(kStoredAbc);
  TInflateReader r(source);
  char buf[10];
  EXPECT_EQ(r.Read(buf, 10), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(r.Position(), 3);
  EXPECT_EQ(r.Read(buf, 10), 0);  // the end
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(ErrorOf([&] { r.ReadBuffer(buf, 1); }), "Stream read error");
}

TEST(InflateReader, RoundTripsWhateverTheReadPieces) {
  for (size_t size : {size_t(0), size_t(1), size_t(1000), size_t(300000)}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size);
    const std::string packed = ZlibCompress(data);
    EXPECT_EQ(ZlibDecompress(packed), data);
    for (int64_t piece : {1, 7, 4096, 100000}) {
      TBytesStream source(packed);
      TInflateReader r(source);
      std::string back;
      std::string buf(size_t(piece), '\0');
      for (;;) {
        int64_t n = r.Read(buf.data(), piece);
        if (n == 0) break;
        back.append(buf.data(), size_t(n));
        ASSERT_EQ(r.Position(), int64_t(back.size()));
      }
      EXPECT_EQ(back, data);
    }
  }
}

TEST(ZlibCompress, WritesTheZlibFormatDeterministically) {
  const std::string data = Pattern(50000);
  const std::string a = ZlibCompress(data), b = ZlibCompress(data);
  EXPECT_EQ(a, b);
  ASSERT_GE(a.size(), 6u);
  EXPECT_EQ(uint8_t(a[0]), 0x78);
  EXPECT_EQ(uint8_t(a[1]), 0xDA);  // level 9
  EXPECT_EQ((uint8_t(a[0]) * 256 + uint8_t(a[1])) % 31, 0);
  // The trailer is the Adler-32 of the data, most significant byte first.
  uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
  EXPECT_EQ(a.substr(a.size() - 4), Bytes({int(adler >> 24 & 255), int(adler >> 16 & 255), int(adler >> 8 & 255), int(adler & 255)}));
  EXPECT_LT(a.size(), data.size() / 4);
  // Another level gives another stream of the same data.
  EXPECT_EQ(ZlibDecompress(ZlibCompress(data, 1)), data);
  EXPECT_EQ(ZlibDecompress(ZlibCompress(data, 0)), data);
  EXPECT_EQ(ErrorOf([&] { ZlibCompress(data, 42); }), "Compression error.");
}

TEST(InflateReader, CorruptDataIsADecompressionError) {
  const std::string packed = ZlibCompress(Pattern(20000));
  std::string badHeader = packed;
  badHeader[0] = 0x79;
  std::string badCheck = kStoredAbc;
  badCheck.back() ^= 1;
  std::string badLength = kStoredAbc;
  badLength[5] = 0;  // stored length and its complement disagree
  std::string garbage = packed.substr(0, 2) + std::string(100, '\xFF');
  std::string rawDeflate = packed.substr(2);  // no zlib header
  for (const std::string* bad : {&badHeader, &badCheck, &badLength, &garbage, &rawDeflate}) {
    EXPECT_EQ(ErrorOf([&] { ZlibDecompress(*bad); }), "Decompression error.");
  }
  // A preset dictionary cannot be supplied: the stream cannot be read.
  EXPECT_EQ(ErrorOf([&] { ZlibDecompress(Bytes({0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00})); }), "Decompression error.");
}

TEST(InflateReader, DataEndingEarlyIsAReadError) {
  const std::string data = Pattern(20000);
  const std::string packed = ZlibCompress(data);
  for (size_t cut : {size_t(0), size_t(1), size_t(2), packed.size() / 2, packed.size() - 4, packed.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::string head = packed.substr(0, cut);
    EXPECT_EQ(ErrorOf([&] { ZlibDecompress(head); }), "Stream read error");
    // Bytes that were inflated before the cut are delivered first.
    TBytesStream source(head);
    TInflateReader r(source);
    std::string buf(data.size(), '\0');
    int64_t got = 0;
    EXPECT_EQ(ErrorOf([&] {
                for (;;) {
                  int64_t n = r.Read(buf.data() + got, int64_t(buf.size()) - got + 1);
                  if (n == 0) break;
                  got += n;
                }
              }),
              "Stream read error");
    EXPECT_EQ(buf.substr(0, size_t(got)), data.substr(0, size_t(got)));
  }
}

TEST(InflateReader, SeeksForwardByDiscarding) {
  const std::string data = Pattern(100000);
  const std::string packed = ZlibCompress(data);
  TBytesStream source(packed);
  TInflateReader r(source);
  EXPECT_EQ(r.Seek(0, TSeekOrigin::Current), 0);  // in place
  EXPECT_EQ(r.Seek(40000, TSeekOrigin::Current), 40000);
  char buf[10];
  r.ReadBuffer(buf, 10);
  EXPECT_EQ(std::string(buf, 10), data.substr(40000, 10));
  EXPECT_EQ(r.Seek(70000, TSeekOrigin::Begin), 70000);
  EXPECT_EQ(r.Seek(70000, TSeekOrigin::Begin), 70000);  // in place from the start
  r.ReadBuffer(buf, 10);
  EXPECT_EQ(std::string(buf, 10), data.substr(70000, 10));
  // Backward, from the end and beyond the data are refused.
  EXPECT_EQ(ErrorOf([&] { r.Seek(-1, TSeekOrigin::Current); }).rfind("Assertion failure", 0), 0u);
  EXPECT_EQ(ErrorOf([&] { r.Seek(0, TSeekOrigin::Begin); }).rfind("Assertion failure", 0), 0u);
  EXPECT_EQ(ErrorOf([&] { r.Seek(0, TSeekOrigin::End); }).rfind("Assertion failure", 0), 0u);
  EXPECT_EQ(r.Position(), 70010);
  EXPECT_EQ(r.Seek(int64_t(data.size()), TSeekOrigin::Begin), int64_t(data.size()));
  EXPECT_EQ(ErrorOf([&] { r.Seek(1, TSeekOrigin::Current); }), "Stream read error");
  EXPECT_NE(ErrorOf([&] { r.Size(); }), "no error");
  EXPECT_EQ(ErrorOf([&] { r.WriteBuffer("x", 1); }), "Stream write error");
}

TEST(InflateReader, LeavesTheSourceRightAfterTheStream) {
  const std::string packed = ZlibCompress(Pattern(50000));
  TFastMemoryStream source;
  source.WriteBytes("HEAD");
  source.WriteBytes(packed);
  source.WriteBytes("TAIL");
  source.SetPosition(4);
  {
    TInflateReader r(source);
    EXPECT_EQ(r.Seek(50000, TSeekOrigin::Begin), 50000);
    char c;
    EXPECT_EQ(r.Read(&c, 1), 0);
  }
  char tail[4];
  source.ReadBuffer(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "TAIL");
}

// A thread hands the state of a freed reader to its next one: whatever the last reader left
// behind (input taken but not inflated, a failed stream, output at the limit, a small input
// buffer), the next reader reads its own stream as a new reader would.
TEST(InflateReader, ANextReaderStartsAfreshWhateverTheLastOneLeft) {
  const std::string large = Pattern(300000);
  const std::string packedLarge = ZlibCompress(large, 0);  // more than one input buffer's worth
  const std::string packedSmall = ZlibCompress(Pattern(1000));
  std::string corrupt = packedSmall;
  corrupt[corrupt.size() / 2] ^= 0x55;
  struct Case {
    const char* name;
    std::function<void()> last;
  };
  const std::vector<Case> cases = {
      {"left mid-stream", [&] {
         TBytesStream source(packedLarge);
         TInflateReader r(source);
         char buf[100];
         r.ReadBuffer(buf, sizeof buf);
       }},
      {"failed", [&] { ErrorOf([&] { ZlibDecompress(corrupt); }); }},
      {"at its limit", [&] {
         TBytesStream source(packedSmall);
         TInflateReader r(source, 999);
         ErrorOf([&] { r.Seek(1000, TSeekOrigin::Begin); });
       }},
      {"read a small stream to its end", [&] { ZlibDecompress(packedSmall); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.last();
    EXPECT_EQ(ZlibDecompress(kStoredAbc), "abc");
    c.last();
    EXPECT_EQ(ZlibDecompress(packedLarge), large);
    c.last();
    TBytesStream source(packedSmall);
    TInflateReader r(source, 1000);
    EXPECT_EQ(r.Seek(1000, TSeekOrigin::Begin), 1000);
    char byte;
    EXPECT_EQ(r.Read(&byte, 1), 0);
    EXPECT_TRUE(r.AtEnd());
  }
  // Two readers at once each have their own state.
  TBytesStream a(packedLarge), b(packedLarge);
  TInflateReader ra(a), rb(b);
  std::string fromA(1000, '\0'), fromB(2000, '\0');
  ra.ReadBuffer(fromA.data(), 1000);
  rb.ReadBuffer(fromB.data(), 2000);
  ra.ReadBuffer(fromA.data(), 1000);
  EXPECT_EQ(fromA, large.substr(1000, 1000));
  EXPECT_EQ(fromB, large.substr(0, 2000));
}

TEST(InflateReader, OutputIsCappedByTheLimit) {
  const std::string data = Pattern(1000);
  const std::string packed = ZlibCompress(data);
  struct Case {
    int64_t limit;
    bool fits;
  };
  for (Case c : {Case{1000, true}, Case{5000, true}, Case{999, false}, Case{0, false}}) {
    for (size_t piece : {size_t(64), size_t(1) << 17}) {  // buffered and direct reads
      SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(piece));
      TBytesStream source(packed);
      TInflateReader r(source, c.limit);
      std::string back;
      std::string message = ErrorOf([&] {
        std::string buf(piece, '\0');
        for (;;) {
          int64_t n = r.Read(buf.data(), int64_t(piece));
          if (n == 0) break;
          back.append(buf.data(), size_t(n));
        }
      });
      if (c.fits) {
        EXPECT_EQ(message, "no error");
        EXPECT_EQ(back, data);
      } else {
        EXPECT_EQ(message, "Decompressed data exceeds the limit of " + std::to_string(c.limit) + " bytes.");
        EXPECT_EQ(back, data.substr(0, size_t(c.limit)));
      }
    }
  }
  // Forward seeks count too.
  TBytesStream source(packed);
  TInflateReader r(source, 500);
  EXPECT_EQ(ErrorOf([&] { r.Seek(600, TSeekOrigin::Begin); }), "Decompressed data exceeds the limit of 500 bytes.");
}

TEST(InflateReader, ASmallBombStopsAtTheGlobalLimit) {
  // 64 MiB of zeros in a stream of some 64 KiB, built piece by piece.
  std::string bomb;
  {
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 9), Z_OK);
    static const unsigned char zeros[1 << 16] = {};
    unsigned char out[1 << 16];
    for (int i = 0; i < 1024; ++i) {
      z.next_in = const_cast<Bytef*>(zeros);
      z.avail_in = sizeof zeros;
      int rc;
      do {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = deflate(&z, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
        bomb.append(reinterpret_cast<char*>(out), sizeof out - z.avail_out);
      } while (z.avail_out == 0 || (i == 1023 && rc != Z_STREAM_END));
    }
    deflateEnd(&z);
  }
  ASSERT_LT(bomb.size(), size_t(256) << 10);
  TInflateLimitOverride limit(int64_t(4) << 20);
  EXPECT_EQ(InflateLimit(), int64_t(4) << 20);
  EXPECT_EQ(ErrorOf([&] { ZlibDecompress(bomb); }), "Decompressed data exceeds the limit of 4194304 bytes.");
  // The whole bomb is fine once the limit allows it, so the stream itself is sound.
  SetInflateLimit(int64_t(64) << 20);
  TBytesStream source(bomb);
  TInflateReader r(source);
  EXPECT_EQ(r.Seek(int64_t(64) << 20, TSeekOrigin::Begin), int64_t(64) << 20);
  char c;
  EXPECT_EQ(r.Read(&c, 1), 0);
}

TEST(InflateReader, DefaultLimitIsOneGibibyte) { EXPECT_EQ(InflateLimit(), int64_t(1) << 30); }

namespace {

class TZlibProbe : public TObject, public IStorable {
 public:
  int32_t Number = 0;
  std::string Text;
  void Save(TBagWriter& w) const override {
    w.WriteFormat(1);
    w.WriteInteger(Number, "Number");
    w.WriteString(Text, "Text");
  }
  void Load(TBagReader& r) override {
    r.ReadFormat();
    Number = r.ReadInteger();  // Text is left unread: the commit skips it by a forward seek
  }
};

}  // namespace

TEST(InflateReader, CarriesBagRecordsWithForwardSeeks) {
  TZlibProbe a, b;
  a.Number = 42;
  a.Text = std::string(5000, 'x');
  b.Number = 7;
  const std::string records = SaveObjectToBytes(a) + SaveObjectToBytes(b);
  const std::string packed = ZlibCompress(records);
  TBytesStream source(packed);
  TInflateReader r(source);
  TZlibProbe x, y;
  LoadObjectFromStream(r, 1 << 20, x);
  LoadObjectFromStream(r, 1 << 20, y);
  EXPECT_EQ(x.Number, 42);
  EXPECT_EQ(y.Number, 7);
  EXPECT_EQ(r.Position(), int64_t(records.size()));
}

namespace {

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = char(seed >> 24);
  }
  return s;
}

std::string Deflated(const std::function<void(TDeflateWriter&)>& write) {
  std::string out;
  TDeflateWriter w([&](std::string_view b) { out.append(b); });
  write(w);
  w.Finish();
  return out;
}

}  // namespace

TEST(DeflateWriter, ChangesTheLevelInsideOneStream) {
  const std::string text = Pattern(200000), noise = RandomBytes(200000, 7);
  const std::string z = Deflated([&](TDeflateWriter& w) {
    w.Write(text);
    w.SetLevel(0);
    w.Write(noise);
    w.SetLevel(9);
    w.Write(text);
  });
  EXPECT_EQ(ZlibDecompress(z), text + noise + text);
  // The same calls give the same bytes.
  EXPECT_EQ(z, Deflated([&](TDeflateWriter& w) {
              w.Write(text);
              w.SetLevel(0);
              w.Write(noise);
              w.SetLevel(9);
              w.Write(text);
            }));
  // The text parts are deflated, the noise stored: far smaller than the input, bigger than the noise.
  EXPECT_LT(z.size(), noise.size() + text.size() / 2);
  EXPECT_GE(z.size(), noise.size());
  // Without a change of level the stream is what the one-shot compressor writes.
  EXPECT_EQ(Deflated([&](TDeflateWriter& w) { w.Write(text); }), ZlibCompress(text, 9));
}

TEST(AdaptiveDeflateWriter, StoresCompressedLookingBlocksWhateverThePieces) {
  // Text, a "picture" of noise, text: the noise is stored, the text deflated.
  const std::string data = Pattern(300000) + RandomBytes(1 << 20, 11) + Pattern(100000);
  auto run = [&](size_t piece, int64_t* stored) {
    std::string out;
    TAdaptiveDeflateWriter w([&](std::string_view b) { out.append(b); });
    for (size_t at = 0; at < data.size(); at += piece) w.Write(std::string_view(data).substr(at, piece));
    w.Finish();
    if (stored) *stored = w.StoredBytes();
    return out;
  };
  int64_t stored = 0;
  const std::string whole = run(data.size(), &stored);
  EXPECT_EQ(ZlibDecompress(whole), data);
  // Every block of noise is stored; a block that mixes noise with text may go either way.
  EXPECT_GE(stored, (1 << 20) - 2 * int64_t(TAdaptiveDeflateWriter::kAdaptiveBlock));
  EXPECT_LE(stored, (1 << 20) + 2 * int64_t(TAdaptiveDeflateWriter::kAdaptiveBlock));
  EXPECT_LT(whole.size(), (1u << 20) + 100000u);
  for (size_t piece : {size_t(1), size_t(4093), size_t(65536), size_t(100003)}) EXPECT_EQ(run(piece, nullptr), whole) << piece;
}

TEST(AdaptiveDeflateWriter, TellsCompressedDataFromText) {
  EXPECT_TRUE(TAdaptiveDeflateWriter::LooksCompressed(RandomBytes(65536, 3)));
  EXPECT_TRUE(TAdaptiveDeflateWriter::LooksCompressed(ZlibCompress(RandomBytes(200000, 5) + Pattern(1000)).substr(0, 65536)));
  EXPECT_FALSE(TAdaptiveDeflateWriter::LooksCompressed(Pattern(65536)));
  EXPECT_FALSE(TAdaptiveDeflateWriter::LooksCompressed(std::string(65536, 'x')));
  // Bytes of only 128 values (7 bits of entropy at most) are worth deflating.
  std::string half = RandomBytes(65536, 9);
  for (char& c : half) c = char(c & 0x7F);
  EXPECT_FALSE(TAdaptiveDeflateWriter::LooksCompressed(half));
  EXPECT_FALSE(TAdaptiveDeflateWriter::LooksCompressed(RandomBytes(4095, 1)));  // too short to judge
}
