// Compares the script engine with Lua 5.4 on equivalent programs: an integer loop and a loop of
// real arithmetic of ten million iterations, fib(27) by recursive calls, building a long string,
// and sorting 100 000 integers with the same quicksort.
// Needs the Lua 5.4 interpreter (Debian/Ubuntu: apt-get install lua5.4, which ./run deps installs);
// without it the bench says so and skips. Run by hand:
//   bench_script_vs_lua [path-to-lua5.4 [runs [case-substring]]]   (default: lua5.4 on PATH, 7 runs)
// Each side is timed in CPU time (compile and run for the engine, in this process; the chunk's own
// os.clock() for Lua, in a process of its own per run, load excluded). The runs alternate, one of the
// engine then one of Lua, so that both see the same machine; every pair gives a ratio. Both sides
// must compute the same result, else the bench fails. It prints per case the medians and
//   engine/lua ratio <case>: <median of the pairs' ratios>
// with the smallest and the largest pair's ratio beside it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "script/ScriptEngine.h"

namespace {

int gRuns = 7;

// A case: the Pascal program, the same computation in Lua (its chunk returns the result) and the
// global of the Pascal program that holds the result.
struct TCase {
  const char* Name;
  const char* Pascal;
  const char* Lua;
  const char* ResultGlobal;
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
     "return s\n",
     "s"},
    {"real loop (x := x + i * 0.5, 10 000 000 iterations)",
     "var i: Integer; x: Real;\n"
     "begin\n"
     "  x := 0;\n"
     "  for i := 1 to 10000000 do x := x + i * 0.5;\n"
     "end.\n",
     "local x = 0.0\n"
     "for i = 1, 10000000 do x = x + i * 0.5 end\n"
     "return x\n",
     "x"},
    {"calls (fib(27), five times)",
     "var r, k: Integer;\n"
     "function Fib(n: Integer): Integer;\n"
     "begin\n"
     "  if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2);\n"
     "end;\n"
     "begin\n"
     "  r := 0;\n"
     "  for k := 1 to 5 do r := r + Fib(27);\n"
     "end.\n",
     "local function fib(n)\n"
     "  if n < 2 then return n end\n"
     "  return fib(n - 1) + fib(n - 2)\n"
     "end\n"
     "local r = 0\n"
     "for k = 1, 5 do r = r + fib(27) end\n"
     "return r\n",
     "r"},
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
     "return #s\n",
     "n"},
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
     "return ok\n",
     "ok"},
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct TTiming {
  double Seconds = -1;
  std::string Result;  // the computed value as text (%.17g)
};

std::string NumberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// One run of the engine: compile and run.
TTiming EngineRun(const TCase& c) {
  velk::script::TFixedSequenceHost host;
  velk::script::TScriptLimits limits;
  limits.TimeLimitMs = 600000;
  TTiming out;
  double start = CpuSeconds();
  auto program = velk::script::CompileScript(c.Pascal, limits);
  auto globals = velk::script::RunScript(*program, host, limits);
  out.Seconds = CpuSeconds() - start;
  for (const auto& g : globals)
    if (g.Name == c.ResultGlobal)
      out.Result = NumberText(g.Kind == velk::script::TScriptValueKind::Float ? g.FloatValue : double(g.IntValue));
  return out;
}

// An executable file named `name`: a path as given, a bare name looked up on PATH. Empty if none.
std::string FindExecutable(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t from = 0;
  for (;;) {
    size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) return std::string();
    from = colon + 1;
  }
}

// Runs `lua script` without a shell and returns what it printed on standard output.
bool RunLua(const std::string& lua, const std::string& script, std::string& output) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execl(lua.c_str(), lua.c_str(), script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[256];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) output.append(buf, size_t(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A Lua script that runs the chunk once (collecting garbage first, outside the timing) and
// prints the result and its os.clock() time. Empty on failure.
std::string WriteLuaScript(const TCase& c) {
  char path[] = "/tmp/velk_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  close(fd);
  std::ofstream f(path);
  f << "local chunk = [==[\n" << c.Lua << "]==]\n"
    << "local f = assert(load(chunk))\n"
    << "collectgarbage()\n"
    << "local t = os.clock()\n"
    << "local result = f()\n"
    << "t = os.clock() - t\n"
    << "print(string.format('%.17g', result))\n"
    << "print(string.format('%.6f', t))\n";
  return path;
}

TTiming LuaRun(const std::string& lua, const std::string& script) {
  TTiming out;
  std::string text;
  bool ok = RunLua(lua, script, text);
  size_t nl = text.find('\n');
  if (!ok || nl == std::string::npos) return out;
  out.Result = text.substr(0, nl);
  out.Seconds = std::strtod(text.c_str() + nl + 1, nullptr);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string wanted = argc > 1 ? argv[1] : "lua5.4";
  std::string lua = FindExecutable(wanted);
  if (lua.empty()) {
    std::printf("bench_script_vs_lua: skipped: %s not found%s (install it with \"apt-get install lua5.4\" "
                "or pass the path of a Lua 5.4 interpreter)\n",
                wanted.c_str(), wanted.find('/') == std::string::npos ? " on PATH" : "");
    return 0;
  }
  if (argc > 2) gRuns = std::max(1, std::atoi(argv[2]));
  const char* only = argc > 3 ? argv[3] : nullptr;
  std::printf("Lua: %s; %d alternating runs per case, CPU time\n", lua.c_str(), gRuns);
  int failed = 0;
  for (const TCase& c : kCases) {
    if (only && !std::strstr(c.Name, only)) continue;
    std::string script = WriteLuaScript(c);
    if (script.empty()) return 1;
    std::vector<double> ours, theirs, ratios;
    std::string ourResult, theirResult;
    bool ok = true;
    for (int run = 0; run < gRuns && ok; ++run) {
      TTiming a = EngineRun(c);
      TTiming b = LuaRun(lua, script);
      if (b.Seconds <= 0) {
        std::printf("%s: Lua failed to run the case\n", c.Name);
        ok = false;
      } else if (a.Result != b.Result) {
        std::printf("%s: results differ (engine %s, Lua %s)\n", c.Name, a.Result.c_str(), b.Result.c_str());
        ok = false;
      } else {
        ours.push_back(a.Seconds);
        theirs.push_back(b.Seconds);
        ratios.push_back(a.Seconds / b.Seconds);
        ourResult = a.Result;
      }
    }
    std::remove(script.c_str());
    if (!ok) {
      failed = 1;
      continue;
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%s: engine %.4f s, Lua %.4f s (medians; result %s); pair ratios min %.2f, max %.2f\n", c.Name,
                Median(ours), Median(theirs), ourResult.c_str(), sorted.front(), sorted.back());
    std::printf("engine/lua ratio %s: %.2f\n", c.Name, Median(ratios));
    std::fflush(stdout);
  }
  return failed;
}
