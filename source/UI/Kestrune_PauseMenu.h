#pragma once
// The game's menu control inside the UI root: the pause menu with its
// option pages, the start screen's main menu with its save-slot and
// randomizer pages, and the scripts' custom menus, all in one tree menu of
// game items. It dims the frame behind the menu and draws the pulsing
// press-start prompt; what an entry does is dispatched by OnMenuCommand
// (Kestrune_PauseMenuCommands.cpp).

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_SlowMotion.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CSystemBase;
class CObject_Script;
class CFontTTRes;

// Deletes every file under "saves/" (program paths, so only inside the save
// root), then "saves/config.csv"; the number of files removed.
int ClearConfigAndSaves();
// ClearConfigAndSaves, then the message "Config and Save-games have been
// cleared. Please restart the game." and the end of the process with code 0;
// a file left behind ends it with code 1 and says so.
[[noreturn]] void ResetConfigAndSaves(CSystemBase* system);

// What a command handler of the menus answers.
struct MenuCommandResult
{
  bool m_bHandled = true; // false lets the dispatcher try the next handler
  bool m_bClose = false;  // close the menu and resume the game
  bool m_bRefresh = false; // only redraw labels and check marks
};

// The sample vibration posted on game object 0 when the vibration changes.
constexpr uint32_t kRumbleSampleEvent = 0xA349823Bu;
// Frames of the dim overlay's fade.
constexpr int32_t kMenuDimFrames = 20;
// Frames of one pulse of the press-start prompt.
constexpr int32_t kPressStartPulseFrames = 171;
// The highest save version the menu loads.
constexpr int32_t kMenuNewestSaveVersion = 2;

class CKestrune_PauseMenu : public CUIControl
{
public:
  CKestrune_PauseMenu();

  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;

  // The pause menu, built from the current state.
  void OpenPauseMenu();
  void Close();
  // Attaches the filled menu to this control (and this control to the UI
  // root), wires the callbacks and opens it; the press-start layout puts
  // its single entry outside the view, where it only takes input.
  void ShowMenu(CObject_Script* owner, bool pressStart);
  void PlaceAndOpen();
  void OnResize();
  void AddVideoPage(CUI_TreeSelectItem* options);
  void AddSoundPage(CUI_TreeSelectItem* options);
  void AddLanguagePage(CUI_TreeSelectItem* options);
  MenuCommandResult ApplyVideoChoice(const char* command);
  MenuCommandResult ApplyVolumeChoice(const char* command);
  // ---- developers' menu (Kestrune_PauseMenuDev.cpp)
  // The "Dev" branch under the item, rebuilt from the current state.
  void AddDeveloperMenu(CUI_TreeSelectItem* item);
  MenuCommandResult RunDeveloperCommand(const char* command);
  // While paused: the version line (with the demo or test mode) and, one
  // line higher, the current level's name, right-aligned at the bottom.
  static void DrawVersionInfo(std::vector<CImageD3D*>& scratch, class CFontBase* font, int32_t width, int32_t height);
  // The version line's text for the current game mode.
  static std::string VersionInfoText();
  // a before b by their lower-cased bytes, the shorter first on a common start.
  static bool CompareNoCase(const std::string& a, const std::string& b);
  // "debug_loadtest" loads one level per update step, so the window keeps
  // answering; its progress line is drawn over the frame.
  void StartLoadTest();
  void StepLoadTest();
  void DrawLoadTestProgress(std::vector<CImageD3D*>& scratch, class CFontBase* font) const;
  bool IsLoadTestRunning() const { return m_iLoadTestNext >= 0; }
  std::vector<std::string> m_lLoadTestLevels;
  int32_t m_iLoadTestNext = -1; // the next level of the list; -1 when none runs
  std::vector<std::string> m_lLoadTestFailures;
  // ---- end of developers' menu
  void ApplyLanguageChoice(const char* code);
  // What cancel, "resume" and the pause key do.
  void LeaveMenu();

  // The main menu, or the press-start screen while one is pending.
  void OpenMainMenu(CObject_Script* owner);
  void RenderPressStartText(const char* text);

  // The scripts' menu: "customMenuAdd" adds a value entry (its value the
  // number of entries before it), "customMenuShow" opens them; the script
  // resumes with the chosen entry's value, or -1 when the menu is left.
  void AddCustomItem(const char* label);
  void ShowCustomMenu(CObject_Script* script);

  // The menu's callbacks (context: this control).
  static void OnMenuCommand(void* context, CUIControl* item);
  static void OnMenuCancel(void* context, CUIControl* menu);
  static void OnMenuBack(void* context, CUIControl* item);
  void RunMenuCommand(CUI_TreeSelectItem& item);

  bool IsOpen() const { return m_Menu.IsOpen(); }
  // The dim value now, 0..0x10000.
  int32_t DimValueNow() const;
  // The top-level entry with the command, or null.
  CUI_TreeSelectItem* FindTopLevel(const char* command) const;

  CUI_TreeSelect m_Menu;
  CFixedFade m_DimFade{-1, 0, 0, 0};
  CObject_Script* m_pOwnerScript = nullptr; // not owned
  CImageD3D m_PressStartImage;
  bool m_bPressStartPending = true;
  bool m_bSettingsChanged = false;
  bool m_bMainMenuMode = false;
  // A script's custom menu is shown: a chosen value entry resumes it.
  bool m_bCustomMenu = false;
  int32_t m_iCustomItems = 0;
  // The store page "buy_game" opens; only a web address is ever opened.
  std::string m_sStorePageAddress = "https://store.kestrune.example/";
  // Settings writes made by the menu.
  int32_t m_iConfigWrites = 0;

  // The Tab teleport, a play-testing cheat the application calls while
  // "cheat_tab_teleportation_enabled" is on (Kestrune_PauseMenuTeleport.cpp).
  // Tab moves the main ball to the pointer and holds it; Shift repeats the
  // last point and throw; Ctrl drops an extra ball instead.
  void TabTeleport();
  // The release of Tab throws the held ball by the drag times 8.
  void ReleaseTabTeleport();
  // While the ball is held: a line from it along the drag.
  void DrawTeleportAim(std::vector<CImageD3D*>& scratch) const;

  CVector2 m_TeleportPoint{0.0f, 0.0f};       // world pixels of the last teleport
  CVector2 m_TeleportScreenPoint{0.0f, 0.0f}; // view pixels where it was aimed
  CVector2 m_TeleportVelocity{0.0f, 0.0f};    // pixels per second of the last throw
  bool m_bTeleportAiming = false;             // a teleport point exists
  bool m_bBallHeld = false;                   // held in place until Tab is released

private:
  // The pictures and the menu font, loaded on the first opening.
  // "options" with the video, sound and language pages, credits and back.
  void AddOptionsEntry();
  void EnsureArt();
  void Attach();
  void WireCallbacks();
  // The menu face at size 30, or without it the front end's menus font.
  void UseMenuFont();
  void SyncOpenFlag();
  void FadeDimTo(int32_t target);
  CIntRect StandardArea() const;
  void AddSlotPage(CUI_TreeSelectItem* slot, int32_t index, int32_t version);
  void AddRandomizerPage(CUI_TreeSelectItem* page, int32_t index);
  void Rebuild(const char* command);
  void StartNewGame(int32_t slot, bool randomizer, int32_t value);
  void EnterSeedDigit(CUI_TreeSelectItem& item, int32_t position);
  void SaveSettings();
};

// The UI root's menu control.
CKestrune_PauseMenu& GetPauseMenu();

// The local date's seed of the randomizer page: the generator seeded with
// (years since 1900) x 366 + day of the year, advanced once; the program's
// generator is seeded again from its state before. 100000-999999.
int32_t TodaysSeed(int32_t yearsSince1900, int32_t dayOfYear);
// A seed from the generator as the randomizer seeds it: 0 gives 104729,
// else (s x 104729 in 32 bits, unsigned) mod (2^31 - 1), and 1 for 0.
uint32_t SeedState(int32_t seed);
// "customseed_" + k: digit k (0 the hundred-thousands) of the seed replaced.
int32_t ReplaceSeedDigit(int32_t seed, int32_t position, int32_t digit);
// Whether the text is an address the desktop opener may be given: "http://"
// or "https://", a host, and no blank or control character.
bool IsWebAddress(const std::string& text);
