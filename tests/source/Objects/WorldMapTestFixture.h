#pragma once
// A world map for a fixture level, built in memory and registered with the
// game's resource handler, so that the level's set-up finds its area there
// as in the game once the level's info names the map.

#include <memory>
#include <string>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/JsonNode.h"

// A world-map level that holds what the test built into it, never read from a file.
class CPreparedMapLevel : public CLevel_Kestrune
{
public:
  bool Load() override { return true; }
};

class CTestWorldMap
{
public:
  // The level's info naming the world map (id 98 among the level's objects).
  static std::string LevelInfo(const std::string& map)
  {
    return R"({"type":"levelinfo","id":98,"map":")" + map + "\"}";
  }

  // The world map of that name with one area (id 2) showing the level of
  // that name; null when it could not be built.
  CObject_Map_Area* Put(const std::string& map, const std::string& level)
  {
    m_pHandler = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_pHandler.get();
    auto mapLevel = std::make_shared<CPreparedMapLevel>();
    m_pHandler->RegisterResource(mapLevel.get(), kKindLevel, map.c_str(), 0, true);
    const std::string text = R"({"objects":[{"type":"levelinfo","id":1,"leveltype":"map"},)"
                             R"({"type":"map_area","id":2,"pos":"4000,2000","level":")" +
                             level + "\"}]}";
    rapidjson::Document document;
    if (!JsonParseText(document, text.data(), text.size()) || !mapLevel->CreateObjects(document["objects"]))
      return nullptr;
    mapLevel->ResetRuntime();
    auto* area = dynamic_cast<CObject_Map_Area*>(mapLevel->FindById(2, true));
    if (area)
      mapLevel->m_lMapAreas = {area};
    m_spMap = mapLevel;
    return area;
  }

  // The level leaves the map, the map goes and the game's resource handler
  // is ours no longer.
  void Remove(CLevel& level)
  {
    level.m_pMapArea = nullptr;
    level.m_spMapLevel.reset();
    m_spMap.reset();
    if (m_pHandler)
    {
      if (g_GameServices.m_pResourceHandler == m_pHandler.get())
        g_GameServices.m_pResourceHandler = nullptr;
      m_pHandler.reset();
    }
  }

  std::unique_ptr<CKestrune_ResourceHandler> m_pHandler;
  std::shared_ptr<CLevel> m_spMap;
};
