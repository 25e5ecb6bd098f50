// The script compiler: a single pass from source text to byte code. The lexer (ScriptLexer) feeds a
// recursive descent parser (program and declarations in ScriptCompiler.cpp, statements in
// ScriptStatements.cpp, variable references and expressions in ScriptExpressions.cpp) that checks
// types (ScriptTypes) as it goes and emits register-machine code through the code generator
// (ScriptCodeGen.cpp); calls of built-in routines are compiled from their table
// (ScriptBuiltins.cpp). Constant expressions are folded. Nesting of statements, expressions and
// types is bounded, so that a hostile source gets a clean error instead of exhausting the stack.
// Internal to the engine.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "script/ScriptLexer.h"
#include "script/ScriptTypes.h"
#include "script/ScriptVM.h"
#include "tech/MiscUtils.h"

namespace velk::script {

// ---------------------------------------------------------------------------------------------
// Expressions

enum TExKind { exConst, exReg, exCond };

struct TEx {
  TExKind Kind = exConst;
  TType* Type = nullptr;
  TConstVal C;
  int Reg = -1;
  bool Temp = false;
  // exCond: a pending test and the jumps already emitted towards the true/false outcome.
  TOp CmpOp = opNop;  // opJEq..opJGe (integers), or opNop: "R[Reg] is true"
  int CmpA = -1, CmpB = -1;
  std::vector<int> TrueList, FalseList;
};

// A variable reference being parsed: a base and a chain of element/field/char selectors.
struct TPathStep {
  enum Kind { Elem, FieldSel, Char } K;
  int Reg = -1;    // index register (Elem/Char)
  int Field = 0;   // field number
  // An index that is a variable's register is copied (code between the index and the access
  // could change the variable); CopyPc is that copy and Var the variable (see ElideIndexCopy).
  int CopyPc = -1, Var = -1;
};

struct TPath {
  const TSym* Sym = nullptr;  // the variable it starts from
  TType* Type = nullptr;
  TStorage Base = stReg;
  int Slot = 0;
  bool ReadOnly = false;
  std::vector<TPathStep> Steps;
  int Line = 0, Col = 0;
};

struct TLoopCtx {
  std::vector<int> Breaks;
  std::vector<int> Continues;
  int FinallyDepth = 0;
};

// The fields of the record of a with statement, as variables.
struct TWithScope {
  int Level = 0;
  std::unordered_map<std::string, TSym> Fields;
};

// A routine being compiled: its symbols (parameters, Result, locals, nested routines).
struct TRoutineScope {
  TFuncInfo* Func = nullptr;
  std::unordered_map<std::string, TSym> Symbols;
};

// ---------------------------------------------------------------------------------------------
// The compiler

class TCompiler {
 public:
  TCompiler(std::string_view src, const TScriptLimits& limits);
  std::unique_ptr<TScriptProgram> Compile();

 private:
  // --- the parser (ScriptCompiler.cpp, ScriptStatements.cpp, ScriptExpressions.cpp) ---------

  [[noreturn]] void Fail(const std::string& text) { throw EScriptCompileError(Tok_.Line, Tok_.Col, text); }
  [[noreturn]] void FailAt(int line, int col, const std::string& text);
  void Advance() { Tok_ = Lex_.Next(); }
  bool Accept(TTok t);
  static const char* TokName(TTok t);
  std::string TokDesc() const;
  void Expect(TTok t);
  std::string ExpectIdent();

  // Guards recursion of the parser: both a counted limit and the thread's stack.
  struct TNest {
    TCompiler& C;
    explicit TNest(TCompiler& c) : C(c) {
      if (++C.Depth_ > C.Limits_.MaxNesting) C.Fail("Program nested too deeply");
      if (StackRemaining() < 256 * 1024) C.Fail("Program nested too deeply");
    }
    ~TNest() { --C.Depth_; }
  };

  // program structure and declarations (ScriptCompiler.cpp)
  void ParseProgram();
  void Declarations(bool global);
  void ConstDecl();
  // An array or record constant "(...)" of type t, as a program constant; returns its index.
  int AggregateConst(TType* t);
  TValue ConstValue(TType* t);
  // A constant expression; simple: without relational operators (bounds, case labels).
  TEx ConstExpr(bool simple = false);
  int64_t ConstOrdinal(TType** type = nullptr);
  void TypeDecl();
  TType* ParseType();
  TType* StaticArrayRest();
  void VarDecl();
  // Declares a variable of the program or of the routine being compiled; the first value is the
  // program constant of index aggregate, or value, when given.
  void DeclareVariable(const std::string& name, TType* t, int line, int col, int aggregate, const TEx* value,
                       bool readOnly);
  void RoutineDecl();
  void RoutineBody(TFuncInfo* f);

  // statements (ScriptStatements.cpp)
  void StatementList(TTok end);
  // Ends a statement: temporaries go back and those that held strings or arrays are emptied.
  void EndStatement(int mark, int outerMax);
  void Statement();
  // A Boolean expression and the jumps taken when its value is `when` (falling through otherwise).
  void Condition(std::vector<int>& jumps, bool when = false);
  void IfStatement();
  void WhileStatement();
  void RepeatStatement();
  void ForStatement();
  void CaseStatement();
  void TryStatement();
  void WithStatement();
  void SimpleStatement();
  void Assign(TPath& p, int line, int col);
  void AppendChain(const TPath& target, int line, int col);

  // variable references (ScriptExpressions.cpp)
  TPath ParsePath();
  // The path of a variable without selectors; a variable of an enclosing routine is reached
  // through the links of the routines in between.
  TPath SymbolPath(const TSym* s);
  // Puts into register r a pointer to the frame of the enclosing routine of that level.
  void FramePointer(int level, int r);
  int Level() const { return int(Routines_.size()); }
  bool InFunction() const { return !Routines_.empty(); }
  void Selectors(TPath& p);
  // Reads the last index of p from its variable's register when nothing was emitted after its
  // copy, which is then dropped: nothing ran in between that could change the variable.
  void ElideIndexCopy(TPath& p);

  // expressions and calls of the program's own routines (ScriptExpressions.cpp)
  TEx Expression();
  TEx Simple();
  // Boolean "or" (isOr) and "and": the right operand, parsed by operand, is evaluated only when
  // the left one leaves the result open; the result is a condition with the left's exits merged.
  TEx ShortCircuit(TEx l, bool isOr, TEx (TCompiler::*operand)(), int line, int col);
  TEx Term();
  TEx Factor();
  TEx SetConstructor();
  TEx IdentFactor();
  TEx CallUser(TFuncInfo* f, int line, int col, bool statement);
  void Argument(const TParam& p, int reg);

  // --- types and symbols (ScriptTypes.cpp) --------------------------------------------------

  TType* NewType(TKind k, const std::string& name = "");
  TType* IntType(const std::string& name, int ik, int64_t size);
  // The predefined types, constants and built-in routines.
  void InitTypes();
  std::unordered_map<std::string, TSym>& Scope() { return InFunction() ? Routines_.back()->Symbols : Globals_; }
  void Declare(const std::string& name, TSym sym, int line, int col);
  const TSym* Lookup(const std::string& upper);
  void CheckAssignable(const TEx& e, TType* target, int line, int col);
  bool Assignable(const TEx& e, TType* target);

  // --- the code generator (ScriptCodeGen.cpp) -----------------------------------------------

  TFunction& Fn() { return Prog_->Functions[CurFn_]; }
  int Pc() { return int(Fn().Code.size()); }
  int Emit(TOp op, int a = 0, int b = 0, int c = 0, int x = 0);
  // An instruction that only writes register A (may be retargeted).
  int EmitDef(TOp op, int a, int b = 0, int c = 0, int x = 0);
  void PatchHere(int pc) { PatchTo(pc, Pc()); }
  void PatchTo(int pc, int target);
  void PatchList(std::vector<int>& list, int target);
  void Label() { LastDef_ = -1; }
  // Bounds the work of folding string constants (a hostile text could make it quadratic).
  void FoldWork(size_t bytes);
  // Moves the jumps of src into dst (order is irrelevant for patching).
  static void MoveJumps(std::vector<int>& dst, std::vector<int>& src);
  int AllocTemp();
  void FreeTo(int mark) { Top_ = mark; }
  // The register for the result of an operation on registers a and b: the lower of them when it is
  // a temporary (whatever lies above it is spent), so that long expressions need few registers.
  int ResultReg(int a, int b);
  void NoteManagedTemp(int reg);
  int AddConst(const TValue& v);
  int StrConst(const std::string& s);
  // Inserts instructions at the start of a function, moving jump targets and regions.
  static void InsertPrologue(TFunction& f, const std::vector<TInstr>& init);
  // Turns a jump to a return into the return itself (outside protected regions).
  static void ReturnEarly(TFunction& f);
  void CheckAggregateSize(int64_t size);
  int AddLayout(TLayout lay);
  // Compare-with-immediate jump; large constants go through a register.
  int EmitCmpImm(TOp op, int reg, int64_t k);
  void AddRegion(int start, int end, int handler, bool fin, int slot);

  // loads and stores of variables
  // A pointer register to the location of the path up to (not including) step `upto`.
  int PathPointer(const TPath& p, size_t upto, bool write, bool keep);
  TEx ReadPath(const TPath& p);
  // Writes e (already checked assignable) to the path.
  void StorePath(const TPath& p, TEx e);
  void EmitPathPointerInto(const TPath& p, int reg);

  // values in registers
  void LoadInt(int r, int64_t v);
  // Puts a constant into register r.
  void LoadConst(const TEx& e, int r);
  // The value of e in some register (a variable's own register when it is one).
  int ValueReg(const TEx& e, TType* t);
  // Stores an expression (already converted to t) into register r.
  void StoreToReg(const TEx& e, TType* t, int r, bool allowRetarget = false);
  // Converts e to type t (integer width, integer to real, char to string...). Result may be a
  // constant or a register.
  TEx Convert(TEx e, TType* t);
  // A temporary copy of e that may be changed in place.
  int MakeTemp(const TEx& e);
  TEx ConvertConst(TEx e, TType* t);
  // Convert for a value consumed once (stored or passed): an Extended operation just emitted
  // whose result is converted to a Double or a Single stores its result in that type itself.
  TEx ConvertResult(TEx e, TType* t);
  int MaterialBool(TEx e);

  // conditions
  // Emits a jump (added to out) taken when e's truth equals `when`; falls through otherwise.
  void JumpIf(TEx& e, bool when, std::vector<int>& out);
  static TOp InvertJump(TOp op);
  TEx MakeCond(TOp cmp, int a, int b);
  TEx AsCond(TEx e);

  // operators
  TEx ConstEx(TType* t);
  TEx RegEx(TType* t, int r);
  TEx IntConst(int64_t v);
  TEx BoolConst(bool b);
  TEx Relation(TTok op, TEx l, TEx r, int line, int col);
  static int RelIndex(TTok op);
  static bool CmpResult(TTok op, int c);
  TType* IntResult(const TType* a, const TType* b);
  // The real type two operands are combined in (see ScriptCodeGen.cpp).
  TType* RealOperands(const TEx& l, const TEx& r);
  TEx Negate(TEx e, int line, int col);
  // An operand of an Extended operation: its register, or the index of a constant, and its kind
  // (TXOperandKind), so that integers, Doubles and constants need no conversion of their own.
  int ExtendedOperand(const TEx& e, int& kind);
  // Marks the instruction just emitted to hand its Extended result on (kXHandsOn) when it
  // computed l or r, a temporary that the Extended arithmetic about to be emitted consumes.
  void HandOn(const TEx& l, const TEx* r);
  // Emits the Extended operation op on l and r into a result register, which it returns.
  int EmitExtended(TOp op, const TEx& l, const TEx& r);
  TEx Binary(TTok op, TEx l, TEx r, int line, int col);
  TEx Cast(TEx e, TType* t, int line, int col);
  // Emits builtin `id` with the given argument expressions converted to the given types.
  TEx EmitBuiltin(TBuiltin id, const std::vector<std::pair<TEx, TType*>>& args, TType* result);

  // --- calls of built-in routines (ScriptBuiltins.cpp) --------------------------------------

  // Parses "(args)" of a built-in into consecutive registers; returns them as expressions.
  std::vector<TEx> BuiltinArgs(int line, int col, size_t minN, size_t maxN);
  TPath VarArgPath(int line, int col);
  TType* RequireType(const TEx& e, TKind k, int line, int col);
  TEx CallBuiltin(TBuiltinName b, int line, int col, bool statement);
  TEx FormatCall(int line, int col);

  // --- state --------------------------------------------------------------------------------

  TLexer Lex_;
  TScriptLimits Limits_;
  TToken Tok_;
  std::unique_ptr<TScriptProgram> Prog_;
  std::vector<std::unique_ptr<TType>> Types_;
  std::vector<std::unique_ptr<TFuncInfo>> Funcs_;
  std::unordered_map<std::string, TSym> Globals_;
  std::vector<std::unique_ptr<TRoutineScope>> Routines_;  // the routines being compiled, innermost last
  std::vector<std::unique_ptr<TWithScope>> Withs_;         // the with statements open, innermost last
  std::unordered_map<std::string, int> StrConsts_;
  std::vector<std::pair<int, TType*>> LocalInits_;
  std::vector<TLoopCtx> Loops_;
  std::vector<int> ExitJumps_;
  int CurFn_ = 0;
  int GlobalCount_ = 0;
  int Locals_ = 0, Top_ = 0, MaxTop_ = 0, StmtMax_ = 0;
  int LastDef_ = -1;
  int Depth_ = 0;
  int FinallyDepth_ = 0;
  bool ManagedTemps_ = false;
  // The routine being compiled may hold strings, arrays or sets in its frame (see TFunction).
  bool FrameObjects_ = false;
  int64_t FoldBytes_ = 0, PoolBytes_ = 0;

  TType *tByte_, *tShortInt_, *tWord_, *tSmallInt_, *tCardinal_, *tInteger_, *tInt64_;
  TType *tSingle_, *tDouble_, *tExtended_, *tRealConst_, *tBool_, *tChar_, *tString_, *tVoid_;

  friend struct TNest;
};

}  // namespace velk::script
