// STAND-IN: see Kestrune_PauseMenu.h.
#include "UI/Kestrune_PauseMenu.h"

#include <string>
#include <vector>

#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr const char kSavesFolder[] = "saves/";
constexpr const char kConfigFile[] = "saves/config.csv";
constexpr const char kClearedMessage[] = "Config and Save-games have been cleared. Please restart the game.";
} // namespace

int ClearConfigAndSaves()
{
  std::vector<std::string> files;
  FileListFilesRecursive(kSavesFolder, "", files, nullptr);
  int removed = 0;
  for (const std::string& file : files)
  {
    const std::string path = std::string(kSavesFolder) + file;
    if (FileRemove(path.c_str()))
      ++removed;
  }
  if (FileOpensForReading(kConfigFile) && FileRemove(kConfigFile))
    ++removed;
  return removed;
}

void ResetConfigAndSaves(CSystemBase* system)
{
  ClearConfigAndSaves();
  if (system)
    system->ShowMessage(kClearedMessage);
  else
    LogLine(kClearedMessage);
  Sys_ExitNow(1);
}
