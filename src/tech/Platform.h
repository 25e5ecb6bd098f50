// What the program asks of the operating system, behind one small interface: a Linux
// implementation for the real program and a fake for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velk {

struct TOsVersion {
  uint32_t Major = 0;
  uint32_t Minor = 0;
  // 1: Windows 9x family, 2: Windows NT family, kPlatformLinux: Linux (Major.Minor is then the
  // kernel's version). The check against outdated Windows versions applies to 1 and 2 only.
  uint32_t PlatformId = 0;
};

constexpr uint32_t kPlatformWin9x = 1;
constexpr uint32_t kPlatformWinNT = 2;
constexpr uint32_t kPlatformLinux = 0x100;

constexpr uint32_t kLocaleRussian = 0x0419;
constexpr uint32_t kLocaleEnglishUS = 0x0409;

class IPlatform {
 public:
  virtual ~IPlatform() = default;
  // Windows-style locale identifier of the system's default locale.
  virtual uint32_t DefaultLocaleId() const = 0;
  virtual TOsVersion OsVersion() const = 0;
  // Horizontal logical pixels per inch of the screen.
  virtual int LogicalDpi() const = 0;
  // Milliseconds since an arbitrary start, wrapping at 2^32 (compare with unsigned differences).
  virtual uint32_t TickCount() const = 0;
  // Floating-point unit setting given as an x87 control word (0x1332 at start-up).
  virtual void SetFpuControlWord(uint16_t word) = 0;
  // Memory-leak report at process exit.
  virtual void SetLeakReport(bool on) = 0;
  virtual bool LeakReport() const = 0;
  // Opens a web address (http or https) with the user's default handler; false when the
  // address is refused or no handler could be started.
  virtual bool OpenUrl(const std::string& url) = 0;
  // Full path of the running executable (file-system bytes). Fails with an error naming the reason.
  virtual std::string ExecutablePath() const = 0;
};

// The Linux implementation. Methods are virtual so that the GUI can install a subclass that asks
// its screen for the logical resolution.
class TLinuxPlatform : public IPlatform {
 public:
  // From the first non-empty of LC_ALL, LC_MESSAGES and LANG: a value starting with "ru" gives
  // 0x0419 (Russian), anything else (or nothing) 0x0409. How strictly the start-up check applies
  // this is the GUI's choice.
  uint32_t DefaultLocaleId() const override;
  // The kernel's major and minor version with kPlatformLinux.
  TOsVersion OsVersion() const override;
  // 96 here: the core has no screen.
  int LogicalDpi() const override;
  uint32_t TickCount() const override;
  // Applies the word's precision and rounding control to the x87 unit (and the rounding mode to
  // SSE) but keeps every floating-point exception masked: an unmasked exception is a process-
  // ending signal on Linux, so errors such as division by zero are checked where they can occur.
  void SetFpuControlWord(uint16_t word) override;
  // When on, a line with the bytes still allocated is written to the standard error at exit.
  void SetLeakReport(bool on) override;
  bool LeakReport() const override;
  // Starts xdg-open with the address as its only argument (no shell involved).
  bool OpenUrl(const std::string& url) override;
  // Reads /proc/self/exe.
  std::string ExecutablePath() const override;
};

// A platform for tests: answers from its fields and records what it was asked to do.
class TFakePlatform : public IPlatform {
 public:
  uint32_t LocaleId = kLocaleRussian;
  TOsVersion Version{5, 1, kPlatformWinNT};
  int Dpi = 96;
  uint32_t Ticks = 0;
  std::vector<uint16_t> FpuWords;
  bool Leaks = false;
  bool OpenUrlResult = true;
  std::vector<std::string> OpenedUrls;
  std::string ExePath = "/opt/velk/velkPlayerFull";

  uint32_t DefaultLocaleId() const override { return LocaleId; }
  TOsVersion OsVersion() const override { return Version; }
  int LogicalDpi() const override { return Dpi; }
  uint32_t TickCount() const override { return Ticks; }
  void SetFpuControlWord(uint16_t word) override { FpuWords.push_back(word); }
  void SetLeakReport(bool on) override { Leaks = on; }
  bool LeakReport() const override { return Leaks; }
  bool OpenUrl(const std::string& url) override {
    OpenedUrls.push_back(url);
    return OpenUrlResult;
  }
  std::string ExecutablePath() const override { return ExePath; }
};

// The platform in use (the Linux one unless another was installed).
IPlatform& Platform();
// Installs a platform (not owned; it must outlive its use); nullptr goes back to the Linux one.
// Returns the platform installed before.
IPlatform* SetPlatform(IPlatform* platform);

// Installs a platform for the lifetime of the guard and restores the previous one after.
class TPlatformOverride {
 public:
  explicit TPlatformOverride(IPlatform& platform) : Previous_(SetPlatform(&platform)) {}
  ~TPlatformOverride() { SetPlatform(Previous_); }
  TPlatformOverride(const TPlatformOverride&) = delete;
  TPlatformOverride& operator=(const TPlatformOverride&) = delete;

 private:
  IPlatform* Previous_;
};

// Pure helpers of the Linux platform, exposed for tests.
uint32_t LocaleIdFromEnvironment(const char* lcAll, const char* lcMessages, const char* lang);
// "6.1.0-18-amd64" -> {6, 1, kPlatformLinux}; unreadable parts stay 0.
TOsVersion OsVersionFromKernelRelease(const std::string& release);
// Whether OpenUrl accepts the address: http:// or https:// (letter case ignored) followed by a
// host, and no control characters or spaces.
bool IsOpenableUrl(const std::string& url);

}  // namespace velk
