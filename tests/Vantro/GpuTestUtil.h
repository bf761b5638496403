#pragma once
// Helpers of the tests that draw: the renderer brought up headless, targets
// and their read-back as 0xAARRGGBB words, rows top-first.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Renders/D3D/RendererD3D_TestSupport.h"
#include "Vantro/VertexBatch.h"

// Size of the test display (the window's back buffer).
constexpr int kTestDisplayWidth = 64;
constexpr int kTestDisplayHeight = 32;

inline bool TestRendererUp() { return EnsureTestRenderer(kTestDisplayWidth, kTestDisplayHeight); }

// A BGRA render target of that size without CPU pixels.
inline void MakeTarget(CImageD3D& image, int width, int height)
{
  image.Create(width, height, ImageFormat_BGRA, ImageFlag_RenderTarget);
  image.SetName("test target");
}

// A mipmapped 32 x 32 BGRA picture of opaque random texels, each level its
// own pattern (a level mixed into a draw shows), uploaded.
inline void MakeLevelPatternPicture(CImageD3D& picture, uint32_t seed)
{
  picture.Create(32, 32, ImageFormat_BGRA, ImageFlag_Mipmapped | ImageFlag_KeepPixels);
  for (int i = 0; i + 3 < picture.m_Pixels.Size(); i += 4)
  {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t texel = 0xFF000000u | (seed >> 8);
    memcpy(picture.m_Pixels.Data() + i, &texel, 4);
  }
  picture.Upload();
}

// The visible pixels of the image's texture, row by row from the top.
inline std::vector<uint32_t> ReadPixels(CImageD3D& source)
{
  CImageD3D copy;
  copy.Create(source.m_iWidth, source.m_iHeight, ImageFormat_BGRA, ImageFlag_KeepPixels, source.m_iTextureWidth,
              source.m_iTextureHeight);
  copy.ReadBack(source);
  std::vector<uint32_t> pixels;
  for (int y = 0; y < source.m_iHeight; ++y)
  {
    for (int x = 0; x < source.m_iWidth; ++x)
      pixels.push_back(copy.GetPixel(x, y));
  }
  return pixels;
}

// Draws a flat rectangle [x0, x1) x [y0, y1) at depth z in the current target.
inline void DrawRect(float x0, float y0, float x1, float y1, float z, Color32 colour, DrawMode mode = DrawMode_Copy)
{
  std::vector<CImageD3D*> scratch;
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_V), VertexFormat_V), 4);
  CVertex_V* v = reinterpret_cast<CVertex_V*>(batch.m_pCursor);
  v[0] = {x0, y0, z};
  v[1] = {x1, y0, z};
  v[2] = {x0, y1, z};
  v[3] = {x1, y1, z};
  FlushVertices_V(batch, CDrawParams(mode, colour));
}

// Checks that exactly the pixels of [x0, x1) x [y0, y1) hold inside, all others outside.
inline void ExpectRect(const std::vector<uint32_t>& pixels, int width, int x0, int y0, int x1, int y1, uint32_t inside,
                       uint32_t outside)
{
  int height = static_cast<int>(pixels.size()) / width;
  int wrong = 0;
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
    {
      bool in = x >= x0 && x < x1 && y >= y0 && y < y1;
      uint32_t expected = in ? inside : outside;
      if (pixels[static_cast<size_t>(y) * width + x] != expected && wrong++ < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << pixels[static_cast<size_t>(y) * width + x]
                      << ", expected " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}
