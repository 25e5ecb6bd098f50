/*
 * Lays out a widget's children without a Qt layout. Per parent, a helper keeps a list of children,
 * with a design rectangle or a dock for each, and recomputes their geometry from it when the
 * parent's size or contents rectangle changes. Both the event filter on the parent and SetBounds
 * lead to that pass. It sets each child's bounds through SetBounds too, so a change runs on down
 * through nested parents that have helpers of their own.
 */
#include "gui/controls/Anchors.h"

#include <QEvent>
#include <algorithm>

namespace velk {

TAnchorHelper::TAnchorHelper(QWidget* parent) : QObject(parent), Parent_(parent) {
  setObjectName(QStringLiteral("velkAnchors"));
  parent->installEventFilter(this);
}

void TAnchorHelper::Forget(const QWidget* child) {
  // Entries whose widget has been destroyed go as well, since their QPointer reads null.
  std::erase_if(Items_, [child](const Item& item) { return !item.Child || item.Child == child; });
}

void TAnchorHelper::Place(QWidget* child, const QRect& design, unsigned anchors) {
  Forget(child);
  Items_.push_back(Item{child, design, Parent_->size(), anchors, TAlign::None, 0});
  child->setGeometry(design);
}

void TAnchorHelper::Dock(QWidget* child, TAlign align, int height) {
  if (align == TAlign::None) {
    Place(child, child->geometry());
    return;
  }
  Forget(child);
  Items_.push_back(Item{child, child->geometry(), Parent_->size(), kAnchorsDefault, align,
                        height < 0 ? child->height() : height});
  Apply();
}

TAlign TAnchorHelper::AlignOf(const QWidget* child) const {
  for (const Item& item : Items_)
    if (item.Child == child) return item.Align;
  return TAlign::None;
}

void TAnchorHelper::Apply() {
  if (Applying_) return;
  Applying_ = true;
  const QSize now = Parent_->size();
  // The docked children share the client area: the tops from the top down and the bottoms from
  // the bottom up, in the order they were docked, then the fill takes what is left.
  QRect free = Parent_->contentsRect();
  for (const Item& item : Items_) {
    if (!item.Child) continue;
    if (item.Align == TAlign::Top) {
      const int h = std::min(item.Height, std::max(0, free.height()));
      SetBounds(item.Child, QRect(free.left(), free.top(), std::max(0, free.width()), h));
      free.setTop(free.top() + h);
    } else if (item.Align == TAlign::Bottom) {
      const int h = std::min(item.Height, std::max(0, free.height()));
      // QRect's bottom is the last row inside: with rows 0 to 99 free and a height of 20, the
      // child gets 80 to 99 and 79 becomes the last free row.
      SetBounds(item.Child, QRect(free.left(), free.bottom() + 1 - h, std::max(0, free.width()), h));
      free.setBottom(free.bottom() - h);
    }
  }
  for (const Item& item : Items_)
    if (item.Child && item.Align == TAlign::Client)
      SetBounds(item.Child, QRect(free.left(), free.top(), std::max(0, free.width()), std::max(0, free.height())));
  for (const Item& item : Items_) {
    if (!item.Child || item.Align != TAlign::None) continue;
    // Measured from the size at placing, not from the last pass, so a width clamped to zero
    // recovers when the parent grows again. A parent gone from 200 to 250 wide gives 50: a child
    // at 10, 80 wide, moves to 60 when anchored right only, or widens to 130 with left as well.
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
  Applying_ = false;
}

bool TAnchorHelper::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Parent_ && (event->type() == QEvent::Resize || event->type() == QEvent::ContentsRectChange))
    Apply();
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
