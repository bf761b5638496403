// The flipper cannon. The catch is seen inside the world's step: it only
// makes the cannon the ball's holder and notes the buttons; the pull, the
// shot's teleport and the release run in the ball's tick and the game step.
#include "Objects/Kestrune_ObjectCannon.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFruitAltar.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
constexpr uint32_t kCannonImageLoadFlags = 0x200;
constexpr uint16_t kBarrelCategory = 0x0200;
constexpr uint16_t kBarrelMask = 0x6C03;
// The barrel's mask without bit 0x0400.
constexpr uint16_t kMuzzleMask = 0x6803;
constexpr float kHingeRadius = 20.0f;
constexpr float kMuzzleRadius = 48.0f;
constexpr float kBarrelDrawReach = 70.0f;
constexpr float kBarrelDrawWidth = 92.0f;
constexpr float kVisibilityMargin = 256.0f;
// In square pixels: a ball farther than about 894 pixels from the hinge is not followed.
constexpr float kFollowRangeSq = 800000.0f;
constexpr int32_t kPassAfterShotTicks = 4;
constexpr AkGameObjectID kGlobalSoundObject = 1;
constexpr float kLoadingInfoHalfWidth = 1288.8889f;
constexpr float kLoadingInfoHalfHeight = 725.0f;

int32_t Ticks() { return GetGameState().m_iTickCounter; }
// The retraction runs on this clock and the pause after a shot on the tick counter, so a value
// from one must not be compared with the other.
int32_t GameFrames() { return GetGameState().GetGameClockFrames(); }

bool GlobalSoundOn() { return g_GameServices.m_pSound && !g_GameServices.m_pSound->m_bSoundOff; }

void PostGlobal(uint32_t id)
{
  if (GlobalSoundOn())
    AK::SoundEngine::PostEvent(id, kGlobalSoundObject);
}

void PostOn(CObject& object, uint32_t id)
{
  if (object.m_pLevel)
    object.m_pLevel->m_SoundHandler.PostEvent(id, &object);
}

std::shared_ptr<CImageD3D> LoadCannonImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kCannonImageLoadFlags) : nullptr;
}

// The width is checked because Draw divides by it.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

void SetMusicOverride(bool on)
{
  if (g_pKestrune)
    g_pKestrune->m_bMusicOverride = on;
  GetGameState().m_bCannonRide = on;
}

// Whichever of d - 2 pi, d and d + 2 pi lies within pi of the side's angle.
float SideDistance(float side, float d)
{
  // Needed where the angles lie on either side of a full turn: side 0.1 and d 6.2 differ by 6.1
  // directly, but d - 2 pi is about -0.08, which leaves 0.18.
  float best = std::fabs(side - d);
  for (float candidate : {d - kTwoPi, d + kTwoPi})
    best = std::min(best, std::fabs(side - candidate));
  return best;
}

void SpawnCannonFx(CObject& cannon, CFxSystem* fx, const CVector2& at, float angle, bool neverCulled)
{
  if (!fx || !cannon.m_pLevel)
    return;
  if (auto instance = cannon.SpawnFx(fx, CVector3{at.x, at.y, angle}, cannon.GetLayerKey(), false, kCannonFxSeedOffset,
                                     false, true))
  {
    instance->m_fAngle = angle;
    if (neverCulled)
      instance->m_bNoCulling = true;
  }
}
// The distance along the ray (origin o, direction d) at which it enters the
// box, or a negative number when it misses it or starts inside it.
float RayEntersBox(const CVector2& o, const CVector2& d, const CIntRect& box)
{
  // Each axis narrows the stretch of the ray that lies between the box's two edges; what is left
  // after both is inside the box. From (0, 0) heading right, a box from x 100 to 200 and y -50 to
  // 50 keeps 100 to 200, so the result is 100.
  float enter = -1.0e30f, leave = 1.0e30f;
  const float lows[2] = {static_cast<float>(box.left), static_cast<float>(box.top)};
  const float highs[2] = {static_cast<float>(box.right), static_cast<float>(box.bottom)};
  const float origin[2] = {o.x, o.y};
  const float direction[2] = {d.x, d.y};
  for (int axis = 0; axis < 2; ++axis)
  {
    // A ray parallel to the axis's edges would divide by about zero. It either misses the box
    // altogether or is not limited by this axis.
    if (std::fabs(direction[axis]) < 1.0e-6f)
    {
      if (origin[axis] < lows[axis] || origin[axis] >= highs[axis])
        return -1.0f;
      continue;
    }
    float t0 = (lows[axis] - origin[axis]) / direction[axis];
    float t1 = (highs[axis] - origin[axis]) / direction[axis];
    // Heading towards lower coordinates, the ray meets the high edge first.
    if (t0 > t1)
      std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  // An entry at or below zero means the box lies behind the origin or around it.
  return enter <= leave && enter > 0.0f ? enter : -1.0f;
}

// The entry of the precached levels the shot heads into: the first area of
// the list that the shot's line enters beyond the cannon's own level, or
// null (a shot into no listed area).
const CLevelHandler::CLevelEntry* ShotTarget(const CObject& cannon, float angle)
{
  const CLevel* level = cannon.m_pLevel;
  if (!level || !level->m_spMapLevel)
    return nullptr;
  // Turns the cannon's level position into map coordinates, in which the area boxes are given;
  // Draw adds the same offset to go the other way.
  const CIntPair offset = GetLevelMapOffset(level);
  const CVector2 from{static_cast<float>(cannon.m_iX - offset.x), static_cast<float>(cannon.m_iY - offset.y)};
  const CVector2 direction{std::sin(angle), -std::cos(angle)};
  const CLevelHandler::CLevelEntry* nearest = nullptr;
  float best = 0.0f;
  for (const CLevelHandler::CLevelEntry& entry : GetLevelHandler().m_lTargetLevels)
  {
    if (!entry.m_pArea || entry.m_pArea == level->m_pMapArea)
      continue;
    const float t = RayEntersBox(from, direction, GetMapAreaBox(*entry.m_pArea));
    // The smallest distance wins, whatever the order of the list; on a tie the earlier entry
    // stays.
    if (t > 0.0f && (!nearest || t < best))
    {
      // Points into the handler's list, so the result holds only until that list changes. Shoot
      // uses it straight away.
      nearest = &entry;
      best = t;
    }
  }
  return nearest;
}
} // namespace

CObject_Special_Beeline::~CObject_Special_Beeline() = default;

void CObject_Special_Beeline::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  SerializeSides(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropString(s, "cannon_name", &m_sCannonName, "");
  PropFlags(s, "style", &m_uStyle, 1, kFruitAltarBeelineNames);
  // Keeps the four style bits and drops whatever else the data holds.
  m_uStyle &= 0xF;
  PropInt(s, "sequence", &m_iSequence, 0);
  PropBool(s, "first_cannon", &m_bFirstCannon, false);
}

void CObject_Special_Beeline::Create()
{
  m_iLastShot = 0;
  m_bLeftHeldAtLock = m_bRightHeldAtLock = 0;
  m_iAimState = CannonAim_Idle;
  m_Retraction.Set(0);
  // Without a world, or when a body cannot be made, these stay null; BeginContact then catches
  // nothing.
  m_pAnchorBody = nullptr;
  m_pMuzzle = nullptr;
  m_pHinge = nullptr;
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (world)
  {
    const CVector2 hinge{static_cast<float>(m_iX), static_cast<float>(m_iY)};
    CBox2DParams anchor;
    anchor.m_iBodyType = b2_staticBody;
    m_pAnchorBody = CreateCircleBody(world, hinge, 1.0f, anchor);
    // With an empty category and mask it collides with nothing: it only gives the hinge a fixed
    // end.
    if (m_pAnchorBody)
      SetBodyFilter(m_pAnchorBody, 0, 0);
    CBox2DParams barrel;
    barrel.m_iBodyType = b2_dynamicBody;
    barrel.m_fFriction = g_GameServices.m_fFrictionDefault;
    barrel.m_fRestitution = g_GameServices.m_fRestitutionDefault;
    barrel.m_fDensity = 1.0f;
    barrel.m_fLinearDamping = 1.0f;
    m_pBody = CreateCircleBody(world, hinge, kHingeRadius, barrel);
    if (m_pBody)
    {
      // At body angle 0 the barrel is built hanging down from the hinge. Hence an aim direction,
      // which counts from up, is the body angle plus pi.
      AddBoxFixture(m_pBody, CFloatRect{hinge.x - 40.0f, hinge.y + 20.0f, hinge.x + 40.0f, hinge.y + 160.0f}, barrel);
      // Kept by pointer, since the contact callbacks tell the muzzle from the rest of the barrel
      // by its fixture.
      m_pMuzzle = AddCircleFixture(m_pBody, CVector2{hinge.x, hinge.y + kCannonMuzzleReach}, kMuzzleRadius, barrel);
      SetBodyFilter(m_pBody, kBarrelCategory, kBarrelMask);
      // Must follow SetBodyFilter, which would otherwise overwrite the muzzle's own mask.
      if (m_pMuzzle)
      {
        b2Filter filter = m_pMuzzle->GetFilterData();
        filter.maskBits = kMuzzleMask;
        m_pMuzzle->SetFilterData(filter);
      }
      if (m_pAnchorBody)
        m_pHinge = CreateRevoluteJoint(world, m_pAnchorBody, m_pBody, hinge);
    }
  }
  m_spActiveImage = LoadCannonImage("objects/cannon_active");
  m_spInactiveImage = LoadCannonImage("objects/cannon_inactive");
  m_spCatchFx = GetFxSystemResource("_general/cannon_lock");
  m_spShootFx = GetFxSystemResource("_general/cannon_shoot");
  m_spReleaseFx = GetFxSystemResource("_general/cannon_release");
}

void CObject_Special_Beeline::OnLevelLeave()
{
  m_iLastShot = 0;
  m_bLeftHeldAtLock = m_bRightHeldAtLock = 0;
  m_iAimState = CannonAim_Idle;
  m_Retraction.Set(0);
}

CObject_Ball* CObject_Special_Beeline::GetMainBall() const
{
  // The kind is checked first, because the cast below does not check it.
  if (!m_pLevel || !m_pLevel->m_pMainBall || m_pLevel->m_pMainBall->m_iKind != ObjectKind_Ball)
    return nullptr;
  return static_cast<CObject_Ball*>(m_pLevel->m_pMainBall);
}

bool CObject_Special_Beeline::HoldsMainBall() const
{
  const CObject_Ball* ball = GetMainBall();
  return ball && ball->m_pHolder == this;
}

float CObject_Special_Beeline::GetExtension() const
{
  const float f = std::clamp(static_cast<float>(m_Retraction.GetValue(GameFrames())) /
                                 static_cast<float>(kCannonRetractionFull),
                             0.0f, 1.0f);
  // A smooth step from full length to 70 percent: f = 0 gives 1, f = 0.5 gives 0.85 and f = 1
  // gives 0.7, with no jerk at either end.
  return 1.0f - 0.3f * (3.0f * f * f - 2.0f * f * f * f);
}

float CObject_Special_Beeline::GetBarrelAngle() const { return m_pBody ? m_pBody->GetAngle() : 0.0f; }

float CObject_Special_Beeline::GetAimDirection() const
{
  // Brings the direction into 0 to 4 pi, so one extra turn still shows: body angle 0 gives pi
  // (down), 2 pi gives 3 pi, and 4 pi gives pi again. Tick therefore turns a barrel that has gone
  // round once back the whole way.
  const float theta = GetBarrelAngle();
  return theta + kPi - 2.0f * kTwoPi * std::round((theta - kPi) / (2.0f * kTwoPi));
}

CVector2 CObject_Special_Beeline::GetMuzzlePoint() const
{
  const float theta = GetBarrelAngle();
  // Follows the retraction, so a held ball is drawn in with the barrel.
  const float reach = kCannonMuzzleReach * GetExtension();
  return CVector2{static_cast<float>(m_iX) - std::sin(theta) * reach, static_cast<float>(m_iY) + std::cos(theta) * reach};
}

CBodyTransform CObject_Special_Beeline::GetBodyTransform(const CObject&) const
{
  CBodyTransform transform;
  transform.m_Position = GetMuzzlePoint();
  transform.m_fAngle = GetBarrelAngle();
  return transform;
}

void CObject_Special_Beeline::Tick()
{
  const bool held = HoldsMainBall();
  // Lets the barrel out again once the ball is gone, also when a RetractIn comes due after the
  // shot. Testing the target rather than the value keeps this from restarting the motion on every
  // tick.
  if (m_Retraction.m_iTargetValue != 0 && !held)
    m_Retraction.Restart(GameFrames(), 0, 10);
  if (!m_pBody)
    return;
  const float a = GetAimDirection();
  // The speed is proportional to the angle still to go, so the barrel slows as it arrives: 0.5
  // radians off gives 5 radians a second here and 15 with the factor of 30 below. The resting
  // direction is pi, straight down.
  float omega = (kPi - a) * 10.0f;
  switch (m_iAimState)
  {
  case CannonAim_Left:
    // Without the ball a side has no angle of its own; the barrel only returns to rest faster.
    omega = ((held ? static_cast<float>(m_iAngleLeft) * 0.000001f : kPi) - a) * 30.0f;
    break;
  case CannonAim_Right:
    omega = ((held ? static_cast<float>(m_iAngleRight) * 0.000001f : kPi) - a) * 30.0f;
    break;
  case CannonAim_Following:
    if (const CObject_Ball* ball = GetMainBall(); ball && ball->m_pBody)
    {
      // The physics works in metres, the objects in pixels.
      const b2Vec2 p = ball->m_pBody->GetPosition();
      const float dx = p.x * kPixelsPerMetre - static_cast<float>(m_iX);
      const float dy = p.y * kPixelsPerMetre - static_cast<float>(m_iY);
      if (dx * dx + dy * dy < kFollowRangeSq)
        omega = (AngleOfVector(dx, dy) - a) * 30.0f;
    }
    break;
  default:
    break;
  }
  // Set outright on each tick, so whatever turn a collision gave the barrel does not last.
  m_pBody->SetAngularVelocity(omega);
}

void CObject_Special_Beeline::PreSolve(CObject* other, b2Contact* contact, const b2Manifold*)
{
  if (!contact)
    return;
  // Just after a shot the whole barrel lets things through, so the leaving ball does not strike
  // it. A value of 0 means that no shot is noted.
  if (m_iLastShot != 0 && Ticks() - m_iLastShot < kPassAfterShotTicks)
  {
    contact->SetEnabled(false);
    return;
  }
  // The muzzle never pushes anything away. Disabling lasts for one step only and has to be
  // repeated here, but the contact still begins, which is what BeginContact needs for the catch.
  const bool muzzle = contact->GetFixtureA() == m_pMuzzle || contact->GetFixtureB() == m_pMuzzle;
  // The held ball has to pass through the barrel to be pulled to the muzzle.
  const bool heldBall = other && other->m_iKind == ObjectKind_Ball && static_cast<CObject_Ball*>(other)->m_pHolder == this;
  if (muzzle || heldBall)
    contact->SetEnabled(false);
}

void CObject_Special_Beeline::BeginContact(CObject* other, b2Contact* contact)
{
  if (!other || other->m_iKind != ObjectKind_Ball || !contact || !m_pMuzzle)
    return;
  if (contact->GetFixtureA() != m_pMuzzle && contact->GetFixtureB() != m_pMuzzle)
    return;
  // One ball at a time: a barrel that already holds the main ball takes no other.
  if (IsDisabled() || HoldsMainBall() || JustShot())
    return;
  if (g_GameServices.m_iGameMode == kGameModeDemoLong && (m_uStyle & 0x8))
    return;
  CObject_Ball& ball = static_cast<CObject_Ball&>(*other);
  PostGlobal(kCannonSoundCatchGlobal);
  SetMusicOverride(true);
  ball.SetHolder(this);
  // A flipper button already down at the catch must not aim the cannon; OnFlipPress ignores it
  // until it has been let go.
  NoteButtonsAtCatch();
  FireOutput("onlock", 0, 0, &ball);
  GetGameState().m_UseFocus.Set(this, m_bFirstCannon ? CUseFocus::kKindNoGlyph : 2, 6, 12, UseSide_Any);
  GetGameState().m_Hero.PlayJumpOut();
  const float theta = GetBarrelAngle();
  // The barrel was still turning after the ball, so it may point anywhere. It settles on the
  // nearest of left, right and down.
  if (m_iAimState == CannonAim_Following)
  {
    // The aim direction within one turn, 0 up to 2 pi: a body angle of -0.5 gives about 2.64.
    float d = theta + kPi - kTwoPi * std::round(theta / kTwoPi);
    d = std::fmod(d, kTwoPi);
    if (d < 0.0f)
      d += kTwoPi;
    const float left = SideDistance(static_cast<float>(m_iAngleLeft) * 0.000001f, d);
    const float right = SideDistance(static_cast<float>(m_iAngleRight) * 0.000001f, d);
    const float down = std::fabs(kPi - d);
    // With d = 2.64, left at 1.0 and right at 2.5, the distances are 1.64, 0.14 and 0.5 for down,
    // so right is chosen. Down wins only when it is nearer than both.
    if (down >= left || down >= right)
      m_iAimState = left < right ? CannonAim_Left : CannonAim_Right;
    else
      m_iAimState = CannonAim_Idle;
    if (m_pLevel)
    {
      // A BackToIdle still pending from the last shot would overwrite the side just chosen.
      m_pLevel->m_TickTimers.CancelAll(*this);
      m_pLevel->m_GameTimers.CancelAll(*this);
    }
  }
  else
    m_iAimState = CannonAim_Idle;
  if (m_pLevel && m_pLevel->m_spMapLevel)
    GetLevelHandler().PrecacheBeelines(m_uStyle);
  PostOn(*this, kCannonSoundCatch);
  // The effect sits at the full reach, whatever the retraction.
  const CVector2 mouth{static_cast<float>(m_iX) - std::sin(theta) * kCannonMuzzleReach,
                       static_cast<float>(m_iY) + std::cos(theta) * kCannonMuzzleReach};
  SpawnCannonFx(*this, m_spCatchFx.get(), mouth, theta, false);
}

void CObject_Special_Beeline::UpdateCapturedBall()
{
  CObject_Ball* ball = GetMainBall();
  if (!ball || ball->m_pHolder != this || !ball->m_pBody)
    return;
  // Runs again on each call, so the ball follows the muzzle while the barrel turns and retracts.
  PullBallTowards(*ball, GetMuzzlePoint());
  const float spin = ball->m_pBody->GetAngularVelocity();
  const float theta = GetBarrelAngle();
  // Works out as 0.8 times the angle still missing plus 0.12 times the present spin, so the ball
  // turns with the barrel without swinging on: 1 radian behind at a spin of 2 gives 1.04.
  ball->m_pBody->SetAngularVelocity((theta - ball->m_pBody->GetAngle() - 0.6f * spin) * 0.8f + 0.6f * spin);
}

void CObject_Special_Beeline::OnFlipPress(int32_t side)
{
  const bool left = side == 1;
  if (left ? m_bLeftHeldAtLock : m_bRightHeldAtLock)
    return;
  Select(left ? CannonAim_Left : CannonAim_Right);
}

void CObject_Special_Beeline::OnFlipRelease(int32_t side)
{
  uint8_t& heldAtCatch = side == 1 ? m_bLeftHeldAtLock : m_bRightHeldAtLock;
  // The first release after the catch only clears the mark; the next press of that button counts.
  if (heldAtCatch)
  {
    heldAtCatch = 0;
    return;
  }
  // With the ball aboard the chosen side stays after the button is let go, because a second press
  // of it is what shoots.
  if (m_iAimState == CannonAim_Following || HoldsMainBall())
    return;
  const CFlipperInput& input = GetGameState().m_Flippers;
  // With no ball held the barrel follows the buttons still down; left wins when both are.
  m_iAimState = input.m_bLeftHeld ? CannonAim_Left : input.m_bRightHeld ? CannonAim_Right : CannonAim_Idle;
}

void CObject_Special_Beeline::Select(int32_t side)
{
  if (m_iAimState == CannonAim_Following)
    return;
  if (!HoldsMainBall())
  {
    m_iAimState = side;
    return;
  }
  // The first press of a side only aims and the second shoots. Left, right, right therefore aims
  // left, turns to the right and shoots right.
  if (side != m_iAimState)
  {
    m_iAimState = side;
    m_Retraction.Restart(GameFrames(), 0, 5);
    // The barrel stretches while it turns, and only 15 frames later does RetractIn draw it back,
    // ready for the shot.
    RestartTimer(15, false, static_cast<ObjectTimerCallback>(&CObject_Special_Beeline::RetractIn), 0);
    PostOn(*this, kCannonSoundAim);
    return;
  }
  // When Shoot keeps the ball, the barrel stays aimed and drawn in, and another press tries again.
  if (Shoot(side == CannonAim_Left))
    m_Retraction.Restart(GameFrames(), 0, 5);
}

void CObject_Special_Beeline::RetractIn(uint64_t) { m_Retraction.Restart(GameFrames(), kCannonRetractionFull, 15); }

bool CObject_Special_Beeline::Shoot(bool left)
{
  CObject_Ball* ball = GetMainBall();
  if (!ball || ball->m_pHolder != this)
    return false;
  const float a = static_cast<float>(left ? m_iAngleLeft : m_iAngleRight) * 0.000001f;
  // The level the shot heads into, when it could not be loaded, would take
  // the ball into a level that is not running: the ball stays in the barrel.
  // Another precached level that failed is no reason to keep it.
  if (const CLevelHandler::CLevelEntry* target = ShotTarget(*this, a);
      target && (!target->m_spLevel || target->m_spLevel->GetLoadState() == kResourceFailed))
  {
    // Returns before anything has changed, so the ball is still held and the cannon can be aimed
    // the other way or left.
    CKestrune::ShowError("Cannon '%s' keeps the ball: the level it shoots to could not be loaded (%s)",
                         m_sCannonName.c_str(), target->m_spLevel ? target->m_spLevel->m_sName.c_str() : "none");
    return false;
  }
  GetGameState().m_UseFocus.Clear(this);
  const float force = static_cast<float>(left ? m_iForceLeft : m_iForceRight);
  // Ends the hold before the ball is moved; otherwise UpdateCapturedBall would go on pulling it to
  // the muzzle.
  ball->m_pHolder = nullptr;
  ball->m_iCaptureTick = 0;
  // Uses the side's set angle rather than the barrel's present one, so the shot flies the same
  // even while the barrel still swings. An angle of 0 puts the ball straight above the hinge.
  const CVector2 exit{static_cast<float>(m_iX) + std::sin(a) * kCannonMuzzleReach,
                      static_cast<float>(m_iY) - std::cos(a) * kCannonMuzzleReach};
  ball->Teleport(exit, 0.0f);
  if (ball->m_pBody && ball->m_pBody->GetType() == b2_dynamicBody)
  {
    ball->m_pBody->SetAwake(true);
    const float k = force * kDiscusShotScale;
    ball->ApplyBodyImpulse(b2Vec2(std::sin(a) * k, -std::cos(a) * k));
  }
  FireOutput(left ? "onshoot_left" : "onshoot_right", 0, 0, ball);
  // Starts the few ticks during which PreSolve lets the ball through the barrel.
  m_iLastShot = Ticks();
  PostOn(*this, kCannonSoundShoot);
  SpawnCannonFx(*this, m_spShootFx.get(), exit, a, true);
  CProgressRecord& progress = GetProgress();
  ++progress.m_iCannonShots;
  InputTrackBall();
  // The awarded bit is tested so that later shots do not report the achievement again.
  if (g_GameServices.m_iGameMode == kGameModeDefault && !(progress.m_uAchievementsAwarded & (1u << kCannonAchievement)))
    UpdateAchievement(kCannonAchievement, 1, 1);
  return true;
}

// Also the input "track_ball", so the barrel can follow the ball without a shot. Until BackToIdle
// runs, Select ignores the flipper buttons.
void CObject_Special_Beeline::InputTrackBall()
{
  m_iAimState = CannonAim_Following;
  RestartTimer(kCannonFollowFrames, false, static_cast<ObjectTimerCallback>(&CObject_Special_Beeline::BackToIdle), 0);
}

void CObject_Special_Beeline::BackToIdle(uint64_t) { m_iAimState = CannonAim_Idle; }

void CObject_Special_Beeline::OnUsePress()
{
  // With a side chosen, the use button only takes the aim back; a further press, now idle, lets
  // the ball go.
  if (m_iAimState != CannonAim_Idle)
  {
    m_Retraction.Restart(GameFrames(), 0, 10);
    m_iAimState = CannonAim_Idle;
    PostOn(*this, kCannonSoundAim);
    if (m_pLevel)
    {
      // Stops the pending RetractIn, which would draw the barrel in again after the aim was
      // dropped.
      m_pLevel->m_TickTimers.CancelAll(*this);
      m_pLevel->m_GameTimers.CancelAll(*this);
    }
    return;
  }
  CObject_Ball* ball = GetMainBall();
  // Counts as a shot for PreSolve, so the ball can drop out through the barrel.
  m_iLastShot = Ticks();
  GetGameState().m_UseFocus.Clear(this);
  const CVector2 mouth = GetMuzzlePoint();
  const float theta = GetBarrelAngle();
  if (ball)
  {
    ball->m_pHolder = nullptr;
    ball->m_iCaptureTick = 0;
  }
  if (g_pKestrune)
  {
    // A copy, so the name stays valid even if the call changes the field it came from.
    const std::string music = g_pKestrune->m_Config.m_sCurrentMusic;
    g_pKestrune->SetIngameMusic(music.c_str());
  }
  if (ball)
  {
    ball->Teleport(mouth, theta);
    if (ball->m_pBody && ball->m_pBody->GetType() != b2_staticBody)
    {
      ball->m_pBody->SetAwake(true);
      // The ball falls out at 5 metres a second, straight down whichever way the barrel points.
      ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 5.0f));
      ball->m_pBody->SetAngularVelocity(0.0f);
    }
  }
  FireOutput("onrelease", 0, 0, nullptr);
  SpawnCannonFx(*this, m_spReleaseFx.get(), mouth, theta, false);
  PostOn(*this, kCannonSoundRelease);
  // Only letting the ball go ends the ride here; Shoot leaves the music override and the precached
  // levels as they are.
  EndCannonRide();
}

bool CObject_Special_Beeline::IsVisible(const CDrawContext& context)
{
  // While it holds the ball the cannon is drawn whatever the view filter says.
  if (HoldsMainBall())
    return true;
  if (!PassesViewFilter(context))
    return false;
  const CFloatRect& view = context.m_ViewRect;
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  return x > view.left - kVisibilityMargin && x < view.right + kVisibilityMargin && y > view.top - kVisibilityMargin &&
         y < view.bottom + kVisibilityMargin;
}

void CObject_Special_Beeline::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const bool held = HoldsMainBall();
  CImageD3D* image = held ? m_spActiveImage.get() : m_spInactiveImage.get();
  const float theta = GetBarrelAngle();
  const float e = GetExtension();
  if (Drawable(image))
  {
    const CVector2 centre{static_cast<float>(m_iX) - std::sin(theta) * kBarrelDrawReach * e,
                          static_cast<float>(m_iY) + std::cos(theta) * kBarrelDrawReach * e};
    // Fits any picture to a width of 92 pixels. The extension shortens only the length: a picture
    // 184 wide gives k = 0.5, and a barrel fully drawn in has 0.35 along its length.
    const float k = kBarrelDrawWidth / static_cast<float>(image->m_iWidth);
    // A colour of 0 would be fully transparent, so it is replaced by opaque white, which leaves
    // the picture unchanged.
    Color32 colour = GetEditDrawColor(context, 0);
    if (colour == 0)
      colour = 0xFFFFFFFFu;
    DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, image), CVector2{k, k * e}, theta);
  }
  if (context.m_iViewMode == 0 || !held || !m_pLevel || !m_pLevel->m_spMapLevel || !g_pKestrune ||
      !g_pKestrune->m_Config.m_bDebugShowLoadingInfo)
    return;
  // The rectangles the ride precaches around the cannons it can reach.
  CLevel& map = *m_pLevel->m_spMapLevel;
  const CIntPair offset = GetLevelMapOffset(m_pLevel);
  // Dividing the line width by the zoom keeps the outlines 2 pixels thick on the screen.
  const float zoom = context.m_Camera.z > 0.0f ? context.m_Camera.z : 1.0f;
  for (CObject* area : map.m_lMapAreas)
  {
    const CMapAreaFields fields = ReadMapAreaFields(*area);
    for (const CMapBeeline& beeline : fields.m_lBeelines)
    {
      // Only cannons that share a style bit with this one belong to its ride.
      if (!(beeline.m_uStyle & m_uStyle))
        continue;
      // The cannon's place in its area is counted from the area's local centre, so that is taken
      // off before the area's position and the map offset are added.
      const float x = static_cast<float>(offset.x + beeline.m_Pos.x + area->m_iX - fields.m_LocalCenter.x);
      const float y = static_cast<float>(offset.y + beeline.m_Pos.y + area->m_iY - fields.m_LocalCenter.y);
      DrawRectOutline(*scratch,
                      CRectF{x - kLoadingInfoHalfWidth, y - kLoadingInfoHalfHeight, x + kLoadingInfoHalfWidth,
                             y + kLoadingInfoHalfHeight},
                      2.0f / zoom, CDrawParams(DrawMode_Alpha, 0xFFFF0000u, nullptr));
    }
  }
}

void EndCannonRide()
{
  SetMusicOverride(false);
  CLevelHandler& handler = GetLevelHandler();
  for (CLevelHandler::CLevelEntry& entry : handler.m_lTargetLevels)
  {
    // Levels loaded for the ride move to the nearby list before the target list is cleared, so
    // they are not dropped with it. An area already listed is not added twice, and entries without
    // a level are left out.
    const bool listed = std::any_of(handler.m_lNearbyLevels.begin(), handler.m_lNearbyLevels.end(),
                                    [&](const CLevelHandler::CLevelEntry& e) { return e.m_pArea == entry.m_pArea; });
    if (!listed && entry.m_spLevel)
      handler.m_lNearbyLevels.push_back(entry);
  }
  handler.m_lTargetLevels.clear();
  if (g_pKestrune && !g_pKestrune->m_Config.m_sCurrentMusic.empty())
  {
    // A copy here too, for the same reason as in OnUsePress.
    const std::string music = g_pKestrune->m_Config.m_sCurrentMusic;
    g_pKestrune->SetIngameMusic(music.c_str());
  }
  else
    PostGlobal(kCannonSoundRideEnd);
}

void DescribeCannon(CObjectDef& def)
{
  // Must match the names fired in Shoot, BeginContact and OnUsePress.
  for (const char* output : {"onshoot_left", "onshoot_right", "onlock", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.AddInput("track_ball", static_cast<ObjectPlainHandler>(&CObject_Special_Beeline::InputTrackBall), 0);
  for (const char* name : {"cannon_1", "cannon_2", "cannon_3"})
    def.AddReferenceName(name);
}
