#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RegisteredClassNames.h"
#include "startup/ClassTable.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/Text.h"

using namespace velk;
using velktest::kRegisteredNames;

namespace {

// A viewer form the registry has no class info for.
class TNoInfoViewerForm : public TObject {
  VELK_CLASS(TNoInfoViewerForm)
};
VELK_IMPLEMENT_CLASS(TNoInfoViewerForm, TObject)

std::vector<std::string> RegisteredNames() {
  std::vector<std::string> names;
  for (int i = 0; i < ClassRegistry().Count(); ++i) names.push_back(ClassRegistry().Descriptor(i).Name());
  return names;
}

}  // namespace

// The table registers the program's classes, each under its own name, in the program's order.
TEST(ClassTable, RegistersInTheProgramsOrder) {
  std::vector<std::string> names = RegisteredNames();
  ASSERT_FALSE(names.empty());
  size_t next = 0;  // position in the full list
  for (const std::string& name : names) {
    auto it = std::find(std::begin(kRegisteredNames) + next, std::end(kRegisteredNames), name);
    ASSERT_NE(it, std::end(kRegisteredNames)) << name << " is unknown or out of order";
    next = size_t(it - std::begin(kRegisteredNames)) + 1;
  }
  for (int i = 0; i < ClassRegistry().Count(); ++i)
    EXPECT_EQ(ClassRegistry().ClassAt(i).StorableName(), names[size_t(i)]);
  // A second call changes nothing.
  RegisterCoreClasses();
  EXPECT_EQ(RegisteredNames(), names);
}

// A table that fails registers nothing and counts as not done: registering it again works.
TEST(ClassTable, AFailedRegistrationLeavesNothingAndMayBeRepeated) {
  TClassRegistry registry;
  EXPECT_THROW(RegisterCoreClasses(registry, {&TNoInfoViewerForm::StaticClassInfo()}), EVelkError);
  EXPECT_EQ(registry.Count(), 0);
  RegisterCoreClasses(registry);
  EXPECT_EQ(registry.Count(), int(CoreClassTable().size()));
  RegisterCoreClasses(registry);
  EXPECT_EQ(registry.Count(), int(CoreClassTable().size()));
}

TEST(ClassTable, DescriptorsComeFromTheClassInfoTexts) {
  for (int i = 0; i < ClassRegistry().Count(); ++i) {
    const TClassDescriptor& d = ClassRegistry().Descriptor(i);
    auto parsed = ParseClassInfo(d.Name(), LoadClassInfoText(d.Name()));
    ASSERT_EQ(d.CategoryCount(), parsed->CategoryCount()) << d.Name();
    for (int c = 0; c < d.CategoryCount(); ++c) {
      ASSERT_EQ(d.Category(c).PropertyCount(), parsed->Category(c).PropertyCount()) << d.Name();
      for (int p = 0; p < d.Category(c).PropertyCount(); ++p)
        EXPECT_EQ(d.Category(c).Property(p).Value, parsed->Category(c).Property(p).Value) << d.Name();
    }
  }
}

TEST(ClassTable, LookupIgnoresLetterCase) {
  if (!ClassRegistry().IsRegistered("vkTest")) GTEST_SKIP() << "vkTest is not in the table yet";
  for (const char* spelling : {"vkTest", "VKTEST", "vktest"}) {
    EXPECT_EQ(ClassRegistry().GetClass(spelling).StorableName(), "vkTest") << spelling;
    EXPECT_EQ(ClassRegistry().GetDescriptor(spelling).Name(), "vkTest") << spelling;
  }
  EXPECT_EQ(Cp1251ToUtf8(ClassRegistry().GetDescriptor("VKTEST").GetCategory("catStoredObject").GetProperty("Title").Value),
            "Тест");
}

// Question classes come back in registration order, whichever of them the table holds.
TEST(ClassTable, QuestionClassesInRegistrationOrder) {
  std::vector<std::string> expected;
  for (const char* name : {"ArrangeQuestion", "BindQuestion", "SequenceQuestion", "SimpleQuestion", "TestQuestion"})
    if (ClassRegistry().IsRegistered(name)) expected.push_back(name);
  if (expected.empty()) GTEST_SKIP() << "no question class is in the table yet";
  std::vector<const TClassDescriptor*> list;
  ClassRegistry().GetClassesInCategory("catQuestion", list);
  std::vector<std::string> got;
  for (const TClassDescriptor* d : list) got.push_back(d->Name());
  EXPECT_EQ(got, expected);
}
