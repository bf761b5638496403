#pragma once
// The use trigger (kind 22) and the party-horn trigger (kind 23): box areas
// in which the player can press use. While the main ball lies inside, the
// trigger is the game's one use focus: the HUD shows its use icon, its glow
// runs, its text bubble may show above it and a press fires "onpress". The
// use trigger is also the base of every pressable kind, which inherits its
// members, focus rules and glow.

#include <cstdint>
#include <string>
#include <vector>

#include "FxSystem.h"
#include "Kestrune_SignPopup.h"
#include "Kestrune_SlowMotion.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CDrawContext;
class CObjectDef;

constexpr int32_t kKindTriggerUse = 22;
constexpr int32_t kKindTriggerPartyhorn = 23;
// The party horn's bit in the player's ability set.
constexpr uint32_t kAbilityBitPartyHorn = 0x2;
// The focus fades of a use trigger (ticks).
constexpr int32_t kUseFocusFadeInTicks = 6;
constexpr int32_t kUseFocusFadeOutTicks = 12;
// The prompt bubble stands this far above the box's top edge (pixels).
constexpr float kUsePromptLift = 80.0f;
constexpr const char kUseGlowFxName[] = "_general/useable_glow";

// "use_icon" by value; matched ignoring case, other names read as "default".
extern const char* const kUseIconNames[];

class CObject_Trigger_Use : public CObject_TriggerAreaBase, public CUsePromptDrawer
{
public:
  // Box keys, "disabled", the "repeat" upgrade, "disable_after_trigger",
  // "position_bo", "use_icon" (an old "useicon" copied first),
  // "highlight", "text".
  void Serialize(CSerializer& serializer) override;
  // The trigger area's body, then the glow bound to its effect.
  void Create() override;
  // The current level's main ball entering an enabled trigger takes the focus.
  void BeginContact(CObject* other, b2Contact* contact) override;
  // The main ball leaving the focused, enabled trigger gives the focus up.
  void EndContact(CObject* other, b2Contact* contact) override;
  // The text bubble for "text" above the box at the fade; the object base's
  // slot of the same name takes nothing and draws nothing.
  using CObject::DrawUsePrompt;
  void DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade) override;
  void ReleaseUsePrompt() override;
  // Jumps the hero out, places him with "position_bo", fires "onpress" and
  // with "disable_after_trigger" hands the focus to the next trigger under
  // the ball.
  void OnUsePress() override;

  // Takes the use focus unless a party-horn trigger holds it, starts the
  // glow and lends the focus's highlight to "highlight".
  virtual void OnBallEnter(CObject* ball, b2Contact* contact);
  // Gives the focus up and stops the glow.
  virtual void OnBallLeave(CObject* ball, b2Contact* contact);
  // The "disable" input: disabled, unfocused, the glow stopped.
  void Disable();
  // The glow centred on the point (level pixels) at the current tick; a
  // stopped glow is bound anew instead, which clears it. Kinds that draw
  // call it from their own drawing.
  void DrawUseFx(const CDrawContext& context, const CVector2& position);

  // Whether the glow would draw now: an effect with emitters, started and
  // not stopped.
  bool IsGlowRunning() const;
  // The first press disables the trigger.
  void DisableAfterPress();

  bool m_bDisableAfterTrigger = false;
  bool m_bPositionBo = false;
  std::string m_sText;
  int32_t m_iUseIcon = 0;
  CFxInstance m_Glow;
  bool m_bGlowStopped = false;
  bool m_bGlowStarted = false;
  int32_t m_iHighlight = kObjectIdNone;
  CSignPopupText m_PromptText;
};

// Only while the player owns the party horn; a press also blows it.
class CObject_Trigger_Partyhorn : public CObject_Trigger_Use
{
public:
  void BeginContact(CObject* other, b2Contact* contact) override;
  void OnUsePress() override;
};

// Inputs "enable" and "disable", outputs "onpress" and "onrelease".
void DescribeTriggerUse(CObjectDef& def);
