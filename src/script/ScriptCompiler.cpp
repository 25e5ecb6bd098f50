// The parser of the script compiler: the program's structure and its declarations (constants,
// types, variables, routines), checked as they are read and emitted through the code generator;
// statements are parsed in ScriptStatements.cpp, variable references and expressions in
// ScriptExpressions.cpp. The entry points of the compiler.
#include "script/ScriptCompiler.h"

#include <algorithm>

#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk::script {

// The base class is initialised before the members, so Format still reads the whole text before
// the last initialiser moves it away. The bare text and the position stay available beside the
// composed message.
EScriptCompileError::EScriptCompileError(int line, int column, std::string text)
    : EVelkError(Format("Line %d, column %d: %s", line, column, text)),
      Line_(line),
      Column_(column),
      Text_(std::move(text)) {}

TScriptProgram::~TScriptProgram() = default;
void DestroyProgram(TScriptProgram* program) { delete program; }

// The names come in slot order, because DeclareVariable adds one entry for each global slot it
// hands out. Constant arrays and records declared at program level are included, since they are
// stored as read-only variables.
std::vector<std::string> GlobalNames(const TScriptProgram& program) {
  std::vector<std::string> names;
  for (auto& g : program.Globals) names.push_back(g.Name);
  return names;
}

TCompiler::TCompiler(std::string_view src, const TScriptLimits& limits) : Lex_(src), Limits_(limits) {
  Prog_ = std::make_unique<TScriptProgram>();
  InitTypes();
}

// Works once per compiler object, as the finished program is moved out to the caller. The first
// Advance loads Tok_, which every parsing method expects to hold the next unread token.
std::unique_ptr<TScriptProgram> TCompiler::Compile() {
  Advance();
  // The main block takes index 0 before any routine is read, so RoutineDecl numbers routines from
  // 1 and code for global initial values already has a function to go to.
  Prog_->Functions.emplace_back();
  Prog_->Functions[0].Name = "main";
  ParseProgram();
  return std::move(Prog_);
}

// Never returns. Callers rely on this and carry on after a failed check as if the condition held.
void TCompiler::FailAt(int line, int col, const std::string& text) {
  throw EScriptCompileError(line, col, text);
}

// Consumes the token only when it matches; otherwise nothing changes, so the caller can try one
// alternative after another.
bool TCompiler::Accept(TTok t) {
  if (Tok_.T != t) return false;
  Advance();
  return true;
}

const char* TCompiler::TokName(TTok t) {
  switch (t) {
    case tSemi: return "\";\"";
    case tColon: return "\":\"";
    case tComma: return "\",\"";
    case tDot: return "\".\"";
    case tDotDot: return "\"..\"";
    case tLParen: return "\"(\"";
    case tRParen: return "\")\"";
    case tLBrack: return "\"[\"";
    case tRBrack: return "\"]\"";
    case tAssign: return "\":=\"";
    case tEq: return "\"=\"";
    case tIdent: return "identifier";
    case kBegin: return "\"begin\"";
    case kEnd: return "\"end\"";
    case kThen: return "\"then\"";
    case kDo: return "\"do\"";
    case kOf: return "\"of\"";
    case kUntil: return "\"until\"";
    case kTo: return "\"to\"";
    default: return "symbol";
  }
}

// Literals are described by their sort and not by their content, while other tokens are quoted as
// written.
std::string TCompiler::TokDesc() const {
  switch (Tok_.T) {
    case tEOF: return "end of text";
    case tIdent: return "\"" + Tok_.Text + "\"";
    case tInt: return "number";
    case tReal: return "number";
    case tStr: return "string";
    default: return "\"" + Tok_.Text + "\"";
  }
}

// The check comes before Advance, so the message describes the token that did not fit.
void TCompiler::Expect(TTok t) {
  if (Tok_.T != t) Fail(Format("%s expected but %s found", TokName(t), TokDesc()));
  Advance();
}

// The text is copied before Advance replaces Tok_. It keeps the spelling of the source; callers
// that compare names turn it to upper case themselves.
std::string TCompiler::ExpectIdent() {
  if (Tok_.T != tIdent) Fail(Format("Identifier expected but %s found", TokDesc()));
  std::string s = Tok_.Text;
  Advance();
  return s;
}

void TCompiler::ParseProgram() {
  if (Accept(kProgram)) {
    ExpectIdent();
    Expect(tSemi);
  }
  if (Tok_.T == kUses) {
    Advance();
    for (;;) {
      // The position is taken before ExpectIdent moves on, so that the error points at the unit
      // name and not at the token after it. The same pattern is used throughout the parser.
      int line = Tok_.Line, col = Tok_.Col;
      std::string unit = ExpectIdent();
      if (UpperCase(unit) != "SYSTEM") FailAt(line, col, Format("Unit \"%s\" not found.", unit));
      if (!Accept(tComma)) break;
    }
    Expect(tSemi);
    TSym real;
    real.Kind = skType;
    real.Type = tDouble_;
    Globals_["REAL"] = real;
  } else {
    TSym real;
    real.Kind = skType;
    real.Type = tDouble_;
    Globals_["REAL"] = real;
  }
  // DeclareVariable emits initial values into the current function, so those of the program's
  // variables land in function 0 ahead of the statements of the main block.
  CurFn_ = 0;
  Declarations(true);
  // main block
  Expect(kBegin);
  CurFn_ = 0;
  // The globals are the lowest registers of the main block and temporaries start right above them:
  // with 3 globals they hold registers 0 to 2 and the first temporary is 3.
  Locals_ = GlobalCount_;
  Top_ = MaxTop_ = Locals_;
  StatementList(kEnd);
  Expect(kEnd);
  Expect(tDot);
  // Every exit from the main block jumps to the opRet emitted next, so the patching must come
  // directly before that Emit.
  for (int pc : ExitJumps_) PatchTo(pc, Pc());
  ExitJumps_.clear();
  Emit(opRet);
  // Initialise aggregate globals before the main block runs.
  std::vector<TInstr> init;
  for (size_t i = 0; i < Prog_->Globals.size(); ++i) {
    // Only globals without an initial value carry a layout here. DeclareVariable stores -1 for the
    // others, whose constant is loaded by code already emitted, and for types that are not
    // aggregates.
    if (Prog_->Globals[i].Layout >= 0) {
      TInstr in;
      in.Op = opNewAgg;
      in.A = int(i);
      in.B = Prog_->Globals[i].Layout;
      init.push_back(in);
    }
  }
  InsertPrologue(Prog_->Functions[0], init);
  // MaxTop_ is the high-water mark of the registers, so it is final only after the last statement
  // has been parsed.
  Prog_->Functions[0].FrameSize = MaxTop_ + 1;
  for (TFunction& fn : Prog_->Functions) ReturnEarly(fn);
  // This can be checked only at the end, since the body may follow anywhere later in the same
  // scope. The position reported is that of the forward declaration, because a matching second
  // heading is not added to Funcs_.
  for (auto& f : Funcs_)
    if (!f->Defined) FailAt(f->DeclLine, f->DeclCol, Format("Unsatisfied forward declaration \"%s\"", f->Name));
}

// Sections may come in any order and be repeated. Each keyword needs at least one declaration, and
// its section goes on while the next token is an identifier; the first token that opens no section
// ends the loop and is left for the caller.
void TCompiler::Declarations(bool global) {
  for (;;) {
    if (Tok_.T == kConst) {
      Advance();
      do ConstDecl(); while (Tok_.T == tIdent);
    } else if (Tok_.T == kType) {
      if (!global) Fail("Type declarations are allowed only at the program level");
      Advance();
      do TypeDecl(); while (Tok_.T == tIdent);
    } else if (Tok_.T == kVar) {
      Advance();
      do VarDecl(); while (Tok_.T == tIdent);
    } else if (Tok_.T == kProcedure || Tok_.T == kFunction) {
      RoutineDecl();
    } else {
      break;
    }
  }
}

void TCompiler::ConstDecl() {
  int line = Tok_.Line, col = Tok_.Col;
  std::string name = ExpectIdent();
  TType* declared = nullptr;
  if (Accept(tColon)) declared = ParseType();
  Expect(tEq);
  if (declared && IsAggregate(declared)) {
    // a typed constant array or record: a variable that cannot be assigned
    const int k = AggregateConst(declared);
    Expect(tSemi);
    DeclareVariable(name, declared, line, col, k, nullptr, true);
    return;
  }
  TEx e = ConstExpr();
  if (declared) e = ConvertConst(e, declared);
  Expect(tSemi);
  TSym s;
  s.Kind = skConst;
  s.Type = e.Type;
  s.Const = e.C;
  // The name is declared after its value has been parsed, so a constant cannot refer to itself: in
  // "A = A + 1" the right-hand A must be an earlier one.
  Declare(name, s, line, col);
}

// Returns the index of the value in the program's constant pool, which DeclareVariable uses as the
// operand of opLoadK.
int TCompiler::AggregateConst(TType* t) {
  TValue v = ConstValue(t);
  return AddConst(v);
}

// Reads one constant of type t by descending through arrays and records until it reaches plain
// values. An "array[0..1, 0..2] of Integer" is therefore written as "((1, 2, 3), (4, 5, 6))", one
// pair of parentheses for each level.
TValue TCompiler::ConstValue(TType* t) {
  TNest nest(*this);
  TValue v;
  if (t->Kind == tyArray || t->Kind == tyRecord) {
    auto* o = new TArrObj();
    v.SetObj(o);  // frees the object when a failure comes first
    o->Constant = true;
    Expect(tLParen);
    if (t->Kind == tyArray) {
      // "(v1, v2, ...)": every element, in order
      o->Low = t->Lo;
      // For "array[2..4]" Low is 2 and count is 3, so exactly three values are read. A missing
      // value fails at the expected comma and an extra one at the closing parenthesis.
      const int64_t count = t->Hi - t->Lo + 1;
      for (int64_t i = 0; i < count; ++i) {
        if (i) Expect(tComma);
        o->V.push_back(ConstValue(t->Elem));
      }
    } else {
      // "(Name1: v1; Name2: v2; ...)": every field, in the order of the type
      for (size_t k = 0; k < t->Fields.size(); ++k) {
        if (k) Expect(tSemi);
        // Field names are compared in upper case, so their case is free, but neither their order
        // nor their presence is.
        if (Tok_.T != tIdent || Tok_.Upper != t->Fields[k].Upper)
          Fail(Format("Field \"%s\" expected but %s found", t->Fields[k].Upper, TokDesc()));
        Advance();
        Expect(tColon);
        o->V.push_back(ConstValue(t->Fields[k].Type));
      }
      // One semicolon after the last field is optional.
      Accept(tSemi);
    }
    Expect(tRParen);
    return v;
  }
  // Managed types other than strings and sets have no constant notation here, so they are refused
  // before the expression is read.
  if (IsManaged(t) && t->Kind != tyString && t->Kind != tySet) Fail("Unsupported constant type");
  int line = Tok_.Line, col = Tok_.Col;
  TEx e = ConstExpr();
  // Assignability is tested on the type as written, before ConvertConst changes the expression and
  // with it the type that the message names.
  if (!Assignable(e, t)) FailAt(line, col, Format("Type mismatch: %s cannot be assigned to %s", TypeName(e.Type), TypeName(t)));
  e = ConvertConst(std::move(e), t);
  switch (t->Kind) {
    // Strings go through the constant pool: StrConst yields the index of the entry, and the value
    // is taken from there.
    case tyString: v = Prog_->Constants[size_t(StrConst(e.C.S))]; break;
    case tySet: {
      // Each set constant gets an object of its own, filled with a copy of the bits of the folded
      // expression.
      auto* o = new TSetObj();
      std::memcpy(o->Bits, e.C.Bits, sizeof o->Bits);
      o->Constant = true;
      v.SetObj(o);
      break;
    }
    case tyReal:
      // Extended values are stored through SetX; the other real types are narrowed to double.
      if (IsExtended(t)) v.SetX(e.C.D);
      else v.D = double(e.C.D);
      break;
    default: v.I = e.C.I; break;
  }
  return v;
}

// Uses the ordinary expression parser and then demands two things: the result is a constant, and
// the code position has not moved, which shows that nothing was emitted for run time. Registers
// taken on the way are given back by FreeTo.
TEx TCompiler::ConstExpr(bool simple) {
  int line = Tok_.Line, col = Tok_.Col;
  int mark = Top_;
  int pc = Pc();
  TEx e = simple ? Simple() : Expression();
  if (e.Kind != exConst || Pc() != pc) FailAt(line, col, "Constant expression expected");
  FreeTo(mark);
  return e;
}

int64_t TCompiler::ConstOrdinal(TType** type) {
  int line = Tok_.Line, col = Tok_.Col;
  // A bound may be followed by the "=" of an initial value, as in "x: 1..5 = 3", and VarDecl must
  // still find that sign. Hence the simple form instead of a full expression.
  TEx e = ConstExpr(true);
  if (!IsOrdinal(e.Type)) FailAt(line, col, "Ordinal constant expected");
  if (type) *type = e.Type;
  return e.C.I;
}

void TCompiler::TypeDecl() {
  int line = Tok_.Line, col = Tok_.Col;
  std::string name = ExpectIdent();
  Expect(tEq);
  TType* t = ParseType();
  // An alias such as "A = B" gets the very same type object back from ParseType, so a name it
  // already has must stay. Only a newly built type takes the declared name.
  if (t->Name.empty()) t->Name = name;
  Expect(tSemi);
  TSym s;
  s.Kind = skType;
  s.Type = t;
  Declare(name, s, line, col);
}

// Returns either an existing type, when a type name is read, or a new one. Two separate spellings
// of the same structure give two type objects.
TType* TCompiler::ParseType() {
  TNest nest(*this);
  if (Tok_.T == tIdent) {
    const TSym* s = Lookup(Tok_.Upper);
    // An identifier that is not a type is not yet an error: it may be a constant that starts a
    // subrange, as in "First..Last", so it falls through to the end of the method.
    if (s && s->Kind == skType) {
      Advance();
      return s->Type;
    }
  }
  // An opening parenthesis always means an enumeration here, so the lower bound of a subrange
  // cannot begin with one.
  if (Tok_.T == tLParen) {  // enumeration
    Advance();
    TType* t = NewType(tyEnum);
    t->Size = 1;
    int64_t n = 0;
    std::vector<std::pair<std::string, std::pair<int, int>>> names;
    for (;;) {
      int line = Tok_.Line, col = Tok_.Col;
      std::string name = ExpectIdent();
      // The check precedes the increment, so 256 values numbered 0 to 255 are accepted, which fits
      // the size of one byte, and the next one fails.
      if (n >= 256) FailAt(line, col, "Too many enumeration values");
      names.push_back({name, {line, col}});
      t->EnumNames.push_back(name);
      ++n;
      if (!Accept(tComma)) break;
    }
    Expect(tRParen);
    t->Lo = 0;
    t->Hi = n - 1;
    // The values become constants in the current scope once the whole list is read: "(Red, Green,
    // Blue)" declares 0, 1 and 2 and leaves Hi at 2.
    for (size_t i = 0; i < names.size(); ++i) {
      TSym s;
      s.Kind = skConst;
      s.Type = t;
      s.Const.I = int64_t(i);
      Declare(names[i].first, s, names[i].second.first, names[i].second.second);
    }
    return t;
  }
  if (Accept(kArray)) {
    if (Accept(tLBrack)) return StaticArrayRest();
    Expect(kOf);
    TType* elem = ParseType();
    TType* t = NewType(tyDynArray);
    t->Elem = elem;
    t->Size = 4;
    // For a dynamic array this is the layout of one element, not of the array itself; -1 means the
    // elements are not aggregates.
    t->Layout = IsAggregate(elem) ? elem->Layout : -1;
    return t;
  }
  if (Accept(kRecord)) {
    TType* t = NewType(tyRecord);
    TLayout lay;
    lay.IsArray = false;
    while (Tok_.T != kEnd) {
      std::vector<std::pair<std::string, std::pair<int, int>>> names;
      for (;;) {
        int line = Tok_.Line, col = Tok_.Col;
        names.push_back({ExpectIdent(), {line, col}});
        if (!Accept(tComma)) break;
      }
      Expect(tColon);
      TType* ft = ParseType();
      for (auto& n : names) {
        std::string up = UpperCase(n.first);
        // Each field is added before the next name is tested, so duplicates are found within one
        // group such as "X, x: Integer" as well as between groups.
        for (auto& f : t->Fields)
          if (f.Upper == up) FailAt(n.second.first, n.second.second, Format("Duplicate identifier \"%s\"", n.first));
        t->Fields.push_back({up, ft});
        lay.ElemLayouts.push_back(IsAggregate(ft) ? ft->Layout : -1);
        t->Size += ft->Size;
        if (t->Fields.size() > 1000) Fail("Record too large");
      }
      // Without a semicolon the list must end here; after one, the loop condition sees "end" and
      // so permits a trailing semicolon.
      if (!Accept(tSemi)) break;
    }
    Expect(kEnd);
    lay.Count = int64_t(t->Fields.size());
    CheckAggregateSize(t->Size);
    t->Layout = AddLayout(std::move(lay));
    return t;
  }
  if (Accept(kSet)) {
    Expect(kOf);
    int line = Tok_.Line, col = Tok_.Col;
    TType* base = ParseType();
    // A set is 32 bytes, that is 256 bits, one for each value from 0 to 255, so the base type may
    // not reach outside that range.
    if (!IsOrdinal(base) || base->Lo < 0 || base->Hi > 255)
      FailAt(line, col, "Set base type must be an ordinal type with values 0..255");
    TType* t = NewType(tySet);
    t->Elem = base;
    t->Size = 32;
    return t;
  }
  // subrange: const .. const
  int line = Tok_.Line, col = Tok_.Col;
  TType* lt = nullptr;
  int64_t lo = ConstOrdinal(&lt);
  Expect(tDotDot);
  TType* ht = nullptr;
  int64_t hi = ConstOrdinal(&ht);
  if (!SameType(lt, ht) || lo > hi) FailAt(line, col, "Invalid subrange");
  TType* t = NewType(lt->Kind);
  *t = *lt;
  // The copy brought the name of the base type along. It is cleared so that TypeDecl can give the
  // subrange its own.
  t->Name.clear();
  t->Subrange = true;
  t->Elem = lt->Kind == tyEnum ? const_cast<TType*>(BaseEnum(lt)) : nullptr;
  t->Lo = lo;
  t->Hi = hi;
  if (t->Kind == tyInt) {
    // Narrow kinds come first and the first that holds both bounds wins: 0..200 becomes ikU8,
    // while -1..200 does not fit ikS8 and becomes ikS16.
    static const int kinds[] = {ikU8, ikS8, ikU16, ikS16, ikU32, ikS32, ikS64};
    for (int k : kinds)
      if (lo >= IntKindLo(k) && hi <= IntKindHi(k)) {
        t->IntKind = k;
        break;
      }
    // Relies on the ik constants being ordered by width, with the unsigned kind last within each
    // width.
    t->Size = t->IntKind <= ikU8 ? 1 : t->IntKind <= ikU16 ? 2 : t->IntKind <= ikU32 ? 4 : 8;
  }
  return t;
}

// Entered with the opening bracket already consumed. After a comma it calls itself for the
// remaining indices, and the innermost call reads the closing bracket, "of" and the element type,
// so "array[0..1, 0..2]" is an array of 2 arrays of 3.
TType* TCompiler::StaticArrayRest() {
  // index type: lo..hi or an ordinal type name; several indices make nested arrays
  int line = Tok_.Line, col = Tok_.Col;
  int64_t lo, hi;
  TType* idx = nullptr;
  const TSym* s = Tok_.T == tIdent ? Lookup(Tok_.Upper) : nullptr;
  if (s && s->Kind == skType) {
    Advance();
    idx = s->Type;
    if (!IsOrdinal(idx)) FailAt(line, col, "Invalid array index type");
    lo = idx->Lo;
    hi = idx->Hi;
  } else {
    TType* lt = nullptr;
    lo = ConstOrdinal(&lt);
    Expect(tDotDot);
    TType* ht = nullptr;
    hi = ConstOrdinal(&ht);
    if (!SameType(lt, ht)) FailAt(line, col, "Invalid array bounds");
    idx = lt;
  }
  if (lo > hi || hi - lo >= (int64_t(1) << 28) || hi - lo < 0) FailAt(line, col, "Invalid array bounds");
  TType* elem;
  if (Accept(tComma)) {
    TNest nest(*this);
    elem = StaticArrayRest();
  } else {
    Expect(tRBrack);
    Expect(kOf);
    elem = ParseType();
  }
  TType* t = NewType(tyArray);
  t->Lo = lo;
  t->Hi = hi;
  t->Elem = elem;
  t->IndexType = idx;
  int64_t count = hi - lo + 1;
  // An element without size, such as an empty record, counts as one byte.
  int64_t esize = std::max<int64_t>(elem->Size, 1);
  // Dividing the limit avoids forming a product that could overflow. With a MaxMemory of 1600, at
  // most 100 elements pass, and 100 elements may take at most 16 bytes each. The count is at least
  // 1 here, so the division is valid.
  if (count > (Limits_.MaxMemory / 16) || esize > Limits_.MaxMemory / count) FailAt(line, col, "Data type too large");
  t->Size = count * esize;
  CheckAggregateSize(count * 16);
  TLayout lay;
  lay.IsArray = true;
  lay.Low = lo;
  lay.Count = count;
  lay.ElemLayouts.push_back(IsAggregate(elem) ? elem->Layout : -1);
  t->Layout = AddLayout(std::move(lay));
  return t;
}

void TCompiler::VarDecl() {
  std::vector<std::pair<std::string, std::pair<int, int>>> names;
  for (;;) {
    int line = Tok_.Line, col = Tok_.Col;
    names.push_back({ExpectIdent(), {line, col}});
    if (!Accept(tComma)) break;
  }
  Expect(tColon);
  TType* t = ParseType();
  // "Name: T = value" gives the variable its first value, an array or record constant for those
  int aggregate = -1;
  TEx value;
  const bool initialised = Accept(tEq);
  if (initialised) {
    if (names.size() > 1) FailAt(names[1].second.first, names[1].second.second, "Only one variable can be initialised");
    if (IsAggregate(t)) {
      aggregate = AggregateConst(t);
    } else {
      int line = Tok_.Line, col = Tok_.Col;
      if (IsManaged(t) && t->Kind != tyString && t->Kind != tySet) FailAt(line, col, "Unsupported constant type");
      value = ConstExpr();
      CheckAssignable(value, t, line, col);
      value = ConvertConst(std::move(value), t);
    }
  }
  Expect(tSemi);
  // All names of the group share one type object. They are declared only now, so an initial value
  // cannot mention its own variable.
  for (auto& n : names)
    DeclareVariable(n.first, t, n.second.first, n.second.second, aggregate, initialised && aggregate < 0 ? &value : nullptr,
                    false);
}

void TCompiler::DeclareVariable(const std::string& name, TType* t, int line, int col, int aggregate, const TEx* value,
                                bool readOnly) {
  TSym s;
  s.Kind = skVar;
  s.Type = t;
  s.ReadOnly = readOnly;
  const bool initialised = aggregate >= 0 || value;
  if (!InFunction()) {
    s.Storage = stGlobal;
    // The slot is also the index in Prog_->Globals, which gets its entry below. ParseProgram
    // depends on this when it uses that index as the register of opNewAgg.
    s.Slot = GlobalCount_++;
    if (GlobalCount_ > 30000) Fail("Too many variables");
    TGlobalInfo g;
    g.Name = name;
    g.TypeName = t->Name;
    // A variable with a constant as first value needs no fresh aggregate, so its layout is left at
    // -1.
    g.Layout = IsAggregate(t) && !initialised ? t->Layout : -1;
    switch (t->Kind) {
      case tyInt: g.Use = TGlobalUse::Integer; break;
      case tyReal: g.Use = IsExtended(t) ? TGlobalUse::Extended : TGlobalUse::Float; break;
      case tyString: g.Use = TGlobalUse::String; break;
      case tyChar: g.Use = TGlobalUse::Char; break;
      default: g.Use = TGlobalUse::Skip; break;
    }
    if (g.TypeName.empty()) g.TypeName = t->Kind == tyInt ? "Integer" : "";
    Prog_->Globals.push_back(g);
  } else {
    s.Storage = stReg;
    s.Slot = Locals_++;
    if (Locals_ > 30000) Fail("Too many variables");
    // Marks the frame as holding managed values; RoutineBody passes this on as ClearsFrame.
    if (IsManaged(t)) FrameObjects_ = true;
    if (!initialised) LocalInits_.push_back({s.Slot, t});
  }
  Declare(name, s, line, col);
  // The first value is set where the declarations stand: before the main block for the program's
  // variables, at every call for a routine's (the main block's registers are the globals).
  if (aggregate >= 0) EmitDef(opLoadK, s.Slot, aggregate);
  else if (value) LoadConst(*value, s.Slot);
  Label();
}

void TCompiler::RoutineDecl() {
  TNest nest(*this);
  bool isFunc = Tok_.T == kFunction;
  Advance();
  int line = Tok_.Line, col = Tok_.Col;
  std::string name = ExpectIdent();
  auto fi = std::make_unique<TFuncInfo>();
  fi->Name = name;
  fi->Upper = UpperCase(name);
  fi->DeclLine = line;
  fi->DeclCol = col;
  fi->Level = Level() + 1;
  if (Accept(tLParen)) {
    if (Tok_.T != tRParen) {
      for (;;) {
        TParamMode mode = pmValue;
        if (Accept(kVar)) mode = pmVar;
        else if (Accept(kConst)) mode = pmConst;
        else if (Accept(kOut)) mode = pmOut;
        std::vector<std::string> names;
        for (;;) {
          names.push_back(UpperCase(ExpectIdent()));
          if (!Accept(tComma)) break;
        }
        Expect(tColon);
        TType* t = ParseType();
        for (auto& n : names) fi->Params.push_back({n, t, mode});
        if (fi->Params.size() > 200) Fail("Too many parameters");
        if (!Accept(tSemi)) break;
      }
    }
    Expect(tRParen);
  }
  if (isFunc) {
    Expect(tColon);
    fi->Result = ParseType();
  }
  Expect(tSemi);
  // an earlier forward declaration?
  TFuncInfo* f = nullptr;
  // Only the current scope is searched, so a forward declaration and its body must stand in the
  // same scope.
  auto it = Scope().find(fi->Upper);
  if (it != Scope().end() && it->second.Kind == skFunc && !it->second.Func->Defined) {
    f = it->second.Func;
    // Modes, parameter types and result must agree exactly. The new heading serves only this
    // comparison and is then dropped; f stays the earlier entry, whose Index calls may already
    // use.
    bool same = f->Params.size() == fi->Params.size() && (f->Result == nullptr) == (fi->Result == nullptr) &&
                (!f->Result || ExactType(f->Result, fi->Result));
    for (size_t i = 0; same && i < f->Params.size(); ++i)
      same = f->Params[i].Mode == fi->Params[i].Mode && ExactType(f->Params[i].Type, fi->Params[i].Type);
    if (!same) FailAt(line, col, Format("Declaration of \"%s\" differs from previous declaration", name));
  } else {
    f = fi.get();
    f->Index = int(Prog_->Functions.size());
    Prog_->Functions.emplace_back();
    Prog_->Functions.back().Name = name;
    // A nested routine has one more parameter for the link. With two declared parameters, slots 0
    // and 1 are theirs, 2 is the link and 3 the result.
    Prog_->Functions.back().ParamCount = int(f->Params.size()) + (f->Nested() ? 1 : 0);
    Prog_->Functions.back().HasResult = f->Result != nullptr;
    TSym s;
    s.Kind = skFunc;
    s.Func = f;
    // Declared before the body is parsed, which lets the routine call itself. Moving fi afterwards
    // does not move the object, so f stays valid.
    Declare(name, s, line, col);
    Funcs_.push_back(std::move(fi));
  }
  if (Accept(kForward)) {
    Expect(tSemi);
    return;
  }
  f->Defined = true;
  RoutineBody(f);
}

// Can run inside itself, since Declarations may meet nested routines. Everything that describes
// the routine being compiled is therefore set aside first and put back last.
void TCompiler::RoutineBody(TFuncInfo* f) {
  // The state of the routine around this one (or of the program) comes back at the end.
  struct TSaved {
    int CurFn, Locals, Top, MaxTop, StmtMax, LastDef, FinallyDepth;
    bool ManagedTemps, FrameObjects;
    std::vector<std::pair<int, TType*>> LocalInits;
    std::vector<TLoopCtx> Loops;
    std::vector<int> ExitJumps;
  } saved{CurFn_, Locals_, Top_, MaxTop_, StmtMax_, LastDef_, FinallyDepth_, ManagedTemps_, FrameObjects_,
          std::move(LocalInits_), std::move(Loops_), std::move(ExitJumps_)};
  // A vector that has been moved from has no guaranteed content, so each is cleared explicitly.
  LocalInits_.clear();
  Loops_.clear();
  ExitJumps_.clear();
  FinallyDepth_ = 0;
  ManagedTemps_ = false;
  FrameObjects_ = false;
  Routines_.push_back(std::make_unique<TRoutineScope>());
  Routines_.back()->Func = f;
  auto& symbols = Routines_.back()->Symbols;
  CurFn_ = f->Index;
  Locals_ = 0;
  for (auto& p : f->Params) {
    TSym s;
    s.Kind = skVar;
    s.Type = p.Type;
    // Parameters passed as var or out hold a pointer to the caller's variable; the others are
    // values in the register itself.
    s.Storage = (p.Mode == pmVar || p.Mode == pmOut) ? stPtr : stReg;
    s.ReadOnly = p.Mode == pmConst;
    s.Slot = Locals_++;
    s.Level = Level();
    if (s.Storage == stReg && IsManaged(p.Type)) FrameObjects_ = true;
    if (symbols.count(p.Upper)) Fail(Format("Duplicate identifier \"%s\"", p.Upper));
    s.Name = p.Upper;
    symbols[p.Upper] = s;
  }
  if (f->Nested()) ++Locals_;  // the link
  // The slot is reserved for procedures too, so locals start at the same place whether or not
  // there is a result.
  int resultSlot = Locals_++;
  if (f->Result) {
    TSym s;
    s.Kind = skVar;
    s.Type = f->Result;
    s.Storage = stReg;
    s.Slot = resultSlot;
    s.IsResult = true;
    if (IsManaged(f->Result)) FrameObjects_ = true;
    s.Name = "Result";
    s.Level = Level();
    symbols["RESULT"] = s;
    LocalInits_.push_back({resultSlot, f->Result});
  }
  Declarations(false);
  // Temporaries lie above the locals, so their start is known only after all declarations have
  // been read.
  Top_ = MaxTop_ = Locals_;
  Fn().LocalsEnd = Locals_;
  Expect(kBegin);
  StatementList(kEnd);
  Expect(kEnd);
  Expect(tSemi);
  int retPc = Pc();
  for (int pc : ExitJumps_) PatchTo(pc, retPc);
  ExitJumps_.clear();
  Emit(opRet);
  std::vector<TInstr> init;
  // The list also holds plain variables and the result; only aggregates need an object created on
  // entry.
  for (auto& li : LocalInits_) {
    if (IsAggregate(li.second)) {
      TInstr in;
      in.Op = opNewAgg;
      in.A = li.first;
      in.B = li.second->Layout;
      init.push_back(in);
    }
  }
  InsertPrologue(Fn(), init);
  Fn().FrameSize = MaxTop_ + 1;
  // These fields must be set before CurFn_ is restored, while Fn() still means this routine.
  Fn().ClearsFrame = FrameObjects_ || ManagedTemps_;
  Fn().ResultWhole = f->Result && IsWhole(f->Result);
  Routines_.pop_back();
  CurFn_ = saved.CurFn;
  Locals_ = saved.Locals;
  Top_ = saved.Top;
  MaxTop_ = saved.MaxTop;
  StmtMax_ = saved.StmtMax;
  LastDef_ = saved.LastDef;
  FinallyDepth_ = saved.FinallyDepth;
  ManagedTemps_ = saved.ManagedTemps;
  FrameObjects_ = saved.FrameObjects;
  LocalInits_ = std::move(saved.LocalInits);
  Loops_ = std::move(saved.Loops);
  ExitJumps_ = std::move(saved.ExitJumps);
}

std::unique_ptr<TScriptProgram> CompileScript(std::string_view source, const TScriptLimits& limits) {
  // Checked before the lexer sees the text; there is no better position to report than the start.
  if (int64_t(source.size()) > limits.MaxSourceLength) throw EScriptCompileError(1, 1, "Program text too long");
  TCompiler c(source, limits);
  return c.Compile();
}

std::unique_ptr<TScriptProgram> CompileScriptLines(const std::vector<std::string>& lines, const TScriptLimits& limits) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find('\0') != std::string::npos) RaiseRes(65101);
    if (i) text += "\r\n";
    text += lines[i];
  }
  try {
    return CompileScript(text, limits);
  } catch (const EScriptCompileError& e) {
    throw EVelkError(FormatRes(65098, e.Message()));
  }
}

}  // namespace velk::script
