// The classic desktop's three-dimensional edges, drawn the way its controls draw them: the bevel
// of a windowed control (an edge of one or two lines around its client area, on the edges asked
// for) and the two bevels of a panel; and a panel control that carries them.
#pragma once

#include <QColor>
#include <QMargins>
#include <QRect>
#include <QWidget>

class QPainter;

namespace velk {

// The colours of the classic desktop scheme.
QColor BtnHighlightColor();  // (255,255,255)
QColor BtnShadowColor();     // (128,128,128)
QColor DkShadowColor();      // (64,64,64), the dark shadow of three-dimensional edges
QColor LightColor();         // (212,208,200), the light edge (the button face colour)
// The colour of button faces of the classic desktop, (212,208,200), the forms' background.
QColor ButtonFaceColor();

// Gives a form (or a page of one) its background colour, also the face of the buttons on it, and
// has it fill its background.
void SetFormBackground(QWidget* widget, const QColor& color);

enum class TBevelCut { None, Lowered, Raised, Space };
enum class TBevelKind { None, Tile, Soft, Flat };
enum TBevelEdge : unsigned { beLeft = 1, beTop = 2, beRight = 4, beBottom = 8 };
constexpr unsigned kBevelEdgesAll = beLeft | beTop | beRight | beBottom;

// The bevel of a windowed control: nothing unless Kind is set; then every edge in Edges takes
// Thickness() pixels (Width for an inner cut other than none plus Width for an outer one) from
// the control's client area.
struct TBevel {
  TBevelCut Inner = TBevelCut::Raised;
  TBevelCut Outer = TBevelCut::Lowered;
  TBevelKind Kind = TBevelKind::None;
  unsigned Edges = kBevelEdgesAll;
  int Width = 1;

  int Thickness() const;
  // The pixels each edge takes (all zero without a kind).
  QMargins Margins() const;
  // Draws the edges inside rect (the control's outer rectangle less its border).
  void Draw(QPainter& painter, const QRect& rect) const;
};

// Draws a panel's frame: the outer bevel at rect, then the inner one inside it, each Width lines
// (raised: highlight top and left, shadow bottom and right; lowered: the reverse). Returns the
// rectangle inside both.
QRect DrawPanelBevels(QPainter& painter, QRect rect, TBevelCut outer, TBevelCut inner, int width);
// A frame `width` pixels thick inside rect, made of filled strips: at 1x the pixels of a
// rectangle drawn with a pen of that width, and whole device pixels at any scale (a pen line at
// a fractional scale may lose a side).
void DrawFrame(QPainter& painter, const QRect& rect, const QColor& color, int width = 1);

// A panel: a plain area in a colour with the classic panel bevels (raised outer bevel by default)
// and optionally a single one-pixel black border outside them. Its contents margins are the
// width of the frame, so docked children stand inside it.
class TPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TPanel(QWidget* parent = nullptr);

  TBevelCut BevelOuter() const { return BevelOuter_; }
  TBevelCut BevelInner() const { return BevelInner_; }
  void SetBevels(TBevelCut outer, TBevelCut inner, int width = 1);
  bool SingleBorder() const { return SingleBorder_; }
  void SetSingleBorder(bool value);
  QColor Color() const { return Color_; }
  void SetColor(const QColor& color);
  // Border plus both bevels: the margin of the panel's client area on every side.
  int FrameWidth() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void UpdateMargins();
  TBevelCut BevelOuter_ = TBevelCut::Raised;
  TBevelCut BevelInner_ = TBevelCut::None;
  int BevelWidth_ = 1;
  bool SingleBorder_ = false;
  QColor Color_;
};

}  // namespace velk
