/*
 * Holds the record format of TBagWriter and TBagReader to its exact bytes and exact error
 * messages. Helpers encode sizes and strings on their own, so writer and reader are each measured
 * against the layout and not just against one another. A record is a magic, a class name, a total
 * size T, a data size D, the data area and an optional pocket that describes the values. The data
 * area carries no tags, so a Load has to read in the order its Save wrote. Commit ends a record on
 * both sides: the reader's moves the stream to the record's end, and either object refuses further
 * work afterwards. The later tests feed the reader false sizes, damaged bytes and deep nesting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Platform.h"
#include "tech/Resources.h"
#include "tech/Text.h"

using namespace velk;

namespace {

// Each int is narrowed to one byte. Going through push_back keeps zero bytes, which a C string
// literal would end at.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(char(b));
  return s;
}

// Little-endian encodings, written independently of the writer.
std::string I32(int64_t v) {
  // The shifts work on the value as unsigned 64 bits, so a negative number comes out in two's
  // complement: I32(-1) is FF FF FF FF and I32(253) is FD 00 00 00. Bits above the lowest 32 are
  // dropped.
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(char((uint64_t(v) >> (8 * i)) & 0xFF));
  return s;
}
// A string is its byte count followed by the bytes, without a terminator: Str("Hi") takes 4 + 2 =
// 6 bytes.
std::string Str(std::string_view text) { return I32(int64_t(text.size())) + std::string(text); }

// Opens each record, nested ones included. The pocket has a magic of its own because it is
// optional and follows directly on the data.
const std::string kRecMagic = Bytes({0x42, 0x41, 0x47, 0x1A});
const std::string kPockMagic = Bytes({0x50, 0x43, 0x4B, 0x1A});
// Starts the pocket descriptor of a plain value, while kObj starts that of a nested record.
const std::string kElem = Bytes({0x45, 0x4C, 0x45, 0x4D});
const std::string kObj = Bytes({0x4F, 0x42, 0x4A, 0x20});

// A record around a given data area, without pocket unless one is given; T and D may be forced.
std::string Record(std::string_view name, const std::string& data, const std::string& pocket = "",
                   std::optional<int64_t> total = {}, std::optional<int64_t> dataSize = {}) {
  // T counts what follows it: the four bytes of D, the data and the pocket, but not the magic, the
  // name or T itself. Two INTs without a pocket give T = 4 + 8 = 12. A forced T or D is written as
  // given, so a test can build a header that contradicts its contents.
  int64_t t = total ? *total : int64_t(4 + data.size() + pocket.size());
  int64_t d = dataSize ? *dataSize : int64_t(data.size());
  return kRecMagic + Str(name) + I32(t) + I32(d) + data + pocket;
}

// Runs f and returns the message of the EVelkError it throws. Another kind of exception passes
// through and fails the test that called it.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    // The text is returned in the encoding the error holds, so a test with a Russian message has
    // to convert it before comparing it with a UTF-8 literal.
    return e.Message();
  }
  // A text of its own, so that an error with an empty message is not mistaken for success.
  return "(no error)";
}

// The nested object of TOuter.
class TIn : public TObject, public IStorable {
  VELK_CLASS(TIn)
 public:
  // A member and not a constant, so that a test can clear it and see that loading brought the 2
  // back.
  uint16_t Fmt = 2;
  int32_t X = -1;
  void Save(TBagWriter& w) const override {
    w.WriteFormat(Fmt);
    w.WriteInteger(X, "X");
  }
  void Load(TBagReader& r) override {
    Fmt = r.ReadFormat();
    X = r.ReadInteger();
  }
};
VELK_IMPLEMENT_CLASS(TIn, TObject)

// A record with several value kinds and a nested record.
class TOuter : public TObject, public IStorable {
  // HandMadeOuter spells out these defaults as bytes. Changing a default, a name or the order in
  // Save means changing the bytes, offsets and sizes there too.
  VELK_CLASS(TOuter)
 public:
  // Four different bytes, so a wrong byte order shows: the value is stored as 04 03 02 01.
  int32_t Num = 0x01020304;
  std::string Txt = "Hi";
  bool Flag = true;
  // Exactly representable in binary, so the tests can compare it without a tolerance.
  double Val = 1.5;
  TIn Inner;
  void Save(TBagWriter& w) const override {
    w.WriteFormat(1);
    w.WriteInteger(Num, "Num");
    w.WriteString(Txt, "Txt");
    w.WriteBoolean(Flag, "Flag");
    w.WriteDouble(Val, "Val");
    // The nested object goes into the outer data area as a complete record with its own header and
    // pocket.
    w.WriteObject(Inner, "Inner");
  }
  void Load(TBagReader& r) override {
    // The version is checked before anything else is read, so data of an unknown layout is refused
    // before its bytes are taken for these fields.
    CheckDataFormat(r.ReadFormat() <= 1);
    Num = r.ReadInteger();
    Txt = r.ReadString();
    Flag = r.ReadBoolean();
    Val = r.ReadDouble();
    // Fills the existing member in place; a nested record that fails to load makes the outer load
    // fail too.
    r.ReadObject(Inner);
  }
};
VELK_IMPLEMENT_CLASS(TOuter, TObject)

// Not storable.
class TPlain : public TObject {
  // It lacks IStorable, which is what saving and loading have to notice before they touch a
  // record.
  VELK_CLASS(TPlain)
};
VELK_IMPLEMENT_CLASS(TPlain, TObject)

// A class whose own level knows format versions up to 3.
class TVersioned3 : public TObject, public IStorable {
  VELK_CLASS(TVersioned3)
 public:
  // The version Save puts out. Setting it to 4 makes a record that this class's own Load refuses.
  uint16_t Written = 3;
  uint16_t Seen = 0;
  void Save(TBagWriter& w) const override { w.WriteFormat(Written); }
  void Load(TBagReader& r) override {
    // Stored before the check, so that Seen shows the version read even when the check then
    // throws.
    Seen = r.ReadFormat();
    CheckDataFormat(Seen <= 3);
  }
};
VELK_IMPLEMENT_CLASS(TVersioned3, TObject)

// The record of a default TOuter, byte by byte from the layout.
std::string HandMadeOuter() {
  // Built from the inside out, because the outer sizes depend on the nested record's length. The
  // nested D is 2 + 4 = 6.
  std::string nestedData = Bytes({0x02, 0x00,               // FMT 2 at 0
                                  0xFF, 0xFF, 0xFF, 0xFF});  // INT X = -1 at 2
  // P is 8 bytes of magic and count, 19 for the FMT descriptor and 24 for INT X, together 51.
  std::string nestedPocket = kPockMagic + I32(2) +         //
                             kElem + I32(1) + Str("FMT") + I32(0) +
                             kElem + I32(2) + Str("INT") + Str("X") + I32(2);
  // T = 4 + D(6) + P(51) = 61; full length 12 + 2 + 61 = 75.
  std::string nested = kRecMagic + Str("In") + I32(61) + I32(6) + nestedData + nestedPocket;
  // Each offset is the sum of the sizes before it: 2 + 4 + 6 + 1 + 8 = 21 for the nested record,
  // whose 75 bytes bring D to 96.
  std::string data = Bytes({0x01, 0x00,                                       // FMT 1 at 0
                            0x04, 0x03, 0x02, 0x01,                           // INT Num at 2
                            0x02, 0x00, 0x00, 0x00, 'H', 'i',                 // STR Txt at 6
                            0x01,                                             // BLN Flag at 12
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F})  // DBL 1.5 at 13
                     + nested;                                                // OBJ Inner at 21
  // The count of 6 includes the nested record's descriptor, which holds a name but no type.
  // Offsets count from the start of the data area, not of the record, and the nested values are
  // described in the nested pocket alone.
  std::string pocket = kPockMagic + I32(6) +                                //
                       kElem + I32(1) + Str("FMT") + I32(0) +                 //
                       kElem + I32(2) + Str("INT") + Str("Num") + I32(2) +    //
                       kElem + I32(2) + Str("STR") + Str("Txt") + I32(6) +    //
                       kElem + I32(2) + Str("BLN") + Str("Flag") + I32(12) +  //
                       kElem + I32(2) + Str("DBL") + Str("Val") + I32(13) +   //
                       kObj + I32(1) + Str("Inner") + I32(21);
  // D = 21 + 75 = 96; P = 153; T = 4 + 96 + 153 = 253.
  return kRecMagic + Str("Outer") + I32(253) + I32(96) + data + pocket;
}

// A stream over fixed bytes that can only move forward (a forward seek reads and discards), and
// counts what is asked of it.
class TForwardStream : public TStream {
 public:
  // The stream owns its bytes, so it may outlive the string it was made from.
  explicit TForwardStream(std::string bytes) : Bytes_(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Notes the count asked for, not the count delivered. A request sized by a false claim is thus
    // visible even when few bytes are left.
    LargestRequest = std::max(LargestRequest, count);
    int64_t n = std::min<int64_t>(count, int64_t(Bytes_.size()) - Pos_);
    // Zero bytes delivered means the end of the stream; it is not an error here.
    if (n <= 0) return 0;
    std::memcpy(buffer, Bytes_.data() + Pos_, size_t(n));
    Pos_ += n;
    BytesRead += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // A zero move from the current position is a query for the position, so it has to work without
    // counting as a seek.
    if (origin == TSeekOrigin::Current && offset == 0) return Pos_;
    // Absolute, end-relative and backward seeks all throw, so a reader that relied on one would
    // fail its test.
    if (origin != TSeekOrigin::Current || offset < 0) throw EVelkError("backward seek");
    // Discard by reading, as an inflating stream does; past the end nothing more is there.
    Pos_ = std::min<int64_t>(Pos_ + offset, int64_t(Bytes_.size()));
    // Skipped bytes are not added to BytesRead, which counts what Read handed out.
    return Pos_;
  }
  // Throws, so a reader cannot check a claimed size against the length of the stream; it has to
  // find the end by reading.
  int64_t Size() override { throw EVelkError("size of a forward-only stream"); }
  int64_t LargestRequest = 0;
  int64_t BytesRead = 0;

 private:
  std::string Bytes_;
  int64_t Pos_ = 0;
};

// Returns -1 if ProcessMemoryKb leaves its arguments alone. Callers use the difference of two
// calls, not the absolute figure.
int64_t PeakRssKiB() {
  long peak = -1, own = -1;
  ProcessMemoryKb(peak, own);
  return peak;
}

}  // namespace

// With no values the writer still adds a pocket of magic and zero count, so T = 4 + 0 + 8 = 12.
TEST(Bag, EmptyRecordHasTwelveBytesOfTotal) {
  TFastMemoryStream m;
  TBagWriter w(m, "X");
  w.Commit();
  std::string b = m.ToString();
  // magic, name length 1, "X", T = 12, D = 0, pocket magic, count 0
  const unsigned char expected[] = {0x42, 0x41, 0x47, 0x1A, 1, 0, 0, 0, 'X', 12, 0, 0, 0, 0, 0, 0, 0,
                                    0x50, 0x43, 0x4B, 0x1A, 0, 0, 0, 0};
  ASSERT_EQ(b, std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

// The full length is 4 for the magic, 9 for the name, 4 for T and the 253 bytes T counts: 270. The
// lengths are asserted first because the loop indexes both strings.
TEST(Bag, WriterMatchesTheHandMadeRecord) {
  TOuter o;
  std::string written = SaveObjectToBytes(o);
  std::string expected = HandMadeOuter();
  ASSERT_EQ(expected.size(), 270u);
  ASSERT_EQ(written.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(int(uint8_t(written[i])), int(uint8_t(expected[i]))) << "byte " << i;
}

TEST(Bag, ReaderLoadsTheHandMadeRecordWithAndWithoutPocket) {
  std::string full = HandMadeOuter();
  // The same record without the outer pocket: T = 4 + D.
  std::string bare = kRecMagic + Str("Outer") + I32(100) + I32(96) + full.substr(21, 96);
  // The data area starts at byte 21: magic 4, name 9, T 4 and D 4. Both forms must load alike,
  // which shows that the pocket is not needed for reading.
  for (const std::string& bytes : {full, bare}) {
    TOuter o;
    // The defaults equal the stored values, so without clearing them a Load that assigned nothing
    // would pass.
    o.Num = 0;
    o.Txt.clear();
    o.Flag = false;
    o.Val = 0;
    o.Inner.Fmt = 0;
    o.Inner.X = 0;
    TBytesStream s(bytes);
    LoadObjectFromStream(s, int64_t(bytes.size()), o);
    // The stream must stand behind the whole record, past the pocket whose contents the load did
    // not need.
    EXPECT_EQ(s.Position(), int64_t(bytes.size()));
    EXPECT_EQ(o.Num, 0x01020304);
    EXPECT_EQ(o.Txt, "Hi");
    EXPECT_TRUE(o.Flag);
    EXPECT_EQ(o.Val, 1.5);
    EXPECT_EQ(o.Inner.Fmt, 2);
    EXPECT_EQ(o.Inner.X, -1);
  }
}

TEST(Bag, EveryValueKindRoundTripsWithItsEncodedSize) {
  // The length is given explicitly because the second byte is zero.
  TFastMemoryStream bin(std::string_view("\x01\x00\x02", 3));
  bin.SetPosition(3);  // the writer takes the whole content from the start anyway
  TFastMemoryStream m;
  {
    TBagWriter w(m, "All");
    w.WriteFormat(7);
    w.WriteInteger(std::numeric_limits<int32_t>::min(), "I");
    w.WriteCardinal(0xFFFFFFFFu, "C");
    w.WriteString("", "S");
    w.WriteStrings({"a", "", "bc"}, "L");
    w.WriteByte(0xAB, "B");
    w.WriteWord(0xBEEF, "W");
    w.WriteBoolean(false, "F");
    w.WriteInt64(-2, "Q");
    w.WriteDouble(-0.25, "D");
    w.WriteSingle(3.5f, "G");
    w.WriteBinary(bin, "Bin");
    w.WriteOID(0x0102030405060708ull, "O");
    w.WriteSID(0xF0E0D0C0B0A09080ull, "Sid");
    w.WriteDateTime(45000.5, "T");
    w.WriteIntegerArray({5, -6}, "A");
    w.WriteSIDs({9}, "X");
    // Encoded sizes in writing order, one per descriptor. The list is a count and three strings: 4
    // + 5 + 4 + 6 = 19. Each array contributes an entry for its length and one per element, so A
    // fills indexes 15 to 17 and X fills 18 and 19.
    const int32_t sizes[] = {2, 4, 4, 4, 4 + 4 + 1 + 4 + 4 + 2, 1, 2, 1, 8, 8, 4, 4 + 3, 8, 8, 8,
                             4, 4, 4, 4, 8};
    const auto& pocket = w.Pocket();
    ASSERT_EQ(pocket.size(), std::size(sizes));
    int32_t at = 0;
    for (size_t i = 0; i < pocket.size(); ++i) {
      // A descriptor's offset is the sum of the sizes before it. WriteByte, at index 5, thus lies
      // at 2 + 4 + 4 + 4 + 19 = 33.
      EXPECT_EQ(pocket[i].Offset, at) << i;
      at += sizes[i];
    }
    // Has to be asked before Commit, after which GetPosition fails. Here it is the whole data
    // size, 112.
    EXPECT_EQ(w.GetPosition(), at);
    EXPECT_EQ(pocket[0].Strings, std::vector<std::string>({"FMT"}));
    EXPECT_EQ(pocket[15].Strings, std::vector<std::string>({"INT", "Length(A)"}));
    EXPECT_EQ(pocket[17].Strings, std::vector<std::string>({"INT", "A[1]"}));
    EXPECT_EQ(pocket[19].Strings, std::vector<std::string>({"SID", "X[0]"}));
    w.Commit();
  }
  // The writer leaves the stream behind the record, so it must be rewound to be read.
  m.SetPosition(0);
  TBagReader r(m, m.Size());
  EXPECT_EQ(r.ClassName(), "All");
  EXPECT_EQ(r.ReadFormat(), 7);
  EXPECT_EQ(r.ReadInteger(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r.ReadCardinal(), 0xFFFFFFFFu);
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.ReadStrings(), std::vector<std::string>({"a", "", "bc"}));
  EXPECT_EQ(r.ReadByte(), 0xAB);
  EXPECT_EQ(r.ReadWord(), 0xBEEF);
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_EQ(r.ReadInt64(), -2);
  EXPECT_EQ(r.ReadDouble(), -0.25);
  EXPECT_EQ(r.ReadSingle(), 3.5f);
  TFastMemoryStream target("xy");
  // ReadBinary writes at the target's position and keeps what lies before it: "x" stays, and "y"
  // is overwritten by the first of the three bytes.
  target.SetPosition(1);
  r.ReadBinary(target);
  EXPECT_EQ(target.ToString(), std::string("x\x01\x00\x02", 4));
  EXPECT_EQ(r.ReadOID(), 0x0102030405060708ull);
  EXPECT_EQ(r.ReadSID(), 0xF0E0D0C0B0A09080ull);
  EXPECT_EQ(r.ReadDateTime(), 45000.5);
  EXPECT_EQ(r.ReadIntegerArray(), std::vector<int32_t>({5, -6}));
  EXPECT_EQ(r.ReadSIDs(), std::vector<uint64_t>({9}));
  EXPECT_EQ(r.DataRemaining(), 0);
  r.Commit();
  // Commit has to step over the pocket, since the values read end where the data area does.
  EXPECT_EQ(m.Position(), m.Size());
}

TEST(Bag, SmallEncodings) {
  // An empty string is four zero bytes; a boolean byte 2 is true.
  std::string data = I32(0) + Bytes({2});
  // The data is 4 + 1 = 5 bytes and there is no pocket, so T = 9.
  std::string bytes = Record("E", data);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_TRUE(r.ReadBoolean());
  r.Commit();
}

TEST(Bag, EmptyRecordReadsTheSameWithOrWithoutPocket) {
  std::string withPocket = Record("E", "", kPockMagic + I32(0));
  std::string without = Record("E", "");
  // T lies at byte 9, behind the magic and the five bytes of the name. It is 4 + 8 with the empty
  // pocket and 4 without.
  ASSERT_EQ(withPocket.substr(9, 4), I32(12));
  ASSERT_EQ(without.substr(9, 4), I32(4));
  for (const std::string& first : {withPocket, without}) {
    // A second record follows directly, so a Commit that stopped early or ran on would leave the
    // next reader without its magic.
    std::string bytes = first + Record("Next", I32(42));
    TBytesStream s(bytes);
    TBagReader r(s, int64_t(bytes.size()));
    EXPECT_EQ(r.ClassName(), "E");
    EXPECT_EQ(r.DataSize(), 0);
    EXPECT_EQ(r.DataRemaining(), 0);
    r.Commit();
    EXPECT_EQ(s.Position(), int64_t(first.size()));
    TBagReader next(s, int64_t(bytes.size() - first.size()));
    EXPECT_EQ(next.ReadInteger(), 42);
  }
}

TEST(Bag, ReaderThatReadsLessEndsAtTheNextRecordOnAForwardOnlyStream) {
  TOuter a, b;
  b.Num = 99;
  std::string bytes = SaveObjectToBytes(a) + SaveObjectToBytes(b);
  // Rules out seeking back: reaching the end of the first record has to work by moving forward
  // alone.
  TForwardStream s(bytes);
  {
    TBagReader r(s, int64_t(bytes.size()));
    r.ReadFormat();
    EXPECT_EQ(r.ReadInteger(), 0x01020304);
    r.Commit();  // skips the rest, the nested record and the pocket
  }
  // The budget is an upper bound, not a length. It is larger here than what remains of the stream,
  // and the record still reads.
  TBagReader r(s, int64_t(bytes.size()));
  EXPECT_EQ(r.ClassName(), "Outer");
  r.ReadFormat();
  EXPECT_EQ(r.ReadInteger(), 99);
  r.ReadString();
  r.ReadBoolean();
  r.ReadDouble();
  // Steps over the nested record without creating an object, and its 75 bytes count as consumed
  // from the outer data.
  r.SkipObject();
  EXPECT_EQ(r.DataRemaining(), 0);
  r.Commit();
  EXPECT_EQ(s.Position(), int64_t(bytes.size()));
}

TEST(Bag, ReadingPastTheDataNamesTheClass) {
  TOuter p;
  std::string bytes = SaveObjectToBytes(p);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  r.ReadFormat();
  r.ReadInteger();
  r.ReadString();
  r.ReadBoolean();
  r.ReadDouble();
  r.SkipObject();
  // The pocket's 153 bytes still follow in the stream, but a value may not reach beyond D, so 0
  // bytes are available.
  EXPECT_EQ(ErrorOf([&] { r.ReadInteger(); }),
            "Insufficient data when reading \"Outer\": 4 byte(s) needed, 0 available.");
}

TEST(Bag, BudgetExactlyTheRecordLengthSucceedsOneLessFails) {
  std::string bytes = HandMadeOuter();
  {
    TOuter o;
    TBytesStream s(bytes);
    LoadObjectFromStream(s, int64_t(bytes.size()), o);
  }
  TOuter o;
  TBytesStream s(bytes);
  // With 269 bytes allowed, the 17 up to and including T leave 252, one less than the T of 253.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromStream(s, int64_t(bytes.size()) - 1, o); }),
            "Read error: bad total size 253 (greater than 252).");
}

TEST(Bag, NestedRecordLongerThanTheParentsRemainingData) {
  // The nested record claims T = 40, but the parent's data area holds only its header after the
  // 4-byte INT: 4 + 4 + 1 + 4 + 4 = 17 bytes of nested record.
  std::string nested = kRecMagic + Str("N") + I32(40) + I32(0);
  // The parent's own sizes agree, D = 4 + 17 = 21 and T = 25, so the nested header is the one
  // thing that can fail.
  std::string bytes = Record("P", I32(1) + nested);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  r.ReadInteger();
  // Budget of the nested record: 17; header up to T takes 13, leaving 4.
  EXPECT_EQ(ErrorOf([&] { r.OpenObject(); }), "Read error: bad total size 40 (greater than 4).");
}

TEST(Bag, FormatVersionsUpToTheKnownOneAreAccepted) {
  for (uint16_t v = 0; v <= 4; ++v) {
    TVersioned3 w;
    w.Written = v;
    TVersioned3 r;
    // The copy saves w and loads r, so an error from either side is caught. Saving version 4
    // succeeds; the refusal comes from Load.
    std::string err = ErrorOf([&] { CopyStoredObject(w, r); });
    if (v <= 3) {
      EXPECT_EQ(err, "(no error)") << v;
      EXPECT_EQ(r.Seen, v);
    } else {
      // Compared as the resource holds it, then once more as converted text, which would expose a
      // wrong conversion or a wrong resource.
      EXPECT_EQ(err, LoadResString(65264));
      EXPECT_EQ(Cp1251ToUtf8(err),
                "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию "
                "программы.");
    }
  }
}

TEST(Bag, ReaderFailures) {
  const std::string body = I32(0) + I32(0);  // two INTs of data
  struct Case {
    const char* What;
    std::string Bytes;
    int64_t Budget;  // -1: the byte count
    // Runs after the header has been accepted.
    std::function<void(TBagReader&)> Action;
    std::string Message;
  };
  // For the cases in which the reader's constructor must already fail.
  auto none = [](TBagReader&) {};
  // The figures follow from the layout. Record("A", body) is 25 bytes, and 13 are used up to and
  // including T, which leaves 12. With a budget of 12, magic and name take 9 and leave 3 for T. D
  // may be at most T - 4 = 8. An array count of 0x20000000 times 4 bytes is 2^31, just beyond
  // int32, so the count itself is refused; 0x1FFFFFFF gives 2147483644, which fits and fails for
  // lack of data instead. For SIDs of 8 bytes the limit is reached at 0x10000000.
  const Case cases[] = {
      {"wrong magic", Bytes({0x42, 0x41, 0x47, 0x1B}) + Str("A") + I32(4) + I32(0), -1, none,
       "Incorrect object data block."},
      {"negative class name length", kRecMagic + I32(-1), -1, none, "Invalid string size: -1."},
      {"total below 4", Record("A", "", "", 3, 0), -1, none, "Read error: bad total size 3 (less than 4)."},
      {"total above budget", Record("A", body, "", 100), -1, none,
       "Read error: bad total size 100 (greater than 12)."},
      {"negative data size", Record("A", body, "", {}, -1), -1, none,
       "Read error: data size -1 is out of range 0...8."},
      {"data size above T - 4", Record("A", body, "", {}, 9), -1, none,
       "Read error: data size 9 is out of range 0...8."},
      {"header beyond budget", Record("A", body), 12, none, "Insufficient data: 4 byte(s) needed, 3 available."},
      {"class name beyond budget", Record("Long", body), 10, none,
       "Insufficient data: 4 byte(s) needed, 2 available."},
      {"stream ends in the header", kRecMagic + Str("A"), 1000, none, "Stream read error"},
      {"value beyond D", Record("A", body), -1, [](TBagReader& r) { r.ReadInteger(); r.ReadInteger(); r.ReadWord(); },
       "Insufficient data when reading \"A\": 2 byte(s) needed, 0 available."},
      {"int64 over a short tail", Record("A", body), -1, [](TBagReader& r) { r.ReadInteger(); r.ReadInt64(); },
       "Insufficient data when reading \"A\": 8 byte(s) needed, 4 available."},
      {"negative string length", Record("A", I32(-5)), -1, [](TBagReader& r) { r.ReadString(); },
       "Invalid string size: -5."},
      {"string longer than the data", Record("A", I32(10) + "abc"), -1, [](TBagReader& r) { r.ReadString(); },
       "Insufficient data when reading \"A\": 10 byte(s) needed, 3 available."},
      {"negative string count", Record("A", I32(-2)), -1, [](TBagReader& r) { r.ReadStrings(); },
       "Invalid string count: -2."},
      {"negative binary size", Record("A", I32(-3)), -1,
       [](TBagReader& r) {
         TFastMemoryStream t;
         r.ReadBinary(t);
       },
       "Invalid binary block size: -3."},
      {"negative array count", Record("A", I32(-1)), -1, [](TBagReader& r) { r.ReadIntegerArray(); },
       "ReadIntegerArray: Invalid element count: -1."},
      {"array count whose bytes overflow", Record("A", I32(0x20000000)), -1,
       [](TBagReader& r) { r.ReadIntegerArray(); }, "ReadIntegerArray: Invalid element count: 536870912."},
      {"array count beyond the data", Record("A", I32(0x1FFFFFFF)), -1, [](TBagReader& r) { r.ReadIntegerArray(); },
       "Insufficient data when reading \"A\": 2147483644 byte(s) needed, 0 available."},
      {"negative SID count", Record("A", I32(-7)), -1, [](TBagReader& r) { r.ReadSIDs(); },
       "ReadSIDs: Invalid SID count: -7."},
      {"SID count whose bytes overflow", Record("A", I32(0x10000000)), -1, [](TBagReader& r) { r.ReadSIDs(); },
       "ReadSIDs: Invalid SID count: 268435456."},
      {"nested record with bad magic", Record("A", I32(0) + I32(0)), -1, [](TBagReader& r) { r.SkipObject(); },
       "Incorrect object data block."},
      {"second commit", Record("A", body), -1, [](TBagReader& r) { r.Commit(); r.Commit(); },
       "BagReader.Commit: Bad state 2."},
      {"position after commit", Record("A", body), -1, [](TBagReader& r) { r.Commit(); r.GetPosition(); },
       "BagProcessor.GetPosition: Bad state 2."},
      {"value after commit", Record("A", body), -1, [](TBagReader& r) { r.Commit(); r.ReadInteger(); },
       "BagProcessor.GetPosition: Bad state 2."},
  };
  for (const Case& c : cases) {
    TBytesStream s(c.Bytes);
    int64_t budget = c.Budget < 0 ? int64_t(c.Bytes.size()) : c.Budget;
    EXPECT_EQ(ErrorOf([&] {
                // Created inside the guarded call because the constructor reads the header and can
                // throw.
                TBagReader r(s, budget);
                c.Action(r);
              }),
              c.Message)
        << c.What;
  }
}

TEST(Bag, FailedReadStringsLeavesTheListEmpty) {
  // Three strings are announced: the first is sound and the second has length -1. Neither the old
  // entry nor the "one" already read may remain.
  std::string bytes = Record("A", I32(3) + Str("one") + I32(-1));
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  std::vector<std::string> list{"old"};
  EXPECT_EQ(ErrorOf([&] { r.ReadStrings(list); }), "Invalid string size: -1.");
  EXPECT_TRUE(list.empty());
}

TEST(Bag, WriterFailures) {
  struct Case {
    const char* What;
    std::function<void(TBagWriter&)> Action;
    std::string Message;
  };
  TPlain plain;
  const Case cases[] = {
      {"value after commit", [](TBagWriter& w) { w.Commit(); w.WriteInteger(1, "I"); }, "BagWriter: Bad state 2."},
      {"format after commit", [](TBagWriter& w) { w.Commit(); w.WriteFormat(1); }, "BagWriter: Bad state 2."},
      {"nested after commit", [](TBagWriter& w) { w.Commit(); w.BeginObject("X", "x"); }, "BagWriter: Bad state 2."},
      {"second commit", [](TBagWriter& w) { w.Commit(); w.Commit(); }, "BagWriter.Commit: Bad state 2."},
      {"position after commit", [](TBagWriter& w) { w.Commit(); w.GetPosition(); },
       "BagProcessor.GetPosition: Bad state 2."},
      {"non-storable nested object", [&](TBagWriter& w) { w.WriteObject(plain, "P"); }, "Class TPlain is non-storable."},
  };
  for (const Case& c : cases) {
    TFastMemoryStream m;
    TBagWriter w(m, "W");
    // A writer in the non-storable case is destroyed without Commit, and that must not throw
    // either.
    EXPECT_EQ(ErrorOf([&] { c.Action(w); }), c.Message) << c.What;
  }
  TFastMemoryStream m;
  EXPECT_EQ(ErrorOf([&] { SaveObjectToStream(plain, m); }), "Class TPlain is non-storable.");
  // The stored name is the right one for TPlain, so the refusal comes from the class and not from
  // the record.
  std::string bytes = Record("Plain", "");
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(bytes, plain); }), "Class TPlain is non-storable.");
}

// A value too large for its size field fails before anything of it is written: the record goes on
// as if the value had never been tried (no descriptor of it in the pocket, no bytes in the data).
TEST(Bag, ValueTooLargeForItsSizeFieldLeavesNoTrace) {
  // 2 GiB of address space that is never touched: no memory is used for it.
  const size_t huge = size_t(1) << 31;
  // The size is 2147483648, one more than the largest value a signed 32-bit size field can hold.
  void* area = MapMemory(huge);
  ASSERT_NE(area, nullptr);
  const std::string_view big(static_cast<const char*>(area), huge);
  // Reports a size too large to store and delivers nothing, so the writer has to decide by Size
  // alone.
  class THugeStream : public TStream {
   public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    int64_t Size() override { return int64_t(1) << 31; }
  } hugeStream;
  const std::function<void(TBagWriter&)> attempts[] = {
      [&](TBagWriter& w) { w.WriteString(big, "S"); },
      [&](TBagWriter& w) { w.WriteBinaryBytes(big, "B"); },
      [&](TBagWriter& w) { w.WriteBinary(hugeStream, "B"); },
  };
  // Writes one integer, makes the attempt if there is one, and writes another. A null attempt
  // gives the reference record the others must equal byte for byte.
  auto record = [&](const std::function<void(TBagWriter&)>* attempt) {
    TFastMemoryStream m;
    TBagWriter w(m, "W");
    w.WriteInteger(1, "Before");
    if (attempt) {
      EXPECT_EQ(ErrorOf([&] { (*attempt)(w); }), "Bag value too large: 2147483648 bytes.");
    }
    w.WriteInteger(2, "After");
    // A descriptor added before the size check would make this three.
    EXPECT_EQ(w.Pocket().size(), 2u);
    w.Commit();
    return m.ToString();
  };
  const std::string expected = record(nullptr);
  for (const auto& attempt : attempts) EXPECT_EQ(record(&attempt), expected);
  // Comes after the last attempt, because big is a view into this memory and the lambdas refer to
  // it.
  UnmapMemory(area, huge);
}

TEST(Bag, StorableNames) {
  EXPECT_EQ(TOuter::StaticClassInfo().StorableName(), "Outer");
  // The first letter may be of either case; it is dropped and the rest stays as it is.
  EXPECT_EQ(StorableClassName("tLower"), "Lower");
  for (const char* bad : {"Xfoo", "", "vkTest"})
    EXPECT_EQ(ErrorOf([&] { StorableClassName(bad); }),
              Format("The first character of the name \"%s\" must be \"T\".", bad));
}

TEST(Bag, CopyAndCompareThroughRecords) {
  TOuter a;
  a.Num = 5;
  a.Txt = "copied";
  a.Inner.X = 77;
  TOuter b;
  // Shows that the comparison can fail, so the equality after the copy means something.
  EXPECT_FALSE(SameStoredContent(a, b));
  CopyStoredObject(a, b);
  EXPECT_EQ(b.Num, 5);
  EXPECT_EQ(b.Txt, "copied");
  EXPECT_EQ(b.Inner.X, 77);
  EXPECT_TRUE(SameStoredContent(a, b));
  // Same bytes but another class: not the same content.
  TIn x, y;
  // Two separate objects with the same values count as equal, so it is content and not identity
  // that is compared.
  EXPECT_TRUE(SameStoredContent(x, y));
  EXPECT_FALSE(SameStoredContent(a, x));
}

// A hostile record claiming a 1 GiB string on a stream of about 100 bytes: the reader fails after
// reading what is there and never holds more memory than the data present.
TEST(Bag, LengthClaimsAreNotAllocations) {
  const int32_t kGiB = 1 << 30;
  const std::string tail(64, 'a');
  // T and D agree with each other (D = T - 4), so under an unbounded budget the header passes and
  // the missing bytes show only when the stream ends.
  const std::string huge = kRecMagic + Str("Big") + I32(0x7FFFFFF0) + I32(0x7FFFFFEC) + I32(kGiB) + tail;
  // T and D are true here, D = 4 + 64, and only the string's length lies. The reader can refuse it
  // from D without reading on.
  const std::string honest = Record("Big", I32(kGiB) + tail);
  struct Case {
    const char* What;
    std::string Bytes;
    int64_t Budget;
    std::function<void(TBagReader&)> Action;
    std::string Message;
  };
  auto readString = [](TBagReader& r) { r.ReadString(); };
  // The array's 0x1FFFFFF0 elements need 2147483584 bytes, which still fits in the claimed D, so
  // that claim passes as well. For the string list the first four bytes of the tail serve as a
  // string length. Under a budget of the stream's 87 bytes, magic, name and T take 15 and leave
  // 72.
  const Case cases[] = {
      {"string, unbounded budget", huge, std::numeric_limits<int64_t>::max(), readString, "Stream read error"},
      {"binary, unbounded budget", huge, std::numeric_limits<int64_t>::max(),
       [](TBagReader& r) {
         TFastMemoryStream target;
         try {
           r.ReadBinary(target);
         } catch (...) {
           // Looks at the target while the error is under way: it may hold the 64 bytes present,
           // not room for the claim. The rethrow lets ErrorOf see the message.
           EXPECT_LE(target.Size(), 64);
           throw;
         }
       },
       "Stream read error"},
      {"binary bytes, unbounded budget", huge, std::numeric_limits<int64_t>::max(),
       [](TBagReader& r) { r.ReadBinaryBytes(); }, "Stream read error"},
      {"string list, unbounded budget", huge, std::numeric_limits<int64_t>::max(),
       [](TBagReader& r) { r.ReadStrings(); }, "Stream read error"},
      {"integer array, unbounded budget", kRecMagic + Str("Big") + I32(0x7FFFFFF0) + I32(0x7FFFFFEC) +
                                              I32(0x1FFFFFF0) + tail,
       std::numeric_limits<int64_t>::max(), [](TBagReader& r) { r.ReadIntegerArray(); }, "Stream read error"},
      {"class name, unbounded budget", kRecMagic + I32(kGiB) + tail, std::numeric_limits<int64_t>::max(),
       [](TBagReader&) {}, "Stream read error"},
      {"string, budget of the stream", huge, int64_t(huge.size()), readString,
       Format("Read error: bad total size %d (greater than %d).", 0x7FFFFFF0, int(huge.size()) - 15)},
      {"string, honest sizes", honest, int64_t(honest.size()), readString,
       Format("Insufficient data when reading \"Big\": %d byte(s) needed, 64 available.", kGiB)},
  };
  // Taken after the cases are built, so their own strings do not count as growth.
  int64_t before = PeakRssKiB();
  for (const Case& c : cases) {
    TForwardStream s(c.Bytes);
    EXPECT_EQ(ErrorOf([&] {
                TBagReader r(s, c.Budget);
                c.Action(r);
              }),
              c.Message)
        << c.What;
    EXPECT_LE(s.BytesRead, int64_t(c.Bytes.size())) << c.What;
    // No single read asks for more than a bounded chunk, whatever the claim.
    EXPECT_LE(s.LargestRequest, int64_t(1) << 20) << c.What;
  }
  // Peak memory did not grow by anything like the claimed gigabyte.
  EXPECT_LT(PeakRssKiB() - before, 64 * 1024);
}

namespace {

// Holds an optional nested object of its own class: records can nest as deep as their bytes allow.
class TChain : public TObject, public IStorable {
  VELK_CLASS(TChain)
 public:
  // Owns the rest of the chain, so destroying a long one directly would recurse once per level.
  std::unique_ptr<TChain> Next;
  void Save(TBagWriter& w) const override {
    if (Next) w.WriteObject(*Next, "Next");
  }
  void Load(TBagReader& r) override {
    // Save writes nothing when there is no next object, so an empty data area marks the end of the
    // chain.
    if (r.DataRemaining() == 0) return;
    // Attached before it is read, so when a deeper level fails the part already built still
    // belongs to the root.
    Next = std::make_unique<TChain>();
    r.ReadObject(*Next);
  }
};
VELK_IMPLEMENT_CLASS(TChain, TObject)

}  // namespace

TEST(Bag, DeepNestingFailsCleanly) {
  // Level k (innermost 0) has D = 17k and T = 17k + 4: each header is 17 bytes.
  const int levels = 300000;
  std::string bytes;
  bytes.reserve(size_t(levels) * 17);
  // Writes the outermost header first. Level 1, for example, has D = 17 and T = 21, its data being
  // the innermost header. The largest T, 17 * 299999 + 4 = 5099987, fits its field.
  for (int k = levels - 1; k >= 0; --k) bytes += kRecMagic + Str("C") + I32(17 * k + 4) + I32(17 * k);
  TChain chain;
  // The failure must arrive as an EVelkError, not as an exhausted stack.
  std::string err = ErrorOf([&] { LoadObjectFromBytes(bytes, chain); });
  EXPECT_EQ(err, LoadResString(1001));
  // Unwind the partial chain without deep recursion.
  while (chain.Next) chain.Next = std::move(chain.Next->Next);
  // A shallow chain loads.
  std::string shallow = bytes.substr(size_t(levels - 3) * 17);
  // Cutting levels - 3 headers off the front leaves the innermost three, 51 bytes with D of 34, 17
  // and 0.
  TChain three;
  LoadObjectFromBytes(shallow, three);
  // Must hold before the next line follows the same pointers; the root and two more objects make
  // three levels.
  ASSERT_TRUE(three.Next && three.Next->Next);
  EXPECT_FALSE(three.Next->Next->Next);
}

// Damaged records: every single-byte change of a valid record either loads or fails with an error
// message, and no truncation loads.
TEST(Bag, DamagedRecordsFailWithAMessage) {
  const std::string good = HandMadeOuter();
  // Tells whether the bytes load. An exception that is not an EVelkError escapes and fails the
  // test.
  auto loads = [](const std::string& bytes) {
    TOuter o;
    try {
      TBytesStream s(bytes);
      LoadObjectFromStream(s, int64_t(bytes.size()), o);
      return true;
    } catch (const EVelkError& e) {
      EXPECT_FALSE(e.Message().empty());
      return false;
    }
  };
  for (size_t i = 0; i < good.size(); ++i) {
    for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string bad = good;
      bad[i] = char(v);
      // The result is ignored because both outcomes are allowed: a changed byte of Num loads as
      // another number, while a changed magic is refused.
      loads(bad);
    }
  }
  // A change inside the pocket is never read.
  std::string pocketChanged = good;
  // The last byte is the top byte of the nested record's offset, which belongs to the outer
  // pocket.
  pocketChanged[good.size() - 1] = 0x7F;
  EXPECT_TRUE(loads(pocketChanged));
  // Cutting inside the pocket fails too, although its contents are not read: with 269 bytes left,
  // T = 253 exceeds the 252 that remain after it.
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(loads(good.substr(0, n))) << n;
}
