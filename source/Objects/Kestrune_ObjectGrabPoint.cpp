// The grab point. Contacts begin and end inside the physics step: they only
// disable the range's contacts, hold the ball, ask for slow motion and set
// timers. The flipper calls come from the input step outside it; the hero
// defers his own state switches when they do not.
#include "Objects/Kestrune_ObjectGrabPoint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Vantro/Extras/2DAnim/AnimPose.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kMicroRadians = 0.000001f;
constexpr uint32_t kGrabLoadFlags = 512;
constexpr int32_t kPackageBlendTicks = 6;
// Share of the remaining difference in spin that one UpdateCapturedBall call closes, so the ball
// eases into the swing's turn instead of jumping to it.
constexpr float kSpinFollow = 0.05f;
// Share of the remaining angle closed by one Draw call; the easing runs per call and not per tick.
constexpr float kAngleFollow = 0.1f;
constexpr const char kPackageName[] = "objects/grab_point/grab_point";
constexpr const char kRopeImageName[] = "objects/grab_point/rope_tongue";

int32_t Now() { return GetGameState().m_iTickCounter; }
// Effects play on the game clock, so the nearby slow motion slows them too.
int32_t FxNow() { return GetGameState().GetGameClockFrames(); }
// The cast comes before the multiplication, so the product is formed in 64 bits and a large tick
// count cannot overflow it.
int64_t NowTime() { return static_cast<int64_t>(Now()) * kAnimTickOne; }

// Serves positions and velocities alike: metres become pixels, and metres per second become pixels
// per second, the unit of the speed thresholds.
CVector2 PixelsOf(const b2Vec2& v) { return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre}; }

// One of the render resources' late effects by name; null when it is not there.
CFxSystem* GrabFx(const char* name)
{
  // The index found in the name table is used directly in m_aspLateFx, so the two arrays must keep
  // the same order and length.
  for (int i = 0; i < kRenderFxLateCount; ++i)
    if (std::strcmp(kRenderFxLateNames[i], name) == 0)
      return GetRenderResources().m_aspLateFx[i].get();
  return nullptr;
}

// Null without a current level, without a main ball, or when the main ball is of another class.
// Callers compare against or test the result before they use it.
CObject_Ball* MainBall()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? dynamic_cast<CObject_Ball*>(level->m_pMainBall) : nullptr;
}

// The angle in (-pi, pi].
float Wrapped(float angle)
{
  // A NaN or an infinity would otherwise stay in m_fShownAngle for good, since Draw builds the
  // next angle from the last one.
  if (!std::isfinite(angle))
    return 0.0f;
  // fmod keeps the sign and leaves less than one turn either way, so a single correction is
  // enough: 4.0 stays 4.0, is above pi and becomes about -2.28.
  float a = std::fmod(angle, kTwoPi);
  if (a > kPi)
    a -= kTwoPi;
  else if (a <= -kPi)
    a += kTwoPi;
  return a;
}

// The angle moved by whole turns to within pi of the reference.
float Near(float angle, float reference)
{
  // An infinite angle would keep the loops below running for ever, because subtracting a turn does
  // not change it.
  if (!std::isfinite(angle) || !std::isfinite(reference))
    return angle;
  // Makes two angles comparable across the wrap: 6.2 against a reference of 0.1 differs by 6.1, so
  // it becomes about -0.08 and the real gap of 0.18 shows.
  while (angle - reference > kPi)
    angle -= kTwoPi;
  while (angle - reference < -kPi)
    angle += kTwoPi;
  return angle;
}

float Length(const CVector2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Whether a touching contact other than the one ending joins the bodies.
bool TouchesOtherThan(const b2Body* body, const b2Body* ball, const b2Contact* ending)
{
  if (!body || !ball)
    return false;
  // Box2D also reports an end while it destroys a contact that is still listed and marked as
  // touching, so the ending one is left out by its pointer.
  for (const b2ContactEdge* edge = body->GetContactList(); edge; edge = edge->next)
    if (edge->other == ball && edge->contact != ending && edge->contact->IsTouching())
      return true;
  return false;
}

// The same callback may wait in the tick list or in the game list; cancelling in both spares the
// caller from knowing which clock it was set on.
void CancelOnBoth(CObject& object, ObjectTimerCallback callback)
{
  if (!object.m_pLevel)
    return;
  object.m_pLevel->m_TickTimers.Cancel(object, callback);
  object.m_pLevel->m_GameTimers.Cancel(object, callback);
}

void CancelAllOnBoth(CObject& object)
{
  if (!object.m_pLevel)
    return;
  object.m_pLevel->m_TickTimers.CancelAll(object);
  object.m_pLevel->m_GameTimers.CancelAll(object);
}

// The two fields are reset together, so no capture tick outlives its holder. From here on
// HoldsMainBall is false and flipper presses are ignored.
void ClearHold(CObject_Ball& ball)
{
  ball.m_pHolder = nullptr;
  ball.m_iCaptureTick = 0;
}
} // namespace

// ---------------------------------------------------------------------------
// Properties

void CObject_Special_GrabPoint::Serialize(CSerializer& s)
{
  // The suffix of a course is its index in m_aCourses, the same number GetCourseCorrection takes
  // as its side, so reordering the suffixes would swap recorded courses in saved levels.
  CObject::Serialize(s);
  const char* const suffixes[kGrabCourseCount] = {"0", "1", "2"};
  for (int i = 0; i < kGrabCourseCount; ++i)
    m_aCourses[i].SerializeSide(s, suffixes[i]);
  // What is stored is the initial state; contacts and most of the drawing test m_iDisabled, which
  // can differ from it during play.
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropEnum(s, "draworder", &m_iDrawOrder, 6, kDrawLayerNames);
  // A file's layer outside the table would shift into another key's bits.
  HoldChoiceTo(s, &m_iDrawOrder, 0, 33, 6);
  PropAngle(s, "angle", &m_iAngle, 0);
  PropIntIn(s, "radius", &m_iRadius, 128, 0, kMaxObjectExtent);
  PropInt(s, "force_speed_threshold", &m_iForceSpeedThreshold, 200);
  // In hundredths, so 400 is a pull of 4. The default 0 turns the pump off and leaves a free
  // swing. The limits are put on the property row and do not clamp m_iForce here.
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 0))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 400.0f;
  }
  // One step is kGrabPreciseUnit radians to either side of a recorded course: the default 100
  // gives 100 x 0.005 = 0.5.
  if (CPropertyEntry* row = PropInt(s, "debug_precise_range", &m_iPreciseRange, 100))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 200.0f;
  }
  PropBool(s, "can_grab_from_walk", &m_bCanGrabFromWalk, true);
}

// Points into this object's own array, so it must not be kept beyond the object. A side outside 0
// to 2 gives null.
CCourseCorrection* CObject_Special_GrabPoint::GetCourseCorrection(int32_t side)
{
  return side >= 0 && side < kGrabCourseCount ? &m_aCourses[side] : nullptr;
}

// Returns whether the angle changed. Nothing is redrawn or rebuilt here; Draw eases the shown
// angle towards the new value.
bool CObject_Special_GrabPoint::SetAngle(int32_t microRadians)
{
  if (microRadians == m_iAngle)
    return false;
  m_iAngle = microRadians;
  return true;
}

CBodyTransform CObject_Special_GrabPoint::GetRotateHandle() const
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, 0);
  // A zoom of zero or less would collapse the handle onto the view corner, so it counts as 1.
  const float zoom = view.z > 0.0f ? view.z : 1.0f;
  const float reach = 21.0f + 32.0f * zoom;
  const float angle = static_cast<float>(m_iAngle) * kMicroRadians;
  const float c = std::cos(angle), s = std::sin(angle);
  // (reach, -reach) turned by the angle, clockwise on screen.
  const float dx = c * reach + s * reach;
  // At zoom 1 the reach is 53: angle 0 puts the handle at (53, -53), up and right, and a quarter
  // turn puts it at (53, 53), down and right, as y grows downwards.
  const float dy = s * reach - c * reach;
  CBodyTransform handle;
  // The level position is scaled first and the view corner subtracted after, so the corner is
  // taken in zoomed pixels. Rounding keeps the handle on whole pixels.
  handle.m_Position = CVector2{std::round(static_cast<float>(m_iX) * zoom - view.x + dx),
                               std::round(static_cast<float>(m_iY) * zoom - view.y + dy)};
  handle.m_fAngle = angle;
  return handle;
}

// ---------------------------------------------------------------------------
// Life

void CObject_Special_GrabPoint::Create()
{
  // The level made a new world, and the old body went with the old one.
  m_pBody = nullptr;
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  // A range without size catches nothing and has no rope to swing on.
  if (world && m_iRadius >= 1)
  {
    CBox2DParams params;
    params.m_iBodyType = b2_staticBody;
    params.m_fFriction = g_GameServices.m_fFrictionDefault;
    params.m_fRestitution = g_GameServices.m_fRestitutionDefault;
    params.m_fDensity = 1.0f;
    params.m_fLinearDamping = 0.2f;
    m_pBody = CreateCircleBody(world, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)},
                               static_cast<float>(m_iRadius), params);
    if (m_pBody)
    {
      SetBodyObject(m_pBody, this);
      // The existing filter is read first so that its group index survives. Box2D lets a pair
      // touch when each side's category is in the other's mask, so this range meets fixtures of
      // category 0x0001 that accept 0x0008.
      for (b2Fixture* fixture = m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
      {
        b2Filter filter = fixture->GetFilterData();
        filter.categoryBits = kGrabPointCategoryBits;
        filter.maskBits = kGrabPointMaskBits;
        fixture->SetFilterData(filter);
      }
    }
  }

  const int32_t now = Now();
  // The id keeps points created in the same tick from sharing a seed. The sum is unsigned, so it
  // may wrap without harm.
  const uint32_t seed = static_cast<uint32_t>(now) + static_cast<uint32_t>(m_iId);
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  // Assigning a fresh instance drops whatever an earlier creation left playing. Of the four
  // effects the idle one alone starts now; the others wait for a catch or a grab.
  m_NearbyGlow = CFxInstance();
  m_NearbyGlow.Init(GrabFx("_general/grab_point_nearby_idle"), seed, handler);
  m_NearbyGlow.Stop();
  m_Idle = CFxInstance();
  m_Idle.Init(GrabFx("_general/grab_point_idle"), seed, handler);
  m_Idle.Start(FxNow(), this, true);
  m_Attached = CFxInstance();
  m_Attached.Init(GrabFx("_general/grab_point_attached_idle"), seed, handler);
  m_Attached.Stop();
  m_AttachedBg = CFxInstance();
  m_AttachedBg.Init(GrabFx("_general/grab_point_attached_idle_bg"), seed, handler);
  m_AttachedBg.Stop();

  if (handler)
  {
    m_spRopeImage = GetImageResource(*handler, kRopeImageName, kGrabLoadFlags);
    m_Anim.m_spAnim = GetAnimObjectRef(*handler, kPackageName, kGrabLoadFlags);
  }
  m_Anim.m_Queue.Clear();
  // Has to follow the loading of the package, since Hold does nothing while m_Anim is not usable.
  Hold("hold_inactive");
  // Starts at the set angle, so the art does not turn into place when the level begins.
  m_fShownAngle = Wrapped(static_cast<float>(m_iAngle) * kMicroRadians);
  m_iGrabSide = -1;
  m_Strength = CFixedFade{-1, 0, 0, 0};
  m_iLastReleaseTick = 0;
  m_fLastPump = 0.0f;
  m_bLapArmed = false;
}

void CObject_Special_GrabPoint::OnDestroy()
{
  // Nothing may keep pointing at a grab point that is going: the ball's
  // holder, the hero's rope on its body and the slow motion under its id.
  CancelAllOnBoth(*this);
  GetGameState().m_SlowMotion.Release(m_iId, false);
  m_iGrabSide = -1;
  CObject_Ball* ball = MainBall();
  if (!ball || ball->m_pHolder != this)
    return;
  CKestrune_Bo& hero = GetHero();
  const b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  // The state switch is skipped while the physics world is locked, because Box2D forbids creating
  // or destroying bodies and joints then. The holder is cleared in either case.
  if (hero.m_iState == CKestrune_Bo::State_GrabHang && !(world && world->IsLocked()))
    hero.SwitchState(CKestrune_Bo::State_Hang);
  ClearHold(*ball);
}

bool CObject_Special_GrabPoint::HoldsMainBall() const
{
  const CObject_Ball* ball = MainBall();
  return ball && ball->m_pHolder == this;
}

float CObject_Special_GrabPoint::GetStrength() const
{
  return static_cast<float>(m_Strength.GetValue(Now())) / static_cast<float>(kFixedOne);
}

// Sets the pose that stays once the queue runs out. Callers set it first and then PlayOnce the
// transition that leads to it.
void CObject_Special_GrabPoint::Hold(const char* name)
{
  if (m_Anim.IsUsable())
    m_Anim.SetHoldByName(name, NowTime(), this, true, kPackageBlendTicks);
}

int32_t CObject_Special_GrabPoint::PlayOnce(const char* name)
{
  int32_t length = 0;
  if (m_Anim.IsUsable())
    m_Anim.PlayByName(length, name, NowTime(), this, true, kPackageBlendTicks);
  return length;
}

// The third component carries the shown angle, so a burst is turned like the art at that moment.
void CObject_Special_GrabPoint::SpawnAt(const char* fxName)
{
  SpawnFx(GrabFx(fxName), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), m_fShownAngle},
          static_cast<int32_t>(kGrabFxLayerKey), true, 0, false, true);
}

// ---------------------------------------------------------------------------
// Catch window

void CObject_Special_GrabPoint::BeginContact(CObject* other, b2Contact* contact)
{
  if (!contact)
    return;
  // The range never pushes anything.
  DisableContactForTouch(m_pLevel, contact);
  CObject_Ball* ball = MainBall();
  // Other objects and a disabled point stop here, after the contact was disabled, so the range
  // stays passable for them too.
  if (!other || other != ball || m_iDisabled)
    return;
  if (!(GetAbilityMask() & kAbilityHook))
    return;
  CKestrune_Bo& hero = GetHero();
  if (hero.m_iState == CKestrune_Bo::State_Walk)
  {
    if (!m_bCanGrabFromWalk)
      return;
    hero.HangFor(kGrabWalkHangTicks);
  }
  const int32_t now = Now();
  // A release at tick 1000 blocks new catches up to tick 1059; tick 1060 may catch again. Without
  // the pause a ball let go inside the range could be caught at once.
  if (now - m_iLastReleaseTick < kGrabCooldownTicks)
    return;

  Hold("hold_nearby");
  PlayOnce("inactive_to_nearby");
  SpawnAt("_general/grab_point_nearby_open");
  m_NearbyGlow.Start(FxNow(), this, true);
  // From here HoldsMainBall is true, which is what OnFlipPress tests. The hold is not a grab yet:
  // m_iGrabSide stays -1 until a flipper is pressed.
  ball->SetHolder(this);
  hero.m_iExtraAnimStart = now;
  // The request is filed under this object's id, and Miss, OnFlipPress and OnDestroy release it by
  // the same id.
  GetGameState().m_SlowMotion.Request(kGrabSlowMotion, m_iId, false, true);
  RestartTimer(kGrabCatchTicks, true, static_cast<ObjectTimerCallback>(&CObject_Special_GrabPoint::Miss), 0);
  PostBallSound(*this, kGrabCatchSound);
  m_Idle.Stop();
}

void CObject_Special_GrabPoint::EndContact(CObject* other, b2Contact* contact)
{
  CObject_Ball* ball = MainBall();
  if (!other || other != ball)
    return;
  const ObjectTimerCallback miss = static_cast<ObjectTimerCallback>(&CObject_Special_GrabPoint::Miss);
  // A pending Miss is the sign that the catch window is open. A press cancels it, so a ball that
  // swings out of the range while roped is not missed.
  if (!HasTimer(miss))
    return;
  // The ball's other fixtures may still be in the range.
  if (contact && ball->m_pBody && TouchesOtherThan(m_pBody, ball->m_pBody, contact))
    return;
  // The timer goes before the direct call, so that Miss does not run a second time when the window
  // would have ended.
  CancelOnBoth(*this, miss);
  Miss(0);
}

void CObject_Special_GrabPoint::Miss(uint64_t)
{
  GetGameState().m_SlowMotion.Release(m_iId, false);
  CObject_Ball* ball = MainBall();
  CKestrune_Bo& hero = GetHero();
  // A hero already on the tongue keeps the ball's holder; clearing it would end the swing without
  // the release steps.
  if (ball && ball->m_pHolder == this && hero.m_iState != CKestrune_Bo::State_GrabHang)
    ClearHold(*ball);
  hero.m_iExtraAnimStart = Now();
  Hold("hold_inactive");
  // Zero when the animation cannot play; the timer below is then set with no delay.
  const int32_t length = PlayOnce("nearby_to_inactive");
  // The close effect and the idle glow follow once the one-shot ends.
  RestartTimer(length, true, static_cast<ObjectTimerCallback>(&CObject_Special_GrabPoint::CloseNearby), 0);
  m_iGrabSide = -1;
  m_NearbyGlow.Stop();
}

void CObject_Special_GrabPoint::CloseNearby(uint64_t)
{
  SpawnAt("_general/grab_point_nearby_close");
  m_Idle.Start(FxNow(), this, true);
}

// ---------------------------------------------------------------------------
// Grab, swing, release

void CObject_Special_GrabPoint::OnFlipPress(int32_t side)
{
  // The first flipper pressed owns the grab. A press of another one during the swing is ignored,
  // and OnFlipRelease accepts the owner alone.
  if (!HoldsMainBall() || m_iGrabSide != -1)
    return;
  CObject_Ball* ball = MainBall();
  m_iGrabSide = side;
  GetGameState().m_SlowMotion.Release(m_iId, false);
  // Drops the pending Miss, which would otherwise fire during the swing. It must come before the
  // Attach timer is set below, or it would cancel that as well.
  CancelAllOnBoth(*this);
  // Inside the physics step the hero takes state 8 at his next tick; else
  // he hangs first and the rope of the radius joins the ball to the point.
  CKestrune_Bo& hero = GetHero();
  hero.SwitchState(CKestrune_Bo::State_GrabHang);
  FireOutput("ongrab", 0, 0, ball);
  PostBallSound(*this, kGrabGrabSound);
  Hold("hold_active");
  PlayOnce("nearby_to_active");
  const int32_t now = Now();
  hero.m_iExtraAnimStart = now;
  // The fade and the Attach timer share one length, so the attached effects start as the strength
  // reaches full, which is also when Draw begins to show the tongue.
  m_Strength.Restart(now, kFixedOne, kGrabFadeInTicks);
  RestartTimer(kGrabFadeInTicks, true, static_cast<ObjectTimerCallback>(&CObject_Special_GrabPoint::Attach), 0);
  m_NearbyGlow.Stop();
}

void CObject_Special_GrabPoint::Attach(uint64_t)
{
  SpawnAt("_general/grab_point_grab_attached");
  const int32_t now = FxNow();
  m_Attached.Start(now, this, true);
  m_AttachedBg.Start(now, this, true);
}

void CObject_Special_GrabPoint::UpdateCapturedBall()
{
  CObject_Ball* ball = MainBall();
  if (!ball || ball->m_pHolder != this || !ball->m_pBody ||
      GetHero().m_iState != CKestrune_Bo::State_GrabHang)
    return;
  b2Body* body = ball->m_pBody;
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const CVector2 b = PixelsOf(body->GetPosition());
  const CVector2 v = PixelsOf(body->GetLinearVelocity());
  // h is the direction to the point from where the ball would be after one second at its present
  // velocity, and l the direction from where it is now. Their difference is roughly the turn per
  // second that keeps the ball facing the point.
  const float h = AngleOfVector(p.x - (b.x + v.x), p.y - (b.y + v.y));
  const float l = Near(AngleOfVector(p.x - b.x, p.y - b.y), h);
  if (body->GetType() != b2_staticBody)
  {
    const float w = body->GetAngularVelocity();
    // Closes a twentieth of the gap per call: with a target of 1 and no spin the ball gets 0.05,
    // then 0.0975, and so on.
    const float spun = w + kSpinFollow * ((h - l) - w);
    if (std::isfinite(spun))
    {
      body->SetAngularVelocity(spun);
      if (spun != 0.0f)
        body->SetAwake(true);
    }
  }
  const float speed = Length(v);
  // Written as a negated comparison so that a NaN speed ends here too. Below the threshold the
  // ball swings unpumped and m_fLastPump keeps its last value.
  if (m_iForce == 0 || !(speed >= static_cast<float>(m_iForceSpeedThreshold)))
    return;
  const CVector2 d{b.x - p.x, b.y - p.y};
  const float reach = Length(d);
  // A ball exactly on the point has no tangent, and the division below would be by zero.
  if (!(reach > 0.0f))
    return;
  // Dividing by the reach cancels the length of d, so the force is equally strong at any distance.
  const float scale = static_cast<float>(m_iForce) / 100.0f / reach;
  // The tangent, clockwise on screen. With force 200 and the ball 100 pixels below the point, d is
  // (0, 100), the scale 0.02 and f (-2, 0), a push to the left.
  CVector2 f{-d.y * scale, d.x * scale};
  float sign = 1.0f;
  // The push follows the motion, so it adds speed and never brakes. If the ball of the example
  // moves right, f becomes (2, 0) and m_fLastPump is -2, the sign Draw reads as the direction of
  // the swing.
  if (f.x * v.x + f.y * v.y < 0.0f)
  {
    f = CVector2{-f.x, -f.y};
    sign = -1.0f;
  }
  m_fLastPump = sign * Length(f);
  if (body->GetType() == b2_dynamicBody)
  {
    body->SetAwake(true);
    body->ApplyForceToCenter(b2Vec2(f.x, f.y), true);
  }
}

void CObject_Special_GrabPoint::FadeOut()
{
  // Callers that cancel timers do it before this, since the RestartIdle set here has to survive.
  m_Strength.Restart(Now(), 0, kGrabFadeOutTicks);
  RestartTimer(kGrabFadeOutTicks, true, static_cast<ObjectTimerCallback>(&CObject_Special_GrabPoint::RestartIdle), 0);
}

void CObject_Special_GrabPoint::RestartIdle(uint64_t)
{
  // Once the one-shot playing over the hold has ended.
  const std::vector<CAnimQueueEntry>& entries = m_Anim.m_Queue.m_lEntries;
  const int32_t hold = m_Anim.m_Queue.m_iHold;
  // A last entry other than the hold is a one-shot that may still be running, so its end is worked
  // out from its start and length.
  if (m_Anim.IsUsable() && !entries.empty() && static_cast<int32_t>(entries.size()) - 1 != hold)
  {
    const CAnimQueueEntry& last = entries.back();
    const int64_t end = last.m_iStart + static_cast<int64_t>(AnimActionTicks(*m_Anim.m_spAnim, last.m_iAnim)) * kAnimTickOne;
    const int64_t left = (end - NowTime()) / kAnimTickOne;
    // If 40 ticks of animation began with the release, this first runs 15 ticks later, finds 25
    // left and waits those. A remainder of 700 ticks or more is not waited for, so the idle glow
    // cannot be held back indefinitely.
    if (left > 0 && left < kGrabCatchTicks * 10)
    {
      RestartTimer(static_cast<int32_t>(left), true,
                   static_cast<ObjectTimerCallback>(&CObject_Special_GrabPoint::RestartIdle), 0);
      return;
    }
  }
  m_Idle.Start(FxNow(), this, true);
}

void CObject_Special_GrabPoint::ReleaseVisuals()
{
  SpawnAt("_general/grab_point_grab_detached");
  m_Attached.Stop();
  m_AttachedBg.Stop();
  Hold("hold_inactive");
  PlayOnce("active_to_inactive");
  GetHero().m_iExtraAnimStart = Now();
}

// The pending state counts as well because a press inside the physics step leaves the hero's
// switch waiting; without that test he would still go onto the tongue after the release.
void CObject_Special_GrabPoint::HeroHangsAgain()
{
  CKestrune_Bo& hero = GetHero();
  // Only a hero on the tongue (or about to be) goes back to hanging: one
  // who already hangs would build his hang again.
  if (hero.m_iState == CKestrune_Bo::State_GrabHang || hero.m_iPendingState == CKestrune_Bo::State_GrabHang)
    hero.SwitchState(CKestrune_Bo::State_Hang);
}

void CObject_Special_GrabPoint::OnFlipRelease(int32_t side)
{
  CObject_Ball* ball = MainBall();
  if (!ball || ball->m_pHolder != this || GetHero().m_iState != CKestrune_Bo::State_GrabHang || side != m_iGrabSide)
    return;
  m_iGrabSide = -1;
  // A release within the 12 ticks of the fade-in also drops the pending Attach, so the attached
  // effects do not start on a free ball. FadeOut sets its own timer afterwards.
  CancelAllOnBoth(*this);
  FadeOut();
  ReleaseVisuals();
  const int32_t now = Now();
  m_iLastReleaseTick = now;
  HeroHangsAgain();
  ClearHold(*ball);
  FireOutput("onrelease", 0, 0, ball);
  PostBallSound(*this, kGrabReleaseSound);

  if (!ball->m_pBody)
    return;
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  const CVector2 b = PixelsOf(ball->m_pBody->GetPosition());
  const CVector2 v = PixelsOf(ball->m_pBody->GetLinearVelocity());
  // The angle and the velocity are read once, before the loop, so applying one course does not
  // change how the next is judged.
  float a = AngleOfVector(b.x - p.x, b.y - p.y);
  const float window = static_cast<float>(m_iPreciseRange) * kGrabPreciseUnit;
  for (CCourseCorrection& course : m_aCourses)
  {
    // A position of (0, 0) marks a course that was not recorded; such a course is applied only
    // while the editor is enabled.
    if (course.m_CorrectPos.x != 0.0f || course.m_CorrectPos.y != 0.0f)
    {
      const float c = AngleOfVector(course.m_CorrectPos.x - p.x, course.m_CorrectPos.y - p.y);
      // Without this a ball just left of straight up and a course just right of it would seem
      // almost a full turn apart.
      a = Near(a, c);
      // The length of the difference vector is compared, so a ball of the right speed but a wrong
      // direction fails as well. The loop does not stop at a match: where windows overlap, the
      // course with the higher index is applied last.
      const CVector2 dv{v.x - course.m_CorrectVel.x, v.y - course.m_CorrectVel.y};
      if (std::fabs(c - a) < window && Length(dv) < kGrabCourseSpeedWindow)
        course.Apply(*ball);
    }
    else if (g_GameServices.m_bEditorEnabled)
      course.Apply(*ball);
  }
}

void CObject_Special_GrabPoint::Release()
{
  m_iGrabSide = -1;
  // With no strength there is nothing on screen to let go, and playing the release effects would
  // show a grab that is already over.
  if (m_Strength.GetValue(Now()) == 0)
    return;
  // A release during the fade-in must not bring the attached effects back.
  CancelOnBoth(*this, static_cast<ObjectTimerCallback>(&CObject_Special_GrabPoint::Attach));
  HeroHangsAgain();
  FadeOut();
  ReleaseVisuals();
}

// ---------------------------------------------------------------------------
// Drawing

void CObject_Special_GrabPoint::Draw(const CDrawContext& context)
{
  if ((context.m_uCategoryMask & kDrawMaskIntoImage) && m_iInitialDisabled)
    return;
  const int32_t now = Now();
  // Besides drawing, this method eases the shown angle and counts laps, so both advance with the
  // number of Draw calls.
  const float e = static_cast<float>(m_Strength.GetValue(now)) / static_cast<float>(kFixedOne);
  const CVector2 p{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  CObject_Ball* ball = MainBall();
  const bool holds = ball && ball->m_pHolder == this && ball->m_pBody;
  const bool grabbed = GetHero().m_iState == CKestrune_Bo::State_GrabHang;
  CVector2 b = p;
  if (holds)
    b = PixelsOf(ball->m_pBody->GetPosition());
  if (holds && (!grabbed || e < 1.0f))
  {
    // The art turns to face along the line from the ball to the point, the shorter way round. The
    // step shrinks as the grab gains strength: a tenth of the gap at strength 0, a twentieth at
    // one half, none at full.
    const float towards = AngleOfVector(p.x - b.x, p.y - b.y);
    m_fShownAngle += kAngleFollow * Wrapped(towards - m_fShownAngle) * (1.0f - e);
  }
  else if (m_iGrabSide == -1 && e == 0.0f)
    m_fShownAngle += kAngleFollow * Wrapped(static_cast<float>(m_iAngle) * kMicroRadians - m_fShownAngle);
  m_fShownAngle = Wrapped(m_fShownAngle);

  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  const Color32 colour = GetEditDrawColor(context, 0);
  // A disabled point is still drawn in view modes 2 and 3 and while it is selected.
  const bool shown = !m_iDisabled || context.m_iViewMode == 2 || context.m_iViewMode == 3 || IsEditSelected();
  if (shown && scratch)
  {
    // The effects carry the negated origin; behind the package go the idle
    // and attached-background effects, in front of it the glow and attached.
    const FxTransform at{-p.x, -p.y, 1.0f, 0.0f};
    // The effects are advanced with the game clock itself, while the package below uses NowTime
    // and so keeps its pace in slow motion.
    const int64_t clock = GetGameState().m_iGameClock;
    for (CFxInstance* behind : {&m_Idle, &m_AttachedBg})
      if (behind->IsLive(FxNow()))
        behind->UpdateAndDraw(*scratch, at, clock, false);
    if (m_Anim.IsUsable() && (m_Anim.m_Queue.m_iHold >= 0 || !m_Anim.m_Queue.m_lEntries.empty()))
    {
      CPosAngle transform;
      transform.x = p.x;
      transform.y = p.y;
      transform.angle = m_fShownAngle;
      DrawAnimObject(m_Anim.m_Queue, *scratch, *m_Anim.m_spAnim, transform, kGrabArtUnit, NowTime(),
                     CDrawParams(DrawMode_Alpha, colour), false);
    }
    for (CFxInstance* front : {&m_NearbyGlow, &m_Attached})
      if (front->IsLive(FxNow()))
        front->UpdateAndDraw(*scratch, at, clock, false);
    if (IsEditSelected())
      DrawEditor(context, p);
  }

  // The tongue, and the laps, only at full strength.
  if (m_Strength.GetValue(now) != kFixedOne || !holds)
    return;
  // Drawn from the ball to the point. The strength is full by now, so the width is the whole 8
  // pixels.
  if (scratch && m_spRopeImage)
    DrawImageLine(*scratch, b, p, kGrabTongueWidth * e, CDrawParams(DrawMode_Alpha, colour, m_spRopeImage.get()));
  // Angles run clockwise from straight up, so less than pi means the ball is right of the point.
  const bool rightHalf = AngleOfVector(b.x - p.x, b.y - p.y) < kPi;
  const bool pumped = m_fLastPump > 0.0f;
  // With a positive force, m_fLastPump above 0 means a clockwise swing. Clockwise on the right
  // half, or counter-clockwise on the left, the ball is on its way down and the lap is armed;
  // passing below the point to the other half then counts it. Disarming makes one pass count once,
  // however many frames follow.
  if (rightHalf == pumped)
    m_bLapArmed = true;
  else if (m_bLapArmed)
  {
    PostBallSound(*this, kGrabLapSound);
    ++GetProgress().m_iGrappleLapsSwung;
    m_bLapArmed = false;
  }
}

void CObject_Special_GrabPoint::DrawEditor(const CDrawContext& context, const CVector2& at)
{
  // Dereferenced without a test: Draw calls this after it has checked that the list exists.
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const float r = static_cast<float>(m_iRadius);
  DrawDashedRing(scratch, at, r, r + 4.0f, 40, CDrawParams(DrawMode_Alpha, GetEditColor(context)));
  const float window = static_cast<float>(m_iPreciseRange) * kGrabPreciseUnit;
  for (const CCourseCorrection& course : m_aCourses)
  {
    if (course.m_CorrectPos.x == 0.0f && course.m_CorrectPos.y == 0.0f)
      continue;
    // The same angle and window that OnFlipRelease compares, so the drawn sector matches what a
    // release accepts. At the default range it spans 0.5 to either side, 1 radian in all.
    const float c = AngleOfVector(course.m_CorrectPos.x - at.x, course.m_CorrectPos.y - at.y);
    DrawPie(scratch, at, r, c - window, c + window, CDrawParams(DrawMode_Alpha, 0x40FFFFFFu));
    // Sine for x and negated cosine for y, because angle 0 points up. With a radius of 128 and c =
    // 0 the arrow sits 112 pixels above the point, 16 inside the edge.
    const CVector2 tip{at.x + (r - 16.0f) * std::sin(c), at.y - (r - 16.0f) * std::cos(c)};
    DrawArrow(scratch, tip, 16.0f, AngleOfVector(course.m_CorrectVel.x, course.m_CorrectVel.y),
              CDrawParams(DrawMode_Alpha, 0xFF999999u));
  }
}

// ---------------------------------------------------------------------------

void DescribeSpecialGrabPoint(CObjectDef& def)
{
  // Both inputs go to the handlers of CObject; the grab point adds no behaviour of its own to
  // them.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  // These names must match the strings given to FireOutput in OnFlipPress and OnFlipRelease.
  for (const char* output : {"ongrab", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
