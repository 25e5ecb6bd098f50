// A scroll box the way the classic forms have it: controls stand at absolute positions inside a
// content area, and the vertical scroll range is the lowest bottom among them, so an empty
// control placed below the last one keeps room at the end of the range. No horizontal bar; the
// vertical bar appears when the content is taller than the box and follows its thumb.
#pragma once

#include <QColor>
#include <QRect>
#include <QScrollArea>
#include <initializer_list>

namespace velk {

class TScrollBox : public QScrollArea {
  Q_OBJECT

 public:
  explicit TScrollBox(QWidget* parent = nullptr);

  // The parent of the box's controls; their geometry is in content coordinates (0 = the top of
  // the scroll range). It is as wide as the visible part and at least as high.
  QWidget* Content() const { return widget(); }
  void SetColor(const QColor& color);

  // The vertical scroll position in pixels of content, kept between 0 and MaxPosition.
  int Position() const;
  void SetPosition(int value);
  // The height of the content: the lowest bottom of the visible controls (0 without any), or
  // what SetRange gave while the automatic range is off.
  int Range() const { return Range_; }
  // The largest position: the range less the visible height, at least 0.
  int MaxPosition() const;
  bool VerticalBarShown() const;
  // Width and height of the visible part (the client area).
  int ClientWidth() const;
  int ClientHeight() const;

  // The range follows the controls as they move, resize, appear or disappear; between these two
  // calls it is left alone, and EnableAutoRange brings it up to date once.
  void DisableAutoRange();
  void EnableAutoRange();
  // Recomputes the range from the controls now.
  void UpdateRange();
  // Sets the range by hand (meant for while the automatic range is off).
  void SetRange(int range);
  // The bottom of the lowest visible control, leaving out the controls in except.
  int ChildrenExtent(std::initializer_list<const QWidget*> except = {}) const;

  // Scrolls the least distance that brings a control of the content (or a rectangle in content
  // coordinates) into view: its top when it lies above the view or is taller than the view, else
  // its bottom.
  void ScrollInView(const QWidget* control);
  void ScrollInView(const QRect& rect);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void FitContent();
  int Range_ = 0;
  int AutoRangeDisabled_ = 0;
};

}  // namespace velk
