// The parser of variable references (with their index, field and character selectors, and the
// variables of enclosing routines) and of expressions: operators by precedence, short-circuit
// Boolean operators, factors, set constructors and calls of the program's own routines.
#include "script/ScriptCompiler.h"
#include "tech/Text.h"

namespace velk::script {

// The position is taken before Advance, so later errors about this path can point at its first
// identifier. The result may depend on code already emitted: index values and frame pointers sit
// in temporaries that must stay allocated until the path has been read or written.
TPath TCompiler::ParsePath() {
  int line = Tok_.Line, col = Tok_.Col;
  const TSym* s = Lookup(Tok_.Upper);
  if (!s) Fail(Format("Unknown identifier \"%s\"", Tok_.Text));
  if (s->Kind != skVar) Fail(Format("Variable expected: \"%s\"", Tok_.Text));
  Advance();
  TPath p = SymbolPath(s);
  p.Line = line;
  p.Col = col;
  Selectors(p);
  return p;
}

TPath TCompiler::SymbolPath(const TSym* s) {
  TPath p;
  p.Sym = s;
  p.Type = s->Type;
  p.Base = s->Storage;
  p.Slot = s->Slot;
  p.ReadOnly = s->ReadOnly;
  // Storage and Slot here describe the pointer to the record, while Type is already that of the
  // field. Returning at once skips the two adjustments below, which are for variables reached
  // directly.
  if (s->Field >= 0) {
    // a field of a with statement's record, through the pointer to the record
    TPathStep st;
    st.K = TPathStep::FieldSel;
    st.Field = s->Field;
    p.Steps.push_back(st);
    return p;
  }
  if (p.Base == stGlobal && !InFunction()) p.Base = stReg;  // the main block owns the globals
  // In a routine at level 2, a variable of level 1 takes this branch; one of level 2 lies in the
  // current frame and is used as it is.
  if (s->Level > 0 && s->Level < Level()) {
    // a variable of an enclosing routine: a pointer to it in that routine's frame
    int r = AllocTemp();
    // One register serves all the steps, each overwriting it: frame pointer, then address of the
    // slot, then, for a var parameter, the address stored there. It becomes the path's base
    // pointer, so it isn't freed here.
    FramePointer(s->Level, r);
    Emit(opLeaUp, r, r, s->Slot);
    if (s->Storage == stPtr) Emit(opLoadPN, r, r);  // a var parameter there: where it points
    p.Base = stPtr;
    p.Slot = r;
  }
  return p;
}

// The caller must ask for an enclosing level, below Level(). With Level() = 3 and level = 1, the
// move yields the frame of the level 2 routine, and one pass with l = 2 follows that routine's
// link to level 1. For level = 2 the move alone is enough.
void TCompiler::FramePointer(int level, int r) {
  // the link of the routine being compiled points at the frame of the routine around it; each
  // frame on the way holds the link to the next one out
  Emit(opMovN, r, Routines_.back()->Func->LinkSlot());
  for (int l = Level() - 1; l > level; --l) {
    Emit(opLeaUp, r, r, Routines_[size_t(l - 1)]->Func->LinkSlot());
    Emit(opLoadPN, r, r);
  }
}

// Call this directly after parsing the path, before emitting anything else. In a[i, j] only the
// copy of j can go; the copy of i has to stay because code was emitted after it.
void TCompiler::ElideIndexCopy(TPath& p) {
  if (p.Steps.empty()) return;
  TPathStep& st = p.Steps.back();
  // CopyPc is negative when the index was not a plain variable. Any other value than the last
  // instruction's means that code followed the copy and may have changed the variable.
  if (st.CopyPc < 0 || st.CopyPc != Pc() - 1) return;
  const TInstr& in = Fn().Code[size_t(st.CopyPc)];
  if (in.Op != opMovN || in.A != st.Reg || in.B != st.Var) return;
  // the copy is the last instruction: a jump to it or past it lands on what follows, which is
  // the same without it
  Fn().Code.pop_back();
  // LastDef_ could still index the instruction just removed; clearing it prevents a later store
  // from retargeting whatever is emitted in its place.
  LastDef_ = -1;
  st.Reg = st.Var;
  st.CopyPc = -1;
}

// p.Type follows the chain and is at each point the type of what has been selected so far, so each
// selector is checked against the result of the one before. The form a[i, j] adds the same steps
// as a[i][j].
void TCompiler::Selectors(TPath& p) {
  for (;;) {
    if (Tok_.T == tLBrack) {
      Advance();
      for (;;) {
        int line = Tok_.Line, col = Tok_.Col;
        // This loop doesn't recurse, so TNest cannot bound the length of the chain. An index is
        // refused once the path holds more than 64 steps, field steps included.
        if (p.Steps.size() > 64) Fail("Program nested too deeply");
        TEx idx = Expression();
        TType* t = p.Type;
        TPathStep st;
        if (t->Kind == tyString) {
          if (idx.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
          st.K = TPathStep::Char;
          p.Type = tChar_;
        } else if (t->Kind == tyArray) {
          // An array with integer bounds takes an index of any integer width, while other index
          // types, such as enumerations, must match the declared one.
          if (!SameType(idx.Type, t->IndexType) && !(idx.Type->Kind == tyInt && t->IndexType->Kind == tyInt))
            FailAt(line, col, "Incompatible index type");
          st.K = TPathStep::Elem;
          p.Type = t->Elem;
        } else if (t->Kind == tyDynArray) {
          if (idx.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
          st.K = TPathStep::Elem;
          p.Type = t->Elem;
        } else {
          FailAt(line, col, "Array type required");
        }
        // The index gets a register of its own because a later index or a value computed before
        // the access may call a routine that changes the variable, as in a[i, f(x)] where f
        // assigns i.
        st.Reg = MakeTemp(idx);
        // A register that is not a temporary belongs to a variable. If MakeTemp returned a
        // different one, the copy is the instruction it just emitted, hence Pc() - 1.
        if (idx.Kind == exReg && !idx.Temp && st.Reg != idx.Reg) {
          st.CopyPc = Pc() - 1;
          st.Var = idx.Reg;
        }
        p.Steps.push_back(st);
        if (!Accept(tComma)) break;
      }
      Expect(tRBrack);
    } else if (Tok_.T == tDot) {
      Advance();
      if (p.Type->Kind != tyRecord) Fail("Record type required");
      int line = Tok_.Line, col = Tok_.Col;
      std::string up = UpperCase(ExpectIdent());
      int k = -1;
      for (size_t i = 0; i < p.Type->Fields.size(); ++i)
        if (p.Type->Fields[i].Upper == up) k = int(i);
      if (k < 0) FailAt(line, col, "Unknown record field");
      TPathStep st;
      st.K = TPathStep::FieldSel;
      st.Field = k;
      p.Type = p.Type->Fields[k].Type;
      p.Steps.push_back(st);
    } else {
      break;
    }
  }
}

// At most one relational operator is taken: in "a < b = c" the "=" is left as the current token
// for the caller, so chained comparisons need parentheses.
TEx TCompiler::Expression() {
  TNest nest(*this);
  int line = Tok_.Line, col = Tok_.Col;
  TEx l = Simple();
  TTok op = Tok_.T;
  if (op == tEq || op == tNe || op == tLt || op == tLe || op == tGt || op == tGe || op == kIn) {
    Advance();
    TEx r = Simple();
    return Relation(op, l, r, line, col);
  }
  return l;
}

TEx TCompiler::Simple() {
  int line = Tok_.Line, col = Tok_.Col;
  TEx l;
  // A leading sign applies to the whole first term but not beyond it: "-a * b + c" is (-(a * b)) +
  // c. A plus emits nothing and only checks that the operand is a number.
  if (Tok_.T == tMinus || Tok_.T == tPlus) {
    bool neg = Tok_.T == tMinus;
    Advance();
    l = Term();
    if (neg) l = Negate(l, line, col);
    else if (l.Type->Kind != tyInt && l.Type->Kind != tyReal) FailAt(line, col, "Type mismatch");
  } else {
    l = Term();
  }
  // Each result becomes the next left operand, which makes the operators left-associative: 10 - 4
  // - 3 gives 6, then 3.
  for (;;) {
    TTok op = Tok_.T;
    if (op != tPlus && op != tMinus && op != kOr && op != kXor) break;
    int l2 = Tok_.Line, c2 = Tok_.Col;
    Advance();
    // The left operand's type decides: a Boolean "or" must emit its jump before the right operand
    // is parsed, while an integer "or" needs both values and goes to Binary. Passing Term as the
    // operand makes "and" bind tighter than "or".
    if (op == kOr && l.Type->Kind == tyBool) {
      l = ShortCircuit(std::move(l), true, &TCompiler::Term, l2, c2);
      continue;
    }
    TEx r = Term();
    l = Binary(op, std::move(l), std::move(r), l2, c2);
  }
  return l;
}

// For "a or b" the jump is taken when a is true and joins the true exits of b; for "a and b" it is
// taken when a is false and joins the false exits. The jump must precede the code of the right
// operand, or that operand would run regardless.
TEx TCompiler::ShortCircuit(TEx l, bool isOr, TEx (TCompiler::*operand)(), int line, int col) {
  std::vector<int> decided;
  JumpIf(l, isOr, decided);
  TEx r = (this->*operand)();
  if (r.Type->Kind != tyBool) FailAt(line, col, "Type mismatch");
  // A constant cannot carry pending jumps, so it becomes a register that can be tested. The load
  // comes after the left operand's jump and is executed only when the left operand decided
  // nothing.
  if (r.Kind == exConst) {
    int reg = AllocTemp();
    LoadInt(reg, r.C.I);
    r = RegEx(tBool_, reg);
  }
  r = AsCond(r);
  MoveJumps(isOr ? r.TrueList : r.FalseList, decided);
  return r;
}

TEx TCompiler::Term() {
  TEx l = Factor();
  for (;;) {
    TTok op = Tok_.T;
    if (op != tStar && op != tSlash && op != kDiv && op != kMod && op != kAnd && op != kShl && op != kShr) break;
    int line = Tok_.Line, col = Tok_.Col;
    Advance();
    // The right operand is a Factor, so comparisons joined by "and" need parentheses: "a = 1 and b
    // = 2" groups as a = (1 and b), with the second "=" left over.
    if (op == kAnd && l.Type->Kind == tyBool) {
      l = ShortCircuit(std::move(l), false, &TCompiler::Factor, line, col);
      continue;
    }
    TEx r = Factor();
    l = Binary(op, std::move(l), std::move(r), line, col);
  }
  return l;
}

// Expression and Factor both count towards the nesting limit, so each pair of parentheses uses two
// levels. Repeated "not" or signs recurse here without Expression and use one level each.
TEx TCompiler::Factor() {
  TNest nest(*this);
  int line = Tok_.Line, col = Tok_.Col;
  switch (Tok_.T) {
    case tInt: {
      // A literal is an Integer when it fits 32 bits, otherwise an Int64: 2147483647 is an
      // Integer, 2147483648 an Int64.
      TEx e = ConstEx(Tok_.I >= INT32_MIN && Tok_.I <= INT32_MAX ? tInteger_ : tInt64_);
      e.C.I = Tok_.I;
      Advance();
      return e;
    }
    case tReal: {
      TEx e = ConstEx(tRealConst_);
      e.C.D = Tok_.D;
      Advance();
      return e;
    }
    case tStr: {
      TEx e;
      // A literal of one character is a Char holding its code, any other length a String. The cast
      // to uint8_t keeps codes above 127 positive where char is signed: byte 0xC0 gives 192, not
      // -64.
      if (Tok_.Text.size() == 1) {
        e = ConstEx(tChar_);
        e.C.I = uint8_t(Tok_.Text[0]);
      } else {
        e = ConstEx(tString_);
        e.C.S = Tok_.Text;
      }
      Advance();
      return e;
    }
    case tLParen: {
      Advance();
      TEx e = Expression();
      Expect(tRParen);
      return e;
    }
    case kNot: {
      Advance();
      // "not" takes just the next factor, so "not a = b" means (not a) = b.
      TEx e = Factor();
      if (e.Type->Kind == tyBool) {
        if (e.Kind == exConst) return BoolConst(!e.C.I);
        if (e.Kind == exReg) {
          // The result goes to a new register because e.Reg may be a variable's own, which the
          // operation must not change.
          int d = AllocTemp();
          EmitDef(opBoolNot, d, e.Reg);
          return RegEx(tBool_, d);
        }
        if (e.CmpOp == opNop) {
          // "truth of a register": invert via a materialised value
          int r = MaterialBool(e);
          int d = AllocTemp();
          EmitDef(opBoolNot, d, r);
          return RegEx(tBool_, d);
        }
        // With no jumps pending, reversing the comparison is the whole negation and emits no code.
        // Otherwise the block below undoes both changes, which relies on InvertJump being its own
        // inverse.
        e.CmpOp = InvertJump(e.CmpOp);
        std::swap(e.TrueList, e.FalseList);
        if (!e.TrueList.empty() || !e.FalseList.empty()) {
          // the lists refer to the un-negated outcome; materialise to keep it simple
          std::swap(e.TrueList, e.FalseList);
          e.CmpOp = InvertJump(e.CmpOp);
          int r = MaterialBool(e);
          int d = AllocTemp();
          EmitDef(opBoolNot, d, r);
          return RegEx(tBool_, d);
        }
        return e;
      }
      if (e.Type->Kind == tyInt) {
        if (e.Kind == exConst) {
          e.C.I = ~e.C.I;
          return e;
        }
        int a = ValueReg(e, e.Type);
        int d = AllocTemp();
        EmitDef(opNot, d, a);
        TType* t = IntResult(e.Type, e.Type);
        // Complementing a narrow operand sets bits above its width, so the result is wrapped to
        // the operand's kind: for a Byte holding 5, -6 becomes 250. The expression's type is still
        // Integer.
        if (t == tInteger_ && e.Type->IntKind != ikS32) Emit(opWrap, d, e.Type->IntKind);
        return RegEx(e.Type->IntKind == ikS64 || e.Type->IntKind == ikU32 ? e.Type : tInteger_, d);
      }
      FailAt(line, col, "Type mismatch");
    }
    case tMinus:
    case tPlus: {
      // a sign after an operator, as in "x * -1"
      bool neg = Tok_.T == tMinus;
      // Unlike the leading sign in Simple, this one covers a single factor: "x * -a * b" is (x *
      // (-a)) * b.
      Advance();
      TEx e = Factor();
      if (neg) return Negate(std::move(e), line, col);
      if (e.Type->Kind != tyInt && e.Type->Kind != tyReal) FailAt(line, col, "Type mismatch");
      return e;
    }
    case tLBrack: return SetConstructor();
    case tIdent: return IdentFactor();
    default: Fail(Format("Expression expected but %s found", TokDesc()));
  }
}

TEx TCompiler::SetConstructor() {
  int line = Tok_.Line, col = Tok_.Col;
  Advance();
  TType* base = nullptr;
  TEx result = ConstEx(nullptr);
  int reg = -1;
  auto needReg = [&]() {
    if (reg < 0) {
      reg = AllocTemp();
      TEx c = result;
      c.Type = NewType(tySet);
      LoadConst(c, reg);
    }
  };
  if (Tok_.T != tRBrack) {
    for (;;) {
      int l2 = Tok_.Line, c2 = Tok_.Col;
      TEx a = Expression();
      if (!IsOrdinal(a.Type)) FailAt(l2, c2, "Ordinal expression expected");
      if (base && !SameType(base, a.Type)) FailAt(l2, c2, "Type mismatch");
      if (!base) base = a.Type;
      TEx b;
      bool range = Accept(tDotDot);
      if (range) {
        b = Expression();
        if (!SameType(base, b.Type)) FailAt(l2, c2, "Type mismatch");
      }
      if (a.Kind == exConst && (!range || b.Kind == exConst)) {
        int64_t lo = a.C.I, hi = range ? b.C.I : a.C.I;
        if (lo < 0 || hi > 255) FailAt(l2, c2, "Set element out of range 0..255");
        // Element v is bit v & 63 of word v >> 6, so 70 is bit 6 of word 1. The check above keeps
        // the word index within 0..3, and a reversed range such as 9..3 adds nothing.
        for (int64_t v = lo; v <= hi; ++v) result.C.Bits[v >> 6] |= uint64_t(1) << (v & 63);
      } else {
        needReg();
        int ra = ValueReg(a, a.Type);
        if (range) Emit(opSetAddRange, reg, ra, ValueReg(b, b.Type));
        else Emit(opSetAdd, reg, ra);
      }
      if (!Accept(tComma)) break;
    }
  }
  Expect(tRBrack);
  (void)line;
  (void)col;
  TType* st = NewType(tySet);
  st->Elem = base;
  // Integer types are exempt because their own bounds exceed 0..255 even when the values used fit;
  // other ordinal types must fit as a whole.
  if (base && (base->Lo < 0 || base->Hi > 255) && base->Kind != tyInt) FailAt(line, col, "Set element out of range 0..255");
  if (reg < 0) {
    result.Type = st;
    return result;
  }
  NoteManagedTemp(reg);
  return RegEx(st, reg);
}

TEx TCompiler::IdentFactor() {
  int line = Tok_.Line, col = Tok_.Col;
  const TSym* s = Lookup(Tok_.Upper);
  if (!s) Fail(Format("Unknown identifier \"%s\"", Tok_.Text));
  switch (s->Kind) {
    case skConst: {
      TEx e = ConstEx(s->Type);
      e.C = s->Const;
      Advance();
      return e;
    }
    case skType: {
      // type cast: Integer(x), Char(x), enum(x), Boolean(x)
      TType* t = s->Type;
      Advance();
      Expect(tLParen);
      TEx e = Expression();
      Expect(tRParen);
      return Cast(e, t, line, col);
    }
    case skVar: {
      // The identifier has not been consumed in this case, unlike the others, because ParsePath
      // looks it up again and needs its position.
      TPath p = ParsePath();
      // The path is read immediately, so no code can come between the index and the access, and a
      // copy made last is unnecessary.
      ElideIndexCopy(p);
      return ReadPath(p);
    }
    case skFunc:
      Advance();
      return CallUser(s->Func, line, col, false);
    case skBuiltin:
      Advance();
      return CallBuiltin(s->Builtin, line, col, false);
  }
  Fail("Internal error");
}

// Caller and callee frames overlap: the callee's registers begin at base, where the arguments are
// built in place, and its result comes back in base itself. A nested function with two parameters
// reserves 2 + 1 + 1 = 4 slots.
TEx TCompiler::CallUser(TFuncInfo* f, int line, int col, bool statement) {
  if (!statement && !f->Result) FailAt(line, col, Format("\"%s\" is a procedure and has no value", f->Name));
  int base = Top_;
  // arguments (with the link of a nested routine) and the result slot occupy the start of the
  // callee's frame
  const int slots = int(f->Params.size()) + (f->Nested() ? 1 : 0) + 1;
  // All slots are reserved before any argument is parsed, so temporaries and inner calls in the
  // arguments lie above them and cannot overwrite arguments already stored.
  for (int i = 0; i < slots; ++i) AllocTemp();
  size_t n = 0;
  // Parentheses are optional, so a routine without parameters can be called as F or F(). The count
  // is tested before each argument to keep Params[n] in range; a missing list is caught by the
  // check after it.
  if (Accept(tLParen)) {
    if (Tok_.T != tRParen) {
      for (;;) {
        if (n >= f->Params.size()) Fail("Too many actual parameters");
        Argument(f->Params[n], base + int(n));
        ++n;
        if (!Accept(tComma)) break;
      }
    }
    Expect(tRParen);
  }
  if (n != f->Params.size()) FailAt(line, col, "Not enough actual parameters");
  if (f->Nested()) {
    // the frame of the routine the callee was declared in: this one's own, or one around it
    const int link = base + f->LinkSlot();
    // In a routine at level 2, a callee declared directly inside it has level 3 and gets the
    // address of this frame. A recursive call or a sibling has level 2 and needs the frame of
    // level 1 instead.
    if (f->Level - 1 == Level()) Emit(opLeaL, link, 0);
    else FramePointer(f->Level - 1, link);
  }
  Emit(opCall, base, f->Index);
  // everything above the result is free again
  FreeTo(base + 1);
  // the frame above the result holds no object after the return (the callee empties its frame
  // unless it holds numbers only), but the result may be one
  if (f->Result && IsManaged(f->Result)) ManagedTemps_ = true;
  TEx e;
  e.Kind = exReg;
  e.Type = f->Result ? f->Result : tVoid_;
  e.Reg = base;
  // Being a temporary, the result may be changed in place or have its register reused by the
  // operation that consumes it.
  e.Temp = true;
  return e;
}

// The argument ends up in reg, a slot below mark, so everything allocated while evaluating it can
// be released on return.
void TCompiler::Argument(const TParam& p, int reg) {
  int line = Tok_.Line, col = Tok_.Col;
  int mark = Top_;
  if (p.Mode == pmVar || p.Mode == pmOut) {
    if (Tok_.T != tIdent) FailAt(line, col, "Variable required");
    const TSym* s = Lookup(Tok_.Upper);
    if (!s || s->Kind != skVar) FailAt(line, col, "Variable required");
    TPath path = ParsePath();
    if (path.ReadOnly) FailAt(line, col, "Cannot pass a constant by reference");
    // The callee reads and writes through the pointer with its own idea of the type, so no
    // conversion is possible: a Byte variable cannot be passed for an Integer var parameter.
    // Aggregates need only be the same type by SameType.
    if (!ExactType(path.Type, p.Type) && !(IsAggregate(p.Type) && SameType(path.Type, p.Type)))
      FailAt(line, col, Format("Types of actual and formal var parameters must be identical"));
    if (path.Steps.size() && path.Steps.back().K == TPathStep::Char)
      FailAt(line, col, "A character of a string cannot be passed by reference");
    // A whole variable needs no path walk. In the stPtr case the slot already holds the address,
    // as for a var parameter passed on or a variable of an enclosing routine, so it is copied
    // instead of taking the address of the slot.
    if (path.Steps.empty()) {
      switch (path.Base) {
        case stReg: Emit(opLeaL, reg, path.Slot); break;
        case stGlobal: Emit(opLeaG, reg, path.Slot); break;
        case stPtr: Emit(opMov, reg, path.Slot); break;
      }
    } else {
      int ptr = PathPointer(path, path.Steps.size(), true, true);
      Emit(opMov, reg, ptr);
    }
    ManagedTemps_ = true;
    FreeTo(mark);
    return;
  }
  TEx e = Expression();
  CheckAssignable(e, p.Type, line, col);
  // The value is consumed once, by this slot, so the instruction that computed it may be
  // retargeted to write reg directly, saving a temporary and a move.
  StoreToReg(ConvertResult(e, p.Type), p.Type, reg, true);
  FreeTo(mark);
}

}  // namespace velk::script
