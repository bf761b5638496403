// The whole program on a fresh copy of the sample tree, its frames taken by
// the engine's own screenshot path: the button prompts' glyphs, the art our
// render tool draws for the keys and for the pad, sit in the frame where the
// layout puts them over the drawn world, and nowhere else; and the front
// end's cover takes the world's place once it has stood 30 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestEnv.h"
#include "../SampleWorldHarness.h"
#include "../SampleWorldMenu.h"
#include "../TestMonitor.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_Render.h"
#include "Kestrune_RenderResources.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_DirectX.h"

namespace
{
namespace fs = std::filesystem;

// Small enough for the software driver, large enough for the glyphs: at
// 540 lines a 1080-line length is halved.
constexpr CIntPoint kRenderSize{960, 540};

// The level files, shaders and texts of the sample tree, with the fonts, the
// editor's icons (which tell the program it found its data) and the
// render tool's glyphs drawn into it.
std::string MakeTree(const CTestWorkingDir& dir)
{
  if (std::string failed = SampleHarness::MakeFreshTree(dir, {"make_edit_icons", "make_fonts", "make_render_art"});
      !failed.empty())
    return failed;
  SampleHarness::PutSettings(kRenderSize);
  return "";
}

// The program's loop; after each pass's update, before its frame is drawn,
// the test acts as a player would.
using CPromptSystem = SampleHarness::CHarnessSystem;

CInputEvent PadButtons(uint8_t kind, uint32_t buttons)
{
  CInputEvent event;
  event.m_uDevice = 1;
  event.m_uKind = kind;
  event.m_uButtons = buttons;
  return event;
}

using SampleHarness::KeyDown;

int Channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFFu); }
int Distance(uint32_t a, uint32_t b)
{
  int d = 0;
  for (int shift : {0, 8, 16})
    d = std::max(d, std::abs(Channel(a, shift) - Channel(b, shift)));
  return d;
}

// R(v) of the layout: a 1080-line length at the frame's height.
int R(float v) { return static_cast<int>(std::lround(v * static_cast<float>(kRenderSize.y) / 1080.0f)); }

struct CPlaced
{
  const char* m_pGlyph; // the picture under data/
  int m_iX, m_iY;       // its centre in the frame
};

std::unique_ptr<CImageBase> ReadPicture(const std::string& path)
{
  auto image = std::make_unique<CImageBase>();
  CByteArray bytes;
  if (FileReadAll(path.c_str(), bytes))
    DecodePng(*image, bytes, ImageFlag_KeepPixels, nullptr);
  return image;
}

// Each glyph where the layout puts it, at its size times the frame's scale:
// inside, the frame shows the glyph's own colours where its picture is
// solid; outside every glyph the frame is the world's frame without
// prompts.
void ExpectGlyphs(const CImageBase& frame, const CImageBase& without, const std::vector<CPlaced>& placed)
{
  ASSERT_EQ(frame.m_iWidth, kRenderSize.x);
  ASSERT_EQ(frame.m_iHeight, kRenderSize.y);
  const float f = static_cast<float>(kRenderSize.y) / 1080.0f;
  std::vector<CIntRect> boxes;
  for (const CPlaced& glyph : placed)
  {
    SCOPED_TRACE(glyph.m_pGlyph);
    const std::unique_ptr<CImageBase> picture = ReadPicture(std::string("data/") + glyph.m_pGlyph + ".png");
    const CImageBase& art = *picture;
    ASSERT_GT(art.m_iWidth, 0);
    const float left = static_cast<float>(glyph.m_iX) - 0.5f * f * static_cast<float>(art.m_iWidth);
    const float top = static_cast<float>(glyph.m_iY) - 0.5f * f * static_cast<float>(art.m_iHeight);
    boxes.push_back(CIntRect{static_cast<int>(std::floor(left)) - 2, static_cast<int>(std::floor(top)) - 2,
                             static_cast<int>(std::ceil(left + f * art.m_iWidth)) + 2,
                             static_cast<int>(std::ceil(top + f * art.m_iHeight)) + 2});
    int checked = 0, matched = 0, changed = 0;
    for (int y = static_cast<int>(top) + 1; y < static_cast<int>(top + f * art.m_iHeight) - 1; ++y)
      for (int x = static_cast<int>(left) + 1; x < static_cast<int>(left + f * art.m_iWidth) - 1; ++x)
      {
        changed += Distance(frame.GetPixel(x, y), without.GetPixel(x, y)) > 24 ? 1 : 0;
        // The texels the pixel covers (the glyph is drawn smaller than its
        // picture), all solid with a solid ring round them: their mean.
        const int u0 = static_cast<int>(std::floor((static_cast<float>(x) - left) / f));
        const int v0 = static_cast<int>(std::floor((static_cast<float>(y) - top) / f));
        const int u1 = static_cast<int>(std::ceil((static_cast<float>(x) + 1.0f - left) / f));
        const int v1 = static_cast<int>(std::ceil((static_cast<float>(y) + 1.0f - top) / f));
        if (u0 < 1 || v0 < 1 || u1 >= art.m_iWidth || v1 >= art.m_iHeight)
          continue;
        bool solid = true;
        int sum[3] = {0, 0, 0}, count = 0;
        for (int v = v0 - 1; v <= v1 && solid; ++v)
          for (int u = u0 - 1; u <= u1 && solid; ++u)
          {
            const uint32_t texel = art.GetPixel(u, v);
            solid = (texel >> 24) == 0xFF;
            if (u >= u0 && u < u1 && v >= v0 && v < v1)
            {
              for (int c = 0; c < 3; ++c)
                sum[c] += Channel(texel, 8 * c);
              ++count;
            }
          }
        if (!solid || count == 0)
          continue;
        const uint32_t mean = 0xFF000000u | static_cast<uint32_t>(sum[2] / count) << 16 |
                              static_cast<uint32_t>(sum[1] / count) << 8 | static_cast<uint32_t>(sum[0] / count);
        ++checked;
        matched += Distance(frame.GetPixel(x, y), mean) <= 24 ? 1 : 0;
      }
    EXPECT_GE(checked, 12) << "too few solid texels to compare";
    EXPECT_GE(matched * 10, checked * 9) << matched << " of " << checked << " pixels show the glyph's colours";
    const int area = static_cast<int>(f * art.m_iWidth * f * art.m_iHeight);
    EXPECT_GT(changed * 2, area) << "the glyph hardly changes the frame";
  }
  int strays = 0;
  for (int y = 0; y < frame.m_iHeight; ++y)
    for (int x = 0; x < frame.m_iWidth; ++x)
    {
      const bool inside = std::any_of(boxes.begin(), boxes.end(), [&](const CIntRect& b) {
        return x >= b.left && x < b.right && y >= b.top && y < b.bottom;
      });
      if (!inside && Distance(frame.GetPixel(x, y), without.GetPixel(x, y)) > 3)
        ++strays;
    }
  EXPECT_EQ(strays, 0) << "the frame changed outside the glyphs";
}
} // namespace

// The start screen paused (so that its frames stand still) with four
// prompts: use and back in the bottom-right column, map input-only and the
// inventory in the bottom-left one. A pad's back press turns the glyphs to
// the pad's and is taken by the back prompt; a key's use press turns them
// to the keys' and is taken by the use prompt. Then the prompts go and the
// front end's cover goes up: the world is still drawn while it is fresh and
// a red quad stands in its place from the 30th frame.
TEST(ButtonPromptsFrame, TheRunningProgramDrawsTheKeysAndThePadsGlyphsWhereTheLayoutPutsThemAndNowhereElse)
{
  const std::string program = std::string(VANTRO_TOOLS_DIR) + "/make_render_art";
  if (!fs::exists(program))
    GTEST_SKIP() << "the tools are not built beside the tests";
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv video("SDL_VIDEODRIVER", "offscreen");
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  ASSERT_EQ(MakeTree(dir), "");

  std::map<int32_t, int> presses;
  auto press = [](void* counts, int32_t value) { ++(*static_cast<std::map<int32_t, int>*>(counts))[value]; };
  struct CPrompt
  {
    int32_t m_iPlacement, m_iAction;
  };
  const CPrompt prompts[] = {{SystemButton_BottomRight, ACTION_USE},
                            {SystemButton_InputOnly, ACTION_MAP},
                            {SystemButton_BottomRight, ACTION_BACK},
                            {SystemButton_BottomLeft, ACTION_INVENTORY}};
  // Each prompt's callback counts under its action (the value is always 0).
  std::map<int32_t, std::map<int32_t, int>> byAction;
  std::vector<int32_t> families;
  bool coverFresh = false;

  int passes = 0, allPasses = 0;
  CMainMenuPass menu;
  auto* system = new CPromptSystem(kRenderSize, false);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++allPasses > 6000)
      game.m_iQuit = 1;
    const CLevel* level = GetGameState().m_spCurrentLevel.get();
    if (passes == 0 && (!menu.Step(game) || !level || level->m_sName != "_start_screen" || level->m_iActivityState != kLevelCurrent ||
                        game.m_bLoadScreen || GetLevelHandler().m_bLevelLoadFrame))
      return;
    ++passes;
    switch (passes)
    {
    case 2:
      game.Pause();
      break;
    case 4:
    case 8:
    case 12:
    case 16:
    case 20:
      game.m_pSystem->Command(kCommandScreenshot, nullptr);
      break;
    case 5:
      for (const CPrompt& prompt : prompts)
        ASSERT_TRUE(AddButtonPrompt(CSystemButton{"", prompt.m_iPlacement, prompt.m_iAction,
                                                  &byAction[prompt.m_iAction], press}));
      game.OnInputEvent(PadButtons(CInputEvent::ButtonsDown, kInputActionButtons[ACTION_BACK]));
      game.OnInputEvent(PadButtons(CInputEvent::ButtonsUp, kInputActionButtons[ACTION_BACK]));
      families.push_back(GetRenderResources().m_iGlyphFamily);
      break;
    case 9:
      game.OnInputEvent(KeyDown(KEY_ENTER));
      families.push_back(GetRenderResources().m_iGlyphFamily);
      break;
    case 13:
      ClearButtonPrompts();
      game.m_Frontend.m_bCover = true;
      game.m_Frontend.m_iCoverStart = game.m_iFrameCounter.load();
      coverFresh = true;
      break;
    case 17:
      game.m_Frontend.m_iCoverStart = game.m_iFrameCounter.load() - kCoverFrames;
      break;
    case 22:
      game.m_Frontend.m_bCover = false;
      game.m_iQuit = 1;
      break;
    default:
      break;
    }
  };

  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  const bool ran = run.m_bRan;
  const std::string& log = run.m_sLog;
  ASSERT_TRUE(ran) << log;
  ASSERT_TRUE(coverFresh) << "the start screen did not run\n" << log;

  EXPECT_EQ(families, (std::vector<int32_t>{kGlyphFamilyPad, kGlyphFamilyKeyboard}));
  EXPECT_EQ(byAction[ACTION_BACK][0], 1) << "the back prompt took the pad's press";
  EXPECT_EQ(byAction[ACTION_USE][0], 1) << "the use prompt took the key's press";
  EXPECT_TRUE(byAction[ACTION_MAP].empty());
  EXPECT_TRUE(byAction[ACTION_INVENTORY].empty());

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().extension() == ".png")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 5u) << log;
  std::vector<std::unique_ptr<CImageBase>> pictures;
  for (const std::string& name : names)
  {
    pictures.push_back(ReadPicture(name));
    ASSERT_EQ(pictures.back()->m_iWidth, kRenderSize.x) << name;
  }
  auto shot = [&](size_t i) -> const CImageBase& { return *pictures[i]; };
  if (const char* keep = getenv("KESTRUNE_KEEP_SCREENSHOTS"); keep && keep[0])
    for (const std::string& name : names)
      fs::copy_file(dir.Path(name), fs::path(keep) / ("prompts_" + name), fs::copy_options::overwrite_existing);

  // The right column from R(160) in and R(112) up, R(64) apart; the left
  // one R(160) in; the input-only prompt draws nothing.
  const int right = kRenderSize.x - R(160), left = R(160);
  const int first = kRenderSize.y - R(112), second = first - R(64);
  {
    SCOPED_TRACE("pad");
    ExpectGlyphs(shot(1), shot(0),
                 {{"ingameui/xbox/xbox_a", right, first}, {"ingameui/xbox/xbox_b", right, second},
                  {"ingameui/xbox/xbox_x", left, first}});
  }
  {
    SCOPED_TRACE("keys");
    ExpectGlyphs(shot(2), shot(0),
                 {{"ingameui/pc/pc_enter", right, first}, {"ingameui/pc/pc_esc", right, second},
                  {"ingameui/pc/pc_space", left, first}});
  }

  int sameAsWorld = 0, red = 0;
  for (int y = 0; y < kRenderSize.y; ++y)
    for (int x = 0; x < kRenderSize.x; ++x)
    {
      sameAsWorld += Distance(shot(3).GetPixel(x, y), shot(0).GetPixel(x, y)) <= 3 ? 1 : 0;
      red += Distance(shot(4).GetPixel(x, y), 0xFFFF0000u) <= 3 ? 1 : 0;
    }
  const int all = kRenderSize.x * kRenderSize.y;
  EXPECT_EQ(sameAsWorld, all) << "a fresh cover still shows the world";
  EXPECT_GT(red, all * 99 / 100) << "the world is composed under a cover of 30 frames";
}
