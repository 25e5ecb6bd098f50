/*
 * Expands message patterns in one left-to-right scan, handing out arguments in order as
 * placeholders come up. Integers turn into text through std::to_chars, and TryStrToInt64 goes the
 * other way through std::from_chars.
 */
#include "tech/Format.h"

#include <array>
#include <charconv>

namespace velk {

std::string FormatArgs(std::string_view pattern, const FormatArg* args, size_t count) {
  std::string out;
  out.reserve(pattern.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out.push_back(c);
      continue;
    }
    char k = pattern[i + 1];
    if (k == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // Only the percent sign is copied and i stays put, so the next round copies the letter: "%x"
    // comes out as "%x" and uses up no argument.
    if (k != 's' && k != 'd' && k != 'u') {
      out.push_back(c);
      continue;
    }
    ++i;
    if (next >= count) continue;  // a missing argument leaves nothing
    const FormatArg& a = args[next++];
    // The argument's kind decides the output, not the letter: "%s" given the integer 5 writes "5".
    switch (a.kind) {
      case FormatArg::kText: out.append(a.text); break;
      case FormatArg::kSigned: out += IntToStr(a.i); break;
      case FormatArg::kUnsigned: out += UIntToStr(a.u); break;
    }
  }
  return out;
}

std::string IntToStr(int64_t value) {
  std::array<char, 24> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), r.ptr);
}

std::string UIntToStr(uint64_t value) {
  std::array<char, 24> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), r.ptr);
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  const char* b = text.data();
  const char* e = b + text.size();
  if (*b == '+') ++b;
  if (b == e) return false;
  auto r = std::from_chars(b, e, value);
  // "12x" fails because parsing stops before the end; a number beyond int64_t fails on ec and
  // leaves value as it was.
  return r.ec == std::errc() && r.ptr == e;
}

std::string DoubleToShortest(double value) {
  std::array<char, 40> buf;
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return std::string(buf.data(), r.ptr);
}

}  // namespace velk
