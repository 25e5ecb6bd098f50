// The ordering question's viewer: the items stand in a free column on the right and are dragged
// into numbered places on the left; dropping on an occupied place swaps or sends its item back.
#pragma once

#include <QLabel>
#include <vector>

#include "gui/viewers/DragQuestionForm.h"

namespace velk {

class TSequenceQuestion;

class TSequenceQuestionForm : public TDragQuestionForm {
  Q_OBJECT
  VELK_CLASS(TSequenceQuestionForm)

 public:
  TSequenceQuestionForm();
  // Asserts that the question is an ordering question whose answer names only its items.
  void CreateViewer(TQuestion& question) override;
  int FindTarget(TPaperViewer* item) override;
  void HighlightTarget(TPaperViewer* item, int target) override;

  int ItemIndex(const TPaperViewer* viewer) const { return IndexOf(ItemViewers, viewer); }

  // One box per item of the question's sequence, in display order (owned by the item area).
  std::vector<TPaperViewer*> ItemViewers;
  // One place per element of the answer, each with its number label.
  std::vector<TDragShape*> Slots;
  std::vector<QLabel*> SlotLabels;

 protected:
  int ArrangeItems() override;
  void ApplyDrop(TPaperViewer* item, int target) override;

  std::vector<TPaperViewer*> DraggableItems() const override { return ItemViewers; }
  int TargetCount() const override { return int(Slots.size()); }
  int TargetOf(TPaperViewer* item) const override;
  QWidget* TargetWidget(int target) const override;
  QPoint LandingPosition(TPaperViewer* item, int target) const override;
  int KindText() const override { return 6703; }
  QString TargetName(int target) const override;

 private:
  TSequenceQuestion& Sequence() const;
};

}  // namespace velk
