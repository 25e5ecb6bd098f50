/*
 * Tests how class info texts are parsed into descriptors of categories and properties, and how a
 * registry ties those descriptors to classes, looks them up and creates objects by name. One group
 * of tests reads the texts and icons the program carries and pins their contents. The other
 * registers small probe classes in local registries, mostly fed from in-memory tables through a
 * resource function, so that failures can be provoked at will. Registry indices follow
 * registration order, and several checks rely on that. Errors are compared by their message text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Text.h"
#include "RegisteredClassNames.h"

using namespace velk;

namespace regtest {

// Small classes to register in registries of the tests' own.
class TProbeBase : public TObject {
  VELK_CLASS(TProbeBase)
};
// The storable name is the class name without its leading T, so this class is looked up as
// "ProbeBase". The second argument names the parent, and kind checks such as the one in
// CreateObject depend on that link.
VELK_IMPLEMENT_CLASS(TProbeBase, TObject)
class TProbeA : public TProbeBase {
  VELK_CLASS(TProbeA)
};
VELK_IMPLEMENT_CLASS(TProbeA, TProbeBase)
class TProbeB : public TProbeBase {
  VELK_CLASS(TProbeB)
};
VELK_IMPLEMENT_CLASS(TProbeB, TProbeBase)
// Same storable name as TProbeA, in other letter case.
class tprobea : public TProbeBase {
  VELK_CLASS(tprobea)
};
VELK_IMPLEMENT_CLASS(tprobea, TProbeBase)
class TProbeOther : public TObject {
  // Derives straight from TObject, so it can be registered next to the probe family but must be
  // refused wherever a TProbeBase is asked for.
  VELK_CLASS(TProbeOther)
};
VELK_IMPLEMENT_CLASS(TProbeOther, TObject)
class TProbeNoInfo : public TObject {
  // ProbeResources has no entry for this name, which differs from an empty entry: registration
  // must fail instead of giving a class without categories.
  VELK_CLASS(TProbeNoInfo)
};
VELK_IMPLEMENT_CLASS(TProbeNoInfo, TObject)
class TProbeNoIcon : public TObject {
  // Its text is found but refers to a binary icon that ProbeResources does not hold, so
  // registration fails at a later step than for TProbeNoInfo.
  VELK_CLASS(TProbeNoIcon)
};
VELK_IMPLEMENT_CLASS(TProbeNoIcon, TObject)
class TProbeTwice : public TObject {
  // Its text has the keys K and k in one category, which collide because property names ignore
  // letter case.
  VELK_CLASS(TProbeTwice)
};
VELK_IMPLEMENT_CLASS(TProbeTwice, TObject)
// A storable member of the probe family.
class TProbeStored : public TProbeBase, public IStorable {
  VELK_CLASS(TProbeStored)
 public:
  // Starts at 0, so a nonzero value after reading proves that Load ran.
  int32_t Value = 0;
  // The polymorphic record test writes this layout by hand, one integer named "Value". A change
  // here needs the same change in Load and in that test.
  void Save(TBagWriter& w) const override { w.WriteInteger(Value, "Value"); }
  void Load(TBagReader& r) override { Value = r.ReadInteger(); }
};
VELK_IMPLEMENT_CLASS(TProbeStored, TProbeBase)
// A stand-in under a storable name whose class info the program carries.
class TDir : public TObject {
  VELK_CLASS(TDir)
};
VELK_IMPLEMENT_CLASS(TDir, TObject)

}  // namespace regtest

namespace {

using namespace regtest;
using velktest::kRegisteredNames;

// The explicit length keeps all three bytes. Without it the constructor would stop at the leading
// zero byte and give an empty string.
const std::string kZeroIcon("\0\x01\0", 3);

// The resources of the probe classes.
std::optional<std::string> ProbeResources(std::string_view kind, std::string_view name) {
  // Answers "classinfo" requests from the texts and any other kind from the binary table. An empty
  // text is a successful answer and yields a class without categories, while nullopt makes the
  // caller report "Resource ... not found".
  static const std::map<std::string, std::string> infos = {
      {"ProbeBase", ""},
      {"ProbeStored", ""},
      {"ProbeA", "[catProbe]\r\nTitle=A\r\nPriority=2\r\n[catExtra]\r\n"},
      {"ProbeB", "[catProbe]\r\nIcon=$BINARY$\r\n"},
      {"ProbeOther", "[catOther]\r\nKey=Value=With=Equals\r\n"},
      {"ProbeNoIcon", "[catProbe]\r\nIcon=$BINARY$\r\n"},
      {"ProbeTwice", "[catProbe]\r\nK=1\r\nk=2\r\n"},
  };
  // The key joins class, category and property with underscores. ProbeNoIcon has no such entry on
  // purpose of its test case: its lookup of "ProbeNoIcon_catProbe_Icon" ends in nullopt.
  static const std::map<std::string, std::string> bins = {{"ProbeB_catProbe_Icon", kZeroIcon}};
  const auto& table = kind == "classinfo" ? infos : bins;
  auto it = table.find(std::string(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Runs f and returns the message of the library error it throws. Other exception types pass
// through and fail the test, and a call that throws nothing gives a text that matches no expected
// message.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "(no error)";
}


// The keys of each category, in the order the texts hold them.
const std::map<std::string, std::vector<std::string>> kCategoryKeys = {
    {"catQuestion",
     {"DefaultEvaluationModelClass", "EditorClass", "EvaluationModelClasses", "Icon", "Priority", "Title",
      "TypeLabel", "ViewerClass"}},
    {"catEvaluationModel", {"Priority", "Title"}},
    {"catModifier", {"EditorClass", "Priority", "Title"}},
    {"catQuestionPredicate", {"EditorClass", "Priority", "Title"}},
    {"catQuestionPredicateVerifier", {"PredicateClass", "QuestionClass"}},
    {"catStoredObject", {"Icon16", "Title"}},
    {"catCreatable", {}},
    {"catDirectory", {}},
};

// Expected colour depth and total byte count of a 16x16 icon. At 24 bits the size is 14 + 40 +
// 16*16*3 = 822; at 8 bits it is 14 + 40 + 256*4 + 16*16 = 1334.
struct TBitmap {
  int Bits;
  size_t Size;
};

// Checks a 16x16 Windows bitmap of the given depth and returns an empty text or what is wrong.
std::string CheckBitmap(const std::string& b, int bits, size_t size) {
  // Reads little-endian fields. The cast to uint8_t stops bytes above 127 from being sign-extended
  // into the upper bits.
  auto u16 = [&](size_t at) { return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  // Must stay first: the field readers index without a bounds check, and the expected sizes all
  // reach past the last header field read below.
  if (b.size() != size) return Format("size %d", b.size());
  if (b.compare(0, 2, "BM") != 0) return "no BM signature";
  if (u32(2) != size) return "file size field";
  if (u32(14) != 40) return "info header size";
  if (u32(18) != 16 || u32(22) != 16) return "not 16x16";
  if (u16(26) != 1) return "planes";
  if (int(u16(28)) != bits) return Format("%d bits per pixel", u16(28));
  if (u32(30) != 0) return "compressed";
  // Palette entries take 4 bytes and number 2 to the power of the depth; 24-bit images have none.
  // The pixel data therefore starts at 118 for 4 bits, at 1078 for 8 bits and at 54 for 24 bits.
  size_t palette = bits == 24 ? 0 : (size_t(1) << bits) * 4;
  if (u32(10) != 14 + 40 + palette) return "pixel data offset";
  return "";
}

}  // namespace

TEST(ClassInfoTexts, EveryRegisteredClassHasAParsableText) {
  // Pins the size of the name list. Registering another class means updating this count, and also
  // the count of empty texts at the end if its text is empty.
  ASSERT_EQ(std::size(kRegisteredNames), 77u);
  std::set<std::string> seen;
  int empty = 0;
  for (const char* name : kRegisteredNames) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(seen.insert(name).second) << "listed twice";
    auto raw = FindResourceData("classinfo", name);
    ASSERT_TRUE(raw.has_value());
    // CR LF line ends only, and a final line end.
    for (size_t i = 0; i < raw->size(); ++i)
      if ((*raw)[i] == '\n') {
        ASSERT_TRUE(i > 0 && (*raw)[i - 1] == '\r') << "bare LF at " << i;
      }
    // An empty text has no line end to check, and size() - 2 would wrap around and make substr
    // throw.
    if (!raw->empty()) {
      EXPECT_EQ(raw->substr(raw->size() - 2), "\r\n");
    }
    std::string text = LoadClassInfoText(name);
    std::unique_ptr<TClassDescriptor> d = ParseClassInfo(name, text);
    EXPECT_EQ(d->Name(), name);
    // A descriptor without categories is accepted only for an empty text, so a text whose sections
    // the parser failed to recognise is caught here.
    if (d->CategoryCount() == 0) {
      EXPECT_TRUE(raw->empty());
      ++empty;
    }
    for (int c = 0; c < d->CategoryCount(); ++c) {
      const TCategoryDescriptor& cat = d->Category(c);
      auto keys = kCategoryKeys.find(cat.Name());
      // An assertion, not an expectation, because the comparison below dereferences keys. It also
      // makes an unlisted category name fail the test.
      ASSERT_NE(keys, kCategoryKeys.end()) << cat.Name();
      std::vector<std::string> got;
      for (int p = 0; p < cat.PropertyCount(); ++p) got.push_back(cat.Property(p).Name);
      // Compares the whole ordered list, so an absent, extra or moved key fails. For catCreatable
      // and catDirectory this means no properties at all.
      EXPECT_EQ(got, keys->second) << cat.Name();
    }
  }
  EXPECT_EQ(empty, 26);
}

TEST(ClassInfoTexts, CategoriesOfTheTextsWithSeveralSections) {
  // Collects category names in text order. The names are copied into the list because the
  // descriptor that owns them is destroyed on return.
  auto categories = [](const char* name) {
    std::vector<std::string> list;
    auto d = ParseClassInfo(name, LoadClassInfoText(name));
    for (int i = 0; i < d->CategoryCount(); ++i) list.push_back(d->Category(i).Name());
    return list;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(categories("vkTest"), L({"catStoredObject", "catCreatable"}));
  EXPECT_EQ(categories("Dir"), L({"catStoredObject", "catDirectory", "catCreatable"}));
  EXPECT_EQ(categories("StoredQuestion"), L({"catStoredObject"}));
}

TEST(ClassInfoTexts, QuestionClassesNameTheirViewersAndModels) {
  struct Row {
    const char* Class;
    const char* DefaultModel;
    const char* Priority;
    const char* TitleUtf8;
  };
  const Row rows[] = {
      {"ArrangeQuestion", "evmDichotomic", "5000", "Вопрос на классификацию"},
      {"BindQuestion", "evmDichotomic", "3000", "Вопрос на соответствие"},
      {"SequenceQuestion", "evmDichotomic", "4000", "Вопрос на упорядочение"},
      {"SimpleQuestion", "evmLax", "2000", "Вопрос с вводом ответа"},
      {"TestQuestion", "evmDichotomic", "1000", "Вопрос с выбором ответа"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Class);
    auto d = ParseClassInfo(row.Class, LoadClassInfoText(row.Class));
    const TCategoryDescriptor& q = d->GetCategory("catQuestion");
    // Form names are built from the class name: ArrangeQuestion must name ArrangeQuestionForm as
    // its viewer and ArrangeQuestionEditorForm as its editor.
    EXPECT_EQ(q.GetProperty("ViewerClass").Value, std::string(row.Class) + "Form");
    EXPECT_EQ(q.GetProperty("EditorClass").Value, std::string(row.Class) + "EditorForm");
    EXPECT_EQ(q.GetProperty("DefaultEvaluationModelClass").Value, row.DefaultModel);
    EXPECT_EQ(q.GetProperty("EvaluationModelClasses").Value, "evmDichotomic,evmLax");
    EXPECT_EQ(q.GetProperty("Priority").Value, row.Priority);
    // Titles are Windows-1251 at run time.
    EXPECT_EQ(q.GetProperty("Title").Value, Utf8ToCp1251(row.TitleUtf8));
    std::string icon = q.GetProperty("Icon").Value;
    // The resource name follows the class, category and property pattern, for example
    // "ArrangeQuestion_catQuestion_Icon". The parsed property must hold the bytes of that
    // resource, not the marker from the text.
    auto resource = FindResourceData("binaryprop", std::string(row.Class) + "_catQuestion_Icon");
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(icon, std::string(*resource));
    // 246 bytes is 14 + 40 for the headers, 16 palette entries of 4 bytes, and 16*16 pixels at
    // half a byte.
    EXPECT_EQ(CheckBitmap(icon, 4, 246), "");
  }
}

TEST(ClassInfoTexts, StoredObjectIconsHaveTheirDepths) {
  const std::pair<const char*, TBitmap> icons[] = {
      {"vkTestProfileCollection", {24, 822}}, {"vkArcTest", {24, 822}}, {"vkTest", {8, 1334}},
      {"StoredQuestion", {24, 822}},          {"Dir", {24, 822}},
  };
  std::set<std::string> distinct;
  for (const auto& [name, bmp] : icons) {
    SCOPED_TRACE(name);
    auto d = ParseClassInfo(name, LoadClassInfoText(name));
    // This reference points into the descriptor, so d has to stay alive until the set has taken
    // its copy.
    const std::string& icon = d->GetCategory("catStoredObject").GetProperty("Icon16").Value;
    EXPECT_EQ(CheckBitmap(icon, bmp.Bits, bmp.Size), "");
    distinct.insert(icon);
  }
  // The set drops equal icons, so a smaller size means that two classes carry the same picture.
  EXPECT_EQ(distinct.size(), std::size(icons));
}

TEST(ClassInfoTexts, TitlesWithInnerQuotesAndVerifierLinks) {
  // The deduced return type is a plain string, so the value is copied out before the descriptor
  // goes away.
  auto value = [](const char* name, const char* cat, const char* key) {
    auto d = ParseClassInfo(name, LoadClassInfoText(name));
    return d->GetCategory(cat).GetProperty(key).Value;
  };
  EXPECT_EQ(Cp1251ToUtf8(value("vkmodNoCorrectAnswer", "catModifier", "Title")),
            "Добавление варианта \"Верных ответов нет\"");
  // The key is present with an empty value. GetProperty throws for an absent key, so this check
  // tells the two apart.
  EXPECT_EQ(value("vkmodShuffle", "catModifier", "EditorClass"), "");
  EXPECT_EQ(value("WeightQuestionPredicate", "catQuestionPredicate", "EditorClass"),
            "WeightQuestionPredicateEditorForm");
  EXPECT_EQ(value("ProblemQuestionPredicate", "catQuestionPredicate", "Title"), "<ProblemQuestionPredicate>");
  EXPECT_EQ(value("TextPredicateVerifierForPaperQuestion", "catQuestionPredicateVerifier", "PredicateClass"),
            "TextQuestionPredicate");
  EXPECT_EQ(value("TextPredicateVerifierForPaperQuestion", "catQuestionPredicateVerifier", "QuestionClass"),
            "PaperQuestion");
  EXPECT_EQ(value("ProblemPredicateVerifierForBindQuestion", "catQuestionPredicateVerifier", "QuestionClass"),
            "BindQuestion");
  EXPECT_EQ(Cp1251ToUtf8(value("evmLax", "catEvaluationModel", "Title")),
            "Мягкое оценивание (учет степени правильности ответа)");
}

TEST(ClassRegistry, LookupRegistrationAndCreation) {
  TClassRegistry reg(ProbeResources);
  // This order fixes the indices used below: ProbeBase 0, ProbeA 1, ProbeB 2, ProbeOther 3.
  reg.RegisterClasses({&TProbeBase::StaticClassInfo(), &TProbeA::StaticClassInfo(), &TProbeB::StaticClassInfo(),
                       &TProbeOther::StaticClassInfo()});
  ASSERT_EQ(reg.Count(), 4);
  for (const char* spelling : {"ProbeA", "PROBEA", "probea", "pRoBeA"}) {
    EXPECT_EQ(reg.IndexOf(spelling), 1) << spelling;
    // Compares addresses: the registry must hand back the very class info object that was
    // registered, whatever the spelling.
    EXPECT_EQ(&reg.GetClass(spelling), &TProbeA::StaticClassInfo()) << spelling;
  }
  EXPECT_EQ(reg.IndexOf("ProbeC"), -1);
  EXPECT_EQ(reg.FindDescriptor("ProbeC"), nullptr);
  EXPECT_EQ(&reg.GetDescriptorOf(TProbeB::StaticClassInfo()), &reg.Descriptor(2));
  EXPECT_EQ(&reg.ClassAt(3), &TProbeOther::StaticClassInfo());

  // The requested class is a bound, not the type to create. Asking for a TProbeBase by the name
  // "probea" must still produce a TProbeA.
  std::unique_ptr<TObject> a = reg.CreateObject("probea", TProbeBase::StaticClassInfo());
  EXPECT_EQ(&a->ClassInfo(), &TProbeA::StaticClassInfo());
  EXPECT_NE(reg.CreateObject("ProbeA", TProbeA::StaticClassInfo()), nullptr);  // the class itself

  struct Case {
    const char* What;
    std::function<void()> Run;
    std::string Message;
  };
  // The cases run in order against the same registry, and none may change it. A duplicate is
  // reported under the name of the newcomer, hence "probea" in the second case. In both list cases
  // ProbeStored comes first and is valid by itself, so the later failure must also keep it out.
  const Case cases[] = {
      {"second registration", [&] { reg.RegisterClass(TProbeA::StaticClassInfo()); },
       "Class \"ProbeA\" already registered."},
      {"same name in other case", [&] { reg.RegisterClass(tprobea::StaticClassInfo()); },
       "Class \"probea\" already registered."},
      {"unknown descriptor", [&] { reg.GetDescriptor("Nope"); }, "Class \"Nope\" not found."},
      {"unknown class", [&] { reg.GetClass("Nope"); }, "Can't find class \"Nope\"."},
      {"unknown class to create", [&] { reg.CreateObject("Nope", TObject::StaticClassInfo()); },
       "Can't find class \"Nope\"."},
      {"class of another kind", [&] { reg.CreateObject("ProbeOther", TProbeBase::StaticClassInfo()); },
       "Can't convert class \"ProbeOther\" to \"ProbeBase\"."},
      {"base asked as a derived class", [&] { reg.CreateObject("ProbeBase", TProbeA::StaticClassInfo()); },
       "Can't convert class \"ProbeBase\" to \"ProbeA\"."},
      {"missing class info", [&] { reg.RegisterClass(TProbeNoInfo::StaticClassInfo()); },
       "Resource ProbeNoInfo not found"},
      {"missing binary property", [&] { reg.RegisterClass(TProbeNoIcon::StaticClassInfo()); },
       "Resource ProbeNoIcon_catProbe_Icon not found"},
      {"duplicate property", [&] { reg.RegisterClass(TProbeTwice::StaticClassInfo()); },
       "Property \"k\" already present in category \"catProbe\"."},
      // A list is registered whole or not at all.
      {"list with a class without class info",
       [&] { reg.RegisterClasses({&TProbeStored::StaticClassInfo(), &TProbeNoInfo::StaticClassInfo()}); },
       "Resource ProbeNoInfo not found"},
      {"list naming a class twice",
       [&] { reg.RegisterClasses({&TProbeStored::StaticClassInfo(), &TProbeStored::StaticClassInfo()}); },
       "Class \"ProbeStored\" already registered."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.Run), c.Message) << c.What;
  // Failed registrations leave nothing behind.
  EXPECT_EQ(reg.Count(), 4);
  EXPECT_FALSE(reg.IsRegistered("ProbeNoIcon"));
  EXPECT_FALSE(reg.IsRegistered("ProbeStored"));
  // Index 4 is one past the last class. Only the start of the message is compared: rfind with
  // position 0 returns 0 when the text begins with the prefix and npos otherwise.
  EXPECT_EQ(ErrorOf([&] { reg.Descriptor(4); }).rfind("Assertion failure (", 0), 0u);
}

TEST(ClassRegistry, DescriptorsAndCategories) {
  TClassRegistry reg(ProbeResources);
  reg.RegisterClasses({&TProbeBase::StaticClassInfo(), &TProbeA::StaticClassInfo(), &TProbeB::StaticClassInfo(),
                       &TProbeOther::StaticClassInfo()});
  // A text without sections: no categories.
  const TClassDescriptor& base = reg.GetDescriptor("ProbeBase");
  EXPECT_EQ(base.CategoryCount(), 0);
  EXPECT_EQ(ErrorOf([&] { base.GetCategory("catProbe"); }),
            "Class \"ProbeBase\" is not associated with category \"catProbe\".");

  const TClassDescriptor& a = reg.GetDescriptor("ProbeA");
  ASSERT_EQ(a.CategoryCount(), 2);
  // Categories are numbered in text order and found without regard to case. catExtra exists
  // although it has no properties.
  EXPECT_EQ(a.IndexOfCategory("CATEXTRA"), 1);
  EXPECT_EQ(a.Category(1).PropertyCount(), 0);
  const TCategoryDescriptor& probe = a.GetCategory("catprobe");
  EXPECT_EQ(probe.GetProperty("title").Value, "A");
  EXPECT_EQ(probe.IndexOfProperty("Priority"), 1);
  EXPECT_EQ(probe.FindProperty("Nope"), nullptr);
  // The category was looked up as "catprobe", but the message shows the spelling from the text.
  EXPECT_EQ(ErrorOf([&] { probe.GetProperty("Nope"); }), "Property \"Nope\" not found in category \"catProbe\".");
  // The addresses must be equal, so FindValue points at the stored value instead of a copy. For an
  // unknown category it returns null, where GetCategory throws.
  EXPECT_EQ(a.FindValue("catProbe", "Title"), &probe.GetProperty("Title").Value);
  EXPECT_EQ(a.FindValue("catNope", "Title"), nullptr);

  // The key ends at the first "=".
  EXPECT_EQ(reg.GetDescriptor("ProbeOther").GetCategory("catOther").GetProperty("Key").Value, "Value=With=Equals");
  // A binary value is the resource's exact bytes, zero bytes included.
  EXPECT_EQ(reg.GetDescriptor("ProbeB").GetCategory("catProbe").GetProperty("Icon").Value, kZeroIcon);

  // The list starts with a class outside the category to show that the call adds to it without
  // clearing. The matches follow in registration order.
  std::vector<const TClassDescriptor*> list{&base};
  reg.GetClassesInCategory("CatProbe", list);
  ASSERT_EQ(list.size(), 3u);  // appended after what the list held
  EXPECT_EQ(list[1]->Name(), "ProbeA");
  EXPECT_EQ(list[2]->Name(), "ProbeB");
  list.clear();
  // An unknown category is no error here and adds nothing.
  reg.GetClassesInCategory("catNone", list);
  EXPECT_TRUE(list.empty());
}

TEST(ClassRegistry, ParsingRulesAndDuplicates) {
  struct Case {
    const char* Text;
    std::string Result;  // categories and properties as "[cat]k=v;" or the error
  };
  // Lines before the first section are dropped, as are lines without "=", while "x=" gives a
  // property with an empty value. Names that differ only in case count as duplicates, and the
  // error quotes the second spelling: "[a]" followed by "[A]" complains about "A".
  const Case cases[] = {
      {"", ""},
      {"\r\n\r\n", ""},
      {"[a]\r\nk=v\r\n[b]\r\n", "[a]k=v;[b]"},
      {"[a]\nk=v", "[a]k=v;"},  // bare LF and no final line end
      {"k=outside\r\n[a]\r\nx=\r\n", "[a]x=;"},
      {"[a]\r\n; comment\r\nnot a property\r\nk=v\r\n", "[a]k=v;"},
      {"[a]\r\n[A]\r\n", "Class \"Probe\" is already associated with category \"A\"."},
      {"[a]\r\nk=1\r\nK=2\r\n", "Property \"K\" already present in category \"a\"."},
  };
  for (const Case& c : cases) {
    std::string result;
    try {
      // Duplicates throw from this call, before anything is appended to result, so the text
      // compared is either the full listing or the error message alone.
      auto d = ParseClassInfo("Probe", c.Text, ProbeResources);
      for (int i = 0; i < d->CategoryCount(); ++i) {
        result += "[" + d->Category(i).Name() + "]";
        for (int p = 0; p < d->Category(i).PropertyCount(); ++p)
          result += d->Category(i).Property(p).Name + "=" + d->Category(i).Property(p).Value + ";";
      }
    } catch (const EVelkError& e) {
      result = e.Message();
    }
    EXPECT_EQ(result, c.Result) << c.Text;
  }
}

TEST(ClassRegistry, ProgramResourcesByDefault) {
  // Built without a resource function, this registry reads the program's own resources. That is
  // why TDir, whose storable name is "Dir", can be registered here.
  TClassRegistry reg;
  reg.RegisterClass(TDir::StaticClassInfo());
  const TClassDescriptor& d = reg.GetDescriptor("DIR");
  EXPECT_EQ(d.CategoryCount(), 3);
  EXPECT_EQ(d.GetCategory("catStoredObject").GetProperty("Title").Value, Utf8ToCp1251("Каталог"));
  auto icon = FindResourceData("binaryprop", "Dir_catStoredObject_Icon16");
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(d.GetCategory("catStoredObject").GetProperty("Icon16").Value, std::string(*icon));
  // ProbeA has a text only in ProbeResources, so the same class that registers elsewhere must fail
  // in this registry.
  EXPECT_EQ(ErrorOf([&] { reg.RegisterClass(TProbeA::StaticClassInfo()); }), "Resource ProbeA not found");
  // The global registry fails the same way for a name it does not hold.
  EXPECT_EQ(ErrorOf([] { CreateRegisteredObject("velkNoSuchClass", TObject::StaticClassInfo()); }),
            "Can't find class \"velkNoSuchClass\".");
}

TEST(ClassRegistry, PolymorphicNestedRecords) {
  TClassRegistry reg(ProbeResources);
  reg.RegisterClasses({&TProbeBase::StaticClassInfo(), &TProbeA::StaticClassInfo(),
                       &TProbeStored::StaticClassInfo(), &TProbeOther::StaticClassInfo()});
  struct Case {
    const char* NestedClass;
    std::string Result;
  };
  // The rows stop at different checks. ProbeOther is registered but of the wrong kind, ProbeGone
  // is not registered, and ProbeA is of the right kind but does not implement IStorable. The last
  // message uses the C++ class name with its T, unlike the others.
  const Case cases[] = {
      {"probeSTORED", "31 7"},  // the header name is looked up without regard to case
      {"ProbeOther", "Can't convert class \"ProbeOther\" to \"ProbeBase\"."},
      {"ProbeGone", "Can't find class \"ProbeGone\"."},
      {"ProbeA", "Class TProbeA is non-storable."},
  };
  for (const Case& c : cases) {
    TFastMemoryStream m;
    {
      TBagWriter w(m, "List");
      // The class name goes into the nested record as given, without a check against the registry,
      // so names that cannot be read back can be written here.
      auto nested = w.BeginObject(c.NestedClass, "Item");
      nested->WriteInteger(31, "Value");
      // The nested record is committed before the outer writer continues, and the outer one before
      // the stream is read.
      nested->Commit();
      w.WriteInteger(7, "After");
      w.Commit();
    }
    // Writing leaves the stream at its end, so it has to be rewound before the reader takes the
    // whole size.
    m.SetPosition(0);
    TBagReader r(m, m.Size());
    std::string result;
    try {
      std::unique_ptr<TObject> item = ReadRegisteredObject(r, TProbeBase::StaticClassInfo(), reg);
      // Guards the static_cast below, which would be undefined for an object of another class.
      ASSERT_EQ(&item->ClassInfo(), &TProbeStored::StaticClassInfo());
      // Reading 7 after the object shows that the nested record was consumed exactly and the
      // reader stands at the next outer value, so the good case gives "31 7".
      result = Format("%d %d", static_cast<TProbeStored&>(*item).Value, r.ReadInteger());
    } catch (const EVelkError& e) {
      result = e.Message();
    }
    EXPECT_EQ(result, c.Result) << c.NestedClass;
  }
}
