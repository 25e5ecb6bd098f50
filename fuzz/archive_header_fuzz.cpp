// A bag record loaded into an archive header: both formats, section and question headers, the
// full section names built from the parent links.
#include "model/Archive.h"
#include "RecordTarget.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return velk::fuzz::LoadRecordInto<velk::TvkArcHeader>(data, size);
}
