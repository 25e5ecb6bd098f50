// The input is what lies between the magic and the length word (the zlib stream); the length word
// and the digest are computed, so every input passes the integrity checks and reaches the inflater.
#include "ContainerTarget.h"

VELK_FUZZ_CONTAINER_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::fuzz;
  LoadContainer(WrappedFile().Wrap(AsText(data, size)));
  return 0;
}
