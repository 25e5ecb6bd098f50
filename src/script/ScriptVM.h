// Internals of the script engine shared by the compiler and the virtual machine: run-time values,
// heap objects with memory accounting, the instruction set and the compiled program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/ScriptEngine.h"

namespace velk::script {

struct TValue;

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

// A TValue's object link is an owner, or (low bit set) a pin held by a var reference: a pinned
// object stays alive but does not count as shared for copy-on-write.
inline TObj* Untag(TObj* o) { return reinterpret_cast<TObj*>(reinterpret_cast<uintptr_t>(o) & ~uintptr_t(1)); }
inline TObj* PinTag(TObj* o) { return reinterpret_cast<TObj*>(reinterpret_cast<uintptr_t>(o) | 1); }
inline void IncRef(TObj* o) {
  if (o) {
    if (reinterpret_cast<uintptr_t>(o) & 1)
      ++Untag(o)->Pins;
    else
      ++o->Refs;
  }
}
inline void DecRef(TObj* o) {
  if (o) {
    if (reinterpret_cast<uintptr_t>(o) & 1) {
      o = Untag(o);
      if (--o->Pins == 0 && o->Refs == 0) delete o;
    } else if (--o->Refs == 0 && o->Pins == 0) {
      delete o;
    }
  }
}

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
  TValue& operator=(const TValue& v) {
    I = v.I;
    if (O != v.O) {
      IncRef(v.O);
      DecRef(O);
      O = v.O;
    }
    return *this;
  }
  ~TValue() { DecRef(O); }
  void SetObj(TObj* o) {
    IncRef(o);
    DecRef(O);
    O = o;
  }
  void Clear() {
    I = 0;
    SetObj(nullptr);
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

enum TOp : uint8_t {
  opNop,
  opMov,     // A := B (whole value)
  opMovN,    // A.I := B.I (numbers only)
  opLoadI,   // A.I := imm(B)
  opLoadK,   // A := constant B
  opClear,   // registers A..B-1 := empty
  opGetG,    // A := global B
  opGetGN,   // A.I := global B .I
  opSetG,    // global A := B
  opSetGN,   // global A .I := B.I
  opLeaL,    // A.P := &R[B]
  opLeaG,    // A.P := &G[B]
  opLeaElem, // A.P := &elem(*R[B].P, R[C]); X bit0: for write, bit1: keep container alive
  opLeaField,  // A.P := &field C of *R[B].P; X as above
  opLoadP,   // A := *R[B].P
  opLoadPN,  // A.I := (*R[B].P).I
  opStoreP,  // *R[A].P := B
  opStorePN, // (*R[A].P).I := B.I
  opGetElem, // A := elem(R[B], R[C]) (array)
  opGetField,  // A := field C of R[B]
  opSetElem,   // elem(R[A], R[B]) := R[C] (R[A] array register made unique)
  opSetElemN,
  opGetChar,   // A.I := char R[C] of string R[B]
  opSetCharP,  // char R[B] of string *R[A].P := R[C]
  opGetCharP,  // A.I := char R[C] of string *R[B].P
  opNewAgg,    // A := new aggregate of layout B
  // integers (64-bit wrap); 32-bit forms wrap to Integer
  opAdd, opSub, opMul, opDiv, opMod, opNeg,
  opAdd32, opSub32, opMul32, opNeg32,
  opAddI, opAddI32,  // A := B + imm(C)
  opAnd, opOr, opXor, opNot, opShl, opShr, opShl32, opShr32,
  opBoolNot,
  opWrap,  // A := wrap(A) to integer kind B
  opEq, opNe, opLt, opLe, opGt, opGe,  // integers/ordinals, result Boolean
  // reals
  opFAdd, opFSub, opFMul, opFDiv, opFNeg, opI2F, opToSingle,
  opFEq, opFNe, opFLt, opFLe, opFGt, opFGe,
  // strings
  opConcat,   // A := R[B] + R[C] (strings)
  opChr2Str,  // A := string of char R[B]
  opAppend,   // R[A] += string R[B] (in place)
  opAppendC,  // R[A] += char R[B]
  opSEq, opSNe, opSLt, opSLe, opSGt, opSGe,
  // sets
  opSetAdd,    // set R[A] += element R[B] (in place), C = element count... (bounds checked)
  opSetAddRange,  // set R[A] += R[B]..R[C]
  opSetUnion, opSetDiff, opSetInter, opSetEq, opSetNe, opSetSub, opSetSup,
  opInSet,     // A := R[B] in set R[C]
  // jumps (a backward jump counts for the time limit)
  opJmp,       // goto A
  opJt, opJf,  // if R[A] goto B / if not
  opJEq, opJNe, opJLt, opJLe, opJGt, opJGe,  // if R[A] op R[B] goto C (integers)
  opJEqI, opJNeI, opJLtI, opJLeI, opJGtI, opJGeI,  // if R[A] op imm(B) goto C
  opForUp,     // if R[A] < R[B] then inc R[A], goto C
  opForDown,   // if R[A] > R[B] then dec R[A], goto C
  opCall,      // call function B with frame at A
  opRet,
  opBuiltin,   // A := builtin B (args at C.., X args)
  opLeave,     // leave protected blocks towards A (running finally blocks)
  opEndFinally,  // finish a finally block whose state is in R[A], R[A+1]
  opRaise,     // raise R[A] (message), X = kind
  opTick,      // time check (function entry)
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
enum class TGlobalUse : uint8_t { Skip, Integer, Float, String, Char };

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
  biFloatToString, biError, biPower, biExp, biLn, biInclude, biExclude,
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
