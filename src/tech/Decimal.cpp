/*
 * Does exact decimal arithmetic on digit strings, so that numbers of any length can be compared
 * within a tolerance. The constructors bring values to one normal form, with no redundant zeros
 * and no negative zero, and both equality and magnitude comparison depend on it. Fixed-point
 * values are compared by scaling them to a common number of fraction digits and handing them to
 * TBigInteger, which subtracts and compares magnitudes.
 */
#include "tech/Decimal.h"

#include <algorithm>

#include "tech/Errors.h"

namespace velk {

namespace {

// An empty text passes, as it must: empty digits stand for zero or for a missing fraction.
bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view StripLeadingZeros(std::string_view s) {
  size_t i = s.find_first_not_of('0');
  // A text of zeros only becomes empty, which is the normal form of zero.
  return i == std::string_view::npos ? std::string_view() : s.substr(i);
}

std::string_view StripTrailingZeros(std::string_view s) {
  size_t i = s.find_last_not_of('0');
  return i == std::string_view::npos ? std::string_view() : s.substr(0, i + 1);
}

// Magnitudes compare as numbers: the shorter text is smaller, equal lengths compare by digits.
int CompareMagnitudes(const std::string& a, const std::string& b) {
  // Holds only without leading zeros; "007" would otherwise rank above "12".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

std::string AddMagnitudes(const std::string& a, const std::string& b) {
  // Room for the longer operand plus one carry digit.
  const size_t n = std::max(a.size(), b.size()) + 1;
  std::string out(n, '0');
  int carry = 0;
  // k counts from the last digit, and a shorter operand supplies zeros. For 95 + 7, n is 3: 5 + 7
  // writes 2 and carries 1, 9 + 1 writes 0 and carries 1, and the spare place takes the 1, giving
  // "102".
  for (size_t k = 0; k < n; ++k) {
    int da = k < a.size() ? a[a.size() - 1 - k] - '0' : 0;
    int db = k < b.size() ? b[b.size() - 1 - k] - '0' : 0;
    int s = da + db + carry;
    out[n - 1 - k] = char('0' + s % 10);
    carry = s / 10;
  }
  return std::string(StripLeadingZeros(out));
}

// p - n for p >= n.
std::string SubtractMagnitudes(const std::string& p, const std::string& n) {
  std::string out(p.size(), '0');
  int borrow = 0;
  for (size_t k = 0; k < p.size(); ++k) {
    int dp = p[p.size() - 1 - k] - '0';
    int dn = k < n.size() ? n[n.size() - 1 - k] - '0' : 0;
    int d = dp - dn - borrow;
    // For 102 - 7: 2 - 7 is -5, so 5 is written with a borrow; 0 - 1 is -1, so 9 with a borrow; 1
    // - 1 is 0. "095" is then stripped to "95".
    borrow = d < 0;
    if (d < 0) d += 10;
    out[p.size() - 1 - k] = char('0' + d);
  }
  return std::string(StripLeadingZeros(out));
}

}  // namespace

// ---- TBigInteger ----

TBigInteger::TBigInteger(bool negative, std::string_view digits) {
  VELK_ASSERT(AllDigits(digits));
  Digits_ = std::string(StripLeadingZeros(digits));
  // The sign is set after stripping, so that "-000" becomes plain zero.
  Negative_ = negative && !Digits_.empty();
}

TBigInteger::TBigInteger(int64_t value) {
  // The magnitude of INT64_MIN does not fit in int64_t: work in unsigned.
  uint64_t m = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  std::string d;
  // Digits come out lowest first and are reversed below. Zero skips the loop and leaves Digits_
  // empty.
  while (m > 0) {
    d.push_back(char('0' + m % 10));
    m /= 10;
  }
  std::reverse(d.begin(), d.end());
  Digits_ = d;
  Negative_ = value < 0;
}

std::string TBigInteger::ToString() const {
  if (Digits_.empty()) return "0";
  return Negative_ ? "-" + Digits_ : Digits_;
}

TBigInteger TBigInteger::Negate() const {
  TBigInteger r = *this;
  r.Negative_ = !Negative_ && !Digits_.empty();
  return r;
}

TBigInteger TBigInteger::Add(const TBigInteger& a, const TBigInteger& b) {
  TBigInteger r;
  if (a.Negative_ == b.Negative_) {
    r.Digits_ = AddMagnitudes(a.Digits_, b.Digits_);
    r.Negative_ = a.Negative_ && !r.Digits_.empty();
    return r;
  }
  // The signs differ, so the sum is p - n, with p the magnitude of the non-negative operand and n
  // that of the negative one. For 5 + (-8), n is larger: 8 - 5 gives "3" and the result is marked
  // negative. Equal magnitudes take the first branch, so zero comes out without a sign.
  const std::string& p = a.Negative_ ? b.Digits_ : a.Digits_;
  const std::string& n = a.Negative_ ? a.Digits_ : b.Digits_;
  if (CompareMagnitudes(n, p) <= 0) {
    r.Digits_ = SubtractMagnitudes(p, n);
    r.Negative_ = false;
  } else {
    r.Digits_ = SubtractMagnitudes(n, p);
    r.Negative_ = true;
  }
  return r;
}

TBigInteger TBigInteger::Subtract(const TBigInteger& a, const TBigInteger& b) { return Add(a, b.Negate()); }

bool TBigInteger::Equal(const TBigInteger& a, const TBigInteger& b) {
  return a.Negative_ == b.Negative_ && a.Digits_ == b.Digits_;
}

bool TBigInteger::WithinTolerance(const TBigInteger& a, const TBigInteger& b, const TBigInteger& t) {
  if (t.IsZero()) return Equal(a, b);
  // CompareMagnitudes ignores signs, so a negative tolerance must be turned away before it; -5
  // would otherwise act as 5.
  if (t.Negative_) return false;
  TBigInteger d = Subtract(a, b);
  return CompareMagnitudes(d.Digits_, t.Digits_) <= 0;
}

// ---- TFixedPointDecimal ----

TFixedPointDecimal::TFixedPointDecimal(bool negative, std::string_view integerDigits,
                                       std::string_view fractionDigits) {
  VELK_ASSERT(AllDigits(integerDigits) && AllDigits(fractionDigits));
  IntegerDigits_ = std::string(StripLeadingZeros(integerDigits));
  FractionDigits_ = std::string(StripTrailingZeros(fractionDigits));
  // IsZero reads both digit strings, so they must be set first. "-0.00" ends up as non-negative
  // zero.
  Negative_ = negative && !IsZero();
}

std::optional<TFixedPointDecimal> TFixedPointDecimal::Parse(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Returns the position after the run of digits, or from itself when there is none, which is how
  // the callers detect missing digits.
  auto digitsAt = [&](size_t from) {
    size_t k = from;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    return k;
  };
  size_t intEnd = digitsAt(i);
  if (intEnd == i) return std::nullopt;  // empty text, a lone sign or no digits before a separator
  std::string_view intPart = text.substr(i, intEnd - i), fracPart;
  if (intEnd < text.size()) {
    if (text[intEnd] != '.' && text[intEnd] != ',') return std::nullopt;
    size_t fracEnd = digitsAt(intEnd + 1);
    // Rejects "12," for having no digit after the separator, and "1.2.3" because the digits stop
    // before the end of the text.
    if (fracEnd == intEnd + 1 || fracEnd != text.size()) return std::nullopt;
    fracPart = text.substr(intEnd + 1, fracEnd - intEnd - 1);
  }
  return TFixedPointDecimal(negative, intPart, fracPart);
}

bool TFixedPointDecimal::IsNonNegativeNumber(std::string_view text) {
  auto d = Parse(text);
  // "-0" is accepted, since the constructor drops the sign of zero.
  return d && !d->Negative();
}

std::string TFixedPointDecimal::ToString() const {
  std::string s = Negative_ ? "-" : "";
  s += IntegerDigits_.empty() ? "0" : IntegerDigits_;
  if (!FractionDigits_.empty()) s += "." + FractionDigits_;
  return s;
}

TBigInteger TFixedPointDecimal::ToBigInteger(int64_t scale) const {
  // A smaller scale would make the unsigned count of zeros appended below wrap around.
  VELK_ASSERT(scale >= int64_t(FractionDigits_.size()));
  std::string digits;
  digits.reserve(IntegerDigits_.size() + size_t(scale));
  digits += IntegerDigits_;
  digits += FractionDigits_;
  // 12.5 at scale 3 becomes "12" + "5" + "00", that is 12500. 0.05 at scale 2 gives "05", and the
  // TBigInteger constructor drops the leading zero.
  digits.append(size_t(scale) - FractionDigits_.size(), '0');
  return TBigInteger(Negative_, digits);
}

bool TFixedPointDecimal::Equal(const TFixedPointDecimal& a, const TFixedPointDecimal& b) {
  // Comparing the parts is enough because both are normalised: 1.50 and 1.5 hold the same digits.
  return a.Negative_ == b.Negative_ && a.IntegerDigits_ == b.IntegerDigits_ &&
         a.FractionDigits_ == b.FractionDigits_;
}

bool TFixedPointDecimal::WithinTolerance(const TFixedPointDecimal& a, const TFixedPointDecimal& b,
                                         const TFixedPointDecimal& t) {
  if (t.IsZero()) return Equal(a, b);
  // For 1.25 and 1.3 with tolerance 0.05 the scale is 2, so 125, 130 and 5 are compared; the
  // difference of 5 is within the tolerance.
  int64_t scale = int64_t(std::max({a.FractionDigits_.size(), b.FractionDigits_.size(), t.FractionDigits_.size()}));
  return TBigInteger::WithinTolerance(a.ToBigInteger(scale), b.ToBigInteger(scale), t.ToBigInteger(scale));
}

}  // namespace velk
