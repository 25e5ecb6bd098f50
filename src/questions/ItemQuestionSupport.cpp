#include "questions/ItemQuestionSupport.h"

#include "tech/Errors.h"

namespace velk::item_questions {

TOrderedPool::TOrderedPool(std::vector<int32_t> values)
    : Values_(std::move(values)), Tree_(Values_.size() + 1, 0), Alive_(Values_.size(), true),
      Count_(int32_t(Values_.size())) {
  // All flags set: node i covers (i - lowbit(i), i].
  for (size_t i = 1; i < Tree_.size(); ++i) Tree_[i] = int32_t(i & (~i + 1));
}

int32_t TOrderedPool::IndexAt(int32_t position) const {
  VELK_ASSERT(position >= 0 && position < Count_);
  const size_t n = Values_.size();
  size_t step = 1;
  while (step * 2 <= n) step *= 2;
  size_t at = 0;
  int32_t left = position + 1;
  for (; step > 0; step /= 2) {
    if (at + step <= n && Tree_[at + step] < left) {
      at += step;
      left -= Tree_[at];
    }
  }
  return int32_t(at);  // the 1-based node at + 1 is the entry wanted
}

void TOrderedPool::RemoveIndex(int32_t index) {
  VELK_ASSERT(index >= 0 && size_t(index) < Values_.size() && Alive_[size_t(index)]);
  Alive_[size_t(index)] = false;
  --Count_;
  for (size_t i = size_t(index) + 1; i < Tree_.size(); i += i & (~i + 1)) --Tree_[i];
}

int32_t TOrderedPool::TakeAt(int32_t position) {
  const int32_t index = IndexAt(position);
  RemoveIndex(index);
  return Values_[size_t(index)];
}

std::vector<int32_t> TOrderedPool::Remaining() const {
  std::vector<int32_t> out;
  out.reserve(size_t(Count_));
  for (size_t i = 0; i < Values_.size(); ++i)
    if (Alive_[i]) out.push_back(Values_[i]);
  return out;
}

int64_t CountAscendingPairs(std::vector<int64_t> values) {
  // Bottom-up merge sort: when an entry of the left run is taken before the rest of the right run,
  // it is below every entry left in that run.
  const size_t n = values.size();
  std::vector<int64_t> buffer(n);
  int64_t count = 0;
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (values[i] < values[j]) {
          count += int64_t(hi - j);
          buffer[k++] = values[i++];
        } else {
          buffer[k++] = values[j++];
        }
      }
      while (i < mid) buffer[k++] = values[i++];
      while (j < hi) buffer[k++] = values[j++];
    }
    values.swap(buffer);
  }
  return count;
}

}  // namespace velk::item_questions
