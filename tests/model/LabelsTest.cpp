/*
 * Tests label expressions, from evaluation against a list of labels to the exact place of a syntax
 * error, and the wildcard matching they build on. Most cases go through Eval, which sets the text
 * and then asks for a match; parsing errors come out of that second step, not out of setting the
 * text. ErrorOf turns such an exception into its message, so that cases can be compared as plain
 * strings.
 */
#include <gtest/gtest.h>

#include "model/Labels.h"
#include "tech/Resources.h"
#include "tech/Text.h"

using namespace velk;

namespace {

bool Eval(const std::string& expr, std::vector<std::string> labels) {
  TLabelExpression e;
  e.SetText(expr);
  TListLabelProvider p(std::move(labels));
  return e.Matches(p);
}

// The label given is irrelevant, since only the failure counts. An empty result means that the
// expression was evaluated, whether it matched or not.
std::string ErrorOf(const std::string& expr) {
  try {
    Eval(expr, {"a"});
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "";
}

}  // namespace

struct ExprCase {
  const char* expr;
  std::vector<std::string> labels;
  bool expected;
};

// A space means "and" and binds tighter than "|", so "a|b c" is a or (b and c): label b alone
// fails because c is missing. A minus negates, and parentheses override the order.
TEST(LabelExpression, EvaluatesByPrecedenceAndCase) {
  const ExprCase cases[] = {
      {"A", {"a"}, true},        {"A", {"ab"}, false},       {"A*", {"a"}, true},
      {"A*", {"ab"}, true},      {"a b", {"a", "b"}, true},  {"a b", {"a"}, false},
      {"a|b c", {"a"}, true},    {"a|b c", {"b"}, false},    {"a|b c", {"b", "c"}, true},
      {"-a", {}, true},          {"a", {}, false},           {"-(-a)", {"a"}, true},
      {"-(a|b)", {"c"}, true},   {"-(a|b)", {"b"}, false},   {"(a|b) c*", {"b", "cat"}, true},
      {"a -b", {"a", "b"}, false}, {"t?st", {"test"}, true}, {"t?st", {"tost"}, true},
      {"t?st", {"tst"}, false},  {"t?st", {"teest"}, false}, {"  a   b ", {"b", "a"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.expr, c.labels), c.expected) << c.expr;
}

TEST(LabelExpression, FoldsCyrillicCase) {
  // "тема" against the label "ТЕМА", both in Windows-1251.
  EXPECT_TRUE(Eval(Utf8ToCp1251("тема"), {Utf8ToCp1251("ТЕМА")}));
  // In Windows-1251 ё and Ё lie 16 apart, outside the main alphabet, whose cases are 32 apart.
  // Folding by that one distance would miss this pair.
  EXPECT_TRUE(Eval(Utf8ToCp1251("ё*"), {Utf8ToCp1251("Ёлка")}));
}

TEST(LabelExpression, SyntaxErrorsNameTheWholeText) {
  for (const char* bad : {"(a", "a)", "a|", "|a", "--a", "", "   ", "()", "a||b"}) {
    std::string expected = Format(LoadResString(2002), bad);
    EXPECT_EQ(ErrorOf(bad), expected) << "[" << bad << "]";
  }
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf("(a")), "Ошибочное выражение: \"(a\".");
}

TEST(LabelExpression, ASyntaxErrorTellsWhereTheTextGoesWrong) {
  // Position: the character the parser could not take (the length + 1 at the end of the text);
  // Opening: the "(" left open, 0 when none is.
  struct Case {
    const char* Text;
    int Position;
    bool AtEnd;
    // True when a complete expression was read but text remains, as with the ")" in "a)".
    bool LeftOver;
    // In "a (b|(c d) e" the inner parenthesis at 6 is closed, so the one at 3 is reported, and the
    // position is 13, one past the 12 characters.
    int Opening;
  } cases[] = {
      {"(a", 3, true, false, 1},   {"a)", 2, false, true, 0},  {"a|", 3, true, false, 0},
      {"|a", 1, false, false, 0},  {"--a", 2, false, false, 0}, {"", 1, true, false, 0},
      {"   ", 4, true, false, 0},  {"()", 2, false, false, 1}, {"a||b", 3, false, false, 0},
      {"a (b|(c d) e", 13, true, false, 3}, {"x (y) z)", 8, false, true, 0},
  };
  for (const Case& c : cases) {
    try {
      // The constructor parses, so reaching the next line means that the bad text was accepted.
      TLabelEngine engine(c.Text);
      ADD_FAILURE() << c.Text << " parsed";
    } catch (const EParseError& e) {
      EXPECT_EQ(e.Position(), c.Position) << c.Text;
      EXPECT_EQ(e.AtEnd(), c.AtEnd) << c.Text;
      EXPECT_EQ(e.LeftOver(), c.LeftOver) << c.Text;
      EXPECT_EQ(e.Opening(), c.Opening) << c.Text;
      EXPECT_EQ(e.Message(), Format(LoadResString(2002), c.Text));
    }
  }
}

TEST(LabelExpression, LengthLimitIsTwoHundred) {
  std::string ok;
  while (ok.size() < 199) ok += "a ";
  // The loop stops at 200 characters; cutting the last space leaves 199 ending in "a", and the
  // added "b" makes exactly 200. One more character must fail.
  ok.resize(199);
  ok += "b";
  ASSERT_EQ(ok.size(), 200u);
  EXPECT_EQ(ErrorOf(ok), "");
  std::string tooLong = ok + "c";
  EXPECT_EQ(Cp1251ToUtf8(ErrorOf(tooLong)), "Превышена допустимая длина выражения (200).");
}

TEST(LabelExpression, FailsOnEveryEvaluationUntilTheTextParsesAndReparsesChangedText) {
  TLabelExpression e;
  TListLabelProvider p({"a"});
  e.SetText("(a");
  EXPECT_THROW(e.Matches(p), EParseError);
  // The second call must fail like the first: a failed parse may not be remembered as done.
  EXPECT_THROW(e.Matches(p), EParseError);
  e.SetText("a");
  EXPECT_TRUE(e.Matches(p));
  e.SetText("b");
  EXPECT_FALSE(e.Matches(p));
}

TEST(LabelExpression, RoundTripsItsRecordAndAssigns) {
  TLabelExpression e;
  e.SetText("a|b");
  std::string bytes = SaveObjectToBytes(e);
  TLabelExpression back;
  LoadObjectFromBytes(bytes, back);
  EXPECT_EQ(back.Text(), "a|b");
  TLabelExpression copy;
  copy.Assign(e);
  EXPECT_EQ(copy.Text(), "a|b");
  copy.Reset();
  EXPECT_EQ(copy.Text(), "");
}

// A star takes any run of characters, even none, and a question mark exactly one. For "*ab" on
// "aab" the star has to be retried with one more character after its first attempt fails.
TEST(Wildcard, MatchesWholeText) {
  struct Case {
    const char* p;
    const char* s;
    bool m;
  } cases[] = {
      {"", "", true},        {"", "a", false},      {"*", "", true},       {"***", "abc", true},
      {"a*", "", false},     {"?", "", false},      {"a*c", "abbbc", true}, {"a*c", "abcb", false},
      {"*b*", "abc", true},  {"a?c", "abc", true},  {"a?c", "ac", false},  {"*ab", "aab", true},
      {"a*b*c", "axbyc", true}, {"a*b*c", "axbyd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.p, c.s), c.m) << c.p << " / " << c.s;
  // The explicit lengths keep the zero byte in the strings. Such text never matches, not even an
  // identical pattern or a lone star.
  EXPECT_FALSE(MatchesWildcard(std::string("a\0", 2), std::string("a\0", 2)));
  EXPECT_FALSE(MatchesWildcard("*", std::string("\0", 1)));
}
