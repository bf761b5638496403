// Reads arbitrary bytes as an effect's fx.json. A definition either loads
// or is refused; a loaded one plays and draws without leaving its rings, and
// its cache reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FxFuzzChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitFxFuzz();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  CFxSystem fx;
  fx.m_sName = "fuzz";
  if (!fx.ReadJson(reinterpret_cast<const char*>(data), size))
    return 0;
  const std::string bytes = FxCacheBytes(fx, "fuzz_fx_json.fx");
  CFxSystem again;
  if (!again.ReadCache("fuzz_fx_json.fx") || FxCacheBytes(again, "fuzz_fx_json2.fx") != bytes)
    abort();
  PlayFx(fx);
  return 0;
}
