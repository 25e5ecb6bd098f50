/*
 * Checks questions answered with typed text. The question hands the answer to a composite of
 * patterns, which tries its children in order and returns the quality of the first that matches;
 * the lax model grants that quality, the dichotomic model only a full 1. Basic patterns compare
 * words, numbers and wildcards, regular-expression patterns match the whole answer, and composites
 * can be nested. A planned copy shows the text of its first pattern as the right answer. The last
 * tests build records by hand to fix the stored layout, the loading of older versions and the
 * errors for damaged data.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "QuestionsTestUtil.h"
#include "questions/ChoiceQuestion.h"
#include "questions/SimpleQuestion.h"
#include "questions/TextPatterns.h"
#include "tech/ClassReg.h"
#include "tech/Stream.h"

namespace velk::qtest {
namespace {

constexpr const char* kUnit = "mod/velkBase/velkBase_Simple";
// Failures of a regular expression while matching are expected to start with this text, followed
// by the particular reason.
const std::string kRegExpError = "Ошибка обработки регулярного выражения: ";

// ---- basic patterns ----

struct BasicCase {
  const char* Criterion;
  const char* Answer;
  float Expected;
  // The fields from here on have initial values, so a row lists them only up to the last one it
  // changes. A row that switches Spaces off has to spell out the four fields before it.
  const char* Precision = "0";
  bool CaseSensitive = false;
  bool NumberAware = true;
  bool Wildcards = true;
  bool Spaces = true;
  float Quality = 1;
};

// Every option is set from the row after SetDefaults, so the results do not depend on what the
// defaults are.
std::unique_ptr<TBasicTextPattern> MakeBasic(const BasicCase& c) {
  auto p = std::make_unique<TBasicTextPattern>();
  p->SetDefaults();
  p->SetCriterionText(W(c.Criterion));
  p->SetPrecision(c.Precision);
  p->SetIsCaseSensitive(c.CaseSensitive);
  p->SetIsNumberAware(c.NumberAware);
  p->SetAreWildcardsSupported(c.Wildcards);
  p->SetAreSpacesConsidered(c.Spaces);
  p->SetQuality(c.Quality);
  return p;
}

// Each row of the table below runs as a test of its own.
class BasicPatternMatch : public ::testing::TestWithParam<BasicCase> {};

TEST_P(BasicPatternMatch, Quality) {
  const BasicCase& c = GetParam();
  EXPECT_FLOAT_EQ(MakeBasic(c)->Match(W(c.Answer)), c.Expected) << c.Criterion << " ~ \"" << c.Answer << "\"";
}

// With precision 0.01, 3.14 accepts 3.13 and 3.15, the limits included, and a comma serves as a
// decimal point. The 30-digit numbers differ by 0.5 and by 0.51, which a double could not tell
// apart, so the comparison has to be done on the digits. An exponent such as 1e1 is not read as a
// number. A star may stand for nothing but does not cross a space, while a question mark needs
// exactly one character.
INSTANTIATE_TEST_SUITE_P(
    Cases, BasicPatternMatch,
    ::testing::Values(
        // Letter case is folded (Cyrillic too); runs of spaces and outer spaces do not count.
        BasicCase{"Москва", "москва", 1}, BasicCase{"Москва", "  МОСКВА ", 1}, BasicCase{"Москва", "Москва город", 0},
        BasicCase{"ёжик в тумане", "ЁЖИК   В  ТУМАНЕ", 1}, BasicCase{"Москва", "москва", 0, "0", true},
        BasicCase{"Москва", "Москва", 1, "0", true},
        // Spaces not considered: removed from both sides.
        BasicCase{"Москва", "Мос ква", 1, "0", false, true, true, false},
        BasicCase{"Москва", "Мос ква", 0},
        // Numbers within the precision.
        BasicCase{"3.14", "3,15", 1, "0.01"}, BasicCase{"3.14", "3.13", 1, "0.01"}, BasicCase{"3.14", "3.16", 0, "0.01"},
        BasicCase{"3.14", "3.14abc", 0, "0.01"}, BasicCase{"10", "10.000", 1}, BasicCase{"10", "+10", 1},
        BasicCase{"10", "010", 1}, BasicCase{"10", "1e1", 0}, BasicCase{"10", "-10", 0}, BasicCase{"-0", "0", 1},
        BasicCase{"10", "10.0", 0, "0", false, false},
        BasicCase{"123456789012345678901234567890.5", "123456789012345678901234567891", 1, "0.5"},
        BasicCase{"123456789012345678901234567890.5", "123456789012345678901234567891.01", 0, "0.5"},
        BasicCase{"1 000", "1000", 0}, BasicCase{"1 000", "1000", 1, "0", false, true, true, false},
        // Wildcards: whole-text match inside one word.
        BasicCase{"ab*", "abc", 1}, BasicCase{"ab*", "ab", 1}, BasicCase{"ab*", "ABC", 1},
        BasicCase{"ab*", "abc", 0, "0", false, true, false}, BasicCase{"ab*", "ab*", 1, "0", false, true, false},
        BasicCase{"ab*", "ab cd", 0}, BasicCase{"ab*", "ab cd", 1, "0", false, true, true, false},
        BasicCase{"к?т", "кот", 1}, BasicCase{"к?т", "кт", 0}, BasicCase{"*", "что угодно", 0},
        BasicCase{"* *", "что угодно", 1},
        // Texts without any piece.
        BasicCase{"", "   ", 1}, BasicCase{"", "", 1, "0", false, true, true, false}, BasicCase{"", "x", 0},
        // The quality is what a match grants.
        BasicCase{"да", "ДА", 0.25f, "0", false, true, true, true, 0.25f}));

TEST(BasicPattern, NewObjectDefaultsAndSetters) {
  TBasicTextPattern p;
  // A new pattern grants 0 even when it matches, until SetDefaults or SetQuality is called.
  EXPECT_FLOAT_EQ(p.Quality(), 0);
  EXPECT_FALSE(p.IsNumberAware());
  EXPECT_EQ(p.Precision(), "0");
  EXPECT_FALSE(p.HasDefaultOptions());
  TNotifyCounter counter;
  p.AddListener(&counter);
  p.SetDefaults();
  EXPECT_EQ(counter.Count, 1) << "one notification for the defaults";
  EXPECT_TRUE(p.HasDefaultOptions());
  EXPECT_FLOAT_EQ(p.Quality(), 1);
  // Setting a value that is already there notifies nobody, so the counter stays at 1.
  p.SetQuality(1);
  p.SetPrecision("0");
  p.SetCriterionText("");
  EXPECT_EQ(counter.Count, 1);
  // The option is compared as text: "0.0" is zero too but does not count as the default.
  p.SetPrecision("0.0");
  EXPECT_FALSE(p.HasDefaultOptions()) << "the precision must be exactly \"0\"";
  p.SetPrecision("0");
  p.SetIsCaseSensitive(true);
  EXPECT_FALSE(p.HasDefaultOptions());
}

TEST(BasicPattern, SettersRefuseBadValues) {
  TBasicTextPattern p;
  struct QualityCase {
    float Value;
    const char* Text;
  } qualities[] = {{1.5f, "1.5"}, {-0.25f, "-0.25"}, {std::nanf(""), "NAN"},
                   {std::numeric_limits<float>::infinity(), "INF"}, {1e20f, "1E20"}};
  for (const QualityCase& c : qualities) {
    EXPECT_EQ(ErrorOf([&] { p.SetQuality(c.Value); }),
              std::string("BasicTextPattern.SetQuality: Invalid argument: \"") + c.Text + "\".");
    // Both pattern classes apply the same range of 0 to 1; only the class name in the message
    // differs.
    TRegExpTextPattern r;
    EXPECT_EQ(ErrorOf([&] { r.SetQuality(c.Value); }),
              std::string("RegExpTextPattern.SetQuality: Invalid argument: \"") + c.Text + "\".");
  }
  // None of the refused values was stored.
  EXPECT_FLOAT_EQ(p.Quality(), 0);
  // A precision needs digits on both sides of a point or comma, takes no exponent or leading space
  // and must not be negative. The sign itself is allowed, as "+2" and "-0" below show.
  for (const char* bad : {"-1", "abc", "1.", ".5", "", " 1", "1e3", "-0.01", "1,2,3"}) {
    EXPECT_EQ(ErrorOf([&] { p.SetPrecision(bad); }),
              std::string("BasicTextPattern.SetPrecision: Invalid argument: \"") + bad + "\".");
  }
  EXPECT_EQ(p.Precision(), "0");
  for (const char* good : {"0,5", "+2", "007", "-0"}) {
    p.SetPrecision(good);
    // The text is kept as it was given, not rewritten into a common form.
    EXPECT_EQ(p.Precision(), good);
  }
}

// ---- composite patterns ----

std::unique_ptr<TBasicTextPattern> Basic(const char* criterion, float quality) {
  auto p = std::make_unique<TBasicTextPattern>();
  p->SetDefaults();
  p->SetCriterionText(W(criterion));
  p->SetQuality(quality);
  return p;
}

// The expression is not compiled here. A broken one is accepted and fails only in Match, which the
// tests of failures rely on.
std::unique_ptr<TRegExpTextPattern> RegExp(const char* expression, float quality = 1) {
  auto p = std::make_unique<TRegExpTextPattern>();
  p->SetDefaults();
  p->SetRegExp(W(expression));
  p->SetQuality(quality);
  return p;
}

TEST(CompositePattern, FirstMatchWinsAndNotTheBest) {
  TCompositeTextPattern c;
  // Without children a composite matches nothing and has an empty text.
  EXPECT_FLOAT_EQ(c.Match("x"), 0);
  EXPECT_EQ(c.GetText(), "");
  c.AddPattern(Basic("Пушк*", 0.5f));
  c.AddPattern(Basic("Пушкин", 1));
  // Both patterns match, but the wildcard was added first, so its 0.5 counts and the later 1 is
  // not reached. The order of the children is part of the scoring.
  EXPECT_FLOAT_EQ(c.Match(W("Пушкин")), 0.5f);
  EXPECT_EQ(Cp1251ToUtf8(c.GetText()), "Пушк*");
  auto inner = std::make_unique<TCompositeTextPattern>();
  inner->AddPattern(Basic("Лермонтов", 0.75f));
  c.AddPattern(std::move(inner));
  EXPECT_FLOAT_EQ(c.Match(W("лермонтов")), 0.75f);
  EXPECT_EQ(c.PatternCount(), 3);
  EXPECT_EQ(ErrorOf([&] { c.GetPattern(3); }), "Bad child pattern index 3 (count = 3).");
  EXPECT_EQ(ErrorOf([&] { c.GetPattern(-1); }), "Bad child pattern index -1 (count = 3).");
  TNotifyCounter counter;
  c.AddListener(&counter);
  // The changed pattern is two levels down; the notification has to pass through the inner
  // composite to reach the listener of the outer one.
  static_cast<TBasicTextPattern&>(static_cast<TCompositeTextPattern&>(c.GetPattern(2)).GetPattern(0))
      .SetCriterionText("x");
  EXPECT_EQ(counter.Count, 1) << "a change of a nested child is a change of the composite";
  // The second call finds nothing to remove and sends no notification, so the counter goes from 1
  // to 2 and not to 3.
  c.ClearPatterns();
  c.ClearPatterns();
  EXPECT_EQ(counter.Count, 2);
}

// A record of a composite nesting further composites depth levels deep, generated on demand, so
// that a deep record costs no memory. Each level is 44 bytes: header (magic, name length, name,
// total size, data size) and the base and own format words and the child count.
class TDeepCompositeStream : public TStream {
 public:
  explicit TDeepCompositeStream(int64_t depth) : Depth_(depth) {}
  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count && Position_ < Size()) {
      // Only the level under the current position is built, then as much of it copied as the
      // request and the level allow. Position 50, for example, is level 1 at offset 6. A request
      // may run over several levels, and at the end fewer bytes are returned.
      const int64_t level = Position_ / kLevel, offset = Position_ % kLevel;
      const std::string chunk = Level(level);
      const int64_t n = std::min<int64_t>(count - done, kLevel - offset);
      std::memcpy(out + done, chunk.data() + offset, size_t(n));
      done += n;
      Position_ += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    Position_ = origin == TSeekOrigin::Begin ? offset : origin == TSeekOrigin::Current ? Position_ + offset : Size() + offset;
    return Position_;
  }
  int64_t Size() override { return kLevel * Depth_; }

 private:
  // 4 magic + 4 name length + 20 name + 4 total size + 4 data size + 2 + 2 format words + 4 child
  // count = 44. Level must write exactly this many bytes, or the positions in Read no longer fit.
  static constexpr int64_t kLevel = 44;
  std::string Level(int64_t level) const {
    const bool last = level == Depth_ - 1;
    // A level's data is its own 8 bytes plus all deeper levels, because a child record lies inside
    // its parent. For depth 50 the outermost level has 8 + 44 * 49 = 2164. A depth of 1000000
    // gives 43999964, still within int32_t.
    const int32_t data = int32_t(8 + kLevel * (Depth_ - 1 - level));
    std::string s;
    // Appends the bytes of the value in its own width, so the casts at the calls decide how many
    // bytes a field takes.
    auto put = [&s](auto v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(int32_t(0x1A474142));
    put(int32_t(20));
    s += "CompositeTextPattern";
    // The total size also counts the 4 bytes of the data size field that follows it.
    put(int32_t(4 + data));
    put(data);
    put(uint16_t(1));
    put(uint16_t(1));
    put(int32_t(last ? 0 : 1));
    return s;
  }
  int64_t Depth_;
  int64_t Position_ = 0;
};

TEST(CompositePattern, NestingIsBoundedByTheStack) {
  {
    TDeepCompositeStream shallow(50);
    TCompositeTextPattern c;
    LoadObjectFromStream(shallow, shallow.Size(), c);
    const TTextPattern* p = &c;
    int depth = 1;
    // Walks down the first children. The count starts at 1 for the outermost composite, and the
    // innermost one, which has no child, ends the loop.
    while (auto* composite = dynamic_cast<const TCompositeTextPattern*>(p)) {
      if (composite->PatternCount() == 0) break;
      p = &composite->GetPattern(0);
      ++depth;
    }
    EXPECT_EQ(depth, 50);
    EXPECT_FLOAT_EQ(c.Match("x"), 0);
  }
  // The record is 44 million bytes long by its size, and loading goes one call deeper per level.
  // It has to end with the error message before the stack is used up.
  TDeepCompositeStream deep(1000000);
  TCompositeTextPattern c;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromStream(deep, deep.Size(), c); }), "Превышена допустимая глубина вложенности.");
}

TEST(CompositePattern, ChildrenMustBePatterns) {
  TRecordBytes r("CompositeTextPattern");
  // The child is of a known class but not a pattern, which gives a different error from the
  // unknown class name further down.
  r.Fmt(1).Fmt(1).Int(1).Obj(TRecordBytes("evmLax").Fmt(1).Fmt(1));
  TCompositeTextPattern c;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), c); }), "Can't convert class \"evmLax\" to \"TextPattern\".");
  TRecordBytes n("CompositeTextPattern");
  n.Fmt(1).Fmt(1).Int(1).Obj(TRecordBytes("NoSuchPattern").Fmt(1));
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(n.Bytes(), c); }), "Can't find class \"NoSuchPattern\".");
}

// ---- regular-expression patterns ----

struct RegExpCase {
  const char* Expression;
  const char* Answer;
  bool PreprocessSpaces;
  bool NormalizeSentence;
  bool CaseSensitive;
  float Expected;
};

class RegExpPatternMatch : public ::testing::TestWithParam<RegExpCase> {};

TEST_P(RegExpPatternMatch, Quality) {
  const RegExpCase& c = GetParam();
  // A quality of 0.5 shows that a match returns the pattern's quality and not a plain 1.
  auto p = RegExp(c.Expression, 0.5f);
  p->SetPreprocessSpaces(c.PreprocessSpaces);
  p->SetNormalizeSentence(c.NormalizeSentence);
  p->SetIsCaseSensitive(c.CaseSensitive);
  EXPECT_FLOAT_EQ(p->Match(W(c.Answer)), c.Expected) << c.Expression << " ~ \"" << c.Answer << "\"";
}

// Preprocessing drops the outer spaces. With normalization the inner runs shrink to one space, so
// "12   3" fits \d+ \d; without it the inner spaces vanish, and "12 3" fits \d+. In (\d)\12 the
// reference is \1 and the 2 is an ordinary digit: "112" matches, "12" does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegExpPatternMatch,
    ::testing::Values(RegExpCase{"\\d+", "12 3", true, true, false, 0}, RegExpCase{"\\d+", "123", true, true, false, 0.5f},
                      RegExpCase{"\\d+", "  123 ", true, true, false, 0.5f},
                      RegExpCase{"\\d+", "12 3", true, false, false, 0.5f},
                      RegExpCase{"\\d+", " 123", false, true, false, 0},
                      RegExpCase{"\\d+ \\d", "12   3", true, true, false, 0.5f},
                      // The whole answer must match, not a part of it.
                      RegExpCase{"\\d", "123", true, true, false, 0}, RegExpCase{"a|b", "ab", true, true, false, 0},
                      RegExpCase{"a|b", "b", true, true, false, 0.5f},
                      RegExpCase{"москва", "МОСКВА", true, true, false, 0.5f},
                      RegExpCase{"москва", "МОСКВА", true, true, true, 0},
                      // Back-references count the author's groups from 1.
                      RegExpCase{"(a)\\1", "aa", true, true, false, 0.5f},
                      RegExpCase{"(a)(b)\\2\\1", "abba", true, true, false, 0.5f},
                      // A digit after a reference is a digit of the text, not part of the reference.
                      RegExpCase{"(a)\\10", "aa0", true, true, false, 0.5f},
                      RegExpCase{"(\\d)\\12", "112", true, true, false, 0.5f},
                      RegExpCase{"(\\d)\\12", "12", true, true, false, 0},
                      RegExpCase{"(?#\\1)x", "x", true, true, false, 0.5f}));

// The expression is wrapped in a group of its own so that the anchors hold for all alternatives of
// a|b. That group becomes number 1, and each of the author's references moves up by one. An
// escaped backslash followed by 1 is not a reference and stays as it is.
TEST(RegExpPattern, FullExpressionShiftsReferences) {
  EXPECT_EQ(RegExp("(a)\\1")->FullExpression(), "\\A((a)\\2)\\Z");
  EXPECT_EQ(RegExp("\\\\1")->FullExpression(), "\\A(\\\\1)\\Z");
  EXPECT_EQ(RegExp("")->FullExpression(), "\\A()\\Z");
}

TEST(RegExpPattern, FailuresAreWrapped) {
  // The message quotes the reference as the author wrote it, not the shifted number.
  EXPECT_EQ(ErrorOf([] { RegExp("(a)\\9")->Match("aa"); }), kRegExpError + "Ссылка \"\\9\" не поддерживается.");
  const std::string compile = ErrorOf([] { RegExp("(a")->Match("a"); });
  // Finding the prefix at position 0 means that the message starts with it; the reason after it is
  // not compared in full.
  EXPECT_EQ(compile.rfind(kRegExpError, 0), 0u) << compile;
  EXPECT_NE(compile.find("(позиция "), std::string::npos) << compile;
  // A pathological expression ends with the limit message instead of running for ages.
  auto p = RegExp("(a+)+$");
  p->SetPreprocessSpaces(false);
  // The nested repetition can split the run of letters in exponentially many ways, and the final b
  // makes every one of them fail.
  const std::string limit = ErrorOf([&] { p->Match(std::string(30000, 'a') + "b"); });
  EXPECT_EQ(limit.rfind(kRegExpError, 0), 0u) << limit;
  // An expression with the character code 0 matches nothing.
  EXPECT_FLOAT_EQ(RegExp("")->Match(""), 1);
  auto zero = std::make_unique<TRegExpTextPattern>();
  zero->SetDefaults();
  // The explicit length 2 keeps the zero character, which a plain C string would lose.
  zero->SetRegExp(std::string("a\0", 2));
  EXPECT_FLOAT_EQ(zero->Match("a"), 0);
}

TEST(RegExpPattern, ChangingTheExpressionOrCaseModeRebuildsTheProcessor) {
  auto p = RegExp("(");
  EXPECT_NE(ErrorOf([&] { p->Match("x"); }), "");
  // The failed compilation does not stick: a new expression is compiled afresh at the next match.
  p->SetRegExp("x+");
  EXPECT_FLOAT_EQ(p->Match("xx"), 1);
  EXPECT_FLOAT_EQ(p->Match("XX"), 1);
  p->SetIsCaseSensitive(true);
  EXPECT_FLOAT_EQ(p->Match("XX"), 0);
  // The replacement ignores letter case even though the pattern is case-sensitive by now, and the
  // changed expression is the one used for the next match.
  EXPECT_EQ(p->ReplaceText("X", "y"), 1);
  EXPECT_EQ(p->RegExp(), "y+");
  EXPECT_FLOAT_EQ(p->Match("yyy"), 1);
}

TEST(RegExpPattern, DefaultsAndOptions) {
  TRegExpTextPattern p;
  EXPECT_FLOAT_EQ(p.Quality(), 0);
  EXPECT_FALSE(p.PreprocessSpaces());
  EXPECT_FALSE(p.NormalizeSentence());
  EXPECT_FALSE(p.HasDefaultOptions());
  p.SetDefaults();
  EXPECT_TRUE(p.HasDefaultOptions());
  EXPECT_FLOAT_EQ(p.Quality(), 1);
  p.SetIsCaseSensitive(true);
  EXPECT_FALSE(p.HasDefaultOptions());
  // The base class has no options that could differ from the defaults, and it matches nothing.
  EXPECT_TRUE(TTextPattern().HasDefaultOptions());
  EXPECT_FLOAT_EQ(TTextPattern().Match("x"), 0);
}

// ---- answer state ----

TEST(SimpleState, AnswerLimits) {
  TSimpleQuestionState s;
  // The limit is inclusive: 200 characters pass and 201 do not.
  s.SetAnswer(std::string(200, 'x'));
  EXPECT_EQ(s.Answer().size(), 200u);
  EXPECT_EQ(ErrorOf([&] { s.SetAnswer(std::string(201, 'y')); }), "Превышена допустимая длина ответа (200).");
  EXPECT_EQ(ErrorOf([&] { s.SetAnswer(std::string("a\0b", 3)); }), "Недопустимый символ в ответе.");
  // Both refused calls left the previous answer in place.
  EXPECT_EQ(s.Answer(), std::string(200, 'x'));
  EXPECT_EQ(TSimpleQuestion::MaxAnswerLength(), 200);
  TSimpleQuestionState t;
  // Loading applies the same length limit as SetAnswer, so a record cannot bring in a longer
  // answer.
  EXPECT_EQ(ErrorOf([&] {
              LoadObjectFromBytes(TRecordBytes("SimpleQuestionState").Fmt(1).Fmt(1).Str(std::string(201, 'z')).Bytes(), t);
            }),
            "Превышена допустимая длина ответа (200).");
  LoadObjectFromBytes(TRecordBytes("SimpleQuestionState").Fmt(1).Fmt(0).Str(W("ответ")).Bytes(), t);
  EXPECT_EQ(Cp1251ToUtf8(t.Answer()), "ответ");
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(TRecordBytes("SimpleQuestionState").Fmt(1).Fmt(2).Str("").Bytes(), t); }),
            kUnknownFormat);
}

// ---- the question ----

std::unique_ptr<TSimpleQuestion> Pushkin() {
  auto q = std::make_unique<TSimpleQuestion>();
  q->Question().SetPlainText(W("Кто написал «Онегина»?"));
  // The exact pattern has to come before the wildcard, which matches the bare name as well and
  // would grant it only 0.5.
  q->RightAnswer().AddPattern(Basic("Пушкин", 1));
  q->RightAnswer().AddPattern(Basic("Пушкин*", 0.5f));
  return q;
}

std::unique_ptr<TSimpleQuestionState> Typed(const char* utf8) {
  auto s = std::make_unique<TSimpleQuestionState>();
  s->SetAnswer(W(utf8));
  return s;
}

TEST(SimpleQuestion, ScoringUnderBothModels) {
  struct Case {
    const char* Answer;
    float Lax;
    float Dichotomic;
  } cases[] = {{"Пушкин", 1, 1}, {"пушкина", 0.5f, 0}, {"Лермонтов", 0, 0}, {"", 0, 0}};
  auto q = Pushkin();
  EXPECT_EQ(q->EvaluationModel()->StorableName(), "evmLax");
  for (const Case& c : cases) {
    // "пушкина" fits only the wildcard: the lax model passes its 0.5 on, the dichotomic model
    // turns anything below 1 into 0.
    q->SetEvaluationModel(std::make_unique<TevmLax>());
    EXPECT_FLOAT_EQ(q->Evaluate(*Typed(c.Answer)), c.Lax) << c.Answer;
    q->SetEvaluationModel(std::make_unique<TevmDichotomic>());
    EXPECT_FLOAT_EQ(q->Evaluate(*Typed(c.Answer)), c.Dichotomic) << c.Answer;
  }
  TTestQuestionState other;
  EXPECT_EQ(ErrorOf([&] { q->Evaluate(other); }), "Incompatible question state.");
  q->SetEvaluationModel(nullptr);
  EXPECT_EQ(ErrorOf([&] { q->Evaluate(*Typed("Пушкин")); }), Assertion(kUnit, 256));
}

TEST(SimpleQuestion, ClearReplaceAndDefaultContent) {
  auto q = std::make_unique<TSimpleQuestion>();
  q->SetDefaultContent();
  ASSERT_EQ(q->RightAnswer().PatternCount(), 1);
  // The reference is used again after another pattern has been added, so the test relies on
  // children keeping their address.
  auto& first = static_cast<TBasicTextPattern&>(q->RightAnswer().GetPattern(0));
  EXPECT_TRUE(first.HasDefaultOptions());
  EXPECT_FLOAT_EQ(first.Quality(), 1);

  first.SetCriterionText("$(x)");
  q->RightAnswer().AddPattern(RegExp("$(X)\\d"));
  q->Question().SetPlainText("$(x) = ?");
  q->AnswerState().SetAnswer("$(x)$(x)");
  // The five hits are one each in the basic criterion, the regular expression and the question
  // text, and two in the shown answer. The capital X in the expression is found as well.
  EXPECT_EQ(q->ReplaceText("$(x)", "5"), 5);
  EXPECT_EQ(q->Question().GetPlainText(), "5 = ?");
  EXPECT_EQ(q->AnswerState().Answer(), "55");
  EXPECT_EQ(first.CriterionText(), "5");
  EXPECT_EQ(static_cast<TRegExpTextPattern&>(q->RightAnswer().GetPattern(1)).RegExp(), "5\\d");
  // The shown right answer is bounded like any answer.
  EXPECT_EQ(ErrorOf([&] { q->ReplaceText("55", std::string(300, 'w')); }), "Превышена допустимая длина ответа (200).");

  // Clearing removes what gives the answer away, the patterns and the shown answer, but keeps the
  // question text.
  q->Clear();
  EXPECT_EQ(q->RightAnswer().PatternCount(), 0);
  EXPECT_EQ(q->AnswerState().Answer(), "");
  EXPECT_EQ(q->Question().GetPlainText(), "5 = ?");
}

TEST(SimpleQuestion, EveryPlannedCopyShowsTheFirstPatternAsTheRightAnswer) {
  auto q = Pushkin();
  TvkAlterantList alterants;
  auto copy = q->PrepareInstance(alterants);
  ASSERT_EQ(alterants.AlterantCount(), 1);
  EXPECT_EQ(alterants.GetAlterant(0).StorableName(), "vkaltSpawnSimpleQuestion");
  EXPECT_EQ(Cp1251ToUtf8(static_cast<TSimpleQuestion&>(*copy).AnswerState().Answer()), "Пушкин");
  // Only the copy receives the right answer; the template's own state stays empty.
  EXPECT_EQ(q->AnswerState().Answer(), "");
  std::unique_ptr<TQuestion> replay = q->Clone();
  alterants.ReplayAll(replay);
  EXPECT_TRUE(SameStoredContent(*replay, *copy));

  auto r = std::make_unique<TSimpleQuestion>();
  // For a regular expression the shown answer is the expression itself, as there is no plain text
  // to derive from it.
  r->RightAnswer().AddPattern(RegExp("\\d+"));
  TvkAlterantList ra;
  EXPECT_EQ(static_cast<TSimpleQuestion&>(*r->PrepareInstance(ra)).AnswerState().Answer(), "\\d+");

  auto empty = std::make_unique<TSimpleQuestion>();
  TvkAlterantList ea;
  EXPECT_EQ(static_cast<TSimpleQuestion&>(*empty->PrepareInstance(ea)).AnswerState().Answer(), "");

  auto longer = std::make_unique<TSimpleQuestion>();
  // The pattern accepts a criterion of 201 characters. It fails only when the copy is prepared and
  // the text has to fit into an answer.
  longer->RightAnswer().AddPattern(Basic(std::string(201, 'x').c_str(), 1));
  TvkAlterantList la;
  EXPECT_EQ(ErrorOf([&] { longer->PrepareInstance(la); }), "Превышена допустимая длина ответа (200).");

  TvkaltSpawnSimpleQuestion spawn;
  std::unique_ptr<TQuestion> choice = std::make_unique<TTestQuestion>();
  EXPECT_EQ(ErrorOf([&] { spawn.ApplyTo(choice); }), Assertion(kUnit, 846));
  // The alterant stores a single format word and no data of its own, since the answer can be taken
  // from the question again. The name "x" does not matter, because only the data area is compared.
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(spawn)), TRecordBytes("x").Fmt(1).Data());
}

// ---- records ----

TEST(SimpleRecords, EveryClassRoundTrips) {
  auto q = Pushkin();
  auto inner = std::make_unique<TCompositeTextPattern>();
  auto r = RegExp("п[уy]шкин", 0.25f);
  r->SetIsCaseSensitive(true);
  r->SetNormalizeSentence(false);
  inner->AddPattern(std::move(r));
  auto b = Basic("3.14", 0.75f);
  b->SetPrecision("0,01");
  b->SetAreWildcardsSupported(false);
  inner->AddPattern(std::move(b));
  q->RightAnswer().AddPattern(std::move(inner));
  q->AnswerState().SetAnswer(W("Пушкин"));
  auto back = Reloaded(*q);
  EXPECT_TRUE(SameStoredContent(*q, *back));
  ASSERT_EQ(back->RightAnswer().PatternCount(), 3);
  auto& c = static_cast<TCompositeTextPattern&>(back->RightAnswer().GetPattern(2));
  auto& rb = static_cast<TRegExpTextPattern&>(c.GetPattern(0));
  EXPECT_EQ(Cp1251ToUtf8(rb.RegExp()), "п[уy]шкин");
  EXPECT_FLOAT_EQ(rb.Quality(), 0.25f);
  EXPECT_TRUE(rb.IsCaseSensitive());
  EXPECT_TRUE(rb.PreprocessSpaces());
  EXPECT_FALSE(rb.NormalizeSentence());
  auto& bb = static_cast<TBasicTextPattern&>(c.GetPattern(1));
  EXPECT_EQ(bb.Precision(), "0,01");
  EXPECT_FALSE(bb.AreWildcardsSupported());
  // The answer passes the name patterns and the regular expression and fits the number in the
  // nested composite: 3,15 lies within 0,01 of 3.14, which yields its 0.75.
  EXPECT_FLOAT_EQ(back->Evaluate(*Typed("3,15")), 0.75f);

  // The patterns' own elements in their order.
  TBasicTextPattern p;
  p.SetCriterionText("ab");
  // The quality is stored as the raw bytes of the float. The flags follow in the order case,
  // numbers, wildcards, spaces, and the precision comes last.
  p.SetQuality(0.5f);
  p.SetIsNumberAware(true);
  p.SetAreSpacesConsidered(true);
  p.SetPrecision("2");
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(p)),
            TRecordBytes("x").Fmt(1).Fmt(2).Str("ab").Raw(std::string("\0\0\0\x3f", 4)).Bln(false).Bln(true).Bln(false).Bln(true).Str("2").Data());
  TRegExpTextPattern e;
  e.SetRegExp("a");
  e.SetNormalizeSentence(true);
  EXPECT_EQ(TRecordBytes::DataArea(SaveObjectToBytes(e)),
            TRecordBytes("x").Fmt(1).Fmt(2).Str("a").Raw(std::string(4, '\0')).Bln(false).Bln(false).Bln(true).Data());
}

// Gives the float's bytes in memory order, as the hand-made records need them for a quality.
std::string Single(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

TEST(SimpleRecords, OlderPatternVersions) {
  for (uint16_t v : {0, 1}) {
    TRecordBytes r("BasicTextPattern");
    r.Fmt(1).Fmt(v).Str("x").Raw(Single(0.5f)).Bln(true).Bln(true).Bln(false).Bln(true);
    TBasicTextPattern p;
    // Set to something other than the expected result, so the test shows that loading resets the
    // precision and does not merely leave it alone.
    p.SetPrecision("3");
    LoadObjectFromBytes(r.Bytes(), p);
    EXPECT_EQ(p.Precision(), "0") << "older records get precision 0";
    EXPECT_TRUE(p.IsCaseSensitive());
    EXPECT_FLOAT_EQ(p.Quality(), 0.5f);

    TRecordBytes e("RegExpTextPattern");
    e.Fmt(1).Fmt(v).Str("a+").Raw(Single(1));
    TRegExpTextPattern rp;
    // These two are switched on beforehand for the same reason: records without the flags must
    // turn them off, while sentence normalization comes out on.
    rp.SetIsCaseSensitive(true);
    rp.SetPreprocessSpaces(true);
    LoadObjectFromBytes(e.Bytes(), rp);
    EXPECT_FALSE(rp.IsCaseSensitive());
    EXPECT_FALSE(rp.PreprocessSpaces());
    EXPECT_TRUE(rp.NormalizeSentence());
    EXPECT_EQ(rp.RegExp(), "a+");
  }
  struct Bad {
    TRecordBytes Record;
    std::string Error;
  } bad[] = {
      {std::move(TRecordBytes("BasicTextPattern").Fmt(1).Fmt(3)), kUnknownFormat},
      {std::move(TRecordBytes("BasicTextPattern").Fmt(2)), kUnknownFormat},
      {std::move(TRecordBytes("BasicTextPattern").Fmt(1).Fmt(2).Str("x").Raw(Single(1.5f)).Bln(0).Bln(0).Bln(0).Bln(0).Str("0")),
       "BasicTextPattern.SetQuality: Invalid argument: \"1.5\"."},
      {std::move(TRecordBytes("BasicTextPattern").Fmt(1).Fmt(2).Str("x").Raw(Single(1)).Bln(0).Bln(0).Bln(0).Bln(0).Str("x")),
       "BasicTextPattern.SetPrecision: Invalid argument: \"x\"."},
      {std::move(TRecordBytes("RegExpTextPattern").Fmt(1).Fmt(2).Str("a").Raw(Single(-1))),
       "RegExpTextPattern.SetQuality: Invalid argument: \"-1\"."},
      {std::move(TRecordBytes("RegExpTextPattern").Fmt(1).Fmt(3)), kUnknownFormat},
      {std::move(TRecordBytes("CompositeTextPattern").Fmt(1).Fmt(2).Int(0)), kUnknownFormat},
  };
  for (const Bad& b : bad) {
    const std::string bytes = b.Record.Bytes();
    // The class name is taken from the record: it starts at byte 8, and its length stands at byte
    // 4. Reading one byte of the length is enough for names as short as these.
    auto created = CreateRegistered<TTextPattern>(std::string(bytes.substr(8, size_t(bytes[4]))));
    EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(bytes, *created); }), b.Error);
  }
}

TEST(SimpleRecords, OldQuestionRecordsGetOnePatternFromTheShownAnswer) {
  for (uint16_t v : {0, 1}) {
    TRecordBytes state("SimpleQuestionState");
    state.Fmt(1).Fmt(1).Str(W("Москва"));
    TRecordBytes r("SimpleQuestion");
    // The record names the dichotomic model, yet the loaded question has the lax one: older
    // versions get their model replaced, but only if they had one.
    QuestionBase(r, state, true, "evmDichotomic").Fmt(v);
    TSimpleQuestion q;
    LoadObjectFromBytes(r.Bytes(), q);
    ASSERT_EQ(q.RightAnswer().PatternCount(), 1);
    auto* p = dynamic_cast<TBasicTextPattern*>(&q.RightAnswer().GetPattern(0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Cp1251ToUtf8(p->CriterionText()), "Москва");
    EXPECT_TRUE(p->HasDefaultOptions());
    EXPECT_FLOAT_EQ(p->Quality(), 1);
    ASSERT_NE(q.EvaluationModel(), nullptr);
    EXPECT_EQ(q.EvaluationModel()->StorableName(), "evmLax");
    EXPECT_FLOAT_EQ(q.Evaluate(*Typed("москва")), 1);

    TRecordBytes n("SimpleQuestion");
    QuestionBase(n, state, false).Fmt(v);
    TSimpleQuestion noModel;
    LoadObjectFromBytes(n.Bytes(), noModel);
    EXPECT_EQ(noModel.EvaluationModel(), nullptr) << "a question without a model keeps none";
    EXPECT_EQ(noModel.RightAnswer().PatternCount(), 1);
  }
  // An empty shown answer is used from here on, so the pattern found after loading version 2 can
  // only come from the stored composite.
  TRecordBytes state("SimpleQuestionState");
  state.Fmt(1).Fmt(1).Str("");
  TRecordBytes r("SimpleQuestion");
  QuestionBase(r, state).Fmt(3);
  TSimpleQuestion q;
  EXPECT_EQ(ErrorOf([&] { LoadObjectFromBytes(r.Bytes(), q); }), kUnknownFormat);
  // Version 2 loads the stored patterns into the existing composite.
  TRecordBytes v2("SimpleQuestion");
  QuestionBase(v2, state)
      .Fmt(2)
      .Obj(TRecordBytes("CompositeTextPattern")
               .Fmt(1)
               .Fmt(1)
               .Int(1)
               .Obj(TRecordBytes("RegExpTextPattern").Fmt(1).Fmt(2).Str("\\d+").Raw(Single(1)).Bln(0).Bln(1).Bln(1)));
  LoadObjectFromBytes(v2.Bytes(), q);
  ASSERT_EQ(q.RightAnswer().PatternCount(), 1);
  // The stored flags switch preprocessing on, so the outer spaces of the answer do not prevent the
  // match.
  EXPECT_FLOAT_EQ(q.Evaluate(*Typed(" 42 ")), 1);
}

TEST(SimpleRecords, RegisteredInOrder) {
  const char* names[] = {"BasicTextPattern", "CompositeTextPattern", "vkaltSpawnSimpleQuestion", "RegExpProcessor",
                         "RegExpTextPattern", "SimpleQuestion", "SimpleQuestionState", "vkaltNoCorrectAnswer"};
  int previous = -1;
  for (const char* n : names) {
    const int i = ClassRegistry().IndexOf(n);
    // The positions must grow strictly from name to name, but other classes may stand in between.
    EXPECT_GT(i, previous) << n;
    previous = i;
  }
  auto q = TQuestion::CreateQuestion("SimpleQuestion");
  EXPECT_EQ(q->GetViewerClassName(), "SimpleQuestionForm");
}

}  // namespace
}  // namespace velk::qtest
