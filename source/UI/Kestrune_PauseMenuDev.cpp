// The developers' menu: the "Dev" branch of the pause and main menus, its
// commands, the version overlay drawn while paused, and the load test.
#include "UI/Kestrune_PauseMenu.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelBase.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_QuestRecord.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Str.h"
#include "Vantro/System.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The abilities "Unlock Main Abilites" gives or takes: map, partyhorn,
// slug_vaccum, kickback, dive and hook.
constexpr uint32_t kMainAbilityMask = 0xB7u;
constexpr int32_t kLevelListKind = 13;
// Upper bound of the loops over kGameModeNames, which also stop at the first null name.
constexpr int32_t kGameModeCount = 5;
constexpr Color32 kVersionShadow = 0xFF000000u;
constexpr Color32 kVersionColour = 0xFFC0C0C0u;
constexpr Color32 kLoadTestColour = 0xFFFFFFFFu;

// Well-formed JSON whose version, 10000, is above kMenuNewestSaveVersion, which is 2, so the menu
// has to treat the slot as not loadable.
constexpr const char kOutdatedSave[] = "{\"_global\": { \"version\": 10000 } }";
// A bare word and no JSON object, so it can't be read as a save.
constexpr const char kCorruptSave[] = "corrupt";
constexpr const char kWwiseRestartMessage[] = "Enabling/Disabling Wwise Remote Connection requires restart";

// The jukebox: the sound banks' music events without their "xmx_" prefix.
const char* const kJukeboxTracks[] = {
  "main_theme",
  // The regions.
  "intro_landing", "meadow", "bumbleglen", "hillside", "jungle", "jungle_night", "springs", "springs_depths",
  "caves", "caves_crystal", "peak", "scarabs",
  // The bosses.
  "boss_jungle", "boss_springs", "boss_caves", "boss_peak",
  // The special tracks.
  "start_screen", "world_map", "shop", "credits", "ending",
  // Two more regional tracks.
  "meadow_night", "bumbleglen_pond",
  "silence",
};

// The finishing levels of the load test; the first two belong to the full
// game's tree and are skipped where it has none.
const char* const kLoadTestFinish[] = {"_template_new", "qa_all_dialog", "_start_screen"};

bool StartsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// The decimal number of the text; what is no number reads 0.
int32_t Decimal(const char* text) { return static_cast<int32_t>(strtol(text, nullptr, 10)); }

std::string Title(std::string text) { return StrToTitle(text); }

// Null while there is no game object; the menu builders then fall back to default settings.
CKestruneConfig* Config() { return g_pKestrune ? &g_pKestrune->m_Config : nullptr; }

CLevel* CurrentLevel() { return GetGameState().m_spCurrentLevel.get(); }

// A base-kind item attached under the parent, whatever the parent's kind.
CUI_TreeSelectItem* AddCategory(CUI_TreeSelectItem* parent, const char* command, const char* label,
                                const char* shortcut = nullptr)
{
  return parent->FillItem(std::make_shared<CUI_TreeSelectItem>(), command, label, nullptr, shortcut);
}

// The check mark is a snapshot taken while the menu is built. It follows a later change only
// because RunMenuCommand rebuilds the tree after a command that neither closes nor merely redraws.
CUI_TreeSelectItem* AddCheck(CUI_TreeSelectItem* parent, const char* command, const char* label, bool checked,
                             const char* shortcut = nullptr)
{
  CUI_TreeSelectItem* item = parent->AddItem(command, label, nullptr, shortcut);
  item->m_bChecked = checked;
  return item;
}

// Compares labels byte by byte, so capitals come before small letters; entries with the same label
// keep their order. The children must all be CUI_TreeSelectItem.
void SortByLabel(CUI_TreeSelectItem* item)
{
  std::stable_sort(item->m_lChildren.begin(), item->m_lChildren.end(),
                   [](const std::shared_ptr<CUIControl>& a, const std::shared_ptr<CUIControl>& b) {
                     return static_cast<CUI_TreeSelectItem*>(a.get())->m_sLabel <
                            static_cast<CUI_TreeSelectItem*>(b.get())->m_sLabel;
                   });
}

// "data/items/" with the source data, else the processed pictures.
void AddItemEntries(CUI_TreeSelectItem* parent)
{
  const bool sources = g_GameServices.m_bDataSources;
  const char* folder = sources ? "data/items/" : "processed/items/";
  const char* suffix = sources ? ".png" : "_x102.sim";
  std::vector<std::string> paths;
  FileListFilesRecursive(folder, "", paths, suffix);
  const size_t suffixLength = strlen(suffix);
  for (const std::string& path : paths)
  {
    // Without this check the subtraction below would wrap around for a path shorter than the
    // suffix.
    if (path.size() < suffixLength)
      continue;
    std::string name = path.substr(0, path.size() - suffixLength);
    // The lower-case name goes into the command and into the item list lookup, so both use one
    // spelling. A path "tools/Hook.png" gives the command "item_tools/hook".
    StrToLower(name);
    std::string label = name;
    // Only the label loses its slashes; the command keeps them, since the item list is asked with
    // the name as it stands.
    std::replace(label.begin(), label.end(), '/', '_');
    // Checked when the item list already holds the item; choosing the entry then removes it
    // instead of adding it.
    AddCheck(parent, ("item_" + name).c_str(), Title(label).c_str(), GetItemList().FindIndex(name.c_str()) != -1);
  }
  // Sorted before grouping, so labels that share a prefix already lie next to each other.
  SortByLabel(parent);
  CUI_TreeSelectItem::GroupByPrefix(parent, 2, true);
}

// One quest gathered from many map records: its name without the phase, and the highest phase
// seen, at least 1.
struct CQuestEntry
{
  std::string m_sName;
  int32_t m_iHighestPhase = 1;
};

// Collects the quests from the destinations of the map's areas, merges their phases, and gives
// each quest a page of steps. A quest with no destination on the map doesn't appear here.
void AddQuestEntries(CUI_TreeSelectItem* parent, const CLevel& mapLevel)
{
  std::vector<CQuestEntry> quests;
  for (const std::shared_ptr<CObject>& object : mapLevel.m_lObjects)
  {
    // The kind is compared first, so the cast is tried on map areas alone; null objects are passed
    // over.
    const auto* area = object && object->m_iKind == kKindMapArea ? dynamic_cast<const CObject_Map_Area*>(object.get())
                                                                   : nullptr;
    if (!area)
      continue;
    for (const CQuestRecord& record : area->m_lQuestDestinations)
    {
      std::string quest;
      int32_t phase = 1;
      // The record's name is split into quest and phase. If two records give phases 1 and 3 of one
      // quest, the highest becomes 3 and the page offers phases 1, 2 and 3, even though no record
      // named phase 2.
      SplitQuestPhase(record.m_sName, quest, phase);
      auto found = std::find_if(quests.begin(), quests.end(), [&](const CQuestEntry& e) { return e.m_sName == quest; });
      if (found == quests.end())
        quests.push_back(CQuestEntry{quest, phase});
      else
        found->m_iHighestPhase = std::max(found->m_iHighestPhase, phase);
    }
  }
  std::stable_sort(quests.begin(), quests.end(), [](const CQuestEntry& a, const CQuestEntry& b) {
    return CKestrune_PauseMenu::CompareNoCase(a.m_sName, b.m_sName);
  });
  const CQuestProgress& progress = GetQuestProgress();
  for (const CQuestEntry& quest : quests)
  {
    // Phase 0 means that the quest isn't active.
    const int32_t active = progress.GetActivePhase(quest.m_sName);
    const bool completed = progress.IsCompleted(quest.m_sName);
    CUI_TreeSelectItem* entry = AddCheck(parent, nullptr, Title(quest.m_sName).c_str(), active != 0);
    // The colon sets the step apart because quest names may contain underscores themselves;
    // RunQuestCommand splits at the first colon.
    const std::string command = "quest_" + quest.m_sName + ":";
    // A completed quest has no need of an active phase, so both conditions are tested before it
    // counts as cleared.
    AddCheck(entry, (command + "clear").c_str(), "Cleared", active == 0 && !completed);
    for (int32_t i = 1; i <= quest.m_iHighestPhase; ++i)
      AddCheck(entry, (command + std::to_string(i)).c_str(), ("Phase " + std::to_string(i)).c_str(), active == i);
    AddCheck(entry, (command + "complete").c_str(), "Completed", completed);
  }
  CUI_TreeSelectItem::GroupByPrefix(parent, 5, true);
}

void AddCheatsMenu(CUI_TreeSelectItem* cheats, const CKestruneConfig* config, bool editor)
{
  // Checked only when all the mask's abilities are owned. RunDeveloperCommand makes the same test
  // to decide between giving and taking, so the mark tells what the entry will do.
  AddCheck(cheats, "unlockabilities", "Unlock Main Abilites",
           (GetItemList().m_uAbilityMask & kMainAbilityMask) == kMainAbilityMask);
  AddItemEntries(cheats->AddItem(nullptr, "Unlock Items"));

  CUI_TreeSelectItem* triggers = cheats->AddItem(nullptr, kDebugTriggersTitle);
  if (const CLevel* level = CurrentLevel())
    for (const auto& [command, label] : ListDebugTriggers(*level))
      triggers->AddItem(command.c_str(), label.c_str());
  // Without a level, or in a level that lists no triggers, the page stays visible but can't be
  // opened.
  triggers->m_bDisabled = !triggers->HasChildren();

  CUI_TreeSelectItem* quests = cheats->AddItem(nullptr, "Quests");
  // The quests come from the map level, so the page is disabled while no level is loaded or the
  // level has no map.
  const CLevel* level = CurrentLevel();
  if (level && level->m_spMapLevel)
    AddQuestEntries(quests, *level->m_spMapLevel);
  else
    quests->m_bDisabled = true;

  CUI_TreeSelectItem* saves = cheats->AddItem(nullptr, "Saves");
  saves->AddItem("restartfromcheckpoint", "Restart From Checkpoint", nullptr, "r");
  saves->AddItem("save_load_test", "Save/Load/Restart test", nullptr, "ctrl+r");
  saves->AddItem("clear_save", "Clear Save & Restart", nullptr, "shift+r");
  const int32_t slot = config ? config->m_iSaveSlot : 0;
  CUI_TreeSelectItem* copy = saves->AddItem(nullptr, "Copy Save");
  CUI_TreeSelectItem* corrupt = saves->AddItem(nullptr, "Make Save-game Corrupt");
  CUI_TreeSelectItem* outdated = saves->AddItem(nullptr, "Make Save-game Outdated");
  // Commands count slots from 0 and labels from 1: n = 0 gives "copy_to_slot_0" under the label
  // "To Slot 1".
  for (int32_t n = 0; n < kSaveSlotCount; ++n)
  {
    const std::string number = std::to_string(n);
    // Copying the current slot onto itself is not offered; the corrupt and outdated pages below do
    // offer the current slot.
    copy->AddItem(("copy_to_slot_" + number).c_str(), ("To Slot " + std::to_string(n + 1)).c_str())->m_bDisabled =
      n == slot;
    corrupt->AddItem(("save_make_corrupt_" + number).c_str(), ("Slot " + std::to_string(n + 1)).c_str());
    outdated->AddItem(("save_make_outdated_" + number).c_str(), ("Slot " + std::to_string(n + 1)).c_str());
  }

  cheats->AddItem("addfruit_100", "Add 100 Fruit");
  cheats->AddItem("removeallfruit", "Remove All Fruit");
  cheats->AddItem("addcollectible_10", "Add 10 Wickerlings");
  cheats->AddItem("addwallet", "Add Wallet Upgrade");
  cheats->AddItem("reveal_map", "Reveal Map");
  // The teleport cheats are left out while the editor is on.
  if (!editor)
  {
    AddCheck(cheats, "toggletabteleportation", "Tab-teleportation", config && config->m_bCheatTabTeleportation);
    AddCheck(cheats, "togglevelocityteleport", "Velocity-teleport", g_pKestrune && g_pKestrune->m_bVelocityTeleport);
  }
  cheats->AddItem("open_level", "Open Level", nullptr, "ctrl+o");
}

void AddDebuggingMenu(CUI_TreeSelectItem* debugging, const CKestruneConfig* config, bool editor)
{
  // Stands in for the settings when there is no game, so the marks show the defaults. It must live
  // as long as the reference below, which may refer to it.
  CKestruneConfig defaults;
  const CKestruneConfig& c = config ? *config : defaults;

  CUI_TreeSelectItem* hud = debugging->AddItem(nullptr, "HUD");
  AddCheck(hud, "video_hud", "Game HUD & Buttons", c.m_bVideoHudEnabled);
  AddCheck(hud, "video_level_name", "Level Name in Pause Menu", g_GameServices.m_bShowLevelName);
  AddCheck(hud, "progress_timer", "Timed Played", c.m_bTimerEnabled);
  AddCheck(debugging, "debug_wwise", "Wwise Remote Connection", c.m_bSoundRemoteConnection);
  debugging->AddItem("reset_steam_achievements", "Reset Steam Achievments");

  CUI_TreeSelectItem* performance = debugging->AddItem(nullptr, "Performance");
  // Framerate and frametimes share one setting, 1 or 2 with 0 for neither, so at most one of these
  // two is checked.
  AddCheck(performance, "video_framerate", "Show Framerate", c.m_iDebugFramerate == 1);
  AddCheck(performance, "video_frametimes", "Show Frametimes", c.m_iDebugFramerate == 2);
  AddCheck(performance, "debug_performance", "Show Performance Info", g_GameServices.m_bDebugPerformance);
  AddCheck(performance, "debug_flexibone", "Show Flexibone Info", IsFlexiboneDebug());
  // The flag can be switched only with the editor on; without it the entry is disabled and gets no
  // shortcut either.
  CUI_TreeSelectItem* physics = AddCheck(performance, "debug_phys", "Show Physics",
                                         (g_GameServices.m_uDebugFlags & kDebugFlagPhysicsShapes) != 0,
                                         editor ? "ctrl+f4" : nullptr);
  physics->m_bDisabled = !editor;
  // A threshold of 0 means that the watchdog is off, and then neither this entry nor one of its
  // choices is checked.
  const int32_t threshold = g_pKestrune ? g_pKestrune->m_SlowdownBreak.m_iThresholdMs.load() : 0;
  CUI_TreeSelectItem* slowdown = AddCheck(performance, nullptr, "Slowdown Debug Break", threshold != 0);
  // Doubling gives the four choices 20, 40, 80 and 160 ms.
  for (int32_t n = 20; n <= 160; n *= 2)
  {
    char label[32];
    snprintf(label, sizeof(label), "%i ms", n);
    AddCheck(slowdown, ("debug_slowdownbreak_" + std::to_string(n)).c_str(), label, threshold == n);
  }
  CUI_TreeSelectItem* latency = performance->AddItem(nullptr, "Maximum Frame Latency");
  // The mark follows the renderer's value in use, not the one in the settings.
  for (const int32_t n : {1, 2, 3, 8, 16})
    AddCheck(latency, ("video_frame_latency_" + std::to_string(n)).c_str(), std::to_string(n).c_str(),
             g_Renderer.m_iMaxFrameLatency == n);
  AddCheck(performance, "video_vsync", "V-Sync", c.m_bVideoVsync);

  CUI_TreeSelectItem* io = debugging->AddItem(nullptr, "IO");
  // The setting says "no precaching", so the mark shows its opposite: checked while the stored
  // flag is false.
  AddCheck(io, "debug_precaching", "Precaching", !c.m_bDebugNoPrecaching);
  AddCheck(io, "debug_show_loading_info", "Show loading info", c.m_bDebugShowLoadingInfo);
  AddCheck(io, "force_load_levels_on_screen", "Force Load Levels on Screen", c.m_bDebugForceLoadLevelsOnScreen);
  // The soak test is on exactly while a level name is stored for it; there is no separate flag.
  AddCheck(io, "debug_stresstest", "Level Change Soak Test", !GetKestruneUI().m_sStressTestLevel.empty());
  io->AddItem("debug_loadtest", "Load everything test");

  CUI_TreeSelectItem* render = debugging->AddItem(nullptr, "Render");
  AddCheck(render, "video_dev_graybox", "Graybox Rendering", c.m_bEditorGrayboxRendering)->m_bDisabled = editor;
  AddCheck(render, "video_colorgrading", "Color Grading", c.m_bVideoColorGrading);
  // The setting is 0 for high, 1 for low and 2 for off, so the parent is checked for both
  // qualities and one of the three choices matches each value.
  CUI_TreeSelectItem* bloom = AddCheck(render, "video_bloom", "Bloom", c.m_iVideoBloom != 2);
  AddCheck(bloom, "video_bloom_high", "High quality", c.m_iVideoBloom == 0);
  AddCheck(bloom, "video_bloom_low", "Low quality", c.m_iVideoBloom == 1);
  AddCheck(bloom, "video_bloom_off", "Off", c.m_iVideoBloom == 2);
  AddCheck(render, "video_vingette", "Vingette", c.m_bVideoVignette);
  AddCheck(render, "video_grass", "Grass", c.m_bVideoGrass);
  AddCheck(render, "video_grass_physics", "Grass physics", c.m_bVideoGrassPhysics);
  AddCheck(render, "video_shrubbery", "Shrubbery", c.m_bVideoShrubbery);
  AddCheck(render, "video_caustics", "Caustics", c.m_bVideoCaustics);
  AddCheck(render, "video_fxsystem", "Fx System", g_GameServices.m_bVideoFxSystem);
  AddCheck(render, "video_extrude", "Extrude", c.m_bVideoExtrude);
  AddCheck(render, "video_stroke", "Stroke", g_bVideoStroke);
  AddCheck(render, "video_animobject", "Anim Object", g_GameServices.m_bVideoAnimObject);
  AddCheck(render, "video_trilinear_filtering", "Trilinear Filtering", c.m_bVideoTrilinearFiltering);
  AddCheck(render, "video_gpu_skinning", "GPU skinning", c.m_bVideoGpuSkinning);

  const int32_t delay = g_pKestrune ? g_pKestrune->m_iDeveloperFrameDelayMs : 0;
  CUI_TreeSelectItem* frameDelay = AddCheck(debugging, nullptr, "Frame delay", delay != 0);
  // The command carries the milliseconds themselves, and 0 is shown as "Off".
  for (const int32_t ms : {200, 100, 50, 0})
    AddCheck(frameDelay, ("framedelay_" + std::to_string(ms)).c_str(),
             ms == 0 ? "Off" : (std::to_string(ms) + " ms").c_str(), delay == ms);

  // A crash test ends the program: it is offered to the editor's users only.
  if (editor)
  {
    CUI_TreeSelectItem* crash = debugging->AddItem(nullptr, "Crash test");
    crash->AddItem("crashtest_warning", "Warning");
    crash->AddItem("crashtest_error", "Error");
    crash->AddItem("crashtest_error_thread", "Error Thread");
    crash->AddItem("crashtest_div_zero", "Division by Zero");
    crash->AddItem("crashtest_access_violation", "Access violation");
  }
}

void AddCaptureMenu(CUI_TreeSelectItem* capture)
{
  capture->AddItem("video_capture", "Direct Video Capture (no audio)", nullptr, "f9");
  capture->AddItem("video_capture_alpha", "Direct Video Capture with Alpha");
  // The commands of these four entries are handed to StartInputItem as they stand, so renaming one
  // here changes what the game is asked to start.
  capture->AddItem("playback_record", "Record Session");
  capture->AddItem("playback", "Test Last Session");
  capture->AddItem("playback_video", "Export Video of Last Session");
  capture->AddItem("playback_videoaudio", "Export Video+Audio of Last Session");
}

void AddMusicMenu(CUI_TreeSelectItem* music, const CKestruneConfig* config)
{
  // The setting holds the event's full name, so the prefix is put back for the comparison: the
  // track "shop" is checked while "xmx_shop" plays.
  const std::string playing = config ? config->m_sCurrentMusic : std::string();
  for (const char* track : kJukeboxTracks)
    AddCheck(music, (std::string("playmusic_") + track).c_str(), track, playing == std::string("xmx_") + track);
}

void AddGameModeMenu(CUI_TreeSelectItem* modes, const CKestruneConfig* config)
{
  CKestruneConfig defaults;
  const CKestruneConfig& c = config ? *config : defaults;
  // The position in kGameModeNames is the mode's number. The command carries the name instead,
  // which RunDeveloperCommand turns back into the number.
  for (int32_t i = 0; i < kGameModeCount && kGameModeNames[i]; ++i)
    AddCheck(modes, (std::string("gamemode_") + kGameModeNames[i]).c_str(), Title(kGameModeNames[i]).c_str(),
             g_GameServices.m_iGameMode == i);

  CUI_TreeSelectItem* demo = modes->AddItem(nullptr, "Additional Demo Options");
  AddCheck(demo, "attract_mode", "20 sec attract Mode", c.m_bDemoAttractMode);
  AddCheck(demo, "idle_timer", "60 sec idle timer", c.m_bDemoIdleTimer);
  AddCheck(demo, "demo_timer", "15 min demo timer", c.m_bDemoDemoTimer);
  AddCheck(demo, "version_info", "Version Info", g_GameServices.m_bShowVersionInfo);
  CUI_TreeSelectItem* glyphs = demo->AddItem(nullptr, "Button Graphics");
  // The numbers are the values kept in the settings; -1 leaves the choice to the program, and
  // RunDeveloperCommand shows keyboard glyphs for it.
  const std::pair<int32_t, const char*> families[] = {{-1, "Auto"}, {1, "Keyboard"}, {15, "Xbox One"}, {16, "PS4"},
                                                      {18, "Switch"}};
  for (const auto& [number, label] : families)
    AddCheck(glyphs, ("platformicons_" + std::to_string(number)).c_str(), label, c.m_iUiPlatformIcons == number);
  CUI_TreeSelectItem* menu = demo->AddItem(nullptr, "Menu Options");
  AddCheck(menu, "ui_options", "Options", c.m_bUiShowOptions);
  AddCheck(menu, "ui_quittodesktop", "Quit to Desktop", c.m_bUiShowQuitToDesktop);
  AddCheck(menu, "ui_boot_logos", "Show logos at boot", c.m_bUiShowBootLogos);
  // The entry itself has no command. The confirmation below it sends "ui_devmenu", which
  // RunDeveloperCommand leaves unhandled, so that RunMenuCommand carries it out.
  CUI_TreeSelectItem* dev = AddCheck(menu, nullptr, "Dev", c.m_bUiShowDevMenu);
  dev->AddConfirm("ui_devmenu", "Are you sure?\n(Delete the config file to return Dev menu)", "Ok!");

  CUI_TreeSelectItem* clear = modes->AddItem(nullptr, "Clear Config & Save-games");
  // Asked for confirmation because the command ends the program after deleting the files and can't
  // be undone.
  clear->AddConfirm("clear_config",
                    "Reset the config and delete all save-games?\n(Can also be done by holding F7 while booting the game)",
                    "Ok!");
}

// The item notice as the script function addItem starts it, from the main
// ball's position.
void RestartItemNotice()
{
  CItemList& items = GetItemList();
  const int32_t frame = g_GameServices.m_iFrameNumber;
  items.RestartNotice(frame);
  // The position starts from the notice's stored origin, so it has a usable value before the main
  // ball's position is asked for.
  CVector2 ball = items.m_NoticeOrigin;
  GetGameState().GetMainBallPosition(ball);
  items.StartNoticeFlight(ball, frame);
}

bool WriteSlotBytes(int32_t slot, const char* bytes, size_t length)
{
  // The directory is created first, since a fresh installation may have no saves yet and the write
  // needs the folder.
  FileCreateDirectories("saves/");
  const std::string path = SaveSlotPath(slot, ".save");
  const bool written = FileWriteAll(path.c_str(), bytes, static_cast<int>(length));
  if (!written)
    LogPrintF("Could not write %s", true, path.c_str());
  return written;
}

// The quest command's text after "quest_": the quest, then ':' and a phase,
// "clear" or "complete".
void RunQuestCommand(const std::string& text)
{
  // "find_key:2" gives the quest "find_key" and the step "2"; without a colon the whole text is
  // the quest and the step is empty.
  const size_t colon = text.find(':');
  const std::string quest = text.substr(0, colon);
  const std::string step = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  CSaveState& save = GetGameState().m_SaveState;
  CLevel* current = CurrentLevel();
  CLevel* map = current ? current->m_spMapLevel.get() : nullptr;
  // The quest is cleared before any step, so the result doesn't depend on the phase it was in; for
  // "clear" this is all the work.
  save.m_Quests.ClearQuest(quest);
  if (step == "complete")
  {
    save.m_Quests.CompleteQuest(map, quest, false);
  }
  else if (step != "clear")
  {
    const std::string phased = quest + "_" + step;
    // A phase is enabled under its own name when the localization has a text for it, such as
    // "find_key_2", and otherwise under the plain quest name. The local text hides the parameter,
    // which is no longer needed here.
    const char* text = g_pKestrune ? g_pKestrune->m_Localization.GetText(kTextQuests, phased.c_str()) : "";
    save.m_Quests.EnableQuest(map, text && text[0] ? phased : quest, 0, false);
  }
  save.Save();
}

void RunDebugTriggerCommand(const char* command)
{
  CLevel* level = CurrentLevel();
  if (!level)
    return;
  const bool forward = StartsWith(command, "debugtrigger_forward_");
  // The object's id follows the prefix, whose length differs between the two kinds of trigger, so
  // the right one has to be skipped.
  const char* idText = command + strlen(forward ? "debugtrigger_forward_" : "debugtrigger_state_");
  CObject* object = level->FindById(Decimal(idText), true);
  // The menu may have been built before the level changed: a gone object is
  // left alone.
  if (!object || !RunDebugTrigger(*level, command))
    return;
  // The sound is played only after the trigger has run, and which of the two it is depends on the
  // kind of trigger.
  object->PlayBoundSounds(forward ? "forward" : "set");
}

void StartSlowdownWatchdog(int32_t ms)
{
  if (!g_pKestrune)
    return;
  CDebugSlowdownBreak& watchdog = g_pKestrune->m_SlowdownBreak;
  // Set before the thread is started, so a new watchdog has its limit from the beginning; one that
  // already runs is given the new limit without a restart.
  watchdog.m_iThresholdMs = ms;
  if (watchdog.IsRunning() && ms == 0)
  {
    // The stop flag goes up before Join, which would otherwise wait for a thread that nobody has
    // asked to end.
    watchdog.m_bStop = true;
    watchdog.Join();
  }
  else if (!watchdog.IsRunning() && ms != 0)
  {
    // An earlier stop left the flag set; it is taken back before the start, or the new thread
    // would find a request to end.
    watchdog.m_bStop = false;
    watchdog.Start("_SlowdownBreak", kThreadPriorityAboveNormal, 0);
  }
}

void RunCrashTest(const char* command)
{
  if (strcmp(command, "crashtest_warning") == 0)
  {
    CSystem_Win32::WriteLog(g_pSystem, "Crash test");
    CSystem_Win32::WriteLog(g_pSystem, "\n");
    fputs("Crash test\n", stdout);
    fflush(stdout);
    BreakIfDebugging();
  }
  else if (strcmp(command, "crashtest_error") == 0)
  {
    FatalError("UI/Kestrune_PauseMenu", 1088, "Crash test");
  }
  else if (strcmp(command, "crashtest_error_thread") == 0)
  {
    FatalError("UI/Kestrune_PauseMenu", 1092, "Crash test");
  }
  else if (strcmp(command, "crashtest_div_zero") == 0)
  {
    // Volatile keeps the compiler from working out the division in advance, so it happens at run
    // time.
    volatile double zero = 0.0;
    char text[64];
    snprintf(text, sizeof(text), "%.*f", 6, 10.0 / zero);
    std::string number = text;
    // In IEEE arithmetic the quotient is infinity and its text "inf" has no point, so the trimming
    // is skipped and the log line reads "Crash-Test inf". For an ordinary number the loop would
    // turn "2.500000" into "2.5".
    if (number.find('.') != std::string::npos)
    {
      while (!number.empty() && number.back() == '0')
        number.pop_back();
      if (!number.empty() && number.back() == '.')
        number.pop_back();
    }
    LogLine(("Crash-Test " + number).c_str());
  }
  else if (strcmp(command, "crashtest_access_violation") == 0)
  {
    // The platform's crash handler writes its local report and ends the program.
    raise(SIGSEGV);
  }
}
} // namespace

// ---- The branch ----------------------------------------------------------------

bool CKestrune_PauseMenu::CompareNoCase(const std::string& a, const std::string& b)
{
  // StrToLower changes its argument in place, so copies are lowered. Names that differ only in
  // case count as equal, and a stable sort then keeps them in the order they came.
  std::string x = a;
  std::string y = b;
  StrToLower(x);
  StrToLower(y);
  return x < y;
}

void CKestrune_PauseMenu::AddDeveloperMenu(CUI_TreeSelectItem* item)
{
  if (!item)
    return;
  const CKestruneConfig* config = Config();
  // True only with a game and its editor on; the pages take it as a parameter so that they agree
  // on which entries to offer.
  const bool editor = config && config->m_bEditorEnabled;
  AddCheatsMenu(AddCategory(item, "", "Cheats & QA", "ctrl+f2"), config, editor);
  AddDebuggingMenu(AddCategory(item, nullptr, "Debugging"), config, editor);
  AddCaptureMenu(AddCategory(item, "playback_ui", "Video Capture"));
  AddMusicMenu(AddCategory(item, nullptr, "Music"), config);
  AddGameModeMenu(AddCategory(item, nullptr, "Game Mode"), config);
  // With the editor on, its own menu is added and "toggleeditor" moves inside it as the way out;
  // otherwise the same command is a single entry that leads in.
  if (editor)
  {
    CUI_TreeSelectItem* edit = AddCategory(item, "editor", "Editor");
    if (g_pKestrune)
      g_pKestrune->m_Edit.BuildEditorMenu(edit);
    edit->AddItem("toggleeditor", "Exit Editor Mode");
  }
  else
  {
    AddCategory(item, "toggleeditor", "Enter Editor Mode");
  }
}

// ---- The commands --------------------------------------------------------------

MenuCommandResult CKestrune_PauseMenu::RunDeveloperCommand(const char* command)
{
  // Starts as handled with neither close nor refresh, so a branch that sets nothing keeps the menu
  // open and has it rebuilt with new marks. The last else of the chain is the one that hands an
  // unknown command on.
  MenuCommandResult result;
  // Without a game nothing here can run, so the command counts as unknown and goes back to the
  // dispatcher.
  if (!command || !g_pKestrune)
  {
    result.m_bHandled = false;
    return result;
  }
  CKestrune& game = *g_pKestrune;
  CKestruneConfig& config = game.m_Config;
  CSaveState& save = GetGameState().m_SaveState;
  CItemList& items = GetItemList();
  CProgressRecord& progress = save.m_Progress;
  const std::string c = command;
  // A switch the settings file keeps is written at once.
  auto flipAndWrite = [&](bool& flag) {
    // The flag is changed through the reference before the settings are written, so the new value
    // is the one that is saved.
    flag = !flag;
    SaveSettings();
  };

  // Cheats.
  if (c == "unlockabilities")
  {
    // With all of them owned the entry takes them away, and with even one missing it gives the
    // whole set.
    const bool all = (items.m_uAbilityMask & kMainAbilityMask) == kMainAbilityMask;
    // The mask 0xB7 is 10110111 in binary, so rows 0, 1, 2, 4, 5 and 7 change while rows 3 and 6
    // keep their state.
    for (int32_t row = 0; row < kAbilityCount; ++row)
      if ((kMainAbilityMask >> row) & 1u)
        items.SetAbility(row, !all);
    save.Save();
  }
  else if (StartsWith(command, "item_"))
  {
    const char* name = command + strlen("item_");
    // The entry is a switch: -1 means that the item isn't owned and is added, any other index is
    // the place it is removed from.
    const int32_t index = items.FindIndex(name);
    if (index == -1)
    {
      items.Add(name);
    }
    else
    {
      items.m_bNoticeAlert = false;
      items.RemoveAt(index);
    }
    // Needed after adding as well as after removing, so that the list's derived state fits its new
    // contents.
    items.Refresh();
  }
  else if (c == "addfruit_100")
  {
    // Treated like fruit found in play: the first-fruit mark, the amount held, the total collected
    // and the platform's statistic all move together.
    progress.m_bFoundFirstFruit = true;
    progress.m_iFruit += 100;
    progress.m_iFruitCollected += 100;
    if (g_pSystem)
      g_pSystem->AddToStat(100, "fruitcollected");
    GetHud().BumpFruitCounter(game.m_iFrameCounter.load());
  }
  else if (c == "removeallfruit")
  {
    // Only the fruit held is lost; m_iFruitCollected keeps its total.
    progress.m_iFruit = 0;
    GetHud().BumpFruitCounter(game.m_iFrameCounter.load());
  }
  else if (c == "addcollectible_10")
  {
    // The items are added one by one, as if found, and each restarts the notice; since all ten
    // come in the same call, the last restart is the one that stays.
    for (int32_t i = 0; i < 10; ++i)
    {
      items.Add("collectible");
      RestartItemNotice();
    }
  }
  else if (c == "addwallet")
  {
    items.Add("wallet");
    RestartItemNotice();
  }
  else if (c == "reveal_map")
  {
    CImageD3D& grid = save.m_MapReveal;
    // The reveal grid may not exist yet. ResetMapReveal is asked to make it, and the second test
    // covers the case that there are still no pixels.
    if (!grid.m_Pixels.Data())
      save.ResetMapReveal();
    if (grid.m_Pixels.Data())
      memset(grid.m_Pixels.Data(), 0, static_cast<size_t>(grid.m_Pixels.Size()));
    result.m_bClose = true;
  }
  else if (StartsWith(command, "quest_"))
  {
    RunQuestCommand(c.substr(strlen("quest_")));
  }
  else if (StartsWith(command, "debugtrigger_forward_") || StartsWith(command, "debugtrigger_state_"))
  {
    RunDebugTriggerCommand(command);
    result.m_bClose = true;
  }
  else if (c == "toggletabteleportation")
    flipAndWrite(config.m_bCheatTabTeleportation);
  else if (c == "togglevelocityteleport")
  {
    game.m_bVelocityTeleport = !game.m_bVelocityTeleport;
    SaveSettings();
  }
  else if (c == "reset_steam_achievements")
  {
    if (g_pSystem)
      g_pSystem->Command(kCommandResetStats, nullptr);
  }
  // Saves and levels.
  else if (c == "save_load_test")
  {
    // The state of the level and of its map is stored first, so that the save contains the present
    // and the load below can be compared with it.
    if (CLevel* level = CurrentLevel())
    {
      save.StoreLevelState(*level);
      if (level->m_spMapLevel)
        save.StoreLevelState(*level->m_spMapLevel);
    }
    save.Save();
    // The load reads the files the save thread writes.
    save.Join();
    // As with the checkpoint restart, a failed load leads back to the start level only with the
    // editor on.
    if (!save.LoadSlot(config.m_iSaveSlot) && config.m_bEditorEnabled)
      save.ResetToLevel(kSaveStartLevel);
    result.m_bClose = true;
  }
  else if (c == "clear_save")
  {
    const CLevel* level = CurrentLevel();
    // The name is copied before the reset, which may replace the level it comes from; without a
    // level the start level is used.
    const std::string name = level ? level->m_sName : std::string(kSaveStartLevel);
    // Asked before the resets, because afterwards the answer would describe the cleared save and
    // no longer the game that was running.
    const bool running = save.IsGameRunning();
    save.Reset(name.c_str());
    save.Restore(true);
    save.Reset(name.c_str());
    // The game goes on afresh; without one nothing is written.
    if (running)
      save.StartPlayClock();
    // A full save writes "_global" with its version, so the slot stays loadable.
    save.Save();
    result.m_bClose = true;
  }
  else if (StartsWith(command, "copy_to_slot_"))
    save.CopySlot(Decimal(command + strlen("copy_to_slot_")));
  else if (StartsWith(command, "save_make_corrupt_"))
    WriteSlotBytes(Decimal(command + strlen("save_make_corrupt_")), kCorruptSave, strlen(kCorruptSave));
  else if (StartsWith(command, "save_make_outdated_"))
    WriteSlotBytes(Decimal(command + strlen("save_make_outdated_")), kOutdatedSave, strlen(kOutdatedSave));
  else if (c == "open_level")
  {
    // The menu has to be gone before the level list opens. The close flag below then makes the
    // dispatcher resume the game, which calls Close once more.
    Close();
    GetKestruneUI().m_iState = CKestrune_UI::UiState_None;
    game.m_Edit.OpenLevelList(kLevelListKind);
    result.m_bClose = true;
  }
  else if (StartsWith(command, "gamemode_"))
  {
    const char* name = command + strlen("gamemode_");
    // Stays in force when the name matches no mode; the comparison ignores case.
    int32_t mode = kGameModeDefault;
    for (int32_t i = 0; i < kGameModeCount && kGameModeNames[i]; ++i)
      if (strcasecmp(name, kGameModeNames[i]) == 0)
        mode = i;
    g_GameServices.m_iGameMode = mode;
    // The level starts over after the new mode is set, so its objects are set up under that mode.
    if (CLevel* level = CurrentLevel())
      level->ResetInPlace();
    SaveSettings();
    // On the start screen no game runs to go back to: the main menu is
    // rebuilt in the new mode instead.
    result.m_bClose = !m_bMainMenuMode;
  }
  else if (StartsWith(command, "playmusic_"))
  {
    // Puts back the prefix that the menu leaves out: "playmusic_shop" plays "xmx_shop".
    game.SetIngameMusic((std::string("xmx_") + (command + strlen("playmusic_"))).c_str());
    result.m_bClose = true;
  }
  else if (c == "toggleeditor")
  {
    game.ToggleEditorAndRestart();
    result.m_bClose = true;
  }
  else if (c == "clear_config")
    ResetConfigAndSaves(g_pSystem);
  // Capture and input recording.
  else if (c == "video_capture" || c == "video_capture_alpha")
  {
    const bool alpha = c == "video_capture_alpha";
    // The choice is kept in the settings and also passed to the capture that starts now.
    config.m_bCaptureWithAlpha = alpha;
    game.StartCapture(TimeStampString().c_str(), nullptr, alpha ? 1 : 0);
    result.m_bClose = true;
  }
  else if (c == "playback_record" || c == "playback" || c == "playback_video" || c == "playback_videoaudio")
  {
    game.StartInputItem(command);
    result.m_bClose = true;
  }
  // Debugging switches.
  else if (c == "video_hud")
    flipAndWrite(config.m_bVideoHudEnabled);
  else if (c == "video_framerate" || c == "video_frametimes")
  {
    const int32_t mode = c == "video_framerate" ? 1 : 2;
    // Choosing the active display again turns it off, and choosing the other one switches over:
    // from 1, "video_frametimes" gives 2, and a second time gives 0.
    config.m_iDebugFramerate = config.m_iDebugFramerate == mode ? 0 : mode;
    SaveSettings();
  }
  else if (c == "video_level_name")
    flipAndWrite(g_GameServices.m_bShowLevelName);
  else if (c == "video_dev_graybox")
  {
    flipAndWrite(config.m_bEditorGrayboxRendering);
    // The game services keep their own copy, which has to be taken after the flip or it would lag
    // one step behind the setting.
    g_GameServices.m_bEditorGrayboxRendering = config.m_bEditorGrayboxRendering;
  }
  else if (c == "video_vsync")
  {
    flipAndWrite(config.m_bVideoVsync);
    // Flipping the setting alone doesn't reach the renderer; this hands it over.
    ApplyConfigToRenderer(config);
  }
  else if (c == "debug_phys")
    g_GameServices.m_uDebugFlags ^= kDebugFlagPhysicsShapes;
  else if (c == "debug_performance")
    g_GameServices.m_bDebugPerformance = !g_GameServices.m_bDebugPerformance;
  else if (c == "debug_flexibone")
    SetFlexiboneDebug(!IsFlexiboneDebug());
  else if (c == "debug_precaching")
    flipAndWrite(config.m_bDebugNoPrecaching);
  else if (StartsWith(command, "debug_slowdownbreak_"))
    StartSlowdownWatchdog(Decimal(command + strlen("debug_slowdownbreak_")));
  else if (c == "debug_show_loading_info")
    flipAndWrite(config.m_bDebugShowLoadingInfo);
  else if (c == "force_load_levels_on_screen")
    flipAndWrite(config.m_bDebugForceLoadLevelsOnScreen);
  else if (c == "debug_stresstest")
  {
    // A reference to the UI's own string, so changing it switches the test: a stored name is
    // cleared, an empty one takes the current level's name, and without a level the test stays
    // off.
    std::string& level = GetKestruneUI().m_sStressTestLevel;
    if (!level.empty())
      level.clear();
    else if (const CLevel* current = CurrentLevel())
      level = current->m_sName;
    result.m_bClose = true;
  }
  else if (c == "debug_loadtest")
    StartLoadTest();
  else if (StartsWith(command, "framedelay_"))
    game.m_iDeveloperFrameDelayMs = Decimal(command + strlen("framedelay_"));
  else if (c == "debug_wwise")
  {
    flipAndWrite(config.m_bSoundRemoteConnection);
    if (g_pSystem)
      g_pSystem->ShowMessage(kWwiseRestartMessage);
  }
  else if (StartsWith(command, "video_frame_latency_"))
  {
    const int32_t frames = Decimal(command + strlen("video_frame_latency_"));
    // The renderer takes the value at once, and the settings keep it for later.
    g_Renderer.SetMaxFrameLatency(frames);
    config.m_iVideoMaxFrameLatency = frames;
    SaveSettings();
  }
  else if (StartsWith(command, "crashtest_"))
  {
    // The menu offers these entries only with the editor on; the condition is tested again here,
    // where the command is carried out.
    if (config.m_bEditorEnabled)
      RunCrashTest(command);
    else
      LogPrintF("Crash tests run only with the editor enabled", true);
  }
  // Game mode and demo options.
  else if (c == "progress_timer")
    flipAndWrite(config.m_bTimerEnabled);
  else if (c == "attract_mode")
    flipAndWrite(config.m_bDemoAttractMode);
  else if (c == "idle_timer")
    flipAndWrite(config.m_bDemoIdleTimer);
  else if (c == "demo_timer")
    flipAndWrite(config.m_bDemoDemoTimer);
  else if (c == "version_info")
    flipAndWrite(g_GameServices.m_bShowVersionInfo);
  else if (StartsWith(command, "platformicons_"))
  {
    const int32_t family = Decimal(command + strlen("platformicons_"));
    config.m_iUiPlatformIcons = family;
    // Auto is stored as -1, but the glyphs need a real family, so -1 shows family 1, the keyboard;
    // 16 stays 16 in both places.
    const int32_t glyphs = family == -1 ? 1 : family;
    g_GameServices.m_iControllerGlyphs = glyphs;
    // The resources are switched as well as the number above, so the pictures and the family in
    // use agree.
    GetRenderResources().SetControllerGlyphs(game.m_ResourceHandler, glyphs);
    SaveSettings();
  }
  else if (c == "ui_quittodesktop")
    flipAndWrite(config.m_bUiShowQuitToDesktop);
  else if (c == "ui_boot_logos")
    flipAndWrite(config.m_bUiShowBootLogos);
  else if (c == "ui_options")
    flipAndWrite(config.m_bUiShowOptions);
  else
    result.m_bHandled = false;
  return result;
}

// ---- The load test ---------------------------------------------------------------

void CKestrune_PauseMenu::StartLoadTest()
{
  m_lLoadTestLevels.clear();
  m_lLoadTestFailures.clear();
  // Set before the checks, so a start that fails leaves no test running, not even one that was
  // under way.
  m_iLoadTestNext = -1;
  const CLevel* current = CurrentLevel();
  // The list of levels comes from the map's areas, so the test can't start without a map.
  if (!current || !current->m_spMapLevel)
  {
    CKestrune::ShowError("No map available");
    return;
  }
  // The names first: loading a level changes the current level.
  for (CObject* area : current->m_spMapLevel->m_lMapAreas)
    if (area && !GetMapAreaLevelName(*area).empty())
      m_lLoadTestLevels.push_back(GetMapAreaLevelName(*area));
  // The start level is listed without asking whether it exists; the others only when they do.
  // Together they follow the map's levels, where an area without a level name is left out and a
  // level shared by two areas is listed twice.
  for (const char* level : kLoadTestFinish)
    if (strcmp(level, kSaveStartLevel) == 0 || LevelExists(level))
      m_lLoadTestLevels.push_back(level);
  // Set last, once the list is complete: from here IsLoadTestRunning is true and StepLoadTest has
  // work to do.
  m_iLoadTestNext = 0;
}

void CKestrune_PauseMenu::StepLoadTest()
{
  if (m_iLoadTestNext < 0)
    return;
  const size_t count = m_lLoadTestLevels.size();
  const size_t index = static_cast<size_t>(m_iLoadTestNext);
  // The end is noticed one step after the last level: with 40 levels the steps load indices 0 to
  // 39, and the next one logs the totals and sets -1.
  if (index >= count)
  {
    m_iLoadTestNext = -1;
    LogPrintF("Load everything test: %i levels, %i failed", true, static_cast<int>(count),
              static_cast<int>(m_lLoadTestFailures.size()));
    return;
  }
  const std::string& name = m_lLoadTestLevels[index];
  LogPrintF("Load everything test: %s (%i/%i)", true, name.c_str(), static_cast<int>(index + 1),
            static_cast<int>(count));
  GetLevelHandler().LoadLevel(name.c_str(), true, false);
  CLevel* loaded = CurrentLevel();
  // Being loaded is not enough: the current level must also carry the requested name, or a failed
  // load that left the previous level in place would count as a success.
  const bool ok = loaded && loaded->m_sName == name && loaded->GetLoadState() == kResourceLoaded;
  if (!ok)
    m_lLoadTestFailures.push_back(name);
  // The world's levels go again; the finishing levels stay, the last one
  // (the start screen) as the current level.
  const bool finishing =
    std::find_if(std::begin(kLoadTestFinish), std::end(kLoadTestFinish),
                 [&](const char* level) { return name == level; }) != std::end(kLoadTestFinish);
  // After a failure nothing is unloaded, because loaded may then be null or some other level.
  if (ok && !finishing)
    GetLevelHandler().UnloadLevel(*loaded);
  // Moves on after a failure too, so one bad level can't hold up the test.
  ++m_iLoadTestNext;
}

void CKestrune_PauseMenu::DrawLoadTestProgress(std::vector<CImageD3D*>& scratch, CFontBase* font) const
{
  if (m_iLoadTestNext < 0 || !font || m_lLoadTestLevels.empty())
    return;
  // After the last level the counter equals the list's length until the next step ends the test;
  // the limit keeps the last name on screen for that time instead of reading past the end.
  const size_t index = std::min(static_cast<size_t>(m_iLoadTestNext), m_lLoadTestLevels.size() - 1);
  // snprintf cuts a longer line off at 319 characters, so a long level name shortens the progress
  // text.
  char line[320];
  snprintf(line, sizeof(line), "Load everything test: %s (%i/%i)", m_lLoadTestLevels[index].c_str(),
           static_cast<int>(index + 1), static_cast<int>(m_lLoadTestLevels.size()));
  font->DrawText(scratch, line, CVector2{10.0f, 50.0f}, kLoadTestColour, 0.0f, 1.0f);
}

// ---- The version overlay -----------------------------------------------------------

std::string CKestrune_PauseMenu::VersionInfoText()
{
  // Only the demo and test modes are named in front of the version; the other modes add nothing.
  const int32_t mode = g_GameServices.m_iGameMode;
  std::string text = mode == kGameModeDemo ? "Demo Mode     " : mode == kGameModeTest ? "Test Mode     " : "";
  // This file's build time: the one stamp the overlay and its readers share.
  text += "Version:  " __DATE__ ", " __TIME__;
  return text;
}

void CKestrune_PauseMenu::DrawVersionInfo(std::vector<CImageD3D*>& scratch, CFontBase* font, int32_t width,
                                          int32_t height)
{
  if (!font)
    return;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  auto drawRightAligned = [&](const std::string& text, float lift) {
    // The width is measured first because the text is drawn from its left end. With a width of
    // 1280 and a text 200 wide, it starts at 1040 and ends 40 pixels before the edge.
    const float textWidth = font->GetTextWidth(text.c_str(), static_cast<int>(text.size()), 1.0f);
    // The shadow is drawn first and 2 pixels further right and down, so the text drawn next lies
    // on top of it.
    font->DrawText(scratch, text.c_str(), CVector2{w - textWidth - 38.0f, h - 38.0f - lift}, kVersionShadow, 0.0f,
                   1.0f);
    font->DrawText(scratch, text.c_str(), CVector2{w - textWidth - 40.0f, h - 40.0f - lift}, kVersionColour, 0.0f,
                   1.0f);
  };
  if (g_GameServices.m_bShowVersionInfo)
  {
    drawRightAligned(VersionInfoText(), 0.0f);
  }
  // Independent of the version line: the name keeps its place 16 pixels higher even when the
  // version isn't shown, and without a level nothing is drawn.
  if (g_GameServices.m_bShowLevelName)
  {
    if (const CLevel* level = CurrentLevel())
      drawRightAligned(Title(level->m_sName), 16.0f);
  }
}
