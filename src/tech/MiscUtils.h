// Shared helpers: the recursion guard, the sort helper and the text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// Fails with "Превышена допустимая глубина вложенности." when less than 640 KiB of the calling
// thread's stack remain below the current frame. Called first in every recursive walk.
void CheckStackDepth();
// Bytes of stack left below the caller's frame (for tests and diagnostics).
int64_t StackRemaining();

namespace detail {

template <typename List, typename Compare>
void QuickSortRange(List& list, ptrdiff_t l, ptrdiff_t r, Compare& compare) {
  CheckStackDepth();
  ptrdiff_t i;
  do {
    i = l;
    ptrdiff_t j = r;
    // The pivot is the element that sat in the middle; p follows it when it is swapped, which
    // is the same as comparing against a copy of it and also serves lists of owning pointers.
    ptrdiff_t p = (l + r) / 2;
    do {
      // The bounds only matter for a compare function that contradicts itself: with a
      // consistent one the pivot (or an element swapped past it) stops each scan first.
      while (i < r && compare(list[i], list[p]) < 0) ++i;
      while (j > l && compare(list[j], list[p]) > 0) --j;
      if (i <= j) {
        if (i != j) {
          using std::swap;
          swap(list[i], list[j]);
          if (p == i) p = j;
          else if (p == j) p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSortRange(list, l, j, compare);
    l = i;
  } while (i < r);
}

}  // namespace detail

// Sorts in place with compare(a, b) returning negative, zero or positive: the classic quicksort
// with the middle element as pivot, recursing into the left part and looping on the right part.
// Not stable. List is any random-access container with size() and operator[].
template <typename List, typename Compare>
void SortList(List& list, Compare compare) {
  if (list.size() > 1) detail::QuickSortRange(list, 0, ptrdiff_t(list.size()) - 1, compare);
}

// Replaces every occurrence of search in text, left to right and without overlap (the
// replacement is never rescanned); unmatched parts are copied unchanged. caseSensitive false
// compares the Windows-1251 upper case of both texts. An empty search replaces nothing. count
// receives the number of replacements.
std::string ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement,
                           bool caseSensitive, int32_t& count);
std::string ReplaceAllText(std::string_view text, std::string_view search, std::string_view replacement,
                           bool caseSensitive);

// Appends the pieces of text between separators to list, empty pieces included; the last piece
// is always appended (an empty text gives one empty piece).
void SplitText(std::string_view text, char separator, std::vector<std::string>& list);
// The items joined with the separator; empty for an empty list.
std::string JoinText(const std::vector<std::string>& list, std::string_view separator);
// Leading and trailing spaces (byte 32 only) removed, inner runs of spaces made one.
std::string NormalizeSpaces(std::string_view text);
// The text without any occurrence of c.
std::string RemoveCharacter(std::string_view text, char c);

// x with at most maxDigits (clamped to 0...20) digits after the separator and no trailing zeros;
// at least one integer digit; no separator when no fraction digit is left. The value is first
// taken to 15 significant decimal digits (the precision a double carries), so 0.1 + 0.2 gives
// "0.3" and 2.675 with two digits gives "2.68" (halves of the last shown digit round away from
// zero). A magnitude of 1E18 or more is written in exponent form instead: up to 15 significant
// digits, "E" and the decimal exponent ("1.5E20", "-1E18", the given separator). Not-a-number
// and infinities give "NAN", "INF" and "-INF". Never depends on the locale.
std::string FormatDecimal(double x, int maxDigits, char separator);
// The same for an extended value, taken first to 18 significant digits (the precision an 80-bit
// extended value carries), so that 1/3 with 19 digits shows 18 threes where a double shows 15.
std::string FormatDecimal(long double x, int maxDigits, char separator);
// x with exactly `digits` (clamped to 0...20) digits after the separator, rounded like
// FormatDecimal from 18 significant digits: 2.5 with two digits gives "2,50", 0 gives "0,00" (a
// value that rounds to zero loses its sign). A magnitude of 1E18 or more is written in exponent form.
std::string FormatFixed(long double x, int digits, char separator);

// For a pattern that will be wrapped in one more group: back-references \1 ... \8 become \2 ...
// \9; \9 fails with "Ссылка "\9" не поддерживается."; a backslash before any other character is
// left alone with that character; a comment group "(?#...)" is copied unchanged up to its ")".
// A reference followed by a digit is written \g{N}, so that the engine does not read the digit as
// part of it (\20 would be one escape); inside a character class, where \g{N} means nothing, the
// shifted text stays \N.
std::string ShiftRegExpGroups(std::string_view pattern);

// The text when it has at most max bytes; empty when max < 4; otherwise its first max - 3 bytes
// followed by as many dots as make its last three bytes dots (dots already at the cut count).
std::string TruncateText(std::string_view text, int64_t max);

}  // namespace velk
