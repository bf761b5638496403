/*
 * Draws a level character as a still image or an animation sized to its radius, and runs its
 * holds, talking animations, dialog camera and exclamation mark. Serialize reads names and
 * numbers; Create then loads the resources, turns action names into indices and computes the draw
 * bounds, so holds, dialogs and drawing rely on Create having run. An animation's queue rests on
 * one hold action, and other actions play over it. A dialog swaps that hold and schedules its
 * actions as timers on the level; its end goes back to m_iCurrentHold. Draw chooses between
 * character and mark by the scene layer being drawn.
 */
#include "Objects/Kestrune_ObjectNpc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/FontFormatter.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/StrView.h"
#include "Vantro/Utils.h"

namespace
{
// Timers are cancelled by callback value, so scheduling and cancelling must both use these
// constants.
constexpr ObjectTimerCallback kDialogAnimTimer = static_cast<ObjectTimerCallback>(&CObject_Special_Npc::DialogAnimTimer);
constexpr ObjectTimerCallback kDialogAnimRepeat =
    static_cast<ObjectTimerCallback>(&CObject_Special_Npc::DialogAnimRepeatTimer);

// The use focus's glow: how much it grows the image's and the animation's rectangle.
constexpr float kNpcImageHighlightGrowth = 0.2f;
constexpr float kNpcAnimHighlightGrowth = 0.1f;
// The editor's marker.
constexpr float kNpcDashStep = 16.0f;
constexpr float kNpcDashWidth = 2.0f;
constexpr int kNpcMinDashes = 4;
constexpr float kNpcLabelDrop = 24.0f;
constexpr float kNpcLabelScale = 0.8f;
constexpr float kNpcFocusLineWidth = 1.0f;
constexpr Color32 kNpcFocusColour = 0x80FF8000u;

const CAnimObject2D* AnimOf(const CKestrune_AnimObject& anim) { return anim.IsUsable() ? anim.m_spAnim.get() : nullptr; }

// Gives -1 for no animation or an empty name. Callers store that as "no action" and put action 0
// in its place when they set a hold.
int32_t FindActionQuiet(const CAnimObject2D* anim, const std::string& name)
{
  if (!anim || name.empty())
    return -1;
  return anim->FindAction(AnimLookupName(name.c_str()).c_str(), true);
}

// The rest bounds stand in when the animation's bounds have no positive width. The result can
// still be zero or less, so callers test it before dividing by it.
float BoundsWidth(const CAnimObject2D& anim)
{
  const CAnimBounds& b = anim.m_AnimBounds;
  const float width = b.m_fMaxX - b.m_fMinX;
  if (width > 0.0f)
    return width;
  const CAnimBounds& r = anim.m_RestBounds;
  return r.m_fMaxX - r.m_fMinX;
}

// Chooses by the same test as BoundsWidth. The two must agree, or a scale worked out from one box
// would be applied to the other.
const CAnimBounds& BoundsOf(const CAnimObject2D& anim)
{
  const CAnimBounds& b = anim.m_AnimBounds;
  return b.m_fMaxX - b.m_fMinX > 0.0f ? b : anim.m_RestBounds;
}

// The result points into the string itself and is good only while that string lives unchanged.
// "npc/baker/main" gives "main"; a name without a slash is given whole.
const char* AfterLastSlash(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return name.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

int32_t GameFrames() { return GetGameState().GetGameClockFrames(); }
} // namespace

bool IsSafeResourceName(const char* name) { return IsPlainResourceName(name); }

// The message names the calling script function and shows at most 63 characters of the name; a
// null name is shown as empty text.
bool CheckResourceName(const char* function, const char* name)
{
  if (IsSafeResourceName(name))
    return true;
  char shown[64];
  snprintf(shown, sizeof(shown), "%s", name ? name : "");
  CKestrune::ShowError("%s: '%s' is no resource name", function, shown);
  return false;
}

CObject_Special_Npc::CObject_Special_Npc() { m_iKind = kObjectKindNpc; }

// Time with whole frames in the upper 32 bits and the fraction in the lower. The tick counter has
// no fraction, so tick 3 becomes 3 << 32. Animation calls for one queue should all take their time
// from here, as the two clocks can differ.
int64_t CObject_Special_Npc::Clock() const
{
  const CGameState& state = GetGameState();
  return m_bIgnoreSlowMotion ? static_cast<int64_t>(state.m_iTickCounter) << 32 : state.m_iGameClock;
}

// Without a usable animation the requested action is ignored and action 0 is entered directly, so
// the queue still has a hold.
void CObject_Special_Npc::SetHold(int32_t anim)
{
  if (m_Anim.IsUsable())
    m_Anim.SetHold(anim, Clock(), this, RealTime(), 1.0f, kNpcBlendTicks);
  else
    m_Anim.m_Queue.SetHold(0, GetGameState().m_iGameClock, 1.0f, kNpcBlendTicks);
}

void CObject_Special_Npc::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropIntIn(s, "radius", &m_iRadius, 32, 0, kMaxObjectExtent);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropAnimObject(s, "anim_object", &m_AnimRef, nullptr);
  PropImage(s, "image", &m_Image, nullptr);
  PropBool(s, "render_in_screen_space", &m_bScreenSpace, false);
  // Fractions of the screen: hidden rows unless the character is drawn there.
  for (auto [key, member] : {std::pair{"screen_x", &m_fScreenX}, std::pair{"screen_y", &m_fScreenY}})
  {
    if (CPropertyEntry* row = PropFloat(s, key, member, 0.5f))
    {
      row->m_fRangeMin = 0.0f;
      row->m_fRangeMax = 1.0f;
      if (!m_bScreenSpace)
        row->m_iFlags |= 0x2000;
    }
  }
  // The old key has to be copied before the new one is read, or a level that has only "debug_name"
  // would load without a script name.
  CopyOldKey(s, "debug_name", "script_name");
  PropString(s, "script_name", &m_sScriptName, "");
  PropFloat(s, "scale", &m_fScale, 1.0f);
  PropSoundEvent(s, "speech_sound", &m_sSpeechSound, nullptr);
  PropBool(s, "allow_stacked_speech", &m_bAllowStackedSpeech, false);
  // This can still be null while a level is being read. The hold names are kept in any case, and
  // Create looks their actions up again.
  CAnimObject2D* anim = m_AnimRef.m_spAnim.get();
  PropAnimName(s, "anim_hold", &m_HoldAnim, anim, true);
  PropAnimName(s, "anim_hold_dialog", &m_DialogHoldAnim, anim, true);
  PropBool(s, "ignore_slowmotion", &m_bIgnoreSlowMotion, false);
  PropBool(s, "show_exclamation", &m_bShowExclamationDefault, false);
  PropObjectRef(s, "dialog_camera", &m_iDialogCamera, kObjectIdNone);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  PropString(s, "script", &m_sScript, kDefaultScriptText);
  PropInt(s, "flipped", &m_iFlipped, 0);
  if (s.m_iMode == CSerializer::Mode_ReadJson)
  {
    // Read only: an old "name" becomes the model, and a model names the
    // character's animation.
    std::string model;
    // This comes after "anim_object" was read, so a model replaces that name: "baker" gives
    // "npc/baker/main".
    CopyOldKey(s, "name", "model");
    PropString(s, "model", &model, "");
    if (!model.empty())
      m_AnimRef.m_sName = "npc/" + model + "/main";
  }
  PropColor(s, "stroke_color", &m_StrokeColor, 0);
  // Until the save state says otherwise.
  if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary)
    m_bExclamation = m_bShowExclamationDefault;
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
  // Create rounds products of the scale to integers, which has no defined result for NaN or
  // infinity. The fallback 1 is the value that leaves the radius alone.
  if (!std::isfinite(m_fScale))
    m_fScale = 1.0f;
  if (!std::isfinite(m_fScreenX))
    m_fScreenX = 0.5f;
  if (!std::isfinite(m_fScreenY))
    m_fScreenY = 0.5f;
  m_iRadius = std::clamp(m_iRadius, 0, 100000);
}

void CObject_Special_Npc::SerializeSaveState(CSerializer& s)
{
  // The level's own flag is the default, so the saved value matters where play has changed the
  // mark.
  PropBool(s, "show_exclamation", &m_bExclamation, m_bShowExclamationDefault);
}

void CObject_Special_Npc::Create()
{
  // Kept aside and put back in the last step, so that nothing run during creation changes the
  // mark's state that was read before.
  const bool exclamation = m_bExclamation;
  CObject_Script::Create();
  CResourceHandler* handler = g_GameServices.m_pResourceHandler;
  // An animation that is already loaded and has a name is kept. A name that fails the check is
  // passed over without a message, and the character then counts as having no animation.
  if (handler && !m_AnimRef.m_sName.empty() && IsSafeResourceName(m_AnimRef.m_sName.c_str()) &&
      (!m_AnimRef.m_spAnim || m_AnimRef.m_spAnim->m_sName.empty()))
    m_AnimRef.m_spAnim = GetAnimObjectResource(*handler, m_AnimRef.m_sName.c_str(), kNpcAnimFlags);
  // Both pointers share ownership of one object. The cast is not checked at run time, so the
  // resource must really be of the derived type.
  m_Anim.m_spAnim = std::static_pointer_cast<CAnimObject2DRef>(m_AnimRef.m_spAnim);
  if (handler && !m_Image.m_sName.empty() && !m_Image.m_spImage && IsSafeResourceName(m_Image.m_sName.c_str()))
    m_Image.m_spImage = GetImageResource(*handler, m_Image.m_sName.c_str(), 0x40000200);
  const CAnimObject2D* anim = AnimOf(m_Anim);
  // These indices are valid for this animation alone; SetAnimObject has to look them up again when
  // it changes the animation.
  m_HoldAnim.m_iAction = FindActionQuiet(anim, m_HoldAnim.m_sName);
  m_DialogHoldAnim.m_iAction = FindActionQuiet(anim, m_DialogHoldAnim.m_sName);

  // 2. The hold.
  m_Anim.m_Queue.Clear();
  // This may be -1 while the queue holds action 0. EndDialogAnim makes the same replacement when
  // it returns to the hold.
  m_iCurrentHold = m_HoldAnim.m_iAction;
  SetHold(m_HoldAnim.m_iAction < 0 ? 0 : m_HoldAnim.m_iAction);
  // 3. The quest attach point.
  m_iQuestAction = anim ? anim->FindAction("quest", true) : -1;
  // The attach point is added once; the index test keeps a repeated Create from adding another.
  if (m_iQuestAction >= 0 && m_iQuestAttach < 0)
    m_iQuestAttach = m_Anim.m_Queue.AddAttachPoint(m_iQuestAction);
  // 4. The warning.
  const bool image = m_Image.m_spImage && m_Image.m_spImage->m_iWidth > 0;
  if (!anim && !image)
    m_uRuntimeFlags |= kObjectFlagEditWarning;
  else
    m_uRuntimeFlags &= ~kObjectFlagEditWarning;
  // 5. The exclamation mark.
  if (handler)
  {
    m_spExclamation = GetAnimObjectRef(*static_cast<CResourceHandler*>(handler), kNpcExclamationName, kNpcExclamationFlags);
    m_Exclamation.m_spAnim = m_spExclamation;
    m_Exclamation.m_Queue.Clear();
    if (m_Exclamation.IsUsable())
      m_Exclamation.m_Queue.SetHold(0, GetGameState().m_iGameClock, 1.0f, 0);
  }
  // 6. The scale becomes the radius.
  if (m_fScale != 1.0f)
  {
    // The radius is half the drawn width, so an image at scale 2 gets radius 256 and is drawn 512
    // wide.
    if (image)
      m_iRadius = static_cast<int32_t>(std::lround(m_fScale * 128.0f));
    else if (anim && BoundsWidth(*anim) > 0.0f)
    {
      // Drawing puts the centre of the bounds on the position, so the position moves by that
      // centre to keep the picture where its origin had it. With bounds from 0 to 10 and scale 2,
      // the radius is 320, one unit is 640 / 10 = 64 pixels, and x moves by 5 * 64 = 320.
      const float width = BoundsWidth(*anim);
      m_iRadius = static_cast<int32_t>(std::lround(width * m_fScale * 16.0f));
      const CAnimBounds& b = BoundsOf(*anim);
      const float unit = 2.0f * static_cast<float>(m_iRadius) / width;
      m_iX += static_cast<int32_t>(std::lround((b.m_fMinX + b.m_fMaxX) * 0.5f * unit));
      m_iY += static_cast<int32_t>(std::lround((b.m_fMinY + b.m_fMaxY) * 0.5f * unit));
    }
    // The scale now lives in the radius. Without this reset a second Create would enlarge the
    // character and move it again.
    m_fScale = 1.0f;
  }
  // 7. The draw bounds.
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  if (anim && BoundsWidth(*anim) > 0.0f)
  {
    // The box is the one DrawAnimation fills: half the width comes out as the radius, and the
    // height keeps the bounds' proportion. It is in level coordinates, so a later change of
    // position or radius needs it computed anew.
    const CAnimBounds& b = BoundsOf(*anim);
    const float unit = 2.0f * static_cast<float>(m_iRadius) / BoundsWidth(*anim);
    const float halfW = (b.m_fMaxX - b.m_fMinX) * 0.5f * unit;
    const float halfH = (b.m_fMaxY - b.m_fMinY) * 0.5f * unit;
    m_afDrawBounds[0] = x - halfW;
    m_afDrawBounds[1] = y - halfH;
    m_afDrawBounds[2] = x + halfW;
    m_afDrawBounds[3] = y + halfH;
  }
  else
  {
    // Without animation bounds the box reaches two radii each way, which leaves room for an image
    // that is higher than wide.
    const float half = 2.0f * static_cast<float>(m_iRadius);
    m_afDrawBounds[0] = x - half;
    m_afDrawBounds[1] = y - half;
    m_afDrawBounds[2] = x + half;
    m_afDrawBounds[3] = y + half;
  }
  // 8. The second scene entry, for the exclamation mark (at draw order 7
  // the first one draws it).
  if (m_pLevel && m_iDrawOrder != (kNpcExclamationLayerKey >> 16))
  {
    // The lock gives null when no shared pointer owns the object; the second entry is then left
    // out. The upper 16 bits of the key are the draw order.
    std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
    if (self)
      m_pLevel->m_Scene.Add(self, kNpcExclamationLayerKey);
  }
  m_bExclamation = exclamation;
}

bool CObject_Special_Npc::HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed)
{
  const char* name = input ? input : "";
  static const char kHoldPrefix[] = "set_anim_hold_";
  // This only notes the hold so that EndDialogAnim can return to it; the input still goes on to
  // the animation below. "set_anim_hold_sit" notes the action "sit", and an unknown action notes
  // -1, which later becomes action 0.
  if (strncmp(name, kHoldPrefix, strlen(kHoldPrefix)) == 0)
    m_iCurrentHold = FindActionQuiet(AnimOf(m_Anim), name + strlen(kHoldPrefix));
  // An input that the animation accepts ends here, and the script base does not see it.
  if (m_Anim.IsUsable() && m_Anim.HandleImpulse(name, Clock(), this, RealTime(), kNpcBlendTicks))
    return true;
  return CObject_Script::HandleInput(input, data1, data2, origin, allowed);
}

void CObject_Special_Npc::InputEnable()
{
  // The queue is emptied first, so the character reappears in its level hold and not in the middle
  // of an old action.
  m_Anim.m_Queue.Clear();
  SetHold(m_HoldAnim.m_iAction < 0 ? 0 : m_HoldAnim.m_iAction);
  m_iDisabled = 0;
}

// Sets the flag and nothing more: Draw hides the character outside view modes 2 and 3, while its
// queue and timers are left as they are.
void CObject_Special_Npc::InputDisable() { m_iDisabled = 1; }

void CObject_Special_Npc::OnAnimDone(uint64_t argument)
{
  FireAnimDoneOutput(*this, AnimOf(m_Anim), AnimTimerFirst(argument));
}

void CObject_Special_Npc::OnAnimMarker(uint64_t argument)
{
  // The marker, then the action.
  const int32_t marker = AnimTimerFirst(argument);
  const int32_t anim = AnimTimerSecond(argument);
  // The queue is asked again when the timer arrives, and the output fires only if this marker of
  // this action is due at the present clock.
  if (m_Anim.IsMarkerDue(Clock(), anim, marker))
    FireAnimMarkerOutput(*this, AnimOf(m_Anim), anim, marker);
}

void CObject_Special_Npc::OnAnimMarkerTimer(uint64_t argument)
{
  // The argument is packed the other way round from OnAnimMarker: the action first, then the
  // marker.
  const int32_t anim = AnimTimerFirst(argument);
  const int32_t marker = AnimTimerSecond(argument);
  if (m_Anim.ScheduleMarker(Clock(), this, RealTime(), anim, marker))
    FireAnimMarkerOutput(*this, AnimOf(m_Anim), anim, marker);
}

// Removes the two dialog timers alone; the timers for finished actions and markers stay. Without a
// level there are no queues to search.
void CObject_Special_Npc::CancelAnimTimers()
{
  if (!m_pLevel)
    return;
  for (CTimerQueue* queue : {&m_pLevel->m_TickTimers, &m_pLevel->m_GameTimers})
  {
    queue->Cancel(*this, kDialogAnimTimer);
    queue->Cancel(*this, kDialogAnimRepeat);
  }
}

// Play needs a place for the action's length, but the value is not used here: PlayDialogAnim and
// the repeat work out their times from AnimActionTicks.
void CObject_Special_Npc::DialogAnimTimer(uint64_t anim)
{
  int32_t length = 0;
  if (m_Anim.IsUsable())
    m_Anim.Play(length, static_cast<int32_t>(anim), Clock(), this, RealTime(), kNpcBlendTicks);
}

// Plays the action and schedules itself again one action length later, so the last talking action
// goes on until CancelAnimTimers removes the timer.
void CObject_Special_Npc::DialogAnimRepeatTimer(uint64_t anim)
{
  const CAnimObject2D* object = AnimOf(m_Anim);
  if (!object || !m_pLevel)
    return;
  DialogAnimTimer(anim);
  const int32_t ticks = AnimActionTicks(*object, static_cast<int32_t>(anim));
  // An action without length would repeat in the same frame for ever.
  if (ticks > 0)
    m_pLevel->m_GameTimers.Schedule(*this, GameFrames() + ticks, kDialogAnimRepeat, anim);
}

// Plays a comma-separated list of actions one after another and repeats the last. Each starts
// kNpcBlendTicks before the one before it ends, so that they blend. If the blend were 10 ticks,
// "wave,nod" with 60 and 40 ticks would start "wave" now, "nod" after 50 and the first repeat of
// "nod" after 80. Timers of an earlier list are cancelled first, or both lists would play
// together.
void CObject_Special_Npc::PlayDialogAnim(const char* list)
{
  CancelAnimTimers();
  const CAnimObject2D* anim = AnimOf(m_Anim);
  if (!anim || !m_pLevel)
    return;
  const char* text = list;
  // An empty list means the standard talking action; an animation without it stays on its hold,
  // with no message.
  if (!text || !*text)
  {
    if (anim->FindAction("talk_1", true) < 0)
      return;
    text = "talk_1";
  }
  const int32_t length = static_cast<int32_t>(strlen(text));
  int32_t offset = 0;
  int32_t delay = 0;
  int32_t last = -1;
  while (offset < length)
  {
    // The split moves the offset on, which also keeps the skipping branches below from reading the
    // same entry for ever. An empty entry ends the list, so what follows it is not played.
    std::string name = TextSplitAtChar(text, ',', offset);
    if (name.size() > 255)
      name.resize(255);
    if (name.empty())
      break;
    const int32_t action = anim->FindAction(AnimLookupName(name.c_str()).c_str(), true);
    // An unknown name is reported and adds no delay; the rest of the list moves up.
    if (action < 0)
    {
      ReportAssert(__FILE__, __LINE__);
      CKestrune::ShowError("Invalid dialog-anim %s", name.c_str());
      continue;
    }
    // A hold changes at once, even when earlier actions of the list are still waiting for their
    // timers. As the final entry it also leaves nothing to repeat, so the character comes to rest
    // in the new hold.
    if (name.rfind("hold_", 0) == 0)
    {
      SetHold(action);
      last = -1;
      continue;
    }
    // The first action is played directly, so it begins in the frame of the call.
    if (delay == 0)
      DialogAnimTimer(static_cast<uint64_t>(action));
    else
      m_pLevel->m_GameTimers.Schedule(*this, GameFrames() + delay, kDialogAnimTimer, static_cast<uint64_t>(action));
    delay += AnimActionTicks(*anim, action) - kNpcBlendTicks;
    last = action;
  }
  if (last >= 0)
    m_pLevel->m_GameTimers.Schedule(*this, GameFrames() + delay, kDialogAnimRepeat, static_cast<uint64_t>(last));
}

// Bits in the id tell where the camera lives: among the level's runtime objects, on the last map
// level, or in the level itself. The map bit is taken off before the search, while the runtime bit
// stays in the id. The final test of the kind is what lets EndDialogAnim cast the result without a
// check.
CObject* CObject_Special_Npc::FindDialogCamera() const
{
  if (m_iDialogCamera <= 0 || !m_pLevel)
    return nullptr;
  CObject* camera = nullptr;
  if (m_iDialogCamera & kObjectIdRuntime)
    camera = m_pLevel->FindRuntimeById(m_iDialogCamera, true);
  else if (m_iDialogCamera & kObjectIdMapLevel)
  {
    if (CLevel* map = GetGameState().m_pLastMapLevel)
      camera = map->FindById(m_iDialogCamera & ~kObjectIdMapLevel, true);
  }
  else
    camera = m_pLevel->FindById(m_iDialogCamera, true);
  return camera && camera->m_iKind == ObjectKind_CameraFocus ? camera : nullptr;
}

void CObject_Special_Npc::BeginDialogAnim()
{
  if (m_DialogHoldAnim.m_iAction >= 0 && m_Anim.IsUsable())
  {
    // The hold is read before SetHold replaces it; -1 stands for a queue without one.
    const CAnimQueueEntry* hold = m_Anim.m_Queue.GetHold();
    m_iHoldBeforeDialog = hold ? hold->m_iAnim : -1;
    SetHold(m_DialogHoldAnim.m_iAction);
  }
  if (CObject* camera = FindDialogCamera())
  {
    camera->ActivateCamera();
    // Its own end would hand the view back in the middle of the talk.
    if (CLevel* level = camera->m_pLevel)
    {
      // The queues belong to the camera's own level, which is the map level when the id has the
      // map bit.
      level->m_TickTimers.CancelAll(*camera);
      level->m_GameTimers.CancelAll(*camera);
    }
  }
}

void CObject_Special_Npc::EndDialogAnim()
{
  // m_iCurrentHold is used, so a "set_anim_hold_" input that came during the talk takes effect
  // now.
  if (m_DialogHoldAnim.m_iAction >= 0)
    SetHold(m_iCurrentHold < 0 ? 0 : m_iCurrentHold);
  if (CObject* camera = FindDialogCamera())
    static_cast<CObject_Camera_Focus*>(camera)->Release();
}

void CObject_Special_Npc::OnLevelLeave()
{
  CKestrune_UI& ui = GetKestruneUI();
  // The dialog keeps a plain pointer to its speaker, so it is ended while this object still
  // exists. The timers go afterwards, so that one added by ending the dialog would go too.
  if (ui.m_iState != 0 && ui.m_Dialog.m_pSpeaker == this)
    ui.EndDialog();
  CancelAnimTimers();
}

// Changes the animation while the level runs and carries the present hold over by name, because
// the same action can have another index in the new animation.
void CObject_Special_Npc::SetAnimObject(const char* name)
{
  if (!CheckResourceName("setAnimObject", name))
    return;
  if (m_pLevel)
  {
    // These timers carry action and marker indices of the old animation, which would point at
    // something else in the new one.
    for (CTimerQueue* queue : {&m_pLevel->m_TickTimers, &m_pLevel->m_GameTimers})
    {
      queue->Cancel(*this, static_cast<ObjectTimerCallback>(&CObject::OnAnimDone));
      queue->Cancel(*this, static_cast<ObjectTimerCallback>(&CObject::OnAnimMarker));
      queue->Cancel(*this, static_cast<ObjectTimerCallback>(&CObject::OnAnimMarkerTimer));
    }
  }
  // The name is copied here because replacing the pointer below may free the old animation
  // together with its action list.
  std::string holdName;
  if (const CAnimObject2D* old = AnimOf(m_Anim))
  {
    const CAnimQueueEntry* hold = m_Anim.m_Queue.GetHold();
    if (hold && hold->m_iAnim >= 0 && static_cast<size_t>(hold->m_iAnim) < old->m_lActions.size())
      holdName = old->m_lActions[static_cast<size_t>(hold->m_iAnim)].m_sName.substr(0, 255);
  }
  if (CResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_AnimRef.m_spAnim = GetAnimObjectResource(*handler, name, kNpcAnimFlags);
  m_AnimRef.m_sName = name;
  m_Anim.m_spAnim = std::static_pointer_cast<CAnimObject2DRef>(m_AnimRef.m_spAnim);
  m_Anim.m_Queue.Clear();
  const CAnimObject2D* anim = AnimOf(m_Anim);
  // A hold "sit" may be action 4 in the old animation and 1 in the new. When the name is empty or
  // not found, the message is shown and action 0 is held.
  int32_t hold = FindActionQuiet(anim, holdName);
  if (hold < 0)
  {
    CKestrune::ShowError("Could not translate hold '%s' to new AnimObject '%s'", holdName.c_str(), name);
    hold = 0;
  }
  SetHold(hold);
  m_HoldAnim.m_iAction = FindActionQuiet(anim, m_HoldAnim.m_sName);
  m_DialogHoldAnim.m_iAction = FindActionQuiet(anim, m_DialogHoldAnim.m_sName);
}

bool CObject_Special_Npc::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // Drawing into an image goes by the state stored in the level, whatever the inputs have done
  // since.
  if ((context.m_uCategoryMask & kDrawMaskIntoImage) && m_iInitialDisabled)
    return false;
  // A place on the screen has no relation to the view's rectangle in the level, so there is
  // nothing to compare.
  if (m_bScreenSpace)
    return true;
  const CFloatRect& view = context.m_ViewRect;
  return view.right > m_afDrawBounds[0] && view.left < m_afDrawBounds[2] && view.bottom > m_afDrawBounds[1] &&
         view.top < m_afDrawBounds[3];
}

void CObject_Special_Npc::DrawAnimation(const CDrawContext& context, bool noHighlight, Color32 colour)
{
  CAnimObject2D* anim = m_Anim.IsUsable() ? m_Anim.m_spAnim.get() : nullptr;
  if (!anim || !context.m_plScratchImages || m_Anim.m_Queue.m_lEntries.empty())
    return;
  const float width = BoundsWidth(*anim);
  if (width <= 0.0f)
    return;
  const CAnimBounds& b = BoundsOf(*anim);
  // Stretches the bounds to twice the radius: a width of 8 at radius 64 gives scale 16.
  float scale = 2.0f * static_cast<float>(m_iRadius) / width;
  CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (m_bScreenSpace)
  {
    // Undoes the camera, so place and size on the screen stay the same at any zoom. With a view
    // 1920 wide, screen_x 0.5, camera x 400 and zoom 2, the level x is (960 + 400) / 2 = 680. The
    // size follows the view's height.
    const float zoom = context.m_Camera.z != 0.0f ? context.m_Camera.z : 1.0f;
    scale = scale / zoom * (static_cast<float>(context.m_iHeight) * 0.00041928721f);
    at = CVector2{(static_cast<float>(context.m_iWidth) * m_fScreenX + context.m_Camera.x) / zoom,
                  (static_cast<float>(context.m_iHeight) * m_fScreenY + context.m_Camera.y) / zoom};
  }
  // The bounds' centre on the position.
  const float cx = (b.m_fMinX + b.m_fMaxX) * 0.5f * scale;
  const float cy = (b.m_fMinY + b.m_fMaxY) * 0.5f * scale;
  // A flipped animation is mirrored about its origin, so its centre lies on the other side and the
  // x correction changes sign. With bounds from 0 to 10 at scale 2 it covers -20 to 0, and the
  // origin goes 10 to the right of the position.
  const CPosAngle transform{at.x - (m_iFlipped ? -cx : cx), at.y - cy, 0.0f};
  const CDrawParams params = CDrawParams(DrawMode_Alpha, colour);
  const Color32 glow = noHighlight || (context.m_uCategoryMask & kDrawMaskIntoImage)
                         ? 0
                         : GetGameState().m_UseFocus.GetHighlightColour(this);
  if (glow)
  {
    // The animation's bounds through the same placement.
    const float left = m_iFlipped ? -b.m_fMaxX : b.m_fMinX, right = m_iFlipped ? -b.m_fMinX : b.m_fMaxX;
    // Mirroring negates the two side edges and swaps them, so that left stays below right: 2 to 10
    // becomes -10 to -2.
    m_Highlight.Begin(CFloatRect{transform.x + left * scale, transform.y + b.m_fMinY * scale, transform.x + right * scale,
                                 transform.y + b.m_fMaxY * scale},
                      context.m_Camera, kNpcAnimHighlightGrowth);
  }
  DrawAnimObject(m_Anim.m_Queue, *context.m_plScratchImages, *anim, transform, scale, Clock(), params, m_iFlipped != 0);
  if (glow)
    m_Highlight.End(*context.m_plScratchImages, context.m_Camera, params, glow);
}

// Half the drawn height when half the width is the radius. An image of 200 x 300 at radius 100
// gives 150; with neither image nor animation the shape is a square.
float CObject_Special_Npc::HalfHeight() const
{
  const float radius = static_cast<float>(m_iRadius);
  if (m_Image.m_spImage && m_Image.m_spImage->m_iWidth > 0)
    return static_cast<float>(m_Image.m_spImage->m_iHeight) * radius / static_cast<float>(m_Image.m_spImage->m_iWidth);
  if (const CAnimObject2D* anim = AnimOf(m_Anim); anim && BoundsWidth(*anim) > 0.0f)
  {
    const CAnimBounds& b = BoundsOf(*anim);
    return (b.m_fMaxY - b.m_fMinY) * radius / BoundsWidth(*anim);
  }
  return radius;
}

void CObject_Special_Npc::DrawEditMarker(const CDrawContext& context)
{
  // Draw has already tested this pointer; a new caller must do the same.
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 colour = GetEditColor(context);
  CObject::Draw(context);
  const float zoom = context.m_Camera.z > 0.0f ? context.m_Camera.z : 1.0f;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const float r = static_cast<float>(m_iRadius), hh = HalfHeight();
  const CRectF size{x - r, y - hh, x + r, y + hh};
  // Counted from the perimeter in screen pixels, so dashes keep their length while zooming. With
  // radius and half height 64 it is 512: 32 dashes at zoom 1 and 16 at zoom 0.5.
  const float perimeter = 4.0f * (r + hh);
  const int dashes = std::max(kNpcMinDashes, static_cast<int>(std::lround(perimeter * zoom / kNpcDashStep)));
  DrawDashedRotatedRect(scratch, size, CVector2{x, y}, dashes, kNpcDashWidth / zoom, 0.0f,
                        CDrawParams(DrawMode_Alpha, colour));
  // The script name, else the folder of the animation.
  std::string label = m_sScriptName;
  if (label.empty())
  {
    // "npc/baker/main" is labelled "npc/baker"; a name without a folder gets no label.
    const size_t slash = m_AnimRef.m_sName.rfind('/');
    label = slash == std::string::npos ? std::string() : m_AnimRef.m_sName.substr(0, slash);
  }
  if (!label.empty())
  {
    SetLabel(label.c_str());
    const CImageD3D* image = m_pLabelImage.get();
    if (image && image->IsCreated() && image->m_iWidth > 0)
      DrawImage(scratch, CVector2{x, y + kNpcLabelDrop}, CDrawParams(DrawMode_Alpha, colour, const_cast<CImageD3D*>(image)),
                CVector2{kNpcLabelScale, kNpcLabelScale}, 0.0f);
  }
  // Shows the box that IsVisible tests, which can differ from the dashed one.
  if (IsEditFocused())
    DrawRectOutline(scratch, CRectF{m_afDrawBounds[0], m_afDrawBounds[1], m_afDrawBounds[2], m_afDrawBounds[3]},
                    kNpcFocusLineWidth / zoom, CDrawParams(DrawMode_Alpha, kNpcFocusColour));
}

// The exclamation mark above the character (or at the quest attach point).
void CObject_Special_Npc::DrawExclamation(const CDrawContext& context)
{
  if (!m_bExclamation || !m_Exclamation.IsUsable() || m_Exclamation.m_Queue.m_lEntries.empty())
    return;
  CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  float halfHeight = 0.0f;
  if (m_Image.m_spImage && m_Image.m_spImage->m_iWidth > 0)
    halfHeight = static_cast<float>(m_Image.m_spImage->m_iHeight) * m_iRadius / m_Image.m_spImage->m_iWidth;
  else if (const CAnimObject2D* anim = AnimOf(m_Anim); anim && BoundsWidth(*anim) > 0.0f)
  {
    const CAnimBounds& b = BoundsOf(*anim);
    halfHeight = (b.m_fMaxY - b.m_fMinY) * m_iRadius / BoundsWidth(*anim);
  }
  // 40 above the top edge: with a half height of 150 the mark is 190 above the position. Without
  // image or animation the half height is 0.
  at.y -= halfHeight + 40.0f;
  // A valid attach point replaces the place worked out above, so the mark can follow the
  // animation.
  if (m_iQuestAttach >= 0 && static_cast<size_t>(m_iQuestAttach) < m_Anim.m_Queue.m_lAttachPoints.size() &&
      m_Anim.m_Queue.m_lAttachPoints[static_cast<size_t>(m_iQuestAttach)].m_bValid)
    at = m_Anim.m_Queue.m_lAttachPoints[static_cast<size_t>(m_iQuestAttach)].m_Position;
  // Marks of different characters do not move in step.
  const int64_t clock = GetGameState().m_iGameClock;
  // The id shifts the whole frames, by 104729 for each step of the id, while the fraction stays
  // that of the game clock, so the motion between frames remains smooth.
  const int64_t whole = static_cast<int64_t>(static_cast<uint32_t>(m_iId * 104729 + GameFrames()));
  const int64_t time = (whole << 32) | (clock & 0xFFFFFFFF);
  DrawAnimObject(m_Exclamation.m_Queue, *context.m_plScratchImages, *m_Exclamation.m_spAnim,
                 CPosAngle{at.x, at.y, 0.0f}, 1.0f, time, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu), false);
}

void CObject_Special_Npc::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  // View modes 2 and 3 still draw a disabled character, so that it can be edited.
  if (m_iDisabled && context.m_iViewMode != 2 && context.m_iViewMode != 3)
    return;
  constexpr int32_t kMarkLayer = kNpcExclamationLayerKey >> 16;
  // An object with two scene entries is drawn once for each; this call is the mark's, and drawing
  // the character here as well would show it twice.
  if (context.m_iCurrentLayer == kMarkLayer && m_iDrawOrder != kMarkLayer)
  {
    DrawExclamation(context);
    return;
  }
  DrawCharacter(context);
  // At draw order 7 the character's one scene entry draws its mark as well.
  if (context.m_iCurrentLayer == kMarkLayer)
    DrawExclamation(context);
}

void CObject_Special_Npc::DrawCharacter(const CDrawContext& context)
{
  const bool editView = context.m_iViewMode == 2 || context.m_iViewMode == 3 || context.m_iViewMode == 7;
  // An edit view shows the marker alone. A selected or flagged character gets marker and picture
  // together, in the other views too.
  const bool both = IsEditSelected() || (m_uRuntimeFlags & kNpcFlagBothDrawings);
  if (editView || both)
    DrawEditMarker(context);
  if (editView && !both)
    return;
  // The image has precedence: when it has a width, the animation is not drawn.
  if (m_Image.m_spImage && m_Image.m_spImage->m_iWidth > 0)
  {
    // The clock in frames drives a slow sway: the lean stays within 0.04 either way, and the
    // height goes between 0.955 and 1.015 of its size, once in about 200 frames.
    const float t = static_cast<float>(static_cast<double>(GetGameState().m_iGameClock) / 4294967296.0);
    const float scale = 2.0f * static_cast<float>(m_iRadius) / static_cast<float>(m_Image.m_spImage->m_iWidth);
    const float lean = std::sin(t * 0.04619989f) * 0.04f;
    const float stretch = 0.985f + 0.03f * std::sin(t * 0.03141593f);
    const CDrawParams params(DrawMode_Alpha, 0xFFFFFFFFu, m_Image.m_spImage.get());
    const Color32 glow =
      (context.m_uCategoryMask & kDrawMaskIntoImage) ? 0 : GetGameState().m_UseFocus.GetHighlightColour(this);
    const float r = static_cast<float>(m_iRadius), hh = HalfHeight();
    const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
    if (glow)
      m_Highlight.Begin(CFloatRect{x - r, y - hh, x + r, y + hh}, context.m_Camera, kNpcImageHighlightGrowth);
    // The pivot is the middle of the bottom edge, so the feet stay in place while the image leans
    // and stretches.
    DrawImagePivotBottom(*context.m_plScratchImages,
                         CVector2{x, y + m_Image.m_spImage->m_iHeight * scale * 0.5f},
                         CVector2{m_iFlipped ? -scale : scale, scale * stretch}, lean, params);
    if (glow)
      m_Highlight.End(*context.m_plScratchImages, context.m_Camera, params, glow);
    return;
  }
  DrawAnimation(context, false);
}

CBodyTransform CObject_Special_Npc::GetRotateHandle() const
{
  // In view pixels, as the editor places its handles.
  CVector3 view;
  GetGameState().m_Camera.GetView(view, 0);
  if (!(view.z > 0.0f))
    view.z = 1.0f;
  CBodyTransform handle;
  // The radius grows with the zoom but the gap of 43 pixels does not. With x 100, zoom 2, view x
  // 50 and radius 32 the handle is at 200 - 50 + 64 + 43 = 257.
  handle.m_Position = CVector2{static_cast<float>(m_iX) * view.z - view.x + static_cast<float>(m_iRadius) * view.z + 43.0f,
                               static_cast<float>(m_iY) * view.z - view.y};
  handle.m_fAngle = 0.0f;
  return handle;
}

std::string CObject_Special_Npc::GetReferenceName(const char*) const
{
  if (!m_AnimRef.m_sName.empty())
    return AfterLastSlash(m_AnimRef.m_sName);
  return AfterLastSlash(m_Image.m_sName);
}

void CObject_Special_Npc::ListInputs(std::vector<std::string>& names) const
{
  CObject_Script::ListInputs(names);
  // The animation's names are listed after the script's because HandleInput offers an input to
  // both.
  AddAnimInputNames(m_Anim.m_spAnim.get(), names);
}

void CObject_Special_Npc::ListOutputs(std::vector<std::string>& names) const
{
  CObject_Script::ListOutputs(names);
  AddAnimOutputNames(m_Anim.m_spAnim.get(), names);
}

char* CObject_Special_Npc::GetEditLabel(char (&buffer)[256]) const
{
  return FormatEditLabel(buffer, AfterLastSlash(m_AnimRef.m_sName));
}

void DescribeNpc(CObjectDef& def)
{
  // The casts store handlers of this class as handlers of the base, so the definition may be used
  // only for objects that really are of this class.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject_Special_Npc::InputEnable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject_Special_Npc::InputDisable), 0);
  def.AddInput("show_exclamation", static_cast<ObjectPlainHandler>(&CObject_Special_Npc::InputShowExclamation), 0);
  def.AddInput("hide_exclamation", static_cast<ObjectPlainHandler>(&CObject_Special_Npc::InputHideExclamation), 0);
  def.AddReferenceName("highlight");
  def.AddReferenceName("attach_to");
}
