// Outputs, inputs and the sounds bound to them.
#include "Objects/Kestrune_Object.h"

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Vantro/Log.h"

namespace
{
// A null name stands for the empty name.
bool NameIs(const std::string& name, const char* wanted) { return name == (wanted ? wanted : ""); }
} // namespace

void CObject::FireOutput(const char* output, uint64_t data1, uint64_t data2, CObject* origin)
{
  if (m_pLevel)
  {
    CImpulseQueue& queue = m_pLevel->m_Impulses;
    for (const CImpulse& impulse : m_lImpulses)
    {
      if (!NameIs(impulse.m_sOutput, output))
        continue;
      m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
      queue.Append(impulse, origin ? origin : this, data1, data2, this);
    }
    queue.Dispatch();
  }
  PlayBoundSounds(output);
}

bool CObject::CallInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed)
{
  const CObjectDef& def = GetDef();
  if (const CObjectAction* action = def.FindArgAction(input))
  {
    if (!allowed && action->m_iDeferred)
      return false;
    if (action->m_pfnArgs)
      (this->*action->m_pfnArgs)(data1, data2, origin);
    PlayBoundSounds(input);
    return true;
  }
  if (const CObjectAction* action = def.FindPlainAction(input))
  {
    if (!allowed && action->m_iDeferred)
      return false;
    if (action->m_pfnPlain)
      (this->*action->m_pfnPlain)();
    PlayBoundSounds(input);
    return true;
  }
  if (!HandleInput(input, data1, data2, origin, allowed))
    return false;
  PlayBoundSounds(input);
  return true;
}

void CObject::PlayBoundSounds(const char* name)
{
  if (!m_pLevel || !m_pLevel->IsRunning())
    return;
  for (const CSoundBinding& binding : m_lSoundBindings)
  {
    if (NameIs(binding.m_sName, name))
      PostSoundEvent(binding.m_sSoundEvent.c_str());
  }
}

bool CObject::HasOutputImpulse(const char* output) const
{
  for (const CImpulse& impulse : m_lImpulses)
  {
    if (NameIs(impulse.m_sOutput, output))
      return true;
  }
  return false;
}
