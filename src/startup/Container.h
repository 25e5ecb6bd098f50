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

// Reads the container at the end of the file at path: verifies the digest and the magic ("Файл
// поврежден."), opens the inflating reader, reads the title ("String size %d is out of range
// 0...%d."), and hands the title and the reader (positioned at the test record's budget) to
// readRecords. The file is closed afterwards, also on failure.
void ReadContainerFile(const std::string& path,
                       const std::function<void(const std::string& title, TStream& payload)>& readRecords);
// The same over a stream holding the whole file.
void ReadContainer(TStream& file,
                   const std::function<void(const std::string& title, TStream& payload)>& readRecords);

// Reads "budget, record" from the payload into object (a budget larger than the record is fine;
// reading continues right after the record).
class TObject;
void ReadBudgetedRecord(TStream& payload, TObject& object);

// player + container of title and the two records; deterministic. Fails when the payload would not
// fit the format's signed 32-bit sizes or the title is longer than 100 bytes.
std::string BuildContainer(std::string_view player, std::string_view title, std::string_view testRecord,
                           std::string_view profileRecord);

}  // namespace velk
