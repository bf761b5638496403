// Reads arbitrary bytes as the binary cache and as the JSON of the camera
// kinds and their areas (camera_bound, camera_free, camera_focus,
// area_no_change_level, area_force_editor_gfx), with the old keys
// "autoset", "debug_name" and "slowmotion_amount". Besides the shared
// round-trip checks, what was read is asked for its zoom, its bounds, its
// edit warning and a constrained view: any position, size, scale or angle
// gives numbers, never a crash or an overflow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "Objects/Kestrune_ObjectCameraFocus.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
void AskCamera(CObject& object)
{
  object.GetBounds();
  object.HasEditWarning();
  object.GetEditOutlinePoint(CVector2{1.0f, 0.0f});
  object.GetEditOutlinePoint(CVector2{-1.0f, 0.0f});
  CCameraObject* camera = GetCameraObject(&object);
  if (!camera)
    return;
  const float zoom = object.GetCameraZoom();
  if (!(zoom > 0.0f) || !std::isfinite(zoom))
    abort();
  CVector3 view{100.0f, -50.0f, zoom};
  camera->ConstrainView(view, CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)}, true);
  if (auto* bound = dynamic_cast<CObject_Camera_Bound*>(&object))
  {
    bound->ContainsPoint(CVector2{1.0e20f, -1.0e20f});
    bound->SnapEditSize(CIntPair{1000, 500}, 8);
  }
  if (auto* focus = dynamic_cast<CObject_Camera_Focus*>(&object))
    focus->GetTravelTime(GetGameState().m_iTickCounter);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  g_GameServices.m_iDisplayWidth = 1280;
  g_GameServices.m_iDisplayHeight = 720;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const int32_t kind : {static_cast<int32_t>(ObjectKind_CameraBound), ObjectKind_CameraFree, ObjectKind_CameraFocus,
                             ObjectKind_AreaNoChangeLevel, ObjectKind_AreaForceEditorGfx})
  {
    CheckObjectBinary(input, kind);
    if (std::shared_ptr<CObject> object = CheckObjectJson(input, kind))
      AskCamera(*object);
  }
  return 0;
}
