// The drag-and-drop question viewers' common base: the scrolling item area below the question
// text, dragging item boxes with the mouse (press, drag, drop; Escape, loss of focus or a move
// without the left button put the item back), scrolling the area while an item is held near its
// edges, and the layout that rebuilds every box from the answer state after each drop. The viewers
// for ordering, matching and classification derive from it; each lays out its boxes, finds the
// target under a dragged item, highlights it and writes the answer on a drop.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "gui/controls/FocusFrame.h"
#include "gui/controls/PaperViewer.h"
#include "gui/controls/ScrollBox.h"
#include "gui/viewers/QuestionForm.h"

class QTimer;

namespace velk {

class TPaper;

// Fills of the shapes: empty place or slot and every category box at rest; occupied place or
// slot; the target under the dragged item.
QColor EmptyShapeColor();     // (160,160,164)
QColor OccupiedShapeColor();  // (153,204,255)
QColor TargetShapeColor();    // (179,255,128)
// The item area's background, (192,192,192).
QColor ItemAreaColor();

// A rectangle with a black one-pixel outline and a fill.
class TDragShape : public QWidget {
  Q_OBJECT

 public:
  explicit TDragShape(QWidget* parent);
  QColor Fill() const { return Fill_; }
  void SetFill(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor Fill_ = Qt::white;
};

// The item area: a scroll box (no horizontal bar, silver behind the boxes) whose range is the
// extent the layout gives it, the bottom of its lowest box, so that every box is reachable however
// the boxes grow.
class TDragItemArea : public TScrollBox {
  Q_OBJECT

 public:
  explicit TDragItemArea(QWidget* parent);
  // The content's extent; the content widget is as wide as the visible area and at least as high.
  int Extent() const { return Range(); }
  void SetExtent(int extent) { SetRange(extent); }
  bool ShowsVerticalBar() const { return VerticalBarShown(); }
};

class TDragQuestionForm : public TPaperQuestionForm, public IPaperMouseListener {
  Q_OBJECT
  VELK_CLASS(TDragQuestionForm)

 public:
  enum : int { dsIdle = 0, dsPressed = 1, dsDragging = 2 };
  // How often the area scrolls while an item is dragged near its edges.
  static constexpr int kDragScrollInterval = 100;

  TDragQuestionForm();
  ~TDragQuestionForm() override;

  // Runs the paper viewer's construction, then creates the item area, the drag-scroll timer and
  // the idle hook.
  void CreateViewer(TQuestion& question) override;
  void AfterShow() override;
  // Locking the viewer ends a drag without dropping the item.
  void SetReadOnly(bool value) override;
  // Escape is consumed and puts a dragged item back without dropping it. With the focus in the
  // item area the keys also answer without the mouse (see ItemAreaKey).
  bool FormKeyDown(QKeyEvent& event) override;
  // While an item is held by the keys, Enter drops it.
  bool TakesEnter() const override { return KeyHeld_; }
  void Release() override;

  // The mouse on a draggable item.
  void PaperMouseDown(TPaperViewer* viewer, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                      int y) override;
  void PaperMouseMove(TPaperViewer* viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, int x,
                      int y) override;
  void PaperMouseUp(TPaperViewer* viewer, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                    int y) override;

  // Lays every box out from the answer state, shares the height with the question text and
  // stretches the divider. Nothing happens before AfterShow.
  void LayoutItems();

  bool Shown() const { return Shown_; }
  int DragState() const { return DragState_; }
  TPaperViewer* DraggedItem() const { return DraggedItem_; }
  QPoint PressMouse() const { return PressMouse_; }
  QPoint PressItemPos() const { return PressItemPos_; }

  // Targets of a draggable item, reachable without the mouse: the target under the item where it
  // stands now (-1 = none), its highlighting, and the drop of the item onto a target (-1 = outside
  // every target), which writes the answer state (never when read-only) and lays the boxes out
  // anew.
  virtual int FindTarget(TPaperViewer* item) = 0;
  virtual void HighlightTarget(TPaperViewer* item, int target) = 0;
  void DropOnTarget(TPaperViewer* item, int target);

  // Answering by keys, with the focus in the item area. The arrows move the focus frame to the
  // nearest draggable item in their direction; Space picks the focused item up (not when
  // read-only): it is lifted over its target, which is highlighted as under the mouse, and the
  // arrows then move it from target to target (Up and Down along the targets, Right out of them
  // to the free column, Left back); Space or Enter drops it on its target through the drop rules,
  // Escape puts it back. The area scrolls to keep the focused item (and a held item's target) in
  // view. Returns whether the key was taken.
  bool ItemAreaKey(QKeyEvent& event);
  // The draggable item with the keyboard focus (the first one until the keys or the mouse move
  // it), and whether it is held.
  TPaperViewer* KeyItem() const;
  bool KeyHeld() const { return KeyHeld_; }
  // The target a held item stands over (-1 = outside every target).
  int KeyTarget() const { return KeyTarget_; }
  // Whether the focus frame shows: once the keys are used in the area, or it was reached by Tab.
  bool KeyCues() const { return KeyCues_; }
  // Where a held item is shown over its target: lifted by this much from where it would land.
  static QPoint LiftOffset() { return QPoint(6, 4); }

  // The row pitch of the last layout.
  int Pitch() const { return Pitch_; }

  TDragItemArea* sbxItems = nullptr;
  QTimer* tmDragScroll = nullptr;
  // The vertical divider line (2 pixels wide, at the top of the content; left out of the
  // content's extent and stretched to its height after each layout).
  TDragShape* shpDivider = nullptr;
  // The target filled as the one under the dragged item (-1 = none).
  int HighlightedTarget = -1;
  // Keeps 13 pixels of room below the lowest box (the layout puts it there).
  QWidget* Spacer = nullptr;
  TFocusFrame* FocusFrame = nullptr;

 protected:
  // Places every box from the answer state; returns the height the item area needs.
  virtual int ArrangeItems() = 0;
  // After the split: stretches the divider.
  virtual void AfterArrange();
  virtual void DragStarted() { HighlightedTarget = -1; }
  // After every move of the dragged item: highlights the target under it.
  virtual void DragMoved();
  // The left button released while dragging, not read-only: drops the item on the target under it.
  virtual void Dropped();
  // Writes the answer for a drop of item onto target (-1 = outside every target).
  virtual void ApplyDrop(TPaperViewer* item, int target) = 0;

  // What the keys work with: the draggable items in their order, the number of targets, the
  // target that holds an item now (-1 = none), a target's shape, and where an item lands when
  // dropped on a target (content coordinates; -1 = its place in the free column).
  virtual std::vector<TPaperViewer*> DraggableItems() const = 0;
  virtual int TargetCount() const = 0;
  virtual int TargetOf(TPaperViewer* item) const = 0;
  virtual QWidget* TargetWidget(int target) const = 0;
  virtual QPoint LandingPosition(TPaperViewer* item, int target) const = 0;
  // What is kept in view with an item on a target: the target's shape (a category also its title).
  virtual QRect TargetViewRect(int target) const;
  // The target level with an item where it stands (the first whose rows hold its middle, else the
  // nearest), for an item taken up from outside every target.
  int LevelTarget(const TPaperViewer* item) const;
  // The left edge of the free column: 12 pixels right of the divider.
  int FreeColumnLeft() const;
  // For places and slots (ordering, matching): the slot that holds an item (-1 = none), a slot's
  // (or box's) shape, and where an item lands: 2 pixels inside a slot, or free in its own row of
  // the free column (15 pixels below the row's start).
  static int SlotHolding(const std::vector<int32_t>& answer, int item);
  static QWidget* SlotShape(const std::vector<TDragShape*>& shapes, int target);
  QPoint SlotLanding(const std::vector<TDragShape*>& shapes, int target, int item) const;
  // For assistive technology: what the viewer is (a string-table number: ordering, matching or
  // classification) and a target's name (-1: the free column).
  virtual int KindText() const = 0;
  virtual QString TargetName(int target) const;
  // Names the area, and tells each target what it holds and each item where it stands (or, held,
  // the target it is over).
  void UpdateAccessibleTexts();

  void resizeEvent(QResizeEvent* event) override;
  bool ScrollAnswerArea(int wheelDelta) override;
  bool AnswerAreaCanScroll(int wheelDelta) const override;

  // The parts every layout shares: the system's vertical scroll bar width (S), the width of the
  // item area (A), a box viewer on the area (fit-to-content, read-only, a copy of content,
  // optionally with a border; draggable boxes get this form as their mouse listener), a shape
  // whose left press focuses the area, and the row height of boxes: 2 + the largest content height
  // among the viewers at the given width.
  int ScrollBarWidth() const;
  int AreaWidth() const;
  TPaperViewer* NewBox(const TPaper& content, bool draggable, bool border);
  TDragShape* NewShape();
  void FocusAreaOnPress(QWidget* widget);
  static int RowHeight(const std::vector<TPaperViewer*>& viewers, int width);
  // Gives the divider the content's height, or the visible height when that is more.
  void StretchDivider();
  // Where a box stands in a list of boxes (-1 = not there).
  static int IndexOf(const std::vector<TPaperViewer*>& boxes, const TPaperViewer* box);

  int Pitch_ = 0;  // set by ArrangeItems

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EndDrag();
  // Moves the dragged item to follow the mouse at globalMouse (screen coordinates).
  void MoveDraggedItem(QPoint globalMouse);
  void DragScrollTimer();
  void DragApplicationEventsIdle();
  // The keyboard's part.
  bool FocusInArea() const;
  void SetKeyItem(TPaperViewer* item);
  void MoveKeyFocus(int key);
  void PickUp();
  void MoveHeld(int key);
  void ShowHeld();
  void DropHeld();
  void PutBack();
  void UpdateFocusFrame();
  // Scrolls an item with its ring into view, and with it the target it stands on when both fit.
  void ScrollItemInView(const TPaperViewer* item, int target);

  int DragState_ = dsIdle;
  QPoint PressMouse_;
  QPoint PressItemPos_;  // visible-area coordinates of the pressed item at the press
  TPaperViewer* DraggedItem_ = nullptr;
  bool Shown_ = false;
  QPoint LastMouse_;  // the last mouse position seen while pressed or dragging (screen)
  bool InLayout_ = false;
  TPaperViewer* KeyItem_ = nullptr;
  bool KeyCues_ = false;
  bool KeyHeld_ = false;
  int KeyTarget_ = -1;
  int KeyColumnTarget_ = 0;  // the target Left (or Up and Down) returns to from outside
};

// Ordering and matching: gives the highlighted slot back its resting fill (empty when it is empty
// or holds the dragged item itself, else occupied), fills the new target and remembers it.
void HighlightSlots(const std::vector<TDragShape*>& places, const std::vector<int32_t>& answer, int dragged,
                    int& highlighted, int target);
// The shapes' rectangles in content coordinates.
std::vector<QRect> Geometries(const std::vector<TDragShape*>& shapes);

// Moving the keyboard focus among boxes: the box nearest to boxes[current] in the direction of
// an arrow key (Qt::Key_Left, Key_Right, Key_Up, Key_Down) whose centre lies beyond the current
// box's centre that way; boxes sharing the current box's column (Up, Down) or row (Left, Right)
// come first, then the nearest by the distance along the arrow plus twice the distance across it.
// -1 when there is none.
int NearestInDirection(const std::vector<QRect>& boxes, int current, int key);

// The target rules, in content coordinates of the item area.
//
// Places or slots (ordering, matching): none unless the item overlaps the column of the first
// slot horizontally; otherwise r := (item top - 13) div pitch (0 when the top is less than 14), and
// the target is r or r + 1, whichever overlaps the item more vertically (r when equal), if that
// overlap is positive.
int SlotTargetAt(const QRect& item, const std::vector<QRect>& places, int pitch);
// Boxes (classification): none unless the item overlaps the first box horizontally; otherwise the
// first box it overlaps vertically, or the next box when that overlaps it at least as much.
int BoxTargetAt(const QRect& item, const std::vector<QRect>& boxes);
// The drop rule of places and slots: answer[k] holds the item in slot k (-1 = empty). The item
// leaves the slot that held it; dropped on slot t it goes there, and when it came from a slot, the
// former occupant of t takes that slot (a swap); otherwise the former occupant goes back to the
// free column. Returns whether anything changed.
bool DropIntoSlot(std::vector<int32_t>& answer, int item, int target);

}  // namespace velk
