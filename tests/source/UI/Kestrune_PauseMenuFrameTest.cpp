// The game's menus in the real frame: the whole program on the sample tree,
// headless, opens on the press-start prompt over the live start screen,
// starts a game through the main menu, pauses on Escape and shows the pause
// menu over the dimmed start screen, then the sound page, the main menu and
// a save-slot page,
// each taken by the engine's own screenshot path; and an open menu drawn
// frame after frame allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestEnv.h"
#include "../../Vantro/ThreadAllocations.h"
#include "../SampleWorldHarness.h"
#include "../SampleWorldMenu.h"
#include "../TestMonitor.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_Render.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
namespace fs = std::filesystem;

constexpr CIntPoint kShotSize{640, 360};

// The sample tree with everything the start screen and the menus draw,
// made once for the same data and tools. Empty when it is there.
std::string MakeMenuTree(const CTestWorkingDir& dir)
{
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  for (const char* tool : {"make_ui_art", "make_menu_art"})
    tools.push_back(tool);
  if (std::string failed = SampleHarness::MakeToolTree(dir, tools, "menu_tree"); !failed.empty())
    return failed;
  SampleHarness::PutSettings(kShotSize, "debug_force_load_levels_on_screen;1\r\n");
  return "";
}

// The program's loop with a look at the game before each frame is drawn
// and after the game's own capture of it.
using CMenuShotSystem = SampleHarness::CHarnessSystem;
using SampleHarness::KeyDown;

bool StartScreenRunning(const CKestrune& game)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == "_start_screen" && level->m_iActivityState == kLevelCurrent &&
         level->m_pMainBall && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

CUI_TreeSelectItem* Focused()
{
  return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get());
}

// One screenshot with the rectangles of the shown level's entries.
struct CMenuShot
{
  std::string m_sName;
  CImageBase m_Image;
  std::vector<CIntRect> m_lEntries;
  CIntRect m_Alternatives{0, 0, 0, 0}; // the focused choice row's, when it has them
};

int WhiteIn(const CImageBase& image, const CIntRect& r)
{
  int count = 0;
  for (int y = std::max(r.top, 0); y < std::min(r.bottom, image.m_iHeight); ++y)
    for (int x = std::max(r.left, 0); x < std::min(r.right, image.m_iWidth); ++x)
    {
      const uint32_t c = image.GetPixel(x, y);
      count += ((c >> 16) & 0xFF) > 215 && ((c >> 8) & 0xFF) > 215 && (c & 0xFF) > 215 ? 1 : 0;
    }
  return count;
}

float MeanLuma(const CImageBase& image)
{
  double sum = 0.0;
  for (int y = 0; y < image.m_iHeight; y += 2)
    for (int x = 0; x < image.m_iWidth; x += 2)
    {
      const uint32_t c = image.GetPixel(x, y);
      sum += 0.30 * ((c >> 16) & 0xFF) + 0.59 * ((c >> 8) & 0xFF) + 0.11 * (c & 0xFF);
    }
  return static_cast<float>(sum / ((image.m_iWidth / 2) * (image.m_iHeight / 2)));
}

// The spread (standard deviation) of the brightness over the frame.
float LumaSpread(const CImageBase& image)
{
  double sum = 0.0, squares = 0.0;
  int count = 0;
  for (int y = 0; y < image.m_iHeight; y += 2)
    for (int x = 0; x < image.m_iWidth; x += 2, ++count)
    {
      const uint32_t c = image.GetPixel(x, y);
      const double v = 0.30 * ((c >> 16) & 0xFF) + 0.59 * ((c >> 8) & 0xFF) + 0.11 * (c & 0xFF);
      sum += v;
      squares += v * v;
    }
  const double mean = sum / std::max(count, 1);
  return static_cast<float>(std::sqrt(std::max(0.0, squares / std::max(count, 1) - mean * mean)));
}
} // namespace

// The press-start prompt pulsing where the layout puts it over the live,
// undimmed start screen; confirm into a new game; the start screen at
// rest, then Escape: the pause menu over the dimmed
// frame; the options' sound page with its volume squares; "Exit to main
// menu" brings the main menu over the reloaded start screen, and its first
// entry opens the slots, the first slot its page. Every entry of the shown
// level is drawn as white letters in its place, and the frame behind is
// dark.
TEST(PauseMenuScreenshot, ThePressStartPromptThePauseMenuTheSoundPageTheMainMenuAndASlotPageAreDrawnInTheRealFrame)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeMenuTree(dir), "");

  // The script of the run: after how many passes what is pressed or shot.
  struct CStep
  {
    int m_iWait;
    std::function<void(CKestrune&)> m_fnAct;
  };
  const std::vector<std::string> names = {"pressstart", "plain", "pause", "sound", "main", "slot"};
  std::vector<std::string> shotNames;
  auto shoot = [&](const char* name) {
    return [&, name](CKestrune& game) {
      shotNames.push_back(name);
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
    };
  };
  auto press = [](uint8_t key, int32_t character = 0) {
    return [key, character](CKestrune& game) { game.OnInputEvent(KeyDown(key, character)); };
  };
  auto downTo = [](const char* commandOrLabel) {
    return [commandOrLabel](CKestrune& game) {
      for (int i = 0; i < 20; ++i)
      {
        CUI_TreeSelectItem* item = Focused();
        if (item && (item->m_sCommand == commandOrLabel || item->m_sLabel == GetFrameServices().GetUiText(commandOrLabel)))
          return;
        game.OnInputEvent(KeyDown(149));
      }
    };
  };
  // The press-start prompt's rectangle as the layout places it, at the
  // pulse's middle scale, when the shot is taken.
  CIntRect prompt{0, 0, 0, 0};
  auto shootPrompt = [&](CKestrune& game) {
    const CImageD3D& image = GetPauseMenu().m_PressStartImage;
    const float w = static_cast<float>(kShotSize.x), h = static_cast<float>(kShotSize.y);
    const float scale = h / 1080.0f * 1.47f;
    const float pw = static_cast<float>(image.m_iWidth) * scale, ph = static_cast<float>(image.m_iHeight) * scale;
    prompt = CIntRect{static_cast<int>(0.58f * w - pw / 2.0f), static_cast<int>(0.9f * h - ph / 2.0f),
                      static_cast<int>(0.58f * w + pw / 2.0f), static_cast<int>(0.9f * h + ph / 2.0f)};
    shoot("pressstart")(game);
  };
  CMainMenuPass menu;
  constexpr size_t kIntoGameStep = 1;
  const std::vector<CStep> steps = {
    {60, shootPrompt},
    // Held until the confirm key has passed the menu into a new game.
    {1, [](CKestrune&) {}},
    {60, shoot("plain")},
    {1, press(27)},
    {30, shoot("pause")},
    {1, downTo("options")},
    {1, press(13)},
    {1, downTo("ui_sound_volume")},
    {20, shoot("sound")},
    {1, press(27)},
    {1, downTo("quittomain")},
    {1, press(13)},
    {90, shoot("main")},
    {1, press(13)},
    {1, press(13)},
    {20, shoot("slot")},
  };
  size_t step = 0;
  int waited = 0, allPasses = 0;
  bool started = false;
  std::deque<CMenuShot> shots;
  CMenuShotSystem* system = new CMenuShotSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000 || step >= steps.size() + 3)
      game.m_iQuit = 1;
    if (!started && !StartScreenRunning(game))
      return;
    started = true;
    if (step >= steps.size())
    {
      ++step;
      return;
    }
    if (++waited < steps[step].m_iWait)
      return;
    if (step == kIntoGameStep && !menu.Step(game))
      return;
    waited = 0;
    steps[step++].m_fnAct(game);
  };
  system->m_fnCaptured = [&](CKestrune&, bool screenshot) {
    if (!screenshot)
      return;
    CMenuShot& shot = shots.emplace_back();
    shot.m_sName = shotNames.empty() ? "" : shotNames.back();
    CUI_TreeSelectItem* focused = Focused();
    CUI_TreeSelectItem* level = focused ? focused->ParentItem() : nullptr;
    if (!level && focused && focused->IsTopLevel())
      level = GetPauseMenu().m_Menu.RootItem();
    for (size_t i = 0; level && GetPauseMenu().IsOpen() && i < level->m_lChildren.size(); ++i)
      if (!level->Child(i)->m_bDisabled && !level->Child(i)->m_sLabel.empty())
        shot.m_lEntries.push_back(level->Child(i)->GetAbsoluteRect());
    if (focused && focused->m_bChoiceRow && focused->HasChildren())
    {
      shot.m_Alternatives = focused->Child(0)->GetAbsoluteRect();
      shot.m_Alternatives.right = focused->Child(focused->m_lChildren.size() - 1)->GetAbsoluteRect().right;
    }
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  const bool ran = run.m_bRan;
  const std::string& log = run.m_sLog;
  ASSERT_TRUE(ran) << log;
  ASSERT_EQ(shots.size(), names.size()) << log;

  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), shots.size());
  const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS");
  for (size_t i = 0; i < files.size(); ++i)
  {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(shots[i].m_sName, names[i]);
    if (keep && keep[0])
      fs::copy_file(dir.Path(files[i]), fs::path(keep) / ("menu_" + names[i] + ".png"), fs::copy_options::overwrite_existing);
    CByteArray bytes;
    ASSERT_TRUE(FileReadAll(files[i].c_str(), bytes));
    ASSERT_TRUE(DecodePng(shots[i].m_Image, bytes, ImageFlag_KeepPixels, nullptr));
    ASSERT_EQ(shots[i].m_Image.m_iWidth, kShotSize.x);
    ASSERT_EQ(shots[i].m_Image.m_iHeight, kShotSize.y);
  }

  // The press-start screen: the prompt's letters where the layout puts
  // them, over the start screen at full brightness, and a frame with detail.
  const CMenuShot& first = shots[0];
  const float plain = MeanLuma(shots[1].m_Image);
  {
    SCOPED_TRACE("pressstart");
    EXPECT_TRUE(first.m_lEntries.empty()) << "the press-start entry shows no label";
    ASSERT_GT(prompt.right - prompt.left, 40) << "no prompt text was rendered";
    ASSERT_GT(prompt.bottom - prompt.top, 8);
    EXPECT_GT(prompt.left, 0);
    EXPECT_LT(prompt.right, kShotSize.x);
    EXPECT_LT(prompt.bottom, kShotSize.y);
    const int inPrompt = WhiteIn(first.m_Image, prompt);
    EXPECT_GT(inPrompt, WhiteIn(shots[1].m_Image, prompt) + 40) << "the prompt is not drawn in its place";
    // The same box over the frame's upper half gains no letters.
    const int height = prompt.bottom - prompt.top;
    const CIntRect above{prompt.left, prompt.top - 3 * height, prompt.right, prompt.top - 2 * height};
    EXPECT_LT(WhiteIn(first.m_Image, above), WhiteIn(shots[1].m_Image, above) + 10 + inPrompt / 10);
    EXPECT_GT(MeanLuma(first.m_Image), plain * 0.8f) << "the start screen behind the prompt is dimmed";
    EXPECT_GT(LumaSpread(first.m_Image), 12.0f) << "the frame is flat";
  }
  EXPECT_TRUE(shots[1].m_lEntries.empty()) << "no menu before Escape";
  for (size_t i = 2; i < shots.size(); ++i)
  {
    SCOPED_TRACE(names[i]);
    const CMenuShot& shot = shots[i];
    ASSERT_GE(shot.m_lEntries.size(), 2u) << "the menu is not open";
    EXPECT_LT(MeanLuma(shot.m_Image), plain * 0.6f) << "the frame behind the menu is not dimmed";
    for (const CIntRect& entry : shot.m_lEntries)
      EXPECT_GT(WhiteIn(shot.m_Image, entry), 15)
        << "no label drawn at " << entry.left << "," << entry.top << "-" << entry.right << "," << entry.bottom;
    // Nothing white far right of the entries (a focused label grows by 40
    // percent) but a choice row's alternatives.
    int right = 0;
    for (const CIntRect& entry : shot.m_lEntries)
      right = std::max(right, entry.left + (entry.right - entry.left) * 3 / 2);
    CIntRect beyond{right + 4, 0, kShotSize.x, kShotSize.y};
    if (shot.m_Alternatives.right > shot.m_Alternatives.left)
      beyond.left = shot.m_Alternatives.right + 4;
    EXPECT_LT(WhiteIn(shot.m_Image, beyond), 10);
  }
  // The sound page shows the focused row's eleven volume squares.
  const CMenuShot& sound = shots[3];
  ASSERT_GT(sound.m_Alternatives.right, sound.m_Alternatives.left);
  EXPECT_GT(WhiteIn(sound.m_Image, sound.m_Alternatives), 11 * 9) << "the volume squares are not drawn";
  EXPECT_EQ(log.find("Failed to load font_tt 'menu'"), std::string::npos) << "the menu face is there";
}

// The pause menu open on its sound row, drawn frame after frame with its
// dim fade and highlight fades running, takes nothing from the heap.
TEST(PauseMenuIdle, OneHundredFramesOfAnOpenPauseMenuAllocateNothing)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "allocations are not counted under a sanitizer";
  ASSERT_TRUE(TestRendererUp());
  CFontTT font;
  {
    std::vector<uint8_t> face;
    if (FILE* file = fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb"))
    {
      for (int c; (c = fgetc(file)) != EOF;)
        face.push_back(static_cast<uint8_t>(c));
      fclose(file);
    }
    ASSERT_FALSE(face.empty());
    CByteArray bytes;
    bytes.Allocate(static_cast<int>(face.size()));
    std::copy(face.begin(), face.end(), bytes.Data());
    ASSERT_TRUE(font.OpenFace(std::move(bytes)));
  }
  struct CRestoreSystem
  {
    CSystemBase* m_pOuter = g_pSystem;
    ~CRestoreSystem() { g_pSystem = m_pOuter; }
  } restore;
  CSystemBase system;
  system.m_Sound.m_bSoundOff = 1;
  system.TakeApplication(new CApp(&system));
  std::atomic<int32_t>& frame = system.GetApplication()->m_iFrameCounter;
  CTestWorkingDir dir;

  CKestrune_PauseMenu& menu = GetPauseMenu();
  menu.m_Menu.m_pFont = &font;
  menu.OpenPauseMenu();
  ASSERT_TRUE(menu.IsOpen());
  CUI_TreeSelectItem* options = menu.FindTopLevel("options");
  ASSERT_NE(options, nullptr);
  options->ExpandAndFocusFirst();
  CUI_TreeSelectItem* sound = nullptr;
  for (size_t i = 0; i < options->m_lChildren.size() && !sound; ++i)
    if (options->Child(i)->m_sLabel == GetFrameServices().GetUiText("ui_sound_volume"))
      sound = options->Child(i);
  ASSERT_NE(sound, nullptr);
  sound->SetFocus();

  CImageD3D target;
  MakeTarget(target, 640, 360);
  std::vector<CImageD3D*> scratch;
  auto draw = [&] {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF203040);
    GetKestruneUI().Render(scratch);
    menu.Render(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    ++frame;
  };
  for (int i = 0; i < 3; ++i)
    draw();
  // The dim fade runs again and the row's alternatives change their fades.
  menu.Close();
  menu.OpenPauseMenu();
  options = menu.FindTopLevel("options");
  options->ExpandAndFocusFirst();
  for (size_t i = 0; i < options->m_lChildren.size(); ++i)
    if (options->Child(i)->m_sLabel == GetFrameServices().GetUiText("ui_sound_volume"))
      options->Child(i)->SetFocus();
  for (int i = 0; i < 3; ++i)
    draw();
  StartCountingAllocations();
  for (int i = 0; i < 100; ++i)
    draw();
  const size_t count = StopCountingAllocations();
  EXPECT_EQ(count, 0u) << DescribeCountedAllocations();
  EXPECT_EQ(menu.DimValueNow(), kFixedOne);
  menu.Close();
  menu.m_Menu.m_pFont = nullptr;
}
