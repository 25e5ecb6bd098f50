/*
 * Exercises the main window together with the working windows that register with it: bulk closing,
 * end of session, menu and buttons, shortcuts, minimising, focus and painting. A fixture builds a
 * new shell for each test and opens probe windows, which join the shell's list on construction and
 * append to a shared log when asked to close or freed. The shell must exist before a probe is
 * built, because construction raises without one. Either the shell or the test may free a window,
 * so the fixture tracks them through guarded pointers and frees the leftovers before the shell.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QTimer>
#include <QMenu>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/GuiText.h"
#include "gui/windows/Shell.h"
#include "tech/Errors.h"

namespace velk {
namespace {

// A working window that records what the shell asks of it.
class TProbeForm : public TBasicForm {
 public:
  // The log may be null, in which case the probe records nothing. The title set here is the text
  // the window menu shows for it.
  explicit TProbeForm(std::vector<std::string>* log, std::string name)
      : Log(log), Name(std::move(name)) {
    setWindowTitle(QString::fromStdString(Name));
  }
  // Logs before calling OnFree, so when the callback frees another window, this one's entry comes
  // first. The body runs before the base class part is torn down.
  ~TProbeForm() override {
    if (Log) Log->push_back("free " + Name);
    if (OnFree) OnFree();
  }
  bool CloseQuery() override {
    if (Log) Log->push_back("ask " + Name);
    // Sampled while the question is being asked, because the flag is down again by the time
    // CloseAll returns and a test could not see it then.
    if (MainForm()) SawClosingAll = MainForm()->ClosingAll();
    if (Throw) Raise("no");
    return Agree;
  }
  bool HasSelection() const override { return Selection; }
  void CopySelection() override { ++Copies; }
  bool CanSelectAll() const override { return Selection; }
  void SelectAll() override { ++SelectAlls; }

  std::vector<std::string>* Log;
  std::string Name;
  bool Agree = true;
  bool Throw = false;
  bool Selection = false;
  bool SawClosingAll = false;
  int Copies = 0;
  int SelectAlls = 0;
  std::function<void()> OnFree;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { Shell = std::make_unique<TMainForm>(); }
  void TearDown() override {
    // The windows the test and the shell left open are freed with the test.
    for (const QPointer<TProbeForm>& w : Opened)
      if (w) {
        // A callback may hold a plain pointer to another window, so it is dropped before the
        // leftovers are freed in opening order.
        w->OnFree = nullptr;
        delete w.data();
      }
    Shell.reset();
  }
  // Windows are owned by the test until the shell frees them; the pointers go stale then.
  TProbeForm* Open(const std::string& name) {
    auto* w = new TProbeForm(&Log, name);
    Opened.emplace_back(w);
    return w;
  }

  std::unique_ptr<TMainForm> Shell;
  // Probes write here from their destructors, so they must be gone before this vector is. TearDown
  // sees to that while the members still exist.
  std::vector<std::string> Log;
  // An entry turns null when its window is destroyed, whoever does it, which keeps TearDown from
  // freeing a window twice.
  std::vector<QPointer<TProbeForm>> Opened;
};

TEST_F(ShellTest, RegistrationKeepsOrderAndFreeingUnregisters) {
  TProbeForm* a = Open("a");
  TProbeForm* b = Open("b");
  TProbeForm* c = Open("c");
  ASSERT_EQ(Shell->WindowCount(), 3);
  EXPECT_EQ(Shell->Window(0), a);
  EXPECT_EQ(Shell->Window(2), c);
  EXPECT_TRUE(b->Registered());
  QPointer<QToolButton> button = Shell->WindowButton(b);
  ASSERT_FALSE(button.isNull());
  delete b;
  ASSERT_EQ(Shell->WindowCount(), 2);
  EXPECT_EQ(Shell->Window(1), c);
  EXPECT_TRUE(button.isNull());
}

TEST_F(ShellTest, RegisteringTwiceAndMissingShellAreAssertions) {
  TProbeForm* a = Open("a");
  try {
    Shell->RegisterWindow(a);
    FAIL() << "second registration accepted";
  } catch (const EVelkError& e) {
    // The whole text is compared, so the unit name and line number in it are part of the expected
    // behaviour.
    EXPECT_EQ(e.Message(), "Assertion failure (mod/uniShell/uniShell_Main, line 365)");
  }
  // The rejected call leaves the list as it was, with a in it once.
  EXPECT_EQ(Shell->WindowCount(), 1);
  delete a;
  Shell.reset();
  try {
    // The constructor throws, so orphan never comes to exist and its destructor does not run.
    TProbeForm orphan(nullptr, "x");
    FAIL() << "working window without a shell";
  } catch (const EVelkError& e) {
    EXPECT_EQ(e.Message(), "Assertion failure (mod/uniShell/uniShell_Basic, line 92)");
  }
}

// CloseAll asks in list order and stops at the first refusal; only a unanimous answer frees the
// windows, from the last to the first.
TEST_F(ShellTest, CloseAllRefusalsAndAgreement) {
  // With refuser 1, w0 agrees, w1 refuses and w2 is not asked, which gives two entries and no
  // "free" line.
  const struct {
    int refuser;  // -1: nobody refuses
    std::vector<std::string> log;
  } cases[] = {
      {0, {"ask w0"}},
      {1, {"ask w0", "ask w1"}},
      {2, {"ask w0", "ask w1", "ask w2"}},
      {-1, {"ask w0", "ask w1", "ask w2", "free w2", "free w1", "free w0"}},
  };
  for (const auto& c : cases) {
    Log.clear();
    std::vector<TProbeForm*> w;
    for (int i = 0; i < 3; ++i) w.push_back(Open(std::string("w").append(std::to_string(i))));
    if (c.refuser >= 0) w[static_cast<size_t>(c.refuser)]->Agree = false;
    const bool closed = Shell->CloseAll();
    EXPECT_EQ(closed, c.refuser < 0) << c.refuser;
    EXPECT_EQ(Log, c.log) << c.refuser;
    EXPECT_FALSE(Shell->ClosingAll());
    if (closed) {
      EXPECT_EQ(Shell->WindowCount(), 0);
    } else {
      EXPECT_EQ(Shell->WindowCount(), 3);
      // w0 is asked in every case, so it can always witness the flag. The pointers in w may be
      // used only in this branch; after an agreed close they dangle.
      EXPECT_TRUE(w[0]->SawClosingAll);
      // Windows left registered would be counted in the next round, which expects exactly three
      // again.
      for (TProbeForm* f : w) {
        f->Log = nullptr;
        delete f;
      }
    }
  }
}

TEST_F(ShellTest, CloseAllClearsItsFlagOnFailureAndCopesWithWindowsFreeingOthers) {
  TProbeForm* a = Open("a");
  a->Throw = true;
  // The error from CloseQuery passes through CloseAll to the caller, and the flag must still be
  // cleared on that way out.
  EXPECT_THROW(Shell->CloseAll(), EVelkError);
  EXPECT_FALSE(Shell->ClosingAll());
  a->Throw = false;
  Log.clear();
  // Freeing the last window frees the middle one as well.
  TProbeForm* b = Open("b");
  TProbeForm* c = Open("c");
  // As the last in the list c is freed first, and its callback removes b, the next one due. The
  // shell must then go on to a without touching b, hence a single "free b" in the log.
  c->OnFree = [b] { delete b; };
  EXPECT_TRUE(Shell->CloseAll());
  EXPECT_EQ(Shell->WindowCount(), 0);
  EXPECT_EQ(Log, (std::vector<std::string>{"ask a", "ask b", "ask c", "free c", "free b", "free a"}));
}

TEST_F(ShellTest, ClosingTheShellNeedsCloseAll) {
  TProbeForm* a = Open("a");
  a->Agree = false;
  EXPECT_FALSE(Shell->close());
  EXPECT_EQ(Shell->WindowCount(), 1);
  a->Agree = true;
  Shell->FileExit->trigger();
  EXPECT_EQ(Shell->WindowCount(), 0);
}

TEST_F(ShellTest, EndOfSessionAsksTheWindows) {
  TProbeForm* a = Open("a");
  a->Agree = false;
  EXPECT_FALSE(Shell->QueryEndSession());
  EXPECT_EQ(Shell->WindowCount(), 1);
  // An open modal dialog refuses without asking anybody.
  Log.clear();
  // The window would agree now, so the refusal below can come only from the dialog.
  a->Agree = true;
  QDialog dialog;
  dialog.setModal(true);
  dialog.show();
  ASSERT_TRUE(QApplication::activeModalWidget() != nullptr);
  EXPECT_FALSE(Shell->QueryEndSession());
  EXPECT_TRUE(Log.empty());
  dialog.hide();
  EXPECT_TRUE(Shell->QueryEndSession());
  EXPECT_EQ(Shell->WindowCount(), 0);
}

// Once the windows agreed and are gone, the program ends even when the desktop goes on after all.
TEST_F(ShellTest, AnAgreedEndOfSessionEndsTheProgramLoop) {
  Open("a");
  bool agreed = false;
  // The timer fires only once exec() is running, so the query is made inside the loop. A request
  // to quit made before the loop starts would have no effect.
  QTimer::singleShot(0, Shell.get(), [&] { agreed = Shell->QueryEndSession(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // If the shell does not end the loop, this does so after ten seconds with code 7, and the test
  // fails on the exit code instead of hanging.
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  watchdog.start(10000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  watchdog.stop();
  EXPECT_TRUE(agreed);
  EXPECT_EQ(Shell->WindowCount(), 0);
}

TEST_F(ShellTest, WindowButtonCaptions) {
  // Captions are cut to 25 characters, and only a cut one gets a tooltip with the full text. The
  // 25 Cyrillic letters stay whole although they take 50 bytes in UTF-8, so the limit counts
  // characters, not bytes.
  const struct {
    QString caption;
    QString button;
    QString tooltip;
  } cases[] = {
      {QString(), ResText(6012), QString()},
      {QStringLiteral("Short"), QStringLiteral("Short"), QString()},
      {QString(25, QChar(u'Ж')), QString(25, QChar(u'Ж')), QString()},
      {QStringLiteral("123456789012345678901234567890"), QStringLiteral("1234567890123456789012345"),
       QStringLiteral("123456789012345678901234567890")},
  };
  TProbeForm* a = Open("a");
  for (const auto& c : cases) {
    a->setWindowTitle(c.caption);
    QToolButton* button = Shell->WindowButton(a);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text().toStdString(), c.button.toStdString());
    EXPECT_EQ(button->toolTip().toStdString(), c.tooltip.toStdString());
  }
  EXPECT_EQ(ResText(6012).toStdString(), "<без имени>");
}

TEST_F(ShellTest, WindowMenuListsUpToTwentyWindows) {
  std::vector<TProbeForm*> windows;
  for (int i = 0; i < 22; ++i) windows.push_back(Open(std::string("w").append(std::to_string(i))));
  Shell->WindowNext->trigger();  // makes w1 current
  Shell->FillWindowMenu();
  const QList<QAction*> entries = Shell->WindowMenu->actions();
  // The total equals the number of windows opened only by coincidence: w20 and w21 have no entry.
  ASSERT_EQ(entries.size(), 22);  // 20 windows, a separator, "Следующее"
  EXPECT_EQ(entries[0]->text().toStdString(), "w0");
  EXPECT_EQ(entries[19]->text().toStdString(), "w19");
  EXPECT_TRUE(entries[20]->isSeparator());
  EXPECT_EQ(entries[21], Shell->WindowNext);
  EXPECT_EQ(Shell->WindowNext->text().toStdString(), "Следующее");
  for (int i = 0; i < 20; ++i) EXPECT_EQ(entries[i]->isChecked(), i == 1) << i;
  // Choosing an entry brings its window up.
  entries[5]->trigger();
  EXPECT_TRUE(windows[5]->isVisible());
  // A freed window leaves the menu.
  delete windows[0];
  // FillWindowMenu is not called again here: freeing the window is enough to update the menu, and
  // w1 moves up to the first place.
  EXPECT_EQ(Shell->WindowMenu->actions()[0]->text().toStdString(), "w1");
}

TEST_F(ShellTest, WindowNextCyclesThroughTheList) {
  TProbeForm* a = Open("a");
  TProbeForm* b = Open("b");
  TProbeForm* c = Open("c");
  EXPECT_EQ(Shell->CurrentWindow(), nullptr);
  // With no current window the one after the first is taken.
  const TBasicForm* expected[] = {b, c, a, b};
  for (const TBasicForm* e : expected) {
    Shell->WindowNext->trigger();
    EXPECT_EQ(Shell->CurrentWindow(), e);
    EXPECT_TRUE(Shell->CurrentWindow()->isVisible());
  }
  // b is the current window at this point; freeing it leaves none current instead of passing the
  // role to a neighbour.
  delete b;
  EXPECT_EQ(Shell->CurrentWindow(), nullptr);
  delete a;
  delete c;
  Shell->UpdateActions();
  EXPECT_FALSE(Shell->WindowNext->isEnabled());
  EXPECT_FALSE(Shell->FileCloseAll->isEnabled());
  EXPECT_TRUE(Shell->FileExit->isEnabled());
}

// The shell is hidden, as in the player: its shortcuts act in the active working window only when
// the window has something to act on; otherwise the key goes on to the focused control.
TEST_F(ShellTest, ShortcutsReachTheWindowOnlyWhenEnabled) {
  TProbeForm* a = Open("a");
  auto* button = new QPushButton(QStringLiteral("x"), a);
  int keysAtButton = 0;
  struct Counter : QObject {
    int* Count;
    explicit Counter(int* c) : Count(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      // Modifier presses that the key clicks send first do not count.
      if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() < Qt::Key_Shift) ++*Count;
      return false;
    }
  } counter(&keysAtButton);
  button->installEventFilter(&counter);
  a->show();
  a->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(a));
  button->setFocus();
  EXPECT_EQ(Shell->CurrentWindow(), a);

  // With nothing selected both keys pass the shell by and reach the button, which makes the count
  // 2.
  QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(button, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(a->Copies, 0);
  EXPECT_EQ(a->SelectAlls, 0);
  EXPECT_EQ(keysAtButton, 2);

  // From here the shortcuts consume the keys: each action runs once and the button's count stays
  // at 2.
  a->Selection = true;
  QTest::keyClick(button, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(button, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(a->Copies, 1);
  EXPECT_EQ(a->SelectAlls, 1);
  EXPECT_EQ(keysAtButton, 2);
  EXPECT_FALSE(Shell->isVisible());
}

TEST_F(ShellTest, MinimisingWithTheShellHiddenMinimisesTheApplication) {
  TProbeForm* a = Open("a");
  TProbeForm* b = Open("b");
  b->show();
  a->show();
  a->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(a));
  ASSERT_EQ(Shell->CurrentWindow(), a);
  // Minimising one window takes b along, and the shell remembers a as the window that started it.
  // Restoring a brings both back.
  a->showMinimized();
  EXPECT_TRUE(Shell->ApplicationMinimized());
  EXPECT_EQ(Shell->MinimizedWindow(), a);
  EXPECT_TRUE(b->isMinimized());
  a->RestoreAndShow();
  EXPECT_FALSE(Shell->ApplicationMinimized());
  EXPECT_FALSE(a->isMinimized());
  EXPECT_FALSE(b->isMinimized());
  EXPECT_EQ(Shell->CurrentWindow(), a);
}

// Restoring the application, or Ctrl+F6, brings the window back with the focus where it was: on
// the control the student was typing into, not on the window itself.
TEST_F(ShellTest, RestoringAndWindowNextGiveTheFocusBackToTheControlThatHadIt) {
  TProbeForm* a = Open("a");
  auto* edit = new QLineEdit(a);
  // A second control that can take the focus, so that the line edit is not the only candidate when
  // the window returns.
  new QPushButton(QStringLiteral("x"), a);
  a->show();
  a->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(a));
  edit->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), edit);
  a->showMinimized();
  ASSERT_TRUE(Shell->ApplicationMinimized());
  a->RestoreAndShow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(a));
  EXPECT_EQ(QApplication::focusWidget(), edit);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
  EXPECT_EQ(edit->text(), QStringLiteral("ab"));
  // With one window in the list the next one after a is a itself. The key goes to the native
  // window, so Qt routes it through shortcuts and focus as it would real input.
  QTest::keyClick(a->windowHandle(), Qt::Key_F6, Qt::ControlModifier);
  ASSERT_EQ(Shell->CurrentWindow(), a);
  EXPECT_EQ(QApplication::focusWidget(), edit);
  QTest::keyClick(a->windowHandle(), Qt::Key_C);
  // The letter is appended, so the edit also kept its cursor and had no text selected; a selection
  // would have been replaced, leaving just "c".
  EXPECT_EQ(edit->text(), QStringLiteral("abc"));
}

TEST_F(ShellTest, ActionsFollowTheWindowsWhenTheLoopIsIdle) {
  TProbeForm* a = Open("a");
  a->show();
  a->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(a));
  QCoreApplication::processEvents();
  EXPECT_FALSE(Shell->EditCopy->isEnabled());
  a->Selection = true;
  // Nothing tells the shell; the next idle moment of a running loop does.
  QEventLoop loop;
  // Thirty milliseconds give the loop time to run out of events and go idle, which is when the
  // actions are refreshed.
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_TRUE(Shell->EditCopy->isEnabled());
  EXPECT_TRUE(Shell->EditCut->isEnabled());
  EXPECT_FALSE(Shell->EditPaste->isEnabled());
}

TEST_F(ShellTest, MaximisingWithTheShellHiddenTakesTheWorkArea) {
  TProbeForm* a = Open("a");
  // While the shell is hidden the full-screen setting makes no difference: on or off, the
  // maximised geometry is the screen's available area.
  a->SetFullScreen(true);
  const QRect work = a->screen()->availableGeometry();
  EXPECT_EQ(a->MaximizedGeometry(), work);
  a->SetFullScreen(false);
  EXPECT_EQ(a->MaximizedGeometry(), work);
  a->Maximize();
  QCoreApplication::processEvents();
  EXPECT_EQ(a->frameGeometry(), work);
}

TEST_F(ShellTest, WorkingWindowPaintsInButtonFaceColour) {
  TProbeForm* a = Open("a");
  EXPECT_EQ(a->size(), QSize(339, 176));
  // grab() renders the widget into a pixmap, so the window need not be shown. The probe has no
  // child controls, and its centre pixel is plain background.
  const QImage image = a->grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor(212, 208, 200));
}

}  // namespace
}  // namespace velk
