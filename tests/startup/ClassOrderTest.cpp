#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "RegisteredClassNames.h"
#include "startup/ClassTable.h"

namespace {

// Classes of the full list that the core table takes from its caller: the viewer forms come from
// the GUI library.
const char* const kNotYetInTheTable[] = {
    "ArrangeQuestionForm", "BindQuestionForm", "SequenceQuestionForm", "SimpleQuestionForm", "TestQuestionForm",
};

// Exactly the classes of the full list, in its order: nothing missing, nothing extra, nothing moved.
TEST(ClassOrder, CoreTableStandsInTheRegistrationOrder) {
  std::vector<std::string> expected;
  for (const char* name : velktest::kRegisteredNames)
    if (std::find_if(std::begin(kNotYetInTheTable), std::end(kNotYetInTheTable),
                     [&](const char* skipped) { return std::string(skipped) == name; }) == std::end(kNotYetInTheTable))
      expected.push_back(name);
  std::vector<std::string> actual;
  for (const velk::TClassInfo* cls : velk::CoreClassTable()) actual.push_back(cls->StorableName());
  EXPECT_EQ(actual, expected);
}

}  // namespace
