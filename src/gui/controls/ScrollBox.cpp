/*
 * Keeps one stored height, the range, in step with the controls on a content widget, and sizes
 * that widget from it. Events of the content and its children reach the event filter, which
 * measures the children again and passes the result through SetRange to FitContent. A viewport
 * resize goes to FitContent alone, since it leaves the range as it is.
 */
#include "gui/controls/ScrollBox.h"

#include <QChildEvent>
#include <QEvent>
#include <QScrollBar>
#include <algorithm>

#include "gui/controls/Accessibility.h"

namespace velk {

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
  InstallAccessibility();
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setTracking(true);
  setWidgetResizable(false);
  auto* content = new QWidget();
  content->installEventFilter(this);
  setWidget(content);
  FitContent();
}

void TScrollBox::SetColor(const QColor& color) {
  for (QWidget* w : {static_cast<QWidget*>(viewport()), Content()}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
  }
}

int TScrollBox::Position() const { return verticalScrollBar()->value(); }

// MaxPosition is never negative, so the clamp's bounds stay in order. With a range of 300 and a
// view of 100, a request for 250 ends at 200.
void TScrollBox::SetPosition(int value) { verticalScrollBar()->setValue(std::clamp(value, 0, MaxPosition())); }

int TScrollBox::MaxPosition() const { return std::max(0, Range_ - viewport()->height()); }

bool TScrollBox::VerticalBarShown() const { return Range_ > viewport()->height(); }

int TScrollBox::ClientWidth() const { return viewport()->width(); }
int TScrollBox::ClientHeight() const { return viewport()->height(); }

void TScrollBox::DisableAutoRange() { ++AutoRangeDisabled_; }

void TScrollBox::EnableAutoRange() {
  // Calls nest: after two disables only the second enable measures. A surplus enable does nothing,
  // because the count is tested before it is lowered.
  if (AutoRangeDisabled_ > 0 && --AutoRangeDisabled_ == 0) UpdateRange();
}

void TScrollBox::UpdateRange() { SetRange(ChildrenExtent()); }

void TScrollBox::SetRange(int range) {
  Range_ = std::max(0, range);
  FitContent();
}

int TScrollBox::ChildrenExtent(std::initializer_list<const QWidget*> except) const {
  int bottom = 0;
  for (QObject* object : Content()->children()) {
    auto* control = qobject_cast<QWidget*>(object);
    // isHidden asks about the control's own state, so controls still count while the box itself is
    // not yet on screen.
    if (!control || control->isHidden() || std::find(except.begin(), except.end(), control) != except.end())
      continue;
    bottom = std::max(bottom, control->y() + control->height());
  }
  return bottom;
}

void TScrollBox::FitContent() {
  // At least as high as the view, so that the content's own background and presses cover it.
  Content()->resize(viewport()->width(), std::max(Range_, viewport()->height()));
}

void TScrollBox::ScrollInView(const QWidget* control) {
  if (!control || control->parentWidget() != Content()) return;
  ScrollInView(control->geometry());
}

void TScrollBox::ScrollInView(const QRect& rect) {
  const int client = viewport()->height();
  const int top = rect.y() - Position();
  int bottom = top + rect.height();
  if (top < 0) {
    SetPosition(Position() + top);
  } else if (bottom > client) {
    // A rectangle taller than the view is cut to the view's height, so its top wins. With a view
    // of 100 at position 50, y 140 and height 30 give bottom 120 and position 70; with height 150,
    // bottom is cut to 190 and the position becomes 140.
    if (bottom - top > client) bottom = top + client;
    SetPosition(Position() + bottom - client);
  }
}

bool TScrollBox::eventFilter(QObject* watched, QEvent* event) {
  QWidget* content = Content();
  if (watched == content) {
    if (event->type() == QEvent::ChildAdded) {
      if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
        child->installEventFilter(this);
    } else if (event->type() == QEvent::ChildRemoved && AutoRangeDisabled_ == 0) {
      UpdateRange();
    }
  } else if (AutoRangeDisabled_ == 0 && watched->parent() == content) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        UpdateRange();
        break;
      default:
        break;
    }
  }
  // The base class must see these events too: it follows the content's resizes to update the
  // scroll bars.
  return QScrollArea::eventFilter(watched, event);
}

bool TScrollBox::viewportEvent(QEvent* event) {
  // The content is as wide as the view: the vertical bar, when it comes or goes, narrows or
  // widens both; and it is at least as high.
  if (event->type() == QEvent::Resize && Content()) FitContent();
  return QScrollArea::viewportEvent(event);
}

}  // namespace velk
