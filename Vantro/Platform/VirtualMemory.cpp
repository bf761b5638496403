/*
 * Maps Windows-style page calls onto mmap, mprotect and munmap. A reservation goes into a table by
 * its start address, commit and decommit only change the access to its pages, and a release takes
 * the entry out again. One mutex covers the table and the system calls, so both change together.
 */
#include "Vantro/Platform/VirtualMemory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace
{
// Regions by start: munmap needs the size Windows callers do not pass.
std::mutex s_Lock;
std::map<uintptr_t, size_t> s_lRegions;

// Rounds up to whole pages: with 4096-byte pages, 1 and 4096 give 4096, and 4097 gives 8192.
size_t PageRound(size_t size)
{
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

int Protection(uint32_t protection)
{
  switch (protection)
  {
  case kSysPageReadOnly:
    return PROT_READ;
  case kSysPageReadWrite:
    return PROT_READ | PROT_WRITE;
  default:
    return PROT_NONE;
  }
}

// The region holding [address, address + size); false when none does.
bool InsideRegion(uintptr_t address, size_t size)
{
  // upper_bound finds the first region starting after address, so the one before it is the only
  // candidate.
  auto after = s_lRegions.upper_bound(address);
  if (after == s_lRegions.begin())
    return false;
  auto region = std::prev(after);
  return address >= region->first && size <= region->second - (address - region->first);
}
} // namespace

void* Sys_VirtualAlloc(void* address, size_t size, uint32_t allocationType, uint32_t protection)
{
  if (size == 0)
    return nullptr;
  std::lock_guard<std::mutex> lock(s_Lock);
  if (!address)
  {
    if ((allocationType & kSysMemReserve) == 0)
      return nullptr;
    size_t length = PageRound(size);
    int prot = (allocationType & kSysMemCommit) ? Protection(protection) : PROT_NONE;
    // A reservation without commit gets PROT_NONE: the addresses are taken, but touching them
    // faults until a later commit.
    void* region = mmap(nullptr, length, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED)
      return nullptr;
    s_lRegions[reinterpret_cast<uintptr_t>(region)] = length;
    return region;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  if (allocationType != kSysMemCommit || !InsideRegion(start, size))
    return nullptr;
  return mprotect(address, size, Protection(protection)) == 0 ? address : nullptr;
}

bool Sys_VirtualFree(void* address, size_t size, uint32_t freeType)
{
  std::lock_guard<std::mutex> lock(s_Lock);
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  if (freeType == kSysMemRelease)
  {
    auto region = s_lRegions.find(start);
    // Size 0 or one that rounds to the stored length is accepted, so a region cannot be released
    // in part.
    if (region == s_lRegions.end() || (size != 0 && PageRound(size) != region->second))
      return false;
    munmap(address, region->second);
    s_lRegions.erase(region);
    return true;
  }
  if (freeType != kSysMemDecommit || size == 0 || !InsideRegion(start, size))
    return false;
  // Private anonymous pages read as zero after this, so a later commit finds them cleared. The
  // region stays in the table.
  madvise(address, size, MADV_DONTNEED);
  return mprotect(address, size, PROT_NONE) == 0;
}

void Sys_KeepFreedHeap()
{
  static std::once_flag s_Once;
  std::call_once(s_Once, [] {
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kSysHeapKeptBytes));
    mallopt(M_TOP_PAD, static_cast<int>(kSysHeapGrowthBytes));
  });
}
