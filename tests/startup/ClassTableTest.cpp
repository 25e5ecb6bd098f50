#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegisteredClassNames.h"
#include "startup/ClassTable.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/Text.h"

using namespace velk;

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

// The table registers the program's classes but the viewer forms (the tests link no GUI), each
// under its own name, in the program's order; classes the tests register for themselves follow.
TEST(ClassTable, RegistersInTheProgramsOrder) {
  const std::vector<std::string> expected = velktest::CoreRegisteredNames();
  std::vector<std::string> names = RegisteredNames();
  ASSERT_GE(names.size(), expected.size());
  names.resize(expected.size());
  EXPECT_EQ(names, expected);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(ClassRegistry().ClassAt(int(i)).StorableName(), expected[i]);
  // A second call changes nothing.
  const std::vector<std::string> before = RegisteredNames();
  RegisterCoreClasses();
  EXPECT_EQ(RegisteredNames(), before);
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
  for (const char* spelling : {"vkTest", "VKTEST", "vktest"}) {
    EXPECT_EQ(ClassRegistry().GetClass(spelling).StorableName(), "vkTest") << spelling;
    EXPECT_EQ(ClassRegistry().GetDescriptor(spelling).Name(), "vkTest") << spelling;
  }
  EXPECT_EQ(Cp1251ToUtf8(ClassRegistry().GetDescriptor("VKTEST").GetCategory("catStoredObject").GetProperty("Title").Value),
            "Тест");
}

// The five question classes come back in registration order.
TEST(ClassTable, QuestionClassesInRegistrationOrder) {
  std::vector<const TClassDescriptor*> list;
  ClassRegistry().GetClassesInCategory("catQuestion", list);
  std::vector<std::string> got;
  for (const TClassDescriptor* d : list) got.push_back(d->Name());
  EXPECT_EQ(got, (std::vector<std::string>{"ArrangeQuestion", "BindQuestion", "SequenceQuestion", "SimpleQuestion",
                                           "TestQuestion"}));
}
