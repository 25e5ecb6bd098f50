// Planning and lax scoring of ordering and classification questions with many items. Drawing the
// items of an attempt should cost little beside cloning the question (which every plan does), and
// the cost per item should stay nearly flat as the item count grows.
//   bench_item_questions [ITEMS]   (default 100000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "questions/Arrange.h"
#include "questions/Sequence.h"
#include "startup/ClassTable.h"
#include "tech/SecureRandom.h"

namespace {

using Clock = std::chrono::steady_clock;

// Median of five runs, in seconds.
double Median(const std::function<void()>& f) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    const auto a = Clock::now();
    f();
    times.push_back(std::chrono::duration<double>(Clock::now() - a).count());
  }
  std::sort(times.begin(), times.end());
  return times[2];
}

std::unique_ptr<velk::TContentItem> Item(int i) {
  auto item = std::make_unique<velk::TContentItem>();
  item->Content().SetPlainText("item " + std::to_string(i));
  return item;
}

// One item of n used: nearly every item is removed from the list at a random position.
std::unique_ptr<velk::TSequenceQuestion> SequenceOf(int n) {
  auto q = std::make_unique<velk::TSequenceQuestion>();
  for (int i = 0; i < n; ++i) q->Sequence().Add(Item(i));
  q->SetSequenceItemsUsed(1);
  return q;
}

// Two categories of n/2 items, half of all items drawn one at a time.
std::unique_ptr<velk::TArrangeQuestion> ArrangeOf(int n) {
  auto q = std::make_unique<velk::TArrangeQuestion>();
  for (int c = 0; c < 2; ++c) {
    auto category = std::make_unique<velk::TArrangeCategory>();
    for (int i = 0; i < n / 2; ++i) category->Data().Add(Item(i));
    q->AddCategory(std::move(category));
  }
  q->SetItemsUsed(n / 2);
  return q;
}

double CloneTime(const velk::TQuestion& q) {
  return Median([&] { std::unique_ptr<velk::TQuestion> copy = q.Clone(); });
}

double PlanTime(const velk::TQuestion& q) {
  return Median([&] {
    std::unique_ptr<velk::TQuestion> copy = q.Clone();
    velk::TvkAlterantList alterants;
    copy->AddImplicitAlterants(copy, alterants);
  });
}

// The lax score of a reversed answer of n items.
double ScoreTime(int n) {
  std::vector<int32_t> right, answer;
  for (int i = 0; i < n; ++i) {
    right.push_back(i);
    answer.push_back(n - 1 - i);
  }
  volatile float sink = 0;
  return Median([&] { sink = velk::TSequenceQuestion::EvaluateLax(right, answer); });
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(20, std::atoi(argv[1])) : 100000;
  velk::RegisterCoreClasses();
  velk::SeedRandomDeterministic("bench");

  auto sequence = SequenceOf(n);
  const double seqClone = CloneTime(*sequence), seqPlan = PlanTime(*sequence);
  std::printf("ordering question, %d items, one used: clone %.1f ms, clone + draw %.1f ms\n", n, seqClone * 1e3,
              seqPlan * 1e3);
  std::printf("ratio ordering plan / clone (%d items): %.2f\n", n, seqPlan / seqClone);

  auto arrange = ArrangeOf(n);
  const double arrClone = CloneTime(*arrange), arrPlan = PlanTime(*arrange);
  std::printf("classification question, %d items, half used: clone %.1f ms, clone + draw %.1f ms\n", n,
              arrClone * 1e3, arrPlan * 1e3);
  std::printf("ratio classification plan / clone (%d items): %.2f\n", n, arrPlan / arrClone);

  const double small = ScoreTime(n / 10), large = ScoreTime(n);
  std::printf("lax order score: %d items %.2f ms, %d items %.2f ms\n", n / 10, small * 1e3, n, large * 1e3);
  std::printf("ratio lax order score per item, %d / %d items: %.2f (1 = linear)\n", n, n / 10,
              (large / n) / (small / (n / 10)));
  return 0;
}
