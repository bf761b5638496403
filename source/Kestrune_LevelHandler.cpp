// The level handler: requests, activation, the hand-over of the ball between
// levels, streaming over the world map, precaching, unloading and the debug
// picture of the levels it holds.
#include "Kestrune_LevelHandler.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <string>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "ScreenComposite.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/FontBase.h"
#include "Vantro/Image.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Str.h"
#include "Vantro/Thread.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr int32_t kKindRailNode = 8;
constexpr int32_t kHeroStateHang = 2;
constexpr int32_t kHeroStateGrab = 8;
constexpr int64_t kRequestDistanceSq = kStreamRequestDistance * kStreamRequestDistance;
constexpr int64_t kResetDistanceSq = kStreamResetDistance * kStreamResetDistance;
constexpr int64_t kDropDistanceSq = kStreamDropDistance * kStreamDropDistance;
// Zoom of an empty camera stack per pixel of render height.
constexpr float kDefaultZoomPerHeight = 0.00125f;

CGameState& State() { return GetGameState(); }
CLevel* CurrentLevel() { return State().m_spCurrentLevel.get(); }
CKestrune_ResourceHandler* Handler() { return g_GameServices.m_pResourceHandler; }
float RenderWidth() { return static_cast<float>(g_GameServices.m_iDisplayWidth); }
float RenderHeight() { return static_cast<float>(g_GameServices.m_iDisplayHeight); }

// The world map takes its stored state, but what the set-up of a level of
// its areas found done stays done: either copy may lack what the other
// holds, and a done-set only ever grows.
void RestoreMapKeepingDoneSets(CLevel& map, CLevel& activated)
{
  // A copy by value of an area's done-sets, taken before the restore below can overwrite the
  // originals.
  struct CKept
  {
    CObject_Map_Area* m_pArea = nullptr;
    std::vector<int32_t> m_alSets[MapDoneSet_Count];
  };
  std::vector<std::shared_ptr<CLevel>> levels;
  if (CKestrune_ResourceHandler* handler = Handler())
    handler->GetLoadedLevels(levels);
  std::vector<CKept> kept;
  // Held from the first copy to the last merge, so no other holder of this lock can add an id in
  // between, which the restore would then drop.
  std::lock_guard<std::recursive_mutex> lock(GetProgressLock());
  // Copies an area's sets once, even if several levels share the area, and only when the level
  // belongs to this map and has at least been set up.
  auto keep = [&](const CLevel& level) {
    CObject_Map_Area* area = level.m_pMapArea;
    if (!area || level.m_spMapLevel.get() != &map || level.m_iActivityState < kLevelSetUp)
      return;
    for (const CKept& each : kept)
      if (each.m_pArea == area)
        return;
    CKept& entry = kept.emplace_back();
    entry.m_pArea = area;
    for (int set = 0; set < MapDoneSet_Count; ++set)
      entry.m_alSets[set] = area->m_alDoneSets[set];
  };
  // Passed by itself as well, so its area counts even without a handler or when the handler's list
  // lacks it; the duplicate test in keep drops a second visit.
  keep(activated);
  for (const std::shared_ptr<CLevel>& level : levels)
    keep(*level);
  GetGameState().m_SaveState.RestoreLevelState(map);
  for (const CKept& each : kept)
  {
    for (int set = 0; set < MapDoneSet_Count; ++set)
    {
      std::vector<int32_t>& done = each.m_pArea->m_alDoneSets[set];
      // A union that keeps the restored order: kept {3, 7} merged into restored {3, 5} gives {3,
      // 5, 7}.
      for (int32_t id : each.m_alSets[set])
        if (std::find(done.begin(), done.end(), id) == done.end())
          done.push_back(id);
    }
  }
}

CVector2 Pixels(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

CObject_Ball* AsBall(CObject* object)
{
  return object && object->m_iKind == ObjectKind_Ball ? dynamic_cast<CObject_Ball*>(object) : nullptr;
}

// The ball's position in pixels: its body, else its stored place.
CVector2 BallPosition(const CObject& ball)
{
  if (ball.m_pBody)
    return Pixels(ball.m_pBody->GetPosition());
  return CVector2{static_cast<float>(ball.m_iX), static_cast<float>(ball.m_iY)};
}

CIntRect Grow(const CIntRect& rect, int32_t by)
{
  return CIntRect{rect.left - by, rect.top - by, rect.right + by, rect.bottom + by};
}

CIntRect Offset(const CIntRect& rect, const CIntPair& by)
{
  return CIntRect{rect.left + by.x, rect.top + by.y, rect.right + by.x, rect.bottom + by.y};
}

// Capped rather than wrapped: beyond 46340 pixels the square no longer fits 32 bits, and a wrapped
// value could rank the farthest level as the nearest.
int32_t PriorityOf(int64_t distanceSq) { return static_cast<int32_t>(std::min<int64_t>(distanceSq, INT32_MAX)); }

CVector2 Unit(const CVector2& v)
{
  const float length = std::sqrt(v.x * v.x + v.y * v.y);
  return length > 0.0f ? CVector2{v.x / length, v.y / length} : CVector2{};
}

float Dot(const CVector2& a, const CVector2& b) { return a.x * b.x + a.y * b.y; }

// The editor's level follows, with nothing selected and the toolbar rebuilt.
void SetEditorLevel(CLevel* level)
{
  CEdit* edit = g_GameServices.m_pEdit;
  if (!edit)
    return;
  // The level left may be gone: SwitchLevel already took its marks off,
  // and nothing of it may be resolved in the new one.
  edit->m_pLevel = level;
  edit->m_Selection = CEditSelection();
  edit->m_SecondSelection = CEditSelection();
  edit->m_lRelatedMarks.clear();
  edit->DeselectAll(false);
}

// The references the last frame's drawing kept alive go before levels change.
void ReleaseFrameReferences()
{
  if (g_pKestrune)
    g_pKestrune->m_ScreenComposite.ReleaseFrameRefs();
}

// A rail link's two node ids, "node_l" then "node_r"; none for other kinds.
CIntPair RailLinkNodes(const CObject& link)
{
  if (const auto* base = dynamic_cast<const CObject_LinkBase*>(&link))
    return CIntPair{base->m_iNodeL, base->m_iNodeR};
  return CIntPair{0, 0};
}

// The node at the link's other end from the node; the first end, with an
// assertion, when the link does not end at the node.
CObject* FarNode(const CLevel& level, const CObject& link, const CObject& node)
{
  const CIntPair ends = RailLinkNodes(link);
  if (ends.x == node.m_iId)
    return level.FindById(ends.y, true);
  if (ends.y == node.m_iId)
    return level.FindById(ends.x, true);
  ReportAssert("source/Kestrune_ObjectLink", 64);
  return level.FindById(ends.x, true);
}


CRectF ToScreen(const CIntRect& rect, float viewX, float viewY, float zoom)
{
  // Scales first and then takes off the view, so viewX and viewY are in zoomed pixels: left 100 at
  // zoom 2 with viewX 50 lands at 150.
  return CRectF{static_cast<float>(rect.left) * zoom - viewX, static_cast<float>(rect.top) * zoom - viewY,
                static_cast<float>(rect.right) * zoom - viewX, static_cast<float>(rect.bottom) * zoom - viewY};
}

CRectF GrowF(const CRectF& rect, float by) { return CRectF{rect.left - by, rect.top - by, rect.right + by, rect.bottom + by}; }

// The world-map area object of the level: its own, else the map's area
// named like it; null when neither exists.
CObject* FindAreaOfLevel(const CLevel& level, const CLevel& map)
{
  if (level.m_pMapArea && level.m_spMapLevel.get() == &map)
  {
    if (CObject* own = map.FindById(level.m_pMapArea->m_iId, true))
      return own;
  }
  return map.FindMapAreaByName(level.m_sName.c_str());
}
} // namespace

// Squared gap between two rectangles; an axis on which they overlap or touch adds 0. Gaps of 30
// and 40 pixels give 900 + 1600 = 2500. The coordinates are widened before the subtraction so that
// it cannot overflow 32 bits.
int64_t RectDistanceSq64(const CIntRect& a, const CIntRect& b)
{
  int64_t dx = 0;
  if (b.right < a.left)
    dx = int64_t(a.left) - b.right;
  else if (a.right < b.left)
    dx = int64_t(b.left) - a.right;
  int64_t dy = 0;
  if (b.bottom < a.top)
    dy = int64_t(a.top) - b.bottom;
  else if (a.bottom < b.top)
    dy = int64_t(b.top) - a.bottom;
  return dx * dx + dy * dy;
}

CMapAreaFields ReadMapAreaFields(const CObject& area)
{
  CMapAreaFields fields;
  const auto* typed = dynamic_cast<const CObject_Map_Area*>(&area);
  if (!typed)
    return fields;
  fields.m_sLevel = typed->m_sLevel;
  fields.m_LocalCenter = typed->m_LocalCenter;
  fields.m_bManualLoading = typed->m_bManualLoading;
  fields.m_lBeelines.reserve(typed->m_lBeelines.size());
  for (const CMapBeelineEntry& entry : typed->m_lBeelines)
    fields.m_lBeelines.push_back(
        CMapBeeline{CIntPair{entry.m_iX, entry.m_iY}, static_cast<uint32_t>(entry.m_iStyle), entry.m_iSequence});
  return fields;
}

// The texture counter is read through uint32_t, so a count past 2 GiB, negative as a signed 32-bit
// number, still adds instead of subtracting.
int64_t CLevelHandler::GetImageMemoryInUse()
{
  // Both counters in 64 bits: their 32-bit sum wraps above 4 GiB.
  return ImageLiveBytes() + static_cast<int64_t>(static_cast<uint32_t>(g_Renderer.m_iTextureBytes));
}

CLevelHandler& GetLevelHandler()
{
  static CLevelHandler s_Handler;
  return s_Handler;
}

// Spawns the main ball at the level's default spawner, or at the middle of the bounds when there
// is none. The ball goes into the level the spawner points to, not simply into the argument. The
// result is null when nothing was spawned or AsBall does not accept it.
CObject_Ball* SpawnStartBall(CLevel& level)
{
  // Half the extent plus the minimum: bounds from -100 to 300 give 200 - 100 = 100.
  const CVector2 centre{static_cast<float>(level.m_iMaxX - level.m_iMinX) * 0.5f + static_cast<float>(level.m_iMinX),
                        static_cast<float>(level.m_iMaxY - level.m_iMinY) * 0.5f + static_cast<float>(level.m_iMinY)};
  CObject* spawner = level.FindDefaultBallSpawner(centre);
  CObject* ball = nullptr;
  if (spawner && spawner->m_pLevel)
  {
    const CVector2 at{static_cast<float>(spawner->m_iX), static_cast<float>(spawner->m_iY)};
    ball = spawner->m_pLevel->SpawnBall(at, spawner, BallStyle_Main, true);
    CObject_BallSpawner* ballSpawner = dynamic_cast<CObject_BallSpawner*>(spawner);
    if (ball && ball->m_iKind == ObjectKind_Ball && ballSpawner)
      ballSpawner->OnBallSpawned(*static_cast<CObject_Ball*>(ball));
    CGameState& state = GetGameState();
    state.m_Hero.m_iGroundContactTime = state.m_iTickCounter;
    state.m_Hero.PlayJumpOut();
  }
  else
    ball = level.SpawnBall(centre, nullptr, BallStyle_Main, true);
  return AsBall(ball);
}

// Forgets a pending move and releases the levels these lists keep. m_lNearbyLevels stays: the
// streaming pass trims it by distance, or clears it when the level has no map.
void CLevelHandler::Reset()
{
  m_spPendingLevel.reset();
  m_bTransfer = false;
  m_lHeldLevels.clear();
  m_lTelescopeLevels.clear();
  m_lTargetLevels.clear();
  m_lMoveRequests.clear();
  m_bStreamingPaused = false;
}

// Starts a level afresh. GetLevel gets a null ball, so there is no transfer and ActivateLevel
// takes the StartInLevel path. With reloadAll the loaded levels are first rebuilt from the save
// state. A level that is not loaded by the end of the waiting loop is made current while it is
// still pending.
void CLevelHandler::LoadLevel(const char* name, bool loadAtOnce, bool reloadAll)
{
  Reset();
  ReleaseFrameReferences();
  CKestrune_ResourceHandler* handler = Handler();
  // A registered level of that name stays alive until the level is current.
  std::shared_ptr<CResourceBase> hold = handler ? handler->Find(kKindLevel, name, 0, false) : nullptr;

  if (reloadAll && handler)
  {
    std::vector<std::shared_ptr<CLevel>> levels;
    handler->GetLoadedLevels(levels);
    // The world maps first: a map's stored state read after a level's
    // set-up would drop what that set-up found done.
    std::vector<const CLevel*> maps;
    for (const std::shared_ptr<CLevel>& level : levels)
      if (level->m_spMapLevel)
        maps.push_back(level->m_spMapLevel.get());
    std::stable_partition(levels.begin(), levels.end(), [&](const std::shared_ptr<CLevel>& level) {
      return std::find(maps.begin(), maps.end(), level.get()) != maps.end();
    });
    for (const std::shared_ptr<CLevel>& level : levels)
    {
      // A failed level has nothing to rebuild.
      if (!level->WaitUntilLoaded())
        continue;
      // The running level is left before its runtime state is torn down. The stored state goes in
      // between the reset and SetUp, so that the reset does not wipe it and the set-up builds on
      // it.
      if (level.get() == CurrentLevel())
        level->Leave();
      level->ResetRuntime();
      GetGameState().m_SaveState.RestoreLevelState(*level);
      level->SetUp();
    }
  }
  else if (CLevel* current = CurrentLevel(); current && current->m_iActivityState == kLevelCurrent)
    current->Leave();

  // GetLevel may already have activated a level that was loaded, which the kLevelCurrent test
  // below catches; a second ActivateLevel would find nothing pending and assert.
  const std::shared_ptr<CLevel> level = GetLevel(name, CIntPair{0, 0}, nullptr, loadAtOnce);
  if (!level)
  {
    CKestrune::ShowError("Failed to load level %s", name ? name : "");
    return;
  }
  m_bLevelLoadFrame = true;
  if (level->m_iActivityState == kLevelCurrent)
    return;
  for (int look = 1; look <= kLoadLevelLooks; ++look)
  {
    if (level->GetLoadState() == kResourceLoaded)
    {
      ActivateLevel();
      return;
    }
    // A level that failed will not load by waiting.
    if (level->GetLoadState() == kResourceFailed)
      break;
    if (look < kLoadLevelLooks)
      SleepMs(kLoadLevelSleepMs);
  }
  // Current while it still loads; the update step activates it once loaded.
  SetCurrentLevel();
}

// Finds or requests a level and makes it the pending one. With a ball, the state of ball, trail,
// rail and hero is copied now, because activation may come only once loading ends. The offset is
// where the new level's origin lies in the old level's pixels: a ball at x 1000 with offset 800
// arrives at 200. A level already loaded goes to ActivateLevel before this returns.
std::shared_ptr<CLevel> CLevelHandler::GetLevel(const char* name, const CIntPair& offset, CObject* ball,
                                                bool loadAtOnce)
{
  const std::string levelName = name ? name : "";
  CKestrune_ResourceHandler* handler = Handler();
  std::shared_ptr<CLevel> level;
  // With the editor on, a name that has a level.json under data/fx is taken as an effect level,
  // ahead of the ordinary lookup.
  if (g_GameServices.m_bEditorEnabled && FileOpensForReading(("data/fx/" + levelName + "/level.json").c_str()))
    level = GetLevelFxResource(handler, levelName.c_str());
  else
    level = GetLevelResource(handler, levelName.c_str(), loadAtOnce);

  CObject_Ball* pinball = AsBall(ball);
  if (ball)
  {
    m_lMoveRequests.push_back(CMoveRequest{levelName, offset, ball});
    CKestrune_Bo& hero = State().m_Hero;
    if (hero.m_iState == kHeroStateGrab)
    {
      // Box2D creates and destroys nothing in a world locked by its step, so the hero's change of
      // state then waits as a pending one.
      const bool locked = ball->m_pLevel && ball->m_pLevel->IsWorldLocked();
      if (locked)
        hero.m_iPendingState = kHeroStateHang;
      else if (pinball)
        hero.EnterHang(*pinball);
    }
    const CVector2 shift{static_cast<float>(offset.x), static_cast<float>(offset.y)};
    if (ball->m_pBody)
    {
      m_BallState = GetBodyState(ball->m_pBody);
      m_BallVelocityMetres = ball->m_pBody->GetLinearVelocity();
    }
    else
    {
      m_BallState = CBodyState();
      m_BallState.m_Position = BallPosition(*ball);
      m_BallVelocityMetres = b2Vec2(0.0f, 0.0f);
    }
    m_BallState.m_Position = CVector2{m_BallState.m_Position.x - shift.x, m_BallState.m_Position.y - shift.y};
    m_BallState.m_bSet = true;
    if (pinball)
      m_BallTrail.CopyFrom(pinball->m_Trail);
    else
      m_BallTrail.Reset(m_BallState.m_Position);
    m_BallTrail.Offset(CVector2{-shift.x, -shift.y});
    GetHero().CaptureTransfer(m_HeroTransfer);
    CKestrune_Bo::OffsetTransfer(m_HeroTransfer, CVector2{-shift.x, -shift.y});
    m_LevelOffset = shift;
    m_bTransfer = true;
  }
  else
  {
    // Clears the transfer of an earlier request, which ActivateLevel would otherwise spawn a ball
    // from.
    m_bTransfer = false;
    m_spPendingLevel.reset();
  }

  m_spPendingLevel = level;
  CLevel* current = CurrentLevel();
  // Set only for a ball moving into a different level. LoadLevel passes no ball and does its own
  // leaving.
  m_bLeavePrevious = ball && current && current != level.get();
  m_bOnRail = pinball && pinball->m_bOnRail;
  if (m_bOnRail)
  {
    m_Rail = pinball->m_Rail;
    m_iRailMaterial = pinball->m_iRailMaterial;
  }
  if (current && current->m_iActivityState == kLevelCurrent && handler)
    handler->InitLoadedLevels(m_spPendingLevel.get());
  if (m_spPendingLevel && m_spPendingLevel->GetLoadState() == kResourceLoaded)
    ActivateLevel();
  return level;
}

// Switches the game and the editor to the pending level; a null pending level leaves none current.
// LoadLevel may call this while the level still loads, and ActivateLevel then calls it again.
// Clearing m_bLeavePrevious keeps the previous level from being left and stored twice.
void CLevelHandler::SetCurrentLevel()
{
  CLevel* current = CurrentLevel();
  if (current && m_bLeavePrevious)
  {
    current->Leave();
    State().m_SaveState.StoreLevelState(*current);
    m_bLeavePrevious = false;
  }
  State().SwitchLevel(m_spPendingLevel);
  SetEditorLevel(m_spPendingLevel.get());
}

// Brings a loaded pending level into play. What depends on the old ball, the splash and the slugs'
// fixtures, is handled before SetCurrentLevel, as the old level is left there. Then the new level
// is started, gets its ball, is activated and entered, and the transfer is cleared last. If one of
// the first two checks fails, the pending level and the transfer stay as they were.
void CLevelHandler::ActivateLevel()
{
  if (!m_spPendingLevel || m_spPendingLevel->GetLoadState() != kResourceLoaded)
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  // A level that loaded without its set-up has no world to play in: it
  // stays pending rather than get a ball without a body.
  if (m_spPendingLevel->m_iActivityState < kLevelSetUp)
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  // 1. The ball leaving splashes in its new level when it is in water now.
  bool splash = false;
  if (CLevel* current = CurrentLevel())
  {
    if (CObject_Ball* ball = AsBall(current->m_pMainBall))
      splash = ball->m_iWaterCount > 0;
  }
  if (!m_bTransfer)
    State().ResetForLevel();

  // 3. Slugs riding the ball let go of its old body, keeping their explosions.
  int32_t explodeFrames[kSlugSlotCount] = {};
  {
    CLevel* current = CurrentLevel();
    b2Body* oldBody = current && current->m_pMainBall ? current->m_pMainBall->m_pBody : nullptr;
    CSlugOnBallSlot* slots = GetSlugSlots();
    for (int i = 0; i < kSlugSlotCount; ++i)
    {
      CSlugOnBallSlot& slot = slots[i];
      if (!slot.m_spSlug)
        continue;
      const bool onBall = oldBody && ((slot.m_apFixtures[0] && slot.m_apFixtures[0]->GetBody() == oldBody) ||
                                      (slot.m_apFixtures[1] && slot.m_apFixtures[1]->GetBody() == oldBody));
      if (onBall)
      {
        // Only fixtures on the old body are destroyed, but both pointers are cleared, so the slot
        // keeps no fixture of a level about to be left.
        for (b2Fixture*& fixture : slot.m_apFixtures)
        {
          if (fixture && fixture->GetBody() == oldBody)
            oldBody->DestroyFixture(fixture);
          fixture = nullptr;
        }
      }
      explodeFrames[i] = slot.m_spSlug->GetExplodeFrame();
    }
  }

  SetCurrentLevel();
  const std::shared_ptr<CLevel> level = State().m_spCurrentLevel;
  if (!level)
    return;
  // Only on a fresh start: when a ball crosses over, the map keeps its running state.
  if (!m_bTransfer && level->m_spMapLevel)
    RestoreMapKeepingDoneSets(*level->m_spMapLevel, *level);
  SetEditorLevel(level.get());
  CKestrune_UI& ui = GetKestruneUI();
  ui.m_iState = 0;
  ui.m_pWaitingScript = nullptr;
  ui.m_pDialogScript = nullptr;
  // A level goes from set up to started to active. A neighbour that was running already skips
  // Start here and Activate below and is just entered.
  if (level->m_iActivityState == kLevelSetUp)
    level->Start();

  if (m_bTransfer)
    SpawnHandedOverBall(*level, splash, explodeFrames);
  else
    StartInLevel(*level);

  if (level->m_iActivityState == kLevelStarted)
    level->Activate();
  if (CObject_Ball* ball = AsBall(level->m_pMainBall); ball && ball->m_bOnRail && !ball->m_uRollingId)
    ball->StartRollingSound();
  level->Enter();
  m_bTransfer = false;
  m_spPendingLevel.reset();
}

// Gives up a pending level that failed to load, and returns true if it did. The flags GetLevel set
// go with it: an m_bLeavePrevious left standing would make the next SetCurrentLevel leave and
// store the level still being played.
bool CLevelHandler::DropFailedPendingLevel()
{
  if (!m_spPendingLevel || m_spPendingLevel->GetLoadState() != kResourceFailed)
    return false;
  const CLevel* current = CurrentLevel();
  LogPrintF("Level '%s' failed to load: staying in '%s'", true, m_spPendingLevel->m_sName.c_str(),
            current ? current->m_sName.c_str() : "");
  m_spPendingLevel.reset();
  m_bTransfer = false;
  m_bLeavePrevious = false;
  m_bOnRail = false;
  return true;
}

// Puts the captured ball, slugs, hero and camera into the new level. The array reference ties its
// length to kSlugSlotCount: the caller's array must have exactly two entries or the call does not
// compile.
void CLevelHandler::SpawnHandedOverBall(CLevel& level, bool splash, const int32_t (&explodeFrames)[2])
{
  CObject_Ball* ball = AsBall(level.SpawnBall(m_BallState.m_Position, nullptr, BallStyle_Main, true));
  if (ball)
  {
    ball->m_bSplashSuppressed = splash ? 1 : 0;
    SetBodyState(m_BallState, ball->m_pBody);
    // Set after SetBodyState, so the velocity copied in metres is the one that holds. Static
    // bodies are skipped, as Box2D ignores a velocity on them.
    if (ball->m_pBody && ball->m_pBody->GetType() != b2_staticBody)
      ball->m_pBody->SetLinearVelocity(m_BallVelocityMetres);
    CSlugOnBallSlot* slots = GetSlugSlots();
    for (int i = 0; i < kSlugSlotCount; ++i)
    {
      // The slug returns at the angle it had on the old ball, with the explosion frame noted for
      // its slot.
      if (slots[i].m_spSlug)
        slots[i].m_spSlug->AttachToBall(*ball, slots[i].m_spSlug->m_fAngleOnBall, explodeFrames[i]);
    }
    ball->m_Trail.CopyFrom(m_BallTrail);
  }
  GetHero().PlaceOnActivate(m_HeroTransfer);
  // The save state's trail points are world-map pixels, the same in every
  // level of the map: they stay as they are.
  if (ball && m_bOnRail)
    RecaptureRail(level, *ball);

  // The camera follows into the new level's pixels; views are zoomed pixels.
  CGameCamera& camera = State().m_Camera;
  auto shift = [&](CVector3& view) {
    // The offset is in world pixels, so it is scaled by the zoom in z: offset 800 at zoom 0.5
    // moves the view by 400. Ball and view shift alike, so the picture does not jump.
    view.x -= view.z * m_LevelOffset.x;
    view.y -= view.z * m_LevelOffset.y;
  };
  shift(camera.m_Follow);
  shift(camera.m_View);
  if (g_GameServices.m_bEditorEnabled && camera.m_bEditorActive)
    shift(camera.m_EditorView);

  const CVector2 p = level.m_pMainBall ? BallPosition(*level.m_pMainBall) : m_BallState.m_Position;
  if (CObject* bound = level.FindCameraBoundAt(p, nullptr))
    bound->ActivateCamera();
  else
    level.ActivateDefaultCamera(p);
  // The editor's background scrolls from this centre on, in the new
  // level's pixels: it does not jump by the level offset.
  if (g_GameServices.m_bEditorEnabled && g_GameServices.m_pEdit)
  {
    CVector3 view{0.0f, 0.0f, 1.0f};
    camera.GetView(view, true);
    g_GameServices.m_pEdit->SetViewCentre(view);
  }
}

// Puts the ball back on a rail in the new level, whose links are other objects than the old one's.
// It takes the rail node nearest to the handed-over position, then whichever of its first two
// links lies ahead of the ball, and last the direction along that link.
void CLevelHandler::RecaptureRail(CLevel& level, CObject_Ball& ball)
{
  CObject_NodeBase* nearest = nullptr;
  float bestSq = 0.0f;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    if (object->m_iKind != kKindRailNode)
      continue;
    auto* node = dynamic_cast<CObject_NodeBase*>(object.get());
    if (!node)
      continue;
    const float dx = static_cast<float>(node->m_iX) - m_BallState.m_Position.x;
    const float dy = static_cast<float>(node->m_iY) - m_BallState.m_Position.y;
    const float distanceSq = dx * dx + dy * dy;
    if (!nearest || distanceSq < bestSq)
    {
      nearest = node;
      bestSq = distanceSq;
    }
  }
  if (!nearest || nearest->m_lLinks.empty() || !nearest->m_lLinks[0])
  {
    // The body state brought the riding mask, which meets almost nothing.
    ball.Release(false);
    return;
  }
  const CVector2 direction = Unit(m_BallState.m_Velocity);
  CObject* link = nearest->m_lLinks[0];
  if (nearest->m_lLinks.size() > 1 && nearest->m_lLinks[1])
  {
    CObject* firstFar = FarNode(level, *nearest->m_lLinks[0], *nearest);
    CObject* secondFar = FarNode(level, *nearest->m_lLinks[1], *nearest);
    if (firstFar && secondFar)
    {
      // Points from the first link's far end to the second's. With the far ends at x 0 and 200 and
      // the ball moving right, the dot product is 1 and the second link is taken. A ball at rest
      // gives 0 and stays with the first.
      const CVector2 along = Unit(CVector2{static_cast<float>(secondFar->m_iX - firstFar->m_iX),
                                           static_cast<float>(secondFar->m_iY - firstFar->m_iY)});
      if (Dot(direction, along) > 0.0f)
        link = nearest->m_lLinks[1];
    }
  }
  ball.m_Rail = m_Rail;
  ball.m_iRailMaterial = m_iRailMaterial;
  ball.Capture();
  ball.SetHolder(link);
  const CIntPair ends = RailLinkNodes(*link);
  const CObject* first = level.FindById(ends.x, true);
  const CObject* second = level.FindById(ends.y, true);
  // Forward means from the second end towards the first: with the first at x 300 and the second at
  // 100, a ball moving right gets 1. If either end is missing the direction stays 0.
  bool forward = false;
  if (first && second)
    forward = Dot(direction, Unit(CVector2{static_cast<float>(first->m_iX - second->m_iX),
                                           static_cast<float>(first->m_iY - second->m_iY)})) > 0.0f;
  ball.m_bRailDirection = forward ? 1 : 0;
}

// Fresh start without a transfer: spawns the ball, writes a save the editor has pending, and sets
// the camera straight onto the ball instead of letting it travel there.
void CLevelHandler::StartInLevel(CLevel& level)
{
  CObject_Ball* ball = SpawnStartBall(level);
  if (g_GameServices.m_bEditorEnabled && State().m_SaveState.m_bPendingSave)
  {
    CSaveState& save = State().m_SaveState;
    save.m_Progress.m_sLevel = level.m_sName;
    save.m_Progress.m_iSpawner = -1;
    save.Save();
    State().m_SaveState.m_bPendingSave = false;
  }
  CGameCamera& camera = State().m_Camera;
  const CVector2 p = ball ? BallPosition(*ball) : CVector2{};
  if (camera.m_lStack.empty())
    level.ActivateDefaultCamera(p);

  const float width = RenderWidth();
  const float height = RenderHeight();
  CObject* bottom = camera.m_lStack.empty() ? nullptr : camera.m_lStack.front().m_pObject;
  // The bottom stack entry gives the zoom. With an empty stack a render height of 1080 gives 1080
  // * 0.00125 = 1.35.
  const float zoom = bottom ? bottom->GetCameraZoom() : height * kDefaultZoomPerHeight;
  // Centres the ball: x 1000 at zoom 1.35 on a width of 1920 gives 1350 - 960 = 390. Without a
  // ball the view centres on the origin.
  CVector3 view{p.x * zoom - width * 0.5f, p.y * zoom - height * 0.5f, zoom};
  CCameraObject* constraint = bottom ? GetCameraObject(bottom) : nullptr;
  if (constraint)
    constraint->ConstrainView(view, p, false);
  camera.m_View = view;
  camera.m_Follow = view;
  if (constraint)
    constraint->ConstrainView(camera.m_View, p, true);
  camera.m_bEditorActive = false;
}

// Returns an area's fields from a cache that is rebuilt when the map or its list of areas changes.
// The reference is short-lived: the next call may refill the cache or overwrite m_EditFields, so a
// caller that goes on to ask about another area must copy first, as PrecacheBeelines does.
const CMapAreaFields& CLevelHandler::GetAreaFields(const CLevel& mapLevel, CObject& area)
{
  if (!g_GameServices.m_bEditorEnabled)
  {
    bool valid = m_pCachedMap == &mapLevel && m_lAreaCache.size() == mapLevel.m_lMapAreas.size();
    for (size_t i = 0; valid && i < m_lAreaCache.size(); ++i)
      valid = m_lAreaCache[i].m_pArea == mapLevel.m_lMapAreas[i];
    if (!valid)
    {
      m_pCachedMap = &mapLevel;
      m_lAreaCache.clear();
      for (CObject* each : mapLevel.m_lMapAreas)
        m_lAreaCache.push_back(CAreaCacheEntry{each, ReadMapAreaFields(*each)});
    }
    for (const CAreaCacheEntry& entry : m_lAreaCache)
    {
      if (entry.m_pArea == &area)
        return entry.m_Fields;
    }
  }
  // With the editor the areas change under it: read afresh.
  m_EditFields = ReadMapAreaFields(area);
  return m_EditFields;
}

CIntRect CLevelHandler::PlaceAreaLevel(const CObject& area, const CIntPair& mapOffset) const
{
  return Offset(GetMapAreaLevelRect(area), mapOffset);
}

bool CLevelHandler::IsNearby(const CObject* area) const
{
  return std::any_of(m_lNearbyLevels.begin(), m_lNearbyLevels.end(),
                     [&](const CLevelEntry& entry) { return entry.m_pArea == area; });
}

// One pass of streaming around the view: request near levels, reset or drop far ones, refresh the
// priorities, and free the farthest if image memory is over the limit. An entry in m_lNearbyLevels
// holds a reference to its level, and erasing the entry gives up just that reference.
void CLevelHandler::UpdateLevelStreaming()
{
  CLevel* current = CurrentLevel();
  if (!current)
  {
    ReportAssert("source/Kestrune_LevelHandler", 198);
    return;
  }
  CLevel* map = current->m_spMapLevel.get();
  if (!map)
  {
    m_lNearbyLevels.clear();
    m_lHeldLevels.clear();
    return;
  }
  // Read before this pass requests or drops anything. It decides whether the limit is acted on,
  // and is the first figure in the log line.
  const int64_t memory = m_pfnImageMemory();
  const CIntPair offset = GetLevelMapOffset(current);
  m_lNearbyLevels.reserve(map->m_lMapAreas.size());
  CKestrune_ResourceHandler* handler = Handler();
  CGameState& state = State();

  if (!state.m_bCannonRide && !m_bStreamingPaused)
  {
    // While an input session records or plays, a neighbour is loaded before
    // the frame goes on: the frame it joins the world at must not depend on
    // the loader thread's speed, or the session would not play back the
    // world it recorded.
    const bool loadAtOnce = g_pKestrune && g_pKestrune->m_InputRecording.m_iState != -2;
    // The grown rectangle is a coarse first choice that includes its corners. The distance test
    // below cuts those off: 0.8 of the request distance on both axes is inside the box but 1.13 of
    // it away.
    m_lCandidates.clear();
    current->FindMapAreasOverlapping(Grow(m_ViewRect, static_cast<int32_t>(kStreamRequestDistance)), m_lCandidates);
    for (CObject* area : m_lCandidates)
    {
      if (IsNearby(area))
        continue;
      const CMapAreaFields& fields = GetAreaFields(*map, *area);
      // An area that names no level has nothing to load.
      if (fields.m_bManualLoading || fields.m_sLevel.empty())
        continue;
      if (RectDistanceSq64(PlaceAreaLevel(*area, offset), m_ViewRect) > kRequestDistanceSq)
        continue;
      m_lNearbyLevels.push_back(CLevelEntry{GetLevelResource(handler, fields.m_sLevel.c_str(), loadAtOnce), area});
    }
  }

  if (!state.m_bControlsLocked && !m_bStreamingPaused)
  {
    // Backwards, so that erasing an entry does not shift those still to be visited.
    for (size_t i = m_lNearbyLevels.size(); i-- > 0;)
    {
      CLevel& level = *m_lNearbyLevels[i].m_spLevel;
      const int64_t distanceSq = RectDistanceSq64(PlaceAreaLevel(*m_lNearbyLevels[i].m_pArea, offset), m_ViewRect);
      level.SetPriority(PriorityOf(distanceSq));
      if (distanceSq > kResetDistanceSq && level.m_bEntered && level.m_iActivityState != kLevelCurrent)
      {
        if (level.m_iActivityState == kLevelActive)
        {
          const CSlugOnBallSlot* slots = GetSlugSlots();
          bool slugLevel = false;
          for (int s = 0; s < kSlugSlotCount; ++s)
            slugLevel = slugLevel || (slots[s].m_spSlug && slots[s].m_spSlug->m_pLevel == &level);
          if (!slugLevel)
          {
            CStopwatch stopwatch;
            stopwatch.Start();
            level.Reload();
            stopwatch.Stop();
            LogPrintF("'%s' reset, %i ms", 1, level.m_sName.c_str(), static_cast<int>(stopwatch.ElapsedMs()));
          }
        }
        else
          ReportAssert("source/Kestrune_LevelHandler", 269);
      }
      // A level still waiting in the queue has not begun to load, so it goes as soon as it is
      // outside the request distance. A precached level is spared this, but not the drop distance.
      const bool queuedFar =
          !level.m_bPrecache && distanceSq > kRequestDistanceSq && level.GetLoadState() == kResourceQueued;
      if (distanceSq > kDropDistanceSq || queuedFar)
        m_lNearbyLevels.erase(m_lNearbyLevels.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  for (const CLevelEntry& entry : m_lTargetLevels)
    entry.m_spLevel->SetPriority(PriorityOf(RectDistanceSq64(PlaceAreaLevel(*entry.m_pArea, offset), m_ViewRect)));

  if (memory > kImageMemoryLimit)
  {
    // The priority is the squared distance, so the sort puts the nearest first and pop_back takes
    // the farthest.
    std::stable_sort(m_lNearbyLevels.begin(), m_lNearbyLevels.end(), [](const CLevelEntry& a, const CLevelEntry& b) {
      return a.m_spLevel->GetPriority() < b.m_spLevel->GetPriority();
    });
    int64_t now = m_pfnImageMemory();
    // Measured again after each removal, because a level that something else still holds frees
    // nothing and the loop must go on to the next. It ends at the limit or with an empty list.
    while (!m_lNearbyLevels.empty() && now > kImageMemoryLimit)
    {
      m_lNearbyLevels.pop_back();
      now = m_pfnImageMemory();
    }
    char before[256];
    char after[256];
    LogPrintF("Hit memory limit, freeing nearby levels %s -> %s", 1, FormatByteSize(before, memory),
              FormatByteSize(after, now));
  }
}

void CLevelHandler::PrecacheLevel(const char* name)
{
  CLevel* current = CurrentLevel();
  if (!current || !current->m_spMapLevel)
  {
    ReportAssert("source/Kestrune_LevelHandler", 406);
    return;
  }
  CObject* area = current->m_spMapLevel->FindMapAreaByName(name);
  if (!area)
  {
    CKestrune::ShowError("Tried to precache level '%s' that does not exist on map", name ? name : "");
    return;
  }
  std::shared_ptr<CLevel> level = GetLevelResource(Handler(), name, false);
  // Set even if the level is listed already, so that the streaming pass does not drop a queued
  // entry for being far.
  level->m_bPrecache = true;
  // Listed once, as the streaming pass lists each area.
  for (const CLevelEntry& entry : m_lNearbyLevels)
  {
    if (entry.m_spLevel == level)
      return;
  }
  m_lNearbyLevels.push_back(CLevelEntry{std::move(level), area});
}

void CLevelHandler::AddLoadedLevel(const std::shared_ptr<CLevel>& level)
{
  if (!level || level->GetLoadState() != kResourceLoaded || !level->m_pMapArea || !level->m_spMapLevel)
    return;
  // Looked up in the map by id so that the entry holds the map's own object, which IsNearby
  // compares by pointer.
  CObject* area = level->m_spMapLevel->FindById(level->m_pMapArea->m_iId, true);
  if (area && !IsNearby(area))
    m_lNearbyLevels.push_back(CLevelEntry{level, area});
}

// Requests the levels that the map's beelines of the given styles point at. Without a map or an
// area of the current level, the old target list stays as it is. A level may be listed more than
// once if several beelines reach it.
void CLevelHandler::PrecacheBeelines(uint32_t styleMask)
{
  CLevel* current = CurrentLevel();
  if (!current || !current->m_pMapArea || !current->m_spMapLevel)
    return;
  CLevel& map = *current->m_spMapLevel;
  const CIntPair offset = GetLevelMapOffset(current);
  std::vector<CLevelEntry> collected;
  std::vector<CObject*> found;
  for (CObject* area : map.m_lMapAreas)
  {
    // Copied: reading another area's fields may refill the cache.
    const CMapAreaFields fields = GetAreaFields(map, *area);
    for (const CMapBeeline& beeline : fields.m_lBeelines)
    {
      if (!(beeline.m_uStyle & styleMask))
        continue;
      // From the area's local pixels to the map and on to the current level: offset -500, beeline
      // 120, area 900 and centre 100 give 420.
      const int32_t x = offset.x + beeline.m_Pos.x + area->m_iX - fields.m_LocalCenter.x;
      const int32_t y = offset.y + beeline.m_Pos.y + area->m_iY - fields.m_LocalCenter.y;
      found.clear();
      current->FindMapAreasOverlapping(
          CIntRect{x - kBeelineHalfWidth, y - kBeelineHalfHeight, x + kBeelineHalfWidth, y + kBeelineHalfHeight}, found);
      for (CObject* target : found)
      {
        const std::string name = GetAreaFields(map, *target).m_sLevel;
        if (!name.empty())
          collected.push_back(CLevelEntry{GetLevelResource(Handler(), name.c_str(), false), target});
      }
    }
  }
  // Swapped at the end, so a level in both lists is still held by the old one while it is
  // requested again, and is not dropped in between.
  m_lTargetLevels.swap(collected);
}

// Takes the level out of the lists, slots and camera entries that hold or point at it. The local
// reference keeps the level alive to the end of the function, although the lists let go of it on
// the way. If no shared_ptr owns the level, the lock is empty and nothing is done.
void CLevelHandler::UnloadLevel(CLevel& level)
{
  const std::shared_ptr<CLevel> keep = std::static_pointer_cast<CLevel>(level.weak_from_this().lock());
  if (!keep)
    return;
  CGameState& state = State();
  if (CKestrune_ResourceHandler* handler = Handler())
    handler->ReleaseMapLevel(level);
  // Cleared whichever level is unloaded, as these pointers may lead into it.
  state.m_pLastMapLevel = nullptr;
  state.m_pMapClipBackground = nullptr;
  state.m_pMapBackground = nullptr;
  state.m_pMapTop = nullptr;
  state.m_pMapClouds = nullptr;
  if (state.m_spCurrentLevel.get() == &level)
  {
    State().SwitchLevel(nullptr);
    SetEditorLevel(nullptr);
  }
  if (state.m_spGlobalSimulationLevel.get() == &level)
    state.m_spGlobalSimulationLevel.reset();
  CSlugOnBallSlot* slots = GetSlugSlots();
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    if (slots[i].m_spSlug && slots[i].m_spSlug->m_pLevel == &level)
    {
      ReportAssert("source/Kestrune_LevelHandler", 551);
      slots[i] = CSlugOnBallSlot();
    }
  }
  // Entries placed by this level's areas go too: the areas go with it.
  auto ofLevel = [&](const CLevelEntry& entry) {
    return entry.m_spLevel.get() == &level || (entry.m_pArea && entry.m_pArea->m_pLevel == &level);
  };
  for (size_t i = m_lHeldLevels.size(); i-- > 0;)
  {
    if (m_lHeldLevels[i].get() == &level)
      m_lHeldLevels.erase(m_lHeldLevels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (size_t i = m_lNearbyLevels.size(); i-- > 0;)
  {
    if (ofLevel(m_lNearbyLevels[i]))
      m_lNearbyLevels.erase(m_lNearbyLevels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (size_t i = m_lTargetLevels.size(); i-- > 0;)
  {
    if (ofLevel(m_lTargetLevels[i]))
      m_lTargetLevels.erase(m_lTargetLevels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::erase_if(m_lTelescopeLevels, [&](const std::shared_ptr<CLevel>& held) { return held.get() == &level; });
  if (m_spPendingLevel.get() == &level)
  {
    m_spPendingLevel.reset();
    m_bTransfer = false;
  }
  if (CKestrune_ResourceHandler* handler = Handler())
  {
    // The resource handler keeps modified levels in a list of its own, which would otherwise go on
    // holding this one.
    std::vector<std::shared_ptr<CLevel>>& kept = handler->m_lModifiedLevels;
    auto found = std::find_if(kept.begin(), kept.end(),
                              [&](const std::shared_ptr<CLevel>& held) { return held.get() == &level; });
    if (found != kept.end())
      kept.erase(found);
  }
  std::vector<CCameraEntry>& stack = state.m_Camera.m_lStack;
  for (size_t i = stack.size(); i-- > 0;)
  {
    // An entry belongs to the level it names, else to its object's level; one with neither has a
    // null owner and stays.
    const CLevel* owner = stack[i].m_spLevel ? stack[i].m_spLevel.get()
                                              : (stack[i].m_pObject ? stack[i].m_pObject->m_pLevel : nullptr);
    if (owner == &level)
      state.m_Camera.RemoveEntry(static_cast<int32_t>(i));
  }
  // The cache holds pointers to the map's areas, which go with the map.
  if (m_pCachedMap == &level)
  {
    m_pCachedMap = nullptr;
    m_lAreaCache.clear();
  }
}

// Releases the held and nearby levels and drops the cameras that belong elsewhere.
// KeepModifiedLevels runs first, while the lists still hold their levels. The target and telescope
// lists are not touched.
void CLevelHandler::UnloadAllExceptCurrent()
{
  if (CKestrune_ResourceHandler* handler = Handler())
    handler->KeepModifiedLevels();
  m_lHeldLevels.clear();
  m_lNearbyLevels.clear();
  CGameState& state = State();
  const CLevel* current = state.m_spCurrentLevel.get();
  std::vector<CCameraEntry>& stack = state.m_Camera.m_lStack;
  for (size_t i = stack.size(); i-- > 0;)
  {
    const CLevel* owner = stack[i].m_spLevel ? stack[i].m_spLevel.get()
                                              : (stack[i].m_pObject ? stack[i].m_pObject->m_pLevel : nullptr);
    // While a level is current, an entry without an owner goes too, unlike in UnloadLevel, as null
    // differs from the current level.
    if (owner != current)
      state.m_Camera.RemoveEntry(static_cast<int32_t>(i));
  }
}

// Draws in this order the placed levels, numbers for those not yet loaded, the game's view and the
// streaming distances. viewX, viewY and zoom describe the view of this picture, not the game
// camera.
void CLevelHandler::DrawLoadingInfo(const CDrawContext& context, float viewX, float viewY, float zoom)
{
  CLevel* current = CurrentLevel();
  CKestrune_ResourceHandler* handler = Handler();
  if (!current || !current->m_spMapLevel || !handler || !context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CLevel& map = *current->m_spMapLevel;
  const CIntPair offset = GetLevelMapOffset(current);

  std::vector<std::shared_ptr<CLevel>> levels;
  handler->GetLoadedLevels(levels);
  // Highest priority value first, so the levels nearest to the view are drawn last and lie on top.
  std::stable_sort(levels.begin(), levels.end(), [](const std::shared_ptr<CLevel>& a, const std::shared_ptr<CLevel>& b) {
    return a->GetPriority() > b->GetPriority();
  });

  for (const std::shared_ptr<CLevel>& level : levels)
  {
    CObject* area = FindAreaOfLevel(*level, map);
    if (!area)
      continue;
    Color32 colour = 0;
    DebugColorFromName(colour, level->m_sName.c_str());
    const CRectF placed = ToScreen(PlaceAreaLevel(*area, offset), viewX, viewY, zoom);
    // The outline's colour at an alpha of 0x40, about a quarter, so overlapping levels show
    // through.
    FillRect(scratch, placed, CDrawParams(DrawMode_Alpha, (colour & 0x00FFFFFFu) | 0x40000000u));
    const CRectF box = ToScreen(Offset(GetMapAreaBox(*area), offset), viewX, viewY, zoom);
    const CDrawParams line(DrawMode_Alpha, colour);
    DrawRectOutline(scratch, box, 2.0f, line);
    DrawThickLine(scratch, CVector2{box.left, box.top}, CVector2{placed.left, placed.top}, 2.0f, line);
    DrawThickLine(scratch, CVector2{box.right, box.top}, CVector2{placed.right, placed.top}, 2.0f, line);
    DrawThickLine(scratch, CVector2{box.right, box.bottom}, CVector2{placed.right, placed.bottom}, 2.0f, line);
    DrawThickLine(scratch, CVector2{box.left, box.bottom}, CVector2{placed.left, placed.bottom}, 2.0f, line);
  }

  if (CFontBase* font = g_GameServices.m_pFrontEndFont)
  {
    int32_t number = 0;
    for (const std::shared_ptr<CLevel>& level : levels)
    {
      if (level->GetLoadState() == kResourceLoaded)
        continue;
      CObject* area = map.FindMapAreaByName(level->m_sName.c_str());
      if (!area)
        continue;
      const CRectF box = ToScreen(Offset(GetMapAreaBox(*area), offset), viewX, viewY, zoom);
      char text[16];
      // Counts only the levels that get a label, so the numbers have no gaps; they follow the
      // sorted order, farthest first.
      snprintf(text, sizeof(text), "%i", number++);
      font->DrawText(scratch, text, CVector2{box.left + 4.0f, box.top}, 0xFFFFFFFFu, 0.0f, 1.0f);
    }
  }

  // The game view, in world pixels, on the screen.
  const CVector3& game = State().m_Camera.m_View;
  const CImageD3D* target = GetCurrentRenderTarget();
  const float width = target ? static_cast<float>(target->m_iWidth) : static_cast<float>(context.m_iWidth);
  const float height = target ? static_cast<float>(target->m_iHeight) : static_cast<float>(context.m_iHeight);
  if (game.z != 0.0f)
  {
    // Turns zoomed pixels back into world pixels: x 390 at zoom 1.35 on a width of 1920 spans
    // 288.9 to 1711.1.
    const CRectF world{game.x / game.z, game.y / game.z, (game.x + width) / game.z, (game.y + height) / game.z};
    const CRectF screen{world.left * zoom - viewX, world.top * zoom - viewY, world.right * zoom - viewX,
                        world.bottom * zoom - viewY};
    DrawRectOutline(scratch, screen, 2.0f, CDrawParams(DrawMode_Alpha, 0xFFFF0000u));
  }

  const CRectF view = ToScreen(m_ViewRect, viewX, viewY, zoom);
  const struct
  {
    int64_t m_iDistance;
    Color32 m_uColour;
  } radii[] = {{kStreamRequestDistance, 0xFFFFFF00u}, {kStreamDropDistance, 0xFF00FF00u},
               {kStreamResetDistance, 0xFFFF00FFu}};
  for (const auto& radius : radii)
  {
    // Used both as the growth and as the corner radius, so the outline joins the points lying
    // exactly that far from the view rectangle, the same distance RectDistanceSq64 measures.
    const float by = static_cast<float>(radius.m_iDistance) * zoom;
    DrawRoundedRectOutline(scratch, GrowF(view, by), by, CDrawParams(DrawMode_Alpha, radius.m_uColour));
  }
}
