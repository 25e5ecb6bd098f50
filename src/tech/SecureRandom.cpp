#include "tech/SecureRandom.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "tech/Format.h"
#include "tech/Platform.h"
#include "tech/Ripemd160.h"

namespace velk {

namespace {

constexpr size_t kBlock = TRipemd160::kDigestSize;

// Bytes of Buffer from BufferIndex up to kBlock are still to be handed out. Seeded tells whether
// the machine seed, or a deterministic one in its place, has been mixed in.
struct TGeneratorState {
  std::array<uint8_t, kBlock> Pool{};
  uint64_t OutputCounter = 0;
  uint64_t InputCounter = 0;
  std::array<uint8_t, kBlock> Buffer{};
  size_t BufferIndex = kBlock;  // kBlock: the buffer is used up
  bool Seeded = false;
};

// The mutex is not recursive: code already holding it must call AddEntropyLocked, since AddEntropy
// would lock again.
std::mutex& GeneratorLock() {
  static std::mutex lock;
  return lock;
}

TGeneratorState& State() {
  static TGeneratorState state;
  return state;
}

// Writes the low byte first whatever the processor's byte order, so a given state hashes alike
// everywhere.
void AppendLE64(TRipemd160& h, uint64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
  h.Update(b, sizeof b);
}

// Caller holds the lock.
void AddEntropyLocked(TGeneratorState& s, const void* data, size_t size) {
  TRipemd160 h;
  h.Update(data, size);
  // The counter makes equal inputs hash differently. Without it, adding the same data twice would
  // XOR the same digest twice and cancel out.
  AppendLE64(h, s.InputCounter);
  const TRipemd160Digest d = h.Final();
  s.InputCounter += 1;
  for (size_t k = 0; k < kBlock; ++k) s.Pool[k] ^= d[k];
  s.OutputCounter += 1;
  // Drops the leftover output, so that the next bytes handed out already depend on the new
  // entropy.
  s.BufferIndex = kBlock;
}

// Next output block; caller holds the lock.
TRipemd160Digest NextBlock(TGeneratorState& s) {
  TRipemd160 h;
  h.Update(s.Pool.data(), s.Pool.size());
  AppendLE64(h, s.OutputCounter);
  // Output leaves the pool as it is; advancing the counter is what makes the next block differ.
  s.OutputCounter += 1;
  return h.Final();
}

// The machine-state seed gathered ahead on a thread of its own (StartMachineSeeding); guarded by
// the generator's lock, and by joining the thread for what the thread wrote.
struct TSeedGathering {
  std::thread Thread;
  std::string Text;
  std::exception_ptr Error;
  ~TSeedGathering() {
    if (Thread.joinable()) Thread.join();
  }
  // Waits for the thread, if one runs; true when it ran (Text or Error then holds its outcome).
  bool Join() {
    if (!Thread.joinable()) return false;
    Thread.join();
    return true;
  }
};

TSeedGathering& Gathering() {
  // The system's platform is made first, so that it outlives the gathering, whose end waits for
  // a thread that may still be using it.
  static TSeedGathering& gathering = []() -> TSeedGathering& {
    Platform();
    static TSeedGathering made;
    return made;
  }();
  return gathering;
}

// Drops a gathering under way or done but not taken (waiting for its thread); caller holds the lock.
void DiscardGatheringLocked() {
  TSeedGathering& g = Gathering();
  g.Join();
  g.Text.clear();
  g.Error = nullptr;
}

// Mixes in the machine-state seed: the one gathered ahead (once its thread is done) or one
// gathered now. Caller holds the lock.
void SeedLocked(TGeneratorState& s) {
  VELK_ASSERT(TRipemd160::LibraryDigestSize() == kBlock);
  TSeedGathering& g = Gathering();
  std::string seed;
  if (g.Join()) {
    const std::exception_ptr error = std::exchange(g.Error, nullptr);
    seed = std::move(g.Text);
    g.Text.clear();
    // As a failure of gathering here: the next request gathers again.
    if (error) std::rethrow_exception(error);
  } else {
    seed = BuildMachineSeedText();
  }
  AddEntropyLocked(s, seed.data(), seed.size());
  s.Seeded = true;
}

}  // namespace

std::string BuildMachineSeedText() { return JoinSeedPieces(Platform().MachineSeedPieces(CurrentThreadId())); }

void StartMachineSeeding() {
  const IPlatform& platform = Platform();
  const uint64_t threadId = CurrentThreadId();
  std::lock_guard<std::mutex> guard(GeneratorLock());
  TSeedGathering& g = Gathering();
  if (State().Seeded || g.Thread.joinable()) return;
  try {
    g.Thread = std::thread([&g, &platform, threadId] {
      try {
        g.Text = JoinSeedPieces(platform.MachineSeedPieces(threadId));
      } catch (...) {
        g.Error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the first request gathers the seed itself.
  }
}

// Does not mark the generator as seeded: data added before the first request is kept, and the
// machine seed is still mixed in on top.
void AddEntropy(const void* data, size_t size) {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  AddEntropyLocked(State(), data, size);
}

void AddEntropy(std::string_view bytes) { AddEntropy(bytes.data(), bytes.size()); }

void GetRandomBytes(void* buffer, size_t count) {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  TGeneratorState& s = State();
  if (!s.Seeded) SeedLocked(s);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const size_t fromBuffer = std::min(count, kBlock - s.BufferIndex);
  if (fromBuffer > 0) {
    std::memcpy(out, s.Buffer.data() + s.BufferIndex, fromBuffer);
    s.BufferIndex += fromBuffer;
    out += fromBuffer;
    count -= fromBuffer;
  }
  while (count >= kBlock) {
    const TRipemd160Digest block = NextBlock(s);
    std::memcpy(out, block.data(), kBlock);
    out += kBlock;
    count -= kBlock;
  }
  if (count > 0) {
    const TRipemd160Digest block = NextBlock(s);
    std::memcpy(s.Buffer.data(), block.data(), kBlock);
    std::memcpy(out, s.Buffer.data(), count);
    s.BufferIndex = count;
  }
  // Otherwise the request ended inside the buffer (its index was advanced above) or exactly at a
  // block boundary, where the buffer is already used up.
}

// Scales a 32-bit value r to r * n / 2^32, which stays below n: with n = 6 and r = 2^31 the result
// is 3. For n below 2 it returns 0 without drawing any bytes.
int32_t RandomBelow(int32_t n) {
  if (n < 2) return 0;
  uint8_t b[4];
  GetRandomBytes(b, sizeof b);
  const uint64_t r = uint64_t(b[0]) | uint64_t(b[1]) << 8 | uint64_t(b[2]) << 16 | uint64_t(b[3]) << 24;
  return int32_t((r * uint64_t(n)) >> 32);
}

// The result lies in [0, 1): the largest draw, 2^32 - 1, still gives less than 1, and a double
// holds every such quotient exactly.
double RandomFraction() {
  uint8_t b[4];
  GetRandomBytes(b, sizeof b);
  const uint32_t r = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return double(r) / 4294967296.0;
}

// Shuffles the numbers 0 to n - 1; zero or a negative n gives an empty list.
std::vector<int32_t> RandomPermutation(int32_t n) {
  std::vector<int32_t> p;
  if (n <= 0) return p;
  p.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) p[size_t(i)] = i;
  ShuffleList(p);
  return p;
}

void SeedRandomDeterministic(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  DiscardGatheringLocked();
  TGeneratorState& s = State();
  s = TGeneratorState{};
  AddEntropyLocked(s, bytes.data(), bytes.size());
  s.Seeded = true;
}

void ResetRandomForTests() {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  DiscardGatheringLocked();
  State() = TGeneratorState{};
}

}  // namespace velk
