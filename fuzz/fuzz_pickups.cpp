// Reads arbitrary bytes as the binary cache and as the JSON of the pickup
// kinds (collectible, key fragment, rune, bomb, item) and as their saved
// state, and as a level's object list of them in a level with a physics
// world. Checks that nothing reads past the stream, that what is written
// back reads to the same bytes again, that the JSON text settles, and that
// creating, every input, use presses, collection, the timer queues, drawing
// and tearing down never crash, whatever the groups, names and saved flags
// say; and that no timer of a removed pickup is left behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectPickupItem.h"
#include "UI/Kestrune_UI.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {kKindPickupCollectible, kKindKeyFragment, kKindPickupRune, kKindPickupBomb, kKindPickupItem};
const char* const kInputs[] = {"spawn",  "group_spawn_random", "group_spawn_all", "spawn_bomb", "check",
                               "check_and_remove", "remove", "enable", "disable", "oncollect", "despawn"};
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

// Every input with each object as sender, use presses, a collection by a
// stand-in ball, a few frames of the queues, drawing; then the removal.
void Exercise(CLevel& level)
{
  CutInnerImpulses(level);
  CGameState& state = GetGameState();
  CObject* sender = level.m_lObjects.empty() ? nullptr : level.m_lObjects.front().get();
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    for (const char* input : kInputs)
    {
      object->CallInput(input, 0, 0, sender, true);
      object->CallInput(input, 0, 0, nullptr, true);
      if (level.m_TickTimers.Count() + level.m_GameTimers.Count() > kMaxTimers)
        return;
    }
    if (auto* pickup = dynamic_cast<CObject_PickupBase*>(object.get()))
    {
      pickup->InputGroupSpawnSequential(0, 0, sender);
      pickup->OnPickedUp();
      pickup->GetHopPosition();
    }
    object->OnUsePress();
  }
  CDrawContext context;
  for (int frame = 0; frame < 40; ++frame)
  {
    state.AdvanceGameTime(false);
    level.m_TickTimers.Run(&level, state.m_iTickCounter);
    level.m_GameTimers.Run(&level, state.GetGameClockFrames());
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    {
      object->IsVisible(context);
      object->Draw(context);
    }
  }
  GetKestruneUI().HandleScreenButtons(true, false, false, false);
  GetKestruneUI().EndDialog();
  std::vector<int32_t> ids;
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    if (object->m_iId > 0)
      ids.push_back(object->m_iId);
  for (int32_t id : ids)
    level.RemoveObject(id, nullptr);
  for (const CTimerQueue* queue : {&level.m_TickTimers, &level.m_GameTimers})
    for (const CTimer& timer : queue->GetTimers())
      for (int32_t id : ids)
        if (timer.m_iObjectId == id && !level.FindById(id, true))
          abort();
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  rapidjson::Document document;
  if (JsonParseText(document, input.data(), input.size()) && document.IsObject())
    ReadObjectSaveState(*object, document, &document.GetAllocator());
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  object->m_iId = 1;
  object->m_pLevel = &level;
  level.m_lObjects.push_back(object);
  object->Create();
  Exercise(level);
  level.ResetRuntime();
  level.m_lObjects.clear();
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
  GetItemList() = CItemList();
  for (const int32_t kind : kKinds)
  {
    CheckObjectBinary(input, kind);
    CheckJson(input, kind);
  }
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  if (SetUpLevelFromJson(level, input, 32))
  {
    Exercise(level);
    level.ResetRuntime();
  }
  GetKestruneUI().EndDialog();
  return 0;
}
