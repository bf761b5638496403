#pragma once
// World-map areas for the level handler's and the level drawing's tests:
// an area object that stores what the map_area kind will ("level",
// "local_center", "local_gfx_bound", "size", "manual_loading", "beelines"),
// and the sample levels under data/levels/ copied into a test's working
// folder with their world map's areas made of it.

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
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/JsonNode.h"
#include "Vantro/ValueText.h"

constexpr int32_t kTestKindMapArea = 101;

// A beeline's style: flag names joined with "+" as the map's JSON has them,
// or the flags as a number.
inline uint32_t ReadBeelineStyle(const rapidjson::Value& value)
{
  if (value.IsUint())
    return value.GetUint();
  const char* const names[] = {"jungle", "springs", "caves", "peak"};
  uint32_t flags = 0;
  const std::string text = value.IsString() ? value.GetString() : "";
  for (size_t start = 0, end; start <= text.size(); start = end + 1)
  {
    end = std::min(text.find('+', start), text.size());
    for (uint32_t i = 0; i < 4; ++i)
      if (text.compare(start, end - start, names[i]) == 0)
        flags |= 1u << i;
  }
  return flags;
}

class CTestMapArea : public CObject_NodeBase
{
public:
  void Serialize(CSerializer& s) override
  {
    CObject_NodeBase::Serialize(s);
    PropString(s, "level", &m_sLevel, "");
    PropIntPair(s, "local_center", &m_LocalCenter, CIntPair{0, 0});
    PropString(s, "local_gfx_bound", &m_sLocalBound, "");
    PropIntPair(s, "size", &m_Size, CIntPair{32, 32});
    PropBool(s, "manual_loading", &m_bManualLoading, false);
    if (s.m_iMode == CSerializer::Mode_WriteJson && s.m_pJsonValue && !m_lBeelines.empty())
    {
      rapidjson::Value list(rapidjson::kArrayType);
      for (const CMapBeeline& beeline : m_lBeelines)
      {
        rapidjson::Value entry(rapidjson::kObjectType);
        const std::string pos = std::to_string(beeline.m_Pos.x) + "," + std::to_string(beeline.m_Pos.y);
        entry.AddMember("pos", rapidjson::Value(pos.c_str(), *s.m_pJsonAllocator), *s.m_pJsonAllocator);
        entry.AddMember("style", beeline.m_uStyle, *s.m_pJsonAllocator);
        entry.AddMember("sequence", beeline.m_iSequence, *s.m_pJsonAllocator);
        list.PushBack(entry, *s.m_pJsonAllocator);
      }
      s.m_pJsonValue->AddMember("beelines", list, *s.m_pJsonAllocator);
    }
    if (s.m_iMode == CSerializer::Mode_ReadJson && s.m_pJsonValue)
    {
      auto found = s.m_pJsonValue->FindMember("beelines");
      if (found != s.m_pJsonValue->MemberEnd() && found->value.IsArray())
      {
        for (const rapidjson::Value& entry : found->value.GetArray())
        {
          CMapBeeline beeline;
          ParseIntPair(beeline.m_Pos, entry["pos"].GetString(), ',');
          beeline.m_uStyle = ReadBeelineStyle(entry["style"]);
          beeline.m_iSequence = entry["sequence"].GetInt();
          m_lBeelines.push_back(beeline);
        }
      }
    }
  }
  // The level's rectangle on the world map, which the area's own box is too
  // until the map_area kind tells them apart.
  CIntRect GetBounds() const override
  {
    CIntRect local;
    ParseIntRect(local, m_sLocalBound.c_str(), ',');
    const int32_t dx = m_iX - m_LocalCenter.x;
    const int32_t dy = m_iY - m_LocalCenter.y;
    return CIntRect{local.left + dx, local.top + dy, local.right + dx, local.bottom + dy};
  }

  // The area of the level at the map position, its rectangle given in
  // world-map pixels.
  static std::shared_ptr<CTestMapArea> Make(CLevel& map, int32_t id, const char* level, const CIntRect& onMap)
  {
    auto area = std::make_shared<CTestMapArea>();
    area->m_iKind = kTestKindMapArea;
    area->m_iId = id;
    area->m_pLevel = &map;
    area->m_sLevel = level;
    area->m_iX = (onMap.left + onMap.right) / 2;
    area->m_iY = (onMap.top + onMap.bottom) / 2;
    char text[256];
    area->m_sLocalBound = FormatIntRect(text, CIntRect{onMap.left - area->m_iX, onMap.top - area->m_iY,
                                                       onMap.right - area->m_iX, onMap.bottom - area->m_iY});
    return area;
  }

  std::string m_sLevel;
  CIntPair m_LocalCenter;
  std::string m_sLocalBound; // left,top,width,height around the local centre
  CIntPair m_Size{32, 32};
  bool m_bManualLoading = false;
  std::vector<CMapBeeline> m_lBeelines;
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
