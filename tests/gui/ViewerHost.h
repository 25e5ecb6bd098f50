// A host window for the question viewers in tests, doing what the working windows do: a top-level
// window with a panel, a viewer made by CreateQuestionViewer, set read-only or not, docked to
// fill the panel, shown, told AfterShow and focused; a key preview hands every key down, key
// press and key up to the viewer's form-level handlers before the focused control sees it.
// Real input goes through the window: Click, Key and Wheel deliver events the way the platform
// does (the toolkit finds the control under the point or with the focus).
#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <memory>

#include "gui/controls/Anchors.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/FocusFrame.h"
#include "gui/viewers/QuestionForm.h"
#include "gui/windows/KeyPreview.h"

namespace velk::testing {

class TViewerHost {
 public:
  // The question panel's size in the test-taking window.
  explicit TViewerHost(QSize size = QSize(617, 155)) {
    Window.resize(size);
    Panel = new TPanel(&Window);
    Panel->SetBevels(TBevelCut::None, TBevelCut::None);
    Anchors(&Window).Dock(Panel, TAlign::Client);
    Preview = new TKeyPreview(&Window);
    Preview->OnKeyDown = [this](QKeyEvent& e) { return Viewer && Viewer->FormKeyDown(e); };
    Preview->OnKeyPress = [this](QKeyEvent& e) { return Viewer && Viewer->FormKeyPress(e); };
    Preview->OnKeyUp = [this](QKeyEvent& e) { return Viewer && Viewer->FormKeyUp(e); };
  }

  // Replaces the viewer by one for the question (which must outlive it or the next Show).
  TQuestionForm& Show(TQuestion& question, bool readOnly = false) {
    Viewer.reset();
    ForgetLastInput();  // a viewer that comes up before any key
    Viewer = CreateQuestionViewer(question);
    Viewer->SetReadOnly(readOnly);
    Viewer->setParent(Panel);
    Anchors(Panel).Dock(Viewer.get(), TAlign::Client);
    if (!Window.isVisible()) {
      Window.show();
      Window.activateWindow();
      (void)QTest::qWaitForWindowActive(&Window);
    }
    Viewer->show();
    Viewer->AfterShow();
    Viewer->setFocus();
    return *Viewer;
  }

  template <class Form>
  Form& As() {
    return dynamic_cast<Form&>(*Viewer);
  }

  // A press and release of the left button at a point of a control.
  void Click(QWidget* control, QPoint at) {
    QTest::mouseClick(Window.windowHandle(), Qt::LeftButton, Qt::NoModifier, control->mapTo(&Window, at));
  }
  void Click(QWidget* control) { Click(control, control->rect().center()); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(Window.windowHandle(), key, modifiers);
  }
  void Key(char key) { QTest::keyClick(Window.windowHandle(), key); }
  // Types a text key by key, one character (code point) a key, as a keyboard does.
  void Type(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      QTest::sendKeyEvent(QTest::Click, Window.windowHandle(), Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
      i += n - 1;
    }
  }
  // A wheel turn over a point of a control (delta 120 = one notch away from the user).
  void Wheel(QWidget* control, QPoint at, int delta) {
    const QPoint inWindow = control->mapTo(&Window, at);
    QWheelEvent event(inWindow, Window.mapToGlobal(inWindow), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Window.windowHandle(), &event);
  }

  QWidget Window;
  TPanel* Panel;
  TKeyPreview* Preview;
  // Declared last: freed (released at once, deleted later) before the window goes.
  TQuestionViewer Viewer;
};

}  // namespace velk::testing
