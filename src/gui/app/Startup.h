// gui/app: the player as an application: the start-up, the application object, the platform as
// the windows see it and the message loop. Nothing in the GUI includes it; the player's main does.
//
// The player's start-up: the command-line switch, the application object that keeps errors of
// event handlers from ending the loop, the environment checks made when the shell is created, the
// loading of the test embedded in the program's own file, and the launch of the session in the
// test-taking window.
#pragma once

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "tech/Platform.h"

namespace velk {

class TvkTest;
class TvkTestProfile;
class TvkTestStudentForm;

// Whether the arguments (without the program's name) hold "-reportleaks", in any letter case.
bool HasReportLeaksSwitch(const std::vector<std::string>& args);

// The test file the player was given: the one argument that is not the switch, made absolute
// against the current directory (the start-up checks change it); empty without one, when the
// player plays the test in its own file. Arguments after the first such one are ignored.
std::string TestFileArgument(const std::vector<std::string>& args, const std::string& currentDirectory);

// The question a preview starts at: VELK_START_QUESTION (1-based, as velk preview sets it) as an
// index, or 0 without a usable value.
int StartQuestionIndex();

// The application object of the player. An exception that leaves an event handler is shown in
// the error box (the application title as caption, the error icon) and the loop goes on; the
// silent abort shows nothing.
class TPlayerApplication : public QApplication {
  Q_OBJECT

 public:
  TPlayerApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
  // Errors shown (or, when one came while another was on show, written to the standard error).
  int ErrorCount() const { return ErrorCount_; }

 private:
  void ReportError(const std::exception& error);
  bool ShowingError_ = false;
  int ErrorCount_ = 0;
};

// The platform as the windows see it: the system's, with the logical resolution of the
// toolkit's primary screen where the system has no setting of its own.
class TGuiPlatform : public TSystemPlatform {
 public:
  int LogicalDpi() const override;
};

// How the windows meet a screen that is not 96 dots per inch, from the environment variable
// VELK_SCALING: "crisp" (the default) lets the toolkit scale them by the screen's ratio, so they
// keep their layout in logical pixels and are painted with the screen's own pixels; "off" leaves
// them at their pixel sizes, and the start-up checks then ask about the screen's resolution.
// Letter case does not matter; any other value counts as the default (with a warning).
enum class TScaling { Crisp, Off };
TScaling ScalingFromEnvironment(std::string* warning = nullptr);
// Sets the toolkit up for the choice; before the application object is made.
void ApplyScaling(TScaling scaling);

// The start-up checks made when the shell is created, in order: the floating-point setting, the
// program directory made current, the system's version, the program's formats, the locale, the
// system, the screen resolution (a Yes/No question when it is not 96 dots per inch). Returns the
// ready flag: false after a refusal (its box shown) or an error (shown in the error box).
bool RunStartupChecks();
// The directory of the program's file, without a trailing separator (set by the checks).
const std::string& ProgramDirectory();

// Reads the test embedded in the file at path (the program's own file when empty), makes its
// title the application title and starts the session with it. Raises on any failure. The
// test-taking window (hidden; with its native window where the platform allows it before the
// application is named) is made before the file is read, while its digest is still being
// computed; a failure frees it unseen.
void LoadEmbeddedTest(const std::string& path = {});
// The same from a container file whose hashing may have started already.
class TContainerFile;
void LoadEmbeddedTest(TContainerFile& file);

// Creates the test-taking window and the session (stand-alone, no names), sets the test's title
// as the window's caption, starts the session in it and shows it; the window owns itself from
// then on. The window comes first, as it needs no random number: the session's plan takes the
// first ones, which wait for the generator's seed while it is still being gathered. On a failure
// nothing is left behind (nothing was shown) and the error passes on. A preview's start question
// is shown first when the attempt has it.
TvkTestStudentForm* StartLocalSession(std::unique_ptr<TvkTest> test, std::unique_ptr<TvkTestProfile> profile);

// The program: switch, application, shell with its checks, the embedded test, the message loop.
// Returns the exit code the session set (0 when none).
int PlayerMain(int argc, char** argv);

}  // namespace velk
