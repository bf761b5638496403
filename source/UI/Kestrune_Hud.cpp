// STAND-IN: see Kestrune_Hud.h.
#include "UI/Kestrune_Hud.h"

CHudFollowers& GetHudFollowers()
{
  static CHudFollowers s_Followers;
  return s_Followers;
}

#include "Objects/Kestrune_Object.h"

CHudScriptGauges& GetHudGauges()
{
  static CHudScriptGauges s_Gauges;
  return s_Gauges;
}

namespace
{
std::weak_ptr<CScene2DObject> WeakOf(CObject* object)
{
  return object ? object->weak_from_this() : std::weak_ptr<CScene2DObject>();
}

// A stamp that continues the running show or hide: one that began fewer
// than 30 ticks ago is mirrored.
int32_t ContinuedStamp(int32_t stamp, int32_t tick) { return tick - stamp < 30 ? 2 * tick - stamp - 30 : tick; }
} // namespace

void CHudScriptGauges::ShowTimer(CObject* countdown, const char* label, int32_t)
{
  m_wpTimer = WeakOf(countdown);
  m_sTimerLabel = label ? label : "";
  m_TimerFade.Set(0x10000);
}

void CHudScriptGauges::FadeOutTimer(int32_t tick)
{
  if (m_TimerFade.m_iTargetValue == 0)
    return;
  const int32_t now = m_TimerFade.GetValue(tick);
  m_TimerFade.m_iStartValue = now;
  m_TimerFade.m_iTargetValue = 0;
  m_TimerFade.m_iDuration = 6;
  m_TimerFade.m_iEndTick = tick + 6;
}

void CHudScriptGauges::SetHealthBar(CObject* counter, CObject* second, int32_t tick)
{
  m_wpHealthCounter = WeakOf(counter);
  m_wpHealthSecond = WeakOf(second);
  if (m_iHealthStamp == 0)
    m_iHealthStamp = tick;
  else if (m_bHealthHiding)
    m_iHealthStamp = ContinuedStamp(m_iHealthStamp, tick);
  m_bHealthHiding = false;
}

void CHudScriptGauges::HideHealthBar(int32_t tick)
{
  if (m_iHealthStamp == 0 || m_bHealthHiding)
    return;
  m_iHealthStamp = ContinuedStamp(m_iHealthStamp, tick);
  m_bHealthHiding = true;
}
