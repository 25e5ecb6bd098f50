#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "gui/controls/Bevels.h"

namespace velk {
namespace {

// A frame of filled strips: at 1x the pixels a pen of the same width draws round the rectangle;
// on a scaled device every side keeps at least one whole device pixel per logical pixel of width.
TEST(Bevels, DrawFrameIsAPenRectangleAt1xAndKeepsItsSidesWhenScaled) {
  const struct {
    QRect Rect;
    int Width;
  } cases[] = {{QRect(3, 4, 20, 10), 1}, {QRect(0, 0, 7, 5), 2}, {QRect(2, 1, 1, 9), 1}, {QRect(5, 5, 4, 4), 2}};
  for (const auto& c : cases) {
    QImage drawn(30, 20, QImage::Format_RGB32), pen(30, 20, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    pen.fill(Qt::white);
    {
      QPainter p(&drawn);
      DrawFrame(p, c.Rect, Qt::black, c.Width);
    }
    {
      QPainter p(&pen);
      for (int i = 0; i < c.Width; ++i) {
        p.setPen(Qt::black);
        const QRect r = c.Rect.adjusted(i, i, -i, -i);
        if (r.width() > 0 && r.height() > 0) p.drawRect(r.adjusted(0, 0, -1, -1));
      }
    }
    EXPECT_EQ(drawn, pen) << c.Rect.x() << "," << c.Rect.y() << " width " << c.Width;
  }
  for (qreal scale : {1.25, 1.5, 2.0}) {
    const QRect r(3, 3, 17, 11);
    QImage image(int(std::ceil(30 * scale)), int(std::ceil(20 * scale)), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    {
      QPainter p(&image);
      DrawFrame(p, r, Qt::black);
    }
    // Through the middle of each side, from outside in: the first black run is at least
    // floor(scale) device pixels wide.
    auto run = [&](QPoint from, QPoint step) {
      QPoint at = from;
      while (image.rect().contains(at) && image.pixel(at) != qRgb(0, 0, 0)) at += step;
      int n = 0;
      while (image.rect().contains(at) && image.pixel(at) == qRgb(0, 0, 0)) at += step, ++n;
      return n;
    };
    const int mx = int(r.center().x() * scale), my = int(r.center().y() * scale);
    for (int n : {run({mx, 0}, {0, 1}), run({mx, image.height() - 1}, {0, -1}), run({0, my}, {1, 0}),
                  run({image.width() - 1, my}, {-1, 0})})
      EXPECT_GE(n, int(scale)) << scale;
  }
}

}  // namespace
}  // namespace velk
