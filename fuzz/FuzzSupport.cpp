/*
 * Reports rejected inputs on stderr when asked to, and turns a broken invariant into a message
 * followed by an abort.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include "tech/Text.h"

namespace velk::fuzz {

void ReportRejected(const EVelkError& e) {
  // The environment is read once, on the first rejection.
  static const bool verbose = std::getenv("VELK_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "rejected: %s\n", Cp1251ToUtf8(e.Message()).c_str());
}

void InvariantFailed(const char* what) {
  std::fprintf(stderr, "fuzz invariant failed: %s\n", what);
  std::abort();
}

}  // namespace velk::fuzz
