// The credits as a German player meets them: the whole program on the
// sample tree, headless, started in German, opens the main menu's options
// and their credits entry; the headings and roles scroll up in German, the
// names as they are, the headings taller than the lines, and a change of language while they run puts them in
// the new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestEnv.h"
#include "SampleWorldHarness.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "UI/Kestrune_Frontend.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Image.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

namespace
{
constexpr CIntPoint kShotSize{640, 360};
// At speed 2 on a 360-high screen the first row has come 240 pixels up.
constexpr int kScrollFrames = 360;
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyDown = 149;

CUI_TreeSelectItem* Focused() { return dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get()); }

bool StartScreenRunning(const CKestrune& game)
{
  CLevel* level = GetGameState().m_spCurrentLevel.get();
  return level && level->m_sName == "_start_screen" && level->m_iActivityState == kLevelCurrent &&
         level->m_pMainBall && !game.m_bLoadScreen && !GetLevelHandler().m_bLevelLoadFrame;
}

// Text, anti-aliased at its small scale, over the dimmed start screen.
bool Light(uint32_t c) { return ((c >> 16) & 0xFF) > 140 && ((c >> 8) & 0xFF) > 140 && (c & 0xFF) > 140; }

// The leftmost and rightmost columns of the band that hold text.
void InkedSpan(const CImageBase& image, int top, int bottom, int& left, int& right)
{
  left = image.m_iWidth;
  right = -1;
  for (int y = std::max(top, 0); y < std::min(bottom, image.m_iHeight); ++y)
    for (int x = 0; x < image.m_iWidth; ++x)
      if (Light(image.GetPixel(x, y)))
      {
        left = std::min(left, x);
        right = std::max(right, x);
      }
}

// How many pixel rows of the band hold text.
int InkedRows(const CImageBase& image, int top, int bottom)
{
  int rows = 0;
  for (int y = std::max(top, 0); y < std::min(bottom, image.m_iHeight); ++y)
  {
    int inked = 0;
    for (int x = 0; x < image.m_iWidth; ++x)
      inked += Light(image.GetPixel(x, y)) ? 1 : 0;
    rows += inked >= 2 ? 1 : 0;
  }
  return rows;
}

int32_t RenderedWidth(CFontBase* font, const std::string& text)
{
  if (!font)
    return -1;
  std::vector<CImageD3D*> scratch;
  CImageD3D image;
  font->RenderOutlinedTextToImage(scratch, text.c_str(), static_cast<int>(text.size()), image, 0, 0, 0, 0, nullptr);
  return image.m_iWidth;
}

// What the running credits lay out: each row's columns and the widths of
// the pictures they were rendered into (-1 before they show).
struct CLaidOut
{
  std::vector<CCreditsRow> m_lRows;
  std::vector<int32_t> m_lLeftWidths;
};

CLaidOut LaidOut(const CCredits& credits)
{
  CLaidOut laid;
  laid.m_lRows = credits.m_lRows;
  for (const std::unique_ptr<CImageD3D>& image : credits.m_lLeftImages)
    laid.m_lLeftWidths.push_back(image ? image->m_iWidth : -1);
  return laid;
}

std::vector<std::string> Headings(const CLaidOut& laid)
{
  std::vector<std::string> headings;
  for (const CCreditsRow& row : laid.m_lRows)
    if (row.m_iStyle == kCreditsHeading2)
      headings.push_back(row.m_sLeft);
  return headings;
}

const CCreditsRow* RowWithRight(const CLaidOut& laid, const char* right)
{
  for (const CCreditsRow& row : laid.m_lRows)
    if (row.m_sRight == right)
      return &row;
  return nullptr;
}
} // namespace

TEST(SampleWorldCredits, TheCreditsSpeakThePlayersLanguageAndFollowItWhenItChanges)
{
  CTestWorkingDir dir;
  CTestEnv xdg("XDG_DATA_HOME", dir.Path("xdg").c_str());
  CTestEnv audio("SDL_AUDIODRIVER", "dummy");
  std::vector<const char*> tools = SampleHarness::SampleTreeTools();
  for (const char* tool : {"make_ui_art", "make_menu_art"})
    tools.push_back(tool);
  ASSERT_EQ(SampleHarness::MakeToolTree(dir, tools, "menu_tree"), "");
  SampleHarness::PutSettings(kShotSize, "language;de\r\ndebug_force_load_levels_on_screen;1\r\n");

  struct CStep
  {
    int m_iWait;
    std::function<bool(CKestrune&)> m_fnReady;
    std::function<void(CKestrune&)> m_fnAct;
  };
  auto always = [](CKestrune&) { return true; };
  auto press = [](uint8_t key, int32_t character = 0) {
    return [key, character](CKestrune& game) { game.OnInputEvent(SampleHarness::KeyDown(key, character)); };
  };
  auto focusOn = [](const char* command) {
    return [command](CKestrune& game) {
      for (int i = 0; i < 20; ++i)
      {
        if (CUI_TreeSelectItem* item = Focused(); item && item->m_sCommand == command)
          return;
        game.OnInputEvent(SampleHarness::KeyDown(kKeyDown));
      }
    };
  };
  auto menuShown = [](CKestrune& game) {
    return GetPauseMenu().IsOpen() && game.m_iMainMenuCountdown == 0 && Focused() != nullptr;
  };
  // The texts the row pictures should have the widths of, in the fonts the
  // credits drew them with.
  struct CWidths
  {
    int32_t m_iLine = -1, m_iHeading = -1;
  };
  auto widths = [](const char* line, const char* heading) {
    CFrontend& frontend = GetFrontend();
    return CWidths{RenderedWidth(frontend.m_Credits.m_pBodyFont, line),
                   RenderedWidth(frontend.m_Credits.m_pHeadingFont, heading)};
  };
  // The German rows whose two columns, which meet 300 k either side of the
  // centre, leave less than a blank between them.
  std::vector<std::string> crowded;
  auto findCrowded = [&crowded]() {
    const CCredits& credits = GetFrontend().m_Credits;
    CFontBase* font = credits.m_pBodyFont;
    for (const CCreditsRow& row : credits.m_lRows)
    {
      const int32_t both = RenderedWidth(font, row.m_sLeft) + RenderedWidth(font, row.m_sRight);
      if (row.m_bTwoColumns && font && both + font->m_iSpaceWidth > 600)
        crowded.push_back(row.m_sLeft + "|" + row.m_sRight + " (" + std::to_string(both) + ")");
    }
  };
  std::string language;
  CLaidOut german, english;
  CWidths germanWidths, englishWidths;
  bool running = false, stillRunning = false;
  const std::vector<CStep> steps = {
    {60, always, press(kKeyEnter)},
    {20, menuShown, focusOn("options")},
    {1, always, press(kKeyEnter)},
    {10, always, focusOn("credits")},
    {1, always, press(kKeyEnter)},
    {kScrollFrames, always,
     [&](CKestrune& game) {
       language = game.m_Localization.m_sLanguage;
       running = GetFrontend().m_Credits.IsRunning();
       german = LaidOut(GetFrontend().m_Credits);
       germanWidths = widths("Ein Flipper-Abenteuer", "Das Team");
       englishWidths = widths("A pinball adventure", "The team");
       findCrowded();
       game.m_pSystem->Command(kCommandScreenshot, nullptr);
     }},
    // What the language page does when English is chosen.
    {5, always, [](CKestrune& game) { game.SetLanguage("en"); }},
    {3, always,
     [&](CKestrune&) {
       stillRunning = GetFrontend().m_Credits.IsRunning();
       english = LaidOut(GetFrontend().m_Credits);
     }},
    {1, always, press('Q', 'q')},
  };
  size_t step = 0;
  int waited = 0, passes = 0;
  bool started = false;
  SampleHarness::CHarnessSystem* system = new SampleHarness::CHarnessSystem(kShotSize);
  system->m_fnAfterUpdate = [&](CKestrune& game) {
    if (++passes > 3000 || step >= steps.size())
    {
      game.m_iQuit = 1;
      return;
    }
    if (!started && !StartScreenRunning(game))
      return;
    started = true;
    if (++waited < steps[step].m_iWait || !steps[step].m_fnReady(game))
      return;
    waited = 0;
    steps[step++].m_fnAct(game);
  };
  const SampleHarness::CProgramRun run = SampleHarness::RunWholeProgram(system);
  ASSERT_TRUE(run.m_bRan) << run.m_sLog;
  ASSERT_EQ(step, steps.size()) << run.m_sLog;
  ASSERT_EQ(language, "de");
  ASSERT_TRUE(running) << "the credits entry did not start the credits";
  EXPECT_TRUE(stillRunning) << "the change of language stopped the credits";

  // Headings and roles in German, names and packages as they are.
  const std::vector<std::string> germanHeadings = {"Das Team", "Figuren", "Gebaut mit Debian-Paketen",
                                                   "Danksagung"};
  EXPECT_EQ(Headings(german), germanHeadings);
  ASSERT_FALSE(german.m_lRows.empty());
  EXPECT_EQ(german.m_lRows[0].m_sLeft, "KESTRUNE");
  const CCreditsRow* bo = RowWithRight(german, "der Held");
  ASSERT_NE(bo, nullptr) << "Bo's role is not in German";
  EXPECT_EQ(bo->m_sLeft, "Bo");
  const CCreditsRow* json = RowWithRight(german, "rapidjson");
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json->m_sLeft, "JSON");
  for (const std::string& row : crowded)
    ADD_FAILURE() << "the columns of \"" << row << "\" meet at the centre";
  const std::vector<std::string> englishHeadings = {"The team", "Characters", "Built with Debian packages", "Thanks"};
  EXPECT_EQ(Headings(english), englishHeadings) << "the credits did not follow the change to English";
  ASSERT_EQ(english.m_lRows.size(), german.m_lRows.size());

  // The rows on screen were rendered from the German texts, and rendered
  // again from the English ones after the change.
  ASSERT_GE(german.m_lLeftWidths.size(), 3u);
  ASSERT_GT(germanWidths.m_iLine, 0);
  ASSERT_NE(germanWidths.m_iLine, englishWidths.m_iLine);
  EXPECT_EQ(german.m_lLeftWidths[1], germanWidths.m_iLine);
  EXPECT_EQ(german.m_lLeftWidths[2], germanWidths.m_iHeading);
  EXPECT_EQ(english.m_lLeftWidths[1], englishWidths.m_iLine);
  EXPECT_EQ(english.m_lLeftWidths[2], englishWidths.m_iHeading);

  // In the frame: the line below the title (two units of 20 pixels under
  // the first row's top) is as wide as its German text at its scale.
  std::vector<CImageBase> shots(1);
  ASSERT_EQ(SampleHarness::ReadScreenshots(dir, "credits_de_", shots), "");
  const int top = kShotSize.y - kScrollFrames * 2 / 3;
  int left = 0, right = 0;
  InkedSpan(shots[0], top + 42, top + 60, left, right);
  ASSERT_GT(right, left) << "no line below the title";
  const float k = 1.25f * static_cast<float>(kShotSize.y) / 1080.0f;
  const float span = static_cast<float>(right - left + 1);
  const float germanSpan = static_cast<float>(germanWidths.m_iLine) * k;
  const float englishSpan = static_cast<float>(englishWidths.m_iLine) * k;
  EXPECT_LT(std::abs(span - germanSpan), std::abs(span - englishSpan))
    << "the line is " << span << " pixels wide: German " << germanSpan << ", English " << englishSpan;
  EXPECT_NEAR(span, germanSpan, 4.0f);

  // The German heading "Das Team" (after its blank unit, 1.75 units) stands
  // taller than the role line below it.
  const int headingTop = top + 40 + 20 + 20;
  const int rolesTop = headingTop + 35;
  const int headingRows = InkedRows(shots[0], headingTop, rolesTop);
  const int roleRows = InkedRows(shots[0], rolesTop, rolesTop + 20);
  EXPECT_GT(roleRows, 3) << "no role line";
  EXPECT_GT(headingRows, roleRows) << "the heading is drawn smaller than the line below it";
}
