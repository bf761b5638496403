#pragma once
// World-map areas for the level handler's and the level drawing's tests:
// map areas placed by the rectangle of their level, and the sample levels
// under data/levels/ copied into a test's working folder with their world
// map's areas made of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/JsonNode.h"
#include "Vantro/ValueText.h"

constexpr int32_t kTestKindMapArea = kKindMapArea;

// A map area made from the rectangle its level covers on the world map.
class CTestMapArea : public CObject_Map_Area
{
public:
  // The area of the level at the map position, its rectangle given in
  // world-map pixels; the area's own box covers the same rectangle.
  static std::shared_ptr<CTestMapArea> Make(CLevel& map, int32_t id, const char* level, const CIntRect& onMap)
  {
    auto area = std::make_shared<CTestMapArea>();
    area->m_iKind = kTestKindMapArea;
    area->m_iId = id;
    area->m_pLevel = &map;
    area->m_sLevel = level;
    area->m_iX = (onMap.left + onMap.right) / 2;
    area->m_iY = (onMap.top + onMap.bottom) / 2;
    area->m_LocalGfxBound = CIntRect{onMap.left - area->m_iX, onMap.top - area->m_iY, onMap.right - area->m_iX,
                                     onMap.bottom - area->m_iY};
    area->m_Size = CIntPair{(onMap.right - onMap.left) / 2, (onMap.bottom - onMap.top) / 2};
    return area;
  }
};

// Puts the area into the map level in place of the object of its id (or at
// the end) and into the map's area list.
inline void InstallMapArea(CLevel& map, const std::shared_ptr<CTestMapArea>& area)
{
  bool replaced = false;
  for (std::shared_ptr<CObject>& object : map.m_lObjects)
  {
    if (object->m_iId == area->m_iId)
    {
      object = area;
      replaced = true;
    }
  }
  if (!replaced)
    map.m_lObjects.push_back(area);
  std::erase_if(map.m_lMapAreas, [&](CObject* each) { return each->m_iId == area->m_iId; });
  map.m_lMapAreas.push_back(area.get());
}

// Every map_area entry of the level file becomes a test area of the map.
inline void InstallMapAreasFromFile(CLevel& map, const std::string& path)
{
  const std::string text = CTestWorkingDir::Get(path);
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, text.c_str(), text.size()));
  for (const rapidjson::Value& entry : document["objects"].GetArray())
  {
    if (std::string(entry["type"].GetString()) != "map_area")
      continue;
    auto area = std::make_shared<CTestMapArea>();
    area->m_iKind = kTestKindMapArea;
    area->m_pLevel = &map;
    CSerializer serializer;
    serializer.m_iMode = CSerializer::Mode_ReadJson;
    serializer.m_pTargetObject = area.get();
    serializer.m_pJsonValue = const_cast<rapidjson::Value*>(&entry);
    area->Serialize(serializer);
    InstallMapArea(map, area);
  }
}

// The sample levels copied into the working folder.
inline void CopySampleLevels()
{
  for (const char* name : {"_main_map", "meadow_west", "meadow_east"})
  {
    const std::string path = std::string("data/levels/") + name + "/level.json";
    CTestWorkingDir::Put(path, CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + path));
  }
}

// The sample world map loaded with its areas; the neighbours then find
// their places on it as they load.
inline std::shared_ptr<CLevel> LoadSampleWorldMap(CKestrune_ResourceHandler& handler)
{
  std::shared_ptr<CLevel> map = GetLevelResource(&handler, "_main_map", true);
  if (map->GetLoadState() == kResourceLoaded)
    InstallMapAreasFromFile(*map, "data/levels/_main_map/level.json");
  return map;
}
