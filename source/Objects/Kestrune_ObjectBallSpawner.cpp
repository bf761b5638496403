/*
 * Puts pinballs into a level on request, launches them, announces them through an output and takes
 * them out again. Serialize settles the style, push force and effects, and Create must follow it
 * because it copies the style to load images ahead of the first spawn. After that the work arrives
 * through the named inputs that DescribeBallSpawner registers. Removal goes through the level's
 * runtime object list and spares the current level's main ball. One input instead spends fruit
 * from the shared progress record.
 */
#include "Objects/Kestrune_ObjectBallSpawner.h"

#include <cmath>

#include <rapidjson/document.h>

#include "FxSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
constexpr int32_t kDrainFruitLayerKey = 0x1680FF;

// An old key names the member only when the new key is missing: a file that
// has both keeps the new value.
const char* KeyToRead(const CSerializer& s, const char* key, const char* oldKey)
{
  // Only a JSON read may fall back to the old key, so every other mode uses the new name.
  if (s.m_iMode != CSerializer::Mode_ReadJson || !s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return key;
  const rapidjson::Value& json = *s.m_pJsonValue;
  if (json.HasMember(key) || !json.HasMember(oldKey))
    return key;
  return oldKey;
}

CObject_Ball* AsBall(CObject* object)
{
  return object && object->m_iKind == ObjectKind_Ball ? static_cast<CObject_Ball*>(object) : nullptr;
}

// Null matches a current level that has no main ball, so callers establish that they hold a ball
// first.
bool IsCurrentMainBall(const CObject* object)
{
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  return current && current->m_pMainBall == object;
}
} // namespace

CObject_BallSpawner::CObject_BallSpawner()
{
  m_iKind = ObjectKind_BallSpawner;
  m_MainStyleBall.m_iStyle = BallStyle_Main;
}

// The image holders, the named references and the base free themselves.
CObject_BallSpawner::~CObject_BallSpawner() = default;

void CObject_BallSpawner::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropForce(s, &m_Force, CIntPair{0, 0});
  PropByte(s, "default", &m_bDefault);
  PropByte(s, KeyToRead(s, "bo_enabled", "boenabled"), &m_bBoEnabled);
  PropEnum(s, "style", &m_iStyle, BallStyle_Normal, kBallStyleNames);
  PropImage(s, KeyToRead(s, "debris_texture", "debristexture"), &m_DebrisTexture, "fx/debris");
  PropFx(s, "fx_destroy", &m_DestroyFx, "");
  PropFx(s, "fx_drain", &m_DrainFx, "");
}

// The two member balls serve as image holders. Level and style are set before LoadImages, which
// chooses images by style.
void CObject_BallSpawner::Create()
{
  m_StyleBall.m_pLevel = m_pLevel;
  m_MainStyleBall.m_pLevel = m_pLevel;
  m_StyleBall.m_iStyle = m_iStyle;
  m_MainStyleBall.m_iStyle = BallStyle_Main;
  m_StyleBall.LoadImages();
  m_MainStyleBall.LoadImages();
}

// The push comes before the output, so receivers of "onspawn" get a ball that is already launched.
// Its address travels as the integer first argument.
void CObject_BallSpawner::OnBallSpawned(CObject_Ball& ball)
{
  if ((m_Force.x != 0 || m_Force.y != 0) && ball.m_pBody && ball.m_pBody->GetType() == b2_dynamicBody)
    ::ApplyBodyImpulse(ball.m_pBody, b2Vec2(static_cast<float>(m_Force.x), static_cast<float>(m_Force.y)));
  FireOutput("onspawn", static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&ball)), 0, nullptr);
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
}

void CObject_BallSpawner::InputSpawn()
{
  if (!m_pLevel)
    return;
  const CVector2 position{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // A null or non-ball result ends here, with neither push nor output.
  if (CObject_Ball* ball = AsBall(m_pLevel->SpawnBall(position, this, m_iStyle, false)))
    OnBallSpawned(*ball);
}

void CObject_BallSpawner::InputCheckpoint() { SaveProgress(this); }

void CObject_BallSpawner::InputDestroyAllBalls()
{
  if (!m_pLevel)
    return;
  std::vector<std::shared_ptr<CObject>>& objects = m_pLevel->m_lRuntimeObjects;
  // Walking backwards keeps a removal from shifting unvisited entries. If removing index 4 of five
  // shrinks the list to three, index 3 is skipped and the walk resumes at 2.
  for (size_t i = objects.size(); i-- > 0;)
  {
    // A removal shortens the list.
    if (i >= objects.size())
      continue;
    CObject_Ball* ball = AsBall(objects[i].get());
    if (ball && ball->m_pSpawner == this && !IsCurrentMainBall(ball))
      m_pLevel->RemoveRuntimeObject(ball);
  }
}

// The ball's own spawner is not compared, so this also removes balls that another spawner made.
void CObject_BallSpawner::InputDestroySelfFromTrigger(uint64_t, uint64_t, CObject* origin)
{
  if (m_pLevel && AsBall(origin) && !IsCurrentMainBall(origin))
    m_pLevel->RemoveRuntimeObject(origin);
}

void CObject_BallSpawner::InputDrainFruit()
{
  CProgressRecord& progress = GetProgress();
  if (progress.m_iFruit <= 0)
    return;
  const CLevel* current = g_GameServices.m_pCurrentLevel;
  CFxSystem* fx = GetRenderResources().m_pThornsBumpFruitFx;
  if (current && current->m_pMainBall && fx && !fx->m_lEmitters.empty())
  {
    CVector2 at;
    current->m_pMainBall->GetPosition(at, at);
    SpawnFx(fx, CVector3{at.x, at.y, 0.0f}, kDrainFruitLayerKey, false, 0, true, true);
  }
  // The fruit is spent even when no effect could be shown. The early return stops the count at 0.
  --progress.m_iFruit;
}

// The casts to the shared handler types are valid only while these inputs are called on ball
// spawners.
void DescribeBallSpawner(CObjectDef& def)
{
  def.m_lOutputs.push_back(MakeNameRecord("onspawn"));
  def.AddInput("spawn", static_cast<ObjectPlainHandler>(&CObject_BallSpawner::InputSpawn), 1);
  def.AddInput("checkpoint", static_cast<ObjectPlainHandler>(&CObject_BallSpawner::InputCheckpoint), 0);
  def.AddInput("destroy_all_balls", static_cast<ObjectPlainHandler>(&CObject_BallSpawner::InputDestroyAllBalls), 0);
  def.AddInputWithArgs("destroy_self_from_trigger",
                       static_cast<ObjectArgHandler>(&CObject_BallSpawner::InputDestroySelfFromTrigger), 0);
  def.AddInput("drain_fruit", static_cast<ObjectPlainHandler>(&CObject_BallSpawner::InputDrainFruit), 0);
  def.m_lInputNames.push_back(MakeNameAlias("destroyallballs", "destroy_all_balls"));
  def.m_lInputNames.push_back(MakeNameAlias("destroy_this_ball", "destroy_self_from_trigger"));
}

std::shared_ptr<CFx_Debris> MakeFxDebris() { return std::make_shared<CFx_Debris>(); }

CNameAlias MakeNameRecord(const char* name) { return MakeNameEntry(name); }
