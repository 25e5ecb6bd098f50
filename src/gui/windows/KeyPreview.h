// A window's key preview: the window sees every key before its focused control does, the way the
// classic forms' "key preview" works. Keys reach a top-level window through its native window;
// the preview watches that and hands each key down, key press (a key that carries text) and key
// up to the window's handlers first. A handler that returns true consumes the key: the focused
// control never sees it. Shortcuts of actions are matched before the preview, as in the classic
// toolkit.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class QKeyEvent;

namespace velk {

class TKeyPreview : public QObject {
  Q_OBJECT

 public:
  explicit TKeyPreview(QWidget* window);
  ~TKeyPreview() override;

  std::function<bool(QKeyEvent&)> OnKeyDown;
  std::function<bool(QKeyEvent&)> OnKeyPress;
  std::function<bool(QKeyEvent&)> OnKeyUp;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> Window_;
};

}  // namespace velk
