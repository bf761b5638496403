#pragma once
// STAND-IN for a level's Lua state until the scripts arrive: a level runs no
// scripts yet, so the state is never opened; the level closes and forgets it
// on every run-time reset as it will the real one.

class CLuaState
{
public:
  bool HasState() const { return m_bOpen; }
  void Close() { m_bOpen = false; }

private:
  bool m_bOpen = false;
};
