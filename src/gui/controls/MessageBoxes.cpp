/*
 * Shows modal boxes and error texts, and copies them to the standard error when the
 * VELK_ECHO_BOXES variable or the SetMessageLog flag asks for it. The copies are written before
 * the box opens, because the call then blocks until the user answers. ErrorText supplies the
 * wording wherever an exception is reported.
 */
#include "gui/controls/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <cstdio>

#include "gui/controls/GuiText.h"
#include "tech/Errors.h"

namespace velk {

namespace {
enum : int { kYes = 6414, kNo = 6415 };
bool gMessageLog = false;
}  // namespace

void SetMessageLog(bool on) { gMessageLog = on; }

const char* MessageKind(QMessageBox::Icon icon) {
  switch (icon) {
    case QMessageBox::Critical: return "error";
    case QMessageBox::Warning: return "warning";
    case QMessageBox::Question: return "question";
    default: return "information";
  }
}

void LogShownMessage(const char* kind, const QString& caption, const QString& text) {
  if (!gMessageLog) return;
  QString line = BoxLines(text);
  while (line.endsWith(QChar(u'\n'))) line.chop(1);
  // Trailing breaks are gone by now, so none ends up as a dangling separator: "A", CR LF, "B", CR
  // LF is logged as "A / B".
  line.replace(QChar(u'\n'), QStringLiteral(" / "));
  std::fprintf(stderr, "velk-message: %s %s: %s\n", kind, caption.toUtf8().constData(), line.toUtf8().constData());
  std::fflush(stderr);
}

void EchoMessageBox(const QString& caption, const QString& text) {
  if (!qEnvironmentVariableIsSet("VELK_ECHO_BOXES")) return;
  std::fprintf(stderr, "message box: %s: %s\n", caption.toUtf8().constData(), BoxLines(text).toUtf8().constData());
  std::fflush(stderr);
}

QString BoxLines(QString text) {
  // Pairs go first; otherwise the CR of each pair would become a second line break.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  return text;
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& caption, const QString& text,
                                           QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
  EchoMessageBox(caption, text);
  QMessageBox box(icon, caption, BoxLines(text), buttons, parent);
  // Keeps QMessageBox from guessing the format and reading a text with tags as rich text.
  box.setTextFormat(Qt::PlainText);
  // button() returns null for a button that was not requested, so a box without Yes or No skips
  // the relabelling.
  if (QAbstractButton* yes = box.button(QMessageBox::Yes)) yes->setText(ResText(kYes));
  if (QAbstractButton* no = box.button(QMessageBox::No)) no->setText(ResText(kNo));
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  if (buttons & QMessageBox::No) box.setEscapeButton(QMessageBox::No);
  LogShownMessage(MessageKind(icon), caption, text);
  const int result = box.exec();
  const auto pressed = static_cast<QMessageBox::StandardButton>(result);
  // A result outside the requested buttons is mapped to No where that was offered, otherwise to
  // Ok.
  if (buttons & pressed) return pressed;
  return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
}

QString ErrorText(const std::exception& error) {
  // The pointer form of dynamic_cast yields null for foreign exceptions instead of throwing; their
  // what() is read in the local 8-bit encoding, the program's own messages as Windows-1251.
  const auto* velkError = dynamic_cast<const EVelkError*>(&error);
  return velkError ? FromCp1251(velkError->Message()) : QString::fromLocal8Bit(error.what());
}

void ShowException(const std::exception& error, QWidget* parent) {
  const QString text = ErrorText(error);
  EchoMessageBox(QApplication::applicationDisplayName(), text);
  LogShownMessage("error", QApplication::applicationDisplayName(), text);
  QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void LogDroppedError(const char* what, const std::exception& error) {
  qWarning("velk: %s: %s", what, qUtf8Printable(ErrorText(error)));
}

}  // namespace velk
