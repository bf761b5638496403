// The layer images of an animation object: one packed image per layer.
#include <cstdio>
#include <string>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/WorkerPool.h"

bool CAnimObject2D::LoadLayerImages()
{
  // Each layer's image is a file of its own: a cache build on several
  // threads loads (and packs) them side by side.
  auto load = [this](int i) {
    CAnimLayer& layer = m_lLayers[static_cast<size_t>(i)];
    // Program paths are limited to 255 characters.
    char path[256];
    snprintf(path, sizeof(path), "data/%s", layer.m_sImagePath.c_str());
    layer.m_spImage = MakeAnimLayerImage();
    layer.m_spImage->Load(path);
  };
  const int count = static_cast<int>(m_lLayers.size());
  CWorkerPool* pool = GetBuildPool();
  for (int i = 0; i < count; ++i)
  {
    if (!pool)
      load(i);
    else if (i == 0)
      pool->ParallelFor(count, load);
    if (!m_lLayers[static_cast<size_t>(i)].m_spImage->IsCreated())
    {
      // A half-imaged object is never drawn: the caller sees it empty.
      *this = CAnimObject2D();
      return false;
    }
  }
  return true;
}
