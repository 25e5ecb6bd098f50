#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "startup/ClassTable.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Take the process locale from the environment, as Qt's application object does, so that the
  // run under a Russian locale catches anything locale-bound in the core.
  std::setlocale(LC_ALL, "");
  try {
    std::locale::global(std::locale(""));
  } catch (const std::exception&) {
    // The environment names a locale this machine does not have: stay with "C".
  }
  velk::RegisterCoreClasses();
  return RUN_ALL_TESTS();
}
