// The process-wide random generator: a 20-byte pool mixed with RIPEMD-160 digests of entropy
// inputs; output blocks are RIPEMD-160(pool, output counter). Every random choice of the system
// comes from here; the C library's pseudo-random generator is never used for them.
//
// The generator seeds itself from machine state on the first request for bytes and is never
// reseeded. All functions may be called from any thread: requests are serialised by one lock.
// The machine state may be gathered ahead (StartMachineSeeding), so that the wait it includes
// overlaps other work; it is still mixed in once, by the first request, before any byte is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tech/Errors.h"

namespace velk {

// Mixes bytes into the pool. Bytes still buffered from the last output block are discarded.
void AddEntropy(std::string_view bytes);
void AddEntropy(const void* data, size_t size);

// Fills count bytes (count 0 does nothing; buffer may then be null).
void GetRandomBytes(void* buffer, size_t count);

// Uniform integer in 0..n-1 from 4 fresh bytes; 0 without consuming anything when n < 2.
int32_t RandomBelow(int32_t n);

// Uniform real number in [0, 1): a 32-bit random word divided by 2^32.
double RandomFraction();

// Permutes a list in place (any list with size() and operator[] whose items can be swapped):
// for i from the last index down to 1, item i is exchanged with item RandomBelow(i + 1).
// Lists of 0 or 1 items are left alone and consume nothing.
template <typename List>
void ShuffleList(List& list) {
  using std::swap;
  const size_t count = list.size();
  for (size_t i = count; i-- > 1;) {
    const size_t j = size_t(RandomBelow(int32_t(i + 1)));
    if (j != i) swap(list[i], list[j]);
  }
}

// The same draws and exchanges on two lists of one length: their elements stay paired.
template <class List, class Other>
void ShuffleList(List& list, Other& other) {
  using std::swap;
  const size_t count = list.size();
  for (size_t i = count; i-- > 1;) {
    const size_t j = size_t(RandomBelow(int32_t(i + 1)));
    if (j != i) {
      swap(list[i], list[j]);
      swap(other[i], other[j]);
    }
  }
}

// A random order of 0..n-1 (empty for n <= 0).
std::vector<int32_t> RandomPermutation(int32_t n);

// Reorders a list of n >= 2 items so that new item i is old item permutation[i]; lists of 0 or 1
// items are left alone. A permutation that does not hold each of 0..n-1 exactly once (wrong length,
// an entry out of range or repeated) is an internal error, raised before the list is touched.
template <typename List, typename Permutation>
void ApplyPermutation(List& list, const Permutation& permutation) {
  const size_t n = list.size();
  if (n < 2) return;
  VELK_ASSERT(permutation.size() == n);
  std::vector<bool> seen(n, false);
  for (size_t i = 0; i < n; ++i) {
    const int64_t p = int64_t(permutation[i]);
    VELK_ASSERT(p >= 0 && uint64_t(p) < n && !seen[size_t(p)]);
    seen[size_t(p)] = true;
  }
  using Item = std::remove_reference_t<decltype(list[0])>;
  std::vector<Item> old;
  old.reserve(n);
  for (size_t i = 0; i < n; ++i) old.push_back(std::move(list[i]));
  for (size_t i = 0; i < n; ++i) list[i] = std::move(old[size_t(permutation[i])]);
}

// The one entry point for reproducible random sequences (tests and the CLI's --seed; the player
// only through the answer log of a debug run, session/AnswerLog.h, with a seed it has just drawn
// from the machine-seeded generator, so its plans stay unpredictable): resets the whole generator state to zero, mixes in bytes with AddEntropy and
// marks the generator seeded, so that no machine state is added. The same bytes always give the
// same output sequence.
void SeedRandomDeterministic(std::string_view bytes);

// For tests: back to the state at program start (all zero, unseeded), so that the next request
// seeds from machine state again.
void ResetRandomForTests();

// For tests: the generator seeded with these bytes (SeedRandomDeterministic) for the guard's
// lifetime, and back to the state at program start after (ResetRandomForTests), so that no later
// test draws from a sequence an earlier one fixed.
class TDeterministicRandom {
 public:
  explicit TDeterministicRandom(std::string_view bytes) { SeedRandomDeterministic(bytes); }
  ~TDeterministicRandom() { ResetRandomForTests(); }
  TDeterministicRandom(const TDeterministicRandom&) = delete;
  TDeterministicRandom& operator=(const TDeterministicRandom&) = delete;
};

// Starts gathering the machine-state seed (the text of BuildMachineSeedText, with its 50 ms
// wait, for the calling thread) on a thread of its own, so that the wait overlaps what the caller
// does meanwhile. The first request for bytes mixes that text in, waiting for the thread if it
// is not done yet; when gathering failed, that request fails as seeding does ("Can't create
// GUID.") and the next one gathers again. Does nothing when the generator is seeded or a
// gathering is under way; where no thread is to be had, the first request gathers the text
// itself. A deterministic seed or a reset drops a gathering that was not taken.
void StartMachineSeeding();

// The text the generator mixes in when it seeds itself from machine state, for the calling
// thread ("."-separated items; waits 50 ms before its last item). Exposed for tests.
std::string BuildMachineSeedText();

}  // namespace velk
