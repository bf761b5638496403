// The whole program, headless at 640 x 360, on a small level in the sample
// tree our tools make: the time of one pass of the platform loop (update,
// drawing and present, unpaced; the median of the counted passes) with the
// level alone, with the main menu open over it,
// and with the HUD showing the fruit counter, the saving indicator and an
// area banner; then the time from the "slot_load_0" command (what
// "ui_continue" leads to) to the first played frame of the loaded level.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "SampleBench.h"
#include "UI/Kestrune_Hud.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUpPasses = 20;
constexpr int kCountedPasses = 40;
constexpr int kLoads = 5;
// The program starts on this level, put in place of the sample start screen.
constexpr char kLevel[] = "_start_screen";
constexpr char kLevelText[] = R"({
  "objects": [
    {"type": "levelinfo", "id": 1},
    {"type": "camera_bound", "id": 2, "pos": "0,0", "size": "640,360", "default": 1},
    {"type": "ball_spawner", "id": 3, "pos": "-160,-80", "default": 1},
    {"type": "circle", "id": 4, "pos": "-160,40", "radius": 60},
    {"type": "circle", "id": 5, "pos": "-60,60", "radius": 60},
    {"type": "circle", "id": 6, "pos": "60,80", "radius": 60},
    {"type": "special_checkpoint", "id": 7, "pos": "160,20"}
  ]
})";

bool Running(const CKestrune& game)
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == kLevel && level->m_iActivityState == kLevelCurrent && level->m_pMainBall &&
         !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

enum EPhase
{
  Phase_Level,
  Phase_Menu,
  Phase_Hud,
  Phase_Load,
  Phase_Done
};

struct CFigures
{
  std::vector<double> m_alPasses[3]; // level, menu, HUD
  std::vector<double> m_lLoads;           // command to first played frame
  bool m_bMenuOpen = false;
  bool m_bHudShown = false;
};
CFigures g_Figures;

class CMenuHudSystem : public CSystem_DirectX
{
public:
  CIntPoint GetMonitorSize() override { return CIntPoint{640, 360}; }
  void RenderFrame() override
  {
    CKestrune* game = static_cast<CKestrune*>(m_pApp);
    if (game && ++m_iAllPasses > 4000)
    {
      fprintf(stderr, "stopped in phase %d\n", m_iPhase);
      game->m_iQuit = 1;
    }
    const Clock::time_point now = Clock::now();
    if (m_bCounting)
      g_Figures.m_alPasses[m_iPhase].push_back(std::chrono::duration<double>(now - m_LastPass).count());
    m_LastPass = now;
    m_bCounting = false;
    if (game && m_iPhase != Phase_Done)
      Watch(*game);
    m_FramePacer.m_iFrame = 0;
    CSystem_DirectX::RenderFrame();
  }

private:
  void ShowHud(CKestrune& game)
  {
    GetProgress().m_bFoundFirstFruit = true;
    GetProgress().m_iFruit = 88;
    game.m_Config.m_iSavingIndicatorFrame = game.m_iFrameCounter.load();
    GetHud().m_Banner.Set("Whisper Forest", "", m_iBannerStart);
  }

  // The main menu proper, past the press-start screen.
  static bool MainMenuShown()
  {
    CKestrune_PauseMenu& menu = GetPauseMenu();
    return menu.IsOpen() && !menu.FindTopLevel("press_start");
  }
  // Opens the menu, or confirms its press-start screen as a key would.
  static void AskForMainMenu(const CKestrune& game)
  {
    CKestrune_PauseMenu& menu = GetPauseMenu();
    if (!menu.IsOpen())
      menu.OpenMainMenu(nullptr);
    else if (CUI_TreeSelectItem* press = menu.FindTopLevel("press_start"); press && game.m_iMainMenuCountdown == 0)
      menu.RunMenuCommand(*press);
  }

  void Watch(CKestrune& game)
  {
    if (m_iPhase == Phase_Load)
    {
      WatchLoads(game);
      return;
    }
    if (m_iPhase == Phase_Menu && !MainMenuShown())
    {
      AskForMainMenu(game);
      return;
    }
    if (m_iPasses == 0 && !Running(game))
      return;
    if (m_iPhase == Phase_Hud)
      ShowHud(game);
    ++m_iPasses;
    m_bCounting = m_iPasses > kWarmUpPasses && m_iPasses <= kWarmUpPasses + kCountedPasses;
    if (m_iPasses <= kWarmUpPasses + kCountedPasses)
      return;
    m_iPasses = 0;
    CKestrune_PauseMenu& menu = GetPauseMenu();
    if (m_iPhase == Phase_Level)
    {
      AskForMainMenu(game);
      m_iPhase = Phase_Menu;
      return;
    }
    if (m_iPhase == Phase_Menu)
    {
      g_Figures.m_bMenuOpen = MainMenuShown();
      menu.LeaveMenu();
      m_iBannerStart = game.m_iFrameCounter.load();
      m_iPhase = Phase_Hud;
      return;
    }
    g_Figures.m_bHudShown = GetHud().m_Banner.IsShown() && game.m_Config.m_iSavingIndicatorFrame > 0;
    // The slot the loads read: the game, started as "Start game" starts
    // it, saved where it stands.
    CSaveState& save = GetGameState().m_SaveState;
    save.StartPlayClock();
    save.SaveProgress(nullptr);
    save.Join();
    m_iPhase = Phase_Load;
  }

  // The menu opened over the level, then "ui_continue", slot 0 and its load
  // entry; timed from the command until the level plays again.
  void WatchLoads(CKestrune& game)
  {
    CKestrune_PauseMenu& menu = GetPauseMenu();
    if (m_bLoading)
    {
      if (!Running(game))
        return;
      g_Figures.m_lLoads.push_back(std::chrono::duration<double>(Clock::now() - m_LoadStart).count());
      m_bLoading = false;
      if (static_cast<int>(g_Figures.m_lLoads.size()) == kLoads)
      {
        m_iPhase = Phase_Done;
        game.m_iQuit = 1;
      }
      return;
    }
    if (!MainMenuShown())
    {
      AskForMainMenu(game);
      return;
    }
    CUI_TreeSelectItem* root = menu.m_Menu.RootItem();
    CUI_TreeSelectItem* start = root ? root->Child(0) : nullptr;
    CUI_TreeSelectItem* slot = start ? start->Child(0) : nullptr;
    CUI_TreeSelectItem* load = slot ? slot->Child(0) : nullptr;
    if (!load || load->m_sCommand != "slot_load_0")
    {
      fprintf(stderr, "the main menu offers no \"slot_load_0\" under its first entry (%s, %s, %s)\n",
              start ? start->m_sLabel.c_str() : "-", slot ? slot->m_sCommand.c_str() : "-",
              load ? load->m_sCommand.c_str() : "-");
      m_iPhase = Phase_Done;
      game.m_iQuit = 1;
      return;
    }
    m_LoadStart = Clock::now();
    m_bLoading = true;
    menu.RunMenuCommand(*load);
  }

  int m_iAllPasses = 0;
  int m_iPhase = Phase_Level;
  int m_iPasses = 0;
  int32_t m_iBannerStart = 0;
  bool m_bCounting = false;
  Clock::time_point m_LastPass;
  bool m_bLoading = false;
  Clock::time_point m_LoadStart;
};

// The complete sample tree as the run command makes it, every picture,
// sound and effect the menus, the HUD and the start-up ask for there, with
// the small level in place of the start screen.
bool RunProgram()
{
  const fs::path folder = MakeCompleteSampleTree("menu_hud_bench");
  if (folder.empty())
    return false;
  std::ofstream(folder / "data/levels" / kLevel / "level.json", std::ios::binary | std::ios::trunc) << kLevelText;
  fs::create_directories(folder / "xdg/Hollowbeck/Marrowpine");
  std::ofstream(folder / "xdg/Hollowbeck/Marrowpine/config.csv", std::ios::binary)
    << "video_resolution;640,360\nui_show_boot_logos;0\n";
  return RunProgramIn<CMenuHudSystem>(folder);
}

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (FindSampleData("_start_screen").empty() || !RunProgram() || g_Figures.m_alPasses[2].empty() ||
      static_cast<int>(g_Figures.m_lLoads.size()) != kLoads)
  {
    fprintf(stderr, "the program did not run its menu, HUD and slot loads\n");
    return 1;
  }
  benchmark::RegisterBenchmark("BM_MenuHud/LevelPass", BM_TimedPasses, &g_Figures.m_alPasses[0])
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_MenuHud/MainMenuPass", BM_TimedPasses, &g_Figures.m_alPasses[1])
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_MenuHud/HudPass", BM_TimedPasses, &g_Figures.m_alPasses[2])
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_MenuHud/SlotLoadToFirstPlayedFrame", BM_TimedPasses, &g_Figures.m_lLoads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printf("640 x 360, median of %d unpaced passes: %.3f ms on the level alone, %.3f ms with the main menu open%s, "
         "%.3f ms with the fruit counter, saving indicator and banner%s\n",
         kCountedPasses, Median(g_Figures.m_alPasses[0]) * 1e3, Median(g_Figures.m_alPasses[1]) * 1e3,
         g_Figures.m_bMenuOpen ? "" : " (it did not stay open)", Median(g_Figures.m_alPasses[2]) * 1e3,
         g_Figures.m_bHudShown ? "" : " (not all shown)");
  printf("\"slot_load_0\" to the first played frame: median %.1f ms of %d loads\n", Median(g_Figures.m_lLoads) * 1e3,
         kLoads);
  return g_Figures.m_bMenuOpen && g_Figures.m_bHudShown ? 0 : 1;
}
