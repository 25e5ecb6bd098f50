// Cost of cloning a question whose papers hold 5 MB of pictures, as a ratio to copying those
// picture bytes once. Cloning goes through a bag record in memory (write, then read back), so the
// ratio shows how many times the bytes are touched on the way. Aim: at most 4.
// Whether the copy and the clone run in memory the allocator has just freed or on fresh pages
// depends on how the heap is trimmed between them; running with MALLOC_MMAP_THRESHOLD_=1000000000
// (both on fresh pages) or MALLOC_TOP_PAD_=67108864 (both in memory used before) shows the cost of
// the passes over the bytes alone.
// Run by hand: build/bench/bench_clone [megabytes] [pictures]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/Content.h"
#include "model/Question.h"
#include "startup/ClassTable.h"
#include "tech/ClassReg.h"
#include "tech/Errors.h"
#include "tech/Stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A question with a text paper and a package of item papers, as the item-based types have.
class TBenchQuestion : public velk::TPaperQuestion {
  VELK_CLASS(TBenchQuestion)
 public:
  TBenchQuestion() : TPaperQuestion(StaticClassInfo(), velk::TQuestionState::StaticClassInfo()) {
    Items_.AddListener(this);
  }
  void Save(velk::TBagWriter& w) const override {
    TPaperQuestion::Save(w);
    w.WriteFormat(1);
    w.WriteObject(Items_, "Items");
  }
  void Load(velk::TBagReader& r) override {
    TPaperQuestion::Load(r);
    velk::CheckDataFormat(r.ReadFormat() <= 1);
    r.ReadObject(Items_);
  }
  bool IsStateCompatible(const velk::TQuestionState&) const override { return true; }
  velk::TContentPackage& Items() { return Items_; }

 private:
  velk::TContentPackage Items_;
};

VELK_IMPLEMENT_CLASS(TBenchQuestion, velk::TPaperQuestion)

std::string PseudoRandomBytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed | 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

void AddPicture(velk::TPaper& paper, const std::string& bytes) {
  paper.AppendText("Picture follows: ");
  auto pic = std::make_unique<velk::TGPO>();
  pic->SetPicture(velk::kPngPictureFormat, bytes);
  paper.Add(std::move(pic));
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? size_t(std::max(1, std::atoi(argv[1]))) : 5;
  const int pictures = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  try {
    velk::RegisterCoreClasses();
    velk::ClassRegistry().RegisterClassWithInfo(
        TBenchQuestion::StaticClassInfo(),
        "[catQuestion]\r\nDefaultEvaluationModelClass=evmDichotomic\r\nEvaluationModelClasses=evmDichotomic,evmLax\r\n");

    // The pictures: one in the question's text, the others in items.
    const size_t total = megabytes << 20;
    const size_t each = total / size_t(pictures);
    std::vector<std::string> blobs;
    TBenchQuestion q;
    for (int i = 0; i < pictures; ++i) {
      blobs.push_back(PseudoRandomBytes(each, 0x9E3779B97F4A7C15ull + uint64_t(i)));
      if (i == 0) {
        AddPicture(q.Question(), blobs.back());
      } else {
        auto item = std::make_unique<velk::TContentItem>();
        AddPicture(item->Content(), blobs.back());
        q.Items().Add(std::move(item));
      }
    }
    const size_t pictureBytes = each * size_t(pictures);

    const int rounds = 21;
    std::vector<double> copyTimes, cloneTimes, saveTimes, loadTimes;
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
      // Copying the bytes once: each picture into a new buffer of its own.
      auto t0 = Clock::now();
      std::vector<std::string> copies;
      copies.reserve(blobs.size());
      for (const std::string& b : blobs) copies.push_back(b);
      auto t1 = Clock::now();
      sink += size_t(copies.back()[size_t(r) % each]);
      copies.clear();
      copyTimes.push_back(Seconds(t0, t1));

      auto t2 = Clock::now();
      std::unique_ptr<velk::TQuestion> clone = q.Clone();
      auto t3 = Clock::now();
      sink += size_t(static_cast<TBenchQuestion&>(*clone).Items().Count());
      clone.reset();
      cloneTimes.push_back(Seconds(t2, t3));

      // A record written to and read back from the chunked memory stream, as records kept in memory
      // are (a clone's own stream hands large values over instead of copying them back).
      auto t4 = Clock::now();
      velk::TFastMemoryStream m;
      velk::SaveObjectToStream(q, m);
      auto t5 = Clock::now();
      m.SetPosition(0);
      TBenchQuestion target;
      velk::LoadObjectFromStream(m, m.Size(), target);
      auto t6 = Clock::now();
      saveTimes.push_back(Seconds(t4, t5));
      loadTimes.push_back(Seconds(t5, t6));
    }
    const double copy = Median(copyTimes), clone = Median(cloneTimes);
    std::printf("pictures: %d, %zu bytes in all\n", pictures, pictureBytes);
    std::printf("copy once: %.3f ms (median of %d)\n", copy * 1e3, rounds);
    std::printf("Clone:     %.3f ms (median of %d)\n", clone * 1e3, rounds);
    std::printf("record in a chunked memory stream: writing %.3f ms, reading %.3f ms\n",
                Median(saveTimes) * 1e3, Median(loadTimes) * 1e3);
    std::printf("ratio Clone / copy once: %.2f (aim: at most 4)\n", clone / copy);
    if (sink == 0xFFFFFFFFu) std::printf(" ");
    return 0;
  } catch (const velk::EVelkError& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
}
