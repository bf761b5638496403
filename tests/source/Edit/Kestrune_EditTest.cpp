/*
 * Tests the level editor at three depths: its text and naming helpers alone, the editor inside a
 * running CKestrune, and single editing operations on a level loaded from inline JSON. The
 * application tests write level files into a temporary working directory, load them through the
 * game's resource handler, and then send close requests, clicks or keys, checking the dialog, the
 * quit flag, the files and the log. The EditLevelTest cases call m_Edit directly and compare
 * objects, undo history and pick image before and after. Game state and g_GameServices are global,
 * so the tests reset them around their work.
 */
#include "Edit/Kestrune_Edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestEnv.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "EditLevelFixture.h"
#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/Kestrune_TreeSelectItem.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_Buttons.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The history of a level edited in named steps; the first records the load
// (no changes) when snapshot is set.
void FillSteps(CUndo& history, int32_t steps, bool snapshot)
{
  // The snapshot has a change count of 0, since loading changes nothing, and takes index 0, which
  // makes "step i" sit at index i. Without it "step i" sits at i - 1.
  if (snapshot)
    history.m_lSteps.push_back(CUndo::CAction{"Load level", 0, {}, {}});
  // The second field is a running total, not the step's own number of changes: step 3 carries 3,
  // as if each step had added one change.
  for (int32_t i = 1; i <= steps; ++i)
    history.m_lSteps.push_back(CUndo::CAction{"step " + std::to_string(i), i, {}, {}});
}

// The dialog's controls once it shows.
template <class T>
std::vector<T*> DialogControls(CEdit& edit)
{
  // Filters the modal host's children by type. The pointers don't own the controls, so they hold
  // only while the dialog that was searched is still up; search again after a click that may bring
  // up another question.
  std::vector<T*> out;
  for (const std::shared_ptr<CUIControl>& child : edit.m_pModalHost->m_lChildren)
    if (T* typed = dynamic_cast<T*>(child.get()))
      out.push_back(typed);
  return out;
}

// Buttons are told apart by their flags value, not by position or text. The result is null when no
// dialog shows or when it has no such button, so callers assert on it before clicking.
CUI_ImageButton* DialogButton(CEdit& edit, uint32_t value)
{
  for (CUI_ImageButton* button : DialogControls<CUI_ImageButton>(edit))
    if (button->GetFlagsValue() == value)
      return button;
  return nullptr;
}

// These must match the flags values the editor gives its dialog buttons; otherwise DialogButton
// finds nothing and the tests stop at their null checks.
constexpr uint32_t kSave = 1;
constexpr uint32_t kDiscard = 2;

CInputEvent PointerEvent(uint8_t kind, int32_t x, int32_t y)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Point = CIntPoint{x, y};
  return event;
}

// A system without sound whose message boxes are only counted.
class CEditTestSystem : public CSystem_Win32
{
public:
  // Sound is switched off in the constructor so that it is already off when CKestrune is handed
  // this system.
  CEditTestSystem() { m_Sound.m_bSoundOff = 1; }
  void ShowMessage(const char*) override { ++m_iMessages; }
  int m_iMessages = 0;
};
} // namespace

// Up to three counted steps are listed in full. From four on, the newest two are listed and the
// rest become a number. The loading snapshot is neither listed nor counted.
TEST(EditDialogTest, TheMessageNamesTheLastTwoStepsAllThreeOfThreeAndCountsTheRest)
{
  struct CCase
  {
    int32_t m_iSteps;
    bool m_bSnapshot;
    // -1 stands for a history with nothing undone. Other values index m_lSteps with the snapshot
    // included, so 4 is "step 4" when the snapshot holds index 0.
    int32_t m_iShownStep; // the history's current step index
    const char* m_pText;
  };
  // With 4 steps the text names 3 and 4 and counts 4 - 2 = 2 more; with 7 it counts 7 - 2 = 5.
  // With 7 steps undone to index 4, steps 5 to 7 drop out, which gives the same text as 4 steps.
  const CCase cases[] = {
    {1, true, -1, "'hub' was modified:\n\n - step 1\n"},
    {2, true, -1, "'hub' was modified:\n\n - step 1\n - step 2\n"},
    {3, true, -1, "'hub' was modified:\n\n - step 1\n - step 2\n - step 3\n"},
    {4, true, -1, "'hub' was modified:\n\n - step 3\n - step 4\nand 2 more modifications\n"},
    {7, true, -1, "'hub' was modified:\n\n - step 6\n - step 7\nand 5 more modifications\n"},
    // Without a loading snapshot every step counts.
    {2, false, -1, "'hub' was modified:\n\n - step 1\n - step 2\n"},
    // Undone to step 4 of 7: only the steps up to the one shown count.
    {7, true, 4, "'hub' was modified:\n\n - step 3\n - step 4\nand 2 more modifications\n"},
  };
  for (const CCase& c : cases)
  {
    CUndo history;
    FillSteps(history, c.m_iSteps, c.m_bSnapshot);
    history.m_iCurrentStep = c.m_iShownStep;
    EXPECT_EQ(CEdit::FormatModifiedMessage("hub", history), c.m_pText) << c.m_iSteps << " steps";
  }
}

TEST(EditDialogTest, ANewLevelNameTakesTheNextFreeSuffix)
{
  ResetServicesForTest();
  CTestWorkingDir cwd;
  CKestrune_ResourceHandler resources;
  // The global points at a handler on this function's stack, so the services are reset again
  // before the test returns.
  g_GameServices.m_pResourceHandler = &resources;
  EXPECT_EQ(CEdit::MakeNewLevelName("261220-08.00.00"), "261220-08.00.00");
  // Taken on disk, then also as a level that is only loaded.
  CTestWorkingDir::Put("data/levels/261220-08.00.00/level.json", "{\"objects\": []}");
  // Numbering starts at 2: the plain name counts as the first, so "-1" is not used.
  EXPECT_EQ(CEdit::MakeNewLevelName("261220-08.00.00"), "261220-08.00.00-2");
  // The shared pointer keeps the level loaded while the next name is made. It has no file on disk,
  // so "-2" can be found taken only through the resource handler.
  std::shared_ptr<CLevel> loaded = GetLevelResource(&resources, "261220-08.00.00-2", true);
  EXPECT_EQ(CEdit::MakeNewLevelName("261220-08.00.00"), "261220-08.00.00-3");
  // The level is let go before the services are reset and before the handler that loaded it goes
  // out of scope.
  loaded.reset();
  ResetServicesForTest();
}

// The editor on, with the application around it: its close request, its
// dialog, its quit flag and its level handler.
class EditAppTest : public ::testing::Test
{
protected:
  // Runs once before the suite's first test, so the object definitions are shared by its tests;
  // whatever a test may change belongs in SetUp.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    // Tests count "Saved" lines and search for messages in the log's tail, so lines left by an
    // earlier test must be gone.
    LogTailClear();
    m_pGame = std::make_unique<CKestrune>(&m_System);
    // The editor flag exists both in the game's config and in the global services. Both are set
    // before Init so that the two agree.
    m_pGame->m_Config.m_bEditorEnabled = true;
    g_GameServices.m_bEditorEnabled = true;
    // The dialog tests rely on this view size: its centre is (640, 360).
    g_GameServices.m_iDisplayWidth = 1280;
    g_GameServices.m_iDisplayHeight = 720;
    Edit().Init();
    // Measured in a font of known advances (not the application's).
    Edit().m_pUIFont = &m_Font;
  }
  // The order runs from users to owner. The save state is joined first, then the fixture's levels
  // and the level handler are dropped while the game and its resource handler still exist, and
  // then the game goes. The global state is reset on both sides of that, so nothing held there
  // outlives the game or reaches the next test.
  void TearDown() override
  {
    GetGameState().m_SaveState.Join();
    m_lLevels.clear();
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_pGame.reset();
    ResetGameStateForTest();
  }

  // Looks the editor up through m_pGame at each call, so it stays right when a test replaces the
  // game. A reference kept from before such a replacement would dangle.
  CEdit& Edit() { return m_pGame->m_Edit; }

  // A loaded level with a position to change; modified when asked.
  std::shared_ptr<CLevel> Level(const std::string& name, bool modified)
  {
    CTestWorkingDir::Put("data/levels/" + name + "/level.json",
                         R"({"objects": [{"type": "circle", "id": 2, "pos": "10,20", "radius": 40}]})");
    // Loading goes through the game's own resource handler, so the close request and the
    // modified-level search can find this level.
    std::shared_ptr<CLevel> level = GetLevelResource(&m_pGame->m_ResourceHandler, name.c_str(), true);
    EXPECT_EQ(level->GetLoadState(), kResourceLoaded) << name;
    if (modified)
    {
      // Writes the object directly, without an undo record, and so sets the modified mark by hand.
      // Only x moves, from 10 to 77, which is why a saved file must contain "77,20" and an unsaved
      // one still has "10,20".
      level->FindById(2, true)->m_iX = 77;
      level->m_iModified = kLevelModifiedCurrent;
    }
    // Keeps the level alive until TearDown. Tests store raw pointers such as Edit().m_pLevel,
    // which this handle keeps valid.
    m_lLevels.push_back(level);
    return level;
  }

  // The declaration order matters: m_Xdg is built from m_Cwd's path, and m_pGame is given the
  // address of m_System. Members are destroyed in reverse, so what is depended on goes last.
  CTestWorkingDir m_Cwd;
  CTestEnv m_Xdg{"XDG_DATA_HOME", m_Cwd.Path("xdg").c_str()};
  CEditTestSystem m_System;
  CTestFont m_Font;
  std::unique_ptr<CKestrune> m_pGame;
  std::vector<std::shared_ptr<CLevel>> m_lLevels;
};

// Start-up must carry on without its pictures: the images stay uncreated, yet the view filter and
// the previous view mode still hold their expected values.
TEST_F(EditAppTest, MissingEditorImagesAreOnlyLogged)
{
  // The fixture's start-up ran on a tree without "data/edit/".
  const std::string log = LogTail();
  // The log's tail keeps the last pictures asked for: the toolbar's.
  EXPECT_NE(log.find("Could not open data/edit/edit_test_impulse"), std::string::npos) << log;
  EXPECT_FALSE(Edit().m_CheckOnImage.IsCreated());
  EXPECT_FALSE(Edit().m_BoldFont.m_GlyphImage.IsCreated());
  EXPECT_EQ(Edit().m_uViewFilter, 0x3A18u);
  EXPECT_EQ(Edit().m_iPreviousViewMode, 2);
}

// The impulse lines come out in their colours with the texture the
// editor's start-up makes (no picture file holds it).
TEST_F(EditAppTest, ImpulseLinesDrawInTheirColoursWithTheStartUpsLineTexture)
{
  // A missing renderer fails this test, where the pick image tests further down skip instead.
  ASSERT_TRUE(TestRendererUp());
  // Started again now that the renderer is up, as the program starts.
  m_pGame = std::make_unique<CKestrune>(&m_System);
  m_pGame->m_Config.m_bEditorEnabled = true;
  Edit().Init();
  CEdit::CImpulseLabel& label = Edit().m_lImpulseLabels.emplace_back();
  // Both labels are filled with the same opaque black the target is cleared to, so they cannot be
  // mistaken for the line. The pixels need the render lock while they are made and uploaded.
  for (CImageD3D* image : {&label.m_OutputLabel, &label.m_InputLabel})
  {
    RenderLock lock;
    image->Create(10, 6, ImageFormat_BGRA, ImageFlag_KeepPixels);
    image->Fill(0xFF000000u);
    image->Upload();
  }
  // The ends are (5, 8) and (58, 52), so the middle is at (31.5, 30). The pixel read below is
  // column 31 of row 30, at index 30 * 64 + 31 = 1951.
  label.m_fOutputX = 5.0f;
  label.m_fOutputY = 8.0f;
  label.m_fInputX = 58.0f;
  label.m_fInputY = 52.0f;
  CImageD3D target;
  std::vector<uint32_t> pixels;
  {
    RenderLock lock;
    MakeTarget(target, 64, 64);
    // Drawing collects temporary images here. They are released after the target is popped, once
    // the drawing that uses them is over.
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    Edit().RenderImpulseLabels(scratch);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    pixels = ReadPixels(target);
  }
  // The middle of the curve between objects of other levels: coral.
  const uint32_t middle = pixels[30 * 64 + 31];
  EXPECT_EQ(middle, 0xFFE98256u) << std::hex << middle;
  Edit().m_lImpulseLabels.clear();
}

// The box is the message's width plus 60, with the message taken as at least 380: 'x' gives 380 +
// 60 = 440. The long name swaps one 10-pixel letter for forty, 144 - 10 + 400 = 534, giving 594.
TEST_F(EditAppTest, TheDialogIsAtLeast440WideAndWidensForALongMessage)
{
  struct CCase
  {
    std::string m_sName;
    int32_t m_iWidth;
  };
  // The test font: 10 pixels a character, 3 an 'i', 4 a blank.
  // "'x' was modified:" is 144 wide; a 40-letter name makes it 534 (over 380).
  const CCase cases[] = {{"x", 440}, {std::string(40, 'n'), 534 + 60}};
  for (const CCase& c : cases)
  {
    // The temporary shared pointer may go at once because the fixture keeps its own in m_lLevels;
    // the next line takes that one back.
    Edit().m_pLevel = Level(c.m_sName, true).get();
    std::shared_ptr<CLevel> level = m_lLevels.back();
    level->m_Undo.m_lSteps.push_back(CUndo::CAction{"Load level", 0, {}, {}});
    level->m_Undo.m_lSteps.push_back(CUndo::CAction{"Move", 1, {}, {}});
    // The current level is modified, so the request to leave it brings up the question first. No
    // level called "other" has to exist for this.
    Edit().OpenLevel("other");
    ASSERT_EQ(Edit().GetModal().get(), Edit().m_pModalHost.get()) << c.m_sName;
    const std::vector<CUI_Shape*> shapes = DialogControls<CUI_Shape>(Edit());
    ASSERT_EQ(shapes.size(), 1u);
    const CIntRect box = shapes[0]->GetAbsoluteRect();
    EXPECT_EQ(box.right - box.left, c.m_iWidth) << c.m_sName;
    // Four lines: ((4 - 1) x 20 + 220) / 2 each way, centred on the view.
    EXPECT_EQ(box.bottom - box.top, 280) << c.m_sName;
    EXPECT_EQ((box.left + box.right) / 2, 640);
    EXPECT_EQ((box.top + box.bottom) / 2, 360);
    EXPECT_TRUE(m_pGame->m_Config.m_bPaused) << "the dialog pauses the game";
    ASSERT_NE(DialogButton(Edit(), kSave), nullptr);
    ASSERT_NE(DialogButton(Edit(), kDiscard), nullptr);
    // The mark is cleared before the dialog closes so that the next round's question is about its
    // own level and not this one.
    level->m_iModified = kLevelUnmodified;
    Edit().m_pModalHost->CloseModal();
  }
}

// A close request does not quit while a modified level is unanswered. Discarding answers for one
// level and brings up the question for the next; the quit flag is set after the last. Which level
// comes first is left open: the test requires only that the two differ.
TEST_F(EditAppTest, ACloseRequestAsksAboutEachModifiedLevelAndDiscardingBothQuitsWithoutSaving)
{
  std::shared_ptr<CLevel> a = Level("alpha", true);
  std::shared_ptr<CLevel> b = Level("beta", true);
  Edit().m_pLevel = a.get();
  const std::string fileA = CTestWorkingDir::Get("data/levels/alpha/level.json");
  const std::string fileB = CTestWorkingDir::Get("data/levels/beta/level.json");

  m_pGame->OnCloseRequest();
  EXPECT_EQ(m_pGame->m_iQuit, 0) << "asked first";
  ASSERT_NE(Edit().GetModal(), nullptr);
  std::shared_ptr<CLevel> first = Edit().m_wpAskedLevel.lock();
  ASSERT_NE(first, nullptr);
  CUI_ImageButton* discard = DialogButton(Edit(), kDiscard);
  ASSERT_NE(discard, nullptr);
  // Calls the click handler directly. Without the editor's pictures the buttons have no size from
  // them, so a pointer click would have nothing dependable to hit.
  discard->m_Click(discard);

  EXPECT_EQ(m_pGame->m_iQuit, 0) << "the other level is asked about in turn";
  ASSERT_NE(Edit().GetModal(), nullptr);
  std::shared_ptr<CLevel> second = Edit().m_wpAskedLevel.lock();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // The second question has controls of its own, so the button is looked up again instead of
  // reusing the pointer from the first.
  discard = DialogButton(Edit(), kDiscard);
  ASSERT_NE(discard, nullptr);
  discard->m_Click(discard);

  EXPECT_EQ(m_pGame->m_iQuit, 1);
  EXPECT_EQ(Edit().GetModal(), nullptr);
  EXPECT_EQ(CTestWorkingDir::Get("data/levels/alpha/level.json"), fileA);
  EXPECT_EQ(CTestWorkingDir::Get("data/levels/beta/level.json"), fileB);
  EXPECT_EQ(CountOccurrences(LogTail(), "Saved "), 0);
}

// "Quit" in the pause menu over a modified level: the save-changes question
// shows above the still open menu and takes the clicks, so discarding quits.
TEST_F(EditAppTest, TheQuitQuestionAnswersClicksWhileThePauseMenuIsOpenBeneathIt)
{
  // The question's buttons take their size from their pictures.
  const std::string tool = std::string(VANTRO_TOOLS_DIR) + "/make_edit_art";
  ASSERT_TRUE(std::filesystem::exists(tool)) << "make_edit_art is built beside the tests";
  ASSERT_EQ(Sys_SpawnProcess({tool, m_Cwd.Path()}, true, true), 0);
  ASSERT_TRUE(TestRendererUp());
  // The pictures are read as the tool wrote them.
  struct CSourceData
  {
    // The member initialiser runs before the constructor's body, so m_bWas holds the earlier mode.
    // The destructor puts it back even when a failed ASSERT leaves the test early.
    bool m_bWas = g_Renderer.m_bSourceDataMode;
    CSourceData() { g_Renderer.m_bSourceDataMode = true; }
    ~CSourceData() { g_Renderer.m_bSourceDataMode = m_bWas; }
  } sourceData;
  std::shared_ptr<CLevel> a = Level("alpha", true);
  a->m_iActivityState = kLevelCurrent;
  GetGameState().m_spCurrentLevel = a;
  Edit().m_pLevel = a.get();
  // Display and render size are made equal, so a control's rectangle can be used directly as a
  // pointer position.
  m_System.m_DisplaySize = CIntPoint{1280, 720};
  m_pGame->m_FullscreenHandler.m_RenderSize = CIntPoint{1280, 720};
  const std::string file = CTestWorkingDir::Get("data/levels/alpha/level.json");
  // Events enter through the game and not the editor, because this test is about who gets them
  // first: the question, the pause menu or the editor.
  const auto send = [&](uint8_t kind, auto fill) {
    CInputEvent event;
    event.m_uDevice = 0;
    event.m_uKind = kind;
    fill(event);
    m_pGame->OnInputEvent(event);
  };
  const auto key = [&](uint8_t code) {
    send(CInputEvent::KeyDown, [&](CInputEvent& event) { event.m_Key.m_uCode = code; });
  };
  key(KEY_ESCAPE);
  ASSERT_TRUE(GetPauseMenu().IsOpen());
  // Walks the focus down until the item whose command is "quit" has it, so the test does not
  // depend on the menu's order. The limit of 20 ends the walk if there is no such item, and the
  // check for the question then fails.
  for (int i = 0; i < 20; ++i)
  {
    auto* focused = dynamic_cast<CUI_TreeSelectItem*>(GetKestruneUI().GetFocus().get());
    if (focused && focused->m_sCommand == "quit")
      break;
    key(KEY_DOWN);
  }
  key(KEY_ENTER);
  ASSERT_NE(Edit().GetModal(), nullptr) << "the question shows";
  ASSERT_TRUE(GetPauseMenu().IsOpen());
  EXPECT_EQ(m_pGame->m_iQuit, 0);

  // Keys meant for the menu do not reach it behind the question.
  key(KEY_DOWN);
  key(KEY_ENTER);
  EXPECT_NE(Edit().GetModal(), nullptr);
  EXPECT_EQ(m_pGame->m_iQuit, 0);

  CUI_ImageButton* discard = DialogButton(Edit(), kDiscard);
  ASSERT_NE(discard, nullptr);
  const CIntRect rect = discard->GetAbsoluteRect();
  const CIntPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ASSERT_GT(rect.right - rect.left, 0) << "the button has its picture";
  // A full click is sent as move, press and release at the button's centre, so the hit test is
  // covered as well as the handler.
  for (uint8_t kind : {CInputEvent::PointerMove, CInputEvent::PointerDown, CInputEvent::PointerUp})
    send(kind, [&](CInputEvent& event) { event.m_Point = centre; });
  EXPECT_EQ(m_pGame->m_iQuit, 1);
  EXPECT_EQ(Edit().GetModal(), nullptr);
  EXPECT_EQ(CTestWorkingDir::Get("data/levels/alpha/level.json"), file) << "discarded";
}

// Pausing drops the editor's selection: the menu's keys never move it.
TEST_F(EditAppTest, OpeningThePauseMenuDeselectsEverything)
{
  std::shared_ptr<CLevel> a = Level("alpha", false);
  a->m_iActivityState = kLevelCurrent;
  GetGameState().m_spCurrentLevel = a;
  Edit().m_pLevel = a.get();
  // Id 2 is the circle that Level() writes into its file.
  const int32_t ids[] = {2};
  Edit().m_Selection.SelectList(ids, 1, *a);
  ASSERT_EQ(Edit().m_Selection.m_lSelected.size(), 1u);
  ASSERT_FALSE(m_pGame->m_Config.m_bPaused);
  CInputEvent escape;
  escape.m_uKind = CInputEvent::KeyDown;
  escape.m_Key.m_uCode = KEY_ESCAPE;
  // Sent through the game so that the same key press both opens the menu and has to empty the
  // selection.
  m_pGame->OnInputEvent(escape);
  ASSERT_TRUE(GetPauseMenu().IsOpen());
  EXPECT_TRUE(Edit().m_Selection.m_lSelected.empty());
}

// One Save answers for both levels, unlike Discard, which is asked level by level. The editor
// saves the other modified level in the same pass and then quits with no requested level left
// over.
TEST_F(EditAppTest, SaveInTheCloseDialogSavesEveryModifiedLevelAndQuits)
{
  std::shared_ptr<CLevel> a = Level("alpha", true);
  std::shared_ptr<CLevel> b = Level("beta", true);
  Edit().m_pLevel = a.get();
  // A second name of the old file: a save that wrote into it in place could
  // leave it half written when killed.
  const std::string old = CTestWorkingDir::Get("data/levels/alpha/level.json");
  // Both names lead to the same file data until the save. Writing in place would change what
  // old_link reads, while putting a new file under the name leaves old_link with the old text.
  std::filesystem::create_hard_link("data/levels/alpha/level.json", "data/levels/alpha/old_link");
  m_pGame->OnCloseRequest();
  CUI_ImageButton* save = DialogButton(Edit(), kSave);
  ASSERT_NE(save, nullptr);
  save->m_Click(save);

  EXPECT_EQ(m_pGame->m_iQuit, 1);
  EXPECT_EQ(Edit().GetModal(), nullptr);
  EXPECT_TRUE(Edit().m_sRequestedLevel.empty());
  for (const char* name : {"alpha", "beta"})
  {
    const std::string file = CTestWorkingDir::Get(std::string("data/levels/") + name + "/level.json");
    EXPECT_NE(file.find("\"77,20\""), std::string::npos) << name << ": " << file;
  }
  EXPECT_EQ(CTestWorkingDir::Get("data/levels/alpha/old_link"), old) << "the new file replaced the old one whole";
  EXPECT_EQ(a->m_iModified, kLevelUnmodified);
  EXPECT_EQ(b->m_iModified, kLevelUnmodified);
  // Exactly one line per level shows that neither was skipped nor saved twice.
  EXPECT_EQ(CountOccurrences(LogTail(), "Saved alpha"), 1);
  EXPECT_EQ(CountOccurrences(LogTail(), "Saved beta"), 1);
}

// Closing the dialog this way cancels the request: no quit, no save, and the levels keep their
// modified mark, so a later close request can ask again.
TEST_F(EditAppTest, APressOutsideTheDialogClosesItAndLeavesEveryLevelModified)
{
  std::shared_ptr<CLevel> a = Level("alpha", true);
  std::shared_ptr<CLevel> b = Level("beta", true);
  Edit().m_pLevel = a.get();
  m_pGame->OnCloseRequest();
  ASSERT_NE(Edit().GetModal(), nullptr);
  // Inside the dialog the press is the dialog's.
  Edit().OnInputEvent(PointerEvent(CInputEvent::PointerDown, 640, 360));
  Edit().OnInputEvent(PointerEvent(CInputEvent::PointerUp, 640, 360));
  ASSERT_NE(Edit().GetModal(), nullptr);
  // The dialog is centred on (640, 360) in a 1280 x 720 view, so a press at (5, 5) in the corner
  // falls outside it. The press alone closes it; no release is sent.
  Edit().OnInputEvent(PointerEvent(CInputEvent::PointerDown, 5, 5));

  EXPECT_EQ(Edit().GetModal(), nullptr);
  EXPECT_TRUE(Edit().m_pModalHost->m_lChildren.empty());
  EXPECT_EQ(m_pGame->m_iQuit, 0);
  EXPECT_EQ(a->m_iModified, kLevelModifiedCurrent);
  EXPECT_EQ(b->m_iModified, kLevelModifiedCurrent);
  EXPECT_EQ(m_pGame->m_ResourceHandler.GetModifiedLevel() != nullptr, true);
}

TEST_F(EditAppTest, NewLevelsAreMadeFromTheTemplateNamedByTheTimeAndKeepTheGamePaused)
{
  CTestWorkingDir::Put("data/levels/_template_new/level.json",
                       CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/levels/_template_new/level.json"));
  m_pGame->Pause();
  // The clock may tick over while the level is made, so the stamp is taken on both sides and the
  // name may match either.
  const std::string before = TimeStampString();
  Edit().OpenLevel("$new");
  const std::string after = TimeStampString();

  // Holding the first level keeps its name readable after the second one has become current.
  const std::shared_ptr<CLevel> first = GetGameState().m_spCurrentLevel;
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->m_sName == before || first->m_sName == after) << first->m_sName;
  EXPECT_EQ(first->GetLoadState(), kResourceLoaded);
  EXPECT_NE(first->m_pLevelInfo, nullptr);
  EXPECT_NE(first->m_pMainBall, nullptr) << "the template's spawner starts a ball";
  EXPECT_EQ(Edit().m_pLevel, first.get());
  EXPECT_TRUE(m_pGame->m_Config.m_bPaused);
  EXPECT_TRUE(Edit().m_sRequestedLevel.empty());

  // Within the same second the second new level takes the suffix.
  Edit().OpenLevel("$new");
  const std::shared_ptr<CLevel> second = GetGameState().m_spCurrentLevel;
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->m_sName, first->m_sName);
  // The suffix is expected only if the second name begins with the first, as in
  // "261220-08.00.00-2". If the second has ticked over in between, the new level has a stamp of
  // its own and needs no suffix.
  if (second->m_sName.compare(0, first->m_sName.size(), first->m_sName) == 0)
  {
    EXPECT_EQ(second->m_sName, first->m_sName + "-2");
  }
  EXPECT_TRUE(m_pGame->m_Config.m_bPaused);
}

// The sample world's map keeps each area as the editor derives it from its
// level, so the editor opening the map and then each of its levels (as a
// newcomer does with ctrl+O) changes none of them: neither the map nor a
// level of it counts as modified or is asked about.
TEST_F(EditAppTest, OpeningTheSampleMapAndEachOfItsLevelsLeavesThemUnmodified)
{
  const std::filesystem::path source(VANTRO_SOURCE_DIR);
  for (const std::filesystem::directory_entry& folder : std::filesystem::directory_iterator(source / "data/levels"))
  {
    const std::string file = "data/levels/" + folder.path().filename().string() + "/level.json";
    // Folders without a level.json are passed over. The copies go to the temporary directory, so
    // opening levels cannot touch the source tree.
    if (std::filesystem::exists(source / file))
      CTestWorkingDir::Put(file, CTestTempDir::ReadFile((source / file).string()));
  }
  CTestWorkingDir::Put("data/text/loottables.json",
                       CTestTempDir::ReadFile((source / "data/text/loottables.json").string()));
  CKestrune_ResourceHandler& resources = m_pGame->m_ResourceHandler;
  // Starts with the map alone; the other names are read from its areas once it is open.
  std::vector<std::string> world{"_main_map"};
  // Opens the level as the editor's level list does: nothing a newcomer
  // did not change is asked about (the levels each loads with it, such as
  // the table's ragdoll level, included).
  const auto open = [&](const std::string& name) {
    SCOPED_TRACE(name);
    Edit().OpenLevel(name.c_str());
    if (Edit().GetModal())
    {
      // The asked level is held weakly and may be gone, hence the fallback text. The lambda then
      // returns after a non-fatal failure, so the remaining levels are still tried.
      const std::shared_ptr<CLevel> level = Edit().m_wpAskedLevel.lock();
      ADD_FAILURE() << "asked about " << (level ? level->m_sName : "(none)");
      return;
    }
    const std::shared_ptr<CLevel> current = GetGameState().m_spCurrentLevel;
    ASSERT_NE(current, nullptr);
    ASSERT_EQ(current->m_sName, name);
    EXPECT_EQ(Edit().m_pLevel, current.get());
    // The map is checked after each opening, since a level loaded from it could change the map's
    // areas: for the map itself it is the current level, for the others the map level they refer
    // to.
    const CLevel* map = name == "_main_map" ? current.get() : current->m_spMapLevel.get();
    ASSERT_NE(map, nullptr) << "the level finds its map";
    EXPECT_EQ(map->m_iModified, kLevelUnmodified) << "the map's areas agree with its levels";
    EXPECT_EQ(current->m_iModified, kLevelUnmodified);
    // Gathers the modified levels into m_lModifiedLevels, which also catches a level that was
    // loaded along with this one and is neither current nor the map.
    resources.KeepModifiedLevels();
    for (const std::shared_ptr<CLevel>& kept : resources.m_lModifiedLevels)
      ADD_FAILURE() << kept->m_sName << " is modified";
  };

  ASSERT_NO_FATAL_FAILURE(open("_main_map"));
  // The names are collected before another level is opened, because the areas belong to the map
  // that is current now.
  for (CObject* area : GetGameState().m_spCurrentLevel->m_lMapAreas)
    world.push_back(GetMapAreaLevelName(*area));
  // The map and its seven areas. Adding or removing an area in the sample world changes this
  // number.
  ASSERT_EQ(world.size(), 8u);
  for (size_t i = 1; i < world.size(); ++i)
    ASSERT_NO_FATAL_FAILURE(open(world[i]));
}

TEST_F(EditLevelTest, AnEffectLevelRestartsThirtyFramesAfterItsLongestEffect)
{
  struct CCase
  {
    int32_t m_iLength;
    int32_t m_iFrames;
    bool m_bRestarts;
  };
  // The limit is the longest effect plus 30 frames and has to be passed, not just reached: 60 + 30
  // = 90 does not restart, 91 does. A length of 0 means no effect, so even 100000 frames bring no
  // restart.
  const CCase cases[] = {{60, 90, false}, {60, 91, true}, {0, 100000, false}};
  for (const CCase& c : cases)
  {
    Load(R"({"type": "levelinfo", "id": 1, "leveltype": "fx"})", "fx" + std::to_string(c.m_iFrames));
    CGameState& game = GetGameState();
    Level().m_iLongestFxDuration = c.m_iLength;
    // The entry time is set to now, so advancing the clock below makes the time in the level
    // exactly the case's frames. A restart moves the entry time up to the new clock, which the
    // last check looks for.
    Level().m_iEntryGameClock = game.m_iGameClock;
    const int32_t counter = game.m_iFxReplayCounter;
    game.m_iGameClock += FxFrames(c.m_iFrames);
    m_Edit.Update();
    EXPECT_EQ(game.m_iFxReplayCounter != counter, c.m_bRestarts) << c.m_iLength << " at " << c.m_iFrames;
    EXPECT_EQ(Level().m_iEntryGameClock == game.m_iGameClock, c.m_bRestarts);
  }
}

TEST_F(EditLevelTest, ThePickImageGivesKnownIdsMapAreasAndNothing)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40})");
  CImageD3D& image = m_Edit.m_PickImage;
  {
    RenderLock lock;
    image.Create(8, 2, ImageFormat_BGRA, ImageFlag_RenderTarget | ImageFlag_KeepPixels);
    PushRenderTarget(&image);
    ClearRenderTarget(0);
    // Columns: 0-1 nothing, 2-3 id 2, 4-5 id 99 (no object), 6-7 a map area.
    DrawRect(2, 0, 4, 2, 0.5f, 0xFF000002u);
    // The lower 24 bits of a colour are the id: 0x63 is 99, which the level does not have, and
    // 0x400005 is a map area's id.
    DrawRect(4, 0, 6, 2, 0.5f, 0xFF000063u);
    DrawRect(6, 0, 8, 2, 0.5f, 0xFF400005u);
    g_Renderer.BindRenderTarget();
    image.ReadBack(image);
    PopRenderTarget();
  }
  struct CCase
  {
    int32_t m_iX, m_iY, m_iId;
  };
  // An empty pixel gives 0, while an id without an object and a point off the image give -1. A map
  // area's id comes back as it is, without an object of that id in the level. The image is 8 x 2,
  // so x = 8 and y = 2 are the first positions outside.
  const CCase cases[] = {{0, 0, 0}, {3, 1, 2}, {4, 0, -1}, {7, 1, 0x400005}, {-1, 0, -1}, {8, 0, -1}, {0, 2, -1}};
  for (const CCase& c : cases)
    EXPECT_EQ(m_Edit.ReadPickImage(c.m_iX, c.m_iY), c.m_iId) << c.m_iX << "," << c.m_iY;
  image.Release();
}

TEST_F(EditLevelTest, RedrawingThePickImageMakesItTheViewsSizeAndReadsItBack)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40})");
  g_GameServices.m_iDisplayWidth = 48;
  g_GameServices.m_iDisplayHeight = 24;
  m_Edit.m_bPickRefresh = true;
  // The count is compared after drawing to show that each render target pushed was popped again.
  const int32_t targets = g_Renderer.m_iRenderTargetCount;
  m_Edit.RenderSelectionImage();
  CImageD3D& image = m_Edit.m_PickImage;
  EXPECT_EQ(image.m_iWidth, 48);
  EXPECT_EQ(image.m_iHeight, 24);
  EXPECT_STREQ(image.m_szName, "selection img");
  EXPECT_TRUE(image.HasPixels()) << "read back for the picks";
  EXPECT_FALSE(m_Edit.m_bPickRefresh);
  EXPECT_EQ(g_Renderer.m_iForcedDrawMode, -1) << "the override ends with the drawing";
  EXPECT_EQ(g_Renderer.m_iRenderTargetCount, targets);
  EXPECT_EQ(m_Edit.ReadPickImage(24, 12), 0);
  EXPECT_EQ(m_Edit.ReadPickImage(48, 12), -1);
  image.Release();
}

TEST_F(EditLevelTest, CommitObjectEditRefusesRunTimeAndWorldMapIds)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40})");
  const std::string objects = ObjectsJson();
  const size_t changes = Level().m_Undo.m_lChanges.size();
  // 0 and -1 cannot be stored ids. The low part of 0x400002 is 2, the id of the real circle, so
  // dropping the high bits instead of refusing the id would overwrite that circle.
  for (int32_t id : {0, -1, 0x800001, 0x400002, 0x400000 | 2})
  {
    std::shared_ptr<CObject> copy = CreateObjectById(ObjectKind_Circle, &Level());
    copy->m_iId = id;
    copy->m_iX = 500;
    m_Edit.CommitObjectEdit(copy, true, false);
    EXPECT_EQ(ObjectsJson(), objects) << id;
    EXPECT_EQ(Level().m_Undo.m_lChanges.size(), changes) << id;
    EXPECT_FALSE(m_Edit.m_bRestartPending) << id;
  }
  // A stored id goes in, with its change and the restart to come.
  std::shared_ptr<CObject> copy = CreateObjectById(ObjectKind_Circle, &Level());
  copy->m_iId = 2;
  copy->m_iX = 500;
  m_Edit.CommitObjectEdit(copy, true, false);
  // The same pointer is expected: the edited copy itself takes the old object's place, so pointers
  // to the old object must not be used after a commit.
  EXPECT_EQ(Find(2), copy.get());
  EXPECT_EQ(Level().m_Undo.m_lChanges.size(), changes + 1);
  EXPECT_TRUE(m_Edit.m_bRestartPending);
}

TEST_F(EditLevelTest, RecordSelectionChangesCommitsOneNamedStepOnlyWhenSomethingChanged)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40},
          {"type": "circle", "id": 3, "pos": "100,0", "radius": 40})");
  CUndo& history = Level().m_Undo;
  const size_t steps = history.m_lSteps.size();
  const size_t changes = history.m_lChanges.size();
  // The objects still match what was recorded, so the call returns false and adds no empty step to
  // the history.
  EXPECT_FALSE(m_Edit.RecordSelectionChanges({2, 3}, true, "Nothing"));
  EXPECT_EQ(history.m_lSteps.size(), steps);

  Find(2)->m_iX = 40;
  Find(3)->m_iX = 140;
  // Id 99 names no object and is passed over, so three ids give two changes, gathered in one step.
  EXPECT_TRUE(m_Edit.RecordSelectionChanges({2, 3, 99}, true, "Move"));
  ASSERT_EQ(history.m_lSteps.size(), steps + 1);
  EXPECT_EQ(history.m_lSteps.back().m_sName, "Move");
  // A step stores the total number of changes up to its end, so the newest step's count equals the
  // size of the change list.
  EXPECT_EQ(history.m_lSteps.back().m_iChangeCount, static_cast<int32_t>(history.m_lChanges.size()));
  EXPECT_EQ(history.m_lChanges.size(), changes + 2);
  EXPECT_NE(Level().m_iModified, kLevelUnmodified);
}

// Fills each kind of mark the editor keeps, so that one left behind by DeselectAll shows up.
// Object 4 is both pending and a related mark, and its flag must go as well.
TEST_F(EditLevelTest, DeselectAllClearsTheMarksAndThePending)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40},
          {"type": "circle", "id": 3, "pos": "100,0", "radius": 40},
          {"type": "circle", "id": 4, "pos": "200,0", "radius": 40})");
  const int32_t selected[] = {2, 3};
  m_Edit.m_Selection.SelectList(selected, 2, Level());
  m_Edit.m_Selection.SetPending(4, Level());
  Find(4)->m_uRuntimeFlags |= kObjectFlagEditMarked;
  m_Edit.m_lRelatedMarks = {4};
  m_Edit.m_lPickExclusions = {3};
  m_Edit.m_bIgnoreNextRelease = true;
  m_Edit.m_iHoveredId = 3;
  ASSERT_EQ(MarkedIds(), (std::vector<int32_t>{2, 3, 4})) << "the pending id is marked too";

  m_Edit.DeselectAll(true);

  EXPECT_TRUE(MarkedIds().empty());
  EXPECT_TRUE(m_Edit.m_Selection.m_lSelected.empty());
  EXPECT_TRUE(m_Edit.m_Selection.m_lPending.empty());
  EXPECT_EQ(Find(4)->m_uRuntimeFlags & kObjectFlagEditMarked, 0u);
  EXPECT_TRUE(m_Edit.m_lRelatedMarks.empty());
  EXPECT_TRUE(m_Edit.m_lPickExclusions.empty());
  EXPECT_FALSE(m_Edit.m_bIgnoreNextRelease);
  EXPECT_EQ(m_Edit.m_iHoveredId, -1);
}

TEST_F(EditLevelTest, RefreshSelectionDropsTheIdsThatNoLongerNameAnObject)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40},
          {"type": "circle", "id": 3, "pos": "100,0", "radius": 40})");
  // Written straight into the list, so no object is marked yet. 0x400003 must not pass for object
  // 3, and the surviving ids keep their order and get their marks from RefreshSelection.
  m_Edit.m_Selection.m_lSelected = {2, 99, 0x400003, 3, 98};
  m_Edit.m_bRestartPending = true;
  m_Edit.RefreshSelection();
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(MarkedIds(), (std::vector<int32_t>{2, 3}));
  EXPECT_FALSE(m_Edit.m_bRestartPending);
}

// Deleting records one removal that undo can use and asks for both a restart and a new pick image,
// since the old one may still show the removed id.
TEST_F(EditLevelTest, DeletingAnObjectRecordsItsRemovalAndKeepsTheViewWhereItIs)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40},
          {"type": "circle", "id": 3, "pos": "100,0", "radius": 40})");
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_View = CVector3{120.0f, -40.0f, 0.5f};
  // The editor camera starts off, so the deletion itself has to switch it on and copy the view.
  // The zoom target must equal the copied z of 0.5, or the view would drift towards another zoom.
  camera.m_bEditorActive = false;
  const size_t changes = Level().m_Undo.m_lChanges.size();
  m_Edit.DeleteObject(Find(2));
  EXPECT_EQ(Find(2), nullptr);
  EXPECT_NE(Find(3), nullptr);
  ASSERT_EQ(Level().m_Undo.m_lChanges.size(), changes + 1);
  EXPECT_EQ(Level().m_Undo.m_lChanges.back().m_iKind, CUndo::kRemove);
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  EXPECT_TRUE(m_Edit.m_bPickRefresh);
  EXPECT_TRUE(camera.m_bEditorActive) << "the editor camera takes over the view";
  EXPECT_EQ(camera.m_EditorView.x, 120.0f);
  EXPECT_EQ(camera.m_EditorView.z, 0.5f);
  EXPECT_EQ(camera.m_fEditorZoomTarget, 0.5f);
}
