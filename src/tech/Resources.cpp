/*
 * Serves lookups over a table of resources embedded in the program, which ends at the first entry
 * whose Kind is null. Entries of kind "strings" are text files: the first string lookup parses
 * them all into one map, which is kept for the life of the process. Other data is found by a
 * linear scan and handed out as a view of the embedded bytes, without copying.
 */
#include "tech/Resources.h"

#include <map>
#include <mutex>

#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk {
namespace resources {
struct RawResource {
  const char* Kind;
  const char* Name;
  const unsigned char* Data;
  std::size_t Size;
};
extern const RawResource Table[];
}  // namespace resources

namespace {

// Folds only a-z, so bytes outside ASCII must match exactly, whatever the locale.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Undoes the escapes of the string files: \r, \n, \t, \\.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char k = s[i + 1];
      if (k == 'r') { out.push_back('\r'); ++i; continue; }
      if (k == 'n') { out.push_back('\n'); ++i; continue; }
      if (k == 't') { out.push_back('\t'); ++i; continue; }
      if (k == '\\') { out.push_back('\\'); ++i; continue; }
    }
    // An unknown escape or a lone backslash at the end stays as written: \q remains two
    // characters.
    out.push_back(s[i]);
  }
  return out;
}

const std::map<int, std::string>& StringTable() {
  // Initialising a local static is thread-safe, so concurrent first callers share one finished
  // table that is not changed afterwards.
  static const std::map<int, std::string> table = [] {
    std::map<int, std::string> t;
    for (const resources::RawResource* r = resources::Table; r->Kind; ++r) {
      if (std::string_view(r->Kind) != "strings") continue;
      std::string_view all(reinterpret_cast<const char*>(r->Data), r->Size);
      size_t pos = 0;
      while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find(' ');
        if (sp == std::string_view::npos) sp = line.size();
        int64_t id = 0;
        // A line is "number text"; one whose first word is not a number is skipped.
        if (!TryStrToInt64(line.substr(0, sp), id)) continue;
        // Only the first space separates, so further leading spaces belong to the text; a line
        // with just a number gives an empty string.
        std::string_view text = sp < line.size() ? line.substr(sp + 1) : std::string_view();
        // When a number occurs twice, the later line wins.
        t[int(id)] = Utf8ToCp1251(Unescape(text));
      }
    }
    return t;
  }();
  return table;
}

}  // namespace

const std::string& LoadResString(int id) {
  const auto& t = StringTable();
  auto it = t.find(id);
  if (it == t.end()) Raise("Resource string %d not found.", id);
  return it->second;
}

std::optional<std::string_view> FindResourceData(std::string_view kind, std::string_view name) {
  for (const resources::RawResource* r = resources::Table; r->Kind; ++r) {
    if (kind == r->Kind && SameAscii(name, r->Name))
      return std::string_view(reinterpret_cast<const char*>(r->Data), r->Size);
  }
  return std::nullopt;
}

}  // namespace velk
