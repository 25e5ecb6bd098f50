// The built-in routines: their names, their signatures and how a call of each is compiled.
#include "script/ScriptCompiler.h"

#include <algorithm>

namespace velk::script {

namespace {

// Names are in upper case, the same form in which the compiler looks identifiers up (Tok_.Upper).
// A new routine needs an entry here and also either a case in CallBuiltin or a row in its
// signature table.
const std::pair<const char*, TBuiltinName> kBuiltinNames[] = {
    {"INTTOSTR", bnIntToStr}, {"STRTOINT", bnStrToInt}, {"STRTOINTDEF", bnStrToIntDef},
    {"STRTOINT64", bnStrToInt64}, {"STRTOINT64DEF", bnStrToInt64Def}, {"STRTOFLOAT", bnStrToFloat},
    {"FLOATTOSTR", bnFloatToStr}, {"COPY", bnCopy}, {"LENGTH", bnLength}, {"SETLENGTH", bnSetLength},
    {"DELETE", bnDelete}, {"INSERT", bnInsert}, {"POS", bnPos}, {"LOWERCASE", bnLowerCase},
    {"UPPERCASE", bnUpperCase}, {"ANSILOWERCASE", bnAnsiLowerCase}, {"ANSIUPPERCASE", bnAnsiUpperCase},
    {"TRIM", bnTrim}, {"STRINGOFCHAR", bnStringOfChar}, {"REPLICATE", bnReplicate}, {"PADL", bnPadL},
    {"PADR", bnPadR}, {"PADZ", bnPadZ}, {"CHR", bnChr}, {"ORD", bnOrd}, {"INC", bnInc}, {"DEC", bnDec},
    {"SUCC", bnSucc}, {"PRED", bnPred}, {"LOW", bnLow}, {"HIGH", bnHigh}, {"ABS", bnAbs},
    {"SQRT", bnSqrt}, {"SIN", bnSin}, {"COS", bnCos}, {"PI", bnPi}, {"INT", bnInt}, {"TRUNC", bnTrunc},
    {"ROUND", bnRound}, {"GETARRAYLENGTH", bnGetArrayLength}, {"SETARRAYLENGTH", bnSetArrayLength},
    {"INCLUDE", bnInclude}, {"EXCLUDE", bnExclude}, {"SIZEOF", bnSizeOf},
    {"RAISEEXCEPTION", bnRaiseException}, {"RANDOM", bnRandom}, {"RANDOMFLOAT", bnRandomFloat},
    {"FLOATTOSTRING", bnFloatToString}, {"ERROR", bnError}, {"POWER", bnPower}, {"EXP", bnExp},
    {"LN", bnLn}, {"SQR", bnSqr}, {"ODD", bnOdd}, {"FRAC", bnFrac}, {"MIN", bnMin}, {"MAX", bnMax},
    {"TAN", bnTan}, {"ARCTAN", bnArcTan}, {"FLOOR", bnFloor}, {"CEIL", bnCeil}, {"SIGN", bnSign},
    {"INTTOHEX", bnIntToHex}, {"FORMAT", bnFormat}, {"RANDOMIZE", bnRandomize}, {"TRIMLEFT", bnTrimLeft},
    {"TRIMRIGHT", bnTrimRight}, {"MAXINT", bnMaxInt},
};

}  // namespace

// The span refers to a static table, so it stays valid for the whole run.
std::span<const std::pair<const char*, TBuiltinName>> BuiltinNames() { return kBuiltinNames; }

// Parses an optional argument list and checks its length. A call without parentheses and one with
// empty parentheses both give no arguments. The count is checked only after the whole list has
// been parsed, and a wrong count is reported at the position of the call.
std::vector<TEx> TCompiler::BuiltinArgs(int line, int col, size_t minN, size_t maxN) {
  std::vector<TEx> args;
  if (Accept(tLParen)) {
    if (Tok_.T != tRParen) {
      for (;;) {
        args.push_back(Expression());
        if (!Accept(tComma)) break;
      }
    }
    Expect(tRParen);
  }
  if (args.size() < minN) FailAt(line, col, "Not enough actual parameters");
  if (args.size() > maxN) FailAt(line, col, "Too many actual parameters");
  return args;
}

// Parses an argument that the routine will write to. It must start with the name of a variable,
// because the caller needs a place to store into and not a value; a path that starts at a variable
// but is read-only is refused after parsing.
TPath TCompiler::VarArgPath(int line, int col) {
  if (Tok_.T != tIdent) FailAt(line, col, "Variable required");
  const TSym* s = Lookup(Tok_.Upper);
  if (!s || s->Kind != skVar) FailAt(Tok_.Line, Tok_.Col, "Variable required");
  TPath p = ParsePath();
  if (p.ReadOnly) FailAt(line, col, "Cannot assign to a constant");
  return p;
}

// Checks only the kind, letting an integer stand for a real and a character for a string. It
// returns the type the expression already has and converts nothing, so the caller still has to
// convert: Insert accepts a character as its source and then calls Convert on it.
TType* TCompiler::RequireType(const TEx& e, TKind k, int line, int col) {
  if (e.Type->Kind != k && !(k == tyReal && e.Type->Kind == tyInt) && !(k == tyString && e.Type->Kind == tyChar))
    FailAt(line, col, "Type mismatch");
  return e.Type;
}

// Compiles one call in three stages. The first switch takes the procedures that change a variable
// and parses their arguments by hand, since one of them must be a path. The second takes routines
// whose result or code depends on the argument types, or that are worked out during compilation.
// The rest are plain calls described by the signature table. The flag statement says that the call
// stands alone, with no use for a value; line and col give the position for most errors.
TEx TCompiler::CallBuiltin(TBuiltinName b, int line, int col, bool statement) {
  auto valueOnly = [&]() {
    if (statement) FailAt(line, col, "Statement expected");
  };
  switch (b) {
    case bnInc:
    case bnDec: {
      Expect(tLParen);
      TPath p = VarArgPath(line, col);
      if (!IsOrdinal(p.Type)) FailAt(line, col, "Ordinal variable expected");
      TEx step = ConstEx(tInteger_);
      // The step is 1 unless a second argument replaces it.
      step.C.I = 1;
      if (Accept(tComma)) {
        step = Expression();
        if (step.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
      }
      Expect(tRParen);
      if (!statement) FailAt(line, col, "Statement expected");
      TEx cur = ReadPath(p);
      TEx curInt = cur;
      // Characters, enumerations and Booleans are relabelled as 64-bit integers so that Binary
      // accepts them in arithmetic; integers keep their own type.
      curInt.Type = p.Type->Kind == tyInt ? p.Type : tInt64_;
      TEx sum = Binary(b == bnInc ? tPlus : tMinus, curInt, step, line, col);
      if (p.Type->Kind == tyInt) {
        StorePath(p, sum);
      } else {
        int r = MakeTemp(sum);
        // The sum is cut back to the width of the variable before it is stored, so Inc on a
        // character with code 255 computes 256 and stores 0. The value sits in a temporary of its
        // own, which can be changed in place.
        Emit(opWrap, r, p.Type->Kind == tyChar || p.Type->Kind == tyEnum || p.Type->Kind == tyBool ? ikU8 : ikS64);
        StorePath(p, RegEx(p.Type, r));
      }
      return ConstEx(tVoid_);
    }
    case bnSetLength:
    case bnSetArrayLength: {
      Expect(tLParen);
      TPath p = VarArgPath(line, col);
      if (p.Type->Kind != tyString && p.Type->Kind != tyDynArray) FailAt(line, col, "Type mismatch");
      Expect(tComma);
      TEx n = Expression();
      if (n.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
      Expect(tRParen);
      int base = Top_;
      // The routine finds its arguments in consecutive registers starting at base. They are
      // reserved before any argument is loaded, so that temporaries needed by the loading code
      // land above them. A string uses only the first two.
      for (int k = 0; k < 3; ++k) AllocTemp();
      // The address is passed and not the value, because the routine changes the variable itself.
      EmitPathPointerInto(p, base);
      StoreToReg(Convert(n, tInt64_), tInt64_, base + 1);
      if (p.Type->Kind == tyString) {
        Emit(opBuiltin, base, biSetLength, base, 2);
      } else {
        // A dynamic array also needs the Layout of its type, which is why it passes three
        // arguments and a string two.
        LoadInt(base + 2, p.Type->Layout);
        Emit(opBuiltin, base, biSetArrayLength, base, 3);
      }
      ManagedTemps_ = true;
      return ConstEx(tVoid_);
    }
    case bnDelete: {
      Expect(tLParen);
      TPath p = VarArgPath(line, col);
      if (p.Type->Kind != tyString) FailAt(line, col, "Type mismatch");
      Expect(tComma);
      TEx i = Expression();
      Expect(tComma);
      TEx n = Expression();
      Expect(tRParen);
      if (i.Type->Kind != tyInt || n.Type->Kind != tyInt) FailAt(line, col, "Type mismatch");
      int base = Top_;
      for (int k = 0; k < 3; ++k) AllocTemp();
      // The order of the registers is the order of the arguments: variable, start, count.
      EmitPathPointerInto(p, base);
      StoreToReg(Convert(i, tInt64_), tInt64_, base + 1);
      StoreToReg(Convert(n, tInt64_), tInt64_, base + 2);
      Emit(opBuiltin, base, biDelete, base, 3);
      ManagedTemps_ = true;
      return ConstEx(tVoid_);
    }
    case bnInsert: {
      Expect(tLParen);
      TEx src = Expression();
      RequireType(src, tyString, line, col);
      Expect(tComma);
      TPath p = VarArgPath(line, col);
      if (p.Type->Kind != tyString) FailAt(line, col, "Type mismatch");
      Expect(tComma);
      TEx i = Expression();
      Expect(tRParen);
      if (i.Type->Kind != tyInt) FailAt(line, col, "Type mismatch");
      int base = Top_;
      for (int k = 0; k < 3; ++k) AllocTemp();
      // Here the text to insert comes first and the address of the changed variable second,
      // following the order of the call in the script.
      StoreToReg(Convert(src, tString_), tString_, base);
      EmitPathPointerInto(p, base + 1);
      StoreToReg(Convert(i, tInt64_), tInt64_, base + 2);
      Emit(opBuiltin, base, biInsert, base, 3);
      ManagedTemps_ = true;
      return ConstEx(tVoid_);
    }
    case bnInclude:
    case bnExclude: {
      Expect(tLParen);
      TPath p = VarArgPath(line, col);
      if (p.Type->Kind != tySet) FailAt(line, col, "Type mismatch");
      Expect(tComma);
      TEx e = Expression();
      Expect(tRParen);
      if (!IsOrdinal(e.Type)) FailAt(line, col, "Type mismatch");
      int base = Top_;
      AllocTemp();
      AllocTemp();
      EmitPathPointerInto(p, base);
      // The element is loaded under its own type, so a character or enumeration value needs no
      // conversion to an integer first.
      StoreToReg(e, e.Type, base + 1);
      Emit(opBuiltin, base, b == bnInclude ? biInclude : biExclude, base, 2);
      ManagedTemps_ = true;
      return ConstEx(tVoid_);
    }
    default: break;
  }
  // functions with value arguments
  switch (b) {
    case bnLow:
    case bnHigh:
    case bnSizeOf: {
      // a type name or an expression
      Expect(tLParen);
      // A type name is tried first, because Expression would not read it as a type. Any other
      // identifier stays unconsumed and is parsed as the start of an expression.
      TType* t = nullptr;
      TEx e;
      bool haveExpr = false;
      if (Tok_.T == tIdent) {
        const TSym* s = Lookup(Tok_.Upper);
        if (s && s->Kind == skType) {
          t = s->Type;
          Advance();
        }
      }
      if (!t) {
        e = Expression();
        t = e.Type;
        haveExpr = true;
      }
      Expect(tRParen);
      valueOnly();
      if (b == bnSizeOf) {
        TEx r = ConstEx(tInteger_);
        // The result is a constant taken from the type, even when the argument was an expression.
        r.C.I = t->Size;
        return r;
      }
      // These bounds belong to a value and not to a type: the name of a dynamic array type is
      // refused here, and the name of a string type falls through to the mismatch below.
      if (t->Kind == tyDynArray || (t->Kind == tyString && haveExpr)) {
        if (!haveExpr) FailAt(line, col, "Type mismatch");
        if (b == bnLow) {
          TEx r = ConstEx(tInteger_);
          // Strings count from 1 and dynamic arrays from 0.
          r.C.I = t->Kind == tyString ? 1 : 0;
          return r;
        }
        TEx len = EmitBuiltin(biLength, {{e, t}}, tInteger_);
        if (t->Kind == tyString) return len;
        // An empty dynamic array has length 0, so High gives -1 and a loop from Low to High does
        // not run.
        return Binary(tMinus, len, IntConst(1), line, col);
      }
      if (t->Kind == tyArray || IsOrdinal(t)) {
        // For a static array the bounds are those of its index, so they take the index type: an
        // array indexed 3..7 gives 3 and 7. An integer index type is widened to Integer. For an
        // ordinal type the bounds have that type itself.
        TEx r = ConstEx(t->Kind == tyArray ? t->IndexType : t);
        if (t->Kind == tyArray && t->IndexType->Kind == tyInt) r.Type = tInteger_;
        r.C.I = b == bnLow ? t->Lo : t->Hi;
        return r;
      }
      FailAt(line, col, "Type mismatch");
    }
    case bnLength:
    case bnGetArrayLength: {
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      TType* t = a[0].Type;
      if (t->Kind == tyArray) {
        TEx r = ConstEx(tInteger_);
        // Both bounds count: an array indexed 3..7 has 7 - 3 + 1 = 5 elements.
        r.C.I = t->Hi - t->Lo + 1;
        return r;
      }
      if (t->Kind == tyChar) return IntConst(1);
      // The length of a constant text is known now, so no call is emitted.
      if (t->Kind == tyString && a[0].Kind == exConst) return IntConst(int64_t(a[0].C.S.size()));
      if (t->Kind != tyString && t->Kind != tyDynArray) FailAt(line, col, "Type mismatch");
      return EmitBuiltin(biLength, {{a[0], t}}, tInteger_);
    }
    case bnChr: {
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      if (a[0].Type->Kind != tyInt) FailAt(line, col, "Type mismatch");
      return Cast(a[0], tChar_, line, col);
    }
    case bnOrd: {
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      if (!IsOrdinal(a[0].Type)) FailAt(line, col, "Ordinal expression expected");
      TEx e = a[0];
      // A condition has no register holding its value yet; MaterialBool puts it into one so that
      // it can be relabelled as a number.
      if (e.Kind == exCond) e = RegEx(tBool_, MaterialBool(e));
      // Only the type label changes and no code is needed. An integer argument keeps its type, so
      // Ord of an Int64 is not narrowed.
      e.Type = e.Type->Kind == tyInt ? e.Type : tInteger_;
      return e;
    }
    case bnSucc:
    case bnPred: {
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      if (!IsOrdinal(a[0].Type)) FailAt(line, col, "Ordinal expression expected");
      TType* t = a[0].Type;
      TEx e = a[0];
      if (e.Kind == exCond) e = RegEx(tBool_, MaterialBool(e));
      // The arithmetic is done on an integer, and for the other ordinal types the result is cast
      // back to the type of the argument.
      e.Type = t->Kind == tyInt ? t : tInteger_;
      TEx r = Binary(b == bnSucc ? tPlus : tMinus, e, IntConst(1), line, col);
      if (t->Kind == tyInt) return r;
      return Cast(r, t, line, col);
    }
    case bnPi: {
      BuiltinArgs(line, col, 0, 0);
      valueOnly();
      TEx r = ConstEx(tRealConst_);
      r.C.D = 3.14159265358979323846264338327950288L;
      return r;
    }
    case bnMaxInt:
      // a constant, named like the routines so that a program may declare a name of its own
      valueOnly();
      // No argument list is parsed, so the name is written without parentheses.
      return IntConst(INT32_MAX);
    case bnAbs: {
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      if (a[0].Type->Kind == tyInt) {
        if (a[0].Kind == exConst) {
          TEx r = a[0];
          // The negation is done unsigned because negating the smallest 64-bit value as a signed
          // number would overflow; that value comes out unchanged.
          if (r.C.I < 0) r.C.I = int64_t(0ull - uint64_t(r.C.I));
          return r;
        }
        TType* t = IntResult(a[0].Type, a[0].Type);
        TEx r = EmitBuiltin(biAbsI, {{a[0], t}}, t);
        // The routine works on 64 bits and returns 2147483648 for this argument; wrapping to 32
        // bits turns it back into -2147483648, a value an Integer can hold.
        if (t == tInteger_) Emit(opWrap, r.Reg, ikS32);  // Abs(-2147483648) stays in range
        return r;
      }
      RequireType(a[0], tyReal, line, col);
      return EmitBuiltin(biAbsF, {{a[0], tExtended_}}, tExtended_);
    }
    case bnSqr: {
      // x * x in the type of x
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      if (a[0].Type->Kind != tyInt && a[0].Type->Kind != tyReal) FailAt(line, col, "Type mismatch");
      // The argument is parsed once and its result used for both operands, so a function called
      // inside it runs a single time.
      return Binary(tStar, a[0], a[0], line, col);
    }
    case bnOdd: {
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      if (a[0].Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
      // Testing the lowest bit also works for negative numbers, where a remainder could be -1: -3
      // has that bit set and is odd.
      return Relation(tNe, Binary(kAnd, a[0], IntConst(1), line, col), IntConst(0), line, col);
    }
    case bnMin:
    case bnMax: {
      // integer overload for integers, else the real one in the precision of the operands
      auto a = BuiltinArgs(line, col, 2, 2);
      valueOnly();
      for (const TEx& e : a)
        if (e.Type->Kind != tyInt && e.Type->Kind != tyReal) FailAt(line, col, "Type mismatch");
      const bool max = b == bnMax;
      if (a[0].Type->Kind == tyInt && a[1].Type->Kind == tyInt) {
        TType* t = IntResult(a[0].Type, a[1].Type);
        if (a[0].Kind == exConst && a[1].Kind == exConst) {
          TEx r = ConstEx(t);
          r.C.I = max ? std::max(a[0].C.I, a[1].C.I) : std::min(a[0].C.I, a[1].C.I);
          return r;
        }
        return EmitBuiltin(max ? biMaxI : biMinI, {{a[0], t}, {a[1], t}}, t);
      }
      TType* t = RealOperands(a[0], a[1]);
      TEx x = Convert(a[0], t), y = Convert(a[1], t);
      // Two constants are folded during compilation; when they are equal the first is taken.
      if (x.Kind == exConst && y.Kind == exConst) return (max ? x.C.D >= y.C.D : x.C.D <= y.C.D) ? x : y;
      if (IsExtended(t)) return EmitBuiltin(max ? biMaxX : biMinX, {{x, t}, {y, t}}, tExtended_);
      // Operands below Extended precision share the Double routine, so the result is a Double even
      // for two Singles.
      return EmitBuiltin(max ? biMaxF : biMinF, {{x, t}, {y, t}}, tDouble_);
    }
    case bnSign: {
      auto a = BuiltinArgs(line, col, 1, 1);
      valueOnly();
      TEx e = a[0];
      if (e.Type->Kind == tyInt) {
        // The two comparisons count as 0 or 1: for -5 this is 0 - 1 = -1, for 0 it is 0 and for 5
        // it is 1.
        if (e.Kind == exConst) return IntConst((e.C.I > 0) - (e.C.I < 0));
        return EmitBuiltin(biSignI, {{e, tInt64_}}, tInteger_);
      }
      RequireType(e, tyReal, line, col);
      if (e.Kind == exConst) return IntConst((e.C.D > 0) - (e.C.D < 0));
      return EmitBuiltin(biSignX, {{e, tExtended_}}, tInteger_);
    }
    case bnIntToHex: {
      // an Integer shows 32 bits, an Int64 (or a Cardinal) 64
      auto a = BuiltinArgs(line, col, 2, 2);
      valueOnly();
      if (a[0].Type->Kind != tyInt || a[1].Type->Kind != tyInt) FailAt(line, col, "Type mismatch");
      const int64_t bits = IntResult(a[0].Type, a[0].Type) == tInt64_ ? 64 : 32;
      // The width goes along as a hidden third argument. All integers are passed as 64-bit values,
      // so the routine could not otherwise tell an Integer -1, shown in 32 bits, from an Int64
      // one.
      return EmitBuiltin(biIntToHex, {{a[0], tInt64_}, {a[1], tInt64_}, {IntConst(bits), tInt64_}}, tString_);
    }
    case bnFormat: return FormatCall(line, col);
    case bnRandomize: {
      // the generator is seeded already: nothing to do
      BuiltinArgs(line, col, 0, 0);
      if (!statement) FailAt(line, col, "Procedure has no value");
      return ConstEx(tVoid_);
    }
    default: break;
  }
  // One row describes a routine whose arguments have fixed types. Args holds the wanted types in
  // order and its size is the largest number of arguments; MinArgs is the smallest. A null Result
  // marks a procedure. Several names may share one routine, as Replicate and StringOfChar do.
  struct TSig {
    TBuiltinName Name;
    TBuiltin Id;
    std::vector<TType*> Args;
    TType* Result;
    size_t MinArgs;
  };
  TType* S = tString_;
  TType* I = tInteger_;
  TType* L = tInt64_;
  TType* E = tExtended_;
  TType* C = tChar_;
  const TSig sigs[] = {
      {bnIntToStr, biIntToStr, {L}, S, 1},
      {bnStrToInt, biStrToInt, {S}, I, 1},
      {bnStrToIntDef, biStrToIntDef, {S, I}, I, 2},
      {bnStrToInt64, biStrToInt64, {S}, L, 1},
      {bnStrToInt64Def, biStrToInt64Def, {S, L}, L, 2},
      {bnStrToFloat, biStrToFloat, {S}, E, 1},
      {bnFloatToStr, biFloatToStr, {E}, S, 1},
      {bnCopy, biCopy, {S, L, L}, S, 2},
      {bnPos, biPos, {S, S}, I, 2},
      {bnLowerCase, biLowerCase, {S}, S, 1},
      {bnUpperCase, biUpperCase, {S}, S, 1},
      {bnAnsiLowerCase, biLowerCase, {S}, S, 1},
      {bnAnsiUpperCase, biUpperCase, {S}, S, 1},
      {bnTrim, biTrim, {S}, S, 1},
      {bnStringOfChar, biStringOfChar, {C, L}, S, 2},
      {bnReplicate, biStringOfChar, {C, L}, S, 2},
      {bnPadL, biPadL, {S, L}, S, 2},
      {bnPadR, biPadR, {S, L}, S, 2},
      {bnPadZ, biPadZ, {S, L}, S, 2},
      {bnSqrt, biSqrt, {E}, E, 1},
      {bnSin, biSin, {E}, E, 1},
      {bnCos, biCos, {E}, E, 1},
      {bnInt, biInt, {E}, E, 1},
      {bnTrunc, biTrunc, {E}, L, 1},
      {bnRound, biRound, {E}, I, 1},
      {bnRaiseException, biRaiseException, {S}, nullptr, 1},
      {bnRandom, biRandom, {I}, I, 1},
      {bnRandomFloat, biRandomFloat, {}, E, 0},
      {bnFloatToString, biFloatToString, {E, I}, S, 2},
      {bnError, biError, {S}, nullptr, 1},
      {bnPower, biPower, {E, E}, E, 2},
      {bnExp, biExp, {E}, E, 1},
      {bnLn, biLn, {E}, E, 1},
      {bnFrac, biFrac, {E}, E, 1},
      {bnTan, biTan, {E}, E, 1},
      {bnArcTan, biArcTan, {E}, E, 1},
      {bnFloor, biFloor, {E}, I, 1},
      {bnCeil, biCeil, {E}, I, 1},
      {bnTrimLeft, biTrimLeft, {S}, S, 1},
      {bnTrimRight, biTrimRight, {S}, S, 1},
  };
  for (auto& sig : sigs) {
    if (sig.Name != b) continue;
    size_t maxArgs = sig.Args.size();
    // The table lists only the message; the limit is raised here to let the optional code in front
    // of it through.
    if (b == bnRaiseException) maxArgs = 2;
    auto a = BuiltinArgs(line, col, sig.MinArgs, maxArgs);
    if (b == bnRaiseException && a.size() == 2) {
      // RaiseException(code, message): the code is not used
      if (!IsOrdinal(a[0].Type)) FailAt(line, col, "Type mismatch");
      // Once the code is dropped the message moves to index 0 and lines up with the single type in
      // Args.
      a.erase(a.begin());
    }
    // Only a procedure used as a value is refused. A function from the table may stand as a
    // statement, and its result is then left unused.
    if (!sig.Result && !statement) FailAt(line, col, "Procedure has no value");
    std::vector<std::pair<TEx, TType*>> conv;
    for (size_t i = 0; i < a.size(); ++i) {
      TType* want = sig.Args[i];
      // Arguments are numbered from 1 in the message. The check only asks whether a conversion
      // exists; each argument goes on to EmitBuiltin paired with the type it must become.
      if (!Assignable(a[i], want)) FailAt(line, col, Format("Type mismatch in argument %d", int(i + 1)));
      conv.push_back({a[i], want});
    }
    if (b == bnCopy && a.size() == 2) {
      TEx big = ConstEx(tInt64_);
      // Copy without a count asks for the largest possible one, which means the rest of the text:
      // Copy('abcdef', 3) gives 'cdef'.
      big.C.I = INT64_MAX;
      conv.push_back({big, L});
    }
    return EmitBuiltin(sig.Id, conv, sig.Result);
  }
  // Reached by a name that has neither a case above nor a row in the table.
  FailAt(line, col, "Unsupported built-in");
}

// Format(Pattern, [Arguments]): the arguments of the list go to the routine after the pattern and a
// text naming the kind of each ('i' a 32-bit integer, 'I' a 64-bit one, 'S' a text, 'D' a Double
// or Single, 'X' an Extended).
TEx TCompiler::FormatCall(int line, int col) {
  Expect(tLParen);
  TEx pattern = Expression();
  if (!Assignable(pattern, tString_)) FailAt(line, col, "Type mismatch in argument 1");
  Expect(tComma);
  Expect(tLBrack);
  // The second entry holds the place of the kinds text, which is known only after the whole list
  // has been read. Its position matters, because the routine expects it between the pattern and
  // the values.
  std::vector<std::pair<TEx, TType*>> args{{pattern, tString_}, {ConstEx(tString_), tString_}};
  std::string kinds;
  if (Tok_.T != tRBrack) {
    for (;;) {
      // The position is saved before the argument is parsed, so that an error points at this
      // argument and not at the token after it.
      int l2 = Tok_.Line, c2 = Tok_.Col;
      TEx e = Expression();
      TType* t = e.Type;
      if (t->Kind == tyInt) {
        // Integers are all passed as 64-bit values; the letter alone keeps their real width.
        const bool wide = IntResult(t, t) == tInt64_;
        kinds += wide ? 'I' : 'i';
        args.push_back({e, tInt64_});
      } else if (t->Kind == tyString || t->Kind == tyChar) {
        kinds += 'S';
        // A character is passed as a string, so it shares the letter 'S'.
        args.push_back({e, tString_});
      } else if (t->Kind == tyReal) {
        const bool extended = IsExtended(t);
        kinds += extended ? 'X' : 'D';
        args.push_back({e, extended ? tExtended_ : tDouble_});
      } else {
        FailAt(l2, c2, "Type mismatch");
      }
      // The letter has already been added here, so 200 arguments are accepted and the next one
      // fails.
      if (kinds.size() > 200) FailAt(l2, c2, "Too many actual parameters");
      if (!Accept(tComma)) break;
    }
  }
  Expect(tRBrack);
  Expect(tRParen);
  // For the arguments [5, 'abc'] the text is "iS" if 5 is a 32-bit integer; for an empty list it
  // stays empty.
  args[1].first.C.S = kinds;
  return EmitBuiltin(biFormat, args, tString_);
}

}  // namespace velk::script
