/*
 * Checks matching questions, where each left item has one partner in the right column, from
 * planning a copy to scoring, saving and loading it. In a template, partners share an index and
 * any further right items are extras. Planning drops some left items, turns their partners into
 * distractors, trims the distractors and shuffles the right column. The result is kept as two
 * placements, which ApplyTo turns into the shown columns and the right answer. Seeded tests repeat
 * the draws on the same random generator, so the seed has to be set again before each side runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "ItemQuestionTestSupport.h"
#include "questions/Bind.h"
#include "questions/Sequence.h"
#include "tech/Resources.h"

namespace velk::testing {
namespace {

// Unit name for the expected assertion messages, which also carry a number given by each check.
constexpr const char* kUnit = "mod/velkBase/velkBase_Bind";

// Left items and their partners (right item i belongs with left item i), then extra right items.
std::unique_ptr<TBindQuestion> Template(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  // The lengths are not checked here. A right column shorter than the left one can be built, and
  // the internal error test does so on purpose; planning such a template ends in an assertion.
  auto q = std::make_unique<TBindQuestion>();
  Fill(q->Left(), left);
  Fill(q->Right(), right);
  return q;
}

// A right entry v of 0 or more is the partner of left item v; a negative one is a distractor
// showing right item -v - 1. So -3 shows item 2, and item 0 can be a distractor too, as -1. Left
// entries are plain indexes.
std::unique_ptr<TQuestion> Planned(const TBindQuestion& q, const std::vector<int32_t>& left,
                                   const std::vector<int32_t>& right) {
  std::unique_ptr<TQuestion> copy = q.Clone();
  TvkaltSpawnBindQuestion alt;
  alt.SetLeftPlacement(left);
  alt.SetRightPlacement(right);
  alt.ApplyTo(copy);
  return copy;
}

// Throws std::bad_cast for a question of another class; the reference lives only as long as the
// question that q owns.
TBindQuestion& AsBind(std::unique_ptr<TQuestion>& q) { return dynamic_cast<TBindQuestion&>(*q); }

TEST(BindQuestion, NewQuestion) {
  TBindQuestion q;
  EXPECT_EQ(Cp1251ToUtf8(q.Question().GetPlainText()), "Установить соответствие.");
  EXPECT_EQ(q.Question().GetPlainText(), LoadResString(65213));
  ASSERT_NE(q.EvaluationModel(), nullptr);
  EXPECT_EQ(q.EvaluationModel()->StorableName(), "evmDichotomic");
  // The name is given in capitals on purpose: the lookup of evaluation models ignores case.
  EXPECT_TRUE(q.IsEvaluationModelSupported("EVMLAX"));
  EXPECT_EQ(q.GetViewerClassName(), "BindQuestionForm");
  EXPECT_EQ(&q.GetStateClass(), &TBindQuestionState::StaticClassInfo());
  EXPECT_EQ(q.LeftItemsUsed(), 0);
  EXPECT_EQ(q.RightExtraItemsUsed(), 0);
}

// A template, the two placements applied to it and the copy they must give. Answer holds, for each
// shown left item, the position of its partner in the shown right column, not its index in the
// template.
struct PlacementCase {
  std::vector<std::string> Left, Right;
  std::vector<int32_t> LeftPlacement, RightPlacement;
  std::vector<std::string> ShownLeft, ShownRight;
  std::vector<int32_t> Answer;
};

TEST(BindQuestion, PlacementGivesColumnsAndRightAnswer) {
  const PlacementCase cases[] = {
      {{"a", "b", "c"}, {"1", "2", "3"}, {0, 1, 2}, {2, 0, 1}, {"a", "b", "c"}, {"3", "1", "2"}, {1, 2, 0}},
      // b dropped: its partner 2 is a distractor
      {{"a", "b", "c"}, {"1", "2", "3"}, {0, 2}, {-2, 2, 0}, {"a", "c"}, {"2", "3", "1"}, {2, 1}},
      // an extra item e
      {{"a", "b"}, {"1", "2", "e"}, {0, 1}, {-3, 1, 0}, {"a", "b"}, {"e", "2", "1"}, {2, 1}},
      {{"a"}, {"1", "e"}, {}, {-2, -1}, {}, {"e", "1"}, {}},
  };
  // In the first case the right placement {2, 0, 1} shows 3, 1, 2. The partner of a then stands at
  // position 1, that of b at 2 and that of c at 0, which gives the answer (1, 2, 0). The last case
  // shows no left item, so both right items are distractors and the answer is empty.
  for (const auto& c : cases) {
    auto q = Template(c.Left, c.Right);
    auto copy = Planned(*q, c.LeftPlacement, c.RightPlacement);
    TBindQuestion& b = AsBind(copy);
    EXPECT_EQ(Texts(b.Left()), c.ShownLeft);
    EXPECT_EQ(Texts(b.Right()), c.ShownRight);
    EXPECT_EQ(b.BindState().Answer(), c.Answer);
    EXPECT_EQ(Texts(q->Right()), c.Right) << "the template is untouched";
  }
}

TEST(BindQuestion, ScoresUnderBothModels) {
  auto q = Template({"a", "b", "c"}, {"1", "2", "3"});
  auto copy = Planned(*q, {0, 1, 2}, {2, 0, 1});  // right answer (1, 2, 0)
  TBindQuestion& b = AsBind(copy);
  // The lax values agree with (right - wrong) / left items, not below 0, and -1 counts as neither.
  // {1, 0, 2} has one right and two wrong and gives 0, while {1, -1, -1} has one right and none
  // wrong and gives 1/3.
  struct Case {
    std::vector<int32_t> Answer;
    float Dichotomic, Lax;
  } cases[] = {
      {{1, 2, 0}, 1, 1},  {{1, 0, 2}, 0, 0},     {{1, -1, -1}, 0, 1.0f / 3},
      {{1, 2, -1}, 0, 2.0f / 3}, {{-1, -1, -1}, 0, 0}, {{0, 1, 2}, 0, 0},
  };
  for (const auto& c : cases) {
    TBindQuestionState s;
    s.SetAnswer(c.Answer);
    // Evaluate uses the model set on the question, so it is switched before each of the two
    // scores.
    UseModel(b, false);
    EXPECT_FLOAT_EQ(b.Evaluate(s), c.Dichotomic) << ::testing::PrintToString(c.Answer);
    UseModel(b, true);
    EXPECT_FLOAT_EQ(b.Evaluate(s), c.Lax) << ::testing::PrintToString(c.Answer);
  }
}

// Adds nothing to the base; it only groups the tests that need the seeded generator.
class BindSeeded : public SeededTest {};

// Four pairs a-1 .. d-4 and the extra items e, f; two left items used, the right column followed
// through the generator by hand for each setting of the extra items.
TEST_F(BindSeeded, SpawnFollowsTheGenerator) {
  const std::string leftNames = "abcd", rightNames = "1234ef";
  struct Case {
    int32_t Extra;
    // Two partners are always shown, and four distractors are available: e, f and the partners of
    // the two dropped left items. One extra leaves a column of 3 and drops 3; -1 allows no
    // distractor and drops all 4; 0 sets no limit; 9 is more than there are, so nothing is
    // dropped.
    int32_t Drop;  // right items dropped from the distractors: 6 - column size
  } cases[] = {{1, 3}, {-1, 4}, {0, 0}, {9, 0}};
  for (const auto& c : cases) {
    for (const char* seed : {"match one", "match two"}) {
      SCOPED_TRACE(std::string(seed) + " extra " + std::to_string(c.Extra));
      auto q = Template({"a", "b", "c", "d"}, {"1", "2", "3", "4", "e", "f"});
      q->SetLeftItemsUsed(2);
      q->SetRightExtraItemsUsed(c.Extra);

      Seed(seed);
      // All left items start as kept, and the right items without a partner, 4 and 5, start as
      // distractors.
      std::vector<int32_t> kept = {0, 1, 2, 3}, extras = {4, 5};
      // Four left items less the two used makes two removals, with draws below 4 and then below 3.
      // The partner of a removed item joins the end of the distractors, and this order decides
      // what the later draws hit.
      for (int i = 0; i < 2; ++i) {
        const int32_t at = RandomBelow(int32_t(kept.size()));
        extras.push_back(kept[size_t(at)]);
        kept.erase(kept.begin() + at);
      }
      for (int i = 0; i < c.Drop; ++i) extras.erase(extras.begin() + RandomBelow(int32_t(extras.size())));
      // Distractors come first in their negative form, followed by the kept partners. If b and
      // then a were removed and nothing dropped, the column before the shuffle would be {-5, -6,
      // -2, -1, 2, 3}.
      std::vector<int32_t> right;
      for (int32_t d : extras) right.push_back(-d - 1);
      right.insert(right.end(), kept.begin(), kept.end());
      // The two kept partners make the column at least two long, so the unsigned index starts at 1
      // or more and stops there without wrapping below 0.
      for (size_t i = right.size() - 1; i >= 1; --i) std::swap(right[i], right[size_t(RandomBelow(int32_t(i + 1)))]);
      // Taken right after the last shuffle draw and compared with the number that follows
      // planning, to show that both used equally many draws.
      const int32_t next = RandomBelow(1000000);

      Seed(seed);
      TvkAlterantList alterants;
      auto copy = q->PrepareInstance(alterants);
      EXPECT_EQ(RandomBelow(1000000), next) << "exactly the draws of the algorithm";
      ASSERT_EQ(alterants.AlterantCount(), 1);
      auto* alt = dynamic_cast<TvkaltSpawnBindQuestion*>(&alterants.GetAlterant(0));
      ASSERT_NE(alt, nullptr);
      // Removing items keeps the rest in order, so the left column stays in template order; only
      // the right one is shuffled.
      EXPECT_EQ(alt->LeftPlacement(), kept);
      EXPECT_EQ(alt->RightPlacement(), right);

      // The copy: the kept left items, the right column in display order, each left item's
      // partner found by its text.
      TBindQuestion& b = AsBind(copy);
      std::vector<std::string> shownLeft, shownRight;
      for (int32_t k : kept) shownLeft.push_back(std::string(1, leftNames[size_t(k)]));
      // Turns an entry back into a template index: 2 stays 2 and gives the name 3, while -5
      // becomes 4 and gives e.
      for (int32_t v : right) shownRight.push_back(std::string(1, rightNames[size_t(v >= 0 ? v : -v - 1)]));
      EXPECT_EQ(Texts(b.Left()), shownLeft);
      EXPECT_EQ(Texts(b.Right()), shownRight);
      std::vector<int32_t> answer;
      // Looks for the non-negative entry k, which is in the column for each kept item. A
      // distractor cannot be mistaken for it, since its entry is negative.
      for (int32_t k : kept)
        answer.push_back(int32_t(std::find(right.begin(), right.end(), k) - right.begin()));
      EXPECT_EQ(b.BindState().Answer(), answer);
    }
  }
}

// What the counts mean for the columns, over many draws.
TEST_F(BindSeeded, CountsShapeTheColumns) {
  // LeftUsed 0 means all left items, and a number above their count is cut to it. Extra -1 shows
  // partners only, 0 shows every distractor, and a positive number is an upper limit.
  struct Case {
    std::vector<std::string> Right;
    int32_t LeftUsed, Extra;
    int ShownRight;
    bool OnlyPartners;
  } cases[] = {
      {{"1", "2", "3"}, 2, -1, 2, true},        // exactly the two partners
      {{"1", "2", "3"}, 2, 0, 3, false},        // all three, the dropped pair's right item a distractor
      {{"1", "2", "3", "e", "f"}, 0, 1, 4, false},  // one extra item of two
      {{"1", "2", "3", "e", "f"}, 0, 0, 5, false},
      {{"1", "2", "3", "e"}, 5, -1, 3, true},
  };
  for (const auto& c : cases) {
    auto q = Template({"a", "b", "c"}, c.Right);
    q->SetLeftItemsUsed(c.LeftUsed);
    q->SetRightExtraItemsUsed(c.Extra);
    std::set<std::string> extrasSeen;
    for (int i = 0; i < 30; ++i) {
      Seed("columns " + std::to_string(i));
      TvkAlterantList alterants;
      auto copy = q->PrepareInstance(alterants);
      TBindQuestion& b = AsBind(copy);
      const int used = c.LeftUsed > 0 ? std::min(c.LeftUsed, 3) : 3;
      ASSERT_EQ(b.Left().Count(), used);
      ASSERT_EQ(b.Right().Count(), c.ShownRight);
      const auto& answer = b.BindState().Answer();
      // Stops the test on a wrong size, because the loop below indexes the answer by left
      // position.
      ASSERT_EQ(int(answer.size()), used);
      // As a set, the partners would be fewer than the left items if two of them pointed to the
      // same right item.
      std::set<int32_t> partners(answer.begin(), answer.end());
      for (int k = 0; k < used; ++k) {
        // left "a" belongs with "1", "b" with "2", "c" with "3"
        const std::string l = b.Left().GetItem(k).Content().GetPlainText();
        // Follows the answer to the text it points to: for b the expected text is '1' + 1, that is
        // 2. This checks the pairing without knowing how the column was shuffled.
        EXPECT_EQ(b.Right().GetItem(answer[size_t(k)]).Content().GetPlainText(), std::string(1, char('1' + (l[0] - 'a'))));
      }
      if (c.OnlyPartners) {
        EXPECT_EQ(int(partners.size()), c.ShownRight) << "every right item is a partner";
      }
      for (int d = 0; d < b.Right().Count(); ++d) {
        const std::string t = b.Right().GetItem(d).Content().GetPlainText();
        if (t == "e" || t == "f") extrasSeen.insert(t);
      }
    }
    // A single plan shows just one of e and f, so they are collected over the thirty seeds. Seeing
    // both means that the choice is not tied to a position.
    if (c.Extra == 1) {
      EXPECT_EQ(extrasSeen.size(), 2u) << "either extra item can be the one shown";
    }
  }
}

TEST(BindQuestion, StateCompatibility) {
  auto q = Template({"a", "b"}, {"1", "2", "e"});
  // The right column shows 2, e, 1, so the right answer is (2, 0), and valid positions run from 0
  // to 2.
  auto copy = Planned(*q, {0, 1}, {1, -3, 0});
  TBindQuestion& b = AsBind(copy);
  // An answer needs one entry for each of the two left items, -1 or a position in the right
  // column. A position may be used only once, so {2, 2} is refused, while -1 may be repeated.
  struct Case {
    std::vector<int32_t> Answer;
    bool Compatible;
  } cases[] = {
      {{-1, -1}, true}, {{2, 0}, true}, {{1, -1}, true}, {{0}, false}, {{0, 1, 2}, false},
      {{3, -1}, false}, {{-2, 0}, false}, {{2, 2}, false},
  };
  for (const auto& c : cases) {
    TBindQuestionState state;
    state.SetAnswer(c.Answer);
    EXPECT_EQ(b.IsStateCompatible(state), c.Compatible) << ::testing::PrintToString(c.Answer);
    if (!c.Compatible) {
      EXPECT_EQ(ErrorOf([&] { b.Evaluate(state); }), "Incompatible question state.");
    }
  }
  // Right length and valid positions are not enough; the state must also be of this question's own
  // class.
  TSequenceQuestionState other;
  other.SetAnswer({0, 1});
  EXPECT_FALSE(b.IsStateCompatible(other));
}

TEST(BindQuestion, ClearRemovesTheAnswerKey) {
  auto q = Template({"a", "b", "c"}, {"1", "2", "3"});
  q->SetLeftItemsUsed(2);
  q->SetRightExtraItemsUsed(-1);
  auto copy = Planned(*q, {0, 1, 2}, {2, 0, 1});
  copy->Clear();
  TBindQuestion& b = AsBind(copy);
  // One -1 for each shown left item, so the length is kept while the solution is gone. The right
  // column keeps its shuffled order, as the template order would give the partners away.
  EXPECT_EQ(b.BindState().Answer(), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_EQ(b.LeftItemsUsed(), 0);
  EXPECT_EQ(b.RightExtraItemsUsed(), 0);
  EXPECT_EQ(b.EvaluationModel(), nullptr);
  EXPECT_EQ(Texts(b.Right()), (std::vector<std::string>{"3", "1", "2"}));
}

TEST(BindQuestion, SettersAndNotifications) {
  TBindQuestion q;
  const uint64_t v0 = q.Version();
  q.SetLeftItemsUsed(0);
  q.SetRightExtraItemsUsed(0);
  EXPECT_EQ(q.Version(), v0);
  // For the extra items -1 is a setting of its own, so the first refused value is -2; for the left
  // items it is already -1.
  q.SetRightExtraItemsUsed(-1);
  EXPECT_GT(q.Version(), v0);
  EXPECT_EQ(q.RightExtraItemsUsed(), -1);
  EXPECT_EQ(ErrorOf([&] { q.SetLeftItemsUsed(-1); }), "BindQuestion.SetLeftItemsUsed: Invalid argument: -1.");
  EXPECT_EQ(ErrorOf([&] { q.SetRightExtraItemsUsed(-2); }), "BindQuestion.SetRightExtraItemsUsed: Invalid argument: -2.");
  // The refused calls must leave the earlier values in place.
  EXPECT_EQ(q.LeftItemsUsed(), 0);
  EXPECT_EQ(q.RightExtraItemsUsed(), -1);
  const uint64_t v1 = q.Version();
  q.Left().Add(Item("a"));
  EXPECT_GT(q.Version(), v1);
  const uint64_t v2 = q.Version();
  // A new question has an empty answer, so this changes nothing and the version stays.
  q.BindState().SetAnswer({});
  EXPECT_EQ(q.Version(), v2);
  q.BindState().SetAnswer({0});
  EXPECT_EQ(q.BindState().GetAnswer(), std::vector<int32_t>{0});
  EXPECT_GT(q.Version(), v2);
}

TEST(BindQuestion, TextsOfEveryPaper) {
  auto q = Template({"x1", "y"}, {"X2", "x3 x"});
  q->Question().SetPlainText("x?");
  // Case is ignored, so X2 counts. The five are one in the question, one on the left and three on
  // the right, where x3 x holds two.
  EXPECT_EQ(q->ReplaceText("x", "z"), 5);
  EXPECT_EQ(Texts(q->Left()), (std::vector<std::string>{"z1", "y"}));
  EXPECT_EQ(Texts(q->Right()), (std::vector<std::string>{"z2", "z3 z"}));
}

TEST(BindQuestion, InternalErrors) {
  TvkAlterantList alterants;
  auto q = Template({"a", "b", "c"}, {"1", "2"});
  std::unique_ptr<TQuestion> copy = q->Clone();
  // Three left items but two right ones leave the last without a partner. Planning is refused on
  // both ways into it, and the list stays empty.
  EXPECT_EQ(ErrorOf([&] { q->AddImplicitAlterants(copy, alterants); }), Assertion(kUnit, 278));
  EXPECT_EQ(ErrorOf([&] { q->PrepareInstance(alterants); }), Assertion(kUnit, 278));
  EXPECT_EQ(alterants.AlterantCount(), 0);

  std::unique_ptr<TQuestion> sequence = std::make_unique<TSequenceQuestion>();
  // q still has too few right items, so this different number shows that the class of the target
  // is checked before the lengths.
  EXPECT_EQ(ErrorOf([&] { q->AddImplicitAlterants(sequence, alterants); }), Assertion(kUnit, 276));
  TvkaltSpawnBindQuestion alt;
  EXPECT_EQ(ErrorOf([&] { alt.ApplyTo(sequence); }), Assertion(kUnit, 394));
  // Left item 1 is shown, but the right column holds only the partner of item 0, so it would have
  // no answer.
  alt.SetLeftPlacement({0, 1});
  alt.SetRightPlacement({0});
  EXPECT_EQ(ErrorOf([&] { alt.ApplyTo(copy); }), Assertion(kUnit, 396));

  auto ok = Template({"a"}, {"1"});
  auto planned = Planned(*ok, {0}, {0});
  planned->SetEvaluationModel(nullptr);
  TBindQuestionState s;
  // The state fits the question, which leaves the missing evaluation model as the cause of the
  // failure.
  s.SetAnswer({0});
  EXPECT_EQ(ErrorOf([&] { planned->Evaluate(s); }), Assertion(kUnit, 177));
}

TEST(BindQuestion, StoredPlacementOutOfRangeIsRefused) {
  auto q = Template({"a", "b"}, {"1", "2", "e"});
  struct Case {
    std::vector<int32_t> Left, Right;
  } cases[] = {
      {{2}, {0}}, {{-1}, {0}}, {{0}, {3}}, {{0}, {-4}}, {{0}, {INT_MIN}}, {{INT_MIN}, {0}}, {{0, 1}, {0, 1, INT_MAX}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TQuestion> copy = q->Clone();
    const std::string before = SaveObjectToBytes(*copy);
    TvkaltSpawnBindQuestion alt;
    alt.SetLeftPlacement(c.Left);
    alt.SetRightPlacement(c.Right);
    EXPECT_TRUE(IsAssertionIn(ErrorOf([&] { alt.ApplyTo(copy); }), "questions/Bind.cpp"))
        << ::testing::PrintToString(c.Left) << ::testing::PrintToString(c.Right);
    // A refused placement must leave the copy byte for byte as it was, not partly rearranged.
    EXPECT_EQ(SaveObjectToBytes(*copy), before);
  }
}

TEST_F(BindSeeded, ReplayGivesTheSameCopy) {
  auto q = Template({"a", "b", "c"}, {"1", "2", "3", "e"});
  q->SetLeftItemsUsed(2);
  q->SetRightExtraItemsUsed(1);
  Seed("replay");
  TvkAlterantList alterants;
  auto planned = q->PrepareInstance(alterants);
  TvkAlterantList stored;
  // Saving and loading puts the stored form of both placements between planning and replay. The
  // generator is not seeded again, so the replay has to rely on them alone.
  LoadObjectFromBytes(SaveObjectToBytes(alterants), stored);
  std::unique_ptr<TQuestion> replayed = q->Clone();
  stored.ReplayAll(replayed);
  EXPECT_EQ(SaveObjectToBytes(*replayed), SaveObjectToBytes(*planned));
}

TEST(BindQuestion, RecordsRoundTrip) {
  auto q = Template({"a", "b"}, {"1", "2", "e"});
  q->SetLeftItemsUsed(1);
  q->SetRightExtraItemsUsed(-1);
  q->BindState().SetAnswer({1, 0});
  const std::string bytes = SaveObjectToBytes(*q);
  auto loaded = TQuestion::CreateQuestion("BindQuestion");
  LoadObjectFromBytes(bytes, *loaded);
  // Equal bytes after a second save also cover stored fields that are not checked one by one
  // below.
  EXPECT_EQ(SaveObjectToBytes(*loaded), bytes);
  TBindQuestion& b = dynamic_cast<TBindQuestion&>(*loaded);
  EXPECT_EQ(Texts(b.Right()), (std::vector<std::string>{"1", "2", "e"}));
  EXPECT_EQ(b.LeftItemsUsed(), 1);
  EXPECT_EQ(b.RightExtraItemsUsed(), -1);
  EXPECT_EQ(b.BindState().Answer(), (std::vector<int32_t>{1, 0}));

  TvkAlterantList list;
  auto alt = std::make_unique<TvkaltSpawnBindQuestion>();
  alt->SetLeftPlacement({0, 2});
  // Includes a negative entry, which has to keep its sign to stay a distractor.
  alt->SetRightPlacement({-2, 2, 0});
  list.Add(std::move(alt));
  TvkAlterantList back;
  LoadObjectFromBytes(SaveObjectToBytes(list), back);
  auto& a = dynamic_cast<TvkaltSpawnBindQuestion&>(back.GetAlterant(0));
  EXPECT_EQ(a.LeftPlacement(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(a.RightPlacement(), (std::vector<int32_t>{-2, 2, 0}));
}

TEST(BindQuestion, HandMadeRecords) {
  TBindQuestionState state;
  state.SetAnswer({1, -1});
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(state)), StateRecord("BindQuestionState", {1, -1}).Data());
  TvkaltSpawnBindQuestion alt;
  alt.SetLeftPlacement({1});
  alt.SetRightPlacement({-1, 1});
  // Each placement is written as its length followed by its entries, the left one first: 1, 1 and
  // then 2, -1, 1.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(alt)),
            TRecordBytes("vkaltSpawnBindQuestion").Fmt(1).Fmt(1).Int(1).Int(1).Int(2).Int(-1).Int(1).Data());

  // Both accepted formats are read in the same way.
  for (uint16_t v : {0, 1}) {
    SCOPED_TRACE(v);
    TBindQuestionState s;
    LoadObjectFromBytes(StateRecord("BindQuestionState", {2, 0, 1}, v).Bytes(), s);
    EXPECT_EQ(s.Answer(), (std::vector<int32_t>{2, 0, 1}));
    TvkaltSpawnBindQuestion a;
    // The left placement is empty and takes up just its length of 0; the right one must still be
    // read from the place directly after it.
    LoadObjectFromBytes(TRecordBytes("vkaltSpawnBindQuestion").Fmt(1).Fmt(v).Int(0).Int(2).Int(-1).Int(-2).Bytes(), a);
    EXPECT_EQ(a.LeftPlacement(), std::vector<int32_t>{});
    EXPECT_EQ(a.RightPlacement(), (std::vector<int32_t>{-1, -2}));

    TRecordBytes r = QuestionRecord("BindQuestion", StateRecord("BindQuestionState", {0}), "Match!");
    // Format, left package, right package, left items used and extra items used, in this order.
    // The -1 is a valid stored setting here, not a damaged one.
    r.Fmt(v).Obj(PackageRecord({"left"})).Obj(PackageRecord({"right", "extra"})).Int(1).Int(-1);
    TBindQuestion q;
    LoadObjectFromBytes(r.Bytes(), q);
    EXPECT_EQ(q.Points(), 3);
    EXPECT_EQ(q.Labels(), std::vector<std::string>{"L1"});
    EXPECT_EQ(q.Question().GetPlainText(), "Match!");
    EXPECT_EQ(Texts(q.Left()), std::vector<std::string>{"left"});
    EXPECT_EQ(Texts(q.Right()), (std::vector<std::string>{"right", "extra"}));
    EXPECT_EQ(q.LeftItemsUsed(), 1);
    EXPECT_EQ(q.RightExtraItemsUsed(), -1);
    EXPECT_EQ(q.BindState().Answer(), std::vector<int32_t>{0});
  }
}

TEST(BindQuestion, DamagedRecords) {
  TBindQuestionState s;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("BindQuestionState").Fmt(1).Fmt(1).Int(-2).Bytes(), s); }),
            "ReadIntegerArray: Invalid element count: -2.");
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(StateRecord("BindQuestionState", {}, 2).Bytes(), s); }), kUnknownFormat);
  TvkaltSpawnBindQuestion a;
  EXPECT_EQ(ErrorOf([&] {
              // The left placement is valid and empty, so the error comes from the length of the
              // second one.
              LoadObjectFromBytes(TRecordBytes("vkaltSpawnBindQuestion").Fmt(1).Fmt(1).Int(0).Int(-1).Bytes(), a);
            }),
            "ReadIntegerArray: Invalid element count: -1.");
  EXPECT_NE(ErrorOf([&] {
              // 2^29 entries of 4 bytes would need 2^31 bytes, beyond a signed 32-bit size, and no
              // data follows at all. Only the failure is required, not its wording.
              LoadObjectFromBytes(TRecordBytes("vkaltSpawnBindQuestion").Fmt(1).Fmt(1).Int(1 << 29).Bytes(), a);
            }),
            "");

  const TRecordBytes state = StateRecord("BindQuestionState", {});
  struct Case {
    uint16_t Format;
    int32_t LeftUsed, Extra;
    const char* Message;
  } cases[] = {
      {2, 0, 0, kUnknownFormat},
      {1, -1, 0, "BindQuestion.SetLeftItemsUsed: Invalid argument: -1."},
      {1, 0, -2, "BindQuestion.SetRightExtraItemsUsed: Invalid argument: -2."},
  };
  for (const auto& c : cases) {
    TRecordBytes r = QuestionRecord("BindQuestion", state, "q");
    // Both columns are empty but well formed, so only the format or a count can be at fault. The
    // counts are refused with the messages of the setters, so stored values obey the same limits
    // as direct calls.
    r.Fmt(c.Format).Obj(PackageRecord({})).Obj(PackageRecord({})).Int(c.LeftUsed).Int(c.Extra);
    TBindQuestion q;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), q); }), c.Message);
  }
}

}  // namespace
}  // namespace velk::testing
