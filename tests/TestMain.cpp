#include <gtest/gtest.h>

#include "startup/ClassTable.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  velk::RegisterCoreClasses();
  return RUN_ALL_TESTS();
}
