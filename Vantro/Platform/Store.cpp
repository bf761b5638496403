#include "Vantro/Platform/Store.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "Vantro/Platform/Files.h"

namespace
{
bool ReadWhole(const std::string& path, std::string& out)
{
  CSysFile file;
  if (!file.Open(path.c_str(), CSysFile::OpenRead))
    return false;
  int64_t size = file.Size();
  if (size < 0 || size > 0x7FFFFFFF)
    return false;
  out.resize(static_cast<size_t>(size));
  return file.Read(out.data(), size) == size;
}

constexpr const char kTemporaryPrefix[] = ".writing-";

// Temporary file beside the target, synced, then renamed over it. Its short
// name leaves the whole name length to the entries.
bool WriteWholeAtomic(const std::string& path, const void* data, int64_t length)
{
  static std::atomic<uint32_t> s_uCounter{0};
  std::string temp = path.substr(0, path.find_last_of('/') + 1) + kTemporaryPrefix + std::to_string(s_uCounter.fetch_add(1));
  CSysFile file;
  if (!file.Open(temp.c_str(), CSysFile::OpenCreateOrTruncate))
    return false;
  bool ok = file.Write(data, length) && file.Sync();
  ok = file.Close() && ok;
  if (!ok || !Sys_Rename(temp.c_str(), path.c_str()))
  {
    Sys_RemoveFile(temp.c_str());
    return false;
  }
  return true;
}

bool IsEntryName(const char* name)
{
  if (!name || !name[0])
    return false;
  size_t length = strlen(name);
  if (length > 255 || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
    return false;
  return strpbrk(name, "/\\") == nullptr;
}

std::vector<std::string> SplitLines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (!line.empty())
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

class CLocalStore final : public ISteamUserStats, public ISteamApps, public ISteamFriends, public ISteamRemoteStorage
{
public:
  explicit CLocalStore(const std::string& folder) : m_sFolder(folder) {}

  bool Start()
  {
    if (m_sFolder.empty())
      return false;
    if (m_sFolder.back() == '/')
      m_sFolder.pop_back();
    for (const std::string& folder : {m_sFolder, m_sFolder + "/remote"})
    {
      ESysMakeDir made = Sys_MakeDirectory(folder.c_str());
      if (made != ESysMakeDir::Created && made != ESysMakeDir::Exists)
        return false;
    }
    std::string language;
    if (ReadWhole(m_sFolder + "/language", language))
    {
      language.erase(std::remove_if(language.begin(), language.end(), [](char c) { return c == '\n' || c == '\r' || c == ' '; }),
                     language.end());
      // A text with control bytes (a zero byte would cut it short) names
      // no language.
      if (!language.empty() && std::none_of(language.begin(), language.end(),
                                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        m_sLanguage = language;
    }
    return true;
  }

  // ISteamUserStats
  bool RequestCurrentStats() override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_lStats.clear();
    m_lAchievements.clear();
    std::string text;
    // A line whose name no statistic or achievement can have is dropped.
    if (ReadWhole(m_sFolder + "/stats.txt", text))
    {
      for (const std::string& line : SplitLines(text))
      {
        size_t equals = line.find('=');
        if (equals != std::string::npos && IsStoredName(line.substr(0, equals)))
          m_lStats[line.substr(0, equals)] = ReadValue(line.c_str() + equals + 1);
      }
    }
    if (ReadWhole(m_sFolder + "/achievements.txt", text))
    {
      for (const std::string& line : SplitLines(text))
        if (IsStoredName(line))
          m_lAchievements.insert(line);
    }
    m_bStatsLoaded = true;
    return true;
  }

  bool GetStat(const char* name, int32_t* value) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bStatsLoaded || !IsStatName(name) || !value)
      return false;
    auto found = m_lStats.find(name);
    *value = found == m_lStats.end() ? 0 : found->second;
    return true;
  }

  bool SetStat(const char* name, int32_t value) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bStatsLoaded || !IsStatName(name))
      return false;
    m_lStats[name] = value;
    return true;
  }

  bool GetAchievement(const char* name, bool* achieved) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bStatsLoaded || !IsStatName(name) || !achieved)
      return false;
    *achieved = m_lAchievements.count(name) != 0;
    return true;
  }

  bool SetAchievement(const char* name) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bStatsLoaded || !IsStatName(name))
      return false;
    m_lAchievements.insert(name);
    return true;
  }

  bool ClearAchievement(const char* name) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bStatsLoaded || !IsStatName(name))
      return false;
    m_lAchievements.erase(name);
    return true;
  }

  bool StoreStats() override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bStatsLoaded)
      return false;
    std::string stats;
    for (const auto& [name, value] : m_lStats)
      stats += name + "=" + std::to_string(value) + "\n";
    std::string achievements;
    for (const std::string& name : m_lAchievements)
      achievements += name + "\n";
    bool ok = WriteWholeAtomic(m_sFolder + "/stats.txt", stats.data(), static_cast<int64_t>(stats.size()));
    return WriteWholeAtomic(m_sFolder + "/achievements.txt", achievements.data(), static_cast<int64_t>(achievements.size())) && ok;
  }

  bool ResetAllStats(bool achievementsToo) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_bStatsLoaded)
      return false;
    m_lStats.clear();
    if (achievementsToo)
      m_lAchievements.clear();
    return true;
  }

  // ISteamApps
  const char* GetCurrentGameLanguage() override { return m_sLanguage.c_str(); }

  // ISteamFriends
  void ActivateGameOverlayToStore(uint32_t appId, int flag) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::string path = m_sFolder + "/overlay.txt";
    std::string text;
    ReadWhole(path, text);
    text += "store " + std::to_string(appId) + " " + std::to_string(flag) + "\n";
    WriteWholeAtomic(path, text.data(), static_cast<int64_t>(text.size()));
  }

  // ISteamRemoteStorage
  bool FileWrite(const char* name, const void* data, int32_t length) override
  {
    if (!IsEntryName(name) || length < 0 || (!data && length > 0))
      return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    return WriteWholeAtomic(EntryPath(name), data, length);
  }

  int32_t FileRead(const char* name, void* buffer, int32_t length) override
  {
    if (!IsEntryName(name) || length <= 0 || !buffer)
      return 0;
    std::lock_guard<std::mutex> lock(m_Lock);
    CSysFile file;
    if (!file.Open(EntryPath(name).c_str(), CSysFile::OpenRead))
      return 0;
    int64_t got = file.Read(buffer, length);
    return got < 0 ? 0 : static_cast<int32_t>(got);
  }

  bool FileExists(const char* name) override
  {
    if (!IsEntryName(name))
      return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    CSysFileInfo info;
    return Sys_Stat(EntryPath(name).c_str(), info) && !info.m_bDirectory;
  }

  int32_t GetFileSize(const char* name) override
  {
    if (!IsEntryName(name))
      return 0;
    std::lock_guard<std::mutex> lock(m_Lock);
    CSysFileInfo info;
    if (!Sys_Stat(EntryPath(name).c_str(), info) || info.m_bDirectory || info.m_iSize > 0x7FFFFFFF)
      return 0;
    return static_cast<int32_t>(info.m_iSize);
  }

  bool FileDelete(const char* name) override
  {
    if (!IsEntryName(name))
      return false;
    std::lock_guard<std::mutex> lock(m_Lock);
    return Sys_RemoveFile(EntryPath(name).c_str());
  }

  int32_t GetFileCount() override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    return static_cast<int32_t>(ListEntries().size());
  }

  const char* GetFileNameAndSize(int index, int32_t* size) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    std::vector<std::string> names = ListEntries();
    m_sNameOut.clear();
    if (size)
      *size = 0;
    if (index < 0 || index >= static_cast<int>(names.size()))
      return m_sNameOut.c_str();
    m_sNameOut = names[static_cast<size_t>(index)];
    CSysFileInfo info;
    if (size && Sys_Stat(EntryPath(m_sNameOut.c_str()).c_str(), info) && info.m_iSize <= 0x7FFFFFFF)
      *size = static_cast<int32_t>(info.m_iSize);
    return m_sNameOut.c_str();
  }

private:
  static bool IsStatName(const char* name) { return name && name[0] && !strpbrk(name, "=\n\r"); }
  static bool IsStoredName(const std::string& name) { return name.find('\0') == std::string::npos && IsStatName(name.c_str()); }
  // The leading integer, held at the int32 range; 0 when there is none.
  static int32_t ReadValue(const char* text)
  {
    long long value = strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
  }

  std::string EntryPath(const char* name) const { return m_sFolder + "/remote/" + name; }

  // Entry files in name order; half-written temporaries are not entries.
  std::vector<std::string> ListEntries() const
  {
    std::vector<CSysDirEntry> entries;
    std::vector<std::string> names;
    if (!Sys_ListDirectory((m_sFolder + "/remote").c_str(), entries))
      return names;
    for (const CSysDirEntry& entry : entries)
    {
      const std::string& name = entry.m_sName;
      bool temporary = name.compare(0, sizeof(kTemporaryPrefix) - 1, kTemporaryPrefix) == 0;
      if (!entry.m_bDirectory && !temporary)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string m_sFolder;
  std::string m_sLanguage = "english";
  std::mutex m_Lock;
  bool m_bStatsLoaded = false;
  std::map<std::string, int32_t> m_lStats;
  std::set<std::string> m_lAchievements;
  std::string m_sNameOut;
};

std::mutex s_StoreLock;
std::string s_sConfiguredFolder;
std::unique_ptr<CLocalStore> s_spStore;
} // namespace

void Sys_StoreSetFolder(const std::string& folder)
{
  std::lock_guard<std::mutex> lock(s_StoreLock);
  s_sConfiguredFolder = folder;
}

bool SteamAPI_Init()
{
  std::lock_guard<std::mutex> lock(s_StoreLock);
  if (s_spStore)
    return true;
  std::string folder = s_sConfiguredFolder;
  if (folder.empty())
  {
    const char* fromEnvironment = getenv("VANTRO_STORE_DIR");
    folder = fromEnvironment ? fromEnvironment : "";
  }
  std::unique_ptr<CLocalStore> store(new CLocalStore(folder));
  if (!store->Start())
    return false;
  s_spStore = std::move(store);
  return true;
}

void SteamAPI_Shutdown()
{
  std::lock_guard<std::mutex> lock(s_StoreLock);
  s_spStore.reset();
}

ISteamUserStats* SteamUserStats()
{
  std::lock_guard<std::mutex> lock(s_StoreLock);
  return s_spStore.get();
}

ISteamApps* SteamApps()
{
  std::lock_guard<std::mutex> lock(s_StoreLock);
  return s_spStore.get();
}

ISteamFriends* SteamFriends()
{
  std::lock_guard<std::mutex> lock(s_StoreLock);
  return s_spStore.get();
}

ISteamRemoteStorage* SteamRemoteStorage()
{
  std::lock_guard<std::mutex> lock(s_StoreLock);
  return s_spStore.get();
}
