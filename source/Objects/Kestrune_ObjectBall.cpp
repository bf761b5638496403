/*
 * Runs a ball from its set-up to its last effects: physics body, water, rails and other holders,
 * sounds, teleports, riding slugs and drawing. Create clears the state and CreateBody adds the
 * Box2D body, without which Tick does almost nothing. Contact callbacks store counts, time stamps
 * and the list of waters; Tick and PreSolve read these to drive forces, sounds and ball stacking.
 * The main ball also reports ground and air times to the hero and updates the progress counters.
 * PrepareDeferredBall can compose the turned image ahead of Draw, which compares a key before it
 * uses the result.
 */
#include "Objects/Kestrune_ObjectBall.h"

#include <algorithm>
#include <cmath>

#include "FxSystem.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectPowerUps.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectGrabPoint.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "UI/Kestrune_Hud.h"
#include "Vantro/Extras/2DTools/Box2DWater.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Utils.h"

// The null entry ends the table for a reader that walks it without a count.
const char* const kBallStyleNames[13] = {"all",   "normal",   "small",         "big",         "light",
                                         "heavy", "light_big", "heavy_big",    "snowball",    "invisible_big",
                                         "tribe_caves", "tribe_springs", nullptr};

CBallSettings g_BallSettings;

// In 64 bits: ms x 60 + 500 passes 2^31 from 35 791 386 ms on; any int32 of
// milliseconds gives ticks well inside int32.
int32_t MsToTicks(int32_t ms) { return static_cast<int32_t>((static_cast<int64_t>(ms) * 60 + 500) / 1000); }

// Must stay half of BallStyleDiameter for every style: 24 and 48, 42 and 84, 30 and 60. A style
// missing from the cases, in either function, counts as a normal ball.
int32_t BallStyleRadius(int32_t style)
{
  switch (style)
  {
  case BallStyle_Small:
    return 24;
  case BallStyle_Big:
  case BallStyle_LightBig:
  case BallStyle_HeavyBig:
  case BallStyle_InvisibleBig:
  case BallStyle_TribeSprings:
    return 42;
  default:
    return 30;
  }
}

float BallStyleDiameter(int32_t style)
{
  switch (style)
  {
  case BallStyle_Small:
    return 48.0f;
  case BallStyle_Big:
  case BallStyle_LightBig:
  case BallStyle_HeavyBig:
  case BallStyle_InvisibleBig:
  case BallStyle_TribeSprings:
    return 84.0f;
  default:
    return 60.0f;
  }
}

namespace
{
constexpr uint32_t kDebrisLayerKey = 0x1780FF;

// Kinds the ball tells apart.
constexpr int32_t kKindRailLink = 9;
constexpr int32_t kKindBumper = 11;
constexpr int32_t kKindBumperPrecise = 12;
constexpr int32_t kKindBumperCircle = 13;
constexpr int32_t kKindDestructible = 14;
constexpr int32_t kKindGrabPoint = 63;
constexpr int32_t kKindWater = 78;

// Two balls resting on each other this many game-clock ticks stop colliding.
constexpr int32_t kBallStackTicks = 300;

// Now and Clock are separate counters, so a stamp must be compared with the one that wrote it.
// Visual blends, impacts and captures use Now; ball contacts, the slowdown link and the hero's
// ground and air times use Clock.
int32_t Now() { return GetGameState().m_iTickCounter; }
int32_t Clock() { return GetGameState().GetGameClockFrames(); }
CKestrune_Bo& Hero() { return GetHero(); }
bool HeroWalks() { return Hero().m_iState == 1; }

bool IsBall(const CObject* object) { return object && object->m_iKind == ObjectKind_Ball; }

CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

// Box2D does not promise which side of a contact a body is on, so both are tested.
bool BodyTouches(const b2Contact* contact, const b2Body* body)
{
  return contact->GetFixtureA()->GetBody() == body || contact->GetFixtureB()->GetBody() == body;
}

// Turns an effect without emitters into null, so callers need a single test before they spawn it.
CFxSystem* SpawnableFx(CFxSystem* fx) { return fx && !fx->m_lEmitters.empty() ? fx : nullptr; }
} // namespace

void HeroHangReaction() { Hero().HangFor(5); }

CObject_Ball::CObject_Ball() { m_iKind = ObjectKind_Ball; }

// Images, the back reference and the deferred exits free themselves.
CObject_Ball::~CObject_Ball() = default;

// Asks the current level, while IsLevelsMainBall asks the ball's own. They differ for the main
// ball of a level that is not current: it gets the main collision category but no hero, progress
// or slug handling.
bool CObject_Ball::IsMainBall() const
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level && level->m_pMainBall == this;
}

bool CObject_Ball::IsLevelsMainBall() const { return m_pLevel && m_pLevel->m_pMainBall == this; }

bool CObject_Ball::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  if ((context.m_uCategoryMask & 0x400000u) && (context.m_uCategoryMask & 0x8000u))
    return IsMainBall();
  return true;
}

void CObject_Ball::Create()
{
  // Cleared before the reset, which would otherwise post a stop for whatever id was left here.
  m_uRollingId = 0;
  ResetContactState();
  // A zero offset over one tick means no visible blend.
  SetVisualBlend(CVector2{0.0f, 0.0f}, 1);
}

// Takes the position in pixels. The ball must already be its level's main ball if it is to be one,
// because the collision category is chosen here. The caller removes an earlier body first, as
// Teleport does; the pointer is simply overwritten.
void CObject_Ball::CreateBody(const CVector2& position, float angle)
{
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
  {
    VASSERT(false && "a ball body without a physics world");
    return;
  }
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  params.m_fFriction = g_BallSettings.m_fFriction;
  params.m_fRestitution = g_BallSettings.m_fRestitution;
  params.m_bSensor = false;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = g_BallSettings.m_fLinearDamping;
  params.m_fAngularDamping = g_BallSettings.m_fAngularDamping;
  params.m_fAngle = angle;
  // Density sets the mass for a given size: a light ball weighs an eighth of a normal one of the
  // same radius, a heavy ball four times as much. The heavy ball also loses its bounce and gets
  // full friction.
  switch (m_iStyle)
  {
  case BallStyle_Light:
  case BallStyle_LightBig:
    params.m_fRestitution = 0.7f;
    params.m_fDensity = 0.125f;
    break;
  case BallStyle_Heavy:
  case BallStyle_HeavyBig:
    params.m_fDensity = 4.0f;
    params.m_fRestitution = 0.0f;
    params.m_fFriction = 1.0f;
    break;
  default:
    // Style 0 ("all") is a normal ball; only values outside the table are reported.
    if (m_iStyle < BallStyle_All || m_iStyle > BallStyle_Main)
      ReportAssert("source/Objects/Kestrune_ObjectBall", 856);
    break;
  }
  m_pBody = CreateCircleBody(world, position, GetRadius(), params);
  if (!m_pBody)
    return;
  // Box2D skips the contact callbacks of a pair once its moving bodies sleep. The hero's ground
  // time and the rolling sound depend on PreSolve and OnPostSolve arriving while the ball lies
  // still, so it must not fall asleep.
  m_pBody->SetSleepingAllowed(false);
  m_pBody->SetAwake(true);
  // A bullet is also swept against other moving bodies, so a fast ball does not jump through them
  // within one step.
  m_pBody->SetBullet(true);
  SetBodyObject(m_pBody, this);
  // The level's main ball (made so before its body) is the one the hero rides.
  const uint16_t category = IsLevelsMainBall() ? kBallCategoryMain : kBallCategoryOther;
  for (b2Fixture* fixture = m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = kBallMask;
    fixture->SetFilterData(filter);
  }
  // Without this the trail would stretch from the old place to the new one.
  m_Trail.Reset(position);
}

// Adds a shrinking part of the visual offset, so a jump of the body looks like a quick glide. The
// share left is 1 - sqrt(t): with an offset of 40 pixels over 16 ticks, t is 0.25 after 4 ticks,
// the share is 0.5 and the ball is drawn 20 pixels away. Most of the correction thus falls in the
// first ticks. The physics position is not touched.
CVector2 CObject_Ball::GetDrawPosition(const CVector2& position) const
{
  const int32_t length = m_iBlendLength;
  if (length <= 0)
    return position;
  const int32_t now = Now();
  int32_t elapsed = 0;
  // Past the end the blend is complete; before its start elapsed stays 0 and the full offset
  // shows.
  if (now >= m_iBlendEnd)
    elapsed = length;
  else if (m_iBlendEnd - length < now)
    elapsed = now + length - m_iBlendEnd;
  const float t = static_cast<float>(elapsed) / static_cast<float>(length);
  if (t == 1.0f)
    return position;
  const float k = 1.0f - std::sqrt(t);
  return CVector2{position.x + m_VisualOffset.x * k, position.y + m_VisualOffset.y * k};
}

// The offset is the drawn position minus the real one at the start. A length of zero or less turns
// blending off, which also keeps GetDrawPosition from dividing by zero.
void CObject_Ball::SetVisualBlend(const CVector2& offset, int32_t ticks)
{
  m_VisualOffset = offset;
  m_iBlendLength = ticks;
  m_iBlendEnd = Now() + ticks;
}

// A nonzero m_uRollingId is the mark that the rolling sound runs; the rest of the class tests it
// before starting or stopping. The sound is chosen here once, so a change in how the hero moves
// shows at the next start.
void CObject_Ball::StartRollingSound()
{
  m_uRollingId = PostBallSound(*this, HeroWalks() ? kBallSoundRollingWalk : kBallSoundRolling);
}

void CObject_Ball::StopRollingSound()
{
  PostBallSound(*this, kBallSoundRollingStop);
  m_uRollingId = 0;
}

void CObject_Ball::Tick()
{
  m_SurfaceSound.m_bSwitched = 0;
  if (!m_pBody)
    return;
  const b2Vec2 velocity = m_pBody->GetLinearVelocity();
  const float spin = m_pBody->GetAngularVelocity();
  const float speed = velocity.Length() * kPixelsPerMetre;
  SetBallSoundParameter(*this, kBallSoundParameterSpeed, speed);
  SetBallSoundParameter(*this, kBallSoundParameterSpin, spin);
  SetBallSoundParameter(*this, kBallSoundParameterRollRatio, BallRollRatio(speed, spin, GetRadius(), m_bOnRail != 0));

  // OnPostSolve renews the impact tick while the ball presses on something, so the gap measures
  // time without contact. On a rail the ball may touch nothing, and so the sound is not stopped
  // there.
  if (m_uRollingId && !m_bOnRail &&
      Now() - m_SurfaceSound.m_iLastImpactTick > MsToTicks(g_BallSettings.m_iRollingStopMs))
    StopRollingSound();

  // The rail link is the one holder that is handed the ball, so it has to be picked out before the
  // general call.
  if (auto* link = dynamic_cast<CObject_RailLink*>(m_pHolder))
    link->UpdateCapturedBall(*this);
  else if (m_pHolder)
    m_pHolder->UpdateCapturedBall();

  TickWater();

  const bool mainBall = IsMainBall();
  // Brakes the main ball on a link that stamped it in this game-clock frame or the last. The push
  // fades towards the link's speed limit: at 50 of 200 pixels per second k is 0.75, at 200 nothing
  // is applied. A limit of 0 fails the speed test, so the division is not reached.
  if (mainBall && !HeroWalks() && m_pSlowdownLink && Clock() - m_iSlowdownTick < 2)
  {
    const float limit = static_cast<float>(m_pSlowdownLink->m_iMaxSpeed);
    const float across = std::fabs(velocity.x * kPixelsPerMetre);
    if (across < limit && m_pBody->GetType() == b2_dynamicBody)
    {
      const float k = 1.0f - across / limit;
      m_pBody->SetAwake(true);
      m_pBody->ApplyForceToCenter(b2Vec2(-k * velocity.x, 0.0f), true);
      m_pBody->ApplyTorque(-0.1f * k * spin, true);
    }
  }

  // Read after the holder's update, so the trail and the HUD followers get the place where the
  // ball is drawn this tick.
  const CVector2 drawPosition = GetDrawPosition(PixelsOf(m_pBody->GetPosition()));
  m_Trail.Add(drawPosition, static_cast<int32_t>(std::lround(speed)));
  if (IsLevelsMainBall())
    GetHudFollowers().Follow(drawPosition);

  // The holder is tested again because its update above may have let the ball go. The material
  // comes from the link, or from the level if the link has the default; a result of metal rail
  // gives way to the ball's own rail material when that is set.
  if (m_pHolder && m_pHolder->m_iKind == kKindRailLink)
  {
    const CObject_LinkBase* link = dynamic_cast<const CObject_LinkBase*>(m_pHolder);
    int32_t material = link ? link->m_iMaterial : SurfaceMaterial_MetalRail;
    if (material == SurfaceMaterial_Default)
      material = GetLevelSurfaceMaterial(m_pHolder->m_pLevel);
    if (material == SurfaceMaterial_MetalRail && m_iRailMaterial != SurfaceMaterial_Default)
      material = m_iRailMaterial;
    // There may be no solved contact on a rail to restart the sound, so it is restarted here,
    // unlike in OnPostSolve.
    if (m_SurfaceSound.SetMaterial(*this, material, true) && m_uRollingId)
    {
      StopRollingSound();
      StartRollingSound();
    }
  }

  if (mainBall)
    TickMainBall(speed);
}

// Adds up what the listed waters return, so two areas that meet across the ball count together:
// 0.5 and 0.4 make 0.9, which passes the 0.85 limit. Sounds and the sound state change only when
// the limit is crossed.
void CObject_Ball::TickWater()
{
  float submerged = 0.0f;
  for (int32_t i = 0; i < m_iWaterCount; ++i)
  {
    if (m_apWater[i] && m_apWater[i]->m_pBody)
      submerged += ApplyWaterForces(m_pBody, m_apWater[i]->m_pBody);
  }
  const bool underwater = submerged > 0.85f;
  if (underwater && !m_bUnderwater)
  {
    PostBallSound(*this, kBallSoundUnderwaterEnter);
    SetBallSoundState(*this, kBallSoundStateGroupWater, kBallSoundStateUnderwater);
    PostBallSound(*this, kBallSoundOutOfWater);
  }
  else if (!underwater && m_bUnderwater)
  {
    PostBallSound(*this, kBallSoundUnderwaterLeave);
    SetBallSoundState(*this, kBallSoundStateGroupWater, kBallSoundStateDry);
    // Going under posted the out-of-water sound, so a ball that comes up while still in a water
    // needs the in-water sound again. With no water left, EndWaterContact handles the sounds.
    if (m_iWaterCount > 0)
      PostBallSound(*this, kBallSoundInWater);
  }
  m_bUnderwater = underwater ? 1 : 0;
}

void CObject_Ball::TickMainBall(float speed)
{
  const b2Vec2 velocity = m_pBody->GetLinearVelocity();
  if (m_fRollOverTrailTime > 0.0f)
  {
    // The time left is in seconds of slowed time: at a slow-motion scale of 0.5 a tick takes off
    // 1/120 instead of 1/60. A new contact with anything but a ball sets it to zero.
    m_fRollOverTrailTime -= GetGameState().m_SlowMotion.m_fCurrentScale / 60.0f;
    CFxSystem* trail = SpawnableFx(GetRenderResources().m_pBallRollOverTrailFx);
    if (trail && Now() % 6 == 0)
    {
      const CVector2 at = GetDrawPosition(PixelsOf(m_pBody->GetPosition()));
      SpawnFx(trail, CVector3{at.x, at.y, AngleOfVector(velocity.x, velocity.y)}, kBallFxLayerKey, false, 0, true, true);
    }
  }

  const int32_t heroState = Hero().m_iState;
  if (heroState == 0 || heroState == 2 || heroState == 8)
  {
    const uint32_t abilities = GetAbilityMask();
    int32_t riding = 0;
    CSlugOnBallSlot* slots = GetSlugSlots();
    for (int i = 0; i < kSlugSlotCount; ++i)
    {
      if (slots[i].m_spSlug && slots[i].m_spSlug->m_iState == CObject_Critter_Slug::State_OnBall)
        ++riding;
    }
    // The vacuum ability pulls a slug in while none rides; the upgrade still works with one
    // riding, but not with two.
    const bool vacuum = ((abilities & kAbilitySlugVacuum) && riding == 0) ||
                        ((abilities & kAbilitySlugUpgrade) && riding < 2);
    if (vacuum && m_pLevel)
    {
      const CVector2 centre = PixelsOf(m_pBody->GetPosition());
      // A slug that attaches may change the list: walk a copy.
      const std::vector<CObject*> slugs = m_pLevel->m_lSlugs;
      for (CObject* object : slugs)
      {
        CObject_Critter_Slug* slug = dynamic_cast<CObject_Critter_Slug*>(object);
        if (!slug || slug->m_iState != CObject_Critter_Slug::State_Free)
          continue;
        CVector2 at;
        slug->GetPosition(at, centre);
        const float dx = at.x - centre.x;
        const float dy = at.y - centre.y;
        // Squares are compared to spare the root: a slug nearer than 100 pixels is treated as if
        // it had touched the ball.
        if (dx * dx + dy * dy < 100.0f * 100.0f)
          slug->OnBallProxyContactWith(*this);
      }
    }
  }

  const float angle = m_pBody->GetAngle();
  // Box2D does not wrap a body's angle, so a difference above one full turn, in either direction,
  // is a lap. Rocking back and forth within a turn counts none.
  if (std::fabs(angle - m_fLapAngle) > 6.2831855f)
  {
    m_fLapAngle = angle;
    ++GetProgress().m_iBallLapsRolled;
  }
  // Speed is in pixels per second and a tick is 1/60 s, so 600 adds 10 pixels.
  GetProgress().m_fDistanceTraveled += speed / 60.0f;
}

// Sorts contacts three ways. Balls raise the count that PreSolve uses and restart the stacking
// wait; an enabled water goes to the water list; the rest, a disabled water among them, just ends
// the roll-over trail.
void CObject_Ball::BeginContact(CObject* other, b2Contact* contact)
{
  if (IsBall(other))
  {
    ++m_iBallContactCount;
    m_iBallContactTick = Clock();
    return;
  }
  if (!other || other->m_iKind != kKindWater || other->IsDisabled())
  {
    m_fRollOverTrailTime = 0.0f;
    return;
  }
  BeginWaterContact(other, contact);
}

void CObject_Ball::BeginWaterContact(CObject* water, b2Contact* contact)
{
  // Only the first water makes a splash and entry sounds, so passing from one water into an
  // adjoining one while still touching the first stays quiet.
  if (m_iWaterCount == 0)
  {
    PostBallSound(*this, kBallSoundWaterEnter);
    PostBallSound(*this, kBallSoundInWater);
    if (!m_bSplashSuppressed && contact && m_pBody)
    {
      b2WorldManifold manifold;
      contact->GetWorldManifold(&manifold);
      // A manifold without points has no valid world point, so the ball's centre stands in for it.
      const CVector2 point =
          contact->GetManifold()->pointCount > 0 ? PixelsOf(manifold.points[0]) : PixelsOf(m_pBody->GetPosition());
      const b2Vec2 velocity = m_pBody->GetLinearVelocity();
      const CKestrune_RenderResources& fx = GetRenderResources();
      if (CFxSystem* splash = SpawnableFx(fx.m_pWaterSplashFx))
        SpawnFx(splash, CVector3{point.x, point.y, 0.0f}, kBallFxLayerKey, false, 0, true, true);
      // Turned against the velocity, so the spray points back to where the ball came from.
      if (CFxSystem* directional = SpawnableFx(fx.m_pWaterSplashDirectionalFx))
        SpawnFx(directional, CVector3{point.x, point.y, AngleOfVector(-velocity.x, -velocity.y)}, kBallFxLayerKey,
                false, 0, true, true);
      // Only a ball coming through the water's top face rings its surface.
      const b2Manifold* local = contact->GetManifold();
      // The normal is in the box's own frame, where y grows downwards, so -1 is the top face even
      // of a turned water. A hit on a corner gives a slanted normal and fails the exact test.
      if (local->pointCount > 0 && local->type != b2Manifold::e_circles && local->localNormal.y == -1.0f)
      {
        if (CFxSystem* ripples = SpawnableFx(Hero().m_spSwimRippleFx.get()))
          SpawnFx(ripples, CVector3{point.x, point.y + 16.0f, 0.0f}, kBallLayerKey, false, 0, false, false);
      }
    }
  }
  // The suppression lasts for one entry, whether or not a splash was due.
  m_bSplashSuppressed = 0;
  bool listed = false;
  // A riding slug's fixtures begin contacts of their own with the same water. Listed twice, that
  // water would apply its forces twice in each tick.
  for (int32_t i = 0; i < m_iWaterCount; ++i)
    listed = listed || m_apWater[i] == water;
  if (!listed)
  {
    if (m_iWaterCount < kMaxWaterAreas)
      m_apWater[m_iWaterCount++] = water;
    else
      LogPrintF("m_lCurWater too small", 1);
  }
  m_fRollOverTrailTime = 0.0f;
}

// Lets balls collide for a while, then pass through each other so that they do not stay piled up.
// With the last ball contact begun or ended at clock 1000 they still collide at 1300 and pass from
// 1301 on. A stacking area under this ball keeps it from switching the contact off.
void CObject_Ball::PreSolve(CObject* other, b2Contact*, const b2Manifold*)
{
  if (!IsBall(other) || !m_pBody || !other->m_pBody)
    return;
  if (m_iBallContactCount <= 0 || m_iStackingAllowed || Clock() - m_iBallContactTick <= kBallStackTicks)
    return;
  // Two balls can share several contacts, as slugs add fixtures, so all those between the two
  // bodies are switched off, not just the one being solved.
  for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
  {
    b2Contact* contact = edge->contact;
    if (edge->other != other->m_pBody)
      continue;
    contact->SetEnabled(false);
    if (m_pLevel && contact->IsTouching())
      m_pLevel->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
  }
}

void CObject_Ball::EndContact(CObject* other, b2Contact* contact)
{
  if (IsBall(other))
  {
    --m_iBallContactCount;
    // The wait starts over for the ball contacts that remain as well.
    m_iBallContactTick = Clock();
    return;
  }
  if (other && other->m_iKind == kKindWater)
    EndWaterContact(other, contact);
}

void CObject_Ball::EndWaterContact(CObject* water, b2Contact* contact)
{
  if (m_pBody && water->m_pBody)
  {
    // Another fixture of the ball may still be in this water.
    for (b2ContactEdge* edge = m_pBody->GetContactList(); edge; edge = edge->next)
    {
      if (edge->contact != contact && edge->contact->IsTouching() && BodyTouches(edge->contact, water->m_pBody))
        return;
    }
  }
  // Closes the gap in place: kept never runs ahead of i, so no entry is overwritten before it is
  // read.
  int32_t kept = 0;
  bool removed = false;
  for (int32_t i = 0; i < m_iWaterCount; ++i)
  {
    if (m_apWater[i] == water)
      removed = true;
    else
      m_apWater[kept++] = m_apWater[i];
  }
  for (int32_t i = kept; i < m_iWaterCount; ++i)
    m_apWater[i] = nullptr;
  m_iWaterCount = kept;
  // A water that was not listed, such as one that was disabled when the ball came in, leaves
  // without a sound.
  if (removed && m_iWaterCount == 0)
  {
    PostBallSound(*this, kBallSoundWaterLeave);
    PostBallSound(*this, kBallSoundOutOfWater);
  }
}

// Feeds the hero's ground test first, then the sounds. Contacts with the kinds below keep the
// impact tick fresh but play no impact here and start no rolling.
void CObject_Ball::OnPostSolve(CObject* other, b2Contact* contact, const b2ContactImpulse* impulse)
{
  if (IsMainBall())
    ReportHeroGround(other, contact);
  const int32_t kind = other ? other->m_iKind : 0;
  if (kind == kKindBumper || kind == kKindBumperCircle || kind == kKindDestructible)
  {
    m_SurfaceSound.m_iLastImpactTick = Now();
    return;
  }
  const int32_t material = GetSurfaceMaterial(other);
  // A changed surface ends the old rolling sound; the start test further down can begin a new one
  // in the same call. The impact threshold is chosen after this, so it is the one for a ball that
  // is not rolling.
  if (m_SurfaceSound.SetMaterial(*this, material, true) && m_uRollingId)
    StopRollingSound();
  const float threshold = static_cast<float>(m_uRollingId ? g_BallSettings.m_iMinImpactSpeedRolling
                                                           : g_BallSettings.m_iMinImpactSpeed);
  PlayImpactFromContact(m_SurfaceSound, *this, contact, m_pBody, impulse, material, kBallSoundImpact,
                        kBallSoundImpactSecond, threshold);
  // One landing is not rolling: an earlier impact must be recent. With a start time of 100 ms,
  // MsToTicks gives 6, so it must be at most 5 ticks old. On a rail one contact is enough.
  if (!m_uRollingId && m_iWaterCount == 0 &&
      (m_bOnRail || Now() - m_SurfaceSound.m_iLastImpactTick < MsToTicks(g_BallSettings.m_iRollingStartMs)))
    StartRollingSound();
  // Stamped after the test above; written before it, the difference would be 0 and a single touch
  // could start the sound.
  m_SurfaceSound.m_iLastImpactTick = Now();
}

// Turns a contact of the main ball into ground or air time for the hero. Ground needs a normal
// within kBallGroundAngle of upright and a kind that is not a bumper. In hero state 3 the contact
// counts as air whatever its angle.
void CObject_Ball::ReportHeroGround(CObject* other, b2Contact* contact)
{
  CKestrune_Bo& hero = Hero();
  const int32_t clock = Clock();
  if (hero.m_iState == 3)
  {
    hero.m_iAirTime = clock;
    return;
  }
  float angle = 4.0f; // not ground without a normal
  if (contact && m_pBody)
  {
    b2WorldManifold manifold;
    contact->GetWorldManifold(&manifold);
    // The manifold's normal points from body A to body B.
    b2Vec2 normal = manifold.normal;
    // After the flip the normal points from the surface to the ball in both cases.
    if (contact->GetFixtureA()->GetBody() == m_pBody)
      normal = -normal;
    angle = AngleOfVector(normal.x, normal.y);
    // Brings the angle to the side nearer zero, so slopes to the left and right meet the same
    // limit: 6.1 becomes about -0.18.
    if (angle > b2_pi)
      angle -= 2.0f * b2_pi;
  }
  const int32_t kind = other ? other->m_iKind : 0;
  const bool bumper = kind == kKindBumper || kind == kKindBumperPrecise || kind == kKindBumperCircle;
  if (std::fabs(angle) <= kBallGroundAngle && !bumper)
  {
    hero.m_iGroundTime = clock;
    hero.m_iGroundContactTime = clock;
    hero.m_fGroundAngle = angle;
  }
  else if (clock - hero.m_iGroundTime > 3)
    hero.m_iAirTime = clock;
}

// The hero reacts even when the ball is held and cannot be pushed.
void CObject_Ball::OnExplosion(const CVector2& centre, float strength)
{
  HeroHangReaction();
  if (m_pHolder || !m_pBody || m_pBody->GetType() != b2_dynamicBody)
    return;
  const CVector2 position = PixelsOf(m_pBody->GetPosition());
  const float dx = position.x - centre.x;
  const float dy = position.y - centre.y;
  const float distance = std::sqrt(dx * dx + dy * dy);
  if (distance == 0.0f)
    return;
  // The push falls with the square of the distance but stops growing below 80 pixels: at 40 it
  // equals that at 80, at 160 it is a quarter. Without the floor a near blast would be almost
  // unlimited.
  const float reach = std::max(distance, 80.0f);
  const float magnitude = strength / (reach * reach);
  ::ApplyBodyImpulse(m_pBody, b2Vec2(dx / distance * magnitude, dy / distance * magnitude));
}

// Records the holder and the time only; the collision mask, layer and rail flag are changed by
// Capture, and Release undoes both parts.
void CObject_Ball::SetHolder(CObject* holder)
{
  if (IsMainBall())
    HeroHangReaction();
  m_pHolder = holder;
  m_iCaptureTick = Now();
}

// Changes the ball's own circle and leaves the slug fixtures' filters as they are.
void CObject_Ball::SetFirstFixtureMask(uint16_t mask)
{
  if (!m_pBody)
    return;
  // Fixtures added later go to the front: the first is the last in the list.
  b2Fixture* first = m_pBody->GetFixtureList();
  while (first && first->GetNext())
    first = first->GetNext();
  if (!first)
    return;
  b2Filter filter = first->GetFilterData();
  filter.maskBits = mask;
  first->SetFilterData(filter);
}

void CObject_Ball::MoveToLayer(int32_t layerKey)
{
  if (!m_pLevel || !m_pLevel->m_Scene.Contains(this))
    return;
  // Taken before the removal: if the scene held the last reference, Remove would destroy the ball
  // in the middle of this call.
  std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
  if (!self)
    return;
  m_pLevel->m_Scene.Remove(this);
  m_pLevel->m_Scene.Add(self, layerKey);
}

void CObject_Ball::Capture()
{
  SetFirstFixtureMask(kBallMaskCaptured);
  m_bOnRail = 1;
  // The rail's draw layer goes into the upper half of the key: layer 2 gives 0x280FF.
  MoveToLayer(m_Rail.m_iDrawLayer * 65536 + 0x80FF);
  if (!m_uRollingId && m_pLevel && m_pLevel->IsRunning())
    StartRollingSound();
}

// Undoes Capture and SetHolder, then may set the speed the rail asks for while keeping the
// direction: a velocity of (30, 40) with a finish speed of 100 becomes (60, 80). A ball at rest
// has no direction and stays at rest.
void CObject_Ball::Release(bool restoreSpeed)
{
  m_pHolder = nullptr;
  m_iCaptureTick = 0;
  SetFirstFixtureMask(kBallMask);
  m_bOnRail = 0;
  MoveToLayer(kBallLayerKey);
  if (!restoreSpeed || m_Rail.m_iFinishSpeed == 0 || !m_pBody)
    return;
  CVector2 velocity = PixelsOf(m_pBody->GetLinearVelocity());
  const float length = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
  if (length > 0.0f)
  {
    const float scale = static_cast<float>(m_Rail.m_iFinishSpeed) / length;
    velocity = CVector2{velocity.x * scale, velocity.y * scale};
  }
  ::SetBodyVelocity(m_pBody, velocity, 0.0f);
}

// The pointers are cleared along with the fixtures because AddSlugFixtures refuses a slot that
// still has one.
void CObject_Ball::RemoveSlugFixtures()
{
  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    // Only fixtures on this body: a ball made before its body leaves those
    // of the ball it replaces to their owner.
    for (b2Fixture*& fixture : slots[i].m_apFixtures)
    {
      if (fixture && m_pBody && fixture->GetBody() == m_pBody)
      {
        m_pBody->DestroyFixture(fixture);
        fixture = nullptr;
      }
    }
  }
}

// Forgets what the ball touches and who holds it. It must run while the old body exists, as the
// slug fixtures are destroyed through it. The ball contact count is left alone: in a teleport the
// old body's contacts end afterwards, and each end with a ball lowers it.
void CObject_Ball::ResetContactState()
{
  if (IsMainBall())
    RemoveSlugFixtures();
  m_bTeleporting = 0;
  for (CObject*& water : m_apWater)
    water = nullptr;
  m_iWaterCount = 0;
  m_bOnRail = 0;
  m_iLastFlipperHitTick = 0;
  m_pLastFlipper = nullptr;
  m_iSlowdownTick = 0;
  m_pSlowdownLink = nullptr;
  m_iBallContactTick = 0;
  m_iStackingAllowed = 0;
  m_iStompHitTick = 0;
  m_SurfaceSound.m_iMaterial = SurfaceMaterial_Default;
  m_SurfaceSound.m_iLastImpactTick = 0;
  m_SurfaceSound.m_fLastImpactStrength = -1.0f;
  if (m_uRollingId)
    StopRollingSound();
  m_iCaptureTick = 0;
  m_pHolder = nullptr;
}

void CObject_Ball::Teleport(const CVector2& position, float angle)
{
  // Has to come before the reset, which clears m_pHolder and would leave the grab point unaware.
  if (m_pHolder && m_pHolder->m_iKind == kKindGrabPoint)
  {
    if (CObject_Special_GrabPoint* grab = dynamic_cast<CObject_Special_GrabPoint*>(m_pHolder))
      grab->Release();
  }
  ResetContactState();
  const bool mainBall = IsMainBall();
  bool hangAgain = false;
  CKestrune_Bo& hero = Hero();
  if (mainBall && hero.m_iState != 0)
  {
    CVector2 from;
    GetPosition(from, from);
    const float dx = position.x - from.x;
    const float dy = position.y - from.y;
    // For a long jump the hero goes inside the ball and hangs on again once the new body exists;
    // for a short one a hang reaction is enough.
    if (dx * dx + dy * dy > kTeleportHeroInsideDistanceSq)
    {
      hero.EnterInside(true);
      hangAgain = true;
    }
    else
      HeroHangReaction();
  }
  // Stays set from the end of the old body to the making of the new one. It is cleared before the
  // deferred exits are delivered, so they are not mistaken for part of the move.
  m_bTeleporting = 1;
  if (m_pBody)
  {
    // Its contacts end here; a trigger that must not see it yet defers it.
    b2World* world = m_pBody->GetWorld();
    world->DestroyBody(m_pBody);
    m_pBody = nullptr;
  }
  CreateBody(position, angle);
  m_bTeleporting = 0;
  std::vector<CObject*> exits;
  // Swapped out first, so an exit handler that changes the list cannot disturb the loop. The
  // handlers get a null contact because the real one is gone.
  exits.swap(m_lDeferredExits);
  for (CObject* object : exits)
    object->EndContact(this, nullptr);
  MoveToLayer(kBallLayerKey);
  if (!mainBall)
    return;
  GetHudFollowers().MoveAllTo(position);
  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    CObject_Critter_Slug* slug = slots[i].m_spSlug.get();
    if (!slug || slug->m_iState != CObject_Critter_Slug::State_OnBall)
      continue;
    for (b2Fixture*& fixture : slots[i].m_apFixtures)
      fixture = nullptr; // they went with the old body
    // The slug keeps its angle and explode frame, so the teleport does not restart its countdown.
    slug->AttachToBall(*this, slug->m_fAngleOnBall, slug->GetExplodeFrame());
  }
  if (hangAgain)
    hero.EnterHang(*this);
}

// Gives the ball a bulge and a weight on the slug's side. Angle 0 points up: with the centre at
// (200, 300) the circles lie at (200, 290) and (200, 270).
void CObject_Ball::AddSlugFixtures(CSlugOnBallSlot& slot)
{
  CObject_Critter_Slug* slug = slot.m_spSlug.get();
  if (!slug || slug->m_iState != CObject_Critter_Slug::State_OnBall || slot.m_apFixtures[0] || slot.m_apFixtures[1] ||
      !m_pBody)
    return;
  const CVector2 centre = PixelsOf(m_pBody->GetPosition());
  const CVector2 direction{std::sin(slug->m_fAngleOnBall), -std::cos(slug->m_fAngleOnBall)};
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  params.m_fFriction = g_BallSettings.m_fFriction;
  params.m_fRestitution = g_BallSettings.m_fRestitution;
  // Without density the large circle changes the outline but adds no mass; the tiny dense one
  // below shifts the centre of mass towards the slug.
  params.m_fDensity = 0.0f;
  slot.m_apFixtures[0] =
      AddCircleFixture(m_pBody, CVector2{centre.x + direction.x * 10.0f, centre.y + direction.y * 10.0f}, 30.0f, params);
  params.m_fDensity = 100.0f;
  slot.m_apFixtures[1] =
      AddCircleFixture(m_pBody, CVector2{centre.x + direction.x * 30.0f, centre.y + direction.y * 30.0f}, 1.0f, params);
  for (b2Fixture* fixture : slot.m_apFixtures)
  {
    if (!fixture)
      continue;
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kBallCategoryMain;
    // These fixtures meet every category, and they keep doing so on a rail, since Capture changes
    // the mask of the ball's circle alone.
    filter.maskBits = 0xFFFF;
    fixture->SetFilterData(filter);
  }
}

// The slug may have left the slot before the timer fires, so the slot is looked up again at that
// moment. The unsigned index needs just the upper bound test.
void CObject_Ball::SlugStartDetonationTimer(uint64_t slot)
{
  if (slot < static_cast<uint64_t>(kSlugSlotCount) && GetSlugSlots()[slot].m_spSlug)
    GetSlugSlots()[slot].m_spSlug->StartDetonation();
}

void CObject_Ball::SlugExplodeTimer(uint64_t slot)
{
  if (slot < static_cast<uint64_t>(kSlugSlotCount) && GetSlugSlots()[slot].m_spSlug)
    GetSlugSlots()[slot].m_spSlug->Explode();
}

// IsMainBall asks the current level, so this has to run while the level being left is still
// current. Cancelling the timers keeps them from reaching slugs after the ball is out of play.
void CObject_Ball::OnLevelLeave()
{
  if (!IsMainBall())
    return;
  if (m_pLevel)
  {
    m_pLevel->m_TickTimers.CancelAll(*this);
    m_pLevel->m_GameTimers.CancelAll(*this);
  }
  RemoveSlugFixtures();
}

void CObject_Ball::OnDestroy()
{
  if (std::shared_ptr<CObject> watcherObject = m_wpWatcher.lock())
  {
    CBallWatcher* watcher = dynamic_cast<CBallWatcher*>(watcherObject.get());
    // The watcher may have moved on to another ball, which must not be reported as destroyed.
    if (watcher && watcher->GetWatchedBall() == this)
      watcher->OnWatchedBallDestroyed();
  }
  m_wpWatcher.reset();
  // The power-up goes with its ball, without the ring of its natural end.
  if (std::shared_ptr<CPowerUpBase> powerUp = m_wpPowerUp.lock())
  {
    const auto self = weak_from_this();
    // Compares owners rather than pointers, which works even if a reference has expired. Another
    // ball's power-up is left running.
    const bool mine = !powerUp->m_wpTarget.owner_before(self) && !self.owner_before(powerUp->m_wpTarget);
    if (mine && !powerUp->m_bEnded)
      powerUp->End(true);
  }
  m_wpPowerUp.reset();

  // A ball removed while its level is not current leaves no debris or effects.
  if (m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent && m_pSpawner)
  {
    CVector2 position;
    GetPosition(position, position);
    const float x = static_cast<float>(std::lround(position.x));
    const float y = static_cast<float>(std::lround(position.y));
    const std::shared_ptr<CImageD3D>& debris = m_pSpawner->m_DebrisTexture.m_spImage;
    if (debris && debris->IsCreated())
    {
      const int32_t px = static_cast<int32_t>(x), py = static_cast<int32_t>(y);
      const std::shared_ptr<CFx_Debris> burst = MakeFxDebris();
      burst->Spawn(CIntRect{px - 30, py - 30, px + 30, py + 30}, 0.0f, debris, m_pLevel, GetGameState().m_iGameClock);
      m_pLevel->m_Scene.Add(burst, kDebrisLayerKey);
    }
    if (m_bDrained)
    {
      if (CFxSystem* drain = SpawnableFx(m_pSpawner->m_DrainFx.m_spFx.get()))
        SpawnFx(drain, CVector3{x, y, 0.0f}, 0x2080FF, false, 0, true, true);
    }
    else if (CFxSystem* destroy = SpawnableFx(m_pSpawner->m_DestroyFx.m_spFx.get()))
      SpawnFx(destroy, CVector3{x, y, 0.0f}, CObject::GetLayerKey(), false, 0, true, true);
  }

  // The sounds are ended here, since no later Tick will do it for this ball.
  if (m_uRollingId)
    StopRollingSound();
  PostBallSound(*this, kBallSoundUnderwaterLeave);
  PostBallSound(*this, kBallSoundOutOfWater);
  SetBallSoundState(*this, kBallSoundStateGroupWater, kBallSoundStateDry);
  if (!IsMainBall())
    PostBallSound(*this, kBallSoundOtherBallDestroyed);
}

// The radius is 30 pixels whatever the style, so a big ball is picked near its middle.
bool CObject_Ball::EditHitTest(const CVector2& point) const
{
  CVector2 position;
  GetPosition(position, point);
  const float dx = point.x - position.x;
  const float dy = point.y - position.y;
  return dx * dx + dy * dy < 30.0f * 30.0f;
}

// A holder decides where its ball is shown, so its transform goes before the body's; a ball
// without a body uses its own stored position.
CBodyTransform CObject_Ball::DrawTransform() const
{
  CBodyTransform transform;
  if (m_pHolder && m_pBody)
    transform = m_pHolder->GetBodyTransform(*this);
  else if (m_pBody)
  {
    transform.m_Position = PixelsOf(m_pBody->GetPosition());
    transform.m_fAngle = m_pBody->GetAngle();
  }
  else
    transform.m_Position = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  return transform;
}

// Holds all that the composed image depends on. Anything new that changes ComposeDeferredBall's
// result belongs in this key, or Draw would go on showing an outdated image.
CObject_Ball::CDeferredKey CObject_Ball::DeferredKey(float angle, bool flat) const
{
  CDeferredKey key;
  key.m_pDiffuse = m_aspImages[BallImage_Diffuse].get();
  const CImageD3D* overlay = m_aspImages[BallImage_Overlay].get();
  key.m_pOverlay = !flat && overlay && overlay->IsCreated() ? overlay : nullptr;
  key.m_fAngle = angle;
  key.m_fScale = m_iStyle == BallStyle_TribeCaves ? 1.15f : 1.0f;
  return key;
}

// Both callers check the diffuse image first, as its size is read here. The target is created once
// and reused.
void CObject_Ball::ComposeDeferredBall(std::vector<CImageD3D*>& scratch, const CDeferredKey& key)
{
  CImageD3D* diffuse = m_aspImages[BallImage_Diffuse].get();
  if (!m_DeferredBall.IsCreated())
  {
    m_DeferredBall.Create(diffuse->m_iWidth, diffuse->m_iHeight, ImageFormat_BGRA, ImageFlag_RenderTarget);
    m_DeferredBall.SetName("deferred ball");
  }
  const Color32 white = 0xFFFFFFFF;
  PushRenderTarget(&m_DeferredBall);
  ClearRenderTarget(0);
  const CVector2 middle{static_cast<float>(m_DeferredBall.m_iWidth) * 0.5f,
                        static_cast<float>(m_DeferredBall.m_iHeight) * 0.5f};
  const float scale = key.m_fScale;
  DrawImage(scratch, middle, CDrawParams(DrawMode_Alpha, white, diffuse), CVector2{scale, scale}, key.m_fAngle);
  // The overlay is drawn unturned over the turned diffuse, so its shading stays still while the
  // ball rolls.
  if (CImageD3D* overlay = const_cast<CImageD3D*>(key.m_pOverlay))
    DrawImage(scratch, middle, CDrawParams(DrawMode_Multiply, white, overlay), CVector2{scale, scale}, 0.0f);
  PopRenderTarget();
}

// There is no draw context yet, so the flat flag of the last Draw is used. A wrong guess costs a
// second composition, as Draw then finds another key.
void CObject_Ball::PrepareDeferredBall(std::vector<CImageD3D*>& scratch)
{
  m_bDeferredReady = false;
  const CImageD3D* diffuse = m_aspImages[BallImage_Diffuse].get();
  if (m_iStyle == BallStyle_InvisibleBig || !diffuse || !diffuse->IsCreated() || diffuse->m_iWidth <= 0)
    return;
  m_DeferredKey = DeferredKey(DrawTransform().m_fAngle, m_bDeferredFlat);
  ComposeDeferredBall(scratch, m_DeferredKey);
  m_bDeferredReady = true;
}

void CObject_Ball::Draw(const CDrawContext& context)
{
  if (m_iStyle == BallStyle_InvisibleBig || !context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CBodyTransform transform = DrawTransform();
  const CVector2 at = GetDrawPosition(transform.m_Position);
  const bool mainBall = IsMainBall();

  CImageD3D* diffuse = m_aspImages[BallImage_Diffuse].get();
  if (!diffuse || !diffuse->IsCreated() || diffuse->m_iWidth <= 0)
    return;
  const float diameter = BallStyleDiameter(m_iStyle);
  // Fits the image to the ball's size, whatever its resolution: a 60 pixel ball with a 64 pixel
  // wide image gets 2.1333334 x 30 / 64 = 1, and a 128 pixel wide one gets 0.5.
  const float g = 2.1333334f * (diameter * 0.5f) / static_cast<float>(diffuse->m_iWidth);
  const float h = 2.4f * g;
  const bool flat = (context.m_uCategoryMask & kDrawMaskFlatEdit) != 0;
  const Color32 white = 0xFFFFFFFF;

  // The hero first (his rope, and himself while behind the ball); whether he
  // is drawn after the ball is decided before his drawing moves him.
  const bool heroBehind = mainBall && GetHero().m_bBehindBall;
  if (mainBall)
    GetHero().Draw(context, *this);

  CImageD3D* shadow = m_aspImages[BallImage_Shadow].get();
  if (!flat && shadow && shadow->IsCreated())
    DrawImage(scratch, CVector2{at.x - 4.0f, at.y + 18.0f}, CDrawParams(DrawMode_Alpha, white, shadow), CVector2{h, h},
              0.0f);

  // Composed ahead of the scene when nothing it shows changed since.
  m_bDeferredFlat = flat;
  const CDeferredKey key = DeferredKey(transform.m_fAngle, flat);
  if (!m_bDeferredReady || !m_DeferredBall.IsCreated() || !(key == m_DeferredKey))
    ComposeDeferredBall(scratch, key);
  // The prepared image serves one draw; without a new preparation the next one composes again.
  m_bDeferredReady = false;

  if (CImageD3D* trail = m_aspImages[BallImage_Trail].get(); trail && trail->IsCreated())
  {
    CVector2 points[CBallTrail::kLength];
    Color32 colours[CBallTrail::kLength];
    m_Trail.BuildStrips(points, colours);
    DrawPolylineColored24(scratch, points, colours, diameter, CDrawParams(DrawMode_Alpha, white, trail));
  }

  // Angle 0, because the turn is already in the composed image.
  DrawImage(scratch, at, CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), &m_DeferredBall), CVector2{g, g},
            0.0f);
  if (CImageD3D* highlight = m_aspImages[BallImage_Highlight].get(); highlight && highlight->IsCreated())
    DrawImage(scratch, at, CDrawParams(DrawMode_Add, white, highlight), CVector2{g, g}, 0.0f);
  if (g_GameServices.m_bBallCharged)
  {
    if (CImageD3D* glow = m_aspImages[BallImage_Glow].get(); glow && glow->IsCreated())
      DrawImage(scratch, at, CDrawParams(DrawMode_Add, 0xC0FFFFFF, glow), CVector2{h, h}, 0.0f);
  }

  // Slugs and hero come after the ball's layers, so they cover it; a hero behind the ball was
  // already drawn before it.
  if (!mainBall)
    return;
  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    if (slots[i].m_spSlug && slots[i].m_spSlug->m_iState == CObject_Critter_Slug::State_OnBall)
      slots[i].m_spSlug->DrawOnBall(context, *this);
  }
  if (!heroBehind)
    GetHero().DrawBody(context);
  if (g_GameServices.m_bEditorEnabled && (context.m_uCategoryMask & 0x10000u))
    GetHero().DrawDebugMarker(context);
}
