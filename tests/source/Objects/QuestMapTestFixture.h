#pragma once
// The fixture world map tests/fixtures/levels/quest_map registered as
// "quest_map" for the level "specials" (area 2 shows it, area 3 another
// level), with the quest texts of the game, fog art over kQuestFogRect and
// quest records filled in by the tests.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_QuestRecord.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "SpecialsTestFixture.h"
#include "Vantro/_Win32/System_Win32.h"

constexpr int32_t kQuestAreaHere = 2; // shows "specials", pos 4000,2000, local centre 500,300
constexpr int32_t kQuestAreaFar = 3;  // shows "far_isle", pos 12000,6000
constexpr AkGameObjectID kQuestSoundObject = 1;
// 100 world-map pixels per grid cell each way.
constexpr CFloatRect kQuestFogRect{0.0f, 0.0f, 19200.0f, 10200.0f};

inline CQuestRecord QuestRecord(int32_t id, const char* name, int32_t x, int32_t y)
{
  CQuestRecord record;
  record.m_iId = id;
  record.m_sName = name;
  record.m_iX = x;
  record.m_iY = y;
  return record;
}

class QuestMapTestBase : public SpecialsTestBase
{
protected:
  void SetUpQuestMap()
  {
    SetUpSpecials({kQuestSoundSideCompleted, kQuestSoundMainCompleted});
    AK::SoundEngine::RegisterGameObj(kQuestSoundObject, "global");
    m_upGame = std::make_unique<CKestrune>(&m_System);
    // The fixture's sound, not the application's.
    g_GameServices.m_pSound = &m_Sound;
    m_System.m_bBatch = 1;
    auto table = std::make_shared<CStringTableRes>();
    const std::string text = "ferry;Take the ferry\nferry_2;Ride it across\nbridge;Mend the bridge\n"
                             "q1;One\nq2;Two\nq3;Three\nq4;Four\nq5;Five\nlook;Look around\nquiet;Quiet\n";
    table->Parse(text.data(), text.size());
    m_upGame->m_Localization.m_aspEnglish[kTextQuests] = table;
    GetQuestProgress() = CQuestProgress();
    GetGameState().m_SaveState.ResetMapReveal();
    m_Clouds.m_Area = kQuestFogRect;
    GetGameState().m_pMapClouds = &m_Clouds;
    ASSERT_NO_FATAL_FAILURE(PutMap());
  }
  void TearDown() override
  {
    GetGameState().m_pMapClouds = nullptr;
    GetQuestProgress() = CQuestProgress();
    GetGameState().m_SaveState.Join();
    GetGameState().m_SaveState.Reset("");
    SpecialsTestBase::TearDown();
    m_upGame.reset();
  }

  // Registered as "quest_map", as the level's set-up finds it.
  void PutMap()
  {
    m_WorldMap.m_pHandler = std::make_unique<CKestrune_ResourceHandler>();
    g_GameServices.m_pResourceHandler = m_WorldMap.m_pHandler.get();
    auto map = std::make_shared<CPreparedMapLevel>();
    m_WorldMap.m_pHandler->RegisterResource(map.get(), kKindLevel, "quest_map", 0, true);
    std::ifstream in(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/quest_map/level.json");
    std::stringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    ASSERT_TRUE(map->CreateObjects(document["objects"]));
    map->ResetRuntime();
    for (int32_t id : {kQuestAreaHere, kQuestAreaFar})
    {
      auto* area = dynamic_cast<CObject_Map_Area*>(map->FindById(id, true));
      ASSERT_TRUE(area) << id;
      map->m_lMapAreas.push_back(area);
    }
    m_WorldMap.m_spMap = map;
  }
  CObject_Map_Area& Area(int32_t id) { return *dynamic_cast<CObject_Map_Area*>(Map()->FindById(id, true)); }
  CLevel* Map() { return m_WorldMap.m_spMap.get(); }
  // A record's world-map point is its point moved by its area's position
  // less its local centre: (3500, 1700) for area 2.
  void Add(int32_t area, const CQuestRecord& record) { Area(area).m_lQuestDestinations.push_back(record); }

  // The active quests as "name_phase".
  static std::vector<std::string> Active()
  {
    std::vector<std::string> names;
    for (const CActiveQuest& quest : GetQuestProgress().m_lActive)
      names.push_back(quest.m_sName + "_" + std::to_string(quest.m_iPhase));
    return names;
  }

  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CGfxItem m_Clouds;
};
