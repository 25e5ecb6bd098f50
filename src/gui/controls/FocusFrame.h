// Where the keys stand inside an area whose boxes are chosen by the arrow keys (the answers of a
// choice question, the items of a drag viewer): a hollow ring around the box, over the boxes and
// transparent for the mouse; and whether the last input was a key, so that an area that gets the
// focus by the keyboard shows its ring at once.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

namespace velk {

class TFocusFrame : public QWidget {
  Q_OBJECT

 public:
  explicit TFocusFrame(QWidget* parent);
  // Stands around a box (or a rectangle) of the same parent, Outset() pixels out of it.
  void Surround(const QWidget* box);
  void Surround(const QRect& rect);
  static QColor FrameColor();  // (0,0,128)
  // The ring's width and its gap from the box.
  static constexpr int Outset() { return 3; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Whether the last input the program saw was a key rather than a mouse press; watching starts
// with the first call (every viewer calls it when it is made).
bool LastInputWasKey();
// As if the mouse had come last (a fresh start, for tests).
void ForgetLastInput();

}  // namespace velk
