/*
 * Makes a randomly named folder under the system's temporary directory when constructed and
 * deletes it with all its contents when destroyed; the static reader takes a full path and returns
 * the file's raw bytes.
 */
#pragma once
// A fresh folder for one test, removed afterwards.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

class CTestTempDir
{
public:
  CTestTempDir()
  {
    std::random_device random;
    std::ostringstream name;
    name << "vantro_test_" << std::hex << random() << random();
    m_Path = std::filesystem::temp_directory_path() / name.str();
    std::filesystem::create_directories(m_Path);
  }
  ~CTestTempDir()
  {
    // With an error_code, remove_all reports a filesystem error there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
  }
  std::string Path(const std::string& leaf = "") const { return leaf.empty() ? m_Path.string() : (m_Path / leaf).string(); }

  static std::string ReadFile(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

private:
  std::filesystem::path m_Path;
};
