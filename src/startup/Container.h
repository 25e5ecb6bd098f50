// The payload container appended to the player executable:
//   player image | magic (16) | zlib stream | length word L (int32) | RIPEMD-160 digest (20)
// L counts the bytes from the first magic byte up to the length word; the digest covers every byte
// before it. The inflated payload holds the title, then two (budget, bag record) pairs: the test and
// the profile.
//
// A Windows player file signed after packing (Authenticode) carries more after the container:
//   ... | digest (20) | 0 to 7 zero bytes | certificate table
// and the signer wrote the table's offset and size into the PE header's certificate entry and a
// new CheckSum. Such a file is signed when its header's entry names a table that ends exactly at
// the end of the file and the container's length word and magic are found right before the table,
// after at most 7 zero bytes; its digest is then computed with the CheckSum and the entry counted
// as zeros, which they are in a packed file (the packer clears the CheckSum and refuses a signed
// player). Every other file is read as the plain layout above, its bytes hashed as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tech/Stream.h"

namespace velk {

extern const unsigned char kContainerMagic[16];
constexpr int kMaxTitleLength = 100;

// Where the container lies in a file, found with a few small reads of its end (and, for a signed
// file, of its PE header).
struct TContainerLayout {
  int64_t End = 0;      // one past the stored digest: the file's size, unless the file is signed
  int64_t ZlibAt = -1;  // the start of the zlib stream; -1 when the length word and the magic do not fit
  // In a signed file, the CheckSum (4 bytes) and the certificate entry (8 bytes) that the digest
  // counts as zeros; -1 otherwise.
  int64_t CheckSumAt = -1, CertificateEntryAt = -1;
  bool Signed() const { return CheckSumAt >= 0; }
};
// The layout of the container at the end of file (of size bytes). Fails only as reading fails.
TContainerLayout FindContainerLayout(TStream& file, int64_t size);

using TReadRecords = std::function<void(const std::string& title, TStream& payload)>;

// Reads the container at the end of the file at path: verifies the digest and the magic ("Файл
// поврежден."), opens the inflating reader, reads the title ("String size %d is out of range
// 0...%d."), and hands the title and the reader (positioned at the test record's budget) to
// readRecords. The file is closed afterwards, also on failure.
//
// Every byte is hashed once. In a file of at least overlapFrom bytes the payload is inflated and
// readRecords runs while a second thread is still reading and hashing the file, from the blocks
// that thread has read: what readRecords reads may be used only once ReadContainer has returned.
// The outcome is the one of checking the digest first: a read error while hashing, then a digest
// or magic that does not match ("Файл поврежден.", also when reading the records failed before
// the digest was known), then the failures of the payload and of readRecords.
void ReadContainerFile(const std::string& path, const TReadRecords& readRecords);
// The same over a stream holding the whole file (which the hashing thread then reads).
void ReadContainer(TStream& file, const TReadRecords& readRecords);
void ReadContainer(TStream& file, const TReadRecords& readRecords, int64_t overlapFrom);
// Files smaller than this are hashed first and read after, on the calling thread.
constexpr int64_t kContainerOverlapFrom = int64_t(1) << 20;

// A container file whose digest is computed on a thread of its own from the moment the object is
// made, so that whatever the program does meanwhile (the player starts its windows) overlaps the
// hashing. The file is opened once; Read later reads the payload from that same open file, so the
// bytes hashed and the bytes read are the bytes of one file, and gives the outcome
// ReadContainerFile gives, in the same order (an error of opening the file included). Freeing the
// object before Read stops the hashing.
class TContainerFile {
 public:
  explicit TContainerFile(std::string path);
  ~TContainerFile();
  TContainerFile(const TContainerFile&) = delete;
  TContainerFile& operator=(const TContainerFile&) = delete;
  const std::string& Path() const { return Path_; }
  void Read(const TReadRecords& readRecords);
  // After Read: whether the digest was known to match (so what readRecords read came from a sound
  // file, also when Read failed on the payload afterwards).
  bool DigestMatched() const;

 private:
  struct TState;
  std::string Path_;
  std::unique_ptr<TState> State_;
};

// Reads "budget, record" from the payload into object (a budget larger than the record is fine;
// reading continues right after the record).
class TObject;
void ReadBudgetedRecord(TStream& payload, TObject& object);

// Writes a container as it goes, every byte handed to a sink and hashed on the way: the player's
// bytes, the magic, the zlib stream's bytes, then the length word and the digest. The payload's
// start (title, test record size) and its end (profile record with its size) are built by
// PayloadHead and PayloadTail; the caller compresses the payload in between.
class TContainerWriter {
 public:
  using TSink = std::function<void(std::string_view)>;
  explicit TContainerWriter(TSink sink);
  ~TContainerWriter();
  // The player's bytes (any number of calls, before the payload).
  void Player(std::string_view bytes);
  // Bytes of the zlib stream; the magic goes before the first of them.
  void Zipped(std::string_view bytes);
  // The length word and the digest. Fails when the zlib stream is too large for the format.
  void Finish();

  // The payload's first bytes: the title ("String size %d is out of range 0...%d." beyond 100
  // bytes) and the test record's size; its last: the profile record with its size. Records too
  // large for the format's signed 32-bit sizes fail.
  static std::string PayloadHead(std::string_view title, int64_t testRecordSize);
  static std::string PayloadTail(std::string_view profileRecord);

 private:
  struct TState;
  std::unique_ptr<TState> State_;
};

// player + container of title and the two records; deterministic. Fails when the payload would not
// fit the format's signed 32-bit sizes or the title is longer than 100 bytes.
std::string BuildContainer(std::string_view player, std::string_view title, std::string_view testRecord,
                           std::string_view profileRecord);

}  // namespace velk
