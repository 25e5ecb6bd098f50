// The few fields of a Windows program file's headers (a PE image, 32- or 64-bit) that an
// Authenticode signer writes: the optional header's CheckSum and the certificate table's entry
// among the data directories, which holds the table's file offset and size. Read from the file's
// bytes with two small reads, on every system; nothing here asks the operating system.
#pragma once

#include <cstdint>
#include <optional>

#include "tech/Stream.h"

namespace velk {

struct TPeSignatureFields {
  int64_t CheckSumAt = 0;  // file offset of the CheckSum (4 bytes)
  uint32_t CheckSum = 0;
  int64_t CertificateEntryAt = 0;  // file offset of the certificate table's entry (8 bytes)
  uint32_t CertificateOffset = 0, CertificateSize = 0;
  int64_t HeaderEnd = 0;  // one past the last byte of the headers read (the entry's end)
};

// The fields of the PE image in file (of size bytes): nothing when the file does not start with a
// DOS header ("MZ") naming a whole PE header ("PE\0\0", a PE32 or PE32+ optional header that holds
// the certificate table's entry) inside the file. Fails only as reading the stream fails.
std::optional<TPeSignatureFields> ReadPeSignatureFields(TStream& file, int64_t size);

}  // namespace velk
