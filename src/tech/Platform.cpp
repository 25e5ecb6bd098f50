/*
 * Provides the Linux implementation of the platform services, along with the parsing functions
 * behind it, which take their input as parameters and so don't depend on the running system.
 * Callers reach the services through Platform(), which gives the built-in object until SetPlatform
 * puts another in its place. The leak report flag is shared by the whole process and read again at
 * exit.
 */
#include "tech/Platform.h"

#include <cfenv>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif
#include <malloc.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <thread>

#include "tech/Errors.h"
#include "tech/Format.h"

extern char** environ;

namespace velk {

namespace {

std::atomic<bool> gLeakReport{false};

void ReportLeaksAtExit() {
  // An exit handler can't be unregistered, so switching the report off later works through this
  // flag.
  if (!gLeakReport.load()) return;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 mi = mallinfo2();
  // mallinfo2 counts separately mapped blocks apart from the ordinary heap, so the total is the
  // sum of the two.
  const std::string line =
      Format("Memory leak report: %u bytes still allocated at exit (%u of them in %u separately mapped blocks).\n",
             uint64_t(mi.uordblks + mi.hblkhd), uint64_t(mi.hblkhd), uint64_t(mi.hblks));
#else
  const std::string line = "Memory leak report: not available on this system.\n";
#endif
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

bool IsRussianLocaleName(const char* name) {
  // Testing in order keeps the reads within the string: name[2] is reached only when two letters
  // came before it. "ru" and "ru_RU.UTF-8" match, "run" doesn't.
  if ((name[0] != 'r' && name[0] != 'R') || (name[1] != 'u' && name[1] != 'U')) return false;
  const char next = name[2];
  return next == 0 || next == '_' || next == '.' || next == '@' || next == '-';
}

}  // namespace

uint32_t LocaleIdFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    // The first non-empty value decides even when it isn't Russian: "C" in lcAll gives English
    // although lang is "ru_RU".
    if (value != nullptr && value[0] != 0) return IsRussianLocaleName(value) ? kLocaleRussian : kLocaleEnglishUS;
  }
  return kLocaleEnglishUS;
}

TOsVersion OsVersionFromKernelRelease(const std::string& release) {
  TOsVersion v;
  v.PlatformId = kPlatformLinux;
  const char* p = release.data();
  const char* end = p + release.size();
  // Parsing stops at the first non-digit: "6.8.0-45" gives Major 6, then Minor 8 after the dot,
  // and the rest is ignored.
  auto r = std::from_chars(p, end, v.Major);
  if (r.ec != std::errc()) {
    v.Major = 0;
    return v;
  }
  if (r.ptr < end && *r.ptr == '.') {
    auto r2 = std::from_chars(r.ptr + 1, end, v.Minor);
    if (r2.ec != std::errc()) v.Minor = 0;
  }
  return v;
}

bool IsOpenableUrl(const std::string& url) {
  auto startsWithNoCase = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  size_t rest;
  if (startsWithNoCase("https://")) {
    rest = 8;
  } else if (startsWithNoCase("http://")) {
    rest = 7;
  } else {
    return false;
  }
  if (url.size() == rest || url[rest] == '/') return false;
  // As unsigned char, bytes from 0x80 up stay above 0x20 and are accepted; a signed char would
  // make them negative and refuse them.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

uint32_t TLinuxPlatform::DefaultLocaleId() const {
  return LocaleIdFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

TOsVersion TLinuxPlatform::OsVersion() const {
  struct utsname u{};
  if (uname(&u) != 0) return TOsVersion{0, 0, kPlatformLinux};
  return OsVersionFromKernelRelease(u.release);
}

int TLinuxPlatform::LogicalDpi() const { return 96; }

uint32_t TLinuxPlatform::TickCount() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The 32-bit count wraps to 0 after about 49.7 days, so intervals should be taken by unsigned
  // subtraction.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void TLinuxPlatform::SetFpuControlWord(uint16_t word) {
  static const int kRounding[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  // Precision (bits 8-9) and rounding (bits 10-11) from the word; the six exception masks set.
  cw = fpu_control_t((cw & ~fpu_control_t(0x0F3F)) | (word & 0x0F00) | 0x003F);
  _FPU_SETCW(cw);
#endif
  // Bits 10-11 index the table: 0x0C00 gives 3, toward zero. On x86 with SSE this call also sets
  // the SSE rounding mode, which the x87 control word doesn't reach; on other processors it is the
  // only part of the word applied.
  std::fesetround(kRounding[(word >> 10) & 3]);
}

void TLinuxPlatform::SetLeakReport(bool on) {
  static std::atomic<bool> registered{false};
  gLeakReport.store(on);
  // exchange lets just one caller register the handler, so turning the report on repeatedly still
  // prints it once.
  if (on && !registered.exchange(true)) std::atexit(ReportLeaksAtExit);
}

bool TLinuxPlatform::LeakReport() const { return gLeakReport.load(); }

bool TLinuxPlatform::OpenUrl(const std::string& url) {
  if (!IsOpenableUrl(url)) return false;
  std::string program = "xdg-open";
  std::string argument = url;
  // The argument array needs writable strings, hence the local copies. The URL is passed as a
  // single argument with no shell in between.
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

std::string TLinuxPlatform::ExecutablePath() const {
  for (size_t size = 256; size <= 65536; size *= 4) {
    std::string buffer(size, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) Raise("Can't determine the program's file name (system error %d).", errno);
    // readlink cuts a long path without an error, so a full buffer may hold only part of it; the
    // next round tries four times the size, up to 65536.
    if (size_t(n) < buffer.size()) {
      buffer.resize(size_t(n));
      return buffer;
    }
  }
  Raise("Can't determine the program's file name (path too long).");
}

namespace {

TLinuxPlatform& LinuxPlatform() {
  static TLinuxPlatform platform;
  return platform;
}

std::atomic<IPlatform*> gPlatform{nullptr};

}  // namespace

IPlatform& Platform() {
  IPlatform* p = gPlatform.load();
  return p != nullptr ? *p : LinuxPlatform();
}

IPlatform* SetPlatform(IPlatform* platform) {
  // The pointer is stored without taking ownership, so the object must outlive its use here.
  // nullptr brings back the built-in platform.
  IPlatform* previous = gPlatform.exchange(platform);
  // The result is never null, so a caller can pass it back later to restore what was in force.
  return previous != nullptr ? previous : &LinuxPlatform();
}

}  // namespace velk
