// The platform on Windows (mingw-w64). Paths are UTF-8 inside the program and wide at every call
// of the system.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <psapi.h>
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <clocale>

#include "tech/Errors.h"
#include "tech/Format.h"
#include "tech/Platform.h"
#include "tech/Text.h"

namespace velk {

namespace {

// The first call only counts the UTF-16 units, the second fills a string of exactly that size. An
// explicit length is passed, so no terminator is counted and embedded zeros survive. With flags 0,
// malformed UTF-8 becomes replacement characters instead of an error. The empty text returns early
// because the system call rejects a length of 0.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

// The same two passes as Wide, in the other direction. The length is in UTF-16 units, not
// characters, and the text needs no terminator.
std::string Utf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, int(length), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Utf8(const std::wstring& text) { return Utf8(text.data(), text.size()); }

// Read at exit by ReportLeaksAtExit, so switching the report off again works even after the exit
// handler has been registered.
std::atomic<bool> gLeakReport{false};

// The bytes in use in every heap of the process (the C library's included), walked at exit.
void ReportLeaksAtExit() {
  if (!gLeakReport.load()) return;
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  uint64_t bytes = 0, blocks = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    // The lock keeps other threads from changing the heap during the walk; a heap that can't be
    // locked is left out of the totals.
    if (!HeapLock(heaps[i])) continue;
    // HeapWalk begins at the first block only when the entry is zeroed, and then uses the entry to
    // find the next one, so it must not be reset inside the loop.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      // The walk also yields free blocks, regions and uncommitted ranges; only busy entries are
      // allocations.
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        bytes += entry.cbData;
        ++blocks;
      }
    }
    HeapUnlock(heaps[i]);
  }
  // The text is built after the walk, so its own allocation is not part of the figures.
  const std::string line = Format("Memory leak report: %u bytes still allocated at exit in %u blocks.\n", bytes, blocks);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (err != nullptr && err != INVALID_HANDLE_VALUE && GetFileType(err) != FILE_TYPE_UNKNOWN &&
      WriteFile(err, line.data(), DWORD(line.size()), &written, nullptr))
    return;
  // A program without a standard error (started from the desktop): the report in a box.
  MessageBoxW(nullptr, Wide(line).c_str(), L"Memory leak report", MB_OK | MB_ICONINFORMATION);
}

uint64_t PerformanceCounter() {
  LARGE_INTEGER v{};
  QueryPerformanceCounter(&v);
  return uint64_t(v.QuadPart);
}

// Two digits a byte, high half first: the byte 0x3A gives "3A".
std::string UpperHex(const void* data, size_t size) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[p[i] >> 4];
    text += kHex[p[i] & 15];
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TSystemPlatform

uint32_t TSystemPlatform::DefaultLocaleId() const { return uint32_t(GetSystemDefaultLCID()); }

TOsVersion TSystemPlatform::OsVersion() const {
  // RtlGetVersion tells the truth; GetVersionEx reports 6.2 to a program without a manifest.
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  // The system checks this size to know which version of the structure it gets, so it must be set
  // before the call.
  info.dwOSVersionInfoSize = sizeof info;
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto get = reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    // Status 0 is success. Otherwise the function falls through to version 0.0 with the NT
    // platform, so callers get a usable record and no exception.
    if (get && get(&info) == 0) return TOsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId};
  }
  return TOsVersion{0, 0, kPlatformWinNT};
}

int TSystemPlatform::LogicalDpi() const {
  // A null window means the whole screen. The context must go back through ReleaseDC, and 96, the
  // standard Windows density, stands in when there is none.
  HDC screen = GetDC(nullptr);
  if (!screen) return 96;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// Milliseconds since the system started in 32 bits: the count wraps to 0 after about 49.7 days, so
// compare two values by unsigned subtraction.
uint32_t TSystemPlatform::TickCount() const { return uint32_t(GetTickCount()); }

// Takes only precision and rounding from an x87 control word; its exception bits are ignored, so
// floating-point exceptions stay masked whatever the caller passes.
void TSystemPlatform::SetFpuControlWord(uint16_t word) {
  static const int kRounding[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  // Precision (bits 8-9) and rounding (bits 10-11) from the word; the six exception masks set.
  cw = uint16_t((cw & ~0x0F3F) | (word & 0x0F00) | 0x003F);
  __asm__ volatile("fldcw %0" : : "m"(cw));
  // Tells the C library the same rounding mode. The table follows the order of the two rounding
  // bits: a word of 0x0400 gives index 1, rounding down.
  std::fesetround(kRounding[(word >> 10) & 3]);
}

void TSystemPlatform::SetLeakReport(bool on) {
  static std::atomic<bool> registered{false};
  gLeakReport.store(on);
  // The exchange lets just one call register the handler, however often or from however many
  // threads the report is switched on; a second registration would print it twice.
  if (on && !registered.exchange(true)) std::atexit(ReportLeaksAtExit);
}

bool TSystemPlatform::LeakReport() const { return gLeakReport.load(); }

bool TSystemPlatform::OpenUrl(const std::string& url) {
  // The check has to come first: the shell's "open" verb also starts programs and documents, not
  // only web addresses.
  if (!IsOpenableUrl(url)) return false;
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a number dressed as a handle: values above 32 mean success, the rest are
  // error codes.
  return result > 32;
}

std::string TSystemPlatform::ExecutablePath() const {
  // Tries buffers of 260, 1040, 4160 and 16640 characters; the next step, 66560, passes the bound
  // and ends the loop.
  for (DWORD size = 260; size <= 65536; size *= 4) {
    std::wstring buffer(size, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) Raise("Can't determine the program's file name (system error %d).", int(GetLastError()));
    // A result equal to the size means the path was cut off, so only a smaller one is accepted. It
    // doesn't count the terminator.
    if (n < size) return Utf8(buffer.data(), n);
  }
  Raise("Can't determine the program's file name (path too long).");
}

// Collects values that differ between machines, processes and moments, as text and in a fixed
// order: eight pieces plus one for each fixed disk that answers. It takes at least about 50 ms
// because of the pause near the end, and raises an error if no GUID can be made.
std::vector<std::string> TSystemPlatform::MachineSeedPieces(uint64_t threadId) const {
  std::vector<std::string> pieces;
  pieces.push_back(UIntToStr(PerformanceCounter()));
  // Each fixed disk whose free space can be asked for: bytes free for the caller, total bytes.
  const DWORD drives = GetLogicalDrives();
  for (int letter = 0; letter < 26; ++letter) {
    // Bit 0 of the mask stands for drive A, bit 2 for C, and so on.
    if (!(drives & (DWORD(1) << letter))) continue;
    const wchar_t root[] = {wchar_t(L'A' + letter), L':', L'\\', 0};
    if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
    ULARGE_INTEGER freeForCaller{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(root, &freeForCaller, &total, &totalFree)) continue;
    pieces.push_back(UIntToStr(freeForCaller.QuadPart) + "/" + UIntToStr(total.QuadPart));
  }
  // The memory status record of 32 bytes (eight 32-bit words, as the 32-bit system gives it):
  // the 64-bit record's byte counts keep their low 32 bits, which vary the most.
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  // The first word is the length of the 32-bit record, written as 32 because sizeof status is
  // larger in a 64-bit program.
  const uint32_t words[8] = {32,
                             uint32_t(status.dwMemoryLoad),
                             uint32_t(status.dwTotalPhys),
                             uint32_t(status.dwAvailPhys),
                             uint32_t(status.dwTotalPageFile),
                             uint32_t(status.dwAvailPageFile),
                             uint32_t(status.dwTotalVirtual),
                             uint32_t(status.dwAvailVirtual)};
  uint8_t record[32];
  // Each word is stored lowest byte first, whatever its value: a memory load of 42 (0x2A) becomes
  // the bytes 2A 00 00 00, and the whole record 64 hex digits.
  for (int i = 0; i < 8; ++i)
    for (int b = 0; b < 4; ++b) record[4 * i + b] = uint8_t(words[i] >> (8 * b));
  pieces.push_back(UpperHex(record, sizeof record));
  pieces.push_back(UIntToStr(GetTickCount()));
  pieces.push_back(UIntToStr(GetCurrentProcessId()));
  pieces.push_back(UIntToStr(threadId));
  GUID guid{};
  // A GUID in text form takes 38 characters with its braces and hyphens, plus the terminator, so
  // 40 is enough.
  wchar_t guidText[40] = {};
  if (CoCreateGuid(&guid) != S_OK || StringFromGUID2(guid, guidText, 40) == 0) Raise("Can't create GUID.");
  pieces.push_back(Utf8(guidText, std::wcslen(guidText)));
  pieces.push_back(DoubleToShortest(LocalDateTime()));
  // The pause sets the second counter reading apart from the first by an amount that depends on
  // the scheduler.
  Sleep(50);
  pieces.push_back(UIntToStr(PerformanceCounter()));
  return pieces;
}

// ---------------------------------------------------------------------------------------------
// Processes, paths and files

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  // The arguments are read again from the wide command line, since argv comes in the system's code
  // page and can't hold every character. It serves only as the fallback.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> args;
  // Index 0 is the program's own name and is skipped, as in the fallback above.
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i], std::wcslen(wide[i])));
  // The array and its strings are one block, so a single LocalFree releases them, after the copies
  // are made.
  LocalFree(wide);
  return args;
}

void SetUpStandardStreams() {
  // Text mode would turn each LF written into CR LF and take byte 0x1A as the end of input. Binary
  // mode passes bytes through unchanged.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The program writes UTF-8: a console shows it as such while the program runs, and gets its
  // own code page back at the end.
  static UINT previous = GetConsoleOutputCP();
  if (previous != 0 && previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
    std::atexit([] { SetConsoleOutputCP(previous); });
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // Console modes exist only for console handles; the call fails for a file, a pipe or a missing
  // handle.
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

std::filesystem::path FileSystemPath(const std::string& path) { return std::filesystem::path(Wide(path)); }

std::string PathString(const std::filesystem::path& path) { return Utf8(path.wstring()); }

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

// Accepts \\server\share and C:\dir with either slash. C:file and \dir are not absolute, because
// they depend on the current directory or drive. Setting bit 0x20 folds the letter to lower case.
bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) return true;  // \\server\share
  return path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
         IsPathSeparator(path[2]);
}

std::string PathForMessage(const std::string& path) { return Utf8ToCp1251(path); }

// Returns the system's message in Windows-1251, without its closing line break, spaces and full
// stops, so that it can be put inside a longer sentence. A caller that needs UTF-8 converts it
// back, as RunProgramAndWait does.
std::string SystemErrorText(int code) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // text, hence the cast; LocalFree releases it below. Ignoring inserts matters because some
  // messages hold placeholders such as %1 for which there are no arguments here.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (n > 0 && text) {
    message = Utf8ToCp1251(Utf8(text, n));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
      message.pop_back();
  } else {
    message = "System error " + std::to_string(code);
  }
  if (text) LocalFree(text);
  return message;
}

// Ask directly after the call that failed: any later system call may overwrite the thread's error
// code.
int LastSystemError() { return int(GetLastError()); }

std::string CurrentDirectory() {
  // Asked with no buffer, the call returns the size including the terminator; when it succeeds
  // with one, the length without it.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buffer(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, buffer.data());
  // Another thread may have moved to a longer directory between the two calls. The buffer is then
  // too small and the result is empty.
  if (got == 0 || got >= n) return {};
  return Utf8(buffer.data(), got);
}

int SetCurrentDirectoryTo(const std::string& path) {
  return SetCurrentDirectoryW(Wide(path).c_str()) ? 0 : int(GetLastError());
}

std::string TemporaryDirectory() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  std::string dir = n > 0 && n <= MAX_PATH + 1 ? Utf8(buffer, n) : std::string(".");
  while (dir.size() > 3 && IsPathSeparator(dir.back())) dir.pop_back();
  return dir;
}

// Any file already open is closed first, so after a failure the object holds no file and Error_
// has the system's code. The last parameter has no effect here.
bool TOsFile::Open(const std::string& path, TMode mode, unsigned) {
  Close();
  DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition = OPEN_EXISTING;
  switch (mode) {
    case TMode::Read:
      break;
    case TMode::ReadDenyWrite:
      // Denies writing to everyone else while the file is open, and fails if someone already has
      // it open for writing.
      share = FILE_SHARE_READ;
      break;
    case TMode::Create:
      access = GENERIC_READ | GENERIC_WRITE;
      // Others may read the file as it is written, provided they allow a writer, as Read mode does
      // and ReadDenyWrite doesn't.
      share = FILE_SHARE_READ;
      disposition = CREATE_ALWAYS;
      break;
    case TMode::CreateNew:
      access = GENERIC_READ | GENERIC_WRITE;
      // Sharing deletion lets the new file be renamed or removed while this handle is still open.
      share = FILE_SHARE_READ | FILE_SHARE_DELETE;
      disposition = CREATE_NEW;
      break;
  }
  HANDLE h = CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Error_ = int(GetLastError());
    return false;
  }
  Handle_ = reinterpret_cast<intptr_t>(h);
  return true;
}

// May return fewer bytes than asked, at most 1 GiB a call, so callers that need all of them must
// loop. 0 is the end and -1 an error.
int64_t TOsFile::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(Handle_), buffer, DWORD(std::min<int64_t>(count, 1 << 30)), &got, nullptr)) {
    Error_ = int(GetLastError());
    // A pipe whose writer has closed it reports an error where a file would report its end; both
    // come out as 0.
    return Error_ == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return int64_t(got);
}

int64_t TOsFile::ReadAt(void* buffer, int64_t count, int64_t offset) {
  if (count <= 0) return 0;
  // A synchronous read at the offset (the file's own position moves, which nobody here uses
  // while a file is read this way).
  OVERLAPPED at{};
  // The offset is split into two 32-bit halves: 5 GiB (0x140000000) gives Offset 0x40000000 and
  // OffsetHigh 1.
  at.Offset = DWORD(uint64_t(offset));
  at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(Handle_), buffer, DWORD(std::min<int64_t>(count, 1 << 30)), &got, &at)) {
    Error_ = int(GetLastError());
    // With an explicit offset, a read at or past the end fails with this code instead of
    // succeeding with 0 bytes.
    return Error_ == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return int64_t(got);
}

bool TOsFile::WriteAll(const void* buffer, int64_t count) {
  auto* p = static_cast<const char*>(buffer);
  while (count > 0) {
    DWORD done = 0;
    // A write that succeeds with no bytes counts as a failure, since the loop would otherwise
    // never end. Bytes from earlier rounds stay in the file.
    if (!WriteFile(reinterpret_cast<HANDLE>(Handle_), p, DWORD(std::min<int64_t>(count, 1 << 30)), &done, nullptr) ||
        done == 0) {
      Error_ = done == 0 && GetLastError() == 0 ? int(ERROR_DISK_FULL) : int(GetLastError());
      return false;
    }
    p += done;
    count -= done;
  }
  return true;
}

int64_t TOsFile::Seek(int64_t offset, int whence) {
  LARGE_INTEGER distance{}, position{};
  distance.QuadPart = offset;
  // Any whence other than 0 or 1 counts from the end. The new position is returned, so an offset
  // of 0 with whence 1 just asks for it.
  if (!SetFilePointerEx(reinterpret_cast<HANDLE>(Handle_), distance, &position,
                        whence == 0 ? FILE_BEGIN : whence == 1 ? FILE_CURRENT : FILE_END)) {
    Error_ = int(GetLastError());
    return -1;
  }
  return position.QuadPart;
}

int64_t TOsFile::Size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(Handle_), &size)) {
    Error_ = int(GetLastError());
    return -1;
  }
  return size.QuadPart;
}

bool TOsFile::SetPermissions(unsigned) { return true; }

bool TOsFile::Sync() {
  // Flushing needs a handle with write access, so it fails on a file opened in one of the read
  // modes.
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(Handle_))) return true;
  Error_ = int(GetLastError());
  return false;
}

bool TOsFile::Close() {
  if (Handle_ == kNone) return true;
  const BOOL ok = CloseHandle(reinterpret_cast<HANDLE>(Handle_));
  // Forgotten even when closing fails, so that the same handle is never closed twice. Calling
  // Close again is then harmless and returns true.
  Handle_ = kNone;
  if (ok) return true;
  Error_ = int(GetLastError());
  return false;
}

// Two codes for one condition: CreateFileW with CREATE_NEW reports the first, CreateDirectoryW and
// MoveFileExW the second.
bool IsFileExistsError(int code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

bool PathExists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsRegularFile(const std::string& path) {
  const DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool SameExistingFile(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Access 0 asks only for information, which avoids sharing conflicts with programs that have
    // the file open. FILE_FLAG_BACKUP_SEMANTICS is required to open a directory.
    HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok != 0;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!identity(a, ia) || !identity(b, ib)) return false;
  // Volume and file index identify the file itself, so different spellings of a path and hard
  // links compare equal.
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Wide(path).c_str()) != 0; }

int RenameFile(const std::string& from, const std::string& to, bool replace) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, in one step.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags) ? 0 : int(GetLastError());
}

int MakeDirectory(const std::string& path) { return CreateDirectoryW(Wide(path).c_str(), nullptr) ? 0 : int(GetLastError()); }

namespace {

// One argument as CommandLineToArgvW reads it back.
std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal except before a quote, where the reader halves them. So n of them
    // before a quote become 2n + 1: a"b turns into "a\"b", and one backslash before a quote
    // becomes three.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quote follows these, so they are doubled to keep it from being read as part of the
  // argument.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace

namespace {

// Shared with the console handler, which the system runs on a thread of its own. There is one pair
// for the process, so only one RunProgramAndWait may run at a time.
std::atomic<HANDLE> gChild{nullptr};
std::atomic<int> gSignal{0};

// The console's Ctrl+C, Ctrl+Break and closing would end velk: the program it waits for is
// ended instead, and velk tidies up.
BOOL WINAPI PassCtrlOn(DWORD event) {
  // The signal is stored before the child is looked up; RunProgramAndWait depends on that order.
  // Ctrl+C makes the child's exit code 128 + 2 = 130.
  gSignal = event == CTRL_C_EVENT ? 2 : event == CTRL_BREAK_EVENT ? 21 : 1;
  if (HANDLE child = gChild.load()) TerminateProcess(child, 128 + gSignal);
  return TRUE;
}

}  // namespace

int RunProgramAndWait(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, std::string& error, int* endingSignal) {
  std::wstring commandLine = QuoteArgument(Wide(program));
  for (const std::string& a : args) commandLine += L" " + QuoteArgument(Wide(a));
  // The environment of this process with the extra variables set.
  for (const std::string& extra : environment) {
    const size_t eq = extra.find('=');
    SetEnvironmentVariableW(Wide(extra.substr(0, eq)).c_str(), Wide(extra.substr(eq + 1)).c_str());
  }
  gSignal = 0;
  SetConsoleCtrlHandler(PassCtrlOn, TRUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &process);
  // Saved at once, because the environment calls that follow may overwrite the error code.
  const DWORD startError = GetLastError();
  for (const std::string& extra : environment)
    SetEnvironmentVariableW(Wide(extra.substr(0, extra.find('='))).c_str(), nullptr);
  int result = -1;
  if (!started) {
    error = Cp1251ToUtf8(SystemErrorText(int(startError)));
  } else {
    gChild = process.hProcess;
    // Ctrl+C may have come after the start but before gChild was set, when the handler found no
    // child to end. Storing gChild first and then testing gSignal covers that gap.
    if (gSignal) TerminateProcess(process.hProcess, 128 + gSignal);
    WaitForSingleObject(process.hProcess, INFINITE);
    // Cleared before the handle is closed, so a later Ctrl+C finds no child.
    gChild = nullptr;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    result = int(code);
  }
  SetConsoleCtrlHandler(PassCtrlOn, FALSE);
  if (endingSignal) *endingSignal = gSignal;
  return result;
}

void EndBySignal(int) {}

std::string SignalName(int) { return {}; }

void* MapMemory(size_t length) {
  // Reserved and committed at once; the pages are made (zero-filled) only as they are touched.
  return VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// Large pages need a privilege that ordinary users lack: small pages it is.
void AdviseHugePages(void*, size_t) {}

size_t TrimMappedMemory(void* mapping, size_t length, size_t keep) {
  // A reservation is released only whole: the pages past keep are decommitted.
  if (keep < length && VirtualFree(static_cast<char*>(mapping) + keep, length - keep, MEM_DECOMMIT)) return length;
  return length;
}

// Releasing requires size 0 and the exact address that MapMemory returned; the decommitted part
// goes with it.
void UnmapMemory(void* mapping, size_t) { VirtualFree(mapping, 0, MEM_RELEASE); }

bool ParseLongDouble(std::string_view text, long double& value) {
  // mingw-w64's strtold reads all 80 bits but takes the locale's decimal point: the text's point
  // becomes that. Only what std::from_chars reads: digits, one point, an exponent, a sign.
  if (text.empty() || text.size() > 4096) return false;
  std::string copy(text);
  const char* point = localeconv()->decimal_point;
  const char decimalPoint = point && point[0] ? point[0] : '.';
  for (char& c : copy) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!allowed) return false;
    if (c == '.') c = decimalPoint;
  }
  // A leading plus is refused, as std::from_chars does, though strtold would take it.
  if (!((copy[0] >= '0' && copy[0] <= '9') || copy[0] == decimalPoint || copy[0] == '-')) return false;
  errno = 0;
  char* end = nullptr;
  const long double v = strtold(copy.c_str(), &end);
  // The whole text must be consumed: "1e" stops after the 1 and fails. Results out of range fail
  // too, and value is left untouched.
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return false;
  value = v;
  return true;
}

const void* FindBytes(const void* haystack, size_t haystackSize, const void* needle, size_t needleSize) {
  // Knuth-Morris-Pratt: linear also on hostile texts.
  const auto* text = static_cast<const unsigned char*>(haystack);
  const auto* pattern = static_cast<const unsigned char*>(needle);
  if (needleSize == 0 || needleSize > haystackSize) return needleSize == 0 ? haystack : nullptr;
  std::vector<size_t> fail(needleSize, 0);
  // fail[q] is the length of the longest proper prefix of the pattern that also ends at q: for
  // "aab" it is 0, 1, 0.
  for (size_t q = 1, k = 0; q < needleSize; ++q) {
    while (k > 0 && pattern[q] != pattern[k]) k = fail[k - 1];
    if (pattern[q] == pattern[k]) ++k;
    fail[q] = k;
  }
  // The text index never goes back. Searching "aaab" for "aab", the third a falls back from k = 2
  // to 1 and matches again; the b completes k = 3 at i = 3, which gives offset 3 + 1 - 3 = 1.
  for (size_t i = 0, k = 0; i < haystackSize; ++i) {
    while (k > 0 && text[i] != pattern[k]) k = fail[k - 1];
    if (text[i] == pattern[k]) ++k;
    if (k == needleSize) return text + i + 1 - needleSize;
  }
  return nullptr;
}

uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

bool FirstNativeWindowFixesWindowClass() { return false; }

// The limits belong to the calling thread, so the result is of no use to another one.
uintptr_t ThreadStackLow() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  // The lowest pages are the guard and what the system needs to raise a stack overflow.
  return uintptr_t(low) + 16 * 1024;
}

double LocalDateTime() {
  // The system time moved into the local zone, from 1601-01-01 in 100 ns steps.
  FILETIME utc{}, local{};
  GetSystemTimePreciseAsFileTime(&utc);
  if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
  const uint64_t ticks = (uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  const int64_t since1970 = int64_t(ticks - 116444736000000000ULL);
  // Whole seconds and the rest are converted apart, because the full tick count is too large for a
  // double to hold exactly. Midnight of 1970-01-01 gives 25569.0 and noon 25569.5.
  return 25569.0 + (double(since1970 / 10000000) + double(since1970 % 10000000) / 1e7) / 86400.0;
}

int64_t RealTimeNanoseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const uint64_t ticks = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // One tick is 100 ns, so the result always ends in two zeros. Unlike LocalDateTime it stays in
  // UTC.
  return int64_t((ticks - 116444736000000000ULL) * 100);
}

void ProcessMemoryKb(long& peakKb, long& privateKb) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) {
    peakKb = long(counters.PeakWorkingSetSize / 1024);
    // The private memory committed by the process, whether or not it is in RAM; the peak above
    // counts resident pages, so either can be the larger.
    privateKb = long(counters.PrivateUsage / 1024);
  } else {
    // Both are -1 when the system gives no figures.
    peakKb = privateKb = -1;
  }
}

}  // namespace velk
