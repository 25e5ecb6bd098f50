// The input is the inflated payload (title, then the budgeted test and profile records); it is
// stored in a zlib stream and wrapped into a valid container, so the fuzzer works on the records
// themselves.
#include "ContainerTarget.h"

VELK_FUZZ_CONTAINER_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::fuzz;
  LoadContainer(WrappedFile().WrapStored(AsText(data, size)));
  return 0;
}
