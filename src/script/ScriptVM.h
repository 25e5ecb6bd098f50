// Internals of the script engine shared by the compiler and the virtual machine: run-time values,
// heap objects with memory accounting, the instruction set and the compiled program.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "script/ScriptEngine.h"

namespace velk::script {

struct TValue;

// The value operations of the machine's inner loop are forced inline there: left to itself, the
// compiler stops inlining them once the unit has grown.
#if defined(__GNUC__)
#define VELK_SCRIPT_INLINE inline __attribute__((always_inline))
#else
#define VELK_SCRIPT_INLINE inline
#endif

// Memory accounting of one run: every string and array reports its size here.
struct THeap {
  int64_t Used = 0;
  int64_t Limit = 0;
  // Fails with a memory error when `more` bytes would pass the limit.
  void Reserve(int64_t more) const;
  void Add(int64_t bytes) { Used += bytes; }
  void Sub(int64_t bytes) { Used -= bytes; }
};

enum class TObjKind : uint8_t { String, Array, Set };

// A reference-counted heap object. Value-semantics objects (strings, static arrays, records, sets)
// are copied before a write when shared; dynamic arrays are shared by reference.
struct TObj {
  int32_t Refs = 0;
  int32_t Pins = 0;  // var references keeping the object alive without owning it
  TObjKind Kind;
  bool ValueSemantics = true;
  bool Constant = false;  // program constants: never freed by a run, never written
  int64_t Accounted = 0;
  THeap* Heap = nullptr;
  explicit TObj(TObjKind kind) : Kind(kind) {}
  virtual ~TObj() {
    if (Heap) Heap->Sub(Accounted);
  }
  void Account(int64_t bytes) {
    if (Heap) {
      Heap->Add(bytes - Accounted);
    }
    Accounted = bytes;
  }
};

// A TValue's object link is an owner, or (bit 0 set) a pin held by a var reference: a pinned
// object stays alive but does not count as shared for copy-on-write. With bit 1 set it is no
// object at all but the upper part of an Extended number (see TValue::X).
inline TObj* Untag(TObj* o) { return reinterpret_cast<TObj*>(reinterpret_cast<uintptr_t>(o) & ~uintptr_t(1)); }
inline TObj* PinTag(TObj* o) { return reinterpret_cast<TObj*>(reinterpret_cast<uintptr_t>(o) | 1); }
VELK_SCRIPT_INLINE void IncRef(TObj* o) {
  if (!o) return;
  const uintptr_t bits = reinterpret_cast<uintptr_t>(o);
  if (!(bits & 3))
    ++o->Refs;
  else if (bits & 1)
    ++Untag(o)->Pins;
}
VELK_SCRIPT_INLINE void DecRef(TObj* o) {
  if (!o) return;
  const uintptr_t bits = reinterpret_cast<uintptr_t>(o);
  if (!(bits & 3)) {
    if (--o->Refs == 0 && o->Pins == 0) delete o;
  } else if (bits & 1) {
    o = Untag(o);
    if (--o->Pins == 0 && o->Refs == 0) delete o;
  }
}

// Extended numbers are the 80-bit extended type: a 64-bit significand and 16 bits of sign and
// exponent. A value keeps the significand in its number and the other 16 bits in its object link,
// tagged with bit 1, so that an Extended fits the 16 bytes of every value and needs no heap.
static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(uintptr_t) == 8,
              "Extended is the 80-bit x87 type on a 64-bit platform");

// A register or variable: a number (integer, real, pointer) and an optional heap object.
struct TValue {
  union {
    int64_t I;
    double D;
    TValue* P;
  };
  TObj* O = nullptr;

  TValue() : I(0) {}
  TValue(const TValue& v) : I(v.I), O(v.O) { IncRef(O); }
  VELK_SCRIPT_INLINE TValue& operator=(const TValue& v) {
    // v may live inside the object this value releases: read it first
    int64_t i = v.I;
    TObj* o = v.O;
    if (O != o) {
      IncRef(o);
      TObj* old = O;
      O = o;
      DecRef(old);
    }
    I = i;
    return *this;
  }
  ~TValue() { DecRef(O); }
  VELK_SCRIPT_INLINE void SetObj(TObj* o) {
    IncRef(o);
    TObj* old = O;
    O = o;
    DecRef(old);
  }
  VELK_SCRIPT_INLINE void Clear() {
    I = 0;
    SetObj(nullptr);
  }
  // The Extended number held (0 for a cleared value).
  long double X() const {
    const auto upper = uint16_t(reinterpret_cast<uintptr_t>(O) >> 16);
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &I, 8);
    std::memcpy(bytes + 8, &upper, 2);
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
  }
  void SetX(long double x) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    uint16_t upper;
    std::memcpy(&I, bytes, 8);
    std::memcpy(&upper, bytes + 8, 2);
    TObj* tag = reinterpret_cast<TObj*>((uintptr_t(upper) << 16) | 2);
    if (O != tag) {
      TObj* old = O;
      O = tag;
      DecRef(old);
    }
  }
};

struct TStrObj : TObj {
  std::string S;
  TStrObj() : TObj(TObjKind::String) {}
};

// Static array (Low = its low bound), dynamic array (Low = 0) or record (fields as elements).
struct TArrObj : TObj {
  std::vector<TValue> V;
  int64_t Low = 0;
  int32_t ElemLayout = -1;  // layout of a new element (dynamic arrays), -1 for plain zero values
  TArrObj() : TObj(TObjKind::Array) {}
};

struct TSetObj : TObj {
  uint64_t Bits[4] = {0, 0, 0, 0};
  TSetObj() : TObj(TObjKind::Set) {}
};

// How to build a fresh aggregate value (static array or record): its elements and, for each,
// the layout of a nested aggregate or -1 for zero/empty.
struct TLayout {
  bool IsArray = true;
  int64_t Low = 0;
  int64_t Count = 0;
  std::vector<int32_t> ElemLayouts;  // records: one per field; arrays: one entry for all elements
  int32_t DynElemLayout = -1;        // for dynamic arrays: layout of their elements
};

#define VELK_SCRIPT_OPS(X) \
  X(Nop) \
  X(Mov)  /*A := B (whole value)*/ \
  X(MovN)  /*A.I := B.I (numbers only)*/ \
  X(LoadI)  /*A.I := imm(B)*/ \
  X(LoadK)  /*A := constant B*/ \
  X(Clear)  /*registers A..B-1 := empty*/ \
  X(GetG)  /*A := global B*/ \
  X(GetGN)  /*A.I := global B .I*/ \
  X(SetG)  /*global A := B*/ \
  X(SetGN)  /*global A .I := B.I*/ \
  X(LeaL)  /*A.P := &R[B]*/ \
  X(LeaG)  /*A.P := &G[B]*/ \
  X(LeaUp)  /*A.P := R[B].P + C (slot C of the frame R[B] points at)*/ \
  X(LeaElem)  /*A.P := &elem(*R[B].P, R[C]); X bit0: for write, bit1: keep container alive*/ \
  X(LeaField)  /*A.P := &field C of *R[B].P; X as above*/ \
  X(LoadP)  /*A := *R[B].P*/ \
  X(LoadPN)  /*A.I := (*R[B].P).I*/ \
  X(StoreP)  /**R[A].P := B*/ \
  X(StorePN)  /*(*R[A].P).I := B.I*/ \
  X(GetElem)  /*A := elem(R[B], R[C]) (array)*/ \
  X(GetField)  /*A := field C of R[B]*/ \
  X(SetElem)  /*elem(R[A], R[B]) := R[C] (R[A] array register made unique)*/ \
  X(SetElemN) X(GetElemG) X(SetElemG) X(SetElemGN) \
  X(GetChar)  /*A.I := char R[C] of string R[B]*/ \
  X(SetCharP)  /*char R[B] of string *R[A].P := R[C]*/ \
  X(GetCharP)  /*A.I := char R[C] of string *R[B].P*/ \
  X(NewAgg)  /*A := new aggregate of layout B*/ \
  /*integers (64-bit wrap); 32-bit forms wrap to Integer*/ \
  X(Add) X(Sub) X(Mul) X(Div) X(Mod) X(Neg) \
  X(Add32) X(Sub32) X(Mul32) X(Neg32) \
  X(AddI) X(AddI32) X(MulI32) X(DivI) X(ModI)  /*A := B + imm(C)*/ \
  X(And) X(Or) X(Xor) X(Not) X(Shl) X(Shr) X(Shl32) X(Shr32) \
  X(BoolNot) \
  X(Wrap)  /*A := wrap(A) to integer kind B*/ \
  X(Eq) X(Ne) X(Lt) X(Le) X(Gt) X(Ge)  /*integers/ordinals, result Boolean*/ \
  /*reals*/ \
  X(FAdd) X(FSub) X(FMul) X(FDiv) X(FNeg) X(I2F) X(ToSingle) \
  X(FEq) X(FNe) X(FLt) X(FLe) X(FGt) X(FGe) \
  /*Extended reals; X2D: A.D := R[B] as a Double (X = 1: as a Single)*/ \
  X(XAdd) X(XSub) X(XMul) X(XDiv) X(XNeg) X(I2X) X(D2X) X(X2D) \
  X(XEq) X(XNe) X(XLt) X(XLe) X(XGt) X(XGe) \
  /*strings*/ \
  X(Concat)  /*A := R[B] + R[C] (strings)*/ \
  X(Chr2Str)  /*A := string of char R[B]*/ \
  X(Append)  /*R[A] += string R[B] (in place)*/ \
  X(AppendC)  /*R[A] += char R[B]*/ \
  X(AppendP) X(AppendCP)  /*the same for the string *R[A].P*/ \
  X(SEq) X(SNe) X(SLt) X(SLe) X(SGt) X(SGe) \
  /*sets*/ \
  X(SetAdd)  /*set R[A] += element R[B] (in place), C = element count... (bounds checked)*/ \
  X(SetAddRange)  /*set R[A] += R[B]..R[C]*/ \
  X(SetUnion) X(SetDiff) X(SetInter) X(SetEq) X(SetNe) X(SetSub) X(SetSup) \
  X(InSet)  /*A := R[B] in set R[C]*/ \
  /*jumps (a backward jump counts for the time limit)*/ \
  X(Jmp)  /*goto A*/ \
  X(Jt) X(Jf)  /*if R[A] goto B / if not*/ \
  X(JEq) X(JNe) X(JLt) X(JLe) X(JGt) X(JGe)  /*if R[A] op R[B] goto C (integers)*/ \
  X(JEqI) X(JNeI) X(JLtI) X(JLeI) X(JGtI) X(JGeI)  /*if R[A] op imm(B) goto C*/ \
  X(ForUp)  /*if R[A] < R[B] then inc R[A], goto C*/ \
  X(ForDown)  /*if R[A] > R[B] then dec R[A], goto C*/ \
  X(Call)  /*call function B with frame at A*/ \
  X(Ret) \
  X(Builtin)  /*A := builtin B (args at C.., X args)*/ \
  X(Leave)  /*leave protected blocks towards A (running finally blocks)*/ \
  X(EndFinally)  /*finish a finally block whose state is in R[A], R[A+1]*/ \
  X(Raise)  /*raise R[A] (message), X = kind*/ \
  X(Tick)  /*time check (function entry)*/ \

// opMulI32: A := B * imm(C); opDivI/opModI: A := B div/mod imm(C) (C <> 0)
// opGetElemG: A := elem(G[B], R[C]); opSetElemG(N): elem(G[A], R[B]) := R[C]
enum TOp : uint8_t {
#define VELK_OP_ENUM(name) op##name,
  VELK_SCRIPT_OPS(VELK_OP_ENUM)
#undef VELK_OP_ENUM
  opCount
};

struct TInstr {
  TOp Op;
  uint8_t X = 0;
  uint16_t Line = 0;
  int32_t A = 0, B = 0, C = 0;
};

// A protected region [Start, End) of a function's code.
struct TRegion {
  int32_t Start, End;
  int32_t Handler;
  bool Finally;
  int32_t StateSlot;  // finally: 2 registers holding the pending action
};

struct TFunction {
  std::string Name;
  std::vector<TInstr> Code;
  std::vector<TRegion> Regions;  // innermost first
  int32_t FrameSize = 0;
  int32_t ParamCount = 0;
  bool HasResult = false;
};

// Kind of a global for the host.
enum class TGlobalUse : uint8_t { Skip, Integer, Float, Extended, String, Char };

struct TGlobalInfo {
  std::string Name;
  std::string TypeName;
  TGlobalUse Use = TGlobalUse::Skip;
  int32_t Layout = -1;  // aggregate to build at start
};

// Built-in routines run by opBuiltin. Arguments of var parameters are pointers.
enum TBuiltin : int32_t {
  biIntToStr, biStrToInt, biStrToIntDef, biStrToInt64, biStrToInt64Def, biStrToFloat, biFloatToStr,
  biCopy, biLength, biSetLength, biDelete, biInsert, biPos, biLowerCase, biUpperCase, biTrim,
  biStringOfChar, biPadL, biPadR, biPadZ, biAbsF, biAbsI, biSqrt, biSin, biCos, biInt, biTrunc,
  biRound, biArrayLength, biSetArrayLength, biRaiseException, biRandom, biRandomFloat,
  biFloatToString, biError, biPower, biExp, biLn, biInclude, biExclude, biFrac, biMinI, biMaxI, biMinF,
  biMaxF, biMinX, biMaxX, biTan, biArcTan, biFloor, biCeil, biSignI, biSignX, biIntToHex, biTrimLeft,
  biTrimRight, biFormat,
  biCount
};

class TScriptProgram {
 public:
  std::vector<TFunction> Functions;  // Functions[0] is the main block
  std::vector<TValue> Constants;
  std::vector<TLayout> Layouts;
  std::vector<TGlobalInfo> Globals;
  ~TScriptProgram();
};

// Integer kinds for wrapping.
enum TIntKind : uint8_t { ikS8, ikU8, ikS16, ikU16, ikS32, ikU32, ikS64 };

inline int64_t WrapInt(int64_t v, int kind) {
  switch (kind) {
    case ikS8: return int8_t(uint8_t(v));
    case ikU8: return uint8_t(v);
    case ikS16: return int16_t(uint16_t(v));
    case ikU16: return uint16_t(v);
    case ikS32: return int32_t(uint32_t(v));
    case ikU32: return uint32_t(v);
    default: return v;
  }
}

[[noreturn]] void RaiseRuntime(std::string text);
[[noreturn]] void RaiseMemory();

}  // namespace velk::script
