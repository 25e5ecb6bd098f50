// The Pascal script engine: compiles a Pascal Script program to byte code and runs it in a
// sandboxed virtual machine. The host supplies the random source and the float formatting of
// FloatToString, sets the limits and reads the program's global variables after the run.
//
// The language (docs/script-dialect.md lists every type, statement and routine): optional
// "program Name;", "uses SYSTEM" (no other unit), const (also typed array and record constants),
// type, var (a variable may be given its first value), procedures and functions (value, var, const
// and out parameters, Result or the function name, recursion, forward, nested routines that reach
// the variables of the routines around them), the main block. Types: Byte, ShortInt, Word,
// SmallInt, Cardinal/LongWord, Integer/LongInt, Int64 (wrapping to their width on assignment),
// Single, Double, Real (= Double), Extended (the 80-bit extended type), Boolean, Char, String
// (= AnsiString, WideString; Windows-1251 bytes, indexed from 1), enumerations, subranges, sets of
// ordinals 0..255, static and dynamic arrays, records, aliases. Statements: assignment, calls,
// begin/end, if, case (lists, ranges, else), for to/downto, while, repeat, break, continue, exit,
// with, try/except, try/finally. Boolean "and"/"or" short-circuit. Real-number errors (division by
// zero, overflow, invalid operations) fail the run; no infinity or NaN ever reaches a variable.
//
// Typical use by a binding:
//   auto program = script::CompileScriptLines(lines);     // the system's compile failure texts
//   script::TSystemHost host;                              // the process-wide random generator
//   auto globals = script::RunScriptChecked(*program, host);  // the system's run failure texts
//   for (auto& g : globals) ...                            // name, kind, value
// A program may be run any number of times, but by one thread at a time (runs share the
// reference counts of its constants).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tech/Errors.h"

namespace velk::script {
// A compiled program (byte code, constants and the names and types of the globals). Immutable;
// one program may be run any number of times.
class TScriptProgram;
// Frees a program (so that std::unique_ptr<TScriptProgram> works with the opaque type).
void DestroyProgram(TScriptProgram* program);
}  // namespace velk::script

template <>
struct std::default_delete<velk::script::TScriptProgram> {
  void operator()(velk::script::TScriptProgram* p) const { velk::script::DestroyProgram(p); }
};

namespace velk::script {

// Limits that keep a hostile script from hanging or exhausting the process.
struct TScriptLimits {
  // Wall-clock time a run may take, checked at every loop iteration and every call.
  int64_t TimeLimitMs = 5000;
  // Depth of nested script calls at run time.
  int MaxCallDepth = 1000;
  // Bytes that strings and arrays of one run may hold together.
  int64_t MaxMemory = int64_t(64) << 20;
  // Nesting of statements, expressions and types accepted by the compiler.
  int MaxNesting = 200;
  // Source text accepted by the compiler, in bytes.
  int64_t MaxSourceLength = int64_t(4) << 20;
};

// Services the host offers to scripts. Random and RandomFloat call RandomBelow/RandomFraction,
// FloatToString calls FloatToString. An exception thrown here (EVelkError) fails the run with
// "Exception: <message>".
class THostServices {
 public:
  virtual ~THostServices() = default;
  // 0 for range < 2, else a number 0..range-1.
  virtual int64_t RandomBelow(int64_t range) = 0;
  // 0 <= x < 1.
  virtual double RandomFraction() = 0;
  // Value (an Extended) with at most decimalDigits decimals (clamped: above 19 gives 20, below 1
  // gives 0), the system's decimal separator (text 65295, ","), no trailing zeros and no trailing
  // separator. The default formats with FormatDecimal, from the 18 significant digits an Extended
  // holds.
  virtual std::string FloatToString(long double value, int decimalDigits);
};

// The host of the player: the process-wide random generator.
class TSystemHost : public THostServices {
 public:
  int64_t RandomBelow(int64_t range) override;
  double RandomFraction() override;
};

// A host for tests and tools: Random cycles through a fixed list (each value taken modulo the range),
// RandomFloat through another.
class TFixedSequenceHost : public THostServices {
 public:
  TFixedSequenceHost(std::vector<int64_t> integers = {0}, std::vector<double> fractions = {0.0})
      : Integers_(std::move(integers)), Fractions_(std::move(fractions)) {}
  int64_t RandomBelow(int64_t range) override;
  double RandomFraction() override;

 private:
  std::vector<int64_t> Integers_;
  std::vector<double> Fractions_;
  size_t NextInteger_ = 0, NextFraction_ = 0;
};

// A compile error: Message() is "Line L, column C: text".
class EScriptCompileError : public EVelkError {
 public:
  EScriptCompileError(int line, int column, std::string text);
  int Line() const { return Line_; }
  int Column() const { return Column_; }
  const std::string& Text() const { return Text_; }

 private:
  int Line_, Column_;
  std::string Text_;
};

enum class TScriptErrorKind {
  Runtime,    // division by zero, index out of range, failed conversion, RaiseException...
  Host,       // raised by a host function (Error, or a failing host service): "Exception: %s"
  TimeLimit,  // the time limit passed (the text is resource 65100)
  Memory,     // strings and arrays outgrew the memory limit
  Recursion,  // calls nested too deeply
};

// A failed run: Message() is the engine's description of the error.
class EScriptRuntimeError : public EVelkError {
 public:
  EScriptRuntimeError(TScriptErrorKind kind, std::string description)
      : EVelkError(std::move(description)), Kind_(kind) {}
  TScriptErrorKind Kind() const { return Kind_; }

 private:
  TScriptErrorKind Kind_;
};

// Kinds of global variables handed back to the host. Integers of every width (and integer
// subranges), reals of every width, strings and chars; globals of any other type are not reported.
enum class TScriptValueKind { Integer, Float, String };

struct TScriptGlobal {
  std::string Name;      // as declared (Windows-1251)
  std::string TypeName;  // the script type: "Integer", "Byte", "Double", "String", "Char", ...
  TScriptValueKind Kind = TScriptValueKind::Integer;
  int64_t IntValue = 0;
  double FloatValue = 0;
  std::string StringValue;  // for String and Char (one character)
};

// Compiles a program whose lines are joined with line breaks. Fails with EScriptCompileError.
std::unique_ptr<TScriptProgram> CompileScript(std::string_view source, const TScriptLimits& limits = {});

// Runs the main block and returns the usable globals in declaration order. Fails with
// EScriptRuntimeError. The script can reach nothing but its own memory and the host services.
std::vector<TScriptGlobal> RunScript(const TScriptProgram& program, THostServices& host,
                                     const TScriptLimits& limits = {});

// Pieces for the script modifier: the failures in the texts the system shows.
// Fails with resource 65101 when a line holds the character code 0; else compiles the lines joined
// by line breaks and fails with resource 65098 carrying the compiler's message.
std::unique_ptr<TScriptProgram> CompileScriptLines(const std::vector<std::string>& lines,
                                                   const TScriptLimits& limits = {});
// RunScript that fails with resource 65099 carrying the engine's description of the error (the
// time limit's description being resource 65100).
std::vector<TScriptGlobal> RunScriptChecked(const TScriptProgram& program, THostServices& host,
                                            const TScriptLimits& limits = {});

// The names of all global variables in declaration order (of any type, typed array constants
// included): the program's debug information about its globals.
std::vector<std::string> GlobalNames(const TScriptProgram& program);

}  // namespace velk::script
