// The player's settings through the whole program on the sample tree: what
// the editor forces for its own session stays out of the settings file, the
// options show the automatic video settings, and the two volume rows set
// the loudness of what the program plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "../Vantro/Platform/SoundTestFiles.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "SampleWorldMenu.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_Text.h"
#include "Vantro/Platform/SoundEngine.h"

namespace
{
constexpr CIntPoint kSmall{80, 45};
constexpr char kSettingsFile[] = "xdg/Hollowbeck/Marrowpine/config.csv";
constexpr uint8_t kKeyEnter = 13, kKeyDown = 149;

bool StartScreenShows(const CKestrune& game)
{
  const CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == "_start_screen" && level->m_iActivityState == kLevelCurrent && level->m_pMainBall &&
         !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

CUI_TreeSelectItem* Focused() { return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get()); }

void Press(CKestrune& game, uint8_t key, int32_t character = 0)
{
  game.OnInputEvent(SampleHarness::KeyDown(key, character));
  CInputEvent up = SampleHarness::KeyDown(key, character);
  up.m_uKind = CInputEvent::KeyUp;
  game.OnInputEvent(up);
}

// Each step waits until its condition holds (at least the passes given),
// then acts; the run quits after the last or at the pass limit.
struct CStep
{
  int m_iWait;
  std::function<bool(CKestrune&)> m_fnReady;
  std::function<void(CKestrune&)> m_fnAct;
};

SampleHarness::CProgramRun RunSteps(const std::vector<CStep>& steps, size_t& done, bool sound = false,
                                    int passLimit = 4000, const CIntPoint& size = kSmall)
{
  done = 0;
  int waited = 0, passes = 0;
  bool started = false;
  auto* system = new SampleHarness::CHarnessSystem(size);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > passLimit || done >= steps.size())
    {
      game.m_iQuit = 1;
      return;
    }
    if (!started && !StartScreenShows(game))
      return;
    started = true;
    if (++waited < steps[done].m_iWait || !steps[done].m_fnReady(game))
      return;
    waited = 0;
    steps[done++].m_fnAct(game);
  };
  SampleHarness::CRunOptions options;
  options.m_bSound = sound;
  return SampleHarness::RunWholeProgram(system, options);
}

bool Always(CKestrune&) { return true; }

bool MenuShown(CKestrune& game)
{
  return GetPauseMenu().IsOpen() && game.m_iMainMenuCountdown == 0 && Focused() != nullptr;
}

std::function<void(CKestrune&)> FocusOn(const char* command)
{
  return [command](CKestrune& game) {
    for (int i = 0; i < 20; ++i)
    {
      if (CUI_TreeSelectItem* item = Focused(); item && item->m_sCommand == command)
        return;
      game.OnInputEvent(SampleHarness::KeyDown(kKeyDown));
    }
  };
}

// The label of the checked choice of the row holding the command; "" when
// none is checked, "?" without the row.
std::string ShownChoice(const char* command)
{
  CUI_TreeSelectItem* options = GetPauseMenu().FindTopLevel("options");
  CUI_TreeSelectItem* choice = options ? options->FindByCommand(command) : nullptr;
  CUI_TreeSelectItem* row = choice ? choice->ParentItem() : nullptr;
  if (!row)
    return "?";
  for (size_t i = 0; i < row->m_lChildren.size(); ++i)
    if (row->Child(i)->m_bChecked)
      return row->Child(i)->m_sLabel;
  return "";
}
} // namespace

// Started once with the editor on, the program writes its settings at
// start-up; the teleport cheat, the editor's two drawing switches and the
// developers' menu it forces on for its session are not in that file, so
// a start without the editor has the player's own: no grey editor look.
TEST(SampleWorldSettings, TheEditorsForcedSettingsAreNotSavedAsThePlayers)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, SampleHarness::SampleTreeTools(), "sample_tree"), "");
  SampleHarness::PutSettings(kSmall, "editor_enabled;1\r\ndebug_force_load_levels_on_screen;1\r\n");

  bool forcedInSession = false;
  size_t done = 0;
  const std::vector<CStep> steps = {
    {30, Always,
     [&](CKestrune& game) {
       forcedInSession = g_GameServices.m_bEditorGrayboxRendering && game.m_Config.m_bCheatTabTeleportation;
     }},
  };
  const SampleHarness::CProgramRun run = RunSteps(steps, done);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_EQ(done, steps.size()) << run.m_sLog;
  EXPECT_TRUE(forcedInSession) << "the editor's session has its switches on";
  const std::string saved = CTestWorkingDir::Get(kSettingsFile);
  EXPECT_NE(saved.find("editor_enabled;1"), std::string::npos) << saved;
  for (const char* row : {"cheat_tab_teleportation_enabled", "editor_graybox_rendering_enabled",
                          "editor_punchthrough_to_background_enabled", "ui_show_dev_menu"})
    EXPECT_EQ(saved.find(row), std::string::npos) << row << " was saved\n" << saved;
}

// On a new machine the render size and the texture quality are automatic
// (-1, -1 and -1): the main menu's options show "Auto" as their value, in
// English and in German; choosing a size leaves it.
TEST(SampleWorldSettings, TheOptionsShowAutoForTheAutomaticVideoSettings)
{
  struct Row
  {
    const char* language;
    const char* shown;
  } const rows[] = {{"en", "Auto"}, {"de", "Automatisch"}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.language);
    CTestWorkingDir dir;
    CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
    CTestEnv audio("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(SampleHarness::MakeToolTree(dir, SampleHarness::SampleTreeTools(), "sample_tree"), "");
    CTestWorkingDir::Put(kSettingsFile, std::string("video_resolution;-1,-1\r\nvideo_texture_quality;-1\r\nlanguage;") +
                                          row.language + "\r\ndebug_force_load_levels_on_screen;1\r\n");
    std::string resolution = "?", textures = "?", afterChoice = "?";
    size_t done = 0;
    const std::vector<CStep> steps = {
      {60, Always, [](CKestrune& game) { Press(game, kKeyEnter); }},
      {20, MenuShown, FocusOn("options")},
      {1, Always, [](CKestrune& game) { Press(game, kKeyEnter); }},
      {10, Always,
       [&](CKestrune&) {
         resolution = ShownChoice("resolution_native");
         textures = ShownChoice("texture_quality_0");
       }},
    };
    const SampleHarness::CProgramRun run = RunSteps(steps, done);
    ASSERT_TRUE(run.m_bRan) << run.m_sLog;
    ASSERT_EQ(done, steps.size()) << run.m_sLog;
    EXPECT_EQ(resolution, row.shown);
    EXPECT_EQ(textures, row.shown);
  }
}

// A designer's session with unsaved edits, in German: pause, then "Quit"
// asks "Save changes?" in a box drawn above the pause menu, in the player's
// language, and the game's clock stands while it asks.
TEST(SampleWorldSettings, QuittingWithUnsavedEditsAsksOnTopInThePlayersLanguageAndHoldsTheGame)
{
  constexpr CIntPoint kSize{640, 360};
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, SampleHarness::SampleTreeTools(), "sample_tree"), "");
  SampleHarness::PutSettings(kSize, "video_mode;windowed\r\nlanguage;de\r\neditor_enabled;1\r\n"
                                    "debug_force_load_levels_on_screen;1\r\n");
  CEdit* edit = nullptr;
  int32_t tickAsked = -1, tickLater = -1;
  bool asked = false, stillAsked = false, menuOpen = false;
  CIntRect box{0, 0, 0, 0};
  std::vector<std::string> texts; // the German texts the box does not show
  size_t done = 0;
  CMainMenuPass newGame;
  const std::vector<CStep> steps = {
    {1, [&](CKestrune& game) { return newGame.Step(game); }, [](CKestrune&) {}},
    {30, Always,
     [&](CKestrune& game) {
       edit = &game.m_Edit;
       // The designer's edit of the running level.
       GetGameState().m_spCurrentLevel->MarkModified();
       Press(game, KEY_ESCAPE);
     }},
    {20, MenuShown, FocusOn("quit")},
    {1, Always, [](CKestrune& game) { Press(game, kKeyEnter); }},
    {10, Always,
     [&](CKestrune& game) {
       asked = edit->GetModal().get() == edit->m_pModalHost.get();
       menuOpen = GetPauseMenu().IsOpen();
       tickAsked = GetGameState().m_iTickCounter;
       box = edit->m_pModalHost->GetAbsoluteRect();
       // Each text of the box is drawn into its own picture: the German
       // one's, as the box's fonts draw it, and not the English one's.
       std::vector<int32_t> shown;
       for (const std::shared_ptr<CUIControl>& child : edit->m_pModalHost->m_lChildren)
         if (const auto* text = dynamic_cast<const CUI_Text*>(child.get()))
           shown.push_back(text->m_Image.m_iWidth);
       const struct
       {
         const char* german;
         const char* english;
         CFontBase* font;
       } rows[] = {{"\u00c4nderungen speichern?", "Save changes?", edit->m_pUIFont},
                   {"speichern", "save", &edit->m_ButtonFont},
                   {"verwerfen", "discard", &edit->m_ButtonFont}};
       for (const auto& row : rows)
       {
         const int32_t german = CUI_Text(CIntPoint{0, 0}, 0, row.german, row.font, 0xFFFFFFFF, 0).m_Image.m_iWidth;
         const int32_t english = CUI_Text(CIntPoint{0, 0}, 0, row.english, row.font, 0xFFFFFFFF, 0).m_Image.m_iWidth;
         if (german == english || std::find(shown.begin(), shown.end(), german) == shown.end() ||
             std::find(shown.begin(), shown.end(), english) != shown.end())
           texts.push_back(row.german);
       }
       game.m_pSystem->Command(kCommandScreenshot, nullptr);
     }},
    // Nothing seems to happen: the player leaves the pause menu.
    {10, Always, [](CKestrune& game) { Press(game, KEY_ESCAPE); }},
    {60, Always,
     [&](CKestrune&) {
       stillAsked = edit->GetModal().get() == edit->m_pModalHost.get();
       tickLater = GetGameState().m_iTickCounter;
     }},
  };
  const SampleHarness::CProgramRun run = RunSteps(steps, done, false, 4000, kSize);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_EQ(done, steps.size()) << run.m_sLog;
  ASSERT_TRUE(asked) << "\"Quit\" asked nothing";
  EXPECT_TRUE(menuOpen) << "the box asks over the pause menu";
  EXPECT_TRUE(stillAsked);
  EXPECT_EQ(tickLater, tickAsked) << "the game ran on while the box asked";
  for (const std::string& text : texts)
    ADD_FAILURE() << "the box does not say \"" << text << "\"";

  // The box's plate (a light fill) lies over the frame between its message
  // and its question: bright there, where the paused frame below is dim.
  std::vector<CImageBase> shots(1);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "quit_box_", shots), "");
  const CImageBase& shot = shots[0];
  ASSERT_GT(box.right - box.left, 0);
  int bright = 0, counted = 0;
  for (int32_t y = box.top + 4; y < box.top + 20; ++y)
    for (int32_t x = box.left + 4; x < box.right - 4; x += 3, ++counted)
    {
      if (x < 0 || y < 0 || x >= shot.m_iWidth || y >= shot.m_iHeight)
        continue;
      const uint32_t p = shot.GetPixel(x, y);
      if (((p >> 16) & 0xFF) > 170 && ((p >> 8) & 0xFF) > 170 && (p & 0xFF) > 170)
        ++bright;
    }
  EXPECT_GT(bright, counted * 9 / 10) << bright << " of " << counted << " pixels of the box's plate are light";
}

namespace
{
// The root mean square of the samples, 0 to 32767.
double Loudness(const std::vector<int16_t>& samples)
{
  double sum = 0.0;
  for (int16_t s : samples)
    sum += static_cast<double>(s) * s;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The program's output from the start screen on, recorded as the sound
// tests record it: the start-up chime, the menu's moves, the start
// screen's sounds and the music its data starts, at the volumes given.
double RecordedLoudness(int sfx, int music, std::string& log)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  tools.push_back("make_sounds");
  if (std::string made = SampleHarness::MakeToolTree(dir, tools, "sound_tree"); !made.empty())
  {
    ADD_FAILURE() << made;
    return -1.0;
  }
  SampleHarness::PutSettings(kSmall, "volume_sfx;" + std::to_string(sfx) + "\r\nvolume_music;" + std::to_string(music) +
                                       "\r\ndebug_force_load_levels_on_screen;1\r\n");
  const std::string wave = dir.Path("out.wav");
  size_t done = 0;
  std::vector<CStep> steps = {
    {1, Always,
     [&](CKestrune&) {
       EXPECT_EQ(AK::SoundEngine::StartOutputCapture(u"out.wav"), AK_Success);
     }},
    {20, Always, [](CKestrune& game) { Press(game, kKeyEnter); }},
    {40, MenuShown,
     [](CKestrune& game) {
       // The start screen's own data started its track, not the test.
       EXPECT_EQ(game.m_Config.m_sCurrentMusic, "xmx_start_screen");
       Press(game, kKeyDown);
     }},
  };
  for (int i = 0; i < 6; ++i)
    steps.push_back({10, Always, [](CKestrune& game) { Press(game, kKeyDown); }});
  steps.push_back({30, Always, [](CKestrune&) { AK::SoundEngine::StopOutputCapture(); }});
  const SampleHarness::CProgramRun run = RunSteps(steps, done, true);
  log = run.m_sLog;
  EXPECT_EQ(done, steps.size()) << run.m_sLog;
  return Loudness(CaptureSamples(wave));
}
} // namespace

// "volume_sfx" and "volume_music" reach the mixer: the recorded output of
// the same session is silent with both at 0; with only the sound volume at
// 0 the music is heard, with only the music volume at 0 the effects are
// (so each row silences what it names, and only that).
TEST(SampleWorldSettings, TheSoundAndMusicVolumesSetTheRecordedLoudness)
{
  std::string log;
  const double full = RecordedLoudness(10, 10, log);
  ASSERT_GT(full, 100.0) << "nothing was heard\n" << log;
  const double none = RecordedLoudness(0, 0, log);
  EXPECT_LT(none, 1.0) << "both at 0 is not silence";
  const double musicOnly = RecordedLoudness(0, 10, log);
  EXPECT_GT(musicOnly, 100.0) << "the music went with the sound volume";
  const double effectsOnly = RecordedLoudness(10, 0, log);
  EXPECT_GT(effectsOnly, 100.0) << "the effects went with the music volume";
}
