/*
 * Gives the question strip its result colours and its cell edges, using integer arithmetic for the
 * edges.
 */
#include "gui/windows/DiagramColors.h"

#include <algorithm>

namespace velk {

QColor TvkDiagramColorScheme::ResultColor(double partRight) {
  if (partRight >= 0.99) return QColor(0, 224, 0);
  if (partRight > 0.01) return QColor(255, 255, 0);
  return QColor(224, 0, 0);
}

std::vector<int> DiagramCellLefts(const std::vector<int32_t>& weights, int width) {
  std::vector<int> lefts;
  lefts.reserve(weights.size() + 1);
  int64_t sum = 0;
  for (int32_t w : weights) sum += std::max<int32_t>(w, 0);
  int64_t before = 0;
  for (int32_t w : weights) {
    int64_t left = 0;
    if (sum > 0) {
      // Exact rounding of width * before / sum, halves to even.
      const int64_t num = int64_t(width) * before;
      left = num / sum;
      // Compares twice the remainder with the sum. Weights 1, 1, 1 at width 100 start at 0, 33 and
      // 67; weights 1, 1 at width 5 give 2.5, which stays at 2.
      const int64_t twice = 2 * (num % sum);
      if (twice > sum || (twice == sum && left % 2 != 0)) ++left;
    }
    lefts.push_back(int(left));
    before += std::max<int32_t>(w, 0);
  }
  lefts.push_back(width);
  return lefts;
}

}  // namespace velk
