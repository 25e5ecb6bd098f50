#include "gui/viewers/DragQuestionForm.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/IdleHook.h"
#include "gui/controls/MessageBoxes.h"
#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_ABSTRACT_CLASS(TDragQuestionForm, TPaperQuestionForm)

namespace {

// Marks the shapes, labels and dividers whose left press focuses the item area.
const char* const kFocusesArea = "velkFocusesArea";

int VerticalOverlap(const QRect& a, const QRect& b) {
  return std::min(a.top() + a.height(), b.top() + b.height()) - std::max(a.top(), b.top());
}

bool OverlapsHorizontally(const QRect& a, const QRect& b) {
  return a.left() < b.left() + b.width() && b.left() < a.left() + a.width();
}

// Runs an event handler's work; a failure is shown, never thrown into the toolkit's dispatch.
template <typename F>
void Guarded(QWidget* parent, F&& work) {
  try {
    work();
  } catch (const std::exception& e) {
    ShowException(e, parent);
  }
}

}  // namespace

QColor EmptyShapeColor() { return QColor(160, 160, 164); }
QColor OccupiedShapeColor() { return QColor(153, 204, 255); }
QColor TargetShapeColor() { return QColor(179, 255, 128); }
QColor ItemAreaColor() { return QColor(192, 192, 192); }

// ---------------------------------------------------------------------------------------------
// Target rules

int SlotTargetAt(const QRect& item, const std::vector<QRect>& places, int pitch) {
  if (places.empty() || pitch <= 0 || !OverlapsHorizontally(item, places.front())) return -1;
  const int r = item.top() < 14 ? 0 : (item.top() - 13) / pitch;
  auto overlap = [&](int k) {
    return k >= 0 && k < int(places.size()) ? VerticalOverlap(item, places[size_t(k)]) : 0;
  };
  const int here = overlap(r), next = overlap(r + 1);
  if (here > 0 && here >= next) return r;
  if (next > 0 && next >= here) return r + 1;
  return -1;
}

int BoxTargetAt(const QRect& item, const std::vector<QRect>& boxes) {
  if (boxes.empty() || !OverlapsHorizontally(item, boxes.front())) return -1;
  for (size_t c = 0; c < boxes.size(); ++c) {
    const int here = VerticalOverlap(item, boxes[c]);
    if (here <= 0) continue;
    if (c + 1 < boxes.size() && VerticalOverlap(item, boxes[c + 1]) >= here) return int(c + 1);
    return int(c);
  }
  return -1;
}

bool DropIntoSlot(std::vector<int32_t>& answer, int item, int target) {
  if (item < 0) return false;
  const auto held = std::find(answer.begin(), answer.end(), item);
  const int source = held == answer.end() ? -1 : int(held - answer.begin());
  if (target == source) return false;
  if (target >= int(answer.size())) return false;
  if (source != -1) answer[size_t(source)] = -1;
  if (target != -1) {
    if (source != -1) answer[size_t(source)] = answer[size_t(target)];
    answer[size_t(target)] = item;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// TDragShape

TDragShape::TDragShape(QWidget* parent) : QWidget(parent) {
  InstallAccessibility();
  setAttribute(Qt::WA_OpaquePaintEvent);
  setProperty(kFocusesArea, true);
}

void TDragShape::SetFill(const QColor& color) {
  if (Fill_ == color) return;
  Fill_ = color;
  update();
}

void TDragShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Fill_);
  DrawFrame(p, rect(), Qt::black);
}

// ---------------------------------------------------------------------------------------------
// TDragItemArea

TDragItemArea::TDragItemArea(QWidget* parent) : TScrollBox(parent) {
  // The layout sets the extent after placing the boxes.
  DisableAutoRange();
  setFocusPolicy(Qt::StrongFocus);
  SetColor(ItemAreaColor());
  Content()->setProperty(kFocusesArea, true);
}

// ---------------------------------------------------------------------------------------------
// TDragQuestionForm

TDragQuestionForm::TDragQuestionForm() {
  resize(494, 278);
  LastInputWasKey();  // watching the input from now on
}

TDragQuestionForm::~TDragQuestionForm() {
  // The boxes outlive this part of the form: they must not call back into it.
  if (sbxItems)
    for (TPaperViewer* viewer : sbxItems->Content()->findChildren<TPaperViewer*>(Qt::FindDirectChildrenOnly))
      viewer->RemoveMouseListener(this);
}

void TDragQuestionForm::CreateViewer(TQuestion& question) {
  TPaperQuestionForm::CreateViewer(question);
  sbxItems = new TDragItemArea(this);
  sbxItems->setObjectName(QStringLiteral("sbxItems"));
  Anchors(this).Dock(sbxItems, TAlign::Client);
  // The host's focus goes to the item area.
  setFocusProxy(sbxItems);
  tmDragScroll = new QTimer(this);
  tmDragScroll->setInterval(kDragScrollInterval);
  connect(tmDragScroll, &QTimer::timeout, this, [this] { Guarded(this, [this] { DragScrollTimer(); }); });
  AddIdleHandler(this, [this] { DragApplicationEventsIdle(); });
  shpDivider = NewShape();
  shpDivider->setGeometry(0, 0, 2, 0);
  SetAccessibleIgnored(shpDivider);
  Spacer = new QWidget(sbxItems->Content());
  Spacer->setGeometry(0, 0, 0, 13);
  Spacer->show();
  FocusFrame = new TFocusFrame(sbxItems->Content());
}

void TDragQuestionForm::AfterShow() {
  Shown_ = true;
  LayoutItems();
}

void TDragQuestionForm::SetReadOnly(bool value) {
  TPaperQuestionForm::SetReadOnly(value);
  if (Shown_) Guarded(this, [this] { UpdateAccessibleTexts(); });
  // A locked viewer holds no item: one being dragged goes back where the answer puts it.
  if (value)
    Guarded(this, [this] {
      EndDrag();
      PutBack();
    });
}

void TDragQuestionForm::Release() {
  // Also for a form whose construction failed half way.
  if (tmDragScroll) tmDragScroll->stop();
  DragState_ = dsIdle;
  DraggedItem_ = nullptr;
  KeyHeld_ = false;
  KeyItem_ = nullptr;
  Shown_ = false;
  TPaperQuestionForm::Release();
}

void TDragQuestionForm::LayoutItems() {
  if (!Shown_ || !Question() || InLayout_) return;
  InLayout_ = true;
  const int needed = ArrangeItems();
  // The spacer keeps room below the lowest box, and the scroll range comes from the boxes
  // themselves, so every box stays reachable however full the boxes are.
  Spacer->move(0, sbxItems->ChildrenExtent({shpDivider, Spacer, FocusFrame}));
  sbxItems->SetExtent(sbxItems->ChildrenExtent({shpDivider, FocusFrame}));
  SplitPaperAndItems(sbxItems, needed);
  AfterArrange();
  InLayout_ = false;
  // An item held by the keys stays lifted over its target through a new layout.
  if (KeyHeld_) {
    HighlightedTarget = -1;
    ShowHeld();
  }
  UpdateFocusFrame();
  UpdateAccessibleTexts();
}

void TDragQuestionForm::resizeEvent(QResizeEvent* event) {
  TPaperQuestionForm::resizeEvent(event);
  Guarded(this, [this] { LayoutItems(); });
}

bool TDragQuestionForm::AnswerAreaCanScroll(int wheelDelta) const {
  if (!sbxItems || !sbxItems->ShowsVerticalBar()) return false;
  return wheelDelta < 0 ? sbxItems->Position() < sbxItems->MaxPosition() : wheelDelta > 0 && sbxItems->Position() > 0;
}

bool TDragQuestionForm::ScrollAnswerArea(int wheelDelta) {
  if (!sbxItems || !sbxItems->ShowsVerticalBar()) return false;
  sbxItems->SetPosition(sbxItems->Position() - wheelDelta / 3);
  if (DragState_ == dsDragging) MoveDraggedItem(LastMouse_);
  return true;
}

bool TDragQuestionForm::FormKeyDown(QKeyEvent& event) {
  if (event.key() == Qt::Key_Escape) {
    Guarded(this, [this] {
      EndDrag();
      PutBack();
    });
    return true;
  }
  bool taken = false;
  if (FocusInArea()) Guarded(this, [&] { taken = ItemAreaKey(event); });
  return taken || TPaperQuestionForm::FormKeyDown(event);
}

// ---------------------------------------------------------------------------------------------
// Dragging

void TDragQuestionForm::PaperMouseDown(TPaperViewer* viewer, Qt::MouseButton button, Qt::KeyboardModifiers, int x,
                                       int y) {
  if (button == Qt::LeftButton && Shown_ && DragState_ == dsIdle)
    Guarded(this, [&] {
      // The mouse takes over from the keys: an item they hold goes back, and the keys go on from
      // the item pressed.
      PutBack();
      KeyItem_ = viewer;
      KeyCues_ = false;
      UpdateFocusFrame();
    });
  if (button != Qt::LeftButton || ReadOnly() || DragState_ != dsIdle || !Shown_) return;
  Guarded(this, [&] {
    VELK_ASSERT_AT(viewer != nullptr, "mod/velkVisual/velkVisual_DragQuestion", 93);
    DraggedItem_ = viewer;
    viewer->raise();
    PressItemPos_ = QPoint(viewer->x(), viewer->y() - sbxItems->Position());
    PressMouse_ = viewer->mapToGlobal(viewer->ClientOrigin() + QPoint(x, y));
    LastMouse_ = PressMouse_;
    DragState_ = dsPressed;
  });
}

void TDragQuestionForm::PaperMouseMove(TPaperViewer* viewer, Qt::MouseButtons buttons, Qt::KeyboardModifiers, int x,
                                       int y) {
  if (!(buttons & Qt::LeftButton)) {
    Guarded(this, [this] { EndDrag(); });
    return;
  }
  if (DragState_ == dsIdle || viewer != DraggedItem_) return;
  const QPoint mouse = viewer->mapToGlobal(viewer->ClientOrigin() + QPoint(x, y));
  LastMouse_ = mouse;
  Guarded(this, [&] {
    if (DragState_ == dsPressed && mouse != PressMouse_) {
      DragState_ = dsDragging;
      tmDragScroll->start();
      DragStarted();
    }
    if (DragState_ == dsDragging) MoveDraggedItem(mouse);
  });
}

void TDragQuestionForm::PaperMouseUp(TPaperViewer*, Qt::MouseButton button, Qt::KeyboardModifiers, int, int) {
  if (button != Qt::LeftButton || DragState_ == dsIdle) return;
  Guarded(this, [this] {
    if (DragState_ == dsDragging && !ReadOnly()) Dropped();
  });
  Guarded(this, [this] { EndDrag(); });
}

void TDragQuestionForm::MoveDraggedItem(QPoint globalMouse) {
  TPaperViewer* item = DraggedItem_;
  if (!item) return;
  const QPoint d = globalMouse - PressMouse_;
  const int areaWidth = sbxItems->ClientWidth(), areaHeight = sbxItems->ClientHeight();
  int left = std::min(PressItemPos_.x() + d.x(), areaWidth - item->width());
  if (left < 0) left = 0;
  int top = std::min(PressItemPos_.y() + d.y(), areaHeight - item->height());
  if (top <= 0) top = 0;
  // An item taller than the area covers all of it and still follows the mouse, so that it lands
  // where it is let go.
  if (item->height() > areaHeight) top = std::clamp(PressItemPos_.y() + d.y(), areaHeight - item->height(), 0);
  item->move(left, top + sbxItems->Position());
  DragMoved();
}

void TDragQuestionForm::EndDrag() {
  const bool wasDragging = DragState_ == dsDragging;
  DragState_ = dsIdle;
  DraggedItem_ = nullptr;
  if (wasDragging) {
    tmDragScroll->stop();
    LayoutItems();
  }
}

void TDragQuestionForm::DragScrollTimer() {
  if (DragState_ != dsDragging || !DraggedItem_ || !sbxItems->ShowsVerticalBar()) return;
  const int areaHeight = sbxItems->ClientHeight();
  int itemHeight = DraggedItem_->height();
  // How far the item, where the mouse would put it, sticks out below or above the area. An item
  // that does not fit the area, or stood partly outside it at the press, would stick out at
  // once: for it the mouse itself counts, as an item one pixel high.
  int a = PressItemPos_.y() + (LastMouse_.y() - PressMouse_.y());
  if (itemHeight > areaHeight || PressItemPos_.y() < 0 || PressItemPos_.y() > areaHeight - itemHeight) {
    itemHeight = 1;
    a = sbxItems->viewport()->mapFromGlobal(LastMouse_).y();
  }
  if (a > 0)
    a = a < areaHeight - itemHeight ? 0 : a + itemHeight - areaHeight + 1;
  else
    a = a - 1;
  if (a == 0) return;
  const int step = (std::abs(a) > 49 ? 50 : 25) * (a > 0 ? 1 : -1);
  const int before = sbxItems->Position();
  sbxItems->SetPosition(std::min(before + step, sbxItems->MaxPosition()));
  // The item stays under the mouse while the boxes scroll past it.
  if (sbxItems->Position() != before) MoveDraggedItem(LastMouse_);
}

void TDragQuestionForm::DragApplicationEventsIdle() {
  if (DragState_ != dsIdle && DraggedItem_ && !DraggedItem_->hasFocus()) Guarded(this, [this] { EndDrag(); });
  // Likewise an item held by the keys once the focus left the item area.
  if (KeyHeld_ && !FocusInArea()) Guarded(this, [this] { PutBack(); });
}

void TDragQuestionForm::DragMoved() { HighlightTarget(DraggedItem_, FindTarget(DraggedItem_)); }

void TDragQuestionForm::Dropped() { ApplyDrop(DraggedItem_, FindTarget(DraggedItem_)); }

void TDragQuestionForm::DropOnTarget(TPaperViewer* item, int target) {
  if (!ReadOnly()) ApplyDrop(item, target);
  LayoutItems();
}

// ---------------------------------------------------------------------------------------------
// Parts of the layouts

int TDragQuestionForm::ScrollBarWidth() const {
  return sbxItems->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sbxItems->verticalScrollBar());
}

int TDragQuestionForm::AreaWidth() const { return sbxItems->width(); }

TPaperViewer* TDragQuestionForm::NewBox(const TPaper& content, bool draggable, bool border) {
  auto* viewer = new TPaperViewer(sbxItems->Content());
  viewer->SetNoScrollBar(true);
  viewer->Paper().Assign(content);
  viewer->SetReadOnly(true);
  viewer->SetBorder(border);
  if (draggable) viewer->AddMouseListener(this);
  viewer->show();
  return viewer;
}

TDragShape* TDragQuestionForm::NewShape() {
  auto* shape = new TDragShape(sbxItems->Content());
  shape->SetFill(EmptyShapeColor());
  shape->show();
  return shape;
}

void TDragQuestionForm::FocusAreaOnPress(QWidget* widget) { widget->setProperty(kFocusesArea, true); }

void HighlightSlots(const std::vector<TDragShape*>& places, const std::vector<int32_t>& answer, int dragged,
                    int& highlighted, int target) {
  if (target == highlighted) return;
  if (highlighted >= 0 && highlighted < int(places.size())) {
    const int holds = highlighted < int(answer.size()) ? answer[size_t(highlighted)] : -1;
    places[size_t(highlighted)]->SetFill(holds == -1 || holds == dragged ? EmptyShapeColor() : OccupiedShapeColor());
  }
  if (target >= 0 && target < int(places.size())) places[size_t(target)]->SetFill(TargetShapeColor());
  highlighted = target;
}

std::vector<QRect> Geometries(const std::vector<TDragShape*>& shapes) {
  std::vector<QRect> rects;
  rects.reserve(shapes.size());
  for (const TDragShape* shape : shapes) rects.push_back(shape->geometry());
  return rects;
}

int TDragQuestionForm::RowHeight(const std::vector<TPaperViewer*>& viewers, int width) {
  int content = 0;
  for (TPaperViewer* viewer : viewers) {
    viewer->resize(width, viewer->height());
    content = std::max(content, viewer->GetContentHeight());
  }
  return 2 + content;
}

void TDragQuestionForm::AfterArrange() { StretchDivider(); }

void TDragQuestionForm::StretchDivider() {
  shpDivider->resize(shpDivider->width(), std::max(sbxItems->Extent(), sbxItems->ClientHeight()));
}

int TDragQuestionForm::IndexOf(const std::vector<TPaperViewer*>& boxes, const TPaperViewer* box) {
  const auto it = std::find(boxes.begin(), boxes.end(), box);
  return it == boxes.end() ? -1 : int(it - boxes.begin());
}

bool TDragQuestionForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (sbxItems && Shown_ && (type == QEvent::KeyPress || type == QEvent::FocusIn || type == QEvent::FocusOut)) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget == sbxItems || sbxItems->isAncestorOf(widget))) {
      if (type == QEvent::KeyPress) {
        // Without a host that forwards its keys, the keys reach the area (or the item the mouse
        // focused) directly.
        bool taken = false;
        Guarded(this, [&] { taken = ItemAreaKey(static_cast<QKeyEvent&>(*event)); });
        if (taken) return true;
      } else {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Focus that came by the keyboard shows where the keys stand at once.
        if (type == QEvent::FocusIn && widget == sbxItems &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || LastInputWasKey()))
          KeyCues_ = true;
        UpdateFocusFrame();
      }
    }
  }
  if (event->type() == QEvent::MouseButtonPress && sbxItems &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && watched->property(kFocusesArea).toBool()) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && sbxItems->isAncestorOf(widget)) sbxItems->setFocus(Qt::MouseFocusReason);
  }
  return TPaperQuestionForm::eventFilter(watched, event);
}

}  // namespace velk
