// The viewers on a scaled device: a render at device pixel ratio 1.5 and 2 against the 1x render
// scaled by the same factor. The layout is the same (every flat area of the 1x render has its
// colour at the same place), and the text is painted with the device's pixels, so its edges are
// sharper than those of the 1x render blown up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <memory>

#include "DragQuestionSamples.h"
#include "DragViewerHost.h"
#include "QuestionSamples.h"
#include "ViewerHost.h"
#include "gui/controls/PaperViewer.h"
#include "gui/viewers/QuestionForm.h"

namespace velk {
namespace {

QImage RenderAt(QWidget& window, qreal dpr) {
  QApplication::processEvents();
  QImage image(int(std::ceil(window.width() * dpr)), int(std::ceil(window.height() * dpr)), QImage::Format_RGB32);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::white);
  window.render(&image);
  image.setDevicePixelRatio(1);
  return image;
}

// Whether the 1x pixel at p and those within two pixels around it all have one colour.
bool Flat(const QImage& image, QPoint p) {
  const QRgb c = image.pixel(p);
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint q = p + QPoint(dx, dy);
      if (!image.rect().contains(q) || image.pixel(q) != c) return false;
    }
  return true;
}

// The share of a text area's inked pixels (darker than the white background) that are neither
// background nor full ink: the soft edge around the glyphs.
double SoftEdgeShare(const QImage& image, const QRect& area) {
  int inked = 0, soft = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const int g = qGray(image.pixel(x, y));
      if (g >= 250) continue;
      ++inked;
      if (g > 60) ++soft;
    }
  return inked ? double(soft) / inked : 1.0;
}

void ExpectScaledLikeTheOriginal(QWidget& window, QWidget* text) {
  const QImage one = RenderAt(window, 1);
  // The question text's lines, in window coordinates.
  const QRect textArea(text->mapTo(&window, QPoint(2, 2)), QSize(text->width() - 4, text->height() - 6));
  for (qreal scale : {1.5, 2.0}) {
    SCOPED_TRACE(scale);
    const QImage scaled = RenderAt(window, scale);
    ASSERT_EQ(scaled.size(), QSize(int(std::ceil(one.width() * scale)), int(std::ceil(one.height() * scale))));
    // Every device pixel whose centre lies in a flat area of the 1x render has that area's colour.
    int checked = 0, wrong = 0;
    for (int y = 0; y < scaled.height(); ++y)
      for (int x = 0; x < scaled.width(); ++x) {
        const QPoint p(int((x + 0.5) / scale), int((y + 0.5) / scale));
        if (!one.rect().contains(p) || !Flat(one, p)) continue;
        ++checked;
        wrong += scaled.pixel(x, y) != one.pixel(p);
      }
    EXPECT_GT(checked, scaled.width() * scaled.height() / 2);
    EXPECT_EQ(wrong, 0) << "of " << checked;
    // Sharper glyph edges than the 1x render scaled up smoothly.
    const QRect area(QPoint(int(textArea.left() * scale), int(textArea.top() * scale)),
                     QSize(int(textArea.width() * scale), int(textArea.height() * scale)));
    const QImage blownUp = one.scaled(scaled.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double crisp = SoftEdgeShare(scaled, area), blurred = SoftEdgeShare(blownUp, area);
    EXPECT_LT(crisp, 0.8 * blurred) << crisp << " against " << blurred;
    // Not merely a nearest-neighbour copy of the 1x pixels either: finer than them.
    EXPECT_LT(crisp, SoftEdgeShare(one.scaled(scaled.size()), area)) << crisp;
  }
}

TEST(ScaledRender, ChoiceViewerKeepsItsLayoutWithSharperText) {
  auto q = testing::ChoiceQuestion("Which of the numbers is prime? Choose one answer and press the button.",
                                   {"Four", "Seven", "Nine"}, true);
  testing::AddPicture(q->Question(), 40, 24, QColor(255, 236, 180));
  testing::ChoiceState(*q).SelectAnswer(1);
  testing::TViewerHost host(QSize(500, 260));
  auto& f = dynamic_cast<TPaperQuestionForm&>(host.Show(*q));
  ExpectScaledLikeTheOriginal(host.Window, f.QuestionPaper);
}

TEST(ScaledRender, DragViewerKeepsItsLayoutWithSharperText) {
  auto q = dragsamples::Matching("Match the countries with their capitals, then press the button.",
                                 {"France", "Japan"}, {"Ottawa", "Paris", "Tokyo"}, {1, -1});
  TDragViewerHost host(*q, false, QSize(520, 300));
  ExpectScaledLikeTheOriginal(host.Window, host.Form<TPaperQuestionForm>().QuestionPaper);
}

}  // namespace
}  // namespace velk
