#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Vantro/Platform/GlWindow.h"
#include "Vantro/Platform/VirtualMemory.h"

TEST(VirtualMemoryLayer, ReservesCommitsAndReleasesRegions)
{
  // Reserved and committed at once: usable.
  char* region = static_cast<char*>(Sys_VirtualAlloc(nullptr, 100000, kSysMemReserve | kSysMemCommit, kSysPageReadWrite));
  ASSERT_NE(region, nullptr);
  memset(region, 0x5A, 100000);
  EXPECT_TRUE(Sys_VirtualFree(region, 0, kSysMemRelease));
  EXPECT_FALSE(Sys_VirtualFree(region, 0, kSysMemRelease)); // once only

  // Reserved first, committed in part later.
  char* reserved = static_cast<char*>(Sys_VirtualAlloc(nullptr, 1 << 20, kSysMemReserve, kSysPageNoAccess));
  ASSERT_NE(reserved, nullptr);
  EXPECT_EQ(Sys_VirtualAlloc(reserved + 65536, 65536, kSysMemCommit, kSysPageReadWrite), reserved + 65536);
  reserved[65536] = 1;
  EXPECT_TRUE(Sys_VirtualFree(reserved + 65536, 65536, kSysMemDecommit));
  // Outside the region, or without a reservation, nothing is given.
  EXPECT_EQ(Sys_VirtualAlloc(reserved + (1 << 20), 4096, kSysMemCommit, kSysPageReadWrite), nullptr);
  EXPECT_EQ(Sys_VirtualAlloc(nullptr, 4096, kSysMemCommit, kSysPageReadWrite), nullptr);
  EXPECT_FALSE(Sys_VirtualFree(reserved, 4096, kSysMemRelease)); // not its size
  EXPECT_TRUE(Sys_VirtualFree(reserved, 1 << 20, kSysMemRelease));
  int local = 0;
  EXPECT_FALSE(Sys_VirtualFree(&local, 0, kSysMemRelease));
}

// The software GL driver frees blocks at the heap's top after every pass: a
// process with a GL context keeps that memory instead of shrinking the heap
// and faulting it in again at the next pass.
TEST(VirtualMemoryLayer, AProcessWithAGlContextKeepsWhatItsHeapFreesAtTheTop)
{
#ifdef VANTRO_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator has no heap top";
#else
  if (!Sys_GlCreateContext())
    GTEST_SKIP() << "no GL context here";
  // Blocks below the mapping threshold come from the heap; 48 MB of them
  // outgrow what it holds free and, freed together at its top, are far past
  // glibc's default trim threshold.
  const void* before = sbrk(0);
  std::vector<void*> blocks;
  for (int i = 0; i < 800; ++i)
  {
    blocks.push_back(malloc(60 * 1024));
    memset(blocks.back(), i, 60 * 1024);
  }
  const void* grown = sbrk(0);
  if (grown <= before)
  {
    for (void* block : blocks)
      free(block);
    Sys_GlDestroyContext();
    GTEST_SKIP() << "the blocks came from memory the heap held already";
  }
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    free(*it);
  EXPECT_EQ(sbrk(0), grown) << "the heap gave its top back";
  Sys_GlDestroyContext();
#endif
}
