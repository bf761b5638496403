// Creation of the layer parts the model header only names.
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"

CAnimOwned<CImage_PolygonPacked> MakeAnimLayerImage()
{
  return CAnimOwned<CImage_PolygonPacked>(new CImage_PolygonPacked, {[](CImage_PolygonPacked* image) { delete image; }});
}

CAnimOwned<CAnimSkinStrip> MakeAnimSkinStrip()
{
  return CAnimOwned<CAnimSkinStrip>(new CAnimSkinStrip, {[](CAnimSkinStrip* strip) { delete strip; }});
}
