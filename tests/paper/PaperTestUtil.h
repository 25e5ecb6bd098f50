// Helpers for the paper tests: byte builders for hand-made records (written from the record
// layout, without the bag writer) and a compact description of a paper's objects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "paper/Paper.h"

namespace velk::papertest {

inline std::string I32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
  return s;
}
inline std::string U32(uint32_t v) { return I32(int32_t(v)); }
inline std::string Fmt(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }
inline std::string Str(std::string_view s) { return I32(int32_t(s.size())) + std::string(s); }
inline std::string Bin(std::string_view b) { return Str(b); }
// A complete record without pocket: magic, class name, T = 4 + D, D, data.
inline std::string Rec(std::string_view className, std::string_view data) {
  return std::string("BAG\x1A", 4) + Str(className) + I32(int32_t(4 + data.size())) + I32(int32_t(data.size())) +
         std::string(data);
}

// Object records as the layout tables give them.
inline std::string TpoRec(std::string_view text, std::string_view name = "TPO") {
  return Rec(name, Fmt(1) + Fmt(1) + Str(text));
}
inline std::string LpoRec() { return Rec("LPO", Fmt(1) + Fmt(1)); }
inline std::string GpoRec2(std::string_view data, std::string_view sourceFormat, std::string_view sourceData,
                           uint32_t crc, int32_t size) {
  return Rec("GPO", Fmt(1) + Fmt(2) + Bin(data) + Str(sourceFormat) + Bin(sourceData) + U32(crc) + I32(size));
}
inline std::string GpoRec1(std::string_view data, std::string_view sourceFormat, std::string_view zlibSource) {
  return Rec("GPO", Fmt(1) + Fmt(1) + Bin(data) + Str(sourceFormat) + Bin(zlibSource));
}
inline std::string PaperRec(uint16_t format, int32_t count, std::string_view objects) {
  return Rec("Paper", Fmt(format) + I32(count) + std::string(objects));
}
// Data of a picture: STR(format name) + file bytes.
inline std::string PictureData(std::string_view formatName, std::string_view bytes) {
  return Str(formatName) + std::string(bytes);
}

// The zlib stream of "hello" as one stored deflate block: header 78 01, the block (final, stored,
// length 5 and its complement, the bytes), then the Adler-32 of "hello" (big-endian).
inline const std::string kHelloZlib("\x78\x01" "\x01\x05\x00\xFA\xFF" "hello" "\x06\x2C\x02\x15", 16);
inline const std::string kHelloRawDeflate("\x01\x05\x00\xFA\xFF" "hello", 10);
inline constexpr uint32_t kHelloCrc32 = 0x3610A686;

// "T(text)", "L" and "G" joined by "|".
inline std::string Describe(const TPaper& paper) {
  std::string out;
  for (int i = 0; i < paper.Count(); ++i) {
    if (i > 0) out += '|';
    const TPaperObject* o = paper.Object(i);
    if (auto* t = dynamic_cast<const TTPO*>(o))
      out += "T(" + t->Text() + ")";
    else if (dynamic_cast<const TLPO*>(o))
      out += "L";
    else if (dynamic_cast<const TGPO*>(o))
      out += "G";
    else
      out += "?";
  }
  return out;
}

// Builds a paper from "|"-separated items: "L", "G" (a small PNG-named picture) or any other
// text, which becomes a text run.
inline void Build(TPaper& paper, std::string_view shape) {
  paper.Clear();
  if (shape.empty()) return;
  size_t from = 0;
  for (;;) {
    size_t bar = shape.find('|', from);
    std::string_view item = shape.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
    if (item == "L") {
      paper.Add(std::make_unique<TLPO>());
    } else if (item == "G") {
      auto g = std::make_unique<TGPO>();
      g->SetPicture(kPngPictureFormat, std::string_view("\x89PNG-bytes"));
      paper.Add(std::move(g));
    } else {
      paper.Add(std::make_unique<TTPO>(std::string(item)));
    }
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
}

}  // namespace velk::papertest
