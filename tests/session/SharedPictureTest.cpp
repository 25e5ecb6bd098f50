// The bytes of a picture are held once: the test, a clone of a question, the planned copies the
// session hands out and the copy the window makes of one of them all hold the same block.
#include <gtest/gtest.h>

#include "model/Profile.h"
#include "model/Section.h"
#include "paper/Paper.h"
#include "questions/ChoiceQuestion.h"
#include "session/Session.h"
#include "tech/Bag.h"
#include "tech/SecureRandom.h"

using namespace velk;

namespace {

const TGPO& PictureOf(const TQuestion& q) {
  const TPaper& paper = static_cast<const TTestQuestion&>(q).Question();
  for (int i = 0; i < paper.Count(); ++i)
    if (auto* g = dynamic_cast<const TGPO*>(paper.Object(i))) return *g;
  throw EVelkError("no picture");
}

std::unique_ptr<TTestQuestion> PictureQuestion(const std::string& bytes) {
  auto q = std::make_unique<TTestQuestion>();
  q->Question().SetPlainText("What does it show?");
  auto g = std::make_unique<TGPO>();
  g->SetPicture(kPngPictureFormat, bytes);
  q->Question().Add(std::move(g));
  q->AddAnswer().Paper().SetPlainText("a cat");
  q->AddAnswer().Paper().SetPlainText("a dog");
  q->RightAnswer().SelectAnswer(0);
  return q;
}

}  // namespace

TEST(SharedPicture, EveryCopyOfAQuestionHoldsTheSameBytes) {
  std::string bytes(300 * 1024, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 251);
  auto test = std::make_unique<TvkTest>();
  test->Section().AddQuestion(PictureQuestion(bytes));
  test->Section().AddQuestion(PictureQuestion(bytes.substr(1)));
  const TByteBlock* blocks[2] = {PictureOf(test->Section().GetFlatQuestion(0)).DataBlock().get(),
                                 PictureOf(test->Section().GetFlatQuestion(1)).DataBlock().get()};

  // A clone holds the block, and its record is the original's to the byte.
  std::unique_ptr<TQuestion> clone = test->Section().GetFlatQuestion(0).Clone();
  EXPECT_EQ(PictureOf(*clone).DataBlock().get(), blocks[0]);
  EXPECT_EQ(SaveObjectToBytes(*clone), SaveObjectToBytes(test->Section().GetFlatQuestion(0)));

  // A test read from its record holds blocks of its own, each shared again by its copies.
  auto loaded = std::make_unique<TvkTest>();
  LoadObjectFromBytes(SaveObjectToBytes(*test), *loaded);
  const TByteBlock* loadedBlock = PictureOf(loaded->Section().GetFlatQuestion(0)).DataBlock().get();
  EXPECT_NE(loadedBlock, blocks[0]);
  EXPECT_EQ(PictureOf(loaded->Section().GetFlatQuestion(0)).Data(), PictureOf(*clone).Data());

  SeedRandomDeterministic("shared picture");
  auto profile = std::make_unique<TvkTestProfile>();
  profile->Configuration().ShuffleQuestions = true;
  TvkTest* held = test.get();
  TvkLocalTestSessionConnector session(std::move(test), std::move(profile), true);
  std::vector<std::unique_ptr<TQuestion>> copies;
  session.GetQuestions(copies);
  ASSERT_EQ(copies.size(), 2u);
  for (const auto& copy : copies) {
    const TByteBlock* block = PictureOf(*copy).DataBlock().get();
    EXPECT_TRUE(block == blocks[0] || block == blocks[1]);
    // The window's working copy of a planned question.
    EXPECT_EQ(PictureOf(*copy->Clone()).DataBlock().get(), block);
  }
  EXPECT_NE(PictureOf(*copies[0]).DataBlock().get(), PictureOf(*copies[1]).DataBlock().get());
  // Changing a copy's picture replaces its block and leaves the test's as it was.
  const_cast<TGPO&>(PictureOf(*copies[0])).SetPicture(kPngPictureFormat, "other");
  EXPECT_EQ(PictureOf(held->Section().GetFlatQuestion(0)).GetPictureView().Bytes, bytes);
  EXPECT_EQ(PictureOf(held->Section().GetFlatQuestion(1)).GetPictureView().Bytes, bytes.substr(1));
}
