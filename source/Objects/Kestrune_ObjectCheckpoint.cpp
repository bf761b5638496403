// The checkpoint and the thorns. Their contacts come from the physics step:
// balls are removed through the level, which defers what the step forbids.
#include "Objects/Kestrune_ObjectCheckpoint.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectPropTint.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderImages.h"

namespace
{
constexpr int32_t kKindDynamicSystem = 153;
constexpr uint32_t kImageLoadFlags = 0x200;
constexpr uint32_t kAnimLoadFlags = 0x10200;
constexpr int32_t kBlendTicks = 10;
constexpr int32_t kCheckpointTriggerLayerKey = 0xF80FF;
constexpr int32_t kThornsBumpLayerKey = 0xD80FF;
constexpr int32_t kThornsFruitLayerKey = 0x1680FF;
// The upper 16 bits are the layer number: Draw shifts this key right by 16, giving 0x20 or 32, and
// compares it with the layer being drawn.
constexpr int32_t kThornsFrontLayerKey = 0x2080FF;
constexpr uint16_t kPostCategoryBits = 0x0008;
constexpr uint16_t kPostMaskBits = 0x0001;
constexpr uint16_t kThornsMaskBits = 0xE30F;
// These two bits also lie in kThornsMaskBits, so the catch strip below the thorns reacts to a
// subset of what the thorns react to.
constexpr uint16_t kCatchMaskBits = 0x0003;
constexpr float kThornsHalfWidth = 144.0f;
constexpr float kThornsScale = 200.0f;
constexpr float kKickbackSpeed = 1000.0f;  // px/s
constexpr int32_t kKickbackExitFrames = 90;
// The order is the value of m_iStyle: Create picks the peaks art for 1, the caves art for 2 and
// the jungle art otherwise. The null ends the list.
const char* const kThornsStyleNames[] = {"default", "snow", "cave", nullptr};

int32_t GameClockFrames() { return GetGameState().GetGameClockFrames(); }
int64_t GameClock() { return GetGameState().m_iGameClock; }

// Looks the name up in kRenderFxNames, whose indices match the slots of m_aspFx. An unknown name
// gives null, so callers test the result before spawning from it. The render resources keep
// ownership.
CFxSystem* RenderFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

std::shared_ptr<CImageD3D> LoadImage(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  return handler ? GetImageResource(*handler, name, kImageLoadFlags) : nullptr;
}

// The old animation is dropped first, so without a resource handler the object ends up with none
// rather than a stale one. The queue is cleared because its entries belong to the previous
// animation.
void LoadAnim(CKestrune_AnimObject& anim, const char* name)
{
  anim.m_spAnim.reset();
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    anim.m_spAnim = GetAnimObjectRef(*handler, name, kAnimLoadFlags);
  anim.m_Queue.Clear();
}

void Hold(CKestrune_AnimObject& anim, const char* name, CObject* owner)
{
  if (anim.IsUsable())
    anim.SetHoldByName(name, GameClock(), owner, false, kBlendTicks);
}

// The length that PlayByName reports is not needed here; a blend of 0 cuts straight to the new
// animation instead of easing over kBlendTicks.
void PlayOnce(CKestrune_AnimObject& anim, const char* name, CObject* owner, int32_t blend)
{
  int32_t length = 0;
  if (anim.IsUsable())
    anim.PlayByName(length, name, GameClock(), owner, false, blend);
}

bool Drawable(const CImageD3D* image) { return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0; }

// The kind is checked before the static_cast, so null and objects of other kinds come back as
// null.
CObject_Ball* AsBall(CObject* object)
{
  return object && object->m_iKind == ObjectKind_Ball ? static_cast<CObject_Ball*>(object) : nullptr;
}

CObject* CurrentMainBall()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pMainBall : nullptr;
}

CBox2DParams StaticParams()
{
  CBox2DParams params;
  params.m_fFriction = g_GameServices.m_fFrictionDefault;
  params.m_fRestitution = g_GameServices.m_fRestitutionDefault;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  params.m_fAngularDamping = 0.0f;
  return params;
}

// Box2D keeps filters per fixture, so each fixture on the body is rewritten. Starting from the
// existing filter data preserves the group index. A null body is accepted, which lets MakeBox pass
// on a failed creation.
void SetFilter(b2Body* body, uint16_t category, uint16_t mask)
{
  for (b2Fixture* fixture = body ? body->GetFixtureList() : nullptr; fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
}

// Returns null when the owner has no level or the level no world, so users of the body must cope
// with its absence. Linking the body to its owner is what lets a contact be traced back to the
// object.
b2Body* MakeBox(CObject& owner, const CFloatRect& rect, uint16_t mask)
{
  b2World* world = owner.m_pLevel ? owner.m_pLevel->m_pWorld.get() : nullptr;
  if (!world)
    return nullptr;
  b2Body* body = CreateBoxBody(world, rect, StaticParams());
  SetFilter(body, kPostCategoryBits, mask);
  if (body)
    SetBodyObject(body, &owner);
  return body;
}

// The body of the contact that is not the other's.
const b2Body* OwnBody(b2Contact* contact, const b2Body* other)
{
  const b2Body* a = contact->GetFixtureA()->GetBody();
  return a == other ? contact->GetFixtureB()->GetBody() : a;
}

// MinstdNext as a fraction in (0, 1).
float NextUnit() { return static_cast<float>(MinstdNext()) * (1.0f / 2147483648.0f); }

// The ball is flagged as drained and the output fired before removal is requested, so whatever
// listens to the output still receives the ball as its argument.
void DrainBall(CObject& thorns, CObject_Ball& ball)
{
  ball.m_bDrained = 1;
  thorns.FireOutput("onball_destroyed", 0, 0, &ball);
  if (thorns.m_pLevel)
    thorns.m_pLevel->RemoveRuntimeObject(&ball);
}
} // namespace

// ---------------------------------------------------------------------------
// Progress saves

CProgressSaveQueue& GetProgressSaveQueue()
{
  // Built on first use and shared by all checkpoints, so saves requested by different checkpoints
  // wait for the same write.
  static CProgressSaveQueue s_Queue;
  return s_Queue;
}

// Saves at once when no write is running; otherwise only the newest request is kept. If A, B and C
// ask during one write, B and C each replace a waiting request, m_iDropped grows by 2 and C is
// saved afterwards. The checkpoint is held weakly, so waiting does not keep it alive.
void CProgressSaveQueue::Request(CObject* checkpoint)
{
  if (!m_bWriting)
  {
    SaveProgress(checkpoint);
    return;
  }
  if (m_bWaiting)
    ++m_iDropped;
  m_bWaiting = true;
  m_wpWaiting = checkpoint ? checkpoint->weak_from_this() : std::weak_ptr<CScene2DObject>();
}

void CProgressSaveQueue::OnWriteDone()
{
  // The flags are cleared before SaveProgress runs, so the new save starts from an empty queue and
  // can mark itself as writing. m_bWaiting is separate from the pointer because a request without
  // a checkpoint still has to be saved.
  m_bWriting = false;
  if (!m_bWaiting)
    return;
  m_bWaiting = false;
  // A checkpoint gone with its level saves no respawn point of its own.
  std::shared_ptr<CScene2DObject> waiting = std::exchange(m_wpWaiting, {}).lock();
  SaveProgress(dynamic_cast<CObject*>(waiting.get()));
}

// ---------------------------------------------------------------------------
// Checkpoint

CObject_Special_Checkpoint::~CObject_Special_Checkpoint() = default;

void CObject_Special_Checkpoint::Serialize(CSerializer& s)
{
  // The base call below goes straight to CObject rather than through CObject_BallSpawner, so these
  // spawner fields get fixed values here.
  m_Force = CIntPair{0, 0};
  m_iStyle = BallStyle_Normal;
  m_DebrisTexture.m_sName = "fx/debris";
  CObject::Serialize(s);
  PropByte(s, "default", &m_bDefault);
  PropByte(s, "bo_enabled", &m_bBoEnabled);
}

void CObject_Special_Checkpoint::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "triggered", &m_uTriggered);
  // The flag is kept to 0 or 1 whatever byte the save holds; a stored 7 becomes 1.
  if (m_uTriggered > 1)
    m_uTriggered = 1;
}

void CObject_Special_Checkpoint::Create()
{
  CObject_BallSpawner::Create();
  m_spOnImage = LoadImage(kCheckpointOnImage);
  m_spOffImage = LoadImage(kCheckpointOffImage);
  m_spDebrisImage = LoadImage("fx/debris");
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  // The post is a strip 8 pixels wide and 64 high, from 34 above the object's position to 30 below
  // it. PreSolve keeps it from blocking, so it works as a trigger.
  m_pBody = MakeBox(*this, CFloatRect{x - 4.0f, y - 34.0f, x + 4.0f, y + 30.0f}, kPostMaskBits);
  // Adding the id to the tick gives checkpoints created on the same tick different effect seeds.
  m_ActiveFx.Init(RenderFx("_general/checkpoint_active"),
                  static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(m_iId),
                  g_GameServices.m_pResourceHandler);
  m_bActiveFxStarted = false;
  m_iRetriggerTick = 0;
  // A checkpoint already triggered when it is created lights up again without outputs, sound or a
  // save.
  if (m_uTriggered)
    StartActiveFx();
}

void CObject_Special_Checkpoint::StartActiveFx()
{
  // Without the effect m_bActiveFxStarted stays false, and Draw then skips it.
  if (!m_ActiveFx.m_pFx)
    return;
  m_ActiveFx.Start(GameClockFrames(), this, true);
  m_bActiveFxStarted = true;
}

// The scripted input only requests a save: it neither lights the post nor fires outputs, and the
// retrigger delay does not apply to it.
void CObject_Special_Checkpoint::InputCheckpoint() { GetProgressSaveQueue().Request(this); }

void CObject_Special_Checkpoint::BeginContact(CObject* other, b2Contact*)
{
  const CGameState& state = GetGameState();
  // Only the main ball counts, and further touches are ignored until m_iRetriggerTick, so a ball
  // rolling back and forth over the post does not save on each contact.
  if (!other || other != CurrentMainBall() || state.m_iTickCounter < m_iRetriggerTick)
    return;
  // The earlier state must be read before the flag is set, since it decides between the first and
  // the repeat reaction. The flag is set before the save request, so the checkpoint is already
  // marked when SaveProgress runs.
  const bool before = m_uTriggered != 0;
  m_uTriggered = 1;
  // A ball spawned on the checkpoint as its level became current only lights it.
  const bool spawnedHere = m_pLevel && state.m_iTickCounter == m_pLevel->m_iEntryTick;
  if (!spawnedHere)
  {
    CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
    if (m_pBody)
      at = CVector2{m_pBody->GetPosition().x * kPixelsPerMetre, m_pBody->GetPosition().y * kPixelsPerMetre};
    if (CFxSystem* fx = RenderFx("_general/checkpoint_trigger"))
      SpawnFx(fx, CVector3{at.x, at.y, 0.0f}, kCheckpointTriggerLayerKey, false, 0, false, true);
    FireOutput("ontrigger", 0, 0, nullptr);
    // A post lit earlier by a ball spawning on it counts as triggered already, so its next touch
    // plays the repeat sound and does not fire ontrigger_first.
    if (!before)
    {
      FireOutput("ontrigger_first", 0, 0, nullptr);
      PostBallSound(*this, kCheckpointSoundFirst);
    }
    else
      PostBallSound(*this, kCheckpointSoundAgain);
    GetProgressSaveQueue().Request(this);
  }
  if (!before)
    StartActiveFx();
  // The delay also starts after a spawn on the post, so the ball resting there does not trigger it
  // right away.
  m_iRetriggerTick = state.m_iTickCounter + kCheckpointRetriggerTicks;
}

void CObject_Special_Checkpoint::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Box2D enables a contact again on each step, so it has to be disabled here every time for the
  // ball to keep passing through. BeginContact still reports the touch.
  if (contact)
    contact->SetEnabled(false);
}

bool CObject_Special_Checkpoint::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, 128.0f);
}

void CObject_Special_Checkpoint::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& images = *context.m_plScratchImages;
  const uint32_t flags = context.m_uCategoryMask;
  // When drawing into an image the unlit post is shown even if triggered, unless one of the
  // 0x88000 bits is set as well.
  const bool intoImage = (flags & kDrawMaskIntoImage) && !(flags & 0x88000u);
  CImageD3D* image = (m_uTriggered && !intoImage ? m_spOnImage : m_spOffImage).get();
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (Drawable(image))
    DrawImage(images, at, CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), image), CVector2{0.8f, 0.8f}, 0.0f);
  if (g_GameServices.m_bEditorEnabled && IsEditSelected())
    DrawImageLine(images, CVector2{at.x - 40.0f, at.y + 32.0f}, CVector2{at.x + 40.0f, at.y + 32.0f}, 4.0f,
                  CDrawParams(DrawMode_Alpha, GetEditColor(context)));
  if (m_bActiveFxStarted && m_ActiveFx.m_pFx)
    // The transform carries the negated origin.
    m_ActiveFx.UpdateAndDraw(images, FxTransform{-at.x, -at.y, 1.0f, 0.0f}, GameClock(), false);
}

// ---------------------------------------------------------------------------
// Thorns

CObject_Special_Thorns::~CObject_Special_Thorns() = default;

void CObject_Special_Thorns::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropEnum(s, "style", &m_iStyle, 0, kThornsStyleNames);
  PropColor(s, "stroke_color", &m_StrokeColor, 0);
  HoldChoiceTo(s, &m_iStyle, 0, 2, 0);
}

void CObject_Special_Thorns::Create()
{
  m_iBounces = 0;
  m_iLastBumpTime = 0;
  m_FlightStart = CVector2{};
  m_iFlightStartTick = 0;
  m_iExitTime = 0;
  m_bExitPlayed = 0;
  m_pHeldBall = nullptr;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  // Two strips, each 288 pixels wide: the thorns themselves around y, and a catch strip from 28 to
  // 36 pixels below. BeginContact tells them apart by body, and the lower one only matters to the
  // main ball while a kickback is active.
  m_pBody = MakeBox(*this, CFloatRect{x - kThornsHalfWidth, y - 4.0f, x + kThornsHalfWidth, y + 4.0f}, kThornsMaskBits);
  m_pCatchBody =
    MakeBox(*this, CFloatRect{x - kThornsHalfWidth, y + 28.0f, x + kThornsHalfWidth, y + 36.0f}, kCatchMaskBits);

  const char* anim = "objects/drain/drain_jungle/drain_jungle";
  const char* bump = "_general/thorns_bump";
  if (m_iStyle == 1)
  {
    anim = "objects/drain/drain_peaks/drain_peaks";
    bump = "_general/thorns_bump_peaks";
  }
  else if (m_iStyle == 2)
  {
    anim = "objects/drain/drain_caves/drain_caves";
    bump = "_general/thorns_bump_caves";
  }
  m_spBumpFx = GetFxSystemResource(bump);
  m_spCounterSmallFx = GetFxSystemResource(kThornsCounterSmallFx);
  m_spCounterFlyFx = GetFxSystemResource(kThornsCounterFlyFx);

  LoadAnim(m_Drain, anim);
  Hold(m_Drain, "hold_idle", this);
  LoadAnim(m_Kickback, kThornsKickbackAnim);
  Hold(m_Kickback, "hold_drain", this);

  // Registers the object under a second layer key, so Draw also runs in the front layer, where the
  // moving kickback is shown. The weak pointer is locked first because the scene needs shared
  // ownership.
  if (m_pLevel)
    if (std::shared_ptr<CScene2DObject> self = weak_from_this().lock())
      m_pLevel->m_Scene.Add(self, kThornsFrontLayerKey);
}

void CObject_Special_Thorns::OnDestroy()
{
  // The ball may already have another holder, so it is let go only if these thorns still hold it.
  // Otherwise it would keep a pointer to a destroyed object.
  if (m_pHeldBall && m_pHeldBall->m_pHolder == this)
  {
    m_pHeldBall->m_pHolder = nullptr;
    m_pHeldBall->m_iCaptureTick = 0;
  }
  m_pHeldBall = nullptr;
  b2Body* doomed = std::exchange(m_pCatchBody, nullptr);
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!doomed || !world)
    return;
  // The body is looked up by address in the world's list and destroyed only if found there, so a
  // pointer to a body that is already gone is never dereferenced.
  for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext())
  {
    if (b != doomed)
      continue;
    // Box2D forbids destroying bodies during a step. The body is then queued on the level, and its
    // link to this object is cut at once so that later contacts do not reach a destroyed owner.
    if (world->IsLocked())
    {
      SetBodyObject(doomed, nullptr);
      m_pLevel->m_lPendingBodyDestructions.push_back(doomed);
    }
    else
      world->DestroyBody(doomed);
    return;
  }
}

// The game state remembers a single object here, so at most one set of thorns has an active
// kickback at a time. Expired or cleared means none.
bool CObject_Special_Thorns::IsDrainHoldTarget() const
{
  const std::shared_ptr<CObject> last = GetGameState().m_wpLastLootBubble.lock();
  return last && last.get() == this;
}

// Makes these thorns the kickback target and starts its flight from the given point. Clearing
// m_bExitPlayed and m_iExitTime arms it again for BeginContact and Draw.
void CObject_Special_Thorns::StartKickback(const CVector2& from)
{
  CGameState& state = GetGameState();
  state.SetLastLootBubble(std::static_pointer_cast<CObject>(shared_from_this()));
  m_iLastBumpTime = 0;
  m_FlightStart = from;
  m_iFlightStartTick = state.m_iTickCounter;
  m_iExitTime = 0;
  m_bExitPlayed = 0;
  const float dx = from.x - static_cast<float>(m_iX);
  const float dy = from.y - (static_cast<float>(m_iY) - 16.0f);
  // The flight lasts 18 frames plus 1.2 times the square root of the distance, rounded: 400 pixels
  // give 24 + 18 = 42 frames, and a start on the spot gives 18. GetDrainHoldPosition uses the same
  // formula, so change both together.
  const int32_t flight = static_cast<int32_t>(1.2f * std::sqrt(std::sqrt(dx * dx + dy * dy)) + 0.5f) + 18;
  if (m_pLevel)
    m_pLevel->m_GameTimers.Schedule(*this, state.GetGameClockFrames() + flight,
                                    static_cast<ObjectTimerCallback>(&CObject_Special_Thorns::OnDrainHoldArrived), 0);
  Hold(m_Kickback, "hold_drain_enter", this);
}

void CObject_Special_Thorns::OnDrainHoldArrived(uint64_t)
{
  PostBallSound(*this, kThornsSoundKickbackArrived);
  Hold(m_Kickback, "hold_drain", this);
}

// Returns true while the kickback is in flight and false once it rests at its final place; the
// position is filled in either way.
bool CObject_Special_Thorns::GetDrainHoldPosition(CVector2& out) const
{
  const CVector2 p0 = m_FlightStart;
  const CVector2 p1{static_cast<float>(m_iX) + 8.0f, static_cast<float>(m_iY) - 10.0f};
  const float e = static_cast<float>(GetGameState().m_iTickCounter - m_iFlightStartTick);
  const float distance = std::sqrt((p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y));
  const float d = static_cast<float>(static_cast<int32_t>(1.2f * std::sqrt(distance) + 0.5f) + 18);
  if (e > d)
  {
    out = p1;
    return false;
  }
  // The square root makes the flight start fast and slow down sideways. With d = 42 and e = 10.5,
  // s is 0.5: half the way across after a quarter of the time. The squared terms bend the path
  // upwards, here about 214 pixels above the straight line, and cancel out at e = d so that it
  // ends exactly on p1.
  const float s = std::sqrt(std::max(e, 0.0f) / d);
  out.x = p0.x - (p0.x - p1.x) * s;
  out.y = p0.y + 0.27777782f * e * e - (0.27777782f * d * d + p0.y - p1.y) * s;
  return true;
}

void CObject_Special_Thorns::OnBallBump(CObject_Ball& ball)
{
  PostBallSound(ball, kThornsSoundBump);
  CVector2 at;
  ball.GetPosition(at, at);
  if (m_spBumpFx)
    SpawnFx(m_spBumpFx.get(), CVector3{at.x, at.y, 0.0f}, kThornsBumpLayerKey, false, 0, false, true);
  CProgressRecord& progress = GetProgress();
  if (progress.m_iFruit > 0)
  {
    const uint32_t r = MinstdNext();
    // The more fruit the player has, the likelier a bump takes one: 30 give a chance of 1 in 5,
    // 120 give 3 in 5, and from 200 on each bump costs one, since r % 5 is at most 4.
    if (static_cast<int32_t>(r % 5) < progress.m_iFruit / 50 + 1)
    {
      if (CFxSystem* fx = GetRenderResources().m_pThornsBumpFruitFx)
        SpawnFx(fx, CVector3{at.x, at.y, 0.0f}, kThornsFruitLayerKey, false, 0, false, true);
      // Never more than the player holds.
      progress.m_iFruit = std::max(progress.m_iFruit - 1, 0);
      progress.m_bFruitFlag = true;
      ++m_iFruitTaken;
      GetKestruneUI().ShowFruitCounter(true, g_GameServices.m_iFrameNumber);
    }
  }
  PlayOnce(m_Drain, "active", this, kBlendTicks);
  // Draw measures the red flush from this time; 0 is reserved for no bump.
  m_iLastBumpTime = GameClockFrames();
}

// Sorts a touch by strip, ball and kickback. Without a kickback the main ball drains on the thorns
// and the catch strip ignores it. With one, the thorns throw it back and only the catch strip
// drains it. Other balls are destroyed, except that an active kickback throws those touching the
// upper strip.
void CObject_Special_Thorns::BeginContact(CObject* other, b2Contact* contact)
{
  if (!contact || !other)
    return;
  DisableContactForTouch(m_pLevel, contact);
  const bool hold = IsDrainHoldTarget();
  CObject_Ball* ball = AsBall(other);
  const bool mainBall = other == CurrentMainBall();
  // Stays null when the other object has no main body, in which case the touch is not treated as
  // one on the catch strip.
  const b2Body* own = other->m_pBody ? OwnBody(contact, other->m_pBody) : nullptr;
  if (own && own == m_pCatchBody)
  {
    if (ball && mainBall)
    {
      if (!hold)
        return;
    }
    else if (ball)
    {
      DrainBall(*this, *ball);
      return;
    }
  }
  if (other->m_iKind == kKindDynamicSystem)
  {
    if (m_pLevel)
      m_pLevel->RemoveRuntimeObject(other);
    return;
  }
  if (!ball)
    return;
  if (hold && !(own == m_pCatchBody && mainBall))
  {
    // The kickback throws the ball back out.
    if (!m_bExitPlayed)
    {
      m_iExitTime = GameClockFrames();
      PlayOnce(m_Kickback, "drain_exit", this, 0);
      PostBallSound(*this, kThornsSoundKickbackExit);
      m_bExitPlayed = 1;
    }
    if (ball->m_pBody)
    {
      const b2Vec2 p = ball->m_pBody->GetPosition();
      const float dx = static_cast<float>(m_iX) - p.x * kPixelsPerMetre;
      // The aim is a point 128 pixels above the thorns' centre, at 1000 px/s. A ball 96 pixels
      // left of the centre and level with it gets (600, -800). A ball exactly on that point has no
      // direction, so it goes straight up instead of dividing by zero.
      const float dy = static_cast<float>(m_iY) - 128.0f - p.y * kPixelsPerMetre;
      const float length = std::sqrt(dx * dx + dy * dy);
      const CVector2 v = length > 0.0f ? CVector2{dx / length * kKickbackSpeed, dy / length * kKickbackSpeed}
                                       : CVector2{0.0f, -kKickbackSpeed};
      ::SetBodyVelocity(ball->m_pBody, v, 0.0f);
    }
    return;
  }
  if (!mainBall)
  {
    DrainBall(*this, *ball);
    return;
  }

  // The drain.
  FireOutput("ontrigger", 0, 0, nullptr);
  // A ball already bouncing in these thorns touches them again; without this check each such touch
  // would count as another drain.
  if (ball->m_pHolder == this)
    return;
  CGameState& state = GetGameState();
  state.OnBallDrained();
  CFxSystem* counter = m_spCounterSmallFx.get();
  // A nonzero counter in the previous level switches to the flying effect and is reset to 0, so
  // the next drain shows the small effect unless the counter has been raised again.
  if (CLevel* previous = state.m_Cutscene.m_spPreviousLevel.get())
  {
    auto* big = dynamic_cast<CObject_Logic_Counter*>(previous->FindObjectByScriptName(kBigDrainFxName));
    if (big && big->m_iValue != 0)
    {
      big->m_iValue = 0;
      counter = m_spCounterFlyFx.get();
    }
  }
  if (counter)
    SpawnFx(counter, CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, GetLayerKey(), false, 0, false,
            true);
  // The count starts at 1 because this touch is the first bounce; UpdateCapturedBall derives its
  // floor from it.
  m_iBounces = 1;
  ++m_iCatches;
  OnBallBump(*ball);
  state.AddScreenShake(0.015f);
  ball->SetHolder(this);
  m_pHeldBall = ball;
  if (ball->m_pBody)
  {
    // The random value spans 0 to 4 before 2 is subtracted, so the ball leaves sideways at up to 2
    // m/s either way. Its spin is turned into a small vertical speed and then stopped.
    const float vx = (static_cast<float>(MinstdNext()) * (1.0f / 536870912.0f) - 2.0f) * kPixelsPerMetre;
    const float vy = ball->m_pBody->GetAngularVelocity() * 0.01f * kPixelsPerMetre;
    ::SetBodyVelocity(ball->m_pBody, CVector2{vx, vy}, 0.0f);
    ball->m_pBody->SetAngularVelocity(0.0f);
  }
}

// Runs the bouncing of a drained main ball: slow it while it is above the current floor, kick it
// up when it gets there, and let it go after the last bounce.
void CObject_Special_Thorns::UpdateCapturedBall()
{
  CObject_Ball* ball = m_pHeldBall;
  if (!ball || ball->m_pHolder != this || !ball->m_pBody)
  {
    m_pHeldBall = nullptr;
    return;
  }
  b2Body* body = ball->m_pBody;
  // The floor sinks 12 pixels per bounce, so the ball works its way down through the thorns. With
  // m_iY at 500 the first bounce comes once the ball's centre reaches 482 and the next at 494.
  const float floor = static_cast<float>(m_iY) + 12.0f * static_cast<float>(m_iBounces);
  const float ballY = body->GetPosition().y * kPixelsPerMetre;
  if (floor > ballY + 30.0f)
  {
    // The velocity read from Box2D is in metres, while SetBodyVelocity takes pixels, hence the
    // conversion. Each call keeps 85 percent of the speed and spin.
    const b2Vec2 v = body->GetLinearVelocity();
    ::SetBodyVelocity(body, CVector2{v.x * 0.85f * kPixelsPerMetre, v.y * 0.85f * kPixelsPerMetre},
                      body->GetAngularVelocity() * 0.85f);
    return;
  }
  ++m_iBounces;
  if (m_iBounces >= kThornsBounces)
  {
    // With no holder the ball falls on freely. The pointer is cleared too, so the next call
    // returns early.
    ball->m_pHolder = nullptr;
    ball->m_iCaptureTick = 0;
    m_pHeldBall = nullptr;
    return;
  }
  const float r1 = NextUnit(), r2 = NextUnit(), r3 = NextUnit();
  const bool odd = (m_iBounces & 1) != 0;
  // Hops alternate: an even count goes left and an odd one right, at up to 300 px/s, with the spin
  // reversed to match. The first hop happens at count 2 and so goes left. The vertical speed lies
  // between -300 and -100, which is always upwards.
  const CVector2 v{(odd ? 300.0f : -300.0f) * r2, 200.0f * r3 - 300.0f};
  ::SetBodyVelocity(body, v, (odd ? -25.0f : 25.0f) * r1);
  OnBallBump(*ball);
  GetGameState().AddScreenShake(0.01f);
}

bool CObject_Special_Thorns::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  const CFloatRect& view = context.m_ViewRect;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  if (x + 600.0f > view.left && x - 600.0f < view.right && y + 300.0f > view.top && y - 300.0f < view.bottom)
    return true;
  // The kickback can start its flight far from the thorns, so it keeps the object visible by its
  // own position even when the thorns are out of view.
  if (!IsDrainHoldTarget())
    return false;
  CVector2 at;
  GetDrainHoldPosition(at);
  return at.x + 128.0f > view.left && at.x - 128.0f < view.right && at.y + 128.0f > view.top &&
         at.y - 128.0f < view.bottom;
}

void CObject_Special_Thorns::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages || context.m_iViewMode == 4)
    return;
  std::vector<CImageD3D*>& images = *context.m_plScratchImages;
  const bool front = context.m_iCurrentLayer == (kThornsFrontLayerKey >> 16);
  const CGameState& state = GetGameState();
  CPosAngle transform;
  transform.angle = 0.0f;
  if (!front && m_Drain.IsUsable() && (m_Drain.m_Queue.m_iHold >= 0 || !m_Drain.m_Queue.m_lEntries.empty()))
  {
    // The thorns flush red for a moment after each bump.
    Color32 stroke = m_StrokeColor;
    // The game clock carries 32 fraction bits, so the division gives frames. The flush fades over
    // 20 frames from a strength of 0.6: five frames after a bump t is 0.25 and the strength 0.45.
    const float t = (static_cast<float>(state.m_iGameClock) / 4294967296.0f - static_cast<float>(m_iLastBumpTime)) / 20.0f;
    if (m_iLastBumpTime != 0 && t > 0.0f && t < 1.0f)
      LerpColor(m_StrokeColor, stroke, 0xFFFF0000u, (1.0f - t) * 0.6f);
    const CDrawParams params = GetPropTintParams(*this, context, stroke);
    transform.x = static_cast<float>(m_iX);
    transform.y = static_cast<float>(m_iY) + 20.0f;
    DrawAnimObject(m_Drain.m_Queue, images, *m_Drain.m_spAnim, transform, kThornsScale, state.m_iGameClock, params,
                   false);
  }
  if (!IsDrainHoldTarget() || !m_Kickback.IsUsable())
    return;
  // An exit time of 0 means no ball has been thrown yet, so the kickback waits as long as needed.
  // Releasing the target here also changes BeginContact: from then on the thorns drain the main
  // ball again.
  if (m_iExitTime != 0 && GameClockFrames() - m_iExitTime > kKickbackExitFrames)
  {
    // The kickback's work is done.
    GetGameState().SetLastLootBubble(std::weak_ptr<CObject>());
    return;
  }
  CVector2 at;
  const bool flying = GetDrainHoldPosition(at);
  // Of the two layer passes exactly one draws the kickback: the front one while it flies or
  // throws, the normal one while it waits at rest.
  if (front != (flying || m_iExitTime != 0))
    return;
  const int32_t elapsed = state.m_iTickCounter - m_iFlightStartTick;
  // Grows from 75 to 100 over the first 30 ticks of the flight; at tick 12 the scale is 85.
  const float scale = elapsed < 31 ? 75.0f + static_cast<float>(elapsed) * 0.8333334f : 100.0f;
  transform.x = at.x;
  transform.y = at.y;
  DrawAnimObject(m_Kickback.m_Queue, images, *m_Kickback.m_spAnim, transform, scale, state.m_iGameClock,
                 CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu), false);
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeCheckpoint(CObjectDef& def)
{
  def.m_lOutputs.push_back(MakeNameEntry("onspawn"));
  def.m_lOutputs.push_back(MakeNameAlias("onregister", "ontrigger"));
  def.m_lOutputs.push_back(MakeNameEntry("ontrigger"));
  def.m_lOutputs.push_back(MakeNameEntry("ontrigger_first"));
  def.AddInput("checkpoint", static_cast<ObjectPlainHandler>(&CObject_Special_Checkpoint::InputCheckpoint), 0);
  def.AddInput("destroy_all_balls", static_cast<ObjectPlainHandler>(&CObject_BallSpawner::InputDestroyAllBalls), 0);
}

void DescribeThorns(CObjectDef& def)
{
  // These names must match the strings that BeginContact and DrainBall pass to FireOutput.
  def.m_lOutputs.push_back(MakeNameEntry("ontrigger"));
  def.m_lOutputs.push_back(MakeNameEntry("onball_destroyed"));
}
