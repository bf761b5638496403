#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Vantro/BlockCompress.h"
#include "Vantro/Image.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/WorkerPool.h"

namespace
{
// Every index once, whatever the helpers and the count.
TEST(WorkerPool, EveryPieceRunsExactlyOnce)
{
  for (int helpers : {0, 1, 3})
  {
    CWorkerPool pool(helpers);
    EXPECT_EQ(pool.GetHelperCount(), helpers);
    for (int count : {0, 1, 7, 1000})
    {
      SCOPED_TRACE(testing::Message() << helpers << " helpers, " << count << " pieces");
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      pool.ParallelFor(count, [&runs](int i) { runs[static_cast<size_t>(i)].fetch_add(1); });
      for (int i = 0; i < count; ++i)
        ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << i;
    }
  }
}

// A fatal error inside pieces, on helpers and on the caller, unwinds the
// caller once, after every other piece has run.
TEST(WorkerPool, AFatalErrorInAPieceUnwindsTheCallerAfterThePiecesAreDone)
{
  CWorkerPool pool(3);
  std::atomic<int> runs{0};
  bool unwound = false;
  try
  {
    pool.ParallelFor(40, [&runs](int i) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      runs.fetch_add(1);
      if (i % 2 == 0)
        throw CFatalErrorUnwind();
    });
  }
  catch (const CFatalErrorUnwind&)
  {
    unwound = true;
  }
  EXPECT_TRUE(unwound);
  EXPECT_EQ(runs.load(), 40);
  // The pool goes on working afterwards.
  std::atomic<int> after{0};
  pool.ParallelFor(10, [&after](int) { after.fetch_add(1); });
  EXPECT_EQ(after.load(), 10);
}

// A piece that starts a task of its own finishes it (no thread waits for
// help that never comes), and the helpers share the work.
TEST(WorkerPool, NestedTasksFinishAndTheHelpersShareThePieces)
{
  CWorkerPool pool(3);
  std::atomic<int> inner{0};
  std::mutex lock;
  std::set<std::thread::id> threads;
  pool.ParallelFor(8, [&](int) {
    {
      std::lock_guard<std::mutex> guard(lock);
      threads.insert(std::this_thread::get_id());
    }
    pool.ParallelFor(50, [&inner](int) {
      inner.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
  });
  EXPECT_EQ(inner.load(), 8 * 50);
  EXPECT_GT(threads.size(), 1u);
}

// The loader and the main thread may both hand the pool a picture at once.
TEST(WorkerPool, TwoCallersAtOnceEachGetTheirOwnPiecesDone)
{
  CWorkerPool pool(2);
  constexpr int kCount = 300;
  std::vector<std::atomic<int>> first(kCount), second(kCount);
  const auto run = [&pool](std::vector<std::atomic<int>>& runs) {
    for (int round = 0; round < 20; ++round)
      pool.ParallelFor(kCount, [&runs](int i) { runs[static_cast<size_t>(i)].fetch_add(1); });
  };
  std::thread other(run, std::ref(second));
  run(first);
  other.join();
  for (int i = 0; i < kCount; ++i)
  {
    ASSERT_EQ(first[static_cast<size_t>(i)].load(), 20) << i;
    ASSERT_EQ(second[static_cast<size_t>(i)].load(), 20) << i;
  }
}

// A picture of the given size and kind, with enough detail that the
// encoder's choices show.
void MakePicture(CImageD3D& image, int width, int height, int format, bool translucent, uint32_t seed)
{
  image.Create(width, height, format, ImageFlag_Mipmapped | ImageFlag_KeepPixels);
  const int bytes = format == ImageFormat_BGRA ? 4 : format == ImageFormat_GreyAlpha8 ? 2 : 1;
  uint32_t state = seed;
  for (int y = 0; y < image.m_iTextureHeight; ++y)
    for (int x = 0; x < image.m_iTextureWidth; ++x)
    {
      uint8_t* p = image.m_Pixels.Data() + (static_cast<int64_t>(y) * image.m_iTextureWidth + x) * bytes;
      state = state * 1664525u + 1013904223u;
      for (int c = 0; c < bytes; ++c)
        p[c] = static_cast<uint8_t>((x * (c + 1) + y * 3 + (state >> 27)) & 0xFF);
      if (bytes > 1 && !translucent)
        p[bytes - 1] = 255;
    }
}

struct CProcessed
{
  int m_iFormat;
  std::vector<uint8_t> m_lBytes;
};

CProcessed Process(int threads, int width, int height, int format, bool translucent, uint32_t flags)
{
  SetImageWorkThreads(threads);
  CImageD3D image;
  MakePicture(image, width, height, format, translucent, static_cast<uint32_t>(width * 31 + height));
  PrepareForUpload(image, flags);
  return {image.m_uFormat, std::vector<uint8_t>(image.m_Pixels.Data(), image.m_Pixels.Data() + image.m_Pixels.Size())};
}

// The store compressed whole, level by level, as one thread with no bands
// would: the bands must add up to exactly this.
CProcessed WholeLevels(int width, int height, int format, bool translucent, uint32_t flags, int compressed)
{
  CImageD3D image;
  MakePicture(image, width, height, format, translucent, static_cast<uint32_t>(width * 31 + height));
  PrepareForUpload(image, flags | ImageLoad_NoCompression);
  CMipLevel source[kImageMaxMipLevels];
  CMipLevel target[kImageMaxMipLevels];
  const CImageFormatInfo* from = GetImageFormatInfo(image.m_uFormat);
  const CImageFormatInfo* to = GetImageFormatInfo(compressed);
  const int count = image.GetMipLayout(source, from->m_iBits, from->m_iBlock);
  EXPECT_EQ(image.GetMipLayout(target, to->m_iBits, to->m_iBlock), count);
  std::vector<uint8_t> bytes(static_cast<size_t>(target[count - 1].m_iOffset + target[count - 1].m_iSize));
  for (int level = 0; level < count; ++level)
    EXPECT_TRUE(CompressLevel(compressed, image.m_Pixels.Data() + source[level].m_iOffset, source[level].m_iWidth,
                              source[level].m_iHeight, ImageRowFactor(image.m_uFormat) * source[level].m_iWidth,
                              bytes.data() + target[level].m_iOffset));
  return {compressed, bytes};
}

// The pool changes who compresses, never the bytes: BC1, BC3, BC4 and BC5,
// sizes of one band and of many, sides that are no whole blocks.
TEST(WorkerPool, PooledPicturesAreByteIdenticalToOneCore)
{
  struct CCase
  {
    int m_iWidth, m_iHeight, m_iFormat;
    bool m_bTranslucent;
    uint32_t m_uFlags;
    int m_iCompressed;
  };
  const CCase cases[] = {
    {1024, 1024, ImageFormat_BGRA, true, ImageFlag_Mipmapped, ImageFormat_BC3},
    {300, 130, ImageFormat_BGRA, false, ImageFlag_Mipmapped | ImageFlag_Premultiplied, ImageFormat_BC1},
    {517, 259, ImageFormat_8Bit, false, ImageFlag_Mipmapped, ImageFormat_BC4},
    {256, 700, ImageFormat_GreyAlpha8, true, ImageFlag_Mipmapped, ImageFormat_BC5},
    {6, 3, ImageFormat_BGRA, true, 0, ImageFormat_BC3},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_iWidth << "x" << c.m_iHeight << " format " << c.m_iFormat);
    const CProcessed one = Process(1, c.m_iWidth, c.m_iHeight, c.m_iFormat, c.m_bTranslucent, c.m_uFlags);
    const CProcessed pooled = Process(4, c.m_iWidth, c.m_iHeight, c.m_iFormat, c.m_bTranslucent, c.m_uFlags);
    EXPECT_EQ(one.m_iFormat, c.m_iCompressed);
    EXPECT_EQ(pooled.m_iFormat, one.m_iFormat);
    ASSERT_FALSE(one.m_lBytes.empty());
    EXPECT_TRUE(pooled.m_lBytes == one.m_lBytes);
    const CProcessed whole = WholeLevels(c.m_iWidth, c.m_iHeight, c.m_iFormat, c.m_bTranslucent, c.m_uFlags, c.m_iCompressed);
    EXPECT_TRUE(one.m_lBytes == whole.m_lBytes);
  }
  SetImageWorkThreads(0);
}
} // namespace
