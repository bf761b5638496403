#pragma once
// A fresh working folder for a benchmark, removed when the program ends:
// the benchmarks write caches and pictures there, never into the tree.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "Kestrune_Fingerprint.h"
#include "Kestrune_GameServices.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "../tests/source/MadeTreeCache.h"

inline std::filesystem::path& BenchFolderToRemove()
{
  static std::filesystem::path folder;
  return folder;
}

// Under the temporary folder, named after the prefix and the clock.
inline std::filesystem::path MakeBenchFolder(const char* prefix)
{
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder =
    fs::temp_directory_path(error) /
    (std::string(prefix) + "_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(folder, error);
  if (BenchFolderToRemove().empty())
  {
    BenchFolderToRemove() = folder;
    std::atexit([] {
      std::error_code ignored;
      fs::current_path(fs::temp_directory_path(ignored), ignored);
      fs::remove_all(BenchFolderToRemove(), ignored);
    });
  }
  return folder;
}

// A bench folder holding the complete sample tree as the run command makes
// it, so that every resource a level or the start-up asks for is there.
// Empty when a tool failed.
inline std::filesystem::path MakeSampleTreeBenchFolder(const char* prefix)
{
  const std::filesystem::path folder = MakeBenchFolder(prefix);
  if (const std::string failed = MadeTreeCache::MakeRunCommandTree(folder); !failed.empty())
  {
    std::fprintf(stderr, "the sample tree was not made: %s\n", failed.c_str());
    return {};
  }
  return folder;
}

// What the game's start-up switches on for a tree with its sources, as the
// run command leaves a player's: processed files made from the sources when
// missing or stale, and pictures drawn whole (packing them into polygon
// pieces is a developer's setting).
inline void UseSourceTreeAsGameDoes()
{
  g_GameServices.m_bDataSources = true;
  g_Renderer.m_bSourceDataMode = true;
  g_Renderer.m_bTexturePacker = false;
  SetFingerprintChecks(true);
}
