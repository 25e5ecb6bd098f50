#include "tech/Ripemd160.h"

// The digest functions are marked deprecated in OpenSSL 3 (in favour of the message-digest
// interface) but kept in every build that has not left them out.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/opensslconf.h>
#if !defined(OPENSSL_NO_RMD160) && !defined(OPENSSL_NO_DEPRECATED_3_0)
#define VELK_RIPEMD_DIRECT 1
#include <openssl/ripemd.h>
#else
#define VELK_RIPEMD_DIRECT 0
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

#include "tech/Errors.h"

namespace velk {

namespace {

[[noreturn]] void RaiseUnavailable() { Raise("RIPEMD-160 is not available."); }

}  // namespace

#if VELK_RIPEMD_DIRECT

// The library's own digest functions: no algorithm lookup, so no provider and no configuration
// file is loaded (a few milliseconds and megabytes at the start of every program that hashes).
struct TRipemd160::TState {
  RIPEMD160_CTX Ctx;
};

TRipemd160::TRipemd160() : State_(new TState) { Restart(); }

TRipemd160::~TRipemd160() { delete State_; }

void TRipemd160::Restart() {
  if (RIPEMD160_Init(&State_->Ctx) != 1) RaiseUnavailable();
}

void TRipemd160::Update(const void* data, size_t size) {
  if (size == 0) return;
  if (RIPEMD160_Update(&State_->Ctx, data, size) != 1) Raise("RIPEMD-160 update failed.");
}

TRipemd160Digest TRipemd160::Final() {
  unsigned char out[RIPEMD160_DIGEST_LENGTH];
  if (RIPEMD160_Final(out, &State_->Ctx) != 1) Raise("RIPEMD-160 final step failed.");
  TRipemd160Digest digest;
  for (size_t i = 0; i < kDigestSize; ++i) digest[i] = out[i];
  Restart();
  return digest;
}

size_t TRipemd160::LibraryDigestSize() { return RIPEMD160_DIGEST_LENGTH; }

#else

namespace {

// Finds the algorithm once per process. OpenSSL 3 keeps RIPEMD-160 in the default provider from
// 3.0.7 on; older 3.0 builds have it only in the legacy provider, which is loaded (together with
// the default one, so that loading it explicitly does not hide the defaults) when the first lookup
// fails. The fetched method lives as long as the process.
const EVP_MD* ResolveRipemd160() {
  static const EVP_MD* const md = []() -> const EVP_MD* {
    if (EVP_MD* fetched = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr)) return fetched;
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    if (EVP_MD* fetched = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr)) return fetched;
    return EVP_ripemd160();
  }();
  if (md == nullptr || EVP_MD_get_size(md) <= 0) RaiseUnavailable();
  return md;
}

}  // namespace

struct TRipemd160::TState {
  EVP_MD_CTX* Ctx = nullptr;
  ~TState() { EVP_MD_CTX_free(Ctx); }
};

TRipemd160::TRipemd160() : State_(new TState) {
  State_->Ctx = EVP_MD_CTX_new();
  try {
    if (State_->Ctx == nullptr) RaiseUnavailable();
    Restart();
  } catch (...) {
    delete State_;
    throw;
  }
}

TRipemd160::~TRipemd160() { delete State_; }

void TRipemd160::Restart() {
  if (EVP_DigestInit_ex(State_->Ctx, ResolveRipemd160(), nullptr) != 1) RaiseUnavailable();
}

void TRipemd160::Update(const void* data, size_t size) {
  if (size == 0) return;
  if (EVP_DigestUpdate(State_->Ctx, data, size) != 1) Raise("RIPEMD-160 update failed.");
}

TRipemd160Digest TRipemd160::Final() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(State_->Ctx, out, &len) != 1 || len != kDigestSize)
    Raise("RIPEMD-160 final step failed.");
  TRipemd160Digest digest;
  for (size_t i = 0; i < kDigestSize; ++i) digest[i] = out[i];
  Restart();
  return digest;
}

size_t TRipemd160::LibraryDigestSize() { return size_t(EVP_MD_get_size(ResolveRipemd160())); }

#endif

TRipemd160Digest TRipemd160::Hash(const void* data, size_t size) {
  TRipemd160 h;
  h.Update(data, size);
  return h.Final();
}

std::string DigestToHex(const TRipemd160Digest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

}  // namespace velk
