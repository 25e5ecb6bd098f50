// Windows-1251 <-> UTF-8 on arbitrary bytes, read both ways, with the case table.
#include "FuzzSupport.h"
#include "tech/Text.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::fuzz;
  std::string_view in = AsText(data, size);

  // As UTF-8: the lenient form always yields text; the strict one agrees with it when it succeeds,
  // and then the text comes back unchanged.
  std::string lenient = Utf8ToCp1251(in);
  std::string strict;
  if (TryUtf8ToCp1251(in, strict)) {
    VELK_FUZZ_CHECK(strict == lenient);
    VELK_FUZZ_CHECK(Cp1251ToUtf8(strict) == in);
  }

  // As Windows-1251: every byte but the one without a character survives the trip through UTF-8.
  std::string utf8 = Cp1251ToUtf8(in);
  std::string back;
  if (in.find('\x98') == std::string_view::npos) {
    VELK_FUZZ_CHECK(TryUtf8ToCp1251(utf8, back));
    VELK_FUZZ_CHECK(back == in);
  }
  VELK_FUZZ_CHECK(Utf8ToCp1251(utf8).size() == in.size());

  // Case mapping keeps the length and compares equal ignoring case.
  std::string up = UpperCase(in), low = LowerCase(in);
  VELK_FUZZ_CHECK(up.size() == in.size() && low.size() == in.size());
  VELK_FUZZ_CHECK(SameText(up, in) && CompareText(low, up) == 0);
  VELK_FUZZ_CHECK(CompareStr(in, in) == 0);
  return 0;
}
