// The test-taking window as assistive technology reads it: its buttons, the clock announcing the
// time running out, the question diagram as a list of cells with their numbers and states; and
// Enter left to a drag viewer that holds an item.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>
#include <vector>

#include "StudentFormProbes.h"
#include "gui/controls/Accessibility.h"
#include "gui/viewers/SequenceQuestionForm.h"
#include "gui/windows/Shell.h"
#include "gui/windows/TestStudentForm.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "questions/Sequence.h"
#include "session/Session.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk::testing {
namespace {

constexpr double kMsPerDay = 86400000.0;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }
QAccessibleInterface* Iface(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

class StudentFormAccessibility : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterProbeClasses();
    Shell = std::make_unique<TMainForm>();
    Fake.Ticks = 1000;
    UsePlatform.emplace(Fake);
    Watch.emplace([this](QAccessibleEvent& e) { Events.push_back({e.type(), e.accessibleInterface()}); });
  }
  void TearDown() override {
    Watch.reset();
    delete Form.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Shell.reset();
    UsePlatform.reset();
  }
  void Start(std::unique_ptr<TvkTestSessionConnector> connector) {
    Form = new TvkTestStudentForm();
    Form->setWindowTitle(QStringLiteral("Тест"));
    Form->SetConnector(std::move(connector));
    Form->StartSession();
    Form->show();
    Form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form));
    Form->UpdateActions();
  }
  void Key(int key) {
    QTest::keyClick(Form->windowHandle(), Qt::Key(key));
    if (Form) Form->UpdateActions();
  }
  int Count(QAccessible::Event type, QAccessibleInterface* iface) const {
    int n = 0;
    for (const auto& [t, i] : Events) n += t == type && i == iface;
    return n;
  }

  TSessionScript Script;
  std::unique_ptr<TMainForm> Shell;
  TFakePlatform Fake;
  std::optional<TPlatformOverride> UsePlatform;
  QPointer<TvkTestStudentForm> Form;
  std::vector<std::pair<QAccessible::Event, QAccessibleInterface*>> Events;
  std::optional<TAccessibilityObserverOverride> Watch;
};

TEST_F(StudentFormAccessibility, ButtonsAreNamedByTheirCaptionsAndDescribedByTheirHints) {
  Start(std::make_unique<TScriptedSession>(Script));
  const struct {
    QWidget* Button;
    QAccessible::Role Role;
    const char* Name;
    const char* Description;
  } cases[] = {
      {Form->btnAnswer, QAccessible::Button, "Ответить", ""},
      {Form->btnBack, QAccessible::Button, "Назад", "Перейти к предыдущему вопросу"},
      {Form->btnForward, QAccessible::Button, "Вперед", "Перейти к следующему вопросу"},
      {Form->btnFinish, QAccessible::Button, "Завершить работу", ""},
      {Form->btnBrowse, QAccessible::CheckBox, "Обзор", ""},  // a toggle: it stays down while the list is open
  };
  for (const auto& c : cases) {
    QAccessibleInterface* iface = Iface(c.Button);
    ASSERT_NE(iface, nullptr) << c.Name;
    EXPECT_EQ(iface->role(), c.Role) << c.Name;
    EXPECT_EQ(iface->text(QAccessible::Name), U(c.Name));
    EXPECT_EQ(iface->text(QAccessible::Description), U(c.Description)) << c.Name;
  }
  // The answer button is unavailable until the answer changes.
  EXPECT_TRUE(Iface(Form->btnAnswer)->state().disabled);
  EXPECT_EQ(Iface(Form->lblQuestionOrdinal)->text(QAccessible::Name), U("Вопрос 1 из 3"));
}

// The clock reads the time left; when it starts showing seconds and when it reaches zero it says
// so, once each, with an alert.
TEST_F(StudentFormAccessibility, TheClockAnnouncesTheTimeRunningOut) {
  Script.TimeLimitDays = 120000 / kMsPerDay;
  Start(std::make_unique<TScriptedSession>(Script));
  QAccessibleInterface* clock = Iface(Form->lblTime);
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->role(), QAccessible::Clock);
  EXPECT_EQ(clock->text(QAccessible::Name), U("Оставшееся время: 00:02"));
  EXPECT_EQ(clock->text(QAccessible::Description), QString());
  EXPECT_EQ(Iface(Form->pgbTime)->text(QAccessible::Name), U("Оставшееся время"));
  const struct {
    uint32_t ElapsedMs;
    const char* Name;
    const char* Description;
    int Alerts;
  } steps[] = {
      {60000, "Оставшееся время: 00:01", "", 0},
      {30000, "Оставшееся время: 00:00:30", "Время на исходе", 1},
      {10000, "Оставшееся время: 00:00:20", "Время на исходе", 1},
      {20000, "Оставшееся время: 00:00:00", "Время истекло", 2},
      {1000, "Оставшееся время: 00:00:00", "Время истекло", 2},
  };
  for (const auto& s : steps) {
    Fake.Ticks += s.ElapsedMs;
    Form->UpdateTime();
    EXPECT_EQ(clock->text(QAccessible::Name), U(s.Name));
    EXPECT_EQ(clock->text(QAccessible::Description), U(s.Description));
    EXPECT_EQ(Count(QAccessible::Alert, clock), s.Alerts) << s.Name;
  }
  EXPECT_GT(Count(QAccessible::NameChanged, clock), 0);
}

// The diagram is a list with a cell per question: its number, its state, the current one
// selected, and a press on a cell going to its question.
TEST_F(StudentFormAccessibility, TheDiagramCellsTellTheirNumberAndState) {
  Script.Weights = {1, 2, 1};
  Script.Score = [](int index, int) { return index == 0 ? 1.0f : -1.0f; };
  Start(std::make_unique<TScriptedSession>(Script));
  QAccessibleInterface* diagram = Iface(Form->pbxDiagram);
  ASSERT_NE(diagram, nullptr);
  EXPECT_EQ(diagram->role(), QAccessible::List);
  EXPECT_EQ(diagram->text(QAccessible::Name), U("Вопросы"));
  ASSERT_EQ(diagram->childCount(), 3);
  const std::vector<int> lefts = Form->GetDiagramCells();
  for (int i = 0; i < 3; ++i) {
    QAccessibleInterface* cell = diagram->child(i);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->role(), QAccessible::ListItem);
    EXPECT_EQ(cell->text(QAccessible::Name), QStringLiteral("Вопрос %1").arg(i + 1));
    EXPECT_EQ(cell->text(QAccessible::Description), U("Не отвечен"));
    EXPECT_EQ(cell->state().selected, i == 0);
    EXPECT_EQ(cell->parent(), diagram);
    EXPECT_EQ(diagram->indexOfChild(cell), i);
    const QRect global = cell->rect();
    EXPECT_EQ(global.left(), Form->pbxDiagram->mapToGlobal(QPoint(lefts[size_t(i)], 0)).x());
    EXPECT_EQ(global.width(), lefts[size_t(i) + 1] - lefts[size_t(i)]);
    EXPECT_EQ(diagram->childAt(global.center().x(), global.center().y()), cell);
  }
  // Question 1 answered (its score shown), the window moves on to question 2; question 3 is
  // answered without a score.
  Events.clear();
  static_cast<TWindowProbeForm*>(Form->Viewer())->SetAnswer(5);
  Form->UpdateActions();
  Key(Qt::Key_Return);
  EXPECT_EQ(diagram->child(0)->text(QAccessible::Description), U("Отвечен, результат: 100 %"));
  EXPECT_EQ(Count(QAccessible::DescriptionChanged, diagram->child(0)), 1);
  EXPECT_FALSE(diagram->child(0)->state().selected);
  EXPECT_TRUE(diagram->child(1)->state().selected);
  EXPECT_EQ(Count(QAccessible::StateChanged, diagram->child(1)), 1);
  EXPECT_EQ(Count(QAccessible::DescriptionChanged, diagram->child(1)), 0);
  // A press on the third cell goes to question 3, as a click does.
  diagram->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(Form->Stage().CurrentIndex, 2);
  static_cast<TWindowProbeForm*>(Form->Viewer())->SetAnswer(6);
  Form->UpdateActions();
  Key(Qt::Key_Return);
  EXPECT_EQ(diagram->child(2)->text(QAccessible::Description), U("Отвечен"));
}

// A drag viewer holding an item by the keys takes Enter to drop it, even with the answer changed
// (the answer button enabled); the next Enter answers.
TEST_F(StudentFormAccessibility, EnterDropsAHeldItemBeforeItAnswers) {
  auto test = std::make_unique<TvkTest>();
  auto q = std::make_unique<TSequenceQuestion>();
  q->Question().SetPlainText(Utf8ToCp1251("Order them."));
  for (const char* text : {"Alpha", "Beta"}) {
    auto item = std::make_unique<TContentItem>();
    item->Content().SetPlainText(text);
    q->Sequence().Add(std::move(item));
  }
  test->Section().AddQuestion(std::move(q));
  Start(std::make_unique<TvkLocalTestSessionConnector>(std::move(test), std::make_unique<TvkTestProfile>(), false));
  auto* viewer = dynamic_cast<TSequenceQuestionForm*>(Form->Viewer());
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->sbxItems->hasFocus());
  // The first item into place 1 with Space: the answer changed.
  for (int key : {Qt::Key_Space, Qt::Key_Left, Qt::Key_Space}) Key(key);
  ASSERT_TRUE(Form->IsAnswerModified());
  ASSERT_TRUE(Form->btnAnswer->isEnabled());
  // The other one, from the free column, held over place 2: Enter drops it.
  for (int key : {Qt::Key_Right, Qt::Key_Space, Qt::Key_Left, Qt::Key_Down}) Key(key);
  ASSERT_TRUE(viewer->KeyHeld());
  ASSERT_EQ(viewer->KeyTarget(), 1);
  Key(Qt::Key_Return);
  EXPECT_FALSE(viewer->KeyHeld());
  EXPECT_FALSE(Form->IsAnswered(0));
  const auto& placed = static_cast<TSequenceQuestion*>(Form->Question())->SequenceState().Answer();
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_NE(placed[0], -1);
  EXPECT_NE(placed[1], -1);
  Key(Qt::Key_Return);
  EXPECT_TRUE(Form->IsAnswered(0));
}

}  // namespace
}  // namespace velk::testing
