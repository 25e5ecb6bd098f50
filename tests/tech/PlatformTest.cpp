/*
 * Checks the platform layer: the rules for locale, kernel version and web addresses, the Linux
 * implementation, and its replacement by a fake. The rules are functions that take their input as
 * arguments, so tables can test them whatever machine they run on. TLinuxPlatform is then asked
 * for real values such as its path and tick count. Last, TPlatformOverride must make Platform()
 * return the fake and put the former object back when it ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cfenv>
#include <cmath>
#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#endif
#include <chrono>
#include <thread>

#include "tech/Errors.h"
#include "tech/Platform.h"

using namespace velk;

TEST(Platform, LocaleIdFromTheFirstSetVariable) {
  struct TCase {
    const char* LcAll;
    const char* LcMessages;
    const char* Lang;
    uint32_t Expected;
  };
  // The order is LC_ALL, LC_MESSAGES, LANG, and null or empty counts as not set. The first one set
  // decides alone: "C" gives English even if LANG is Russian. The language must match as a whole,
  // so "rue_US" is not taken for ru.
  const TCase cases[] = {
      {nullptr, nullptr, "ru_RU.UTF-8", kLocaleRussian},
      {nullptr, nullptr, "ru", kLocaleRussian},
      {"", "", "ru_UA.KOI8-U", kLocaleRussian},
      {"C", nullptr, "ru_RU.UTF-8", kLocaleEnglishUS},  // LC_ALL wins over LANG
      {nullptr, "ru_RU.CP1251", "en_US.UTF-8", kLocaleRussian},
      {"en_US.UTF-8", "ru_RU.UTF-8", "ru_RU.UTF-8", kLocaleEnglishUS},
      {nullptr, nullptr, "rue_US", kLocaleEnglishUS},
      {nullptr, nullptr, "POSIX", kLocaleEnglishUS},
      {nullptr, nullptr, nullptr, kLocaleEnglishUS},
  };
  for (const TCase& c : cases) {
    // Null pointers are printed as "-", because streaming a null char pointer is undefined.
    EXPECT_EQ(LocaleIdFromEnvironment(c.LcAll, c.LcMessages, c.Lang), c.Expected)
        << (c.LcAll ? c.LcAll : "-") << " " << (c.LcMessages ? c.LcMessages : "-") << " " << (c.Lang ? c.Lang : "-");
  }
}

TEST(Platform, KernelReleaseGivesMajorAndMinor) {
  struct TCase {
    const char* Release;
    uint32_t Major, Minor;
  };
  // A part that is missing or does not start with a digit counts as 0: "5" gives 5.0 and "abc"
  // gives 0.0.
  const TCase cases[] = {
      {"6.1.0-18-amd64", 6, 1}, {"4.19.0", 4, 19}, {"5", 5, 0}, {"6.x", 6, 0}, {"abc", 0, 0}, {"", 0, 0},
  };
  for (const TCase& c : cases) {
    const TOsVersion v = OsVersionFromKernelRelease(c.Release);
    EXPECT_EQ(v.Major, c.Major) << c.Release;
    EXPECT_EQ(v.Minor, c.Minor) << c.Release;
    EXPECT_EQ(v.PlatformId, kPlatformLinux) << c.Release;
  }
  EXPECT_EQ(TLinuxPlatform().OsVersion().PlatformId, kPlatformLinux);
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
  TLinuxPlatform os;
  EXPECT_FALSE(os.OpenUrl("file:///etc/passwd"));
  EXPECT_FALSE(os.OpenUrl("-x"));
}

TEST(Platform, LinuxExecutablePathAndTicks) {
  TLinuxPlatform os;
  const std::string exe = os.ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_NE(exe.find("velk_tech_tests"), std::string::npos) << exe;
  struct stat st{};
  EXPECT_EQ(stat(exe.c_str(), &st), 0);

  const uint32_t t0 = os.TickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The unsigned 32-bit difference stays right even if the counter wraps between the two readings.
  EXPECT_GE(uint32_t(os.TickCount() - t0), 20u);
  EXPECT_EQ(os.LogicalDpi(), 96);
}

TEST(Platform, FpuSettingKeepsExceptionsMasked) {
  TLinuxPlatform os;
  // In the x87 control word bits 10 and 11 choose the rounding: both are set in 0x1F32 and clear
  // in 0x1332. The low six bits, 0x32, would unmask invalid operation, division by zero and
  // overflow, so the mask check below shows that these bits are not taken over as given.
  os.SetFpuControlWord(0x1F32);  // rounding toward zero
  EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
  os.SetFpuControlWord(0x1332);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t cw;
  _FPU_GETCW(cw);
  EXPECT_EQ(cw & 0x0300, 0x0300);  // 64-bit mantissa
  EXPECT_EQ(cw & 0x003F, 0x003F);  // every exception masked
#endif
  // volatile makes the division happen at run time; a constant folded by the compiler would prove
  // nothing about traps.
  volatile double zero = 0.0;
  volatile long double one = 1.0L;
  EXPECT_TRUE(std::isinf(double(one / zero)));  // no trap
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(Platform, LeakReportFlag) {
  TLinuxPlatform os;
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
    // Declared after the fake, so it is destroyed first and Platform() never refers to a dead
    // object.
    TPlatformOverride guard(fake);
    EXPECT_EQ(&Platform(), &fake);
    EXPECT_EQ(Platform().TickCount(), 12345u);
    EXPECT_EQ(Platform().DefaultLocaleId(), kLocaleEnglishUS);
    // The fake records these calls, so the test neither changes the real rounding mode nor opens a
    // browser.
    Platform().SetFpuControlWord(0x1332);
    EXPECT_TRUE(Platform().OpenUrl("http://example.org"));
    EXPECT_EQ(fake.FpuWords, std::vector<uint16_t>{0x1332});
    EXPECT_EQ(fake.OpenedUrls, std::vector<std::string>{"http://example.org"});
  }
  EXPECT_EQ(&Platform(), before);
  EXPECT_NE(dynamic_cast<TLinuxPlatform*>(&Platform()), nullptr);
}
