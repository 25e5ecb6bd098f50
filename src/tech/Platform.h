// What the program asks of the operating system, behind one small interface. The running system's
// side is TSystemPlatform, built from PlatformLinux.cpp or PlatformWindows.cpp (the build picks
// one); tests install a fake. Nothing outside the platform layer asks which system it runs on.
//
// Paths are std::string in the file system's own encoding: the bytes of the name on Linux, UTF-8
// on Windows (converted to the system's wide names here, and nowhere else).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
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
  // Horizontal logical pixels per inch of the screen; 0 when the system has no such setting of
  // its own (the toolkit's screen then tells).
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
  // Full path of the running executable. Fails with an error naming the reason.
  virtual std::string ExecutablePath() const = 0;
  // The machine state that seeds the random generator, as texts in their order (the generator
  // puts "." between them): the performance counter; "free/total" of each fixed disk; the memory
  // status record (32 bytes, upper-case hexadecimal); the tick count; the process identifier and
  // threadId (the thread the seed is for, which need not be the one gathering it:
  // CurrentThreadId() of that thread); a new GUID in braces; the local date-time as days since
  // 1899-12-30; then, 50 ms later, the performance counter again. Fails with "Can't create
  // GUID." when no GUID is had. May be called from any thread.
  virtual std::vector<std::string> MachineSeedPieces(uint64_t threadId) const = 0;
};

// The running system's platform. Methods are virtual so that the GUI can install a subclass that
// fills in what the toolkit knows better.
class TSystemPlatform : public IPlatform {
 public:
  // Windows: GetSystemDefaultLCID. Linux: Russian, the locale the program needs: a Unicode
  // program here has no system locale for non-Unicode programs to check.
  uint32_t DefaultLocaleId() const override;
  // Windows: RtlGetVersion (GetVersionEx reports an old version to a program without a
  // compatibility manifest). Linux: the kernel's major and minor version with kPlatformLinux.
  TOsVersion OsVersion() const override;
  // Windows: LOGPIXELSX of the screen's device context. Linux: 0 (the toolkit's screen tells).
  int LogicalDpi() const override;
  uint32_t TickCount() const override;
  // Applies the word's precision and rounding control to the x87 unit (and the rounding mode to
  // SSE) but keeps every floating-point exception masked: an unmasked exception ends the process
  // (a signal on Linux, an unhandled exception on Windows) from inside the toolkit, the font
  // rasteriser or a driver, so errors such as division by zero are checked where they can occur.
  void SetFpuControlWord(uint16_t word) override;
  // When on, the bytes still allocated at exit are reported: a line on the standard error (on
  // Windows, a message box when the program has no standard error).
  void SetLeakReport(bool on) override;
  bool LeakReport() const override;
  // Linux: starts xdg-open with the address as its only argument (no shell involved).
  // Windows: ShellExecuteW with the "open" verb.
  bool OpenUrl(const std::string& url) override;
  // Linux: /proc/self/exe. Windows: GetModuleFileNameW.
  std::string ExecutablePath() const override;
  std::vector<std::string> MachineSeedPieces(uint64_t threadId) const override;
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
  std::vector<std::string> SeedPieces{"1", "2"};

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
  std::vector<std::string> MachineSeedPieces(uint64_t) const override { return SeedPieces; }
};

// The platform in use (the system's unless another was installed).
IPlatform& Platform();
// Installs a platform (not owned; it must outlive its use); nullptr goes back to the system's.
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

// "6.1.0-18-amd64" -> {6, 1, kPlatformLinux}; unreadable parts stay 0.
TOsVersion OsVersionFromKernelRelease(const std::string& release);
// Whether OpenUrl accepts the address: http:// or https:// (letter case ignored) followed by a
// host, and no control characters or spaces.
bool IsOpenableUrl(const std::string& url);
// The seed text of the pieces: each followed by "." but the last.
std::string JoinSeedPieces(const std::vector<std::string>& pieces);
// The local date and time as days since 1899-12-30, the time of day as the fraction.
double LocalDateTime();

// ---------------------------------------------------------------------------------------------
// Processes, paths and files: the same on every system, through the system's own calls.

// The program's arguments (without its name) in the file system's encoding. On Windows they are
// read from the wide command line (argv holds them in the ANSI code page, which loses letters).
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Standard input and output carry bytes unchanged (no CR LF translation on Windows), and text
// written to a console reads right (UTF-8 output on a Windows console).
void SetUpStandardStreams();
// Whether the standard error is a terminal (a console).
bool StandardErrorIsTerminal();
// The name of a program file: "velk" here, "velk.exe" on Windows.
std::string ProgramFileName(const std::string& name);

// The path as the C++ library's file system functions take it.
std::filesystem::path FileSystemPath(const std::string& path);
// And back.
std::string PathString(const std::filesystem::path& path);
bool IsPathSeparator(char c);
bool IsAbsolutePath(const std::string& path);
// The folder of a path, without a trailing separator ("." without one, "/" for "/name").
std::string DirectoryOf(const std::string& path);
// The last part of a path.
std::string FileNameOf(const std::string& path);
// base + separator + name, or name alone when it is absolute.
std::string JoinPath(const std::string& base, const std::string& name);
// The path as text in a message (Windows-1251): unchanged on Linux, converted from UTF-8 on
// Windows.
std::string PathForMessage(const std::string& path);
// The text of a system error code (errno on Linux, GetLastError on Windows), Windows-1251.
std::string SystemErrorText(int code);
// The last system error code of the calling thread.
int LastSystemError();

// The process's current directory; "" when it cannot be told.
std::string CurrentDirectory();
// Makes path the current directory; the system error code on failure, 0 on success.
int SetCurrentDirectoryTo(const std::string& path);
// The folder for temporary files (TMPDIR, TEMP, ...).
std::string TemporaryDirectory();

// A file opened through the system's own calls. Read and write positions are the file's own;
// ReadAt reads at an offset without moving it, so that two threads can read one file.
class TOsFile {
 public:
  enum class TMode {
    Read,           // reading; others may read, write and delete
    ReadDenyWrite,  // reading, no other writer while it is open (where the system can deny it)
    Create,         // writing a new or emptied file
    CreateNew,      // writing a file that must not exist yet (fails with the "exists" error)
  };
  TOsFile() = default;
  TOsFile(TOsFile&& other) noexcept;
  TOsFile& operator=(TOsFile&& other) noexcept;
  TOsFile(const TOsFile&) = delete;
  TOsFile& operator=(const TOsFile&) = delete;
  ~TOsFile();

  // Opens the file; false with Error() set on failure. permissions: the bits a new file gets on
  // Linux (before the umask).
  bool Open(const std::string& path, TMode mode, unsigned permissions = 0666);
  bool IsOpen() const { return Handle_ != kNone; }
  // The system error code of the last failure.
  int Error() const { return Error_; }
  // Up to count bytes; 0 at the end, -1 on an error.
  int64_t Read(void* buffer, int64_t count);
  int64_t ReadAt(void* buffer, int64_t count, int64_t offset);
  // All count bytes, or false.
  bool WriteAll(const void* buffer, int64_t count);
  // whence: 0 from the start, 1 from the position, 2 from the end; the new position or -1.
  int64_t Seek(int64_t offset, int whence);
  // The size in bytes or -1.
  int64_t Size();
  // Sets the permission bits (Linux, less the umask); nothing on Windows.
  bool SetPermissions(unsigned permissions);
  // Writes the file's data through to the disk.
  bool Sync();
  // Closes; false when closing reported an error (a delayed write that failed).
  bool Close();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t Handle_ = kNone;
  int Error_ = 0;
};

// The "file exists" error code of TOsFile::Open with CreateNew.
bool IsFileExistsError(int code);
// Whether something (a file, a folder, a dangling link) has that name.
bool PathExists(const std::string& path);
// Whether path names an existing regular file (following links).
bool IsRegularFile(const std::string& path);
// Whether both paths name the same existing file.
bool SameExistingFile(const std::string& a, const std::string& b);
// Removes a file; false when it could not.
bool RemoveFile(const std::string& path);
// Gives the file from its new name: replacing what is at to (replace) or only where nothing is
// (otherwise, failing with the "exists" error in one step). 0 or the system error code.
int RenameFile(const std::string& from, const std::string& to, bool replace);
// Creates a folder; 0, or the system error code (the "exists" error when it is there already).
int MakeDirectory(const std::string& path);

// Runs a program with the arguments and extra environment variables ("NAME=value") and waits
// for it. Its exit code, or -1 (error set to the system's message) when it could not be started,
// or -2 - signal when a signal ended it. What would end the caller meanwhile (on Linux the
// signals TERM, INT, HUP and QUIT; on Windows the console's Ctrl+C, Ctrl+Break and closing) is
// passed on to the program instead (on Windows it is ended), which then has 5 seconds to end
// before it is killed; *endingSignal tells which came (0: none), for EndBySignal once the caller
// has tidied up.
int RunProgramAndWait(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, std::string& error, int* endingSignal = nullptr);
// Ends the process by that signal, as it would have ended without RunProgramAndWait (nothing on
// Windows, where the caller then returns 128 + signal).
void EndBySignal(int signal);
// The system's name of a signal ("" where there are none).
std::string SignalName(int signal);

// Memory mappings for large byte blocks: an anonymous, zero-filled mapping whose pages are made as
// they are touched; nullptr when none was had.
void* MapMemory(size_t length);
// Asks for huge pages in that part of a mapping, where the system has them (a hint).
void AdviseHugePages(void* at, size_t length);
// Gives back the mapping's pages from keep on; returns the length the mapping keeps.
size_t TrimMappedMemory(void* mapping, size_t length, size_t keep);
void UnmapMemory(void* mapping, size_t length);

// Reads a whole decimal real number ("1.5", "-2e10", ".5") into an 80-bit long double, exactly
// rounded and whatever the process's locale: false for anything else or a value out of range.
// (std::from_chars on glibc; mingw-w64's reads a long double as a double.)
bool ParseLongDouble(std::string_view text, long double& value);

// The first occurrence of needle (not empty) in haystack, or nullptr; linear in their lengths
// (the C library's memmem where it has one).
const void* FindBytes(const void* haystack, size_t haystackSize, const void* needle, size_t needleSize);

// The system's identifier of the calling thread (as the machine-state seed records it).
uint64_t CurrentThreadId();

// The lowest usable address of the calling thread's stack (0 when unknown).
uintptr_t ThreadStackLow();

// Whether the program's first native window fixes the class that every window of it carries,
// by which the desktop names and groups them, from the application's name at that moment (on
// X11: WM_CLASS), so that no native window may be made before the application is named. False
// on Windows, where the windows' class is the toolkit's own.
bool FirstNativeWindowFixesWindowClass();

// For measuring: the real-time clock in nanoseconds, and the peak and the current private memory
// of the process in kB (-1 when unknown).
int64_t RealTimeNanoseconds();
void ProcessMemoryKb(long& peakKb, long& privateKb);

}  // namespace velk
