#pragma once
// An effect of one still particle of one colour, and where a drawn frame
// shows it: enough to see that an object draws its effect where it stands.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "CompositeTestUtil.h"
#include "FxSystem.h"

// Made under the render lock (its sprite is a GPU image).
inline std::shared_ptr<CFxSystem> MakeOneDotFx(Color32 colour)
{
  auto fx = std::make_shared<CFxSystem>();
  std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitPoint);
  emitter->m_iEmitType = CFx_EmitBase::kOneshot;
  emitter->m_fEmitRate = 1.0f;
  emitter->m_iParticleDuration = 600;
  auto sprite = std::make_shared<CFx_Render_Sprite_Basic>();
  sprite->m_Image.m_spImage = MakeFlatImage(8, 8, colour);
  sprite->m_iDrawMode = DrawMode_Copy;
  sprite->m_iColorCurve = kFxCurveNone;
  sprite->m_iSizeCurve = kFxCurveNone;
  sprite->m_afSizes[0] = 6.0f;
  emitter->m_lRenders = {sprite};
  fx->m_lEmitters = {emitter};
  return fx;
}

struct CDotCount
{
  int m_iAll = 0;
  int m_iNear = 0; // within the reach of (x, y) each way
};

inline CDotCount CountDots(const std::vector<uint32_t>& pixels, int width, int height, uint32_t colour, int x, int y,
                           int reach)
{
  CDotCount count;
  for (int py = 0; py < height; ++py)
    for (int px = 0; px < width; ++px)
      if (pixels[static_cast<size_t>(py) * width + px] == colour)
      {
        ++count.m_iAll;
        count.m_iNear += std::abs(px - x) <= reach && std::abs(py - y) <= reach;
      }
  return count;
}
