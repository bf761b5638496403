// Reads arbitrary bytes as the binary cache and as the JSON of the sound
// point and area, the ball polisher and the telescope, and as a level's
// object list of them. Checks that nothing reads past the stream, that what
// is written back reads to the same bytes again, that the JSON text settles
// after a pass, and that starting and stopping sounds, the areas' volumes
// and emitter points (any range, size or angle), the effect entry, the
// telescope's target rectangle, blend and interface view never crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectPolisher.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "UI/Kestrune_UI.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {ObjectKind_SoundPoint, ObjectKind_SoundArea, kKindBallPolisher, kKindTelescope};
const char* const kInputs[] = {"start", "stop", "start", "start", "stop", "enable", "disable"};
const CVector2 kProbes[] = {{0.0f, 0.0f}, {1e9f, -1e9f}, {-37.0f, 512.0f}, {3e38f, 3e38f}};

void Exercise(CLevel& level)
{
  CGameState& state = GetGameState();
  CDrawContext context;
  CKestrune_UI& ui = GetKestruneUI();
  for (const std::shared_ptr<CObject>& object : level.m_lObjects)
  {
    for (const char* input : kInputs)
      object->CallInput(input, 0, 0, nullptr, true);
    object->OnLevelActivate();
    char label[256];
    object->GetEditLabel(label);
    rapidjson::Document document;
    rapidjson::Value entry;
    object->WriteFxDefinition(entry, document.GetAllocator());
    object->GetBounds();
    if (auto* area = dynamic_cast<CObject_Sound_Area*>(object.get()))
    {
      for (const CVector2& probe : kProbes)
      {
        const float volume = area->GetVolumeAt(probe);
        if (!(volume >= 0.0f && volume <= 1.0f))
          std::abort();
        CVector2 out;
        area->GetPosition(out, probe);
      }
    }
    if (auto* telescope = dynamic_cast<CObject_Special_Telescope*>(object.get()))
    {
      CFloatRect rect;
      telescope->GetTargetRect(rect);
      const float blend = telescope->GetViewBlend();
      if (!(blend >= 0.0f && blend <= 1.0f))
        std::abort();
      ui.m_pActiveTelescope = telescope;
      ui.m_TelescopeRect = rect;
      telescope->RenderView();
      ui.UpdateTelescopeView(state.m_iTickCounter);
      ui.DropTelescopeView();
    }
  }
  for (int frame = 0; frame < 4; ++frame)
  {
    state.AdvanceGameTime(false);
    level.m_TickTimers.Run(&level, state.m_iTickCounter);
    level.m_GameTimers.Run(&level, state.GetGameClockFrames());
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
      object->Draw(context);
  }
  ui.DropTelescopeView();
}

void CheckJson(const std::string& input, int32_t kind)
{
  std::shared_ptr<CObject> object = CheckObjectJson(input, kind);
  if (!object)
    return;
  CLevel level;
  object->m_iId = 1;
  object->m_pLevel = &level;
  level.m_lObjects.push_back(object);
  object->Create();
  Exercise(level);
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
  for (const int32_t kind : kKinds)
  {
    CheckObjectBinary(input, kind);
    CheckJson(input, kind);
  }
  CLevel level;
  if (SetUpLevelFromJson(level, input, 32))
    Exercise(level);
  return 0;
}
