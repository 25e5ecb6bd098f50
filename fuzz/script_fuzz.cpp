// Compiles and runs arbitrary script text with lowered limits. Any input must end in a clean
// compile or run error (or success): never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/ScriptEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::script;
  TScriptLimits limits;
  limits.TimeLimitMs = 100;
  limits.MaxMemory = 8 << 20;
  limits.MaxCallDepth = 200;
  limits.MaxSourceLength = 64 << 10;
  std::string_view source(reinterpret_cast<const char*>(data), size);
  try {
    auto program = CompileScript(source, limits);
    TFixedSequenceHost host({5, 1, 9}, {0.5, 0.125});
    auto globals = RunScript(*program, host, limits);
    (void)globals;
  } catch (const velk::EVelkError&) {
  }
  return 0;
}
