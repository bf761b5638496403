// Reads arbitrary bytes as the binary cache and as the JSON of the art kinds
// (gfx, gfx_billboard, gfx_anim_object, gfx_anim_object_ragdoll,
// gfx_anim_object_platform, gfx_clip, gfx_heightmap, gfx_counter), and as a
// level's object list of them that is set up, faded, rolled and asked for
// its keys and sizes: any size, parallax, clip id, counter id, preset or
// duration gives finite answers and reports, never a crash or an overflow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectGfxAnim.h"
#include "Objects/Kestrune_ObjectGfxCounter.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
const int32_t kKinds[] = {ObjectKind_Gfx,         ObjectKind_GfxBillboard,          ObjectKind_GfxAnimObject,
                          ObjectKind_GfxAnimObjectRagdoll, ObjectKind_GfxAnimObjectPlatform, ObjectKind_GfxClip,
                          ObjectKind_GfxHeightMap, ObjectKind_GfxCounter};

bool Finite(const CFloatRect& r)
{
  return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom);
}

void AskObject(CObject& object)
{
  const int32_t key = object.GetLayerKey();
  if (key < 0 || (key >> 16) > 32)
    abort();
  char label[256];
  object.GetEditLabel(label);
  object.SnapEditSize(CIntPair{123, 45}, 16);
  object.SnapEditPosition(CIntPoint{-7, 9}, 16);
  object.IsRedundant();
  if (auto* gfx = dynamic_cast<CObject_Gfx*>(&object))
  {
    gfx->FadeOut();
    gfx->FadeIn();
    const int32_t alpha = gfx->GetFadeAlpha();
    if (alpha < 0 || alpha > 255)
      abort();
    gfx->GetDrawRect();
    gfx->GetClipRect();
    if (gfx->m_iClipId >= 1 && !gfx->m_pClip && gfx->m_pLevel)
      abort(); // a clip that did not resolve is dropped
  }
  if (auto* clip = dynamic_cast<CObject_Gfx_Clip*>(&object))
  {
    clip->ApplyBloomPreset();
    if (!std::isfinite(clip->m_fBloomThreshold) || !std::isfinite(clip->m_fCausticsStrength))
      abort();
  }
  if (auto* anim = dynamic_cast<CObject_Gfx_AnimObject*>(&object))
  {
    anim->CallInput("play_anim_idle", 0, 0, nullptr, false);
    anim->CallInput("set_anim_hold_idle", 0, 0, nullptr, false);
    anim->FadeOut();
    anim->FadeIn();
    if (!Finite(anim->m_DrawRect))
      abort();
  }
  if (auto* ragdoll = dynamic_cast<CObject_Gfx_AnimObject_Ragdoll*>(&object))
    ragdoll->TryBuild();
  if (auto* counter = dynamic_cast<CObject_Gfx_Counter*>(&object))
  {
    for (int32_t tick = 0; tick < 40; tick += 7)
    {
      counter->UpdateRoll(tick);
      const int32_t shown = counter->GetDisplayedFixed(tick);
      if (shown < -32768 * 65536 + 65536 || shown > 32767 * 65536)
        abort();
    }
    const float offset = CObject_Gfx_Counter::RollOffset(48.0f, 0.3f);
    if (!std::isfinite(offset))
      abort();
  }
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
  for (int32_t kind : kKinds)
  {
    CheckObjectBinary(input, kind);
    if (std::shared_ptr<CObject> object = CheckObjectJson(input, kind))
    {
      object->Reset();
      object->Create();
      AskObject(*object);
    }
  }
  // As a level: clips, counters and their logic counters find each other.
  CLevel level;
  level.m_sName = "fuzz_gfx";
  if (SetUpLevelFromJson(level, input, 64))
  {
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
      AskObject(*object);
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
    {
      if (auto* counter = dynamic_cast<CObject_Logic_Counter*>(object.get()))
        counter->m_iValue = counter->m_iValue * 3 + 1;
    }
    for (const std::shared_ptr<CObject>& object : level.m_lObjects)
      AskObject(*object);
  }
  level.ResetRuntime();
  return 0;
}
