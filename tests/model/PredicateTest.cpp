/*
 * Exercises the evaluation of question predicates, from the choice of verifiers to the markers
 * they leave and the storage of predicate trees. VerifyPredicate picks verifiers by the predicate
 * class and the question's class chain, and each verifier answers true or false and may append
 * markers to a shared list. Probe classes defined here record the calls, and deliberately
 * misbehaving ones trigger the failures. The class registry is shared by the whole process, so the
 * fixture fills it once before any predicate is verified. Parameterized tables cover combinations,
 * single checks, text excerpts and bad records. Texts that contain Cyrillic are converted to
 * CP1251 before they enter a question or predicate, and marker texts are converted back for
 * comparison.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MiniQuestion.h"
#include "RecordBytes.h"
#include "model/Predicates.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"
#include "tech/Text.h"

namespace velk::testing {

// A predicate whose verifiers write down that they ran; each answers as told.
class TProbeQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TProbeQuestionPredicate)
 public:
  TProbeQuestionPredicate() = default;
  // Storable names of the verifiers in the order they were called. The log lives in the predicate
  // because Verify is const and cannot record anything in the verifier itself.
  std::vector<std::string> Log;
  std::vector<std::string> TrueFor;  // storable names of the verifiers that return true
};
VELK_IMPLEMENT_CLASS(TProbeQuestionPredicate, TQuestionPredicate)

template <int Kind>
class TProbeVerifier : public TQuestionPredicateVerifier {
  // Declares one class info accessor for the template; the specializations below give each Kind
  // its own registered name, which is the only difference between the three verifiers.
  VELK_CLASS(TProbeVerifier)
 public:
  TProbeVerifier() = default;
  bool Verify(const TQuestion&, TQuestionPredicate& predicate, TQuestionMarkerList& markers) const override {
    // Each probe verifier is registered for this predicate class only, so the conversion is
    // expected to succeed.
    auto& p = PredicateAs<TProbeQuestionPredicate>(predicate);
    // The storable name lacks the leading T: TProbeVerifierForQuestion answers as
    // "ProbeVerifierForQuestion", and TrueFor has to use that form.
    const std::string me = StorableName();
    p.Log.push_back(me);
    for (const auto& t : p.TrueFor)
      if (t == me) {
        // A marker is added only on the way to returning true, which keeps the rule that a false
        // answer leaves the list as it was.
        markers.push_back(std::make_unique<TQuestionMarker>(me));
        return true;
      }
    return false;
  }
};
using TProbeVerifierForQuestion = TProbeVerifier<0>;
using TProbeVerifierForPaperQuestion = TProbeVerifier<1>;
using TProbeVerifierForMiniPaperQuestion = TProbeVerifier<2>;
// An explicit specialization has to be declared before anything would instantiate the general
// member, so these stand ahead of the registration code. The lambda is the factory the registry
// uses to create the verifier by class.
template <>
const TClassInfo& TProbeVerifier<0>::StaticClassInfo() {
  static const TClassInfo info{"TProbeVerifierForQuestion", &TQuestionPredicateVerifier::StaticClassInfo(),
                               []() -> TObject* { return new TProbeVerifier<0>(); }};
  return info;
}
template <>
const TClassInfo& TProbeVerifier<1>::StaticClassInfo() {
  static const TClassInfo info{"TProbeVerifierForPaperQuestion", &TQuestionPredicateVerifier::StaticClassInfo(),
                               []() -> TObject* { return new TProbeVerifier<1>(); }};
  return info;
}
template <>
const TClassInfo& TProbeVerifier<2>::StaticClassInfo() {
  static const TClassInfo info{"TProbeVerifierForMiniPaperQuestion", &TQuestionPredicateVerifier::StaticClassInfo(),
                               []() -> TObject* { return new TProbeVerifier<2>(); }};
  return info;
}

// A predicate whose only verifier is registered with a class that is no verifier.
class TStrayQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TStrayQuestionPredicate)
 public:
  TStrayQuestionPredicate() = default;
};
VELK_IMPLEMENT_CLASS(TStrayQuestionPredicate, TQuestionPredicate)
class TNotAVerifier : public TSolidInterfacedObject {
  // Derives from the general object class and not from the verifier base, so registering it as a
  // verifier is accepted, while using it as one fails on conversion.
  VELK_CLASS(TNotAVerifier)
 public:
  TNotAVerifier() = default;
};
VELK_IMPLEMENT_CLASS(TNotAVerifier, TSolidInterfacedObject)

// A predicate whose verifier breaks the marker rule: it says false but leaves a marker.
class TSloppyQuestionPredicate : public TQuestionPredicate {
  VELK_CLASS(TSloppyQuestionPredicate)
 public:
  TSloppyQuestionPredicate() = default;
};
VELK_IMPLEMENT_CLASS(TSloppyQuestionPredicate, TQuestionPredicate)
class TSloppyVerifier : public TQuestionPredicateVerifier {
  VELK_CLASS(TSloppyVerifier)
 public:
  TSloppyVerifier() = default;
  bool Verify(const TQuestion&, TQuestionPredicate&, TQuestionMarkerList& markers) const override {
    // The marker stays in the list although the answer is false; VerifyPredicate is expected to
    // notice this and fail.
    markers.push_back(std::make_unique<TQuestionMarker>("left behind"));
    return false;
  }
};
VELK_IMPLEMENT_CLASS(TSloppyVerifier, TQuestionPredicateVerifier)

namespace {

// Source literals are UTF-8, while question and predicate texts use one byte per character.
// Lengths and positions in the tests count those single bytes.
std::string W(const char* utf8) { return Utf8ToCp1251(utf8); }

// Builds the registration text that ties a verifier to a predicate class and a question class.
// Both names are given without the leading T and are matched without regard to case, as the mixed
// spellings in RegisterProbeClasses show.
std::string VerifierInfo(const char* predicate, const char* question) {
  return std::string("[catQuestionPredicateVerifier]\r\nPredicateClass=") + predicate + "\r\nQuestionClass=" + question +
         "\r\n";
}

void RegisterProbeClasses() {
  // SetUp calls this before every test, but the registry outlives the tests, so the flag keeps the
  // classes from being registered a second time.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterMiniClasses();
  TClassRegistry& r = ClassRegistry();
  r.RegisterClassWithInfo(TProbeQuestionPredicate::StaticClassInfo(), "");
  // Registered from the most derived question class up: the class chain, not the registration
  // order, decides the order of the calls.
  r.RegisterClassWithInfo(TProbeVerifierForMiniPaperQuestion::StaticClassInfo(),
                          VerifierInfo("ProbeQuestionPredicate", "MINIPAPERQUESTION"));
  r.RegisterClassWithInfo(TProbeVerifierForQuestion::StaticClassInfo(), VerifierInfo("probequestionpredicate", "Question"));
  r.RegisterClassWithInfo(TProbeVerifierForPaperQuestion::StaticClassInfo(),
                          VerifierInfo("ProbeQuestionPredicate", "PaperQuestion"));
  r.RegisterClassWithInfo(TStrayQuestionPredicate::StaticClassInfo(), "");
  // The mismatch is not reported here; it shows only when a TStrayQuestionPredicate is verified.
  r.RegisterClassWithInfo(TNotAVerifier::StaticClassInfo(), VerifierInfo("StrayQuestionPredicate", "Question"));
  r.RegisterClassWithInfo(TSloppyQuestionPredicate::StaticClassInfo(), "");
  r.RegisterClassWithInfo(TSloppyVerifier::StaticClassInfo(), VerifierInfo("SloppyQuestionPredicate", "Question"));
}

class PredicateTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterProbeClasses(); }
};

// Converts marker texts to UTF-8 so that they can be compared with plain source literals, in the
// order the markers were added.
std::vector<std::string> Texts(const TQuestionMarkerList& markers) {
  std::vector<std::string> out;
  for (const auto& m : markers) out.push_back(Cp1251ToUtf8(m->Text()));
  return out;
}

std::unique_ptr<TQuestionPredicate> TextPredicate(const char* utf8) {
  auto p = std::make_unique<TTextQuestionPredicate>();
  p->Text = W(utf8);
  return p;
}

std::unique_ptr<TQuestionPredicate> TagPredicate(int64_t tag) {
  auto p = std::make_unique<TTagQuestionPredicate>();
  p->SetTag(tag);
  return p;
}

// A label predicate whose expression fails when it is checked: it shows whether a child was verified.
std::unique_ptr<TQuestionPredicate> FailingPredicate() {
  auto p = std::make_unique<TLabelQuestionPredicate>();
  // An unclosed bracket is stored without complaint; the error is raised only when the expression
  // is evaluated. That delay is what lets a test tell a skipped child from a checked one.
  p->Expression().SetText("(");
  return p;
}

// ---- dispatch ----

TEST_F(PredicateTest, VerifiersRunFromQuestionDownToOwnClassAndAllOfThemRun) {
  TMiniPaperQuestion q;
  TProbeQuestionPredicate p;
  // The first and the last verifier say true and the middle one says false. All three must still
  // appear in the log, so neither answer ends the chain, and one true is enough for a true result.
  p.TrueFor = {"ProbeVerifierForQuestion", "ProbeVerifierForMiniPaperQuestion"};
  TQuestionMarkerList markers;
  EXPECT_TRUE(VerifyPredicate(p, q, markers));
  EXPECT_THAT(p.Log, ::testing::ElementsAre("ProbeVerifierForQuestion", "ProbeVerifierForPaperQuestion",
                                            "ProbeVerifierForMiniPaperQuestion"));
  EXPECT_THAT(Texts(markers), ::testing::ElementsAre("ProbeVerifierForQuestion", "ProbeVerifierForMiniPaperQuestion"));

  // A question outside the paper branch reaches only the verifier for every question.
  TMiniQuestion plain;
  // The predicate is reused, so names logged for the first question have to go before the second
  // run.
  p.Log.clear();
  p.TrueFor.clear();
  TQuestionMarkerList none;
  EXPECT_FALSE(VerifyPredicate(p, plain, none));
  EXPECT_THAT(p.Log, ::testing::ElementsAre("ProbeVerifierForQuestion"));
  EXPECT_TRUE(none.empty());
}

TEST_F(PredicateTest, VerifierOfTheWrongKindAndBrokenMarkerRuleFail) {
  TMiniQuestion q;
  TQuestionMarkerList markers;
  TStrayQuestionPredicate stray;
  // The failure comes from converting the registered object to the verifier base, before any
  // question is looked at.
  EXPECT_EQ(ErrorOf([&] { VerifyPredicate(stray, q, markers); }),
            "Can't convert class \"NotAVerifier\" to \"QuestionPredicateVerifier\".");
  TSloppyQuestionPredicate sloppy;
  EXPECT_THAT(ErrorOf([&] { VerifyPredicate(sloppy, q, markers); }), ::testing::StartsWith("Assertion failure ("));
}

TEST_F(PredicateTest, PredicateWithoutVerifierIsFalse) {
  // The problem check exists for paper questions only.
  TMiniQuestion q;
  TProblemQuestionPredicate p;
  TQuestionMarkerList markers;
  // With no verifier registered for any class in the question's chain, the result is false and not
  // an error.
  EXPECT_FALSE(VerifyPredicate(p, q, markers));
  EXPECT_TRUE(markers.empty());
}

// ---- and / or ----

struct AndOrCase {
  // Free text shown on failure. It contains spaces and colons, which test names may not have, so
  // the suites name their cases by index instead.
  const char* name;
  bool isAnd;
  // Factories and not objects: the case has to be copyable, which a unique_ptr is not, and each
  // run needs fresh children to hand over.
  std::vector<std::function<std::unique_ptr<TQuestionPredicate>()>> children;
  bool expected;
  // Expected texts in UTF-8 of the markers added by the combination, without the one that was in
  // the list beforehand.
  std::vector<std::string> markers;
  bool fails;  // a child that is checked raises
};

class AndOrTest : public PredicateTest, public ::testing::WithParamInterface<AndOrCase> {};

TEST_P(AndOrTest, ResultAndMarkers) {
  const AndOrCase& c = GetParam();
  TMiniPaperQuestion q;
  // The tag makes TagPredicate(7) true and TagPredicate(8) false for this question.
  q.SetTag(7);
  q.Question().SetPlainText(W("один два один"));
  TAndOrQuestionPredicate p;
  p.IsAnd = c.isAnd;
  for (const auto& make : c.children) p.AddPredicate(make());
  TQuestionMarkerList markers;
  // A marker from an earlier check. A combination that turns out false must remove its own markers
  // but leave this one: with kOne and kFalse, two markers are added and dropped, and "before"
  // remains.
  markers.push_back(std::make_unique<TQuestionMarker>("before"));
  if (c.fails) {
    EXPECT_EQ(ErrorOf([&] { VerifyPredicate(p, q, markers); }), "Ошибочное выражение: \"(\".") << c.name;
    // After an error there is no result to compare, and the state of the marker list is left
    // unchecked.
    return;
  }
  EXPECT_EQ(VerifyPredicate(p, q, markers), c.expected) << c.name;
  std::vector<std::string> expected = {"before"};
  expected.insert(expected.end(), c.markers.begin(), c.markers.end());
  EXPECT_EQ(Texts(markers), expected) << c.name;
}

const auto kTrue = [] { return std::unique_ptr<TQuestionPredicate>(std::make_unique<TTrueQuestionPredicate>()); };
const auto kFalse = [] { return TagPredicate(8); };
// The word occurs twice in the question text, so this predicate yields two markers, both with the
// whole short text as their excerpt.
const auto kOne = [] { return TextPredicate("один"); };
const auto kTwo = [] { return TextPredicate("два"); };

// A combination without children is false for both kinds, even for "and". "And" stops at its first
// false child, so a failing child after it is never evaluated. "Or" goes on after a true child,
// because later children may add markers of their own; the failing child after kTrue therefore
// raises its error.
INSTANTIATE_TEST_SUITE_P(
    Cases, AndOrTest,
    ::testing::Values(
        AndOrCase{"and without children", true, {}, false, {}, false},
        AndOrCase{"or without children", false, {}, false, {}, false},
        AndOrCase{"and of true ones", true, {kTrue, kOne}, true, {"один два один", "один два один"}, false},
        AndOrCase{"and stops at the first false", true, {kFalse, FailingPredicate}, false, {}, false},
        AndOrCase{"and: markers of a false combination are dropped", true, {kOne, kFalse}, false, {}, false},
        AndOrCase{"or keeps checking after a true child", false, {kTrue, FailingPredicate}, false, {}, true},
        AndOrCase{"or keeps markers of the second child", false, {kTrue, kTwo}, true, {"один два один"}, false},
        AndOrCase{"or of false ones", false, {kFalse, kFalse}, false, {}, false},
        AndOrCase{"nested", false, {kFalse, [] {
                                      // Both inner conditions hold, and only the text search
                                      // leaves a marker. The outer "or" has to pass that one
                                      // marker up even though its first child was false.
                                      auto inner = std::make_unique<TAndOrQuestionPredicate>();
                                      inner->IsAnd = true;
                                      inner->AddPredicate(TextPredicate("два"));
                                      inner->AddPredicate(TagPredicate(7));
                                      return std::unique_ptr<TQuestionPredicate>(std::move(inner));
                                    }},
                  true, {"один два один"}, false}),
    [](const ::testing::TestParamInfo<AndOrCase>& info) { return "case" + std::to_string(info.index); });

// ---- the plain verifiers ----

struct PlainCase {
  const char* name;
  std::function<std::unique_ptr<TQuestionPredicate>()> make;
  bool expected;
};

class PlainVerifierTest : public PredicateTest, public ::testing::WithParamInterface<PlainCase> {};

TEST_P(PlainVerifierTest, Result) {
  const PlainCase& c = GetParam();
  // One question serves every case: 5 points, tag 42, labels ALPHA and BETA, one weight modifier,
  // a visible text, and not disabled. Changing a value here shifts the expected result of several
  // cases.
  TMiniPaperQuestion q;
  q.Question().SetPlainText("text");
  q.SetPoints(5);
  q.SetTag(42);
  q.SetLabels({"ALPHA", "BETA"});
  q.Modifiers().Add(std::make_unique<TvkmodSetWeight>());
  auto p = c.make();
  TQuestionMarkerList markers;
  EXPECT_EQ(VerifyPredicate(*p, q, markers), c.expected) << c.name;
  // These checks leave no markers even when they are true; a text search is included only with
  // texts that are not found.
  EXPECT_TRUE(markers.empty()) << c.name;
}

// Both bounds are inclusive: a question with 5 points matches the range 5 to 5 but not 6 to 10 or
// 1 to 4.
std::function<std::unique_ptr<TQuestionPredicate>()> Weight(int32_t lo, int32_t hi) {
  return [lo, hi] {
    auto p = std::make_unique<TWeightQuestionPredicate>();
    p->SetMinWeight(lo);
    p->SetMaxWeight(hi);
    return std::unique_ptr<TQuestionPredicate>(std::move(p));
  };
}
// Matches the exact class of the question, ignoring case; an ancestor's name does not match. The
// lambda keeps only the pointer, so the name has to live until the test runs, as a string literal
// does.
std::function<std::unique_ptr<TQuestionPredicate>()> Type(const char* name) {
  return [name] {
    auto p = std::make_unique<TTypeQuestionPredicate>();
    p->QuestionClassName = name;
    return std::unique_ptr<TQuestionPredicate>(std::move(p));
  };
}
// An empty name accepts any modifier but still needs at least one. The pointer is kept as in Type.
std::function<std::unique_ptr<TQuestionPredicate>()> Modifier(const char* name) {
  return [name] {
    auto p = std::make_unique<TModifierQuestionPredicate>();
    p->ModifierClassName = name;
    return std::unique_ptr<TQuestionPredicate>(std::move(p));
  };
}
// A space between labels means that both are required, and a minus excludes a label. With ALPHA
// and BETA set, "alpha -gamma" is true and "alpha gamma" is false. The pointer is kept as in Type.
std::function<std::unique_ptr<TQuestionPredicate>()> Labels(const char* text) {
  return [text] {
    auto p = std::make_unique<TLabelQuestionPredicate>();
    p->Expression().SetText(text);
    return std::unique_ptr<TQuestionPredicate>(std::move(p));
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainVerifierTest,
    ::testing::Values(PlainCase{"weight inside", Weight(1, 10), true}, PlainCase{"weight at both ends", Weight(5, 5), true},
                      PlainCase{"weight below", Weight(6, 10), false}, PlainCase{"weight above", Weight(1, 4), false},
                      PlainCase{"own type, other case", Type("minipaperQUESTION"), true},
                      PlainCase{"ancestor type does not count", Type("PaperQuestion"), false},
                      PlainCase{"root type does not count", Type("Question"), false},
                      PlainCase{"any modifier", Modifier(""), true},
                      PlainCase{"named modifier, other case", Modifier("VKMODSETWEIGHT"), true},
                      PlainCase{"absent modifier", Modifier("vkmodShuffle"), false},
                      PlainCase{"same tag", [] { return TagPredicate(42); }, true},
                      PlainCase{"other tag", [] { return TagPredicate(41); }, false},
                      PlainCase{"enabled", [] { return std::unique_ptr<TQuestionPredicate>(new TEnabledQuestionPredicate); }, true},
                      PlainCase{"disabled", [] { return std::unique_ptr<TQuestionPredicate>(new TDisabledQuestionPredicate); }, false},
                      PlainCase{"labels match", Labels("alpha -gamma"), true},
                      PlainCase{"labels do not match", Labels("alpha gamma"), false},
                      PlainCase{"problem: the text is there", [] { return std::unique_ptr<TQuestionPredicate>(new TProblemQuestionPredicate); }, false},
                      PlainCase{"text absent", [] { return TextPredicate("none"); }, false},
                      PlainCase{"empty text finds nothing", [] { return TextPredicate(""); }, false}),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(PredicateTest, DisabledAndModifierlessQuestion) {
  TMiniPaperQuestion q;
  q.SetDisabled(true);
  TDisabledQuestionPredicate disabled;
  TEnabledQuestionPredicate enabled;
  // The class name is left empty, which asks for any modifier; this question has none, so the
  // answer is false.
  TModifierQuestionPredicate any;
  TQuestionMarkerList markers;
  EXPECT_TRUE(VerifyPredicate(disabled, q, markers));
  EXPECT_FALSE(VerifyPredicate(enabled, q, markers));
  EXPECT_FALSE(VerifyPredicate(any, q, markers));
  EXPECT_TRUE(markers.empty());
}

TEST_F(PredicateTest, InvalidLabelExpressionFailsWhenChecked) {
  TMiniPaperQuestion q;
  TLabelQuestionPredicate p;
  // Setting the text succeeds, and the error message quotes the whole expression and not just the
  // part that is wrong.
  p.Expression().SetText("a (");
  TQuestionMarkerList markers;
  EXPECT_EQ(ErrorOf([&] { VerifyPredicate(p, q, markers); }), "Ошибочное выражение: \"a (\".");
}

TEST_F(PredicateTest, EmptyQuestionTextIsAProblem) {
  TMiniPaperQuestion q;
  q.Question().SetPlainText("\r");  // a line feed only: nothing visible
  TProblemQuestionPredicate p;
  TQuestionMarkerList markers;
  EXPECT_TRUE(VerifyPredicate(p, q, markers));
  ASSERT_EQ(markers.size(), 1u);
  // The problem is reported as a marker of the question text, so its concrete type matters as well
  // as its message.
  EXPECT_NE(dynamic_cast<TContentPaperQuestionMarker*>(markers[0].get()), nullptr);
  EXPECT_EQ(Cp1251ToUtf8(markers[0]->Text()), "Не задан текст вопроса.");
}

TEST_F(PredicateTest, TextFoundTwiceGivesTwoMarkersInTextOrder) {
  TMiniPaperQuestion q;
  // With one byte per character the two hits start at 0 and 6. In UTF-8 the same letters would
  // take two bytes each and the positions would differ.
  q.Question().SetPlainText(W("Мир и МИР"));
  auto p = TextPredicate("мир");
  TQuestionMarkerList markers;
  EXPECT_TRUE(VerifyPredicate(*p, q, markers));
  ASSERT_EQ(markers.size(), 2u);
  std::vector<int32_t> sources;
  for (const auto& m : markers) {
    auto* spot = dynamic_cast<TContentPaperQuestionMarker*>(m.get());
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(spot->Text()), "Мир и МИР");
    EXPECT_EQ(spot->TextLength(), 3);
    EXPECT_EQ(spot->SourceLength(), 3);
    // The excerpt is the whole text without leading dots, so the positions differ only in their
    // base: 1 within the excerpt, 0 within the source. The second hit is at 6 in the source and at
    // 7 in the excerpt.
    EXPECT_EQ(spot->TextStart(), spot->SourceStart() + 1);
    sources.push_back(spot->SourceStart());
  }
  EXPECT_EQ(sources, (std::vector<int32_t>{0, 6}));
}

// ---- excerpts ----

// "k00x k01x ... k29x": word i at 0-based 5i, a space after every word but the last.
std::string Words(int from, int to) {
  // Two digits are written, so indexes from 0 to 99 work. Each word is unique, which lets a search
  // for one of them give exactly one hit: Words(5, 6) is "k05x k06x".
  std::string s;
  for (int i = from; i <= to; ++i) {
    if (i > from) s += ' ';
    s += 'k';
    s += char('0' + i / 10);
    s += char('0' + i % 10);
    s += 'x';
  }
  return s;
}

struct ExcerptCase {
  const char* name;
  std::string text;
  std::string search;
  std::string excerpt;
  // Counted from 1 within the excerpt, leading dots included.
  int32_t textStart;
  // Counted from 0 within the full text of the paper.
  int32_t sourceStart;
};

class ExcerptTest : public PredicateTest, public ::testing::WithParamInterface<ExcerptCase> {};

TEST_P(ExcerptTest, Spot) {
  const ExcerptCase& c = GetParam();
  TPaper paper;
  paper.SetPlainText(c.text);
  std::vector<std::unique_ptr<TSpotQuestionMarker>> spots;
  TSearchHelper::FindTextSpots(paper, c.search, spots);
  ASSERT_EQ(spots.size(), 1u) << c.name;
  const TSpotQuestionMarker& s = *spots[0];
  EXPECT_EQ(s.Text(), c.excerpt) << c.name;
  EXPECT_EQ(s.TextStart(), c.textStart) << c.name;
  EXPECT_EQ(s.TextLength(), int32_t(c.search.size())) << c.name;
  EXPECT_EQ(s.SourceStart(), c.sourceStart) << c.name;
  EXPECT_EQ(s.SourceLength(), int32_t(c.search.size())) << c.name;
  // Checks the position against the excerpt itself: the stretch it names must equal the search
  // text, ignoring case. The subtraction turns the 1-based start into a string offset.
  EXPECT_TRUE(SameText(s.Text().substr(size_t(s.TextStart() - 1), c.search.size()), c.search)) << c.name;
}

// The positions follow from the word layout. For k15x the source start is 15 * 5 = 75. The excerpt
// begins with three dots and k05x, ten words earlier, so the hit lies at offset 3 + 50 = 53, which
// is 54 counted from 1. In the huge word case the hit follows 300 letters and a space, so it
// starts at 301; the excerpt keeps 147 of those letters, and 3 + 147 + 1 gives offset 151, or 152
// from 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcerptTest,
    ::testing::Values(
        ExcerptCase{"short text, hit inside", "Hello world", "WORLD", "Hello world", 7, 6},
        ExcerptCase{"hit at the start: no leading dots, a trailing space kept", Words(0, 29), "k00x",
                    Words(0, 19) + " ...", 1, 0},
        ExcerptCase{"cut on both sides at whole words", Words(0, 29), "k15x", "..." + Words(5, 25) + "...", 54, 75},
        ExcerptCase{"hit at the end", Words(0, 29), "k29x", "..." + Words(19, 29), 54, 145},
        ExcerptCase{"long search text shows the hit alone", "aaa " + std::string(100, 'b') + " ccc",
                    std::string(100, 'b'), "..." + std::string(100, 'b') + "...", 4, 4},
        ExcerptCase{"long search text equal to the whole text", std::string(120, 'b'), std::string(120, 'B'),
                    std::string(120, 'b'), 1, 0},
        ExcerptCase{"one huge word widens by a bounded stretch", std::string(300, 'z') + " end", "END",
                    "..." + std::string(147, 'z') + " end", 152, 301}),
    [](const ::testing::TestParamInfo<ExcerptCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(PredicateTest, NoHitAddsNothingAndCopySpotCopiesEveryField) {
  TPaper paper;
  paper.SetPlainText("abc");
  std::vector<std::unique_ptr<TSpotQuestionMarker>> spots;
  TSearchHelper::FindTextSpots(paper, "x", spots);
  // An empty search text finds nothing instead of matching at every position.
  TSearchHelper::FindTextSpots(paper, "", spots);
  EXPECT_TRUE(spots.empty());

  TSpotQuestionMarker spot("...a hit...");
  // Position 4 is the first character after the dots, and the length 5 covers "a hit".
  spot.SetTextStart(4);
  spot.SetTextLength(5);
  spot.SetSourceStart(10);
  spot.SetSourceLength(5);
  TQuestionMarkerList list;
  // The caller supplies the marker, which decides its concrete class; the helper fills it from the
  // spot and appends it to the list, which then owns it.
  TSearchHelper::CopySpot(std::make_unique<TContentPaperQuestionMarker>(), spot, list);
  ASSERT_EQ(list.size(), 1u);
  auto* copy = dynamic_cast<TContentPaperQuestionMarker*>(list[0].get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Text(), "...a hit...");
  EXPECT_EQ(copy->TextStart(), 4);
  EXPECT_EQ(copy->TextLength(), 5);
  EXPECT_EQ(copy->SourceStart(), 10);
  EXPECT_EQ(copy->SourceLength(), 5);
}

// ---- predicate objects and records ----

TEST_F(PredicateTest, DefaultsAndConsistencyChecks) {
  TAndOrQuestionPredicate andOr;
  // SetDefaults gives more than the constructor does: it switches to "and" and adds a text
  // predicate as the first child. A combination that is only constructed is an "or" without
  // children.
  andOr.SetDefaults();
  EXPECT_TRUE(andOr.IsAnd);
  ASSERT_EQ(andOr.PredicateCount(), 1);
  EXPECT_EQ(andOr.GetPredicate(0).StorableName(), "TextQuestionPredicate");
  TWeightQuestionPredicate weight;
  weight.SetDefaults();
  EXPECT_EQ(weight.MinWeight(), 1);
  EXPECT_EQ(weight.MaxWeight(), 1000);

  // One child exists, so index 1 is just past the end. Negative indexes, weights, tags and
  // positions must be refused in the same way.
  for (auto f : std::vector<std::function<void()>>{
           [&] { andOr.GetPredicate(1); }, [&] { andOr.GetPredicate(-1); }, [&] { weight.SetMinWeight(-1); },
           [&] { weight.SetMaxWeight(-1); }, [] { TTagQuestionPredicate().SetTag(-1); },
           [] { TSpotQuestionMarker().SetTextStart(-1); }, [] { TSpotQuestionMarker().SetSourceLength(-1); }})
    EXPECT_THAT(ErrorOf(f), ::testing::StartsWith("Assertion failure ("));
}

TEST_F(PredicateTest, TreeOfEveryPredicateClassRoundTrips) {
  TAndOrQuestionPredicate root;
  root.IsAnd = true;
  root.AddPredicate(std::make_unique<TTrueQuestionPredicate>());
  root.AddPredicate(std::make_unique<TProblemQuestionPredicate>());
  root.AddPredicate(Weight(2, 9)());
  root.AddPredicate(Type("TestQuestion")());
  root.AddPredicate(Modifier("vkmodShuffle")());
  // A tag of 2^40 does not fit into 32 bits, so a narrowing anywhere on the way to the bytes and
  // back would show.
  root.AddPredicate(TagPredicate(int64_t(1) << 40));
  root.AddPredicate(TextPredicate("текст"));
  root.AddPredicate(std::make_unique<TEnabledQuestionPredicate>());
  root.AddPredicate(std::make_unique<TDisabledQuestionPredicate>());
  root.AddPredicate(Labels("a|b")());
  auto inner = std::make_unique<TAndOrQuestionPredicate>();
  // IsAnd is left alone here, so the nested combination stores false while the root stores true.
  inner->AddPredicate(TextPredicate("x"));
  root.AddPredicate(std::move(inner));

  const std::string bytes = SaveObjectToBytes(root);
  TBytesStream s(bytes);
  TBagReader r(s, int64_t(bytes.size()));
  // The class to create is known only from the record, so its name is read first, the object is
  // created from the registry, and then it is filled from the same reader.
  auto loaded = CreateRegistered<TQuestionPredicate>(r.ClassName());
  LoadStorable(*loaded, r);
  r.Commit();
  EXPECT_TRUE(SameStoredContent(root, *loaded));
  auto& tree = dynamic_cast<TAndOrQuestionPredicate&>(*loaded);
  ASSERT_EQ(tree.PredicateCount(), 11);
  // Children keep the order in which they were added, from 0 for the true predicate to 10 for the
  // nested combination.
  EXPECT_EQ(dynamic_cast<TTagQuestionPredicate&>(tree.GetPredicate(5)).Tag(), int64_t(1) << 40);
  EXPECT_EQ(dynamic_cast<TLabelQuestionPredicate&>(tree.GetPredicate(9)).Expression().Text(), "a|b");
  EXPECT_FALSE(dynamic_cast<TAndOrQuestionPredicate&>(tree.GetPredicate(10)).IsAnd);
}

TRecordBytes TextRecord(const std::string& text) {
  // The first format number belongs to the base predicate and the second to the text predicate,
  // followed by its text.
  return std::move(TRecordBytes("TextQuestionPredicate").Fmt(1).Fmt(1).Str(text));
}

TEST_F(PredicateTest, HandMadeRecordsLoad) {
  TRecordBytes rec("AndOrQuestionPredicate");
  // After the two format numbers come the child count, the child records, a further format number
  // and the IsAnd flag. The true predicate has no data of its own and so carries a single format
  // number.
  rec.Fmt(1).Fmt(1).Int(2).Obj(TextRecord("abc")).Obj(TRecordBytes("TrueQuestionPredicate").Fmt(1)).Fmt(1).Bln(false);
  TAndOrQuestionPredicate p;
  // Set to the opposite of the stored flag, so that the false seen afterwards can come only from
  // the record.
  p.IsAnd = true;
  p.AddPredicate(std::make_unique<TDisabledQuestionPredicate>());  // replaced by the loaded children
  LoadObjectFromBytes(rec.Bytes(), p);
  EXPECT_FALSE(p.IsAnd);
  ASSERT_EQ(p.PredicateCount(), 2);
  EXPECT_EQ(dynamic_cast<TTextQuestionPredicate&>(p.GetPredicate(0)).Text, "abc");
  EXPECT_EQ(p.GetPredicate(1).StorableName(), "TrueQuestionPredicate");

  TWeightQuestionPredicate w;
  // The minimum is stored before the maximum; different values make a swap visible.
  LoadObjectFromBytes(TRecordBytes("WeightQuestionPredicate").Fmt(1).Fmt(1).Int(3).Int(30).Bytes(), w);
  EXPECT_EQ(w.MinWeight(), 3);
  EXPECT_EQ(w.MaxWeight(), 30);
  TTagQuestionPredicate t;
  LoadObjectFromBytes(TRecordBytes("TagQuestionPredicate").Fmt(1).Fmt(1).I64(77).Bytes(), t);
  EXPECT_EQ(t.Tag(), 77);
  TLabelQuestionPredicate l;
  // The expression is stored as a nested object with its own class name and format, not as a bare
  // string in the predicate.
  LoadObjectFromBytes(
      TRecordBytes("LabelQuestionPredicate").Fmt(1).Fmt(1).Obj(TRecordBytes("LabelExpression").Fmt(1).Str("x -y")).Bytes(), l);
  EXPECT_EQ(l.Expression().Text(), "x -y");
}

struct BadRecordCase {
  const char* name;
  std::string bytes;
  const char* message;  // exact, or the start of it when it ends in "("
};

class BadPredicateRecordTest : public PredicateTest, public ::testing::WithParamInterface<BadRecordCase> {};

TEST_P(BadPredicateRecordTest, FailsCleanly) {
  const BadRecordCase& c = GetParam();
  TAndOrQuestionPredicate p;
  const std::string error = ErrorOf([&] { LoadObjectFromBytes(c.bytes, p); });
  // A message that ends in an opening bracket is compared as a prefix only, since the rest of an
  // assertion text is not fixed here. A new case whose full message ends that way would be checked
  // less strictly.
  if (std::string(c.message).back() == '(')
    EXPECT_THAT(error, ::testing::StartsWith(c.message)) << c.name;
  else
    EXPECT_EQ(error, c.message) << c.name;
}

// Errors in a child have to come out of loading the parent unchanged. The huge count fails on
// reading the first child, with no bytes left, and in the format case the second number is the
// combination's own.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPredicateRecordTest,
    ::testing::Values(
        BadRecordCase{"child of another kind",
                      TRecordBytes("AndOrQuestionPredicate").Fmt(1).Fmt(1).Int(1).Obj(TRecordBytes("evmLax").Fmt(1).Fmt(1)).Fmt(1).Bln(true).Bytes(),
                      "Can't convert class \"evmLax\" to \"QuestionPredicate\"."},
        BadRecordCase{"unknown child class",
                      TRecordBytes("AndOrQuestionPredicate").Fmt(1).Fmt(1).Int(1).Obj(TRecordBytes("NoSuchPredicate").Fmt(1)).Fmt(1).Bln(true).Bytes(),
                      "Can't find class \"NoSuchPredicate\"."},
        BadRecordCase{"a count that claims more children than present",
                      TRecordBytes("AndOrQuestionPredicate").Fmt(1).Fmt(1).Int(2000000000).Bytes(),
                      "Insufficient data: 4 byte(s) needed, 0 available."},
        BadRecordCase{"newer own format", TRecordBytes("AndOrQuestionPredicate").Fmt(1).Fmt(2).Int(0).Fmt(1).Bln(true).Bytes(),
                      "Неизвестный формат данных. Для работы с этим файлом нужно установить обновленную версию программы."},
        BadRecordCase{"negative weight in a child",
                      TRecordBytes("AndOrQuestionPredicate").Fmt(1).Fmt(1).Int(1)
                          .Obj(TRecordBytes("WeightQuestionPredicate").Fmt(1).Fmt(1).Int(-1).Int(3)).Fmt(1).Bln(true).Bytes(),
                      "Assertion failure ("}),
    [](const ::testing::TestParamInfo<BadRecordCase>& info) { return "case" + std::to_string(info.index); });

// n or-predicates nested one in another, built in one pass: each level's sizes follow from the
// size of what it holds.
std::string NestedOrRecords(int n) {
  const std::string name = "AndOrQuestionPredicate";
  // Copies the integer's bytes as they lie in memory, so the records come out right only on a
  // little-endian machine.
  auto le = [](int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  std::string inner = TRecordBytes(name).Fmt(1).Fmt(1).Int(0).Fmt(1).Bln(false).Bytes();
  // Only the data area is used, so the class name given here does not matter.
  const std::string own = TRecordBytes("x").Fmt(1).Fmt(1).Int(1).Data();  // formats and count
  const std::string suffix = TRecordBytes("x").Fmt(1).Bln(false).Data();
  std::vector<std::string> prefixes;
  int64_t size = int64_t(inner.size());
  for (int i = 0; i < n; ++i) {
    // The data of a level is its own formats and count, the complete record of the child and the
    // closing format and flag.
    const int32_t data = int32_t(int64_t(own.size()) + size + int64_t(suffix.size()));
    // The first length also covers the 4-byte field of the second, hence 4 + data. The levels are
    // built from the inside out, each needing the size of the one before.
    prefixes.push_back(le(0x1A474142) + le(int32_t(name.size())) + name + le(4 + data) + le(data) + own);
    // Removing the own part from the prefix leaves the header, here 38 bytes: four 4-byte fields
    // and a name of 22 characters. Header plus data is the full record size that the next level
    // has to contain.
    size = int64_t(prefixes.back().size()) - int64_t(own.size()) + data;
  }
  std::string out;
  // The outermost prefix was made last, so the prefixes go out in reverse. For n = 2 the result is
  // prefix 1, prefix 0, the inner record and two suffixes.
  for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) out += *it;
  out += inner;
  for (int i = 0; i < n; ++i) out += suffix;
  return out;
}

TEST_F(PredicateTest, DeeplyNestedRecordStopsAtTheStackGuard) {
  TAndOrQuestionPredicate p;
  LoadObjectFromBytes(NestedOrRecords(3), p);  // the builder makes valid records
  ASSERT_EQ(p.PredicateCount(), 1);
  EXPECT_EQ(dynamic_cast<TAndOrQuestionPredicate&>(p.GetPredicate(0)).PredicateCount(), 1);
  // Only the presence of an error is checked, not its text. What matters is that 100000 levels end
  // in an exception and do not exhaust the stack.
  EXPECT_FALSE(ErrorOf([&] { LoadObjectFromBytes(NestedOrRecords(100000), p); }).empty());
}

}  // namespace
}  // namespace velk::testing
