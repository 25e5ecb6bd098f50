#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegisteredClassNames.h"
#include "startup/ClassTable.h"

namespace {

// Exactly the classes of the full list but the viewer forms (the GUI library passes those in), in
// its order: nothing missing, nothing extra, nothing moved.
TEST(ClassOrder, CoreTableStandsInTheRegistrationOrder) {
  std::vector<std::string> actual;
  for (const velk::TClassInfo* cls : velk::CoreClassTable()) actual.push_back(cls->StorableName());
  EXPECT_EQ(actual, velktest::CoreRegisteredNames());
}

// The viewer forms take their place between the choice question's classes and the script engine.
TEST(ClassOrder, ViewerFormsComeBeforeTheScriptEngine) {
  const velk::TClassInfo* const forms[] = {&velk::TObject::StaticClassInfo()};
  std::vector<const velk::TClassInfo*> table = velk::CoreClassTable({forms[0]});
  ASSERT_EQ(table.size(), velktest::CoreRegisteredNames().size() + 1);
  EXPECT_EQ(table[table.size() - 2], forms[0]);
  EXPECT_EQ(table.back()->StorableName(), "vkPascalScriptVM");
}

}  // namespace
