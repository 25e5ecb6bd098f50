#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tech/Errors.h"
#include "tech/Platform.h"
#include "tech/Ripemd160.h"
#include "tech/SecureRandom.h"

using namespace velk;

namespace {

// Eight bytes, lowest first: 258 becomes 02 01 and six zeros. The model appends its counters to
// the hashed text in this form.
std::string LE64(uint64_t v) {
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[size_t(i)] = char(uint8_t(v >> (8 * i)));
  return s;
}

std::string H(const std::string& bytes) {
  const TRipemd160Digest d = TRipemd160::Hash(bytes);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// The loop runs over the length of a, so b must be at least as long; the model passes 20 bytes for
// both.
std::string Xor(const std::string& a, const std::string& b) {
  std::string r = a;
  for (size_t i = 0; i < r.size(); ++i) r[i] = char(uint8_t(a[i]) ^ uint8_t(b[i]));
  return r;
}

// An independent model of the generator: the pool after the inputs, and the output stream as the
// concatenation of the blocks RIPEMD-160(pool || counter) from a given counter on.
struct TModel {
  std::string Pool = std::string(20, '\0');
  uint64_t Output = 0;
  uint64_t Input = 0;

  // The new pool is the old one XOR the hash of the input and the input counter, so the same text
  // added twice is hashed differently. An input also moves the output counter, so after the seed
  // the first block is hashed with counter 1, not 0.
  void Add(const std::string& bytes) {
    Pool = Xor(Pool, H(bytes + LE64(Input)));
    Input += 1;
    Output += 1;
  }
  // Looks ahead without moving Output, so a test that has already taken blocks must raise Output
  // itself. With Output at 1, Stream(2) is 40 bytes, from counters 1 and 2.
  std::string Stream(size_t blocks) const {
    std::string s;
    for (size_t k = 0; k < blocks; ++k) s += H(Pool + LE64(Output + k));
    return s;
  }
};

TModel SeededModel(const std::string& seed) {
  TModel m;
  m.Add(seed);
  return m;
}

std::string Take(size_t count) {
  std::string s(count, '\0');
  GetRandomBytes(s.data(), count);
  return s;
}

// The uint8_t casts keep bytes above 127 from being sign-extended into the higher bits. Bytes 01
// 02 00 00 give 513.
uint32_t LE32At(const std::string& s, size_t pos) {
  return uint32_t(uint8_t(s[pos])) | uint32_t(uint8_t(s[pos + 1])) << 8 | uint32_t(uint8_t(s[pos + 2])) << 16 |
         uint32_t(uint8_t(s[pos + 3])) << 24;
}

// Scales a word to 0..n-1 by keeping the high half of the 64-bit product: r = 0x80000000 and n =
// 10 give 5.
uint32_t BelowFrom(uint32_t r, uint32_t n) { return uint32_t((uint64_t(r) * n) >> 32); }

void ExpectAssertion(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no error";
  } catch (const EVelkError& e) {
    // rfind starting at position 0 can match only there, so this tests the beginning of the
    // message.
    EXPECT_EQ(e.Message().rfind("Assertion failure (", 0), 0u) << e.Message();
  }
}

}  // namespace

// Requests of any sizes, one after the other, read the model's stream without gaps or repeats:
// buffered bytes first, then whole blocks, then the head of a new block kept for later.
TEST(SecureRandom, RequestsReadTheBlockStreamInOrder) {
  const std::vector<std::vector<size_t>> cases = {
      {18, 25, 17, 1},  // 2 buffered; 2 + one block + 3 of a new block; the 17 left; a new block
      {20, 20, 20},
      {0, 1, 19, 21, 0, 39},
      {4, 4, 4, 4, 4, 4, 4},
      {40, 7, 33, 1},
      {19, 1, 20, 5, 15, 60},
  };
  const TModel model = SeededModel("test seed");
  // Eight blocks are 160 bytes; the longest case asks for 120.
  const std::string stream = model.Stream(8);
  for (const auto& sizes : cases) {
    SeedRandomDeterministic("test seed");
    std::string got;
    for (size_t n : sizes) got += Take(n);
    ASSERT_LE(got.size(), stream.size());
    EXPECT_EQ(got, stream.substr(0, got.size())) << "case starting with " << sizes[0];
  }
  SeedRandomDeterministic("test seed");
  // An empty request must consume nothing, so the next Take still starts at the head of the
  // stream.
  GetRandomBytes(nullptr, 0);
  EXPECT_EQ(Take(3), stream.substr(0, 3));
}

TEST(SecureRandom, EntropyInputDiscardsBufferedBytesAndMovesTheCounters) {
  SeedRandomDeterministic("abc");
  TModel model = SeededModel("abc");
  EXPECT_EQ(Take(5), model.Stream(1).substr(0, 5));
  model.Output += 1;  // the block just made
  // Fifteen bytes of the first block are still buffered and must be dropped. The model goes on
  // with output counter 3: 1 after the seed, 2 after the block, 3 after this input.
  AddEntropy("more");
  model.Add("more");
  EXPECT_EQ(Take(30), model.Stream(2).substr(0, 30));
}

TEST(SecureRandom, DeterministicSeedResetsEverything) {
  SeedRandomDeterministic("x");
  const std::string first = Take(45);
  AddEntropy("disturbance");
  // Leaves 13 bytes buffered from a block of the disturbed pool. A reseed that kept them, or
  // either counter, would change the next 45 bytes.
  Take(7);
  SeedRandomDeterministic("x");
  EXPECT_EQ(Take(45), first);
  SeedRandomDeterministic("y");
  EXPECT_NE(Take(45), first);
}

TEST(SecureRandom, RandomBelowUsesFourBytesPerDrawAndNoneForSmallRanges) {
  const int32_t kMax = 2147483647;
  SeedRandomDeterministic("below");
  const std::string stream = SeededModel("below").Stream(4);
  const int32_t ranges[] = {0, 1, -5, 2, 3, 10, 1000, kMax, kMax, 7, 1, 100000};
  size_t pos = 0;
  for (int32_t n : ranges) {
    const int32_t got = RandomBelow(n);
    if (n < 2) {
      EXPECT_EQ(got, 0);
      continue;
    }
    EXPECT_EQ(uint32_t(got), BelowFrom(LE32At(stream, pos), uint32_t(n))) << "n = " << n;
    pos += 4;
  }
  // Eight of the twelve ranges are 2 or more, so pos is 32 here. A draw spent on a small range
  // would shift these bytes.
  EXPECT_EQ(Take(4), stream.substr(pos, 4));
  for (int i = 0; i < 2000; ++i) {
    const int32_t v = RandomBelow(kMax);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, kMax);
  }
}

TEST(SecureRandom, RandomFractionIsTheWordOverTwoToThe32) {
  SeedRandomDeterministic("fraction");
  const std::string stream = SeededModel("fraction").Stream(2);
  for (size_t pos = 0; pos < 40; pos += 4) {
    const double f = RandomFraction();
    // Exact comparison works: a 32-bit word fits a double, and dividing by a power of two loses
    // nothing. The largest word still gives less than 1.
    EXPECT_EQ(f, double(LE32At(stream, pos)) / 4294967296.0);
    EXPECT_GE(f, 0.0);
    EXPECT_LT(f, 1.0);
  }
}

TEST(SecureRandom, ShuffleListFollowsTheExchangeRule) {
  SeedRandomDeterministic("shuffle");
  const std::string stream = SeededModel("shuffle").Stream(2);
  // Followed by hand: i = 4, 3, 2, 1 draws RandomBelow(5), (4), (3), (2) from consecutive words.
  std::vector<std::string> expected = {"a", "b", "c", "d", "e"};
  size_t pos = 0;
  // Stopping at 1 keeps the unsigned i from wrapping below zero, and item 0 alone has nothing left
  // to be exchanged with.
  for (size_t i = 4; i >= 1; --i) {
    const uint32_t j = BelowFrom(LE32At(stream, pos), uint32_t(i + 1));
    pos += 4;
    std::swap(expected[i], expected[j]);
  }
  std::vector<std::string> list = {"a", "b", "c", "d", "e"};
  ShuffleList(list);
  EXPECT_EQ(list, expected);
  EXPECT_EQ(Take(4), stream.substr(pos, 4));
}

TEST(SecureRandom, ShuffleOfOwnedItemsMovesThemWithoutLoss) {
  SeedRandomDeterministic("owned");
  // unique_ptr cannot be copied, so this compiles only if the shuffle moves its items. A lost item
  // would show as a null pointer or as a smaller set.
  std::vector<std::unique_ptr<int>> list;
  for (int i = 0; i < 10; ++i) list.push_back(std::make_unique<int>(i));
  ShuffleList(list);
  std::set<int> values;
  for (const auto& p : list) {
    ASSERT_NE(p, nullptr);
    values.insert(*p);
  }
  EXPECT_EQ(values.size(), 10u);
}

TEST(SecureRandom, TinyListsAndPermutationsConsumeNothing) {
  SeedRandomDeterministic("tiny");
  const std::string stream = SeededModel("tiny").Stream(1);
  std::vector<int> empty;
  std::vector<int> one = {42};
  ShuffleList(empty);
  ShuffleList(one);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(one, std::vector<int>{42});
  EXPECT_TRUE(RandomPermutation(0).empty());
  EXPECT_TRUE(RandomPermutation(-3).empty());
  EXPECT_EQ(RandomPermutation(1), std::vector<int32_t>{0});
  EXPECT_EQ(Take(20), stream);
}

TEST(SecureRandom, RandomPermutationIsTheShuffledIdentity) {
  SeedRandomDeterministic("perm");
  const std::vector<int32_t> p = RandomPermutation(12);
  SeedRandomDeterministic("perm");
  std::vector<int32_t> q;
  for (int32_t i = 0; i < 12; ++i) q.push_back(i);
  ShuffleList(q);
  // The same seed gives both sides the same words, so equal lists mean the same exchanges on
  // 0..11.
  EXPECT_EQ(p, q);
  EXPECT_EQ(std::set<int32_t>(p.begin(), p.end()).size(), 12u);
  EXPECT_EQ(*std::min_element(p.begin(), p.end()), 0);
  EXPECT_EQ(*std::max_element(p.begin(), p.end()), 11);
}

TEST(SecureRandom, ApplyPermutationPutsOldItemAtEachNewPlace) {
  std::vector<std::string> list = {"a", "b", "c", "d"};
  // New place i takes old item p[i]: place 0 gets item 2, "c". The opposite reading, old item i
  // going to place p[i], would give b, d, a, c.
  ApplyPermutation(list, std::vector<int32_t>{2, 0, 3, 1});
  EXPECT_EQ(list, (std::vector<std::string>{"c", "a", "d", "b"}));

  std::vector<std::unique_ptr<int>> owned;
  for (int i = 0; i < 3; ++i) owned.push_back(std::make_unique<int>(i * 10));
  ApplyPermutation(owned, std::vector<int32_t>{1, 2, 0});
  EXPECT_EQ(*owned[0], 10);
  EXPECT_EQ(*owned[1], 20);
  EXPECT_EQ(*owned[2], 0);

  // Lists of 0 or 1 items are left alone whatever the permutation.
  std::vector<int> none;
  std::vector<int> single = {5};
  ApplyPermutation(none, std::vector<int32_t>{3, 1});
  ApplyPermutation(single, std::vector<int32_t>{});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(single, std::vector<int>{5});
}

TEST(SecureRandom, ApplyPermutationRefusesWhatIsNoPermutationOfTheList) {
  // For a list of four: too short, too long, empty, an index past the end, a negative index, and
  // an index used twice.
  const std::vector<std::vector<int32_t>> bad = {
      {0, 1, 2}, {0, 1, 2, 3, 4}, {}, {0, 1, 2, 4}, {0, 1, 2, -1}, {0, 1, 1, 2},
  };
  for (const auto& p : bad) {
    std::vector<std::unique_ptr<int>> list;
    for (int i = 0; i < 4; ++i) list.push_back(std::make_unique<int>(i));
    ExpectAssertion([&] { ApplyPermutation(list, p); });
    // The refusal has to come before the first move; otherwise some items would already be null or
    // out of place.
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(list[size_t(i)], nullptr);
      EXPECT_EQ(*list[size_t(i)], i);
    }
  }
}

// Requests from several threads each take a whole block of one stream: none is torn or repeated.
TEST(SecureRandom, ConcurrentRequestsShareOneStream) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  SeedRandomDeterministic("threads");
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Twenty bytes are exactly one block, so after the seed no request leaves bytes buffered for
      // another thread. Each thread appends only to its own list, which exists before the threads
      // start, so the lists need no lock.
      for (int k = 0; k < kPerThread; ++k) got[size_t(t)].push_back(Take(20));
    });
  }
  for (auto& th : threads) th.join();
  const std::string stream = SeededModel("threads").Stream(kThreads * kPerThread);
  std::set<std::string> expected;
  for (size_t k = 0; k < stream.size(); k += 20) expected.insert(stream.substr(k, 20));
  std::set<std::string> actual;
  for (const auto& list : got) actual.insert(list.begin(), list.end());
  // Which thread gets which block depends on scheduling, so sets are compared. A torn block would
  // be a foreign entry, and a repeated one would leave another missing.
  EXPECT_EQ(actual, expected);
}

namespace {

// Reads the seed text item by item; each reader advances Pos on success.
struct TSeedReader {
  const std::string& Text;
  size_t Pos = 0;

  bool Char(char c) {
    if (Pos >= Text.size() || Text[Pos] != c) return false;
    ++Pos;
    return true;
  }
  bool Digits(std::string& out) {
    const size_t start = Pos;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos;
    out = Text.substr(start, Pos - start);
    return !out.empty();
  }
  bool UpperHex(size_t count, std::string& out) {
    // Pos never passes the end of the text, so the unsigned subtraction cannot wrap.
    if (Text.size() - Pos < count) return false;
    out = Text.substr(Pos, count);
    for (char c : out) {
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    Pos += count;
    return true;
  }
  // "digits/digits." pairs of the local disks; stops before anything else.
  int DiskPairs() {
    int pairs = 0;
    for (;;) {
      const size_t start = Pos;
      std::string a, b;
      if (Digits(a) && Char('/') && Digits(b) && Char('.')) {
        ++pairs;
      } else {
        // Digits may have moved Pos before the pair failed. With no disks left, it would swallow
        // the "20000000" that opens the memory record and then find no slash, so Pos returns to
        // the start of the pair.
        Pos = start;
        return pairs;
      }
    }
  }
  // The result includes the braces. After a failure Pos may stand inside the GUID, so the caller
  // must not read on; ASSERT_TRUE ends the test there.
  bool Guid(std::string& out) {
    std::string part;
    const size_t start = Pos;
    const size_t lengths[] = {8, 4, 4, 4, 12};
    if (!Char('{')) return false;
    for (size_t k = 0; k < 5; ++k) {
      if (!UpperHex(lengths[k], part)) return false;
      if (k == 2 && part[0] != '4') return false;  // version 4
      // The variant bits: the top two bits of this digit are 10, which leaves 8, 9, A and B.
      if (k == 3 && std::string("89AB").find(part[0]) == std::string::npos) return false;
      if (!Char(k < 4 ? '-' : '}')) return false;
    }
    out = Text.substr(start, Pos - start);
    return true;
  }
};

}  // namespace

TEST(SecureRandom, MachineSeedTextHasTheItemsInOrder) {
  const std::string text = BuildMachineSeedText();
  SCOPED_TRACE(text);
  TSeedReader r{text};
  std::string perf1, memory, tick, pid, tid, guid;
  ASSERT_TRUE(r.Digits(perf1) && r.Char('.'));
  r.DiskPairs();
  ASSERT_TRUE(r.UpperHex(64, memory) && r.Char('.'));
  // The memory record starts with its own length, 32, as a little-endian word.
  EXPECT_EQ(memory.substr(0, 8), "20000000");
  ASSERT_TRUE(r.Digits(tick) && r.Char('.'));
  ASSERT_TRUE(r.Digits(pid) && r.Char('.'));
  EXPECT_FALSE(pid.empty());
  ASSERT_TRUE(r.Digits(tid) && r.Char('.'));
  EXPECT_EQ(tid, std::to_string(CurrentThreadId()));
  ASSERT_TRUE(r.Guid(guid) && r.Char('.'));
  // Then the local date-time (a real number, with its own ".") and the last counter.
  const size_t lastDot = text.rfind('.');
  ASSERT_GT(lastDot, r.Pos);
  const std::string dt = text.substr(r.Pos, lastDot - r.Pos);
  double days = 0;
  const auto parsed = std::from_chars(dt.data(), dt.data() + dt.size(), days);
  ASSERT_TRUE(parsed.ec == std::errc() && parsed.ptr == dt.data() + dt.size()) << dt;
  // Days since 1899-12-30, within a day of the UTC date.
  EXPECT_NEAR(days, 25569.0 + double(std::time(nullptr)) / 86400.0, 1.0);
  r.Pos = lastDot + 1;
  std::string perf2;
  ASSERT_TRUE(r.Digits(perf2));
  EXPECT_EQ(r.Pos, text.size());
  // The second performance counter follows a 50 ms wait (in the counter's own unit: nanoseconds
  // on Linux, the performance frequency's ticks on Windows, 50 ms being at least 50000 of them).
  EXPECT_GE(std::stoull(perf2) - std::stoull(perf1), 50000u);
  EXPECT_NE(BuildMachineSeedText(), text);
}

TEST(SecureRandom, FirstRequestSeedsFromMachineState) {
  ResetRandomForTests();
  const std::string a = Take(20);
  ResetRandomForTests();
  const std::string b = Take(20);
  EXPECT_NE(a, b);
  // And from the machine state gathered ahead.
  ResetRandomForTests();
  StartMachineSeeding();
  const std::string c = Take(20);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  // An unseeded generator would hash the zero pool; an empty deterministic seed differs as well.
  EXPECT_NE(a, TModel().Stream(1));
  SeedRandomDeterministic("");
  EXPECT_NE(a, Take(20));
  SeedRandomDeterministic("leave the generator reproducible");
}

namespace {

// A platform that tells which thread a seed was gathered for and on which it was gathered, and
// that can hold the gathering until it is released or make it fail as a missing GUID does.
class TSeedPlatform : public TFakePlatform {
 public:
  TSeedPlatform() { SeedPieces = {"812", "7/9", "20000000AB", "5", "100", "200", "{G}", "46000.5", "869"}; }

  std::vector<std::string> MachineSeedPieces(uint64_t threadId) const override {
    std::unique_lock<std::mutex> lock(Mutex_);
    ++Calls_;
    For_ = threadId;
    On_ = CurrentThreadId();
    Released_.wait(lock, [&] { return !Hold_; });
    if (Fail_) Raise("Can't create GUID.");
    return SeedPieces;
  }
  void Hold() { Set(Hold_, true); }
  void Release() { Set(Hold_, false); }
  void Fail(bool on) { Set(Fail_, on); }
  int Calls() const { return Get(Calls_); }
  uint64_t GatheredFor() const { return Get(For_); }
  uint64_t GatheredOn() const { return Get(On_); }
  std::string Text() const { return JoinSeedPieces(SeedPieces); }

 private:
  template <typename T>
  void Set(T& field, T value) {
    std::lock_guard<std::mutex> lock(Mutex_);
    field = value;
    Released_.notify_all();
  }
  template <typename T>
  T Get(const T& field) const {
    std::lock_guard<std::mutex> lock(Mutex_);
    return field;
  }
  mutable std::mutex Mutex_;
  mutable std::condition_variable Released_;
  bool Hold_ = false, Fail_ = false;
  mutable int Calls_ = 0;
  mutable uint64_t For_ = 0, On_ = 0;
};

class SecureRandomSeeding : public ::testing::Test {
 protected:
  void SetUp() override { ResetRandomForTests(); }
  // The gathering is dropped (its thread joined) while the platform still lives.
  void TearDown() override {
    Platform_.Release();
    ResetRandomForTests();
  }
  TSeedPlatform Platform_;
  TPlatformOverride Use_{Platform_};
};

}  // namespace

// Gathered ahead or by the first request, the same seed text gives the same bytes; gathered
// ahead, it is gathered once, on another thread, for the thread that started it.
TEST_F(SecureRandomSeeding, TheSeedTextGivesTheSameBytesGatheredAheadOrByTheFirstRequest) {
  const std::string expected = SeededModel(Platform_.Text()).Stream(3).substr(0, 45);
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "gathered ahead" : "gathered by the first request");
    ResetRandomForTests();
    const int before = Platform_.Calls();
    if (ahead) {
      StartMachineSeeding();
      StartMachineSeeding();  // one gathering at a time
    }
    EXPECT_EQ(Take(45), expected);
    EXPECT_EQ(Platform_.Calls(), before + 1);
    EXPECT_EQ(Platform_.GatheredFor(), CurrentThreadId());
    EXPECT_EQ(Platform_.GatheredOn() != CurrentThreadId(), ahead);
    // Seeded: nothing is gathered again.
    StartMachineSeeding();
    Take(5);
    EXPECT_EQ(Platform_.Calls(), before + 1);
  }
}

// A request made while the seed is still being gathered waits for it: no byte comes before it.
TEST_F(SecureRandomSeeding, NoByteIsMadeBeforeTheGatheredSeedIsIn) {
  Platform_.Hold();
  StartMachineSeeding();
  std::atomic<bool> answered{false};
  std::string got;
  std::thread asker([&] {
    got = Take(20);
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(answered.load());
  Platform_.Release();
  asker.join();
  EXPECT_EQ(got, SeededModel(Platform_.Text()).Stream(1));
  EXPECT_EQ(Platform_.Calls(), 1);
  // Gathered for the thread that started it, not for the one that asked first.
  EXPECT_EQ(Platform_.GatheredFor(), CurrentThreadId());
}

TEST_F(SecureRandomSeeding, AFailedGatheringFailsTheFirstRequestAndTheNextGathersAgain) {
  Platform_.Fail(true);
  StartMachineSeeding();
  try {
    Take(4);
    ADD_FAILURE() << "no error";
  } catch (const EVelkError& e) {
    EXPECT_EQ(e.Message(), "Can't create GUID.");
  }
  Platform_.Fail(false);
  EXPECT_EQ(Take(20), SeededModel(Platform_.Text()).Stream(1));
  EXPECT_EQ(Platform_.Calls(), 2);
}

// A deterministic seed while the machine state is gathered replaces it; after a reset the next
// request gathers anew.
TEST_F(SecureRandomSeeding, ADeterministicSeedDropsAGatheringNotTaken) {
  Platform_.Hold();
  StartMachineSeeding();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Platform_.Release();
  });
  SeedRandomDeterministic("x");
  releaser.join();
  EXPECT_EQ(Take(20), SeededModel("x").Stream(1));
  EXPECT_EQ(Platform_.Calls(), 1);
  ResetRandomForTests();
  EXPECT_EQ(Take(20), SeededModel(Platform_.Text()).Stream(1));
  EXPECT_EQ(Platform_.Calls(), 2);
}
