// The message log of a debug run (VELK_LOG_MESSAGES=1): what the student is shown, also as one
// line on the standard error.
#include <gtest/gtest.h>

#include <QApplication>

#include "TestBoxes.h"
#include "gui/controls/GuiText.h"
#include "gui/controls/MessageBoxes.h"
#include "tech/Errors.h"

namespace velk {
namespace {

// The log's lines among what the toolkit writes to the standard error too.
std::string LogLines(const std::string& captured) {
  std::string out;
  size_t start = 0;
  while (start < captured.size()) {
    size_t end = captured.find('\n', start);
    // A last line without a line feed still counts: end becomes the size, so start lands one past
    // it and the loop stops.
    if (end == std::string::npos) end = captured.size();
    // 14 is the length of the prefix; a shorter remainder compares unequal. Each kept line gets
    // its line feed back, even if the captured text ended without one.
    if (captured.compare(start, 14, "velk-message: ") == 0) out += captured.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

class MessageLog : public ::testing::Test {
 protected:
  // The switch outlives a test, and NothingIsWrittenWhenOff never sets it itself, so it must be
  // turned off here.
  void TearDown() override { SetMessageLog(false); }
};

TEST_F(MessageLog, BoxesAndErrorsAreWrittenOneLineEachWhenOn) {
  SetMessageLog(true);
  // ShowException is given no title; the expected error line carries this name in its place.
  QApplication::setApplicationName(QStringLiteral("Тест"));
  ::testing::internal::CaptureStderr();
  velk::testing::AnswerNextBox(QMessageBox::No);
  // In the log each CR LF turns into " / " and the trailing one is dropped, so the two in a row
  // give " /  / ".
  ShowMessageBox(nullptr, QStringLiteral("Подтверждение"), QStringLiteral("Завершить работу?\r\n\r\nДа?\r\n"),
                 QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
  velk::testing::AnswerNextBox(QMessageBox::Ok);
  ShowException(EVelkError(std::string("Assertion failure (mod/velkBase/velkBase_Main, line 5006)")));
  const std::string out = LogLines(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(out,
            "velk-message: question Подтверждение: Завершить работу? /  / Да?\n"
            "velk-message: error Тест: Assertion failure (mod/velkBase/velkBase_Main, line 5006)\n");
}

TEST_F(MessageLog, NothingIsWrittenWhenOff) {
  ::testing::internal::CaptureStderr();
  velk::testing::AnswerNextBox(QMessageBox::Ok);
  ShowMessageBox(nullptr, QStringLiteral("Выбор языка"), QStringLiteral("Текст"), QMessageBox::Warning,
                 QMessageBox::Ok, QMessageBox::Ok);
  EXPECT_EQ(LogLines(::testing::internal::GetCapturedStderr()), "");
}

}  // namespace
}  // namespace velk
