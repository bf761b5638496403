/*
 * Passes impulses between level objects: an input handler checks or changes the state of its
 * object, then FireOutput sends the impulse on. The repeater and the countdown put time in
 * between: they file timers in one of the level's two queues, and the callbacks fire the output
 * later. The counter and the state hold a run-time value that starts from the definition and may
 * be replaced by a save. The describe functions bind input names to the handlers, and the last two
 * functions turn objects into menu commands and commands back into input calls.
 */
#include "Objects/Kestrune_ObjectLogic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/Str.h"

namespace
{
// Whether the serializer's pass changed the definition, after which the
// run-time state starts from it again (a save read later overrides it).
bool DefinitionChanged(const CSerializer& s)
{
  // A pass in a mode not listed here leaves the counter's value and the state's flag as they are.
  switch (s.m_iMode)
  {
  case CSerializer::Mode_Copy:
  case CSerializer::Mode_ReadJson:
  case CSerializer::Mode_ReadBinary:
  case CSerializer::Mode_Defaults:
    return true;
  default:
    return false;
  }
}

// Runs parallel to the table of new keys below: the same index in both names the same trigger
// slot.
const char* const kOldTriggerKeys[kLogicStateTriggerNames] = {"triggername0", "triggername1", "triggername2",
                                                               "triggername3", "triggername4"};
const char* const kTriggerKeys[kLogicStateTriggerNames] = {"trigger_name_0", "trigger_name_1", "trigger_name_2",
                                                            "trigger_name_3", "trigger_name_4"};

// A text image made by the font: its texture is made by the draw that first
// uses it, so the pixels, not the texture, say whether there is one.
bool TextImageMade(const CImageD3D& image) { return image.IsCreated() && image.m_iWidth > 0; }

// The icon, then the script name as the label the given distance below.
void DrawIconAndLabel(CObject& object, const CDrawContext& context, const std::string& name, float labelOffset,
                      bool iconFirst = true, bool icon = true)
{
  // The qualified call skips virtual dispatch. A plain object.Draw would enter the derived Draw,
  // which calls this function again without end.
  if (iconFirst && icon)
    object.CObject::Draw(context);
  if (!name.empty() && context.m_plScratchImages)
  {
    // The image pointer is fetched after the label text is set, and it is tested for null and for
    // missing pixels before use, so an object without a usable label still draws its icon.
    object.SetLabel(name.c_str());
    CImageD3D* label = object.m_pLabelImage.get();
    if (label && TextImageMade(*label))
    {
      const CVector2 at{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY) + labelOffset};
      DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, object.GetEditColor(context), label),
                CVector2{0.8f, 0.8f}, 0.0f);
    }
  }
  if (!iconFirst && icon)
    object.CObject::Draw(context);
}

void PropScriptName(CSerializer& s, std::string* member)
{
  // The old key has to be carried over before the read below, which looks only for the new name.
  CopyOldKey(s, "debug_name", "script_name");
  PropString(s, "script_name", member, "");
}

// Pairs with ClockNow: a due frame must be read from the clock that belongs to the queue it is
// filed in, so callers pass the same flag to both. Null without a level.
CTimerQueue* QueueOf(CLevel* level, bool realTime)
{
  if (!level)
    return nullptr;
  return realTime ? &level->m_TickTimers : &level->m_GameTimers;
}

int32_t ClockNow(bool realTime)
{
  const CGameState& state = GetGameState();
  return realTime ? state.m_iTickCounter : state.GetGameClockFrames();
}

std::string OnName(int32_t value) { return "on" + std::to_string(value); }

// An editor read-out: the text in the front-end font, into the object's image.
void RenderReadout(CImageD3D& image, const char* text)
{
  // Without a font the image stays as it was, and the callers find no pixels in a fresh one and
  // draw no read-out.
  if (g_GameServices.m_pFrontEndFont)
    g_GameServices.m_pFrontEndFont->RenderTextToImage(text, static_cast<int>(strlen(text)), image, 24, 0, 0, nullptr);
}


// The rises are subtracted from y, which puts the read-outs above the object's position, while
// label offsets are added and go below it.
constexpr float kCountdownReadoutRise = 32.0f;
constexpr float kCountdownReadoutScale = 0.5f;
constexpr float kCounterQuadScale = 1.25f;
constexpr float kCounterReadoutRise = 1.0f;
constexpr float kCounterReadoutScale = 0.7f;
constexpr Color32 kCounterReadoutColour = 0xFF999999u;
} // namespace

// ---- logic_forward

void CObject_Logic_Forward::Draw(const CDrawContext& context) { DrawIconAndLabel(*this, context, m_sScriptName, 20.0f); }

void CObject_Logic_Forward::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  // Has to run before "disable_after_trigger" is read, as it brings the old "repeat" key up to
  // date for that read.
  UpgradeRepeatKey(s);
  PropBool(s, "disable_after_trigger", &m_bDisableAfterTrigger, false);
  PropScriptName(s, &m_sScriptName);
  PropBool(s, "show_in_dev_menu", &m_bShowInDevMenu, false);
}

void CObject_Logic_Forward::InputForward(uint64_t data1, uint64_t data2, CObject* origin)
{
  // This tests the run-time flag. The serialized m_iInitialDisabled is only the value the object
  // starts with.
  if (m_iDisabled)
    return;
  // The output goes out before the object disables itself, so the impulse that triggers the
  // disabling is still passed on and only later ones are refused.
  FireOutput("onforward", data1, data2, origin);
  if (m_bDisableAfterTrigger)
    Disable();
}

// ---- logic_forward_repeater

void CObject_Logic_Forward_Repeater::Draw(const CDrawContext& context)
{
  DrawIconAndLabel(*this, context, m_sScriptName, 36.0f);
}

void CObject_Logic_Forward_Repeater::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "num_impulses", &m_iNumImpulses, 20);
  // The member counts frames, since InputForward adds it straight to a clock value. The default of
  // 6 frames spaces the impulses a tenth of a second apart.
  PropDurationMs(s, "duration_between_impulses", &m_iInterval, 6);
  PropBool(s, "ignore_slowmotion", &m_bIgnoreSlowMotion, false);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  UpgradeRepeatKey(s);
  PropBool(s, "disable_after_trigger", &m_bDisableAfterTrigger, false);
  PropScriptName(s, &m_sScriptName);
}

// The arguments and the origin of the incoming impulse are dropped: the timers carry none of them,
// and OnRepeat fires with zeros and a null origin.
void CObject_Logic_Forward_Repeater::InputForward(uint64_t, uint64_t, CObject*)
{
  if (m_iDisabled)
    return;
  CTimerQueue* queue = QueueOf(m_pLevel, m_bIgnoreSlowMotion);
  if (queue)
  {
    const int32_t now = ClockNow(m_bIgnoreSlowMotion);
    // Without an interval every impulse falls on one frame (or on frames
    // already past), and the queue files each one among all the others, so
    // a huge count would stall the game: such a burst is held to a sane size.
    int32_t count = m_iNumImpulses;
    // A negative interval counts as none, as its frames lie in the past. For example, 5000
    // impulses are cut to 1000 with interval 0 but all kept with interval 6, where only the larger
    // limit applies.
    if (m_iInterval <= 0 && count > kMaxImpulsesWithoutInterval)
    {
      LogPrintF("Repeater %i: %i impulses without an interval between them; %i scheduled", true, m_iId, count,
                kMaxImpulsesWithoutInterval);
      count = kMaxImpulsesWithoutInterval;
    }
    else if (count > kMaxImpulsesPerForward)
    {
      LogPrintF("Repeater %i: %i impulses asked for by one forward; %i scheduled", true, m_iId, count,
                kMaxImpulsesPerForward);
      count = kMaxImpulsesPerForward;
    }
    // A count of zero or less files nothing, yet the repeater still disables itself below when
    // told to.
    for (int32_t i = 0; i < count; ++i)
    {
      // The sum is made in 64 bits so that a long interval can't wrap. At clock 600 with interval
      // 6 the impulses fall on frames 600, 606, 612 and so on.
      const int64_t frame = static_cast<int64_t>(now) + static_cast<int64_t>(i) * m_iInterval;
      // A level file may ask for more than the clock can count.
      if (frame > INT32_MAX || frame < INT32_MIN)
        break;
      // The queue refuses timers past its limit, each with a report: a
      // level asking for billions would stall the game on the refusals.
      if (queue->Count() >= CTimerQueue::kMaxTimers)
      {
        // Here i equals the number of impulses already filed by this call. The total reported is
        // the configured one, before the limits above.
        if (!m_bReportedFullQueue)
          LogPrintF("Repeater %i: the timer queue is full; %i of %i impulses scheduled", true, m_iId, i,
                    m_iNumImpulses);
        m_bReportedFullQueue = true;
        break;
      }
      // The callback type belongs to the base class, so the cast is needed. It is valid because
      // the timer is filed for this very object.
      queue->Schedule(*this, static_cast<int32_t>(frame), static_cast<ObjectTimerCallback>(&CObject_Logic_Forward_Repeater::OnRepeat),
                      0);
    }
  }
  // Stands outside the queue test, so a repeater without a level is disabled too.
  if (m_bDisableAfterTrigger)
    Disable();
}

// The disabled flag is deliberately not tested: with "disable_after_trigger" the repeater is
// already disabled when its own impulses come due, and a test here would swallow them.
void CObject_Logic_Forward_Repeater::OnRepeat(uint64_t) { FireOutput("onforward", 0, 0, nullptr); }

// ---- logic_countdown

void CObject_Logic_Countdown::Draw(const CDrawContext& context)
{
  // The label is drawn before the icon, so the icon lies on top where they overlap.
  DrawIconAndLabel(*this, context, m_sScriptName, 26.0f, false);
  const auto done = static_cast<ObjectTimerCallback>(&CObject_Logic_Countdown::OnDone);
  const int32_t left = GetTimerFramesLeft(done);
  // With nothing pending the remembered number is cleared, so the next countdown renders its
  // read-out afresh.
  if (!HasTimer(done) || left == 0)
  {
    m_iShownSeconds = -1;
    return;
  }
  // Whole seconds, rounded down: 119 frames left show 1, and the last 59 frames show 0.
  const int32_t seconds = left / 60;
  // The second test covers the first use and tries again on later draws if the text could not be
  // made before.
  if (seconds != m_iShownSeconds || !TextImageMade(m_SecondsImage))
  {
    char text[16];
    snprintf(text, sizeof(text), "%i", seconds);
    RenderReadout(m_SecondsImage, text);
    m_iShownSeconds = seconds;
  }
  if (!context.m_plScratchImages || !TextImageMade(m_SecondsImage))
    return;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY) - kCountdownReadoutRise};
  DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, GetEditColor(context), &m_SecondsImage),
            CVector2{kCountdownReadoutScale, kCountdownReadoutScale}, 0.0f);
}

void CObject_Logic_Countdown::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "duration", &m_iDurationMs, 1000);
  PropBool(s, "loop", &m_bLoop, false);
  PropBool(s, "ignore_slowmotion", &m_bIgnoreSlowMotion, false);
  PropScriptName(s, &m_sScriptName);
}

bool CObject_Logic_Countdown::IsDisabled() const
{
  // No separate flag is kept. The pending OnDone timer is the state itself, so filing or
  // cancelling it is what changes the answer.
  return !HasTimer(static_cast<ObjectTimerCallback>(&CObject_Logic_Countdown::OnDone));
}

int32_t CObject_Logic_Countdown::GetFrames() const { return ScriptFramesOfMs(m_iDurationMs); }

void CObject_Logic_Countdown::Schedule(int32_t frames)
{
  if (CTimerQueue* queue = QueueOf(m_pLevel, m_bIgnoreSlowMotion))
  {
    // Added in 64 bits and then held to the largest frame number, so a very long duration comes
    // due late instead of wrapping into the past.
    const int64_t frame = static_cast<int64_t>(ClockNow(m_bIgnoreSlowMotion)) + frames;
    queue->Schedule(*this, static_cast<int32_t>(std::min<int64_t>(frame, INT32_MAX)),
                    static_cast<ObjectTimerCallback>(&CObject_Logic_Countdown::OnDone), 0);
  }
}

void CObject_Logic_Countdown::InputStart()
{
  // A start during a running countdown replaces it. Without the stop both timers would stay filed
  // and "ondone" would fire twice.
  InputStop();
  Schedule(GetFrames());
}

void CObject_Logic_Countdown::InputStop()
{
  if (!m_pLevel)
    return;
  // Both queues are cleared, so it doesn't matter which one "ignore_slowmotion" picked when the
  // timer was filed.
  m_pLevel->m_TickTimers.CancelAll(*this);
  m_pLevel->m_GameTimers.CancelAll(*this);
}

// The next round is counted from the clock at the time of this call, not from the frame the timer
// was due.
void CObject_Logic_Countdown::OnDone(uint64_t)
{
  // A loop shorter than a frame would come due again inside the same run
  // of the queue, for ever: the next round is at least a frame ahead.
  if (m_bLoop)
    Schedule(std::max(GetFrames(), 1));
  // Fired after the next round is filed, so a "stop" wired to "ondone" finds that timer and ends
  // the loop. In the other order the loop could be filed again after the stop.
  FireOutput("ondone", 0, 0, nullptr);
}

// ---- logic_counter

void CObject_Logic_Counter::Draw(const CDrawContext& context)
{
  if (m_iValue != m_iShownValue || !TextImageMade(m_ValueImage))
  {
    char text[16];
    // Zero stands for nothing counted and shows as dashes. Other values are padded to three
    // digits, so 7 shows as 007 and 1234 stays whole.
    if (m_iValue == 0)
      snprintf(text, sizeof(text), "- - -");
    else
      snprintf(text, sizeof(text), "%.3i", m_iValue);
    RenderReadout(m_ValueImage, text);
    m_iShownValue = m_iValue;
  }
  if (context.m_plScratchImages)
  {
    std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
    const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
    // Only the size of the icon is used, to give the plate behind the number: an icon of 40 x 20
    // makes one of 50 x 25. The icon itself is not drawn.
    const CImageD3D& icon = GetDef().m_EditIcon;
    if (icon.m_iWidth > 0 && icon.m_iHeight > 0)
    {
      const float w = std::round(static_cast<float>(icon.m_iWidth) * kCounterQuadScale);
      const float h = std::round(static_cast<float>(icon.m_iHeight) * kCounterQuadScale);
      FillRect(scratch, CRectF{x - w * 0.5f, y - h * 0.5f, x + w * 0.5f, y + h * 0.5f},
               CDrawParams(DrawMode_Alpha, GetEditColor(context)));
    }
    if (TextImageMade(m_ValueImage))
      DrawImage(scratch, CVector2{x, y - kCounterReadoutRise},
                CDrawParams(DrawMode_Alpha, kCounterReadoutColour, &m_ValueImage),
                CVector2{kCounterReadoutScale, kCounterReadoutScale}, 0.0f);
  }
  // The last argument leaves the icon out, as the plate and the number stand in its place. Only
  // the script name is added.
  DrawIconAndLabel(*this, context, m_sScriptName, 24.0f, false, false);
}

void CObject_Logic_Counter::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "start", &m_iStart, 0);
  PropInt(s, "max", &m_iMax, 3);
  PropBool(s, "loop", &m_bLoop, false);
  PropBool(s, "save_state", &m_bSaveState, false);
  PropScriptName(s, &m_sScriptName);
  // Has to follow the read of "start" above, or the counter would begin at the previous
  // definition's value.
  if (DefinitionChanged(s))
    m_iValue = m_iStart;
}

void CObject_Logic_Counter::Create()
{
  // With a maximum of 3, impulses wired to "on3" are moved to "onfull", because ListOutputs names
  // only the values below the maximum.
  const std::string full = OnName(m_iMax);
  for (CImpulse& impulse : m_lImpulses)
  {
    if (impulse.m_sOutput == full)
      impulse.m_sOutput = "onfull";
  }
  m_iShownValue = -1;
}

void CObject_Logic_Counter::SerializeSaveState(CSerializer& s)
{
  // Without "save_state" a read puts the counter back to its start, so nothing counted before the
  // load remains. With it, the start is the default for the saved value.
  if (m_bSaveState)
    PropInt(s, "counter", &m_iValue, m_iStart);
  else if (s.m_iMode == CSerializer::Mode_ReadJson)
    m_iValue = m_iStart;
}

bool CObject_Logic_Counter::EditHitTest(const CVector2& point) const
{
  const float dx = point.x - static_cast<float>(m_iX);
  const float dy = point.y - static_cast<float>(m_iY);
  // The box includes its left and top edges but not the right and bottom ones. Its size is fixed
  // and doesn't follow the icon.
  return dx >= -29.0f && dx < 29.0f && dy >= -13.0f && dy < 13.0f;
}

std::string CObject_Logic_Counter::GetReferenceName(const char* key) const
{
  // The key must match the name that DescribeLogicCounter registers. Another key or null gives an
  // empty name.
  if (key && strcmp(key, "logic_counter") == 0)
    return m_sScriptName;
  return std::string();
}

void CObject_Logic_Counter::ListOutputs(std::vector<std::string>& names) const
{
  CObject::ListOutputs(names);
  // The loop stops before n. A maximum of 3 lists "on1" and "on2", one of 11 or more stops at
  // "on10", and one of 1 or less adds nothing.
  const int32_t n = m_iMax < 12 ? m_iMax : 11;
  for (int32_t i = 1; i < n; ++i)
    names.push_back(OnName(i));
}

void CObject_Logic_Counter::FireValue(uint64_t data1, uint64_t data2, CObject* origin, bool allowFull)
{
  // At the maximum two outputs go out in this order: with a maximum of 3, "onfull" and then "on3".
  if (allowFull && m_iValue == m_iMax)
    FireOutput("onfull", data1, data2, origin);
  FireOutput(OnName(m_iValue).c_str(), data1, data2, origin);
}

void CObject_Logic_Counter::InputAdd(uint64_t data1, uint64_t data2, CObject* origin)
{
  // With a maximum of 3 and looping, the values run 1, 2, 3, 1: the wrap skips zero. Without
  // looping an add at the maximum changes nothing and fires nothing, as does one above it in
  // either case.
  if (m_iValue < m_iMax)
    ++m_iValue;
  else if (m_bLoop && m_iValue == m_iMax)
    m_iValue = 1;
  else
    return;
  FireValue(data1, data2, origin);
}

void CObject_Logic_Counter::InputSubtract(uint64_t data1, uint64_t data2, CObject* origin)
{
  // Mirrors InputAdd: with a maximum of 3 and looping, the values run 3, 2, 1, 3.
  if (m_iValue > 1)
    --m_iValue;
  else if (m_iValue == 1 && m_bLoop)
    m_iValue = m_iMax;
  else
  {
    // Without looping the step from 1 to 0 is silent: the value changes but no output fires. At
    // zero or below nothing changes.
    if (m_iValue == 1)
      m_iValue = 0;
    return;
  }
  FireValue(data1, data2, origin);
}

// Fires no output, even when the start value equals the maximum.
void CObject_Logic_Counter::InputReset() { m_iValue = m_iStart; }

void CObject_Logic_Counter::InputRandomize(uint64_t data1, uint64_t data2, CObject* origin)
{
  // Drawn before the maximum is looked at, so the generator advances in either case. With a
  // maximum of 3 a draw of 7 gives 1, and the results run from 0 to 2.
  const uint32_t next = MinstdNext();
  // Without a positive maximum there is no range to draw from: 0, and never
  // "onfull", as a draw within a range never reaches its maximum.
  m_iValue = m_iMax > 0 ? static_cast<int32_t>(next % static_cast<uint32_t>(m_iMax)) : 0;
  FireValue(data1, data2, origin, false);
}

// ---- logic_state

void CObject_Logic_State::Draw(const CDrawContext& context) { DrawIconAndLabel(*this, context, m_sScriptName, 24.0f); }

void CObject_Logic_State::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  m_Group.Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropScriptName(s, &m_sScriptName);
  PropBool(s, "show_in_dev_menu", &m_bShowInDevMenu, false);
  for (int i = 0; i < kLogicStateTriggerNames; ++i)
  {
    // The serializer keeps the key text: static keys only.
    CopyOldKey(s, kOldTriggerKeys[i], kTriggerKeys[i]);
    // Only the first slot has a default name. The others stay empty, which marks them as unused in
    // the methods below.
    PropString(s, kTriggerKeys[i], &m_asTriggerNames[i], i == 0 ? "trigger" : "");
    if (s.m_iMode == CSerializer::Mode_ReadJson && g_GameServices.m_bEditorEnabled && !m_asTriggerNames[i].empty())
    {
      // HandleInput compares names exactly, so the editor brings them to one form on reading: "Big
      // Door" becomes "big_door".
      StrToLower(m_asTriggerNames[i]);
      StrReplaceAll(m_asTriggerNames[i], " ", "_");
    }
  }
  CopyOldKey(s, "savestate", "save_state");
  PropBool(s, "save_state", &m_bSaveState, false);
  // The flag is inverted: 0 means set and 1 means unset, so an initially disabled state starts
  // unset.
  if (DefinitionChanged(s))
    m_uUnset = m_iInitialDisabled ? 1 : 0;
}

void CObject_Logic_State::SerializeSaveState(CSerializer& s)
{
  const uint8_t initial = m_iInitialDisabled ? 1 : 0;
  if (!m_bSaveState)
  {
    // A state that isn't saved returns to its initial flag on a read. In other modes it is left
    // alone and nothing is written.
    if (s.m_iMode == CSerializer::Mode_ReadJson)
      m_uUnset = initial;
    return;
  }
  // PropBool needs a bool to work on, so the flag goes through a local and comes back as exactly 0
  // or 1.
  bool unset = m_uUnset != 0;
  PropBool(s, "disabled", &unset, initial != 0);
  m_uUnset = unset ? 1 : 0;
}

void CObject_Logic_State::OnLevelStart()
{
  // A state that is set although its definition starts it unset must have been changed before the
  // level start, as by a save. One that is set by definition fires nothing here, and
  // "onplay_effects" is left out so that a load doesn't replay the effects.
  if (m_uUnset == 0 && m_iInitialDisabled == 1)
  {
    FireOutput("onset_from_save", 0, 0, nullptr);
    FireOutput("onset_", 0, 0, nullptr);
  }
}

std::vector<CObject_Logic_State*> CObject_Logic_State::GroupStates()
{
  // The list is a copy, so UnsetMembers doesn't walk the group's own member list while it fires
  // outputs.
  std::vector<CObject_Logic_State*> states;
  const CObject* group = m_pLevel ? CGroupable::FindGroup(m_Group, *m_pLevel) : nullptr;
  if (!group)
  {
    states.push_back(this);
    return states;
  }
  for (CObject* member : GetGroupMembers(*m_pLevel, *group))
  {
    // A group may hold other kinds as well, and the cast leaves them out.
    if (CObject_Logic_State* state = dynamic_cast<CObject_Logic_State*>(member))
      states.push_back(state);
  }
  return states;
}

void CObject_Logic_State::UnsetMembers(bool includeSelf, uint64_t data1, uint64_t data2, CObject* origin)
{
  for (CObject_Logic_State* state : GroupStates())
  {
    // Members already unset are passed over, so "onunset" fires only on a real change.
    if ((state == this && !includeSelf) || state->m_uUnset != 0)
      continue;
    // Changed before the output fires, so whatever reacts to "onunset" already sees this member as
    // unset.
    state->m_uUnset = 1;
    state->FireOutput("onunset", data1, data2, origin);
  }
}

void CObject_Logic_State::InputSet(uint64_t data1, uint64_t data2, CObject* origin)
{
  // Setting a state that is already set has no effect and replays no outputs.
  if (m_uUnset == 0)
    return;
  // The other members are cleared first, which keeps at most one of them set by this input. If A
  // is set and B receives "set", A fires "onunset" before B fires "onplay_effects" and "onset_".
  UnsetMembers(false, data1, data2, origin);
  m_uUnset = 0;
  FireOutput("onplay_effects", data1, data2, origin);
  FireOutput("onset_", data1, data2, origin);
}

void CObject_Logic_State::InputUnsetGroup(uint64_t data1, uint64_t data2, CObject* origin)
{
  // Includes this state, so the whole group can end up with no member set. Without a group only
  // this state is cleared.
  UnsetMembers(true, data1, data2, origin);
}

bool CObject_Logic_State::HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool)
{
  // Unused slots hold empty names, and an empty input would match them if it weren't turned away
  // here.
  if (!input || !*input)
    return false;
  for (const std::string& name : m_asTriggerNames)
  {
    if (name != input)
      continue;
    // While set, the input "trigger" fires "ontrigger". While unset the input still counts as
    // handled, but fires nothing.
    if (m_uUnset == 0)
      FireOutput(("on" + name).c_str(), data1, data2, origin);
    // Stops at the first match, so a name entered in two slots fires once.
    return true;
  }
  return false;
}

void CObject_Logic_State::ListInputs(std::vector<std::string>& names) const
{
  CObject::ListInputs(names);
  // These names belong to the single object and not to its kind, so DescribeLogicState can't
  // register them.
  for (const std::string& name : m_asTriggerNames)
  {
    if (!name.empty())
      names.push_back(name);
  }
}

void CObject_Logic_State::ListOutputs(std::vector<std::string>& names) const
{
  CObject::ListOutputs(names);
  // The names must be built just as HandleInput builds them, or the listed outputs would never
  // fire.
  for (const std::string& name : m_asTriggerNames)
  {
    if (!name.empty())
      names.push_back("on" + name);
  }
}

// ---- descriptors

void DescribeLogicCountdown(CObjectDef& def)
{
  // The casts turn methods of the derived class into the base handler type, so these entries may
  // only be called on objects of this kind. The same holds for the other describe functions.
  def.AddInput("start", static_cast<ObjectPlainHandler>(&CObject_Logic_Countdown::InputStart), 0);
  def.AddInput("stop", static_cast<ObjectPlainHandler>(&CObject_Logic_Countdown::InputStop), 0);
  def.m_lOutputs.push_back(MakeNameEntry("ondone"));
}

void DescribeLogicForward(CObjectDef& def)
{
  def.AddInputWithArgs("forward", static_cast<ObjectArgHandler>(&CObject_Logic_Forward::InputForward), 0);
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onforward"));
}

void DescribeLogicForwardRepeater(CObjectDef& def)
{
  def.AddInputWithArgs("forward", static_cast<ObjectArgHandler>(&CObject_Logic_Forward_Repeater::InputForward), 0);
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onforward"));
}

void DescribeLogicCounter(CObjectDef& def)
{
  def.AddInputWithArgs("add", static_cast<ObjectArgHandler>(&CObject_Logic_Counter::InputAdd), 0);
  def.AddInputWithArgs("subtract", static_cast<ObjectArgHandler>(&CObject_Logic_Counter::InputSubtract), 0);
  def.AddInput("reset", static_cast<ObjectPlainHandler>(&CObject_Logic_Counter::InputReset), 0);
  def.AddInputWithArgs("randomize", static_cast<ObjectArgHandler>(&CObject_Logic_Counter::InputRandomize), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onfull"));
  def.AddReferenceName("logic_counter");
}

void DescribeLogicState(CObjectDef& def)
{
  def.AddInputWithArgs("set", static_cast<ObjectArgHandler>(&CObject_Logic_State::InputSet), 0);
  def.AddInputWithArgs("unset_group", static_cast<ObjectArgHandler>(&CObject_Logic_State::InputUnsetGroup), 0);
  // Older output names lead to current ones. Note that "onset" stands for "onplay_effects", while
  // "onset_both" is the one that stands for "onset_".
  def.m_lOutputs.push_back(MakeNameAlias("onset_both", "onset_"));
  def.m_lOutputs.push_back(MakeNameEntry("onset_"));
  def.m_lOutputs.push_back(MakeNameAlias("onset", "onplay_effects"));
  def.m_lOutputs.push_back(MakeNameEntry("onplay_effects"));
  def.m_lOutputs.push_back(MakeNameAlias("onsetfromsave", "onset_from_save"));
  def.m_lOutputs.push_back(MakeNameAlias("onset_from_save_depricated", "onset_from_save"));
  def.m_lOutputs.push_back(MakeNameEntry("onset_from_save"));
  def.m_lOutputs.push_back(MakeNameEntry("onunset"));
}

// ---- developers' menu

namespace
{
// Both functions below use these prefixes, so a command that is listed can be parsed again.
// Neither begins with the other, so a command matches at most one.
constexpr const char kForwardCommand[] = "debugtrigger_forward_";
constexpr const char kStateCommand[] = "debugtrigger_state_";
} // namespace

std::vector<std::pair<std::string, std::string>> ListDebugTriggers(const CLevel& level)
{
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    if (const auto* forward = dynamic_cast<const CObject_Logic_Forward*>(object.get()))
    {
      // A forwarder with id 12 gives the command "debugtrigger_forward_12". The entries keep the
      // order of the level's object list.
      if (forward->m_bShowInDevMenu)
        entries.emplace_back(kForwardCommand + std::to_string(forward->m_iId), forward->m_sScriptName);
    }
    else if (const auto* state = dynamic_cast<const CObject_Logic_State*>(object.get()))
    {
      if (state->m_bShowInDevMenu)
        entries.emplace_back(kStateCommand + std::to_string(state->m_iId), state->m_sScriptName);
    }
  }
  return entries;
}

bool RunDebugTrigger(CLevel& level, const std::string& command)
{
  // Searching backwards from position 0 can only match at the very start, so this is a test for
  // the prefix.
  const bool forward = command.rfind(kForwardCommand, 0) == 0;
  const bool state = command.rfind(kStateCommand, 0) == 0;
  if (!forward && !state)
    return false;
  const std::string idText = command.substr(forward ? strlen(kForwardCommand) : strlen(kStateCommand));
  CObject* object = level.FindById(StrToInt(idText), true);
  // The object has to be of the kind the prefix names. A missing object fails the cast as well,
  // and both cases end in false.
  if (forward && dynamic_cast<CObject_Logic_Forward*>(object))
    return object->CallInput("forward", 0, 0, nullptr, true);
  if (state && dynamic_cast<CObject_Logic_State*>(object))
    return object->CallInput("set", 0, 0, nullptr, true);
  return false;
}
