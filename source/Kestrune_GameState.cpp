/*
 * Advances the running game one step at a time and carries the ball between levels.
 * CGameState::Step settles a postponed ball lock, reads the input, ticks the current level and
 * those simulated beside it, then updates power-ups, camera, slow motion and hero, and handles a
 * ball that has left its level. That last part looks up the neighbour in the map level's areas and
 * asks the level handler for it, while SwitchLevel installs a level and sets up its map. The tick
 * counter and the clocks advance in AdvanceGameTime, not in Step.
 */
#include "Kestrune_GameState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Image_Tiled.h"
#include "Kestrune_Serializer.h"
#include "Edit/Kestrune_Edit.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectLock.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLevelFlow.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectPowerUps.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Image.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr int32_t kKindSpecialCannon = 37;
constexpr int32_t kMapRevealWidth = 8192;
constexpr uint32_t kMapRevealImageFlags = 0x480;

int32_t RoundToInt(float value) { return static_cast<int32_t>(std::lround(value)); }

bool IsLoaded(const CLevel* level) { return level && level->GetLoadState() == kResourceLoaded; }

CIntPair GetMapAreaLocalCenter(CObject& area)
{
  CIntPair centre;
  const std::string text = ReadPropertyText(area, "local_center");
  if (!text.empty())
    ParseIntPair(centre, text.c_str(), ',');
  return centre;
}

bool IsGlobalSimulationArea(CObject& area)
{
  const std::string text = ReadPropertyText(area, "global_simulation");
  return text == "1" || text == "true";
}

// A ball that left every level of the map, beside or below the current one
// where no neighbour lies, would fall for ever: it drains and comes back at
// the level's spawner (the one of the last checkpoint when that is here), as
// the table's drain puts it back. Above the level it is left to fall back in.
void DrainBallOutOfWorld(CLevel& level, CObject& ball, const CVector2& at)
{
  // Y grows downward, so a y less than m_iMinY lies above the level.
  auto* pinball = dynamic_cast<CObject_Ball*>(&ball);
  if (!pinball || at.y < static_cast<float>(level.m_iMinY))
    return;
  CObject* found = level.FindDefaultBallSpawner(at);
  if (!found)
    return;
  LogPrintF("The ball left every level at %.0f,%.0f of '%s': back at its spawner %d", 1, at.x, at.y,
            level.m_sName.c_str(), found->m_iId);
  GetGameState().OnBallDrained();
  pinball->Teleport(CVector2{static_cast<float>(found->m_iX), static_cast<float>(found->m_iY)}, 0.0f);
  level.m_SoundHandler.PostEvent(kLockSoundRespawn, found);
  if (auto* spawner = dynamic_cast<CObject_BallSpawner*>(found))
    spawner->OnBallSpawned(*pinball);
}

// "ms" + digit, a line break and the text, cut to fit.
void WriteTaggedText(char (&out)[CGameState::kTaggedTextSize], const char* tag, const char* text)
{
  // The 5 taken off are the three tag characters, the line break and the terminating zero.
  snprintf(out, sizeof(out), "%s\n%.*s", tag, CGameState::kTaggedTextSize - 5, text ? text : "");
}
// Where the neighbour the ball rolls into could not be loaded, the level's
// edge is a wall: the ball comes back inside and its motion out of the
// level turns back, damped as off a wall. Leaving it would lose the ball
// (and Bo with it) for good.
void HoldBallInLevel(const CLevel& level, CObject& ball)
{
  constexpr float kWallBounce = 0.3f;
  b2Body* body = ball.m_pBody;
  if (!body)
    return;
  b2Vec2 at = body->GetPosition();
  b2Vec2 velocity = body->GetLinearVelocity();
  // The speed's sign is forced rather than flipped, so a ball already heading back in is not
  // turned outward again. Past the low edge a speed of -10 becomes 3, past the high edge a speed
  // of 10 becomes -3.
  auto hold = [&](float& metres, float& speed, int32_t low, int32_t high) {
    const float pixels = metres * kPixelsPerMetre;
    if (pixels < static_cast<float>(low))
    {
      metres = static_cast<float>(low) / kPixelsPerMetre;
      speed = std::fabs(speed) * kWallBounce;
    }
    else if (pixels >= static_cast<float>(high))
    {
      // Inside is below the high edge.
      metres = (static_cast<float>(high) - 0.5f) / kPixelsPerMetre;
      speed = -std::fabs(speed) * kWallBounce;
    }
  };
  hold(at.x, velocity.x, level.m_iMinX, level.m_iMaxX);
  hold(at.y, velocity.y, level.m_iMinY, level.m_iMaxY);
  // Box2D does not allow SetTransform while the world steps; Step gets here only after the level's
  // tick.
  body->SetTransform(at, body->GetAngle());
  body->SetLinearVelocity(velocity);
}
} // namespace

// The offset is the level's centre minus its area's place on the map: subtract it to go from level
// to map coordinates, add it to go back. A level from x 0 to 1000 whose area stands at 300 has an
// offset of 200, so a ball at 500 is at 300 on the map.
CIntPair GetLevelMapOffset(const CLevel* level)
{
  if (!level || !level->m_pMapArea)
    return CIntPair{};
  return CIntPair{level->m_iMinX + (level->m_iMaxX - level->m_iMinX) / 2 - level->m_pMapArea->m_iX,
                  level->m_iMinY + (level->m_iMaxY - level->m_iMinY) / 2 - level->m_pMapArea->m_iY};
}

// The level returned may still be loading or may have failed, so callers look at its load state
// before using it.
std::shared_ptr<CLevel> RequestLevelResource(const char* name)
{
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler)
    return GetLevelResource(nullptr, name); // no loader to queue for
  if (std::shared_ptr<CResourceBase> found = handler->Find(kKindLevel, name, 0, false))
    return std::static_pointer_cast<CLevel>(found);
  return GetLevelResource(handler, name, false);
}

CGameState& GetGameState()
{
  // One program-wide block: the world core reads it without the
  // application object.
  static CGameState s_GameState;
  return s_GameState;
}

// The height keeps the clouds' proportions at the full reveal width and is rounded up to a
// multiple of 4: clouds of 3000 by 1000 give 2731, then 2732. A width of 0 or less returns 0,
// which avoids the division and tells CreateMapRevealImage to make nothing.
int32_t GetMapRevealHeight(int32_t cloudsWidth, int32_t cloudsHeight)
{
  if (cloudsWidth <= 0)
    return 0;
  const int32_t height =
      static_cast<int32_t>(std::lround(double(kMapRevealWidth) * double(cloudsHeight) / double(cloudsWidth)));
  return (height + 3) / 4 * 4;
}

void CreateMapRevealImage(CImageD3D& image, int32_t cloudsWidth, int32_t cloudsHeight)
{
  const int32_t height = GetMapRevealHeight(cloudsWidth, cloudsHeight);
  if (height <= 0)
    return;
  image.Create(kMapRevealWidth, height, 0, kMapRevealImageFlags);
  image.SetName("generated map");
  image.Upload();
  // Without a device there is no texture at any width, so the narrower sizes of 4096, 2048 and
  // 1024 are tried only when a device exists and made none.
  if (image.m_spTexture || !g_Renderer.m_spDevice)
    return;
  // A device whose textures are narrower gets the widest it takes, same shape.
  for (int32_t width = kMapRevealWidth / 2; width >= 1024; width /= 2)
  {
    const int32_t h = GetMapRevealHeight(cloudsWidth, cloudsHeight) * width / kMapRevealWidth;
    image.Release();
    image.Create(width, h, 0, kMapRevealImageFlags);
    image.SetName("generated map");
    image.Upload();
    if (image.m_spTexture)
    {
      LogPrintF("The fog image \"generated map\" is %i pixels wide: the device refused %i", true, width, kMapRevealWidth);
      return;
    }
  }
  LogPrintF("The fog image \"generated map\" could not be made", true);
  image.Release();
}

CGameState::CGameState() = default;

CGameState::~CGameState() = default;

// The hero is destroyed and built again in place, so m_Hero keeps its address, but pointers to
// anything the old hero owned are no longer valid.
void CGameState::RenewHero()
{
  std::destroy_at(&m_Hero);
  std::construct_at(&m_Hero);
}

void CGameState::ResetOwnedState()
{
  m_iTickCounter = kFirstTick;
  m_iGameClock = kFirstGameClock;
  m_SlowMotion = CSlowMotionControl();
  m_pLockBody = nullptr;
  m_iLockRequest = -1;
  m_pProbeBall = nullptr;
  m_Camera = CGameCamera();
  RenewHero();
}

CObject* CGameState::GetMainBall() const { return m_spCurrentLevel ? m_spCurrentLevel->m_pMainBall : nullptr; }

CObject* CGameState::GetMainBallHolder() const
{
  const auto* ball = dynamic_cast<const CObject_Ball*>(GetMainBall());
  return ball ? ball->m_pHolder : nullptr;
}

bool CGameState::GetMainBallPosition(CVector2& out) const
{
  CObject* ball = GetMainBall();
  if (!ball)
    return false;
  ball->GetPosition(out, out);
  return true;
}

void CGameState::ResetForLevel()
{
  // Only the pointer is dropped here. The body belongs to the Box2D world it was made in and goes
  // with that world; -1 means that no lock request is waiting.
  m_pLockBody = nullptr;
  m_iLockRequest = -1;
  m_bBonusObjectiveFlag = false;
  m_iBonusObjectiveValue = 0;
  m_pBonusObjectives = nullptr;
  m_fMoveDirection = 0.0f;
  m_Flippers.m_iLeftHoldOff = 0;
  m_Flippers.m_iRightHoldOff = 0;
  m_Flippers.m_bLeftHeld = false;
  m_Flippers.m_bRightHeld = false;
  m_Flippers.m_bLeftSuppressed = false;
  m_Flippers.m_bRightSuppressed = false;
  m_Flippers.m_iPressCount = 0;
  m_bControlsLocked = false;
  m_Hero.Reset();
  m_Camera.ResetForLevel();
  m_SlowMotion.Reset();
  m_SaveState.ClearNotices();
  for (const std::shared_ptr<CPowerUpBase>& powerUp : m_lPowerUps)
  {
    // Stopped power-ups stay in the list; m_bEnded keeps them from being stopped twice and from
    // being updated in Step.
    if (powerUp && !powerUp->m_bEnded)
      powerUp->Stop();
  }
  m_Cutscene = CCutsceneRecord();
  m_ScreenFade = CScreenFade();
  m_wpLastLootBubble.reset();
  m_pLastLootBubble = nullptr;
  for (CSlugOnBallSlot& slot : m_aSlugSlots)
    slot = CSlugOnBallSlot();
  std::fill(std::begin(m_aiLiveLootBubbles), std::end(m_aiLiveLootBubbles), 0);
  m_UseFocus.Reset();
  GetHud().ResetForLevel();
  {
    // Its panel image is a texture: let go under the render lock.
    RenderLock lock;
    GetKestruneUI().m_Inventory.Reset();
  }
  // Slots 0 and 1 are left alone: they hold the play time and the level name, which
  // AdvanceGameTime and WriteLevelText write.
  for (int i = 2; i < kTaggedTexts; ++i)
    m_aszTaggedTexts[i][0] = '\0';
  m_sGrowingTaggedText.clear();
}

// A waiting request is 1 to lock, 0 to unlock and -1 for none. If the world is still locked,
// LockBall stores the request to lock again, and an unlock simply stays waiting, so either is
// tried anew on the next step.
void CGameState::Step()
{
  // 1. A lock asked for while the world stepped.
  if (m_iLockRequest == 1)
    LockBall(true);
  else if (m_iLockRequest == 0 && !(m_spCurrentLevel && m_spCurrentLevel->IsWorldLocked()))
  {
    // Box2D destroys the joints attached to a body along with it, which is what sets the ball
    // free.
    if (m_pLockBody && m_spCurrentLevel && m_spCurrentLevel->m_pWorld)
      m_spCurrentLevel->m_pWorld->DestroyBody(m_pLockBody);
    m_pLockBody = nullptr;
    m_iLockRequest = -1;
  }

  // 2. Input.
  if (!IsInputBlocked())
  {
    StepFlipperInput();
    m_fMoveDirection = GetMoveDirection().x;
  }
  const CKestrune_UI& ui = GetKestruneUI();
  // A stress test overrides the direction read above: 1 in the level it names and -1 in any other.
  // While the loader runs, the direction stays as it was.
  if (!ui.m_sStressTestLevel.empty())
  {
    CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
    if (!handler || !handler->IsLoaderRunning())
      m_fMoveDirection = m_spCurrentLevel && m_spCurrentLevel->m_sName == ui.m_sStressTestLevel ? 1.0f : -1.0f;
  }
  if (m_Hero.m_iState == 0 && !m_bControlsLocked && m_fMoveDirection != 0.0f &&
      !m_Hero.IsActionBusy())
    m_Hero.PlayJumpOut();

  // 3. The current level, held for the rest of the step.
  const std::shared_ptr<CLevel> level = m_spCurrentLevel;
  if (level)
    level->Tick();

  // 4. A script replaced the level inside that tick: nothing else this step.
  if (!m_spScriptLevelHold)
  {
    // 5-6. Levels simulated beside the current one.
    if (level)
      TickSimulatedLevels(*level, m_spGlobalSimulationLevel.get());
    if (m_spGlobalSimulationLevel && m_spGlobalSimulationLevel != level)
    {
      // The local reference keeps the level alive even if its own tick replaces
      // m_spGlobalSimulationLevel. The current level is passed as the one to skip, as it has
      // already had its tick in this step.
      const std::shared_ptr<CLevel> global = m_spGlobalSimulationLevel;
      global->Tick();
      TickSimulatedLevels(*global, level.get());
    }

    // 7. The cut-scene level, once loaded and its delay has passed.
    if (m_Cutscene.m_pWaitingScript && m_iTickCounter - m_Cutscene.m_iRequestTick >= m_Cutscene.m_iDelay &&
        IsLoaded(m_Cutscene.m_spLevel.get()))
    {
      // This level goes on ticking in later steps for as long as the record names a waiting
      // script; only the resume below happens once.
      const std::shared_ptr<CLevel> cutscene = m_Cutscene.m_spLevel;
      cutscene->Tick();
      if (!m_Cutscene.m_bResumed)
      {
        // Once per request, also for a switch without delay.
        m_Cutscene.m_bResumed = true;
        m_Cutscene.m_iDelay = 0;
        // The record is marked before the script runs, because the script may start another
        // switch, and SwitchLevelForCutscene fills in a new delay and clears m_bResumed. Writing
        // them afterwards would spoil that new request.
        m_Cutscene.m_pWaitingScript->Resume(1);
      }
    }

    // 8-11.
    for (size_t i = 0; i < m_lPowerUps.size(); ++i)
    {
      const std::shared_ptr<CPowerUpBase> powerUp = m_lPowerUps[i];
      if (powerUp && !powerUp->m_bEnded)
        powerUp->Update();
    }
    m_Camera.DecayShake();
    m_SlowMotion.Step();
    m_Hero.Tick();

    // 12. The main ball: its trail and the move into a neighbouring level.
    CObject* ball = level ? level->m_pMainBall : nullptr;
    if (ball)
    {
      // Points are added only while the vector has spare capacity, so the trail stops growing when
      // that is used up and never reallocates. They are stored in map coordinates, which lets
      // points from different levels share one list.
      if (m_iTickCounter % kTrailPeriod == kTrailPhase &&
          m_SaveState.m_lTrailPoints.size() < m_SaveState.m_lTrailPoints.capacity())
      {
        CVector2 position;
        ball->GetPosition(position, position);
        const CIntPair offset = GetLevelMapOffset(level.get());
        m_SaveState.m_lTrailPoints.push_back(
            CIntPair{RoundToInt(position.x) - offset.x, RoundToInt(position.y) - offset.y});
      }
      StepMapAreas(*level, *ball);
    }

    // 13. A save asked for while a level change was pending.
    if (m_SaveState.m_bPendingSave)
      m_SaveState.SaveProgress(nullptr);

    // 14. The map opens by itself shortly after its notice.
    CKestrune_UI& screens = GetKestruneUI();
    // A queued frame of 0 means that no notice is waiting; after kMapNoticeTicks the map no longer
    // opens by itself.
    const int32_t queued = m_SaveState.m_Quests.m_iQueuedRevealFrame;
    if (!screens.BlocksMapNotice() && queued != 0 && m_iTickCounter - queued < kMapNoticeTicks)
      GetKestruneMap().Open();
  }

  // 15.
  m_spScriptLevelHold.reset();
}

// Levels that Step ticks itself, the one passed as skip and the global simulation level, are left
// out so that they do not advance twice in a step.
void CGameState::TickSimulatedLevels(CLevel& level, const CLevel* skip)
{
  for (size_t i = 0; i < level.m_lLevelSimulates.size(); ++i)
  {
    const auto* simulate = dynamic_cast<const CObject_Logic_LevelSimulate*>(level.m_lLevelSimulates[i]);
    CLevel* simulated = simulate ? simulate->GetSimulatedLevel() : nullptr;
    if (!simulated || simulated == skip || simulated == m_spGlobalSimulationLevel.get())
      continue;
    // Held for its tick: an impulse inside it may unload it.
    const std::shared_ptr<CLevel> hold = simulate->m_spLevel;
    simulated->Tick();
  }
}

void CGameState::StepFlipperInput()
{
  bool left = IsActionHeld(ACTION_FLIPPER_LEFT);
  bool right = IsActionHeld(ACTION_FLIPPER_RIGHT);
  // A suppressed flipper counts as released until its button is really let go. That step only
  // lifts the suppression, and the next press works again.
  if (m_Flippers.m_bLeftSuppressed)
  {
    if (!left)
      m_Flippers.m_bLeftSuppressed = false;
    left = false;
  }
  if (m_Flippers.m_bRightSuppressed)
  {
    if (!right)
      m_Flippers.m_bRightSuppressed = false;
    right = false;
  }
  CLevel* level = m_spCurrentLevel.get();
  struct CSide
  {
    bool m_bNow;
    bool& m_bHeld;
    int32_t& m_iPressTick;
    bool m_bLeft;
  };
  // The entries hold references into m_Flippers, so the loop below changes the real state.
  // Comparing the input with m_bHeld makes each press and each release reach the level once,
  // however long the button is down.
  CSide sides[] = {{left, m_Flippers.m_bLeftHeld, m_Flippers.m_iLeftPressTick, true},
                   {right, m_Flippers.m_bRightHeld, m_Flippers.m_iRightPressTick, false}};
  for (CSide& side : sides)
  {
    if (side.m_bNow && !side.m_bHeld)
    {
      SlugsOnFlipperPressed();
      ++m_Flippers.m_iPressCount;
      side.m_iPressTick = m_iTickCounter;
      side.m_bHeld = true;
      if (level)
        level->OnFlipPress(side.m_bLeft ? 1 : 0);
    }
    else if (!side.m_bNow && side.m_bHeld)
    {
      SlugsOnFlipperReleased();
      side.m_bHeld = false;
      if (level)
        level->OnFlipRelease(side.m_bLeft ? 1 : 0);
    }
  }
}

// Pins the ball with a small static body and a joint at its centre. Box2D cannot make or destroy
// bodies while its world steps, so a call in that time only leaves a request for Step. Locking
// twice is harmless, because an existing m_pLockBody is kept.
void CGameState::LockBall(bool lock)
{
  CLevel* level = m_spCurrentLevel.get();
  if (level && level->IsWorldLocked())
  {
    m_iLockRequest = lock ? 1 : 0;
    return;
  }
  b2World* world = level ? level->m_pWorld.get() : nullptr;
  CObject* ball = level ? level->m_pMainBall : nullptr;
  if (lock)
  {
    if (!m_pLockBody && world && ball && ball->m_pBody)
    {
      b2Body* ballBody = ball->m_pBody;
      const b2Vec2 at = ballBody->GetPosition();
      const CVector2 centre{at.x * kPixelsPerMetre, at.y * kPixelsPerMetre};
      CBox2DParams params;
      params.m_iBodyType = b2_staticBody;
      params.m_fFriction = 0.3f;
      params.m_fRestitution = 0.2f;
      params.m_fDensity = 1.0f;
      params.m_fLinearDamping = 0.2f;
      m_pLockBody = CreateCircleBody(world, centre, 4.0f, params);
      if (m_pLockBody)
      {
        CreateRevoluteJoint(world, ballBody, m_pLockBody, centre);
        // The revolute joint holds the centre but lets the ball turn, so its spin has to be
        // stopped separately.
        if (ballBody->GetType() != b2_staticBody)
          ballBody->SetAngularVelocity(0.0f);
      }
    }
  }
  else if (m_pLockBody)
  {
    if (world)
      world->DestroyBody(m_pLockBody);
    m_pLockBody = nullptr;
  }
  // The request is cleared even when nothing could be locked, for instance without a ball, so it
  // is not repeated on later steps.
  m_iLockRequest = -1;
}

// Asks for the level of the first matching area that has not failed to load. A failed one sets the
// flag and the search goes on, so the flag can be set although the result is true; callers must
// look at the result first.
template <typename Match>
bool CGameState::RequestMapAreaMove(CLevel& level, CObject& ball, Match match, bool* failed)
{
  CLevel* map = level.m_spMapLevel.get();
  if (!map)
    return false;
  const CIntPair offset = GetLevelMapOffset(&level);
  for (size_t i = 0; i < map->m_lMapAreas.size(); ++i)
  {
    CObject* area = map->m_lMapAreas[i];
    if (!match(*area, GetMapAreaLevelName(*area)))
      continue;
    // Copied: the load below may rebuild the map's areas.
    const std::string name = GetMapAreaLevelName(*area);
    const std::shared_ptr<CLevel> target = RequestLevelResource(name.c_str());
    if (!target || target->GetLoadState() == kResourceFailed)
    {
      if (failed)
        *failed = true;
      continue;
    }
    const CIntPair centre = GetMapAreaLocalCenter(*area);
    // The new level's place is turned from map into the current level's coordinates. An area at x
    // 700 with a local centre of 100 and an offset of 200 gives 800.
    GetLevelHandler().GetLevel(name.c_str(), CIntPair{area->m_iX - centre.x + offset.x, area->m_iY - centre.y + offset.y},
                               &ball);
    return true;
  }
  return false;
}

void CGameState::StepMapAreas(CLevel& level, CObject& ball)
{
  if (!level.m_spMapLevel)
    return;
  const CObject* holder = GetMainBallHolder();
  // While a holder of this kind has the ball, leaving the level's bounds neither moves nor drains
  // it.
  if (holder && holder->m_iKind == kKindSpecialCannon)
    return;
  CVector2 position;
  ball.GetPosition(position, position);
  // A body thrown out of the world by a hostile level (even to NaN) lies in
  // no area, and its map point would not fit the integers below.
  constexpr float kFarOff = 1.0e9f;
  // The comparison is written as a negated "less than" because every comparison with NaN is false,
  // so a NaN position returns here as well.
  if (!(std::fabs(position.x) < kFarOff && std::fabs(position.y) < kFarOff) || level.ContainsPoint(position))
    return;
  const CIntPair offset = GetLevelMapOffset(&level);
  const int32_t mapX = static_cast<int32_t>(position.x - static_cast<float>(offset.x));
  const int32_t mapY = static_cast<int32_t>(position.y - static_cast<float>(offset.y));
  const std::string& current = level.m_sName;
  bool failed = false;
  const bool moved = RequestMapAreaMove(
    level, ball,
    [&](CObject& area, const std::string& name) {
      const CIntRect box = GetMapAreaBox(area);
      // The right and bottom edges are outside the box, so two areas that share a border do not
      // both claim a point on it.
      return mapX >= box.left && mapX < box.right && mapY >= box.top && mapY < box.bottom && !name.empty() &&
             name != current;
    },
    &failed);
  // If a move was requested, the ball is left to it. A neighbour that exists but failed to load
  // acts as a wall, and only where no neighbour lies at all is the ball drained.
  if (!moved && failed)
    HoldBallInLevel(level, ball);
  else if (!moved)
    DrainBallOutOfWorld(level, ball, position);
}

void CGameState::ForceChangeLevel(const char* levelName)
{
  CLevel* level = m_spCurrentLevel.get();
  CObject* ball = GetMainBall();
  if (!level || !level->m_spMapLevel || !ball)
    return;
  const std::string wanted = levelName ? levelName : "";
  // The match goes by name alone, wherever the ball is; without a failure flag, a level that
  // cannot be loaded simply leaves things as they are.
  RequestMapAreaMove(*level, *ball, [&](CObject&, const std::string& name) { return name == wanted; });
}

void CGameState::SwitchLevel(std::shared_ptr<CLevel> level)
{
  if (g_GameServices.m_bEditorEnabled)
  {
    if (g_GameServices.m_pEdit)
    {
      // The marks go while the level left is surely alive.
      CEdit& edit = *g_GameServices.m_pEdit;
      if (edit.m_pLevel && edit.m_pLevel == m_spCurrentLevel.get())
      {
        edit.DeselectAll(true);
        edit.m_SecondSelection.Clear(*edit.m_pLevel);
      }
      edit.m_Selection = CEditSelection();
      edit.m_SecondSelection = CEditSelection();
    }
    // Levels with unsaved edits stay loaded across the switch.
    if (g_GameServices.m_pResourceHandler)
      g_GameServices.m_pResourceHandler->KeepModifiedLevels();
  }
  if (m_pBonusObjectives)
  {
    m_pBonusObjectives = nullptr;
    if (g_GameServices.m_bEditorEnabled)
      CKestrune::ShowError("BonusObjectives were not cleared before changing level");
  }
  m_UseFocus.Reset();

  CLevelHandler& handler = GetLevelHandler();
  std::vector<std::shared_ptr<CLevel>> held;
  held.swap(handler.m_lHeldLevels);
  // Keeps the level being left alive until this function returns, so the map and text set-up below
  // runs before it can be destroyed.
  const std::shared_ptr<CLevel> old = m_spCurrentLevel;

  m_spCurrentLevel = level;
  g_GameServices.m_pCurrentLevel = level.get();
  m_pMapClipBackground = nullptr;
  if (level)
  {
    CLevel* map = level->m_spMapLevel.get();
    // Progress, global simulation and markers are renewed only when the map itself changes, while
    // the art pointers are looked up again at every switch to a level.
    if (map != m_pLastMapLevel)
      SetUpMapLevel(map);
    SetUpMapArt(map);
  }
  WriteLevelText(level.get());
  // The old references go last, after the new level holds its own.
  held.clear();
}

void CGameState::SetUpMapLevel(CLevel* map)
{
  m_SaveState.CountMapProgress();
  std::shared_ptr<CLevel> global;
  if (map)
  {
    for (size_t i = 0; i < map->m_lMapAreas.size(); ++i)
    {
      CObject* area = map->m_lMapAreas[i];
      if (!IsGlobalSimulationArea(*area))
        continue;
      const std::string name = GetMapAreaLevelName(*area);
      // The loop does not stop at a match, so the last area marked for global simulation wins.
      global = GetLevelResource(g_GameServices.m_pResourceHandler, name.c_str());
    }
  }
  m_spGlobalSimulationLevel = global;
  m_SaveState.m_Quests.RefreshMarkers(map);
  m_pLastMapLevel = map;
}

void CGameState::SetUpMapArt(CLevel* map)
{
  // Without a map only the clip background is cleared; the other art pointers keep their values.
  // All of them point into objects of the map level and own nothing, so they are good only while
  // that level lives.
  m_pMapClipBackground = nullptr;
  if (!map)
    return;
  m_pMapBackground = nullptr;
  m_pMapTop = nullptr;
  m_pMapClouds = nullptr;
  for (const std::shared_ptr<CObject>& object : map->m_lObjects)
  {
    auto* art = object->m_iKind == ObjectKind_Gfx ? dynamic_cast<CObject_Gfx*>(object.get()) : nullptr;
    if (!art)
      continue;
    const std::string name = art->GetReferenceName("");
    if (name == "map_bkg")
      m_pMapBackground = &art->m_Gfx;
    else if (name == "map_top")
      m_pMapTop = &art->m_Gfx;
    else if (name == "clouds_static")
    {
      m_pMapClouds = &art->m_Gfx;
      CImagePackedRes* clouds = art->IsImageLoaded() ? art->m_Gfx.m_spImage.get() : nullptr;
      if (!clouds)
        continue;
      CImage_Tiled& image = clouds->m_Image;
      // Made again only for another size: the same map keeps what it revealed.
      CImageD3D& fog = m_SaveState.m_FogImage;
      const int32_t height = GetMapRevealHeight(image.m_iWidth, image.m_iHeight);
      if (!fog.IsCreated() || fog.m_iHeight != height)
      {
        CreateMapRevealImage(fog, image.m_iWidth, image.m_iHeight);
        // Nothing is drawn in it before the map opens, which makes its
        // texture again: until then the memory stays free.
        RenderLock lock;
        fog.ReleaseTexture();
      }
      // The first tile's dirty flag stands for the whole image: if it is set, all tiles are
      // uploaded.
      if (!image.m_lTiles.empty() && (image.m_lTiles[0].m_uFlags & ImageFlag_Dirty))
        image.UploadTiles();
    }
  }
  // The first clip that has a background image decides; later ones are ignored.
  for (CObject* object : map->m_lGfxClips)
  {
    const auto* clip = dynamic_cast<const CObject_Gfx_Clip*>(object);
    if (CImageD3D* background = clip ? clip->GetBackgroundImage() : nullptr)
    {
      m_pMapClipBackground = background;
      break;
    }
  }
}

void CGameState::WriteLevelText(const CLevel* level)
{
  WriteTaggedText(m_aszTaggedTexts[1], "ms6", level ? level->m_sName.c_str() : "");
}

void CGameState::OnBallDrained()
{
  m_bBonusObjectiveFlag = false;
  m_bBallCharged = false;
  for (CSlugOnBallSlot& slot : m_aSlugSlots)
  {
    if (slot.m_spSlug)
      slot.m_spSlug->Explode();
  }
  ++m_SaveState.m_iDrainCount;
  CLevel* level = m_spCurrentLevel.get();
  if (level && level->m_pLevelInfo)
    level->m_pLevelInfo->FireOutput("ondrain", 0, 0, nullptr);
  // The comparison with the current level keeps one drain from firing the output twice when both
  // are the same level.
  CLevel* global = m_spGlobalSimulationLevel.get();
  if (global && global != level && global->m_pLevelInfo)
    global->m_pLevelInfo->FireOutput("ondrain", 0, 0, nullptr);
}

void CGameState::SetLastLootBubble(const std::weak_ptr<CObject>& bubble)
{
  m_wpLastLootBubble = bubble;
  // The raw pointer does not keep the bubble alive and is null if it is already gone; check the
  // weak pointer before following it.
  m_pLastLootBubble = bubble.lock().get();
}

void CGameState::ReleaseReferences()
{
  m_spCurrentLevel.reset();
  // This is a raw copy of the shared pointer above, so the two must change together, as they do in
  // SwitchLevel.
  g_GameServices.m_pCurrentLevel = nullptr;
  for (CSlugOnBallSlot& slot : m_aSlugSlots)
    slot = CSlugOnBallSlot();
  m_spGlobalSimulationLevel.reset();
  m_spScriptLevelHold.reset();
  m_Camera.m_lStack.clear();
  m_lPowerUps.clear();
  m_Cutscene = CCutsceneRecord();
  m_Hero.ReleaseResources();
  m_SaveState.ClearPlayState();
}

// A fade holds the time only when the screen is fully covered, so the game goes on running while
// it fades. A pending level holds it only until it is loaded.
bool CGameState::IsGameTimeHeld(bool waitingForLevels) const
{
  const std::shared_ptr<CLevel>& pending = GetLevelHandler().m_spPendingLevel;
  const CKestrune_UI& ui = GetKestruneUI();
  return g_GameServices.m_bPaused || (pending && !IsLoaded(pending.get())) || GetKestruneMap().IsOpen() ||
         GetScreenFadeValue() == kFixedOne || waitingForLevels || ui.m_bFrontEndBlocking;
}

void CGameState::AdvanceGameTime(bool telescopeBlending)
{
  ++m_iTickCounter;
  // The clocks are fixed point with 32 fraction bits, so normal speed adds 4294967296 a tick and
  // half speed 2147483648. The tick counter always goes up by one, which keeps fades and delays
  // counted in ticks independent of slow motion.
  const int64_t step = static_cast<int64_t>(static_cast<double>(m_SlowMotion.m_fCurrentScale) * 4294967296.0);
  m_iGameClock += step;
  if (!telescopeBlending)
    m_iViewClock += step;
  // A start of 0 means that no stretch of play is being timed, so the base stands alone. With a
  // base of 1000, a start of 500 and tick 560, the time played is 1060.
  const int32_t played = m_SaveState.m_iPlayTimeStart != 0
                             ? m_SaveState.m_iPlayTimeBase + (m_iTickCounter - m_SaveState.m_iPlayTimeStart)
                             : m_SaveState.m_iPlayTimeBase;
  // There are 60 ticks to the second and 216000 to the hour; the last field is hundredths. 3725
  // ticks show as 00:01:02.08, the 5 ticks left over giving 5000 / 600 = 8.
  snprintf(m_aszTaggedTexts[0], sizeof(m_aszTaggedTexts[0]), "ms5\n%.2i:%.2i:%.2i.%.2i\n%i", played / 216000,
           (played / 3600) % 60, (played / 60) % 60, (played % 60) * 1000 / 600, played);
}

void CGameState::FadeScreen(int32_t colourMode, bool toFull, int32_t ticks)
{
  // The colour changes only when fading to full, so a fade back clears in the colour that covered
  // the screen, whatever mode is passed.
  if (toFull)
    m_ScreenFade.m_iColourMode = colourMode;
  m_ScreenFade.m_Fade.Restart(m_iTickCounter, toFull ? kFixedOne : 0, ticks);
}
