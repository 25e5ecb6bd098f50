#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "tech/Errors.h"
#include "tech/Stream.h"

using namespace velk;

namespace {

constexpr int64_t kBlock = TFastMemoryStream::kBlockSize;

// Deterministic bytes that differ from block to block.
std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 24);
  }
  return s;
}

std::string ReadAll(TFastMemoryStream& m) {
  m.SetPosition(0);
  std::string out(size_t(m.Size()), '\0');
  m.ReadBuffer(out.data(), int64_t(out.size()));
  return out;
}

}  // namespace

TEST(FastMemoryStream, BlocksHold32760Bytes) {
  const std::pair<int64_t, int32_t> cases[] = {
      {0, 0}, {1, 1}, {kBlock - 1, 1}, {kBlock, 1}, {kBlock + 1, 2}, {2 * kBlock, 2}, {2 * kBlock + 1, 3},
  };
  for (auto [size, blocks] : cases) {
    SCOPED_TRACE(size);
    TFastMemoryStream written;
    std::string data = Pattern(size_t(size));
    written.WriteBytes(data);
    EXPECT_EQ(written.Size(), size);
    EXPECT_EQ(written.BlockCount(), blocks);
    EXPECT_EQ(written.Position(), size);
    EXPECT_EQ(ReadAll(written), data);

    TFastMemoryStream sized;
    sized.SetSize(size);
    EXPECT_EQ(sized.Size(), size);
    EXPECT_EQ(sized.BlockCount(), blocks);
    EXPECT_EQ(sized.Position(), 0);
    EXPECT_EQ(ReadAll(sized), std::string(size_t(size), '\0'));
  }
}

TEST(FastMemoryStream, WritesAndReadsAcrossBlocksInAnyPieces) {
  const std::string data = Pattern(3 * kBlock + 1234);
  TFastMemoryStream m;
  for (size_t at = 0, piece = 1; at < data.size(); piece = piece * 3 + 7) {
    size_t n = std::min(piece, data.size() - at);
    m.WriteBuffer(data.data() + at, int64_t(n));
    at += n;
  }
  EXPECT_EQ(m.ToString(), data);
  m.SetPosition(0);
  std::string back;
  for (int64_t piece = 5; m.Position() < m.Size(); piece = piece * 2 + 1) {
    std::string buf(size_t(piece), '\0');
    int64_t n = m.Read(buf.data(), piece);
    back.append(buf.data(), size_t(n));
  }
  EXPECT_EQ(back, data);
  // At the end a read copies nothing; a read that asks for more gets what is left.
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
  m.Seek(-10, TSeekOrigin::End);
  char buf[100];
  EXPECT_EQ(m.Read(buf, 100), 10);
  EXPECT_EQ(std::string(buf, 10), data.substr(data.size() - 10));
  // Overwriting in the middle keeps the size.
  m.SetPosition(kBlock - 2);
  m.WriteBytes("WXYZ");
  EXPECT_EQ(m.Size(), int64_t(data.size()));
  std::string expected = data;
  expected.replace(size_t(kBlock - 2), 4, "WXYZ");
  EXPECT_EQ(m.ToString(), expected);
}

TEST(FastMemoryStream, ShrinkingFreesBlocksAndClampsThePosition) {
  const std::string data = Pattern(70000);
  struct Case {
    int64_t size;
    int32_t blocks;
  };
  for (Case c : {Case{40000, 2}, Case{2 * kBlock, 2}, Case{kBlock, 1}, Case{kBlock - 1, 1}, Case{1, 1}, Case{0, 0}}) {
    SCOPED_TRACE(c.size);
    TFastMemoryStream m;
    m.WriteBytes(data);
    m.SetSize(c.size);
    EXPECT_EQ(m.Size(), c.size);
    EXPECT_EQ(m.BlockCount(), c.blocks);
    EXPECT_EQ(m.Position(), c.size);
    EXPECT_EQ(m.ToString(), data.substr(0, size_t(c.size)));
    EXPECT_EQ(m.LastBlockCapacity(), c.blocks == 0 ? 0 : kBlock);
    // Growing again reads zeros, not the bytes that were cut off.
    m.SetSize(70000);
    EXPECT_EQ(m.ToString(), data.substr(0, size_t(c.size)) + std::string(size_t(70000 - c.size), '\0'));
  }
  TFastMemoryStream m;
  m.WriteBytes(data);
  m.SetPosition(100);
  m.SetSize(50000);
  EXPECT_EQ(m.Position(), 100);  // a position inside the new size stays
  m.SetSize(-5);
  EXPECT_EQ(m.Size(), 0);
}

TEST(FastMemoryStream, WritingAfterASeekPastTheEndFillsTheGapWithZeros) {
  TFastMemoryStream m;
  m.WriteBytes("abc");
  m.Seek(kBlock + 10, TSeekOrigin::Begin);
  EXPECT_EQ(m.Size(), 3);  // seeking alone does not grow
  m.WriteBytes("xyz");
  EXPECT_EQ(m.Size(), kBlock + 13);
  EXPECT_EQ(m.ToString(), "abc" + std::string(size_t(kBlock + 7), '\0') + "xyz");
}

TEST(FastMemoryStream, CompactTrimsTheLastBlockAndWritingGoesOn) {
  const std::string data = Pattern(40000), more = Pattern(60000, 9);
  TFastMemoryStream m;
  m.WriteBytes(data);
  m.Compact();
  EXPECT_EQ(m.LastBlockCapacity(), 40000 - kBlock);
  EXPECT_EQ(m.BlockCount(), 2);
  EXPECT_EQ(m.ToString(), data);
  m.Compact();  // twice changes nothing
  EXPECT_EQ(m.LastBlockCapacity(), 40000 - kBlock);
  // Appending reallocates the trimmed block to full size before it is extended.
  m.Seek(0, TSeekOrigin::End);
  m.WriteBytes(more);
  EXPECT_EQ(m.ToString(), data + more);
  EXPECT_EQ(m.BlockCount(), 4);
  EXPECT_EQ(m.LastBlockCapacity(), kBlock);
  // Compact, shrink within the trimmed block, then grow past its capacity: the cut-off bytes
  // read as zeros and the block is reallocated before it is extended.
  m.Compact();
  EXPECT_EQ(m.LastBlockCapacity(), 100000 - 3 * kBlock);
  m.SetSize(99000);
  EXPECT_EQ(m.LastBlockCapacity(), 100000 - 3 * kBlock);
  m.SetSize(100001);
  EXPECT_EQ(m.LastBlockCapacity(), kBlock);
  EXPECT_EQ(m.ToString(), (data + more).substr(0, 99000) + std::string(1001, '\0'));
  m.SetPosition(99999);
  m.WriteBytes("end");
  EXPECT_EQ(m.ToString().substr(99990), std::string(9, '\0') + "end");
  TFastMemoryStream full;
  full.SetSize(kBlock);
  full.Compact();
  EXPECT_EQ(full.LastBlockCapacity(), kBlock);
  TFastMemoryStream empty;
  empty.Compact();
  EXPECT_EQ(empty.BlockCount(), 0);
  empty.WriteBytes("q");
  EXPECT_EQ(empty.ToString(), "q");
}

TEST(FastMemoryStream, SeekOriginsAndLimits) {
  TFastMemoryStream m(std::string_view("0123456789"));
  EXPECT_EQ(m.Position(), 0);
  EXPECT_EQ(m.Seek(3, TSeekOrigin::Begin), 3);
  EXPECT_EQ(m.Seek(2, TSeekOrigin::Current), 5);
  EXPECT_EQ(m.Seek(-1, TSeekOrigin::End), 9);
  EXPECT_EQ(m.Seek(0, TSeekOrigin::End), 10);
  // A negative or overflowing position is an internal error.
  EXPECT_THROW(m.Seek(-11, TSeekOrigin::End), EVelkError);
  EXPECT_THROW(m.Seek(-1, TSeekOrigin::Begin), EVelkError);
  m.SetPosition(5);
  EXPECT_THROW(m.Seek(std::numeric_limits<int64_t>::max(), TSeekOrigin::Current), EVelkError);
  EXPECT_EQ(m.Position(), 5);
  // Nothing is written at or beyond the largest 32-bit position, and nothing is allocated for it.
  for (int64_t pos : {int64_t(std::numeric_limits<int32_t>::max()), std::numeric_limits<int64_t>::max()}) {
    m.SetPosition(pos);
    EXPECT_EQ(m.Write("x", 1), 0);
    EXPECT_EQ(m.Size(), 10);
  }
  EXPECT_THROW(m.SetSize(int64_t(1) << 40), EVelkError);
  EXPECT_EQ(m.Size(), 10);
}

TEST(BytesStream, ReadsAView) {
  std::string data = "hello";
  TBytesStream s(data);
  char buf[8];
  EXPECT_EQ(s.Read(buf, 8), 5);
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_THROW(s.WriteBuffer("x", 1), EVelkError);
}

// Reading a block into a string: the bytes from the position, across blocks; a count beyond what
// the stream holds fails without allocating for the claim, and what was there has been read.
TEST(MemoryStreams, ReadBytesIntoTakesWhatIsPresentAndNoMore) {
  const std::string data = Pattern(2 * kBlock + 77, 5);
  TFastMemoryStream chunked(data);
  TBytesStream view(data);
  TStream* streams[] = {&chunked, &view};
  for (TStream* s : streams) {
    s->SetPosition(kBlock - 3);
    std::string out = "old";
    s->ReadBytesInto(out, kBlock + 10, false);
    EXPECT_EQ(out, data.substr(size_t(kBlock - 3), size_t(kBlock + 10)));
    EXPECT_EQ(s->Position(), 2 * kBlock + 7);

    s->ReadBytesInto(out, 0, true);
    EXPECT_EQ(out, "");

    const int64_t left = s->Size() - s->Position();
    std::string rest;
    EXPECT_THROW(s->ReadBytesInto(rest, int64_t(1) << 30, true), EVelkError);
    EXPECT_EQ(rest, data.substr(size_t(2 * kBlock + 7)));
    EXPECT_LT(rest.capacity(), size_t(left) + 64);
    EXPECT_EQ(s->Position(), s->Size());
  }
}

namespace {

// Hands out its bytes in reads of at most 4096 and cannot tell its size, as an inflating stream.
class TDripStream : public TStream {
 public:
  explicit TDripStream(std::string_view bytes) : Bytes_(bytes) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>({count, 4096, int64_t(Bytes_.size()) - Position_});
    std::memcpy(buffer, Bytes_.data() + Position_, size_t(n));
    Position_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return Position_; }
  int64_t Size() override { throw EVelkError("size not known"); }

 private:
  std::string_view Bytes_;
  int64_t Position_ = 0;
};

}  // namespace

// A stream that cannot vouch for a count: a value up to the reserve bound is allocated once for
// its size (not grown past it in doublings), a larger one grows to its size and no further, and a
// claim beyond the bytes present reserves no more than the bound before it fails.
TEST(MemoryStreams, ReadBytesIntoOnAStreamOfUnknownSize) {
  constexpr int64_t kMiB = int64_t(1) << 20, kBound = 16 * kMiB;
  const std::string data = Pattern(size_t(kBound + 5 * kMiB + 3), 9);
  for (int64_t count : {int64_t(0), int64_t(100), 3 * kMiB + 13, kBound, kBound + 5 * kMiB + 3}) {
    SCOPED_TRACE(count);
    TDripStream s(data);
    std::string out = "old";
    s.ReadBytesInto(out, count, false);
    EXPECT_EQ(out.size(), size_t(count));
    EXPECT_TRUE(out == std::string_view(data).substr(0, size_t(count)));
    EXPECT_LT(out.capacity(), size_t(count) + 64);
  }
  TDripStream s(std::string_view(data).substr(0, size_t(3 * kMiB)));
  std::string rest;
  EXPECT_THROW(s.ReadBytesInto(rest, int64_t(1) << 30, false), EVelkError);
  EXPECT_EQ(rest.size(), size_t(3 * kMiB));
  EXPECT_LE(rest.capacity(), size_t(kBound) + 64);
}

namespace {

std::string ReadAllOf(TStream& s) {
  s.SetPosition(0);
  std::string out(size_t(s.Size()), '\0');
  s.ReadBuffer(out.data(), int64_t(out.size()));
  return out;
}

}  // namespace

// The same writes, seeks and overwrites give the same bytes as the chunked memory stream, whether
// they fall in gathered small writes or in large pieces, and reads in any pieces see them.
TEST(PieceMemoryStream, HoldsTheSameBytesAsTheChunkedStream) {
  constexpr int64_t kLarge = TPieceMemoryStream::kLargeWrite;
  const std::string data = Pattern(size_t(9 * kLarge), 3);
  TPieceMemoryStream pieces;
  TFastMemoryStream chunks;
  TStream* both[] = {&pieces, &chunks};
  for (TStream* s : both) {
    size_t at = 0;
    for (int64_t n : {int64_t(4), int64_t(20), kLarge, int64_t(7), 2 * kLarge + 5, kLarge - 1, int64_t(9000),
                      int64_t(9000), int64_t(60000), int64_t(4)}) {
      s->WriteBuffer(data.data() + at, n);
      at += size_t(n);
    }
    // Overwrites inside a large piece, across the border of two pieces, and over the end.
    s->SetPosition(30);
    s->WriteBytes("inside");
    s->SetPosition(kLarge + 20);
    s->WriteBytes("border");
    s->Seek(-3, TSeekOrigin::End);
    s->WriteBytes("overtheend");
    // A write after a seek past the end leaves zeros between.
    s->Seek(kLarge + 11, TSeekOrigin::End);
    s->WriteBytes(data.substr(0, size_t(kLarge)));
  }
  EXPECT_GT(pieces.PieceCount(), 4);
  EXPECT_EQ(pieces.Size(), chunks.Size());
  const std::string expected = chunks.ToString();
  EXPECT_EQ(ReadAllOf(pieces), expected);
  pieces.SetPosition(0);
  std::string back;
  for (int64_t n = 3; pieces.Position() < pieces.Size(); n = n * 2 + 1) {
    std::string buf(size_t(n), '\0');
    back.append(buf.data(), size_t(pieces.Read(buf.data(), n)));
  }
  EXPECT_EQ(back, expected);
  char c;
  EXPECT_EQ(pieces.Read(&c, 1), 0);
}

// A read of exactly one large piece takes it over; other reads copy. The bytes taken are gone:
// reading them again is an internal error, not stale or missing data.
TEST(PieceMemoryStream, ReadingALargePieceHandsItOver) {
  const std::string small = "head", large = Pattern(size_t(TPieceMemoryStream::kLargeWrite) + 3, 7);
  TPieceMemoryStream s;
  s.WriteBytes(small);
  s.WriteBytes(large);
  s.WriteBytes(large);
  s.WriteBytes(small);
  const int64_t n = int64_t(large.size());

  std::string out;
  s.SetPosition(0);
  s.ReadBytesInto(out, 4, true);
  EXPECT_EQ(out, small);
  EXPECT_EQ(s.HandedOverBytes(), 0);
  s.ReadBytesInto(out, n, true);
  EXPECT_EQ(out, large);
  EXPECT_EQ(s.HandedOverBytes(), n);
  // Only part of the next piece: copied, the piece stays.
  s.ReadBytesInto(out, n - 1, true);
  EXPECT_EQ(out, large.substr(0, size_t(n - 1)));
  EXPECT_EQ(s.HandedOverBytes(), n);
  s.ReadBytesInto(out, 5, true);
  EXPECT_EQ(out, large.substr(size_t(n - 1)) + small);
  EXPECT_EQ(s.Position(), s.Size());

  for (int64_t at : {int64_t(4), int64_t(10), 4 + n - 1}) {
    s.SetPosition(at);
    EXPECT_THROW(s.Read(&out[0], 1), EVelkError);
    s.SetPosition(at);
    EXPECT_THROW(s.WriteBytes("x"), EVelkError);
  }
  s.SetPosition(0);
  EXPECT_THROW(ReadAllOf(s), EVelkError);

  // A claim beyond the end reads what is there and allocates nothing for the rest.
  s.SetPosition(4 + n);
  std::string rest;
  EXPECT_THROW(s.ReadBytesInto(rest, int64_t(1) << 30, true), EVelkError);
  EXPECT_EQ(rest, large + small);
  EXPECT_LT(rest.capacity(), large.size() + 64);
}

// A block written whole is kept, not copied, and reading exactly it gives the same block, as often
// as it is read; any other read, and any block too small to be a piece of its own, is a copy.
// The block is never written to.
TEST(PieceMemoryStream, AWholeBlockIsSharedNotCopied) {
  const TSharedBytes large = MakeSharedBytes(Pattern(size_t(TPieceMemoryStream::kLargeWrite) + 5, 4));
  const TSharedBytes small = MakeSharedBytes("small block");
  TPieceMemoryStream s;
  s.WriteBytes("head");
  s.WriteBlock(large);
  s.WriteBlock(small);
  s.WriteBytes("tail");
  const int64_t n = large->Size();
  EXPECT_EQ(s.Size(), 4 + n + small->Size() + 4);
  for (int round = 0; round < 2; ++round) {
    s.SetPosition(4);
    EXPECT_EQ(s.ReadBlock(n, true).get(), large.get());
    const TSharedBytes copy = s.ReadBlock(small->Size(), true);
    EXPECT_NE(copy.get(), small.get());
    EXPECT_EQ(copy->View(), small->View());
  }
  s.SetPosition(5);
  const TSharedBytes part = s.ReadBlock(n - 1, true);
  EXPECT_EQ(part->View(), large->View().substr(1));
  EXPECT_EQ(ReadAllOf(s), "head" + std::string(large->View()) + std::string(small->View()) + "tail");
  s.SetPosition(10);
  EXPECT_THROW(s.WriteBytes("x"), EVelkError);
  EXPECT_EQ(large->View(), Pattern(size_t(n), 4));
}

// Other streams copy what they hold into a new block; a stream that cannot vouch for its size
// grows the block as the bytes arrive, so a claim beyond them allocates nothing for it.
TEST(MemoryStreams, ReadBlockCopiesWhatIsPresentAndNoMore) {
  constexpr int64_t kMiB = int64_t(1) << 20;
  const std::string data = Pattern(size_t(20 * kMiB + 3), 5);
  TFastMemoryStream chunks(data);
  TBytesStream bytes(data);
  TDripStream drip(data);
  TStream* streams[] = {&chunks, &bytes, &drip};
  for (TStream* s : streams) {
    if (s != &drip) s->SetPosition(1);
    const int64_t at = s == &drip ? 0 : 1;
    const TSharedBytes block = s->ReadBlock(20 * kMiB, s != &drip);
    EXPECT_TRUE(block->View() == std::string_view(data).substr(size_t(at), size_t(20 * kMiB)));
    EXPECT_THROW(s->ReadBlock(int64_t(1) << 30, false), EVelkError);
  }
  EXPECT_EQ(MakeSharedBytes("")->Size(), 0);
  // Large claims get a mapping of their own, trimmed to the bytes: blocks at its threshold, of
  // no whole number of pages, and read after a small one hold exactly their bytes.
  TDripStream more(data);
  int64_t at = 0;
  for (int64_t count : {8 * kMiB, int64_t(5), 9 * kMiB + 5, 2 * kMiB - 7}) {
    SCOPED_TRACE(count);
    const TSharedBytes block = more.ReadBlock(count, false);
    EXPECT_TRUE(block->View() == std::string_view(data).substr(size_t(at), size_t(count)));
    at += count;
  }
}
