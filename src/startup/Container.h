// The payload container appended to the player executable:
//   player image | magic (16) | zlib stream | length word L (int32) | RIPEMD-160 digest (20)
// L counts the bytes from the first magic byte up to the length word; the digest covers every byte
// before it. The inflated payload holds the title, then two (budget, bag record) pairs: the test and
// the profile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tech/Stream.h"

namespace velk {

extern const unsigned char kContainerMagic[16];
constexpr int kMaxTitleLength = 100;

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

// Reads "budget, record" from the payload into object (a budget larger than the record is fine;
// reading continues right after the record).
class TObject;
void ReadBudgetedRecord(TStream& payload, TObject& object);

// player + container of title and the two records; deterministic. Fails when the payload would not
// fit the format's signed 32-bit sizes or the title is longer than 100 bytes.
std::string BuildContainer(std::string_view player, std::string_view title, std::string_view testRecord,
                           std::string_view profileRecord);

}  // namespace velk
