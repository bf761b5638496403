// Drawing a posed animation object: rigid layers through their packed
// strips under their bone's matrix, skinned layers on the GPU by the
// skinning shader or on the CPU into the vertex ring.
#include <algorithm>
#include <utility>

#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr float kDrawAtTimeScale = 80.0f;
constexpr Color32 kBoneLayerDebugColour = 0x4000FF00;
constexpr Color32 kSkinLayerDebugColour = 0x40FF0000;

// The 2D matrix on the world stack: z passes through.
CMatrix4 Widen(const CMatrix3& m)
{
  // Points are row vectors, so the translation moves from row 2 of the small matrix to row 3 of
  // the large one, and row 2 becomes the z axis.
  CMatrix4 out;
  out.m_af[0][0] = m.m_af[0][0];
  out.m_af[0][1] = m.m_af[0][1];
  out.m_af[1][0] = m.m_af[1][0];
  out.m_af[1][1] = m.m_af[1][1];
  out.m_af[2][2] = 1.0f;
  out.m_af[3][0] = m.m_af[2][0];
  out.m_af[3][1] = m.m_af[2][1];
  out.m_af[3][3] = 1.0f;
  return out;
}

// Both mesh forms give way to the one the draw needs.
void MoveMeshToGpu(CAnimLayer& layer)
{
  // An existing strip object is reused and only its buffers are filled again.
  if (!layer.m_spSkinStrip)
    layer.m_spSkinStrip = MakeAnimSkinStrip();
  CAnimSkinStrip& strip = *layer.m_spSkinStrip;
  CAnimSkinMesh& mesh = layer.m_SkinMesh;
  strip.CreateVertices(mesh.m_lVertices.data(), static_cast<int>(mesh.m_lVertices.size()));
  strip.CreateIndices(mesh.m_lIndices.data(), static_cast<int>(mesh.m_lIndices.size()));
  // Swapping with an empty vector frees the memory, which clear() need not do. The empty index
  // list also tells DrawLayer's CPU path to look for the mesh in the strip.
  std::vector<CVertex_VTCC>().swap(mesh.m_lVertices);
  std::vector<uint16_t>().swap(mesh.m_lIndices);
}

// The layer must have a strip; DrawLayer checks this before calling. Both lists are read back
// before the strip is released.
void MoveMeshToMemory(CAnimLayer& layer)
{
  CAnimSkinStrip& strip = *layer.m_spSkinStrip;
  layer.m_SkinMesh.m_lVertices = strip.ReadBackVertices();
  layer.m_SkinMesh.m_lIndices = strip.ReadBackIndices();
  strip.Release();
}

void DrawSkinnedOnGpu(const CAnimSkinStrip& strip, int mode, const CDrawParams& params)
{
  CRendererD3D& renderer = g_Renderer;
  CDrawParams draw = params;
  draw.m_eMode = static_cast<DrawMode>(mode);
  renderer.SetupDraw(VertexFormat_VTCC, draw);
  // Without a context, a render target or either buffer, nothing is drawn.
  if (!renderer.m_spContext || !GetCurrentRenderTarget() || !strip.m_VertexBuffer.m_spBuffer || !strip.m_IndexBuffer.m_spBuffer)
    return;
  DrawStripBuffers(strip.m_VertexBuffer.m_spBuffer.get(), static_cast<uint32_t>(sizeof(CVertex_VTCC)),
                   strip.m_IndexBuffer.m_spBuffer.get(), strip.m_IndexBuffer.m_iCount);
}

// Expands the indexed mesh into a plain vertex list, one output vertex for each index, so a vertex
// shared by several triangles is skinned once for each use.
void DrawSkinnedOnCpu(std::vector<CImageD3D*>& scratchImages, const CAnimSkinMesh& mesh, const CAnimPose& pose, float su, float sv,
                      const CDrawParams& params)
{
  CRendererD3D& renderer = g_Renderer;
  int count = static_cast<int>(mesh.m_lIndices.size());
  if (count == 0)
    return;
  int bytes = count * static_cast<int>(sizeof(CVertex_VT));
  // A damaged record may name vertices it does not hold.
  uint16_t highest = *std::max_element(mesh.m_lIndices.begin(), mesh.m_lIndices.end());
  // A mesh too large for the dynamic vertex buffer is dropped whole, as is one with an index out
  // of range. Checking the highest index covers the rest, and an empty vertex list fails for any
  // index.
  if (bytes > kDynamicVertexBytes || highest >= mesh.m_lVertices.size())
  {
    VASSERT(false);
    return;
  }
  // Skinned layers are expected to be large: no warning for them.
  uint8_t warned = renderer.m_bLargeAllocWarned;
  // The flag is raised only around the allocation and then put back, so other large allocations
  // can still warn.
  renderer.m_bLargeAllocWarned = 1;
  CVertexBatch batch(scratchImages, AllocVertices(bytes, VertexFormat_VT), count);
  renderer.m_bLargeAllocWarned = warned;
  CVertex_VT* out = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  for (int k = 0; k < count; ++k)
  {
    const CVertex_VTCC& v = mesh.m_lVertices[mesh.m_lIndices[static_cast<size_t>(k)]];
    CVector2 p = SkinVertexPosition(pose, v, su, sv);
    out[k] = {p.x, p.y, 0.0f, v.u, v.v};
  }
  FlushVertices_VT(batch, params);
}
} // namespace

// Only rows 0 and 1 are scaled, so the position in the translation row stays as given. Mirroring
// negates row 0, which flips the object's own x axis before the rotation. With unrotated axes,
// scale 2, mirroring and position (10, 0), the point (3, 1) lands on (-6 + 10, 2) = (4, 2).
void MakeAnimTransform(CMatrix3& out, const CPosAngle& transform, float scale, bool mirror)
{
  out = Matrix3FromPosAngle(transform);
  for (int row = 0; row < 2; ++row)
  {
    for (float& value : out.m_af[row])
      value *= scale;
  }
  if (mirror)
  {
    for (float& value : out.m_af[0])
      value = -value;
  }
}

// Plays action 0 looped. The layers are drawn in list order from one shared pose, so the skin
// matrices computed for the first skinned layer serve the later ones.
void CAnimObject2D::DrawAtTime(std::vector<CImageD3D*>& scratchImages, const CPosAngle& transform, int64_t time,
                               const CDrawParams& params)
{
  CAnimPose pose;
  EvaluateAction(0, true, time, pose);
  // DrawLayer reads these matrices, so they must be ready before the loop.
  ComputeBoneMatrices(pose);
  CMatrix3 object;
  MakeAnimTransform(object, transform, kDrawAtTimeScale, false);
  int layerCount = static_cast<int>(m_lLayers.size());
  for (int i = 0; i < layerCount; ++i)
    DrawLayer(scratchImages, i, pose, object, params);
}

// The pose needs its layer states and bone matrices filled in beforehand. It is not const because
// the skin matrices are cached in it: they are made for the object matrix and the path, GPU or
// CPU, of the first skinned layer drawn. Drawing the same pose under another object matrix needs
// m_uSkinDataReady cleared first.
void CAnimObject2D::DrawLayer(std::vector<CImageD3D*>& scratchImages, int layerIndex, CAnimPose& pose, const CMatrix3& object,
                              const CDrawParams& params)
{
  if (layerIndex < 0 || layerIndex >= std::min(static_cast<int>(m_lLayers.size()), kAnimMaxLayers))
  {
    VASSERT(false);
    return;
  }
  CAnimLayer& layer = m_lLayers[static_cast<size_t>(layerIndex)];
  const CAnimLayerState& state = pose.m_aLayerStates[layerIndex];
  if (state.m_uVisible == 0)
    return;
  CImage_PolygonPacked* image = layer.m_spImage.get();
  const int parent = layer.m_iParentBone;
  const bool debug = IsFlexiboneDebug();

  if (parent != kAnimSkinned)
  {
    if (!image)
      return;
    const int boneCount = std::min(static_cast<int>(m_lBones.size()), kAnimMaxBones);
    // A parent past the bone list is refused, while a negative one other than kAnimSkinned means a
    // layer attached to no bone.
    if (parent >= boneCount)
    {
      VASSERT(false);
      return;
    }
    float w = state.m_fScaleX * layer.m_fWidth, h = state.m_fScaleY * layer.m_fHeight;
    CMatrix3 m = Matrix3FromPosAngle(layer.m_Rest);
    if (parent >= 0)
      m = Matrix3Multiply(Matrix3Multiply(m, m_lBones[static_cast<size_t>(parent)].m_InverseRest), pose.m_aBoneMatrices[parent]);
    // The object matrix comes last, so it places the layer after the bone has moved it.
    m = Matrix3Multiply(m, object);
    CDrawParams draw = params;
    if (debug && parent >= 0)
    {
      draw.m_eMode = DrawMode_Stroke;
      draw.m_uColour = kBoneLayerDebugColour;
    }
    // The push must be matched by the pop below, so no early return may come between them.
    PushTransform(g_Renderer.m_WorldStack, Widen(m));
    // The rectangle is centred on the origin because the layer's matrix places its centre.
    DrawRenderStrip_VT(image, scratchImages, {-w / 2, -h / 2, w / 2, h / 2},
                       {0.0f, 0.0f, static_cast<float>(image->m_iFullSizeWidth), static_cast<float>(image->m_iFullSizeHeight)}, draw,
                       image->m_Strip);
    g_Renderer.m_WorldStack.Pop();
    return;
  }

  CDrawParams draw = params;
  // A texture set by the caller wins over the layer's image. Unlike a rigid layer, a skinned one
  // goes on without an image.
  if (!draw.m_apTextures[0])
    draw.m_apTextures[0] = image;
  if (debug)
  {
    draw.m_eMode = DrawMode_Stroke;
    draw.m_uColour = kSkinLayerDebugColour;
  }
  const CAnimSkinShaders& shaders = AnimSkinShaders();
  // Without its registered modes the GPU path has nothing to draw with.
  if (IsGpuSkinning() && shaders.IsRegistered())
  {
    // No indices in the strip means the mesh is still in memory, or that there is none, in which
    // case the layer is skipped.
    if (!layer.m_spSkinStrip || layer.m_spSkinStrip->m_IndexBuffer.m_iCount <= 0)
    {
      if (layer.m_SkinMesh.m_lIndices.empty())
        return;
      MoveMeshToGpu(layer);
    }
    if (!pose.m_uSkinDataReady)
    {
      ComputeSkinMatrices(pose, object, true);
      pose.m_uSkinDataReady = 1;
    }
    // Without an image the shader mode is chosen as for BGRA.
    int format = image ? static_cast<int>(image->m_uFormat) : ImageFormat_BGRA;
    DrawSkinnedOnGpu(*layer.m_spSkinStrip, shaders.ModeFor(draw.m_eMode, format), draw);
    // This path draws straight from the strip's buffers and marks the target itself, instead of
    // going through FlushVertices_VT as the CPU path does.
    MarkRenderTargetDrawn();
    return;
  }

  // The mesh may sit in GPU buffers from an earlier draw or from loading, so it is fetched back
  // once and then stays in memory.
  if (layer.m_SkinMesh.m_lIndices.empty())
  {
    if (!layer.m_spSkinStrip || layer.m_spSkinStrip->m_IndexBuffer.m_iCount <= 0)
      return;
    MoveMeshToMemory(layer);
  }
  if (!pose.m_uSkinDataReady)
  {
    ComputeSkinMatrices(pose, object, false);
    pose.m_uSkinDataReady = 1;
  }
  float loadedWidth = 0, loadedHeight = 0, fullWidth = 0, fullHeight = 0;
  float su = 1.0f, sv = 1.0f;
  if (LayerImageSizes(image, loadedWidth, loadedHeight, fullWidth, fullHeight))
  {
    // The factors are the loaded part of the full size: 512 loaded of 1024 gives 0.5. When no
    // sizes are available both stay 1.
    su = loadedWidth / fullWidth;
    sv = loadedHeight / fullHeight;
  }
  DrawSkinnedOnCpu(scratchImages, layer.m_SkinMesh, pose, su, sv, draw);
}
