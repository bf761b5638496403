// The level's tick, run-time objects entering and leaving a running level,
// and its world's contact listener. Box2D must not gain or lose bodies while
// it steps, so whatever would change the world from inside a contact
// callback waits for the end of the tick.
#include <algorithm>

#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelFx.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCollisionAvoidance.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Objects/Kestrune_ObjectTunnel.h"
#include "Vantro/Log.h"

namespace
{
// One tick is 1/60 s of game time at normal speed, one world step with
// fixed iterations; the setting "debug_simulationsteps" does not change it.
constexpr float kTickSeconds = 0.016666668f;
constexpr int32_t kVelocityIterations = 6;
constexpr int32_t kPositionIterations = 2;

constexpr int32_t kKindCircleDestructible = 14;
constexpr int32_t kKindDynamicSystem = 153;

void OnDynamicSystemImpulse(CObject& system, CObject& other, b2Contact* contact, const b2ContactImpulse* impulse)
{
  if (CObject_Dyn_DynamicSystem* dynamic = dynamic_cast<CObject_Dyn_DynamicSystem*>(&system))
    dynamic->OnContactImpulse(&other, contact, impulse);
}
void OnShortcutImpact(CObject& shortcut, CObject& other, b2Contact* contact, const b2ContactImpulse* impulse)
{
  if (CObject_Special_Shortcut* bar = dynamic_cast<CObject_Special_Shortcut*>(&shortcut))
    bar->OnContactImpulse(other, contact, impulse);
}

bool HasFlag(const CObject* object, uint32_t flag) { return (object->m_uRuntimeFlags & flag) != 0; }

// The two objects of a contact in the order they are told: a ball is
// second, else a dynamic system, else Box2D's order.
struct CContactPair
{
  CObject* m_pFirst;
  CObject* m_pSecond;
};

CContactPair OrderPair(CObject* a, CObject* b)
{
  if (b->m_iKind == ObjectKind_Ball)
    return {a, b};
  if (a->m_iKind == ObjectKind_Ball)
    return {b, a};
  if (b->m_iKind == kKindDynamicSystem)
    return {a, b};
  if (a->m_iKind == kKindDynamicSystem)
    return {b, a};
  return {a, b};
}

// The game steps its levels one by one on the main thread; a script set
// up on a loading thread never sees a step.
thread_local CLevel* s_pSteppingLevel = nullptr;

struct CSteppingScope
{
  explicit CSteppingScope(CLevel& level) : m_pPrevious(s_pSteppingLevel) { s_pSteppingLevel = &level; }
  ~CSteppingScope() { s_pSteppingLevel = m_pPrevious; }
  CLevel* m_pPrevious;
};

template <typename T>
void EraseFirst(std::vector<T*>& list, const CObject* object)
{
  auto found = std::find(list.begin(), list.end(), object);
  if (found != list.end())
    list.erase(found);
}

// A removal during a walk leaves a null slot, so the walk keeps its place.
void ClearFirst(std::vector<CObject*>& list, const CObject* object)
{
  auto found = std::find(list.begin(), list.end(), object);
  if (found != list.end())
    *found = nullptr;
}
} // namespace

// Role lists hold raw pointers: a list's length is read anew before every
// call, so objects appended by a called object are called in the same pass.
template <typename Call>
void CLevel::WalkRoleList(std::vector<CObject*>& list, Call call)
{
  ++m_iRoleListWalks;
  for (size_t i = 0; i < list.size(); ++i)
  {
    if (CObject* object = list[i])
      call(*object);
  }
  if (--m_iRoleListWalks == 0)
    FinishRemovalsOfWalk();
}

void CLevel::FinishRemovalsOfWalk()
{
  if (m_lRemovedInWalk.empty())
    return;
  // No walk is under way now, so an OnDestroy that removes another object
  // removes it at once and appends nothing here.
  for (size_t i = 0; i < m_lRemovedInWalk.size(); ++i)
  {
    CObject& object = *m_lRemovedInWalk[i];
    object.OnDestroy();
    m_SoundHandler.RemoveObject(&object);
    DestroyObjectBody(object);
  }
  m_lRemovedInWalk.clear();
  for (std::vector<CObject*>* list : {&m_lFlipperInput, &m_lTickBefore, &m_lTickAfter})
    std::erase(*list, nullptr);
}

void CLevel::Tick()
{
  m_Impulses.BeginTick();
  WalkRoleList(m_lTickBefore, [](CObject& object) { object.Tick(); });

  const CGameState& state = GetGameState();
  if (m_pWorld)
  {
    CSteppingScope stepping(*this);
    m_pWorld->Step(state.m_SlowMotion.m_fCurrentScale * kTickSeconds, kVelocityIterations, kPositionIterations);
  }
  // Objects spawned inside the step join now, before anything else sees them.
  for (size_t i = 0; i < m_lPendingAdds.size(); ++i)
  {
    std::pair<std::shared_ptr<CObject>, bool> pending = m_lPendingAdds[i];
    m_lRuntimeObjects.push_back(pending.first);
    JoinRunningLevel(*pending.first, pending.second);
  }
  m_lPendingAdds.clear();

  WalkRoleList(m_lTickAfter, [](CObject& object) { object.Tick(); });

  m_TickTimers.Run(this, state.m_iTickCounter);
  m_GameTimers.Run(this, state.GetGameClockFrames());
  m_Impulses.Dispatch();

  if (!m_lCollisionAvoidance.empty())
  {
    for (size_t i = 0; i < m_lRuntimeObjects.size(); ++i)
    {
      CObject* ball = m_lRuntimeObjects[i].get();
      if (ball->m_iKind == ObjectKind_Ball)
        CObject_CollisionAvoidance::SteerBall(*ball, m_lCollisionAvoidance.data(), m_lCollisionAvoidance.size());
    }
  }

  for (size_t i = 0; i < m_lPendingBodyDestructions.size(); ++i)
  {
    b2Body* body = m_lPendingBodyDestructions[i];
    if (!body)
      continue;
    m_lPendingBodyDestructions[i] = nullptr;
    body->GetWorld()->DestroyBody(body);
  }
  m_lPendingBodyDestructions.clear();

  // Bursts of a level that is not drawn retire here.
  ExpireLevelBursts(*this);

  // The list holds the last reference of most of these objects; the body
  // goes while the object still lives, so its end-contact reports find it.
  for (size_t i = 0; i < m_lPendingRemovals.size(); ++i)
  {
    std::shared_ptr<CObject> object = m_lPendingRemovals[i];
    object->OnDestroy();
    m_SoundHandler.RemoveObject(object.get());
    DestroyObjectBody(*object);
  }
  m_lPendingRemovals.clear();

  // Last: a script's level change may leave or release this level.
  RunAfterStepCalls();
}

CLevel* CLevel::GetSteppingLevel()
{
  return s_pSteppingLevel && s_pSteppingLevel->IsWorldLocked() ? s_pSteppingLevel : nullptr;
}

void CLevel::QueueAfterStep(CAfterStepCall call)
{
  if (m_lAfterStepCalls.size() >= kMaxAfterStepCalls)
  {
    if (!m_bAfterStepFullReported)
      CKestrune::ShowError("%s() refused: more than %i changes of the world asked for in one physics step",
                           call.m_pFunction, static_cast<int>(kMaxAfterStepCalls));
    m_bAfterStepFullReported = true;
    return;
  }
  m_lAfterStepCalls.push_back(std::move(call));
}

void CLevel::RunAfterStepCalls()
{
  m_bAfterStepFullReported = false;
  if (m_lAfterStepCalls.empty())
    return;
  // A change may release this level (a level change, the end of a
  // cut-scene level): it lives until the last call has run.
  const std::shared_ptr<CResourceBase> keep = weak_from_this().lock();
  std::vector<CAfterStepCall> calls;
  calls.swap(m_lAfterStepSpare);
  calls.swap(m_lAfterStepCalls);
  for (CAfterStepCall& call : calls)
  {
    CObject_Script* script = nullptr;
    if (call.m_pScript)
    {
      CLevel* level = call.m_pScriptLevel;
      const bool levelAlive = level && (!call.m_bScriptLevelOwned || !call.m_wpScriptLevel.expired());
      CObject* found = levelAlive ? level->FindById(call.m_iScriptId, true) : nullptr;
      if (!found || found != call.m_pScript)
      {
        CKestrune::ShowError("%s() of script %i was dropped: the script was gone after the physics step",
                             call.m_pFunction, call.m_iScriptId);
        continue;
      }
      script = call.m_pScript;
    }
    call.m_fnChange(script);
  }
  calls.clear();
  // Storage for the next step's calls, unless a call queued some meanwhile.
  if (m_lAfterStepSpare.empty())
    m_lAfterStepSpare.swap(calls);
}

void CLevel::OnFlipPress(int32_t side)
{
  WalkRoleList(m_lFlipperInput, [side](CObject& object) { object.OnFlipPress(side); });
}

void CLevel::OnFlipRelease(int32_t side)
{
  WalkRoleList(m_lFlipperInput, [side](CObject& object) { object.OnFlipRelease(side); });
}

void CLevel::AddRuntimeObject(const std::shared_ptr<CObject>& object, bool addToScene)
{
  if (!object)
  {
    VASSERT(false && "no object to add");
    return;
  }
  object->m_iId = m_iNextRuntimeId++;
  // A body created now would be refused by the stepping world: the object
  // joins right after the step, with the id it has now.
  if (IsWorldLocked())
  {
    m_lPendingAdds.emplace_back(object, addToScene);
    return;
  }
  m_lRuntimeObjects.push_back(object);
  JoinRunningLevel(*object, addToScene);
}

void CLevel::JoinRunningLevel(CObject& object, bool addToScene)
{
  object.Create();
  if (object.m_pBody)
    SetBodyObject(object.m_pBody, &object);
  if (addToScene)
    object.AddToScene(m_Scene);
  const uint32_t flags = object.GetDef().m_uTypeFlags;
  if (flags & kObjectTypeFlipperInput)
    m_lFlipperInput.push_back(&object);
  if (flags & kObjectTypeTickBeforePhysics)
    m_lTickBefore.push_back(&object);
  if (flags & kObjectTypeTickAfterPhysics)
    m_lTickAfter.push_back(&object);
}

void CLevel::DestroyObjectBody(CObject& object)
{
  if (!object.m_pBody)
    return;
  b2Body* body = object.m_pBody;
  object.m_pBody = nullptr;
  if (m_pWorld)
    m_pWorld->DestroyBody(body);
}

void CLevel::RemoveRuntimeObject(CObject* object)
{
  if (!object)
    return;
  for (const std::shared_ptr<CObject>& pending : m_lPendingRemovals)
  {
    if (pending.get() == object)
      return;
  }
  for (const std::shared_ptr<CObject>& pending : m_lRemovedInWalk)
  {
    if (pending.get() == object)
      return;
  }
  // Added in this very step and not yet part of the level: it never joins.
  auto pendingAdd = std::find_if(m_lPendingAdds.begin(), m_lPendingAdds.end(),
                                 [object](const auto& entry) { return entry.first.get() == object; });
  if (pendingAdd != m_lPendingAdds.end())
  {
    m_lPendingAdds.erase(pendingAdd);
    return;
  }
  auto found = std::find_if(m_lRuntimeObjects.begin(), m_lRuntimeObjects.end(),
                            [object](const std::shared_ptr<CObject>& entry) { return entry.get() == object; });
  if (found == m_lRuntimeObjects.end())
  {
    ReportAssert("source/Kestrune_Level", 1587);
    return;
  }
  if (HasFlag(object, kObjectFlagNoContactCalls))
    return;
  object->m_uRuntimeFlags |= kObjectFlagNoContactCalls;
  // Holds the object until this function is done with it.
  std::shared_ptr<CObject> keep = *found;

  if (IsWorldLocked())
  {
    if (b2Body* body = object->m_pBody; body && body->GetFixtureList())
    {
      b2Filter filter;
      filter.categoryBits = 0;
      filter.maskBits = 0;
      filter.groupIndex = body->GetFixtureList()->GetFilterData().groupIndex;
      for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
        fixture->SetFilterData(filter);
    }
    m_lPendingRemovals.push_back(keep);
  }
  else if (m_iRoleListWalks > 0)
  {
    // Called from an object's own tick or button call: the walk finishes
    // it, so neither that object nor the walk loses what it stands on.
    m_lRemovedInWalk.push_back(keep);
  }
  else
  {
    object->OnDestroy();
    DestroyObjectBody(*object);
  }

  m_SoundHandler.RemoveObject(object);
  m_Scene.Remove(object);
  // Found again: the object's OnDestroy may have changed the list.
  found = std::find(m_lRuntimeObjects.begin(), m_lRuntimeObjects.end(), keep);
  if (found != m_lRuntimeObjects.end())
    m_lRuntimeObjects.erase(found);
  if (m_iRoleListWalks > 0)
  {
    ClearFirst(m_lFlipperInput, object);
    ClearFirst(m_lTickBefore, object);
    ClearFirst(m_lTickAfter, object);
  }
  else
  {
    EraseFirst(m_lFlipperInput, object);
    EraseFirst(m_lTickBefore, object);
    EraseFirst(m_lTickAfter, object);
  }
}

void CLevel::ReleaseBallContactsWith(CObject* object)
{
  if (!object || !object->m_pBody)
    return;
  for (size_t i = 0; i < m_lRuntimeObjects.size(); ++i)
  {
    CObject* ball = m_lRuntimeObjects[i].get();
    if (ball->m_iKind != ObjectKind_Ball || !ball->m_pBody)
      continue;
    bool marked = false;
    for (b2ContactEdge* edge = object->m_pBody->GetContactList(); edge; edge = edge->next)
    {
      b2Contact* contact = edge->contact;
      if (contact->GetFixtureA()->GetBody() != ball->m_pBody && contact->GetFixtureB()->GetBody() != ball->m_pBody)
        continue;
      // The flag table keeps touching contacts only: one not touching yet
      // may end without an end-contact report.
      if (!contact->IsTouching())
        continue;
      contact->SetEnabled(false);
      m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
      marked = true;
    }
    if (!marked)
      continue;
    ball->m_pBody->SetAwake(true);

    CLevel* current = g_GameServices.m_pCurrentLevel;
    CGameState& state = GetGameState();
    if (!current || ball != current->m_pMainBall || state.m_Hero.m_iState == 0)
      continue;
    if (current->IsWorldLocked())
      state.m_iLockRequest = 0;
    else
    {
      if (b2Body* lock = state.m_pLockBody)
      {
        state.m_pLockBody = nullptr;
        lock->GetWorld()->DestroyBody(lock);
      }
      state.m_iLockRequest = -1;
    }
    state.m_Hero.m_iStandStillStart = 0;
  }
}

CObject* CLevel::FindRuntimeById(int32_t id, bool quiet) const
{
  return FindObjectInList(m_lRuntimeObjects, id, quiet);
}

void CLevel::BeginContact(b2Contact* contact)
{
  b2Body* bodyA = contact->GetFixtureA()->GetBody();
  b2Body* bodyB = contact->GetFixtureB()->GetBody();
  CObject* a = GetBodyObject(bodyA);
  CObject* b = GetBodyObject(bodyB);
  if (a && b)
  {
    if (HasFlag(a, kObjectFlagNoContact) || HasFlag(b, kObjectFlagNoContact))
      return;
    const CContactPair pair = OrderPair(a, b);
    if (!HasFlag(pair.m_pFirst, kObjectFlagNoContactCalls))
      pair.m_pFirst->BeginContact(pair.m_pSecond, contact);
    if (!HasFlag(pair.m_pSecond, kObjectFlagNoContactCalls))
      pair.m_pSecond->BeginContact(pair.m_pFirst, contact);
    return;
  }

  CKestrune_Bo& hero = GetHero();
  if (hero.IsHeroBody(bodyA))
  {
    hero.OnContact(bodyB, b, contact);
    return;
  }
  if (hero.IsHeroBody(bodyB))
  {
    hero.OnContact(bodyA, a, contact);
    return;
  }

  const b2Body* probe = GetGameState().m_pProbeBall;
  if (!probe)
    return;
  if (bodyA == probe)
  {
    if (b)
      b->OnBallProxyContact();
  }
  else if (bodyB == probe && a)
    a->OnBallProxyContact();
}

void CLevel::PreSolve(b2Contact* contact, const b2Manifold*)
{
  if (m_ContactFlags.Has(contact, kContactFlag_DisabledForTouch))
  {
    contact->SetEnabled(false);
    return;
  }
  b2Body* bodyA = contact->GetFixtureA()->GetBody();
  b2Body* bodyB = contact->GetFixtureB()->GetBody();
  CObject* a = GetBodyObject(bodyA);
  CObject* b = GetBodyObject(bodyB);
  if (a && b)
  {
    if (HasFlag(a, kObjectFlagNoContact) || HasFlag(b, kObjectFlagNoContact))
    {
      contact->SetEnabled(false);
      return;
    }
    const CContactPair pair = OrderPair(a, b);
    if (!HasFlag(pair.m_pFirst, kObjectFlagNoContactCalls))
      pair.m_pFirst->PreSolve(pair.m_pSecond, contact, nullptr);
    if (contact->IsEnabled() && !HasFlag(pair.m_pSecond, kObjectFlagNoContactCalls))
      pair.m_pSecond->PreSolve(pair.m_pFirst, contact, nullptr);
    return;
  }
  if (a && (a->IgnoresBodyContact() || HasFlag(a, kObjectFlagNoContact)))
  {
    contact->SetEnabled(false);
    return;
  }

  // The hero passes through what the main ball passes through, and through
  // destructibles that are switched off.
  const CKestrune_Bo& hero = GetHero();
  CObject* object = nullptr;
  if (b && hero.IsHeroBody(bodyA))
    object = b;
  else if (a && hero.IsHeroBody(bodyB))
    object = a;
  else
    return;
  CBox2DBody tested;
  tested.m_pBody = bodyA == hero.m_pFootBody ? bodyB : bodyA;
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  const CObject* mainBall = current ? current->m_pMainBall : nullptr;
  if (mainBall && mainBall->HasDisabledContactWith(tested))
  {
    contact->SetEnabled(false);
    m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
    return;
  }
  if (object->m_iKind == kKindCircleDestructible && object->m_iDisabled != 0)
    contact->SetEnabled(false);
}

void CLevel::PostSolve(b2Contact* contact, const b2ContactImpulse* impulse)
{
  if (!contact->IsEnabled())
  {
    ReportAssert("source/Kestrune_Level", 1906);
    return;
  }
  CObject* a = GetBodyObject(contact->GetFixtureA()->GetBody());
  CObject* b = GetBodyObject(contact->GetFixtureB()->GetBody());
  if (!a || !b)
    return;
  const CContactPair pair = OrderPair(a, b);
  if (HasFlag(pair.m_pFirst, kObjectFlagNoContact) ||
      HasFlag(pair.m_pSecond, kObjectFlagNoContact | kObjectFlagNoContactCalls))
    return;
  switch (pair.m_pSecond->m_iKind)
  {
  case ObjectKind_Ball:
    // Checked: an object of another class that claims the kind is no ball.
    if (CObject_Ball* ball = dynamic_cast<CObject_Ball*>(pair.m_pSecond))
      ball->OnPostSolve(pair.m_pFirst, contact, impulse);
    break;
  case kKindDynamicSystem:
    OnDynamicSystemImpulse(*pair.m_pSecond, *pair.m_pFirst, contact, impulse);
    break;
  case kKindSpecialShortcut:
    OnShortcutImpact(*pair.m_pSecond, *pair.m_pFirst, contact, impulse);
    break;
  default:
    break;
  }
}

void CLevel::EndContact(b2Contact* contact)
{
  if (m_iActivityState < kLevelLeaving)
  {
    CObject* a = GetBodyObject(contact->GetFixtureA()->GetBody());
    CObject* b = GetBodyObject(contact->GetFixtureB()->GetBody());
    if (a && b && !HasFlag(a, kObjectFlagNoContact) && !HasFlag(b, kObjectFlagNoContact))
    {
      const CContactPair pair = OrderPair(a, b);
      if (!HasFlag(pair.m_pFirst, kObjectFlagNoContactCalls))
        pair.m_pFirst->EndContact(pair.m_pSecond, contact);
      if (!HasFlag(pair.m_pSecond, kObjectFlagNoContactCalls))
        pair.m_pSecond->EndContact(pair.m_pFirst, contact);
    }
  }
  // A contact that stopped touching may be freed without notice: the flag
  // table forgets it now, whatever the objects were told.
  m_ContactFlags.OnEndContact(contact);
}
