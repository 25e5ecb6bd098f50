/*
 * Checks multiple-choice questions end to end: scoring, the stored selection, option editing,
 * permutation, planning and the binary records. MakeQuestion builds a question with its key, and
 * Options reads the texts back for comparison. In planning, modifiers attached to a template act
 * through PrepareInstance, which returns a changed copy and fills a list of alterants. Replaying
 * that list on a fresh clone of the template must give the same stored content. Failures are
 * compared as text through ErrorOf.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QuestionsTestUtil.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"
#include "tech/ClassReg.h"
#include "tech/Resources.h"
#include "tech/SecureRandom.h"

namespace velk::qtest {
namespace {

// Unit path that goes into the expected assertion messages. Assertion(kUnit, n) combines it with a
// number, so the path and each number must agree exactly with what the tested unit reports.
constexpr const char* kUnit = "mod/velkBase/velkBase_Test";

// A question with one option per text; the listed options are right, the fixed ones fixed.
std::unique_ptr<TTestQuestion> MakeQuestion(const std::vector<const char*>& texts, const std::vector<int32_t>& right,
                                            const std::vector<int>& fixed = {}) {
  auto q = std::make_unique<TTestQuestion>();
  // Text goes in through W and comes back through Cp1251ToUtf8, so the literals in the tests can
  // stay UTF-8 while the papers hold Windows-1251.
  q->Question().SetPlainText(W("Выберите"));
  for (const char* t : texts) q->AddAnswer().Paper().SetPlainText(W(t));
  // Runs after the options exist, because Answers(f) refuses an index that is not below the count.
  for (int f : fixed) q->Answers(f).SetFlags(kFixedPositionFlag);
  q->RightAnswer().SelectAnswers(right);
  return q;
}

std::string OptionText(const TTestQuestion& q, int i) { return Cp1251ToUtf8(q.Answers(i).Paper().GetPlainText()); }

// Comparing the whole list checks the number, the order and the texts of the options in one
// expectation.
std::vector<std::string> Options(const TTestQuestion& q) {
  std::vector<std::string> list;
  for (int i = 0; i < q.AnswerCount(); ++i) list.push_back(OptionText(q, i));
  return list;
}

// The caller owns the state. The Selection macro dereferences the returned temporary, whose state
// dies at the end of the full expression, so a test that needs it for several statements keeps the
// pointer instead.
std::unique_ptr<TTestQuestionState> SelectionPtr(const std::vector<int32_t>& indexes) {
  auto s = std::make_unique<TTestQuestionState>();
  s->SelectAnswers(indexes);
  return s;
}
// For use inside one expression only.
#define Selection(...) (*SelectionPtr(__VA_ARGS__))

// ---- scoring ----

struct ScoreCase {
  // Right and Student hold zero-based indexes into the five options a to e that BothModels
  // creates.
  std::vector<int32_t> Right;
  std::vector<int32_t> Student;
  // Full score when the selection equals the key, otherwise 0, even if part of it is right.
  float Dichotomic;
  // Share of the right options that were chosen, dropping to 0 as soon as a wrong one is among
  // them. With key {0, 1, 2}, the selection {0, 2} gives 2/3, while {1, 4} gives 0 although 1 is
  // right.
  float Lax;
};

class ChoiceScoring : public ::testing::TestWithParam<ScoreCase> {};

// One question and one state go through both models, with the model replaced in between, so a
// difference in score can come from the model alone.
TEST_P(ChoiceScoring, BothModels) {
  const ScoreCase& c = GetParam();
  auto q = MakeQuestion({"a", "b", "c", "d", "e"}, c.Right);
  // The pointer is kept in a local because the state is used in two separate statements below.
  auto owned = SelectionPtr(c.Student);
  const TTestQuestionState& s = *owned;
  q->SetEvaluationModel(std::make_unique<TevmDichotomic>());
  EXPECT_FLOAT_EQ(q->Evaluate(s), c.Dichotomic);
  q->SetEvaluationModel(std::make_unique<TevmLax>());
  EXPECT_FLOAT_EQ(q->Evaluate(s), c.Lax);
}

// The empty key is the edge case: with an empty selection both models give 1, not a division by
// zero, and with option 0 chosen both give 0.
INSTANTIATE_TEST_SUITE_P(Cases, ChoiceScoring,
                         ::testing::Values(ScoreCase{{1, 3}, {1, 3}, 1, 1}, ScoreCase{{1, 3}, {1}, 0, 0.5f},
                                           ScoreCase{{1, 3}, {3}, 0, 0.5f}, ScoreCase{{1, 3}, {1, 2}, 0, 0},
                                           ScoreCase{{1, 3}, {}, 0, 0}, ScoreCase{{}, {}, 1, 1},
                                           ScoreCase{{}, {0}, 0, 0}, ScoreCase{{1, 3}, {1, 3, 4}, 0, 0},
                                           ScoreCase{{1, 3}, {0}, 0, 0}, ScoreCase{{0, 1, 2}, {0, 2}, 0, 2.0f / 3},
                                           ScoreCase{{0, 1, 2}, {2}, 0, 1.0f / 3},
                                           // a wrong option after the last right one
                                           ScoreCase{{0, 1, 2}, {1, 4}, 0, 0}));

// Two options are right and both are chosen although the question is marked single choice. The
// full score shows that the flag neither rejects nor shortens such a selection.
TEST(ChoiceQuestion, SingleChoiceDoesNotChangeScoring) {
  auto q = MakeQuestion({"a", "b", "c"}, {0, 2});
  q->SetSingleChoice(true);
  // The commas inside the braces would split the argument of a one-parameter macro; the variadic
  // Selection passes the list on whole.
  EXPECT_FLOAT_EQ(q->Evaluate(Selection({0, 2})), 1.0f);
}

TEST(ChoiceQuestion, EvaluateRefusesIncompatibleStatesAndUnknownModels) {
  auto q = MakeQuestion({"a", "b"}, {1});
  // With two options the valid indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(ErrorOf([&] { q->Evaluate(Selection({2})); }), "Incompatible question state.");
  EXPECT_EQ(ErrorOf([&] { q->Evaluate(Selection({-1})); }), "Incompatible question state.");
  TSimpleQuestionState other;
  // A state of another question class is refused with the same message as an index out of range.
  EXPECT_EQ(ErrorOf([&] { q->Evaluate(other); }), "Incompatible question state.");
  EXPECT_TRUE(q->IsStateCompatible(Selection({0, 1})));
  // The setter accepts a null model; the failure comes later, in Evaluate. The selection {1} is
  // valid, so the missing model is what the next expectation meets.
  q->SetEvaluationModel(nullptr);
  EXPECT_EQ(ErrorOf([&] { q->Evaluate(Selection({1})); }), Assertion(kUnit, 295));
  // The state is checked first.
  EXPECT_EQ(ErrorOf([&] { q->Evaluate(Selection({5})); }), "Incompatible question state.");
}

// ---- answer state ----

TEST(ChoiceState, SelectionStaysAscendingAndNotifiesOnlyOnChange) {
  TTestQuestionState s;
  TNotifyCounter counter;
  s.AddListener(&counter);
  s.SelectAnswer(3);
  s.SelectAnswer(1);
  s.SelectAnswer(3);
  // Three calls but two notifications: the second selection of 3 finds it already present.
  EXPECT_EQ(counter.Count, 2);
  // SelectAnswers adds to the selection instead of replacing it. From {1, 3} the new members are
  // 0, 2 and 4, and they are reported together. The later call with {0, 4} adds nothing, stays
  // silent and leaves all five selected.
  s.SelectAnswers({4, 0, 1, 2});
  EXPECT_EQ(counter.Count, 3) << "one change for the whole list";
  s.SelectAnswers({0, 4});
  EXPECT_EQ(counter.Count, 3);
  EXPECT_EQ(s.AnswerList(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  s.UnselectAnswer(2);
  // Option 7 was not selected, so this is neither an error nor a change; the count grows by one
  // for option 2 alone.
  s.UnselectAnswer(7);
  EXPECT_EQ(counter.Count, 4);
  EXPECT_TRUE(s.IsAnswerSelected(3));
  EXPECT_FALSE(s.IsAnswerSelected(2));
  // Answers takes a position in the ascending selection, not an option index. After 2 is removed
  // the list is {0, 1, 3, 4}, so position 3 holds option 4.
  EXPECT_EQ(s.Answers(0), 0);
  EXPECT_EQ(s.Answers(3), 4);
  EXPECT_EQ(ErrorOf([&] { s.Answers(4); }), "TestQuestionState: Bad answer index 4 (count=4).");
  EXPECT_EQ(ErrorOf([&] { s.Answers(-1); }), "TestQuestionState: Bad answer index -1 (count=4).");
  s.ClearAnswers();
  // The second call finds an empty selection and sends no notification.
  s.ClearAnswers();
  EXPECT_EQ(counter.Count, 5);
  EXPECT_EQ(s.AnswerCount(), 0);
}

TEST(ChoiceState, RecordRoundTripsAndRefusesUnsortedValues) {
  auto owned = SelectionPtr({0, 2, 7});
  const TTestQuestionState& s = *owned;
  const std::string bytes = SaveObjectToBytes(s);
  // The data area holds two format numbers, the count and then the indexes in ascending order.
  // Both sides are cut down to that area, so the placeholder name "x" does not affect the
  // comparison.
  EXPECT_EQ(TRecordBytes::DataArea(bytes), TRecordBytes("x").Fmt(1).Fmt(1).Int(3).Int(0).Int(2).Int(7).Data());
  TTestQuestionState back;
  LoadObjectFromBytes(bytes, back);
  EXPECT_EQ(back.AnswerList(), s.AnswerList());

  // Each value must be greater than the one before it. {2, 2} stops at the repeat and {1, 3, 0} at
  // the 0, and Kept lists what had been accepted by then.
  struct Case {
    std::vector<int32_t> Values;
    std::vector<int32_t> Kept;
  } cases[] = {{{2, 2}, {2}}, {{1, 3, 0}, {1, 3}}, {{5, -1}, {5}}};
  for (const Case& c : cases) {
    TRecordBytes r("TestQuestionState");
    // The written count matches the values present, so the error comes from their order and not
    // from running out of data.
    r.Fmt(1).Fmt(1).Int(int32_t(c.Values.size()));
    for (int32_t v : c.Values) r.Int(v);
    TTestQuestionState t;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), t); }), "TestQuestionState.LoadDataInternal: Invalid input.");
    EXPECT_EQ(t.AnswerList(), c.Kept) << "the values read so far stay";
  }
  TTestQuestionState t;
  // The second format number is the one under test: 2 is refused here, while 0 and 1 load. The
  // same object is loaded again afterwards, so a refused record must leave it usable.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("TestQuestionState").Fmt(1).Fmt(2).Int(0).Bytes(), t); }),
            kUnknownFormat);
  // Version 0 has the same layout; a count larger than the values present fails cleanly.
  LoadObjectFromBytes(TRecordBytes("TestQuestionState").Fmt(1).Fmt(0).Int(1).Int(4).Bytes(), t);
  EXPECT_EQ(t.AnswerList(), std::vector<int32_t>{4});
  EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("TestQuestionState").Fmt(1).Fmt(1).Int(1000000000).Int(1).Bytes(), t); }),
            "");
}

// ---- options ----

TEST(ChoiceQuestion, NewQuestionAndOptionAccess) {
  TTestQuestion q;
  EXPECT_EQ(q.AnswerCount(), 0);
  EXPECT_FALSE(q.SingleChoice());
  EXPECT_EQ(q.RightAnswer().AnswerCount(), 0);
  EXPECT_EQ(q.EvaluationModel()->StorableName(), "evmDichotomic");
  EXPECT_EQ(&q.GetStateClass(), &TTestQuestionState::StaticClassInfo());
  EXPECT_EQ(q.GetViewerClassName(), "TestQuestionForm");
  EXPECT_EQ(ErrorOf([&] { q.Answers(0); }), "Bad answer index 0 (count=0).");
  TNotifyCounter counter;
  q.AddListener(&counter);
  // The reference is used again after a second option has been added, so growing the list must not
  // move existing options in memory.
  TTestAnswer& a = q.AddAnswer();
  EXPECT_EQ(counter.Count, 1);
  EXPECT_EQ(&a.Question(), &q);
  EXPECT_EQ(a.Index(), 0);
  EXPECT_EQ(q.AddAnswer().Index(), 1);
  a.Paper().SetPlainText("x");
  // Two added options and one text change make three notifications.
  EXPECT_EQ(counter.Count, 3) << "a change of an option's paper is a change of the question";
  // Writing a value that is already held sends nothing, so the count stays at 3. The two real
  // changes that follow raise it to 5.
  a.SetFlags(0);
  q.SetSingleChoice(false);
  EXPECT_EQ(counter.Count, 3);
  a.SetFlags(0x8001);
  q.SetSingleChoice(true);
  EXPECT_EQ(counter.Count, 5);
  EXPECT_EQ(ErrorOf([&] { q.Answers(-1); }), "Bad answer index -1 (count=2).");
  EXPECT_EQ(ErrorOf([&] { q.Answers(2); }), "Bad answer index 2 (count=2).");
}

// The first argument is a mask and the second the value wanted under it: an option matches when
// its flags ANDed with the mask equal that value. The flags here are 0, 1, 3 and 0x10, so (1, 0)
// matches a and d, while (3, 1) matches b but not c.
TEST(ChoiceQuestion, FlagQueries) {
  auto q = MakeQuestion({"a", "b", "c", "d"}, {});
  q->Answers(1).SetFlags(1);
  q->Answers(2).SetFlags(3);
  q->Answers(3).SetFlags(0x10);
  EXPECT_EQ(q->CountAnswersWithFlags(1, 0), 2);
  EXPECT_EQ(q->CountAnswersWithFlags(2, 2), 1);
  EXPECT_EQ(q->FindAnswerWithFlags(2, 2), 2);
  EXPECT_EQ(q->FindAnswerWithFlags(0x10, 0x10), 3);
  // No option has this bit, and the search reports that with -1 instead of an error.
  EXPECT_EQ(q->FindAnswerWithFlags(4, 4), -1);
  EXPECT_FALSE(q->HasAnswerWithFlags(4, 4));
  EXPECT_TRUE(q->HasAnswerWithFlags(3, 1));
}

// The key {0, 2, 3} stores positions, so a removal must drop the removed index and lower those
// above it. Removing 0 gives {1, 2}. Removing 1, which is not right, gives {0, 1, 2}. Removing 3
// leaves {0, 2}.
TEST(ChoiceQuestion, RemovingAnOptionKeepsTheRightAnswerInStep) {
  struct Case {
    int Removed;
    std::vector<int32_t> Right;
    std::vector<std::string> Texts;
  } cases[] = {{0, {1, 2}, {"b", "c", "d"}}, {1, {0, 1, 2}, {"a", "c", "d"}}, {3, {0, 2}, {"a", "b", "c"}}};
  for (const Case& c : cases) {
    auto q = MakeQuestion({"a", "b", "c", "d"}, {0, 2, 3});
    TNotifyCounter counter;
    q->AddListener(&counter);
    q->RemoveAnswer(c.Removed);
    // The option list and the key may both change, yet listeners hear of it once.
    EXPECT_EQ(counter.Count, 1) << "one notification for the whole removal";
    EXPECT_EQ(q->RightAnswer().AnswerList(), c.Right) << c.Removed;
    EXPECT_EQ(Options(*q), c.Texts);
  }
  auto q = MakeQuestion({"a"}, {0});
  EXPECT_EQ(ErrorOf([&] { q->RemoveAnswer(1); }), "Bad answer index 1 (count=1).");
}

TEST(ChoiceQuestion, ClearHidesTheKeyAndKeepsTheOptions) {
  auto q = MakeQuestion({"a", "b", "c"}, {1});
  q->Answers(0).SetFlags(0x8003);
  q->SetTag(5);
  // The paper takes ownership of the picture and the raw pointer stays for later checks. It is
  // read after Clear, so Clear must keep the picture object and empty only its source.
  auto* picture = static_cast<TGPO*>(q->Answers(2).Paper().Add(std::make_unique<TGPO>()));
  picture->SetPicture(kPngPictureFormat, std::string_view("png"));
  picture->SetSource("pasted source");
  q->Clear();
  EXPECT_EQ(picture->GetSource(), "") << "the options' pasted sources are dropped too";
  EXPECT_EQ(q->RightAnswer().AnswerCount(), 0);
  EXPECT_EQ(q->Answers(0).Flags(), 0);
  EXPECT_EQ(Options(*q), (std::vector<std::string>{"a", "b", "c"}));
  // Clear also removes the evaluation model, so Evaluate on a cleared question ends in an
  // assertion until a model is set again.
  EXPECT_EQ(q->EvaluationModel(), nullptr);
  EXPECT_EQ(q->Tag(), 0);
}

TEST(ChoiceQuestion, ReplaceTextCountsQuestionAndOptions) {
  auto q = MakeQuestion({"$(x) и $(X)", "нет", "$(x)"}, {});
  q->Question().SetPlainText("$(x)?");
  // The match ignores case: option 0 counts twice for $(x) and $(X), option 2 once and the
  // question text once, four in all.
  EXPECT_EQ(q->ReplaceText("$(x)", "7"), 4);
  EXPECT_EQ(Options(*q), (std::vector<std::string>{"7 и 7", "нет", "7"}));
  EXPECT_EQ(q->Question().GetPlainText(), "7?");
}

// ---- permutation of the options ----

TEST(ChoiceQuestion, PermutationMovesOnlyMovableOptionsAndTheRightAnswerFollows) {
  auto q = MakeQuestion({"A", "B", "C", "D"}, {0, 3}, {1});
  // Entry k names the movable option that goes into the k-th movable place. B is fixed, so the
  // movable ones are A, C, D at positions 0, 2, 3. {2, 0, 1} puts D at 0, A at 2 and C at 3. The
  // right options A and D now stand at 2 and 0, which the key stores as {0, 2}.
  q->ApplyAnswerPermutation({2, 0, 1});
  EXPECT_EQ(Options(*q), (std::vector<std::string>{"D", "B", "A", "C"}));
  EXPECT_EQ(q->RightAnswer().AnswerList(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(q->Answers(1).Flags(), kFixedPositionFlag);
}

TEST(ChoiceQuestion, BadPermutationsFailBeforeAnythingChanges) {
  // Four options with one fixed leave three movable, so lengths 0, 2 and 4 are all wrong.
  const std::vector<std::vector<int32_t>> wrongLength = {{}, {0, 1}, {0, 1, 2, 3}};
  for (const auto& p : wrongLength) {
    auto q = MakeQuestion({"A", "B", "C", "D"}, {0}, {1});
    EXPECT_EQ(ErrorOf([&] { q->ApplyAnswerPermutation(p); }), Assertion(kUnit, 424));
  }
  // The length is right but the content is not: a repeated entry, or one outside 0 to 2. The tests
  // ask for an error without fixing its text.
  const std::vector<std::vector<int32_t>> notPermutations = {{0, 0, 1}, {0, 1, 3}, {-1, 0, 1}, {2, 1, 1000000}};
  for (const auto& p : notPermutations) {
    auto q = MakeQuestion({"A", "B", "C", "D"}, {0}, {1});
    EXPECT_NE(ErrorOf([&] { q->ApplyAnswerPermutation(p); }), "");
    // Options and key are still as built, so the list has to be checked in full before the first
    // option moves.
    EXPECT_EQ(Options(*q), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(q->RightAnswer().AnswerList(), std::vector<int32_t>{0});
  }
  // One movable option: nothing to do, whatever its single entry says.
  auto q = MakeQuestion({"A", "B"}, {0}, {1});
  q->ApplyAnswerPermutation({0});
  EXPECT_EQ(Options(*q), (std::vector<std::string>{"A", "B"}));
}

// ---- no-correct-answer option ----

TEST(ChoiceQuestion, NoCorrectAnswerOptionIsLastFixedAndNeverRight) {
  auto q = MakeQuestion({"a", "b"}, {1});
  q->AddNoCorrectAnswerOption();
  ASSERT_EQ(q->AnswerCount(), 3);
  EXPECT_EQ(q->Answers(2).Flags(), 3);
  EXPECT_EQ(OptionText(*q, 2), "Среди предложенных вариантов нет верного.");
  // Adding the option leaves the key alone; b remains the one right option.
  EXPECT_EQ(q->RightAnswer().AnswerList(), std::vector<int32_t>{1});
}

// ---- modifiers during planning ----

// Seeded by each test; back to the unseeded state afterwards.
class ChoicePlanning : public ::testing::Test {
 protected:
  // GoogleTest constructs a new fixture for each test, so the seed is applied anew each time.
  // Tests that check exact draws seed again right before drawing.
  TDeterministicRandom Seeded_{"choice planning"};
};

TEST_F(ChoicePlanning, SingleChoiceHint) {
  {
    auto q = MakeQuestion({"a", "b", "c"}, {2});
    TvkAlterantList alterants;
    auto copy = q->PrepareInstance(alterants);
    // No modifier was attached: planning itself records the hint when exactly one option is right
    // and the question is not yet marked single choice.
    ASSERT_EQ(alterants.AlterantCount(), 1);
    auto* a = dynamic_cast<TvkaltSingleChoice*>(&alterants.GetAlterant(0));
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->SingleChoice());
    EXPECT_TRUE(static_cast<TTestQuestion&>(*copy).SingleChoice());
    EXPECT_FALSE(q->SingleChoice()) << "the template is not changed";
  }
  {
    auto q = MakeQuestion({"a", "b", "c"}, {2});
    q->Modifiers().Add(std::make_unique<TvkmodNoSingleChoiceHint>());
    TvkAlterantList alterants;
    auto copy = q->PrepareInstance(alterants);
    // The hint is still recorded first. The modifier then adds a second alterant that switches the
    // flag off again, so their order decides the result.
    ASSERT_EQ(alterants.AlterantCount(), 2);
    EXPECT_FALSE(static_cast<TvkaltSingleChoice&>(alterants.GetAlterant(1)).SingleChoice());
    EXPECT_FALSE(static_cast<TTestQuestion&>(*copy).SingleChoice());
  }
  struct Case {
    std::vector<int32_t> Right;
    // No hint is recorded for two right options, for none, or when the flag is already set; the
    // copy then keeps the template's flag.
    bool Single;
  } none[] = {{{0, 1}, false}, {{}, false}, {{1}, true}};
  for (const Case& c : none) {
    auto q = MakeQuestion({"a", "b", "c"}, c.Right);
    q->SetSingleChoice(c.Single);
    TvkAlterantList alterants;
    auto copy = q->PrepareInstance(alterants);
    EXPECT_EQ(alterants.AlterantCount(), 0);
    EXPECT_EQ(static_cast<TTestQuestion&>(*copy).SingleChoice(), c.Single);
  }
}

TEST_F(ChoicePlanning, ShuffleDrawsThePermutationFromTheGenerator) {
  // Options A..E with B fixed: four movable options.
  auto q = MakeQuestion({"A", "B", "C", "D", "E"}, {0, 1}, {1});
  // With two right options and the flag already set no hint is recorded, which leaves the shuffle
  // as the single alterant.
  q->SetSingleChoice(true);
  q->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  // Seeding directly before PrepareInstance gives the manual draws below the same starting point.
  // An additional draw ahead of the shuffle would change the permutation and fail the test.
  SeedRandomDeterministic("choice shuffle");
  TvkAlterantList alterants;
  auto copy = q->PrepareInstance(alterants);

  // The same draws by hand: 0..3, item i exchanged with item RandomBelow(i + 1), i = 3, 2, 1.
  SeedRandomDeterministic("choice shuffle");
  std::vector<int32_t> p = {0, 1, 2, 3};
  // RandomBelow(i + 1) can return i itself, so an item may stay in place. The loop must run from
  // the top down, since another order would use the same draws for different exchanges.
  for (int i = 3; i >= 1; --i) std::swap(p[size_t(i)], p[size_t(RandomBelow(i + 1))]);

  ASSERT_EQ(alterants.AlterantCount(), 1);
  auto* shuffle = dynamic_cast<TvkaltShuffle*>(&alterants.GetAlterant(0));
  ASSERT_NE(shuffle, nullptr);
  EXPECT_EQ(shuffle->Permutation(), p);
  // B is left out because the permutation counts movable options only. For example, p = {1, 0, 2,
  // 3} would give C, B, A, D, E.
  const std::vector<std::string> movable = {"A", "C", "D", "E"};
  const std::vector<std::string> expected = {movable[size_t(p[0])], "B", movable[size_t(p[1])], movable[size_t(p[2])],
                                             movable[size_t(p[3])]};
  auto& c = static_cast<TTestQuestion&>(*copy);
  EXPECT_EQ(Options(c), expected);
  // A follows its option; B stays right at position 1.
  std::vector<int32_t> right;
  // Walking the positions upwards yields an ascending list, the order in which AnswerList returns
  // the key.
  for (int i = 0; i < 5; ++i)
    if (expected[size_t(i)] == "A" || expected[size_t(i)] == "B") right.push_back(i);
  EXPECT_EQ(c.RightAnswer().AnswerList(), right);

  // Replaying the list on a fresh clone gives the same copy.
  std::unique_ptr<TQuestion> replay = q->Clone();
  // The replay starts from the template, not from the finished copy, and takes the permutation
  // from the recorded alterant.
  alterants.ReplayAll(replay);
  EXPECT_TRUE(SameStoredContent(*replay, *copy));
}

TEST_F(ChoicePlanning, ShuffleWithAtMostOneMovableOptionRecordsNothing) {
  SeedRandomDeterministic("x");
  std::vector<std::unique_ptr<TTestQuestion>> questions;
  // Two of three options are fixed, leaving one to move; the other questions have one option and
  // none. Their keys hold two right options or none, so no single choice hint is recorded either.
  questions.push_back(MakeQuestion({"a", "b", "c"}, {0, 1}, {0, 2}));
  questions.push_back(MakeQuestion({"a"}, {}));
  questions.push_back(MakeQuestion({}, {}));
  for (auto& q : questions) {
    q->Modifiers().Add(std::make_unique<TvkmodShuffle>());
    TvkAlterantList alterants;
    q->PrepareInstance(alterants);
    EXPECT_EQ(alterants.AlterantCount(), 0);
  }
}

TEST_F(ChoicePlanning, NoCorrectAnswerThenShuffleKeepsTheOptionLast) {
  auto q = MakeQuestion({"a", "b", "c"}, {0, 1});
  // Modifiers run in the order they are added. The first adds the option, the shuffle then has to
  // leave it in place, and the third must notice that it is already there.
  q->Modifiers().Add(std::make_unique<TvkmodNoCorrectAnswer>());
  q->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  q->Modifiers().Add(std::make_unique<TvkmodNoCorrectAnswer>());
  SeedRandomDeterministic("nca");
  TvkAlterantList alterants;
  auto copy = q->PrepareInstance(alterants);
  ASSERT_EQ(alterants.AlterantCount(), 2) << "the second modifier finds the option present";
  EXPECT_NE(dynamic_cast<TvkaltNoCorrectAnswer*>(&alterants.GetAlterant(0)), nullptr);
  // The copy has four options by now, but the added one is fixed, so the permutation covers three.
  EXPECT_EQ(static_cast<TvkaltShuffle&>(alterants.GetAlterant(1)).Permutation().size(), 3u);
  auto& c = static_cast<TTestQuestion&>(*copy);
  ASSERT_EQ(c.AnswerCount(), 4);
  EXPECT_EQ(OptionText(c, 3), "Среди предложенных вариантов нет верного.");
  EXPECT_FALSE(c.RightAnswer().IsAnswerSelected(3));
  EXPECT_EQ(c.RightAnswer().AnswerCount(), 2);
  // The list, stored and read back as an archive would, rebuilds the same copy.
  auto stored = Reloaded(alterants);
  std::unique_ptr<TQuestion> replay = q->Clone();
  stored->ReplayAll(replay);
  EXPECT_TRUE(SameStoredContent(*replay, *copy));
}

TEST_F(ChoicePlanning, SetNoCorrectAnswerContent) {
  TvkmodSetNoCorrectAnswerContent m;
  EXPECT_EQ(Cp1251ToUtf8(m.Content().GetPlainText()), "Среди предложенных вариантов нет верного.");
  {
    // Without such an option, or with the same content already: nothing.
    auto plain = MakeQuestion({"a", "b"}, {0});
    // This option receives the default text, which equals the modifier's own default content, so
    // there is nothing to replace.
    auto same = MakeQuestion({"a", "b"}, {0});
    same->AddNoCorrectAnswerOption();
    for (TTestQuestion* q : {plain.get(), same.get()}) {
      std::unique_ptr<TQuestion> copy = q->Clone();
      TvkAlterantList alterants;
      // Apply is called directly instead of through PrepareInstance. With one right option,
      // planning would also record the single choice hint and spoil the count.
      m.Apply(copy, alterants);
      EXPECT_EQ(alterants.AlterantCount(), 0);
    }
  }
  m.Content().SetPlainText(W("Все варианты неверны"));
  auto q = MakeQuestion({"a", "b", "c"}, {0});
  // The flagged option is in the middle, which shows that the modifier finds its target by flag
  // and not by taking the last position.
  q->Answers(1).SetFlags(kNoCorrectAnswerOptionFlag);
  std::unique_ptr<TQuestion> copy = q->Clone();
  TvkAlterantList alterants;
  m.Apply(copy, alterants);
  ASSERT_EQ(alterants.AlterantCount(), 1);
  auto& a = static_cast<TvkaltSetTestAnswerContent&>(alterants.GetAlterant(0));
  EXPECT_EQ(a.AnswerIndex(), 1);
  EXPECT_EQ(Cp1251ToUtf8(a.Content().GetPlainText()), "Все варианты неверны");
  EXPECT_EQ(Options(static_cast<TTestQuestion&>(*copy)), (std::vector<std::string>{"a", "Все варианты неверны", "c"}));
  auto* picture = static_cast<TGPO*>(m.Content().Add(std::make_unique<TGPO>()));
  picture->SetPicture(kPngPictureFormat, std::string_view("png"));
  picture->SetSource("pasted source");
  m.DiscardSources();
  EXPECT_EQ(picture->GetSource(), "");
  // A recorded alterant has to replay the same way later, so editing the modifier after it was
  // applied must not reach the alterant's content.
  m.Content().SetPlainText("y");
  EXPECT_EQ(Cp1251ToUtf8(a.Content().GetPlainText()), "Все варианты неверны") << "the alterant holds a copy";
}

// A modifier that meets another question class does nothing and records nothing. Alterants behave
// differently: applied to the wrong class, they fail an assertion, as the next test shows.
TEST_F(ChoicePlanning, ModifiersLeaveOtherQuestionTypesAlone) {
  TSimpleQuestion simple;
  simple.SetDefaultContent();
  std::vector<std::unique_ptr<TvkModifier>> modifiers;
  modifiers.push_back(std::make_unique<TvkmodShuffle>());
  modifiers.push_back(std::make_unique<TvkmodNoCorrectAnswer>());
  modifiers.push_back(std::make_unique<TvkmodNoSingleChoiceHint>());
  modifiers.push_back(std::make_unique<TvkmodSetNoCorrectAnswerContent>());
  for (auto& m : modifiers) {
    std::unique_ptr<TQuestion> copy = simple.Clone();
    TvkAlterantList alterants;
    m->Apply(copy, alterants);
    EXPECT_EQ(alterants.AlterantCount(), 0) << m->StorableName();
  }
}

// ---- alterants from records ----

TEST(ChoiceAlterants, ApplyToAnotherClassIsAnAssertionFailure) {
  TvkaltShuffle shuffle;
  TvkaltNoCorrectAnswer nca;
  TvkaltSingleChoice single;
  TvkaltSetTestAnswerContent content;
  // A new alterant starts with index -1, which is an error of its own. Setting 0 leaves the wrong
  // class as the reason for the failure.
  content.SetAnswerIndex(0);
  struct Case {
    TvkAlterant* Alterant;
    int Line;
  } cases[] = {{&shuffle, 868}, {&nca, 938}, {&single, 989}, {&content, 1193}};
  for (const Case& c : cases) {
    std::unique_ptr<TQuestion> copy = std::make_unique<TSimpleQuestion>();
    EXPECT_EQ(ErrorOf([&] { c.Alterant->ApplyTo(copy); }), Assertion(kUnit, c.Line)) << c.Alterant->StorableName();
  }
}

// Separate assertions cover the two ends of the range. With three options, -1 fails the first, 3
// and INT32_MAX fail the second, and 2 is the last index that applies.
TEST(ChoiceAlterants, StoredIndexesAreCheckedAgainstTheCopy) {
  struct Case {
    int32_t Index;
    std::string Error;
  } cases[] = {{-1, Assertion(kUnit, 1195)}, {3, Assertion(kUnit, 1196)}, {INT32_MAX, Assertion(kUnit, 1196)},
               {2, ""}};
  for (const Case& c : cases) {
    std::unique_ptr<TQuestion> copy = MakeQuestion({"a", "b", "c"}, {});
    TvkaltSetTestAnswerContent a;
    a.SetAnswerIndex(c.Index);
    a.Content().SetPlainText("new");
    EXPECT_EQ(ErrorOf([&] { a.ApplyTo(copy); }), c.Error) << c.Index;
  }
  // A shuffle read from a record against a copy with another number of movable options.
  TRecordBytes r("vkaltShuffle");
  // Loading accepts this list of three because the record says nothing about the question it
  // belongs to. The mismatch shows up in ApplyTo, against four movable options, with the same
  // assertion as a direct ApplyAnswerPermutation call.
  r.Fmt(1).Fmt(1).Int(3).Int(0).Int(2).Int(1);
  TvkaltShuffle shuffle;
  LoadObjectFromBytes(r.Bytes(), shuffle);
  EXPECT_EQ(shuffle.Permutation(), (std::vector<int32_t>{0, 2, 1}));
  std::unique_ptr<TQuestion> copy = MakeQuestion({"a", "b", "c", "d"}, {});
  EXPECT_EQ(ErrorOf([&] { shuffle.ApplyTo(copy); }), Assertion(kUnit, 424));
  TvkaltShuffle negative;
  // A negative element count is refused while reading. The option count of a TestQuestion record
  // is treated differently: there a negative value reads as no options.
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("vkaltShuffle").Fmt(1).Fmt(1).Int(-1).Bytes(), negative); }),
            "ReadIntegerArray: Invalid element count: -1.");
}

// ---- records ----

TEST(ChoiceRecords, EveryClassRoundTrips) {
  auto q = MakeQuestion({"a", "b", "c"}, {0, 2}, {1});
  q->Answers(2).SetFlags(0x8002);
  q->SetSingleChoice(true);
  q->Modifiers().Add(std::make_unique<TvkmodShuffle>());
  q->Modifiers().Add(std::make_unique<TvkmodNoCorrectAnswer>());
  q->Modifiers().Add(std::make_unique<TvkmodNoSingleChoiceHint>());
  auto content = std::make_unique<TvkmodSetNoCorrectAnswerContent>();
  content->Content().SetPlainText("other");
  q->Modifiers().Add(std::move(content));
  auto back = Reloaded(*q);
  EXPECT_TRUE(SameStoredContent(*q, *back));
  EXPECT_EQ(Options(*back), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(back->Answers(2).Flags(), 0x8002) << "unknown bits are kept";
  EXPECT_TRUE(back->SingleChoice());
  EXPECT_EQ(back->RightAnswer().AnswerList(), (std::vector<int32_t>{0, 2}));
  // The count is asserted first because the next check casts the modifier at index 3 by position,
  // which relies on the stored order being kept.
  ASSERT_EQ(back->Modifiers().ModifierCount(), 4);
  EXPECT_EQ(Cp1251ToUtf8(static_cast<TvkmodSetNoCorrectAnswerContent&>(back->Modifiers().GetModifier(3))
                             .Content()
                             .GetPlainText()),
            "other");

  TvkAlterantList alterants;
  auto shuffle = std::make_unique<TvkaltShuffle>();
  shuffle->SetPermutation({1, 0});
  alterants.Add(std::move(shuffle));
  alterants.Add(std::make_unique<TvkaltNoCorrectAnswer>());
  auto single = std::make_unique<TvkaltSingleChoice>();
  single->SetSingleChoice(true);
  alterants.Add(std::move(single));
  auto set = std::make_unique<TvkaltSetTestAnswerContent>();
  set->SetAnswerIndex(2);
  set->Content().SetPlainText("z");
  alterants.Add(std::move(set));
  auto list = Reloaded(alterants);
  EXPECT_TRUE(SameStoredContent(alterants, *list));
  EXPECT_EQ(static_cast<TvkaltShuffle&>(list->GetAlterant(0)).Permutation(), (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(static_cast<TvkaltSingleChoice&>(list->GetAlterant(2)).SingleChoice());
  EXPECT_EQ(static_cast<TvkaltSetTestAnswerContent&>(list->GetAlterant(3)).AnswerIndex(), 2);
  // The initial index is one that ApplyTo refuses, so an alterant whose index was not set fails
  // instead of changing option 0.
  EXPECT_EQ(TvkaltSetTestAnswerContent().AnswerIndex(), -1);
}

TEST(ChoiceRecords, OwnElementsAreWrittenInOrder) {
  TvkaltShuffle shuffle;
  shuffle.SetPermutation({2, 0, 1});
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(shuffle)),
            TRecordBytes("x").Fmt(1).Fmt(1).Int(3).Int(2).Int(0).Int(1).Data());
  TvkaltSingleChoice single;
  single.SetSingleChoice(true);
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(single)), TRecordBytes("x").Fmt(1).Fmt(1).Bln(true).Data());
  TvkaltSetTestAnswerContent set;
  set.SetAnswerIndex(4);
  // The content is embedded as a complete saved paper, its own record header included, directly
  // after the index.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(set)),
            TRecordBytes("x").Fmt(1).Fmt(1).Int(4).Raw(SaveObjectToBytes(TPaper())).Data());
  TvkmodShuffle m;
  // This modifier has no fields of its own, so its data area consists of the two format numbers
  // alone.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(m)), TRecordBytes("x").Fmt(1).Fmt(1).Data());
}

// Builds an option record in the layout of the given version: paper, two bytes of flags and, below
// version 2, one more string. The flags are copied in the machine's byte order.
TRecordBytes AnswerRecord(uint16_t version, const char* text, uint16_t flags) {
  TRecordBytes a("TestAnswer");
  a.Fmt(version).Raw(PaperRecord(text));
  a.Raw(std::string(reinterpret_cast<const char*>(&flags), 2));
  // A reader has to consume this string in versions 0 and 1; otherwise the next option would be
  // read from the wrong place.
  if (version < 2) a.Str("old");
  return a;
}

TEST(ChoiceRecords, OlderVersionsLoadAndNewerAreRefused) {
  // Question and option versions are independent, so each accepted pair is tried, six in all, and
  // must give the same question.
  for (uint16_t qv : {0, 1}) {
    for (uint16_t av : {0, 1, 2}) {
      TRecordBytes state("TestQuestionState");
      // One selected index with the value 1, which makes the second option the right one.
      state.Fmt(1).Fmt(1).Int(1).Int(1);
      TRecordBytes r("TestQuestion");
      QuestionBase(r, state).Fmt(qv).Bln(true).Int(2).Obj(AnswerRecord(av, "один", 1)).Obj(AnswerRecord(av, "два", 0x8002));
      TTestQuestion q;
      LoadObjectFromBytes(r.Bytes(), q);
      EXPECT_EQ(Options(q), (std::vector<std::string>{"один", "два"})) << qv << "/" << av;
      EXPECT_EQ(q.Answers(0).Flags(), 1);
      EXPECT_EQ(q.Answers(1).Flags(), 0x8002);
      EXPECT_TRUE(q.SingleChoice());
      EXPECT_EQ(q.RightAnswer().AnswerList(), std::vector<int32_t>{1});
      EXPECT_EQ(Cp1251ToUtf8(q.Question().GetPlainText()), "Вопрос");
    }
  }
  TRecordBytes state("TestQuestionState");
  state.Fmt(1).Fmt(1).Int(0);
  {
    TRecordBytes r("TestQuestion");
    QuestionBase(r, state).Fmt(1).Bln(false).Int(-5);
    TTestQuestion q;
    // The option added before loading makes the clearing visible; without it a count of 0 would
    // prove nothing.
    q.AddAnswer();
    LoadObjectFromBytes(r.Bytes(), q);
    EXPECT_EQ(q.AnswerCount(), 0) << "a negative count reads no option, and reading clears the list";
  }
  {
    TRecordBytes r("TestQuestion");
    QuestionBase(r, state).Fmt(2).Bln(false).Int(0);
    TTestQuestion q;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), q); }), kUnknownFormat);
  }
  {
    TRecordBytes r("TestQuestion");
    // The question version is accepted here, so the refusal comes from the nested option record
    // with version 3.
    QuestionBase(r, state).Fmt(1).Bln(false).Int(1).Obj(AnswerRecord(3, "x", 0));
    TTestQuestion q;
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), q); }), kUnknownFormat);
  }
  {
    // A count far beyond the records present fails when they run out.
    TRecordBytes r("TestQuestion");
    QuestionBase(r, state).Fmt(1).Bln(false).Int(2000000000).Obj(AnswerRecord(2, "x", 0));
    TTestQuestion q;
    EXPECT_NE(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), q); }), "");
  }
  // Modifiers and alterants of version 0 have the layout of version 1; version 2 is refused.
  TvkaltSingleChoice single;
  LoadObjectFromBytes(TRecordBytes("vkaltSingleChoice").Fmt(1).Fmt(0).Bln(true).Bytes(), single);
  EXPECT_TRUE(single.SingleChoice());
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("vkaltSingleChoice").Fmt(1).Fmt(2).Bln(true).Bytes(), single); }),
            kUnknownFormat);
  TvkaltSetTestAnswerContent set;
  LoadObjectFromBytes(TRecordBytes("vkaltSetTestAnswerContent").Fmt(1).Fmt(0).Int(3).Raw(PaperRecord("c")).Bytes(), set);
  EXPECT_EQ(set.AnswerIndex(), 3);
  TvkaltNoCorrectAnswer nca;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("vkaltNoCorrectAnswer").Fmt(1).Fmt(2).Bytes(), nca); }),
            kUnknownFormat);
  TvkmodNoCorrectAnswer mnca;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("vkmodNoCorrectAnswer").Fmt(1).Fmt(2).Bytes(), mnca); }),
            kUnknownFormat);
}

TEST(ChoiceRecords, RegisteredInOrderWithTheirMetadata) {
  const char* names[] = {"vkaltNoCorrectAnswer", "vkaltShuffle",           "vkaltSingleChoice",
                         "vkmodNoCorrectAnswer", "vkmodNoSingleChoiceHint", "vkmodShuffle",
                         "TestQuestion",         "TestQuestionState",       "vkmodSetNoCorrectAnswerContent",
                         "vkaltSetTestAnswerContent"};
  // Starting at -1 lets the first class have index 0. Indexes must grow along the list but need
  // not be adjacent, so other classes may be registered in between.
  int previous = -1;
  for (const char* n : names) {
    const int i = ClassRegistry().IndexOf(n);
    EXPECT_GT(i, previous) << n;
    previous = i;
  }
  // Creates the question from its registered name alone, and the cast confirms which class that
  // name leads to.
  auto q = TQuestion::CreateQuestion("TestQuestion");
  EXPECT_NE(dynamic_cast<TTestQuestion*>(q.get()), nullptr);
  const TClassDescriptor& d = ClassRegistry().GetDescriptor("vkmodNoCorrectAnswer");
  EXPECT_EQ(Cp1251ToUtf8(d.GetCategory("catModifier").GetProperty("Title").Value),
            "Добавление варианта \"Верных ответов нет\"");
}

}  // namespace
}  // namespace velk::qtest
