/*
 * Keeps a content widget exactly as tall as its lowest visible control, and lets the scroll area
 * derive the bar from that height. An event filter on the content and its child widgets notices
 * geometry and visibility changes and leads to UpdateRange, unless the disable counter is above
 * zero. Range_ holds the last computed height for the viewport's resize handling to reuse.
 */
#include "gui/ScrollBox.h"

#include <QChildEvent>
#include <QEvent>
#include <QScrollBar>
#include <algorithm>

namespace velk {

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setTracking(true);
  setWidgetResizable(false);
  auto* content = new QWidget();
  content->installEventFilter(this);
  setWidget(content);
  content->resize(viewport()->width(), 0);
}

void TScrollBox::SetColor(const QColor& color) {
  // Both need the colour: content shorter than the view leaves the viewport showing below it.
  for (QWidget* w : {static_cast<QWidget*>(viewport()), Content()}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
  }
}

int TScrollBox::Position() const { return verticalScrollBar()->value(); }

// The bar clamps the value to its limits, so out-of-range positions are harmless.
void TScrollBox::SetPosition(int value) { verticalScrollBar()->setValue(value); }

bool TScrollBox::VerticalBarShown() const { return verticalScrollBar()->maximum() > 0; }

void TScrollBox::DisableAutoRange() { ++AutoRangeDisabled_; }

void TScrollBox::EnableAutoRange() {
  // Calls nest: only the one that brings the counter back to 0 recomputes, and a surplus call does
  // nothing.
  if (AutoRangeDisabled_ > 0 && --AutoRangeDisabled_ == 0) UpdateRange();
}

void TScrollBox::UpdateRange() {
  int range = 0;
  for (QObject* object : Content()->children()) {
    auto* control = qobject_cast<QWidget*>(object);
    if (!control || control->isHidden()) continue;
    range = std::max(range, control->y() + control->height());
  }
  Range_ = range;
  Content()->resize(viewport()->width(), range);
}

void TScrollBox::ScrollInView(const QWidget* control) {
  if (!control || control->parentWidget() != Content()) return;
  const int client = viewport()->height();
  const int top = control->y() - Position();
  int bottom = top + control->height();
  if (top < 0) {
    SetPosition(Position() + top);
  } else if (bottom > client) {
    // With position 50, client 100 and a control at y 130, height 150, top is 80 and bottom is cut
    // from 230 to 180; the position becomes 130, the control's top.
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
  return QScrollArea::eventFilter(watched, event);
}

bool TScrollBox::viewportEvent(QEvent* event) {
  // The content is as wide as the view: the vertical bar, when it comes or goes, narrows or
  // widens both.
  if (event->type() == QEvent::Resize && Content() && Content()->width() != viewport()->width())
    Content()->resize(viewport()->width(), Range_);
  return QScrollArea::viewportEvent(event);
}

}  // namespace velk
