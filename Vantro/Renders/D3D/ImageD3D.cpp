#include "Vantro/Renders/D3D/ImageD3D.h"

#include <algorithm>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr GpuFormat kGpuFormats[ImageFormat_Count] = {
    GpuFormat_B8G8R8A8, GpuFormat_R8,  GpuFormat_R8G8, GpuFormat_R16G16, GpuFormat_Unknown, GpuFormat_R8,
    GpuFormat_Unknown,  GpuFormat_BC3, GpuFormat_BC4,  GpuFormat_BC5,    GpuFormat_BC1,     GpuFormat_BC2,
};
constexpr int kRowFactors[ImageFormat_Count] = {4, 1, 2, 4, 3, 1, 1, 4, 2, 4, 2, 4};

void FatalTextureError(GpuResult result, const char* outOfMemory, const char* other)
{
  char message[256];
  if (result == kGpuOutOfMemory)
    snprintf(message, sizeof(message), "%s", outOfMemory);
  else
    snprintf(message, sizeof(message), other, static_cast<unsigned>(result));
  FatalError(__FILE__, __LINE__, message);
}
} // namespace

GpuFormat ImageGpuFormat(int imageFormat)
{
  return imageFormat >= 0 && imageFormat < ImageFormat_Count ? kGpuFormats[imageFormat] : GpuFormat_Unknown;
}

int ImageRowFactor(int imageFormat) { return imageFormat >= 0 && imageFormat < ImageFormat_Count ? kRowFactors[imageFormat] : 0; }

CImageD3D::CImageD3D() = default;

CImageD3D::~CImageD3D() { ReleaseTexture(); }

CImageD3D::CImageD3D(CImageD3D&& other) noexcept
{
  TakeOver(other);
  TakeOverGpu(other);
}

CImageD3D& CImageD3D::operator=(CImageD3D&& other) noexcept
{
  if (this != &other)
  {
    Release();
    TakeOver(other);
    TakeOverGpu(other);
  }
  return *this;
}

void CImageD3D::TakeOverGpu(CImageD3D& other)
{
  // The caches know images by address: the old address must not stay bound.
  g_Renderer.ForgetImage(&other);
  m_spTexture = std::move(other.m_spTexture);
  m_spShaderView = std::move(other.m_spShaderView);
  m_spRenderTargetView = std::move(other.m_spRenderTargetView);
  m_iTextureBytes = other.m_iTextureBytes;
  other.m_iTextureBytes = 0;
}

void CImageD3D::Release()
{
  ReleaseTexture();
  CImageBase::Release();
}

void CImageD3D::DropTexture()
{
  if (HasPixels())
    ReleaseTexture();
}

void CImageD3D::ReleaseTexture()
{
  if (!m_spTexture && !m_spShaderView && !m_spRenderTargetView)
    return;
  CRendererD3D& renderer = g_Renderer;
  // GL names of a thread without the lock are deleted at the next lock.
  m_spShaderView.reset();
  if (m_spRenderTargetView)
  {
    if (renderer.m_pBoundRenderTarget == this && renderer.m_spContext)
    {
      RenderLock lock;
      renderer.m_spContext->OMSetRenderTargets(0, nullptr);
      renderer.m_pBoundRenderTarget = nullptr;
    }
    m_spRenderTargetView.reset();
  }
  if (m_spTexture)
  {
    renderer.ForgetImage(this);
    m_spTexture.reset();
    renderer.m_iTextureBytes -= m_iTextureBytes;
    if (m_iTextureBytes > 0)
      --renderer.m_iTextureCount;
    m_iTextureBytes = 0;
    if (!(m_uFlags & ImageFlag_NeverDirty))
      m_uFlags |= ImageFlag_Dirty;
  }
}

void CImageD3D::Upload()
{
  m_uFlags &= ~ImageFlag_Dirty;
  // A display surface's texture is the swap chain's and is never replaced.
  if ((m_uFlags & ImageFlag_NoTexture) || (m_spTexture && m_spTexture->IsBackBuffer()))
    return;
  if (m_uFormat == ImageFormat_BC1)
    m_uFlags |= ImageFlag_Premultiplied;
  const CImageFormatInfo* info = GetImageFormatInfo(m_uFormat);
  GpuFormat format = ImageGpuFormat(m_uFormat);
  CRendererD3D& renderer = g_Renderer;
  if (!info || format == GpuFormat_Unknown || !renderer.m_spDevice || m_iTextureWidth < 1 || m_iTextureHeight < 1)
  {
    VASSERT(false);
    return;
  }
  CMipLevel levels[kImageMaxMipLevels];
  int count = GetMipLayout(levels, info->m_iBits, (m_uFlags & ImageFlag_Mipmapped) ? info->m_iBlock : 1);

  CGpuTexture2DDesc desc;
  desc.m_uWidth = static_cast<uint32_t>(m_iTextureWidth);
  desc.m_uHeight = static_cast<uint32_t>(m_iTextureHeight);
  desc.m_uMipLevels = static_cast<uint32_t>(count);
  desc.m_eFormat = format;
  desc.m_uBindFlags = GpuBind_ShaderResource | ((m_uFlags & ImageFlag_RenderTarget) ? static_cast<uint32_t>(GpuBind_RenderTarget) : 0u);

  RenderLock lock;
  if (m_spTexture && m_spTexture->GetDesc() != desc)
  {
    LogLine("In-place changes to D3D11_TEXTURE2D_DESC");
    BreakIfDebugging();
    ReleaseTexture();
  }
  bool existed = m_spTexture != nullptr;
  const int rowFactor = ImageRowFactor(m_uFormat);
  if (!existed)
  {
    CGpuSubresourceData data[kImageMaxMipLevels];
    bool withPixels = HasPixels();
    if (withPixels)
    {
      const CMipLevel& last = levels[count - 1];
      if (m_Pixels.Size() < last.m_iOffset + rowFactor * last.m_iWidth)
      {
        ReportAssert("Vantro/Renders/D3D/ImageD3D", 543);
        return;
      }
      for (int i = 0; i < count; ++i)
      {
        data[i].m_pData = m_Pixels.Data() + levels[i].m_iOffset;
        data[i].m_uRowPitch = static_cast<uint32_t>(rowFactor * levels[i].m_iWidth);
      }
    }
    GpuResult result = renderer.m_spDevice->CreateTexture2D(desc, withPixels ? data : nullptr, m_spTexture);
    ++renderer.m_Stats.m_iTextureCreations;
    if (!GpuSucceeded(result))
    {
      FatalTextureError(result, "Out of memory when creating texture", "Unkown error when creating texture (%.8x)");
      return;
    }
    m_spTexture->SetDebugName(GetName());
    if (!GpuSucceeded(renderer.m_spDevice->CreateShaderResourceView(m_spTexture, nullptr, m_spShaderView)))
    {
      ReportAssert("Vantro/Renders/D3D/ImageD3D", 572);
      return;
    }
    m_iTextureBytes = std::max(1, GetByteSize());
    renderer.m_iTextureBytes += m_iTextureBytes;
    ++renderer.m_iTextureCount;
  }
  if ((m_uFlags & ImageFlag_RenderTarget) && !m_spRenderTargetView)
  {
    if (!GpuSucceeded(renderer.m_spDevice->CreateRenderTargetView(m_spTexture, nullptr, m_spRenderTargetView)))
    {
      ReportAssert("Vantro/Renders/D3D/ImageD3D", 592);
      return;
    }
    m_spRenderTargetView->SetDebugName(GetName());
  }
  if (existed && HasPixels() && renderer.m_spContext)
  {
    for (int i = 0; i < count; ++i)
    {
      if (m_Pixels.Size() < levels[i].m_iOffset + levels[i].m_iSize)
        break;
      renderer.m_spContext->UpdateSubresource(m_spTexture.get(), static_cast<uint32_t>(i), nullptr,
                                              m_Pixels.Data() + levels[i].m_iOffset,
                                              static_cast<uint32_t>(rowFactor * levels[i].m_iWidth), 0);
    }
  }
  if (!(m_uFlags & (ImageFlag_KeepPixels | ImageFlag_KeepPixelsAfterUpload)))
    FreePixels();
}

void CImageD3D::Draw(std::vector<CImageD3D*>& scratchImages, const CVector2& position, const CVector2& sourcePosition,
                     const CVector2& sourceSize, DrawMode mode, Color32 colour, const CVector2& scale)
{
  if (m_uFlags & ImageFlag_Dirty)
    Upload();
  if (m_uFlags & ImageFlag_NoTexture)
  {
    ReportAssert("Vantro/Image", 245);
    return;
  }
  CVertexBatch batch(scratchImages, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  CVertex_VT* vertices = reinterpret_cast<CVertex_VT*>(batch.m_pCursor);
  float textureWidth = static_cast<float>(m_iTextureWidth), textureHeight = static_cast<float>(m_iTextureHeight);
  float x0 = position.x, y0 = position.y;
  float x1 = position.x + sourceSize.x * scale.x, y1 = position.y + sourceSize.y * scale.y;
  float u0 = sourcePosition.x / textureWidth, v0 = sourcePosition.y / textureHeight;
  float u1 = (sourcePosition.x + sourceSize.x) / textureWidth, v1 = (sourcePosition.y + sourceSize.y) / textureHeight;
  vertices[0] = {x0, y0, 0.0f, u0, v0};
  vertices[1] = {x1, y0, 0.0f, u1, v0};
  vertices[2] = {x0, y1, 0.0f, u0, v1};
  vertices[3] = {x1, y1, 0.0f, u1, v1};
  FlushVertices_VT(batch, CDrawParams(mode, colour, this));
}

void CImageD3D::Clear(Color32 colour)
{
  if (IsCurrentRenderTarget(this))
  {
    ClearRenderTarget(colour);
    return;
  }
  if (HasPixels())
  {
    Fill(colour);
    return;
  }
  RenderLock lock;
  PushRenderTarget(this);
  ClearRenderTarget(colour);
  PopRenderTarget();
}

void CImageD3D::ReadBack(CImageD3D& source)
{
  int size = GetByteSize(true);
  if (m_Pixels.Size() != size)
  {
    FreePixels();
    AllocatePixels(size);
  }
  if (m_uFormat > ImageFormat_24Bit)
  {
    LogLine("MODE not supported");
    FatalError(__FILE__, __LINE__, "MODE not supported");
    return;
  }
  CRendererD3D& renderer = g_Renderer;
  if (!source.m_spTexture || !renderer.m_spDevice || !renderer.m_spContext)
  {
    VASSERT(false);
    return;
  }
  RenderLock lock;
  CGpuTexture2DDesc desc = source.m_spTexture->GetDesc();
  desc.m_eUsage = GpuUsage_Staging;
  desc.m_uBindFlags = 0;
  desc.m_uCpuAccess = GpuCpuAccess_Read;
  std::shared_ptr<CGpuTexture2D> staging;
  GpuResult result = renderer.m_spDevice->CreateTexture2D(desc, nullptr, staging);
  ++renderer.m_Stats.m_iTextureCreations;
  if (!GpuSucceeded(result))
  {
    FatalTextureError(result, "Out of memory when reading framebuffer", "Unkown error when reading framebuffer (CreateTexture %.8x)");
    return;
  }
  renderer.m_spContext->CopyResource(staging.get(), source.m_spTexture.get());
  CGpuMappedSubresource mapped;
  result = renderer.m_spContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped);
  if (!GpuSucceeded(result))
  {
    char message[128];
    snprintf(message, sizeof(message), "Unkown error when reading framebuffer (Map %.8x)", static_cast<unsigned>(result));
    FatalError(__FILE__, __LINE__, message);
    return;
  }
  const CImageFormatInfo* info = GetImageFormatInfo(m_uFormat);
  size_t rowBytes = static_cast<size_t>(info->m_iBytes) * static_cast<size_t>(m_iTextureWidth);
  // Never past the source's rows, nor past this store.
  size_t rows = std::min(static_cast<size_t>(desc.m_uHeight), static_cast<size_t>(m_iTextureHeight));
  const uint8_t* from = static_cast<const uint8_t*>(mapped.m_pData);
  if (mapped.m_uRowPitch == rowBytes && rows == static_cast<size_t>(m_iTextureHeight))
    memcpy(m_Pixels.Data(), from, rowBytes * rows);
  else
  {
    size_t copy = std::min(static_cast<size_t>(mapped.m_uRowPitch), rowBytes);
    rows = std::min(rows, static_cast<size_t>(m_iHeight));
    for (size_t row = 0; row < rows; ++row)
      memcpy(m_Pixels.Data() + row * rowBytes, from + row * mapped.m_uRowPitch, copy);
  }
  renderer.m_spContext->Unmap(staging.get(), 0);
  m_uFlags &= ~ImageFlag_GpuNewer;
}
