// Absolute geometry with anchors and docking, the way the classic forms place their controls.
// Anchors: a child keeps its design distances to the parent's anchored edges when the parent is
// resized (left/top anchored keeps position; right anchored too keeps the right distance by moving
// or, with left, by stretching; likewise bottom). Docking: a child docked to the top or bottom
// takes the full width of what is left of the parent's client area at that edge, with its own
// height; a child docked to fill takes whatever remains after every top and bottom dock.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <vector>

namespace velk {

enum TAnchor : unsigned {
  akLeft = 1,
  akTop = 2,
  akRight = 4,
  akBottom = 8,
};
constexpr unsigned kAnchorsDefault = akLeft | akTop;
constexpr unsigned kAnchorsAll = akLeft | akTop | akRight | akBottom;

enum class TAlign { None, Top, Bottom, Client };

// Places a child at its design rectangle and keeps it anchored or docked. One helper per parent;
// it is a child object of the parent and watches its resizes. Placing or docking a child again
// replaces what was said of it before.
class TAnchorHelper : public QObject {
  Q_OBJECT

 public:
  explicit TAnchorHelper(QWidget* parent);
  // Design rectangle in the parent's client coordinates at the parent's current size.
  void Place(QWidget* child, const QRect& design, unsigned anchors = kAnchorsDefault);
  // Docks a child: Top and Bottom with the given height (its current height when negative),
  // Client filling the rest. TAlign::None leaves the child where it is, anchored left and top.
  void Dock(QWidget* child, TAlign align, int height = -1);
  // What the helper knows of a child: its dock (None for anchored children and strangers).
  TAlign AlignOf(const QWidget* child) const;
  // Recomputes every child for the parent's current size.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item {
    QPointer<QWidget> Child;
    QRect Design;
    QSize ParentSize;
    unsigned Anchors = kAnchorsDefault;
    TAlign Align = TAlign::None;
    int Height = 0;
  };
  void Forget(const QWidget* child);
  QWidget* Parent_;
  std::vector<Item> Items_;
  bool Applying_ = false;
};

// The helper of a parent (created on first use).
TAnchorHelper& Anchors(QWidget* parent);
// Sets a widget's bounds and re-anchors its children at once (a hidden widget gets its resize
// event only when shown).
void SetBounds(QWidget* widget, const QRect& bounds);

}  // namespace velk
