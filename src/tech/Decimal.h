// Exact numbers for typed numeric answers: an integer of any length and a fixed-point decimal,
// compared within a tolerance without any floating-point rounding. All operations are linear in
// the number of digits, so huge digit texts from a file cost no more than reading them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

// Two signed 32-bit integers, fixed at construction.
class TIntegerPair {
 public:
  TIntegerPair(int32_t first, int32_t second) : First_(first), Second_(second) {}
  int32_t First() const { return First_; }
  int32_t Second() const { return Second_; }
  bool operator==(const TIntegerPair&) const = default;

 private:
  int32_t First_;
  int32_t Second_;
};

// An exact integer: a sign and the decimal digits of the magnitude without leading zeros
// (empty for zero, which is never negative).
class TBigInteger {
 public:
  TBigInteger() = default;
  // digits: decimal digits only (leading zeros are dropped); a zero magnitude is positive.
  TBigInteger(bool negative, std::string_view digits);
  explicit TBigInteger(int64_t value);

  bool Negative() const { return Negative_; }
  const std::string& Digits() const { return Digits_; }
  bool IsZero() const { return Digits_.empty(); }
  // "-123", "0".
  std::string ToString() const;

  TBigInteger Negate() const;
  static TBigInteger Add(const TBigInteger& a, const TBigInteger& b);
  // a + (-b).
  static TBigInteger Subtract(const TBigInteger& a, const TBigInteger& b);
  // Same sign and same digits.
  static bool Equal(const TBigInteger& a, const TBigInteger& b);
  // t zero: Equal(a, b); t negative: false; else |a - b| <= t.
  static bool WithinTolerance(const TBigInteger& a, const TBigInteger& b, const TBigInteger& t);

  bool operator==(const TBigInteger& other) const { return Equal(*this, other); }

 private:
  bool Negative_ = false;
  std::string Digits_;
};

// An exact decimal: a sign, the integer digits without leading zeros (empty for an integer part
// of 0) and the fraction digits without trailing zeros (empty without a fraction). Zero is
// never negative.
class TFixedPointDecimal {
 public:
  TFixedPointDecimal() = default;
  // The digit texts are normalised (leading zeros of the integer part and trailing zeros of the
  // fraction are dropped); both must hold decimal digits only.
  TFixedPointDecimal(bool negative, std::string_view integerDigits, std::string_view fractionDigits);

  // An optional "+" or "-", one or more digits, optionally one "." or "," followed by one or more
  // digits; nothing else. None when the text is not such a number.
  static std::optional<TFixedPointDecimal> Parse(std::string_view text);
  // Parse succeeds and the value is not negative.
  static bool IsNonNegativeNumber(std::string_view text);

  bool Negative() const { return Negative_; }
  const std::string& IntegerDigits() const { return IntegerDigits_; }
  const std::string& FractionDigits() const { return FractionDigits_; }
  bool IsZero() const { return IntegerDigits_.empty() && FractionDigits_.empty(); }
  // "-12.5", "0", "0.25" (always "." as the separator).
  std::string ToString() const;

  // The value multiplied by 10^scale; scale must be at least the number of fraction digits.
  TBigInteger ToBigInteger(int64_t scale) const;

  static bool Equal(const TFixedPointDecimal& a, const TFixedPointDecimal& b);
  // t zero: Equal(a, b); otherwise all three scaled to the largest number of fraction digits among
  // them and compared as integers: |a - b| <= t (never for a negative t).
  static bool WithinTolerance(const TFixedPointDecimal& a, const TFixedPointDecimal& b,
                              const TFixedPointDecimal& t);

  bool operator==(const TFixedPointDecimal& other) const { return Equal(*this, other); }

 private:
  bool Negative_ = false;
  std::string IntegerDigits_;
  std::string FractionDigits_;
};

}  // namespace velk
