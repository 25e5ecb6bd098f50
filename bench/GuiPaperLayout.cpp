// Layout and full paint of a long paper in the paper viewer: 20 000 words and 20 pictures, laid
// out at 600 pixels and painted page by page (offscreen). Run by hand:
//   build/bench/bench_GuiPaperLayout
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <memory>
#include <string>

#include "gui/Fonts.h"
#include "gui/PaperViewer.h"
#include "startup/ClassTable.h"

namespace {

std::string PicturePng(int i) {
  QImage image(40 + i % 30, 30 + i % 20, QImage::Format_RGB32);
  image.fill(QColor(200, 100 + i * 5, 50));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes.toStdString();
}

struct TFixture {
  QWidget Host;
  velk::TPaperViewer* Viewer;
  TFixture() {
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
  // Paints every page of the content as the paint handler does (one off-screen bitmap each).
  void PaintAll(QImage& page) {
    const int total = Viewer->GetContentHeight();
    const QRect clip(0, 0, page.width(), page.height());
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

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  velk::RegisterCoreClasses();
  velk::InstallFontSubstitutions();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
