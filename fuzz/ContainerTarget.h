// The container loader as the player runs it: digest, length word, magic, the inflated title and
// the two budgeted records (the test, then its profile).
#pragma once

#include <zlib.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "session/Plan.h"
#include "startup/Container.h"
#include "tech/Ripemd160.h"
#include "tech/SecureRandom.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

namespace velk::fuzz {

// A lower inflate limit than the player's keeps every input fast; the limit itself is what is
// being exercised, not its size.
inline void StartContainerCore() {
  StartCore();
  SetInflateLimit(int64_t(16) << 20);
}

// Builds the file an input becomes in one buffer that every input reuses (fresh strings per input
// were a tenth of the payload target's allocations), with one hasher for the digest.
class TWrappedFile {
 public:
  // magic | zlib | length word | digest, with the length and the digest computed.
  std::string_view Wrap(std::string_view zlib) {
    Start();
    File_.append(zlib);
    return Finish();
  }
  // The same around bytes stored as one zlib stream of stored blocks: what a compressor makes of
  // them at level 0, without setting one up for every input (the inflater's other paths are the
  // wrapped and raw targets' part).
  std::string_view WrapStored(std::string_view bytes) {
    Start();
    File_.reserve(16 + 2 + bytes.size() + 5 * (bytes.size() / 65535 + 1) + 4 + 4 + 20);
    File_.append("\x78\x01", 2);
    size_t at = 0;
    do {
      const size_t n = std::min<size_t>(bytes.size() - at, 65535);
      const bool last = at + n == bytes.size();
      const unsigned char head[5] = {uint8_t(last ? 1 : 0), uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
      File_.append(reinterpret_cast<const char*>(head), 5);
      File_.append(bytes.substr(at, n));
      at += n;
    } while (at < bytes.size());
    const uint32_t adler = uint32_t(adler32(1, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    const unsigned char tail[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    File_.append(reinterpret_cast<const char*>(tail), 4);
    return Finish();
  }

 private:
  void Start() {
    File_.clear();
    File_.append(reinterpret_cast<const char*>(kContainerMagic), 16);
  }
  std::string_view Finish() {
    const int32_t length = int32_t(File_.size());
    File_.append(reinterpret_cast<const char*>(&length), 4);
    Hasher_.Update(File_);
    const TRipemd160Digest d = Hasher_.Final();
    File_.append(reinterpret_cast<const char*>(d.data()), d.size());
    return File_;
  }
  std::string File_;
  TRipemd160 Hasher_;
};

// The one builder of a target (the targets run one input at a time).
inline TWrappedFile& WrappedFile() {
  static TWrappedFile file;
  return file;
}

inline void LoadContainer(std::string_view file) {
  Guarded([&] {
    TBytesStream stream(file);
    ReadContainer(stream, [](const std::string& title, TStream& payload) {
      VELK_FUZZ_CHECK(title.size() <= size_t(kMaxTitleLength));
      TvkTest test;
      ReadBudgetedRecord(payload, test);
      TvkTestProfile profile;
      ReadBudgetedRecord(payload, profile);
      // What the player does next: plan the attempt (with the same draws for the same input).
      SeedRandomDeterministic("fuzz");
      BuildPlan(test, profile);
    });
  });
}

}  // namespace velk::fuzz

#define VELK_FUZZ_CONTAINER_INIT                                       \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                \
    ::velk::fuzz::StartContainerCore();                                \
    return 0;                                                          \
  }
