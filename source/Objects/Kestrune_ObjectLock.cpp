// The ball locks. A catch is seen inside the world's step, where no body
// may change: it only makes the lock the ball's holder. Everything that
// moves the ball (the pull, the shot's teleport and impulse, the drain's
// respawn) runs in the ball's own tick after the step.
#include "Objects/Kestrune_ObjectLock.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "FxSystem.h"
#include "Image_Tiled.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelFx.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Rand15.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Utils.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/VertexFormat.h"

namespace
{
constexpr uint32_t kLockImageLoadFlags = 0x200;
constexpr uint32_t kDrainImageLoadFlags = 0xA00;
constexpr float kTwoPi = 6.28318530717959f;
// The width, in pixels, that the base image is scaled to whatever the size of its texture.
constexpr float kLockImageWidth = 87.75f;
constexpr float kGfxDefaultWidth = 128.0f;
constexpr float kEditHitRadius = 24.0f;
constexpr int32_t kDiscusRadius = 24;
constexpr float kDiscusImageWidth = 183.0f;
constexpr float kDiscusImageSwing = 9.150001f;
constexpr float kDrainEditDisc = 30.0f;
constexpr float kDrainEditRingInner = 26.0f;
constexpr int kDrainEditDashes = 8;
constexpr float kVisibilityMargin = 128.0f;

// The index is the stored value, and BeginContact compares it with the ball's m_iStyle, so the
// order here has to match the ball's styles. Index 0, "all", is the wildcard. The closing nullptr
// ends the list.
const char* const kBallStyleKeyNames[] = {"all",   "normal",       "small",        "big",
                                          "light", "heavy",        "light_big",    "heavy_big",
                                          "snowball", "invisible_big", "tribe_caves", "tribe_springs",
                                          nullptr};

int32_t Ticks() { return GetGameState().m_iTickCounter; }

CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

// The width test matters beyond visibility: the draw code divides by m_iWidth to get its scale.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

std::shared_ptr<CImageD3D> LoadImage(const char* name, uint32_t flags)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, flags) : nullptr;
}

// The kind is what makes the static_cast to CObject_Ball valid, so this is tested before each such
// cast.
bool IsBall(const CObject* object) { return object && object->m_iKind == ObjectKind_Ball; }

// The first ball of the level that this object holds.
CObject_Ball* FindBallHeldBy(const CObject& holder)
{
  // The hold is recorded on the ball alone, as its m_pHolder. The lock keeps no pointer back, so
  // it has to search the runtime objects, and clearing the ball's field is enough to end the hold.
  if (!holder.m_pLevel)
    return nullptr;
  for (const std::shared_ptr<CObject>& object : holder.m_pLevel->m_lRuntimeObjects)
  {
    if (IsBall(object.get()) && static_cast<CObject_Ball*>(object.get())->m_pHolder == &holder)
      return static_cast<CObject_Ball*>(object.get());
  }
  return nullptr;
}

void PostLockSound(CObject& lock, uint32_t id)
{
  if (lock.m_pLevel)
    lock.m_pLevel->m_SoundHandler.PostEvent(id, &lock);
}

// The game state pins the main ball itself (a focus camera, a cut scene).
bool GameStateHoldsBall(const CObject_Ball& ball)
{
  // Both conditions are needed: with a lock body set, the main ball is held back, but any other
  // ball in the level still gets shot on time.
  const CGameState& state = GetGameState();
  return state.m_pLockBody && ball.m_pLevel && ball.m_pLevel->m_pMainBall == &ball;
}

// The impulse along the angle (0 straight up, clockwise) on a dynamic ball.
void KickAlong(CObject_Ball& ball, float angle, float strength)
{
  // Only a dynamic body answers to an impulse, so a missing, static or kinematic body is left
  // alone.
  if (!ball.m_pBody || ball.m_pBody->GetType() != b2_dynamicBody)
    return;
  // Box2D can ignore an impulse on a sleeping body, and a ball that has rested in a lock may be
  // asleep.
  ball.m_pBody->SetAwake(true);
  // The y axis points down, hence the minus: angle 0 gives (0, -strength), straight up, and a
  // quarter turn gives (strength, 0), to the right.
  ball.ApplyBodyImpulse(b2Vec2(std::sin(angle) * strength, -std::cos(angle) * strength));
}

// The wobble of art and the discus: a slow turn and a slower breath.
float Wobble(int32_t ticks, int32_t period, float phase)
{
  // In C++ the remainder keeps the sign of the tick count, so -1 with a period of 180 gives -1 and
  // is moved up to 179. The sine then runs on without a jump.
  int32_t m = ticks % period;
  if (m < 0)
    m += period;
  return std::sin(kTwoPi * static_cast<float>(m) / static_cast<float>(period) + phase);
}

bool CircleContains(const CObject& object, const CVector2& point, float radius)
{
  // Squared lengths are compared, which saves the root. A point exactly on the radius counts as
  // outside.
  const float dx = point.x - static_cast<float>(object.m_iX);
  const float dy = point.y - static_cast<float>(object.m_iY);
  return dx * dx + dy * dy < radius * radius;
}

bool CircleInView(const CObject& object, const CDrawContext& context, float margin)
{
  if (!object.PassesViewFilter(context))
    return false;
  // Only the centre is tested, against the view grown by the margin on each side. The margin
  // therefore has to cover whatever is drawn away from the centre.
  const CFloatRect& view = context.m_ViewRect;
  const float x = static_cast<float>(object.m_iX);
  const float y = static_cast<float>(object.m_iY);
  return x > view.left - margin && x < view.right + margin && y > view.top - margin && y < view.bottom + margin;
}

// Builds the static circle shared by the locks and the discus. Returns null without a world, with
// a radius of zero or when the body can't be made, so callers must cope with a null body.
b2Body* CreateCatchCircle(CObject& object, float radius, uint16_t mask)
{
  b2World* world = object.m_pLevel ? object.m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return nullptr;
  CBox2DParams params;
  params.m_iBodyType = b2_staticBody;
  params.m_fFriction = g_GameServices.m_fFrictionDefault;
  params.m_fRestitution = g_GameServices.m_fRestitutionDefault;
  params.m_fDensity = 1.0f;
  const CVector2 centre{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
  // The radius property may be 0, and such a lock simply gets no body and catches nothing by
  // contact.
  if (!(radius > 0.0f))
    return nullptr;
  b2Body* body = CreateCircleBody(world, centre, radius, params);
  if (!body)
    return nullptr;
  // The filter belongs to the fixture, not the body, so it is set on each one. The mask decides
  // which categories can touch the lock.
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = kLockCategoryBits;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
  return body;
}
} // namespace

void PullBallTowards(CObject_Ball& ball, const CVector2& target)
{
  if (!ball.m_pBody)
    return;
  const CVector2 at = PixelsOf(ball.m_pBody->GetPosition());
  // The velocity that would cover the whole gap in a single step, at 60 steps a second.
  const CVector2 wanted{(target.x - at.x) * 60.0f, (target.y - at.y) * 60.0f};
  const float s = std::sqrt(wanted.x * wanted.x + wanted.y * wanted.y);
  CVector2 velocity = wanted;
  // A speed of 120 is a gap of 2 pixels. Closer than that, the ball gets the full velocity and
  // lands on the target in one step; farther away it is eased in.
  if (s >= 120.0f)
  {
    const CVector2 v = PixelsOf(ball.m_pBody->GetLinearVelocity());
    const float lengthSq = v.x * v.x + v.y * v.y;
    const float length = std::sqrt(lengthSq);
    // The cosine of the angle between the wanted and the present velocity. A nearly still ball has
    // no usable direction, and the test also keeps a zero length out of the division.
    const float c = lengthSq < 0.01f ? 0.0f : (wanted.x * v.x + wanted.y * v.y) / (s * length);
    // A ball that is almost still, or moving mostly across the line to the target, goes straight
    // for it at a fifth of the wanted speed.
    if (lengthSq < 0.01f || std::fabs(c) <= 0.3f)
      velocity = CVector2{wanted.x * 0.2f, wanted.y * 0.2f};
    else
    {
      // Otherwise part of the present direction is kept, which bends the path instead of breaking
      // it. p is a fifth of the wanted velocity projected on the motion, then moved a fifth of the
      // way to wanted. For a gap of 10 pixels and motion along the line, wanted is 600, p is 120
      // and the result 216, against 120 in the branch above. The sign of c cancels that of v, so a
      // ball moving away is turned round.
      const float k = c * s * 0.2f / length;
      const CVector2 p{v.x * k, v.y * k};
      velocity = CVector2{p.x + (wanted.x - p.x) * 0.2f, p.y + (wanted.y - p.y) * 0.2f};
    }
  }
  ::SetBodyVelocity(ball.m_pBody, velocity, ball.m_pBody->GetAngularVelocity() * 0.6f);
}

// ---------------------------------------------------------------------------
// lock_basic

// The images, the effect and the art item free themselves before the base.
CObject_Lock::~CObject_Lock() = default;

void CObject_Lock::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // Old key names are carried over before the properties are read, so that the rows below find the
  // values under the new names.
  CopyOldKey(s, "style", "ball_style");
  CopyOldKey(s, "nosound", "no_sound");
  PropAngle(s, "angle", &m_iAngle, 0);
  // In milliseconds. With 0 the lock has no timer and keeps the ball until an input frees it.
  PropInt(s, "duration", &m_iDuration, 750);
  // PropInt can return no row, so the range is set only when there is one.
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 100))
  {
    row->m_fRangeMin = 20.0f;
    row->m_fRangeMax = 220.0f;
  }
  PropIntIn(s, "radius", &m_iRadius, 24, 0, kMaxObjectExtent);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropEnum(s, "ball_style", &m_iBallStyle, 0, kBallStyleKeyNames);
  PropFlags(s, "collide_with", &m_uCollideWith, kLockCollideDefault, kCollideWithNames);
  PropNoSound(s, &m_iNoSound);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
}

// The setup shared with the drain's Create. It reads m_iRadius and m_uCollideWith, so both must be
// set before it runs.
void CObject_Lock::CreateLockBody()
{
  // Zero stands for "no shot yet" and switches off the refusal time in BeginContact.
  m_iLastShot = 0;
  // Only the two lowest collide_with bits reach the fixture's mask.
  m_pBody = CreateCatchCircle(*this, static_cast<float>(m_iRadius), static_cast<uint16_t>(m_uCollideWith & 3u));
  m_spBaseImage = LoadImage("objects/lock_base", kLockImageLoadFlags);
  m_spLidImage = LoadImage("objects/lock_lid", kLockImageLoadFlags);
  m_spShootFx = GetFxSystemResource("_general/lock_shoot");
}

void CObject_Lock::Create() { CreateLockBody(); }

// The editor's pick area is fixed and does not follow the radius property, so a lock with a tiny
// radius can still be clicked.
bool CObject_Lock::EditHitTest(const CVector2& point) const { return CircleContains(*this, point, kEditHitRadius); }

CObject_Ball* CObject_Lock::FindHeldBall() const { return FindBallHeldBy(*this); }

void CObject_Lock::PullBall(CObject_Ball& ball) const { PullBallTowards(ball, GetCentre()); }

void CObject_Lock::BeginContact(CObject* other, b2Contact*)
{
  // Box2D reports the start of a touch once. A ball turned away by any of these tests is not tried
  // again until it has left the circle and come back.
  if (!IsBall(other) || IsDisabled())
    return;
  const int32_t now = Ticks();
  // A ball just shot starts from the centre of the circle, so without this pause the lock could
  // catch it again on its way out.
  if (m_iLastShot != 0 && now - m_iLastShot < kLockRefuseTicks)
    return;
  // The lock holds one ball at a time, and a second one passes over it.
  if (FindHeldBall())
    return;
  CObject_Ball& ball = static_cast<CObject_Ball&>(*other);
  if (m_iBallStyle != 0 && m_iBallStyle != ball.m_iStyle)
    return;
  Lock(ball);
}

void CObject_Lock::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Box2D enables a contact anew for each step, so it has to be switched off each time. The touch
  // is still reported, but the ball rolls into the lock instead of bouncing off.
  if (contact)
    contact->SetEnabled(false);
}

void CObject_Lock::Lock(CObject_Ball& ball)
{
  // The holder is set before the output goes out, so that a receiver of onlock finds the ball
  // already held.
  ball.SetHolder(this);
  FireOutput("onlock", 0, 0, &ball);
  if (!m_iNoSound)
    PostLockSound(*this, kLockSoundLock);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
}

void CObject_Lock::UpdateCapturedBall()
{
  CObject_Ball* ball = FindHeldBall();
  if (!ball)
    return;
  // The pull comes before the duration test, so a lock without a timer also keeps its ball at the
  // centre.
  PullBall(*ball);
  if (m_iDuration == 0)
    return;
  // If the duration comes to 45 ticks, half time is tick 22 and the shot is due at tick 45.
  const int32_t frames = MsToTicks(m_iDuration);
  const int32_t half = frames / 2;
  const int32_t elapsed = Ticks() - ball->m_iCaptureTick;
  // The shot is tested with >=, so a ball pinned by the game state past its time is shot on the
  // first tick it is free. Half time is tested with ==, which keeps it to a single tick.
  if (elapsed >= frames && !GameStateHoldsBall(*ball))
    Shoot(*ball);
  else if (elapsed == half)
    OnHalfTime(*ball);
}

void CObject_Lock::OnHalfTime(CObject_Ball& ball) { FireOutput("onhalf_time", 0, 0, &ball); }

void CObject_Lock::Shoot(CObject_Ball& ball)
{
  // The teleport ends the hold.
  ball.Teleport(GetCentre(), 0.0f);
  const float angle = GetAngleRadians();
  // The kick comes after the teleport, so the ball leaves from the exact centre wherever the pull
  // had brought it.
  KickAlong(ball, angle, static_cast<float>(m_iForce) * kLockShotScale);
  // Starts the refusal time that BeginContact checks.
  m_iLastShot = Ticks();
  // The no_sound property also leaves out the shot's effect, since both sit inside this test.
  if (!m_iNoSound)
  {
    PostLockSound(*this, kLockSoundShoot);
    if (m_spShootFx)
      SpawnFx(m_spShootFx.get(), CVector3{GetCentre().x, GetCentre().y, angle}, kLockShootFxLayerKey, false,
              kLockShootFxSeedOffset, true, true);
  }
  FireOutput("onshoot", 0, 0, &ball);
}

void CObject_Lock::InputEnable()
{
  // Only clears the flag. A ball already lying in the circle is not caught by this, as its touch
  // has begun before.
  m_iDisabled = 0;
  if (!m_iNoSound && m_pLevel && m_pLevel->IsRunning())
    PostLockSound(*this, kLockSoundEnable);
}

void CObject_Lock::InputDisable()
{
  m_iDisabled = 1;
  // Every ball it holds is let go where it is, without a shot.
  while (CObject_Ball* ball = FindHeldBall())
  {
    // This is also what ends the loop: FindHeldBall looks for balls whose holder is this lock, so
    // a ball let go is not found again.
    ball->m_pHolder = nullptr;
    ball->m_iCaptureTick = 0;
  }
  if (!m_iNoSound && m_pLevel && m_pLevel->IsRunning())
    PostLockSound(*this, kLockSoundDisable);
}

void CObject_Lock::InputReleaseBall()
{
  // Shoots at once, without asking for the duration or whether the game state pins the ball. An
  // empty lock does nothing.
  if (CObject_Ball* ball = FindHeldBall())
    Shoot(*ball);
}

void CObject_Lock::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const CVector2 centre = GetCentre();
  const Color32 colour = GetEditDrawColor(context, 0);
  // The level's own art takes the place of both base and lid, so a disabled lock with art shows no
  // lid. Outside view mode 0 the standard images are used.
  const bool art = m_Gfx.m_spImage && !m_Gfx.m_spImage->m_Image.m_lTiles.empty();
  if (art && context.m_iViewMode == 0)
  {
    const int32_t t = Ticks();
    const float id = static_cast<float>(m_iId);
    // Turns by up to 0.1 radians either way over 547 ticks and scales between 0.95 and 1.05 over
    // 180. The id shifts the phase, so that neighbouring locks don't move in step.
    const float turn = 0.1f * Wobble(t, 547, id + 7112.0f);
    const float scale = 1.0f + 0.05f * Wobble(t, 180, id);
    m_Gfx.DrawAt(*scratch, centre, kGfxDefaultWidth, turn, scale, CDrawParams(DrawMode_Alpha, colour));
    return;
  }
  CImageD3D* base = m_spBaseImage.get();
  if (!Drawable(base))
    return;
  // An image 351 pixels wide gets a scale of 0.25. The lid below uses the same factor, so it stays
  // in proportion to the base.
  const float k = kLockImageWidth / static_cast<float>(base->m_iWidth);
  DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, base), CVector2{k, k}, 0.0f);
  CImageD3D* lid = m_spLidImage.get();
  if (IsDisabled() && Drawable(lid))
    DrawImage(*scratch, centre, CDrawParams(DrawMode_Alpha, colour, lid), CVector2{k, k}, 0.0f);
}

// ---------------------------------------------------------------------------
// lock_charge

void CObject_Lock_Charge::OnHalfTime(CObject_Ball& ball)
{
  // With a duration of 0 the tick returns before half time, so such a lock never charges the ball.
  FireOutput("onhalf_time", 0, 0, &ball);
  GetGameState().m_bBallCharged = true;
}

// ---------------------------------------------------------------------------
// lock_drain

void CObject_Lock_Drain::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  CopyOldKey(s, "nosound", "no_sound");
  PropAngle(s, "angle", &m_iAngle, 0);
  PropInt(s, "duration", &m_iDuration, 2000);
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 100))
  {
    row->m_fRangeMin = 20.0f;
    row->m_fRangeMax = 220.0f;
  }
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropNoSound(s, &m_iNoSound);
  // The drain reads no rows for these and skips CObject_Lock's Serialize, so they are fixed here.
  // The shared CreateLockBody and BeginContact still depend on them: a radius of 24, and style 0
  // to take any ball.
  m_iRadius = 24;
  m_iBallStyle = 0;
  m_uCollideWith = kLockCollideDefault;
}

void CObject_Lock_Drain::Create()
{
  CreateLockBody();
  m_spDrainImage = LoadImage("fx/drain", kDrainImageLoadFlags);
  // Seeding from the id gives each drain its own pattern of particles.
  m_uEmissionSeed = static_cast<uint32_t>(m_iId);
}

void CObject_Lock_Drain::Lock(CObject_Ball& ball)
{
  ball.SetHolder(this);
  if (!m_iNoSound)
    PostLockSound(*this, kLockSoundDrain);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
}

void CObject_Lock_Drain::OnHalfTime(CObject_Ball& ball)
{
  // The order is fixed: the half-time output, the game state's count of the drain, the ondrain
  // output, then the level's objects. Receivers of ondrain therefore run after the game state has
  // been told.
  FireOutput("onhalf_time", 0, 0, &ball);
  GetGameState().OnBallDrained();
  FireOutput("ondrain", 0, 0, &ball);
  if (!m_pLevel)
    return;
  // By index: a receiver may add objects to the list.
  for (size_t i = 0; i < m_pLevel->m_lObjects.size(); ++i)
    m_pLevel->m_lObjects[i]->OnBallDrained();
}

void CObject_Lock_Drain::Shoot(CObject_Ball& ball)
{
  CVector2 at;
  ball.GetPosition(at, at);
  // The spawner is chosen from where the ball is now, so this has to come before the teleport.
  CObject* found = m_pLevel ? m_pLevel->FindDefaultBallSpawner(at) : nullptr;
  CObject_BallSpawner* spawner = dynamic_cast<CObject_BallSpawner*>(found);
  // The cast of a null pointer is null too, so no level, no spawner and an object of another type
  // all end here, and the ball is shot out along the drain's angle like from a plain lock.
  if (!spawner)
  {
    CObject_Lock::Shoot(ball);
    return;
  }
  PostLockSound(*this, kLockSoundRespawn);
  // The teleport ends the hold. This path leaves m_iLastShot alone, so the drain can take another
  // ball straight away.
  ball.Teleport(CVector2{static_cast<float>(spawner->m_iX), static_cast<float>(spawner->m_iY)}, 0.0f);
  spawner->OnBallSpawned(ball);
}

void CObject_Lock_Drain::InputSetCharge() { GetGameState().m_bBallCharged = true; }

void CObject_Lock_Drain::InputClearCharge() { GetGameState().m_bBallCharged = false; }

bool CObject_Lock_Drain::IsVisible(const CDrawContext& context)
{
  // The margin of 128 covers the fountain: a particle starts up to 64 pixels to the side, drifts
  // up to 20 more in its 2 s and has at most 20 for half its quad, 104 in all.
  return CircleInView(*this, context, kVisibilityMargin);
}

void CObject_Lock_Drain::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  const CVector2 centre = GetCentre();
  // The edit marks are drawn first, so they lie under the fountain and show up even if its image
  // is missing.
  if (context.m_iViewMode == 2 || context.m_iViewMode == 3 || IsEditSelected())
  {
    const CDrawParams params(DrawMode_Alpha, GetEditDrawColor(context, 0));
    if (context.m_uCategoryMask & kDrawMaskFlatEdit)
      DrawDisc(*scratch, centre, kDrainEditDisc, params);
    else
      DrawDashedRing(*scratch, centre, kDrainEditRingInner, kDrainEditDisc, kDrainEditDashes, params);
    CObject::Draw(context);
  }
  CImageD3D* image = m_spDrainImage.get();
  if (!Drawable(image))
    return;
  // A fountain of 20 particles living 2 s, four draws each.
  const float dt = GetGameState().m_SlowMotion.m_fCurrentScale / 60.0f;
  // The step above is scaled by slow motion, so the fountain slows down with the game. The
  // accumulator and the seed go in through a temporary state and are stored back after Begin, so
  // the next frame carries on from there.
  CParticleEmitterState state{m_fEmissionAccumulator, m_uEmissionSeed};
  CParticleEmission emission;
  CParticleEmission::Begin(state, emission, 20, 2.0f, 4, dt);
  m_fEmissionAccumulator = state.m_fAccumulator;
  m_uEmissionSeed = state.m_uSeed;
  // The cap bounds the vertex buffer asked for below: 64 quads of four vertices, 256 at most.
  const int32_t count = std::min(emission.m_iCount, 64);
  if (count <= 0)
    return;
  // The share of the texture that the image fills, used as the far texture coordinate. An image 96
  // wide in a texture of 128 gives 0.75. The max keeps a zero texture size out of the division.
  const CVector2 extent{static_cast<float>(image->m_iWidth) / static_cast<float>(std::max(image->m_iTextureWidth, 1)),
                        static_cast<float>(image->m_iHeight) / static_cast<float>(std::max(image->m_iTextureHeight, 1))};
  CVertexBatch batch(*scratch, AllocVertices(count * 4 * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC),
                     count * 4);
  if (!batch.m_pCursor)
    return;
  constexpr float kUnit = 1.0f / 2147483648.0f;
  for (int32_t i = 1; i <= count; ++i)
  {
    // Each further particle has one spacing less of life left, so the loop runs from the youngest
    // to the oldest.
    const float r = emission.m_fFirstAge - static_cast<float>(i) * emission.m_fSpacing;
    // r is the life left: t the age, u the share of the life lived.
    const float t = 2.0f - r;
    const float u = std::clamp(1.0f - r * emission.m_fInverseLifetime, 0.0f, 1.0f);
    // The four draws must stay in this order and number: the 4 passed to Begin above is the count
    // per particle.
    emission.BeginParticle();
    const float r1 = static_cast<float>(emission.Draw()) * kUnit;
    const float r2 = static_cast<float>(emission.Draw()) * kUnit;
    const float r3 = static_cast<float>(emission.Draw()) * kUnit;
    const float r4 = static_cast<float>(emission.Draw()) * kUnit;
    const float side = 10.0f + 30.0f * r4;
    // Particles start in a band 128 wide and drift sideways by up to 10 pixels a second. They set
    // off upwards at 0 to 40 pixels a second and are pulled back down: with r2 at 0 one rises 20
    // pixels by t = 1 and is back at its starting height at t = 2.
    const CVector2 at{centre.x - 64.0f + 128.0f * r1 + (20.0f * r3 - 10.0f) * t,
                      centre.y - 32.0f + (40.0f * r2 - 40.0f) * t + 20.0f * t * t};
    // An ease-out of the life lived, which puts the peak of brightness early. 4v(1-v) is 0 at
    // birth and death and 1 at v = 0.5, reached at about 29% of the life.
    const float v = 1.0f - (1.0f - u) * (1.0f - u);
    const uint32_t c = static_cast<uint32_t>(std::lround(std::clamp(255.0f * 4.0f * v * (1.0f - v), 0.0f, 255.0f)));
    // The same value goes into all four channels, so a particle fades in colour and alpha
    // together.
    batch.AddRotatedQuad_VTC(at, CVector2{side * 0.5f, side * 0.5f}, (c << 24) | (c << 16) | (c << 8) | c, extent,
                             0.0f);
  }
  FlushQuads_VTC(batch, CDrawParams(DrawMode_Multiply, 0x00FFFFFFu, image));
}

// ---------------------------------------------------------------------------
// The discus's two sides

void CObject_Lock_DiscusBase::SerializeSides(CSerializer& s)
{
  // Angles are stored in millionths of a radian. The defaults mirror each other: 1.249046 is about
  // 71.6 degrees right of straight up, and 5.03414 is the same to the left.
  PropAngle(s, "angle_left", &m_iAngleLeft, 5034140);
  PropAngle(s, "angle_right", &m_iAngleRight, 1249046);
  for (int32_t* force : {&m_iForceLeft, &m_iForceRight})
  {
    if (CPropertyEntry* row = PropInt(s, force == &m_iForceLeft ? "force_left" : "force_right", force, 100))
    {
      row->m_fRangeMin = 20.0f;
      row->m_fRangeMax = 220.0f;
    }
  }
}

void CObject_Lock_DiscusBase::NoteButtonsAtCatch()
{
  // Remembers which buttons were already down, so that a flipper held while the ball rolls in does
  // not shoot it at once. PickSide clears these marks.
  const CFlipperInput& input = GetGameState().m_Flippers;
  m_bLeftHeldAtLock = input.m_bLeftHeld ? 1 : 0;
  m_bRightHeldAtLock = input.m_bRightHeld ? 1 : 0;
}

int32_t CObject_Lock_DiscusBase::PickSide()
{
  const CFlipperInput& input = GetGameState().m_Flippers;
  // A button held when the ball came in counts once it has been let go.
  if (m_bLeftHeldAtLock && !input.m_bLeftHeld)
    m_bLeftHeldAtLock = 0;
  if (m_bRightHeldAtLock && !input.m_bRightHeld)
    m_bRightHeldAtLock = 0;
  // Only a fresh press counts. With left held at the catch the answer is 0 until the button is let
  // go, and -1 once it is pressed again.
  const bool left = input.m_bLeftHeld && !m_bLeftHeldAtLock;
  const bool right = input.m_bRightHeld && !m_bRightHeldAtLock;
  // Both at once is settled by chance: 16384 is half of the 32768 values of a 15-bit number.
  if (left && right)
    return Rand15() >= 16384 ? -1 : 1;
  if (left)
    return -1;
  return right ? 1 : 0;
}

bool CObject_Lock_DiscusBase::JustShot() const
{
  return m_iLastShot != 0 && Ticks() - m_iLastShot < kLockRefuseTicks;
}

CBodyTransform CObject_Lock_DiscusBase::GetRotateHandle() const { return GetRotateHandleFor(kDiscusLeftHandle); }

CBodyTransform CObject_Lock_DiscusBase::GetRotateHandleFor(int32_t handleIndex) const
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, 0);
  // Written as a negated test so that a zoom that is not a number is replaced as well as zero or a
  // negative one.
  if (!(view.z > 0.0f))
    view.z = 1.0f;
  // The handle is placed in screen space. Only the 32 scales with the zoom, so the reach is 75 at
  // zoom 1 and 107 at zoom 2.
  const float reach = 43.0f + std::round(32.0f * view.z);
  const float angle = static_cast<float>(handleIndex == kDiscusRightHandle ? m_iAngleRight : m_iAngleLeft) * 0.000001f;
  CBodyTransform handle;
  handle.m_Position = CVector2{static_cast<float>(m_iX) * view.z - view.x + std::sin(angle) * reach,
                               static_cast<float>(m_iY) * view.z - view.y - std::cos(angle) * reach};
  handle.m_fAngle = angle;
  return handle;
}

// ---------------------------------------------------------------------------
// lock_discus

void CObject_Lock_Discus::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  SerializeSides(s);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
}

void CObject_Lock_Discus::Create()
{
  // The lock's body with the default filter: it senses whatever touches it.
  m_pBody = CreateCatchCircle(*this, static_cast<float>(kDiscusRadius), 0xFFFF);
  if (m_pBody)
  {
    // Box2D's default filter replaces the lock category and the mask that CreateCatchCircle has
    // just set.
    for (b2Fixture* fixture = m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
      fixture->SetFilterData(b2Filter());
  }
  m_iLastShot = 0;
  m_bLeftHeldAtLock = m_bRightHeldAtLock = 0;
  m_spImage = LoadImage("old/discus", kLockImageLoadFlags);
}

bool CObject_Lock_Discus::EditHitTest(const CVector2& point) const
{
  return CircleContains(*this, point, static_cast<float>(kDiscusRadius));
}

void CObject_Lock_Discus::BeginContact(CObject* other, b2Contact*)
{
  if (!IsBall(other) || IsDisabled() || JustShot())
    return;
  CObject_Ball& ball = static_cast<CObject_Ball&>(*other);
  // The buttons are noted at the catch itself, before the ball's next tick can ask PickSide for a
  // side.
  ball.SetHolder(this);
  NoteButtonsAtCatch();
  FireOutput("onlock", 0, 0, &ball);
  PostLockSound(*this, kLockSoundLock);
}

void CObject_Lock_Discus::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  if (contact)
    contact->SetEnabled(false);
}

void CObject_Lock_Discus::UpdateCapturedBall()
{
  CObject_Ball* ball = FindBallHeldBy(*this);
  if (!ball)
    return;
  PullBallTowards(*ball, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)});
  // There is no timer here: the ball stays at the centre until the player picks a side.
  const int32_t side = PickSide();
  if (side != 0)
    ShootSide(*ball, side < 0);
}

void CObject_Lock_Discus::ShootSide(CObject_Ball& ball, bool left)
{
  GetGameState().m_UseFocus.Clear(this);
  ball.Teleport(CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}, 0.0f);
  // The hold is cleared before the kick and the output, so receivers of onselect_left and
  // onselect_right see a free ball.
  ball.m_pHolder = nullptr;
  ball.m_iCaptureTick = 0;
  const int32_t angle = left ? m_iAngleLeft : m_iAngleRight;
  const int32_t force = left ? m_iForceLeft : m_iForceRight;
  KickAlong(ball, static_cast<float>(angle) * 0.000001f, static_cast<float>(force) * kDiscusShotScale);
  FireOutput(left ? "onselect_left" : "onselect_right", 0, 0, &ball);
  m_iLastShot = Ticks();
  PostLockSound(*this, kLockSoundShoot);
}

bool CObject_Lock_Discus::IsVisible(const CDrawContext& context)
{
  return CircleInView(*this, context, kVisibilityMargin);
}

void CObject_Lock_Discus::Draw(const CDrawContext& context)
{
  if (context.m_iViewMode == 2 || context.m_iViewMode == 3)
  {
    CObject::Draw(context);
    return;
  }
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  CImageD3D* image = m_spImage.get();
  if (!scratch || !Drawable(image))
    return;
  const int32_t t = Ticks();
  const float id = static_cast<float>(m_iId);
  const float turn = 0.1f * Wobble(t, 547, id + 7112.0f);
  // The width swings by 5% around 183 pixels, from 173.85 to 192.15, and is divided by the image's
  // own width to give the scale.
  const float k = (kDiscusImageWidth + kDiscusImageSwing * Wobble(t, 180, id)) / static_cast<float>(image->m_iWidth);
  DrawImage(*scratch, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)},
            CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), image), CVector2{k, k}, turn);
}

// ---------------------------------------------------------------------------
// Descriptions.

namespace
{
void AddLockOutputs(CObjectDef& def)
{
  for (const char* output : {"onlock", "onshoot", "onhalf_time"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  // Keeps the spelling without the underscore working for levels that use it.
  def.m_lOutputs.push_back(MakeNameAlias("onhalftime", "onhalf_time"));
}
} // namespace

void DescribeLockBasic(CObjectDef& def)
{
  AddLockOutputs(def);
  // The cast turns a CObject_Lock method into a handler of the base type. It is valid only because
  // this description serves objects of that class.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject_Lock::InputEnable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject_Lock::InputDisable), 0);
  def.AddInput("release_ball", static_cast<ObjectPlainHandler>(&CObject_Lock::InputReleaseBall), 1);
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
  def.m_lInputNames.push_back(MakeNameAlias("releaseball", "release_ball"));
}

void DescribeLockCharge(CObjectDef& def)
{
  AddLockOutputs(def);
  // Binds to CObject's own pair, not to InputEnable and InputDisable as lock_basic does.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.AddInput("release_ball", static_cast<ObjectPlainHandler>(&CObject_Lock::InputReleaseBall), 0);
  def.m_lInputNames.push_back(MakeNameAlias("releaseball", "release_ball"));
}

void DescribeLockDrain(CObjectDef& def)
{
  def.m_lOutputs.push_back(MakeNameEntry("ondrain"));
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
  def.AddInput("clear_charge", static_cast<ObjectPlainHandler>(&CObject_Lock_Drain::InputClearCharge), 0);
  def.AddInput("set_charge", static_cast<ObjectPlainHandler>(&CObject_Lock_Drain::InputSetCharge), 0);
  def.m_lInputNames.push_back(MakeNameAlias("clearcharge", "clear_charge"));
  def.m_lInputNames.push_back(MakeNameAlias("setcharge", "set_charge"));
}

void DescribeLockDiscus(CObjectDef& def)
{
  for (const char* output : {"onselect_left", "onselect_right", "onlock", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
  // There is no release_ball input here: a held ball is shot by the flipper buttons.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject::Disable), 0);
}
