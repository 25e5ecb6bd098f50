// The test-taking window against a scripted session and a small viewer of its own, so that the
// window's rules show without the real question viewers.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "StudentFormProbes.h"
#include "TestBoxes.h"
#include "gui/controls/Bevels.h"
#include "gui/controls/GuiText.h"
#include "gui/viewers/QuestionForm.h"
#include "gui/windows/DiagramColors.h"
#include "gui/windows/QuestionBrowser.h"
#include "gui/windows/Shell.h"
#include "gui/windows/TestStudentForm.h"
#include "model/MiniQuestion.h"
#include "model/Question.h"
#include "model/Section.h"
#include "session/Session.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk::testing {

constexpr double kMsPerDay = 86400000.0;

// Counts the close requests a widget receives.
class TCloseCounter : public QObject {
 public:
  explicit TCloseCounter(QObject* watched) { watched->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) ++Count;
    return false;
  }
};

class StudentFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProbeClasses();
    gViewerLog = TViewerLog();
    Shell = std::make_unique<TMainForm>();
    Fake.Ticks = 1000;
    UsePlatform.emplace(Fake);
  }
  void TearDown() override {
    delete Form.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Shell.reset();
    UsePlatform.reset();
  }

  TvkTestStudentForm* Start() {
    auto* form = new TvkTestStudentForm();
    Form = form;
    form->setWindowTitle(QStringLiteral("Тест"));
    form->SetConnector(std::make_unique<TScriptedSession>(Script));
    form->StartSession();
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form));
    form->UpdateActions();
    return form;
  }
  TWindowProbeForm* Viewer() const { return dynamic_cast<TWindowProbeForm*>(Form->Viewer()); }
  // Changes the shown answer the way the viewer does.
  void Change(int value) {
    ASSERT_NE(Viewer(), nullptr);
    Viewer()->SetAnswer(value);
    Form->UpdateActions();
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Form->windowHandle(), Qt::Key(key), mods);
    if (Form) Form->UpdateActions();
  }
  void Submit(int value) {
    Change(value);
    Key(Qt::Key_Return);
  }
  int Current() const { return Form->Stage().CurrentIndex; }
  // The answer of question i in the window's list.
  int ListValue(int i) const {
    return static_cast<const TWindowProbeState&>(Form->Questions()[size_t(i)]->State()).Value();
  }
  QImage DiagramImage() const { return Form->pbxDiagram->grab().toImage(); }

  TSessionScript Script;
  std::unique_ptr<TMainForm> Shell;
  TFakePlatform Fake;
  std::optional<TPlatformOverride> UsePlatform;
  QPointer<TvkTestStudentForm> Form;
};

TEST_F(StudentFormTest, StartsMaximisedOnTheFirstQuestionWithItsCaptions) {
  Script.Weights = {1, 2};
  Start();
  EXPECT_EQ(Form->frameGeometry(), Form->screen()->availableGeometry());
  EXPECT_TRUE(Form->FullScreen());
  EXPECT_EQ(Form->minimumSize(), QSize(632, 272));
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Form->lblQuestionOrdinal->text(), QStringLiteral("Вопрос 1 из 2"));
  EXPECT_EQ(Form->lblUserName->text(), QStringLiteral("Иванов И."));
  ASSERT_NE(Viewer(), nullptr);
  EXPECT_TRUE(Viewer()->isVisible());
  EXPECT_EQ(Viewer()->parentWidget(), Form->pnlQuestion);
  EXPECT_TRUE(Viewer()->Edit->hasFocus());
  EXPECT_FALSE(Form->lblNoViewerClass->isVisible());
  // The labels are as wide as their texts; the right-aligned one keeps its right edge.
  const QFontMetrics bold(Form->lblQuestionOrdinal->font());
  EXPECT_EQ(Form->lblQuestionOrdinal->width(), bold.horizontalAdvance(Form->lblQuestionOrdinal->text()));
  EXPECT_EQ(Form->lblQuestionOrdinal->x(), 9);
  EXPECT_EQ(Form->lblUserName->geometry().right() + 1, Form->pnlNavigation->width() - 10);
  EXPECT_EQ(Form->lblTime->size(), QSize(81, 13));
  // Tooltips: the short part of "short|long", shown for two minutes.
  EXPECT_EQ(Form->btnBack->toolTip(), QStringLiteral("Перейти к предыдущему вопросу"));
  EXPECT_EQ(Form->btnForward->toolTip(), QStringLiteral("Перейти к следующему вопросу"));
  EXPECT_EQ(Form->btnBack->toolTipDuration(), 120000);
  EXPECT_EQ(Form->lblTime->toolTip(), QStringLiteral("Оставшееся время"));
}

TEST_F(StudentFormTest, BrokenSessionsAreRefusedAtStart) {
  const struct {
    std::vector<int32_t> weights;
    int extra;
    const char* message;
  } cases[] = {
      {{}, 0, "Question information unavailable."},
      {{1, 1}, 1, "Question count mismatch (expected 2, received 3)."},
      {{1, 1, 1}, -1, "Question count mismatch (expected 3, received 2)."},
  };
  for (const auto& c : cases) {
    TSessionScript script;
    script.Weights = c.weights;
    script.ExtraQuestions = c.extra;
    auto form = std::make_unique<TvkTestStudentForm>();
    form->SetConnector(std::make_unique<TScriptedSession>(script));
    EXPECT_EQ(ErrorOf([&] { form->StartSession(); }), c.message);
    EXPECT_FALSE(form->isVisible());
  }
  auto form = std::make_unique<TvkTestStudentForm>();
  EXPECT_EQ(ErrorOf([&] { form->StartSession(); }),
            "Assertion failure (mod/velkVisual/velkVisual_vkTestStudent, line 165)");
  form->SetConnector(std::make_unique<TScriptedSession>(Script));
  EXPECT_EQ(ErrorOf([&] { form->SetConnector(std::make_unique<TScriptedSession>(Script)); }),
            "Assertion failure (mod/velkVisual/velkVisual_vkTestStudent, line 389)");
}

TEST_F(StudentFormTest, OneQuestionStaysOnScreenAndHighlightsFinishOnceAnswered) {
  Script.Weights = {1};
  Start();
  EXPECT_FALSE(Form->actBack->isEnabled());
  EXPECT_FALSE(Form->actForward->isEnabled());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  EXPECT_EQ(Form->btnFinish->text(), QStringLiteral("Завершить работу"));
  Change(7);
  EXPECT_TRUE(Form->actAnswer->isEnabled());
  EXPECT_FALSE(Form->actFinish->isEnabled());
  const int created = gViewerLog.Created;
  Key(Qt::Key_Return);
  EXPECT_EQ(Script.Submitted, (std::vector<std::pair<int, int>>{{0, 7}}));
  EXPECT_TRUE(Form->IsAnswered(0));
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(gViewerLog.Created, created);  // the same viewer, given the focus back
  EXPECT_TRUE(Viewer()->ReadOnly());        // answers are not editable here
  EXPECT_FALSE(Form->actBack->isEnabled());
  EXPECT_FALSE(Form->actForward->isEnabled());
  EXPECT_EQ(Form->btnFinish->text(), QStringLiteral("Завершить работу (F4)"));
  EXPECT_TRUE(Form->btnFinish->font().bold());
  EXPECT_EQ(Form->btnFinish->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
  EXPECT_EQ(Form->btnFinish->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_FALSE(Form->FinishHintPending());
}

// The highlighted finish button looks disabled while it is: no blue text, the disabled grey.
TEST_F(StudentFormTest, TheHighlightedFinishButtonLooksDisabledWhileItIs) {
  Script.Weights = {1};
  Script.Editable = true;
  Start();
  auto blueAndGreyPixels = [this] {
    const QImage image = Form->btnFinish->grab().toImage();
    const QColor grey = Form->btnFinish->palette().color(QPalette::Disabled, QPalette::ButtonText);
    int blue = 0, greyText = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        blue += c.blue() > 160 && c.red() < 100 && c.green() < 100;
        greyText += c == grey;
      }
    return std::make_pair(blue, greyText);
  };
  Submit(7);
  ASSERT_EQ(Form->btnFinish->text(), QStringLiteral("Завершить работу (F4)"));
  ASSERT_TRUE(Form->btnFinish->isEnabled());
  EXPECT_GT(blueAndGreyPixels().first, 20);
  Change(8);
  ASSERT_FALSE(Form->btnFinish->isEnabled());
  const auto [blue, grey] = blueAndGreyPixels();
  EXPECT_EQ(blue, 0);
  EXPECT_GT(grey, 20);
  EXPECT_NE(Form->btnFinish->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(0, 0, 255));
}

// "Ответить" is the window's default button and is drawn as one: unlike a plain button of the
// same size and text in the same state.
TEST_F(StudentFormTest, TheAnswerButtonIsTheDefaultButtonAndLooksIt) {
  Start();
  Change(3);
  ASSERT_TRUE(Form->btnAnswer->isEnabled());
  EXPECT_TRUE(Form->btnAnswer->isDefault());
  EXPECT_FALSE(Form->btnFinish->isDefault());
  QPushButton plain(Form->btnAnswer->text(), Form->pnlControl);
  plain.setGeometry(Form->btnAnswer->geometry().translated(0, -30));
  plain.show();
  EXPECT_NE(Form->btnAnswer->grab().toImage(), plain.grab().toImage());
  plain.setDefault(true);
  EXPECT_EQ(Form->btnAnswer->grab().toImage(), plain.grab().toImage());
}

TEST_F(StudentFormTest, FirstAnswersMoveToTheNextUnansweredQuestionWrappingRound) {
  Script.Weights = {1, 1, 1, 1};
  Script.Editable = true;
  Start();
  Key(Qt::Key_F3);
  Key(Qt::Key_F3);
  ASSERT_EQ(Current(), 2);
  Submit(3);
  EXPECT_EQ(Current(), 3);
  Submit(4);
  EXPECT_EQ(Current(), 0);  // wrapped round
  Submit(1);
  EXPECT_EQ(Current(), 1);  // 2 and 3 are answered: the next unanswered after 0
  EXPECT_EQ(Form->btnFinish->text(), QStringLiteral("Завершить работу"));
  Submit(2);
  EXPECT_EQ(Current(), 1);  // nothing left unanswered
  EXPECT_EQ(Form->btnFinish->text(), QStringLiteral("Завершить работу (F4)"));
  // With editable answers a second answer is taken and the window stays on the question.
  EXPECT_FALSE(Viewer()->ReadOnly());
  Submit(5);
  EXPECT_EQ(Current(), 1);
  const std::vector<std::pair<int, int>> expected{{2, 3}, {3, 4}, {0, 1}, {1, 2}, {1, 5}};
  EXPECT_EQ(Script.Submitted, expected);
  // Going back shows the stored answer from the window's list.
  Key(Qt::Key_F2);
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 1);
  EXPECT_FALSE(Viewer()->ReadOnly());
}

TEST_F(StudentFormTest, WithoutEditableAnswersAnAnsweredQuestionIsShownReadOnly) {
  Script.Weights = {1, 1};
  Start();
  Submit(6);
  ASSERT_EQ(Current(), 1);
  EXPECT_FALSE(Viewer()->ReadOnly());
  Key(Qt::Key_F2);
  ASSERT_EQ(Current(), 0);
  EXPECT_TRUE(Viewer()->ReadOnly());
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 6);
  // Digits do nothing in a read-only viewer; nothing is modified, so nothing can be submitted.
  Key(Qt::Key_8);
  EXPECT_FALSE(Form->IsAnswerModified());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
}

// A submission the session refuses is no dead end: the question stays unanswered, the change no
// longer holds the window, and a further change may be tried again.
TEST_F(StudentFormTest, AFailedSubmissionLeavesTheQuestionUnansweredAndTheWindowFree) {
  Script.Weights = {1, 1};
  Start();
  Change(4);
  Script.FailSubmit = true;
  TBoxSeen box;
  AnswerNextBox(QMessageBox::Ok, &box);
  Key(Qt::Key_Return);
  EXPECT_TRUE(box.Seen);
  EXPECT_EQ(box.Text, QStringLiteral("submission failed"));
  EXPECT_EQ(box.Icon, QMessageBox::Critical);
  EXPECT_FALSE(Form->IsAnswered(0));
  EXPECT_FALSE(Form->FinishHintPending());
  EXPECT_EQ(Current(), 0);
  EXPECT_FALSE(Form->IsAnswerModified());
  EXPECT_FALSE(Viewer()->ReadOnly());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  EXPECT_TRUE(Form->actForward->isEnabled());
  EXPECT_TRUE(Form->actBrowse->isEnabled());
  EXPECT_TRUE(Form->actFinish->isEnabled());
  EXPECT_EQ(DiagramImage().pixelColor(Form->GetDiagramCells()[0] + 10, 8), TvkDiagramColorScheme::UnansweredColor());
  // The window's list keeps the answers the session took: none here.
  EXPECT_EQ(ListValue(0), 0);
  // Away and back by keys and by the diagram; the typed answer is still there. (The offscreen
  // platform does not hand the activation back once the box is gone.)
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  Key(Qt::Key_F3);
  EXPECT_EQ(Current(), 1);
  Form->DiagramClick(Form->GetDiagramCells()[0] + 5);
  ASSERT_EQ(Current(), 0);
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 4);
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  // Finishing asks as usual instead of blinking.
  AnswerNextBox(QMessageBox::No, &box);
  box.Seen = false;
  Key(Qt::Key_F4);
  EXPECT_TRUE(box.Seen);
  EXPECT_EQ(Form->BlinkCount(), 0);
  // A further change is taken once the session takes it.
  Change(5);
  EXPECT_TRUE(Form->actAnswer->isEnabled());
  Script.FailSubmit = false;
  Key(Qt::Key_Return);
  EXPECT_EQ(Script.Submitted, (std::vector<std::pair<int, int>>{{0, 5}}));
  EXPECT_TRUE(Form->IsAnswered(0));
  EXPECT_EQ(ListValue(0), 5);
  EXPECT_EQ(Current(), 1);
}

// With editable answers, a refused change of an answered question leaves the answer the session
// took in the window's list; the refused one is what the student sees again, and counts as no
// change, until it is taken.
TEST_F(StudentFormTest, ARefusedChangeKeepsTheTakenAnswerInTheListAndTheTypingOnScreen) {
  Script.Weights = {1, 1};
  Script.Editable = true;
  Start();
  Submit(3);
  ASSERT_EQ(Current(), 1);
  Key(Qt::Key_F2);
  ASSERT_EQ(Current(), 0);
  Change(6);
  Script.FailSubmit = true;
  AnswerNextBox(QMessageBox::Ok);
  Key(Qt::Key_Return);
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  EXPECT_TRUE(Form->IsAnswered(0));
  EXPECT_EQ(ListValue(0), 3);
  EXPECT_FALSE(Form->IsAnswerModified());
  EXPECT_TRUE(Form->actForward->isEnabled());
  Key(Qt::Key_F3);
  ASSERT_EQ(Current(), 1);
  Key(Qt::Key_F2);
  ASSERT_EQ(Current(), 0);
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 6);
  EXPECT_FALSE(Form->IsAnswerModified());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  // Changed back to the answer the session holds, it is a change again (from what is on show).
  Change(3);
  EXPECT_TRUE(Form->IsAnswerModified());
  Change(7);
  Script.FailSubmit = false;
  Key(Qt::Key_Return);
  EXPECT_EQ(Script.Submitted, (std::vector<std::pair<int, int>>{{0, 3}, {0, 7}}));
  EXPECT_EQ(ListValue(0), 7);
  Key(Qt::Key_F3);
  Key(Qt::Key_F2);
  ASSERT_EQ(Current(), 0);
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 7);
}

// A change counts while the answer differs from the one last submitted (or shown): typing a
// character and deleting it again leaves nothing to submit and nothing that holds the window.
TEST_F(StudentFormTest, AnAnswerChangedBackIsNoChange) {
  Script.Weights = {1, 1};
  Start();
  Viewer()->Edit->setFocus();
  Viewer()->Edit->end(false);
  QTest::keyClick(Viewer()->Edit, Qt::Key_7);
  Form->UpdateActions();
  EXPECT_TRUE(Form->IsAnswerModified());
  EXPECT_FALSE(Form->actForward->isEnabled());
  QTest::keyClick(Viewer()->Edit, Qt::Key_Backspace);
  Form->UpdateActions();
  ASSERT_EQ(Viewer()->Probe().ProbeState().Value(), 0);
  EXPECT_FALSE(Form->IsAnswerModified());
  EXPECT_TRUE(Form->CanFinish());
  EXPECT_TRUE(Form->actForward->isEnabled());
  EXPECT_TRUE(Form->actFinish->isEnabled());
  // The untouched-looking answer may still be given on purpose (an empty answer can be the right
  // one), but nothing asks for it: the question is left unanswered and open.
  EXPECT_TRUE(Form->actAnswer->isEnabled());
  Key(Qt::Key_F3);
  ASSERT_EQ(Current(), 1);
  Key(Qt::Key_F2);
  ASSERT_EQ(Current(), 0);
  EXPECT_FALSE(Form->IsAnswered(0));
  EXPECT_FALSE(Viewer()->ReadOnly());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  EXPECT_TRUE(Script.Submitted.empty());
  // An answered question changed back to its submitted answer has nothing new to submit.
  Script.Editable = true;
  delete Form.data();
  Start();
  Submit(3);
  Key(Qt::Key_F2);
  ASSERT_EQ(Current(), 0);
  Change(6);
  EXPECT_TRUE(Form->IsAnswerModified());
  Change(3);
  EXPECT_FALSE(Form->IsAnswerModified());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  EXPECT_TRUE(Form->actForward->isEnabled());
  // A change made after the last one was submitted counts again.
  Change(6);
  Key(Qt::Key_Return);
  Change(3);
  EXPECT_TRUE(Form->IsAnswerModified());
  EXPECT_EQ(Script.Submitted, (std::vector<std::pair<int, int>>{{0, 3}, {0, 6}}));
}

TEST_F(StudentFormTest, KeysAltAndF10AreSwallowedOthersReachTheViewer) {
  Script.Weights = {1, 1};
  Start();
  Viewer()->setFocus();  // digits typed outside the edit
  Key(Qt::Key_Alt);
  Key(Qt::Key_F10);
  Key(Qt::Key_A);
  Key(Qt::Key_3);
  EXPECT_EQ(gViewerLog.KeysDown, (std::vector<int>{Qt::Key_A, Qt::Key_3}));
  EXPECT_EQ(gViewerLog.KeysPressed, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("3")}));
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 3);
  // Enter in the answer's edit submits it.
  Viewer()->Edit->setFocus();
  Viewer()->Edit->clear();
  QTest::keyClicks(Viewer()->Edit, QStringLiteral("42"));
  Form->UpdateActions();
  Key(Qt::Key_Return);
  EXPECT_EQ(Script.Submitted, (std::vector<std::pair<int, int>>{{0, 42}}));
  // A focused check box is no push button: Enter submits and leaves it as it was.
  ASSERT_EQ(Current(), 1);
  Change(8);
  Viewer()->Check->setFocus();
  Key(Qt::Key_Return);
  EXPECT_EQ(Script.Submitted.back(), std::make_pair(1, 8));
  ASSERT_EQ(Current(), 1);  // nothing left unanswered: the same viewer
  EXPECT_FALSE(Viewer()->Check->isChecked());
  // A focused push button presses itself: Enter on the finish button asks to finish.
  ASSERT_EQ(Current(), 1);
  Form->btnFinish->setFocus();
  TBoxSeen box;
  AnswerNextBox(QMessageBox::No, &box);
  Key(Qt::Key_Return);
  EXPECT_TRUE(box.Seen);
  EXPECT_EQ(Script.Finishes, 0);
  EXPECT_EQ(Script.Submitted.size(), 2u);
}

TEST_F(StudentFormTest, DiagramPaintsCellsFrameAndTakesClicks) {
  Script.Weights = {1, 1, 2};
  Script.Browsable = false;
  Start();
  // Without the browser the diagram reaches where the browse button ends.
  EXPECT_FALSE(Form->btnBrowse->isVisible());
  EXPECT_EQ(Form->pbxDiagram->geometry().right(), Form->btnBrowse->geometry().right());
  Form->pbxDiagram->resize(400, 17);
  EXPECT_EQ(Form->GetDiagramCells(), (std::vector<int>{0, 100, 200, 400}));
  Script.UnsavedIndexes = {2};
  Form->GoToQuestion(2);
  Submit(1);  // question 2 answered (shown unsaved), now on question 0
  ASSERT_EQ(Current(), 0);
  const QImage image = DiagramImage();
  const QColor face = ButtonFaceColor();
  const QColor frame = TvkDiagramColorScheme::CurrentFrameColor();
  const QColor grey = TvkDiagramColorScheme::UnansweredColor();
  const struct {
    int x, y;
    QColor color;
  } pixels[] = {
      {0, 8, face},   {1, 0, face},    {1, 16, face},   {1, 1, frame},   {2, 2, frame},   {3, 3, face},
      {4, 4, grey},   {50, 8, grey},   {95, 8, grey},   {96, 8, face},   {97, 8, frame},  {98, 8, frame},
      {99, 8, face},  {100, 8, face},  {101, 8, grey},  {198, 8, grey},  {199, 8, face},  {200, 8, face},
      {201, 8, TvkDiagramColorScheme::UnsavedColor()},  {398, 8, TvkDiagramColorScheme::UnsavedColor()},
      {399, 8, face},
  };
  for (const auto& p : pixels) EXPECT_EQ(image.pixelColor(p.x, p.y), p.color) << p.x << "," << p.y;
  // Clicks pick the cell under the mouse; a modified answer keeps the window where it is.
  const struct {
    int x;
    int question;
  } clicks[] = {{100, 1}, {99, 0}, {399, 2}, {200, 2}, {150, 1}};
  for (const auto& c : clicks) {
    QTest::mouseClick(Form->pbxDiagram, Qt::LeftButton, Qt::NoModifier, QPoint(c.x, 8));
    EXPECT_EQ(Current(), c.question) << c.x;
  }
  Form->UpdateDiagramCursor();
  EXPECT_EQ(Form->pbxDiagram->cursor().shape(), Qt::PointingHandCursor);
  Change(9);
  Form->UpdateDiagramCursor();
  EXPECT_EQ(Form->pbxDiagram->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseClick(Form->pbxDiagram, Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
  EXPECT_EQ(Current(), 1);
}

TEST_F(StudentFormTest, ResultColoursOfAnsweredCells) {
  // Exactly 0.99 paints green, 0.01 red, 0.5 yellow; without a result the cell is blue.
  Script.Weights = {1, 1, 1, 1};
  Script.Score = [](int index, int) { return std::vector<float>{0.99f, 0.01f, 0.5f, -1.0f}[size_t(index)]; };
  Script.Overall = 0.625f;
  Script.StartResult = 0.0f;
  Start();
  EXPECT_EQ(Form->lblPartRightTotal->text(), QStringLiteral("Текущий результат: 0%"));
  for (int i = 0; i < 4; ++i) Submit(i + 1);
  Form->GoToQuestion(0);
  Form->pbxDiagram->resize(400, 17);
  const QImage image = DiagramImage();
  const QColor expected[] = {QColor(0, 224, 0), QColor(224, 0, 0), QColor(255, 255, 0),
                             TvkDiagramColorScheme::AnsweredColor()};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.pixelColor(i * 100 + 50, 8), expected[i]) << i;
  // 62.5 % rounds to the even 62.
  EXPECT_EQ(Form->lblPartRightTotal->text(), QStringLiteral("Текущий результат: 62%"));
  EXPECT_TRUE(Form->lblPartRightTotal->isVisible());
}

TEST_F(StudentFormTest, ClockTextsColourAndBar) {
  const struct {
    double limitMs;
    uint32_t elapsedMs;
    const char* text;
    int position;
  } cases[] = {
      {60000, 30000, "00:00:30", 50},
      {60000, 29000, "00:01", 52},
      {120000, 30000, "00:02", 75},
      {30000, 0, "00:00:30", 100},  // exactly 30 seconds, in days, is still 30 seconds
      {90000000, 0, "25:00", 100},  // all the hours, not those within a day
      {3600000, 600500, "00:50", 83},
      {1200000, 1199001, "00:00:00", 0},
  };
  for (const auto& c : cases) {
    Script = TSessionScript();
    Script.TimeLimitDays = c.limitMs / kMsPerDay;
    Fake.Ticks = 0xFFFFF000u;  // the tick count wraps in between
    Start();
    Fake.Ticks += c.elapsedMs;
    Form->UpdateTime();
    EXPECT_EQ(Form->lblTime->text().toStdString(), c.text) << c.limitMs << " " << c.elapsedMs;
    EXPECT_EQ(Form->pgbTime->value(), c.position) << c.limitMs << " " << c.elapsedMs;
    EXPECT_EQ(Form->lblTime->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_TRUE(Form->lblTime->isVisible());
    EXPECT_TRUE(Form->pgbTime->isVisible());
    delete Form.data();
  }
  // Without a time limit neither the time nor the bar is shown.
  Script = TSessionScript();
  Start();
  EXPECT_FALSE(Form->lblTime->isVisible());
  EXPECT_FALSE(Form->pgbTime->isVisible());
}

TEST_F(StudentFormTest, TimeOutLocksAnsweringButKeepsTheWindowOpen) {
  Script.Weights = {1, 1};
  Script.TimeLimitDays = 60000 / kMsPerDay;
  Start();
  EXPECT_FALSE(Form->lblTimeOut->isVisible());
  TBoxSeen box;
  QPointer<QTimer> boxes = AnswerNextBox(QMessageBox::Ok, &box);
  Fake.Ticks += 60000;
  Form->UpdateTime();
  EXPECT_EQ(Form->lblTime->text(), QStringLiteral("00:00:00"));
  EXPECT_EQ(Form->lblTime->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(Form->pgbTime->value(), 0);
  EXPECT_TRUE(Form->TimeOutLocked());
  EXPECT_TRUE(Viewer()->ReadOnly());
  EXPECT_EQ(Form->btnFinish->text(), QStringLiteral("Завершить работу (F4)"));
  EXPECT_TRUE(Form->isVisible());
  // The student is told in the window, not by a box.
  EXPECT_FALSE(box.Seen);
  delete boxes.data();
  EXPECT_TRUE(Form->lblTimeOut->isVisible());
  EXPECT_EQ(Form->lblTimeOut->text(), QStringLiteral("Время истекло: ответы больше не принимаются. Завершите работу."));
  EXPECT_EQ(Form->lblTimeOut->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(Form->lblTimeOut->font().bold());
  EXPECT_EQ(Form->lblTimeOut->geometry().right() + 1, Form->pnlControl->width() - 8);
  // Navigation goes on; every question is shown read-only.
  Key(Qt::Key_F3);
  EXPECT_EQ(Current(), 1);
  EXPECT_TRUE(Viewer()->ReadOnly());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
}

// A change made before the end is not taken afterwards: it is dropped, the question shows its
// last submitted answer again, and the work can be finished.
TEST_F(StudentFormTest, AChangeNotSubmittedInTimeIsDropped) {
  Script.Weights = {1, 1};
  Script.Editable = true;
  Script.TimeLimitDays = 60000 / kMsPerDay;
  Start();
  Submit(3);
  Key(Qt::Key_F2);
  ASSERT_EQ(Current(), 0);
  Change(8);
  ASSERT_TRUE(Form->actAnswer->isEnabled());
  // The end comes between two ticks of the clock: Enter finds it and takes nothing.
  Fake.Ticks += 60000;
  Key(Qt::Key_Return);
  EXPECT_TRUE(Form->TimeOutLocked());
  EXPECT_EQ(Script.Submitted, (std::vector<std::pair<int, int>>{{0, 3}}));
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 3);
  EXPECT_EQ(Viewer()->Edit->text(), QStringLiteral("3"));
  EXPECT_TRUE(Viewer()->ReadOnly());
  EXPECT_FALSE(Form->IsAnswerModified());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  EXPECT_TRUE(Form->actFinish->isEnabled());
  EXPECT_TRUE(Form->btnFinish->isEnabled());
  // The same when the clock itself finds the end: the unanswered question shows no answer.
  delete Form.data();
  Script = TSessionScript();
  Script.TimeLimitDays = 60000 / kMsPerDay;
  Start();
  Change(8);
  Fake.Ticks += 60000;
  Form->UpdateTime();
  Form->UpdateActions();
  EXPECT_EQ(Viewer()->Probe().ProbeState().Value(), 0);
  EXPECT_TRUE(Viewer()->ReadOnly());
  EXPECT_TRUE(Form->actFinish->isEnabled());
  Form->actAnswer->trigger();
  EXPECT_TRUE(Script.Submitted.empty());
  TBoxSeen confirm;
  AnswerNextBox(QMessageBox::Yes, &confirm);
  Key(Qt::Key_F4);
  EXPECT_TRUE(confirm.Seen);
  EXPECT_EQ(Script.Finishes, 1);
}

TEST_F(StudentFormTest, ClosingWithAModifiedAnswerBlinksAndStaysOpen) {
  Script.Weights = {1, 1};
  Start();
  Change(5);
  // F4 does nothing: finishing is disabled while an answer is modified.
  Key(Qt::Key_F4);
  EXPECT_EQ(Form->BlinkCount(), 0);
  EXPECT_FALSE(Form->actFinish->isEnabled());
  EXPECT_FALSE(Form->close());
  ASSERT_TRUE(Form);
  EXPECT_EQ(Script.Finishes, 0);
  // The answer button disappears and reappears three times and ends visible.
  std::vector<bool> visible{Form->btnAnswer->isVisible()};
  EXPECT_TRUE(Form->tmBlink->isActive());
  while (Form->BlinkCount() > 0) {
    Form->AnswerBlinkStep();
    visible.push_back(Form->btnAnswer->isVisible());
  }
  EXPECT_EQ(visible, (std::vector<bool>{false, true, false, true, false, true}));
  EXPECT_FALSE(Form->tmBlink->isActive());
}

TEST_F(StudentFormTest, FinishConfirmationTextsAndCloseProtocol) {
  const struct {
    int unsaved;
    QString text;
    QMessageBox::StandardButton defaultButton;
  } cases[] = {
      {0, QStringLiteral("Завершить работу?\n"), QMessageBox::Yes},
      {2, QStringLiteral("Завершить работу?\n\nПРЕДУПРЕЖДЕНИЕ.\nНесохраненные ответы (2) будут потеряны.\n"),
       QMessageBox::No},
  };
  for (const auto& c : cases) {
    Script = TSessionScript();
    Script.Unsaved = c.unsaved;
    Start();
    TBoxSeen box;
    AnswerNextBox(QMessageBox::No, &box);
    Key(Qt::Key_F4);
    ASSERT_TRUE(box.Seen);
    EXPECT_EQ(box.Title, QStringLiteral("Подтверждение"));
    EXPECT_EQ(box.Text, c.text);
    EXPECT_EQ(box.Icon, QMessageBox::Question);
    EXPECT_EQ(box.Default, c.defaultButton);
    EXPECT_EQ(box.ButtonTexts.size(), 2);
    EXPECT_TRUE(box.ButtonTexts.contains(QStringLiteral("Да")));
    EXPECT_TRUE(Form);
    EXPECT_EQ(Script.Finishes, 0);
    delete Form.data();
  }
  // Yes: Finish runs with results, the window frees itself, session included, and asks the shell
  // to end the program.
  for (const bool closeApplication : {true, false}) {
    Script = TSessionScript();
    Script.CloseApplication = closeApplication;
    Start();
    TCloseCounter shellCloses(Shell.get());
    AnswerNextBox(QMessageBox::Yes);
    EXPECT_TRUE(Form->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Form.isNull());
    EXPECT_EQ(Script.Finishes, 1);
    EXPECT_TRUE(Script.FinishShowResults);
    EXPECT_TRUE(Script.Freed);
    EXPECT_EQ(Shell->WindowCount(), 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shellCloses.Count, closeApplication ? 1 : 0);
  }
}

TEST_F(StudentFormTest, ACloseRequestWhileTheFinishIsAskedLeavesTheWindowOnScreen) {
  Script.Weights = {1, 1};
  Start();
  // The close button of the window's frame pressed while "Завершить работу?" is open: the window
  // manager's request reaches the window itself (the toolkit lets it through while the window is
  // closing), and the student answers No.
  TBoxSeen box;
  AnswerNextBox(QMessageBox::No, &box, [this] {
    QCloseEvent request;
    QCoreApplication::sendEvent(Form->windowHandle(), &request);
  });
  Key(Qt::Key_F4);
  ASSERT_TRUE(box.Seen);
  ASSERT_TRUE(Form);
  EXPECT_EQ(Script.Finishes, 0);
  // The window is still there, on screen, and the work can still be finished.
  EXPECT_TRUE(Form->isVisible());
  ASSERT_NE(Form->windowHandle(), nullptr);
  EXPECT_NE(Form->windowHandle()->handle(), nullptr);
  AnswerNextBox(QMessageBox::Yes);
  Form->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(Form));
  Key(Qt::Key_F4);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Script.Finishes, 1);
  EXPECT_TRUE(Form.isNull());
}

TEST_F(StudentFormTest, ClosingAllFinishesWithoutResults) {
  Script.CloseApplication = false;
  Start();
  AnswerNextBox(QMessageBox::Yes);
  EXPECT_TRUE(Shell->CloseAll());
  EXPECT_TRUE(Form.isNull());
  EXPECT_EQ(Script.Finishes, 1);
  EXPECT_FALSE(Script.FinishShowResults);
}

TEST_F(StudentFormTest, FinishRunsOnceEvenWhenItFails) {
  Script.FailFinish = true;
  Start();
  AnswerNextBox(QMessageBox::Yes);
  EXPECT_EQ(ErrorOf([&] { Form->CloseQuery(); }), "finish failed");
  EXPECT_EQ(Script.Finishes, 1);
  EXPECT_TRUE(Form->Finished());
  EXPECT_TRUE(Viewer()->ReadOnly());
  // Closing again asks nothing, runs nothing and ends the program.
  EXPECT_TRUE(Form->CloseQuery());
  EXPECT_EQ(Script.Finishes, 1);
  EXPECT_TRUE(Form->CloseApplication());
}

TEST_F(StudentFormTest, AQuestionWithoutViewerShowsTheDisplayErrorAndNavigationGoesOn) {
  Script.Weights = {1, 1, 1};
  Script.Orphans = {1};
  Start();
  TLogCapture log;
  Submit(2);
  ASSERT_EQ(Current(), 1);
  EXPECT_EQ(Form->Viewer(), nullptr);
  // The cause is not shown to the student, but it is in the log.
  EXPECT_TRUE(log.Has({"test window, showing the question", "Can't find class \"NoSuchQuestionForm\""}))
      << ::testing::PrintToString(log.Lines);
  EXPECT_TRUE(Form->lblNoViewerClass->isVisible());
  EXPECT_EQ(Form->lblNoViewerClass->text(), QStringLiteral("Ошибка при отображении вопроса."));
  EXPECT_TRUE(Form->actForward->isEnabled());
  EXPECT_TRUE(Form->actFinish->isEnabled());
  EXPECT_FALSE(Form->actAnswer->isEnabled());
  Key(Qt::Key_Return);  // nothing to submit
  Key(Qt::Key_F3);
  EXPECT_EQ(Current(), 2);
  EXPECT_FALSE(Form->lblNoViewerClass->isVisible());
  ASSERT_NE(Viewer(), nullptr);
}

TEST_F(StudentFormTest, BrowsingOpensTheListAndEscapeStaysOnTheQuestion) {
  Script.Weights = {1, 1, 1};
  Start();
  EXPECT_TRUE(Form->btnBrowse->isVisible());
  EXPECT_TRUE(Form->actBrowse->isEnabled());
  bool pressedWhileOpen = false;
  QTimer::singleShot(50, [&] {
    pressedWhileOpen = Form->btnBrowse->isChecked();
    if (QWidget* browser = QApplication::activeModalWidget()) QTest::keyClick(browser, Qt::Key_Escape);
  });
  QTest::mouseClick(Form->btnBrowse, Qt::LeftButton);
  EXPECT_TRUE(pressedWhileOpen);
  EXPECT_FALSE(Form->btnBrowse->isChecked());
  EXPECT_EQ(Current(), 0);
}

// Without the mouse: F5 opens the browser, whose rows the arrows walk and Enter picks; the
// button itself takes the focus by Tab and Enter presses it.
TEST_F(StudentFormTest, TheBrowserIsReachedAndUsedByKeys) {
  Script.Weights = {1, 1, 1};
  Start();
  EXPECT_EQ(Form->actBrowse->shortcut(), QKeySequence(Qt::Key_F5));
  EXPECT_TRUE(Form->btnBrowse->focusPolicy() & Qt::TabFocus);
  auto pickThird = [] {
    QTimer::singleShot(50, [] {
      auto* browser = qobject_cast<TQuestionBrowserForm*>(QApplication::activeModalWidget());
      if (!browser) return;
      QTest::keyClick(browser->lvQuestions, Qt::Key_Down);
      QTest::keyClick(browser->lvQuestions, Qt::Key_Down);
      QTest::keyClick(browser->lvQuestions, Qt::Key_Return);
    });
  };
  pickThird();
  Key(Qt::Key_F5);
  EXPECT_EQ(Current(), 2);
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form));
  Form->btnBrowse->setFocus();
  Form->UpdateActions();
  QTimer::singleShot(50, [] {
    if (QWidget* browser = QApplication::activeModalWidget()) QTest::keyClick(browser, Qt::Key_Escape);
  });
  bool opened = false;
  QTimer::singleShot(20, [&] { opened = QApplication::activeModalWidget() != nullptr; });
  Key(Qt::Key_Return);
  EXPECT_TRUE(opened);
  EXPECT_EQ(Current(), 2);
}

}  // namespace velk::testing
