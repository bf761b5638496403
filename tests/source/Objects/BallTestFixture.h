#pragma once
// A running current level for the ball's tests: its physics world, its
// sound handler on the real sound engine and a bank in which every sound
// id of the ball is an event that plays nothing. Such a post keeps its
// playing id until the next mixed frame, so the ids still alive on a game
// object are the events posted on it since the last mix, in order: the
// recording sound double.

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/Platform/SoundTestFiles.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "FxSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "UI/Kestrune_Hud.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"

// Every sound id the ball and its spawner post.
inline std::vector<uint32_t> BallSoundEvents()
{
  return {kBallSoundRollingStop,     kBallSoundRollingWalk,    kBallSoundRolling,       kBallSoundImpact,
          kBallSoundImpactSecond,    kBallSoundUnderwaterEnter, kBallSoundUnderwaterLeave, kBallSoundWaterEnter,
          kBallSoundWaterLeave,      kBallSoundInWater,        kBallSoundOutOfWater,    kBallSoundOtherBallDestroyed,
          kSoundEventStopObject};
}

class BallTestBase : public CSoundTestFixture
{
protected:
  static constexpr AkGameObjectID kMainBallObject = 2;

  static void SetUpTestSuite() { InitObjectDefs(false); }

  void SetUp() override
  {
    Start();
    LoadSilentBank("ball", 7, BallSoundEvents());
    AK::SoundEngine::RegisterGameObj(kMainBallObject, "main_ball");
    ResetGlobals();
    g_GameServices.m_pSound = &m_Sound;
    g_GameServices.m_pCurrentLevel = &m_Level;
    // Sounds are placed against the camera: one at scale 1 from the origin.
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    LogTailClear();
  }

  void TearDown() override
  {
    m_Level.ResetRuntime();
    ResetGlobals();
    CSoundTestFixture::TearDown();
  }

  // A bank of the id, loaded under the name, in which each of the sound ids
  // is an event that plays nothing.
  void LoadSilentBank(const std::string& name, uint32_t bankId, const std::vector<uint32_t>& events)
  {
    CSoundBankData bank;
    bank.m_uId = bankId;
    for (uint32_t id : events)
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank(name, bank);
  }

  // The whole game state reset, with the fixture's sound, level and camera
  // put back: for fixtures stepped by the game step.
  void ResetGameStateKeepingFixture()
  {
    ResetGameStateForTest();
    g_GameServices.m_pSound = &m_Sound;
    g_GameServices.m_pCurrentLevel = &m_Level;
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  }

  static void ResetGlobals()
  {
    ResetServicesForTest();
    GetProgress() = CProgressRecord();
    GetRenderResources() = CKestrune_RenderResources();
    GetHudFollowers() = CHudFollowers();
    g_BallSettings = CBallSettings();
    for (int i = 0; i < kSlugSlotCount; ++i)
      GetSlugSlots()[i] = CSlugOnBallSlot();
  }

  // The level as a running, current level with a world of the given gravity
  // (pixels per second squared) and the level as its contact listener.
  void StartLevel(CLevel& level, float gravity = 1100.0f)
  {
    level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, gravity * kMetresPerPixel));
    level.m_pWorld->SetContactListener(&level);
    level.m_SoundHandler.m_pSound = &m_Sound;
    level.m_SoundHandler.m_iBaseId = CKestrune_SoundHandler::BaseIdOfLevel(level.m_sName.c_str());
    level.m_iActivityState = kLevelCurrent;
  }

  // The objects loaded through the real loader into the fixture level under
  // the name, the recorder (when given) among them with the id, then reset,
  // the slot's saved state restored when asked, set up, started, activated
  // and entered: the current level.
  void LoadObjects(const std::string& name, const std::string& objects, const std::shared_ptr<CObject>& recorder = nullptr,
                   int32_t recorderId = 99, bool restoreSaved = false)
  {
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
    m_Level.m_sName = name;
    ASSERT_TRUE(m_Level.CreateObjects(document["objects"]));
    if (recorder)
    {
      recorder->m_iId = recorderId;
      recorder->m_pLevel = &m_Level;
      m_Level.m_lObjects.push_back(recorder);
    }
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    if (restoreSaved)
      GetGameState().m_SaveState.RestoreLevelState(m_Level);
    m_Level.SetUp();
    m_Level.Start();
    m_Level.Activate();
    m_Level.Enter();
    ASSERT_EQ(m_Level.m_iActivityState, kLevelCurrent);
  }

  // A ball made as the level's spawn makes one: created by kind, a run-time
  // object, its spawner and style, its images and its body.
  CObject_Ball* AddBall(CLevel& level, const CVector2& position, int32_t style = BallStyle_Main, bool mainBall = true,
                        CObject_BallSpawner* spawner = nullptr)
  {
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_Ball, &level);
    CObject_Ball* ball = static_cast<CObject_Ball*>(object.get());
    if (mainBall)
      level.m_pMainBall = ball;
    level.AddRuntimeObject(object, true);
    ball->m_pSpawner = spawner;
    ball->m_iStyle = style;
    ball->LoadImages();
    ball->CreateBody(position, 0.0f);
    return ball;
  }

  // The ball moved to the point with the velocity (pixels per second) and
  // no spin.
  static void PlaceBall(CObject_Ball* ball, const CVector2& at, const CVector2& velocity)
  {
    ball->m_pBody->SetTransform(b2Vec2(at.x * kMetresPerPixel, at.y * kMetresPerPixel), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(velocity.x * kMetresPerPixel, velocity.y * kMetresPerPixel));
    ball->m_pBody->SetAngularVelocity(0.0f);
  }

  // The sound engine's game object of the object in the fixture level.
  AkGameObjectID SoundObject(CObject* object)
  {
    return static_cast<AkGameObjectID>(static_cast<int64_t>(m_Level.m_SoundHandler.GetGameObject(object).m_iId));
  }

  // The events posted on a game object since the last mix, in order.
  static std::vector<uint32_t> Posted(AkGameObjectID object)
  {
    AkUInt32 count = 0;
    AK::SoundEngine::Query::GetPlayingIDsFromGameObject(object, count, nullptr);
    std::vector<AkPlayingID> playing(count);
    AK::SoundEngine::Query::GetPlayingIDsFromGameObject(object, count, playing.data());
    std::vector<uint32_t> events;
    for (AkUInt32 i = 0; i < count; ++i)
      events.push_back(AK::SoundEngine::Query::GetEventIDFromPlayingID(playing[i]));
    return events;
  }
  // Forgets what was posted.
  static void ClearPosted() { AK::SoundEngine::RenderAudio(); }

  static float Parameter(uint32_t parameter, AkGameObjectID object)
  {
    AkRtpcValue value = -12345.0f;
    AkRTPCValue_type type = AkRTPCValue_GameObject;
    AK::SoundEngine::Query::GetRTPCValue(parameter, object, AK_INVALID_PLAYING_ID, value, type);
    return value;
  }
  static uint32_t Switch(uint32_t group, AkGameObjectID object)
  {
    AkSwitchStateID value = 0;
    AK::SoundEngine::Query::GetSwitch(group, object, value);
    return value;
  }
  static uint32_t State(uint32_t group)
  {
    AkStateID value = 0;
    AK::SoundEngine::Query::GetState(group, value);
    return value;
  }

  CSound_Wwise m_Sound;
  CLevel m_Level;
};
