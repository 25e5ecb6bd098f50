/*
 * Shows a paper of text runs, pictures and line feeds as wrapped lines in a Qt widget, and edits
 * it when the viewer is not read-only. Paper, font and size changes only mark the layout stale;
 * EnsureLayout rebuilds lines and blocks when next needed, so code that reads Lines_ must have
 * gone through it first. Caret, selection and blocks share one numbering of positions that starts
 * at 0 and runs across the whole paper. Mouse and keys turn content points into positions with
 * LineAt and PositionAtPoint, then move the caret through MoveCaret. Edits end in ReplaceRange,
 * which changes the paper, lays it out again and places the caret after the inserted part.
 */
#include "gui/PaperViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>
#include <QBuffer>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "gui/Fonts.h"
#include "gui/GuiText.h"
#include "gui/Shell.h"
#include "gui/WordImages.h"
#include "tech/Errors.h"
#include "tech/Text.h"

namespace velk {

namespace {

enum : int { kUnknownPictureType = 6030 };

// Stands for "no pending press": once PressPoint_ equals it, mouse moves extend the selection
// without a distance test.
constexpr QPoint kNoPoint(INT_MAX, INT_MAX);
const QColor kPictureFailColor(160, 160, 164);

// Half of the line gap below a line: Spacing / 2 rounded to the nearest, ties to even.
int HalfGapBelow(int spacing) {
  // Spacing 3 halves to 1, which is odd, so the result is 2; spacing 5 halves to 2 and stays 2.
  // Even spacings are halved exactly.
  int half = spacing / 2;
  if (spacing % 2 == 1 && half % 2 == 1) ++half;
  return half;
}

// XOR with 255 flips each channel, so inverting twice gives the colour back: 160 becomes 95 and 95
// becomes 160. Alpha is not carried over.
QColor Inverted(const QColor& c) { return QColor(c.red() ^ 255, c.green() ^ 255, c.blue() ^ 255); }

}  // namespace

// What the blocks of one line paint into: the off-screen bitmap's painter, the colours, the
// half gaps of the line, and the glyphs gathered for one draw call per colour.
struct TPaperPaintContext {
  TPaperPaintContext(QPainter& canvas, const TPaperViewer::TFontTable& font, bool focused, QColor background)
      : Canvas(canvas), Font(font), Focused(focused), Background(background),
        InvertedBackground(Inverted(background)), TextColor(Qt::black) {}
  QPainter& Canvas;
  // Borrowed from the viewer, whose table is dropped on a font change, so a context must not live
  // longer than one paint.
  const TPaperViewer::TFontTable& Font;
  bool Focused;
  QColor Background;
  QColor InvertedBackground;
  QColor TextColor;
  // PaintClip sets this and the next three fields for each line before its blocks paint; the
  // blocks only read them.
  int LineTop = 0;  // bitmap coordinates
  int LineHeight = 0;
  int GapAbove = 0;
  int GapBelow = 0;
  // Index 0 gathers plain glyphs, drawn in TextColor; index 1 gathers selected ones, drawn in
  // Background over a fill of InvertedBackground.
  QVector<quint32> Glyphs[2];
  QVector<QPointF> Positions[2];

  // Queues the characters at x with the text cell's top at y; selected ones in inverted colours.
  void AddRun(std::string_view chars, int x, int y, bool selected) {
    const int i = selected ? 1 : 0;
    // Glyph positions refer to the baseline, while blocks are placed by the top of their text
    // cell, so the ascent is added here.
    const qreal baseline = y + Font.Ascent;
    // The loop variable must be unsigned: bytes from 128 up would give negative table indexes as a
    // signed char.
    for (unsigned char c : chars) {
      Glyphs[i].append(Font.Glyph[c]);
      Positions[i].append(QPointF(x, baseline));
      // Uses the same whole-pixel advances as TextWidth, so painted characters stand exactly where
      // the layout and the hit tests expect them.
      x += Font.Advance[c];
    }
  }
  // AddRun only queues, while selection fills are drawn at once. Flushing after all blocks of a
  // line therefore puts the glyphs on top of the fills, even where ink reaches into a neighbour's
  // cell.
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
    // With half gaps of 2 and 2, a cell at y 20 with height 16 is filled from 18 over 20 rows, so
    // the fill reaches into the space between lines.
    return QRect(x, y - GapAbove, width, height + GapAbove + GapBelow);
  }
};

// ---------------------------------------------------------------------------------------------
// Blocks

bool TPaperLine::EndsWithLineFeed() const {
  return !Blocks.empty() && dynamic_cast<const TLineFeedPaperBlock*>(Blocks.back().get()) != nullptr;
}

// Width_ leaves out trailing spaces and Advance_ includes them. With 7-pixel letters and 4-pixel
// spaces, "ab" plus two spaces has width 14 and advance 22: the wrap test uses the first, the
// start of the next block the second.
TTextPaperBlock::TTextPaperBlock(TPaperViewer* viewer, const TTPO* source, int start, int count)
    : TPaperBlock(viewer, source), Start(start), Count(count) {
  const std::string_view chars = Chars();
  size_t visible = chars.size();
  while (visible > 0 && chars[visible - 1] == ' ') --visible;
  Width_ = viewer->TextWidth(chars.substr(0, visible));
  Advance_ = Width_ + viewer->TextWidth(chars.substr(visible));
}

// Start counts from 1, hence the subtraction. The view points into the source's own string and
// becomes invalid when that text changes; the min keeps substr from throwing if the text is now
// shorter than Start.
std::string_view TTextPaperBlock::Chars() const {
  const std::string& text = static_cast<const TTPO*>(Source)->Text();
  const size_t from = std::min(text.size(), size_t(Start - 1));
  return std::string_view(text).substr(from, size_t(Count));
}

int TTextPaperBlock::GetHeight() const { return Viewer->TextHeight(); }

// Offsets at or below 0 give 0, and offsets past the end give the full advance, because substr
// cuts the count to what is there.
int TTextPaperBlock::OffsetOf(int n) const {
  if (n <= 0) return 0;
  return Viewer->TextWidth(Chars().substr(0, size_t(n)));
}

// Finds the character under x by adding up advances, then chooses the nearer edge. With 8-pixel
// characters x = 3 gives 0, while x = 4 gives 1, because 2 * (8 - 4) <= 8.
int TTextPaperBlock::PositionAt(int x) const {
  const auto& font = Viewer->FontTable();
  const std::string_view chars = Chars();
  int right = 0;
  for (int i = 0; i < int(chars.size()); ++i) {
    const int width = font.Advance[static_cast<unsigned char>(chars[size_t(i)])];
    right += width;
    if (right > x) {
      // The last character never yields Count: that position already belongs to the next block,
      // and the caller wants one inside this block.
      if (2 * (right - x) <= width && i < Count - 1) return i + 1;
      return i;
    }
  }
  return Count - 1;
}

// The selection arrives relative to the block and is cut to its characters. The text is then
// queued in up to three parts, before, inside and after the selection, which join without gaps
// because whole-pixel advances add up the same however the run is split.
void TTextPaperBlock::Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) {
  const std::string_view chars = Chars();
  const int n = int(chars.size());
  const int selFrom = std::clamp(selOffset, 0, n);
  const int selTo = std::clamp(selOffset + selCount, selFrom, n);
  // A selection shows only while the viewer has focus, and pictures and line feeds keep to the
  // same rule.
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

// Either output pointer may be null. Both names are written before decoding starts, so after a
// failure they can already hold values; DecodedPicture overwrites them for that reason.
QImage DecodePaperPicture(const TGPO& picture, std::string* typeName, std::string* extension) {
  const TPictureView data = picture.GetPictureView();
  QByteArray format;
  if (data.FormatName == kPngPictureFormat) {
    format = "png";
    if (typeName) *typeName = "PNG";
    if (extension) *extension = "png";
  } else if (data.FormatName == kJpegPictureFormat) {
    format = "jpeg";
    if (typeName) *typeName = "JPEG";
    if (extension) *extension = "jpg";
  } else {
    Raise("Unknown graphic class: \"%s\".", data.FormatName);
  }
  // fromRawData does not copy, so the picture must keep its bytes until reading ends. The buffer
  // and the reader are locals and do not outlive the call.
  QByteArray bytes = QByteArray::fromRawData(data.Bytes.data(), qsizetype(data.Bytes.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // The reader's allocation limit stays on: a picture claiming a huge size is refused.
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  QImage image = reader.read();
  if (image.isNull()) Raise("Can't decode picture: %s.", reader.errorString().toStdString());
  return image;
}

// Takes the image from the viewer's cache, so a new layout does not decode it again. A picture
// that fails to decode gets a 64 by 64 placeholder and still takes its place in lines and
// positions.
TGraphicPaperBlock::TGraphicPaperBlock(TPaperViewer* viewer, const TGPO* source) : TPaperBlock(viewer, source) {
  const TPaperViewer::TDecodedPicture& decoded = viewer->DecodedPicture(*source);
  Valid = !decoded.Image.isNull();
  Image = decoded.Image;
  ImageWidth = Valid ? Image.width() : 64;
  ImageHeight = Valid ? Image.height() : 64;
  TypeName = decoded.TypeName;
  Extension = decoded.Extension;
}

void TGraphicPaperBlock::Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) {
  // A picture is selected whole or not at all: the selection has to cover offset 0 of the block.
  const bool selected = canvas.Focused && selCount > 0 && selOffset <= 0 && selOffset + selCount > 0;
  // The picture is drawn 2 pixels in from the block's left edge, while the selection fill starts
  // at the edge itself.
  const QRect area(point.x() + 2, point.y(), ImageWidth, ImageHeight);
  if (selected)
    canvas.Canvas.fillRect(canvas.SelectionRect(point.x(), point.y(), GetWidth(), ImageHeight),
                           canvas.InvertedBackground);
  if (!Valid) {
    canvas.Canvas.fillRect(area, selected ? Inverted(kPictureFailColor) : kPictureFailColor);
  } else if (selected) {
    // The conversion makes a separate image, so the inversion does not touch the cached one.
    // InvertRgb leaves alpha alone, so transparent parts stay transparent over the selection fill.
    QImage image = Image.convertToFormat(QImage::Format_ARGB32);
    image.invertPixels(QImage::InvertRgb);
    canvas.Canvas.drawImage(area.topLeft(), image);
  } else {
    canvas.Canvas.drawImage(area.topLeft(), Image);
  }
}

int TLineFeedPaperBlock::GetHeight() const { return Viewer->TextHeight(); }

// A line feed has nothing to draw unless it is selected; then a bar 2 pixels wide marks it.
void TLineFeedPaperBlock::Paint(TPaperPaintContext& canvas, QPoint point, int selCount, int selOffset) {
  if (!canvas.Focused || selCount <= 0 || selOffset > 0 || selOffset + selCount <= 0) return;
  // Takes the top and height of the line, not of the block, so the mark spans the whole line even
  // when a tall picture stands in it.
  canvas.Canvas.fillRect(canvas.SelectionRect(point.x(), canvas.LineTop, 2, canvas.LineHeight),
                         canvas.InvertedBackground);
}

// ---------------------------------------------------------------------------------------------
// TPaperViewer

TPaperViewer::TPaperViewer(QWidget* parent) : QWidget(parent), Paper_(std::make_unique<TPaper>()) {
  PressPoint_ = kNoPoint;
  resize(300, 200);
  setFont(PointFont(QStringLiteral("Arial"), 12));
  // Qt no longer clears the background, so paintEvent has to fill each pixel of the client area
  // itself; PaintClip starts with a full fill for this.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  // Without tracking, Qt would send moves only while a button is held, and the listeners would
  // miss plain hovering.
  setMouseTracking(true);
  ScrollBar_ = new QScrollBar(Qt::Vertical, this);
  ScrollBar_->setRange(0, 0);
  ScrollBar_->hide();
  // ScrollTo sets the bar's value itself. The flag keeps that change from coming back here as if
  // the user had scrolled.
  connect(ScrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!SettingScroll_) ScrollTo(value);
  });
  // Qt emits actionTriggered after moving the slider position but before taking it over as the
  // value. For the step, page and end actions, writing the position here therefore replaces the
  // bar's own step with a line-aligned one.
  connect(ScrollBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    const int before = ScrollPos_;
    int target = before;
    // Our own stepping replaces the bar's: compute from the current position, then restore it so
    // the step functions see where the view is.
    SettingScroll_ = true;
    ScrollBar_->setSliderPosition(before);
    SettingScroll_ = false;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: ScrollLineUp(); break;
      case QAbstractSlider::SliderSingleStepAdd: ScrollLineDown(); break;
      case QAbstractSlider::SliderPageStepSub: ScrollPageUp(); break;
      case QAbstractSlider::SliderPageStepAdd: ScrollPageDown(); break;
      case QAbstractSlider::SliderToMinimum: ScrollTop(); break;
      case QAbstractSlider::SliderToMaximum: ScrollBottom(); break;
      default: return;  // thumb tracking follows valueChanged
    }
    target = ScrollPos_;
    SettingScroll_ = true;
    ScrollBar_->setSliderPosition(target);
    SettingScroll_ = false;
  });
  AutoScroll_ = new QTimer(this);
  AutoScroll_->setInterval(100);
  connect(AutoScroll_, &QTimer::timeout, this, [this] { AutoScrollStep(); });
  SetReadOnly(false);
  // The callback captures this, so the destructor has to detach it.
  Paper_->SetOnChange([this](TPaper&) { PaperChanged(); });
  PlaceScrollBar();
}

// Runs before the members are destroyed, so a notification sent while the paper goes away can't
// reach a half-destroyed viewer.
TPaperViewer::~TPaperViewer() { Paper_->SetOnChange(nullptr); }

void TPaperViewer::SetBorder(bool value) {
  if (Border_ == value) return;
  Border_ = value;
  // The border shifts and shortens the bar, so the bar is placed again along with the new layout.
  PlaceScrollBar();
  Invalidate();
}

void TPaperViewer::SetMargin(int value) {
  VELK_ASSERT(value >= 0);
  if (Margin_ == value) return;
  Margin_ = value;
  Invalidate();
}

void TPaperViewer::SetSpacing(int value) {
  VELK_ASSERT(value >= 0);
  if (Spacing_ == value) return;
  Spacing_ = value;
  Invalidate();
}

// Does not return early on an unchanged value, because the constructor uses this call to set the
// first cursor.
void TPaperViewer::SetReadOnly(bool value) {
  ReadOnly_ = value;
  setCursor(ReadOnly_ ? Qt::ArrowCursor : Qt::IBeamCursor);
  ScheduleCaretUpdate();
  update();
}

// Colour has no effect on measurements, so a repaint is enough and the layout stays.
void TPaperViewer::SetColor(const QColor& value) {
  if (Color_ == value) return;
  Color_ = value;
  update();
}

void TPaperViewer::SetNoScrollBar(bool value) {
  if (NoScrollBar_ == value) return;
  NoScrollBar_ = value;
  // With this flag set, Layout skips UpdateScrollRange, so nothing else would hide the bar or
  // reset the offset. MaxScroll then returns 0 and the view stays at the top.
  if (NoScrollBar_) {
    ScrollBar_->hide();
    ScrollPos_ = 0;
  }
  Invalidate();
}

// The pointer is borrowed, so a listener must be removed before it is destroyed. One added twice
// is called twice, and a single removal takes out both entries.
void TPaperViewer::AddMouseListener(IPaperMouseListener* listener) { MouseListeners_.push_back(listener); }

void TPaperViewer::RemoveMouseListener(IPaperMouseListener* listener) {
  MouseListeners_.erase(std::remove(MouseListeners_.begin(), MouseListeners_.end(), listener),
                        MouseListeners_.end());
}

// Built on first use after start or after a font change, with one entry for each of the 256 byte
// values. References to it end when changeEvent resets the table.
const TPaperViewer::TFontTable& TPaperViewer::FontTable() const {
  if (!FontTable_) {
    auto table = std::make_unique<TFontTable>();
    const QFont f = font();
    const QFontMetrics metrics(f);
    table->Raw = QRawFont::fromFont(f);
    table->Ascent = metrics.ascent();
    table->Height = metrics.height();
    QString all;
    // Appends exactly one QChar for each byte value, so index b in the string is byte b; the glyph
    // and advance lookups below depend on that.
    for (int b = 0; b < 256; ++b) all.append(QChar(char16_t(Cp1251ToUnicode(static_cast<unsigned char>(b)))));
    const QList<quint32> glyphs = table->Raw.glyphIndexesForString(all);
    for (int b = 0; b < 256; ++b) {
      // If the font returns fewer glyphs than characters, the rest get index 0, the glyph for
      // missing characters.
      table->Glyph[size_t(b)] = b < glyphs.size() ? glyphs[b] : 0;
      // A failed measurement counts as 0.
      table->Advance[size_t(b)] = std::max(0, metrics.horizontalAdvance(all.at(b)));
    }
    FontTable_ = std::move(table);
  }
  return *FontTable_;
}

// Adds whole-pixel advances byte by byte, without kerning. Any split of a run thus adds up to the
// same width, which caret offsets, hit tests and partly selected text rely on.
int TPaperViewer::TextWidth(std::string_view chars) const {
  const auto& table = FontTable();
  int width = 0;
  for (unsigned char c : chars) width += table.Advance[c];
  return width;
}

int TPaperViewer::TextHeight() const { return FontTable().Height; }

// The cache is keyed by the picture's address. An address can be used again and a picture can get
// new content, so the stored data is compared before the decoded image is reused.
const TPaperViewer::TDecodedPicture& TPaperViewer::DecodedPicture(const TGPO& picture) {
  auto [it, fresh] = Pictures_.try_emplace(&picture);
  TDecodedPicture& decoded = it->second;
  if (fresh || decoded.Data != picture.Data()) {
    decoded.Data = picture.Data();
    try {
      decoded.Image = DecodePaperPicture(picture, &decoded.TypeName, &decoded.Extension);
    } catch (const std::exception&) {
      // Failures are cached too, as a null image, so a bad picture is not decoded again on each
      // layout. All three fields are set because decoding may have filled the names before it
      // failed.
      decoded.Image = QImage();
      decoded.TypeName = ToCp1251(ResText(kUnknownPictureType));
      decoded.Extension.clear();
    }
  }
  // Stamps the entry as used in this layout; Layout drops entries with an older stamp once all
  // blocks exist.
  decoded.Layout = LayoutCount_;
  return decoded;
}

int TPaperViewer::ClientHeight() const { return std::max(0, height() - 2 * BorderWidth()); }

// Takes off the bar's width even while the bar is hidden. Otherwise showing it would narrow the
// text, change the wrapping and possibly hide it again. A 300-pixel widget without border and with
// a 16-pixel bar gives 284.
int TPaperViewer::AvailableWidth() const {
  int w = width() - 2 * BorderWidth();
  if (!NoScrollBar_) w -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  return w;
}

// The selection is reset, as its positions may no longer fit the text. CaretPos_ stays, and the
// next Layout cuts it to the new end.
void TPaperViewer::PaperChanged() {
  LayoutValid_ = false;
  update();
  ScheduleCaretUpdate();
  SelStart_ = 0;
  SelLength_ = 0;
}

// Only marks and schedules, so several setters called in a row cost one layout.
void TPaperViewer::Invalidate() {
  LayoutValid_ = false;
  update();
  ScheduleCaretUpdate();
}

void TPaperViewer::EnsureLayout() {
  // Qt may hold back the resize event of a hidden widget, so the size is compared here as well.
  // During a layout a changed size is ignored, since Layout must not be entered twice.
  if (!LayoutValid_ || (LayoutSize_ != size() && !InLayout_)) Layout();
}

const std::vector<std::unique_ptr<TPaperLine>>& TPaperViewer::Lines() {
  EnsureLayout();
  return Lines_;
}

int TPaperViewer::ContentHeight() {
  EnsureLayout();
  return ContentHeight_;
}

bool TPaperViewer::EndsWithLineFeed() {
  EnsureLayout();
  return !Lines_.empty() && Lines_.back()->EndsWithLineFeed();
}

int TPaperViewer::GetContentHeight() {
  EnsureLayout();
  int h = ContentHeight_;
  // A final line feed leaves an empty line that has no entry in Lines_, so its height is added
  // here. With height 100, text height 18 and spacing 4 the result is 122.
  if (EndsWithLineFeed()) h += TextHeight() + Spacing_;
  return h;
}

int TPaperViewer::EndPosition() {
  EnsureLayout();
  if (Lines_.empty()) return 0;
  // The position after the last unit of the paper. The caret may stand there, but no block
  // contains it.
  return Lines_.back()->FirstPos + Lines_.back()->Length;
}

// Centres each block in its line, so it must run after the last block has set the line's height. A
// 16-pixel text in a 64-pixel line at top 10 gets Y = 10 + 32 - 8 = 34. Then y moves on to the top
// of the next line.
void TPaperViewer::FinishLine(TPaperLine* line, int& y) {
  for (auto& block : line->Blocks) block->Y = line->Top + line->Height / 2 - block->GetHeight() / 2;
  y += line->Height + Spacing_;
}

// Builds everything anew in two passes: paper objects become blocks, then blocks are placed into
// lines. Block and line pointers taken before the call are invalid after it.
void TPaperViewer::Layout() {
  VELK_ASSERT(!InLayout_);
  InLayout_ = true;
  // Clears the flag on every way out, including the early return below and an exception from
  // building a block.
  struct Done {
    bool& Flag;
    ~Done() { Flag = false; }
  } done{InLayout_};
  const int W = AvailableWidth();
  Lines_.clear();
  // Set together with LayoutSize_ before the work starts, so an EnsureLayout call reached from
  // inside the layout returns instead of starting another one.
  LayoutValid_ = true;
  LayoutSize_ = size();
  ++LayoutCount_;
  // Without a parent no lines are built. The ParentChange event marks the layout stale, so they
  // appear once the viewer is put somewhere.
  if (!parentWidget()) {
    ContentHeight_ = 2 * Margin_;
    Pictures_.clear();
    return;
  }
  // Blocks of the objects in order.
  std::vector<std::unique_ptr<TPaperBlock>> blocks;
  for (int i = 0; i < Paper_->Count(); ++i) {
    const TPaperObject* object = Paper_->Object(i);
    if (const auto* text = dynamic_cast<const TTPO*>(object)) {
      const std::string& s = text->Text();
      size_t start = 0;
      for (size_t k = 1; k <= s.size(); ++k) {
        // A block ends where a space is followed by a non-space, so each word keeps the spaces
        // after it. "ab  cd" splits at k = 4 into start 1, count 4 and start 5, count 2. An empty
        // text gives no block.
        if (k == s.size() || (s[k] != ' ' && s[k - 1] == ' ')) {
          blocks.push_back(std::make_unique<TTextPaperBlock>(this, text, int(start + 1), int(k - start)));
          start = k;
        }
      }
    } else if (const auto* picture = dynamic_cast<const TGPO*>(object)) {
      blocks.push_back(std::make_unique<TGraphicPaperBlock>(this, picture));
    } else {
      blocks.push_back(std::make_unique<TLineFeedPaperBlock>(this, object));
    }
  }
  // Placing.
  TPaperLine* line = nullptr;
  int x = 0, y = Margin_, pos = 0;
  for (auto& owned : blocks) {
    TPaperBlock* block = owned.get();
    const bool lineFeed = !block->AsText() && dynamic_cast<TLineFeedPaperBlock*>(block) != nullptr;
    // The test uses the width without trailing spaces, so these may hang over the margin. With W =
    // 284, margin 4 and x = 250, a 30-pixel word stays and a 31-pixel one wraps. A line feed stays
    // on the line it ends, and a block too wide for any line stands alone in one.
    if (line && !lineFeed && !line->Blocks.empty() && x + block->GetWidth() > W - Margin_) {
      FinishLine(line, y);
      line = nullptr;
    }
    if (!line) {
      auto fresh = std::make_unique<TPaperLine>();
      fresh->Index = int(Lines_.size());
      fresh->Top = y;
      fresh->FirstPos = pos;
      line = fresh.get();
      Lines_.push_back(std::move(fresh));
      x = Margin_;
    }
    block->X = x;
    block->Pos = pos;
    block->Line = line;
    pos += block->GetLength();
    line->Length += block->GetLength();
    x += block->GetAdvance();
    line->Height = std::max(line->Height, block->GetHeight());
    line->Blocks.push_back(std::move(owned));
    // A line feed closes its line, but the next line is created only when another block follows.
    // That is why a paper ending in a line feed needs extra care in the height, caret and key
    // code.
    if (lineFeed) {
      FinishLine(line, y);
      line = nullptr;
    }
  }
  if (line) FinishLine(line, y);
  // Pictures no longer in the paper are forgotten.
  std::erase_if(Pictures_, [this](const auto& entry) { return entry.second.Layout != LayoutCount_; });
  if (Lines_.empty())
    ContentHeight_ = 2 * Margin_;
  else
    ContentHeight_ = Lines_.back()->Top + Lines_.back()->Height + Margin_;
  // After an edit the paper may be shorter, and pos now holds its total length.
  CaretPos_ = std::min(CaretPos_, pos);
  if (!NoScrollBar_) UpdateScrollRange();
}

void TPaperViewer::PlaceScrollBar() {
  const int b = BorderWidth();
  const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  ScrollBar_->setGeometry(width() - b - w, b, w, std::max(0, height() - 2 * b));
}

// Callers need no current layout, because GetContentHeight sees to it. UpdateScrollRange works the
// same limit out by itself, since it runs inside the layout.
int TPaperViewer::MaxScroll() {
  if (NoScrollBar_) return 0;
  return std::max(0, GetContentHeight() - ClientHeight());
}

void TPaperViewer::UpdateScrollRange() {
  // Called at the end of a layout: GetContentHeight may use the fresh lines only.
  int content = ContentHeight_;
  if (!Lines_.empty() && Lines_.back()->EndsWithLineFeed()) content += TextHeight() + Spacing_;
  const int max = std::max(0, content - ClientHeight());
  // setRange may cut the bar's value and emit valueChanged, which would start ScrollTo in the
  // middle of a layout.
  SettingScroll_ = true;
  ScrollBar_->setRange(0, max);
  ScrollBar_->setPageStep(std::max(1, ClientHeight()));
  ScrollBar_->setSingleStep(std::max(1, TextHeight()));
  ScrollBar_->setVisible(max > 0);
  if (ScrollPos_ > max) ScrollPos_ = max;
  ScrollBar_->setValue(ScrollPos_);
  SettingScroll_ = false;
}

void TPaperViewer::ScrollTo(int position) {
  EnsureLayout();
  // Callers may pass targets outside the range, such as a page above the top; this clamp is what
  // keeps them in bounds.
  position = std::clamp(position, 0, MaxScroll());
  if (position != ScrollPos_) {
    ScrollPos_ = position;
    SettingScroll_ = true;
    ScrollBar_->setValue(position);
    SettingScroll_ = false;
  }
  update();
  ScheduleCaretUpdate();
}

void TPaperViewer::ScrollLineUp() {
  const int pos = ScrollPos_;
  const int index = LineAt(pos);
  if (index == -2) return;
  if (index == -1) {
    ScrollTo(0);
    return;
  }
  const TPaperLine& line = *Lines_[size_t(index)];
  int target = line.Top;
  if (target == pos) target = index == 0 ? 0 : Lines_[size_t(index - 1)]->Top;
  if (index == 0) target = 0;
  ScrollTo(target);
}

// Aligns the view's bottom with a line's bottom. With height 100 and scroll 0, a line from 90 to
// 108 gives ScrollTo(8); the next call finds it aligned and goes on to the following line.
void TPaperViewer::ScrollLineDown() {
  const int ch = ClientHeight();
  const int bottom = ScrollPos_ + ch;  // first content row below the view
  const int index = LineAt(bottom - 1);
  if (index == -1) return;
  if (index == -2 || index == int(Lines_.size()) - 1) {
    // May ask for one pixel too many; ScrollTo cuts it to the end.
    ScrollTo(GetContentHeight() - ch + 1);
    return;
  }
  const TPaperLine& line = *Lines_[size_t(index)];
  if (line.Top + line.Height != bottom) {
    ScrollTo(line.Top + line.Height - ch);
    return;
  }
  const TPaperLine& next = *Lines_[size_t(index + 1)];
  ScrollTo(next.Top + next.Height - ch);
}

void TPaperViewer::ScrollPageUp() { ScrollTo(ScrollPos_ - ClientHeight()); }
void TPaperViewer::ScrollPageDown() { ScrollTo(ScrollPos_ + ClientHeight()); }
void TPaperViewer::ScrollTop() { ScrollTo(0); }
void TPaperViewer::ScrollBottom() { ScrollTo(GetContentHeight() - ClientHeight()); }

bool TPaperViewer::ScrollByWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos) {
  (void)shift;
  (void)mousePos;
  // Returning false makes wheelEvent ignore the event, so a parent can scroll when the whole paper
  // already fits.
  if (NoScrollBar_ || ClientHeight() >= GetContentHeight()) return false;
  // A usual wheel notch of 120 moves the view 40 pixels; positive deltas go up.
  ScrollTo(ScrollPos_ - wheelDelta / 3);
  return true;
}

int TPaperViewer::LineAt(int y) {
  EnsureLayout();
  if (y < Margin_) return -1;
  if (y >= ContentHeight_ - Margin_) return -2;
  // Lines run down the content: the first one whose bottom lies below y.
  const auto it = std::partition_point(Lines_.begin(), Lines_.end(),
                                       [y](const auto& line) { return y >= line->Top + line->Height; });
  return it == Lines_.end() ? -2 : (*it)->Index;
}

TPaperBlock* TPaperViewer::BlockAt(const TPaperLine& line, int x) {
  if (x < Margin_) return nullptr;
  int right = Margin_;
  for (const auto& block : line.Blocks) {
    // Adds up the same advances as Layout, so the trailing spaces of a word belong to its hit
    // area.
    right += block->GetAdvance();
    if (x < right) return block.get();
  }
  return nullptr;
}

// An index past the last line means the empty line after a final line feed and gives the end
// position; without that line feed it is cut to the last line.
int TPaperViewer::PositionAtPoint(int lineIndex, int x) {
  EnsureLayout();
  if (Lines_.empty()) return 0;
  const int last = int(Lines_.size()) - 1;
  if (lineIndex > last && Lines_.back()->EndsWithLineFeed()) return EndPosition();
  const TPaperLine& line = *Lines_[size_t(std::clamp(lineIndex, 0, last))];
  if (TPaperBlock* block = BlockAt(line, x)) return block->Pos + block->PositionAt(x - block->X);
  if (line.Index == last && !line.EndsWithLineFeed()) return EndPosition();
  // Past the last block the caret goes before the line's last unit, because the position after it
  // is already the start of the next line. On a line ended by a line feed that is the place just
  // before the line feed.
  return line.FirstPos + line.Length - 1;
}

// Returns null for the end position, since no block holds it; callers read null as "after
// everything".
TPaperBlock* TPaperViewer::BlockAtPosition(int position) {
  EnsureLayout();
  for (const auto& line : Lines_) {
    if (position < line->FirstPos || position >= line->FirstPos + line->Length) continue;
    for (const auto& block : line->Blocks)
      if (position >= block->Pos && position < block->Pos + block->GetLength()) return block.get();
  }
  return nullptr;
}

// Only y changes, because the view does not scroll sideways.
QPoint TPaperViewer::ContentPoint(QPoint client) const { return QPoint(client.x(), client.y() + ScrollPos_); }

void TPaperViewer::SetSelection(int start, int length) {
  EnsureLayout();
  const int end = EndPosition();
  start = std::clamp(start, 0, end);
  // Cut to what is left after start: with end 10, start 8 and length 5 the length becomes 2.
  length = std::clamp(length, 0, end - start);
  SelStart_ = start;
  SelLength_ = length;
  update();
}

// ---------------------------------------------------------------------------------------------
// Painting

void TPaperViewer::paintEvent(QPaintEvent* event) {
  EnsureLayout();
  const int b = BorderWidth();
  QPainter screen(this);
  if (b > 0) {
    // drawRect with a one-pixel pen covers one pixel more than the given size, hence the - 1 on
    // both sides.
    screen.setPen(Qt::black);
    screen.drawRect(QRect(0, 0, width() - 1, height() - 1));
  }
  const int barWidth = ScrollBar_->isVisible() ? ScrollBar_->width() : 0;
  const QRect client(b, b, std::max(0, width() - 2 * b - barWidth), ClientHeight());
  const QRect clipWidget = event->rect() & client;
  // Nothing is left to do when only the border or the bar's strip needs painting, and the bitmap
  // below must not be empty.
  if (clipWidget.isEmpty()) return;
  // Client coordinates of the clip.
  const QRect clip = clipWidget.translated(-b, -b);
  QImage bitmap(clip.size(), QImage::Format_RGB32);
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
    // The words of the painted lines in order, and the ink of those reaching above or below
    // their text cells (bitmap coordinates).
    TWordImages* words = nullptr;
    // Holds one entry for each text block of the painted lines, in painting order. The loops below
    // walk it with k and next and must stay in step with the blocks.
    std::vector<TWordImages::TWord*> found;
    std::vector<QRect> tallInk;
    if (!bitmap.isNull() && bitmap.format() == QImage::Format_RGB32 && bitmap.devicePixelRatio() == 1.0) {
      // The kept pixels have text already blended with the background, so the set is chosen by the
      // background as the bitmap stores it. The bitmap has just been filled, so any of its pixels
      // would do.
      words = &TWordImages::For(font(), FontTable(), bitmap.pixel(0, 0));
      for (int i = first; i <= last && words; ++i)
        for (const auto& block : Lines_[size_t(i)]->Blocks) {
          const TTextPaperBlock* text = block->AsText();
          if (!text) continue;
          TWordImages::TWord& word = words->Find(text->Chars());
          if (word.Unbounded) {
            words = nullptr;  // nothing is copied in this paint
            break;
          }
          // Tall ink is gathered from all painted lines, because it can reach into the lines above
          // and below its own.
          if (word.Tall) tallInk.push_back(word.Ink.translated(cellOf(*block)));
          found.push_back(&word);
        }
    }
    QPainter canvas(&bitmap);
    // Put writes straight into the bitmap's memory, not through the painter.
    uchar* const bits = words ? bitmap.bits() : nullptr;
    const qsizetype stride = bitmap.bytesPerLine();
    TPaperPaintContext context(canvas, FontTable(), focused, Color_);
    std::vector<QRect> hazards;                                   // ink a copy must not meet
    std::vector<std::pair<TWordImages::TWord*, QRect>> painted;  // words to keep after the line
    size_t next = 0;                                              // the line's first word in found
    for (int i = first; i <= last; ++i) {
      const TPaperLine& line = *Lines_[size_t(i)];
      context.LineTop = line.Top - origin.y();
      context.LineHeight = line.Height;
      // The first line gets no half gap above and the last none below, so a selection fill does
      // not run into the margins.
      context.GapAbove = i == 0 ? 0 : Spacing_ / 2;
      context.GapBelow = i == int(Lines_.size()) - 1 ? 0 : HalfGapBelow(Spacing_);
      // An overlap test on half-open ranges: a selection of 5 to 8 does not touch a line starting
      // at 8, so that line can still be copied.
      const bool copy = words && !(focused && SelLength_ > 0 && SelStart_ < line.FirstPos + line.Length &&
                                   selEnd > line.FirstPos);
      if (copy) {
        // Starts from the tall ink of all lines and adds words of this line whose ink leaves their
        // cell sideways; those matter only to their neighbours in the line.
        hazards = tallInk;
        size_t k = next;
        for (const auto& block : line.Blocks)
          if (block->AsText()) {
            const TWordImages::TWord& word = *found[k++];
            if (!word.Contained && !word.Tall) hazards.push_back(word.Ink.translated(cellOf(*block)));
          }
      }
      for (const auto& block : line.Blocks) {
        const TTextPaperBlock* text = words ? block->AsText() : nullptr;
        // Advances for each text block, whether or not it is copied; skipping one would pair later
        // blocks with the wrong words.
        TWordImages::TWord* word = text ? found[next++] : nullptr;
        const QPoint point = cellOf(*block);
        if (copy && word && word->Contained) {
          const QRect ink = word->Ink.translated(point);
          // A word whose ink meets a hazard is not copied but falls through to normal painting,
          // where overlapping ink blends properly.
          if (std::none_of(hazards.begin(), hazards.end(), [&ink](const QRect& r) { return r.intersects(ink); })) {
            if (word->Ready) {
              words->Put(*word, bits, stride, bitmap.size(), point);
            } else {
              context.AddRun(text->Chars(), point.x(), point.y(), false);
              painted.emplace_back(word, ink);
            }
            continue;
          }
        }
        // Cuts the selection to the block: a selection of 3 to 9 on a block of 5 to 8 gives from
        // 5, count 3 and offset 0.
        const int from = std::max(SelStart_, block->Pos);
        const int to = std::min(selEnd, block->Pos + block->GetLength());
        const int count = std::max(0, to - from);
        block->Paint(context, point, count, count > 0 ? from - block->Pos : 0);
      }
      context.Flush();
      // Must follow Flush, because until then the glyphs are only queued and the bitmap holds no
      // ink to keep.
      for (const auto& [word, ink] : painted) words->Keep(*word, bitmap, ink);
      painted.clear();
    }
  }
  // Drawn after all words have been kept, so no caret pixels get into their images. CaretRect_ is
  // in widget coordinates, so border and clip origin are taken off.
  if (!CaretRect_.isEmpty() && hasFocus() && !ReadOnly_) {
    QPainter canvas(&bitmap);
    const int b = BorderWidth();
    canvas.fillRect(CaretRect_.translated(-clip.topLeft() - QPoint(b, b)), Qt::black);
  }
}

// ---------------------------------------------------------------------------------------------
// State changes

void TPaperViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceScrollBar();
  if (!InLayout_) LayoutValid_ = false;
  update();
  ScheduleCaretUpdate();
  // Skipped while a click is giving focus, so the content does not move under the mouse before the
  // press is turned into a position.
  if (hasFocus() && !FocusingByClick_) ScrollCaretIntoView();
}

void TPaperViewer::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    Lines_.clear();
    LayoutValid_ = false;
  } else if (event->type() == QEvent::FontChange) {
    // The widths stored in the blocks come from the old table, so the layout is dropped along with
    // it.
    FontTable_.reset();
    LayoutValid_ = false;
    update();
  }
  QWidget::changeEvent(event);
}

// Gathers any number of requests into one queued call. It runs after the current event, when the
// state has settled and a layout may be done; Qt drops it if the viewer is destroyed first.
void TPaperViewer::ScheduleCaretUpdate() {
  if (CaretUpdatePosted_) return;
  CaretUpdatePosted_ = true;
  QMetaObject::invokeMethod(this, [this] { UpdateCaret(); }, Qt::QueuedConnection);
}

void TPaperViewer::UpdateCaret() {
  // Cleared first, so a change made while the caret is being worked out can post another update.
  CaretUpdatePosted_ = false;
  QRect rect;
  if (!ReadOnly_ && hasFocus()) {
    const int b = BorderWidth();
    const QRect caret = CaretGeometry(CaretPos_);
    // The caret is 2 pixels wide and starts one pixel left of its position: x = 50 covers 49 and
    // 50. The rectangle stays empty when the viewer is read-only or has no focus.
    rect = QRect(caret.x() - 1 + b, caret.y() - ScrollPos_ + b, 2, caret.height());
  }
  if (rect != CaretRect_) {
    update(CaretRect_);
    CaretRect_ = rect;
    update(CaretRect_);
  }
}

void TPaperViewer::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  ScheduleCaretUpdate();
  update();
}

void TPaperViewer::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Cleared at once instead of through the queued update; the full repaint then removes caret and
  // selection together.
  CaretRect_ = QRect();
  AutoScroll_->stop();
  update();
}

// Scrolls as little as possible and only in the directions allowed by up and down. The first line
// scrolls to 0 and the last to the end, so the margins come into view as well.
void TPaperViewer::MakeLineVisible(int lineIndex, bool up, bool down) {
  EnsureLayout();
  if (lineIndex < 0 || lineIndex >= int(Lines_.size())) return;
  const TPaperLine& line = *Lines_[size_t(lineIndex)];
  const int ch = ClientHeight();
  const int top = line.Top, bottom = line.Top + line.Height;
  if (top >= ScrollPos_ && bottom <= ScrollPos_ + ch) return;
  if (up && top < ScrollPos_) {
    ScrollTo(lineIndex == 0 ? 0 : top);
  } else if (down && line.Height <= ch && bottom > ScrollPos_ + ch) {
    ScrollTo(lineIndex == int(Lines_.size()) - 1 ? GetContentHeight() - ch : bottom - ch);
  }
}

void TPaperViewer::ScrollCaretIntoView() {
  EnsureLayout();
  if (CaretPos_ >= EndPosition()) {
    ScrollTo(GetContentHeight() - ClientHeight());
    return;
  }
  if (TPaperBlock* block = BlockAtPosition(CaretPos_)) MakeLineVisible(block->Line->Index, true, true);
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

void TPaperViewer::MoveCaret(int position, bool extend) {
  EnsureLayout();
  position = std::clamp(position, 0, EndPosition());
  if (!extend) {
    SelAnchor_ = position;
    SelStart_ = position;
    SelLength_ = 0;
  } else {
    // With nothing selected, the old caret becomes the fixed end. From caret 5, extending to 9
    // selects 5 to 9; extending next to 2 keeps the anchor at 5 and selects 2 to 5.
    if (SelLength_ == 0) SelAnchor_ = CaretPos_;
    SelStart_ = std::min(SelAnchor_, position);
    SelLength_ = std::abs(position - SelAnchor_);
  }
  CaretPos_ = position;
  update();
  ScheduleCaretUpdate();
}

// Selects a word with its trailing spaces, a picture or a line feed, and puts the caret behind it.
// At the end of the paper there is no block and nothing changes.
void TPaperViewer::SelectBlockAt(int position) {
  TPaperBlock* block = BlockAtPosition(position);
  if (!block) return;
  SelAnchor_ = block->Pos;
  SelStart_ = block->Pos;
  SelLength_ = block->GetLength();
  CaretPos_ = block->Pos + block->GetLength();
  update();
  ScheduleCaretUpdate();
}

void TPaperViewer::HandlePress(QMouseEvent* event, bool doublePress) {
  const QPoint widgetPoint = event->position().toPoint();
  const QPoint client = widgetPoint - QPoint(BorderWidth(), BorderWidth());
  if (event->button() == Qt::LeftButton) {
    // The press that gives focus places the caret but starts no drag, so moving on with the button
    // held does not select.
    if (!hasFocus() && focusPolicy() != Qt::NoFocus) {
      FocusingByClick_ = true;
      setFocus(Qt::MouseFocusReason);
      FocusingByClick_ = false;
      DragSelecting_ = false;
    } else if (hasFocus()) {
      PressPoint_ = client;
      DragSelecting_ = true;
    }
    const QPoint content = ContentPoint(client);
    if (!ReadOnly_) {
      int index = LineAt(content.y());
      if (index == -1) index = 0;
      // One past the last index tells PositionAtPoint that the point lies below the lines.
      if (index == -2) index = int(Lines().size());
      // The double press follows a single one at the same point; the caret is put there again
      // in case the single press was not seen.
      MoveCaret(PositionAtPoint(index, content.x()), !doublePress && (event->modifiers() & Qt::ShiftModifier));
      // Remembers the column for Up, Down and the page keys, which keep it while passing over
      // shorter lines.
      CaretX_ = CaretGeometry(CaretPos_).x();
      if (doublePress) SelectBlockAt(CaretPos_);
      if (rect().contains(widgetPoint)) AutoScroll_->start();
    }
    const int index = LineAt(content.y());
    if (index >= 0 && BlockAt(*Lines_[size_t(index)], content.x())) emit OnContentClick(this);
  }
  // Iterates over a copy, because a listener may add or remove listeners while being called. One
  // removed during the round is still called in it.
  const auto listeners = MouseListeners_;
  for (IPaperMouseListener* l : listeners)
    l->PaperMouseDown(this, event->button(), event->modifiers(), client.x(), client.y());
}

void TPaperViewer::mousePressEvent(QMouseEvent* event) { HandlePress(event, false); }

void TPaperViewer::mouseDoubleClickEvent(QMouseEvent* event) { HandlePress(event, true); }

void TPaperViewer::mouseMoveEvent(QMouseEvent* event) {
  const QPoint client = event->position().toPoint() - QPoint(BorderWidth(), BorderWidth());
  if (!(event->buttons() & Qt::LeftButton)) DragSelecting_ = false;
  if (!ReadOnly_ && hasFocus() && DragSelecting_) {
    // The mouse must move more than 4 pixels on one axis before a press becomes a drag, so a
    // slightly shaky click does not select. Once passed, the threshold stays off until the next
    // press.
    if (PressPoint_ != kNoPoint && (std::abs(client.x() - PressPoint_.x()) > 4 ||
                                    std::abs(client.y() - PressPoint_.y()) > 4))
      PressPoint_ = kNoPoint;
    if (PressPoint_ == kNoPoint) {
      const QPoint content = ContentPoint(client);
      int index = LineAt(content.y());
      if (index == -1) index = 0;
      if (index == -2) index = int(Lines().size());
      MoveCaret(PositionAtPoint(index, content.x()), true);
      // Starting a running timer begins its 100 milliseconds anew, so the next step comes that
      // long after the last move.
      AutoScroll_->start();
    }
  }
  const auto listeners = MouseListeners_;
  for (IPaperMouseListener* l : listeners) l->PaperMouseMove(this, event->modifiers(), client.x(), client.y());
}

void TPaperViewer::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint client = event->position().toPoint() - QPoint(BorderWidth(), BorderWidth());
  // The timer is not stopped here; AutoScrollStep stops it on the next tick when it finds no drag.
  DragSelecting_ = false;
  const auto listeners = MouseListeners_;
  for (IPaperMouseListener* l : listeners)
    l->PaperMouseUp(this, event->button(), event->modifiers(), client.x(), client.y());
}

int TPaperViewer::AutoScrollDelta(int d) {
  if (d == 0) return 0;
  // Divides by 16 and rounds away from zero, so even one pixel outside the view scrolls: 1 and 16
  // give 1, 17 gives 2 and -17 gives -2.
  return (d + 15 * (d > 0 ? 1 : -1)) / 16;
}

void TPaperViewer::AutoScrollStep() {
  if (ReadOnly_ || !hasFocus() || !DragSelecting_) {
    AutoScroll_->stop();
    return;
  }
  // Reads the cursor directly, because a mouse held still outside the view sends no move events.
  const QPoint client = mapFromGlobal(QCursor::pos()) - QPoint(BorderWidth(), BorderWidth());
  const int ch = ClientHeight();
  int d = 0;
  if (client.y() < 0)
    d = client.y();
  else if (client.y() >= ch)
    d = client.y() - ch + 1;
  if (d == 0) return;
  ScrollTo(ScrollPos_ + AutoScrollDelta(d));
  // Computed after scrolling, so the selection reaches the line that has just come under the
  // mouse.
  const QPoint content = ContentPoint(client);
  int index = LineAt(content.y());
  if (index == -1) index = 0;
  if (index == -2) index = int(Lines().size());
  MoveCaret(PositionAtPoint(index, content.x()), true);
}

void TPaperViewer::wheelEvent(QWheelEvent* event) {
  if (ScrollByWheel(event->modifiers(), event->angleDelta().y(), event->position().toPoint()))
    event->accept();
  else
    event->ignore();
}

void TPaperViewer::keyPressEvent(QKeyEvent* event) {
  // Keys act in editable mode only; a read-only viewer leaves them to its parent.
  if (ReadOnly_) {
    event->ignore();
    return;
  }
  bool handled = false;
  // Exceptions must not pass through Qt's event loop. One raised by a key action is shown here,
  // and the key counts as handled.
  try {
    handled = HandleEditKey(event);
  } catch (const std::exception& e) {
    handled = true;
    ShowException(e, this);
  }
  if (handled)
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

bool TPaperViewer::event(QEvent* event) {
  // The arrow keys, Tab-free: in editable mode the control takes the keys the shell would lend.
  if (event->type() == QEvent::ShortcutOverride && !ReadOnly_) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
      case Qt::Key_A:
      case Qt::Key_C:
      case Qt::Key_X:
      case Qt::Key_V:
        // Accepting a ShortcutOverride makes Qt send the key as a normal key press to this viewer
        // instead of firing a shortcut bound to it elsewhere.
        if (ctrl) {
          event->accept();
          return true;
        }
        break;
      case Qt::Key_Delete:
      case Qt::Key_Insert:
        event->accept();
        return true;
      default:
        break;
    }
    (void)shift;
  }
  return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------
// Editable mode

const char* const kFragmentMimeType = "application/x-qt-windows-mime;value=\"dAdove Fragment\"";

void TPaperViewer::SetCaretPos(int position, bool extend) { MoveByKey(position, extend, true, true); }

// May return Lines_.size() for the empty line after a final line feed, and 0 for an empty paper.
// Neither is a valid index then, so callers compare with the size first.
int TPaperViewer::CaretLine() {
  EnsureLayout();
  if (Lines_.empty()) return 0;
  if (TPaperBlock* block = BlockAtPosition(CaretPos_)) return block->Line->Index;
  return Lines_.back()->EndsWithLineFeed() ? int(Lines_.size()) : int(Lines_.size()) - 1;
}

QRect TPaperViewer::CaretGeometry(int position) {
  EnsureLayout();
  int x = Margin_, y = Margin_, h = TextHeight();
  if (TPaperBlock* block = BlockAtPosition(position)) {
    x = block->X + block->OffsetOf(position - block->Pos);
    y = block->Y;
    h = block->GetHeight();
  } else if (!Lines_.empty()) {
    const TPaperLine& last = *Lines_.back();
    if (last.EndsWithLineFeed()) {
      // Equals the top the next line would get in Layout. x keeps the margin and h the text
      // height, so the caret stands where typed text will appear.
      y = last.Top + last.Height + Spacing_;
    } else if (!last.Blocks.empty()) {
      const TPaperBlock& end = *last.Blocks.back();
      x = end.X + end.GetAdvance();
      y = end.Y;
      h = end.GetHeight();
    }
  }
  return QRect(x, y, 2, h);
}

void TPaperViewer::MoveByKey(int position, bool extend, bool up, bool down, bool keepCaretX) {
  MoveCaret(position, extend);
  // Sideways moves set a new column; vertical ones pass keepCaretX, so a short line on the way
  // does not lose it.
  if (!keepCaretX) CaretX_ = CaretGeometry(CaretPos_).x();
  const int line = CaretLine();
  if (line >= int(Lines_.size()))
    ScrollCaretIntoView();
  else
    MakeLineVisible(line, up, down);
}

bool TPaperViewer::HandleEditKey(QKeyEvent* event) {
  EnsureLayout();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const int end = EndPosition();
  const int pos = CaretPos_;
  auto blockStart = [this](int p) {
    TPaperBlock* b = BlockAtPosition(p);
    return b ? b->Pos : p;
  };
  switch (event->key()) {
    case Qt::Key_Left:
      if (!ctrl) {
        MoveByKey(std::max(0, pos - 1), shift, true, true);
      } else {
        int target = pos;
        // At a block's start, or at the end of the paper, it goes to the start of the block
        // before; elsewhere to the start of the current one. In "ab  cd" position 5 goes to 4 and
        // then to 0.
        if (pos >= end || blockStart(pos) == pos)
          target = pos > 0 ? blockStart(pos - 1) : 0;
        else
          target = blockStart(pos);
        MoveByKey(target, shift, true, true);
      }
      return true;
    case Qt::Key_Right:
      if (!ctrl) {
        MoveByKey(std::min(end, pos + 1), shift, true, true);
      } else {
        TPaperBlock* b = BlockAtPosition(pos);
        MoveByKey(b ? b->Pos + b->GetLength() : end, shift, true, true);
      }
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      const int line = CaretLine();
      const bool upKey = event->key() == Qt::Key_Up;
      if (upKey && line > 0)
        MoveByKey(PositionAtPoint(line - 1, CaretX_), shift, true, false, true);
      else if (!upKey && line < int(Lines_.size()) - (EndsWithLineFeed() ? 0 : 1))
        MoveByKey(PositionAtPoint(line + 1, CaretX_), shift, false, true, true);
      return true;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
      const bool home = event->key() == Qt::Key_Home;
      if (ctrl) {
        MoveByKey(home ? 0 : end, shift, true, true);
        return true;
      }
      const int index = CaretLine();
      if (index >= int(Lines_.size())) {
        MoveByKey(end, shift, true, true);
        return true;
      }
      const TPaperLine& line = *Lines_[size_t(index)];
      int target = line.FirstPos;
      if (!home) {
        const bool lastLine = index == int(Lines_.size()) - 1;
        // Any line but an unterminated last one ends before its last unit, as the position after
        // that would show on the next line.
        target = lastLine && !line.EndsWithLineFeed() ? end : line.FirstPos + line.Length - 1;
      }
      MoveByKey(target, shift, true, true);
      return true;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      const bool upKey = event->key() == Qt::Key_PageUp;
      int fit = 0;
      for (const auto& l : Lines_)
        if (l->Top >= ScrollPos_ && l->Top + l->Height <= ScrollPos_ + ClientHeight()) ++fit;
      // One line less than the number wholly visible, so a page keeps a line of overlap: 10
      // visible lines move 9. At least one line is moved even if none fits.
      const int n = std::max(1, fit - 1);
      const int last = int(Lines_.size()) - (EndsWithLineFeed() ? 0 : 1);
      const int from = CaretLine();
      const int to = std::clamp(from + (upKey ? -n : n), 0, std::max(0, last));
      auto lineTop = [this](int i) {
        // For the empty line after a final line feed this comes to the last line's bottom plus the
        // spacing, matching CaretGeometry.
        return i < int(Lines_.size()) ? Lines_[size_t(i)]->Top : ContentHeight_ + Spacing_ - Margin_;
      };
      // Scrolls by the distance the caret will move, so the caret keeps its height in the view
      // unless the scroll range cuts the move short.
      if (!Lines_.empty()) ScrollTo(ScrollPos_ + lineTop(to) - lineTop(from));
      MoveByKey(PositionAtPoint(to, CaretX_), shift, upKey, !upKey, true);
      return true;
    }
    case Qt::Key_A:
      if (ctrl) {
        SelectAll();
        return true;
      }
      break;
    case Qt::Key_C:
      if (ctrl) {
        CopySelection();
        return true;
      }
      break;
    case Qt::Key_X:
      if (ctrl) {
        CutSelection();
        return true;
      }
      break;
    case Qt::Key_V:
      if (ctrl) {
        PasteClipboard();
        return true;
      }
      break;
    case Qt::Key_Insert:
      if (ctrl) CopySelection();
      else if (shift) PasteClipboard();
      return true;
    case Qt::Key_Delete:
      if (shift) {
        CutSelection();
      } else if (HasSelection()) {
        DeleteSelection();
      } else if (pos < end) {
        // With nothing selected, removes the single unit after the caret, be it a character, a
        // picture or a line feed.
        ReplaceRange(pos, 1, {});
      }
      return true;
    case Qt::Key_Backspace:
      if (HasSelection())
        DeleteSelection();
      else if (pos > 0)
        ReplaceRange(pos - 1, 1, {});
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      ReplaceSelectionByLineFeed();
      return true;
    default:
      break;
  }
  const QString text = event->text();
  // Control characters and keys giving no text or more than one code unit fall through to the base
  // class.
  if (!ctrl && text.size() == 1 && text.at(0).unicode() >= 32) {
    const int byte = UnicodeToCp1251(text.at(0).unicode());
    // A character whose converted value is below 32 inserts nothing, yet the key still counts as
    // handled.
    if (byte >= 32) {
      const char c = char(byte);
      ReplaceSelectionByText(std::string_view(&c, 1));
    }
    return true;
  }
  return false;
}

void TPaperViewer::SelectAll() {
  EnsureLayout();
  SelAnchor_ = 0;
  SelStart_ = 0;
  SelLength_ = EndPosition();
  CaretPos_ = SelLength_;
  update();
  ScheduleCaretUpdate();
}

// Copies the part of each object that falls into the selection, so the fragment does not depend on
// later edits. A text at 10 with length 6 and a selection of 12 to 20 give a = 12, b = 16 and so
// substr(2, 4).
std::unique_ptr<TPaper> TPaperViewer::SelectedFragment() const {
  auto fragment = std::make_unique<TPaper>();
  const int start = SelStart_, end = SelStart_ + SelLength_;
  int p = 0;
  fragment->BeginUpdate();
  for (int i = 0; i < Paper_->Count() && p < end; ++i) {
    const TPaperObject* object = Paper_->Object(i);
    const int len = int(object->GetLength());
    const int a = std::max(start, p), b = std::min(end, p + len);
    if (a < b) {
      if (const auto* text = dynamic_cast<const TTPO*>(object)) {
        fragment->Add(std::make_unique<TTPO>(text->Text().substr(size_t(a - p), size_t(b - a))));
      } else if (dynamic_cast<const TGPO*>(object)) {
        auto copy = std::make_unique<TGPO>();
        CopyStoredObject(*object, *copy);
        fragment->Add(std::move(copy));
      } else {
        fragment->Add(std::make_unique<TLPO>());
      }
    }
    p += len;
  }
  fragment->EndUpdate();
  return fragment;
}

void TPaperViewer::CopySelection() {
  if (ReadOnly_ || !HasSelection()) return;
  const std::unique_ptr<TPaper> fragment = SelectedFragment();
  auto mime = std::make_unique<QMimeData>();
  const std::string record = SaveObjectToBytes(*fragment);
  mime->setData(QString::fromLatin1(kFragmentMimeType), QByteArray(record.data(), qsizetype(record.size())));
  // A lone picture is also offered as an image, so programs that don't know the fragment format
  // can paste it.
  if (fragment->Count() == 1) {
    if (const auto* picture = dynamic_cast<const TGPO*>(fragment->Object(0))) {
      try {
        mime->setImageData(DecodePaperPicture(*picture));
      } catch (const std::exception&) {
        // A picture that does not decode goes only as a fragment.
      }
    }
  }
  mime->setText(FromCp1251(fragment->GetPlainText()));
  // The clipboard takes ownership of the data, hence release().
  QGuiApplication::clipboard()->setMimeData(mime.release());
}

void TPaperViewer::CutSelection() {
  if (ReadOnly_ || !HasSelection()) return;
  // Must come before the deletion, which removes the content and resets the selection.
  CopySelection();
  DeleteSelection();
}

void TPaperViewer::DeleteSelection() {
  if (ReadOnly_ || !HasSelection()) return;
  ReplaceRange(SelStart_, SelLength_, {});
}

bool TPaperViewer::CanPaste() const {
  if (ReadOnly_) return false;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime && (mime->hasFormat(QString::fromLatin1(kFragmentMimeType)) || mime->hasText() || mime->hasImage());
}

void TPaperViewer::PasteClipboard() {
  if (ReadOnly_) return;
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  if (!mime) return;
  TPaper fragment;
  // The fragment format is tried first because it alone keeps pictures and text together. Content
  // goes into a local paper, so a failure before ReplaceSelection leaves the viewer's paper
  // unchanged.
  if (mime->hasFormat(QString::fromLatin1(kFragmentMimeType))) {
    const QByteArray record = mime->data(QString::fromLatin1(kFragmentMimeType));
    LoadObjectFromBytes(std::string_view(record.constData(), size_t(record.size())), fragment);
  } else if (mime->hasText()) {
    // Lines end in LF on this desktop; the paper's plain text separates them by CR.
    QString text = mime->text();
    // Pairs are replaced before single line feeds; the other way round each pair would become two
    // separators.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    text.replace(QChar(u'\n'), QChar(u'\r'));
    fragment.SetPlainText(ToCp1251(text));
  } else if (mime->hasImage()) {
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setCompression(9);
    writer.setQuality(0);  // the PNG writer's quality 0 is zlib level 9
    if (!writer.write(image)) Raise("Can't get PNG data from clipboard.");
    auto picture = std::make_unique<TGPO>();
    picture->SetPicture(kPngPictureFormat, std::string_view(png.constData(), size_t(png.size())));
    fragment.Add(std::move(picture));
  } else {
    return;
  }
  ReplaceSelection(fragment);
}

void TPaperViewer::ReplaceSelection(const TPaper& fragment) {
  std::vector<std::unique_ptr<TPaperObject>> objects;
  for (int i = 0; i < fragment.Count(); ++i) {
    const TPaperObject* object = fragment.Object(i);
    if (const auto* text = dynamic_cast<const TTPO*>(object)) {
      objects.push_back(std::make_unique<TTPO>(text->Text()));
    } else if (dynamic_cast<const TGPO*>(object)) {
      auto copy = std::make_unique<TGPO>();
      CopyStoredObject(*object, *copy);
      objects.push_back(std::move(copy));
    } else {
      objects.push_back(std::make_unique<TLPO>());
    }
  }
  // With no selection SelStart_ may differ from the caret, since paper changes reset it to 0, so
  // the caret gives the place.
  ReplaceRange(SelLength_ > 0 ? SelStart_ : CaretPos_, SelLength_, std::move(objects));
}

void TPaperViewer::ReplaceSelectionByLineFeed() {
  std::vector<std::unique_ptr<TPaperObject>> objects;
  objects.push_back(std::make_unique<TLPO>());
  ReplaceRange(SelLength_ > 0 ? SelStart_ : CaretPos_, SelLength_, std::move(objects));
}

void TPaperViewer::ReplaceSelectionByText(std::string_view text) {
  std::vector<std::unique_ptr<TPaperObject>> objects;
  objects.push_back(std::make_unique<TTPO>(std::string(text)));
  ReplaceRange(SelLength_ > 0 ? SelStart_ : CaretPos_, SelLength_, std::move(objects));
}

namespace {

// Index of the object holding a position and the offset in it; Count() and 0 at the end.
std::pair<int, int> ObjectAt(const TPaper& paper, int position) {
  // For objects of lengths 5, 1 and 4, position 5 gives {1, 0}, position 7 gives {2, 1} and
  // position 10 gives {3, 0}. A position on a border belongs to the later object.
  int p = 0;
  for (int i = 0; i < paper.Count(); ++i) {
    const int len = int(paper.Object(i)->GetLength());
    if (position < p + len) return {i, position - p};
    p += len;
  }
  return {paper.Count(), 0};
}

// Ends the update even when an exception is thrown in between. ReplaceRange opens one around those
// of DeleteRange and InsertObjects, so BeginUpdate and EndUpdate have to nest.
struct TUpdateBracket {
  TPaper& Paper;
  explicit TUpdateBracket(TPaper& paper) : Paper(paper) { Paper.BeginUpdate(); }
  ~TUpdateBracket() { Paper.EndUpdate(); }
};

}  // namespace

void TPaperViewer::DeleteRange(int start, int count) {
  if (count <= 0) return;
  const int end = start + count;
  TUpdateBracket bracket(*Paper_);
  std::vector<int> doomed;
  int p = 0;
  for (int i = 0; i < Paper_->Count(); ++i) {
    TPaperObject* object = Paper_->Object(i);
    const int len = int(object->GetLength());
    const int a = std::max(start, p), b = std::min(end, p + len);
    if (a < b) {
      if (auto* text = dynamic_cast<TTPO*>(object)) {
        std::string rest = text->Text();
        // Offsets are relative to the run: deleting 2 units from 5 in "hello" at p = 3 erases (2,
        // 2) and leaves "heo". Pictures and line feeds are removed whole.
        rest.erase(size_t(a - p), size_t(b - a));
        if (rest.empty())
          doomed.push_back(i);
        else
          text->SetText(std::move(rest));
      } else {
        doomed.push_back(i);
      }
    }
    p += len;
  }
  // Deleted from the back, so the indexes still to be handled stay correct; p in the loop above
  // also relies on no object going away early.
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) Paper_->Delete(*it);
  // The two trimmed ends meet: one run again.
  if (start > 0) Paper_->MergeTextRuns(ObjectAt(*Paper_, start - 1).first);
}

void TPaperViewer::InsertObjects(int position, std::vector<std::unique_ptr<TPaperObject>> objects) {
  if (objects.empty()) return;
  TUpdateBracket bracket(*Paper_);
  auto [index, offset] = ObjectAt(*Paper_, position);
  // A position at an object's start, or at the end of the paper, needs no split. The cast below
  // holds only while text runs are the sole objects longer than one unit.
  if (offset > 0) {
    // Inside a text run: split it.
    auto* text = static_cast<TTPO*>(Paper_->Object(index));
    // Copied before SetText cuts the run down to its left half.
    std::string right = text->Text().substr(size_t(offset));
    text->SetText(text->Text().substr(0, size_t(offset)));
    Paper_->Insert(std::make_unique<TTPO>(std::move(right)), index + 1);
    // The new objects go between the two halves.
    ++index;
  }
  const int n = int(objects.size());
  for (int k = 0; k < n; ++k) Paper_->Insert(std::move(objects[size_t(k)]), index + k);
  // The right seam is merged first: that changes nothing before it, so index - 1 still names the
  // object at the left seam.
  Paper_->MergeTextRuns(index + n - 1);
  if (index > 0) Paper_->MergeTextRuns(index - 1);
}

void TPaperViewer::ReplaceRange(int start, int count, std::vector<std::unique_ptr<TPaperObject>> objects) {
  if (ReadOnly_) return;
  int inserted = 0;
  // Counted before the objects are moved away, because the caret's final place needs the length.
  for (const auto& o : objects) inserted += int(o->GetLength());
  {
    // The inner scope closes the update before EnsureLayout, so the layout is built from the
    // finished paper.
    TUpdateBracket bracket(*Paper_);
    DeleteRange(start, count);
    InsertObjects(start, std::move(objects));
  }
  EnsureLayout();
  SelStart_ = SelLength_ = 0;
  // Places the caret behind the new content: 3 units inserted at 4 leave it at 7, and a plain
  // deletion leaves it at start.
  MoveByKey(start + inserted, false, true, true);
}

}  // namespace velk
