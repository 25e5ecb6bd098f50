// The lexer of the script compiler: tokens of the Pascal dialect from source bytes (identifiers
// ASCII, strings and comments any bytes), with the line and column of each token. Internal to the
// compiler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velk::script {

enum TTok {
  tEOF, tIdent, tInt, tReal, tStr,
  tPlus, tMinus, tStar, tSlash, tEq, tNe, tLt, tLe, tGt, tGe, tAssign, tColon, tSemi, tComma,
  tDot, tDotDot, tLParen, tRParen, tLBrack, tRBrack, tCaret, tAt,
  // keywords
  kAnd, kArray, kBegin, kCase, kConst, kDiv, kDo, kDownto, kElse, kEnd, kExcept, kExit, kFinally,
  kFor, kForward, kFunction, kIf, kIn, kMod, kNot, kOf, kOr, kOut, kProcedure, kProgram, kRecord,
  kRepeat, kSet, kShl, kShr, kThen, kTo, kTry, kType, kUntil, kUses, kVar, kWhile, kWith, kXor,
  kBreak, kContinue,
};


struct TToken {
  TTok T = tEOF;
  std::string Text;   // identifier as written / string bytes
  std::string Upper;  // identifier upper-cased
  int64_t I = 0;
  long double D = 0;
  int Line = 1, Col = 1;
};

class TLexer {
 public:
  explicit TLexer(std::string_view src) : S_(src) {}

  [[noreturn]] void Fail(int line, int col, const std::string& text);
  // A message written as it stands (kept whole in the program, not built at each call).
  [[noreturn]] void Fail(int line, int col, const char* text);
  // The next token; tEOF at the end of the text.
  TToken Next();

 private:
  static bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static int HexVal(char c);
  int Col() const { return int(P_ - LineStart_) + 1; }
  void NewLine();
  void SkipSpace();
  TToken Number(TToken& t);
  TToken String(TToken& t);

  std::string_view S_;
  size_t P_ = 0;
  int Line_ = 1;
  size_t LineStart_ = 0;
};

}  // namespace velk::script
