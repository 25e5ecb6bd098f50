#include <gtest/gtest.h>


#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

#include "ScratchDir.h"
#include "SignedPe.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Ripemd160.h"
#include "tech/Text.h"
#include "tech/Zlib.h"

using namespace velk;

namespace {

// A storable probe standing in for the test and the profile records.
class TProbe : public TObject, public IStorable {
 public:
  std::string Text;
  void Save(TBagWriter& w) const override {
    w.WriteFormat(1);
    w.WriteString(Text, "Text");
  }
  void Load(TBagReader& r) override {
    r.ReadFormat();
    Text = r.ReadString();
  }
};

std::string Record(const std::string& text) {
  TProbe p;
  p.Text = text;
  return SaveObjectToBytes(p);
}

struct Contents {
  std::string Title, First, Second;
};

Contents Read(const std::string& file) {
  Contents c;
  TBytesStream s(file);
  ReadContainer(s, [&](const std::string& title, TStream& payload) {
    c.Title = title;
    TProbe a, b;
    ReadBudgetedRecord(payload, a);
    ReadBudgetedRecord(payload, b);
    c.First = a.Text;
    c.Second = b.Text;
  });
  return c;
}

std::string ErrorOf(const std::string& file) {
  try {
    Read(file);
  } catch (const EVelkError& e) {
    return Cp1251ToUtf8(e.Message());
  }
  return "";
}

void PutInt32(std::string& out, int32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

// A container around raw payload bytes, with a right digest and length word.
std::string Wrap(const std::string& player, const std::string& zipped) {
  std::string out = player;
  out.append(reinterpret_cast<const char*>(kContainerMagic), 16);
  out += zipped;
  PutInt32(out, int32_t(16 + zipped.size()));
  auto d = TRipemd160::Hash(out);
  out.append(reinterpret_cast<const char*>(d.data()), d.size());
  return out;
}

// Recomputes the digest after the bytes before it were changed.
std::string Redigest(std::string file) {
  file.resize(file.size() - 20);
  auto d = TRipemd160::Hash(file);
  file.append(reinterpret_cast<const char*>(d.data()), d.size());
  return file;
}

}  // namespace

TEST(Container, RoundTripsAndIsDeterministic) {
  std::string file = BuildContainer("PLAYER", "Title", Record("test"), Record("profile"));
  EXPECT_EQ(file, BuildContainer("PLAYER", "Title", Record("test"), Record("profile")));
  EXPECT_EQ(file.substr(0, 6), "PLAYER");
  Contents c = Read(file);
  EXPECT_EQ(c.Title, "Title");
  EXPECT_EQ(c.First, "test");
  EXPECT_EQ(c.Second, "profile");
  // An empty player image is a valid container too.
  EXPECT_EQ(Read(BuildContainer("", "", Record("a"), Record("b"))).First, "a");
}

TEST(Container, AnySingleByteFlipBeforeTheDigestIsCorruption) {
  std::string file = BuildContainer("PL", "T", Record("x"), Record("y"));
  for (size_t i = 0; i + 20 < file.size(); ++i) {
    std::string bad = file;
    bad[i] = char(bad[i] ^ 0x01);
    ASSERT_EQ(ErrorOf(bad), "Файл поврежден.") << "byte " << i;
  }
}

TEST(Container, FailureTable) {
  std::string good = BuildContainer("PL", "T", Record("x"), Record("y"));
  // No payload at all, and a truncated one.
  EXPECT_EQ(ErrorOf("just a player"), "Файл поврежден.");
  EXPECT_EQ(ErrorOf(good.substr(0, good.size() - 1)), "Файл поврежден.");
  EXPECT_EQ(ErrorOf(""), "Файл поврежден.");
  // A right digest over a wrong length word: the magic check catches it, also for lengths that
  // point outside the file.
  for (int32_t len : {17, 15, 0, -1, 1 << 30, int32_t(good.size())}) {
    std::string bad = good;
    std::memcpy(&bad[bad.size() - 24], &len, 4);
    EXPECT_EQ(ErrorOf(Redigest(bad)), "Файл поврежден.") << len;
  }
  // Titles of 100 bytes pass, 101 fail; empty titles pass.
  EXPECT_EQ(Read(BuildContainer("", std::string(100, 'a'), Record("x"), Record("y"))).Title.size(), 100u);
  EXPECT_EQ(Read(BuildContainer("", "", Record("x"), Record("y"))).Title, "");
  std::string payload;
  PutInt32(payload, 101);
  payload += std::string(101, 'a');
  EXPECT_EQ(ErrorOf(Wrap("", ZlibCompress(payload, 9))), "String size 101 is out of range 0...100.");
  payload.clear();
  PutInt32(payload, -1);
  EXPECT_EQ(ErrorOf(Wrap("", ZlibCompress(payload, 9))), "String size -1 is out of range 0...100.");
  // Corrupt zlib data, and zlib data that ends early.
  EXPECT_EQ(ErrorOf(Wrap("", "\x78\x9c\xff\xff\xff\xff")), "Decompression error.");
  payload.clear();
  PutInt32(payload, 5);
  payload += "Ti";
  EXPECT_EQ(ErrorOf(Wrap("", ZlibCompress(payload, 9))), "Stream read error");
}

TEST(Container, BudgetsLargerThanRecordsAndTrailingBytesAreFine) {
  std::string payload;
  PutInt32(payload, 1);
  payload += "T";
  std::string a = Record("first"), b = Record("second");
  PutInt32(payload, int32_t(a.size() + 1000));
  payload += a;
  PutInt32(payload, int32_t(b.size()));
  payload += b;
  payload += "trailing bytes are ignored";
  Contents c = Read(Wrap("player", ZlibCompress(payload, 9)));
  EXPECT_EQ(c.First, "first");
  EXPECT_EQ(c.Second, "second");
}

TEST(Container, LargeFilesSpanManyReadBlocks) {
  // A player image and a payload both larger than the blocks the loader reads and inflates in,
  // with sizes that are not multiples of them.
  std::string noise(700 * 1024 + 13, '\0');
  uint32_t x = 12345;
  for (auto& c : noise) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  const std::string player(5 * 512 * 1024 + 7, '\x90');
  const std::string file = BuildContainer(player, "T", Record(noise), Record("tail"));
  Contents c = Read(file);
  EXPECT_EQ(c.First, noise);
  EXPECT_EQ(c.Second, "tail");
  // A flipped byte in a later block, and the last byte before the digest.
  for (size_t at : {size_t(1536 * 1024 + 5), player.size() + 300 * 1024, file.size() - 21}) {
    std::string bad = file;
    bad[at] = char(bad[at] ^ 0x40);
    EXPECT_EQ(ErrorOf(bad), "Файл поврежден.") << at;
  }
}

namespace {

std::string Noise(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = char(seed >> 24);
  }
  return s;
}

// The outcome of reading file, hashing first and then reading (overlapFrom beyond the file) or
// reading while the hashing thread runs (overlapFrom 0): the error message, or "" and the
// contents; ran tells whether the records were read at all.
struct Outcome {
  std::string Error;
  Contents Read;
  bool Ran = false;
};

// Reads the two records into o (failing after them when asked to).
TReadRecords RecordsInto(Outcome& o, bool failInRecords) {
  return [&o, failInRecords](const std::string& title, TStream& payload) {
    o.Ran = true;
    TProbe a, b;
    ReadBudgetedRecord(payload, a);
    ReadBudgetedRecord(payload, b);
    if (failInRecords) throw EVelkError("the records' own error");
    o.Read = {title, a.Text, b.Text};
  };
}

Outcome ReadWith(const std::string& file, int64_t overlapFrom, bool failInRecords = false) {
  Outcome o;
  TBytesStream s(file);
  try {
    ReadContainer(
        s,
        RecordsInto(o, failInRecords),
        overlapFrom);
  } catch (const EVelkError& e) {
    o.Error = Cp1251ToUtf8(e.Message());
    o.Read = {};
  }
  return o;
}

// The same outcome through a container file on disk whose digest is computed ahead, on a thread
// started when the file is opened; matched tells whether the file was known to be sound.
Outcome ReadAhead(const std::string& file, bool failInRecords, bool* matched = nullptr) {
  const std::string dir = MakeScratchDir("velk-container");
  VELK_ASSERT(!dir.empty());
  const std::string path = dir + "/test";
  std::ofstream(FileSystemPath(path), std::ios::binary) << file;
  Outcome o;
  {
    TContainerFile container(path);
    try {
      container.Read(RecordsInto(o, failInRecords));
    } catch (const EVelkError& e) {
      o.Error = Cp1251ToUtf8(e.Message());
      o.Read = {};
    }
    if (matched) *matched = container.DigestMatched();
  }
  std::filesystem::remove_all(FileSystemPath(dir));
  return o;
}

std::string Flip(std::string file, size_t at) {
  file[at] = char(file[at] ^ 0x20);
  return file;
}

}  // namespace

TEST(Container, ADamagedFileFailsAlikeWhetherItIsHashedFirstOrWhileItIsRead) {
  const std::string player = Noise(600 * 1024 + 3, 7);
  const std::string first = Noise(900 * 1024 + 11, 8);
  const std::string good = BuildContainer(player, "T", Record(first), Record("tail"));
  const size_t zlibAt = player.size() + 16;
  std::string badTitle;
  PutInt32(badTitle, 101);
  badTitle += Noise(300 * 1024, 9);
  const std::string badTitleFile = Wrap(player, ZlibCompress(badTitle, 9));
  std::string sound;  // the payload BuildContainer compresses
  PutInt32(sound, 1);
  sound += "T";
  for (const std::string& r : {Record(first), Record("tail")}) {
    PutInt32(sound, int32_t(r.size()));
    sound += r;
  }
  const std::string corrupt = "Файл поврежден.";
  struct Case {
    const char* What;
    std::string File;
    bool FailInRecords;
    std::string Error;  // "" for a file that reads
  } cases[] = {
      {"sound", good, false, ""},
      {"a byte flipped in the first block", Flip(good, 5), false, corrupt},
      {"a byte flipped in the last block before the digest", Flip(good, good.size() - 21), false, corrupt},
      {"a byte of the stored digest flipped", Flip(good, good.size() - 1), false, corrupt},
      {"digest mismatch, the records parse", Flip(good, player.size() - 1), false, corrupt},
      {"digest mismatch, the records fail", Flip(good, 100), true, corrupt},
      {"digest mismatch, the title fails", Flip(badTitleFile, 100), false, corrupt},
      {"digest mismatch, the zlib data fails", Flip(good, zlibAt + 500 * 1024), false, corrupt},
      {"matching digest, the title fails", badTitleFile, false, "String size 101 is out of range 0...100."},
      {"matching digest, the zlib data fails", Redigest(Flip(good, zlibAt + 500 * 1024)), false,
       "Decompression error."},
      {"matching digest, the zlib data ends early",
       Wrap(player, ZlibCompress(sound, 9).substr(0, 400 * 1024)), false, "Stream read error"},
      {"matching digest, the records fail", good, true, "the records' own error"},
  };
  for (const Case& c : cases) {
    for (int64_t overlapFrom : {std::numeric_limits<int64_t>::max(), int64_t(0)}) {
      SCOPED_TRACE(std::string(c.What) + (overlapFrom == 0 ? ", read while hashing" : ", hashed first"));
      const Outcome o = ReadWith(c.File, overlapFrom, c.FailInRecords);
      EXPECT_EQ(o.Error, c.Error);
      if (c.Error.empty()) {
        EXPECT_EQ(o.Read.First, first);
        EXPECT_EQ(o.Read.Second, "tail");
      }
    }
    // Hashed ahead, from the moment the file was opened.
    SCOPED_TRACE(std::string(c.What) + ", hashed ahead");
    bool matched = false;
    const Outcome o = ReadAhead(c.File, c.FailInRecords, &matched);
    EXPECT_EQ(o.Error, c.Error);
    EXPECT_EQ(matched, c.Error != corrupt);
    if (c.Error.empty()) {
      EXPECT_EQ(o.Read.First, first);
      EXPECT_EQ(o.Read.Second, "tail");
    }
  }
  // Read while hashing, the records of a file whose digest fails may be read (unless the hashing
  // thread gets to the digest first), and still nothing of them comes out; hashed first, they are
  // not read at all.
  const Outcome early = ReadWith(Flip(good, 5), 0);
  EXPECT_EQ(early.Error, corrupt);
  EXPECT_TRUE(early.Read.First.empty());
  EXPECT_FALSE(ReadWith(Flip(good, 5), std::numeric_limits<int64_t>::max()).Ran);
}

// A container file hashed ahead: a file that cannot be opened fails as the plain reading does.
TEST(Container, FileHashedAheadFailsToOpenLikeAny) {
  std::string message;
  try {
    TContainerFile missing("/nonexistent/velk-test");
    missing.Read([](const std::string&, TStream&) {});
  } catch (const EVelkError& e) {
    message = e.Message();
  }
  EXPECT_EQ(message.rfind("Cannot open file \"/nonexistent/velk-test\".", 0), 0u) << message;
}

// ---------------------------------------------------------------------------------------------
// Signed Windows program files: the certificate table after the container

namespace {

using namespace velk::fixture;

const std::string kCorrupt = "Файл поврежден.";

// The zlib stream of a payload whose records hold first and "tail".
std::string ZippedPayload(const std::string& first) {
  std::string payload;
  PutInt32(payload, 1);
  payload += "T";
  for (const std::string& r : {Record(first), Record("tail")}) {
    PutInt32(payload, int32_t(r.size()));
    payload += r;
  }
  return ZlibCompress(payload, 9);
}

// Reads file hashed first, read while hashing and hashed ahead from the moment it is opened, and
// expects the one outcome of all three: the records (first and "tail"), or the error.
void ExpectEveryWay(const std::string& file, const std::string& first, const std::string& error = "") {
  for (int64_t overlapFrom : {std::numeric_limits<int64_t>::max(), int64_t(0)}) {
    SCOPED_TRACE(overlapFrom == 0 ? "read while hashing" : "hashed first");
    const Outcome o = ReadWith(file, overlapFrom);
    EXPECT_EQ(o.Error, error);
    if (error.empty()) {
      EXPECT_EQ(o.Read.First, first);
      EXPECT_EQ(o.Read.Second, "tail");
    }
  }
  SCOPED_TRACE("hashed ahead");
  bool matched = false;
  const Outcome o = ReadAhead(file, false, &matched);
  EXPECT_EQ(o.Error, error);
  EXPECT_EQ(matched, error.empty());
  if (error.empty()) {
    EXPECT_EQ(o.Read.First, first);
    EXPECT_EQ(o.Read.Second, "tail");
  }
}

}  // namespace

TEST(SignedContainer, ReadsAfterEveryPaddingInEveryWay) {
  const std::string first = Noise(300 * 1024 + 5, 3);
  const std::string zipped = ZippedPayload(first);
  std::set<size_t> paddings;
  for (size_t filler = 0; filler < 8; ++filler) {
    const std::string container = Wrap(MinimalPe(100 + filler), zipped);
    const std::string file = Sign(container);
    const size_t padding = file.size() - 1448 - container.size();
    paddings.insert(padding);
    SCOPED_TRACE("padding " + std::to_string(padding));
    ExpectEveryWay(file, first);
  }
  EXPECT_EQ(paddings.size(), 8u);
  // A 32-bit image has its directories elsewhere in its header; a table may be of any size.
  SCOPED_TRACE("PE32");
  ExpectEveryWay(Sign(Wrap(MinimalPe(77, 0, false), zipped), 8 + 5000, false), first);
}

TEST(SignedContainer, EveryByteBeforeTheTableCountsButTheCheckSum) {
  const std::string container = BuildContainer(MinimalPe(3), "T", Record("x"), Record("y"));
  const std::string file = Sign(container, 64);
  const size_t table = file.size() - 64;
  ASSERT_GT(table, container.size());  // padding too
  EXPECT_EQ(ErrorOf(file), "");
  for (size_t i = 0; i < file.size(); ++i) {
    std::string bad = file;
    bad[i] = char(bad[i] ^ 0x01);
    // The CheckSum is the signer's, and so is the table (the system checks the signature); the
    // certificate entry, though counted as zero in the digest, must say where the table is.
    const bool signers = (i >= kCheckSumAt && i < kCheckSumAt + 4) || i >= table;
    ASSERT_EQ(ErrorOf(bad), signers ? "" : kCorrupt) << "byte " << i;
  }
}

// Where the container ends is found from the table's start back over at most seven zero bytes of
// padding; the digest's own last bytes may be zeros too. Here the digest ends in a zero byte and
// six bytes of padding follow: each of the eight places the container could end at is followed by
// zeros only, and the length word and the magic tell the one.
TEST(SignedContainer, ZerosAtTheEndOfTheDigestAreNotTakenForPadding) {
  const std::string zipped = ZippedPayload("x");
  const size_t rest = 16 + zipped.size() + 24;
  std::string player = MinimalPe(64);
  player.append((8 - (player.size() + 4 + rest + 6) % 8) % 8 + 4, '\0');
  std::string container;
  for (uint32_t k = 0; container.empty() || container.back() != '\0'; ++k) {
    ASSERT_LT(k, 1u << 16);
    Put32At(player, player.size() - 4, k);
    container = Wrap(player, zipped);
  }
  const std::string file = Sign(container);
  ASSERT_EQ(file.size() - 1448 - container.size(), 6u);
  ASSERT_EQ(file.substr(container.size() - 1, 7), std::string(7, '\0'));
  ExpectEveryWay(file, "x");
}

// A certificate entry or a header that lies makes no signature: such a file is read as an
// unsigned one and fails, and the entry's figures are never trusted for more than a comparison.
TEST(SignedContainer, AnEntryOrHeaderThatLiesIsNoSignature) {
  const std::string zipped = ZippedPayload("x");
  const std::string container = Wrap(MinimalPe(40), zipped);
  const std::string good = Sign(container);
  const uint32_t size = uint32_t(good.size()), table = size - 1448, magicAt = uint32_t(container.size() - 24 - zipped.size() - 16);
  // The entry is counted as zero in the digest, so a changed entry leaves the digest right.
  auto entry = [&](uint32_t offset, uint32_t bytes) {
    std::string f = good;
    Put32At(f, CertificateEntryAt(), offset);
    Put32At(f, CertificateEntryAt() + 4, bytes);
    return f;
  };
  // A player whose header a signer would not take, its container signed all the same: the digest
  // would match if the header were believed.
  auto signedPlayer = [&](size_t at, const std::string& bytes) {
    std::string p = MinimalPe(40);
    p.replace(at, bytes.size(), bytes);
    return Sign(Wrap(p, zipped));
  };
  std::string u16(2, '\0'), u32(4, '\0');
  auto le16 = [&](uint16_t v) { Put16At(u16, 0, v); return u16; };
  auto le32 = [&](uint32_t v) { Put32At(u32, 0, v); return u32; };
  // The PE header inside the certificate table, after the container: its fields are no part of
  // what was packed.
  std::string inTable(64, '\0');
  inTable[0] = 'M';
  inTable[1] = 'Z';
  const size_t tableAt = (64 + 16 + zipped.size() + 24 + 7) / 8 * 8;
  Put32At(inTable, 0x3C, uint32_t(tableAt + 8));
  inTable = Wrap(inTable, zipped);
  inTable.resize(tableAt, '\0');
  const std::string header = MinimalPe(0).substr(kPeAt);
  inTable += std::string(8, '\x01') + header;
  Put32At(inTable, tableAt + 8 + CertificateEntryAt() - kPeAt, uint32_t(tableAt));
  Put32At(inTable, tableAt + 8 + CertificateEntryAt() - kPeAt + 4, uint32_t(8 + header.size()));
  const struct {
    const char* What;
    std::string File;
  } cases[] = {
      {"a table that ends before the file", entry(table, 1447)},
      {"a table that ends after the file", entry(table, 1449)},
      {"a table that starts a byte late", entry(table + 1, 1447)},
      {"a table that starts before the padding", entry(table - 8, 1456)},
      {"a table over the payload", entry(magicAt + 3, size - magicAt - 3)},
      {"an empty table at the end", entry(size, 0)},
      {"a table of less than its header", entry(size - 4, 4)},
      {"an offset beyond the file", entry(0xFFFFFFF0u, 0x20)},
      {"a huge size", entry(8, 0xFFFFFFFFu)},
      {"both at their largest", entry(0xFFFFFFFFu, 0xFFFFFFFFu)},
      {"no certificate entry among four directories", signedPlayer(kOptionalHeaderAt + 108, le32(4))},
      {"an optional header that ends before the entry", signedPlayer(kPeAt + 20, le16(112 + 4 * 8))},
      {"neither PE32 nor PE32+", signedPlayer(kOptionalHeaderAt, le16(0x0107))},
      {"no PE signature", signedPlayer(kPeAt, "PX")},
      {"no DOS header", signedPlayer(0, "ZM")},
      {"a PE header beyond the file", signedPlayer(0x3C, le32(0xFFFFFF00u))},
      {"a PE header offset near the file's end", signedPlayer(0x3C, le32(size - 100))},
      {"the PE header in the certificate table", inTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    ExpectEveryWay(c.File, "", kCorrupt);
  }
  // A changed byte of the payload, of the player or of the stored digest of a sound signed file.
  for (size_t at : {size_t(kOptionalHeaderAt + 4), size_t(magicAt + 40), container.size() - 24, container.size() - 1}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    ExpectEveryWay(Flip(good, at), "", kCorrupt);
  }
}

// Files without a signature are read as they always were, the bytes of a PE header included.
TEST(SignedContainer, UnsignedFilesReadAsBefore) {
  const std::string zipped = ZippedPayload("x");
  const struct {
    const char* What;
    std::string Player;
  } players[] = {
      {"a PE image with the CheckSum a linker wrote", MinimalPe(50, 0x0001D539)},
      {"a 32-bit PE image", MinimalPe(50, 0, false)},
      {"an ELF program", "\x7F" "ELF\x02\x01\x01" + Noise(400, 5)},
  };
  for (const auto& p : players) {
    SCOPED_TRACE(p.What);
    const std::string file = Wrap(p.Player, zipped);
    ExpectEveryWay(file, "x");
    ExpectEveryWay(Flip(file, kCheckSumAt), "", kCorrupt);
    // A table after the container that no entry names.
    std::string table = file;
    table.append((8 - table.size() % 8) % 8, '\0');
    table.append(std::string(1448, '\x30'));
    ExpectEveryWay(table, "", kCorrupt);
  }
}
