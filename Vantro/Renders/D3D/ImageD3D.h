#pragma once
// The image that can live on the GPU: a CImageBase with a texture, its shader
// view and, for render targets, a render-target view.
//
// This holds what render targets, textures drawn as quads and read-backs need
// now; drawing into an image that is the current target (Blit on the GPU) and
// single-texel reads come with the rest of the GPU image operations.

#include <memory>
#include <vector>

#include "Vantro/Image.h"
#include "Vantro/Platform/Gpu.h"

class CImageD3D : public CImageBase
{
public:
  CImageD3D();
  ~CImageD3D() override;
  CImageD3D(CImageD3D&& other) noexcept;
  CImageD3D& operator=(CImageD3D&& other) noexcept;

  // Texture, views and pixels go; sizes, flags and format become 0.
  void Release() override;
  // Makes the texture match the pixels: created when missing or when its
  // description changed, else updated in place; pixels freed unless kept.
  void Upload() override;
  // Releases the texture when the pixels are still held to make it again.
  void DropTexture() override;
  // Draws a rectangle of this image into the current render target.
  void Draw(std::vector<CImageD3D*>& scratchImages, const CVector2& position, const CVector2& sourcePosition,
            const CVector2& sourceSize, DrawMode mode, Color32 colour, const CVector2& scale) override;
  // Clears the whole image: on the GPU when it is (or can be made) a target,
  // else its pixels.
  virtual void Clear(Color32 colour);

  // Texture and views go, the pixels stay; the next use uploads again.
  void ReleaseTexture();
  // This image's pixels receive the content of the source's texture.
  void ReadBack(CImageD3D& source);

  std::shared_ptr<CGpuTexture2D> m_spTexture;
  std::shared_ptr<CGpuShaderResourceView> m_spShaderView;
  std::shared_ptr<CGpuRenderTargetView> m_spRenderTargetView;
  // Bytes this texture added to the renderer's texture counter.
  int32_t m_iTextureBytes = 0;

private:
  void TakeOverGpu(CImageD3D& other);
};

// The GPU format of an image format; unknown for 24-bit and 4-bit images,
// which are converted before upload.
GpuFormat ImageGpuFormat(int imageFormat);
// Bytes of a row of pixels (of 4 x 4 blocks, divided by 4) per pixel of width.
int ImageRowFactor(int imageFormat);
