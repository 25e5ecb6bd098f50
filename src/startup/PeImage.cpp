#include "startup/PeImage.h"

#include <algorithm>
#include <cstring>

namespace velk {

namespace {

constexpr int64_t kDosHeaderSize = 64;
constexpr int64_t kPeOffsetAt = 0x3C;
constexpr int kCertificateDirectory = 4;
// "PE\0\0" and the file header.
constexpr int64_t kSignatureAndFileHeader = 4 + 20;
// An optional header's bytes up to its directories: PE32, PE32+.
constexpr int64_t kDirectoriesAt32 = 96, kDirectoriesAt64 = 112;
// The most of a header read: up to the end of the certificate table's entry of a PE32+ header.
constexpr int64_t kMostRead = kSignatureAndFileHeader + kDirectoriesAt64 + 8 * (kCertificateDirectory + 1);

uint16_t U16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

std::optional<TPeSignatureFields> ReadPeSignatureFields(TStream& file, int64_t size) {
  if (size < kDosHeaderSize) return std::nullopt;
  unsigned char dos[kDosHeaderSize];
  file.SetPosition(0);
  file.ReadBuffer(dos, kDosHeaderSize);
  if (dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  const int64_t pe = U32(dos + kPeOffsetAt);
  if (pe < kDosHeaderSize || pe > size - kSignatureAndFileHeader - 2) return std::nullopt;
  unsigned char h[kMostRead] = {};
  const int64_t n = std::min(kMostRead, size - pe);
  file.SetPosition(pe);
  file.ReadBuffer(h, n);
  if (std::memcmp(h, "PE\0\0", 4) != 0) return std::nullopt;
  const int64_t optionalSize = U16(h + 4 + 16);
  const unsigned char* opt = h + kSignatureAndFileHeader;
  const uint16_t magic = U16(opt);
  const int64_t directoriesAt = magic == 0x020B ? kDirectoriesAt64 : magic == 0x010B ? kDirectoriesAt32 : -1;
  if (directoriesAt < 0) return std::nullopt;
  const int64_t entryAt = directoriesAt + 8 * kCertificateDirectory;
  // The entry must be one of the header's directories, inside the optional header and the file.
  if (optionalSize < entryAt + 8 || kSignatureAndFileHeader + entryAt + 8 > n) return std::nullopt;
  if (U32(opt + directoriesAt - 4) <= uint32_t(kCertificateDirectory)) return std::nullopt;  // NumberOfRvaAndSizes
  TPeSignatureFields f;
  f.CheckSumAt = pe + kSignatureAndFileHeader + 64;
  f.CheckSum = U32(opt + 64);
  f.CertificateEntryAt = pe + kSignatureAndFileHeader + entryAt;
  f.CertificateOffset = U32(opt + entryAt);
  f.CertificateSize = U32(opt + entryAt + 4);
  f.HeaderEnd = f.CertificateEntryAt + 8;
  return f;
}

}  // namespace velk
