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
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectTriggerUse.h"
#include "Vantro/Arrays.h"
#include "tests/source/Objects/ObjectAllRowsFixture.h"

namespace
{
std::string ToBinary(CObject& object)
{
  const CByteStream stream = WriteObjectBinary(object);
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

void CheckBinary(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  if (ReadObjectBinary(*object, input.data(), static_cast<int>(input.size())) > static_cast<int>(input.size()))
    abort();
  const std::string bytes = ToBinary(*object);
  std::shared_ptr<CObject> again = CreateObjectById(kind, nullptr);
  ReadObjectBinary(*again, bytes.data(), static_cast<int>(bytes.size()));
  if (ToBinary(*again) != bytes)
    abort();
}

// The body of what was read in a level of its own, the main ball (a plain
// object here) entering and leaving, and a press.
void BuildAndUse(CObject& object)
{
  CLevel level;
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  CObject ball;
  level.m_pMainBall = &ball;
  g_GameServices.m_pCurrentLevel = &level;
  g_GameServices.m_uAbilities = kAbilityBitPartyHorn;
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
  std::shared_ptr<CObject> object = CreateObjectById(kind, nullptr);
  if (!ReadObjectJsonText(*object, input))
    return;
  std::string json = ObjectJsonText(*object);
  for (int pass = 0;; ++pass)
  {
    std::shared_ptr<CObject> next = CreateObjectById(kind, nullptr);
    if (!ReadObjectJsonText(*next, json))
      abort();
    std::string text = ObjectJsonText(*next);
    if (text == json)
      break;
    if (pass == 4)
      abort();
    json = std::move(text);
  }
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
    CheckBinary(input, kind);
    CheckJson(input, kind);
  }
  return 0;
}
