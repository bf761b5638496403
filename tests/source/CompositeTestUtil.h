#pragma once
// Shader pairs of data/shaders registered straight with the engine for the
// tests that read back what the composite's and the highlights' pairs draw,
// flat and hand-made images, and the pairs' constant buffers.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

// The pair's source from the source tree put where the game loads it.
inline bool PutShaderSource(const char* name)
{
  std::filesystem::path path = std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders" / (std::string(name) + ".fx");
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (text.str().empty())
    return false;
  CTestWorkingDir::Put(std::string("data/shaders/") + name + ".fx", text.str());
  return true;
}

// The pair's pixel shader from the source tree, registered with the flags
// the game gives it; a constant buffer of that many bytes (rounded up to 16)
// bound to the pixel shader. -1 when it does not compile.
inline int RegisterTestPixelPair(const char* name, VertexFormat format, DrawMode blend, uint32_t bufferBytes = 0)
{
  if (!PutShaderSource(name))
    return -1;
  uint32_t flags = static_cast<uint32_t>(format) | (static_cast<uint32_t>(blend) << 16);
  if (bufferBytes)
    flags |= 1u << 26;
  const int mode = RegisterCustomDrawMode("", name, flags);
  const int index = mode - DrawMode_FirstCustom;
  if (mode < 0 || index >= static_cast<int>(g_Renderer.m_lCustomDrawModes.size()))
    return -1;
  if (bufferBytes)
    g_Renderer.CreateDynamicBuffer(g_Renderer.m_lCustomDrawModes[index].m_spConstantBuffer, GpuBind_ConstantBuffer,
                                   GpuUsage_Default, 0, (bufferBytes + 15) & ~15u);
  return mode;
}

inline void SetTestPairConstants(int mode, const void* data, uint32_t bytes)
{
  CustomDrawModeRecord& record = g_Renderer.m_lCustomDrawModes[mode - DrawMode_FirstCustom];
  g_Renderer.m_spContext->UpdateSubresource(record.m_spConstantBuffer.get(), 0, nullptr, data, bytes, 0);
}

// An image of one colour (not premultiplied).
inline std::shared_ptr<CImageD3D> MakeFlatImage(int width, int height, Color32 colour)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  image->Fill(colour);
  return image;
}

// Pixel (x, y) set by the function, written into the image's store.
template <typename F> std::shared_ptr<CImageD3D> MakeImage(int width, int height, F colourAt)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(image->m_Pixels.Data());
  for (int y = 0; y < height; ++y)
  {
    for (int x = 0; x < width; ++x)
      pixels[y * image->m_iTextureWidth + x] = colourAt(x, y);
  }
  image->m_uFlags |= ImageFlag_Dirty;
  return image;
}

inline int Channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// Keeps the engine's custom draw modes and state as they were.
class CCustomModesScope
{
public:
  CCustomModesScope() : m_iFirst(static_cast<int>(g_Renderer.m_lCustomDrawModes.size())) {}
  ~CCustomModesScope()
  {
    RenderLock lock;
    g_Renderer.m_lCustomDrawModes.resize(m_iFirst);
    g_Renderer.ResetStateCache();
  }
  int m_iFirst;
};
