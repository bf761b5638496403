// STAND-IN: see Kestrune_Randomizer.h.
#include "Kestrune_Randomizer.h"

#include <cstring>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Str.h"

bool ParseObjectHandle(const char* text, const CLevel& mapLevel, int32_t& handle)
{
  const char* colon = text ? strrchr(text, ':') : nullptr;
  if (!colon || colon == text || !colon[1])
    return false;
  const std::string level(text, static_cast<size_t>(colon - text));
  const int id = StrToInt(std::string(colon + 1));
  if (id <= 0 || id > 0xFFFF)
    return false;
  for (const std::shared_ptr<CObject>& object : mapLevel.m_lObjects)
  {
    const auto* area = dynamic_cast<const CObject_Map_Area*>(object.get());
    if (area && area->m_sLevel == level && area->m_iId > 0 && area->m_iId <= 0x7FFF)
    {
      handle = area->m_iId << 16 | id;
      return true;
    }
  }
  return false;
}
