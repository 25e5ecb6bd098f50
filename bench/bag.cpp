// Bag record speed: writing and reading a record of many small values, compared with reading only
// the values' bytes straight from memory (the floor), and skipping a whole record at Commit.
// Run by hand: build/bench/bench_bag
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "tech/Bag.h"

namespace {

constexpr int kValues = 2000;

std::string MakeRecord() {
  velk::TFastMemoryStream m;
  velk::TBagWriter w(m, "Bench");
  w.WriteFormat(1);
  for (int i = 0; i < kValues; ++i) {
    w.WriteInteger(i, "Number");
    w.WriteString("text of a value", "Text");
    w.WriteDouble(i * 0.5, "Real");
  }
  w.Commit();
  return m.ToString();
}

void BM_Write(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(MakeRecord());
  state.SetItemsProcessed(state.iterations() * kValues * 3);
}
BENCHMARK(BM_Write);

void BM_Read(benchmark::State& state) {
  const std::string bytes = MakeRecord();
  for (auto _ : state) {
    velk::TBytesStream s(bytes);
    velk::TBagReader r(s, int64_t(bytes.size()));
    r.ReadFormat();
    int64_t sum = 0;
    for (int i = 0; i < kValues; ++i) {
      sum += r.ReadInteger();
      sum += int64_t(r.ReadString().size());
      sum += int64_t(r.ReadDouble());
    }
    r.Commit();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues * 3);
}
BENCHMARK(BM_Read);

// The same values decoded straight from the bytes, without checks: what reading cannot beat.
void BM_ReadRawFloor(benchmark::State& state) {
  const std::string bytes = MakeRecord();
  const size_t start = 4 + 4 + 5 + 8 + 2;
  for (auto _ : state) {
    const char* p = bytes.data() + start;
    int64_t sum = 0;
    for (int i = 0; i < kValues; ++i) {
      int32_t n, len;
      double d;
      std::memcpy(&n, p, 4);
      std::memcpy(&len, p + 4, 4);
      std::string text(p + 8, size_t(len));
      std::memcpy(&d, p + 8 + len, 8);
      p += 16 + len;
      sum += n + int64_t(text.size()) + int64_t(d);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kValues * 3);
}
BENCHMARK(BM_ReadRawFloor);

// Opening a record and committing at once passes over data and pocket with one seek.
void BM_Skip(benchmark::State& state) {
  const std::string bytes = MakeRecord();
  for (auto _ : state) {
    velk::TBytesStream s(bytes);
    velk::TBagReader r(s, int64_t(bytes.size()));
    r.Commit();
    benchmark::DoNotOptimize(s.Position());
  }
}
BENCHMARK(BM_Skip);

}  // namespace

BENCHMARK_MAIN();
