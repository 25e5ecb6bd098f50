// One drag move over a classification question of 40 items in 4 categories (half of them already
// in the boxes, the area scrolled part way): the mouse move delivered to the dragged item, which
// moves it, finds the box under it and changes the highlight, then the repaint that follows
// (offscreen). Run by hand:
//   build/bench/bench_GuiDragMove
// After the benchmarks it prints the median of one move against a 16 ms frame: with the repaint of
// what the move changed (the toolkit's pending update: the item's old and new place and the boxes
// whose fill changed), and with the whole window rendered anew. Every move changes the highlight:
// the item goes over a box in view, then back to the free column, then over the next box.
#include <benchmark/benchmark.h>


#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "GuiBench.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/Fonts.h"
#include "gui/viewers/ArrangeQuestionForm.h"
#include "gui/viewers/ViewerClasses.h"
#include "questions/Arrange.h"

namespace {

struct TFixture {
  velk::TArrangeQuestion Question;
  QWidget Window;
  velk::TQuestionViewer Viewer;
  velk::TArrangeQuestionForm* Form = nullptr;
  velk::TPaperViewer* Item = nullptr;
  std::vector<QPoint> Targets;  // mouse positions (screen) that put the item over other boxes
  size_t Next = 0;
  QImage Whole{800, 600, QImage::Format_RGB32};

  TFixture() {
    Question.Question().SetPlainText("Sort the items into their categories.");
    for (int c = 0; c < 4; ++c) {
      auto category = std::make_unique<velk::TArrangeCategory>();
      category->Title().Content().SetPlainText("Category " + std::to_string(c + 1));
      Question.AddCategory(std::move(category));
    }
    std::vector<int32_t> answer;
    for (int i = 0; i < 40; ++i) {
      auto item = std::make_unique<velk::TContentItem>();
      item->Content().SetPlainText("Item number " + std::to_string(i + 1) + (i % 5 == 0 ? " with more words" : ""));
      Question.Right().Add(std::move(item));
      answer.push_back(i % 2 == 0 ? (i / 2) % 4 : -1);
    }
    Question.ArrangeState().SetAnswer(answer);
    Window.resize(800, 600);
    Viewer = velk::CreateQuestionViewer(Question);
    Viewer->setParent(&Window);
    velk::Anchors(&Window).Dock(Viewer.get(), velk::TAlign::Client);
    Window.show();
    Viewer->show();
    Viewer->AfterShow();
    QApplication::processEvents();
    Form = static_cast<velk::TArrangeQuestionForm*>(Viewer.get());
    Form->sbxItems->SetPosition(Form->sbxItems->MaxPosition() / 2);
    QApplication::processEvents();
    // A free item in view: press on it and make the first move, which starts the drag.
    for (int i = 1; i < 40 && !Item; i += 2)
      if (Form->ItemViewers[size_t(i)]->mapTo(Form->sbxItems->viewport(), QPoint(0, 0)).y() > 40) Item = Form->ItemViewers[size_t(i)];
    const QPoint press = Item->mapToGlobal(QPoint(10, 10));
    Send(QEvent::MouseButtonPress, press, Qt::LeftButton);
    Send(QEvent::MouseMove, press + QPoint(-1, 0), Qt::LeftButton);
    // Over each box in view, and over the free column between them.
    const QPoint itemAt = Item->mapToGlobal(QPoint(0, 0));
    for (velk::TDragShape* box : Form->Boxes) {
      const QPoint boxAt = box->mapToGlobal(QPoint(10, 10));
      if (Form->sbxItems->viewport()->rect().contains(Form->sbxItems->viewport()->mapFromGlobal(boxAt))) {
        Targets.push_back(press + (boxAt - itemAt));
        Targets.push_back(press + QPoint(-3, 0));
      }
    }
  }
  ~TFixture() { Send(QEvent::MouseButtonRelease, Targets.front(), Qt::LeftButton); }

  void Send(QEvent::Type type, QPoint global, Qt::MouseButton button) {
    const QPoint local = Item->mapFromGlobal(global);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(Item, &event);
  }
  // One move to the next target; with `whole`, the whole window is repainted, else only what
  // changed (the toolkit's pending update).
  void Move(bool whole) {
    Send(QEvent::MouseMove, Targets[Next++ % Targets.size()], Qt::LeftButton);
    QApplication::processEvents();
    if (whole) Window.render(&Whole);
  }
};

std::unique_ptr<TFixture> TheFixture;  // freed before the application object

TFixture& Fixture() {
  if (!TheFixture) TheFixture = std::make_unique<TFixture>();
  return *TheFixture;
}

void BM_DragMove(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) f.Move(false);
  state.counters["highlighted"] = f.Form->HighlightedTarget;
}
BENCHMARK(BM_DragMove)->Unit(benchmark::kMicrosecond);

void BM_DragMoveWholeRepaint(benchmark::State& state) {
  TFixture& f = Fixture();
  for (auto _ : state) f.Move(true);
}
BENCHMARK(BM_DragMoveWholeRepaint)->Unit(benchmark::kMicrosecond);

constexpr double kFrameMs = 16.0;

double MedianMoveMs(bool whole, int runs) {
  TFixture& f = Fixture();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f.Move(whole);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void PrintRatios() {
  MedianMoveMs(false, 20);  // warm-up
  const double changed = MedianMoveMs(false, 401);
  const double whole = MedianMoveMs(true, 201);
  std::printf("drag move over 40 items, %zu boxes in view\n", Fixture().Targets.size() / 2);
  std::printf("drag move with its repaint, median: %.3f ms\n", changed);
  std::printf("drag move with its repaint, ratio to the 16 ms frame: %.4f\n", changed / kFrameMs);
  std::printf("drag move with the whole window repainted, median: %.3f ms\n", whole);
  std::printf("drag move with the whole window repainted, ratio to the 16 ms frame: %.4f\n", whole / kFrameMs);
}

}  // namespace

int main(int argc, char** argv) {
  return velkbench::GuiBenchMain(argc, argv, PrintRatios, {}, [] { TheFixture.reset(); });
}
