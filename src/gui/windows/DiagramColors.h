// The question diagram shared by the test-taking window and the results window: the colours of its
// cells and where each cell lies in the strip.
#pragma once

#include <QColor>
#include <cstdint>
#include <vector>

namespace velk {

class TvkDiagramColorScheme {
 public:
  TvkDiagramColorScheme() = delete;
  // A question not answered.
  static QColor UnansweredColor() { return QColor(128, 128, 128); }
  // Answered, result not shown.
  static QColor AnsweredColor() { return QColor(0, 0, 255); }
  // Answered, but the session has not stored the answer yet.
  static QColor UnsavedColor() { return QColor(192, 192, 192); }
  // The frame around the current question's cell.
  static QColor CurrentFrameColor() { return QColor(128, 0, 0); }
  // Answered with a known part right: green from 0.99 up, red up to 0.01, yellow between.
  static QColor ResultColor(double partRight);
};

// The cells of a strip of the given width, one per weight, each as wide as its share of the sum:
// cell i starts at round(width * (sum of the weights before i) / sum), halves to the even
// neighbour. The result holds the n starts followed by width (where the last cell ends), so cell i
// spans [result[i], result[i + 1]). Weights below 0 count as 0; when they sum to 0 every cell
// starts at 0.
std::vector<int> DiagramCellLefts(const std::vector<int32_t>& weights, int width);

}  // namespace velk
