// Outputs, inputs and the sounds bound to them.
#include "Objects/Kestrune_Object.h"

#include <string_view>

#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Vantro/Log.h"

namespace
{
// A null name stands for the empty name; measured once, not per comparison.
std::string_view NameOf(const char* name) { return name ? std::string_view(name) : std::string_view(); }
// Compares length and content exactly, case included. The std::string is viewed and not copied, so
// a test in a loop allocates nothing.
bool NameIs(const std::string& name, std::string_view wanted) { return std::string_view(name) == wanted; }
// Most objects have no bound sounds: that much is asked without a call.
inline void PlaySoundsOf(CObject& object, const char* name)
{
  if (!object.m_lSoundBindings.empty())
    object.PlayBoundSounds(name);
}
} // namespace

// Queues the impulses bound to this output in list order, dispatches the queue and then plays the
// sounds bound to the same name. An object without a level sends nothing.
void CObject::FireOutput(const char* output, uint64_t data1, uint64_t data2, CObject* origin)
{
  if (m_pLevel)
  {
    CImpulseQueue& queue = m_pLevel->m_Impulses;
    const std::string_view wanted = NameOf(output);
    for (const CImpulse& impulse : m_lImpulses)
    {
      if (!NameIs(impulse.m_sOutput, wanted))
        continue;
      // Recorded only when an impulse matches, so firing an output nobody is bound to leaves the
      // last frame as it was.
      m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
      // The first sender in a chain is carried along as origin; without one this object becomes
      // it. The last argument is this object in either case.
      queue.Append(impulse, origin ? origin : this, data1, data2, this);
    }
    // Left until the loop is done, so all matching impulses are in the queue before any is
    // dispatched from here.
    queue.Dispatch();
  }
  PlaySoundsOf(*this, output);
}

// Looks the name up among the kind's actions with arguments, then its plain ones, and last asks
// HandleInput. A name found in a table never reaches HandleInput. The result tells whether the
// input was taken, and bound sounds play only then.
bool CObject::CallInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed)
{
  const CObjectDef& def = GetDef();
  // A kind without actions (a script, most logic) goes straight to its own.
  if (def.m_lArgActions.empty() && def.m_lPlainActions.empty())
  {
    if (!HandleInput(input, data1, data2, origin, allowed))
      return false;
    PlaySoundsOf(*this, input);
    return true;
  }
  if (const CObjectAction* action = def.FindArgAction(input))
  {
    // A deferred action is refused while the caller does not allow it: the result is false, no
    // handler runs and no sound plays.
    if (!allowed && action->m_iDeferred)
      return false;
    // An entry without a handler still counts as taken: its sounds play and the result is true.
    if (action->m_pfnArgs)
      (this->*action->m_pfnArgs)(data1, data2, origin);
    PlaySoundsOf(*this, input);
    return true;
  }
  if (const CObjectAction* action = def.FindPlainAction(input))
  {
    if (!allowed && action->m_iDeferred)
      return false;
    if (action->m_pfnPlain)
      (this->*action->m_pfnPlain)();
    PlaySoundsOf(*this, input);
    return true;
  }
  if (!HandleInput(input, data1, data2, origin, allowed))
    return false;
  PlaySoundsOf(*this, input);
  return true;
}

void CObject::PlayBoundSounds(const char* name)
{
  // Sounds are tied to a running level, so inputs and outputs handled before it runs stay silent.
  if (m_lSoundBindings.empty() || !m_pLevel || !m_pLevel->IsRunning())
    return;
  const std::string_view wanted = NameOf(name);
  for (const CSoundBinding& binding : m_lSoundBindings)
  {
    // The loop goes on after a match, so several sounds bound to one name are all posted.
    if (NameIs(binding.m_sName, wanted))
      PostSoundEvent(binding.m_sSoundEvent.c_str());
  }
}

// Matches names the way FireOutput does, so a true result means firing this output would queue at
// least one impulse, given a level.
bool CObject::HasOutputImpulse(const char* output) const
{
  const std::string_view wanted = NameOf(output);
  for (const CImpulse& impulse : m_lImpulses)
  {
    if (NameIs(impulse.m_sOutput, wanted))
      return true;
  }
  return false;
}
