// Shared helpers: the recursion guard, the sort helper and the text helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// Fails with "Превышена допустимая глубина вложенности." when less than 640 KiB of the calling
// thread's stack remain below the current frame. Called first in every recursive walk.
void CheckStackDepth();
// Bytes of stack left below the caller's frame (for tests and diagnostics).
int64_t StackRemaining();

}  // namespace velk
