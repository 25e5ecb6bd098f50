#include "gui/WordImages.h"

#include <QGlyphRun>
#include <QPainter>
#include <algorithm>
#include <climits>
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

TWordImages& TWordImages::For(const QFont& font, const TPaperViewer::TFontTable& table, QRgb background) {
  TRegistry& r = Registry();
  if (r.Bytes > kPixelBudget || r.Words > kWordBudget) Clear();
  // The key names everything that changes the glyphs' pixels; the font's own key leaves out its
  // hinting, which a viewer on a form inherits from the form.
  const QString fontKey = font.key() + QStringLiteral("|%1|%2|%3")
                                           .arg(table.Height)
                                           .arg(table.Raw.pixelSize())
                                           .arg(int(table.Raw.hintingPreference()));
  std::unique_ptr<TGlyphs>& glyphs = r.Fonts[fontKey];
  if (!glyphs) glyphs = std::make_unique<TGlyphs>(table);
  std::unique_ptr<TWordImages>& set = r.Sets[fontKey + QStringLiteral("|%1").arg(background, 8, 16, QLatin1Char('0'))];
  if (!set) set = std::make_unique<TWordImages>(*glyphs, background);
  set->Passing_.clear();
  return *set;
}

void TWordImages::Clear() {
  TRegistry& r = Registry();
  r.Sets.clear();
  r.Bytes = 0;
  r.Words = 0;
}

// Paints every glyph alone, white on a transparent grid: a pixel any coverage of the glyph
// reaches is no longer transparent. Ink that touches the border of its grid cell may reach
// further and counts as unbounded.
TWordImages::TGlyphs::TGlyphs(const TPaperViewer::TFontTable& table) : Height(table.Height), Advance(table.Advance) {
  // Each grid cell leaves room of `side` pixels left and right of the widest glyph's advance,
  // and of `over` above and below the text cell.
  const int h = std::max(1, Height);
  const int side = h, over = h / 2 + 1;
  const int cellWidth = *std::max_element(Advance.begin(), Advance.end()) + 2 * side;
  const int cellHeight = h + 2 * over;
  QImage grid(16 * cellWidth, 16 * cellHeight, QImage::Format_ARGB32_Premultiplied);
  grid.fill(Qt::transparent);
  {
    QPainter painter(&grid);
    painter.setPen(Qt::white);
    QList<quint32> glyphs;
    QList<QPointF> positions;
    for (int b = 0; b < 256; ++b) {
      glyphs.append(table.Glyph[size_t(b)]);
      positions.append(QPointF((b % 16) * cellWidth + side, (b / 16) * cellHeight + over + table.Ascent));
    }
    QGlyphRun run;
    run.setRawFont(table.Raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  for (int b = 0; b < 256; ++b) {
    const int left = (b % 16) * cellWidth, top = (b / 16) * cellHeight, right = left + cellWidth;
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    for (int y = top; y < top + cellHeight; ++y) {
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
    if (x1 < 0) continue;  // no ink
    const QRect ink(QPoint(x0 - left - side, y0 - top - over), QPoint(x1 - left - side, y1 - top - over));
    Ink[size_t(b)] = ink;
    Unbounded[size_t(b)] = x0 == left || y0 == top || x1 == right - 1 || y1 == top + cellHeight - 1;
    Tall[size_t(b)] = ink.top() < 0 || ink.bottom() >= Height;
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
  int pen = 0;
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;  // the ink's bounds, inclusive
  for (unsigned char c : chars) {
    const QRect& ink = Glyphs_.Ink[c];
    if (!ink.isNull()) {
      x0 = std::min(x0, pen + ink.left());
      x1 = std::max(x1, pen + ink.right());
      y0 = std::min(y0, ink.top());
      y1 = std::max(y1, ink.bottom());
    }
    word.Unbounded = word.Unbounded || Glyphs_.Unbounded[c];
    word.Tall = word.Tall || Glyphs_.Tall[c];
    pen += Glyphs_.Advance[c];
  }
  if (x0 <= x1) word.Ink = QRect(QPoint(x0, y0), QPoint(x1, y1));
  word.Advance = pen;
  word.Contained =
      !word.Unbounded && !word.Tall && (word.Ink.isNull() || (word.Ink.left() >= 0 && word.Ink.right() < pen));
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
  if (word.Ready || word.Passing || !word.Contained || ink.isEmpty() || !bitmap.rect().contains(ink) || bitmap.depth() != 32)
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
