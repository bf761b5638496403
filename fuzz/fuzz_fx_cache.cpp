// Reads arbitrary bytes as an effect's processed ".fx" cache (after a valid
// header, so the body is reached). A refused cache leaves no emitters; an
// accepted one holds only entries of the tables, writes back to the same
// bytes, and plays and draws without leaving its rings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
  std::string bytes(8, '\0');
  const int32_t header[2] = {kFxCacheVersion, static_cast<int32_t>(g_GameServices.m_uObjectKindFingerprint)};
  memcpy(&bytes[0], header, 8);
  bytes.append(reinterpret_cast<const char*>(data), size);
  // Written plainly: the file layer's synced write is not what is tested.
  FILE* file = fopen("fuzz_fx_cache.fx", "wb");
  if (!file || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || fclose(file) != 0)
    abort();
  CFxSystem fx;
  if (!fx.ReadCache("fuzz_fx_cache.fx"))
  {
    if (!fx.m_lEmitters.empty() || !fx.m_sSoundEvent.empty())
      abort();
    return 0;
  }
  for (const auto& emitter : fx.m_lEmitters)
  {
    if (!emitter || !emitter->IsValid() || emitter->m_iKind < 0 || emitter->m_iKind >= kFxEmitKinds)
      abort();
    for (const auto& process : emitter->m_lProcesses)
      if (!process || process->m_iType < 0 || process->m_iType >= kFxProcessTypes)
        abort();
  }
  if (FxCacheBytes(fx, "fuzz_fx_cache2.fx") != bytes)
    abort();
  PlayFx(fx);
  return 0;
}
