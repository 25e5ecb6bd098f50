// Small controls and pictures the working windows share: the one-line bevel, the flat speed button
// of the classic toolkit (with or without a toggle group), the button and sort images, and the
// text colour of a label or button.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

namespace velk {

// A bevel drawn as a single lowered line along the top edge of its box: the shadow colour on the
// first row, the highlight on the second.
class TBevelLine : public QWidget {
  Q_OBJECT

 public:
  explicit TBevelLine(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A flat speed button: no edge until the mouse is over it (then a raised one), a sunken edge
// while pressed or held down, a dithered face while held down and the mouse is elsewhere; the
// image and the caption side by side in the middle, moved by a pixel while down; disabled, the
// image's grey variant and an embossed caption. It never takes the focus.
class TSpeedButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TSpeedButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// The pictures (16 x 16, each with its grey variant for the disabled state).
QIcon CheckMarkIcon();             // a red check mark: "the student's answer"
QIcon KeyIcon();                   // a yellow key: "the right answer"
QIcon ArrowIcon(bool pointsLeft);  // a blue arrow with a black outline
// The sort arrows of the sections table: ascending points up, descending down.
QIcon SortArrowIcon(bool ascending);
// Sets the colour a label or button writes its text in while it is enabled (disabled, it is
// written in the disabled grey).
void SetTextColor(QWidget* widget, const QColor& color);

}  // namespace velk
