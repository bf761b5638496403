// Writes arbitrary bytes as the local store's files (split at the first
// three bytes 0xFE 0xFE: "stats.txt", "achievements.txt", "language" and a
// remote entry) and starts the store over them: the language is one word,
// every statistic and achievement read is reachable, the files written back
// read back to the same files, and the entry reads back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

#include "Vantro/Platform/Store.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
std::string s_sFolder;

std::string Read(const std::string& name)
{
  CByteArray bytes;
  if (!FileReadAll((s_sFolder + name).c_str(), bytes))
    return std::string();
  return std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
}

void Write(const std::string& name, const std::string& bytes)
{
  const std::string path = s_sFolder + name;
  FileRemove(path.c_str());
  if (!bytes.empty())
    FileWriteAll(path.c_str(), bytes.data(), static_cast<int>(bytes.size()));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 18)
    return 0;
  // The store's files go to a folder of the run's own, inside the working
  // folder so that the program paths reach it.
  static const bool ready = [] {
    char folder[] = "fuzz_store_XXXXXX";
    if (!mkdtemp(folder))
      return false;
    s_sFolder = std::string(folder) + "/";
    // Gone when the run ends, so runs leave no folders behind.
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(s_sFolder, ignored);
    });
    return FileCreateDirectories((s_sFolder + "remote/").c_str());
  }();
  if (!ready)
    return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const char* const names[] = {"stats.txt", "achievements.txt", "language", "remote/0.save"};
  std::string pieces[4];
  size_t at = 0;
  for (int i = 0; i < 4 && at <= bytes.size(); ++i)
  {
    const size_t end = i < 3 ? bytes.find("\xFE\xFE\xFE", at) : std::string::npos;
    pieces[i] = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? bytes.size() + 1 : end + 3;
  }
  for (int i = 0; i < 4; ++i)
    Write(names[i], pieces[i]);

  Sys_StoreSetFolder(s_sFolder);
  if (!SteamAPI_Init())
    abort();
  const std::string language = SteamApps()->GetCurrentGameLanguage();
  if (language.empty() || language.find_first_of("\r\n ") != std::string::npos)
    abort();

  ISteamUserStats& stats = *SteamUserStats();
  if (!stats.RequestCurrentStats() || !stats.StoreStats())
    abort();
  const std::string storedStats = Read("stats.txt");
  const std::string storedAchievements = Read("achievements.txt");
  if (!stats.RequestCurrentStats() || !stats.StoreStats() || Read("stats.txt") != storedStats ||
      Read("achievements.txt") != storedAchievements)
    abort();
  // Each line written back names a statistic the game can ask for by name,
  // with the value written.
  size_t line = 0;
  while (line < storedStats.size())
  {
    const size_t end = storedStats.find('\n', line);
    const std::string text = storedStats.substr(line, end - line);
    line = end == std::string::npos ? storedStats.size() : end + 1;
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    int32_t value = 0;
    if (equals == std::string::npos || equals == 0)
      abort();
    if (name.find_first_of("\r") == std::string::npos &&
        (!stats.GetStat(name.c_str(), &value) || std::to_string(value) != text.substr(equals + 1)))
      abort();
  }

  ISteamRemoteStorage& remote = *SteamRemoteStorage();
  const int32_t length = remote.GetFileSize("0.save");
  if (length != static_cast<int32_t>(pieces[3].size()) || remote.FileExists("0.save") != !pieces[3].empty())
    abort();
  if (length > 0)
  {
    std::vector<char> read(static_cast<size_t>(length));
    if (remote.FileRead("0.save", read.data(), length) != length || memcmp(read.data(), pieces[3].data(), read.size()) != 0)
      abort();
  }
  SteamAPI_Shutdown();
  Sys_StoreSetFolder("");
  return 0;
}
