// The game UI root and the on-screen button prompts, through the
// application's input handler and the real renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../LevelTestUtil.h"
#include "../Objects/BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_Render.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A system that answers no platform command.
class CUITestSystem : public CSystem_Win32
{
public:
  int Command(int, void*) override { return 0; }
};

CInputEvent Buttons(uint32_t buttons)
{
  CInputEvent event;
  event.m_uDevice = 1;
  event.m_uKind = CInputEvent::ButtonsDown;
  event.m_uButtons = buttons;
  return event;
}

CInputEvent ButtonsReleased(uint32_t buttons)
{
  CInputEvent event = Buttons(buttons);
  event.m_uKind = CInputEvent::ButtonsUp;
  return event;
}

CInputEvent Key(uint8_t key)
{
  CInputEvent event;
  event.m_uKind = CInputEvent::KeyDown;
  event.m_Key.m_uCode = key;
  return event;
}

CInputEvent Click(int32_t x, int32_t y)
{
  CInputEvent event;
  event.m_uKind = CInputEvent::PointerDown;
  event.m_Point = CIntPoint{x, y};
  return event;
}

// A script that waits for a button again and again, telling each value.
constexpr char kWaitingLevel[] =
  "{\"type\":\"levelinfo\",\"id\":1},"
  "{\"type\":\"logic_script\",\"id\":7,\"pos\":\"300,70\",\"script\":\"function self.run()\\r\\n"
  "while true do\\r\\nlocal b = waitButton()\\r\\ndebugText(\\\"button \\\" .. b)\\r\\nend\\r\\nend\\r\\n\"}";

// The application over a running level of the real loader, fed events
// through its own input handler.
class UIRootTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    m_upGame = std::make_unique<CKestrune>(&m_AppSystem);
    Game().m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    m_AppSystem.m_DisplaySize = CIntPoint{1280, 720};
    ASSERT_NO_FATAL_FAILURE(LoadObjects("ui", kWaitingLevel));
    m_Level.m_iActivityState = kLevelCurrent;
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    GetKestruneUI().Reset();
    ClearButtonPrompts();
    LogTailClear();
  }
  void TearDown() override
  {
    GetKestruneUI().Reset();
    ClearButtonPrompts();
    GetGameState().m_spCurrentLevel.reset();
    m_upGame.reset();
    BallTestBase::TearDown();
  }

  CKestrune& Game() { return *m_upGame; }
  void Send(const CInputEvent& event) { Game().OnInputEvent(event); }
  // The item-style dialog: its speaker's line ends it on the next advance.
  void OpenDialog()
  {
    CKestrune_UI& ui = GetKestruneUI();
    ui.m_Dialog.StartWithObject(m_Level.FindById(1, true), nullptr, "mossle", false);
    ui.m_iState = CKestrune_UI::UiState_Dialog;
  }

  CUITestSystem m_AppSystem;
  std::unique_ptr<CKestrune> m_upGame;
};

TEST_F(UIRootTest, AWaitingScriptResumesOnClickUseAndBackWithOneContinueSoundAndTheDialogStays)
{
  struct Row
  {
    const char* name;
    CInputEvent event;
    bool editor; // pointer presses reach the interface with the editor on
    const char* told;
  };
  const Row rows[] = {
    {"click", Click(640, 360), true, "button 0\n"},
    {"use button", Buttons(0x10), false, "button 1\n"},
    {"back button", Buttons(0x20), false, "button 0\n"},
    {"use key", Key(KEY_ENTER), false, "button 1\n"},
    {"back key", Key(KEY_ESCAPE), false, "button 0\n"},
  };
  CKestrune_UI& ui = GetKestruneUI();
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("run", 0, 0, nullptr, false));
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    ASSERT_NE(ui.m_pWaitingScript, nullptr);
    OpenDialog();
    Game().m_Config.m_bEditorEnabled = row.editor;
    const int32_t sounds = ui.m_iContinueSounds;
    const int32_t frames = m_AppSystem.m_Sound.m_iAudioFrames;
    LogTailClear();
    Send(row.event);
    EXPECT_NE(LogTail().find(row.told), std::string::npos) << LogTail();
    EXPECT_EQ(ui.m_iContinueSounds, sounds + 1);
    EXPECT_EQ(m_AppSystem.m_Sound.m_iAudioFrames, frames + 1) << "the sound is rendered at once";
    EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_Dialog) << "the dialog did not advance";
    EXPECT_NE(ui.m_Dialog.m_pObjectSpeaker, nullptr);
    EXPECT_FALSE(Game().m_Config.m_bPaused);
    EXPECT_NE(ui.m_pWaitingScript, nullptr) << "it waits again";
    ui.EndDialog();
  }
  // Without sound the script still resumes, silently.
  m_AppSystem.m_Sound.m_bSoundOff = 1;
  const int32_t sounds = ui.m_iContinueSounds;
  LogTailClear();
  Send(Buttons(0x10));
  EXPECT_NE(LogTail().find("button 1"), std::string::npos);
  EXPECT_EQ(ui.m_iContinueSounds, sounds);
}

TEST_F(UIRootTest, TheMapButtonEndsADialogAndOpensTheMapOnlyWhenEnabled)
{
  struct Row
  {
    const char* name;
    bool dialog;
    uint32_t abilities;
    bool mapOpens;
  };
  const Row rows[] = {
    {"dialog, map enabled", true, 1u, true},
    {"dialog, no map ability", true, 0u, false},
    {"splash only, map enabled", false, 1u, false},
  };
  CKestrune_UI& ui = GetKestruneUI();
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    ui.Reset();
    GetItemList().m_uAbilityMask = row.abilities;
    if (row.dialog)
      OpenDialog();
    else
      ui.m_spSplashImage = std::make_shared<CImageD3D>();
    Send(Buttons(0x800));
    EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
    EXPECT_EQ(ui.m_bMapOpen, row.mapOpens);
  }
  GetItemList().m_uAbilityMask = 0;
}

TEST_F(UIRootTest, APromptTakesItsActionWithTheHudOffAndAfterClearingTheGameGetsIt)
{
  int32_t pressed = 0;
  CSystemButton prompt{"", SystemButton_BottomRight, ACTION_PAUSE, &pressed,
                       [](void* object, int32_t value) { *static_cast<int32_t*>(object) += 1 + value; }};
  // The game's pad handlers want a main ball.
  ASSERT_NE(AddBall(m_Level, CVector2{0.0f, 0.0f}), nullptr);
  Game().m_Config.m_bVideoHudEnabled = false;
  ASSERT_TRUE(AddButtonPrompt(prompt));
  EXPECT_EQ(&GetButtonPrompts(), &Game().m_ButtonBar);
  Send(Buttons(0x400));
  Send(ButtonsReleased(0x400));
  Send(Key('P'));
  EXPECT_EQ(pressed, 2);
  EXPECT_FALSE(Game().m_Config.m_bPaused) << "the prompt took the press";
  ClearButtonPrompts();
  Send(Buttons(0x400));
  EXPECT_EQ(pressed, 2);
  EXPECT_TRUE(Game().m_Config.m_bPaused) << "the game has its pause button back";
}

TEST_F(UIRootTest, CloseScreensEndsWhatIsOpenAndForgetsAWaitingScriptWithoutResumingIt)
{
  CKestrune_UI& ui = GetKestruneUI();
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("run", 0, 0, nullptr, false));
  ASSERT_NE(ui.m_pWaitingScript, nullptr);
  // Nothing else open: only the reference goes.
  ui.m_iMapOpenings = 3;
  LogTailClear();
  ui.CloseScreens();
  EXPECT_EQ(ui.m_pWaitingScript, nullptr);
  EXPECT_EQ(LogTail(), "") << "the script was not resumed";
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_EQ(ui.m_iMapOpenings, 3);
  EXPECT_EQ(ui.m_iContinueSounds, 0);

  // Everything open closes.
  OpenDialog();
  ui.m_spSplashImage = std::make_shared<CImageD3D>();
  ui.m_bMapOpen = true;
  ui.m_iPauseMenuItems = 2;
  ui.m_iInventoryFade = kFixedOne;
  ui.m_bInventoryShown = true;
  ui.CloseScreens();
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_EQ(ui.m_Dialog.m_pObjectSpeaker, nullptr);
  EXPECT_EQ(ui.m_spSplashImage, nullptr);
  EXPECT_FALSE(ui.m_bMapOpen);
  EXPECT_EQ(ui.m_iPauseMenuItems, 0);
  EXPECT_EQ(ui.m_iInventoryFade, 0);
  EXPECT_FALSE(ui.IsScreenOpen());

  // A telescope view ends with its prompts.
  ui.m_iState = CKestrune_UI::UiState_Telescope;
  ASSERT_TRUE(AddButtonPrompt(CSystemButton{"", 0, ACTION_USE, &ui, &CKestrune_UI::OnTelescopeBack}));
  ui.CloseScreens();
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0);
}

TEST(UIRootDialogFade, TheFadeInIsSmoothAndTheFadeOutStartsOpaqueThreeTicksLate)
{
  CKestrune_UI ui;
  ui.m_iState = CKestrune_UI::UiState_Dialog;
  ui.StartDialogFade(100, 10);
  struct Row
  {
    int32_t state, tick;
    float opacity;
  };
  const Row fadeIn[] = {{1, 100, 0.0f}, {1, 105, 0.5f}, {1, 110, 1.0f}, {1, 140, 1.0f}};
  for (const Row& row : fadeIn)
    EXPECT_NEAR(ui.GetDialogOpacity(row.tick), row.opacity, 1e-5f) << row.tick;
  ui.m_iState = CKestrune_UI::UiState_None;
  ui.StartDialogFade(200, 10);
  const Row fadeOut[] = {{0, 200, 1.0f}, {0, 203, 1.0f}, {0, 208, 0.5f}, {0, 210, 0.0f}};
  for (const Row& row : fadeOut)
    EXPECT_NEAR(ui.GetDialogOpacity(row.tick), row.opacity, 1e-5f) << row.tick;
}

TEST(ButtonPrompts, PromptsOfAColumnStackUpwardsR64Apart)
{
  struct Row
  {
    int32_t placement, index;
    CIntPoint target;
    bool drawn;
    CVector2 centre;
  };
  const Row rows[] = {
    {0, 0, {1920, 1080}, true, {1760.0f, 968.0f}},
    {0, 1, {1920, 1080}, true, {1760.0f, 904.0f}},
    {1, 0, {1920, 1080}, true, {160.0f, 968.0f}},
    {1, 1, {1920, 1080}, true, {160.0f, 904.0f}},
    // 720 lines: R(160) = 107, R(112) = 75, R(64) = 43.
    {0, 0, {1280, 720}, true, {1173.0f, 645.0f}},
    {0, 1, {1280, 720}, true, {1173.0f, 602.0f}},
    {1, 1, {1280, 720}, true, {107.0f, 602.0f}},
    {2, 0, {1920, 1080}, false, {0.0f, 0.0f}},
  };
  for (const Row& row : rows)
  {
    CVector2 centre{0.0f, 0.0f};
    ASSERT_EQ(CSystemButtonBar::GetPromptCentre(row.placement, row.index, row.target, centre), row.drawn);
    EXPECT_EQ(centre.x, row.centre.x) << row.placement << " " << row.index << " " << row.target.y;
    EXPECT_EQ(centre.y, row.centre.y) << row.placement << " " << row.index << " " << row.target.y;
  }
}

TEST(ButtonPrompts, AFifthPromptIsRefusedWithAReportAndOverwritesNothing)
{
  CSystemButtonBar bar;
  for (int32_t action : {0, 1, 3, 12})
    ASSERT_TRUE(bar.Add(CSystemButton{"", SystemButton_InputOnly, action, nullptr, nullptr}));
  LogTailClear();
  EXPECT_FALSE(bar.Add(CSystemButton{"", SystemButton_BottomRight, 13, nullptr, nullptr}));
  EXPECT_NE(LogTail().find("Button prompt of action 13 refused"), std::string::npos) << LogTail();
  EXPECT_EQ(bar.m_iRefused, 1);
  EXPECT_EQ(bar.m_iCount, CSystemButtonBar::kMaxButtons);
  const int32_t kept[] = {0, 1, 3, 12};
  for (int i = 0; i < CSystemButtonBar::kMaxButtons; ++i)
    EXPECT_EQ(bar.m_aButtons[i].m_iAction, kept[i]);
  EXPECT_FALSE(bar.Fire(13));
  // Cleared, there is room again.
  bar.Clear();
  EXPECT_TRUE(bar.Add(CSystemButton{"", SystemButton_BottomRight, 13, nullptr, nullptr}));
  EXPECT_EQ(bar.m_iCount, 1);
}

// A flat-coloured image of the size, as the renderer holds a loaded one.
std::shared_ptr<CImageD3D> FlatImage(int width, int height, Color32 colour)
{
  auto image = std::make_shared<CImageD3D>();
  MakeTarget(*image, width, height);
  RenderLock lock;
  PushRenderTarget(image.get());
  ClearRenderTarget(colour);
  PopRenderTarget();
  return image;
}

TEST(UIRootSplash, A4By3SplashOnA16By9TargetIsFittedByHeightAndCentred)
{
  const CRectF fitted = CKestrune_UI::FitSplash(CIntPoint{40, 30}, CIntPoint{160, 90});
  EXPECT_FLOAT_EQ(fitted.left, 20.0f);
  EXPECT_FLOAT_EQ(fitted.right, 140.0f);
  EXPECT_FLOAT_EQ(fitted.top, 0.0f);
  EXPECT_FLOAT_EQ(fitted.bottom, 90.0f);
  const CRectF wide = CKestrune_UI::FitSplash(CIntPoint{64, 18}, CIntPoint{160, 90});
  EXPECT_FLOAT_EQ(wide.top, 22.5f) << "a wider image is fitted by width";

  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  CKestrune_UI ui;
  ui.m_spSplashImage = FlatImage(40, 30, 0xFFC03020);
  CImageD3D target;
  MakeTarget(target, 160, 90);
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFFFFFFFF);
    ui.Render(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  ExpectRect(ReadPixels(target), 160, 20, 0, 140, 90, 0xFFC03020, 0x00000000);
}

TEST(ButtonPromptsDrawn, TheGlyphsOfTheKeyboardAndThePadSitWhereTheLayoutPutsThem)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  struct Family
  {
    const char* name;
    Color32 use, back;
  };
  const Family families[] = {{"keyboard", 0xFF20C040, 0xFFE0E0E0}, {"pad", 0xFF2060E0, 0xFFE03020}};
  for (const Family& family : families)
  {
    SCOPED_TRACE(family.name);
    CSystemButtonBar bar;
    const std::shared_ptr<CImageD3D> use = FlatImage(32, 32, family.use);
    const std::shared_ptr<CImageD3D> back = FlatImage(32, 32, family.back);
    bar.m_lGlyphs = {{ACTION_USE, use.get()}, {ACTION_BACK, back.get()}};
    ASSERT_TRUE(bar.Add(CSystemButton{"", SystemButton_BottomRight, ACTION_USE, nullptr, nullptr}));
    ASSERT_TRUE(bar.Add(CSystemButton{"", SystemButton_InputOnly, ACTION_MAP, nullptr, nullptr}));
    ASSERT_TRUE(bar.Add(CSystemButton{"", SystemButton_BottomRight, ACTION_BACK, nullptr, nullptr}));
    ASSERT_TRUE(bar.Add(CSystemButton{"", SystemButton_BottomLeft, ACTION_USE, nullptr, nullptr}));
    // 540 lines: f = 0.5, R(160) = 80, R(112) = 56, R(64) = 32; the glyphs 16 pixels.
    CImageD3D target;
    MakeTarget(target, 960, 540);
    std::vector<CImageD3D*> scratch;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000);
      bar.Draw(scratch, nullptr);
      PopRenderTarget();
      ReleaseScratchImages(scratch);
    }
    const std::vector<uint32_t> pixels = ReadPixels(target);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * 960 + x]; };
    struct Spot
    {
      int x, y;
      uint32_t colour;
    };
    const Spot spots[] = {
      {880, 484, family.use},  {873, 477, family.use},  {886, 490, family.use}, // first of the right column
      {880, 452, family.back}, {873, 445, family.back},                         // the second, 32 above
      {880, 468, 0xFF000000},  {880, 500, 0xFF000000},  {860, 484, 0xFF000000}, // nothing between or around
      {80, 484, family.use},   {80, 452, 0xFF000000},                           // the left column's one
    };
    for (const Spot& spot : spots)
      EXPECT_EQ(at(spot.x, spot.y), spot.colour) << spot.x << "," << spot.y;
  }
}
} // namespace
