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

#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"

CScriptMenu& GetScriptMenu()
{
  static CScriptMenu s_Menu;
  return s_Menu;
}

void CScriptMenu::AddItem(const char* label)
{
  m_lItems.push_back(CItem{label ? label : "", static_cast<int32_t>(m_lItems.size())});
}

void CScriptMenu::OpenCustomMenu(CObject_Script* script)
{
  m_pScript = script;
  m_bMainMenu = false;
  m_iSelected = 0;
  GetKestruneUI().m_iPauseMenuItems = static_cast<int32_t>(m_lItems.size());
  for (const CItem& item : m_lItems)
    LogPrintF("Menu item %i: %s", 0, item.m_iValue, item.m_sLabel.c_str());
}

void CScriptMenu::OpenMainMenu(CObject_Script* script)
{
  m_lItems.clear();
  m_lItems.push_back(CItem{"start_game", 1});
  m_pScript = script;
  m_bMainMenu = true;
  m_iSelected = 0;
  GetKestruneUI().m_iPauseMenuItems = 1;
  LogPrintF("Main menu opened", 0);
}

void CScriptMenu::Close()
{
  m_lItems.clear();
  m_pScript = nullptr;
  m_iSelected = 0;
  GetKestruneUI().m_iPauseMenuItems = 0;
}

bool CScriptMenu::HandleButtons(bool use, bool back, bool left, bool right)
{
  if (!m_pScript)
    return false;
  const int32_t count = static_cast<int32_t>(m_lItems.size());
  if (left && count > 0)
    m_iSelected = (m_iSelected + count - 1) % count;
  else if (right && count > 0)
    m_iSelected = (m_iSelected + 1) % count;
  else if (use || (back && !m_bMainMenu))
  {
    const int32_t value = use && count > 0 ? m_lItems[static_cast<size_t>(m_iSelected)].m_iValue : -1;
    CObject_Script* script = m_pScript;
    Close();
    if (script->IsSuspended() && !script->m_bRunning)
      script->Resume(value);
  }
  return true;
}
