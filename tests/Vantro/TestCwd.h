#pragma once
// A fresh temporary working folder for one test: program paths resolve in
// it. The previous working folder, save root and store come back afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestTemp.h"
#include "Vantro/Platform/Store.h"
#include "Vantro/_Win32/File_Posix.h"

class CTestWorkingDir
{
public:
  CTestWorkingDir() : m_Previous(std::filesystem::current_path())
  {
    std::filesystem::current_path(m_Dir.Path());
    FileSetSaveRoot("");
  }
  ~CTestWorkingDir()
  {
    SteamAPI_Shutdown();
    Sys_StoreSetFolder("");
    FileSetSaveRoot("");
    std::filesystem::current_path(m_Previous);
  }
  std::string Path(const std::string& leaf = "") const { return m_Dir.Path(leaf); }

  // Writes a file relative to the working folder, making its folders.
  static void Put(const std::string& path, const std::string& bytes)
  {
    std::filesystem::path p(path);
    if (p.has_parent_path())
      std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Get(const std::string& path) { return CTestTempDir::ReadFile(path); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  // Starts the local store in a folder of its own.
  void StartStore()
  {
    Sys_StoreSetFolder(Path("store"));
    ASSERT_TRUE(SteamAPI_Init());
  }

private:
  std::filesystem::path m_Previous;
  CTestTempDir m_Dir;
};
