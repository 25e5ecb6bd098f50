#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <cmath>

#include "gui/controls/Fonts.h"

namespace velk {
namespace {

TEST(Fonts, FamiliesResolveThroughTheTable) {
  const struct {
    const char* asked;
    QString expected;
  } cases[] = {
      {"Arial", QStringLiteral("Liberation Sans")},
      {"Courier New", QStringLiteral("Liberation Mono")},
      {"Courier", QStringLiteral("Liberation Mono")},
      {"MS Sans Serif", SansSerifFor11px()},
  };
  const QStringList installed = QFontDatabase::families();
  for (const auto& c : cases) {
    const QFont font = PixelFont(QString::fromLatin1(c.asked), 11);
    const QFontInfo info(font);
    EXPECT_EQ(info.family().toStdString(), c.expected.toStdString()) << c.asked;
    // The font names an installed family itself, so that the toolkit need not search every
    // family for a missing name first.
    EXPECT_EQ(font.family().toStdString(), c.expected.toStdString()) << c.asked;
    EXPECT_TRUE(installed.contains(font.family())) << c.asked;
  }
  // Names outside the table are left to the toolkit.
  EXPECT_EQ(ResolvedFamily(QStringLiteral("Times New Roman")).toStdString(), "Times New Roman");
  EXPECT_EQ(ResolvedFamily(QStringLiteral("arial")).toStdString(), "Liberation Sans");
}

TEST(Fonts, MsSansSerifSubstituteIsTheCloserCandidate) {
  const double liberation = AverageLetterWidth(QStringLiteral("Liberation Sans"), 11);
  const double dejavu = AverageLetterWidth(QStringLiteral("DejaVu Sans"), 11);
  ::testing::Test::RecordProperty("LiberationSans11px", std::to_string(liberation));
  ::testing::Test::RecordProperty("DejaVuSans11px", std::to_string(dejavu));
  // DejaVu Sans is the wider face; the bitmap font's letters average 6 px.
  EXPECT_GT(dejavu, liberation);
  const QString expected = std::fabs(liberation - 6.0) <= std::fabs(dejavu - 6.0)
                               ? QStringLiteral("Liberation Sans")
                               : QStringLiteral("DejaVu Sans");
  EXPECT_EQ(SansSerifFor11px().toStdString(), expected.toStdString());
}

// An offscreen widget paints text of the substituted face: ink appears only inside the advance
// the font metrics give.
TEST(Fonts, OffscreenLabelPaintsWithinTheMeasuredWidth) {
  QLabel label;
  label.setFont(PixelFont(QStringLiteral("MS Sans Serif"), 11));
  label.setText(QStringLiteral("Mmmm Wwww"));
  label.setAutoFillBackground(true);
  QPalette palette = label.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::WindowText, Qt::black);
  label.setPalette(palette);
  label.setContentsMargins(0, 0, 0, 0);
  label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label.resize(200, 30);
  const QImage image = label.grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(image.width(), 200);
  int rightmostInk = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) rightmostInk = std::max(rightmostInk, x);
  const int advance = QFontMetrics(label.font()).horizontalAdvance(label.text());
  EXPECT_GT(rightmostInk, advance / 2);
  EXPECT_LE(rightmostInk, advance + 1);
}

// Points are taken at 96 dpi whatever the screen says: with the scaling off, text keeps its pixel
// size like the rest of the window.
TEST(Fonts, PointsAreTakenAt96Dpi) {
  EXPECT_EQ(PointFont(QStringLiteral("Arial"), 12).pixelSize(), 16);
  EXPECT_EQ(PointFont(QStringLiteral("Arial"), 8, true).pixelSize(), 11);
  EXPECT_TRUE(PointFont(QStringLiteral("Arial"), 8, true).bold());
}

}  // namespace
}  // namespace velk
