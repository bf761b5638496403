#include "Vantro/RenderBloom.h"

#include <cmath>

#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"
#include "Vantro/VertexBatch.h"

namespace
{
const char* const kPairNames[BloomPair_Count] = {"bloom_extract", "bloom_extract_4", "bloom_blur", "bloom_combine",
                                                 "bloom_combine_and_colorgrade"};
// Copy for the passes into bloom targets; combine adds over the scene.
const DrawMode kPairBlends[BloomPair_Count] = {DrawMode_Copy, DrawMode_Copy, DrawMode_Copy, DrawMode_Add, DrawMode_Copy};
// The pair's own buffer is pixel constant buffer 1.
constexpr uint32_t kPixelConstantsFlag = 1u << 26;
// Two float4s: the five values padded.
constexpr uint32_t kParamBytes = 32;
constexpr uint32_t kBlurBytes = (kBlurTaps + 1) * 16;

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
  DrawQuadVT(static_cast<float>(src->m_iWidth), static_cast<float>(src->m_iHeight), 0, 0,
             static_cast<float>(src->m_iWidth) / static_cast<float>(src->m_iTextureWidth),
             static_cast<float>(src->m_iHeight) / static_cast<float>(src->m_iTextureHeight), params);
}
} // namespace

bool CBloomShaders::Register()
{
  for (int i = 0; i < BloomPair_Count; ++i)
  {
    uint32_t flags = VertexFormat_VT | (static_cast<uint32_t>(kPairBlends[i]) << 16);
    int mode = RegisterCustomDrawMode("", kPairNames[i], flags);
    m_aiModes[i] = mode;
    CustomDrawModeRecord* record = RecordOf(mode);
    if (!record)
      return false;
    uint32_t bytes = i == BloomPair_Blur ? kBlurBytes : kParamBytes;
    g_Renderer.CreateDynamicBuffer(record->m_spConstantBuffer, GpuBind_ConstantBuffer, GpuUsage_Default, 0, bytes);
    record->m_uFlags |= kPixelConstantsFlag;
  }
  return true;
}

bool CBloomShaders::IsRegistered() const
{
  for (int mode : m_aiModes)
  {
    if (!RecordOf(mode))
      return false;
  }
  return true;
}

void CBloomShaders::SetConstants(BloomPair pair, const void* data, uint32_t bytes) const
{
  CustomDrawModeRecord* record = RecordOf(m_aiModes[pair]);
  if (!record || !record->m_spConstantBuffer)
  {
    VASSERT(false);
    return;
  }
  g_Renderer.m_spContext->UpdateSubresource(record->m_spConstantBuffer.get(), 0, nullptr, data, bytes, 0);
  ++g_Renderer.m_Stats.m_iConstantUploads;
}

CBlurKernel MakeBlurKernel(float sigma)
{
  CBlurKernel kernel;
  if (!(sigma > 0.0f))
  {
    kernel.m_iCount = 1;
    kernel.m_afWeights[0] = 1.0f;
    return kernel;
  }
  // Taps out to 3 sigma; wide kernels space them out to fit.
  const int maxRadius = (kBlurTaps - 1) / 2;
  float reach = std::ceil(3.0f * sigma);
  float step = reach > maxRadius ? reach / static_cast<float>(maxRadius) : 1.0f;
  int radius = static_cast<int>(std::fmin(reach, static_cast<float>(maxRadius)));
  float sum = 0.0f;
  for (int i = -radius; i <= radius; ++i)
  {
    float x = static_cast<float>(i) * step;
    float w = std::exp(-x * x / (2.0f * sigma * sigma));
    kernel.m_afOffsets[kernel.m_iCount] = x;
    kernel.m_afWeights[kernel.m_iCount] = w;
    ++kernel.m_iCount;
    sum += w;
  }
  for (int i = 0; i < kernel.m_iCount; ++i)
    kernel.m_afWeights[i] /= sum;
  return kernel;
}

void CBloomShaders::SetBlurWeights(int width, int height, float sigma, bool horizontal, CDrawParams& params) const
{
  CBlurKernel kernel = MakeBlurKernel(sigma);
  float data[(kBlurTaps + 1) * 4] = {};
  float du = horizontal && width > 0 ? 1.0f / static_cast<float>(width) : 0.0f;
  float dv = !horizontal && height > 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  for (int i = 0; i < kernel.m_iCount; ++i)
  {
    data[i * 4 + 0] = kernel.m_afOffsets[i] * du;
    data[i * 4 + 1] = kernel.m_afOffsets[i] * dv;
    data[i * 4 + 2] = kernel.m_afWeights[i];
  }
  data[kBlurTaps * 4] = static_cast<float>(kernel.m_iCount);
  SetConstants(BloomPair_Blur, data, sizeof(data));
  params.m_eMode = static_cast<DrawMode>(m_aiModes[BloomPair_Blur]);
}

int BloomDivisor(int quality) { return quality == 1 ? 4 : quality == 3 ? 1 : 2; }

CImageD3D* RenderBloom(CRenderTargetPool& pool, const CBloomShaders& shaders, const float params[kBloomParamCount],
                       std::vector<CImageD3D*>& scratchImages, CImageD3D* source, const float rect[4], int quality)
{
  (void)scratchImages;
  if (!(params[4] > 0.0f) || !source || source->m_iTextureWidth <= 0 || source->m_iTextureHeight <= 0)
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
  PushRenderTarget(t1);
  float block[8] = {params[0], params[1], params[2], params[3], params[4], 0, 0, 0};
  BloomPair extract = d == 4 ? BloomPair_Extract4 : BloomPair_Extract;
  shaders.SetConstants(extract, block, sizeof(block));
  shaders.SetConstants(BloomPair_Combine, block, sizeof(block));
  shaders.SetConstants(BloomPair_CombineAndColorGrade, block, sizeof(block));
  float tw = static_cast<float>(source->m_iTextureWidth), th = static_cast<float>(source->m_iTextureHeight);
  CDrawParams draw(static_cast<DrawMode>(shaders.m_aiModes[extract]), 0xFFFFFFFF, source);
  DrawQuadVT(static_cast<float>(width), static_cast<float>(height), (rect[0] - 0.5f) / tw, (rect[1] - 0.5f) / th,
             (rect[2] - 0.5f) / tw, (rect[3] - 0.5f) / th, draw);
  PopRenderTarget();

  float sigma = params[1] / static_cast<float>(d) * 0.5f;
  if (sigma == 0.0f)
    return t1;
  CImageD3D* t2 = pool.Acquire(width, height, "bloom", kBloomTargetFlags);
  if (!t2)
    return t1;
  CDrawParams blur;
  PushRenderTarget(t2);
  shaders.SetBlurWeights(t2->m_iWidth, t2->m_iHeight, sigma, true, blur);
  DrawWhole(t1, blur);
  PopRenderTarget();
  PushRenderTarget(t1);
  shaders.SetBlurWeights(t1->m_iWidth, t1->m_iHeight, sigma, false, blur);
  DrawWhole(t2, blur);
  PopRenderTarget();
  pool.Release(t2);
  return t1;
}

CImageD3D* CompositeWeighted(CLayeredComposite& composite, std::vector<CImageD3D*>& scratchImages, const CLayerSet& layers)
{
  float total = layers.m_fTotal;
  int count = layers.m_iCount < 0 ? 0 : layers.m_iCount > kCompositeLayers ? kCompositeLayers : layers.m_iCount;
  if (total == 0.0f || !composite.m_pTarget)
    return composite.m_spBase.get();
  if (total >= 0.99f && count == 1)
    return layers.m_aspLayers[0].get();
  auto draw = [&](CImageD3D* image, float weight)
  {
    if (!image)
      return;
    Color32 alpha = static_cast<Color32>(std::lround(weight * 255.0f)) & 0xFF;
    CDrawParams params(DrawMode_Add, (alpha << 24) | 0xFFFFFF, image);
    CVector2 centre{static_cast<float>(image->m_iWidth) * 0.5f, static_cast<float>(image->m_iHeight) * 0.5f};
    DrawImage(scratchImages, centre, params, CVector2{1.0f, 1.0f}, 0.0f);
  };
  PushRenderTarget(composite.m_pTarget);
  ClearRenderTarget(0x00000000);
  if (total >= 0.99f)
  {
    for (int i = 0; i < count; ++i)
      draw(layers.m_aspLayers[i].get(), layers.m_afWeights[i] / total);
  }
  else
  {
    draw(composite.m_spBase.get(), 1.0f - total);
    for (int i = 0; i < count; ++i)
      draw(layers.m_aspLayers[i].get(), layers.m_afWeights[i]);
  }
  PopRenderTarget();
  return composite.m_pTarget;
}
