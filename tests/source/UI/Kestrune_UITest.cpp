// The game UI root and the on-screen button prompts, through the
// application's input handler and the real renderer.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <filesystem>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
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
#include "Kestrune_ResourceWrappers.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/FontFormatter.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "UI/UI_Buttons.h"
#include "UI/UI_SystemButton.h"
#include "MapTestUtil.h"
#include "UIDrawTestUtil.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/System_Win32.h"
#include "tools/lib/GameUiArt.h"
#include "tools/lib/InventoryArt.h"
#include "tools/lib/PictureWriter.h"

namespace
{
// A system that answers no platform command.
class CUITestSystem : public CSystem_Win32
{
public:
  int Command(int, void*) override { return 0; }
};

// A pad press: device 1, the kind ButtonsDown and the button mask. Key() and Click() leave the
// device at its default, so Buttons() and the release made from it are the events here that carry
// a device.
CInputEvent Buttons(uint32_t buttons)
{
  CInputEvent event;
  event.m_uDevice = 1;
  event.m_uKind = CInputEvent::ButtonsDown;
  event.m_uButtons = buttons;
  return event;
}

// Built from Buttons() so that the device and the mask match the press; the kind is the one field
// that differs.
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
  // The interface and the prompts are reached through global accessors, so both are emptied here
  // as well as in TearDown(), and a test doesn't start with what an earlier one left open. The log
  // tail is cleared last, so loading the level leaves nothing in it.
  void SetUp() override
  {
    BallTestBase::SetUp();
    m_upGame = std::make_unique<CKestrune>(&m_AppSystem);
    // The render size and the display size are kept equal, so pointer positions and screen
    // positions share one scale: the click at 640, 360 used below is the middle of 1280 x 720.
    Game().m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
    m_AppSystem.m_DisplaySize = CIntPoint{1280, 720};
    ASSERT_NO_FATAL_FAILURE(LoadObjects("ui", kWaitingLevel));
    m_Level.m_iActivityState = kLevelCurrent;
    // The level is a member of the fixture and the game state just refers to it. TearDown() drops
    // this reference before the base class takes the fixture down.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    GetKestruneUI().Reset();
    ClearButtonPrompts();
    LogTailClear();
  }
  void TearDown() override
  {
    // The interface and the prompts go first, while the application still exists: the prompt bar
    // is the application's own m_ButtonBar, so ClearButtonPrompts() has to run before m_upGame is
    // reset.
    GetKestruneUI().Reset();
    ClearButtonPrompts();
    GetGameState().m_spCurrentLevel.reset();
    m_upGame.reset();
    BallTestBase::TearDown();
  }

  CKestrune& Game() { return *m_upGame; }
  void Send(const CInputEvent& event) { Game().OnInputEvent(event); }
  // A dialog whose speaker has no script: its line ends it on the next
  // advance.
  void OpenDialog()
  {
    CKestrune_UI& ui = GetKestruneUI();
    ui.m_Dialog.Start(m_Level.FindById(1, true), nullptr, "mossle");
    ui.m_Dialog.PlayLine(1, true);
    // Start() and PlayLine() work on the dialog object itself; the interface's state is set by
    // hand beside them, and no fade is started, so the dialog is open without any fade-in.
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
  // The use button and Enter resume the script with 1; the back button, Escape and a click resume
  // it with 0. The told text ends in a newline so that the whole printed value is compared.
  const Row rows[] = {
    {"click", Click(640, 360), true, "button 0\n"},
    {"use button", Buttons(0x10), false, "button 1\n"},
    {"back button", Buttons(0x20), false, "button 0\n"},
    {"use key", Key(KEY_ENTER), false, "button 1\n"},
    {"back key", Key(KEY_ESCAPE), false, "button 0\n"},
  };
  CKestrune_UI& ui = GetKestruneUI();
  // One call serves the whole table. The script loops, so each resume prints its value and comes
  // back to waitButton(), ready for the next row.
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("run", 0, 0, nullptr, false));
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    ASSERT_NE(ui.m_pWaitingScript, nullptr);
    // The dialog is open while the script waits, and its line would end on the next advance. If
    // the press reached the dialog as well, the state would leave UiState_Dialog and the checks
    // below would fail.
    OpenDialog();
    Game().m_Config.m_bEditorEnabled = row.editor;
    // Both counters run on across the rows, so they are read just before the event and compared
    // with one more afterwards.
    const int32_t sounds = ui.m_iContinueSounds;
    const int32_t frames = m_AppSystem.m_Sound.m_iAudioFrames;
    LogTailClear();
    Send(row.event);
    EXPECT_NE(LogTail().find(row.told), std::string::npos) << LogTail();
    EXPECT_EQ(ui.m_iContinueSounds, sounds + 1);
    EXPECT_EQ(m_AppSystem.m_Sound.m_iAudioFrames, frames + 1) << "the sound is rendered at once";
    EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_Dialog) << "the dialog did not advance";
    EXPECT_NE(ui.m_Dialog.m_pSpeaker, nullptr);
    EXPECT_FALSE(Game().m_Config.m_bPaused);
    EXPECT_NE(ui.m_pWaitingScript, nullptr) << "it waits again";
    // Ends the dialog the press left untouched, so that the next row opens a new one. The waiting
    // script is not affected, as the next row's first check requires.
    ui.EndDialog();
  }
  // Without sound the script still resumes, silently.
  m_AppSystem.m_Sound.m_bSoundOff = 1;
  // Taken after the rows, with the sound already off. The count must stay at this value while the
  // log still shows that the script went on.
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
  // Bit 0 of the ability mask enables the map. The second row shows that the dialog ends even when
  // no map can open, the third that a lone splash is closed by the press without the map opening,
  // although it is enabled.
  const Row rows[] = {
    {"dialog, map enabled", true, 1u, true},
    {"dialog, no map ability", true, 0u, false},
    {"splash only, map enabled", false, 1u, false},
  };
  CKestrune_UI& ui = GetKestruneUI();
  CBareWorldMap world(m_Level);
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    // The first row ends with the map opening and the second expects it not to be, so each row
    // begins from a reset interface.
    ui.Reset();
    GetItemList().m_uAbilityMask = row.abilities;
    if (row.dialog)
      OpenDialog();
    else
      ui.m_spSplashImage = std::make_shared<CImageD3D>();
    Send(Buttons(0x800));
    EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
    EXPECT_EQ(GetKestruneMap().IsOpening(), row.mapOpens);
  }
  // The item list is shared by the whole program, so the ability is taken away again for the tests
  // that follow.
  GetItemList().m_uAbilityMask = 0;
}

// A script's dialog fades in when it begins: a use press during the fade
// does nothing; once it has ended the presses complete and leave the line,
// and the script's dialogEnd fades the box out, starting opaque.
TEST_F(UIRootTest, AScriptsDialogFadesInBeforeItTakesPressesAndFadesOutWhenItEnds)
{
  ASSERT_NO_FATAL_FAILURE(LoadObjects(
    "talk", "{\"type\":\"logic_script\",\"id\":7,\"pos\":\"300,70\",\"script\":\"function self.talk()\\r\\n"
            "dialogBegin(\\\"t\\\")\\r\\ndialogSpeak(\\\"Hello\\\")\\r\\ndialogEnd()\\r\\nend\\r\\n\"}"));
  // Set again after the second LoadObjects(), just as SetUp() does after the first.
  m_Level.m_iActivityState = kLevelCurrent;
  CKestrune_UI& ui = GetKestruneUI();
  // A reference to the game's own tick counter: assigning to tick moves the clock that the input
  // handling goes by. Nothing else advances it in this test, so the fade stands still between the
  // assignments.
  int32_t& tick = GetGameState().m_iTickCounter;
  const int32_t begun = tick;
  ASSERT_TRUE(m_Level.FindById(7, true)->CallInput("talk", 0, 0, nullptr, false));
  ASSERT_EQ(ui.m_iState, CKestrune_UI::UiState_Dialog);
  EXPECT_EQ(ui.m_iDialogFadeEnd, begun + kUiDialogFadeTicks);
  EXPECT_EQ(ui.GetDialogOpacity(begun), 0.0f);
  tick = begun + kUiDialogFadeTicks / 2;
  EXPECT_NEAR(ui.GetDialogOpacity(tick), 0.5f, 1e-5f);
  // The clock is halfway through the fade here, so the line must still be revealing after the
  // press. The release follows so that the next press counts as a new one.
  Send(Buttons(kInputActionButtons[ACTION_USE]));
  Send(ButtonsReleased(kInputActionButtons[ACTION_USE]));
  EXPECT_TRUE(ui.m_Dialog.IsRevealing()) << "a press during the opening fade";
  tick = begun + kUiDialogFadeTicks;
  Send(Buttons(kInputActionButtons[ACTION_USE]));
  Send(ButtonsReleased(kInputActionButtons[ACTION_USE]));
  EXPECT_FALSE(ui.m_Dialog.IsRevealing()) << "the first press after it completes the line";
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_Dialog);
  // One tick past the end of the fade-in. The fade-out's end is then counted from this tick, which
  // tells it apart from the end the opening fade had set.
  const int32_t ended = ++tick;
  Send(Buttons(kInputActionButtons[ACTION_USE]));
  Send(ButtonsReleased(kInputActionButtons[ACTION_USE]));
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None) << "the script resumed and ended its dialog";
  EXPECT_EQ(ui.m_iDialogFadeEnd, ended + kUiDialogFadeTicks);
  EXPECT_EQ(ui.GetDialogOpacity(ended), 1.0f) << "the fade-out starts opaque";
  EXPECT_EQ(ui.GetDialogOpacity(ended + kUiDialogFadeTicks), 0.0f);
}

// Without the editor the frame's UI step draws the editor's control tree as
// plain UI: a control of that tree shows on the frame.
TEST_F(UIRootTest, WithoutTheEditorItsControlTreeDrawsAsPlainUi)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  auto shape = std::make_shared<CUI_ColoredShape>(CIntRect{10, 10, 30, 30}, 0u, 0xFF20C040u);
  CEdit& edit = Game().m_Edit;
  // The number of children before the test's shape is added. Cutting the list back to this length
  // afterwards removes the shape and leaves the application's own controls in place.
  const size_t children = edit.m_lChildren.size();
  edit.AddChild(shape);
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  std::vector<uint32_t> pixels;
  {
    RenderLock lock;
    MakeTarget(target, 64, 64);
    PushRenderTarget(&target);
    // Opaque black, so a pixel the step doesn't draw on can be told from the green shape.
    ClearRenderTarget(0xFF000000u);
    GetFrameServices().DrawEditorControls(scratch);
    PopRenderTarget();
    pixels = ReadPixels(target);
    // The scratch images taken while drawing are given back inside the same lock as the drawing.
    ReleaseScratchImages(scratch);
  }
  edit.m_lChildren.resize(children);
  // The index is y * 64 + x. The point 20, 20 lies inside the square from 10 to 30 and has its
  // colour; 40, 40 lies outside and keeps the black of the clear.
  EXPECT_EQ(pixels[20 * 64 + 20], 0xFF20C040u);
  EXPECT_EQ(pixels[40 * 64 + 40], 0xFF000000u);
}

TEST_F(UIRootTest, APromptTakesItsActionWithTheHudOffAndAfterClearingTheGameGetsIt)
{
  int32_t pressed = 0;
  // The callback adds 1 plus the value it is handed. Two presses therefore give exactly 2 only if
  // both hand over 0, and a call made on the release would show as a higher count.
  CSystemButton prompt{"", SystemButton_BottomRight, ACTION_PAUSE, &pressed,
                       [](void* object, int32_t value) { *static_cast<int32_t*>(object) += 1 + value; }};
  // The game's pad handlers want a main ball.
  ASSERT_NE(AddBall(m_Level, CVector2{0.0f, 0.0f}), nullptr);
  Game().m_Config.m_bVideoHudEnabled = false;
  ASSERT_TRUE(AddButtonPrompt(prompt));
  EXPECT_EQ(&GetButtonPrompts(), &Game().m_ButtonBar);
  Send(Buttons(0x400));
  Send(ButtonsReleased(0x400));
  // The P key reaches the same prompt as the pad's 0x400, because a prompt is bound to an action
  // and not to one button. Down, up and key together count 2.
  Send(Key('P'));
  EXPECT_EQ(pressed, 2);
  EXPECT_FALSE(Game().m_Config.m_bPaused) << "the prompt took the press";
  ClearButtonPrompts();
  // The same pad button as before, now with no prompt to take it: the count stays at 2 and the
  // game pauses.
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
  CBareWorldMap world(m_Level);
  CKestrune_Map& map = GetKestruneMap();
  // A resumed script would print its "button" line at once, so an empty tail after CloseScreens()
  // proves that it was dropped and not continued.
  LogTailClear();
  ui.CloseScreens();
  EXPECT_EQ(ui.m_pWaitingScript, nullptr);
  EXPECT_EQ(LogTail(), "") << "the script was not resumed";
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_FALSE(map.IsOpen()) << "a closed map stays closed";
  EXPECT_EQ(ui.m_iContinueSounds, 0);

  // Everything open closes; the map fades out.
  OpenDialog();
  ui.m_spSplashImage = std::make_shared<CImageD3D>();
  ASSERT_TRUE(map.Open());
  // The interface's count of pause menu items is set by hand to stand for an open pause menu;
  // closing must bring it back to 0.
  ui.m_iPauseMenuItems = 2;
  ui.m_Inventory.Open(true);
  ui.CloseScreens();
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_EQ(ui.m_Dialog.m_pSpeaker, nullptr);
  EXPECT_EQ(ui.m_spSplashImage, nullptr);
  EXPECT_FALSE(map.IsOpening());
  EXPECT_EQ(ui.m_iPauseMenuItems, 0);
  EXPECT_FALSE(ui.m_Inventory.m_bOpen);
  EXPECT_EQ(ui.m_Inventory.m_ScreenFade.m_iTargetValue, 0);
  // CloseScreens() only starts the map's fade-out. The frame counter is moved on by the fade's
  // full length, after which no screen counts as open any more.
  g_GameServices.m_iFrameNumber += kMapFadeFrames;
  EXPECT_FALSE(ui.IsScreenOpen());

  // A telescope view ends with its prompts.
  ui.m_iState = CKestrune_UI::UiState_Telescope;
  // The prompt carries the interface as its object and a static function as its callback.
  // CloseScreens() must remove it along with the telescope state, or a later press would still
  // find it.
  ASSERT_TRUE(AddButtonPrompt(CSystemButton{"", 0, ACTION_USE, &ui, &CKestrune_UI::OnTelescopeBack}));
  ui.CloseScreens();
  EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0);
}

// A character that walks through its lines, telling how the walk ended.
constexpr char kWalkingLevel[] =
  "{\"type\":\"levelinfo\",\"id\":1},"
  "{\"type\":\"special_npc\",\"id\":5,\"pos\":\"200,100\",\"script_name\":\"tester\",\"script\":\"function self.talk()"
  "\\r\\ndialogBegin(\\\"tester\\\")\\r\\nlocal c = dialogTestAll()\\r\\ndebugText(\\\"walk ended \\\" .. c)\\r\\nend\\r\\n\"}";

TEST_F(UIRootTest, TheDialogTestWalkStepsOnItsPressesAndStopsOnBackOrPastEitherEnd)
{
  // The walk goes through the English dialog table; names and comments are
  // passed over.
  const char table[] = "tester_1;First line\r\ntester_name;Tester\r\n--note_1;Not a line\r\n"
                       "tester_2;Second line\r\ntester_3;Third line\r\n";
  auto english = std::make_shared<CStringTableRes>();
  // The length leaves out the terminating zero, so the parser sees just the text of the table.
  english->Parse(table, sizeof(table) - 1);
  // A reference to the slot of the English dialog table. The former table is held in `before` and
  // put back at the end of the test.
  std::shared_ptr<CStringTableRes>& dialogTable = Game().m_Localization.m_aspEnglish[kTextDialog];
  const std::shared_ptr<CStringTableRes> before = dialogTable;
  dialogTable = english;
  ASSERT_NO_FATAL_FAILURE(LoadObjects("ui", kWalkingLevel));
  CKestrune_UI& ui = GetKestruneUI();
  struct Press
  {
    CInputEvent event;
    const char* shows; // null: the walk has stopped
  };
  struct Row
  {
    const char* name;
    std::vector<Press> presses;
  };
  const Row rows[] = {
    {"forward by use and the right key, back by the pad's left and the left key, out at the start",
     {{Buttons(0x10), "Second line"},
      {Key(KEY_RIGHT), "Third line"},
      {Buttons(0x8008), "Second line"},
      {Key(KEY_LEFT), "First line"},
      {Key(KEY_LEFT), nullptr}}},
    {"out past the end by the pad's right and the confirm key",
     {{Buttons(0x2002), "Second line"}, {Key(KEY_ENTER), "Third line"}, {Buttons(0x2002), nullptr}}},
    {"the back button stops it", {{Buttons(0x20), nullptr}}},
    {"the back key stops it", {{Key(KEY_RIGHT), "Second line"}, {Key(KEY_ESCAPE), nullptr}}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    LogTailClear();
    // Each row starts the walk anew. This works because stopping the walk lets the script run to
    // its end, so no earlier call is still waiting.
    ASSERT_TRUE(m_Level.FindById(5, true)->CallInput("talk", 0, 0, nullptr, false));
    ASSERT_TRUE(ui.IsDialogTestRunning());
    EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_Dialog);
    EXPECT_EQ(ui.m_Dialog.GetLineText(), "First line");
    for (const Press& press : row.presses)
    {
      Send(press.event);
      // A pad press gets its matching release, with the same mask, so that two equal presses in a
      // row would both count. Key presses are sent without one.
      if (press.event.m_uKind == CInputEvent::ButtonsDown)
        Send(ButtonsReleased(press.event.m_uButtons));
      if (press.shows)
      {
        EXPECT_TRUE(ui.IsDialogTestRunning());
        EXPECT_EQ(ui.m_Dialog.GetLineText(), press.shows);
        EXPECT_EQ(LogTail().find("walk ended"), std::string::npos) << "the script waits while the walk runs";
      }
    }
    EXPECT_FALSE(ui.IsDialogTestRunning());
    EXPECT_EQ(ui.m_iState, CKestrune_UI::UiState_None);
    EXPECT_EQ(ui.m_Dialog.m_pSpeaker, nullptr);
    // The script prints this line once, after dialogTestAll() returns, and the result is 0 however
    // the walk was stopped.
    EXPECT_EQ(CountOccurrences(LogTail(), "walk ended 0\n"), 1) << LogTail();
  }
  m_Level.ResetRuntime();
  dialogTable = before;
}

// The interface's state picks the curve: UiState_Dialog fades in, UiState_None fades out. The
// start tick and the length are passed in and the opacity is asked for by tick, so no game clock
// is needed.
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
  // The fade runs from tick 100 for 10 ticks: nothing at 100, half at 105, full at 110, and it
  // stays full long after the end.
  const Row fadeIn[] = {{1, 100, 0.0f}, {1, 105, 0.5f}, {1, 110, 1.0f}, {1, 140, 1.0f}};
  for (const Row& row : fadeIn)
    EXPECT_NEAR(ui.GetDialogOpacity(row.tick), row.opacity, 1e-5f) << row.tick;
  ui.m_iState = CKestrune_UI::UiState_None;
  ui.StartDialogFade(200, 10);
  // The box is still opaque at 203. Tick 208 is five ticks later, half of the length of ten, and
  // gives 0.5. At 210, ten ticks after the start, the opacity is 0, although ten ticks from 203
  // have not yet passed.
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
  // At 1080 lines the right column is at 1920 - 160 = 1760 and its first prompt at 1080 - 112 =
  // 968, the next at 968 - 64 = 904. At 720 lines the rounded distances give 1280 - 107 = 1173,
  // 720 - 75 = 645 and 645 - 43 = 602. Placement 2 has no position on the screen.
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
  // Four prompts fill the bar. They are input-only, which shows that a prompt without a picture
  // takes up a slot like any other.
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
  // The refused prompt left no trace: no button with action 13 is in the bar, so there is nothing
  // to fire.
  EXPECT_FALSE(bar.Fire(13));
  // Cleared, there is room again.
  bar.Clear();
  EXPECT_TRUE(bar.Add(CSystemButton{"", SystemButton_BottomRight, 13, nullptr, nullptr}));
  EXPECT_EQ(bar.m_iCount, 1);
}

// A flat-coloured image of the size, as the renderer holds a loaded one.
std::shared_ptr<CImageD3D> FlatImage(int width, int height, Color32 colour)
{
  // The colour comes from clearing the image as a render target, so this needs a running renderer;
  // the tests that call it check TestRendererUp() first.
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
  // By height the scale is 90 / 30 = 3, which makes the picture 120 wide and leaves (160 - 120) /
  // 2 = 20 on either side.
  const CRectF fitted = CKestrune_UI::FitSplash(CIntPoint{40, 30}, CIntPoint{160, 90});
  EXPECT_FLOAT_EQ(fitted.left, 20.0f);
  EXPECT_FLOAT_EQ(fitted.right, 140.0f);
  EXPECT_FLOAT_EQ(fitted.top, 0.0f);
  EXPECT_FLOAT_EQ(fitted.bottom, 90.0f);
  // By width the scale is 160 / 64 = 2.5, which makes the picture 45 high and leaves (90 - 45) / 2
  // = 22.5 above and below.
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
    // The target starts white, so white left beside the picture would show that Render() didn't
    // cover the bars.
    ClearRenderTarget(0xFFFFFFFF);
    ui.Render(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }
  ExpectRect(ReadPixels(target), 160, 20, 0, 140, 90, 0xFFC03020, 0x00000000);
}

// The frame's UI layer draws the pause menu's dimming before the inventory
// screen: an open inventory's panel stays bright over a fully dimmed menu.
TEST(UIRootOrder, TheInventoryIsDrawnOverThePauseMenu)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  constexpr int kW = 320, kH = 180;
  // The shared interface and not a local one, because DrawUiRoot() draws the application's own.
  // For the same reason the item list, the fade and the inventory are put back at the end.
  CKestrune_UI& ui = GetKestruneUI();
  ui.Reset();
  CItemEntry item;
  item.m_sName = "bell";
  item.m_iCount = 1;
  GetItemList().m_lItems = {item};
  CKestrune_Inventory& inventory = ui.m_Inventory;
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    MakeTarget(target, kW, kH);
    // A flat 80 x 40 picture takes the place of the item's panel. The current item, the panel's
    // item and the panel's height are then set to match it, so that the drawing uses this picture
    // as it is.
    MakeTarget(inventory.m_PanelImage, 80, 40);
    PushRenderTarget(&inventory.m_PanelImage);
    ClearRenderTarget(0xFFC03020u);
    PopRenderTarget();
  }
  inventory.m_bOpen = true;
  inventory.m_iCurrent = 0;
  inventory.m_iPanelItem = 0;
  inventory.m_iPanelHeight = kH;
  inventory.m_PanelFade.Set(kFixedOne);
  // The pause menu is dimmed to the full, which turns the white target black. If the dimming came
  // after the inventory, the panel would be black too.
  ui.m_PauseMenu.m_DimFade.Set(kFixedOne);
  std::vector<uint32_t> pixels;
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFFFFFFFFu);
    GetFrameServices().DrawUiRoot(scratch);
    PopRenderTarget();
    pixels = ReadPixels(target);
    ReleaseScratchImages(scratch);
    // The panel image belongs to the shared inventory, so the test's picture is released here,
    // still under the render lock.
    inventory.m_PanelImage.Release();
  }
  // The panel: 80 x 40 with its centre at 0.75 W, its top at 0.225 H - 150 s.
  EXPECT_EQ(pixels[static_cast<size_t>(35) * kW + 240], 0xFFC03020u) << "the inventory's panel";
  // The panel's centre is at 0.75 * 320 = 240, so it spans 200 to 280 across. The point 60, 120 is
  // well clear of it and shows nothing but the dimmed background.
  EXPECT_EQ(pixels[static_cast<size_t>(120) * kW + 60], 0xFF000000u) << "the dimmed rest";
  inventory.m_bOpen = false;
  ui.m_PauseMenu.m_DimFade = CFixedFade{-1, 0, 0, 0};
  GetItemList() = CItemList();
  ui.Reset();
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
  // The two families differ just in their glyph colours, so the same spots can be checked for
  // both, and a glyph in the wrong place shows by its colour.
  const Family families[] = {{"keyboard", 0xFF20C040, 0xFFE0E0E0}, {"pad", 0xFF2060E0, 0xFFE03020}};
  for (const Family& family : families)
  {
    SCOPED_TRACE(family.name);
    CSystemButtonBar bar;
    const std::shared_ptr<CImageD3D> use = FlatImage(32, 32, family.use);
    const std::shared_ptr<CImageD3D> back = FlatImage(32, 32, family.back);
    // The bar is given plain pointers; the shared pointers above keep the images alive until the
    // drawing is done.
    bar.m_lGlyphs = {{ACTION_USE, use.get()}, {ACTION_BACK, back.get()}};
    ASSERT_TRUE(bar.Add(CSystemButton{"", SystemButton_BottomRight, ACTION_USE, nullptr, nullptr}));
    // This input-only prompt stands between the two of the right column. The back glyph must still
    // sit directly above the first one, so a prompt that isn't drawn leaves no gap in the column.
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
    // The right column is centred at 960 - 80 = 880 and 540 - 56 = 484, with the second prompt at
    // 484 - 32 = 452. A 16 pixel glyph reaches 8 pixels from its centre, so 873 and 886 are inside
    // while 468, midway between the two, stays black.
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
// The application's localisation with a face and the UI texts given.
void GiveUiTexts(CKestrune& game, const std::string& table)
{
  auto font = std::make_shared<CFontTTRes>();
  // A failed assertion returns from this helper alone, so the caller wraps the call in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  ASSERT_TRUE(UITest::OpenTestFont(*font, 30));
  game.m_Localization.m_spDialogFont = font;
  auto texts = std::make_shared<CStringTableRes>();
  texts->Parse(table.data(), table.size());
  game.m_Localization.m_aspEnglish[kTextUi] = texts;
  game.m_Localization.m_sLanguage = "en";
}

// The bounding box of the pixels brighter than the level in the band of rows.
CRectF BrightBox(const std::vector<uint32_t>& pixels, int width, int y0, int y1, int level)
{
  // The box starts inside out. If no pixel is bright enough it stays that way, and left greater
  // than right is how the callers recognise that there is no text.
  CRectF box{1e9f, 1e9f, -1e9f, -1e9f};
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < width; ++x)
    {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      if (static_cast<int>((p >> 16) & 0xFF) > level && static_cast<int>((p >> 8) & 0xFF) > level &&
          static_cast<int>(p & 0xFF) > level)
      {
        box.left = std::min(box.left, static_cast<float>(x));
        // The right and bottom edges are one past the last bright pixel, so right minus left is
        // the width in pixels.
        box.right = std::max(box.right, static_cast<float>(x + 1));
        box.top = std::min(box.top, static_cast<float>(y));
        box.bottom = std::max(box.bottom, static_cast<float>(y + 1));
      }
    }
  return box;
}

TEST_F(UIRootTest, TheDemoSplashShowsItsTwoTextsCentredWhereTheLayoutPutsThemAndFittedToTheirWidth)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  constexpr int kW = 640, kH = 360;
  // The layout is given for 1080 lines, so h is 1/3 here and the greeting's greatest width of
  // 1100h is about 367 pixels.
  const float h = kH / 1080.0f;
  struct Row
  {
    const char* name;
    const char* splash;
    const char* greet;
    bool shown;
    bool fitted; // wider than 1100h at the full size
  };
  const Row rows[] = {
    {"the demo splash", kUiDemoSplash, "Thanks for playing", true, false},
    {"a long greeting is made smaller", kUiDemoSplash, "Thank you so much for playing all the way through the demo", true,
     true},
    {"another splash", "splash/mossle_meadow", "Thanks for playing", false, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(GiveUiTexts(Game(), std::string("ui_demo_greet;") + row.greet + "\nui_thankyou;THANK YOU\n"));
    CKestrune_UI& ui = GetKestruneUI();
    ui.Reset();
    auto splash = std::make_shared<CImageRef>();
    // The texts depend on the picture's name, not on what it shows: the third row uses the same
    // flat image under another name and gets none.
    splash->m_sName = row.splash;
    // The picture has the target's 16 by 9 shape and so fills it. Its dark colour is far below the
    // level of 200, which leaves the pale text as the only thing BrightBox() can find.
    MakeTarget(*splash, 160, 90);
    {
      RenderLock lock;
      PushRenderTarget(splash.get());
      ClearRenderTarget(0xFF304060);
      PopRenderTarget();
    }
    ui.m_spSplashImage = splash;
    CImageD3D target;
    MakeTarget(target, kW, kH);
    std::vector<CImageD3D*> scratch;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ui.Render(scratch);
      PopRenderTarget();
      ReleaseScratchImages(scratch);
    }
    const std::vector<uint32_t> pixels = ReadPixels(target);
    // The greeting is looked for in the upper third and the thanks in the lower one, so each box
    // holds one text. Their centres are expected at 0.12 * 360 = 43 and 0.85 * 360 = 306.
    const CRectF greet = BrightBox(pixels, kW, 0, kH / 3, 200);
    const CRectF thanks = BrightBox(pixels, kW, kH * 2 / 3, kH, 200);
    if (!row.shown)
    {
      EXPECT_GT(greet.left, greet.right) << "no text over another splash";
      EXPECT_GT(thanks.left, thanks.right);
      continue;
    }
    ASSERT_LT(greet.left, greet.right);
    ASSERT_LT(thanks.left, thanks.right);
    EXPECT_NEAR(0.5f * (greet.left + greet.right), 0.665f * kW, 2.0f);
    EXPECT_NEAR(0.5f * (thanks.left + thanks.right), 0.67f * kW, 2.0f);
    EXPECT_NEAR(0.5f * (greet.top + greet.bottom), 0.12f * kH, 4.0f);
    EXPECT_NEAR(0.5f * (thanks.top + thanks.bottom), 0.85f * kH, 4.0f);
    // 30 pixels at 1.8h: a capital stands about 0.72 of that.
    EXPECT_NEAR(thanks.bottom - thanks.top, 30.0f * 1.8f * h * 0.72f, 4.0f);
    EXPECT_LE(greet.right - greet.left, 1100.0f * h + 2.0f);
    if (row.fitted)
    {
      // A long greeting is made just small enough: it must fill the allowed width to within 12
      // pixels, so shrinking it further than needed fails here.
      EXPECT_GT(greet.right - greet.left, 1100.0f * h - 12.0f);
    }
  }
  GetKestruneUI().Reset();
  Game().m_Localization = CLocalization();
}

TEST_F(UIRootTest, PrecachingLoadsTheWalletUpgradeTheDialogTextsAndCreditsImagesAndRefusesNamesOutsideTheData)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  CTestWorkingDir cwd;
  const bool defer = g_Renderer.m_bDeferTextureCompression;
  // The cache is searched as soon as the precaching returns, so the compressed textures must be
  // written at once and not later. The former setting is put back at the end.
  g_Renderer.m_bDeferTextureCompression = false;
  auto shade = [](float, float) { return CColour{0.9f, 0.6f, 0.2f, 1.0f}; };
  // The picture that no img tag names is written too. Its absence from the cache then means that
  // it wasn't asked for, not that it couldn't be found.
  for (const char* name : {"items/wallet_max_upgrade", "ui/inline_leaf", "ui/never_named", "ui/credits_logo"})
    ASSERT_TRUE(WritePicture("test", ".", name, 8, 8, shade));
  CTestWorkingDir::Put("data/text/credits.strings", "h1;The team\nimg;ui/credits_logo\nname;Someone\n");
  auto dialog = std::make_shared<CStringTableRes>();
  const std::string table = "a_1;A leaf <img src=ui/inline_leaf> here\n"
                            "a_2;Twice <img src=ui/inline_leaf> and <imgx src=ui/never_named> <img>\n"
                            "a_3;Out <img src=../../etc/passwd> of the tree\n";
  dialog->Parse(table.data(), table.size());
  Game().m_Localization.m_aspEnglish[kTextDialog] = dialog;
  LogTailClear();
  GetKestruneUI().PrecacheResources(Game().m_ResourceHandler);
  // Looks for a processed file whose path begins with the name followed by "_x". With the error
  // code a missing directory gives an empty walk and so false, where the plain form would throw.
  auto cached = [](const std::string& stem) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("processed", error))
      if (entry.path().generic_string().rfind("processed/" + stem + "_x", 0) == 0)
        return true;
    return false;
  };
  EXPECT_TRUE(cached("items/wallet_max_upgrade"));
  EXPECT_TRUE(cached("ui/inline_leaf"));
  EXPECT_FALSE(cached("ui/never_named")) << "only img tags load";
  EXPECT_TRUE(cached("ui/credits_logo")) << "the credits' pictures";
  EXPECT_FALSE(GetFrontend().m_Credits.IsRunning()) << "the credits are prepared, not shown";
  EXPECT_EQ(CountOccurrences(LogTail(), "Formatted text image '../../etc/passwd' is no resource name"), 1) << LogTail();
  Game().m_Localization = CLocalization();
  g_Renderer.m_bDeferTextureCompression = defer;
}
TEST(UIRootPrecache, ImageTagsNameTheirSourcesInOrder)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  CTestWorkingDir cwd;
  auto shade = [](float, float) { return CColour{0.9f, 0.6f, 0.2f, 1.0f}; };
  for (const char* name : {"a", "b", "f", "g<h"})
    ASSERT_TRUE(WritePicture("test", ".", name, 4, 4, shade));
  struct Row
  {
    const char* text;
    std::vector<std::string> names;
  };
  // A source counts when the tag is exactly img and its src is not empty. So imgx, srcx, a bare
  // img and an empty src name nothing, nor does a tag that is never closed. A repeated source is
  // listed again, as with a, b, a.
  const Row rows[] = {
    {"plain words", {}},
    {"<img src=a> and <img alt=x src=b> then <img src=a>", {"a", "b", "a"}},
    {"<imgx src=c> <img> <img src=> <img srcx=d> <style1 src=e>", {}},
    {"<img  src=f  > a tag holds up to its '>': <img src=g<h>", {"f", "g<h"}},
    {"a last tag <img src=i without its end", {}},
  };
  // The cache build's layout: each image tag's source, in order.
  CResourceHandler handler;
  CFontFormatter formatter;
  formatter.m_pResourceHandler = &handler;
  std::vector<std::shared_ptr<CImageD3D>> images;
  for (const Row& row : rows)
  {
    formatter.Clear();
    // The image list is passed to every layout and not cleared between rows, so it gathers the
    // pictures of the whole table.
    formatter.Layout(row.text, nullptr, 710, 36, 1.0f, &images, nullptr, nullptr, 35);
    std::vector<std::string> names;
    for (int i = 0; i < formatter.m_iCount; ++i)
    {
      // The loop adds the src of every img segment, even an empty one. The rows that expect no
      // names therefore also show that an img tag without a source leaves no segment.
      if (IsTagNamed(formatter.m_aSegments[i].m_Tag, "img"))
        names.push_back(formatter.m_aSegments[i].m_Tag.GetTagAttribute("src").ToString());
    }
    EXPECT_EQ(names, row.names) << row.text;
  }
  // The rows name a, b, a, f and g<h: five mentions of four different pictures.
  EXPECT_EQ(images.size(), 4u) << "each image held once";
  RenderLock lock;
  // The images are let go while the render lock is held.
  images.clear();
}
TEST_F(UIRootTest, SetUpLoadsThePauseMenusAndTheTreeMenusPicturesAndReportsEachMissingOneOnce)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  CTestWorkingDir cwd;
  // The pictures are read from their PNGs, as the sample tree has them
  // (the inventory board's too, not packed).
  struct CSourceData
  {
    // These initialisers run before the constructor's body and so keep the settings as they were.
    // The destructor puts them back even when a failed assertion leaves the test early.
    bool m_bWas = g_Renderer.m_bSourceDataMode;
    bool m_bPacker = g_Renderer.m_bTexturePacker;
    bool m_bChecks = AreFingerprintChecksOn();
    CSourceData()
    {
      g_Renderer.m_bSourceDataMode = true;
      g_Renderer.m_bTexturePacker = false;
      SetFingerprintChecks(true);
    }
    ~CSourceData()
    {
      g_Renderer.m_bSourceDataMode = m_bWas;
      g_Renderer.m_bTexturePacker = m_bPacker;
      SetFingerprintChecks(m_bChecks);
    }
  } sourceData;
  CKestrune_UI& ui = GetKestruneUI();
  LogTailClear();
  // The working directory has no pictures yet, so this first SetUp() must report each one it
  // wants, and go on to the next after a missing one.
  ui.SetUp(Game().m_ResourceHandler);
  // The backdrop, three icons, nine flags, three tree-menu pictures and the vignette.
  EXPECT_EQ(CountOccurrences(LogTail(), "UI picture '"), 17) << LogTail();
  for (const char* name : {"data/ui/menu_overlay", "data/ui/icons/volume_box", "data/ui/flags/ko", "data/ui/menu_keycap",
                           "data/ingameui/telescope_vignette"})
    EXPECT_EQ(CountOccurrences(LogTail(), std::string("UI picture '") + name + "' is missing"), 1) << name;
  EXPECT_EQ(CountOccurrences(LogTail(), "UI font 'data/font/menu.font' is missing"), 1);
  // The reset comes before the second SetUp(), so the pictures checked below are loaded by that
  // call into an empty interface.
  ui.Reset();

  // Our tools' pictures and a face: everything loads, nothing is reported.
  ASSERT_TRUE(WriteGameUiArt("test", "."));
  int inventoryPictures = 0;
  ASSERT_TRUE(WriteInventoryArt("test", ".", inventoryPictures));
  auto shade = [](float x, float y) { return CColour{0.9f, 0.9f, 0.9f, x + y < 20.0f ? 1.0f : 0.0f}; };
  // These six are written one by one; the overlay, the flags and the vignette that the checks
  // below ask for come from WriteGameUiArt().
  for (const char* name : {"ui/menu_arrow", "ui/menu_check", "ui/menu_keycap", "ui/icons/mute", "ui/icons/mute_rumble",
                           "ui/icons/volume_box"})
    ASSERT_TRUE(WritePicture("test", ".", name, 16, 16, shade));
  std::filesystem::create_directories("data/font");
  // The test's own face is copied to the name the menu font is looked up by; what matters here is
  // that a usable face is found there.
  std::filesystem::copy_file(UITest::kDejaVuSans, "data/font/menu.font");
  LogTailClear();
  ui.SetUp(Game().m_ResourceHandler);
  EXPECT_EQ(LogTail().find("is missing"), std::string::npos) << LogTail();
  // A reference to the interface's own member, so the last check, after the reset, sees the
  // current state and not a copy.
  const CPauseMenuArt& art = ui.m_PauseMenuArt;
  for (const CImageD3D* image : std::initializer_list<const CImageD3D*>{&art.m_Overlay, &art.m_Mute, &art.m_MuteRumble, &art.m_VolumeBox, &art.m_MenuArrow,
                                 &art.m_MenuCheck, &art.m_MenuKeyCap, &ui.m_VignetteImage})
    EXPECT_TRUE(image->IsCreated());
  for (int i = 0; i < kLanguageFlagCount; ++i)
    EXPECT_EQ(art.m_aFlags[i].m_iWidth, kFlagWidth) << kUiLanguageFlagCodes[i];
  ASSERT_TRUE(art.m_spOutlineFont);
  EXPECT_NE(art.m_spOutlineFont->m_pFace, nullptr);
  ui.Reset();
  EXPECT_FALSE(art.m_Overlay.IsCreated()) << "the reset lets the pictures go";
}
} // namespace
