// Script functions that read and change the player's progress: items and
// their counts, abilities, fruit, the drain and mail counts, quests, item
// descriptions, the inventory's alert and achievements. None suspends.
#include "Kestrune_LuaFunctions_Logic.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LuaState.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Randomizer.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/System.h"

using namespace LuaFunctions;

namespace
{
// "abilities/..." and "powerups/..." items announce themselves on the
// global sound object.
constexpr uint32_t kAbilityItemSound = 0xD632662Eu;
constexpr AkGameObjectID kGlobalSoundObject = 1;
// The HUD's fruit counter takes this long to hide (frames).
constexpr int32_t kFruitCounterHideFrames = 15;

// Scripts get the number 1 or 0, not a Lua boolean. Lua treats 0 as true, so a script has to
// compare the result with a number instead of testing it bare.
void PushFlag(lua_State* state, bool flag) { lua_pushnumber(state, flag ? 1 : 0); }

// With a start position of 0, rfind can match at index 0 alone, so the rest of the text is not
// searched.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A report of a prefix and a name, joined within 256 bytes.
void ReportJoined(const char* prefix, const std::string& name)
{
  std::string text = prefix + name;
  // 255 characters leave room for the closing zero within the 256 bytes.
  if (text.size() > 255)
    text.resize(255);
  // The text goes in as an argument, not as the format: a percent sign in a script's item name
  // would otherwise be read as a conversion.
  CKestrune::ShowError("%s", text.c_str());
}

// Shares SetAbilityByName with LockAbility; the flag alone decides the direction. The returned 0
// tells Lua that no results were pushed.
int UnlockAbility(lua_State* state)
{
  GetItemList().SetAbilityByName(ArgText(state, 1), true);
  return 0;
}

int LockAbility(lua_State* state)
{
  GetItemList().SetAbilityByName(ArgText(state, 1), false);
  return 0;
}

int HasAbility(lua_State* state)
{
  const char* name = ArgText(state, 1);
  const int32_t ability = FindAbilityIndex(name);
  // A negative index must leave here, since shifting the mask by it below would be undefined. The
  // script still gets its one result, 0.
  if (ability < 0)
  {
    CKestrune::ShowError("Scripterror: Unknown ability %s", name);
    PushFlag(state, false);
    return 1;
  }
  // Each ability owns the bit of its index: for index 3 and mask 8, 8 >> 3 is 1, so the answer is
  // 1.
  PushFlag(state, (GetItemList().m_uAbilityMask >> ability) & 1u);
  return 1;
}

int HasItem(lua_State* state)
{
  // An entry in the list is enough; its count is not looked at.
  PushFlag(state, GetItemList().Find(ArgText(state, 1)) != nullptr);
  return 1;
}

// The randomizer gives the item's location's placed item instead, when
// that location lies in the script's level; true when it did.
bool GiveRandomizedItem(lua_State* state, const std::string& name, CLevel* level)
{
  CRandomizer& randomizer = GetRandomizer();
  const CRandomizerLocation* found = nullptr;
  for (const CRandomizerLocation& location : randomizer.m_lLocations)
  {
    // The first location with this default item wins; later ones with the same item are not
    // considered.
    if (location.m_sDefaultItem == name)
    {
      found = &location;
      break;
    }
  }
  if (!found)
    return false;
  const int32_t handle = found->m_iHandle;
  // A handle packs the map area's id above the low 16 bits and the object's id within them: 327698
  // is 5 * 65536 + 18, so area 5, object 18. The value -1 names no object and is ruled out before
  // it is split.
  CObject* object = level && level->m_pMapArea && handle != -1 && (handle >> 16) == level->m_pMapArea->m_iId
                      ? level->FindById(handle & 0xFFFF, true)
                      : nullptr;
  // The location is known but its object cannot be reached from this level. Returning false lets
  // AddItem hand out the plain item, so the script's gift is not lost.
  if (!object)
  {
    LogPrintF("addItem: the randomized location of '%s' is not in level '%s'", true, name.c_str(),
              level ? level->m_sName.c_str() : "");
    ReportAssert(__FILE__, __LINE__);
    return false;
  }
  randomizer.OnPickupCollected(*object, static_cast<CObject*>(GetLuaUserPointer(state)));
  return true;
}

int AddItem(lua_State* state)
{
  const std::string name = ArgText(state, 1);
  CLevel* level = CallerLevel(state);
  // Once the randomizer has given its item, the named one is neither added nor announced here.
  if (GiveRandomizedItem(state, name, level))
    return 0;
  CItemList& items = GetItemList();
  items.Add(name.c_str(), 1);
  // The item is already in the list; only the notice and its flight depend on the script's level
  // being the current one.
  if (level && level->m_iActivityState == kLevelCurrent)
  {
    const int32_t frame = g_GameServices.m_iFrameNumber;
    items.RestartNotice(frame);
    // Preset with the notice's origin, so the flight has a start even if the call below writes no
    // position.
    CVector2 ball = items.m_NoticeOrigin;
    GetGameState().GetMainBallPosition(ball);
    items.StartNoticeFlight(ball, frame);
  }
  // Tested apart from the level check above, so the sound also plays for a script of a level that
  // is not current.
  if (StartsWith(name, "abilities") || StartsWith(name, "powerups"))
  {
    const CSound_Wwise* sound = g_GameServices.m_pSound;
    if (sound && !sound->m_bSoundOff)
      AK::SoundEngine::PostEvent(kAbilityItemSound, kGlobalSoundObject);
  }
  return 0;
}

int GetItemCount(lua_State* state)
{
  const CItemEntry* entry = GetItemList().Find(ArgText(state, 1));
  // A missing item reads as 0, the same as an entry whose count is 0; HasItem tells the two apart.
  lua_pushnumber(state, entry ? entry->m_iCount : 0);
  return 1;
}

int RemoveItem(lua_State* state)
{
  PushFlag(state, GetItemList().Remove(ArgText(state, 1)));
  return 1;
}

int GetDrainCount(lua_State* state)
{
  lua_pushnumber(state, GetGameState().m_SaveState.m_iDrainCount);
  return 1;
}

int GetMailDeliveryCount(lua_State* state)
{
  lua_pushnumber(state, GetProgress().m_iMailDeliveries);
  return 1;
}

// A count moved by an amount, kept between none and the largest int.
int32_t AddClamped(int32_t count, int64_t amount)
{
  // The sum is formed in 64 bits, so it cannot overflow before it is clamped: 5 and -8 give 0, and
  // INT32_MAX plus 1 stays INT32_MAX.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(count) + amount, 0, INT32_MAX));
}

int AddFruit(lua_State* state)
{
  // Limited to the int range first, which keeps the sum in AddClamped and the cast for the
  // statistic within bounds. A missing argument reads as 0.
  const int64_t amount = std::clamp<int64_t>(lua_tointeger(state, 1), INT32_MIN, INT32_MAX);
  CProgressRecord& progress = GetProgress();
  progress.m_bFruitFlag = true;
  const int32_t before = progress.m_iFruit;
  progress.m_iFruit = AddClamped(before, amount);
  // Only gains enter the collected total and the statistic; a negative amount lowers the current
  // fruit alone.
  if (amount > 0)
  {
    progress.m_iFruitCollected = AddClamped(progress.m_iFruitCollected, amount);
    if (g_pSystem)
      g_pSystem->AddToStat(static_cast<int32_t>(amount), "fruitcollected");
  }
  CKestrune_UI& ui = GetKestruneUI();
  const int32_t frame = g_GameServices.m_iFrameNumber;
  // Compared after clamping: taking 5 from a count of 0 is no change.
  ui.m_bFruitCounterChanged = progress.m_iFruit != before;
  ui.m_iFruitCounterChangeFrame = frame;
  // A stamp of 0 means none is set. A counter with a stamp that is not hiding keeps it, so
  // repeated fruit does not restart it.
  if (ui.m_iFruitCounterStamp == 0)
    ui.m_iFruitCounterStamp = frame;
  else if (ui.m_bFruitCounterHiding)
  {
    const int32_t elapsed = frame - ui.m_iFruitCounterStamp;
    ui.m_iFruitCounterStamp = elapsed < kFruitCounterHideFrames ? frame - (elapsed - kFruitCounterHideFrames) : frame;
    ui.m_bFruitCounterHiding = false;
  }
  return 0;
}

int GetFruit(lua_State* state)
{
  lua_pushnumber(state, GetProgress().m_iFruit);
  return 1;
}

int HasActiveQuest(lua_State* state)
{
  const std::string name = ArgText(state, 1);
  if (g_GameServices.m_bEditorEnabled)
  {
    // The editor's check only reports; the lookup below goes on with the name as written.
    bool lower = true;
    for (unsigned char c : name)
      lower = lower && !isupper(c);
    if (!lower)
    {
      char label[256] = "";
      if (CObject_Script* script = Caller(state))
        script->GetEditLabel(label);
      CKestrune::ShowError("hasActiveQuest('%s') should to use all lower-case on object '%s'", name.c_str(), label);
    }
  }
  if (name.empty())
  {
    PushFlag(state, false);
    return 1;
  }
  std::string quest;
  int32_t phase = 1;
  SplitQuestPhase(name, quest, phase);
  const int32_t active = GetQuestProgress().GetActivePhase(quest);
  const size_t n = name.size();
  // A single character after '_' asks for one phase: "harbour_2" has '_' at index 7 of 9
  // characters, so the active phase must equal the split one. Plain "harbour" accepts any phase
  // but 0.
  if (n >= 2 && name[n - 2] == '_')
    PushFlag(state, active == phase);
  else
    PushFlag(state, active != 0);
  return 1;
}

int HasCompletedQuest(lua_State* state)
{
  PushFlag(state, GetQuestProgress().IsCompleted(ArgText(state, 1)));
  return 1;
}

int SetInventoryAlert(lua_State* state)
{
  const std::string name = ArgText(state, 1);
  CItemList& items = GetItemList();
  const int32_t index = items.FindIndex(name.c_str());
  // An unknown name leaves the notice as it was.
  if (index < 0)
  {
    ReportJoined("setInventoryAlert: Could not find item ", name);
    return 0;
  }
  items.m_iNoticeItem = index;
  items.m_bNoticeAlert = true;
  items.RestartNotice(g_GameServices.m_iFrameNumber);
  return 0;
}

int SetItemDesc(lua_State* state)
{
  const std::string name = ArgText(state, 1);
  CItemEntry* entry = GetItemList().Find(name.c_str());
  if (!entry)
  {
    ReportJoined("setItemDesc: Could not find item ", name);
    return 0;
  }
  const char* desc = ArgLuaGameText(state, 2, "setItemDesc", true);
  // A null text becomes an empty key, because a std::string must not be assigned a null pointer.
  entry->m_sDescKey = desc ? desc : "";
  return 0;
}

int UnlockAchievement(lua_State* state)
{
  const char* name = ArgText(state, 1);
  int32_t index = -1;
  // The index also ends the loop: it stays -1 until the first exact, case-sensitive match.
  for (int32_t i = 0; i < kAchievementCount && index < 0; ++i)
  {
    if (strcmp(kAchievementNames[i], name) == 0)
      index = i;
  }
  if (index < 0)
  {
    LogPrintF("Can't find specified achievement %s", true, name);
    BreakIfDebugging();
    return 0;
  }
  CProgressRecord& progress = GetProgress();
  // Tested after the name, so an unknown achievement is logged in every game mode, while only the
  // default mode awards one.
  if (g_GameServices.m_iGameMode != kGameModeDefault)
    return 0;
  // One bit per achievement in a 32-bit mask, so an index must stay below 32. Index 4 gives 16.
  const uint32_t bit = 1u << index;
  if (progress.m_uAchievementsAwarded & bit)
    return 0;
  // The system's numbers start at 1, the table's at 0: index 4 is passed as 5.
  if (g_pSystem)
    g_pSystem->SetAchievementProgress(index + 1, kAchievementNames[index], 1, 1);
  progress.m_uAchievementsAwarded |= bit;
  return 0;
}

struct CFunction
{
  const char* m_pName;
  lua_CFunction m_pfnFunction;
};

// A function is reachable from scripts only through its row here, and the name is what scripts
// call, so renaming one breaks them.
const CFunction kFunctions[] = {
  {"unlockAbility", &UnlockAbility},
  {"lockAbility", &LockAbility},
  {"hasAbility", &HasAbility},
  {"hasItem", &HasItem},
  {"addItem", &AddItem},
  {"getItemCount", &GetItemCount},
  {"removeItem", &RemoveItem},
  {"getDrainCount", &GetDrainCount},
  {"getMailDeliveryCount", &GetMailDeliveryCount},
  {"addFruit", &AddFruit},
  {"getFruit", &GetFruit},
  {"hasActiveQuest", &HasActiveQuest},
  {"hasCompletedQuest", &HasCompletedQuest},
  {"setInventoryAlert", &SetInventoryAlert},
  {"setItemDesc", &SetItemDesc},
  {"unlockAchievement", &UnlockAchievement},
};
} // namespace

// Globals belong to one Lua state, so this has to run on a state before its scripts call these
// functions.
void RegisterItemScriptFunctions(lua_State* state)
{
  for (const CFunction& function : kFunctions)
  {
    lua_pushcfunction(state, function.m_pfnFunction);
    // Pops the function just pushed, which leaves the stack level after each row. A repeated name
    // would replace the earlier row's function.
    lua_setglobal(state, function.m_pName);
  }
}
