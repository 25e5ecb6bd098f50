// Helpers shared by the ordering, matching and classification questions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/Question.h"

namespace velk::item_questions {

enum class TScoring { Dichotomic, Lax, Unknown };

// Which of the two evaluation models (descendants included) the question carries.
inline TScoring ScoringOf(const TQuestion& question) {
  const TEvaluationModel* m = question.EvaluationModel();
  if (m && m->InheritsFrom(TevmDichotomic::StaticClassInfo())) return TScoring::Dichotomic;
  if (m && m->InheritsFrom(TevmLax::StaticClassInfo())) return TScoring::Lax;
  return TScoring::Unknown;
}

// The score of a mapping answer under the question's model (the whole mapping or the share of right
// positions); a question without either model fails with the assertion of unit and line.
inline float EvaluateMappingByModel(const TQuestion& question, const std::vector<int32_t>& right,
                                    const std::vector<int32_t>& answer, const char* unit, int line) {
  switch (ScoringOf(question)) {
    case TScoring::Dichotomic:
      return TvkQuestionHelper::EvaluateMappingDichotomic(right, answer);
    case TScoring::Lax:
      return TvkQuestionHelper::EvaluateMappingLax(right, answer);
    case TScoring::Unknown:
      break;
  }
  RaiseAssertion(unit, line);
}

// The display indexes 0..n-1 ordered by their placement value, ascending; equal values keep their
// display order.
inline std::vector<int32_t> DisplayIndexesByPlacement(const std::vector<int32_t>& placement) {
  std::vector<std::pair<int32_t, int32_t>> pairs;  // (placement value, display index)
  pairs.reserve(placement.size());
  for (size_t i = 0; i < placement.size(); ++i) pairs.emplace_back(placement[i], int32_t(i));
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int32_t> order;
  order.reserve(pairs.size());
  for (const auto& p : pairs) order.push_back(p.second);
  return order;
}

// True when every element is -1 or a display index below count, and no display index repeats.
inline bool IsPartialInjection(const std::vector<int32_t>& answer, int32_t count) {
  std::vector<bool> seen(size_t(std::max<int32_t>(count, 0)), false);
  for (int32_t a : answer) {
    if (a == -1) continue;
    if (a < 0 || a >= count || seen[size_t(a)]) return false;
    seen[size_t(a)] = true;
  }
  return true;
}

// The item index a negative placement value stands for (-v-1), without overflow.
inline int64_t NegativeSlot(int32_t v) { return -(int64_t(v) + 1); }

// A list from which entries are removed by their position among the entries left, the others
// keeping their order; each step costs O(log n), so large item lists plan promptly.
class TOrderedPool {
 public:
  explicit TOrderedPool(std::vector<int32_t> values);
  int32_t Count() const { return Count_; }
  // The underlying index of the entry at position (0 <= position < Count) among those left.
  int32_t IndexAt(int32_t position) const;
  int32_t ValueOf(int32_t index) const { return Values_[size_t(index)]; }
  void RemoveIndex(int32_t index);
  // Removes the entry at position among those left and returns its value.
  int32_t TakeAt(int32_t position);
  // The entries left, in order.
  std::vector<int32_t> Remaining() const;

 private:
  std::vector<int32_t> Values_;
  std::vector<int32_t> Tree_;  // Fenwick tree over the alive flags, 1-based
  std::vector<bool> Alive_;
  int32_t Count_ = 0;
};

// The number of pairs i < j with values[i] < values[j], in O(n log n).
int64_t CountAscendingPairs(std::vector<int64_t> values);

}  // namespace velk::item_questions
