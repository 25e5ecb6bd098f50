// The choice viewer: the question text above a scrolling list of the answer options, each a
// paper with a radio button (single choice) or a check box (several answers) to its left. A
// click on the button, on the option's text or on its margins, the option's digit key, or Space
// on the option the arrow keys reached, selects the option; selected options show on light blue.
#pragma once

#include <QAbstractButton>
#include <vector>

#include "gui/controls/FocusFrame.h"
#include "gui/viewers/QuestionForm.h"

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
  // With the focus in the answer area: see AnswerAreaKey.
  bool FormKeyDown(QKeyEvent& event) override;

  // Answering by keys, with the focus in the answer area: Up and Down (Home and End) move the
  // focus ring from answer to answer, scrolling it into view; Space toggles the answer under the
  // ring (not when read-only). The ring shows once the keys are used in the area or the area got
  // the focus by the keyboard; the first arrow of an area without the ring only shows it. Returns
  // whether the key was taken.
  bool AnswerAreaKey(QKeyEvent& event);
  // The answer under the ring (the first selected one, else the first, until keys move it).
  int KeyAnswer() const { return KeyAnswer_; }
  bool KeyCues() const { return KeyCues_; }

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
  TFocusFrame* FocusFrame = nullptr;

  static QColor SelectedColor() { return QColor(153, 204, 255); }
  static QColor UnselectedColor() { return QColor(255, 255, 255); }

 protected:
  // -WheelDelta div 3 on the answer area while it shows its scroll bar.
  bool ScrollAnswerArea(int wheelDelta) override;
  bool AnswerAreaCanScroll(int wheelDelta) const override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TTestQuestionState& AnswerState() const;
  // The button's state changed (by the student or by the form): the answer state follows.
  void AnswerButtonClick(QAbstractButton* button, bool checked);
  void AnswerViewerClick(TPaperViewer* viewer);
  // A radio button becomes checked, a check box flips; the button's handler does the rest.
  void ToggleAnswerButton(int index);
  bool FocusInArea() const;
  void SetKeyAnswer(int index);
  void UpdateFocusFrame();
  // The answer area's name: the keys that work in it.
  void UpdateAreaName();
  // The rectangle of an answer: its button and its text.
  QRect AnswerRect(int index) const;

  int KeyAnswer_ = 0;
  bool KeyCues_ = false;
};

}  // namespace velk
