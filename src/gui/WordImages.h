// Pixels of painted words, kept for the paints that follow.
//
// Blending glyphs into the bitmap is most of the cost of painting a long paper. A word (a text
// piece of the paper viewer) whose glyphs leave ink only inside its own text cell paints the same
// pixels wherever it stands on the plain background, so once painted, its pixels are copied
// instead. Words that reach out of their cell, and lines that show a selection, are painted
// from their glyphs as before.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/PaperViewer.h"

namespace velk {

class TWordImages {
 public:
  struct TWord {
    QRect Ink;               // the glyphs' ink relative to the text cell's top left; null for blanks
    int Advance = 0;         // width of the text cell
    bool Contained = false;  // Ink lies inside the text cell
    bool Tall = false;       // a glyph reaches above or below the text cell
    bool Unbounded = false;  // a glyph's ink reaches too far to be measured
    bool Passing = false;    // met for the first time: not kept
    bool Ready = false;      // the Ink rectangle's pixels as painted on the background are kept
    const QRgb* Pixels = nullptr;  // them, row by row
  };

  // The words of a font (with its glyph table) on a background colour, shared by all viewers in
  // the process. The returned set and the words found in it stay valid until the next call: a
  // call may drop every set when together they hold too many pixels or words.
  static TWordImages& For(const QFont& font, const TPaperViewer::TFontTable& table, QRgb background);
  // Drops every set (the next paints capture the words again).
  static void Clear();

  // Where each glyph of a font leaves ink, measured once per font.
  struct TGlyphs {
    explicit TGlyphs(const TPaperViewer::TFontTable& table);
    int Height;
    std::array<int, 256> Advance;
    std::array<QRect, 256> Ink{};  // relative to the pen's x and the text cell's top
    std::array<bool, 256> Tall{};
    std::array<bool, 256> Unbounded{};
  };

  TWordImages(const TGlyphs& glyphs, QRgb background) : Glyphs_(glyphs), Background_(background) {}

  // The word for a text piece. A piece not met before is only measured: it joins the set (and
  // may be kept) when it comes again.
  TWord& Find(std::string_view chars);
  // Takes the word's pixels from bitmap, where it was just painted with its ink at `ink`
  // (bitmap coordinates, inside the bitmap) on the plain background; passing words are not kept.
  void Keep(TWord& word, const QImage& bitmap, const QRect& ink);
  // Copies a ready word into a 32-bit bitmap (its bits, bytes per line and size) with the text
  // cell's top left at `cell`; the part outside the bitmap is left out.
  void Put(const TWord& word, uchar* bits, qsizetype stride, QSize size, QPoint cell) const;

  QRgb Background() const { return Background_; }

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  const TGlyphs& Glyphs_;
  QRgb Background_;
  std::unordered_map<std::string, TWord, THash, std::equal_to<>> Words_;
  std::vector<size_t> MetOnce_;  // hashes of pieces met once, by their low bits
  std::deque<TWord> Passing_;    // those pieces' words for the paint under way
  // The kept pixels of the ready words, in blocks that never move.
  std::vector<std::unique_ptr<QRgb[]>> Blocks_;
  QRgb* Next_ = nullptr;  // the first free pixel of the last block
  qsizetype Free_ = 0;    // how many are free there
};

}  // namespace velk
