/*
 * Keeps child widgets anchored while their parent changes size. Each pass starts from the design
 * rectangle and the parent size stored at placement, so repeated resizes do not accumulate errors.
 * Apply and SetBounds call each other down the widget tree, which carries a change through nested
 * helpers at once.
 */
#include "gui/Anchors.h"

#include <QEvent>

namespace velk {

TAnchorHelper::TAnchorHelper(QWidget* parent) : QObject(parent), Parent_(parent) {
  setObjectName(QStringLiteral("velkAnchors"));
  parent->installEventFilter(this);
}

void TAnchorHelper::Place(QWidget* child, const QRect& design, unsigned anchors) {
  Items_.push_back(Item{child, design, Parent_->size(), anchors});
  child->setGeometry(design);
}

void TAnchorHelper::Apply() {
  const QSize now = Parent_->size();
  for (const Item& item : Items_) {
    // A destroyed child leaves a null entry, which is skipped.
    if (!item.Child) continue;
    // Placed in a parent 400 wide that is now 460, dw is 60: a right-anchored child at 300 moves
    // to 360, one also anchored left widens by 60.
    const int dw = now.width() - item.ParentSize.width();
    const int dh = now.height() - item.ParentSize.height();
    QRect r = item.Design;
    if (item.Anchors & akRight) {
      if (item.Anchors & akLeft)
        r.setWidth(std::max(0, r.width() + dw));
      else
        r.moveLeft(r.left() + dw);
    }
    if (item.Anchors & akBottom) {
      if (item.Anchors & akTop)
        r.setHeight(std::max(0, r.height() + dh));
      else
        r.moveTop(r.top() + dh);
    }
    SetBounds(item.Child, r);
  }
}

bool TAnchorHelper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Parent_ && event->type() == QEvent::Resize) Apply();
  return false;
}

void SetBounds(QWidget* widget, const QRect& bounds) {
  widget->setGeometry(bounds);
  if (auto* helper = widget->findChild<TAnchorHelper*>(QStringLiteral("velkAnchors"), Qt::FindDirectChildrenOnly))
    helper->Apply();
}

TAnchorHelper& Anchors(QWidget* parent) {
  auto* helper = parent->findChild<TAnchorHelper*>(QStringLiteral("velkAnchors"),
                                                   Qt::FindDirectChildrenOnly);
  if (!helper) helper = new TAnchorHelper(parent);
  return *helper;
}

}  // namespace velk
