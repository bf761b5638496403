#pragma once
// The invisible logic kinds that wire impulses together without a script:
// the forwarder (84) passes an impulse on, the repeater (85) passes it on
// several times, the countdown (83) fires after a delay, the counter (86)
// counts impulses and reports each value, the state (87) remembers that
// something happened and keeps one member of its group set. They have no
// body; in the editor they draw their icon and their script name.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_Object.h"

class CObjectDef;

constexpr int32_t kObjectKindLogicCountdown = 83;
constexpr int32_t kObjectKindLogicForward = 84;
constexpr int32_t kObjectKindLogicForwardRepeater = 85;
constexpr int32_t kObjectKindLogicCounter = 86;
constexpr int32_t kObjectKindLogicState = 87;

constexpr int32_t kLogicStateTriggerNames = 5;

// Kind 84 "logic_forward".
class CObject_Logic_Forward : public CObject
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "disabled", "disable_after_trigger" (old "repeat"),
  // "script_name" (old "debug_name"), "show_in_dev_menu".
  void Serialize(CSerializer& serializer) override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }

  // "forward": "onforward" with the same arguments unless disabled.
  void InputForward(uint64_t data1, uint64_t data2, CObject* origin);

  bool m_bDisableAfterTrigger = false;
  std::string m_sScriptName;
  bool m_bShowInDevMenu = false;
};

// Kind 85 "logic_forward_repeater".
class CObject_Logic_Forward_Repeater : public CObject
{
public:
  // The most impulses one "forward" schedules when they have no interval.
  static constexpr int32_t kMaxImpulsesWithoutInterval = 1000;
  // The most one "forward" schedules at all: the level's timer queue is
  // shared, and one repeater filling it would refuse every other object's
  // timers (and a million of them take seconds to file).
  static constexpr int32_t kMaxImpulsesPerForward = 65536;

  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }

  // "forward": schedules "num_impulses" firings, the first at the next run
  // of the queue, then one every interval.
  void InputForward(uint64_t data1, uint64_t data2, CObject* origin);
  void OnRepeat(uint64_t);

  int32_t m_iNumImpulses = 20;
  int32_t m_iInterval = 6; // frames
  bool m_bDisableAfterTrigger = false;
  bool m_bIgnoreSlowMotion = false;
  std::string m_sScriptName;
  // A repeater wired back to itself keeps its queue full: said once.
  bool m_bReportedFullQueue = false;
};

// Kind 83 "logic_countdown".
class CObject_Logic_Countdown : public CObject
{
public:
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  // True while no countdown is pending.
  bool IsDisabled() const override;

  void InputStart();
  void InputStop();
  void OnDone(uint64_t);

  // The duration in frames of 1/60 s.
  int32_t GetFrames() const;

  int32_t m_iDurationMs = 1000;
  bool m_bLoop = false;
  bool m_bIgnoreSlowMotion = false;
  std::string m_sScriptName;
  // The editor's read-out of the whole seconds left, made again only when
  // the number changes.
  CImageD3D m_SecondsImage;
  int32_t m_iShownSeconds = -1;

private:
  void Schedule(int32_t frames);
};

// Kind 86 "logic_counter".
class CObject_Logic_Counter : public CObject
{
public:
  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  // Old outputs "on" + the maximum become "onfull".
  void Create() override;
  // "counter" while "save_state" is set; else reading starts over.
  void SerializeSaveState(CSerializer& serializer) override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  // A 58 x 26 box centred on the position.
  bool EditHitTest(const CVector2& point) const override;
  std::string GetReferenceName(const char* key) const override;
  // The kind's outputs, then "on1" up to "on10" below the maximum.
  void ListOutputs(std::vector<std::string>& names) const override;

  void InputAdd(uint64_t data1, uint64_t data2, CObject* origin);
  void InputSubtract(uint64_t data1, uint64_t data2, CObject* origin);
  void InputReset();
  void InputRandomize(uint64_t data1, uint64_t data2, CObject* origin);

  int32_t m_iMax = 3;
  int32_t m_iStart = 0;
  bool m_bLoop = false;
  bool m_bSaveState = false;
  std::string m_sScriptName;
  int32_t m_iValue = 0;
  // The editor's read-out of the current value, made again only when the
  // value changes; -1 none.
  CImageD3D m_ValueImage;
  int32_t m_iShownValue = -1;

private:
  // "onfull" when at the maximum (unless told not to), then "on" + value.
  void FireValue(uint64_t data1, uint64_t data2, CObject* origin, bool allowFull = true);
};

// Kind 87 "logic_state".
class CObject_Logic_State : public CObject
{
public:
  void Draw(const CDrawContext& context) override;
  // Base keys, "group", "disabled", "script_name", "show_in_dev_menu", the
  // five "trigger_name_N" (old "triggernameN"), "save_state" (old "savestate").
  void Serialize(CSerializer& serializer) override;
  // A state restored as set fires "onset_from_save" and "onset_".
  void OnLevelStart() override;
  // "disabled" (the unset flag) while "save_state" is set.
  void SerializeSaveState(CSerializer& serializer) override;
  // The trigger names: "on" + the name while the state is set.
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  bool IsDisabled() const override { return m_uUnset != 0; }
  void ListInputs(std::vector<std::string>& names) const override;
  void ListOutputs(std::vector<std::string>& names) const override;
  CGroupable* GetGroupable() override { return &m_Group; }

  void InputSet(uint64_t data1, uint64_t data2, CObject* origin);
  void InputUnsetGroup(uint64_t data1, uint64_t data2, CObject* origin);

  bool IsSet() const { return m_uUnset == 0; }

  uint8_t m_uUnset = 0;
  std::string m_asTriggerNames[kLogicStateTriggerNames];
  std::string m_sScriptName;
  bool m_bSaveState = false;
  CGroupable m_Group;
  bool m_bShowInDevMenu = false;

private:
  // The states of the group (this state alone without one), in member order.
  std::vector<CObject_Logic_State*> GroupStates();
  void UnsetMembers(bool includeSelf, uint64_t data1, uint64_t data2, CObject* origin);
};

void DescribeLogicCountdown(CObjectDef& def);
void DescribeLogicForward(CObjectDef& def);
void DescribeLogicForwardRepeater(CObjectDef& def);
void DescribeLogicCounter(CObjectDef& def);
void DescribeLogicState(CObjectDef& def);

// The developers' menu's "Debug Triggers": each forwarder and state of the
// level with "show_in_dev_menu" on, as the command ("debugtrigger_forward_"
// or "debugtrigger_state_" and the id) and its label (the script name).
constexpr const char kDebugTriggersTitle[] = "Debug Triggers";
std::vector<std::pair<std::string, std::string>> ListDebugTriggers(const CLevel& level);
// Calls "forward" or "set" of the object the command names; false when the
// command names none.
bool RunDebugTrigger(CLevel& level, const std::string& command);
