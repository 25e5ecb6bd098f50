/*
 * Checks the RIPEMD-160 hasher against known pairs of message and digest, compared as lowercase
 * hex text. Each message goes through the one-shot Hash and then through Update calls of several
 * piece sizes closed by Final, so both routes must agree with the same table. A second test runs
 * one hasher through several messages in a row, because Final is expected to reset its state.
 */
#include <gtest/gtest.h>

#include <string>

#include "tech/Ripemd160.h"

using namespace velk;

namespace {

struct TVector {
  std::string Message;
  const char* Hex;
};

// The published RIPEMD-160 test vectors.
const TVector kVectors[] = {
    {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "b0e20b6e3116640286ed3a87a5713079b21f5189"},
    {std::string(80, '\0').replace(0, 80,
                                   "1234567890123456789012345678901234567890"
                                   "1234567890123456789012345678901234567890"),
     "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
};

}  // namespace

TEST(Ripemd160, PublishedVectorsOneShotAndInPieces) {
  for (const TVector& v : kVectors) {
    SCOPED_TRACE(v.Message.substr(0, 20));
    EXPECT_EQ(DigestToHex(TRipemd160::Hash(v.Message)), v.Hex);
    // Piece sizes around the 64-byte block boundary and the loader's 4096-byte pieces.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4096)}) {
      TRipemd160 h;
      // substr clamps the last piece to what is left: 80 bytes in pieces of 63 go in as 63 and 17.
      // The empty message makes no Update call at all.
      for (size_t pos = 0; pos < v.Message.size(); pos += piece) h.Update(std::string_view(v.Message).substr(pos, piece));
      EXPECT_EQ(DigestToHex(h.Final()), v.Hex) << "pieces of " << piece;
    }
  }
}

TEST(Ripemd160, FinalLeavesTheHasherReadyForTheNextMessage) {
  TRipemd160 h;
  h.Update("garbage that must not leak into the next digest");
  h.Final();
  h.Update("a");
  h.Update(nullptr, 0);
  h.Update("bc");
  EXPECT_EQ(DigestToHex(h.Final()), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
  // Nothing was added since the last Final, so this is the digest of the empty message, the first
  // row of kVectors.
  EXPECT_EQ(DigestToHex(h.Final()), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
  EXPECT_EQ(TRipemd160::LibraryDigestSize(), TRipemd160::kDigestSize);
}
