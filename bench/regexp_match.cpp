// Match time of a typical typed-answer regular expression over 10 000 answers.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "questions/RegExp.h"
#include "tech/Text.h"

namespace {

// A typical author's expression, anchored as patterns anchor it.
const std::string kAuthor = "(а\\.?\\s*с\\.?\\s*)?пушкин[аы]?|(александр\\s+сергеевич\\s+)?пушкин";

std::vector<std::string> Answers() {
  const char* samples[] = {"Пушкин", "А. С. Пушкин", "пушкина", "Лермонтов", "Александр Сергеевич Пушкин",
                           "  пушкин", "Пушкину", "Гоголь Н. В.", "АС Пушкин", "Толстой"};
  std::vector<std::string> answers;
  answers.reserve(10000);
  for (int i = 0; i < 10000; ++i) answers.push_back(velk::Utf8ToCp1251(samples[i % 10]));
  return answers;
}

std::string Full() { return "\\A(" + velk::Utf8ToCp1251(kAuthor) + ")\\Z"; }
int AuthorLength() { return int(velk::Utf8ToCp1251(kAuthor).size()); }

// The pattern keeps its processor: the expression is compiled once, then every answer is matched.
void BM_RegExpMatch10000Answers(benchmark::State& state) {
  const std::vector<std::string> answers = Answers();
  velk::TRegExpProcessor processor(Full(), 4, AuthorLength(), state.range(0) != 0);
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& a : answers) matched += processor.IsMatch(a) ? 1 : 0;
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(answers.size()));
}
BENCHMARK(BM_RegExpMatch10000Answers)->Arg(0)->Arg(1)->ArgName("caseSensitive")->Unit(benchmark::kMillisecond);

// A new processor per answer: compiling dominates (the cost of a pattern that lost its cache).
void BM_RegExpCompileAndMatch10000Answers(benchmark::State& state) {
  const std::vector<std::string> answers = Answers();
  const std::string full = Full();
  const int length = AuthorLength();
  for (auto _ : state) {
    int matched = 0;
    for (const std::string& a : answers) {
      velk::TRegExpProcessor processor(full, 4, length, false);
      matched += processor.IsMatch(a) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(answers.size()));
}
BENCHMARK(BM_RegExpCompileAndMatch10000Answers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
