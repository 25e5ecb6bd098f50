/*
 * Lays out and answers a question in which right-hand elements are put into slots beside left-hand
 * ones. The answer in BindState has one entry per slot, holding the index of the right-hand
 * element in it or -1, so finding an element's slot means searching the answer. ArrangeItems draws
 * this state, and ApplyDrop changes it through DropIntoSlot. The slot rules themselves are shared
 * helpers of the drag form; the methods here supply them with the slots, the answer and the row
 * pitch.
 */
#include "gui/viewers/BindQuestionForm.h"

#include <algorithm>

#include "gui/controls/Accessibility.h"
#include "gui/controls/GuiText.h"
#include "questions/Bind.h"
#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TBindQuestionForm, TDragQuestionForm)

namespace {
const char* const kUnit = "mod/velkVisual/velkVisual_BindQuestion";
}

TBindQuestionForm::TBindQuestionForm() { resize(570, 308); }

TBindQuestion& TBindQuestionForm::Bind() const { return static_cast<TBindQuestion&>(*Question()); }

void TBindQuestionForm::CreateViewer(TQuestion& question) {
  VELK_ASSERT_AT(question.InheritsFrom(TBindQuestion::StaticClassInfo()), kUnit, __LINE__);
  auto& bind = static_cast<TBindQuestion&>(question);
  const std::vector<int32_t>& answer = bind.BindState().Answer();
  VELK_ASSERT_AT(int(answer.size()) == bind.Left().Count(), kUnit, __LINE__);
  for (int32_t element : answer) VELK_ASSERT_AT(element >= -1 && element < bind.Right().Count(), kUnit, __LINE__);
  // Creates the item area that NewBox and NewShape put their widgets into, so it must precede the
  // loops.
  TDragQuestionForm::CreateViewer(question);
  for (int i = 0; i < bind.Left().Count(); ++i) {
    LeftViewers.push_back(NewBox(bind.Left().GetItem(i).Content(), false, true));
    Slots.push_back(NewShape());
    Connectors.push_back(NewShape());
    Connectors.back()->SetFill(Qt::black);
    SetAccessibleIgnored(Connectors.back());
  }
  for (int j = 0; j < bind.Right().Count(); ++j) RightViewers.push_back(NewBox(bind.Right().GetItem(j).Content(), true, true));
}

int TBindQuestionForm::ArrangeItems() {
  // The 61 pixels are the fixed gaps. At width 570 with a 17 pixel scroll bar W is (570 - 17 - 61)
  // / 3 = 164: left elements start at 10, slots at 189, the divider at 367 and the free column at
  // 379.
  const int W = std::max(0, (AreaWidth() - ScrollBarWidth() - 61) / 3);
  shpDivider->move(2 * W + 39, 0);
  std::vector<TPaperViewer*> all = LeftViewers;
  all.insert(all.end(), RightViewers.begin(), RightViewers.end());
  // Both columns share one row height, since a right-hand element has to fit any slot and line up
  // with any left-hand one.
  const int R = RowHeight(all, W);
  const int P = Pitch_ = R + 17;
  const std::vector<int32_t>& answer = Bind().BindState().Answer();
  const int rights = int(RightViewers.size());
  // The answer turned round: for each right-hand element the slot that holds it, or -1. With
  // answer {2, -1, 0} and three elements it becomes {2, -1, 0}: element 0 is in slot 2, element 2
  // in slot 0.
  std::vector<int> slotOf(size_t(rights), -1);
  for (size_t i = 0; i < LeftViewers.size(); ++i) {
    const int element = i < answer.size() ? answer[i] : -1;
    const int top = P * int(i);
    LeftViewers[i]->setGeometry(10, top + 15, W, R);
    Slots[i]->setGeometry(W + 25, top + 13, W + 4, R + 4);
    Slots[i]->SetFill(element != -1 ? OccupiedShapeColor() : EmptyShapeColor());
    Connectors[i]->setGeometry(W + 10, (R + 4) / 2 + top + 12, 15, 2);
    if (element >= 0 && element < rights) slotOf[size_t(element)] = int(i);
  }
  for (int j = 0; j < rights; ++j) {
    const int i = slotOf[size_t(j)];
    // A slot is 4 pixels larger than an element each way, so the offset of 2 leaves its colour
    // showing as a rim and puts the element level with its left-hand partner.
    const QPoint at = i < 0 ? QPoint(2 * W + 51, P * j + 15) : Slots[size_t(i)]->pos() + QPoint(2, 2);
    RightViewers[size_t(j)]->setGeometry(at.x(), at.y(), W, R);
  }
  return P * rights + 13;
}

int TBindQuestionForm::FindTarget(TPaperViewer* item) {
  // Pitch_ must be the one the slots were laid out with, as the row is computed from it. With R =
  // 20 and P = 37, an item at y = 71 starts from row (71 - 13) / 37 = 1, overlaps slot 1 by 3 and
  // slot 2 by 4, and so goes to slot 2.
  return SlotTargetAt(item->geometry(), Geometries(Slots), Pitch_);
}

void TBindQuestionForm::HighlightTarget(TPaperViewer* item, int target) {
  // The dragged element's index is passed so that the slot it came from turns back to the empty
  // colour, though the answer still names it there.
  HighlightSlots(Slots, Bind().BindState().Answer(), RightIndex(item), HighlightedTarget, target);
}

void TBindQuestionForm::ApplyDrop(TPaperViewer* item, int target) {
  std::vector<int32_t> answer = Bind().BindState().GetAnswer();
  // An element moved between slots swaps with the one it meets: with {2, 0, -1}, element 0 dropped
  // on slot 0 gives {0, 2, -1}. One coming from the free column sends the occupant back there.
  // When nothing changes, SetAnswer isn't called.
  if (DropIntoSlot(answer, RightIndex(item), target)) Bind().BindState().SetAnswer(std::move(answer));
}

int TBindQuestionForm::TargetOf(TPaperViewer* item) const { return SlotHolding(Bind().BindState().Answer(), RightIndex(item)); }

QWidget* TBindQuestionForm::TargetWidget(int target) const { return SlotShape(Slots, target); }

QPoint TBindQuestionForm::LandingPosition(TPaperViewer* item, int target) const {
  return SlotLanding(Slots, target, RightIndex(item));
}

QString TBindQuestionForm::TargetName(int target) const {
  if (target < 0 || target >= int(LeftViewers.size())) return TDragQuestionForm::TargetName(target);
  return ResFormat(6711, AccessibleLine(LeftViewers[size_t(target)]->Paper()));
}

}  // namespace velk
