#pragma once
// Shared by the effect fuzz targets: a loaded definition is played for a
// few frames and drawn into the renderer's vertex sink, and its cache
// written and read back must give the same bytes.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Vantro/Arrays.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/_Win32/File_Posix.h"

inline void InitFxFuzz()
{
  FillNoiseTable(g_afNoiseTable);
  g_GameServices.m_uObjectKindFingerprint = 0x5EED;
}

inline std::string FxCacheBytes(const CFxSystem& fx, const char* path)
{
  if (!fx.WriteCache(path))
    abort();
  CByteArray bytes;
  if (!FileReadAll(path, bytes))
    abort();
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
}

inline void PlayFx(CFxSystem& fx)
{
  static std::shared_ptr<CImageD3D> image = [] {
    auto made = std::make_shared<CImageD3D>();
    made->Create(32, 16, 0, 0);
    return made;
  }();
  size_t particles = 0;
  for (const std::shared_ptr<CFx_EmitBase>& emitter : fx.m_lEmitters)
  {
    if (!emitter)
      abort();
    particles += static_cast<size_t>(emitter->GetCapacity());
    for (const std::shared_ptr<CFx_RenderBase>& render : emitter->m_lRenders)
    {
      if (!render || render->m_iType < 0 || render->m_iType >= kFxRenderTypes)
        abort();
      if (auto* sprite = dynamic_cast<CFx_Render_Sprite_Basic*>(render.get()))
        sprite->m_Image.m_spImage = image;
      if (auto* dust = dynamic_cast<CFx_Render_Sprite_Glowdust*>(render.get()))
        dust->m_Image.m_spImage = image;
    }
  }
  // Rings of any size are bounded; playing huge ones only costs time.
  if (particles > 20000)
    return;
  CFxInstance instance;
  instance.Init(&fx, 3, nullptr);
  instance.Start(100, nullptr, false);
  FxTransform transform;
  transform.m_fAngle = 0.5f;
  std::vector<CImageD3D*> images;
  for (int frame = 100; frame < 112; ++frame)
  {
    instance.UpdateAndDraw(images, transform, FxFrames(frame) + 0x40000000, (frame & 1) != 0);
    for (const CFxEmitterState& state : instance.m_lEmitters)
    {
      const int32_t size = static_cast<int32_t>(state.m_lRing.size());
      if (state.m_iTail < 0 || state.m_iTail >= size || state.m_iHead < 0 || state.m_iHead >= size)
        abort();
    }
  }
}
