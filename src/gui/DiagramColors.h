// The colours of the question diagram (the strip of cells in the test-taking window, also used by
// the results window) and the geometry its cells share.
#pragma once

#include <QColor>
#include <cstdint>
#include <vector>

namespace velk {

class TvkDiagramColorScheme {
 public:
  TvkDiagramColorScheme() = delete;
  static QColor UnansweredColor() { return QColor(128, 128, 128); }
  static QColor AnsweredColor() { return QColor(0, 0, 255); }
  static QColor UnsavedColor() { return QColor(192, 192, 192); }
  static QColor CurrentFrameColor() { return QColor(128, 0, 0); }
  // Green from 0.99 up, red up to 0.01, yellow between.
  static QColor ResultColor(float partRight);
};

// The left edges of the diagram's cells over a strip width pixels wide: cell i starts at
// round(width * (sum of weights 0..i-1) / total weight), halves to even, and ends where the next
// one starts (the last one at width). Empty when there are no weights or their sum is not above 0.
std::vector<int> DiagramCellLefts(const std::vector<int32_t>& weights, int width);

}  // namespace velk
