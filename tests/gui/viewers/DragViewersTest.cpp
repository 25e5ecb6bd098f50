// The drag-and-drop viewers driven through their host with real mouse and key input (press, moves
// and release through the native window), checked against the layout rules with the fixed font.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QEventLoop>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DragQuestionSamples.h"
#include "DragViewerHost.h"
#include "gui/viewers/ArrangeQuestionForm.h"
#include "gui/viewers/BindQuestionForm.h"
#include "gui/viewers/SequenceQuestionForm.h"
#include "gui/viewers/ViewerClasses.h"
#include "tech/Errors.h"

namespace velk {
namespace {

using namespace dragsamples;
using Answer = std::vector<int32_t>;


int ScrollBarExtent(const TDragQuestionForm& form) {
  return form.sbxItems->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form.sbxItems->verticalScrollBar());
}

// Content height of n lines of text in a viewer: the margins, the lines and the gaps between them.
int LinesHeight(TPaperViewer* viewer, int n) {
  return 2 * viewer->Margin() + n * viewer->TextHeight() + (n - 1) * viewer->Spacing();
}

// Where a box of the item area stands on the visible part of the area.
QPoint Visible(const TDragQuestionForm& form, const QWidget* box) {
  return box->mapTo(form.sbxItems->viewport(), QPoint(0, 0));
}

std::string Name(const QColor& c) { return c.name().toStdString(); }

// The place that holds an item, or -1.
int PlaceOf(const Answer& answer, int item) {
  const auto it = std::find(answer.begin(), answer.end(), item);
  return it == answer.end() ? -1 : int(it - answer.begin());
}

// One tick of the drag-scroll timer, as the timer delivers it.
void Tick(TDragQuestionForm& form) { QMetaObject::invokeMethod(form.tmDragScroll, "timeout", Qt::DirectConnection); }

// ---------------------------------------------------------------------------------------------
// Creation

TEST(DragViewers, RegisteredFirstAndFoundThroughTheQuestionClass) {
  const std::vector<const TClassInfo*> table = ViewerClassTable();
  ASSERT_GE(table.size(), 3u);
  EXPECT_EQ(table[0]->StorableName(), "ArrangeQuestionForm");
  EXPECT_EQ(table[1]->StorableName(), "BindQuestionForm");
  EXPECT_EQ(table[2]->StorableName(), "SequenceQuestionForm");
  auto ordering = Ordering("q", {"a"}, {-1});
  auto matching = Matching("q", {"l"}, {"r"}, {-1});
  auto classification = Classification("q", {"c"}, {"i"}, {-1});
  EXPECT_NE(dynamic_cast<TSequenceQuestionForm*>(CreateQuestionViewer(*ordering).get()), nullptr);
  EXPECT_NE(dynamic_cast<TBindQuestionForm*>(CreateQuestionViewer(*matching).get()), nullptr);
  EXPECT_NE(dynamic_cast<TArrangeQuestionForm*>(CreateQuestionViewer(*classification).get()), nullptr);
}

TEST(DragViewers, CreationChecksTheQuestionAndItsAnswer) {
  auto ordering = Ordering("q", {"a", "b"}, {-1, -1});
  auto orderingBad = Ordering("q", {"a", "b"}, {2, -1});  // names an item that is not there
  auto matchingShort = Matching("q", {"l1", "l2"}, {"r1", "r2"}, {-1});
  auto matchingBad = Matching("q", {"l1"}, {"r1"}, {1});
  auto classificationShort = Classification("q", {"c"}, {"i1", "i2"}, {0});
  auto classificationBad = Classification("q", {"c1", "c2"}, {"i"}, {2});
  auto classificationNegative = Classification("q", {"c1", "c2"}, {"i"}, {-2});
  struct Case {
    const char* What;
    std::unique_ptr<TQuestionForm> Form;
    TQuestion* Question;
    const char* Unit;
  } cases[] = {
      {"ordering question in the ordering viewer", std::make_unique<TSequenceQuestionForm>(), ordering.get(), nullptr},
      {"matching question in the ordering viewer", std::make_unique<TSequenceQuestionForm>(), matchingBad.get(),
       "mod/velkVisual/velkVisual_SequenceQuestion"},
      {"ordering question in the matching viewer", std::make_unique<TBindQuestionForm>(), ordering.get(),
       "mod/velkVisual/velkVisual_BindQuestion"},
      {"ordering question in the classification viewer", std::make_unique<TArrangeQuestionForm>(), ordering.get(),
       "mod/velkVisual/velkVisual_ArrangeQuestion"},
      {"classification question in the ordering viewer", std::make_unique<TSequenceQuestionForm>(),
       classificationBad.get(), "mod/velkVisual/velkVisual_SequenceQuestion"},
      {"ordering answer naming a missing item", std::make_unique<TSequenceQuestionForm>(), orderingBad.get(),
       "mod/velkVisual/velkVisual_SequenceQuestion"},
      {"matching answer shorter than the left column", std::make_unique<TBindQuestionForm>(), matchingShort.get(),
       "mod/velkVisual/velkVisual_BindQuestion"},
      {"matching answer naming a missing right element", std::make_unique<TBindQuestionForm>(), matchingBad.get(),
       "mod/velkVisual/velkVisual_BindQuestion"},
      {"classification answer shorter than the items", std::make_unique<TArrangeQuestionForm>(),
       classificationShort.get(), "mod/velkVisual/velkVisual_ArrangeQuestion"},
      {"classification answer naming a missing category", std::make_unique<TArrangeQuestionForm>(),
       classificationBad.get(), "mod/velkVisual/velkVisual_ArrangeQuestion"},
      {"classification answer below -1", std::make_unique<TArrangeQuestionForm>(), classificationNegative.get(),
       "mod/velkVisual/velkVisual_ArrangeQuestion"},
  };
  // Through the factory as a host makes it: the half-built viewer is freed cleanly.
  EXPECT_THROW(CreateQuestionViewer(*orderingBad), EVelkError);
  EXPECT_THROW(CreateQuestionViewer(*classificationBad), EVelkError);
  for (Case& c : cases) {
    if (!c.Unit) {
      // The right question builds.
      EXPECT_NO_THROW(c.Form->CreateViewer(*c.Question)) << c.What;
      continue;
    }
    try {
      c.Form->CreateViewer(*c.Question);
      ADD_FAILURE() << c.What << ": no failure";
    } catch (const EVelkError& e) {
      EXPECT_EQ(e.Message().rfind(std::string("Assertion failure (") + c.Unit + ", line ", 0), 0u)
          << c.What << ": " << e.Message();
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(SequenceQuestionForm, PlacesAndItemsStandWhereTheAnswerPutsThem) {
  auto q = Ordering("Put them in order.", {"Alpha", "Beta\rsecond line", "Gamma", "Delta"}, {1, -1, 3});
  TDragViewerHost host(*q);
  auto& f = host.Form<TSequenceQuestionForm>();
  const int W = (f.sbxItems->width() - ScrollBarExtent(f) - 76) / 2;
  const int R = 2 + LinesHeight(f.ItemViewers[0], 2);  // the two-line item is the tallest
  const int P = R + 17;
  ASSERT_EQ(f.Slots.size(), 3u);
  int lowest = 0;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(f.Slots[k]->geometry(), QRect(40, P * k + 13, W + 4, R + 4)) << k;
    EXPECT_EQ(Name(f.Slots[k]->Fill()), Name(k == 1 ? EmptyShapeColor() : OccupiedShapeColor())) << k;
    EXPECT_EQ(f.SlotLabels[k]->pos(), QPoint(10, P * k + 7)) << k;
    EXPECT_EQ(f.SlotLabels[k]->text(), QString::number(k + 1));
    lowest = std::max({lowest, P * k + 13 + R + 4, P * k + 7 + f.SlotLabels[k]->height()});
  }
  const QRect expected[] = {QRect(W + 66, 15, W, R), QRect(42, 15, W, R), QRect(W + 66, 2 * P + 15, W, R),
                            QRect(42, 2 * P + 15, W, R)};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.ItemViewers[i]->geometry(), expected[i]) << i;
    lowest = std::max(lowest, expected[i].bottom() + 1);
  }
  EXPECT_EQ(f.shpDivider->geometry(), QRect(W + 54, 0, 2, std::max(f.sbxItems->Extent(), f.sbxItems->ClientHeight())));
  EXPECT_EQ(f.Spacer->y(), lowest);
  EXPECT_EQ(f.sbxItems->Extent(), lowest + 13);
}

TEST(BindQuestionForm, LeftElementsSlotsAndRightElementsStandWhereTheAnswerPutsThem) {
  auto q = Matching("Match them.", {"One", "Two", "Three"}, {"Uno", "Dos\rdos", "Tres", "Cuatro"}, {2, -1, 0});
  TDragViewerHost host(*q);
  auto& f = host.Form<TBindQuestionForm>();
  const int W = (f.sbxItems->width() - ScrollBarExtent(f) - 61) / 3;
  const int R = 2 + LinesHeight(f.RightViewers[1], 2);
  const int P = R + 17;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.LeftViewers[i]->geometry(), QRect(10, P * i + 15, W, R)) << i;
    EXPECT_TRUE(f.LeftViewers[i]->Border());
    EXPECT_EQ(f.Slots[i]->geometry(), QRect(W + 25, P * i + 13, W + 4, R + 4)) << i;
    EXPECT_EQ(Name(f.Slots[i]->Fill()), Name(i == 1 ? EmptyShapeColor() : OccupiedShapeColor())) << i;
    EXPECT_EQ(f.Connectors[i]->geometry(), QRect(W + 10, (R + 4) / 2 + P * i + 12, 15, 2)) << i;
  }
  const QRect expected[] = {QRect(W + 27, 2 * P + 15, W, R), QRect(2 * W + 51, P + 15, W, R),
                            QRect(W + 27, 15, W, R), QRect(2 * W + 51, 3 * P + 15, W, R)};
  for (int j = 0; j < 4; ++j) EXPECT_EQ(f.RightViewers[j]->geometry(), expected[j]) << j;
  EXPECT_EQ(f.shpDivider->x(), 2 * W + 39);
  EXPECT_EQ(f.Spacer->y(), 3 * P + 15 + R);  // the last free right element is the lowest box
  EXPECT_EQ(f.sbxItems->Extent(), 3 * P + 15 + R + 13);
}

TEST(ArrangeQuestionForm, CategoriesBoxesAndItemsStandWhereTheAnswerPutsThem) {
  auto q = Classification("Sort them.", {"Birds", "Fish\rand more"}, {"owl", "pike", "crow", "carp", "eel"},
                          {0, -1, 0, 1, -1});
  TDragViewerHost host(*q);
  auto& f = host.Form<TArrangeQuestionForm>();
  const int W = (f.sbxItems->width() - ScrollBarExtent(f) - 62) / 2;
  const int R = 2 + LinesHeight(f.ItemViewers[0], 1);
  const int P = R + 13;
  const int title0 = LinesHeight(f.CategoryViewers[0], 1), title1 = LinesHeight(f.CategoryViewers[1], 2);
  EXPECT_EQ(f.CategoryViewers[0]->geometry(), QRect(10, 13, W + 20, title0));
  EXPECT_FALSE(f.CategoryViewers[0]->Border());
  EXPECT_EQ(Name(f.CategoryViewers[0]->Color()), Name(ItemAreaColor()));
  const QRect box0(10, 13 + title0, W + 20, 3 * P + 7);  // two items
  const int y1 = box0.bottom() + 1 + 13;
  EXPECT_EQ(f.Boxes[0]->geometry(), box0);
  EXPECT_EQ(f.CategoryViewers[1]->geometry(), QRect(10, y1, W + 20, title1));
  const QRect box1(10, y1 + title1, W + 20, 2 * P + 7);
  EXPECT_EQ(f.Boxes[1]->geometry(), box1);
  for (TDragShape* box : f.Boxes) EXPECT_EQ(Name(box->Fill()), Name(EmptyShapeColor()));
  const QRect expected[] = {QRect(20, box0.top() + 10, W, R), QRect(W + 52, P + 13, W, R),
                            QRect(20, box0.top() + P + 10, W, R), QRect(20, box1.top() + 10, W, R),
                            QRect(W + 52, 4 * P + 13, W, R)};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(f.ItemViewers[i]->geometry(), expected[i]) << i;
  EXPECT_EQ(f.shpDivider->x(), W + 40);
  EXPECT_EQ(f.sbxItems->Extent(), std::max(box1.bottom() + 1, expected[4].bottom() + 1) + 13);
}

// With a question text longer than the viewer, the answer area gets the height it needs up to half
// of the viewer; what it needs does not depend on where the items stand.
TEST(DragViewers, TheAreaNeedsWhatTheRulesSay) {
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += "A line of the question\r";
  auto ordering = Ordering(longText, {"a", "b"}, {-1, 0});
  auto matching = Matching(longText, {"l1", "l2"}, {"r1", "r2", "r3"}, {-1, -1});
  auto classification = Classification(longText, {"c1", "c2"}, {"i1", "i2"}, {0, 0});
  const QSize size(520, 420);
  {
    TDragViewerHost host(*ordering, false, size);
    auto& f = host.Form<TSequenceQuestionForm>();
    const int P = 2 + LinesHeight(f.ItemViewers[0], 1) + 17;
    const int needed = std::max(2 * P, P + f.SlotLabels[1]->height() + 7) + 13;
    ASSERT_LT(needed, size.height() / 2);
    EXPECT_EQ(f.sbxItems->height(), needed);
    EXPECT_EQ(f.QuestionPaper->height(), size.height() - needed);
  }
  {
    TDragViewerHost host(*matching, false, size);
    auto& f = host.Form<TBindQuestionForm>();
    const int P = 2 + LinesHeight(f.RightViewers[0], 1) + 17;
    EXPECT_EQ(f.sbxItems->height(), 3 * P + 13);
  }
  {
    TDragViewerHost host(*classification, false, size);
    auto& f = host.Form<TArrangeQuestionForm>();
    const int R = 2 + LinesHeight(f.ItemViewers[0], 1);
    const int title = LinesHeight(f.CategoryViewers[0], 1);
    const int needed = 13 + std::max(2 * (R + 13), 2 * (title + R + 33));
    ASSERT_LT(needed, size.height() / 2);
    EXPECT_EQ(f.sbxItems->height(), needed);
    // Both items sit in the first box: the boxes reach further than the rule counts, and the
    // scroll range follows the boxes.
    EXPECT_GT(f.sbxItems->Extent(), needed);
    EXPECT_EQ(f.sbxItems->Extent(), f.Boxes[1]->geometry().bottom() + 1 + 13);
  }
}

// A classification whose filled boxes reach far below the area: the scroll range comes from the
// boxes, the wheel scrolls, and an item dragged from the free column reaches the lowest box.
TEST(ArrangeQuestionForm, OverflowingBoxesStayReachable) {
  std::vector<std::string> items;
  Answer answer;
  for (int i = 0; i < 12; ++i) {
    items.push_back("item " + std::to_string(i + 1));
    answer.push_back(i == 0 ? -1 : i % 3);
  }
  auto q = Classification("Sort the items.", {"First", "Second", "Third"}, items, answer);
  TDragViewerHost host(*q, false, QSize(520, 300));
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TArrangeQuestionForm>();
  const QRect last = f.Boxes[2]->geometry();
  EXPECT_EQ(f.sbxItems->Extent(), last.bottom() + 1 + 13);
  ASSERT_TRUE(f.sbxItems->ShowsVerticalBar());
  EXPECT_TRUE(f.sbxItems->verticalScrollBar()->isVisible());
  EXPECT_EQ(f.sbxItems->MaxPosition(), f.sbxItems->Extent() - f.sbxItems->ClientHeight());
  EXPECT_EQ(f.shpDivider->height(), f.sbxItems->Extent());

  // One notch of the wheel over a box: 40 pixels.
  QWheelEvent wheel(QPointF(5, 5), QPointF(f.ItemViewers[1]->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.ItemViewers[1], &wheel);
  EXPECT_EQ(f.sbxItems->Position(), 40);

  // Scrolled to the end, the lowest box stands inside the visible part.
  f.sbxItems->SetPosition(f.sbxItems->MaxPosition());
  QApplication::processEvents();
  const int lastBottom = Visible(f, f.Boxes[2]).y() + last.height();
  EXPECT_LE(lastBottom, f.sbxItems->ClientHeight());
  EXPECT_GT(lastBottom, 0);

  // Item 0, the free one, is dragged from the top of the free column; the wheel scrolls the area
  // under it down to the end, and it is dropped on the free row of the lowest box.
  f.sbxItems->SetPosition(0);
  QApplication::processEvents();
  TPaperViewer* item = f.ItemViewers[0];
  const QPoint start = host.CentreOf(item);
  host.Press(start);
  host.MoveTo(start + QPoint(-10, 0));
  ASSERT_EQ(f.DragState(), TDragQuestionForm::dsDragging);
  for (int i = 0; i < 20 && f.sbxItems->Position() < f.sbxItems->MaxPosition(); ++i) {
    QWheelEvent down(QPointF(5, 5), QPointF(item->mapToGlobal(QPoint(5, 5))), QPoint(), QPoint(0, -120),
                     Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(item, &down);
  }
  EXPECT_EQ(f.sbxItems->Position(), f.sbxItems->MaxPosition());
  EXPECT_EQ(Visible(f, item), f.PressItemPos() + QPoint(-10, 0));  // still under the mouse
  const int inLast = 4;  // items in the lowest box
  const QPoint free = Visible(f, f.Boxes[2]) + QPoint(10, f.Pitch() * inLast + 10);
  const QPoint mouse = start + (free - f.PressItemPos());
  host.MoveTo(mouse);
  EXPECT_EQ(Visible(f, item), free);
  EXPECT_EQ(f.HighlightedTarget, 2);
  EXPECT_EQ(Name(f.Boxes[2]->Fill()), Name(TargetShapeColor()));
  host.Release(mouse);
  EXPECT_EQ(q->ArrangeState().Answer()[0], 2);
  EXPECT_EQ(f.ItemViewers[0]->pos(), f.Boxes[2]->pos() + QPoint(10, 10));  // the first of its box
  EXPECT_EQ(f.Boxes[2]->height(), (inLast + 2) * f.Pitch() + 7);
}

// ---------------------------------------------------------------------------------------------
// Dropping

TEST(SequenceQuestionForm, DropSwapsPlacesOrSendsTheOccupantBack) {
  // Place 1 holds item 0, place 2 holds item 2 ("item 3").
  auto q = Ordering("Order them.", {"Alpha", "Beta", "Gamma", "Delta"}, {0, 2, -1});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  const int W = (f.sbxItems->width() - ScrollBarExtent(f) - 76) / 2;
  const int P = f.Pitch();

  // Item 3 from place 2 onto the occupied place 1: a swap.
  const QPoint at = host.PressAndMove(f.ItemViewers[2], QPoint(0, -P));
  EXPECT_EQ(f.DragState(), TDragQuestionForm::dsDragging);
  EXPECT_EQ(Name(f.Slots[0]->Fill()), Name(TargetShapeColor()));
  EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(EmptyShapeColor()));  // it holds the dragged item itself
  host.Release(at);
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{2, 0, -1}));
  EXPECT_EQ(f.ItemViewers[2]->pos(), QPoint(42, 15));
  EXPECT_EQ(f.ItemViewers[0]->pos(), QPoint(42, P + 15));
  EXPECT_EQ(Name(f.Slots[0]->Fill()), Name(OccupiedShapeColor()));
  EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(OccupiedShapeColor()));

  // Item 4 from the free column onto place 1: the former occupant goes back to the free column.
  host.Drag(f.ItemViewers[3], f.Slots[0]->geometry().center() - f.ItemViewers[3]->geometry().center());
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{3, 0, -1}));
  EXPECT_EQ(f.ItemViewers[3]->pos(), QPoint(42, 15));
  EXPECT_EQ(f.ItemViewers[2]->pos(), QPoint(W + 66, 2 * P + 15));

  // Dropping into the empty place 3, then outside every place.
  host.Drag(f.ItemViewers[1], f.Slots[2]->geometry().center() - f.ItemViewers[1]->geometry().center());
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{3, 0, 1}));
  host.Drag(f.ItemViewers[0], QPoint(W + 40, 0));
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{3, -1, 1}));
  EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(EmptyShapeColor()));
  EXPECT_EQ(f.ItemViewers[0]->pos(), QPoint(W + 66, 15));
}

TEST(BindQuestionForm, DropOntoEmptySpaceTakesTheElementOutOfItsSlot) {
  auto q = Matching("Match them.", {"One", "Two", "Three"}, {"Uno", "Dos", "Tres", "Cuatro"}, {1, -1, -1});
  const struct {
    const char* What;
    int Dx, Dy;  // in pitches
  } cases[] = {{"below the last slot", 0, 3}, {"right of the slots", 1, 0}};
  for (const auto& c : cases) {
    q->BindState().SetAnswer({1, -1, -1});
    TDragViewerHost host(*q);
    ASSERT_TRUE(host.Active);
    auto& f = host.Form<TBindQuestionForm>();
    const int W = f.LeftViewers[0]->width(), P = f.Pitch();
    EXPECT_EQ(Name(f.Slots[0]->Fill()), Name(OccupiedShapeColor()));
    host.Drag(f.RightViewers[1], QPoint(c.Dx * (W + 24), c.Dy * P));
    EXPECT_EQ(q->BindState().Answer(), (Answer{-1, -1, -1})) << c.What;
    EXPECT_EQ(Name(f.Slots[0]->Fill()), Name(EmptyShapeColor())) << c.What;
    EXPECT_EQ(f.RightViewers[1]->pos(), QPoint(2 * W + 51, P + 15)) << c.What;
  }
  // And into a slot that another element holds: the two trade places.
  q->BindState().SetAnswer({1, 3, -1});
  TDragViewerHost host(*q);
  auto& f = host.Form<TBindQuestionForm>();
  host.Drag(f.RightViewers[3], QPoint(0, -f.Pitch()));
  EXPECT_EQ(q->BindState().Answer(), (Answer{3, 1, -1}));
}

// Items carry a picture so that they are tall enough to reach across the gap between two boxes
// (an empty title is 4 pixels, so the gap is 17): with the picture's odd height an item can
// overlap both boxes by exactly as much.
TEST(ArrangeQuestionForm, DropAcrossTwoBoxesGoesToTheLowerOneOnEqualOverlap) {
  const struct {
    int Shift;  // from the top where both overlaps are equal
    int Category;
  } cases[] = {{-1, 0}, {0, 1}, {1, 1}};
  for (const auto& c : cases) {
    auto q = Classification("Sort them.", {"", ""}, {"tall", "other"}, {-1, -1}, 31);
    TDragViewerHost host(*q);
    ASSERT_TRUE(host.Active);
    auto& f = host.Form<TArrangeQuestionForm>();
    TPaperViewer* item = f.ItemViewers[0];
    const QRect upper = f.Boxes[0]->geometry(), lower = f.Boxes[1]->geometry();
    const int gap = lower.top() - (upper.bottom() + 1);
    ASSERT_EQ(gap, 17);
    ASSERT_GT(item->height(), gap);
    ASSERT_EQ((item->height() - gap) % 2, 0) << "no position overlaps both boxes equally";
    const int equal = upper.bottom() + 1 - (item->height() - gap) / 2;
    const QPoint at = host.PressAndMove(item, QPoint(20 - item->x(), equal + c.Shift - item->y()));
    ASSERT_EQ(item->y(), equal + c.Shift);
    EXPECT_EQ(f.HighlightedTarget, c.Category) << c.Shift;
    EXPECT_EQ(Name(f.Boxes[size_t(c.Category)]->Fill()), Name(TargetShapeColor())) << c.Shift;
    EXPECT_EQ(Name(f.Boxes[size_t(1 - c.Category)]->Fill()), Name(EmptyShapeColor())) << c.Shift;
    host.Release(at);
    EXPECT_EQ(q->ArrangeState().Answer(), (Answer{c.Category, -1})) << c.Shift;
    for (TDragShape* box : f.Boxes) EXPECT_EQ(Name(box->Fill()), Name(EmptyShapeColor()));
  }
}

TEST(ArrangeQuestionForm, DropOutsideEveryBoxTakesTheItemOut) {
  auto q = Classification("Sort them.", {"Birds", "Fish"}, {"owl", "pike"}, {0, 1});
  TDragViewerHost host(*q);
  auto& f = host.Form<TArrangeQuestionForm>();
  const uint64_t version = q->ArrangeState().Version();
  // Within its own box: the answer is the same and is not written again.
  host.Drag(f.ItemViewers[0], QPoint(0, 5));
  EXPECT_EQ(q->ArrangeState().Answer(), (Answer{0, 1}));
  EXPECT_EQ(q->ArrangeState().Version(), version);
  host.Drag(f.ItemViewers[1], QPoint(f.ItemViewers[1]->width() + 40, 0));
  EXPECT_EQ(q->ArrangeState().Answer(), (Answer{0, -1}));
  EXPECT_GT(q->ArrangeState().Version(), version);
  EXPECT_EQ(f.ItemViewers[1]->pos(), QPoint(f.shpDivider->x() + 12, f.Pitch() + 13));
}

// ---------------------------------------------------------------------------------------------
// Ending a drag without a drop

TEST(DragQuestionForm, EscapeFocusLossOrAMoveWithoutTheButtonPutsTheItemBack) {
  enum How { kEscape, kFocusLoss, kMoveWithoutButton };
  const struct {
    How Way;
    const char* What;
  } cases[] = {{kEscape, "Escape"}, {kFocusLoss, "another window activated"},
               {kMoveWithoutButton, "a move without the left button"}};
  for (const auto& c : cases) {
    auto q = Ordering("Order them.", {"Alpha", "Beta", "Gamma"}, {-1, 1, -1});
    TDragViewerHost host(*q);
    ASSERT_TRUE(host.Active);
    auto& f = host.Form<TSequenceQuestionForm>();
    TPaperViewer* item = f.ItemViewers[0];
    const QRect home = item->geometry();
    const uint64_t version = q->SequenceState().Version();
    const QPoint at = host.PressAndMove(item, f.Slots[2]->geometry().center() - home.center());
    ASSERT_EQ(f.DragState(), TDragQuestionForm::dsDragging) << c.What;
    ASSERT_EQ(Name(f.Slots[2]->Fill()), Name(TargetShapeColor())) << c.What;
    ASSERT_TRUE(f.tmDragScroll->isActive());
    std::unique_ptr<QWidget> other;
    switch (c.Way) {
      case kEscape:
        host.Key(Qt::Key_Escape);
        break;
      case kFocusLoss:
        other = FocusAnotherWindow();
        break;
      case kMoveWithoutButton: {
        // As the item sees it when the button went up where it could not tell (the toolkit turns
        // a buttonless move of its own input into a release first).
        const QPoint local = item->mapFrom(&host.Window, at);
        QMouseEvent move(QEvent::MouseMove, local, item->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(item, &move);
        break;
      }
    }
    EXPECT_EQ(f.DragState(), TDragQuestionForm::dsIdle) << c.What;
    EXPECT_EQ(item->geometry(), home) << c.What;
    EXPECT_EQ(Name(f.Slots[2]->Fill()), Name(EmptyShapeColor())) << c.What;
    EXPECT_EQ(Name(f.Slots[1]->Fill()), Name(OccupiedShapeColor())) << c.What;
    EXPECT_FALSE(f.tmDragScroll->isActive()) << c.What;
    // The release that follows drops nothing.
    host.Release(at);
    EXPECT_EQ(q->SequenceState().Answer(), (Answer{-1, 1, -1})) << c.What;
    EXPECT_EQ(q->SequenceState().Version(), version) << c.What;
    EXPECT_EQ(item->geometry(), home) << c.What;
  }
}

// A press and release without a move is no drag: the next press starts one as usual.
TEST(DragQuestionForm, AClickIsNoDrag) {
  auto q = Ordering("Order them.", {"Alpha", "Beta"}, {-1, -1});
  TDragViewerHost host(*q);
  auto& f = host.Form<TSequenceQuestionForm>();
  const QPoint centre = host.CentreOf(f.ItemViewers[0]);
  host.Press(centre);
  EXPECT_EQ(f.DragState(), TDragQuestionForm::dsPressed);
  EXPECT_TRUE(f.ItemViewers[0]->hasFocus());
  host.Release(centre);
  EXPECT_EQ(f.DragState(), TDragQuestionForm::dsIdle);
  host.Drag(f.ItemViewers[0], f.Slots[1]->geometry().center() - f.ItemViewers[0]->geometry().center());
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{-1, 0}));
}

// ---------------------------------------------------------------------------------------------
// Scrolling while dragging

TEST(DragQuestionForm, DraggingNearAnEdgeScrollsBy25Or50Every100Ms) {
  std::vector<std::string> items;
  for (int i = 0; i < 20; ++i) items.push_back("item " + std::to_string(i + 1));
  auto q = Ordering("Order them.", items, Answer(20, -1));
  // Room around the viewer keeps the mouse on the window when it leaves the area.
  TDragViewerHost host(*q, false, QSize(520, 500), QRect(0, 100, 520, 260));
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  ASSERT_TRUE(f.sbxItems->ShowsVerticalBar());
  TDragItemArea& area = *f.sbxItems;
  TPaperViewer* item = f.ItemViewers[0];
  const int areaHeight = area.ClientHeight(), R = item->height();
  const QPoint start = host.CentreOf(item);
  const int top = item->y();  // where the item stands on the visible area at the press (V = 0)
  // The mouse where the item, unclamped, would stick out below the area by `out` pixels.
  auto below = [&](int out) { return QPoint(start.x(), start.y() + (areaHeight - R - 1 + out) - top); };
  host.Press(start);
  host.MoveTo(below(10));
  ASSERT_EQ(f.DragState(), TDragQuestionForm::dsDragging);
  EXPECT_TRUE(f.tmDragScroll->isActive());
  EXPECT_EQ(f.tmDragScroll->interval(), 100);
  // The item stays inside the area, at its bottom.
  EXPECT_EQ(Visible(f, item).y(), areaHeight - R);

  struct Step {
    int Out;  // > 0: below the area; <= 0: the item's unclamped top (above the area)
    int Expected;
  };
  const Step steps[] = {{10, 25}, {49, 25}, {50, 50}, {120, 50}};
  int position = 0;
  for (const Step& s : steps) {
    host.MoveTo(below(s.Out));
    Tick(f);
    position += s.Expected;
    EXPECT_EQ(area.Position(), position) << s.Out;
    // The item is still under the mouse, at the area's bottom, over the boxes that scrolled by.
    EXPECT_EQ(Visible(f, item).y(), areaHeight - R) << s.Out;
    EXPECT_EQ(item->y(), position + areaHeight - R) << s.Out;
  }
  // Above the area: the unclamped top at 0 scrolls up by 25, at -49 by 50.
  auto above = [&](int unclampedTop) { return QPoint(start.x(), start.y() + unclampedTop - top); };
  const Step up[] = {{0, -25}, {-48, -25}, {-49, -50}};
  for (const Step& s : up) {
    host.MoveTo(above(s.Out));
    Tick(f);
    position += s.Expected;
    EXPECT_EQ(area.Position(), position) << s.Out;
    EXPECT_EQ(Visible(f, item).y(), 0) << s.Out;
  }
  // Inside the area nothing scrolls; at the end of the range the position stays at its maximum.
  host.MoveTo(above(40));
  Tick(f);
  EXPECT_EQ(area.Position(), position);
  area.SetPosition(area.MaxPosition() - 10);
  host.MoveTo(below(10));
  Tick(f);
  EXPECT_EQ(area.Position(), area.MaxPosition());

  // The timer runs while the item is held and stops when it is let go (its steps are the ticks
  // above: the timer's own timeout signal, without waiting for the clock).
  host.MoveTo(below(80));
  EXPECT_TRUE(f.tmDragScroll->isActive());
  EXPECT_EQ(f.tmDragScroll->interval(), 100);
  host.Release(below(80));
  EXPECT_FALSE(f.tmDragScroll->isActive());
  EXPECT_EQ(f.DragState(), TDragQuestionForm::dsIdle);
}

// Items taller than the area, or standing partly below its edge, scroll it only when the mouse
// goes to an edge, and they land where the mouse lets them go.
TEST(DragQuestionForm, TallAndOverhangingItemsScrollFromTheMouseAndLandWhereLetGo) {
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += (i ? "\r" : "") + std::string("line ") + std::to_string(i + 1);
  auto q = Ordering("Order them.", {tall, tall, tall}, Answer(3, -1));
  TDragViewerHost host(*q, false, QSize(520, 500), QRect(0, 100, 520, 260));
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  TDragItemArea& area = *f.sbxItems;
  TPaperViewer* item = f.ItemViewers[0];
  const int H = area.ClientHeight();
  ASSERT_GT(item->height(), H);
  // Pressed in the middle of the view and carried left into the places' column, level with where
  // it was: nothing scrolls, and it lands in the place under the mouse, place 1.
  const QPoint press = host.At(area.viewport(), QPoint(item->x() + 20, H / 2));
  const QPoint over(host.At(area.viewport(), QPoint(f.Slots[0]->x() + 20, H / 2)));
  host.Press(press);
  host.MoveTo(press + QPoint(-5, 0));
  host.MoveTo(over);
  ASSERT_EQ(f.DragState(), TDragQuestionForm::dsDragging);
  for (int i = 0; i < 3; ++i) Tick(f);
  EXPECT_EQ(area.Position(), 0);
  host.Release(over);
  EXPECT_EQ(q->SequenceState().Answer(), (Answer{0, -1, -1}));

  // The next item is carried down: the mouse below the area scrolls it, and it lands in the place
  // under the mouse where it is let go.
  item = f.ItemViewers[1];
  area.SetPosition(item->y() - 15);
  const QPoint press2 = host.At(area.viewport(), QPoint(item->x() + 20, 30));
  host.Press(press2);
  host.MoveTo(press2 + QPoint(-5, 0));
  host.MoveTo(host.At(area.viewport(), QPoint(f.Slots[0]->x() + 20, H + 5)));
  const int before = area.Position();
  Tick(f);
  EXPECT_EQ(area.Position(), before + 25);
  // Back inside the view, the scrolling stops; the mouse stands over a place.
  const QPoint inside = host.At(area.viewport(), QPoint(f.Slots[0]->x() + 20, H / 2));
  host.MoveTo(inside);
  Tick(f);
  const int at = area.Position();
  EXPECT_EQ(area.Position(), at);
  const int y = at + H / 2;  // the mouse in content coordinates
  int under = -1;
  for (size_t k = 0; k < f.Slots.size(); ++k)
    if (f.Slots[k]->geometry().top() <= y && y <= f.Slots[k]->geometry().bottom()) under = int(k);
  ASSERT_NE(under, -1);
  host.Release(inside);
  EXPECT_EQ(PlaceOf(q->SequenceState().Answer(), 1), under);
}

// An ordinary item standing partly below the area's edge at the press does not scroll the area by
// itself: carried sideways into the places' column it lands in the place level with it.
TEST(DragQuestionForm, AnItemPartlyBelowTheEdgeLandsLevelWithItself) {
  std::vector<std::string> items;
  for (int i = 0; i < 20; ++i) items.push_back("item " + std::to_string(i + 1));
  auto q = Ordering("Order them.", items, Answer(20, -1));
  TDragViewerHost host(*q, false, QSize(520, 500), QRect(0, 100, 520, 260));
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  TDragItemArea& area = *f.sbxItems;
  const int H = area.ClientHeight();
  // The first item whose box crosses the bottom edge, 6 pixels of it below.
  int k = 0;
  while (f.ItemViewers[size_t(k)]->y() + f.ItemViewers[size_t(k)]->height() <= H) ++k;
  TPaperViewer* item = f.ItemViewers[size_t(k)];
  area.SetPosition(item->y() + item->height() - H - 6);
  ASSERT_GT(Visible(f, item).y() + item->height(), H);
  const QPoint press = host.At(item, QPoint(20, 3));
  host.Press(press);
  host.MoveTo(press + QPoint(-5, 0));
  const QPoint over = press + QPoint(f.Slots[0]->x() + 20 - (item->x() + 20), 0);
  host.MoveTo(over);
  const int position = area.Position();
  for (int i = 0; i < 3; ++i) Tick(f);
  EXPECT_EQ(area.Position(), position);
  host.Release(over);
  EXPECT_EQ(PlaceOf(q->SequenceState().Answer(), k), k);
}

// ---------------------------------------------------------------------------------------------
// Read-only viewers and the focus

TEST(DragViewers, NothingCanBeDraggedWhenReadOnly) {
  const TPlacedSamples samples;
  for (const TPlacedSamples::TCase& c : samples.Cases()) {
    TDragViewerHost host(*c.Question, true);
    ASSERT_TRUE(host.Active);
    auto& f = host.Form<TDragQuestionForm>();
    TPaperViewer* item = nullptr;
    QWidget* target = nullptr;
    if (auto* s = dynamic_cast<TSequenceQuestionForm*>(&f)) {
      item = s->ItemViewers[0];
      target = s->Slots[0];
    } else if (auto* b = dynamic_cast<TBindQuestionForm*>(&f)) {
      item = b->RightViewers[0];
      target = b->Slots[0];
    } else if (auto* a = dynamic_cast<TArrangeQuestionForm*>(&f)) {
      item = a->ItemViewers[0];
      target = a->Boxes[0];
    }
    ASSERT_TRUE(item && target) << c.What;
    const QRect home = item->geometry();
    const uint64_t version = c.State->Version();
    const QPoint at = host.PressAndMove(item, target->geometry().center() - home.center());
    EXPECT_EQ(f.DragState(), TDragQuestionForm::dsIdle) << c.What;
    EXPECT_EQ(item->geometry(), home) << c.What;
    EXPECT_FALSE(f.tmDragScroll->isActive()) << c.What;
    host.Release(at);
    EXPECT_EQ(c.State->Version(), version) << c.What;
    EXPECT_EQ(item->geometry(), home) << c.What;
  }
  // Locked in the middle of a drag: the release writes nothing.
  TSequenceQuestion& ordering = *samples.OrderingQuestion;
  TDragViewerHost host(ordering);
  auto& f = host.Form<TSequenceQuestionForm>();
  const uint64_t version = ordering.SequenceState().Version();
  const QPoint at = host.PressAndMove(f.ItemViewers[0], f.Slots[0]->geometry().center() -
                                                            f.ItemViewers[0]->geometry().center());
  ASSERT_EQ(f.DragState(), TDragQuestionForm::dsDragging);
  f.SetReadOnly(true);
  // The item goes back at once; the moves and the release that follow do nothing.
  EXPECT_EQ(f.DragState(), TDragQuestionForm::dsIdle);
  EXPECT_EQ(f.ItemViewers[0]->pos(), QPoint(f.shpDivider->x() + 12, 15));
  host.MoveTo(at + QPoint(3, 3));
  EXPECT_EQ(f.DragState(), TDragQuestionForm::dsIdle);
  host.Release(at + QPoint(3, 3));
  EXPECT_EQ(ordering.SequenceState().Version(), version);
  EXPECT_EQ(f.ItemViewers[0]->pos(), QPoint(f.shpDivider->x() + 12, 15));
}

TEST(DragViewers, APressOnAShapeALabelOrTheDividerFocusesTheItemArea) {
  auto q = Ordering("Order them.", {"Alpha", "Beta"}, {-1, -1});
  TDragViewerHost host(*q);
  ASSERT_TRUE(host.Active);
  auto& f = host.Form<TSequenceQuestionForm>();
  EXPECT_TRUE(f.sbxItems->hasFocus());  // the host's focus goes to the area
  const struct {
    const char* What;
    QWidget* Widget;
  } cases[] = {{"place", f.Slots[1]}, {"number label", f.SlotLabels[0]}, {"divider", f.shpDivider},
               {"empty area", f.sbxItems->Content()}};
  for (const auto& c : cases) {
    const QPoint item = host.CentreOf(f.ItemViewers[1]);
    QTest::mouseClick(host.Native(), Qt::LeftButton, {}, item);
    ASSERT_TRUE(f.ItemViewers[1]->hasFocus()) << c.What;
    const QPoint point = c.Widget == f.sbxItems->Content()
                             ? host.At(c.Widget, QPoint(f.shpDivider->x() - 4, f.sbxItems->ClientHeight() - 4))
                             : host.CentreOf(c.Widget);
    QTest::mouseClick(host.Native(), Qt::LeftButton, {}, point);
    EXPECT_TRUE(f.sbxItems->hasFocus()) << c.What;
  }
}

// ---------------------------------------------------------------------------------------------
// The target and drop rules on their own

TEST(DragRules, TheTargetIsTheSlotOrBoxOverlappedMost) {
  // Places 28 high at a pitch of 41 from 13 down, in a column from x 40 to 79.
  const std::vector<QRect> places = {QRect(40, 13, 40, 28), QRect(40, 54, 40, 28), QRect(40, 95, 40, 28)};
  const struct {
    QRect Item;
    int Target;
  } slotCases[] = {
      {QRect(42, 15, 30, 24), 0},    // inside place 0
      {QRect(42, 0, 30, 24), 0},     // above the first place, overlapping it
      {QRect(42, 35, 30, 24), 0},    // 6 over place 0, 5 over place 1
      {QRect(42, 37, 30, 24), 1},    // 4 over place 0, 7 over place 1
      {QRect(42, 33, 30, 29), 0},    // 8 over each: the upper one
      {QRect(42, 50, 30, 24), 1},    // in the gap below place 0, reaching into place 1
      {QRect(42, 98, 30, 24), 2},    // the last place
      {QRect(42, 130, 30, 24), -1},  // below every place
      {QRect(80, 15, 30, 24), -1},   // right of the column, just touching it
      {QRect(10, 15, 30, 24), -1},   // left of it, just touching
  };
  EXPECT_EQ(SlotTargetAt(QRect(42, 15, 30, 24), {}, 41), -1);
  for (const auto& c : slotCases)
    EXPECT_EQ(SlotTargetAt(c.Item, places, 41), c.Target) << c.Item.x() << "," << c.Item.y();

  const std::vector<QRect> boxes = {QRect(10, 0, 40, 40), QRect(10, 50, 40, 40), QRect(10, 100, 40, 40)};
  const struct {
    QRect Item;
    int Target;
  } boxCases[] = {
      {QRect(20, 30, 30, 30), 1},   // 10 over each: the lower one
      {QRect(20, 29, 30, 30), 0},   // 11 and 9
      {QRect(20, 42, 30, 6), -1},   // in the gap between two boxes
      {QRect(20, 60, 30, 20), 1},   // inside the second box
      {QRect(20, 85, 30, 30), 2},   // 5 over box 1, 15 over box 2
      {QRect(60, 29, 30, 30), -1},  // right of the column
  };
  EXPECT_EQ(BoxTargetAt(QRect(20, 10, 30, 20), {}), -1);
  for (const auto& c : boxCases)
    EXPECT_EQ(BoxTargetAt(c.Item, boxes), c.Target) << c.Item.x() << "," << c.Item.y();
}

TEST(DragRules, DropIntoSlot) {
  const struct {
    Answer Before;
    int Item, Target;
    Answer After;
    bool Changed;
  } cases[] = {
      {{0, 2, -1}, 2, 0, {2, 0, -1}, true},    // from a place onto an occupied one: swap
      {{0, 2, -1}, 3, 0, {3, 2, -1}, true},    // from the free column: the occupant goes back
      {{0, 2, -1}, 2, 2, {0, -1, 2}, true},    // into an empty place
      {{0, 2, -1}, 0, -1, {-1, 2, -1}, true},  // outside every place
      {{0, 2, -1}, 0, 0, {0, 2, -1}, false},   // where it already is
      {{0, 2, -1}, 3, -1, {0, 2, -1}, false},  // a free item dropped outside
      {{0, 2, -1}, 3, 3, {0, 2, -1}, false},   // no such place
  };
  for (const auto& c : cases) {
    Answer answer = c.Before;
    EXPECT_EQ(DropIntoSlot(answer, c.Item, c.Target), c.Changed) << c.Item << " onto " << c.Target;
    EXPECT_EQ(answer, c.After) << c.Item << " onto " << c.Target;
  }
}

}  // namespace
}  // namespace velk
