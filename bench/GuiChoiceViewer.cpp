// Creating and laying out the choice viewer for a question of 30 answers, each a line of text and
// a picture, the way the test-taking window shows a question: the viewer made through the class
// registry, docked into the host's panel, shown and arranged. Run by hand:
//   build/bench/bench_GuiChoiceViewer
// After the benchmarks it prints the median against one frame at 60 Hz (16 ms).
#include <benchmark/benchmark.h>


#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GuiBench.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/PaperViewer.h"
#include "gui/viewers/QuestionForm.h"
#include "gui/viewers/TestQuestionForm.h"
#include "gui/viewers/ViewerClasses.h"
#include "questions/ChoiceQuestion.h"
#include "tech/Text.h"

namespace {

std::string PicturePng(int i) {
  QImage image(48 + i % 5 * 8, 32 + i % 3 * 8, QImage::Format_RGB32);
  image.fill(QColor(120 + i * 4, 200, 255 - i * 3));
  QPainter painter(&image);
  painter.drawLine(0, 0, image.width() - 1, image.height() - 1);
  painter.end();
  return velk::EncodePaperPng(image);
}

std::unique_ptr<velk::TTestQuestion> MakeQuestion() {
  auto question = std::make_unique<velk::TTestQuestion>();
  question->Question().SetPlainText(
      velk::Utf8ToCp1251("Выберите все верные варианты ответа из тридцати предложенных ниже."));
  for (int i = 0; i < 30; ++i) {
    velk::TPaper& paper = question->AddAnswer().Paper();
    paper.SetPlainText(velk::Utf8ToCp1251("Вариант ответа номер " + std::to_string(i + 1) + " с рисунком "));
    auto picture = std::make_unique<velk::TGPO>();
    picture->SetPicture(velk::kPngPictureFormat, std::string_view(PicturePng(i)));
    paper.Add(std::move(picture));
  }
  return question;
}

struct THost {
  QWidget Window;
  velk::TPanel* Panel;
  std::unique_ptr<velk::TTestQuestion> Question = MakeQuestion();
  THost() {
    Window.resize(1000, 600);
    Panel = new velk::TPanel(&Window);
    Panel->SetBevels(velk::TBevelCut::None, velk::TBevelCut::None);
    velk::Anchors(&Window).Dock(Panel, velk::TAlign::Client);
    Window.show();
  }
  // The host's protocol for one question; returns the viewer.
  velk::TQuestionViewer ShowViewer() {
    velk::TQuestionViewer viewer = velk::CreateQuestionViewer(*Question);
    viewer->SetReadOnly(false);
    viewer->setParent(Panel);
    velk::Anchors(Panel).Dock(viewer.get(), velk::TAlign::Client);
    viewer->show();
    viewer->AfterShow();
    viewer->setFocus();
    return viewer;
  }
  static void Free(velk::TQuestionViewer& viewer) {
    viewer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// Made in main, after the application object and freed before it.
THost* TheHost = nullptr;
THost& Host() { return *TheHost; }

void BM_CreateAndArrangeChoiceViewer(benchmark::State& state) {
  THost& host = Host();
  for (auto _ : state) {
    velk::TQuestionViewer viewer = host.ShowViewer();
    benchmark::DoNotOptimize(viewer.get());
    state.PauseTiming();
    THost::Free(viewer);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreateAndArrangeChoiceViewer)->Unit(benchmark::kMillisecond);

constexpr double kFrameMs = 16.0;

double MedianMs(int runs) {
  THost& host = Host();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    velk::TQuestionViewer viewer = host.ShowViewer();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    THost::Free(viewer);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void PrintRatios() {
  MedianMs(3);  // warm-up
  const double median = MedianMs(41);
  std::printf("choice viewer of 30 answers with pictures, create and arrange, median: %.2f ms\n", median);
  std::printf("choice viewer of 30 answers with pictures, create and arrange, ratio to one 60 Hz frame (16 ms): %.3f\n",
              median / kFrameMs);
}

}  // namespace

int main(int argc, char** argv) {
  // The host's windows are made after the application object and freed before it.
  std::unique_ptr<THost> host;
  return velkbench::GuiBenchMain(
      argc, argv, PrintRatios,
      [&] {
        host = std::make_unique<THost>();
        TheHost = host.get();
      },
      [&] {
        TheHost = nullptr;
        host.reset();
      });
}
