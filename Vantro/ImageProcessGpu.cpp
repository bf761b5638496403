// The image pass that runs on the GPU: the half-size copy drawn with the
// sampler's filter and read back.

#include "Vantro/ImageProcess.h"

#include <vector>

#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/ValueText.h"
#include "Vantro/VertexBatch.h"

void DownscaleHalf(CImageD3D& source, CImageD3D& target)
{
  RenderLock lock;
  // The size comes from the visible image, not from its texture, which may be larger.
  const int width = RoundHalfAway(static_cast<float>(source.m_iWidth) * 0.5f);
  const int height = RoundHalfAway(static_cast<float>(source.m_iHeight) * 0.5f);
  target.Create(width, height, source.m_uFormat, (source.m_uFlags & ImageFlag_CopyMask) | ImageFlag_RenderTarget);
  // The texture sizes are divisors below, so zero must stop here. Nothing has been pushed yet,
  // which is why this return needs no PopRenderTarget.
  if (!target.IsCreated() || target.m_iWidth != width || target.m_iHeight != height || source.m_iTextureWidth < 1 ||
      source.m_iTextureHeight < 1)
    return;

  PushRenderTarget(&target);
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  CVertex_VT* vertices = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  const float x1 = static_cast<float>(width);
  const float y1 = static_cast<float>(height);
  // The visible image may fill just part of its texture, so the quad's far corner samples at image
  // size over texture size: 100 pixels in a 128-texel texture give 0.78125.
  const float u1 = static_cast<float>(source.m_iWidth) / static_cast<float>(source.m_iTextureWidth);
  const float v1 = static_cast<float>(source.m_iHeight) / static_cast<float>(source.m_iTextureHeight);
  vertices[0] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  vertices[1] = {x1, 0.0f, 0.0f, u1, 0.0f};
  vertices[2] = {0.0f, y1, 0.0f, 0.0f, v1};
  vertices[3] = {x1, y1, 0.0f, u1, v1};
  FlushVertices_VT(batch, CDrawParams(DrawMode_Copy, 0xFFFFFFFF, &source));

  // The quad must be flushed before the readback, and the target stays pushed until its pixels
  // have been fetched.
  g_Renderer.BindRenderTarget();
  target.ReadBack(target);
  PopRenderTarget();
}
