// A scroll box the way the classic forms have it: controls stand at absolute positions inside a
// content area, and the vertical scroll range is the lowest bottom among them, so an empty
// control placed below the last one keeps room at the end of the range. No horizontal bar; the
// vertical bar appears when the content is taller than the box and follows its thumb.
#pragma once

#include <QColor>
#include <QScrollArea>

namespace velk {

class TScrollBox : public QScrollArea {
  Q_OBJECT

 public:
  explicit TScrollBox(QWidget* parent = nullptr);

  // The parent of the box's controls; their geometry is in content coordinates (0 = the top of
  // the scroll range).
  QWidget* Content() const { return widget(); }
  void SetColor(const QColor& color);

  // The vertical scroll position in pixels of content.
  int Position() const;
  void SetPosition(int value);
  // The height of the content: the lowest bottom of the visible controls (0 without any).
  int Range() const { return Range_; }
  bool VerticalBarShown() const;

  // The range follows the controls as they move, resize, appear or disappear; between these two
  // calls it is left alone, and EnableAutoRange brings it up to date once.
  void DisableAutoRange();
  void EnableAutoRange();
  // Recomputes the range from the controls now.
  void UpdateRange();

  // Scrolls the least distance that brings a control of the content into view: its top when it
  // lies above the view or is taller than the view, else its bottom.
  void ScrollInView(const QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int Range_ = 0;
  int AutoRangeDisabled_ = 0;
};

}  // namespace velk
