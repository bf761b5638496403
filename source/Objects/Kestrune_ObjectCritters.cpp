// The slug, the slug nest and the ambient creature. Explosions reach other
// objects only outside the physics step; a slug asked to blow up during it
// waits for the step's end on a timer.
#include "Objects/Kestrune_ObjectCritters.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectNpc.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr uint32_t kResourceFlags = 0x10200;
// Marks that no loop is held. It is kept apart from 0, which the sound engine uses as the id of a
// sound that did not start.
constexpr uint32_t kNoSound = 0xFFFFFFFFu;
// In Box2D two fixtures collide when each one's mask holds the other's category, so these two
// values must be changed with the filters of the ball in mind. Create puts them on each of the
// slug's fixtures.
constexpr uint16_t kSlugCategoryBits = 0x0028;
constexpr uint16_t kSlugMaskBits = 0x3003;
constexpr float kSlugAnimUnit = 100.0f;
constexpr float kSlugOnBallUnit = 110.0f;
constexpr float kSlugOnBallReach = 24.0f;
constexpr float kSlugImageWidth = 80.0f;
constexpr float kHornReach = 175.0f;
// A flipper let go within this many ticks of the press takes the pull back; later the pull runs to
// its end.
constexpr int32_t kPullReleaseWindow = 20;
constexpr int32_t kKindDestructible = 14;
constexpr int32_t kKindBubble = 152;
constexpr int32_t kNestRadius = 72;
constexpr float kNestAnimUnit = 220.0f;
constexpr float kNestBubbleShare = 0.4f;
constexpr int32_t kNestFxLayerKey = 0xF80FF;
constexpr float kFlinchDistanceSq = 30625.0f; // 175 px
constexpr int32_t kExitVisibleFrames = 600;
constexpr float kVisibleMargin = 128.0f;
constexpr float kParallaxDepth = 1790.0f;
constexpr float kParallaxLowest = -0.99999f;

const char* const kSlugStyleNames[] = {"slug", "ghost", nullptr};
const char* const kExitNames[] = {"rise", "rise_aligned", nullptr};

const char kSlugAnim[] = "critters/slug/slug";
const char kSlugAnimOnBall[] = "critters/slug/slug_onball";
const char kNestAnim[] = "objects/slug_spawner_anim";

int32_t Now() { return GetGameState().m_iTickCounter; }
// Animation clocks carry whole frames in the upper 32 bits and the fraction below. The tick
// counter has no fraction, so it is only shifted up.
int64_t TickTime() { return static_cast<int64_t>(GetGameState().m_iTickCounter) << 32; }
int64_t GameTime() { return GetGameState().m_iGameClock; }
int32_t GameFrames() { return GetGameState().GetGameClockFrames(); }

CLevel* CurrentLevel() { return g_GameServices.m_pCurrentLevel; }

// Looked up anew on each call, because the level or its main ball may have changed. Callers must
// expect null: there may be no level, no ball, or an object of another type.
CObject_Ball* MainBall()
{
  CLevel* level = CurrentLevel();
  return level ? dynamic_cast<CObject_Ball*>(level->m_pMainBall) : nullptr;
}

CVector2 BodyPixels(const b2Body* body)
{
  const b2Vec2 p = body->GetPosition();
  return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
}

CVector2 IntPosition(const CObject& object) { return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)}; }

// An animation still loading counts as usable; only null and a failed load are turned away.
// AnimLoaded below is the stricter test.
bool Usable(const CAnimObject2DRef* anim) { return anim && anim->GetLoadState() != kResourceFailed; }

// The raw pointer is borrowed from the reference and lasts no longer than it does.
CAnimObject2D* AnimOf(const std::shared_ptr<CAnimObject2DRef>& ref) { return Usable(ref.get()) ? ref.get() : nullptr; }

std::shared_ptr<CAnimObject2DRef> LoadAnim(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetAnimObjectRef(*handler, name, kResourceFlags) : nullptr;
}

std::shared_ptr<CImageD3D> LoadImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kResourceFlags) : nullptr;
}

// The size test matters as much as the texture: callers divide by the image's width.
bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

// The action of the name; animation 0, reported, when it is missing.
int32_t FindActionOrReport(const CAnimObject2D* anim, const char* name, const char* objectName)
{
  const int32_t index = anim ? anim->FindAction(AnimLookupName(name).c_str(), true) : -1;
  if (index >= 0)
    return index;
  // Falling back to 0 lets a level with a misnamed animation go on running while the error is
  // shown.
  CKestrune::ShowError("Animation '%s' not available on '%s'", name, objectName);
  return 0;
}

// For animations a level may leave out: -1 means there is none, and no error is shown.
int32_t FindActionQuiet(const CAnimObject2D* anim, const std::string& name)
{
  if (!anim || name.empty())
    return -1;
  return anim->FindAction(AnimLookupName(name.c_str()).c_str(), true);
}

void DisableForTouch(CLevel* level, b2Contact* contact)
{
  if (!contact)
    return;
  // Box2D enables a contact again each time it updates it, so this alone lasts for one step. The
  // flag on the level marks the contact for the rest of the touch, and is set only when there is a
  // touch to mark.
  contact->SetEnabled(false);
  if (level && contact->IsTouching())
    level->m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
}

// One object's timers may wait on the tick queue and the game clock queue at once; clearing one
// would leave the other to fire later.
void CancelOnBoth(CLevel* level, const CObject& object)
{
  if (!level)
    return;
  level->m_TickTimers.CancelAll(object);
  level->m_GameTimers.CancelAll(object);
}

constexpr ObjectTimerCallback kBallWarningTimer = static_cast<ObjectTimerCallback>(&CObject_Ball::SlugStartDetonationTimer);
constexpr ObjectTimerCallback kBallExplodeTimer = static_cast<ObjectTimerCallback>(&CObject_Ball::SlugExplodeTimer);

// The slot number is the timer's argument, so the two riding slugs' timers on the same ball can be
// cancelled apart. A slot of -1 has no timer.
void CancelBallTimer(CObject_Ball& ball, ObjectTimerCallback callback, int32_t slot)
{
  if (!ball.m_pLevel || slot < 0)
    return;
  ball.m_pLevel->m_TickTimers.CancelWithArg(ball, callback, static_cast<uint64_t>(slot));
  ball.m_pLevel->m_GameTimers.CancelWithArg(ball, callback, static_cast<uint64_t>(slot));
}

void ScheduleBallTimer(CObject_Ball& ball, ObjectTimerCallback callback, int32_t slot, int32_t tick)
{
  if (!ball.m_pLevel || slot < 0)
    return;
  // Cancels first, so a new time replaces the old one and a slot does not go off twice.
  CancelBallTimer(ball, callback, slot);
  ball.m_pLevel->m_TickTimers.Schedule(ball, tick, callback, static_cast<uint64_t>(slot));
}

// The short way from one angle to another (radians).
float AngleStep(float from, float to)
{
  // After fmod the difference can still be nearly a full turn either way. From 3.0 to -3.0 it is
  // -6.0, and adding a turn gives about 0.28, the short way across the half-turn line.
  float d = std::fmod(to - from, kTwoPi);
  if (d > std::numbers::pi_v<float>)
    d -= kTwoPi;
  else if (d < -std::numbers::pi_v<float>)
    d += kTwoPi;
  return d;
}

// Moves the drawing in depth to imitate parallax. True means a transform was pushed, and the
// caller must then pop it once after drawing; false means the stack is as it was.
bool PushParallaxDepth(float parallax)
{
  if (parallax == 0.0f)
    return false;
  // At -1 the division below would be by zero, and under it the depth would change sign.
  if (parallax < kParallaxLowest)
  {
    ReportAssert("source/Kestrune_GfxItem", 603);
    parallax = kParallaxLowest;
  }
  // Parallax 1 gives 895 - 1790 = -895, parallax -0.5 gives 3580 - 1790 = 1790, so positive values
  // come nearer to zero distance and negative ones move away without limit as -1 is approached.
  const float depth = kParallaxDepth / (parallax + 1.0f) - kParallaxDepth;
  // Push comes last in the test, so it happens only when a translation will follow it.
  if (depth == 0.0f || !g_Renderer.m_WorldStack.Push())
    return false;
  TranslateTransform(g_Renderer.m_WorldStack, 0.0f, 0.0f, depth);
  return true;
}

Color32 DrawColour(const CObject& object, const CDrawContext& context)
{
  // Colour 0 means the editor asks for no tint; drawing with it would show nothing, so white takes
  // its place.
  const Color32 colour = object.GetEditDrawColor(context, 0);
  return colour == 0 ? 0xFFFFFFFFu : colour;
}

// The mask only works with a table size that is a power of two. The cast lets a negative index
// wrap into the table. An index always gives the same value, which lets Draw recompute an object's
// random traits instead of storing them.
float Noise(int32_t index) { return g_afNoiseTable[static_cast<uint32_t>(index) & (kNoiseTableSize - 1)]; }

void AddOutputs(CObjectDef& def, std::initializer_list<const char*> names)
{
  for (const char* name : names)
    def.m_lOutputs.push_back(MakeNameEntry(name));
}
} // namespace

// ---------------------------------------------------------------------------
// Slots

CSlugOnBallSlot* GetSlugSlots() { return GetGameState().m_aSlugSlots; }

void SlugsOnFlipperPressed()
{
  // A copy: a reaction may empty a slot.
  std::shared_ptr<CObject_Critter_Slug> slugs[kSlugSlotCount];
  for (int i = 0; i < kSlugSlotCount; ++i)
    slugs[i] = GetSlugSlots()[i].m_spSlug;
  for (const std::shared_ptr<CObject_Critter_Slug>& slug : slugs)
  {
    // The state is tested just before each call, not when copying, since an earlier slug's
    // reaction may have changed this one.
    if (slug && slug->m_iState == CObject_Critter_Slug::State_Riding)
      slug->OnFlipperPressed();
  }
}

// The counterpart of the press: it concerns slugs already being pulled in, and holds copies for
// the same reason.
void SlugsOnFlipperReleased()
{
  std::shared_ptr<CObject_Critter_Slug> slugs[kSlugSlotCount];
  for (int i = 0; i < kSlugSlotCount; ++i)
    slugs[i] = GetSlugSlots()[i].m_spSlug;
  for (const std::shared_ptr<CObject_Critter_Slug>& slug : slugs)
  {
    if (slug && slug->m_iState == CObject_Critter_Slug::State_SuckedIn)
      slug->OnFlipperReleased();
  }
}

// Packs the draw order and the parallax into one key. Parallax 0 with order 6 gives 0x680FF.
// Outside -0.06 to 0 the order is ignored and a fixed top value is used instead: parallax 1 gives
// 0x1DFFFF, parallax -0.5 gives 0x140FF. The parallax byte then sorts objects among themselves.
int32_t CritterLayerKey(float parallax, int32_t drawOrder)
{
  const float scaled = parallax * 127.5f;
  const int32_t b = static_cast<int32_t>(scaled + (scaled <= -127.5f ? 127.0f : 128.0f));
  if (parallax > 0.0f)
    return (b << 8) | 0x1D00FF;
  if (parallax >= -0.06f)
    return (drawOrder << 16) | (b << 8) | 0xFF;
  return (b << 8) | 0x100FF;
}

// ---------------------------------------------------------------------------
// Slug

void CObject_Critter_Slug::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  m_Groupable.Serialize(s);
  PropAngle(s, "angle", &m_iAngle, 0);
  // The file says "spawned" while the field says disabled, hence the inversion.
  PropInvertedBool(s, "spawned", &m_iInitialDisabled, true);
  PropBool(s, "save_spawned", &m_bSaveSpawned, false);
  PropBool(s, "extend_ball_duration", &m_bExtendRide, false);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  // Keeps a draw order from a file inside the range of named layers, with the kind's own layer as
  // the fallback.
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
  PropEnum(s, "style", &m_iStyle, Style_Slug, kSlugStyleNames);
  if (m_iStyle != Style_Ghost)
    m_iStyle = Style_Slug;
}

void CObject_Critter_Slug::SerializeSaveState(CSerializer& s)
{
  // The key exists in a save only when the level asked for it. Its default is the level's own
  // starting state, so a save without the key leaves the slug as placed.
  if (m_bSaveSpawned)
    PropBool(s, "spawned_from_save", &m_bSpawnedFromSave, m_iInitialDisabled == 0);
}

// The one way to change state during play. It stops the loop that belongs to the old state and
// updates what will be saved, so writing m_iState directly would leave a sound running or a stale
// save. Asking for the present state is reported and ignored, which is why callers test first.
void CObject_Critter_Slug::SetState(int32_t state)
{
  if (m_iState == state)
  {
    ReportAssert("source/Kestrune_ObjectCritters", 531);
    return;
  }
  if (m_uLoopSound != kNoSound)
  {
    if (m_pLevel && m_pLevel->IsRunning() && m_uLoopSound != 0)
      AK::SoundEngine::StopPlayingID(static_cast<AkPlayingID>(m_uLoopSound), 0, AkCurveInterpolation_Linear);
    m_uLoopSound = kNoSound;
  }
  // A slug on its way in, resting or only grabbed is saved as present. One attached to the ball,
  // set off or gone is saved as absent.
  m_bSpawnedFromSave = state == State_HopIn || state == State_Free || state == State_Riding || state == State_SuckedIn;
  m_iState = state;
}

void CObject_Critter_Slug::Create()
{
  // Written directly, because a fresh slug may already be absent and SetState would report that.
  m_iState = State_Absent;
  m_uLoopSound = kNoSound;
  m_iExplodeFrame = -1;
  const int32_t initialDisabled = m_iInitialDisabled;
  // The saved state stands in for the level's while the body is built and is put back straight
  // after, so the level's own setting is not overwritten by a play state.
  if (m_bSaveSpawned)
    m_iInitialDisabled = m_bSpawnedFromSave ? 0 : 1;
  CreateBody();
  m_iInitialDisabled = initialDisabled;
  // The filter is set fixture by fixture after creation, as CreateBody knows nothing of the slug's
  // special bits.
  for (b2Fixture* f = m_pBody ? m_pBody->GetFixtureList() : nullptr; f; f = f->GetNext())
  {
    b2Filter filter = f->GetFilterData();
    filter.categoryBits = kSlugCategoryBits;
    filter.maskBits = kSlugMaskBits;
    f->SetFilterData(filter);
  }
  // Resources are fetched only once; a second Create on the same object keeps those it has.
  if (!m_spAnim)
    m_spAnim = LoadAnim(kSlugAnim);
  if (!m_spAnimOnBall)
    m_spAnimOnBall = LoadAnim(kSlugAnimOnBall);
  if (!m_spImage)
    m_spImage = LoadImage("critters/slug");
  if (!m_spImageOnBall)
    m_spImageOnBall = LoadImage("critters/slug_onball");
  if (!m_spImageFlying)
    m_spImageFlying = LoadImage("objects/slug_flying");
  if (m_iStyle == Style_Ghost && !m_spGhostImage)
    m_spGhostImage = LoadImage("items/traitor_spirit");
  if (!m_spExplodeFx)
    m_spExplodeFx = GetFxSystemResource("_general/slug_explode");
  if (!m_spLandingFx)
    m_spLandingFx = GetFxSystemResource("_general/slug_landing");
  m_Queue.Clear();
  if (CAnimObject2D* anim = AnimOf(m_spAnim))
    m_Queue.SetHold(FindActionOrReport(anim, "idle", kSlugAnim), GameTime(), 1.0f, kAnimDefaultBlend);
  // Taken from the body just built rather than from the flags, so state and presence agree from
  // the start.
  m_iState = IsPresent() ? State_Free : State_Absent;
  m_bSpawnedFromSave = IsPresent();
}

void CObject_Critter_Slug::OnLevelLeave() { CancelOwnTimers(); }

void CObject_Critter_Slug::CancelOwnTimers() { CancelOnBoth(m_pLevel, *this); }

// The index found here is also the argument of the ball's timers and chooses between the first and
// second slug's sounds. It is -1 as long as the slug is not on or near the ball.
int32_t CObject_Critter_Slug::FindSlot() const
{
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    if (GetSlugSlots()[i].m_spSlug.get() == this)
      return i;
  }
  return -1;
}

// Returns false for a slug that is already there, so the caller knows nothing was spawned.
bool CObject_Critter_Slug::Spawn(CObject*, uint64_t)
{
  if (m_iState != State_Absent)
    return false;
  // The hop is only worth showing in the level being played. Elsewhere the slug is at once free,
  // with no sound and no "onland".
  if (m_pLevel && m_pLevel->m_iActivityState == kLevelCurrent)
  {
    PostBallSound(*this, kSlugSoundSpawn);
    SetState(State_HopIn);
  }
  else
    SetState(State_Free);
  return true;
}

void CObject_Critter_Slug::Land()
{
  if (m_iState != State_HopIn)
    return;
  // Changes the layer only while the scene holds the slug.
  if (m_pLevel && m_pLevel->m_Scene.Contains(this))
    m_pLevel->m_Scene.SetLayer(this, kSlugLayerKey);
  PostBallSound(*this, kSlugSoundLand);
  SetState(State_Free);
  if (CAnimObject2D* anim = AnimOf(m_spAnim))
    m_Queue.SetHold(FindActionOrReport(anim, "idle", kSlugAnim), GameTime(), 1.0f, kAnimDefaultBlend);
  if (m_spLandingFx)
  {
    // The body's position and angle are preferred; the placed position serves when there is no
    // body.
    const CVector2 at = m_pBody ? BodyPixels(m_pBody) : IntPosition(*this);
    SpawnFx(m_spLandingFx.get(), CVector3{at.x, at.y, m_pBody ? m_pBody->GetAngle() : 0.0f}, kSlugFxLayerKey, false, 0,
            false, true);
  }
  FireOutput("onland", 0, 0, this);
}

// Runs inside the physics step, where bodies and fixtures must not be created or destroyed. It
// therefore changes only the state and leaves the real work to timers with no delay.
void CObject_Critter_Slug::BeginContact(CObject*, b2Contact* contact)
{
  switch (m_iState)
  {
  // Touching the ball ends the pull early: the timer that would have fired later is replaced by
  // one due now.
  case State_SuckedIn:
    CancelOwnTimers();
    RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::PullEndTimer), 0);
    return;
  case State_Riding:
    // Empties the slot and sets the slug free first, so the blast that follows starts from a slug
    // no longer tied to the ball.
    RunGrabTimeout();
    [[fallthrough]];
  case State_Free:
    if (m_iStyle != Style_Ghost)
    {
      // The new state falls to the default case, so further contacts before the timer fires cannot
      // set it off twice.
      SetState(State_SetOff);
      CancelOwnTimers();
      RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::ExplodeHereTimer), 0);
    }
    // The ball passes through instead of bouncing, and a ghost does nothing else on contact.
    DisableForTouch(m_pLevel, contact);
    return;
  default:
    return;
  }
}

void CObject_Critter_Slug::OnBallProxyContact()
{
  if (CObject_Ball* ball = MainBall())
    OnBallProxyContactWith(*ball);
}

void CObject_Critter_Slug::InputPredict() { OnBallProxyContact(); }

// Grabs the slug as the ball comes near: it takes a free slot, slows time and starts the timeout.
// Any failed condition leaves the slug resting, where a real contact is still handled by
// BeginContact.
void CObject_Critter_Slug::OnBallProxyContactWith(CObject_Ball&)
{
  if (m_iState != State_Free)
    return;
  const int32_t hero = GetGameState().m_Hero.m_iState;
  if (hero != 0 && hero != 2 && hero != 8)
    return;
  const uint32_t abilities = GetAbilityMask();
  const bool upgrade = (abilities & kAbilitySlugUpgrade) != 0;
  // Either ability is enough to grab a slug; the upgrade also allows more than one.
  if (!upgrade && !(abilities & kAbilitySlugVacuum))
    return;
  CSlugOnBallSlot* slots = GetSlugSlots();
  int occupied = 0;
  int free = -1;
  // Counts the slots in use and remembers the first free one in a single pass.
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    if (slots[i].m_spSlug)
      ++occupied;
    else if (free < 0)
      free = i;
  }
  // Without the upgrade one occupied slot blocks the next grab; with it the slots themselves are
  // the limit.
  if ((occupied > 0 && !upgrade) || free < 0)
    return;
  std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
  // The slot needs shared ownership, so a slug that no shared pointer owns cannot be grabbed.
  if (!self)
    return;
  // The slot owns the slug and, below, its level, so both stay alive while the slug is with the
  // ball even if the level is left.
  slots[free].m_spSlug = std::static_pointer_cast<CObject_Critter_Slug>(self);
  slots[free].m_spLevel.reset();
  if (m_pLevel)
  {
    if (std::shared_ptr<CResourceBase> level = m_pLevel->weak_from_this().lock())
      slots[free].m_spLevel = std::static_pointer_cast<CLevel>(level);
  }
  // The slug's id names the request; RunGrabTimeout and PullEndTimer release it by the same id.
  GetGameState().m_SlowMotion.Request(kSlugGrabScale, m_iId, false, true);
  SetState(State_Riding);
  // Kept for the whole grab, so a pull that is taken back does not restart the time allowed.
  m_iGrabStart = Now();
  if (CAnimObject2D* anim = AnimOf(m_spAnim))
  {
    int32_t length = 0;
    m_Queue.PlayOnce(length, *anim, FindActionOrReport(anim, "scream", kSlugAnim), TickTime(), kAnimDefaultBlend);
  }
  CancelOwnTimers();
  RestartTimer(kSlugGrabTicks, true, static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::GrabTimeoutTimer), 0);
  PostBallSound(*this, kSlugSoundGrab1);
  PostBallSound(*this, kSlugSoundGrab2);
}

void CObject_Critter_Slug::GrabTimeoutTimer(uint64_t) { RunGrabTimeout(); }

// Ends a grab without a ride: slow motion off, slot empty, slug free again. Contacts, inputs and
// Detach use it as well as the timer, so it must cope with being called early.
void CObject_Critter_Slug::RunGrabTimeout()
{
  // The slot may hold the last reference: the slug outlives emptying it.
  const std::shared_ptr<CScene2DObject> keep = weak_from_this().lock();
  GetGameState().m_SlowMotion.Release(m_iId, false);
  const int32_t slot = FindSlot();
  if (slot >= 0)
    GetSlugSlots()[slot] = CSlugOnBallSlot();
  // A slug may already be free here, and SetState would report the repeated state.
  if (m_iState != State_Free)
    SetState(State_Free);
}

void CObject_Critter_Slug::OnFlipperPressed()
{
  // The state first: a change of state stops the looping sound.
  SetState(State_SuckedIn);
  // The playing id is stored so that the next SetState can stop the loop, whichever way the pull
  // ends.
  m_uLoopSound = PostBallSound(*this, kSlugSoundPull);
  m_iPullStart = Now();
  // The grab's timeout must go, or it could free the slug in the middle of the pull.
  CancelOwnTimers();
  RestartTimer(kSlugPullTicks, true, static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::PullEndTimer), 0);
  GetGameState().m_SlowMotion.Request(kSlugPullScale, m_iId, false, false);
}

void CObject_Critter_Slug::OnFlipperReleased()
{
  // Past the window the release is ignored, and PullEndTimer completes the pull without the
  // button.
  if (Now() - m_iPullStart > kPullReleaseWindow)
    return;
  // Counts from the first grab: grabbed at tick 100 and released at 140, the slug has 40 ticks
  // less than a fresh grab. Quick taps therefore cannot hold it for ever. The timer below treats a
  // time already past as due now.
  const int32_t left = m_iGrabStart + kSlugGrabTicks - Now();
  SetState(State_Riding);
  CancelOwnTimers();
  RestartTimer(std::max(left, 0), true, static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::GrabTimeoutTimer), 0);
}

// Decides what the pull leads to. A ghost is simply collected and disappears; a slug is fixed to
// the ball with a time to explode. Both then release the slow motion and fire "onpickup".
void CObject_Critter_Slug::PullEndTimer(uint64_t)
{
  // Emptying the slot may drop the last reference while this method is still running.
  const std::shared_ptr<CScene2DObject> keep = weak_from_this().lock();
  CObject_Ball* ball = MainBall();
  if (m_iStyle == Style_Ghost)
  {
    const int32_t slot = FindSlot();
    if (slot >= 0)
      GetSlugSlots()[slot] = CSlugOnBallSlot();
    SetState(State_Absent);
    m_iDisabled = 1;
    CancelOwnTimers();
  }
  else
  {
    if (!ball || !ball->m_pBody)
    {
      // No ball to land on: it rests again.
      CancelOwnTimers();
      RunGrabTimeout();
      return;
    }
    const CVector2 c = BodyPixels(ball->m_pBody);
    // The ball's own rotation is taken out, so the angle is relative to the ball and the slug
    // turns with it. DrawOnBall and Explode add the rotation back.
    const float angle = AngleOfVector(static_cast<float>(m_iX) - c.x, static_cast<float>(m_iY) - c.y) -
                        ball->m_pBody->GetAngle();
    AttachToBall(*ball, angle, Now() + (m_bExtendRide ? kSlugRideTicksExtended : kSlugRideTicks));
    CProgressRecord& progress = GetProgress();
    // The award bit is tested first, so the achievement is reported once and only in the default
    // game mode.
    if (g_GameServices.m_iGameMode == kGameModeDefault && !(progress.m_uAchievementsAwarded & (1u << kAchievementSlug)))
    {
      // The system counts achievements from one here, while the bit below and the name table use
      // the index itself.
      if (g_pSystem)
        g_pSystem->SetAchievementProgress(kAchievementSlug + 1, kAchievementNames[kAchievementSlug], 1, 1);
      // Set even when there is no system to report to, so the progress record does not depend on
      // it.
      progress.m_uAchievementsAwarded |= 1u << kAchievementSlug;
    }
  }
  PostBallSound(*this, kSlugSoundAttached);
  GetGameState().m_SlowMotion.Release(m_iId, false);
  FireOutput("onpickup", WordOfObject(ball), 0, this);
}

// Fixes the slug to the ball at an angle and starts its countdown. The slot must already be
// filled, because the timers and the ball's extra fixtures are tied to it; without one neither is
// set.
void CObject_Critter_Slug::AttachToBall(CObject_Ball& ball, float angle, int32_t explodeTick)
{
  m_fAngleOnBall = angle;
  // The test lets this be called for a slug that is already on the ball without a report.
  if (m_iState != State_OnBall)
    SetState(State_OnBall);
  m_iExplodeFrame = explodeTick;
  const int32_t slot = FindSlot();
  m_Queue.Clear();
  // With enough time left the slug idles and the warning is timed ahead of the blast. With less,
  // the warning moment has passed and the detonation animation starts at once.
  if (explodeTick - Now() >= kSlugWarningTicks)
  {
    if (CAnimObject2D* anim = AnimOf(m_spAnimOnBall))
      m_Queue.SetHold(FindActionOrReport(anim, "idle", kSlugAnimOnBall), GameTime(), 1.0f, kAnimDefaultBlend);
    ScheduleBallTimer(ball, kBallWarningTimer, slot, explodeTick - kSlugWarningTicks);
  }
  else
    StartDetonation();
  // The timer runs on the ball, not the slug, with the slot as its argument.
  ScheduleBallTimer(ball, kBallExplodeTimer, slot, explodeTick);
  if (slot >= 0)
    ball.AddSlugFixtures(GetSlugSlots()[slot]);
}

int32_t CObject_Critter_Slug::GetExplodeFrame() const
{
  // Away from the ball, or with no time set, the answer is the present tick rather than -1, so
  // callers can subtract without a special case.
  return m_iState == State_OnBall && m_iExplodeFrame >= 0 ? m_iExplodeFrame : Now();
}

void CObject_Critter_Slug::StartDetonation()
{
  if (CAnimObject2D* anim = AnimOf(m_spAnimOnBall))
    m_Queue.SetHold(FindActionOrReport(anim, "detonation", kSlugAnimOnBall), GameTime(), 1.0f, kAnimDefaultBlend);
  // Anything but slot 0, including no slot, plays the second slug's sound.
  if (CObject_Ball* ball = MainBall())
    PostBallSound(*ball, FindSlot() == 0 ? kSlugSoundWarningFirst : kSlugSoundWarningSecond);
}

// Sets off a slug on the ball. The blast happens at the slug's place on the ball's edge, or at its
// own position if there is no ball body, and Detach then clears up.
void CObject_Critter_Slug::Explode()
{
  CObject_Ball* ball = MainBall();
  // Either level may be inside its step: the ball's, whose fixtures Detach removes, or the slug's
  // own.
  CLevel* stepping = ball && ball->m_pLevel && ball->m_pLevel->IsWorldLocked() ? ball->m_pLevel
                     : m_pLevel && m_pLevel->IsWorldLocked()                  ? m_pLevel
                                                                               : nullptr;
  if (stepping)
  {
    // After the step: the blast may break bodies.
    const int32_t slot = FindSlot();
    // Due at the present tick, so the delay is no longer than it takes to leave the step. The
    // ball's timer is used when there is a slot, otherwise the slug's own.
    if (ball && slot >= 0)
      ScheduleBallTimer(*ball, kBallExplodeTimer, slot, Now());
    else
      RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::ExplodeTimer), 0);
    return;
  }
  CVector2 point = IntPosition(*this);
  if (ball && ball->m_pBody)
  {
    const CVector2 c = BodyPixels(ball->m_pBody);
    const float theta = ball->m_pBody->GetAngle() + m_fAngleOnBall;
    // Angle 0 is straight up, with y pointing down: the point is 24 pixels above the ball's
    // centre. A quarter turn puts it 24 to the right.
    point = CVector2{c.x + kSlugOnBallReach * std::sin(theta), c.y - kSlugOnBallReach * std::cos(theta)};
  }
  // The blast must come before Detach, as it still reads the state and the slot to choose the
  // ride's explosion sound.
  ExplodeAt(point);
  Detach();
}

void CObject_Critter_Slug::ExplodeTimer(uint64_t) { Explode(); }

void CObject_Critter_Slug::ExplodeAt(const CVector2& point)
{
  CObject_Ball* ball = MainBall();
  // The ball is the source of effect and sound when there is one, otherwise the slug.
  CObject& source = ball ? static_cast<CObject&>(*ball) : static_cast<CObject&>(*this);
  if (m_spExplodeFx)
    source.SpawnFx(m_spExplodeFx.get(), CVector3{point.x, point.y, 0.0f}, kSlugFxLayerKey, false, 0, false, true);
  // The candidates first, held: a breaking destructible may change the lists.
  CLevel* level = CurrentLevel() ? CurrentLevel() : m_pLevel;
  std::vector<std::shared_ptr<CObject>> hit;
  auto within = [&point](const CObject& object) {
    CVector2 at = IntPosition(object);
    // The placed position is the starting value, which the object may replace with a better one
    // for this point.
    object.GetPosition(at, point);
    const float dx = at.x - point.x, dy = at.y - point.y;
    // The radius constant is already squared, and OnExplosion is given the same squared value.
    return dx * dx + dy * dy <= kSlugBlastRadiusSq;
  };
  if (level)
  {
    for (const std::shared_ptr<CObject>& object : level->m_lObjects)
    {
      // Placed objects are searched for destructibles and creatures only, and the list of run-time
      // objects below only for balls.
      if (object && (object->m_iKind == kKindDestructible || object->m_iKind == kKindCritterEnvironment) &&
          within(*object))
        hit.push_back(object);
    }
    for (const std::shared_ptr<CObject>& object : level->m_lRuntimeObjects)
    {
      if (object && object->m_iKind == ObjectKind_Ball && within(*object))
        hit.push_back(object);
    }
  }
  // Objects are called only after both searches are done, and the shared pointers keep each alive
  // even if an earlier one's reaction removes it from the level.
  for (const std::shared_ptr<CObject>& object : hit)
    object->OnExplosion(point, kSlugBlastRadiusSq);
  // Played in addition to the plain explosion below, and only for a slug that was riding the ball.
  if (m_iState == State_OnBall && ball)
    PostBallSound(*ball, FindSlot() == 0 ? kSlugSoundRideExplodeFirst : kSlugSoundRideExplodeSecond);
  PostBallSound(source, kSlugSoundExplode);
  m_bExploded = true;
  FireOutput("onexplode", WordOfObject(ball), 0, this);
  ++GetProgress().m_iSlugsExploded;
  if (g_pSystem)
    g_pSystem->AddToStat(1, "slugsexploded");
}

// The blast for a slug that was not attached, at its own place. It is reached from a contact or
// the "explode" input after State_SetOff, and from the party horn with the slug still free.
void CObject_Critter_Slug::ExplodeHereTimer(uint64_t)
{
  ExplodeAt(IntPosition(*this));
  if (m_iState != State_Absent)
    SetState(State_Absent);
  // Disabled after the blast, in line with the absent state.
  m_iDisabled = 1;
}

// Takes the slug off the ball for good, after a blast or a despawn. It must undo all that
// AttachToBall set up: the countdown, the two timers on the ball and the fixtures on its body.
void CObject_Critter_Slug::Detach()
{
  const std::shared_ptr<CScene2DObject> keep = weak_from_this().lock();
  // Looked up before anything changes, since the clean-up below needs it to name the timers.
  const int32_t slot = FindSlot();
  if (m_iState == State_Riding || m_iState == State_SuckedIn)
  {
    // A slug only grabbed is not used up: it goes back to resting where it was.
    CancelOwnTimers();
    RunGrabTimeout();
    return;
  }
  if (m_iState != State_Absent)
    SetState(State_Absent);
  else
    ReportAssert("source/Kestrune_ObjectCritters", 620);
  m_iDisabled = 1;
  m_iExplodeFrame = -1;
  CancelOwnTimers();
  if (slot < 0)
    return;
  CSlugOnBallSlot& entry = GetSlugSlots()[slot];
  if (CObject_Ball* ball = MainBall())
  {
    // The timers live on the ball and would outlast the slug; left there, they would fire for
    // whichever slug takes the slot next.
    CancelBallTimer(*ball, kBallWarningTimer, slot);
    CancelBallTimer(*ball, kBallExplodeTimer, slot);
    // Only fixtures still on this ball's body: a rebuilt body took its own with it.
    if (ball->m_pBody && !ball->m_pBody->GetWorld()->IsLocked())
    {
      // Each stored pointer is compared with the body's own list and not followed, because after a
      // rebuild it may point to a fixture that no longer exists. The walk stops after a hit, as
      // the destroyed fixture's next pointer is gone.
      for (b2Fixture*& fixture : entry.m_apFixtures)
      {
        for (b2Fixture* f = ball->m_pBody->GetFixtureList(); fixture && f; f = f->GetNext())
        {
          if (f == fixture)
          {
            ball->m_pBody->DestroyFixture(f);
            fixture = nullptr;
            break;
          }
        }
      }
    }
  }
  // Emptied last: this drops the slot's reference to the slug, which the local one above keeps
  // alive to the end.
  entry = CSlugOnBallSlot();
}

void CObject_Critter_Slug::InputDespawn()
{
  // Leaves a grabbed slug free, and the code below then removes it like a resting one. A slug on
  // the ball needs the full Detach instead.
  if (m_iState == State_Riding || m_iState == State_SuckedIn)
    RunGrabTimeout();
  else if (m_iState == State_OnBall)
  {
    Detach();
    return;
  }
  if (m_iState == State_Absent)
    return;
  SetState(State_Absent);
  m_iDisabled = 1;
  CancelOwnTimers();
}

// A riding slug explodes on the ball. A grabbed one is let go first and explodes where it sits, as
// a free one does. In other states the input has no effect, so a slug already set off is not timed
// twice.
void CObject_Critter_Slug::InputExplode()
{
  switch (m_iState)
  {
  case State_OnBall:
    Explode();
    return;
  case State_Riding:
  case State_SuckedIn:
    RunGrabTimeout();
    [[fallthrough]];
  case State_Free:
    SetState(State_SetOff);
    CancelOwnTimers();
    RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::ExplodeHereTimer), 0);
    return;
  default:
    return;
  }
}

void CObject_Critter_Slug::OnPartyHorn(const CVector2& point)
{
  if (m_iState != State_Free || m_iStyle == Style_Ghost || !m_pLevel)
    return;
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    // While a slug is with the ball, the horn leaves the resting ones alone.
    if (GetSlugSlots()[i].m_spSlug)
      return;
  }
  const float d = std::hypot(static_cast<float>(m_iX) - point.x, static_cast<float>(m_iY) - point.y);
  // Negated so that an invalid distance also counts as out of reach.
  if (!(d < kHornReach))
    return;
  // A second horn starts the wait again instead of adding another blast.
  CancelOwnTimers();
  // The blast spreads outwards: a slug 70 pixels away goes off after 6 frames, one at the edge
  // after nearly 15.
  m_pLevel->m_GameTimers.Schedule(*this, GameFrames() + static_cast<int32_t>(std::lround(15.0f * d / kHornReach)),
                                  static_cast<ObjectTimerCallback>(&CObject_Critter_Slug::ExplodeHereTimer), 0);
}

bool CObject_Critter_Slug::EditHitTest(const CVector2& point) const
{
  // The editor picks the slug by a fixed circle, whatever its animation or angle.
  const float dx = point.x - static_cast<float>(m_iX), dy = point.y - static_cast<float>(m_iY);
  return dx * dx + dy * dy <= kPickupRadius * kPickupRadius;
}

// Works in screen pixels: the position is scaled by the zoom and shifted by the view. Rounding
// keeps the handle on whole pixels.
CBodyTransform CObject_Critter_Slug::GetRotateHandle() const
{
  CVector3 view;
  GetGameState().m_Camera.GetView(view, 0);
  // A zoom of zero or less would collapse the handle onto one point, so it counts as 1.
  if (!(view.z > 0.0f))
    view.z = 1.0f;
  // Part of the reach grows with the zoom and part does not: 75 pixels at zoom 1, 107 at zoom 2.
  const float reach = std::round(32.0f * view.z) + 43.0f;
  // Angles are stored in millionths of a radian.
  const float angle = static_cast<float>(m_iAngle) * 0.000001f;
  CBodyTransform handle;
  handle.m_Position = CVector2{static_cast<float>(m_iX) * view.z - view.x + std::round(std::sin(angle) * reach),
                               static_cast<float>(m_iY) * view.z - view.y + std::round(-std::cos(angle) * reach)};
  handle.m_fAngle = angle;
  return handle;
}

// Mirrors left and right: a quarter turn becomes three quarters.
void CObject_Critter_Slug::Flip() { m_iAngle = CSerializer::kFullTurn - m_iAngle; }

// The result says whether anything changed.
bool CObject_Critter_Slug::SetAngle(int32_t microRadians)
{
  const bool changed = m_iAngle != microRadians;
  m_iAngle = microRadians;
  return changed;
}

bool CObject_Critter_Slug::IsVisible(const CDrawContext& context) { return PassesViewFilter(context); }

void CObject_Critter_Slug::Draw(const CDrawContext& context)
{
  // On the ball the slug is drawn by DrawOnBall, which needs the ball's position and rotation.
  if (!context.m_plScratchImages || m_iState == State_OnBall)
    return;
  // An absent slug still shows in the two editor view modes, so it can be found and selected.
  if (m_iState == State_Absent && context.m_iViewMode != 2 && context.m_iViewMode != 3)
    return;
  CVector2 p = GetHopPosition();
  float a = static_cast<float>(m_iAngle) * 0.000001f;
  const CObject_Ball* ball = MainBall();
  if (m_iState == State_SuckedIn && ball && ball->m_pBody)
  {
    const float f = std::clamp(static_cast<float>(Now() - m_iPullStart) / static_cast<float>(kSlugPullTicks), 0.0f, 1.0f);
    // The seventh power makes the slug hang back and then snap in: halfway through the pull it has
    // covered under 1 percent of the way, at nine tenths about 48.
    const float k = std::pow(f, 7.0f);
    const CVector2 c = BodyPixels(ball->m_pBody);
    const CVector2 o = IntPosition(*this);
    const float dx = o.x - c.x, dy = o.y - c.y;
    const float length = std::hypot(dx, dy);
    // The target is the point on the ball's edge that faces the slug, 24 pixels from the centre.
    // If both are in the same place there is no direction, and the centre is used.
    const CVector2 q = length > 0.0f ? CVector2{c.x + dx / length * kSlugOnBallReach, c.y + dy / length * kSlugOnBallReach} : c;
    p = CVector2{o.x + (q.x - o.x) * k, o.y + (q.y - o.y) * k};
    float u = AngleOfVector(dx, dy);
    if (u < 0.0f)
      u += kTwoPi;
    // Turns along with the movement and the short way round, so the slug arrives facing outwards
    // as AttachToBall places it.
    a += AngleStep(a, u) * k;
  }
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 colour = DrawColour(*this, context);
  if (m_iStyle == Style_Ghost)
  {
    if (Drawable(m_spGhostImage.get()))
      DrawImage(scratch, p, CDrawParams(DrawMode_Alpha, colour, m_spGhostImage.get()),
                CVector2{kSlugImageWidth / static_cast<float>(m_spGhostImage->m_iWidth),
                         kSlugImageWidth / static_cast<float>(m_spGhostImage->m_iWidth)},
                a);
    return;
  }
  if (IsHopping())
  {
    if (Drawable(m_spImageFlying.get()))
    {
      // One scale from the width for both axes makes the image 80 pixels wide and keeps its
      // proportions.
      const float scale = kSlugImageWidth / static_cast<float>(m_spImageFlying->m_iWidth);
      DrawImage(scratch, p, CDrawParams(DrawMode_Alpha, colour, m_spImageFlying.get()), CVector2{scale, scale}, a);
    }
    return;
  }
  CAnimObject2D* anim = AnimOf(m_spAnim);
  if (!anim || m_Queue.m_lEntries.empty())
    return;
  DrawAnimObject(m_Queue, scratch, *anim, CPosAngle{p.x, p.y, a}, kSlugAnimUnit, TickTime(),
                 CDrawParams(DrawMode_Alpha, colour), false);
}

void CObject_Critter_Slug::DrawOnBall(const CDrawContext& context, const CObject_Ball& ball) const
{
  CAnimObject2D* anim = AnimOf(m_spAnimOnBall);
  // The queue may be empty between clearing and the next hold, and then there is no pose to draw.
  if (!anim || !ball.m_pBody || !context.m_plScratchImages || m_Queue.m_lEntries.empty())
    return;
  const CVector2 c = BodyPixels(ball.m_pBody);
  DrawAnimObject(m_Queue, *context.m_plScratchImages, *anim,
                 CPosAngle{c.x, c.y, ball.m_pBody->GetAngle() + m_fAngleOnBall}, kSlugOnBallUnit, TickTime(),
                 CDrawParams(DrawMode_Alpha, DrawColour(*this, context)), false);
}

void DescribeCritterSlug(CObjectDef& def)
{
  def.AddInputWithArgs("spawn", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputSpawn), 0);
  def.AddInputWithArgs("group_spawn_random", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputGroupSpawnRandom), 0);
  def.AddInputWithArgs("group_spawn_all", static_cast<ObjectArgHandler>(&CObject_PickupBase::InputGroupSpawnAll), 0);
  def.AddInputWithArgs("group_spawn_sequential",
                       static_cast<ObjectArgHandler>(&CObject_PickupBase::InputGroupSpawnSequential), 0);
  def.AddInput("despawn", static_cast<ObjectPlainHandler>(&CObject_Critter_Slug::InputDespawn), 0);
  def.AddInput("explode", static_cast<ObjectPlainHandler>(&CObject_Critter_Slug::InputExplode), 0);
  def.AddInput("predict", static_cast<ObjectPlainHandler>(&CObject_Critter_Slug::InputPredict), 0);
  AddOutputs(def, {"onexplode", "onpickup", "onland", "onspawn_failed"});
}

// ---------------------------------------------------------------------------
// Slug nest

void CObject_Critter_Slug_Spawner::Serialize(CSerializer& s)
{
  // Every mode that writes or shows the level sees the count the level
  // holds, not the 0 that Create leaves for play: a save keeps it.
  const int32_t playLoot = m_iLoot;
  // Copy counts as reading because it fills this object from another one.
  const bool reads = s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary ||
                     s.m_iMode == CSerializer::Mode_Defaults || s.m_iMode == CSerializer::Mode_Copy;
  // The level's count is lent to the base for this call only and taken back at the end.
  if (m_bLootCleared && !reads)
    m_iLoot = m_iLevelLoot;
  CObject_BumperCircle::Serialize(s);
  if (reads)
  {
    const auto* source = s.m_iMode == CSerializer::Mode_Copy
                           ? dynamic_cast<const CObject_Critter_Slug_Spawner*>(static_cast<const CObject*>(s.m_pSourceObject))
                           : nullptr;
    // A source already in play holds 0, so the copy takes the count it set aside.
    if (source && source->m_bLootCleared)
      m_iLoot = source->m_iLevelLoot;
    // m_iLoot now holds a level's count again, and the next Create must set it aside afresh.
    m_bLootCleared = false;
  }
  else
    m_iLoot = playLoot;
  // The nest has one size; a radius read by the base is overwritten here and again in Create.
  m_iRadius = kNestRadius;
  if (CPropertyEntry* row = PropFloat(s, "parallax", &m_fParallax, 0.0f))
  {
    row->m_fRangeMin = -0.99f;
    row->m_fRangeMax = 1.0f;
  }
  // Tested before the clamp, because clamping lets NaN through.
  if (!std::isfinite(m_fParallax))
    m_fParallax = 0.0f;
  m_fParallax = std::clamp(m_fParallax, -0.99f, 1.0f);
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames))
  {
    // In this range CritterLayerKey ignores the draw order, so the row loses its lowest flag. The
    // limits must match the ones there.
    if (m_fParallax > 0.0f || m_fParallax < -0.06f)
      row->m_iFlags &= ~1;
  }
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
}

void CObject_Critter_Slug_Spawner::Create()
{
  m_iRadius = kNestRadius;
  // The base must be created while the loot count is still set, since it takes its counter from
  // it.
  CObject_BumperCircle::Create();
  if (!m_spBumpFx)
    m_spBumpFx = GetFxSystemResource("_general/slug_spawner_bump");
  if (!m_Anim.m_spAnim)
    m_Anim.m_spAnim = LoadAnim(kNestAnim);
  m_Anim.m_Queue.Clear();
  if (m_Anim.IsUsable())
    m_Anim.SetHoldByName("hold_idle", GameTime(), nullptr, false, kAnimDefaultBlend);
  // Loot on every bump; the counter taken above still runs down to "ondepleted".
  if (!m_bLootCleared)
    m_iLevelLoot = m_iLoot;
  // Guards the stored count: a second Create without a read in between would otherwise store the 0
  // set below.
  m_bLootCleared = true;
  m_iLoot = 0;
}

int32_t CObject_Critter_Slug_Spawner::GetLayerKey() const { return CritterLayerKey(m_fParallax, m_iDrawOrder); }

// The visible and audible side of a bump, shared by real contacts and the "bump" input. The sound
// and the effect come first, so they play even when the animation is not usable.
void CObject_Critter_Slug_Spawner::Wobble(const CVector2& point, float angle)
{
  PostBallSound(*this, kNestSoundBump);
  m_iBumpTick = Now();
  if (m_spBumpFx)
    SpawnFx(m_spBumpFx.get(), CVector3{point.x, point.y, angle}, kNestFxLayerKey, false, 0, false, true);
  if (!m_Anim.IsUsable())
  {
    ReportAssert("source/Kestrune_AnimObject", 385);
    return;
  }
  int32_t length = 0;
  // The bump is chosen by position, action 1, not by name, so the order of actions in the
  // animation matters.
  m_Anim.m_Queue.PlayOnce(length, *m_Anim.m_spAnim, 1, GameTime(), kAnimDefaultBlend);
  if (length == 0)
    ReportAssert("source/Kestrune_AnimObject", 392);
}

void CObject_Critter_Slug_Spawner::BeginContact(CObject* other, b2Contact* contact)
{
  if (!other || !m_pLevel)
    return;
  if (m_iDisabled)
  {
    // A disabled nest keeps its body, so the ball has to be let through contact by contact.
    DisableForTouch(m_pLevel, contact);
    return;
  }
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  const CContactImpact impact = GetContactImpact(contact, m_pBody);
  float strength = static_cast<float>(m_iForce) * kBumperForceScale;
  // A bubble gets 40 percent of the push: a strength of 10 becomes 4.
  if (other->m_iKind == kKindBubble)
    strength *= kNestBubbleShare;
  // Only stored here; the kick is given by the timer below, outside the contact callback.
  m_PendingKick = CVector2{impact.m_Normal.x * strength, impact.m_Normal.y * strength};
  // The timer carries the other object's id instead of a pointer, so an object destroyed in
  // between leaves nothing dangling. The first cast keeps a negative id from spreading into the
  // upper half.
  RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_BumperCircle::Kick),
               static_cast<uint64_t>(static_cast<uint32_t>(other->m_iId)));
  Wobble(impact.m_Point, AngleOfVector(impact.m_Normal.x, impact.m_Normal.y));
}

// Shows a bump at the nest's centre and fires "onbump" without a contact, so there is nothing to
// kick.
void CObject_Critter_Slug_Spawner::InputBump()
{
  Wobble(IntPosition(*this), 0.0f);
  FireOutput("onbump", 0, 0, this);
}

void CObject_Critter_Slug_Spawner::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  if (m_iDisabled && context.m_iViewMode != 2 && context.m_iViewMode != 3)
    return;
  CAnimObject2D* anim = m_Anim.IsUsable() ? m_Anim.m_spAnim.get() : nullptr;
  if (!anim || m_Anim.m_Queue.m_lEntries.empty())
    return;
  const bool pushed = PushParallaxDepth(m_fParallax);
  DrawAnimObject(m_Anim.m_Queue, *context.m_plScratchImages, *anim,
                 CPosAngle{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, kNestAnimUnit, GameTime(),
                 CDrawParams(DrawMode_Alpha, DrawColour(*this, context)), false);
  // Popped only if the push happened; otherwise this would remove somebody else's transform.
  if (pushed)
    g_Renderer.m_WorldStack.Pop();
}

void DescribeCritterSlugSpawner(CObjectDef& def)
{
  // The nest takes the bumper's inputs and outputs and adds its own "bump".
  DescribeBumperCircle(def);
  def.AddInput("bump", static_cast<ObjectPlainHandler>(&CObject_Critter_Slug_Spawner::InputBump), 0);
}

// ---------------------------------------------------------------------------
// Ambient creature

namespace
{
// Indexed by the Anim_ values, as is the table of holds below: a new animation needs an entry at
// the same place in both.
const char* const kCreatureAnimKeys[CObject_Critter_Environment::Anim_Count] = {
    "anim_hold",          "anim_bump_left",         "anim_bump_right",       "anim_hold_exit",
    "anim_bump_left_to_exit", "anim_bump_right_to_exit", "anim_idle_action_1", "anim_idle_action_2",
    "anim_idle_action_3"};
// True marks the two poses that are held, the normal one and the one for leaving; the others are
// played once.
constexpr bool kCreatureAnimHolds[CObject_Critter_Environment::Anim_Count] = {true,  false, false, true, false,
                                                                              false, false, false, false};
} // namespace

void CObject_Critter_Environment::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  // Must come before the names below, which are looked up in the animation it refers to.
  PropAnimObject(s, "anim_object", &m_AnimRef, nullptr);
  CAnimObject2D* anim = m_AnimRef.m_spAnim.get();
  for (int i = 0; i < Anim_Count; ++i)
    PropAnimName(s, kCreatureAnimKeys[i], &m_aAnims[i], anim, kCreatureAnimHolds[i]);
  PropDurationMs(s, "anim_idle_action_freq", &m_iIdleFrequency, 480);
  if (CPropertyEntry* row = PropFloat(s, "idle_anim_speed_rng", &m_fSpeedSpread, 0.25f))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 1.0f;
  }
  PropEnum(s, "exit_behavior", &m_iExitBehavior, Exit_RiseAligned, kExitNames);
  PropColor(s, "stroke_color", &m_StrokeColour, 0);
  if (CPropertyEntry* row = PropFloat(s, "parallax_scale", &m_fParallax, 0.0f))
  {
    row->m_fRangeMin = -0.99f;
    row->m_fRangeMax = 1.0f;
  }
  if (CPropertyEntry* row = PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames))
  {
    // The same limits as in CritterLayerKey: outside them the draw order plays no part.
    if (m_fParallax > 0.0f || m_fParallax < -0.06f)
      row->m_iFlags &= ~1;
  }
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
  if (!std::isfinite(m_fParallax))
    m_fParallax = 0.0f;
  m_fParallax = std::clamp(m_fParallax, -0.99f, 1.0f);
  if (!std::isfinite(m_fSpeedSpread))
    m_fSpeedSpread = 0.25f;
  m_fSpeedSpread = std::clamp(m_fSpeedSpread, 0.0f, 1.0f);
  // The upper limit keeps the delay worked out in ScheduleIdleAction well inside 32 bits.
  m_iIdleFrequency = std::clamp(m_iIdleFrequency, 0, 1 << 20);
  if (m_iExitBehavior != Exit_Rise)
    m_iExitBehavior = Exit_RiseAligned;
}

bool CObject_Critter_Environment::AnimLoaded() const
{
  // IsUsable also accepts an animation still loading, but its actions and bounds can be read only
  // once it is there.
  return m_Anim.IsUsable() && m_Anim.m_spAnim->GetLoadState() == kResourceLoaded;
}

// Resolves the animation and its action names, starts the hold and sets the first idle timer. It
// also clears m_iExitFrame, so a creature that had left is back after a new Create.
void CObject_Critter_Environment::Create()
{
  CResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (handler && !m_AnimRef.m_sName.empty() && IsSafeResourceName(m_AnimRef.m_sName.c_str()) &&
      (!m_AnimRef.m_spAnim || m_AnimRef.m_spAnim->m_sName.empty()))
    m_AnimRef.m_spAnim = GetAnimObjectResource(*handler, m_AnimRef.m_sName.c_str(), kResourceFlags);
  m_Anim.m_spAnim = std::static_pointer_cast<CAnimObject2DRef>(m_AnimRef.m_spAnim);
  const CAnimObject2D* anim = m_Anim.IsUsable() ? m_Anim.m_spAnim.get() : nullptr;
  // The names are turned into indexes again here, as the animation may have been loaded only just
  // now. A name not found becomes -1.
  for (CAnimNameRef& name : m_aAnims)
    name.m_iAction = FindActionQuiet(anim, name.m_sName);
  if (g_GameServices.m_bEditorEnabled && anim)
  {
    // An animation without moving bounds falls back to those of its rest pose.
    const CAnimBounds& b = anim->m_AnimBounds.m_fMaxX > anim->m_AnimBounds.m_fMinX ? anim->m_AnimBounds : anim->m_RestBounds;
    const float width = b.m_fMaxX - b.m_fMinX;
    if (width > 0.0f)
      m_HalfSize.y = static_cast<int32_t>(std::lround(static_cast<float>(m_HalfSize.x) * (b.m_fMaxY - b.m_fMinY) / width));
  }
  m_Anim.m_Queue.Clear();
  if (AnimLoaded())
  {
    const float s = m_fSpeedSpread;
    const int32_t hold = m_aAnims[Anim_Hold].m_iAction >= 0 ? m_aAnims[Anim_Hold].m_iAction : 0;
    // Gives each creature its own speed, so that a group does not move in step. With a spread of
    // 0.25, noise 0 gives 0.75, 0.5 gives 1.0 and 1 gives 1.25. The id picks the noise, so the
    // speed is the same each time.
    m_Anim.m_Queue.SetHold(hold, GameTime(), 1.0f - s + 2.0f * s * Noise(m_iId), kAnimDefaultBlend);
  }
  m_iIdleActions = 0;
  for (int i = Anim_Idle1; i <= Anim_Idle3; ++i)
    m_iIdleActions += m_aAnims[i].m_iAction >= 0 ? 1 : 0;
  m_iExitFrame = 0;
  // Without idle actions no timer is started, and IdleActionTimer relies on there being at least
  // one.
  if (m_iIdleActions > 0)
    ScheduleIdleAction(0);
}

// Waits between half and one and a half times the frequency: for 480 that is 240 to 720 frames.
// The extra ticks are the length of the animation just started, so the next action does not cut it
// short.
void CObject_Critter_Environment::ScheduleIdleAction(int32_t extraTicks)
{
  if (!m_pLevel)
    return;
  const uint32_t r = MinstdNext();
  const int32_t f = m_iIdleFrequency;
  const int32_t delay =
      extraTicks + f / 2 + static_cast<int32_t>(std::llround(static_cast<double>(r) / 2147483648.0 * f));
  m_pLevel->m_GameTimers.Schedule(*this, GameFrames() + delay,
                                  static_cast<ObjectTimerCallback>(&CObject_Critter_Environment::IdleActionTimer), 0);
}

// Returns the animation's length for the caller to wait on. Each failure is reported and gives 0,
// which callers add like any other length.
int32_t CObject_Critter_Environment::PlayOnce(int32_t anim)
{
  if (!AnimLoaded())
  {
    ReportAssert("source/Kestrune_AnimObject", 385);
    return 0;
  }
  if (anim < 0)
  {
    ReportAssert("source/Kestrune_AnimObject", 392);
    return 0;
  }
  int32_t length = 0;
  m_Anim.m_Queue.PlayOnce(length, *m_Anim.m_spAnim, anim, GameTime(), kAnimDefaultBlend);
  if (length == 0)
    ReportAssert("source/Kestrune_AnimObject", 392);
  return length;
}

void CObject_Critter_Environment::IdleActionTimer(uint64_t)
{
  if (m_iIdleActions == 0)
  {
    ReportAssert("source/Kestrune_ObjectCritters", 911);
    return;
  }
  const uint32_t r = MinstdNext();
  // Picks among the idle actions that exist, not the three places. With the first and third set, a
  // pick of 1 passes the first, skips the empty second and takes the third.
  int32_t pick = static_cast<int32_t>(r % static_cast<uint32_t>(m_iIdleActions));
  int32_t action = -1;
  for (int i = Anim_Idle1; i <= Anim_Idle3; ++i)
  {
    if (m_aAnims[i].m_iAction < 0)
      continue;
    if (pick-- == 0)
    {
      action = m_aAnims[i].m_iAction;
      break;
    }
  }
  // Each action sets the timer for the next, so the chain runs until OnPartyHorn cancels it.
  ScheduleIdleAction(PlayOnce(action));
}

// The blast radius is not used; OnPartyHorn decides by its own distance whether to flinch or
// leave.
void CObject_Critter_Environment::OnExplosion(const CVector2& point, float) { OnPartyHorn(point); }

void CObject_Critter_Environment::OnPartyHorn(const CVector2& point)
{
  // A creature already leaving cannot be frightened again.
  if (m_iExitFrame != 0 || !m_pLevel)
    return;
  // Stops the idle chain and an earlier fright still waiting, so only the latest one counts.
  CancelOnBoth(m_pLevel, *this);
  const uint32_t r = MinstdNext();
  const float dx = static_cast<float>(m_iX) - point.x;
  const float dy = static_cast<float>(m_iY) - point.y;
  // Up to 19 random frames plus one for each 30 pixels sideways: at 90 pixels the wait is 3 to 22
  // frames. A flock thus reacts as a wave and not all at once.
  const int32_t delay = static_cast<int32_t>(r % 20u) + static_cast<int32_t>(std::lround(std::fabs(dx) / 30.0f));
  // The argument: bit 0 the point lies to the right, bit 1 a flinch.
  const uint64_t argument = (dx < 0.0f ? 1u : 0u) | (dx * dx + dy * dy >= kFlinchDistanceSq ? 2u : 0u);
  m_pLevel->m_GameTimers.Schedule(*this, GameFrames() + delay,
                                  static_cast<ObjectTimerCallback>(&CObject_Critter_Environment::ReactTimer), argument);
}

void CObject_Critter_Environment::ReactTimer(uint64_t argument)
{
  // A point to the right pushes the creature to the left, so bit 0 reads as left.
  const bool left = (argument & 1u) != 0;
  // From 175 pixels outwards it only flinches; nearer than that it leaves.
  if (argument & 2u)
    Flinch(left);
  else
    Exit(left);
}

void CObject_Critter_Environment::Flinch(bool left)
{
  // Starts the idle chain again, which OnPartyHorn had cancelled, after the flinch has played.
  ScheduleIdleAction(PlayOnce(m_aAnims[left ? Anim_BumpLeft : Anim_BumpRight].m_iAction));
}

// Plays the turn towards the exit and leaves the creature in its exit pose. The idle chain is not
// started again.
void CObject_Critter_Environment::Exit(bool left)
{
  if (AnimLoaded())
  {
    const int32_t hold = m_aAnims[Anim_HoldExit].m_iAction;
    m_Anim.m_Queue.SetHold(hold >= 0 ? hold : 0, GameTime(), 1.0f, kAnimDefaultBlend);
  }
  m_iExitFrame = GameFrames();
  // The exit frame is the end of the one-shot, so it lies in the future at first and Draw moves
  // nothing until then.
  m_iExitFrame += PlayOnce(m_aAnims[left ? Anim_BumpLeftToExit : Anim_BumpRightToExit].m_iAction);
  if (m_iExitFrame == 0)
    m_iExitFrame = 1; // 0 means "not exited"
  // Fired when the creature starts to leave, not when it is out of sight.
  FireOutput("onexit", 0, 0, this);
}

void CObject_Critter_Environment::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Done again in each step, because Box2D enables the contact on every update. The creature can
  // be touched but does not push anything.
  if (contact)
    contact->SetEnabled(false);
}

int32_t CObject_Critter_Environment::GetLayerKey() const { return CritterLayerKey(m_fParallax, m_iDrawOrder); }

bool CObject_Critter_Environment::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  if (m_iExitFrame != 0)
    return GameFrames() - m_iExitFrame <= kExitVisibleFrames;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  // The margin allows for parts of the picture outside the box.
  const float hx = static_cast<float>(m_HalfSize.x) + kVisibleMargin;
  const float hy = static_cast<float>(m_HalfSize.y) + kVisibleMargin;
  const CFloatRect& view = context.m_ViewRect;
  return view.right > x - hx && view.left < x + hx && view.bottom > y - hy && view.top < y + hy;
}

CIntPair CObject_Critter_Environment::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  const CAnimObject2D* anim = AnimLoaded() ? m_Anim.m_spAnim.get() : nullptr;
  if (anim)
  {
    const CAnimBounds& b = anim->m_AnimBounds.m_fMaxX > anim->m_AnimBounds.m_fMinX ? anim->m_AnimBounds : anim->m_RestBounds;
    const float width = b.m_fMaxX - b.m_fMinX;
    // Snapping keeps the animation's proportions; without a loaded animation or a width the sides
    // are snapped freely.
    if (width > 0.0f)
      return SnapSizeToGridAspect(size, (b.m_fMaxY - b.m_fMinY) / width, grid);
  }
  return SnapSizeToGridMin4(size, grid);
}

void CObject_Critter_Environment::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  CAnimObject2D* anim = AnimLoaded() ? m_Anim.m_spAnim.get() : nullptr;
  // With no animation to show, the kind's editor icon marks the place.
  if (!anim)
  {
    const CImageD3D& icon = GetDef().m_EditIcon;
    if (icon.m_spTexture && icon.m_iWidth > 0)
      DrawEditIcon(context, icon, GetEditColor(context), 0.0f);
    return;
  }
  const Color32 edit = GetEditDrawColor(context, 0);
  CDrawParams params(DrawMode_Alpha, edit == 0 ? 0xFFFFFFFFu : edit);
  // The stroke needs a colour with some alpha. In the editor it also gives way to a tint or a flat
  // drawing, which would otherwise be lost.
  if (g_bVideoStroke && (m_StrokeColour >> 24) != 0 &&
      (!g_GameServices.m_bEditorEnabled ||
       ((edit == 0 || edit == 0xFFFFFFFFu) && !(context.m_uCategoryMask & kDrawMaskFlatEdit))))
  {
    const int32_t strokeMode = context.m_pRenderResources ? context.m_pRenderResources->DrawModeOf(kShaderPlusStroke) : -1;
    // Without a stroke shader the parameters stay as they were and the creature is drawn plainly.
    if (strokeMode >= 0)
    {
      params.m_eMode = static_cast<DrawMode>(strokeMode);
      // In this mode the colour field carries the stroke's colour, so the tint set above is
      // replaced.
      params.m_uColour = m_StrokeColour;
    }
  }
  float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  float angle = GetAngleRadians();
  if (m_iExitFrame != 0)
  {
    // Seconds since the exit frame: the clock's upper 32 bits are frames, 60 to the second.
    // Doubles keep the fraction exact when the clock is large.
    const float t = static_cast<float>((static_cast<double>(GameTime()) / 4294967296.0 - m_iExitFrame) / 60.0);
    if (t > 0.0f)
    {
      // The direction comes from the id, so it is the same in each frame without being stored.
      // With noise from 0 to 1 it drifts up to 50 either way and rises by 50 to 100.
      const float vx = (Noise(m_iId) - 0.5f) * 100.0f;
      const float vy = (-0.5f - 0.5f * Noise(m_iId + 1)) * 100.0f;
      // Growing with the cube of time, the flight starts gently: a speed of 20 gives 20 pixels
      // after one second and 160 after two.
      const float t3 = t * t * t;
      x += vx * t3;
      y += vy * t3;
      // Turns into the flight direction over the first second and then stays there.
      if (m_iExitBehavior == Exit_RiseAligned)
        angle += AngleStep(angle, AngleOfVector(vx, vy)) * std::min(t, 1.0f);
    }
  }
  const CAnimBounds& b = anim->m_AnimBounds.m_fMaxX > anim->m_AnimBounds.m_fMinX ? anim->m_AnimBounds : anim->m_RestBounds;
  const float width = b.m_fMaxX - b.m_fMinX;
  if (width > 0.0f && !m_Anim.m_Queue.m_lEntries.empty())
  {
    // Fits the picture's width to the box: a half width of 50 over bounds 200 wide gives 0.5. The
    // height follows from the same scale.
    const float scale = 2.0f * static_cast<float>(m_HalfSize.x) / width;
    // The bound's centre on the position, turned about it.
    const float cx = (b.m_fMinX + b.m_fMaxX) * 0.5f * scale, cy = (b.m_fMinY + b.m_fMaxY) * 0.5f * scale;
    const float c = std::cos(angle), s = std::sin(angle);
    // The offset of the centre is rotated before it is taken off, so the creature turns about its
    // middle and not about the animation's origin.
    const CPosAngle transform{x - (cx * c - cy * s), y - (cx * s + cy * c), angle};
    const bool pushed = PushParallaxDepth(m_fParallax);
    DrawAnimObject(m_Anim.m_Queue, scratch, *anim, transform, scale, GameTime(), params, false);
    if (pushed)
      g_Renderer.m_WorldStack.Pop();
  }
  if (IsEditFocused())
    DrawOutline(context, GetEditColor(context), 18.0f, 4.0f);
}

void DescribeCritterEnvironment(CObjectDef& def)
{
  // A level can frighten the creature through these two inputs; OnExplosion and OnPartyHorn do it
  // in play.
  def.AddInput("scare_left", static_cast<ObjectPlainHandler>(&CObject_Critter_Environment::InputScareLeft), 0);
  def.AddInput("scare_right", static_cast<ObjectPlainHandler>(&CObject_Critter_Environment::InputScareRight), 0);
  AddOutputs(def, {"onexit"});
}
