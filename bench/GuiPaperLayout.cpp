// Layout and full paint of a long paper in the paper viewer: 20 000 words and 20 pictures, laid
// out at 600 pixels and painted page by page (offscreen). Run by hand:
//   build/bench/bench_GuiPaperLayout
// After the benchmarks it prints the median of a layout and full paint against the 20 ms aim:
// as the viewer usually paints (word pixels kept from the paints before), with nothing kept
// at the start of each run, and for a paper of 20 000 distinct words with nothing kept (where
// no word can be copied from an earlier paint, only composed of its glyphs); the same at device
// pixel ratios 1.5 and 2; and the distinct and the usual paper against a 16 ms frame at 1x and 2x.
#include <benchmark/benchmark.h>


#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GuiBench.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/PaperViewer.h"
#include "gui/controls/WordImages.h"
#include "startup/ClassTable.h"

namespace {

std::string PicturePng(int i) {
  QImage image(40 + i % 30, 30 + i % 20, QImage::Format_RGB32);
  image.fill(QColor(200, 100 + i * 5, 50));
  return velk::EncodePaperPng(image);
}

struct TFixture {
  QWidget Host;
  velk::TPaperViewer* Viewer;
  // With `distinct`, every word differs from all others (a suffix of letters counts them).
  explicit TFixture(bool distinct = false) {
    Host.resize(620, 420);
    Viewer = new velk::TPaperViewer(&Host);
    Viewer->setGeometry(0, 0, 600, 400);
    static const char* words[] = {"paper", "viewer", "layout", "question", "answer", "text", "a", "wrapping",
                                  "benchmark", "of", "the", "lines"};
    velk::TPaper& paper = Viewer->Paper();
    paper.BeginUpdate();
    std::string run;
    for (int w = 0; w < 20000; ++w) {
      run += words[(w * 7) % 12];
      for (int n = w; distinct && n > 0; n /= 26) run += char('a' + n % 26);
      run += ' ';
      if (w % 1000 == 999) {
        paper.Add(std::make_unique<velk::TTPO>(run));
        run.clear();
        auto picture = std::make_unique<velk::TGPO>();
        picture->SetPicture(velk::kPngPictureFormat, std::string_view(PicturePng(w / 1000)));
        paper.Add(std::move(picture));
        paper.Add(std::make_unique<velk::TLPO>());
      }
    }
    paper.EndUpdate();
  }
  // Forces a new layout: the width alternates by one pixel.
  void Relayout(bool odd) {
    Viewer->resize(odd ? 601 : 600, 400);
    benchmark::DoNotOptimize(Viewer->Lines().size());
  }
  // Paints every page of the content as the paint handler does (one off-screen bitmap each, with
  // the device pixels of its pixel ratio).
  void PaintAll(QImage& page) {
    const int total = Viewer->GetContentHeight();
    const QRect clip(QPoint(0, 0), page.deviceIndependentSize().toSize());
    for (int top = 0; top < total; top += Viewer->ClientHeight()) {
      Viewer->ScrollTo(top);
      Viewer->PaintClip(page, clip);
    }
    Viewer->ScrollTo(0);
  }
};

TFixture& Fixture() {
  static TFixture fixture;
  return fixture;
}

TFixture& DistinctFixture() {
  static TFixture fixture(true);
  return fixture;
}

void BM_Layout(benchmark::State& state) {
  TFixture& f = Fixture();
  bool odd = false;
  for (auto _ : state) f.Relayout(odd = !odd);
  state.counters["lines"] = double(f.Viewer->Lines().size());
}
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);

void BM_LayoutAndFullPaint(benchmark::State& state) {
  TFixture& f = Fixture();
  QImage page(f.Viewer->width(), f.Viewer->ClientHeight(), QImage::Format_RGB32);
  bool odd = false;
  for (auto _ : state) {
    f.Relayout(odd = !odd);
    f.PaintAll(page);
  }
}
BENCHMARK(BM_LayoutAndFullPaint)->Unit(benchmark::kMillisecond);

constexpr double kAimMs = 20.0;

// Median milliseconds of a layout and full paint over a number of runs; with `cold`, the kept
// word pixels are dropped before each run; `scale` is the device pixel ratio painted for.
double MedianLayoutAndPaintMs(TFixture& f, bool cold, int runs, double scale = 1) {
  QImage page(int(f.Viewer->width() * scale), int(f.Viewer->ClientHeight() * scale), QImage::Format_RGB32);
  page.setDevicePixelRatio(scale);
  std::vector<double> ms;
  bool odd = false;
  for (int i = 0; i < runs; ++i) {
    if (cold) velk::TWordImages::Clear();
    const auto start = std::chrono::steady_clock::now();
    f.Relayout(odd = !odd);
    f.PaintAll(page);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void PrintRatios() {
  MedianLayoutAndPaintMs(Fixture(), false, 3);  // warm-up
  const double warm = MedianLayoutAndPaintMs(Fixture(), false, 31);
  const double cold = MedianLayoutAndPaintMs(Fixture(), true, 31);
  // Every word new: no paint can copy a word it painted before.
  const double distinct = MedianLayoutAndPaintMs(DistinctFixture(), true, 15);
  std::printf("layout+paint median: %.2f ms\n", warm);
  std::printf("layout+paint ratio to the 20 ms aim: %.3f\n", warm / kAimMs);
  std::printf("layout+paint, nothing kept before, median: %.2f ms\n", cold);
  std::printf("layout+paint, nothing kept before, ratio to the 20 ms aim: %.3f\n", cold / kAimMs);
  std::printf("layout+paint of distinct words, nothing kept before, median: %.2f ms\n", distinct);
  std::printf("layout+paint of distinct words, nothing kept before, ratio to the 20 ms aim: %.3f\n",
              distinct / kAimMs);
  // Against a frame of a 60 Hz screen, at 1x and 2x: the paper of distinct words with nothing
  // kept (every word is new to the paint) and the usual paper as the viewer paints it.
  constexpr double kFrameMs = 16.0;
  const double distinct2 = MedianLayoutAndPaintMs(DistinctFixture(), true, 9, 2.0);
  MedianLayoutAndPaintMs(Fixture(), false, 3, 2.0);
  const double warm2 = MedianLayoutAndPaintMs(Fixture(), false, 15, 2.0);
  std::printf("layout+paint of distinct words at 2.0x, nothing kept before, median: %.2f ms\n", distinct2);
  std::printf("layout+paint of distinct words ratio to a 16 ms frame at 1x: %.3f\n", distinct / kFrameMs);
  std::printf("layout+paint of distinct words ratio to a 16 ms frame at 2x: %.3f\n", distinct2 / kFrameMs);
  std::printf("layout+paint ratio to a 16 ms frame at 1x: %.3f\n", warm / kFrameMs);
  std::printf("layout+paint ratio to a 16 ms frame at 2x: %.3f\n", warm2 / kFrameMs);
  // On scaled screens: the words are kept in device pixels, one set per phase.
  for (double scale : {1.5, 2.0}) {
    MedianLayoutAndPaintMs(Fixture(), false, 3, scale);
    const double scaledWarm = MedianLayoutAndPaintMs(Fixture(), false, 31, scale);
    const double scaledCold = MedianLayoutAndPaintMs(Fixture(), true, 31, scale);
    std::printf("layout+paint at %.1fx, median: %.2f ms, ratio to 1x: %.3f, to the 20 ms aim: %.3f\n", scale,
                scaledWarm, scaledWarm / warm, scaledWarm / kAimMs);
    std::printf("layout+paint at %.1fx, nothing kept before, median: %.2f ms, ratio to 1x: %.3f\n", scale, scaledCold,
                scaledCold / cold);
  }
}

}  // namespace

int main(int argc, char** argv) { return velkbench::GuiBenchMain(argc, argv, PrintRatios); }
