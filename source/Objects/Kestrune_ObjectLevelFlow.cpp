/*
 * Connects a level to the rest of the game through four kinds of logic objects and one delivery
 * function. Serialize brings in the settings, Create prepares the per-object masks, and the level
 * callbacks or named inputs then fire outputs or act on another level, the ability items or the
 * game state. Trigger and level-change names pass IsUsableLevelName before they are used. The
 * simulate object shares ownership of the level it loads, and that level may still be loading when
 * an input arrives, so its load state is checked before its objects are stored or run.
 */
#include "Objects/Kestrune_ObjectLevelFlow.h"

#include <string>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/System.h"

// A name's position is its bit in m_uModeMask, and OnLevelStart tests the game mode's number
// against that bit, so the order must follow the mode numbers. "randomizer" at position 3 is mask
// 0x8.
const char* const kLevelLoadModeNames[6] = {"default", "demo", "demo_long", "randomizer", "test", nullptr};

// Positions match the numbers RunningPlatform returns: "pc" is 1 (mask 0x2) and "switch" is 20
// (mask 0x100000). The "_" entries hold places; removing one would shift the later platforms onto
// other bits.
const char* const kLevelLoadPlatformNames[22] = {
  "_", "pc", "_", "ios", "_", "_", "_", "_", "android", "_", "_", "_", "_", "_", "_", "_", "_", "xbox_one", "ps4",
  "_", "switch", nullptr,
};

namespace
{
constexpr float kLabelOffset = 50.0f;
constexpr float kLabelScale = 0.8f;

const char* const kTriggerKeys[kLevelLoadTriggers] = {"level_trigger_0", "level_trigger_1", "level_trigger_2",
                                                      "level_trigger_3", "level_trigger_4", "level_trigger_5",
                                                      "level_trigger_6", "level_trigger_7", "level_trigger_8",
                                                      "level_trigger_9"};

// An object without a level gives an empty string, so the error formats that print it never
// receive null.
const char* LevelNameOf(const CObject& object) { return object.m_pLevel ? object.m_pLevel->m_sName.c_str() : ""; }

// The system's platform number; 1 ("pc") without a system.
int32_t RunningPlatform() { return g_pSystem ? g_pSystem->m_iPlatform : 1; }

// A zero mask means no restriction and leaves nothing out. With mask 0x2, number 1 passes because
// 0x2 & (1 << 1) is set, while number 3 is left out.
bool MaskLeavesOut(uint32_t mask, int32_t bit)
{
  if (mask == 0)
    return false;
  // The range test comes before the shift, because shifting a 32-bit value by a negative amount or
  // by 32 and more is undefined. A number without a bit counts as left out.
  return bit < 0 || bit > 31 || (mask & (1u << bit)) == 0;
}
} // namespace

// Asks a throwaway level object that carries the name, so the naming rules stay in CLevelBase and
// are not repeated here.
bool IsUsableLevelName(const std::string& name)
{
  if (name.empty())
    return false;
  CLevelBase probe;
  probe.m_sName = name;
  return probe.HasValidName();
}

// ---- logic_level_load

void CObject_Logic_LevelLoad::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  for (int i = 0; i < kLevelLoadTriggers; ++i)
    PropString(s, kTriggerKeys[i], &m_asTriggers[i], "");
  PropFlags(s, "only_trigger_in_mode", &m_uModeMask, 0, kLevelLoadModeNames);
  PropFlags(s, "only_trigger_on_platform", &m_uPlatformMask, 0, kLevelLoadPlatformNames);
}

// Rebuilds the refusal mask from zero, so creating the object again after a name was edited
// forgets old refusals. A refused name stays in m_asTriggers; only its bit marks it, so trigger 3
// refused gives 0x8.
void CObject_Logic_LevelLoad::Create()
{
  m_uRefusedTriggers = 0;
  for (int i = 0; i < kLevelLoadTriggers; ++i)
  {
    const std::string& name = m_asTriggers[i];
    if (name.empty() || IsUsableLevelName(name))
      continue;
    m_uRefusedTriggers |= 1u << i;
    CKestrune::ShowError("Level trigger '%s' of '%s' refused: the level rules do not allow the name", name.c_str(),
                         LevelNameOf(*this));
  }
}

// Both masks have to pass, and each one left at 0 passes by itself.
void CObject_Logic_LevelLoad::OnLevelStart()
{
  if (MaskLeavesOut(m_uModeMask, g_GameServices.m_iGameMode))
    return;
  if (MaskLeavesOut(m_uPlatformMask, RunningPlatform()))
    return;
  FireOutput("onload", 0, 0, nullptr);
}

// These strings must be built the same way as in DeliverLevelTrigger, which fires "on" plus the
// trigger name; otherwise a listed output would never be the one fired.
void CObject_Logic_LevelLoad::ListOutputs(std::vector<std::string>& names) const
{
  CObject::ListOutputs(names);
  for (int i = 0; i < kLevelLoadTriggers; ++i)
  {
    if (!m_asTriggers[i].empty() && (m_uRefusedTriggers & (1u << i)) == 0)
      names.push_back("on" + m_asTriggers[i]);
  }
}

// The comparison is exact, including case. Empty slots and refused ones cannot match.
bool CObject_Logic_LevelLoad::ListsTrigger(const std::string& trigger) const
{
  for (int i = 0; i < kLevelLoadTriggers; ++i)
  {
    if ((m_uRefusedTriggers & (1u << i)) == 0 && !m_asTriggers[i].empty() && m_asTriggers[i] == trigger)
      return true;
  }
  return false;
}

void DeliverLevelTrigger(CLevel& level, const std::string& trigger)
{
  if (!IsUsableLevelName(trigger))
  {
    CKestrune::ShowError("Level trigger '%s' for level '%s' refused: the level rules do not allow the name",
                         trigger.c_str(), level.m_sName.c_str());
    return;
  }
  const std::string output = "on" + trigger;
  bool resolved = false;
  // By index: an impulse may add objects to the list.
  for (size_t i = 0; i < level.m_lObjects.size(); ++i)
  {
    CObject* object = level.m_lObjects[i].get();
    // The kind check is what makes the static_cast below valid.
    if (object->m_iKind != kObjectKindLogicLevelLoad)
      continue;
    // Once one object lists the trigger the lookup is skipped for the rest, but the output is
    // still fired on each level-load object, including those that do not list it.
    resolved = resolved || static_cast<CObject_Logic_LevelLoad*>(object)->ListsTrigger(trigger);
    object->FireOutput(output.c_str(), 0, 0, nullptr);
  }
  if (!resolved && g_GameServices.m_bEditorEnabled)
    CKestrune::ShowError("Failed to resolve level-trigger '%s' on level '%s'", trigger.c_str(), level.m_sName.c_str());
}

// ---- logic_level_simulate

void CObject_Logic_LevelSimulate::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropLevelName(s, "level", &m_sLevel);
  PropByte(s, "ignore_save", &m_bIgnoreSave);
}

void CObject_Logic_LevelSimulate::Draw(const CDrawContext& context)
{
  CObject::Draw(context);
  if (m_sLevel.empty() || !context.m_plScratchImages)
    return;
  // SetLabel comes first because the label image read next belongs to it. An image without a
  // texture or width means there is nothing to draw yet.
  SetLabel(m_sLevel.c_str());
  CImageD3D* label = m_pLabelImage.get();
  if (!label || !label->m_spTexture || label->m_iWidth <= 0)
    return;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY) + kLabelOffset};
  DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, GetEditColor(context), label),
            CVector2{kLabelScale, kLabelScale}, 0.0f);
}

char* CObject_Logic_LevelSimulate::GetEditLabel(char (&buffer)[256]) const
{
  return FormatEditLabel(buffer, m_sLevel.c_str());
}

// While a level is held a second load does nothing, so a changed m_sLevel takes effect after an
// unload. Holding the level does not mean it has finished loading.
void CObject_Logic_LevelSimulate::InputLoad()
{
  if (m_spLevel)
    return;
  m_spLevel = GetLevelResource(g_GameServices.m_pResourceHandler, m_sLevel.c_str(), false);
}

void CObject_Logic_LevelSimulate::InputUnload()
{
  // Cleared before the early return, so an unload without a held level also ends a pending
  // simulation.
  m_bSimulate = 0;
  if (!m_spLevel)
    return;
  // The member is emptied first while this local pointer keeps the level alive until its state has
  // been stored.
  const std::shared_ptr<CLevel> level = std::move(m_spLevel);
  m_spLevel.reset();
  if (level->GetLoadState() != kResourceLoaded)
  {
    // The loader may be filling its objects: reading them now would race,
    // and their half-built state would replace what the save holds.
    LogPrintF("Level '%s' was let go while still loading; its state is not stored", 1, level->m_sName.c_str());
    return;
  }
  GetLevelHandler().AddLoadedLevel(level);
  if (!m_bIgnoreSave)
    GetGameState().m_SaveState.StoreLevelState(*level);
}

void CObject_Logic_LevelSimulate::InputPrecache() { GetLevelHandler().PrecacheLevel(m_sLevel.c_str()); }

// The flag may be set while the level is still loading; GetSimulatedLevel holds the level back
// until it is loaded and started.
void CObject_Logic_LevelSimulate::InputStartSimulate()
{
  InputLoad();
  m_bSimulate = 1;
}

void CObject_Logic_LevelSimulate::InputStopSimulate() { m_bSimulate = 0; }

void CObject_Logic_LevelSimulate::OnLevelLeave() { InputUnload(); }

CLevel* CObject_Logic_LevelSimulate::GetSimulatedLevel() const
{
  CLevel* level = m_spLevel.get();
  if (!m_bSimulate || !level || level->GetLoadState() != kResourceLoaded)
    return nullptr;
  // Both ends of the range count: a level that has just started or is leaving is still run.
  if (level->m_iActivityState < kLevelStarted || level->m_iActivityState > kLevelLeaving)
    return nullptr;
  return level;
}

// ---- logic_force_change_level

void CObject_Logic_ForceChangeLevel::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropLevelName(s, "level_name", &m_sLevelName);
}

void CObject_Logic_ForceChangeLevel::InputChangeLevel()
{
  if (!IsUsableLevelName(m_sLevelName))
  {
    CKestrune::ShowError("change_level of '%s' refused the level name '%s'", LevelNameOf(*this), m_sLevelName.c_str());
    return;
  }
  GetGameState().ForceChangeLevel(m_sLevelName.c_str());
}

// ---- logic_ability_handler

void CObject_Logic_AbilityHandler::Create() { m_uKnownAbilities = 0; }

// Fires for abilities held now but not known before: with known 0x1 and held 0x3, only ability 1
// is reported. The known mask is replaced, not merged, so an ability that was locked and later
// regained is reported again.
void CObject_Logic_AbilityHandler::ReportNewAbilities()
{
  // Read once, so an ability gained while the outputs below fire is not marked as known and is
  // left for the next report.
  const uint32_t held = GetItemList().m_uAbilityMask;
  for (int32_t i = 0; i < kAbilityCount; ++i)
  {
    const uint32_t bit = 1u << i;
    if ((held & bit) != 0 && (m_uKnownAbilities & bit) == 0)
      FireOutput((std::string("onunlock_") + kAbilityNames[i]).c_str(), 0, 0, nullptr);
  }
  m_uKnownAbilities = held;
}

void CObject_Logic_AbilityHandler::OnLevelStart() { ReportNewAbilities(); }

void CObject_Logic_AbilityHandler::OnLevelEnter() { ReportNewAbilities(); }

// Reports a matching input as handled even when the item was already there. No "onunlock_" output
// is fired here; that waits for the next level start or entry.
bool CObject_Logic_AbilityHandler::HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool)
{
  if (!input)
    return false;
  const std::string name = input;
  CItemList& items = GetItemList();
  for (int32_t i = 0; i < kAbilityCount; ++i)
  {
    const std::string item = AbilityItemName(i);
    if (name == std::string("unlock_") + kAbilityNames[i])
    {
      if (items.FindIndex(item.c_str()) < 0)
        items.Add(item.c_str());
      return true;
    }
    if (name == std::string("lock_") + kAbilityNames[i])
    {
      // The whole record goes, whatever its count.
      items.RemoveAt(items.FindIndex(item.c_str()));
      return true;
    }
  }
  return false;
}

// ---- descriptions

void DescribeLogicLevelLoad(CObjectDef& def)
{
  // Lists the fixed outputs only; the trigger names differ from object to object and are added by
  // ListOutputs.
  def.m_lOutputs.push_back(MakeNameAlias("onenter", "onload"));
  def.m_lOutputs.push_back(MakeNameEntry("onload"));
  def.m_lOutputs.push_back(MakeNameAlias("onenablebo", "onenable_bo"));
  def.m_lOutputs.push_back(MakeNameEntry("onenable_bo"));
  def.m_lOutputs.push_back(MakeNameAlias("ondisablebo", "ondisable_bo"));
  def.m_lOutputs.push_back(MakeNameEntry("ondisable_bo"));
}

void DescribeLogicLevelSimulate(CObjectDef& def)
{
  // The casts bring members of this class to the common handler type, so these handlers may be
  // called only on objects of this kind.
  def.AddInput("load", static_cast<ObjectPlainHandler>(&CObject_Logic_LevelSimulate::InputLoad), 0);
  def.AddInput("unload", static_cast<ObjectPlainHandler>(&CObject_Logic_LevelSimulate::InputUnload), 0);
  def.AddInput("precache", static_cast<ObjectPlainHandler>(&CObject_Logic_LevelSimulate::InputPrecache), 0);
  def.AddInput("start_simulate", static_cast<ObjectPlainHandler>(&CObject_Logic_LevelSimulate::InputStartSimulate), 0);
  def.AddInput("stop_simulate", static_cast<ObjectPlainHandler>(&CObject_Logic_LevelSimulate::InputStopSimulate), 0);
}

void DescribeLogicForceChangeLevel(CObjectDef& def)
{
  def.AddInput("change_level", static_cast<ObjectPlainHandler>(&CObject_Logic_ForceChangeLevel::InputChangeLevel), 1);
}

// The names are built from kAbilityNames exactly as HandleInput and ReportNewAbilities build them,
// so a change of prefix has to be made in all three.
void DescribeLogicAbilityHandler(CObjectDef& def)
{
  for (int32_t i = 0; i < kAbilityCount; ++i)
  {
    def.m_lInputNames.push_back(MakeNameEntry((std::string("lock_") + kAbilityNames[i]).c_str()));
    def.m_lInputNames.push_back(MakeNameEntry((std::string("unlock_") + kAbilityNames[i]).c_str()));
  }
  for (int32_t i = 0; i < kAbilityCount; ++i)
    def.m_lOutputs.push_back(MakeNameEntry((std::string("onunlock_") + kAbilityNames[i]).c_str()));
}
