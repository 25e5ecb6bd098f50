/*
 * Checks what the problem predicate and the text search predicate report for five question types:
 * sequence, bind, arrange, choice and typed answers. Builder functions assemble a question from
 * short literals, Run passes it to VerifyPredicate, and Describe turns the resulting markers into
 * text lines. Tests compare these lines as an ordered list, so the order in which markers are
 * produced is checked along with their content. Problem cases are tables run through one
 * parameterized test, while text searches and marker index checks have tests of their own.
 * Question text is held in CP1251, and expectations are written in UTF-8.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "ItemQuestionTestSupport.h"
#include "model/Predicates.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/QuestionVerifiers.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"

namespace velk::testing {
namespace {

// Searches and non-ASCII question text go through this, because the questions hold one byte per
// Cyrillic letter and the expected offsets count those bytes.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }

// One line per marker: its kind, its indexes and its text (UTF-8); spots add their place.
std::string Describe(const TQuestionMarker& m) {
  // Converted back to UTF-8 so that the result can be compared directly with literals in this
  // source.
  std::string text = Cp1251ToUtf8(m.Text());
  // Stays empty for a marker whose text length is 0, which is why the problem lines carry no place
  // while the search lines do.
  std::string spot;
  // The format is " @start+length [text start]". In the searches below the source start counts
  // from 0 and the text start from 1, so "apple" in "red apple" gives " @4+5 [5]".
  if (auto* s = dynamic_cast<const TSpotQuestionMarker*>(&m))
    if (s->TextLength() > 0)
      spot = " @" + std::to_string(s->SourceStart()) + "+" + std::to_string(s->SourceLength()) + " [" +
             std::to_string(s->TextStart()) + "]";
  // The casts run from specific to general. Item, option and pattern markers are spot markers too,
  // so testing for TSpotQuestionMarker earlier would print them as plain "spot" and lose their
  // indexes.
  if (auto* s = dynamic_cast<const TSequenceQuestionItemMarker*>(&m))
    return "item " + std::to_string(s->ItemIndex()) + (s->InSequence() ? " sequence" : " trash") + spot + ": " + text;
  if (auto* b = dynamic_cast<const TBindQuestionItemMarker*>(&m))
    return "item " + std::to_string(b->ItemIndex()) + (b->IsLeft() ? " left" : " right") + spot + ": " + text;
  if (auto* a = dynamic_cast<const TArrangeQuestionItemMarker*>(&m))
    return "item " + std::to_string(a->CategoryIndex()) + "/" + std::to_string(a->ItemIndex()) + spot + ": " + text;
  if (auto* t = dynamic_cast<const TTestQuestionAnswerMarker*>(&m))
    return "option " + std::to_string(t->AnswerIndex()) + spot + ": " + text;
  if (auto* p = dynamic_cast<const TSimpleQuestionAnswerMarker*>(&m))
    return "pattern " + std::to_string(p->PatternIndex()) + spot + ": " + text;
  if (dynamic_cast<const TContentPaperQuestionMarker*>(&m)) return "question text" + spot + ": " + text;
  if (dynamic_cast<const TSpotQuestionMarker*>(&m)) return "spot" + spot + ": " + text;
  // Reached only by a marker that is no spot marker, so there is never a place to print here.
  return "question: " + text;
}

// Keeps the predicate's return value apart from the markers, so a test can catch the two
// disagreeing.
struct VerifyOutcome {
  bool result;
  std::vector<std::string> markers;
};

VerifyOutcome Run(TQuestionPredicate& p, const TQuestion& q) {
  TQuestionMarkerList markers;
  VerifyOutcome out;
  out.result = VerifyPredicate(p, q, markers);
  for (const auto& m : markers) out.markers.push_back(Describe(*m));
  return out;
}

VerifyOutcome Problems(const TQuestion& q) {
  TProblemQuestionPredicate p;
  return Run(p, q);
}

VerifyOutcome Search(const TQuestion& q, const char* utf8) {
  TTextQuestionPredicate p;
  p.Text = W(utf8);
  return Run(p, q);
}

// Left in UTF-8, unlike question text, because these are compared with Describe's output after its
// conversion.
const char* const kItemText = "Не задан текст элемента.";
const char* const kTooFew = "Недостаточное количество элементов.";

// The question is built by a function rather than stored: gtest copies parameters, which a
// unique_ptr would not allow, and the question then comes into being only when its case runs.
struct ProblemCase {
  const char* name;
  std::function<std::unique_ptr<TQuestion>()> make;
  std::vector<std::string> markers;  // empty: the result is false
};

// Shared by the five instantiations below; the question type varies only through each case's make
// function.
class ProblemVerifierTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(ProblemVerifierTest, Markers) {
  const ProblemCase& c = GetParam();
  auto q = c.make();
  VerifyOutcome out = Problems(*q);
  // Checked in both directions: the predicate must return true when markers are expected and false
  // when the list is empty.
  EXPECT_EQ(out.result, !c.markers.empty()) << c.name;
  EXPECT_EQ(out.markers, c.markers) << c.name;
}

// A used count of 0 sets no limit: one item plus one distractor is sound with it. The strings go
// in unconverted, so a caller with non-ASCII text must apply W first.
std::unique_ptr<TQuestion> Sequence(std::vector<std::string> items, std::vector<std::string> trash, int32_t used = 0) {
  auto q = std::make_unique<TSequenceQuestion>();
  q->Question().SetPlainText("Q");
  Fill(q->Sequence(), items);
  Fill(q->Trash(), trash);
  q->SetSequenceItemsUsed(used);
  return q;
}

// Right items past the number of left ones are the extras. In the cases below, leftUsed 0 means
// all pairs; extra -1 shows no extra items, 0 shows all of them, and a positive number is an upper
// limit.
std::unique_ptr<TQuestion> Bind(std::vector<std::string> left, std::vector<std::string> right, int32_t leftUsed,
                                int32_t extra) {
  auto q = std::make_unique<TBindQuestion>();
  q->Question().SetPlainText("Q");
  Fill(q->Left(), left);
  Fill(q->Right(), right);
  q->SetLeftItemsUsed(leftUsed);
  q->SetRightExtraItemsUsed(extra);
  return q;
}

// Each pair is a category title and its items. Both are stored unconverted, so non-ASCII text must
// already have passed through W.
std::unique_ptr<TQuestion> Arrange(std::vector<std::pair<std::string, std::vector<std::string>>> categories) {
  auto q = std::make_unique<TArrangeQuestion>();
  q->Question().SetPlainText("Q");
  for (auto& [title, items] : categories) {
    auto c = std::make_unique<TArrangeCategory>();
    c->Title().Content().SetPlainText(title);
    Fill(c->Data(), items);
    q->AddCategory(std::move(c));
  }
  return q;
}

std::string Q(const char* text) { return std::string("question: ") + text; }
// The first argument holds everything between "item " and the colon, such as "1 sequence" or
// "0/-1", so one helper serves three question types.
std::string Item(const std::string& where, const char* text) { return "item " + where + ": " + text; }

// A sound question needs at least one sequence item and at least two entries counting distractors.
// Using 1 of 3 items with no distractor leaves one, too few; asking for 5 of 2 is capped at 2 and
// passes. A lone "\r" counts as empty text. Test names are built from the index because gtest
// allows no spaces in them; the readable name appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P(
    Sequence, ProblemVerifierTest,
    ::testing::Values(
        ProblemCase{"one item, no distractor", [] { return Sequence({"a"}, {}); }, {Q(kTooFew)}},
        ProblemCase{"one item and one distractor", [] { return Sequence({"a"}, {"x"}); }, {}},
        ProblemCase{"no items at all", [] { return Sequence({}, {}); }, {Q(kTooFew)}},
        ProblemCase{"no sequence items, only distractors", [] { return Sequence({}, {"x", "y"}); }, {Q(kTooFew)}},
        ProblemCase{"one of three used", [] { return Sequence({"a", "b", "c"}, {}, 1); }, {Q(kTooFew)}},
        ProblemCase{"more used than there are", [] { return Sequence({"a", "b"}, {}, 5); }, {}},
        ProblemCase{"empty items, sequence first", [] { return Sequence({"a", "\r"}, {"", "x"}); },
                    {Item("1 sequence", kItemText), Item("0 trash", kItemText)}},
        ProblemCase{"empty item and too few", [] { return Sequence({""}, {}); },
                    {Item("0 sequence", kItemText), Q(kTooFew)}}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return "case" + std::to_string(info.index); });

// At least two right items must be on show. With two pairs and one used, the other pair's right
// item becomes an extra: extra -1 leaves 1 and fails, extra 0 leaves 2 and passes. Empty items are
// reported index by index, left before right, with the question's own marker last.
INSTANTIATE_TEST_SUITE_P(
    Bind, ProblemVerifierTest,
    ::testing::Values(
        ProblemCase{"one pair, no extra items shown", [] { return Bind({"a"}, {"1"}, 0, -1); }, {Q(kTooFew)}},
        ProblemCase{"one pair and one extra item, all shown", [] { return Bind({"a"}, {"1", "2"}, 0, 0); }, {}},
        ProblemCase{"one pair and one extra item, none shown", [] { return Bind({"a"}, {"1", "2"}, 0, -1); }, {Q(kTooFew)}},
        ProblemCase{"one pair, at most one extra of two", [] { return Bind({"a"}, {"1", "2", "3"}, 0, 1); }, {}},
        ProblemCase{"one pair only, all shown", [] { return Bind({"a"}, {"1"}, 0, 0); }, {Q(kTooFew)}},
        ProblemCase{"one of two pairs used, no extra", [] { return Bind({"a", "b"}, {"1", "2"}, 1, -1); }, {Q(kTooFew)}},
        ProblemCase{"one of two pairs used, the rest shown", [] { return Bind({"a", "b"}, {"1", "2"}, 1, 0); }, {}},
        ProblemCase{"no pairs", [] { return Bind({}, {""}, 0, 0); }, {Item("0 right", kItemText), Q(kTooFew)}},
        ProblemCase{"empty items in index order, left before right", [] { return Bind({"a", ""}, {"", "2", ""}, 0, 0); },
                    {Item("0 right", kItemText), Item("1 left", kItemText), Item("2 right", kItemText)}}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return "case" + std::to_string(info.index); });

// One category may be empty as long as another has items. Item index -1 stands for the category
// title, so "0/-1" comes before "0/1", and category 0 is finished before category 1 starts.
INSTANTIATE_TEST_SUITE_P(
    Arrange, ProblemVerifierTest,
    ::testing::Values(
        ProblemCase{"one category", [] { return Arrange({{"A", {"x"}}}); }, {Q("Количество категорий менее 2.")}},
        ProblemCase{"categories without items", [] { return Arrange({{"A", {}}, {"B", {}}}); }, {Q("Не заданы элементы.")}},
        ProblemCase{"no categories", [] { return Arrange({}); },
                    {Q("Количество категорий менее 2."), Q("Не заданы элементы.")}},
        ProblemCase{"a sound question", [] { return Arrange({{"A", {"x"}}, {"B", {}}}); }, {}},
        ProblemCase{"empty titles and items", [] { return Arrange({{"", {"x", ""}}, {"B", {""}}}); },
                    {Item("0/-1", "Не задано название категории."), Item("0/1", kItemText), Item("1/0", kItemText)}}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return "case" + std::to_string(info.index); });

// Options as (text, right, "no right answer" option).
struct Option {
  const char* text;
  // Defaults let a plain wrong option be written as just {"b"}.
  bool right = false;
  // Independent of right: this one sets the option's flag, the other selects it as an answer.
  bool noCorrectAnswer = false;
};

// Converts the texts itself, so callers pass UTF-8. Several options may be marked right; the
// selections add up.
std::unique_ptr<TQuestion> Choice(std::vector<Option> options) {
  auto q = std::make_unique<TTestQuestion>();
  q->Question().SetPlainText("Q");
  for (size_t i = 0; i < options.size(); ++i) {
    TTestAnswer& a = q->AddAnswer();
    a.Paper().SetPlainText(W(options[i].text));
    if (options[i].noCorrectAnswer) a.SetFlags(kNoCorrectAnswerOptionFlag);
    // Selects by index, so it runs after AddAnswer has created the option at that index.
    if (options[i].right) q->RightAnswer().SelectAnswer(int32_t(i));
  }
  return q;
}

// Some problems hide others. Fewer than two options yields only the count message, even when the
// sole option is right. If all options are right, that message replaces the one about the
// no-right-answer option. With options 2 and 3 both of that kind and right beside option 0, only
// option 2 is reported.
INSTANTIATE_TEST_SUITE_P(
    Choice, ProblemVerifierTest,
    ::testing::Values(
        ProblemCase{"a sound question", [] { return Choice({{"a", true}, {"b"}}); }, {}},
        ProblemCase{"one option", [] { return Choice({{"a", true}}); }, {Q("Количество вариантов ответов менее 2.")}},
        ProblemCase{"no options", [] { return Choice({}); }, {Q("Количество вариантов ответов менее 2.")}},
        ProblemCase{"empty option texts", [] { return Choice({{"", true}, {"b"}, {"\r"}}); },
                    {"option 0: Не задан текст варианта ответа.",
                     "option 2: Не задан текст варианта ответа."}},
        ProblemCase{"no right option", [] { return Choice({{"a"}, {"b"}}); }, {Q("Не указан правильный вариант ответа.")}},
        ProblemCase{"every option right", [] { return Choice({{"a", true}, {"b", true}}); },
                    {Q("Все варианты ответов отмечены как правильные.")}},
        ProblemCase{"the no-right-answer option right with another",
                    [] { return Choice({{"a", true}, {"b"}, {"none", true, true}, {"none 2", true, true}}); },
                    {"option 2: Вариант \"Верных ответов нет\" отмечен как правильный совместно с другими вариантами."}},
        ProblemCase{"the no-right-answer option right alone", [] { return Choice({{"a"}, {"none", true, true}}); }, {}},
        ProblemCase{"every option right, one of them the no-right-answer option",
                    [] { return Choice({{"a", true}, {"none", true, true}}); },
                    {Q("Все варианты ответов отмечены как правильные.")}}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return "case" + std::to_string(info.index); });

// Patterns as (text, quality); a quality below 0 makes a nested pattern list (a pattern of another
// class) holding one basic pattern of that text.
struct Pattern {
  const char* text;
  // A fraction, with 1 as the 100% that a full answer needs.
  float quality;
  // Ignored when the quality is negative, since the nested list is chosen first.
  bool regexp = false;
};

// Patterns keep the order given, which matters because the order of their qualities is itself
// checked. Texts are converted here, so callers pass UTF-8.
std::unique_ptr<TQuestion> Typed(std::vector<Pattern> patterns) {
  auto q = std::make_unique<TSimpleQuestion>();
  q->Question().SetPlainText("Q");
  for (const auto& p : patterns) {
    if (p.quality < 0) {
      auto inner = std::make_unique<TBasicTextPattern>();
      inner->SetCriterionText(W(p.text));
      // With quality 0 inside, a nested list that counts as a full answer cannot owe that to its
      // inner pattern.
      inner->SetQuality(0);
      auto list = std::make_unique<TCompositeTextPattern>();
      list->AddPattern(std::move(inner));
      q->RightAnswer().AddPattern(std::move(list));
    } else if (p.regexp) {
      auto r = std::make_unique<TRegExpTextPattern>();
      r->SetRegExp(W(p.text));
      r->SetQuality(p.quality);
      q->RightAnswer().AddPattern(std::move(r));
    } else {
      auto b = std::make_unique<TBasicTextPattern>();
      b->SetCriterionText(W(p.text));
      b->SetQuality(p.quality);
      q->RightAnswer().AddPattern(std::move(b));
    }
  }
  return q;
}

const char* const kPatternOrder = "Эталоны ответов расположены не в порядке убывания степени корректности.";
const char* const kNoFull = "Отсутствует эталон ответа со степенью корректности 100%.";

// Quality may stay level but not rise: 1, 0.5, 0.5 is sound. In 0.5, 1, 0.2, 0.9 it rises at
// patterns 1 and 3, yet only pattern 1 is reported. Pattern markers precede the question's own, as
// the regular expression case shows. With no patterns at all, the missing 100% pattern is not
// reported separately.
INSTANTIATE_TEST_SUITE_P(
    Typed, ProblemVerifierTest,
    ::testing::Values(
        ProblemCase{"no pattern", [] { return Typed({}); }, {Q("Не указаны эталоны ответов.")}},
        ProblemCase{"a sound question", [] { return Typed({{"a", 1}, {"b", 0.5f}, {"c", 0.5f}}); }, {}},
        ProblemCase{"no full pattern", [] { return Typed({{"a", 0.9f}}); }, {Q(kNoFull)}},
        ProblemCase{"blank pattern text", [] { return Typed({{" \t", 1}, {"b", 0.5f}}); },
                    {"pattern 0: Не задан текст эталона ответа."}},
        ProblemCase{"order broken once, reported once",
                    [] { return Typed({{"a", 0.5f}, {"b", 1}, {"c", 0.2f}, {"d", 0.9f}}); },
                    {"pattern 1: " + std::string(kPatternOrder)}},
        ProblemCase{"regular expressions count", [] { return Typed({{"a.*", 0.5f, true}, {"b", 0.7f}}); },
                    {"pattern 1: " + std::string(kPatternOrder), Q(kNoFull)}},
        ProblemCase{"a pattern of another class counts as full and is not ordered",
                    [] { return Typed({{"a", 0.5f}, {"b", -1}, {"c", 0.4f}}); }, {}}),
    [](const ::testing::TestParamInfo<ProblemCase>& info) { return "case" + std::to_string(info.index); });

// Matching ignores case, and a hit in a wrong option is reported as well as one in the right
// option.
TEST(TypeVerifierTest, ChoiceTextSearchCoversEveryOption) {
  auto q = Choice({{"red apple", true}, {"pear"}, {"APPLE pie"}});
  VerifyOutcome out = Search(*q, "apple");
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.markers, (std::vector<std::string>{"option 0 @4+5 [5]: red apple", "option 2 @0+5 [1]: APPLE pie"}));
}

// After a hit the search resumes behind it, so "aa" in "aaaa" is found at 0 and 2 but not at 1.
// The second "ДА" lies at 4 because offsets count CP1251 bytes; in UTF-8 it would be at 6.
TEST(TypeVerifierTest, TypedTextSearchFindsNonOverlappingHitsInPatterns) {
  auto q = Typed({{"aaaa", 1}, {"Да, ДА", 0.5f}});
  VerifyOutcome out = Search(*q, "aa");
  EXPECT_EQ(out.markers, (std::vector<std::string>{"pattern 0 @0+2 [1]: aaaa", "pattern 0 @2+2 [3]: aaaa"}));
  out = Search(*q, "да");
  EXPECT_EQ(out.markers, (std::vector<std::string>{"pattern 1 @0+2 [1]: Да, ДА", "pattern 1 @4+2 [5]: Да, ДА"}));
  // An empty search text matches nothing, rather than matching everywhere.
  EXPECT_FALSE(Search(*q, "").result);
  EXPECT_FALSE(Search(*q, "b").result);
}

TEST(TypeVerifierTest, EmptyQuestionTextComesBeforeTheTypesProblems) {
  auto q = Sequence({"a"}, {});
  // The builder returns the base type and has already set the text to "Q", so the cast is needed
  // to reach the question content and empty it. It is unchecked and relies on the builder having
  // made a paper question.
  static_cast<TPaperQuestion&>(*q).Question().Clear();
  VerifyOutcome out = Problems(*q);
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.markers, (std::vector<std::string>{"question text: Не задан текст вопроса.", Q(kTooFew)}));
}

// The question text is searched first, then the sequence, then the distractors, whose indexes
// start again from 0.
TEST(TypeVerifierTest, SequenceTextSearchCoversItemsThenDistractors) {
  auto q = Sequence({"a cat", "dog"}, {"Cat"});
  static_cast<TPaperQuestion&>(*q).Question().SetPlainText("cat?");
  VerifyOutcome out = Search(*q, "CAT");
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.markers, (std::vector<std::string>{"question text @0+3 [1]: cat?", "item 0 sequence @2+3 [3]: a cat",
                                                   "item 0 trash @0+3 [1]: Cat"}));
  EXPECT_FALSE(Search(*q, "bird").result);
}

// Index 1 on the right, "z", has no hit, so the output goes from item 1 left straight to item 2
// right. The walk continues past the two left items to reach the third right one.
TEST(TypeVerifierTest, BindTextSearchAlternatesLeftAndRightByIndex) {
  auto q = Bind({"x1", "x2"}, {"y x", "z", "x"}, 0, 0);
  VerifyOutcome out = Search(*q, "x");
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.markers,
            (std::vector<std::string>{"item 0 left @0+1 [1]: x1", "item 0 right @2+1 [3]: y x", "item 1 left @0+1 [1]: x2",
                                      "item 2 right @0+1 [1]: x"}));
}

// A title hit carries item index -1. "Коты" matches on its first three letters although that
// category has no items, so titles are searched regardless of content.
TEST(TypeVerifierTest, ArrangeTextSearchCoversTitleThenItems) {
  auto q = Arrange({{W("Звери"), {W("кот"), W("пёс")}}, {W("Коты"), {}}});
  VerifyOutcome out = Search(*q, "кот");
  EXPECT_TRUE(out.result);
  EXPECT_EQ(out.markers, (std::vector<std::string>{"item 0/0 @0+3 [1]: кот", "item 1/-1 @0+3 [1]: Коты"}));
}

// Constructing a marker with an index below its lowest allowed value must raise the exact
// assertion text. The limit is 0 except for an arrange item index, where -1 is valid as the title
// and -2 is the first value rejected.
TEST(TypeVerifierTest, MarkerIndexesAreChecked) {
  struct Case {
    std::function<void()> make;
    std::string assertion;
  };
  const std::vector<Case> cases = {
      {[] { TTestQuestionAnswerMarker("", -1); }, Assertion("mod/velkBase/velkBase_Test", 1077)},
      {[] { TSimpleQuestionAnswerMarker("", -1); }, Assertion("mod/velkBase/velkBase_Simple", 1125)},
      {[] { TSequenceQuestionItemMarker("", -1, true); }, Assertion("mod/velkBase/velkBase_Sequence", 576)},
      {[] { TBindQuestionItemMarker("", -1, false); }, Assertion("mod/velkBase/velkBase_Bind", 545)},
      {[] { TArrangeQuestionItemMarker("", -1, 0); }, Assertion("mod/velkBase/velkBase_Arrange", 699)},
      {[] { TArrangeQuestionItemMarker("", 0, -2); }, Assertion("mod/velkBase/velkBase_Arrange", 705)},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.make), c.assertion);
  // The boundary case: -1 names the category title, so construction succeeds and ErrorOf yields an
  // empty string.
  EXPECT_EQ(ErrorOf([] { TArrangeQuestionItemMarker("", 0, -1); }), "");
}

}  // namespace
}  // namespace velk::testing
