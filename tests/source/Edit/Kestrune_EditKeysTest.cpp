/*
 * Drives the level editor by handing key events straight to it and checking what each command
 * leaves in the editor, the level, the camera or the pause state. A command sees two inputs: the
 * event with its key code and character, and the application's table of held keys, where tests set
 * ctrl, alt and shift. The fixture therefore builds an application next to the editor and makes
 * the global services point to that editor. Expected values often come from calling the same
 * operation directly, on the same editor or a second one, and comparing results. Several tests
 * depend on whether the game is running or paused, so the order of pause, selection and key press
 * matters.
 */
#include "Edit/Kestrune_Edit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Edit/Kestrune_Sidebar.h"
#include "EditLevelFixture.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Input.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// The editor on a small level inside a running application, whose key state
// the commands read and whose pause they toggle.
class EditKeysTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    m_upGame = std::make_unique<CKestrune>(&m_System);
    // The fixture's editor, not the application's.
    g_GameServices.m_pEdit = &m_Edit;
    g_GameServices.m_pResourceHandler = nullptr;
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "16,32"},
                                    {"type": "circle", "id": 2, "pos": "48,64"})"));
  }
  // The loading simulation, the pause control and the game state's camera are reached through
  // globals, so they are put back here; otherwise a test that fails halfway would hand its state
  // to the next one.
  void TearDown() override
  {
    SetSlowLoadingSimulation(false);
    g_iEditorPauseControl = kEditorPauseOff;
    GetGameState().m_Camera = CGameCamera();
    m_upGame.reset();
    EditLevelTest::TearDown();
  }

  CKestrune& Game() { return *m_upGame; }
  // Writes the held state directly and sends no event, while Press sends an event without marking
  // the key as held. A test of a modifier has to choose the one the command reads, or use both.
  void Hold(uint8_t key, bool down = true) { Game().m_aInputStates[0].m_abKeys[key] = down ? 1 : 0; }
  void Press(uint8_t key, int32_t character = 0) { m_Edit.OnKeyDown(key, character, CInputEvent()); }
  void Release(uint8_t key) { m_Edit.OnKeyUp(key, CInputEvent()); }
  // ctrl and alt held for one key.
  void PressCtrl(uint8_t key, bool alt = false, int32_t character = 0)
  {
    // The modifiers must be held before the event, because the command looks at them while it
    // handles the key. Both are let go afterwards, including an alt that the test held earlier;
    // shift is left alone, so it can be combined from outside.
    Hold(KEY_LCONTROL);
    Hold(KEY_LALT, alt);
    Press(key, character);
    Hold(KEY_LCONTROL, false);
    Hold(KEY_LALT, false);
  }
  void Select(std::vector<int32_t> ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }
  CIntPoint Position(int32_t id)
  {
    const CObject* object = Find(id);
    // A missing object gives a far-off point instead of a null dereference, so a lookup gone wrong
    // shows up as a failed comparison.
    return object ? CIntPoint{object->m_iX, object->m_iY} : CIntPoint{-99999, -99999};
  }
  // The editor camera active at zoom 1.
  static CGameCamera& ZoomedCamera()
  {
    // The reference is to the game state's own camera, so a test can read the new target from it
    // after a key press. Zoom and target start equal, which leaves no zoom step pending.
    CGameCamera& camera = GetGameState().m_Camera;
    camera.m_bEditorActive = true;
    camera.m_EditorView = CVector3{0.0f, 0.0f, 1.0f};
    camera.m_fEditorZoom = 1.0f;
    camera.m_fEditorZoomTarget = 1.0f;
    return camera;
  }

  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
};
} // namespace

TEST_F(EditKeysTest, ViewKeysChooseTheirModeAndShowTheToolbar)
{
  // The function keys are written as offsets from F1, so KEY_F1 + 1 is F2. Modes do not follow key
  // order: F4 gives 5 and F10 gives 3.
  const struct
  {
    uint8_t m_uKey;
    int32_t m_iMode;
  } cases[] = {{KEY_F1 + 1, 1}, {KEY_F1 + 2, 2}, {KEY_F1 + 3, 5}, {KEY_F1 + 4, 6},
               {KEY_F1 + 5, 7}, {KEY_F7, 8},     {KEY_F1 + 9, 3}};
  for (const auto& c : cases)
  {
    // Set back for each key, so that full visibility comes from this press and not from the case
    // before.
    m_Edit.m_ToolbarFade = CFixedFade{-1, 0, 0, 0};
    // A second editor with the same view state takes the mode by a direct call. Its filter is the
    // expected one, so the test needs no table of filter values.
    CEdit twin;
    twin.m_iViewMode = m_Edit.m_iViewMode;
    twin.m_iPreviousViewMode = m_Edit.m_iPreviousViewMode;
    twin.m_uViewFilter = m_Edit.m_uViewFilter;
    twin.SetViewMode(c.m_iMode);
    Press(c.m_uKey);
    EXPECT_EQ(m_Edit.m_iViewMode, c.m_iMode) << int(c.m_uKey);
    EXPECT_EQ(m_Edit.m_uViewFilter, twin.m_uViewFilter) << "the filter of the mode, key " << int(c.m_uKey);
    EXPECT_EQ(m_Edit.m_ToolbarFade.GetValue(0), kFixedOne) << "fully visible, key " << int(c.m_uKey);
  }
  // With ctrl held the keys are not view keys.
  PressCtrl(KEY_F1 + 9);
  PressCtrl(KEY_F7);
  // The last row left mode 3. Had ctrl+F7 counted as a view key, the mode would now be 8.
  EXPECT_EQ(m_Edit.m_iViewMode, 3);
}

TEST_F(EditKeysTest, F1TwiceReturnsToTheModeBefore)
{
  // Shows on a second editor what the first F1 must do: going from mode 2 to 0 remembers 2 as the
  // previous mode, and that is where the second F1 returns.
  CEdit twin;
  twin.SetViewMode(2);
  twin.SetViewMode(0);
  ASSERT_EQ(twin.m_iPreviousViewMode, 2);
  ASSERT_EQ(twin.m_uViewFilter, 0x3A18u);
  Press(KEY_F1 + 2);
  ASSERT_EQ(m_Edit.m_iViewMode, 2);
  Press(KEY_F1);
  EXPECT_EQ(m_Edit.m_iViewMode, 0);
  EXPECT_EQ(m_Edit.m_uViewFilter, 0x3A18u);
  Press(KEY_F1);
  EXPECT_EQ(m_Edit.m_iViewMode, 2) << "back to the mode before the first F1";
  // The filter has to come back along with the mode, so it is compared with that of a new editor
  // put straight into mode 2.
  CEdit mechanics;
  mechanics.SetViewMode(2);
  EXPECT_EQ(m_Edit.m_uViewFilter, mechanics.m_uViewFilter);
}

TEST_F(EditKeysTest, NudgeKeysMoveTheSelectionOneStepTheirWay)
{
  // Up is negative y. The table holds directions, which are multiplied by the measured step, so
  // the size of a nudge is not fixed here.
  const struct
  {
    uint8_t m_uKey;
    int32_t m_iDx, m_iDy;
  } cases[] = {{'W', 0, -1}, {KEY_UP, 0, -1},   {'A', -1, 0}, {KEY_LEFT, -1, 0},
               {'S', 0, 1},  {KEY_DOWN, 0, 1},  {'D', 1, 0},  {KEY_RIGHT, 1, 0}};
  // Nudging edits, so the game is paused. What one direct nudge does: the keys must do the same.
  Game().Pause();
  Select({1});
  const CIntPoint start = Position(1);
  m_Edit.NudgeSelection(1, 0);
  const int32_t step = Position(1).x - start.x;
  // With a step of zero the checks below would compare zero with zero and pass for keys that do
  // nothing.
  ASSERT_NE(step, 0);
  for (const auto& c : cases)
  {
    // Loading again puts both objects back at their start, so the nudges of earlier cases do not
    // add up. The selection is made anew after it, on the newly loaded objects.
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "16,32"},
                                    {"type": "circle", "id": 2, "pos": "48,64"})"));
    Select({1});
    const CIntPoint before = Position(1);
    const CIntPoint other = Position(2);
    Press(c.m_uKey);
    EXPECT_EQ(Position(1).x - before.x, c.m_iDx * step) << int(c.m_uKey);
    EXPECT_EQ(Position(1).y - before.y, c.m_iDy * step) << int(c.m_uKey);
    EXPECT_EQ(Position(2).x, other.x) << "only the selection moves";
    EXPECT_EQ(Position(2).y, other.y);
  }
  // Nothing selected: nothing moves.
  m_Edit.m_Selection.Clear(Level());
  const std::string unmoved = ObjectsJson();
  Press('D');
  EXPECT_EQ(ObjectsJson(), unmoved);
}

// After a nudge or a resize by key the sidebar's rows hold the object's new
// values: a stale row pressed and entered would write the old one back.
TEST_F(EditKeysTest, TheSidebarShowsTheValuesANudgeOrResizeByKeyLeaves)
{
  // The same key does two jobs: D alone moves the object, and shift+D changes its radius.
  const struct
  {
    bool m_bShift;
    const char* m_pKey;
  } cases[] = {{false, "pos"}, {true, "radius"}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pKey);
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "16,32"},
                                    {"type": "circle", "id": 2, "pos": "48,64"})"));
    m_Edit.m_spSidebar->m_pEdit = &m_Edit;
    Game().Pause();
    Select({1});
    // Builds the rows before the key is pressed, so they hold the old value and can go stale if
    // the command does not renew them.
    m_Edit.BuildToolbar(-1);
    // Searches the sidebar's rows at each call, so the same lambda gives the value before and
    // after the key.
    auto row = [&]() -> std::string {
      for (const CPropertyEntry& entry : m_Edit.m_spSidebar->m_serializer.m_lProperties)
        if (entry.m_sKey == c.m_pKey)
          return entry.m_sValue;
      return "(no row)";
    };
    const std::string before = row();
    ASSERT_NE(before, "(no row)");
    // Shift as both the platform's and the application's key state hold it.
    m_System.m_aInputStates[0].m_abKeys[KEY_LSHIFT] = c.m_bShift ? 1 : 0;
    Hold(KEY_LSHIFT, c.m_bShift);
    Press('D');
    m_System.m_aInputStates[0].m_abKeys[KEY_LSHIFT] = 0;
    Hold(KEY_LSHIFT, false);
    // What rows built afresh for the selection hold.
    CKestrune_Sidebar fresh;
    fresh.m_pEdit = &m_Edit;
    fresh.Build(m_Edit.m_Selection.m_lSelected);
    std::string now = "(no row)";
    for (const CPropertyEntry& entry : fresh.m_serializer.m_lProperties)
      if (entry.m_sKey == c.m_pKey)
        now = entry.m_sValue;
    // Without a real change, an old row would equal the fresh one and the comparison below would
    // prove nothing.
    ASSERT_NE(now, before) << "the key changed nothing";
    EXPECT_EQ(row(), now);
  }
}

TEST_F(EditKeysTest, CtrlZAndCtrlYUndoAndRedoTheLevelsSteps)
{
  const std::string loaded = ObjectsJson();
  CObject* object = Find(1);
  ASSERT_NE(object, nullptr);
  // The object is changed by hand, then recorded and committed, which gives the history one step
  // to undo. The JSON taken on either side of it is what undo and redo must reproduce.
  object->m_iX = 400;
  ASSERT_TRUE(Level().RecordObjectChange(*object, nullptr));
  Level().m_Undo.CommitAction("Move", nullptr);
  const std::string moved = ObjectsJson();
  ASSERT_NE(moved, loaded);

  PressCtrl('Z');
  EXPECT_EQ(ObjectsJson(), loaded);
  PressCtrl('Y');
  EXPECT_EQ(ObjectsJson(), moved);
  PressCtrl('Z');
  EXPECT_EQ(ObjectsJson(), loaded);
  // PressCtrl does not touch shift, so it stays held through the next Z and turns the undo into a
  // redo.
  Hold(KEY_RSHIFT);
  PressCtrl('Z');
  EXPECT_EQ(ObjectsJson(), moved) << "shift+ctrl+Z redoes";
  // The right ctrl counts as well; Z alone is no undo.
  Hold(KEY_RSHIFT, false);
  Hold(KEY_RCONTROL);
  Press('Z');
  Hold(KEY_RCONTROL, false);
  EXPECT_EQ(ObjectsJson(), loaded);
  Press('Z');
  EXPECT_EQ(ObjectsJson(), loaded);
}

TEST_F(EditKeysTest, CtrlVPastesTheCopyAsOneNamedStepAndCtrlAltVPastesNoObjects)
{
  // The game is still running here. The copy pauses it, and the pastes that follow rely on that
  // pause.
  Select({1});
  PressCtrl('C');
  EXPECT_TRUE(g_GameServices.m_bPaused) << "copying pauses";
  ASSERT_FALSE(m_Edit.m_Clipboard.m_lObjects.empty());
  const size_t objects = Level().m_lObjects.size();
  const size_t steps = Level().m_Undo.m_lSteps.size();

  PressCtrl('V', true);
  EXPECT_EQ(Level().m_lObjects.size(), objects) << "ctrl+alt+V pastes impulses, not objects";

  PressCtrl('V');
  ASSERT_EQ(Level().m_lObjects.size(), objects + 1);
  ASSERT_EQ(Level().m_Undo.m_lSteps.size(), steps + 1);
  // One object is named by the display name of its kind, while several are named by their count,
  // as in the two-object paste below.
  EXPECT_EQ(Level().m_Undo.m_lSteps.back().m_sName, "Paste '" + GetObjectDef(Find(1)->m_iKind).m_sDisplayName + "'");

  Select({1, 2});
  PressCtrl('C');
  PressCtrl('V');
  EXPECT_EQ(Level().m_Undo.m_lSteps.back().m_sName, "Paste 2 objects");

  Game().Resume();
  PressCtrl('V');
  // One object from the first paste and two from the second make three; the paste after Resume
  // adds none.
  EXPECT_EQ(Level().m_lObjects.size(), objects + 3) << "no paste while the game runs";
}

TEST_F(EditKeysTest, TypedPlusAndMinusStepTheEditorZoomAfterTheCommand)
{
  // Key and character are given separately because the zoom goes by the character typed. One step
  // multiplies by 1.25 or divides by it: 1 / 1.25 = 0.8. A row that stays at 1.0 despite a '+' is
  // a command that returns before the zoom is reached.
  const struct
  {
    const char* m_pWhat;
    uint8_t m_uKey;
    int32_t m_iCharacter;
    bool m_bCtrl;
    float m_fZoom;
  } cases[] = {
    {"'+' on a key no table holds", 0xBB, '+', false, 1.25f},
    {"'-' on a key no table holds", 0xBD, '-', false, 0.8f},
    {"'+' with ctrl held", 0xBB, '+', true, 1.25f},
    {"'+' on a command key", 'L', '+', false, 1.25f},
    {"another character", 'Q', 'q', false, 1.0f},
    {"R without a loaded current level ends there", 'R', '+', false, 1.0f},
    {"ctrl+R without a loaded current level ends there", 'R', '+', true, 1.0f},
    {"the play toggle ends there", 192, '+', false, 1.0f},
  };
  for (const auto& c : cases)
  {
    // Each row starts again from zoom 1, so steps do not multiply from row to row.
    CGameCamera& camera = ZoomedCamera();
    if (c.m_bCtrl)
      PressCtrl(c.m_uKey, false, c.m_iCharacter);
    else
      Press(c.m_uKey, c.m_iCharacter);
    EXPECT_FLOAT_EQ(camera.m_fEditorZoomTarget, c.m_fZoom) << c.m_pWhat;
  }
  // Paused, the zoom asks for a new pick image.
  Game().Pause();
  ZoomedCamera();
  m_Edit.m_bPickRefresh = false;
  Press(0xBB, '+');
  EXPECT_TRUE(m_Edit.m_bPickRefresh);
}

TEST_F(EditKeysTest, ShiftExcludesTheSelectedObjectFromPicksUntilReleased)
{
  Game().Pause();
  Select({2});
  Press(KEY_LSHIFT);
  EXPECT_EQ(m_Edit.m_lPickExclusions, std::vector<int32_t>{2});
  // A second shift adds the object again, giving {2, 2}, yet one release empties the whole list.
  Press(KEY_RSHIFT);
  EXPECT_EQ(m_Edit.m_lPickExclusions, (std::vector<int32_t>{2, 2}));
  m_Edit.m_iAxisLock = 1;
  Release(KEY_RSHIFT);
  EXPECT_TRUE(m_Edit.m_lPickExclusions.empty());
  EXPECT_EQ(m_Edit.m_iAxisLock, -1);

  // Two selected, or a tool active, or the game running: nothing excluded.
  Select({1, 2});
  Press(KEY_LSHIFT);
  EXPECT_TRUE(m_Edit.m_lPickExclusions.empty());
  Select({1});
  CEdit::CToolbarEntry tool;
  m_Edit.m_pActiveEntry = &tool;
  Press(KEY_LSHIFT);
  // The active entry points to a local object, so it is cleared before that object goes away.
  m_Edit.m_pActiveEntry = nullptr;
  EXPECT_TRUE(m_Edit.m_lPickExclusions.empty());

  // Running, a release keeps the exclusions but still frees the axis lock.
  m_Edit.m_lPickExclusions = {1};
  Game().Resume();
  m_Edit.m_iAxisLock = 0;
  Release(KEY_LSHIFT);
  EXPECT_EQ(m_Edit.m_lPickExclusions, std::vector<int32_t>{1});
  EXPECT_EQ(m_Edit.m_iAxisLock, -1);
}

TEST_F(EditKeysTest, TheKeyLeftOfOneTogglesPlay)
{
  for (uint8_t key : {uint8_t(192), uint8_t(220), uint8_t(223)})
  {
    // Two presses bring the game back to running, so each key code starts from the same state.
    ASSERT_FALSE(g_GameServices.m_bPaused);
    Press(key);
    EXPECT_TRUE(g_GameServices.m_bPaused) << int(key);
    EXPECT_TRUE(Game().m_Config.m_bPaused) << "through the application's pause";
    Press(key);
    EXPECT_FALSE(g_GameServices.m_bPaused) << int(key);
  }
  PressCtrl(192);
  EXPECT_FALSE(g_GameServices.m_bPaused) << "not a ctrl command";
}

TEST_F(EditKeysTest, CtrlF1CyclesTheLoadingSimulationAndCtrlSEndsTheLoadingPause)
{
  // Three states in a ring: slow loading, then hold, then neither. The fourth press is back at
  // slow loading, so the fifth, below the loop, reaches hold again, which ctrl+S must end.
  const struct
  {
    bool m_bSlow;
    int32_t m_iPause;
  } cycle[] = {{true, kEditorPauseOff}, {false, kEditorHold}, {false, kEditorPauseOff}, {true, kEditorPauseOff}};
  for (const auto& step : cycle)
  {
    PressCtrl(KEY_F1);
    EXPECT_EQ(IsSlowLoadingSimulation(), step.m_bSlow);
    EXPECT_EQ(g_iEditorPauseControl.load(), step.m_iPause);
  }
  PressCtrl(KEY_F1);
  ASSERT_EQ(g_iEditorPauseControl.load(), kEditorHold);
  PressCtrl('S');
  EXPECT_EQ(g_iEditorPauseControl.load(), kEditorPauseOff);
  EXPECT_EQ(Level().m_iModified, kLevelUnmodified) << "a level that was not modified stays so";
}

TEST_F(EditKeysTest, LTiltsTheEditorsViewOver15Frames)
{
  ASSERT_EQ(&GetEditorViewTilt(), &m_Edit.m_ViewTilt) << "the drawing reads the editor's tilt";
  // The tilt is timed in frames, so the test sets the frame number itself: a press at 200 is
  // complete at 215. The shifted press starts at 215 and reaches the opposite tilt at 230.
  g_GameServices.m_iFrameNumber = 200;
  Press('L');
  EXPECT_EQ(m_Edit.m_ViewTilt.GetValue(200), 0);
  EXPECT_EQ(m_Edit.m_ViewTilt.GetValue(215), kFixedOne);
  Hold(KEY_LSHIFT);
  g_GameServices.m_iFrameNumber = 215;
  Press('L');
  Hold(KEY_LSHIFT, false);
  EXPECT_EQ(m_Edit.m_ViewTilt.GetValue(230), -kFixedOne);
  g_GameServices.m_bEditorEnabled = false;
  g_GameServices.m_iFrameNumber = 230;
  Press('L');
  EXPECT_EQ(m_Edit.m_ViewTilt.m_iTargetValue, -kFixedOne) << "only with the editor on";
}

TEST_F(EditKeysTest, BTogglesTheEditorsSlowMotion)
{
  CSlowMotionControl& slowMotion = GetGameState().m_SlowMotion;
  Press('B');
  ASSERT_NE(slowMotion.Find(-1), nullptr);
  EXPECT_FLOAT_EQ(slowMotion.m_fTargetScale, 0.2f);
  EXPECT_FLOAT_EQ(slowMotion.m_fCurrentScale, 0.2f) << "lowered at once";
  // A request from another id shows that switching off clears the whole control, not just the
  // editor's request under -1.
  slowMotion.Request(0.1f, 77, true, false);
  Press('B');
  EXPECT_EQ(slowMotion.Find(-1), nullptr);
  EXPECT_TRUE(slowMotion.m_lRequests.empty()) << "the control starts over";
  EXPECT_FLOAT_EQ(slowMotion.m_fCurrentScale, 1.0f);
}

TEST_F(EditKeysTest, CtrlF4TogglesThePhysicsOverlayButAltF4DoesNot)
{
  // The starting filter is kept so the test follows one bit without knowing the rest. The first
  // ctrl+F4 flips it, the two presses with alt leave it flipped, and the last ctrl+F4 restores it.
  const uint32_t filter = m_Edit.m_uViewFilter;
  PressCtrl(KEY_F1 + 3);
  EXPECT_EQ(m_Edit.m_uViewFilter, filter ^ 0x10000u);
  Hold(KEY_LALT);
  Press(KEY_F1 + 3);
  Hold(KEY_LALT, false);
  EXPECT_EQ(m_Edit.m_uViewFilter, filter ^ 0x10000u);
  PressCtrl(KEY_F1 + 3, true);
  EXPECT_EQ(m_Edit.m_uViewFilter, filter ^ 0x10000u);
  PressCtrl(KEY_F1 + 3);
  EXPECT_EQ(m_Edit.m_uViewFilter, filter);
}

TEST_F(EditKeysTest, CtrlF5FramesTheCurrentLevelAndEscapeHandsBackToTheGameCamera)
{
  auto current = std::make_shared<CLevel_Kestrune>();
  current->m_iMinX = -200;
  current->m_iMaxX = 2360; // 2560 wide
  current->m_iMinY = 100;
  current->m_iMaxY = 820; // 720 high
  GetGameState().m_spCurrentLevel = current;
  g_GameServices.m_iDisplayWidth = 1280;
  g_GameServices.m_iDisplayHeight = 720;
  CGameCamera& camera = GetGameState().m_Camera;
  // The present zoom of 2 differs from the fitted one, which shows that the view is placed with
  // the zoom in use now while the fit becomes the target.
  camera.m_View = CVector3{0.0f, 0.0f, 2.0f};

  PressCtrl(KEY_F1 + 4);
  ASSERT_TRUE(camera.m_bEditorActive);
  // The height alone would fit at 720 / 720 = 1, so the smaller of the two ratios is taken to keep
  // the whole level in view.
  EXPECT_FLOAT_EQ(camera.m_fEditorZoomTarget, 0.5f) << "the narrower fit: 1280 / 2560";
  // The level's centre (1080, 460) at the zoom the view has now, less half the screen.
  EXPECT_FLOAT_EQ(camera.m_EditorView.x, 1080.0f * 2.0f - 640.0f);
  EXPECT_FLOAT_EQ(camera.m_EditorView.y, 460.0f * 2.0f - 360.0f);

  g_GameServices.m_iFrameNumber = 500;
  // Escape at frame 500 starts a transition of 30 frames, hence the end at 530.
  Press(KEY_ESCAPE);
  EXPECT_FALSE(camera.m_bEditorActive);
  EXPECT_EQ(camera.m_iEditorTransitionEnd, 530);
  EXPECT_EQ(camera.m_iEditorTransitionDuration, 30);

  // A level without bounds is not framed (no zoom of infinity).
  current->m_iMaxX = current->m_iMinX;
  PressCtrl(KEY_F1 + 4);
  EXPECT_FALSE(camera.m_bEditorActive);
  GetGameState().m_spCurrentLevel.reset();
}
