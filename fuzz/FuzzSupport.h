// Shared pieces of the fuzz targets: one-time start-up of the core and the rule that only the
// system's own error may leave a loader. Anything else (another exception, a crash, a leak) is a
// finding that libFuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "startup/ClassTable.h"
#include "tech/Errors.h"

namespace velk::fuzz {

inline void StartCore() { RegisterCoreClasses(); }

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// With VELK_FUZZ_VERBOSE set, prints why an input was rejected (for checking seeds by hand).
void ReportRejected(const EVelkError& e);

// Runs body; a clear EVelkError is the expected answer to a hostile input.
template <class Body>
void Guarded(Body&& body) {
  try {
    body();
  } catch (const EVelkError& e) {
    ReportRejected(e);
  }
}

// Aborts (a finding) when an invariant the target checks does not hold.
[[noreturn]] void InvariantFailed(const char* what);
#define VELK_FUZZ_CHECK(cond) \
  do {                        \
    if (!(cond)) ::velk::fuzz::InvariantFailed(#cond); \
  } while (0)

}  // namespace velk::fuzz

#define VELK_FUZZ_INIT                                                 \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {                \
    ::velk::fuzz::StartCore();                                         \
    return 0;                                                          \
  }
