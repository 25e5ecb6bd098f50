// The choice viewer: the question text above a scrolling list of the answer options, each a
// paper with a radio button (single choice) or a check box (several answers) to its left. A
// click on the button, on the option's text or on its margins, or the option's digit key,
// selects the option; selected options show on light blue.
#pragma once

#include <QAbstractButton>
#include <vector>

#include "gui/QuestionForm.h"

class QLabel;

namespace velk {

class TScrollBox;
class TTestQuestionState;

class TTestQuestionForm : public TPaperQuestionForm {
  Q_OBJECT
  VELK_CLASS(TTestQuestionForm)

 public:
  TTestQuestionForm();

  // Asserts that the question is a choice question; builds one button and one fit-to-content
  // paper viewer per option, checked and coloured as the answer state says.
  void CreateViewer(TQuestion& question) override;
  // Also enables the answer buttons exactly when not read-only.
  void SetReadOnly(bool value) override;
  // Arranges the answers; from now on every resize arranges them again.
  void AfterShow() override;
  // A digit 1 to 9 within the number of answers toggles that answer and is consumed (not when
  // read-only).
  bool FormKeyPress(QKeyEvent& event) override;

  // Places the answers one below the other (15 pixels apart and from the top, 15 more below the
  // last) at the width of the answer area, then shares the height with the question text.
  void ArrangeAnswers();
  // Light blue behind the selected answers, white behind the others.
  void UpdateAnswerColors();

  // The controls; the form owns them through the toolkit's parent links.
  TScrollBox* sbxAnswers = nullptr;
  bool Shown = false;
  std::vector<TPaperViewer*> AnswerViewers;
  std::vector<QAbstractButton*> AnswerButtons;
  QLabel* Spacer = nullptr;

  static QColor SelectedColor() { return QColor(153, 204, 255); }
  static QColor UnselectedColor() { return QColor(255, 255, 255); }

 protected:
  // -WheelDelta div 3 on the answer area while it shows its scroll bar.
  bool ScrollAnswerArea(int wheelDelta) override;
  bool AnswerAreaCanScroll(int wheelDelta) const override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TTestQuestionState& AnswerState() const;
  // The button's state changed (by the student or by the form): the answer state follows.
  void AnswerButtonClick(QAbstractButton* button, bool checked);
  void AnswerViewerClick(TPaperViewer* viewer);
  // A radio button becomes checked, a check box flips; the button's handler does the rest.
  void ToggleAnswerButton(int index);
};

}  // namespace velk
