#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuestionSamples.h"
#include "ViewerHost.h"
#include "gui/controls/PaperViewer.h"
#include "gui/controls/ScrollBox.h"
#include "gui/viewers/TestQuestionForm.h"

namespace velk {
namespace {

using testing::ChoiceQuestion;
using testing::ChoiceState;
using testing::TViewerHost;

class ChoiceViewerTest : public ::testing::Test {
 public:
  TTestQuestionForm& Show(std::unique_ptr<TTestQuestion> question, bool readOnly = false,
                          QSize size = QSize(617, 155)) {
    Host.reset();
    Question = std::move(question);
    Host = std::make_unique<TViewerHost>(size);
    Host->Show(*Question, readOnly);
    return Form();
  }
  TTestQuestionForm& ShowAnswers(bool singleChoice, int count, bool readOnly = false) {
    std::vector<std::string> answers;
    for (int i = 1; i <= count; ++i) answers.push_back("Ответ номер " + std::to_string(i));
    return Show(ChoiceQuestion("Выберите ответ", answers, singleChoice), readOnly);
  }
  TTestQuestionForm& Form() { return Host->As<TTestQuestionForm>(); }
  std::vector<int32_t> Selected() { return ChoiceState(*Question).AnswerList(); }
  std::vector<bool> Checked() {
    std::vector<bool> result;
    for (QAbstractButton* b : Form().AnswerButtons) result.push_back(b->isChecked());
    return result;
  }
  // A point on the first word of an answer's text.
  QPoint OnText(int answer) {
    TPaperViewer* viewer = Form().AnswerViewers[size_t(answer)];
    const TPaperBlock& word = *viewer->Lines().at(0)->Blocks.at(0);
    return viewer->ClientOrigin() + QPoint(word.X + word.GetWidth() / 2, word.Y + word.GetHeight() / 2);
  }
  void ClickAnswer(int answer, QPoint at) { Host->Click(Form().AnswerViewers[size_t(answer)], at); }

  std::unique_ptr<TTestQuestion> Question;  // outlives the host's viewer
  std::unique_ptr<TViewerHost> Host;
};

TEST_F(ChoiceViewerTest, ButtonsAndColoursFollowTheAnswerState) {
  for (bool single : {true, false}) {
    auto question = ChoiceQuestion("Вопрос", {"а", "б", "в"}, single);
    ChoiceState(*question).SelectAnswer(1);
    TTestQuestionForm& form = Show(std::move(question));
    ASSERT_EQ(form.AnswerButtons.size(), 3u);
    ASSERT_EQ(form.AnswerViewers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      QAbstractButton* b = form.AnswerButtons[i];
      EXPECT_EQ(qobject_cast<QRadioButton*>(b) != nullptr, single);
      EXPECT_EQ(qobject_cast<QCheckBox*>(b) != nullptr, !single);
      EXPECT_FALSE(b->autoExclusive());
      EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
      EXPECT_TRUE(b->text().isEmpty());
      EXPECT_EQ(b->isChecked(), i == 1);
      EXPECT_TRUE(form.AnswerViewers[i]->ReadOnly());
      EXPECT_TRUE(form.AnswerViewers[i]->NoScrollBar());
      EXPECT_EQ(form.AnswerViewers[i]->Color(), i == 1 ? QColor(153, 204, 255) : QColor(255, 255, 255));
    }
    // The host's focus went to the answer area.
    EXPECT_TRUE(form.sbxAnswers->hasFocus());
  }
}

// Single choice: a click on the button, on the text or on the margins of answer 2 leaves exactly
// answer 2 selected; a second click changes nothing, not even the question's version.
TEST_F(ChoiceViewerTest, SingleChoiceByClickAnywhereInTheAnswer) {
  struct Case {
    const char* Where;
    bool OnButton;
    std::function<QPoint(ChoiceViewerTest&)> Point;
  };
  const std::vector<Case> cases = {
      {"button", true, [](ChoiceViewerTest& t) { return t.Form().AnswerButtons[1]->rect().center(); }},
      {"button's corner", true, [](ChoiceViewerTest& t) { return QPoint(t.Form().AnswerButtons[1]->width() - 2, 1); }},
      {"text", false, [](ChoiceViewerTest& t) { return t.OnText(1); }},
      {"left margin", false, [](ChoiceViewerTest&) { return QPoint(0, 1); }},
      {"right of the text",
       false, [](ChoiceViewerTest& t) { return QPoint(t.Form().AnswerViewers[1]->width() - 2, t.Form().AnswerViewers[1]->height() - 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Where);
    TTestQuestionForm& form = ShowAnswers(true, 4);
    form.AnswerButtons[3]->setChecked(true);
    ASSERT_EQ(Selected(), std::vector<int32_t>({3}));
    auto click = [&] {
      QWidget* target = c.OnButton ? static_cast<QWidget*>(form.AnswerButtons[1]) : form.AnswerViewers[1];
      Host->Click(target, c.Point(*this));
    };
    click();
    EXPECT_EQ(Selected(), std::vector<int32_t>({1}));
    EXPECT_EQ(Checked(), std::vector<bool>({false, true, false, false}));
    EXPECT_EQ(form.AnswerViewers[1]->Color(), TTestQuestionForm::SelectedColor());
    EXPECT_EQ(form.AnswerViewers[3]->Color(), TTestQuestionForm::UnselectedColor());
    const uint64_t version = Question->Version();
    click();
    EXPECT_EQ(Selected(), std::vector<int32_t>({1}));
    EXPECT_EQ(Checked(), std::vector<bool>({false, true, false, false}));
    EXPECT_EQ(Question->Version(), version);
  }
}

TEST_F(ChoiceViewerTest, MultipleChoiceClicksToggleOneAnswerEach) {
  TTestQuestionForm& form = ShowAnswers(false, 4);
  Host->Click(form.AnswerButtons[0]);
  ClickAnswer(2, OnText(2));
  EXPECT_EQ(Selected(), std::vector<int32_t>({0, 2}));
  ClickAnswer(0, QPoint(1, 1));
  EXPECT_EQ(Selected(), std::vector<int32_t>({2}));
  EXPECT_EQ(Checked(), std::vector<bool>({false, false, true, false}));
  EXPECT_EQ(form.AnswerViewers[0]->Color(), TTestQuestionForm::UnselectedColor());
  EXPECT_EQ(form.AnswerViewers[2]->Color(), TTestQuestionForm::SelectedColor());
}

// Digits go through the window's key preview to the viewer: 3 twice selects and unselects
// answer 3; 0 and digits above the number of answers do nothing and are not consumed.
TEST_F(ChoiceViewerTest, DigitKeysToggleAnswers) {
  TTestQuestionForm& form = ShowAnswers(false, 4);
  Host->Key('3');
  EXPECT_EQ(Selected(), std::vector<int32_t>({2}));
  Host->Key('1');
  EXPECT_EQ(Selected(), std::vector<int32_t>({0, 2}));
  Host->Key('3');
  EXPECT_EQ(Selected(), std::vector<int32_t>({0}));
  const uint64_t version = Question->Version();
  for (char digit : {'0', '5', '9'}) {
    Host->Key(digit);
    QKeyEvent event(QEvent::KeyPress, Qt::Key_0 + (digit - '0'), Qt::NoModifier, QString(QLatin1Char(digit)));
    EXPECT_FALSE(form.FormKeyPress(event)) << digit;
  }
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  EXPECT_FALSE(form.FormKeyPress(letter));
  EXPECT_EQ(Question->Version(), version);
  QKeyEvent four(QEvent::KeyPress, Qt::Key_4, Qt::NoModifier, QStringLiteral("4"));
  EXPECT_TRUE(form.FormKeyPress(four));
  EXPECT_EQ(Selected(), std::vector<int32_t>({0, 3}));

  // Single choice: a digit checks that answer's radio button and unchecks the others.
  TTestQuestionForm& single = ShowAnswers(true, 3);
  Host->Key('2');
  Host->Key('3');
  EXPECT_EQ(Selected(), std::vector<int32_t>({2}));
  EXPECT_EQ(Checked(), std::vector<bool>({false, false, true}));
  Host->Key('3');
  EXPECT_EQ(Selected(), std::vector<int32_t>({2}));
  EXPECT_TRUE(single.AnswerButtons[2]->isChecked());
}

TEST_F(ChoiceViewerTest, ReadOnlyViewerShowsButChangesNothing) {
  for (bool single : {true, false}) {
    auto question = ChoiceQuestion("Вопрос", {"а", "б", "в"}, single);
    ChoiceState(*question).SelectAnswer(0);
    TTestQuestionForm& form = Show(std::move(question), true);
    const uint64_t version = Question->Version();
    for (QAbstractButton* b : form.AnswerButtons) EXPECT_FALSE(b->isEnabled());
    Host->Click(form.AnswerButtons[1]);
    ClickAnswer(2, OnText(2));
    Host->Key('2');
    QKeyEvent two(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    EXPECT_FALSE(form.FormKeyPress(two));
    EXPECT_EQ(Selected(), std::vector<int32_t>({0}));
    EXPECT_EQ(Checked(), std::vector<bool>({true, false, false}));
    EXPECT_EQ(Question->Version(), version);
    EXPECT_EQ(form.AnswerViewers[0]->Color(), TTestQuestionForm::SelectedColor());
    EXPECT_EQ(form.AnswerViewers[1]->Color(), TTestQuestionForm::UnselectedColor());
  }
  // Locked later, as after an answer or on time-out.
  TTestQuestionForm& form = ShowAnswers(false, 2);
  Host->Key('1');
  form.SetReadOnly(true);
  Host->Key('2');
  ClickAnswer(0, OnText(0));
  EXPECT_EQ(Selected(), std::vector<int32_t>({0}));
  EXPECT_FALSE(form.AnswerButtons[0]->isEnabled());
}

// The answers one below the other: 15 pixels from the top and between, viewers at 35 as wide as
// the area less the scroll bar and 45, as high as their content (a text line or a picture plus
// the margins), buttons at 10 level with their viewers, 15 more pixels below the last answer.
TEST_F(ChoiceViewerTest, ArrangeAnswersPlacesThemByTheirContentHeights) {
  auto question = ChoiceQuestion("Вопрос", {"один", "", "три"}, false);
  testing::AddPicture(question->Answers(1).Paper(), 60, 40, Qt::yellow);
  TTestQuestionForm& form = Show(std::move(question), false, QSize(500, 400));
  const int scrollBar = form.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form.sbxAnswers);
  const int width = form.sbxAnswers->width() - scrollBar - 45;
  const int text = form.AnswerViewers[0]->TextHeight() + 2 * 2;
  const int picture = 40 + 2 * 2;
  const int button = form.AnswerButtons[0]->sizeHint().height();
  const int heights[] = {text, picture, text};
  int y = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(form.AnswerViewers[size_t(i)]->geometry(), QRect(35, y + 15, width, heights[i]));
    EXPECT_EQ(form.AnswerButtons[size_t(i)]->geometry(), QRect(10, y + 15, 20, button));
    y += std::max(button, heights[i]) + 15;
  }
  EXPECT_EQ(form.Spacer->geometry(), QRect(0, y, 0, 15));
  EXPECT_EQ(form.sbxAnswers->Range(), y + 15);
  // Enough room for everything: the text on top at its height, the answers below it.
  EXPECT_EQ(form.QuestionPaper->geometry(), QRect(0, 0, 500, form.PaperHeight()));
  EXPECT_EQ(form.sbxAnswers->geometry(), QRect(0, form.PaperHeight(), 500, 400 - form.PaperHeight()));
  EXPECT_FALSE(form.sbxAnswers->VerticalBarShown());

  // A resize arranges them again at the new width.
  Host->Window.resize(300, 400);
  EXPECT_EQ(form.AnswerViewers[0]->width(), 300 - scrollBar - 45);
  EXPECT_EQ(form.AnswerViewers[1]->width(), 300 - scrollBar - 45);
}

// The scroll range ends 15 pixels below the last answer; a digit scrolls its answer into view.
TEST_F(ChoiceViewerTest, ManyAnswersScrollAndDigitsBringTheirAnswerIntoView) {
  TTestQuestionForm& form = ShowAnswers(false, 9);
  TScrollBox& box = *form.sbxAnswers;
  ASSERT_TRUE(box.VerticalBarShown());
  const QWidget* last = form.AnswerViewers[8];
  EXPECT_EQ(box.Range(), last->y() + std::max(last->height(), form.AnswerButtons[8]->height()) + 15);
  EXPECT_EQ(box.verticalScrollBar()->maximum(), box.Range() - box.viewport()->height());
  Host->Key('9');
  EXPECT_EQ(box.Position(), last->y() + last->height() - box.viewport()->height());
  Host->Key('1');
  EXPECT_EQ(box.Position(), form.AnswerViewers[0]->y());
  EXPECT_EQ(Selected(), std::vector<int32_t>({0, 8}));
}

// The wheel scrolls what lies under the mouse while that can still move that way, else the other
// part (40 pixels a notch); never the control under the mouse by itself.
TEST_F(ChoiceViewerTest, WheelScrollsThePartUnderTheMouseThenTheOther) {
  // A short text and many answers: the answers scroll, wherever the mouse is.
  TTestQuestionForm& form = ShowAnswers(false, 9);
  TScrollBox& box = *form.sbxAnswers;
  Host->Wheel(form.QuestionPaper, QPoint(50, 5), -120);
  EXPECT_EQ(box.Position(), 40);
  Host->Wheel(form.AnswerViewers[1], QPoint(5, 5), -240);
  EXPECT_EQ(box.Position(), 120);
  Host->Wheel(form.AnswerButtons[4], QPoint(5, 5), 60);
  EXPECT_EQ(box.Position(), 100);
  EXPECT_EQ(form.QuestionPaper->ScrollPos(), 0);

  // A long text and many answers: over the answers the answers scroll, over the text the text,
  // and each hands the wheel to the other once it cannot move further that way.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Длинный текст вопроса, строка " + std::to_string(i) + ". ";
  TTestQuestionForm& split = Show(ChoiceQuestion(text, {"1", "2", "3", "4", "5", "6", "7", "8"}, true));
  TPaperViewer& paper = *split.QuestionPaper;
  TScrollBox& answers = *split.sbxAnswers;
  ASSERT_LT(paper.ClientHeight(), paper.GetContentHeight());
  ASSERT_TRUE(answers.VerticalBarShown());
  Host->Wheel(split.AnswerViewers[0], QPoint(5, 5), -120);
  EXPECT_EQ(answers.Position(), 40);
  EXPECT_EQ(paper.ScrollPos(), 0);
  Host->Wheel(&paper, QPoint(50, 5), -120);
  EXPECT_EQ(paper.ScrollPos(), 40);
  EXPECT_EQ(answers.Position(), 40);
  // Over the answers scrolled to their end, the text moves on; over the text at its top, a turn
  // up scrolls the answers back.
  answers.SetPosition(answers.MaxPosition());
  Host->Wheel(split.AnswerViewers[7], QPoint(5, 5), -120);
  EXPECT_EQ(paper.ScrollPos(), 80);
  EXPECT_EQ(answers.Position(), answers.MaxPosition());
  paper.ScrollTo(0);
  Host->Wheel(&paper, QPoint(50, 5), 120);
  EXPECT_EQ(answers.Position(), answers.MaxPosition() - 40);
  EXPECT_EQ(paper.ScrollPos(), 0);

  // Nothing overflows: the wheel moves nothing.
  TTestQuestionForm& small = ShowAnswers(true, 2);
  ASSERT_FALSE(small.sbxAnswers->VerticalBarShown());
  EXPECT_FALSE(small.FormMouseWheel(Qt::NoModifier, -120, QPoint()));
  Host->Wheel(small.AnswerViewers[0], QPoint(5, 5), -120);
  EXPECT_EQ(small.sbxAnswers->Position(), 0);
  EXPECT_EQ(small.QuestionPaper->ScrollPos(), 0);
}

// Answers beyond the digits are reached by the arrows: the ring walks them and Space chooses the
// one under it. The first arrow only shows the ring; the ring and its answer stay in view.
TEST_F(ChoiceViewerTest, TheArrowsWalkTheAnswersAndSpaceChoosesOne) {
  TTestQuestionForm& form = ShowAnswers(true, 12);
  TScrollBox& box = *form.sbxAnswers;
  ASSERT_TRUE(box.hasFocus());
  EXPECT_FALSE(form.FocusFrame->isVisible());
  Host->Key(Qt::Key_Down);
  ASSERT_TRUE(form.FocusFrame->isVisible());
  EXPECT_EQ(form.KeyAnswer(), 0);
  auto ring = [&](int i) {
    return form.AnswerButtons[size_t(i)]->geometry().united(form.AnswerViewers[size_t(i)]->geometry()).adjusted(-3, -3, 3, 3);
  };
  EXPECT_EQ(form.FocusFrame->geometry(), ring(0));
  for (int i = 1; i < 12; ++i) {
    Host->Key(Qt::Key_Down);
    ASSERT_EQ(form.KeyAnswer(), i);
    const QRect r = form.FocusFrame->geometry();
    EXPECT_EQ(r, ring(i));
    EXPECT_GE(r.top() - box.Position(), 0) << i;
    EXPECT_LE(r.bottom() + 1 - box.Position(), box.ClientHeight()) << i;
  }
  Host->Key(Qt::Key_Down);  // nothing below the last
  EXPECT_EQ(form.KeyAnswer(), 11);
  EXPECT_EQ(Selected(), std::vector<int32_t>());
  Host->Key(Qt::Key_Space);
  EXPECT_EQ(Selected(), std::vector<int32_t>({11}));
  Host->Key(Qt::Key_Space);  // a chosen radio button stays chosen
  EXPECT_EQ(Selected(), std::vector<int32_t>({11}));
  Host->Key(Qt::Key_Home);
  EXPECT_EQ(form.KeyAnswer(), 0);
  EXPECT_EQ(box.Position(), 0);
  Host->Key(Qt::Key_Space);
  EXPECT_EQ(Selected(), std::vector<int32_t>({0}));
  Host->Key(Qt::Key_End);
  EXPECT_EQ(form.KeyAnswer(), 11);
  // A digit moves the ring to its answer.
  Host->Key('3');
  EXPECT_EQ(form.KeyAnswer(), 2);
  EXPECT_EQ(form.FocusFrame->geometry(), ring(2));
  EXPECT_EQ(Selected(), std::vector<int32_t>({2}));
  // The ring is the area's: it goes with the focus.
  form.QuestionPaper->setFocus();
  EXPECT_FALSE(form.FocusFrame->isVisible());
}

TEST_F(ChoiceViewerTest, SeveralAnswersToggleAndReadOnlyAnswersAreOnlyWalked) {
  TTestQuestionForm& form = ShowAnswers(false, 3);
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Space, Qt::Key_Down, Qt::Key_Down, Qt::Key_Space, Qt::Key_Space})
    Host->Key(key);
  EXPECT_EQ(Selected(), std::vector<int32_t>({0}));
  EXPECT_EQ(form.KeyAnswer(), 2);
  // Read-only: the arrows walk, Space changes nothing; the ring starts on the selected answer.
  auto question = ChoiceQuestion("Выберите ответ", {"1", "2", "3"}, false);
  ChoiceState(*question).SelectAnswer(1);
  TTestQuestionForm& shown = Show(std::move(question), true);
  EXPECT_EQ(shown.KeyAnswer(), 1);
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Space}) Host->Key(key);
  EXPECT_EQ(shown.KeyAnswer(), 2);
  EXPECT_TRUE(shown.FocusFrame->isVisible());
  EXPECT_EQ(Selected(), std::vector<int32_t>({1}));
}

// The ring shows at once when the area gets the focus by the keyboard: by Tab, or when the last
// input was a key (the viewer put up after Enter answered the question before).
TEST_F(ChoiceViewerTest, FocusByTheKeyboardShowsTheRingAtOnce) {
  TTestQuestionForm& form = ShowAnswers(true, 3);
  EXPECT_FALSE(form.FocusFrame->isVisible());
  form.QuestionPaper->setFocus();
  Host->Key(Qt::Key_Shift);
  form.sbxAnswers->setFocus(Qt::OtherFocusReason);
  EXPECT_TRUE(form.KeyCues());
  EXPECT_TRUE(form.FocusFrame->isVisible());
  // A mouse user sees no ring: a click gives the area the focus without it.
  TTestQuestionForm& other = ShowAnswers(true, 3);
  other.QuestionPaper->setFocus();
  Host->Click(other.AnswerViewers[1]);
  EXPECT_TRUE(other.sbxAnswers->hasFocus());
  EXPECT_FALSE(other.FocusFrame->isVisible());
  EXPECT_EQ(other.KeyAnswer(), 1);
  Host->Key(Qt::Key_Down);  // shows the ring on the answer clicked
  EXPECT_TRUE(other.FocusFrame->isVisible());
  EXPECT_EQ(other.KeyAnswer(), 1);
}

// A long question text is scrolled by keys from the answer area (the focus stays there): Ctrl+Up
// and Ctrl+Down by a line, Shift+Page Up and Shift+Page Down by a page; also when the keys reach
// the viewer without a host that forwards them.
TEST_F(ChoiceViewerTest, KeysScrollALongQuestionText) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "Длинный текст вопроса, строка " + std::to_string(i) + ". ";
  TTestQuestionForm& form = Show(ChoiceQuestion(text, {"1", "2", "3"}, true));
  TPaperViewer& paper = *form.QuestionPaper;
  ASSERT_LT(paper.ClientHeight(), paper.GetContentHeight());
  ASSERT_TRUE(form.sbxAnswers->hasFocus());
  Host->Key(Qt::Key_Down, Qt::ControlModifier);
  const int line = paper.ScrollPos();
  EXPECT_GT(line, 0);
  Host->Key(Qt::Key_PageDown, Qt::ShiftModifier);
  EXPECT_EQ(paper.ScrollPos(), line + paper.ClientHeight());
  Host->Key(Qt::Key_PageUp, Qt::ShiftModifier);
  Host->Key(Qt::Key_Up, Qt::ControlModifier);
  EXPECT_LT(paper.ScrollPos(), line);
  EXPECT_TRUE(form.sbxAnswers->hasFocus());
  EXPECT_EQ(Selected(), std::vector<int32_t>());
  // At the top nothing moves, and the key is left to others.
  paper.ScrollTo(0);
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_FALSE(form.ScrollKey(up));
  // Straight to the focused control, as in a window without key forwarding.
  QTest::keyClick(form.sbxAnswers, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(paper.ScrollPos(), line);
}

TEST_F(ChoiceViewerTest, ClickOnTheEmptyAnswerAreaFocusesIt) {
  TTestQuestionForm& form = ShowAnswers(true, 2);
  form.QuestionPaper->setFocus();
  ASSERT_FALSE(form.sbxAnswers->hasFocus());
  Host->Click(form.sbxAnswers->Content(), QPoint(5, 3));
  EXPECT_TRUE(form.sbxAnswers->hasFocus());
  EXPECT_TRUE(Selected().empty());
}

TEST_F(ChoiceViewerTest, ViewerFreedFromItsOwnClickGoesAfterTheClick) {
  TTestQuestionForm& form = ShowAnswers(true, 2);
  QPointer<TTestQuestionForm> watch(&form);
  bool keptWhileDispatching = false;
  // The host replaces the viewer while the click is still being delivered to it.
  QObject::connect(form.AnswerViewers[0], &TPaperViewer::OnClick, [&] {
    Host->Viewer.reset();
    keptWhileDispatching = watch && !watch->isVisible() && watch->Question() == nullptr;
  });
  Host->Click(form.AnswerViewers[0], QPoint(1, 1));
  EXPECT_TRUE(keptWhileDispatching);
  EXPECT_FALSE(Host->Viewer);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(watch);
}

}  // namespace
}  // namespace velk
