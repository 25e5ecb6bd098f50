// Texts of other quiz formats brought to our paper: HTML, Markdown and plain text reduced to text
// runs, line feeds and pictures; strict base64; UTF-8 to Windows-1251 with a readable stand-in for
// the characters the code page cannot hold; decimal numbers as our typed answers write them.
// Everything here is linear in its input and allocates only what the input holds.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::cli {

// How a text of another format is written.
enum class TTextFormat {
  Plain,     // as it is; line breaks are line feeds
  Moodle,    // Moodle's auto-format: HTML where a line break is a line feed
  Html,      // HTML
  Markdown,  // Markdown
};
// "html", "moodle_auto_format", "plain_text", "markdown" (and GIFT's "moodle", "plain"); Moodle
// for anything else.
TTextFormat TextFormatFromName(std::string_view name);

// One piece of a reduced text (UTF-8).
struct TTextPiece {
  enum TKind { Run, LineFeed, Picture } Kind = Run;
  std::string Text;    // Run: the characters; Picture: the alternative text
  std::string Source;  // Picture: the address it names (src)
};
// The text as pieces: adjacent texts joined, no line feed first or last, no two line feeds more
// than a paragraph needs.
std::vector<TTextPiece> ReduceText(std::string_view text, TTextFormat format);

// Strict base64 (RFC 4648 alphabet, whitespace allowed between groups, "=" padding only at the
// end): false for anything else.
bool DecodeBase64(std::string_view text, std::string& out);

// %XX escapes of an address decoded (a malformed escape stays as it is).
std::string PercentDecode(std::string_view text);

// UTF-8 as Windows-1251. A character the code page cannot hold becomes a look-alike of ASCII
// characters where there is a usual one ("<=" for "≤") and "?" otherwise; each such character is
// added once to replaced (as UTF-8) in the order met. Malformed UTF-8 bytes become "?" as well.
std::string ToCp1251(std::string_view utf8, std::vector<std::string>& replaced);

// A number as our typed answers write it: optional "-", digits, optionally "." and digits,
// without needless zeros. Accepts an optional "+" or "-", "." or "," as separator, a missing
// integer or fraction part (".5", "5.") and an exponent ("1.5e3"); none for anything else or for
// an exponent that would write more than 400 digits.
std::optional<std::string> PlainDecimal(std::string_view text);
// The middle of two such numbers and half their distance, exactly ((a + b) / 2, |b - a| / 2).
std::string DecimalMiddle(std::string_view a, std::string_view b);
std::string DecimalHalfDistance(std::string_view a, std::string_view b);
// True when a is less than b (both plain decimals).
bool DecimalLess(std::string_view a, std::string_view b);

// A short excerpt of a text for messages: one line of at most maxLength characters (UTF-8).
std::string ExcerptUtf8(std::string_view text, size_t maxLength = 40);

// A category path as both formats write it: "/" separates the names, "//" is a "/" inside one,
// names are trimmed and empty ones dropped; Moodle's context prefix ($course$, $system$, ...) and
// its "top" category are not sections.
std::vector<std::string> CategoryPath(std::string_view text);

}  // namespace velk::cli
