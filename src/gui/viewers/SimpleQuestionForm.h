// The typed-answer viewer: the question text above a panel with a one-line edit for the answer.
// Every change of the edit is the new answer; the edit takes at most the answer's 200 characters
// and only characters that Windows-1251 can hold.
#pragma once

#include <QLineEdit>
#include <QValidator>

#include "gui/viewers/QuestionForm.h"

class QLabel;

namespace velk {

class TPanel;

// Accepts a text when every character can be held by Windows-1251 (the character with code 0
// excepted) and it has at most MaxLength characters.
class TCp1251Validator : public QValidator {
 public:
  TCp1251Validator(int maxLength, QObject* parent) : QValidator(parent), MaxLength_(maxLength) {}
  State validate(QString& input, int& pos) const override;

 private:
  int MaxLength_;
};

// The answer's edit: Escape is swallowed (it goes to no window around the edit), and when it
// receives the focus the caret goes to the end of the text.
class TAnswerEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TAnswerEdit(QWidget* parent) : QLineEdit(parent) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
};

class TSimpleQuestionForm : public TPaperQuestionForm {
  Q_OBJECT
  VELK_CLASS(TSimpleQuestionForm)

 public:
  TSimpleQuestionForm();

  // Asserts that the question is a typed-answer question; builds the answer panel with the edit
  // holding the state's answer.
  void CreateViewer(TQuestion& question) override;
  // Also makes the edit read-only; when it becomes read-only, its undo history is emptied.
  void SetReadOnly(bool value) override;
  // A read-only viewer lets Tab reach the question text first; then the question text is sized,
  // and again on every resize.
  void AfterShow() override;

  // The question text gets its height, at most the client height less 45 (never below 0); the
  // answer panel the rest.
  void SizeQuestionPaper();

  TPanel* pnlAnswer = nullptr;
  QLabel* lblAnswer = nullptr;
  TAnswerEdit* edtAnswer = nullptr;
  bool Shown = false;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void AnswerChange(const QString& text);
};

}  // namespace velk
