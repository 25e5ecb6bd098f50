/*
 * Checks a tree of sections that own questions and further sections: flat order and its cache,
 * ownership, tags, notifications, and records read from and written to bytes. Small helpers build
 * a tree in memory or assemble records by hand, and the tests then read the result back through
 * the section's own accessors. Load tests compare messages, the tree left behind and, for round
 * trips, the bytes of a second save. Raw pointers from the helpers stay usable only while the
 * owning section keeps the object, so a load into that section ends their use.
 */
#include <gtest/gtest.h>

#include "MiniQuestion.h"
#include "RecordBytes.h"
#include "model/Section.h"

namespace velk::testing {
namespace {

// Registration runs before each TEST_F because the records name their classes as strings; a name
// that can't be looked up ends a load with "Can't find class".
class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterMiniClasses(); }
};

// The raw pointer is taken before the move, since q is empty afterwards. The section owns the
// question; the pointer is only for looking at it.
TMiniQuestion* AddMini(TvkSection& s, const std::string& text) {
  auto q = std::make_unique<TMiniQuestion>();
  q->SetText(text);
  TMiniQuestion* p = q.get();
  s.AddQuestion(std::move(q));
  return p;
}

// The name is set while the section is still detached, so the parent sees just the one addition.
TvkSection* AddSub(TvkSection& s, const std::string& name) {
  auto sub = std::make_unique<TvkSection>();
  sub->SetName(name);
  TvkSection* p = sub.get();
  s.AddSection(std::move(sub));
  return p;
}

// Reads through the flat accessors on each call, so a stale cache in the section shows up as a
// wrong list.
std::vector<std::string> FlatTexts(TvkSection& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.FlatQuestionCount(); ++i) out.push_back(s.GetFlatQuestion(i).GetText());
  return out;
}

// q1, q2; A (a1, a2); B (b1; C (c1)).
struct TSampleTree {
  // Holds a reference and non-owning pointers: the root must outlive this struct, and loading into
  // the root or into B destroys some of the objects pointed to.
  TvkSection& root;
  TvkSection *a, *b, *c;
  TMiniQuestion* c1;
  explicit TSampleTree(TvkSection& r) : root(r) {
    AddMini(root, "q1");
    AddMini(root, "q2");
    a = AddSub(root, "A");
    AddMini(*a, "a1");
    AddMini(*a, "a2");
    b = AddSub(root, "B");
    AddMini(*b, "b1");
    c = AddSub(*b, "C");
    c1 = AddMini(*c, "c1");
  }
};

// A section's own questions come first, then each sub-section in turn, depth first. That puts c1
// at index 5, after q1, q2, a1, a2 and b1.
TEST_F(SectionTest, FlatOrder) {
  TvkSection root;
  TSampleTree t(root);
  EXPECT_EQ(FlatTexts(root), (std::vector<std::string>{"q1", "q2", "a1", "a2", "b1", "c1"}));
  EXPECT_EQ(FlatTexts(*t.b), (std::vector<std::string>{"b1", "c1"}));
  EXPECT_EQ(root.IndexOfFlatQuestion(t.c1), 5);
  TvkSection other;
  TMiniQuestion* foreign = AddMini(other, "x");
  // A question from another tree gives -1, not an error.
  EXPECT_EQ(root.IndexOfFlatQuestion(foreign), -1);
  std::vector<TvkSection*> all;
  // The flag decides whether the starting section itself heads the list; the sections below it
  // follow parent before child in both cases.
  root.CollectSections(all, true);
  EXPECT_EQ(all, (std::vector<TvkSection*>{&root, t.a, t.b, t.c}));
  all.clear();
  root.CollectSections(all, false);
  EXPECT_EQ(all, (std::vector<TvkSection*>{t.a, t.b, t.c}));
}

TEST_F(SectionTest, CacheFollowsTheTree) {
  TvkSection root;
  TSampleTree t(root);
  // Reading the count first fills the root's cache, so the additions below have something to
  // invalidate. They are made two levels down, which means the change has to travel up to the
  // root.
  ASSERT_EQ(root.FlatQuestionCount(), 6);
  AddMini(*t.c, "c2");
  EXPECT_EQ(root.FlatQuestionCount(), 7);
  EXPECT_EQ(root.GetFlatQuestion(6).GetText(), "c2");
  AddSub(*t.a, "A1");
  AddMini(t.a->GetSection(0), "a11");
  EXPECT_EQ(FlatTexts(root), (std::vector<std::string>{"q1", "q2", "a1", "a2", "a11", "b1", "c1", "c2"}));

  // Inside a bracket of the sub-section the enclosing sections hear of the change when it closes.
  t.c->BeginModify();
  AddMini(*t.c, "c3");
  // C already counts its own c1, c2 and c3 while its bracket is open; only the sections above it
  // still work from the older list of 8.
  EXPECT_EQ(t.c->FlatQuestionCount(), 3);
  EXPECT_EQ(root.FlatQuestionCount(), 8) << "the root's cache is kept until the bracket closes";
  t.c->EndModify();
  EXPECT_EQ(root.FlatQuestionCount(), 9);
}

// Both additions are refused, and the refusal must leave no trace: nothing in two, no
// notification, and the objects still attached to one.
TEST_F(SectionTest, AddingSomethingOwnedElsewhereFails) {
  TvkSection one, two;
  TMiniQuestion* q = AddMini(one, "q");
  TvkSection* sub = AddSub(one, "s");
  TChangeCounter counter;
  two.AddListener(&counter);
  // The unique_ptr is a second owner around an object that one already owns. The refusing call has
  // to let go of the pointer without deleting it, because one still holds the question and the
  // checks below read it.
  EXPECT_EQ(ErrorOf([&] { two.AddQuestion(std::unique_ptr<TQuestion>(q)); }),
            "Can't add question to section: this question is already contained in some section.");
  EXPECT_EQ(ErrorOf([&] { two.AddSection(std::unique_ptr<TvkSection>(sub)); }), "Section already has parent.");
  EXPECT_EQ(two.QuestionCount(), 0);
  EXPECT_EQ(two.SectionCount(), 0);
  EXPECT_EQ(counter.Count, 0);
  EXPECT_EQ(one.QuestionCount(), 1);
  EXPECT_EQ(q->Section(), &one);
  EXPECT_EQ(sub->Parent(), &one);
}

// Each message carries the bad index and the current count. The flat count is 1 here because the
// root's own question is part of its flat list.
TEST_F(SectionTest, IndexMessages) {
  TvkSection root;
  AddMini(root, "q");
  TvkTestStage stage;
  stage.AddQuestionInfo(std::make_unique<TQuestionInfo>());
  EXPECT_EQ(ErrorOf([&] { root.GetQuestion(1); }), "Bad question index 1 (count=1).");
  EXPECT_EQ(ErrorOf([&] { root.GetSection(0); }), "Bad section index 0 (count=0).");
  EXPECT_EQ(ErrorOf([&] { root.GetFlatQuestion(-1); }), "Bad flat question index -1 (count=1).");
  EXPECT_EQ(ErrorOf([&] { stage.GetQuestionInfo(3); }), "Bad question info index 3 (count=1).");
}

TEST_F(SectionTest, NamesAndNewTest) {
  // Names are held in code page 1251, so non-ASCII ones are converted before being compared with
  // the UTF-8 literals of this source. An empty name is replaced by a placeholder for display
  // only.
  EXPECT_EQ(Cp1251ToUtf8(TvkSection::GetDisplayName("")), "<безымянный>");
  EXPECT_EQ(TvkSection::GetDisplayName("Part 1"), "Part 1");
  TvkTest test;
  EXPECT_EQ(Cp1251ToUtf8(test.Section().Name()), "Тест");
  EXPECT_EQ(test.Section().QuestionCount(), 0);
  EXPECT_EQ(test.Section().SectionCount(), 0);
  EXPECT_EQ(test.Section().Modifiers().ModifierCount(), 0);
  EXPECT_EQ(test.Section().Parent(), nullptr);
  EXPECT_EQ(test.LastUsedQuestionTag(), 0);
  EXPECT_EQ(test.ID(), 0u);
}

// Tags are given when questions come under a test, not when they are created. Until then the tag
// is 0.
TEST_F(SectionTest, TagsAreHandedOutInOrder) {
  TvkTest test;
  TMiniQuestion* first = AddMini(test.Section(), "first");
  auto sub = std::make_unique<TvkSection>();
  TMiniQuestion* s1 = AddMini(*sub, "s1");
  TvkSection* inner = AddSub(*sub, "inner");
  TMiniQuestion* i1 = AddMini(*inner, "i1");
  TMiniQuestion* s2 = AddMini(*sub, "s2");
  EXPECT_EQ(s1->Tag(), 0) << "no test above yet";
  // Adding the subtree tags everything in it in flat order. After first took 1, s1 gets 2, s2 gets
  // 3 and i1 gets 4, although i1 was created before s2.
  test.Section().AddSection(std::move(sub));
  EXPECT_EQ(first->Tag(), 1);
  EXPECT_EQ(s1->Tag(), 2);
  EXPECT_EQ(s2->Tag(), 3) << "own questions first";
  EXPECT_EQ(i1->Tag(), 4);
  TMiniQuestion* late = AddMini(*inner, "late");
  EXPECT_EQ(late->Tag(), 5) << "a question added deep down is tagged too";
  EXPECT_EQ(test.LastUsedQuestionTag(), 5);
}

TEST_F(SectionTest, LoadingKeepsTagsAndContinuesAfterTheLastOne) {
  TvkTest test;
  TMiniQuestion* q = AddMini(test.Section(), "q");
  q->SetTag(7);
  // Make the stored last tag 41.
  while (test.LastUsedQuestionTag() < 41) test.AssignTag(*q);
  // The loop above ran AssignTag on q itself, so its tag is put back to 7. The record then holds a
  // question tag far below the last used one, which shows whether numbering continues from the
  // stored 41 or from the highest tag found.
  q->SetTag(7);
  std::string bytes = SaveObjectToBytes(test);

  TvkTest loaded;
  LoadObjectFromBytes(bytes, loaded);
  EXPECT_EQ(loaded.LastUsedQuestionTag(), 41);
  // Loading must keep the stored tag; had tagging been active during the load, the question would
  // have been given a new number.
  EXPECT_EQ(loaded.Section().GetQuestion(0).Tag(), 7);
  EXPECT_EQ(loaded.LoadingCount(), 0);
  EXPECT_EQ(SaveObjectToBytes(loaded), bytes);

  auto three = std::make_unique<TvkSection>();
  TMiniQuestion* x = AddMini(*three, "x");
  TvkSection* deeper = AddSub(*three, "d");
  TMiniQuestion* z = AddMini(*deeper, "z");
  // y is added after section d and its question z, yet is tagged before z, because own questions
  // precede those of sub-sections: x 42, y 43, z 44.
  TMiniQuestion* y = AddMini(*three, "y");
  loaded.Section().AddSection(std::move(three));
  EXPECT_EQ(x->Tag(), 42);
  EXPECT_EQ(y->Tag(), 43);
  EXPECT_EQ(z->Tag(), 44);
}

TEST_F(SectionTest, TestRoundTrip) {
  TvkTest test;
  TSampleTree t(test.Section());
  t.b->Modifiers().Add(std::make_unique<TvkmodSetWeight>());
  t.c->SetName("");
  t.c1->SetPoints(30);
  std::string bytes = SaveObjectToBytes(test);
  TvkTest loaded;
  LoadObjectFromBytes(bytes, loaded);
  // Equal bytes after a second save cover each stored value at once; the checks below add what the
  // bytes can't show, such as the links back to parent and section.
  EXPECT_EQ(SaveObjectToBytes(loaded), bytes);
  EXPECT_EQ(FlatTexts(loaded.Section()), (std::vector<std::string>{"q1", "q2", "a1", "a2", "b1", "c1"}));
  TvkSection& b = loaded.Section().GetSection(1);
  EXPECT_EQ(b.Name(), "B");
  EXPECT_EQ(b.Modifiers().ModifierCount(), 1);
  EXPECT_EQ(b.GetSection(0).Parent(), &b);
  EXPECT_EQ(b.GetSection(0).GetQuestion(0).Section(), &b.GetSection(0));
  EXPECT_EQ(b.GetSection(0).GetQuestion(0).Points(), 30);

  // Loading again replaces the content (lists are emptied first).
  LoadObjectFromBytes(bytes, loaded);
  // Appending instead of replacing would give 12 questions and 4 sections here.
  EXPECT_EQ(loaded.Section().FlatQuestionCount(), 6);
  EXPECT_EQ(loaded.Section().SectionCount(), 2);
}

// Hand-made records of older formats.
std::string MiniQuestionRecord(const std::string& text, int64_t tag) {
  // Values are appended back to back, so the order of the calls is the record layout and can't be
  // changed freely. Two nested records precede the tag, and a second format number precedes the
  // text.
  return TRecordBytes("MiniQuestion")
      .Fmt(7)
      .Int(2)
      .Obj(TRecordBytes("MiniState").Fmt(1).Fmt(1).Int(0))
      .Obj(TRecordBytes("vkModifierList").Fmt(1).Int(0))
      .Bln(false)
      .I64(tag)
      .Bln(false)
      .Sts({})
      .Fmt(1)
      .Str(text)
      .Int(0)
      .Bytes();
}

// Each list is a count followed by finished records, added as raw bytes. Sub-sections are stored
// before questions, the reverse of the flat order. The builder is returned rather than its bytes
// so that callers can finish it themselves.
TRecordBytes SectionV1(const std::string& name, const std::vector<std::string>& subsections,
                       const std::vector<std::string>& questions) {
  TRecordBytes r("vkSection");
  r.Fmt(1).Str(name).Int(int32_t(subsections.size()));
  for (const auto& s : subsections) r.Raw(s);
  r.Int(int32_t(questions.size()));
  for (const auto& q : questions) r.Raw(q);
  return r;
}

TEST_F(SectionTest, OlderTestRecords) {
  // The question in the sub-section comes earlier in the bytes but must come second in the flat
  // list, hence r with tag 11 before s with tag 12.
  std::string sub = SectionV1("Sub", {}, {MiniQuestionRecord("s", 12)}).Bytes();
  std::string root = SectionV1("Root", {sub}, {MiniQuestionRecord("r", 11)}).Bytes();
  TRecordBytes modifiers("vkModifierList");
  modifiers.Fmt(1).Int(1).Obj(TRecordBytes("vkmodSetWeight").Fmt(1).Fmt(1).Int(3));
  TRecordBytes markScale("vkMarkScale");
  // The two float values rise from 0 to 0.75; the damaged scale further down differs in that they
  // fall from 0.5 to 0.25.
  markScale.Fmt(1).Int(2).Str("2").Sgl(0).Str("5").Sgl(0.75f);

  // Each case adds or drops trailing values: format 3 adds modifiers, 4 the mark scale, 5 the last
  // tag, and 6 keeps only the last tag after the root. Formats 1 to 4 store no last tag, so 0 is
  // expected even though the questions carry 11 and 12.
  struct Case {
    const char* name;
    std::string record;
    int64_t lastTag;
  } cases[] = {
      {"v1", TRecordBytes("vkTest").Fmt(2).Fmt(1).Fmt(1).Raw(root).Bytes(), 0},
      {"v2", TRecordBytes("vkTest").Fmt(2).Fmt(2).Raw(root).Bytes(), 0},
      {"v3", TRecordBytes("vkTest").Fmt(2).Fmt(3).Raw(root).Obj(modifiers).Bytes(), 0},
      {"v4", TRecordBytes("vkTest").Fmt(2).Fmt(4).Raw(root).Obj(modifiers).Obj(markScale).Bytes(), 0},
      {"v5", TRecordBytes("vkTest").Fmt(2).Fmt(5).Raw(root).Obj(modifiers).Obj(markScale).I64(41).Bytes(), 41},
      {"v6", TRecordBytes("vkTest").Fmt(2).Fmt(6).Raw(root).I64(99).Bytes(), 99},
      {"stored object v1", TRecordBytes("vkTest").Fmt(1).Int(1).Oid(5).Fmt(6).Raw(root).I64(3).Bytes(), 3},
  };
  for (const Case& c : cases) {
    TvkTest test;
    ASSERT_EQ(ErrorOf([&] { LoadObjectFromBytes(c.record, test); }), "") << c.name;
    TvkSection& s = test.Section();
    EXPECT_EQ(s.Name(), "Root") << c.name;
    EXPECT_EQ(FlatTexts(s), (std::vector<std::string>{"r", "s"})) << c.name;
    EXPECT_EQ(s.GetFlatQuestion(0).Tag(), 11) << c.name;
    EXPECT_EQ(s.GetFlatQuestion(1).Tag(), 12) << c.name;
    EXPECT_EQ(s.Modifiers().ModifierCount(), 0) << c.name << ": test-level modifiers are dropped";
    EXPECT_EQ(s.GetSection(0).Modifiers().ModifierCount(), 0) << c.name;
    EXPECT_EQ(test.LastUsedQuestionTag(), c.lastTag) << c.name;
  }

  TvkTest test;
  // The dropped mark scale is still read: a damaged one fails the load.
  TRecordBytes damagedScale("vkMarkScale");
  damagedScale.Fmt(1).Int(2).Str("2").Sgl(0.5f).Str("5").Sgl(0.25f);
  std::string damaged = TRecordBytes("vkTest").Fmt(2).Fmt(4).Raw(root).Obj(modifiers).Obj(damagedScale).Bytes();
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(damaged, test); }), "Ошибочная шкала оценивания.");
  // Format 1 is followed by a second format number that has to be 1. Here it is 2, and just the
  // words "Assertion failure" are looked for, so the rest of the message may vary.
  std::string badSecond = TRecordBytes("vkTest").Fmt(2).Fmt(1).Fmt(2).Raw(root).Bytes();
  EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(badSecond, test); }).find("Assertion failure"), std::string::npos);
  // The values are laid out as in format 6, so the number 7 alone causes the refusal.
  std::string newer = TRecordBytes("vkTest").Fmt(2).Fmt(7).Raw(root).I64(0).Bytes();
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(newer, test); }),
            "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы.");
  // Three loads into the same object have thrown by now. Each must have undone its own step of the
  // loading count, or later additions would go untagged.
  EXPECT_EQ(test.LoadingCount(), 0) << "a failed load leaves tagging on";
}

// The three cases fail at successive stages: the name is unknown, the class exists but is no
// question, and the class fits but its format is too new.
TEST_F(SectionTest, BadQuestionClassesInASection) {
  struct Case {
    std::string question;
    const char* message;
  } cases[] = {
      {TRecordBytes("NoSuchQuestion").Fmt(7).Bytes(), "Can't find class \"NoSuchQuestion\"."},
      {TRecordBytes("evmLax").Fmt(1).Fmt(1).Bytes(), "Can't convert class \"evmLax\" to \"Question\"."},
      {TRecordBytes("MiniQuestion").Fmt(9).Bytes(),
       "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы."},
  };
  for (const Case& c : cases) {
    TvkSection s;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(SectionV1("x", {}, {c.question}).Bytes(), s); }), c.message);
  }
}

TEST_F(SectionTest, FailedLoadLeavesAConsistentTree) {
  TvkTest test;
  TSampleTree t(test.Section());
  // Both counts are read to fill the caches of the root and of B, so the checks after the failed
  // load also prove that those caches were dropped.
  ASSERT_EQ(test.Section().FlatQuestionCount(), 6);
  ASSERT_EQ(t.b->FlatQuestionCount(), 2);
  // The first question of the record is of an unknown class: the load fails before anything is
  // added, after the old content is gone.
  std::string record = SectionV1("B2", {}, {TRecordBytes("Nope").Fmt(1).Bytes()}).Bytes();
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(record, *t.b); }), "Can't find class \"Nope\".");
  EXPECT_EQ(t.b->FlatQuestionCount(), 0);
  EXPECT_EQ(FlatTexts(test.Section()), (std::vector<std::string>{"q1", "q2", "a1", "a2"}));
  // A failure after some elements leaves those.
  record = SectionV1("B3", {}, {MiniQuestionRecord("new", 1), TRecordBytes("Nope").Fmt(1).Bytes()}).Bytes();
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(record, *t.b); }), "Can't find class \"Nope\".");
  // Elements join the section as they are read, so "new" is already in place when the second
  // question fails. The root's list follows.
  EXPECT_EQ(FlatTexts(test.Section()), (std::vector<std::string>{"q1", "q2", "a1", "a2", "new"}));
}

class TEventLog : public ISectionListener {
 public:
  void SectionAdded(TvkSection* section, TvkSection* to) override { Events.push_back({"section", section, to}); }
  void QuestionAdded(TQuestion* question, TvkSection* to) override { Events.push_back({"question", question, to}); }
  struct TEvent {
    std::string kind;
    // Sections and questions share this field as a plain address. The address is that of the
    // TQuestion part for questions, so a comparison has to convert to TQuestion* first.
    void* added;
    TvkSection* to;
  };
  std::vector<TEvent> Events;
};

// Only the root has a listener, yet additions further down reach it. The second argument stays the
// direct container: q is reported with B, not with the root.
TEST_F(SectionTest, EventsPassUpToTheRoot) {
  TvkSection root;
  TEventLog log;
  root.AddSectionListener(&log);
  TvkSection* a = AddSub(root, "A");
  TvkSection* b = AddSub(*a, "B");
  TMiniQuestion* q = AddMini(*b, "q");
  ASSERT_EQ(log.Events.size(), 3u);
  EXPECT_EQ(log.Events[0].kind, "section");
  EXPECT_EQ(log.Events[0].added, a);
  EXPECT_EQ(log.Events[0].to, &root);
  EXPECT_EQ(log.Events[1].added, b);
  EXPECT_EQ(log.Events[1].to, a);
  EXPECT_EQ(log.Events[2].kind, "question");
  EXPECT_EQ(log.Events[2].added, static_cast<TQuestion*>(q));
  EXPECT_EQ(log.Events[2].to, b);
}

TEST_F(SectionTest, ChangePropagation) {
  TvkTest test;
  TSampleTree t(test.Section());
  // The counter is attached after the tree is built, so counting starts at 0 and each check below
  // gives a running total.
  TChangeCounter counter;
  test.AddListener(&counter);

  // A grandchild's change reaches the test.
  t.c1->SetPoints(5);
  EXPECT_EQ(counter.Count, 1);
  t.c1->MiniState().SetMapping({1});
  EXPECT_EQ(counter.Count, 2);
  t.c->Modifiers().Add(std::make_unique<TvkmodSetWeight>());
  EXPECT_EQ(counter.Count, 3);

  // Inside a bracket on the root section the test hears once, when it closes.
  {
    // The inner block sets when the bracket closes, at its end. Three changes inside leave the
    // total at 3, and closing raises it to 4.
    TModifyBracket bracket(test.Section());
    t.c1->SetPoints(6);
    t.c1->SetTag(100);
    t.a->SetName("A2");
    EXPECT_EQ(counter.Count, 3);
  }
  EXPECT_EQ(counter.Count, 4);

  // One notification per load.
  std::string bytes = SaveObjectToBytes(test);
  TvkTest loaded;
  TChangeCounter loadCounter;
  loaded.AddListener(&loadCounter);
  LoadObjectFromBytes(bytes, loaded);
  EXPECT_EQ(loadCounter.Count, 1);
}

// A record nesting sections n levels deep, built directly as bytes: level k holds format 1, an
// empty name, one sub-section and no questions; the innermost has no sub-section.
std::string DeepTestRecord(int levels) {
  // The header is 4 + 4 + 9 + 4 + 4 = 25 bytes; the values are 2 for the format and 4 each for the
  // name length and the two counts, 14 in all. A longer class name or another value changes this
  // and the offsets below.
  const int32_t perLevel = 39;  // 25 bytes of header with "vkSection", 14 bytes of values
  std::string out;
  out.reserve(size_t(levels) * 39 + 64);
  auto put32 = [&](int32_t v) {
    char b[4];
    // Copies the value in the machine's byte order; a little-endian machine turns 0x1A474142 into
    // 42 41 47 1A, the letters BAG and a final 0x1A.
    std::memcpy(b, &v, 4);
    out.append(b, 4);
  };
  auto put16 = [&](uint16_t v) {
    char b[2];
    std::memcpy(b, &v, 2);
    out.append(b, 2);
  };
  // The test's own record around the root section.
  const int64_t sectionBytes = int64_t(levels) * perLevel;
  // Two format numbers of 2 bytes, the sections, and 8 bytes for the last tag. With 50 levels that
  // is 2 + 2 + 1950 + 8 = 1962.
  const int64_t testData = 2 + 2 + sectionBytes + 8;
  put32(0x1A474142);
  put32(6);
  out += "vkTest";
  put32(int32_t(4 + testData));
  put32(int32_t(testData));
  put16(2);
  put16(6);
  for (int k = 0; k < levels; ++k) {
    // A level's record includes all the levels inside it. With two levels the outer length is 78
    // (T 57, D 53) and the inner one 39 (T 18, D 14). A million levels need 39,000,000 bytes,
    // which still fits in 32 bits.
    int32_t len = (levels - k) * perLevel;
    put32(0x1A474142);
    put32(9);
    out += "vkSection";
    put32(len - 21);  // T = 4 + D
    put32(len - 25);  // D
    put16(1);
    put32(0);                           // empty name
    put32(k + 1 < levels ? 1 : 0);      // sub-sections
    if (k + 1 == levels) put32(0);      // the innermost: no questions
  }
  for (int k = 0; k + 1 < levels; ++k) put32(0);  // questions of the outer levels
  out.append(8, '\0');                            // LastUsedQuestionTag
  return out;
}

TEST_F(SectionTest, DeepNestingFailsCleanly) {
  // A shallow tree of this shape loads; a million levels hit the recursion guard.
  TvkTest shallow;
  ASSERT_EQ(ErrorOf([&] { LoadObjectFromBytes(DeepTestRecord(50), shallow); }), "");
  int depth = 0;
  // Fifty sections nested in each other are 49 steps apart from first to last.
  for (TvkSection* s = &shallow.Section(); s->SectionCount() > 0; s = &s->GetSection(0)) ++depth;
  EXPECT_EQ(depth, 49);

  std::string deep = DeepTestRecord(1000000);
  TvkTest test;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(deep, test); }), "Превышена допустимая глубина вложенности.");
  TvkSection section;
  // The offset skips the test's header of 22 bytes and its two format numbers, so the bytes start
  // at the root section's own record. The guard must hold there as well, without a test around it.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(deep.substr(4 + 4 + 6 + 4 + 4 + 4), section); }),
            "Превышена допустимая глубина вложенности.");
}

TEST_F(SectionTest, DeepTreeBuiltInCodeIsGuardedToo) {
  // Building a chain by hand works; walking it recursively (flat list, collecting, saving) is
  // guarded by the same check.
  auto root = std::make_unique<TvkSection>();
  TvkSection* tip = root.get();
  // Each new section becomes the parent of the next, giving 200 below the root and 201 in all, a
  // depth the guard still lets through.
  for (int i = 0; i < 200; ++i) tip = AddSub(*tip, "");
  AddMini(*tip, "deep");
  EXPECT_EQ(root->FlatQuestionCount(), 1);
  std::vector<TvkSection*> all;
  root->CollectSections(all, true);
  EXPECT_EQ(all.size(), 201u);
  TvkSection back;
  LoadObjectFromBytes(SaveObjectToBytes(*root), back);
  EXPECT_EQ(back.FlatQuestionCount(), 1);
}

TEST(TestStage, QuestionInfos) {
  TvkTestStage stage;
  EXPECT_EQ(stage.QuestionInfoCount(), 0);
  auto info = std::make_unique<TQuestionInfo>();
  EXPECT_EQ(info->Weight, 1);
  EXPECT_EQ(info->Flags, 0);
  EXPECT_EQ(info->Result, -1.0f);
  info->Weight = 4;
  stage.AddQuestionInfo(std::move(info));
  stage.AddQuestionInfo(std::make_unique<TQuestionInfo>());
  // GetQuestionInfo returns a reference, so the flag lands in the stored object; a copy would
  // leave Flags at 0.
  stage.GetQuestionInfo(1).Flags |= TQuestionInfo::kAnswered;
  EXPECT_EQ(stage.GetQuestionInfo(0).Weight, 4);
  EXPECT_EQ(stage.GetQuestionInfo(1).Flags, 1);
  stage.ClearQuestionInfos();
  EXPECT_EQ(stage.QuestionInfoCount(), 0);
}

}  // namespace
}  // namespace velk::testing
