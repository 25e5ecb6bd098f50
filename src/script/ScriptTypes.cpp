// Types and symbols: the predefined types and names, declarations and lookup, assignment
// compatibility.
#include "script/ScriptTypes.h"

#include "script/ScriptCompiler.h"
#include "tech/Text.h"

namespace velk::script {

// Types_ owns the type. The raw pointer stays valid when the vector grows, since only the
// unique_ptr moves. Each call makes a distinct type, which matters where types are compared by
// address.
TType* TCompiler::NewType(TKind k, const std::string& name) {
  Types_.push_back(std::make_unique<TType>());
  TType* t = Types_.back().get();
  t->Kind = k;
  t->Name = name;
  return t;
}

TType* TCompiler::IntType(const std::string& name, int ik, int64_t size) {
  TType* t = NewType(tyInt, name);
  t->IntKind = ik;
  t->Lo = IntKindLo(ik);
  t->Hi = IntKindHi(ik);
  t->Size = size;
  return t;
}

// Creates the types first and then enters their names straight into Globals_, without the
// duplicate check of Declare.
void TCompiler::InitTypes() {
  tByte_ = IntType("Byte", ikU8, 1);
  tShortInt_ = IntType("ShortInt", ikS8, 1);
  tWord_ = IntType("Word", ikU16, 2);
  tSmallInt_ = IntType("SmallInt", ikS16, 2);
  tCardinal_ = IntType("Cardinal", ikU32, 4);
  tInteger_ = IntType("Integer", ikS32, 4);
  tInt64_ = IntType("Int64", ikS64, 8);
  tSingle_ = NewType(tyReal, "Single");
  tSingle_->Real = rkSingle;
  tSingle_->Size = 4;
  tDouble_ = NewType(tyReal, "Double");
  tDouble_->Size = 8;
  tExtended_ = NewType(tyReal, "Extended");
  tExtended_->Real = rkExtended;
  tExtended_->Size = 10;
  // real constants written as numbers or folded from them: Extended values that take the precision
  // of a Double operand they meet
  tRealConst_ = NewType(tyReal, "Extended");
  *tRealConst_ = *tExtended_;
  tBool_ = NewType(tyBool, "Boolean");
  tBool_->Hi = 1;
  tBool_->Size = 1;
  tChar_ = NewType(tyChar, "Char");
  tChar_->Hi = 255;
  tChar_->Size = 1;
  tString_ = NewType(tyString, "String");
  tString_->Size = 4;
  tVoid_ = NewType(tyVoid, "");
  // Aliases share one TType: "LongWord" and "Cardinal" are the same pointer, and error messages
  // name both "Cardinal".
  auto addType = [&](const char* name, TType* t) {
    TSym s;
    s.Kind = skType;
    s.Name = name;
    s.Type = t;
    Globals_[UpperCase(name)] = s;
  };
  addType("Byte", tByte_);
  addType("ShortInt", tShortInt_);
  addType("Word", tWord_);
  addType("SmallInt", tSmallInt_);
  addType("Cardinal", tCardinal_);
  addType("LongWord", tCardinal_);
  addType("Integer", tInteger_);
  addType("LongInt", tInteger_);
  addType("Int64", tInt64_);
  addType("Single", tSingle_);
  addType("Double", tDouble_);
  addType("Extended", tExtended_);
  addType("Boolean", tBool_);
  addType("Char", tChar_);
  addType("AnsiChar", tChar_);
  addType("String", tString_);
  addType("AnsiString", tString_);
  addType("WideString", tString_);
  // The table's names become keys unchanged, so they must already be in capitals to be found.
  // Their kind, skBuiltin, is the one Declare lets a program replace.
  for (auto& b : BuiltinNames()) {
    TSym s;
    s.Kind = skBuiltin;
    s.Name = b.first;
    s.Builtin = b.second;
    Globals_[b.first] = s;
  }
  TSym t;
  t.Kind = skConst;
  t.Type = tBool_;
  // One symbol serves twice, because the map stores a copy before the value is changed to 0.
  t.Const.I = 1;
  Globals_["TRUE"] = t;
  t.Const.I = 0;
  Globals_["FALSE"] = t;
  // the exception code of RaiseException(erCustomError, Message)
  TType* exc = NewType(tyEnum, "TPSException");
  exc->Hi = 0;
  exc->EnumNames.push_back("erCustomError");
  TSym ec;
  ec.Kind = skConst;
  ec.Type = exc;
  Globals_["ERCUSTOMERROR"] = ec;
}

// Loose comparison: scalars match by kind alone, so Byte and Int64 are the same here. Array
// elements must also pass ExactType, so "array of Byte" and "array of Integer" differ. Records
// match only by address.
bool SameType(const TType* a, const TType* b) {
  if (a == b) return true;
  if (a->Kind != b->Kind) return false;
  switch (a->Kind) {
    case tyInt: return true;  // any integers (with conversion)
    case tyReal:
    case tyBool:
    case tyChar:
    case tyString: return true;
    case tyEnum: return BaseEnum(a) == BaseEnum(b);
    case tyDynArray: return SameType(a->Elem, b->Elem) && ExactType(a->Elem, b->Elem);
    case tyArray:
      return a->Lo == b->Lo && a->Hi == b->Hi && SameType(a->Elem, b->Elem) && ExactType(a->Elem, b->Elem);
    case tySet: return SameType(a->Elem, b->Elem);
    default: return false;
  }
}

// Adds width to the comparison: integers need the same IntKind and reals the same precision. It
// calls SameType for the other kinds, and the two recurse through nested arrays down to the
// element type.
bool ExactType(const TType* a, const TType* b) {
  if (a == b) return true;
  if (a->Kind != b->Kind) return false;
  if (a->Kind == tyInt) return a->IntKind == b->IntKind;
  if (a->Kind == tyReal) return a->Real == b->Real;
  if (a->Kind == tyRecord) return false;
  return SameType(a, b);
}

// Follows a subrange to the enumeration it was cut from, so that two subranges of one enumeration
// compare as equal. Other types come back unchanged.
const TType* BaseEnum(const TType* t) {
  while (t->Subrange && t->Elem) t = t->Elem;
  return t;
}

void TCompiler::Declare(const std::string& name, TSym sym, int line, int col) {
  std::string up = UpperCase(name);
  auto& sc = Scope();
  // Only the current scope is searched, so a local name may hide an outer one. A built-in
  // routine's entry may be overwritten.
  if (sc.count(up) && sc[up].Kind != skBuiltin) FailAt(line, col, Format("Duplicate identifier \"%s\"", name));
  // Inside a function its own name stands for the result, so no local may take it.
  if (InFunction() && up == Routines_.back()->Func->Upper)
    FailAt(line, col, Format("Duplicate identifier \"%s\"", name));
  // The symbol keeps the spelling as declared while the key is upper-cased, which makes lookup
  // ignore case.
  sym.Name = name;
  sym.Level = Level();
  sc[up] = std::move(sym);
}

// Searches open with statements, then routines, then globals, the innermost first, and returns
// null for an unknown name. The upper-cased name is required.
const TSym* TCompiler::Lookup(const std::string& upper) {
  // the fields of open with statements hide every other name
  for (size_t i = Withs_.size(); i-- > 0;) {
    // A with statement counts only at the level where it was opened.
    if (Withs_[i]->Level != Level()) continue;
    auto it = Withs_[i]->Fields.find(upper);
    if (it != Withs_[i]->Fields.end()) return &it->second;
  }
  for (size_t i = Routines_.size(); i-- > 0;) {
    auto it = Routines_[i]->Symbols.find(upper);
    if (it != Routines_[i]->Symbols.end()) return &it->second;
  }
  auto it = Globals_.find(upper);
  if (it != Globals_.end()) return &it->second;
  return nullptr;
}

void TCompiler::CheckAssignable(const TEx& e, TType* target, int line, int col) {
  if (!Assignable(e, target)) FailAt(line, col, Format("Type mismatch: %s cannot be assigned to %s", TypeName(e.Type), TypeName(target)));
}

// Works in one direction: an Integer goes into a Double but not back, and a Char into a String.
// Integer widths are not compared, nor are values checked against the target's range.
bool TCompiler::Assignable(const TEx& e, TType* target) {
  TType* s = e.Type;
  switch (target->Kind) {
    case tyInt: return s->Kind == tyInt;
    case tyReal: return s->Kind == tyInt || s->Kind == tyReal;
    case tyString: return s->Kind == tyString || s->Kind == tyChar;
    case tyChar:
      // A string fits a Char only as a constant of exactly one byte: 'A' passes, 'AB' or a string
      // variable does not.
      return s->Kind == tyChar || (e.Kind == exConst && s->Kind == tyString && e.C.S.size() == 1);
    case tyBool: return s->Kind == tyBool;
    case tyEnum: return s->Kind == tyEnum && BaseEnum(s) == BaseEnum(target);
    // A set without an element type fits any set. The null test must come first, because SameType
    // reads through its pointers.
    case tySet: return s->Kind == tySet && (s->Elem == nullptr || SameType(s->Elem, target->Elem));
    case tyDynArray:
    case tyArray: return SameType(s, target);
    // Two record types with identical fields are still different types.
    case tyRecord: return s == target;
    default: return false;
  }
}

// Prefers the declared name and otherwise describes the kind, recursing for dynamic arrays: "array
// of array of Integer". The void type has an empty name and so reads "nothing" in a mismatch
// message.
std::string TypeName(const TType* t) {
  if (!t->Name.empty()) return t->Name;
  switch (t->Kind) {
    case tyInt: return "Integer";
    case tyReal: return "Real";
    case tyBool: return "Boolean";
    case tyChar: return "Char";
    case tyString: return "String";
    case tyEnum: return "enumeration";
    case tySet: return "set";
    case tyArray: return "array";
    case tyDynArray: return "array of " + TypeName(t->Elem);
    case tyRecord: return "record";
    default: return "nothing";
  }
}

}  // namespace velk::script
