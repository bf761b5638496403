// The power-ups and the power-up point. Power-ups run from the game state's
// tick, outside the physics step, so their fruit bubbles may make bodies.
#include "Objects/Kestrune_ObjectPowerUps.h"

#include <box2d/box2d.h>

#include <cmath>

#include "FxSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Log.h"
#include "Vantro/Utils.h"

namespace
{
// Gives a ball a timed power-up and describes the marker kind for power-up points. AddPowerUp
// starts or restarts the entry of a loot type; Activate stamps the start tick, links the ball back
// to the power-up and holds a slow-down. Update then runs until the time is out or the ball is
// gone, and End lifts a slow-down still held. In between, the fruit kind moves its glow and lays
// bubbles along the ball's path.
constexpr int32_t kFxLayerKey = 0xF80FF;    // draw layer 15
constexpr int32_t kTopFxLayerKey = 0x2080FF; // draw layer 32
constexpr int32_t kKindBubble = 152;
constexpr int32_t kTrailEvery = 6;

int32_t Now() { return GetGameState().m_iTickCounter; }

CVector2 BodyPixels(const CObject& object)
{
  // Without a body the object's own pixel position stands in; with one, Box2D's metres are
  // converted.
  if (!object.m_pBody)
    return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
  const b2Vec2 p = object.m_pBody->GetPosition();
  return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
}

std::shared_ptr<CSceneObject_FxSystemInstance> Spawn(CObject& at, const char* name, const CVector2& point, float angle,
                                                     int32_t layerKey, bool unscaled)
{
  std::shared_ptr<CFxSystem> fx = GetFxSystemResource(name);
  // An effect that can't be found gives null, so callers that keep the result must test it.
  if (!fx)
    return nullptr;
  return at.SpawnFx(fx.get(), CVector3{point.x, point.y, angle}, layerKey, unscaled, 0, false, true);
}

// Whether a dynamic body lies at the point (pixels).
bool DynamicBodyAt(b2World& world, const CVector2& point)
{
  b2Body* bodies[8] = {};
  const b2Vec2 metres(point.x * kMetresPerPixel, point.y * kMetresPerPixel);
  CQueryCallback query(bodies, 8, metres);
  b2AABB box;
  box.lowerBound = metres - b2Vec2(0.001f, 0.001f);
  box.upperBound = metres + b2Vec2(0.001f, 0.001f);
  world.QueryAABB(&query, box);
  // The count is bounded by the array size as well, so no more than the eight slots are read.
  // Static and kinematic bodies don't block a spot.
  for (int32_t i = 0; i < query.m_iCount && i < 8; ++i)
  {
    if (bodies[i] && bodies[i]->GetType() == b2_dynamicBody)
      return true;
  }
  return false;
}
} // namespace

// ---------------------------------------------------------------------------
// Base

void CPowerUpBase::Activate(int32_t lootType, int32_t duration, const std::weak_ptr<CObject>& target)
{
  m_bEnded = false;
  m_iLootType = lootType;
  m_iDuration = duration;
  m_wpTarget = target;
  std::shared_ptr<CObject> ball = target.lock();
  // With the target gone, the power-up stays marked as running until the next Update finds the
  // pointer expired and ends it.
  if (!ball)
    return;
  // The ball gets a weak link only, and weak_from_this needs a shared owner, which is why
  // AddPowerUp makes the power-up with make_shared before activating it.
  if (auto* carrier = dynamic_cast<CObject_Ball*>(ball.get()))
    carrier->m_wpPowerUp = weak_from_this();
  CGameState& state = GetGameState();
  m_iStartTick = state.m_iTickCounter;
  // A level reset took every request: the hold went with it.
  if (m_bSlowHeld && !state.m_SlowMotion.Find(kPowerUpSlowKey))
    m_bSlowHeld = false;
  // A slow-down still held keeps its old end tick; one already lifted is requested again.
  if (!m_bSlowHeld)
  {
    state.m_SlowMotion.Request(kPowerUpSlowScale, kPowerUpSlowKey, false, false);
    // The current scale is set along with the target, so time is slow from this tick on. If both
    // are already at or below 0.1 they stay as they are.
    if (state.m_SlowMotion.m_fTargetScale > kPowerUpSlowScale || state.m_SlowMotion.m_fCurrentScale > kPowerUpSlowScale)
    {
      state.m_SlowMotion.m_fCurrentScale = kPowerUpSlowScale;
      state.m_SlowMotion.m_fTargetScale = kPowerUpSlowScale;
    }
    m_bSlowHeld = true;
    m_iSlowEnd = state.m_iTickCounter + kPowerUpSlowTicks;
  }
  const CVector2 at = BodyPixels(*ball);
  Spawn(*ball, "_general/bubble_powerup", at, 0.0f, kFxLayerKey, false);
  Spawn(*ball, "_general/skvader_activate", at, 0.0f, kTopFxLayerKey, false);
}

void CPowerUpBase::ReleaseSlowDown(bool onlyWhenDue)
{
  // The due test is strict: activated at tick 100, the slow-down ends at 160 and is lifted at 161.
  if (!m_bSlowHeld || (onlyWhenDue && !(m_iSlowEnd < Now())))
    return;
  GetGameState().m_SlowMotion.Release(kPowerUpSlowKey, true);
  m_bSlowHeld = false;
}

void CPowerUpBase::Update()
{
  // The last tick counts: started at 100 with a duration of 180, the power-up still runs at 280
  // and ends at 281.
  if (WithinTime(Now()) && !m_wpTarget.expired())
    ReleaseSlowDown(true);
  else
    End(false);
}

void CPowerUpBase::End(bool)
{
  // The slow-down of a power-up cut short must not outlive it.
  ReleaseSlowDown(false);
  m_bEnded = true;
}

// ---------------------------------------------------------------------------
// Fruit

void CFruitPowerUp::Activate(int32_t lootType, int32_t duration, const std::weak_ptr<CObject>& target)
{
  CPowerUpBase::Activate(lootType, duration, target);
  std::shared_ptr<CObject> ball = target.lock();
  if (!ball)
  {
    ReportAssert("source/Kestrune_ObjectPowerUps", 202);
    return;
  }
  // Distance is measured from here, so the first fruit needs more than 128 px from the point of
  // activation.
  m_LastDrop = BodyPixels(*ball);
  PostBallSound(*ball, kFruitSoundStart);
  // A glow of an earlier activation ends with it.
  if (std::shared_ptr<CSceneObject_FxSystemInstance> old = m_wpGlow.lock())
    old->m_Instance.Stop();
  std::shared_ptr<CSceneObject_FxSystemInstance> glow =
      Spawn(*ball, "_general/ball_fruit_glow", m_LastDrop, 0.0f, kFxLayerKey, true);
  // The glow lasts as long as the power-up; a restart spawns a new one with the full duration.
  if (glow)
    glow->m_Instance.m_iEndFrame = duration;
  m_wpGlow = glow;
}

void CFruitPowerUp::Update()
{
  // The locked pointer keeps the ball alive through both End and the trail step.
  std::shared_ptr<CObject> ball = m_wpTarget.lock();
  if (!WithinTime(Now()) || !ball)
    End(false);
  else
    ReleaseSlowDown(true);
  // End may just have run above, and an ended power-up must not lay another fruit.
  if (!m_bEnded && ball)
    TrailStep(*ball);
}

void CFruitPowerUp::TrailStep(CObject& ball)
{
  const CVector2 b = BodyPixels(ball);
  if (std::shared_ptr<CSceneObject_FxSystemInstance> glow = m_wpGlow.lock())
    glow->m_Position = b;
  if (Now() % kTrailEvery == 0 && ball.m_pBody)
  {
    const b2Vec2 v = ball.m_pBody->GetLinearVelocity();
    Spawn(ball, "_general/ball_fruit_trail", b, AngleOfVector(v.x, v.y), kFxLayerKey, false);
  }
  const float dx = m_LastDrop.x - b.x, dy = m_LastDrop.y - b.y;
  const float lengthSq = dx * dx + dy * dy;
  // A ball at rest returns here, which also keeps the division by length below away from zero.
  if (!(lengthSq > kFruitDropDistance * kFruitDropDistance))
    return;
  const float length = std::sqrt(lengthSq);
  // The vector points from the ball back to the last drop and is cut to 80 px. With the last drop
  // at x = 0 and the ball at 130, the fruit lands at 50.
  const CVector2 p{b.x + dx * kFruitDropBehind / length, b.y + dy * kFruitDropBehind / length};
  DropFruit(ball, p);
  // The fruit's place, not the ball's, is the new origin: after a drop at 50, a ball moving
  // straight on drops the next one past 178.
  m_LastDrop = p;
}

void CFruitPowerUp::DropFruit(CObject& ball, const CVector2& point)
{
  CLevel* level = g_GameServices.m_pCurrentLevel;
  if (!level)
    return;
  std::shared_ptr<CObject> object = CreateObjectById(kKindBubble, level);
  CObject_Bubble* bubble = dynamic_cast<CObject_Bubble*>(object.get());
  if (!bubble)
    return;
  level->AddRuntimeObject(object, false);
  bubble->Place(&ball, kFruitBubbleKind, point, kFruitBubbleRelease);
  const CObject_Ball* holderBall = dynamic_cast<const CObject_Ball*>(&ball);
  if (holderBall && holderBall->m_pHolder && level->m_Scene.Contains(bubble))
  {
    const int32_t layer = holderBall->m_Rail.m_iDrawLayer;
    // The draw layer sits above the low 16 bits of the key: rail layers 2 and 7 are kept, others
    // go to 0x18, which is 24.
    level->m_Scene.SetLayer(bubble, layer == 2 ? 0x280FFu : layer == 7 ? 0x780FFu : 0x1880FFu);
  }
  Spawn(*bubble, "_general/bubble_special_spawn", point, 0.0f, kFxLayerKey, false);
  PostBallSound(*bubble, kFruitSoundDrop);
}

void CFruitPowerUp::DropFruitRing(CObject& ball)
{
  CLevel* level = ball.m_pLevel;
  // Box2D can't create bodies while the world is locked, so the ring is left out then.
  if (!level || !level->m_pWorld || level->IsWorldLocked())
    return;
  const CVector2 b = BodyPixels(ball);
  for (int x = -192; x <= 144; x += 48)
  {
    for (int y = -192; y <= 144; y += 48)
    {
      const int r = x * x + y * y;
      // In 48 px cells this keeps squared distances 5 to 15, which is 32 cells. (96, 0) gives 9216
      // and is too near, (96, 48) gives 11520 and stays, and -192 alone gives 36864, just too far.
      if (r < 9217 || r > 9217 + 27646)
        continue;
      const CVector2 p{b.x + static_cast<float>(x), b.y + static_cast<float>(y)};
      if (!DynamicBodyAt(*level->m_pWorld, p))
        DropFruit(ball, p);
    }
  }
  Spawn(ball, "_general/skvader_nova", b, 0.0f, kFxLayerKey, false);
}

void CFruitPowerUp::End(bool silent)
{
  if (std::shared_ptr<CObject> ball = m_wpTarget.lock())
  {
    PostBallSound(*ball, kFruitSoundEnd);
    // The ring needs the upgrade item, a live ball and an end that isn't silent; running out of
    // time passes false and so qualifies.
    if (!silent && GetItemList().Find("powerups/skvader_2"))
      DropFruitRing(*ball);
    if (auto* carrier = dynamic_cast<CObject_Ball*>(ball.get()))
      carrier->m_wpPowerUp.reset();
  }
  if (std::shared_ptr<CSceneObject_FxSystemInstance> glow = m_wpGlow.lock())
    glow->m_Instance.Stop();
  m_wpGlow.reset();
  CPowerUpBase::End(silent);
}

void AddPowerUp(int32_t lootType, int32_t duration, const std::weak_ptr<CObject>& target)
{
  std::vector<std::shared_ptr<CPowerUpBase>>& list = GetGameState().m_lPowerUps;
  for (const std::shared_ptr<CPowerUpBase>& powerUp : list)
  {
    // An ended entry still in the list matches too and is revived, since Activate clears its ended
    // flag.
    if (powerUp && powerUp->m_iLootType == lootType)
    {
      // Again the same one: its time starts over, its slow-down is not renewed.
      powerUp->Activate(lootType, duration, target);
      return;
    }
  }
  if (lootType != kLootTypeFruit)
  {
    LogPrintF("no existing CPowerUpBase added for the given iLootType", 1);
    BreakIfDebugging();
    return;
  }
  std::shared_ptr<CPowerUpBase> fruit = std::make_shared<CFruitPowerUp>();
  list.push_back(fruit);
  fruit->Activate(lootType, duration, target);
}

// ---------------------------------------------------------------------------
// Power-up point

void CObject_PowerUpPoint::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropBool(s, "multiball", &m_bMultiball, true);
}

void DescribePowerUpPoint(CObjectDef& def)
{
  // Both handlers are empty and IsDisabled returns false, so these inputs can be wired but leave
  // the point enabled.
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject_PowerUpPoint::InputEnable), 0);
  def.AddInput("disable", static_cast<ObjectPlainHandler>(&CObject_PowerUpPoint::InputDisable), 0);
  for (const char* output : {"onactivate", "onactivate_multiball"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
