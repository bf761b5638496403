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
// Holds the renderer's device and context for the tests below. No render lock is taken here: each
// test takes its own where it needs one, as one test joins a thread that wants the lock and
// another checks what happens without it.
class GpuLayer : public testing::Test
{
protected:
  void SetUp() override
  {
    // A fatal failure in SetUp makes gtest skip the test's body, so the pointers below are never
    // used unset.
    ASSERT_TRUE(TestRendererUp());
    m_pDevice = g_Renderer.m_spDevice.get();
    m_pContext = g_Renderer.m_spContext.get();
  }

  // Level 0 of a texture through a staging copy, rows tightly packed.
  std::vector<uint8_t> ReadLevel0(CGpuTexture2D& texture)
  {
    // The staging copy keeps the source's size, format and level count, so CopyResource has a like
    // resource to copy into; only usage, bind flags and CPU access change, to make it one the CPU
    // can map for reading.
    CGpuTexture2DDesc desc = texture.GetDesc();
    desc.m_eUsage = GpuUsage_Staging;
    desc.m_uBindFlags = 0;
    desc.m_uCpuAccess = GpuCpuAccess_Read;
    std::shared_ptr<CGpuTexture2D> staging;
    EXPECT_EQ(m_pDevice->CreateTexture2D(desc, nullptr, staging), kGpuOk);
    // ASSERT_* can't be used in a function that returns a value, so a failed creation is caught by
    // hand. The caller then gets an empty vector, which fails its size or content check.
    if (!staging)
      return {};
    m_pContext->CopyResource(staging.get(), &texture);
    CGpuMappedSubresource mapped;
    EXPECT_EQ(m_pContext->Map(staging.get(), 0, GpuMap_Read, 0, mapped), kGpuOk);
    const uint8_t* bytes = static_cast<const uint8_t*>(mapped.m_pData);
    // The depth pitch is the byte size of the whole level. The bytes have to be copied out before
    // Unmap, after which the mapped pointer is no longer to be read.
    std::vector<uint8_t> out(bytes, bytes + mapped.m_uDepthPitch);
    m_pContext->Unmap(staging.get(), 0);
    return out;
  }

  // Borrowed from g_Renderer, which owns both through its shared pointers; the fixture frees
  // nothing.
  CGpuDevice* m_pDevice = nullptr;
  CGpuContext* m_pContext = nullptr;
};

CGpuTexture2DDesc TextureDesc(uint32_t width, uint32_t height, uint32_t levels, GpuFormat format, uint32_t bind)
{
  CGpuTexture2DDesc desc;
  desc.m_uWidth = width;
  desc.m_uHeight = height;
  desc.m_uMipLevels = levels;
  desc.m_eFormat = format;
  desc.m_uBindFlags = bind;
  return desc;
}

// Repeatable noise from a linear congruential generator: the same size and seed give the same
// bytes on each run. The top byte of the state is taken since the low bits of such a generator
// repeat after a short period. Overflow wraps modulo 2^32, as unsigned arithmetic does; seed 0
// gives 0x3C as its first byte.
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
    // For R8 a row is 37 bytes and the pitch 45, neither a multiple of 4. An upload that took the
    // rows as tight or as aligned to 4 bytes would shift each row after the first and fail the
    // comparison.
    const uint32_t rowBytes = width * GpuFormatElementBytes(format), pitch = rowBytes + 8;
    // The format's value is the seed, so the formats don't share one pattern.
    std::vector<uint8_t> pixels = Pattern(static_cast<size_t>(pitch) * height, format);
    std::shared_ptr<CGpuTexture2D> texture;
    // The thread takes the render lock for itself and gives it back when the lambda returns. The
    // main thread must therefore not hold the lock until after join(), or the two would wait for
    // each other; that is why its own RenderLock comes only further down.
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
    // Checked here because an assertion that fails inside the lambda could only leave the lambda,
    // not the test.
    ASSERT_TRUE(texture);
    RenderLock lock;
    std::vector<uint8_t> back = ReadLevel0(*texture);
    ASSERT_EQ(back.size(), static_cast<size_t>(rowBytes) * height);
    // The two buffers step differently: the read-back by the tight row, the source by its pitch.
    // The 8 padding bytes of each source row are left out of the comparison.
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
    // Level 1 is 4 x 6 texels; its 6 rows round up to 2 rows of blocks, so it takes 2 blocks
    // although the second is only half used.
    std::vector<uint8_t> level1 = Pattern(2 * GpuFormatElementBytes(format), 9);
    CGpuSubresourceData data[2];
    data[0].m_pData = level0.data();
    // For block formats the pitch is that of a row of blocks, not of texels: 8 texels are 2
    // blocks, so 16 bytes for BC1 and 32 for BC3.
    data[0].m_uRowPitch = GpuFormatRowBytes(format, 8);
    data[1].m_pData = level1.data();
    data[1].m_uRowPitch = GpuFormatRowBytes(format, 4);
    std::shared_ptr<CGpuTexture2D> texture;
    ASSERT_EQ(m_pDevice->CreateTexture2D(TextureDesc(8, 12, 2, format, GpuBind_ShaderResource), data, texture), kGpuOk);
    EXPECT_EQ(ReadLevel0(*texture), level0);
  }
}

// A texture is opaque while every texel of every level has full alpha: as
// made, as written whole or in part, not once the GPU copies into it, and
// never as a render target or without an alpha byte.
TEST_F(GpuLayer, ATextureIsOpaqueOnlyWhileEveryTexelOfEveryLevelHasFullAlpha)
{
  RenderLock lock;
  // 8 x 4 with two levels, texels of full alpha but for the one given.
  auto texels = [](GpuFormat format, int clearLevel, int clearTexel) {
    std::vector<std::vector<uint8_t>> levels;
    for (int level = 0; level < 2; ++level)
    {
      const uint32_t width = 8u >> level, height = 4u >> level;
      std::vector<uint8_t> bytes;
      if (format == GpuFormat_BC1 || format == GpuFormat_BC3)
      {
        // BC1's four-colour blocks (c0 > c1) are opaque; a three-colour one
        // (c0 <= c1) has code 3 clear. BC3's alpha 255, 255 with code 6 is clear.
        for (uint32_t block = 0; block < (width + 3) / 4 * ((height + 3) / 4); ++block)
        {
          const bool clear = level == clearLevel && static_cast<int>(block) == clearTexel;
          // With both end values at 255 the block is in the mode where code 6 stands for alpha 0.
          // The byte after them holds the first texel's code in its low three bits, so 6 there
          // clears just that texel. The colour block that follows completes the 16 bytes.
          if (format == GpuFormat_BC3)
            bytes.insert(bytes.end(), {255, 255, static_cast<uint8_t>(clear ? 6 : 0), 0, 0, 0, 0, 0});
          // The colours are little-endian 16-bit values: c0 is 0x83F0 or 0x03F0 against a c1 of
          // 0x4120, so this high byte alone picks the four-colour or the three-colour mode. BC3
          // keeps 0x83, as its transparency lies in the alpha block.
          const uint8_t c0High = clear && format == GpuFormat_BC1 ? 0x03 : 0x83;
          // 0x1B has code 3 in its low two bits as well, yet in a four-colour block that is a
          // blended colour. The opaque case thus also checks that code 3 counts as clear only
          // together with the order of c0 and c1.
          bytes.insert(bytes.end(), {0xF0, c0High, 0x20, 0x41, static_cast<uint8_t>(clear && format == GpuFormat_BC1 ? 3 : 0x1B),
                                     0xE4, 0x55, 0xAA});
        }
      }
      else
      {
        bytes = Pattern(static_cast<size_t>(width) * height * GpuFormatElementBytes(format), 5 + level);
        // R8G8 is kept out of the loop: its texels have two bytes, so i * 4 + 3 would run past the
        // 64 bytes of the 8 x 4 level. The odd texel gets 254, the nearest value to full alpha, so
        // a check with any tolerance would fail.
        for (uint32_t i = 0; format != GpuFormat_R8G8 && i < width * height; ++i)
          bytes[i * 4 + 3] = level == clearLevel && static_cast<int>(i) == clearTexel ? 254 : 255;
      }
      levels.push_back(bytes);
    }
    return levels;
  };
  // Makes the 8 x 4 texture from what texels() returns. Without data a null pointer is passed and
  // the contents are unknown, which must not count as opaque.
  auto make = [&](GpuFormat format, const std::vector<std::vector<uint8_t>>& levels, uint32_t bind, bool withData) {
    CGpuSubresourceData data[2];
    for (int level = 0; level < 2; ++level)
    {
      data[level].m_pData = levels[static_cast<size_t>(level)].data();
      data[level].m_uRowPitch = GpuFormatRowBytes(format, 8u >> level);
    }
    std::shared_ptr<CGpuTexture2D> texture;
    EXPECT_EQ(m_pDevice->CreateTexture2D(TextureDesc(8, 4, 2, format, bind), withData ? data : nullptr, texture), kGpuOk);
    return texture;
  };
  struct CCase
  {
    const char* m_pName;
    GpuFormat m_eFormat;
    // Which texel (a block for BC1 and BC3) is made translucent; a level of -1 means none.
    int m_iClearLevel, m_iClearTexel;
    uint32_t m_uBind;
    bool m_bData, m_bOpaque;
  };
  const CCase cases[] = {
      {"BGRA, all full", GpuFormat_B8G8R8A8, -1, 0, GpuBind_ShaderResource, true, true},
      {"RGBA, one texel of the second level at 254", GpuFormat_R8G8B8A8, 1, 5, GpuBind_ShaderResource, true, false},
      {"RGBA, the last texel of the top level at 254", GpuFormat_R8G8B8A8, 0, 31, GpuBind_ShaderResource, true, false},
      {"BC1, four-colour blocks", GpuFormat_BC1, -1, 0, GpuBind_ShaderResource, true, true},
      {"BC1, a three-colour block with a clear code", GpuFormat_BC1, 0, 1, GpuBind_ShaderResource, true, false},
      {"BC3, alpha 255", GpuFormat_BC3, -1, 0, GpuBind_ShaderResource, true, true},
      {"BC3, an alpha code of 0", GpuFormat_BC3, 1, 0, GpuBind_ShaderResource, true, false},
      {"R8G8, no alpha byte", GpuFormat_R8G8, -1, 0, GpuBind_ShaderResource, true, false},
      {"no texels given", GpuFormat_B8G8R8A8, -1, 0, GpuBind_ShaderResource, false, false},
      {"a render target", GpuFormat_B8G8R8A8, -1, 0, GpuBind_ShaderResource | GpuBind_RenderTarget, true, false},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    std::shared_ptr<CGpuTexture2D> texture = make(c.m_eFormat, texels(c.m_eFormat, c.m_iClearLevel, c.m_iClearTexel), c.m_uBind, c.m_bData);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->IsOpaque(), c.m_bOpaque);
  }

  // Writes: part of a level can make it translucent, only the whole level
  // opaque again; a copy on the GPU leaves it translucent.
  std::shared_ptr<CGpuTexture2D> texture = make(GpuFormat_B8G8R8A8, texels(GpuFormat_B8G8R8A8, -1, 0), GpuBind_ShaderResource, true);
  ASSERT_TRUE(texture && texture->IsOpaque());
  // Two BGRA texels, one row of 8 bytes, for the box from (2, 1) up to but not including (4, 2).
  // Bytes 3 and 7 are their alphas, so the changes to part[7] touch the second texel only.
  std::vector<uint8_t> part = {1, 2, 3, 255, 4, 5, 6, 255};
  CGpuBox box;
  box.m_uLeft = 2;
  box.m_uTop = 1;
  box.m_uRight = 4;
  box.m_uBottom = 2;
  m_pContext->UpdateSubresource(texture.get(), 0, &box, part.data(), 8, 0);
  EXPECT_TRUE(texture->IsOpaque()) << "an opaque part";
  part[7] = 0;
  m_pContext->UpdateSubresource(texture.get(), 0, &box, part.data(), 8, 0);
  EXPECT_FALSE(texture->IsOpaque()) << "a clear texel written";
  part[7] = 255;
  m_pContext->UpdateSubresource(texture.get(), 0, &box, part.data(), 8, 0);
  EXPECT_FALSE(texture->IsOpaque()) << "an opaque part says nothing of the rest of the level";
  // Only level 0 is rewritten, at 8 texels x 4 bytes = 32 bytes a row. That is enough to make the
  // texture opaque again because level 1 has kept its opaque texels since creation.
  std::vector<uint8_t> whole = texels(GpuFormat_B8G8R8A8, -1, 0)[0];
  m_pContext->UpdateSubresource(texture.get(), 0, nullptr, whole.data(), 32, 0);
  EXPECT_TRUE(texture->IsOpaque()) << "the whole level written opaque";
  // The source of the copy is itself opaque, so the check below shows that a copy on the GPU
  // doesn't take over the source's opacity.
  std::shared_ptr<CGpuTexture2D> other = make(GpuFormat_B8G8R8A8, texels(GpuFormat_B8G8R8A8, -1, 0), GpuBind_ShaderResource, true);
  m_pContext->CopySubresourceRegion(texture.get(), 1, 0, 0, 0, other.get(), 1, nullptr);
  EXPECT_FALSE(texture->IsOpaque()) << "copied on the GPU";
}

TEST_F(GpuLayer, UpdatesAndRegionCopiesMoveExactlyTheirTexels)
{
  RenderLock lock;
  CGpuTexture2DDesc desc;
  desc.m_uWidth = 8;
  desc.m_uHeight = 4;
  desc.m_eFormat = GpuFormat_B8G8R8A8;
  desc.m_uBindFlags = GpuBind_ShaderResource | GpuBind_RenderTarget;
  // Both textures start at zero, so a texel written outside the intended block shows up as a value
  // where 0 is expected.
  std::vector<uint32_t> zeros(32, 0);
  CGpuSubresourceData data;
  data.m_pData = zeros.data();
  data.m_uRowPitch = 32;
  std::shared_ptr<CGpuTexture2D> a, b;
  ASSERT_EQ(m_pDevice->CreateTexture2D(desc, &data, a), kGpuOk);
  ASSERT_EQ(m_pDevice->CreateTexture2D(desc, &data, b), kGpuOk);
  // A 2 x 2 block at (5, 1) of a, then a copy of the texels (4..7, 1..2) to (0, 2) of b.
  const uint32_t block[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  // Right and bottom are exclusive: 5 to 7 and 1 to 3 give the 2 x 2 block, its source rows 8
  // bytes apart.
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
    // The index is y * 8 + x: (5, 1) is 13, (6, 1) is 14, (5, 2) is 21 and (6, 2) is 22.
    uint32_t expected = i == 13 ? block[0] : i == 14 ? block[1] : i == 21 ? block[2] : i == 22 ? block[3] : 0;
    EXPECT_EQ(texels[i], expected) << i;
  }
  bytes = ReadLevel0(*b);
  // The pointer has to be taken anew, as assigning the second read-back replaced the storage the
  // old one pointed into.
  texels = reinterpret_cast<const uint32_t*>(bytes.data());
  for (uint32_t i = 0; i < 32; ++i)
  {
    // The copy moves texels 4 to the left and 1 down, so (5, 1) lands on (1, 2), index 2 * 8 + 1 =
    // 17, and (6, 2) on (2, 3), index 26. The region's outer columns bring zeros along.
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
  // 1000 + 25 ends one byte past the 1024 of the buffer; the next call's 24 bytes end exactly at
  // it and are accepted.
  EXPECT_EQ(m_pContext->MapBufferRange(dynamic.get(), 1000, 25, GpuMap_WriteNoOverwrite, mapped), kGpuInvalidArg);
  ASSERT_EQ(m_pContext->MapBufferRange(dynamic.get(), 1000, 24, GpuMap_WriteNoOverwrite, mapped), kGpuOk);
  memset(mapped.m_pData, 0xAB, 24);
  // Refused because the buffer is still mapped, even though bytes 0 to 3 don't overlap the mapped
  // range. The code differs from that of a bad range: the arguments are fine, the moment is not.
  EXPECT_EQ(m_pContext->MapBufferRange(dynamic.get(), 0, 4, GpuMap_WriteNoOverwrite, mapped), kGpuInvalidCall);
  m_pContext->Unmap(dynamic.get(), 0);
  ASSERT_EQ(m_pContext->Map(dynamic.get(), 0, GpuMap_WriteDiscard, 0, mapped), kGpuOk);
  memset(mapped.m_pData, 0x5A, 1024);
  m_pContext->Unmap(dynamic.get(), 0);

  // Invalid descriptions are refused.
  std::shared_ptr<CGpuBuffer> refused;
  // A constant buffer's size must be a multiple of 16, which 20 is not.
  CGpuBufferDesc odd;
  odd.m_uByteWidth = 20;
  odd.m_uBindFlags = GpuBind_ConstantBuffer;
  EXPECT_EQ(m_pDevice->CreateBuffer(odd, nullptr, refused), kGpuInvalidArg);
  // An immutable buffer can't be written later, so one without initial data is refused.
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
    // The setting matters when the buffer is created. It goes back to true right after that, so
    // later buffers aren't affected, while this one stays as it was made.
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
      // Allowing the mapping doesn't mean the driver offers it, so the outcome is only recorded in
      // the test report and the contents are checked either way.
      RecordProperty("mapped_for_good", ring->IsPersistentlyMapped() ? "yes" : "no");
    }
    std::vector<uint8_t> expected(kBytes, 0);
    // Forward through the segments, twice round, the second lap by discard.
    uint32_t seed = 7;
    for (int lap = 0; lap < 2; ++lap)
    {
      // Ten writes a lap, at 0 to 900000: another at 1000000 would need 1100000 bytes of the
      // 1048576. Each fills 70000 bytes and leaves a gap of 30000.
      for (uint32_t offset = 0; offset + 100000 <= kBytes; offset += 100000)
      {
        // The seed goes on rising through both laps, so bytes left over from the first lap can't
        // pass for the second's.
        std::vector<uint8_t> bytes = Pattern(70000, ++seed);
        CGpuMappedSubresource mapped;
        // The first lap writes ranges not used before and needs no discard. The second comes back
        // to bytes already written, so its first map discards the old contents, and the rest then
        // go into ranges untouched since that discard.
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
  // Starts as true so that the refused call is seen to clear it: a query that was never ended has
  // no result to give.
  bool done = true;
  EXPECT_EQ(m_pContext->GetData(query.get(), &done, 0), kGpuInvalidCall);
  EXPECT_FALSE(done);
  m_pContext->End(query.get());
  GpuResult result = kGpuFalse;
  // kGpuFalse means not done yet. The cap on the polls turns a query that never signals into a
  // failed check instead of a hang.
  for (int i = 0; i < 1000000 && result == kGpuFalse; ++i)
    result = m_pContext->GetData(query.get(), &done, 0);
  EXPECT_EQ(result, kGpuOk);
  EXPECT_TRUE(done);
}

// Without the render lock a thread has no GL context: calls are refused.
TEST_F(GpuLayer, CallsWithoutTheRenderLockAreRefused)
{
  // Neither the fixture nor this test has taken the render lock yet, and the first half depends on
  // that.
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
  // The last reference is dropped on a thread without a context, where no GL call could delete the
  // texture; the join makes sure this is over before the lock below is taken.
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
  // The attributes come in the order of the elements; the third is checked for the program's input
  // location and for its byte offset within a vertex.
  ASSERT_EQ(layout->GetAttributes().size(), 3u);
  EXPECT_EQ(layout->GetAttributes()[2].m_uLocation, 2u);
  EXPECT_EQ(layout->GetAttributes()[2].m_uOffset, 16u);
  // VTT's second coordinate set has no input in this program.
  elements = VertexFormatInputLayout(VertexFormat_VTT, count);
  testing::internal::CaptureStdout();
  // The call is given the layout made above, so the check that it is empty afterwards shows that a
  // failed creation also clears its output.
  EXPECT_EQ(m_pDevice->CreateInputLayout(elements, count, bytes.data(), bytes.size(), layout), kGpuInvalidArg);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(layout);
}

TEST_F(GpuLayer, ProgramsThatDoNotCompileAreRefused)
{
  RenderLock lock;
  CGpuProgramInfo info;
  info.m_eStage = GpuStage_Pixel;
  // The text is well-formed but uses an undeclared name. GpuEncodeProgram packs it without
  // compiling, so the error appears only when the shader is created.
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

// No fixture and no render lock: encoding and decoding only work on bytes in memory.
TEST(GpuProgram, BytesRoundTripAndDamagedBytesAreRefused)
{
  CGpuProgramInfo info;
  info.m_eStage = GpuStage_Vertex;
  info.m_lBlocks.push_back({"GlobalBuffer", 0});
  // The two slots differ, 2 for the texture and 1 for the sampler, so a decoder that swapped them
  // would be caught.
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

  // One byte to overwrite: its offset in the encoded program and the value put there. The offsets
  // follow the encoded layout, so a change of that layout has to be carried over here.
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
    // Each case starts from an intact copy, so a refusal is due to that one byte alone.
    std::vector<uint8_t> broken = bytes;
    broken[damage.m_uAt] = damage.m_uValue;
    EXPECT_FALSE(GpuDecodeProgram(broken.data(), broken.size(), decoded)) << damage.m_pName;
  }
  // Sizes 0, 7, 14 and so on, all below the full size, so the cuts fall at varied places, within
  // fields as well as between them.
  for (size_t size = 0; size < bytes.size(); size += 7)
    EXPECT_FALSE(GpuDecodeProgram(bytes.data(), size, decoded)) << "cut at " << size;
  // One byte too many is refused as well: the decoder has to use up its input exactly.
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(GpuDecodeProgram(longer.data(), longer.size(), decoded));
  EXPECT_FALSE(GpuDecodeProgram(nullptr, 0, decoded));
}
