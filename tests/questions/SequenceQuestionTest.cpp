/*
 * Checks how a sequence question is spawned, scored, stored and refused on bad input. Tests build
 * a template with Template, turn it into a shown copy with Planned or PrepareInstance, then read
 * the copy's items and right answer or evaluate an answer against it. Two numberings meet here: a
 * placement names template items, k for sequence item k and -j-1 for distractor j, while an answer
 * holds display indexes of the copy, with -1 for an empty position. The tests on SequenceSeeded
 * seed the generator before they spawn, so that a run can be repeated.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "ItemQuestionTestSupport.h"
#include "questions/Bind.h"
#include "questions/Sequence.h"
#include "tech/Resources.h"

namespace velk::testing {
namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Sequence";

// A template with the right order given by texts and the distractors given by trash.
std::unique_ptr<TSequenceQuestion> Template(const std::vector<std::string>& texts,
                                            const std::vector<std::string>& trash = {}) {
  // Both used counts stay at zero, which means that all items are shown; a test that wants a
  // subset sets the counts on the returned template.
  auto q = std::make_unique<TSequenceQuestion>();
  Fill(q->Sequence(), texts);
  Fill(q->Trash(), trash);
  return q;
}

// The planned copy that a stored placement gives.
std::unique_ptr<TQuestion> Planned(const TSequenceQuestion& q, const std::vector<int32_t>& placement) {
  // The placement is applied to a clone, so one template can serve several placements and can be
  // compared with its copy afterwards.
  std::unique_ptr<TQuestion> copy = q.Clone();
  TvkaltSpawnSequenceQuestion alt;
  alt.SetPlacement(placement);
  alt.ApplyTo(copy);
  return copy;
}

// The reference points into the question that q owns, so it is good only as long as q keeps that
// question. A question of another class makes the cast throw std::bad_cast.
TSequenceQuestion& AsSequence(std::unique_ptr<TQuestion>& q) { return dynamic_cast<TSequenceQuestion&>(*q); }

float Score(TSequenceQuestion& q, const std::vector<int32_t>& answer, bool lax) {
  // The model is set on the question itself and stays there after the call, so it has to be chosen
  // before each Evaluate that depends on it.
  UseModel(q, lax);
  TSequenceQuestionState s;
  s.SetAnswer(answer);
  return q.Evaluate(s);
}

TEST(SequenceQuestion, NewQuestion) {
  TSequenceQuestion q;
  EXPECT_EQ(q.Question().GetPlainText(), LoadResString(65184));
  // The stored text is in Windows-1251 and this source is in UTF-8, so it is converted before it
  // meets the literal.
  EXPECT_EQ(Cp1251ToUtf8(q.Question().GetPlainText()), "Установить верную последовательность.");
  // This has to be an ASSERT: the next line follows the pointer.
  ASSERT_NE(q.EvaluationModel(), nullptr);
  EXPECT_EQ(q.EvaluationModel()->StorableName(), "evmDichotomic");
  EXPECT_TRUE(q.IsEvaluationModelSupported("evmLax"));
  EXPECT_EQ(q.GetViewerClassName(), "SequenceQuestionForm");
  EXPECT_EQ(&q.GetStateClass(), &TSequenceQuestionState::StaticClassInfo());
  EXPECT_EQ(q.Sequence().Count(), 0);
  EXPECT_EQ(q.SequenceItemsUsed(), 0);
  EXPECT_EQ(q.TrashItemsUsed(), 0);
}

// Placement is the stored order of the shown items, Shown the texts it must give, and Right the
// display index of each used sequence item, listed in template order. Right is therefore as long
// as the number of sequence items placed, not the number shown.
struct PlacementCase {
  std::vector<std::string> Texts, Trash;
  std::vector<int32_t> Placement;
  std::vector<std::string> Shown;
  std::vector<int32_t> Right;
};

// In the second row the placement -2, 1, 0, -1 shows Y, B, A, X. C is left out, so only A and B
// have a rank: A stands at display index 2 and B at 1, which makes the right answer 2, 1. A
// placement of distractors only gives an empty right answer.
TEST(SequenceQuestion, PlacementGivesShownItemsAndRightAnswer) {
  const PlacementCase cases[] = {
      {{"A", "B", "C"}, {}, {2, 0, 1}, {"C", "A", "B"}, {1, 2, 0}},
      {{"A", "B", "C"}, {"X", "Y"}, {-2, 1, 0, -1}, {"Y", "B", "A", "X"}, {2, 1}},
      {{"A", "B", "C", "D"}, {}, {3, 1}, {"D", "B"}, {1, 0}},
      {{"A"}, {"X"}, {-1}, {"X"}, {}},
      {{"A", "B"}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto q = Template(c.Texts, c.Trash);
    auto copy = Planned(*q, c.Placement);
    TSequenceQuestion& s = AsSequence(copy);
    EXPECT_EQ(Texts(s.Sequence()), c.Shown);
    // Shown distractors have moved in among the sequence items, so nothing in the copy tells them
    // apart through its trash list.
    EXPECT_EQ(s.Trash().Count(), 0);
    EXPECT_EQ(s.SequenceState().Answer(), c.Right);
    // The template is untouched.
    EXPECT_EQ(Texts(q->Sequence()), c.Texts);
  }
}

// One answer with its expected score under each of the two models. Answer holds display indexes,
// so it can be read only together with Placement.
struct ScoreCase {
  const char* Name;
  std::vector<std::string> Texts, Trash;
  std::vector<int32_t> Placement;
  std::vector<int32_t> Answer;
  float Dichotomic, Lax;
};

TEST(SequenceQuestion, ScoresUnderBothModels) {
  // The lax values follow the formula in BruteForceLax. With A B C shown in order, the answer 1,
  // 0, 2 reads B A C: one swap in three pairs gives a tau of 1/3, x is 3 * 1/3 / 3 = 1/3, and the
  // score is 1/9. With one position left empty and two items in order, x is 2/3 and the score 4/9,
  // wherever the gap is.
  const std::vector<std::string> abc = {"A", "B", "C"};
  const ScoreCase cases[] = {
      // shown C A B: right answer (1, 2, 0)
      {"right order", abc, {}, {2, 0, 1}, {1, 2, 0}, 1, 1},
      {"reversed", abc, {}, {2, 0, 1}, {0, 2, 1}, 0, 0},
      {"last missing", abc, {}, {2, 0, 1}, {1, 2, -1}, 0, 4.0f / 9},
      {"gap between placed items", abc, {}, {2, 0, 1}, {1, -1, 2}, 0, 4.0f / 9},
      {"nothing placed", abc, {}, {2, 0, 1}, {-1, -1, -1}, 0, 0},
      {"one swap", abc, {}, {0, 1, 2}, {1, 0, 2}, 0, 1.0f / 9},
      // A B C shown with the distractor X last
      {"distractor placed", abc, {"X"}, {0, 1, 2, -1}, {0, 1, 3}, 0, 1.0f / 9},
      {"one right item and a distractor", abc, {"X"}, {0, 1, 2, -1}, {0, -1, 3}, 0, 0},
      {"as many distractors as right items", {"A", "B", "C", "D"}, {"X", "Y"}, {0, 1, 2, 3, -1, -2}, {0, 1, 4, 5}, 0, 0},
      {"three right items and a distractor", {"A", "B", "C", "D"}, {"X", "Y"}, {0, 1, 2, 3, -1, -2}, {0, 1, 2, 4}, 0,
       0.25f},
      {"single item right", {"A"}, {"X"}, {-1, 0}, {1}, 1, 1},
      {"single item distractor", {"A"}, {"X"}, {-1, 0}, {0}, 0, 0},
      {"single item empty", {"A"}, {}, {0}, {-1}, 0, 0},
      {"no item at all", {}, {}, {}, {}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto q = Template(c.Texts, c.Trash);
    auto copy = Planned(*q, c.Placement);
    // The same copy is scored twice; this works because Score sets the model anew on each call.
    EXPECT_FLOAT_EQ(Score(AsSequence(copy), c.Answer, false), c.Dichotomic);
    EXPECT_FLOAT_EQ(Score(AsSequence(copy), c.Answer, true), c.Lax);
  }
}

// Every answer of a question: each position empty or holding a display index not used before.
void ForEachAnswer(int positions, int shown, const std::function<void(const std::vector<int32_t>&)>& f) {
  std::vector<int32_t> answer(size_t(positions), -1);
  std::vector<bool> used(size_t(shown), false);
  // A named std::function is needed because the lambda calls itself. For one position and two
  // shown items it hands out -1, then 0, then 1. The callback gets the one shared vector, which
  // changes as soon as it returns.
  std::function<void(int)> fill = [&](int k) {
    if (k == positions) {
      f(answer);
      return;
    }
    answer[size_t(k)] = -1;
    fill(k + 1);
    for (int d = 0; d < shown; ++d) {
      if (used[size_t(d)]) continue;
      // The index is taken only for the positions further on and is given back after the
      // recursion. Only display indexes are marked, so -1 may occur in several positions.
      used[size_t(d)] = true;
      answer[size_t(k)] = d;
      fill(k + 1);
      used[size_t(d)] = false;
    }
    answer[size_t(k)] = -1;
  };
  fill(0);
}

// The lax score worked out from the items themselves: right items are named "S<rank>",
// distractors "T<j>"; the order is measured by counting the swaps a bubble sort needs.
double BruteForceLax(const std::vector<std::string>& shown, const std::vector<int32_t>& answer, int n) {
  std::vector<int> ranks;
  int distractors = 0;
  for (int32_t a : answer) {
    if (a < 0) continue;
    const std::string& t = shown[size_t(a)];
    // The rank is a single digit after the S, so the names work for up to ten items; the caller
    // goes up to five.
    if (t[0] == 'S')
      ranks.push_back(t[1] - '0');
    else
      ++distractors;
  }
  const int m = int(ranks.size());
  // This comes before the next test, which would give zero to a single right item although it is
  // the whole answer.
  if (n == 1) return m;
  // One item has no order to measure, and with m at most 1 the number of pairs below would be zero
  // and the division undefined.
  if (m <= 1 || m <= distractors) return 0;
  int swaps = 0;
  // Each swap of neighbours removes exactly one inversion, so the swaps count the pairs in the
  // wrong order, and m passes are enough to sort m items.
  for (int pass = 0; pass < m; ++pass)
    for (int i = 0; i + 1 < m; ++i)
      if (ranks[size_t(i)] > ranks[size_t(i + 1)]) {
        std::swap(ranks[size_t(i)], ranks[size_t(i + 1)]);
        ++swaps;
      }
  const double pairs = m * (m - 1) / 2.0;
  const double tau = 1.0 - 2.0 * swaps / pairs;
  // A negative tau counts as zero; otherwise the square below would reward a reversed order as
  // much as a right one.
  const double x = (m - distractors) * std::max(tau, 0.0) / n;
  return std::min(x * x, 1.0);
}

// A fixture of its own is needed because gtest does not allow TEST and TEST_F in one suite, and
// SequenceQuestion is used with TEST.
class SequenceSeeded : public SeededTest {};

// How many answers there are: k of the positions filled with distinct items of those shown.
int64_t AnswerCount(int positions, int shown) {
  int64_t total = 0;
  for (int k = 0; k <= positions; ++k) {
    int64_t ways = 1;
    // The division leaves no remainder, since after each step ways is itself a binomial
    // coefficient. For two positions and three shown items the totals are 1 + 2 * 3 + 1 * 6 = 13.
    for (int i = 0; i < k; ++i) ways = ways * (positions - i) / (i + 1);  // choose the positions
    for (int i = 0; i < k; ++i) ways *= shown - i;                        // fill them in order
    total += ways;
  }
  return total;
}

TEST_F(SequenceSeeded, LaxScoreMatchesBruteForceForEveryAnswer) {
  for (int n = 1; n <= 5; ++n) {
    for (int t = 0; t <= 2; ++t) {
      std::vector<std::string> texts, trash;
      for (int i = 0; i < n; ++i) texts.push_back(std::string("S").append(std::to_string(i)));
      for (int j = 0; j < t; ++j) trash.push_back(std::string("T").append(std::to_string(j)));
      auto q = Template(texts, trash);
      // t stays below ten, so each pair of n and t has its own seed.
      Seed("brute force " + std::to_string(n * 10 + t));
      TvkAlterantList alterants;
      auto copy = q->PrepareInstance(alterants);
      TSequenceQuestion& s = AsSequence(copy);
      const std::vector<std::string> shown = Texts(s.Sequence());
      // With both used counts at zero the spawn has to show all n + t items; the loop below builds
      // its display indexes on that.
      ASSERT_EQ(int(shown.size()), n + t);
      int64_t checked = 0;
      // The ASSERT macros inside the lambda leave only the lambda, so later answers are still
      // tried. A failed answer is not counted, and the final count then fails as well.
      ForEachAnswer(n, n + t, [&](const std::vector<int32_t>& answer) {
        TSequenceQuestionState state;
        state.SetAnswer(answer);
        UseModel(s, true);
        const float lax = s.Evaluate(state);
        UseModel(s, false);
        const float strict = s.Evaluate(state);
        bool entirelyRight = true;
        // The strict result is judged by the texts, position by position, and not by the stored
        // right answer, so a wrong answer key in the copy would show up here.
        for (int k = 0; k < n; ++k)
          entirelyRight = entirelyRight && answer[size_t(k)] >= 0 && shown[size_t(answer[size_t(k)])] == texts[size_t(k)];
        ASSERT_NEAR(lax, BruteForceLax(shown, answer, n), 1e-6) << "n=" << n << " t=" << t;
        ASSERT_EQ(strict, entirelyRight ? 1.0f : 0.0f);
        // The static function must give exactly what the model gave, with no tolerance, when it
        // gets the copy's right answer and the same state.
        ASSERT_EQ(TSequenceQuestion::EvaluateLax(s.SequenceState().Answer(), answer), lax);
        ++checked;
      });
      EXPECT_EQ(checked, AnswerCount(n, n + t)) << "every answer visited";
    }
  }
}

// The spawn with five items A..E (three used) and distractors X, Y, Z (two used), followed through
// the generator by hand.
TEST_F(SequenceSeeded, SpawnFollowsTheGenerator) {
  auto q = Template({"A", "B", "C", "D", "E"}, {"X", "Y", "Z"});
  q->SetSequenceItemsUsed(3);
  q->SetTrashItemsUsed(2);
  for (const char* seed : {"order one", "order two", "order three"}) {
    SCOPED_TRACE(seed);
    Seed(seed);
    std::vector<int32_t> list = {0, 1, 2, 3, 4};
    // The second draw is from four because one item has gone. If the draws were 1 and 3, the list
    // would become 0, 2, 3, 4 and then 0, 2, 3.
    list.erase(list.begin() + RandomBelow(5));  // two of five sequence items dropped
    list.erase(list.begin() + RandomBelow(4));
    list.insert(list.end(), {-1, -2, -3});
    // The three sequence items left fill indexes 0 to 2, so the offset of 3 limits this draw to
    // the distractors.
    list.erase(list.begin() + 3 + RandomBelow(3));  // one of three distractors dropped
    // A Fisher-Yates shuffle from the end. Its direction and the range of each draw decide which
    // numbers are used up, so both belong to the expected result.
    for (int i = 4; i >= 1; --i) std::swap(list[size_t(i)], list[size_t(RandomBelow(i + 1))]);
    // One more draw marks where the generator stands. After the same seed, PrepareInstance must
    // leave it at the same place, neither a draw short nor a draw over.
    const int32_t next = RandomBelow(1000000);

    Seed(seed);
    TvkAlterantList alterants;
    auto copy = q->PrepareInstance(alterants);
    EXPECT_EQ(RandomBelow(1000000), next) << "exactly the draws of the algorithm";
    ASSERT_EQ(alterants.AlterantCount(), 1);
    auto* alt = dynamic_cast<TvkaltSpawnSequenceQuestion*>(&alterants.GetAlterant(0));
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->Placement(), list);

    TSequenceQuestion& s = AsSequence(copy);
    const std::string names = "ABCDE", trash = "XYZ";
    std::vector<std::string> shown;
    // Sorting by template index puts the display indexes in the right order. The list 3, -2, 0, 1,
    // -1 gives the pairs (3,0), (0,2), (1,3), and so the right answer 2, 3, 0.
    std::vector<std::pair<int32_t, int32_t>> rightItems;  // (template index, display index)
    for (size_t i = 0; i < list.size(); ++i) {
      shown.push_back(list[i] >= 0 ? std::string(1, names[size_t(list[i])]) : std::string(1, trash[size_t(-list[i] - 1)]));
      if (list[i] >= 0) rightItems.emplace_back(list[i], int32_t(i));
    }
    EXPECT_EQ(Texts(s.Sequence()), shown);
    std::sort(rightItems.begin(), rightItems.end());
    std::vector<int32_t> right;
    for (const auto& p : rightItems) right.push_back(p.second);
    EXPECT_EQ(s.SequenceState().Answer(), right);
    EXPECT_EQ(right.size(), 3u);
  }
}

TEST_F(SequenceSeeded, UsedCountsKeepTheRightOrder) {
  auto q = Template({"A", "B", "C", "D"});
  q->SetSequenceItemsUsed(2);
  for (int i = 0; i < 20; ++i) {
    Seed("subset " + std::to_string(i));
    TvkAlterantList alterants;
    auto copy = q->PrepareInstance(alterants);
    TSequenceQuestion& s = AsSequence(copy);
    ASSERT_EQ(s.Sequence().Count(), 2);
    const auto& right = s.SequenceState().Answer();
    ASSERT_EQ(right.size(), 2u);
    // The template texts are in alphabetical order, so comparing the two texts shows that template
    // order was kept, whichever two items were drawn.
    EXPECT_LT(s.Sequence().GetItem(right[0]).Content().GetPlainText(), s.Sequence().GetItem(right[1]).Content().GetPlainText());
  }
  // More used than there are: all of them.
  q->SetSequenceItemsUsed(9);
  // The count is accepted while the trash is still empty; it is cut down to the items that exist
  // only when the copy is spawned. Four items and one distractor give five shown and four
  // positions.
  q->SetTrashItemsUsed(9);
  Fill(q->Trash(), {"X"});
  TvkAlterantList alterants;
  auto copy = q->PrepareInstance(alterants);
  EXPECT_EQ(AsSequence(copy).Sequence().Count(), 5);
  EXPECT_EQ(AsSequence(copy).SequenceState().Answer().size(), 4u);
}

TEST_F(SequenceSeeded, ReplayGivesTheSameCopy) {
  auto q = Template({"A", "B", "C", "D"}, {"X", "Y"});
  q->SetTrashItemsUsed(1);
  Seed("replay");
  TvkAlterantList alterants;
  auto planned = q->PrepareInstance(alterants);
  TvkAlterantList stored;
  // The generator is not seeded again, so the equal bytes below have to come from the stored
  // alterants and not from repeated draws.
  LoadObjectFromBytes(SaveObjectToBytes(alterants), stored);
  std::unique_ptr<TQuestion> replayed = q->Clone();
  stored.ReplayAll(replayed);
  EXPECT_EQ(SaveObjectToBytes(*replayed), SaveObjectToBytes(*planned));
}

TEST(SequenceQuestion, StateCompatibility) {
  auto q = Template({"A", "B", "C"}, {"X"});
  // The copy shows A, X, B, C, so the valid indexes are 0 to 3. An answer needs exactly three
  // entries, and no index may occur twice except -1. Index 1 is the distractor and still allowed:
  // compatibility is about form, not about being right.
  auto copy = Planned(*q, {0, -1, 1, 2});  // four shown, three positions
  TSequenceQuestion& s = AsSequence(copy);
  struct Case {
    std::vector<int32_t> Answer;
    bool Compatible;
  } cases[] = {
      {{-1, -1, -1}, true}, {{3, 1, 0}, true}, {{1, 2, 3}, true}, {{1, 2}, false}, {{1, 2, 3, 0}, false},
      {{4, -1, -1}, false}, {{-2, -1, -1}, false}, {{1, 1, -1}, false},
  };
  for (const auto& c : cases) {
    TSequenceQuestionState state;
    state.SetAnswer(c.Answer);
    EXPECT_EQ(s.IsStateCompatible(state), c.Compatible) << ::testing::PrintToString(c.Answer);
    if (!c.Compatible) {
      EXPECT_THROW(s.Evaluate(state), EIncompatibleQuestionState);
    }
  }
  TBindQuestionState other;
  // These values would suit a sequence state, so only the class of the state can be the reason for
  // refusing it.
  other.SetAnswer({0, 1, 2});
  EXPECT_FALSE(s.IsStateCompatible(other));
  EXPECT_EQ(ErrorOf([&] { s.Evaluate(other); }), "Incompatible question state.");
}

TEST(SequenceQuestion, ClearRemovesTheAnswerKey) {
  auto q = Template({"A", "B", "C"});
  q->SetSequenceItemsUsed(2);
  q->SetTrashItemsUsed(1);
  q->SetTag(5);
  // Three items are shown although the used count is 2: a stored placement decides by itself what
  // appears.
  auto copy = Planned(*q, {2, 0, 1});
  copy->Clear();
  TSequenceQuestion& s = AsSequence(copy);
  // The length is kept, so the cleared copy still tells how many positions there are to fill.
  EXPECT_EQ(s.SequenceState().Answer(), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_EQ(s.SequenceItemsUsed(), 0);
  EXPECT_EQ(s.TrashItemsUsed(), 0);
  EXPECT_EQ(s.EvaluationModel(), nullptr);
  EXPECT_EQ(s.Tag(), 0);
  EXPECT_EQ(Texts(s.Sequence()), (std::vector<std::string>{"C", "A", "B"}));
}

TEST(SequenceQuestion, SettersAndNotifications) {
  TSequenceQuestion q;
  const uint64_t v0 = q.Version();
  // Setting a value that is already there must not raise the version.
  q.SetSequenceItemsUsed(0);
  q.SetTrashItemsUsed(0);
  EXPECT_EQ(q.Version(), v0);
  q.SetSequenceItemsUsed(2);
  EXPECT_GT(q.Version(), v0);
  EXPECT_EQ(ErrorOf([&] { q.SetSequenceItemsUsed(-1); }), "SequenceQuestion.SetSequenceItemsUsed: Invalid argument: -1.");
  EXPECT_EQ(ErrorOf([&] { q.SetTrashItemsUsed(INT_MIN); }),
            "SequenceQuestion.SetTrashItemsUsed: Invalid argument: -2147483648.");
  // A refused argument leaves the earlier value in place.
  EXPECT_EQ(q.SequenceItemsUsed(), 2);
  EXPECT_EQ(q.TrashItemsUsed(), 0);

  // Item and state changes are changes of the question.
  const uint64_t v1 = q.Version();
  q.Trash().Add(Item("X"));
  EXPECT_GT(q.Version(), v1);
  const uint64_t v2 = q.Version();
  q.SequenceState().SetAnswer({});
  EXPECT_EQ(q.Version(), v2) << "an unchanged answer notifies nobody";
  q.SequenceState().SetAnswer({-1});
  EXPECT_GT(q.Version(), v2);
  EXPECT_EQ(q.SequenceState().GetAnswer(), std::vector<int32_t>{-1});
}

TEST(SequenceQuestion, TextsOfEveryPaper) {
  auto q = Template({"one cat", "two"}, {"cat three"});
  q->Question().SetPlainText("Cat?");
  // The search ignores case and covers the question text, the sequence and the trash, with one hit
  // in each.
  EXPECT_EQ(q->ReplaceText("CAT", "dog"), 3);
  EXPECT_EQ(q->Question().GetPlainText(), "dog?");
  EXPECT_EQ(Texts(q->Sequence()), (std::vector<std::string>{"one dog", "two"}));
  EXPECT_EQ(Texts(q->Trash()), std::vector<std::string>{"dog three"});
}

TEST(SequenceQuestion, InternalErrors) {
  auto q = Template({"A", "B", "C"}, {"X"});
  TvkAlterantList alterants;
  std::unique_ptr<TQuestion> bind = std::make_unique<TBindQuestion>();
  // Both calls get a question of the wrong class; the alterant list must stay empty after the
  // first one fails.
  EXPECT_EQ(ErrorOf([&] { q->AddImplicitAlterants(bind, alterants); }), Assertion(kUnit, 274));
  EXPECT_EQ(alterants.AlterantCount(), 0);
  TvkaltSpawnSequenceQuestion alt;
  EXPECT_EQ(ErrorOf([&] { alt.ApplyTo(bind); }), Assertion(kUnit, 448));

  auto copy = Planned(*q, {0, 1, 2});
  copy->SetEvaluationModel(nullptr);
  TSequenceQuestionState state;
  state.SetAnswer({0, 1, 2});
  EXPECT_EQ(ErrorOf([&] { copy->Evaluate(state); }), Assertion(kUnit, 428));
  // The two answers differ in length, which is refused even without a question around them.
  EXPECT_EQ(ErrorOf([&] { TSequenceQuestion::EvaluateLax({0, 1}, {0}); }), Assertion(kUnit, 381));
}

TEST(SequenceQuestion, StoredPlacementOutOfRangeIsRefused) {
  auto q = Template({"A", "B", "C"}, {"X"});
  // With three items and one distractor only 0 to 2 and -1 are valid. The rows go one past each
  // end and to both int limits, where -j-1 arithmetic can overflow. In the last row the bad value
  // comes after two good ones, so all entries must be checked before the copy is changed.
  const std::vector<std::vector<int32_t>> bad = {{3}, {0, 1, 2, -2}, {INT_MIN}, {INT_MAX, 0}, {0, -1, 5}};
  for (const auto& placement : bad) {
    std::unique_ptr<TQuestion> copy = q->Clone();
    const std::string before = SaveObjectToBytes(*copy);
    TvkaltSpawnSequenceQuestion alt;
    alt.SetPlacement(placement);
    EXPECT_TRUE(IsAssertionIn(ErrorOf([&] { alt.ApplyTo(copy); }), "questions/Sequence.cpp"))
        << ::testing::PrintToString(placement);
    EXPECT_EQ(SaveObjectToBytes(*copy), before) << "the copy is left as it was";
  }
}

TEST(SequenceQuestion, RecordsRoundTrip) {
  auto q = Template({"A", "B"}, {"X"});
  q->SetSequenceItemsUsed(2);
  q->SetTrashItemsUsed(1);
  q->SequenceState().SetAnswer({0, 1});
  q->SetPoints(4);
  const std::string bytes = SaveObjectToBytes(*q);
  TSequenceQuestion loaded;
  LoadObjectFromBytes(bytes, loaded);
  // Comparing bytes covers whatever the record holds, including the points, which are not checked
  // one by one below.
  EXPECT_EQ(SaveObjectToBytes(loaded), bytes);
  EXPECT_EQ(Texts(loaded.Sequence()), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Texts(loaded.Trash()), std::vector<std::string>{"X"});
  EXPECT_EQ(loaded.SequenceItemsUsed(), 2);
  EXPECT_EQ(loaded.TrashItemsUsed(), 1);
  EXPECT_EQ(loaded.SequenceState().Answer(), (std::vector<int32_t>{0, 1}));

  // Created by storable name, as a test's section does.
  auto created = TQuestion::CreateQuestion("SequenceQuestion");
  LoadObjectFromBytes(bytes, *created);
  EXPECT_EQ(SaveObjectToBytes(*created), bytes);

  TvkAlterantList list;
  auto alt = std::make_unique<TvkaltSpawnSequenceQuestion>();
  alt->SetPlacement({2, -1, 0, 1});
  list.Add(std::move(alt));
  TvkAlterantList back;
  LoadObjectFromBytes(SaveObjectToBytes(list), back);
  ASSERT_EQ(back.AlterantCount(), 1);
  EXPECT_EQ(dynamic_cast<TvkaltSpawnSequenceQuestion&>(back.GetAlterant(0)).Placement(),
            (std::vector<int32_t>{2, -1, 0, 1}));
}

TEST(SequenceQuestion, HandMadeRecords) {
  // The writer's layout of the state and the alterant.
  TSequenceQuestionState state;
  state.SetAnswer({2, -1, 0});
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(state)), StateRecord("SequenceQuestionState", {2, -1, 0}).Data());
  TvkaltSpawnSequenceQuestion alt;
  alt.SetPlacement({1, -1});
  // After the two format numbers come the element count and then the elements, so a placement of
  // two entries takes three integers.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(alt)),
            TRecordBytes("vkaltSpawnSequenceQuestion").Fmt(1).Fmt(1).Int(2).Int(1).Int(-1).Data());

  // Both format versions of every record load.
  for (uint16_t v : {0, 1}) {
    SCOPED_TRACE(v);
    TSequenceQuestionState s;
    LoadObjectFromBytes(StateRecord("SequenceQuestionState", {1, 0}, v).Bytes(), s);
    EXPECT_EQ(s.Answer(), (std::vector<int32_t>{1, 0}));
    TvkaltSpawnSequenceQuestion a;
    LoadObjectFromBytes(TRecordBytes("vkaltSpawnSequenceQuestion").Fmt(1).Fmt(v).Int(1).Int(-3).Bytes(), a);
    EXPECT_EQ(a.Placement(), std::vector<int32_t>{-3});

    TRecordBytes r = QuestionRecord("SequenceQuestion", StateRecord("SequenceQuestionState", {0, 1}), "Order!");
    // The order of the fields is fixed: format, sequence items, sequence used count, trash items,
    // trash used count. The counts 1 and 0 differ so that a swap of the two would be noticed.
    r.Fmt(v).Obj(PackageRecord({"first", "second"})).Int(1).Obj(PackageRecord({"junk"})).Int(0);
    TSequenceQuestion q;
    LoadObjectFromBytes(r.Bytes(), q);
    EXPECT_EQ(q.Points(), 3);
    EXPECT_EQ(q.Tag(), 77);
    EXPECT_EQ(q.Question().GetPlainText(), "Order!");
    EXPECT_EQ(Texts(q.Sequence()), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Texts(q.Trash()), std::vector<std::string>{"junk"});
    EXPECT_EQ(q.SequenceItemsUsed(), 1);
    EXPECT_EQ(q.TrashItemsUsed(), 0);
    EXPECT_EQ(q.SequenceState().Answer(), (std::vector<int32_t>{0, 1}));
  }
}

TEST(SequenceQuestion, DamagedRecords) {
  TSequenceQuestionState s;
  // The count is checked before any element is read; the record ends right after it.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("SequenceQuestionState").Fmt(1).Fmt(1).Int(-1).Bytes(), s); }),
            "ReadIntegerArray: Invalid element count: -1.");
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(StateRecord("SequenceQuestionState", {}, 2).Bytes(), s); }),
            kUnknownFormat);
  // A count far beyond the data is refused before anything is allocated for it.
  EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("SequenceQuestionState").Fmt(1).Fmt(1).Int(1 << 28).Bytes(), s); }),
            "");
  TvkaltSpawnSequenceQuestion a;
  EXPECT_EQ(ErrorOf([&] {
              LoadObjectFromBytes(TRecordBytes("vkaltSpawnSequenceQuestion").Fmt(1).Fmt(1).Int(-7).Bytes(), a);
            }),
            "ReadIntegerArray: Invalid element count: -7.");
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("vkaltSpawnSequenceQuestion").Fmt(1).Fmt(2).Int(0).Bytes(), a); }),
            kUnknownFormat);

  // A well-formed empty state, so that each case below fails only through the format or count it
  // sets.
  const TRecordBytes state = StateRecord("SequenceQuestionState", {});
  struct Case {
    uint16_t Format;
    int32_t SequenceUsed, TrashUsed;
    const char* Message;
  } cases[] = {
      {2, 0, 0, kUnknownFormat},
      {1, -1, 0, "SequenceQuestion.SetSequenceItemsUsed: Invalid argument: -1."},
      {1, 0, -4, "SequenceQuestion.SetTrashItemsUsed: Invalid argument: -4."},
  };
  // Negative counts give the same messages as the setters do, so loading has to refuse them in the
  // same way.
  for (const auto& c : cases) {
    TRecordBytes r = QuestionRecord("SequenceQuestion", state, "q");
    r.Fmt(c.Format).Obj(PackageRecord({})).Int(c.SequenceUsed).Obj(PackageRecord({})).Int(c.TrashUsed);
    TSequenceQuestion q;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), q); }), c.Message);
  }
}

}  // namespace
}  // namespace velk::testing
