// Reads arbitrary bytes as the binary cache and as the JSON of the
// destructible (with its old "required_speed2" and "require_slug" keys), and
// as its saved state. Checks that nothing reads past the stream, that what is
// written back reads to the same bytes again, that the JSON text settles
// after a pass, and that building the body, hits, an explosion and a few
// steps of whatever was read never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDestructible.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
constexpr int32_t kKind = 14;
// A level's worth of hits; more would only repeat.
constexpr int32_t kMaxExplodedHits = 64;

void BuildAndHit(CObject_Destructible& object)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  object.m_pLevel = &level;
  object.Create();
  object.InputHit(0, 0, nullptr);
  if (object.m_iMaxHits <= kMaxExplodedHits)
    object.OnExplosion(CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)}, 1.0f);
  object.OnPartyHorn(CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)});
  object.InputSpawn();
  object.InputBreak(0, 0, nullptr);
  for (int tick = 0; tick < 3; ++tick)
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  level.m_TickTimers.CancelAll(object);
  level.m_GameTimers.CancelAll(object);
  object.m_pBody = nullptr;
  object.m_pLevel = nullptr;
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
  CheckObjectBinary(input, kKind);
  std::shared_ptr<CObject> object = CheckObjectJson(input, kKind);
  if (!object)
    return 0;
  auto& destructible = static_cast<CObject_Destructible&>(*object);
  // The saved state from the same text.
  rapidjson::Document document;
  if (JsonParseText(document, input.data(), input.size()))
    ReadObjectSaveState(*object, document, &document.GetAllocator());
  if (destructible.m_iStyle < 0 || destructible.m_iStyle >= kDestructibleStyleCount)
    abort();
  BuildAndHit(destructible);
  return 0;
}
