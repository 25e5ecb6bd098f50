// The matching question's viewer: the left-hand elements stand fixed on the left, each with a
// slot beside it; the right-hand elements stand in a free column and are dragged into the slots.
#pragma once

#include <vector>

#include "gui/viewers/DragQuestionForm.h"

namespace velk {

class TBindQuestion;

class TBindQuestionForm : public TDragQuestionForm {
  Q_OBJECT
  VELK_CLASS(TBindQuestionForm)

 public:
  TBindQuestionForm();
  // Asserts that the question is a matching question with one answer element per left-hand
  // element, each naming a right-hand element or none.
  void CreateViewer(TQuestion& question) override;
  int FindTarget(TPaperViewer* item) override;
  void HighlightTarget(TPaperViewer* item, int target) override;

  int RightIndex(const TPaperViewer* viewer) const { return IndexOf(RightViewers, viewer); }

  // The fixed left-hand elements (owned by the item area), each with its slot and connector.
  std::vector<TPaperViewer*> LeftViewers;
  std::vector<TDragShape*> Slots;
  std::vector<TDragShape*> Connectors;
  // The draggable right-hand elements.
  std::vector<TPaperViewer*> RightViewers;

 protected:
  int ArrangeItems() override;
  void ApplyDrop(TPaperViewer* item, int target) override;

  std::vector<TPaperViewer*> DraggableItems() const override { return RightViewers; }
  int TargetCount() const override { return int(Slots.size()); }
  int TargetOf(TPaperViewer* item) const override;
  QWidget* TargetWidget(int target) const override;
  QPoint LandingPosition(TPaperViewer* item, int target) const override;
  int KindText() const override { return 6704; }
  QString TargetName(int target) const override;

 private:
  TBindQuestion& Bind() const;
};

}  // namespace velk
