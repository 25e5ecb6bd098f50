/*
 * Shows an ordering question as numbered places on the left and item boxes on the right, and
 * writes each drop into the question's answer. The answer is indexed by place; an element is an
 * item's index, or -1 for an empty place. CreateViewer makes the controls, ArrangeItems derives
 * every position from the answer, and the other overrides translate between boxes, item indexes
 * and places.
 */
#include "gui/viewers/SequenceQuestionForm.h"

#include <QPalette>
#include <algorithm>

#include "gui/controls/Accessibility.h"

#include "gui/controls/Fonts.h"
#include "questions/Sequence.h"
#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TSequenceQuestionForm, TDragQuestionForm)

namespace {
const char* const kUnit = "mod/velkVisual/velkVisual_SequenceQuestion";
}

TSequenceQuestionForm::TSequenceQuestionForm() { resize(483, 317); }

TSequenceQuestion& TSequenceQuestionForm::Sequence() const { return static_cast<TSequenceQuestion&>(*Question()); }

void TSequenceQuestionForm::CreateViewer(TQuestion& question) {
  VELK_ASSERT_AT(question.InheritsFrom(TSequenceQuestion::StaticClassInfo()), kUnit, __LINE__);
  auto& sequence = static_cast<TSequenceQuestion&>(question);
  const int items = sequence.Sequence().Count();
  // The elements serve as item indexes later, so a value outside -1 to items - 1 stops here,
  // before any control is built.
  for (int32_t element : sequence.SequenceState().Answer())
    VELK_ASSERT_AT(element >= -1 && element < items, kUnit, __LINE__);
  TDragQuestionForm::CreateViewer(question);
  QFont numberFont = FormFont();
  numberFont.setPixelSize(24);  // 18 pt
  QPalette black = palette();
  black.setColor(QPalette::WindowText, Qt::black);
  for (size_t k = 0; k < sequence.SequenceState().Answer().size(); ++k) {
    Slots.push_back(NewShape());
    auto* label = new QLabel(QString::number(k + 1), sbxItems->Content());
    label->setFont(numberFont);
    label->setPalette(black);
    label->adjustSize();
    FocusAreaOnPress(label);
    label->show();
    SlotLabels.push_back(label);
  }
  for (int i = 0; i < items; ++i) ItemViewers.push_back(NewBox(sequence.Sequence().GetItem(i).Content(), true, true));
}

int TSequenceQuestionForm::ArrangeItems() {
  // Two columns of width W share what the fixed margins leave. With an area of 500 and a bar of
  // 17, W is 203: the places start at 40, the divider stands at 257 and the free items at 269.
  const int W = std::max(0, (AreaWidth() - ScrollBarWidth() - 76) / 2);
  shpDivider->move(W + 54, 0);
  const int R = RowHeight(ItemViewers, W);
  const int P = Pitch_ = R + 17;
  const std::vector<int32_t>& answer = Sequence().SequenceState().Answer();
  const int items = int(ItemViewers.size());
  // The answer turned round, from item by place to place by item; -1 marks an item in no place.
  // Were an item named twice, the later place would win.
  std::vector<int> placeOf(size_t(items), -1);
  int needed = P * items;
  for (size_t k = 0; k < Slots.size(); ++k) {
    const int element = k < answer.size() ? answer[k] : -1;
    const int top = P * int(k);
    Slots[k]->setGeometry(40, top + 13, W + 4, R + 4);
    Slots[k]->SetFill(element != -1 ? OccupiedShapeColor() : EmptyShapeColor());
    SlotLabels[k]->move(10, top + 7);
    needed = std::max(needed, top + SlotLabels[k]->height() + 7);
    if (element >= 0 && element < items) placeOf[size_t(element)] = int(k);
  }
  for (int i = 0; i < items; ++i) {
    const int k = placeOf[size_t(i)];
    // A placed box sits 2 pixels inside its shape; a free one has the height of a box placed in
    // the same row (13 + 2 = 15).
    const QPoint at = k < 0 ? QPoint(W + 66, P * i + 15) : Slots[size_t(k)]->pos() + QPoint(2, 2);
    ItemViewers[size_t(i)]->setGeometry(at.x(), at.y(), W, R);
  }
  return needed + 13;
}

int TSequenceQuestionForm::FindTarget(TPaperViewer* item) {
  return SlotTargetAt(item->geometry(), Geometries(Slots), Pitch_);
}

void TSequenceQuestionForm::HighlightTarget(TPaperViewer* item, int target) {
  HighlightSlots(Slots, Sequence().SequenceState().Answer(), ItemIndex(item), HighlightedTarget, target);
}

void TSequenceQuestionForm::ApplyDrop(TPaperViewer* item, int target) {
  std::vector<int32_t> answer = Sequence().SequenceState().GetAnswer();
  // A copy is edited, and it is stored only when DropIntoSlot returns true.
  if (DropIntoSlot(answer, ItemIndex(item), target)) Sequence().SequenceState().SetAnswer(std::move(answer));
}

int TSequenceQuestionForm::TargetOf(TPaperViewer* item) const { return SlotHolding(Sequence().SequenceState().Answer(), ItemIndex(item)); }

QWidget* TSequenceQuestionForm::TargetWidget(int target) const { return SlotShape(Slots, target); }

QPoint TSequenceQuestionForm::LandingPosition(TPaperViewer* item, int target) const {
  return SlotLanding(Slots, target, ItemIndex(item));
}

QString TSequenceQuestionForm::TargetName(int target) const {
  if (target < 0 || target >= int(Slots.size())) return TDragQuestionForm::TargetName(target);
  return ResFormat(6710, QString::number(target + 1));
}

}  // namespace velk
