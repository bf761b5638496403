// The loot spawner and the chest. Contact begin and end come from the
// physics step and only move the lid, the focus and the glow; the press and
// the inputs come from the game step.
#include "Objects/Kestrune_ObjectChest.h"

#include <algorithm>
#include <cmath>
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
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPropTint.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/RenderImages.h"

namespace
{
// The flags go to GetAnimObjectRef when Create loads the lid's animation.
constexpr uint32_t kChestLoadFlags = 0x10200;
// Used for holds and one-shots alike, so each change of the lid's pose blends over the same time.
constexpr int32_t kLidBlendTicks = 10;
constexpr float kChestScale = 170.0f;
constexpr float kChestLift = 26.0f;
constexpr float kGlowLift = 50.0f;
// "The square of N px around the position" spans N on each side.
constexpr float kChestVisibleHalf = 256.0f;
constexpr float kHighlightGrowth = 0.1f;
// The editor draws the spawner's 32-pixel icon at 1.25.
constexpr float kLootSpawnerVisibleHalf = 20.0f;
constexpr int32_t kEditViewModeLayers = 2;
constexpr int32_t kEditViewModeLogic = 3;

// Adds the object's id to the tick, so objects with different ids get different seeds even when
// created in the same tick. Both parts are unsigned, so a large sum wraps instead of overflowing.
uint32_t SeedOf(const CObject& object)
{
  return static_cast<uint32_t>(GetGameState().m_iTickCounter) + static_cast<uint32_t>(object.m_iId);
}

int64_t GameClock() { return GetGameState().m_iGameClock; }

// Looks the name up in kRenderFxNames and returns the effect at the same index, so the two arrays
// must stay in step. The pointer is not owned: the render resources keep the effect. An unknown
// name gives null.
CFxSystem* RenderFx(const char* name)
{
  for (int i = 0; i < kRenderFxCount; ++i)
    if (std::strcmp(kRenderFxNames[i], name) == 0)
      return GetRenderResources().m_aspFx[i].get();
  return nullptr;
}

// The frame of the action's first marker named exactly so; -1 without one.
int32_t MarkerFrame(const CAnimObject2D& anim, int32_t action, const char* name)
{
  // A failed lookup passes -1 as the action; checking both ends first keeps the list from being
  // indexed with it.
  if (action < 0 || static_cast<size_t>(action) >= anim.m_lActions.size())
    return -1;
  for (const CAnimMarker& marker : anim.m_lActions[static_cast<size_t>(action)].m_lMarkers)
  {
    if (marker.m_sName == name)
      return marker.m_iFrame;
  }
  return -1;
}

// Every emitter starts at the frame and the stop clears; the effect's sound
// is posted on the object when it names one.
void StartFxOn(CFxInstance& instance, CObject& owner)
{
  if (!instance.m_pFx)
    return;
  // Timed on the game clock, the same clock the chest's Draw asks when it tests whether the effect
  // is live.
  instance.Start(GetGameState().GetGameClockFrames(), &owner, true);
}
} // namespace

// ---------------------------------------------------------------------------
// Loot spawner

bool CObject_Point_LootSpawner::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, kLootSpawnerVisibleHalf);
}

void CObject_Point_LootSpawner::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "num_impulses", &m_iImpulses, kLootSpawnerImpulses);
  PropDurationMs(s, "duration_between_impulses", &m_iIntervalFrames, kLootSpawnerIntervalFrames);
  PropFx(s, "fx_complete", &m_CompleteFx, kLootSpawnerFx);
  // A file may ask for anything: a burst stays within what a level can queue.
  m_iImpulses = std::clamp(m_iImpulses, 0, 1000);
  // A negative interval would place the later impulses before the moment of opening; at 0 the
  // whole burst is due at once.
  m_iIntervalFrames = std::max(m_iIntervalFrames, 0);
}

// Queues the whole burst up front instead of chaining timers: impulse i is due at now + i *
// interval. With the defaults of 20 and 5 the first is due at once and the last 95 ticks later.
// Changing the fields afterwards does not move timers already queued.
void CObject_Point_LootSpawner::InputOpen()
{
  if (!m_pLevel)
    return;
  const int32_t now = GetGameState().m_iTickCounter;
  for (int32_t i = 0; i < m_iImpulses; ++i)
    m_pLevel->m_TickTimers.Schedule(*this, now + i * m_iIntervalFrames,
                                    static_cast<ObjectTimerCallback>(&CObject_Point_LootSpawner::ImpulseTimer), 0);
  // Does not depend on the loop above, so the effect shows even with zero impulses.
  if (m_CompleteFx.m_spFx)
    SpawnFx(m_CompleteFx.m_spFx.get(), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f},
            GetLayerKey(), false, 0, false, true);
}

void CObject_Point_LootSpawner::ImpulseTimer(uint64_t) { FireOutput("onimpulse", 0, 0, nullptr); }

// ---------------------------------------------------------------------------
// Chest

void CObject_Special_Chest::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropInt(s, "flipped", &m_iFlipped, 0);
  PropIntBool(s, "disabled", &m_iInitialDisabled);
  PropAnimObject(s, "anim_object", &m_AnimName, kChestAnimObject);
  PropFx(s, "fx_open", &m_OpenFx, kChestOpenFx);
  PropFx(s, "fx_open_top", &m_OpenTopFx, "");
  PropEnum(s, "draworder", &m_iDrawOrder, kChestDrawLayer, kDrawLayerNames);
  PropBool(s, "locked", &m_bLocked, false);
  // GetLayerKey shifts this value above bit 15, so a number out of range from a file would land in
  // the wrong layer.
  m_iDrawOrder = std::clamp(m_iDrawOrder, 0, 32);
  // Set after the base has read its keys, so a size, angle or icon in the file has no effect on a
  // chest.
  m_HalfSize = CIntPair{kChestHalfWidth, kChestHalfHeight};
  m_iAngle = 0;
  m_iUseIcon = 0;
}

void CObject_Special_Chest::SerializeSaveState(CSerializer& s)
{
  PropByte(s, "collected", &m_uCollected);
  // Any non-zero byte from a save counts as opened; the value is held to 0 or 1.
  if (m_uCollected > 1)
    m_uCollected = 1;
}

void CObject_Special_Chest::HoldLid(const char* name)
{
  // Without a usable animation the chest still works, it just has no lid to move.
  if (m_Anim.IsUsable())
    m_Anim.SetHoldByName(name, GameClock(), this, false, kLidBlendTicks);
}

void CObject_Special_Chest::PlayLid(const char* name)
{
  // PlayByName hands back the length of the one-shot, which the lid has no use for.
  int32_t length = 0;
  if (m_Anim.IsUsable())
    m_Anim.PlayByName(length, name, GameClock(), this, false, kLidBlendTicks);
}

// Builds the trigger first, then brings the lid in line with the saved state, so m_uCollected must
// be restored before this runs. It may run again on the same object: the glow flags, the animation
// and its queue are all reset.
void CObject_Special_Chest::Create()
{
  CObject_TriggerAreaBase::Create();
  m_Glow.Init(RenderFx(kUseGlowFxName), SeedOf(*this), g_GameServices.m_pResourceHandler);
  m_bGlowStopped = false;
  m_bGlowStarted = false;

  m_Anim.m_spAnim.reset();
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler; handler && !m_AnimName.m_sName.empty())
    m_Anim.m_spAnim = GetAnimObjectRef(*handler, m_AnimName.m_sName.c_str(), kChestLoadFlags);
  m_Anim.m_Queue.Clear();
  // An opened chest is disabled as well as held open, so a ball rolling up neither plays the lid
  // nor takes the focus. Its id goes to the map's rebuild list again here because the opening
  // itself is not replayed.
  if (m_uCollected)
  {
    HoldLid("hold_open");
    if (m_pLevel && m_pLevel->m_pMapArea)
      AddToMapRebuildList(*m_pLevel, MapDoneSet_Chests, m_iId);
    m_iDisabled = 1;
  }
  else
    HoldLid("hold_closed");

  m_OpenFxInstance.Init(m_OpenFx.m_spFx.get(), SeedOf(*this), g_GameServices.m_pResourceHandler);
  // Lets OnUsePress move the hero to the chest and lock the ball.
  m_bPositionBo = true;
}

// Draw order sits above bit 15, the fixed part below it. The default order 6 gives 0x680FF.
int32_t CObject_Special_Chest::GetLayerKey() const { return (m_iDrawOrder << 16) | 0x80FF; }

void CObject_Special_Chest::OnBallEnter(CObject* ball, b2Contact* contact)
{
  // A locked chest stays shut as the ball comes near: both the base's handling and the lid's move
  // are skipped.
  if (m_iDisabled || m_bLocked)
    return;
  CObject_Trigger_Use::OnBallEnter(ball, contact);
  // The one-shot carries the lid over to the new pose and the hold names the pose it rests in.
  PlayLid("closed_to_nearby");
  HoldLid("hold_nearby");
}

// Uses neither argument, which lets InputDisable call it with nulls to take back the focus and the
// glow.
void CObject_Special_Chest::OnBallLeave(CObject*, b2Contact*)
{
  // OnUsePress disables the chest, so a ball leaving after the opening does not close the lid
  // again.
  if (m_iDisabled)
    return;
  GetGameState().m_UseFocus.Clear(this);
  m_bGlowStopped = true;
  PlayLid("nearby_to_closed");
  HoldLid("hold_closed");
}

// Either fails on the lock or opens for good. The opening is split in two: state, focus, map
// progress and sound change at once, while the loot effect and "onopen" wait for OpenMoment at the
// animation's marker.
void CObject_Special_Chest::OnUsePress()
{
  CGameState& state = GetGameState();
  // The m_uCollected test is the way past the lock: InputUnlock sets it before calling here, as
  // m_bLocked itself stays set.
  if (m_bLocked && !m_uCollected)
  {
    PostBallSound(*this, kChestSoundFail);
    HoldLid("hold_nearby");
    PlayLid("nearby_to_fail");
    return;
  }

  HoldLid("hold_open");
  int32_t marker = -1;
  if (m_Anim.IsUsable())
  {
    // The action index is needed here to find its marker, so this goes to the queue directly
    // instead of through PlayLid.
    const int32_t action = m_Anim.m_spAnim->FindAction("nearby_to_open", true);
    if (action >= 0)
    {
      int32_t length = 0;
      m_Anim.m_Queue.PlayOnce(length, *m_Anim.m_spAnim, action, GameClock(), kLidBlendTicks);
      marker = MarkerFrame(*m_Anim.m_spAnim, action, kChestOpenMarker);
    }
    else
      CKestrune::ShowError("Animation '%s' not available on '%s'", "nearby_to_open", m_Anim.GetResourceName());
  }
  // One marker frame lasts two game clock frames: a marker at frame 12 fires 24 frames from now.
  // Without a marker or a level no timer is set, and this press brings no OpenMoment.
  if (marker >= 0 && m_pLevel)
    m_pLevel->m_GameTimers.Schedule(*this, state.GetGameClockFrames() + 2 * marker,
                                    static_cast<ObjectTimerCallback>(&CObject_Special_Chest::OpenMoment), 0);

  state.m_Hero.PlayJumpOut();
  if (m_bPositionBo)
  {
    // The approach starts on the game clock at the same moment the lid begins to move.
    state.m_Hero.m_pUseApproach = this;
    state.m_Hero.m_iUseApproachStart = state.GetGameClockFrames();
    state.LockBall(false);
  }

  // Collected and disabled go together: the first is saved and keeps the open chest visible, the
  // second stops further contact handling.
  m_uCollected = 1;
  m_iDisabled = 1;
  state.m_UseFocus.Clear(this);

  if (m_pLevel && m_pLevel->m_pMapArea)
  {
    // Entered once: a chest opened again after "enable", or reloaded before
    // its marker came, still counts one.
    AddToMapDoneSet(*m_pLevel, MapDoneSet_Chests, m_iId);
    // Counted over the whole world map, not this level.
    CSaveState& save = state.m_SaveState;
    // Must follow the entry in the done set, so the recount includes this chest before the pair is
    // read.
    save.CountMapProgress();
    const CProgressCount& chests = save.m_aPairs[ProgressPair_Chests];
    // With no chests counted there is no total to measure progress against.
    if (chests.m_iTotal > 0)
      UpdateAchievement(kChestAchievement, chests.m_iDone, chests.m_iTotal);
  }
  PostBallSound(*this, kChestSoundOpen);
}

// Makes the chest usable again by undoing the marks of both InputDisable and an opening. The entry
// in the map's done set stays.
void CObject_Special_Chest::InputEnable()
{
  m_uRuntimeFlags &= ~kObjectFlagHidden;
  m_uCollected = 0;
  m_iDisabled = 0;
}

void CObject_Special_Chest::InputDisable()
{
  // The effect may be missing: the focus is what the ball waits at.
  if (IsGlowRunning() || GetGameState().m_UseFocus.m_pFocus == this)
    OnBallLeave(nullptr, nullptr);
  // Hidden is only a run-time flag, but m_uCollected is saved, so Create later treats a disabled
  // chest as an opened one.
  m_uRuntimeFlags |= kObjectFlagHidden;
  m_uCollected = 1;
}

void CObject_Special_Chest::InputUnlock()
{
  if (!m_bLocked || m_uCollected)
    return;
  // Set before the press, or the lock test in OnUsePress would play the fail. It also makes a
  // second "unlock" return early until "enable" clears it.
  m_uCollected = 1;
  OnUsePress();
}

// Runs once the lid has visibly opened, so the loot and whatever listens to "onopen" match the
// picture.
void CObject_Special_Chest::OpenMoment(uint64_t)
{
  StartFxOn(m_OpenFxInstance, *this);
  m_bGlowStopped = true;
  if (m_OpenTopFx.m_spFx)
    SpawnFx(m_OpenTopFx.m_spFx.get(), CVector3{static_cast<float>(m_iX), static_cast<float>(m_iY), 0.0f},
            GetLayerKey(), false, 0, false, true);
  ++m_iOpened;
  FireOutput("onopen", 0, 0, nullptr);
}

bool CObject_Special_Chest::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // Opening also sets m_iDisabled, so the flag alone is not enough: a disabled chest that was
  // never opened is left out, an opened one still shows. The editor shows both when selected or in
  // its layer and logic views.
  if (m_iDisabled && !m_uCollected)
  {
    const bool editView = g_GameServices.m_bEditorEnabled &&
                          (IsEditSelected() || context.m_iViewMode == kEditViewModeLayers ||
                           context.m_iViewMode == kEditViewModeLogic);
    if (!editView)
      return false;
  }
  return SquareMeetsView(context, kChestVisibleHalf);
}

void CObject_Special_Chest::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const uint32_t flags = context.m_uCategoryMask;
  if ((flags & kDrawMaskIntoImage) && !(flags & 0x88000u))
    return;
  std::vector<CImageD3D*>& images = *context.m_plScratchImages;
  // Everything but the use effect hangs on this point, 26 pixels above the object's position; the
  // use effect is placed 50 above.
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY) - kChestLift};
  const CDrawParams params = GetPropTintParams(*this, context, 0);

  // With neither a hold nor a queued one-shot there is no pose to draw.
  if (m_Anim.IsUsable() && (m_Anim.m_Queue.m_iHold >= 0 || !m_Anim.m_Queue.m_lEntries.empty()))
  {
    const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
    // Worked out once and tested twice, so Begin and End of the highlight stay paired around the
    // lid.
    const bool highlight = glow != 0 && !(flags & kDrawMaskIntoImage);
    // The highlighted area is the 170 pixel square around the drawing point, 85 to each side.
    if (highlight)
      m_Highlight.Begin(CFloatRect{at.x - kChestScale * 0.5f, at.y - kChestScale * 0.5f, at.x + kChestScale * 0.5f,
                                   at.y + kChestScale * 0.5f},
                        context.m_Camera, kHighlightGrowth);
    CPosAngle transform;
    transform.x = at.x;
    transform.y = at.y;
    transform.angle = 0.0f;
    DrawAnimObject(m_Anim.m_Queue, images, *m_Anim.m_spAnim, transform, kChestScale, GameClock(), params,
                   m_iFlipped != 0);
    if (highlight)
      m_Highlight.End(images, context.m_Camera, params, glow);
  }
  // The loot rises out of the open chest, over it.
  if (m_OpenFxInstance.IsLive(GetGameState().GetGameClockFrames()))
    m_OpenFxInstance.UpdateAndDraw(images, FxTransform{-at.x, -at.y, 1.0f, 0.0f}, GameClock(), false);

  DrawUseFx(context, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY) - kGlowLift});
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeChest(CObjectDef& def)
{
  // The casts turn chest methods into handlers of the base type, so this may only describe kinds
  // whose objects are chests or derive from it.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject_Special_Chest::InputEnable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject_Special_Chest::InputDisable), 0);
  def.AddInput("unlock", static_cast<ObjectPlainHandler>(&CObject_Special_Chest::InputUnlock), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onopen"));
}

void DescribeLootSpawner(CObjectDef& def)
{
  // As with the chest, the cast handler is valid only on objects of the loot spawner's class.
  def.AddInput("open", static_cast<ObjectPlainHandler>(&CObject_Point_LootSpawner::InputOpen), 0);
  def.m_lOutputs.push_back(MakeNameEntry("onimpulse"));
}
