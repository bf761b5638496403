#include <gtest/gtest.h>

#include <cstring>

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
