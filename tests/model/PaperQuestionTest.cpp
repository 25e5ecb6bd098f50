/*
 * Exercises questions whose text is a paper and whose content items each hold a paper of their
 * own, along with the package that holds such items. The tests fill the papers, run an operation
 * on the owner and then look at the papers, the change count or the stored bytes. Storage is
 * checked by saving, loading and saving again, and by records assembled by hand. Several tests
 * keep a raw pointer to an object after moving its ownership into a container, so the pointer is
 * good only while that container keeps the object.
 */
#include <gtest/gtest.h>

#include "MiniQuestion.h"
#include "RecordBytes.h"
#include "model/Content.h"
#include "model/Section.h"

namespace velk::testing {
namespace {

class PaperQuestionTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so the registration is requested repeatedly within one
  // process.
  void SetUp() override { RegisterMiniClasses(); }
};

std::unique_ptr<TContentItem> Item(const std::string& text) {
  auto item = std::make_unique<TContentItem>();
  item->Content().SetPlainText(text);
  return item;
}

// The paper takes ownership of the picture; callers use the returned pointer only while the paper
// still holds it. The cast relies on the object having been created here as a TGPO.
TGPO* AddPictureWithSource(TPaper& paper) {
  auto pic = std::make_unique<TGPO>();
  // The hex escape ends at P, which is no hex digit, so the literal is one byte plus 14
  // characters: the 15 given as length and expected back later.
  pic->SetPicture(kPngPictureFormat, std::string_view("\x89PNG-not-really", 15));
  pic->SetSource("pasted source bytes");
  return static_cast<TGPO*>(paper.Add(std::move(pic)));
}

class TCountingModifier : public TvkModifier {
 public:
  void DiscardSources() override { ++Calls; }
  int Calls = 0;
};

TEST_F(PaperQuestionTest, TextAndRoundTrip) {
  TMiniPaperQuestion q;
  EXPECT_TRUE(q.Question().IsEmpty());
  q.Question().SetPlainText("What is\rthe answer?");
  EXPECT_EQ(q.GetText(), q.Question().GetSummaryText());
  EXPECT_NE(q.GetText(), "");
  q.Items().Add(Item("one"));
  q.Items().Add(Item("two"));
  std::string bytes = SaveObjectToBytes(q);
  TMiniPaperQuestion loaded;
  LoadObjectFromBytes(bytes, loaded);
  // Equal bytes after a second save show that loading lost nothing that is stored.
  EXPECT_EQ(SaveObjectToBytes(loaded), bytes);
  EXPECT_EQ(loaded.Question().GetPlainText(), q.Question().GetPlainText());
  ASSERT_EQ(loaded.Items().Count(), 2);
  EXPECT_EQ(loaded.Items().GetItem(1).Content().GetPlainText(), "two");
  auto clone = q.Clone();
  EXPECT_TRUE(SameStoredContent(*clone, q));
}

TEST_F(PaperQuestionTest, PaperChangesReachTheTest) {
  TvkTest test;
  auto q = std::make_unique<TMiniPaperQuestion>();
  TMiniPaperQuestion* question = q.get();
  auto sub = std::make_unique<TvkSection>();
  sub->AddQuestion(std::move(q));
  test.Section().AddSection(std::move(sub));
  TChangeCounter counter;
  test.AddListener(&counter);
  // The change has to climb from the paper through the question and both sections before the
  // test's listener sees it.
  question->Question().AppendText("more");
  EXPECT_EQ(counter.Count, 1);
  // One change in the item list and one inside an item's paper take the count from 1 to 3.
  question->Items().Add(Item("x"));
  question->Items().GetItem(0).Content().AppendText("y");
  EXPECT_EQ(counter.Count, 3);
}

TEST_F(PaperQuestionTest, VariablesReachEveryPaper) {
  TMiniPaperQuestion q;
  q.Question().SetPlainText("Find $(a) and $(B); keep $(c).");
  q.Items().Add(Item("$(A)$(b)"));
  // Names match without regard to case, so $(B) takes the value of b; $(c) has no variable and
  // stays as written.
  TvkaltVars alt;
  auto a = std::make_unique<TvkVar>();
  a->SetName("a");
  a->SetString("x");
  auto b = std::make_unique<TvkVar>();
  b->SetName("b");
  b->SetInt64(7);
  alt.VarList().Add(std::move(a));
  alt.VarList().Add(std::move(b));
  std::unique_ptr<TQuestion> copy = q.Clone();
  alt.ApplyTo(copy);
  auto& result = static_cast<TMiniPaperQuestion&>(*copy);
  EXPECT_EQ(result.Question().GetPlainText(), "Find x and 7; keep $(c).");
  EXPECT_EQ(result.Items().GetItem(0).Content().GetPlainText(), "x7");
  EXPECT_EQ(q.Question().GetPlainText(), "Find $(a) and $(B); keep $(c).") << "the template is untouched";
  // One x in the question text and one in the item give 2: the count is summed over the papers.
  EXPECT_EQ(result.ReplaceText("x", "y"), 2);
}

TEST_F(PaperQuestionTest, DiscardSourcesAndClear) {
  TMiniPaperQuestion q;
  TGPO* inText = AddPictureWithSource(q.Question());
  inText->SetSourceFormat("Rich Text Format");
  q.Items().Add(std::make_unique<TContentItem>());
  TGPO* inItem = AddPictureWithSource(q.Items().GetItem(0).Content());
  auto mod = std::make_unique<TCountingModifier>();
  TCountingModifier* counting = mod.get();
  q.Modifiers().Add(std::move(mod));
  auto dropped = [](const TGPO* p) { return p->GetSource().empty() && p->SourceSize() == 0; };
  ASSERT_FALSE(dropped(inText));
  q.DiscardSources();
  EXPECT_TRUE(dropped(inText));
  EXPECT_TRUE(dropped(inItem));
  EXPECT_EQ(counting->Calls, 1);
  EXPECT_EQ(inText->SourceFormat(), "");
  EXPECT_EQ(inText->GetPicture().Bytes.size(), 15u) << "the picture itself stays";

  // This picture joins the first one, hence the count of 2 after Clear, which drops sources but
  // keeps the papers' items.
  TGPO* again = AddPictureWithSource(q.Question());
  q.SetLabels({"l"});
  q.Clear();
  EXPECT_TRUE(dropped(again));
  EXPECT_EQ(q.Question().Count(), 2) << "the texts stay";
}

TEST(ContentPackage, RecordsAndOperations) {
  TContentPackage empty;
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(empty)), TRecordBytes("ContentPackage").Fmt(1).Int(0).Data());

  TContentPackage p;
  p.Add(Item("Alpha"));
  p.Add(Item("alpha beta"));
  EXPECT_EQ(ErrorOf([&] { p.GetItem(2); }), "ContentPackage: Bad item index 2 (count = 2).");
  TChangeCounter counter;
  p.AddListener(&counter);
  // The search ignores case, so both "Alpha" and "alpha" are hit, yet the listener is told only
  // once.
  EXPECT_EQ(p.ReplaceText("ALPHA", "gamma"), 2);
  EXPECT_EQ(counter.Count, 1) << "one bracket around all items";
  EXPECT_EQ(p.GetItem(0).Content().GetPlainText(), "gamma");

  TContentPackage copy;
  copy.Assign(p);
  EXPECT_EQ(SaveObjectToBytes(copy), SaveObjectToBytes(p));
  auto clone = p.GetItem(1).Clone();
  EXPECT_EQ(clone->Content().GetPlainText(), "gamma beta");

  // Items written by hand around a paper record.
  std::string paper = SaveObjectToBytes(Item("hand")->Content());
  // The package data is a format number, the item count and then one full record per item, which
  // itself wraps a complete paper record.
  std::string record =
      TRecordBytes("ContentPackage").Fmt(1).Int(1).Obj(TRecordBytes("ContentItem").Fmt(1).Raw(paper)).Bytes();
  TContentPackage loaded;
  LoadObjectFromBytes(record, loaded);
  ASSERT_EQ(loaded.Count(), 1);
  EXPECT_EQ(loaded.GetItem(0).Content().GetPlainText(), "hand");
  // The count promises 2^30 items but no item data follows, so loading has to end in an error.
  std::string lying = TRecordBytes("ContentPackage").Fmt(1).Int(1 << 30).Bytes();
  EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(lying, loaded); }), "");
  std::string newer = TRecordBytes("ContentItem").Fmt(2).Raw(paper).Bytes();
  TContentItem item;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(newer, item); }),
            "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы.");
  p.Clear();
  EXPECT_EQ(p.Count(), 0);
}

}  // namespace
}  // namespace velk::testing
