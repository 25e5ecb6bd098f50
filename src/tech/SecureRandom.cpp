/*
 * Produces random bytes from a hash-based generator shared by the whole process. Entropy is hashed
 * with RIPEMD-160 and XORed into a 20-byte pool; output is the hash of the pool and a running
 * counter, with the unused tail of a block kept for the next request. The first request for bytes
 * seeds the pool from a text of machine, process and clock readings, unless a deterministic seed
 * was installed before. The public functions that touch the state take one lock, while the
 * integer, fraction and permutation helpers build on those bytes.
 */
#include "tech/SecureRandom.h"

#include <fcntl.h>
#include <mntent.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "tech/Format.h"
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

uint64_t PerformanceCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Wraps at 2^32 milliseconds, after about 49.7 days.
uint32_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// Free space of the local disks: every mounted file system backed by a block device (once per
// device, at most 26 of them), as "bytes free for the caller/total bytes.".
void AppendDiskSpace(std::string& text) {
  FILE* f = setmntent("/proc/self/mounts", "r");
  if (f == nullptr) return;
  std::set<std::string> devices;
  mntent entry{};
  char line[4096];
  while (devices.size() < 26 && getmntent_r(f, &entry, line, sizeof line) != nullptr) {
    if (std::strncmp(entry.mnt_fsname, "/dev/", 5) != 0) continue;
    // A device mounted in several places counts once. It is recorded before statvfs, so one that
    // cannot be queried still uses up one of the 26 places.
    if (!devices.insert(entry.mnt_fsname).second) continue;
    struct statvfs st{};
    if (statvfs(entry.mnt_dir, &st) != 0) continue;
    text += UIntToStr(uint64_t(st.f_bavail) * st.f_frsize);
    text += '/';
    text += UIntToStr(uint64_t(st.f_blocks) * st.f_frsize);
    text += '.';
  }
  endmntent(f);
}

// A 32-byte memory status record of eight 32-bit little-endian words: record length, memory load
// in percent, total and free physical memory, total and free swap, shared and buffer memory
// (byte counts keep their low 32 bits, which vary the most).
void AppendMemoryStatus(std::string& text) {
  uint32_t words[8] = {32, 0, 0, 0, 0, 0, 0, 0};
  struct sysinfo si{};
  if (sysinfo(&si) == 0) {
    const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    const uint64_t total = uint64_t(si.totalram) * unit;
    const uint64_t free = uint64_t(si.freeram) * unit;
    // With 8000 bytes in total and 2000 free this gives 100 - 25 = 75 percent; a total of zero
    // gives 0 instead of a division by zero.
    words[1] = total ? uint32_t(100 - free * 100 / total) : 0;
    words[2] = uint32_t(total);
    words[3] = uint32_t(free);
    words[4] = uint32_t(uint64_t(si.totalswap) * unit);
    words[5] = uint32_t(uint64_t(si.freeswap) * unit);
    words[6] = uint32_t(uint64_t(si.sharedram) * unit);
    words[7] = uint32_t(uint64_t(si.bufferram) * unit);
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t w : words) {
    // Low byte first: the leading length word 32 becomes "20000000". If sysinfo fails, the other
    // seven words are written as zeros.
    for (int i = 0; i < 4; ++i) {
      const uint8_t b = uint8_t(w >> (8 * i));
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
  }
}

// Both sources may deliver fewer bytes than asked or be interrupted by a signal, hence the loops.
// When getrandom cannot fill the request, the whole buffer is read afresh from /dev/urandom; false
// means that neither source filled it.
bool SystemRandomBytes(uint8_t* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    const ssize_t r = getrandom(out + got, size - got, 0);
    if (r > 0) {
      got += size_t(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (got == size) return true;
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  got = 0;
  while (got < size) {
    const ssize_t r = read(fd, out + got, size - got);
    if (r > 0) {
      got += size_t(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return got == size;
}

// A new version-4 GUID in its braced text form, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuidText() {
  uint8_t g[16];
  if (!SystemRandomBytes(g, sizeof g)) Raise("Can't create GUID.");
  // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become binary
  // 10, the variant; the other 122 bits stay random.
  g[6] = uint8_t((g[6] & 0x0F) | 0x40);
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[g[i] >> 4];
    s += kHex[g[i] & 15];
  }
  s += '}';
  return s;
}

// The local date-time as days since 1899-12-30 with the time of day as the fraction.
std::string LocalDateTimeText() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t secs = ts.tv_sec;
  tm local{};
  long offset = 0;
  // If the conversion to local time fails, the offset stays 0 and the result is in UTC.
  if (localtime_r(&secs, &local) != nullptr) offset = local.tm_gmtoff;
  const double seconds = double(int64_t(secs) + offset) + double(ts.tv_nsec) / 1e9;
  // 25569 is the number of days from 1899-12-30 to 1970-01-01, so noon local time on 1970-01-01
  // gives 25569.5.
  return DoubleToShortest(25569.0 + seconds / 86400.0);
}

}  // namespace

// Joins the readings with dots; each disk entry brings its own, so the memory record follows
// directly. Fails when no GUID can be created.
std::string BuildMachineSeedText() {
  std::string text;
  text += UIntToStr(PerformanceCounter());
  text += '.';
  AppendDiskSpace(text);
  AppendMemoryStatus(text);
  text += '.';
  text += UIntToStr(TickCountMs());
  text += '.';
  text += IntToStr(int64_t(getpid()));
  text += '.';
  text += IntToStr(int64_t(syscall(SYS_gettid)));
  text += '.';
  text += NewGuidText();
  text += '.';
  text += LocalDateTimeText();
  text += '.';
  // The pause separates the two counter readings, so the second also carries the varying delay of
  // waking up.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  text += UIntToStr(PerformanceCounter());
  return text;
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
  // Seeding runs under the lock, so other callers wait through its 50 ms pause. Seeded is set
  // last: if building the seed fails, the next request tries again.
  if (!s.Seeded) {
    VELK_ASSERT(TRipemd160::LibraryDigestSize() == kBlock);
    const std::string seed = BuildMachineSeedText();
    AddEntropyLocked(s, seed.data(), seed.size());
    s.Seeded = true;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Leftover bytes go first. From an empty buffer, a request for 50 bytes copies two whole blocks,
  // takes 10 bytes of a third and sets the index to 10; a following request for 10 is then met
  // from the buffer alone.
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

// Discards the pool, counters and buffered bytes first, so equal seeds followed by equal calls
// give equal output. Setting Seeded keeps the machine seed from being mixed in later.
void SeedRandomDeterministic(std::string_view bytes) {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  TGeneratorState& s = State();
  s = TGeneratorState{};
  AddEntropyLocked(s, bytes.data(), bytes.size());
  s.Seeded = true;
}

// Clears Seeded too, so the next request for bytes seeds from the machine again.
void ResetRandomForTests() {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  State() = TGeneratorState{};
}

}  // namespace velk
