// Entry of the GUI tests: one application object for all tests (offscreen platform, 96 dpi, set by
// CTest), the core's class table and the font substitution table.
#include <gtest/gtest.h>

#include <QApplication>

#include "gui/Fonts.h"
#include "startup/ClassTable.h"

int main(int argc, char** argv) {
  // CTest sets these; a run by hand gets the same environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  velk::RegisterCoreClasses();
  velk::InstallFontSubstitutions();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
