/*
 * Checks the general helpers: the stack guard, SortList, and the functions that replace, split,
 * join, shorten and format text or shift back references in a pattern. For the stack tests
 * RunOnStack supplies a thread with a chosen stack, Dive recurses until the guard throws, and
 * BurnStackTo uses up stack to a given mark before it runs the code under test. The rest are
 * mainly tables of input and expected output. Failures of the helpers arrive as EVelkError, whose
 * message is compared with the resource text.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "tech/Errors.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Text.h"

using namespace velk;

namespace {

// Compares instead of subtracting, because a - b would overflow for the pair of int maximum and
// minimum that the sort test feeds in.
int CompareInts(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

// Runs body on a new thread with the given stack size and waits for it.
template <typename Body>
void RunOnStack(size_t stackSize, Body body) {
  // pthread_create passes on a single void pointer, so the body travels through this struct on the
  // caller's stack. It stays valid because the join below waits for the thread before the function
  // returns.
  struct Ctx {
    Body* body;
  } ctx{&body};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create wants. An
  // exception that left it would end the process, so the bodies must catch what they expect to be
  // thrown.
  auto entry = [](void* p) -> void* {
    (*static_cast<Ctx*>(p)->body)();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, entry, &ctx), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A recursion with a frame the optimiser cannot drop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Dive(int depth, int& deepest, int64_t& remaining) {
  // Measured before the guard runs, so when the guard throws, `remaining` belongs to the failing
  // level while `deepest` still names the last level that passed.
  remaining = StackRemaining();
  CheckStackDepth();
  volatile char frame[512];
  frame[0] = char(depth);
  deepest = depth;
  // The addition after the call keeps this from being a tail call, which could become a loop that
  // uses no stack. There is no base case: the exception from CheckStackDepth is the only intended
  // way out.
  return Dive(depth + 1, deepest, remaining) + frame[0];
}
#pragma GCC diagnostic pop

// Uses up stack (without the guard) until less than `remaining` bytes are left, then runs f.
template <typename F>
int BurnStackTo(int64_t remaining, F& f) {
  volatile char frame[1024];
  frame[0] = 1;
  // Each level takes a little over 1 KiB, so f starts slightly below the mark, not exactly on it.
  if (StackRemaining() > remaining) return BurnStackTo(remaining, f) + frame[0];
  f();
  return frame[0];
}

}  // namespace

// ---- CheckStackDepth ----

TEST(CheckStackDepth, DeepRecursionFailsWithTheMessageInsteadOfCrashing) {
  // Two sizes show that the limit depends on the bytes left and not on a fixed depth.
  const size_t stacks[] = {size_t(2) << 20, size_t(8) << 20};
  for (size_t stack : stacks) {
    SCOPED_TRACE(stack);
    std::string message;
    int deepest = 0;
    int64_t remainingAtStart = 0, remainingAtFailure = 0;
    RunOnStack(stack, [&] {
      remainingAtStart = StackRemaining();
      try {
        Dive(0, deepest, remainingAtFailure);
      } catch (const EVelkError& e) {
        message = e.Message();
      }
    });
    EXPECT_EQ(message, LoadResString(1001));
    // The guard keeps the 640 KiB reserve and lets the recursion use the rest. (The thread may
    // get a larger cached stack than asked for; the measure is what it has.)
    EXPECT_GT(remainingAtStart, int64_t(stack) - 64 * 1024);
    // 0xA0000 is 655360 bytes. The guard trips within one Dive frame of that limit, and the 4 KiB
    // either way leaves room for that frame and for the two measurements being taken in different
    // calls.
    EXPECT_GE(remainingAtFailure, 0xA0000 - 4096);
    EXPECT_LT(remainingAtFailure, 0xA0000 + 4096);
    // A 2 MiB stack less the reserve leaves about 1.4 million bytes for frames of some 512 bytes,
    // so 100 levels is a low bar that only a guard firing far too early would miss.
    EXPECT_GT(deepest, 100);
  }
}

TEST(CheckStackDepth, PassesWithAmpleStack) {
  EXPECT_NO_THROW(CheckStackDepth());
  EXPECT_GT(StackRemaining(), 0xA0000);
}

// ---- SortList ----

TEST(SortList, SortsLikeAnyCorrectSort) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(12345);
  std::vector<std::vector<int>> inputs = {
      {}, {1}, {2, 1}, {1, 2}, {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}, {3, 3, 3, 3}, {2, 1, 2, 1, 2, 1},
      {0, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 0},
  };
  for (int n : {10, 101, 5000}) {
    std::vector<int> v(static_cast<size_t>(n));
    for (int& x : v) x = int(rng() % 50);  // many duplicates
    inputs.push_back(v);
  }
  // Taken by value because SortList works in place; `expected` must be copied before the sort.
  for (auto input : inputs) {
    std::vector<int> expected = input;
    std::sort(expected.begin(), expected.end());
    SortList(input, CompareInts);
    EXPECT_EQ(input, expected);
  }
}

TEST(SortList, IsTheMiddlePivotQuicksortAndNotStable) {
  // Three equal keys: the middle one is the pivot, the outer two are swapped.
  std::vector<std::pair<int, char>> v = {{1, 'a'}, {1, 'b'}, {1, 'c'}};
  // The pivot is b. Both scans stop on keys equal to it, at a and at c, and swap them, which gives
  // "cba"; a stable sort would leave "abc". The test fixes the order of equal keys, so another
  // algorithm may fail here though it sorts correctly.
  SortList(v, [](const auto& x, const auto& y) { return CompareInts(x.first, y.first); });
  std::string order;
  for (auto& p : v) order.push_back(p.second);
  EXPECT_EQ(order, "cba");
}

// A unique_ptr cannot be copied, so SortList must move or swap its elements. The compare
// dereferences both arguments, so it must never be handed a slot that has been moved from.
TEST(SortList, SortsOwningPointers) {
  std::vector<std::unique_ptr<int>> v;
  for (int x : {5, 3, 9, 1, 3, 7}) v.push_back(std::make_unique<int>(x));
  SortList(v, [](const std::unique_ptr<int>& a, const std::unique_ptr<int>& b) { return CompareInts(*a, *b); });
  std::vector<int> got;
  for (auto& p : v) {
    ASSERT_NE(p, nullptr);
    got.push_back(*p);
  }
  EXPECT_EQ(got, (std::vector<int>{1, 3, 3, 5, 7, 9}));
}

TEST(SortList, ContradictoryCompareStaysInBoundsAndKeepsTheElements) {
  std::mt19937 rng(7);
  // Always less, always greater, and a random answer: none is a valid ordering, so scans that
  // trust the compare to stop them would run off the ends.
  const std::function<int(int, int)> compares[] = {
      [](int, int) { return -1; },
      [](int, int) { return 1; },
      [&rng](int, int) { return int(rng() % 3) - 1; },
  };
  for (const auto& compare : compares) {
    std::vector<int> v(300);
    for (size_t i = 0; i < v.size(); ++i) v[i] = int(i);
    SortList(v, compare);
    std::vector<int> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    // The resulting order means nothing here. The values 0 to 299 are distinct, so after a proper
    // sort a lost or doubled element shows up as a gap.
    for (size_t i = 0; i < sorted.size(); ++i) ASSERT_EQ(sorted[i], int(i));
  }
}

TEST(SortList, ChecksTheStackAtEachLevel) {
  struct Outcome {
    int64_t remaining;
    std::string message;
  };
  // The first mark leaves 64 KiB above the reserve, enough for three elements. The second is
  // already 1 KiB below it, so the first check must throw. An empty message stands for success.
  for (Outcome expected : {Outcome{0xA0000 + 64 * 1024, ""}, Outcome{0xA0000 - 1024, LoadResString(1001)}}) {
    // If the thread or the lambda never runs, this text stays and matches neither expected
    // message.
    std::string message = "not run";
    auto sort = [&] {
      std::vector<int> v = {3, 1, 2};
      message.clear();
      try {
        SortList(v, CompareInts);
        EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
      } catch (const EVelkError& e) {
        message = e.Message();
      }
    };
    RunOnStack(size_t(4) << 20, [&] { BurnStackTo(expected.remaining, sort); });
    EXPECT_EQ(message, expected.message) << expected.remaining;
  }
}

// ---- ReplaceAllText ----

struct ReplaceCase {
  std::string text, search, replacement;
  bool caseSensitive;
  std::string result;
  int32_t count;
};

TEST(ReplaceAllText, Cases) {
  // CP1251 has one byte per letter, and ignoring case must work for Cyrillic too: the last two
  // rows find three matches without regard to case and one with it.
  const std::string privet = Utf8ToCp1251("Привет ПРИВЕТ привет");
  // "aabaabaaab" is taken as aab, aab, a, aab, which gives "--a-" and three replacements. After
  // the single a the search has to fall back on letters it has already matched.
  const ReplaceCase cases[] = {
      {"aaaa", "aa", "b", true, "bb", 2},
      {"aaa", "aa", "b", true, "ba", 1},          // no overlap
      {"abc", "b", "bb", true, "abbc", 1},        // the replacement is not rescanned
      {"abc", "", "x", true, "abc", 0},           // an empty search replaces nothing
      {"", "a", "x", true, "", 0},
      {"abc", "abcd", "x", true, "abc", 0},
      {"aXbxc", "x", "-", true, "aXb-c", 1},
      {"aXbxc", "x", "-", false, "a-b-c", 2},
      {"AbCdE", "c", "_", false, "Ab_dE", 1},     // unmatched parts keep their case
      {"aabaabaaab", "aab", "-", true, "--a-", 3},  // partial matches restart correctly
      {"abababab", "abab", "X", true, "XX", 2},
      {"x", "x", "", true, "", 1},
      {privet, Utf8ToCp1251("привет"), "x", false, "x x x", 3},
      {privet, Utf8ToCp1251("привет"), "x", true, Utf8ToCp1251("Привет ПРИВЕТ x"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.search);
    // Starts at -1 so that a call that never sets the count fails even in rows that expect 0.
    int32_t count = -1;
    EXPECT_EQ(ReplaceAllText(c.text, c.search, c.replacement, c.caseSensitive, count), c.result);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(ReplaceAllText(c.text, c.search, c.replacement, c.caseSensitive), c.result);
  }
}

TEST(ReplaceAllText, HostileTextsTakeLinearTime) {
  // Quadratic searching would need some 10^11 steps here and run past the test timeout.
  std::string text(1000000, 'a');
  // Trying each start afresh would match 400000 letters before failing on the b, at some 600000
  // starts.
  std::string search = std::string(400000, 'a') + "b";
  int32_t count = -1;
  EXPECT_EQ(ReplaceAllText(text, search, "x", false, count), text);
  EXPECT_EQ(count, 0);
  text += "b";
  // With the b appended, the only match begins at position 600000 and takes the remaining 400001
  // characters.
  EXPECT_EQ(ReplaceAllText(text, search, "x", true, count), std::string(600000, 'a') + "x");
  EXPECT_EQ(count, 1);
}

// ---- SplitText, JoinText, NormalizeSpaces, RemoveCharacter ----

TEST(SplitText, KeepsEmptyPiecesAndTheLastPiece) {
  // A text with n separators gives n + 1 pieces, so an empty text gives one empty piece and not an
  // empty list.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"evmDichotomic,evmLax", {"evmDichotomic", "evmLax"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {",,", {"", "", ""}},
      {"a,,b", {"a", "", "b"}},
      {"a b", {"a b"}},
  };
  for (const auto& [text, pieces] : cases) {
    SCOPED_TRACE(text);
    std::vector<std::string> list;
    SplitText(text, ',', list);
    EXPECT_EQ(list, pieces);
    EXPECT_EQ(JoinText(list, ","), text);  // joining undoes splitting
  }
  // Pieces are appended to what the list holds.
  std::vector<std::string> list = {"x"};
  SplitText("a,b", ',', list);
  EXPECT_EQ(list, (std::vector<std::string>{"x", "a", "b"}));
}

TEST(JoinText, Cases) {
  // An empty list joins to the same text as a list with one empty piece, so splitting does not
  // always undo joining.
  EXPECT_EQ(JoinText({}, ", "), "");
  EXPECT_EQ(JoinText({"a"}, ", "), "a");
  EXPECT_EQ(JoinText({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(JoinText({"", ""}, "-"), "-");
  EXPECT_EQ(JoinText({"a", "b"}, ""), "ab");
}

TEST(NormalizeSpaces, Cases) {
  // The no-break space literal is written in two parts because a hex escape takes in every hex
  // digit that follows, and the letter a is one.
  const std::pair<std::string, std::string> cases[] = {
      {"  a   b ", "a b"},
      {"", ""},
      {"    ", ""},
      {"a", "a"},
      {"a b", "a b"},
      {" a\t b\t", "a\t b\t"},  // only the space character counts
      {"\xA0" "a", "\xA0" "a"},  // nor is a no-break space one
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(NormalizeSpaces(text), normal) << text;
}

TEST(RemoveCharacter, Cases) {
  EXPECT_EQ(RemoveCharacter(" a b  c ", ' '), "abc");
  EXPECT_EQ(RemoveCharacter("", ' '), "");
  EXPECT_EQ(RemoveCharacter("xxx", 'x'), "");
  EXPECT_EQ(RemoveCharacter("abc", 'x'), "abc");
  // The length is given because a string built from the bare literal would end at the zero
  // character.
  EXPECT_EQ(RemoveCharacter(std::string("a\0b", 3), '\0'), "ab");
}

// ---- FormatDecimal ----

struct FormatCase {
  double x;
  int digits;
  char separator;
  const char* text;
};

TEST(FormatDecimal, Cases) {
  const double inf = std::numeric_limits<double>::infinity();
  // The value is first taken to 15 significant digits and then rounded: the double nearest 2.675
  // lies just below it, yet it becomes 2.675 again and then 2.68. `digits` is an upper limit, as
  // trailing zeros are dropped. From 1E18 on the exponent form is used, and there `digits` no
  // longer cuts the mantissa.
  const FormatCase cases[] = {
      {2.5, 3, ',', "2,5"},
      {2, 3, ',', "2"},
      {0, 3, ',', "0"},
      {-0.0, 3, ',', "0"},
      {7.0, 20, '.', "7"},
      {0.1, 20, '.', "0.1"},
      {0.1 + 0.2, 20, '.', "0.3"},  // 15 significant digits, as a double carries
      {1.0 / 3, 20, '.', "0.333333333333333"},
      {2.0 / 3, 4, '.', "0.6667"},
      {2.675, 2, '.', "2.68"},
      {1.005, 2, '.', "1.01"},
      {2.5, 0, '.', "3"},   // halves round away from zero
      {-2.5, 0, '.', "-3"},
      {0.5, 0, '.', "1"},
      {0.4, 0, '.', "0"},
      {-0.4, 0, '.', "0"},  // no sign on a value shown as zero
      {-0.004, 2, ',', "0"},
      {9.999, 2, '.', "10"},
      {99.96, 1, '.', "100"},
      {-9.96, 1, '.', "-10"},
      {0.00001, 4, '.', "0"},
      {0.00001, 5, '.', "0.00001"},
      {0.00005, 4, '.', "0.0001"},
      {12345.678, 1, '.', "12345.7"},
      {-1234.5, 2, '.', "-1234.5"},
      {123.456, -1, '.', "123"},  // digits below 0 count as 0
      {1.25, 25, '.', "1.25"},    // and above 20 as 20
      {1e-20, 25, '.', "0.00000000000000000001"},
      {1e-21, 25, '.', "0"},
      {1e-300, 20, '.', "0"},
      {123456789012345.0, 2, '.', "123456789012345"},
      {1e17, 2, '.', "100000000000000000"},
      {123456789012345678.0, 2, '.', "123456789012346000"},
      {1e18, 2, '.', "1E18"},
      {-1e18, 2, '.', "-1E18"},
      {1.5e20, 2, ',', "1,5E20"},
      {1.2345678901234567e25, 2, '.', "1.23456789012346E25"},
      {1e308, 0, '.', "1E308"},
      {std::nan(""), 2, '.', "NAN"},
      {inf, 2, '.', "INF"},
      {-inf, 2, '.', "-INF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatDecimal(c.x, c.digits, c.separator), c.text);
  }
}

// An extended value is taken to the 18 significant digits it carries.
TEST(FormatDecimal, ExtendedValuesShowEighteenDigits) {
  // 1e17L + 1 needs all 18 digits, and 1e400L lies beyond the range of a double, so neither would
  // survive a detour through double.
  const std::pair<long double, const char*> cases[] = {
      {1.0L / 3, "0.333333333333333333"},
      {2.0L / 3, "0.666666666666666667"},
      {0.1L, "0.1"},
      {0.1L + 0.2L, "0.3"},
      {(long double)0.1, "0.100000000000000006"},  // a double's 0.1 widened shows what it holds
      {1e17L + 1, "100000000000000001"},
      {1e18L, "1E18"},
      {1e400L, "1E400"},
      {-2.5L, "-2.5"},
      {0.0L, "0"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(FormatDecimal(x, 20, '.'), text) << text;
}

TEST(FormatFixed, KeepsExactlyTheDigitsAsked) {
  // Unlike FormatDecimal, zeros are kept up to the digits asked for: 2.5 with 2 gives "2,50". The
  // number of digits is still held to 20, a value shown as zero still loses its sign, and 1E18
  // still takes the exponent form.
  const std::tuple<long double, int, const char*> cases[] = {
      {2.5L, 2, "2,50"},  {2.0L, 0, "2"},      {0.0L, 2, "0,00"},      {-0.001L, 2, "0,00"},
      {2.675L, 2, "2,68"}, {-2.5L, 0, "-3"},   {1.0L / 3, 4, "0,3333"}, {123.0L, 25, "123,00000000000000000000"},
      {9.999L, 2, "10,00"}, {1e18L, 2, "1E18"}, {1234567.125L, 1, "1234567,1"},
  };
  for (const auto& [x, digits, text] : cases) EXPECT_EQ(FormatFixed(x, digits, ','), text) << text;
}

// ---- ShiftRegExpGroups ----

TEST(ShiftRegExpGroups, ShiftsBackReferencesOnly) {
  // Each reference \1 to \8 goes up by one, as is needed when another group opens ahead of the
  // pattern. In "\12" the reference is \1 and the 2 is plain text; written as "\22" it could be
  // read as group 22, hence "\g{2}2". A closing bracket that comes first in a class belongs to the
  // class, so "[]\12]" ends at the second one.
  const std::pair<std::string, std::string> cases[] = {
      {"(a)\\1", "(a)\\2"},
      {"\\\\1", "\\\\1"},  // an escaped backslash followed by 1
      {"a\\\\\\1", "a\\\\\\2"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)\\8\\1", "(a)(b)(c)(d)(e)(f)(g)(h)\\9\\2"},
      {"\\0\\d\\w\\(", "\\0\\d\\w\\("},
      // A reference followed by a digit is written so that the digit cannot join it; inside a
      // character class there are no references and the text is shifted as it is elsewhere.
      {"\\12", "\\g{2}2"},
      {"(a)\\10x\\1", "(a)\\g{2}0x\\2"},
      {"(a)(b)\\2\\17", "(a)(b)\\3\\g{2}7"},
      {"[\\12]\\1", "[\\22]\\2"},
      {"[]\\12]\\12", "[]\\22]\\g{2}2"},
      {"[^]\\12]", "[^]\\22]"},
      {"[\\]\\12]", "[\\]\\22]"},
      {"[[:digit:]\\12]\\12", "[[:digit:]\\22]\\g{2}2"},
      {"[[:x\\12", "[[:x\\22"},
      {"\\[\\12", "\\[\\g{2}2"},  // an escaped bracket opens no class
      {"(?#\\12)\\12", "(?#\\12)\\g{2}2"},
      {"(?#see \\1 and \\9)\\1", "(?#see \\1 and \\9)\\2"},
      {"(?#open \\9", "(?#open \\9"},
      {"(?:x)\\1", "(?:x)\\2"},
      {"( ?#)\\1", "( ?#)\\2"},
      {"\\(?#\\1)", "\\(?#\\2)"},  // an escaped parenthesis opens no comment
      {"x\\", "x\\"},
      {"", ""},
  };
  for (const auto& [pattern, shifted] : cases) EXPECT_EQ(ShiftRegExpGroups(pattern), shifted) << pattern;
}

TEST(ShiftRegExpGroups, BackReferenceNineIsRefused) {
  // Shifting \9 would need the two-digit \10, so the call throws instead. In the last pattern the
  // comment is already closed, so the reference counts, whereas the table above lets a \9 inside a
  // comment pass.
  for (const char* pattern : {"\\9", "(a)(b)\\9", "(?#c)\\9"}) {
    try {
      ShiftRegExpGroups(pattern);
      // Reached only when nothing was thrown; the loop then goes on to the next pattern.
      ADD_FAILURE() << pattern;
    } catch (const EVelkError& e) {
      EXPECT_EQ(e.Message(), LoadResString(65277));
      EXPECT_EQ(Cp1251ToUtf8(e.Message()), "\xD0\xA1\xD1\x81\xD1\x8B\xD0\xBB\xD0\xBA\xD0\xB0 \"\\9\" "
                                           "\xD0\xBD\xD0\xB5 \xD0\xBF\xD0\xBE\xD0\xB4\xD0\xB4\xD0\xB5\xD1\x80"
                                           "\xD0\xB6\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xB5\xD1\x82\xD1\x81\xD1\x8F.");
    }
  }
}

// ---- TruncateText ----

TEST(TruncateText, Cases) {
  // Three characters are kept for the dots: "ab.defgh" with 6 is cut to "ab.", loses its own dot
  // and becomes "ab...". The result can therefore be shorter than the limit. A text that fits is
  // returned whole, even with a limit below 4.
  const std::tuple<std::string, int64_t, std::string> cases[] = {
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"", 0, ""},
      {"abcd", 3, ""},      // below 4 nothing fits
      {"abcdef", -1, ""},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 4, "a..."},
      {"abcdef", 5, "ab..."},
      {"abcdefgh", 6, "abc..."},
      {"ab.defgh", 6, "ab..."},   // a dot at the cut counts
      {"a..defgh", 6, "a..."},
      {"...defgh", 6, "..."},
      {"....efgh", 6, "..."},
  };
  for (const auto& [text, max, result] : cases) {
    SCOPED_TRACE(text + " " + std::to_string(max));
    EXPECT_EQ(TruncateText(text, max), result);
    // A negative limit is treated as 0 here, since no text can be shorter than empty.
    EXPECT_LE(int64_t(TruncateText(text, max).size()), std::max<int64_t>(max, 0));
  }
}
