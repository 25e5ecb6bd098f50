// The code generator: instructions and jumps, registers, constants, loads and stores of variables,
// conversions, conditions and the operators (folded when both operands are constant).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "script/ScriptCompiler.h"
#include "tech/Text.h"

namespace velk::script {

// Appends one instruction to the current function and returns its index, which callers keep for
// later patching. LastDef_ is cleared here, so an instruction counts as the rewritable last
// definition only when it comes from EmitDef. Source lines beyond 65535 are stored as 65535
// because the field has 16 bits.
int TCompiler::Emit(TOp op, int a, int b, int c, int x) {
  if (Fn().Code.size() >= 16u << 20) Fail("Program too large");
  TInstr in;
  in.Op = op;
  in.A = a;
  in.B = b;
  in.C = c;
  in.X = uint8_t(x);
  in.Line = uint16_t(std::min(Tok_.Line, 65535));
  Fn().Code.push_back(in);
  LastDef_ = -1;
  return Pc() - 1;
}

// For instructions whose A is purely a destination register. The index left in LastDef_ lets
// StoreToReg redirect A, and lets ConvertResult and HandOn change X, as long as nothing else is
// emitted first. An instruction that also reads or modifies its A in place must go through Emit
// instead.
int TCompiler::EmitDef(TOp op, int a, int b, int c, int x) {
  int pc = Emit(op, a, b, c, x);
  LastDef_ = pc;
  return pc;
}

// The operand holding the target depends on the opcode: A for plain jumps, B for jumps on a
// Boolean register, C for compare-and-jump and loop instructions. InsertPrologue has to agree with
// this layout.
void TCompiler::PatchTo(int pc, int target) {
  TInstr& in = Fn().Code[pc];
  switch (in.Op) {
    case opJmp:
    case opLeave: in.A = target; break;
    case opJt:
    case opJf: in.B = target; break;
    default: in.C = target; break;
  }
  // Once a jump may land here, the last instruction is no longer the sole source of a value on
  // every path, so redirecting its destination would be wrong for the path that jumped.
  LastDef_ = -1;
}

void TCompiler::PatchList(std::vector<int>& list, int target) {
  for (int pc : list) PatchTo(pc, target);
  list.clear();
}

// The total accumulates over the compilation and is capped at 256 MiB, so many folded string
// operations cannot consume unbounded time even when each single one is small.
void TCompiler::FoldWork(size_t bytes) {
  FoldBytes_ += int64_t(bytes);
  if (FoldBytes_ > (int64_t(256) << 20)) Fail("Program too complex");
}

void TCompiler::MoveJumps(std::vector<int>& dst, std::vector<int>& src) {
  // Swapping first means the shorter list is the one copied, which keeps long chains of and/or
  // from recopying the same jumps at every step. The order of entries is lost, which is harmless
  // because a list is patched to one common target.
  if (dst.size() < src.size()) dst.swap(src);
  dst.insert(dst.end(), src.begin(), src.end());
  src.clear();
}

// Temporaries form a stack above the locals, and Top_ is the next free register. MaxTop_ and
// StmtMax_ record high-water marks, so they must be raised here and not when registers are
// released.
int TCompiler::AllocTemp() {
  int r = Top_++;
  if (Top_ > MaxTop_) MaxTop_ = Top_;
  if (Top_ > StmtMax_) StmtMax_ = Top_;
  if (Top_ > 60000) Fail("Expression too complex");
  return r;
}

// Picks the destination of an operation by releasing its temporary operands and taking the lowest
// of them. With Locals_ = 4, Top_ = 7 and operands 5 and 6 the result is register 5 and Top_
// becomes 6; with operands 1 and 2, both locals, it is the fresh register 7. Everything above the
// result counts as free afterwards, so the operands must be read by the very next instruction. An
// operand of -1 means there is no register to release.
int TCompiler::ResultReg(int a, int b) {
  int reuse = Top_;
  if (a >= Locals_) reuse = std::min(reuse, a);
  if (b >= Locals_) reuse = std::min(reuse, b);
  FreeTo(reuse);
  return AllocTemp();
}

void TCompiler::NoteManagedTemp(int reg) {
  if (reg >= Locals_) ManagedTemps_ = true;
}

int TCompiler::AddConst(const TValue& v) {
  Prog_->Constants.push_back(v);
  if (Prog_->Constants.size() > (1u << 22)) Fail("Too many constants");
  return int(Prog_->Constants.size() - 1);
}

// Equal strings share one pool entry through StrConsts_. The limit of 16 MiB counts 64 bytes on
// top of each distinct string, so a flood of tiny strings is bounded too.
int TCompiler::StrConst(const std::string& s) {
  auto it = StrConsts_.find(s);
  if (it != StrConsts_.end()) return it->second;
  PoolBytes_ += int64_t(s.size()) + 64;
  if (PoolBytes_ > (int64_t(16) << 20)) Fail("Program too large");
  auto* o = new TStrObj();
  o->S = s;
  o->Constant = true;
  TValue v;
  v.SetObj(o);
  int k = AddConst(v);
  StrConsts_[s] = k;
  return k;
}

// Puts init in front of finished code. Jump targets and region bounds are absolute indexes, so
// they are all moved by the length of init first: with three instructions, a jump to 10 becomes a
// jump to 13. A new jumping opcode must be added to this switch, or its target will be off by that
// length.
void TCompiler::InsertPrologue(TFunction& f, const std::vector<TInstr>& init) {
  if (init.empty()) return;
  int n = int(init.size());
  for (auto& in : f.Code) {
    switch (in.Op) {
      case opJmp:
      case opLeave: in.A += n; break;
      case opJt:
      case opJf: in.B += n; break;
      case opJEq: case opJNe: case opJLt: case opJLe: case opJGt: case opJGe:
      case opJEqI: case opJNeI: case opJLtI: case opJLeI: case opJGtI: case opJGeI:
      case opForUp: case opForDown: in.C += n; break;
      default: break;
    }
  }
  for (auto& r : f.Regions) {
    r.Start += n;
    r.End += n;
    r.Handler += n;
  }
  f.Code.insert(f.Code.begin(), init.begin(), init.end());
}

// Replaces a jump to a return by the return itself. The code keeps its length, so no other target
// or region moves. Jumps that start or end inside a protected region stay as they are. The scan
// goes forward, so a jump back to an instruction already turned into a return is shortened as
// well.
void TCompiler::ReturnEarly(TFunction& f) {
  auto protectedAt = [&](int pc) {
    for (const TRegion& r : f.Regions)
      if (pc >= r.Start && pc < r.End) return true;
    return false;
  };
  const int n = int(f.Code.size());
  for (int pc = 0; pc < n; ++pc) {
    TInstr& in = f.Code[pc];
    if (in.Op == opJmp && in.A >= 0 && in.A < n && f.Code[in.A].Op == opRet && !protectedAt(pc) && !protectedAt(in.A))
      in.Op = opRet;
  }
}

void TCompiler::CheckAggregateSize(int64_t size) {
  if (size > Limits_.MaxMemory / 2) Fail("Data type too large");
}

int TCompiler::AddLayout(TLayout lay) {
  Prog_->Layouts.push_back(std::move(lay));
  return int(Prog_->Layouts.size() - 1);
}

// op must be one of the immediate forms. A constant outside 32 bits goes into a temporary and the
// register form is used, found by its distance from opJEqI; both families must therefore stand in
// the same order in TOp. The jump is emitted with target 0 and the returned index is for PatchTo.
int TCompiler::EmitCmpImm(TOp op, int reg, int64_t k) {
  if (k >= INT32_MIN && k <= INT32_MAX) return Emit(op, reg, int(k), 0);
  int r = AllocTemp();
  LoadInt(r, k);
  return Emit(TOp(op - opJEqI + opJEq), reg, r, 0);
}

void TCompiler::AddRegion(int start, int end, int handler, bool fin, int slot) {
  TRegion r;
  r.Start = start;
  r.End = end;
  r.Handler = handler;
  r.Finally = fin;
  r.StateSlot = slot;
  // inner regions close first, so appending keeps the list innermost first
  Fn().Regions.push_back(r);
}

// Builds the address of the first upto steps in a single temporary, each step replacing the
// pointer by the next one. Bit 0 of the flags means write access, bit 1 marks the last step of a
// pointer that is kept: two steps with write and keep get flags 1 and 3. Every step other than
// Elem is emitted as a field, so ReadPath and StorePath stop before a trailing Char step and
// handle it themselves.
int TCompiler::PathPointer(const TPath& p, size_t upto, bool write, bool keep) {
  int ptr = AllocTemp();
  switch (p.Base) {
    case stReg: Emit(opLeaL, ptr, p.Slot); break;
    case stGlobal: Emit(opLeaG, ptr, p.Slot); break;
    case stPtr: Emit(opMovN, ptr, p.Slot); break;
  }
  for (size_t i = 0; i < upto; ++i) {
    const TPathStep& st = p.Steps[i];
    int flags = (write ? 1 : 0) | (keep && i + 1 == upto ? 2 : 0);
    if (st.K == TPathStep::Elem) Emit(opLeaElem, ptr, ptr, st.Reg, flags);
    else Emit(opLeaField, ptr, ptr, st.Field, flags);
  }
  if (keep) NoteManagedTemp(ptr);
  return ptr;
}

// A local variable without steps costs no code: the result names the variable's own register and
// is not marked Temp, so whoever wants to change the value in place must copy it through MakeTemp.
// Other paths load into a temporary. One step from a register, or one element of a global, has a
// direct instruction; longer paths compute a pointer and then load the value over it.
TEx TCompiler::ReadPath(const TPath& p) {
  TEx e;
  e.Kind = exReg;
  e.Type = p.Type;
  bool managed = IsManaged(p.Type), whole = IsWhole(p.Type);
  if (p.Steps.empty()) {
    if (p.Base == stReg) {
      e.Reg = p.Slot;
      return e;
    }
    int r = AllocTemp();
    if (p.Base == stGlobal) EmitDef(whole ? opGetG : opGetGN, r, p.Slot);
    else EmitDef(whole ? opLoadP : opLoadPN, r, p.Slot);
    if (managed) NoteManagedTemp(r);
    e.Reg = r;
    e.Temp = true;
    return e;
  }
  const TPathStep& last = p.Steps.back();
  int r;
  if (p.Base == stGlobal && p.Steps.size() == 1 && last.K == TPathStep::Elem) {
    r = AllocTemp();
    EmitDef(whole ? opGetElemG : opGetElemGN, r, p.Slot, last.Reg);
  } else if (p.Base == stReg && p.Steps.size() == 1) {
    r = AllocTemp();
    if (last.K == TPathStep::Elem) EmitDef(whole ? opGetElem : opGetElemN, r, p.Slot, last.Reg);
    else if (last.K == TPathStep::FieldSel) EmitDef(opGetField, r, p.Slot, last.Field);
    else EmitDef(opGetChar, r, p.Slot, last.Reg);
  } else if (last.K == TPathStep::Char) {
    int ptr = PathPointer(p, p.Steps.size() - 1, false, false);
    r = ptr;
    EmitDef(opGetCharP, r, ptr, last.Reg);
  } else {
    int ptr = PathPointer(p, p.Steps.size(), false, false);
    r = ptr;
    EmitDef(whole ? opLoadP : opLoadPN, r, ptr);
  }
  if (managed) NoteManagedTemp(r);
  e.Reg = r;
  e.Temp = true;
  return e;
}

void TCompiler::StorePath(const TPath& p, TEx e) {
  TType* t = p.Type;
  bool whole = IsWhole(t);
  if (p.Steps.empty() && p.Base == stReg) {
    // Allowing the redirect here makes x := a + b compute straight into the register of x instead
    // of into a temporary followed by a move.
    StoreToReg(ConvertResult(e, t), t, p.Slot, true);
    return;
  }
  int mark = Top_;
  // The value is in a register before the address is formed, so no code of the conversion runs
  // between taking the pointer and storing through it.
  int v = ValueReg(ConvertResult(e, t), t);
  if (p.Steps.empty()) {
    if (p.Base == stGlobal) Emit(whole ? opSetG : opSetGN, p.Slot, v);
    else Emit(whole ? opStoreP : opStorePN, p.Slot, v);
    FreeTo(mark);
    return;
  }
  const TPathStep& last = p.Steps.back();
  if (p.Base == stReg && p.Steps.size() == 1 && last.K == TPathStep::Elem) {
    Emit(whole ? opSetElem : opSetElemN, p.Slot, last.Reg, v);
  } else if (p.Base == stGlobal && p.Steps.size() == 1 && last.K == TPathStep::Elem) {
    Emit(whole ? opSetElemG : opSetElemGN, p.Slot, last.Reg, v);
  } else if (last.K == TPathStep::Char) {
    int ptr = PathPointer(p, p.Steps.size() - 1, true, false);
    Emit(opSetCharP, ptr, last.Reg, v);
  } else {
    int ptr = PathPointer(p, p.Steps.size(), true, false);
    Emit(whole ? opStoreP : opStorePN, ptr, v);
  }
  FreeTo(mark);
}

// Values that fit the 32-bit operand are loaded directly; others, from 2147483648 up or below
// -2147483648, take a slot in the constant pool.
void TCompiler::LoadInt(int r, int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) {
    EmitDef(opLoadI, r, int(v));
  } else {
    TValue k;
    k.I = v;
    EmitDef(opLoadK, r, AddConst(k));
  }
}

// Extended constants are stored in their own form and the other reals as doubles; a Single has
// already been rounded by ConvertConst. Strings are shared in the pool, whereas each load of a set
// or a real adds a new entry.
void TCompiler::LoadConst(const TEx& e, int r) {
  switch (e.Type->Kind) {
    case tyReal: {
      TValue k;
      if (IsExtended(e.Type)) k.SetX(e.C.D);
      else k.D = double(e.C.D);
      EmitDef(opLoadK, r, AddConst(k));
      break;
    }
    case tyString:
      EmitDef(opLoadK, r, StrConst(e.C.S));
      NoteManagedTemp(r);
      break;
    case tySet: {
      auto* o = new TSetObj();
      std::memcpy(o->Bits, e.C.Bits, sizeof o->Bits);
      o->Constant = true;
      TValue k;
      k.SetObj(o);
      EmitDef(opLoadK, r, AddConst(k));
      NoteManagedTemp(r);
      break;
    }
    default: LoadInt(r, e.C.I); break;
  }
}

// An expression already in a register is returned as is, which may be a variable's own register.
// Treat the result as read-only; MakeTemp is the variant for values to be modified.
int TCompiler::ValueReg(const TEx& e, TType* t) {
  if (e.Kind == exReg) return e.Reg;
  int r = AllocTemp();
  StoreToReg(e, t, r);
  return r;
}

// Brings a constant, condition or register value into r. Conditions are copied before JumpIf
// because it empties their jump lists.
void TCompiler::StoreToReg(const TEx& e, TType* t, int r, bool allowRetarget) {
  bool managed = IsManaged(t) || IsManaged(e.Type), whole = IsWhole(t) || IsWhole(e.Type);
  if (e.Kind == exConst) {
    TEx c = e;
    LoadConst(c, r);
    return;
  }
  if (e.Kind == exCond) {
    TEx c = e;
    // A simple condition at index 10 becomes: 10 jump to 13 when false, 11 load 1, 12 jump to 14,
    // 13 load 0. Pending jumps for true land on 11 and those for false on 13. Both loads use Emit,
    // since redirecting one of them would leave the other path writing the old register.
    std::vector<int> f;
    JumpIf(c, false, f);
    Emit(opLoadI, r, 1);
    int j = Emit(opJmp);
    PatchList(f, Pc());
    Emit(opLoadI, r, 0);
    PatchHere(j);
    return;
  }
  if (e.Reg == r) return;
  // When the value was produced by the instruction just emitted, that instruction is made to write
  // r directly and no move is needed. The temporary then never receives the value, so e must not
  // be used again. Clearing LastDef_ prevents a second redirect.
  if (allowRetarget && e.Temp && LastDef_ == Pc() - 1 && LastDef_ >= 0 && Fn().Code[LastDef_].A == e.Reg) {
    Fn().Code[LastDef_].A = r;
    LastDef_ = -1;
    return;
  }
  Emit(whole ? opMov : opMovN, r, e.Reg);
  if (managed) NoteManagedTemp(r);
}

// Emits code only where the representation changes. An integer whose whole range fits the target,
// such as 0..255 into ikS32, just gets the new type. The caller must have checked that the types
// are compatible, because pairs not handled here are merely relabelled at the end.
TEx TCompiler::Convert(TEx e, TType* t) {
  if (e.Kind == exConst) return ConvertConst(std::move(e), t);
  TType* s = e.Type;
  if (t->Kind == tyInt && s->Kind == tyInt) {
    if (s->Lo >= IntKindLo(t->IntKind) && s->Hi <= IntKindHi(t->IntKind) && !s->Subrange) {
      e.Type = t;
      return e;
    }
    if (s->Subrange && s->Lo >= IntKindLo(t->IntKind) && s->Hi <= IntKindHi(t->IntKind)) {
      e.Type = t;
      return e;
    }
    // opWrap works in place, so a variable has to be copied first or the conversion would alter
    // the variable itself.
    int r = MakeTemp(e);
    Emit(opWrap, r, t->IntKind);
    e.Kind = exReg;
    e.Reg = r;
    e.Temp = true;
    e.Type = t;
    return e;
  }
  if (t->Kind == tyReal) {
    const bool toExtended = t->Real == rkExtended;
    // An integer becomes a Double or Extended first; s is then refreshed so that the code below
    // narrows it to Single if that is the target.
    if (s->Kind == tyInt) {
      int r = AllocTemp();
      EmitDef(toExtended ? opI2X : opI2F, r, ValueReg(e, s));
      e = RegEx(toExtended ? tExtended_ : tDouble_, r);
      s = e.Type;
    }
    if (toExtended && s->Real != rkExtended) {
      int r = AllocTemp();
      EmitDef(opD2X, r, ValueReg(e, s));
      e = RegEx(t, r);
    } else if (!toExtended && s->Real == rkExtended) {
      int r = AllocTemp();
      // The last operand asks for Single directly, so Extended to Single needs no separate
      // opToSingle.
      EmitDef(opX2D, r, ValueReg(e, s), 0, t->Real == rkSingle);
      e = RegEx(t, r);
    } else if (t->Real == rkSingle && s->Real != rkSingle) {
      int r = MakeTemp(e);
      Emit(opToSingle, r);
      e.Kind = exReg;
      e.Reg = r;
      e.Temp = true;
    }
    e.Type = t;
    return e;
  }
  if (t->Kind == tyString && s->Kind == tyChar) {
    int r = AllocTemp();
    EmitDef(opChr2Str, r, ValueReg(e, s));
    NoteManagedTemp(r);
    e.Kind = exReg;
    e.Reg = r;
    e.Temp = true;
    e.Type = tString_;
    return e;
  }
  if (e.Kind == exCond) {
    int r = AllocTemp();
    StoreToReg(e, tBool_, r);
    TEx x;
    x.Kind = exReg;
    x.Type = t;
    x.Reg = r;
    x.Temp = true;
    return x;
  }
  e.Type = t;
  return e;
}

int TCompiler::MakeTemp(const TEx& e) {
  if (e.Kind == exReg && e.Temp) return e.Reg;
  int r = AllocTemp();
  StoreToReg(e, e.Type, r);
  return r;
}

TEx TCompiler::ConvertConst(TEx e, TType* t) {
  TType* s = e.Type;
  if (t->Kind == tyInt && s->Kind == tyInt) {
    e.C.I = WrapInt(e.C.I, t->IntKind);
  } else if (t->Kind == tyReal && (s->Kind == tyInt || s->Kind == tyReal)) {
    // the value in the precision of the target
    long double v = s->Kind == tyInt ? (long double)e.C.I : e.C.D;
    // Rounding happens at compile time, so 0.1 as a Single is stored as about 0.10000000149. A
    // value too large for the target, such as 1e39 for a Single, becomes infinite and is rejected.
    if (t->Real != rkExtended) {
      const double d = t->Real == rkSingle ? double(float(v)) : double(v);
      if (!std::isfinite(d)) Fail("Constant out of range");
      v = d;
    }
    e.C.D = v;
  } else if (t->Kind == tyString && s->Kind == tyChar) {
    e.C.S = std::string(1, char(e.C.I));
  } else if (t->Kind == tyChar && s->Kind == tyString) {
    if (e.C.S.size() != 1) Fail("Type mismatch");
    // The cast through uint8_t keeps characters in 0..255: the byte 0xE0 gives 224, not -32 where
    // char is signed.
    e.C.I = uint8_t(e.C.S[0]);
  } else if (!Assignable(e, t)) {
    Fail(Format("Type mismatch: %s cannot be assigned to %s", TypeName(s), TypeName(t)));
  }
  e.Type = t;
  return e;
}

// Emits jumps taken when e equals when, and falls through otherwise. The new jumps are added to
// out without a target, for the caller to patch. A constant gives an unconditional jump or no code
// at all. The jump lists of a condition are used up, so it can be consumed once.
void TCompiler::JumpIf(TEx& e, bool when, std::vector<int>& out) {
  if (e.Kind == exConst) {
    if ((e.C.I != 0) == when) out.push_back(Emit(opJmp));
    return;
  }
  if (e.Kind == exReg) {
    out.push_back(Emit(when ? opJt : opJf, e.Reg));
    return;
  }
  TOp op = e.CmpOp;
  int pc;
  if (op == opNop) {
    pc = Emit(when ? opJt : opJf, e.CmpA);
  } else {
    // To jump on false the comparison is reversed and the pending false jumps join out, while the
    // pending true jumps land right behind it: for x < 5 the code is opJGeI with the same
    // operands.
    if (!when) op = InvertJump(op);
    pc = Emit(op, e.CmpA, e.CmpB, 0);
  }
  out.push_back(pc);
  if (when) {
    MoveJumps(out, e.TrueList);
    PatchList(e.FalseList, Pc());
  } else {
    MoveJumps(out, e.FalseList);
    PatchList(e.TrueList, Pc());
  }
  e.TrueList.clear();
  e.FalseList.clear();
}

// The reversal is exact because these jumps compare ordinals. Relation puts real comparisons into
// a Boolean register instead, since with a NaN "not less" does not mean "greater or equal".
TOp TCompiler::InvertJump(TOp op) {
  switch (op) {
    case opJEq: return opJNe;
    case opJNe: return opJEq;
    case opJLt: return opJGe;
    case opJGe: return opJLt;
    case opJGt: return opJLe;
    case opJLe: return opJGt;
    case opJEqI: return opJNeI;
    case opJNeI: return opJEqI;
    case opJLtI: return opJGeI;
    case opJGeI: return opJLtI;
    case opJGtI: return opJLeI;
    case opJLeI: return opJGtI;
    default: return op;
  }
}

// Emits nothing: the comparison stays pending until JumpIf or StoreToReg consumes it, so registers
// a and b must keep their values until then. For the immediate forms b is the constant itself, not
// a register.
TEx TCompiler::MakeCond(TOp cmp, int a, int b) {
  TEx e;
  e.Kind = exCond;
  e.Type = tBool_;
  e.CmpOp = cmp;
  e.CmpA = a;
  e.CmpB = b;
  return e;
}

// Wraps a Boolean register as a condition, with opNop telling JumpIf to test the register itself.
// Constants must be dealt with before, as e.Reg is read without looking at the kind.
TEx TCompiler::AsCond(TEx e) {
  if (e.Kind == exCond) return e;
  TEx c = MakeCond(opNop, e.Reg, 0);
  return c;
}

TEx TCompiler::ConstEx(TType* t) {
  TEx e;
  e.Kind = exConst;
  e.Type = t;
  return e;
}

// Marks r as Temp, which permits later code to overwrite it or redirect the instruction that fills
// it. Pass a register owned by the expression, not a variable's.
TEx TCompiler::RegEx(TType* t, int r) {
  TEx e;
  e.Kind = exReg;
  e.Type = t;
  e.Reg = r;
  e.Temp = true;
  return e;
}

// Ordinal comparisons return a pending condition, so that an if or a loop can jump on them
// directly. Set, string and real comparisons produce a Boolean in a register. Comparisons of two
// constants are folded, except those between sets.
TEx TCompiler::Relation(TTok op, TEx l, TEx r, int line, int col) {
  if (op == kIn) {
    if (r.Type->Kind != tySet || !IsOrdinal(l.Type)) FailAt(line, col, "Type mismatch");
    if (l.Kind == exConst && r.Kind == exConst) {
      TEx e = ConstEx(tBool_);
      // The set is an array of 64-bit words: element 70 is bit 6 of word 1. The range test comes
      // first, so a value outside 0..255 is simply not a member and does not index past the words.
      e.C.I = l.C.I >= 0 && l.C.I < 256 && ((r.C.Bits[l.C.I >> 6] >> (l.C.I & 63)) & 1);
      return e;
    }
    int a = ValueReg(l, l.Type), b = ValueReg(r, r.Type);
    int d = ResultReg(a, b);
    EmitDef(opInSet, d, a, b);
    return RegEx(tBool_, d);
  }
  TKind lk = l.Type->Kind, rk = r.Type->Kind;
  // strings and chars
  if ((lk == tyString || lk == tyChar) && (rk == tyString || rk == tyChar) && (lk == tyString || rk == tyString)) {
    TEx a = Convert(std::move(l), tString_), b = Convert(std::move(r), tString_);
    if (a.Kind == exConst && b.Kind == exConst) {
      FoldWork(a.C.S.size() + b.C.S.size());
      int c = CompareStr(a.C.S, b.C.S);
      return BoolConst(CmpResult(op, c));
    }
    int ra = ValueReg(a, tString_), rb = ValueReg(b, tString_);
    int d = ResultReg(ra, rb);
    static const TOp ops[] = {opSEq, opSNe, opSLt, opSLe, opSGt, opSGe};
    EmitDef(ops[RelIndex(op)], d, ra, rb);
    return RegEx(tBool_, d);
  }
  if (lk == tyReal || rk == tyReal) {
    if (!(lk == tyReal || lk == tyInt) || !(rk == tyReal || rk == tyInt)) FailAt(line, col, "Type mismatch");
    TType* rt = RealOperands(l, r);
    if (IsExtended(rt) && !(l.Kind == exConst && r.Kind == exConst)) {
      static const TOp xops[] = {opXEq, opXNe, opXLt, opXLe, opXGt, opXGe};
      return RegEx(tBool_, EmitExtended(xops[RelIndex(op)], l, r));
    }
    TEx a = Convert(l, rt), b = Convert(r, rt);
    if (a.Kind == exConst && b.Kind == exConst) {
      int c = a.C.D < b.C.D ? -1 : a.C.D > b.C.D ? 1 : 0;
      return BoolConst(CmpResult(op, c));
    }
    int ra = ValueReg(a, rt), rb = ValueReg(b, rt);
    int d = ResultReg(ra, rb);
    static const TOp ops[] = {opFEq, opFNe, opFLt, opFLe, opFGt, opFGe};
    EmitDef(ops[RelIndex(op)], d, ra, rb);
    return RegEx(tBool_, d);
  }
  if (lk == tySet && rk == tySet) {
    if (op == tLt || op == tGt) FailAt(line, col, "Type mismatch");
    int ra = ValueReg(l, l.Type), rb = ValueReg(r, r.Type);
    int d = ResultReg(ra, rb);
    TOp o = op == tEq ? opSetEq : op == tNe ? opSetNe : op == tLe ? opSetSub : opSetSup;
    EmitDef(o, d, ra, rb);
    return RegEx(tBool_, d);
  }
  bool ok = IsOrdinal(l.Type) && IsOrdinal(r.Type) &&
            ((lk == tyInt && rk == tyInt) || (lk == rk && (lk != tyEnum || BaseEnum(l.Type) == BaseEnum(r.Type))));
  if (!ok) FailAt(line, col, "Type mismatch");
  if (l.Kind == exConst && r.Kind == exConst) {
    int c = l.C.I < r.C.I ? -1 : l.C.I > r.C.I ? 1 : 0;
    return BoolConst(CmpResult(op, c));
  }
  static const TOp jops[] = {opJEq, opJNe, opJLt, opJLe, opJGt, opJGe};
  static const TOp jiops[] = {opJEqI, opJNeI, opJLtI, opJLeI, opJGtI, opJGeI};
  // A small constant on the right is placed in the instruction and needs no register; on the left
  // it is loaded like any other operand.
  if (r.Kind == exConst && r.C.I >= INT32_MIN && r.C.I <= INT32_MAX) {
    int ra = ValueReg(l, l.Type);
    return MakeCond(jiops[RelIndex(op)], ra, int(r.C.I));
  }
  int ra = ValueReg(l, l.Type), rb = ValueReg(r, r.Type);
  return MakeCond(jops[RelIndex(op)], ra, rb);
}

// The numbers 0 to 5 index the opcode tables in Relation, which must keep the order =, <>, <, <=,
// >, >=.
int TCompiler::RelIndex(TTok op) {
  switch (op) {
    case tEq: return 0;
    case tNe: return 1;
    case tLt: return 2;
    case tLe: return 3;
    case tGt: return 4;
    default: return 5;
  }
}

bool TCompiler::CmpResult(TTok op, int c) {
  switch (op) {
    case tEq: return c == 0;
    case tNe: return c != 0;
    case tLt: return c < 0;
    case tLe: return c <= 0;
    case tGt: return c > 0;
    default: return c >= 0;
  }
}

TEx TCompiler::BoolConst(bool b) {
  TEx e = ConstEx(tBool_);
  e.C.I = b;
  return e;
}

// Anything narrower computes as Integer, but unsigned 32-bit operands move to Int64, because a
// value such as 4294967295 does not fit an Integer.
TType* TCompiler::IntResult(const TType* a, const TType* b) {
  if (a->IntKind == ikS64 || b->IntKind == ikS64 || a->IntKind == ikU32 || b->IntKind == ikU32) return tInt64_;
  return tInteger_;
}

// Reals combine in the precision of their types: Extended when either operand is an Extended
// variable or expression, else Double when either is a Double or Single one. A real constant
// without a type of its own (a number in the text, or folded from such) is an Extended that takes
// the precision of the other operand, so that x = 0.1 compares Doubles when x is one. Constants and
// integers alone (1 / 3) give Extended; folded they stay constants without a type of their own.
TType* TCompiler::RealOperands(const TEx& l, const TEx& r) {
  auto precision = [&](const TEx& e) {
    if (e.Type->Kind != tyReal || (e.Kind == exConst && e.Type == tRealConst_)) return 0;
    return IsExtended(e.Type) ? 2 : 1;
  };
  const int p = std::max(precision(l), precision(r));
  if (p == 1) return tDouble_;
  if (p == 0 && l.Kind == exConst && r.Kind == exConst) return tRealConst_;
  return tExtended_;
}

// Returns a register or, for a constant, an index into the constant pool; kind tells which.
// Integers and Doubles are passed on unconverted, as the instruction learns their form from kind.
int TCompiler::ExtendedOperand(const TEx& e, int& kind) {
  if (e.Kind == exConst) {
    TValue k;
    k.SetX(ConvertConst(e, tExtended_).C.D);
    kind = xkConst;
    return AddConst(k);
  }
  VELK_ASSERT(e.Kind == exReg);
  kind = e.Type->Kind == tyInt ? xkInteger : IsExtended(e.Type) ? xkExtended : xkDouble;
  return e.Reg;
}

// Flags the previous arithmetic instruction when the one about to be emitted consumes its Extended
// result. Call it before emitting anything else, or LastDef_ no longer points at that instruction.
// A result that is already narrowed or flagged is left alone.
void TCompiler::HandOn(const TEx& l, const TEx* r) {
  if (LastDef_ < 0 || LastDef_ != Pc() - 1) return;
  TInstr& prev = Fn().Code[LastDef_];
  if (!IsExtendedArithmetic(prev.Op) || prev.Op == opXNeg || (prev.X & (kXResultMask | kXHandsOn))) return;
  auto takes = [&](const TEx& e) { return e.Kind == exReg && e.Temp && IsExtended(e.Type) && e.Reg == prev.A; };
  if (takes(l) || (r && takes(*r))) prev.X |= kXHandsOn;
}

int TCompiler::EmitExtended(TOp op, const TEx& l, const TEx& r) {
  const bool arithmetic = op == opXAdd || op == opXSub || op == opXMul || op == opXDiv;
  if (arithmetic) HandOn(l, &r);
  int kb, kc;
  const int b = ExtendedOperand(l, kb), c = ExtendedOperand(r, kc);
  // Pool indexes are replaced by -1, because ResultReg would take index 5 for a register and might
  // release live temporaries from 5 upwards.
  const int d = ResultReg(kb == xkConst ? -1 : b, kc == xkConst ? -1 : c);
  if (arithmetic) EmitDef(ExtendedForm(op, kb, kc), d, b, c);
  else EmitDef(op, d, b, c, kb | kc << 2);
  return d;
}

// Saves the narrowing instruction when an Extended result goes to a Double or Single: the
// arithmetic instruction just emitted is told to deliver that precision itself. This needs its
// result field to be still xrExtended; otherwise Convert emits the conversion.
TEx TCompiler::ConvertResult(TEx e, TType* t) {
  if (e.Kind == exReg && e.Temp && IsExtended(e.Type) && t->Kind == tyReal && t->Real != rkExtended &&
      LastDef_ >= 0 && LastDef_ == Pc() - 1) {
    TInstr& in = Fn().Code[LastDef_];
    if (IsExtendedArithmetic(in.Op) && in.A == e.Reg && (in.X & kXResultMask) == xrExtended << kXResultShift) {
      in.X = uint8_t(in.X | (t->Real == rkSingle ? xrSingle : xrDouble) << kXResultShift);
      e.Type = t;
      return e;
    }
  }
  return Convert(std::move(e), t);
}

TEx TCompiler::Negate(TEx e, int line, int col) {
  if (e.Type->Kind == tyInt) {
    TType* t = IntResult(e.Type, e.Type);
    if (e.Kind == exConst) {
      // Unsigned subtraction is defined for INT64_MIN too, which yields itself. The type is chosen
      // anew from the result: 2147483648 is an Int64, but its negation fits an Integer.
      e.C.I = int64_t(0ull - uint64_t(e.C.I));
      e.Type = (e.C.I >= INT32_MIN && e.C.I <= INT32_MAX) ? tInteger_ : tInt64_;
      return e;
    }
    int a = ValueReg(e, e.Type);
    int d = ResultReg(a, a);
    EmitDef(t == tInteger_ ? opNeg32 : opNeg, d, a);
    return RegEx(t, d);
  }
  if (e.Type->Kind == tyReal) {
    if (e.Kind == exConst) {
      e.C.D = -e.C.D;
      return e;
    }
    const bool extended = IsExtended(e.Type);
    if (extended) HandOn(e, nullptr);
    int a = ValueReg(e, e.Type);
    int d = ResultReg(a, a);
    EmitDef(extended ? opXNeg : opFNeg, d, a);
    return RegEx(extended ? tExtended_ : tDouble_, d);
  }
  FailAt(line, col, "Type mismatch");
}

TEx TCompiler::Binary(TTok op, TEx l, TEx r, int line, int col) {
  TKind lk = l.Type->Kind, rk = r.Type->Kind;
  // string concatenation
  if (op == tPlus && (lk == tyString || lk == tyChar) && (rk == tyString || rk == tyChar)) {
    TEx a = Convert(std::move(l), tString_), b = Convert(std::move(r), tString_);
    if (a.Kind == exConst && b.Kind == exConst) {
      if (a.C.S.size() + b.C.S.size() > (1u << 20)) FailAt(line, col, "String constant too long");
      // Only the right part is charged, because the left string is moved along and appended to; a
      // long chain of literals therefore costs its length and not its square.
      FoldWork(b.C.S.size());
      a.C.S += b.C.S;
      a.Type = tString_;
      return a;
    }
    int ra = ValueReg(a, tString_), rb = ValueReg(b, tString_);
    int d = ResultReg(ra, rb);
    EmitDef(opConcat, d, ra, rb);
    NoteManagedTemp(d);
    return RegEx(tString_, d);
  }
  // sets
  if (lk == tySet && rk == tySet && (op == tPlus || op == tMinus || op == tStar)) {
    int ra = ValueReg(l, l.Type), rb = ValueReg(r, r.Type);
    int d = ResultReg(ra, rb);
    EmitDef(op == tPlus ? opSetUnion : op == tMinus ? opSetDiff : opSetInter, d, ra, rb);
    NoteManagedTemp(d);
    // An operand whose set type has no element type takes on the type of the other one.
    TType* t = l.Type->Elem ? l.Type : r.Type;
    return RegEx(t, d);
  }
  // Boolean xor / or (non-short-circuit forms handled in callers)
  if (lk == tyBool && rk == tyBool && (op == kXor || op == kOr || op == kAnd)) {
    if (l.Kind == exConst && r.Kind == exConst) {
      bool a = l.C.I, b = r.C.I;
      return BoolConst(op == kXor ? a != b : op == kOr ? a || b : a && b);
    }
    int ra = MaterialBool(l), rb = MaterialBool(r);
    int d = ResultReg(ra, rb);
    EmitDef(op == kXor ? opXor : op == kOr ? opOr : opAnd, d, ra, rb);
    return RegEx(tBool_, d);
  }
  // real arithmetic
  if (op == tSlash || ((lk == tyReal || rk == tyReal) && (op == tPlus || op == tMinus || op == tStar))) {
    if (!(lk == tyReal || lk == tyInt) || !(rk == tyReal || rk == tyInt)) FailAt(line, col, "Type mismatch");
    TType* rt = RealOperands(l, r);
    if (IsExtended(rt) && !(l.Kind == exConst && r.Kind == exConst))
      return RegEx(tExtended_,
                   EmitExtended(op == tPlus ? opXAdd : op == tMinus ? opXSub : op == tStar ? opXMul : opXDiv, l, r));
    TEx a = Convert(l, rt), b = Convert(r, rt);
    if (a.Kind == exConst && b.Kind == exConst) {
      // folded in the precision of the result
      auto apply = [&](auto x, auto y) -> long double {
        switch (op) {
          case tPlus: return x + y;
          case tMinus: return x - y;
          case tStar: return x * y;
          default:
            if (y == 0) FailAt(line, col, "Division by zero");
            return x / y;
        }
      };
      // Casting to double makes a folded Double expression round like Double arithmetic rather
      // than keeping extra digits.
      long double z = IsExtended(rt) ? apply(a.C.D, b.C.D) : apply(double(a.C.D), double(b.C.D));
      if (!std::isfinite(z)) FailAt(line, col, "Constant out of range");
      TEx e = ConstEx(rt);
      e.C.D = z;
      return e;
    }
    int ra = ValueReg(a, rt), rb = ValueReg(b, rt);
    int d = ResultReg(ra, rb);
    EmitDef(op == tPlus ? opFAdd : op == tMinus ? opFSub : op == tStar ? opFMul : opFDiv, d, ra, rb);
    return RegEx(tDouble_, d);
  }
  if (lk != tyInt || rk != tyInt) FailAt(line, col, "Type mismatch");
  TType* t = IntResult(l.Type, r.Type);
  bool w32 = t == tInteger_;
  if (l.Kind == exConst && r.Kind == exConst) {
    // Addition, subtraction and multiplication use unsigned operands because signed overflow is
    // undefined in C++.
    uint64_t x = uint64_t(l.C.I), y = uint64_t(r.C.I);
    int64_t z = 0;
    switch (op) {
      case tPlus: z = int64_t(x + y); break;
      case tMinus: z = int64_t(x - y); break;
      case tStar: z = int64_t(x * y); break;
      case kDiv:
      case kMod:
        if (y == 0) FailAt(line, col, "Division by zero");
        // The quotient of INT64_MIN and -1 does not fit 64 bits, and the C++ division would be
        // undefined, so both results are given explicitly.
        if (l.C.I == INT64_MIN && r.C.I == -1) z = op == kDiv ? INT64_MIN : 0;
        else z = op == kDiv ? l.C.I / r.C.I : l.C.I % r.C.I;
        break;
      case kAnd: z = int64_t(x & y); break;
      case kOr: z = int64_t(x | y); break;
      case kXor: z = int64_t(x ^ y); break;
      // shifts take the count modulo the operand width, as at run time
      case kShl: z = w32 ? int64_t(int32_t(uint32_t(x) << (y & 31))) : int64_t(x << (y & 63)); break;
      // The shift fills with zeros: in 32 bits -8 shr 1 gives 2147483644. A count of 33 acts as 1.
      case kShr: z = w32 ? int64_t(int32_t(uint32_t(x) >> (y & 31))) : int64_t(x >> (y & 63)); break;
      default: break;
    }
    // constants keep exact values unless they are Integer operations that wrap
    TEx e = ConstEx(nullptr);
    // The type follows the value: 2147483647 + 1 folds to the Int64 2147483648, while 2147483647
    // shl 1 was cut to 32 bits above and stays an Integer, -2.
    bool fits32 = z >= INT32_MIN && z <= INT32_MAX;
    if (w32 && !fits32 && (l.C.I < INT32_MIN || l.C.I > INT32_MAX || r.C.I < INT32_MIN || r.C.I > INT32_MAX)) w32 = false;
    e.C.I = z;
    e.Type = fits32 ? tInteger_ : tInt64_;
    return e;
  }
  int ra = ValueReg(l, l.Type);
  if (r.Kind == exConst && r.C.I >= INT32_MIN && r.C.I <= INT32_MAX && (op == tPlus || op == tMinus)) {
    // Subtraction becomes addition of the negated constant, so x - 5 adds -5. The second range
    // test is needed for -2147483648, whose negation no longer fits and takes the register form.
    int64_t k = op == tPlus ? r.C.I : -r.C.I;
    if (k >= INT32_MIN && k <= INT32_MAX) {
      int d = ResultReg(ra, ra);
      EmitDef(w32 ? opAddI32 : opAddI, d, ra, int(k));
      return RegEx(t, d);
    }
  }
  // Divisors 0 and -1 are left to the register form, as they are the two that can make a division
  // fail or overflow. For the same reason a 32-bit quotient computed here needs no wrap
  // afterwards.
  if (r.Kind == exConst && r.C.I >= INT32_MIN && r.C.I <= INT32_MAX && r.C.I != 0 && r.C.I != -1 &&
      (op == kDiv || op == kMod || (op == tStar && w32))) {
    int d = ResultReg(ra, ra);
    EmitDef(op == kDiv ? opDivI : op == kMod ? opModI : opMulI32, d, ra, int(r.C.I));
    return RegEx(t, d);
  }
  int rb = ValueReg(r, r.Type);
  int d = ResultReg(ra, rb);
  TOp o;
  switch (op) {
    case tPlus: o = w32 ? opAdd32 : opAdd; break;
    case tMinus: o = w32 ? opSub32 : opSub; break;
    case tStar: o = w32 ? opMul32 : opMul; break;
    case kDiv: o = opDiv; break;
    case kMod: o = opMod; break;
    case kAnd: o = opAnd; break;
    case kOr: o = opOr; break;
    case kXor: o = opXor; break;
    case kShl: o = w32 ? opShl32 : opShl; break;
    default: o = w32 ? opShr32 : opShr; break;
  }
  EmitDef(o, d, ra, rb);
  // The wrap turns 2147483648 back into -2147483648. Being emitted with Emit, it also stops a
  // later store from redirecting the division away from d, which the wrap reads.
  if (w32 && (o == opDiv || o == opMod || o == opAnd || o == opOr || o == opXor)) {
    // results of 32-bit operands stay in range except INT32_MIN div -1
    if (o == opDiv) Emit(opWrap, d, ikS32);
  }
  return RegEx(t, d);
}

int TCompiler::MaterialBool(TEx e) {
  if (e.Kind == exReg) return e.Reg;
  int r = AllocTemp();
  StoreToReg(e, tBool_, r);
  return r;
}

// Ordinal casts keep the low bits for integers and characters, so 321 as a Char is 65, and turn
// every nonzero value into True. The run-time path works in a copy from MakeTemp, because opWrap
// and opNe write back into the register they read.
TEx TCompiler::Cast(TEx e, TType* t, int line, int col) {
  if (IsOrdinal(t) && IsOrdinal(e.Type)) {
    if (e.Kind == exConst) {
      e.C.I = t->Kind == tyInt ? WrapInt(e.C.I, t->IntKind) : t->Kind == tyChar ? uint8_t(e.C.I) : e.C.I;
      if (t->Kind == tyBool) e.C.I = e.C.I != 0;
      e.Type = t;
      return e;
    }
    int r = MakeTemp(e);
    if (t->Kind == tyInt) Emit(opWrap, r, t->IntKind);
    else if (t->Kind == tyChar) Emit(opWrap, r, ikU8);
    else if (t->Kind == tyBool) {
      int z = AllocTemp();
      EmitDef(opLoadI, z, 0);
      EmitDef(opNe, r, r, z);
    }
    return RegEx(t, r);
  }
  if (t->Kind == tyReal && (e.Type->Kind == tyReal || e.Type->Kind == tyInt)) return Convert(e, t);
  if (t->Kind == tyString && (e.Type->Kind == tyString || e.Type->Kind == tyChar)) return Convert(e, t);
  if (Assignable(e, t)) {
    e.Type = t;
    return e;
  }
  FailAt(line, col, "Invalid type cast");
}

TEx TCompiler::EmitBuiltin(TBuiltin id, const std::vector<std::pair<TEx, TType*>>& args, TType* result) {
  int base = Top_;
  // Arguments must lie in consecutive registers. The whole block is reserved before the first
  // conversion, so temporaries needed by a conversion land above it and cannot overwrite a
  // neighbouring argument. With three arguments from register 10 they occupy 10 to 12, the result
  // replaces the first one in 10, and 11 upwards is free again.
  for (size_t i = 0; i < args.size(); ++i) AllocTemp();
  for (size_t i = 0; i < args.size(); ++i) StoreToReg(Convert(args[i].first, args[i].second), args[i].second, base + int(i));
  int d = args.empty() ? AllocTemp() : base;
  Emit(opBuiltin, d, id, base, int(args.size()));
  FreeTo(d + 1);
  if (result && IsManaged(result)) NoteManagedTemp(d);
  ManagedTemps_ = true;
  return RegEx(result ? result : tVoid_, d);
}

TEx TCompiler::IntConst(int64_t v) {
  TEx e = ConstEx(tInteger_);
  e.C.I = v;
  return e;
}

// Leaves the address of a whole path in a register chosen by the caller. Unlike the short-lived
// pointers of ReadPath and StorePath it is requested as kept and writable. The steps are worked
// out in a temporary, which is released once the finished pointer has been copied.
void TCompiler::EmitPathPointerInto(const TPath& p, int reg) {
  if (p.Steps.empty()) {
    switch (p.Base) {
      case stReg: Emit(opLeaL, reg, p.Slot); break;
      case stGlobal: Emit(opLeaG, reg, p.Slot); break;
      case stPtr: Emit(opMov, reg, p.Slot); break;
    }
    return;
  }
  int mark = Top_;
  int ptr = PathPointer(p, p.Steps.size(), true, true);
  Emit(opMov, reg, ptr);
  FreeTo(mark);
}

}  // namespace velk::script
