// STAND-IN: see Kestrune_ObjectMapArea.h.
#include "Objects/Kestrune_ObjectMapArea.h"

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"

std::string GetMapAreaLevelName(CObject& area)
{
  // The editor's rows name every stored property of whatever class the
  // area has, so a class with a "level" property is read without knowing it.
  CSerializer serializer;
  serializer.Clear();
  serializer.m_iMode = CSerializer::Mode_PropertyList;
  serializer.m_pTargetObject = &area;
  area.Serialize(serializer);
  for (const CPropertyEntry& row : serializer.m_lProperties)
  {
    if (row.m_sKey == "level")
      return row.m_sValue;
  }
  return std::string();
}

CIntRect GetMapAreaLevelRect(const CObject& area) { return area.GetBounds(); }

CIntRect GetMapAreaBox(const CObject& area) { return area.GetBounds(); }

void DeliverLevelTriggers(CMapArea&, CLevel&) {}

void UpdateMapInfo(CMapArea&, CLevel&) {}

std::recursive_mutex& GetProgressLock()
{
  static std::recursive_mutex s_Lock;
  return s_Lock;
}
