#pragma once
// The level-flow kinds, invisible logic objects that connect a level to the
// game around it: the level load (88) announces that its level started and
// receives the world map's level triggers; the level simulate (89) loads,
// precaches, runs in the background and releases another level; the force
// change level (91) moves the ball into another level of the world map; the
// ability handler (90) grants and takes away abilities and reports them as
// they become available. None of them writes saved state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Objects/Kestrune_Object.h"

class CLevel;
class CObjectDef;

constexpr int32_t kObjectKindLogicLevelLoad = 88;
constexpr int32_t kObjectKindLogicLevelSimulate = 89;
constexpr int32_t kObjectKindLogicAbilityHandler = 90;
constexpr int32_t kObjectKindLogicForceChangeLevel = 91;

constexpr int32_t kLevelLoadTriggers = 10;

// "only_trigger_in_mode" names by bit (the game modes), null-terminated.
extern const char* const kLevelLoadModeNames[6];
// "only_trigger_on_platform" names by bit, "_" for the unnamed ones.
extern const char* const kLevelLoadPlatformNames[22];

// Kind 88 "logic_level_load".
class CObject_Logic_LevelLoad : public CObject
{
public:
  // Base keys, "level_trigger_0" .. "level_trigger_9",
  // "only_trigger_in_mode", "only_trigger_on_platform".
  void Serialize(CSerializer& serializer) override;
  // Trigger names the level files cannot be named by are refused here,
  // with one report each.
  void Create() override;
  // "onload" unless a mask leaves out the game mode or the platform.
  void OnLevelStart() override;
  // The kind's outputs, then "on" + each usable trigger name.
  void ListOutputs(std::vector<std::string>& names) const override;

  // Whether the trigger is among the usable names of this object.
  bool ListsTrigger(const std::string& trigger) const;

  uint32_t m_uModeMask = 0;
  uint32_t m_uPlatformMask = 0;
  std::string m_asTriggers[kLevelLoadTriggers];
  uint32_t m_uRefusedTriggers = 0; // bit i: trigger i was refused at creation
};

// Kind 89 "logic_level_simulate".
class CObject_Logic_LevelSimulate : public CObject
{
public:
  // The icon and, with a level name, that name as the label 50 px below.
  void Draw(const CDrawContext& context) override;
  // Base keys, "level", "ignore_save".
  void Serialize(CSerializer& serializer) override;
  // As "unload".
  void OnLevelLeave() override;
  // True while no level is held.
  bool IsDisabled() const override { return !m_spLevel; }
  char* GetEditLabel(char (&buffer)[256]) const override;

  void InputLoad();
  // Lists the held level in the world, stores its objects' state unless
  // "ignore_save" and lets go of it. A level still loading is let go
  // without either: its objects are the loader's until it is done.
  void InputUnload();
  void InputPrecache();
  void InputStartSimulate();
  void InputStopSimulate();

  // The held level when the game step is to run it this tick: simulated,
  // loaded and between started and leaving.
  CLevel* GetSimulatedLevel() const;

  std::string m_sLevel;
  std::shared_ptr<CLevel> m_spLevel;
  uint8_t m_bIgnoreSave = 0;
  uint8_t m_bSimulate = 0;
};

// Kind 91 "logic_force_change_level".
class CObject_Logic_ForceChangeLevel : public CObject
{
public:
  // Base keys, "level_name".
  void Serialize(CSerializer& serializer) override;
  // Deferred while the world steps; a name the level files cannot be named
  // by is refused with a report.
  void InputChangeLevel();

  std::string m_sLevelName;
};

// Kind 90 "logic_ability_handler".
class CObject_Logic_AbilityHandler : public CObject
{
public:
  void Create() override;
  // "onunlock_" + each ability held now that was not held at the last start
  // or entry.
  void OnLevelStart() override;
  void OnLevelEnter() override;
  // "unlock_" + ability adds the ability's item when missing, "lock_" +
  // ability takes its whole record; anything else is not handled.
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override;

  uint32_t m_uKnownAbilities = 0;

private:
  void ReportNewAbilities();
};

void DescribeLogicLevelLoad(CObjectDef& def);
void DescribeLogicLevelSimulate(CObjectDef& def);
void DescribeLogicForceChangeLevel(CObjectDef& def);
void DescribeLogicAbilityHandler(CObjectDef& def);

// Whether the name can name a level (the level files' rules); an empty name
// cannot.
bool IsUsableLevelName(const std::string& name);

// A level trigger of the world map delivered to a level: "on" + the name on
// each of its level-load objects. With the editor, a trigger no level-load
// object lists is reported. A name the level rules refuse is reported and
// not delivered.
void DeliverLevelTrigger(CLevel& level, const std::string& trigger);
