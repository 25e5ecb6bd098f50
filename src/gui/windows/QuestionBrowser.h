// The question browser: a borderless modal pop-up listing the questions of the attempt by number
// and text; answered ones are grey, the current one dark red; one click picks a question.
#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QRect>
#include <string>
#include <vector>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Bevels.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace velk {

// One question of the attempt as the browser lists it: its summary text (Windows-1251) and
// whether it has been answered.
struct TBrowserText {
  std::string Text;
  bool Answered = false;
};

class TQuestionBrowserForm : public QDialog {
  Q_OBJECT

 public:
  explicit TQuestionBrowserForm(QWidget* parent = nullptr);

  // Shows the browser over Rectangle (screen coordinates) with one row per text, Index being the
  // question on show; returns the chosen index or -1 when closed without a choice.
  static int ShowQuestionBrowser(const QRect& rectangle, const std::vector<TBrowserText>& texts,
                                 int index);

  // Steps 2 to 5 of showing: bounds, column width, rows, current row.
  void Prepare(const QRect& rectangle, const std::vector<TBrowserText>& texts, int index);

  int ChosenIndex() const { return ChosenIndex_; }
  int Current() const { return Current_; }
  // The row under the mouse, or -1.
  int HotIndex() const;
  // The row the keys stand on (the question on show at first), or -1.
  int KeyRow() const;

  TPanel* pnlQuestions;
  QLabel* Label1;
  QTreeWidget* lvQuestions;
  QPushButton* btnClose;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  friend class TQuestionItemDelegate;
  void lvQuestionsClick(const QModelIndex& index);
  // The rows as assistive technology reads them: number and text, answered or not, the one on show.
  std::vector<TAccessibleCell> AccessibleRows() const;
  int ChosenIndex_ = -1;
  int Current_ = -1;
  QPersistentModelIndex Hot_;
};

}  // namespace velk
