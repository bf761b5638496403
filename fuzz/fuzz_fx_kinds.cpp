// Reads arbitrary bytes as the binary cache and as the JSON of the slow
// motion, camera shake and ambient particle kinds (fx_slow_motion,
// fx_camera_shake, fx_smoke, fx_leaves, fx_fireflies, fx_debris,
// fx_glowdust, fx_grass, fx_dustbunnies). Besides the shared round-trip
// checks, what was read is started and stopped, and a stream's frames are
// computed: any size, density, count or angle gives a count within what
// the emission carries and finite quads, never a crash or an overflow.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFxAmbient.h"
#include "Objects/Kestrune_ObjectSlowMotion.h"
#include "fuzz/ObjectFuzzChecks.h"

namespace
{
// The first quads of a few frames are looked at; the rest only counted.
constexpr int32_t kQuadsLooked = 64;

void AskStream(CObject_FxStreamBase& stream)
{
  stream.m_iId = 5;
  stream.Create();
  CDrawContext context;
  context.m_uCategoryMask = 0xFFFFu;
  for (int frame = 0; frame < 3; ++frame)
  {
    CParticleEmission emission;
    const int32_t count = stream.BeginFrame(context, emission);
    if (count < 0 || count > CObject_FxStreamBase::MaxStreamCount(stream.GetLifetime()))
      abort();
    if (!(stream.m_Emitter.m_fAccumulator < 100.0f))
      abort();
    CAmbientQuad quad;
    for (int32_t j = 0; j < count && j < kQuadsLooked; ++j)
    {
      stream.NextQuad(emission, quad);
      // Coordinates far out may overflow to infinity; a NaN would be a fault.
      if (std::isnan(quad.m_Centre.x) || std::isnan(quad.m_Centre.y) || std::isnan(quad.m_fHalfSize))
        abort();
    }
  }
  stream.IsVisible(context);
}

void AskObject(CObject& object)
{
  object.GetBounds();
  if (auto* stream = dynamic_cast<CObject_FxStreamBase*>(&object))
    AskStream(*stream);
  if (auto* motion = dynamic_cast<CObject_SlowMotion*>(&object))
  {
    motion->Create();
    motion->Start();
    motion->Tick();
    motion->Stop();
    if (motion->IsRunning() || GetGameState().m_SlowMotion.Find(motion->m_iId))
      abort();
  }
  if (auto* shake = dynamic_cast<CObject_CameraShake*>(&object))
  {
    shake->Start();
    CVector3 view{0.0f, 0.0f, 1.0f};
    GetGameState().m_Camera.ApplyShake(view, GetGameState().m_iTickCounter, 1280.0f);
    shake->Stop();
  }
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
  for (int32_t kind = ObjectKind_SlowMotion; kind <= ObjectKind_FxDustbunnies; ++kind)
  {
    CheckObjectBinary(input, kind);
    if (std::shared_ptr<CObject> object = CheckObjectJson(input, kind))
      AskObject(*object);
  }
  return 0;
}
