#pragma once
// How many threads a cache build shares its work over, read where the
// engine is not linked too (the packing tool it runs inherits the setting).

#include <algorithm>
#include <cstdlib>
#include <thread>

// Threads, the caller included, that share out the whole jobs of a cache
// build (levels with their pictures, effects and meshes) and its image work:
// the environment's "VANTRO_BUILD_THREADS" when it is a number above 0 (1
// builds on one core), else one per core.
inline int GetBuildThreadCount()
{
  const char* text = std::getenv("VANTRO_BUILD_THREADS");
  const long threads = text ? std::strtol(text, nullptr, 10) : 0;
  if (threads > 0)
    return static_cast<int>(std::min(threads, 256L));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}
