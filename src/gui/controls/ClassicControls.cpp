/*
 * Paints the bevel line and the flat button by hand, and draws the small icons into transparent 16
 * x 16 images. The button stores no state of its own: each paint reads the down, checked, enabled
 * and hover state afresh, so the enter and leave handlers only ask for a repaint. Each icon
 * function ends its painter before the image is turned into a pixmap. All but the sort arrow then
 * go through WithGreyVariant, which supplies the disabled picture that the button's paint asks the
 * icon for.
 */
#include "gui/controls/ClassicControls.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStyleOptionToolButton>

#include "gui/controls/Bevels.h"

namespace velk {

// ---------------------------------------------------------------------------------------------
// TBevelLine

TBevelLine::TBevelLine(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void TBevelLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, 0, width(), 1), BtnShadowColor());
  p.fillRect(QRect(0, 1, width(), 1), BtnHighlightColor());
}

// ---------------------------------------------------------------------------------------------
// TSpeedButton

TSpeedButton::TSpeedButton(QWidget* parent) : QToolButton(parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  // paintEvent places image and caption itself; this style and the icon size below also feed
  // QToolButton's size hint, so layouts leave room for both.
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(16, 16));
}

void TSpeedButton::enterEvent(QEnterEvent* event) {
  QToolButton::enterEvent(event);
  // The raised edge depends on underMouse(), so crossing the border must lead to a repaint.
  update();
}

void TSpeedButton::leaveEvent(QEvent* event) {
  QToolButton::leaveEvent(event);
  update();
}

void TSpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  const bool enabled = isEnabled();
  const bool pressed = isDown();
  const bool held = isCheckable() && isChecked();
  const bool hot = enabled && underMouse();
  if (held && !pressed && !hot) {
    // The classic checkered face of a button held down.
    p.fillRect(r, LightColor());
    // Dense4Pattern covers about half of the pixels, so the light face laid down first shows
    // between the white dots.
    p.fillRect(r, QBrush(BtnHighlightColor(), Qt::Dense4Pattern));
  }
  // Tested before hot, so a held button keeps its sunken edge under the mouse and loses only the
  // dither. In both branches the bottom and right strips come last and own the corners they share
  // with the top and left ones.
  if (pressed || held) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), BtnShadowColor());
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), BtnShadowColor());
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), BtnHighlightColor());
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), BtnHighlightColor());
  } else if (hot) {
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), BtnHighlightColor());
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), BtnHighlightColor());
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), BtnShadowColor());
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), BtnShadowColor());
  }

  // Image, 4 pixels, caption: centred as one group.
  const QPixmap glyph = icon().pixmap(iconSize(), enabled ? QIcon::Normal : QIcon::Disabled);
  const QString caption = text();
  const QFontMetrics fm(font());
  const int spacing = glyph.isNull() || caption.isEmpty() ? 0 : 4;
  const int glyphW = glyph.isNull() ? 0 : iconSize().width();
  const int textW = caption.isEmpty() ? 0 : fm.horizontalAdvance(caption);
  const int shift = pressed || held ? 1 : 0;
  // Example: a width of 80, a 16-pixel image and a 30-pixel caption give (80 - 16 - 4 - 30) / 2 =
  // 15, so the image starts at 15 and the caption at 35, or at 16 and 36 while down. A group wider
  // than the button gives a negative x and is cut at both ends.
  int x = (r.width() - glyphW - spacing - textW) / 2 + shift;
  if (!glyph.isNull()) {
    p.drawPixmap(x, (r.height() - iconSize().height()) / 2 + shift, glyph);
    x += glyphW + spacing;
  }
  if (!caption.isEmpty()) {
    // The full button height starting at shift moves the vertically centred caption down by the
    // same pixel as the image.
    const QRect textRect(x, shift, textW + 1, r.height());
    if (enabled) {
      p.setPen(Qt::black);
      p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    } else {
      // The highlight copy, one pixel down and right, has to be drawn first: the shadow copy then
      // covers it except for the embossed rim.
      p.setPen(BtnHighlightColor());
      p.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
      p.setPen(BtnShadowColor());
      p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    }
  }
  // A button that takes the focus shows it with a dotted frame inside its edge.
  if (hasFocus()) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the far sides one pixel beyond the rectangle, hence 3 there against 2
    // here: in a 24 x 24 button the lines fall on 2 and 21, two pixels clear of each edge.
    p.drawRect(r.adjusted(2, 2, -3, -3));
  }
}

// ---------------------------------------------------------------------------------------------
// Pictures

namespace {

QImage NewImage(int size = 16) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be cleared before anything is drawn on it.
  image.fill(Qt::transparent);
  return image;
}

// The grey variant: every painted pixel turned into a light grey of its brightness.
QPixmap GreyVariant(const QImage& image) {
  // Without premultiplied alpha the channels hold the true colour, so half-transparent edge pixels
  // are not taken for darker ones.
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const int a = qAlpha(line[x]);
      if (a == 0) continue;
      // Squeezes brightness 0..255 into 112..208, so black becomes a mid grey and white a light
      // one. The red (230,0,0) has qGray 79, giving 112 + 29 = 141.
      const int v = 112 + qGray(line[x]) * 96 / 255;
      line[x] = qRgba(v, v, v, a);
    }
  }
  return QPixmap::fromImage(grey);
}

QIcon WithGreyVariant(const QImage& image) {
  QIcon icon;
  icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal);
  // With its own disabled pixmap the icon does not leave the greying to the widget style.
  icon.addPixmap(GreyVariant(image), QIcon::Disabled);
  return icon;
}

}  // namespace

QIcon CheckMarkIcon() {
  QImage image = NewImage();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const QPolygonF mark({{2.0, 8.5}, {5.5, 12.5}, {13.5, 3.0}});
  // The wide dark stroke goes first; the 2.0 stroke over it leaves (3.6 - 2.0) / 2 = 0.8 pixels of
  // dark outline on each side.
  p.setPen(QPen(QColor(128, 0, 0), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(mark);
  p.setPen(QPen(QColor(230, 0, 0), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(mark);
  p.end();
  return WithGreyVariant(image);
}

QIcon KeyIcon() {
  QImage image = NewImage();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath key;
  // The bow, a ring at the left.
  key.addEllipse(QRectF(0.5, 4.0, 7.0, 7.0));
  QPainterPath hole;
  hole.addEllipse(QRectF(2.5, 6.0, 3.0, 3.0));
  // The shaft and two bits.
  QPainterPath shaft;
  shaft.addRect(QRectF(6.5, 6.5, 9.0, 2.5));
  shaft.addRect(QRectF(11.0, 8.5, 2.0, 3.0));
  shaft.addRect(QRectF(13.5, 8.5, 2.0, 2.0));
  // The shaft starts at x 6.5, inside the ring that reaches 7.5, so uniting them removes the
  // outline between the two. The hole ends at 5.5 and stays clear of the shaft.
  const QPainterPath whole = key.united(shaft).subtracted(hole);
  p.setPen(QPen(QColor(96, 72, 0), 1.0));
  p.setBrush(QColor(255, 220, 0));
  p.drawPath(whole);
  p.end();
  return WithGreyVariant(image);
}

QIcon ArrowIcon(bool pointsLeft) {
  // The shape of the test-taking window's arrows, so that both windows show the same ones.
  QImage image = NewImage();
  QPainter p(&image);
  QPolygon arrow;
  arrow << QPoint(1, 7) << QPoint(7, 1) << QPoint(7, 4) << QPoint(14, 4) << QPoint(14, 10) << QPoint(7, 10)
        << QPoint(7, 13);
  // Mirrors within columns 0..15: the tip moves from x 1 to 14 and the tail from 14 to 1. The rows
  // can stay, as the shape is symmetric about row 7.
  if (!pointsLeft)
    for (QPoint& pt : arrow) pt.setX(15 - pt.x());
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(0, 0, 255));
  p.drawPolygon(arrow);
  p.end();
  return WithGreyVariant(image);
}

QIcon SortArrowIcon(bool ascending) {
  QImage image = NewImage();
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Both triangles fill the same box (x 4..12, y 5..11), so reversing the order does not shift the
  // arrow; y grows downwards, which puts the upper tip at 5.
  const QPolygonF up({{4.0, 11.0}, {12.0, 11.0}, {8.0, 5.0}});
  const QPolygonF down({{4.0, 5.0}, {12.0, 5.0}, {8.0, 11.0}});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(128, 128, 128));
  p.drawPolygon(ascending ? up : down);
  p.end();
  return QIcon(QPixmap::fromImage(image));
}

void SetTextColor(QWidget* widget, const QColor& color) {
  // The disabled look keeps its grey: a control that is disabled looks it, whatever its colour.
  QPalette pal = widget->palette();
  // Inactive is set too, so the colour stays when the window loses activation. Labels take
  // WindowText and buttons ButtonText, so one call serves both.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::WindowText, color);
    pal.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(pal);
}

}  // namespace velk
