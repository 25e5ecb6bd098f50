// Entry of the player's tests: the player's own application object (offscreen platform, 96 dpi,
// set by CTest), the program's classes and the font substitution table.
#include <gtest/gtest.h>

#include "gui/app/Startup.h"
#include "gui/controls/Fonts.h"
#include "gui/viewers/ViewerClasses.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  velk::TPlayerApplication app(argc, argv);
  velk::RegisterProgramClasses();
  velk::InstallFontSubstitutions();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
