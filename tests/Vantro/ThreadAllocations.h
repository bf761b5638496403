#pragma once
// Counts the heap allocations one thread makes between a start and a stop,
// and keeps where the first of them were made. Include this in one source
// file of a program only: it replaces the global operator new and delete.
// Under a sanitizer, which owns those operators, nothing is counted and
// AllocationCountingWorks() says so. Another file of the same program may
// use the counting by defining VANTRO_THREAD_ALLOCATIONS_API_ONLY before
// including it: it then leaves the operators to the first.

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VANTRO_SANITIZED)
#define VANTRO_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VANTRO_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef VANTRO_COUNT_ALLOCATIONS
#define VANTRO_COUNT_ALLOCATIONS 1
#endif

namespace ThreadAllocations
{
constexpr int kKeptStacks = 16384;
constexpr int kStackDepth = 64;

struct CStack
{
  void* m_apFrames[kStackDepth];
  int m_iDepth;
  size_t m_uBytes;
};

// Written only by the counting thread while it counts; read after the stop.
inline size_t g_uCount = 0;
inline int g_iKept = 0;
inline CStack g_aKept[kKeptStacks];
inline thread_local bool t_bCounting = false;
inline thread_local bool t_bInHook = false;

inline void Note(size_t bytes)
{
  if (!t_bCounting || t_bInHook)
    return;
  t_bInHook = true;
  ++g_uCount;
  if (g_iKept < kKeptStacks)
  {
    CStack& stack = g_aKept[g_iKept++];
    stack.m_iDepth = backtrace(stack.m_apFrames, kStackDepth);
    stack.m_uBytes = bytes;
  }
  t_bInHook = false;
}

inline void* Allocate(size_t bytes, size_t alignment)
{
  Note(bytes);
  if (bytes == 0)
    bytes = 1;
  if (alignment <= alignof(std::max_align_t))
    return malloc(bytes);
  void* memory = nullptr;
  return posix_memalign(&memory, alignment, bytes) == 0 ? memory : nullptr;
}

inline void* AllocateOrThrow(size_t bytes, size_t alignment)
{
  for (;;)
  {
    if (void* memory = Allocate(bytes, alignment))
      return memory;
    std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}

// Out of line so the compiler does not see malloc's memory freed inside an
// inlined operator delete and call the pair mismatched.
[[gnu::noinline]] inline void Release(void* memory) { free(memory); }
} // namespace ThreadAllocations

inline constexpr bool AllocationCountingWorks() { return VANTRO_COUNT_ALLOCATIONS != 0; }

// Counting starts on the calling thread; other threads are never counted.
inline void StartCountingAllocations()
{
  using namespace ThreadAllocations;
  // The unwinder loads itself on its first use, which is not the program's.
  void* warm[4];
  backtrace(warm, 4);
  g_uCount = 0;
  g_iKept = 0;
  t_bCounting = true;
}

inline size_t StopCountingAllocations()
{
  ThreadAllocations::t_bCounting = false;
  return ThreadAllocations::g_uCount;
}

namespace ThreadAllocations
{
// The frame's function, demangled; empty when the program does not name it.
inline std::string FunctionAt(void* frame)
{
  Dl_info info{};
  if (!dladdr(frame, &info))
    return std::string();
  // A library without exported names is named by its file: "lib:" + path.
  if (!info.dli_sname)
    return info.dli_fname ? std::string("lib:") + info.dli_fname : std::string();
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
  std::string name = demangled ? demangled : info.dli_sname;
  free(demangled);
  return name;
}
} // namespace ThreadAllocations

// The last count less the allocations made inside a function whose name
// begins with one of the prefixes ("CObject::SpawnFx"). Telling them apart
// needs the program's exported names; a stack not kept counts.
inline size_t CountedAllocationsOutside(std::initializer_list<const char*> functions)
{
  using namespace ThreadAllocations;
  size_t outside = g_uCount - static_cast<size_t>(g_iKept);
  for (int i = 0; i < g_iKept; ++i)
  {
    bool inside = false;
    for (int frame = 0; frame < g_aKept[i].m_iDepth && !inside; ++frame)
    {
      const std::string name = FunctionAt(g_aKept[i].m_apFrames[frame]);
      for (const char* function : functions)
        inside = inside || std::string_view(name).starts_with(function) ||
                 (name.starts_with("lib:") && name.find(function) != std::string::npos);
    }
    outside += inside ? 0 : 1;
  }
  return outside;
}

// The kept call stacks of the last count, one function a line, innermost
// first, without the counter's own frames.
inline std::string DescribeCountedAllocations()
{
  using namespace ThreadAllocations;
  std::string text;
  for (int i = 0; i < g_iKept; ++i)
  {
    const CStack& stack = g_aKept[i];
    text += "allocation of " + std::to_string(stack.m_uBytes) + " bytes:\n";
    // The counter's own frames end with operator new (mangled "_Zn").
    int first = 0;
    for (int frame = 0; frame < stack.m_iDepth; ++frame)
    {
      Dl_info info{};
      if (dladdr(stack.m_apFrames[frame], &info) && info.dli_sname && strncmp(info.dli_sname, "_Zn", 3) == 0)
        first = frame + 1;
    }
    for (int frame = first; frame < stack.m_iDepth; ++frame)
    {
      Dl_info info{};
      const char* name = nullptr;
      char* demangled = nullptr;
      if (dladdr(stack.m_apFrames[frame], &info) && info.dli_sname)
      {
        int status = 0;
        demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        name = demangled ? demangled : info.dli_sname;
      }
      char line[96];
      const auto offset = static_cast<size_t>(static_cast<char*>(stack.m_apFrames[frame]) -
                                              static_cast<char*>(info.dli_fbase));
      snprintf(line, sizeof(line), "  %s+0x%zx ", info.dli_fname ? info.dli_fname : "?", offset);
      text += line;
      text += name ? name : "?";
      text += "\n";
      free(demangled);
    }
  }
  return text;
}

#if VANTRO_COUNT_ALLOCATIONS && !defined(VANTRO_THREAD_ALLOCATIONS_API_ONLY)
void* operator new(size_t bytes) { return ThreadAllocations::AllocateOrThrow(bytes, 0); }
void* operator new[](size_t bytes) { return ThreadAllocations::AllocateOrThrow(bytes, 0); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept { return ThreadAllocations::Allocate(bytes, 0); }
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept { return ThreadAllocations::Allocate(bytes, 0); }
void* operator new(size_t bytes, std::align_val_t alignment)
{
  return ThreadAllocations::AllocateOrThrow(bytes, static_cast<size_t>(alignment));
}
void* operator new[](size_t bytes, std::align_val_t alignment)
{
  return ThreadAllocations::AllocateOrThrow(bytes, static_cast<size_t>(alignment));
}
void* operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
  return ThreadAllocations::Allocate(bytes, static_cast<size_t>(alignment));
}
void* operator new[](size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
  return ThreadAllocations::Allocate(bytes, static_cast<size_t>(alignment));
}
void operator delete(void* memory) noexcept { ThreadAllocations::Release(memory); }
void operator delete[](void* memory) noexcept { ThreadAllocations::Release(memory); }
void operator delete(void* memory, size_t) noexcept { ThreadAllocations::Release(memory); }
void operator delete[](void* memory, size_t) noexcept { ThreadAllocations::Release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { ThreadAllocations::Release(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { ThreadAllocations::Release(memory); }
void operator delete(void* memory, std::align_val_t) noexcept { ThreadAllocations::Release(memory); }
void operator delete[](void* memory, std::align_val_t) noexcept { ThreadAllocations::Release(memory); }
void operator delete(void* memory, size_t, std::align_val_t) noexcept { ThreadAllocations::Release(memory); }
void operator delete[](void* memory, size_t, std::align_val_t) noexcept { ThreadAllocations::Release(memory); }
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept { ThreadAllocations::Release(memory); }
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept { ThreadAllocations::Release(memory); }
#endif
