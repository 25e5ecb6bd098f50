// The tool against the hashing floor on a player file of about 100 MB holding one picture of
// random bytes (made with the tool itself: a source with the picture, then "velk pack"):
// "velk check" and "velk session" with one stage request, each against
// `openssl dgst -ripemd160` of the same file (every byte must be hashed once, so that is the
// floor), in alternating runs; and the peak memory of each run against the file's size.
// Run by hand: build/bench/bench_loader_floor [megabytes] [runs] [other velk]
// With another velk executable (an older build), its figures are printed beside, from the same
// alternating runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double Seconds = 0;
  double PeakBytes = 0;
  int Status = -1;
};

// Runs argv with stdin from inputPath (or /dev/null) and stdout/stderr to /dev/null.
Run Spawn(const std::vector<std::string>& args, const std::string& inputPath = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run r;
  const auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return r;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.Seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.PeakBytes = double(usage.ru_maxrss) * 1024.0;
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string SelfDir() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(n > 0 ? size_t(n) : 0);
  return path.substr(0, path.rfind('/'));
}

bool WriteRandomFile(const std::string& path, size_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  // A PNG signature first: the tool takes the file's kind from its name and stores the bytes as
  // they are (nothing decodes them).
  const std::string png = "\x89PNG\r\n\x1a\n";
  out.write(png.data(), std::streamsize(png.size()));
  for (size_t left = bytes - png.size(); left > 0;) {
    for (auto& c : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      c = char(x >> 24);
    }
    const size_t n = std::min(left, block.size());
    out.write(block.data(), std::streamsize(n));
    left -= n;
  }
  return bool(out);
}

struct Side {
  std::string Name, Velk;
  std::vector<double> Check, Session, CheckPeak, SessionPeak;
};

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = size_t(argc > 1 ? std::max(1, std::atoi(argv[1])) : 100);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  std::vector<Side> sides = {{"velk", SelfDir() + "/../velk", {}, {}, {}, {}}};
  if (argc > 3) sides.push_back({"other velk", argv[3], {}, {}, {}, {}});

  char dirTemplate[] = "/tmp/velk_bench_floor_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = dir, source = work + "/big.yaml", file = work + "/big.velk", stage = work + "/stage";
  int exitCode = 0;
  {
    std::ofstream(source) << "title: one big picture\ntest:\n  questions:\n    - type: choice\n      text:\n"
                             "        - picture: big.png\n      options:\n        - {text: yes, right: true}\n        - no\n";
    std::ofstream(stage) << "{\"op\":\"stage\"}\n";
  }
  struct stat st{};
  if (!WriteRandomFile(work + "/big.png", megabytes << 20) ||
      Spawn({sides[0].Velk, "pack", source, "-o", file, "--payload-only"}).Status != 0 || stat(file.c_str(), &st) != 0) {
    std::fprintf(stderr, "bench_loader_floor: could not make the test file with %s\n", sides[0].Velk.c_str());
    exitCode = 1;
  } else {
    unlink((work + "/big.png").c_str());
    const double size = double(st.st_size);
    std::vector<double> floor;
    for (int i = 0; i < runs + 1; ++i) {
      // The first round warms the page cache and is not counted.
      const Run o = Spawn({"openssl", "dgst", "-ripemd160", file});
      if (i > 0) floor.push_back(o.Seconds);
      for (Side& s : sides) {
        const Run c = Spawn({s.Velk, "check", file});
        const Run q = Spawn({s.Velk, "session", file}, stage);
        if (c.Status != 0 || q.Status != 0) {
          std::fprintf(stderr, "bench_loader_floor: %s failed (check %d, session %d)\n", s.Velk.c_str(), c.Status,
                       q.Status);
          exitCode = 1;
        }
        if (i == 0) continue;
        s.Check.push_back(c.Seconds);
        s.Session.push_back(q.Seconds);
        s.CheckPeak.push_back(c.PeakBytes / size);
        s.SessionPeak.push_back(q.PeakBytes / size);
      }
    }
    const double f = Median(floor);
    std::printf("file: %.1f MB (one picture of random bytes), %d alternating runs; openssl dgst -ripemd160 median %.3f s\n",
                size / (1 << 20), runs, f);
    for (Side& s : sides) {
      std::vector<double> checkRatio, sessionRatio;
      for (size_t i = 0; i < floor.size(); ++i) {
        checkRatio.push_back(s.Check[i] / floor[i]);
        sessionRatio.push_back(s.Session[i] / floor[i]);
      }
      std::printf("%s: check median %.3f s, session + stage median %.3f s\n", s.Name.c_str(), Median(s.Check),
                  Median(s.Session));
      std::printf("%s check time ratio to the hashing floor: %.3f\n", s.Name.c_str(), Median(checkRatio));
      std::printf("%s session + stage time ratio to the hashing floor: %.3f\n", s.Name.c_str(), Median(sessionRatio));
      std::printf("%s check peak memory ratio to the file: %.3f\n", s.Name.c_str(), Median(s.CheckPeak));
      std::printf("%s session + stage peak memory ratio to the file: %.3f\n", s.Name.c_str(), Median(s.SessionPeak));
    }
  }
  unlink(file.c_str());
  unlink(source.c_str());
  unlink(stage.c_str());
  unlink((work + "/big.png").c_str());
  rmdir(dir);
  return exitCode;
}
