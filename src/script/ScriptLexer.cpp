/*
 * Turns source text into tokens on demand. A call to Next skips blanks and comments, notes the
 * position, and lets the first byte choose between a word, a number, a string and a symbol. The
 * helpers share one cursor, P_, which only moves forward, so a caller that needs look-ahead must
 * keep the tokens itself. Line_ and LineStart_ have to follow each line break passed, since
 * columns are computed from them. Bad input ends in an EScriptCompileError placed at the start of
 * the token or comment.
 */
#include "script/ScriptLexer.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "script/ScriptEngine.h"
#include "tech/Format.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk::script {

namespace {

const std::pair<const char*, TTok> kKeywords[] = {
    {"AND", kAnd}, {"ARRAY", kArray}, {"BEGIN", kBegin}, {"CASE", kCase}, {"CONST", kConst},
    {"DIV", kDiv}, {"DO", kDo}, {"DOWNTO", kDownto}, {"ELSE", kElse}, {"END", kEnd},
    {"EXCEPT", kExcept}, {"FINALLY", kFinally}, {"FOR", kFor}, {"FORWARD", kForward},
    {"FUNCTION", kFunction}, {"IF", kIf}, {"IN", kIn}, {"MOD", kMod}, {"NOT", kNot}, {"OF", kOf},
    {"OR", kOr}, {"OUT", kOut}, {"PROCEDURE", kProcedure}, {"PROGRAM", kProgram},
    {"RECORD", kRecord}, {"REPEAT", kRepeat}, {"SET", kSet}, {"SHL", kShl}, {"SHR", kShr},
    {"THEN", kThen}, {"TO", kTo}, {"TRY", kTry}, {"TYPE", kType}, {"UNTIL", kUntil},
    {"USES", kUses}, {"VAR", kVar}, {"WHILE", kWhile}, {"WITH", kWith}, {"XOR", kXor},
};
// "exit", "break" and "continue" are handled as identifiers (they may be redeclared nowhere).

}  // namespace

// The explicit std::string selects the other overload; passing text on as it is would make this
// function call itself.
void TLexer::Fail(int line, int col, const char* text) { Fail(line, col, std::string(text)); }

void TLexer::Fail(int line, int col, const std::string& text) {
  throw EScriptCompileError(line, col, text);
}

TToken TLexer::Next() {
  SkipSpace();
  TToken t;
  t.Line = Line_;
  t.Col = Col();
  // The token is still tEOF by default and P_ stays put, so further calls give tEOF again.
  if (P_ >= S_.size()) return t;
  unsigned char c = S_[P_];
  if (IsAsciiLetter(c) || c == '_') {
    size_t b = P_;
    while (P_ < S_.size() && (IsAsciiLetter(S_[P_]) || IsAsciiDigit(S_[P_]) || S_[P_] == '_')) ++P_;
    t.Text = std::string(S_.substr(b, P_ - b));
    // Keywords are compared in upper case, so "Begin" and "BEGIN" match alike while Text keeps the
    // spelling.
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
      // A set bit among the top four would be shifted out by another digit. Sixteen digits still
      // fit, so $FFFFFFFFFFFFFFFF is accepted and becomes -1.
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
  // Takes the second byte of a symbol only if it is n; otherwise that byte is left for the next
  // token.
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
  // Col counts from 1, so the symbol starts at LineStart_ + Col - 1: with LineStart_ 10 and column
  // 5, ":=" covers offsets 14 and 15.
  t.Text = std::string(S_.substr(size_t(t.Col - 1) + LineStart_, P_ - (size_t(t.Col - 1) + LineStart_)));
  return t;
}

int TLexer::HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 lowers the letter, so 'B' and 'b' both give 11. Callers must have checked for
  // a hex digit.
  return (c | 0x20) - 'a' + 10;
}

void TLexer::NewLine() {
  ++Line_;
  // P_ must already be past the line feed, so that the next byte gets column 1.
  LineStart_ = P_;
}

void TLexer::SkipSpace() {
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
      // Kept because Line_ and the column move on while the comment is read, and the error should
      // point at its opening.
      int line = Line_, col = Col();
      bool brace = c == '{';
      // Both bytes of "(*" are passed, so the star in "(*)" cannot also close the comment.
      P_ += brace ? 1 : 2;
      for (;;) {
        if (P_ >= S_.size()) Fail(line, col, "Unterminated comment");
        if (brace && S_[P_] == '}') {
          ++P_;
          break;
        }
        // Each form is closed only by its own mark, and comments do not nest.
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

TToken TLexer::Number(TToken& t) {
  size_t b = P_;
  while (P_ < S_.size() && IsAsciiDigit(S_[P_])) ++P_;
  bool real = false;
  // A digit must follow the point, so "1..5" is read as 1, tDotDot and 5.
  if (P_ + 1 < S_.size() && S_[P_] == '.' && IsAsciiDigit(S_[P_ + 1])) {
    real = true;
    ++P_;
    while (P_ < S_.size() && IsAsciiDigit(S_[P_])) ++P_;
  }
  if (P_ < S_.size() && (S_[P_] == 'e' || S_[P_] == 'E')) {
    // Looks ahead with q and moves P_ only once an exponent digit is found; "2else" thus gives 2
    // and then the keyword.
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
    long double d = 0;
    if (!ParseLongDouble(text, d) || !std::isfinite(d)) Fail(t.Line, t.Col, "Invalid real constant");
    t.T = tReal;
    t.D = d;
  } else {
    uint64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // The sign is a separate token, so 9223372036854775808 fails even after a minus.
    if (r.ec != std::errc() || v > uint64_t(INT64_MAX)) Fail(t.Line, t.Col, "Integer constant too large");
    t.T = tInt;
    t.I = int64_t(v);
  }
  return t;
}

TToken TLexer::String(TToken& t) {
  t.T = tStr;
  // Adjacent quoted parts and character codes join into one token: 'a'#13'b' gives three bytes. A
  // blank between them ends it.
  for (;;) {
    if (P_ < S_.size() && S_[P_] == '\'') {
      ++P_;
      for (;;) {
        if (P_ >= S_.size() || S_[P_] == '\n' || S_[P_] == '\r') Fail(t.Line, t.Col, "Unterminated string");
        if (S_[P_] == '\'') {
          // A doubled quote stands for one quote in the text, so 'it''s' yields it's.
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
      // The digit loops stop once v reaches 65536, so a long run of digits cannot overflow and
      // still fails the range check.
      int64_t v = 0;
      size_t b = P_;
      if (P_ < S_.size() && S_[P_] == '$') {
        ++P_;
        b = P_;
        while (P_ < S_.size() && std::isxdigit(static_cast<unsigned char>(S_[P_])) && v < 0x10000) v = v * 16 + HexVal(S_[P_++]);
      } else {
        while (P_ < S_.size() && IsAsciiDigit(S_[P_]) && v < 0x10000) v = v * 10 + (S_[P_++] - '0');
      }
      // P_ equals b when no digit followed "#" or "#$".
      if (P_ == b || v > 255) Fail(t.Line, t.Col, "Invalid character code");
      t.Text += char(v);
    } else {
      break;
    }
  }
  return t;
}

}  // namespace velk::script
