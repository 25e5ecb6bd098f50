// Byte-level fixtures of Windows program files: a minimal PE image (the headers a signer reads and
// writes, nothing a loader would run) and what an Authenticode signer does to a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace velk::fixture {

// Where the fields lie in MinimalPe's image (the PE header right after a 64-byte DOS header).
constexpr size_t kPeAt = 0x40;
constexpr size_t kOptionalHeaderAt = kPeAt + 24;
constexpr size_t kCheckSumAt = kOptionalHeaderAt + 64;
constexpr size_t CertificateEntryAt(bool pe32plus = true) { return kOptionalHeaderAt + (pe32plus ? 112 : 96) + 4 * 8; }

inline void Put32At(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
inline void Put16At(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = char(v & 0xFF);
  bytes[at + 1] = char(v >> 8);
}
inline uint32_t Get32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + size_t(i)]);
  return v;
}

// The DOS header ("MZ", the PE header's offset at 0x3C), the "PE\0\0" signature, the file header
// and an optional header (PE32+, or PE32) with 16 empty data directories and the given CheckSum;
// then filler bytes standing for the sections.
inline std::string MinimalPe(size_t filler, uint32_t checkSum = 0, bool pe32plus = true) {
  const size_t optionalSize = pe32plus ? 240 : 224;
  std::string pe(kOptionalHeaderAt + optionalSize, '\0');
  pe[0] = 'M';
  pe[1] = 'Z';
  Put32At(pe, 0x3C, uint32_t(kPeAt));
  std::memcpy(&pe[kPeAt], "PE\0\0", 4);
  Put16At(pe, kPeAt + 4, pe32plus ? 0x8664 : 0x014C);  // Machine
  Put16At(pe, kPeAt + 4 + 16, uint16_t(optionalSize));   // SizeOfOptionalHeader
  Put16At(pe, kPeAt + 4 + 18, 0x0022);                   // Characteristics: executable, large addresses
  Put16At(pe, kOptionalHeaderAt, pe32plus ? 0x020B : 0x010B);
  Put32At(pe, kOptionalHeaderAt + 4, 0x1000);  // SizeOfCode, to have a field that is no signer's
  Put32At(pe, kCheckSumAt, checkSum);
  Put32At(pe, kOptionalHeaderAt + (pe32plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  uint32_t x = uint32_t(filler) * 2654435761u + 1;
  for (size_t i = 0; i < filler; ++i) {
    x = x * 1664525u + 1013904223u;
    pe += char(x >> 24);
  }
  return pe;
}

// What an Authenticode signer does to a PE file: zeros up to an 8-byte boundary, a certificate
// table appended (a WIN_CERTIFICATE header, then bytes standing for the signature), the table's
// file offset and size in the certificate directory entry, and a new CheckSum.
inline std::string Sign(std::string file, size_t tableSize = 1448, bool pe32plus = true, uint32_t checkSum = 0x0002A5F1) {
  file.append((8 - file.size() % 8) % 8, '\0');
  const size_t at = file.size();
  std::string table(tableSize, '\0');
  Put32At(table, 0, uint32_t(tableSize));  // dwLength
  Put16At(table, 4, 0x0200);               // WIN_CERT_REVISION_2_0
  Put16At(table, 6, 0x0002);               // WIN_CERT_TYPE_PKCS_SIGNED_DATA
  for (size_t i = 8; i < tableSize; ++i) table[i] = char(0x30 + i * 7);
  file += table;
  Put32At(file, CertificateEntryAt(pe32plus), uint32_t(at));
  Put32At(file, CertificateEntryAt(pe32plus) + 4, uint32_t(tableSize));
  Put32At(file, kCheckSumAt, checkSum);
  return file;
}

}  // namespace velk::fixture
