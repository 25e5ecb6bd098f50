/*
 * Checks the exact decimal arithmetic of TFixedPointDecimal and TBigInteger, and the value pair
 * TIntegerPair. Operands are written as text and turned into values by the Dec and Big helpers;
 * results are mostly compared through ToString, so no expected value passes through binary
 * floating point. Most tests walk a table, with SCOPED_TRACE naming the row that failed. The rules
 * that run through all of it are that zero has no sign and no digits, and that redundant zeros
 * never survive construction.
 */
#include <gtest/gtest.h>

#include "tech/Decimal.h"
#include "tech/Errors.h"

using namespace velk;

namespace {

// ADD_FAILURE records the failure without leaving the function, so a bad text still yields a
// default decimal and the calling expression can go on. Further mismatches in the same test may
// then be mere consequences of the first one.
TFixedPointDecimal Dec(std::string_view text) {
  auto d = TFixedPointDecimal::Parse(text);
  if (!d) ADD_FAILURE() << "not a number: " << text;
  return d.value_or(TFixedPointDecimal());
}

// The constructor takes sign and digits apart, so the minus is cut off here. "-000" becomes (true,
// "000"), which is how the tests hand a negative zero to the constructor. A plus is not recognised
// and would go on as part of the digits.
TBigInteger Big(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  return TBigInteger(negative, text);
}

}  // namespace

// For rows with isNumber false the last two fields are only fillers, since the loop stops before
// it reads them.
struct ParseCase {
  const char* text;
  bool isNumber;
  const char* canonical;  // ToString of the parsed value
  bool negative;
};

TEST(FixedPointDecimal, ParseAcceptsOnlyPlainDecimalNumbers) {
  // A separator needs digits on both sides, so ".5" and "5." are refused, and there may be only
  // one, be it comma or point. Blanks, exponents and a second sign are refused too.
  const ParseCase cases[] = {
      {"7", true, "7", false},
      {"+7", true, "7", false},
      {"007", true, "7", false},
      {"7.0", true, "7", false},
      {"7,00", true, "7", false},
      {"-0,50", true, "-0.5", true},
      {"-0", true, "0", false},
      {"+0.000", true, "0", false},
      {"0.0012300", true, "0.00123", false},
      {"-120.5", true, "-120.5", true},
      {"", false, "", false},
      {"+", false, "", false},
      {"-", false, "", false},
      {".5", false, "", false},
      {",5", false, "", false},
      {"5.", false, "", false},
      {"5,", false, "", false},
      {"1.2.3", false, "", false},
      {"1,2.3", false, "", false},
      {" 1", false, "", false},
      {"1 ", false, "", false},
      {"1 000", false, "", false},
      {"1e5", false, "", false},
      {"1E5", false, "", false},
      {"+-1", false, "", false},
      {"--1", false, "", false},
      {"0x10", false, "", false},
      {"12a", false, "", false},
      {"-.5", false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto d = TFixedPointDecimal::Parse(c.text);
    // ASSERT leaves the test on a mismatch, so below this line d holds a value exactly when the
    // row says so.
    ASSERT_EQ(d.has_value(), c.isNumber);
    // A rightly refused text ends its row here; dereferencing the empty optional would be
    // undefined.
    if (!d) continue;
    EXPECT_EQ(d->ToString(), c.canonical);
    EXPECT_EQ(d->Negative(), c.negative);
  }
}

TEST(FixedPointDecimal, DigitTextsAreStoredWithoutRedundantZeros) {
  TFixedPointDecimal d = Dec("-000120.05000");
  EXPECT_TRUE(d.Negative());
  // Leading zeros go from the integer part and trailing zeros from the fraction. The zero in "05"
  // stays because it carries place value: without it the number would read 120.5.
  EXPECT_EQ(d.IntegerDigits(), "120");
  EXPECT_EQ(d.FractionDigits(), "05");
  TFixedPointDecimal z = Dec("-000.000");
  EXPECT_TRUE(z.IsZero());
  EXPECT_FALSE(z.Negative());
  EXPECT_EQ(z.IntegerDigits(), "");
  EXPECT_EQ(z.FractionDigits(), "");
  TFixedPointDecimal f = Dec("0.25");
  // The integer digits are empty here as they are for zero, so an empty integer part alone does
  // not mean that the value is zero.
  EXPECT_EQ(f.IntegerDigits(), "");
  EXPECT_FALSE(f.IsZero());
}

// Two conditions are joined: the text must parse and its value must not be below zero. A text that
// is no number gives false, not an exception.
TEST(FixedPointDecimal, IsNonNegativeNumber) {
  EXPECT_TRUE(TFixedPointDecimal::IsNonNegativeNumber("0"));
  EXPECT_TRUE(TFixedPointDecimal::IsNonNegativeNumber("-0,0"));  // zero is positive
  EXPECT_TRUE(TFixedPointDecimal::IsNonNegativeNumber("+3.5"));
  EXPECT_FALSE(TFixedPointDecimal::IsNonNegativeNumber("-0.001"));
  EXPECT_FALSE(TFixedPointDecimal::IsNonNegativeNumber("abc"));
  EXPECT_FALSE(TFixedPointDecimal::IsNonNegativeNumber(""));
}

TEST(FixedPointDecimal, CommaAndPointGiveEqualValues) {
  EXPECT_TRUE(TFixedPointDecimal::Equal(Dec("1,5"), Dec("1.5")));
  EXPECT_TRUE(TFixedPointDecimal::Equal(Dec("1.50"), Dec("01.5")));
  EXPECT_FALSE(TFixedPointDecimal::Equal(Dec("1.5"), Dec("-1.5")));
  // 1.5, 15 and 0.15 share the digits 15 and differ only in where the point stands, so a
  // comparison of the joined digits would fail here.
  EXPECT_FALSE(TFixedPointDecimal::Equal(Dec("1.5"), Dec("15")));
  EXPECT_FALSE(TFixedPointDecimal::Equal(Dec("0.15"), Dec("1.5")));
}

TEST(FixedPointDecimal, ToBigIntegerScales) {
  // The argument is a power of ten: 2.45 times 10^2 is 245. With scale 3, 2.5 is padded to 2500,
  // and 0.05 at scale 2 loses its leading zeros and gives 5.
  EXPECT_EQ(Dec("-2.45").ToBigInteger(2).ToString(), "-245");
  EXPECT_EQ(Dec("2.5").ToBigInteger(3).ToString(), "2500");
  EXPECT_EQ(Dec("0.05").ToBigInteger(2).ToString(), "5");
  EXPECT_EQ(Dec("0").ToBigInteger(4).ToString(), "0");
  EXPECT_EQ(Dec("12").ToBigInteger(0).ToString(), "12");
  // A scale below the number of fraction digits would lose digits: an internal error.
  EXPECT_THROW(Dec("0.125").ToBigInteger(2), EVelkError);
}

// Used by the decimal and the integer tolerance tests. The rule behind `within` is |a - b| <= t,
// which no negative t can meet.
struct ToleranceCase {
  const char* a;
  const char* b;
  const char* t;
  bool within;
};

TEST(FixedPointDecimal, WithinTolerance) {
  // In the first two rows the difference 2.5 - 2.45 is exactly 0.05 and matches, while 2.5 - 2.44
  // is 0.06 and does not.
  const ToleranceCase cases[] = {
      {"2.5", "2.45", "0.05", true},
      {"2.5", "2.44", "0.05", false},
      {"2.45", "2.5", "0.05", true},    // symmetric
      {"2.5", "2.55", "0.05", true},    // inclusive on both sides
      {"2.5", "2.5500001", "0.05", false},
      {"1.50", "1.5", "0", true},       // trailing zeros do not matter
      {"-0", "0", "0", true},
      {"1.5", "1.50001", "0", false},   // zero tolerance is exact equality
      {"1", "1", "-0.1", false},        // a negative tolerance never matches
      {"1", "1", "-5", false},
      {"0.1", "0.3", "0.2", true},      // exact where binary floating point would fail
      {"-1", "1", "2", true},
      {"-1", "1", "1.99", false},
      {"-1.25", "-1.2", "0.05", true},
      {"100", "99.999", "0.001", true},
      {"100", "99.999", "0.0009", false},
      {"5", "7", "2", true},
      {"5", "7,1", "2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b + " " + c.t);
    EXPECT_EQ(TFixedPointDecimal::WithinTolerance(Dec(c.a), Dec(c.b), Dec(c.t)), c.within);
  }
}

TEST(FixedPointDecimal, HugeNumbersCompareExactly) {
  // Texts of a million digits, such as a hostile file may hold (a quadratic algorithm would not
  // finish within the test timeout).
  const std::string many(1000000, '9');
  // This is 10^1000000 - 10^-1000000, so adding the last place carries through all two million
  // digits.
  TFixedPointDecimal a = Dec(many + "." + many);
  TFixedPointDecimal b = Dec("1" + std::string(1000000, '0'));  // a + 10^-1000000
  TFixedPointDecimal tiny = Dec("0." + std::string(999999, '0') + "1");
  EXPECT_TRUE(TFixedPointDecimal::WithinTolerance(a, b, tiny));
  // This tolerance is 0.9 of the real difference, with its only nonzero digit one place further
  // right than in `tiny`. It fails only if the last places are really compared.
  EXPECT_FALSE(TFixedPointDecimal::WithinTolerance(a, b, Dec("0." + std::string(1000000, '0') + "9")));
  EXPECT_FALSE(TFixedPointDecimal::Equal(a, b));
}

struct AddCase {
  const char* a;
  const char* b;
  const char* sum;
  const char* difference;  // a - b
};

TEST(BigInteger, AddAndSubtract) {
  // The rows cover equal and opposite signs with either operand the larger. For -7 and 3 the sum
  // takes the sign of the larger magnitude, -4, and the difference is -10. The row of 26 nines
  // lies beyond 64 bits and carries through every digit.
  const AddCase cases[] = {
      {"0", "0", "0", "0"},
      {"1", "2", "3", "-1"},
      {"999", "1", "1000", "998"},
      {"-999", "-1", "-1000", "-998"},
      {"5", "-5", "0", "10"},
      {"-5", "5", "0", "-10"},
      {"-7", "3", "-4", "-10"},
      {"7", "-3", "4", "10"},
      {"3", "-7", "-4", "10"},
      {"100", "-99", "1", "199"},
      {"-100", "99", "-1", "-199"},
      {"12", "12", "24", "0"},
      {"0", "-12", "-12", "12"},
      {"99999999999999999999999999", "1", "100000000000000000000000000", "99999999999999999999999998"},
      {"19", "-91", "-72", "110"},  // equal lengths compare digit by digit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    TBigInteger sum = TBigInteger::Add(Big(c.a), Big(c.b));
    TBigInteger diff = TBigInteger::Subtract(Big(c.a), Big(c.b));
    EXPECT_EQ(sum.ToString(), c.sum);
    EXPECT_EQ(diff.ToString(), c.difference);
    // Zero is always positive and has no digits.
    if (sum.ToString() == "0") {
      EXPECT_FALSE(sum.Negative());
      EXPECT_TRUE(sum.IsZero());
      EXPECT_EQ(sum.Digits(), "");
    }
  }
}

TEST(BigInteger, ConstructionNormalises) {
  EXPECT_EQ(Big("-000").ToString(), "0");
  EXPECT_FALSE(Big("-000").Negative());
  EXPECT_EQ(Big("0042").Digits(), "42");
  EXPECT_TRUE(TBigInteger::Equal(Big("-0"), Big("0")));
  EXPECT_FALSE(TBigInteger::Equal(Big("-4"), Big("4")));
  // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be had by negating the
  // value as int64_t.
  EXPECT_EQ(TBigInteger(int64_t(INT64_MIN)).ToString(), "-9223372036854775808");
  EXPECT_EQ(TBigInteger(int64_t(0)).ToString(), "0");
  EXPECT_EQ(Big("5").Negate().ToString(), "-5");
  EXPECT_EQ(Big("0").Negate().ToString(), "0");
  EXPECT_FALSE(Big("0").Negate().Negative());
  // The constructor throws on a bad digit, unlike the decimal Parse, which returns an empty
  // optional.
  EXPECT_THROW(Big("12x"), EVelkError);
}

TEST(BigInteger, WithinTolerance) {
  const ToleranceCase cases[] = {
      {"10", "10", "0", true},
      {"10", "11", "0", false},
      {"10", "10", "-1", false},
      {"10", "13", "3", true},
      {"13", "10", "3", true},
      {"10", "14", "3", false},
      {"-2", "2", "4", true},
      {"-2", "3", "4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b + " " + c.t);
    EXPECT_EQ(TBigInteger::WithinTolerance(Big(c.a), Big(c.b), Big(c.t)), c.within);
  }
}

TEST(IntegerPair, KeepsBothValues) {
  TIntegerPair p(-3, INT32_MAX);
  EXPECT_EQ(p.First(), -3);
  EXPECT_EQ(p.Second(), INT32_MAX);
  EXPECT_EQ(p, TIntegerPair(-3, INT32_MAX));
  // The order counts: the same two values swapped make a different pair.
  EXPECT_FALSE(p == TIntegerPair(INT32_MAX, -3));
}
