/*
 * Sends real key clicks to a window holding a line edit and records what the preview's three
 * callbacks receive. The log proves the order of the calls, and the edit's final text proves which
 * keys got past them.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "gui/windows/KeyPreview.h"

namespace velk {
namespace {

// The window sees each key once, before its focused control, and may consume it.
TEST(KeyPreview, WindowSeesKeysBeforeTheFocusedControl) {
  QWidget window;
  window.resize(200, 100);
  auto* edit = new QLineEdit(&window);
  std::vector<std::string> log;
  // Declared after the window and the log, so it is destroyed before both.
  TKeyPreview preview(&window);
  preview.OnKeyDown = [&](QKeyEvent& e) {
    log.push_back("down " + std::to_string(e.key()));
    return e.key() == Qt::Key_F10;  // swallowed
  };
  preview.OnKeyPress = [&](QKeyEvent& e) {
    log.push_back("press " + e.text().toStdString());
    return e.text() == QStringLiteral("x");
  };
  preview.OnKeyUp = [&](QKeyEvent& e) {
    log.push_back("up " + std::to_string(e.key()));
    return false;
  };
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  edit->setFocus();
  // Keys go to the native window, not straight to the edit, so they take the window's own delivery
  // path.
  QWindow* native = window.windowHandle();
  QTest::keyClick(native, Qt::Key_A, Qt::NoModifier);
  QTest::keyClick(native, Qt::Key_X, Qt::NoModifier);
  QTest::keyClick(native, Qt::Key_F10, Qt::NoModifier);
  EXPECT_EQ(edit->text().toStdString(), "a");  // "x" was consumed by the preview
  // Consuming a key does not suppress its release: X and F10 both still log "up". F10 has no
  // "press" entry.
  const std::vector<std::string> expected = {
      "down " + std::to_string(Qt::Key_A), "press a", "up " + std::to_string(Qt::Key_A),
      "down " + std::to_string(Qt::Key_X), "press x", "up " + std::to_string(Qt::Key_X),
      "down " + std::to_string(Qt::Key_F10), "up " + std::to_string(Qt::Key_F10)};
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace velk
