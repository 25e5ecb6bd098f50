// A minimal host of a question viewer for the drag viewers' tests and pictures, following the
// hosts' protocol: CreateQuestionViewer, SetReadOnly, parent into a panel docked to fill, show,
// AfterShow, focus; keys reach the viewer's FormKeyDown through the window's key preview. Mouse
// input goes through the native window (the path real input takes: the toolkit picks the widget
// under the mouse and keeps a pressed one as the receiver until the release).
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QEventLoop>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "gui/controls/Anchors.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/FocusFrame.h"
#include "gui/viewers/QuestionForm.h"
#include "gui/windows/KeyPreview.h"

namespace velk {

// Runs the event loop for a while: idle handlers run when the loop is about to wait.
inline void RunLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Another window takes the focus (as when the student switches to another program), and the loop
// runs until the viewer's idle work has seen it. The window lives as long as the result.
inline std::unique_ptr<QWidget> FocusAnotherWindow() {
  auto other = std::make_unique<QWidget>();
  other->resize(100, 100);
  other->show();
  other->activateWindow();
  if (!QTest::qWaitForWindowActive(other.get())) ADD_FAILURE() << "the other window did not become active";
  RunLoop(20);
  return other;
}

class TDragViewerHost {
 public:
  // The panel stands at panelRect inside a window of windowSize (room around it lets the mouse
  // leave the viewer while it stays on the window).
  TDragViewerHost(TQuestion& question, bool readOnly, QSize windowSize, QRect panelRect) {
    Window.resize(windowSize);
    Panel = new TPanel(&Window);
    Panel->SetBevels(TBevelCut::None, TBevelCut::None);
    Anchors(&Window).Place(Panel, panelRect);
    ForgetLastInput();  // a viewer that comes up before any key
    Viewer = CreateQuestionViewer(question);
    Viewer->SetReadOnly(readOnly);
    Viewer->setParent(Panel);
    Anchors(Panel).Dock(Viewer.get(), TAlign::Client);
    Preview = std::make_unique<TKeyPreview>(&Window);
    Preview->OnKeyDown = [this](QKeyEvent& e) { return Viewer && Viewer->FormKeyDown(e); };
    Window.show();
    Viewer->show();
    Viewer->AfterShow();
    Viewer->setFocus();
    Window.activateWindow();
    Active = QTest::qWaitForWindowActive(&Window);
    QTest::qWait(1);  // queued work (scroll bars shown or hidden) settles
  }
  TDragViewerHost(TQuestion& question, bool readOnly = false, QSize size = QSize(520, 420))
      : TDragViewerHost(question, readOnly, size, QRect(QPoint(0, 0), size)) {}

  template <typename T>
  T& Form() {
    return static_cast<T&>(*Viewer);
  }
  QWindow* Native() { return Window.windowHandle(); }
  // A point of a widget in window coordinates.
  QPoint At(const QWidget* widget, QPoint local) const { return widget->mapTo(&Window, local); }
  QPoint CentreOf(const QWidget* widget) const { return At(widget, widget->rect().center()); }

  void Press(QPoint window) { QTest::mousePress(Native(), Qt::LeftButton, {}, window); }
  void MoveTo(QPoint window) { QTest::mouseMove(Native(), window); }
  void Release(QPoint window) { QTest::mouseRelease(Native(), Qt::LeftButton, {}, window); }
  // Presses on the widget's centre and moves by delta in a few steps, holding the button.
  QPoint PressAndMove(const QWidget* widget, QPoint delta, int steps = 4) {
    const QPoint start = CentreOf(widget);
    Press(start);
    for (int i = 1; i <= steps; ++i) MoveTo(start + delta * i / steps);
    return start + delta;
  }
  // A whole drag: press on the widget's centre, move by delta, release there.
  void Drag(const QWidget* widget, QPoint delta) { Release(PressAndMove(widget, delta)); }
  void Key(Qt::Key key) { QTest::keyClick(Native(), key); }

  QWidget Window;  // declared first: the viewer goes before its window
  TPanel* Panel = nullptr;
  TQuestionViewer Viewer;
  std::unique_ptr<TKeyPreview> Preview;
  bool Active = false;
};

}  // namespace velk
