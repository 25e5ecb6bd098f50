// Inflating through the forward-only reader against zlib's one-shot uncompress, and the block
// memory stream against a plain string, on the same data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "tech/Decimal.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

namespace {

// Numbers the phrases with i * 7919 % 100000, so the text repeats its words but not its numbers:
// 0, 7919, 15838, and at i = 13, 102947 wraps to 2947. The loop may overshoot n, and the resize
// then cuts the last phrase to give exactly n bytes.
std::string Sample(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += "question " + std::to_string(i * 7919 % 100000) + " text; ";
  s.resize(n);
  return s;
}

// Built on the first call and kept, so the benchmarks share the same 8 MiB (8388608 bytes).
const std::string& Data() {
  static const std::string d = Sample(8 << 20);
  return d;
}
const std::string& Packed() {
  static const std::string p = velk::ZlibCompress(Data());
  return p;
}

void InflateReader(benchmark::State& state) {
  std::vector<char> buf(size_t(state.range(0)));
  const std::string& packed = Packed();  // built before the timing starts
  for (auto _ : state) {
    velk::TBytesStream source(packed);
    velk::TInflateReader r(source);
    // The reader only moves forward, so each iteration needs a new source and reader. The loop
    // ends when Read returns zero or less; with a 4-byte buffer that takes at least 2097152 reads.
    int64_t total = 0;
    for (int64_t n; (n = r.Read(buf.data(), int64_t(buf.size()))) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
}
BENCHMARK(InflateReader)->Arg(4)->Arg(64)->Arg(4096)->Arg(1 << 20);

void ZlibUncompress(benchmark::State& state) {
  std::string out(Data().size(), '\0');
  const std::string& packed = Packed();
  for (auto _ : state) {
    // uncompress takes the buffer's capacity in n and overwrites it with the length produced, so n
    // is set again on each pass.
    uLongf n = uLongf(out.size());
    uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(packed.data()),
               uLong(packed.size()));
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
}
BENCHMARK(ZlibUncompress);

void FastMemoryStreamWrite(benchmark::State& state) {
  const std::string piece = Sample(size_t(state.range(0)));
  for (auto _ : state) {
    velk::TFastMemoryStream m;
    // Only whole pieces are written, so the total can pass the size counted below: 100-byte pieces
    // take 83887 writes and 8388700 bytes, while 65536-byte pieces fit exactly 128 times.
    for (size_t done = 0; done < Data().size(); done += piece.size()) m.WriteBytes(piece);
    benchmark::DoNotOptimize(m.Size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
}
BENCHMARK(FastMemoryStreamWrite)->Arg(100)->Arg(65536);

void StringAppend(benchmark::State& state) {
  const std::string piece = Sample(size_t(state.range(0)));
  for (auto _ : state) {
    std::string s;
    for (size_t done = 0; done < Data().size(); done += piece.size()) s += piece;
    benchmark::DoNotOptimize(s.size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Data().size()));
}
BENCHMARK(StringAppend)->Arg(100)->Arg(65536);

void DecimalWithinTolerance(benchmark::State& state) {
  // For an argument of 3 this compares 777,777 with 777.5: the integer parts are equal and the
  // difference of 0.277 exceeds the tolerance of 0.001. Parsing stays outside the timed loop.
  const std::string digits(size_t(state.range(0)), '7');
  auto a = *velk::TFixedPointDecimal::Parse(digits + "," + digits);
  auto b = *velk::TFixedPointDecimal::Parse(digits + ".5");
  auto t = *velk::TFixedPointDecimal::Parse("0.001");
  for (auto _ : state) benchmark::DoNotOptimize(velk::TFixedPointDecimal::WithinTolerance(a, b, t));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(DecimalWithinTolerance)->RangeMultiplier(10)->Range(10, 1000000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
