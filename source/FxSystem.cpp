// STAND-IN: see FxSystem.h.
#include "FxSystem.h"

#include "Objects/Kestrune_Object.h"

std::shared_ptr<CFxSystem> GetFxSystemResource(const char* name)
{
  if (!name)
    return nullptr;
  std::shared_ptr<CFxSystem> fx = std::make_shared<CFxSystem>();
  fx->m_sName = name;
  return fx;
}

void CFxInstance::Init(CFxSystem* fx, uint32_t seed, CKestrune_ResourceHandler*)
{
  m_pFx = fx;
  m_uSeed = seed;
  m_uPlayingId = 0;
  m_lEmitters.assign(fx ? static_cast<size_t>(fx->m_iEmitterCount) : 0u, CEmitterState());
}

void CFxInstance::Start(int32_t frame, CObject* owner, bool playSound)
{
  for (CEmitterState& emitter : m_lEmitters)
  {
    emitter.m_iStartFrame = frame;
    emitter.m_bStopping = false;
  }
  if (playSound && owner && m_pFx && !m_pFx->m_sSoundEvent.empty())
    m_uPlayingId = owner->PostSoundEvent(m_pFx->m_sSoundEvent.c_str());
}

void CFxInstance::Stop()
{
  for (CEmitterState& emitter : m_lEmitters)
    emitter.m_bStopping = true;
}

bool CFxInstance::IsLive(int32_t tick) const
{
  if (!m_pFx || m_lEmitters.empty() || m_lEmitters.front().m_iStartFrame == 0)
    return false;
  // A stopped endless effect would otherwise never end.
  if (m_lEmitters.front().m_bStopping)
    return HasParticles();
  return m_pFx->m_iDuration == 0 || tick - m_lEmitters.front().m_iStartFrame < m_pFx->m_iDuration;
}

std::shared_ptr<CSceneObject_FxSystemInstance> MakeFxSystemInstance()
{
  return std::make_shared<CSceneObject_FxSystemInstance>();
}

std::shared_ptr<CSceneObject_FxSystemInstance_MoveToTarget> MakeFxSystemInstanceMoveToTarget()
{
  return std::make_shared<CSceneObject_FxSystemInstance_MoveToTarget>();
}
