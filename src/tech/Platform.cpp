// The platform's parts that are the same on every system; the system's own calls are in
// PlatformLinux.cpp and PlatformWindows.cpp.
#include "tech/Platform.h"

#include <atomic>
#include <charconv>
#include <string_view>

#include "tech/Format.h"

namespace velk {

// Parsing stops at the first non-digit, so "5.15.0-91" gives Major 5 and Minor 15, and the rest is
// ignored.
TOsVersion OsVersionFromKernelRelease(const std::string& release) {
  TOsVersion v;
  v.PlatformId = kPlatformLinux;
  const char* p = release.data();
  const char* end = p + release.size();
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
      // Folds ASCII letters only, so the prefixes passed in must be lower case.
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
  // Read as unsigned, bytes from 0x80 up pass; as signed chars they would be negative and fail the
  // test for control characters and blanks.
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string JoinSeedPieces(const std::vector<std::string>& pieces) {
  std::string text;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) text += '.';
    text += pieces[i];
  }
  return text;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.size();
  while (slash > 0 && !IsPathSeparator(path[slash - 1])) --slash;
  // Here slash is one past the last separator: "name" gives ".", "/name" gives "/", and "a/b" has
  // slash 2 and gives "a".
  if (slash == 0) return ".";
  if (slash == 1) return path.substr(0, 1);
  // "C:\name" keeps its root's separator.
  if (slash == 3 && path[1] == ':' && IsAbsolutePath(path)) return path.substr(0, 3);
  return path.substr(0, slash - 1);
}

std::string FileNameOf(const std::string& path) {
  size_t slash = path.size();
  while (slash > 0 && !IsPathSeparator(path[slash - 1])) --slash;
  return path.substr(slash);
}

std::string JoinPath(const std::string& base, const std::string& name) {
  // An absolute name replaces the base instead of being appended to it.
  if (IsAbsolutePath(name) || base.empty()) return name;
  if (IsPathSeparator(base.back())) return base + name;
  return base + "/" + name;
}

namespace {

std::atomic<IPlatform*> gPlatform{nullptr};

TSystemPlatform& SystemPlatform() {
  static TSystemPlatform platform;
  return platform;
}

}  // namespace

IPlatform& Platform() {
  IPlatform* p = gPlatform.load();
  // A null pointer stands for the system platform, which is built on first use.
  return p != nullptr ? *p : SystemPlatform();
}

// Returns the platform in force before, never null, so a caller can restore it by passing it back.
// The pointer is only stored, so the object must outlive its use here.
IPlatform* SetPlatform(IPlatform* platform) {
  IPlatform* previous = gPlatform.exchange(platform);
  return previous != nullptr ? previous : &SystemPlatform();
}

// The source gives up the handle, leaving a single owner to close it.
TOsFile::TOsFile(TOsFile&& other) noexcept : Handle_(other.Handle_), Error_(other.Error_) { other.Handle_ = kNone; }

TOsFile& TOsFile::operator=(TOsFile&& other) noexcept {
  // Without this test, self-assignment would close the very handle being kept.
  if (this != &other) {
    Close();
    Handle_ = other.Handle_;
    Error_ = other.Error_;
    other.Handle_ = kNone;
  }
  return *this;
}

TOsFile::~TOsFile() { Close(); }

}  // namespace velk
