/*
 * Computes timed values from the game's tick counter: linear fixed-point fades, an eased approach,
 * the slow-motion scale and the fades of the use focus. A fade stores only its end, duration and
 * two values, so it needs no update per tick and is evaluated for whatever tick is asked. The
 * slow-motion scale is different: requests and releases move its target, and Step must run each
 * tick to bring the current scale there. The use focus keeps one fade for the object that has it
 * and one for the object that just lost it.
 */
#include "Kestrune_SlowMotion.h"

#include <algorithm>
#include <cmath>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "UI/Kestrune_UI.h"
#include "Objects/Kestrune_Object.h"

// With end 100 and duration 20 the start is 80, so tick 70 gives 0, tick 85 gives 5 and tick 100
// gives 20.
int32_t CFixedFade::GetElapsed(int32_t now) const
{
  if (now >= m_iEndTick)
    return m_iDuration;
  const int32_t start = m_iEndTick - m_iDuration;
  if (now > start)
    return now - start;
  return 0;
}

int32_t CFixedFade::GetValue(int32_t now) const
{
  // Also keeps the division below from dividing by zero.
  if (m_iDuration == 0)
    return m_iTargetValue;
  const int64_t span = int64_t(m_iTargetValue) - int64_t(m_iStartValue);
  // Multiplies before dividing to keep the fraction: from 0 to 65536 over 20 ticks, 5 elapsed
  // ticks give 16384.
  return static_cast<int32_t>(int64_t(m_iStartValue) + int64_t(GetElapsed(now)) * span / m_iDuration);
}

// Keeps the earlier end where FadeToValue keeps the later one. At tick 50, with a fade to the same
// target ending at 60, a call with 20 ticks changes nothing here but moves the end to 70 there.
void CFixedFade::Restart(int32_t now, int32_t target, int32_t ticks)
{
  if (m_iTargetValue == target && m_iEndTick <= now + ticks)
    return;
  // Must be read before the other fields change, since GetValue works from them.
  m_iStartValue = GetValue(now);
  m_iEndTick = now + ticks;
  m_iTargetValue = target;
  m_iDuration = ticks;
}

int32_t CFixedFade::FadeIn(int32_t now, int32_t ticks) { return FadeToValue(kFixedOne, now, ticks); }

int32_t CFixedFade::FadeTo(float target, int32_t now, int32_t ticks)
{
  return FadeToValue(RoundHalfAway(target * static_cast<float>(kFixedOne)), now, ticks);
}

int32_t CFixedFade::FadeToValue(int32_t target, int32_t now, int32_t ticks)
{
  const int32_t end = now + ticks;
  if (m_iTargetValue == target && end <= m_iEndTick)
    return end;
  m_iStartValue = GetValue(now);
  m_iEndTick = end;
  m_iDuration = ticks;
  m_iTargetValue = target;
  return end;
}

void CFixedFade::Set(int32_t value)
{
  m_iEndTick = -1;
  m_iDuration = 0;
  m_iStartValue = value;
  m_iTargetValue = value;
}

// From 1.0 toward 0.5 at rate 0.3 the first step gives 0.85. A share of the gap alone would only
// creep closer, so the small fixed steps at the end make the value land exactly on the target.
float ApproachValue(float& current, float target, float rate)
{
  if (current == target)
    return current;
  const float gap = target - current;
  if (std::fabs(gap) >= 0.01f)
    current += gap * rate;
  else if (gap > 0.0f)
    current = std::min(current + 0.001f, target);
  else
    current = std::max(current - 0.001f, target);
  return current;
}

void CSlowMotionControl::Request(float scale, int32_t key, bool applyNow, bool zoomIn)
{
  CRequest* request = Find(key);
  if (!request)
  {
    m_lRequests.push_back(CRequest{});
    request = &m_lRequests.back();
  }
  request->m_fScale = scale;
  request->m_iKey = key;
  // A key that raises its own earlier scale does not lift the target; that waits for a Release,
  // which recomputes it.
  if (!(scale >= m_fTargetScale))
  {
    m_fTargetScale = scale;
    if (applyNow)
      m_fCurrentScale = scale;
  }
  if (zoomIn)
    m_ZoomMultiplier.Restart(GetGameState().m_iTickCounter, kZoomInValue, kZoomInTicks);
}

// One pass finds the key and the smallest scale among the others. With requests of 0.3 and 0.5,
// releasing 0.3 lifts the target to 0.5, and releasing the last one returns it to 1.0.
bool CSlowMotionControl::Release(int32_t key, bool applyNow)
{
  float smallest = 1.0f;
  auto found = m_lRequests.end();
  for (auto it = m_lRequests.begin(); it != m_lRequests.end(); ++it)
  {
    if (it->m_iKey == key)
      found = it;
    else
      smallest = std::min(smallest, it->m_fScale);
  }
  if (found == m_lRequests.end())
    return false;
  m_lRequests.erase(found);
  if (smallest != m_fTargetScale)
  {
    m_fTargetScale = smallest;
    if (applyNow)
      m_fCurrentScale = smallest;
  }
  return true;
}

// The pointer leads into the vector, so it holds only until a request is added or erased.
CSlowMotionControl::CRequest* CSlowMotionControl::Find(int32_t key)
{
  for (CRequest& request : m_lRequests)
  {
    if (request.m_iKey == key)
      return &request;
  }
  return nullptr;
}

float CSlowMotionControl::GetRequestedScale() const
{
  float scale = 1.0f;
  for (const CRequest& request : m_lRequests)
    scale = std::min(scale, request.m_fScale);
  return scale;
}

void CSlowMotionControl::Step() { ApproachValue(m_fCurrentScale, m_fTargetScale, kApproachRate); }

float CSlowMotionControl::GetZoomMultiplier(int32_t now) const
{
  return static_cast<float>(m_ZoomMultiplier.GetValue(now)) / static_cast<float>(kFixedOne);
}

void CSlowMotionControl::Reset()
{
  m_fCurrentScale = 1.0f;
  m_fTargetScale = 1.0f;
  m_ZoomMultiplier.Set(kFixedOne);
  m_lRequests.clear();
}

void CUseFocus::Set(CObject* object, int32_t kind, int32_t fadeInTicks, int32_t fadeOutTicks, int32_t sideRule)
{
  if (object == m_pFocus)
    return;
  // Must come before the new values are stored: Clear fades the old holder out over its own
  // m_iFadeOutTicks and empties the fade-in, so the new one starts from 0.
  if (m_pFocus)
    Clear(m_pFocus);
  m_iSideRule = sideRule;
  m_pFocus = object;
  m_pHighlight = object;
  m_pPrompt = object;
  m_iKind = kind;
  m_FadeIn.Restart(GetGameState().m_iTickCounter, kFixedOne, fadeInTicks);
  m_iFadeOutTicks = fadeOutTicks;
}

void CUseFocus::Clear(CObject* object)
{
  // With nothing focused there is nothing to drop: a prompt still fading out
  // keeps its place until its release.
  if (!m_pFocus || (object && object != m_pFocus))
    return;
  // Copying the fade-in carries its present value over: lost halfway, the object fades out from
  // 32768, not from full. An object still fading out from an earlier loss gives up its place.
  m_FadeOut = m_FadeIn;
  m_pPreviousHighlight = m_pHighlight;
  m_pPreviousPrompt = m_pPrompt;
  m_pFocus = nullptr;
  m_pHighlight = nullptr;
  m_pPrompt = nullptr;
  m_FadeOut.Restart(GetGameState().m_iTickCounter, 0, m_iFadeOutTicks);
  m_FadeIn = CFixedFade{-1, 0, 0, 0};
}

Color32 CUseFocus::GetHighlightColour(const CObject* object) const
{
  if (!object)
    return 0;
  const int32_t now = GetGameState().m_iTickCounter;
  int32_t value = 0;
  // The current object is tested first, so one that regains the focus while fading out follows the
  // fade-in.
  if (object == m_pHighlight || object == m_pPrompt)
    value = m_FadeIn.GetValue(now);
  else if (object == m_pPreviousHighlight || object == m_pPreviousPrompt)
    value = m_FadeOut.GetValue(now);
  const uint32_t grey = static_cast<uint32_t>(std::lround(static_cast<double>(value) * 255.0 / 65536.0));
  return std::min(grey, 255u) * 0x01010101u;
}

bool CUseFocus::CanUse() const
{
  if (!m_pFocus || m_iSideRule == UseSide_Never)
    return false;
  const CGameState& state = GetGameState();
  const int32_t heroState = state.m_Hero.m_iState;
  CObject* ball = state.GetMainBall();
  if (heroState != 1 && heroState != 3 && !state.m_bCannonRide && !state.GetMainBallHolder())
    return false;
  if (state.GetGameClockFrames() < GetKestruneUI().m_iUseBlockedUntil || IsInputBlocked())
    return false;
  if (m_iSideRule == UseSide_Any)
    return true;
  // Outside state 0 the hero's facing must match the side rule. In state 0 the ball's horizontal
  // direction decides instead, and a still ball, or none with a body, passes for either side.
  if (heroState != 0)
    return m_iSideRule == (state.m_Hero.m_bFacingRight ? UseSide_Right : UseSide_Left);
  float speed = 0.0f;
  if (ball && ball->m_pBody)
    speed = ball->m_pBody->GetLinearVelocity().x * kPixelsPerMetre;
  if (std::fabs(speed) < kStillBallSpeed)
    return true;
  return m_iSideRule == (speed > 0.0f ? UseSide_Right : UseSide_Left);
}

void CUseFocus::Reset() { *this = CUseFocus(); }
