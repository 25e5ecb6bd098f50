// Starting an attempt on a test of 10 000 questions (the five types in turn, 100 sections): the
// plan (built by the session's constructor), the stage and the list of question copies handed to
// the window. Reports the time and the peak of the memory allocated on top of the loaded test
// while doing so, against the size of the inflated payload the test came from. Memory is counted
// by replacing the global allocation functions (every block with its usable size).
// Run by hand: build/bench/bench_plan_10k [questions] [runs]
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "BigTest.h"
#include "model/Profile.h"
#include "model/Section.h"
#include "session/Session.h"
#include "startup/ClassTable.h"
#include "startup/Container.h"
#include "tech/Bag.h"
#include "tech/Errors.h"
#include "tech/Stream.h"

// ---- counting allocator ----

namespace {
// Both counters are constant-initialized, so allocations made by static constructors before main
// are already counted correctly. Memory taken by calling malloc directly, past operator new, does
// not show up here.
std::atomic<int64_t> gLive{0}, gPeak{0};

// fetch_add returns the total before the addition, so the block's size is added once more to get
// the new total: 100 bytes live and a block of 24 give 124. Relaxed order is enough, as the
// counters publish no other data.
void Count(void* p) {
  const int64_t now = gLive.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                      int64_t(malloc_usable_size(p));
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak with the current value, so the loop ends once this thread has
  // stored its total or another thread has stored one at least as high. The peak is never lowered
  // here.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void* Allocate(size_t n) {
  // malloc(0) may return null, which would look like a failure, while operator new must give a
  // non-null pointer even for size 0; hence the one byte.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}

void* AllocateAligned(size_t n, std::align_val_t a) {
  const size_t align = std::max(sizeof(void*), size_t(a));
  // The size is rounded up to a multiple of the alignment, as aligned_alloc traditionally
  // requires: 100 bytes at alignment 64 become 128, and 0 bytes become 64.
  void* p = std::aligned_alloc(align, (std::max<size_t>(n, 1) + align - 1) / align * align);
  if (!p) throw std::bad_alloc();
  Count(p);
  return p;
}

// One function serves plain and aligned blocks, since free accepts both. The size must be read
// before the block is freed, and it is the same measure Count added, so a block's two entries
// cancel out.
void Release(void* p) noexcept {
  if (!p) return;
  gLive.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
// Allocate reports failure by throwing, and an exception leaving a noexcept function would end the
// program, so it is turned into the null that callers of this form expect.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The size passed by the compiler is ignored: Release must subtract the usable size, which can be
// larger than the size requested.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }

namespace {

using namespace velk;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The vector is taken by value, so sorting leaves the caller's order alone. It must not be empty;
// with an even count the upper middle is returned, for four values the third smallest.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class T>
std::unique_ptr<T> Load(const std::string& record) {
  auto object = std::make_unique<T>();
  TBytesStream s(record);
  LoadObjectFromStream(s, int64_t(record.size()), *object);
  return object;
}

}  // namespace

int main(int argc, char** argv) {
  int questions = 10000, runs = 5;
  // atoi gives 0 for text that is not a number, which max then raises to 1. At least one run also
  // keeps the vectors given to Median from being empty.
  if (argc > 1) questions = std::max(1, std::atoi(argv[1]));
  if (argc > 2) runs = std::max(1, std::atoi(argv[2]));
  RegisterCoreClasses();
  try {
    std::string testRecord, profileRecord;
    {
      // The built objects die with this block; from here on only their saved records are used.
      auto test = velkbench::MakeTest(questions);
      testRecord = SaveObjectToBytes(*test);
      profileRecord = SaveObjectToBytes(*velkbench::MakeProfile());
    }
    const std::string title = "10 000 questions";
    // What the player inflates: title, then budget and record of the test and of the profile.
    const int64_t payload = 4 + int64_t(title.size()) + 4 + int64_t(testRecord.size()) + 4 + int64_t(profileRecord.size());
    {
      // The records go through the real container once, to be sure they are what a player reads.
      const std::string file = BuildContainer("", title, testRecord, profileRecord);
      TBytesStream s(file);
      int loaded = 0;
      // The callback must read the test before the profile, as both come one after the other from
      // the same stream. If it were not called, loaded would stay 0 and the check below would
      // fail.
      ReadContainer(s, [&](const std::string&, TStream& p) {
        TvkTest t;
        TvkTestProfile pr;
        ReadBudgetedRecord(p, t);
        ReadBudgetedRecord(p, pr);
        loaded = t.Section().FlatQuestionCount();
      });
      if (loaded != questions) throw EVelkError("the container gave another number of questions");
    }

    std::vector<double> total, planTimes, copyTimes, peaks, testSizes;
    int64_t copies = 0;
    for (int r = 0; r < runs; ++r) {
      // The previous run's session, stage and copies are destroyed by now, so the difference from
      // base covers only what loading left allocated.
      const int64_t before = gLive.load();
      std::unique_ptr<TvkTest> test = Load<TvkTest>(testRecord);
      std::unique_ptr<TvkTestProfile> profile = Load<TvkTestProfile>(profileRecord);
      const int64_t base = gLive.load();
      testSizes.push_back(double(base - before));
      // Resetting the peak to the current level drops the higher marks left by loading and by
      // earlier runs. It has to happen after base is taken and before the session is built.
      gPeak.store(base);

      const auto t0 = Clock::now();
      // The test and profile are moved into the session, which is why each run loads its own pair.
      TvkLocalTestSessionConnector session(std::move(test), std::move(profile), true);
      const auto t1 = Clock::now();
      TvkTestStage stage;
      session.InitializeStage(stage);
      std::vector<std::unique_ptr<TQuestion>> list;
      session.GetQuestions(list);
      // Session, stage and copies are all still alive here, so their destruction is not timed and
      // the peak covers them together.
      const auto t2 = Clock::now();
      copies = int64_t(list.size());
      if (copies != questions) throw EVelkError("the plan holds another number of questions");
      // Each figure gets its own median later, so the medians of the two parts need not add up to
      // the median of the total.
      total.push_back(Seconds(t0, t2));
      planTimes.push_back(Seconds(t0, t1));
      copyTimes.push_back(Seconds(t1, t2));
      peaks.push_back(double(gPeak.load() - base));
    }

    const double mb = 1.0 / (1 << 20);
    std::printf("%d questions (five types in turn, 100 sections), inflated payload %.2f MB, %d runs\n", questions,
                double(payload) * mb, runs);
    std::printf("loaded test and profile objects: %.2f MB (%.2f x payload)\n", Median(testSizes) * mb,
                Median(testSizes) / double(payload));
    std::printf("plan (session constructor): median %.1f ms; stage + GetQuestions: median %.1f ms\n",
                Median(planTimes) * 1e3, Median(copyTimes) * 1e3);
    std::printf("plan + GetQuestions time (%lld copies): median %.1f ms\n", (long long)copies, Median(total) * 1e3);
    std::printf("peak memory on top of the loaded test: %.2f MB\n", Median(peaks) * mb);
    // A peak of 30 MB over a payload of 10 MB prints 3.000; the loaded test is left out here and
    // added in the next line.
    std::printf("plan_10k peak ratio peak/payload (%d questions): %.3f\n", questions, Median(peaks) / double(payload));
    std::printf("plan_10k peak ratio counting the loaded test /payload: %.3f\n",
                (Median(peaks) + Median(testSizes)) / double(payload));
    // The aim for 10 000 questions: plan, stage and copies within 0.4 s.
    std::printf("plan_10k time ratio plan + stage + GetQuestions / 0.4 s aim (scaled to %d questions): %.3f\n",
                questions, Median(total) / (0.4 * questions / 10000.0));
  } catch (const std::exception& e) {
    // Failed count checks end up here too, so a run with a wrong number of questions prints no
    // ratios and exits with 1.
    std::fprintf(stderr, "bench_plan_10k: %s\n", e.what());
    return 1;
  }
  return 0;
}
