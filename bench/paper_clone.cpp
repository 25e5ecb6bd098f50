// Cost of copying a paper that holds 5 MB of pictures through a bag record (Assign), next to
// copying the same bytes once. The argument is the number of pictures the 5 MB are split into.
// Compare the times as a ratio; run by hand.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "paper/Paper.h"

using namespace velk;

namespace {

constexpr size_t kTotalBytes = size_t(5) << 20;

std::unique_ptr<TPaper> MakePaper(int pictures) {
  auto p = std::make_unique<TPaper>();
  for (int i = 0; i < pictures; ++i) {
    p->AppendText("Text before the picture");
    auto g = std::make_unique<TGPO>();
    g->SetPicture(kPngPictureFormat, std::string(kTotalBytes / size_t(pictures), char(i)));
    p->Add(std::move(g));
  }
  return p;
}

void BM_CopyBytesOnce(benchmark::State& state) {
  const std::string source(kTotalBytes, 'x');
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}
BENCHMARK(BM_CopyBytesOnce)->Unit(benchmark::kMillisecond);

void BM_PaperAssign(benchmark::State& state) {
  auto source = MakePaper(int(state.range(0)));
  for (auto _ : state) {
    TPaper copy;
    copy.Assign(*source);
    benchmark::DoNotOptimize(copy.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTotalBytes));
}
BENCHMARK(BM_PaperAssign)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_PaperSave(benchmark::State& state) {
  auto source = MakePaper(int(state.range(0)));
  for (auto _ : state) {
    TFastMemoryStream m;
    SaveObjectToStream(*source, m);
    benchmark::DoNotOptimize(m.Size());
  }
}
BENCHMARK(BM_PaperSave)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_PaperLoad(benchmark::State& state) {
  auto source = MakePaper(int(state.range(0)));
  TFastMemoryStream m;
  SaveObjectToStream(*source, m);
  for (auto _ : state) {
    TPaper copy;
    m.SetPosition(0);
    LoadObjectFromStream(m, m.Size(), copy);
    benchmark::DoNotOptimize(copy.Count());
  }
}
BENCHMARK(BM_PaperLoad)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
