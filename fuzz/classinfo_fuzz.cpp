// The class-info text parser on arbitrary text: every category and property it keeps must be
// found again by name.
#include "FuzzSupport.h"
#include "tech/ClassReg.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::fuzz;
  Guarded([&] {
    auto d = ParseClassInfo("vkFuzz", AsText(data, size));
    for (int i = 0; i < d->CategoryCount(); ++i) {
      const TCategoryDescriptor& c = d->Category(i);
      VELK_FUZZ_CHECK(d->FindCategory(c.Name()) == &c);
      for (int j = 0; j < c.PropertyCount(); ++j) {
        const TPropertyDescriptor& p = c.Property(j);
        VELK_FUZZ_CHECK(c.FindProperty(p.Name) == &p);
        VELK_FUZZ_CHECK(d->FindValue(c.Name(), p.Name) == &p.Value);
      }
    }
  });
  return 0;
}
