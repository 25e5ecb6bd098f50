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
// object stays alive but does not count as shared for copy-on-write. A link with its top bit set
// is no object at all but the upper part of an Extended number (see TValue::X); neither is null.
inline TObj* Untag(TObj* o) { return reinterpret_cast<TObj*>(reinterpret_cast<uintptr_t>(o) & ~uintptr_t(1)); }
inline TObj* PinTag(TObj* o) { return reinterpret_cast<TObj*>(reinterpret_cast<uintptr_t>(o) | 1); }
// True for a link to an object (owned or pinned): object addresses never have the top bit set.
VELK_SCRIPT_INLINE bool IsObjectLink(const TObj* o) { return intptr_t(reinterpret_cast<uintptr_t>(o)) > 0; }
VELK_SCRIPT_INLINE void IncRef(TObj* o) {
  if (!IsObjectLink(o)) return;
  const uintptr_t bits = reinterpret_cast<uintptr_t>(o);
  if (!(bits & 1))
    ++o->Refs;
  else
    ++Untag(o)->Pins;
}
VELK_SCRIPT_INLINE void DecRef(TObj* o) {
  if (!IsObjectLink(o)) return;
  const uintptr_t bits = reinterpret_cast<uintptr_t>(o);
  if (!(bits & 1)) {
    if (--o->Refs == 0 && o->Pins == 0) delete o;
  } else {
    o = Untag(o);
    if (--o->Pins == 0 && o->Refs == 0) delete o;
  }
}

// Extended numbers are the 80-bit extended type: a 64-bit significand and 16 bits of sign and
// exponent. A value holds the ten bytes of the number in place at its start (the significand in
// its number, sign and exponent in the low 16 bits of its object link) and marks the link with
// its top bit, so that an Extended fits the 16 bytes of every value, needs no heap and is loaded
// and stored by the processor straight from the value.
static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(uintptr_t) == 8,
              "Extended is the 80-bit x87 type on a 64-bit platform");
#if defined(__GNUC__)
// The number at the start of a value: an alias of its bytes, aligned as a value is.
typedef long double TExtendedBits __attribute__((may_alias, aligned(8)));
#endif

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
  VELK_SCRIPT_INLINE long double X() const {
#if defined(__GNUC__)
    return *reinterpret_cast<const TExtendedBits*>(this);
#else
    long double x = 0;
    std::memcpy(&x, this, 10);
    return x;
#endif
  }
  VELK_SCRIPT_INLINE void SetX(long double x) {
    TObj* old = O;
#if defined(__GNUC__)
    *reinterpret_cast<TExtendedBits*>(this) = x;
#else
    std::memcpy(this, &x, 10);
#endif
    // the link's six upper bytes: the mark
    unsigned char* upper = reinterpret_cast<unsigned char*>(this) + 10;
    const uint16_t zero = 0;
    const uint32_t mark = 0x80000000u;
    std::memcpy(upper, &zero, 2);
    std::memcpy(upper + 2, &mark, 4);
    DecRef(old);
  }
};
static_assert(sizeof(TValue) == 16, "a value is 16 bytes");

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

// The forms of an Extended operation by the kinds of its operands B and C (TXOperandKind): the
// form of kinds (b, c) is the operation's first form + 4 * b + c.
#define VELK_SCRIPT_XFORMS(X, name) \
  X(name) X(name##XD) X(name##XI) X(name##XK) X(name##DX) X(name##DD) X(name##DI) X(name##DK) \
  X(name##IX) X(name##ID) X(name##II) X(name##IK) X(name##KX) X(name##KD) X(name##KI) X(name##KK)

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
  X(GetElemN) X(GetElemGN)  /*GetElem, GetElemG of numbers: A.I := the element's .I*/ \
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
  /*Extended reals: A := B op C in one of 16 forms by the operands' kinds (below), the result's*/ \
  /*kind in X; I2X, D2X: A := R[B] as an Extended; X2D: A.D := R[B] as a Double (X = 1: Single)*/ \
  VELK_SCRIPT_XFORMS(X, XAdd) VELK_SCRIPT_XFORMS(X, XSub) VELK_SCRIPT_XFORMS(X, XMul) VELK_SCRIPT_XFORMS(X, XDiv) \
  X(XNeg) X(I2X) X(D2X) X(X2D) \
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

// The operands of the Extended operations are given with their kinds, so that a Double, an
// integer or a constant enters the operation without a conversion of its own: the arithmetic
// ones (XAdd, XSub, XMul, XDiv) have one form per pair of kinds (VELK_SCRIPT_XFORMS), the
// comparisons (XEq..XGe) take the kind of B in bits 0-1 of X and that of C in bits 2-3. The
// arithmetic ones and XNeg store their result as the kind in bits 4-5 of X, so that an Extended
// expression assigned to a Double is rounded to it at once (the same two roundings as a
// conversion after it).
//
// An arithmetic one whose result only the next instruction reads (an Extended arithmetic one or
// XNeg, whose operand of kind xkExtended names that register) is marked with bit 7 of X: it
// hands its result to the next one itself, which then runs as part of it, so that the
// intermediate Extended never goes through a register. Chains of them run as one.
enum TXOperandKind : uint8_t { xkExtended, xkDouble, xkInteger, xkConst /*index into the constants*/ };
enum TXResultKind : uint8_t { xrExtended, xrDouble, xrSingle };
constexpr int kXResultShift = 4;
constexpr uint8_t kXResultMask = 3 << kXResultShift;
constexpr uint8_t kXHandsOn = 0x80;

// opMulI32: A := B * imm(C); opDivI/opModI: A := B div/mod imm(C) (C <> 0)
// opGetElemG: A := elem(G[B], R[C]); opSetElemG(N): elem(G[A], R[B]) := R[C]
enum TOp : uint8_t {
#define VELK_OP_ENUM(name) op##name,
  VELK_SCRIPT_OPS(VELK_OP_ENUM)
#undef VELK_OP_ENUM
  opCount
};
static_assert(opCount <= 256, "an operation is one byte");
static_assert(opXSub == opXAdd + 16 && opXMul == opXSub + 16 && opXDiv == opXMul + 16 && opXNeg == opXDiv + 16,
              "the forms of the Extended arithmetic lie together");
// The form of the Extended arithmetic op (opXAdd, opXSub, opXMul, opXDiv) for operand kinds b, c.
inline TOp ExtendedForm(TOp op, int b, int c) { return TOp(op + 4 * b + c); }
inline bool IsExtendedArithmetic(TOp op) { return op >= opXAdd && op <= opXNeg; }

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

// A routine's frame: its parameters (and the link of a nested routine), the result slot, its
// variables up to LocalsEnd, then the registers of its expressions. A call empties the result
// slot and the variables; the expression registers are always written before they are read.
struct TFunction {
  std::string Name;
  std::vector<TInstr> Code;
  std::vector<TRegion> Regions;  // innermost first
  int32_t FrameSize = 0;
  int32_t ParamCount = 0;
  int32_t LocalsEnd = 0;
  bool HasResult = false;
  bool ResultWhole = false;  // the result is a string, an array, a set or an Extended
  // Whether the frame may come to hold strings, arrays or sets, so that a return must empty it;
  // a frame of numbers only keeps them (the caller's own registers among them are the caller's).
  bool ClearsFrame = true;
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
