// The drag viewers answered by keys alone, through the host's key forwarding: the focus frame,
// picking an item up, moving it between targets, dropping it through the drop rules, putting it
// back, scrolling to keep the focus in view, and read-only viewers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "DragQuestionSamples.h"
#include "DragViewerHost.h"
#include "gui/viewers/ArrangeQuestionForm.h"
#include "gui/viewers/BindQuestionForm.h"
#include "gui/viewers/SequenceQuestionForm.h"

namespace velk {
namespace {

using namespace dragsamples;
using Answer = std::vector<int32_t>;

std::string Name(const QColor& c) { return c.name().toStdString(); }


// Keys one after another through the host's window.
void Keys(TDragViewerHost& host, std::initializer_list<Qt::Key> keys) {
  for (Qt::Key key : keys) host.Key(key);
}

// The frame stands around the item, 3 pixels out, and shows.
void ExpectFrameAround(TDragQuestionForm& f, const QWidget* item) {
  ASSERT_TRUE(f.FocusFrame->isVisible());
  EXPECT_EQ(f.FocusFrame->geometry(), item->geometry().adjusted(-3, -3, 3, 3));
}

// ---------------------------------------------------------------------------------------------
// The focus

TEST(DragKeyboard, TheArrowsMoveTheFocusFrameToTheNearestItemThatWay) {
  // Items 1 and 3 stand in places 1 and 2; 0 and 2 in the free column, rows 0 and 2.
  auto q = Ordering("Order them.", {"Alpha", "Beta", "Gamma", "Delta"}, {1, 3, -1});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  // Before any key: no frame (a mouse user sees the viewer as it always was).
  EXPECT_FALSE(f.KeyCues());
  EXPECT_FALSE(f.FocusFrame->isVisible());
  EXPECT_EQ(f.KeyItem(), f.ItemViewers[0]);
  const struct {
    Qt::Key Key;
    int Item;
  } steps[] = {
      {Qt::Key_Down, 0},   // the first arrow shows the frame where the keys stand
      {Qt::Key_Down, 2},   // down the free column
      {Qt::Key_Down, 2},   // nothing below: it stays
      {Qt::Key_Left, 3},   // to place 2, nearest in its row
      {Qt::Key_Up, 1},     // up the places column
      {Qt::Key_Up, 1},     // the top
      {Qt::Key_Right, 0},  // across to the free column, same row
      {Qt::Key_Right, 0},  // nothing right of it
  };
  for (const auto& s : steps) {
    host.Key(s.Key);
    EXPECT_EQ(f.KeyItem(), f.ItemViewers[size_t(s.Item)]) << s.Key;
    ExpectFrameAround(f, f.ItemViewers[size_t(s.Item)]);
  }
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{1, 3, -1}));
  // The frame is the area's: it goes when the focus leaves the area, and comes back with it.
  QWidget other(&host.Window);
  other.setFocusPolicy(Qt::StrongFocus);
  other.setGeometry(0, 0, 1, 1);
  other.show();
  other.setFocus();
  EXPECT_FALSE(f.FocusFrame->isVisible());
  f.sbxItems->setFocus();
  ExpectFrameAround(f, f.ItemViewers[0]);
  // A mouse press hides it and hands the keys the pressed item.
  QTest::mouseClick(host.Native(), Qt::LeftButton, {}, host.CentreOf(f.ItemViewers[3]));
  EXPECT_FALSE(f.FocusFrame->isVisible());
  EXPECT_EQ(f.KeyItem(), f.ItemViewers[3]);
  // The next arrow shows it on the pressed item again; the one after moves it.
  host.Key(Qt::Key_Up);
  EXPECT_TRUE(f.sbxItems->hasFocus());
  ExpectFrameAround(f, f.ItemViewers[3]);
  host.Key(Qt::Key_Up);
  ExpectFrameAround(f, f.ItemViewers[1]);
}

TEST(DragKeyboard, ReachingTheAreaByTabShowsTheFrameAtOnce) {
  auto q = Matching("Match them.", {"One", "Two"}, {"Uno", "Dos"}, {-1, -1});
  TDragViewerHost host(*q);
  auto& f = host.Form<TBindQuestionForm>();
  QWidget before(&host.Window);
  before.setFocusPolicy(Qt::StrongFocus);
  before.setGeometry(0, 0, 1, 1);
  before.show();
  before.setFocus();
  ASSERT_FALSE(f.FocusFrame->isVisible());
  f.sbxItems->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(f.KeyCues());
  ExpectFrameAround(f, f.RightViewers[0]);
}

// The focused item is kept in view: moving down a long free column scrolls the area, moving back
// up scrolls it back.
TEST(DragKeyboard, TheAreaScrollsToKeepTheFocusedItemInView) {
  std::vector<std::string> items;
  for (int i = 0; i < 20; ++i) items.push_back("item " + std::to_string(i + 1));
  auto q = Ordering("Order them.", items, Answer(20, -1));
  TDragViewerHost host(*q, false, QSize(520, 260));
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  ASSERT_TRUE(f.sbxItems->ShowsVerticalBar());
  auto inView = [&](const QWidget* item) {
    const int top = item->y() - 3 - f.sbxItems->Position();
    return top >= 0 && top + item->height() + 6 <= f.sbxItems->ClientHeight();
  };
  host.Key(Qt::Key_Down);  // shows the frame
  ASSERT_EQ(f.KeyItem(), f.ItemViewers[0]);
  for (int i = 1; i < 20; ++i) {
    host.Key(Qt::Key_Down);
    ASSERT_EQ(f.KeyItem(), f.ItemViewers[size_t(i)]);
    EXPECT_TRUE(inView(f.ItemViewers[size_t(i)])) << i;
  }
  EXPECT_GT(f.sbxItems->Position(), 0);
  // The least scroll: the last item ends at the view's bottom (with its frame).
  EXPECT_EQ(f.ItemViewers[19]->geometry().bottom() + 1 + 3 - f.sbxItems->Position(), f.sbxItems->ClientHeight());
  for (int i = 18; i >= 0; --i) {
    host.Key(Qt::Key_Up);
    EXPECT_TRUE(inView(f.ItemViewers[size_t(i)])) << i;
  }
  EXPECT_EQ(f.sbxItems->Position(), f.ItemViewers[0]->y() - 3);  // the first item's frame at the top
  // A held item is carried into view with its target: the last place lies below the view.
  Keys(host, {Qt::Key_Space, Qt::Key_Left});
  for (int k = 0; k < 19; ++k) host.Key(Qt::Key_Down);
  ASSERT_EQ(f.KeyTarget(), 19);
  EXPECT_TRUE(inView(f.ItemViewers[0]));
  host.Key(Qt::Key_Return);
  EXPECT_EQ(q->SequenceState().Answer()[19], 0);
  EXPECT_TRUE(inView(f.ItemViewers[0]));
}

// ---------------------------------------------------------------------------------------------
// The drag rules by keys

TEST(DragKeyboard, OrderingSwapAndReturnToTheFreeColumn) {
  // Place 1 holds item 0, place 2 holds item 2.
  auto q = Ordering("Order them.", {"Alpha", "Beta", "Gamma", "Delta"}, {0, 2, -1});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  const int P = f.Pitch();
  // To item 2 in place 2, pick it up: it is lifted over its own place, which is lit.
  Keys(host, {Qt::Key_Left, Qt::Key_Down, Qt::Key_Space});
  ASSERT_TRUE(f.KeyHeld());
  EXPECT_TRUE(f.TakesEnter());
  EXPECT_EQ(f.ItemViewers[2]->pos(), f.Slots[1]->pos() + QPoint(2, 2) + TDragQuestionForm::LiftOffset());
  EXPECT_EQ(f.HighlightedTarget, 1);
  EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(TargetShapeColor()));
  // Up to the occupied place 1: lit, place 2 shows empty (it holds the item being moved).
  host.Key(Qt::Key_Up);
  EXPECT_EQ(f.KeyTarget(), 0);
  EXPECT_EQ(Name(f.Slots[0]->Fill()), Name(TargetShapeColor()));
  EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(EmptyShapeColor()));
  EXPECT_EQ(f.ItemViewers[2]->pos(), f.Slots[0]->pos() + QPoint(2, 2) + TDragQuestionForm::LiftOffset());
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{0, 2, -1}));  // nothing written while held
  host.Key(Qt::Key_Space);
  EXPECT_FALSE(f.KeyHeld());
  EXPECT_FALSE(f.TakesEnter());
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{2, 0, -1}));
  EXPECT_EQ(f.ItemViewers[2]->pos(), QPoint(42, 15));
  EXPECT_EQ(f.ItemViewers[0]->pos(), QPoint(42, P + 15));
  ExpectFrameAround(f, f.ItemViewers[2]);  // the frame follows the item

  // Item 3 from the free column onto place 1 with Enter: the occupant goes back.
  Keys(host, {Qt::Key_Right, Qt::Key_Down, Qt::Key_Down});
  ASSERT_EQ(f.KeyItem(), f.ItemViewers[3]);
  host.Key(Qt::Key_Space);
  EXPECT_EQ(f.KeyTarget(), -1);  // it starts outside every place
  EXPECT_EQ(f.ItemViewers[3]->pos(), QPoint(f.shpDivider->x() + 12, 3 * P + 15) + TDragQuestionForm::LiftOffset());
  // Left brings it to the place level with it: below the last place, the last one; Up to place 1.
  host.Key(Qt::Key_Left);
  EXPECT_EQ(f.KeyTarget(), 2);
  Keys(host, {Qt::Key_Up, Qt::Key_Up});
  EXPECT_EQ(f.KeyTarget(), 0);
  host.Key(Qt::Key_Return);
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{3, 0, -1}));
  EXPECT_EQ(f.ItemViewers[2]->pos(), QPoint(f.shpDivider->x() + 12, 2 * P + 15));

  // Item 0 out of place 2 to the free column: Right takes it out of the places.
  Keys(host, {Qt::Key_Down, Qt::Key_Space, Qt::Key_Right});
  ASSERT_EQ(f.KeyItem(), f.ItemViewers[0]);
  EXPECT_EQ(f.KeyTarget(), -1);
  EXPECT_EQ(f.HighlightedTarget, -1);
  EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(EmptyShapeColor()));
  host.Key(Qt::Key_Space);
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{3, -1, -1}));
  EXPECT_EQ(f.ItemViewers[0]->pos(), QPoint(f.shpDivider->x() + 12, 15));
}

TEST(DragKeyboard, MatchingRemovalFromASlotAndBackInto) {
  auto q = Matching("Match them.", {"One", "Two", "Three"}, {"Uno", "Dos", "Tres"}, {1, -1, -1});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TBindQuestionForm>();
  // Element 1 stands in slot 0, left of the free column: Left from element 0 reaches it (once the
  // first arrow showed the frame).
  Keys(host, {Qt::Key_Left, Qt::Key_Left});
  ASSERT_EQ(f.KeyItem(), f.RightViewers[1]);
  Keys(host, {Qt::Key_Space, Qt::Key_Right});
  EXPECT_EQ(f.KeyTarget(), -1);
  host.Key(Qt::Key_Return);
  EXPECT_EQ(q->BindState().Answer(), (Answer{-1, -1, -1}));
  EXPECT_EQ(Name(f.Slots[0]->Fill()), Name(EmptyShapeColor()));
  // Back in from its row of the free column: Left brings it to the slot level with it, slot 2;
  // Right and Left again return to the slot it left.
  Keys(host, {Qt::Key_Space, Qt::Key_Left});
  EXPECT_EQ(f.KeyTarget(), 1);
  Keys(host, {Qt::Key_Up, Qt::Key_Right, Qt::Key_Left});
  EXPECT_EQ(f.KeyTarget(), 0);
  Keys(host, {Qt::Key_Down, Qt::Key_Space});
  EXPECT_EQ(q->BindState().Answer(), (Answer{-1, 1, -1}));
  EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(OccupiedShapeColor()));
}

// Taken up from the free column, Left puts the item on the place level with it, whatever its row.
TEST(DragKeyboard, LeftGoesToThePlaceLevelWithTheItem) {
  auto q = Ordering("Order them.", {"Alpha", "Beta", "Gamma", "Delta"}, {-1, -1, -1, -1});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  host.Key(Qt::Key_Down);  // shows the frame on Alpha
  for (int i = 0; i < 4; ++i) {
    if (i > 0) host.Key(Qt::Key_Down);
    ASSERT_EQ(f.KeyItem(), f.ItemViewers[size_t(i)]);
    Keys(host, {Qt::Key_Space, Qt::Key_Left});
    EXPECT_EQ(f.KeyTarget(), i) << i;
    host.Key(Qt::Key_Escape);
  }
}

// A held item and its frame stay inside the area and in view, and after a drop into a category
// that lies below the view, the category's title is in view with the item.
TEST(DragKeyboard, AHeldItemAndTheCategoryTitleStayInView) {
  auto q = Classification("Sort them.", {"Birds", "Fish", "Mammals", "Reptiles"},
                          {"owl", "pike", "whale", "snake", "crow", "carp"}, {0, 0, 1, 1, -1, -1});
  TDragViewerHost host(*q, false, QSize(520, 220));
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TArrangeQuestionForm>();
  TDragItemArea& area = *f.sbxItems;
  ASSERT_TRUE(area.ShowsVerticalBar());
  auto inView = [&](const QRect& r) {
    return r.top() - area.Position() >= 0 && r.bottom() + 1 - area.Position() <= area.ClientHeight() &&
           r.left() >= 0 && r.right() < area.ClientWidth();
  };
  // "crow", free: taken down to the last category.
  Keys(host, {Qt::Key_Down, Qt::Key_Right});
  while (f.KeyItem() != f.ItemViewers[4]) host.Key(Qt::Key_Down);
  host.Key(Qt::Key_Space);
  for (int i = 0; i < 5; ++i) {
    host.Key(i == 0 ? Qt::Key_Left : Qt::Key_Down);
    EXPECT_TRUE(inView(f.FocusFrame->geometry())) << i;
    EXPECT_TRUE(inView(f.ItemViewers[4]->geometry())) << i;
  }
  ASSERT_EQ(f.KeyTarget(), 3);
  host.Key(Qt::Key_Space);
  EXPECT_EQ(q->ArrangeState().Answer(), (Answer{0, 0, 1, 1, 3, -1}));
  EXPECT_TRUE(inView(f.FocusFrame->geometry()));
  EXPECT_TRUE(inView(f.CategoryViewers[3]->geometry()));
}

TEST(DragKeyboard, ClassificationCategoryChange) {
  auto q = Classification("Sort them.", {"Birds", "Fish", "Mammals"}, {"owl", "pike", "whale"}, {0, -1, 0});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TArrangeQuestionForm>();
  // Item 2, the second in box 0, is picked up: it is lifted at its own row.
  host.Key(Qt::Key_Left);
  ASSERT_EQ(f.KeyItem(), f.ItemViewers[0]);
  Keys(host, {Qt::Key_Down, Qt::Key_Space});
  ASSERT_EQ(f.KeyItem(), f.ItemViewers[2]);
  EXPECT_EQ(f.KeyTarget(), 0);
  EXPECT_EQ(f.ItemViewers[2]->pos(),
            f.Boxes[0]->pos() + QPoint(10, f.Pitch() + 10) + TDragQuestionForm::LiftOffset());
  // Down twice: box 1, then box 2, each lit in turn over its free row.
  host.Key(Qt::Key_Down);
  EXPECT_EQ(Name(f.Boxes[1]->Fill()), Name(TargetShapeColor()));
  EXPECT_EQ(Name(f.Boxes[0]->Fill()), Name(EmptyShapeColor()));
  EXPECT_EQ(f.ItemViewers[2]->pos(), f.Boxes[1]->pos() + QPoint(10, 10) + TDragQuestionForm::LiftOffset());
  host.Key(Qt::Key_Down);
  host.Key(Qt::Key_Down);  // the last box: it stays
  EXPECT_EQ(f.KeyTarget(), 2);
  host.Key(Qt::Key_Space);
  EXPECT_EQ(q->ArrangeState().Answer(), (Answer{0, -1, 2}));
  EXPECT_EQ(f.ItemViewers[2]->pos(), f.Boxes[2]->pos() + QPoint(10, 10));
  for (TDragShape* box : f.Boxes) EXPECT_EQ(Name(box->Fill()), Name(EmptyShapeColor()));
  // Dropped where it stands: the answer is not written again.
  const uint64_t version = q->ArrangeState().Version();
  Keys(host, {Qt::Key_Space, Qt::Key_Space});
  EXPECT_EQ(q->ArrangeState().Version(), version);
}

// Escape, a mouse press, the focus leaving and the viewer being locked each put a held item back
// without writing the answer.
TEST(DragKeyboard, AHeldItemGoesBackWithoutADrop) {
  enum How { kEscape, kMouse, kFocusLoss, kLock };
  const struct {
    How Way;
    const char* What;
  } cases[] = {{kEscape, "Escape"}, {kMouse, "a mouse press"}, {kFocusLoss, "another window"}, {kLock, "locked"}};
  for (const auto& c : cases) {
    auto q = Ordering("Order them.", {"Alpha", "Beta", "Gamma"}, {-1, 1, -1});
    TDragViewerHost host(*q);
    ASSERT_TRUE(host.Active);
    auto& f = host.Form<TSequenceQuestionForm>();
    TPaperViewer* item = f.ItemViewers[0];
    const QRect home = item->geometry();
    const uint64_t version = q->SequenceState().Version();
    Keys(host, {Qt::Key_Space, Qt::Key_Left, Qt::Key_Down, Qt::Key_Down});
    ASSERT_EQ(f.KeyTarget(), 2) << c.What;
    ASSERT_EQ(Name(f.Slots[2]->Fill()), Name(TargetShapeColor())) << c.What;
    std::unique_ptr<QWidget> other;
    switch (c.Way) {
      case kEscape:
        host.Key(Qt::Key_Escape);
        break;
      case kMouse:
        QTest::mouseClick(host.Native(), Qt::LeftButton, {}, host.CentreOf(f.ItemViewers[2]));
        break;
      case kFocusLoss:
        other = FocusAnotherWindow();
        break;
      case kLock:
        f.SetReadOnly(true);
        break;
    }
    EXPECT_FALSE(f.KeyHeld()) << c.What;
    EXPECT_EQ(item->geometry(), home) << c.What;
    EXPECT_EQ(Name(f.Slots[2]->Fill()), Name(EmptyShapeColor())) << c.What;
    EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(OccupiedShapeColor())) << c.What;
    EXPECT_EQ(q->SequenceState().Version(), version) << c.What;
    // The keys that follow drop nothing.
    if (c.Way != kFocusLoss) host.Key(Qt::Key_Return);
    EXPECT_EQ(q->SequenceState().Answer(), (Answer{-1, 1, -1})) << c.What;
  }
}

// A read-only viewer shows the focus, but Space picks nothing up.
TEST(DragKeyboard, ReadOnlyViewersShowTheFocusButMoveNothing) {
  const TPlacedSamples samples;
  for (const TPlacedSamples::TCase& c : samples.Cases()) {
    TDragViewerHost host(*c.Question, true);
    ASSERT_TRUE(host.Active);
    auto& f = host.Form<TDragQuestionForm>();
    const uint64_t version = c.State->Version();
    TPaperViewer* first = f.KeyItem();
    Keys(host, {Qt::Key_Down, Qt::Key_Down});
    EXPECT_NE(f.KeyItem(), first) << c.What;
    EXPECT_TRUE(f.FocusFrame->isVisible()) << c.What;
    std::vector<QRect> homes;
    for (const QWidget* box : f.sbxItems->Content()->findChildren<TPaperViewer*>()) homes.push_back(box->geometry());
    Keys(host, {Qt::Key_Space, Qt::Key_Up, Qt::Key_Space, Qt::Key_Return});
    EXPECT_FALSE(f.KeyHeld()) << c.What;
    EXPECT_FALSE(f.TakesEnter()) << c.What;
    std::vector<QRect> after;
    for (const QWidget* box : f.sbxItems->Content()->findChildren<TPaperViewer*>()) after.push_back(box->geometry());
    EXPECT_EQ(after, homes) << c.What;
    EXPECT_EQ(c.State->Version(), version) << c.What;
  }
}

// ---------------------------------------------------------------------------------------------
// The focus rule on its own

TEST(DragRules, NearestInDirection) {
  // Two columns: places at x 40 (rows 0 and 2), the free column at x 200 (rows 0, 1, 3).
  const std::vector<QRect> boxes = {QRect(40, 15, 100, 24), QRect(40, 97, 100, 24), QRect(200, 15, 100, 24),
                                    QRect(200, 56, 100, 24), QRect(200, 138, 100, 24)};
  const struct {
    int From;
    Qt::Key Key;
    int To;
  } cases[] = {
      {0, Qt::Key_Down, 1},  {1, Qt::Key_Up, 0},     {1, Qt::Key_Down, 4},  // none left in the column: the nearest
      {2, Qt::Key_Down, 3},  {3, Qt::Key_Down, 4},   {4, Qt::Key_Down, -1}, {2, Qt::Key_Up, -1},
      {0, Qt::Key_Right, 2}, {1, Qt::Key_Right, 3},  // no box shares row 2: the nearest by distance
      {3, Qt::Key_Left, 0},  {4, Qt::Key_Left, 1},   {0, Qt::Key_Left, -1},
      {0, Qt::Key_Space, -1}, {7, Qt::Key_Down, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestInDirection(boxes, c.From, c.Key), c.To) << c.From << " " << c.Key;
}

}  // namespace
}  // namespace velk
