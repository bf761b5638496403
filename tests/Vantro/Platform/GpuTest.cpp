// The GPU layer on its own: resources, copies and read-backs, maps, queries,
// the thread rule and the program bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "../GpuTestUtil.h"
#include "Vantro/Platform/GpuProgram.h"
#include "Vantro/Platform/GpuTestPrograms.h"

namespace
{
class GpuLayer : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    m_pDevice = g_Renderer.m_spDevice.get();
    m_pContext = g_Renderer.m_spContext.get();
  }

  // Level 0 of a texture through a staging copy, rows tightly packed.
  std::vector<uint8_t> ReadLevel0(CGpuTexture2D& texture)
  {
    CGpuTexture2DDesc desc = texture.GetDesc();
    desc.m_eUsage = GpuUsage_Staging;
    desc.m_uBindFlags = 0;
    desc.m_uCpuAccess = GpuCpuAccess_Read;
    std::shared_ptr<CGpuTexture2D> staging;
    EXPECT_EQ(m_pDevice->CreateTexture2D(desc, nullptr, staging), kGpuOk);
    if (!staging)
      return {};
    m_pContext->CopyResource(staging.get(), &texture);
    CGpuMappedSubresource mapped;
    EXPECT_EQ(m_pContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped), kGpuOk);
    const uint8_t* bytes = static_cast<const uint8_t*>(mapped.m_pData);
    std::vector<uint8_t> out(bytes, bytes + mapped.m_uDepthPitch);
    m_pContext->Unmap(staging.get(), 0);
    return out;
  }

  CGpuDevice* m_pDevice = nullptr;
  CGpuContext* m_pContext = nullptr;
};

std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
  {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}
} // namespace

// Made under the render lock on another thread, read back exactly on the
// main thread; odd sizes and a padded source pitch check the row handling.
TEST_F(GpuLayer, TexturesMadeOnAnotherThreadReadBackExactly)
{
  const GpuFormat formats[] = {GpuFormat_B8G8R8A8, GpuFormat_R8, GpuFormat_R8G8, GpuFormat_R16G16, GpuFormat_R8G8B8A8};
  for (GpuFormat format : formats)
  {
    SCOPED_TRACE(testing::Message() << "format " << format);
    const uint32_t width = 37, height = 23;
    const uint32_t rowBytes = width * GpuFormatElementBytes(format), pitch = rowBytes + 8;
    std::vector<uint8_t> pixels = Pattern(static_cast<size_t>(pitch) * height, format);
    std::shared_ptr<CGpuTexture2D> texture;
    std::thread loader([&] {
      RenderLock lock;
      CGpuTexture2DDesc desc;
      desc.m_uWidth = width;
      desc.m_uHeight = height;
      desc.m_eFormat = format;
      desc.m_uBindFlags = GpuBind_ShaderResource;
      CGpuSubresourceData data;
      data.m_pData = pixels.data();
      data.m_uRowPitch = pitch;
      EXPECT_EQ(m_pDevice->CreateTexture2D(desc, &data, texture), kGpuOk);
    });
    loader.join();
    ASSERT_TRUE(texture);
    RenderLock lock;
    std::vector<uint8_t> back = ReadLevel0(*texture);
    ASSERT_EQ(back.size(), static_cast<size_t>(rowBytes) * height);
    for (uint32_t row = 0; row < height; ++row)
      EXPECT_EQ(memcmp(&back[row * rowBytes], &pixels[row * pitch], rowBytes), 0) << "row " << row;
  }
}

TEST_F(GpuLayer, BlockCompressedTexturesKeepTheirBlocksAndLevels)
{
  RenderLock lock;
  for (GpuFormat format : {GpuFormat_BC1, GpuFormat_BC2, GpuFormat_BC3, GpuFormat_BC4, GpuFormat_BC5})
  {
    SCOPED_TRACE(testing::Message() << "format " << format);
    // 8 x 12 with two levels: 2 x 3 blocks, then 1 x 2.
    std::vector<uint8_t> level0 = Pattern(6 * GpuFormatElementBytes(format), 7);
    std::vector<uint8_t> level1 = Pattern(2 * GpuFormatElementBytes(format), 9);
    CGpuSubresourceData data[2];
    data[0].m_pData = level0.data();
    data[0].m_uRowPitch = GpuFormatRowBytes(format, 8);
    data[1].m_pData = level1.data();
    data[1].m_uRowPitch = GpuFormatRowBytes(format, 4);
    CGpuTexture2DDesc desc;
    desc.m_uWidth = 8;
    desc.m_uHeight = 12;
    desc.m_uMipLevels = 2;
    desc.m_eFormat = format;
    desc.m_uBindFlags = GpuBind_ShaderResource;
    std::shared_ptr<CGpuTexture2D> texture;
    ASSERT_EQ(m_pDevice->CreateTexture2D(desc, data, texture), kGpuOk);
    EXPECT_EQ(ReadLevel0(*texture), level0);
  }
}

TEST_F(GpuLayer, UpdatesAndRegionCopiesMoveExactlyTheirTexels)
{
  RenderLock lock;
  CGpuTexture2DDesc desc;
  desc.m_uWidth = 8;
  desc.m_uHeight = 4;
  desc.m_eFormat = GpuFormat_B8G8R8A8;
  desc.m_uBindFlags = GpuBind_ShaderResource | GpuBind_RenderTarget;
  std::vector<uint32_t> zeros(32, 0);
  CGpuSubresourceData data;
  data.m_pData = zeros.data();
  data.m_uRowPitch = 32;
  std::shared_ptr<CGpuTexture2D> a, b;
  ASSERT_EQ(m_pDevice->CreateTexture2D(desc, &data, a), kGpuOk);
  ASSERT_EQ(m_pDevice->CreateTexture2D(desc, &data, b), kGpuOk);
  // A 2 x 2 block at (5, 1) of a, then a copy of the texels (4..7, 1..2) to (0, 2) of b.
  const uint32_t block[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  CGpuBox box;
  box.m_uLeft = 5;
  box.m_uTop = 1;
  box.m_uRight = 7;
  box.m_uBottom = 3;
  m_pContext->UpdateSubresource(a.get(), 0, &box, block, 8, 0);
  CGpuBox region;
  region.m_uLeft = 4;
  region.m_uTop = 1;
  region.m_uRight = 8;
  region.m_uBottom = 3;
  m_pContext->CopySubresourceRegion(b.get(), 0, 0, 2, 0, a.get(), 0, &region);

  std::vector<uint8_t> bytes = ReadLevel0(*a);
  ASSERT_EQ(bytes.size(), 128u);
  const uint32_t* texels = reinterpret_cast<const uint32_t*>(bytes.data());
  for (uint32_t i = 0; i < 32; ++i)
  {
    uint32_t expected = i == 13 ? block[0] : i == 14 ? block[1] : i == 21 ? block[2] : i == 22 ? block[3] : 0;
    EXPECT_EQ(texels[i], expected) << i;
  }
  bytes = ReadLevel0(*b);
  texels = reinterpret_cast<const uint32_t*>(bytes.data());
  for (uint32_t i = 0; i < 32; ++i)
  {
    uint32_t expected = i == 17 ? block[0] : i == 18 ? block[1] : i == 25 ? block[2] : i == 26 ? block[3] : 0;
    EXPECT_EQ(texels[i], expected) << i;
  }
}

TEST_F(GpuLayer, BuffersCopyToStagingAndMapsCheckTheirResources)
{
  RenderLock lock;
  std::vector<uint8_t> bytes = Pattern(256, 3);
  CGpuBufferDesc desc;
  desc.m_uByteWidth = 256;
  desc.m_uBindFlags = GpuBind_VertexBuffer;
  CGpuSubresourceData data;
  data.m_pData = bytes.data();
  std::shared_ptr<CGpuBuffer> buffer, staging, dynamic;
  ASSERT_EQ(m_pDevice->CreateBuffer(desc, &data, buffer), kGpuOk);
  CGpuBufferDesc stagingDesc;
  stagingDesc.m_uByteWidth = 256;
  stagingDesc.m_eUsage = GpuUsage_Staging;
  stagingDesc.m_uCpuAccess = GpuCpuAccess_Read;
  ASSERT_EQ(m_pDevice->CreateBuffer(stagingDesc, nullptr, staging), kGpuOk);
  m_pContext->CopyResource(staging.get(), buffer.get());
  CGpuMappedSubresource mapped;
  ASSERT_EQ(m_pContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped), kGpuOk);
  EXPECT_EQ(memcmp(mapped.m_pData, bytes.data(), 256), 0);
  m_pContext->Unmap(staging.get(), 0);

  // Only dynamic buffers map for writing, once at a time, within their size.
  EXPECT_EQ(m_pContext->Map(buffer.get(), 0, GpuMap_WriteDiscard, 0, mapped), kGpuInvalidArg);
  CGpuBufferDesc dynamicDesc;
  dynamicDesc.m_uByteWidth = 1024;
  dynamicDesc.m_eUsage = GpuUsage_Dynamic;
  dynamicDesc.m_uBindFlags = GpuBind_VertexBuffer;
  dynamicDesc.m_uCpuAccess = GpuCpuAccess_Write;
  ASSERT_EQ(m_pDevice->CreateBuffer(dynamicDesc, nullptr, dynamic), kGpuOk);
  EXPECT_EQ(m_pContext->MapBufferRange(dynamic.get(), 1000, 25, GpuMap_WriteNoOverwrite, mapped), kGpuInvalidArg);
  ASSERT_EQ(m_pContext->MapBufferRange(dynamic.get(), 1000, 24, GpuMap_WriteNoOverwrite, mapped), kGpuOk);
  memset(mapped.m_pData, 0xAB, 24);
  EXPECT_EQ(m_pContext->MapBufferRange(dynamic.get(), 0, 4, GpuMap_WriteNoOverwrite, mapped), kGpuInvalidCall);
  m_pContext->Unmap(dynamic.get(), 0);
  ASSERT_EQ(m_pContext->Map(dynamic.get(), 0, GpuMap_WriteDiscard, 0, mapped), kGpuOk);
  memset(mapped.m_pData, 0x5A, 1024);
  m_pContext->Unmap(dynamic.get(), 0);

  // Invalid descriptions are refused.
  std::shared_ptr<CGpuBuffer> refused;
  CGpuBufferDesc odd;
  odd.m_uByteWidth = 20;
  odd.m_uBindFlags = GpuBind_ConstantBuffer;
  EXPECT_EQ(m_pDevice->CreateBuffer(odd, nullptr, refused), kGpuInvalidArg);
  CGpuBufferDesc immutable;
  immutable.m_uByteWidth = 16;
  immutable.m_eUsage = GpuUsage_Immutable;
  EXPECT_EQ(m_pDevice->CreateBuffer(immutable, nullptr, refused), kGpuInvalidArg);
  EXPECT_FALSE(refused);
}

// A large dynamic buffer keeps what is written through its maps, mapped
// for good or per write, laps and discards included.
TEST_F(GpuLayer, LargeDynamicBuffersKeepTheirWritesEitherWayOfMapping)
{
  RenderLock lock;
  constexpr uint32_t kBytes = 1 << 20;
  for (bool persistent : {true, false})
  {
    SCOPED_TRACE(persistent ? "persistent" : "per write");
    GpuAllowPersistentMapping(persistent);
    CGpuBufferDesc desc;
    desc.m_uByteWidth = kBytes;
    desc.m_eUsage = GpuUsage_Dynamic;
    desc.m_uBindFlags = GpuBind_VertexBuffer;
    desc.m_uCpuAccess = GpuCpuAccess_Write;
    std::shared_ptr<CGpuBuffer> ring, staging;
    ASSERT_EQ(m_pDevice->CreateBuffer(desc, nullptr, ring), kGpuOk);
    GpuAllowPersistentMapping(true);
    if (!persistent)
    {
      EXPECT_FALSE(ring->IsPersistentlyMapped());
    }
    else
    {
      RecordProperty("mapped_for_good", ring->IsPersistentlyMapped() ? "yes" : "no");
    }
    std::vector<uint8_t> expected(kBytes, 0);
    // Forward through the segments, twice round, the second lap by discard.
    uint32_t seed = 7;
    for (int lap = 0; lap < 2; ++lap)
    {
      for (uint32_t offset = 0; offset + 100000 <= kBytes; offset += 100000)
      {
        std::vector<uint8_t> bytes = Pattern(70000, ++seed);
        CGpuMappedSubresource mapped;
        GpuMap type = lap > 0 && offset == 0 ? GpuMap_WriteDiscard : GpuMap_WriteNoOverwrite;
        ASSERT_EQ(m_pContext->MapBufferRange(ring.get(), offset, 70000, type, mapped), kGpuOk);
        memcpy(mapped.m_pData, bytes.data(), bytes.size());
        m_pContext->Unmap(ring.get(), 0);
        memcpy(&expected[offset], bytes.data(), bytes.size());
      }
    }
    CGpuBufferDesc stagingDesc;
    stagingDesc.m_uByteWidth = kBytes;
    stagingDesc.m_eUsage = GpuUsage_Staging;
    stagingDesc.m_uCpuAccess = GpuCpuAccess_Read;
    ASSERT_EQ(m_pDevice->CreateBuffer(stagingDesc, nullptr, staging), kGpuOk);
    m_pContext->CopyResource(staging.get(), ring.get());
    CGpuMappedSubresource mapped;
    ASSERT_EQ(m_pContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped), kGpuOk);
    const uint8_t* back = static_cast<const uint8_t*>(mapped.m_pData);
    // A discard leaves the rest undefined: only the second lap's bytes count.
    for (uint32_t offset = 0; offset + 100000 <= kBytes; offset += 100000)
      EXPECT_EQ(memcmp(back + offset, &expected[offset], 70000), 0) << "offset " << offset;
    m_pContext->Unmap(staging.get(), 0);
  }
}

TEST_F(GpuLayer, EventQueriesSignalOnceTheWorkIsDone)
{
  RenderLock lock;
  std::shared_ptr<CGpuQuery> query;
  ASSERT_EQ(m_pDevice->CreateQuery(GpuQuery_Event, query), kGpuOk);
  bool done = true;
  EXPECT_EQ(m_pContext->GetData(query.get(), &done, 0), kGpuInvalidCall);
  EXPECT_FALSE(done);
  m_pContext->End(query.get());
  GpuResult result = kGpuFalse;
  for (int i = 0; i < 1000000 && result == kGpuFalse; ++i)
    result = m_pContext->GetData(query.get(), &done, 0);
  EXPECT_EQ(result, kGpuOk);
  EXPECT_TRUE(done);
}

// Without the render lock a thread has no GL context: calls are refused.
TEST_F(GpuLayer, CallsWithoutTheRenderLockAreRefused)
{
  ASSERT_FALSE(GpuIsThreadAttached());
  CGpuBufferDesc desc;
  desc.m_uByteWidth = 64;
  desc.m_uBindFlags = GpuBind_VertexBuffer;
  std::shared_ptr<CGpuBuffer> buffer;
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_pDevice->CreateBuffer(desc, nullptr, buffer), kGpuFail);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(buffer);
  EXPECT_NE(log.find("GPU call without the render lock: CreateBuffer"), std::string::npos) << log;

  // Objects may still be let go anywhere; their names go at the next lock.
  std::shared_ptr<CGpuTexture2D> texture;
  {
    RenderLock lock;
    CGpuTexture2DDesc textureDesc;
    textureDesc.m_uWidth = textureDesc.m_uHeight = 4;
    textureDesc.m_eFormat = GpuFormat_R8;
    textureDesc.m_uBindFlags = GpuBind_ShaderResource;
    ASSERT_EQ(m_pDevice->CreateTexture2D(textureDesc, nullptr, texture), kGpuOk);
  }
  std::thread([&texture] { texture.reset(); }).join();
  RenderLock lock;
  EXPECT_TRUE(GpuIsThreadAttached());
}

TEST_F(GpuLayer, InputLayoutsMatchVertexInputsBySemantic)
{
  RenderLock lock;
  std::vector<uint8_t> bytes = GpuTestProgramBytes(GpuTestProgram_VertexVTC);
  uint32_t count = 0;
  const CGpuInputElementDesc* elements = VertexFormatInputLayout(VertexFormat_VTC, count);
  std::shared_ptr<CGpuInputLayout> layout;
  ASSERT_EQ(m_pDevice->CreateInputLayout(elements, count, bytes.data(), bytes.size(), layout), kGpuOk);
  ASSERT_EQ(layout->GetAttributes().size(), 3u);
  EXPECT_EQ(layout->GetAttributes()[2].m_uLocation, 2u);
  EXPECT_EQ(layout->GetAttributes()[2].m_uOffset, 16u);
  // VTT's second coordinate set has no input in this program.
  elements = VertexFormatInputLayout(VertexFormat_VTT, count);
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_pDevice->CreateInputLayout(elements, count, bytes.data(), bytes.size(), layout), kGpuInvalidArg);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(layout);
}

TEST_F(GpuLayer, ProgramsThatDoNotCompileAreRefused)
{
  RenderLock lock;
  CGpuProgramInfo info;
  info.m_eStage = GpuStage_Pixel;
  info.m_sGlsl = "#version 330\nout vec4 colour;\nvoid main() { colour = undefined_name; }\n";
  std::vector<uint8_t> bytes = GpuEncodeProgram(info);
  std::shared_ptr<CGpuPixelShader> pixel;
  testing::internal::CaptureStdout();
  EXPECT_EQ(m_pDevice->CreatePixelShader(bytes.data(), bytes.size(), pixel), kGpuInvalidArg);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("GLSL compile failed"), std::string::npos);
  // A vertex program's bytes are no pixel program.
  bytes = GpuTestProgramBytes(GpuTestProgram_VertexV);
  EXPECT_EQ(m_pDevice->CreatePixelShader(bytes.data(), bytes.size(), pixel), kGpuInvalidArg);
  EXPECT_FALSE(pixel);
}

TEST(GpuProgram, BytesRoundTripAndDamagedBytesAreRefused)
{
  CGpuProgramInfo info;
  info.m_eStage = GpuStage_Vertex;
  info.m_lBlocks.push_back({"GlobalBuffer", 0});
  info.m_lSamplers.push_back({"txDiffuse", 2, 1});
  info.m_lInputs.push_back({"TEXCOORD", 1, 3});
  info.m_sGlsl = "#version 330\nvoid main() {}\n";
  std::vector<uint8_t> bytes = GpuEncodeProgram(info);
  CGpuProgramInfo decoded;
  ASSERT_TRUE(GpuDecodeProgram(bytes.data(), bytes.size(), decoded));
  EXPECT_EQ(decoded.m_eStage, GpuStage_Vertex);
  EXPECT_EQ(decoded.m_lBlocks[0].m_sName, "GlobalBuffer");
  EXPECT_EQ(decoded.m_lSamplers[0].m_uTextureSlot, 2u);
  EXPECT_EQ(decoded.m_lSamplers[0].m_uSamplerSlot, 1u);
  EXPECT_EQ(decoded.m_lInputs[0].m_uLocation, 3u);
  EXPECT_EQ(decoded.m_sGlsl, info.m_sGlsl);

  struct CDamage
  {
    const char* m_pName;
    size_t m_uAt;
    uint8_t m_uValue;
  };
  const CDamage damages[] = {
      {"magic", 0, 'X'},
      {"version", 4, 2},
      {"stage", 8, 5},
      {"block count", 12, 200},
      {"block slot", 16, 9},
      {"name length", 20, 0xFF},
  };
  for (const CDamage& damage : damages)
  {
    std::vector<uint8_t> broken = bytes;
    broken[damage.m_uAt] = damage.m_uValue;
    EXPECT_FALSE(GpuDecodeProgram(broken.data(), broken.size(), decoded)) << damage.m_pName;
  }
  for (size_t size = 0; size < bytes.size(); size += 7)
    EXPECT_FALSE(GpuDecodeProgram(bytes.data(), size, decoded)) << "cut at " << size;
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(GpuDecodeProgram(longer.data(), longer.size(), decoded));
  EXPECT_FALSE(GpuDecodeProgram(nullptr, 0, decoded));
}
