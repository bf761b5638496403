#pragma once
// A fixture level for the special props: loaded through the real loader
// with the slot's saved state, set up and entered as the current level,
// stepped by the game step; a recorder object (id 99) writes down the
// inputs the props' outputs reach, and every sound the props post is an
// event of a loaded bank.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "WorldMapTestFixture.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/JsonNode.h"

class CSpecialsRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override { names.insert(names.end(), {"done", "full"}); }
  std::vector<std::string> m_lInputs;
};

using SpecialsInputs = std::vector<std::string>;

class SpecialsTestBase : public BallTestBase
{
protected:
  static constexpr int32_t kRecorderId = 99;

  void SetUpSpecials(const std::vector<uint32_t>& soundIds)
  {
    BallTestBase::SetUp();
    ResetGameStateForTest();
    g_GameServices.m_pSound = &m_Sound;
    g_GameServices.m_pCurrentLevel = &m_Level;
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    CSoundBankData bank;
    bank.m_uId = 12;
    for (uint32_t id : soundIds)
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("specials", bank);
    g_GameServices.m_fDebugGravity = 1100.0f;
    GetGameState().m_SaveState.ClearLevelStates();
    GetItemList() = CItemList();
  }

  void TearDown() override
  {
    m_WorldMap.Remove(m_Level);
    GetGameState().m_spCurrentLevel.reset();
    ResetGameStateForTest();
    GetGameState().m_SaveState.ClearLevelStates();
    GetItemList() = CItemList();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    GetGameState().m_UseFocus.Reset();
    m_Level.m_pMapArea = nullptr;
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    m_Level.m_sName = "specials";
    ASSERT_TRUE(m_Level.CreateObjects(document["objects"]));
    m_Recorder = std::make_shared<CSpecialsRecorder>();
    m_Recorder->m_iId = kRecorderId;
    m_Recorder->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(m_Recorder);
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    GetGameState().m_SaveState.RestoreLevelState(m_Level);
    m_Level.SetUp();
    m_Level.Start();
    m_Level.Activate();
    m_Level.Enter();
    ASSERT_EQ(m_Level.m_iActivityState, kLevelCurrent);
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }

  // The world map that the level's info names (kWorldMapInfo among the
  // level's objects): one area (id 2) showing the level, found by the
  // level's set-up through the game's resource handler, as in the game.
  static inline const std::string kWorldMapInfo = CTestWorldMap::LevelInfo("specials_world");
  CObject_Map_Area* PutOnWorldMap() { return m_WorldMap.Put("specials_world", "specials"); }

  // The level's saved state as the slot keeps it.
  void StoreSaveState()
  {
    rapidjson::Document document;
    document.SetObject();
    for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
    {
      rapidjson::Value state(rapidjson::kObjectType);
      CSerializer serializer;
      serializer.m_iMode = CSerializer::Mode_WriteJson;
      serializer.m_pTargetObject = object.get();
      serializer.m_pJsonValue = &state;
      serializer.m_pJsonAllocator = &document.GetAllocator();
      object->SerializeSaveState(serializer);
      if (state.MemberCount() > 0)
        document.AddMember(rapidjson::Value(std::to_string(object->m_iId).c_str(), document.GetAllocator()), state,
                           document.GetAllocator());
    }
    GetGameState().m_SaveState.SetLevelStateText(m_Level.m_sName, JsonToString(document));
  }

  // Saved, rebuilt from the slot and entered again; the area, when given,
  // is the level's place on the world map again before the entry (a level
  // on a world map finds its area again itself).
  void SaveAndReload(CObject_Map_Area* area = nullptr)
  {
    StoreSaveState();
    GetGameState().m_UseFocus.Reset();
    m_Level.Reload();
    if (area)
      m_Level.m_pMapArea = area;
    m_Level.Enter();
  }

  static void Frame(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      GetGameState().Step();
    }
  }

  std::vector<uint32_t> PostedOn(CObject* object)
  {
    return Posted(static_cast<AkGameObjectID>(static_cast<int64_t>(m_Level.m_SoundHandler.GetGameObject(object).m_iId)));
  }

  template <class T>
  T* Find(int32_t id)
  {
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  std::shared_ptr<CSpecialsRecorder> m_Recorder;
  CTestWorldMap m_WorldMap;
};
