/*
 * Converts text between Windows-1251 and UTF-8 and does case mapping, comparison and character
 * tests on Windows-1251 bytes. Conversion goes through Unicode code points: one pair of helpers
 * packs and unpacks UTF-8, another maps a byte to a code point and back. The case functions and
 * the letter test share one pair of 256-entry tables, built on first use and not changed
 * afterwards.
 */
#include "tech/Text.h"

#include <array>

namespace velk {

namespace {

// Code points of 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr char32_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Both tables start as the identity, so bytes without a case partner map to themselves. The
// letters are then entered in both directions.
struct CaseTables {
  std::array<unsigned char, 256> upper{}, lower{};
  CaseTables() {
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    // In this range a capital lies 32 below its small letter: 0xE0 maps to 0xC0, and 0xFF to 0xDF.
    for (int c = 0xE0; c <= 0xFF; ++c) {
      upper[c] = static_cast<unsigned char>(c - 32);
      lower[c - 32] = static_cast<unsigned char>(c);
    }
    // Small letter -> capital letter outside the contiguous blocks.
    const unsigned char pairs[][2] = {{0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C},
                                      {0x9D, 0x8D}, {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1},
                                      {0xBC, 0xA3}, {0xB4, 0xA5}, {0xB8, 0xA8}, {0xBA, 0xAA},
                                      {0xB3, 0xB2}, {0xBE, 0xBD}, {0xBF, 0xAF}};
    for (auto& p : pairs) {
      upper[p[0]] = p[1];
      lower[p[1]] = p[0];
    }
  }
};

const CaseTables& Tables() {
  // A local static is built once even when several threads arrive together, and is ready for
  // callers that run during static initialisation.
  static const CaseTables t;
  return t;
}

// Does not check cp, so the caller must pass a valid code point. U+0410 becomes D0 90, and U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns false on malformed input (i then advances by 1).
bool NextUtf8(std::string_view text, size_t& i, char32_t& cp) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  // The leading bits give the length; 0 marks a byte that cannot start a sequence, such as a stray
  // continuation byte.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size()) {
    ++i;
    return false;
  }
  if (len == 1) {
    cp = b;
    ++i;
    return true;
  }
  // The mask keeps the payload bits of the first byte, 5, 4 or 3 for lengths 2, 3 and 4. For D0 90
  // this gives 0x10, and adding the 6 bits of the second byte gives 0x410.
  char32_t v = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    unsigned char c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    v = (v << 6) | (c & 0x3F);
  }
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, values above the Unicode range and surrogates. C0 80, for example,
  // decodes to 0, which is below the two-byte minimum of 0x80.
  if (v < kMin[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    ++i;
    return false;
  }
  cp = v;
  i += len;
  return true;
}

}  // namespace

char32_t Cp1251ToUnicode(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHigh[b - 0x80];
}

int UnicodeToCp1251(char32_t cp) {
  if (cp < 0x80) return int(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return int(0xC0 + (cp - 0x0410));
  // The table holds U+FFFD for byte 0x98, which has no character; without this test the search
  // would return 0x98 for it.
  if (cp == 0xFFFD) return -1;
  for (int k = 0; k < 64; ++k)
    if (kHigh[k] == cp) return 0x80 + k;
  return -1;
}

// Cannot fail, as each byte has a code point; 0x98 comes out as U+FFFD. Cyrillic letters take two
// bytes, so out may outgrow the reserved size and enlarge itself.
std::string Cp1251ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (unsigned char b : text) AppendUtf8(out, Cp1251ToUnicode(b));
  return out;
}

// A valid character without a Windows-1251 byte gives one question mark. Malformed input is
// retried one byte further on, so a cut-off E2 82 at the end gives two.
std::string Utf8ToCp1251(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    if (!NextUtf8(text, i, cp)) {
      out.push_back('?');
      continue;
    }
    int b = UnicodeToCp1251(cp);
    out.push_back(b < 0 ? '?' : char(b));
  }
  return out;
}

// Stops at the first malformed or unmappable character, leaving in out the part converted before
// it. As out is cleared first, text must not refer to its contents.
bool TryUtf8ToCp1251(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    if (!NextUtf8(text, i, cp)) return false;
    int b = UnicodeToCp1251(cp);
    if (b < 0) return false;
    out.push_back(char(b));
  }
  return true;
}

unsigned char UpperCase1251(unsigned char c) { return Tables().upper[c]; }
unsigned char LowerCase1251(unsigned char c) { return Tables().lower[c]; }

std::string UpperCase(std::string_view text) {
  std::string out(text);
  const auto& t = Tables().upper;
  for (char& c : out) c = char(t[static_cast<unsigned char>(c)]);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  const auto& t = Tables().lower;
  for (char& c : out) c = char(t[static_cast<unsigned char>(c)]);
  return out;
}

// Orders by the capital's byte value, not by alphabet: 0xA8 sorts before 0xC0. The result is a
// difference, so "a" against "c" gives -2; callers should test just the sign.
int CompareText(std::string_view a, std::string_view b) {
  const auto& t = Tables().upper;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    int x = t[static_cast<unsigned char>(a[i])], y = t[static_cast<unsigned char>(b[i])];
    if (x != y) return x - y;
  }
  // With equal beginnings the shorter text comes first.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  // Case mapping is byte for byte, so texts of different length cannot match and need no
  // comparison.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(std::string_view a, std::string_view b) {
  // The library compares chars as unsigned values, so bytes from 0x80 up sort after ASCII; its
  // result is reduced to -1, 0 or 1.
  int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

bool IsLetter1251(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0xC0) return true;
  // Other Cyrillic letters: those with a case partner.
  return c >= 0x80 && (Tables().upper[c] != c || Tables().lower[c] != c);
}

bool IsDigit1251(unsigned char c) { return c >= '0' && c <= '9'; }
// Covers the space and tab through carriage return; the no-break space 0xA0 does not count.
bool IsSpace1251(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool IsWordChar1251(unsigned char c) { return IsLetter1251(c) || IsDigit1251(c) || c == '_'; }

}  // namespace velk
