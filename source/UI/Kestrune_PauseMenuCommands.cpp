// The one dispatcher behind every entry of the game's menus: the fixed
// commands of the pause and main menus first, then the option handlers;
// the result decides whether the menu closes, redraws or is rebuilt at the
// chosen entry.
#include <cstdlib>
#include <cstring>
#include <string>

#include "Kestrune.h"
#include "Kestrune_Demo.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Render.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/System.h"

namespace
{
constexpr int kCommandSwitchProfile = 15002;
// Both "press_start" and "switch_profile" put this into the game's m_iMainMenuCountdown, so the
// two ways to the main menu wait equally long.
constexpr int32_t kPressStartCountdown = 2;

// Only the prefix's length is compared, so whatever follows it is the command's argument:
// "slot_load_2" matches "slot_load_" and leaves "2".
bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Reads the number at the start of the text and ignores what follows; text that starts with no
// number gives 0, so a malformed command would act on slot or digit 0.
int32_t Decimal(const char* text) { return static_cast<int32_t>(strtol(text, nullptr, 10)); }

// Looks the text up by its key, records it as the pending message and shows it at once, both from
// the same copy.
void ShowFrontendMessage(const char* key)
{
  CFrameServices& services = GetFrameServices();
  const std::string text = services.GetUiText(key);
  services.SetPendingMessage(text);
  services.ShowMessage(text);
}
} // namespace

void CKestrune_PauseMenu::OnMenuCommand(void* context, CUIControl* control)
{
  // The callback takes a plain control, so the cast relies on this menu's tree holding nothing but
  // CUI_TreeSelectItem entries.
  auto* self = static_cast<CKestrune_PauseMenu*>(context);
  auto* item = static_cast<CUI_TreeSelectItem*>(control);
  if (self && item)
    self->RunMenuCommand(*item);
}

void CKestrune_PauseMenu::OnMenuCancel(void* context, CUIControl*)
{
  if (auto* self = static_cast<CKestrune_PauseMenu*>(context))
    self->LeaveMenu();
}

// Builds the whole tree again and reopens it at the entry with the command. Item pointers from
// before the call must not be used after it, and the command text must not belong to an old item.
void CKestrune_PauseMenu::Rebuild(const char* command)
{
  if (m_bMainMenuMode)
    OpenMainMenu(m_pOwnerScript);
  else
    OpenPauseMenu();
  // The new tree may have no entry with this command, for example when a slot's state has changed;
  // the menu then stays as it was just opened.
  CUI_TreeSelectItem* found = m_Menu.OpenItem(command);
  CUI_TreeSelectItem* row = found ? found->ParentItem() : nullptr;
  if (!row || !row->m_bChoiceRow)
    return;
  // A choice inside a row has been made: the row folds up again and takes the focus itself, so the
  // player lands on the row and not on one of its hidden choices.
  row->m_bExpanded = false;
  if (CUI_TreeSelectItem* level = row->ParentItem())
  {
    m_Menu.ScrollToShow(level);
    level->SetFadeFull();
  }
  for (size_t i = 0; i < row->m_lChildren.size(); ++i)
    row->Child(i)->ReleaseLabelImages();
  row->SetFocus();
  row->SetFadeFull();
}

// Sets slot, game mode and randomizer state, then wakes the script waiting behind the menu. The
// menu itself stays open; the caller closes it afterwards. The slot counts from 0.
void CKestrune_PauseMenu::StartNewGame(int32_t slot, bool randomizer, int32_t value)
{
  if (!g_pKestrune)
    return;
  CKestrune& game = *g_pKestrune;
  CKestrune_UI& ui = GetKestruneUI();
  ui.m_iState = CKestrune_UI::UiState_None;
  // The settings file is written only when the slot really changes.
  if (slot != game.m_Config.m_iSaveSlot)
  {
    game.m_Config.m_iSaveSlot = slot;
    SaveSettings();
  }
  CSaveState& save = GetGameState().m_SaveState;
  // The demo's one entry starts a demo game: it keeps the demo's rules
  // (no saves, no deleted slots, no achievements).
  const bool demo = g_GameServices.m_iGameMode == kGameModeDemo && !randomizer;
  // A randomizer entry wins over the demo mode; a plain new game keeps the demo mode, and whatever
  // other mode was set, such as the test mode, becomes the default one.
  const int32_t mode = randomizer ? kGameModeRandomizer : demo ? kGameModeDemo : kGameModeDefault;
  g_GameServices.m_iGameMode = mode;
  save.m_iSlot = slot;
  CRandomizer& state = GetGameState().m_Randomizer;
  // A new game starts with its own placement or none.
  state.m_lLocations.clear();
  state.m_lQueuedInputs.clear();
  if (randomizer)
  {
    // -1 stands for no seed given and keeps the one entered digit by digit: with value 123456 the
    // seed becomes 123456, with -1 it stays.
    if (value != -1)
      state.m_iSeed = value;
    // Copied into the progress only after the seed is settled, so the saved record and the
    // placement below use the same seed and difficulty.
    save.m_Progress.m_iRandomizerSeed = state.m_iSeed;
    save.m_Progress.m_iRandomizerDifficulty = state.m_iDifficulty;
    // Placed now on the world map: the levels around the start screen are
    // set up already and would never place it.
    const CLevel* current = GetGameState().m_spCurrentLevel.get();
    if (current && current->m_spMapLevel)
      state.Setup(*current->m_spMapLevel, false);
  }
  save.StartPlayClock();
  // The script is resumed with 1 as its answer, and only while it is suspended and not already
  // running.
  CObject_Script* script = m_pOwnerScript;
  if (script && script->IsSuspended() && !script->m_bRunning)
    script->Resume(1);
}

void CKestrune_PauseMenu::EnterSeedDigit(CUI_TreeSelectItem& item, int32_t position)
{
  CRandomizer& state = GetGameState().m_Randomizer;
  // The command names the position, the entry's label the digit: seed 123456, position 2 and label
  // "9" give 129456.
  state.m_iSeed = ReplaceSeedDigit(state.m_iSeed, position, Decimal(item.m_sLabel.c_str()));
  if (CUI_TreeSelectItem* row = item.ParentItem())
  {
    // The row shows the digit now chosen. Its finished label image has to go too, or the old digit
    // would stay on screen.
    row->m_sLabel = item.m_sLabel;
    row->m_LabelImage.Release();
  }
}

void CKestrune_PauseMenu::RunMenuCommand(CUI_TreeSelectItem& item)
{
  // The item goes when the menu is rebuilt; its text is needed after that.
  const std::string commandText = item.m_sCommand;
  const char* c = commandText.c_str();
  CKestrune* game = g_pKestrune;
  CSaveState& save = GetGameState().m_SaveState;
  // The menu closes before the game resumes; without a game only the menu closes.
  auto closeAndResume = [&] {
    Close();
    if (game)
      game->Resume();
  };

  if (commandText.empty())
  {
    // A script's page answers with the chosen entry's value.
    if (m_bCustomMenu && !item.m_bDisabled)
    {
      // The script and the value are taken before Close, because the item belongs to the menu
      // being closed.
      CObject_Script* script = m_pOwnerScript;
      const int32_t value = item.GetValue();
      Close();
      if (script && script->IsSuspended() && !script->m_bRunning)
        script->Resume(value);
    }
    return;
  }

  // The fixed commands.
  if (commandText == "press_start")
  {
    if (game)
      game->m_iMainMenuCountdown = kPressStartCountdown;
    return;
  }
  if (commandText == "aerial_ascent")
  {
    GetLevelHandler().LoadLevel("peak_aerial_ascent", false, false);
    closeAndResume();
    return;
  }
  if (commandText == "trailer")
  {
    GetFrontend().PlayVideo("data/video/teaser");
    m_Menu.RootItem()->ReleaseLabelImages();
    return;
  }
  if (StartsWith(c, "slot_load_"))
  {
    // A slot that fails to load keeps the menu open, rebuilt at the same entry.
    if (save.LoadSlot(Decimal(c + strlen("slot_load_"))))
      closeAndResume();
    else
      Rebuild(c);
    return;
  }
  if (StartsWith(c, "slot_delete_"))
  {
    const int32_t slot = Decimal(c + strlen("slot_delete_"));
    // In the demo nothing is deleted, yet the main menu is still built again below.
    if (g_GameServices.m_iGameMode != kGameModeDemo)
    {
      game->m_Config.m_iSavingIndicatorFrame = game->m_iFrameCounter.load();
      CKestrune::DeleteSaveSlot(slot);
    }
    OpenMainMenu(m_pOwnerScript);
    return;
  }
  // This and "slot_new_" can't be confused, whatever their order: after "slot_new" one goes on
  // with "r", the other with "_".
  if (StartsWith(c, "slot_newrandom_"))
  {
    StartNewGame(Decimal(c + strlen("slot_newrandom_")), true, item.GetValue());
    closeAndResume();
    return;
  }
  if (StartsWith(c, "slot_new_"))
  {
    StartNewGame(Decimal(c + strlen("slot_new_")), false, -1);
    closeAndResume();
    return;
  }
  if (StartsWith(c, "customseed_"))
  {
    EnterSeedDigit(item, Decimal(c + strlen("customseed_")));
    // Redrawing is enough for a digit; the tree stays as it is.
    m_Menu.RootItem()->ReleaseLabelImages();
    return;
  }
  if (StartsWith(c, "randomizer_diff_"))
  {
    const char* name = c + strlen("randomizer_diff_");
    CRandomizer& state = GetGameState().m_Randomizer;
    // The names stand for difficulties 1 to 3; an unknown one is reported and leaves the
    // difficulty unchanged.
    if (strcmp(name, "normal") == 0)
      state.m_iDifficulty = 1;
    else if (strcmp(name, "hard") == 0)
      state.m_iDifficulty = 2;
    else if (strcmp(name, "veryhard") == 0)
      state.m_iDifficulty = 3;
    else
      ReportAssert(__FILE__, __LINE__);
    Rebuild(c);
    return;
  }
  if (StartsWith(c, "slot_outdated_") || StartsWith(c, "slot_corrupt_"))
  {
    ShowFrontendMessage(StartsWith(c, "slot_outdated_") ? "ui_save_file_outdated" : "ui_save_file_corrupt");
    Rebuild(c);
    return;
  }
  if (commandText == "switch_profile")
  {
    if (g_pSystem)
      g_pSystem->Command(kCommandSwitchProfile, nullptr);
    OpenMainMenu(m_pOwnerScript);
    if (game)
    {
      // The countdown is set after the menu is built, and the settings are marked as not loaded,
      // since they belonged to the profile before.
      game->m_iMainMenuCountdown = kPressStartCountdown;
      game->m_Config.m_bConfigLoaded = false;
    }
    return;
  }
  if (commandText == "quit")
  {
    if (game)
      game->OnCloseRequest();
    return;
  }
  if (commandText == "resume")
  {
    LeaveMenu();
    return;
  }
  if (commandText == "restartfromcheckpoint")
  {
    // When the slot can't be loaded, only the editor falls back to the start level; otherwise the
    // game simply resumes where it was.
    if (!save.LoadSlot(game ? game->m_Config.m_iSaveSlot : 0) && game && game->m_Config.m_bEditorEnabled)
      save.ResetToLevel(kSaveStartLevel);
    closeAndResume();
    return;
  }
  if (commandText == "quittomain")
  {
    // Cleared first, so that OpenMainMenu shows the main menu itself and not the press-start
    // screen.
    m_bPressStartPending = false;
    m_Menu.Clear();
    GetKestruneUI().m_iPauseMenuItems = 0;
    save.ResetToLevel(kSaveStartLevel);
    // A start screen whose script shows the main menu replaces this one;
    // without such a script the player is not left paused with no menu.
    OpenMainMenu(m_pOwnerScript);
    return;
  }
  if (commandText == "buy_game")
  {
    // The address is handed to the desktop's opener as one argument, never
    // through a shell, and only when it is a web address.
    if (!IsWebAddress(m_sStorePageAddress))
      LogPrintF("buy_game: refused to open \"%s\": not an http:// or https:// address", true,
                m_sStorePageAddress.c_str());
    else if (g_pSystem)
      g_pSystem->RunCommand(m_sStorePageAddress.c_str(), 0);
    return;
  }

  // The handlers, in order.
  MenuCommandResult result = ApplyVideoChoice(c);
  // From here a handler is asked only while those before it have left the command unhandled, so an
  // earlier one wins if two know the same name.
  if (!result.m_bHandled)
    result = ApplyVolumeChoice(c);
  if (!result.m_bHandled && StartsWith(c, "lang_"))
  {
    ApplyLanguageChoice(c + strlen("lang_"));
    result = MenuCommandResult{};
  }
  if (!result.m_bHandled && commandText == "credits")
  {
    GetFrontend().StartCredits(2.0f, true, nullptr);
    result = MenuCommandResult{true, false, true};
  }
  if (!result.m_bHandled)
    result = RunDeveloperCommand(c);
  if (!result.m_bHandled && game && game->m_Config.m_bEditorEnabled)
    result = game->m_Edit.OnMenuCommand(c, &item);
  if (!result.m_bHandled)
  {
    // Reached because RunDeveloperCommand doesn't know this name. With the editor on the program
    // restarts, in the main menu the press-start screen comes back, and elsewhere the game
    // resumes.
    if (commandText == "ui_devmenu")
    {
      if (game)
        game->m_Config.m_bUiShowDevMenu = false;
      if (game && game->m_Config.m_bEditorEnabled)
        game->ToggleEditorAndRestart();
      else if (m_bMainMenuMode)
      {
        m_bPressStartPending = true;
        OpenMainMenu(m_pOwnerScript);
      }
      else
        closeAndResume();
      return;
    }
    LogPrintF("Menu: unknown command \"%s\"", true, c);
    ReportAssert(__FILE__, __LINE__);
    result = MenuCommandResult{};
  }

  // Closing wins over redrawing. A result with neither flag, which is the default, rebuilds the
  // menu at the chosen entry so that its check marks show the new state.
  if (result.m_bClose)
    closeAndResume();
  else if (result.m_bRefresh)
    m_Menu.RootItem()->ReleaseLabelImages();
  else
    Rebuild(c);
}
