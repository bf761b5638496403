/*
 * Makes the bloom image of a picture and blends weighted image layers into one. RenderBloom draws
 * the source through an extract shader into a pooled, possibly smaller target, then blurs it in
 * two passes by way of a second target. The shader modes, their constant buffers and the blur
 * callback come from a CBloomShaders, which must be fully registered before anything is drawn.
 * CompositeWeighted is independent of this and adds its layers up in the composite's own target.
 * Each pushed render target is popped before the function returns.
 */
#include "Vantro/RenderBloom.h"

#include <cmath>

#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/FrameProfile.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"
#include "Vantro/VertexBatch.h"

namespace
{
// Custom modes are numbered from DrawMode_FirstCustom, so the difference is the index; built-in
// modes give null. The pointer leads into a vector and must not be kept while modes are being
// added.
CustomDrawModeRecord* RecordOf(int mode)
{
  int index = mode - DrawMode_FirstCustom;
  if (index < 0 || index >= static_cast<int>(g_Renderer.m_lCustomDrawModes.size()))
    return nullptr;
  return &g_Renderer.m_lCustomDrawModes[index];
}

void DrawQuadVT(float w, float h, float u0, float v0, float u1, float v1, const CDrawParams& params)
{
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  CVertex_VT* v = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  v[0] = {0, 0, 0, u0, v0};
  v[1] = {w, 0, 0, u1, v0};
  v[2] = {0, h, 0, u0, v1};
  v[3] = {w, h, 0, u1, v1};
  FlushVertices_VT(batch, params);
}

// Draws src over the whole of the current target with the params' mode.
void DrawWhole(CImageD3D* src, const CDrawParams& base)
{
  CDrawParams params = base;
  params.m_uColour = 0xFFFFFFFF;
  params.m_apTextures[0] = src;
  // The image may fill only part of its texture, so the coordinates stop at its edge: 270 rows in
  // a texture of 272 end at about 0.993.
  DrawQuadVT(static_cast<float>(src->m_iWidth), static_cast<float>(src->m_iHeight), 0, 0,
             static_cast<float>(src->m_iWidth) / static_cast<float>(src->m_iTextureWidth),
             static_cast<float>(src->m_iHeight) / static_cast<float>(src->m_iTextureHeight), params);
}
} // namespace

bool CBloomShaders::IsRegistered() const
{
  for (int mode : m_aiModes)
  {
    const CustomDrawModeRecord* record = RecordOf(mode);
    if (!record || !record->m_spConstantBuffer)
      return false;
  }
  return static_cast<bool>(m_fnSetBlurWeights);
}

bool CBloomShaders::SetConstants(BloomPair pair, const void* data, uint32_t bytes) const
{
  CustomDrawModeRecord* record = RecordOf(m_aiModes[pair]);
  // A buffer smaller than the block would be written past its end.
  if (!record || !record->m_spConstantBuffer || record->m_spConstantBuffer->GetDesc().m_uByteWidth < bytes ||
      !g_Renderer.m_spContext)
  {
    VASSERT(false);
    return false;
  }
  CGpuBox box;
  // For a buffer the box is measured in bytes across and is one row high.
  box.m_uRight = bytes;
  box.m_uBottom = 1;
  g_Renderer.m_spContext->UpdateSubresource(record->m_spConstantBuffer.get(), 0, &box, data, bytes, 0);
  ++g_Renderer.m_Stats.m_iConstantUploads;
  return true;
}

void CBloomShaders::Clear() { *this = CBloomShaders(); }

CBloomShaders& BloomShaders()
{
  static CBloomShaders s_Shaders;
  return s_Shaders;
}

// For a 1920 x 1080 source, quality 1 gives 480 x 270, quality 3 the full size, and any other
// value 960 x 540.
int BloomDivisor(int quality) { return quality == 1 ? 4 : quality == 3 ? 1 : 2; }

CImageD3D* RenderBloom(CRenderTargetPool& pool, const CBloomShaders& shaders, const float params[kBloomParamCount],
                       std::vector<CImageD3D*>& scratchImages, CImageD3D* source, const float rect[4], int quality)
{
  (void)scratchImages;
  // Written as a negated comparison so that NaN is refused too. Nothing has been acquired yet, so
  // there is nothing to give back.
  if (!(params[4] > 0.0f) || !source || source->m_iTextureWidth <= 0 || source->m_iTextureHeight <= 0 ||
      !shaders.IsRegistered())
    return nullptr;
  int d = BloomDivisor(quality);
  int width = source->m_iWidth / d, height = source->m_iHeight / d;
  // A source smaller than the divisor would give an empty target.
  if (width < 1)
    width = 1;
  if (height < 1)
    height = 1;
  CImageD3D* t1 = pool.Acquire(width, height, "bloom", kBloomTargetFlags);
  if (!t1)
    return nullptr;
  CProfilePass pass("bloom");
  PushRenderTarget(t1);
  BloomPair extract = d == 4 ? BloomPair_Extract4 : BloomPair_Extract;
  // The two combine modes are not drawn here, but their buffers receive the same parameters, ready
  // for a later draw with them.
  for (BloomPair pair : {extract, BloomPair_Combine, BloomPair_CombineAndColorGrade})
    shaders.SetConstants(pair, params, kBloomParamBytes);
  float tw = static_cast<float>(source->m_iTextureWidth), th = static_cast<float>(source->m_iTextureHeight);
  CDrawParams draw(static_cast<DrawMode>(shaders.m_aiModes[extract]), 0xFFFFFFFF, source);
  // rect holds left, top, right and bottom in source texels. Each edge moves back by half a texel
  // before the division: 0 to 1024 of a texture 1024 wide becomes -0.5/1024 to 1023.5/1024.
  DrawQuadVT(static_cast<float>(width), static_cast<float>(height), (rect[0] - 0.5f) / tw, (rect[1] - 0.5f) / th,
             (rect[2] - 0.5f) / tw, (rect[3] - 0.5f) / th, draw);
  PopRenderTarget();

  // Dividing by d keeps the blur equally wide relative to the picture at each quality: 16 gives 8
  // at full size, 4 at half and 2 at a quarter.
  float sigma = params[1] / static_cast<float>(d) * 0.5f;
  if (sigma == 0.0f)
    return t1;
  CImageD3D* t2 = pool.Acquire(width, height, "bloom", kBloomTargetFlags);
  // Without a second target the unblurred extract is returned rather than no bloom.
  if (!t2)
    return t1;
  // The offsets step whole texels of the texture, which may be padded
  // beyond the image (480 x 270 lies in 480 x 272).
  CDrawParams blur;
  PushRenderTarget(t2);
  int32_t mode = shaders.m_fnSetBlurWeights(t2->m_iTextureWidth, t2->m_iTextureHeight, sigma, true);
  blur.m_eMode = static_cast<DrawMode>(mode);
  if (mode >= DrawMode_FirstCustom)
    DrawWhole(t1, blur);
  PopRenderTarget();
  // The second pass reads t2, so it runs only if the first one drew into it. Otherwise t1 still
  // holds the extract and is returned as it is.
  if (mode >= DrawMode_FirstCustom)
  {
    PushRenderTarget(t1);
    mode = shaders.m_fnSetBlurWeights(t1->m_iTextureWidth, t1->m_iTextureHeight, sigma, false);
    blur.m_eMode = static_cast<DrawMode>(mode);
    if (mode >= DrawMode_FirstCustom)
      DrawWhole(t2, blur);
    PopRenderTarget();
  }
  // Only t2 goes back to the pool; t1 stays acquired for the caller.
  pool.Release(t2);
  return t1;
}

CImageD3D* CompositeWeighted(CLayeredComposite& composite, std::vector<CImageD3D*>& scratchImages, const CLayerSet& layers)
{
  float total = layers.m_fTotal;
  int count = layers.m_iCount < 0 ? 0 : layers.m_iCount > kCompositeLayers ? kCompositeLayers : layers.m_iCount;
  if (total == 0.0f || !composite.m_pTarget)
    return composite.m_spBase.get();
  // A single layer at nearly full weight is returned directly, without a draw. The result may thus
  // be the base, a layer or the target, and the caller must not assume which.
  if (total >= 0.99f && count == 1)
    return layers.m_aspLayers[0].get();
  auto draw = [&](CImageD3D* image, float weight)
  {
    if (!image)
      return;
    // The weight travels as the alpha of a white colour: 0.25 becomes 64.
    Color32 alpha = static_cast<Color32>(std::lround(weight * 255.0f)) & 0xFF;
    CDrawParams params(DrawMode_Add, (alpha << 24) | 0xFFFFFF, image);
    CVector2 centre{static_cast<float>(image->m_iWidth) * 0.5f, static_cast<float>(image->m_iHeight) * 0.5f};
    DrawImage(scratchImages, centre, params, CVector2{1.0f, 1.0f}, 0.0f);
  };
  PushRenderTarget(composite.m_pTarget);
  // The draws below add to what is there, so the target has to start from zero.
  ClearRenderTarget(0x00000000);
  if (total >= 0.99f)
  {
    // At nearly full weight the base is left out and the layers are scaled by the total: 0.6 and
    // 0.6 with a total of 1.2 become 0.5 each.
    for (int i = 0; i < count; ++i)
      draw(layers.m_aspLayers[i].get(), layers.m_afWeights[i] / total);
  }
  else
  {
    // The base fills what the layers leave: with a total of 0.4 it gets 0.6.
    draw(composite.m_spBase.get(), 1.0f - total);
    for (int i = 0; i < count; ++i)
      draw(layers.m_aspLayers[i].get(), layers.m_afWeights[i]);
  }
  PopRenderTarget();
  return composite.m_pTarget;
}
