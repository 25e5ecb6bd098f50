// Absolute geometry with anchors: a child keeps its design distances to the parent's anchored
// edges when the parent is resized (left/top anchored keeps position; right anchored too keeps
// the right distance by moving or, with left, by stretching; likewise bottom).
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

// Places a child at its design rectangle and keeps it anchored. One helper per parent; it is a
// child object of the parent and watches its resizes.
class TAnchorHelper : public QObject {
  Q_OBJECT

 public:
  explicit TAnchorHelper(QWidget* parent);
  // Design rectangle in the parent's client coordinates at the parent's current size.
  void Place(QWidget* child, const QRect& design, unsigned anchors = kAnchorsDefault);
  // Recomputes every child for the parent's current size.
  void Apply();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Item {
    QPointer<QWidget> Child;
    QRect Design;
    QSize ParentSize;
    unsigned Anchors;
  };
  QWidget* Parent_;
  std::vector<Item> Items_;
};

// The helper of a parent (created on first use).
TAnchorHelper& Anchors(QWidget* parent);
// Sets a widget's bounds and re-anchors its children at once (a hidden widget gets its resize
// event only when shown).
void SetBounds(QWidget* widget, const QRect& bounds);

}  // namespace velk
