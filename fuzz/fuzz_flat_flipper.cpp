// Reads arbitrary bytes as the binary cache and as the JSON of the flat,
// rune and stomp flippers, and as their saved state. Checks that nothing
// reads past the stream, that what is written back reads to the same bytes
// again, that the JSON text settles after a pass, that a saved state reads
// to values the plate knows, and that the bodies built from whatever was
// read, kicks of a ball resting on them, a purchase and runes never crash.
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
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFlatFlipper.h"
#include "Vantro/JsonNode.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// The saved state as the level's reader hands it over.
void ReadSaveState(CObject& object, const std::string& input)
{
  rapidjson::Document document;
  if (!JsonParseText(document, input.data(), input.size()) || !document.IsObject())
    return;
  ReadObjectSaveState(object, document);
  CObject_Flipper_Flat& plate = static_cast<CObject_Flipper_Flat&>(object);
  if (plate.m_uUnlocked > 1)
    abort();
  if (CObject_Flipper_Rune* rune = dynamic_cast<CObject_Flipper_Rune*>(&object); rune && rune->m_uEnabled > 1)
    abort();
}

// The bodies of what was read in a level of its own, a ball dropped on the
// plate, kicks from both buttons, a purchase and a few runes.
void BuildAndKick(const std::shared_ptr<CObject>& object, const std::string& input)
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
  CObject_Flipper_Flat& plate = static_cast<CObject_Flipper_Flat&>(*object);
  const CVector2 n = plate.GetNormal();
  std::shared_ptr<CObject> ballObject = CreateObjectById(ObjectKind_Ball, &level);
  CObject_Ball& ball = static_cast<CObject_Ball&>(*ballObject);
  ball.CreateBody(CVector2{static_cast<float>(object->m_iX) + 40.0f * n.x, static_cast<float>(object->m_iY) + 40.0f * n.y},
                  0.0f);
  if (ball.m_pBody)
    SetBodyObject(ball.m_pBody, &ball);
  CGameState& state = GetGameState();
  GetProgress().m_iFruit = 1000;
  for (int tick = 0; tick < 12; ++tick)
  {
    ++state.m_iTickCounter;
    state.m_iGameClock += int64_t(1) << 32;
    if (tick == 3)
      object->OnFlipPress(1);
    if (tick == 4)
      object->OnUsePress();
    if (tick == 6)
      object->OnFlipPress(0);
    if (tick >= 7)
      object->CallInput("send_rune", 0, 0, &ball, false);
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }
  GetProgress() = CProgressRecord();
  level.m_Scene.Clear();
  level.m_GameTimers.CancelAll(*object);
  ball.m_pBody = nullptr;
  object->OnDestroy();
  object->m_pBody = nullptr;
  level.m_lObjects.clear();
  object->m_pLevel = nullptr;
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
  for (const int32_t kind : {ObjectKind_FlipperFlat, ObjectKind_FlipperRune, ObjectKind_FlipperStomp})
  {
    CheckObjectBinary(input, kind);
    std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
    if (!object)
      object = CreateObjectById(kind, nullptr);
    BuildAndKick(object, input);
  }
  return 0;
}
