// The platform on Linux.
#include <fcntl.h>
#include <malloc.h>
#include <mntent.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "tech/Errors.h"
#include "tech/Format.h"
#include "tech/Platform.h"

// Carries out the platform interface with Linux system calls, /proc and glibc. The seed for the
// random generator is gathered from small helpers that each turn one kind of machine state into
// text. File calls go through TOsFile, which owns one descriptor and keeps the errno of its last
// failure, while the free functions return errno or a plain false. Running a program swaps in
// signal handlers for the length of the wait and shares two process-wide variables with them. The
// leak report is likewise a process-wide flag, read again when the process exits.
extern char** environ;

namespace velk {

namespace {

// Atomic because it can be switched from one thread while another reads it; ReportLeaksAtExit
// looks at it again, so the last setting before exit decides.
std::atomic<bool> gLeakReport{false};

// Runs as an atexit handler, so memory held by objects that are destroyed later than this handler
// runs still counts as allocated.
void ReportLeaksAtExit() {
  if (!gLeakReport.load()) return;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  // Taken before the text is built, so that the report's own string is not part of the count.
  const struct mallinfo2 mi = mallinfo2();
  const std::string line =
      Format("Memory leak report: %u bytes still allocated at exit (%u of them in %u separately mapped blocks).\n",
             uint64_t(mi.uordblks + mi.hblkhd), uint64_t(mi.hblkhd), uint64_t(mi.hblks));
#else
  const std::string line = "Memory leak report: not available on this system.\n";
#endif
  // Written straight to the descriptor, so the line does not depend on the state of a stream's
  // buffer during exit. A failed write is ignored, as nothing could be done about it here.
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

// Counts from an arbitrary start and is not moved when somebody sets the clock, which makes it fit
// for TickCount and for the two seed readings, but not for dates.
uint64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Free space of the local disks: every mounted file system backed by a block device (once per
// device, at most 26 of them), as "bytes free for the caller/total bytes".
void AddDiskSpace(std::vector<std::string>& pieces) {
  FILE* f = setmntent("/proc/self/mounts", "r");
  if (f == nullptr) return;
  std::set<std::string> devices;
  mntent entry{};
  char line[4096];
  // The strings in entry point into line and last until the next call; the set keeps its own
  // copies.
  while (devices.size() < 26 && getmntent_r(f, &entry, line, sizeof line) != nullptr) {
    if (std::strncmp(entry.mnt_fsname, "/dev/", 5) != 0) continue;
    // The device is noted before its space is asked for, so one mounted at several places, as with
    // bind mounts, is looked at only at the first of them and counts towards the 26 even if
    // statvfs then fails.
    if (!devices.insert(entry.mnt_fsname).second) continue;
    struct statvfs st{};
    if (statvfs(entry.mnt_dir, &st) != 0) continue;
    // Block counts are in units of f_frsize, so 1000 free blocks of 4096 bytes give 4096000.
    // f_bavail leaves out the blocks reserved for the superuser.
    pieces.push_back(UIntToStr(uint64_t(st.f_bavail) * st.f_frsize) + "/" + UIntToStr(uint64_t(st.f_blocks) * st.f_frsize));
  }
  endmntent(f);
}

// A 32-byte memory status record of eight 32-bit little-endian words: record length, memory load
// in percent, total and free physical memory, total and free swap, shared and buffer memory
// (byte counts keep their low 32 bits, which vary the most).
std::string MemoryStatusText() {
  uint32_t words[8] = {32, 0, 0, 0, 0, 0, 0, 0};
  struct sysinfo si{};
  // If the call fails, the words after the length stay 0, and the text still has its full 64
  // digits.
  if (sysinfo(&si) == 0) {
    // The kernel gives sizes in multiples of mem_unit; a unit of 0 is taken as 1 so that the
    // products do not vanish.
    const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    const uint64_t total = uint64_t(si.totalram) * unit;
    const uint64_t free = uint64_t(si.freeram) * unit;
    // Load is 100 less the free share: 4 GiB free of 16 GiB gives 100 - 25 = 75. A total of 0 is
    // caught first, as it would divide by zero.
    words[1] = total ? uint32_t(100 - free * 100 / total) : 0;
    words[2] = uint32_t(total);
    words[3] = uint32_t(free);
    words[4] = uint32_t(uint64_t(si.totalswap) * unit);
    words[5] = uint32_t(uint64_t(si.freeswap) * unit);
    words[6] = uint32_t(uint64_t(si.sharedram) * unit);
    words[7] = uint32_t(uint64_t(si.bufferram) * unit);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      // Lowest byte first, whatever the processor's own order: the length word 32 comes out as
      // "20000000".
      const uint8_t b = uint8_t(w >> (8 * i));
      text += kHex[b >> 4];
      text += kHex[b & 15];
    }
  }
  return text;
}

// Fills the whole buffer or returns false. It asks getrandom first and turns to /dev/urandom if
// that gives an error; both loops go on after a short read or an interrupting signal.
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
  // The fallback starts again from the first byte, overwriting whatever getrandom had delivered.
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
  // The high half of byte 6 holds the version, so 0xAB becomes 0x4B. The top two bits of byte 8
  // are set to binary 10 for the variant, so 0xFF becomes 0xBF and that digit is always 8, 9, A or
  // B.
  g[6] = uint8_t((g[6] & 0x0F) | 0x40);
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "{";
  for (int i = 0; i < 16; ++i) {
    // A dash before bytes 4, 6, 8 and 10 gives the groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[g[i] >> 4];
    s += kHex[g[i] & 15];
  }
  s += '}';
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSystemPlatform

uint32_t TSystemPlatform::DefaultLocaleId() const { return kLocaleRussian; }

// When uname fails the version is 0.0 but the platform is still Linux, so that callers do not take
// it for a Windows version.
TOsVersion TSystemPlatform::OsVersion() const {
  struct utsname u{};
  if (uname(&u) != 0) return TOsVersion{0, 0, kPlatformLinux};
  return OsVersionFromKernelRelease(u.release);
}

int TSystemPlatform::LogicalDpi() const { return 0; }

// Cutting to 32 bits gives the wrap the interface describes, about every 49.7 days.
uint32_t TSystemPlatform::TickCount() const { return uint32_t(MonotonicNanoseconds() / 1000000u); }

void TSystemPlatform::SetFpuControlWord(uint16_t word) {
  // In the order of the x87 rounding field: 0 nearest, 1 down, 2 up, 3 towards zero.
  static const int kRounding[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  // Precision (bits 8-9) and rounding (bits 10-11) from the word; the six exception masks set.
  cw = uint16_t((cw & ~0x0F3F) | (word & 0x0F00) | 0x003F);
  // With the word 0x1332 the field taken over is 0x0300: extended precision, round to nearest. If
  // the unit held 0x037F before, it holds 0x037F afterwards, although the word itself leaves some
  // exceptions unmasked.
  __asm__ volatile("fldcw %0" : : "m"(cw));
#endif
  // Sets the rounding mode for SSE arithmetic as well, which the x87 control word does not govern.
  // On other processors this is the only part of the word that takes effect.
  std::fesetround(kRounding[(word >> 10) & 3]);
}

// The exit handler is registered at the first switching on and at no other time, so repeated calls
// do not print the report twice. Switching off leaves it registered, but it then returns at once.
void TSystemPlatform::SetLeakReport(bool on) {
  static std::atomic<bool> registered{false};
  gLeakReport.store(on);
  if (on && !registered.exchange(true)) std::atexit(ReportLeaksAtExit);
}

bool TSystemPlatform::LeakReport() const { return gLeakReport.load(); }

// True means that the handler was started, not that a page was shown. The address check comes
// first; since an accepted address begins with http, xdg-open cannot read it as an option.
bool TSystemPlatform::OpenUrl(const std::string& url) {
  if (!IsOpenableUrl(url)) return false;
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The handler may run for a while; reap it in the background so that no zombie stays.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

std::string TSystemPlatform::ExecutablePath() const {
  // readlink cuts a long path without saying so and adds no terminator. A result that fills the
  // buffer may therefore be incomplete, and the next size is tried: 256, 1024, 4096, 16384, 65536.
  for (size_t size = 256; size <= 65536; size *= 4) {
    std::string buffer(size, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) Raise("Can't determine the program's file name (system error %d).", errno);
    if (size_t(n) < buffer.size()) {
      buffer.resize(size_t(n));
      return buffer;
    }
  }
  Raise("Can't determine the program's file name (path too long).");
}

// The order of the pieces is part of the seed, so a new one must not be slipped in between. Their
// number varies with the disks found. TickCount is virtual, so a subclass's own count is used
// here.
std::vector<std::string> TSystemPlatform::MachineSeedPieces(uint64_t threadId) const {
  std::vector<std::string> pieces;
  pieces.push_back(UIntToStr(MonotonicNanoseconds()));
  AddDiskSpace(pieces);
  pieces.push_back(MemoryStatusText());
  pieces.push_back(UIntToStr(TickCount()));
  pieces.push_back(IntToStr(int64_t(getpid())));
  pieces.push_back(UIntToStr(threadId));
  pieces.push_back(NewGuidText());
  pieces.push_back(DoubleToShortest(LocalDateTime()));
  // Puts at least 50,000,000 ns between the two counter readings, with the scheduler's jitter on
  // top. Each call thus blocks its thread for that long.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pieces.push_back(UIntToStr(MonotonicNanoseconds()));
  return pieces;
}

// ---------------------------------------------------------------------------------------------
// Processes, paths and files

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  // With argc 0 both ends are argv itself and the list is empty; otherwise the program's name is
  // skipped.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void SetUpStandardStreams() {}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string ProgramFileName(const std::string& name) { return name; }

std::filesystem::path FileSystemPath(const std::string& path) { return std::filesystem::path(path); }

std::string PathString(const std::filesystem::path& path) { return path.string(); }

bool IsPathSeparator(char c) { return c == '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string PathForMessage(const std::string& path) { return path; }

std::string SystemErrorText(int code) { return std::strerror(code); }

// Must be called right after the failed call, since a later library call may change errno.
int LastSystemError() { return errno; }

std::string CurrentDirectory() {
  std::string dir;
  // Given no buffer, glibc allocates one as long as the path needs, which has to be freed here.
  if (char* here = getcwd(nullptr, 0)) {
    dir = here;
    std::free(here);
  }
  return dir;
}

int SetCurrentDirectoryTo(const std::string& path) { return chdir(path.c_str()) == 0 ? 0 : errno; }

std::string TemporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as not set.
  return tmp && *tmp ? tmp : "/tmp";
}

// A file already open in this object is closed first, even if the new one then cannot be opened.
// Success does not reset Error(), so it has meaning only after a failure.
bool TOsFile::Open(const std::string& path, TMode mode, unsigned permissions) {
  Close();
  // Keeps the descriptor from being inherited by programs started through OpenUrl or
  // RunProgramAndWait.
  int flags = O_CLOEXEC;
  switch (mode) {
    case TMode::Read:
    case TMode::ReadDenyWrite:  // Linux has no mandatory share modes
      flags |= O_RDONLY;
      break;
    case TMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case TMode::CreateNew:
      // O_EXCL makes the check and the creation one step: of two processes creating the same name,
      // one gets EEXIST.
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  const int fd = ::open(path.c_str(), flags, mode_t(permissions));
  if (fd < 0) {
    Error_ = errno;
    return false;
  }
  Handle_ = fd;
  return true;
}

// May give fewer bytes than asked for before the end is reached, so callers needing a full block
// must loop. A count of 0 or less also returns 0, which looks the same as the end of the file.
int64_t TOsFile::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(int(Handle_), buffer, size_t(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Error_ = errno;
    return n;
  }
}

int64_t TOsFile::ReadAt(void* buffer, int64_t count, int64_t offset) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::pread(int(Handle_), buffer, size_t(count), off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Error_ = errno;
    return n;
  }
}

// The system may take only part of a block, so the rest is offered again until none is left. After
// false, some of the bytes may already be in the file.
bool TOsFile::WriteAll(const void* buffer, int64_t count) {
  auto* p = static_cast<const char*>(buffer);
  while (count > 0) {
    const ssize_t n = ::write(int(Handle_), p, size_t(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing and reports no error is treated as a full disk; trying again
      // could loop for ever.
      Error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    count -= n;
  }
  return true;
}

int64_t TOsFile::Seek(int64_t offset, int whence) {
  const off_t r = ::lseek(int(Handle_), off_t(offset), whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
  if (r < 0) Error_ = errno;
  return r;
}

int64_t TOsFile::Size() {
  struct stat st {};
  if (::fstat(int(Handle_), &st) != 0) {
    Error_ = errno;
    return -1;
  }
  return int64_t(st.st_size);
}

bool TOsFile::SetPermissions(unsigned permissions) {
  // The umask can only be read by setting it, so it is changed and put back at once. fchmod does
  // not apply it by itself: 0777 under a umask of 022 becomes 0755.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(int(Handle_), mode_t(permissions) & ~mask) == 0) return true;
  Error_ = errno;
  return false;
}

bool TOsFile::Sync() {
  if (fsync(int(Handle_)) == 0) return true;
  Error_ = errno;
  return false;
}

bool TOsFile::Close() {
  if (Handle_ == kNone) return true;
  const int rc = ::close(int(Handle_));
  // Forgotten even when close fails: Linux has released the descriptor by then, and closing the
  // number again could hit a file opened since.
  Handle_ = kNone;
  if (rc == 0) return true;
  Error_ = errno;
  return false;
}

bool IsFileExistsError(int code) { return code == EEXIST; }

bool PathExists(const std::string& path) {
  // lstat looks at the link itself, which is why a dangling link counts as existing here but not
  // in IsRegularFile.
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SameExistingFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  // Device and inode together identify a file, so hard links and symbolic links to it compare
  // equal, however the paths are spelled.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

int RenameFile(const std::string& from, const std::string& to, bool replace) {
  // link() refuses an existing target, so a new name never replaces a file that appeared
  // meanwhile; rename() replaces the old file in one step.
  if (replace) return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  // Both names exist for a moment until the old one is removed. Both names must be on one file
  // system, as for rename.
  if (link(from.c_str(), to.c_str()) != 0) return errno;
  unlink(from.c_str());
  return 0;
}

int MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

namespace {

// The signals that end velk while a program it runs is waited for: each is passed on to it.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
// Shared with the signal handler, which can be given no arguments, so two calls of
// RunProgramAndWait must not overlap. gChild is 0 while there is no child to signal.
volatile sig_atomic_t gChild = 0;
volatile sig_atomic_t gSignal = 0;

extern "C" void PassSignalOn(int signal) {
  gSignal = signal;
  // The test matters because kill with 0 would reach the caller's whole process group.
  if (gChild > 0) ::kill(pid_t(gChild), signal);
}

// Waits for the child; once a signal came, it has 5 seconds to end before it is killed.
int WaitForChild(pid_t child) {
  int status = 0;
  int waited = 0;
  for (;;) {
    // Blocks while no signal has come; afterwards it only polls, so that the time can be counted.
    const pid_t done = ::waitpid(child, &status, gSignal ? WNOHANG : 0);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return 0;
    if (done == 0) {  // a signal came and the child still runs
      // Each round pauses 100 ms, so 50 rounds make the 5 seconds. The count stops at 51, which
      // sends SIGKILL just once while polling goes on until the child is reaped.
      if (waited == 50) ::kill(child, SIGKILL);
      if (waited <= 50) ++waited;
      struct timespec pause {0, 100 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

int RunProgramAndWait(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, std::string& error, int* endingSignal) {
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once the list is complete: adding a string could move the others and
  // leave the pointers dangling. The environment below is handled the same way.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.push_back(*e);
  for (const std::string& extra : environment) {
    // The name keeps its "=", so "LANG=C" replaces "LANG=..." but leaves "LANGUAGE=..." alone. Old
    // entries are erased first, so the child does not see two values for one name.
    const std::string name = extra.substr(0, extra.find('=') + 1);
    for (auto it = envStrings.begin(); it != envStrings.end();)
      it = it->rfind(name, 0) == 0 ? envStrings.erase(it) : it + 1;
    envStrings.push_back(extra);
  }
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The handlers are in place before the child starts; the child itself starts with the default
  // ones.
  gSignal = 0;
  gChild = 0;
  // The flags stay 0, without SA_RESTART, so a signal interrupts the blocking waitpid with EINTR
  // and WaitForChild can go over to counting.
  struct sigaction pass {};
  pass.sa_handler = PassSignalOn;
  sigemptyset(&pass.sa_mask);
  struct sigaction old[std::size(kEndingSignals)] {};
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &pass, &old[i]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : kEndingSignals) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  // Returns the error code itself rather than setting errno. The path is used as given, without a
  // search through PATH.
  const int rc = posix_spawn(&child, program.c_str(), nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  int result = -1;
  if (rc != 0) {
    error = std::strerror(rc);
  } else {
    gChild = child;
    if (gSignal) ::kill(child, gSignal);  // it came before the child was known
    const int status = WaitForChild(child);
    // Once reaped, the process number may be given to another program, so a late signal must not
    // be sent to it.
    gChild = 0;
    // An exit code of 3 gives 3; an end by SIGKILL (9) gives -11, which keeps signals apart from
    // the -1 of a failed start.
    result = WIFEXITED(status) ? WEXITSTATUS(status) : -2 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &old[i], nullptr);
  // The handler kept the signal from ending the caller, so this is how the caller learns of it and
  // can pass it to EndBySignal.
  if (endingSignal) *endingSignal = gSignal;
  return result;
}

void EndBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Gives the descriptive text, such as "Terminated", not the constant's name.
std::string SignalName(int signal) {
  const char* name = strsignal(signal);
  return name ? name : "";
}

void* MapMemory(size_t length) {
  // MAP_NORESERVE asks for no swap to be set aside, so a large block can be mapped and only partly
  // used. Failure is reported as MAP_FAILED, not null, hence the translation below.
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}

void AdviseHugePages(void* at, size_t length) {
#ifdef MADV_HUGEPAGE
  if (length > 0) ::madvise(at, length, MADV_HUGEPAGE);
#else
  (void)at;
  (void)length;
#endif
}

// munmap needs a page boundary, so keep should be a multiple of the page size. With 1 MiB mapped,
// keeping 65536 returns 65536, while keeping 1000 fails and returns the full 1 MiB. The returned
// length is the one to pass to UnmapMemory later.
size_t TrimMappedMemory(void* mapping, size_t length, size_t keep) {
  if (keep < length && ::munmap(static_cast<char*>(mapping) + keep, length - keep) == 0) return keep;
  return length;
}

void UnmapMemory(void* mapping, size_t length) { ::munmap(mapping, length); }

bool ParseLongDouble(std::string_view text, long double& value) {
  // Decimal numbers only (from_chars also reads "inf" and "nan").
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  long double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up: "1.5.2" stops at the second point and "1e" before the "e", so
  // both are refused. So are an empty text and a leading "+", which from_chars does not take.
  // value is left untouched on failure.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
  value = v;
  return true;
}

const void* FindBytes(const void* haystack, size_t haystackSize, const void* needle, size_t needleSize) {
  return memmem(haystack, haystackSize, needle, needleSize);
}

// The kernel's thread number, not the pthread handle; on the main thread it equals the process
// identifier.
uint64_t CurrentThreadId() { return uint64_t(syscall(SYS_gettid)); }

// The toolkit takes WM_CLASS from the application name when it makes its first X11 window.
bool FirstNativeWindowFixesWindowClass() { return true; }

uintptr_t ThreadStackLow() {
  pthread_attr_t attr;
  uintptr_t result = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    // pthread_attr_getstack gives the lowest address of the stack, not the end from which it grows
    // down.
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
  }
  return result;
}

double LocalDateTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const time_t secs = ts.tv_sec;
  tm local{};
  long offset = 0;
  // Seconds east of UTC, daylight saving included: 10800 for UTC+3, which adds 0.125 day. If the
  // conversion fails, the result is in UTC.
  if (localtime_r(&secs, &local) != nullptr) offset = local.tm_gmtoff;
  // The real-time clock moved by the local zone's offset, from 1970-01-01 (day 25569).
  const double seconds = double(int64_t(secs) + offset) + double(ts.tv_nsec) / 1e9;
  // Noon local time on 1970-01-01 gives 25569 + 43200 / 86400 = 25569.5.
  return 25569.0 + seconds / 86400.0;
}

// This clock follows changes to the system time, so a difference of two readings can jump or be
// negative.
int64_t RealTimeNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void ProcessMemoryKb(long& peakKb, long& privateKb) {
  // The peak of the resident set, and the part of it that is the program's own memory (not the
  // shared libraries and fonts it maps).
  peakKb = privateKb = -1;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The number follows the 6 characters of the label; strtol skips the blanks before it and
    // stops at " kB". A label the kernel does not list leaves its value at -1.
    if (line.rfind("VmHWM:", 0) == 0) peakKb = std::strtol(line.c_str() + 6, nullptr, 10);
    if (line.rfind("RssAnon:", 0) == 0) privateKb = std::strtol(line.c_str() + 8, nullptr, 10);
  }
}

}  // namespace velk
