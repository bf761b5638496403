// Reads arbitrary bytes as the binary cache and as the JSON of the flipper
// cannon, the arch, the teleport destination, the spinner, the door and the
// pot, and as their saved state. Checks that nothing reads past the stream,
// that what is written back reads to the same bytes again, that the JSON
// text settles after a pass, that a saved state reads to values the kinds
// know, and that whatever was read survives being built, stepped, passed,
// blown at, aimed, used and sent its inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <box2d/box2d.h>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Objects/Kestrune_ObjectArch.h"
#include "Objects/Kestrune_ObjectCannon.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDoor.h"
#include "Objects/Kestrune_ObjectSpinner.h"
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
  if (auto* spinner = dynamic_cast<CObject_Spinner*>(&object); spinner && spinner->m_uDepleted > 1)
    abort();
  if (auto* door = dynamic_cast<CObject_Door*>(&object); door && door->m_uOpen > 1)
    abort();
  if (auto* pot = dynamic_cast<CObject_Pot*>(&object); pot && pot->m_uBroken > 1)
    abort();
}

void Check(const CObject& object)
{
  if (auto* spinner = dynamic_cast<const CObject_Spinner*>(&object))
  {
    if (!std::isfinite(spinner->m_fSpinAngle) || !std::isfinite(spinner->m_fCharge) || spinner->m_iCurrentStyle < 0 ||
        spinner->m_iCurrentStyle > SpinnerStyle_Disabled)
      abort();
  }
  if (auto* door = dynamic_cast<const CObject_Door*>(&object); door && (door->m_iRunes < 0 || door->m_iMaxRunes < 1))
    abort();
  if (auto* arch = dynamic_cast<const CObject_Arch*>(&object); arch && arch->m_iCounter < 0)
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
  for (int tick = 0; tick < 14; ++tick)
  {
    ++state.m_iTickCounter;
    state.m_iGameClock += int64_t(1) << 32;
    if (tick == 1)
      object->OnFlipPress(1);
    if (tick == 2)
      object->OnPartyHorn(CVector2{static_cast<float>(object->m_iX), static_cast<float>(object->m_iY)});
    if (tick == 3)
    {
      object->OnFlipRelease(1);
      object->OnFlipPress(0);
    }
    if (tick == 4)
    {
      if (auto* spinner = dynamic_cast<CObject_Spinner*>(object.get()))
        spinner->OnBallCrossed(b2Vec2(3.0f, -30.0f));
      object->OnUsePress();
    }
    if (tick == 6)
      for (const char* name : {"send_rune", "make_full", "reset", "open", "close", "break", "track_ball",
                               "set_style_rune_charge", "set_style_disabled", "teleport"})
        object->CallInput(name, 0, 0, nullptr, true);
    object->Tick();
    level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
    level.m_TickTimers.Run(&level, state.m_iTickCounter);
    level.m_GameTimers.Run(&level, state.GetGameClockFrames());
    Check(*object);
  }
  GetProgress() = CProgressRecord();
  GetGameState().m_UseFocus.Reset();
  GetGameState().m_bCannonRide = false;
  GetLevelHandler().m_lTargetLevels.clear();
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
  CheckAndPlayEachKind(input, {kKindCannon, kKindArch, kKindTeleporterDestination, kKindSpinner, kKindDoor, kKindPot}, BuildAndPlay);
  return 0;
}
