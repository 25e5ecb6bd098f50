// The ordering question's viewer: the items stand in a free column on the right and are dragged
// into numbered places on the left; dropping on an occupied place swaps or sends its item back.
#pragma once

#include <QLabel>
#include <vector>

#include "gui/DragQuestionForm.h"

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

  // The row pitch of the last layout.
  int Pitch() const { return Pitch_; }
  int ItemIndex(const TPaperViewer* viewer) const;

  TDragShape* shpDivider = nullptr;
  // One box per item of the question's sequence, in display order (owned by the item area).
  std::vector<TPaperViewer*> ItemViewers;
  // One place per element of the answer, each with its number label.
  std::vector<TDragShape*> Slots;
  std::vector<QLabel*> SlotLabels;
  int HighlightedTarget = -1;
  QWidget* Spacer = nullptr;

 protected:
  int ArrangeItems() override;
  void DragStarted() override { HighlightedTarget = -1; }
  void ApplyDrop(TPaperViewer* item, int target) override;

 private:
  TSequenceQuestion& Sequence() const;
  int Pitch_ = 0;
};

}  // namespace velk
