/*
 * Paints classic three-dimensional edges and a panel that uses them. An edge takes its line
 * colours from tables indexed by its two cuts, while a panel's bevels are drawn as nested
 * one-pixel frames that step inwards. Both end in the same one-line frame routine. What a bevel
 * paints and the room it reserves are computed separately, so the thickness and margin
 * calculations have to change together with the drawing.
 */
#include "gui/controls/Bevels.h"

#include <QPaintEvent>
#include <QPainter>
#include <optional>

namespace velk {

QColor BtnHighlightColor() { return QColor(255, 255, 255); }
QColor BtnShadowColor() { return QColor(128, 128, 128); }
QColor DkShadowColor() { return QColor(64, 64, 64); }
// The same value as ButtonFaceColor, so a line in this colour does not show on a button-face
// background.
QColor LightColor() { return QColor(212, 208, 200); }
QColor ButtonFaceColor() { return QColor(212, 208, 200); }

// Children without a palette of their own inherit these colours, and auto fill makes Qt paint the
// Window colour before the widget's own painting.
void SetFormBackground(QWidget* widget, const QColor& color) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, color);
  pal.setColor(QPalette::Button, color);
  widget->setPalette(pal);
  widget->setAutoFillBackground(true);
}

namespace {

enum TEdgeColor : signed char { N = -1, HI, SH, DK, LI };

QColor ColorOf(TEdgeColor c) {
  switch (c) {
    case HI: return BtnHighlightColor();
    case SH: return BtnShadowColor();
    case DK: return DkShadowColor();
    case LI: return LightColor();
    case N: break;
  }
  return QColor();
}

// The colours of the two lines of an edge, indexed by inner * 4 + outer with the cuts numbered
// none 0, raised 1, lowered 2. An edge of one line (only an inner or only an outer cut) is drawn
// as the outer line in the colours of its cut.
constexpr TEdgeColor kTopLeftInner[16] = {N, N, N, N, N, HI, HI, N, N, DK, DK, N, N, N, N, N};
// For example, a raised inner and a lowered outer cut give 1 * 4 + 2 = 6: the outer line is SH at
// the top left and HI at the bottom right, the inner line the reverse, which looks like a groove.
constexpr TEdgeColor kTopLeftOuter[16] = {N, LI, SH, N, HI, LI, SH, N, DK, LI, SH, N, N, LI, SH, N};
constexpr TEdgeColor kBottomRightInner[16] = {N, N, N, N, N, SH, SH, N, N, LI, LI, N, N, N, N, N};
constexpr TEdgeColor kBottomRightOuter[16] = {N, DK, HI, N, SH, DK, HI, N, LI, DK, HI, N, N, DK, HI, N};
// Soft edges differ in their top and left lines only.
constexpr TEdgeColor kTopLeftInnerSoft[16] = {N, N, N, N, N, LI, LI, N, N, SH, SH, N, N, N, N, N};
constexpr TEdgeColor kTopLeftOuterSoft[16] = {N, HI, DK, N, LI, HI, DK, N, SH, HI, DK, N, N, HI, DK, N};

// Space counts as no cut here, so such a cut paints no line, although Thickness still reserves
// room for it.
int CutIndex(TBevelCut cut) {
  switch (cut) {
    case TBevelCut::Raised: return 1;
    case TBevelCut::Lowered: return 2;
    default: return 0;
  }
}

// One rectangle's frame of one line: top and left in one colour, then right and bottom in the
// other (so the top-right and bottom-left corners take the second colour).
void FrameLine(QPainter& painter, const QRect& r, unsigned edges, const std::optional<QColor>& topLeft,
               const std::optional<QColor>& bottomRight) {
  if (r.width() <= 0 || r.height() <= 0) return;
  if (topLeft) {
    if (edges & beTop) painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), *topLeft);
    if (edges & beLeft) painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), *topLeft);
  }
  if (bottomRight) {
    if (edges & beRight) painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), *bottomRight);
    if (edges & beBottom) painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), *bottomRight);
  }
}

// Turns N into an empty optional, which FrameLine skips; ColorOf would give an invalid colour for
// it.
std::optional<QColor> Maybe(TEdgeColor c) {
  if (c == N) return std::nullopt;
  return ColorOf(c);
}

}  // namespace

// The frame lies wholly inside the rectangle. A width larger than a side is cut to that side, so a
// rectangle 3 high with a width of 5 is simply filled. The corners are painted twice, which would
// show with a translucent colour.
void DrawFrame(QPainter& painter, const QRect& rect, const QColor& color, int width) {
  if (rect.width() <= 0 || rect.height() <= 0 || width <= 0) return;
  const int w = std::min(width, rect.width()), h = std::min(width, rect.height());
  painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), h), color);
  painter.fillRect(QRect(rect.left(), rect.bottom() - h + 1, rect.width(), h), color);
  painter.fillRect(QRect(rect.left(), rect.top(), w, rect.height()), color);
  painter.fillRect(QRect(rect.right() - w + 1, rect.top(), w, rect.height()), color);
}

// Width counts for the reserved room only: Draw's lines are one pixel each whatever it is.
int TBevel::Thickness() const {
  int t = 0;
  if (Inner != TBevelCut::None) t += Width;
  if (Outer != TBevelCut::None) t += Width;
  return t;
}

QMargins TBevel::Margins() const {
  if (Kind == TBevelKind::None) return {};
  const int t = Thickness();
  return QMargins(Edges & beLeft ? t : 0, Edges & beTop ? t : 0, Edges & beRight ? t : 0, Edges & beBottom ? t : 0);
}

void TBevel::Draw(QPainter& painter, const QRect& rect) const {
  if (Kind == TBevelKind::None) return;
  const int index = CutIndex(Inner) * 4 + CutIndex(Outer);
  std::optional<QColor> ltOuter, ltInner, rbOuter, rbInner;
  if (Kind == TBevelKind::Flat) {
    // A flat edge: the outer line in the shadow colour all round, the inner one in the face colour.
    if (kTopLeftOuter[index] != N) ltOuter = rbOuter = BtnShadowColor();
    if (kTopLeftInner[index] != N) ltInner = rbInner = LightColor();
  } else {
    const bool soft = Kind == TBevelKind::Soft;
    ltOuter = Maybe(soft ? kTopLeftOuterSoft[index] : kTopLeftOuter[index]);
    ltInner = Maybe(soft ? kTopLeftInnerSoft[index] : kTopLeftInner[index]);
    rbOuter = Maybe(kBottomRightOuter[index]);
    rbInner = Maybe(kBottomRightInner[index]);
  }
  FrameLine(painter, rect, Edges, ltOuter, rbOuter);
  // The inner line lies one pixel inside on the edges that have one.
  const QRect inner = rect.adjusted(Edges & beLeft ? 1 : 0, Edges & beTop ? 1 : 0, Edges & beRight ? -1 : 0,
                                    Edges & beBottom ? -1 : 0);
  // On a side without an edge the inner rectangle is not pulled in, so the inner lines run right
  // up to that side.
  FrameLine(painter, inner, Edges, ltInner, rbInner);
}

// Returns what is left inside the bevels. With both cuts present and a width of 2, a rectangle of
// 100 by 50 comes back as 92 by 42, moved in by 4. A None cut takes no room; a Space cut takes its
// room but paints nothing.
QRect DrawPanelBevels(QPainter& painter, QRect rect, TBevelCut outer, TBevelCut inner, int width) {
  auto frame = [&](TBevelCut cut) {
    if (cut == TBevelCut::None) return;
    const bool raised = cut == TBevelCut::Raised;
    const std::optional<QColor> top = cut == TBevelCut::Space ? std::nullopt
                                                              : std::optional<QColor>(raised ? BtnHighlightColor() : BtnShadowColor());
    const std::optional<QColor> bottom = cut == TBevelCut::Space ? std::nullopt
                                                                 : std::optional<QColor>(raised ? BtnShadowColor() : BtnHighlightColor());
    for (int i = 0; i < width; ++i) {
      FrameLine(painter, rect, kBevelEdgesAll, top, bottom);
      rect.adjust(1, 1, -1, -1);
    }
  };
  frame(outer);
  frame(inner);
  return rect;
}

// ---------------------------------------------------------------------------------------------
// TPanel

TPanel::TPanel(QWidget* parent) : QWidget(parent), Color_(LightColor()) {
  // Qt no longer clears the background first, so paintEvent has to cover the whole exposed area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  UpdateMargins();
}

void TPanel::SetBevels(TBevelCut outer, TBevelCut inner, int width) {
  BevelOuter_ = outer;
  BevelInner_ = inner;
  BevelWidth_ = std::max(0, width);
  UpdateMargins();
  update();
}

void TPanel::SetSingleBorder(bool value) {
  if (SingleBorder_ == value) return;
  SingleBorder_ = value;
  UpdateMargins();
  update();
}

void TPanel::SetColor(const QColor& color) {
  if (Color_ == color) return;
  Color_ = color;
  update();
}

// Has to add up to what paintEvent draws: one pixel for the border and the bevel width for each
// cut that is not None, Space included.
int TPanel::FrameWidth() const {
  int w = SingleBorder_ ? 1 : 0;
  if (BevelOuter_ != TBevelCut::None) w += BevelWidth_;
  if (BevelInner_ != TBevelCut::None) w += BevelWidth_;
  return w;
}

void TPanel::UpdateMargins() {
  const int w = FrameWidth();
  // A change of margins sends ContentsRectChange, on which a TAnchorHelper of this panel lays out
  // its docked children again inside the new frame.
  setContentsMargins(w, w, w, w);
}

void TPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), Color_);
  QRect r = rect();
  if (SingleBorder_) {
    DrawFrame(painter, r, Qt::black);
    // The bevels start inside the black line; without this step they would paint over it.
    r.adjust(1, 1, -1, -1);
  }
  DrawPanelBevels(painter, r, BevelOuter_, BevelInner_, BevelWidth_);
}

}  // namespace velk
