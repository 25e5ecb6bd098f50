// A new folder of its own under the system's temporary folder, for tests that write files.
#pragma once

#include <filesystem>
#include <random>
#include <string>

#include "tech/Platform.h"

namespace velk {

// "" when none could be made.
inline std::string MakeScratchDir(const std::string& prefix) {
  std::random_device device;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string dir = JoinPath(TemporaryDirectory(), prefix + "-" + std::to_string(device()));
    const int error = MakeDirectory(dir);
    if (error == 0) return dir;
    if (!IsFileExistsError(error)) break;
  }
  return {};
}

}  // namespace velk
