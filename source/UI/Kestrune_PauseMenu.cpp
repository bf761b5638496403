/*
 * Builds, shows and draws the game's menus: the pause menu, the main menu with its save slots, and
 * pages filled by scripts. They share one tree control, m_Menu, so an opener has to clear and fill
 * the tree before it is attached, laid out and given focus. Entries are identified by command
 * strings such as "music_7" or "resolution_1280_720", and the Apply methods take these apart again
 * to change the config and the running game. Most changes only set m_bSettingsChanged, and the
 * config is written later, when the user steps back out of an option row. Leaving a menu depends
 * on the two mode flags, m_bCustomMenu and m_bMainMenuMode, which the openers must set correctly.
 */
#include "UI/Kestrune_PauseMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_Render.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/CrashReport.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/Sound_Wwise.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/Extras_Win32/FullscreenHandler.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr const char kSavesFolder[] = "saves/";
constexpr const char kConfigFile[] = "saves/config.csv";
constexpr const char kClearedMessage[] = "Config and Save-games have been cleared. Please restart the game.";
constexpr const char kNotClearedMessage[] = "Config and Save-games could not all be deleted.";
constexpr int32_t kMenuFontSize = 30;
// The fullscreen choices are offered only for refresh rates from 58 to 62, both included, so a
// display reporting 59 or 60 passes and one reporting 144 does not.
constexpr int32_t kMinMenuRefreshRate = 58;
constexpr int32_t kMaxMenuRefreshRate = 62;
// The platform's profile queries and switch, which answer 0 and do nothing here.
constexpr int kCommandPressStartQuery = 15000;

int32_t Frame() { return TreeSelectFrame(); }

// The UI text of the key; the key itself while the tables are not loaded.
std::string Text(const char* key) { return GetFrameServices().GetUiText(key); }

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Parsing stops at the first character that is no digit, which the command parsing relies on:
// "1280_720" gives 1280. Text without a leading number gives 0.
int32_t Decimal(const char* text) { return static_cast<int32_t>(strtol(text, nullptr, 10)); }

// Null while there is no game object. The page builders then fall back to defaults, so a menu can
// still be built.
CKestruneConfig* Config() { return g_pKestrune ? &g_pKestrune->m_Config : nullptr; }

// True also when there is no system or no sound object, so callers can skip the sound engine with
// this one test.
bool SoundOff()
{
  const CSound_Wwise* sound = g_pSystem ? g_pSystem->m_pSound : nullptr;
  return !sound || sound->m_bSoundOff;
}

// The fullscreen handler's size counts once it has been set; until then its width is 0 and the
// display size is used instead.
CIntPoint RenderSize()
{
  if (g_pKestrune && g_pKestrune->m_FullscreenHandler.m_RenderSize.x > 0)
    return g_pKestrune->m_FullscreenHandler.m_RenderSize;
  return CIntPoint{g_GameServices.m_iDisplayWidth, g_GameServices.m_iDisplayHeight};
}

// A choice row under the item: its entry marked, its alternatives added
// next by the caller.
CUI_TreeSelectItem* AddChoiceRow(CUI_TreeSelectItem* parent, const char* command, const char* labelKey)
{
  CUI_TreeSelectItem* row = parent->AddItem(command, Text(labelKey).c_str());
  row->m_bChoiceRow = true;
  return row;
}

CUI_TreeSelectItem* AddChoice(CUI_TreeSelectItem* row, const char* command, const std::string& label, bool checked,
                              CImageBase* icon = nullptr)
{
  CUI_TreeSelectItem* item = row->AddItem(command, label.c_str(), icon);
  item->m_bChecked = checked;
  return item;
}

// Stores a number in the value bits of the item's flags and leaves the other bits alone. A value
// wider than kUIFlag_ValueMask loses its upper bits.
void SetItemValue(CUI_TreeSelectItem* item, int32_t value)
{
  item->m_uFlags = (item->m_uFlags & ~kUIFlag_ValueMask) | (static_cast<uint32_t>(value) & kUIFlag_ValueMask);
}

// The menu's steps 0 to 10 become 0 to 100 for the sound engine, so step 7 is sent as 70. The
// value is set globally, not for one game object.
void SetVolumeParameter(uint32_t parameter, int32_t volume)
{
  const AKRESULT result = AK::SoundEngine::SetRTPCValue(parameter, static_cast<float>(volume) * 10.0f,
                                                        AK_INVALID_GAME_OBJECT, 0, AkCurveInterpolation_Linear);
  if (result != AK_Success)
    ReportAssert(__FILE__, __LINE__);
}

// Halves are rounded away from zero, so 2.5 gives 3, whatever the current floating-point rounding
// mode is.
int32_t RoundHalf(float v) { return static_cast<int32_t>(std::lround(v)); }
} // namespace

// ---- Settings and saves reset ------------------------------------------------

int ClearConfigAndSaves()
{
  // The files of the folder only: it is the per-user folder, whose
  // sub-folders (the crash reports) are no save-games.
  std::vector<std::string> files;
  FileListFiles(kSavesFolder, files);
  int removed = 0;
  for (const std::string& file : files)
  {
    const std::string path = std::string(kSavesFolder) + file;
    if (FileRemove(path.c_str()))
      ++removed;
  }
  // The settings file lies in the same folder and may already have gone in the loop. The test for
  // opening keeps it from being counted twice.
  if (FileOpensForReading(kConfigFile) && FileRemove(kConfigFile))
    ++removed;
  return removed;
}

// Success is judged by listing the folder again, not by the count of removed files, since an empty
// folder from the start is a success too. The message goes to the log when there is no system to
// show it, and the exit code is 0 only when nothing was left.
void ResetConfigAndSaves(CSystemBase* system)
{
  ClearConfigAndSaves();
  // What is left behind could not be removed: that is a failure.
  std::vector<std::string> left;
  FileListFiles(kSavesFolder, left);
  const bool cleared = left.empty() && !FileOpensForReading(kConfigFile);
  const char* message = cleared ? kClearedMessage : kNotClearedMessage;
  if (system)
    system->ShowMessage(message);
  else
    LogLine(message);
  Sys_ExitNow(cleared ? 0 : 1);
}

// ---- Helpers -------------------------------------------------------------------

uint32_t SeedState(int32_t seed)
{
  if (seed == 0)
    return 104729u;
  const uint32_t product = static_cast<uint32_t>(seed) * 104729u;
  const uint32_t state = product % 2147483647u;
  return state == 0 ? 1u : state;
}

// Gives the same six-digit seed for the whole day by seeding the shared generator with the date
// and drawing once. With 366 steps a year no two dates meet: day 0 of year 124 gives 45384, while
// day 364 of year 123 gives 45382. dayOfYear counts from 0, as tm_yday does.
int32_t TodaysSeed(int32_t yearsSince1900, int32_t dayOfYear)
{
  const uint32_t kept = g_uMinstdState;
  g_uMinstdState = SeedState(yearsSince1900 * 366 + dayOfYear);
  // The remainder is 0 to 899999, so the seed lies between 100000 and 999999 and has six digits
  // without leading zeros.
  const int32_t seed = static_cast<int32_t>(MinstdNext() % 900000u + 100000u);
  // The shared generator must not go on from the date, or its later draws would be the same all
  // day. It continues from a state derived from the kept one, not from the kept value itself.
  g_uMinstdState = SeedState(static_cast<int32_t>(kept));
  return seed;
}

// Position 0 is the leftmost digit. Seed 123456 with position 2 and digit 9 is split into 1 2 3 4
// 5 6 and put together again as 129456. A position outside 0 to 5 leaves a six-digit seed as it
// is; the digit itself is not checked and should be 0 to 9.
int32_t ReplaceSeedDigit(int32_t seed, int32_t position, int32_t digit)
{
  int32_t digits[6];
  for (int32_t k = 0, scale = 100000; k < 6; ++k, scale /= 10)
    digits[k] = (seed / scale) % 10;
  if (position >= 0 && position < 6)
    digits[position] = digit;
  int32_t result = 0;
  for (int32_t k = 0; k < 6; ++k)
    result = result * 10 + digits[k];
  return result;
}

bool IsWebAddress(const std::string& text)
{
  size_t host = 0;
  if (text.rfind("https://", 0) == 0)
    host = 8;
  else if (text.rfind("http://", 0) == 0)
    host = 7;
  else
    return false;
  if (text.size() <= host)
    return false;
  for (const char c : text)
  {
    // Without the unsigned cast, bytes above 0x7F could be negative and fall under the test for
    // blanks and control characters. As it is, they pass.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F)
      return false;
  }
  return true;
}

// ---- The control ---------------------------------------------------------------

CKestrune_PauseMenu& GetPauseMenu() { return GetKestruneUI().m_PauseMenu; }

CKestrune_PauseMenu::CKestrune_PauseMenu()
{
  UseKestruneItems(m_Menu);
  m_Menu.m_bFilterEnabled = false;
}

void CKestrune_PauseMenu::AddOptionsEntry()
{
  CUI_TreeSelectItem* page = m_Menu.AddItem("options", Text("ui_options").c_str());
  AddVideoPage(page);
  AddSoundPage(page);
  AddLanguagePage(page);
  page->AddItem("credits", Text("ui_credits").c_str());
  page->AddItem("$back", Text("ui_back").c_str());
}

// The tree keeps plain pointers to the arrow and check pictures. They are set again at each
// opening and are null when a picture was not created.
void CKestrune_PauseMenu::EnsureArt()
{
  // The UI root's set-up loads them; a menu opened without it loads them here.
  CPauseMenuArt& art = GetKestruneUI().m_PauseMenuArt;
  if (!art.m_bLoaded)
    art.Load(g_GameServices.m_pResourceHandler);
  m_Menu.m_pArrowImage = art.m_MenuArrow.IsCreated() ? &art.m_MenuArrow : nullptr;
  m_Menu.m_pCheckImage = art.m_MenuCheck.IsCreated() ? &art.m_MenuCheck : nullptr;
}

// Called at each opening and again for every drawn menu frame, so the menu changes to its own face
// as soon as that has loaded. If neither font is available, the font already set stays.
void CKestrune_PauseMenu::UseMenuFont()
{
  CFontBase* font = nullptr;
  if (GetKestruneUI().m_PauseMenuArt.m_spOutlineFont && GetKestruneUI().m_PauseMenuArt.m_spOutlineFont->GetLoadState() == kResourceLoaded)
  {
    GetKestruneUI().m_PauseMenuArt.m_spOutlineFont->SetSize(kMenuFontSize);
    font = GetKestruneUI().m_PauseMenuArt.m_spOutlineFont.get();
  }
  else if (g_pKestrune)
  {
    // Without the menu face the front end's menus font stands in.
    font = g_pKestrune->m_Frontend.m_upMenusFont.get();
  }
  if (font)
    m_Menu.m_pFont = font;
}

void CKestrune_PauseMenu::SyncOpenFlag()
{
  // The game and the UI root read the open menu through this count.
  GetKestruneUI().m_iPauseMenuItems = static_cast<int32_t>(m_Menu.RootItem()->m_lChildren.size());
}

void CKestrune_PauseMenu::FadeDimTo(int32_t target) { m_DimFade.Restart(Frame(), target, kMenuDimFrames); }

int32_t CKestrune_PauseMenu::DimValueNow() const { return m_DimFade.GetValue(Frame()); }

// Both margins follow the height only, so the proportions hold at different widths. At 1280 by 720
// the margin is 72 and the downward shift 125, which gives the rectangle 72, 197, 1208, 773.
CIntRect CKestrune_PauseMenu::StandardArea() const
{
  const CIntPoint size = RenderSize();
  const int32_t d = size.y / 10;
  const int32_t c = RoundHalf(0.1736111f * static_cast<float>(size.y));
  return CIntRect{d, d + c, size.x - d, size.y - d + c};
}

// Links this control to the UI root and the tree to this control. Both shared pointers have a
// deleter that does nothing, because the objects are members of others and must not be freed when
// a child list is cleared.
void CKestrune_PauseMenu::Attach()
{
  // The UI root that holds this control; a reset root has let it go.
  if (m_pParent && !m_pParent->HasChild(this))
    m_pParent = nullptr;
  if (!m_pParent)
    GetKestruneUI().AddChild(std::shared_ptr<CUIControl>(this, NoOp_sptr_Deleter()));
  // Focus is let go before the child list is emptied, so it does not stay with a child that has
  // been taken out.
  ReleaseChildFocus();
  m_lChildren.clear();
  m_Menu.m_bFilterEnabled = false;
  AddChild(std::shared_ptr<CUIControl>(&m_Menu, NoOp_sptr_Deleter()));
  UseMenuFont();
}

// The callbacks are static functions that get this object back as their context pointer.
void CKestrune_PauseMenu::WireCallbacks()
{
  m_Menu.m_Command = CUICallback(&CKestrune_PauseMenu::OnMenuCommand, this);
  m_Menu.m_Cancel = CUICallback(&CKestrune_PauseMenu::OnMenuCancel, this);
  m_Menu.m_Back = CUICallback(&CKestrune_PauseMenu::OnMenuBack, this);
}

// Looks at the direct children of the root only. Returns null when the entry was not added, as
// with "options" when the config hides that page.
CUI_TreeSelectItem* CKestrune_PauseMenu::FindTopLevel(const char* command) const
{
  CUI_TreeSelectItem* root = m_Menu.RootItem();
  for (size_t i = 0; i < root->m_lChildren.size(); ++i)
    if (root->Child(i)->m_sCommand == command)
      return root->Child(i);
  return nullptr;
}

void CKestrune_PauseMenu::OpenPauseMenu()
{
  EnsureArt();
  FadeDimTo(kFixedOne);
  m_bMainMenuMode = false;
  m_bCustomMenu = false;
  // Keys and clicks meant for the menu must not reach a selection behind it.
  if (g_pKestrune)
    g_pKestrune->m_Edit.DeselectAll(false);
  m_Menu.Clear();
  const CKestruneConfig* config = Config();
  // Without a config the options and quit entries are shown, while the developer menu needs a
  // config that asks for it or has the editor enabled.
  const bool options = !config || config->m_bUiShowOptions;
  const bool dev = config && (config->m_bUiShowDevMenu || config->m_bEditorEnabled);
  const bool quit = !config || config->m_bUiShowQuitToDesktop;

  m_Menu.AddItem("resume", Text("ui_resume").c_str());
  if (options)
    AddOptionsEntry();
  if (dev)
    AddDeveloperMenu(m_Menu.AddValueItem(0, "Dev"));
  m_Menu.AddItem("restartfromcheckpoint", Text("ui_restart_from_checkpoint").c_str());
  m_Menu.AddItem("quittomain", Text("ui_exit_to_menu").c_str());
  if (quit)
    m_Menu.AddItem("quit", Text("ui_quit").c_str());
  Attach();
  WireCallbacks();
  PlaceAndOpen();
}

// Opens the filled tree for the whole render size. The scale is 1.0 at a height of 864 and 1.25 at
// 1080; OnResize uses the same numbers, so a resize does not make the menu jump.
void CKestrune_PauseMenu::PlaceAndOpen()
{
  const CIntPoint size = RenderSize();
  m_Menu.Open(CIntPoint{0, 0}, StandardArea(), static_cast<float>(size.y) / 864.0f, 0);
  CUI_TreeSelectItem* root = m_Menu.RootItem();
  if (root->HasChildren())
  {
    // The first entry gets the focus and full fade at once, so keys and pads have a starting
    // point.
    root->Child(0)->SetFocus();
    root->Child(0)->SetFadeFull();
  }
  SyncOpenFlag();
}

// The entries must be in the tree already, and the caller sets the mode flags. The owner is kept
// for LeaveMenu, which resumes it or hands it to the next main menu.
void CKestrune_PauseMenu::ShowMenu(CObject_Script* owner, bool pressStart)
{
  EnsureArt();
  Attach();
  m_pOwnerScript = owner;
  WireCallbacks();
  if (!pressStart)
  {
    PlaceAndOpen();
    return;
  }
  const CIntPoint size = RenderSize();
  // For the press-start screen the tree is placed outside the visible picture, at x 3168 for a
  // width of 1920. It is there only to take the input; the text is drawn from m_PressStartImage.
  m_Menu.Open(CIntPoint{RoundHalf(1.65f * static_cast<float>(size.x)), RoundHalf(0.3f * static_cast<float>(size.y))},
              CIntRect{10000, 0, 11000, 1}, 1.0f, 0);
  if (m_Menu.RootItem()->HasChildren())
    m_Menu.RootItem()->Child(0)->SetFocus();
  SyncOpenFlag();
}

// Does not touch m_pOwnerScript or m_bSettingsChanged. LeaveMenu can therefore decide by itself
// what happens to the script.
void CKestrune_PauseMenu::Close()
{
  m_bMainMenuMode = false;
  m_bCustomMenu = false;
  m_iCustomItems = 0;
  m_Menu.Clear();
  m_PressStartImage.Release();
  m_bBallHeld = false;
  // Nothing is faded out if the dimming has no duration set, so closing a menu that was not open
  // does not start a fade.
  if (m_DimFade.m_iDuration != 0)
    FadeDimTo(0);
  GetKestruneUI().m_iPauseMenuItems = 0;
}

// The order of the tests matters, as each case returns. A script's menu hands control back to its
// script, the main menu falls back to the press-start screen or, with the editor enabled, to the
// paused game, and what remains is the pause menu, which resumes play.
void CKestrune_PauseMenu::LeaveMenu()
{
  const CKestruneConfig* config = Config();
  if (m_bCustomMenu)
  {
    // The menu is closed before the script resumes, because the script may open its next menu at
    // once and a later Close would wipe it. Only a suspended script that is not running is
    // resumed.
    CObject_Script* script = m_pOwnerScript;
    Close();
    if (script && script->IsSuspended() && !script->m_bRunning)
      script->Resume(-1);
    return;
  }
  if (m_bMainMenuMode && config && config->m_bEditorEnabled)
  {
    Close();
    if (g_pKestrune)
      g_pKestrune->Pause();
    return;
  }
  if (m_bMainMenuMode)
  {
    // Makes OpenMainMenu take its press-start branch instead of listing the save slots.
    m_bPressStartPending = true;
    OpenMainMenu(m_pOwnerScript);
    return;
  }
  Close();
  if (g_pKestrune)
    g_pKestrune->Resume();
}

void CKestrune_PauseMenu::OnKeyDown(uint8_t key, int32_t character, const CInputEvent&)
{
  if (character == 27 || character == 'P' || key == kUIKey_Escape || key == 'P')
    LeaveMenu();
}

// Besides the new layout, the marks of the fullscreen row are matched to the real mode, which can
// change without a choice in this menu.
void CKestrune_PauseMenu::OnResize()
{
  if (!m_Menu.RootItem()->HasChildren())
    return;
  const CIntPoint size = RenderSize();
  m_Menu.Layout(CIntPoint{0, 0}, static_cast<float>(size.y) / 864.0f, StandardArea());
  CUI_TreeSelectItem* options = FindTopLevel("options");
  CUI_TreeSelectItem* row = options ? options->FindByCommand("fullscreen") : nullptr;
  if (!row)
    return;
  const int32_t mode = g_pKestrune ? g_pKestrune->m_FullscreenHandler.GetMode() : 1;
  const char* names[] = {"fullscreen_off", "fullscreen_windowed", "fullscreen_exclusive"};
  for (int32_t i = 0; i < 3; ++i)
  {
    CUI_TreeSelectItem* entry = row->FindByCommand(names[i]);
    if (!entry)
      continue;
    // Modes count from 1 in the order of the names: 1 off, 2 windowed, 3 exclusive. The entries
    // are missing when the refresh rate ruled them out, and are then skipped.
    const bool checked = mode == i + 1;
    if (entry->m_bChecked == checked)
      continue;
    entry->m_bChecked = checked;
    if (checked)
      entry->OnFocus();
    else
      entry->OnFocusLost();
  }
}

// ---- Option pages ----------------------------------------------------------------

void CKestrune_PauseMenu::AddVideoPage(CUI_TreeSelectItem* options)
{
  if (g_bReleaseLaunch || !options)
    return;
  const CKestruneConfig* config = Config();
  // OnResize finds this row by the command "fullscreen", so the two strings must stay the same.
  CUI_TreeSelectItem* screen = AddChoiceRow(options, "fullscreen", "ui_video_fullscreen");
  const intptr_t refresh = g_pSystem ? g_pSystem->Command(kCommandGetRefreshRate, nullptr) : 60;
  if (refresh >= kMinMenuRefreshRate && refresh <= kMaxMenuRefreshRate)
  {
    const int32_t mode = g_pKestrune ? g_pKestrune->m_FullscreenHandler.GetMode() : 1;
    AddChoice(screen, "fullscreen_off", Text("ui_off"), mode == 1);
    AddChoice(screen, "fullscreen_windowed", Text("ui_video_fullscreen_windowed"), mode == 2);
    AddChoice(screen, "fullscreen_exclusive", Text("ui_video_fullscreen_exclusive"), mode == 3);
  }
  else
  {
    screen->AddValueItem(0, Text("ui_video_fullscreen_disabled").c_str())->m_bDisabled = true;
  }
  const CIntPair resolution = config ? config->m_VideoResolution : CIntPair{0, 0};
  CUI_TreeSelectItem* size = AddChoiceRow(options, nullptr, "ui_video_resolution");
  // The automatic setting (as on a new machine) is a choice of its own, shown
  // only while it holds; choosing it again changes nothing.
  if (resolution.x == -1 && resolution.y == -1)
    AddChoice(size, "resolution_auto", Text("ui_video_auto"), true);
  AddChoice(size, "resolution_1280_720", "720p", resolution.x == 1280 && resolution.y == 720);
  AddChoice(size, "resolution_1920_1080", "1080p", resolution.x == 1920 && resolution.y == 1080);
  AddChoice(size, "resolution_native", Text("ui_video_native"), resolution.x == 0 && resolution.y == 0);
  const int32_t quality = config ? config->m_iVideoTextureQuality : 0;
  CUI_TreeSelectItem* textures = AddChoiceRow(options, nullptr, "ui_texture_quality");
  if (quality == -1)
    AddChoice(textures, "texture_quality_auto", Text("ui_video_auto"), true);
  AddChoice(textures, "texture_quality_1", Text("ui_texture_quality_low"), quality == 1);
  AddChoice(textures, "texture_quality_0", Text("ui_texture_quality_normal"), quality == 0);
}

// Without a config the volumes show as 10. Step 0 stands apart from the loop because it has a mute
// picture; the number in each command is what ApplyVolumeChoice reads back.
void CKestrune_PauseMenu::AddSoundPage(CUI_TreeSelectItem* options)
{
  if (!options)
    return;
  const CKestruneConfig* config = Config();
  const int32_t sfx = config ? config->m_iVolumeSfx : 10;
  const int32_t music = config ? config->m_iVolumeMusic : 10;
  const int32_t rumble = config ? config->m_iVolumeRumble : 10;
  CUI_TreeSelectItem* sound = AddChoiceRow(options, nullptr, "ui_sound_volume");
  CUI_TreeSelectItem* musicRow = AddChoiceRow(options, nullptr, "ui_music_volume");
  AddChoice(musicRow, "music_0", "0", music == 0, &GetKestruneUI().m_PauseMenuArt.m_Mute);
  AddChoice(sound, "sfx_0", "0", sfx == 0, &GetKestruneUI().m_PauseMenuArt.m_Mute);
  char command[32];
  for (int32_t v = 1; v <= 10; ++v)
  {
    const std::string label = std::to_string(v);
    snprintf(command, sizeof(command), "music_%i", v);
    AddChoice(musicRow, command, label, music == v);
    snprintf(command, sizeof(command), "sfx_%i", v);
    AddChoice(sound, command, label, sfx == v);
  }
  if (g_bReleaseLaunch)
    return;
  CUI_TreeSelectItem* vibration = AddChoiceRow(options, nullptr, "ui_vibration_volume");
  AddChoice(vibration, "rumble_0", "0", rumble == 0, &GetKestruneUI().m_PauseMenuArt.m_MuteRumble);
  for (int32_t v = 1; v <= 10; ++v)
  {
    snprintf(command, sizeof(command), "rumble_%i", v);
    AddChoice(vibration, command, std::to_string(v), rumble == v);
  }
}

void CKestrune_PauseMenu::AddLanguagePage(CUI_TreeSelectItem* options)
{
  if (!options)
    return;
  // An empty setting follows the platform: its language is the one in use,
  // so left and right step from it (with none checked they would always
  // land on the first flag).
  std::string current = Config() ? Config()->m_sLanguage : std::string();
  if (current.empty() && g_pSystem)
    current = g_pSystem->m_szLanguage;
  CUI_TreeSelectItem* row = AddChoiceRow(options, nullptr, "ui_lang");
  for (int32_t i = 0; i < kLanguageFlagCount; ++i)
  {
    const std::string command = std::string("lang_") + kUiLanguageFlagCodes[i];
    CUI_TreeSelectItem* flag = AddChoice(row, command.c_str(), "", current == kUiLanguageFlagCodes[i], &GetKestruneUI().m_PauseMenuArt.m_aFlags[i]);
    // A flag picture that did not load still needs an empty label.
    flag->m_sLabel.clear();
  }
}

// Applies one video command and reports whether it was known. Exact names are compared before
// prefixes, and an unknown command, a null or empty one, or a missing game object leaves
// m_bHandled false.
MenuCommandResult CKestrune_PauseMenu::ApplyVideoChoice(const char* command)
{
  MenuCommandResult result;
  result.m_bHandled = false;
  if (!command || !command[0] || !g_pKestrune)
    return result;
  CKestrune& game = *g_pKestrune;
  CKestruneConfig& config = game.m_Config;
  CFullscreenHandler& fullscreen = game.m_FullscreenHandler;
  // Marks the command as handled and asks for a refresh. Only a true argument also marks the
  // settings for the next write.
  auto refresh = [&](bool changed) {
    result.m_bHandled = true;
    result.m_bRefresh = true;
    if (changed)
      m_bSettingsChanged = true;
  };
  if (strcmp(command, "fullscreen_windowed") == 0)
  {
    if (g_pSystem)
    {
      g_pSystem->Command(kCommandSetBorderless, nullptr);
      g_pSystem->SetCursorVisible(false);
    }
    fullscreen.m_bNoExclusiveMode = 0;
    config.m_iVideoMode = kVideoModeBorderless;
    refresh(true);
  }
  else if (strcmp(command, "fullscreen_exclusive") == 0)
  {
    // A result of 0 means the switch worked. Otherwise the config keeps its old mode and OnResize
    // moves the mark back to the mode really in use.
    if (fullscreen.ApplyExclusiveMode() == 0)
    {
      config.m_iVideoMode = kVideoModeExclusive;
      refresh(true);
    }
    else
    {
      OnResize();
      refresh(false);
    }
  }
  else if (strcmp(command, "fullscreen_off") == 0)
  {
    fullscreen.SetWindowedDefault();
    config.m_iVideoMode = kVideoModeWindowed;
    refresh(true);
  }
  else if (strcmp(command, "resolution_auto") == 0 || strcmp(command, "texture_quality_auto") == 0)
  {
    // These two must be caught before the prefix tests below. "auto" parses as 0, so the automatic
    // resolution would turn into native and the automatic texture quality into normal.
    refresh(false);
  }
  else if (StartsWith(command, "resolution_"))
  {
    const char* rest = command + strlen("resolution_");
    // 0, 0 stays for "native". For "1920_1080" the first number ends at the underscore, giving
    // 1920, and the part after the underscore gives 1080.
    CIntPair size{0, 0};
    if (strcmp(rest, "native") != 0)
    {
      size.x = Decimal(rest);
      const char* separator = strchr(rest, '_');
      size.y = separator ? Decimal(separator + 1) : 0;
    }
    config.m_VideoResolution = size;
    // The old size has to be read before ClampRenderSize replaces it, as the camera is rescaled
    // from the one to the other. The clamped size is used, which can differ from the chosen one.
    const CIntPoint old = fullscreen.m_RenderSize;
    fullscreen.ClampRenderSize(CIntPoint{size.x, size.y});
    const CIntPoint now = fullscreen.m_RenderSize;
    GetGameState().m_Camera.RescaleOnResize(CIntPair{old.x, old.y}, CIntPair{now.x, now.y});
    if (m_Menu.RootItem()->HasChildren())
      m_Menu.Layout(CIntPoint{0, 0}, static_cast<float>(RenderSize().y) / 864.0f, StandardArea());
    refresh(true);
  }
  else if (StartsWith(command, "texture_quality_"))
  {
    const int32_t quality = Decimal(command + strlen("texture_quality_"));
    config.m_iVideoTextureQuality = quality;
    // The new mip skip is set before the images are reloaded, so that the reload can use it.
    SetTextureMipSkip(quality);
    game.m_ResourceHandler.ReloadImages();
    refresh(true);
  }
  else
  {
    // The developers' render switches: redrawn at once, kept by the next
    // write of the settings (stroke, effects and animations not at all).
    struct Switch
    {
      const char* m_pCommand;
      bool* m_pFlag;
    };
    // Each row ties a command to the flag it flips, so a new switch needs only a new row. The
    // pointers lead into the live config and globals, and the flip takes effect there directly.
    const Switch switches[] = {
      {"video_colorgrading", &config.m_bVideoColorGrading},
      {"video_vingette", &config.m_bVideoVignette},
      {"video_grass", &config.m_bVideoGrass},
      {"video_grass_physics", &config.m_bVideoGrassPhysics},
      {"video_shrubbery", &config.m_bVideoShrubbery},
      {"video_caustics", &config.m_bVideoCaustics},
      {"video_fxsystem", &g_GameServices.m_bVideoFxSystem},
      {"video_extrude", &config.m_bVideoExtrude},
      {"video_stroke", &g_bVideoStroke},
      {"video_animobject", &g_GameServices.m_bVideoAnimObject},
      {"video_trilinear_filtering", &config.m_bVideoTrilinearFiltering},
      {"video_gpu_skinning", &config.m_bVideoGpuSkinning},
    };
    const std::pair<const char*, int32_t> bloom[] = {
      {"video_bloom_ultra", 3}, {"video_bloom_high", 0}, {"video_bloom_low", 1}, {"video_bloom_off", 2}};
    for (const Switch& row : switches)
    {
      if (strcmp(command, row.m_pCommand) != 0)
        continue;
      *row.m_pFlag = !*row.m_pFlag;
      // GPU skinning is also held outside the config, so it needs its own call besides
      // ApplyConfigToRenderer.
      if (row.m_pFlag == &config.m_bVideoGpuSkinning)
        SetGpuSkinning(config.m_bVideoGpuSkinning);
      ApplyConfigToRenderer(config);
      refresh(false);
    }
    for (const auto& [name, quality] : bloom)
    {
      if (strcmp(command, name) != 0)
        continue;
      config.m_iVideoBloom = quality;
      refresh(false);
    }
  }
  return result;
}

// Finds the row by its prefix, stores the number after it and sends it on: "sfx_7" stores 7 and
// sends 70. The level is kept even when the sound is off, so the choice is not lost.
MenuCommandResult CKestrune_PauseMenu::ApplyVolumeChoice(const char* command)
{
  MenuCommandResult result;
  result.m_bHandled = false;
  if (!command || !g_pKestrune)
    return result;
  CKestruneConfig& config = g_pKestrune->m_Config;
  struct Row
  {
    const char* m_pPrefix;
    int32_t* m_pVolume;
    uint32_t m_uParameter;
  };
  const Row rows[] = {{"music_", &config.m_iVolumeMusic, kVolumeMusicParameter},
                      {"sfx_", &config.m_iVolumeSfx, kVolumeSfxParameter},
                      {"rumble_", &config.m_iVolumeRumble, kVolumeRumbleParameter}};
  for (const Row& row : rows)
  {
    if (!StartsWith(command, row.m_pPrefix))
      continue;
    const int32_t v = Decimal(command + strlen(row.m_pPrefix));
    *row.m_pVolume = v;
    if (!SoundOff())
    {
      SetVolumeParameter(row.m_uParameter, v);
      // The rumble level cannot be heard, so a sample event lets the user feel the new strength.
      if (row.m_uParameter == kVolumeRumbleParameter)
        AK::SoundEngine::PostEvent(kRumbleSampleEvent, 0);
    }
    m_bSettingsChanged = true;
    result.m_bHandled = true;
    result.m_bRefresh = true;
    return result;
  }
  return result;
}

// A null code counts as an empty setting, which follows the platform's language. With the editor
// enabled the config is written at once; otherwise the write waits for OnMenuBack.
void CKestrune_PauseMenu::ApplyLanguageChoice(const char* code)
{
  if (!g_pKestrune)
    return;
  g_pKestrune->SetLanguage(code ? code : "");
  if (g_pKestrune->m_Config.m_bEditorEnabled)
    SaveSettings();
  else
    m_bSettingsChanged = true;
}

void CKestrune_PauseMenu::SaveSettings()
{
  if (!g_pKestrune)
    return;
  g_pKestrune->SaveConfig(true);
  ++m_iConfigWrites;
}

// Writes the settings once when the user steps back from an item directly below "options", however
// many choices were made there. Backing out elsewhere leaves m_bSettingsChanged set, so the write
// is still due.
void CKestrune_PauseMenu::OnMenuBack(void* context, CUIControl* control)
{
  auto* self = static_cast<CKestrune_PauseMenu*>(context);
  auto* item = static_cast<CUI_TreeSelectItem*>(control);
  CUI_TreeSelectItem* parent = item ? item->ParentItem() : nullptr;
  if (!self || !parent || parent->m_sCommand != "options" || !self->m_bSettingsChanged)
    return;
  self->SaveSettings();
  self->m_bSettingsChanged = false;
}

// ---- Drawing -------------------------------------------------------------------

void CKestrune_PauseMenu::Render(std::vector<CImageD3D*>& scratch)
{
  const CImageD3D* target = GetCurrentRenderTarget();
  if (!target || target->m_iWidth <= 0 || target->m_iHeight <= 0)
    return;
  const float w = static_cast<float>(target->m_iWidth);
  const float h = static_cast<float>(target->m_iHeight);

  const float g = static_cast<float>(DimValueNow());
  // An ease-in and ease-out curve, 255 * (3t^2 - 2t^3) with t = g / 65536, with the powers of two
  // folded into the constants. At g = 32768 this gives 127.5, rounded to 128, and at 65536 it
  // gives 255.
  const int32_t alpha = RoundHalf(g * g * (765.0f / 4294967296.0f - g * 255.0f / 140737488355328.0f));
  if (alpha > 0)
  {
    const Color32 colour = static_cast<Color32>(std::min(alpha, 255)) << 24;
    CImageD3D& overlay = GetKestruneUI().m_PauseMenuArt.m_Overlay;
    if (overlay.IsCreated() && overlay.m_iWidth > 0)
      DrawImageRect(scratch, CRectF{0.0f, 0.0f, w, h},
                    CRectF{0.0f, 0.0f, static_cast<float>(overlay.m_iWidth), static_cast<float>(overlay.m_iHeight)},
                    CDrawParams(DrawMode_Alpha, colour, &overlay));
    else
      FillRect(scratch, CRectF{0.0f, 0.0f, w, h}, CDrawParams(DrawMode_Alpha, colour));
  }
  if (GetFrontend().m_Credits.IsRunning() || !m_Menu.RootItem()->HasChildren())
    return;
  UseMenuFont();
  m_Menu.Render(scratch);

  const int32_t countdown = g_pKestrune ? g_pKestrune->m_iMainMenuCountdown : 0;
  if (m_PressStartImage.IsCreated() && m_PressStartImage.m_iWidth > 0 && countdown == 0)
  {
    const float phase = static_cast<float>(Frame() % kPressStartPulseFrames) / static_cast<float>(kPressStartPulseFrames);
    // The text pulses between 1.41 and 1.53 times its size at a height of 1080, and the whole
    // scales with the target's height.
    const float scale = (h / 1080.0f) * (1.47f + 0.06f * std::sin(2.0f * 3.14159265f * phase));
    const CVector2 size{static_cast<float>(m_PressStartImage.m_iWidth), static_cast<float>(m_PressStartImage.m_iHeight)};
    // Half the scaled size is taken off, so the text stays centred at 58 percent of the width and
    // 90 percent of the height while it pulses.
    const CVector2 at{0.58f * w - size.x * scale / 2.0f, 0.9f * h - size.y * scale / 2.0f};
    m_PressStartImage.Draw(scratch, at, CVector2{0.0f, 0.0f}, size, DrawMode_Alpha, 0xFFFFFFFF, CVector2{scale, scale});
  }
}

// The old picture is released first, so without a font or text no outdated prompt remains and
// Render draws none.
void CKestrune_PauseMenu::RenderPressStartText(const char* text)
{
  UseMenuFont();
  CFontBase* font = m_Menu.m_pFont;
  m_PressStartImage.Release();
  if (!font || !text)
    return;
  RenderLock lock;
  font->RenderTextToImage(text, static_cast<int>(strlen(text)), m_PressStartImage, 0, 0, 0, nullptr);
}

// ---- Main menu -----------------------------------------------------------------

void CKestrune_PauseMenu::OpenMainMenu(CObject_Script* owner)
{
  EnsureArt();
  m_Menu.Clear();
  FadeDimTo(kFixedOne);
  m_bMainMenuMode = true;
  m_bCustomMenu = false;
  m_Menu.m_bFilterEnabled = false;
  const CKestruneConfig* config = Config();
  const intptr_t forced = g_pSystem ? g_pSystem->Command(kCommandPressStartQuery, nullptr) : 0;
  if (forced == 1 || m_bPressStartPending)
  {
    RenderPressStartText(
      Text(g_GameServices.m_iControllerGlyphs == 1 ? "ui_pressstart_keyboard" : "ui_pressstart").c_str());
    // The entry has no label since its text is a picture, and it accepts any button because the
    // prompt names no single one to navigate to.
    m_Menu.AddItem("press_start", "")->m_bAcceptsAnyButton = true;
    ShowMenu(owner, true);
    // Replaces the fade to full dimming started above, so the press-start screen is not darkened.
    FadeDimTo(0);
    return;
  }
  m_PressStartImage.Release();
  const int32_t mode = g_GameServices.m_iGameMode;
  if (mode == kGameModeDemo)
  {
    m_Menu.AddItem("slot_new_0", Text("ui_start_demo").c_str());
  }
  else
  {
    CSaveSlotInfo slots[kSaveSlotCount];
    SummarizeSaveSlots(slots);
    bool used = false;
    // Version 0 marks an empty slot. A corrupt slot has version -1 and so counts as used, which
    // turns the caption into "continue".
    for (const CSaveSlotInfo& slot : slots)
      used = used || slot.m_iVersion != 0;
    CUI_TreeSelectItem* start = m_Menu.AddValueItem(0, Text(used ? "ui_continue" : "ui_start_game").c_str());
    for (int32_t j = 0; j < kSaveSlotCount; ++j)
    {
      const std::string command = "slot_" + std::to_string(j);
      CUI_TreeSelectItem* slot = start->AddItem(command.c_str(), FormatSaveSlotCaption(slots[j], j).c_str());
      AddSlotPage(slot, j, slots[j].m_iVersion);
    }
    start->AddItem("$back", Text("ui_back").c_str());
  }
  if (!config || config->m_bUiShowOptions)
    AddOptionsEntry();
  if (config && (config->m_bUiShowDevMenu || config->m_bEditorEnabled))
    AddDeveloperMenu(m_Menu.AddValueItem(0, "Dev"));
  if (!config || config->m_bUiShowQuitToDesktop)
    m_Menu.AddItem("quit", Text("ui_quit").c_str());
  ShowMenu(owner, false);
  // Rich presence and the pad's light bar have no counterpart here.
}

void CKestrune_PauseMenu::AddSlotPage(CUI_TreeSelectItem* slot, int32_t j, int32_t version)
{
  const std::string n = std::to_string(j);
  if (version != 0)
  {
    // All three cases show the same caption and differ only in the command, so the handler can
    // refuse a save that is corrupt or newer than kMenuNewestSaveVersion. Deleting goes through a
    // confirm entry, not a direct command.
    const char* load = version == -1 ? "slot_corrupt_" : (version > kMenuNewestSaveVersion ? "slot_outdated_" : "slot_load_");
    slot->AddItem((load + n).c_str(), Text("ui_slot_load").c_str());
    CUI_TreeSelectItem* remove = slot->AddValueItem(0, Text("ui_slot_delete").c_str());
    remove->AddConfirm(("slot_delete_" + n).c_str(), Text("ui_confirm").c_str(), Text("ui_confirm_yes").c_str(),
                       Text("ui_confirm_no").c_str());
    slot->AddItem("$back", Text("ui_back").c_str());
    return;
  }
  slot->AddItem(("slot_new_" + n).c_str(), Text("ui_start_game").c_str());
  CUI_TreeSelectItem* randomizer = slot->AddItem(("slot_new_" + n).c_str(), Text("ui_randomizer_mode").c_str());
  AddRandomizerPage(randomizer, j);
  slot->AddItem("$back", Text("ui_back").c_str());
}

// Both seeded entries and the custom one share a start command for slot j. The random and daily
// entries carry their seed in the item's value bits, while the custom seed is kept in the
// randomizer's state.
void CKestrune_PauseMenu::AddRandomizerPage(CUI_TreeSelectItem* page, int32_t j)
{
  CRandomizer& randomizer = GetGameState().m_Randomizer;
  const std::string n = std::to_string(j);
  const int32_t difficulty = randomizer.m_iDifficulty;
  const char* description = difficulty == 2   ? "ui_randomizer_diff_hard_desc"
                            : difficulty == 3 ? "ui_randomizer_diff_veryhard_desc"
                                              : "ui_randomizer_diff_normal_desc";
  // The heading, the description and the two blank spacers are disabled entries, so they show as
  // text and cannot be chosen.
  for (const std::string& line : {Text("ui_randomizer_mode"), std::string(), Text(description), std::string()})
    page->AddValueItem(0, line.c_str())->m_bDisabled = true;

  CUI_TreeSelectItem* row = page->AddValueItem(0, Text("ui_randomizer_diff").c_str());
  row->m_bChoiceRow = true;
  AddChoice(row, "randomizer_diff_normal", Text("ui_randomizer_diff_normal"), difficulty == 1);
  AddChoice(row, "randomizer_diff_hard", Text("ui_randomizer_diff_hard"), difficulty == 2);
  AddChoice(row, "randomizer_diff_veryhard", Text("ui_randomizer_diff_veryhard"), difficulty == 3);

  const std::string start = "slot_newrandom_" + n;
  const int32_t random = static_cast<int32_t>(MinstdNext() % 900000u + 100000u);
  SetItemValue(page->AddItem(start.c_str(), Text("ui_randomizer_seed").c_str()), random);

  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const int32_t today = TodaysSeed(local.tm_year, local.tm_yday);
  char label[256];
  snprintf(label, sizeof(label), "%s (%.6i)", Text("ui_randomizer_seed_today").c_str(), today);
  SetItemValue(page->AddItem(start.c_str(), label), today);

  CUI_TreeSelectItem* custom = page->AddValueItem(0, Text("ui_randomizer_seed_custom").c_str());
  // A fresh randomizer state holds no seed yet (-1): it gets one here too.
  if (randomizer.m_iSeed <= 0)
  {
    randomizer.NewSeed();
    randomizer.m_iDifficulty = 1;
  }
  for (int32_t k = 0, scale = 100000; k < 6; ++k, scale /= 10)
  {
    // Dividing by the scale brings the wanted digit to the end: for 123456 and k = 2 the scale is
    // 1000, 123456 / 1000 is 123, and the remainder by 10 is 3.
    const int32_t digit = (randomizer.m_iSeed / scale) % 10;
    CUI_TreeSelectItem* digitRow = custom->AddItem("digit", std::to_string(digit).c_str());
    digitRow->m_bChoiceRow = true;
    // The ten entries of a row share this command, which names only the position. The digit itself
    // is found in the entry's label.
    const std::string command = "customseed_" + std::to_string(k);
    for (int32_t d = 0; d <= 9; ++d)
      AddChoice(digitRow, command.c_str(), std::to_string(d), d == digit);
  }
  custom->AddItem(start.c_str(), Text("ui_randomizer_start").c_str());
  custom->AddItem("$back", Text("ui_back").c_str());
  page->AddItem("$back", Text("ui_back").c_str());
}

// ---- Scripts' menus ------------------------------------------------------------

void CKestrune_PauseMenu::AddCustomItem(const char* label)
{
  // The first entry starts a new page, whatever the menu showed before.
  if (m_iCustomItems == 0)
    m_Menu.Clear();
  // The running number becomes the entry's value, so a script's entries count 0, 1, 2 in the order
  // they were added.
  m_Menu.AddValueItem(m_iCustomItems++, label ? label : "");
}

// A script adds its entries first and then calls this. The counter goes back to 0 here, so the
// next AddCustomItem begins a new page instead of adding to the one on show.
void CKestrune_PauseMenu::ShowCustomMenu(CObject_Script* script)
{
  m_bMainMenuMode = false;
  m_bCustomMenu = true;
  m_iCustomItems = 0;
  // An empty tree counts as closed for Render and OnResize, so one blank entry stands in when the
  // script added none.
  if (!m_Menu.RootItem()->HasChildren())
    m_Menu.AddValueItem(0, "");
  FadeDimTo(kFixedOne);
  ShowMenu(script, false);
}
