// STAND-IN: see Kestrune_GameServices.h.
#include "Kestrune_GameServices.h"

CGameServices g_GameServices;

CSlowMotionControl::CRequest* CSlowMotionControl::Find(int32_t key)
{
  for (CRequest& request : m_lRequests)
  {
    if (request.m_iKey == key)
      return &request;
  }
  return nullptr;
}

void CSlowMotionControl::Release(int32_t key, bool immediate)
{
  std::erase_if(m_lRequests, [key](const CRequest& request) { return request.m_iKey == key; });
  m_fTargetScale = GetRequestedScale();
  if (immediate)
    m_fCurrentScale = m_fTargetScale;
}

float CSlowMotionControl::GetRequestedScale() const
{
  float scale = 1.0f;
  for (const CRequest& request : m_lRequests)
    scale = request.m_fScale < scale ? request.m_fScale : scale;
  return scale;
}
