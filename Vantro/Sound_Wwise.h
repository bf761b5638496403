#pragma once
// The sound state inside the system object: whether sound runs, what the
// application did to it, and its counters. The sound glue adds its position
// calls on top.

#include <cstdint>

class CSound_Wwise
{
public:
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
