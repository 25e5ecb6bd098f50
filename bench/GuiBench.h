// The main of the benchmarks of the windows: the offscreen platform at 96 dpi without scaling (the
// GUI tests' environment), the program's classes and fonts, then the registered benchmarks and the
// benchmark's ratio lines. What setUp makes of windows tearDown must free: the application object
// goes when this returns.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <functional>

#include "gui/controls/Fonts.h"
#include "gui/viewers/ViewerClasses.h"

namespace velkbench {

inline int GuiBenchMain(int argc, char** argv, const std::function<void()>& printRatios,
                        const std::function<void()>& setUp = {}, const std::function<void()>& tearDown = {}) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  velk::RegisterProgramClasses();
  velk::InstallFontSubstitutions();
  if (setUp) setUp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatios();
  // The figures are out before anything else can go wrong, also into a file or a pipe.
  std::fflush(stdout);
  if (tearDown) tearDown();
  return 0;
}

}  // namespace velkbench
