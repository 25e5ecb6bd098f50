// Typed-answer matching: an answer pattern record (any registered pattern class, composites
// included) and an answer. Bytes 0-1 give the answer's length (little-endian), the answer follows,
// the rest is the pattern record. A match grants a quality between 0 and 1.
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "questions/TextPatterns.h"
#include "tech/Bag.h"
#include "tech/ClassReg.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::fuzz;
  if (size < 2) return 0;
  size_t n = std::min<size_t>(size_t(data[0]) | size_t(data[1]) << 8, size - 2);
  std::string answer(reinterpret_cast<const char*>(data + 2), n);
  std::string_view record = AsText(data + 2 + n, size - 2 - n);
  Guarded([&] {
    TBytesStream s(record);
    TBagReader r(s, int64_t(record.size()));
    std::unique_ptr<TTextPattern> pattern = CreateRegistered<TTextPattern>(r.ClassName());
    LoadStorable(*pattern, r);
    r.Commit();
    pattern->GetText();
    Guarded([&] {
      float q = pattern->Match(answer);
      VELK_FUZZ_CHECK(q >= 0.0f && q <= 1.0f);
    });
    pattern->ReplaceText("a", "bc");
    float q = pattern->Match(answer);
    VELK_FUZZ_CHECK(q >= 0.0f && q <= 1.0f);
  });
  return 0;
}
