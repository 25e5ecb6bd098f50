// Locale-free formatting of message patterns: %s (text), %d and %u (integers), %% (a percent sign).
// Never uses the C library's formatted output, so a Russian process locale changes nothing.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace velk {

struct FormatArg {
  enum Kind { kText, kSigned, kUnsigned } kind;
  std::string_view text;
  int64_t i = 0;
  uint64_t u = 0;

  FormatArg(std::string_view s) : kind(kText), text(s) {}
  FormatArg(const std::string& s) : kind(kText), text(s) {}
  FormatArg(const char* s) : kind(kText), text(s) {}
  template <std::signed_integral T>
  FormatArg(T v) : kind(kSigned), i(v) {}
  template <std::unsigned_integral T>
  FormatArg(T v) : kind(kUnsigned), u(v) {}
};

std::string FormatArgs(std::string_view pattern, const FormatArg* args, size_t count);

template <typename... Args>
std::string Format(std::string_view pattern, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return FormatArgs(pattern, nullptr, 0);
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatArgs(pattern, list, sizeof...(Args));
  }
}

// Decimal text of an integer, without grouping.
std::string IntToStr(int64_t value);
std::string UIntToStr(uint64_t value);
// Parses a whole text as a decimal integer (optional sign); false when it is not one.
bool TryStrToInt64(std::string_view text, int64_t& value);

// Shortest decimal text that reads back to the same double ("." separator, exponent as "e").
std::string DoubleToShortest(double value);

}  // namespace velk
