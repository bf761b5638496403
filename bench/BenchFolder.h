#pragma once
// A fresh working folder for a benchmark, removed when the program ends:
// the benchmarks write caches and pictures there, never into the tree; the
// complete sample tree in one, and the data modes the game runs it in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "Kestrune_GameServices.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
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

// The data modes of a tree with its sources, as the game's start-up sets
// them on the tree the run command makes: processed files are made from the
// sources when missing or stale.
inline void UseSourceData()
{
  g_GameServices.m_bDataSources = true;
  g_Renderer.m_bSourceDataMode = true;
  g_Renderer.m_bTexturePacker = false; // a developer's setting
  SetFingerprintChecks(true);
}
