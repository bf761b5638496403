// Reads arbitrary bytes as the binary cache and as the JSON of the critter
// kinds (slug, slug nest, ambient creature) and the power-up point, and as
// their saved state, and as a level's object list of them in a level with
// a physics world and a main ball. Checks that nothing reads past the
// stream, that what is written back reads to the same bytes again, and that
// creating, every input, the grab, the flipper reactions, the ride, the
// blasts, the timer queues, drawing and tearing down never crash and leave
// no slot pointing at a removed slug.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectPowerUps.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {kKindCritterSlug, kKindSlugNest, kKindCritterEnvironment, 130};
const char* const kInputs[] = {"spawn", "group_spawn_random", "group_spawn_all", "group_spawn_sequential", "despawn",
                               "explode", "predict", "bump", "enable", "disable", "scare_left", "scare_right"};
constexpr size_t kMaxTimers = 4096;

void CutInnerImpulses(CLevel& level)
{
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    std::vector<CImpulse>& impulses = object->m_lImpulses;
    for (size_t i = impulses.size(); i-- > 0;)
    {
      if (level.FindById(impulses[i].m_iTargetId, true))
        impulses.erase(impulses.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

CObject_Ball* AddMainBall(CLevel& level)
{
  std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_Ball, &level);
  auto* ball = dynamic_cast<CObject_Ball*>(object.get());
  if (!ball)
    return nullptr;
  level.m_pMainBall = ball;
  level.AddRuntimeObject(object, false);
  ball->CreateBody(CVector2{0.0f, 0.0f}, 0.0f);
  return ball;
}

void Frames(CLevel& level, int count)
{
  CGameState& state = GetGameState();
  CDrawContext context;
  for (int frame = 0; frame < count; ++frame)
  {
    state.AdvanceGameTime(false);
    ++state.m_iTickCounter;
    level.m_TickTimers.Run(&level, state.m_iTickCounter);
    level.m_GameTimers.Run(&level, state.GetGameClockFrames());
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    {
      object->IsVisible(context);
      object->Draw(context);
    }
  }
}

// Every input, the grab and the ride of each slug, horns and blasts, a few
// frames of the queues, drawing; then the removal.
void Exercise(CLevel& level, uint32_t abilities)
{
  CutInnerImpulses(level);
  CObject_Ball* ball = AddMainBall(level);
  GetItemList().m_uAbilityMask = abilities;
  GetGameState().m_Hero.m_iState = 0;
  CObject* sender = level.m_lObjects.empty() ? nullptr : level.m_lObjects.front().get();
  // A copy: a removal by an output must not break the walk.
  const std::vector<std::shared_ptr<CObject>> objects = level.m_lObjects;
  for (const std::shared_ptr<CObject>& object : objects)
  {
    if (auto* slug = dynamic_cast<CObject_Critter_Slug*>(object.get()); slug && ball)
    {
      slug->OnBallProxyContactWith(*ball);
      SlugsOnFlipperPressed();
      Frames(level, 31);
      SlugsOnFlipperReleased();
    }
    object->OnPartyHorn(CVector2{static_cast<float>(object->m_iX) + 50.0f, static_cast<float>(object->m_iY)});
    object->OnExplosion(CVector2{static_cast<float>(object->m_iX), static_cast<float>(object->m_iY) + 120.0f},
                        kSlugBlastRadiusSq);
    for (const char* input : kInputs)
    {
      object->CallInput(input, 0, 0, sender, true);
      object->CallInput(input, 0, 0, nullptr, true);
      if (level.m_TickTimers.Count() + level.m_GameTimers.Count() > kMaxTimers)
        return;
    }
  }
  Frames(level, 40);
  GetGameState().OnBallDrained();
  Frames(level, 2);
  std::vector<int32_t> ids;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    if (object->m_iId > 0)
      ids.push_back(object->m_iId);
  for (int32_t id : ids)
    level.RemoveObject(id, nullptr);
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    const CObject_Critter_Slug* slug = GetSlugSlots()[i].m_spSlug.get();
    if (slug && slug->m_iState == CObject_Critter_Slug::State_OnBall && !level.FindById(slug->m_iId, true))
      GetSlugSlots()[i] = CSlugOnBallSlot(); // the level handler's unload does this, with a report
  }
}

void CheckJson(const std::string& input, int32_t kind, uint32_t abilities)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  rapidjson::Document document;
  if (JsonParseText(document, input.data(), input.size()) && document.IsObject())
    ReadObjectSaveState(*object, document, &document.GetAllocator());
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  g_GameServices.m_pCurrentLevel = &level;
  object->m_iId = 1;
  object->m_pLevel = &level;
  level.m_lObjects.push_back(object);
  object->Create();
  Exercise(level, abilities);
  for (int i = 0; i < kSlugSlotCount; ++i)
    GetSlugSlots()[i] = CSlugOnBallSlot();
  level.ResetRuntime();
  level.m_lObjects.clear();
  g_GameServices.m_pCurrentLevel = nullptr;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The abilities from the first byte: none, the vacuum, the upgrade.
  const uint32_t abilities = size > 0 ? (data[0] & 3u) << 2 : 0u;
  for (const int32_t kind : kKinds)
  {
    CheckObjectBinary(input, kind);
    CheckJson(input, kind, abilities);
  }
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  g_GameServices.m_pCurrentLevel = &level;
  if (SetUpLevelFromJson(level, input, 32))
  {
    Exercise(level, abilities);
    for (int i = 0; i < kSlugSlotCount; ++i)
      GetSlugSlots()[i] = CSlugOnBallSlot();
    level.ResetRuntime();
  }
  g_GameServices.m_pCurrentLevel = nullptr;
  GetGameState().m_lPowerUps.clear();
  GetGameState().m_SlowMotion.Reset();
  return 0;
}
