// "velk session" answering one stage request on a test of many questions (BigTest.h: the five
// types in turn), against "velk find" of a text that occurs nowhere in the same file: both load
// and verify the file and walk every question, so the find is the floor of what the session adds
// (the plan, the stage and the window's question copies). Runs alternate; every pair gives a
// ratio. Then the peak resident memory of the session on a test ten times larger, against the
// file's size, and per question at both sizes (linear memory keeps it the same).
// Run by hand: build/bench/bench_session_stage [questions] [runs] [other velk]
// With another velk executable (an older build), its figures come from the same alternating runs.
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

#include "BigTest.h"
#include "startup/ClassTable.h"
#include "startup/Container.h"
#include "tech/Bag.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double Seconds = 0;  // processor time, user and system: the machine is shared, so wall time varies
  double Wall = 0;
  double PeakBytes = 0;
  int Status = -1;
};

// Runs argv with stdin from inputPath and stdout/stderr to /dev/null.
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
  r.Wall = std::chrono::duration<double>(Clock::now() - t0).count();
  r.Seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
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

// A payload-only test file of `questions` questions; its size, or -1. It is made by a child
// process: a child's peak resident memory starts at its parent's, so the parent stays small.
double WriteTest(const std::string& path, int questions) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const std::string testRecord = velk::SaveObjectToBytes(*velkbench::MakeTest(questions));
    const std::string profileRecord = velk::SaveObjectToBytes(*velkbench::MakeProfile());
    const std::string file = velk::BuildContainer("", std::to_string(questions) + " questions", testRecord, profileRecord);
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), std::streamsize(file.size()));
    out.close();
    _exit(out ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  struct stat st{};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || stat(path.c_str(), &st) != 0) return -1;
  return double(st.st_size);
}

struct Side {
  std::string Name, Velk;
  std::vector<double> Session, Find, Ratio, WallRatio, SmallPeak, LargePeak;
};

}  // namespace

int main(int argc, char** argv) {
  const int questions = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::vector<Side> sides(argc > 3 ? 2 : 1);
  sides[0].Name = "velk";
  sides[0].Velk = SelfDir() + "/../velk";
  if (argc > 3) {
    sides[1].Name = "other velk";
    sides[1].Velk = argv[3];
  }
  velk::RegisterCoreClasses();

  char dirTemplate[] = "/tmp/velk_bench_stage_XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (!dir) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = dir, small = work + "/small.velk", large = work + "/large.velk", stage = work + "/stage";
  std::ofstream(stage) << "{\"op\":\"stage\"}\n";
  int exitCode = 0;
  const double smallSize = WriteTest(small, questions), largeSize = WriteTest(large, questions * 10);
  if (smallSize < 0 || largeSize < 0) {
    std::fprintf(stderr, "bench_session_stage: could not write the test files\n");
    exitCode = 1;
  } else {
    for (int i = 0; i < runs + 1 && exitCode == 0; ++i) {
      // The first round warms the page cache and is not counted.
      for (Side& s : sides) {
        const Run f = Spawn({s.Velk, "find", small, "zqxjkvwq"});
        const Run q = Spawn({s.Velk, "session", small}, stage);
        if (f.Status != 1 || q.Status != 0) {
          std::fprintf(stderr, "bench_session_stage: %s failed (find %d, session %d)\n", s.Velk.c_str(), f.Status,
                       q.Status);
          exitCode = 1;
        }
        if (i == 0) continue;
        s.Find.push_back(f.Seconds);
        s.Session.push_back(q.Seconds);
        s.Ratio.push_back(q.Seconds / f.Seconds);
        s.WallRatio.push_back(q.Wall / f.Wall);
        s.SmallPeak.push_back(q.PeakBytes);
      }
    }
    for (int i = 0; i < 3 && exitCode == 0; ++i)
      for (Side& s : sides) {
        const Run q = Spawn({s.Velk, "session", large}, stage);
        if (q.Status != 0) exitCode = 1;
        s.LargePeak.push_back(q.PeakBytes);
      }
    if (exitCode == 0) {
      const double mb = 1.0 / (1 << 20);
      std::printf("files: %d questions %.2f MB, %d questions %.2f MB; %d alternating runs\n", questions,
                  smallSize * mb, questions * 10, largeSize * mb, runs);
      for (Side& s : sides) {
        std::vector<double> sorted = s.Ratio;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%s: session + stage median %.3f s, find median %.3f s (processor time); pair ratios min %.2f, "
                    "max %.2f; wall time ratio median %.2f\n",
                    s.Name.c_str(), Median(s.Session), Median(s.Find), sorted.front(), sorted.back(), Median(s.WallRatio));
        std::printf("%s session + stage time ratio to find (%d questions): %.3f\n", s.Name.c_str(), questions,
                    Median(s.Ratio));
        std::printf("%s: session peak %.1f MB at %d questions, %.1f MB at %d (%.0f and %.0f bytes a question)\n",
                    s.Name.c_str(), Median(s.SmallPeak) * mb, questions, Median(s.LargePeak) * mb, questions * 10,
                    Median(s.SmallPeak) / questions, Median(s.LargePeak) / (questions * 10.0));
        std::printf("%s session peak memory ratio to the file (%d questions): %.2f\n", s.Name.c_str(), questions * 10,
                    Median(s.LargePeak) / largeSize);
      }
    }
  }
  if (exitCode != 0) std::fprintf(stderr, "bench_session_stage: a run failed\n");
  unlink(small.c_str());
  unlink(large.c_str());
  unlink(stage.c_str());
  rmdir(dir);
  return exitCode;
}
