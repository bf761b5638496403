#pragma once
// The sound state inside the system object: whether sound runs, what the
// application did to it, and its counters. The sound glue adds its position
// calls on top.

#include <cstdint>
#include <vector>

struct CVector3;

// One game object of the sound engine's debug list.
struct CSoundDebugObject
{
  uint32_t m_uId = 0;
  float m_fX = 0.0f;
  float m_fY = 0.0f;
  float m_fZ = 0.0f;
  float m_fMaxRadius = 0.0f;
};

class CSound_Wwise
{
public:
  // The position calls of the sound glue (Vantro/_Win32/Extras_Win32/
  // Sound_Wwise.cpp); they do nothing while sound is off.
  void SetPosition(uint64_t gameObject, float x, float y, float z);
  // At most 128 positions; several sources, or one sound from several directions.
  void SetMultiplePositions(uint64_t gameObject, const CVector3* positions, int count, bool asSources);
  // The engine's objects with a playing sound; out is untouched while sound is off.
  void DebugListObjects(std::vector<CSoundDebugObject>& out);

  // While set the sound engine is neither started, rendered nor terminated.
  uint8_t m_bSoundOff = 0;
  // The engine's output goes to a WAV file (audio capture).
  uint8_t m_bCapturing = 0;
  // Set by the application while it has suspended the engine.
  uint8_t m_bSuspended = 0;
  // Keeps the engine running when the window loses the focus.
  uint8_t m_bKeepRunning = 0;
  // Game objects registered, the listener included.
  int32_t m_iRegisteredObjects = 0;
  int32_t m_iAudioFrames = 0;
};
