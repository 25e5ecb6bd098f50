/*
 * Picks a result's colour and divides the diagram strip into cells by weight.
 */
#include "gui/DiagramColors.h"

namespace velk {

QColor TvkDiagramColorScheme::ResultColor(float partRight) {
  if (partRight >= 0.99f) return QColor(0, 224, 0);
  if (partRight <= 0.01f) return QColor(224, 0, 0);
  return QColor(255, 255, 0);
}

std::vector<int> DiagramCellLefts(const std::vector<int32_t>& weights, int width) {
  int64_t total = 0;
  for (int32_t w : weights) total += w;
  std::vector<int> lefts;
  if (weights.empty() || total <= 0) return lefts;
  lefts.reserve(weights.size());
  // Exact in integers: width * prefix / total, rounded to the nearest with halves to even.
  int64_t prefix = 0;
  for (int32_t w : weights) {
    const int64_t product = int64_t(width) * prefix;
    int64_t q = product / total;
    int64_t r = product % total;
    // Division truncates toward zero, so a negative remainder is shifted to make q the floor, as
    // the rounding below expects.
    if (r < 0) {
      r += total;
      --q;
    }
    // With weights 1 and 1, width 5 puts the second cell at 2 (2.5 to even), width 7 at 4 (3.5 to
    // even).
    if (2 * r > total || (2 * r == total && (q & 1) != 0)) ++q;
    lefts.push_back(int(q));
    prefix += w;
  }
  return lefts;
}

}  // namespace velk
