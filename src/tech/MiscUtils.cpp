#include "tech/MiscUtils.h"

#include <pthread.h>

#include "tech/Errors.h"
#include "tech/Resources.h"

namespace velk {

namespace {

constexpr int64_t kStackReserve = 0xA0000;  // 640 KiB
constexpr int kDepthRes = 1001;  // a text without a number of its own in the string table

// Lowest usable address of the calling thread's stack, measured once per thread.
uintptr_t StackLow() {
  thread_local uintptr_t low = [] {
    pthread_attr_t attr;
    uintptr_t result = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0) result = reinterpret_cast<uintptr_t>(addr);
      pthread_attr_destroy(&attr);
    }
    return result;
  }();
  return low;
}

}  // namespace

int64_t StackRemaining() {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t low = StackLow();
  if (low == 0 || here < low) return INT64_MAX;
  return int64_t(here - low);
}

void CheckStackDepth() {
  if (StackRemaining() < kStackReserve) throw EVelkError(LoadResString(kDepthRes));
}

}  // namespace velk
