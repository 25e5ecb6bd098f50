// RIPEMD-160 digests through OpenSSL (its digest functions, or its message-digest interface where
// the library is built without them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

using TRipemd160Digest = std::array<uint8_t, 20>;

// Incremental RIPEMD-160 hasher: Update any number of times, then Final. Final returns the digest
// and leaves the hasher empty again, ready for the next message.
// Fails with "RIPEMD-160 is not available." when the crypto library offers no implementation.
class TRipemd160 {
 public:
  static constexpr size_t kDigestSize = 20;

  TRipemd160();
  ~TRipemd160();
  TRipemd160(const TRipemd160&) = delete;
  TRipemd160& operator=(const TRipemd160&) = delete;

  void Update(const void* data, size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  TRipemd160Digest Final();

  // One-shot digest of a byte string.
  static TRipemd160Digest Hash(const void* data, size_t size);
  static TRipemd160Digest Hash(std::string_view bytes) { return Hash(bytes.data(), bytes.size()); }

  // Digest size the crypto library reports for the algorithm (20 for a sound library).
  static size_t LibraryDigestSize();

 private:
  struct TState;
  void Restart();
  TState* State_ = nullptr;
};

// Lower-case hexadecimal text of a digest (40 characters).
std::string DigestToHex(const TRipemd160Digest& digest);

}  // namespace velk
