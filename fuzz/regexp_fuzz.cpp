// Regular expressions: compile and match. Byte 0 chooses case folding, byte 1 the length of the
// expression that follows; the rest is the text. A compile error and a limit are clear errors, and
// a second match gives the same answer.
#include <string>

#include "FuzzSupport.h"
#include "questions/RegExp.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk;
  using namespace velk::fuzz;
  if (size < 2) return 0;
  bool caseSensitive = (data[0] & 1) != 0;
  size_t n = std::min<size_t>(data[1], size - 2);
  std::string expression(reinterpret_cast<const char*>(data + 2), n);
  std::string_view text = AsText(data + 2 + n, size - 2 - n);
  Guarded([&] {
    auto p = CreateRegExpProcessor(expression, 1, int(expression.size()), caseSensitive);
    int first = -1, second = -1;
    std::string err1, err2;
    try {
      first = p->IsMatch(text);
    } catch (const EVelkError& e) {
      err1 = e.Message();
    }
    try {
      second = p->IsMatch(text);
    } catch (const EVelkError& e) {
      err2 = e.Message();
    }
    VELK_FUZZ_CHECK(first == second && err1 == err2);
  });
  return 0;
}
