#include "tech/MiscUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "tech/Errors.h"
#include "tech/Platform.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {

constexpr int64_t kStackReserve = 0xA0000;  // 640 KiB
constexpr int kDepthRes = 1001;  // a text without a number of its own in the string table

// Lowest usable address of the calling thread's stack, measured once per thread.
uintptr_t StackLow() {
  thread_local uintptr_t low = ThreadStackLow();
  return low;
}

}  // namespace

int64_t StackRemaining() {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t low = StackLow();
  // With no known limit, or a frame below the measured range, the answer is "plenty", so
  // CheckStackDepth lets the call go on.
  if (low == 0 || here < low) return INT64_MAX;
  return int64_t(here - low);
}

void CheckStackDepth() {
  if (StackRemaining() < kStackReserve) throw EVelkError(LoadResString(kDepthRes));
}

}  // namespace velk

// ---- text helpers ----

namespace velk {

namespace {

constexpr int kBackReference9Res = 65277;

// Start positions of the non-overlapping occurrences of pattern in text, left to right (each
// search resumes right after the previous occurrence). Knuth-Morris-Pratt, so a hostile pair of
// texts costs linear time.
std::vector<size_t> FindOccurrences(std::string_view text, std::string_view pattern) {
  std::vector<size_t> found;
  const size_t m = pattern.size();
  if (m == 0 || text.size() < m) return found;
  // fail[q] is the length of the longest proper prefix of pattern that also ends at q; "abab"
  // gives 0, 0, 1, 2. After a mismatch the search falls back to that length and never steps back
  // in text.
  std::vector<size_t> fail(m, 0);
  for (size_t q = 1, k = 0; q < m; ++q) {
    while (k > 0 && pattern[q] != pattern[k]) k = fail[k - 1];
    if (pattern[q] == pattern[k]) ++k;
    fail[q] = k;
  }
  size_t k = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != pattern[k]) k = fail[k - 1];
    if (text[i] == pattern[k]) ++k;
    if (k == m) {
      // i is the last byte of the match: "ab" in "xab" completes at i = 2, so it starts at 2 + 1 -
      // 2 = 1.
      found.push_back(i + 1 - m);
      k = 0;  // no overlap: start afresh after the occurrence
    }
  }
  return found;
}

}  // namespace

std::string ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement,
                           bool caseSensitive, int32_t& count) {
  count = 0;
  std::vector<size_t> found;
  if (caseSensitive) {
    found = FindOccurrences(text, search);
  } else {
    // The upper-case table maps byte to byte, so positions in the upper-cased text are positions
    // in the original.
    found = FindOccurrences(UpperCase(text), UpperCase(search));
  }
  if (found.empty()) return std::string(text);
  std::string out;
  size_t from = 0;
  for (size_t at : found) {
    // Pieces come from the original text, so a case-insensitive replacement keeps the case of
    // everything it doesn't replace.
    out.append(text.substr(from, at - from));
    out.append(replacement);
    from = at + search.size();
  }
  out.append(text.substr(from));
  // The count stops at INT32_MAX, but the replacements themselves are all made.
  count = int32_t(std::min<size_t>(found.size(), INT32_MAX));
  return out;
}

std::string ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement,
                           bool caseSensitive) {
  int32_t count;
  return ReplaceAllText(text, search, replacement, caseSensitive, count);
}

void SplitText(std::string_view text, char separator, std::vector<std::string>& list) {
  size_t from = 0;
  for (;;) {
    size_t at = text.find(separator, from);
    if (at == std::string_view::npos) break;
    list.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  // What follows the last separator, even if empty: "a," gives "a" and "".
  list.emplace_back(text.substr(from));
}

std::string JoinText(const std::vector<std::string>& list, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(list[i]);
  }
  return out;
}

std::string NormalizeSpaces(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    // The blank goes in front of each word but the first, so trailing spaces in text leave nothing
    // behind.
    if (!out.empty()) out.push_back(' ');
    out.append(text.substr(i, end - i));
    i = end;
  }
  return out;
}

std::string RemoveCharacter(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (char k : text)
    if (k != c) out.push_back(k);
  return out;
}

namespace {

// x with at most maxDigits digits after the separator, taken first to `significant` decimal digits;
// `fixed` keeps exactly maxDigits digits (trailing zeros included), otherwise trailing zeros and a
// bare separator go. A magnitude of 1E18 or more is written in exponent form.
std::string FormatDecimalDigits(long double x, int significant, int maxDigits, char separator, bool fixed) {
  if (std::isnan(x)) return "NAN";
  if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
  maxDigits = std::clamp(maxDigits, 0, 20);
  std::string zero = "0";
  if (fixed && maxDigits > 0) {
    zero += separator;
    zero.append(size_t(maxDigits), '0');
  }
  if (x == 0) return zero;
  const bool negative = x < 0;

  // `significant` digits: "d.ddd...de+XX".
  char buf[96];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, significant - 1);
  VELK_ASSERT(res.ec == std::errc());
  std::string_view sci(buf, size_t(res.ptr - buf));
  size_t e = sci.find('e');
  VELK_ASSERT(e != std::string_view::npos && e >= 1);
  // Only the digits: where the library writes a long double through the C library's printf
  // (mingw-w64), the point between them is the locale's (a comma under a Russian locale).
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c >= '0' && c <= '9') digits.push_back(c);
  int exponent = 0;
  std::string_view ex = sci.substr(e + 1);
  if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exponent);

  const std::string sign = negative ? "-" : "";
  if (exponent >= 18) {
    size_t last = digits.find_last_not_of('0');
    std::string mantissa(1, digits[0]);
    if (last != std::string::npos && last > 0) mantissa += separator + digits.substr(1, last);
    return sign + mantissa + "E" + std::to_string(exponent);
  }

  // Integer and fraction digits of the rounded value.
  std::string intPart, fracPart;
  const int point = exponent + 1;  // digits before the decimal point
  if (point > 0) {
    if (size_t(point) >= digits.size()) {
      intPart = digits + std::string(size_t(point) - digits.size(), '0');
    } else {
      intPart = digits.substr(0, size_t(point));
      fracPart = digits.substr(size_t(point));
    }
  } else {
    fracPart = std::string(size_t(-point), '0') + digits;
  }

  // Round to maxDigits, a half of the last kept digit away from zero.
  if (fracPart.size() > size_t(maxDigits)) {
    bool up = fracPart[size_t(maxDigits)] >= '5';
    fracPart.resize(size_t(maxDigits));
    if (up) {
      size_t k = fracPart.size();
      while (k > 0 && fracPart[k - 1] == '9') fracPart[--k] = '0';
      if (k > 0) {
        ++fracPart[k - 1];
        up = false;
      }
      if (up) {
        size_t m = intPart.size();
        while (m > 0 && intPart[m - 1] == '9') intPart[--m] = '0';
        if (m > 0) ++intPart[m - 1];
        else intPart.insert(intPart.begin(), '1');
      }
    }
  }
  if (fixed) {
    fracPart.resize(size_t(maxDigits), '0');
  } else {
    size_t lastFrac = fracPart.find_last_not_of('0');
    fracPart.resize(lastFrac == std::string::npos ? 0 : lastFrac + 1);
  }
  size_t firstInt = intPart.find_first_not_of('0');
  intPart = firstInt == std::string::npos ? "" : intPart.substr(firstInt);
  if (intPart.empty() && fracPart.find_first_not_of('0') == std::string::npos) return zero;
  std::string out = sign + (intPart.empty() ? "0" : intPart);
  if (!fracPart.empty()) out += separator + fracPart;
  return out;
}

}  // namespace

std::string FormatDecimal(double x, int maxDigits, char separator) {
  // Widening a double to long double is exact, so the shared routine sees the same value; only the
  // digit limit differs.
  return FormatDecimalDigits(x, std::numeric_limits<double>::digits10, maxDigits, separator, false);
}

std::string FormatDecimal(long double x, int maxDigits, char separator) {
  return FormatDecimalDigits(x, std::numeric_limits<long double>::digits10, maxDigits, separator, false);
}

std::string FormatFixed(long double x, int digits, char separator) {
  return FormatDecimalDigits(x, std::numeric_limits<long double>::digits10, digits, separator, true);
}

std::string ShiftRegExpGroups(std::string_view pattern) {
  auto isDigit = [&](size_t at) { return at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9'; };
  std::string out;
  out.reserve(pattern.size());
  bool inClass = false;  // inside "[...]"
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    // Tested before the backslash and bracket cases, since those characters are plain text in a
    // comment. An unclosed comment is copied to the end of the pattern.
    if (c == '(' && pattern.substr(i + 1, 2) == "?#") {
      size_t close = pattern.find(')', i + 3);
      size_t end = close == std::string_view::npos ? pattern.size() : close + 1;
      out.append(pattern.substr(i, end - i));
      i = end;
    } else if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[i + 1];
      // The shifted number would be 10, which adding one to a single digit can't produce.
      if (n == '9') RaiseRes(kBackReference9Res);
      // In "\10" the reference is 1 and the "0" is literal, so the output is "\g{2}" followed by
      // "0".
      if (n >= '1' && n <= '8' && !inClass && isDigit(i + 2)) {
        out += "\\g{";
        out.push_back(char(n + 1));
        out.push_back('}');
      } else {
        out.push_back('\\');
        out.push_back(n >= '1' && n <= '8' ? char(n + 1) : n);
      }
      // Both characters are consumed together, so an escaped "[" opens no class, and the second
      // backslash of a pair can't start a reference with the digit after it.
      i += 2;
    } else if (c == '[' && !inClass) {
      // A "]" right after the opening "[" or "[^" is a character of the class.
      inClass = true;
      size_t start = i++;
      if (i < pattern.size() && pattern[i] == '^') ++i;
      if (i < pattern.size() && pattern[i] == ']') ++i;
      out.append(pattern.substr(start, i - start));
    } else if (c == '[' && i + 1 < pattern.size() &&
               (pattern[i + 1] == ':' || pattern[i + 1] == '.' || pattern[i + 1] == '=')) {
      // "[:alpha:]" inside a class: its "]" does not close the class.
      const char terminator[] = {pattern[i + 1], ']', '\0'};
      size_t close = pattern.find(terminator, i + 2);
      // Without a matching terminator only the "[" is copied, and the scan goes on with the next
      // character.
      size_t end = close == std::string_view::npos ? i + 1 : close + 2;
      out.append(pattern.substr(i, end - i));
      i = end;
    } else {
      if (c == ']') inClass = false;
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

std::string TruncateText(std::string_view text, int64_t max) {
  // Checked before the minimum of 4, so "abc" with max 3 is returned whole. The signed comparison
  // lets a negative max fall through to the empty result.
  if (int64_t(text.size()) <= max) return std::string(text);
  if (max < 4) return "";
  std::string out(text.substr(0, size_t(max - 3)));
  // "abcdefgh" with max 6 gives "abc...". "ab.defgh" is cut to "ab.", whose dot counts, so only
  // two are added and the result "ab..." is shorter than max.
  size_t dots = 0;
  while (dots < 3 && dots < out.size() && out[out.size() - 1 - dots] == '.') ++dots;
  out.append(3 - dots, '.');
  return out;
}

}  // namespace velk
