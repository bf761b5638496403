#pragma once
// The game's application. Only what the frame drives so far: the game's
// subsystems fill in the operations as they arrive.

#include "Vantro/App.h"

class CKestrune : public CApp
{
public:
  explicit CKestrune(CSystemBase* system);
  ~CKestrune() override;

  void ParseCommandLine(const char* commandLine, bool secondPass) override;
};

extern CKestrune* g_pKestrune;
