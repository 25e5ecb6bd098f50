/*
 * Checks the layer between the program and the operating system: system facts, the FPU setting,
 * paths, files, mapped memory, the stack bound and the reading of real numbers. Pure functions are
 * run over tables of inputs with exact results, while answers that depend on the machine are held
 * to ranges or relations. Most system calls go to a real TSystemPlatform; one test installs a fake
 * behind Platform() through a scoped guard and expects the earlier object back afterwards. The
 * file test is a single sequence in its own folder, so its later blocks rely on the files the
 * earlier ones left.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <thread>

#include "tech/Errors.h"
#include "tech/Platform.h"

using namespace velk;

TEST(Platform, KernelReleaseGivesMajorAndMinor) {
  struct TCase {
    const char* Release;
    uint32_t Major, Minor;
  };
  // Parsing stops at the first thing that is not a number, and a missing part counts as zero:
  // "6.x" gives 6 and 0, "abc" gives 0 and 0.
  const TCase cases[] = {
      {"6.1.0-18-amd64", 6, 1}, {"4.19.0", 4, 19}, {"5", 5, 0}, {"6.x", 6, 0}, {"abc", 0, 0}, {"", 0, 0},
  };
  for (const TCase& c : cases) {
    const TOsVersion v = OsVersionFromKernelRelease(c.Release);
    EXPECT_EQ(v.Major, c.Major) << c.Release;
    EXPECT_EQ(v.Minor, c.Minor) << c.Release;
    EXPECT_EQ(v.PlatformId, kPlatformLinux) << c.Release;
  }
}

TEST(Platform, SystemVersionAndLocale) {
  TSystemPlatform os;
  const TOsVersion v = os.OsVersion();
  // A Linux kernel, or a Windows of the NT family no older than 6.0 (what the toolkit runs on).
  if (v.PlatformId == kPlatformLinux) {
    EXPECT_GE(v.Major, 3u);
  } else {
    EXPECT_EQ(v.PlatformId, kPlatformWinNT);
    EXPECT_GE(v.Major, 6u);
  }
  EXPECT_NE(os.DefaultLocaleId(), 0u);
  const int dpi = os.LogicalDpi();
  // Zero is accepted too, so the test does not demand a resolution from the machine it runs on.
  EXPECT_TRUE(dpi == 0 || (dpi >= 72 && dpi <= 480)) << dpi;
}

TEST(Platform, OnlyWebAddressesAreOpened) {
  struct TCase {
    const char* Url;
    bool Openable;
  };
  const TCase cases[] = {
      {"http://example.org/redirect-from-player", true},
      {"HTTPS://example.org", true},
      {"https://", false},
      {"https:///etc/passwd", false},
      {"file:///etc/passwd", false},
      {"--help", false},
      {"javascript:alert(1)", false},
      {"http://example.org/a b", false},
      {"http://example.org/\n--x", false},
      {"", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsOpenableUrl(c.Url), c.Openable) << c.Url;
  // Refused addresses never reach a handler.
  TSystemPlatform os;
  // This is the real platform, so only refused addresses belong here; an accepted one is tried on
  // the fake in OverrideInstallsAndRestores.
  EXPECT_FALSE(os.OpenUrl("file:///etc/passwd"));
  EXPECT_FALSE(os.OpenUrl("-x"));
  EXPECT_FALSE(os.OpenUrl("C:\\Windows\\System32\\calc.exe"));
}

TEST(Platform, ExecutablePathAndTicks) {
  TSystemPlatform os;
  const std::string exe = os.ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_TRUE(IsAbsolutePath(exe)) << exe;
  EXPECT_NE(exe.find("velk_tech_tests"), std::string::npos) << exe;
  EXPECT_TRUE(IsRegularFile(exe));
  EXPECT_EQ(FileNameOf(exe), ProgramFileName("velk_tech_tests"));

  const uint32_t t0 = os.TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x00000004 is
  // still 20 ticks.
  EXPECT_GE(uint32_t(os.TickCount() - t0), 15u);  // the tick may be coarse (15.6 ms on Windows)
}

TEST(Platform, FpuSettingKeepsExceptionsMasked) {
  TSystemPlatform os;
  os.SetFpuControlWord(0x1F32);  // rounding toward zero
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  // Bits 10 and 11 hold the rounding mode: both set in 0x1F32, both clear here. The low bits,
  // 0x32, leave invalid operation, zero divide and overflow unmasked, yet the checks below expect
  // all six masks set.
  os.SetFpuControlWord(0x1332);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  EXPECT_EQ(cw & 0x0300, 0x0300);  // 64-bit mantissa
  EXPECT_EQ(cw & 0x003F, 0x003F);  // every exception masked
#endif
  // Volatile keeps the compiler from folding the division, so it really runs under the control
  // word just set.
  volatile double zero = 0.0;
  volatile long double one = 1.0L;
  EXPECT_TRUE(std::isinf(double(one / zero)));  // no trap
  volatile double big = 1e308;
  EXPECT_TRUE(std::isinf(big * 10.0));  // no trap in SSE either
  // The division and the overflow above raised sticky status flags; they are cleared so that later
  // code in this process does not see them.
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(Platform, LeakReportFlag) {
  TSystemPlatform os;
  os.SetLeakReport(true);
  EXPECT_TRUE(os.LeakReport());
  os.SetLeakReport(false);
  EXPECT_FALSE(os.LeakReport());
}

TEST(Platform, OverrideInstallsAndRestores) {
  IPlatform* before = &Platform();
  {
    TFakePlatform fake;
    fake.Ticks = 12345;
    fake.LocaleId = kLocaleEnglishUS;
    // Declared after the fake, the guard is destroyed first, so Platform() never refers to a dead
    // object.
    TPlatformOverride guard(fake);
    EXPECT_EQ(&Platform(), &fake);
    EXPECT_EQ(Platform().TickCount(), 12345u);
    EXPECT_EQ(Platform().DefaultLocaleId(), kLocaleEnglishUS);
    Platform().SetFpuControlWord(0x1332);
    EXPECT_TRUE(Platform().OpenUrl("http://example.org"));
    EXPECT_EQ(fake.FpuWords, std::vector<uint16_t>{0x1332});
    EXPECT_EQ(fake.OpenedUrls, std::vector<std::string>{"http://example.org"});
  }
  EXPECT_EQ(&Platform(), before);
  EXPECT_NE(dynamic_cast<TSystemPlatform*>(&Platform()), nullptr);
}

TEST(Platform, SeedPiecesJoinWithDots) {
  EXPECT_EQ(JoinSeedPieces({"12", "3/4", "AB", "9"}), "12.3/4.AB.9");
  EXPECT_EQ(JoinSeedPieces({}), "");
  // Days since 1899-12-30 (the Unix epoch is day 25569), within a day of the UTC date.
  const double days = LocalDateTime();
  // LocalDateTime is local and time() is UTC; zones differ by at most 14 hours, about 0.58 of a
  // day, so a tolerance of one day covers them all.
  EXPECT_NEAR(days, 25569.0 + double(std::time(nullptr)) / 86400.0, 1.0);
  EXPECT_NE(days, std::floor(days));  // with the time of day
}

TEST(Platform, PathsSplitAndJoin) {
  struct TCase {
    const char* Path;
    const char* Dir;
    const char* Name;
  };
  const TCase cases[] = {
      {"/opt/velk/velk", "/opt/velk", "velk"}, {"/velk", "/", "velk"}, {"velk", ".", "velk"},
      {"a/b/", "a/b", ""},                     {"", ".", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(DirectoryOf(c.Path), c.Dir) << c.Path;
    EXPECT_EQ(FileNameOf(c.Path), c.Name) << c.Path;
  }
  EXPECT_EQ(JoinPath("dir", "name"), "dir/name");
  EXPECT_EQ(JoinPath("dir/", "name"), "dir/name");
  EXPECT_EQ(JoinPath("", "name"), "name");
  const std::string absolute = CurrentDirectory();
  ASSERT_FALSE(absolute.empty());
  EXPECT_TRUE(IsAbsolutePath(absolute)) << absolute;
  // An absolute second part wins and the directory is dropped.
  EXPECT_EQ(JoinPath("dir", absolute), absolute);
  EXPECT_FALSE(IsAbsolutePath("relative/name"));
  if (IsPathSeparator('\\')) {
    // Windows: both separators, drive roots and shares.
    EXPECT_EQ(DirectoryOf("C:\\Tests\\demo.exe"), "C:\\Tests");
    // The root keeps its backslash, because "C:" alone means the current directory of that drive;
    // for the same reason "C:demo.exe" below is not absolute.
    EXPECT_EQ(DirectoryOf("C:\\demo.exe"), "C:\\");
    EXPECT_EQ(FileNameOf("C:\\Tests/demo.exe"), "demo.exe");
    EXPECT_TRUE(IsAbsolutePath("\\\\server\\share\\demo.exe"));
    EXPECT_FALSE(IsAbsolutePath("C:demo.exe"));
  }
}

// Files through the system's calls, under a name with Cyrillic letters (wide names on Windows).
TEST(Platform, FilesWriteReadRenameAndRemove) {
  // A folder of this run's own (the suite runs twice at once under CTest).
  const std::string dir = JoinPath(TemporaryDirectory(), "velk-platform-test-\xD1\x82\xD0\xB5\xD1\x81\xD1\x82-" +
                                                             std::to_string(std::random_device()()));
  ASSERT_TRUE(MakeDirectory(dir) == 0 || IsFileExistsError(MakeDirectory(dir)));
  const std::string a = JoinPath(dir, "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB-a.bin");  // "файл-a.bin"
  const std::string b = JoinPath(dir, "b.bin");
  RemoveFile(a);
  RemoveFile(b);
  {
    TOsFile f;
    ASSERT_TRUE(f.Open(a, TOsFile::TMode::CreateNew)) << SystemErrorText(f.Error());
    ASSERT_TRUE(f.WriteAll("0123456789", 10));
    ASSERT_TRUE(f.Sync());
    ASSERT_TRUE(f.Close());
    // The first handle is already closed, so the refusal comes from the name being taken, not from
    // a file still open.
    TOsFile again;
    EXPECT_FALSE(again.Open(a, TOsFile::TMode::CreateNew));
    EXPECT_TRUE(IsFileExistsError(again.Error()));
  }
  {
    TOsFile f;
    ASSERT_TRUE(f.Open(a, TOsFile::TMode::ReadDenyWrite));
    EXPECT_EQ(f.Size(), 10);
    char buf[4] = {};
    // Arguments are buffer, count and offset: 4 bytes from offset 6 are "6789". Reading at offset
    // 10, the end, gives 0 bytes.
    EXPECT_EQ(f.ReadAt(buf, 4, 6), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(f.ReadAt(buf, 4, 10), 0);
    EXPECT_EQ(f.Seek(2, 0), 2);
    EXPECT_EQ(f.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "234");
    // Origin 2 counts from the end: 10 - 1 = 9.
    EXPECT_EQ(f.Seek(-1, 2), 9);
  }
  EXPECT_TRUE(PathExists(a));
  EXPECT_TRUE(IsRegularFile(a));
  EXPECT_FALSE(IsRegularFile(dir));
  // The path is spelled dir/./name, so comparing the strings would not be enough.
  EXPECT_TRUE(SameExistingFile(a, JoinPath(dir, "." + std::string(1, '/') + FileNameOf(a))));
  // Without replacing, a name that is taken is refused; replacing swaps in one step.
  {
    TOsFile f;
    ASSERT_TRUE(f.Open(b, TOsFile::TMode::Create));
    // One byte here against ten in the other file lets the size show later whose content survived.
    ASSERT_TRUE(f.WriteAll("b", 1));
  }
  EXPECT_TRUE(IsFileExistsError(RenameFile(a, b, false)));
  EXPECT_TRUE(PathExists(a));
  EXPECT_EQ(RenameFile(a, b, true), 0);
  EXPECT_FALSE(PathExists(a));
  {
    TOsFile f;
    ASSERT_TRUE(f.Open(b, TOsFile::TMode::Read));
    EXPECT_EQ(f.Size(), 10);
  }
  EXPECT_NE(RenameFile(a, b, true), 0);  // gone
  TOsFile missing;
  EXPECT_FALSE(missing.Open(a, TOsFile::TMode::Read));
  EXPECT_FALSE(SystemErrorText(missing.Error()).empty());
  EXPECT_TRUE(RemoveFile(b));
  EXPECT_FALSE(PathExists(b));
  EXPECT_TRUE(FileSystemPath(dir).is_absolute());
  EXPECT_EQ(PathString(FileSystemPath(dir)), dir);
  // Removes a directory only when it is empty, so both files must be gone by now: one was renamed,
  // the other removed.
  std::filesystem::remove(FileSystemPath(dir));
}

TEST(Platform, MappedMemoryIsZeroAndTrims) {
  const size_t length = size_t(16) << 20;
  auto* p = static_cast<unsigned char*>(MapMemory(length));
  ASSERT_NE(p, nullptr);
  AdviseHugePages(p, length / 2);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[length - 1], 0);
  // Offset 12345 lies within the first MiB, the part that must survive the trim with its content.
  p[12345] = 7;
  const size_t kept = TrimMappedMemory(p, length, 1 << 20);
  EXPECT_GE(kept, size_t(1) << 20);
  EXPECT_EQ(p[12345], 7);
  // The length to unmap is now what the trim returned, which may be more than the 1 MiB asked for.
  UnmapMemory(p, kept);
}

TEST(Platform, StackLowIsBelowHere) {
  const uintptr_t low = ThreadStackLow();
  int here = 0;
  ASSERT_NE(low, 0u);
  // The address of a local stands for the current stack position; the stack grows down, so its low
  // end lies below.
  EXPECT_LT(low, reinterpret_cast<uintptr_t>(&here));
  // And at least 512 KiB of stack between them on the main thread.
  EXPECT_GT(reinterpret_cast<uintptr_t>(&here) - low, uintptr_t(512) << 10);
}

// Real numbers of the script's texts: all 80 bits, in any locale (the suite also runs under a
// Russian one, whose decimal point is a comma).
TEST(Platform, LongDoublesReadExactlyWhateverTheLocale) {
  long double v = 0;
  ASSERT_TRUE(ParseLongDouble("0.1", v));
  // Both operands are exact, so the quotient is rounded once, to the long double nearest 0.1.
  EXPECT_EQ(v, 1.0L / 10.0L);  // not the double 0.1 widened
  EXPECT_NE(v, static_cast<long double>(0.1));
  ASSERT_TRUE(ParseLongDouble("1e4000", v));  // beyond a double's range
  EXPECT_TRUE(std::isfinite(v));
  ASSERT_TRUE(ParseLongDouble("-2.5e-3", v));
  EXPECT_EQ(v, -25.0L / 10000.0L);
  ASSERT_TRUE(ParseLongDouble(".5", v));
  EXPECT_EQ(v, 0.5L);
  for (const char* bad : {"", "1,5", "0x1p3", "1e", "inf", "1.5 ", "1e99999"}) {
    // A marker value: a failed parse must leave the output untouched, even for "1e99999", which is
    // well formed but too large.
    v = 7;
    EXPECT_FALSE(ParseLongDouble(bad, v)) << bad;
    EXPECT_EQ(v, 7) << bad;
  }
}
