// The message boxes of the program: a caption, a text whose lines are separated by CR LF (shown as
// line breaks), an icon, the buttons and the default one (Escape answers No).
#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>

class QWidget;

namespace velk {

// Shows the box modally; returns the button pressed (No or Ok when it is closed otherwise).
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton);

// CR LF (and a lone CR) as the line breaks the widgets show.
QString BoxLines(QString text);
// With VELK_ECHO_BOXES set (a testing aid), every box's caption and text is also written to the
// standard error as "message box: CAPTION: TEXT" in UTF-8, for tests that cannot read the screen.
void EchoMessageBox(const QString& caption, const QString& text);

// Shows an error that escaped an event handler in the standard error box, with the application
// title as caption.
void ShowException(const std::exception& error, QWidget* parent = nullptr);
// The message of an error as the error box shows it.
QString ErrorText(const std::exception& error);
// An error that is caught where nothing can be shown and the window goes on: written to the log
// (qWarning) with what was being done, so that its cause is not lost.
void LogDroppedError(const char* what, const std::exception& error);

// A debug aid, off by default (the player's VELK_LOG_MESSAGES=1): every message box and every error
// text shown in place of a question is also written to the standard error as one line
// "velk-message: KIND CAPTION: TEXT" (KIND error, warning, question, information or viewer; line
// breaks of the text as " / "), so that a test driver can read what the student was shown.
void SetMessageLog(bool on);
void LogShownMessage(const char* kind, const QString& caption, const QString& text);
const char* MessageKind(QMessageBox::Icon icon);

}  // namespace velk
