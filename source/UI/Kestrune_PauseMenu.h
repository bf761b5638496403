#pragma once
// STAND-IN for the pause menu and its option pages until the interface
// subsystem arrives: only the reset of the settings and save games that the
// start-up offers when F7 is held. The menus themselves come with it.

class CSystemBase;

// Deletes every file under "saves/" (program paths, so only inside the save
// root), then "saves/config.csv"; the number of files removed.
int ClearConfigAndSaves();
// ClearConfigAndSaves, then the message "Config and Save-games have been
// cleared. Please restart the game." and the end of the process with code 1.
[[noreturn]] void ResetConfigAndSaves(CSystemBase* system);

#include <cstdint>
#include <string>
#include <vector>

class CObject_Script;

// STAND-IN for the pause menu's script pages until the interface arrives:
// the custom menu that "customMenuAdd" fills and "customMenuShow" opens, and
// the start-screen menu of "showMainMenu". A page is a list of labels (drawn
// in the menus font by the interface later; logged here); left and right
// move the selection, use resumes the script with the chosen item's value
// (the start-screen menu with 1), back leaves the custom menu with -1.
class CScriptMenu
{
public:
  struct CItem
  {
    std::string m_sLabel;
    int32_t m_iValue = 0;
  };

  // The item's value is the number of items before it.
  void AddItem(const char* label);
  // CKestrune_PauseMenu::OpenCustomMenu: the items added so far.
  void OpenCustomMenu(CObject_Script* script);
  // CKestrune_PauseMenu::OpenMainMenu.
  void OpenMainMenu(CObject_Script* script);
  bool IsOpen() const { return m_pScript != nullptr; }
  bool HandleButtons(bool use, bool back, bool left, bool right);
  // The open page closed and its items dropped.
  void Close();

  std::vector<CItem> m_lItems;
  int32_t m_iSelected = 0;
  bool m_bMainMenu = false;
  CObject_Script* m_pScript = nullptr; // not owned: resumed when an item is chosen
};

CScriptMenu& GetScriptMenu();
