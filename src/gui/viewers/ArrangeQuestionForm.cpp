/*
 * Lays out and answers a question in which items are sorted into category boxes. CreateViewer
 * builds the widgets in the order of the question's categories and items, so an index into Boxes
 * is a category number and an index into ItemViewers is a position in the answer. The answer in
 * ArrangeState is the only record of where an item belongs: ApplyDrop changes it, and the next
 * ArrangeItems places the widgets from it again. FindTarget, HighlightTarget and LandingPosition
 * work on the geometry left by the last layout, so they need one to have run.
 */
#include "gui/viewers/ArrangeQuestionForm.h"

#include <algorithm>

#include "gui/controls/Accessibility.h"

#include "questions/Arrange.h"
#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TArrangeQuestionForm, TDragQuestionForm)

namespace {
const char* const kUnit = "mod/velkVisual/velkVisual_ArrangeQuestion";
}

TArrangeQuestionForm::TArrangeQuestionForm() { resize(477, 276); }

// The unchecked cast relies on the type assert in CreateViewer, and the dereference on a question
// being set.
TArrangeQuestion& TArrangeQuestionForm::Arrange() const { return static_cast<TArrangeQuestion&>(*Question()); }

void TArrangeQuestionForm::CreateViewer(TQuestion& question) {
  VELK_ASSERT_AT(question.InheritsFrom(TArrangeQuestion::StaticClassInfo()), kUnit, __LINE__);
  auto& arrange = static_cast<TArrangeQuestion&>(question);
  const std::vector<int32_t>& answer = arrange.ArrangeState().Answer();
  VELK_ASSERT_AT(int(answer.size()) == arrange.Right().Count(), kUnit, __LINE__);
  for (int32_t element : answer)
    VELK_ASSERT_AT(element >= -1 && element < arrange.CategoryCount(), kUnit, __LINE__);
  // The base call creates sbxItems, the parent of the boxes and shapes made below, so it has to
  // come before the first NewBox or NewShape. The asserts stand before it, so a question that
  // fails them leaves no widgets behind.
  TDragQuestionForm::CreateViewer(question);
  for (int c = 0; c < arrange.CategoryCount(); ++c) {
    CategoryViewers.push_back(NewBox(arrange.GetCategory(c).Title().Content(), false, false));
    CategoryViewers.back()->SetColor(ItemAreaColor());
    Boxes.push_back(NewShape());
  }
  for (int i = 0; i < arrange.Right().Count(); ++i)
    ItemViewers.push_back(NewBox(arrange.Right().GetItem(i).Content(), true, true));
}

int TArrangeQuestionForm::ArrangeItems() {
  // The 62 pixels are the fixed gaps across the area. At width 477 with a 17 pixel scroll bar W is
  // (477 - 17 - 62) / 2 = 199: boxes span 10 to 229, the divider stands at 239, and free items run
  // from 251 to 450, 10 short of the bar.
  const int W = std::max(0, (AreaWidth() - ScrollBarWidth() - 62) / 2);
  shpDivider->move(W + 40, 0);
  const int R = RowHeight(ItemViewers, W);
  const int P = Pitch_ = R + 13;
  const std::vector<int32_t>& answer = Arrange().ArrangeState().Answer();
  const int items = int(ItemViewers.size());
  const int categories = int(CategoryViewers.size());
  std::vector<int> inCategory(size_t(categories), 0);
  for (int i = 0; i < items; ++i) {
    const int c = size_t(i) < answer.size() ? answer[size_t(i)] : -1;
    if (c >= 0 && c < categories) ++inCategory[size_t(c)];
  }
  int y = 13;
  int titles = 0;
  for (int c = 0; c < categories; ++c) {
    TPaperViewer* title = CategoryViewers[size_t(c)];
    title->resize(W + 20, title->height());
    const int titleHeight = title->GetContentHeight();
    title->setGeometry(10, y, W + 20, titleHeight);
    // One row more than the box holds, so there is visible room for the next item. With R = 20, P
    // is 33, and a box with two items is 3 * 33 + 7 = 106 high.
    const int boxHeight = (inCategory[size_t(c)] + 1) * P + 7;
    Boxes[size_t(c)]->setGeometry(10, y + titleHeight, W + 20, boxHeight);
    // This also wipes a target highlight; for an item held by the keys, LayoutItems resets
    // HighlightedTarget and has it drawn again.
    Boxes[size_t(c)]->SetFill(EmptyShapeColor());
    y += titleHeight + boxHeight + 13;
    // Counts the title, an empty box (P + 7 = R + 20) and the gap of 13, so the height returned
    // below does not change as items move between boxes.
    titles += titleHeight + R + 33;
  }
  std::vector<int> placed(size_t(categories), 0);
  for (int i = 0; i < items; ++i) {
    const int c = size_t(i) < answer.size() ? answer[size_t(i)] : -1;
    // An unplaced item keeps the row of its own index, so taking others out leaves gaps instead of
    // shifting it. With P = 33, item 2 stands at y = 79 whatever happens to items 0 and 1.
    QPoint at(W + 52, P * i + 13);
    if (c >= 0 && c < categories) {
      const QPoint box = Boxes[size_t(c)]->pos();
      at = QPoint(box.x() + 10, box.y() + P * placed[size_t(c)]++ + 10);
    }
    ItemViewers[size_t(i)]->setGeometry(at.x(), at.y(), W, R);
  }
  return 13 + std::max(P * items, titles);
}

// The item goes to the box it overlaps more in height, the lower one on a tie; over no box the
// result is -1, the free column.
int TArrangeQuestionForm::FindTarget(TPaperViewer* item) { return BoxTargetAt(item->geometry(), Geometries(Boxes)); }

void TArrangeQuestionForm::HighlightTarget(TPaperViewer*, int target) {
  if (target == HighlightedTarget) return;
  if (HighlightedTarget >= 0 && HighlightedTarget < int(Boxes.size()))
    Boxes[size_t(HighlightedTarget)]->SetFill(EmptyShapeColor());
  if (target >= 0 && target < int(Boxes.size())) Boxes[size_t(target)]->SetFill(TargetShapeColor());
  HighlightedTarget = target;
}

// A category takes any number of items, so nothing is displaced, and target -1 takes the item out
// of its box. Dropping an item where it already belongs returns before SetAnswer. The widgets
// don't move here; the callers lay out afterwards.
void TArrangeQuestionForm::ApplyDrop(TPaperViewer* item, int target) {
  const int i = ItemIndex(item);
  std::vector<int32_t> answer = Arrange().ArrangeState().GetAnswer();
  if (i < 0 || size_t(i) >= answer.size() || answer[size_t(i)] == target) return;
  answer[size_t(i)] = target;
  Arrange().ArrangeState().SetAnswer(std::move(answer));
}

int TArrangeQuestionForm::TargetOf(TPaperViewer* item) const {
  const std::vector<int32_t>& answer = Arrange().ArrangeState().Answer();
  const int i = ItemIndex(item);
  return i >= 0 && size_t(i) < answer.size() ? answer[size_t(i)] : -1;
}

QWidget* TArrangeQuestionForm::TargetWidget(int target) const { return SlotShape(Boxes, target); }

QPoint TArrangeQuestionForm::LandingPosition(TPaperViewer* item, int target) const {
  const int i = ItemIndex(item);
  QWidget* box = TargetWidget(target);
  // Must match the free column position in ArrangeItems, or a held item would hover beside the row
  // it returns to.
  if (!box) return QPoint(FreeColumnLeft(), Pitch_ * i + 13);
  // Among the box's items in item order: its own row when it is there already, else the free row
  // below them.
  const std::vector<int32_t>& answer = Arrange().ArrangeState().Answer();
  // With answer {0, 0, 1, 0}, item 1 over its own box 0 counts item 0 and stops at item 3, giving
  // row 1. Item 2 over box 0 counts items 0, 1 and 3, giving row 3; once dropped, the layout sorts
  // it into row 2.
  int row = 0;
  for (int k = 0; k < int(answer.size()) && k < int(ItemViewers.size()); ++k)
    if (answer[size_t(k)] == target && k != i) {
      if (TargetOf(item) == target && k > i) break;
      ++row;
    }
  return box->pos() + QPoint(10, Pitch_ * row + 10);
}

// Takes in the title above the box, so that scrolling to a target by keys shows which category it
// is.
QRect TArrangeQuestionForm::TargetViewRect(int target) const {
  if (target < 0 || target >= int(Boxes.size())) return QRect();
  return Boxes[size_t(target)]->geometry().united(CategoryViewers[size_t(target)]->geometry());
}

QString TArrangeQuestionForm::TargetName(int target) const {
  if (target < 0 || target >= int(CategoryViewers.size())) return TDragQuestionForm::TargetName(target);
  return ResFormat(6712, AccessibleLine(CategoryViewers[size_t(target)]->Paper()));
}

}  // namespace velk
