// The drag viewers answered by keys: the focus frame moved by the arrows, an item picked up with
// Space, moved from target to target and dropped with Space or Enter through the same drop rules
// as a mouse drop, or put back with Escape.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "gui/controls/Accessibility.h"
#include "gui/controls/GuiText.h"
#include "gui/viewers/DragQuestionForm.h"

namespace velk {

namespace {

bool IsArrow(int key) {
  return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

// Returns -1 when no box lies that way, the key is no arrow or current is out of range. Of boxes
// with equal scores the first in the list wins.
int NearestInDirection(const std::vector<QRect>& boxes, int current, int key) {
  if (current < 0 || current >= int(boxes.size()) || !IsArrow(key)) return -1;
  const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
  const int sign = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : -1;
  const QRect& from = boxes[size_t(current)];
  // Centres doubled, so that they stay whole.
  auto centre = [](const QRect& r) { return QPoint(2 * r.x() + r.width(), 2 * r.y() + r.height()); };
  const QPoint c = centre(from);
  int best = -1;
  long long bestScore = LLONG_MAX;
  for (int i = 0; i < int(boxes.size()); ++i) {
    if (i == current) continue;
    const QRect& r = boxes[size_t(i)];
    const QPoint d = centre(r) - c;
    const int along = vertical ? d.y() * sign : d.x() * sign;
    // Only a box whose centre lies strictly ahead counts, which also rules out a box with the same
    // centre.
    if (along <= 0) continue;
    const int across = std::abs(vertical ? d.x() : d.y());
    const bool shares = vertical ? (r.left() <= from.right() && from.left() <= r.right())
                                 : (r.top() <= from.bottom() && from.top() <= r.bottom());
    // The large term puts any box in the same row or column before any that isn't; after that,
    // sideways distance weighs double. Going right from a 10 by 10 box at (0, 0), one at (50, 0)
    // scores 100, while the nearer one at (20, 15) scores 40 + 2 * 30 plus the large term and
    // loses.
    const long long score = (shares ? 0 : (1LL << 40)) + along + 2LL * across;
    if (score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// TDragQuestionForm: keys

int TDragQuestionForm::FreeColumnLeft() const { return shpDivider->x() + 12; }

int TDragQuestionForm::SlotHolding(const std::vector<int32_t>& answer, int item) {
  const auto it = std::find(answer.begin(), answer.end(), item);
  // The test for a negative item matters because empty slots hold -1: without it, an unknown item
  // would be found in the first empty slot.
  return item < 0 || it == answer.end() ? -1 : int(it - answer.begin());
}

QWidget* TDragQuestionForm::SlotShape(const std::vector<TDragShape*>& shapes, int target) {
  return target >= 0 && target < int(shapes.size()) ? shapes[size_t(target)] : nullptr;
}

// Both positions repeat those of a slot layout: 2 pixels inside the slot, or the item's own row in
// the free column.
QPoint TDragQuestionForm::SlotLanding(const std::vector<TDragShape*>& shapes, int target, int item) const {
  if (QWidget* slot = SlotShape(shapes, target)) return slot->pos() + QPoint(2, 2);
  return QPoint(FreeColumnLeft(), Pitch_ * item + 15);
}

// The stored item is only compared, never followed, and counts only while it is among the
// draggable ones. Otherwise the first item stands in, so the keys have a starting point before
// anything was chosen.
TPaperViewer* TDragQuestionForm::KeyItem() const {
  const std::vector<TPaperViewer*> items = DraggableItems();
  if (items.empty()) return nullptr;
  return KeyItem_ && std::find(items.begin(), items.end(), KeyItem_) != items.end() ? KeyItem_ : items.front();
}

bool TDragQuestionForm::FocusInArea() const {
  QWidget* focus = QApplication::focusWidget();
  return sbxItems && focus && (focus == sbxItems || sbxItems->isAncestorOf(focus));
}

// True means the key is used up; false leaves it to the caller to pass on. Keys with Shift, Ctrl
// or Alt are left alone, while the keypad flag is masked out so that keypad arrows work too.
bool TDragQuestionForm::ItemAreaKey(QKeyEvent& event) {
  if (!Shown_ || !sbxItems) return false;
  const int key = event.key();
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!IsArrow(key) && key != Qt::Key_Space && !enter && key != Qt::Key_Escape) return false;
  if (enter && !KeyHeld_) return false;  // Enter is the host's (its default button) unless an item is held
  if (key == Qt::Key_Escape) {
    if (!KeyHeld_) return false;
    PutBack();
    return true;
  }
  // A mouse drag under way keeps the item area to itself.
  if (DragState_ != dsIdle) return true;
  if (!KeyItem()) return false;
  // The ring was not on show: the first arrow shows where the keys stand, and moves nothing.
  const bool firstArrow = !KeyCues_ && IsArrow(key) && !KeyHeld_;
  KeyCues_ = true;
  // The area is the keys' home: an item the mouse focused hands the focus back to it.
  if (!sbxItems->hasFocus()) sbxItems->setFocus(Qt::OtherFocusReason);
  if (firstArrow) {
    SetKeyItem(KeyItem());
  } else if (IsArrow(key)) {
    if (KeyHeld_)
      MoveHeld(key);
    else
      MoveKeyFocus(key);
  } else if (KeyHeld_) {
    DropHeld();
  } else if (!ReadOnly()) {
    // Only Space gets here, as Enter with nothing held was turned away above. In a read-only
    // viewer Space is used up without effect, while the arrows still move the frame.
    PickUp();
  }
  UpdateFocusFrame();
  return true;
}

void TDragQuestionForm::SetKeyItem(TPaperViewer* item) {
  KeyItem_ = item;
  UpdateFocusFrame();
  // KeyItem() rather than item is announced, so a null item reports the first one, which is where
  // the keys then stand.
  SetAccessibleCurrent(sbxItems, KeyItem());
  // A held item is shown with the target it hovers over, any other with the target the answer
  // gives it.
  if (item) ScrollItemInView(item, KeyHeld_ ? KeyTarget_ : TargetOf(item));
}

QRect TDragQuestionForm::TargetViewRect(int target) const {
  QWidget* shape = TargetWidget(target);
  return shape ? shape->geometry() : QRect();
}

// Finds the target whose height range contains the item's middle, else the one with the nearest
// centre, the earlier on a tie. For a middle at 100 and targets at 20 to 60 and 120 to 180, the
// distances are 60 and 50, so the second is taken. Without targets it still returns 0, which is
// why MoveHeld checks the count first.
int TDragQuestionForm::LevelTarget(const TPaperViewer* item) const {
  const int middle = item->geometry().center().y();
  int best = -1, bestDistance = 0;
  for (int t = 0; t < TargetCount(); ++t) {
    const QWidget* shape = TargetWidget(t);
    if (!shape) continue;
    const QRect r = shape->geometry();
    if (r.top() <= middle && middle <= r.bottom()) return t;
    const int distance = std::abs(r.center().y() - middle);
    if (best == -1 || distance < bestDistance) {
      best = t;
      bestDistance = distance;
    }
  }
  return std::max(0, best);
}

void TDragQuestionForm::ScrollItemInView(const TPaperViewer* item, int target) {
  const int out = TFocusFrame::Outset();
  // The focus ring lies outside the item, so scrolling to the bare item could cut it off.
  const QRect ring = item->geometry().adjusted(-out, -out, out, out);
  const QRect context = target >= 0 ? TargetViewRect(target) : QRect();
  // The whole target if it fits with the item, else its top (a category's title) down to the item.
  if (context.isValid())
    for (const QRect& r : {ring.united(context), ring.united(QRect(context.topLeft(), QSize(1, 1)))})
      if (r.height() <= sbxItems->ClientHeight()) {
        sbxItems->ScrollInView(r);
        return;
      }
  sbxItems->ScrollInView(ring);
}

void TDragQuestionForm::MoveKeyFocus(int key) {
  const std::vector<TPaperViewer*> items = DraggableItems();
  std::vector<QRect> boxes;
  boxes.reserve(items.size());
  for (const TPaperViewer* item : items) boxes.push_back(item->geometry());
  const int current = IndexOf(items, KeyItem());
  const int next = NearestInDirection(boxes, current, key);
  // With no neighbour that way the frame stays put. The index is valid because ItemAreaKey has
  // already made sure there is an item.
  SetKeyItem(items[size_t(next >= 0 ? next : current)]);
}

void TDragQuestionForm::PickUp() {
  TPaperViewer* item = KeyItem();
  KeyItem_ = item;
  KeyHeld_ = true;
  DragStarted();
  // The answer isn't touched until the drop; until then KeyTarget_ alone says where the item
  // hovers, so PutBack has nothing to undo in it.
  KeyTarget_ = TargetOf(item);
  // Taken up from the free column, Left brings it to the target level with it.
  KeyColumnTarget_ = KeyTarget_ >= 0 ? KeyTarget_ : LevelTarget(item);
  ShowHeld();
}

// Up and Down step through the targets and stop at the ends; Left does nothing there. With four
// targets and an item over target 2, Right moves it to the free column and remembers 2, Up brings
// it back to 2, and a second Up moves it to 1.
void TDragQuestionForm::MoveHeld(int key) {
  const int count = TargetCount();
  if (count <= 0) {
    KeyTarget_ = -1;
  } else if (KeyTarget_ < 0) {
    // Out of the targets, every arrow but Right leads back to where the item left them.
    if (key != Qt::Key_Right) KeyTarget_ = std::min(KeyColumnTarget_, count - 1);
  } else if (key == Qt::Key_Right) {
    KeyColumnTarget_ = KeyTarget_;
    KeyTarget_ = -1;
  } else if (key == Qt::Key_Up) {
    KeyTarget_ = std::max(0, KeyTarget_ - 1);
  } else if (key == Qt::Key_Down) {
    KeyTarget_ = std::min(count - 1, KeyTarget_ + 1);
  }
  ShowHeld();
}

void TDragQuestionForm::ShowHeld() {
  TPaperViewer* item = KeyItem();
  if (!KeyHeld_ || !item) return;
  item->raise();
  QPoint at = LandingPosition(item, KeyTarget_) + LiftOffset();
  // The lifted item and its ring stay inside the area.
  const int out = TFocusFrame::Outset();
  // The left limit is applied last, so in an area too narrow for the item its left edge stays
  // visible.
  at.setX(std::max(out, std::min(at.x(), sbxItems->ClientWidth() - item->width() - out)));
  item->move(at);
  HighlightTarget(item, KeyTarget_);
  // Comes after the move, since the ring and the scrolling both read the item's new geometry.
  SetKeyItem(item);
  UpdateAccessibleTexts();
}

void TDragQuestionForm::DropHeld() {
  TPaperViewer* item = KeyItem();
  // Cleared before the drop because DropOnTarget lays out again, and LayoutItems would lift an
  // item still marked as held.
  KeyHeld_ = false;
  DropOnTarget(item, KeyTarget_);
  SetKeyItem(item);
}

// Does nothing when no item is held, so callers can use it without asking first. Otherwise the new
// layout returns the item to where the unchanged answer puts it.
void TDragQuestionForm::PutBack() {
  if (!KeyHeld_) return;
  KeyHeld_ = false;
  LayoutItems();
  SetKeyItem(KeyItem());
}

// ---------------------------------------------------------------------------------------------
// What assistive technology is told

namespace {
enum : int { kAreaHint = 6706, kAreaReadOnlyHint = 6707, kFreeColumn = 6713, kHolds = 6714, kEmpty = 6715,
             kNotPlaced = 6716, kHeldOver = 6717 };
}

// The fallback for a target of -1; the viewers override it to name their own targets and call it
// for the rest.
QString TDragQuestionForm::TargetName(int target) const {
  (void)target;
  return ResText(kFreeColumn);
}

void TDragQuestionForm::UpdateAccessibleTexts() {
  if (!sbxItems || !Question()) return;
  SetAccessibleRole(sbxItems, QAccessible::List);
  SetAccessibleText(sbxItems, QAccessible::Name, ResFormat(ReadOnly() ? kAreaReadOnlyHint : kAreaHint, ResText(KindText())));
  if (QuestionPaper) SetAccessibleText(sbxItems, QAccessible::Description, AccessibleLine(QuestionPaper->Paper()));
  const std::vector<TPaperViewer*> items = DraggableItems();
  // Grouped from the answer, so an item held by the keys is still listed under the target it was
  // taken from, while its own description names the one it hovers over.
  std::vector<QStringList> holds(size_t(std::max(0, TargetCount())));
  for (TPaperViewer* item : items) {
    const int target = TargetOf(item);
    if (target >= 0 && target < int(holds.size())) holds[size_t(target)] << AccessibleLine(item->Paper());
  }
  for (int t = 0; t < int(holds.size()); ++t) {
    QWidget* shape = TargetWidget(t);
    if (!shape) continue;
    SetAccessibleText(shape, QAccessible::Name, TargetName(t));
    SetAccessibleText(shape, QAccessible::Description, holds[size_t(t)].isEmpty()
                                                 ? ResText(kEmpty)
                                                 : ResFormat(kHolds, holds[size_t(t)].join(QStringLiteral("; "))));
  }
  TPaperViewer* key = KeyItem();
  for (TPaperViewer* item : items) {
    SetAccessibleRole(item, QAccessible::ListItem);
    const bool held = KeyHeld_ && item == key;
    const int target = TargetOf(item);
    SetAccessibleText(item, QAccessible::Description, held         ? ResFormat(kHeldOver, TargetName(KeyTarget_))
                                            : target >= 0 ? TargetName(target)
                                                          : ResText(kNotPlaced));
    SetAccessibleSelected(item, held);
  }
  SetAccessibleCurrent(sbxItems, key);
}

void TDragQuestionForm::UpdateFocusFrame() {
  if (!FocusFrame) return;
  TPaperViewer* item = KeyItem();
  // The ring shows only when keys are in use, the focus is in the area and the form has been
  // shown; a mouse press clears KeyCues_ and so hides it.
  const bool show = KeyCues_ && item && FocusInArea() && Shown_;
  if (show) {
    FocusFrame->Surround(item);
    // ShowHeld raises the held item above its siblings, so the ring has to be raised again after
    // it.
    FocusFrame->raise();
  }
  FocusFrame->setVisible(show);
}

}  // namespace velk
