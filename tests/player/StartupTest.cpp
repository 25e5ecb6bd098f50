// The player's start-up: the switch, the checks made when the shell is created (through a fake
// platform, boxes answered as a person would), the embedded test and the session's window, and the
// application's guard against errors of event handlers.
#include <gtest/gtest.h>

#include <QScreen>
#include <unistd.h>

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/TestBoxes.h"
#include "gui/app/Startup.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/MessageBoxes.h"
#include "gui/windows/AppIcon.h"
#include "gui/windows/Shell.h"
#include "gui/windows/TestStudentForm.h"
#include "model/MiniQuestion.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "questions/ChoiceQuestion.h"
#include "session/Session.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/FormatSettings.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk::testing {
namespace {

// Literals here are UTF-8, while the program keeps its texts in code page 1251. Without the
// conversion Cyrillic text would be wrong; plain ASCII such as "4" needs none.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }

// A scratch directory, removed afterwards; the working directory is restored too.
class TScratchDir {
 public:
  // mkdtemp replaces the X's inside tmpl's own buffer and returns a pointer to it, so the name is
  // copied into Dir before tmpl goes away. The working directory is noted because the start-up
  // checks change it.
  TScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velk-player-XXXXXX").string();
    Dir = mkdtemp(tmpl.data());
    Cwd = std::filesystem::current_path();
  }
  // Leaves the scratch directory before removing it, so that the process is not left with a
  // working directory that no longer exists.
  ~TScratchDir() {
    std::filesystem::current_path(Cwd);
    std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  std::filesystem::path Cwd;
};

// Collects the test windows among the application's top-level widgets. The pointers own nothing,
// and the list is a snapshot: it has to be fetched again after windows are opened or deleted.
std::vector<TvkTestStudentForm*> TestWindows() {
  std::vector<TvkTestStudentForm*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TvkTestStudentForm*>(w)) out.push_back(form);
  return out;
}

TEST(PlayerSwitch, ReportLeaksAfterAMinusInAnyCase) {
  const struct {
    std::vector<std::string> args;
    bool on;
  } cases[] = {
      {{"-reportleaks"}, true},   {{"-REPORTLEAKS"}, true},   {{"-ReportLeaks"}, true},
      {{"x", "-reportLeaks"}, true}, {{"/reportleaks"}, false}, {{"reportleaks"}, false},
      {{"--reportleaks"}, false}, {{"-reportleaksx"}, false}, {{"-report"}, false},
      {{}, false},
  };
  // back() on an empty vector is undefined, so the row without arguments gets an empty label.
  for (const auto& c : cases) EXPECT_EQ(HasReportLeaksSwitch(c.args), c.on) << (c.args.empty() ? "" : c.args.back());
}

// A test file given by name: the one argument that is not the switch, made absolute against the
// directory the player was started in.
TEST(PlayerSwitch, TestFileArgument) {
  const struct {
    std::vector<std::string> args;
    const char* file;
  } cases[] = {
      {{}, ""},
      {{"-reportleaks"}, ""},
      {{"exam.velk"}, "/home/student/exam.velk"},
      {{"-ReportLeaks", "sub/exam.velk"}, "/home/student/sub/exam.velk"},
      {{"/media/stick/exam", "-reportleaks"}, "/media/stick/exam"},
      {{"first.velk", "second.velk"}, "/home/student/first.velk"},
  };
  // The rows cover a relative name joined to the directory, an absolute name kept as it is, the
  // switch skipped on either side of the name, and the first of two names winning.
  for (const auto& c : cases) EXPECT_EQ(TestFileArgument(c.args, "/home/student"), c.file);
  // The root already ends in a slash, so none is added: "/exam.velk" and not "//exam.velk".
  EXPECT_EQ(TestFileArgument({"exam.velk"}, "/"), "/exam.velk");
}

class StartupChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the directory exists; no program file is created in it. The checks are expected to make
    // this directory the current one.
    Fake.ExePath = Scratch.Dir + "/velkPlayerFull";
    Use.emplace(Fake);
  }
  void TearDown() override { Use.reset(); }

  // Runs the checks, answering a box (if one comes) with button.
  bool Run(QMessageBox::StandardButton button, TBoxSeen& seen) {
    // The timer waits for a box to answer. If none came it must be deleted, or it could answer the
    // box of a later case. The QPointer becomes null if the timer has already been deleted, and
    // deleting null does nothing.
    QPointer<QTimer> waiting = AnswerNextBox(button, &seen);
    const bool ready = RunStartupChecks();
    delete waiting.data();
    return ready;
  }

  // Members are destroyed in reverse order: Use first, then Fake, and the scratch directory last,
  // after whatever worked with it.
  TScratchDir Scratch;
  TFakePlatform Fake;
  std::optional<TPlatformOverride> Use;
};

TEST_F(StartupChecks, PassingChecksSetTheFloatingPointUnitTheDirectoryAndTheFormats) {
  TFormatSettingsOverride blank(TFormatSettings{});
  TBoxSeen seen;
  EXPECT_TRUE(Run(QMessageBox::Ok, seen));
  EXPECT_FALSE(seen.Seen);
  EXPECT_EQ(Fake.FpuWords, std::vector<uint16_t>{0x1332});
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(Scratch.Dir));
  EXPECT_EQ(ProgramDirectory(), Scratch.Dir);
  const TFormatSettings& f = FormatSettings();
  EXPECT_EQ(Cp1251ToUtf8(f.ShortMonthNames[0]), "янв");
  EXPECT_EQ(Cp1251ToUtf8(f.ShortMonthNames[4]), "май");
  EXPECT_EQ(Cp1251ToUtf8(f.ShortMonthNames[11]), "дек");
  EXPECT_EQ(f.ThousandSeparator, ' ');
  EXPECT_EQ(f.DecimalSeparator, '.');
}

TEST_F(StartupChecks, RefusalsShowTheirBoxInOrderAndStopTheStart) {
  // Serves as the expected caption and, in the loop, to pick out the rows that need the extra
  // checks of the scaling box.
  const QString scaling = QStringLiteral("Требуется стандартный масштаб шрифтов");
  // The rows also fix the order of the checks: locale, version, scaling. Russian with version 4.0
  // of Win9x at 120 dpi fails the last two and must show the version's box.
  const struct {
    uint32_t locale;
    TOsVersion version;
    int dpi;
    QMessageBox::StandardButton answer;
    bool ready;
    QString caption;  // empty: no box
    // An empty part is contained in every text, so the last row checks no wording beyond the
    // common opening.
    QString textPart;
  } cases[] = {
      {kLocaleEnglishUS, {5, 1, kPlatformWinNT}, 96, QMessageBox::Ok, false, QStringLiteral("Выбор языка"),
       QStringLiteral("Для работы этой программы необходимо выбрать в Windows русский язык")},
      // The locale is checked first: its box alone appears.
      {kLocaleEnglishUS, {4, 0, kPlatformWinNT}, 120, QMessageBox::Ok, false, QStringLiteral("Выбор языка"),
       QStringLiteral("Язык программ, не поддерживающих Юникод")},
      {kLocaleRussian, {4, 0, kPlatformWinNT}, 96, QMessageBox::Ok, false,
       QStringLiteral("Несовместимая операционная система"), QStringLiteral("Эта программа несовместима с Windows NT 4.\n\n")},
      {kLocaleRussian, {4, 0, kPlatformWin9x}, 120, QMessageBox::Ok, false,
       QStringLiteral("Несовместимая операционная система"), QStringLiteral("несовместима с Windows 95.")},
      // Version 4.0 of Linux is no old Windows.
      {kLocaleRussian, {4, 0, kPlatformLinux}, 96, QMessageBox::Ok, true, QString(), QString()},
      {kLocaleRussian, {4, 10, kPlatformWin9x}, 96, QMessageBox::Ok, true, QString(), QString()},
      {kLocaleRussian, {6, 1, kPlatformLinux}, 120, QMessageBox::No, false, scaling,
       QStringLiteral("\n\nПродолжить выполнение программы?")},
      {kLocaleRussian, {6, 1, kPlatformLinux}, 120, QMessageBox::Yes, true, scaling,
       QStringLiteral(" - Ответьте \"Да\" на предложение перезагрузить компьютер.")},
      {kLocaleRussian, {6, 1, kPlatformLinux}, 144, QMessageBox::NoButton, false, scaling, QString()},
  };
  // One fake serves all rows, so each row sets all three values and nothing carries over from the
  // row before.
  for (const auto& c : cases) {
    Fake.LocaleId = c.locale;
    Fake.Version = c.version;
    Fake.Dpi = c.dpi;
    TBoxSeen seen;
    // For the scaling box the answer decides: the same 120 dpi gives false after No and true after
    // Yes. The other boxes stop the start although they are answered with Ok.
    EXPECT_EQ(Run(c.answer, seen), c.ready) << c.caption.toStdString();
    EXPECT_EQ(seen.Seen, !c.caption.isEmpty()) << c.caption.toStdString();
    // Rows that expect no box end here, as there is nothing more to compare.
    if (!seen.Seen) continue;
    EXPECT_EQ(seen.Title, c.caption);
    EXPECT_EQ(seen.Icon, QMessageBox::Warning);
    EXPECT_TRUE(seen.Text.contains(c.textPart)) << seen.Text.toStdString();
    if (c.caption == scaling) {
      EXPECT_EQ(seen.Buttons, QMessageBox::Yes | QMessageBox::No);
      // No is the default, so a person who just presses Enter does not go on with the unsupported
      // scaling.
      EXPECT_EQ(seen.Default, QMessageBox::No);
      EXPECT_TRUE(seen.Text.startsWith(QStringLiteral("В Windows включено нестандартное масштабирование шрифтов")));
    }
  }
}

// The scaling setting: crisp unless VELK_SCALING says "off" (any letter case, blanks around);
// other values are the default with a warning. Off leaves the toolkit's scaling off.
TEST(ScalingSetting, FromTheEnvironment) {
  const QByteArray saved = qgetenv("VELK_SCALING");
  const bool wasSet = qEnvironmentVariableIsSet("VELK_SCALING");
  const struct {
    const char* Value;  // nullptr: unset
    TScaling Scaling;
    bool Warns;
  } cases[] = {{nullptr, TScaling::Crisp, false}, {"", TScaling::Crisp, false},      {"crisp", TScaling::Crisp, false},
               {"CRISP", TScaling::Crisp, false}, {"off", TScaling::Off, false},     {" Off ", TScaling::Off, false},
               {"2", TScaling::Crisp, true},      {"offf", TScaling::Crisp, true}};
  for (const auto& c : cases) {
    if (c.Value)
      qputenv("VELK_SCALING", c.Value);
    else
      qunsetenv("VELK_SCALING");
    std::string warning;
    EXPECT_EQ(ScalingFromEnvironment(&warning), c.Scaling) << (c.Value ? c.Value : "unset");
    EXPECT_EQ(!warning.empty(), c.Warns) << (c.Value ? c.Value : "unset");
    if (c.Warns) {
      EXPECT_NE(warning.find("\"crisp\" is used"), std::string::npos) << warning;
    }
  }
  const QByteArray toolkit = qgetenv("QT_ENABLE_HIGHDPI_SCALING");
  qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
  ApplyScaling(TScaling::Off);
  EXPECT_EQ(qgetenv("QT_ENABLE_HIGHDPI_SCALING"), QByteArray("0"));
  // Fonts in points and the style's metrics are taken at 96 dpi too; the start-up check still
  // sees the screen's own resolution.
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_Use96Dpi));
  (void)TGuiPlatform().LogicalDpi();
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_Use96Dpi));
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, false);
  qputenv("QT_ENABLE_HIGHDPI_SCALING", toolkit);
  if (wasSet)
    qputenv("VELK_SCALING", saved);
  else
    qunsetenv("VELK_SCALING");
}

TEST_F(StartupChecks, AnErrorIsShownInTheErrorBox) {
  // The directory "missing" is not there, so making it the current one fails. The error has to end
  // in a critical box and a false result, not in an exception that leaves the checks.
  Fake.ExePath = Scratch.Dir + "/missing/velkPlayerFull";
  TBoxSeen seen;
  EXPECT_FALSE(Run(QMessageBox::Ok, seen));
  ASSERT_TRUE(seen.Seen);
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
  EXPECT_EQ(seen.Title, QApplication::applicationDisplayName());
  EXPECT_TRUE(seen.Text.startsWith(QString::fromUtf8("Can\'t make"))) << seen.Text.toStdString();
}

// ---------------------------------------------------------------------------------------------
// The embedded test

std::unique_ptr<TvkTest> OneQuestionTest() {
  // Builds the smallest playable test: one single-choice question with two answers. The question
  // is completed before the move, since q is empty once the section owns it.
  auto test = std::make_unique<TvkTest>();
  auto q = std::make_unique<TTestQuestion>();
  q->Question().SetPlainText(W("Сколько будет 2 + 2?"));
  q->AddAnswer().Paper().SetPlainText("4");
  q->AddAnswer().Paper().SetPlainText("5");
  q->SetSingleChoice(true);
  test->Section().AddQuestion(std::move(q));
  return test;
}

// Packs a test with a default profile behind a short text that takes the place of the program
// image. The title is given in UTF-8 and stored in code page 1251.
std::string PlayerFile(const std::string& title, const TvkTest& test) {
  TvkTestProfile profile;
  return BuildContainer("#!player image\n", W(title.c_str()), SaveObjectToBytes(test), SaveObjectToBytes(profile));
}

// Counts the test-taking windows shown while it lives.
class TShowCounter : public QObject {
 public:
  TShowCounter() { qApp->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<TvkTestStudentForm*>(watched)) ++Count;
    return false;
  }
};

class EmbeddedTest : public ::testing::Test {
 protected:
  void SetUp() override { Shell = std::make_unique<TMainForm>(); }
  void TearDown() override {
    for (TvkTestStudentForm* w : TestWindows()) delete w;
    Shell.reset();
  }
  std::string Write(const std::string& bytes) {
    const std::string path = Scratch.Dir + "/player";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  TScratchDir Scratch;
  std::unique_ptr<TMainForm> Shell;
  // Loading names the application and finishing sets the exit code: both are put back after.
  struct TApplicationNameGuard {
    QString Saved = QCoreApplication::applicationName();
    ~TApplicationNameGuard() { QCoreApplication::setApplicationName(Saved); }
  } KeepName;
  TExitCodeOverride KeepExitCode;
};

TEST_F(EmbeddedTest, TheTestsTitleNamesTheApplicationAndTheWindow) {
  TShowCounter shown;
  LoadEmbeddedTest(Write(PlayerFile("Проверочный тест", *OneQuestionTest())));
  EXPECT_EQ(shown.Count, 1);
  const std::vector<TvkTestStudentForm*> windows = TestWindows();
  ASSERT_EQ(windows.size(), 1u);
  TvkTestStudentForm* form = windows[0];
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Проверочный тест"));
  EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Проверочный тест"));
  EXPECT_EQ(form->QuestionCount(), 1);
  EXPECT_EQ(form->lblQuestionOrdinal->text(), QStringLiteral("Вопрос 1 из 1"));
  EXPECT_TRUE(form->FullScreen());
}

// An empty title gives empty captions: the window's and the error box's. The desktop would put the
// program's file name in place of an empty caption, so the application is named by a blank.
TEST_F(EmbeddedTest, AnEmptyTitleGivesEmptyCaptions) {
  QCoreApplication::setApplicationName(QStringLiteral("velkPlayerFull"));
  LoadEmbeddedTest(Write(PlayerFile("", *OneQuestionTest())));
  const std::vector<TvkTestStudentForm*> windows = TestWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->windowTitle(), QString());
  EXPECT_EQ(QApplication::applicationDisplayName().trimmed(), QString());
  TBoxSeen seen;
  AnswerNextBox(QMessageBox::Ok, &seen);
  ShowException(EVelkError("x"), windows[0]);
  ASSERT_TRUE(seen.Seen);
  EXPECT_EQ(seen.Title.trimmed(), QString());
  EXPECT_FALSE(seen.Title.contains(QStringLiteral("velk"), Qt::CaseInsensitive));
}

// A payload-only test file (what velk pack --payload-only writes) plays like a player file; a
// preview's start question is shown first.
TEST_F(EmbeddedTest, PayloadOnlyFileAndThePreviewsStartQuestion) {
  auto test = OneQuestionTest();
  auto second = std::make_unique<TTestQuestion>();
  second->Question().SetPlainText(W("Сколько будет 3 + 3?"));
  second->AddAnswer().Paper().SetPlainText("6");
  test->Section().AddQuestion(std::move(second));
  TvkTestProfile profile;
  // The empty first argument leaves out the program image; title, test and profile are the same as
  // in a player file.
  const std::string payloadOnly =
      BuildContainer({}, W("Тест"), SaveObjectToBytes(*test), SaveObjectToBytes(profile));
  // Questions are counted from 1, so "2" means the second. The variable is set only around the
  // load, which keeps it from reaching the loads below.
  qputenv("VELK_START_QUESTION", "2");
  LoadEmbeddedTest(Write(payloadOnly));
  qunsetenv("VELK_START_QUESTION");
  std::vector<TvkTestStudentForm*> windows = TestWindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->lblQuestionOrdinal->text(), QStringLiteral("Вопрос 2 из 2"));
  // Each load opens another window, so the old one has to go before the next check for exactly
  // one.
  delete windows[0];
  // Without the setting, or with one the attempt does not have, the attempt starts at the first.
  for (const char* value : {"", "7", "x"}) {
    // For "" the variable stays unset. "7" is beyond the two questions and "x" is no number; both
    // must fall back to question 1 without an error.
    if (*value) qputenv("VELK_START_QUESTION", value);
    LoadEmbeddedTest(Write(payloadOnly));
    qunsetenv("VELK_START_QUESTION");
    windows = TestWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->lblQuestionOrdinal->text(), QStringLiteral("Вопрос 1 из 2")) << value;
    delete windows[0];
  }
}

// Runs the program's loop until it ends (or ten seconds have passed: then 99).
int RunProgramLoop() {
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  watchdog.start(10000);
  return QCoreApplication::exec();
}

// The end of the desktop session during an attempt: the window asks "Завершить работу?", the
// attempt is finished (which sets the score's exit code), and once the session ends the program
// ends with exit code 0, its windows freed.
TEST_F(EmbeddedTest, TheEndOfTheDesktopSessionEndsTheProgramWithCodeZero) {
  SetProcessExitCode(0);
  LoadEmbeddedTest(Write(PlayerFile("Тест", *OneQuestionTest())));
  ASSERT_EQ(TestWindows().size(), 1u);
  TBoxSeen seen;
  AnswerNextBox(QMessageBox::Yes, &seen);
  bool agreed = false;
  QTimer::singleShot(0, [&] { agreed = Shell->QueryEndSession(); });
  EXPECT_NE(RunProgramLoop(), 99);
  EXPECT_TRUE(seen.Seen);
  EXPECT_EQ(seen.Text, QStringLiteral("Завершить работу?\n"));
  EXPECT_TRUE(agreed);
  EXPECT_TRUE(TestWindows().empty());
  EXPECT_EQ(Shell->WindowCount(), 0);
  EXPECT_EQ(ProcessExitCode(), 0);
}

// A refused end of the session changes nothing: the program's own end later keeps the code the
// attempt set.
TEST_F(EmbeddedTest, ARefusedEndOfTheSessionKeepsTheAttemptsExitCode) {
  LoadEmbeddedTest(Write(PlayerFile("Тест", *OneQuestionTest())));
  AnswerNextBox(QMessageBox::No);
  EXPECT_FALSE(Shell->QueryEndSession());
  ASSERT_EQ(TestWindows().size(), 1u);
  AnswerNextBox(QMessageBox::Yes);
  QTimer::singleShot(0, [this] { Shell->close(); });
  EXPECT_NE(RunProgramLoop(), 99);
  EXPECT_TRUE(TestWindows().empty());
  EXPECT_EQ(ProcessExitCode(), 10);
}

TEST(PlayerApplication, IconHasEverySize) {
  const QList<QSize> sizes = ApplicationIcon().availableSizes();
  // The exact sizes must be present; a size that could only be had by scaling another does not
  // count.
  for (int size : {16, 32, 48, 64, 128, 256}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

// The test's title names the application (the caption of the error box) once the test record has
// loaded from a sound file, also when the profile record fails after it; never from a file whose
// digest fails, though its records may be read while the digest is being computed.
TEST_F(EmbeddedTest, OnlyASoundFileNamesTheApplication) {
  auto test = OneQuestionTest();
  std::string badProfile = "not a profile record";
  const std::string brokenProfile =
      BuildContainer("#!player image\n", W("Тест с испорченным профилем"), SaveObjectToBytes(*test), badProfile);
  // A known name is set before each load, so the checks show whether that load changed it.
  QCoreApplication::setApplicationName(QStringLiteral("velkPlayerFull"));
  // Any message will do: what matters is that the load failed at the profile, after the test
  // record had been read.
  EXPECT_FALSE(ErrorOf([&] { LoadEmbeddedTest(Write(brokenProfile)); }).empty());
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Тест с испорченным профилем"));
  // The same file with one byte of the player changed: corrupt, and the title is not used.
  std::string corrupt = PlayerFile("Чужой заголовок", *test);
  // Flips one bit of the fourth byte: "#!player" becomes "#!pmayer". Lengths and records stay the
  // same, so only the digest can tell.
  corrupt[3] = char(corrupt[3] ^ 1);
  QCoreApplication::setApplicationName(QStringLiteral("velkPlayerFull"));
  EXPECT_EQ(ErrorOf([&] { LoadEmbeddedTest(Write(corrupt)); }), "Файл поврежден.");
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("velkPlayerFull"));
  // Objects given to deleteLater are destroyed only when such events are delivered. No event loop
  // runs here, so they are sent by hand before the fixture takes the shell down.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(EmbeddedTest, FailuresLeaveNoWindowBehind) {
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"a player without a payload", "Файл поврежден."},
      {PlayerFile("Пустой", TvkTest()), "Тест не содержит доступных для использования вопросов."},
  };
  // The test-taking window is made before the file is read: a failure frees it before it is
  // ever shown.
  TShowCounter shown;
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { LoadEmbeddedTest(Write(c.bytes)); }), c.message);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(TestWindows().empty());
    EXPECT_EQ(Shell->WindowCount(), 0);
  }
  EXPECT_EQ(shown.Count, 0);
  EXPECT_EQ(ErrorOf([&] { LoadEmbeddedTest(Scratch.Dir + "/none"); }).rfind("Cannot open file", 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// The application's guard

// An object whose handler of user events raises.
class TThrowingObject : public QObject {
 public:
  // The error leaves event() and so travels into the application's dispatching of events, which is
  // where the guard has to catch it. Events of other types take the usual way.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) Raise(W("Ошибка в обработчике").c_str());
    return QObject::event(e);
  }
};

TEST(PlayerApplication, AnErrorOfAHandlerIsShownAndTheLoopGoesOn) {
  auto* app = qobject_cast<TPlayerApplication*>(qApp);
  ASSERT_NE(app, nullptr);
  // The count belongs to the whole run, so the test compares with its value at the start and not
  // with zero.
  const int errors = app->ErrorCount();
  QCoreApplication::setApplicationName(QStringLiteral("Название теста"));
  TThrowingObject target;
  TBoxSeen seen;
  // Must be armed before the loop runs: the error box would otherwise wait for a person.
  AnswerNextBox(QMessageBox::Ok, &seen);
  // The event queue takes ownership, so the event has to come from new. Nothing is delivered until
  // the loop below starts.
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  // The loop outlives the error: a timer set to end it later still fires.
  QEventLoop loop;
  bool timerFired = false;
  QTimer::singleShot(300, &loop, [&] {
    timerFired = true;
    loop.quit();
  });
  // If the loop hangs, it is ended after 20 seconds with code 1, so the test fails at the check of
  // exec() instead of blocking the run. The normal end by quit() gives 0.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] { loop.exit(1); });
  watchdog.start(20000);
  EXPECT_EQ(loop.exec(), 0);
  EXPECT_TRUE(timerFired);
  ASSERT_TRUE(seen.Seen);
  EXPECT_EQ(seen.Title, QStringLiteral("Название теста"));
  EXPECT_EQ(seen.Icon, QMessageBox::Critical);
  EXPECT_EQ(seen.Text, QStringLiteral("Ошибка в обработчике"));
  // One raised error is counted exactly once.
  EXPECT_EQ(app->ErrorCount(), errors + 1);
}

}  // namespace
}  // namespace velk::testing
