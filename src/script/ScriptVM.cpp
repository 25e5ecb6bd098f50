// The script virtual machine's dispatch: a register machine over one fixed stack of values. Frames
// of script calls live on that stack (never on the C++ stack); errors unwind through the protected
// regions of the frames; time, call depth and memory are bounded. The machine's state and the
// helpers its units share are ScriptMachine.h.
#include "script/ScriptMachine.h"

#include <new>
#include <string>

#include "tech/Format.h"

namespace velk::script {

// Uses the Runtime kind, which Handle does not count as fatal, so a try statement of the script
// can catch the error.
[[noreturn]] void RaiseRuntime(std::string text) {
  throw EScriptRuntimeError(TScriptErrorKind::Runtime, std::move(text));
}
// Memory is a fatal kind: Handle refuses it, and the error leaves Execute whatever try statements
// surround it.
[[noreturn]] void RaiseMemory() {
  throw EScriptRuntimeError(TScriptErrorKind::Memory, "Out of memory: the script uses too much memory");
}

// Only checks and books nothing. Comparing Used with Limit - more, after more is known to fit in
// Limit, keeps the sum from overflowing: with Limit 100, Used 90 and more 20, 90 > 80 raises. Zero
// or negative requests pass.
void THeap::Reserve(int64_t more) const {
  if (more > 0 && (more > Limit || Used > Limit - more)) RaiseMemory();
}

// Whatever is not a NaN is reported as an overflow, so a caller must have found the number
// unusable first.
[[noreturn]] void FloatError(long double d) {
  RaiseRuntime(std::isnan(d) ? "Invalid floating point operation" : "Floating point overflow");
}

[[noreturn]] void IndexError(int64_t index) { RaiseRuntime(Format("Index out of range (%d)", index)); }

// --- error handling -------------------------------------------------------------------

// Finds the handler of an error raised at ip - 1; unwinds frames without one. False when no
// frame handles it.
bool TMachine::Handle(const EScriptRuntimeError& e, const TFunction*& fn, TValue*& R, const TInstr*& ip) {
  TScriptErrorKind k = e.Kind();
  if (k == TScriptErrorKind::TimeLimit || k == TScriptErrorKind::Memory || k == TScriptErrorKind::Recursion)
    return false;  // fatal: nothing in the script may catch it
  for (;;) {
    // ip has already moved past the failing instruction. In an outer frame it is the return
    // address, so ip - 1 is the call itself, and a try around that call is found.
    int pc = int(ip - 1 - fn->Code.data());
    // The first region that holds pc wins, so inner regions must come before outer ones.
    // TryStatement keeps that order by calling AddRegion after the statements inside it are
    // compiled.
    for (const TRegion& r : fn->Regions) {
      if (pc < r.Start || pc >= r.End) continue;
      if (r.Finally) {
        R[r.StateSlot].I = 1;
        std::string msg = e.Message();
        SetStr(R[r.StateSlot], std::move(msg));
        // opEndFinally reads the state from I, so it must be 1 once SetStr has put the message
        // into the same register. The next register keeps the kind, so that Rethrow can raise the
        // same error again.
        R[r.StateSlot].I = 1;
        R[r.StateSlot + 1].I = int64_t(k);
      }
      ip = fn->Code.data() + r.Handler;
      return true;
    }
    // No region of this frame covers pc, so its registers let go of their values before the frame
    // is dropped.
    for (int i = 0; i < fn->FrameSize; ++i) R[i].Clear();
    // With no saved frame left, this is the main block, and Execute passes the error on to its
    // caller.
    if (FramesTop_ == Frames_.get()) return false;
    --FramesTop_;
    fn = FramesTop_->Fn;
    R = FramesTop_->R;
    ip = FramesTop_->Ip;
  }
}

// Leaves protected regions from pc towards target, entering the innermost finally block on
// the way (which continues the leave when it ends).
const TInstr* TMachine::Leave(const TFunction* fn, TValue* R, int pc, int target) {
  // A finally block is entered only if the jump really leaves its region; a target inside stays
  // within the try. For a break out of two nested try-finally statements, the first call enters
  // the inner block, its opEndFinally calls Leave again with the same target and enters the outer
  // block, and the third call reaches the target.
  for (const TRegion& r : fn->Regions) {
    if (!r.Finally || pc < r.Start || pc >= r.End) continue;
    if (target >= r.Start && target < r.End) continue;
    // State 2 tells opEndFinally to go on with the leave, to the target kept in the next register.
    R[r.StateSlot].I = 2;
    R[r.StateSlot + 1].I = target;
    return fn->Code.data() + r.Handler;
  }
  return fn->Code.data() + target;
}

// --- the interpreter ------------------------------------------------------------------

void TMachine::Execute(const TFunction* fn, TValue* R) {
  const TInstr* ip = fn->Code.data();
  for (;;) {
    try {
      // After a handled error Loop is entered again at the handler, because Handle has changed fn,
      // R and ip through their references.
      Loop(fn, R, ip);
      return;
    } catch (EScriptRuntimeError& e) {
      if (!Handle(e, fn, R, ip)) throw;
    } catch (const std::bad_alloc&) {
      // An exception thrown in a catch clause is not caught by its sibling clauses, so this one
      // leaves Execute without passing through Handle.
      RaiseMemory();
    } catch (const std::length_error&) {
      RaiseMemory();
    }
  }
}

// The arguments already lie in the caller's registers from base on, and these become the callee's
// registers from 0 on. The frames overlap and no argument is copied.
VELK_SCRIPT_INLINE void TMachine::Call(const TFunction*& fn, TValue*& R, const TInstr*& ip, int base, int index) {
  const TFunction* callee = Functions_ + index;
  TValue* nb = R + base;
  // Both limits are tested before anything is written. Comparing counts avoids forming a pointer
  // beyond the end of the stack.
  if (FramesTop_ == FramesEnd_ || callee->FrameSize > StackEnd_ - nb) [[unlikely]]
    throw EScriptRuntimeError(TScriptErrorKind::Recursion, "Stack overflow: calls nested too deeply");
  // Parameters hold the arguments and must stay. The locals after them may still hold what an
  // earlier call left on the stack, so they are cleared; temporaries from LocalsEnd on are not,
  // and code must set them before reading them.
  for (int i = callee->ParamCount; i < callee->LocalsEnd; ++i) nb[i].Clear();
  *FramesTop_++ = {fn, R, ip};
  fn = callee;
  R = nb;
  ip = callee->Code.data();
}

// Threaded dispatch where the compiler offers labels as values, else a switch.
#if defined(__GNUC__)
#define VELK_THREADED_DISPATCH 1
#define VM_CASE(name) L_##name
#define VM_START() VM_NEXT()
// Op indexes kLabels directly, so the order of the labels must match the numbers of the
// instructions.
#define VM_NEXT()                 \
  do {                            \
    in = ip++;                    \
    goto* kLabels[in->Op];        \
  } while (0)
#else
#define VELK_THREADED_DISPATCH 0
#define VM_CASE(name) case op##name
#define VM_START() \
  in = ip++;       \
  switch (in->Op)
// This continue must reach the for loop of Loop, so it has no do-while wrapper, and a handler must
// not use VM_NEXT inside a loop of its own.
#define VM_NEXT() continue
#endif

// Counts backward jumps, loop turns and calls, and looks at the clock on every 256th. The budget
// is refilled first, so it is full even when CheckTime throws.
#define TICK()                           \
  do {                                   \
    if (--Budget_ <= 0) {                \
      Budget_ = 256;                     \
      CheckTime();                       \
    }                                    \
  } while (0)

// Forward jumps cost no tick, since code cannot run on without end unless it goes back or calls.
// ip is already past the jump, so a jump to itself counts as backward too.
#define JUMP(target)                     \
  do {                                   \
    const TInstr* t_ = code + (target);  \
    if (t_ < ip) TICK();                 \
    ip = t_;                             \
  } while (0)

// Handlers with locals that have destructors live in functions of their own: a threaded
// dispatch jump leaves a handler without running the destructors of its block.
void TMachine::Concat(TValue& dst, const TValue& x, const TValue& y) {
  // dst may be the same register as x or y, so the new string is built completely before SetStr
  // replaces anything.
  std::string_view a = Str(x), b = Str(y);
  // The limit is tested before the allocation, so a string that is too large raises the script's
  // error without first taking the memory.
  Heap_.Reserve(int64_t(a.size() + b.size()) + kObjOverhead);
  std::string s;
  s.reserve(a.size() + b.size());
  s.append(a);
  s.append(b);
  SetStr(dst, std::move(s));
}
void TMachine::CharToStr(TValue& dst, const TValue& c) { SetStr(dst, std::string(1, char(c.I))); }
void TMachine::Append(TValue& dst, const TValue& from) {
  TValue src = from;  // keeps the source alive while the target changes
  std::string_view add = Str(src);
  // Appending nothing leaves the target as it is, without asking UniqueStr for a string to change.
  if (add.empty()) return;
  TStrObj* d = UniqueStr(dst, int64_t(add.size()));
  Grow(d, int64_t(add.size()));
  if (src.O == d) {
    std::string copy(add);
    d->S.append(copy);
  } else {
    d->S.append(add);
  }
  Appended(d);
}
void TMachine::AppendChar(TValue& dst, const TValue& c) {
  // Follows the same order as Append: get a string that may be changed, Grow by the added length,
  // change it, then report it to Appended. The source is a plain number, so it needs no copy to
  // keep it alive.
  TStrObj* d = UniqueStr(dst, 1);
  Grow(d, 1);
  d->S.push_back(char(c.I));
  Appended(d);
}
VELK_SCRIPT_INLINE void TMachine::Return(const TFunction*& fn, TValue*& R, const TInstr*& ip) {
  if (!fn->ClearsFrame) {
    // The result register follows the parameters, and R[0] is the register where the caller
    // expects the value. Types that also use the object link are copied whole, others by number
    // alone.
    if (fn->ResultWhole) R[0] = R[fn->ParamCount];
    else if (fn->HasResult) R[0].I = R[fn->ParamCount].I;
  } else if (fn->HasResult) {
    // The result is held in a local because the loop clears its register too. The loop can start
    // at 1, as R[0] is overwritten just after.
    TValue result = R[fn->ParamCount];
    for (int i = 1; i < fn->FrameSize; ++i) R[i].Clear();
    R[0] = result;
  } else {
    for (int i = 0; i < fn->FrameSize; ++i) R[i].Clear();
  }
  // Restores the caller, with ip at the instruction after its call. Loop must then reload code,
  // which still points into the function that ended.
  --FramesTop_;
  fn = FramesTop_->Fn;
  R = FramesTop_->R;
  ip = FramesTop_->Ip;
}
// An operand of an Extended operation: its kind (TXOperandKind) and index.
VELK_SCRIPT_INLINE long double TMachine::XOperand(int kind, int index, const TValue* R, const TValue* K) {
  // Only the low two bits count, so callers can pass the whole X field, shifted by 2 for the
  // second operand. The remaining kind reads the constant table instead of a register.
  switch (kind & 3) {
    case xkExtended: return R[index].X();
    case xkDouble: return R[index].D;
    case xkInteger: return (long double)R[index].I;
    default: return K[index].X();
  }
}
// Stores the result of an Extended operation, checked, as the result kind of the instruction.
// A number within the range of a Double (a Single) rounds to a finite one in any rounding mode;
// any other goes the way of a conversion.
VELK_SCRIPT_INLINE void TMachine::XResult(const TInstr& in, TValue* R, long double x) {
  TValue& a = R[in.A];
  switch ((in.X & kXResultMask) >> kXResultShift) {
    case xrExtended: a.SetX(CheckX(x)); break;
    case xrDouble:
      // A NaN fails this comparison as well, so it takes the other branch and reaches CheckX.
      if (std::fabs(x) <= (long double)std::numeric_limits<double>::max()) [[likely]]
        a.D = double(x);
      else
        a.D = NarrowX(CheckX(x), false);
      break;
    default: a.D = NarrowX(CheckX(x), true); break;
  }
}
// Does not check its result: XResult, or CheckX on a handed-on value, has to follow.
VELK_SCRIPT_INLINE long double TMachine::XApply(int op, long double b, long double c) {
  switch (op) {
    case xaAdd: return b + c;
    case xaSub: return b - c;
    case xaMul: return b * c;
    case xaDiv:
      if (c == 0) [[unlikely]]
        XDivError(b);
      return b / c;
    default: return -b;
  }
}
// Runs the instructions that take t, the result of the instruction before them, in its place
// (see kXHandsOn), and stores the last one's result.
VELK_SCRIPT_INLINE void TMachine::XHandOn(const TInstr* in, const TInstr*& ip, TValue* R, const TValue* K, long double t) {
  do {
    // The register named by A was never written, as its value is still in t. An Extended operand
    // naming that register must therefore take t, or it would read an old value.
    const int temp = in->A;
    in = ip++;
    // The arithmetic instructions are numbered in groups of 16 for each operation, with the kinds
    // of B and C in the low four bits. Form 22 gives op 1, kb 1 and kc 2. Reordering the
    // instruction list would break this.
    const int form = in->Op - opXAdd;
    const int op = form >> 4, kb = (form >> 2) & 3, kc = form & 3;
    // B and C are tested separately, so an instruction that uses the temporary twice, such as a
    // square, gets t for both.
    const long double b = kb == xkExtended && in->B == temp ? t : XOperand(kb, in->B, R, K);
    if (op == xaNeg) {
      t = -b;
    } else {
      const long double c = kc == xkExtended && in->C == temp ? t : XOperand(kc, in->C, R, K);
      t = XApply(op, b, c);
    }
    if (!(in->X & kXHandsOn)) break;
    // A value passed on is checked like a stored one, so an overflow is raised at the step that
    // caused it.
    t = CheckX(t);
  } while (true);
  XResult(*in, R, t);
}
// The operation and the operand kinds are template arguments, so the switches of XApply and
// XOperand can be resolved when the handler is compiled.
template <TMachine::TXArith Op, int KB, int KC>
VELK_SCRIPT_INLINE void TMachine::XArith(const TInstr& in, const TInstr*& ip, TValue* R, const TValue* K) {
  const long double r = XApply(Op, XOperand(KB, in.B, R, K), XOperand(KC, in.C, R, K));
  if (in.X & kXHandsOn) XHandOn(&in, ip, R, K, CheckX(r));
  else XResult(in, R, r);
}
// x is the dividend: 0 / 0 is an invalid operation, anything else a division by zero.
void TMachine::XDivError(long double x) {
  RaiseRuntime(x == 0 ? "Invalid floating point operation" : "Floating point division by zero");
}
void TMachine::Rethrow(TValue& st, int64_t kind) {
  // The message is copied before Clear, because Str gives a view of the text that st holds.
  std::string msg(Str(st));
  st.Clear();
  throw EScriptRuntimeError(TScriptErrorKind(kind), std::move(msg));
}

// Runs from ip in the frame R of fn until the main block returns. The machine's position lives
// in locals (registers) while it runs; a failure hands it back for Handle.
void TMachine::Loop(const TFunction*& fnAt, TValue*& RAt, const TInstr*& ipAt) {
  const TFunction* fn = fnAt;
  TValue* R = RAt;
  const TInstr* ip = ipAt;
  // code belongs to the current fn and must be reloaded after each call and return, as jump
  // targets are indexes into it.
  const TInstr* code = fn->Code.data();
  // Globals are the lowest values of the same stack, so pointers to globals and to registers are
  // of one kind.
  TValue* G = Stack_.get();
  const TValue* K = Prog_.Constants.data();
  const TInstr* in;
#if VELK_THREADED_DISPATCH
  static void* const kLabels[] = {
#define VELK_OP_LABEL(name) &&L_##name,
      VELK_SCRIPT_OPS(VELK_OP_LABEL)
#undef VELK_OP_LABEL
  };
#endif
  try {
  for (;;) {
    VM_START();
    {
      VM_CASE(Nop): VM_NEXT();
      VM_CASE(Mov): R[in->A] = R[in->B]; VM_NEXT();
      // The forms ending in N move the number only and leave the object link alone. They fit types
      // for which IsWhole is false.
      VM_CASE(MovN): R[in->A].I = R[in->B].I; VM_NEXT();
      VM_CASE(LoadI): R[in->A].I = in->B; VM_NEXT();
      VM_CASE(LoadK): R[in->A] = K[in->B]; VM_NEXT();
      // The range excludes B, which matches EndStatement passing its mark and the highest register
      // used.
      VM_CASE(Clear):
        for (int i = in->A; i < in->B; ++i) R[i].Clear();
        VM_NEXT();
      VM_CASE(GetG): R[in->A] = G[in->B]; VM_NEXT();
      VM_CASE(GetGN): R[in->A].I = G[in->B].I; VM_NEXT();
      VM_CASE(SetG): G[in->A] = R[in->B]; VM_NEXT();
      VM_CASE(SetGN): G[in->A].I = R[in->B].I; VM_NEXT();
      VM_CASE(LeaL): R[in->A].P = &R[in->B]; VM_NEXT();
      VM_CASE(LeaG): R[in->A].P = &G[in->B]; VM_NEXT();
      // R[B] points to a frame, and C is the register wanted in it. A nested routine can reach the
      // variables of the routine around it this way.
      VM_CASE(LeaUp): R[in->A].P = R[in->B].P + in->C; VM_NEXT();
      VM_CASE(LeaElem): {
        TValue* base = R[in->B].P;
        int64_t idx = R[in->C].I;
        // Bit 1 of X asks for an array that may be written. The address is taken from the array
        // WritableArr returns, not from one read earlier.
        TArrObj* a = (in->X & 1) ? WritableArr(*base, idx) : static_cast<TArrObj*>(base->O);
        if (!a) IndexError(idx);
        // As an unsigned number, an index below Low becomes huge, so one comparison covers both
        // bounds: Low 1 and index 0 give 2^64 - 1.
        uint64_t k = uint64_t(idx - a->Low);
        if (k >= a->V.size()) IndexError(idx);
        R[in->A].P = &a->V[k];
        // Bit 2 of X makes the register hold the array's pin beside the pointer, for pointers that
        // are kept longer, such as those of a with statement.
        if (in->X & 2) R[in->A].SetObj(PinTag(a));
        VM_NEXT();
      }
      VM_CASE(LeaField): {
        TValue* base = R[in->B].P;
        TArrObj* a = (in->X & 1) ? WritableArr(*base, 0) : static_cast<TArrObj*>(base->O);
        if (!a || size_t(in->C) >= a->V.size()) RaiseRuntime("Invalid record access");
        R[in->A].P = &a->V[size_t(in->C)];
        if (in->X & 2) R[in->A].SetObj(PinTag(a));
        VM_NEXT();
      }
      VM_CASE(LoadP): {
        TValue* p = R[in->B].P;
        R[in->A] = *p;
        VM_NEXT();
      }
      VM_CASE(LoadPN): R[in->A].I = R[in->B].P->I; VM_NEXT();
      VM_CASE(StoreP): *R[in->A].P = R[in->B]; VM_NEXT();
      VM_CASE(StorePN): R[in->A].P->I = R[in->B].I; VM_NEXT();
      // Reading goes to the array object directly, without WritableArr. A missing object has no
      // elements, so every index is out of range.
      VM_CASE(GetElem): {
        auto* a = static_cast<TArrObj*>(R[in->B].O);
        int64_t idx = R[in->C].I;
        if (!a) IndexError(idx);
        uint64_t k = uint64_t(idx - a->Low);
        if (k >= a->V.size()) IndexError(idx);
        R[in->A] = a->V[k];
        VM_NEXT();
      }
      VM_CASE(GetElemN): {
        auto* a = static_cast<TArrObj*>(R[in->B].O);
        int64_t idx = R[in->C].I;
        if (!a) [[unlikely]]
          IndexError(idx);
        uint64_t k = uint64_t(idx - a->Low);
        if (k >= a->V.size()) [[unlikely]]
          IndexError(idx);
        R[in->A].I = a->V[k].I;
        VM_NEXT();
      }
      VM_CASE(GetElemGN): {
        auto* a = static_cast<TArrObj*>(G[in->B].O);
        int64_t idx = R[in->C].I;
        if (!a) [[unlikely]]
          IndexError(idx);
        uint64_t k = uint64_t(idx - a->Low);
        if (k >= a->V.size()) [[unlikely]]
          IndexError(idx);
        R[in->A].I = a->V[k].I;
        VM_NEXT();
      }
      VM_CASE(GetField): {
        auto* a = static_cast<TArrObj*>(R[in->B].O);
        if (!a || size_t(in->C) >= a->V.size()) RaiseRuntime("Invalid record access");
        R[in->A] = a->V[size_t(in->C)];
        VM_NEXT();
      }
      VM_CASE(SetElem):
      VM_CASE(SetElemN): {
        int64_t idx = R[in->B].I;
        TArrObj* a = WritableArr(R[in->A], idx);
        uint64_t k = uint64_t(idx - a->Low);
        if (k >= a->V.size()) IndexError(idx);
        if (in->Op == opSetElem) a->V[k] = R[in->C];
        else a->V[k].I = R[in->C].I;
        VM_NEXT();
      }
      VM_CASE(GetElemG): {
        auto* a = static_cast<TArrObj*>(G[in->B].O);
        int64_t idx = R[in->C].I;
        if (!a) IndexError(idx);
        uint64_t k = uint64_t(idx - a->Low);
        if (k >= a->V.size()) IndexError(idx);
        R[in->A] = a->V[k];
        VM_NEXT();
      }
      VM_CASE(SetElemG):
      VM_CASE(SetElemGN): {
        int64_t idx = R[in->B].I;
        TArrObj* a = WritableArr(G[in->A], idx);
        uint64_t k = uint64_t(idx - a->Low);
        if (k >= a->V.size()) IndexError(idx);
        if (in->Op == opSetElemG) a->V[k] = R[in->C];
        else a->V[k].I = R[in->C].I;
        VM_NEXT();
      }
      VM_CASE(GetChar): {
        std::string_view s = Str(R[in->B]);
        int64_t idx = R[in->C].I;
        if (idx < 1 || idx > int64_t(s.size())) IndexError(idx);
        // Script strings count from 1. The cast to uint8_t keeps characters above 127 positive, as
        // 128 to 255.
        R[in->A].I = uint8_t(s[size_t(idx - 1)]);
        VM_NEXT();
      }
      VM_CASE(GetCharP): {
        std::string_view s = Str(*R[in->B].P);
        int64_t idx = R[in->C].I;
        if (idx < 1 || idx > int64_t(s.size())) IndexError(idx);
        R[in->A].I = uint8_t(s[size_t(idx - 1)]);
        VM_NEXT();
      }
      VM_CASE(SetCharP): {
        TValue* sv = R[in->A].P;
        int64_t idx = R[in->B].I;
        // The index is checked before UniqueStr, so a failing assignment leaves the string
        // untouched.
        int64_t len = int64_t(Str(*sv).size());
        if (idx < 1 || idx > len) IndexError(idx);
        TStrObj* s = UniqueStr(*sv, 0);
        s->S[size_t(idx - 1)] = char(R[in->C].I);
        VM_NEXT();
      }
      VM_CASE(NewAgg): R[in->A].SetObj(BuildAgg(in->B)); VM_NEXT();

      // Integer arithmetic is done unsigned because it then wraps around, while signed overflow is
      // undefined in C++.
      VM_CASE(Add): R[in->A].I = int64_t(uint64_t(R[in->B].I) + uint64_t(R[in->C].I)); VM_NEXT();
      VM_CASE(Sub): R[in->A].I = int64_t(uint64_t(R[in->B].I) - uint64_t(R[in->C].I)); VM_NEXT();
      VM_CASE(Mul): R[in->A].I = int64_t(uint64_t(R[in->B].I) * uint64_t(R[in->C].I)); VM_NEXT();
      VM_CASE(Div):
      VM_CASE(Mod): {
        int64_t a = R[in->B].I, b = R[in->C].I;
        if (b == 0) RaiseRuntime("Division by zero");
        int64_t r;
        // The lowest 64-bit integer divided by -1 does not fit and can trap in the processor.
        // Negating unsigned wraps instead, and the remainder by -1 is 0.
        if (b == -1) r = in->Op == opDiv ? int64_t(0ull - uint64_t(a)) : 0;
        else r = in->Op == opDiv ? a / b : a % b;
        R[in->A].I = r;
        VM_NEXT();
      }
      VM_CASE(Neg): R[in->A].I = int64_t(0ull - uint64_t(R[in->B].I)); VM_NEXT();
      // The 32-bit forms wrap at 32 bits and extend the sign again: 2147483647 + 1 gives
      // -2147483648.
      VM_CASE(Add32): R[in->A].I = int32_t(uint32_t(R[in->B].I) + uint32_t(R[in->C].I)); VM_NEXT();
      VM_CASE(Sub32): R[in->A].I = int32_t(uint32_t(R[in->B].I) - uint32_t(R[in->C].I)); VM_NEXT();
      VM_CASE(Mul32): R[in->A].I = int32_t(uint32_t(R[in->B].I) * uint32_t(R[in->C].I)); VM_NEXT();
      VM_CASE(Neg32): R[in->A].I = int32_t(0u - uint32_t(R[in->B].I)); VM_NEXT();
      VM_CASE(AddI): R[in->A].I = int64_t(uint64_t(R[in->B].I) + uint64_t(int64_t(in->C))); VM_NEXT();
      VM_CASE(AddI32): R[in->A].I = int32_t(uint32_t(R[in->B].I) + uint32_t(in->C)); VM_NEXT();
      VM_CASE(MulI32): R[in->A].I = int32_t(uint32_t(R[in->B].I) * uint32_t(in->C)); VM_NEXT();
      // The constant divisor is not tested here, so the compiler must use this form, and opModI,
      // only with divisors that need neither of opDiv's special cases.
      VM_CASE(DivI): R[in->A].I = R[in->B].I / in->C; VM_NEXT();
      VM_CASE(ModI): R[in->A].I = R[in->B].I % in->C; VM_NEXT();
      VM_CASE(And): R[in->A].I = R[in->B].I & R[in->C].I; VM_NEXT();
      VM_CASE(Or): R[in->A].I = R[in->B].I | R[in->C].I; VM_NEXT();
      VM_CASE(Xor): R[in->A].I = R[in->B].I ^ R[in->C].I; VM_NEXT();
      VM_CASE(Not): R[in->A].I = ~R[in->B].I; VM_NEXT();
      // The count is masked because C++ leaves a shift by the full width or more undefined; a
      // count of 65 shifts by 1. The right shifts work on unsigned values and bring in zeros.
      VM_CASE(Shl): R[in->A].I = int64_t(uint64_t(R[in->B].I) << (R[in->C].I & 63)); VM_NEXT();
      VM_CASE(Shr): R[in->A].I = int64_t(uint64_t(R[in->B].I) >> (R[in->C].I & 63)); VM_NEXT();
      VM_CASE(Shl32): R[in->A].I = int32_t(uint32_t(R[in->B].I) << (R[in->C].I & 31)); VM_NEXT();
      VM_CASE(Shr32): R[in->A].I = int32_t(uint32_t(R[in->B].I) >> (R[in->C].I & 31)); VM_NEXT();
      VM_CASE(BoolNot): R[in->A].I = R[in->B].I == 0; VM_NEXT();
      VM_CASE(Wrap): R[in->A].I = WrapInt(R[in->A].I, in->B); VM_NEXT();
      VM_CASE(Eq): R[in->A].I = R[in->B].I == R[in->C].I; VM_NEXT();
      VM_CASE(Ne): R[in->A].I = R[in->B].I != R[in->C].I; VM_NEXT();
      VM_CASE(Lt): R[in->A].I = R[in->B].I < R[in->C].I; VM_NEXT();
      VM_CASE(Le): R[in->A].I = R[in->B].I <= R[in->C].I; VM_NEXT();
      VM_CASE(Gt): R[in->A].I = R[in->B].I > R[in->C].I; VM_NEXT();
      VM_CASE(Ge): R[in->A].I = R[in->B].I >= R[in->C].I; VM_NEXT();

      VM_CASE(FAdd): R[in->A].D = CheckF(R[in->B].D + R[in->C].D); VM_NEXT();
      VM_CASE(FSub): R[in->A].D = CheckF(R[in->B].D - R[in->C].D); VM_NEXT();
      VM_CASE(FMul): R[in->A].D = CheckF(R[in->B].D * R[in->C].D); VM_NEXT();
      VM_CASE(FDiv): {
        double a = R[in->B].D, b = R[in->C].D;
        if (b == 0) RaiseRuntime(a == 0 ? "Invalid floating point operation" : "Floating point division by zero");
        R[in->A].D = CheckF(a / b);
        VM_NEXT();
      }
      VM_CASE(FNeg): R[in->A].D = -R[in->B].D; VM_NEXT();
      VM_CASE(I2F): R[in->A].D = double(R[in->B].I); VM_NEXT();
      VM_CASE(ToSingle): {
        double d = R[in->A].D;
        // The bound is the largest finite Single. It is tested before the cast, which is undefined
        // for a double outside the range of float.
        if (std::fabs(d) > 3.4028234663852886e38) RaiseRuntime("Floating point overflow");
        R[in->A].D = float(d);
        VM_NEXT();
      }
#define XFORM(name, op, b, c) VM_CASE(name): XArith<op, b, c>(*in, ip, R, K); VM_NEXT();
#define XFORMS(name, op) \
  XFORM(name, op, 0, 0) XFORM(name##XD, op, 0, 1) XFORM(name##XI, op, 0, 2) XFORM(name##XK, op, 0, 3) \
  XFORM(name##DX, op, 1, 0) XFORM(name##DD, op, 1, 1) XFORM(name##DI, op, 1, 2) XFORM(name##DK, op, 1, 3) \
  XFORM(name##IX, op, 2, 0) XFORM(name##ID, op, 2, 1) XFORM(name##II, op, 2, 2) XFORM(name##IK, op, 2, 3) \
  XFORM(name##KX, op, 3, 0) XFORM(name##KD, op, 3, 1) XFORM(name##KI, op, 3, 2) XFORM(name##KK, op, 3, 3)
      XFORMS(XAdd, xaAdd)
      XFORMS(XSub, xaSub)
      XFORMS(XMul, xaMul)
      XFORMS(XDiv, xaDiv)
#undef XFORMS
#undef XFORM
#define XB() XOperand(in->X, in->B, R, K)
#define XC() XOperand(in->X >> 2, in->C, R, K)
      VM_CASE(XNeg): XResult(*in, R, -R[in->B].X()); VM_NEXT();
      VM_CASE(I2X): R[in->A].SetX((long double)R[in->B].I); VM_NEXT();
      VM_CASE(D2X): R[in->A].SetX(R[in->B].D); VM_NEXT();
      VM_CASE(X2D): R[in->A].D = NarrowX(R[in->B].X(), in->X != 0); VM_NEXT();
      // Comparisons carry their operand kinds in X: bits 0 and 1 for B, bits 2 and 3 for C.
      VM_CASE(XEq): R[in->A].I = XB() == XC(); VM_NEXT();
      VM_CASE(XNe): R[in->A].I = XB() != XC(); VM_NEXT();
      VM_CASE(XLt): R[in->A].I = XB() < XC(); VM_NEXT();
      VM_CASE(XLe): R[in->A].I = XB() <= XC(); VM_NEXT();
      VM_CASE(XGt): R[in->A].I = XB() > XC(); VM_NEXT();
      VM_CASE(XGe): R[in->A].I = XB() >= XC(); VM_NEXT();
#undef XB
#undef XC
      VM_CASE(FEq): R[in->A].I = R[in->B].D == R[in->C].D; VM_NEXT();
      VM_CASE(FNe): R[in->A].I = R[in->B].D != R[in->C].D; VM_NEXT();
      VM_CASE(FLt): R[in->A].I = R[in->B].D < R[in->C].D; VM_NEXT();
      VM_CASE(FLe): R[in->A].I = R[in->B].D <= R[in->C].D; VM_NEXT();
      VM_CASE(FGt): R[in->A].I = R[in->B].D > R[in->C].D; VM_NEXT();
      VM_CASE(FGe): R[in->A].I = R[in->B].D >= R[in->C].D; VM_NEXT();

      VM_CASE(Concat): Concat(R[in->A], R[in->B], R[in->C]); VM_NEXT();
      VM_CASE(Chr2Str): CharToStr(R[in->A], R[in->B]); VM_NEXT();
      VM_CASE(Append): Append(R[in->A], R[in->B]); VM_NEXT();
      VM_CASE(AppendC): AppendChar(R[in->A], R[in->B]); VM_NEXT();
      VM_CASE(AppendP): Append(*R[in->A].P, R[in->B]); VM_NEXT();
      VM_CASE(AppendCP): AppendChar(*R[in->A].P, R[in->B]); VM_NEXT();
      VM_CASE(SEq): R[in->A].I = Str(R[in->B]) == Str(R[in->C]); VM_NEXT();
      VM_CASE(SNe): R[in->A].I = Str(R[in->B]) != Str(R[in->C]); VM_NEXT();
      // Strings are ordered by their bytes taken as unsigned, and a string comes before any longer
      // one that starts with it.
      VM_CASE(SLt): R[in->A].I = Str(R[in->B]) < Str(R[in->C]); VM_NEXT();
      VM_CASE(SLe): R[in->A].I = Str(R[in->B]) <= Str(R[in->C]); VM_NEXT();
      VM_CASE(SGt): R[in->A].I = Str(R[in->B]) > Str(R[in->C]); VM_NEXT();
      VM_CASE(SGe): R[in->A].I = Str(R[in->B]) >= Str(R[in->C]); VM_NEXT();

      VM_CASE(SetAdd): {
        int64_t e = R[in->B].I;
        CheckSetElem(e);
        TSetObj* s = WritableSet(R[in->A]);
        // A set is four words of 64 bits: element 70 is bit 6 of word 1.
        s->Bits[e >> 6] |= uint64_t(1) << (e & 63);
        VM_NEXT();
      }
      VM_CASE(SetAddRange): {
        int64_t lo = R[in->B].I, hi = R[in->C].I;
        // An empty range adds nothing, and its bounds are not even checked.
        if (lo > hi) VM_NEXT();
        CheckSetElem(lo);
        CheckSetElem(hi);
        TSetObj* s = WritableSet(R[in->A]);
        for (int64_t e = lo; e <= hi; ++e) s->Bits[e >> 6] |= uint64_t(1) << (e & 63);
        VM_NEXT();
      }
      VM_CASE(SetUnion):
      VM_CASE(SetDiff):
      VM_CASE(SetInter): {
        const uint64_t* a = Bits(R[in->B]);
        const uint64_t* b = Bits(R[in->C]);
        // The result is collected in a local first, since A may be the same register as B or C.
        uint64_t r[4];
        for (int i = 0; i < 4; ++i)
          r[i] = in->Op == opSetUnion ? a[i] | b[i] : in->Op == opSetDiff ? a[i] & ~b[i] : a[i] & b[i];
        TSetObj* s = NewSet();
        std::memcpy(s->Bits, r, sizeof r);
        R[in->A].SetObj(s);
        VM_NEXT();
      }
      VM_CASE(SetEq):
      VM_CASE(SetNe):
      VM_CASE(SetSub):
      VM_CASE(SetSup): {
        const uint64_t* a = Bits(R[in->B]);
        const uint64_t* b = Bits(R[in->C]);
        bool eq = true, sub = true, sup = true;
        for (int i = 0; i < 4; ++i) {
          eq = eq && a[i] == b[i];
          // a is a subset of b when it has no bit that b lacks; sup tests the reverse.
          sub = sub && (a[i] & ~b[i]) == 0;
          sup = sup && (b[i] & ~a[i]) == 0;
        }
        R[in->A].I = in->Op == opSetEq ? eq : in->Op == opSetNe ? !eq : in->Op == opSetSub ? sub : sup;
        VM_NEXT();
      }
      VM_CASE(InSet): {
        int64_t e = R[in->B].I;
        // A number outside 0 to 255 is simply not in the set and raises no error; the range tests
        // come first so that the word index stays valid.
        R[in->A].I = e >= 0 && e <= 255 && ((Bits(R[in->C])[e >> 6] >> (e & 63)) & 1);
        VM_NEXT();
      }

      VM_CASE(Jmp): JUMP(in->A); VM_NEXT();
      VM_CASE(Jt):
        if (R[in->A].I) JUMP(in->B);
        VM_NEXT();
      VM_CASE(Jf):
        if (!R[in->A].I) JUMP(in->B);
        VM_NEXT();
      VM_CASE(JEq):
        if (R[in->A].I == R[in->B].I) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JNe):
        if (R[in->A].I != R[in->B].I) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JLt):
        if (R[in->A].I < R[in->B].I) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JLe):
        if (R[in->A].I <= R[in->B].I) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JGt):
        if (R[in->A].I > R[in->B].I) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JGe):
        if (R[in->A].I >= R[in->B].I) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JEqI):
        if (R[in->A].I == in->B) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JNeI):
        if (R[in->A].I != in->B) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JLtI):
        if (R[in->A].I < in->B) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JLeI):
        if (R[in->A].I <= in->B) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JGtI):
        if (R[in->A].I > in->B) JUMP(in->C);
        VM_NEXT();
      VM_CASE(JGeI):
        if (R[in->A].I >= in->B) JUMP(in->C);
        VM_NEXT();
      // The limit is compared before the counter moves, so a limit at the top of the type cannot
      // overflow. For 1 to 3 the counter goes to 2, then 3, then falls through and stays 3. The
      // empty loop is handled by the jump ForStatement emits before the body.
      VM_CASE(ForUp):
        if (R[in->A].I < R[in->B].I) {
          ++R[in->A].I;
          TICK();
          ip = code + in->C;
        }
        VM_NEXT();
      VM_CASE(ForDown):
        if (R[in->A].I > R[in->B].I) {
          --R[in->A].I;
          TICK();
          ip = code + in->C;
        }
        VM_NEXT();
      // Calls tick as well, so recursion without any loop is still bounded in time.
      VM_CASE(Call):
        TICK();
        Call(fn, R, ip, in->A, in->B);
        code = fn->Code.data();
        VM_NEXT();
      VM_CASE(Ret): {
        // With no saved frame the main block has ended, which ends Loop and Execute.
        if (FramesTop_ == Frames_.get()) return;
        Return(fn, R, ip);
        code = fn->Code.data();
        VM_NEXT();
      }
      // The arguments are consecutive registers starting at C.
      VM_CASE(Builtin): Builtin(TBuiltin(in->B), R[in->A], &R[in->C]); VM_NEXT();
      VM_CASE(Leave): ip = Leave(fn, R, int(ip - 1 - code), in->A); VM_NEXT();
      VM_CASE(EndFinally): {
        TValue& st = R[in->A];
        int64_t code0 = st.I;
        // The state is reset before it is acted on, so no old error or leave remains in the
        // register. State 0 is the normal end and goes on with the next instruction.
        st.I = 0;
        if (code0 == 1) Rethrow(st, R[in->A + 1].I);
        // This instruction lies outside the region its block belongs to, so Leave does not enter
        // the same block again but looks for the next one around it.
        if (code0 == 2) ip = Leave(fn, R, int(ip - 1 - code), int(R[in->A + 1].I));
        VM_NEXT();
      }
      VM_CASE(Raise): throw EScriptRuntimeError(TScriptErrorKind(in->X), std::string(Str(R[in->A])));
    }
  }
  } catch (...) {
    // Handle needs the position of the failure, and calls and returns have changed only the locals
    // until now.
    fnAt = fn;
    RAt = R;
    ipAt = ip;
    throw;
  }
}
#undef TICK
#undef VM_CASE
#undef VM_START
#undef VM_NEXT
#undef JUMP

}  // namespace velk::script
