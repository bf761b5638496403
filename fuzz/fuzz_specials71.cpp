// Reads arbitrary bytes as the binary cache and as the JSON of the
// checkpoint, the thorns, the loot spawner and the chest, and as their saved
// state. Checks that nothing reads past the stream, that what is written
// back reads to the same bytes again, that a saved state reads to values
// the kinds know, and that whatever was read survives being built, touched
// by a ball, stepped, used and sent its inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCheckpoint.h"
#include "Objects/Kestrune_ObjectChest.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
void ReadSaveState(CObject& object, const std::string& input)
{
  rapidjson::Document document;
  if (!JsonParseText(document, input.data(), input.size()) || !document.IsObject())
    return;
  ReadObjectSaveState(object, document);
  if (auto* checkpoint = dynamic_cast<CObject_Special_Checkpoint*>(&object); checkpoint && checkpoint->m_uTriggered > 1)
    abort();
  if (auto* chest = dynamic_cast<CObject_Special_Chest*>(&object); chest && chest->m_uCollected > 1)
    abort();
}

void BuildAndPlay(const std::shared_ptr<CObject>& object, const std::string& input)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  level.m_pWorld->SetContactListener(&level);
  level.m_lObjects.push_back(object);
  object->m_pLevel = &level;
  ReadSaveState(*object, input);
  object->Reset();
  object->Create();
  if (auto* spawner = dynamic_cast<CObject_Point_LootSpawner*>(object.get()); spawner && spawner->m_iImpulses > 1000)
    abort();
  CGameState& state = GetGameState();
  GetProgress().m_iFruit = 3;
  auto ball = std::make_shared<CObject_Ball>();
  ball->m_iId = kObjectIdFirstRuntime;
  ball->m_pLevel = &level;
  for (int tick = 0; tick < 12; ++tick)
  {
    ++state.m_iTickCounter;
    state.m_iGameClock += int64_t(1) << 32;
    if (tick == 2)
    {
      object->BeginContact(ball.get(), nullptr);
      object->UpdateCapturedBall();
    }
    if (tick == 3)
      object->OnUsePress();
    if (tick == 8)
      for (const char* name : {"open", "unlock", "checkpoint", "destroy_all_balls", "disable", "enable"})
        object->CallInput(name, 0, 0, nullptr, false);
    object->Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }
  if (GetProgress().m_iFruit < 0)
    abort();
  GetProgress() = CProgressRecord();
  GetProgressSaveQueue().Reset();
  GetGameState().m_UseFocus.Reset();
  GetGameState().SetLastLootBubble(std::weak_ptr<CObject>());
  ReleasePlayedObject(level, *object);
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
  CheckAndPlayEachKind(input, {kKindCheckpoint, kKindThorns, kKindLootSpawner, kKindChest}, BuildAndPlay);
  return 0;
}
