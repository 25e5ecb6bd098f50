// Compares the script engine with Lua 5.4 on equivalent programs: an integer loop of ten million
// iterations, building a long string, and sorting 100 000 integers with the same quicksort.
// Needs the Lua 5.4 interpreter (Debian/Ubuntu: apt-get install lua5.4); without it the bench
// says so and skips. Run by hand:
//   bench_script_vs_lua [path-to-lua5.4]     (default: lua5.4 found on PATH)
// Each side is timed inside its own process in CPU time (compile and run for the engine, the
// chunk's own os.clock() for Lua, load excluded); the median of seven runs counts. Both sides must
// compute the same result, else the bench fails. It prints per case
//   engine/lua ratio <case>: <engine time / Lua time>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "script/ScriptEngine.h"

namespace {

constexpr int kRuns = 7;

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
  std::string Result;  // the computed value as decimal text
};

TTiming EngineTiming(const TCase& c) {
  velk::script::TFixedSequenceHost host;
  velk::script::TScriptLimits limits;
  limits.TimeLimitMs = 600000;
  std::vector<double> times;
  TTiming out;
  for (int run = 0; run < kRuns; ++run) {
    double start = CpuSeconds();
    auto program = velk::script::CompileScript(c.Pascal, limits);
    auto globals = velk::script::RunScript(*program, host, limits);
    times.push_back(CpuSeconds() - start);
    for (const auto& g : globals)
      if (g.Name == c.ResultGlobal) out.Result = std::to_string(g.IntValue);
  }
  out.Seconds = Median(times);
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

// Runs the chunk kRuns times inside one Lua process (collecting garbage between runs, outside
// the timing); the process prints the result and the median os.clock() time.
TTiming LuaTiming(const std::string& lua, const TCase& c) {
  TTiming out;
  char path[] = "/tmp/velk_bench_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return out;
  close(fd);
  {
    std::ofstream f(path);
    f << "local chunk = [==[\n" << c.Lua << "]==]\n"
      << "local times, result = {}, nil\n"
      << "for run = 1, " << kRuns << " do\n"
      << "  local f = assert(load(chunk))\n"
      << "  collectgarbage()\n"
      << "  local t = os.clock()\n"
      << "  result = f()\n"
      << "  times[run] = os.clock() - t\n"
      << "end\n"
      << "table.sort(times)\n"
      << "print(string.format('%d', result))\n"
      << "print(string.format('%.6f', times[(#times + 1) // 2]))\n";
  }
  std::string text;
  bool ok = RunLua(lua, path, text);
  std::remove(path);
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
  std::printf("Lua: %s; medians of %d runs, CPU time\n", lua.c_str(), kRuns);
  int failed = 0;
  for (const TCase& c : kCases) {
    TTiming ours = EngineTiming(c);
    TTiming theirs = LuaTiming(lua, c);
    if (theirs.Seconds <= 0) {
      std::printf("%s: engine %.4f s, Lua failed to run the case\n", c.Name, ours.Seconds);
      failed = 1;
      continue;
    }
    if (ours.Result != theirs.Result) {
      std::printf("%s: results differ (engine %s, Lua %s)\n", c.Name, ours.Result.c_str(), theirs.Result.c_str());
      failed = 1;
      continue;
    }
    std::printf("%s: engine %.4f s, Lua %.4f s (result %s)\n", c.Name, ours.Seconds, theirs.Seconds, ours.Result.c_str());
    std::printf("engine/lua ratio %s: %.2f\n", c.Name, ours.Seconds / theirs.Seconds);
    std::fflush(stdout);
  }
  return failed;
}
