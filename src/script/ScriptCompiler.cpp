// The script compiler: a single pass from source text to byte code. The lexer feeds a recursive
// descent parser that checks types as it goes and emits register-machine code; constant
// expressions are folded. Nesting of statements, expressions and types is bounded, so that a
// hostile source gets a clean error instead of exhausting the stack.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "script/ScriptVM.h"
#include "tech/MiscUtils.h"
#include "tech/Resources.h"
#include "tech/Text.h"

namespace velk::script {

EScriptCompileError::EScriptCompileError(int line, int column, std::string text)
    : EVelkError(Format("Line %d, column %d: %s", line, column, text)),
      Line_(line),
      Column_(column),
      Text_(std::move(text)) {}

TScriptProgram::~TScriptProgram() = default;
void DestroyProgram(TScriptProgram* program) { delete program; }

std::vector<std::string> GlobalNames(const TScriptProgram& program) {
  std::vector<std::string> names;
  for (auto& g : program.Globals) names.push_back(g.Name);
  return names;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Lexer

enum TTok {
  tEOF, tIdent, tInt, tReal, tStr,
  tPlus, tMinus, tStar, tSlash, tEq, tNe, tLt, tLe, tGt, tGe, tAssign, tColon, tSemi, tComma,
  tDot, tDotDot, tLParen, tRParen, tLBrack, tRBrack, tCaret, tAt,
  // keywords
  kAnd, kArray, kBegin, kCase, kConst, kDiv, kDo, kDownto, kElse, kEnd, kExcept, kExit, kFinally,
  kFor, kForward, kFunction, kIf, kIn, kMod, kNot, kOf, kOr, kOut, kProcedure, kProgram, kRecord,
  kRepeat, kSet, kShl, kShr, kThen, kTo, kTry, kType, kUntil, kUses, kVar, kWhile, kXor,
  kBreak, kContinue,
};

const std::pair<const char*, TTok> kKeywords[] = {
    {"AND", kAnd}, {"ARRAY", kArray}, {"BEGIN", kBegin}, {"CASE", kCase}, {"CONST", kConst},
    {"DIV", kDiv}, {"DO", kDo}, {"DOWNTO", kDownto}, {"ELSE", kElse}, {"END", kEnd},
    {"EXCEPT", kExcept}, {"FINALLY", kFinally}, {"FOR", kFor}, {"FORWARD", kForward},
    {"FUNCTION", kFunction}, {"IF", kIf}, {"IN", kIn}, {"MOD", kMod}, {"NOT", kNot}, {"OF", kOf},
    {"OR", kOr}, {"OUT", kOut}, {"PROCEDURE", kProcedure}, {"PROGRAM", kProgram},
    {"RECORD", kRecord}, {"REPEAT", kRepeat}, {"SET", kSet}, {"SHL", kShl}, {"SHR", kShr},
    {"THEN", kThen}, {"TO", kTo}, {"TRY", kTry}, {"TYPE", kType}, {"UNTIL", kUntil},
    {"USES", kUses}, {"VAR", kVar}, {"WHILE", kWhile}, {"XOR", kXor},
};
// "exit", "break" and "continue" are handled as identifiers (they may be redeclared nowhere).

struct TToken {
  TTok T = tEOF;
  std::string Text;   // identifier as written / string bytes
  std::string Upper;  // identifier upper-cased
  int64_t I = 0;
  double D = 0;
  int Line = 1, Col = 1;
};

class TLexer {
 public:
  explicit TLexer(std::string_view src) : S_(src) {}

  [[noreturn]] void Fail(int line, int col, const std::string& text) {
    throw EScriptCompileError(line, col, text);
  }

  TToken Next() {
    SkipSpace();
    TToken t;
    t.Line = Line_;
    t.Col = Col();
    if (P_ >= S_.size()) return t;
    unsigned char c = S_[P_];
    if (IsAsciiLetter(c) || c == '_') {
      size_t b = P_;
      while (P_ < S_.size() && (IsAsciiLetter(S_[P_]) || IsAsciiDigit(S_[P_]) || S_[P_] == '_')) ++P_;
      t.Text = std::string(S_.substr(b, P_ - b));
      t.Upper = UpperCase(t.Text);
      t.T = tIdent;
      for (auto& kw : kKeywords)
        if (t.Upper == kw.first) t.T = kw.second;
      return t;
    }
    if (IsAsciiDigit(c)) return Number(t);
    if (c == '$') {
      ++P_;
      size_t b = P_;
      uint64_t v = 0;
      while (P_ < S_.size() && std::isxdigit(static_cast<unsigned char>(S_[P_]))) {
        if (v >> 60) Fail(t.Line, t.Col, "Integer constant too large");
        v = v * 16 + HexVal(S_[P_]);
        ++P_;
      }
      if (P_ == b) Fail(t.Line, t.Col, "Invalid hexadecimal number");
      t.T = tInt;
      t.I = int64_t(v);
      return t;
    }
    if (c == '\'' || c == '#') return String(t);
    ++P_;
    auto two = [&](char n, TTok yes, TTok no) {
      if (P_ < S_.size() && S_[P_] == n) {
        ++P_;
        return yes;
      }
      return no;
    };
    switch (c) {
      case '+': t.T = tPlus; break;
      case '-': t.T = tMinus; break;
      case '*': t.T = tStar; break;
      case '/': t.T = tSlash; break;
      case '=': t.T = tEq; break;
      case '<':
        if (P_ < S_.size() && S_[P_] == '>') {
          ++P_;
          t.T = tNe;
        } else {
          t.T = two('=', tLe, tLt);
        }
        break;
      case '>': t.T = two('=', tGe, tGt); break;
      case ':': t.T = two('=', tAssign, tColon); break;
      case ';': t.T = tSemi; break;
      case ',': t.T = tComma; break;
      case '.': t.T = two('.', tDotDot, tDot); break;
      case '(': t.T = tLParen; break;
      case ')': t.T = tRParen; break;
      case '[': t.T = tLBrack; break;
      case ']': t.T = tRBrack; break;
      case '^': t.T = tCaret; break;
      case '@': t.T = tAt; break;
      default:
        Fail(t.Line, t.Col, Format("Invalid character (code %d)", int(c)));
    }
    t.Text = std::string(S_.substr(size_t(t.Col - 1) + LineStart_, P_ - (size_t(t.Col - 1) + LineStart_)));
    return t;
  }

 private:
  static bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
  }
  int Col() const { return int(P_ - LineStart_) + 1; }
  void NewLine() {
    ++Line_;
    LineStart_ = P_;
  }

  void SkipSpace() {
    while (P_ < S_.size()) {
      char c = S_[P_];
      if (c == '\n') {
        ++P_;
        NewLine();
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++P_;
      } else if (c == '/' && P_ + 1 < S_.size() && S_[P_ + 1] == '/') {
        while (P_ < S_.size() && S_[P_] != '\n') ++P_;
      } else if (c == '{' || (c == '(' && P_ + 1 < S_.size() && S_[P_ + 1] == '*')) {
        int line = Line_, col = Col();
        bool brace = c == '{';
        P_ += brace ? 1 : 2;
        for (;;) {
          if (P_ >= S_.size()) Fail(line, col, "Unterminated comment");
          if (brace && S_[P_] == '}') {
            ++P_;
            break;
          }
          if (!brace && S_[P_] == '*' && P_ + 1 < S_.size() && S_[P_ + 1] == ')') {
            P_ += 2;
            break;
          }
          if (S_[P_] == '\n') {
            ++P_;
            NewLine();
          } else {
            ++P_;
          }
        }
      } else {
        break;
      }
    }
  }

  TToken Number(TToken& t) {
    size_t b = P_;
    while (P_ < S_.size() && IsAsciiDigit(S_[P_])) ++P_;
    bool real = false;
    if (P_ + 1 < S_.size() && S_[P_] == '.' && IsAsciiDigit(S_[P_ + 1])) {
      real = true;
      ++P_;
      while (P_ < S_.size() && IsAsciiDigit(S_[P_])) ++P_;
    }
    if (P_ < S_.size() && (S_[P_] == 'e' || S_[P_] == 'E')) {
      size_t q = P_ + 1;
      if (q < S_.size() && (S_[q] == '+' || S_[q] == '-')) ++q;
      if (q < S_.size() && IsAsciiDigit(S_[q])) {
        real = true;
        P_ = q;
        while (P_ < S_.size() && IsAsciiDigit(S_[P_])) ++P_;
      }
    }
    std::string_view text = S_.substr(b, P_ - b);
    if (real) {
      double d = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), d);
      if (r.ec != std::errc() || !std::isfinite(d)) Fail(t.Line, t.Col, "Invalid real constant");
      t.T = tReal;
      t.D = d;
    } else {
      uint64_t v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec != std::errc() || v > uint64_t(INT64_MAX)) Fail(t.Line, t.Col, "Integer constant too large");
      t.T = tInt;
      t.I = int64_t(v);
    }
    return t;
  }

  TToken String(TToken& t) {
    t.T = tStr;
    for (;;) {
      if (P_ < S_.size() && S_[P_] == '\'') {
        ++P_;
        for (;;) {
          if (P_ >= S_.size() || S_[P_] == '\n' || S_[P_] == '\r') Fail(t.Line, t.Col, "Unterminated string");
          if (S_[P_] == '\'') {
            if (P_ + 1 < S_.size() && S_[P_ + 1] == '\'') {
              t.Text += '\'';
              P_ += 2;
              continue;
            }
            ++P_;
            break;
          }
          t.Text += S_[P_++];
        }
      } else if (P_ < S_.size() && S_[P_] == '#') {
        ++P_;
        int64_t v = 0;
        size_t b = P_;
        if (P_ < S_.size() && S_[P_] == '$') {
          ++P_;
          b = P_;
          while (P_ < S_.size() && std::isxdigit(static_cast<unsigned char>(S_[P_])) && v < 0x10000) v = v * 16 + HexVal(S_[P_++]);
        } else {
          while (P_ < S_.size() && IsAsciiDigit(S_[P_]) && v < 0x10000) v = v * 10 + (S_[P_++] - '0');
        }
        if (P_ == b || v > 255) Fail(t.Line, t.Col, "Invalid character code");
        t.Text += char(v);
      } else {
        break;
      }
    }
    return t;
  }

  std::string_view S_;
  size_t P_ = 0;
  int Line_ = 1;
  size_t LineStart_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Types

enum TKind { tyInt, tyReal, tyBool, tyChar, tyString, tyEnum, tySet, tyArray, tyDynArray, tyRecord, tyVoid };

struct TType;
struct TField {
  std::string Upper;
  TType* Type;
};

struct TType {
  TKind Kind = tyVoid;
  std::string Name;
  int IntKind = ikS32;       // integers: storage kind
  bool Single = false;       // reals
  bool Subrange = false;
  int64_t Lo = 0, Hi = 0;    // ordinals: value range; static arrays: index bounds
  TType* Elem = nullptr;     // arrays: element; sets: base; static arrays: index type (IndexType)
  TType* IndexType = nullptr;
  std::vector<TField> Fields;
  std::vector<std::string> EnumNames;
  int32_t Layout = -1;       // aggregates: layout index; dynamic arrays: layout of elements
  int64_t Size = 0;          // SizeOf
};

bool IsOrdinal(const TType* t) {
  return t->Kind == tyInt || t->Kind == tyBool || t->Kind == tyChar || t->Kind == tyEnum;
}
bool IsManaged(const TType* t) {
  return t->Kind == tyString || t->Kind == tySet || t->Kind == tyArray || t->Kind == tyDynArray ||
         t->Kind == tyRecord;
}
bool IsAggregate(const TType* t) { return t->Kind == tyArray || t->Kind == tyRecord; }

int64_t IntKindLo(int k) {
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
int64_t IntKindHi(int k) {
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

// ---------------------------------------------------------------------------------------------
// Symbols

struct TConstVal {
  int64_t I = 0;
  double D = 0;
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
};

// Built-in routines known to the compiler.
enum TBuiltinName {
  bnIntToStr, bnStrToInt, bnStrToIntDef, bnStrToInt64, bnStrToInt64Def, bnStrToFloat, bnFloatToStr,
  bnCopy, bnLength, bnSetLength, bnDelete, bnInsert, bnPos, bnLowerCase, bnUpperCase, bnAnsiLowerCase,
  bnAnsiUpperCase, bnTrim, bnStringOfChar, bnReplicate, bnPadL, bnPadR, bnPadZ, bnChr, bnOrd, bnInc,
  bnDec, bnSucc, bnPred, bnLow, bnHigh, bnAbs, bnSqrt, bnSin, bnCos, bnPi, bnInt, bnTrunc, bnRound,
  bnGetArrayLength, bnSetArrayLength, bnInclude, bnExclude, bnSizeOf, bnRaiseException, bnRandom,
  bnRandomFloat, bnFloatToString, bnError, bnPower, bnExp, bnLn,
};

const std::pair<const char*, TBuiltinName> kBuiltinNames[] = {
    {"INTTOSTR", bnIntToStr}, {"STRTOINT", bnStrToInt}, {"STRTOINTDEF", bnStrToIntDef},
    {"STRTOINT64", bnStrToInt64}, {"STRTOINT64DEF", bnStrToInt64Def}, {"STRTOFLOAT", bnStrToFloat},
    {"FLOATTOSTR", bnFloatToStr}, {"COPY", bnCopy}, {"LENGTH", bnLength}, {"SETLENGTH", bnSetLength},
    {"DELETE", bnDelete}, {"INSERT", bnInsert}, {"POS", bnPos}, {"LOWERCASE", bnLowerCase},
    {"UPPERCASE", bnUpperCase}, {"ANSILOWERCASE", bnAnsiLowerCase}, {"ANSIUPPERCASE", bnAnsiUpperCase},
    {"TRIM", bnTrim}, {"STRINGOFCHAR", bnStringOfChar}, {"REPLICATE", bnReplicate}, {"PADL", bnPadL},
    {"PADR", bnPadR}, {"PADZ", bnPadZ}, {"CHR", bnChr}, {"ORD", bnOrd}, {"INC", bnInc}, {"DEC", bnDec},
    {"SUCC", bnSucc}, {"PRED", bnPred}, {"LOW", bnLow}, {"HIGH", bnHigh}, {"ABS", bnAbs},
    {"SQRT", bnSqrt}, {"SIN", bnSin}, {"COS", bnCos}, {"PI", bnPi}, {"INT", bnInt}, {"TRUNC", bnTrunc},
    {"ROUND", bnRound}, {"GETARRAYLENGTH", bnGetArrayLength}, {"SETARRAYLENGTH", bnSetArrayLength},
    {"INCLUDE", bnInclude}, {"EXCLUDE", bnExclude}, {"SIZEOF", bnSizeOf},
    {"RAISEEXCEPTION", bnRaiseException}, {"RANDOM", bnRandom}, {"RANDOMFLOAT", bnRandomFloat},
    {"FLOATTOSTRING", bnFloatToString}, {"ERROR", bnError}, {"POWER", bnPower}, {"EXP", bnExp},
    {"LN", bnLn},
};

struct TSym {
  TSymKind Kind;
  std::string Name;
  TType* Type = nullptr;
  TConstVal Const;           // constants
  TStorage Storage = stReg;  // variables
  int Slot = 0;
  bool ReadOnly = false;     // const parameters
  TFuncInfo* Func = nullptr;
  TBuiltinName Builtin = bnIntToStr;
  bool IsResult = false;
};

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
};

struct TPath {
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

// ---------------------------------------------------------------------------------------------
// The compiler

class TCompiler {
 public:
  TCompiler(std::string_view src, const TScriptLimits& limits) : Lex_(src), Limits_(limits) {
    Prog_ = std::make_unique<TScriptProgram>();
    InitTypes();
  }

  std::unique_ptr<TScriptProgram> Compile() {
    Advance();
    Prog_->Functions.emplace_back();
    Prog_->Functions[0].Name = "main";
    ParseProgram();
    return std::move(Prog_);
  }

 private:
  // --- infrastructure ---------------------------------------------------------------------

  [[noreturn]] void Fail(const std::string& text) { throw EScriptCompileError(Tok_.Line, Tok_.Col, text); }
  [[noreturn]] void FailAt(int line, int col, const std::string& text) {
    throw EScriptCompileError(line, col, text);
  }

  void Advance() { Tok_ = Lex_.Next(); }
  bool Accept(TTok t) {
    if (Tok_.T != t) return false;
    Advance();
    return true;
  }
  static const char* TokName(TTok t) {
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
  std::string TokDesc() const {
    switch (Tok_.T) {
      case tEOF: return "end of text";
      case tIdent: return "\"" + Tok_.Text + "\"";
      case tInt: return "number";
      case tReal: return "number";
      case tStr: return "string";
      default: return "\"" + Tok_.Text + "\"";
    }
  }
  void Expect(TTok t) {
    if (Tok_.T != t) Fail(Format("%s expected but %s found", TokName(t), TokDesc()));
    Advance();
  }
  std::string ExpectIdent() {
    if (Tok_.T != tIdent) Fail(Format("Identifier expected but %s found", TokDesc()));
    std::string s = Tok_.Text;
    Advance();
    return s;
  }

  // Guards recursion of the parser: both a counted limit and the thread's stack.
  struct TNest {
    TCompiler& C;
    explicit TNest(TCompiler& c) : C(c) {
      if (++C.Depth_ > C.Limits_.MaxNesting) C.Fail("Program nested too deeply");
      if (StackRemaining() < 256 * 1024) C.Fail("Program nested too deeply");
    }
    ~TNest() { --C.Depth_; }
  };

  TFunction& Fn() { return Prog_->Functions[CurFn_]; }
  int Pc() { return int(Fn().Code.size()); }
  int Emit(TOp op, int a = 0, int b = 0, int c = 0, int x = 0) {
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
  // An instruction that only writes register A (may be retargeted).
  int EmitDef(TOp op, int a, int b = 0, int c = 0, int x = 0) {
    int pc = Emit(op, a, b, c, x);
    LastDef_ = pc;
    return pc;
  }
  void PatchHere(int pc) { PatchTo(pc, Pc()); }
  void PatchTo(int pc, int target) {
    TInstr& in = Fn().Code[pc];
    switch (in.Op) {
      case opJmp:
      case opLeave: in.A = target; break;
      case opJt:
      case opJf: in.B = target; break;
      default: in.C = target; break;
    }
    LastDef_ = -1;
  }
  void PatchList(std::vector<int>& list, int target) {
    for (int pc : list) PatchTo(pc, target);
    list.clear();
  }
  void Label() { LastDef_ = -1; }

  // Bounds the work of folding string constants (a hostile text could make it quadratic).
  void FoldWork(size_t bytes) {
    FoldBytes_ += int64_t(bytes);
    if (FoldBytes_ > (int64_t(256) << 20)) Fail("Program too complex");
  }

  // Moves the jumps of src into dst (order is irrelevant for patching).
  static void MoveJumps(std::vector<int>& dst, std::vector<int>& src) {
    if (dst.size() < src.size()) dst.swap(src);
    dst.insert(dst.end(), src.begin(), src.end());
    src.clear();
  }

  int AllocTemp() {
    int r = Top_++;
    if (Top_ > MaxTop_) MaxTop_ = Top_;
    if (Top_ > StmtMax_) StmtMax_ = Top_;
    if (Top_ > 60000) Fail("Expression too complex");
    return r;
  }
  void FreeTo(int mark) { Top_ = mark; }
  // The register for the result of an operation on registers a and b: the lower of them when it is
  // a temporary (whatever lies above it is spent), so that long expressions need few registers.
  int ResultReg(int a, int b) {
    int reuse = Top_;
    if (a >= Locals_) reuse = std::min(reuse, a);
    if (b >= Locals_) reuse = std::min(reuse, b);
    FreeTo(reuse);
    return AllocTemp();
  }
  void NoteManagedTemp(int reg) {
    if (reg >= Locals_) ManagedTemps_ = true;
  }

  int AddConst(const TValue& v) {
    Prog_->Constants.push_back(v);
    if (Prog_->Constants.size() > (1u << 22)) Fail("Too many constants");
    return int(Prog_->Constants.size() - 1);
  }
  int StrConst(const std::string& s) {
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

  // --- types ------------------------------------------------------------------------------

  TType* NewType(TKind k, const std::string& name = "") {
    Types_.push_back(std::make_unique<TType>());
    TType* t = Types_.back().get();
    t->Kind = k;
    t->Name = name;
    return t;
  }
  TType* IntType(const std::string& name, int ik, int64_t size) {
    TType* t = NewType(tyInt, name);
    t->IntKind = ik;
    t->Lo = IntKindLo(ik);
    t->Hi = IntKindHi(ik);
    t->Size = size;
    return t;
  }

  void InitTypes() {
    tByte_ = IntType("Byte", ikU8, 1);
    tShortInt_ = IntType("ShortInt", ikS8, 1);
    tWord_ = IntType("Word", ikU16, 2);
    tSmallInt_ = IntType("SmallInt", ikS16, 2);
    tCardinal_ = IntType("Cardinal", ikU32, 4);
    tInteger_ = IntType("Integer", ikS32, 4);
    tInt64_ = IntType("Int64", ikS64, 8);
    tSingle_ = NewType(tyReal, "Single");
    tSingle_->Single = true;
    tSingle_->Size = 4;
    tDouble_ = NewType(tyReal, "Double");
    tDouble_->Size = 8;
    tExtended_ = NewType(tyReal, "Extended");
    tExtended_->Size = 10;
    tBool_ = NewType(tyBool, "Boolean");
    tBool_->Hi = 1;
    tBool_->Size = 1;
    tChar_ = NewType(tyChar, "Char");
    tChar_->Hi = 255;
    tChar_->Size = 1;
    tString_ = NewType(tyString, "String");
    tString_->Size = 4;
    tVoid_ = NewType(tyVoid, "");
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
    for (auto& b : kBuiltinNames) {
      TSym s;
      s.Kind = skBuiltin;
      s.Name = b.first;
      s.Builtin = b.second;
      Globals_[b.first] = s;
    }
    TSym t;
    t.Kind = skConst;
    t.Type = tBool_;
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

  static bool SameType(const TType* a, const TType* b) {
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
  // Same representation (no conversion needed between elements).
  static bool ExactType(const TType* a, const TType* b) {
    if (a == b) return true;
    if (a->Kind != b->Kind) return false;
    if (a->Kind == tyInt) return a->IntKind == b->IntKind;
    if (a->Kind == tyReal) return a->Single == b->Single;
    if (a->Kind == tyRecord) return false;
    return SameType(a, b);
  }
  static const TType* BaseEnum(const TType* t) {
    while (t->Subrange && t->Elem) t = t->Elem;
    return t;
  }

  // --- program structure ------------------------------------------------------------------

  void ParseProgram() {
    if (Accept(kProgram)) {
      ExpectIdent();
      Expect(tSemi);
    }
    if (Tok_.T == kUses) {
      Advance();
      for (;;) {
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
    CurFn_ = 0;
    InFunction_ = false;
    Declarations(true);
    // main block
    Expect(kBegin);
    CurFn_ = 0;
    InFunction_ = false;
    Locals_ = GlobalCount_;
    Top_ = MaxTop_ = Locals_;
    StatementList(kEnd);
    Expect(kEnd);
    Expect(tDot);
    for (int pc : ExitJumps_) PatchTo(pc, Pc());
    ExitJumps_.clear();
    Emit(opRet);
    // Initialise aggregate globals before the main block runs.
    std::vector<TInstr> init;
    for (size_t i = 0; i < Prog_->Globals.size(); ++i) {
      if (Prog_->Globals[i].Layout >= 0) {
        TInstr in;
        in.Op = opNewAgg;
        in.A = int(i);
        in.B = Prog_->Globals[i].Layout;
        init.push_back(in);
      }
    }
    InsertPrologue(Prog_->Functions[0], init);
    Prog_->Functions[0].FrameSize = MaxTop_ + 1;
    for (auto& f : Funcs_)
      if (!f->Defined) FailAt(f->DeclLine, f->DeclCol, Format("Unsatisfied forward declaration \"%s\"", f->Name));
  }

  // Inserts instructions at the start of a function, moving jump targets and regions.
  static void InsertPrologue(TFunction& f, const std::vector<TInstr>& init) {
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

  void Declarations(bool global) {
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
        do VarDecl(global); while (Tok_.T == tIdent);
      } else if (Tok_.T == kProcedure || Tok_.T == kFunction) {
        if (!global) Fail("Nested routines are not supported");
        RoutineDecl();
      } else {
        break;
      }
    }
  }

  std::unordered_map<std::string, TSym>& Scope() { return InFunction_ ? LocalsMap_ : Globals_; }

  void Declare(const std::string& name, TSym sym, int line, int col) {
    std::string up = UpperCase(name);
    auto& sc = Scope();
    if (sc.count(up) && sc[up].Kind != skBuiltin) FailAt(line, col, Format("Duplicate identifier \"%s\"", name));
    if (InFunction_ && CurFunc_ && up == CurFunc_->Upper) FailAt(line, col, Format("Duplicate identifier \"%s\"", name));
    sym.Name = name;
    sc[up] = std::move(sym);
  }

  const TSym* Lookup(const std::string& upper) {
    if (InFunction_) {
      auto it = LocalsMap_.find(upper);
      if (it != LocalsMap_.end()) return &it->second;
    }
    auto it = Globals_.find(upper);
    if (it != Globals_.end()) return &it->second;
    return nullptr;
  }

  void ConstDecl() {
    int line = Tok_.Line, col = Tok_.Col;
    std::string name = ExpectIdent();
    TType* declared = nullptr;
    if (Accept(tColon)) declared = ParseType();
    Expect(tEq);
    if (declared && declared->Kind == tyArray) {
      ArrayConst(name, declared, line, col);
      return;
    }
    TEx e = ConstExpr();
    if (declared) e = ConvertConst(e, declared);
    Expect(tSemi);
    TSym s;
    s.Kind = skConst;
    s.Type = e.Type;
    s.Const = e.C;
    Declare(name, s, line, col);
  }

  // "Name: array[a..b] of T = (v1, v2, ...)": a read-only global filled before the main block.
  void ArrayConst(const std::string& name, TType* t, int line, int col) {
    if (InFunction_) FailAt(line, col, "Array constants are allowed only at the program level");
    TType* et = t->Elem;
    if (IsManaged(et) && et->Kind != tyString) FailAt(line, col, "Unsupported constant type");
    Expect(tLParen);
    int64_t count = t->Hi - t->Lo + 1;
    int slot = GlobalCount_;
    TSym s;
    s.Kind = skVar;
    s.Type = t;
    s.Storage = stGlobal;
    s.Slot = slot;
    s.ReadOnly = true;
    Declare(name, s, line, col);
    ++GlobalCount_;
    TGlobalInfo g;
    g.Name = name;
    g.TypeName = t->Name;
    g.Layout = t->Layout;
    Prog_->Globals.push_back(g);
    for (int64_t i = 0; i < count; ++i) {
      if (i) Expect(tComma);
      int l2 = Tok_.Line, c2 = Tok_.Col;
      TEx e = ConstExpr();
      if (!Assignable(e, et)) FailAt(l2, c2, "Type mismatch");
      e = ConvertConst(std::move(e), et);
      TValue k;
      int kidx;
      if (et->Kind == tyString) {
        kidx = StrConst(e.C.S);
      } else {
        if (et->Kind == tyReal) k.D = e.C.D;
        else k.I = e.C.I;
        kidx = AddConst(k);
      }
      Emit(opInitElem, slot, int(i), kidx);
    }
    Expect(tRParen);
    Expect(tSemi);
  }

  TEx ConstExpr() {
    int line = Tok_.Line, col = Tok_.Col;
    int mark = Top_;
    int pc = Pc();
    TEx e = Expression();
    if (e.Kind != exConst || Pc() != pc) FailAt(line, col, "Constant expression expected");
    FreeTo(mark);
    return e;
  }

  int64_t ConstOrdinal(TType** type = nullptr) {
    int line = Tok_.Line, col = Tok_.Col;
    TEx e = ConstExpr();
    if (!IsOrdinal(e.Type)) FailAt(line, col, "Ordinal constant expected");
    if (type) *type = e.Type;
    return e.C.I;
  }

  void TypeDecl() {
    int line = Tok_.Line, col = Tok_.Col;
    std::string name = ExpectIdent();
    Expect(tEq);
    TType* t = ParseType();
    if (t->Name.empty()) t->Name = name;
    Expect(tSemi);
    TSym s;
    s.Kind = skType;
    s.Type = t;
    Declare(name, s, line, col);
  }

  TType* ParseType() {
    TNest nest(*this);
    if (Tok_.T == tIdent) {
      const TSym* s = Lookup(Tok_.Upper);
      if (s && s->Kind == skType) {
        Advance();
        return s->Type;
      }
    }
    if (Tok_.T == tLParen) {  // enumeration
      Advance();
      TType* t = NewType(tyEnum);
      t->Size = 1;
      int64_t n = 0;
      std::vector<std::pair<std::string, std::pair<int, int>>> names;
      for (;;) {
        int line = Tok_.Line, col = Tok_.Col;
        std::string name = ExpectIdent();
        if (n >= 256) FailAt(line, col, "Too many enumeration values");
        names.push_back({name, {line, col}});
        t->EnumNames.push_back(name);
        ++n;
        if (!Accept(tComma)) break;
      }
      Expect(tRParen);
      t->Lo = 0;
      t->Hi = n - 1;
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
          for (auto& f : t->Fields)
            if (f.Upper == up) FailAt(n.second.first, n.second.second, Format("Duplicate identifier \"%s\"", n.first));
          t->Fields.push_back({up, ft});
          lay.ElemLayouts.push_back(IsAggregate(ft) ? ft->Layout : -1);
          t->Size += ft->Size;
          if (t->Fields.size() > 1000) Fail("Record too large");
        }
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
    t->Name.clear();
    t->Subrange = true;
    t->Elem = lt->Kind == tyEnum ? const_cast<TType*>(BaseEnum(lt)) : nullptr;
    t->Lo = lo;
    t->Hi = hi;
    if (t->Kind == tyInt) {
      static const int kinds[] = {ikU8, ikS8, ikU16, ikS16, ikU32, ikS32, ikS64};
      for (int k : kinds)
        if (lo >= IntKindLo(k) && hi <= IntKindHi(k)) {
          t->IntKind = k;
          break;
        }
      t->Size = t->IntKind <= ikU8 ? 1 : t->IntKind <= ikU16 ? 2 : t->IntKind <= ikU32 ? 4 : 8;
    }
    return t;
  }

  void CheckAggregateSize(int64_t size) {
    if (size > Limits_.MaxMemory / 2) Fail("Data type too large");
  }

  int AddLayout(TLayout lay) {
    Prog_->Layouts.push_back(std::move(lay));
    return int(Prog_->Layouts.size() - 1);
  }

  TType* StaticArrayRest() {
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
    int64_t esize = std::max<int64_t>(elem->Size, 1);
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

  void VarDecl(bool global) {
    std::vector<std::pair<std::string, std::pair<int, int>>> names;
    for (;;) {
      int line = Tok_.Line, col = Tok_.Col;
      names.push_back({ExpectIdent(), {line, col}});
      if (!Accept(tComma)) break;
    }
    Expect(tColon);
    TType* t = ParseType();
    Expect(tSemi);
    for (auto& n : names) {
      TSym s;
      s.Kind = skVar;
      s.Type = t;
      if (global) {
        s.Storage = stGlobal;
        s.Slot = GlobalCount_++;
        if (GlobalCount_ > 30000) Fail("Too many variables");
        TGlobalInfo g;
        g.Name = n.first;
        g.TypeName = t->Name;
        g.Layout = IsAggregate(t) ? t->Layout : -1;
        switch (t->Kind) {
          case tyInt: g.Use = TGlobalUse::Integer; break;
          case tyReal: g.Use = TGlobalUse::Float; break;
          case tyString: g.Use = TGlobalUse::String; break;
          case tyChar: g.Use = t->Subrange ? TGlobalUse::Char : TGlobalUse::Char; break;
          default: g.Use = TGlobalUse::Skip; break;
        }
        if (g.TypeName.empty()) g.TypeName = t->Kind == tyInt ? "Integer" : "";
        Prog_->Globals.push_back(g);
      } else {
        s.Storage = stReg;
        s.Slot = Locals_++;
        if (Locals_ > 30000) Fail("Too many variables");
        LocalInits_.push_back({s.Slot, t});
      }
      Declare(n.first, s, n.second.first, n.second.second);
    }
  }

  void RoutineDecl() {
    bool isFunc = Tok_.T == kFunction;
    Advance();
    int line = Tok_.Line, col = Tok_.Col;
    std::string name = ExpectIdent();
    auto fi = std::make_unique<TFuncInfo>();
    fi->Name = name;
    fi->Upper = UpperCase(name);
    fi->DeclLine = line;
    fi->DeclCol = col;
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
    auto it = Globals_.find(fi->Upper);
    if (it != Globals_.end() && it->second.Kind == skFunc && !it->second.Func->Defined) {
      f = it->second.Func;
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
      Prog_->Functions.back().ParamCount = int(f->Params.size());
      Prog_->Functions.back().HasResult = f->Result != nullptr;
      TSym s;
      s.Kind = skFunc;
      s.Func = f;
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

  void RoutineBody(TFuncInfo* f) {
    CurFn_ = f->Index;
    InFunction_ = true;
    CurFunc_ = f;
    LocalsMap_.clear();
    LocalInits_.clear();
    Locals_ = 0;
    for (auto& p : f->Params) {
      TSym s;
      s.Kind = skVar;
      s.Type = p.Type;
      s.Storage = (p.Mode == pmVar || p.Mode == pmOut) ? stPtr : stReg;
      s.ReadOnly = p.Mode == pmConst;
      s.Slot = Locals_++;
      if (LocalsMap_.count(p.Upper)) Fail(Format("Duplicate identifier \"%s\"", p.Upper));
      s.Name = p.Upper;
      LocalsMap_[p.Upper] = s;
    }
    int resultSlot = Locals_++;
    if (f->Result) {
      TSym s;
      s.Kind = skVar;
      s.Type = f->Result;
      s.Storage = stReg;
      s.Slot = resultSlot;
      s.IsResult = true;
      s.Name = "Result";
      LocalsMap_["RESULT"] = s;
      LocalInits_.push_back({resultSlot, f->Result});
    }
    Declarations(false);
    Top_ = MaxTop_ = Locals_;
    Expect(kBegin);
    Emit(opTick);
    StatementList(kEnd);
    Expect(kEnd);
    Expect(tSemi);
    int retPc = Pc();
    for (int pc : ExitJumps_) PatchTo(pc, retPc);
    ExitJumps_.clear();
    Emit(opRet);
    std::vector<TInstr> init;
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
    CurFn_ = 0;
    InFunction_ = false;
    CurFunc_ = nullptr;
    LocalsMap_.clear();
  }

  // --- statements -------------------------------------------------------------------------

  void StatementList(TTok end) {
    for (;;) {
      Statement();
      if (Accept(tSemi)) continue;
      if (Tok_.T == end || Tok_.T == kExcept || Tok_.T == kFinally || Tok_.T == kUntil) break;
      if (Tok_.T == kEnd || Tok_.T == tEOF) break;
      Fail(Format("\";\" expected but %s found", TokDesc()));
    }
  }

  // Ends a statement: temporaries go back and those that held strings or arrays are emptied.
  void EndStatement(int mark, int outerMax) {
    if (ManagedTemps_ && StmtMax_ > mark) Emit(opClear, mark, StmtMax_);
    ManagedTemps_ = false;
    FreeTo(mark);
    StmtMax_ = std::max(StmtMax_, outerMax);
  }

  void Statement() {
    TNest nest(*this);
    int mark = Top_;
    int outerMax = StmtMax_;
    StmtMax_ = Top_;
    switch (Tok_.T) {
      case kBegin:
        Advance();
        StatementList(kEnd);
        Expect(kEnd);
        break;
      case kIf: IfStatement(); break;
      case kWhile: WhileStatement(); break;
      case kRepeat: RepeatStatement(); break;
      case kFor: ForStatement(); break;
      case kCase: CaseStatement(); break;
      case kTry: TryStatement(); break;
      case tIdent: SimpleStatement(); break;
      case tSemi:
      case kEnd:
      case kUntil:
      case kElse:
      case kExcept:
      case kFinally: break;  // empty statement
      default: Fail(Format("Statement expected but %s found", TokDesc()));
    }
    EndStatement(mark, outerMax);
  }

  void Condition(std::vector<int>& falseJumps) {
    int line = Tok_.Line, col = Tok_.Col;
    int mark = Top_;
    TEx e = Expression();
    if (e.Type->Kind != tyBool) FailAt(line, col, "Boolean expression expected");
    JumpIf(e, false, falseJumps);
    FreeTo(mark);
  }

  void IfStatement() {
    Advance();
    std::vector<int> f;
    Condition(f);
    Expect(kThen);
    Statement();
    if (Accept(kElse)) {
      int j = Emit(opJmp);
      PatchList(f, Pc());
      Statement();
      PatchHere(j);
    } else {
      PatchList(f, Pc());
    }
  }

  void WhileStatement() {
    Advance();
    int top = Pc();
    Label();
    std::vector<int> f;
    Condition(f);
    Expect(kDo);
    Loops_.push_back({{}, {}, FinallyDepth_});
    Statement();
    Emit(opJmp, top);
    int end = Pc();
    PatchList(f, end);
    TLoopCtx ctx = std::move(Loops_.back());
    Loops_.pop_back();
    PatchList(ctx.Breaks, end);
    PatchList(ctx.Continues, top);
  }

  void RepeatStatement() {
    Advance();
    int top = Pc();
    Label();
    Loops_.push_back({{}, {}, FinallyDepth_});
    StatementList(kUntil);
    Expect(kUntil);
    int condPc = Pc();
    Label();
    std::vector<int> f;
    Condition(f);
    PatchList(f, top);
    TLoopCtx ctx = std::move(Loops_.back());
    Loops_.pop_back();
    PatchList(ctx.Breaks, Pc());
    PatchList(ctx.Continues, condPc);
  }

  void ForStatement() {
    Advance();
    int line = Tok_.Line, col = Tok_.Col;
    TPath v = ParsePath();
    if (!v.Steps.empty() || !IsOrdinal(v.Type)) FailAt(line, col, "Invalid loop variable");
    if (v.ReadOnly) FailAt(line, col, "Cannot assign to a constant");
    Expect(tAssign);
    int mark = Top_;
    TEx start = Expression();
    CheckAssignable(start, v.Type, line, col);
    bool down = false;
    if (Accept(kDownto)) down = true;
    else Expect(kTo);
    StorePath(v, start);
    FreeTo(mark);
    TEx lim = Expression();
    CheckAssignable(lim, v.Type, line, col);
    int limReg = AllocTemp();  // kept for the whole loop
    StoreToReg(Convert(lim, v.Type), v.Type, limReg);
    Expect(kDo);
    // loop variable in a register: the counter is the variable itself
    int varReg;
    bool direct = v.Base == stReg;
    if (direct) {
      varReg = v.Slot;
    } else {
      varReg = AllocTemp();
      TEx cur = ReadPath(v);
      StoreToReg(cur, v.Type, varReg);
    }
    int skip = Emit(down ? opJLt : opJGt, varReg, limReg, 0);
    int body = Pc();
    Label();
    Loops_.push_back({{}, {}, FinallyDepth_});
    if (direct) {
      Statement();
    } else {
      // write the counter to the variable, run the body, read it back
      TEx cur;
      cur.Kind = exReg;
      cur.Type = v.Type;
      cur.Reg = varReg;
      StorePath(v, cur);
      Statement();
      TEx back = ReadPath(v);
      StoreToReg(back, v.Type, varReg);
    }
    int contPc = Pc();
    Emit(down ? opForDown : opForUp, varReg, limReg, body);
    int end = Pc();
    PatchTo(skip, end);
    TLoopCtx ctx = std::move(Loops_.back());
    Loops_.pop_back();
    PatchList(ctx.Breaks, end);
    PatchList(ctx.Continues, contPc);
    FreeTo(mark);
  }

  void CaseStatement() {
    Advance();
    int line = Tok_.Line, col = Tok_.Col;
    int mark = Top_;
    TEx sel = Expression();
    if (!IsOrdinal(sel.Type)) FailAt(line, col, "Ordinal expression expected");
    int selReg = AllocTemp();
    StoreToReg(sel, sel.Type, selReg);
    Expect(kOf);
    std::vector<int> ends;
    while (Tok_.T != kElse && Tok_.T != kEnd) {
      std::vector<int> toBody;
      for (;;) {
        int l2 = Tok_.Line, c2 = Tok_.Col;
        TType* lt = nullptr;
        int64_t lo = ConstOrdinal(&lt);
        if (!SameType(lt, sel.Type) && !(lt->Kind == tyChar && sel.Type->Kind == tyChar))
          FailAt(l2, c2, "Type mismatch");
        if (Accept(tDotDot)) {
          int64_t hi = ConstOrdinal();
          int skip = EmitCmpImm(opJLtI, selReg, lo);
          toBody.push_back(EmitCmpImm(opJLeI, selReg, hi));
          PatchHere(skip);
        } else {
          toBody.push_back(EmitCmpImm(opJEqI, selReg, lo));
        }
        if (!Accept(tComma)) break;
      }
      Expect(tColon);
      int next = Emit(opJmp);
      PatchList(toBody, Pc());
      Statement();
      ends.push_back(Emit(opJmp));
      PatchHere(next);
      if (!Accept(tSemi)) break;
    }
    if (Accept(kElse)) {
      StatementList(kEnd);
    }
    Expect(kEnd);
    PatchList(ends, Pc());
    FreeTo(mark);
  }

  // Compare-with-immediate jump; large constants go through a register.
  int EmitCmpImm(TOp op, int reg, int64_t k) {
    if (k >= INT32_MIN && k <= INT32_MAX) return Emit(op, reg, int(k), 0);
    int r = AllocTemp();
    LoadInt(r, k);
    return Emit(TOp(op - opJEqI + opJEq), reg, r, 0);
  }

  void TryStatement() {
    Advance();
    int start = Pc();
    Label();
    int stateSlot = AllocTemp();
    AllocTemp();
    // The kind of block is known only at its end, so break, continue and exit inside either
    // kind leave through opLeave (which runs finally blocks and merely jumps past except blocks).
    ++FinallyDepth_;
    StatementList(kEnd);
    --FinallyDepth_;
    if (Accept(kExcept)) {
      int jmp = Emit(opJmp);
      int end = Pc();
      int handler = Pc();
      Label();
      StatementList(kEnd);
      Expect(kEnd);
      PatchHere(jmp);
      AddRegion(start, end, handler, false, stateSlot);
    } else if (Accept(kFinally)) {
      int end = Pc();
      // normal path: state "none"
      Emit(opLoadI, stateSlot, 0);
      int handler = Pc();
      Label();
      StatementList(kEnd);
      Expect(kEnd);
      Emit(opEndFinally, stateSlot);
      AddRegion(start, end, handler, true, stateSlot);
    } else {
      Fail(Format("\"except\" or \"finally\" expected but %s found", TokDesc()));
    }
    // the state registers live until the end of the statement: they are above its mark only
  }

  void AddRegion(int start, int end, int handler, bool fin, int slot) {
    TRegion r;
    r.Start = start;
    r.End = end;
    r.Handler = handler;
    r.Finally = fin;
    r.StateSlot = slot;
    // inner regions close first, so appending keeps the list innermost first
    Fn().Regions.push_back(r);
  }

  void SimpleStatement() {
    int line = Tok_.Line, col = Tok_.Col;
    const TSym* s = Lookup(Tok_.Upper);
    if (!s && (Tok_.Upper == "EXIT" || Tok_.Upper == "BREAK" || Tok_.Upper == "CONTINUE")) {
      std::string w = Tok_.Upper;
      Advance();
      if (w == "EXIT") {
        if (Accept(tLParen)) Expect(tRParen);
        if (FinallyDepth_ > 0) ExitJumps_.push_back(Emit(opLeave));
        else Emit(opRet);
        return;
      }
      if (Loops_.empty()) FailAt(line, col, Format("\"%s\" outside of a loop", w == "BREAK" ? "Break" : "Continue"));
      TLoopCtx& loop = Loops_.back();
      int pc = Emit(FinallyDepth_ > loop.FinallyDepth ? opLeave : opJmp);
      (w == "BREAK" ? loop.Breaks : loop.Continues).push_back(pc);
      return;
    }
    if (!s) Fail(Format("Unknown identifier \"%s\"", Tok_.Text));
    if (s->Kind == skFunc) {
      // function name on the left of ":=" inside itself sets the result
      if (InFunction_ && CurFunc_ == s->Func && CurFunc_->Result) {
        Advance();
        if (Tok_.T == tAssign) {
          Advance();
          const TSym& r = LocalsMap_["RESULT"];
          TPath p;
          p.Type = r.Type;
          p.Base = stReg;
          p.Slot = r.Slot;
          Assign(p, line, col);
          return;
        }
        CallUser(s->Func, line, col, true);
        return;
      }
      Advance();
      CallUser(s->Func, line, col, true);
      return;
    }
    if (s->Kind == skBuiltin) {
      Advance();
      CallBuiltin(s->Builtin, line, col, true);
      return;
    }
    if (s->Kind != skVar) Fail(Format("Variable expected: \"%s\"", Tok_.Text));
    TPath p = ParsePath();
    if (Tok_.T != tAssign) Fail(Format("\":=\" expected but %s found", TokDesc()));
    Advance();
    if (p.ReadOnly) FailAt(line, col, "Cannot assign to a constant");
    Assign(p, line, col);
  }

  void Assign(TPath& p, int line, int col) {
    // s := s + ... appends in place
    if (p.Steps.empty() && p.Type->Kind == tyString && Tok_.T == tIdent) {
      const TSym* s = Lookup(Tok_.Upper);
      TStorage base = s && s->Storage == stGlobal && !InFunction_ ? stReg : s ? s->Storage : stPtr;
      if (s && s->Kind == skVar && base == p.Base && s->Slot == p.Slot) {
        TLexer saveLex = Lex_;
        TToken saveTok = Tok_;
        Advance();
        if (Tok_.T == tPlus) {
          AppendChain(p, line, col);
          return;
        }
        Lex_ = saveLex;
        Tok_ = saveTok;
      }
    }
    TEx e = Expression();
    CheckAssignable(e, p.Type, line, col);
    StorePath(p, e);
  }

  void AppendChain(const TPath& target, int line, int col) {
    std::vector<TEx> parts;
    while (Accept(tPlus)) {
      int l2 = Tok_.Line, c2 = Tok_.Col;
      TEx t = Term();
      if (t.Type->Kind != tyString && t.Type->Kind != tyChar) FailAt(l2, c2, "Type mismatch");
      if (t.Kind == exConst) {
        parts.push_back(t);
      } else {
        // keep the value in a register of its own until all parts are computed
        if (!t.Temp) {
          int r = AllocTemp();
          StoreToReg(t, t.Type, r);
          t.Kind = exReg;
          t.Reg = r;
          t.Temp = true;
        }
        parts.push_back(t);
      }
    }
    if (Tok_.T != tSemi && Tok_.T != kEnd && Tok_.T != kElse && Tok_.T != kUntil && Tok_.T != kExcept &&
        Tok_.T != kFinally && Tok_.T != tEOF)
      FailAt(line, col, "Type mismatch");
    // the target: its own register, or a pointer to the global or var parameter
    int slot = target.Slot;
    bool viaPtr = target.Base != stReg;
    if (viaPtr) {
      slot = AllocTemp();
      if (target.Base == stGlobal) Emit(opLeaG, slot, target.Slot);
      else Emit(opMovN, slot, target.Slot);
    }
    TOp appendS = viaPtr ? opAppendP : opAppend, appendC = viaPtr ? opAppendCP : opAppendC;
    for (auto& t : parts) {
      int r;
      if (t.Kind == exConst) {
        if (t.Type->Kind == tyChar) {
          r = AllocTemp();
          EmitDef(opLoadI, r, int(t.C.I));
          Emit(appendC, slot, r);
        } else {
          r = AllocTemp();
          EmitDef(opLoadK, r, StrConst(t.C.S));
          NoteManagedTemp(r);
          Emit(appendS, slot, r);
        }
      } else {
        Emit(t.Type->Kind == tyChar ? appendC : appendS, slot, t.Reg);
      }
    }
  }

  void CheckAssignable(const TEx& e, TType* target, int line, int col) {
    if (!Assignable(e, target)) FailAt(line, col, Format("Type mismatch: %s cannot be assigned to %s", TypeName(e.Type), TypeName(target)));
  }

  bool Assignable(const TEx& e, TType* target) {
    TType* s = e.Type;
    switch (target->Kind) {
      case tyInt: return s->Kind == tyInt;
      case tyReal: return s->Kind == tyInt || s->Kind == tyReal;
      case tyString: return s->Kind == tyString || s->Kind == tyChar;
      case tyChar:
        return s->Kind == tyChar || (e.Kind == exConst && s->Kind == tyString && e.C.S.size() == 1);
      case tyBool: return s->Kind == tyBool;
      case tyEnum: return s->Kind == tyEnum && BaseEnum(s) == BaseEnum(target);
      case tySet: return s->Kind == tySet && (s->Elem == nullptr || SameType(s->Elem, target->Elem));
      case tyDynArray:
      case tyArray: return SameType(s, target);
      case tyRecord: return s == target;
      default: return false;
    }
  }

  static std::string TypeName(const TType* t) {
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

  // --- paths (variable references) --------------------------------------------------------

  TPath ParsePath() {
    TPath p;
    p.Line = Tok_.Line;
    p.Col = Tok_.Col;
    const TSym* s = Lookup(Tok_.Upper);
    if (!s) Fail(Format("Unknown identifier \"%s\"", Tok_.Text));
    if (s->Kind != skVar) Fail(Format("Variable expected: \"%s\"", Tok_.Text));
    Advance();
    p.Type = s->Type;
    p.Base = s->Storage;
    p.Slot = s->Slot;
    p.ReadOnly = s->ReadOnly;
    if (p.Base == stGlobal && !InFunction_) p.Base = stReg;  // the main block owns the globals
    Selectors(p);
    return p;
  }

  void Selectors(TPath& p) {
    for (;;) {
      if (Tok_.T == tLBrack) {
        Advance();
        for (;;) {
          int line = Tok_.Line, col = Tok_.Col;
          if (p.Steps.size() > 64) Fail("Program nested too deeply");
          TEx idx = Expression();
          TType* t = p.Type;
          TPathStep st;
          if (t->Kind == tyString) {
            if (idx.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
            st.K = TPathStep::Char;
            p.Type = tChar_;
          } else if (t->Kind == tyArray) {
            if (!SameType(idx.Type, t->IndexType) && !(idx.Type->Kind == tyInt && t->IndexType->Kind == tyInt))
              FailAt(line, col, "Incompatible index type");
            st.K = TPathStep::Elem;
            p.Type = t->Elem;
          } else if (t->Kind == tyDynArray) {
            if (idx.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
            st.K = TPathStep::Elem;
            p.Type = t->Elem;
          } else {
            FailAt(line, col, "Array type required");
          }
          st.Reg = ToTempReg(idx);
          p.Steps.push_back(st);
          if (!Accept(tComma)) break;
        }
        Expect(tRBrack);
      } else if (Tok_.T == tDot) {
        Advance();
        if (p.Type->Kind != tyRecord) Fail("Record type required");
        int line = Tok_.Line, col = Tok_.Col;
        std::string up = UpperCase(ExpectIdent());
        int k = -1;
        for (size_t i = 0; i < p.Type->Fields.size(); ++i)
          if (p.Type->Fields[i].Upper == up) k = int(i);
        if (k < 0) FailAt(line, col, "Unknown record field");
        TPathStep st;
        st.K = TPathStep::FieldSel;
        st.Field = k;
        p.Type = p.Type->Fields[k].Type;
        p.Steps.push_back(st);
      } else {
        break;
      }
    }
  }

  // A pointer register to the location of the path up to (not including) step `upto`.
  int PathPointer(const TPath& p, size_t upto, bool write, bool keep) {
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

  TEx ReadPath(const TPath& p) {
    TEx e;
    e.Kind = exReg;
    e.Type = p.Type;
    bool managed = IsManaged(p.Type);
    if (p.Steps.empty()) {
      if (p.Base == stReg) {
        e.Reg = p.Slot;
        return e;
      }
      int r = AllocTemp();
      if (p.Base == stGlobal) EmitDef(managed ? opGetG : opGetGN, r, p.Slot);
      else EmitDef(managed ? opLoadP : opLoadPN, r, p.Slot);
      if (managed) NoteManagedTemp(r);
      e.Reg = r;
      e.Temp = true;
      return e;
    }
    const TPathStep& last = p.Steps.back();
    int r;
    if (p.Base == stGlobal && p.Steps.size() == 1 && last.K == TPathStep::Elem) {
      r = AllocTemp();
      EmitDef(opGetElemG, r, p.Slot, last.Reg);
    } else if (p.Base == stReg && p.Steps.size() == 1) {
      r = AllocTemp();
      if (last.K == TPathStep::Elem) EmitDef(opGetElem, r, p.Slot, last.Reg);
      else if (last.K == TPathStep::FieldSel) EmitDef(opGetField, r, p.Slot, last.Field);
      else EmitDef(opGetChar, r, p.Slot, last.Reg);
    } else if (last.K == TPathStep::Char) {
      int ptr = PathPointer(p, p.Steps.size() - 1, false, false);
      r = ptr;
      EmitDef(opGetCharP, r, ptr, last.Reg);
    } else {
      int ptr = PathPointer(p, p.Steps.size(), false, false);
      r = ptr;
      EmitDef(managed ? opLoadP : opLoadPN, r, ptr);
    }
    if (managed) NoteManagedTemp(r);
    e.Reg = r;
    e.Temp = true;
    return e;
  }

  // Writes e (already checked assignable) to the path.
  void StorePath(const TPath& p, TEx e) {
    TType* t = p.Type;
    bool managed = IsManaged(t);
    if (p.Steps.empty() && p.Base == stReg) {
      StoreToReg(Convert(e, t), t, p.Slot, true);
      return;
    }
    int mark = Top_;
    int v = ValueReg(Convert(e, t), t);
    if (p.Steps.empty()) {
      if (p.Base == stGlobal) Emit(managed ? opSetG : opSetGN, p.Slot, v);
      else Emit(managed ? opStoreP : opStorePN, p.Slot, v);
      FreeTo(mark);
      return;
    }
    const TPathStep& last = p.Steps.back();
    if (p.Base == stReg && p.Steps.size() == 1 && last.K == TPathStep::Elem) {
      Emit(managed ? opSetElem : opSetElemN, p.Slot, last.Reg, v);
    } else if (p.Base == stGlobal && p.Steps.size() == 1 && last.K == TPathStep::Elem) {
      Emit(managed ? opSetElemG : opSetElemGN, p.Slot, last.Reg, v);
    } else if (last.K == TPathStep::Char) {
      int ptr = PathPointer(p, p.Steps.size() - 1, true, false);
      Emit(opSetCharP, ptr, last.Reg, v);
    } else {
      int ptr = PathPointer(p, p.Steps.size(), true, false);
      Emit(managed ? opStoreP : opStorePN, ptr, v);
    }
    FreeTo(mark);
  }

  // --- expression helpers -----------------------------------------------------------------

  void LoadInt(int r, int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX) {
      EmitDef(opLoadI, r, int(v));
    } else {
      TValue k;
      k.I = v;
      EmitDef(opLoadK, r, AddConst(k));
    }
  }

  // Puts a constant into register r.
  void LoadConst(const TEx& e, int r) {
    switch (e.Type->Kind) {
      case tyReal: {
        TValue k;
        k.D = e.C.D;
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

  // The value of e in some register (a variable's own register when it is one).
  int ValueReg(const TEx& e, TType* t) {
    if (e.Kind == exReg) return e.Reg;
    int r = AllocTemp();
    StoreToReg(e, t, r);
    return r;
  }
  int ToTempReg(const TEx& e) {
    if (e.Kind == exReg && e.Temp) return e.Reg;
    int r = AllocTemp();
    StoreToReg(e, e.Type, r);
    return r;
  }

  // Stores an expression (already converted to t) into register r.
  void StoreToReg(const TEx& e, TType* t, int r, bool allowRetarget = false) {
    bool managed = IsManaged(t) || IsManaged(e.Type);
    if (e.Kind == exConst) {
      TEx c = e;
      LoadConst(c, r);
      return;
    }
    if (e.Kind == exCond) {
      TEx c = e;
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
    if (allowRetarget && e.Temp && LastDef_ == Pc() - 1 && LastDef_ >= 0 && Fn().Code[LastDef_].A == e.Reg) {
      Fn().Code[LastDef_].A = r;
      LastDef_ = -1;
      return;
    }
    Emit(managed ? opMov : opMovN, r, e.Reg);
    if (managed) NoteManagedTemp(r);
  }

  // Converts e to type t (integer width, integer to real, char to string...). Result may be a
  // constant or a register.
  TEx Convert(TEx e, TType* t) {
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
      int r = MakeTemp(e);
      Emit(opWrap, r, t->IntKind);
      e.Kind = exReg;
      e.Reg = r;
      e.Temp = true;
      e.Type = t;
      return e;
    }
    if (t->Kind == tyReal) {
      if (s->Kind == tyInt) {
        int r = AllocTemp();
        EmitDef(opI2F, r, ValueReg(e, s));
        e.Kind = exReg;
        e.Reg = r;
        e.Temp = true;
        s = tDouble_;
      }
      if (t->Single && !(s->Kind == tyReal && s->Single)) {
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

  // A temporary copy of e that may be changed in place.
  int MakeTemp(const TEx& e) {
    if (e.Kind == exReg && e.Temp) return e.Reg;
    int r = AllocTemp();
    StoreToReg(e, e.Type, r);
    return r;
  }

  TEx ConvertConst(TEx e, TType* t) {
    TType* s = e.Type;
    if (t->Kind == tyInt && s->Kind == tyInt) {
      e.C.I = WrapInt(e.C.I, t->IntKind);
    } else if (t->Kind == tyReal && s->Kind == tyInt) {
      e.C.D = double(e.C.I);
      if (t->Single) e.C.D = float(e.C.D);
    } else if (t->Kind == tyReal && t->Single && s->Kind == tyReal) {
      if (std::fabs(e.C.D) > 3.4028234663852886e38) Fail("Constant out of range");
      e.C.D = float(e.C.D);
    } else if (t->Kind == tyString && s->Kind == tyChar) {
      e.C.S = std::string(1, char(e.C.I));
    } else if (t->Kind == tyChar && s->Kind == tyString) {
      if (e.C.S.size() != 1) Fail("Type mismatch");
      e.C.I = uint8_t(e.C.S[0]);
    } else if (!Assignable(e, t)) {
      Fail(Format("Type mismatch: %s cannot be assigned to %s", TypeName(s), TypeName(t)));
    }
    e.Type = t;
    return e;
  }

  // Emits a jump (added to out) taken when e's truth equals `when`; falls through otherwise.
  void JumpIf(TEx& e, bool when, std::vector<int>& out) {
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

  static TOp InvertJump(TOp op) {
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

  TEx MakeCond(TOp cmp, int a, int b) {
    TEx e;
    e.Kind = exCond;
    e.Type = tBool_;
    e.CmpOp = cmp;
    e.CmpA = a;
    e.CmpB = b;
    return e;
  }
  TEx AsCond(TEx e) {
    if (e.Kind == exCond) return e;
    TEx c = MakeCond(opNop, e.Reg, 0);
    return c;
  }

  TEx ConstEx(TType* t) {
    TEx e;
    e.Kind = exConst;
    e.Type = t;
    return e;
  }
  TEx RegEx(TType* t, int r) {
    TEx e;
    e.Kind = exReg;
    e.Type = t;
    e.Reg = r;
    e.Temp = true;
    return e;
  }

  // --- expressions ------------------------------------------------------------------------

  TEx Expression() {
    TNest nest(*this);
    int line = Tok_.Line, col = Tok_.Col;
    TEx l = Simple();
    TTok op = Tok_.T;
    if (op == tEq || op == tNe || op == tLt || op == tLe || op == tGt || op == tGe || op == kIn) {
      Advance();
      TEx r = Simple();
      return Relation(op, l, r, line, col);
    }
    return l;
  }

  TEx Relation(TTok op, TEx l, TEx r, int line, int col) {
    if (op == kIn) {
      if (r.Type->Kind != tySet || !IsOrdinal(l.Type)) FailAt(line, col, "Type mismatch");
      if (l.Kind == exConst && r.Kind == exConst) {
        TEx e = ConstEx(tBool_);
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
      TEx a = Convert(l, tDouble_), b = Convert(r, tDouble_);
      if (a.Kind == exConst && b.Kind == exConst) {
        int c = a.C.D < b.C.D ? -1 : a.C.D > b.C.D ? 1 : 0;
        return BoolConst(CmpResult(op, c));
      }
      int ra = ValueReg(a, tDouble_), rb = ValueReg(b, tDouble_);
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
    if (r.Kind == exConst && r.C.I >= INT32_MIN && r.C.I <= INT32_MAX) {
      int ra = ValueReg(l, l.Type);
      return MakeCond(jiops[RelIndex(op)], ra, int(r.C.I));
    }
    int ra = ValueReg(l, l.Type), rb = ValueReg(r, r.Type);
    return MakeCond(jops[RelIndex(op)], ra, rb);
  }

  static int RelIndex(TTok op) {
    switch (op) {
      case tEq: return 0;
      case tNe: return 1;
      case tLt: return 2;
      case tLe: return 3;
      case tGt: return 4;
      default: return 5;
    }
  }
  static bool CmpResult(TTok op, int c) {
    switch (op) {
      case tEq: return c == 0;
      case tNe: return c != 0;
      case tLt: return c < 0;
      case tLe: return c <= 0;
      case tGt: return c > 0;
      default: return c >= 0;
    }
  }
  TEx BoolConst(bool b) {
    TEx e = ConstEx(tBool_);
    e.C.I = b;
    return e;
  }

  TEx Simple() {
    int line = Tok_.Line, col = Tok_.Col;
    TEx l;
    if (Tok_.T == tMinus || Tok_.T == tPlus) {
      bool neg = Tok_.T == tMinus;
      Advance();
      l = Term();
      if (neg) l = Negate(l, line, col);
      else if (l.Type->Kind != tyInt && l.Type->Kind != tyReal) FailAt(line, col, "Type mismatch");
    } else {
      l = Term();
    }
    for (;;) {
      TTok op = Tok_.T;
      if (op != tPlus && op != tMinus && op != kOr && op != kXor) break;
      int l2 = Tok_.Line, c2 = Tok_.Col;
      Advance();
      if (op == kOr && l.Type->Kind == tyBool) {
        l = ShortCircuit(std::move(l), true, &TCompiler::Term, l2, c2);
        continue;
      }
      TEx r = Term();
      l = Binary(op, std::move(l), std::move(r), l2, c2);
    }
    return l;
  }

  // Boolean "or" (isOr) and "and": the right operand, parsed by operand, is evaluated only when
  // the left one leaves the result open; the result is a condition with the left's exits merged.
  TEx ShortCircuit(TEx l, bool isOr, TEx (TCompiler::*operand)(), int line, int col) {
    std::vector<int> decided;
    JumpIf(l, isOr, decided);
    TEx r = (this->*operand)();
    if (r.Type->Kind != tyBool) FailAt(line, col, "Type mismatch");
    if (r.Kind == exConst) {
      int reg = AllocTemp();
      LoadInt(reg, r.C.I);
      r = RegEx(tBool_, reg);
    }
    r = AsCond(r);
    MoveJumps(isOr ? r.TrueList : r.FalseList, decided);
    return r;
  }

  TEx Term() {
    TEx l = Factor();
    for (;;) {
      TTok op = Tok_.T;
      if (op != tStar && op != tSlash && op != kDiv && op != kMod && op != kAnd && op != kShl && op != kShr) break;
      int line = Tok_.Line, col = Tok_.Col;
      Advance();
      if (op == kAnd && l.Type->Kind == tyBool) {
        l = ShortCircuit(std::move(l), false, &TCompiler::Factor, line, col);
        continue;
      }
      TEx r = Factor();
      l = Binary(op, std::move(l), std::move(r), line, col);
    }
    return l;
  }

  TType* IntResult(const TType* a, const TType* b) {
    if (a->IntKind == ikS64 || b->IntKind == ikS64 || a->IntKind == ikU32 || b->IntKind == ikU32) return tInt64_;
    return tInteger_;
  }

  TEx Negate(TEx e, int line, int col) {
    if (e.Type->Kind == tyInt) {
      TType* t = IntResult(e.Type, e.Type);
      if (e.Kind == exConst) {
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
      int a = ValueReg(e, e.Type);
      int d = ResultReg(a, a);
      EmitDef(opFNeg, d, a);
      return RegEx(tDouble_, d);
    }
    FailAt(line, col, "Type mismatch");
  }

  TEx Binary(TTok op, TEx l, TEx r, int line, int col) {
    TKind lk = l.Type->Kind, rk = r.Type->Kind;
    // string concatenation
    if (op == tPlus && (lk == tyString || lk == tyChar) && (rk == tyString || rk == tyChar)) {
      TEx a = Convert(std::move(l), tString_), b = Convert(std::move(r), tString_);
      if (a.Kind == exConst && b.Kind == exConst) {
        if (a.C.S.size() + b.C.S.size() > (1u << 20)) FailAt(line, col, "String constant too long");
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
      TEx a = Convert(l, tDouble_), b = Convert(r, tDouble_);
      if (a.Kind == exConst && b.Kind == exConst) {
        double x = a.C.D, y = b.C.D, z;
        switch (op) {
          case tPlus: z = x + y; break;
          case tMinus: z = x - y; break;
          case tStar: z = x * y; break;
          default:
            if (y == 0) FailAt(line, col, "Division by zero");
            z = x / y;
        }
        if (!std::isfinite(z)) FailAt(line, col, "Constant out of range");
        TEx e = ConstEx(tDouble_);
        e.C.D = z;
        return e;
      }
      int ra = ValueReg(a, tDouble_), rb = ValueReg(b, tDouble_);
      int d = ResultReg(ra, rb);
      EmitDef(op == tPlus ? opFAdd : op == tMinus ? opFSub : op == tStar ? opFMul : opFDiv, d, ra, rb);
      return RegEx(tDouble_, d);
    }
    if (lk != tyInt || rk != tyInt) FailAt(line, col, "Type mismatch");
    TType* t = IntResult(l.Type, r.Type);
    bool w32 = t == tInteger_;
    if (l.Kind == exConst && r.Kind == exConst) {
      uint64_t x = uint64_t(l.C.I), y = uint64_t(r.C.I);
      int64_t z = 0;
      switch (op) {
        case tPlus: z = int64_t(x + y); break;
        case tMinus: z = int64_t(x - y); break;
        case tStar: z = int64_t(x * y); break;
        case kDiv:
        case kMod:
          if (y == 0) FailAt(line, col, "Division by zero");
          if (l.C.I == INT64_MIN && r.C.I == -1) z = op == kDiv ? INT64_MIN : 0;
          else z = op == kDiv ? l.C.I / r.C.I : l.C.I % r.C.I;
          break;
        case kAnd: z = int64_t(x & y); break;
        case kOr: z = int64_t(x | y); break;
        case kXor: z = int64_t(x ^ y); break;
        // shifts take the count modulo the operand width, as at run time
        case kShl: z = w32 ? int64_t(int32_t(uint32_t(x) << (y & 31))) : int64_t(x << (y & 63)); break;
        case kShr: z = w32 ? int64_t(int32_t(uint32_t(x) >> (y & 31))) : int64_t(x >> (y & 63)); break;
        default: break;
      }
      // constants keep exact values unless they are Integer operations that wrap
      TEx e = ConstEx(nullptr);
      bool fits32 = z >= INT32_MIN && z <= INT32_MAX;
      if (w32 && !fits32 && (l.C.I < INT32_MIN || l.C.I > INT32_MAX || r.C.I < INT32_MIN || r.C.I > INT32_MAX)) w32 = false;
      e.C.I = z;
      e.Type = fits32 ? tInteger_ : tInt64_;
      return e;
    }
    int ra = ValueReg(l, l.Type);
    if (r.Kind == exConst && r.C.I >= INT32_MIN && r.C.I <= INT32_MAX && (op == tPlus || op == tMinus)) {
      int64_t k = op == tPlus ? r.C.I : -r.C.I;
      if (k >= INT32_MIN && k <= INT32_MAX) {
        int d = ResultReg(ra, ra);
        EmitDef(w32 ? opAddI32 : opAddI, d, ra, int(k));
        return RegEx(t, d);
      }
    }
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
    if (w32 && (o == opDiv || o == opMod || o == opAnd || o == opOr || o == opXor)) {
      // results of 32-bit operands stay in range except INT32_MIN div -1
      if (o == opDiv) Emit(opWrap, d, ikS32);
    }
    return RegEx(t, d);
  }

  int MaterialBool(TEx e) {
    if (e.Kind == exReg) return e.Reg;
    int r = AllocTemp();
    StoreToReg(e, tBool_, r);
    return r;
  }

  TEx Factor() {
    TNest nest(*this);
    int line = Tok_.Line, col = Tok_.Col;
    switch (Tok_.T) {
      case tInt: {
        TEx e = ConstEx(Tok_.I >= INT32_MIN && Tok_.I <= INT32_MAX ? tInteger_ : tInt64_);
        e.C.I = Tok_.I;
        Advance();
        return e;
      }
      case tReal: {
        TEx e = ConstEx(tDouble_);
        e.C.D = Tok_.D;
        Advance();
        return e;
      }
      case tStr: {
        TEx e;
        if (Tok_.Text.size() == 1) {
          e = ConstEx(tChar_);
          e.C.I = uint8_t(Tok_.Text[0]);
        } else {
          e = ConstEx(tString_);
          e.C.S = Tok_.Text;
        }
        Advance();
        return e;
      }
      case tLParen: {
        Advance();
        TEx e = Expression();
        Expect(tRParen);
        return e;
      }
      case kNot: {
        Advance();
        TEx e = Factor();
        if (e.Type->Kind == tyBool) {
          if (e.Kind == exConst) return BoolConst(!e.C.I);
          if (e.Kind == exReg) {
            int d = AllocTemp();
            EmitDef(opBoolNot, d, e.Reg);
            return RegEx(tBool_, d);
          }
          if (e.CmpOp == opNop) {
            // "truth of a register": invert via a materialised value
            int r = MaterialBool(e);
            int d = AllocTemp();
            EmitDef(opBoolNot, d, r);
            return RegEx(tBool_, d);
          }
          e.CmpOp = InvertJump(e.CmpOp);
          std::swap(e.TrueList, e.FalseList);
          if (!e.TrueList.empty() || !e.FalseList.empty()) {
            // the lists refer to the un-negated outcome; materialise to keep it simple
            std::swap(e.TrueList, e.FalseList);
            e.CmpOp = InvertJump(e.CmpOp);
            int r = MaterialBool(e);
            int d = AllocTemp();
            EmitDef(opBoolNot, d, r);
            return RegEx(tBool_, d);
          }
          return e;
        }
        if (e.Type->Kind == tyInt) {
          if (e.Kind == exConst) {
            e.C.I = ~e.C.I;
            return e;
          }
          int a = ValueReg(e, e.Type);
          int d = AllocTemp();
          EmitDef(opNot, d, a);
          TType* t = IntResult(e.Type, e.Type);
          if (t == tInteger_ && e.Type->IntKind != ikS32) Emit(opWrap, d, e.Type->IntKind);
          return RegEx(e.Type->IntKind == ikS64 || e.Type->IntKind == ikU32 ? e.Type : tInteger_, d);
        }
        FailAt(line, col, "Type mismatch");
      }
      case tMinus:
      case tPlus: {
        // a sign after an operator, as in "x * -1"
        bool neg = Tok_.T == tMinus;
        Advance();
        TEx e = Factor();
        if (neg) return Negate(std::move(e), line, col);
        if (e.Type->Kind != tyInt && e.Type->Kind != tyReal) FailAt(line, col, "Type mismatch");
        return e;
      }
      case tLBrack: return SetConstructor();
      case tIdent: return IdentFactor();
      default: Fail(Format("Expression expected but %s found", TokDesc()));
    }
  }

  TEx SetConstructor() {
    int line = Tok_.Line, col = Tok_.Col;
    Advance();
    TType* base = nullptr;
    TEx result = ConstEx(nullptr);
    int reg = -1;
    auto needReg = [&]() {
      if (reg < 0) {
        reg = AllocTemp();
        TEx c = result;
        c.Type = NewType(tySet);
        LoadConst(c, reg);
      }
    };
    if (Tok_.T != tRBrack) {
      for (;;) {
        int l2 = Tok_.Line, c2 = Tok_.Col;
        TEx a = Expression();
        if (!IsOrdinal(a.Type)) FailAt(l2, c2, "Ordinal expression expected");
        if (base && !SameType(base, a.Type)) FailAt(l2, c2, "Type mismatch");
        if (!base) base = a.Type;
        TEx b;
        bool range = Accept(tDotDot);
        if (range) {
          b = Expression();
          if (!SameType(base, b.Type)) FailAt(l2, c2, "Type mismatch");
        }
        if (a.Kind == exConst && (!range || b.Kind == exConst)) {
          int64_t lo = a.C.I, hi = range ? b.C.I : a.C.I;
          if (lo < 0 || hi > 255) FailAt(l2, c2, "Set element out of range 0..255");
          for (int64_t v = lo; v <= hi; ++v) result.C.Bits[v >> 6] |= uint64_t(1) << (v & 63);
        } else {
          needReg();
          int ra = ValueReg(a, a.Type);
          if (range) Emit(opSetAddRange, reg, ra, ValueReg(b, b.Type));
          else Emit(opSetAdd, reg, ra);
        }
        if (!Accept(tComma)) break;
      }
    }
    Expect(tRBrack);
    (void)line;
    (void)col;
    TType* st = NewType(tySet);
    st->Elem = base;
    if (base && (base->Lo < 0 || base->Hi > 255) && base->Kind != tyInt) FailAt(line, col, "Set element out of range 0..255");
    if (reg < 0) {
      result.Type = st;
      return result;
    }
    NoteManagedTemp(reg);
    return RegEx(st, reg);
  }

  TEx IdentFactor() {
    int line = Tok_.Line, col = Tok_.Col;
    const TSym* s = Lookup(Tok_.Upper);
    if (!s) Fail(Format("Unknown identifier \"%s\"", Tok_.Text));
    switch (s->Kind) {
      case skConst: {
        TEx e = ConstEx(s->Type);
        e.C = s->Const;
        Advance();
        return e;
      }
      case skType: {
        // type cast: Integer(x), Char(x), enum(x), Boolean(x)
        TType* t = s->Type;
        Advance();
        Expect(tLParen);
        TEx e = Expression();
        Expect(tRParen);
        return Cast(e, t, line, col);
      }
      case skVar: {
        TPath p = ParsePath();
        return ReadPath(p);
      }
      case skFunc:
        Advance();
        return CallUser(s->Func, line, col, false);
      case skBuiltin:
        Advance();
        return CallBuiltin(s->Builtin, line, col, false);
    }
    Fail("Internal error");
  }

  TEx Cast(TEx e, TType* t, int line, int col) {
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

  // --- calls ------------------------------------------------------------------------------

  TEx CallUser(TFuncInfo* f, int line, int col, bool statement) {
    if (!statement && !f->Result) FailAt(line, col, Format("\"%s\" is a procedure and has no value", f->Name));
    int base = Top_;
    // arguments and the result slot occupy the start of the callee's frame
    for (size_t i = 0; i <= f->Params.size(); ++i) AllocTemp();
    size_t n = 0;
    if (Accept(tLParen)) {
      if (Tok_.T != tRParen) {
        for (;;) {
          if (n >= f->Params.size()) Fail("Too many actual parameters");
          Argument(f->Params[n], base + int(n));
          ++n;
          if (!Accept(tComma)) break;
        }
      }
      Expect(tRParen);
    }
    if (n != f->Params.size()) FailAt(line, col, "Not enough actual parameters");
    Emit(opCall, base, f->Index);
    // everything above the result is free again
    FreeTo(base + 1);
    ManagedTemps_ = true;  // the frame's cleared on return, but results may be strings
    TEx e;
    e.Kind = exReg;
    e.Type = f->Result ? f->Result : tVoid_;
    e.Reg = base;
    e.Temp = true;
    return e;
  }

  void Argument(const TParam& p, int reg) {
    int line = Tok_.Line, col = Tok_.Col;
    int mark = Top_;
    if (p.Mode == pmVar || p.Mode == pmOut) {
      if (Tok_.T != tIdent) FailAt(line, col, "Variable required");
      const TSym* s = Lookup(Tok_.Upper);
      if (!s || s->Kind != skVar) FailAt(line, col, "Variable required");
      TPath path = ParsePath();
      if (path.ReadOnly) FailAt(line, col, "Cannot pass a constant by reference");
      if (!ExactType(path.Type, p.Type) && !(IsAggregate(p.Type) && SameType(path.Type, p.Type)))
        FailAt(line, col, Format("Types of actual and formal var parameters must be identical"));
      if (path.Steps.size() && path.Steps.back().K == TPathStep::Char)
        FailAt(line, col, "A character of a string cannot be passed by reference");
      if (path.Steps.empty()) {
        switch (path.Base) {
          case stReg: Emit(opLeaL, reg, path.Slot); break;
          case stGlobal: Emit(opLeaG, reg, path.Slot); break;
          case stPtr: Emit(opMov, reg, path.Slot); break;
        }
      } else {
        int ptr = PathPointer(path, path.Steps.size(), true, true);
        Emit(opMov, reg, ptr);
      }
      ManagedTemps_ = true;
      FreeTo(mark);
      return;
    }
    TEx e = Expression();
    CheckAssignable(e, p.Type, line, col);
    StoreToReg(Convert(e, p.Type), p.Type, reg, true);
    FreeTo(mark);
  }

  // Parses "(args)" of a built-in into consecutive registers; returns them as expressions.
  std::vector<TEx> BuiltinArgs(int line, int col, size_t minN, size_t maxN) {
    std::vector<TEx> args;
    if (Accept(tLParen)) {
      if (Tok_.T != tRParen) {
        for (;;) {
          args.push_back(Expression());
          if (!Accept(tComma)) break;
        }
      }
      Expect(tRParen);
    }
    if (args.size() < minN) FailAt(line, col, "Not enough actual parameters");
    if (args.size() > maxN) FailAt(line, col, "Too many actual parameters");
    return args;
  }

  TPath VarArgPath(int line, int col) {
    if (Tok_.T != tIdent) FailAt(line, col, "Variable required");
    const TSym* s = Lookup(Tok_.Upper);
    if (!s || s->Kind != skVar) FailAt(Tok_.Line, Tok_.Col, "Variable required");
    TPath p = ParsePath();
    if (p.ReadOnly) FailAt(line, col, "Cannot assign to a constant");
    return p;
  }

  // Emits builtin `id` with the given argument expressions converted to the given types.
  TEx EmitBuiltin(TBuiltin id, const std::vector<std::pair<TEx, TType*>>& args, TType* result) {
    int base = Top_;
    for (size_t i = 0; i < args.size(); ++i) AllocTemp();
    for (size_t i = 0; i < args.size(); ++i) StoreToReg(Convert(args[i].first, args[i].second), args[i].second, base + int(i));
    int d = args.empty() ? AllocTemp() : base;
    Emit(opBuiltin, d, id, base, int(args.size()));
    FreeTo(d + 1);
    if (result && IsManaged(result)) NoteManagedTemp(d);
    ManagedTemps_ = true;
    return RegEx(result ? result : tVoid_, d);
  }

  TType* RequireType(const TEx& e, TKind k, int line, int col) {
    if (e.Type->Kind != k && !(k == tyReal && e.Type->Kind == tyInt) && !(k == tyString && e.Type->Kind == tyChar))
      FailAt(line, col, "Type mismatch");
    return e.Type;
  }

  TEx CallBuiltin(TBuiltinName b, int line, int col, bool statement) {
    auto valueOnly = [&]() {
      if (statement) FailAt(line, col, "Statement expected");
    };
    switch (b) {
      case bnInc:
      case bnDec: {
        Expect(tLParen);
        TPath p = VarArgPath(line, col);
        if (!IsOrdinal(p.Type)) FailAt(line, col, "Ordinal variable expected");
        TEx step = ConstEx(tInteger_);
        step.C.I = 1;
        if (Accept(tComma)) {
          step = Expression();
          if (step.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
        }
        Expect(tRParen);
        if (!statement) FailAt(line, col, "Statement expected");
        TEx cur = ReadPath(p);
        TEx curInt = cur;
        curInt.Type = p.Type->Kind == tyInt ? p.Type : tInt64_;
        TEx sum = Binary(b == bnInc ? tPlus : tMinus, curInt, step, line, col);
        if (p.Type->Kind == tyInt) {
          StorePath(p, sum);
        } else {
          int r = MakeTemp(sum);
          Emit(opWrap, r, p.Type->Kind == tyChar || p.Type->Kind == tyEnum || p.Type->Kind == tyBool ? ikU8 : ikS64);
          StorePath(p, RegEx(p.Type, r));
        }
        return ConstEx(tVoid_);
      }
      case bnSetLength:
      case bnSetArrayLength: {
        Expect(tLParen);
        TPath p = VarArgPath(line, col);
        if (p.Type->Kind != tyString && p.Type->Kind != tyDynArray) FailAt(line, col, "Type mismatch");
        Expect(tComma);
        TEx n = Expression();
        if (n.Type->Kind != tyInt) FailAt(line, col, "Integer expression expected");
        Expect(tRParen);
        int base = Top_;
        for (int k = 0; k < 3; ++k) AllocTemp();
        EmitPathPointerInto(p, base);
        StoreToReg(Convert(n, tInt64_), tInt64_, base + 1);
        if (p.Type->Kind == tyString) {
          Emit(opBuiltin, base, biSetLength, base, 2);
        } else {
          LoadInt(base + 2, p.Type->Layout);
          Emit(opBuiltin, base, biSetArrayLength, base, 3);
        }
        ManagedTemps_ = true;
        return ConstEx(tVoid_);
      }
      case bnDelete: {
        Expect(tLParen);
        TPath p = VarArgPath(line, col);
        if (p.Type->Kind != tyString) FailAt(line, col, "Type mismatch");
        Expect(tComma);
        TEx i = Expression();
        Expect(tComma);
        TEx n = Expression();
        Expect(tRParen);
        if (i.Type->Kind != tyInt || n.Type->Kind != tyInt) FailAt(line, col, "Type mismatch");
        int base = Top_;
        for (int k = 0; k < 3; ++k) AllocTemp();
        EmitPathPointerInto(p, base);
        StoreToReg(Convert(i, tInt64_), tInt64_, base + 1);
        StoreToReg(Convert(n, tInt64_), tInt64_, base + 2);
        Emit(opBuiltin, base, biDelete, base, 3);
        ManagedTemps_ = true;
        return ConstEx(tVoid_);
      }
      case bnInsert: {
        Expect(tLParen);
        TEx src = Expression();
        RequireType(src, tyString, line, col);
        Expect(tComma);
        TPath p = VarArgPath(line, col);
        if (p.Type->Kind != tyString) FailAt(line, col, "Type mismatch");
        Expect(tComma);
        TEx i = Expression();
        Expect(tRParen);
        if (i.Type->Kind != tyInt) FailAt(line, col, "Type mismatch");
        int base = Top_;
        for (int k = 0; k < 3; ++k) AllocTemp();
        StoreToReg(Convert(src, tString_), tString_, base);
        EmitPathPointerInto(p, base + 1);
        StoreToReg(Convert(i, tInt64_), tInt64_, base + 2);
        Emit(opBuiltin, base, biInsert, base, 3);
        ManagedTemps_ = true;
        return ConstEx(tVoid_);
      }
      case bnInclude:
      case bnExclude: {
        Expect(tLParen);
        TPath p = VarArgPath(line, col);
        if (p.Type->Kind != tySet) FailAt(line, col, "Type mismatch");
        Expect(tComma);
        TEx e = Expression();
        Expect(tRParen);
        if (!IsOrdinal(e.Type)) FailAt(line, col, "Type mismatch");
        int base = Top_;
        AllocTemp();
        AllocTemp();
        EmitPathPointerInto(p, base);
        StoreToReg(e, e.Type, base + 1);
        Emit(opBuiltin, base, b == bnInclude ? biInclude : biExclude, base, 2);
        ManagedTemps_ = true;
        return ConstEx(tVoid_);
      }
      default: break;
    }
    // functions with value arguments
    switch (b) {
      case bnLow:
      case bnHigh:
      case bnSizeOf: {
        // a type name or an expression
        Expect(tLParen);
        TType* t = nullptr;
        TEx e;
        bool haveExpr = false;
        if (Tok_.T == tIdent) {
          const TSym* s = Lookup(Tok_.Upper);
          if (s && s->Kind == skType) {
            t = s->Type;
            Advance();
          }
        }
        if (!t) {
          e = Expression();
          t = e.Type;
          haveExpr = true;
        }
        Expect(tRParen);
        valueOnly();
        if (b == bnSizeOf) {
          TEx r = ConstEx(tInteger_);
          r.C.I = t->Size;
          return r;
        }
        if (t->Kind == tyDynArray || (t->Kind == tyString && haveExpr)) {
          if (!haveExpr) FailAt(line, col, "Type mismatch");
          if (b == bnLow) {
            TEx r = ConstEx(tInteger_);
            r.C.I = t->Kind == tyString ? 1 : 0;
            return r;
          }
          TEx len = EmitBuiltin(biLength, {{e, t}}, tInteger_);
          if (t->Kind == tyString) return len;
          return Binary(tMinus, len, IntConst(1), line, col);
        }
        if (t->Kind == tyArray || IsOrdinal(t)) {
          TEx r = ConstEx(t->Kind == tyArray ? t->IndexType : t);
          if (t->Kind == tyArray && t->IndexType->Kind == tyInt) r.Type = tInteger_;
          r.C.I = b == bnLow ? t->Lo : t->Hi;
          return r;
        }
        FailAt(line, col, "Type mismatch");
      }
      case bnLength:
      case bnGetArrayLength: {
        auto a = BuiltinArgs(line, col, 1, 1);
        valueOnly();
        TType* t = a[0].Type;
        if (t->Kind == tyArray) {
          TEx r = ConstEx(tInteger_);
          r.C.I = t->Hi - t->Lo + 1;
          return r;
        }
        if (t->Kind == tyChar) return IntConst(1);
        if (t->Kind == tyString && a[0].Kind == exConst) return IntConst(int64_t(a[0].C.S.size()));
        if (t->Kind != tyString && t->Kind != tyDynArray) FailAt(line, col, "Type mismatch");
        return EmitBuiltin(biLength, {{a[0], t}}, tInteger_);
      }
      case bnChr: {
        auto a = BuiltinArgs(line, col, 1, 1);
        valueOnly();
        if (a[0].Type->Kind != tyInt) FailAt(line, col, "Type mismatch");
        return Cast(a[0], tChar_, line, col);
      }
      case bnOrd: {
        auto a = BuiltinArgs(line, col, 1, 1);
        valueOnly();
        if (!IsOrdinal(a[0].Type)) FailAt(line, col, "Ordinal expression expected");
        TEx e = a[0];
        if (e.Kind == exCond) e = RegEx(tBool_, MaterialBool(e));
        e.Type = e.Type->Kind == tyInt ? e.Type : tInteger_;
        return e;
      }
      case bnSucc:
      case bnPred: {
        auto a = BuiltinArgs(line, col, 1, 1);
        valueOnly();
        if (!IsOrdinal(a[0].Type)) FailAt(line, col, "Ordinal expression expected");
        TType* t = a[0].Type;
        TEx e = a[0];
        if (e.Kind == exCond) e = RegEx(tBool_, MaterialBool(e));
        e.Type = t->Kind == tyInt ? t : tInteger_;
        TEx r = Binary(b == bnSucc ? tPlus : tMinus, e, IntConst(1), line, col);
        if (t->Kind == tyInt) return r;
        return Cast(r, t, line, col);
      }
      case bnPi: {
        BuiltinArgs(line, col, 0, 0);
        valueOnly();
        TEx r = ConstEx(tExtended_);
        r.C.D = 3.14159265358979323846;
        return r;
      }
      case bnAbs: {
        auto a = BuiltinArgs(line, col, 1, 1);
        valueOnly();
        if (a[0].Type->Kind == tyInt) {
          if (a[0].Kind == exConst) {
            TEx r = a[0];
            if (r.C.I < 0) r.C.I = int64_t(0ull - uint64_t(r.C.I));
            return r;
          }
          TType* t = IntResult(a[0].Type, a[0].Type);
          TEx r = EmitBuiltin(biAbsI, {{a[0], t}}, t);
          if (t == tInteger_) Emit(opWrap, r.Reg, ikS32);  // Abs(-2147483648) stays in range
          return r;
        }
        RequireType(a[0], tyReal, line, col);
        return EmitBuiltin(biAbsF, {{a[0], tExtended_}}, tExtended_);
      }
      default: break;
    }
    struct TSig {
      TBuiltinName Name;
      TBuiltin Id;
      std::vector<TType*> Args;
      TType* Result;
      size_t MinArgs;
    };
    TType* S = tString_;
    TType* I = tInteger_;
    TType* L = tInt64_;
    TType* E = tExtended_;
    TType* C = tChar_;
    const TSig sigs[] = {
        {bnIntToStr, biIntToStr, {L}, S, 1},
        {bnStrToInt, biStrToInt, {S}, I, 1},
        {bnStrToIntDef, biStrToIntDef, {S, I}, I, 2},
        {bnStrToInt64, biStrToInt64, {S}, L, 1},
        {bnStrToInt64Def, biStrToInt64Def, {S, L}, L, 2},
        {bnStrToFloat, biStrToFloat, {S}, E, 1},
        {bnFloatToStr, biFloatToStr, {E}, S, 1},
        {bnCopy, biCopy, {S, L, L}, S, 2},
        {bnPos, biPos, {S, S}, I, 2},
        {bnLowerCase, biLowerCase, {S}, S, 1},
        {bnUpperCase, biUpperCase, {S}, S, 1},
        {bnAnsiLowerCase, biLowerCase, {S}, S, 1},
        {bnAnsiUpperCase, biUpperCase, {S}, S, 1},
        {bnTrim, biTrim, {S}, S, 1},
        {bnStringOfChar, biStringOfChar, {C, L}, S, 2},
        {bnReplicate, biStringOfChar, {C, L}, S, 2},
        {bnPadL, biPadL, {S, L}, S, 2},
        {bnPadR, biPadR, {S, L}, S, 2},
        {bnPadZ, biPadZ, {S, L}, S, 2},
        {bnSqrt, biSqrt, {E}, E, 1},
        {bnSin, biSin, {E}, E, 1},
        {bnCos, biCos, {E}, E, 1},
        {bnInt, biInt, {E}, E, 1},
        {bnTrunc, biTrunc, {E}, L, 1},
        {bnRound, biRound, {E}, I, 1},
        {bnRaiseException, biRaiseException, {S}, nullptr, 1},
        {bnRandom, biRandom, {I}, I, 1},
        {bnRandomFloat, biRandomFloat, {}, E, 0},
        {bnFloatToString, biFloatToString, {E, I}, S, 2},
        {bnError, biError, {S}, nullptr, 1},
        {bnPower, biPower, {E, E}, E, 2},
        {bnExp, biExp, {E}, E, 1},
        {bnLn, biLn, {E}, E, 1},
    };
    for (auto& sig : sigs) {
      if (sig.Name != b) continue;
      size_t maxArgs = sig.Args.size();
      if (b == bnRaiseException) maxArgs = 2;
      auto a = BuiltinArgs(line, col, sig.MinArgs, maxArgs);
      if (b == bnRaiseException && a.size() == 2) {
        // RaiseException(code, message): the code is not used
        if (!IsOrdinal(a[0].Type)) FailAt(line, col, "Type mismatch");
        a.erase(a.begin());
      }
      if (!sig.Result && !statement) FailAt(line, col, "Procedure has no value");
      std::vector<std::pair<TEx, TType*>> conv;
      for (size_t i = 0; i < a.size(); ++i) {
        TType* want = sig.Args[i];
        if (!Assignable(a[i], want)) FailAt(line, col, Format("Type mismatch in argument %d", int(i + 1)));
        conv.push_back({a[i], want});
      }
      if (b == bnCopy && a.size() == 2) {
        TEx big = ConstEx(tInt64_);
        big.C.I = INT64_MAX;
        conv.push_back({big, L});
      }
      return EmitBuiltin(sig.Id, conv, sig.Result);
    }
    FailAt(line, col, "Unsupported built-in");
  }

  TEx IntConst(int64_t v) {
    TEx e = ConstEx(tInteger_);
    e.C.I = v;
    return e;
  }

  void EmitPathPointerInto(const TPath& p, int reg) {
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

  // --- state --------------------------------------------------------------------------------

  TLexer Lex_;
  TScriptLimits Limits_;
  TToken Tok_;
  std::unique_ptr<TScriptProgram> Prog_;
  std::vector<std::unique_ptr<TType>> Types_;
  std::vector<std::unique_ptr<TFuncInfo>> Funcs_;
  std::unordered_map<std::string, TSym> Globals_, LocalsMap_;
  std::unordered_map<std::string, int> StrConsts_;
  std::vector<std::pair<int, TType*>> LocalInits_;
  std::vector<TLoopCtx> Loops_;
  std::vector<int> ExitJumps_;
  TFuncInfo* CurFunc_ = nullptr;
  int CurFn_ = 0;
  bool InFunction_ = false;
  int GlobalCount_ = 0;
  int Locals_ = 0, Top_ = 0, MaxTop_ = 0, StmtMax_ = 0;
  int LastDef_ = -1;
  int Depth_ = 0;
  int FinallyDepth_ = 0;
  bool ManagedTemps_ = false;
  int64_t FoldBytes_ = 0, PoolBytes_ = 0;

  TType *tByte_, *tShortInt_, *tWord_, *tSmallInt_, *tCardinal_, *tInteger_, *tInt64_;
  TType *tSingle_, *tDouble_, *tExtended_, *tBool_, *tChar_, *tString_, *tVoid_;

  friend struct TNest;
};

}  // namespace

std::unique_ptr<TScriptProgram> CompileScript(std::string_view source, const TScriptLimits& limits) {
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
