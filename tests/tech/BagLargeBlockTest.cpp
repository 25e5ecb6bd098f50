#include <gtest/gtest.h>

#include <string>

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
  got.clear();
  ReadBack(inflating, int64_t(record.size()), got, tail);
  EXPECT_EQ(got, block);
  EXPECT_EQ(tail, "after");
}

TEST(BagLargeBlock, ClaimBeyondTheBytesPresentFails) {
  // The header claims a data area larger than the stream holds: reading fails cleanly.
  std::string record = LargeBlockRecord(std::string(100, 'x'));
  std::string cut = record.substr(0, 60);
  TBytesStream s(cut);
  std::string got, tail;
  EXPECT_THROW(ReadBack(s, int64_t(record.size()), got, tail), EVelkError);
}

}  // namespace
}  // namespace velk
