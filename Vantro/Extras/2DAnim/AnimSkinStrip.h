#pragma once
// The GPU form of a skinned layer's mesh: a VTCC render strip whose colour
// words carry the bones and weights of each vertex.
//
//   colour word 1: red bone 0 (largest weight), green bone 1, blue bone 2,
//                  alpha bone 3
//   colour word 2: red the layer index, green, blue, alpha the weights of
//                  bones 1 to 3 as bytes (255 = 1)
//
// Bone 0 has no weight of its own: it is the base of the blend. A bone whose
// weight byte is 0 is stored as bone 0.

#include <vector>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/RenderStrip.h"

class CAnimSkinStrip : public CRenderStrip_VTCC
{
};

// New owned layer parts with their destroy hooks.
CAnimOwned<CImage_PolygonPacked> MakeAnimLayerImage();
CAnimOwned<CAnimSkinStrip> MakeAnimSkinStrip();

// The stored skin strip record (kind 23) at the cursor into GPU buffers.
// False when fewer than 12 bytes remain or the kind differs (the 12 bytes
// stay consumed), or when a positive count runs past the data.
bool ReadSkinStrip(CByteStream& stream, CAnimSkinStrip& strip);
// The strip's vertices read back from the GPU.
std::vector<CVertex_VTCC> ReadBackSkinVertices(const CAnimSkinStrip& strip);

// The two colour words of a vertex from its weight per bone (boneCount of
// them): the four largest, bones 1 to 3 as bytes of the four's sum.
void MakeSkinWords(const float* weights, int boneCount, int layer, Color32& bones, Color32& weightWord);
// Where CPU skinning puts the vertex: its image position scaled by (su, sv)
// (loaded over full size), mapped by its layer's affine and blended over its
// bones' skin affines as the colour words say.
CVector2 SkinVertexPosition(const CAnimPose& pose, const CVertex_VTCC& vertex, float su, float sv);

// A layer image's loaded size (its current size: the full size less the
// dropped mip levels) and full size; false when either is missing.
bool LayerImageSizes(const CImage_PolygonPacked* image, float& loadedWidth, float& loadedHeight, float& fullWidth,
                     float& fullHeight);
