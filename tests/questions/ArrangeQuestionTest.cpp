/*
 * Checks a question type whose items are drawn from categories and must be sorted back into them.
 * A template holds the categories with their items; a placement, a list of (category, item) index
 * pairs, turns a clone of it into the copy that is shown, with the items in Right() and the
 * category of each as the right answer. Some tests set the placement by hand and others let the
 * seeded generator draw it, so that the draw can be followed call by call. The rest cover scoring,
 * clearing, change tracking, text replacement and the stored records, both well formed and
 * damaged.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "ItemQuestionTestSupport.h"
#include "questions/Arrange.h"
#include "questions/Sequence.h"
#include "tech/Resources.h"

namespace velk::testing {
namespace {

// Goes into Assertion together with a number to form the exact text that InternalErrors expects.
constexpr const char* kUnit = "mod/velkBase/velkBase_Arrange";

// Lets a test write a category as a nested brace list, such as {"X", {"x1", "x2"}}. The position
// of a string in Items is the ItemIndex that a placement uses for it.
struct CategoryShape {
  std::string Title;
  std::vector<std::string> Items;
};

// The caller owns the result until AddCategory takes it over.
std::unique_ptr<TArrangeCategory> Category(const CategoryShape& shape) {
  auto c = std::make_unique<TArrangeCategory>();
  c->Title().Content().SetPlainText(shape.Title);
  Fill(c->Data(), shape.Items);
  return c;
}

// The order of the list fixes the CategoryIndex values used in placements and answers. Both counts
// stay at their default of zero unless the test sets them.
std::unique_ptr<TArrangeQuestion> Template(const std::vector<CategoryShape>& categories) {
  auto q = std::make_unique<TArrangeQuestion>();
  for (const auto& c : categories) q->AddCategory(Category(c));
  return q;
}

using Placement = std::vector<TArrangePlacementItem>;

// Works on a clone, so one template can serve several placements. The pairs are handed straight to
// the alterant, which bypasses the drawing step and so the two counts that steer it.
std::unique_ptr<TQuestion> Planned(const TArrangeQuestion& q, const Placement& placement) {
  std::unique_ptr<TQuestion> copy = q.Clone();
  TvkaltSpawnArrangeQuestion alt;
  alt.SetPlacement(placement);
  alt.ApplyTo(copy);
  return copy;
}

// The cast to a reference throws on a wrong type, so a test cannot go on with a null pointer. The
// result is valid only while q keeps its object.
TArrangeQuestion& AsArrange(std::unique_ptr<TQuestion>& q) { return dynamic_cast<TArrangeQuestion&>(*q); }

// Makes failure messages readable: {{1, 0}, {0, 2}} becomes "(1,0)(0,2)", and an empty placement
// an empty string.
std::string PrintPlacement(const Placement& p) {
  std::string s;
  for (const auto& item : p) {
    const std::string category = std::to_string(item.CategoryIndex), index = std::to_string(item.ItemIndex);
    s += "(" + category + "," + index + ")";
  }
  return s;
}

TEST(ArrangeQuestion, NewQuestion) {
  TArrangeQuestion q;
  // The question keeps its text in Windows-1251, so it is converted before it meets the UTF-8
  // literal; the next check compares the unconverted bytes with the resource.
  EXPECT_EQ(Cp1251ToUtf8(q.Question().GetPlainText()), "Провести классификацию.");
  EXPECT_EQ(q.Question().GetPlainText(), LoadResString(65208));
  ASSERT_NE(q.EvaluationModel(), nullptr);
  EXPECT_EQ(q.EvaluationModel()->StorableName(), "evmDichotomic");
  EXPECT_TRUE(q.IsEvaluationModelSupported("evmLax"));
  EXPECT_EQ(q.GetViewerClassName(), "ArrangeQuestionForm");
  // Compares addresses: the very same class info object is expected, not merely an equal one.
  EXPECT_EQ(&q.GetStateClass(), &TArrangeQuestionState::StaticClassInfo());
  EXPECT_EQ(q.CategoryCount(), 0);
  EXPECT_EQ(q.TotalItemCount(), 0);
  // Zero means no limit rather than no items, as AllItemsWhenNoneCounted shows.
  EXPECT_EQ(q.ItemsUsed(), 0);
  EXPECT_EQ(q.MinItemsPerCategoryUsed(), 0);
}

TEST(ArrangeQuestion, PlacementGivesItemsAndRightAnswer) {
  auto q = Template({{"X", {"x1", "x2"}}, {"Y", {"y1"}}});
  EXPECT_EQ(q->TotalItemCount(), 3);
  // Read pair by pair, {1, 0} is y1, {0, 1} is x2 and {0, 0} is x1. The first numbers alone, 1, 0,
  // 0, are the right answer.
  auto copy = Planned(*q, {{1, 0}, {0, 1}, {0, 0}});
  TArrangeQuestion& a = AsArrange(copy);
  EXPECT_EQ(Texts(a.Right()), (std::vector<std::string>{"y1", "x2", "x1"}));
  EXPECT_EQ(a.ArrangeState().Answer(), (std::vector<int32_t>{1, 0, 0}));
  // The copy shows the categories by their titles only.
  ASSERT_EQ(a.CategoryCount(), 2);
  EXPECT_EQ(a.GetCategory(0).Title().Content().GetPlainText(), "X");
  EXPECT_EQ(a.GetCategory(0).Data().Count(), 0);
  EXPECT_EQ(a.GetCategory(1).Data().Count(), 0);
  EXPECT_EQ(q->TotalItemCount(), 3) << "the template is untouched";

  // An item may be shown twice when a stored placement says so; an empty one shows nothing.
  auto twice = Planned(*q, {{0, 0}, {0, 0}});
  EXPECT_EQ(Texts(AsArrange(twice).Right()), (std::vector<std::string>{"x1", "x1"}));
  auto none = Planned(*q, {});
  EXPECT_EQ(AsArrange(none).Right().Count(), 0);
  EXPECT_TRUE(AsArrange(none).ArrangeState().Answer().empty());
}

TEST(ArrangeQuestion, ScoresUnderBothModels) {
  auto q = Template({{"X", {"x1", "x2"}}, {"Y", {"y1"}}});
  auto copy = Planned(*q, {{0, 0}, {1, 0}, {0, 1}});  // right answer (0, 1, 0)
  TArrangeQuestion& a = AsArrange(copy);
  ASSERT_EQ(a.ArrangeState().Answer(), (std::vector<int32_t>{0, 1, 0}));
  // Dichotomic gives 1 only for a full match. The Lax values equal (right - wrong) / items, not
  // below zero, with -1 (not placed) counting as neither: {0, 0, 0} has two right and one wrong,
  // so 1/3; {0, 1, -1} has two right and none wrong, so 2/3; {1, -1, -1} would be -1/3 and gives
  // 0.
  struct Case {
    std::vector<int32_t> Answer;
    float Dichotomic, Lax;
  } cases[] = {
      {{0, 1, 0}, 1, 1}, {{0, 0, 0}, 0, 1.0f / 3}, {{1, -1, -1}, 0, 0},
      {{-1, -1, -1}, 0, 0}, {{0, 1, -1}, 0, 2.0f / 3}, {{1, 0, 1}, 0, 0},
  };
  for (const auto& c : cases) {
    TArrangeQuestionState s;
    s.SetAnswer(c.Answer);
    // The same copy is scored twice, so the model has to be switched before each Evaluate: false
    // selects the dichotomic one, true the lax one.
    UseModel(a, false);
    EXPECT_FLOAT_EQ(a.Evaluate(s), c.Dichotomic) << ::testing::PrintToString(c.Answer);
    UseModel(a, true);
    EXPECT_FLOAT_EQ(a.Evaluate(s), c.Lax) << ::testing::PrintToString(c.Answer);
  }
}

// Fixture for the tests that depend on the generator; Spawn reseeds it on each call, so a test's
// own draws must be finished before it calls Spawn.
class ArrangeSeeded : public SeededTest {
 protected:
  // The spawn alterant's placement after planning q with the generator seeded by seed.
  static Placement Spawn(const TArrangeQuestion& q, const std::string& seed, int32_t* next = nullptr) {
    Seed(seed);
    TvkAlterantList alterants;
    auto copy = q.PrepareInstance(alterants);
    // One more draw after planning shows where the generator stands. If planning had used a
    // different number of draws, this value would almost surely differ from the one the test
    // worked out.
    if (next) *next = RandomBelow(1000000);
    EXPECT_EQ(alterants.AlterantCount(), 1);
    // The placement is returned by value because the alterant belongs to the local list and goes
    // with it.
    return dynamic_cast<TvkaltSpawnArrangeQuestion&>(alterants.GetAlterant(0)).Placement();
  }
};

// Categories A (three items), B (none), C (one), D (two); four items used, one from each category
// first. Followed through the generator by hand.
TEST_F(ArrangeSeeded, SpawnFollowsTheGenerator) {
  auto q = Template({{"A", {"a0", "a1", "a2"}}, {"B", {}}, {"C", {"c0"}}, {"D", {"d0", "d1"}}});
  q->SetItemsUsed(4);
  q->SetMinItemsPerCategoryUsed(1);
  for (const char* seed : {"classes one", "classes two", "classes three", "classes four"}) {
    SCOPED_TRACE(seed);
    // The draws are first made here by hand; Spawn later seeds with the same string and must
    // arrive at the same result.
    Seed(seed);
    Placement drawn;
    // The minimum, last category first: D, then C (one item: no draw), then A. B has no pool.
    std::vector<int32_t> a = {0, 1, 2}, d = {0, 1};
    // The order of the RandomBelow calls and their bounds are what is being tested, so swapping
    // any two of these steps changes the expected placement.
    int32_t k = RandomBelow(2);
    drawn.push_back({3, d[size_t(k)]});
    // Erasing keeps the order of the rest, and later draws index what is left. If k is 1 for
    // category A, its pool becomes {0, 2}, and a later draw of 1 means item 2.
    d.erase(d.begin() + k);
    drawn.push_back({2, 0});
    k = RandomBelow(3);
    drawn.push_back({0, a[size_t(k)]});
    a.erase(a.begin() + k);
    // The fourth item: pools A (two left) and D (one left), equally likely.
    if (RandomBelow(2) == 0)
      drawn.push_back({0, a[size_t(RandomBelow(2))]});
    else
      drawn.push_back({3, d[0]});
    // Display order: a random permutation of the four.
    std::vector<int32_t> p = {0, 1, 2, 3};
    // Shuffles from the last position down with bounds 4, 3 and 2, so three calls. With those
    // before it, a run makes seven calls if the fourth item comes from A and six if it comes from
    // D, whose single remaining item needs no draw.
    for (int i = 3; i >= 1; --i) std::swap(p[size_t(i)], p[size_t(RandomBelow(i + 1))]);
    Placement expected;
    // p[n] names the drawn item shown at position n: with p = {2, 0, 3, 1} the item drawn third is
    // shown first.
    for (int32_t i : p) expected.push_back(drawn[size_t(i)]);
    // Has to be taken before Spawn, which seeds the generator anew.
    const int32_t next = RandomBelow(1000000);

    int32_t after = 0;
    const Placement placement = Spawn(*q, seed, &after);
    EXPECT_EQ(placement, expected) << PrintPlacement(placement) << " vs " << PrintPlacement(expected);
    EXPECT_EQ(after, next) << "exactly the draws of the algorithm";
  }
}

// With both counts at zero no item is drawn; the shuffle of the three items, two calls, is the
// only use of the generator.
TEST_F(ArrangeSeeded, AllItemsWhenNoneCounted) {
  auto q = Template({{"X", {"x1", "x2"}}, {"Y", {}}, {"Z", {"z1"}}});
  Seed("all");
  std::vector<int32_t> p = {0, 1, 2};
  for (int i = 2; i >= 1; --i) std::swap(p[size_t(i)], p[size_t(RandomBelow(i + 1))]);
  // Template order before the shuffle. The empty category Y adds no pair but keeps its index, so
  // z1 is in category 2 and not 1.
  const Placement all = {{0, 0}, {0, 1}, {2, 0}};
  Placement expected;
  for (int32_t i : p) expected.push_back(all[size_t(i)]);
  EXPECT_EQ(Spawn(*q, "all"), expected);

  // Seeded again so that this plan repeats the placement above, now to look at the copy itself.
  Seed("all");
  TvkAlterantList alterants;
  auto copy = q->PrepareInstance(alterants);
  TArrangeQuestion& a = AsArrange(copy);
  std::vector<int32_t> right;
  std::vector<std::string> shown;
  for (const auto& e : expected) {
    right.push_back(e.CategoryIndex);
    shown.push_back(e.CategoryIndex == 0 ? (e.ItemIndex == 0 ? "x1" : "x2") : "z1");
  }
  EXPECT_EQ(a.ArrangeState().Answer(), right);
  EXPECT_EQ(Texts(a.Right()), shown);
}

TEST_F(ArrangeSeeded, CountsShapeTheSelection) {
  // The number shown is the larger of Used and the sum of the minimums, where a category's minimum
  // is cut to the items it has and the total to all items. With Used 2 and Min 5 over one and
  // three items, the minimums become 1 and 3, so 4 are shown.
  struct Case {
    const char* Name;
    std::vector<CategoryShape> Categories;
    int32_t Used, Min;
    int Shown;
    std::vector<int> PerCategory;  // exact number from each category, when fixed
  } cases[] = {
      {"one from each of three", {{"A", {"a", "b"}}, {"B", {"c", "d"}}, {"C", {"e", "f"}}}, 2, 1, 3, {1, 1, 1}},
      {"the minimum beyond the count", {{"A", {"a", "b", "c"}}, {"B", {"d", "e", "f"}}}, 1, 2, 4, {2, 2}},
      {"minimum beyond a category's items", {{"A", {"a"}}, {"B", {"b", "c", "d"}}}, 2, 5, 4, {1, 3}},
      {"more used than there are", {{"A", {"a"}}, {"B", {"b", "c"}}}, 9, 0, 3, {1, 2}},
      {"no items at all", {{"A", {}}, {"B", {}}}, 3, 1, 0, {0, 0}},
      {"no category", {}, 3, 1, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto q = Template(c.Categories);
    q->SetItemsUsed(c.Used);
    q->SetMinItemsPerCategoryUsed(c.Min);
    // These totals must hold for any draw, so each shape is tried with twenty seeds.
    for (int i = 0; i < 20; ++i) {
      const Placement p = Spawn(*q, "shape " + std::to_string(i));
      ASSERT_EQ(int(p.size()), c.Shown);
      std::vector<int> per(c.Categories.size(), 0);
      // A repeated pair would collapse in the set and make it smaller than the placement.
      std::set<std::pair<int32_t, int32_t>> distinct;
      for (const auto& e : p) {
        ++per[size_t(e.CategoryIndex)];
        distinct.insert({e.CategoryIndex, e.ItemIndex});
      }
      EXPECT_EQ(per, c.PerCategory);
      EXPECT_EQ(distinct.size(), p.size()) << "no item drawn twice";
    }
  }
}

// With one item in a category and ten in the other, each of the three draws picks a category
// with equal chance: the single item is drawn with probability 1 - (1/2)^3 = 7/8, far above the
// 3/11 of drawing three of the eleven items evenly.
TEST_F(ArrangeSeeded, DrawFavoursSmallCategories) {
  auto q = Template({{"small", {"s"}}, {"big", {"b0", "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8", "b9"}}});
  // The minimum stays at zero; a minimum of one would put the single item into every copy and hide
  // the effect.
  q->SetItemsUsed(3);
  const int trials = 4000;
  // Seeded once, outside the loop: seeding in each trial would repeat the same draw 4000 times.
  Seed("bias");
  int withSmall = 0;
  for (int i = 0; i < trials; ++i) {
    std::unique_ptr<TQuestion> copy = q->Clone();
    TvkAlterantList alterants;
    // The clone is both the object asked and the one changed: its answer is filled when the call
    // returns.
    copy->AddImplicitAlterants(copy, alterants);
    const auto& answer = AsArrange(copy).ArrangeState().Answer();
    ASSERT_EQ(answer.size(), 3u);
    if (std::count(answer.begin(), answer.end(), 0) > 0) ++withSmall;
  }
  const double share = double(withSmall) / trials;
  // At 4000 trials the standard deviation of the share is about 0.005, so 0.04 leaves wide room
  // for chance. The next bound, about 0.57, rules out an even draw.
  EXPECT_NEAR(share, 7.0 / 8.0, 0.04);
  EXPECT_GT(share, 3.0 / 11.0 + 0.3);
}

TEST_F(ArrangeSeeded, ReplayGivesTheSameCopy) {
  auto q = Template({{"X", {"x1", "x2", "x3"}}, {"Y", {"y1", "y2"}}});
  q->SetItemsUsed(3);
  q->SetMinItemsPerCategoryUsed(1);
  Seed("replay");
  TvkAlterantList alterants;
  auto planned = q->PrepareInstance(alterants);
  TvkAlterantList stored;
  // Goes through the stored form, so the replay can rely only on what the records keep.
  LoadObjectFromBytes(SaveObjectToBytes(alterants), stored);
  std::unique_ptr<TQuestion> replayed = q->Clone();
  // The generator is not seeded again before the replay, so equal bytes mean that the outcome
  // comes from the stored placement and not from new draws.
  stored.ReplayAll(replayed);
  EXPECT_EQ(SaveObjectToBytes(*replayed), SaveObjectToBytes(*planned));
}

TEST(ArrangeQuestion, StateCompatibility) {
  auto q = Template({{"X", {"x1", "x2"}}, {"Y", {"y1"}}});
  auto copy = Planned(*q, {{0, 0}, {1, 0}, {0, 1}});
  TArrangeQuestion& a = AsArrange(copy);
  // A compatible answer has one entry per shown item, three here, and each entry is -1 or an
  // existing category index, 0 or 1. Being right does not matter: {1, 1, 1} is compatible.
  struct Case {
    std::vector<int32_t> Answer;
    bool Compatible;
  } cases[] = {
      {{-1, -1, -1}, true}, {{1, 1, 1}, true}, {{0, 1, -1}, true}, {{0, 1}, false},
      {{0, 1, 0, 0}, false}, {{2, 0, 0}, false}, {{0, -2, 0}, false}, {{INT_MIN, 0, 0}, false},
  };
  for (const auto& c : cases) {
    TArrangeQuestionState state;
    state.SetAnswer(c.Answer);
    EXPECT_EQ(a.IsStateCompatible(state), c.Compatible) << ::testing::PrintToString(c.Answer);
    // Evaluate checks the state itself and raises an error instead of giving a score.
    if (!c.Compatible) {
      EXPECT_EQ(ErrorOf([&] { a.Evaluate(state); }), "Incompatible question state.");
    }
  }
  // The same numbers would fit as an arrange state, so only the type of the state can make it
  // incompatible.
  TSequenceQuestionState other;
  other.SetAnswer({0, 1, 0});
  EXPECT_FALSE(a.IsStateCompatible(other));
}

TEST(ArrangeQuestion, ClearRemovesTheAnswerKey) {
  auto q = Template({{"X", {"x1", "x2"}}, {"Y", {"y1"}}});
  q->SetItemsUsed(2);
  q->SetMinItemsPerCategoryUsed(1);
  auto copy = Planned(*q, {{0, 0}, {1, 0}});
  copy->Clear();
  TArrangeQuestion& a = AsArrange(copy);
  // The answer keeps its length, one entry per shown item, but each entry becomes -1, so the copy
  // no longer tells which category is right.
  EXPECT_EQ(a.ArrangeState().Answer(), (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(a.ItemsUsed(), 0);
  EXPECT_EQ(a.MinItemsPerCategoryUsed(), 0);
  EXPECT_EQ(a.EvaluationModel(), nullptr);
  // What is needed to show the question stays: the items and the categories.
  EXPECT_EQ(Texts(a.Right()), (std::vector<std::string>{"x1", "y1"}));
  EXPECT_EQ(a.CategoryCount(), 2);
}

TEST(ArrangeQuestion, CategoriesAndSetters) {
  TArrangeQuestion q;
  const uint64_t v0 = q.Version();
  // Setting a value that is already there is not a change, so the version must stand still.
  q.SetItemsUsed(0);
  q.SetMinItemsPerCategoryUsed(0);
  EXPECT_EQ(q.Version(), v0);
  // A negative count is refused before anything is stored, which the unchanged version below
  // confirms.
  EXPECT_EQ(ErrorOf([&] { q.SetItemsUsed(-1); }), "ArrangeQuestion.SetItemsUsed: Invalid argument: -1.");
  EXPECT_EQ(ErrorOf([&] { q.SetMinItemsPerCategoryUsed(-3); }),
            "ArrangeQuestion.SetMinItemsPerCategoryUsed: Invalid argument: -3.");
  EXPECT_EQ(q.Version(), v0);
  q.SetItemsUsed(4);
  EXPECT_GT(q.Version(), v0);

  q.AddCategory(Category({"X", {"x1"}}));
  q.AddCategory(Category({"Y", {}}));
  EXPECT_EQ(q.CategoryCount(), 2);
  // Valid indices run from 0 to count - 1, so 2 is the first one too high.
  EXPECT_EQ(ErrorOf([&] { q.GetCategory(2); }), "Bad category index 2 (count = 2).");
  EXPECT_EQ(ErrorOf([&] { q.GetCategory(-1); }), "Bad category index -1 (count = 2).");
  // A change inside a category is a change of the question.
  const uint64_t v1 = q.Version();
  q.GetCategory(1).Data().Add(Item("y1"));
  EXPECT_GT(q.Version(), v1);
  const uint64_t v2 = q.Version();
  q.GetCategory(0).Title().Content().AppendText("!");
  EXPECT_GT(q.Version(), v2);
  EXPECT_EQ(q.TotalItemCount(), 2);

  const uint64_t v3 = q.Version();
  // The answer is empty already, so this too leaves the version alone.
  q.ArrangeState().SetAnswer({});
  EXPECT_EQ(q.Version(), v3);
  q.ArrangeState().SetAnswer({1});
  EXPECT_GT(q.Version(), v3);
  EXPECT_EQ(q.ArrangeState().GetAnswer(), std::vector<int32_t>{1});
}

// Counts notifications, not edits, so a test can tell whether several edits were reported as one.
class TCounter : public IChangeListener {
 public:
  void ObjectChanged(TObject*) override { ++Count; }
  int Count = 0;
};

TEST(ArrangeQuestion, TextsOfEveryPaper) {
  auto q = Template({{"cat A", {"a cat", "b"}}, {"CAT B", {"cat cat"}}});
  q->Right().Add(Item("shown cat"));
  q->Question().SetPlainText("Cats");
  TCounter counter;
  q->GetCategory(1).AddListener(&counter);
  // Case is ignored when matching, and the replacement goes in as written. The seven are one each
  // in "Cats", "cat A", "a cat", "CAT B" and "shown cat", and two in "cat cat".
  EXPECT_EQ(q->ReplaceText("cat", "dog"), 7);
  // Three of the replacements fall in this category, one in the title and two in its item, yet the
  // listener hears once.
  EXPECT_EQ(counter.Count, 1) << "one bracket around each category";
  EXPECT_EQ(q->Question().GetPlainText(), "dogs");
  EXPECT_EQ(q->GetCategory(1).Title().Content().GetPlainText(), "dog B");
  EXPECT_EQ(Texts(q->GetCategory(0).Data()), (std::vector<std::string>{"a dog", "b"}));
  EXPECT_EQ(Texts(q->Right()), std::vector<std::string>{"shown dog"});
  // counter is declared after q and so destroyed first; without this call the category would still
  // hold a pointer to it.
  q->GetCategory(1).RemoveListener(&counter);
}

TEST(ArrangeQuestion, InternalErrors) {
  auto q = Template({{"X", {"x1"}}});
  TvkAlterantList alterants;
  std::unique_ptr<TQuestion> sequence = std::make_unique<TSequenceQuestion>();
  // The copy passed in is of another question type. The number is part of the expected text, so it
  // has to agree with the one the question reports.
  EXPECT_EQ(ErrorOf([&] { q->AddImplicitAlterants(sequence, alterants); }), Assertion(kUnit, 455));
  // The failed call must not leave an alterant behind in the list.
  EXPECT_EQ(alterants.AlterantCount(), 0);
  TvkaltSpawnArrangeQuestion alt;
  EXPECT_EQ(ErrorOf([&] { alt.ApplyTo(sequence); }), Assertion(kUnit, 582));

  auto copy = Planned(*q, {{0, 0}});
  copy->SetEvaluationModel(nullptr);
  TArrangeQuestionState s;
  // A state that fits the single item and single category, so the missing model is the only thing
  // left to fail on.
  s.SetAnswer({0});
  EXPECT_EQ(ErrorOf([&] { copy->Evaluate(s); }), Assertion(kUnit, 218));
}

TEST(ArrangeQuestion, StoredPlacementOutOfRangeIsRefused) {
  auto q = Template({{"X", {"x1", "x2"}}, {"Y", {"y1"}}});
  // X has items 0 and 1, Y only item 0. {1, 1} would be valid in X but not in Y, so the item index
  // must be checked against its own category. The last entry starts with two valid pairs and fails
  // at the third.
  const Placement bad[] = {
      {{2, 0}}, {{-1, 0}}, {{1, 1}}, {{0, -1}}, {{INT_MIN, 0}}, {{0, INT_MAX}}, {{0, 0}, {1, 0}, {1, 5}},
  };
  for (const auto& p : bad) {
    std::unique_ptr<TQuestion> copy = q->Clone();
    const std::string before = SaveObjectToBytes(*copy);
    TvkaltSpawnArrangeQuestion alt;
    alt.SetPlacement(p);
    EXPECT_TRUE(IsAssertionIn(ErrorOf([&] { alt.ApplyTo(copy); }), "questions/Arrange.cpp")) << PrintPlacement(p);
    // A refused placement must leave the copy byte for byte as it was, even when valid pairs came
    // before the bad one.
    EXPECT_EQ(SaveObjectToBytes(*copy), before);
  }
}

TEST(ArrangeQuestion, RecordsRoundTrip) {
  auto q = Template({{"X", {"x1", "x2"}}, {"Y", {"y1"}}});
  // Right, both counts and the answer are set away from their defaults, so a field lost on the way
  // would show.
  q->Right().Add(Item("r"));
  q->SetItemsUsed(2);
  q->SetMinItemsPerCategoryUsed(1);
  q->ArrangeState().SetAnswer({1});
  const std::string bytes = SaveObjectToBytes(*q);
  auto created = TQuestion::CreateQuestion("ArrangeQuestion");
  LoadObjectFromBytes(bytes, *created);
  // Saving what was loaded must give the same bytes; the checks below then name the field if
  // something differs.
  EXPECT_EQ(SaveObjectToBytes(*created), bytes);
  TArrangeQuestion& a = dynamic_cast<TArrangeQuestion&>(*created);
  ASSERT_EQ(a.CategoryCount(), 2);
  EXPECT_EQ(a.GetCategory(1).Title().Content().GetPlainText(), "Y");
  EXPECT_EQ(Texts(a.GetCategory(0).Data()), (std::vector<std::string>{"x1", "x2"}));
  EXPECT_EQ(Texts(a.Right()), std::vector<std::string>{"r"});
  EXPECT_EQ(a.ItemsUsed(), 2);
  EXPECT_EQ(a.MinItemsPerCategoryUsed(), 1);
  EXPECT_EQ(a.ArrangeState().Answer(), std::vector<int32_t>{1});

  // Loading again replaces the categories rather than adding to them.
  LoadObjectFromBytes(bytes, a);
  EXPECT_EQ(a.CategoryCount(), 2);

  TvkAlterantList list;
  auto alt = std::make_unique<TvkaltSpawnArrangeQuestion>();
  alt->SetPlacement({{1, 0}, {0, 1}});
  list.Add(std::move(alt));
  TvkAlterantList back;
  LoadObjectFromBytes(SaveObjectToBytes(list), back);
  EXPECT_EQ(dynamic_cast<TvkaltSpawnArrangeQuestion&>(back.GetAlterant(0)).Placement(), (Placement{{1, 0}, {0, 1}}));
}

// v is the format of the category record alone; the title inside keeps format 1. Passing 2
// therefore gives a category that fails by its own format.
TRecordBytes CategoryRecord(const std::string& title, const std::vector<std::string>& items, uint16_t v = 1) {
  TRecordBytes r("ArrangeCategory");
  r.Fmt(v).Obj(TRecordBytes("ContentItem").Fmt(1).Raw(PaperRecord(title))).Obj(PackageRecord(items));
  return r;
}

TEST(ArrangeQuestion, HandMadeRecords) {
  TArrangeQuestionState state;
  state.SetAnswer({0, 0, 1});
  // Only the data areas are compared, which pins the layout written for a state.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(state)), StateRecord("ArrangeQuestionState", {0, 0, 1}).Data());
  TvkaltSpawnArrangeQuestion alt;
  alt.SetPlacement({{1, 0}, {0, 2}});
  // After the two format numbers come the pair count, 2, and then the pairs laid flat: 1, 0, 0, 2.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(alt)),
            TRecordBytes("vkaltSpawnArrangeQuestion").Fmt(1).Fmt(1).Int(2).Int(1).Int(0).Int(0).Int(2).Data());

  // Records of format 0 and of format 1 must load alike.
  for (uint16_t v : {0, 1}) {
    SCOPED_TRACE(v);
    TArrangeQuestionState s;
    LoadObjectFromBytes(StateRecord("ArrangeQuestionState", {1, -1}, v).Bytes(), s);
    EXPECT_EQ(s.Answer(), (std::vector<int32_t>{1, -1}));
    TvkaltSpawnArrangeQuestion a;
    // One pair, (3, 4). No question is at hand while loading, so the indices are accepted as they
    // are; their range is checked when the placement is applied.
    LoadObjectFromBytes(TRecordBytes("vkaltSpawnArrangeQuestion").Fmt(1).Fmt(v).Int(1).Int(3).Int(4).Bytes(), a);
    EXPECT_EQ(a.Placement(), (Placement{{3, 4}}));
    TArrangeCategory c;
    LoadObjectFromBytes(CategoryRecord("T", {"i"}, v).Bytes(), c);
    EXPECT_EQ(c.Title().Content().GetPlainText(), "T");
    EXPECT_EQ(Texts(c.Data()), std::vector<std::string>{"i"});

    TRecordBytes r = QuestionRecord("ArrangeQuestion", StateRecord("ArrangeQuestionState", {1}), "Sort!");
    // The order is fixed: format, category count, the categories, the package of shown items, then
    // the used count and the minimum.
    r.Fmt(v).Int(2).Obj(CategoryRecord("Fruit", {"apple", "pear"})).Obj(CategoryRecord("Tool", {"saw"}));
    r.Obj(PackageRecord({"shown"})).Int(2).Int(1);
    TArrangeQuestion q;
    LoadObjectFromBytes(r.Bytes(), q);
    EXPECT_EQ(q.Points(), 3);
    EXPECT_EQ(q.Question().GetPlainText(), "Sort!");
    ASSERT_EQ(q.CategoryCount(), 2);
    EXPECT_EQ(q.GetCategory(0).Title().Content().GetPlainText(), "Fruit");
    EXPECT_EQ(Texts(q.GetCategory(0).Data()), (std::vector<std::string>{"apple", "pear"}));
    EXPECT_EQ(Texts(q.GetCategory(1).Data()), std::vector<std::string>{"saw"});
    EXPECT_EQ(Texts(q.Right()), std::vector<std::string>{"shown"});
    EXPECT_EQ(q.ItemsUsed(), 2);
    EXPECT_EQ(q.MinItemsPerCategoryUsed(), 1);
    EXPECT_EQ(q.ArrangeState().Answer(), std::vector<int32_t>{1});
  }
}

TEST(ArrangeQuestion, DamagedRecords) {
  TvkaltSpawnArrangeQuestion a;
  // count and pairs are given separately so that they can disagree. The result is the error
  // message, or an empty string if the record loads.
  const auto loadPlacement = [&](int32_t count, const std::string& pairs) {
    return ErrorOf([&] {
      LoadObjectFromBytes(TRecordBytes("vkaltSpawnArrangeQuestion").Fmt(1).Fmt(1).Int(count).Raw(pairs).Bytes(), a);
    });
  };
  EXPECT_EQ(loadPlacement(-1, ""), "vkaltSpawnArrangeQuestion.LoadDataInternal: Invalid item count: -1.");
  // At eight bytes a pair this count asks for 2^31 bytes, one more than a signed 32-bit size can
  // hold; it is refused as a count, before the length of the data is looked at.
  EXPECT_EQ(loadPlacement(1 << 28, ""), "vkaltSpawnArrangeQuestion.LoadDataInternal: Invalid item count: 268435456.");
  // The whole need, 1000 pairs of 8 bytes, is compared with the 12 bytes present, though the first
  // pair could have been read.
  EXPECT_EQ(loadPlacement(1000, std::string(12, '\0')),
            "Insufficient data when reading \"vkaltSpawnArrangeQuestion\": 8000 byte(s) needed, 12 available.");
  EXPECT_EQ(loadPlacement(1, std::string(8, '\0')), "");
  EXPECT_EQ(a.Placement(), (Placement{{0, 0}}));
  EXPECT_EQ(ErrorOf([&] {
              LoadObjectFromBytes(TRecordBytes("vkaltSpawnArrangeQuestion").Fmt(1).Fmt(2).Int(0).Bytes(), a);
            }),
            kUnknownFormat);

  TArrangeQuestionState s;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("ArrangeQuestionState").Fmt(1).Fmt(1).Int(-9).Bytes(), s); }),
            "ReadIntegerArray: Invalid element count: -9.");
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(StateRecord("ArrangeQuestionState", {}, 2).Bytes(), s); }), kUnknownFormat);
  TArrangeCategory c;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(CategoryRecord("T", {}, 2).Bytes(), c); }), kUnknownFormat);

  const TRecordBytes state = StateRecord("ArrangeQuestionState", {});
  // Count is written as given and need not match Categories, which is how a record can claim 2^30
  // categories and hold one.
  struct Case {
    const char* Name;
    uint16_t Format;
    int32_t Count;
    std::vector<TRecordBytes> Categories;
    int32_t Used, Min;
    const char* Message;  // empty: any message
  } cases[] = {
      {"newer", 2, 0, {}, 0, 0, kUnknownFormat},
      {"negative used", 1, 0, {}, -1, 0, "ArrangeQuestion.SetItemsUsed: Invalid argument: -1."},
      {"negative minimum", 1, 0, {}, 0, -1, "ArrangeQuestion.SetMinItemsPerCategoryUsed: Invalid argument: -1."},
      {"damaged category", 1, 1, {CategoryRecord("T", {}, 2)}, 0, 0, kUnknownFormat},
      {"more categories claimed than present", 1, 1 << 30, {CategoryRecord("T", {})}, 0, 0, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    TRecordBytes r = QuestionRecord("ArrangeQuestion", state, "q");
    r.Fmt(k.Format).Int(k.Count);
    for (const auto& cat : k.Categories) r.Obj(cat);
    r.Obj(PackageRecord({})).Int(k.Used).Int(k.Min);
    TArrangeQuestion q;
    const std::string message = ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), q); });
    // An empty Message asks only that loading fails, since the text then depends on where the
    // reader runs into trouble.
    if (*k.Message)
      EXPECT_EQ(message, k.Message);
    else
      EXPECT_NE(message, "");
  }
}

}  // namespace
}  // namespace velk::testing
