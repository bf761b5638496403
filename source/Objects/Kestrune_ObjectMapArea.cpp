// STAND-IN: see Kestrune_ObjectMapArea.h.
#include "Objects/Kestrune_ObjectMapArea.h"

#include <algorithm>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Image.h"

void CObject_Map_Area::Serialize(CSerializer& s)
{
  CObject_NodeBase::Serialize(s);
  PropIntPair(s, "size", &m_Size, CIntPair{32, 32});
  PropIntPair(s, "local_center", &m_LocalCenter, CIntPair{0, 0});
  PropString(s, "local_gfx_bound", &m_sLocalGfxBound, "");
  PropString(s, "level", &m_sLevel, "");
  PropBool(s, "global_simulation", &m_bGlobalSimulation, false);
  PropBool(s, "manual_loading", &m_bManualLoading, false);
  PropColor(s, "geometry_color", &m_uGeometryColor, 0xFFFFFFFFu);
}

void CObject_Map_Area::LoadThumbnails()
{
  if (m_bThumbnailsRequested || m_sLevel.empty())
    return;
  m_bThumbnailsRequested = true;
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler)
    return;
  const std::string folder = "levels/" + m_sLevel;
  m_spArtThumbnail = GetImageResource(*handler, (folder + "/thumb_gfx").c_str(), 0x200 | ImageFlag_LoadQuiet);
  m_spGeometryThumbnail = GetImageResource(*handler, (folder + "/thumb_geo").c_str(), 0x200 | ImageFlag_LoadQuiet);
}

CIntRect CObject_Map_Area::GetBounds() const
{
  CIntRect local;
  ParseIntRect(local, m_sLocalGfxBound.c_str(), ',');
  const int32_t dx = m_iX - m_LocalCenter.x;
  const int32_t dy = m_iY - m_LocalCenter.y;
  return CIntRect{local.left + dx, local.top + dy, local.right + dx, local.bottom + dy};
}

const std::string& GetMapAreaLevelName(CObject& area)
{
  // Read every frame for every area: the kind's own member, no property pass.
  if (const auto* typed = dynamic_cast<const CObject_Map_Area*>(&area))
    return typed->m_sLevel;
  // The editor's rows name every stored property of whatever class the
  // area has, so a class with a "level" property is read without knowing it.
  thread_local std::string t_sRead;
  t_sRead.clear();
  CSerializer serializer;
  serializer.Clear();
  serializer.m_iMode = CSerializer::Mode_PropertyList;
  serializer.m_pTargetObject = &area;
  area.Serialize(serializer);
  for (const CPropertyEntry& row : serializer.m_lProperties)
  {
    if (row.m_sKey == "level")
    {
      t_sRead = row.m_sValue;
      break;
    }
  }
  return t_sRead;
}

CIntRect GetMapAreaLevelRect(const CObject& area) { return area.GetBounds(); }

CIntRect GetMapAreaBox(const CObject& area) { return area.GetBounds(); }

void DeliverLevelTriggers(CMapArea&, CLevel&) {}

void UpdateMapInfo(CMapArea&, CLevel&) {}

std::recursive_mutex& GetProgressLock() { return GetGameState().m_SaveState.m_ProgressMutex; }

CObject_Map_Area* FindMapAreaObject(const CLevel& level)
{
  if (!level.m_pMapArea || !level.m_spMapLevel)
    return nullptr;
  return dynamic_cast<CObject_Map_Area*>(level.m_spMapLevel->FindById(level.m_pMapArea->m_iId, true));
}

void AddToMapDoneSet(const CLevel& level, MapDoneSet set, int32_t id)
{
  CObject_Map_Area* area = FindMapAreaObject(level);
  if (!area)
    return;
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  std::vector<int32_t>& done = area->m_alDoneSets[set];
  if (std::find(done.begin(), done.end(), id) == done.end())
    done.push_back(id);
}

std::vector<int32_t> GetMapDoneSet(const CLevel& level, MapDoneSet set)
{
  CObject_Map_Area* area = FindMapAreaObject(level);
  if (!area)
    return {};
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  return area->m_alDoneSets[set];
}
