#pragma once
// Helpers of the tests that draw through the game's shader pairs: the ".fx"
// sources of the tree put into the test's data folder, a pair registered
// with the engine under its flags word with its own constant buffer,
// textures from pixel words and quads in the pair's vertex format. Tests
// read the targets back with GpuTestUtil's helpers.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "Vantro/Renders/D3D/RendererD3D_Shaders.h"

namespace ShaderTest
{
constexpr uint32_t kTextureFormatBit = 1u << 24;
constexpr uint32_t kVertexConstantsBit = 1u << 25;
constexpr uint32_t kPixelConstantsBit = 1u << 26;

// The flags words of the three kinds of pair: a pixel program on the
// engine's vertex program, a vertex program on the engine's pixel program
// of a texture kind (blend Alpha), and both programs of the game's.
inline uint32_t PixelPairFlags(VertexFormat format, DrawMode blend, bool textureFormat, int constantBytes)
{
  return static_cast<uint32_t>(format) | (static_cast<uint32_t>(blend) << 16) | (textureFormat ? kTextureFormatBit : 0u) |
         (constantBytes != 0 ? kPixelConstantsBit : 0u);
}
inline uint32_t VertexPairFlags(VertexFormat format, int pixelKind, int constantBytes)
{
  return static_cast<uint32_t>(format) | (static_cast<uint32_t>(pixelKind) << 8) | (1u << 16) |
         (constantBytes != 0 ? kVertexConstantsBit : 0u);
}
inline uint32_t FullPairFlags(VertexFormat format, uint32_t bits24To26)
{
  return static_cast<uint32_t>(format) | (1u << 8) | (1u << 16) | bits24To26;
}

// Copies "data/shaders/" + name + ".fx" of the source tree into the working folder.
inline void PutShaderSource(const std::string& name)
{
  const std::string path = "data/shaders/" + name + ".fx";
  const std::filesystem::path source = std::filesystem::path(VANTRO_SOURCE_DIR) / path;
  const std::string text = CTestTempDir::ReadFile(source.string());
  ASSERT_FALSE(text.empty()) << path;
  CTestWorkingDir::Put(path, text);
}

inline CustomDrawModeRecord* PairRecord(int mode)
{
  const size_t index = static_cast<size_t>(mode - DrawMode_FirstCustom);
  if (mode < DrawMode_FirstCustom || index >= g_Renderer.m_lCustomDrawModes.size())
    return nullptr;
  return &g_Renderer.m_lCustomDrawModes[index];
}

inline uint32_t RoundedConstantBytes(int bytes) { return (static_cast<uint32_t>(bytes) + 15u) & ~15u; }

// Registers the pair (sources already put) and, for a size above 0, gives it
// a constant buffer rounded up to 16 bytes. The draw mode, or -1.
inline int RegisterPair(const char* vertexName, const char* pixelName, uint32_t flags, int constantBytes)
{
  RenderLock lock;
  const int mode = RegisterCustomDrawMode(vertexName, pixelName, flags);
  CustomDrawModeRecord* record = PairRecord(mode);
  if (!record)
    return -1;
  if (constantBytes > 0)
    g_Renderer.CreateDynamicBuffer(record->m_spConstantBuffer, GpuBind_ConstantBuffer, GpuUsage_Default, 0,
                                   RoundedConstantBytes(constantBytes));
  return mode;
}

// Writes the floats (zero-padded to the buffer's size) into the pair's buffer.
inline void WriteConstants(int mode, const std::vector<float>& values)
{
  RenderLock lock;
  CustomDrawModeRecord* record = PairRecord(mode);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->m_spConstantBuffer, nullptr);
  const uint32_t bytes = record->m_spConstantBuffer->GetDesc().m_uByteWidth;
  std::vector<uint8_t> block(bytes, 0);
  memcpy(block.data(), values.data(), std::min<size_t>(bytes, values.size() * sizeof(float)));
  g_Renderer.m_spContext->UpdateSubresource(record->m_spConstantBuffer.get(), 0, nullptr, block.data(), bytes, 0);
}

// A texture of exactly its size (no padding) from 0xAARRGGBB words, rows top first.
inline std::unique_ptr<CImageD3D> MakeTexture(int width, int height, const std::vector<uint32_t>& pixels, uint32_t flags = 0)
{
  auto image = std::make_unique<CImageD3D>();
  image->Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels | flags, width, height);
  memcpy(image->m_Pixels.Data(), pixels.data(), pixels.size() * sizeof(uint32_t));
  image->MarkDirty();
  return image;
}

// A two-byte texture (first byte grey, second alpha) from pairs, rows top first.
inline std::unique_ptr<CImageD3D> MakeTexture2(int width, int height, const std::vector<uint16_t>& pixels)
{
  auto image = std::make_unique<CImageD3D>();
  image->Create(width, height, ImageFormat_GreyAlpha8, ImageFlag_KeepPixels, width, height);
  memcpy(image->m_Pixels.Data(), pixels.data(), pixels.size() * sizeof(uint16_t));
  image->MarkDirty();
  return image;
}

// Draws the rectangle as one strip in the format (V, VT or VTT), texture
// coordinates over uv and the second pair over uv2.
inline void DrawQuad(VertexFormat format, const CRectF& rect, const CRectF& uv, const CRectF& uv2, const CDrawParams& params)
{
  std::vector<CImageD3D*> scratch;
  const float x[4] = {rect.left, rect.right, rect.left, rect.right};
  const float y[4] = {rect.top, rect.top, rect.bottom, rect.bottom};
  const float u[4] = {uv.left, uv.right, uv.left, uv.right};
  const float v[4] = {uv.top, uv.top, uv.bottom, uv.bottom};
  const float s[4] = {uv2.left, uv2.right, uv2.left, uv2.right};
  const float t[4] = {uv2.top, uv2.top, uv2.bottom, uv2.bottom};
  const int stride = VertexFormatStride(format);
  CVertexBatch batch(scratch, AllocVertices(4 * stride, format), 4);
  for (int i = 0; i < 4; ++i)
  {
    float* out = reinterpret_cast<float*>(batch.m_pCursor + i * stride);
    out[0] = x[i];
    out[1] = y[i];
    out[2] = 0.0f;
    if (format == VertexFormat_VT || format == VertexFormat_VTT)
    {
      out[3] = u[i];
      out[4] = v[i];
    }
    if (format == VertexFormat_VTT)
    {
      out[5] = s[i];
      out[6] = t[i];
    }
  }
  FlushVertices(format, batch, params);
  ReleaseScratchImages(scratch);
}

// Colour channels of a read-back word.
inline int Channel(uint32_t colour, int shift) { return static_cast<int>((colour >> shift) & 0xFF); }

// Renderer up in a fresh working folder; the pairs a test registers are
// dropped again afterwards.
class CShaderPairTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    m_iFirstMode = static_cast<int>(g_Renderer.m_lCustomDrawModes.size());
  }
  void TearDown() override
  {
    RenderLock lock;
    g_Renderer.m_lCustomDrawModes.resize(static_cast<size_t>(m_iFirstMode));
    g_Renderer.ResetStateCache();
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }

  CTestWorkingDir m_Dir;
  int m_iFirstMode = 0;
};
} // namespace ShaderTest
