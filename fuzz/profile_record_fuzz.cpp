// A bag record loaded into a test profile.
#include "model/Profile.h"
#include "RecordTarget.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return velk::fuzz::LoadRecordInto<velk::TvkTestProfile>(data, size);
}
