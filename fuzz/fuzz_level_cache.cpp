// Reads arbitrary bytes as a level's binary cache. Checks that a cache the
// reader takes is exactly the cache the level writes back (so nothing was
// read past the end, skipped or made up), and that a refused one leaves the
// level empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"

namespace
{
// The seeds carry this object-kind fingerprint rather than the program's, so
// that they stay readable while the kinds change.
constexpr uint32_t kSeedFingerprint = 0x5EED0003u;

CLevel* g_pLevel = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  g_GameServices.m_uObjectKindFingerprint = kSeedFingerprint;
  g_pLevel = new CLevel();
  g_pLevel->m_sName = "fuzz";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  CLevel& level = *g_pLevel;
  if (!level.ReadCacheData(data, static_cast<int>(size), "fuzz"))
  {
    if (!level.m_lObjects.empty() || level.m_iMinX || level.m_iMinY || level.m_iMaxX || level.m_iMaxY ||
        level.m_iNextObjectId != 1)
      abort();
    return 0;
  }
  CByteStream written;
  level.WriteCacheData(written);
  if (static_cast<size_t>(written.Cursor()) != size || (size > 0 && memcmp(written.Data(), data, size) != 0))
    abort();
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    if (object->m_pLevel != &level || object->m_iKind < 0 || object->m_iKind >= kObjectKindCount)
      abort();
  }
  return 0;
}
