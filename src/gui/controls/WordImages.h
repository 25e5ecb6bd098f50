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
//
// A word met for the first time need not be drawn from its glyphs either. Blending a glyph changes
// only the pixels it covers, and each of them the same way wherever the glyph stands on the plain
// background, so a word whose glyphs cover no pixel twice is the glyphs' pixels painted alone
// (their stamps) put side by side. At whole device pixel ratios (1, 2, 3, ...), where every glyph
// stands on whole device pixels, such words are composed from the stamps of their glyphs.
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
    bool Fits = false;       // bounded, and Ink lies inside the columns of the text cell
    bool Contained = false;  // Ink lies inside the text cell: Fits and not Tall
    bool Tall = false;       // a glyph reaches above or below the text cell
    bool Unbounded = false;  // a glyph's ink reaches too far to be measured
    bool Passing = false;    // met for the first time: not kept
    bool Ready = false;      // the Ink rectangle's pixels as painted on the background are kept
    bool Composable = false; // Fits, and no two of its glyphs cover the same pixel (Compose)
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
    std::array<quint32, 256> Glyph;
    QRawFont Raw;
    std::array<QRect, 256> Ink{};  // device pixels, relative to the pen and the baseline
    std::array<bool, 256> Unbounded{};
    // The pixels each glyph covers, row by row of its Ink: a bit for each column from Ink's left,
    // from Masks[MaskAt[c]] on; Wide glyphs (more than 64 columns) have none.
    std::vector<uint64_t> Masks;
    std::array<int, 256> MaskAt{};
    std::array<bool, 256> Wide{};
    // The grid the glyphs were measured in (logical pixels, multiples of 4): its cells, and the
    // pen and baseline in a cell.
    int CellWidth = 0, CellHeight = 0, PenLeft = 0, Baseline = 0;
    // Paints every glyph into its cell of a grid bitmap (of the scale) with a pen colour.
    void PaintGrid(QImage& grid, const QColor& pen) const;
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
  // Puts the stamps of a composable word's glyphs into a bitmap on the plain background, as Put
  // does: the pixels blending the glyphs there gives.
  void Compose(std::string_view chars, uchar* bits, qsizetype stride, QSize size, QPoint cell);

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
  // The stamps: each glyph painted alone on the background, its Ink rectangle's pixels from
  // StampPixels_[StampAt_[c]] on (made at the first Compose).
  void MakeStamps();
  bool Stamps() const;  // whether words can be composed at this set's scale
  std::vector<QRgb> StampPixels_;
  std::array<int, 256> StampAt_{};
  bool StampsMade_ = false;
  // Whether glyph a with its pen at device x xa and glyph b at xb cover a pixel both (x relative
  // to the cell, both on the baseline).
  bool CoverageMeets(unsigned char a, int xa, unsigned char b, int xb) const;
  struct TPlaced {
    unsigned char C;
    int X;           // the pen, device pixels from the cell's origin
    int ReachRight;  // the rightmost ink of this glyph and all before it
  };
  std::vector<TPlaced> Placed_;  // Find's glyphs of the word so far
  std::vector<size_t> MetOnce_;  // hashes of pieces met once, by their low bits
  std::deque<TWord> Passing_;    // those pieces' words for the paint under way
  // The kept pixels of the ready words, in blocks that never move.
  std::vector<std::unique_ptr<QRgb[]>> Blocks_;
  QRgb* Next_ = nullptr;  // the first free pixel of the last block
  qsizetype Free_ = 0;    // how many are free there
};

}  // namespace velk
