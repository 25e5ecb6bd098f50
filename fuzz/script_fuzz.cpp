// Compiles and runs arbitrary script text with lowered limits. Any input must end in a clean
// compile or run error (or success): never a crash, a hang or unbounded memory.
#include "FuzzSupport.h"
#include "script/ScriptEngine.h"

VELK_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velk::script;
  TScriptLimits limits;
  limits.TimeLimitMs = 100;
  limits.MaxMemory = 8 << 20;
  limits.MaxCallDepth = 200;
  limits.MaxSourceLength = 64 << 10;
  velk::fuzz::Guarded([&] {
    auto program = CompileScript(velk::fuzz::AsText(data, size), limits);
    TFixedSequenceHost host({5, 1, 9}, {0.5, 0.125});
    auto globals = RunScript(*program, host, limits);
    VELK_FUZZ_CHECK(globals.size() <= GlobalNames(*program).size());
  });
  return 0;
}
