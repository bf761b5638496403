/*
 * Keeps an image's GPU texture and views in step with its pixels in memory, and copies pixels both
 * ways. Releasing the texture marks the image dirty unless a flag forbids it, and the next Draw
 * then uploads it before use. An upload frees the pixels in memory unless a flag keeps them, so
 * the texture may become the only copy. ReadBack and ReadPixel go the other way, through a staging
 * texture that the CPU can map. Upload, release and reading from the GPU hold RenderLock, since
 * they touch state shared with other drawing threads.
 */
#include "Vantro/Renders/D3D/ImageD3D.h"

#include <algorithm>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
// Indexed by image format. Two image formats share R8, so the GPU format alone does not tell what
// a texel means, and ReadPixel checks both. Upload refuses the formats that map to Unknown.
constexpr GpuFormat kGpuFormats[ImageFormat_Count] = {
    GpuFormat_B8G8R8A8, GpuFormat_R8,  GpuFormat_R8G8, GpuFormat_R16G16, GpuFormat_Unknown, GpuFormat_R8,
    GpuFormat_Unknown,  GpuFormat_BC3, GpuFormat_BC4,  GpuFormat_BC5,    GpuFormat_BC1,     GpuFormat_BC2,
};
// Bytes per texel of width in one stored row; for BC formats that row is a row of 4x4 blocks. A
// BC1 level 64 texels wide has 16 blocks of 8 bytes, 128 bytes, which is 2 * 64.
constexpr int kRowFactors[ImageFormat_Count] = {4, 1, 2, 4, 3, 1, 1, 4, 2, 4, 2, 4};

// The last argument is itself the format string and must hold one conversion for an unsigned
// value, the result code.
void FatalTextureError(GpuResult result, const char* outOfMemory, const char* other)
{
  char message[256];
  if (result == kGpuOutOfMemory)
    snprintf(message, sizeof(message), "%s", outOfMemory);
  else
    snprintf(message, sizeof(message), other, static_cast<unsigned>(result));
  FatalError(__FILE__, __LINE__, message);
}

// A failed step of a read-back: a removed device reports why it went.
void FatalReadBackError(GpuResult result, const char* step)
{
  char message[256];
  CRendererD3D& renderer = g_Renderer;
  if (result == kGpuOutOfMemory)
    snprintf(message, sizeof(message), "Out of memory when reading framebuffer");
  else if (result == kGpuDeviceRemoved)
    snprintf(message, sizeof(message), "Device was removed when reading framebuffer (%s %.8x)", step,
             static_cast<unsigned>(renderer.m_spDevice ? renderer.m_spDevice->GetDeviceRemovedReason() : result));
  else
    snprintf(message, sizeof(message), "Unkown error when reading framebuffer (%s %.8x)", step, static_cast<unsigned>(result));
  FatalError(__FILE__, __LINE__, message);
}

// Whether the store holds every byte the GPU reads for the levels: the rows
// of each level (of blocks for BC formats) at the image's row pitch, as the
// texture's own level sizes need them.
bool StoreHoldsLevels(const CImageBase& image, const CMipLevel* levels, int count, GpuFormat format, int rowFactor)
{
  for (int i = 0; i < count; ++i)
  {
    // Each level halves the size and stops at 1, so a 64x4 texture has levels 64x4, 32x2, 16x1,
    // 8x1 and so on.
    uint32_t width = std::max(1u, static_cast<uint32_t>(image.m_iTextureWidth) >> i);
    uint32_t height = std::max(1u, static_cast<uint32_t>(image.m_iTextureHeight) >> i);
    // Worked out in 64 bits so that large levels cannot overflow. The pitch comes from the store's
    // layout and the row size from the texture: a BC1 level 2 texels wide still needs a whole
    // 8-byte block, so its stored width must be at least 4.
    int64_t pitch = static_cast<int64_t>(rowFactor) * levels[i].m_iWidth;
    int64_t rowBytes = GpuFormatRowBytes(format, width);
    int64_t rows = GpuFormatRowCount(format, height);
    // The last row needs only its own bytes, not a full pitch. With a pitch of 512, rows of 400
    // bytes and 3 rows, the level ends 1424 bytes after its offset.
    if (pitch < rowBytes || levels[i].m_iOffset + pitch * (rows - 1) + rowBytes > image.m_Pixels.Size())
      return false;
  }
  return true;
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
    // The old texture has to leave the renderer's counters before its fields are overwritten. The
    // self-assignment test matters because this would otherwise empty the image being moved.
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
  // The renderer's totals stay as they are: the texture only changes owner, and the new owner
  // takes it off the totals at release.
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
  // Without pixels in memory the texture is the only copy, so it is kept.
  if (HasPixels())
    ReleaseTexture();
}

void CImageD3D::ReleaseTexture()
{
  // Leaves without taking the lock when there is nothing on the GPU, as after a move or a second
  // release.
  if (!m_spTexture && !m_spShaderView && !m_spRenderTargetView)
    return;
  CRendererD3D& renderer = g_Renderer;
  // Another thread may be drawing: the renderer's and the context's bindings
  // of these objects, and the texture counters, are forgotten under its lock.
  RenderLock lock;
  m_spShaderView.reset();
  if (m_spRenderTargetView)
  {
    // The context must let go of the target before its view is destroyed.
    if (renderer.m_pBoundRenderTarget == this && renderer.m_spContext)
    {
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
    // A texture that Upload counted has at least 1 byte recorded. Zero means it never entered the
    // totals, so the count is left alone too.
    if (m_iTextureBytes > 0)
      --renderer.m_iTextureCount;
    m_iTextureBytes = 0;
    // Makes the next Draw upload again, which creates a new texture from the pixels.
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
  if (!info || format == GpuFormat_Unknown || !renderer.m_spDevice || m_iTextureWidth < 1 || m_iTextureHeight < 1 ||
      m_iTextureWidth > kImageMaxTextureSize || m_iTextureHeight > kImageMaxTextureSize)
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
  // A texture's size, format and level count are fixed at creation, so a changed description needs
  // a new texture. ReleaseTexture takes RenderLock again while it is held here, so the lock has to
  // be re-entrant.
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
    // A new texture gets its levels as initial data in the creation call; an existing one is
    // refilled level by level further down. With no pixels, as for a pure render target, the
    // texture is created without data.
    CGpuSubresourceData data[kImageMaxMipLevels];
    bool withPixels = HasPixels();
    if (withPixels)
    {
      // Every row the GPU reads, not only the first row of the last level.
      if (!StoreHoldsLevels(*this, levels, count, format, rowFactor))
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
    // The size the texture needs, which is also what its release lowers:
    // a kept store may be larger.
    m_iTextureBytes = std::max(1, GetByteSize(true));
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
    if (!StoreHoldsLevels(*this, levels, count, format, rowFactor))
    {
      ReportAssert("Vantro/Renders/D3D/ImageD3D", 543);
      return;
    }
    for (int i = 0; i < count; ++i)
    {
      renderer.m_spContext->UpdateSubresource(m_spTexture.get(), static_cast<uint32_t>(i), nullptr,
                                              m_Pixels.Data() + levels[i].m_iOffset,
                                              static_cast<uint32_t>(rowFactor * levels[i].m_iWidth), 0);
    }
  }
  // From here the texture can be the only copy, and DropTexture then leaves it alone. The early
  // returns above skip this step and keep the pixels.
  if (!(m_uFlags & (ImageFlag_KeepPixels | ImageFlag_KeepPixelsAfterUpload)))
    FreePixels();
}

void CImageD3D::Draw(std::vector<CImageD3D*>& scratchImages, const CVector2& position, const CVector2& sourcePosition,
                     const CVector2& sourceSize, DrawMode mode, Color32 colour, const CVector2& scale)
{
  // Uploads are put off until the image is first drawn after a change.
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
  // Texture coordinates are fractions of the texture's size, and scale changes only the size on
  // screen. In a texture 256 wide, a source from x 64 with width 32 gives u 0.25 to 0.375; at
  // scale 2 it covers 64 pixels.
  float u0 = sourcePosition.x / textureWidth, v0 = sourcePosition.y / textureHeight;
  float u1 = (sourcePosition.x + sourceSize.x) / textureWidth, v1 = (sourcePosition.y + sourceSize.y) / textureHeight;
  // Strip order: top left, top right, bottom left, bottom right. Swapping the last two would make
  // the triangles cross.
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
  // The lock spans push, clear and pop, so no other thread that takes it can draw into this target
  // in between.
  RenderLock lock;
  PushRenderTarget(this);
  ClearRenderTarget(colour);
  PopRenderTarget();
}

void CImageD3D::ReadBack(CImageD3D& source)
{
  if (m_iTextureWidth < 1 || m_iTextureHeight < 1)
  {
    VASSERT(false);
    return;
  }
  int size = GetByteSize(true);
  // The store is replaced only when its size differs, so repeated read-backs of the same size
  // reuse it.
  if (m_Pixels.Size() != size)
  {
    FreePixels();
    AllocatePixels(size);
  }
  if (m_uFormat > ImageFormat_24Bit)
  {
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
  // Starting from the source's own description keeps size, format and levels equal, as
  // CopyResource requires. A staging texture can be mapped by the CPU but may not have bind flags,
  // so those are cleared.
  CGpuTexture2DDesc desc = source.m_spTexture->GetDesc();
  desc.m_eUsage = GpuUsage_Staging;
  desc.m_uBindFlags = 0;
  desc.m_uCpuAccess = GpuCpuAccess_Read;
  std::shared_ptr<CGpuTexture2D> staging;
  GpuResult result = renderer.m_spDevice->CreateTexture2D(desc, nullptr, staging);
  ++renderer.m_Stats.m_iTextureCreations;
  if (!GpuSucceeded(result))
  {
    FatalReadBackError(result, "CreateTexture");
    return;
  }
  renderer.m_spContext->CopyResource(staging.get(), source.m_spTexture.get());
  CGpuMappedSubresource mapped;
  // Mapping for reading waits until the GPU has done the copy. Only level 0 is read.
  result = renderer.m_spContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped);
  if (!GpuSucceeded(result))
  {
    FatalReadBackError(result, "Map");
    return;
  }
  const CImageFormatInfo* info = GetImageFormatInfo(m_uFormat);
  size_t rowBytes = static_cast<size_t>(info->m_iBytes) * static_cast<size_t>(m_iTextureWidth);
  // Never past the source's rows, nor past this store.
  size_t rows = std::min(static_cast<size_t>(GpuFormatRowCount(desc.m_eFormat, desc.m_uHeight)), static_cast<size_t>(m_iTextureHeight));
  const uint8_t* from = static_cast<const uint8_t*>(mapped.m_pData);
  // Drivers may pad mapped rows, so one memcpy is right only when the pitches match and all rows
  // are there. Otherwise, with rows of 400 bytes and a pitch of 512, row 3 is copied from byte
  // 1536 to byte 1200.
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
  // The store now holds what the GPU had, so ReadPixel can answer from memory again.
  m_uFlags &= ~ImageFlag_GpuNewer;
}

void CImageD3D::Blit(CImageBase* source, const CVector2& position, const CVector2& sourcePosition, const CVector2& size, DrawMode mode,
                     Color32 colour, float scale)
{
  // An image that is not the current target is handled by the base class; the code below draws
  // with the GPU instead.
  if (!IsCurrentRenderTarget(this))
  {
    CImageBase::Blit(source, position, sourcePosition, size, mode, colour, scale);
    return;
  }
  // Drawing into the current target is meant for the draw calls themselves.
  ReportAssert("Vantro/Renders/D3D/ImageD3D", 683);
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  if (source)
    source->Draw(scratch, position, sourcePosition, size, mode, colour, {scale, scale});
  else
  {
    // Without a source the rectangle is filled with the plain colour, using vertices that carry a
    // position only.
    CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_V), VertexFormat_V), 4);
    CVertex_V* vertices = reinterpret_cast<CVertex_V*>(batch.m_pCursor);
    float x1 = position.x + size.x * scale, y1 = position.y + size.y * scale;
    vertices[0] = {position.x, position.y, 0.0f};
    vertices[1] = {x1, position.y, 0.0f};
    vertices[2] = {position.x, y1, 0.0f};
    vertices[3] = {x1, y1, 0.0f};
    FlushVertices_V(batch, CDrawParams(mode, colour));
  }
  // Released only after the draw has been flushed, since the batch works with this list.
  ReleaseScratchImages(scratch);
}

Color32 CImageD3D::ReadPixel(int x, int y)
{
  // Memory answers without touching the GPU, unless the texture holds newer contents.
  if (HasPixels() && !(m_uFlags & ImageFlag_GpuNewer))
    return GetPixel(x, y);
  CRendererD3D& renderer = g_Renderer;
  GpuFormat format = m_spTexture ? m_spTexture->GetDesc().m_eFormat : GpuFormat_Unknown;
  // Only texels that decode to a colour on their own: a block is not one
  // texel, and a shorter texel has no whole word to give.
  bool readable = format == GpuFormat_B8G8R8A8 || format == GpuFormat_R16G16 ||
                  (format == GpuFormat_R8 && m_uFormat == ImageFormat_8Bit) ||
                  (format == GpuFormat_R8G8 && m_uFormat == ImageFormat_GreyAlpha8);
  // An image without a texture has the Unknown format and is not readable, so the test ends before
  // m_spTexture is used. Negative coordinates are ruled out before the casts to unsigned.
  if (!readable || !renderer.m_spDevice || !renderer.m_spContext || x < 0 || y < 0 ||
      static_cast<uint32_t>(x) >= m_spTexture->GetDesc().m_uWidth || static_cast<uint32_t>(y) >= m_spTexture->GetDesc().m_uHeight)
  {
    ReportAssert(__FILE__, __LINE__);
    return 0;
  }
  // The GL context is current only inside the render lock.
  RenderLock lock;
  if (renderer.m_iRenderTargetCount > 0)
    renderer.BindRenderTarget();
  // A 1x1 staging texture is enough, so the rest of the image is not copied.
  CGpuTexture2DDesc desc;
  desc.m_uWidth = 1;
  desc.m_uHeight = 1;
  desc.m_eFormat = format;
  desc.m_eUsage = GpuUsage_Staging;
  desc.m_uCpuAccess = GpuCpuAccess_Read;
  std::shared_ptr<CGpuTexture2D> staging;
  if (!GpuSucceeded(renderer.m_spDevice->CreateTexture2D(desc, nullptr, staging)))
    return 0;
  ++renderer.m_Stats.m_iTextureCreations;
  CGpuBox box;
  box.m_uLeft = static_cast<uint32_t>(x);
  box.m_uTop = static_cast<uint32_t>(y);
  // Right and bottom are exclusive, so adding 1 selects exactly one texel.
  box.m_uRight = box.m_uLeft + 1;
  box.m_uBottom = box.m_uTop + 1;
  renderer.m_spContext->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, m_spTexture.get(), 0, &box);
  CGpuMappedSubresource mapped;
  if (!GpuSucceeded(renderer.m_spContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped)))
    return 0;
  // Formats shorter than four bytes fill only the first ones; the rest stay zero.
  uint8_t texel[4] = {};
  memcpy(texel, mapped.m_pData, GpuFormatElementBytes(format));
  renderer.m_spContext->Unmap(staging.get(), 0);
  switch (format)
  {
  case GpuFormat_R8:
    // A single channel goes into the alpha byte with the colour left at zero: 0x80 gives
    // 0x80000000.
    return static_cast<uint32_t>(texel[0]) << 24;
  case GpuFormat_R8G8:
    // The first byte is repeated in red, green and blue and the second becomes alpha: bytes 0x40,
    // 0xFF give 0xFF404040.
    return (static_cast<uint32_t>(texel[1]) << 24) | (static_cast<uint32_t>(texel[0]) * 0x010101u);
  default:
  {
    // Four-byte texels are returned as they lie in memory. On a little-endian machine B, G, R, A
    // reads as 0xAARRGGBB; memcpy avoids an unaligned or aliased read.
    uint32_t word;
    memcpy(&word, texel, 4);
    return word;
  }
  }
}
