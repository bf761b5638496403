// Script functions that connect a level script to its level and to the
// flow of the game: inputs and outputs, logic states and counters, the
// controls, levels and saves, the cut-scene level and the questions about
// the platform and the game mode.
#include "Kestrune_LuaFunctions_Logic.h"

#include <lua.hpp>

#include <memory>
#include <string>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelBase.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelScripts.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/System.h"

namespace LuaFunctions
{
const char* ArgText(lua_State* state, int index)
{
  const int type = lua_type(state, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER)
    return "";
  const char* text = lua_tostring(state, index);
  return text ? text : "";
}

CObject_Script* Caller(lua_State* state) { return GetScriptObject(state); }

CLevel* CallerLevel(lua_State* state)
{
  CObject_Script* object = Caller(state);
  return object ? object->m_pLevel : nullptr;
}
} // namespace LuaFunctions

using namespace LuaFunctions;

namespace
{
constexpr const char kStartScreenLevel[] = "_start_screen";
constexpr int32_t kSaveSlots = 3;
// This platform's index in the platform table.
constexpr int32_t kPlatformIndex = 1;

int32_t ArgInteger(lua_State* state, int index) { return static_cast<int32_t>(lua_tointeger(state, index)); }

// An input called at once with the script object as its sender; an input
// the kind defers while the world steps is refused.
bool CallDirect(CObject& target, const char* input, CObject_Script& sender)
{
  return target.CallInput(input, 0, 0, &sender, false);
}

// A shared reference to the level: its own when something owns it, else
// one that keeps nothing alive (a level a test holds on its stack).
std::shared_ptr<CLevel> HoldOf(CLevel* level)
{
  if (!level)
    return nullptr;
  std::shared_ptr<CResourceBase> owned = level->weak_from_this().lock();
  if (owned)
    return std::static_pointer_cast<CLevel>(owned);
  return std::shared_ptr<CLevel>(std::shared_ptr<CLevel>(), level);
}

void HoldScriptLevel(CObject_Script* script)
{
  GetGameState().m_spScriptLevelHold = HoldOf(script ? script->m_pLevel : nullptr);
}

// The level played before the current one, which the scripts of the
// current level may still reach.
CLevel* PreviousLevel() { return GetGameState().m_spGlobalSimulationLevel.get(); }

// The named object of the script's level, else of the previous level.
CObject* FindInLevelOrPrevious(lua_State* state, const char* name)
{
  CLevel* level = CallerLevel(state);
  CObject* found = level ? level->FindObjectByScriptName(name) : nullptr;
  if (!found)
  {
    CLevel* previous = PreviousLevel();
    if (previous && previous != level)
      found = previous->FindObjectByScriptName(name);
  }
  return found;
}

int Impulse(lua_State* state)
{
  CObject_Script* script = Caller(state);
  CLevel* level = CallerLevel(state);
  if (!script || !level)
    return 0;
  const int32_t id = ArgInteger(state, 1);
  const std::string input = ArgText(state, 2);
  if (CObject* target = level->FindById(id, false))
  {
    if (!CallDirect(*target, input.c_str(), *script))
      ReportAssert(__FILE__, __LINE__);
  }
  script->m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  return 0;
}

int TriggerOutput(lua_State* state)
{
  CObject_Script* script = Caller(state);
  CLevel* level = CallerLevel(state);
  if (!script || !level)
    return 0;
  const std::string output = ArgText(state, 1);
  script->FireOutput(output.c_str(), 0, 0, level->m_pMainBall);
  return 0;
}

int TriggerInput(lua_State* state)
{
  CObject_Script* script = Caller(state);
  CLevel* level = CallerLevel(state);
  if (!script || !level)
    return 0;
  const std::string input = ArgText(state, 1);
  const std::string target = ArgText(state, 2);
  if (target.empty())
  {
    CallDirect(*script, input.c_str(), *script);
    return 0;
  }
  if (target[0] == '#')
  {
    CObject* object = level->FindById(StrToInt(target.substr(1)), true);
    if (!object)
      CKestrune::ShowError("triggerInput() called for id '%s', which does not exist", target.c_str());
    else if (!CallDirect(*object, input.c_str(), *script))
      ReportAssert(__FILE__, __LINE__);
    return 0;
  }
  CObject* object = level->FindObjectByScriptName(target.c_str());
  if (!object)
    CKestrune::ShowError("triggerInput() called for name '%s', which does not exist", target.c_str());
  else if (!CallDirect(*object, input.c_str(), *script))
    ReportAssert(__FILE__, __LINE__);
  return 0;
}

int IsStateSet(lua_State* state)
{
  CLevel* level = CallerLevel(state);
  const std::string name = ArgText(state, 1);
  CObject* object = level ? level->FindObjectByScriptName(name.c_str()) : nullptr;
  int result = 0;
  if (!object)
    CKestrune::ShowError("isStateSet() called for name '%s', which does not exist", name.c_str());
  else if (const auto* logic = dynamic_cast<const CObject_Logic_State*>(object))
    result = logic->IsSet() ? 1 : 0;
  else
    CKestrune::ShowError("isStateSet() called for name '%s', which is not a State", name.c_str());
  lua_pushnumber(state, result);
  return 1;
}

int GetCounter(lua_State* state)
{
  const std::string name = ArgText(state, 1);
  CObject* object = FindInLevelOrPrevious(state, name.c_str());
  int32_t result = 0;
  if (!object)
    CKestrune::ShowError("getCounter() called for name '%s', which does not exist", name.c_str());
  else if (const auto* counter = dynamic_cast<const CObject_Logic_Counter*>(object))
    result = counter->m_iValue;
  else
    CKestrune::ShowError("getCounter() called for name '%s', which is not a Counter", name.c_str());
  lua_pushnumber(state, result);
  return 1;
}

int SetCounter(lua_State* state)
{
  const std::string name = ArgText(state, 1);
  const int32_t value = ArgInteger(state, 2);
  CObject* object = FindInLevelOrPrevious(state, name.c_str());
  if (!object)
    CKestrune::ShowError("setCounter() called for name '%s', which does not exist", name.c_str());
  else if (auto* counter = dynamic_cast<CObject_Logic_Counter*>(object))
    counter->m_iValue = value;
  else
    CKestrune::ShowError("setCounter() called for name '%s', which is not a Logic Counter", name.c_str());
  return 0;
}

int LockControls(lua_State* state)
{
  // A boolean reads as 0: true unlocks.
  GetGameState().m_bControlsLocked = ArgInteger(state, 1) != 0;
  return 0;
}

int BoPrevent(lua_State* state)
{
  LogPrintFRaw("%s", "Depricated\n");
  BreakIfDebugging();
  return LockControls(state);
}

int LoadLevel(lua_State* state)
{
  const std::string name = ArgText(state, 1);
  // The name comes from a script: one the level files cannot be named by
  // is refused before anything leaves the current level.
  CLevelBase probe;
  probe.m_sName = name;
  if (name.empty() || !probe.HasValidName())
  {
    CKestrune::ShowError("loadLevel() refused the level name '%s'", name.c_str());
    return 0;
  }
  ChangeWorldAfterStep(state, "loadLevel", [name](CObject_Script* script) {
    HoldScriptLevel(script);
    GetLevelHandler().LoadLevel(name.c_str(), true, false);
  });
  return 0;
}

int ClearSaveState(lua_State*)
{
  GetGameState().m_SaveState.Reset(kStartScreenLevel);
  return 0;
}

int ExitToMenu(lua_State* state)
{
  ChangeWorldAfterStep(state, "exitToMenu", [](CObject_Script* script) {
    HoldScriptLevel(script);
    GetLevelHandler().UnloadAllExceptCurrent();
    CSaveState& save = GetGameState().m_SaveState;
    save.Reset(kStartScreenLevel);
    save.Restore(false);
    save.Reset(kStartScreenLevel);
  });
  return 0;
}

int ClearSaveGames(lua_State*)
{
  for (int32_t slot = 0; slot < kSaveSlots; ++slot)
  {
    if (g_GameServices.m_iGameMode == kGameModeDemo)
      return 0;
    if (g_pKestrune)
      g_pKestrune->m_Config.m_iSavingIndicatorFrame = g_pKestrune->m_iFrameCounter.load();
    // Only the slot's own three files.
    CKestrune::DeleteSaveSlot(slot);
  }
  return 0;
}

int QuitGame(lua_State* state)
{
  ChangeWorldAfterStep(state, "quitGame", [](CObject_Script*) {
    if (!g_pKestrune)
      return;
    // The run loop ends after this pass as it does for a close request; the
    // settings are kept as the player left them.
    g_pKestrune->SaveConfig(false);
    g_pKestrune->m_iQuit = 1;
  });
  return 0;
}

int BeginCutsceneLevel(lua_State* state)
{
  CObject_Script* script = Caller(state);
  if (!script || script->m_Coroutine.m_pState != state)
    return luaL_error(state, "this function is only for a script's own input");
  const std::string name = ArgText(state, 1);
  const int32_t ticks = ScriptFramesOfMs(ArgInteger(state, 2));
  // The switch drops the older cut-scene level, which may be the one stepping.
  ChangeWorldAfterStep(state, "beginCutsceneLevel", [name, ticks](CObject_Script* waiting) {
    SwitchLevelForCutscene(GetGameState().m_Cutscene, waiting, name.c_str(), ticks);
  });
  return lua_yield(state, 0);
}

int EndCutsceneLevel(lua_State* state)
{
  // Releases both cut-scene levels, one of which may be stepping.
  ChangeWorldAfterStep(state, "endCutsceneLevel", [](CObject_Script*) {
    CGameState& game = GetGameState();
    CCutsceneRecord& record = game.m_Cutscene;
    if (record.m_spLevel)
      game.m_SaveState.StoreLevelState(*record.m_spLevel);
    if (record.m_spPreviousLevel)
      game.m_SaveState.StoreLevelState(*record.m_spPreviousLevel);
    record = CCutsceneRecord();
  });
  return 0;
}

int GetPlatform(lua_State* state)
{
  static const char* const kPlatforms[21] = {"_", "pc", "_", "ios", "_", "_", "_", "_", "android", "_", "_",
                                             "_", "_", "_", "_", "_", "_", "xbox_one", "ps4", "_", "switch"};
  lua_pushstring(state, kPlatforms[kPlatformIndex]);
  return 1;
}

int GetGameMode(lua_State* state)
{
  static const char* const kModes[] = {"default", "demo", "demo_long", "randomizer", "test"};
  const int32_t mode = g_GameServices.m_iGameMode;
  lua_pushstring(state, mode >= 0 && mode < 5 ? kModes[mode] : "");
  return 1;
}

int PauseNearbyPrecaching(lua_State* state)
{
  GetLevelHandler().m_bStreamingPaused = ArgInteger(state, 1) != 0;
  return 0;
}

int ShouldShowBootflow(lua_State* state)
{
  int result = 0;
  if (g_pKestrune && g_pKestrune->m_bBootFlow)
  {
    g_pKestrune->m_bBootFlow = false;
    result = 1;
  }
  lua_pushnumber(state, result);
  return 1;
}

int RandomizerSpawn(lua_State* state)
{
  CLevel* level = CallerLevel(state);
  CRandomizer& randomizer = GetGameState().m_Randomizer;
  if (randomizer.m_lLocations.empty() || !level || !level->m_spMapLevel)
    return 0;
  const int32_t handle = ParseObjectHandle(ArgText(state, 1), *level->m_spMapLevel);
  // The spawn makes a body when its level is loaded and active.
  if (handle != -1)
    ChangeWorldAfterStep(state, "randomizerSpawn",
                         [handle](CObject_Script*) { GetGameState().m_Randomizer.SendInput(handle, "spawn"); });
  return 0;
}

int OpenStore(lua_State*)
{
  if (g_pSystem)
    g_pSystem->RunCommand(kStorePageAddress, 0);
  return 0;
}

struct CFunction
{
  const char* m_pName;
  lua_CFunction m_pfnFunction;
};

const CFunction kFunctions[] = {
  {"impulse", &Impulse},
  {"triggerOutput", &TriggerOutput},
  {"triggerInput", &TriggerInput},
  {"isStateSet", &IsStateSet},
  {"getCounter", &GetCounter},
  {"setCounter", &SetCounter},
  {"lockControls", &LockControls},
  {"boPrevent", &BoPrevent},
  {"boPreventTriggers", &BoPrevent},
  {"loadLevel", &LoadLevel},
  {"clearSaveState", &ClearSaveState},
  {"exitToMenu", &ExitToMenu},
  {"clearSaveGames", &ClearSaveGames},
  {"quitGame", &QuitGame},
  {"beginCutsceneLevel", &BeginCutsceneLevel},
  {"endCutsceneLevel", &EndCutsceneLevel},
  {"getPlatform", &GetPlatform},
  {"getGameMode", &GetGameMode},
  {"pauseNearbyPrecaching", &PauseNearbyPrecaching},
  {"shouldShowBootflow", &ShouldShowBootflow},
  {"randomizerSpawn", &RandomizerSpawn},
  {"openStore", &OpenStore},
};
} // namespace

void RegisterLogicScriptFunctions(lua_State* state)
{
  for (const CFunction& function : kFunctions)
  {
    lua_pushcfunction(state, function.m_pfnFunction);
    lua_setglobal(state, function.m_pName);
  }
}
