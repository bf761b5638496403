// The fruit altar: its two bodies (a sensor whose contacts never push and
// the base the ball rests on), the feeding pace, the gauge, the completion
// by style and the flat flipper it owns. Presses and timers come outside
// the physics step, so they may add the flipper and its bodies.
#include "Objects/Kestrune_ObjectFruitAltar.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlatFlipper.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectSpecials.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/RenderImages.h"

// Runs a use spot that takes the player's fruit until its cost is met. One number, m_iSacrificed,
// carries the state: -1 is locked, then it counts up to the cost, and IsOffering and IsCompleted
// are worked out from it. A press feeds one fruit at once and Tick feeds the rest while use is
// held; the last one schedules a timer that leads through InputComplete to Complete. Level entry
// rebuilds animation, enabled flag and owned flipper from the same number, so a finished altar
// comes back finished without effects. Create must therefore settle the cost before OnLevelEnter
// runs.
const char* const kFruitAltarStyleNames[] = {"beeline", "beeline_broken", "locked", "normal", nullptr};
const char* const kFruitAltarBeelineNames[] = {"jungle", "springs", "caves", "peak", nullptr};

namespace
{
constexpr uint32_t kPackageLoadFlags = 0x10200;
constexpr int32_t kPackageBlendTicks = 10;
constexpr float kPackageScale = 220.0f;
constexpr float kPackageLift = 18.0f;
constexpr float kHighlightGrowth = 0.1f;
// "The square of N px around the position" spans N on each side.
constexpr float kVisibleHalf = 384.0f;
// The three layer keys share the low half 0x80FF and differ in the high half: 6 here, 0x16 = 22
// for the flying fruit and 0x17 = 23 for the reward.
constexpr int32_t kLayerKey = (6 << 16) | 0x80FF;
constexpr int32_t kFlightLayerKey = 0x1680FF;
constexpr int32_t kRewardLayerKey = 0x1780FF;
constexpr int32_t kFlipperDrawOrder = 22;
constexpr float kFlightLift = 20.0f;
constexpr float kFlightTargetLift = 40.0f;
// Y grows downwards, so this lands in the middle of the base box, which spans 32 to 64 below the
// position.
constexpr float kRewardDrop = 48.0f;
// The game clock is fixed point with 32 fraction bits, so one frame is 2^32.
constexpr int64_t kClockOne = int64_t{1} << 32;
constexpr Color32 kWhite = 0xFFFFFFFFu;

// Returns null when the body could not be made. The filter is written to each fixture after
// creation; Box2D lets two fixtures touch only when each one's mask holds the other's category.
b2Body* CreateStaticBox(b2World* world, const CFloatRect& rect, uint16_t category, uint16_t mask)
{
  CBox2DParams params;
  params.m_iBodyType = b2_staticBody;
  params.m_fFriction = g_pKestrune ? g_pKestrune->m_Config.m_fFrictionDefault : 0.3f;
  params.m_fRestitution = g_pKestrune ? g_pKestrune->m_Config.m_fRestitutionDefault : 0.2f;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  b2Body* body = CreateBoxBody(world, rect, params);
  if (!body)
    return nullptr;
  for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
  {
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = category;
    filter.maskBits = mask;
    fixture->SetFilterData(filter);
  }
  return body;
}

// A linear search by name. The pointer is borrowed from the render resources, and an unknown name
// gives null.
CFxSystem* RenderFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

// Whether the world still holds the body: the pointer is compared, never
// followed, since a reset world frees its bodies without telling anyone.
bool WorldHolds(const b2World* world, const b2Body* body)
{
  if (!world || !body)
    return false;
  for (const b2Body* b = world->GetBodyList(); b; b = b->GetNext())
    if (b == body)
      return true;
  return false;
}

// A null body matches nothing, so without a base every contact of the altar is treated as one of
// the sensor's.
bool OnBody(const b2Contact* contact, const b2Body* body)
{
  return body && contact &&
         (contact->GetFixtureA()->GetBody() == body || contact->GetFixtureB()->GetBody() == body);
}

// Null while no level is current; callers must test the other object for null before comparing, or
// two nulls would match.
CObject* CurrentMainBall()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pMainBall : nullptr;
}

// Does nothing when the package did not load, which lets the state code call it without checking.
void Hold(CKestrune_AnimObject& anim, const char* name, CObject* owner)
{
  if (anim.IsUsable())
    anim.SetHoldByName(name, GetGameState().m_iGameClock, owner, false, kPackageBlendTicks);
}
} // namespace

// ---------------------------------------------------------------------------
// Properties and state

void CObject_Special_MiniAltar::Serialize(CSerializer& s)
{
  // Calls CObject directly and so passes over CObject_Trigger_Use's own version; the box, angle,
  // icon and highlight are set by hand at the end instead.
  CObject::Serialize(s);
  PropEnum(s, "style", &m_iStyle, FruitAltarStyle_Beeline, kFruitAltarStyleNames);
  // A binary cache is outside bytes too: any other value reads as "beeline".
  if (m_iStyle < FruitAltarStyle_Beeline || m_iStyle > FruitAltarStyle_Normal)
    m_iStyle = FruitAltarStyle_Beeline;
  PropFlags(s, "beeline", &m_uBeelines, 1, kFruitAltarBeelineNames);
  // Keeps the four bits that have a name, since FeedOne merges this mask into the player's
  // progress as it stands.
  m_uBeelines &= 0xF;
  if (CPropertyEntry* row = PropInt(s, "force", &m_iForce, 100))
  {
    row->m_fRangeMin = 20.0f;
    row->m_fRangeMax = 220.0f;
  }
  if (CPropertyEntry* row = PropInt(s, "cost", &m_iCost, 0))
  {
    // The range is not enforced here: the default 0 lies below it and is a valid cost, meaning the
    // altar completes on the first press.
    row->m_fRangeMin = 10.0f;
    row->m_fRangeMax = 110.0f;
  }
  // A negative cost would never be reached by counting up.
  m_iCost = std::max(m_iCost, 0);
  // Until a slot says otherwise, the style decides where the altar starts.
  if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary)
    m_iSacrificed = m_iStyle == FruitAltarStyle_Locked ? -1 : 0;
  // Set after the base keys have been read, so a level file cannot change the box.
  m_HalfSize = CIntPair{kFruitAltarHalfWidth, kFruitAltarHalfHeight};
  m_iAngle = 0;
  m_iUseIcon = 0;
  m_iHighlight = kObjectIdNone;
}

void CObject_Special_MiniAltar::SerializeSaveState(CSerializer& s)
{
  // The saved value is read by itself: the style's default applies only
  // when the slot holds none.
  const int32_t fallback = m_iStyle == FruitAltarStyle_Locked ? -1 : 0;
  if (s.m_iMode == CSerializer::Mode_ReadJson)
    m_iSacrificed = fallback;
  PropInt(s, "sacrificed", &m_iSacrificed, fallback);
  // Anything below -1 would count as neither locked nor completed, and the altar would have to be
  // fed back up through zero.
  m_iSacrificed = std::max(m_iSacrificed, -1);
}

bool CObject_Special_MiniAltar::IsOffering() const
{
  if (IsLocked())
    return false;
  // The first test covers a free altar, where 0 < 0 would fail: at cost 0 it offers while the
  // count is 0 and is done at 1. At cost 100 it offers from 0 to 99 and is done at 100.
  return (m_iCost == 0 && m_iSacrificed == 0) || m_iSacrificed < m_iCost;
}

CObject_Flipper_Flat* CObject_Special_MiniAltar::GetFlipper() const
{
  // The unchecked cast holds because UpdateFlipper stores the pointer only after a dynamic_cast to
  // this type succeeded.
  std::shared_ptr<CObject> flipper = m_wpFlipper.lock();
  return flipper ? static_cast<CObject_Flipper_Flat*>(flipper.get()) : nullptr;
}

// ---------------------------------------------------------------------------
// Creation and level entry

void CObject_Special_MiniAltar::Create()
{
  // The level made a new world, and its run-time objects went with the old.
  m_pBody = nullptr;
  m_pBase = nullptr;
  m_wpFlipper.reset();
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (world)
  {
    m_pBody = CreateStaticBox(world, CFloatRect{x - 96.0f, y - 32.0f, x + 96.0f, y + 32.0f},
                              kFruitAltarSensorCategory, kFruitAltarSensorMask);
    m_pBase = CreateStaticBox(world, CFloatRect{x - 64.0f, y + 32.0f, x + 64.0f, y + 64.0f}, kFruitAltarBaseCategory,
                              kFruitAltarBaseMask);
    if (m_pBase)
      SetBodyObject(m_pBase, this);
  }
  // The id is added so that altars created in the same tick start their glow from different seeds.
  const uint32_t seed = static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(m_iId);
  m_Glow.Init(RenderFx(kUseGlowFxName), seed, g_GameServices.m_pResourceHandler);
  m_bGlowStarted = false;
  m_bGlowStopped = false;
  // Loaded on the first Create and kept, as Create runs again for each new world.
  if (!m_spFruitFx)
  {
    m_spFruitFx = GetFxSystemResource("_general/fruit_altar_fruit");
    m_spRiseFx = GetFxSystemResource("_general/fruit_altar_rise");
    m_spRewardFx = GetFxSystemResource("_general/flipper_unlock");
  }
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_Anim.m_spAnim = GetAnimObjectRef(*handler, "objects/fruit_altar_3/fruitaltar_mini", kPackageLoadFlags);
  m_Anim.m_Queue.Clear();
  // -1 when the package or the action is missing, which switches off the gauge code in Draw.
  m_iGaugeAction = m_Anim.IsUsable() ? m_Anim.m_spAnim->FindAction("unlocked_to_completed", true) : -1;

  // Replaces whatever cost the level file gave. It has to come before IsCompleted and
  // OnLevelEnter, which both compare the count with the cost.
  if (m_iStyle == FruitAltarStyle_Beeline)
  {
    m_iCost = kFruitAltarBeelineCost;
    if (m_pLevel && m_pLevel->m_pMapArea && IsCompleted())
      AddToMapRebuildList(*m_pLevel, MapDoneSet_FruitAltars, m_iId);
  }
  OnLevelEnter();
}

void CObject_Special_MiniAltar::OnLevelEnter()
{
  m_Anim.m_Queue.Clear();
  // The styles that own a flipper have no locked state on entry: a saved -1 starts them at 0.
  if (OwnsFlipper() && m_iSacrificed == -1)
    m_iSacrificed = 0;
  if (IsLocked())
  {
    m_iDisabled = 1;
    Hold(m_Anim, "hold_locked", this);
  }
  else if (IsCompleted())
  {
    // Complete sets the flags, the animation and the flipper itself, so the rest of this method is
    // skipped.
    Complete(false);
    return;
  }
  else
  {
    // A broken beeline can be offering by its count and still be disabled: it takes no presses and
    // looks locked until InputUnlockBeeline completes it.
    const bool broken = m_iStyle == FruitAltarStyle_BeelineBroken;
    m_iDisabled = broken ? 1 : 0;
    m_bFeeding = false;
    m_iLastFruitTick = 0;
    m_iFruitInterval = 0;
    Hold(m_Anim, broken ? "hold_locked" : "unlocked_to_completed", this);
  }
  UpdateFlipper();
}

void CObject_Special_MiniAltar::OnDestroy()
{
  // The world is searched first because it may have been reset, in which case m_pBase points at a
  // freed body.
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (WorldHolds(world, m_pBase))
    world->DestroyBody(m_pBase);
  m_pBase = nullptr;
}

// Creates the flipper if the altar has none alive, then matches it to the completed state. Safe to
// repeat: a second call finds the existing flipper and only sets its state again. Other styles
// return at once.
void CObject_Special_MiniAltar::UpdateFlipper()
{
  if (!OwnsFlipper() || !m_pLevel)
    return;
  CObject_Flipper_Flat* flipper = GetFlipper();
  if (!flipper)
  {
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_FlipperFlat, m_pLevel);
    flipper = dynamic_cast<CObject_Flipper_Flat*>(object.get());
    if (!flipper)
      return;
    // Placed at the bottom edge of the sensor box, 32 pixels below the altar, and fully set up
    // before the level receives it.
    flipper->m_iX = m_iX;
    flipper->m_iY = m_iY + kFruitAltarHalfHeight;
    flipper->m_bBothButtons = true;
    flipper->m_iDrawOrder = kFlipperDrawOrder;
    flipper->m_iStyle = FlatFlipperStyle_LockedSmall;
    flipper->m_uUnlocked = 0;
    // Only a weak reference is kept, so the altar does not keep the flipper alive, and a flipper
    // that has gone is made anew on the next call.
    m_wpFlipper = object;
    m_pLevel->AddRuntimeObject(object, true);
  }
  if (IsCompleted())
  {
    flipper->Show();
    flipper->Enable();
    flipper->m_uUnlocked = 1;
  }
  else
  {
    flipper->Hide();
    flipper->Disable();
  }
}

// ---------------------------------------------------------------------------
// Contacts

void CObject_Special_MiniAltar::BeginContact(CObject* other, b2Contact* contact)
{
  if (OnBody(contact, m_pBase))
    return;
  // Only the main ball can take the use focus, and only while the altar is enabled; balls resting
  // on the base were turned away above.
  if (m_iDisabled == 0 && other && other == CurrentMainBall())
    CObject_Trigger_Use::OnBallEnter(other, contact);
}

void CObject_Special_MiniAltar::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // The upper box is an ordinary solid fixture, so its contacts are switched off here to let the
  // ball pass. Box2D enables a contact again at every step, so this must happen on each call.
  // Contacts with the base stay solid.
  if (contact && !OnBody(contact, m_pBase))
    contact->SetEnabled(false);
}

void CObject_Special_MiniAltar::EndContact(CObject* other, b2Contact* contact)
{
  if (OnBody(contact, m_pBase))
    return;
  // The focus test keeps a ball leaving this altar from ending the focus of another use spot.
  if (m_iDisabled == 0 && GetGameState().m_UseFocus.m_pFocus == this)
    CObject_Trigger_Use::OnBallLeave(other, contact);
}

// ---------------------------------------------------------------------------
// Feeding and completion

void CObject_Special_MiniAltar::OnUsePress()
{
  if (m_iDisabled != 0 || !IsOffering())
    return;
  // Set before FeedOne, which clears it again when the fruit is refused or the altar completes.
  m_bFeeding = true;
  FeedOne();
}

void CObject_Special_MiniAltar::OnUseRelease() { m_bFeeding = false; }

void CObject_Special_MiniAltar::Tick()
{
  if (!m_bFeeding)
    return;
  // Running out in mid-feed stops quietly; the refusal sound comes from FeedOne, on a press.
  if (GetProgress().m_iFruit <= 0)
  {
    m_bFeeding = false;
    return;
  }
  if (GetGameState().m_iTickCounter >= m_iLastFruitTick + m_iFruitInterval)
    FeedOne();
}

// Takes one fruit, sends it flying and counts it at once, before it lands. The count therefore
// leads the landing sound by 45 frames, and on the last fruit the altar is closed immediately
// while Complete waits for the timer.
void CObject_Special_MiniAltar::FeedOne()
{
  CGameState& state = GetGameState();
  m_iLastFruitTick = state.m_iTickCounter;
  // A free altar has no fruit to wait for, so it completes and fires its output in the same call.
  if (m_iCost == 0)
  {
    Complete(true);
    FireOutput("oncomplete", 0, 0, this);
    state.m_UseFocus.Clear(this);
    m_bGlowStopped = true;
    return;
  }
  CProgressRecord& progress = GetProgress();
  // The first fruit is accepted only if the player holds the whole cost: at cost 100, 99 fruits
  // are refused. Once started, a single fruit is enough, so an interrupted offering can go on with
  // fewer.
  const int32_t needed = m_iSacrificed == 0 ? m_iCost : 1;
  if (progress.m_iFruit < needed)
  {
    PostBallSound(*this, kFruitAltarSoundRefused);
    m_bFeeding = false;
    return;
  }
  PostBallSound(*this, kFruitAltarSoundFruit);
  // Also brings a count above the capacity down to it.
  progress.m_iFruit = std::min(progress.m_iFruit - 1, GetFruitCapacity());

  CVector2 from;
  // The fruit starts from the hero's feet if there is a foot body, else from the main ball, else
  // from the altar itself. Box2D positions are in metres and are scaled to pixels.
  CKestrune_Bo& hero = state.m_Hero;
  if (hero.m_pFootBody)
    from = CVector2{hero.m_pFootBody->GetPosition().x * kPixelsPerMetre,
                    hero.m_pFootBody->GetPosition().y * kPixelsPerMetre};
  else if (!state.GetMainBallPosition(from))
    from = CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (m_spFruitFx)
    SpawnFxToTarget(m_spFruitFx.get(), CVector3{from.x, from.y - kFlightLift, 0.0f},
                    CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY) - kFlightTargetLift, 0.0f},
                    kFruitAltarFlightFrames, 0, 0, kFlightLayerKey, false, m_iSacrificed);
  // A remainder of 0 to 2 plus 2 gives 2 to 4 ticks: a draw of 7 leaves 1, so the next fruit
  // follows 3 ticks later.
  m_iFruitInterval = static_cast<int32_t>(MinstdNext() % 3u) + 2;
  if (m_pLevel)
    m_pLevel->m_GameTimers.Schedule(*this, state.GetGameClockFrames() + kFruitAltarFlightFrames,
                                    static_cast<ObjectTimerCallback>(&CObject_Special_MiniAltar::FruitLandsTimer), 0);
  ++m_iSacrificed;
  if (m_iSacrificed < m_iCost)
    return;
  // The beelines open in the player's progress as soon as the last fruit is paid, not when it
  // lands.
  if (m_iStyle == FruitAltarStyle_Beeline)
    progress.m_uBeelineMask |= m_uBeelines;
  state.m_UseFocus.Clear(this);
  m_bGlowStopped = true;
  // Disabling here keeps a further press from being taken while the last fruit is in the air.
  m_iDisabled = 1;
  m_bFeeding = false;
  // The same delay as the flight, so the altar completes as the last fruit arrives.
  if (m_pLevel)
    m_pLevel->m_GameTimers.Schedule(*this, state.GetGameClockFrames() + kFruitAltarFlightFrames,
                                    static_cast<ObjectTimerCallback>(&CObject_Special_MiniAltar::CompleteTimer), 0);
}

void CObject_Special_MiniAltar::FruitLandsTimer(uint64_t) { PostBallSound(*this, kFruitAltarSoundFruitLands); }

// Puts the altar into its finished state whatever the count was before. Pass false to restore or
// force that state silently. It does not fire "oncomplete"; callers that want the output fire it
// themselves.
void CObject_Special_MiniAltar::Complete(bool withEffects)
{
  CGameState& state = GetGameState();
  // A free altar stores 1, since 0 at cost 0 would still read as offering.
  m_iSacrificed = m_iCost > 0 ? m_iCost : 1;
  m_iDisabled = 1;
  m_bFeeding = false;
  m_iLastFruitTick = 0;
  m_iFruitInterval = 0;
  Hold(m_Anim, "hold_completed", this);
  state.m_UseFocus.Clear(this);
  // Must follow the new count, because UpdateFlipper shows or hides the flipper by IsCompleted.
  UpdateFlipper();

  if (m_iStyle == FruitAltarStyle_Beeline)
  {
    if (CObject_Flipper_Flat* flipper = GetFlipper())
    {
      if (withEffects)
        flipper->Unlock();
      else
      {
        flipper->m_uUnlocked = 1;
        flipper->Enable();
      }
    }
  }
  else if (withEffects)
  {
    if (m_spRewardFx)
      SpawnFx(m_spRewardFx.get(), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY) + kRewardDrop, 0.0f},
              kRewardLayerKey, false, 0, false, true);
    PostBallSound(*this, kFruitAltarSoundReward);
  }

  // Only levels with a map area take part in the map's progress; the altar joins the set before
  // the progress is counted.
  if (!m_pLevel || !m_pLevel->m_pMapArea)
    return;
  AddToMapDoneSet(*m_pLevel, MapDoneSet_FruitAltars, m_iId);
  state.m_SaveState.CountMapProgress();
}

// ---------------------------------------------------------------------------
// Inputs

void CObject_Special_MiniAltar::InputUnlock()
{
  if (!IsLocked())
    return;
  const bool broken = m_iStyle == FruitAltarStyle_BeelineBroken;
  // A broken beeline loses its lock but stays disabled.
  m_iDisabled = broken ? 1 : 0;
  m_bFeeding = false;
  m_iLastFruitTick = 0;
  m_iFruitInterval = 0;
  m_iSacrificed = 0;
  if (broken)
    Hold(m_Anim, "hold_locked", this);
  else
  {
    Hold(m_Anim, "unlocked_to_completed", this);
    int32_t length = 0;
    if (m_Anim.IsUsable())
      m_Anim.PlayByName(length, "locked_to_unlocked", GetGameState().m_iGameClock, this, false, kPackageBlendTicks);
    if (m_spRiseFx)
      SpawnFx(m_spRiseFx.get(), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f}, kLayerKey, false,
              0, false, true);
    PostBallSound(*this, kFruitAltarSoundUnlock);
  }
  UpdateFlipper();
}

void CObject_Special_MiniAltar::InputComplete()
{
  // Passes only when the price is already met, so the input cannot skip the payment: at cost 50 a
  // count of 49 returns and 50 completes. The completion timer comes through here too.
  if (IsLocked() || m_iSacrificed < m_iCost || (m_iCost == 0 && m_iSacrificed == 0))
    return;
  Complete(true);
  FireOutput("oncomplete", 0, 0, this);
}

void CObject_Special_MiniAltar::InputUnlockBeeline(uint64_t, uint64_t, CObject*)
{
  if (IsLocked())
  {
    // A locked altar that owns no flipper ignores this input.
    if (OwnsFlipper())
      InputUnlock();
    return;
  }
  // Completes without payment or effects, and without firing "oncomplete".
  if (m_iStyle == FruitAltarStyle_BeelineBroken && IsOffering())
    Complete(false);
}

// ---------------------------------------------------------------------------
// Drawing

bool CObject_Special_MiniAltar::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, kVisibleHalf);
}

void CObject_Special_MiniAltar::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const Color32 editColour = GetEditColor(context);
  if (context.m_iViewMode == 4)
  {
    DrawImageLine(scratch, CVector2{x - 64.0f, y + 40.0f}, CVector2{x + 64.0f, y + 40.0f}, 16.0f,
                  CDrawParams(DrawMode_Alpha, editColour));
    return;
  }
  const int64_t now = GetGameState().m_iGameClock;
  if (m_iGaugeAction >= 0)
  {
    const bool offering = IsOffering();
    // The gauge is the unlocking animation held at a chosen frame: its start time is moved back at
    // each draw so that the elapsed time equals the progress.
    for (CAnimQueueEntry& entry : m_Anim.m_Queue.m_lEntries)
    {
      if (entry.m_iAnim != m_iGaugeAction)
        continue;
      if (offering && m_iCost > 0)
      {
        const float target = static_cast<float>(m_iSacrificed) / static_cast<float>(m_iCost);
        // Closes 15 percent of the gap per draw. With 50 of 100 paid and 0 shown, the first draw
        // gives 0.075 and the next 0.13875.
        m_fShownProgress += (target - m_fShownProgress) * 0.15f;
      }
      else if (offering)
        m_fShownProgress = 0.0f;
      else
        m_fShownProgress = 0.9999f;
      const float frames = offering ? m_fShownProgress * 60.0f : 59.994f;
      // 0.075 of 60 frames is 4.5, so the start lies 4.5 * 2^32 before now. When not offering,
      // 59.994 stays just under frame 60.
      entry.m_iStart = now - static_cast<int64_t>(static_cast<double>(frames) * static_cast<double>(kClockOne));
    }
  }
  const Color32 tint = g_GameServices.m_bEditorEnabled ? GetEditDrawColor(context, 0) : kWhite;
  const CDrawParams params(DrawMode_Alpha, tint);
  const CVector2 at{x, y - kPackageLift};
  const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
  // Begin and End must enclose the package's drawing under the same condition; drawing into an
  // image gets no highlight.
  const bool highlight = glow != 0 && !(context.m_uCategoryMask & kDrawMaskIntoImage);
  if (highlight)
    m_Highlight.Begin(CFloatRect{at.x - kPackageScale * 0.5f, at.y - kPackageScale * 0.5f, at.x + kPackageScale * 0.5f,
                                 at.y + kPackageScale * 0.5f},
                      context.m_Camera, kHighlightGrowth);
  if (m_Anim.IsUsable() && (m_Anim.m_Queue.m_iHold >= 0 || !m_Anim.m_Queue.m_lEntries.empty()))
  {
    CPosAngle transform;
    transform.x = at.x;
    transform.y = at.y;
    transform.angle = 0.0f;
    DrawAnimObject(m_Anim.m_Queue, scratch, *m_Anim.m_spAnim, transform, kPackageScale, now, params, false);
  }
  if (highlight)
    m_Highlight.End(scratch, context.m_Camera, params, glow);
  DrawUseFx(context, CVector2{x, y});
  if (context.m_iViewMode == 2 || context.m_iViewMode == 3 || IsEditSelected())
    DrawImageLine(scratch, CVector2{x - 40.0f, y + 32.0f}, CVector2{x + 40.0f, y + 32.0f}, 4.0f,
                  CDrawParams(DrawMode_Alpha, editColour));
}

void CObject_Special_MiniAltar::DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade)
{
  CObject_Flipper_Flat* flipper = GetFlipper();
  // The price shows only until the first fruit is paid, and only for styles that own a flipper,
  // since the flipper draws it.
  if (flipper && m_iSacrificed == 0)
    flipper->DrawPriceTag(targets, view, fade, m_iCost);
}

void DescribeFruitAltar(CObjectDef& def)
{
  // The casts turn altar methods into handlers of the base type, so they may only be called on an
  // object that really is an altar.
  def.AddInput("unlock", static_cast<ObjectPlainHandler>(&CObject_Special_MiniAltar::InputUnlock), 0);
  def.AddInput("complete", static_cast<ObjectPlainHandler>(&CObject_Special_MiniAltar::InputComplete), 0);
  def.AddInputWithArgs("unlock_beeline", static_cast<ObjectArgHandler>(&CObject_Special_MiniAltar::InputUnlockBeeline),
                       0);
  def.m_lOutputs.push_back(MakeNameEntry("oncomplete"));
}
