// Throughput of our RIPEMD-160 file hashing (4096-byte pieces through a file stream, as the
// payload loader once read) compared with `openssl dgst -ripemd160` on the same 200 MB file.
// Run by hand: build/bench/bench_ripemd [megabytes]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tech/Errors.h"
#include "tech/Ripemd160.h"
#include "tech/Stream.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that openssl runs
// with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Creates the file and returns its path; the caller must delete it. A failure here ends the
// program with status 1.
std::string MakeTempFile(size_t megabytes) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/velk_bench_ripemd_XXXXXX";
  // mkstemp overwrites the six X in place, so path holds the real name afterwards.
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  std::vector<unsigned char> chunk(1 << 20);
  // Start of a xorshift generator, which must not be zero, as zero would yield only zeros. The
  // fixed start gives the same bytes, and so the same digest, for a given size; the state runs on
  // from chunk to chunk.
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (size_t m = 0; m < megabytes; ++m) {
    for (auto& b : chunk) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<unsigned char>(x >> 24);
    }
    size_t done = 0;
    // write may take fewer bytes than asked, so the rest is offered again from where it stopped.
    while (done < chunk.size()) {
      const ssize_t w = write(fd, chunk.data() + done, chunk.size() - done);
      if (w <= 0) {
        std::perror("write");
        close(fd);
        unlink(path.c_str());
        std::exit(1);
      }
      done += size_t(w);
    }
  }
  close(fd);
  return path;
}

std::string HashOurWay(const std::string& path) {
  velk::TFileStream file(path, velk::TFileStream::OpenRead);
  velk::TRipemd160 hasher;
  unsigned char piece[4096];
  for (;;) {
    const int64_t n = file.Read(piece, sizeof piece);
    // A short piece is hashed with its real length; only 0 or a negative result ends the loop.
    if (n <= 0) break;
    hasher.Update(piece, size_t(n));
  }
  return velk::DigestToHex(hasher.Final());
}

// Runs `openssl dgst -ripemd160 PATH` and returns its output (empty on failure).
std::string HashWithOpenssl(const std::string& path) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // argv needs writable character pointers, so the arguments live in local strings that outlast
  // the spawn.
  std::string a0 = "openssl", a1 = "dgst", a2 = "-ripemd160", a3 = path;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end, or the read loop would never see the end of the
  // output.
  close(pipeFds[1]);
  std::string out;
  if (rc == 0) {
    char buf[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    int status = 0;
    // Waiting comes after the pipe is drained; a child blocked on a full pipe would never exit. A
    // bad exit status discards whatever was read.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
  }
  close(pipeFds[0]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = 200;
  if (argc > 1) megabytes = size_t(std::max(1, std::atoi(argv[1])));
  const std::string path = MakeTempFile(megabytes);
  int exitCode = 0;
  try {
    const std::string digest = HashOurWay(path);  // warms the page cache for both sides
    std::vector<double> ours, theirs;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Clock::now();
      const std::string d = HashOurWay(path);
      // The time is taken before the digest is compared, so the comparison is not counted.
      ours.push_back(Seconds(t0, Clock::now()));
      if (d != digest) throw velk::EVelkError("our digest changed between runs");
    }
    for (int i = 0; i < 3; ++i) {
      const auto t0 = Clock::now();
      // This time includes starting the openssl process and reading its output, a fixed cost that
      // weighs more on small files.
      const std::string out = HashWithOpenssl(path);
      theirs.push_back(Seconds(t0, Clock::now()));
      // The digest is searched for because openssl prints other text around it. Empty output from
      // a failed run ends up here too.
      if (out.find(digest) == std::string::npos) throw velk::EVelkError("openssl failed or gave another digest: " + out);
    }
    const double mOurs = Median(ours), mTheirs = Median(theirs);
    std::printf("file: %zu MB, digest %s\n", megabytes, digest.c_str());
    // A megabyte is 1 << 20 bytes here, as written by MakeTempFile: 200 MB in 0.5 s prints 400
    // MB/s.
    std::printf("ours (TRipemd160, 4096-byte pieces): median %.3f s (%.0f MB/s), best %.3f s\n", mOurs,
                double(megabytes) / mOurs, *std::min_element(ours.begin(), ours.end()));
    std::printf("openssl dgst -ripemd160:             median %.3f s (%.0f MB/s), best %.3f s\n", mTheirs,
                double(megabytes) / mTheirs, *std::min_element(theirs.begin(), theirs.end()));
    // Above 1 means that our hashing took longer than openssl.
    std::printf("time ratio ours/openssl: %.3f\n", mOurs / mTheirs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ripemd: %s\n", e.what());
    exitCode = 1;
  }
  // Reached after success and after a caught exception alike, so the temporary file is removed in
  // both cases.
  unlink(path.c_str());
  return exitCode;
}
