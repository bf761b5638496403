// The pickup base, the rune, the bomb and the key fragment. Collection runs
// inside the physics step (contact begin); the spawn inputs come through
// impulses and never make or destroy bodies, so they are safe in the step.
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectShapes.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBumper.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectSpinner.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/System.h"

namespace
{
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kVisibleMargin = 128.0f;
constexpr uint32_t kPickupImageFlags = 0x10200;
constexpr int32_t kDespawnLayerKey = 0xF80FF; // draw layer 15, "mid"
constexpr int32_t kKindLinkBumper = 11;
constexpr int32_t kKindRoundBumper = 13;
constexpr float kRuneImageWidth = 54.0f;

int32_t Now() { return GetGameState().m_iTickCounter; }

bool IsLevelCurrent(const CObject& object) { return object.m_pLevel && object.m_pLevel->m_iActivityState == kLevelCurrent; }

// Gives the point a hop starts from. Without a sender it is the object's own position, so the hop
// starts and ends in one place and lasts the minimum of 18 ticks.
CIntPoint PositionOfSender(const CObject& self, const CObject* sender)
{
  if (!sender)
    return CIntPoint{self.m_iX, self.m_iY};
  CVector2 at{static_cast<float>(sender->m_iX), static_cast<float>(sender->m_iY)};
  // The qualified call picks CObject's own GetPosition even when the sender's class overrides it.
  sender->CObject::GetPosition(at, at);
  return CIntPoint{RoundHalfAway(at.x), RoundHalfAway(at.y)};
}

std::shared_ptr<CImageD3D> LoadPickupImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler && name && *name ? GetImageResource(*handler, name, kPickupImageFlags) : nullptr;
}

// The width test also protects DrawRune, which divides by the image width.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

CObject_PickupBase* AsPickup(CObject* object) { return dynamic_cast<CObject_PickupBase*>(object); }

// The pulse and sway of a floating pickup at the game clock.
void PulseAndSway(float& scale, float& angle)
{
  // The game clock is 32.32 fixed point, so dividing by 2^32 gives frames. The remainders are
  // taken in double before narrowing to float, which keeps the motion smooth when the clock has
  // grown large.
  const double clock = static_cast<double>(GetGameState().m_iGameClock) / 4294967296.0;
  const float c71 = static_cast<float>(std::fmod(clock, 71.0));
  const float c250 = static_cast<float>(std::fmod(clock, 250.0));
  // One pulse lasts 71 frames and moves between 0.94 and 1.02: at frame 17.75 the sine is 1,
  // giving 0.98 + 0.04. The sway below takes 250 frames and stays within 0.1 radians either way.
  scale = 0.98f + 0.04f * std::sin(kTwoPi * c71 / 71.0f);
  angle = 0.1f * std::sin(kTwoPi * c250 / 250.0f);
}

// Tells whether an absent pickup is drawn all the same in the current view mode. The rune and the
// bomb pass true and so also show in mode 7; the key fragment passes false.
bool EditorShowsAbsent(const CDrawContext& context, bool withMode7)
{
  return context.m_iViewMode == 2 || context.m_iViewMode == 3 || (withMode7 && context.m_iViewMode == 7);
}

// The members a group input acts on: the group's (all of them, or the first
// `limit`), the pickup alone without a group.
std::vector<CObject*> MembersOf(CObject_PickupBase& pickup, size_t limit)
{
  const CObject* group = pickup.m_pLevel && pickup.m_Groupable.m_iGroupId > 0
                             ? CGroupable::FindGroup(pickup.m_Groupable, *pickup.m_pLevel)
                             : nullptr;
  // Without a level, a group id or a matching group the pickup stands for itself, so the group
  // inputs still work on a pickup that has no group.
  if (!group)
    return {&pickup};
  std::vector<CObject*> members = GetGroupMembers(*pickup.m_pLevel, *group);
  if (members.size() > limit)
    members.resize(limit);
  return members;
}
} // namespace

// Length of a hop in ticks: 18 plus 1.2 times the root of the distance in pixels. For 100 pixels
// that is 12 + 18 = 30 ticks.
int32_t PickupHopTicks(float distance)
{
  // Written as a negated comparison so that NaN also ends here, along with zero and negative
  // distances.
  if (!(distance > 0.0f))
    return 18;
  // A far-off sender (or a broken position) still gives a finite hop.
  const float ticks = std::min(1.2f * std::sqrt(distance), 1.0e6f);
  return RoundHalfAway(ticks) + 18;
}

// ---------------------------------------------------------------------------
// Base

void CObject_PickupBase::SerializeBaseKeys(CSerializer& s)
{
  m_Groupable.Serialize(s);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
}

// Makes the body and puts the pickup in its starting state. Spawn is virtual and runs from here,
// so a derived Create must have its images, effects and m_iInitialDisabled ready before it calls
// this.
void CObject_PickupBase::CreateBody()
{
  m_iSpawnTick = 0;
  m_SpawnOrigin = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  // Box2D refuses new bodies while the world is stepping, and the m_pBody test keeps a repeated
  // Create from making a second one.
  if (world && !world->IsLocked() && !m_pBody)
  {
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = b2Vec2(static_cast<float>(m_iX) * kMetresPerPixel, static_cast<float>(m_iY) * kMetresPerPixel);
    def.linearDamping = 0.2f;
    b2Body* body = world->CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = kPickupRadius * kMetresPerPixel;
    b2FixtureDef fixture;
    fixture.shape = &circle;
    fixture.friction = g_GameServices.m_fFrictionDefault;
    fixture.restitution = g_GameServices.m_fRestitutionDefault;
    // A solid fixture instead of a sensor: Box2D calls PreSolve for solid contacts, and PreSolve
    // is where the collision with a ball is switched off.
    fixture.isSensor = false;
    body->CreateFixture(&fixture);
    SetBodyFilter(body, kPickupCategoryBits, kPickupMaskBits);
    SetBodyObject(body, this);
    m_pBody = body;
  }
  // Marked absent before Spawn is asked, because both Spawn versions here refuse a pickup that is
  // already present. A pickup that starts spawned appears in place without a hop.
  m_iDisabled = 1;
  if (m_iInitialDisabled == 0 && Spawn(nullptr, 0))
    m_iDisabled = 0;
  m_iSequenceCursor = 0;
  m_iTakenTick = -1;
}

// Worked out anew at each call from the spawn origin and the pickup's own position, so neither may
// change during a hop. Otherwise the drawn path and the collection test would disagree with the
// landing already scheduled.
int32_t CObject_PickupBase::HopTicks() const
{
  const float dx = m_SpawnOrigin.x - static_cast<float>(m_iX);
  const float dy = m_SpawnOrigin.y - static_cast<float>(m_iY);
  return PickupHopTicks(std::sqrt(dx * dx + dy * dy));
}

void CObject_PickupBase::AppearAtOnce()
{
  m_iDisabled = 0;
  // An earlier hop that a despawn cut short must not hold it back.
  m_iSpawnTick = 0;
}

// A spawn tick of 0 stands for no hop; AppearAtOnce and InputDespawn set it to that.
bool CObject_PickupBase::IsHopping() const { return m_iSpawnTick != 0 && Now() < m_iSpawnTick + HopTicks(); }

// Makes the pickup present and sends it flying from the point to its place. The origin and the
// tick must be stored before HopTicks is used for the landing time: from 100 pixels away LandTimer
// is due 30 ticks from now.
void CObject_PickupBase::StartHop(const CIntPoint& point)
{
  m_iDisabled = 0;
  m_SpawnOrigin = CVector2{static_cast<float>(point.x), static_cast<float>(point.y)};
  m_iSpawnTick = Now();
  if (!m_pLevel)
    return;
  // The hop is drawn in a layer of its own; Land of the rune puts the normal layer back.
  if (m_pLevel->m_Scene.Contains(this))
    m_pLevel->m_Scene.SetLayer(this, kPickupHopLayerKey);
  // A hop restarted in flight would otherwise keep the earlier landing and come down too soon.
  m_pLevel->m_TickTimers.Cancel(*this, static_cast<ObjectTimerCallback>(&CObject_PickupBase::LandTimer));
  m_pLevel->m_TickTimers.Schedule(*this, m_iSpawnTick + HopTicks(),
                                  static_cast<ObjectTimerCallback>(&CObject_PickupBase::LandTimer), 0);
}

CVector2 CObject_PickupBase::GetHopPosition() const
{
  CVector2 target{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // During a hop the end point is read from the body, converted from metres to pixels, so the path
  // ends where contacts take place.
  if (m_iSpawnTick != 0 && m_pBody)
  {
    const b2Vec2 p = m_pBody->GetPosition();
    target = CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  const int32_t d = HopTicks();
  const int32_t t = Now() - m_iSpawnTick;
  // Outside the hop, also when the tick counter lies before the spawn tick, the pickup rests at
  // its target.
  if (m_iSpawnTick == 0 || t >= d || t < 0)
    return target;
  const float tf = static_cast<float>(t) / 60.0f;
  const float df = static_cast<float>(d) / 60.0f;
  // The square root makes the start fast and the end slow. From 225 pixels away a hop takes 36
  // ticks, and after 9 of them s is 0.5: half the horizontal way is done in a quarter of the time.
  const float s = std::sqrt(tf / df);
  const float tt = static_cast<float>(t);
  const float dd = static_cast<float>(d);
  // The arc term grows with the square of the time, and its full value at landing is taken out of
  // the part scaled by s. At t = 0 the formula gives the origin and at t = d exactly the target,
  // whatever the arc constant is.
  return CVector2{m_SpawnOrigin.x + (target.x - m_SpawnOrigin.x) * s,
                  m_SpawnOrigin.y + kPickupHopArc * tt * tt + (target.y - m_SpawnOrigin.y - kPickupHopArc * dd * dd) * s};
}

// The tested area spans both the hop's origin and the pickup's place, with 128 pixels around them.
// With the place at x = 500 and the origin at 300 it reaches from 172 to 628, so a pickup in
// flight is not culled while its place is out of view.
bool CObject_PickupBase::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  const CFloatRect area{std::min(x, m_SpawnOrigin.x) - kVisibleMargin, std::min(y, m_SpawnOrigin.y) - kVisibleMargin,
                        std::max(x, m_SpawnOrigin.x) + kVisibleMargin, std::max(y, m_SpawnOrigin.y) + kVisibleMargin};
  const CFloatRect& view = context.m_ViewRect;
  return view.right > area.left && view.left < area.right && view.bottom > area.top && view.top < area.bottom;
}

// Takes the pickup when a ball touches it. Collect decides and does the kind's own reaction; the
// pickup's and then the group's outputs follow only if it accepts.
void CObject_PickupBase::BeginContact(CObject* other, b2Contact* contact)
{
  if (!IsPresent() || !other || other->m_iKind != ObjectKind_Ball)
    return;
  const int32_t now = Now();
  // A pickup still in the air cannot be taken; the ball passes through it.
  if (m_iSpawnTick != 0 && now < m_iSpawnTick + HopTicks())
    return;
  // One taking per tick: a ball with several contacts, or an output that respawns the pickup at
  // once, does not collect it again in the same tick. A despawn sets the same tick and blocks
  // likewise.
  if (m_iTakenTick == now)
    return;
  // Taken before the kind's reaction runs: outputs fired from inside it
  // (a despawn, a respawn) meet an absent pickup and cannot take it again.
  const int32_t takenBefore = m_iTakenTick;
  m_iDisabled = 1;
  m_iTakenTick = now;
  // On refusal both the presence and the earlier taken tick are restored, as if the contact had
  // not happened.
  if (!Collect(other, WordOfObject(contact), 0))
  {
    m_iDisabled = 0;
    m_iTakenTick = takenBefore;
    return;
  }
  FireOutput("onpickup", WordOfObject(other), WordOfObject(contact), this);
  CGroupable::FireOnPickupGroup(*this, WordOfObject(other), WordOfObject(contact));
}

// Lets balls pass through, whether the pickup is present or not. Box2D enables a contact again at
// each update, so this has to be repeated for every step that the two overlap.
void CObject_PickupBase::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (other && other->m_iKind == ObjectKind_Ball && contact)
    contact->SetEnabled(false);
}

void CObject_PickupBase::OnDestroy()
{
  if (!m_pLevel)
    return;
  // A freeze of this pickup must not outlive it.
  const bool freezing = m_pLevel->m_TickTimers.Cancel(*this, &CObject::ReleaseHitStop);
  // This drops the pending ReleaseHitStop as well, so that timer had to be cancelled on its own
  // first to learn whether a freeze was running.
  m_pLevel->m_TickTimers.CancelAll(*this);
  m_pLevel->m_GameTimers.CancelAll(*this);
  if (freezing)
    ReleaseHitStop(0);
}

// Fires the same outputs as a contact, with the current level's main ball as the collector and no
// contact. It leaves the presence and the taken tick alone and does not call Collect.
void CObject_PickupBase::OnPickedUp()
{
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  CObject* ball = current ? current->m_pMainBall : nullptr;
  FireOutput("onpickup", WordOfObject(ball), 0, this);
  CGroupable::FireOnPickupGroup(*this, WordOfObject(ball), 0);
}

void CObject_PickupBase::InputSpawn(uint64_t, uint64_t value, CObject* sender)
{
  // The randomizer is asked first; when it returns true the input ends here, with neither a spawn
  // nor "onspawn_failed".
  if (GetRandomizer().OnPickupCollected(*this, sender))
    return;
  // Spawn gives the kind's consent and starts its effects, but does not make the pickup present;
  // StartHop or AppearAtOnce does that afterwards.
  if (Spawn(sender, value))
  {
    if (IsLevelCurrent(*this) && m_bHopEnabled)
      StartHop(PositionOfSender(*this, sender));
    else
      AppearAtOnce();
    return;
  }
  FireOutput("onspawn_failed", 0, value, sender);
}

void CObject_PickupBase::InputDespawn(uint64_t, uint64_t, CObject*)
{
  // Despawning an absent pickup does nothing, so OnDespawn does not show its effect twice.
  if (!IsPresent())
    return;
  m_iDisabled = 1;
  m_iTakenTick = Now();
  m_iSpawnTick = 0;
  if (m_pLevel)
  {
    // The hop's landing goes, but a freeze from an earlier taking runs out.
    const bool freezing = HasTimer(&CObject::ReleaseHitStop);
    // Read before CancelAll, which would lose the remaining time. With 4 frames left at tick 100
    // the release is scheduled again for tick 104.
    const int32_t freezeLeft = freezing ? GetTimerFramesLeft(&CObject::ReleaseHitStop) : 0;
    m_pLevel->m_TickTimers.CancelAll(*this);
    m_pLevel->m_GameTimers.CancelAll(*this);
    if (freezing)
      m_pLevel->m_TickTimers.Schedule(*this, Now() + std::max(freezeLeft, 0), &CObject::ReleaseHitStop, 0);
  }
  OnDespawn();
}

void CObject_PickupBase::FireSpawnFailed(CObject* const* members, int count, uint64_t value, CObject* sender)
{
  // A copy: an output may change the level's objects.
  const std::vector<CObject*> targets(members, members + count);
  for (CObject* member : targets)
    member->FireOutput("onspawn_failed", 0, value, sender);
}

namespace
{
// One member of a group input: absent and willing to spawn, it becomes
// present, hopping from the sender when the receiving pickup hops.
bool TrySpawnMember(CObject_PickupBase& receiver, CObject* member, uint64_t value, CObject* sender)
{
  // Objects in the group that are not pickups give null here and are passed over.
  CObject_PickupBase* pickup = AsPickup(member);
  if (!pickup || pickup->IsPresent() || !pickup->Spawn(sender, value))
    return false;
  // The receiving pickup decides on the hop for all members, and without a sender its own position
  // is where they start.
  if (receiver.m_bHopEnabled)
    pickup->StartHop(PositionOfSender(receiver, sender));
  else
    pickup->AppearAtOnce();
  return true;
}
} // namespace

// Walks the shuffled members until one accepts, so a present member does not waste the input. Only
// when all refuse does each of them fire "onspawn_failed".
void CObject_PickupBase::InputGroupSpawnRandom(uint64_t, uint64_t value, CObject* sender)
{
  CObject* members[kGroupShuffleMax];
  const int count = CGroupable::GetShuffledMembers(*this, members);
  for (int i = 0; i < count; ++i)
  {
    if (TrySpawnMember(*this, members[i], value, sender))
      return;
  }
  FireSpawnFailed(members, count, value, sender);
}

void CObject_PickupBase::InputGroupSpawnAll(uint64_t, uint64_t value, CObject* sender)
{
  const std::vector<CObject*> members = MembersOf(*this, SIZE_MAX);
  bool spawned = false;
  // The call stands left of the "or" on purpose: the other way round, the first success would
  // short-circuit the rest and only one member would spawn.
  for (CObject* member : members)
    spawned = TrySpawnMember(*this, member, value, sender) || spawned;
  // One success is enough to count as spawned; members that refused then stay silent.
  if (!spawned)
    FireSpawnFailed(members.data(), static_cast<int>(members.size()), value, sender);
}

// Spawns one member per input, going round the group from the nearest to the farthest from this
// pickup. The cursor belongs to the receiving pickup and starts again at 0 in CreateBody.
void CObject_PickupBase::InputGroupSpawnSequential(uint64_t, uint64_t value, CObject* sender)
{
  std::vector<CObject*> members = MembersOf(*this, kGroupShuffleMax);
  // Held in 64 bits so that the squared distances in the sort do not overflow 32-bit arithmetic.
  // Members at equal distance keep the group's order, since the sort is stable.
  const int64_t x = m_iX;
  const int64_t y = m_iY;
  std::stable_sort(members.begin(), members.end(), [x, y](const CObject* a, const CObject* b) {
    const int64_t da = (a->m_iX - x) * (a->m_iX - x) + (a->m_iY - y) * (a->m_iY - y);
    const int64_t db = (b->m_iX - x) * (b->m_iX - x) + (b->m_iY - y) * (b->m_iY - y);
    return da < db;
  });
  const int32_t count = static_cast<int32_t>(members.size());
  for (int32_t attempt = 0; attempt < count; ++attempt)
  {
    // The unsigned remainder keeps the index within the list even for a negative cursor. With 3
    // members and the cursor at 4 the member at index 1 is tried; if it refuses, index 2 follows
    // and the next input begins at 0. An empty list does not reach the division.
    const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(m_iSequenceCursor) % static_cast<uint32_t>(count));
    ++m_iSequenceCursor;
    if (TrySpawnMember(*this, members[static_cast<size_t>(index)], value, sender))
      return;
  }
  FireSpawnFailed(members.data(), count, value, sender);
}

// ---------------------------------------------------------------------------
// Rune

void CObject_Pickup_Rune::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // The key speaks of "spawned" while the field means the opposite: CreateBody spawns the pickup
  // when m_iInitialDisabled is 0.
  PropInvertedBool(s, "spawned", &m_iInitialDisabled, true);
  SerializeBaseKeys(s);
}

void CObject_Pickup_Rune::Create()
{
  // The effect resources are fetched once and kept by these shared pointers, as the running
  // effects are given raw pointers to them.
  if (!m_spMainFx)
    m_spMainFx = GetFxSystemResource(m_pMainFxName);
  if (!m_spTopFx)
    m_spTopFx = GetFxSystemResource(m_pTopFxName);
  // Must come before CreateBody, which may call Spawn and thereby start the effects initialised
  // here.
  ResetEffects();
  m_spImage = LoadPickupImage(m_pImageName);
  CreateBody();
}

void CObject_Pickup_Rune::ResetEffects()
{
  // Adding the object's id gives pickups reset in the same tick different seeds, and the top
  // effect takes the next one so that it does not mirror the main effect.
  const uint32_t seed = static_cast<uint32_t>(Now()) + static_cast<uint32_t>(m_iId);
  m_MainFx.Init(m_spMainFx.get(), seed, g_GameServices.m_pResourceHandler);
  m_TopFx.Init(m_spTopFx.get(), seed + 1, g_GameServices.m_pResourceHandler);
}

void CObject_Pickup_Rune::StartEffects()
{
  // Game clock frames, not ticks, because DrawRune advances the effects by the game clock as well.
  const int32_t frame = GetGameState().GetGameClockFrames();
  if (m_MainFx.m_pFx)
    m_MainFx.Start(frame, this, m_pLevel && m_pLevel->IsRunning());
  if (m_TopFx.m_pFx)
    m_TopFx.Start(frame, this, m_pLevel && m_pLevel->IsRunning());
}

// An editor aid that warns when a sender is set to give more runes than its group has members. It
// changes nothing, and the spawn goes on whatever it finds.
void CObject_Pickup_Rune::CheckLootCount(CObject* sender)
{
  if (!g_GameServices.m_bEditorEnabled || !sender || !m_pLevel || m_Groupable.m_iGroupId <= 0)
    return;
  const CObject* group = CGroupable::FindGroup(m_Groupable, *m_pLevel);
  if (!group)
    return;
  int32_t loot = -1;
  if (sender->m_iKind == kKindLinkBumper)
  {
    if (const auto* bumper = dynamic_cast<const CObject_Bumper*>(sender))
      loot = bumper->m_iLoot;
  }
  else if (sender->m_iKind == kKindRoundBumper)
  {
    if (const auto* bumper = dynamic_cast<const CObject_BumperCircle*>(sender))
      loot = bumper->m_iLoot;
  }
  else if (sender->m_iKind == kKindSpinner)
  {
    if (const auto* spinner = dynamic_cast<const CObject_Spinner*>(sender))
      loot = spinner->m_iRuneLoot;
  }
  else
    return;
  const int32_t members = static_cast<int32_t>(GetGroupMembers(*m_pLevel, *group).size());
  // A loot of -1 is exempt. A loot of 5 with 3 members in the group brings up the message.
  if (loot != -1 && loot > members)
    CKestrune::ShowError("Loot-count on %s is %i, but there are only %i spawn-points.",
                         sender->GetDef().m_sDisplayName.c_str(), loot, members);
}

// Refuses when already present, which the inputs report as "onspawn_failed". Otherwise it plays
// the sound and starts the effects, leaving the presence to the caller.
bool CObject_Pickup_Rune::Spawn(CObject* sender, uint64_t)
{
  if (IsPresent())
    return false;
  if (IsLevelCurrent(*this))
    PostBallSound(*this, kPickupSoundSpawn);
  CheckLootCount(sender);
  StartEffects();
  return true;
}

// Ends a hop or a bomb's charge: back to the normal layer from the hop's, the landing sound, and
// the effects started afresh at the resting place.
void CObject_Pickup_Rune::Land()
{
  if (m_pLevel && m_pLevel->m_Scene.Contains(this))
    m_pLevel->m_Scene.SetLayer(this, GetLayerKey());
  if (m_pLevel && m_pLevel->IsRunning())
    PostBallSound(*this, kPickupSoundLand);
  StartEffects();
}

bool CObject_Pickup_Rune::Collect(CObject*, uint64_t, uint64_t)
{
  if (m_pLevel && m_pLevel->IsRunning())
    PostBallSound(*this, kPickupSoundCollect);
  // A separate effect in the scene, since the rune's own effects are reset below and are not drawn
  // once it is absent.
  if (std::shared_ptr<CFxSystem> fx = GetFxSystemResource(m_pCollectFxName))
    SpawnFx(fx.get(), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, kPickupHopLayerKey, false, 0,
            false, true);
  // The freeze started here is ended by a ReleaseHitStop timer on this object, which is why
  // OnDestroy and InputDespawn treat that timer apart from the others.
  HitStop();
  ResetEffects();
  return true;
}

void CObject_Pickup_Rune::OnDespawn()
{
  // Below the active state neither the burst nor the reset takes place.
  if (!m_pLevel || m_pLevel->m_iActivityState < kLevelActive)
    return;
  if (std::shared_ptr<CFxSystem> fx = GetFxSystemResource("_general/pickup_rune_despawn"))
    SpawnFx(fx.get(), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, kDespawnLayerKey, false, 0,
            false, true);
  ResetEffects();
}

// Draws the main effect, the image and the top effect in that order, so the image lies between
// them. Callers check the scratch list and the presence first; an absent rune shown by the editor
// gets the image without effects.
void CObject_Pickup_Rune::DrawRune(const CDrawContext& context)
{
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CVector2 p = GetHopPosition();
  const int64_t time = GetGameState().m_iGameClock;
  // Effects are placed by the negated position.
  const FxTransform transform{-p.x, -p.y, 1.5f, 0.0f};
  if (IsPresent() && m_MainFx.m_pFx)
    m_MainFx.UpdateAndDraw(scratch, transform, time, false);
  if (Drawable(m_spImage.get()))
  {
    float pulse = 1.0f;
    float angle = 0.0f;
    PulseAndSway(pulse, angle);
    // Scales any image to 54 units wide, times the pulse: one 108 pixels wide is drawn at 0.5 when
    // the pulse is 1.
    const float scale = kRuneImageWidth * pulse / static_cast<float>(m_spImage->m_iWidth);
    Color32 colour = GetEditDrawColor(context, 0);
    // A colour of 0 stands for no tint from the editor and becomes plain white.
    if (colour == 0)
      colour = 0xFFFFFFFFu;
    CDrawParams params(DrawMode_Alpha, colour, m_spImage.get());
    DrawImage(scratch, p, params, CVector2{scale, scale}, angle);
  }
  if (IsPresent() && m_TopFx.m_pFx)
    m_TopFx.UpdateAndDraw(scratch, transform, time, false);
}

void CObject_Pickup_Rune::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  if (!IsPresent() && !EditorShowsAbsent(context, true))
    return;
  DrawRune(context);
}

// ---------------------------------------------------------------------------
// Bomb

CObject_Pickup_Bomb::CObject_Pickup_Bomb()
{
  // Resource names that the rune's Create and Collect read, so the bomb reuses their code with its
  // own looks.
  m_pMainFxName = "_general/pickup_deplete";
  m_pTopFxName = "_general/pickup_deplete_top";
  m_pImageName = "objects/deplete_rune";
  m_pCollectFxName = "_general/pickup_deplete_pickup";
}

void CObject_Pickup_Bomb::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  SerializeBaseKeys(s);
}

void CObject_Pickup_Bomb::Create()
{
  // Set before the rune's Create, whose CreateBody would otherwise spawn the bomb at once. A bomb
  // arrives through "spawn_bomb", and its Serialize has no "spawned" key.
  m_iInitialDisabled = 1;
  m_iChargeEnd = -1;
  m_iChargeLength = 0;
  m_iChargeGroupId = kObjectIdNone;
  CObject_Pickup_Rune::Create();
}

bool CObject_Pickup_Bomb::Collect(CObject* collector, uint64_t data1, uint64_t data2)
{
  CObject_Pickup_Rune::Collect(collector, data1, data2);
  // Fired from inside Collect, so "onexplode" comes before the "onpickup" that BeginContact fires
  // on return.
  FireOutput("onexplode", WordOfObject(collector), 0, this);
  return true;
}

// Starts the charge: for kBombChargeFrames lines grow from the members of the sender's group to
// the bomb, then ArrivalTimer makes it present. The group is the sender's, not the bomb's own.
void CObject_Pickup_Bomb::InputSpawnBomb(uint64_t, uint64_t, CObject* sender)
{
  if (!sender || !m_pLevel)
    return;
  CGroupable* groupable = sender->GetGroupable();
  const CObject* group = groupable && groupable->m_iGroupId > 0 ? CGroupable::FindGroup(*groupable, *m_pLevel) : nullptr;
  m_iChargeGroupId = group ? group->m_iId : kObjectIdNone;
  // A missing group is logged but does not stop the charge; the bomb still arrives, just without
  // lines.
  if (!group)
  {
    LogPrintF("Bomb: Group for BonusObjective could not be found.", 1);
    BreakIfDebugging();
  }
  m_iChargeLength = kBombChargeFrames;
  // The end for the drawing is kept on the game clock, while the arrival below runs on the tick
  // counter. The two are set together but advance separately.
  m_iChargeEnd = GetGameState().GetGameClockFrames() + kBombChargeFrames;
  // A second input during a charge starts it over instead of leaving two arrivals pending.
  m_pLevel->m_TickTimers.Cancel(*this, static_cast<ObjectTimerCallback>(&CObject_Pickup_Bomb::ArrivalTimer));
  m_pLevel->m_TickTimers.Schedule(*this, Now() + kBombChargeFrames,
                                  static_cast<ObjectTimerCallback>(&CObject_Pickup_Bomb::ArrivalTimer), 0);
}

void CObject_Pickup_Bomb::ArrivalTimer(uint64_t)
{
  // Presence is set directly, without Spawn or a hop; Land supplies the sound and the effects.
  m_iDisabled = 0;
  Land();
}

void CObject_Pickup_Bomb::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const CGameState& state = GetGameState();
  // The group is looked up by id at each draw, so one that has gone from the level simply yields
  // no lines.
  const CObject* group = m_iChargeGroupId != kObjectIdNone && m_pLevel ? m_pLevel->FindById(m_iChargeGroupId, true) : nullptr;
  const double clock = static_cast<double>(state.m_iGameClock) / 4294967296.0;
  if (group && m_iChargeLength > 0 && clock <= static_cast<double>(m_iChargeEnd))
  {
    const float length = static_cast<float>(m_iChargeLength);
    const float f = std::clamp(static_cast<float>(length - (static_cast<double>(m_iChargeEnd) - clock)), 0.0f, length);
    // The growth is complete after two thirds of the charge. With a length of 120 and 40 frames
    // elapsed, g is 0.5: of 4 members the first two have lines, each 14 wide.
    const float g = std::min(1.5f * f / length, 1.0f);
    const std::vector<CObject*> members = GetGroupMembers(*m_pLevel, *group);
    const float n = static_cast<float>(members.size());
    const CVector2 to = GetHopPosition();
    for (size_t i = 0; i < members.size(); ++i)
    {
      if (!members[i])
        break;
      if (static_cast<float>(i) / n >= g)
        break;
      const CVector2 from{static_cast<float>(members[i]->m_iX), static_cast<float>(members[i]->m_iY)};
      DrawThickLine(*context.m_plScratchImages, from, to, g * 16.0f + 6.0f, CDrawParams(DrawMode_Alpha, kBombLineColour));
    }
  }
  // Tested after the lines, because the bomb is still absent while it charges.
  if (!IsPresent() && !EditorShowsAbsent(context, true))
    return;
  DrawRune(context);
}

// ---------------------------------------------------------------------------
// Key fragment

void CObject_KeyFragment::Serialize(CSerializer& s)
{
  // The base keys are written out here instead of calling SerializeBaseKeys, so that "disabled"
  // stands between the group's keys and the draw order.
  CObject::Serialize(s);
  m_Groupable.Serialize(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
}

void CObject_KeyFragment::Create()
{
  CreateBody();
  m_bCollected = false;
}

// Nothing to prepare: it agrees whenever the fragment is absent. m_bCollected is left as it is, so
// a fragment that comes back still counts as collected.
bool CObject_KeyFragment::Spawn(CObject*, uint64_t) { return !IsPresent(); }

// Marks this fragment and, when it was the last one, fires "oncollect_all" on every fragment of
// the level. The mark is set before the search so that the fragment does not find itself missing.
bool CObject_KeyFragment::Collect(CObject* collector, uint64_t data1, uint64_t)
{
  m_bCollected = true;
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  if (!m_pLevel)
    return true;
  // Two walks instead of a gathered list: a collection happens in the game
  // step, which takes nothing from the heap.
  for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
  {
    if (object->m_iKind != kKindKeyFragment)
      continue;
    const auto* fragment = dynamic_cast<const CObject_KeyFragment*>(object.get());
    // One uncollected fragment ends the search. The test ignores presence, so a fragment that is
    // disabled still has to be collected.
    if (fragment && !fragment->m_bCollected)
      return true;
  }
  // By index: an output may add objects to the level.
  const std::vector<std::shared_ptr<CObject>>& objects = m_pLevel->m_lObjects;
  const size_t count = objects.size();
  // Bounded by the size at the start and the size now: fragments added by an output are not
  // notified, and a list that has shrunk is not overrun.
  for (size_t i = 0; i < count && i < objects.size(); ++i)
  {
    CObject* fragment = objects[i].get();
    // Each fragment fires with itself as the origin; data1 is the contact handed over by
    // BeginContact.
    if (fragment->m_iKind == kKindKeyFragment)
      fragment->FireOutput("oncollect_all", WordOfObject(collector), data1, fragment);
  }
  return true;
}

void CObject_KeyFragment::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  if (!IsPresent() && !EditorShowsAbsent(context, false))
    return;
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (icon.m_spTexture && icon.m_iWidth > 0)
    DrawEditIcon(context, icon, GetEditColor(context), 0.0f);
}

// ---------------------------------------------------------------------------
// Descriptors

namespace
{
void AddOutputs(CObjectDef& def, std::initializer_list<const char*> names)
{
  for (const char* name : names)
    def.m_lOutputs.push_back(MakeNameEntry(name));
}
} // namespace

void DescribePickupRune(CObjectDef& def)
{
  // The casts turn pickup methods into the general handler type, so these entries are valid only
  // for definitions whose objects derive from CObject_PickupBase.
  def.AddInputWithArgs("spawn", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputSpawn), 0);
  def.AddInputWithArgs("despawn", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputDespawn), 0);
  def.AddInputWithArgs("group_spawn_random", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputGroupSpawnRandom), 0);
  def.AddInputWithArgs("group_spawn_all", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputGroupSpawnAll), 0);
  AddOutputs(def, {"onpickup", "onpickup_group", "onspawn_failed"});
}

void DescribePickupBomb(CObjectDef& def)
{
  def.AddInputWithArgs("spawn_bomb", static_cast<ObjectArgHandler>(&CObject_Pickup_Bomb::InputSpawnBomb), 0);
  AddOutputs(def, {"onexplode"});
}

void DescribeKeyFragment(CObjectDef& def)
{
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  AddOutputs(def, {"oncollect_all"});
  // An alias, so that levels using "oncollectall" reach the same output that Collect fires as
  // "oncollect_all".
  def.m_lOutputs.push_back(MakeNameAlias("oncollectall", "oncollect_all"));
  AddOutputs(def, {"onpickup", "onspawn_failed"});
}
