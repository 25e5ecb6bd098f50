/*
 * Runs a test for one student: one question at a time in a viewer, a strip of cells standing for
 * the questions, a clock, and buttons to submit, move and finish. StartSession fills the stage and
 * the question list from the connector. GoToQuestion clones a listed question into a working copy
 * for the viewer, and Answer submits that copy and writes it back to the list. The copy's version
 * number tells whether it was touched, which decides what UpdateActions enables. The connector
 * reports results and messages through callbacks, a timer drives the clock, and closing goes
 * through CloseQuery, which finishes the session.
 */
#include "gui/windows/TestStudentForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <cmath>

#include "gui/controls/Anchors.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/ClassicControls.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/IdleHook.h"
#include "gui/controls/MessageBoxes.h"
#include "gui/windows/DiagramColors.h"
#include "gui/windows/KeyPreview.h"
#include "gui/windows/QuestionBrowser.h"
#include "model/Question.h"
#include "model/Section.h"
#include "session/Session.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Platform.h"
#include "tech/Resources.h"

namespace velk {

namespace {

// Numbers handed to ResText, ResFormat and FormatRes to fetch the window's texts; changing one
// here makes the window ask for a different text.
enum : int {
  kOrdinal = 6400,
  kNoViewer = 6401,
  kBack = 6402,
  kForward = 6403,
  kBackHint = 6404,
  kForwardHint = 6405,
  kAnswer = 6406,
  kFinish = 6407,
  kBrowse = 6408,
  kTimeHint = 6409,
  kCurrentResult = 6410,
  kConfirmCaption = 6411,
  kConfirm = 6412,
  kConfirmUnsaved = 6413,
  kTimeOutNotice = 6430,
  kDiagramName = 6720,
  kCellName = 6721,
  kCellUnanswered = 6722,
  kCellAnswered = 6723,
  kCellResult = 6724,
  kCellUnsaved = 6725,
  kClockName = 6726,
  kTimeRunningOut = 6727,
  kTimeRunOut = 6728,
};

// The constructor's pixel rectangles are laid out for this size, which is also the minimum size.
// The finish button, for example, ends at 476 + 148 = 624, 8 pixels short of the right edge at
// 632.
constexpr int kDesignWidth = 632;
constexpr int kDesignHeight = 272;
// Two minutes, so that a hint stays up long enough to be read at leisure.
constexpr int kHintMilliseconds = 120000;
// 24 * 60 * 60 * 1000.
constexpr int64_t kMsPerDay = 86400000;
// From this much time left downwards the clock shows seconds and the first time alert is raised.
constexpr int64_t kSecondsShownBelowMs = 30000;
// 0.999 minute: a time shown in whole minutes is rounded up.
constexpr int64_t kMinuteRoundUpMs = 59940;
// An even count starts with the button hidden and ends with it shown. Six steps hide it three
// times.
constexpr int kBlinkSteps = 6;

QColor SilverColor() { return QColor(192, 192, 192); }

// The short part of a hint stored as "short|long".
QString ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QChar(u'|'));
  return bar < 0 ? hint : hint.left(bar);
}

// Days (the stage's unit) as whole milliseconds; what cannot be one counts as none left.
int64_t DaysToMs(double days) {
  // The stage's -1.0 for "no time limit" would also come out as 0 here, so UpdateTime tests for it
  // before converting.
  if (!std::isfinite(days) || days <= 0) return 0;
  const double ms = days * double(kMsPerDay);
  // Converting a double beyond the range of int64_t is undefined, so huge values are capped. The
  // cap lies below 2^53, where a double still holds whole numbers exactly.
  if (ms >= 9.0e15) return int64_t(9.0e15);
  return RoundHalfEven(ms);
}

// Pads to two digits but does not cut: 7 gives "07" and 100 stays "100", which long tests need for
// their hours.
QString TwoDigits(int64_t value) { return QString::number(value).rightJustified(2, QChar(u'0')); }

// "hh:nn" or "hh:nn:ss"; the hours are all of them, not those within a day.
QString ClockText(int64_t ms, bool seconds) {
  // For 5430000 ms there are 5430 seconds: 5430 / 3600 = 1 hour, 90 % 60 = 30 minutes and 5430 %
  // 60 = 30 seconds, so "01:30" or "01:30:30". Parts of a second are cut off.
  const int64_t totalSeconds = ms / 1000;
  QString text = TwoDigits(totalSeconds / 3600) + QChar(u':') + TwoDigits(totalSeconds / 60 % 60);
  if (seconds) text += QChar(u':') + TwoDigits(totalSeconds % 60);
  return text;
}

// Whether the focused control takes Enter itself instead of the default button.
bool TakesEnter(QWidget* focus) {
  // A read-only editor has no use for Enter, so the key is left for the default button. With no
  // focused widget both casts give null and the answer is false.
  if (auto* edit = qobject_cast<QTextEdit*>(focus)) return !edit->isReadOnly();
  if (auto* edit = qobject_cast<QPlainTextEdit*>(focus)) return !edit->isReadOnly();
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TAutoLabel

TAutoLabel::TAutoLabel(QWidget* parent, const QRect& design, unsigned anchors, bool bold, Qt::Alignment alignment)
    : QLabel(parent), Anchors_(anchors) {
  setFont(FormFont(bold));
  setAlignment(alignment | Qt::AlignTop);
  Anchors(parent).Place(this, design, anchors);
}

// The label is as wide as its text, so captions have to be set through here; a bare setText would
// leave the old width and cut or misplace the new text.
void TAutoLabel::SetCaption(const QString& text) {
  setText(text);
  AdjustBounds();
}

// Measures the text in the label's own font, so the font must be set before the first caption.
void TAutoLabel::AdjustBounds() {
  const QFontMetrics metrics(font());
  // An empty caption is measured as a blank, as the classic labels do.
  const int width = metrics.horizontalAdvance(text().isEmpty() ? QStringLiteral(" ") : text());
  QRect r = geometry();
  // The right edge is taken before resizing, because setSize keeps the left edge. A right-aligned
  // label at 550 with width 72 has its right edge at 621; grown to a width of 100 it is moved to
  // start at 522.
  const int right = r.right();
  r.setSize(QSize(width, metrics.height()));
  if (alignment() & Qt::AlignRight) r.moveRight(right);
  Anchors(parentWidget()).Place(this, r, Anchors_);
}

// ---------------------------------------------------------------------------------------------
// TSmoothProgressBar

void TSmoothProgressBar::paintEvent(QPaintEvent*) {
  // Draws a sunken frame, dark at the top and left and light at the bottom and right, with the
  // filled part two pixels inside it.
  QPainter painter(this);
  const QRect r = rect();
  painter.fillRect(r, ButtonFaceColor());
  painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), BtnShadowColor());
  painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), BtnShadowColor());
  painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), BtnHighlightColor());
  painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), BtnHighlightColor());
  const QRect inner = r.adjusted(2, 2, -2, -2);
  const int span = maximum() - minimum();
  // An empty range would divide by zero below, and a bar narrower than its frame has no room to
  // fill.
  if (span <= 0 || inner.width() <= 0) return;
  // The product is formed in 64 bits so that a wide bar with a large range cannot overflow. With
  // 75 inner pixels and a value of 50 in 0..100 the fill is 37 pixels wide.
  const int done = int(int64_t(inner.width()) * (value() - minimum()) / span);
  painter.fillRect(QRect(inner.left(), inner.top(), done, inner.height()), QColor(10, 36, 106));
}

// ---------------------------------------------------------------------------------------------
// TDiagramBox

TDiagramBox::TDiagramBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

// The box is marked as painting opaquely, so Qt does not clear it first: OnPaint has to cover the
// whole rectangle, as PaintDiagram does with its first fill.
void TDiagramBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (OnPaint) OnPaint(painter);
}

// A press of another button while the left one is held clears the flag, so that sequence does not
// end in a click.
void TDiagramBox::mousePressEvent(QMouseEvent* event) {
  Pressed_ = event->button() == Qt::LeftButton;
  QWidget::mousePressEvent(event);
}

void TDiagramBox::mouseReleaseEvent(QMouseEvent* event) {
  // A click: pressed and released with the left button inside the box.
  const bool click = Pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Cleared before OnClick runs, so the box is ready for the next press whatever the handler does.
  Pressed_ = false;
  // The horizontal position is enough, since the cells lie side by side in one row.
  if (click && OnClick) OnClick(event->position().toPoint().x());
  QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------
// TvkTestStudentForm

TvkTestStudentForm::TvkTestStudentForm(QWidget* parent)
    : TBasicForm(parent), Stage_(std::make_unique<TvkTestStage>()) {
  // An accepted close deletes the form, so it has to be created with new, and pointers to it go
  // stale after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  // Size first, children later: the rectangles below are given for a form and strips of the design
  // size.
  resize(kDesignWidth, kDesignHeight);
  setMinimumSize(kDesignWidth, kDesignHeight);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, SilverColor());
  setPalette(pal);
  setFont(FormFont());

  // Makes an action owned by the form. It must also be added to the form, since a shortcut with
  // window context works only through a widget the action belongs to. Answer gets no shortcut;
  // Enter reaches it through KeyDown.
  auto makeAction = [this](int caption, const QKeySequence& shortcut) {
    auto* action = new QAction(ResText(caption), this);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    return action;
  };
  actBack = makeAction(kBack, QKeySequence(Qt::Key_F2));
  actBack->setToolTip(ShortHint(ResText(kBackHint)));
  actForward = makeAction(kForward, QKeySequence(Qt::Key_F3));
  actForward->setToolTip(ShortHint(ResText(kForwardHint)));
  actAnswer = makeAction(kAnswer, {});
  actFinish = makeAction(kFinish, QKeySequence(Qt::Key_F4));
  // The browser has a key of its own, so that it is reachable without the mouse.
  actBrowse = makeAction(kBrowse, QKeySequence(Qt::Key_F5));
  // An error of an action is shown in the error box right where it happens; the window goes on.
  auto guarded = [this](void (TvkTestStudentForm::*handler)()) {
    // Wraps a member function for use as a slot, because Qt does not support exceptions that leave
    // a slot. EAbort ends the action silently; other standard exceptions are shown.
    return [this, handler] {
      try {
        (this->*handler)();
      } catch (const EAbort&) {
      } catch (const std::exception& error) {
        ShowException(error, this);
      }
    };
  };
  connect(actBack, &QAction::triggered, this, guarded(&TvkTestStudentForm::Back));
  connect(actForward, &QAction::triggered, this, guarded(&TvkTestStudentForm::Forward));
  connect(actAnswer, &QAction::triggered, this, guarded(&TvkTestStudentForm::Answer));
  // Finishing is a close request, so the button, F4 and the window frame all pass through
  // closeEvent and its question. No guard is needed here because closeEvent catches the errors
  // itself.
  connect(actFinish, &QAction::triggered, this, [this] { close(); });
  connect(actBrowse, &QAction::triggered, this, guarded(&TvkTestStudentForm::Browse));

  // The navigation strip.
  pnlNavigation = new TPanel(this);
  pnlNavigation->SetColor(ButtonFaceColor());
  // The strip gets its design width before its children are placed: the user name ends at 550 + 72
  // = 622, ten pixels from an edge at 632.
  pnlNavigation->resize(kDesignWidth, 44);
  Anchors(this).Dock(pnlNavigation, TAlign::Top, 44);
  lblQuestionOrdinal = new TAutoLabel(pnlNavigation, QRect(9, 5, 104, 13), akLeft | akTop, true);
  lblUserName = new TAutoLabel(pnlNavigation, QRect(550, 5, 72, 13), akTop | akRight, true, Qt::AlignRight);
  pbxDiagram = new TDiagramBox(pnlNavigation);
  Anchors(pnlNavigation).Place(pbxDiagram, QRect(9, 20, 544, 17), akLeft | akTop | akRight);
  pbxDiagram->OnPaint = [this](QPainter& painter) { PaintDiagram(painter); };
  pbxDiagram->OnClick = [this](int x) { DiagramClick(x); };
  SetAccessibleCells(
      pbxDiagram, [this] { return DiagramAccessibleCells(); },
      [this](int i) {
        const std::vector<int> lefts = GetDiagramCells();
        // Choosing cell i through assistive technology becomes a click on its left edge, so the
        // rules of DiagramClick apply to it too. The list holds one more entry than there are
        // cells, hence the bound on i + 1.
        if (i >= 0 && size_t(i) + 1 < lefts.size()) DiagramClick(lefts[size_t(i)]);
      });
  SetAccessibleText(pbxDiagram, QAccessible::Name, ResText(kDiagramName));
  btnBrowse = new QToolButton(pnlNavigation);
  btnBrowse->setAutoRaise(true);
  // The button looks pressed while the browser is open. A click toggles a checkable button by
  // itself, so Browse sets the state and clears it again.
  btnBrowse->setCheckable(true);
  btnBrowse->setFocusPolicy(Qt::StrongFocus);
  btnBrowse->setText(actBrowse->text());
  Anchors(pnlNavigation).Place(btnBrowse, QRect(560, 20, 62, 17), akTop | akRight);
  connect(btnBrowse, &QToolButton::clicked, this, [this] { actBrowse->trigger(); });

  // The control strip.
  pnlControl = new TPanel(this);
  pnlControl->SetColor(ButtonFaceColor());
  pnlControl->resize(kDesignWidth, 59);
  Anchors(this).Dock(pnlControl, TAlign::Bottom, 59);
  lblPartRightTotal = new TAutoLabel(pnlControl, QRect(9, 8, 96, 13), akLeft | akTop, true);
  SetTextColor(lblPartRightTotal, QColor(0, 128, 0));
  lblPartRightTotal->hide();
  lblError = new TAutoLabel(pnlControl, QRect(583, 8, 41, 13), akTop | akRight, true, Qt::AlignRight);
  SetTextColor(lblError, QColor(255, 0, 0));
  lblError->hide();
  // Starts in the same place as lblError; PlaceTimeOutNotice moves it aside when both are shown.
  lblTimeOut = new TAutoLabel(pnlControl, QRect(583, 8, 41, 13), akTop | akRight, true, Qt::AlignRight);
  SetTextColor(lblTimeOut, QColor(255, 0, 0));
  lblTimeOut->hide();
  btnAnswer = new QPushButton(actAnswer->text(), pnlControl);
  // The window's default button, drawn as one (Enter presses it: see KeyDown).
  btnAnswer->setDefault(true);
  Anchors(pnlControl).Place(btnAnswer, QRect(8, 27, 75, 23), akLeft | akBottom);
  connect(btnAnswer, &QPushButton::clicked, this, [this] { actAnswer->trigger(); });
  auto makeFlatButton = [this](QAction* action, bool right, const QRect& design) {
    auto* button = new QToolButton(pnlControl);
    button->setAutoRaise(true);
    // A click on an arrow must not take the keyboard focus away from the question.
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(ArrowIcon(!right));
    button->setIconSize(QSize(16, 16));
    button->setText(action->text());
    button->setToolTip(action->toolTip());
    button->setToolTipDuration(kHintMilliseconds);
    Anchors(pnlControl).Place(button, design, akLeft | akTop);
    connect(button, &QToolButton::clicked, this, [action] { action->trigger(); });
    return button;
  };
  btnBack = makeFlatButton(actBack, false, QRect(171, 27, 75, 23));
  btnForward = makeFlatButton(actForward, true, QRect(251, 27, 75, 23));
  pgbTime = new TSmoothProgressBar(pnlControl);
  // The range matches the percentage that UpdateTime sets.
  pgbTime->setRange(0, 100);
  pgbTime->setTextVisible(false);
  pgbTime->setToolTip(ResText(kTimeHint));
  pgbTime->setToolTipDuration(kHintMilliseconds);
  pgbTime->setAccessibleName(ResText(kTimeHint));
  Anchors(pnlControl).Place(pgbTime, QRect(386, 27, 79, 13), akTop | akRight);
  lblTime = new QLabel(pnlControl);
  lblTime->setFont(PixelFont(QStringLiteral("Courier"), 11, true));
  lblTime->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblTime->setToolTip(ResText(kTimeHint));
  lblTime->setToolTipDuration(kHintMilliseconds);
  SetAccessibleRole(lblTime, QAccessible::Clock);
  SetTextColor(lblTime, Qt::black);
  Anchors(pnlControl).Place(lblTime, QRect(384, 40, 81, 13), akTop | akRight);
  btnFinish = new QPushButton(actFinish->text(), pnlControl);
  Anchors(pnlControl).Place(btnFinish, QRect(476, 27, 148, 23), akRight | akBottom);
  connect(btnFinish, &QPushButton::clicked, this, [this] { actFinish->trigger(); });

  // The question panel between them.
  pnlQuestion = new TPanel(this);
  pnlQuestion->SetBevels(TBevelCut::None, TBevelCut::None);
  pnlQuestion->SetSingleBorder(true);
  pnlQuestion->SetColor(ButtonFaceColor());
  // Leaves 7 pixels to each strip: the panel starts at 51 below the upper strip's 44, and ends at
  // 51 + 155 = 206 above the lower one's start at 272 - 59 = 213.
  Anchors(this).Place(pnlQuestion, QRect(8, 51, 617, 155), kAnchorsAll);
  lblNoViewerClass = new QLabel(ResText(kNoViewer), pnlQuestion);
  lblNoViewerClass->setFont(FormFont(true));
  SetTextColor(lblNoViewerClass, QColor(128, 0, 0));
  lblNoViewerClass->setAlignment(Qt::AlignCenter);
  lblNoViewerClass->setWordWrap(true);
  // Fills the whole panel in place of a viewer; ShowViewer shows it when a question cannot be
  // displayed.
  Anchors(pnlQuestion).Dock(lblNoViewerClass, TAlign::Client);
  lblNoViewerClass->hide();

  // The clock ticks from construction, before SetConnector has been called, which is why
  // UpdateTime checks Connector_ before using it.
  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, [this] { UpdateTime(); });
  Timer->start();
  // Not started here; StartAnswerBlink starts it and AnswerBlinkStep stops it.
  tmBlink = new QTimer(this);
  tmBlink->setInterval(250);
  connect(tmBlink, &QTimer::timeout, this, [this] { AnswerBlinkStep(); });

  KeyPreview_ = new TKeyPreview(this);
  KeyPreview_->OnKeyDown = [this](QKeyEvent& e) { return KeyDown(e); };
  KeyPreview_->OnKeyPress = [this](QKeyEvent& e) { return KeyPress(e); };
  KeyPreview_->OnKeyUp = [this](QKeyEvent& e) { return KeyUp(e); };
  // The filter sits on the application because it has to see ShortcutOverride events sent to any
  // child control and close events sent to the native window object, which is not a child widget.
  qApp->installEventFilter(this);
  AddIdleHandler(this, [this] {
    // Idle work runs outside any event handler: nothing may escape it.
    try {
      UpdateActions();
      UpdateDiagramCursor();
    } catch (const std::exception& error) {
      LogDroppedError("test window, updating the actions when idle", error);
    }
  });
  // Gives the controls a consistent state before StartSession: with no question yet, moving,
  // answering and browsing are disabled.
  UpdateTime();
  UpdateActions();
}

TvkTestStudentForm::~TvkTestStudentForm() {
  // Must come before the members are freed: the filter calls UpdateActions, which reads the
  // question and the stage.
  qApp->removeEventFilter(this);
  Timer->stop();
  tmBlink->stop();
  // The viewer was created on *Question_, so it goes before the question it works on.
  Viewer_.reset();
  Question_.reset();
  Refused_.clear();
  Questions_.clear();
  Stage_.reset();
  Connector_.reset();
  if (CloseApplication_) {
    // CloseQuery decided whether the program ends with this window. During a close-all the shell
    // is already closing its windows, so no further request is queued.
    if (TMainForm* shell = MainForm(); shell && !shell->ClosingAll()) shell->PostCloseRequest();
  }
}

// Takes ownership of the connector. To be called once and before StartSession; a second call trips
// the assertion.
void TvkTestStudentForm::SetConnector(std::unique_ptr<TvkTestSessionConnector> connector) {
  VELK_ASSERT_AT(!Connector_, "mod/velkVisual/velkVisual_vkTestStudent", 389);
  Connector_ = std::move(connector);
}

// Loads the test and shows its current question. If a check below raises, no question has been
// shown yet, so Question_ stays null and the actions that need one stay disabled.
void TvkTestStudentForm::StartSession() {
  VELK_ASSERT_AT(Connector_ != nullptr, "mod/velkVisual/velkVisual_vkTestStudent", 165);
  // The callbacks are set before InitializeStage, so that whatever the connector reports from then
  // on finds its handler.
  Connector_->OnAnswerEvaluated = [this](TvkTestSessionConnector* sender, int32_t index, float questionResult,
                                         float currentResult, double timeLeft) {
    AnswerEvaluated(sender, index, questionResult, currentResult, timeLeft);
  };
  Connector_->OnMessage = [this](TvkTestSessionConnector* sender, const std::string& text) {
    ShowSessionMessage(sender, text);
  };
  Connector_->InitializeStage(*Stage_);
  // Stage_->TimeLeft holds for this moment, and UpdateTime subtracts the ticks passed since.
  // Whoever sets TimeLeft anew must set SyncTick_ with it, as AnswerEvaluated does.
  SyncTick_ = Platform().TickCount();
  UpdateCurrentResult();
  UpdateTime();
  if (Stage_->QuestionInfoCount() == 0) Raise("Question information unavailable.");
  Connector_->GetQuestions(Questions_);
  // The stage's question infos, Questions_ and Refused_ are read with the same index, so their
  // lengths must agree.
  if (Stage_->QuestionInfoCount() != QuestionCount())
    Raise("Question count mismatch (expected %d, received %d).", Stage_->QuestionInfoCount(), QuestionCount());
  // Cleared first, because resize alone would keep refused answers already in the list.
  Refused_.clear();
  Refused_.resize(Questions_.size());
  // UpdateActions also reads the action's visibility and keeps a hidden one disabled, which
  // switches off F5 together with the button.
  actBrowse->setVisible(Stage_->Browsable);
  btnBrowse->setVisible(Stage_->Browsable);
  if (!Stage_->Browsable) {
    // The diagram takes the browse button's place.
    QRect r = pbxDiagram->geometry();
    // At the design size the box becomes 560 + 62 - 9 = 613 wide and ends where the button did, at
    // 622.
    r.setWidth(btnBrowse->geometry().left() + btnBrowse->width() - r.left());
    Anchors(pnlNavigation).Place(pbxDiagram, r, akLeft | akTop | akRight);
  }
  RepaintDiagram();
  std::string userName;
  Connector_->GetUserName(userName);
  lblUserName->SetCaption(FromCp1251(userName));
  // Set before Maximize, which works from MaximizedGeometry: with the flag the window takes the
  // whole work area, not just the part below the shell.
  SetFullScreen(true);
  Maximize();
  GoToQuestion(Stage_->CurrentIndex);
}

bool TvkTestStudentForm::IsAnswered(int index) const {
  return (Stage_->GetQuestionInfo(index).Flags & TQuestionInfo::kAnswered) != 0;
}

// Also true when there are no questions at all.
bool TvkTestStudentForm::AllAnswered() const {
  for (int i = 0; i < Stage_->QuestionInfoCount(); ++i)
    if (!IsAnswered(i)) return false;
  return true;
}

// Compares version numbers, not content: an answer changed and then changed back still counts as
// touched, though not as modified.
bool TvkTestStudentForm::IsAnswerTouched() const { return Question_ && Question_->Version() != SavedVersion_; }

bool TvkTestStudentForm::IsAnswerModified() const {
  if (!IsAnswerTouched()) return false;
  // The window's list holds the answer last submitted (or the one shown): a change counts while
  // the answer differs from it, so an answer changed back holds nothing up. Compared once per
  // version of the working copy.
  const uint64_t version = Question_->Version();
  // UpdateActions asks this on idle and before shortcuts, so the costlier content comparison is
  // kept until the version changes.
  if (ComparedVersion_ != version) {
    ComparedModified_ = !SameStoredContent(Question_->State(), ShownAnswer(Stage_->CurrentIndex));
    ComparedVersion_ = version;
  }
  return ComparedModified_;
}

// Gives the refused answer if there is one, else the one in the list. It returns a reference into
// those lists, so it is not to be held across Answer, which resets the refused entry.
const TQuestionState& TvkTestStudentForm::ShownAnswer(int index) const {
  const auto& refused = Refused_[size_t(index)];
  return refused ? *refused : Questions_[size_t(index)]->State();
}

// Makes the present content the starting point for IsAnswerTouched. The kept comparison is dropped
// as well: after a change of question another copy may carry the same version number, and the old
// result would be taken for it.
void TvkTestStudentForm::SaveVersion() {
  SavedVersion_ = Question_ ? Question_->Version() : 0;
  ComparedVersion_ = 0;
}

// A refused answer does not set the answered flag, so a question whose first submission failed
// stays editable even when given answers are locked.
bool TvkTestStudentForm::ViewerReadOnlyFor(int index) const {
  return (!Stage_->EditableAnswers && IsAnswered(index)) || TimeOutLocked_ || Finished_;
}

// Replaces the working copy, so changes not submitted are lost. Back, Forward and Browse are
// disabled while the answer is modified and DiagramClick refuses then; the time-out drops the
// change on purpose.
void TvkTestStudentForm::GoToQuestion(int index) {
  VELK_ASSERT(index >= 0 && index < QuestionCount());
  // The panel is not painted while its viewer is replaced; the diagram is repainted in any case.
  struct TSuspend {
    TvkTestStudentForm* Form;
    bool Was;
    ~TSuspend() {
      Form->pnlQuestion->setUpdatesEnabled(Was);
      Form->RepaintDiagram();
    }
  } suspend{this, pnlQuestion->updatesEnabled()};
  pnlQuestion->setUpdatesEnabled(false);
  // Cloned before the old viewer goes, so an error while cloning leaves the present question as it
  // was. Edits go to the clone and reach the list only through Answer.
  std::unique_ptr<TQuestion> copy = Questions_[size_t(index)]->Clone();
  if (const auto& refused = Refused_[size_t(index)]) copy->State().Assign(*refused);
  // The old viewer works on the old copy and must be gone before that copy is replaced.
  Viewer_.reset();
  Question_ = std::move(copy);
  Stage_->CurrentIndex = index;
  // Comes after a refused answer has been put into the copy, so that bringing it back does not
  // count as a change by the student.
  SaveVersion();
  lblQuestionOrdinal->SetCaption(FromCp1251(FormatRes(kOrdinal, index + 1, QuestionCount())));
  ShowViewer(ViewerReadOnlyFor(index));
}

// Builds a new viewer for the working copy. Standard exceptions raised while building it end here
// and turn into the "no viewer" label.
void TvkTestStudentForm::ShowViewer(bool readOnly) {
  struct TSuspend {
    QWidget* Panel;
    bool Was;
    // Restores the earlier setting instead of switching updates on: called from GoToQuestion, the
    // panel stays frozen until the outer guard ends.
    ~TSuspend() { Panel->setUpdatesEnabled(Was); }
  } suspend{pnlQuestion, pnlQuestion->updatesEnabled()};
  pnlQuestion->setUpdatesEnabled(false);
  Viewer_.reset();
  if (!Question_) return;
  try {
    TQuestionViewer viewer = CreateQuestionViewer(*Question_);
    // Set before the viewer is shown, so a locked question does not appear editable first.
    viewer->SetReadOnly(readOnly);
    viewer->setParent(pnlQuestion);
    Anchors(pnlQuestion).Dock(viewer.get(), TAlign::Client);
    viewer->show();
    // Called once the viewer has its parent, its place and its visible state.
    viewer->AfterShow();
    // Handed over only after all steps worked. If one of them raises, the local viewer is
    // destroyed and Viewer_ stays empty.
    Viewer_ = std::move(viewer);
    lblNoViewerClass->hide();
    FocusViewer();
  } catch (const std::exception& error) {
    // The question is shown as undisplayable; navigation and finishing go on.
    LogDroppedError("test window, showing the question", error);
    LogShownMessage("viewer", lblNoViewerClass->text(), ErrorText(error));
    // Needed for an error from FocusViewer, when Viewer_ has already been set.
    Viewer_.reset();
    lblNoViewerClass->show();
    lblNoViewerClass->raise();
  }
}

void TvkTestStudentForm::FocusViewer() {
  if (!Viewer_) return;
  // Focusing a form focuses its active control: the viewer's focus proxy or its first control
  // that takes the focus by tabbing.
  QWidget* target = Viewer_.get();
  if (!Viewer_->focusProxy() && !(Viewer_->focusPolicy() & Qt::TabFocus)) {
    // Walks the tab order from the viewer and stops at the first widget outside it. isVisibleTo
    // asks whether a control would show once the viewer does, so it also works while the window is
    // still hidden. If no control fits, the viewer itself gets the focus.
    for (QWidget* w = Viewer_->nextInFocusChain(); w && w != Viewer_.get(); w = w->nextInFocusChain()) {
      if (!Viewer_->isAncestorOf(w)) break;
      if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(Viewer_.get()) && w->isEnabled()) {
        target = w;
        break;
      }
    }
  }
  target->setFocus(Qt::OtherFocusReason);
}

void TvkTestStudentForm::UpdateCurrentResult() {
  // -1 stands for "no result to show". Otherwise the result is a fraction: 0.85 is shown as 85.
  if (Stage_->CurrentResult != -1.0f) {
    const int64_t percent = RoundHalfEven(double(Stage_->CurrentResult) * 100.0);
    lblPartRightTotal->SetCaption(FromCp1251(FormatRes(kCurrentResult, percent)));
    lblPartRightTotal->show();
  } else {
    lblPartRightTotal->SetCaption(QString());
  }
}

// Redraws the clock and locks the test when time is up. Besides the timer, StartSession,
// AnswerEvaluated and Answer call it, so it must give the right state at any moment and not rely
// on regular ticks.
void TvkTestStudentForm::UpdateTime() {
  const TvkTestStage& stage = *Stage_;
  if (stage.TimeLeft != -1.0) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x00000010
    // gives 32.
    const uint32_t elapsed = Platform().TickCount() - SyncTick_;
    const int64_t remaining = std::max<int64_t>(0, DaysToMs(stage.TimeLeft) - int64_t(elapsed));
    // With 61000 ms left, 61000 + 59940 = 120940 shows "00:02"; with exactly 60000 the sum is
    // 119940 and shows "00:01". Adding a full 60000 would turn a whole minute into two.
    lblTime->setText(remaining <= kSecondsShownBelowMs ? ClockText(remaining, true)
                                                        : ClockText(remaining + kMinuteRoundUpMs, false));
    SetTextColor(lblTime, remaining > 0 ? QColor(Qt::black) : QColor(255, 0, 0));
    SetAccessibleText(lblTime, QAccessible::Name, ResFormat(kClockName, lblTime->text()));
    // The time running out (the clock showing seconds) and run out are announced once each.
    const int alert = remaining == 0 ? 2 : remaining <= kSecondsShownBelowMs ? 1 : 0;
    // The last level is remembered so that the ticks do not repeat an announcement. If the session
    // grants more time the level falls back, and a later shortage is announced again.
    if (alert != TimeAlert_) {
      TimeAlert_ = alert;
      SetAccessibleText(lblTime, QAccessible::Description,
                        alert == 2 ? ResText(kTimeRunOut) : alert == 1 ? ResText(kTimeRunningOut) : QString());
      if (alert > 0 && Connector_) NotifyAccessible(lblTime, QAccessible::Alert);
    }
    // The local clock alone does not end the test: the connector has to confirm. Until it does, it
    // is asked again on each update that finds no time left.
    if (remaining == 0 && !TimeOutLocked_ && Connector_ && Connector_->ConfirmTimeout()) {
      // Set before GoToQuestion, which reads it through ViewerReadOnlyFor to show the question
      // locked.
      TimeOutLocked_ = true;
      // A change not submitted in time is dropped: the question is shown again as it was last
      // submitted (or shown), locked, so that the work can be finished.
      if (IsAnswerTouched())
        GoToQuestion(Stage_->CurrentIndex);
      else if (Viewer_)
        Viewer_->SetReadOnly(true);
      lblTimeOut->SetCaption(ResText(kTimeOutNotice));
      lblTimeOut->show();
      // Placed after the caption is set, because the label's width changes with it.
      PlaceTimeOutNotice();
      HighlightFinish();
    }
    int position = 0;
    if (stage.TimeLimit != -1.0) {
      // With a limit of one hour and 900000 ms left this gives 25. A limit of 0 gives infinity or
      // no number, which the next test turns away, leaving the bar at 0; more time left than the
      // limit is held at 100.
      const double percent = double(remaining) / (stage.TimeLimit * double(kMsPerDay)) * 100.0;
      if (std::isfinite(percent)) position = int(RoundHalfEven(std::clamp(percent, 0.0, 100.0)));
    }
    pgbTime->setValue(position);
  }
  pgbTime->setVisible(stage.TimeLeft != -1.0);
  lblTime->setVisible(stage.TimeLeft != -1.0);
}

void TvkTestStudentForm::PlaceTimeOutNotice() {
  // At the right end of the strip, or left of a session message shown there.
  QRect r = lblTimeOut->geometry();
  const QRect error = lblError->geometry();
  // To be called whenever either label changes its text or visibility. isHidden reads the label's
  // own state, which is right even while the window is not on screen. With an error label starting
  // at 583 the notice's right edge goes to 574.
  r.moveRight(!lblError->isHidden() ? error.left() - 9 : error.right());
  Anchors(pnlControl).Place(lblTimeOut, r, akTop | akRight);
}

// The text is built from the action's own text, so a second call, from the time-out after the
// hint, does not add the shortcut twice.
void TvkTestStudentForm::HighlightFinish() {
  SetTextColor(btnFinish, QColor(0, 0, 255));
  btnFinish->setFont(FormFont(true));
  btnFinish->setCursor(Qt::PointingHandCursor);
  if (!actFinish->shortcut().isEmpty())
    btnFinish->setText(actFinish->text() + QStringLiteral(" (") + actFinish->shortcut().toString(QKeySequence::NativeText) +
                       QStringLiteral(")"));
}

void TvkTestStudentForm::CheckFinishHint() {
  // Highlights once after a first answer to a question, when all are answered and none is waiting
  // to be saved. Either condition may be met last, so both Answer and AnswerEvaluated call this.
  if (FinishHintPending_ && Connector_ && Connector_->GetUnsavedAnswerCount() == 0 && AllAnswered()) {
    FinishHintPending_ = false;
    HighlightFinish();
  }
}

void TvkTestStudentForm::AnswerEvaluated(TvkTestSessionConnector*, int32_t index, float questionResult,
                                         float currentResult, double timeLeft) {
  // An evaluation has arrived, so an earlier session message no longer applies; the time-out
  // notice may then move back to the right end.
  lblError->hide();
  PlaceTimeOutNotice();
  // -1.0 is a real value, "no limit". Anything lower carries no time, and the clock goes on from
  // its last synchronisation.
  if (timeLeft >= -1.0) {
    Stage_->TimeLeft = timeLeft;
    SyncTick_ = Platform().TickCount();
    UpdateTime();
  }
  Stage_->GetQuestionInfo(index).Result = questionResult;
  Stage_->CurrentResult = currentResult;
  UpdateCurrentResult();
  CheckFinishHint();
  RepaintDiagram();
}

// The message stays until the next evaluation hides it.
void TvkTestStudentForm::ShowSessionMessage(TvkTestSessionConnector*, const std::string& text) {
  lblError->SetCaption(FromCp1251(text));
  lblError->show();
  PlaceTimeOutNotice();
}

// Submits the working copy and, if this was the question's first answer, goes on to the next
// unanswered one. When SubmitAnswer raises, the rest is skipped: the refused copy stays, the
// question is not marked as answered, and the action's guard shows the error.
void TvkTestStudentForm::Answer() {
  if (!Question_ || !Connector_) return;
  // The time may have run out since the clock last looked: then nothing is taken any more.
  UpdateTime();
  if (TimeOutLocked_ || Finished_) return;
  const int current = Stage_->CurrentIndex;
  struct TRepaint {
    TvkTestStudentForm* Form;
    // Runs on every way out, a failed submission included, so the diagram shows the state actually
    // reached.
    ~TRepaint() { Form->RepaintDiagram(); }
  } repaint{this};
  // Read before the flag is set below; the finish hint and the move to another question depend on
  // the earlier state.
  const bool wasAnswered = IsAnswered(current);
  // Submitted is no longer unsubmitted, whatever the session says: a failed submission leaves the
  // window free, and a further change may be tried again. Until the session has taken it, the
  // answer is kept aside as refused: the list keeps the answer last taken, and what the student
  // gave is shown again when the question comes back.
  auto& refused = Refused_[size_t(current)];
  refused = Question_->State().Clone();
  SaveVersion();
  Connector_->SubmitAnswer(current, Question_->State());
  // Only an answer the session took counts as given and goes into the list: a failed submission
  // leaves the question unanswered and open.
  CopyStoredObject(*refused, Questions_[size_t(current)]->State());
  // From here ShownAnswer reads the list again, which now holds the same content.
  refused.reset();
  if (!wasAnswered) FinishHintPending_ = true;
  Stage_->GetQuestionInfo(current).Flags |= TQuestionInfo::kAnswered;
  if (!Stage_->EditableAnswers && Viewer_) Viewer_->SetReadOnly(true);
  CheckFinishHint();
  if (!wasAnswered) {
    const int n = QuestionCount();
    // Searches forward and round the end: with 5 questions and number 3 current, the indexes tried
    // are 4, 0, 1, 2.
    for (int step = 1; step < n; ++step) {
      const int i = (current + step) % n;
      if (!IsAnswered(i)) {
        GoToQuestion(i);
        return;
      }
    }
  }
  // Reached when an earlier answer was changed or no unanswered question is left: the student
  // stays here and can go on typing.
  FocusViewer();
}

void TvkTestStudentForm::Back() {
  if (QuestionCount() == 0) return;
  const int current = Stage_->CurrentIndex;
  GoToQuestion(current > 0 ? current - 1 : QuestionCount() - 1);
}

void TvkTestStudentForm::Forward() {
  // Also keeps the remainder below from dividing by zero.
  if (QuestionCount() == 0) return;
  GoToQuestion((Stage_->CurrentIndex + 1) % QuestionCount());
}

void TvkTestStudentForm::Browse() {
  const QRect panel = pnlQuestion->rect();
  const int middle = panel.width() / 2;
  // The browser covers the right half of the question panel, in screen coordinates. At a panel
  // width of 617 it starts at 308 and is 309 wide, so an odd pixel is not lost.
  const QRect rectangle(pnlQuestion->mapToGlobal(QPoint(middle, 0)), QSize(panel.width() - middle, panel.height()));
  std::vector<TBrowserText> texts;
  texts.reserve(Questions_.size());
  // The texts are listed in question order, so the chosen position is directly the question's
  // index.
  for (size_t i = 0; i < Questions_.size(); ++i) texts.push_back({Questions_[i]->GetText(), IsAnswered(int(i))});
  struct TRelease {
    QToolButton* Button;
    // Releases the button also when the browser raises.
    ~TRelease() { Button->setChecked(false); }
  } release{btnBrowse};
  btnBrowse->setChecked(true);
  const int chosen = TQuestionBrowserForm::ShowQuestionBrowser(rectangle, texts, Stage_->CurrentIndex);
  // -1 means that nothing was chosen. Choosing the current question does nothing, since going to
  // it again would rebuild the viewer and drop a touched answer.
  if (chosen != -1 && chosen != Stage_->CurrentIndex) GoToQuestion(chosen);
}

// A modified answer blocks every move to another question until it is submitted or changed back,
// because a move discards the working copy.
void TvkTestStudentForm::UpdateActions() {
  const bool shown = Question_ != nullptr;
  const bool modified = IsAnswerModified();
  const int current = Stage_ ? Stage_->CurrentIndex : 0;
  actBack->setEnabled(current > 0 && shown && !modified);
  actForward->setEnabled(current < QuestionCount() - 1 && shown && !modified);
  // Besides a real change, an unanswered question's answer touched and changed back may be given
  // on purpose (an empty answer can be the right one); after the time-out nothing is taken.
  const bool unansweredTouched = shown && IsAnswerTouched() && !IsAnswered(current);
  actAnswer->setEnabled(shown && !TimeOutLocked_ && !Finished_ && (modified || unansweredTouched));
  actFinish->setEnabled(CanFinish());
  actBrowse->setEnabled(actBrowse->isVisible() && shown && !modified);
  // The buttons only trigger the actions and are not bound to them, so their enabled state has to
  // be copied by hand.
  btnBack->setEnabled(actBack->isEnabled());
  btnForward->setEnabled(actForward->isEnabled());
  btnAnswer->setEnabled(actAnswer->isEnabled());
  btnFinish->setEnabled(actFinish->isEnabled());
  btnBrowse->setEnabled(actBrowse->isEnabled());
}

void TvkTestStudentForm::UpdateDiagramCursor() {
  // The same condition as in DiagramClick, so the hand cursor appears exactly when a click would
  // be accepted.
  const bool accepts = Question_ && !IsAnswerModified();
  if (accepts)
    pbxDiagram->setCursor(Qt::PointingHandCursor);
  else
    pbxDiagram->unsetCursor();
}

// Gives the left edges with one closing edge at the end: cell i reaches from entry i up to entry i
// + 1, so callers count one cell fewer than entries.
std::vector<int> TvkTestStudentForm::GetDiagramCells() const {
  std::vector<int32_t> weights;
  weights.reserve(size_t(Stage_->QuestionInfoCount()));
  for (int i = 0; i < Stage_->QuestionInfoCount(); ++i) weights.push_back(Stage_->GetQuestionInfo(i).Weight);
  return DiagramCellLefts(weights, pbxDiagram->width());
}

void TvkTestStudentForm::PaintDiagram(QPainter& painter) {
  const QColor background = pnlNavigation->Color();
  painter.fillRect(pbxDiagram->rect(), background);
  const std::vector<int> lefts = GetDiagramCells();
  const int n = int(lefts.size()) - 1;
  const int height = pbxDiagram->height();
  for (int i = 0; i < n; ++i) {
    const int left = lefts[size_t(i)];
    // One pixel is left free on each side. Edges at 0 and 20 give a cell from 1 to 18, so
    // neighbours stand two pixels apart.
    const QRect cell(left + 1, 1, lefts[size_t(i) + 1] - left - 2, height - 2);
    // Very narrow cells come out empty when there are many questions; they are skipped but can
    // still have a click area.
    if (cell.width() <= 0 || cell.height() <= 0) continue;
    const TQuestionInfo& info = Stage_->GetQuestionInfo(i);
    // The order of the tests matters: an answer not yet saved is shown as such even if an earlier
    // result exists, and a result of -1 means answered without an evaluation.
    // DiagramAccessibleCells makes the same choice and must be kept in step.
    QColor fill;
    if (!(info.Flags & TQuestionInfo::kAnswered))
      fill = TvkDiagramColorScheme::UnansweredColor();
    else if (Connector_ && Connector_->IsAnswerUnsaved(i))
      fill = TvkDiagramColorScheme::UnsavedColor();
    else if (info.Result == -1.0f)
      fill = TvkDiagramColorScheme::AnsweredColor();
    else
      fill = TvkDiagramColorScheme::ResultColor(info.Result);
    painter.fillRect(cell, fill);
    if (i != Stage_->CurrentIndex || !Question_) continue;
    // A two-pixel frame inside the cell, then a one-pixel gap in the background colour.
    const QColor frame = TvkDiagramColorScheme::CurrentFrameColor();
    // In a cell only one pixel wide the frame shrinks with it and does not spill onto its
    // neighbours.
    const int fw = std::min(2, cell.width());
    const int fh = std::min(2, cell.height());
    painter.fillRect(QRect(cell.left(), cell.top(), cell.width(), fh), frame);
    // QRect::bottom is the last row inside the rectangle, hence the + 1 when counting back from
    // the edge.
    painter.fillRect(QRect(cell.left(), cell.bottom() + 1 - fh, cell.width(), fh), frame);
    painter.fillRect(QRect(cell.left(), cell.top(), fw, cell.height()), frame);
    painter.fillRect(QRect(cell.right() + 1 - fw, cell.top(), fw, cell.height()), frame);
    const QRect inner = cell.adjusted(2, 2, -2, -2);
    DrawFrame(painter, inner, background);
  }
}

// Screen and assistive technology are told together. The guards in GoToQuestion and Answer call
// this while an exception may be under way, and a second one leaving their destructors would end
// the program.
void TvkTestStudentForm::RepaintDiagram() {
  pbxDiagram->update();
  // Also from destructors: nothing may escape.
  try {
    AccessibleCellsChanged(pbxDiagram);
  } catch (const std::exception& error) {
    LogDroppedError("test window, telling assistive technology of the diagram", error);
  }
}

std::vector<TAccessibleCell> TvkTestStudentForm::DiagramAccessibleCells() const {
  std::vector<TAccessibleCell> cells;
  const std::vector<int> lefts = GetDiagramCells();
  const int n = std::min(int(lefts.size()) - 1, Stage_->QuestionInfoCount());
  for (int i = 0; i < n; ++i) {
    TAccessibleCell cell;
    // The full cell without the painted margins, because DiagramClick accepts clicks there as
    // well.
    cell.Rect = QRect(lefts[size_t(i)], 0, lefts[size_t(i) + 1] - lefts[size_t(i)], pbxDiagram->height());
    cell.Name = ResFormat(kCellName, QString::number(i + 1));
    const TQuestionInfo& info = Stage_->GetQuestionInfo(i);
    if (!(info.Flags & TQuestionInfo::kAnswered))
      cell.Description = ResText(kCellUnanswered);
    else if (Connector_ && Connector_->IsAnswerUnsaved(i))
      cell.Description = ResText(kCellUnsaved);
    else if (info.Result == -1.0f)
      cell.Description = ResText(kCellAnswered);
    else
      cell.Description = ResFormat(kCellResult, QString::number(RoundHalfEven(double(info.Result) * 100.0)) +
                                                     QStringLiteral(" %"));
    cell.Current = i == Stage_->CurrentIndex && Question_;
    cells.push_back(std::move(cell));
  }
  return cells;
}

void TvkTestStudentForm::DiagramClick(int x) {
  // Leaving a modified answer would discard it, so the click is ignored.
  if (!Question_ || IsAnswerModified()) return;
  const std::vector<int> lefts = GetDiagramCells();
  const int n = int(lefts.size()) - 1;
  for (int i = 0; i < n; ++i) {
    // The left edge belongs to a cell and the right one does not: with edges 0, 20 and 45, x = 20
    // falls into the second cell only.
    if (lefts[size_t(i)] <= x && x < lefts[size_t(i) + 1]) {
      if (i != Stage_->CurrentIndex) GoToQuestion(i);
      return;
    }
  }
}

// Draws the eye to the answer button when finishing is refused. It reads the button's enabled
// state, so UpdateActions has to run first, as CloseQuery does.
void TvkTestStudentForm::StartAnswerBlink() {
  if (!btnAnswer->isEnabled()) return;
  tmBlink->start();
  BlinkCount_ = kBlinkSteps;
  // The first step is taken at once, without waiting 250 ms for the timer.
  AnswerBlinkStep();
}

void TvkTestStudentForm::AnswerBlinkStep() {
  if (btnAnswer->isEnabled() && BlinkCount_ > 0) {
    // Counting down from 6, the button is hidden at 6, 4 and 2 and shown at 5, 3 and 1.
    btnAnswer->setVisible(BlinkCount_ % 2 == 1);
    --BlinkCount_;
  } else {
    BlinkCount_ = 0;
  }
  // Tested after counting down, so the last step also stops the timer. The button is shown here in
  // any case, so it cannot stay hidden when it is disabled in the middle of a blink.
  if (BlinkCount_ == 0) {
    tmBlink->stop();
    btnAnswer->setVisible(true);
  }
}

// Asks the student and finishes the session; true lets the window close. An error from Finish
// passes on to the caller, and the next close request then takes the short way at the top.
bool TvkTestStudentForm::CloseQuery() {
  if (Finished_) {
    // After a failed finish nothing is shown any more: closing ends the program.
    if (FinishFailed_) CloseApplication_ = true;
    return true;
  }
  CloseApplication_ = false;
  struct TAsking {
    bool& Flag;
    bool Was;
    // Puts the old value back on every way out, also when Finish raises; otherwise eventFilter
    // would go on refusing close requests.
    ~TAsking() { Flag = Was; }
  } asking{InCloseQuery_, InCloseQuery_};
  InCloseQuery_ = true;
  // The window may be minimised when the request comes, and the student has to see what the
  // question is about.
  RestoreAndShow();
  UpdateActions();
  if (!CanFinish()) {
    StartAnswerBlink();
    return false;
  }
  const int unsaved = Connector_ ? Connector_->GetUnsavedAnswerCount() : 0;
  const QString text = unsaved <= 0 ? ResText(kConfirm) : FromCp1251(FormatRes(kConfirmUnsaved, unsaved));
  // With everything saved Yes is the default button; with unsaved answers it is No, so a hasty
  // Enter does not end the test.
  const auto answer = ShowMessageBox(this, ResText(kConfirmCaption), text, QMessageBox::Question,
                                     QMessageBox::Yes | QMessageBox::No,
                                     unsaved <= 0 ? QMessageBox::Yes : QMessageBox::No);
  if (answer != QMessageBox::Yes) return false;
  // While the shell is closing all windows, Finish is told not to show the results.
  const bool showResults = !(MainForm() && MainForm()->ClosingAll());
  // Finish runs once: whatever it does, it is not run again.
  Finished_ = true;
  bool closeApplication = false;
  try {
    if (Connector_) Connector_->Finish(showResults, Questions_, closeApplication);
  } catch (...) {
    // Remembered so that the next close request ends the program instead of running Finish again.
    FinishFailed_ = true;
    if (Viewer_) Viewer_->SetReadOnly(true);
    throw;
  }
  // Taken over only when Finish has succeeded; the destructor acts on it.
  CloseApplication_ = closeApplication;
  if (Viewer_) Viewer_->SetReadOnly(true);
  return true;
}

// The event is refused first and accepted only when CloseQuery agrees, so an exception cannot let
// the window go.
void TvkTestStudentForm::closeEvent(QCloseEvent* event) {
  // A close query that raises refuses the close; its error is shown.
  event->ignore();
  try {
    if (CloseQuery()) event->accept();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    ShowException(error, this);
  }
}

bool TvkTestStudentForm::eventFilter(QObject* watched, QEvent* event) {
  // A close request for this window that arrives while its close query waits for the student (the
  // close button of the frame pressed while "Завершить работу?" is open) would be granted by the
  // toolkit without asking, which takes the window off the screen for good: it is refused. The
  // query under way answers for the window.
  if (event->type() == QEvent::Close && InCloseQuery_ && watched == static_cast<QObject*>(windowHandle())) {
    event->ignore();
    // Returning true stops the event here, so Qt does not handle the close at all.
    return true;
  }
  // Shortcuts are matched right after this event: the actions must be up to date by then.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // The filter sees the events of the whole application; only controls inside this window matter
    // for its shortcuts.
    if (widget && widget->window() == this) {
      try {
        UpdateActions();
      } catch (const std::exception& error) {
        LogDroppedError("test window, updating the actions before a shortcut", error);
      }
    }
  }
  return TBasicForm::eventFilter(watched, event);
}

// Handles Enter and the menu keys for the whole window and leaves the rest to the viewer. True
// means that the key has been used up.
bool TvkTestStudentForm::KeyDown(QKeyEvent& event) {
  const int key = event.key();
  // No menu to activate.
  if (key == Qt::Key_Alt || key == Qt::Key_F10) return true;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // Enter on the number pad carries the keypad modifier; without removing it, that key would not
    // count as a plain Enter.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    QWidget* focus = QApplication::focusWidget();
    if (mods == Qt::NoModifier) {
      // A focused push or tool button ("Обзор") presses itself; otherwise the default button is pressed, unless
      // the focused control takes Enter itself.
      QAbstractButton* button = qobject_cast<QPushButton*>(focus);
      if (!button) button = qobject_cast<QToolButton*>(focus);
      if (button && isAncestorOf(button)) {
        // The key is used up even if the button is disabled, so Enter on it does not submit the
        // answer instead.
        if (button->isEnabled()) button->click();
        return true;
      }
      if (!TakesEnter(focus) && !(Viewer_ && Viewer_->TakesEnter())) {
        // The student may have typed since the last idle update, and the button's state must fit
        // the answer as it is now.
        UpdateActions();
        if (btnAnswer->isEnabled() && btnAnswer->isVisible()) {
          btnAnswer->click();
          return true;
        }
      }
    }
  }
  // Enter also gets here when the answer button cannot be pressed or a control wants the key for
  // itself. Without a viewer the key is reported as not handled.
  return Viewer_ && Viewer_->FormKeyDown(event);
}

bool TvkTestStudentForm::KeyPress(QKeyEvent& event) { return Viewer_ && Viewer_->FormKeyPress(event); }

bool TvkTestStudentForm::KeyUp(QKeyEvent& event) { return Viewer_ && Viewer_->FormKeyUp(event); }

}  // namespace velk
