/*
 * Two level objects that act on shared game state. Starting a slow motion works out an end tick,
 * hands the slow-motion control a request keyed by the object's id and posts a sound; Tick watches
 * the tick counter and calls Stop, which releases the request under the same id. The camera shake
 * needs no Tick: its start passes a strength on to the game state or the camera, and its stop
 * clears the camera's shake fields directly.
 */
#include "Objects/Kestrune_ObjectSlowMotion.h"

#include <algorithm>
#include <cstdint>

#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
// Indexed by EMode, so the order must follow the enum; the null ends the list.
const char* const kModeNames[] = {"normal", "shock", "fade_in_out", "fade_in", nullptr};

void PostIfRunning(CObject& object, uint32_t eventId)
{
  if (object.m_pLevel && object.m_pLevel->IsRunning())
    object.m_pLevel->m_SoundHandler.PostEvent(eventId, &object);
}
} // namespace

// fx_slow_motion

void CObject_SlowMotion::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "duration", &m_iDurationMs, 1000);
  PropInt(s, "speed", &m_iSpeed, 20);
  PropEnum(s, "mode", &m_iMode, Mode_Shock, kModeNames);
}

void CObject_SlowMotion::Create()
{
  m_iEndTick = 0;
  m_bRunning = false;
}

void CObject_SlowMotion::Start()
{
  CGameState& state = GetGameState();
  m_iEndTick = 0;
  if (m_iDurationMs > 0)
  {
    // In 64 bits: ms x 60 passes 2^31 above 35 791 s.
    const int64_t ticks = (int64_t(m_iDurationMs) * 60 + 500) / 1000;
    // 1000 ms gives 60 ticks; 8 ms gives (480 + 500) / 1000 = 0 and is raised to 1, so a short
    // duration still ends.
    m_iEndTick = static_cast<int32_t>(int64_t(state.m_iTickCounter) + std::clamp<int64_t>(ticks, 1, INT32_MAX / 2));
    if (m_iEndTick == 0)
      m_iEndTick = 1; // 0 means "no end"
  }
  m_bRunning = true;
  if (m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent)
  {
    // A speed of 20 requests a time scale of 0.2.
    const bool atOnce = m_iMode == Mode_Shock || m_iMode == Mode_FadeInOut;
    state.m_SlowMotion.Request(static_cast<float>(m_iSpeed) * 0.01f, m_iId, atOnce, false);
  }
  else
  {
    char label[256];
    CKestrune::ShowError("Slow-motion played before level was active: %s: %s",
                         m_pLevel ? m_pLevel->m_sName.c_str() : "", GetEditLabel(label));
  }
  PostIfRunning(*this, kSoundStart);
}

void CObject_SlowMotion::Stop()
{
  // A repeated stop neither releases again nor posts a second stop sound.
  if (!m_bRunning)
    return;
  GetGameState().m_SlowMotion.Release(m_iId, m_iMode == Mode_FadeInOut || m_iMode == Mode_FadeIn);
  m_iEndTick = 0;
  m_bRunning = false;
  PostIfRunning(*this, kSoundStop);
}

void CObject_SlowMotion::Tick()
{
  // End tick 0 has to be excluded here, or a slow motion without an end would stop at its first
  // tick.
  if (m_bRunning && m_iEndTick != 0 && GetGameState().m_iTickCounter - m_iEndTick >= 0)
    Stop();
}

void DescribeSlowMotion(CObjectDef& def)
{
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_SlowMotion::Start), 0);
  def.AddInput("stop", static_cast<ObjectPlainHandler>(&CObject_SlowMotion::Stop), 0);
}

// fx_camera_shake

void CObject_CameraShake::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  SetRange(PropInt(s, "strength", &m_iStrength, 100), 20.0f, 220.0f);
  SetRange(PropDurationMs(s, "duration", &m_iDurationFrames, 0), 0.0f, 5000.0f);
}

void CObject_CameraShake::Start()
{
  CGameState& state = GetGameState();
  const float strength = static_cast<float>(m_iStrength);
  if (m_iDurationFrames <= 0)
  {
    // Strength 100 gives a single kick of 0.05; the timed shake below would get 0.01.
    state.AddScreenShake(strength * kKickPerStrength);
    return;
  }
  // A weaker shake leaves a running one that is still stronger alone.
  state.m_Camera.StartTimedShake(strength * kSustainedPerStrength, m_iDurationFrames, state.m_iTickCounter);
}

// The camera belongs to the game state, so this also ends a timed shake that another object
// started.
void CObject_CameraShake::Stop()
{
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_fShakeAmplitude = 0.0f;
  camera.m_fShakeX = 0.0f;
  camera.m_fShakeY = 0.0f;
  camera.m_iTimedShakeStart = 0;
  camera.m_iTimedShakeDuration = 0;
  camera.m_fTimedShakeStrength = 0.0f;
}

void DescribeCameraShake(CObjectDef& def)
{
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_CameraShake::Start), 0);
  def.AddInput("stop", static_cast<ObjectPlainHandler>(&CObject_CameraShake::Stop), 0);
}
