// Planning and lax scoring of ordering and classification questions with many items: the cost
// per item should stay nearly flat as the item count grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "questions/Arrange.h"
#include "questions/Sequence.h"
#include "startup/ClassTable.h"
#include "tech/SecureRandom.h"

namespace {

std::unique_ptr<velk::TContentItem> Item(int i) {
  auto item = std::make_unique<velk::TContentItem>();
  item->Content().SetPlainText("item " + std::to_string(i));
  return item;
}

// One item of many used: nearly every item is removed from the list by a random position.
void BM_PlanSequenceOneOfMany(benchmark::State& state) {
  velk::RegisterCoreClasses();
  velk::SeedRandomDeterministic("bench");
  velk::TSequenceQuestion q;
  for (int i = 0; i < state.range(0); ++i) q.Sequence().Add(Item(i));
  q.SetSequenceItemsUsed(1);
  for (auto _ : state) {
    std::unique_ptr<velk::TQuestion> copy = q.Clone();
    velk::TvkAlterantList alterants;
    copy->AddImplicitAlterants(copy, alterants);
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanSequenceOneOfMany)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The lax score of a reversed answer of n items.
void BM_SequenceLaxScore(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<int32_t> right(static_cast<size_t>(n)), answer(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    right[size_t(i)] = i;
    answer[size_t(i)] = n - 1 - i;
  }
  for (auto _ : state) benchmark::DoNotOptimize(velk::TSequenceQuestion::EvaluateLax(right, answer));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SequenceLaxScore)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Half of the items of two categories drawn, one item at a time.
void BM_PlanArrangeHalf(benchmark::State& state) {
  velk::RegisterCoreClasses();
  velk::SeedRandomDeterministic("bench");
  velk::TArrangeQuestion q;
  for (int c = 0; c < 2; ++c) {
    auto category = std::make_unique<velk::TArrangeCategory>();
    for (int i = 0; i < state.range(0) / 2; ++i) category->Data().Add(Item(i));
    q.AddCategory(std::move(category));
  }
  q.SetItemsUsed(int32_t(state.range(0) / 2));
  for (auto _ : state) {
    std::unique_ptr<velk::TQuestion> copy = q.Clone();
    velk::TvkAlterantList alterants;
    copy->AddImplicitAlterants(copy, alterants);
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlanArrangeHalf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
