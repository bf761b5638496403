// The developers' menu: the "Dev" branch of the pause and main menus.
#include "UI/Kestrune_PauseMenu.h"

#include "UI/Kestrune_TreeSelectItem.h"

void CKestrune_PauseMenu::AddDeveloperMenu(CUI_TreeSelectItem*) {}

MenuCommandResult CKestrune_PauseMenu::RunDeveloperCommand(const char*)
{
  MenuCommandResult result;
  result.m_bHandled = false;
  return result;
}
