#include "gui/app/Startup.h"

#include <QProxyStyle>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "gui/controls/Bevels.h"
#include "gui/controls/Fonts.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/MessageBoxes.h"
#include "gui/controls/ToolkitTexts.h"
#include "gui/viewers/ViewerClasses.h"
#include "gui/windows/AppIcon.h"
#include "gui/windows/SessionResultForm.h"
#include "gui/windows/Shell.h"
#include "gui/windows/TestStudentForm.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "session/AnswerLog.h"
#include "session/Session.h"
#include "startup/Container.h"
#include "tech/Errors.h"
#include "tech/FormatSettings.h"
#include "tech/Resources.h"
#include "tech/SecureRandom.h"
#include "tech/Text.h"

namespace velk {

namespace {

enum : int {
  kLocaleCaption = 4400,
  kLocaleText = 4401,
  kSystemCaption = 4402,
  kSystemText = 4403,
  kWindowsNT4 = 4404,
  kWindows95 = 4405,
  kScalingCaption = 4406,
  kScalingText = 65241,
};

// Precision 64 bits, round to nearest; the exceptions the platform keeps masked.
constexpr uint16_t kFpuControlWord = 0x1332;
constexpr int kStandardDpi = 96;

std::string gProgramDirectory;

QString ExceptionText(const std::exception& error) {
  if (const auto* velkError = dynamic_cast<const EVelkError*>(&error)) return FromCp1251(velkError->Message());
  return QString::fromLocal8Bit(error.what());
}

// Measuring aid of the benchmarks: with VELK_REPORT_FIRST_PAINT set, the moment the first
// question has been painted (the real-time clock in nanoseconds) and the peak resident memory are
// written to the standard error, and the program ends.
class TFirstPaintProbe : public QObject {
 public:
  explicit TFirstPaintProbe(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || Done_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    auto* form = widget ? qobject_cast<TvkTestStudentForm*>(widget->window()) : nullptr;
    if (!form || !(form->pnlQuestion == widget || form->pnlQuestion->isAncestorOf(widget))) return false;
    Done_ = true;
    // Reported once the whole pass of painting is over.
    QTimer::singleShot(0, this, [] {
      const long long now = (long long)RealTimeNanoseconds();
      // The peak of the memory in use, and the part of it that is the program's own (not the
      // shared libraries and fonts it maps).
      long peakKb = -1, anonymousKb = -1;
      ProcessMemoryKb(peakKb, anonymousKb);
      std::fprintf(stderr, "first question painted: %lld ns; peak memory: %ld kB; anonymous memory: %ld kB\n", now,
                   peakKb, anonymousKb);
      std::fflush(stderr);
      std::_Exit(0);
    });
    return false;
  }

 private:
  bool Done_ = false;
};

// A debug switch of the environment: on when set to anything but "" or "0".
bool DebugSwitch(const char* name) {
  const QByteArray value = qgetenv(name).trimmed();
  return !value.isEmpty() && value != "0";
}

// VELK_LOG_ANSWERS: the attempt's answer log, one line "velk-answers: REQUEST" each.
class TStandardErrorAnswerLog : public IAnswerLog {
 public:
  void WriteLine(const std::string& line) override {
    std::fprintf(stderr, "velk-answers: %s\n", line.c_str());
    std::fflush(stderr);
  }
};

// The toolkit's style with the buttons of message boxes as the classic boxes have them: text only.
class TPlayerStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

bool HasReportLeaksSwitch(const std::vector<std::string>& args) {
  static constexpr std::string_view kSwitch = "reportleaks";
  for (const std::string& arg : args) {
    if (arg.size() != kSwitch.size() + 1 || arg[0] != '-') continue;
    bool same = true;
    for (size_t i = 0; i < kSwitch.size() && same; ++i) {
      char c = arg[i + 1];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      same = c == kSwitch[i];
    }
    if (same) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// TPlayerApplication

TPlayerApplication::TPlayerApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TPlayerApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& error) {
    ReportError(error);
  } catch (...) {
    ReportError(EVelkError("Unknown error."));
  }
  return false;
}

void TPlayerApplication::ReportError(const std::exception& error) {
  ++ErrorCount_;
  if (ShowingError_) {
    // No box over a box (an error while painting would stack them without end).
    std::fprintf(stderr, "%s\n", ExceptionText(error).toLocal8Bit().constData());
    LogShownMessage("error", QApplication::applicationDisplayName(), ExceptionText(error));
    return;
  }
  ShowingError_ = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{ShowingError_};
  ShowException(error, QApplication::activeWindow());
}

std::string TestFileArgument(const std::vector<std::string>& args, const std::string& currentDirectory) {
  for (const std::string& arg : args) {
    if (arg.empty() || HasReportLeaksSwitch({arg})) continue;
    return JoinPath(currentDirectory, arg);
  }
  return {};
}

int StartQuestionIndex() {
  bool ok = false;
  const int number = qEnvironmentVariableIntValue("VELK_START_QUESTION", &ok);
  return ok && number >= 1 ? number - 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The platform as the windows see it

int TGuiPlatform::LogicalDpi() const {
  if (const int dpi = TSystemPlatform::LogicalDpi(); dpi > 0) return dpi;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return kStandardDpi;
  // The screen's own resolution, also while the windows are made to take it for 96 dpi (scaling
  // off).
  const bool use96 = QCoreApplication::testAttribute(Qt::AA_Use96Dpi);
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, false);
  const double dpi = screen->logicalDotsPerInchX();
  QCoreApplication::setAttribute(Qt::AA_Use96Dpi, use96);
  return int(RoundHalfEven(dpi));
}

// ---------------------------------------------------------------------------------------------
// Screen scaling

TScaling ScalingFromEnvironment(std::string* warning) {
  const QByteArray value = qgetenv("VELK_SCALING").trimmed().toLower();
  if (value == "off") return TScaling::Off;
  if (!value.isEmpty() && value != "crisp" && warning)
    *warning = "VELK_SCALING=\"" + value.toStdString() + "\" is neither \"crisp\" nor \"off\"; \"crisp\" is used";
  return TScaling::Crisp;
}

void ApplyScaling(TScaling scaling) {
  if (scaling == TScaling::Off) {
    // The forms stay at their pixel sizes, and so do fonts given in points and the style's
    // indicators and frames: everything is laid out as at 96 dpi. A screen that is not 96 dpi
    // then gets the question.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    return;
  }
  // The toolkit's scaling (on unless the user's own QT_ENABLE_HIGHDPI_SCALING turns it off) by
  // the screen's exact ratio: the logical resolution is then 96 dpi and the forms keep the
  // layout they have on a 96-dpi screen.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
}

// ---------------------------------------------------------------------------------------------
// Start-up checks

const std::string& ProgramDirectory() { return gProgramDirectory; }

bool RunStartupChecks() {
  try {
    IPlatform& platform = Platform();
    platform.SetFpuControlWord(kFpuControlWord);

    const std::string dir = DirectoryOf(platform.ExecutablePath());
    if (const int error = SetCurrentDirectoryTo(dir); error != 0)
      Raise("Can't make \"%s\" the current directory (%s).", PathForMessage(dir), SystemErrorText(error));
    gProgramDirectory = dir;

    const TOsVersion version = platform.OsVersion();
    SetFormatSettings(ProgramFormatSettings());

    // The locale and system refusals are the Windows program's: there a locale for non-Unicode
    // programs that is not Russian, or Windows 95 or NT 4.0, is refused. On Linux neither can
    // refuse (the platform reports the locale the program needs, since a Unicode program has no
    // such locale, and a Linux version, which the check leaves alone); they stay so that the same
    // start-up runs on both systems, and tests drive them through a fake platform.
    if (platform.DefaultLocaleId() != kLocaleRussian) {
      ShowMessageBox(nullptr, ResText(kLocaleCaption), ResText(kLocaleText), QMessageBox::Warning, QMessageBox::Ok,
                     QMessageBox::Ok);
      throw EAbort();
    }
    const bool windows = version.PlatformId == kPlatformWin9x || version.PlatformId == kPlatformWinNT;
    if (windows && version.Major == 4 && version.Minor == 0) {
      const int name = version.PlatformId == kPlatformWinNT ? kWindowsNT4 : kWindows95;
      ShowMessageBox(nullptr, ResText(kSystemCaption),
                     FromCp1251(Format(LoadResString(kSystemText), LoadResString(name))), QMessageBox::Warning,
                     QMessageBox::Ok, QMessageBox::Ok);
      throw EAbort();
    }
    if (platform.LogicalDpi() != kStandardDpi) {
      const auto answer = ShowMessageBox(nullptr, ResText(kScalingCaption), ResText(kScalingText),
                                         QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
      if (answer != QMessageBox::Yes) throw EAbort();
    }
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& error) {
    ShowException(error);
    return false;
  }
}

// ---------------------------------------------------------------------------------------------
// The embedded test and the session

void LoadEmbeddedTest(const std::string& path) {
  TContainerFile file(path.empty() ? Platform().ExecutablePath() : path);
  LoadEmbeddedTest(file);
}

namespace {

// The test-taking window before its session: made while the test's file is still being hashed,
// for nothing in it depends on the test, with its native window too where that may be made
// before the application is named. (The first native window of a program is the slow one under
// wine: the toolkit asks Direct3D about the graphics adapter, and wine starts its OpenGL layer to
// answer.)
std::unique_ptr<TvkTestStudentForm> NewTestWindow() {
  std::unique_ptr<TvkTestStudentForm> form(new TvkTestStudentForm());
  if (!FirstNativeWindowFixesWindowClass()) form->winId();
  return form;
}

// StartLocalSession with the window made already.
TvkTestStudentForm* StartSessionIn(std::unique_ptr<TvkTestStudentForm> form, std::unique_ptr<TvkTest> test,
                                   std::unique_ptr<TvkTestProfile> profile) {
  VELK_ASSERT(test && profile);
  // Its native window (where not made yet) before the session's plan, which waits for the random
  // generator's seed while that is still being gathered.
  form->winId();
  const std::string title = test->Title();
  auto connector = std::make_unique<TvkLocalTestSessionConnector>(std::move(test), std::move(profile), true,
                                                                  std::string(), std::string(), std::string(),
                                                                  std::string(), std::string(), true);
  form->setWindowTitle(FromCp1251(title));
  form->SetConnector(std::move(connector));
  form->StartSession();
  const int start = StartQuestionIndex();
  if (start > 0 && start < form->QuestionCount()) form->GoToQuestion(start);
  form->show();
  return form.release();
}

}  // namespace

void LoadEmbeddedTest(TContainerFile& file) {
  std::unique_ptr<TvkTestStudentForm> form = NewTestWindow();
  std::unique_ptr<TvkTest> test;
  std::unique_ptr<TvkTestProfile> profile;
  // The application title: the caption of every box (an explicit display name would be added to
  // every window's caption by the desktop integration). It is the test's title once the test
  // record has loaded, as soon as the file is known to be sound (the records may be read while
  // the digest is still being computed).
  bool testLoaded = false;
  // An empty title is a blank: the toolkit would put the program's file name in place of an empty
  // name, and the desktop in place of an empty window caption.
  auto nameApplication = [&] {
    if (!testLoaded || !file.DigestMatched()) return;
    const QString title = FromCp1251(test->Title());
    QCoreApplication::setApplicationName(title.isEmpty() ? QStringLiteral(" ") : title);
  };
  try {
    file.Read([&](const std::string& title, TStream& payload) {
      test = std::make_unique<TvkTest>();
      ReadBudgetedRecord(payload, *test);
      test->SetTitle(title);
      testLoaded = true;
      profile = std::make_unique<TvkTestProfile>();
      ReadBudgetedRecord(payload, *profile);
    });
  } catch (...) {
    nameApplication();
    throw;
  }
  nameApplication();
  StartSessionIn(std::move(form), std::move(test), std::move(profile));
}

TvkTestStudentForm* StartLocalSession(std::unique_ptr<TvkTest> test, std::unique_ptr<TvkTestProfile> profile) {
  VELK_ASSERT(test && profile);
  return StartSessionIn(NewTestWindow(), std::move(test), std::move(profile));
}

// ---------------------------------------------------------------------------------------------
// The program

namespace {

// --help and --version, answered on standard output before anything else starts (no display, no
// test needed); true when one was given.
bool AnsweredInformationSwitch(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--version") {
      std::printf("velkPlayerFull %s\n", VELK_VERSION);
      return true;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs("usage: velkPlayerFull [-reportleaks] [FILE]\n"
                 "\n"
                 "Takes the test appended to this program, or the test in FILE (a player file or a *.velk file\n"
                 "that \"velk pack\" wrote). After a finished attempt the exit code is 10 plus the percent of the\n"
                 "weight answered right (0 without a finished attempt).\n"
                 "  -reportleaks  at exit, print what is still allocated\n"
                 "  --help        this text\n"
                 "  --version     the version\n"
                 "See velkPlayerFull(1).\n",
                 stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int PlayerMain(int argc, char** argv) {
  const std::vector<std::string> args = ProgramArguments(argc, argv);
  if (AnsweredInformationSwitch(args)) return 0;
  // The random generator's seed (with its wait) is gathered from now on, beside the hashing below.
  StartMachineSeeding();
  if (HasReportLeaksSwitch(args)) Platform().SetLeakReport(true);
  // A test file given by name is read instead of the program's own (relative to where the player
  // was started: the checks make the program's directory current).
  const std::string testFile = TestFileArgument(args, CurrentDirectory());
  // The test's file is hashed from now on, while the application and its windows start; nothing
  // of it is read before the start-up checks have passed.
  TContainerFile container(testFile.empty() ? Platform().ExecutablePath() : testFile);
  std::string scalingWarning;
  ApplyScaling(ScalingFromEnvironment(&scalingWarning));
  if (!scalingWarning.empty()) std::fprintf(stderr, "velkPlayerFull: %s\n", scalingWarning.c_str());
  TPlayerApplication app(argc, argv);
  QApplication::setStyle(new TPlayerStyle());
  QApplication::setWindowIcon(ApplicationIcon());
  InstallToolkitTexts();
  TGuiPlatform platform;
  TPlatformOverride usePlatform(platform);
  TStandardErrorAnswerLog answerLog;
  struct TLogs {
    explicit TLogs(IAnswerLog* log) {
      if (DebugSwitch("VELK_LOG_ANSWERS")) SetAnswerLog(log);
      SetMessageLog(DebugSwitch("VELK_LOG_MESSAGES"));
    }
    ~TLogs() {
      SetAnswerLog(nullptr);
      SetMessageLog(false);
    }
  } logs(&answerLog);
  try {
    RegisterProgramClasses();
    InstallSessionResultPresenter();
    InstallFontSubstitutions();
    if (qEnvironmentVariableIsSet("VELK_REPORT_FIRST_PAINT")) new TFirstPaintProbe(&app);
    auto shell = std::make_unique<TMainForm>();
    if (RunStartupChecks()) {
      LoadEmbeddedTest(container);
      app.exec();
    }
    shell.reset();
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    ShowException(error);
  }
  return ProcessExitCode();
}

}  // namespace velk
