#include "gui/controls/WordImages.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace velk {

namespace {

// Together the sets keep at most this many bytes of pixels and this many words; past either,
// everything is dropped at the next paint and captured anew.
constexpr qsizetype kPixelBudget = 16 * 1024 * 1024;
constexpr size_t kWordBudget = 50000;
constexpr qsizetype kBlockPixels = 64 * 1024;  // the kept pixels come in blocks of this many
constexpr size_t kMetOnceSlots = 16 * 1024;

struct TRegistry {
  std::map<QString, std::unique_ptr<TWordImages::TGlyphs>> Fonts;  // kept for the process
  std::map<QString, std::unique_ptr<TWordImages>> Sets;
  qsizetype Bytes = 0;
  size_t Words = 0;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

bool TWordImages::Supports(qreal scale) {
  const qreal quarters = scale * 4;
  return scale >= 1 && scale <= 8 && std::abs(quarters - std::round(quarters)) < 1e-9;
}

namespace {

unsigned& CurrentPaint() {
  static unsigned paint = 0;
  return paint;
}

int Quarters(qreal scale) { return int(std::lround(scale * 4)); }

int FloorDiv4(int v) { return v >= 0 ? v / 4 : -((-v + 3) / 4); }

int RoundUp4(int v) { return (v + 3) / 4 * 4; }

// Where the rasteriser puts a glyph whose pen lies `quarters` quarters of a device pixel right of
// a device pixel: in the pixel the pen falls in; and its baseline: at the nearest pixel edge
// (halves downwards). Its pixels are the same at every such position.
int GlyphPixelX(int quarters) { return FloorDiv4(quarters); }
int GlyphPixelY(int quarters) { return FloorDiv4(quarters + 2); }

}  // namespace

int TWordImages::DevicePixel(int logical, qreal scale, int* phase) {
  const int v = Quarters(scale) * logical;
  const int pixel = FloorDiv4(v);
  if (phase) *phase = v - 4 * pixel;
  return pixel;
}

void TWordImages::BeginPaint() {
  ++CurrentPaint();
  TRegistry& r = Registry();
  if (r.Bytes > kPixelBudget || r.Words > kWordBudget) Clear();
}

TWordImages& TWordImages::For(const QFont& font, const TPaperViewer::TFontTable& table, QRgb background, qreal scale,
                              int phaseX, int phaseY) {
  TRegistry& r = Registry();
  // The key names everything that changes the glyphs' pixels; the font's own key leaves out its
  // hinting, which a viewer on a form inherits from the form.
  const QString fontKey = font.key() + QStringLiteral("|%1|%2|%3|%4")
                                           .arg(table.Height)
                                           .arg(table.Raw.pixelSize())
                                           .arg(int(table.Raw.hintingPreference()))
                                           .arg(Quarters(scale));
  std::unique_ptr<TGlyphs>& glyphs = r.Fonts[fontKey];
  if (!glyphs) glyphs = std::make_unique<TGlyphs>(table, scale);
  std::unique_ptr<TWordImages>& set =
      r.Sets[fontKey + QStringLiteral("|%1|%2|%3").arg(background, 8, 16, QLatin1Char('0')).arg(phaseX).arg(phaseY)];
  if (!set) set = std::make_unique<TWordImages>(*glyphs, background, phaseX, phaseY);
  if (set->Paint_ != CurrentPaint()) {
    set->Passing_.clear();
    set->Paint_ = CurrentPaint();
  }
  return *set;
}

void TWordImages::Clear() {
  TRegistry& r = Registry();
  r.Sets.clear();
  r.Bytes = 0;
  r.Words = 0;
}

// Paints every glyph alone, white on a transparent grid at the scale: a device pixel any
// coverage of the glyph reaches is no longer transparent. Each glyph stands with its pen and
// baseline on whole device pixels; ink that touches the border of its grid cell may reach further
// and counts as unbounded.
TWordImages::TGlyphs::TGlyphs(const TPaperViewer::TFontTable& table, qreal scale)
    : Height(table.Height), Ascent(table.Ascent), Scale(scale), Advance(table.Advance), Glyph(table.Glyph),
      Raw(table.Raw) {
  // Logical grid measures in multiples of 4, so that they fall on whole device pixels: room of
  // the text height left and right of the widest glyph's advance, and of half of it above and
  // below the text cell.
  const int k = Quarters(scale);
  const int h = std::max(1, Height);
  const int over = h / 2 + 1;
  const int penLeft = RoundUp4(h);
  const int cellWidth = RoundUp4(penLeft + *std::max_element(Advance.begin(), Advance.end()) + h);
  const int baseline = RoundUp4(over + Ascent);
  const int cellHeight = RoundUp4(baseline + (h - Ascent) + over);
  CellWidth = cellWidth;
  CellHeight = cellHeight;
  PenLeft = penLeft;
  Baseline = baseline;
  auto device = [k](int logical) { return k * logical / 4; };
  QImage grid(device(16 * cellWidth), device(16 * cellHeight), QImage::Format_ARGB32_Premultiplied);
  grid.setDevicePixelRatio(scale);
  grid.fill(Qt::transparent);
  PaintGrid(grid, Qt::white);
  const int cw = device(cellWidth), ch = device(cellHeight);
  for (int b = 0; b < 256; ++b) {
    const int left = (b % 16) * cw, top = (b / 16) * ch, right = left + cw;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = top; y < top + ch; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(grid.constScanLine(y));
      int a = left;
      while (a < right && row[a] == 0) ++a;
      if (a == right) continue;
      int z = right - 1;
      while (row[z] == 0) --z;
      x0 = std::min(x0, a);
      x1 = std::max(x1, z);
      y0 = std::min(y0, y);
      y1 = y;
    }
    MaskAt[size_t(b)] = int(Masks.size());
    if (x1 < 0) continue;  // no ink
    const QPoint origin(left + device(penLeft), top + device(baseline));
    Ink[size_t(b)] = QRect(QPoint(x0, y0) - origin, QPoint(x1, y1) - origin);
    Unbounded[size_t(b)] = x0 == left || y0 == top || x1 == right - 1 || y1 == top + ch - 1;
    Wide[size_t(b)] = x1 - x0 + 1 > 64;
    if (Wide[size_t(b)]) continue;
    for (int y = y0; y <= y1; ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(grid.constScanLine(y));
      uint64_t mask = 0;
      for (int x = x0; x <= x1; ++x)
        if (row[x] != 0) mask |= uint64_t(1) << (x - x0);
      Masks.push_back(mask);
    }
  }
}

bool TWordImages::Stamps() const { return Quarters(Glyphs_.Scale) % 4 == 0; }

bool TWordImages::CoverageMeets(unsigned char a, int xa, unsigned char b, int xb) const {
  const QRect &inkA = Glyphs_.Ink[a], &inkB = Glyphs_.Ink[b];
  const int top = std::max(inkA.top(), inkB.top()), bottom = std::min(inkA.bottom(), inkB.bottom());
  const uint64_t* maskA = Glyphs_.Masks.data() + Glyphs_.MaskAt[a] + (top - inkA.top());
  const uint64_t* maskB = Glyphs_.Masks.data() + Glyphs_.MaskAt[b] + (top - inkB.top());
  const int d = (xb + inkB.left()) - (xa + inkA.left());  // b's first column in a's
  if (d >= 64 || d <= -64) return false;
  for (int y = top; y <= bottom; ++y, ++maskA, ++maskB)
    if (d >= 0 ? (*maskA >> d) & *maskB : (*maskB >> -d) & *maskA) return true;
  return false;
}

void TWordImages::TGlyphs::PaintGrid(QImage& grid, const QColor& pen) const {
  QPainter painter(&grid);
  painter.setPen(pen);
  QList<quint32> glyphs;
  QList<QPointF> positions;
  for (int b = 0; b < 256; ++b) {
    glyphs.append(Glyph[size_t(b)]);
    positions.append(QPointF((b % 16) * CellWidth + PenLeft, (b / 16) * CellHeight + Baseline));
  }
  QGlyphRun run;
  run.setRawFont(Raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  painter.drawGlyphRun(QPointF(0, 0), run);
}

// The glyphs painted as a paint paints them (black, on the background, in a bitmap of the scale),
// each alone in a cell of the grid they were measured in.
void TWordImages::MakeStamps() {
  StampsMade_ = true;
  const TGlyphs& g = Glyphs_;
  const int k = Quarters(g.Scale);
  auto device = [k](int logical) { return k * logical / 4; };
  QImage grid(device(16 * g.CellWidth), device(16 * g.CellHeight), QImage::Format_RGB32);
  grid.setDevicePixelRatio(g.Scale);
  grid.fill(Background_);
  g.PaintGrid(grid, Qt::black);
  const int cw = device(g.CellWidth), ch = device(g.CellHeight);
  for (int b = 0; b < 256; ++b) {
    StampAt_[size_t(b)] = int(StampPixels_.size());
    const QRect& ink = g.Ink[size_t(b)];
    if (ink.isNull()) continue;
    const QPoint origin((b % 16) * cw + device(g.PenLeft), (b / 16) * ch + device(g.Baseline));
    const QRect at = ink.translated(origin);
    for (int y = at.top(); y <= at.bottom(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(grid.constScanLine(y));
      StampPixels_.insert(StampPixels_.end(), row + at.left(), row + at.right() + 1);
    }
  }
}

void TWordImages::Compose(std::string_view chars, uchar* bits, qsizetype stride, QSize size, QPoint cell) {
  if (!StampsMade_) MakeStamps();
  const TGlyphs& g = Glyphs_;
  const int s = Quarters(g.Scale) / 4;
  const int baseline = cell.y() + s * g.Ascent;
  int pen = 0;
  for (unsigned char c : chars) {
    const QRect& ink = g.Ink[c];
    if (!ink.isNull()) {
      const int left = cell.x() + s * pen + ink.left();
      // the columns inside the bitmap
      const int lo = std::clamp(-left, 0, 64), hi = std::clamp(size.width() - left, 0, 64);
      const auto below = [](int n) { return n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; };
      const uint64_t inside = below(hi) & ~below(lo);
      const uint64_t* mask = g.Masks.data() + g.MaskAt[c];
      const QRgb* from = StampPixels_.data() + StampAt_[c];
      for (int y = baseline + ink.top(); y <= baseline + ink.bottom(); ++y, ++mask, from += ink.width()) {
        if (y < 0 || y >= size.height()) continue;
        QRgb* row = reinterpret_cast<QRgb*>(bits + qsizetype(y) * stride);
        for (uint64_t m = *mask & inside; m; m &= m - 1) {
          const int i = std::countr_zero(m);
          row[left + i] = from[i];
        }
      }
    }
    pen += g.Advance[c];
  }
}

TWordImages::TWord& TWordImages::Find(std::string_view chars) {
  auto it = Words_.find(chars);
  if (it != Words_.end()) return it->second;
  // Most pieces of a long paper are met once: those are not worth a place in the set.
  if (MetOnce_.empty()) MetOnce_.resize(kMetOnceSlots);
  const size_t hash = THash{}(chars);
  size_t& slot = MetOnce_[hash % kMetOnceSlots];
  const bool again = slot == hash;
  slot = hash;
  TWord word;
  // The glyphs stand where the rasteriser puts them: the pen and the baseline from the cell's
  // phase on, each in the device pixel it falls in.
  const int k = Quarters(Glyphs_.Scale);
  const int baseline = GlyphPixelY(PhaseY_ + k * Glyphs_.Ascent);
  int pen = 0;
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // the ink's bounds, inclusive
  for (unsigned char c : chars) {
    const QRect& ink = Glyphs_.Ink[c];
    if (!ink.isNull()) {
      const int x = GlyphPixelX(PhaseX_ + k * pen);
      x0 = std::min(x0, x + ink.left());
      x1 = std::max(x1, x + ink.right());
      y0 = std::min(y0, baseline + ink.top());
      y1 = std::max(y1, baseline + ink.bottom());
    }
    word.Unbounded = word.Unbounded || Glyphs_.Unbounded[c];
    pen += Glyphs_.Advance[c];
  }
  if (x0 <= x1) word.Ink = QRect(QPoint(x0, y0), QPoint(x1, y1));
  // The device pixels wholly inside the text cell.
  const int left = PhaseX_ > 0 ? 1 : 0, top = PhaseY_ > 0 ? 1 : 0;
  const int right = FloorDiv4(PhaseX_ + k * pen), bottom = FloorDiv4(PhaseY_ + k * Glyphs_.Height);
  word.Tall = !word.Ink.isNull() && (word.Ink.top() < top || word.Ink.bottom() >= bottom);
  word.Fits = !word.Unbounded && (word.Ink.isNull() || (word.Ink.left() >= left && word.Ink.right() < right));
  word.Contained = word.Fits && !word.Tall;
  // Composable when no two glyphs cover one pixel (two glyphs whose ink rectangles lie apart
  // cannot).
  if (word.Fits && !word.Ink.isNull() && Stamps()) {
    const int s = k / 4;
    word.Composable = true;
    Placed_.clear();
    int at = 0, inkRight = INT_MIN;
    for (unsigned char c : chars) {
      const QRect& ink = Glyphs_.Ink[c];
      if (!ink.isNull()) {
        if (Glyphs_.Wide[c]) {
          word.Composable = false;
          break;
        }
        const int x = s * at;
        if (x + ink.left() <= inkRight) {
          for (size_t j = Placed_.size(); j-- > 0 && word.Composable;) {
            const TPlaced& p = Placed_[j];
            if (p.ReachRight < x + ink.left()) break;  // neither it nor a glyph before it reaches here
            if (p.X + Glyphs_.Ink[p.C].right() >= x + ink.left() && CoverageMeets(p.C, p.X, c, x))
              word.Composable = false;
          }
          if (!word.Composable) break;
        }
        inkRight = std::max(inkRight, x + ink.right());
        Placed_.push_back({c, x, inkRight});
      }
      at += Glyphs_.Advance[c];
    }
  }
  // Blanks leave nothing to copy.
  word.Ready = word.Contained && word.Ink.isNull();
  if (!again) {
    word.Passing = true;
    return Passing_.emplace_back(std::move(word));
  }
  ++Registry().Words;
  return Words_.emplace(std::string(chars), std::move(word)).first->second;
}

void TWordImages::Keep(TWord& word, const QImage& bitmap, const QRect& ink) {
  if (word.Ready || word.Passing || !word.Fits || ink.isEmpty() || !bitmap.rect().contains(ink) || bitmap.depth() != 32)
    return;
  const qsizetype width = ink.width(), count = width * ink.height();
  if (count > Free_) {
    const qsizetype size = std::max(kBlockPixels, count);
    Blocks_.push_back(std::make_unique_for_overwrite<QRgb[]>(size_t(size)));
    Next_ = Blocks_.back().get();
    Free_ = size;
    Registry().Bytes += size * 4;
  }
  QRgb* to = Next_;
  Next_ += count;
  Free_ -= count;
  word.Pixels = to;
  for (int y = ink.top(); y <= ink.bottom(); ++y, to += width)
    std::memcpy(to, reinterpret_cast<const QRgb*>(bitmap.constScanLine(y)) + ink.left(), size_t(width) * 4);
  word.Ready = true;
}

void TWordImages::Put(const TWord& word, uchar* bits, qsizetype stride, QSize size, QPoint cell) const {
  if (word.Ink.isNull()) return;
  const QRect at = word.Ink.translated(cell);
  const QRect target = at & QRect(QPoint(0, 0), size);
  if (target.isEmpty()) return;
  const qsizetype width = at.width();
  const QRgb* from = word.Pixels + (target.top() - at.top()) * width + (target.left() - at.left());
  uchar* to = bits + qsizetype(target.top()) * stride + qsizetype(target.left()) * 4;
  for (int y = 0; y < target.height(); ++y, from += width, to += stride)
    std::memcpy(to, from, size_t(target.width()) * 4);
}

}  // namespace velk
