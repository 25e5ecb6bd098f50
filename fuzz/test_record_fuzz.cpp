// A bag record loaded into a test (its sections, questions and modifiers).
#include "model/Section.h"
#include "RecordTarget.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return velk::fuzz::LoadRecordInto<velk::TvkTest>(data, size);
}
