// Types and symbols of the script compiler: the types of the dialect, constant values, symbols
// (constants, types, variables, routines, built-ins) and the relations between types. Internal to
// the compiler.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "script/ScriptVM.h"

namespace velk::script {

enum TKind { tyInt, tyReal, tyBool, tyChar, tyString, tyEnum, tySet, tyArray, tyDynArray, tyRecord, tyVoid };
// The precision of a real type: Single and Double values are held as doubles (a Single rounded to
// float precision), Extended values as the 80-bit extended type.
enum TRealKind : uint8_t { rkSingle, rkDouble, rkExtended };

struct TType;
struct TField {
  std::string Upper;
  TType* Type;
};

struct TType {
  TKind Kind = tyVoid;
  std::string Name;
  int IntKind = ikS32;       // integers: storage kind
  TRealKind Real = rkDouble; // reals
  bool Subrange = false;
  int64_t Lo = 0, Hi = 0;    // ordinals: value range; static arrays: index bounds
  TType* Elem = nullptr;     // arrays: element; sets: base; static arrays: index type (IndexType)
  TType* IndexType = nullptr;
  std::vector<TField> Fields;
  std::vector<std::string> EnumNames;
  int32_t Layout = -1;       // aggregates: layout index; dynamic arrays: layout of elements
  int64_t Size = 0;          // SizeOf
};

inline bool IsOrdinal(const TType* t) {
  return t->Kind == tyInt || t->Kind == tyBool || t->Kind == tyChar || t->Kind == tyEnum;
}
inline bool IsManaged(const TType* t) {
  return t->Kind == tyString || t->Kind == tySet || t->Kind == tyArray || t->Kind == tyDynArray ||
         t->Kind == tyRecord;
}
inline bool IsAggregate(const TType* t) { return t->Kind == tyArray || t->Kind == tyRecord; }
inline bool IsExtended(const TType* t) { return t->Kind == tyReal && t->Real == rkExtended; }
// Values that live in the object link of a register as well as in its number (the managed types,
// and Extended numbers, whose upper bits are kept there): they are always copied whole.
inline bool IsWhole(const TType* t) { return IsManaged(t) || IsExtended(t); }

inline int64_t IntKindLo(int k) {
  switch (k) {
    case ikS8: return -128;
    case ikU8: return 0;
    case ikS16: return -32768;
    case ikU16: return 0;
    case ikS32: return INT32_MIN;
    case ikU32: return 0;
    default: return INT64_MIN;
  }
}
inline int64_t IntKindHi(int k) {
  switch (k) {
    case ikS8: return 127;
    case ikU8: return 255;
    case ikS16: return 32767;
    case ikU16: return 65535;
    case ikS32: return INT32_MAX;
    case ikU32: return UINT32_MAX;
    default: return INT64_MAX;
  }
}

// Same type for assignment (integers of any width, arrays of the same shape, ...).
bool SameType(const TType* a, const TType* b);
// Same representation (no conversion needed between elements).
bool ExactType(const TType* a, const TType* b);
// The enumeration a subrange of an enumeration is taken from.
const TType* BaseEnum(const TType* t);
// The name of a type in messages.
std::string TypeName(const TType* t);

// ---------------------------------------------------------------------------------------------
// Symbols

struct TConstVal {
  int64_t I = 0;
  long double D = 0;  // reals, in the precision of their type
  std::string S;
  uint64_t Bits[4] = {0, 0, 0, 0};
};

enum TSymKind { skConst, skType, skVar, skFunc, skBuiltin };
enum TStorage { stReg, stGlobal, stPtr };
enum TParamMode { pmValue, pmConst, pmVar, pmOut };

struct TParam {
  std::string Upper;
  TType* Type;
  TParamMode Mode;
};

struct TFuncInfo {
  std::string Name, Upper;
  std::vector<TParam> Params;
  TType* Result = nullptr;  // nullptr for procedures
  int Index = -1;           // function index in the program
  bool Defined = false;
  int DeclLine = 0, DeclCol = 0;
  // 1 for a routine of the program, n + 1 for one declared inside a routine of level n. A nested
  // routine takes a hidden last parameter, the link: a pointer to the frame of the routine around
  // it, through which it reaches that routine's variables.
  int Level = 1;
  bool Nested() const { return Level > 1; }
  int LinkSlot() const { return int(Params.size()); }
};

// Built-in routines known to the compiler.
enum TBuiltinName {
  bnIntToStr, bnStrToInt, bnStrToIntDef, bnStrToInt64, bnStrToInt64Def, bnStrToFloat, bnFloatToStr,
  bnCopy, bnLength, bnSetLength, bnDelete, bnInsert, bnPos, bnLowerCase, bnUpperCase, bnAnsiLowerCase,
  bnAnsiUpperCase, bnTrim, bnStringOfChar, bnReplicate, bnPadL, bnPadR, bnPadZ, bnChr, bnOrd, bnInc,
  bnDec, bnSucc, bnPred, bnLow, bnHigh, bnAbs, bnSqrt, bnSin, bnCos, bnPi, bnInt, bnTrunc, bnRound,
  bnGetArrayLength, bnSetArrayLength, bnInclude, bnExclude, bnSizeOf, bnRaiseException, bnRandom,
  bnRandomFloat, bnFloatToString, bnError, bnPower, bnExp, bnLn, bnSqr, bnOdd, bnFrac, bnMin, bnMax, bnTan,
  bnArcTan, bnFloor, bnCeil, bnSign, bnIntToHex, bnFormat, bnRandomize, bnTrimLeft, bnTrimRight, bnMaxInt,
};

// The built-in routines by their upper-case names.
std::span<const std::pair<const char*, TBuiltinName>> BuiltinNames();

struct TSym {
  TSymKind Kind;
  std::string Name;
  TType* Type = nullptr;
  TConstVal Const;           // constants
  TStorage Storage = stReg;  // variables
  int Slot = 0;
  bool ReadOnly = false;     // const parameters
  int Level = 0;             // 0 for the program's own, else the level of the routine declaring it
  int Field = -1;            // a field of the record of a with statement, reached through register Slot
  TFuncInfo* Func = nullptr;
  TBuiltinName Builtin = bnIntToStr;
  bool IsResult = false;
};

}  // namespace velk::script
