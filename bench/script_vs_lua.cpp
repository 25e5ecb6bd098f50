// Compares the script engine with Lua 5.4 on equivalent programs: an integer loop of ten million
// iterations, building a long string, and sorting 100 000 integers with the same quicksort.
// Run by hand: bench_script_vs_lua [path-to-lua5.4]. Each side is timed inside its own process
// (compile and run for the engine, the chunk's own os.clock() for Lua); the best of five runs counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "script/ScriptEngine.h"

namespace {

struct TCase {
  const char* Name;
  const char* Pascal;
  const char* Lua;
};

const TCase kCases[] = {
    {"integer loop (10 000 000 iterations)",
     "var i, s: Integer;\n"
     "begin\n"
     "  s := 0;\n"
     "  for i := 1 to 10000000 do s := s + i mod 7;\n"
     "end.\n",
     "local s = 0\n"
     "for i = 1, 10000000 do s = s + i % 7 end\n"
     "return s\n"},
    {"string building (1 000 000 numbers)",
     "var i, n: Integer; s: String;\n"
     "begin\n"
     "  s := '';\n"
     "  for i := 1 to 1000000 do s := s + IntToStr(i) + ',';\n"
     "  n := Length(s);\n"
     "end.\n",
     "local t = {}\n"
     "for i = 1, 1000000 do t[i] = tostring(i) .. ',' end\n"
     "local s = table.concat(t)\n"
     "return #s\n"},
    {"quicksort of 100 000 integers",
     "var a: array of Integer; i, seed, ok: Integer;\n"
     "procedure QuickSort(lo, hi: Integer);\n"
     "var i, j, p, t: Integer;\n"
     "begin\n"
     "  i := lo; j := hi; p := a[(lo + hi) div 2];\n"
     "  repeat\n"
     "    while a[i] < p do i := i + 1;\n"
     "    while a[j] > p do j := j - 1;\n"
     "    if i <= j then begin\n"
     "      t := a[i]; a[i] := a[j]; a[j] := t;\n"
     "      i := i + 1; j := j - 1;\n"
     "    end;\n"
     "  until i > j;\n"
     "  if lo < j then QuickSort(lo, j);\n"
     "  if i < hi then QuickSort(i, hi);\n"
     "end;\n"
     "begin\n"
     "  SetLength(a, 100000);\n"
     "  seed := 12345;\n"
     "  for i := 0 to 99999 do begin\n"
     "    seed := (seed * 1103515245 + 12345) and $7FFFFFFF;\n"
     "    a[i] := seed mod 1000000;\n"
     "  end;\n"
     "  QuickSort(0, 99999);\n"
     "  ok := 1;\n"
     "  for i := 1 to 99999 do if a[i - 1] > a[i] then ok := 0;\n"
     "end.\n",
     "local a = {}\n"
     "local seed = 12345\n"
     "for i = 1, 100000 do\n"
     "  seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF\n"
     "  a[i] = seed % 1000000\n"
     "end\n"
     "local function quicksort(lo, hi)\n"
     "  local i, j = lo, hi\n"
     "  local p = a[(lo + hi) // 2]\n"
     "  repeat\n"
     "    while a[i] < p do i = i + 1 end\n"
     "    while a[j] > p do j = j - 1 end\n"
     "    if i <= j then\n"
     "      a[i], a[j] = a[j], a[i]\n"
     "      i = i + 1; j = j - 1\n"
     "    end\n"
     "  until i > j\n"
     "  if lo < j then quicksort(lo, j) end\n"
     "  if i < hi then quicksort(i, hi) end\n"
     "end\n"
     "quicksort(1, 100000)\n"
     "local ok = 1\n"
     "for i = 2, 100000 do if a[i - 1] > a[i] then ok = 0 end end\n"
     "return ok\n"},
};

double EngineSeconds(const char* source) {
  velk::script::TFixedSequenceHost host;
  velk::script::TScriptLimits limits;
  limits.TimeLimitMs = 600000;
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto program = velk::script::CompileScript(source, limits);
    auto globals = velk::script::RunScript(*program, host, limits);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

// Runs the chunk five times inside one Lua process and prints the best os.clock() time.
double LuaSeconds(const std::string& lua, const char* chunk) {
  char path[] = "/tmp/velk_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  close(fd);
  {
    std::ofstream f(path);
    f << "local chunk = [==[\n" << chunk << "]==]\n"
      << "local best = math.huge\n"
      << "for run = 1, 5 do\n"
      << "  local f = load(chunk)\n"
      << "  local t = os.clock()\n"
      << "  f()\n"
      << "  t = os.clock() - t\n"
      << "  if t < best then best = t end\n"
      << "end\n"
      << "print(string.format('%.6f', best))\n";
  }
  std::string cmd = lua + " " + path;
  FILE* p = popen(cmd.c_str(), "r");
  double result = -1;
  if (p) {
    char buf[64] = {0};
    if (fgets(buf, sizeof buf, p)) result = std::strtod(buf, nullptr);
    pclose(p);
  }
  std::remove(path);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::string lua = argc > 1 ? argv[1] : "lua5.4";
  for (const TCase& c : kCases) {
    double ours = EngineSeconds(c.Pascal);
    double theirs = LuaSeconds(lua, c.Lua);
    if (theirs > 0)
      std::printf("%-40s engine %8.4f s   lua %8.4f s   engine/lua %.2f\n", c.Name, ours, theirs, ours / theirs);
    else
      std::printf("%-40s engine %8.4f s   (lua not available)\n", c.Name, ours);
  }
  return 0;
}
