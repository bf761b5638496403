#pragma once
// Kinds 104 "fx_slow_motion" and 105 "fx_camera_shake": invisible points
// that level designers start and stop by impulses to slow the game clock
// for a while (one keyed request of the game state's slow-motion control)
// or to shake the camera once or for a while.

#include <cstdint>

#include "Objects/Kestrune_Object.h"

class CObjectDef;

constexpr int32_t ObjectKind_SlowMotion = 104;
constexpr int32_t ObjectKind_CameraShake = 105;

class CObject_SlowMotion : public CObject
{
public:
  enum EMode : int32_t
  {
    Mode_Normal = 0,
    Mode_Shock = 1,
    Mode_FadeInOut = 2,
    Mode_FadeIn = 3,
  };

  static constexpr uint32_t kSoundStart = 0x5E1DD775u;
  static constexpr uint32_t kSoundStop = 0x491DB596u;

  CObject_SlowMotion() { m_iKind = ObjectKind_SlowMotion; }

  // Base keys, "duration" (ms), "speed" (percent) and "mode".
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // Ends the slow motion once the tick counter reaches its end tick.
  void Tick() override;

  // Inputs "start" and "stop".
  void Start();
  void Stop();
  bool IsRunning() const { return m_bRunning; }

  int32_t m_iDurationMs = 1000; // 0: until stopped
  int32_t m_iSpeed = 20;        // the requested time scale x 100
  int32_t m_iMode = Mode_Shock;
  int32_t m_iEndTick = 0;       // 0: not running, or running without an end
  // Set from "start" to "stop": a slow motion without an end has end tick 0
  // too and must still be stoppable.
  bool m_bRunning = false;
};

class CObject_CameraShake : public CObject
{
public:
  // Kick and sustained amplitudes per unit of "strength".
  static constexpr float kKickPerStrength = 0.0005f;
  static constexpr float kSustainedPerStrength = 0.0001f;

  CObject_CameraShake() { m_iKind = ObjectKind_CameraShake; }

  // Base keys, "strength" and "duration" (frames here, ms in files).
  void Serialize(CSerializer& serializer) override;

  // Inputs "start" and "stop".
  void Start();
  void Stop();

  int32_t m_iStrength = 100;
  int32_t m_iDurationFrames = 0;
};

void DescribeSlowMotion(CObjectDef& def);
void DescribeCameraShake(CObjectDef& def);
