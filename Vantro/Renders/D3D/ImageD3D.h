#pragma once
// The image that can live on the GPU: a CImageBase with a texture, its shader
// view and, for render targets, a render-target view. Textures, render
// targets, the display surface and the scratch images of every draw are one.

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
  // Draws the source (or fills a rectangle with the colour when it is null)
  // into this image: on the GPU when this image is the current render
  // target, else into its pixels.
  void Blit(CImageBase* source, const CVector2& position, const CVector2& sourcePosition, const CVector2& size, DrawMode mode,
            Color32 colour, float scale) override;
  // Clears the whole image: the current target on the GPU, else its pixels,
  // else on the GPU with the image pushed as target for the clear.
  virtual void Clear(Color32 colour);

  // Texture and views go, the pixels stay; the next use uploads again.
  void ReleaseTexture();
  // This image's pixels receive the content of the source's texture.
  void ReadBack(CImageD3D& source);
  // One pixel as 0xAARRGGBB: from the pixels while they are current, else
  // from the texture (formats B8G8R8A8 and R16G16 as their word, 8-bit and
  // grey-alpha 8:8 as GetPixel reads them). Other formats, texels outside the
  // texture and a missing texture give 0 with an assertion.
  Color32 ReadPixel(int x, int y);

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
