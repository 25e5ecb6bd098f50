/*
 * Checks that bag records keep large values intact on the way out and back. One binary block of
 * over 3 MiB is written with a short string behind it, then read from memory and through an
 * inflating stream; the string comes out right only if the reader stops exactly at the block's
 * end. A cut copy of a smaller record has to fail instead. TBlobs then sends large values, small
 * ones and a nested record through TPieceMemoryStream, and the outcome is compared with the record
 * SaveObjectToBytes builds.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

namespace velk {
namespace {

// A record with a binary block larger than the reader's growth step, and a string after it.
std::string LargeBlockRecord(const std::string& block) {
  TFastMemoryStream m;
  TBagWriter w(m, "Blob");
  w.WriteBinaryBytes(block, "Data");
  w.WriteString("after", "Tail");
  w.Commit();
  return m.ToString();
}

void ReadBack(TStream& stream, int64_t budget, std::string& block, std::string& tail) {
  TBagReader r(stream, budget);
  block = r.ReadBinaryBytes();
  tail = r.ReadString();
  r.Commit();
}

TEST(BagLargeBlock, SameBytesFromMemoryFileAndInflatingStreams) {
  std::string block(3 * 1048576 + 13, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = char((i * 131) >> 3);
  const std::string record = LargeBlockRecord(block);

  std::string got, tail;
  TBytesStream bytes(record);
  ReadBack(bytes, int64_t(record.size()), got, tail);
  EXPECT_EQ(got, block);
  EXPECT_EQ(tail, "after");

  // An inflating stream cannot tell how much it holds: the block grows as it arrives.
  const std::string packed = ZlibCompress(record, 6);
  TBytesStream source(packed);
  TInflateReader inflating(source);
  // got still holds the block of the first read, which would satisfy the comparison below by
  // itself.
  got.clear();
  ReadBack(inflating, int64_t(record.size()), got, tail);
  EXPECT_EQ(got, block);
  EXPECT_EQ(tail, "after");
}

TEST(BagLargeBlock, ClaimBeyondTheBytesPresentFails) {
  // The header claims a data area larger than the stream holds: reading fails cleanly.
  std::string record = LargeBlockRecord(std::string(100, 'x'));
  // The header takes 4 + 8 + 4 + 4 = 20 bytes and the block's size field 4 more, so 36 of the 100
  // block bytes remain. The budget below is the uncut length, so the failure comes from the end of
  // the stream.
  std::string cut = record.substr(0, 60);
  TBytesStream s(cut);
  std::string got, tail;
  EXPECT_THROW(ReadBack(s, int64_t(record.size()), got, tail), EVelkError);
}

// An object with large values between small ones, and one of each inside a nested record.
class TBlobs : public TObject, public IStorable {
  VELK_CLASS(TBlobs)
 public:
  std::string Picture, Text, Small = "small";
  std::vector<std::string> List;
  std::unique_ptr<TBlobs> Inner;
  void Save(TBagWriter& w) const override {
    w.WriteFormat(1);
    w.WriteBinaryBytes(Picture, "Picture");
    w.WriteString(Small, "Small");
    w.WriteString(Text, "Text");
    w.WriteStrings(List, "List");
    // Load has no other sign of a nested record, so this flag has to stand directly before it.
    w.WriteBoolean(Inner != nullptr, "HasInner");
    if (Inner) w.WriteObject(*Inner, "Inner");
  }
  void Load(TBagReader& r) override {
    CheckDataFormat(r.ReadFormat() <= 1);
    r.ReadBinaryBytes(Picture);
    Small = r.ReadString();
    Text = r.ReadString();
    r.ReadStrings(List);
    if (r.ReadBoolean()) {
      Inner = std::make_unique<TBlobs>();
      r.ReadObject(*Inner);
    }
  }
};
VELK_IMPLEMENT_CLASS(TBlobs, TObject)

std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 131 + seed) >> 3);
  return s;
}

TEST(BagLargeBlock, CopyThroughPiecesKeepsTheRecordAndHandsTheLargeValuesOver) {
  TBlobs a;
  // Text has exactly kLargeWrite bytes and is counted below as handed over, so the threshold
  // itself belongs to the large values.
  a.Picture = Pattern(3 * size_t(TPieceMemoryStream::kLargeWrite) + 1, 1);
  a.Text = Pattern(size_t(TPieceMemoryStream::kLargeWrite), 2);
  a.List = {Pattern(200000, 3), "", "x"};
  a.Inner = std::make_unique<TBlobs>();
  a.Inner->Picture = Pattern(100000, 4);
  a.Inner->Text = "short";
  const std::string record = SaveObjectToBytes(a);

  TPieceMemoryStream pieces;
  SaveObjectToStream(a, pieces);
  EXPECT_EQ(pieces.Size(), int64_t(record.size()));
  pieces.SetPosition(0);
  std::string written(record.size(), '\0');
  // Reading into a plain buffer must not count as handing over: the total checked after the load
  // covers the four large values alone.
  pieces.ReadBuffer(written.data(), int64_t(written.size()));
  EXPECT_EQ(written, record);

  pieces.SetPosition(0);
  TBlobs b;
  LoadObjectFromStream(pieces, pieces.Size(), b);
  EXPECT_EQ(pieces.Position(), pieces.Size());
  EXPECT_EQ(pieces.HandedOverBytes(),
            int64_t(a.Picture.size() + a.Text.size() + a.List[0].size() + a.Inner->Picture.size()));
  EXPECT_EQ(SaveObjectToBytes(b), record);

  TBlobs c;
  c.Picture = "old";
  CopyStoredObject(a, c);
  EXPECT_EQ(SaveObjectToBytes(c), record);
  EXPECT_EQ(SaveObjectToBytes(a), record);  // the source keeps its values
}

}  // namespace
}  // namespace velk
