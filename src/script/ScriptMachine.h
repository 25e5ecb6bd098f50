// The script machine: its state (the stack of values, the frames of the calls, the memory of the
// run, its limits) and what its units share: making, copying and changing strings, arrays and
// sets, the checks of real results, the clock. The dispatch of the instructions, with calls,
// returns and failures passing through the frames, is ScriptVM.cpp; the built-in routines are
// ScriptVMBuiltins.cpp; the host's side (its services, running a program, handing back the
// globals) is ScriptHost.cpp. Internal to the engine.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "script/ScriptVM.h"
#include "tech/Format.h"
#include "tech/Resources.h"

namespace velk::script {

constexpr int kTimeLimitRes = 65100;
constexpr int64_t kStackSlots = 1 << 17;
constexpr int64_t kObjOverhead = 48;

[[noreturn]] void FloatError(long double d);
inline double CheckF(double d) {
  if (!std::isfinite(d)) [[unlikely]]
    FloatError(d);
  return d;
}
// x - x is 0 exactly for every finite x and not a number otherwise: the test needs no constant
// (isfinite compares with the largest Extended, a ten-byte load).
VELK_SCRIPT_INLINE long double CheckX(long double x) {
  if (!(x - x == 0)) [[unlikely]]
    FloatError(x);
  return x;
}
// An Extended as a Double or a Single; a value beyond their range overflows.
inline double NarrowX(long double x, bool single) {
  const double d = single ? double(float(x)) : double(x);
  if (!std::isfinite(d)) [[unlikely]]
    RaiseRuntime("Floating point overflow");
  return d;
}

[[noreturn]] void IndexError(int64_t index);

struct TFrameInfo {
  const TFunction* Fn;
  TValue* R;
  const TInstr* Ip;
};

class TMachine {
 public:
  TMachine(const TScriptProgram& prog, THostServices& host, const TScriptLimits& limits)
      : Prog_(prog), Host_(host), Limits_(limits) {
    Heap_.Limit = limits.MaxMemory;
    Stack_.reset(new TValue[kStackSlots]);
    StackEnd_ = Stack_.get() + kStackSlots;
    // every frame takes a slot at least, so the stack bounds the depth as well
    const int64_t depth = std::clamp<int64_t>(limits.MaxCallDepth, 0, kStackSlots);
    Frames_.reset(new TFrameInfo[size_t(depth) + 1]);
    FramesTop_ = Frames_.get();
    FramesEnd_ = FramesTop_ + depth;
    Deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(limits.TimeLimitMs, 0));
  }

  ~TMachine() {
    // values go before the heap they report to
    Stack_.reset();
  }

  void Run() {
    const TFunction* fn = &Prog_.Functions[0];
    if (fn->FrameSize > kStackSlots) throw EScriptRuntimeError(TScriptErrorKind::Recursion, "Stack overflow");
    Execute(fn, Stack_.get());
  }

  // The usable globals; an Extended beyond the range of a Double fails with an overflow.
  std::vector<TScriptGlobal> Globals() const;

 private:
  // --- heap helpers ---------------------------------------------------------------------

  TStrObj* NewStr(std::string&& s) {
    Heap_.Reserve(int64_t(s.capacity()) + kObjOverhead);
    auto* o = new TStrObj();
    o->Heap = &Heap_;
    o->S = std::move(s);
    o->Account(int64_t(o->S.capacity()) + kObjOverhead);
    return o;
  }
  void SetStr(TValue& v, std::string&& s) {
    if (s.empty()) {
      v.SetObj(nullptr);
      return;
    }
    v.SetObj(NewStr(std::move(s)));
  }
  static std::string_view Str(const TValue& v) {
    return v.O ? std::string_view(static_cast<TStrObj*>(v.O)->S) : std::string_view();
  }
  // The string of v, made unique (copied when shared) so that it may be changed in place.
  TStrObj* UniqueStr(TValue& v, int64_t extra) {
    auto* s = static_cast<TStrObj*>(v.O);
    if (!s || s->Refs > 1 || s->Constant || s->Pins > 0) {
      std::string copy;
      int64_t len = s ? int64_t(s->S.size()) : 0;
      Heap_.Reserve(len + extra + kObjOverhead);
      copy.reserve(size_t(len + extra));
      if (s) copy = s->S;
      auto* n = NewStr(std::move(copy));
      v.SetObj(n);
      return n;
    }
    return s;
  }
  void Grow(TStrObj* s, int64_t add) {
    int64_t need = int64_t(s->S.size()) + add;
    int64_t cap = int64_t(s->S.capacity());
    if (need > cap) {
      int64_t newCap = std::max(need, cap * 2);
      Heap_.Reserve(newCap - cap);
      s->S.reserve(size_t(newCap));
    }
  }
  void Appended(TStrObj* s) { s->Account(int64_t(s->S.capacity()) + kObjOverhead); }

  TArrObj* BuildAgg(int layout) {
    const TLayout& lay = Prog_.Layouts[size_t(layout)];
    Heap_.Reserve(lay.Count * int64_t(sizeof(TValue)) + kObjOverhead);
    auto* a = new TArrObj();
    TValue holder;
    holder.SetObj(a);  // frees the array if building its elements fails
    a->Heap = &Heap_;
    a->Low = lay.Low;
    a->V.resize(size_t(lay.Count));
    a->Account(lay.Count * int64_t(sizeof(TValue)) + kObjOverhead);
    if (lay.IsArray) {
      int el = lay.ElemLayouts.empty() ? -1 : lay.ElemLayouts[0];
      if (el >= 0)
        for (auto& v : a->V) v.SetObj(BuildAgg(el));
    } else {
      for (size_t i = 0; i < a->V.size(); ++i)
        if (lay.ElemLayouts[i] >= 0) a->V[i].SetObj(BuildAgg(lay.ElemLayouts[i]));
    }
    ++a->Refs;  // the caller's reference
    holder.Clear();
    --a->Refs;
    return a;
  }

  TArrObj* CloneArr(const TArrObj* src) {
    Heap_.Reserve(int64_t(src->V.size()) * int64_t(sizeof(TValue)) + kObjOverhead);
    auto* a = new TArrObj();
    a->Heap = &Heap_;
    a->Low = src->Low;
    a->ElemLayout = src->ElemLayout;
    a->ValueSemantics = src->ValueSemantics;
    a->V = src->V;
    a->Account(int64_t(a->V.size()) * int64_t(sizeof(TValue)) + kObjOverhead);
    return a;
  }

  // The aggregate in v made unique when it has value semantics and is shared.
  VELK_SCRIPT_INLINE TArrObj* WritableArr(TValue& v, int64_t index) {
    auto* a = static_cast<TArrObj*>(v.O);
    if (!a) IndexError(index);
    if (a->ValueSemantics && a->Refs > 1) {
      a = CloneArr(a);
      v.SetObj(a);
    }
    return a;
  }

  TSetObj* NewSet() {
    Heap_.Reserve(kObjOverhead + 32);
    auto* s = new TSetObj();
    s->Heap = &Heap_;
    s->Account(kObjOverhead + 32);
    return s;
  }
  TSetObj* WritableSet(TValue& v) {
    auto* s = static_cast<TSetObj*>(v.O);
    if (!s || s->Refs > 1 || s->Constant || s->Pins > 0) {
      TSetObj* n = NewSet();
      if (s) std::memcpy(n->Bits, s->Bits, sizeof n->Bits);
      v.SetObj(n);
      return n;
    }
    return s;
  }
  static const uint64_t* Bits(const TValue& v) {
    static const uint64_t kEmpty[4] = {0, 0, 0, 0};
    return v.O ? static_cast<TSetObj*>(v.O)->Bits : kEmpty;
  }
  static void CheckSetElem(int64_t e) {
    if (e < 0 || e > 255) RaiseRuntime(Format("Set element out of range (%d)", e));
  }

  // --- time -----------------------------------------------------------------------------

  void CheckTime() {
    if (std::chrono::steady_clock::now() > Deadline_)
      throw EScriptRuntimeError(TScriptErrorKind::TimeLimit, LoadResString(kTimeLimitRes));
  }

  // --- the interpreter (ScriptVM.cpp) ---------------------------------------------------

  bool Handle(const EScriptRuntimeError& e, const TFunction*& fn, TValue*& R, const TInstr*& ip);
  static const TInstr* Leave(const TFunction* fn, TValue* R, int pc, int target);
  void Execute(const TFunction* fn, TValue* R);
  void Call(const TFunction*& fn, TValue*& R, const TInstr*& ip, int base, int index);
  void Concat(TValue& dst, const TValue& x, const TValue& y);
  void CharToStr(TValue& dst, const TValue& c);
  void Append(TValue& dst, const TValue& from);
  void AppendChar(TValue& dst, const TValue& c);
  void Return(const TFunction*& fn, TValue*& R, const TInstr*& ip);
  static long double XOperand(int kind, int index, const TValue* R, const TValue* K);
  static void XResult(const TInstr& in, TValue* R, long double x);
  enum TXArith { xaAdd, xaSub, xaMul, xaDiv, xaNeg };
  static long double XApply(int op, long double b, long double c);
  static void XHandOn(const TInstr* in, const TInstr*& ip, TValue* R, const TValue* K, long double t);
  template <TXArith Op, int KB, int KC>
  static void XArith(const TInstr& in, const TInstr*& ip, TValue* R, const TValue* K);
  [[noreturn]] static void XDivError(long double x);
  [[noreturn]] static void Rethrow(TValue& st, int64_t kind);
  void Loop(const TFunction*& fnAt, TValue*& RAt, const TInstr*& ipAt);

  // --- built-in routines (ScriptVMBuiltins.cpp) -----------------------------------------

  static bool ParseInt(std::string_view s, int64_t& v);
  static bool ParseFloat(std::string_view s, long double& d);
  std::string Pad(std::string_view s, int64_t n, char c, bool left);
  std::string IntToHex(int64_t v, int64_t digits, bool narrow);
  std::string FormatText(std::string_view pattern, std::string_view kinds, const TValue* args);
  template <typename F>
  auto HostCall(F&& f) -> decltype(f());
  [[noreturn]] static void HostFloatError(const char* text);
  static long double HostCheckF(long double d);
  void Builtin(TBuiltin id, TValue& dst, TValue* a);

  THeap Heap_;  // declared first: destroyed after every value
  const TScriptProgram& Prog_;
  THostServices& Host_;
  TScriptLimits Limits_;
  std::unique_ptr<TValue[]> Stack_;
  TValue* StackEnd_ = nullptr;
  const TFunction* Functions_ = Prog_.Functions.data();
  std::unique_ptr<TFrameInfo[]> Frames_;  // the callers of the frames above the main block
  TFrameInfo* FramesTop_ = nullptr;
  TFrameInfo* FramesEnd_ = nullptr;
  std::chrono::steady_clock::time_point Deadline_;
  int Budget_ = 1;
};

}  // namespace velk::script
