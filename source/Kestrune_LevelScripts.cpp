#include "Kestrune_LevelScripts.h"

#include <lua.hpp>

#include <utility>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LuaFunctions_Logic.h"
#include "Kestrune_LuaState.h"
#include "Kestrune_ScriptCharacters.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_UI.h"

namespace
{
// Lua's own reading of an integer argument: a number (or a string Lua reads
// as one) truncated toward zero, anything else 0.
int32_t ArgInteger(lua_State* state, int index)
{
  return static_cast<int32_t>(lua_tointeger(state, index));
}

// Suspends the calling coroutine; the resume value becomes its result.
int Suspend(lua_State* state) { return lua_yield(state, 0); }

// The running script object, or an error for the script: the functions that
// suspend run only on a script object's own thread.
CObject_Script& RequireScriptObject(lua_State* state)
{
  CObject_Script* object = GetScriptObject(state);
  if (!object || object->m_Coroutine.m_pState != state)
    luaL_error(state, "this function is only for a script's own input");
  return *object;
}

int Wait(lua_State* state)
{
  CObject_Script& object = RequireScriptObject(state);
  object.WaitUntil(GetGameState().GetGameClockFrames() + ScriptFramesOfMs(ArgInteger(state, 1)), false);
  return Suspend(state);
}

int WaitIgnoreSlowmotion(lua_State* state)
{
  CObject_Script& object = RequireScriptObject(state);
  object.WaitUntil(GetGameState().m_iTickCounter + ScriptFramesOfMs(ArgInteger(state, 1)), true);
  return Suspend(state);
}

int WaitButton(lua_State* state)
{
  CObject_Script& object = RequireScriptObject(state);
  GetKestruneUI().m_pWaitingScript = &object;
  return Suspend(state);
}

struct CScriptFunction
{
  const char* m_pName;
  lua_CFunction m_pfnFunction;
};

// Every function a script may call, in registration order; scripts reach
// the game only through these.
const CScriptFunction kScriptFunctions[] = {
  {"debugText", &LuaDebugText},
  {"wait", &Wait},
  {"waitIgnoreSlowmotion", &WaitIgnoreSlowmotion},
  {"waitButton", &WaitButton},
};

// The text of the object's class: the randomizer's replacement while it is
// active and the level lies on the world map, else the object's own.
const std::string& BodyText(const CObject_Script& object, const CLevel& level)
{
  const CRandomizer& randomizer = GetGameState().m_Randomizer;
  if (randomizer.m_lLocations.empty() || !level.m_pMapArea)
    return object.m_sScript;
  for (const CRandomizer::CScriptEntry& entry : randomizer.m_lReplacementScripts)
  {
    if ((entry.m_iHandle >> 16) == level.m_pMapArea->m_iId && (entry.m_iHandle & 0xFFFF) == object.m_iId)
      return entry.m_sText;
  }
  return object.m_sScript;
}
} // namespace

CObject_Script* GetScriptObject(lua_State* state)
{
  CObject* object = static_cast<CObject*>(GetLuaUserPointer(state));
  return dynamic_cast<CObject_Script*>(object);
}

void ChangeWorldAfterStep(lua_State* state, const char* function, std::function<void(CObject_Script*)> change)
{
  ChangeWorldAfterStep(GetScriptObject(state), function, std::move(change));
}

void ChangeWorldAfterStep(CObject_Script* script, const char* function, std::function<void(CObject_Script*)> change)
{
  CLevel* stepping = CLevel::GetSteppingLevel();
  if (!stepping)
  {
    change(script);
    return;
  }
  CAfterStepCall call;
  call.m_pFunction = function;
  call.m_fnChange = std::move(change);
  if (script && script->m_pLevel)
  {
    call.m_pScript = script;
    call.m_iScriptId = script->m_iId;
    call.m_pScriptLevel = script->m_pLevel;
    call.m_wpScriptLevel = script->m_pLevel->weak_from_this();
    call.m_bScriptLevelOwned = !call.m_wpScriptLevel.expired();
  }
  stepping->QueueAfterStep(std::move(call));
}

std::string MakeScriptChunk(const CObject_Script& object, const std::string& body)
{
  const std::string name = "obj" + std::to_string(object.m_iId);
  // What comes before the body shares its first line, so that Lua's line
  // numbers are the designer's; what comes after shares the line after it.
  std::string chunk;
  chunk.reserve(body.size() + 256);
  chunk += "c" + name + " = {} c" + name + ".new = function() local self = {} self.id = " +
           std::to_string(object.m_iId) + "; ";
  chunk += body;
  chunk += "\r\nreturn self end " + name + " = c" + name + ".new()";
  std::vector<std::string> inputs;
  object.ListInputs(inputs);
  for (const std::string& input : inputs)
    chunk += " function " + name + "_" + input + "() " + name + "." + input + "() end";
  chunk += "\r\n";
  return chunk;
}

void SetupLevelScripts(CLuaState& scripts, CLevel& level)
{
  scripts.Open(&level);
  lua_State* state = scripts.m_pState;
  if (!state)
    return;
  // The names the libraries gave, so that only the game's functions get its door.
  lua_newtable(state);
  const int libraryNames = lua_gettop(state);
  lua_pushglobaltable(state);
  lua_pushnil(state);
  while (lua_next(state, -2))
  {
    lua_pop(state, 1);
    lua_pushvalue(state, -1);
    lua_pushboolean(state, 1);
    lua_rawset(state, libraryNames);
  }
  lua_pop(state, 1);
  for (const CScriptFunction& function : kScriptFunctions)
  {
    lua_pushcfunction(state, function.m_pfnFunction);
    lua_setglobal(state, function.m_pName);
  }
  RegisterLogicScriptFunctions(state);
  RegisterItemScriptFunctions(state);
  RegisterCharacterScriptFunctions(state);
  GuardLuaGameFunctions(state, libraryNames);
  lua_settop(state, 0);

  uint32_t slots = 0;
  for (const std::shared_ptr<CObject>& entry : level.m_lObjects)
  {
    if (CObject_Script* object = dynamic_cast<CObject_Script*>(entry.get()))
      object->m_uMemorySlot = ++slots;
  }
  scripts.MakeSlots(slots);
  for (const std::shared_ptr<CObject>& entry : level.m_lObjects)
  {
    CObject_Script* object = dynamic_cast<CObject_Script*>(entry.get());
    if (!object || object->m_sScript.empty() || object->m_bFailed)
      continue;
    const std::string chunk = MakeScriptChunk(*object, BodyText(*object, level));
    SetLuaUserPointer(state, object);
    const bool compiled = scripts.DoString(chunk.c_str(), object->m_uMemorySlot, object->m_iId);
    lua_settop(state, 0);
    if (compiled)
      continue;
    object->m_bFailed = true;
    const std::string report = scripts.TakeLastError();
    LogScriptError(&level, object->m_iId, report, -1);
    ShowSystemMessage(report.c_str());
  }
}
