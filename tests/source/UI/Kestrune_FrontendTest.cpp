// The front end: the boot splash's 16:9 fit read back from the target, the
// video fit and fade, the busy icon's cell, the presses that skip videos,
// credits and the splash panel, and the credits' rows, columns, duration
// and visibility.

#include "UI/Kestrune_Frontend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/Platform/VideoTestFiles.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceWrappers.h"
#include "Vantro/RenderDef.h"
#include "Vantro/_Win32/System_Win32.h"
#include "Vantro/_Win32/VideoPlayer.h"

namespace
{
bool IsRegistered(const CVideoPlayer* player)
{
  const std::vector<CVideoPlayer*>& players = GetVideoState().m_lPlayers;
  return player && std::find(players.begin(), players.end(), player) != players.end();
}

std::shared_ptr<CStringTableRes> Table(const std::string& text)
{
  auto table = std::make_shared<CStringTableRes>();
  table->Parse(text.data(), text.size());
  return table;
}

TEST(FrontendFit, TheBootSplashIsSixteenByNineCentredOnWholePixels)
{
  const struct
  {
    int32_t m_iW, m_iH;
    CRectF m_Expected;
  } cases[] = {
    {2560, 1080, {320.0f, 0.0f, 2240.0f, 1080.0f}},
    {1920, 1080, {0.0f, 0.0f, 1920.0f, 1080.0f}},
    {1280, 1024, {0.0f, 152.0f, 1280.0f, 872.0f}},
    {800, 600, {0.0f, 75.0f, 800.0f, 525.0f}},
    // Just wider than 16:9: a third of a pixel each side rounds to 0.
    {1366, 768, {0.0f, 0.0f, 1365.3334f, 768.0f}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iW) + "x" + std::to_string(c.m_iH));
    const CRectF fit = FitBootSplash(c.m_iW, c.m_iH);
    EXPECT_FLOAT_EQ(fit.left, c.m_Expected.left);
    EXPECT_FLOAT_EQ(fit.top, c.m_Expected.top);
    EXPECT_NEAR(fit.right, c.m_Expected.right, 0.01f);
    EXPECT_NEAR(fit.bottom, c.m_Expected.bottom, 0.01f);
  }
}

TEST(FrontendFit, AVideoKeepsItsAspectInsideTheTarget)
{
  const struct
  {
    int32_t m_iW, m_iH, m_iPictureW, m_iPictureH;
    CRectF m_Expected;
  } cases[] = {
    {1920, 1080, 320, 180, {0.0f, 0.0f, 1920.0f, 1080.0f}},
    {2560, 1080, 320, 180, {320.0f, 0.0f, 2240.0f, 1080.0f}},
    {1280, 1024, 320, 180, {0.0f, 152.0f, 1280.0f, 872.0f}},
    {1920, 1080, 400, 300, {240.0f, 0.0f, 1680.0f, 1080.0f}},
    // No picture yet: nothing to draw.
    {1920, 1080, 0, 0, {0.0f, 0.0f, 0.0f, 0.0f}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iPictureW) + " on " + std::to_string(c.m_iW) + "x" + std::to_string(c.m_iH));
    const CRectF fit = FitVideo(c.m_iW, c.m_iH, c.m_iPictureW, c.m_iPictureH);
    EXPECT_NEAR(fit.left, c.m_Expected.left, 0.01f);
    EXPECT_NEAR(fit.top, c.m_Expected.top, 0.01f);
    EXPECT_NEAR(fit.right, c.m_Expected.right, 0.01f);
    EXPECT_NEAR(fit.bottom, c.m_Expected.bottom, 0.01f);
  }
}

TEST(FrontendFit, AVideoFadesInOverThirtyFramesAndTheBusyIconWalksItsFortySevenCells)
{
  const int32_t fades[][2] = {{-3, 0}, {0, 0}, {1, 8}, {15, 127}, {29, 246}, {30, 255}, {500, 255}};
  for (const auto& f : fades)
    EXPECT_EQ(VideoOpacity(f[0]), f[1]) << f[0];
  const int32_t cells[][2] = {{0, 0}, {46, 46}, {47, 0}, {50, 3}, {10003, 39}, {-1, 46}};
  for (const auto& c : cells)
    EXPECT_EQ(BusyIconCell(c[0]), c[1]) << c[0];
}

class FrontendDraw : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }

  // Draws into a fresh target cleared to green and reads it back.
  std::vector<uint32_t> DrawInto(int32_t width, int32_t height, const std::function<void(std::vector<CImageD3D*>&)>& draw)
  {
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, width, height);
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF00FF00u);
    std::vector<CImageD3D*> scratch;
    draw(scratch);
    PopRenderTarget();
    return ReadPixels(target);
  }
};

TEST_F(FrontendDraw, TheBootSplashFillsItsFitAndBlackBarsTheRest)
{
  CFrontend frontend;
  frontend.m_bBootSplashTried = true;
  frontend.m_BootSplash.Create(16, 9, ImageFormat_BGRA, ImageFlag_KeepPixels, 16, 9);
  for (int i = 0; i < 16 * 9; ++i)
    reinterpret_cast<uint32_t*>(frontend.m_BootSplash.m_Pixels.Data())[i] = 0xFFFF0000u;
  frontend.m_BootSplash.MarkDirty();
  const struct
  {
    int32_t m_iW, m_iH;
    int32_t m_iLeft, m_iTop, m_iRight, m_iBottom; // the picture, right and bottom exclusive
  } cases[] = {
    {2560, 1080, 320, 0, 2240, 1080},
    {1920, 1080, 0, 0, 1920, 1080},
    {640, 512, 0, 76, 640, 436},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iW) + "x" + std::to_string(c.m_iH));
    const std::vector<uint32_t> pixels =
      DrawInto(c.m_iW, c.m_iH, [&](std::vector<CImageD3D*>& scratch) { frontend.DrawBootSplash(scratch); });
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * c.m_iW + x]; };
    const int midY = (c.m_iTop + c.m_iBottom) / 2, midX = (c.m_iLeft + c.m_iRight) / 2;
    EXPECT_EQ(at(c.m_iLeft, midY), 0xFFFF0000u);
    EXPECT_EQ(at(c.m_iRight - 1, midY), 0xFFFF0000u);
    EXPECT_EQ(at(midX, c.m_iTop), 0xFFFF0000u);
    EXPECT_EQ(at(midX, c.m_iBottom - 1), 0xFFFF0000u);
    // Outside the picture the target is cleared to black: nothing of the
    // green it held shows.
    if (c.m_iLeft > 0)
    {
      EXPECT_EQ(at(c.m_iLeft - 1, midY), 0xFF000000u);
      EXPECT_EQ(at(0, midY), 0xFF000000u);
      EXPECT_EQ(at(c.m_iRight, midY), 0xFF000000u);
      EXPECT_EQ(at(c.m_iW - 1, midY), 0xFF000000u);
    }
    if (c.m_iTop > 0)
    {
      EXPECT_EQ(at(midX, c.m_iTop - 1), 0xFF000000u);
      EXPECT_EQ(at(midX, c.m_iBottom), 0xFF000000u);
    }
  }
}

TEST_F(FrontendDraw, WithoutItsPictureTheBootSplashIsBlack)
{
  CTestWorkingDir dir;
  CFrontend frontend;
  const std::vector<uint32_t> pixels =
    DrawInto(64, 36, [&](std::vector<CImageD3D*>& scratch) { frontend.DrawBootSplash(scratch); });
  EXPECT_TRUE(frontend.m_bBootSplashTried);
  EXPECT_EQ(pixels[0], 0xFF000000u);
  EXPECT_EQ(pixels[64 * 18 + 32], 0xFF000000u);
}

TEST_F(FrontendDraw, TheBusyIconShowsTheFramesCellOfTheStrip)
{
  // A strip of 47 cells of 4 x 4, each its own colour.
  CFrontend frontend;
  CImageD3D& strip = frontend.m_SaveHudWembo;
  strip.Create(47 * 4, 4, ImageFormat_BGRA, ImageFlag_KeepPixels, 256, 4);
  auto colourOf = [](int cell) { return 0xFF000000u | static_cast<uint32_t>(cell * 5) << 16 | 0x80u; };
  uint32_t* texels = reinterpret_cast<uint32_t*>(strip.m_Pixels.Data());
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 256; ++x)
      texels[y * 256 + x] = x < 47 * 4 ? colourOf(x / 4) : 0u;
  strip.MarkDirty();
  // On a 1080-high screen the cell's centre is at (W - 165, H - 182).
  for (int32_t frame : {0, 50, 10003})
  {
    const std::vector<uint32_t> pixels = DrawInto(400, 1080, [&](std::vector<CImageD3D*>& scratch) {
      frontend.DrawBusyIcon(scratch, 0xFFFFFFFFu, frame, 400, 1080);
    });
    EXPECT_EQ(pixels[static_cast<size_t>(1080 - 182) * 400 + (400 - 165)], colourOf(BusyIconCell(frame))) << frame;
  }
}

// The front end of an application, with real videos to play.
class FrontendInput : public testing::Test
{
protected:
  void SetUp() override
  {
    ResetGameStateForTest();
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_upGame->m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    ASSERT_TRUE(InitVideoDecoding());
    std::filesystem::create_directories("data/video");
    std::string error;
    for (const char* name : {"intro", "trailer", "teaser"})
      ASSERT_TRUE(WriteTestVideo(m_Cwd.Path(std::string("data/video/") + name + ".mp4"), {"mpeg4", "mp4", 32, 16, 3},
                                 error))
        << error;
    LogTailClear();
  }
  void TearDown() override
  {
    m_upGame.reset();
    ReleaseVideoDecoding();
    ResetGameStateForTest();
  }

  CFrontend& Frontend() { return m_upGame->m_Frontend; }

  CTestWorkingDir m_Cwd;
  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
};

CInputEvent Event(uint8_t kind, uint32_t value)
{
  CInputEvent event{};
  event.m_uKind = kind;
  if (kind == CInputEvent::KeyDown)
    event.m_Key.m_uCode = static_cast<uint8_t>(value);
  else
    event.m_uButtons = value;
  return event;
}

TEST_F(FrontendInput, AnyPressSkipsTheTrailerButTheIntroOnlyInTheRandomizer)
{
  const struct
  {
    const char* m_pVideo;
    int32_t m_iGameMode;
    uint8_t m_uKind;
    uint32_t m_uValue;
    uint8_t m_uHeldKey; // on the first device, 0 for none
    bool m_bStops;
  } cases[] = {
    {"video/trailer", kGameModeDefault, CInputEvent::KeyDown, 'A', 0, true},
    {"video/trailer", kGameModeDefault, CInputEvent::KeyDown, 13, 0, true},
    {"video/trailer", kGameModeDefault, CInputEvent::PointerDown, 0, 0, true},
    {"video/trailer", kGameModeDefault, CInputEvent::ButtonsDown, 0x10, 0, true},
    {"video/trailer", kGameModeDefault, CInputEvent::ButtonsDown, 0x20000, 0, true},
    // Bits above the pad's and keys with a modifier held are no press.
    {"video/trailer", kGameModeDefault, CInputEvent::ButtonsDown, 0x40000, 0, false},
    {"video/trailer", kGameModeDefault, CInputEvent::KeyDown, 'A', 142, false},
    {"video/trailer", kGameModeDefault, CInputEvent::KeyDown, 0, 0, false},
    {"video/intro", kGameModeDefault, CInputEvent::KeyDown, 'A', 0, false},
    {"video/intro", kGameModeDefault, CInputEvent::PointerDown, 0, 0, false},
    {"video/intro", kGameModeDemo, CInputEvent::ButtonsDown, 0x10, 0, false},
    {"video/intro", kGameModeRandomizer, CInputEvent::KeyDown, 'A', 0, true},
    {"video/teaser", kGameModeDefault, CInputEvent::KeyDown, 27, 0, false},
    {"video/teaser", kGameModeRandomizer, CInputEvent::ButtonsDown, 0x1, 0, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pVideo) + " mode " + std::to_string(c.m_iGameMode) + " kind " +
                 std::to_string(c.m_uKind) + " value " + std::to_string(c.m_uValue));
    g_GameServices.m_iGameMode = c.m_iGameMode;
    m_System.m_aInputStates[0].m_abKeys[142] = c.m_uHeldKey == 142;
    ASSERT_TRUE(Frontend().PlayVideo(c.m_pVideo));
    EXPECT_TRUE(Frontend().IsBusy());
    const int32_t routed = g_GameServices.m_iFrontendEvents;
    // Through the application's input path, which hands it to the front end
    // (pointer events only with the editor on: a click goes to it directly).
    if (c.m_uKind == CInputEvent::PointerDown)
      Frontend().OnInputEvent(Event(c.m_uKind, c.m_uValue));
    else
    {
      m_upGame->OnInputEvent(Event(c.m_uKind, c.m_uValue));
      EXPECT_EQ(g_GameServices.m_iFrontendEvents, routed + 1) << "the event went past the front end";
    }
    EXPECT_EQ(Frontend().IsVideoLoaded(), !c.m_bStops);
    if (c.m_bStops)
    {
      EXPECT_TRUE(Frontend().m_sVideoName.empty());
      EXPECT_FALSE(IsRegistered(Frontend().m_upVideo.get()));
    }
    Frontend().StopVideo();
    EXPECT_FALSE(Frontend().IsBusy());
  }
  m_System.m_aInputStates[0].m_abKeys[142] = false;
}

TEST_F(FrontendInput, AVideoThatDoesNotOpenIsReportedAndLeavesNoVideo)
{
  EXPECT_FALSE(Frontend().PlayVideo("video/missing"));
  EXPECT_FALSE(Frontend().IsVideoLoaded());
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to play video data/video/missing.mp4"), 1);
  // A name of more than 255 characters with its extension is refused whole.
  EXPECT_FALSE(Frontend().PlayVideo(("video/" + std::string(250, 'a')).c_str()));
  EXPECT_FALSE(Frontend().IsVideoLoaded());
  // A name given with the data folder is the same file, not data/data/...
  ASSERT_TRUE(Frontend().PlayVideo("data/video/teaser"));
  EXPECT_EQ(Frontend().m_sVideoName, "video/teaser");
  // Played to its end, the update step's question sees it finished.
  for (int i = 0; i < 10 && !Frontend().IsVideoFinished(); ++i)
    UpdateVideoPlayers();
  EXPECT_TRUE(Frontend().IsVideoFinished());
  Frontend().StopVideo();
  EXPECT_FALSE(Frontend().IsVideoFinished());
}

TEST_F(FrontendInput, SkippableCreditsStopOnAnyPressOthersRunOn)
{
  const auto table = Table("h1;Credits\nrole;Design|Someone\n");
  for (bool skippable : {true, false})
  {
    SCOPED_TRACE(skippable ? "skippable" : "not skippable");
    Frontend().m_Credits.Start(table, 2.0f, skippable, nullptr, 20000, nullptr);
    EXPECT_TRUE(Frontend().IsBusy());
    const int32_t routed = g_GameServices.m_iFrontendEvents;
    m_upGame->OnInputEvent(Event(CInputEvent::KeyDown, 'Q'));
    EXPECT_EQ(g_GameServices.m_iFrontendEvents, routed + 1) << "the credits take the input while they run";
    EXPECT_EQ(Frontend().m_Credits.IsRunning(), !skippable);
    Frontend().m_Credits.Reset();
  }
}

TEST_F(FrontendInput, AShownSplashPanelIsDismissedByAPressAndLetsTheInputGo)
{
  ASSERT_TRUE(TestRendererUp());
  Frontend().ShowSplashText("The controller was disconnected. Connect it again to go on.");
  EXPECT_TRUE(Frontend().m_bSplashShown);
  ASSERT_TRUE(Frontend().m_SplashImage.IsCreated());
  // nr(1300 s) x nr(400 s) on a 720-high render.
  EXPECT_EQ(Frontend().m_SplashImage.m_iWidth, 867);
  EXPECT_EQ(Frontend().m_SplashImage.m_iHeight, 267);
  EXPECT_TRUE(Frontend().IsBusy());
  // A video under the panel is not skipped by the press that dismisses it.
  ASSERT_TRUE(Frontend().PlayVideo("video/trailer"));
  m_upGame->OnInputEvent(Event(CInputEvent::ButtonsDown, 0x10));
  EXPECT_FALSE(Frontend().m_bSplashShown);
  EXPECT_FALSE(Frontend().m_SplashImage.IsCreated());
  EXPECT_TRUE(Frontend().IsVideoLoaded());
  m_upGame->OnInputEvent(Event(CInputEvent::ButtonsDown, 0x10));
  EXPECT_FALSE(Frontend().IsVideoLoaded());
  EXPECT_FALSE(Frontend().IsBusy());
}

TEST(Credits, RowsTakeTheirStyleFromTheNameAndSplitAtTheFirstBar)
{
  const auto table = Table("h1;KESTRUNE\nh2;The team\nrole;Design|The team\nimg;splash/logo|x\n"
                           "line;a|b|c\nline;|right only\nline;\nH1;not a heading\n");
  std::vector<CCreditsRow> rows;
  ReadCreditsRows(table->m_Table, rows);
  const struct
  {
    int32_t m_iStyle;
    const char* m_pLeft;
    const char* m_pRight;
    bool m_bTwo;
  } expected[] = {
    {kCreditsHeading1, "KESTRUNE", "", false},  {kCreditsHeading2, "The team", "", false},
    {kCreditsText, "Design", "The team", true}, {kCreditsPicture, "splash/logo|x", "", false},
    {kCreditsText, "a", "b|c", true},           {kCreditsText, "", "right only", true},
    {kCreditsText, "", "", false},              {kCreditsText, "not a heading", "", false},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].m_iStyle, expected[i].m_iStyle);
    EXPECT_EQ(rows[i].m_sLeft, expected[i].m_pLeft);
    EXPECT_EQ(rows[i].m_sRight, expected[i].m_pRight);
    EXPECT_EQ(rows[i].m_bTwoColumns, expected[i].m_bTwo);
  }
}

TEST(Credits, ATranslatedTableTranslatesEachColumnByItsEnglishTextAndLeavesTheRestAsItIs)
{
  const auto table = Table("h2;The team\nrole;Design|The team\nrole;Bo|the hero\nimg;The team\n"
                           "line;Untranslated\nline;Thanks\nline;|The team\nline;\n");
  const auto translated = Table("The team;Das Team\nDesign;Gestaltung\nthe hero;der Held\nthe hero;zweiter\n"
                                "Thanks;\n;leer\n");
  std::vector<CCreditsRow> rows;
  ReadCreditsRows(table->m_Table, rows);
  TranslateCreditsRows(translated->m_Table, rows);
  const struct
  {
    const char* m_pLeft;
    const char* m_pRight;
  } expected[] = {
    {"Das Team", ""}, {"Gestaltung", "Das Team"}, {"Bo", "der Held"}, {"The team", ""},
    {"Untranslated", ""}, {"Thanks", ""}, {"", "Das Team"}, {"", ""},
  };
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].m_sLeft, expected[i].m_pLeft);
    EXPECT_EQ(rows[i].m_sRight, expected[i].m_pRight);
  }
  EXPECT_EQ(CreditsTranslationName("de"), "text/translations/credits_de");
  EXPECT_EQ(CreditsTranslationName("en"), "");
  EXPECT_EQ(CreditsTranslationName(""), "");
}

TEST(Credits, RunningCreditsTakeAnotherLanguageAndRenderTheirRowsAgain)
{
  CCredits credits;
  credits.Start(Table("h2;The team\nrole;Design|Someone\n"), 2.0f, true, nullptr, 100, nullptr);
  credits.m_lLeftImages[0] = std::make_unique<CImageD3D>();
  credits.m_lRightImages[1] = std::make_unique<CImageD3D>();
  credits.Translate(Table("The team;Das Team\nSomeone;Jemand\n"), "de");
  EXPECT_EQ(credits.m_sLanguage, "de");
  EXPECT_EQ(credits.m_lRows[0].m_sLeft, "Das Team");
  EXPECT_EQ(credits.m_lRows[1].m_sRight, "Jemand");
  EXPECT_FALSE(credits.m_lLeftImages[0]);
  EXPECT_FALSE(credits.m_lRightImages[1]);
  EXPECT_EQ(credits.m_lLeftImages.size(), 2u);
  credits.Translate(nullptr, "en");
  EXPECT_EQ(credits.m_lRows[0].m_sLeft, "The team");
  EXPECT_EQ(credits.m_lRows[1].m_sRight, "Someone");
  EXPECT_TRUE(credits.IsRunning());
  credits.Reset();
  EXPECT_EQ(credits.m_sLanguage, "");
  EXPECT_FALSE(credits.m_spTranslated);
}

TEST(Credits, TheyLastTheirRowsPlusAScreenAtTheirSpeed)
{
  const struct
  {
    const char* m_pTable;
    float m_fSpeed;
    int32_t m_iFrames;
  } cases[] = {
    {"h1;Title\n", 2.0f, 600},
    {"h2;Part\n", 1.0f, 1245},
    {"line;one\nline;two\nh1;Three\nh2;Four\n", 0.8f, 1856},
    {"", 2.0f, 540},
    // A missing picture adds nothing.
    {"img;splash/none\n", 1.0f, 1080},
    // Speeds that would never end are refused for 1 line a second.
    {"h1;Title\n", 0.0f, 1200},
    {"h1;Title\n", -3.0f, 1200},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pTable) + " at " + std::to_string(c.m_fSpeed));
    CCredits credits;
    credits.Start(Table(c.m_pTable), c.m_fSpeed, true, nullptr, 100, nullptr);
    EXPECT_EQ(credits.Duration(), c.m_iFrames);
  }
}

TEST(Credits, TwoColumnsMeetThreeHundredEitherSideOfTheCentreAndOneIsCentred)
{
  const struct
  {
    int32_t m_iWidth, m_iLeft, m_iRight;
    bool m_bTwo;
    float m_fK, m_fLeftX, m_fRightX;
  } cases[] = {
    {1920, 200, 100, true, 1.25f, 960.0f - 375.0f, 960.0f + 250.0f},
    {1280, 200, 100, true, 1.25f * 720.0f / 1080.0f, 640.0f - 250.0f, 640.0f + 200.0f * 720.0f / 1080.0f * 1.25f},
    {1920, 200, 0, false, 1.25f, 960.0f - 125.0f, 0.0f},
    {1920, 0, 0, false, 1.0f, 960.0f, 0.0f},
  };
  for (const auto& c : cases)
  {
    float leftX = -1.0f, rightX = -1.0f;
    CCredits::PlaceColumns(c.m_iWidth, c.m_iLeft, c.m_iRight, c.m_bTwo, c.m_fK, leftX, rightX);
    EXPECT_NEAR(leftX, c.m_fLeftX, 0.01f) << c.m_iWidth << " " << c.m_bTwo;
    if (c.m_bTwo)
    {
      EXPECT_NEAR(rightX, c.m_fRightX, 0.01f);
      // The right column ends 300 k right of the centre.
      EXPECT_NEAR(rightX + static_cast<float>(c.m_iRight) * c.m_fK, c.m_iWidth / 2.0f + 300.0f * c.m_fK, 0.01f);
    }
  }
}

// The rows start below the screen: the first frame shows none, and the
// credits must not end there. A one-row "h1" table at speed 2 runs its 600
// frames with its row on screen and ends on the frame it has gone.
TEST_F(FrontendDraw, OneHeadingAtSpeedTwoShowsForItsSixHundredFramesThenEnds)
{
  CTestFont font;
  for (int32_t height : {1080, 720, 180})
  {
    SCOPED_TRACE(height);
    CCredits credits;
    credits.m_pHeadingFont = &font;
    constexpr int32_t kStart = 30000;
    credits.Start(Table("h1;The End\n"), 2.0f, true, nullptr, kStart, nullptr);
    ASSERT_EQ(credits.Duration(), 600);
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, height * 16 / 9, height);
    PushRenderTarget(&target);
    std::vector<CImageD3D*> scratch;
    int32_t shown = 0, ended = -1;
    for (int32_t e = 0; e <= 700 && ended < 0; ++e)
    {
      const int32_t visible = credits.Draw(scratch, kStart + e, target.m_iWidth, height);
      shown += visible;
      if (e == 0)
      {
        EXPECT_EQ(visible, 0);
        EXPECT_TRUE(credits.IsRunning()) << "ended before its row came up";
      }
      if (e == 1)
      {
        EXPECT_EQ(visible, 1);
        ASSERT_TRUE(credits.m_lLeftImages[0]) << "the row's text is not rendered";
        EXPECT_GT(credits.m_lLeftImages[0]->m_iWidth, 0);
      }
      if (!credits.IsRunning())
        ended = e;
    }
    PopRenderTarget();
    // As a frame's end does: the rows' text images go.
    ReleaseScratchImages(scratch);
    EXPECT_EQ(shown, 599);
    EXPECT_EQ(ended, 600);
    EXPECT_TRUE(credits.m_lRows.empty());
    EXPECT_FALSE(credits.m_spTable);
  }
}

TEST(Credits, CreditsTooFastToShowARowStillEndOnceTheirTimeIsOver)
{
  CCredits credits;
  credits.Start(Table("h1;Gone\n"), 1e9f, true, nullptr, 500, nullptr);
  std::vector<CImageD3D*> scratch;
  EXPECT_EQ(credits.Draw(scratch, 500, 1920, 1080), 0);
  EXPECT_TRUE(credits.IsRunning());
  EXPECT_EQ(credits.Draw(scratch, 501, 1920, 1080), 0);
  EXPECT_FALSE(credits.IsRunning());
  // An empty table ends on its first frame.
  credits.Start(Table(""), 2.0f, true, nullptr, 500, nullptr);
  credits.Draw(scratch, 500, 1920, 1080);
  EXPECT_FALSE(credits.IsRunning());
}
} // namespace
