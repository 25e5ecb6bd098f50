#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QWidget>

#include "gui/controls/ScrollBox.h"

namespace velk {
namespace {

TEST(ScrollBox, RangeIsTheLowestBottomOfTheVisibleControls) {
  QWidget window;
  window.resize(200, 100);
  auto* box = new TScrollBox(&window);
  box->setGeometry(0, 0, 200, 100);
  window.show();
  EXPECT_EQ(box->Range(), 0);
  auto* a = new QLabel(box->Content());
  a->setGeometry(10, 20, 50, 30);
  a->show();
  EXPECT_EQ(box->Range(), 50);
  // An empty control of width 0 below the others still counts.
  auto* spacer = new QLabel(box->Content());
  spacer->setGeometry(0, 180, 0, 15);
  spacer->show();
  EXPECT_EQ(box->Range(), 195);
  EXPECT_TRUE(box->VerticalBarShown());
  EXPECT_EQ(box->verticalScrollBar()->maximum(), 195 - box->viewport()->height());
  EXPECT_EQ(box->Content()->width(), box->viewport()->width());
  spacer->hide();
  EXPECT_EQ(box->Range(), 50);
  EXPECT_FALSE(box->VerticalBarShown());

  // Between the two calls the range stays; then it is brought up to date once.
  box->DisableAutoRange();
  a->move(10, 300);
  EXPECT_EQ(box->Range(), 50);
  box->EnableAutoRange();
  EXPECT_EQ(box->Range(), 330);
  delete a;
  EXPECT_EQ(box->Range(), 0);
}

// With the automatic range off, the range is what it was set to, whatever the controls do; the
// content still covers the whole view and the position stays within the range.
TEST(ScrollBox, AHandSetRangeHoldsWhileTheAutomaticRangeIsOff) {
  QWidget window;
  window.resize(200, 100);
  auto* box = new TScrollBox(&window);
  box->setGeometry(0, 0, 200, 100);
  box->DisableAutoRange();
  auto* control = new QLabel(box->Content());
  control->setGeometry(0, 20, 10, 500);
  window.show();
  EXPECT_EQ(box->Range(), 0);
  EXPECT_EQ(box->ChildrenExtent(), 520);
  EXPECT_EQ(box->ChildrenExtent({control}), 0);
  EXPECT_EQ(box->Content()->height(), box->ClientHeight());
  box->SetRange(300);
  EXPECT_EQ(box->MaxPosition(), 300 - box->ClientHeight());
  EXPECT_TRUE(box->VerticalBarShown());
  box->SetPosition(1000);
  EXPECT_EQ(box->Position(), box->MaxPosition());
  box->SetPosition(-5);
  EXPECT_EQ(box->Position(), 0);
  control->move(0, 900);
  EXPECT_EQ(box->Range(), 300);
}

// The least scroll that shows a control: its top when it is above the view or taller than it,
// else its bottom; nothing when it is in view.
TEST(ScrollBox, ScrollInViewMovesTheLeastDistance) {
  QWidget window;
  window.resize(200, 100);
  auto* box = new TScrollBox(&window);
  box->setGeometry(0, 0, 200, 100);
  auto* end = new QLabel(box->Content());
  end->setGeometry(0, 1000, 10, 10);
  window.show();
  const int view = box->viewport()->height();
  struct Case {
    const char* What;
    int Start;
    QRect Control;
    int Position;
  };
  const Case cases[] = {
      {"in view", 100, QRect(0, 120, 10, 20), 100},
      {"below", 0, QRect(0, 300, 10, 20), 320 - view},
      {"above", 500, QRect(0, 300, 10, 20), 300},
      {"taller than the view, below", 0, QRect(0, 300, 10, view + 50), 300},
      {"taller than the view, above", 800, QRect(0, 300, 10, view + 50), 300},
  };
  auto* control = new QLabel(box->Content());
  control->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    control->setGeometry(c.Control);
    box->SetPosition(c.Start);
    ASSERT_EQ(box->Position(), c.Start);
    box->ScrollInView(control);
    EXPECT_EQ(box->Position(), c.Position);
  }
}

}  // namespace
}  // namespace velk
