// The layer images of an animation object: one packed image per layer.
#include <cstdio>
#include <string>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"

bool CAnimObject2D::LoadLayerImages()
{
  for (CAnimLayer& layer : m_lLayers)
  {
    // Program paths are limited to 255 characters.
    char path[256];
    snprintf(path, sizeof(path), "data/%s", layer.m_sImagePath.c_str());
    layer.m_spImage = MakeAnimLayerImage();
    layer.m_spImage->Load(path);
    if (!layer.m_spImage->IsCreated())
    {
      // A half-imaged object is never drawn: the caller sees it empty.
      *this = CAnimObject2D();
      return false;
    }
  }
  return true;
}
