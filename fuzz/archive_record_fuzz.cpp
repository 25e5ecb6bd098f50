// A bag record loaded into an archive of a finished administration (its compressed inner record
// of header, users and items included).
#include "RecordTarget.h"
#include "model/Archive.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return velk::fuzz::LoadRecordInto<velk::TvkArcTest>(data, size);
}
