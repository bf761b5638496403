// The level's tick and its world's contact listener.
#include "Kestrune_Level.h"

#include "Objects/Kestrune_Object.h"

// Replaced by the level step.
void CLevel::BeginContact(b2Contact*) {}
void CLevel::EndContact(b2Contact* contact)
{
  m_ContactFlags.OnEndContact(contact);
}
void CLevel::PreSolve(b2Contact*, const b2Manifold*) {}
void CLevel::PostSolve(b2Contact*, const b2ContactImpulse*) {}

CObject* CLevel::FindRuntimeById(int32_t id, bool quiet) const
{
  return FindObjectInList(m_lRuntimeObjects, id, quiet);
}
