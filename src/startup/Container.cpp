#include "startup/Container.h"

#include <cstring>
#include <limits>
#include <vector>

#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Ripemd160.h"
#include "tech/Zlib.h"

namespace velk {

const unsigned char kContainerMagic[16] = {0xDF, 0xE5, 0x30, 0x48, 0x6D, 0x62, 0x79, 0x32,
                                           0xD7, 0xD3, 0x9D, 0x95, 0x0E, 0x25, 0x03, 0xA2};

namespace {

constexpr int kCorruptRes = 4001;  // "Файл поврежден."
constexpr int64_t kDigestSize = 20;
constexpr int64_t kHashBlock = 1 << 20;

[[noreturn]] void Corrupt() { throw EVelkError(LoadResString(kCorruptRes)); }

int32_t ReadInt32(TStream& s) {
  int32_t v;
  s.ReadBuffer(&v, 4);
  return v;
}

void PutInt32(std::string& out, int32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

}  // namespace

void ReadContainer(TStream& file,
                   const std::function<void(const std::string& title, TStream& payload)>& readRecords) {
  const int64_t size = file.Size();
  // The smallest container: magic, an (empty) zlib stream of at least 2 bytes, length, digest.
  if (size < 16 + 4 + kDigestSize) Corrupt();

  // 1. Digest of everything before it, read in large blocks (a read call per few kilobytes adds
  // about a tenth to the time of hashing a file).
  file.SetPosition(0);
  TRipemd160 hasher;
  {
    std::vector<unsigned char> buf(size_t(std::min<int64_t>(size - kDigestSize, kHashBlock)));
    int64_t left = size - kDigestSize;
    while (left > 0) {
      int64_t n = std::min<int64_t>(left, int64_t(buf.size()));
      file.ReadBuffer(buf.data(), n);
      hasher.Update(buf.data(), size_t(n));
      left -= n;
    }
  }
  TRipemd160Digest computed = hasher.Final();
  unsigned char stored[kDigestSize];
  file.ReadBuffer(stored, kDigestSize);
  if (std::memcmp(stored, computed.data(), size_t(kDigestSize)) != 0) Corrupt();

  // 2. The length word, checked against the file before it is used.
  file.SetPosition(size - kDigestSize - 4);
  const int32_t length = ReadInt32(file);
  const int64_t magicAt = size - kDigestSize - 4 - int64_t(length);
  if (length < 16 || magicAt < 0) Corrupt();
  file.SetPosition(magicAt);
  unsigned char magic[16];
  file.ReadBuffer(magic, 16);
  if (std::memcmp(magic, kContainerMagic, 16) != 0) Corrupt();

  // 3. The inflated payload.
  TInflateReader payload(file);
  const int32_t titleLength = ReadInt32(payload);
  if (titleLength < 0 || titleLength > kMaxTitleLength)
    Raise("String size %d is out of range 0...%d.", titleLength, kMaxTitleLength);
  std::string title(size_t(titleLength), '\0');
  payload.ReadBuffer(title.data(), titleLength);
  readRecords(title, payload);
}

void ReadContainerFile(const std::string& path,
                       const std::function<void(const std::string& title, TStream& payload)>& readRecords) {
  TFileStream file(path, TFileStream::OpenRead);
  ReadContainer(file, readRecords);
}

void ReadBudgetedRecord(TStream& payload, TObject& object) {
  int32_t budget = ReadInt32(payload);
  LoadObjectFromStream(payload, budget, object);
}

std::string BuildContainer(std::string_view player, std::string_view title, std::string_view testRecord,
                           std::string_view profileRecord) {
  if (title.size() > size_t(kMaxTitleLength))
    Raise("String size %d is out of range 0...%d.", title.size(), kMaxTitleLength);
  const size_t limit = size_t(std::numeric_limits<int32_t>::max());
  if (testRecord.size() > limit || profileRecord.size() > limit) Raise("The payload is too large for the container format.");
  std::string payload;
  payload.reserve(12 + title.size() + testRecord.size() + profileRecord.size());
  PutInt32(payload, int32_t(title.size()));
  payload.append(title);
  PutInt32(payload, int32_t(testRecord.size()));
  payload.append(testRecord);
  PutInt32(payload, int32_t(profileRecord.size()));
  payload.append(profileRecord);
  std::string zipped = ZlibCompress(payload, 9);
  if (zipped.size() > limit - 16) Raise("The payload is too large for the container format.");

  std::string out;
  out.reserve(player.size() + 16 + zipped.size() + 24);
  out.append(player);
  out.append(reinterpret_cast<const char*>(kContainerMagic), 16);
  out.append(zipped);
  PutInt32(out, int32_t(16 + zipped.size()));
  TRipemd160Digest d = TRipemd160::Hash(out);
  out.append(reinterpret_cast<const char*>(d.data()), d.size());
  return out;
}

}  // namespace velk
