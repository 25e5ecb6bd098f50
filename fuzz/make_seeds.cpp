// Writes the generated part of the seed corpora: records that the fuzz targets' readers accept,
// built with the real writers so that they stay valid as the formats evolve.
//   velk_fuzz_seeds <corpus dir>      (writes <dir>/<target>/<name>)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../tests/SignedPe.h"
#include "FuzzSupport.h"
#include "model/Modifiers.h"
#include "model/Predicates.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "model/Archive.h"
#include "model/Content.h"
#include "paper/Paper.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/SecureRandom.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

namespace fs = std::filesystem;
using namespace velk;

namespace {

// Set once by main from the command line before the first seed is made; Put joins each target and
// name onto it. A relative argument is therefore resolved against the working directory.
fs::path gRoot;

// Creates the target's directory on demand, so seed functions may name a new target freely. A file
// of the same name is overwritten, which means that names must differ within one target or the
// later seed replaces the earlier.
void Put(const std::string& target, const std::string& name, const std::string& bytes) {
  fs::create_directories(gRoot / target);
  // Binary mode matters on Windows: text mode would turn each "\n" of a record into "\r\n" and so
  // change its lengths.
  std::ofstream f(gRoot / target / name, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// A record as the writers make it but with an empty pocket: the readers skip the pocket, so its
// descriptors would only be bytes for the fuzzer to mutate in vain (they were half of a record).
std::string Compact(const TObject& object) {
  TFastMemoryStream m;
  TBagWriter w(m, object.ClassInfo().StorableNameView(), false);
  // The order is fixed: the object is saved through the writer, the writer commits, and only then
  // is the stream's content taken.
  SaveStorable(object, w);
  w.Commit();
  return m.ToString();
}

// The probe's layout: a format word, then each value after a kind byte (see bag_record_fuzz.cpp).
void ProbeValues(TBagWriter& w, bool nested) {
  // The format word comes first, ahead of the first kind byte. The "empty" seed writes 0 here and
  // nothing after it.
  w.WriteFormat(3);
  // Each kind byte tells the probe which type the next value has. Number and write call must
  // therefore stay paired as in the probe's reader; a swapped pair would make it read one type as
  // another.
  w.WriteByte(0, "Kind"); w.WriteInteger(-5, "I");
  // The largest 32-bit value: read as a signed integer it would be -1, so it tells the unsigned
  // kind from kind 0.
  w.WriteByte(1, "Kind"); w.WriteCardinal(0xFFFFFFFFu, "C");
  w.WriteByte(2, "Kind"); w.WriteString("text", "S");
  // The empty string sits in the middle, so a list reader has to keep it and still find "bc" after
  // it.
  w.WriteByte(3, "Kind"); w.WriteStrings({"a", "", "bc"}, "L");
  w.WriteByte(4, "Kind"); w.WriteByte(200, "B");
  w.WriteByte(5, "Kind"); w.WriteWord(65535, "W");
  w.WriteByte(6, "Kind"); w.WriteBoolean(true, "Z");
  w.WriteByte(7, "Kind"); w.WriteInt64(-1, "Q");
  w.WriteByte(8, "Kind"); w.WriteDouble(2.5, "D");
  w.WriteByte(9, "Kind"); w.WriteSingle(-0.5f, "F");
  TFastMemoryStream m;
  m.WriteBytes("blob");
  // Kinds 10 and 11 both write raw bytes, the first taken from a stream and the second straight
  // from memory.
  w.WriteByte(10, "Kind"); w.WriteBinary(m, "X");
  w.WriteByte(11, "Kind"); w.WriteBinaryBytes("bytes", "Y");
  w.WriteByte(12, "Kind"); w.WriteOID(42, "O");
  w.WriteByte(13, "Kind"); w.WriteSID(43, "P");
  w.WriteByte(14, "Kind"); w.WriteDateTime(45000.25, "T");
  w.WriteByte(15, "Kind"); w.WriteIntegerArray({1, 2, 3}, "A");
  w.WriteByte(16, "Kind"); w.WriteSIDs({7, 8}, "E");
  // The nested call passes false, so the recursion ends after one level: the outer probe holds one
  // child with kinds 0 to 16 and no grandchild.
  if (nested) {
    w.WriteByte(17, "Kind");
    auto child = w.BeginObject("FuzzProbe", "N");
    ProbeValues(*child, false);
    // A child is committed before the parent writes its next value; the outermost writer is
    // committed by the caller.
    child->Commit();
    w.WriteByte(18, "Kind");
    // This object has another class name and holds neither a format word nor kind bytes, so it
    // can't be read as a probe.
    auto skipped = w.BeginObject("Skipped", "K");
    skipped->WriteInteger(1, "Ignored");
    skipped->Commit();
  }
}

void BagSeeds() {
  {
    TFastMemoryStream m;
    TBagWriter w(m, "FuzzProbe");
    w.WriteFormat(0);
    w.Commit();
    Put("bag_record", "empty", m.ToString());
  }
  {
    TFastMemoryStream m;
    TBagWriter w(m, "FuzzProbe");
    ProbeValues(w, true);
    w.Commit();
    Put("bag_record", "every_kind", m.ToString());
  }
}

void ClassInfoSeeds() {
  // Mixes what a tolerant reader meets: both line endings, blanks around a section name and around
  // "=", an empty value, and a section without keys.
  Put("classinfo", "categories",
      "; comment\r\n[Question]\r\nName=Choice\r\nIcon=\r\n\r\n  [Editor] \nForm = Main\n"
      "[Empty]\n");
  // Irregular lines: a key before any section, a bracket left open, a line with no key before "=",
  // and the same section twice.
  Put("classinfo", "stray", "key=value\n[Broken\n=x\n[A]\n[A]\n");
}

void TextSeeds() {
  Put("text1251", "utf8", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xE2\x84\x96 \xC2\xA7");
  // Ends with the byte 0x98, the one that has no character in Windows-1251 and that the target
  // leaves out of its round-trip check.
  Put("text1251", "cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2 \xB9 \xA8\xB8 \x98");
  Put("text1251", "malformed", "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82");
}

std::string ProfileRecord(bool byLabels) {
  TvkTestProfile p;
  p.Title = "Profile";
  p.Configuration().SetQuestionsPerSection(3);
  p.Configuration().SetTimeLimitMinutes(20);
  p.Configuration().ShuffleQuestions = true;
  // The argument changes just this switch. The expression below is stored in both cases, so a
  // profile that doesn't use it carries it as well.
  p.Configuration().UseLabelExpression = byLabels;
  p.Configuration().LabelExpression().SetText("easy -(hard | old*)");
  p.ResultPolicy().ResultsAvailable = true;
  p.ResultPolicy().TotalMarkAvailable = true;
  p.MarkScale().SetItems({{"2", 0.0f}, {"3", 0.5f}, {"4", 0.7f}, {"5", 0.9f}});
  return SaveObjectToBytes(p);
}

// Makes one item per text, in the given order, and hands each to the package, which owns it from
// then on.
void Fill(TContentPackage& package, const std::vector<std::string>& texts) {
  for (const auto& t : texts) {
    auto item = std::make_unique<TContentItem>();
    item->Content().SetPlainText(t);
    package.Add(std::move(item));
  }
}

// One question of each kind that exists, for the test records.
std::vector<std::pair<std::string, std::unique_ptr<TQuestion>>> QuestionKinds() {
  // Built afresh on each call, because callers move the questions out. The names double as seed
  // file names.
  std::vector<std::pair<std::string, std::unique_ptr<TQuestion>>> kinds;
  auto seq = std::make_unique<TSequenceQuestion>();
  Fill(seq->Sequence(), {"one", "two", "three"});
  Fill(seq->Trash(), {"zero"});
  kinds.emplace_back("ordering", std::move(seq));
  auto bind = std::make_unique<TBindQuestion>();
  Fill(bind->Left(), {"cat", "dog"});
  // Three right items for two left ones, so one of them has no partner.
  Fill(bind->Right(), {"meow", "woof", "moo"});
  kinds.emplace_back("matching", std::move(bind));
  auto arrange = std::make_unique<TArrangeQuestion>();
  for (const char* title : {"Fruit", "Vegetable"}) {
    auto c = std::make_unique<TArrangeCategory>();
    c->Title().Content().SetPlainText(title);
    Fill(c->Data(), {std::string(title) + " 1", std::string(title) + " 2"});
    arrange->AddCategory(std::move(c));
  }
  kinds.emplace_back("classification", std::move(arrange));
  auto simple = std::make_unique<TSimpleQuestion>();
  simple->SetDefaultContent();
  auto re = std::make_unique<TRegExpTextPattern>();
  re->SetDefaults();
  re->SetRegExp("\\d+ km");
  simple->RightAnswer().AddPattern(std::move(re));
  kinds.emplace_back("typed", std::move(simple));
  auto choice = std::make_unique<TTestQuestion>();
  choice->SetSingleChoice(false);
  for (int i = 0; i < 3; ++i) choice->AddAnswer().Paper().SetPlainText("option");
  // A fourth answer with no text but with flags set, unlike the three plain ones before it.
  choice->AddAnswer().SetFlags(1);
  choice->AddNoCorrectAnswerOption();
  // Must stay the last entry: SectionsTest takes it with back(), and SmallTestRecords looks for
  // the name "choice".
  kinds.emplace_back("choice", std::move(choice));
  return kinds;
}

void AddQuestions(TvkSection& section) {
  for (auto& kind : QuestionKinds()) section.AddQuestion(std::move(kind.second));
}

// Nested sections with a modifier, every kind of question in the inner one and, outside it, every
// kind again or only a choice question.
std::unique_ptr<TvkTest> SectionsTest(bool everyKindOutside) {
  auto test = std::make_unique<TvkTest>();
  TvkTest& t = *test;
  t.Section().SetName("Root");
  auto a = std::make_unique<TvkSection>();
  a->SetName("First");
  auto w = std::make_unique<TvkmodSetWeight>();
  w->SetNewWeight(3);
  a->Modifiers().Add(std::move(w));
  auto b = std::make_unique<TvkSection>();
  b->SetName("Inner");
  // The section is filled before the next line moves it into its parent; after that the local
  // pointer is empty.
  AddQuestions(*b);
  a->AddSection(std::move(b));
  // With false, a second set of questions is built and just its last one, the choice question, is
  // kept; the rest is destroyed with the temporary list.
  if (everyKindOutside)
    AddQuestions(*a);
  else
    a->AddQuestion(std::move(QuestionKinds().back().second));
  t.Section().AddSection(std::move(a));
  // A section without name, questions or modifiers, next to the filled one.
  t.Section().AddSection(std::make_unique<TvkSection>());
  return test;
}

std::string TestRecord() { return SaveObjectToBytes(*SectionsTest(true)); }

// Small tests for the seeds of the record and payload targets: the sections test, one test per
// kind of question, all without pockets; and one choice question as the writers store it. Small
// seeds keep the inputs the fuzzer makes from them small, and so many.
std::vector<std::pair<std::string, std::string>> SmallTestRecords() {
  // Yields seven records: the sections test, one for each of the five kinds, and the choice test a
  // second time in its stored form. Both the test targets and the container payloads use them.
  std::vector<std::pair<std::string, std::string>> records;
  records.emplace_back("sections", Compact(*SectionsTest(false)));
  for (auto& kind : QuestionKinds()) {
    TvkTest t;
    t.Section().AddQuestion(std::move(kind.second));
    records.emplace_back(kind.first, Compact(t));
    // The same test is saved again, so this record and the one before differ in form and not in
    // content. ContainerSeeds recognises it by this name.
    if (kind.first == "choice") records.emplace_back("choice_as_written", SaveObjectToBytes(t));
  }
  return records;
}

std::string PaperRecord(bool picture) {
  TPaper p;
  // A carriage return ends a line here, so the doubled one leaves an empty line before "Third".
  p.SetPlainText("First line\rSecond line\r\rThird");
  if (picture) {
    auto g = std::make_unique<TGPO>();
    // The length is given because the bytes contain zeros, at which a plain literal would stop: 8
    // of signature, 4 of chunk length and 4 of chunk name make 16. No image data follows.
    g->SetPicture("PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
    g->SetSourceFormat("SVG");
    g->SetSource("<svg/>");
    p.Add(std::move(g));
    // Puts text behind the picture too, so that readers must carry on past an object.
    p.AppendText("after");
  }
  return SaveObjectToBytes(p);
}

void ModelSeeds() {
  Put("profile_record", "profile", ProfileRecord(true));
  Put("profile_record", "default", SaveObjectToBytes(TvkTestProfile()));
  for (const auto& [name, record] : SmallTestRecords()) Put("test_record", name, record);
  Put("test_record", "empty", SaveObjectToBytes(TvkTest()));
  Put("paper_record", "text", PaperRecord(false));
  Put("paper_record", "picture", PaperRecord(true));
  // The first line is the expression; "A", "bx" and "dd" are the labels it is evaluated against.
  Put("label", "expressions", "a (b | -c*) ?d\nA\nbx\ndd");
  Put("label", "nested", "((x|y) -(z))|(-w)\nz\nw");
  // Two operands are missing, one after "|" and one after the final "-", so that the parser's
  // error path is reached.
  Put("label", "broken", "(a | ) -\nq");
  // The second byte, 0x0D, says that 13 bytes of expression follow, up to and including "$"; the
  // other 6 are the text. That gives 2 + 13 + 6 = 21, stated because the leading zero byte would
  // otherwise end the literal.
  Put("regexp", "cyrillic", std::string("\0\x0D^[\xE0-\xFF]+\\b\\w*$\xCF\xF0\xE8\xE2\xE5\xF2", 21));
  // A repeated group that itself repeats, over a run of "a" with no "b" to finish on: a
  // backtracking matcher tries very many splits before it gives up, which leads to the match
  // limit.
  Put("regexp", "nested", std::string("\x01\x09(a+)+b{2}aaaaaaaaaaaaaaaaaaaaaaaaaaaa", 39));
  Put("regexp", "classes", std::string("\x00\x14(?i)\\d{2,}[[:alpha:]]\\sA12 b", 29));
}

// Input of the item question target: INT length, the question record, an alterant-list record
// made by planning it.
void PutPlanned(const std::string& name, const TQuestion& q) {
  TvkAlterantList alterants;
  // Planning fills the list, so the question must be complete before this call, and both records
  // must come from the same question to fit together.
  q.PrepareInstance(alterants);
  const std::string question = Compact(q);
  const int32_t n = int32_t(question.size());
  // The length is stored as its four bytes in the machine's own order; it tells the reader where
  // the question ends and the alterant list begins.
  std::string input(reinterpret_cast<const char*>(&n), 4);
  Put("item_question", name, input + question + Compact(alterants));
}

std::unique_ptr<TContentItem> SeedItem(const std::string& text) {
  auto item = std::make_unique<TContentItem>();
  item->Content().SetPlainText(text);
  return item;
}

void ItemQuestionSeeds() {
  // A fixed seed makes random choices in planning repeatable from run to run. The three questions
  // share one sequence, so adding or moving one can change the plans after it.
  SeedRandomDeterministic("item question seeds");
  TSequenceQuestion order;
  for (const char* t : {"first", "second", "third"}) order.Sequence().Add(SeedItem(t));
  order.Trash().Add(SeedItem("never"));
  order.SetSequenceItemsUsed(2);
  order.SetEvaluationModel(std::make_unique<TevmLax>());
  PutPlanned("ordering", order);

  TBindQuestion match;
  for (const char* t : {"a", "b"}) match.Left().Add(SeedItem(t));
  for (const char* t : {"1", "2", "extra"}) match.Right().Add(SeedItem(t));
  match.SetRightExtraItemsUsed(1);
  PutPlanned("matching", match);

  TArrangeQuestion sort;
  for (const char* title : {"X", "Y", "Z"}) {
    auto c = std::make_unique<TArrangeCategory>();
    c->Title().Content().SetPlainText(title);
    c->Data().Add(SeedItem(std::string(title) + "1"));
    if (title[0] != 'Z') c->Data().Add(SeedItem(std::string(title) + "2"));
    sort.AddCategory(std::move(c));
  }
  // Three items with at least one from each of three categories: 3 x 1 = 3, so the minimum uses up
  // the whole number. Z has a single item, the others two.
  sort.SetItemsUsed(3);
  sort.SetMinItemsPerCategoryUsed(1);
  PutPlanned("classification", sort);
  // Ends the fixed sequence, so that seeds made later don't depend on it.
  ResetRandomForTests();
}

void ArchiveSeeds() {
  TvkArcTest a;
  a.Header().TestName = "Archive";
  a.Header().TestID = 77;
  a.Header().Respondents = {1, 2};
  for (int i = 0; i < 2; ++i) {
    auto u = std::make_unique<TvkArcUser>();
    u->SID = uint64_t(10 + i);
    u->LastName = "User";
    u->Mark = "5";
    u->QuestionsTotal = 3;
    a.AddUser(std::move(u));
  }
  auto item = std::make_unique<TvkArcItem>();
  item->SID = 10;
  item->Title = "Q1";
  auto w = std::make_unique<TvkaltSetWeight>();
  w->SetNewWeight(2);
  item->Alterants().Add(std::move(w));
  a.AddItem(std::move(item));
  Put("archive_record", "archive", SaveObjectToBytes(a));
  Put("archive_record", "empty", SaveObjectToBytes(TvkArcTest()));
  // The inner record, laid out as the archive writes it.
  TFastMemoryStream inner;
  TBagWriter iw(inner, "");
  iw.WriteObject(a.Header(), "Header");
  // Each count goes ahead of its objects, so a reader knows how many to expect; the loops take the
  // same count from the archive.
  iw.WriteInteger(a.UserCount(), "UserCount");
  for (int i = 0; i < a.UserCount(); ++i) iw.WriteObject(a.GetUser(i), "User");
  iw.WriteInteger(a.ItemCount(), "ItemCount");
  for (int i = 0; i < a.ItemCount(); ++i) iw.WriteObject(a.GetItem(i), "Item");
  iw.Commit();
  Put("archive_inner", "archive", inner.ToString());
}

void HeaderAndPredicateSeeds() {
  TvkArcHeader h;
  h.TestName = "Test";
  h.TestID = 7;
  // Parents are given by index and come before their children: Root has none (-1), the unnamed
  // section lies in 0, and Leaf in 1.
  for (auto [name, parent] : {std::pair<const char*, int32_t>{"Root", -1}, {"", 0}, {"Leaf", 1}}) {
    auto s = std::make_unique<TvkArcSectionHeader>();
    s->Name = name;
    s->ParentSection = parent;
    h.AddSectionHeader(std::move(s));
  }
  auto q = std::make_unique<TvkArcQuestionHeader>();
  q->Tag = 3;
  q->QuestionClassName = "TestQuestion";
  // Index 2 is Leaf, the last of the three sections added above.
  q->SectionIndex = 2;
  h.AddQuestionHeader(std::move(q));
  h.Respondents = {1, 2};
  h.Instructors = {3};
  Put("archive_header", "header", SaveObjectToBytes(h));

  TAndOrQuestionPredicate all;
  all.IsAnd = true;
  auto text = std::make_unique<TTextQuestionPredicate>();
  text->Text = "sky";
  all.AddPredicate(std::move(text));
  auto labels = std::make_unique<TLabelQuestionPredicate>();
  labels->Expression().SetText("easy -hard");
  all.AddPredicate(std::move(labels));
  // A group inside the group, holding three more predicate classes. Its IsAnd is left as
  // constructed, while the outer one is set.
  auto any = std::make_unique<TAndOrQuestionPredicate>();
  auto weight = std::make_unique<TWeightQuestionPredicate>();
  weight->SetDefaults();
  any->AddPredicate(std::move(weight));
  auto type = std::make_unique<TTypeQuestionPredicate>();
  type->QuestionClassName = "TestQuestion";
  any->AddPredicate(std::move(type));
  any->AddPredicate(std::make_unique<TProblemQuestionPredicate>());
  all.AddPredicate(std::move(any));
  Put("predicate_record", "tree", SaveObjectToBytes(all));
  // A single predicate as the root, since the target creates whichever class the record names.
  TTagQuestionPredicate tag;
  tag.SetTag(5);
  Put("predicate_record", "tag", SaveObjectToBytes(tag));
}

void TypedAnswerSeeds() {
  auto seed = [](const std::string& name, const std::string& answer, const TTextPattern& p) {
    // The answer's length as two bytes, low one first: "3.141 big pi" has 12 characters and gives
    // 12, 0. The braces make a string of these two characters; parentheses would mean a count and
    // a fill character.
    std::string bytes{char(answer.size() & 0xFF), char(answer.size() >> 8)};
    Put("typed_answer", name, bytes + answer + SaveObjectToBytes(p));
  };
  TBasicTextPattern basic;
  basic.SetDefaults();
  basic.SetCriterionText("3.14 * pi");
  basic.SetPrecision("0.01");
  seed("basic", "3.141 big pi", basic);
  TRegExpTextPattern re;
  re.SetDefaults();
  // The back reference wants the first word again; the answer has it twice, with two blanks for
  // "\\s+" to take.
  re.SetRegExp("(\\w+)\\s+\\1");
  seed("regexp", "hello  hello", re);
  TCompositeTextPattern c;
  auto b2 = std::make_unique<TBasicTextPattern>();
  b2->SetCriterionText("Moscow");
  b2->SetQuality(0.5f);
  c.AddPattern(std::move(b2));
  auto r2 = std::make_unique<TRegExpTextPattern>();
  r2->SetRegExp("[\xE0-\xFF]+");
  r2->SetQuality(1.0f);
  c.AddPattern(std::move(r2));
  // A composite inside a composite, with a pattern left as constructed, so matching has to recurse
  // and meet an unset criterion.
  auto inner = std::make_unique<TCompositeTextPattern>();
  inner->AddPattern(std::make_unique<TBasicTextPattern>());
  c.AddPattern(std::move(inner));
  seed("composite", "\xCC\xEE\xF1\xEA\xE2\xE0", c);
}

void ContainerSeeds() {
  std::string test = TestRecord(), profile = ProfileRecord(false);
  // The player part "PLAYER" is 6 bytes long, and the 6 in the substr call below skips it; change
  // both together.
  std::string file = BuildContainer("PLAYER", "Title", test, profile);
  Put("container_raw", "small", file);
  Put("container_raw", "by_labels", BuildContainer("", "Labels", test, ProfileRecord(true)));
  Put("container_raw", "empty_title", BuildContainer("", "", SaveObjectToBytes(TvkTest()),
                                                     SaveObjectToBytes(TvkTestProfile())));
  // A Windows player file signed after packing: a certificate table after the container.
  Put("container_raw", "signed", fixture::Sign(BuildContainer(fixture::MinimalPe(5), "", SaveObjectToBytes(TvkTest()),
                                                              SaveObjectToBytes(TvkTestProfile())),
                                               64));
  // The zlib stream between the magic and the length word, as written and of the small sections test.
  Put("container_wrapped", "small", file.substr(6 + 16, file.size() - 6 - 16 - 24));
  TvkTestProfile loadedProfile;
  // The stored bytes are loaded back into an object because Compact writes objects, not finished
  // records.
  LoadObjectFromBytes(profile, loadedProfile);
  const std::string compactProfile = Compact(loadedProfile);
  const std::string sections = BuildContainer("", "Title", Compact(*SectionsTest(false)), compactProfile);
  // No player part here, so 16 bytes go from the front and 24 from the end, and what lies between
  // is the seed.
  Put("container_wrapped", "compact", sections.substr(16, sections.size() - 16 - 24));
  // Payloads: each small test with the profile, the one written as the writers store it with the
  // profile as stored too.
  for (const auto& [name, record] : SmallTestRecords()) {
    std::string payload;
    auto put32 = [&](int32_t v) { payload.append(reinterpret_cast<const char*>(&v), 4); };
    // The length of "Title" in bytes, written by hand; it must follow any change of the text.
    put32(5);
    payload += "Title";
    put32(int32_t(record.size()));
    payload += record;
    const std::string& p = name == "choice_as_written" ? profile : compactProfile;
    put32(int32_t(p.size()) + 100);  // a budget larger than the record is fine
    payload += p;
    Put("container_payload", name, payload);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velk_fuzz_seeds <corpus dir>\n");
    return 2;
  }
  gRoot = argv[1];
  try {
    // Runs before the first object is built. An exception from here or from a seed function ends
    // the run with code 1, and files already written stay; a wrong argument count gives 2.
    fuzz::StartCore();
    BagSeeds();
    ClassInfoSeeds();
    TextSeeds();
    ModelSeeds();
    ItemQuestionSeeds();
    ContainerSeeds();
    ArchiveSeeds();
    HeaderAndPredicateSeeds();
    TypedAnswerSeeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velk_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
