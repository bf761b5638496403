#pragma once
// Kind 57 "special_npc" (also read as "npc"): a character of the world. A
// script object with a body: a 2D skeletal animation (or a still image)
// drawn at its place or fixed on the screen, a hold animation and one for
// dialogs, animation events that become "ondone_" and "onmarker_" outputs,
// an exclamation mark above it and a camera to use while it talks. The
// dialog plays its talking animations through PlayDialogAnim and restores
// it through EndDialogAnim.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_AnimObject.h"
#include "Kestrune_Highlight.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectScript.h"

class CObjectDef;

constexpr const char kNpcExclamationName[] = "ingameui/exclamation_mark/exclamation_mark";
constexpr uint32_t kNpcExclamationFlags = 0x10200;
constexpr uint32_t kNpcAnimFlags = 0x200;
// The second scene entry, for the exclamation mark.
constexpr int32_t kNpcExclamationLayerKey = 0x780FF;
constexpr int32_t kNpcBlendTicks = 10;
// Run-time flag 0x20: drawn with the editor drawing as well.
constexpr uint32_t kNpcFlagBothDrawings = 0x20;

class CObject_Special_Npc : public CObject_Script
{
public:
  CObject_Special_Npc();

  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  // The character itself in its own pass; the mark in layer 7's.
  void DrawCharacter(const CDrawContext& context);
  void DrawExclamation(const CDrawContext& context);
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  void SerializeSaveState(CSerializer& serializer) override;
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override;
  int32_t GetLayerKey() const override { return (m_iDrawOrder << 16) + 0x80FF; }
  void OnAnimDone(uint64_t argument) override;
  void OnAnimMarker(uint64_t argument) override;
  void OnAnimMarkerTimer(uint64_t argument) override;
  bool HasEditWarning() const override { return (m_uRuntimeFlags & kObjectFlagEditWarning) != 0 || m_bFailed; }
  CBodyTransform GetRotateHandle() const override;
  std::string GetReferenceName(const char*) const override;
  void ListInputs(std::vector<std::string>& names) const override;
  void ListOutputs(std::vector<std::string>& names) const override;
  char* GetEditLabel(char (&buffer)[256]) const override;
  // A dialog open with this character ends when its level is left.
  void OnLevelLeave() override;

  // Inputs.
  void InputEnable();
  void InputDisable();
  void InputShowExclamation() { m_bExclamation = true; }
  void InputHideExclamation() { m_bExclamation = false; }

  // Plays a comma-separated list of animations one after another, the last
  // repeating until the timers are cancelled; null or "" stands for "talk_1".
  void PlayDialogAnim(const char* list);
  // Back to the current hold and the dialog camera released.
  void EndDialogAnim();
  // The dialog's side at its start: the dialog hold, and the dialog camera
  // started with its own end cancelled, so it holds until EndDialogAnim.
  void BeginDialogAnim();
  void CancelAnimTimers();
  void DrawAnimation(const CDrawContext& context, bool noHighlight, Color32 colour = 0xFFFFFFFFu);
  // The script function setAnimObject.
  void SetAnimObject(const char* name);

  // The character's clock: the tick counter with "ignore_slowmotion", else
  // the game clock (32.32).
  int64_t Clock() const;
  bool RealTime() const { return m_bIgnoreSlowMotion; }
  // The hold by index on the character's clock, speed 1, blend 10.
  void SetHold(int32_t anim);
  // The dialog camera when it is a camera focus, else null.
  CObject* FindDialogCamera() const;

  // Timers of the dialog animations: play the action once; play it once and
  // schedule the repeat one length later.
  void DialogAnimTimer(uint64_t anim);
  void DialogAnimRepeatTimer(uint64_t anim);

  CKestrune_AnimObject m_Anim;
  CAnimObjectRef m_AnimRef; // "anim_object"
  std::shared_ptr<CAnimObject2DRef> m_spExclamation;
  CKestrune_AnimObject m_Exclamation;
  CNamedImage m_Image; // "image"
  float m_fScale = 1.0f;
  int32_t m_iDrawOrder = 5;
  std::string m_sSpeechSound;
  bool m_bAllowStackedSpeech = false;
  CAnimNameRef m_HoldAnim;       // "anim_hold"
  CAnimNameRef m_DialogHoldAnim; // "anim_hold_dialog"
  int32_t m_iRadius = 32;
  bool m_bShowExclamationDefault = false;
  Color32 m_StrokeColor = 0;
  bool m_bScreenSpace = false;
  float m_fScreenX = 0.5f;
  float m_fScreenY = 0.5f;
  bool m_bIgnoreSlowMotion = false;
  int32_t m_iDialogCamera = kObjectIdNone;
  bool m_bExclamation = false;
  int32_t m_iCurrentHold = -1;
  int32_t m_iQuestAction = -1;
  int32_t m_iQuestAttach = -1;
  float m_afDrawBounds[4] = {};
  // The hold before the dialog hold took over, -1 none.
  int32_t m_iHoldBeforeDialog = -1;
  // The glow of the use focus around the drawn character.
  CHighlight m_Highlight;

private:
  // The editor's marker: icon, dashed size, label, focus bounds.
  void DrawEditMarker(const CDrawContext& context);
  // Half the drawn height: the image's or the animation's aspect at the radius.
  float HalfHeight() const;
};

void DescribeNpc(CObjectDef& def);

// Whether a name that a script or a level passes for an image, animation,
// video or sound is a resource name: not empty, not absolute, no "..", no
// backslash or drive, at most 200 bytes. A refused name is reported with the
// function's name.
bool IsSafeResourceName(const char* name);
bool CheckResourceName(const char* function, const char* name);
