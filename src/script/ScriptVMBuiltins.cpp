// The built-in routines as the machine runs them (opBuiltin): conversions between numbers and
// texts, the string routines, mathematics, sets, Format, and the routines that call the host
// (Random, RandomFloat, FloatToString), whose failures come back as "Exception: ...".
#include <charconv>
#include <cmath>

#include "script/ScriptMachine.h"
#include "tech/Format.h"
#include "tech/MiscUtils.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk::script {

namespace {

// General format with 15 significant digits: fixed for moderate exponents, else d.dddE[-]x.
std::string GeneralFloat(long double x, char sep) {
  if (x == 0) return "0";
  char buf[64];
  // The precision of 14 counts the digits after the first, which makes 15 in all. The exponent is
  // read from this text, so it already reflects rounding that carries into a new digit.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific, 14);
  std::string s(buf, r.ptr);
  size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = 0;
  // from_chars takes a minus but not a plus, so a '+' after the 'e' is stepped over first.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exp);
  // Only the digits (mingw-w64 writes the locale's point between them).
  std::string digits;
  for (char c : mant)
    if (c >= '0' && c <= '9') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = x < 0 ? "-" : "";
  // 1E15 is the first power of ten shown with an exponent, and 0.00001 (exponent -5) is the
  // smallest one still written out; 0.000001 becomes "1E-6".
  if (exp >= 15 || exp < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += sep;
      out += digits.substr(1);
    }
    out += 'E';
    out += IntToStr(exp);
    return out;
  }
  if (exp < 0) {
    out += '0';
    out += sep;
    // For 0.00125 the digits are "125" and the exponent is -3, so two zeros go between the
    // separator and the digits.
    out += std::string(size_t(-exp - 1), '0');
    out += digits;
  } else if (size_t(exp) + 1 >= digits.size()) {
    // A whole number: 1500 has the digits "15" and exponent 3, so two of the stripped zeros are
    // put back and no separator is written.
    out += digits;
    out += std::string(size_t(exp) + 1 - digits.size(), '0');
  } else {
    // For 1234.5 the digits are "12345" and the exponent is 3, so four digits stand before the
    // separator and "5" after it.
    out += digits.substr(0, size_t(exp) + 1);
    out += sep;
    out += digits.substr(size_t(exp) + 1);
  }
  return out;
}

}  // namespace

// --- built-in routines ----------------------------------------------------------------

bool TMachine::ParseInt(std::string_view s, int64_t& v) {
  // Leading spaces are skipped, but a trailing one fails like any other character that is not a
  // digit. v is written only on success, so callers must not read it after a false return.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  uint64_t u = 0;
  if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') {
    ++i;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      int d = std::isxdigit(static_cast<unsigned char>(s[i])) ? (s[i] <= '9' ? s[i] - '0' : (s[i] | 0x20) - 'a' + 10) : -1;
      // The top four bits must still be clear before another digit is shifted in. Sixteen
      // significant digits therefore fit, and $FFFFFFFFFFFFFFFF is accepted and gives -1.
      if (d < 0 || (u >> 60)) return false;
      u = u * 16 + unsigned(d);
    }
    v = neg ? int64_t(0ull - u) : int64_t(u);
    return true;
  }
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // Keeps u * 10 + digit at or below 2^63, one more than the largest int64_t, so that the
    // magnitude of the lowest negative number can be read. With u = 922337203685477580 the digit 8
    // passes and 9 fails.
    if (u > (uint64_t(INT64_MAX) + 1 - unsigned(s[i] - '0')) / 10) return false;
    u = u * 10 + unsigned(s[i] - '0');
  }
  // The magnitude 2^63 is valid only with a minus sign.
  if (!neg && u > uint64_t(INT64_MAX)) return false;
  // Negating in unsigned arithmetic turns 2^63 into INT64_MIN without a signed overflow.
  v = neg ? int64_t(0ull - u) : int64_t(u);
  return true;
}

bool TMachine::ParseFloat(std::string_view s, long double& d) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  std::string_view t = s.substr(b, e - b);
  if (t.empty()) return false;
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  // After the sign there must be a digit or a point, which keeps words such as "inf" and "nan"
  // away from ParseLongDouble.
  if (i >= t.size() || !(std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.')) return false;
  // Only a leading plus is removed; a minus is passed on as part of the number.
  std::string_view body = t[0] == '+' ? t.substr(1) : t;
  return ParseLongDouble(body, d) && std::isfinite(d);
}

std::string TMachine::Pad(std::string_view s, int64_t n, char c, bool left) {
  // A text that is already long enough is returned whole, never cut. This also covers a zero or
  // negative n, so the conversions to size_t below see positive values.
  if (int64_t(s.size()) >= n) return std::string(s);
  // The limit is checked before the allocation, so a huge width from a script ends in a memory
  // error first.
  Heap_.Reserve(n);
  std::string out;
  out.reserve(size_t(n));
  if (!left) out.append(s);
  out.append(size_t(n - int64_t(s.size())), c);
  if (left) out.append(s);
  return out;
}

// Upper-case hexadecimal digits of v (of its low 32 bits when narrow), at least `digits` of them.
std::string TMachine::IntToHex(int64_t v, int64_t digits, bool narrow) {
  // Narrowing first makes a 32-bit -1 print as FFFFFFFF instead of sixteen F's.
  uint64_t u = narrow ? uint64_t(uint32_t(v)) : uint64_t(v);
  char buf[16];
  int n = 0;
  // Digits are produced lowest first and copied out backwards at the end. The loop runs at least
  // once, so zero gives "0", and at most 16 times, which is the size of buf.
  do {
    buf[n++] = "0123456789ABCDEF"[u & 15];
    u >>= 4;
  } while (u);
  std::string out;
  // A count no larger than n, including the -1 that FormatText passes for a missing precision,
  // adds no zeros.
  if (digits > n) {
    Heap_.Reserve(digits);
    out.assign(size_t(digits - n), '0');
  }
  while (n > 0) out.push_back(buf[--n]);
  return out;
}

// Format: "%%", and "%[-][width][.precision]type" with the types d (integer; the precision is
// the least number of digits), x (the same in upper-case hexadecimal), s (text; the precision
// is the most characters) and f (real; the precision is the number of decimals, 2 when not
// given, with the system's decimal separator); the width pads with spaces, on the left unless
// "-". kinds names the kind of each argument (see the compiler's FormatCall).
std::string TMachine::FormatText(std::string_view pattern, std::string_view kinds, const TValue* args) {
  // Error messages quote at most the first 200 bytes of the pattern.
  const std::string shown(pattern.substr(0, 200));
  auto invalid = [&]() { RaiseRuntime(Format("Format '%s' invalid or incompatible with argument", shown)); };
  // Reads a run of digits and moves i past it. No digits give 0, so "%.f" asks for no decimals
  // while "%f" gets the default. Checking the limit after each digit keeps v far from overflowing.
  auto number = [&](size_t& i) {
    int64_t v = 0;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
      v = v * 10 + (pattern[i++] - '0');
      if (v > INT32_MAX) invalid();
    }
    return v;
  };
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i++];
    if (c != '%') {
      Heap_.Reserve(int64_t(out.size()) + 1);
      out.push_back(c);
      continue;
    }
    if (i < pattern.size() && pattern[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    const bool left = i < pattern.size() && pattern[i] == '-';
    if (left) ++i;
    const int64_t width = number(i);
    int64_t precision = -1;
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      precision = number(i);
    }
    if (i >= pattern.size()) invalid();
    // Setting bit 0x20 folds the letter to lower case, so "%D" and "%d" mean the same.
    const char type = char(pattern[i++] | 0x20);
    // kinds and args advance together, one entry for each specifier that takes a value; "%%" was
    // handled above and uses none.
    if (next >= kinds.size()) RaiseRuntime(Format("No argument for format '%s'", shown));
    const char kind = kinds[next];
    const TValue& v = args[next++];
    const bool integer = kind == 'i' || kind == 'I';
    std::string piece;
    switch (type) {
      case 'd': {
        if (!integer) invalid();
        std::string digits = IntToStr(v.I);
        // The sign is taken off before the zeros go in, because the precision counts digits alone:
        // -5 with "%.3d" becomes "-005".
        bool negative = digits[0] == '-';
        if (negative) digits.erase(0, 1);
        if (precision > int64_t(digits.size())) {
          Heap_.Reserve(precision);
          digits.insert(0, size_t(precision) - digits.size(), '0');
        }
        piece = negative ? "-" + digits : digits;
        break;
      }
      case 'x':
        if (!integer) invalid();
        // Kind 'i' is printed from its low 32 bits, 'I' from all 64.
        piece = IntToHex(v.I, precision, kind == 'i');
        break;
      case 's':
        if (kind != 'S') invalid();
        piece = std::string(Str(v).substr(0, precision < 0 ? std::string_view::npos : size_t(precision)));
        break;
      case 'f': {
        if (kind != 'D' && kind != 'X') invalid();
        const std::string& sep = LoadResString(65295);
        VELK_ASSERT_AT(sep.size() == 1, "tech/MiscUtils", 4287);
        piece = FormatFixed(kind == 'X' ? v.X() : (long double)v.D, precision < 0 ? 2 : int(precision), sep[0]);
        break;
      }
      default: invalid();
    }
    // A piece wider than the width is kept whole; the width never shortens it.
    const int64_t pad = std::max<int64_t>(width - int64_t(piece.size()), 0);
    Heap_.Reserve(int64_t(out.size()) + int64_t(piece.size()) + pad);
    if (!left) out.append(size_t(pad), ' ');
    out += piece;
    if (left) out.append(size_t(pad), ' ');
  }
  return out;
}

// Calls into the host report their failures as "Exception: ...".
template <typename F>
auto TMachine::HostCall(F&& f) -> decltype(f()) {
  // A script error raised inside the call is caught first and passed on unchanged, so its kind and
  // text survive and it does not gain a second "Exception: " prefix.
  try {
    return f();
  } catch (const EScriptRuntimeError&) {
    throw;
  } catch (const EVelkError& e) {
    throw EScriptRuntimeError(TScriptErrorKind::Host, "Exception: " + e.Message());
  } catch (const std::exception& e) {
    throw EScriptRuntimeError(TScriptErrorKind::Host, std::string("Exception: ") + e.what());
  }
}
void TMachine::HostFloatError(const char* text) {
  throw EScriptRuntimeError(TScriptErrorKind::Host, std::string("Exception: ") + text);
}
long double TMachine::HostCheckF(long double d) {
  // An infinity of either sign is reported as overflow, a NaN as an invalid operation.
  if (!std::isfinite(d)) HostFloatError(std::isnan(d) ? "Invalid floating point operation" : "Floating point overflow");
  return d;
}

// dst may be the register of an argument, so a result must be finished before dst is written:
// views from Str point into text that the write can free. Integer results set only dst.I and leave
// the object link as it was. Routines that change a variable get its address in a P field and
// leave dst alone.
void TMachine::Builtin(TBuiltin id, TValue& dst, TValue* a) {
  switch (id) {
    case biIntToStr: SetStr(dst, IntToStr(a[0].I)); break;
    case biStrToInt:
    case biStrToInt64: {
      int64_t v;
      std::string_view s = Str(a[0]);
      // Both routines parse 64 bits; the 32-bit one then checks the range. v is looked at only
      // once parsing has succeeded.
      if (!ParseInt(s, v) || (id == biStrToInt && (v < INT32_MIN || v > INT32_MAX)))
        RaiseRuntime(Format("'%s' is not a valid integer value", s.substr(0, 200)));
      dst.I = v;
      break;
    }
    case biStrToIntDef:
    case biStrToInt64Def: {
      int64_t v;
      // The default replaces both unreadable text and, for the 32-bit form, a number out of range.
      // It is not range-checked itself.
      if (!ParseInt(Str(a[0]), v) || (id == biStrToIntDef && (v < INT32_MIN || v > INT32_MAX))) v = a[1].I;
      dst.I = v;
      break;
    }
    case biStrToFloat: {
      long double d;
      std::string_view s = Str(a[0]);
      if (!ParseFloat(s, d)) RaiseRuntime(Format("'%s' is not a valid floating point value", s.substr(0, 200)));
      dst.SetX(d);  // frees the text when the result takes its register
      break;
    }
    // The separator is a fixed point here, whereas Format's "f" uses the system's.
    case biFloatToStr: SetStr(dst, GeneralFloat(CheckX(a[0].X()), '.')); break;
    case biCopy: {
      std::string_view s = Str(a[0]);
      int64_t i = a[1].I, cnt = a[2].I;
      // A start below 1 moves to 1 without shortening the count, so Copy('hello', -2, 3) gives
      // 'hel'.
      if (i < 1) i = 1;
      std::string r;
      // The count is cut to what remains: from position 4 of 'hello' a count of 10 becomes 2.
      // Comparing with the remainder avoids computing i + cnt, which could overflow.
      if (i <= int64_t(s.size()) && cnt > 0) r = std::string(s.substr(size_t(i - 1), size_t(std::min<int64_t>(cnt, int64_t(s.size()) - i + 1))));
      SetStr(dst, std::move(r));
      break;
    }
    case biLength: {
      const TValue& v = a[0];
      // An empty string or array may be a null link, so this test has to come before Kind is read.
      if (!v.O) dst.I = 0;
      else if (v.O->Kind == TObjKind::String) dst.I = int64_t(static_cast<TStrObj*>(v.O)->S.size());
      else dst.I = int64_t(static_cast<TArrObj*>(v.O)->V.size());
      break;
    }
    case biSetLength: {
      TValue* v = a[0].P;
      int64_t len = std::max<int64_t>(a[1].I, 0);
      int64_t cur = int64_t(Str(*v).size());
      if (len == cur) break;
      // Length zero is stored as a null link instead of an empty object.
      if (len == 0) {
        v->SetObj(nullptr);
        break;
      }
      Heap_.Reserve(len - cur);
      // The write needs a string of its own, or other holders of a shared text would see the
      // change.
      TStrObj* s = UniqueStr(*v, std::max<int64_t>(len - cur, 0));
      s->S.resize(size_t(len), ' ');
      Appended(s);
      break;
    }
    case biSetArrayLength: {
      TValue* v = a[0].P;
      int64_t len = std::max<int64_t>(a[1].I, 0);
      int layout = int(a[2].I);
      auto* arr = static_cast<TArrObj*>(v->O);
      int64_t cur = arr ? int64_t(arr->V.size()) : 0;
      // Bounding the length first keeps the multiplication by the 16-byte element size within 64
      // bits.
      if (len > (int64_t(1) << 40)) RaiseMemory();
      Heap_.Reserve((len - cur) * int64_t(sizeof(TValue)));
      if (len == 0) {
        v->SetObj(nullptr);
        break;
      }
      // Resizing in place would change the length for every other holder, and could move the
      // elements that a var reference points at. A shared or pinned array is therefore left as it
      // is.
      if (!arr || arr->Refs > 1 || arr->Pins > 0) {
        // a new array (the old one stays with whoever else holds it)
        auto* n2 = new TArrObj();
        // hold owns the new array from here on, so it is freed if building an element below raises
        // an error.
        TValue hold;
        hold.SetObj(n2);
        n2->Heap = &Heap_;
        n2->ValueSemantics = false;
        n2->ElemLayout = layout;
        size_t keep = size_t(std::min(len, cur));
        n2->V.reserve(size_t(len));
        // Elements are copied as values, so nested objects are shared between both arrays until
        // one side writes to them.
        for (size_t i = 0; i < keep; ++i) n2->V.push_back(arr->V[i]);
        n2->V.resize(size_t(len));
        // Account takes the object's total size and books the difference from the previous total
        // itself.
        n2->Account(len * int64_t(sizeof(TValue)) + kObjOverhead);
        // Only the elements past the kept ones need a fresh aggregate; without a layout they stay
        // zero.
        if (layout >= 0)
          for (size_t i = keep; i < size_t(len); ++i) n2->V[i].SetObj(BuildAgg(layout));
        *v = hold;
        break;
      }
      arr->V.resize(size_t(len));
      arr->Account(len * int64_t(sizeof(TValue)) + kObjOverhead);
      if (layout >= 0)
        for (size_t i = size_t(cur); i < size_t(len); ++i) arr->V[i].SetObj(BuildAgg(layout));
      break;
    }
    case biDelete: {
      TValue* v = a[0].P;
      int64_t i = a[1].I, cnt = a[2].I;
      int64_t len = int64_t(Str(*v).size());
      // Unlike Copy, a start below 1 is not moved to 1: the string stays unchanged.
      if (i < 1 || i > len || cnt <= 0) break;
      TStrObj* s = UniqueStr(*v, 0);
      // The count is limited to the rest of the string, so a huge one deletes up to the end.
      s->S.erase(size_t(i - 1), size_t(std::min(cnt, len - i + 1)));
      if (s->S.empty()) v->SetObj(nullptr);
      break;
    }
    case biInsert: {
      // This copy holds a reference to the source object while the target variable is being
      // changed.
      TValue src = a[0];
      std::string_view add = Str(src);
      TValue* v = a[1].P;
      int64_t i = a[2].I;
      if (add.empty()) break;
      int64_t len = int64_t(Str(*v).size());
      if (i < 1) i = 1;
      // Position len + 1 appends, and anything beyond it is treated the same way.
      if (i > len + 1) i = len + 1;
      // Source and target may be the same string, so the inserted bytes are taken out before the
      // target is touched.
      std::string copy(add);
      TStrObj* s = UniqueStr(*v, int64_t(add.size()));
      Grow(s, int64_t(copy.size()));
      s->S.insert(size_t(i - 1), copy);
      Appended(s);
      break;
    }
    case biPos: {
      std::string_view sub = Str(a[0]), s = Str(a[1]);
      // Linear in the lengths (a naive search is quadratic on hostile texts).
      const void* hit =
          sub.empty() || sub.size() > s.size() ? nullptr : FindBytes(s.data(), s.size(), sub.data(), sub.size());
      // Positions count from 1, leaving 0 for "not found", which is also the answer for an empty
      // search text.
      dst.I = hit ? int64_t(static_cast<const char*>(hit) - s.data()) + 1 : 0;
      break;
    }
    case biLowerCase: SetStr(dst, LowerCase(Str(a[0]))); break;
    case biUpperCase: SetStr(dst, UpperCase(Str(a[0]))); break;
    case biTrim: {
      std::string_view s = Str(a[0]);
      size_t b = 0, e = s.size();
      while (b < e && uint8_t(s[b]) <= ' ') ++b;
      while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
      SetStr(dst, std::string(s.substr(b, e - b)));
      break;
    }
    case biStringOfChar: {
      int64_t cnt = a[1].I;
      if (cnt <= 0) {
        SetStr(dst, std::string());
        break;
      }
      Heap_.Reserve(cnt + kObjOverhead);
      SetStr(dst, std::string(size_t(cnt), char(a[0].I)));
      break;
    }
    case biPadL: SetStr(dst, Pad(Str(a[0]), a[1].I, ' ', true)); break;
    case biPadR: SetStr(dst, Pad(Str(a[0]), a[1].I, ' ', false)); break;
    case biPadZ: SetStr(dst, Pad(Str(a[0]), a[1].I, '0', true)); break;
    case biAbsF: dst.SetX(std::fabs(a[0].X())); break;
    // Negating as unsigned avoids a signed overflow: the lowest int64_t has no positive
    // counterpart and comes back unchanged.
    case biAbsI: dst.I = a[0].I < 0 ? int64_t(0ull - uint64_t(a[0].I)) : a[0].I; break;
    case biSqrt:
      if (a[0].X() < 0) RaiseRuntime("Invalid floating point operation");
      dst.SetX(std::sqrt(a[0].X()));
      break;
    case biSin: dst.SetX(CheckX(std::sin(a[0].X()))); break;
    case biCos: dst.SetX(CheckX(std::cos(a[0].X()))); break;
    case biInt: dst.SetX(std::trunc(a[0].X())); break;
    case biTrunc: {
      long double t = std::trunc(a[0].X());
      // 2^63 itself does not fit, so the upper bound is exclusive. The negated test also rejects
      // NaN, for which both comparisons are false.
      if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) RaiseRuntime("Invalid floating point operation");
      dst.I = int64_t(t);
      break;
    }
    case biRound: {
      // halves away from zero
      long double x = a[0].X();
      long double t = x > 0 ? std::trunc(x + 0.5L) : std::trunc(x - 0.5L);
      // The result must fit 32 bits, unlike that of Trunc, and the failure is reported as a host
      // error with the "Exception: " prefix.
      if (!(t >= -2147483648.0L && t <= 2147483647.0L)) HostFloatError("Invalid floating point operation");
      dst.I = int64_t(t);
      break;
    }
    case biArrayLength: dst.I = a[0].O ? int64_t(static_cast<TArrObj*>(a[0].O)->V.size()) : 0; break;
    // The text is raised as it stands with the Runtime kind; biError below adds the prefix and
    // uses the Host kind.
    case biRaiseException: throw EScriptRuntimeError(TScriptErrorKind::Runtime, std::string(Str(a[0])));
    case biRandom: {
      int64_t range = a[0].I;
      int64_t v = HostCall([&] { return Host_.RandomBelow(range); });
      // The host is asked even for a range below 2, but its answer is then replaced by 0. For
      // larger ranges an answer outside 0..range-1 is an error.
      if (range < 2) v = 0;
      else if (v < 0 || v >= range) HostFloatError("Random number out of range");
      dst.I = v;
      break;
    }
    case biRandomFloat: {
      double v = HostCall([&] { return Host_.RandomFraction(); });
      // Written as a negation so that a NaN from the host fails too.
      if (!(v >= 0 && v < 1)) HostFloatError("Random number out of range");
      dst.SetX(v);
      break;
    }
    case biFloatToString: {
      long double v = a[0].X();
      if (!std::isfinite(v)) HostFloatError("Invalid floating point operation");
      int64_t digits = a[1].I;
      // The digit count is clamped while still 64 bits wide, so the conversion to int cannot
      // change it.
      std::string s = HostCall([&] { return Host_.FloatToString(v, int(std::clamp<int64_t>(digits, -1, 100))); });
      SetStr(dst, std::move(s));
      break;
    }
    case biError: throw EScriptRuntimeError(TScriptErrorKind::Host, "Exception: " + std::string(Str(a[0])));
    case biPower: {
      long double b = a[0].X(), e = a[1].X();
      // Tested up front because pow would return an infinity here, which HostCheckF would report
      // as an overflow.
      if (b == 0 && e < 0) HostFloatError("Floating point division by zero");
      dst.SetX(HostCheckF(std::pow(b, e)));
      break;
    }
    case biExp: dst.SetX(HostCheckF(std::exp(a[0].X()))); break;
    case biLn:
      // The logarithm of 0 is an infinity and would be reported as an overflow, so it is caught
      // here. A NaN passes this test and is stopped by HostCheckF.
      if (a[0].X() <= 0) HostFloatError("Invalid floating point operation");
      dst.SetX(HostCheckF(std::log(a[0].X())));
      break;
    case biFrac: {
      long double x = a[0].X();
      // The fraction keeps the sign of x: -2.75 gives -0.75.
      dst.SetX(x - std::trunc(x));
      break;
    }
    case biMinI: dst.I = std::min(a[0].I, a[1].I); break;
    case biMaxI: dst.I = std::max(a[0].I, a[1].I); break;
    case biMinF: dst.D = std::min(a[0].D, a[1].D); break;
    case biMaxF: dst.D = std::max(a[0].D, a[1].D); break;
    case biMinX: dst.SetX(std::min(a[0].X(), a[1].X())); break;
    case biMaxX: dst.SetX(std::max(a[0].X(), a[1].X())); break;
    case biTan: dst.SetX(CheckX(std::tan(a[0].X()))); break;
    case biArcTan: dst.SetX(std::atan(a[0].X())); break;
    case biFloor:
    case biCeil: {
      long double x = a[0].X();
      long double t = id == biFloor ? std::floor(x) : std::ceil(x);
      // Both results must fit 32 bits; NaN fails the negated test as well.
      if (!(t >= -2147483648.0L && t <= 2147483647.0L)) RaiseRuntime("Invalid floating point operation");
      dst.I = int64_t(t);
      break;
    }
    case biSignI: dst.I = (a[0].I > 0) - (a[0].I < 0); break;
    case biSignX: {
      long double x = a[0].X();
      dst.I = (x > 0) - (x < 0);
      break;
    }
    // The third argument is the bit width of the number's type; 32 keeps a negative Integer to
    // eight digits.
    case biIntToHex: SetStr(dst, IntToHex(a[0].I, a[1].I, a[2].I == 32)); break;
    case biTrimLeft:
    case biTrimRight: {
      std::string_view s = Str(a[0]);
      size_t b = 0, e = s.size();
      if (id == biTrimLeft)
        while (b < e && uint8_t(s[b]) <= ' ') ++b;
      else
        while (e > b && uint8_t(s[e - 1]) <= ' ') --e;
      SetStr(dst, std::string(s.substr(b, e - b)));
      break;
    }
    case biFormat: {
      // The first two arguments are the pattern and the kinds, so the values to format start at
      // a[2].
      std::string text = FormatText(Str(a[0]), Str(a[1]), a + 2);
      SetStr(dst, std::move(text));
      break;
    }
    case biInclude:
    case biExclude: {
      int64_t e = a[1].I;
      // The element has to be checked before it is used as an index into Bits.
      CheckSetElem(e);
      TSetObj* s = WritableSet(*a[0].P);
      // The set is 256 bits in four words: element 70 is bit 6 of word 1.
      if (id == biInclude) s->Bits[e >> 6] |= uint64_t(1) << (e & 63);
      else s->Bits[e >> 6] &= ~(uint64_t(1) << (e & 63));
      break;
    }
    default: RaiseRuntime("Invalid built-in");
  }
}

}  // namespace velk::script
