// The paper viewer's painting: every paint goes through one off-screen bitmap of the clip, words
// met before are copied from kept pixels, the rest is drawn glyph by glyph.
#include <QGlyphRun>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPaintEngine>
#include <algorithm>
#include <cmath>

#include "gui/controls/PaperViewer.h"
#include "gui/controls/WordImages.h"

namespace velk {

namespace {

const QColor kPictureFailColor(160, 160, 164);

// Half of the line gap below a line: Spacing / 2 rounded to the nearest, ties to even.
int HalfGapBelow(int spacing) {
  int half = spacing / 2;
  if (spacing % 2 == 1 && half % 2 == 1) ++half;
  return half;
}

QColor Inverted(const QColor& c) { return QColor(c.red() ^ 255, c.green() ^ 255, c.blue() ^ 255); }

// The pixel ratio of the device a painter paints on: the screen's backing store, or the image or
// pixmap a widget is rendered into.
qreal DevicePixelRatio(QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  const QPaintDevice* device = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
  return device ? std::max<qreal>(1, device->devicePixelRatioF()) : 1;
}

QSize DeviceSize(QSize logical, qreal dpr) {
  return QSize(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr)));
}

}  // namespace

// What the blocks of one line paint into: the off-screen bitmap's painter, the colours, the
// half gaps of the line, and the glyphs gathered for one draw call per colour.
struct TPaperPaintContext {
  TPaperPaintContext(QPainter& canvas, const TPaperViewer::TFontTable& font, bool focused, QColor background)
      : Canvas(canvas), Font(font), Focused(focused), Background(background),
        InvertedBackground(Inverted(background)), TextColor(Qt::black) {}
  QPainter& Canvas;
  const TPaperViewer::TFontTable& Font;
  bool Focused;
  QColor Background;
  QColor InvertedBackground;
  QColor TextColor;
  int LineTop = 0;  // bitmap coordinates
  int LineHeight = 0;
  int GapAbove = 0;
  int GapBelow = 0;
  QVector<quint32> Glyphs[2];
  QVector<QPointF> Positions[2];

  // Queues the characters at x with the text cell's top at y; selected ones in inverted colours.
  void AddRun(std::string_view chars, int x, int y, bool selected) {
    const int i = selected ? 1 : 0;
    const qreal baseline = y + Font.Ascent;
    for (unsigned char c : chars) {
      Glyphs[i].append(Font.Glyph[c]);
      Positions[i].append(QPointF(x, baseline));
      x += Font.Advance[c];
    }
  }
  void Flush() {
    for (int i = 0; i < 2; ++i) {
      if (Glyphs[i].isEmpty()) continue;
      QGlyphRun run;
      run.setRawFont(Font.Raw);
      run.setGlyphIndexes(Glyphs[i]);
      run.setPositions(Positions[i]);
      Canvas.setPen(i == 0 ? TextColor : Background);
      Canvas.drawGlyphRun(QPointF(0, 0), run);
      Glyphs[i].clear();
      Positions[i].clear();
    }
  }
  // The selection's extent around a text cell or picture: the half gaps above and below.
  QRect SelectionRect(int x, int y, int width, int height) const {
    return QRect(x, y - GapAbove, width, height + GapAbove + GapBelow);
  }
};

void TTextPaperBlock::Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) {
  const std::string_view chars = Chars();
  const int n = int(chars.size());
  const int selFrom = std::clamp(selOffset, 0, n);
  const int selTo = std::clamp(selOffset + selCount, selFrom, n);
  const bool showSelection = canvas.Focused && selTo > selFrom;
  if (!showSelection) {
    canvas.AddRun(chars, point.x(), point.y(), false);
    return;
  }
  const int x1 = point.x() + OffsetOf(selFrom);
  const int x2 = point.x() + OffsetOf(selTo);
  canvas.Canvas.fillRect(canvas.SelectionRect(x1, point.y(), x2 - x1, GetHeight()), canvas.InvertedBackground);
  canvas.AddRun(chars.substr(0, size_t(selFrom)), point.x(), point.y(), false);
  canvas.AddRun(chars.substr(size_t(selFrom), size_t(selTo - selFrom)), x1, point.y(), true);
  canvas.AddRun(chars.substr(size_t(selTo)), x2, point.y(), false);
}

void TGraphicPaperBlock::Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) {
  const bool selected = canvas.Focused && selCount > 0 && selOffset <= 0 && selOffset + selCount > 0;
  const QRect area(point.x() + 2, point.y(), ImageWidth, ImageHeight);
  if (selected)
    canvas.Canvas.fillRect(canvas.SelectionRect(point.x(), point.y(), GetWidth(), ImageHeight),
                           canvas.InvertedBackground);
  if (!Valid) {
    canvas.Canvas.fillRect(area, selected ? Inverted(kPictureFailColor) : kPictureFailColor);
  } else if (selected) {
    QImage image = Image.convertToFormat(QImage::Format_ARGB32);
    image.invertPixels(QImage::InvertRgb);
    canvas.Canvas.drawImage(area.topLeft(), image);
  } else {
    canvas.Canvas.drawImage(area.topLeft(), Image);
  }
}

void TLineFeedPaperBlock::Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) {
  if (!canvas.Focused || selCount <= 0 || selOffset > 0 || selOffset + selCount <= 0) return;
  canvas.Canvas.fillRect(canvas.SelectionRect(point.x(), canvas.LineTop, 2, canvas.LineHeight),
                         canvas.InvertedBackground);
}

// ---------------------------------------------------------------------------------------------
// TPaperViewer

void TPaperViewer::paintEvent(QPaintEvent* event) {
  EnsureLayout();
  const int b = BorderWidth();
  QPainter screen(this);
  if (b > 0) DrawFrame(screen, rect(), Qt::black, b);
  const QMargins bevel = Bevel_.Margins();
  if (!bevel.isNull()) {
    // The bevel's band in the background colour, then its lines.
    const QRect band = rect().adjusted(b, b, -b, -b);
    const QRect inside = band.marginsRemoved(bevel);
    for (const QRect& part : QRegion(band).subtracted(QRegion(inside))) screen.fillRect(part, Color_);
    Bevel_.Draw(screen, band);
  }
  const QPoint origin = ClientOrigin();
  const int barWidth = ScrollBar_->isVisible() ? ScrollBar_->width() : 0;
  const QRect client(origin.x(), origin.y(),
                     std::max(0, width() - 2 * b - bevel.left() - bevel.right() - barWidth), ClientHeight());
  const QRect clipWidget = event->rect() & client;
  if (clipWidget.isEmpty()) return;
  // Client coordinates of the clip.
  const QRect clip = clipWidget.translated(-origin);
  // The bitmap has the pixels of the device painted on (a scaled screen has more than the
  // widget's logical pixels), so that nothing is painted at 1x and blown up.
  const qreal dpr = DevicePixelRatio(screen);
  QImage bitmap(DeviceSize(clip.size(), dpr), QImage::Format_RGB32);
  bitmap.setDevicePixelRatio(dpr);
  PaintClip(bitmap, clip);
  screen.drawImage(clipWidget.topLeft(), bitmap);
}

// Words whose pixels were kept from an earlier paint are copied into the bitmap instead of
// blending their glyphs again. That gives the same pixels as long as nothing else the paint
// draws touches a copied word's ink: the words whose ink stays inside their own text cells do
// not, and the copies leave out lines that show a selection and words that the ink of another
// word (one reaching out of its cell) overlaps.
void TPaperViewer::PaintClip(QImage& bitmap, const QRect& clip) {
  EnsureLayout();
  bitmap.fill(Color_);
  if (!Lines_.empty()) {
    int first = LineAt(clip.top() + ScrollPos_);
    int last = LineAt(clip.bottom() + ScrollPos_);
    if (first < 0) first = first == -1 ? 0 : int(Lines_.size());
    if (last < 0) last = last == -1 ? -1 : int(Lines_.size()) - 1;
    const int selEnd = SelStart_ + SelLength_;
    const bool focused = hasFocus();
    const QPoint origin(clip.left(), ScrollPos_ + clip.top());  // content point at the bitmap's (0, 0)
    auto cellOf = [&origin](const TPaperBlock& block) { return QPoint(block.X - origin.x(), block.Y - origin.y()); };
    // The words of the painted lines in order, each with its set (one per phase of the device
    // pixels its text cell starts in) and its cell's device origin, and the ink of those reaching
    // above or below their text cells (device pixels of the bitmap).
    const qreal scale = bitmap.devicePixelRatio();
    struct TFound {
      TWordImages::TWord* Word;
      TWordImages* Set;
      QPoint Origin;
    };
    bool copying = !bitmap.isNull() && bitmap.format() == QImage::Format_RGB32 && TWordImages::Supports(scale);
    std::vector<TFound> found;
    std::vector<size_t> lineStart;  // each painted line's first word in found
    std::vector<std::pair<QRect, size_t>> tallInk;  // with the word's place in found
    if (copying) {
      TWordImages::BeginPaint();
      TWordImages* sets[16] = {};
      const QRgb background = bitmap.pixel(0, 0);
      for (int i = first; i <= last && copying; ++i) {
        lineStart.push_back(found.size());
        for (const auto& block : Lines_[size_t(i)]->Blocks) {
          const TTextPaperBlock* text = block->AsText();
          if (!text) continue;
          const QPoint cell = cellOf(*block);
          int phaseX = 0, phaseY = 0;
          const QPoint device(TWordImages::DevicePixel(cell.x(), scale, &phaseX),
                              TWordImages::DevicePixel(cell.y(), scale, &phaseY));
          TWordImages*& set = sets[phaseY * 4 + phaseX];
          if (!set) set = &TWordImages::For(font(), FontTable(), background, scale, phaseX, phaseY);
          TWordImages::TWord& word = set->Find(text->Chars());
          if (word.Unbounded) {
            copying = false;  // nothing is copied in this paint
            break;
          }
          if (word.Tall) tallInk.emplace_back(word.Ink.translated(device), found.size());
          found.push_back({&word, set, device});
        }
      }
    }
    QPainter canvas(&bitmap);
    uchar* const bits = copying ? bitmap.bits() : nullptr;
    const qsizetype stride = bitmap.bytesPerLine();
    TPaperPaintContext context(canvas, FontTable(), focused, Color_);
    std::vector<std::pair<QRect, size_t>> hazards;  // ink a copy must not meet, and whose it is
    std::vector<std::pair<TFound, QRect>> painted;  // words to keep after the line
    size_t next = 0;                             // the line's first word in found
    for (int i = first; i <= last; ++i) {
      const TPaperLine& line = *Lines_[size_t(i)];
      context.LineTop = line.Top - origin.y();
      context.LineHeight = line.Height;
      context.GapAbove = i == 0 ? 0 : Spacing_ / 2;
      context.GapBelow = i == int(Lines_.size()) - 1 ? 0 : HalfGapBelow(Spacing_);
      const bool copy = copying && !(focused && SelLength_ > 0 && SelStart_ < line.FirstPos + line.Length &&
                                     selEnd > line.FirstPos);
      if (copy) {
        // The ink reaching out of other cells that comes into this line's rows (a copy's ink
        // stays inside its own cell, so only that can meet it).
        const int bandTop = TWordImages::DevicePixel(line.Top - origin.y(), scale);
        const int bandBottom = TWordImages::DevicePixel(line.Top + line.Height - origin.y(), scale) + 1;
        hazards.clear();
        for (const auto& r : tallInk)
          if (r.first.top() <= bandBottom && r.first.bottom() >= bandTop) hazards.push_back(r);
        size_t k = next;
        for (const auto& block : line.Blocks)
          if (block->AsText()) {
            const TFound& f = found[k];
            if (!f.Word->Contained && !f.Word->Tall) hazards.emplace_back(f.Word->Ink.translated(f.Origin), k);
            ++k;
          }
      }
      for (const auto& block : line.Blocks) {
        const TTextPaperBlock* text = copying ? block->AsText() : nullptr;
        const size_t index = next;
        const TFound* f = text ? &found[next++] : nullptr;
        const QPoint point = cellOf(*block);
        // A word reaching above or below its cell is copied too when its ink meets no other:
        // none of the line before (painted already), and the words after it see it as a hazard.
        if (copy && f && (f->Word->Contained || (f->Word->Tall && f->Word->Fits))) {
          const QRect ink = f->Word->Ink.translated(f->Origin);
          auto meets = [&ink, index](const std::pair<QRect, size_t>& r) {
            return r.second != index && r.first.intersects(ink);
          };
          bool clear = std::none_of(hazards.begin(), hazards.end(), meets);
          if (clear && f->Word->Tall && i > first) {
            const size_t lineIndex = size_t(i - first);
            for (size_t j = lineStart[lineIndex - 1]; j < lineStart[lineIndex] && clear; ++j)
              clear = !found[j].Word->Ink.translated(found[j].Origin).intersects(ink);
          }
          if (clear) {
            if (f->Word->Ready) {
              f->Set->Put(*f->Word, bits, stride, bitmap.size(), f->Origin);
            } else if (f->Word->Composable) {
              f->Set->Compose(text->Chars(), bits, stride, bitmap.size(), f->Origin);
              painted.emplace_back(*f, ink);
            } else {
              context.AddRun(text->Chars(), point.x(), point.y(), false);
              painted.emplace_back(*f, ink);
            }
            continue;
          }
        }
        const int from = std::max(SelStart_, block->Pos);
        const int to = std::min(selEnd, block->Pos + block->GetLength());
        const int count = std::max(0, to - from);
        block->Paint(context, point, count, count > 0 ? from - block->Pos : 0);
      }
      context.Flush();
      for (const auto& [f, ink] : painted) f.Set->Keep(*f.Word, bitmap, ink);
      painted.clear();
    }
  }
  if (!CaretRect_.isEmpty() && hasFocus() && !ReadOnly_) {
    QPainter canvas(&bitmap);
    canvas.fillRect(CaretRect_.translated(-clip.topLeft() - ClientOrigin()), Qt::black);
  }
}

}  // namespace velk
