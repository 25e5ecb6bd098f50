// The program's compiled-in resources: the string table (Russian texts of the system, keyed by
// resource number), the class-info texts ("classinfo") and the binary properties ("binaryprop").
// The data lives in resources/ and is embedded at build time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velk {

// Windows-1251 text of the string resource id; fails with "Resource string %d not found.".
const std::string& LoadResString(int id);
// Same, formatted with Format() placeholders.
template <typename... Args>
std::string FormatRes(int id, const Args&... args);

// Raw bytes of the resource of a kind ("classinfo", "binaryprop") and name (matched without regard
// to ASCII case), or nothing.
std::optional<std::string_view> FindResourceData(std::string_view kind, std::string_view name);

}  // namespace velk

#include "tech/Format.h"

template <typename... Args>
std::string velk::FormatRes(int id, const Args&... args) {
  return Format(LoadResString(id), args...);
}
