// Pictures: picture data, pasted-source data and the older record form of both.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "PaperTestUtil.h"
#include "paper/Paper.h"
#include "tech/Errors.h"
#include "tech/RawDeflate.h"

using namespace velk;
using namespace velk::papertest;

namespace {

// Turns the outcome of f into text that can be compared. Only EVelkError is caught, so an
// exception of another type leaves the helper and fails the test. A call that does not throw gives
// "(no error)", which no expected message here equals, so a missing error fails the comparison
// too.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "(no error)";
}

bool IsAssertion(const std::string& message) {
  // Searching backwards from position 0 can match at the start only, so this is a prefix test. The
  // prefix stops before the line number, which lets code move within Paper.cpp, but a changed file
  // path or wording breaks the tests of misuse.
  return message.rfind("Assertion failure (paper/Paper.cpp, line ", 0) == 0;
}

// Raw deflate data that inflates to about `mebibytes` MiB of zeros from about a thousandth of
// that: one flushed block of zeros repeated (each copy only refers back to zeros).
std::string DeflateBomb(int mebibytes) {
  z_stream s{};
  // Negative window bits give raw deflate, without header or checksum. The bomb can then be used
  // as it is in a current record, or behind a two-byte zlib header in an older one.
  EXPECT_EQ(deflateInit2(&s, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  const std::string zeros(1 << 20, '\0');
  std::string out[2];
  // Two pieces are needed: the first is compressed with no history, the second with a window
  // already full of zeros. The second may refer back beyond its own start, so it can follow the
  // first piece or another copy of itself, but could not open a stream.
  for (std::string& piece : out) {
    std::string buf(1 << 16, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    s.avail_in = uInt(zeros.size());
    do {
      s.next_out = reinterpret_cast<Bytef*>(buf.data());
      s.avail_out = uInt(buf.size());
      // The sync flush ends each piece on a byte boundary without closing the stream, which is
      // what allows the pieces to be joined as plain strings. A completely filled buffer may mean
      // that more output is waiting, hence the loop.
      deflate(&s, Z_SYNC_FLUSH);
      piece.append(buf.data(), buf.size() - s.avail_out);
    } while (s.avail_out == 0);
  }
  deflateEnd(&s);
  std::string bomb = out[0];
  // Starts at 1 because out[0] already holds the first mebibyte: for 16, one first piece and 15
  // copies of the second.
  for (int i = 1; i < mebibytes; ++i) bomb += out[1];
  bomb += std::string("\x03\x00", 2);  // final empty block
  return bomb;
}

const std::string kData = PictureData("PngObject", "\x89PNG\r\n");

}  // namespace

TEST(Picture, PictureDataRoundTrips) {
  struct TCase {
    std::string Name, Bytes;
  };
  // The explicit length 7 keeps the zero byte inside the first picture. The last case pairs a name
  // of 100 characters, the longest accepted, with no file bytes.
  const TCase cases[] = {
      {"PngObject", std::string("\x89PNG\0\r\n", 7)},
      {"JPEGImage", std::string(70000, '\xFF')},
      {"", "x"},
      {std::string(100, 'N'), ""},
  };
  for (const TCase& c : cases) {
    TGPO g;
    g.SetPicture(c.Name, c.Bytes);
    EXPECT_EQ(g.Data(), PictureData(c.Name, c.Bytes));
    const TPictureData d = g.GetPicture();
    EXPECT_EQ(d.FormatName, c.Name);
    EXPECT_EQ(d.Bytes, c.Bytes);
    const TPictureView v = g.GetPictureView();
    EXPECT_EQ(v.FormatName, c.Name);
    EXPECT_EQ(v.Bytes, c.Bytes);
  }
}

TEST(Picture, SetPictureTakesTheStreamFromItsPosition) {
  TFastMemoryStream m(std::string_view("skipKEPT"));
  m.SetPosition(4);
  TGPO g;
  g.SetPicture("JPEGImage", m);
  EXPECT_EQ(g.GetPicture().Bytes, "KEPT");
}

// A stream that tells a size (which may be wrong) and hands out at most 5000 bytes a read.
class TClaimingStream : public TStream {
 public:
  TClaimingStream(std::string bytes, int64_t claimed) : Bytes_(std::move(bytes)), Claimed_(claimed) {}
  // Gives the smallest of the request, 5000 and what is left, so a reader must loop over short
  // reads and take 0 as the end. 70000 bytes need at least 14 reads.
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>({count, 5000, int64_t(Bytes_.size()) - At_});
    std::memcpy(buffer, Bytes_.data() + At_, size_t(n));
    At_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Supports nothing but asking for the current position. Code that moves the stream, for instance
  // to measure it by seeking to the end, fails the test here.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    EXPECT_TRUE(origin == TSeekOrigin::Current && offset == 0);
    return At_;
  }
  int64_t Size() override { return Claimed_; }

 private:
  std::string Bytes_;
  int64_t Claimed_;
  int64_t At_ = 0;
};

TEST(Picture, SetPictureTakesEveryByteOfAStreamWhateverSizeItTells) {
  // Small pictures and ones large enough for a mapping of their own, each told exactly, too small
  // and too large a size.
  for (const int64_t size : {int64_t(0), int64_t(100), int64_t(70000), int64_t(9) << 20}) {
    std::string bytes(size_t(size), '\0');
    // A varying pattern, so that a chunk lost, repeated or put in the wrong place shows up in the
    // comparison.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
    // For 100 bytes the sizes told are 100, 33, 101 and 70200. The told size may serve as a hint
    // at most; the bytes actually read decide the result.
    for (const int64_t claimed : {size, size / 3, size + 1, 2 * size + 70000}) {
      TClaimingStream in(bytes, claimed);
      TGPO g;
      g.SetPicture("PngObject", in);
      EXPECT_TRUE(g.Data() == PictureData("PngObject", bytes)) << size << " told as " << claimed;
    }
  }
}

TEST(Picture, SetPictureDataSharesTheBlockOfAnotherPicture) {
  TGPO g, h;
  g.SetPicture("JPEGImage", std::string_view("\xFF\xD8\xFF-bytes"));
  h.SetPictureData(g.DataBlock());
  EXPECT_EQ(h.DataBlock().get(), g.DataBlock().get());
  EXPECT_EQ(h.GetPictureView().FormatName, "JPEGImage");
  EXPECT_EQ(h.GetPictureView().Bytes, "\xFF\xD8\xFF-bytes");
  // Data that is no picture's is an internal error and leaves the picture as it was.
  for (const std::string& bad : {std::string("abc"), I32(101) + std::string(101, 'N'), I32(-1), I32(5) + "abcd"}) {
    // The bad blocks are, in turn, too short for the four-byte length, over the name limit of 100,
    // of negative length, and one byte short of the name they announce. The check has to come
    // before the old block is let go, as the pointer comparison below shows.
    EXPECT_TRUE(IsAssertion(ErrorOf([&] { h.SetPictureData(MakeSharedBytes(bad)); }))) << bad;
    EXPECT_EQ(h.DataBlock().get(), g.DataBlock().get());
  }
  EXPECT_TRUE(IsAssertion(ErrorOf([&] { h.SetPictureData(nullptr); })));
}

TEST(Picture, MisuseIsAnInternalError) {
  TGPO g;
  EXPECT_TRUE(IsAssertion(ErrorOf([&] { g.GetPicture(); })));
  EXPECT_TRUE(IsAssertion(ErrorOf([&] { SaveObjectToBytes(g); })));
  g.SetPicture("PngObject", std::string_view("p"));
  // A name of 101 characters is one over the limit. It must be refused before anything is
  // replaced, since the picture "p" is expected to survive.
  EXPECT_TRUE(IsAssertion(ErrorOf([&] { g.SetPicture(std::string(101, 'N'), std::string_view("q")); })));
  EXPECT_EQ(g.GetPicture().Bytes, "p");
}

TEST(Picture, DamagedDataFailsOnReading) {
  struct TCase {
    std::string Data, Message;
  };
  // The length is checked against 0...100 before the name is read, so 2147483647 gives a range
  // error and not a read error. A length of 10 passes that check and fails only because three
  // bytes follow.
  const TCase cases[] = {
      {I32(101) + std::string(101, 'N'), "String size 101 is out of range 0...100."},
      {I32(-1) + "abc", "String size -1 is out of range 0...100."},
      {I32(0x7FFFFFFF), "String size 2147483647 is out of range 0...100."},
      {"ab", "Stream read error"},
      {I32(10) + "abc", "Stream read error"},
  };
  for (const TCase& c : cases) {
    TGPO g;
    // Loading succeeds although the picture data is malformed: its inner layout is parsed when the
    // picture is asked for. The source is a valid empty one, so the picture data alone can cause
    // the error.
    LoadObjectFromBytes(GpoRec2(c.Data, "", RawDeflate(""), 0, 0), g);
    EXPECT_EQ(ErrorOf([&] { g.GetPicture(); }), c.Message) << c.Message;
    EXPECT_EQ(ErrorOf([&] { g.GetPictureView(); }), c.Message) << c.Message;
  }
}

TEST(Picture, SourceRoundTrips) {
  std::string noise(100000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919u) >> 3);
  const std::string sources[] = {"", "x", "{\\rtf1 \xC0\xE1\xE2}", noise};
  for (const std::string& src : sources) {
    TGPO g;
    g.SetPicture("PngObject", std::string_view("p"));
    g.SetSource(src);
    g.SetSourceFormat("Rich Text Format");
    EXPECT_TRUE(g.HasSourceData());
    EXPECT_EQ(g.SourceSize(), int32_t(src.size()));
    EXPECT_EQ(g.SourceCrc32(), Crc32(src));
    // Inflating directly, without GetSource, pins down that the stored form is raw deflate.
    EXPECT_EQ(RawInflate(*g.SourceData()), src);
    TGPO h;
    LoadObjectFromBytes(SaveObjectToBytes(g), h);
    EXPECT_EQ(h.GetSource(), src);
    EXPECT_EQ(h.SourceFormat(), "Rich Text Format");
    EXPECT_EQ(h.SourceCrc32(), g.SourceCrc32());
    EXPECT_EQ(h.SourceSize(), g.SourceSize());
  }
}

TEST(Picture, WithoutSourceDataSavesAnEmptySource) {
  TGPO g;
  g.SetPicture("PngObject", std::string_view("p"));
  EXPECT_FALSE(g.HasSourceData());
  EXPECT_EQ(g.GetSource(), "");
  TGPO h;
  LoadObjectFromBytes(SaveObjectToBytes(g), h);
  // The reloaded object differs from the saved one here: saving writes a deflate stream of
  // nothing, and loading keeps that stream as source data. The CRC-32 of no bytes is 0.
  EXPECT_TRUE(h.HasSourceData());
  EXPECT_EQ(RawInflate(*h.SourceData()), "");
  EXPECT_EQ(h.SourceCrc32(), 0u);
  EXPECT_EQ(h.SourceSize(), 0);
}

TEST(Picture, DamagedSourceFailsOnGetSource) {
  struct TCase {
    std::string SourceData;
    uint32_t Crc;
    std::string Message;
  };
  // In turn: a sound stream with one checksum bit flipped; a stored block that announces five
  // bytes but is cut after "he"; and a first byte whose block type bits are the reserved value 3.
  // Loading accepts each of them, and GetSource reports the damage.
  const TCase cases[] = {
      {kHelloRawDeflate, kHelloCrc32 ^ 1, "CRC error on decompressing source data."},
      {kHelloRawDeflate.substr(0, 7), kHelloCrc32, "Decompression error."},
      {std::string("\xFF\xFF", 2), 0, "Decompression error."},
  };
  for (const TCase& c : cases) {
    TGPO g;
    LoadObjectFromBytes(GpoRec2(kData, "Drawing Format", c.SourceData, c.Crc, 5), g);
    EXPECT_EQ(ErrorOf([&] { g.GetSource(); }), c.Message) << c.Message;
  }
  TGPO g;
  LoadObjectFromBytes(GpoRec2(kData, "Drawing Format", kHelloRawDeflate, kHelloCrc32, 5), g);
  EXPECT_EQ(g.GetSource(), "hello");
}

TEST(Picture, OlderRecordConvertsTheZlibSource) {
  TGPO g;
  LoadObjectFromBytes(GpoRec1(kData, "Rich Text Format", kHelloZlib), g);
  EXPECT_EQ(g.GetPicture().FormatName, "PngObject");
  EXPECT_EQ(g.GetPicture().Bytes, "\x89PNG\r\n");
  EXPECT_EQ(g.SourceFormat(), "Rich Text Format");
  ASSERT_TRUE(g.HasSourceData());
  // The deflate block must come through byte for byte: of the 16 bytes, the two of the header and
  // the four of the Adler-32 go, and 10 remain. The older record has no size or CRC-32 field, so
  // the two values below have to be computed while loading.
  EXPECT_EQ(*g.SourceData(), kHelloRawDeflate);
  EXPECT_EQ(g.SourceSize(), 5);
  EXPECT_EQ(g.SourceCrc32(), kHelloCrc32);
  EXPECT_EQ(g.GetSource(), "hello");

  // It is written back in the current form.
  const std::string bytes = SaveObjectToBytes(g);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  EXPECT_EQ(r.ClassName(), "GPO");
  // The fields are read in the order in which they lie in the record, so these lines cannot be
  // rearranged. The first format number is 1 in both forms; the second tells the current form, 2,
  // from the older, 1.
  EXPECT_EQ(r.ReadFormat(), 1);
  EXPECT_EQ(r.ReadFormat(), 2);
  EXPECT_EQ(r.ReadBinaryBytes(), kData);
  EXPECT_EQ(r.ReadString(), "Rich Text Format");
  EXPECT_EQ(r.ReadBinaryBytes(), kHelloRawDeflate);
  EXPECT_EQ(r.ReadCardinal(), kHelloCrc32);
  EXPECT_EQ(r.ReadInteger(), 5);
}

TEST(Picture, OlderRecordWithEmptySource) {
  TGPO g;
  // A zlib header, an empty final block and the Adler-32 of no data, which is 1. The length 8 is
  // given because the literal contains zero bytes.
  LoadObjectFromBytes(GpoRec1(kData, "", std::string("\x78\x01\x03\x00\x00\x00\x00\x01", 8)), g);
  EXPECT_EQ(g.SourceSize(), 0);
  EXPECT_EQ(g.SourceCrc32(), 0u);
  EXPECT_EQ(g.GetSource(), "");
}

TEST(Picture, FailedLoadDropsSourceData) {
  TGPO g;
  LoadObjectFromBytes(GpoRec2(kData, "", kHelloRawDeflate, kHelloCrc32, 5), g);
  ASSERT_TRUE(g.HasSourceData());
  // A zlib header with nothing after it. The source loaded before must not survive the failure, or
  // it would pass for part of the record that failed.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(GpoRec1(kData, "", "\x78\x01"), g); }),
            "GPO.LoadData: Invalid zlib stream.");
  EXPECT_FALSE(g.HasSourceData());
  EXPECT_EQ(g.GetSource(), "");
}

TEST(Picture, DeflateBombIsStoppedAtTheLimit) {
  const std::string bomb = DeflateBomb(16);
  ASSERT_LT(bomb.size(), 100000u);
  TGPO::TSourceSizeLimitOverride limit(1 << 20);
  // Current form: the load keeps the data; inflating it stops.
  TGPO g;
  // The CRC 0 and size 5 do not fit the data, yet the load passes, so it does not compare them.
  // GetSource then meets the limit before it gets as far as the CRC.
  LoadObjectFromBytes(GpoRec2(kData, "", bomb, 0, 5), g);
  EXPECT_EQ(ErrorOf([&] { g.GetSource(); }), "Decompressed data exceed the limit of 1048576 bytes.");
  // Older form: the load inflates, so the load fails and keeps no source.
  TPaper p;
  // The four zero bytes fill the place of the Adler-32. They need not be right, because the limit
  // ends the inflating before the checksum is reached.
  const std::string rec = PaperRec(1, 1, GpoRec1(kData, "", "\x78\xDA" + bomb + std::string(4, '\0')));
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(rec, p); }), "Decompressed data exceed the limit of 1048576 bytes.");
  EXPECT_TRUE(p.IsEmpty());
}

TEST(Picture, DeflateBombBeyondTheDefaultLimitFailsTheLoad) {
  // The expected message below names the default of 1073741824 bytes, so the test makes sense only
  // while no lowered limit is in force. 1100 MiB exceeds those 1024 MiB.
  ASSERT_EQ(TGPO::SourceSizeLimit(), kDefaultInflateLimit);
  // Over a gibibyte of zeros from about a megabyte; the load only counts and checksums it.
  const std::string bomb = DeflateBomb(1100);
  ASSERT_LT(bomb.size(), 2000000u);
  TGPO g;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(GpoRec1(kData, "", "\x78\xDA" + bomb + std::string(4, '\0')), g); }),
            "Decompressed data exceed the limit of 1073741824 bytes.");
  EXPECT_FALSE(g.HasSourceData());
}

namespace velk {
// A damaged record whose picture holds no data at all: loading refuses it at once, instead of
// leaving a picture that can be neither shown nor saved (nor cloned when a question is planned).
TEST(Picture, EmptyPictureDataIsRefusedOnLoading) {
  using namespace papertest;
  // Both record forms are tried. The older one carries a sound source, so its empty picture data
  // is the only reason for refusal.
  for (const std::string& gpo : {GpoRec2("", "", "", 0, 0), GpoRec1("", "", kHelloZlib)}) {
    TPaper paper;
    try {
      LoadObjectFromBytes(PaperRec(2, 1, gpo), paper);
      FAIL() << "loaded";
    } catch (const EVelkError& e) {
      EXPECT_EQ(e.Message(), "GPO.LoadData: Empty picture data.");
    }
  }
}
}  // namespace velk
