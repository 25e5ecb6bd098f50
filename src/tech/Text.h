// Windows-1251 text: conversion to and from UTF-8 and the one case table used everywhere.
#pragma once

#include <string>
#include <string_view>

namespace velk {

// Unicode code point of a Windows-1251 byte; 0x98 has no character and maps to U+FFFD.
char32_t Cp1251ToUnicode(unsigned char byte);
// Windows-1251 byte of a code point, or -1 when the code page cannot hold it.
int UnicodeToCp1251(char32_t cp);

std::string Cp1251ToUtf8(std::string_view text);
// Characters that Windows-1251 cannot hold become "?"; malformed UTF-8 bytes too.
std::string Utf8ToCp1251(std::string_view text);
// Strict form: false (and out unspecified) when a character cannot be held or the UTF-8 is malformed.
bool TryUtf8ToCp1251(std::string_view text, std::string& out);

// The upper case of a byte: the Unicode simple upper-case mapping of its character when that lies
// in Windows-1251, else the byte itself. LowerCase1251 is the inverse mapping.
unsigned char UpperCase1251(unsigned char c);
unsigned char LowerCase1251(unsigned char c);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Case-insensitive comparison by the upper-case table: negative, zero or positive.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Exact byte comparison with <0, 0, >0.
int CompareStr(std::string_view a, std::string_view b);

// Character classes of Windows-1251 (Cyrillic letters are letters).
bool IsLetter1251(unsigned char c);
bool IsDigit1251(unsigned char c);
bool IsSpace1251(unsigned char c);  // space, \t, \n, \v, \f, \r
bool IsWordChar1251(unsigned char c);  // letter, digit or "_"

}  // namespace velk
