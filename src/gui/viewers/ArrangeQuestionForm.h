// The classification question's viewer: the category titles stand on the left, each above a box
// that holds the items given to it; the items stand in a free column and are dragged into the
// boxes.
#pragma once

#include <vector>

#include "gui/viewers/DragQuestionForm.h"

namespace velk {

class TArrangeQuestion;

class TArrangeQuestionForm : public TDragQuestionForm {
  Q_OBJECT
  VELK_CLASS(TArrangeQuestionForm)

 public:
  TArrangeQuestionForm();
  // Asserts that the question is a classification question with one answer element per item,
  // each a category index or -1.
  void CreateViewer(TQuestion& question) override;
  int FindTarget(TPaperViewer* item) override;
  void HighlightTarget(TPaperViewer* item, int target) override;

  int ItemIndex(const TPaperViewer* viewer) const { return IndexOf(ItemViewers, viewer); }

  // The draggable items (owned by the item area).
  std::vector<TPaperViewer*> ItemViewers;
  // The category titles, each with the box below it.
  std::vector<TPaperViewer*> CategoryViewers;
  std::vector<TDragShape*> Boxes;

 protected:
  int ArrangeItems() override;
  void ApplyDrop(TPaperViewer* item, int target) override;

  std::vector<TPaperViewer*> DraggableItems() const override { return ItemViewers; }
  int TargetCount() const override { return int(Boxes.size()); }
  int TargetOf(TPaperViewer* item) const override;
  QWidget* TargetWidget(int target) const override;
  QPoint LandingPosition(TPaperViewer* item, int target) const override;
  QRect TargetViewRect(int target) const override;
  int KindText() const override { return 6705; }
  QString TargetName(int target) const override;

 private:
  TArrangeQuestion& Arrange() const;
};

}  // namespace velk
