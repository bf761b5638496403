#pragma once
// A level loaded through the real loader from a list of objects, current in
// the game state and stepped by the game step, with a recorder (id 99) that
// notes every impulse it receives with the tick it came in. Shared by the
// lock and flipper-kind tests.

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Vantro/JsonNode.h"

constexpr int32_t kImpulseRecorderId = 99;

class CImpulseRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.emplace_back(input, GetGameState().m_iTickCounter);
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override
  {
    names.insert(names.end(), {"onlock", "onshoot", "onhalf_time", "onshoot_flipper", "onflip", "onrelease",
                               "ondrain", "onselect_left", "onselect_right"});
  }
  // The tick of the first input of the name, -1 when none came.
  int32_t TickOf(const std::string& name) const
  {
    for (const auto& entry : m_lInputs)
      if (entry.first == name)
        return entry.second;
    return -1;
  }
  int Count(const std::string& name) const
  {
    int count = 0;
    for (const auto& entry : m_lInputs)
      count += entry.first == name ? 1 : 0;
    return count;
  }
  std::vector<std::pair<std::string, int32_t>> m_lInputs;
};

// Impulses from each named output to the recorder, as level-file keys.
inline std::string ImpulsesToRecorder(std::initializer_list<const char*> outputs)
{
  std::string keys;
  int index = 0;
  for (const char* output : outputs)
    keys += ",\"impulse" + std::to_string(index++) + "\":\"" + output + "," + output + ",99\"";
  return keys;
}

class LevelKindsTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    ResetGameStateKeepingFixture();
    GetGameState().m_bBallCharged = false;
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  void TearDown() override
  {
    for (int action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
      GetGameInput().m_abHeld[action] = false;
    GetGameState().m_spCurrentLevel.reset();
    ResetGameStateForTest();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    m_Recorder = std::make_shared<CImpulseRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("kinds", objects, m_Recorder, kImpulseRecorderId));
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }

  template <class T>
  T* Find(int32_t id)
  {
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  static void Hold(int32_t action, bool held) { GetGameInput().m_abHeld[action] = held; }

  // One game frame: the clocks, then the game step (buttons, level tick).
  static void Frame()
  {
    GetGameState().AdvanceGameTime(false);
    GetGameState().Step();
  }
  static int32_t Now() { return GetGameState().m_iTickCounter; }

  // Frames until the recorder got the input (at most the limit); whether it came.
  bool RunUntil(const char* input, int limit)
  {
    for (int i = 0; i < limit; ++i)
    {
      if (m_Recorder->TickOf(input) >= 0)
        return true;
      Frame();
    }
    return m_Recorder->TickOf(input) >= 0;
  }

  static CVector2 PositionOf(const CObject_Ball& ball)
  {
    const b2Vec2 p = ball.m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  // Pixels per second.
  static CVector2 VelocityOf(const CObject_Ball& ball)
  {
    const b2Vec2 v = ball.m_pBody->GetLinearVelocity();
    return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  }
  // The speed (pixels per second) an impulse gives the ball at rest.
  static float SpeedOfImpulse(const CObject_Ball& ball, float impulse)
  {
    return impulse / ball.m_pBody->GetMass() * kPixelsPerMetre;
  }

  std::shared_ptr<CImpulseRecorder> m_Recorder;
};
