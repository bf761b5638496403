// STAND-IN: see Kestrune_Randomizer.h.
#include "Kestrune_Randomizer.h"

#include <cstring>
#include <ctime>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Render.h"
#include "Vantro/Str.h"

void CRandomizer::NewSeed()
{
  // The main menu makes a seed for its empty slots: while an input
  // recording runs or plays, the clock would set the program's generator
  // apart from the recorded one, so the recording's own state stands in.
  CFrameServices& services = GetFrameServices();
  const bool recorded = services.IsRecordingInput() || services.IsPlayingInput();
  uint32_t t = recorded ? g_uMinstdState % 2147483647u
                        : static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) & 0xFFFFFFFFu) % 2147483647u;
  if (t == 0)
    t = 1;
  g_uMinstdState = t;
  m_iSeed = static_cast<int32_t>(MinstdNext() % 900000u + 100000u);
}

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
