// The container loader on the raw bytes of a file (almost every input stops at the digest).
#include "ContainerTarget.h"

VELK_FUZZ_CONTAINER_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::fuzz::LoadContainer(velk::fuzz::AsText(data, size));
  return 0;
}
