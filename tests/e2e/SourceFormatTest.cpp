// The velk tool over source files and containers: round trips, and every kind of broken input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "e2e/CliSupport.h"
#include "model/Content.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "questions/Sequence.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Text.h"

namespace velk::e2e {
namespace {

// The model keeps its texts in Windows-1251, so UTF-8 literals pass through here before they reach
// a setter. Pure ASCII literals such as "b" or "x" skip it below, because their bytes are the same
// in both encodings.
std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

// What a container holds besides the player: its title and the raw bytes of the two payload
// records. Raw bytes let a round trip be compared exactly, without loading the objects.
struct TRecords {
  std::string Title, Test, Profile;
};

// The payload is two records, the test and then the profile, each a 4-byte length followed by that
// many bytes. The pointer list in the loop gives that order, so it must follow the format. If the
// callback does not run, the fields stay empty.
TRecords ReadRecords(const std::string& path) {
  TRecords r;
  ReadContainerFile(path, [&](const std::string& title, TStream& payload) {
    r.Title = title;
    for (std::string* rec : {&r.Test, &r.Profile}) {
      int32_t budget = 0;
      payload.ReadBuffer(&budget, 4);
      // The string must have its full size before the read, because ReadBuffer writes straight
      // into its storage.
      rec->resize(size_t(budget));
      payload.ReadBuffer(rec->data(), budget);
    }
  });
  return r;
}

// Starts with the real 8-byte PNG signature, the rest is filler. It has to stay an array: sizeof
// counts the zero bytes inside it, where strlen would stop at the first one.
const char kPng[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR-not-really-a-picture";

// The package takes ownership of the new item, so the text is set before the move.
void AddItem(TContentPackage& p, std::string_view utf8) {
  auto c = std::make_unique<TContentItem>();
  c->Content().SetPlainText(W(utf8));
  p.Add(std::move(c));
}

// A test that uses every value the format carries, built without the format.
void BuildRichTest(TvkTest& test, TvkTestProfile& profile) {
  TvkSection& root = test.Section();
  root.SetName(W("Корень"));
  auto weight = std::make_unique<TvkmodSetWeight>();
  weight->SetNewWeight(5);
  root.Modifiers().Add(std::move(weight));
  root.AddSection(std::make_unique<TvkSection>());
  // The section belongs to root after the move, so it is reached again through a reference for the
  // rest of the function.
  TvkSection& sub = root.GetSection(0);
  sub.SetName(W("Раздел «один»"));
  auto model = std::make_unique<TvkmodSetEvaluationModel>();
  model->SetModel(std::make_unique<TevmLax>());
  // The model is tied to one question class by name, so the record has to carry both a nested
  // object and a list of names.
  model->AddQuestionClassName("SequenceQuestion");
  sub.Modifiers().Add(std::move(model));
  sub.AddSection(std::make_unique<TvkSection>());  // an empty, unnamed sub-section

  auto seq = std::make_unique<TSequenceQuestion>();
  TPaper& text = seq->Question();
  text.Add(std::make_unique<TTPO>(W("два ")));
  text.Add(std::make_unique<TTPO>(W("прогона")));  // adjacent runs stay apart
  text.Add(std::make_unique<TTPO>(""));              // an empty run
  text.Add(std::make_unique<TLPO>());
  // A tab, commas and words that YAML could read as a boolean, a number or null: the dump has to
  // write this run so that it is read back as plain text.
  text.Add(std::make_unique<TTPO>("tab\there, true, 0.5, null"));
  auto pic = std::make_unique<TGPO>();
  // The length is passed explicitly, without the closing zero of the literal, since the data has
  // zero bytes of its own.
  pic->SetPicture(kPngPictureFormat, std::string_view(kPng, sizeof kPng - 1));
  pic->SetSourceFormat("Native");
  pic->SetSource("pasted source bytes");
  text.Add(std::move(pic));
  auto odd = std::make_unique<TGPO>();
  // A picture in another format and with no source attached, beside the PNG above that has one.
  // The length 4 keeps the zero byte and the 1 after it.
  odd->SetPicture("BMPImage", std::string_view("BM\0\1", 4));
  text.Add(std::move(odd));
  AddItem(seq->Sequence(), "первый");
  AddItem(seq->Sequence(), "второй\nв две строки");
  AddItem(seq->Trash(), "лишний");
  seq->SetTrashItemsUsed(1);
  seq->SetPoints(7);
  seq->SetLabels({W("метка"), "b"});
  seq->SequenceState().SetAnswer({1, 0});  // differs from what the type derives
  // The move into the section empties seq, so a raw pointer is kept to set the tag once the
  // question is in its place.
  TQuestion* s1 = seq.get();
  sub.AddQuestion(std::move(seq));
  s1->SetTag(50);

  auto bind = std::make_unique<TBindQuestion>();
  bind->Question().SetPlainText(W("Пары"));
  AddItem(bind->Left(), "a");
  AddItem(bind->Left(), "b");
  // Three left items against two right ones. Pack refuses that for an enabled question (see
  // LeftItemsWithoutPartners), so the SetDisabled(true) below is needed for the round trip.
  AddItem(bind->Left(), "c without partner");
  AddItem(bind->Right(), "A");
  AddItem(bind->Right(), "B");
  bind->SetRightExtraItemsUsed(-1);
  bind->SetDisabled(true);
  // A question with the model explicitly set to null; the typed question further down gets a
  // TevmDichotomic, so both cases go through the dump.
  bind->SetEvaluationModel(nullptr);
  root.AddQuestion(std::move(bind));

  auto arrange = std::make_unique<TArrangeQuestion>();
  arrange->Question().SetPlainText("");
  // c = 0 makes "even" with the items 2 and 4, c = 1 makes "odd" with 1 and 3.
  for (int c = 0; c < 2; ++c) {
    auto cat = std::make_unique<TArrangeCategory>();
    cat->Title().Content().SetPlainText(c ? "odd" : "even");
    AddItem(cat->Data(), c ? "1" : "2");
    AddItem(cat->Data(), c ? "3" : "4");
    arrange->AddCategory(std::move(cat));
  }
  AddItem(arrange->Right(), "kept in the template");
  arrange->SetItemsUsed(3);
  arrange->SetMinItemsPerCategoryUsed(1);
  root.AddQuestion(std::move(arrange));
  auto choice = std::make_unique<TTestQuestion>();
  choice->Question().SetPlainText(W("Выбор"));
  // Four answers, "a" to "d", at the indexes 0 to 3 that the flags and SelectAnswers below refer
  // to.
  for (int i = 0; i < 4; ++i) choice->AddAnswer().Paper().SetPlainText(std::string(1, char('a' + i)));
  choice->Answers(1).SetFlags(kFixedPositionFlag | 0x10);  // a bit the format names by number
  choice->Answers(3).SetFlags(kNoCorrectAnswerOptionFlag);
  // Two right answers, "a" and "c", together with the single choice flag set below: the records
  // must keep both settings as they are.
  choice->RightAnswer().SelectAnswers({0, 2});
  choice->SetSingleChoice(true);
  choice->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  choice->Modifiers().Add(std::make_unique<TvkmodNoCorrectAnswer>());
  choice->Modifiers().Add(std::make_unique<TvkmodNoSingleChoiceHint>());
  auto content = std::make_unique<TvkmodSetNoCorrectAnswerContent>();
  content->Content().SetPlainText(W("Нет верного"));
  choice->Modifiers().Add(std::move(content));
  sub.AddQuestion(std::move(choice));

  auto typed = std::make_unique<TSimpleQuestion>();
  typed->Question().SetPlainText(W("Введите"));
  auto basic = std::make_unique<TBasicTextPattern>();
  basic->SetCriterionText(W("Москва"));
  basic->SetQuality(0.3f);
  basic->SetIsCaseSensitive(true);
  basic->SetPrecision("0.25");
  typed->RightAnswer().AddPattern(std::move(basic));
  auto nested = std::make_unique<TCompositeTextPattern>();
  auto rx = std::make_unique<TRegExpTextPattern>();
  rx->SetRegExp("M(o|0)scow");
  // The largest float below 1. The dump must print enough digits to get the same bits back;
  // rounded to 1.0 it would change the record. 0.3f above has no exact binary form either.
  rx->SetQuality(std::nextafter(1.0f, 0.0f));
  nested->AddPattern(std::move(rx));
  auto plainBasic = std::make_unique<TBasicTextPattern>();  // every option off, quality 0
  plainBasic->SetCriterionText("x");
  nested->AddPattern(std::move(plainBasic));
  typed->RightAnswer().AddPattern(std::move(nested));
  typed->AnswerState().SetAnswer(W("показанный ответ"));
  typed->SetEvaluationModel(std::make_unique<TevmDichotomic>());
  sub.AddQuestion(std::move(typed));
  // Higher than the tag 50 set above. A source whose last used code is below its highest code is
  // refused (see LastCodeTooLow).
  test.SetLastUsedQuestionTag(100);

  profile.Title = W("Профиль");
  TvkWorkConfiguration& c = profile.Configuration();
  c.SetQuestionsPerSection(2);
  c.SetTimeLimitMinutes(45);
  c.ShuffleQuestions = true;
  c.WeightsAvailable = true;
  c.InstantOverallPercent = true;
  c.LabelExpression().SetText(W("метка|-b"));
  profile.ResultPolicy().ResultsAvailable = true;
  profile.ResultPolicy().SectionQuestionsAvailable = true;
  // The first bound is 0, as the source format demands (see BadMarkScale), and the bounds rise
  // from there. The third is the next float above 0.5, so printing it as 0.5 would show up as a
  // changed record.
  profile.MarkScale().SetItems({{W("плохо"), 0.0f}, {"ok", 0.1f}, {"good", std::nextafter(0.5f, 1.0f)}, {"top", 1.0f}});
  auto pw = std::make_unique<TvkmodSetWeight>();
  pw->SetNewWeight(3);
  profile.ModifierList().Add(std::move(pw));
}

TEST(CliRoundTrip, ContainerBuiltWithoutTheFormatKeepsItsRecords) {
  TScratch dir;
  TvkTest test;
  TvkTestProfile profile;
  BuildRichTest(test, profile);
  // These bytes come straight from the objects and are the reference: the container made from the
  // dump must hold exactly the same ones.
  const std::string testRecord = SaveObjectToBytes(test), profileRecord = SaveObjectToBytes(profile);
  Spit(dir.Path("orig.bin"), BuildContainer("PLAYER", W("Тест"), testRecord, profileRecord));

  TRun dump = RunVelk({"dump", "orig.bin", "-o", "pics"}, {}, dir.Dir());
  ASSERT_EQ(dump.Code, 0) << dump.Err;
  // Saved in the directory the dump ran in, so that the picture paths written relative to it still
  // resolve when pack reads the text.
  Spit(dir.Path("test.yaml"), dump.Out);
  EXPECT_TRUE(std::filesystem::exists(dir.Path("pics/picture-001.png")));
  EXPECT_EQ(Slurp(dir.Path("pics/picture-001.source")), "pasted source bytes");

  TRun pack = RunVelk({"pack", "test.yaml", "-o", "again.bin", "--payload-only"}, {}, dir.Dir());
  ASSERT_EQ(pack.Code, 0) << pack.Err;
  TRecords again = ReadRecords(dir.Path("again.bin"));
  EXPECT_EQ(again.Title, W("Тест"));
  // Compared with == inside EXPECT_TRUE, so that a failure prints the readable dump and not two
  // binary strings.
  EXPECT_TRUE(again.Test == testRecord) << dump.Out;
  EXPECT_TRUE(again.Profile == profileRecord) << dump.Out;

  // The dump of the repacked file is the same text: the dump is the canonical form.
  TRun second = RunVelk({"dump", "again.bin", "-o", "pics", "--force"}, {}, dir.Dir());
  ASSERT_EQ(second.Code, 0) << second.Err;
  EXPECT_EQ(second.Out, dump.Out);
}

// The parameter is the bare file name of an example, without its directory.
class CliExamples : public testing::TestWithParam<std::string> {};

// Starts from a hand-written source, which need not look like a dump. So the first text is not
// compared with the source: only the two containers and the two dumps have to agree.
TEST_P(CliExamples, PackDumpPackIsByteIdenticalAndTheDumpIsCanonical) {
  TScratch dir;
  const std::string source = ExamplesDir() + "/" + GetParam();
  TRun pack = RunVelk({"pack", source, "-o", dir.Path("a.bin"), "--payload-only"});
  ASSERT_EQ(pack.Code, 0) << pack.Err;
  TRun dump = RunVelk({"dump", "a.bin", "-o", "pics"}, {}, dir.Dir());
  ASSERT_EQ(dump.Code, 0) << dump.Err;
  Spit(dir.Path("a.yaml"), dump.Out);
  TRun repack = RunVelk({"pack", "a.yaml", "-o", "b.bin", "--payload-only"}, {}, dir.Dir());
  ASSERT_EQ(repack.Code, 0) << repack.Err;
  EXPECT_EQ(Slurp(dir.Path("a.bin")), Slurp(dir.Path("b.bin")));
  // The directory pics still holds what the first dump wrote, hence --force.
  TRun again = RunVelk({"dump", "b.bin", "-o", "pics", "--force"}, {}, dir.Dir());
  EXPECT_EQ(again.Out, dump.Out);
  // Every example is a sound test.
  TRun check = RunVelk({"check", dir.Path("a.bin")});
  EXPECT_EQ(check.Code, 0) << check.Out << check.Err;
  // A fixed seed keeps the three runs the same each time, so a failure can be repeated.
  TRun self = RunVelk({"selftest", source, "--runs", "3", "--seed", "e2e"});
  EXPECT_EQ(self.Code, 0) << self.Out << self.Err;
}

// Called while the tests are being registered, so a new .yaml file in the examples directory
// becomes a test without a change here. The sort is needed because directory_iterator gives no
// particular order.
std::vector<std::string> ExampleFiles() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(ExamplesDir()))
    if (e.path().extension() == ".yaml") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(All, CliExamples, testing::ValuesIn(ExampleFiles()),
                         [](const testing::TestParamInfo<std::string>& i) {
                           // Cuts off the 5 characters of ".yaml": "ordering.yaml" has 13, which
                           // leaves the 8 of "ordering". GoogleTest accepts only letters, digits
                           // and underscores in a test name, so the rest become "_". Two examples
                           // that differ only in such characters would end up with the same name.
                           std::string n = i.param.substr(0, i.param.size() - 5);
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           // The names must be unique within the suite.
                           return n;
                         });

// One refused source. Name also becomes the test name, so it must be unique and hold only letters,
// digits and underscores.
struct TBrokenSource {
  const char* Name;
  std::string Text;
  const char* Message;  // part of the one-line error, after "src.yaml:"
};

std::vector<TBrokenSource> BrokenSources() {
  // 5000 open brackets that are never closed, far over the limit of 200: the depth must be refused
  // before the missing ends matter.
  std::string deep = "test: ";
  for (int i = 0; i < 5000; ++i) deep += "[";
  // Lists made of aliases to lists, which multiply when expanded: b alone stands for 8 x 9 = 72
  // values. The error is expected at the first anchor, before any alias is reached.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a]\n";
  // Positions are line:column, counted from 1. In UnknownType the third line has four spaces, "- "
  // and "type: " before the value, so "essay" starts at column 13. In NotWindows1251 the quote
  // stands at column 9 and the error names column 10, the character itself.
  return {
      {"Alias", laughs, "1:4: anchors (\"&name\") are not allowed"},
      {"DeepNesting", deep, "nests deeper than 200 levels"},
      {"Syntax", "test: {name: [1}\n", "1:16: "},
      {"Empty", "", "the file is empty"},
      {"NoTest", "title: x\n", "the file has no \"test\""},
      {"UnknownKey", "test:\n  nmae: x\n", "2:3: unknown key \"nmae\""},
      {"UnknownType", "test:\n  questions:\n    - type: essay\n", "3:13: unknown question type \"essay\""},
      {"NotAnInteger", "test:\n  questions:\n    - {type: ordering, weight: heavy}\n", "\"heavy\" is not an integer"},
      {"SetterMessage", "test:\n  questions:\n    - {type: ordering, items_used: -2}\n",
       "SequenceQuestion.SetSequenceItemsUsed: Invalid argument: -2."},
      {"BadMarkScale", "test: {}\nprofile:\n  mark_scale: [{mark: a, bound: 0.5}]\n", "3:33: mark_scale: the bound 0.5 of the first mark"},
      {"NotWindows1251", "test:\n  name: \"\xF0\x9F\x98\x80\"\n", "2:10: the character \"\xF0\x9F\x98\x80\" (U+1F600) has no Windows-1251 form"},
      {"DuplicateCode", "test:\n  questions:\n    - {type: ordering, code: 3}\n    - {type: ordering, code: 3}\n",
       "4:30: the code 3 is used twice"},
      {"LastCodeTooLow", "test:\n  last_used_code: 1\n  questions:\n    - {type: ordering, code: 3}\n",
       "last_used_code is below the highest code 3"},
      {"MissingPicture", "test:\n  questions:\n    - type: ordering\n      text: [{picture: none.png}]\n",
       "4:24: cannot open"},
      {"NotAPicture", "test:\n  questions:\n    - type: ordering\n      text: [{picture: src.yaml}]\n",
       "\"src.yaml\" is neither a PNG nor a JPEG picture"},
      {"PictureIsADirectory", "test:\n  questions:\n    - type: ordering\n      text: [{picture: ., format: PngObject}]\n",
       "4:24: cannot read \".\": Is a directory"},
      {"MissingPictureBeforeItsFormat", "test:\n  questions:\n    - type: ordering\n      text: [{picture: none.png, format: \"\"}]\n",
       "4:24: cannot open \"none.png\""},
      {"TwoDocuments", "test: {}\n---\ntest: {}\n", "holds one document"},
      {"BadBoolean", "profile: {shuffle_questions: maybe}\ntest: {}\n", "expected true or false"},
      {"TitleTooLong", "title: " + std::string(101, 'x') + "\ntest: {}\n", "the title is longer than 100"},
      {"LeftItemsWithoutPartners",
       "test:\n  questions:\n    - type: matching\n      pairs: [{left: a, right: \"1\"}]\n      left_only: [b, c]\n",
       "5:18: a matching question needs a right item for every left item (3 left, 1 right)"},
  };
}

class CliBrokenSource : public testing::TestWithParam<TBrokenSource> {};

TEST_P(CliBrokenSource, IsRefusedWithOneLineNamingThePlace) {
  TScratch dir;
  // The name src.yaml is fixed: the NotAPicture row uses this very file as its picture, and the
  // checks below look for it in the error.
  Spit(dir.Path("src.yaml"), GetParam().Text);
  // Both commands read the source and must refuse it with the same message. Only pack writes a
  // file, so only pack gets the output options.
  for (const char* cmd : {"pack", "check"}) {
    std::vector<std::string> args = {cmd, "src.yaml"};
    if (std::string(cmd) == "pack") args.insert(args.end(), {"-o", "out.bin", "--payload-only"});
    TRun r = RunVelk(args, {}, dir.Dir());
    // Code 2 means the input could not be used at all; check returns 1 when it could read the test
    // but found problems in it.
    EXPECT_EQ(r.Code, 2) << cmd << ": " << r.Err;
    EXPECT_NE(r.Err.find("src.yaml"), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(GetParam().Message), std::string::npos) << r.Err;
    // One line, and the summary of check.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), std::string(cmd) == "check" ? 2 : 1) << r.Err;
  }
  // A refused source must leave no output file behind, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("out.bin")));
}

INSTANTIATE_TEST_SUITE_P(All, CliBrokenSource, testing::ValuesIn(BrokenSources()),
                         [](const testing::TestParamInfo<TBrokenSource>& i) { return std::string(i.param.Name); });

// A disabled matching question, which is never played, may keep left items without partners (a
// stored test may hold them).
TEST(CliPack, ADisabledMatchingQuestionKeepsItsUnpartneredLeftItems) {
  TScratch dir;
  Spit(dir.Path("src.yaml"), "test:\n  questions:\n    - {type: ordering, items: [x]}\n"
                             "    - type: matching\n      disabled: true\n      pairs: [{left: a, right: \"1\"}]\n"
                             "      left_only: [b]\n");
  TRun r = RunVelk({"pack", "src.yaml", "-o", "out.bin", "--payload-only"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 0) << r.Err;
  r = RunVelk({"dump", "out.bin"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 0) << r.Err;
  // Looks at the dump of the packed file and not just at the exit code, so an item silently
  // dropped by pack would fail here.
  EXPECT_NE(r.Out.find("left_only"), std::string::npos) << r.Out;
}

TEST(CliContainer, DamagedFilesAreRefusedByEveryCommand) {
  TScratch dir;
  TvkTest test;
  TvkTestProfile profile;
  BuildRichTest(test, profile);
  const std::string good = BuildContainer("", "t", SaveObjectToBytes(test), SaveObjectToBytes(profile));
  std::string flipped = good;
  // One bit changes in the middle byte and the size stays the same, so the damage can only be
  // noticed from the content. The second file is the opposite case: intact bytes with the last one
  // cut off.
  flipped[flipped.size() / 2] ^= 0x40;
  Spit(dir.Path("flipped.bin"), flipped);
  Spit(dir.Path("short.bin"), good.substr(0, good.size() - 1));
  const std::string corrupt = "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB \xD0\xBF\xD0\xBE\xD0\xB2\xD1\x80\xD0\xB5\xD0\xB6\xD0\xB4\xD0\xB5\xD0\xBD.";  // Файл поврежден.
  for (const char* file : {"flipped.bin", "short.bin"}) {
    TRun d = RunVelk({"dump", file}, {}, dir.Dir());
    EXPECT_EQ(d.Code, 2);
    EXPECT_NE(d.Err.find(corrupt), std::string::npos) << d.Err;
    // Dump reports on the error stream, while session answers on standard output with a JSON line.
    // The comparison is exact, so the request sent in must get no further reply.
    TRun s = RunVelk({"session", file}, "{\"op\":\"stage\"}\n", dir.Dir());
    EXPECT_EQ(s.Code, 2);
    EXPECT_EQ(s.Out, "{\"error\":\"" + corrupt + "\"}\n");
  }
  TRun missing = RunVelk({"dump", "absent.bin"}, {}, dir.Dir());
  EXPECT_EQ(missing.Code, 2);
  EXPECT_NE(missing.Err.find("absent.bin"), std::string::npos);
}

TEST(CliPack, PlayerComesFirstAndIsRequiredUnlessPayloadOnly) {
  TScratch dir;
  const std::string source = ExamplesDir() + "/ordering.yaml";
  // 15 bytes with the newline, the offset used by the checks below.
  Spit(dir.Path("player"), "#!player image\n");
  TRun r = RunVelk({"pack", source, "-o", dir.Path("out"), "--player", dir.Path("player")});
  ASSERT_EQ(r.Code, 0) << r.Err;
  const std::string out = Slurp(dir.Path("out"));
  EXPECT_EQ(out.substr(0, 15), "#!player image\n");
  // The container has to start directly behind the player, with its 16-byte magic and no padding
  // between them.
  EXPECT_EQ(std::memcmp(out.data() + 15, kContainerMagic, 16), 0);
  // Also shows that the reader finds a container that does not begin at the start of the file.
  EXPECT_FALSE(ReadRecords(dir.Path("out")).Test.empty());

  TRun absent = RunVelk({"pack", source, "-o", dir.Path("x"), "--player", dir.Path("nothing")});
  EXPECT_EQ(absent.Code, 2);
  EXPECT_NE(absent.Err.find("does not exist"), std::string::npos) << absent.Err;
  // In order: no output, no source, an unknown option, an unknown command, no arguments at all.
  // The first element spells out its type because the loop deduces the list's type from it; the
  // bare braces after it could not supply one.
  for (std::vector<std::string> bad : {std::vector<std::string>{"pack", source}, {"pack", "-o", "x"}, {"pack", source, "-o", "x", "--bogus"}, {"frobnicate"}, {}}) {
    TRun u = RunVelk(bad);
    EXPECT_EQ(u.Code, 2);
    EXPECT_FALSE(u.Err.empty());
  }
}

TEST(CliCheck, ReportsProblemsWithCodeAndSection) {
  TScratch dir;
  // Two separate faults, an ordering question with an empty text and no items, and a label
  // expression with an unclosed bracket. Both must be reported in a single run.
  Spit(dir.Path("bad.yaml"),
       "test:\n  sections:\n    - name: A\n      questions:\n        - {type: ordering, code: 4, text: \"\"}\n"
       "profile: {use_label_expression: true, label_expression: \"(a\"}\n");
  TRun r = RunVelk({"check", "bad.yaml"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 1) << r.Out << r.Err;
  EXPECT_EQ(r.Out, "");
  // Column 11 is the opening brace of the question, after eight spaces and "- ". Column 58 below
  // is the first character inside the quotes of the label expression, not the quote at 57.
  EXPECT_NE(r.Err.find("bad.yaml:5:11: problem: question 4 (A): "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("bad.yaml:6:58: error: profile: label expression: "), std::string::npos) << r.Err;

  // The only question is disabled, so nothing is left to play, and the failure comes from the plan
  // and not from a single question.
  Spit(dir.Path("empty.yaml"), "test:\n  questions:\n    - {type: ordering, disabled: true, items: [a, b]}\n");
  TRun e = RunVelk({"check", "empty.yaml"}, {}, dir.Dir());
  EXPECT_EQ(e.Code, 1);
  EXPECT_NE(e.Err.find("error: plan: "), std::string::npos) << e.Err;
}

TEST(CliFind, PrintsOneLinePerHitWithCodeAndExcerpt) {
  TScratch dir;
  Spit(dir.Path("f.yaml"),
       "test:\n  questions:\n    - {type: ordering, code: 2, text: \"Кошка и кошка\", items: [a, b]}\n"
       "    - {type: ordering, code: 3, text: \"собака\", items: [a, b]}\n");
  // The capital query has to match both "Кошка" and "кошка", so the search ignores case for
  // Cyrillic as well.
  TRun r = RunVelk({"find", "f.yaml", "КОШК"}, {}, dir.Dir());
  EXPECT_EQ(r.Code, 0) << r.Err;
  // Both spots of question 2 show the same excerpt: one line.
  EXPECT_EQ(r.Out, "f.yaml:3:7: question 2: Кошка и кошка\n");
  // No hit gives code 1 and no output, which a script can tell from the code 2 of a failed
  // command.
  TRun nothing = RunVelk({"find", "f.yaml", "слон"}, {}, dir.Dir());
  EXPECT_EQ(nothing.Code, 1);
  EXPECT_EQ(nothing.Out, "");
  // This character has no Windows-1251 form, so the query cannot be put in the encoding of the
  // texts. It counts as an error, not as a search without hits.
  TRun none = RunVelk({"find", "f.yaml", "\xF0\x9F\x98\x80"}, {}, dir.Dir());
  EXPECT_EQ(none.Code, 2);
}

}  // namespace
}  // namespace velk::e2e
