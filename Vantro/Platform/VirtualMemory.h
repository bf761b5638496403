#pragma once
// Virtual-memory layer: page reservation and release with the Windows
// arguments the sound engine's page hooks pass, over mmap.

#include <cstddef>
#include <cstdint>

constexpr uint32_t kSysMemCommit = 0x1000;
constexpr uint32_t kSysMemReserve = 0x2000;
constexpr uint32_t kSysMemDecommit = 0x4000;
constexpr uint32_t kSysMemRelease = 0x8000;
constexpr uint32_t kSysPageNoAccess = 0x01;
constexpr uint32_t kSysPageReadOnly = 0x02;
constexpr uint32_t kSysPageReadWrite = 0x04;

// With a null address and kSysMemReserve: a new region of size bytes
// (rounded up to pages), usable at once when kSysMemCommit is given too.
// With an address inside a region and kSysMemCommit only: makes those pages
// usable. Null on failure.
void* Sys_VirtualAlloc(void* address, size_t size, uint32_t allocationType, uint32_t protection);
// kSysMemRelease gives back the whole region that starts at address (size
// 0, or the region's size); kSysMemDecommit drops the pages' contents and
// makes them unusable again. False for an address that is not a region's.
bool Sys_VirtualFree(void* address, size_t size, uint32_t freeType);

// The main heap keeps up to kSysHeapKeptBytes of what it frees at its top
// instead of handing it back at once, and grows in steps of
// kSysHeapGrowthBytes. The software GL driver frees its scene's extra data
// blocks after every pass; with glibc's defaults the heap then shrank and
// regrew tens of times a frame, each regrowth faulting its pages in anew.
// Set once per process (later calls do nothing); the GL context's creation
// calls it.
constexpr size_t kSysHeapKeptBytes = size_t(128) << 20;
constexpr size_t kSysHeapGrowthBytes = size_t(16) << 20;
void Sys_KeepFreedHeap();
