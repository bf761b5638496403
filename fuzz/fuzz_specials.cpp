// Reads arbitrary bytes as the binary cache and as the JSON of the
// pinwheel, the collectible beacon, the mailbox, the chest and the fruit
// altar, and as their saved state. Checks that nothing reads past the
// stream, that what is written back reads to the same bytes again, that the
// JSON text settles after a pass, that a saved state reads to values the
// kinds know, and that whatever was read survives being built, ticked,
// blown at, used and sent its inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFruitAltar.h"
#include "Objects/Kestrune_ObjectSpecials.h"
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
  if (auto* pinwheel = dynamic_cast<CObject_Special_Pinwheel*>(&object); pinwheel && pinwheel->m_uTriggered > 1)
    abort();
  if (auto* beacon = dynamic_cast<CObject_Special_CollectibleBeacon*>(&object); beacon && beacon->m_uUsed > 1)
    abort();
  if (auto* mailbox = dynamic_cast<CObject_Special_Mailbox*>(&object); mailbox && mailbox->m_uUsed > 1)
    abort();
  if (auto* altar = dynamic_cast<CObject_Special_MiniAltar*>(&object); altar && altar->m_iSacrificed < -1)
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
  if (object->m_pBody)
    SetBodyObject(object->m_pBody, object.get());
  CGameState& state = GetGameState();
  GetProgress().m_iFruit = 200;
  GetProgress().m_uMailFlag = 1;
  GetItemList().Add(kCollectibleItem, 12);
  for (int tick = 0; tick < 12; ++tick)
  {
    ++state.m_iTickCounter;
    state.m_iGameClock += int64_t(1) << 32;
    if (tick == 2)
      object->OnPartyHorn(CVector2{static_cast<float>(object->m_iX), static_cast<float>(object->m_iY)});
    if (tick == 3)
      object->OnUsePress();
    if (tick == 6)
      object->OnUseRelease();
    if (tick == 8)
      for (const char* name : {"unlock", "complete", "unlock_beeline", "disable", "enable"})
        object->CallInput(name, 0, 0, nullptr, false);
    object->Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }
  if (auto* pinwheel = dynamic_cast<CObject_Special_Pinwheel*>(object.get()); pinwheel && !std::isfinite(pinwheel->m_fFanAngle))
    abort();
  GetProgress() = CProgressRecord();
  GetItemList() = CItemList();
  GetGameState().m_UseFocus.Reset();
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
  CheckAndPlayEachKind(input, {kKindFruitAltar, kKindChest, kKindPinwheel, kKindMailbox, kKindBeacon}, BuildAndPlay);
  return 0;
}
