// Entry of the GUI tests: one application object for all tests (offscreen platform, 96 dpi, set by
// CTest), the core's class table and the font substitution table. With "--render DIR" it only
// renders the sample pictures (paper viewer, question browser, working window) into DIR.
#include <gtest/gtest.h>

#include <QApplication>

#include <QString>
#include <cstdio>
#include <cstring>

#include "RenderSamples.h"
#include "gui/controls/Fonts.h"
#include "gui/viewers/ViewerClasses.h"

int main(int argc, char** argv) {
  // CTest sets these; a run by hand gets the same environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  velk::RegisterProgramClasses();
  velk::InstallFontSubstitutions();
  // "--render DIR": only write the sample pictures into DIR.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--render") == 0) {
      for (const QString& path : velk::RenderSamples(QString::fromLocal8Bit(argv[i + 1])))
        std::printf("%s\n", path.toLocal8Bit().constData());
      return 0;
    }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
