/*
 * Draws the ring round a box, and keeps one program-wide note of whether a key or a press came
 * last. The note lives in an event filter on the application object, made by the first call to
 * LastInputWasKey or ForgetLastInput; earlier input goes unseen. The ring starts hidden, so its
 * owner has to place it with Surround and then show it.
 */
#include "gui/controls/FocusFrame.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Bevels.h"

namespace velk {

namespace {

// Less than Outset(): 3 - 2 leaves one clear pixel between ring and box.
constexpr int kFrameWidth = 2;

// Notes whether a key or a mouse press came last, for every window of the program.
class TInputWatch : public QObject {
 public:
  using QObject::QObject;
  bool KeyLast = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        KeyLast = true;
        break;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::TouchBegin:
        KeyLast = false;
        break;
      default:
        break;
    }
    // Only watches: returning true would swallow the event for the whole program.
    return false;
  }
};

}  // namespace

TFocusFrame::TFocusFrame(QWidget* parent) : QWidget(parent) {
  InstallAccessibility();
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

QColor TFocusFrame::FrameColor() { return QColor(0, 0, 128); }

void TFocusFrame::Surround(const QWidget* box) { Surround(box->geometry()); }

void TFocusFrame::Surround(const QRect& rect) {
  const int out = Outset();
  // In the parent's coordinates: a 20 x 20 box at (10,10) gives a 26 x 26 ring at (7,7).
  setGeometry(rect.adjusted(-out, -out, out, out));
}

void TFocusFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Only the ring: the box inside stays as it is.
  DrawFrame(p, rect(), FrameColor(), kFrameWidth);
}

namespace {
TInputWatch* InputWatch() {
  // The application owns the watch; QPointer turns null when it is deleted, so no dangling pointer
  // remains.
  static QPointer<TInputWatch> watch;
  if (!watch && qApp) {
    watch = new TInputWatch(qApp);
    qApp->installEventFilter(watch);
  }
  return watch;
}
}  // namespace

bool LastInputWasKey() {
  TInputWatch* watch = InputWatch();
  return watch && watch->KeyLast;
}

void ForgetLastInput() {
  if (TInputWatch* watch = InputWatch()) watch->KeyLast = false;
}

}  // namespace velk
