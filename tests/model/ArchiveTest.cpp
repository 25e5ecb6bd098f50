/*
 * Checks that an archive of test results keeps its contents through saving and loading, and that
 * broken data is refused with an exact message. Fill makes one populated archive, which tests
 * save, load into a second object and compare. Where the writer can't serve as its own proof,
 * records are put together by hand with TRecordBytes, so the reader is tested against fixed
 * layouts of both header formats. An archive record holds a compressed block, and inside it lie
 * the header, the users and the items; InnerRecord unwraps that block, while ArchiveRecord and
 * InnerOf build it from chosen parts. The class registry must be filled before a load, because
 * answers are created by the class name in their record.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MiniQuestion.h"
#include "RecordBytes.h"
#include "model/Archive.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Text.h"
#include "tech/Zlib.h"

namespace velk::testing {
namespace {

// Model strings hold Windows-1251, while the literals in this source are UTF-8. Text with Cyrillic
// letters therefore goes in through W and comes back through Cp1251ToUtf8 before it is compared
// with a literal.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }

// The suites with parameters derive from this fixture too, so that their loads find the same
// registered classes.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterMiniClasses();
    // SetUp runs before each test, but the registry is shared by them, so the class is added only
    // if an earlier test hasn't done so. Without the entry, an answer stored as MiniState could
    // not be created on loading.
    if (!ClassRegistry().IsRegistered("MiniState")) ClassRegistry().RegisterClassWithInfo(TMiniState::StaticClassInfo(), "");
  }
};

// The parent is an index into the header's own section list, with -1 for a section at the top.
// FullName stays unset here: it is derived from the names along the parent chain, once the whole
// list is known.
std::unique_ptr<TvkArcSectionHeader> Section(const char* utf8Name, int32_t parent) {
  auto h = std::make_unique<TvkArcSectionHeader>();
  h->Name = W(utf8Name);
  h->ParentSection = parent;
  return h;
}

// Expects an empty archive, since it adds to the lists, and the tests count on exactly two
// sections, one question, one user and two items. The fractions, such as 0.75 and 45000.25, have
// exact binary forms, so they can be compared with plain equality after a round trip.
void Fill(TvkArcTest& arc) {
  TvkArcHeader& h = arc.Header();
  h.LaunchDate = 45000.25;
  h.ArchiveDate = 45001.5;
  // Eight different bytes, so a dropped half or a swapped byte order would change the value.
  h.TestID = 0x1122334455667788ull;
  h.TestName = W("Контрольная");
  h.AddSectionHeader(Section("Корень", -1));
  h.AddSectionHeader(Section("Глава", 0));
  auto qh = std::make_unique<TvkArcQuestionHeader>();
  qh->Tag = 17;
  qh->QuestionClassName = "TestQuestion";
  qh->SectionIndex = 1;
  h.AddQuestionHeader(std::move(qh));
  h.Profile().Title = "p";
  h.Profile().Configuration().SetTimeLimitMinutes(30);
  h.Respondents = {1, 2, 3};
  h.Instructors = {99};

  auto u = std::make_unique<TvkArcUser>();
  u->SID = 5;
  u->LastName = W("Иванов");
  u->FirstName = "Ivan";
  u->MiddleName = "I.";
  u->GroupSID = 6;
  u->GroupName = "G";
  u->Finished = true;
  u->RegIP = 0xC0A80001u;
  // The largest port number; read back as a signed 16-bit value it would turn into -1.
  u->RegPort = 65535;
  u->RegDate = 1.5;
  u->LastIP = 0x7F000001u;
  u->LastPort = 8080;
  u->LastDate = 2.5;
  u->Deadline = 3.5;
  u->QuestionOrdinal = 4;
  u->Color = 0x00FF00;
  u->Comment = "c";
  u->QuestionsTotal = 10;
  u->QuestionsDone = 9;
  u->WeightTotal = 20;
  u->WeightDone = 18;
  u->WeightRight = 0.75f;
  u->Mark = "5";
  arc.AddUser(std::move(u));

  auto answered = std::make_unique<TvkArcItem>();
  answered->SID = 5;
  answered->Ordinal = 0;
  answered->BaseIndex = 3;
  // Stored through its base type in the list, so a load has to restore the concrete class from the
  // record; the round trip test casts back to it and looks for the weight 4.
  auto weight = std::make_unique<TvkaltSetWeight>();
  weight->SetNewWeight(4);
  answered->Alterants().Add(std::move(weight));
  auto state = std::make_unique<TMiniState>();
  // Not in ascending order, so a mapping that is lost, sorted or reset to 0, 1, 2 shows up in the
  // comparison.
  state->SetMapping({2, 0, 1});
  answered->SetAnswer(std::move(state));
  answered->PartRight = 0.5f;
  answered->Weight = 4;
  answered->Title = "q";
  arc.AddItem(std::move(answered));
  // Has no answer on purpose: together with the first item it takes both branches of the flag that
  // says whether an answer record follows.
  auto unanswered = std::make_unique<TvkArcItem>();
  unanswered->SID = 5;
  unanswered->Ordinal = 1;
  arc.AddItem(std::move(unanswered));
}

// The inner record of an archive's "ArcData" block.
std::string InnerRecord(const std::string& archiveRecord) {
  // Reads are sequential, so both format numbers have to be taken off before the binary block can
  // be read. The result is the inflated content, itself a complete record that can be given to a
  // new TBagReader.
  TBytesStream s(archiveRecord);
  TBagReader r(s, int64_t(archiveRecord.size()));
  r.ReadFormat();  // stored object
  r.ReadFormat();  // archive
  return ZlibDecompress(r.ReadBinaryBytes());
}

TEST_F(ArchiveTest, RecordRoundTrips) {
  TvkArcTest arc;
  Fill(arc);
  const std::string bytes = SaveObjectToBytes(arc);
  TvkArcTest back;
  LoadObjectFromBytes(bytes, back);
  // Equal bytes show that what the writer puts out survives loading. A field that the writer left
  // out altogether would still pass, which is why single values are checked below as well.
  EXPECT_EQ(SaveObjectToBytes(back), bytes);

  const TvkArcHeader& h = back.Header();
  EXPECT_EQ(h.LaunchDate, 45000.25);
  EXPECT_EQ(h.TestID, 0x1122334455667788ull);
  EXPECT_EQ(h.TestName, W("Контрольная"));
  ASSERT_EQ(h.SectionHeaderCount(), 2);
  // The section record carries just the name and the parent index, so this text can only come from
  // the names being built after loading: section 1 has parent 0, which gives its own name first
  // and then the parent's.
  EXPECT_EQ(Cp1251ToUtf8(h.GetSectionHeader(1).FullName), "Глава - Корень");
  ASSERT_EQ(h.QuestionHeaderCount(), 1);
  EXPECT_EQ(h.GetQuestionHeader(0).QuestionClassName, "TestQuestion");
  EXPECT_EQ(h.Profile().Configuration().TimeLimitMinutes(), 30);
  EXPECT_EQ(h.Respondents, (std::vector<uint64_t>{1, 2, 3}));
  EXPECT_EQ(h.Instructors, (std::vector<uint64_t>{99}));
  ASSERT_EQ(back.UserCount(), 1);
  EXPECT_EQ(back.GetUser(0).RegPort, 65535);
  EXPECT_EQ(back.GetUser(0).WeightRight, 0.75f);
  EXPECT_EQ(back.GetUser(0).LastName, W("Иванов"));
  ASSERT_EQ(back.ItemCount(), 2);
  const TvkArcItem& item = back.GetItem(0);
  ASSERT_NE(item.Answer(), nullptr);
  // The cast to a reference throws if the answer was restored as another class, so the test fails
  // instead of reading a wrong object.
  EXPECT_EQ(dynamic_cast<TMiniState&>(*item.Answer()).Mapping(), (std::vector<int32_t>{2, 0, 1}));
  ASSERT_EQ(item.Alterants().AlterantCount(), 1);
  EXPECT_EQ(dynamic_cast<TvkaltSetWeight&>(item.Alterants().GetAlterant(0)).NewWeight(), 4);
  EXPECT_EQ(back.GetItem(1).Answer(), nullptr);

  // Loading again replaces the lists instead of adding to them.
  LoadObjectFromBytes(bytes, back);
  EXPECT_EQ(back.UserCount(), 1);
  EXPECT_EQ(back.ItemCount(), 2);
  EXPECT_EQ(back.Header().SectionHeaderCount(), 2);
}

TEST_F(ArchiveTest, ArcDataIsALevelNineZlibStreamOfOneInnerRecord) {
  TvkArcTest arc;
  Fill(arc);
  const std::string bytes = SaveObjectToBytes(arc);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  r.ReadFormat();
  EXPECT_EQ(r.ReadFormat(), 1);
  const std::string block = r.ReadBinaryBytes();
  const std::string inner = ZlibDecompress(block);
  // Compressing the inflated data again at level 9 has to give the identical block. This holds
  // because both sides go through the same zlib; a block written at another level would normally
  // differ.
  EXPECT_EQ(ZlibCompress(inner, 9), block);
  ASSERT_GE(block.size(), 2u);
  // 0xDA is 1101 1010 in binary, and its top two bits, 11, are the level field of the zlib header
  // at its maximum of 3. The cast is needed because a signed char would hold a negative number
  // here and never equal 0xDA.
  EXPECT_EQ(uint8_t(block[1]), 0xDA);  // zlib header flags of the highest level
  // The compressed block is the last value of the record; a field added behind it would be noticed
  // here.
  EXPECT_EQ(r.DataRemaining(), 0);
}

TEST_F(ArchiveTest, EmptyArchiveWritesZeroCounts) {
  TvkArcTest arc;
  const std::string inner = InnerRecord(SaveObjectToBytes(arc));
  TBytesStream s(inner);
  TBagReader r(s, int64_t(inner.size()));
  // The inner record has an empty class name, unlike the header object nested in it.
  EXPECT_EQ(r.ClassName(), "");
  EXPECT_EQ(r.OpenObject()->ClassName(), "vkArcHeader");
  s.SetPosition(0);
  // The first reader was used to open the header, so a second one starts again from position 0 and
  // steps over the header as a whole to reach the two counts behind it.
  TBagReader again(s, int64_t(inner.size()));
  again.SkipObject();
  EXPECT_EQ(again.ReadInteger(), 0);  // UserCount
  EXPECT_EQ(again.ReadInteger(), 0);  // ItemCount
  EXPECT_EQ(again.DataRemaining(), 0);
}

TEST_F(ArchiveTest, ItemWithoutAnswerWritesNoAnswerValue) {
  TvkArcItem item;
  item.SID = 1;
  item.Ordinal = 2;
  item.BaseIndex = 3;
  item.PartRight = 0.25f;
  item.Weight = 7;
  item.Title = "t";
  const std::string bytes = SaveObjectToBytes(item);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  EXPECT_EQ(r.ClassName(), "vkArcItem");
  EXPECT_EQ(r.ReadFormat(), 1);
  EXPECT_EQ(r.ReadSID(), 1u);
  EXPECT_EQ(r.ReadInteger(), 2);
  EXPECT_EQ(r.ReadInteger(), 3);
  // Opening the list is enough to learn its class. The values after it are read by a fresh reader
  // below, which skips the list in one step.
  EXPECT_EQ(r.OpenObject()->ClassName(), "vkAlterantList");
  s.SetPosition(0);
  TBagReader again(s, int64_t(bytes.size()));
  again.ReadFormat();
  again.ReadSID();
  again.ReadInteger();
  again.ReadInteger();
  again.SkipObject();
  EXPECT_FALSE(again.ReadBoolean());  // AnswerPresent, and no answer record after it
  // With the flag false, the very next value is already PartRight. A reader that expected an
  // answer here would take these bytes for a record.
  EXPECT_EQ(again.ReadSingle(), 0.25f);
  EXPECT_EQ(again.ReadInteger(), 7);
  EXPECT_EQ(again.ReadString(), "t");
  EXPECT_EQ(again.DataRemaining(), 0);

  // SetAnswer frees the answer held before; nullptr clears it.
  item.SetAnswer(std::make_unique<TMiniState>());
  item.SetAnswer(std::make_unique<TMiniState>());
  ASSERT_NE(item.Answer(), nullptr);
  item.SetAnswer(nullptr);
  EXPECT_EQ(item.Answer(), nullptr);
}

// ---- hand-made headers of both formats ----

TRecordBytes SectionRecord(const std::string& name, int32_t parent) {
  // The chained calls return a reference to the builder they were called on, here a temporary.
  // Moving from it passes its contents to the returned object without a copy, before the temporary
  // is destroyed.
  return std::move(TRecordBytes("vkArcSectionHeader").Fmt(1).Str(name).Int(parent));
}

TRecordBytes QuestionRecord(int64_t tag, const std::string& cls, int32_t section) {
  return std::move(TRecordBytes("vkArcQuestionHeader").Fmt(1).I64(tag).Str(cls).Int(section));
}

// Options as the first header format stored them. The lists are written as a count followed by
// that many ids, and the builder gets no field names, so a value is recognised by its position
// alone: inserting or dropping one shifts the meaning of all that follow.
TRecordBytes WorkOptionsRecord() {
  TRecordBytes r("vkWorkOptions");
  r.Fmt(1).Int(-1);                        // TimeLimitMinutes: no limit
  r.Int(2).Oid(11).Oid(12);                // Respondents
  // Id 13 must not turn up among the respondents after the conversion, which are expected to be
  // just 11 and 12.
  r.Int(1).Oid(13);                        // ExcludeRespondents
  r.Int(1).Oid(21);                        // Instructors
  r.Int(0);                                // ExcludeInstructors
  r.Int(-1);                               // SamplesPerSection: all
  r.Bln(false).Bln(true).Bln(true).Bln(false).Bln(true);  // StrictOrder ... TitlesAvailable
  r.Bln(false).Bln(false).Bln(false).Bln(false).Bln(false);
  return r;
}

// In this format the options, mark scale and modifiers stand before the sections, and the
// respondents and instructors are inside the options. The second format has the sections and
// questions first, then a profile object and the two id lists on their own.
std::string HeaderV1(const std::vector<TRecordBytes>& sections) {
  TRecordBytes r("vkArcHeader");
  r.Fmt(1).Dbl(100.5).Dbl(200.5).Oid(77).Str("old");
  r.Obj(WorkOptionsRecord());
  r.Obj(TRecordBytes("vkMarkScale").Fmt(1).Int(2).Str("2").Sgl(0).Str("5").Sgl(0.9f));
  // Two format numbers come before the weight 3, which the test reads back from the converted
  // modifier.
  r.Obj(TRecordBytes("vkModifierList").Fmt(1).Int(1).Obj(TRecordBytes("vkmodSetWeight").Fmt(1).Fmt(1).Int(3)));
  r.Int(int32_t(sections.size()));
  for (const auto& s : sections) r.Obj(s);
  r.Int(1).Obj(QuestionRecord(5, "SimpleQuestion", 0));
  return r.Bytes();
}

TEST_F(ArchiveTest, FirstFormatHeaderCarriesTheOptionsIntoTheProfile) {
  TvkArcHeader h;
  h.Profile().Configuration().SetQuestionsPerSection(9);  // reset by the conversion
  LoadObjectFromBytes(HeaderV1({SectionRecord("A", -1)}), h);
  EXPECT_EQ(h.LaunchDate, 100.5);
  EXPECT_EQ(h.ArchiveDate, 200.5);
  EXPECT_EQ(h.TestID, 77u);
  EXPECT_EQ(h.TestName, "old");
  const TvkTestProfile& p = h.Profile();
  // Both -1 values of the old options, for no limit and for all samples, have to arrive as 0 in
  // the profile. Copying them unchanged would fail here, and so would leaving the 9 that was set
  // before loading.
  EXPECT_EQ(p.Configuration().TimeLimitMinutes(), 0);
  EXPECT_EQ(p.Configuration().QuestionsPerSection(), 0);
  EXPECT_TRUE(p.Configuration().EditableAnswers);
  EXPECT_TRUE(p.Configuration().ShuffleQuestions);
  EXPECT_TRUE(p.Configuration().ClientBrowsableQuestions);
  EXPECT_FALSE(p.Configuration().WeightsAvailable);
  ASSERT_EQ(p.MarkScale().ItemCount(), 2);
  EXPECT_EQ(p.MarkScale().Item(1).Mark, "5");
  ASSERT_EQ(p.ModifierList().ModifierCount(), 1);
  EXPECT_EQ(dynamic_cast<const TvkmodSetWeight&>(p.ModifierList().GetModifier(0)).NewWeight(), 3);
  EXPECT_EQ(h.Respondents, (std::vector<uint64_t>{11, 12}));
  EXPECT_EQ(h.Instructors, (std::vector<uint64_t>{21}));
  ASSERT_EQ(h.SectionHeaderCount(), 1);
  EXPECT_EQ(h.GetSectionHeader(0).FullName, "A");
  ASSERT_EQ(h.QuestionHeaderCount(), 1);
  EXPECT_EQ(h.GetQuestionHeader(0).Tag, 5);
  EXPECT_EQ(h.GetQuestionHeader(0).QuestionClassName, "SimpleQuestion");

  // Written again, it takes the current format and reads back the same.
  TvkArcHeader again;
  LoadObjectFromBytes(SaveObjectToBytes(h), again);
  EXPECT_EQ(SaveObjectToBytes(again), SaveObjectToBytes(h));
  EXPECT_EQ(again.Respondents, h.Respondents);
}

// The bytes are put together field by field rather than by saving a header, so a mistake made
// alike in writer and reader can't cancel itself out.
TEST_F(ArchiveTest, SecondFormatHeaderFromBytes) {
  TvkTestProfile profile;
  profile.Title = "prof";
  profile.Configuration().SetQuestionsPerSection(4);
  TRecordBytes r("vkArcHeader");
  r.Fmt(2).Dbl(1.25).Dbl(2.25).Oid(8).Str("new");
  r.Int(3).Obj(SectionRecord("A", -1)).Obj(SectionRecord("B", 0)).Obj(SectionRecord("C", 1));
  r.Int(2).Obj(QuestionRecord(1, "TestQuestion", 2)).Obj(QuestionRecord(2, "BindQuestion", 0));
  // SaveObjectToBytes gives a finished record, so it is appended as it is, where Obj takes a
  // builder.
  r.Raw(SaveObjectToBytes(profile));
  r.Int(1).Oid(42);  // Respondents
  r.Int(2).Oid(43).Oid(44);  // Instructors
  TvkArcHeader h;
  LoadObjectFromBytes(r.Bytes(), h);
  EXPECT_EQ(h.TestName, "new");
  EXPECT_EQ(h.Profile().Title, "prof");
  EXPECT_EQ(h.Profile().Configuration().QuestionsPerSection(), 4);
  EXPECT_EQ(h.Respondents, (std::vector<uint64_t>{42}));
  EXPECT_EQ(h.Instructors, (std::vector<uint64_t>{43, 44}));
  ASSERT_EQ(h.SectionHeaderCount(), 3);
  EXPECT_EQ(h.GetSectionHeader(0).FullName, "A");
  EXPECT_EQ(h.GetSectionHeader(1).FullName, "B - A");
  EXPECT_EQ(h.GetSectionHeader(2).FullName, "C - B - A");
  EXPECT_EQ(h.GetQuestionHeader(1).QuestionClassName, "BindQuestion");
  // What the writer makes of it reads back the same.
  TvkArcHeader again;
  LoadObjectFromBytes(SaveObjectToBytes(h), again);
  EXPECT_EQ(SaveObjectToBytes(again), SaveObjectToBytes(h));
}

// ---- full section names ----

struct NamesCase {
  const char* name;
  std::vector<std::pair<const char*, int32_t>> sections;
  std::vector<std::string> fullNames;  // UTF-8
  const char* error;                   // nullptr: no failure
};

class SectionNamesTest : public ArchiveTest, public ::testing::WithParamInterface<NamesCase> {};

TEST_P(SectionNamesTest, BuiltOrRefused) {
  const NamesCase& c = GetParam();
  // Through a record, as they are built after loading.
  TRecordBytes r("vkArcHeader");
  // Only the sections matter here, so the other fields get zero, empty or default values; they
  // must still be present, in the order of format 2, for the record to be readable.
  r.Fmt(2).Dbl(0).Dbl(0).Oid(0).Str("");
  r.Int(int32_t(c.sections.size()));
  for (const auto& s : c.sections) r.Obj(SectionRecord(W(s.first), s.second));
  r.Int(0).Raw(SaveObjectToBytes(TvkTestProfile())).Int(0).Int(0);
  TvkArcHeader h;
  const std::string error = ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), h); });
  if (c.error) {
    EXPECT_EQ(error, c.error) << c.name;
    // After a refused load the header's contents are not examined.
    return;
  }
  ASSERT_EQ(error, "") << c.name;
  ASSERT_EQ(h.SectionHeaderCount(), int(c.fullNames.size())) << c.name;
  for (int i = 0; i < h.SectionHeaderCount(); ++i)
    EXPECT_EQ(Cp1251ToUtf8(h.GetSectionHeader(i).FullName), c.fullNames[size_t(i)]) << c.name << " " << i;
}

// In "cycle further up" section 0 is fine, and the walk from 1 goes to 2 and back to 1, so 1 is
// named. In "child of a cycle" the walk from 0 goes 1, 2, 1 and never returns to 0, so a check
// that only compares with the starting section would not end; the message still names 0. The tests
// are named by number because test names may not contain the spaces and commas of the
// descriptions.
INSTANTIATE_TEST_SUITE_P(
    Cases, SectionNamesTest,
    ::testing::Values(
        NamesCase{"no sections", {}, {}, nullptr},
        NamesCase{"chain", {{"A", -1}, {"B", 0}, {"C", 1}}, {"A", "B - A", "C - B - A"}, nullptr},
        NamesCase{"parent after the child, unnamed section", {{"", 2}, {"Б", 0}, {"Корень", -1}},
                  {"<безымянный> - Корень", "Б - <безымянный> - Корень", "Корень"}, nullptr},
        NamesCase{"own parent", {{"A", 0}}, {}, "Section header 0: the chain of parent sections forms a cycle."},
        NamesCase{"cycle further up", {{"A", -1}, {"B", 2}, {"C", 1}}, {},
                  "Section header 1: the chain of parent sections forms a cycle."},
        NamesCase{"child of a cycle", {{"A", 1}, {"B", 2}, {"C", 1}}, {},
                  "Section header 0: the chain of parent sections forms a cycle."},
        NamesCase{"parent past the end", {{"A", -1}, {"B", 2}}, {},
                  "Section header 1 names parent section 2, which is not in the list (count = 2)."},
        NamesCase{"parent below -1", {{"A", -2}}, {},
                  "Section header 0 names parent section -2, which is not in the list (count = 1)."}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(ArchiveTest, FullNamesBoundedByTheInflateLimit) {
  // A long chain makes names that grow with the square of its length; they are capped.
  TvkArcHeader h;
  // The first section gets parent -1 and each later one its predecessor, so section i has a name
  // of 4(i + 1) + 3i bytes.
  for (int i = 0; i < 200; ++i) h.AddSectionHeader(Section("name", i - 1));
  std::string error;
  {
    // The override applies until the end of the block. The longest single name has 1397 bytes, so
    // the limit of 10000 can only be hit by the names taken together, which come to 140100 bytes.
    TInflateLimitOverride limit(10000);
    error = ErrorOf([&] { h.BuildFullNames(); });
  }
  EXPECT_EQ(error, "Full section names exceed the limit of 10000 bytes.");
  // Under the normal limit the same header succeeds, so the failed attempt must not leave anything
  // behind that blocks another one.
  h.BuildFullNames();
  EXPECT_EQ(h.GetSectionHeader(199).FullName.size(), size_t(200 * 4 + 199 * 3));
}

// ---- damaged archives ----

std::string ArchiveRecord(const std::string& arcData) {
  return TRecordBytes("vkArcTest").Fmt(2).Fmt(1).Int(int32_t(arcData.size())).Raw(arcData).Bytes();
}

// The item count belongs to rest. With rest empty, the record ends directly after the user count.
std::string InnerOf(const std::string& header, int32_t users, const std::string& rest = "") {
  return TRecordBytes("").Raw(header).Int(users).Raw(rest).Bytes();
}

// The records are built when the test cases are generated, before SetUp has run for any test, so
// the helpers that make them can't count on registered classes.
struct DamagedCase {
  const char* name;
  std::string record;
  const char* error;
};

class DamagedArchiveTest : public ArchiveTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedArchiveTest, FailsWithAClearMessage) {
  const DamagedCase& c = GetParam();
  TvkArcTest arc;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(c.record, arc); }), c.error) << c.name;
}

std::string ValidHeader() { return SaveObjectToBytes(TvkArcHeader()); }

// The answer flag is true and the fields around the answer are well formed, so the given record
// alone decides how the load fails.
std::string ItemWithAnswer(const std::string& answerRecord) {
  return TRecordBytes("vkArcItem")
      .Fmt(1)
      .Oid(1)
      .Int(0)
      .Int(0)
      .Obj(TRecordBytes("vkAlterantList").Fmt(1).Int(0))
      .Bln(true)
      .Raw(answerRecord)
      .Sgl(0)
      .Int(1)
      .Str("")
      .Bytes();
}

// A billion users are claimed with no data behind the count, and the load has to stop at the first
// missing four bytes. For the answer cases the user count is 0, and the builder named "x" merely
// joins an item count of 1 with the item. "evmLax" is a known class of the wrong kind,
// "NoSuchState" is not known at all, and the two give different messages. The records of newer
// formats have no fields after the format number, so the number must be refused before anything
// else is read.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchiveTest,
    ::testing::Values(
        DamagedCase{"not a zlib stream", ArchiveRecord("not zlib data"), "Decompression error."},
        DamagedCase{"zlib stream cut short", ArchiveRecord(ZlibCompress(std::string(1000, 'x')).substr(0, 6)),
                    "Stream read error"},
        DamagedCase{"inner data is no record", ArchiveRecord(ZlibCompress("garbage!garbage!")), "Incorrect object data block."},
        DamagedCase{"user count claims more than present",
                    ArchiveRecord(ZlibCompress(InnerOf(ValidHeader(), 1000000000))),
                    "Insufficient data: 4 byte(s) needed, 0 available."},
        DamagedCase{"answer of a class that is no answer state",
                    ArchiveRecord(ZlibCompress(InnerOf(ValidHeader(), 0,
                                                       TRecordBytes("x").Int(1).Raw(ItemWithAnswer(
                                                           TRecordBytes("evmLax").Fmt(1).Fmt(1).Bytes())).Data()))),
                    "Can't convert class \"evmLax\" to \"QuestionState\"."},
        DamagedCase{"answer of an unknown class",
                    ArchiveRecord(ZlibCompress(InnerOf(ValidHeader(), 0,
                                                       TRecordBytes("x").Int(1).Raw(ItemWithAnswer(
                                                           TRecordBytes("NoSuchState").Fmt(1).Bytes())).Data()))),
                    "Can't find class \"NoSuchState\"."},
        DamagedCase{"newer archive format", TRecordBytes("vkArcTest").Fmt(2).Fmt(2).Bytes(),
                    "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы."},
        DamagedCase{"newer header format",
                    ArchiveRecord(ZlibCompress(InnerOf(TRecordBytes("vkArcHeader").Fmt(3).Bytes(), 0))),
                    "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы."}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(ArchiveTest, InflationIsCappedByTheLimit) {
  TvkArcTest arc;
  Fill(arc);
  arc.GetUser(0).Comment = std::string(100000, 'c');  // compresses to almost nothing
  const std::string bytes = SaveObjectToBytes(arc);
  TvkArcTest back;
  std::string error;
  {
    TInflateLimitOverride limit(50000);
    // The comment alone inflates to 100000 bytes, twice the limit, although the stored block is
    // small. The size therefore has to be checked on the output while inflating, not on the input.
    error = ErrorOf([&] { LoadObjectFromBytes(bytes, back); });
  }
  EXPECT_EQ(error, "Decompressed data exceeds the limit of 50000 bytes.");
  // Loads into the object whose load has just failed, which must still be usable once the override
  // is gone.
  LoadObjectFromBytes(bytes, back);
  EXPECT_EQ(back.GetUser(0).Comment.size(), 100000u);
}

TEST_F(ArchiveTest, IndexedAccessNamesIndexAndCount) {
  TvkArcTest arc;
  Fill(arc);
  // Index 1 is the first one past the end, as Fill adds a single user, and -1 below tests the
  // lower bound. The message gives both the index and the count.
  EXPECT_EQ(ErrorOf([&] { arc.GetUser(1); }), "Bad user index 1 (count = 1).");
  EXPECT_EQ(ErrorOf([&] { arc.GetItem(-1); }), "Bad item index -1 (count = 2).");
  EXPECT_EQ(ErrorOf([&] { arc.Header().GetSectionHeader(2); }), "Bad section header index 2 (count = 2).");
  EXPECT_EQ(ErrorOf([&] { arc.Header().GetQuestionHeader(1); }), "Bad question header index 1 (count = 1).");
}

}  // namespace
}  // namespace velk::testing
