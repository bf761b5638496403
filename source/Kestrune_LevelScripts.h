#pragma once
// The script set-up of a level: its Lua state with the script functions and
// its compiled script objects.
//
// STAND-IN until the scripts arrive: a level runs no scripts yet, so the
// set-up opens no Lua state and compiles nothing; the scripting subsystem
// replaces it with the real set-up.

class CLuaState;
class CLevel;

inline void SetupLevelScripts(CLuaState& scripts, CLevel& level)
{
  (void)scripts;
  (void)level;
}
