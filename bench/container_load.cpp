// Loading a player file of about 100 MB (question papers holding pictures of random bytes, which
// the loader stores without decoding) with the real loader: digest check, magic, inflating and
// reading the test and the profile, against `openssl dgst -ripemd160` on the same file. Also
// splits the loader's time into the digest pass, the inflating pass and the rest (reading the
// records into objects).
// Run by hand: build/bench/bench_container_load [megabytes] [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/Profile.h"
#include "model/Section.h"
#include "paper/Paper.h"
#include "questions/ChoiceQuestion.h"
#include "startup/ClassTable.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Ripemd160.h"
#include "tech/Stream.h"
#include "tech/Zlib.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string RandomBytes(size_t n, uint64_t& x) {
  std::string out(n, '\0');
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = char(x >> 24);
  }
  return out;
}

// Questions of two options each whose papers hold one picture of 2 MB, up to about megabytes.
std::unique_ptr<velk::TvkTest> MakeTest(size_t megabytes) {
  auto test = std::make_unique<velk::TvkTest>();
  uint64_t x = 0x9E3779B97F4A7C15ull;
  const size_t pictureBytes = 2u << 20;
  const size_t count = std::max<size_t>(1, (megabytes << 20) / pictureBytes);
  for (size_t i = 0; i < count; ++i) {
    auto q = std::make_unique<velk::TTestQuestion>();
    q->Question().SetPlainText("Question " + std::to_string(i) + ": what does the picture show?");
    auto picture = std::make_unique<velk::TGPO>();
    picture->SetPicture(velk::kPngPictureFormat, RandomBytes(pictureBytes, x));
    q->Question().Add(std::move(picture));
    q->AddAnswer().Paper().SetPlainText("a cat");
    q->AddAnswer().Paper().SetPlainText("a dog");
    q->RightAnswer().SelectAnswer(1);
    test->Section().AddQuestion(std::move(q));
  }
  return test;
}

std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/velk_bench_container_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::exit(1);
  }
  close(fd);
  return path;
}

// The whole loader; returns the number of questions read.
int LoadOnce(const std::string& path) {
  velk::TvkTest test;
  velk::TvkTestProfile profile;
  velk::ReadContainerFile(path, [&](const std::string& title, velk::TStream& payload) {
    velk::ReadBudgetedRecord(payload, test);
    velk::ReadBudgetedRecord(payload, profile);
    test.SetTitle(title);
  });
  return test.Section().FlatQuestionCount();
}

// The loader's digest pass alone: the file through a file stream in blocks of 1 MiB, as the
// loader reads it (pieces of 4096 bytes, one read call each, cost about a tenth more).
void HashOnce(const std::string& path) {
  velk::TFileStream file(path, velk::TFileStream::OpenRead);
  const int64_t n = file.Size() - 20;
  velk::TRipemd160 hasher;
  std::vector<unsigned char> block(1 << 20);
  for (int64_t left = n; left > 0;) {
    const int64_t k = std::min<int64_t>(left, int64_t(block.size()));
    file.ReadBuffer(block.data(), k);
    hasher.Update(block.data(), size_t(k));
    left -= k;
  }
  hasher.Final();
}

// The loader's inflating pass alone: the zlib stream inflated and thrown away.
void InflateOnce(const std::string& path, int64_t zlibAt) {
  velk::TFileStream file(path, velk::TFileStream::OpenRead);
  file.SetPosition(zlibAt);
  velk::TInflateReader payload(file);
  std::vector<unsigned char> buf(1 << 20);
  while (payload.Read(buf.data(), int64_t(buf.size())) > 0) {
  }
}

bool RunOpenssl(const std::string& path) {
  int devnull = open("/dev/null", O_WRONLY);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  std::string a0 = "openssl", a1 = "dgst", a2 = "-ripemd160", a3 = path;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  size_t megabytes = 100;
  int runs = 7;
  if (argc > 1) megabytes = size_t(std::max(1, std::atoi(argv[1])));
  if (argc > 2) runs = std::max(1, std::atoi(argv[2]));
  velk::RegisterCoreClasses();
  const std::string path = TempPath();
  int exitCode = 0;
  try {
    int64_t fileSize = 0, zlibAt = 0;
    int questions = 0;
    {
      auto test = MakeTest(megabytes);
      questions = test->Section().FlatQuestionCount();
      velk::TvkTestProfile profile;
      const std::string player(1 << 20, '\x90');
      const std::string file = velk::BuildContainer(player, "Pictures", velk::SaveObjectToBytes(*test),
                                                    velk::SaveObjectToBytes(profile));
      std::ofstream out(path, std::ios::binary);
      out.write(file.data(), std::streamsize(file.size()));
      if (!out) throw velk::EVelkError("cannot write " + path);
      fileSize = int64_t(file.size());
      zlibAt = int64_t(player.size()) + 16;
    }
    if (LoadOnce(path) != questions) throw velk::EVelkError("the loader read another number of questions");
    if (!RunOpenssl(path)) throw velk::EVelkError("openssl dgst -ripemd160 failed");

    std::vector<double> load, ossl, hash, inflate;
    for (int i = 0; i < runs; ++i) {
      // Alternate, so that both sides see the same machine load and page cache.
      auto t0 = Clock::now();
      LoadOnce(path);
      load.push_back(Seconds(t0, Clock::now()));
      t0 = Clock::now();
      RunOpenssl(path);
      ossl.push_back(Seconds(t0, Clock::now()));
      t0 = Clock::now();
      HashOnce(path);
      hash.push_back(Seconds(t0, Clock::now()));
      t0 = Clock::now();
      InflateOnce(path, zlibAt);
      inflate.push_back(Seconds(t0, Clock::now()));
    }
    const double mLoad = Median(load), mOssl = Median(ossl), mHash = Median(hash), mInflate = Median(inflate);
    const double mb = double(fileSize) / (1 << 20);
    std::printf("file: %.1f MB, %d questions of one 2 MB picture each, %d runs\n", mb, questions, runs);
    std::printf("loader (digest, magic, inflate, records): median %.3f s (%.0f MB/s)\n", mLoad, mb / mLoad);
    std::printf("openssl dgst -ripemd160:                  median %.3f s (%.0f MB/s)\n", mOssl, mb / mOssl);
    std::printf("  of the loader: digest pass %.3f s, inflating pass %.3f s, the rest (records) %.3f s\n", mHash,
                mInflate, std::max(0.0, mLoad - mHash - mInflate));
    std::printf("container load time ratio loader/openssl (%.0f MB): %.3f\n", mb, mLoad / mOssl);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_container_load: %s\n", e.what());
    exitCode = 1;
  }
  unlink(path.c_str());
  return exitCode;
}
