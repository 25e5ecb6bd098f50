#include "gui/windows/KeyPreview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

namespace velk {

TKeyPreview::TKeyPreview(QWidget* window) : QObject(window), Window_(window) { qApp->installEventFilter(this); }

TKeyPreview::~TKeyPreview() { qApp->removeEventFilter(this); }

bool TKeyPreview::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  // Once per key: on its way through the window's native window, before the focused control.
  if (!Window_ || watched != Window_->windowHandle()) return false;
  auto& key = static_cast<QKeyEvent&>(*event);
  if (type == QEvent::KeyRelease) return OnKeyUp && OnKeyUp(key);
  if (OnKeyDown && OnKeyDown(key)) return true;
  if (!key.text().isEmpty() && OnKeyPress && OnKeyPress(key)) return true;
  return false;
}

}  // namespace velk
