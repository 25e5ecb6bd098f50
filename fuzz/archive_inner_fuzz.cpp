// The input is the archive's inner record (header, users, items) as it is after inflating; it is
// compressed into a valid archive record, so the fuzzer works on the users and items themselves.
#include "RecordTarget.h"
#include "model/Archive.h"
#include "tech/Zlib.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  TFastMemoryStream m;
  {
    TBagWriter w(m, "vkArcTest");
    w.WriteFormat(2);  // the stored object's part, without the old links
    w.WriteFormat(1);
    w.WriteBinaryBytes(ZlibCompress(fuzz::AsText(data, size), 1), "ArcData");
    w.Commit();
  }
  std::string record = m.ToString();
  return fuzz::LoadRecordInto<TvkArcTest>(reinterpret_cast<const uint8_t*>(record.data()), record.size());
}
