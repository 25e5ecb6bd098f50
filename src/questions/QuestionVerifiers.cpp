/*
 * Inspects five kinds of question (classification, matching, ordering, typed answer, choice) and
 * reports what it finds as markers appended to the caller's list. Each kind has two verifiers: one
 * finds authoring problems such as empty items or too few options, the other finds occurrences of
 * a search text. A verifier first casts the predicate and the question to the types it handles,
 * then walks the question's parts. Its result tells whether this call found anything, whatever the
 * list held before. Spot markers carry the index of the part concerned, while plain markers
 * concern the question as a whole.
 */
#include "questions/QuestionVerifiers.h"

#include <algorithm>

#include "model/Content.h"
#include "questions/Arrange.h"
#include "questions/Bind.h"
#include "questions/ChoiceQuestion.h"
#include "questions/Sequence.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {

namespace {

// Resource ids of the problem messages, turned into text by LoadResString when a marker is built.
// Ids with the same wording stay separate for each question kind, so one text can change without
// touching the others.
constexpr int kSequenceItemTextRes = 65185;     // "Не задан текст элемента."
constexpr int kSequenceTooFewRes = 65186;       // "Недостаточное количество элементов."
constexpr int kArrangeTitleRes = 65209;         // "Не задано название категории."
constexpr int kArrangeItemTextRes = 65210;      // "Не задан текст элемента."
constexpr int kArrangeTooFewCategoriesRes = 65211;
constexpr int kArrangeNoItemsRes = 65212;
constexpr int kBindItemTextRes = 65214;         // "Не задан текст элемента."
constexpr int kBindTooFewRes = 65215;           // "Недостаточное количество элементов."
constexpr int kNoPatternsRes = 65189;
constexpr int kPatternTextRes = 65190;
constexpr int kNoFullPatternRes = 65191;
constexpr int kPatternOrderRes = 65192;
constexpr int kOptionTextRes = 65195;
constexpr int kTooFewOptionsRes = 65196;
constexpr int kNoRightOptionRes = 65197;
constexpr int kNoCorrectAnswerRightRes = 65198;
constexpr int kAllOptionsRightRes = 65199;

// Emptiness is judged by visible content, so an item can hold content and still count as empty.
// Choice options make the same test directly on their paper.
bool IsEmptyItem(const TContentItem& item) { return !item.Content().HasVisibleContent(); }

// For problems that no single item can be blamed for, hence a marker without an index.
void AddQuestionMarker(TQuestionMarkerList& markers, int res) {
  markers.push_back(std::make_unique<TQuestionMarker>(LoadResString(res)));
}

}  // namespace

// ---- markers ----

TTestQuestionAnswerMarker::TTestQuestionAnswerMarker(std::string text, int32_t answerIndex)
    : TSpotQuestionMarker(std::move(text)), AnswerIndex_(answerIndex) {
  // Only the lower bound can be checked, because the marker keeps no reference to the question.
  // The unit name and number are fixed arguments and do not follow this line when it moves.
  VELK_ASSERT_AT(answerIndex >= 0, "mod/velkBase/velkBase_Test", 1077);
}

TSimpleQuestionAnswerMarker::TSimpleQuestionAnswerMarker(std::string text, int32_t patternIndex)
    : TSpotQuestionMarker(std::move(text)), PatternIndex_(patternIndex) {
  VELK_ASSERT_AT(patternIndex >= 0, "mod/velkBase/velkBase_Simple", 1125);
}

// The index counts within one of two lists, chosen by inSequence: true for Sequence(), false for
// Trash(). So (0, true) and (0, false) are different items.
TSequenceQuestionItemMarker::TSequenceQuestionItemMarker(std::string text, int32_t itemIndex, bool inSequence)
    : TSpotQuestionMarker(std::move(text)), ItemIndex_(itemIndex), InSequence_(inSequence) {
  VELK_ASSERT_AT(itemIndex >= 0, "mod/velkBase/velkBase_Sequence", 576);
}

// The index alone is ambiguous here too: isLeft tells which column it counts in.
TBindQuestionItemMarker::TBindQuestionItemMarker(std::string text, int32_t itemIndex, bool isLeft)
    : TSpotQuestionMarker(std::move(text)), ItemIndex_(itemIndex), IsLeft_(isLeft) {
  VELK_ASSERT_AT(itemIndex >= 0, "mod/velkBase/velkBase_Bind", 545);
}

TArrangeQuestionItemMarker::TArrangeQuestionItemMarker(std::string text, int32_t categoryIndex, int32_t itemIndex)
    : TSpotQuestionMarker(std::move(text)), CategoryIndex_(categoryIndex), ItemIndex_(itemIndex) {
  VELK_ASSERT_AT(categoryIndex >= 0, "mod/velkBase/velkBase_Arrange", 699);
  // An item index of -1 stands for the category's title, so -1 is legal here while the category
  // index must be real.
  VELK_ASSERT_AT(itemIndex >= -1, "mod/velkBase/velkBase_Arrange", 705);
}

// ---- classification ----

VELK_IMPLEMENT_CLASS(TProblemPredicateVerifierForArrangeQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTextPredicateVerifierForArrangeQuestion, TQuestionPredicateVerifier)

bool TProblemPredicateVerifierForArrangeQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                         TQuestionMarkerList& markers) const {
  // The result is dropped because a problem check takes no parameter from the predicate.
  PredicateAs<TProblemQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TArrangeQuestion>(question);
  // The list may already hold markers from earlier calls, so success is measured by growth: 3
  // entries before and 3 after means nothing was found.
  const size_t before = markers.size();
  for (int i = 0; i < q.CategoryCount(); ++i) {
    const TArrangeCategory& c = q.GetCategory(i);
    if (IsEmptyItem(c.Title()))
      markers.push_back(std::make_unique<TArrangeQuestionItemMarker>(LoadResString(kArrangeTitleRes), i, -1));
    // Item indexes restart at 0 in each category, which is why the marker needs both numbers.
    for (int j = 0; j < c.Data().Count(); ++j)
      if (IsEmptyItem(c.Data().GetItem(j)))
        markers.push_back(std::make_unique<TArrangeQuestionItemMarker>(LoadResString(kArrangeItemTextRes), i, j));
  }
  // These two checks do not exclude each other, nor the item checks above: a question with one
  // category and no items gets both markers.
  if (q.CategoryCount() < 2) AddQuestionMarker(markers, kArrangeTooFewCategoriesRes);
  if (q.TotalItemCount() == 0) AddQuestionMarker(markers, kArrangeNoItemsRes);
  return markers.size() > before;
}

bool TTextPredicateVerifierForArrangeQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                      TQuestionMarkerList& markers) const {
  const auto& p = PredicateAs<TTextQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TArrangeQuestion>(question);
  bool found = false;
  for (int i = 0; i < q.CategoryCount(); ++i) {
    const TArrangeCategory& c = q.GetCategory(i);
    // The function passed along builds a marker already bound to this place. The result is
    // combined with |=, which does not short-circuit, so the remaining parts are still searched
    // after a hit.
    found |= AddTextSpots(c.Title().Content(), p.Text, markers,
                          [i] { return std::make_unique<TArrangeQuestionItemMarker>(std::string(), i, -1); });
    for (int j = 0; j < c.Data().Count(); ++j)
      found |= AddTextSpots(c.Data().GetItem(j).Content(), p.Text, markers,
                            [i, j] { return std::make_unique<TArrangeQuestionItemMarker>(std::string(), i, j); });
  }
  return found;
}

// ---- matching ----

VELK_IMPLEMENT_CLASS(TProblemPredicateVerifierForBindQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTextPredicateVerifierForBindQuestion, TQuestionPredicateVerifier)

bool TProblemPredicateVerifierForBindQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                      TQuestionMarkerList& markers) const {
  PredicateAs<TProblemQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TBindQuestion>(question);
  const size_t before = markers.size();
  const int32_t n = q.Left().Count();
  const int32_t r = q.Right().Count();
  // One loop over the right column serves both columns, so markers come out in row order: left 0,
  // right 0, left 1, and so on. With n = 3 and r = 5, rows 3 and 4 have a right item only.
  for (int32_t i = 0; i < r; ++i) {
    if (i < n && IsEmptyItem(q.Left().GetItem(i)))
      markers.push_back(std::make_unique<TBindQuestionItemMarker>(LoadResString(kBindItemTextRes), i, true));
    if (IsEmptyItem(q.Right().GetItem(i)))
      markers.push_back(std::make_unique<TBindQuestionItemMarker>(LoadResString(kBindItemTextRes), i, false));
  }
  // A setting of 0 means that all left items are used; a larger setting than the column has is
  // capped, so 5 with n = 3 gives 3.
  const int32_t u = q.LeftItemsUsed() != 0 ? std::min(q.LeftItemsUsed(), n) : n;
  if (u == 0) {
    AddQuestionMarker(markers, kBindTooFewRes);
    return true;
  }
  // A single left item is still a real task if the right column offers a choice, so that column's
  // size decides.
  if (u == 1) {
    // The size of the right column of a planned copy.
    const int32_t extra = q.RightExtraItemsUsed();
    // Extra 0 shows the whole right column, a positive extra adds that many entries up to r, and a
    // negative one leaves only the partners. With u = 1 and r = 4, extras 0, 2 and -1 give 4, 3
    // and 1, and only the last is reported. The sum is formed in 64 bits because a huge extra
    // would overflow int32_t.
    int64_t column;
    if (extra == 0)
      column = r;
    else if (extra > 0)
      column = std::min<int64_t>(int64_t(extra) + u, r);
    else
      column = u;
    if (column == 1) {
      AddQuestionMarker(markers, kBindTooFewRes);
      return true;
    }
  }
  return markers.size() > before;
}

bool TTextPredicateVerifierForBindQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                   TQuestionMarkerList& markers) const {
  const auto& p = PredicateAs<TTextQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TBindQuestion>(question);
  const int32_t n = q.Left().Count();
  bool found = false;
  for (int32_t i = 0; i < q.Right().Count(); ++i) {
    if (i < n)
      found |= AddTextSpots(q.Left().GetItem(i).Content(), p.Text, markers,
                            [i] { return std::make_unique<TBindQuestionItemMarker>(std::string(), i, true); });
    // Right items are searched in every row, including those past the end of the left column.
    found |= AddTextSpots(q.Right().GetItem(i).Content(), p.Text, markers,
                          [i] { return std::make_unique<TBindQuestionItemMarker>(std::string(), i, false); });
  }
  return found;
}

// ---- ordering ----

VELK_IMPLEMENT_CLASS(TProblemPredicateVerifierForSequenceQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTextPredicateVerifierForSequenceQuestion, TQuestionPredicateVerifier)

bool TProblemPredicateVerifierForSequenceQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                          TQuestionMarkerList& markers) const {
  PredicateAs<TProblemQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TSequenceQuestion>(question);
  const size_t before = markers.size();
  // All items are checked for content, even when SequenceItemsUsed takes only some of them, since
  // any could need its text.
  for (int i = 0; i < q.Sequence().Count(); ++i)
    if (IsEmptyItem(q.Sequence().GetItem(i)))
      markers.push_back(std::make_unique<TSequenceQuestionItemMarker>(LoadResString(kSequenceItemTextRes), i, true));
  for (int i = 0; i < q.Trash().Count(); ++i)
    if (IsEmptyItem(q.Trash().GetItem(i)))
      markers.push_back(std::make_unique<TSequenceQuestionItemMarker>(LoadResString(kSequenceItemTextRes), i, false));
  const int32_t s = q.Sequence().Count();
  // Zero or a negative setting means the whole sequence; a positive one is capped at its length.
  const int32_t u = q.SequenceItemsUsed() > 0 ? std::min(q.SequenceItemsUsed(), s) : s;
  // At least one sequence item is needed, and two items in total. One used item with one trash
  // item passes; one with no trash fails, and so does an empty sequence with five trash items. The
  // 64-bit sum cannot overflow.
  if (u == 0 || int64_t(u) + q.Trash().Count() < 2) {
    AddQuestionMarker(markers, kSequenceTooFewRes);
    return true;
  }
  return markers.size() > before;
}

bool TTextPredicateVerifierForSequenceQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                       TQuestionMarkerList& markers) const {
  const auto& p = PredicateAs<TTextQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TSequenceQuestion>(question);
  bool found = false;
  for (int i = 0; i < q.Sequence().Count(); ++i)
    found |= AddTextSpots(q.Sequence().GetItem(i).Content(), p.Text, markers,
                          [i] { return std::make_unique<TSequenceQuestionItemMarker>(std::string(), i, true); });
  // Trash positions restart at 0, and the false flag keeps them apart from sequence positions.
  for (int i = 0; i < q.Trash().Count(); ++i)
    found |= AddTextSpots(q.Trash().GetItem(i).Content(), p.Text, markers,
                          [i] { return std::make_unique<TSequenceQuestionItemMarker>(std::string(), i, false); });
  return found;
}

// ---- typed answer ----

VELK_IMPLEMENT_CLASS(TProblemPredicateVerifierForSimpleQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTextPredicateVerifierForSimpleQuestion, TQuestionPredicateVerifier)

bool TProblemPredicateVerifierForSimpleQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                        TQuestionMarkerList& markers) const {
  PredicateAs<TProblemQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TSimpleQuestion>(question);
  const TCompositeTextPattern& patterns = q.RightAnswer();
  // Returning here keeps the report to one marker: with no patterns the loop would find no
  // full-quality one and add a second message.
  if (patterns.PatternCount() == 0) {
    AddQuestionMarker(markers, kNoPatternsRes);
    return true;
  }
  const size_t before = markers.size();
  // Quality of the last pattern compared, starting from the full mark 1. The value -1 switches the
  // order check off.
  float previous = 1;
  bool found = false;
  for (int i = 0; i < patterns.PatternCount(); ++i) {
    const TTextPattern& pattern = patterns.GetPattern(i);
    const std::string text = pattern.GetText();
    // A text is blank when it is empty or has only bytes up to 32, the space and control codes.
    // Without the unsigned cast, bytes above 127 would be negative where char is signed, and
    // non-Latin text would look blank.
    if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 32; }))
      markers.push_back(std::make_unique<TSimpleQuestionAnswerMarker>(LoadResString(kPatternTextRes), i));
    // Stays -1 for a pattern of neither class below, meaning that its quality is not known here.
    float quality;
    if (auto* basic = dynamic_cast<const TBasicTextPattern*>(&pattern))
      quality = basic->Quality();
    else if (auto* regexp = dynamic_cast<const TRegExpTextPattern*>(&pattern))
      quality = regexp->Quality();
    else
      quality = -1;
    // A pattern of unknown quality gets the benefit of the doubt and counts as a full one. The
    // comparison is exact, so 0.99 does not count.
    if (quality == 1 || quality == -1) found = true;
    // This must come after the full-quality test, which still has to see every pattern once order
    // checks have stopped. A pattern of unknown quality leaves previous as it was.
    if (quality == -1 || previous == -1) continue;
    // Qualities must not rise down the list; equal neighbours pass. For 1, 0.5, 0.7, 0.8 the
    // marker goes to index 2, and index 3 is no longer compared.
    if (quality > previous) {
      // Reported once: no further order checks.
      markers.push_back(std::make_unique<TSimpleQuestionAnswerMarker>(LoadResString(kPatternOrderRes), i));
      previous = -1;
    } else {
      previous = quality;
    }
  }
  if (!found) AddQuestionMarker(markers, kNoFullPatternRes);
  return markers.size() > before;
}

bool TTextPredicateVerifierForSimpleQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                     TQuestionMarkerList& markers) const {
  const auto& p = PredicateAs<TTextQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TSimpleQuestion>(question);
  // An empty search text would match at every position and advance by 0, so the loop below would
  // never end.
  if (p.Text.empty()) return false;
  // Both sides are upper-cased, which makes the search ignore case.
  const std::string search = UpperCase(p.Text);
  const TCompositeTextPattern& patterns = q.RightAnswer();
  bool found = false;
  for (int i = 0; i < patterns.PatternCount(); ++i) {
    const std::string text = patterns.GetPattern(i).GetText();
    const std::string upper = UpperCase(text);
    // Resuming after the whole match yields non-overlapping hits: "aa" in "aaaa" is found at 0 and
    // 2, not at 1.
    for (size_t at = upper.find(search); at != std::string::npos; at = upper.find(search, at + search.size())) {
      // Unlike the other text verifiers, this one builds its markers itself, with the pattern's
      // full text and one marker per hit.
      auto marker = std::make_unique<TSimpleQuestionAnswerMarker>(text, i);
      // The text start counts from 1 and the source start from 0. For "cat" in "a cat", at is 2,
      // so they become 3 and 2, both with length 3.
      marker->SetTextStart(int32_t(at + 1));
      marker->SetTextLength(int32_t(search.size()));
      marker->SetSourceStart(int32_t(at));
      marker->SetSourceLength(int32_t(search.size()));
      markers.push_back(std::move(marker));
      found = true;
    }
  }
  return found;
}

// ---- choice ----

VELK_IMPLEMENT_CLASS(TProblemPredicateVerifierForTestQuestion, TQuestionPredicateVerifier)
VELK_IMPLEMENT_CLASS(TTextPredicateVerifierForTestQuestion, TQuestionPredicateVerifier)

bool TProblemPredicateVerifierForTestQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                      TQuestionMarkerList& markers) const {
  PredicateAs<TProblemQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TTestQuestion>(question);
  const size_t before = markers.size();
  const int count = q.AnswerCount();
  // No early return: the options that do exist are still checked for content.
  if (count < 2) AddQuestionMarker(markers, kTooFewOptionsRes);
  for (int i = 0; i < count; ++i)
    if (!q.Answers(i).Paper().HasVisibleContent())
      markers.push_back(std::make_unique<TTestQuestionAnswerMarker>(LoadResString(kOptionTextRes), i));
  // The right options, ascending; indexes beyond the options (a damaged record) do not count.
  std::vector<int32_t> right;
  // The filter also protects the lookup below, since Answers() fails on an index outside the
  // options.
  for (int32_t index : q.RightAnswer().AnswerList())
    if (index >= 0 && index < count) right.push_back(index);
  std::sort(right.begin(), right.end());
  // With fewer than two options the count is already reported, so complaints about the right
  // answer are held back.
  if (count >= 2 && right.empty()) AddQuestionMarker(markers, kNoRightOptionRes);
  // Tested first, so a question with every option right gets this one message and not the narrower
  // one below.
  if (count >= 2 && int(right.size()) == count) {
    AddQuestionMarker(markers, kAllOptionsRightRes);
  } else if (right.size() >= 2) {
    // The "no right answer" option contradicts any other right option, but is valid as the only
    // one, hence the test for two or more.
    for (int32_t index : right)
      if (q.Answers(index).NoCorrectAnswerOption()) {
        markers.push_back(std::make_unique<TTestQuestionAnswerMarker>(LoadResString(kNoCorrectAnswerRightRes), index));
        // One marker is enough; with the list sorted, it names the lowest such index.
        break;
      }
  }
  return markers.size() > before;
}

bool TTextPredicateVerifierForTestQuestion::Verify(const TQuestion& question, TQuestionPredicate& predicate,
                                                   TQuestionMarkerList& markers) const {
  const auto& p = PredicateAs<TTextQuestionPredicate>(predicate);
  const auto& q = QuestionAs<TTestQuestion>(question);
  bool found = false;
  // Covers the options' papers only; the index in the marker is the option's position in the
  // question's list.
  for (int i = 0; i < q.AnswerCount(); ++i)
    found |= AddTextSpots(q.Answers(i).Paper(), p.Text, markers,
                          [i] { return std::make_unique<TTestQuestionAnswerMarker>(std::string(), i); });
  return found;
}

}  // namespace velk
