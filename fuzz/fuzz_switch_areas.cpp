// Reads arbitrary bytes as the binary cache and as the JSON of the rotating
// switch, the water and the stacked-balls area, and as the switch's saved
// state. Checks that nothing reads past the stream, that what is written
// back reads to the same bytes again, that the JSON text settles after a
// pass, and that the bodies built from whatever was read, and a few ticks of
// the switch, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectAreas.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectSwitch.h"
#include "Vantro/Arrays.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// The bodies of what was read, in a world of their own, and a few steps.
void BuildAndStep(CObject& object)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  object.m_pLevel = &level;
  object.Create();
  for (int tick = 0; tick < 3; ++tick)
  {
    object.Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  }
  object.m_pBody = nullptr;
  object.m_pLevel = nullptr;
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  // The saved state from the same text.
  rapidjson::Document document;
  if (kind == 50 && JsonParseText(document, input.data(), input.size()))
  {
    ReadObjectSaveState(*object, document, &document.GetAllocator());
    if (static_cast<CObject_Switch&>(*object).m_uOpenState > 1)
      abort();
  }
  BuildAndStep(*object);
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
  for (const int32_t kind : {50, 78, 79})
  {
    CheckObjectBinary(input, kind);
    CheckJson(input, kind);
  }
  return 0;
}
