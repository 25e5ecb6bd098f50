// The test-taking window: shows one question at a time through the viewer its class names, lets
// the student move between questions, submits answers to the session, shows the time left and the
// running result, paints a strip diagram of all questions coloured by their state, offers the
// browse list of questions and ends the attempt with a confirmation. It evaluates nothing itself;
// it only reads what the session reports.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/Accessibility.h"
#include "gui/viewers/QuestionForm.h"
#include "gui/windows/Shell.h"

class QAction;
class QPushButton;
class QTimer;
class QToolButton;

namespace velk {

class TKeyPreview;
class TPanel;
class TQuestion;
class TQuestionState;
class TvkTestSessionConnector;
class TvkTestStage;

// A label that sizes itself to its text, as the classic labels do: the height of one line and the
// width of the text (of a blank when empty); a right-aligned one keeps its right edge, any other
// its left edge. It stays placed by its anchors.
class TAutoLabel : public QLabel {
  Q_OBJECT

 public:
  TAutoLabel(QWidget* parent, const QRect& design, unsigned anchors, bool bold, Qt::Alignment alignment = Qt::AlignLeft);
  void SetCaption(const QString& text);

 private:
  void AdjustBounds();
  unsigned Anchors_;
};

// A smooth progress bar drawn the classic way: a sunken one-pixel edge on the button face and the
// done part in the selection colour.
class TSmoothProgressBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit TSmoothProgressBar(QWidget* parent) : QProgressBar(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The question diagram: one cell per question, as wide as its weight's share of the strip.
class TDiagramBox : public QWidget {
  Q_OBJECT

 public:
  explicit TDiagramBox(QWidget* parent);

  std::function<void(QPainter&)> OnPaint;
  std::function<void(int x)> OnClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool Pressed_ = false;
};

class TvkTestStudentForm : public TBasicForm {
  Q_OBJECT

 public:
  // Created hidden, at its design size, which is also its minimum size.
  explicit TvkTestStudentForm(QWidget* parent = nullptr);
  ~TvkTestStudentForm() override;

  // Takes the session (the caller's reference is emptied); a second one is an assertion failure.
  void SetConnector(std::unique_ptr<TvkTestSessionConnector> connector);
  // Binds the session's events, fills the stage, receives the questions, maximises the window
  // over the work area and shows the current question. Raises on a broken session.
  void StartSession();
  void GoToQuestion(int index);

  // The session's events.
  void AnswerEvaluated(TvkTestSessionConnector* sender, int32_t index, float questionResult, float currentResult,
                       double timeLeft);
  void ShowSessionMessage(TvkTestSessionConnector* sender, const std::string& text);

  bool CloseQuery() override;

  // State, for the window's users and its tests.
  TvkTestStage& Stage() const { return *Stage_; }
  int QuestionCount() const { return int(Questions_.size()); }
  // The window's list: a copy of every question with the answer the session last took (or the one
  // it gave at the start).
  const std::vector<std::unique_ptr<TQuestion>>& Questions() const { return Questions_; }
  TQuestion* Question() const { return Question_.get(); }
  TQuestionForm* Viewer() const { return Viewer_.get(); }
  // An unsubmitted change: the answer differs from the one last submitted (or shown).
  bool IsAnswerModified() const;
  // The answer was changed at all since it was shown or last submitted (perhaps back again).
  bool IsAnswerTouched() const;
  bool CanFinish() const { return !IsAnswerModified(); }
  bool IsAnswered(int index) const;
  bool AllAnswered() const;
  bool TimeOutLocked() const { return TimeOutLocked_; }
  bool Finished() const { return Finished_; }
  bool CloseApplication() const { return CloseApplication_; }
  bool FinishHintPending() const { return FinishHintPending_; }
  int BlinkCount() const { return BlinkCount_; }
  // The left edges of the diagram's cells at the diagram's current width, followed by that width.
  std::vector<int> GetDiagramCells() const;

  // The clock and the answer-button blink (driven by their timers; callable directly).
  void UpdateTime();
  void StartAnswerBlink();
  void AnswerBlinkStep();
  // Re-evaluates the actions' enabled states (done when the loop goes idle and before a shortcut
  // is matched).
  void UpdateActions();
  // Shows the hand cursor over the diagram exactly when a click there would be taken.
  void UpdateDiagramCursor();
  // A click on the diagram at x (paint-box coordinates).
  void DiagramClick(int x);

  // Actions: caption, tooltip ("short|long": the short part), shortcut.
  QAction* actBack;
  QAction* actForward;
  QAction* actAnswer;
  QAction* actFinish;
  QAction* actBrowse;

  // Controls.
  TPanel* pnlNavigation;
  TAutoLabel* lblQuestionOrdinal;
  TAutoLabel* lblUserName;
  TDiagramBox* pbxDiagram;
  QToolButton* btnBrowse;
  TPanel* pnlQuestion;
  QLabel* lblNoViewerClass;
  TPanel* pnlControl;
  TAutoLabel* lblPartRightTotal;
  TAutoLabel* lblError;
  // Shown once the time has run out: answering is over, the work can be finished.
  TAutoLabel* lblTimeOut;
  QPushButton* btnAnswer;
  QToolButton* btnBack;
  QToolButton* btnForward;
  QProgressBar* pgbTime;
  QLabel* lblTime;
  QPushButton* btnFinish;
  QTimer* Timer;
  QTimer* tmBlink;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowViewer(bool readOnly);
  void FocusViewer();
  void UpdateCurrentResult();
  void HighlightFinish();
  void PlaceTimeOutNotice();
  void CheckFinishHint();
  void PaintDiagram(QPainter& painter);
  // Repaints the diagram and tells assistive technology of the cells that changed.
  void RepaintDiagram();
  // The diagram as assistive technology reads it: each question's cell with its number and state.
  std::vector<TAccessibleCell> DiagramAccessibleCells() const;
  void Answer();
  void Back();
  void Forward();
  void Browse();
  bool KeyDown(QKeyEvent& event);
  bool KeyPress(QKeyEvent& event);
  bool KeyUp(QKeyEvent& event);
  bool ViewerReadOnlyFor(int index) const;
  // The working copy's version as shown or submitted now.
  void SaveVersion();
  // The answer question index comes back with: the one the session refused last, else the list's.
  const TQuestionState& ShownAnswer(int index) const;

  std::unique_ptr<TvkTestSessionConnector> Connector_;
  std::unique_ptr<TvkTestStage> Stage_;
  std::unique_ptr<TQuestion> Question_;
  std::vector<std::unique_ptr<TQuestion>> Questions_;
  // Per question, the answer the student gave last and the session refused (none once one was
  // taken): shown when the question comes back, so that the typing is not lost.
  std::vector<std::unique_ptr<TQuestionState>> Refused_;
  TQuestionViewer Viewer_;
  TKeyPreview* KeyPreview_;
  uint32_t SyncTick_ = 0;
  bool FinishHintPending_ = false;
  uint64_t SavedVersion_ = 0;
  // The version of the working copy last compared with the answer in the list (0: none), and
  // whether it differed.
  mutable uint64_t ComparedVersion_ = 0;
  mutable bool ComparedModified_ = false;
  bool CloseApplication_ = false;
  bool TimeOutLocked_ = false;
  int BlinkCount_ = 0;
  bool Finished_ = false;
  // What assistive technology was last told of the time: 0 nothing, 1 running out, 2 run out.
  int TimeAlert_ = 0;
  // Finish was called and raised: closing again ends the program without calling it again.
  bool FinishFailed_ = false;
  // The close query is waiting for the student's answer ("Завершить работу?").
  bool InCloseQuery_ = false;
};

}  // namespace velk
