#include "questions/ItemQuestionSupport.h"

#include <gtest/gtest.h>

#include "ItemQuestionTestSupport.h"

namespace velk::testing {
namespace {

using item_questions::CountAscendingPairs;
using item_questions::TOrderedPool;

class OrderedPoolTest : public SeededTest {};

// Removing by position among the entries left behaves as erasing from a plain list, for sizes
// around the powers of two of the tree inside.
TEST_F(OrderedPoolTest, BehavesAsAListWithErase) {
  Seed("pool");
  for (int n : {1, 2, 3, 7, 8, 9, 31, 32, 33, 64, 100, 1000}) {
    std::vector<int32_t> plain;
    for (int i = 0; i < n; ++i) plain.push_back(100 + i);
    TOrderedPool pool(plain);
    while (!plain.empty()) {
      ASSERT_EQ(pool.Count(), int32_t(plain.size()));
      const int32_t p = RandomBelow(int32_t(plain.size()));
      ASSERT_EQ(pool.ValueOf(pool.IndexAt(p)), plain[size_t(p)]);
      ASSERT_EQ(pool.TakeAt(p), plain[size_t(p)]) << "n=" << n;
      plain.erase(plain.begin() + p);
      if (plain.size() % 5 == 0) {
        ASSERT_EQ(pool.Remaining(), plain);
      }
    }
    EXPECT_EQ(pool.Count(), 0);
    EXPECT_TRUE(IsAssertionIn(ErrorOf([&] { pool.TakeAt(0); }), "questions/ItemQuestionSupport.cpp"));
  }
}

TEST_F(OrderedPoolTest, AscendingPairsAgainstEveryPair) {
  Seed("pairs");
  for (int n : {0, 1, 2, 3, 5, 16, 17, 100, 257}) {
    for (int range : {2, 5, 1000}) {  // small ranges give many ties
      std::vector<int64_t> values;
      for (int i = 0; i < n; ++i) values.push_back(RandomBelow(range) - 1);
      int64_t naive = 0;
      for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) naive += values[size_t(i)] < values[size_t(j)] ? 1 : 0;
      EXPECT_EQ(CountAscendingPairs(values), naive) << "n=" << n << " range=" << range;
    }
  }
}

}  // namespace
}  // namespace velk::testing
