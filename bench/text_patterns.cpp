// Match time of typed-answer patterns over 10 000 answers: a basic pattern (word by word, case
// folded, wildcards and numbers) next to a typical regular-expression pattern.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "questions/TextPatterns.h"
#include "startup/ClassTable.h"
#include "tech/Text.h"

namespace {

std::vector<std::string> Answers() {
  const char* samples[] = {"Пушкин", "А. С. Пушкин", "пушкина", "Лермонтов", "Александр Сергеевич Пушкин",
                           "  пушкин", "Пушкину", "Гоголь Н. В.", "АС Пушкин", "Толстой"};
  std::vector<std::string> answers;
  answers.reserve(10000);
  for (int i = 0; i < 10000; ++i) answers.push_back(velk::Utf8ToCp1251(samples[i % 10]));
  return answers;
}

template <class Pattern>
void MatchAll(benchmark::State& state, const Pattern& pattern) {
  const std::vector<std::string> answers = Answers();
  for (auto _ : state) {
    float sum = 0;
    for (const std::string& a : answers) sum += pattern.Match(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(answers.size()));
}

void BM_BasicPattern10000Answers(benchmark::State& state) {
  velk::TBasicTextPattern p;
  p.SetDefaults();
  p.SetCriterionText(velk::Utf8ToCp1251(state.range(0) ? "Пушкин*" : "Пушкин"));
  MatchAll(state, p);
}
BENCHMARK(BM_BasicPattern10000Answers)->Arg(0)->Arg(1)->ArgName("wildcard")->Unit(benchmark::kMillisecond);

// A composite of two basic patterns, as authors usually write them (exact, then a looser one).
void BM_CompositePattern10000Answers(benchmark::State& state) {
  velk::TCompositeTextPattern c;
  for (const char* criterion : {"Пушкин", "* Пушкин"}) {
    auto p = std::make_unique<velk::TBasicTextPattern>();
    p->SetDefaults();
    p->SetCriterionText(velk::Utf8ToCp1251(criterion));
    c.AddPattern(std::move(p));
  }
  MatchAll(state, c);
}
BENCHMARK(BM_CompositePattern10000Answers)->Unit(benchmark::kMillisecond);

// The pattern keeps its compiled processor across answers; the answers are normalised first.
void BM_RegExpPattern10000Answers(benchmark::State& state) {
  velk::TRegExpTextPattern p;
  p.SetDefaults();
  p.SetRegExp(velk::Utf8ToCp1251("(а\\.?\\s*с\\.?\\s*)?пушкин[аы]?|(александр\\s+сергеевич\\s+)?пушкин"));
  MatchAll(state, p);
}
BENCHMARK(BM_RegExpPattern10000Answers)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  velk::RegisterCoreClasses();  // patterns create their processor through the registry
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
