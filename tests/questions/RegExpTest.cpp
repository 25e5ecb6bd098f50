#include "questions/RegExp.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <gtest/gtest.h>

#include <clocale>
#include <pcre2.h>

#include <string>

#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk {
namespace {

// Texts are written here in UTF-8 and handed to the processor in Windows-1251.
std::string W(std::string_view utf8) { return Utf8ToCp1251(utf8); }

// The author's expression inside the anchors, as typed-answer patterns build it (references
// already shifted past the added group); the author's text starts at position 4.
std::string Anchored(const std::string& author) { return "\\A(" + author + ")\\Z"; }

TRegExpProcessor ForAuthor(const std::string& author, bool caseSensitive) {
  return TRegExpProcessor(Anchored(author), 4, int(author.size()), caseSensitive);
}

// The message IsMatch fails with, or "" when it does not fail.
std::string ErrorOf(const TAbstractRegExpProcessor& p, std::string_view text) {
  try {
    p.IsMatch(text);
  } catch (const EVelkError& e) {
    return e.Message();
  }
  return "";
}

struct MatchCase {
  const char* Author;  // UTF-8; back-references as they are after the shift
  const char* Answer;  // UTF-8
  bool CaseSensitive;
  bool Expected;
};

class RegExpMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(RegExpMatch, MatchesWholeAnswer) {
  const MatchCase& c = GetParam();
  TRegExpProcessor p = ForAuthor(W(c.Author), c.CaseSensitive);
  EXPECT_EQ(p.IsMatch(W(c.Answer)), c.Expected) << c.Author << " ~ " << c.Answer;
}

const MatchCase kMatchCases[] = {
    // Perl-style basics; the anchors make it a match of the whole text.
    {"\\d+", "123", true, true},
    {"\\d+", "12 3", true, false},
    {"\\d+", "", true, false},
    {"кот", "котик", true, false},
    {"кот", "кот", true, true},
    {"да|нет", "нет", true, true},
    {"да|нет", "данет", true, false},
    {"a{2,3}", "aaaa", true, false},
    {"a{2,3}", "aaa", true, true},
    {"", "", true, true},
    {"", " ", true, false},
    {".", "ж", true, true},
    // Cyrillic case folding, including the letters outside А..я.
    {"Москва", "москва", false, true},
    {"Москва", "москва", true, false},
    {"ЁЛКА", "ёлка", false, true},
    {"ЁЛКА", "елка", false, false},
    {"ЎЇЄЂ", "ўїєђ", false, true},
    {"ЎЇЄЂ", "ўїєђ", true, false},
    {"(?i)жук", "ЖУК", true, true},
    // \xE0 is the Windows-1251 byte: "а".
    {"\\xE0", "а", true, true},
    {"\\xE0", "А", true, false},
    {"\\xE0", "А", false, true},
    {"\\xC0\\xFF", "Ая", true, true},
    // Ranges are Windows-1251 code ranges, folded when case is ignored.
    {"[а-я]+", "привет", true, true},
    {"[а-я]+", "ПРИВЕТ", true, false},
    {"[а-я]+", "ПРИВЕТ", false, true},
    {"[А-Я]+", "привет", false, true},
    {"[^а-я]", "Ж", false, false},
    {"[^а-я]", "Ж", true, true},
    // Cyrillic letters are letters and word characters.
    {"\\w+", "ёжик_42", true, true},
    {"\\W", "ж", true, false},
    {".*\\bкот\\b.*", "большой кот спит", true, true},
    {".*\\bкот\\b.*", "котёнок", true, false},
    {"[[:alpha:]]+", "жЁлтый", true, true},
    {"[[:upper:]]+", "ЖУК", true, true},
    {"[[:upper:]]+", "жук", true, false},
    {"[[:lower:]]+", "жук", true, true},
    {"[[:punct:]]", "ж", true, false},
    {"[[:punct:]]", "№", true, true},
    {"\\s", "\t", true, true},
    {"\\d", "ж", true, false},
    // Back-references, up to \9 (group 1 is the anchors' group).
    {"(ж)\\2", "жж", true, true},
    {"(ж)\\2", "жЖ", true, false},
    {"(ж)\\2", "жЖ", false, true},
    {"(a)(b)(c)(d)(e)(f)(g)(h)\\9", "abcdefghh", true, true},
    {"(a)(b)(c)(d)(e)(f)(g)(h)\\9", "abcdefgha", true, false},
    {"(\\w+) \\2", "мир мир", true, true},
    {"(\\w+) \\2", "мир миф", true, false},
    // Comment groups are skipped.
    {"ко(?#комментарий)т", "кот", true, true},
    {"ко(?#\\1 [ ()т", "кот", true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, RegExpMatch, testing::ValuesIn(kMatchCases));

struct CompileErrorCase {
  const char* Author;
  const char* Message;  // UTF-8, without the position
  int Position;
};

class RegExpCompileError : public testing::TestWithParam<CompileErrorCase> {};

// The position counts inside the author's expression, from 1; where the engine found the fault
// beyond it (in the closing anchors) the position is the author's last character.
TEST_P(RegExpCompileError, MessageAndPosition) {
  const CompileErrorCase& c = GetParam();
  TRegExpProcessor p = ForAuthor(c.Author, false);
  const std::string expected = W(std::string(c.Message) + " (позиция " + std::to_string(c.Position) + ")");
  EXPECT_EQ(ErrorOf(p, "a"), expected) << c.Author;
}

const CompileErrorCase kCompileErrorCases[] = {
    {"a)", "Скобки расставлены неверно", 2},
    {"(a", "Ошибка расстановки скобок", 2},
    {"x(y(z)", "Ошибка расстановки скобок", 6},
    {"ab\\", "Ошибка расстановки скобок", 3},  // the backslash escapes the anchors' ")"
    {"[b-a]", "Ошибочный диапазон", 4},
    {"a**", "Отсутствует аргумент повторителя", 3},
    {"a{3,2}", "В повторителе {n,m} n не должно превосходить m", 6},
    {"a{70000}", "Число слишком велико", 8},
    {"\\777", "Число слишком велико", 4},
    {"[abc", "Ошибка расстановки квадратных скобок", 4},
    {"(?z)", "Недопустимый модификатор", 3},
    {"(*UTF)a", "Отсутствует аргумент повторителя", 6},
    {"\\x{zz}", "Ошибка в записи шестнадцатеричного числа", 4},
    {"\\x{100}", "Ошибка в записи шестнадцатеричного числа", 7},
    {"x(?<=a+)y", "Слишком сложное выражение", 2},
    // No text of their own: the engine's text after the same prefix (its numbers would name other
    // entries of the table: 115 is a quantifier's missing argument there).
    {"\\i", "Внутренняя ошибка: unrecognized character follows \\", 2},
    {"(a)\\3", "Внутренняя ошибка: reference to non-existent subpattern", 5},
    {"(?<n>a)(?<n>b)", "Внутренняя ошибка: two named subpatterns have the same name (PCRE2_DUPNAMES not set)", 13},
};

INSTANTIATE_TEST_SUITE_P(Table, RegExpCompileError, testing::ValuesIn(kCompileErrorCases));

// Expressions that are not wrapped: the author's text starts at position 1.
TEST(RegExpProcessor, ErrorsOfBareExpressions) {
  EXPECT_EQ(ErrorOf(TRegExpProcessor("ab\\", 1, 3, true), "a"),
            W("Символ \\ недопустим в конце выражения (позиция 3)"));
  EXPECT_EQ(ErrorOf(TRegExpProcessor("a(?#b", 1, 5, true), "a"), W("Незавершенный комментарий (позиция 5)"));
  EXPECT_EQ(ErrorOf(TRegExpProcessor("", 1, 0, true), "a"), W("Не задано выражение (позиция 1)"));
  EXPECT_EQ(ErrorOf(TRegExpProcessor("(?", 1, 2, true), "a"), W("Ошибка расстановки скобок (позиция 2)"));
}

TEST(RegExpProcessor, CompileErrorIsRaisedOnEveryMatch) {
  TRegExpProcessor p = ForAuthor("[b-a]", true);
  const std::string first = ErrorOf(p, "a");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(ErrorOf(p, "b"), first);
}

TEST(RegExpProcessor, CreatingAgainReplacesTheExpression) {
  TRegExpProcessor p = ForAuthor("[b-a]", true);
  EXPECT_FALSE(ErrorOf(p, "a").empty());
  p.Create(Anchored(W("Да")), 4, 2, false);
  EXPECT_TRUE(p.IsMatch(W("дА")));
}

TEST(RegExpProcessor, CharacterZero) {
  // In the text: never a match.
  TRegExpProcessor p = ForAuthor("a.*", true);
  EXPECT_TRUE(p.IsMatch("ab"));
  EXPECT_FALSE(p.IsMatch(std::string("a\0b", 3)));
  // In the expression: no engine at all, so even a broken expression only never matches.
  TRegExpProcessor z(std::string("\\A(.*\0[b-a)\\Z", 14), 4, 8, true);
  EXPECT_FALSE(z.IsMatch("anything"));
  EXPECT_FALSE(z.IsMatch(""));
}

TEST(RegExpProcessor, RegisteredUnderItsStorableName) {
  EXPECT_EQ(&ClassRegistry().GetClass("RegExpProcessor"), &TRegExpProcessor::StaticClassInfo());
  auto p = CreateRegExpProcessor(Anchored(W("Пушкин[аы]?")), 4, 11, false);
  EXPECT_TRUE(p->InheritsFrom(TRegExpProcessor::StaticClassInfo()));
  EXPECT_TRUE(p->IsMatch(W("ПУШКИНА")));
  EXPECT_FALSE(p->IsMatch(W("Пушкину")));
}

// A pathological expression ends with the limit message instead of running for ages.
TEST(RegExpProcessor, MatchingIsBounded) {
  const std::string text = std::string(30000, 'a') + "b";
  const std::string limit = W("Превышен допустимый объем вычислений при сопоставлении с выражением");
  EXPECT_EQ(ErrorOf(ForAuthor("(a+)+$", true), text), limit);
  EXPECT_EQ(ErrorOf(ForAuthor("(a|aa)*c", true), text), limit);
  EXPECT_EQ(ErrorOf(ForAuthor("(?:(a*)*)*c", false), text), limit);
  // The same expressions still work on answers of ordinary length.
  EXPECT_TRUE(ForAuthor("(a+)+$", true).IsMatch(std::string(200, 'a')));
  EXPECT_FALSE(ForAuthor("(a+)+$", true).IsMatch("aaab"));
}

// Patterns wrap every processor error into this text.
TEST(RegExpProcessor, ProcessingErrorText) {
  EXPECT_EQ(FormatRes(65188, W("Слишком много скобок (позиция 1)")),
            W("Ошибка обработки регулярного выражения: Слишком много скобок (позиция 1)"));
}

TEST(RegExpProcessor, HostileExpressionsFailCleanly) {
  struct Hostile {
    std::string Author;
    const char* Message;
  };
  const Hostile cases[] = {
      {std::string(100000, '(') + "a" + std::string(100000, ')'), "Слишком много скобок"},
      {std::string(100000, '['), "Ошибка расстановки квадратных скобок"},
      {"(ab){65535}", "Слишком длинное выражение"},
      {"(?:(?:(?:a{1000}){1000}){1000}){1000}", "Слишком длинное выражение"},
      {"a{99999999999999999999}", "Число слишком велико"},
      {std::string(70000, 'x'), "Слишком длинное выражение"},
  };
  for (const Hostile& h : cases) {
    TRegExpProcessor p = ForAuthor(h.Author, true);
    const std::string message = ErrorOf(p, "a");
    const std::string prefix = W(std::string(h.Message) + " (позиция ");
    ASSERT_EQ(message.compare(0, prefix.size(), prefix), 0) << h.Author.substr(0, 40) << ": " << Cp1251ToUtf8(message);
    int64_t position = 0;
    ASSERT_TRUE(TryStrToInt64(std::string_view(message).substr(prefix.size(), message.size() - prefix.size() - 1),
                              position));
    EXPECT_GE(position, 1);
    EXPECT_LE(position, int64_t(h.Author.size()));
  }
  // Deep recursion at match time is bounded as well.
  EXPECT_EQ(ErrorOf(ForAuthor("(a(?2)?)", true), std::string(200000, 'a')),
            W("Превышен допустимый объем вычислений при сопоставлении с выражением"));
  // Nesting the engine accepts still compiles and matches.
  EXPECT_TRUE(ForAuthor(std::string(200, '(') + "a" + std::string(200, ')'), true).IsMatch("a"));
}

// The tables follow the engine's own layout: for ASCII they agree with the tables the engine
// builds itself in the "C" locale.
TEST(RegExpCharacterTables, AgreeWithTheEnginesLayoutForAscii) {
  size_t length = 0;
  ASSERT_EQ(pcre2_config(PCRE2_CONFIG_TABLES_LENGTH, &length), 0);
  ASSERT_EQ(length, 1088u);
  // (The test program takes its locale from the environment: the engine's tables are made in
  // "C", where Windows' C library, unlike others, does not count the tab as printable.)
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  const uint8_t* engine = pcre2_maketables(nullptr);
  std::setlocale(LC_CTYPE, previous.c_str());
  ASSERT_NE(engine, nullptr);
  const unsigned char* ours = RegExpCharacterTables();
  for (int c = 0; c < 128; ++c) {
    EXPECT_EQ(ours[c], engine[c]) << "lower case of " << c;
    EXPECT_EQ(ours[256 + c], engine[256 + c]) << "case flip of " << c;
    EXPECT_EQ(ours[832 + c], engine[832 + c]) << "type of " << c;
    for (int cls = 0; cls < 10; ++cls) {
      const int byte = 512 + cls * 32 + c / 8, bit = 1 << (c % 8);
      EXPECT_EQ(ours[byte] & bit, engine[byte] & bit) << "class " << cls << " of " << c;
    }
  }
  pcre2_maketables_free(nullptr, engine);
}

TEST(RegExpCharacterTables, CaseFlipPairsLetters) {
  const unsigned char* t = RegExpCharacterTables();
  for (int c = 0; c < 256; ++c) {
    const unsigned char flip = t[256 + c];
    EXPECT_EQ(t[256 + flip], c) << c;  // pairs, never chains
    EXPECT_EQ(t[flip], t[c]) << c;     // both sides of a pair have one lower case
  }
  EXPECT_EQ(t[256 + 0xC0], 0xE0);  // А/а
  EXPECT_EQ(t[256 + 0xA8], 0xB8);  // Ё/ё
}

}  // namespace
}  // namespace velk
