#pragma once
// A fresh working folder for a benchmark, removed when the program ends:
// the benchmarks write caches and pictures there, never into the tree.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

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
