/*
 * Checks the result colours at both sides of their thresholds, the fixed state colours, and the
 * cell borders that DiagramCellLefts derives from question weights and a pixel width.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/windows/DiagramColors.h"

namespace velk {
namespace {

TEST(DiagramColors, ResultColoursAndCellGeometry) {
  // Both limits are inclusive: 0.99 is already green and 0.01 still red, with yellow strictly
  // between.
  const std::pair<double, QColor> colours[] = {
      {1.0, QColor(0, 224, 0)},   {0.99, QColor(0, 224, 0)},     {0.9899, QColor(255, 255, 0)},
      {0.5, QColor(255, 255, 0)}, {0.0101, QColor(255, 255, 0)}, {0.01, QColor(224, 0, 0)},
      {0.0, QColor(224, 0, 0)},
  };
  for (const auto& [part, colour] : colours) EXPECT_EQ(TvkDiagramColorScheme::ResultColor(part), colour) << part;
  EXPECT_EQ(TvkDiagramColorScheme::UnansweredColor(), QColor(128, 128, 128));
  EXPECT_EQ(TvkDiagramColorScheme::AnsweredColor(), QColor(0, 0, 255));
  EXPECT_EQ(TvkDiagramColorScheme::UnsavedColor(), QColor(192, 192, 192));
  EXPECT_EQ(TvkDiagramColorScheme::CurrentFrameColor(), QColor(128, 0, 0));

  // Expected borders number one more than the weights and end at the width, even for zero or no
  // weights. For {1000, 1, 1000} at 7, 1001 * 7 / 2001 = 3.502 gives 4.
  const struct {
    std::vector<int32_t> weights;
    int width;
    std::vector<int> lefts;
  } cells[] = {
      {{1, 1, 2}, 400, {0, 100, 200, 400}},
      // 10 / 4 = 2.5 -> 2 and 30 / 4 = 7.5 -> 8: halves to even.
      {{1, 1, 1, 1}, 10, {0, 2, 5, 8, 10}},
      {{1, 2}, 3, {0, 1, 3}},
      {{5}, 17, {0, 17}},
      {{}, 50, {50}},
      {{0, 0}, 20, {0, 0, 20}},
      {{1000, 1, 1000}, 7, {0, 3, 4, 7}},
  };
  for (const auto& c : cells) EXPECT_EQ(DiagramCellLefts(c.weights, c.width), c.lefts) << c.width;
}

}  // namespace
}  // namespace velk
