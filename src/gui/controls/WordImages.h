// Pixels of painted words, kept for the paints that follow.
//
// Blending glyphs into the bitmap is most of the cost of painting a long paper. A word (a text
// piece of the paper viewer) whose glyphs leave ink only inside its own text cell paints the same
// pixels wherever it stands on the plain background, so once painted, its pixels are copied
// instead. Words that reach out of their cell, and lines that show a selection, are painted
// from their glyphs as before.
//
// On a scaled device (a device pixel ratio in whole quarters: 1.25, 1.5, 2, ...) the words are
// kept in device pixels. A text cell then starts at a fraction of a device pixel (its phase, in
// quarters), and the glyphs' pixels depend on it: each phase has words of its own.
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

#include "gui/controls/PaperViewer.h"

namespace velk {

class TWordImages {
 public:
  struct TWord {
    QRect Ink;               // the glyphs' ink relative to the cell's device origin (the device
                             // pixel the text cell's top left falls in); null for blanks
    bool Contained = false;  // Ink lies inside the text cell
    bool Tall = false;       // a glyph reaches above or below the text cell
    bool Unbounded = false;  // a glyph's ink reaches too far to be measured
    bool Passing = false;    // met for the first time: not kept
    bool Ready = false;      // the Ink rectangle's pixels as painted on the background are kept
    const QRgb* Pixels = nullptr;  // them, row by row
  };

  // Whether words can be kept at a device pixel ratio: whole quarters from 1 up.
  static bool Supports(qreal scale);
  // Starts a paint: drops every set when together they hold too many pixels or words. The sets
  // and words found during the paint stay valid until the next BeginPaint.
  static void BeginPaint();
  // The words of a font (with its glyph table) on a background colour at a device pixel ratio
  // (Supports) and a phase (quarters of a device pixel, 0 to 3, right of and below the device
  // pixel a text cell's top left falls in), shared by all viewers in the process.
  static TWordImages& For(const QFont& font, const TPaperViewer::TFontTable& table, QRgb background,
                          qreal scale = 1, int phaseX = 0, int phaseY = 0);
  // Drops every set (the next paints capture the words again).
  static void Clear();
  // The device pixel a logical coordinate falls in at a scale of Supports, and the phase there.
  static int DevicePixel(int logical, qreal scale, int* phase = nullptr);

  // Where each glyph of a font leaves ink at a scale, measured once per font and scale.
  struct TGlyphs {
    TGlyphs(const TPaperViewer::TFontTable& table, qreal scale);
    int Height;
    int Ascent;
    qreal Scale;
    std::array<int, 256> Advance;
    std::array<QRect, 256> Ink{};  // device pixels, relative to the pen and the baseline
    std::array<bool, 256> Unbounded{};
  };

  TWordImages(const TGlyphs& glyphs, QRgb background, int phaseX, int phaseY)
      : Glyphs_(glyphs), Background_(background), PhaseX_(phaseX), PhaseY_(phaseY) {}

  // The word for a text piece. A piece not met before is only measured: it joins the set (and
  // may be kept) when it comes again.
  TWord& Find(std::string_view chars);
  // Takes the word's pixels from bitmap, where it was just painted with its ink at `ink`
  // (bitmap coordinates, inside the bitmap) on the plain background; passing words are not kept.
  void Keep(TWord& word, const QImage& bitmap, const QRect& ink);
  // Copies a ready word into a 32-bit bitmap (its bits, bytes per line and size in device pixels)
  // with the cell's device origin at `cell`; the part outside the bitmap is left out.
  void Put(const TWord& word, uchar* bits, qsizetype stride, QSize size, QPoint cell) const;

  QRgb Background() const { return Background_; }

 private:
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  const TGlyphs& Glyphs_;
  QRgb Background_;
  int PhaseX_, PhaseY_;
  unsigned Paint_ = 0;  // the paint whose passing words Passing_ holds
  std::unordered_map<std::string, TWord, THash, std::equal_to<>> Words_;
  std::vector<size_t> MetOnce_;  // hashes of pieces met once, by their low bits
  std::deque<TWord> Passing_;    // those pieces' words for the paint under way
  // The kept pixels of the ready words, in blocks that never move.
  std::vector<std::unique_ptr<QRgb[]>> Blocks_;
  QRgb* Next_ = nullptr;  // the first free pixel of the last block
  qsizetype Free_ = 0;    // how many are free there
};

}  // namespace velk
