/*
 * Shows a choice question as a scrolling list of rows, each a radio button or check box beside the
 * answer's text, and keeps the selection in the question's state. Clicks on a button, clicks on a
 * text, digits and Space all end in a change of the button's checked state; its toggled signal
 * runs AnswerButtonClick, where the state is updated. AnswerButtons and AnswerViewers run
 * parallel, so one index names the answer in both and in the state. Apart from the selection,
 * KeyAnswer_ holds the answer the arrow keys stand on and KeyCues_ whether its ring may show.
 * Layout begins with AfterShow, once CreateViewer has made the rows.
 */
#include "gui/viewers/TestQuestionForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>

#include "gui/controls/Accessibility.h"
#include "gui/controls/Anchors.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/PaperViewer.h"
#include "gui/controls/ScrollBox.h"
#include "questions/ChoiceQuestion.h"
#include "tech/Errors.h"

namespace velk {

VELK_IMPLEMENT_CLASS(TTestQuestionForm, TPaperQuestionForm)

namespace {

constexpr const char* kUnitPath = "mod/velkVisual/velkVisual_TestQuestion";
enum : int { kAnswersName = 6700, kAnswerName = 6701, kAnswersReadOnlyName = 6708 };

// The answer buttons behave like the classic desktop's: the whole box of the button takes the
// click, and they never exclude one another by themselves (the form does that). A radio button
// that is clicked becomes checked; a click on a checked one changes nothing.
class TAnswerRadioButton : public QRadioButton {
 public:
  explicit TAnswerRadioButton(QWidget* parent) : QRadioButton(parent) { setAutoExclusive(false); }

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
  void nextCheckState() override { setChecked(true); }
};

class TAnswerCheckBox : public QCheckBox {
 public:
  explicit TAnswerCheckBox(QWidget* parent) : QCheckBox(parent) {}

 protected:
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

TTestQuestionForm::TTestQuestionForm() {
  resize(444, 233);
  LastInputWasKey();  // watching the input from now on
}

// Needs a question: callers that may run after Release test Question() first.
TTestQuestionState& TTestQuestionForm::AnswerState() const {
  return static_cast<TTestQuestionState&>(Question()->State());
}

void TTestQuestionForm::CreateViewer(TQuestion& question) {
  // The casts to the choice question and its state throughout the form rest on this check.
  VELK_ASSERT_AT(question.InheritsFrom(TTestQuestion::StaticClassInfo()), kUnitPath, 115);
  TPaperQuestionForm::CreateViewer(question);
  auto& test = static_cast<TTestQuestion&>(question);

  sbxAnswers = new TScrollBox(this);
  sbxAnswers->setObjectName(QStringLiteral("sbxAnswers"));
  sbxAnswers->SetColor(QColor(232, 232, 232));
  sbxAnswers->setFocusPolicy(Qt::StrongFocus);
  Anchors(this).Dock(sbxAnswers, TAlign::Client);
  // The host's focus goes to the answer area.
  setFocusProxy(sbxAnswers);
  SetAccessibleRole(sbxAnswers, QAccessible::List);
  SetAccessibleText(sbxAnswers, QAccessible::Description, AccessibleLine(QuestionPaper->Paper()));

  QWidget* content = sbxAnswers->Content();
  const TTestQuestionState& state = AnswerState();
  const int count = test.AnswerCount();
  AnswerViewers.reserve(size_t(count));
  AnswerButtons.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    QAbstractButton* button = nullptr;
    if (test.SingleChoice())
      button = new TAnswerRadioButton(content);
    else
      button = new TAnswerCheckBox(content);
    // Before anything asks for the button's accessible interface.
    SetAccessibleRole(button, test.SingleChoice() ? QAccessible::RadioButton : QAccessible::CheckBox);
    // The focus stays with the area as a whole; the current answer is tracked in KeyAnswer_
    // instead of by the button's own focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(10, 0, 20, button->sizeHint().height());
    button->setChecked(state.IsAnswerSelected(i));
    QString name = ResText(kAnswerName);
    // The number goes in before the text: done the other way round, a "%d" inside the answer's own
    // text would be replaced too.
    name.replace(QStringLiteral("%d"), QString::number(i + 1));
    name.replace(QStringLiteral("%s"), AccessibleLine(test.Answers(i).Paper()));
    button->setAccessibleName(name);
    // Bound after the initial state: a change of the button's state, by a click or by the form,
    // is what updates the answer.
    connect(button, &QAbstractButton::toggled, this,
            [this, button](bool checked) { AnswerButtonClick(button, checked); });
    AnswerButtons.push_back(button);

    auto* viewer = new TPaperViewer(content);
    // The answer is read through its button; its text takes no focus (a press focuses the area).
    viewer->setFocusPolicy(Qt::NoFocus);
    SetAccessibleIgnored(viewer);
    viewer->SetNoScrollBar(true);
    // The answer's index, which AnswerViewerClick reads back to find the button of the clicked
    // text.
    viewer->setProperty("Tag", i);
    viewer->move(35, 0);
    viewer->Paper().Assign(test.Answers(i).Paper());
    viewer->SetReadOnly(true);
    connect(viewer, &TPaperViewer::OnClick, this, [this](TPaperViewer* sender) { AnswerViewerClick(sender); });
    AnswerViewers.push_back(viewer);
  }
  UpdateAnswerColors();

  // An empty strip 15 high that ArrangeAnswers puts below the last row, so that the scroll range
  // ends with the same gap as stands between rows.
  Spacer = new QLabel(content);
  Spacer->setObjectName(QStringLiteral("Spacer"));
  Spacer->setGeometry(0, 0, 0, 15);
  FocusFrame = new TFocusFrame(content);
  // The keys start at the first selected answer, or at the current KeyAnswer_ when none is
  // selected.
  for (int i = 0; i < count; ++i)
    if (state.IsAnswerSelected(i)) {
      KeyAnswer_ = i;
      break;
    }
  // Without answers there is no button to index.
  if (count > 0) SetAccessibleCurrent(sbxAnswers, AnswerButtons[size_t(KeyAnswer_)]);
  UpdateAreaName();
}

void TTestQuestionForm::UpdateAreaName() {
  if (!sbxAnswers || !Question()) return;
  const int count = static_cast<TTestQuestion*>(Question())->AnswerCount();
  // The name mentions at most 9 because FormKeyPress takes only the digits 1 to 9; later answers
  // are reached with the arrows or the mouse.
  SetAccessibleText(sbxAnswers, QAccessible::Name,
                    ReadOnly() ? ResText(kAnswersReadOnlyName)
                               : ResFormat(kAnswersName, QString::number(std::min(count, 9))));
}

void TTestQuestionForm::SetReadOnly(bool value) {
  TPaperQuestionForm::SetReadOnly(value);
  // Disabling stops clicks on the buttons themselves. Clicks on the texts and the keys do not pass
  // through the button's enabled state, so their handlers test ReadOnly() on their own.
  for (QAbstractButton* button : AnswerButtons) button->setEnabled(!value);
  UpdateAreaName();
}

void TTestQuestionForm::AfterShow() {
  Shown = true;
  ArrangeAnswers();
}

void TTestQuestionForm::resizeEvent(QResizeEvent* event) {
  TPaperQuestionForm::resizeEvent(event);
  // Before AfterShow a resize is left alone, since the first layout is made there.
  if (Shown) ArrangeAnswers();
}

void TTestQuestionForm::ArrangeAnswers() {
  if (!sbxAnswers) return;
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sbxAnswers);
  // Room for the scroll bar is taken off whether or not it shows, so its coming and going does not
  // wrap the texts anew and change their heights. The 45 is the text's left edge at 35 and 10 to
  // spare: an area 444 wide with a bar of 17 gives 382.
  const int width = std::max(0, sbxAnswers->width() - scrollBar - 45);
  // The range is left alone while the rows move one by one and is switched back on when they and
  // the spacer are in place.
  sbxAnswers->DisableAutoRange();
  // y is the bottom of the rows placed so far. With rows 20 and 40 high, the first stands at 15
  // and ends at 35, the second at 50 and ends at 90; the spacer goes to 90 and the area needs 105.
  int y = 0;
  for (size_t i = 0; i < AnswerViewers.size(); ++i) {
    TPaperViewer* viewer = AnswerViewers[i];
    QAbstractButton* button = AnswerButtons[i];
    const int top = y + 15;
    // The width first: the content height is measured at it.
    viewer->setGeometry(35, top, width, viewer->height());
    const int height = viewer->GetContentHeight();
    viewer->resize(width, height);
    button->move(10, top);
    y += std::max(button->height(), height) + 15;
  }
  Spacer->move(0, y);
  sbxAnswers->EnableAutoRange();
  // Comes after the loop because the split between question and answers depends on the total
  // height just measured.
  SplitPaperAndItems(sbxAnswers, y + 15);
  UpdateFocusFrame();
}

void TTestQuestionForm::UpdateAnswerColors() {
  if (!Question()) return;
  const TTestQuestionState& state = AnswerState();
  for (size_t i = 0; i < AnswerViewers.size(); ++i) {
    const bool selected = state.IsAnswerSelected(int(i));
    // Colours are taken from the state, not from the buttons, so this has to run after the state
    // has changed.
    AnswerViewers[i]->SetColor(selected ? SelectedColor() : UnselectedColor());
    SetAccessibleSelected(AnswerViewers[i], selected);
  }
}

void TTestQuestionForm::AnswerButtonClick(QAbstractButton* button, bool checked) {
  // With no question or in a read-only viewer, a toggled button leaves the answer as it is.
  if (ReadOnly() || !Question()) return;
  const auto it = std::find(AnswerButtons.begin(), AnswerButtons.end(), button);
  if (it == AnswerButtons.end()) return;
  const int index = int(it - AnswerButtons.begin());
  TTestQuestionState& state = AnswerState();
  if (static_cast<TTestQuestion*>(Question())->SingleChoice()) {
    // A radio button acts when it becomes checked; the ones the form unchecks below come here
    // unchecked and are done with.
    if (!checked) return;
    // Choosing the third answer while the first is selected runs like this: the state is emptied,
    // unchecking the first button calls this method again, that inner call returns at the test
    // above, and then index 2 is selected. Without that test, the inner call would go on to clear
    // the state and uncheck the third button.
    state.ClearAnswers();
    for (QAbstractButton* other : AnswerButtons)
      if (other != button) other->setChecked(false);
    if (button->isChecked())
      state.SelectAnswer(index);
    else
      state.UnselectAnswer(index);
  } else if (checked) {
    state.SelectAnswer(index);
  } else {
    state.UnselectAnswer(index);
  }
  UpdateAnswerColors();
  // The answer just changed is what the answer area's focus stands for, and the keys go on from it.
  KeyAnswer_ = index;
  SetAccessibleCurrent(sbxAnswers, button);
  UpdateFocusFrame();
}

// Changes the button and leaves the state to the toggled signal. Qt emits that signal only on a
// real change, so choosing a checked radio button again does nothing. The index must be valid, and
// since setChecked also works on a disabled button, callers rule out a read-only viewer first.
void TTestQuestionForm::ToggleAnswerButton(int index) {
  QAbstractButton* button = AnswerButtons[size_t(index)];
  if (qobject_cast<QRadioButton*>(button))
    button->setChecked(true);
  else if (qobject_cast<QCheckBox*>(button))
    button->setChecked(!button->isChecked());
  else
    RaiseAssertion(kUnitPath, 104);
}

void TTestQuestionForm::AnswerViewerClick(TPaperViewer* viewer) {
  if (ReadOnly() || !Question()) return;
  const int index = viewer->property("Tag").toInt();
  if (index >= 0 && index < int(AnswerButtons.size())) ToggleAnswerButton(index);
}

bool TTestQuestionForm::FormKeyPress(QKeyEvent& event) {
  if (ReadOnly() || !Question()) return false;
  const QString text = event.text();
  // The typed character is tested rather than the key code, so a digit counts wherever it sits on
  // the keyboard.
  if (text.size() != 1 || text[0] < QLatin1Char('1') || text[0] > QLatin1Char('9')) return false;
  const int number = text[0].unicode() - '0';
  // A digit beyond the last answer is not consumed: with five answers, 5 chooses index 4 and 7 is
  // left to the host.
  if (number > int(AnswerButtons.size())) return false;
  // For a radio button already checked no signal follows, which is why the key position and the
  // ring are also updated below.
  ToggleAnswerButton(number - 1);
  sbxAnswers->ScrollInView(AnswerViewers[size_t(number - 1)]);
  // The ring follows the answer the digit chose.
  KeyAnswer_ = number - 1;
  // A digit can be handled while the focus is elsewhere in the viewer; the ring is then not
  // switched on.
  if (FocusInArea()) KeyCues_ = true;
  UpdateFocusFrame();
  return true;
}

bool TTestQuestionForm::FormKeyDown(QKeyEvent& event) {
  // The area's keys go first; what it does not take gets the base's handling.
  return AnswerAreaKey(event) || TPaperQuestionForm::FormKeyDown(event);
}

bool TTestQuestionForm::FocusInArea() const {
  QWidget* focus = QApplication::focusWidget();
  return sbxAnswers && focus && (focus == sbxAnswers || sbxAnswers->isAncestorOf(focus));
}

// The whole row, button and text together, so that scrolling and the ring take in both.
QRect TTestQuestionForm::AnswerRect(int index) const {
  return AnswerButtons[size_t(index)]->geometry().united(AnswerViewers[size_t(index)]->geometry());
}

// Handles the keys of the focused answer area and returns true when one was consumed. It is
// reached from FormKeyDown in hosts that forward their keys and from eventFilter in the others. A
// read-only viewer can still be walked through with the arrows; only the choice by Space is held
// back.
bool TTestQuestionForm::AnswerAreaKey(QKeyEvent& event) {
  if (!Shown || !Question() || AnswerButtons.empty() || !FocusInArea()) return false;
  // The keypad flag is ignored so that the keypad's arrows work too. Other modifiers are refused,
  // which leaves Ctrl+Up and Ctrl+Down to ScrollKey.
  if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  const int key = event.key();
  const int count = int(AnswerButtons.size());
  const int current = std::clamp(KeyAnswer_, 0, count - 1);
  int next = current;
  switch (key) {
    case Qt::Key_Up:
      // At either end the position stays and the key still counts as consumed.
      next = std::max(0, current - 1);
      break;
    case Qt::Key_Down:
      next = std::min(count - 1, current + 1);
      break;
    case Qt::Key_Home:
      next = 0;
      break;
    case Qt::Key_End:
      next = count - 1;
      break;
    // Space stays on the current answer and acts on it below.
    case Qt::Key_Space:
      break;
    default:
      return false;
  }
  if (!KeyCues_ && key != Qt::Key_Space) {
    // The ring was not on show: the first arrow shows where the keys stand.
    KeyCues_ = true;
    // With the ring hidden on the second answer, the first Down only shows it there and the next
    // one moves to the third. Space skips this step and chooses at once.
    SetKeyAnswer(current);
    return true;
  }
  KeyCues_ = true;
  SetKeyAnswer(next);
  if (key == Qt::Key_Space && !ReadOnly()) ToggleAnswerButton(next);
  return true;
}

void TTestQuestionForm::SetKeyAnswer(int index) {
  if (AnswerButtons.empty()) return;
  KeyAnswer_ = std::clamp(index, 0, int(AnswerButtons.size()) - 1);
  const int out = TFocusFrame::Outset();
  // Widened by the ring's outset above and below, or scrolling could leave its edge cut off.
  QRect view = AnswerRect(KeyAnswer_).adjusted(0, -out, 0, out);
  // The first answer brings the top of the list with it, the last one the room below it.
  if (KeyAnswer_ == 0) view.setTop(0);
  // Using the end of the range also brings the gap below the last row into view.
  if (KeyAnswer_ == int(AnswerButtons.size()) - 1) view.setBottom(std::max(view.bottom(), sbxAnswers->Range() - 1));
  sbxAnswers->ScrollInView(view);
  SetAccessibleCurrent(sbxAnswers, AnswerButtons[size_t(KeyAnswer_)]);
  UpdateFocusFrame();
}

void TTestQuestionForm::UpdateFocusFrame() {
  if (!FocusFrame) return;
  // The ring needs all of these at once, so this is called again whenever the focus, the layout or
  // the current answer changes.
  const bool show = KeyCues_ && Shown && !AnswerButtons.empty() && FocusInArea();
  if (show) {
    FocusFrame->Surround(AnswerRect(std::clamp(KeyAnswer_, 0, int(AnswerButtons.size()) - 1)));
    // Raised above the buttons and texts, which share its parent and could cover it.
    FocusFrame->raise();
  }
  FocusFrame->setVisible(show);
}

bool TTestQuestionForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (sbxAnswers && Shown && (type == QEvent::KeyPress || type == QEvent::FocusIn || type == QEvent::FocusOut)) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget == sbxAnswers || sbxAnswers->isAncestorOf(widget))) {
      if (type == QEvent::KeyPress) {
        // Hosts that do not forward their keys: the keys reach the area directly.
        if (AnswerAreaKey(static_cast<QKeyEvent&>(*event))) return true;
      } else {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The ring is switched on when the keyboard brought the focus: by Tab, or by other means
        // when the last input was a key. A focus gained by a mouse press leaves KeyCues_ as it
        // was.
        if (type == QEvent::FocusIn && widget == sbxAnswers &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || LastInputWasKey()))
          KeyCues_ = true;
        UpdateFocusFrame();
      }
    }
  }
  // Whatever was not consumed goes on to the base, which handles the wheel and the keys that
  // scroll the question.
  return TPaperQuestionForm::eventFilter(watched, event);
}

bool TTestQuestionForm::AnswerAreaCanScroll(int wheelDelta) const {
  if (!sbxAnswers || !sbxAnswers->VerticalBarShown()) return false;
  // A negative delta moves towards the end of the list, a positive one towards its start; zero
  // moves neither way and gives false.
  return wheelDelta < 0 ? sbxAnswers->Position() < sbxAnswers->MaxPosition() : wheelDelta > 0 && sbxAnswers->Position() > 0;
}

bool TTestQuestionForm::ScrollAnswerArea(int wheelDelta) {
  if (!sbxAnswers || !sbxAnswers->VerticalBarShown()) return false;
  // A usual wheel notch of 120 moves the position by 40; the minus makes a turn of -120 go down
  // the list.
  sbxAnswers->SetPosition(sbxAnswers->Position() - wheelDelta / 3);
  return true;
}

}  // namespace velk
