#pragma once
// STAND-IN for the running power-ups (the pickups subsystem replaces it):
// the base the game state ticks and stops. No power-up exists yet.

class CPowerUpBase
{
public:
  virtual ~CPowerUpBase() = default;
  // One game tick of a power-up that has not ended.
  virtual void Tick() {}
  virtual void Stop() { m_bEnded = true; }

  bool m_bEnded = false;
};
