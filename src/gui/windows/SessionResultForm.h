// The results window of a finished attempt: an overall summary with a pie chart, a question-by-
// question review of the student's answer (and, when allowed, the right one) through read-only
// viewers, and a sortable table of sections. Every figure is shown only as far as the result's
// own policy allows; the controls of missing figures are hidden and the gaps closed. In the
// stand-alone player closing the window ends the program. The session opens it through the
// results presenter installed at start-up.
#pragma once

#include <QPersistentModelIndex>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/Accessibility.h"
#include "gui/viewers/QuestionForm.h"
#include "gui/windows/Shell.h"
#include "model/Question.h"
#include "session/Session.h"

class QAction;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace velk {

class TBevelLine;
class TKeyPreview;
class TPanel;
class TSpeedButton;
class TvkStudentSessionResult;

class TvkSessionResultForm : public TBasicForm {
  Q_OBJECT

 public:
  explicit TvkSessionResultForm(QWidget* parent = nullptr);
  ~TvkSessionResultForm() override;

  // Called once after creation, before the window is shown: keeps a copy of the result (and, when
  // question results are allowed, of every question) and fills the three pages.
  void ShowResult(const TvkStudentSessionResult& result, const std::vector<std::unique_ptr<TQuestion>>& questions,
                  bool showProductLabel, bool standaloneRun);

  // Closing is always allowed; in a stand-alone run it ends the program once the window is gone.
  bool CloseQuery() override;

  const TvkStudentSessionResult& SessionResult() const { return *SessionResult_; }
  int QuestionCount() const { return int(Questions_.size()); }
  int CurrentIndex() const { return CurrentIndex_; }
  int SectionFilter() const { return SectionFilter_; }
  bool ShowRightAnswer() const { return ShowRightAnswer_; }
  int SortColumn() const { return SortColumn_; }
  bool SortAscending() const { return SortAscending_; }
  bool CloseApplication() const { return CloseApplication_; }
  bool StandaloneRun() const { return StandaloneRun_; }
  bool SectionsShown() const { return SectionsShown_; }
  TQuestionForm* Viewer() const { return Viewer_.get(); }
  // Whether rows of the sections table take hover and clicks (they lead to the questions page).
  bool RowsClickable() const { return RowsClickable_; }
  // The row of the sections table under the mouse, or -1.
  int HotRow() const { return Hot_.isValid() ? Hot_.row() : -1; }

  // The question after (before) the current one inside the section filter, or -1.
  int NextQuestion() const;
  int PreviousQuestion() const;
  // The diagram cell at x of the diagram box, or -1.
  int DiagramCellAt(int x) const;
  // The site address the product link opens.
  static std::string SiteLinkAddress();

  QTabWidget* pgcResults;
  QWidget* tsSummary;
  QWidget* tsQuestions;
  QWidget* tsSections;
  QPushButton* btnClose;
  QLabel* lblAbout;
  QLabel* lblSite;

  QLabel* lblUserName;
  QLineEdit* edtUserName;
  QLabel* lblGroupName;
  QLineEdit* edtGroupName;
  QLabel* lblTestName;
  QLineEdit* edtTestName;
  QLabel* lblRegDate;
  QLineEdit* edtRegDate;
  QLabel* lblPartRight;
  QLineEdit* edtPartRight;
  QLabel* lblMark;
  QLineEdit* edtMark;
  QWidget* pbxChart;
  TBevelLine* Bevel1;
  TBevelLine* Bevel2;
  QLabel* lblQuestionCount;
  QLineEdit* edtQuestionCount;
  QLabel* lblWeightRight;
  QLineEdit* edtWeightRight;

  TPanel* pnlDiagram;
  QLabel* lblQuestionOrdinal;
  QWidget* pbxDiagram;
  TBevelLine* Bevel4;
  TSpeedButton* sbUserAnswer;
  TSpeedButton* sbRightAnswer;
  TPanel* pnlQuestion;
  QLabel* lblError;
  TPanel* pnlControl;
  QLabel* lblQuestionPartRightTitle;
  QLabel* lblQuestionPartRight;
  QLabel* lblQuestionWeightTitle;
  QLabel* lblQuestionWeight;
  QLabel* lblQuestionWeightRightTitle;
  QLabel* lblQuestionWeightRight;
  QLabel* lblQuestionSectionTitle;
  QLabel* lblQuestionSection;
  TBevelLine* bvControl;
  TSpeedButton* btnBack;
  TSpeedButton* btnForward;
  QLabel* lblSections;
  QComboBox* cbxSections;
  QAction* actBack;
  QAction* actForward;

  QTreeWidget* lvSections;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TSectionRowDelegate;
  void FillSummary();
  void FillQuestions();
  void FillSections();
  void ShowQuestion();
  void PaintChart(QPainter& painter);
  void PaintDiagram(QPainter& painter);
  void DiagramClick(int x);
  bool InFilter(int index) const;
  void GoTo(int index);
  void UpdateActions();
  void cbxSectionsChange();
  void ColumnClick(int column);
  void SortRows();
  void RowClick(int row);
  void PageChange();
  // Ctrl+Tab, Ctrl+Shift+Tab: the next or previous page, wherever the focus is.
  bool PageKey(QKeyEvent& key);
  // The diagram and the sections table as assistive technology reads them.
  std::vector<TAccessibleCell> DiagramAccessibleCells() const;
  void DiagramCellPress(int index);
  std::vector<TAccessibleCell> SectionAccessibleRows() const;
  void SiteClick();

  std::unique_ptr<TvkStudentSessionResult> SessionResult_;
  std::vector<std::unique_ptr<TQuestion>> Questions_;
  int CurrentIndex_ = -1;
  TQuestionViewer Viewer_;
  int SectionFilter_ = -1;
  bool ShowRightAnswer_ = false;
  int SortColumn_ = 0;
  bool SortAscending_ = true;
  bool CloseApplication_ = false;
  bool StandaloneRun_ = false;
  bool SectionsShown_ = false;
  bool RowsClickable_ = false;
  QPersistentModelIndex Hot_;
  TKeyPreview* Preview_;
};

// Opens the results window for the session: the window is made, filled and shown; if filling or
// showing fails it is freed and the failure passes on.
class TvkSessionResultPresenter : public IResultsPresenter {
 public:
  void ShowResults(const TvkStudentSessionResult& result, const std::vector<std::unique_ptr<TQuestion>>& questions,
                   bool showProductLabel, bool standaloneRun) override;
};

// Registers the results window as the session's presenter (one per process), so that finishing an
// attempt opens it.
void InstallSessionResultPresenter();

// The product web site address (ends with a slash); the link of the window opens it followed by
// "redirect-from-player". Built in from the VELK_PRODUCT_SITE build setting; a program may set
// another (a missing final slash is added).
std::string ProductSiteAddress();
void SetProductSiteAddress(std::string address);
// For the guard's lifetime: the given address; the one before after.
class TProductSiteOverride {
 public:
  explicit TProductSiteOverride(std::string address) : Previous_(ProductSiteAddress()) {
    SetProductSiteAddress(std::move(address));
  }
  ~TProductSiteOverride() { SetProductSiteAddress(Previous_); }
  TProductSiteOverride(const TProductSiteOverride&) = delete;
  TProductSiteOverride& operator=(const TProductSiteOverride&) = delete;

 private:
  std::string Previous_;
};

// Texts of the window's figures (Windows-1251), whatever the user's regional settings:
// a date-time (days since 1899-12-30) as the Russian long date "21 декабря 2026 г.", "???" for a
// value outside the years 1 to 9999;
std::string LongDateText(double dateTime);
// a number with two decimals and "." ("0.00"), halves rounded away from zero;
std::string TwoDecimalsText(double value);
// a number with at most two decimals and "." and no trailing zeros or separator ("7.5", "7");
std::string AtMostTwoDecimalsText(double value);
// a part right 0..1 as a rounded percentage without the sign (halves to even; 0 for a value that
// is not a number).
int64_t RoundedPercent(double part);

}  // namespace velk
