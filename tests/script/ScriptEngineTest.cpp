/*
 * Feeds small Pascal programs to the script engine and compares the outcome with fixed texts.
 * RunText is the usual path: CompileScript turns the source into a program, RunScript runs it
 * against a host that supplies random numbers and float formatting, and Describe flattens the
 * reported globals into one line. Failures come as exceptions, one type for compiling with a line
 * and column, another for running with a kind and a message. Later tests lower the limits, swap
 * the host, or go through CompileScriptLines and RunScriptChecked, whose errors carry Russian
 * texts.
 */
#include "script/ScriptEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tech/Resources.h"
#include "tech/Text.h"

using namespace velk;
using namespace velk::script;

namespace {

// "name:Type=value" for every usable global, joined by "; ". Floats print with 17 digits.
std::string Describe(const std::vector<TScriptGlobal>& globals) {
  std::string out;
  for (auto& g : globals) {
    // The separator goes in front of each entry but the first, so a program without reported
    // globals gives an empty string, which some rows expect.
    if (!out.empty()) out += "; ";
    out += g.Name + ":" + g.TypeName + "=";
    // The kind tells which of the three value fields to read. TypeName is printed beside it
    // because several script types share a kind: Byte and Int64 are both Integer here, and a Char
    // comes as a String.
    switch (g.Kind) {
      case TScriptValueKind::Integer: out += IntToStr(g.IntValue); break;
      // The shortest text that reads back as the same Double is used, so a Single holding 0.1
      // prints as 0.10000000149011612 and a rounding difference in the last bit changes the
      // expected line.
      case TScriptValueKind::Float: out += DoubleToShortest(g.FloatValue); break;
      case TScriptValueKind::String: out += "'" + g.StringValue + "'"; break;
    }
  }
  return out;
}

// Compiles and runs one source and returns its globals as text. Errors are not caught here; each
// caller decides which exception it expects. The limits go to both steps, because nesting and
// constant folding are bounded while compiling, and time, memory and call depth while running.
std::string RunText(const std::string& source, THostServices* host = nullptr, TScriptLimits limits = {}) {
  // This host stands in when the caller passes none. Its numbers are fixed, so a program that
  // calls Random gives the same globals on each run.
  TFixedSequenceHost fixed({3, 7, 11}, {0.25, 0.5});
  auto program = CompileScript(source, limits);
  return Describe(RunScript(*program, host ? *host : fixed, limits));
}

struct TProgramCase {
  const char* Source;
  // The whole expected line, with the globals in the order of their declaration. Names keep the
  // spelling of the declaration, while types are shown under the engine's own name: Real appears
  // as Double and an alias of Integer as Integer. Globals that are not reported, such as Booleans,
  // arrays and records, are simply absent. A row that must fail has "error: " and the message here
  // instead.
  const char* Globals;
};

// The fixture holds no state. As a parameterised suite it makes a separate test of each row, so
// one failing program does not hide the ones after it.
class ScriptPrograms : public testing::TestWithParam<TProgramCase> {};

TEST_P(ScriptPrograms, ProduceGlobals) {
  const TProgramCase& c = GetParam();
  std::string got;
  try {
    // Compile and run errors both end up in the catch below and become ordinary text. A row can
    // thus expect a failure, and an unexpected one shows its message in the comparison instead of
    // ending the test with an exception.
    got = RunText(c.Source);
  } catch (const EVelkError& e) {
    got = std::string("error: ") + e.what();
  }
  EXPECT_EQ(got, c.Globals) << c.Source;
}

// Most rows fold several checks into one number, so a wrong digit points at the step that failed.
// In the row with initialised variables, total ends as 511521. The first call of Sum gives 10*1 +
// 20*20 + 30*3 = 500 plus loc[1] = 11, so 511, and raises a[1] to 2. The second gives 510 + 11 =
// 521. The local loc starts from 1 again at each call, while the change to the global a stays.
const TProgramCase kPrograms[] = {
    // the default script and the simplest ones
    {"begin\n\nend.", ""},
    {"var a: Integer; begin a := 2 + 3; end.", "a:Integer=5"},
    {"var b: Boolean; n: Integer; begin b := True; n := 1; end.", "n:Integer=1"},
    {"var x: Real; begin x := Random(1); end.", "x:Double=0"},
    {"program P; uses System; var s: String; begin s := 'ok'; end.", "s:String='ok'"},
    {"PROGRAM p; USES system; VAR S: STRING; BEGIN s := 'Up'; END.", "S:String='Up'"},
    // Boolean "and"/"or" evaluate their right operand only when the left leaves the result open
    {"var n, k: Integer; function Hit(v: Boolean): Boolean; begin n := n + 1; Result := v; end;\n"
     "begin n := 0; k := 0;\n"
     "  if False and Hit(True) then k := k + 1; if True or Hit(True) then k := k + 10;\n"
     "  if True and Hit(False) then k := k + 100; if False or Hit(True) then k := k + 1000;\n"
     "  if (n = 2) and (True or Hit(True)) and not (False and Hit(True)) then k := k + 10000;\n"
     "  if (k > 0) or (1 div (k - k) = 0) then k := k + 100000; end.",
     "n:Integer=2; k:Integer=111010"},
    // integer widths wrap on assignment
    {"var b: Byte; si: ShortInt; w: Word; sm: SmallInt; c: Cardinal; i: Integer; l: Int64;\n"
     "begin b := 250; b := b + 10; si := 127; si := si + 1; w := 65535; w := w + 2;\n"
     "  sm := -32768; sm := sm - 1; c := 0; c := c - 1; i := 2147483647; i := i + 1;\n"
     "  l := 9223372036854775807; l := l + 1; end.",
     "b:Byte=4; si:ShortInt=-128; w:Word=1; sm:SmallInt=32767; c:Cardinal=4294967295; i:Integer=-2147483648; "
     "l:Int64=-9223372036854775808"},
    {"var c: Cardinal; l: Int64; begin c := 4000000000; l := c + c; end.", "c:Cardinal=4000000000; l:Int64=8000000000"},
    {"var a, b, c, d: Integer; begin a := 7 div 2; b := -7 div 2; c := -7 mod 3; d := 1 shl 4 + (256 shr 2) xor 1; end.",
     "a:Integer=3; b:Integer=-3; c:Integer=-1; d:Integer=81"},
    {"var i: Integer; begin i := $FF and not 15; end.", "i:Integer=240"},
    {"var a, b, n: Integer; begin a := 1 shl 40; n := 40; b := 1 shl n; end.", "a:Integer=256; b:Integer=256; n:Integer=40"},
    {"var i, j: Integer; l: Int64; begin i := -2147483647 - 1; j := Abs(i); l := Abs(Int64(i)); end.",
     "i:Integer=-2147483648; j:Integer=-2147483648; l:Int64=2147483648"},
    {"var i: Integer; b: Byte; begin i := -2147483647 - 1; i := i div -1; b := 255; b := not b; end.",
     "i:Integer=-2147483648; b:Byte=0"},
    // reals
    {"var x: Double; s: Single; e: Extended; begin x := 1 / 4; s := 0.1; e := 2 * Pi; end.",
     "x:Double=0.25; s:Single=0.10000000149011612; e:Extended=6.283185307179586"},
    // Extended is the 80-bit type: 64 bits of significand, 18 decimal digits shown; numbers written
    // in the text take the precision of the Double they meet (so x = 0.1 holds), integers alone
    // divide in Extended
    {"var a, b: Int64; i: Integer; x: Double; e: Extended;\n"
     "begin e := 1; for i := 1 to 62 do e := e * 2; x := e; e := e + 1; x := x + 1; a := Trunc(e); b := Trunc(x); end.",
     "a:Int64=4611686018427387905; b:Int64=4611686018427387904; i:Integer=62; x:Double=4611686018427387904; "
     "e:Extended=4611686018427387904"},
    {"var s, t, u, v: String; x: Double; e: Extended; ok: Integer;\n"
     "procedure Third(var v: Extended); begin v := v / 3; end;\n"
     "var a: array[1..2] of Extended; r: record F: Extended; end;\n"
     "begin s := FloatToString(1 / 3, 19); e := 1 / 3; x := 1 / 3; t := FloatToString(e - x, 25);\n"
     "  a[2] := 1; Third(a[2]); r.F := a[2]; u := FloatToString(r.F, 19) + ' ' + FloatToString(Sqrt(2), 19);\n"
     "  v := FloatToString(StrToFloat('0.1'), 20); ok := 0; x := 0.1; if x = 0.1 then ok := 1; e := 0.1;\n"
     "  if e = 0.1 then ok := ok + 10; if x <> e then ok := ok + 100; end.",
     "s:String='0,333333333333333333'; t:String='0,00000000000000001851'; "
     "u:String='0,333333333333333333 1,41421356237309505'; v:String='0,1'; x:Double=0.1; "
     "e:Extended=0.1; ok:Integer=111"},
    {"var s: Single; d: Double; e: Extended; begin e := 1 / 3; d := e; s := e; e := s; end.",
     "s:Single=0.3333333432674408; d:Double=0.3333333333333333; e:Extended=0.3333333432674408"},
    {"var a, b, c, d: Integer; begin a := Round(2.5); b := Round(-2.5); c := Trunc(-3.7); d := Round(0.49); end.",
     "a:Integer=3; b:Integer=-3; c:Integer=-3; d:Integer=0"},
    {"var x, y, z: Double; begin x := Power(2, 10); y := Exp(0) + Ln(1); z := Sqrt(16) + Abs(-1.5) + Int(2.7); end.",
     "x:Double=1024; y:Double=1; z:Double=7.5"},
    {"var i: Integer; x: Double; begin i := 3; x := i / 2 + i; end.", "i:Integer=3; x:Double=4.5"},
    // an Extended expression assigned to a Double is rounded twice, to Extended and then to
    // Double, never once: 1 + 2^-53 + 2^-105 is 1 + 2^-53 in Extended, a tie that rounds to 1
    // (in Double alone it rounds up); integers enter with all their 64 bits
    {"var a, d, x, y, z: Double; e: Extended; l: Int64;\n"
     "begin a := 1; d := Power(2, -53) + Power(2, -105); e := 0; x := e + a + d; y := a + d;\n"
     "  l := 9007199254740993; z := l + 0.5; end.",
     "a:Double=1; d:Double=1.1102230246251568e-16; x:Double=1; y:Double=1.0000000000000002; z:Double=9007199254740994; "
     "e:Extended=0; l:Int64=9007199254740993"},
    // chains of Extended operations check every step: an overflow stays an overflow even when a
    // later step would make it "not a number", and division by zero is told apart
    {"var e: Extended; x: Double; begin e := 1e300; e := e * e * e * e * e * e * e * e * e * e; x := e * e * 0.0; end.",
     "error: Floating point overflow"},
    {"var e: Extended; x: Double; begin e := 1e308; x := (e + 1) / (e - e); end.", "error: Floating point division by zero"},
    {"var e: Extended; x: Double; begin e := 1e308; x := -(e - e) / (e - e); end.", "error: Invalid floating point operation"},
    // an Extended beyond a Double's (a Single's) range fails the assignment and leaves the variable
    {"var e: Extended; x: Double; s: Single; ok: Integer;\n"
     "begin e := 1e308; x := 5; s := 7; ok := 0; try x := e * 10; except ok := 1; end;\n"
     "  try s := -e / 1e267; except ok := ok + 10; end; end.",
     "e:Extended=1e+308; x:Double=5; s:Single=7; ok:Integer=11"},
    {"var i, n: Integer; x: Double; begin i := 3; n := 0; if i * 0.5 > 1.4 then n := 1; if i / 2 = 1.5 then n := n + 10;\n"
     "  if -(i * 0.1) < -0.3 then n := n + 100; x := -(i * 0.1); end.",
     "i:Integer=3; n:Integer=11; x:Double=-0.3"},
    // Integer arithmetic is 32-bit and wraps; Int64 operands make it 64-bit
    {"var i, j: Integer; l: Int64; begin i := 100000; j := i * i; l := Int64(i) * i; end.",
     "i:Integer=100000; j:Integer=1410065408; l:Int64=10000000000"},
    // everyday routines
    {"var a, b, c: Integer; l: Int64; x: Double; begin a := Sqr(7); b := Sqr(-3) + Sqr(2); l := Sqr(Int64(3000000000));\n"
     "  x := Sqr(1.5); c := 0; if Odd(7) then c := c + 1; if Odd(-3) then c := c + 10; if Odd(4) then c := c + 100; end.",
     "a:Integer=49; b:Integer=13; c:Integer=11; l:Int64=9000000000000000000; x:Double=2.25"},
    {"var d, i: Integer; l: Int64; x, y: Double; e: Extended;\n"
     "begin d := Min(3, -2) * 10 + Max(3, -2); i := 5; l := Max(i, Int64(6000000000)); x := Min(2.5, 1) + Max(0.5, i);\n"
     "  y := 0.5; e := Max(y, 1 / 3); end.",
     "d:Integer=-17; i:Integer=5; l:Int64=6000000000; x:Double=6; y:Double=0.5; e:Extended=0.5"},
    {"var e, f, g, h, m: Integer; x: Double; q: Extended;\n"
     "begin x := Frac(2.75) + Frac(-1.25); e := Floor(2.7) * 100 + Floor(-2.2) * 10 + Ceil(2.2); f := Ceil(-2.7);\n"
     "  g := Sign(-5) * 100 + Sign(0) * 10 + Sign(3); h := Sign(-0.5) + Sign(2.5) * 10; q := Tan(Pi / 4) + ArcTan(1) * 4;\n"
     "  m := MaxInt; Randomize; end.",
     "e:Integer=173; f:Integer=-2; g:Integer=-99; h:Integer=9; m:Integer=2147483647; x:Double=0.5; "
     "q:Extended=4.141592653589793"},
    // MaxInt folds in constants; a program may declare a MaxInt of its own
    {"const Half = MaxInt div 2; var a, b: Integer; procedure P; const MaxInt = 7; begin b := MaxInt; end;\n"
     "begin a := Half; P; end.",
     "a:Integer=1073741823; b:Integer=7"},
    {"var s, t: String; w: WideString; begin s := IntToHex(255, 4) + ' ' + IntToHex(-1, 2) + ' ' + IntToHex(Int64(-1), 1)\n"
     "  + ' ' + IntToHex(0, 0); t := '[' + TrimLeft(#9'  ab  ') + '][' + TrimRight('  ab  '#13#10) + ']'; w := t; end.",
     "s:String='00FF FFFFFFFF FFFFFFFFFFFFFFFF 0'; t:String='[ab  ][  ab]'; w:String='[ab  ][  ab]'"},
    {"var v, w, e: String; begin\n"
     "  v := Format('%d|%5d|%-5d|%.3d|%x|%.4X|%s|%.2s|%6s|%f|%.1f|%.0f|%%|%D', [42, 7, 7, -7, 255, 10, 'text', 'text', 'ab',\n"
     "    2.5, 1.25, 2.5, Int64(-1) * 5]);\n"
     "  w := Format('%8.3f|%-8.2f|%s%s|%x', [Pi, -1.005, 'a', #66, -1]); e := Format('', []); end.",
     "v:String='42|    7|7    |-007|FF|000A|text|te|    ab|2,50|1,3|3|%|-5'; "
     "w:String='   3,142|-1,01   |aB|FFFFFFFF'; e:String=''"},
    // chars and strings
    {"var c: Char; s: String; begin c := 'A'; s := c + #66 + 'C'; s := s + s; c := s[2]; end.",
     "c:Char='B'; s:String='ABCABC'"},
    {"var s: String; begin s := 'abc'; s[2] := 'X'; end.", "s:String='aXc'"},
    {"var s, t: String; begin s := 'x'; t := s; t[1] := 'y'; end.", "s:String='x'; t:String='y'"},
    {"var s: String; n: Integer; begin s := 'It''s'; n := Length(s) + Ord(s[3]); end.", "s:String='It's'; n:Integer=43"},
    {"var a, b, c, d, e: String; begin a := Copy('Hello World', 7, 5); b := Copy('abc', 2, 100); c := Copy('abc', 5, 1);\n"
     "  d := Trim('  x y  '); e := LowerCase('MiXeD') + UpperCase('MiXeD'); end.",
     "a:String='World'; b:String='bc'; c:String=''; d:String='x y'; e:String='mixedMIXED'"},
    {"var s: String; p, q: Integer; begin s := 'Hello'; Delete(s, 2, 2); Insert('EL', s, 2); p := Pos('lo', s); q := Pos('z', s); end.",
     "s:String='HELlo'; p:Integer=4; q:Integer=0"},
    {"var a, b, c, d: String; begin a := PadL('7', 3); b := PadR('7', 3) + '|'; c := PadZ('42', 5); d := StringOfChar('*', 3) + Replicate('-', 2); end.",
     "a:String='  7'; b:String='7  |'; c:String='00042'; d:String='***--'"},
    {"var i, j: Integer; l: Int64; d: Double; begin i := StrToInt('-12'); j := StrToIntDef('x', 9); l := StrToInt64('10000000000');\n"
     "  d := StrToFloat('2.5e1'); end.",
     "i:Integer=-12; j:Integer=9; l:Int64=10000000000; d:Double=25"},
    {"var a, b, c, d: String; begin a := IntToStr(-5); b := FloatToStr(0.5); c := FloatToStr(1e20); d := FloatToStr(1/3); end.",
     "a:String='-5'; b:String='0.5'; c:String='1E20'; d:String='0.333333333333333'"},
    {"var a, b, c: String; begin a := FloatToString(2.5, 3); b := FloatToString(2, 3); c := FloatToString(3.14159, 2); end.",
     "a:String='2,5'; b:String='2'; c:String='3,14'"},
    {"var s: String; begin SetLength(s, 3); s[1] := 'a'; end.", "s:String='a  '"},
    // control flow
    {"var i, s: Integer; begin s := 0; for i := 10 downto 1 do s := s * 2 + i mod 2; end.", "i:Integer=1; s:Integer=341"},
    {"var i, s: Integer; begin s := 0; for i := 5 to 1 do s := 1; end.", "i:Integer=5; s:Integer=0"},
    {"var i, n: Integer; begin n := 0; i := 0; while i < 100 do begin i := i + 1; if i mod 3 = 0 then continue;\n"
     "  if i > 10 then break; n := n + i; end; end.",
     "i:Integer=11; n:Integer=37"},
    {"var i: Integer; begin i := 0; repeat i := i + 7 until i > 30; end.", "i:Integer=35"},
    // an element is stored at the index its variable held before the value was computed, and
    // read when the expression reaches it; every call starts its own variables at zero
    {"var a: array[0..3] of Integer; i, r1, r2, r3, r4: Integer;\n"
     "function F: Integer; begin i := i + 1; Result := 7; end;\n"
     "function H(var k: Integer): Integer; begin k := k + 1; Result := 9; end;\n"
     "function D(n: Integer): Integer; var k: Integer; e: Extended;\n"
     "begin k := k + 1; e := e + 1; if n > 0 then Result := D(n - 1) + k + Round(e) else Result := k; end;\n"
     "begin i := 1; a[i] := F; r1 := a[1] * 10 + a[2]; i := 1; a[i] := H(i); r2 := a[1] * 10 + a[2];\n"
     "  i := 1; r3 := a[i] + F + a[i]; r4 := D(5); end.",
     "i:Integer=2; r1:Integer=70; r2:Integer=90; r3:Integer=16; r4:Integer=11"},
    {"var i, r: Integer; begin r := 0; for i := 0 to 20 do case i of 1, 3: r := r + 1; 5..7: r := r + 10; 20: r := r + 100;\n"
     "  else r := r + 1000 end; end.",
     "i:Integer=20; r:Integer=15132"},
    {"var c: Char; k: Integer; begin c := 'q'; case c of 'a'..'p': k := 1; 'q', 'r': k := 2; end; end.", "c:Char='q'; k:Integer=2"},
    {"var a, b: Integer; ok: Boolean; begin a := 0; b := 0; ok := (a <> 0) and (10 div a > 1); if (b = 0) or (10 div b > 1) then a := 1; end.",
     "a:Integer=1; b:Integer=0"},
    {"var n: Integer; begin n := 0; if not ((n > 1) or (n < -1)) and (n = 0) then n := 5; end.", "n:Integer=5"},
    // routines
    {"function Fact(n: Integer): Int64; begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1); end;\n"
     "var f: Int64; begin f := Fact(20); end.",
     "f:Int64=2432902008176640000"},
    {"function Twice(x: Integer): Integer; begin Twice := x * 2; end; var t: Integer; begin t := Twice(21); end.", "t:Integer=42"},
    {"procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;\n"
     "var x, y: Integer; begin x := 1; y := 2; Swap(x, y); end.",
     "x:Integer=2; y:Integer=1"},
    {"procedure Get(out v: String; const w: String); begin v := w + '!'; end; var s: String; begin Get(s, 'hi'); end.", "s:String='hi!'"},
    {"function IsEven(n: Integer): Boolean; forward;\n"
     "function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - 1); end;\n"
     "function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1); end;\n"
     "var r: Integer; begin if IsEven(10) and IsOdd(7) then r := 1 else r := 0; end.",
     "r:Integer=1"},
    {"var g: Integer; procedure Bump; begin g := g + 1; if g < 5 then Bump; end; begin g := 0; Bump; end.", "g:Integer=5"},
    {"var n: Integer; procedure P; var i: Integer; begin for i := 1 to 10 do begin if i = 3 then exit; n := n + i; end; end;\n"
     "begin n := 0; P; end.",
     "n:Integer=3"},
    {"var log: String; procedure Add(var t: String; c: Char); begin t := t + c + ','; end;\n"
     "procedure Note(n: Integer); begin log := log + IntToStr(n) + ';'; Add(log, 'x'); end;\n"
     "begin log := '<'; Note(1); Note(2); end.",
     "log:String='<1;x,2;x,'"},
    {"var s: String; function F(const a: String; b: Integer): String; begin Result := a; while b > 1 do begin Result := Result + a; b := b - 1; end; end;\n"
     "begin s := F('ab', 3); end.",
     "s:String='ababab'"},
    // with: the fields of the records become names (the innermost record first), each record is
    // reached once
    {"type TP = record X, Y: Integer; N: String; end; TBox = record A, B: TP; W: Integer; end;\n"
     "var p: TP; b: TBox; arr: array of TP; s: String; X, i: Integer;\n"
     "procedure Show(const q: TP); begin with q do s := s + N + IntToStr(X + Y) + ';'; end;\n"
     "begin X := 99; with p do begin X := 1; Y := 2; N := 'p'; end;\n"
     "  with b, A do begin W := 7; X := 10; Y := W; N := 'a'; end; with b.B do begin X := 3; N := 'b'; end;\n"
     "  SetLength(arr, 2); for i := 0 to 1 do with arr[i] do begin X := i; Y := i * 10; N := 'e' + IntToStr(i); end;\n"
     "  s := ''; Show(p); Show(b.A); Show(b.B); Show(arr[0]); Show(arr[1]); i := 0; with arr[i] do begin i := 1; Y := -5; end;\n"
     "  Show(arr[0]); end.",
     "s:String='p3;a17;b3;e00;e111;e0-5;'; X:Integer=99; i:Integer=1"},
    // nested routines reach the variables and parameters of the routines around them
    {"var total, calls: Integer; s: String;\n"
     "function Outer(n: Integer; var acc: Integer): Integer;\n"
     "var k: Integer; log: String;\n"
     "  procedure Add(x: Integer);\n"
     "    procedure Deeper; begin acc := acc + k; log := log + '+'; calls := calls + 1; end;\n"
     "  begin k := x; Deeper; if x > 0 then Add(x - 1); end;\n"
     "  function Twice: Integer; begin Twice := k * 2; Outer := 100; Result := Result + 1; end;\n"
     "begin log := ''; Add(n); s := log; Result := Twice + Result; end;\n"
     "begin total := 0; calls := 0; total := Outer(3, total) * 1000 + total; end.",
     "total:Integer=101006; calls:Integer=4; s:String='++++'"},
    {"var r: Integer; a: String;\n"
     "function F(n: Integer): Integer;\n"
     "var t: array[1..3] of Integer; i: Integer;\n"
     "  procedure Fill; var i: Integer; begin for i := 1 to 3 do t[i] := n * i; Result := t[3]; if n > 0 then exit; Result := -1; end;\n"
     "  function IsEven(k: Integer): Boolean; forward;\n"
     "  function IsOdd(k: Integer): Boolean; begin if k = 0 then Result := False else Result := IsEven(k - 1); end;\n"
     "  function IsEven(k: Integer): Boolean; begin if k = 0 then Result := True else Result := IsOdd(k - 1); end;\n"
     "  procedure a; begin end;\n"
     "begin Fill; for i := 1 to 3 do Result := Result + t[i]; if IsOdd(n) then Result := -Result; a; end;\n"
     "begin r := F(5); a := 'global'; end.",
     "r:Integer=-45; a:String='global'"},
    // exceptions
    {"var s: String; begin s := ''; try s := s + 'a'; RaiseException(erCustomError, 'x'); s := s + 'b'; except s := s + 'c'; end; end.",
     "s:String='ac'"},
    {"var s: String; begin s := ''; try try s := s + '1'; Error('e'); finally s := s + '2'; end; except s := s + '3'; end; end.",
     "s:String='123'"},
    {"var s: String; i: Integer; begin s := ''; for i := 1 to 3 do try if i = 2 then continue; s := s + IntToStr(i); finally s := s + 'f'; end; end.",
     "s:String='1ff3f'; i:Integer=3"},
    {"var s: String; procedure P; begin try exit; finally s := s + 'F'; end; s := s + 'X'; end; begin s := ''; P; P; end.",
     "s:String='FF'"},
    {"var s: String; i: Integer; begin s := ''; i := 0; while True do begin try i := i + 1; if i = 3 then break; finally s := s + IntToStr(i); end; end; end.",
     "s:String='123'; i:Integer=3"},
    {"var d, r: Integer; procedure Deep(n: Integer); begin if n = 0 then d := 1 div d else Deep(n - 1); end;\n"
     "begin d := 0; r := 0; try Deep(10); except r := 1; end; end.",
     "d:Integer=0; r:Integer=1"},
    {"var s: String; begin s := ''; try try Error('in'); except s := 'caught'; Error('again'); end; except s := s + '+outer'; end; end.",
     "s:String='caught+outer'"},
    // data types
    {"type TArr = array[1..5] of Integer; var a: TArr; i, s: Integer; begin for i := 1 to 5 do a[i] := i * i; s := 0;\n"
     "  for i := Low(a) to High(a) do s := s + a[i]; end.",
     "i:Integer=5; s:Integer=55"},
    {"var a, b: array[0..2] of Integer; x: Integer; begin a[0] := 1; b := a; b[0] := 2; x := a[0] * 10 + b[0]; end.", "x:Integer=12"},
    {"var a, b: array of Integer; x: Integer; begin SetLength(a, 2); b := a; b[0] := 7; x := a[0] + Length(b) + GetArrayLength(a); end.",
     "x:Integer=11"},
    {"var a: array of String; n: Integer; begin SetArrayLength(a, 3); a[2] := 'z'; SetLength(a, 5); n := High(a) + Length(a[2]); end.",
     "n:Integer=5"},
    {"var m: array[1..3, 1..3] of Integer; i, j, t: Integer; begin for i := 1 to 3 do for j := 1 to 3 do m[i, j] := i * j;\n"
     "  t := m[2][3] + m[3, 3]; end.",
     "i:Integer=3; j:Integer=3; t:Integer=15"},
    {"type TP = record X, Y: Integer; N: String; end; var p, q: TP; r: array[1..2] of TP; s: String;\n"
     "begin p.X := 1; p.N := 'a'; q := p; q.X := 2; r[2] := q; r[2].N := r[2].N + 'b'; s := IntToStr(p.X) + p.N + IntToStr(r[2].X) + r[2].N; end.",
     "s:String='1a2ab'"},
    {"type TP = record A: array[0..1] of Integer; end; var d: array of TP; t: Integer;\n"
     "procedure SetIt(var v: Integer); begin v := 9; end;\n"
     "begin SetLength(d, 2); d[1].A[1] := 5; SetIt(d[0].A[0]); t := d[1].A[1] * 10 + d[0].A[0]; end.",
     "t:Integer=59"},
    {"type TColor = (Red, Green, Blue); var c: TColor; n: Integer; begin c := Green; c := Succ(c); n := Ord(c) + Ord(High(TColor));\n"
     "  if c = Blue then n := n + 10; end.",
     "n:Integer=14"},
    {"type TDigit = 0..9; var d: TDigit; begin d := 7; end.", "d:TDigit=7"},
    {"type TS = set of Byte; var s: TS; n, i: Integer; begin s := [1, 3, 5..7]; Include(s, 10); Exclude(s, 3); n := 0;\n"
     "  for i := 0 to 20 do if i in s then n := n + i; if [1, 5] <= s then n := n + 100; if s * [1, 2] = [1] then n := n + 1000; end.",
     "n:Integer=1129; i:Integer=20"},
    {"type TMyInt = Integer; TStr = String; var a: TMyInt; s: TStr; begin a := 4; s := 'v'; end.", "a:Integer=4; s:String='v'"},
    {"const N = 3; S = 'ab' + 'c'; K = N * 2.5; var a: Integer; t: String; x: Double; begin a := N; t := S; x := K; end.",
     "a:Integer=3; t:String='abc'; x:Double=7.5"},
    {"var i: Integer; c: Char; b: Byte; begin i := Ord('a'); c := Chr(i + 1); b := Byte(300); Inc(i, 10); Dec(b); end.",
     "i:Integer=107; c:Char='b'; b:Byte=43"},
    {"var i: Integer; x: Int64; begin i := SizeOf(Integer) + SizeOf(Byte); x := High(Int64); end.", "i:Integer=5; x:Int64=9223372036854775807"},
    {"const Names: array[1..3] of String = ('one', 'two', 'three'); W: array[0..1] of Double = (0.5, 2);\n"
     "var s: String; x: Double; begin s := Names[2] + Names[3]; x := W[0] + W[1] + Length(Names); end.",
     "s:String='twothree'; x:Double=5.5"},
    // initialised variables and typed constants of arrays and records, in the program and in routines
    // (where they get their value at every call)
    {"type TP = record X, Y: Integer; N: String; end;\n"
     "const Origin: TP = (X: 1; Y: 2; N: 'o'); Pts: array[0..1] of TP = ((X: 3; Y: 4; N: 'p'), (X: 5; Y: 6; N: 'q'));\n"
     "var a: array[1..3] of Integer = (1, 2, 3); n: Integer = 5; s: String = 'init'; x: Extended = 1 / 3; c: Char = 'z';\n"
     "  st: set of Byte = [1, 3]; m: array[1..2, 1..2] of String = (('a', 'b'), ('c', 'd')); r: TP = (X: 7; Y: 8; N: 'r');\n"
     "  total, i: Integer; t: String; d: 1..10 = 4;\n"
     "function Sum: Integer; const W: array[1..3] of Integer = (10, 20, 30); var k: Integer = 0; j: Integer;\n"
     "  loc: array[1..2] of Integer = (1, 2);\n"
     "begin for j := 1 to 3 do k := k + W[j] * a[j]; loc[1] := loc[1] + 10; Result := k + loc[1]; a[1] := a[1] + 1; end;\n"
     "begin a[2] := 20; total := Sum; total := total * 1000 + Sum; r.X := r.X + Origin.X;\n"
     "  t := s + c + m[2, 1] + Pts[1].N + IntToStr(Pts[0].Y + r.X + n + d); i := 0; if 3 in st then i := 1; end.",
     "n:Integer=5; s:String='init'; x:Extended=0.3333333333333333; c:Char='z'; total:Integer=511521; i:Integer=1; "
     "t:String='initzcq21'; d:Integer=4"},
    {"function F: Integer; const C: array[1..2] of Integer = (1, 2); var v: array[1..2] of Integer;\n"
     "begin v := C; v[1] := v[1] + 100; Result := C[1] * 1000 + v[1]; end;\n"
     "var a, b: Integer; begin a := F; b := F; end.",
     "a:Integer=1101; b:Integer=1101"},
    // comments
    {"{ braces } (* parens *) // line\nvar a: Integer; begin a := 1; { a := 2; } end.", "a:Integer=1"},
};

// Without a name generator gtest numbers the tests by their place in the table, so a row put in
// the middle shifts the names of all rows after it. The source text is printed on failure, which
// is the surer way to find a row.
INSTANTIATE_TEST_SUITE_P(Table, ScriptPrograms, testing::ValuesIn(kPrograms));

// --- errors ------------------------------------------------------------------------------------

struct TCompileErrorCase {
  const char* Source;
  // Both count from 1. The column points at the construct the message is about, which need not be
  // where reading stopped: a string without its closing quote is reported at the opening quote,
  // and an open comment at its brace.
  int Line, Column;
  const char* Text;  // part of the message
};

TEST(ScriptCompile, ErrorsNameLineAndColumn) {
  // Two positions worth tracing: "var a: Integer; begin a := 1 end" has 32 characters, and the
  // absent final dot is reported at column 33, just behind them. In "a := 'text'" the mismatch is
  // reported at column 3, where the statement begins, and not at the string, while "a := ;" is
  // reported at the semicolon, column 8, where an expression should start.
  const TCompileErrorCase cases[] = {
      {"uses Classes; begin end.", 1, 6, "Unit \"Classes\" not found."},
      {"uses System, Windows; begin end.", 1, 14, "Unit \"Windows\" not found."},
      {"begin\n  x := 1;\nend.", 2, 3, "Unknown identifier \"x\""},
      {"var a: Integer;\nbegin\n  a := 'text';\nend.", 3, 3, "Type mismatch"},
      {"var a: Integer;\nbegin\n  a := ;\nend.", 3, 8, "Expression expected"},
      {"begin\n  if 1 then ;\nend.", 2, 6, "Boolean expression expected"},
      {"var a: Integer; begin a := 1 end", 1, 33, "\".\" expected"},
      {"procedure P(const s: String); begin s := 'x'; end; begin end.", 1, 37, "Cannot assign to a constant"},
      {"procedure P; forward; begin end.", 1, 11, "Unsatisfied forward declaration"},
      {"var a, a: Integer; begin end.", 1, 8, "Duplicate identifier"},
      {"begin break; end.", 1, 7, "outside of a loop"},
      {"var s: String; begin s := 'abc; end.", 1, 27, "Unterminated string"},
      {"{ never closed\nbegin end.", 1, 1, "Unterminated comment"},
      {"var a: array[5..1] of Integer; begin end.", 1, 14, "Invalid array bounds"},
      {"var a: Integer; begin a := 1 div 0; end.", 1, 30, "Division by zero"},
      {"procedure P(var x: Integer); begin end; begin P(3); end.", 1, 49, "Variable required"},
      {"var a: Integer; begin a := Length(1, 2); end.", 1, 28, "Too many actual parameters"},
      {"const A: array[1..2] of Integer = (1, 2); begin A[1] := 3; end.", 1, 49, "Cannot assign to a constant"},
      {"procedure P(var v: Extended); begin end; var d: Double; begin P(d); end.", 1, 65,
       "Types of actual and formal var parameters must be identical"},
      {"var d: Double; begin d := 1e400; end.", 1, 32, "Constant out of range"},
      {"var a, b: Integer = 1; begin end.", 1, 8, "Only one variable can be initialised"},
      {"type T = record X, Y: Integer; end; const C: T = (Y: 1; X: 2); begin end.", 1, 51, "Field \"X\" expected"},
      {"var d: array of Integer = (1); begin end.", 1, 27, "Unsupported constant type"},
      {"var s: String = 5; begin end.", 1, 17, "Type mismatch"},
      {"var m: Integer; n: Integer = m; begin end.", 1, 30, "Constant expression expected"},
      {"var i: Integer; begin with i do ; end.", 1, 28, "Record type required"},
      {"begin with 5 do ; end.", 1, 12, "Record variable expected"},
      {"type T = record X: Integer; end; procedure P(const r: T); begin with r do X := 1; end; begin end.", 1, 75,
       "Cannot assign to a constant"},
      {"procedure P; procedure Q; begin end; begin end; begin Q; end.", 1, 55, "Unknown identifier \"Q\""},
      {"procedure P; procedure Q; forward; begin end; begin end.", 1, 24, "Unsatisfied forward declaration"},
      {"procedure P; var Q: Integer; procedure Q; begin end; begin end; begin end.", 1, 40, "Duplicate identifier"},
      {"var s: String; begin s := Format('%s', [True]); end.", 1, 41, "Type mismatch"},
      {"var s: String; begin s := Format('%s', 'x'); end.", 1, 40, "\"[\" expected"},
      {"var i: Integer; begin i := Min('a', 1); end.", 1, 28, "Type mismatch"},
      {"var b: Boolean; begin b := Odd(1.5); end.", 1, 28, "Integer expression expected"},
      {"var i: Integer; begin i := Randomize; end.", 1, 28, "Procedure has no value"},
      {"const A: array[1..2] of Integer = (1, 2, 3); begin end.", 1, 40, "\")\" expected"},
      {"const A: array[1..3] of Integer = (1, 2); begin end.", 1, 40, "\",\" expected"},
  };
  for (auto& c : cases) {
    try {
      CompileScript(c.Source);
      // Reached only when no exception was thrown. It records the failure without leaving the
      // loop, so the other rows are still tried. An exception of another type is not caught here
      // and ends the whole test.
      ADD_FAILURE() << "compiled: " << c.Source;
    } catch (const EScriptCompileError& e) {
      EXPECT_EQ(e.Line(), c.Line) << c.Source << " -> " << e.Message();
      EXPECT_EQ(e.Column(), c.Column) << c.Source << " -> " << e.Message();
      // Only a part of the text is searched for, so the wording around it may change without
      // touching the table. Line and column, in contrast, must match exactly.
      EXPECT_NE(e.Text().find(c.Text), std::string::npos) << c.Source << " -> " << e.Message();
      // The full message is built from the position and the bare text, and this check ties the
      // three accessors to each other. The same "Line x, column y" form turns up again behind the
      // Russian heading in the last test.
      EXPECT_EQ(e.Message(), Format("Line %d, column %d: %s", c.Line, c.Column, e.Text()));
    }
  }
}

struct TRuntimeErrorCase {
  const char* Source;
  // Tells two sorts of failure apart. In this table each message of kind Host begins with
  // "Exception: " and none of kind Runtime does. The limits have further kinds of their own,
  // tested below.
  TScriptErrorKind Kind;
  const char* Message;
};

TEST(ScriptRun, RuntimeErrorsCarryTheEngineDescription) {
  // Similar calls can fail in different ways, so the kind has to be looked up and not guessed:
  // Sqrt(-1) and Trunc(1e30) are Runtime errors, Ln(0) and Round(1e12) are Host errors. Exp shows
  // both. Exp(20000) is too large even for an Extended and fails inside the call as Host;
  // Exp(1000), about 2e434, fits an Extended and fails only when it is stored in a Double, as
  // Runtime.
  const TRuntimeErrorCase cases[] = {
      {"var a, z: Integer; begin z := 0; a := 1 div z; end.", TScriptErrorKind::Runtime, "Division by zero"},
      {"var a, z: Integer; begin z := 0; a := 1 mod z; end.", TScriptErrorKind::Runtime, "Division by zero"},
      {"var x, z: Double; begin z := 0; x := 1 / z; end.", TScriptErrorKind::Runtime, "Floating point division by zero"},
      {"var x, z: Double; begin z := 0; x := z / z; end.", TScriptErrorKind::Runtime, "Invalid floating point operation"},
      {"var x: Double; begin x := 1e300; x := x * x; end.", TScriptErrorKind::Runtime, "Floating point overflow"},
      {"var x: Double; s: Single; begin x := 1e300; s := x; end.", TScriptErrorKind::Runtime, "Floating point overflow"},
      {"var x: Double; begin x := -1; x := Sqrt(x); end.", TScriptErrorKind::Runtime, "Invalid floating point operation"},
      {"var x: Double; i: Int64; begin x := 1e30; i := Trunc(x); end.", TScriptErrorKind::Runtime, "Invalid floating point operation"},
      {"var x: Double; begin x := 0; x := Ln(x); end.", TScriptErrorKind::Host, "Exception: Invalid floating point operation"},
      {"var x: Double; begin x := 20000; x := Exp(x); end.", TScriptErrorKind::Host, "Exception: Floating point overflow"},
      // Exp gives an Extended, which a Double cannot hold
      {"var x: Double; begin x := 1000; x := Exp(x); end.", TScriptErrorKind::Runtime, "Floating point overflow"},
      {"var x: Extended; s: Single; begin x := 1e300; x := x * x; s := 1; s := x; end.", TScriptErrorKind::Runtime,
       "Floating point overflow"},
      {"var x, z: Extended; begin z := 0; x := 1 / z; end.", TScriptErrorKind::Runtime, "Floating point division by zero"},
      {"var x, z: Extended; begin z := 0; x := z / z; end.", TScriptErrorKind::Runtime, "Invalid floating point operation"},
      {"var x: Extended; begin x := 1e4000; x := x * x; end.", TScriptErrorKind::Runtime, "Floating point overflow"},
      // an Extended global beyond the range of a Double cannot be reported
      {"var x: Extended; begin x := 1e300; x := x * x; end.", TScriptErrorKind::Runtime, "Floating point overflow"},
      {"var x: Double; begin x := -8; x := Power(x, 0.5); end.", TScriptErrorKind::Host, "Exception: Invalid floating point operation"},
      {"var i: Integer; begin i := Round(1e12); end.", TScriptErrorKind::Host, "Exception: Invalid floating point operation"},
      {"var a: array[1..3] of Integer; i: Integer; begin i := 4; a[i] := 1; end.", TScriptErrorKind::Runtime, "Index out of range (4)"},
      {"var a: array of Integer; i: Integer; begin SetLength(a, 2); i := a[-1]; end.", TScriptErrorKind::Runtime, "Index out of range (-1)"},
      {"var a: array of Integer; begin a[0] := 1; end.", TScriptErrorKind::Runtime, "Index out of range (0)"},
      {"var s: String; c: Char; begin s := 'ab'; c := s[3]; end.", TScriptErrorKind::Runtime, "Index out of range (3)"},
      {"var s: String; begin s := ''; s[1] := 'x'; end.", TScriptErrorKind::Runtime, "Index out of range (1)"},
      {"var i: Integer; begin i := StrToInt('12x'); end.", TScriptErrorKind::Runtime, "'12x' is not a valid integer value"},
      {"var i: Integer; begin i := StrToInt('99999999999'); end.", TScriptErrorKind::Runtime, "'99999999999' is not a valid integer value"},
      {"var d: Double; begin d := StrToFloat('1,5'); end.", TScriptErrorKind::Runtime, "'1,5' is not a valid floating point value"},
      {"var d: Double; begin d := StrToFloat('inf'); end.", TScriptErrorKind::Runtime, "'inf' is not a valid floating point value"},
      {"begin Error('Bad data'); end.", TScriptErrorKind::Host, "Exception: Bad data"},
      {"begin RaiseException(erCustomError, 'custom'); end.", TScriptErrorKind::Runtime, "custom"},
      {"var s: set of Byte; i: Integer; begin i := 300; Include(s, i); end.", TScriptErrorKind::Runtime, "Set element out of range (300)"},
      {"begin try Error('first'); finally end; end.", TScriptErrorKind::Host, "Exception: first"},
      {"var s: String; begin s := Format('%d', ['x']); end.", TScriptErrorKind::Runtime,
       "Format '%d' invalid or incompatible with argument"},
      {"var s: String; begin s := Format('%s', [1]); end.", TScriptErrorKind::Runtime,
       "Format '%s' invalid or incompatible with argument"},
      {"var s: String; begin s := Format('%f', [1]); end.", TScriptErrorKind::Runtime,
       "Format '%f' invalid or incompatible with argument"},
      {"var s: String; begin s := Format('%e', [1.5]); end.", TScriptErrorKind::Runtime,
       "Format '%e' invalid or incompatible with argument"},
      {"var s: String; begin s := Format('%5', [1]); end.", TScriptErrorKind::Runtime,
       "Format '%5' invalid or incompatible with argument"},
      {"var s: String; begin s := Format('%d and %d', [1]); end.", TScriptErrorKind::Runtime,
       "No argument for format '%d and %d'"},
      {"var i: Integer; begin i := Floor(1e10); end.", TScriptErrorKind::Runtime, "Invalid floating point operation"},
  };
  for (auto& c : cases) {
    try {
      // The default limits and the fixed host apply here, so the rows depend neither on chance nor
      // on the lowered limits used further down.
      RunText(c.Source);
      ADD_FAILURE() << "ran: " << c.Source;
    } catch (const EScriptRuntimeError& e) {
      // The whole message is compared here, not a part of it, including values filled in at run
      // time such as the index in "Index out of range (4)".
      EXPECT_EQ(e.Message(), c.Message) << c.Source;
      // The kinds are cast to int so that gtest can print them as numbers when they differ.
      EXPECT_EQ(int(e.Kind()), int(c.Kind)) << c.Source;
    } catch (const EVelkError& e) {
      // Handlers are tried in order, so this one gets only what the handler above did not take,
      // for example a compile error in a row that was meant to fail while running. It names the
      // message and lets the loop go on.
      ADD_FAILURE() << c.Source << " -> " << e.Message();
    }
  }
}

// --- limits --------------------------------------------------------------------------------

TScriptLimits Lowered() {
  // Limits small enough to be reached quickly: 150 ms of run time, 4 MiB of script memory (4 << 20
  // is 4194304 bytes) and 200 nested calls. Tests that expect a program to succeed use them too,
  // to show that it gets by with little.
  TScriptLimits l;
  l.TimeLimitMs = 150;
  l.MaxMemory = 4 << 20;
  l.MaxCallDepth = 200;
  return l;
}

TEST(ScriptLimits, FatalErrorsStopEveryEndlessProgram) {
  struct TCase {
    const char* Source;
    TScriptErrorKind Kind;
  };
  // Each program breaks one limit, and several try to catch the error and carry on. The kind must
  // still be the limit's, so except and finally blocks cannot keep a program alive after it. The
  // doubling string passes 4 MiB after about 22 turns, long before the time is up. The array of
  // arrays holds a million integers, 4000000 bytes at four bytes each, which is just under the
  // limit, so its row expects more than the bare elements to be charged.
  const TCase cases[] = {
      {"begin while True do ; end.", TScriptErrorKind::TimeLimit},
      {"begin repeat until False; end.", TScriptErrorKind::TimeLimit},
      {"var i: Integer; begin for i := 0 to 2147483647 do ; end.", TScriptErrorKind::TimeLimit},
      // a handler cannot swallow the time limit
      {"begin while True do try while True do ; except end; end.", TScriptErrorKind::TimeLimit},
      {"begin try while True do ; finally while True do ; end; end.", TScriptErrorKind::TimeLimit},
      // mutual recursion in a loop, each level catching errors
      {"procedure P; begin try P; except end; P; end; begin P; end.", TScriptErrorKind::Recursion},
      {"function F(n: Integer): Integer; begin Result := F(n + 1) + 1; end; var x: Integer; begin x := F(0); end.",
       TScriptErrorKind::Recursion},
      // calls without a loop are timed too, and so are loops of Extended arithmetic
      {"function Fib(n: Integer): Integer; begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end;\n"
       "var r: Integer; begin r := Fib(45); end.",
       TScriptErrorKind::TimeLimit},
      {"var x: Real; i: Integer; begin i := 0; while True do begin x := x + i * 0.5; i := i + 1; end; end.",
       TScriptErrorKind::TimeLimit},
      {"var s: String; begin s := 'x'; while True do s := s + s; end.", TScriptErrorKind::Memory},
      {"var s: String; begin try s := StringOfChar('a', 100000000); except s := 'caught'; end; end.", TScriptErrorKind::Memory},
      {"var s: String; begin s := Format('%999999999d', [1]); end.", TScriptErrorKind::Memory},
      {"var s: String; begin s := IntToHex(1, 999999999); end.", TScriptErrorKind::Memory},
      {"var a: array of Integer; begin SetLength(a, 2000000000); end.", TScriptErrorKind::Memory},
      {"var a: array of array of Integer; i: Integer; begin SetLength(a, 1000); for i := 0 to 999 do SetLength(a[i], 1000); end.",
       TScriptErrorKind::Memory},
      {"var s: String; begin s := 'ab'; while True do Insert(s, s, 2); end.", TScriptErrorKind::Memory},
  };
  for (auto& c : cases) {
    try {
      // The null host selects the fixed one inside RunText; it has to be written out only to reach
      // the third argument.
      RunText(c.Source, nullptr, Lowered());
      ADD_FAILURE() << "ran: " << c.Source;
    } catch (const EScriptRuntimeError& e) {
      // The message is printed with the kind because a program that hits the wrong limit first,
      // for example recursion before time, is hard to tell from the number alone.
      EXPECT_EQ(int(e.Kind()), int(c.Kind)) << c.Source << " -> " << e.Message();
      if (c.Kind == TScriptErrorKind::TimeLimit) {
        // The time limit has one fixed text from the resources, so it can be compared in full. For
        // the other kinds only the kind is pinned down.
        EXPECT_EQ(e.Message(), LoadResString(65100));
      }
    }
  }
}

// Strings made around calls go when their statement ends, whether the routine called keeps
// numbers only or strings of its own: 200 turns of 100 KB each would pass the 4 MiB limit.
TEST(ScriptLimits, CallsLeaveNoStringsBehind) {
  // The expected n can be worked out. The numbers 1 to 200 have 9 + 180 + 303 = 492 digits, so the
  // first Length adds up to 200 * 100000 + 492 = 20000492, and Len gives the same again. Twice
  // adds 2 * 20100 = 40200. Together that is 40041184. The last statement empties s so that the
  // line to compare stays short.
  EXPECT_EQ(RunText("var s: String; n, i: Integer;\n"
                    "function Twice(k: Integer): Integer; var t: Integer; begin t := k * 2; Result := t; end;\n"
                    "function Len(k: Integer): Integer; var t: String; begin t := s + IntToStr(k); Result := Length(t); end;\n"
                    "begin s := StringOfChar('a', 100000); n := 0;\n"
                    "  for i := 1 to 200 do n := n + Length(s + IntToStr(i)) + Twice(i) + Len(i); s := ''; end.",
                    nullptr, Lowered()),
            "s:String=''; n:Integer=40041184; i:Integer=200");
}

TEST(ScriptLimits, NestingIsBoundedAtCompileTime) {
  // Repeats a piece of source n times. Depths of 100000 would make literals unreadable, so the
  // programs are put together here.
  auto rep = [](const std::string& part, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += part;
    return out;
  };
  // Each entry nests another construct: parentheses, blocks, prefix operators, set brackets,
  // types, statements, calls and routines. A parser that recurses without a bound would run out of
  // stack on them and take the test process down, so what is asked for is an ordinary compile
  // error. The set brackets are not even closed; the depth has to be noticed before the end of the
  // text is reached.
  const std::string deep[] = {
      "var a: Integer; begin a := " + rep("(", 100000) + "1" + rep(")", 100000) + "; end.",
      "begin " + rep("begin ", 100000) + rep("end ", 100000) + "end.",
      "var a: Integer; begin a := " + rep("not ", 100000) + "1; end.",
      "var a: Integer; begin a := " + rep("-", 100000) + "1; end.",
      "var s: set of Byte; begin s := " + rep("[", 100000) + "1; end.",
      "type T = " + rep("array of ", 100000) + "Integer; begin end.",
      "var i: Integer; begin " + rep("if True then ", 100000) + "i := 1; end.",
      "var i: Integer; begin " + rep("while True do ", 100000) + "i := 1; end.",
      "var i: Integer; begin i := " + rep("Abs(", 100000) + "1" + rep(")", 100000) + "; end.",
      [] {
        std::string nested;
        // Each procedure is declared before the one around it has a body, so it nests inside it
        // and does not follow it. The number in the name keeps the names apart, so no duplicate
        // identifier can be reported first.
        for (int i = 0; i < 100000; ++i) nested += "procedure P" + std::to_string(i) + "; ";
        return nested + "begin end.";
      }(),
  };
  for (auto& src : deep) {
    try {
      CompileScript(src);
      ADD_FAILURE() << "compiled a deeply nested program";
    } catch (const EScriptCompileError& e) {
      // The words are checked because some of these sources would also fail for other reasons,
      // such as brackets left open. Only the depth error counts as a pass.
      EXPECT_NE(e.Text().find("nested too deeply"), std::string::npos) << e.Message();
    }
  }
  // long but flat programs are fine
  std::string flat = "var a: Integer; b: Boolean; begin a := 0";
  // The opposite case: 20000 operators side by side on one level. The bound is on depth and not on
  // length, so a long chain must compile and run. The sum is 20000; b is a Boolean and does not
  // appear in the result.
  for (int i = 0; i < 20000; ++i) flat += " + 1";
  flat += "; b := (a = 1)";
  for (int i = 0; i < 20000; ++i) flat += " or (a = 2)";
  flat += "; end.";
  EXPECT_EQ(RunText(flat), "a:Integer=20000");
  std::string vars = "var a, b: Integer; s: String; begin b := 2; a := b";
  // This chain adds variables, so it cannot be worked out while compiling. With b = 2 it gives 2 *
  // 100001 = 200002.
  for (int i = 0; i < 100000; ++i) vars += " + b";
  vars += "; s := 'x'";
  // While the expression is worked out s is still empty, so each of the 1000 steps adds only the
  // digit 2. The new s has 1 + 1000 = 1001 characters, which brings a to 200002 + 1001 = 201003.
  for (int i = 0; i < 1000; ++i) vars += " + s + IntToStr(b)";
  vars += "; a := a + Length(s); end.";
  // Only the first 24 characters are compared, enough to hold a in full and the start of b. The
  // rest contains s with its 1001 characters.
  EXPECT_EQ(RunText(vars).substr(0, 24), "a:Integer=201003; b:Inte");
}

TEST(ScriptLimits, HostileConstantFoldingStaysCheap) {
  // doubling constants: each step folds at compile time; the size bound stops it
  std::string src = "const C0 = 'abcdefgh';\n";
  // Each constant is twice as long as the one before. C0 has 8 characters, so C24 would have 8 *
  // 2^24 = 134217728. The source itself is only a few hundred characters long, so a bound on the
  // source length would not help; the size of the folded value has to be bounded.
  for (int i = 1; i <= 24; ++i) src += Format("C%d = C%d + C%d;\n", i, i - 1, i - 1);
  src += "begin end.";
  EXPECT_THROW(CompileScript(src), EScriptCompileError);
  std::string many = "var b: Boolean; begin b := ''";
  // Here the folded text stays small, 200000 characters in the end, but it grows in 100000 steps.
  // If each step copied all that came before, about 10 GB would be moved in total. This program
  // must compile without an error, so the size bound may not be set below this length.
  for (int i = 0; i < 100000; ++i) many += " + 'ab'";
  many += " = ''; end.";
  // Only compiling is tested; the program is not run.
  EXPECT_NO_THROW(CompileScript(many));
}

// --- host services -------------------------------------------------------------------------

class TRecordingHost : public THostServices {
 public:
  // The ranges in the order of the calls, exactly as the engine passed them on. The test reads
  // this list to see that the host, and not the engine, deals with ranges below 1.
  std::vector<int64_t> Ranges;
  bool Fail = false;
  int64_t RandomBelow(int64_t range) override {
    // Raises before the range is recorded, so a failing call leaves no entry behind.
    if (Fail) Raise("generator broken");
    Ranges.push_back(range);
    // Gives the largest value allowed, which makes the result predictable: 9 for a range of 10.
    // Ranges below 2, negative ones included, give 0.
    return range < 2 ? 0 : range - 1;
  }
  double RandomFraction() override { return 0.75; }
  std::string FloatToString(long double value, int digits) override {
    // The unusual brackets and the digit count prove that the text in the script came from this
    // host. A default formatter would write 1.5 as "1,5". The value is narrowed from long double
    // only to print it.
    return "<" + DoubleToShortest(double(value)) + "/" + IntToStr(digits) + ">";
  }
};

TEST(ScriptHost, RandomAndFormattingGoThroughTheHost) {
  TRecordingHost host;
  // Covers all three services in one run. Random(-5) must not be stopped on its way: its range has
  // to appear in the list below, and the host answers it with 0.
  EXPECT_EQ(RunText("var a, b, c: Integer; x: Double; s: String; begin a := Random(10); b := Random(1); c := Random(-5);\n"
                    "  x := RandomFloat; s := FloatToString(1.5, 30); end.",
                    &host),
            "a:Integer=9; b:Integer=0; c:Integer=0; x:Double=0.75; s:String='<1.5/30>'");
  // The order matters as well as the values: the calls have to reach the host in the order in
  // which the program makes them.
  EXPECT_EQ(host.Ranges, (std::vector<int64_t>{10, 1, -5}));
  // From here on the same host object fails. An exception thrown inside a host service has to come
  // back as a script runtime error of kind Host, with "Exception: " put in front of its message.
  host.Fail = true;
  try {
    RunText("var a: Integer; begin a := Random(10); end.", &host);
    // Without this the test would pass silently if the failing generator were ignored.
    ADD_FAILURE();
  } catch (const EScriptRuntimeError& e) {
    EXPECT_EQ(e.Message(), "Exception: generator broken");
    EXPECT_EQ(int(e.Kind()), int(TScriptErrorKind::Host));
  }
}

TEST(ScriptHost, DefaultFloatToStringDropsTheTrailingSeparator) {
  TFixedSequenceHost host;
  // Covers the rounding and the trimming. 2.5 and -0.125 are exact in binary, so they are true
  // halves, and both round away from zero, to 3 and -0,13. Zeros at the end are dropped, and the
  // comma goes with them when nothing follows, so 2 with three digits is "2". The decimal sign is
  // a comma, while 1e20 appears in exponent form.
  EXPECT_EQ(RunText("var a, b, c, d, e: String; begin a := FloatToString(2.5, 3); b := FloatToString(2, 3);\n"
                    "  c := FloatToString(2.5, 0); d := FloatToString(-0.125, 2); e := FloatToString(1e20, 25); end.",
                    &host),
            "a:String='2,5'; b:String='2'; c:String='3'; d:String='-0,13'; e:String='1E20'");
}

TEST(ScriptHost, SystemHostDrawsFromTheGenerator) {
  TSystemHost host;
  // Compiled once and run 20 times: a program can be reused, and each run draws again. The values
  // are random, so only their ranges can be checked. Random(1) has 0 as its only possible value.
  auto program = CompileScript("var a, b: Integer; x: Double; begin a := Random(1); b := Random(6); x := RandomFloat; end.");
  for (int i = 0; i < 20; ++i) {
    auto g = RunScript(*program, host);
    // An ASSERT, because the lines below index the list without a check.
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].IntValue, 0);
    EXPECT_GE(g[1].IntValue, 0);
    EXPECT_LT(g[1].IntValue, 6);
    EXPECT_GE(g[2].FloatValue, 0.0);
    EXPECT_LT(g[2].FloatValue, 1.0);
  }
}

// --- globals ---------------------------------------------------------------------------------

TEST(ScriptGlobals, OnlyPlainScalarsAreReported) {
  auto program = CompileScript(
      "type TE = (eA, eB); TR = record X: Integer; end;\n"
      "var i: Integer; b: Boolean; e: TE; st: set of Byte; arr: array[1..2] of Integer; d: array of Integer;\n"
      "  r: TR; c: Char; s: String; x: Real; w: Word;\n"
      "procedure P; var local: Integer; begin local := 1; end;\n"
      "begin i := 1; c := 'z'; s := 'str'; x := 0.5; w := 2; r.X := 5; end.");
  // The names come from the compiled program before it has run. They cover all eleven globals in
  // the order of declaration, whatever their type, but leave out the local variable of P.
  EXPECT_EQ(GlobalNames(*program),
            (std::vector<std::string>{"i", "b", "e", "st", "arr", "d", "r", "c", "s", "x", "w"}));
  TFixedSequenceHost host;
  auto globals = RunScript(*program, host);
  // Of the eleven only i, c, s, x and w remain. The Boolean, the enumeration, the set, both arrays
  // and the record are left out, although some of them get values.
  ASSERT_EQ(globals.size(), 5u);
  EXPECT_EQ(Describe(globals), "i:Integer=1; c:Char='z'; s:String='str'; x:Double=0.5; w:Word=2");
  // Entry 1 is the Char c, reported with the kind of a string, so a reader of the list has to look
  // at TypeName to tell a Char from a String. Entry 3 is x, declared as Real and reported as
  // Double.
  EXPECT_EQ(int(globals[1].Kind), int(TScriptValueKind::String));
  EXPECT_EQ(int(globals[3].Kind), int(TScriptValueKind::Float));
  // a program runs again from a clean state
  auto again = RunScript(*program, host);
  EXPECT_EQ(Describe(again), Describe(globals));
}

TEST(ScriptGlobals, Windows1251TextStaysBytes) {
  // The source is converted first, so each Cyrillic letter is one byte when the engine reads it.
  // That is why Length gives 6 for a word that takes 12 bytes in UTF-8. The letter Ё is included
  // because in Windows-1251 it lies apart from the row А to Я, where a plain offset between upper
  // and lower case would miss it.
  std::string src = Utf8ToCp1251("var s, u: String; n: Integer; begin s := 'Привет'; u := UpperCase(s) + AnsiLowerCase('ЁЖ'); n := Length(s); end.");
  auto program = CompileScript(src);
  TFixedSequenceHost host;
  auto g = RunScript(*program, host);
  ASSERT_EQ(g.size(), 3u);
  // Entry 1 is u, entry 2 is n. The script string is still in Windows-1251 and is converted back
  // for the comparison.
  EXPECT_EQ(Cp1251ToUtf8(g[1].StringValue), "ПРИВЕТёж");
  EXPECT_EQ(g[2].IntValue, 6);
}

// --- memory safety of references ---------------------------------------------------------------

TEST(ScriptSafety, ReferencesSurviveResizingAndReassignment) {
  // a var parameter keeps pointing at valid memory when the array behind it changes
  EXPECT_EQ(RunText("var a: array of Integer; n: Integer;\n"
                    "procedure P(var v: Integer); begin SetLength(a, 0); SetLength(a, 100000); v := 5; n := Length(a); end;\n"
                    "begin SetLength(a, 3); P(a[2]); end.",
                    nullptr, Lowered()),
            "n:Integer=100000");
  // Here the array is overwritten as a whole while v refers to one of its elements. The text
  // 'lost' must not turn up in the new a[1], which is empty as it came from b. So s is '|' inside
  // P, and nothing is added to it after the return.
  EXPECT_EQ(RunText("type TA = array[0..3] of String; var a, b: TA; s: String;\n"
                    "procedure P(var v: String); begin a := b; v := 'lost'; s := a[1] + '|'; end;\n"
                    "begin a[1] := 'x'; P(a[1]); s := s + a[1]; end.",
                    nullptr, Lowered()),
            "s:String='|'");
  // A reference to a plain variable, in contrast, has to follow that variable. P empties s first,
  // so t is empty too when 'y' is added, and the result is 'y' and not 'xy'.
  EXPECT_EQ(RunText("var s: String; procedure P(var t: String); begin s := ''; t := t + 'y'; end; begin s := 'x'; P(s); end."),
            "s:String='y'");
}

// --- messages of the script modifier ----------------------------------------------------------

std::string Utf8Message(const std::function<void()>& f) {
  // Runs f and returns the message of its error in UTF-8, because the engine's texts are in
  // Windows-1251 and the literals in this source are not. Exceptions that are not EVelkError pass
  // through.
  try {
    f();
  } catch (const EVelkError& e) {
    return Cp1251ToUtf8(e.Message());
  }
  // A text that no test expects, so a call that fails to throw shows up as a plain mismatch.
  return "no error";
}

TEST(ScriptMessages, FailuresUseTheSystemTexts) {
  // The length of 11 counts the nine visible characters, the zero written out and the literal's
  // own closing zero. Without it std::string would stop at the first zero, and the forbidden
  // character would not reach the compiler. The variable a is not declared either, so the expected
  // text also shows that the characters are checked before the names.
  EXPECT_EQ(Utf8Message([] { CompileScriptLines({"begin", std::string("  a := 1;\0", 11), "end."}); }),
            "Недопустимый символ в тексте сценария.");
  EXPECT_EQ(Utf8Message([] { CompileScriptLines({"uses Classes;", "begin", "end."}); }),
            "Ошибка компиляции сценария:\r\nLine 1, column 6: Unit \"Classes\" not found.");
  // The lines are passed one by one, and the error counts them as lines of one source: b stands in
  // the third entry, at column 8. The English detail follows the Russian heading after a CR LF.
  EXPECT_EQ(Utf8Message([] { CompileScriptLines({"var a: Integer;", "begin", "  a := b;", "end."}); }),
            "Ошибка компиляции сценария:\r\nLine 3, column 8: Unknown identifier \"b\"");
  // the default script compiles and defines nothing
  auto program = CompileScriptLines({"begin", "", "end."});
  TFixedSequenceHost host;
  EXPECT_TRUE(RunScriptChecked(*program, host).empty());
  // The script's own text is converted to Windows-1251 like the engine's messages, so heading and
  // detail share one encoding and can be converted back together.
  auto failing = CompileScriptLines({"begin", Utf8ToCp1251("  Error('Нет данных');"), "end."});
  EXPECT_EQ(Utf8Message([&] { RunScriptChecked(*failing, host); }),
            "Ошибка выполнения сценария:\r\nException: Нет данных");
  TScriptLimits quick;
  // A short limit keeps the endless program from holding up the test. It is passed only to the
  // run, since compiling the loop takes no time worth limiting.
  quick.TimeLimitMs = 100;
  auto endless = CompileScriptLines({"begin while True do ; end."});
  // The message of the time limit follows the heading directly, without the "Exception: " that the
  // failing script above gets from its call of Error.
  EXPECT_EQ(Utf8Message([&] { RunScriptChecked(*endless, host, quick); }),
            "Ошибка выполнения сценария:\r\nПревышено допустимое время выполнения сценария.");
}

}  // namespace
