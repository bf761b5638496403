#pragma once
// The lamp fixture level (tests/fixtures/levels/lamps) loaded through the
// real loader as the current level without gravity, with a recorder as
// object 99 that notes every input it is sent, a bank in which the lamp
// kinds' sound ids are silent events, and helpers that step the level as
// the game step does, roll the ball over points and press the flippers.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BallTestFixture.h"
#include "FxSystem.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectEmber.h"
#include "Objects/Kestrune_ObjectLamp.h"

class CLampRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    return true;
  }
  // Every input name the fixture wires to the recorder.
  void ListInputs(std::vector<std::string>& names) const override
  {
    names.insert(names.end(), {"l10_set", "l10_group", "l10_unset", "l11_set", "l11_unset", "l12_set", "l12_unset",
                               "g20_full", "l31_set", "l32_set", "g30_full", "c40_on1", "c40_on2", "c40_complete",
                               "c40_reset", "c41_complete", "c41_reset", "w50_set", "w50_complete", "r60_full",
                               "r61_full", "o70_full", "o81_full", "o81_group", "o82_full", "o82_group", "o86_full",
                               "o86_group", "o87_full", "o87_group"});
  }
  std::vector<std::string> m_lInputs;
};

using LampNames = std::vector<std::string>;

inline std::string LampFixtureObjects()
{
  std::ifstream file(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/levels/lamps/level.json", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  const std::string whole = text.str();
  const size_t open = whole.find('[');
  const size_t close = whole.rfind(']');
  if (open == std::string::npos || close == std::string::npos || close <= open)
    return std::string();
  return whole.substr(open + 1, close - open - 1);
}

class LampTestBase : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    LoadSilentBank("lamps", 8,
                   {kLampSoundSet, kLampSoundUnset, kLampSoundShift, kLampSoundComplete, kLampSoundReset,
                    kObjectiveSoundFull, kObjectiveSoundProgress, kObjectiveSoundProgress + 1,
                    kObjectiveSoundProgress + 2, kObjectiveSoundProgress + 3, kObjectiveSoundProgress + 4});
    g_GameServices.m_fDebugGravity = 0.0f;
    GetGameState().m_SaveState.ClearLevelStates();
  }

  void TearDown() override
  {
    GetGameState().m_SaveState.ClearLevelStates();
    BallTestBase::TearDown();
  }

  void Load(bool restoreSaved = false)
  {
    const std::string objects = LampFixtureObjects();
    ASSERT_FALSE(objects.empty());
    m_spRecorder = std::make_shared<CLampRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("lamps", objects, m_spRecorder, 99, restoreSaved));
    // As the level's load does after its set-up: old input names become current.
    m_Level.ValidateImpulses();
  }

  template <typename T>
  T* Object(int32_t id)
  {
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  void Step(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  bool Input(int32_t id, const char* input, CObject* origin = nullptr)
  {
    return m_Level.FindById(id, true)->CallInput(input, 0, 0, origin, false);
  }

  // The recorder's inputs since the last call.
  LampNames Take()
  {
    LampNames names = m_spRecorder->m_lInputs;
    m_spRecorder->m_lInputs.clear();
    return names;
  }

  // A flipper press as the game step makes one: counted, then told to the level.
  void Press(bool left)
  {
    ++GetGameState().m_Flippers.m_iPressCount;
    m_Level.OnFlipPress(left ? 1 : 0);
  }

  CObject_Ball* Ball()
  {
    if (!m_pBall)
      m_pBall = AddBall(m_Level, CVector2{-2000.0f, -2000.0f});
    return m_pBall;
  }

  // The ball from the start moving by the offset over 30 frames, then
  // stepped until it is well past, and parked far away.
  void Roll(const CVector2& from, const CVector2& by, int frames = 60)
  {
    CObject_Ball* ball = Ball();
    PlaceBall(ball, from, CVector2{by.x * 2.0f, by.y * 2.0f});
    ball->m_pBody->SetLinearDamping(0.0f);
    Step(frames);
    Park();
  }

  void Park()
  {
    PlaceBall(Ball(), CVector2{-2000.0f, -2000.0f}, CVector2{0.0f, 0.0f});
    Step(2);
  }

  static int Count(const LampNames& names, const std::string& name)
  {
    int count = 0;
    for (const std::string& entry : names)
      count += entry == name ? 1 : 0;
    return count;
  }

  std::shared_ptr<CLampRecorder> m_spRecorder;
  CObject_Ball* m_pBall = nullptr;
};
