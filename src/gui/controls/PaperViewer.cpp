/*
 * Handles the interactive side of the paper viewer: its settings, vertical scrolling, caret,
 * selection, mouse and keys. Setters that affect geometry only mark the layout stale and request a
 * repaint; EnsureLayout is then called where up-to-date lines are needed. Scrolling by key, wheel,
 * line or drag goes through ScrollTo, which clamps the position and copies it to the scroll bar,
 * with SettingScroll_ stopping the bar from reporting that change back. Mouse points are turned
 * from widget to client to content coordinates before they are looked up in the lines. The caret
 * rectangle is refreshed by a queued call, so several changes in one event cost one update.
 */
#include "gui/controls/PaperViewer.h"

#include <QApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/MessageBoxes.h"
#include "tech/Errors.h"

namespace velk {

namespace {

// Marks PressPoint_ as holding no pending press. During a drag it also means that the pointer has
// left the small area around the press, so the selection may follow it.
constexpr QPoint kNoPoint(INT_MAX, INT_MAX);

}  // namespace

// ---------------------------------------------------------------------------------------------
// TPaperViewer

TPaperViewer::TPaperViewer(QWidget* parent) : QWidget(parent), Paper_(std::make_unique<TPaper>()) {
  InstallAccessibility();
  PressPoint_ = kNoPoint;
  resize(300, 200);
  // The viewer's text is drawn the same way on every form: hinted in full, so that advances are
  // whole pixels (as the classic desktop measures text) and the layout does not depend on the
  // hinting of the form around the viewer.
  QFont font = PointFont(QStringLiteral("Arial"), 12);
  font.setHintingPreference(QFont::PreferFullHinting);
  setFont(font);
  // Qt no longer clears the background before a paint, so painting has to cover every pixel of the
  // exposed area.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  // Moves are wanted with no button held too, because the mouse listeners are told of them.
  setMouseTracking(true);
  ScrollBar_ = new QScrollBar(Qt::Vertical, this);
  ScrollBar_->setRange(0, 0);
  ScrollBar_->hide();
  // The viewer sets the bar itself with SettingScroll_ raised; a value change without the flag
  // came from the bar and moves the view.
  connect(ScrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (!SettingScroll_) ScrollTo(value);
  });
  connect(ScrollBar_, &QAbstractSlider::actionTriggered, this, [this](int action) {
    const int before = ScrollPos_;
    int target = before;
    // Our own stepping replaces the bar's: compute from the current position, then restore it so
    // the step functions see where the view is.
    SettingScroll_ = true;
    ScrollBar_->setSliderPosition(before);
    SettingScroll_ = false;
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: ScrollLineUp(); break;
      case QAbstractSlider::SliderSingleStepAdd: ScrollLineDown(); break;
      case QAbstractSlider::SliderPageStepSub: ScrollPageUp(); break;
      case QAbstractSlider::SliderPageStepAdd: ScrollPageDown(); break;
      case QAbstractSlider::SliderToMinimum: ScrollTop(); break;
      case QAbstractSlider::SliderToMaximum: ScrollBottom(); break;
      default: return;  // thumb tracking follows valueChanged
    }
    target = ScrollPos_;
    SettingScroll_ = true;
    // The bar takes its slider position as its new value once this handler returns, so the
    // position the step really reached, after clamping, has to be written here.
    ScrollBar_->setSliderPosition(target);
    SettingScroll_ = false;
  });
  AutoScroll_ = new QTimer(this);
  AutoScroll_->setInterval(100);
  connect(AutoScroll_, &QTimer::timeout, this, [this] { AutoScrollStep(); });
  SetReadOnly(false);
  Paper_->SetOnChange([this](TPaper&) { PaperChanged(); });
  PlaceScrollBar();
}

// The paper is destroyed after this body has run. Without its callback it can no longer reach
// PaperChanged on a viewer that is already being taken apart.
TPaperViewer::~TPaperViewer() { Paper_->SetOnChange(nullptr); }

void TPaperViewer::SetBorder(bool value) {
  if (Border_ == value) return;
  Border_ = value;
  // The border takes room from the client area, so the bar is moved at once, while the lines wait
  // for the next layout.
  PlaceScrollBar();
  Invalidate();
}

void TPaperViewer::SetBevel(const TBevel& value) {
  Bevel_ = value;
  PlaceScrollBar();
  Invalidate();
}

// Both policies accept focus by click; StrongFocus adds Tab, and TabStop() reads the setting back
// from the policy.
void TPaperViewer::SetTabStop(bool value) { setFocusPolicy(value ? Qt::StrongFocus : Qt::ClickFocus); }

void TPaperViewer::SetMargin(int value) {
  VELK_ASSERT(value >= 0);
  if (Margin_ == value) return;
  Margin_ = value;
  Invalidate();
}

void TPaperViewer::SetSpacing(int value) {
  VELK_ASSERT(value >= 0);
  if (Spacing_ == value) return;
  Spacing_ = value;
  Invalidate();
}

// Only the cursor shape and the caret depend on this mode here, so the layout stays valid. The
// queued update removes the caret rectangle when the viewer becomes read-only.
void TPaperViewer::SetReadOnly(bool value) {
  ReadOnly_ = value;
  setCursor(ReadOnly_ ? Qt::ArrowCursor : Qt::IBeamCursor);
  ScheduleCaretUpdate();
  update();
}

void TPaperViewer::SetColor(const QColor& value) {
  if (Color_ == value) return;
  Color_ = value;
  update();
}

void TPaperViewer::SetNoScrollBar(bool value) {
  if (NoScrollBar_ == value) return;
  NoScrollBar_ = value;
  if (NoScrollBar_) {
    ScrollBar_->hide();
    // MaxScroll is 0 in this mode, so an offset left from before would break the range that
    // ScrollTo keeps.
    ScrollPos_ = 0;
  }
  Invalidate();
}

void TPaperViewer::AddMouseListener(IPaperMouseListener* listener) { MouseListeners_.push_back(listener); }

void TPaperViewer::RemoveMouseListener(IPaperMouseListener* listener) {
  // Removes every entry for the listener, so one that was added twice is gone after a single call.
  MouseListeners_.erase(std::remove(MouseListeners_.begin(), MouseListeners_.end(), listener),
                        MouseListeners_.end());
}

void TPaperViewer::PaperChanged() {
  // The text is the viewer's accessible name.
  NotifyAccessible(this, QAccessible::NameChanged);
  LayoutValid_ = false;
  update();
  ScheduleCaretUpdate();
  // The selection counts positions in the old content, so it is dropped on any change of the
  // paper. Code that changes the paper and wants a selection afterwards must set it after the
  // change.
  SelStart_ = 0;
  SelLength_ = 0;
}

void TPaperViewer::Invalidate() {
  LayoutValid_ = false;
  update();
  ScheduleCaretUpdate();
}

void TPaperViewer::PlaceScrollBar() {
  const int b = BorderWidth();
  const QMargins m = Bevel_.Margins();
  const int w = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // The bar stands inside the border and the bevel at the right edge. With a width of 300, a
  // border of 1, a right bevel of 2 and a bar 16 wide, its left edge is at 281.
  ScrollBar_->setGeometry(width() - b - m.right() - w, b + m.top(), w, ClientHeight());
}

// The largest valid scroll position. With 500 pixels of content and a client height of 200 it is
// 300; content that fits gives 0.
int TPaperViewer::MaxScroll() {
  if (NoScrollBar_) return 0;
  return std::max(0, GetContentHeight() - ClientHeight());
}

void TPaperViewer::UpdateScrollRange() {
  // Called at the end of a layout: GetContentHeight may use the fresh lines only.
  int content = ContentHeight_;
  // A final line feed opens an empty line that has no TPaperLine of its own. With 480 pixels of
  // lines, a text height of 18 and spacing of 2, the content counts as 500.
  if (!Lines_.empty() && Lines_.back()->EndsWithLineFeed()) content += TextHeight() + Spacing_;
  const int max = std::max(0, content - ClientHeight());
  // Changing the range can alter the bar's value and emit valueChanged. Unguarded, that would call
  // ScrollTo, and through it EnsureLayout, while the layout is still finishing.
  SettingScroll_ = true;
  ScrollBar_->setRange(0, max);
  ScrollBar_->setPageStep(std::max(1, ClientHeight()));
  ScrollBar_->setSingleStep(std::max(1, TextHeight()));
  ScrollBar_->setVisible(max > 0);
  // Content may have become shorter than the old offset: with a maximum of 300, a position of 350
  // becomes 300.
  if (ScrollPos_ > max) ScrollPos_ = max;
  ScrollBar_->setValue(ScrollPos_);
  SettingScroll_ = false;
}

void TPaperViewer::ScrollTo(int position) {
  EnsureLayout();
  // Callers may pass any position, even a negative one or one past the end; the paging and line
  // steps rely on this clamp.
  position = std::clamp(position, 0, MaxScroll());
  if (position != ScrollPos_) {
    ScrollPos_ = position;
    SettingScroll_ = true;
    ScrollBar_->setValue(position);
    SettingScroll_ = false;
  }
  update();
  ScheduleCaretUpdate();
}

void TPaperViewer::ScrollLineUp() {
  const int pos = ScrollPos_;
  const int index = LineAt(pos);
  // The view starts below the last line, so there is no line to step to.
  if (index == -2) return;
  if (index == -1) {
    ScrollTo(0);
    return;
  }
  const TPaperLine& line = *Lines_[size_t(index)];
  int target = line.Top;
  // Inside a line: to its top; at its top already: to the previous line's top (0 before the first).
  if (target == pos) target = index == 0 ? 0 : Lines_[size_t(index - 1)]->Top;
  ScrollTo(target);
}

// Brings the line at the bottom edge fully into view, or the next one if that line already ends
// there. With a client height of 100 at position 50, the edge is 150: a line from 140 to 160
// scrolls to 60, while a line ending at 150 followed by one ending at 170 scrolls to 70.
void TPaperViewer::ScrollLineDown() {
  const int ch = ClientHeight();
  const int bottom = ScrollPos_ + ch;  // first content row below the view
  const int index = LineAt(bottom - 1);
  if (index == -1) return;
  if (index == -2 || index == int(Lines_.size()) - 1) {
    // One pixel more than the end of the range; ScrollTo cuts it back to the maximum.
    ScrollTo(GetContentHeight() - ch + 1);
    return;
  }
  const TPaperLine& line = *Lines_[size_t(index)];
  if (line.Top + line.Height != bottom) {
    ScrollTo(line.Top + line.Height - ch);
    return;
  }
  const TPaperLine& next = *Lines_[size_t(index + 1)];
  ScrollTo(next.Top + next.Height - ch);
}

void TPaperViewer::ScrollPageUp() { ScrollTo(ScrollPos_ - ClientHeight()); }
void TPaperViewer::ScrollPageDown() { ScrollTo(ScrollPos_ + ClientHeight()); }
void TPaperViewer::ScrollTop() { ScrollTo(0); }
void TPaperViewer::ScrollBottom() { ScrollTo(GetContentHeight() - ClientHeight()); }

bool TPaperViewer::ScrollByWheel(Qt::KeyboardModifiers shift, int wheelDelta, QPoint mousePos) {
  (void)shift;
  (void)mousePos;
  if (NoScrollBar_ || ClientHeight() >= GetContentHeight()) return false;
  // A usual wheel notch of 120 moves the view by 40 pixels, and a positive delta moves it up. The
  // turn counts as taken even when the view is already at its limit, which CanScrollBy can tell
  // beforehand.
  ScrollTo(ScrollPos_ - wheelDelta / 3);
  return true;
}

bool TPaperViewer::CanScrollBy(int wheelDelta) {
  if (NoScrollBar_ || ClientHeight() >= GetContentHeight()) return false;
  if (wheelDelta < 0) return ScrollPos_ < MaxScroll();
  return wheelDelta > 0 && ScrollPos_ > 0;
}

QPoint TPaperViewer::ContentPoint(QPoint client) const { return QPoint(client.x(), client.y() + ScrollPos_); }

void TPaperViewer::SetSelection(int start, int length) {
  EnsureLayout();
  const int end = EndPosition();
  start = std::clamp(start, 0, end);
  // Cuts the length at the end of the content: with an end of 10, a start of 8 and a length of 5,
  // 2 positions are selected.
  length = std::clamp(length, 0, end - start);
  SelStart_ = start;
  SelLength_ = length;
  update();
}

// ---------------------------------------------------------------------------------------------
// State changes

void TPaperViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceScrollBar();
  // A resize that arrives while a layout is running must not mark that layout stale.
  if (!InLayout_) LayoutValid_ = false;
  update();
  ScheduleCaretUpdate();
  // Not during a focusing click: scrolling then would move the content under the pointer before
  // the click is looked up.
  if (hasFocus() && !FocusingByClick_) ScrollCaretIntoView();
}

void TPaperViewer::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    Lines_.clear();
    LayoutValid_ = false;
  } else if (event->type() == QEvent::FontChange) {
    // The glyph and advance tables belong to the old font; dropping them makes the next use build
    // new ones.
    FontTable_.reset();
    LayoutValid_ = false;
    update();
  }
  QWidget::changeEvent(event);
}

void TPaperViewer::ScheduleCaretUpdate() {
  if (CaretUpdatePosted_) return;
  CaretUpdatePosted_ = true;
  // Queued, so the caret is measured after the current change is complete. The viewer is the
  // context object, so Qt drops the call if the viewer is destroyed first.
  QMetaObject::invokeMethod(this, [this] { UpdateCaret(); }, Qt::QueuedConnection);
}

void TPaperViewer::UpdateCaret() {
  CaretUpdatePosted_ = false;
  QRect rect;
  if (!ReadOnly_ && hasFocus()) {
    const QPoint origin = ClientOrigin();
    const QRect caret = CaretGeometry(CaretPos_);
    // Converts content to widget coordinates. With an origin of (1, 1), a caret at x 10, y 40 and
    // a scroll position of 30, the rectangle starts at (10, 11), two pixels wide around the
    // position's left edge.
    rect = QRect(caret.x() - 1 + origin.x(), caret.y() - ScrollPos_ + origin.y(), 2, caret.height());
  }
  if (rect != CaretRect_) {
    // Both the old and the new place need a repaint, one to erase the caret and one to draw it. A
    // viewer that is read-only or without focus gets an empty rectangle.
    update(CaretRect_);
    CaretRect_ = rect;
    update(CaretRect_);
  }
}

void TPaperViewer::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // A held button tells a focus change caused by a press from other ones. HandlePress reads the
  // flag and clears it.
  FocusedByPress_ = event->reason() == Qt::MouseFocusReason && QApplication::mouseButtons() != Qt::NoButton;
  ScheduleCaretUpdate();
  update();
}

void TPaperViewer::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  FocusedByPress_ = false;
  CaretRect_ = QRect();
  AutoScroll_->stop();
  update();
}

// Scrolls as little as needed to show a whole line, in the directions allowed. With a client
// height of 100 at position 50, a line from 200 to 220 scrolls to 120. The first and last lines go
// to the very ends of the content, and a line taller than the view is not aligned by its bottom.
void TPaperViewer::MakeLineVisible(int lineIndex, bool up, bool down) {
  EnsureLayout();
  if (lineIndex < 0 || lineIndex >= int(Lines_.size())) return;
  const TPaperLine& line = *Lines_[size_t(lineIndex)];
  const int ch = ClientHeight();
  const int top = line.Top, bottom = line.Top + line.Height;
  if (top >= ScrollPos_ && bottom <= ScrollPos_ + ch) return;
  if (up && top < ScrollPos_) {
    ScrollTo(lineIndex == 0 ? 0 : top);
  } else if (down && line.Height <= ch && bottom > ScrollPos_ + ch) {
    ScrollTo(lineIndex == int(Lines_.size()) - 1 ? GetContentHeight() - ch : bottom - ch);
  }
}

void TPaperViewer::ScrollCaretIntoView() {
  EnsureLayout();
  // At the end position there is no block to find a line from, so the end of the content is shown.
  if (CaretPos_ >= EndPosition()) {
    ScrollTo(GetContentHeight() - ClientHeight());
    return;
  }
  if (TPaperBlock* block = BlockAtPosition(CaretPos_)) MakeLineVisible(block->Line->Index, true, true);
}

// ---------------------------------------------------------------------------------------------
// Mouse and keys

void TPaperViewer::MoveCaret(int position, bool extend) {
  EnsureLayout();
  position = std::clamp(position, 0, EndPosition());
  if (!extend) {
    SelAnchor_ = position;
    SelStart_ = position;
    SelLength_ = 0;
  } else {
    // The anchor is set when a selection begins and kept while it grows. Extending from 5 to 9
    // selects 5 to 9; extending on to 2 turns it round the anchor and selects 2 to 5.
    if (SelLength_ == 0) SelAnchor_ = CaretPos_;
    SelStart_ = std::min(SelAnchor_, position);
    SelLength_ = std::abs(position - SelAnchor_);
  }
  CaretPos_ = position;
  update();
  ScheduleCaretUpdate();
}

void TPaperViewer::SelectBlockAt(int position) {
  TPaperBlock* block = BlockAtPosition(position);
  if (!block) return;
  // Anchor at the block's start and caret at its end, so that a later extension keeps the start
  // fixed.
  SelAnchor_ = block->Pos;
  SelStart_ = block->Pos;
  SelLength_ = block->GetLength();
  CaretPos_ = block->Pos + block->GetLength();
  update();
  ScheduleCaretUpdate();
}

// Order matters here: focus first, then caret and selection, then the two signals, then the
// listeners, who therefore see the finished state. A press that brings the focus places the caret
// but does not begin a drag selection.
void TPaperViewer::HandlePress(QMouseEvent* event, bool doublePress) {
  const QPoint widgetPoint = event->position().toPoint();
  const QPoint client = widgetPoint - ClientOrigin();
  // The toolkit gives a click-focus control the focus before it delivers the press: such a press
  // is the focusing one, not a press on the focused control.
  const bool focusedByThisPress = FocusedByPress_;
  FocusedByPress_ = false;
  // Handlers of the signals and listeners may delete the viewer; the pointer turns null then, and
  // nothing of the object may be touched afterwards.
  QPointer<TPaperViewer> self(this);
  if (event->button() == Qt::LeftButton) {
    if (focusedByThisPress || (!hasFocus() && focusPolicy() != Qt::NoFocus)) {
      if (!hasFocus()) {
        FocusingByClick_ = true;
        setFocus(Qt::MouseFocusReason);
        FocusingByClick_ = false;
      }
      DragSelecting_ = false;
    } else if (hasFocus()) {
      PressPoint_ = client;
      DragSelecting_ = true;
    }
    const QPoint content = ContentPoint(client);
    if (!ReadOnly_) {
      int index = LineAt(content.y());
      if (index == -1) index = 0;
      if (index == -2) index = int(Lines().size());
      // The double press follows a single one at the same point; the caret is put there again
      // in case the single press was not seen.
      MoveCaret(PositionAtPoint(index, content.x()), !doublePress && (event->modifiers() & Qt::ShiftModifier));
      CaretX_ = CaretGeometry(CaretPos_).x();
      if (doublePress) SelectBlockAt(CaretPos_);
      // A press that starts no drag is harmless to the timer's work: its first tick finds
      // DragSelecting_ false and stops it.
      if (rect().contains(widgetPoint)) AutoScroll_->start();
    }
    const int index = LineAt(content.y());
    if (index >= 0 && BlockAt(*Lines_[size_t(index)], content.x())) emit OnContentClick(this);
    if (!self) return;
    emit OnClick(this);
    if (!self) return;
  }
  // A copy, because a listener may add or remove listeners during the call; such changes take
  // effect from the next event.
  const auto listeners = MouseListeners_;
  for (IPaperMouseListener* l : listeners) {
    l->PaperMouseDown(this, event->button(), event->modifiers(), client.x(), client.y());
    if (!self) return;
  }
}

void TPaperViewer::mousePressEvent(QMouseEvent* event) { HandlePress(event, false); }

void TPaperViewer::mouseDoubleClickEvent(QMouseEvent* event) { HandlePress(event, true); }

void TPaperViewer::mouseMoveEvent(QMouseEvent* event) {
  const QPoint client = event->position().toPoint() - ClientOrigin();
  // Ends the drag even if the release of the left button was never delivered here.
  if (!(event->buttons() & Qt::LeftButton)) DragSelecting_ = false;
  if (!ReadOnly_ && hasFocus() && DragSelecting_) {
    // The pointer must move more than 4 pixels in either direction before a drag selects, so a
    // slightly shaky click leaves the caret alone. Once passed, the threshold stays off until the
    // next press.
    if (PressPoint_ != kNoPoint && (std::abs(client.x() - PressPoint_.x()) > 4 ||
                                    std::abs(client.y() - PressPoint_.y()) > 4))
      PressPoint_ = kNoPoint;
    if (PressPoint_ == kNoPoint) {
      const QPoint content = ContentPoint(client);
      int index = LineAt(content.y());
      if (index == -1) index = 0;
      if (index == -2) index = int(Lines().size());
      MoveCaret(PositionAtPoint(index, content.x()), true);
      AutoScroll_->start();
    }
  }
  const auto listeners = MouseListeners_;
  QPointer<TPaperViewer> self(this);
  for (IPaperMouseListener* l : listeners) {
    l->PaperMouseMove(this, event->buttons(), event->modifiers(), client.x(), client.y());
    if (!self) return;
  }
}

void TPaperViewer::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint client = event->position().toPoint() - ClientOrigin();
  DragSelecting_ = false;
  const auto listeners = MouseListeners_;
  QPointer<TPaperViewer> self(this);
  for (IPaperMouseListener* l : listeners) {
    l->PaperMouseUp(this, event->button(), event->modifiers(), client.x(), client.y());
    if (!self) return;
  }
}

int TPaperViewer::AutoScrollDelta(int d) {
  if (d == 0) return 0;
  // Sixteenths of the distance, rounded away from zero, so even one pixel outside scrolls: 1 and
  // 16 give 1, 17 gives 2, and -17 gives -2.
  return (d + 15 * (d > 0 ? 1 : -1)) / 16;
}

void TPaperViewer::AutoScrollStep() {
  if (ReadOnly_ || !hasFocus() || !DragSelecting_) {
    AutoScroll_->stop();
    return;
  }
  // The pointer is read directly, since a mouse held still outside the viewer sends no move events
  // while the text must keep scrolling.
  const QPoint client = mapFromGlobal(QCursor::pos()) - ClientOrigin();
  const int ch = ClientHeight();
  int d = 0;
  if (client.y() < 0)
    d = client.y();
  else if (client.y() >= ch)
    d = client.y() - ch + 1;
  if (d == 0) return;
  ScrollTo(ScrollPos_ + AutoScrollDelta(d));
  const QPoint content = ContentPoint(client);
  int index = LineAt(content.y());
  if (index == -1) index = 0;
  if (index == -2) index = int(Lines().size());
  // After the scroll the same pointer lies over other content, so the selection is extended to the
  // new position.
  MoveCaret(PositionAtPoint(index, content.x()), true);
}

void TPaperViewer::wheelEvent(QWheelEvent* event) {
  // An ignored wheel event goes on to the parent widget, which can then scroll instead.
  if (ScrollByWheel(event->modifiers(), event->angleDelta().y(), event->position().toPoint()))
    event->accept();
  else
    event->ignore();
}

void TPaperViewer::keyPressEvent(QKeyEvent* event) {
  // Keys act in editable mode only; a read-only viewer leaves them to its parent.
  if (ReadOnly_) {
    event->ignore();
    return;
  }
  bool handled = false;
  try {
    handled = HandleEditKey(event);
  } catch (const std::exception& e) {
    handled = true;
    ShowException(e, this);
  }
  if (handled)
    event->accept();
  else
    QWidget::keyPressEvent(event);
}

bool TPaperViewer::event(QEvent* event) {
  // The arrow keys, Tab-free: in editable mode the control takes the keys the shell would lend.
  if (event->type() == QEvent::ShortcutOverride && !ReadOnly_) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    const bool shift = key->modifiers() & Qt::ShiftModifier;
    switch (key->key()) {
      case Qt::Key_A:
      case Qt::Key_C:
      case Qt::Key_X:
      case Qt::Key_V:
        if (ctrl) {
          event->accept();
          return true;
        }
        break;
      case Qt::Key_Delete:
      case Qt::Key_Insert:
        event->accept();
        return true;
      default:
        break;
    }
    (void)shift;
  }
  return QWidget::event(event);
}

}  // namespace velk
