// Reads arbitrary bytes as the binary cache and as the JSON of the use
// trigger and the party-horn trigger. Checks that nothing reads past the
// stream, that what is written back reads to the same bytes again, that the
// JSON text settles after a pass, and that the body built from whatever was
// read, a ball entering, leaving and a press never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "Vantro/Arrays.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// The body of what was read in a level of its own, the main ball (a plain
// object here) entering and leaving, and a press.
void BuildAndUse(CObject& object)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  CObject ball;
  level.m_pMainBall = &ball;
  g_GameServices.m_pCurrentLevel = &level;
  GetItemList().m_uAbilityMask = kAbilityBitPartyHorn;
  object.m_pLevel = &level;
  object.Reset();
  object.Create();
  object.BeginContact(&ball, nullptr);
  object.OnUsePress();
  object.EndContact(&ball, nullptr);
  GetGameState().m_UseFocus.Reset();
  object.m_pBody = nullptr;
  object.m_pLevel = nullptr;
  g_GameServices.m_pCurrentLevel = nullptr;
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  BuildAndUse(*object);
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
  for (const int32_t kind : {kKindTriggerUse, kKindTriggerPartyhorn})
  {
    CheckObjectBinary(input, kind);
    CheckJson(input, kind);
  }
  return 0;
}
