/*
 * Drives the editor's toolbar on small levels written as JSON and reads the result back from the
 * entry list or the undo history. A test usually loads a level, selects objects by id, builds the
 * toolbar with BuildToolbar(-1), looks an entry up by its index and hands it to RunToolbarCommand.
 * Selecting alone does not refresh the entries, so a build has to come between the two. Commands
 * that edit objects are judged by the name and number of undo steps and by the object's JSON in
 * the history's current state. Display size, the pause flag and the game camera are shared state
 * that decides which entries appear and where.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_ObjectButton.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"

namespace
{
using Ids = std::vector<int32_t>;
// The expected positions are written relative to this size: kWidth - 53 is 1227 and kHeight - 53
// is 667.
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// Circles 1, 2 and 3 joined by links 5 (1-2) and 6 (2-3); a flipper, a
// lock, a box of art; a gate (7) from circle 3 to circle 4.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "0,0"},
  {"type": "circle", "id": 2, "pos": "200,0"},
  {"type": "circle", "id": 3, "pos": "400,0"},
  {"type": "link", "id": 5, "node_l": 1, "node_r": 2},
  {"type": "link", "id": 6, "node_l": 2, "node_r": 3},
  {"type": "flipper_basic", "id": 20, "pos": "600,0"},
  {"type": "lock_basic", "id": 21, "pos": "800,0"},
  {"type": "gfx", "id": 22, "pos": "1000,0", "size": "64,32"},
  {"type": "circle", "id": 4, "pos": "400,300"},
  {"type": "link_gate", "id": 7, "node_l": 3, "node_r": 4})";

// Starts each test with kObjects loaded and the game paused, and adds helpers that go from a
// selection to toolbar entries and undo steps.
class EditToolbarTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    g_GameServices.m_iDisplayWidth = kWidth;
    g_GameServices.m_iDisplayHeight = kHeight;
    // Paused is the normal state for these tests: over a running ordinary level the toolbar
    // shrinks to entries 0, 1 and 2, and lookups of other entries would give null.
    g_GameServices.m_bPaused = true;
    // A fatal assertion inside a helper leaves only that helper, so the macro is needed to stop
    // the set-up when the level does not load.
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
  }

  // Changes the selection without building the toolbar; callers build afterwards. An id that names
  // no object may be passed, and then the toolbar is the one for an empty selection.
  void Select(const Ids& ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }

  // Keeps the toolbar's own order, so a comparison with a list checks the order of the entries as
  // well as which ones are there.
  Ids Indices() const
  {
    Ids indices;
    for (const CEdit::CToolbarEntry& entry : m_Edit.m_lToolbar)
      indices.push_back(entry.m_iIndex);
    return indices;
  }

  // Returns the address of the element inside m_lToolbar, or null when the index is not shown.
  // Look the entry up again after a build or a command, since either may refill the list.
  CEdit::CToolbarEntry* Entry(int32_t index)
  {
    for (CEdit::CToolbarEntry& entry : m_Edit.m_lToolbar)
      if (entry.m_iIndex == index)
        return &entry;
    return nullptr;
  }

  // Builds the selection tools and runs the command of the entry.
  void Run(int32_t index)
  {
    m_Edit.BuildToolbar(-1);
    CEdit::CToolbarEntry* entry = Entry(index);
    // When the entry is missing this returns before the command runs. The test itself would go on,
    // which is why many callers wrap Run in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(entry, nullptr) << "entry " << index;
    m_Edit.RunToolbarCommand(entry);
  }

  std::string LastStep() const
  {
    const std::vector<CUndo::CAction>& steps = m_pLevel->m_Undo.m_lSteps;
    // An empty history gives an empty name, because back() must not be called on an empty vector.
    return steps.empty() ? std::string() : steps.back().m_sName;
  }
  size_t StepCount() const { return m_pLevel->m_Undo.m_lSteps.size(); }

  // The object's JSON in the undo history's current state.
  std::string CurrentJson(int32_t id) const
  {
    const rapidjson::Value* json = m_pLevel->m_Undo.FindCurrent(id);
    return json ? JsonToString(*json) : std::string();
  }
  std::string CurrentMember(int32_t id, const char* key) const
  {
    const rapidjson::Value* json = m_pLevel->m_Undo.FindCurrent(id);
    // An unknown object, a value that is not a JSON object and an absent key all give the empty
    // string. Tests use that to see that a key is no longer written.
    if (!json || !json->IsObject() || !json->HasMember(key))
      return std::string();
    return JsonToString((*json)[key]);
  }
};
} // namespace

// Needs no level or fixture, since it reads only the static button table.
TEST(EditToolbarButtonTest, TheTableKeepsItsKindsGapsAndTexts)
{
  // Rows in this list have no icon, label or shortcut, yet they keep their place so that the
  // indices after them do not shift.
  const Ids empty = {16, 17, 18, 60, 64, 65, 66};
  const Ids staying = {11, 13, 14, 19, 33, 34, 35, 38};
  for (int32_t index = 0; index < CEdit::kButtonCount; ++index)
  {
    const CEdit::CButtonDef& def = CEdit::kButtonDefs[index];
    const bool isEmpty = std::find(empty.begin(), empty.end(), index) != empty.end();
    const bool isStaying = std::find(staying.begin(), staying.end(), index) != staying.end();
    // The first eight rows are kind 1 whatever the lists say. After them, index 11 is in the
    // staying list and expects 2, while index 12 is not and expects 0.
    EXPECT_EQ(def.m_iKind, index < 8 ? 1 : isStaying ? 2 : 0) << index;
    // Icons and labels start at different rows: index 2 has neither, index 3 has an icon but no
    // label, and from index 8 on both are present unless the row is empty.
    EXPECT_EQ(def.m_pIcon == nullptr, index < 3 || isEmpty) << index;
    EXPECT_EQ(def.m_pLabel == nullptr, index < 8 || isEmpty) << index;
    // Shortcuts are checked in one direction only, because a filled row may lack one as well, as
    // index 36 does.
    if (isEmpty)
    {
      EXPECT_EQ(def.m_pShortcut, nullptr) << index;
    }
    if (def.m_pIcon)
    {
      EXPECT_EQ(std::strncmp(def.m_pIcon, "edit_", 5), 0) << "a name under data/edit/: " << def.m_pIcon;
    }
  }
  struct CText
  {
    int32_t m_iIndex;
    const char* m_pLabel;
    const char* m_pIcon;
    const char* m_pShortcut;
  };
  const CText texts[] = {
      {3, nullptr, "edit_resize", nullptr},
      {9, "pause", "edit_play", "p"},
      {10, "resume", "edit_play", "p"},
      {12, "new", "edit_file_new", "ctrl+n"},
      {19, "view", "edit_view", "f1"},
      {25, "art", "edit_view_gfx", "f1"},
      {32, "all", "edit_view_all", "f10"},
      {36, "add buttton", "edit_addbutton", nullptr},
      {46, "delete", "edit_delete", "del"},
      {48, "delete", "edit_deleteimpulse", nullptr},
      {51, "collison avoidance", "edit_collavoid", nullptr},
      {59, "flip", "edit_leftright", nullptr},
      {62, "reset camera", "edit_reset", "esc"},
      {63, "test impulse", "edit_test_impulse", "ctrl+t"},
  };
  // Two nulls compare equal through the pointer test, and a null against a text is unequal. strcmp
  // runs only when both pointers are set, as it may not be given null.
  const auto same = [](const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); };
  for (const CText& text : texts)
  {
    const CEdit::CButtonDef& def = CEdit::kButtonDefs[text.m_iIndex];
    EXPECT_TRUE(same(def.m_pLabel, text.m_pLabel)) << text.m_iIndex;
    EXPECT_TRUE(same(def.m_pIcon, text.m_pIcon)) << text.m_iIndex;
    EXPECT_TRUE(same(def.m_pShortcut, text.m_pShortcut)) << text.m_iIndex;
  }
}

TEST_F(EditToolbarTest, ViewModesSetTheirFiltersAndResetTheLayerMask)
{
  struct CCase
  {
    int32_t m_iMode;
    uint32_t m_uFilter;
    // In an effect level the expected filter also has bit 0x100, so 0x381F becomes 0x391F. Mode 0
    // is the exception: its two columns are equal.
    uint32_t m_uFxFilter;
  };
  // An unknown mode keeps the old filter, here 0x7.
  const CCase cases[] = {
      {0, 0x3A18, 0x3A18},         {1, 0x381F, 0x391F},         {2, 0x385F, 0x395F},
      {3, 0x3FFF, 0x3FFF},         {4, 0x381F, 0x391F},         {5, 0x40003E1F, 0x40003F1F},
      {6, 0x3A5F, 0x3B5F},         {7, 0x400038DF, 0x400039DF}, {8, 0x2395F, 0x2395F},
      {9, 0x381F, 0x391F},
  };
  // The game runs here so that entry 19 tells the level types apart; paused, an ordinary level
  // would show it too.
  g_GameServices.m_bPaused = false;
  for (const bool fx : {false, true})
  {
    if (fx)
    {
      ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "levelinfo", "id": 1, "leveltype": "fx"})", "fxlevel"));
    }
    for (const CCase& c : cases)
    {
      // Seeds are written again for each case so that none inherits the last result. Modes 4 and 9
      // show what remains of the seed: 0x7 joined with 0x3818 gives 0x381F.
      m_Edit.m_uViewFilter = 0x7;
      m_Edit.m_iViewMode = 2;
      m_Edit.m_uLayerMask = 0x5;
      m_Edit.SetViewMode(c.m_iMode);
      EXPECT_EQ(m_Edit.m_uViewFilter, fx ? c.m_uFxFilter : c.m_uFilter) << "mode " << c.m_iMode << " fx " << fx;
      EXPECT_EQ(m_Edit.m_iViewMode, c.m_iMode);
      EXPECT_EQ(m_Edit.m_iPreviousViewMode, 2);
      EXPECT_EQ(m_Edit.m_uLayerMask, 0xFFFFFFFFu);
      // No toolbar build is called here, so the entries seen are those SetViewMode leaves behind.
      EXPECT_EQ(Entry(19) != nullptr, fx) << "an effect level shows the view menu";
      if (fx)
      {
        EXPECT_TRUE(Entry(19)->m_bPressed);
      }
    }
  }
  // Leaving mode 0 must not overwrite the remembered mode: the 6 stays, where leaving mode 2 above
  // stored the 2.
  m_Edit.m_iViewMode = 0;
  m_Edit.m_iPreviousViewMode = 6;
  m_Edit.SetViewMode(1);
  EXPECT_EQ(m_Edit.m_iPreviousViewMode, 6) << "the art view is never remembered";
}

TEST_F(EditToolbarTest, TheSelectionDecidesTheEntries)
{
  struct CCase
  {
    const char* m_pWhat;
    Ids m_lSelected;
    Ids m_lAfterFixed; // after 0, 1, 2, resume, view and file
  };
  // Each single object that exists begins with 43 and ends with 63, 35, 46, with its own tools
  // between them. Two objects get just 8 and 46, and an unknown id gives the same list as no
  // selection.
  const CCase cases[] = {
      {"nothing", {}, {33}},
      {"a link", {5}, {43, 49, 36, 63, 35, 46}},
      {"a circle with two links", {2}, {43, 3, 36, 34, 50, 51, 63, 35, 46}},
      {"a flipper", {20}, {43, 7, 59, 63, 35, 46}},
      {"a lock", {21}, {43, 4, 47, 63, 35, 46}},
      {"art", {22}, {43, 3, 7, 59, 47, 63, 35, 46}},
      {"a gate", {7}, {43, 59, 49, 47, 63, 35, 46}},
      {"two objects", {1, 20}, {8, 46}},
      {"an id that names nothing", {999}, {33}},
  };
  for (const CCase& c : cases)
  {
    Select(c.m_lSelected);
    m_Edit.BuildToolbar(-1);
    // These six lead in this order for any of the selections below; 10 stands in the place that 9
    // takes while the game runs.
    Ids expected = {0, 1, 2, 10, 19, 11};
    expected.insert(expected.end(), c.m_lAfterFixed.begin(), c.m_lAfterFixed.end());
    EXPECT_EQ(Indices(), expected) << c.m_pWhat;
  }
}

TEST_F(EditToolbarTest, TogglesShowTheObjectsState)
{
  Select({1}); // one link: no rigid toggle without a second
  m_Edit.BuildToolbar(-1);
  ASSERT_NE(Entry(50), nullptr);
  EXPECT_TRUE(Entry(50)->m_bDisabled);
  // A toggle that is off reads 0, which differs from the -1 of an entry that cannot be checked at
  // all.
  EXPECT_EQ(Entry(51)->m_iChecked, 0);

  // The flag is set on the live object without a command or an undo step, so the build has to read
  // the object itself to show it.
  static_cast<CObject_Link*>(Find(5))->m_bStraight = true;
  Select({5});
  m_Edit.BuildToolbar(-1);
  EXPECT_EQ(Entry(49)->m_iChecked, 1);
  EXPECT_EQ(Entry(43)->m_iChecked, -1) << "not a toggle";

  static_cast<CObject_Flipper_Basic*>(Find(20))->m_iLeft = 1;
  Select({20});
  m_Edit.BuildToolbar(-1);
  EXPECT_EQ(Entry(59)->m_iChecked, 0) << "checked while \"left\" is off";
}

TEST_F(EditToolbarTest, ARunTimeObjectFirstShowsOnlyAdd)
{
  std::shared_ptr<CObject> runtime = CreateObjectById(ObjectKind_Circle, &Level());
  // The object gets the first run-time id and goes into m_lRuntimeObjects, not into the level's
  // saved objects.
  runtime->m_iId = kObjectIdFirstRuntime;
  Level().m_lRuntimeObjects.push_back(runtime);
  // Order matters: the run-time object comes first. Two ordinary objects would give 8 and 46, but
  // here the result is the single entry 33.
  Select({kObjectIdFirstRuntime, 1});
  m_Edit.BuildToolbar(-1);
  EXPECT_EQ(Indices(), (Ids{0, 1, 2, 10, 19, 11, 33}));
}

TEST_F(EditToolbarTest, NoToolbarOverARunningLevelButOverARunningEffectLevel)
{
  g_GameServices.m_bPaused = false;
  Select({2});
  m_Edit.BuildToolbar(-1);
  EXPECT_EQ(Indices(), (Ids{0, 1, 2})) << "only the invisible drag tools";

  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "levelinfo", "id": 1, "leveltype": "fx"})", "fxlevel"));
  m_Edit.BuildToolbar(-1);
  // The effect level has no object 2, so the earlier selection adds nothing and 33 closes the
  // list. Entry 9 appears in place of 10 because the game is running.
  EXPECT_EQ(Indices(), (Ids{0, 1, 2, 9, 19, 11, 33})) << "pause, view, file";

  GetGameState().m_Camera.m_bEditorActive = true;
  m_Edit.BuildToolbar(-1);
  EXPECT_EQ(Entry(62), nullptr) << "an effect level has no camera to go back to";
  // Back in an ordinary, paused level the editor camera is still active from above, and that is
  // what brings entry 62 up.
  ASSERT_NO_FATAL_FAILURE(Load(kObjects, "edited2"));
  g_GameServices.m_bPaused = true;
  m_Edit.BuildToolbar(-1);
  ASSERT_NE(Entry(62), nullptr);
  EXPECT_EQ(Entry(62)->m_iX, kWidth - 53);
  EXPECT_EQ(Entry(62)->m_iY, 53);
  m_Edit.RunToolbarCommand(Entry(62));
  EXPECT_FALSE(GetGameState().m_Camera.m_bEditorActive);
  // Going back is a transition of 30 frames counted from the current frame: at frame 100 it would
  // end at 130.
  EXPECT_EQ(GetGameState().m_Camera.m_iEditorTransitionEnd, g_GameServices.m_iFrameNumber + 30);
  EXPECT_EQ(GetGameState().m_Camera.m_iEditorTransitionDuration, 30);
}

TEST_F(EditToolbarTest, RowsArePlacedEightySixPixelsApart)
{
  Select({21});
  m_Edit.BuildToolbar(-1);
  struct CPlace
  {
    int32_t m_iIndex;
    int32_t m_iPlacement;
    int32_t m_iX;
    int32_t m_iY;
  };
  // Placement 2 counts leftwards from the right edge: 1227, 1141, 1055. Placement 1 counts
  // rightwards from 303: 389, 475 and so on. Handle 4 is shown for this lock too, but takes no
  // slot in the row.
  const CPlace places[] = {
      {10, 2, kWidth - 53, kHeight - 53},   {19, 2, kWidth - 139, kHeight - 53}, {11, 2, kWidth - 225, kHeight - 53},
      {43, 1, 303, kHeight - 53},           {47, 1, 389, kHeight - 53},          {63, 1, 475, kHeight - 53},
      {35, 1, 561, kHeight - 53},           {46, 1, 647, kHeight - 53},
  };
  for (const CPlace& place : places)
  {
    const CEdit::CToolbarEntry* entry = Entry(place.m_iIndex);
    ASSERT_NE(entry, nullptr) << place.m_iIndex;
    EXPECT_EQ(entry->m_iPlacement, place.m_iPlacement) << place.m_iIndex;
    EXPECT_EQ(entry->m_iX, place.m_iX) << place.m_iIndex;
    EXPECT_EQ(entry->m_iY, place.m_iY) << place.m_iIndex;
    EXPECT_EQ(entry->m_iAngle, 0);
  }

  // The handles sit where the object puts them; a box has one per corner.
  const CEdit::CToolbarEntry* turn = Entry(4);
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->m_iPlacement, 0);
  // The handle's level position is compared directly after rounding; a moved and zoomed view is
  // covered by the discus test.
  const CBodyTransform handle = Find(21)->GetRotateHandle();
  EXPECT_EQ(turn->m_iX, static_cast<int32_t>(std::lround(handle.m_Position.x)));
  EXPECT_EQ(turn->m_iY, static_cast<int32_t>(std::lround(handle.m_Position.y)));
  Select({22});
  m_Edit.BuildToolbar(-1);
  const auto& box = static_cast<const CObject_Box&>(*Find(22));
  for (const int32_t index : {3, 7})
  {
    ASSERT_NE(Entry(index), nullptr);
    EXPECT_EQ(Entry(index)->m_iX, static_cast<int32_t>(std::lround(box.GetRotateHandleFor(index).m_Position.x)));
  }
  // Guards against both corners being given the same handle, which comparing each with its own
  // position would not show if the two positions agreed.
  EXPECT_NE(Entry(3)->m_iX, Entry(7)->m_iX);
}

// A discus shows a handle for each exit, on that exit's direction, 43 plus
// round(32 x zoom) view pixels from its centre.
TEST_F(EditToolbarTest, ADiscusShowsAHandleForEachExit)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "lock_discus", "id": 30, "pos": "100,200",
                                   "angle_left": 4712389, "angle_right": 1570796})",
                               "discus"));
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_bEditorActive = true;
  camera.m_EditorView = CVector3{-300.0f, -100.0f, 0.5f};
  // Zoom, its target and the view's z all hold 0.5, so the reach is the same whichever of them the
  // placement reads: round(32 x 0.5) is 16.
  camera.m_fEditorZoom = 0.5f;
  camera.m_fEditorZoomTarget = 0.5f;
  Select({30});
  m_Edit.BuildToolbar(-1);
  // The centre in view pixels: (100, 200) x 0.5 - (-300, -100); reach 43 + 16.
  const struct
  {
    // With a reach of 59 around x = 350, handle 5 lands at 291 and handle 6 at 409, both on the
    // centre's height of 200.
    int32_t m_iIndex;
    int32_t m_iX, m_iY;
  } handles[] = {{5, 350 - 59, 200}, {6, 350 + 59, 200}};
  for (const auto& h : handles)
  {
    SCOPED_TRACE(h.m_iIndex);
    const CEdit::CToolbarEntry* entry = Entry(h.m_iIndex);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_iPlacement, 0);
    EXPECT_EQ(entry->m_iX, h.m_iX);
    EXPECT_EQ(entry->m_iY, h.m_iY);
  }
  // The game state is shared beyond this test, so the moved camera is put back to its defaults.
  GetGameState().m_Camera = CGameCamera();
}

TEST_F(EditToolbarTest, TheFileAndViewMenusOpenAboveTheirButtons)
{
  Run(11);
  EXPECT_TRUE(Entry(11)->m_bPressed);
  // The row ends right above the file button at 1055 and runs leftwards in steps of 86: 797, 883,
  // 969, 1055. Its height of kHeight - 139 is one step of 86 above the bottom row.
  const int32_t fileXs[] = {kWidth - 483, kWidth - 397, kWidth - 311, kWidth - 225};
  for (int32_t k = 0; k < 4; ++k)
  {
    const CEdit::CToolbarEntry* entry = Entry(12 + k);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_iPlacement, 4);
    EXPECT_EQ(entry->m_iX, fileXs[k]);
    EXPECT_EQ(entry->m_iY, kHeight - 139);
  }

  struct CCase
  {
    bool m_bHideGeometry;
    int32_t m_iFirstX;
  };
  // Eight buttons from 539 end at 1141, above the view button. When geometry is hidden in art mode
  // the row starts one step further left, at 453, and layer buttons appear in the rightmost
  // column.
  for (const CCase c : {CCase{false, kWidth - 741}, CCase{true, kWidth - 827}})
  {
    // The trailing comma belongs to the prefix, so the text joins kObjects into one list and stays
    // valid when it is empty.
    const std::string info = c.m_bHideGeometry ? R"({"type": "levelinfo", "id": 9, "hide_geo_in_art_mode": 1},)" : "";
    ASSERT_NO_FATAL_FAILURE(Load(info + kObjects, c.m_bHideGeometry ? "hidegeo" : "showgeo"));
    m_Edit.m_iViewMode = 5;
    // Clearing bit 2 leaves exactly one layer button, entry 22, unchecked.
    m_Edit.m_uLayerMask = 0xFFFFFFFFu & ~0x4u;
    Run(19);
    EXPECT_TRUE(Entry(19)->m_bPressed);
    EXPECT_EQ(Entry(12), nullptr) << "one menu at a time";
    for (int32_t k = 0; k < 8; ++k)
    {
      const CEdit::CToolbarEntry* entry = Entry(25 + k);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->m_iX, c.m_iFirstX + 86 * k);
      EXPECT_EQ(entry->m_iY, kHeight - 139);
      EXPECT_EQ(entry->m_iChecked, k == 3 ? 1 : 0) << "the gfx button is the fourth";
    }
    for (int32_t bit = 0; bit < 5; ++bit)
    {
      const CEdit::CToolbarEntry* layer = Entry(20 + bit);
      ASSERT_EQ(layer != nullptr, c.m_bHideGeometry) << bit;
      if (!layer)
        continue;
      EXPECT_EQ(layer->m_iX, kWidth - 53);
      // Layers stack upwards, one per mask bit: bit 0 at 581, bit 4 at 237.
      EXPECT_EQ(layer->m_iY, kHeight - 139 - 86 * bit);
      EXPECT_EQ(layer->m_iChecked, bit == 2 ? 0 : 1);
    }
  }
  // The loop's last pass left the level with layer buttons loaded and its view menu open, so entry
  // 22 exists. Running it turns bit 2 back on.
  m_Edit.RunToolbarCommand(Entry(22));
  EXPECT_EQ(m_Edit.m_uLayerMask, 0xFFFFFFFFu);
  ASSERT_NE(Entry(22), nullptr) << "the view menu stays open";
  EXPECT_EQ(Entry(22)->m_iChecked, 1);
  m_Edit.RunToolbarCommand(Entry(22));
  // The entry is looked up anew for the second run instead of keeping the pointer from the first.
  m_Edit.RunToolbarCommand(Entry(22));
  EXPECT_EQ(m_Edit.m_uLayerMask, 0xFFFFFFFFu) << "twice restores the mask";

  m_Edit.RunToolbarCommand(Entry(26));
  EXPECT_EQ(m_Edit.m_iViewMode, 1);
  EXPECT_EQ(m_Edit.m_uViewFilter, 0x381Fu);
  EXPECT_EQ(Entry(26)->m_iChecked, 1) << "the menu shows the new mode";
}

TEST_F(EditToolbarTest, TogglesWriteTheObjectBackAsANamedStep)
{
  struct CCase
  {
    int32_t m_iId;
    int32_t m_iIndex;
    // The two step names differ for a toggle that has named states, while a flip has the same name
    // in both directions.
    const char* m_pFirstStep;
    const char* m_pSecondStep;
    const char* m_pKey; // in the object's JSON after the first run
    const char* m_pValue;
  };
  const CCase cases[] = {
      {21, 47, "Hide Object Lock", "Unhide Object Lock", "hidden", "1"},
      {22, 47, "Hide Gfx Basic", "Unhide Gfx Basic", "hidden", "1"},
      {7, 47, "Hide Link Gate", "Unhide Link Gate", "hidden", "1"},
      {5, 49, "Set link to 'straight'", "Set link to 'curve'", "straight", "1"},
      {7, 49, "Set link to 'straight'", "Set link to 'curve'", "straight", "1"},
      {2, 50, "Set spline to 'rigid'", "Set spline to 'relaxed'", "hard", "1"},
      {20, 59, "Flip 'Flipper Basic #20'", "Flip 'Flipper Basic #20'", "left", "1"},
      {7, 59, "Flip 'Link Gate #7'", "Flip 'Link Gate #7'", "flipped", "1"},
  };
  for (const CCase& c : cases)
  {
    // Each case loads its own level, so an edit or a history step from one case cannot reach the
    // next.
    ASSERT_NO_FATAL_FAILURE(Load(kObjects, "toggled" + std::to_string(c.m_iId) + "_" + std::to_string(c.m_iIndex)));
    const std::string before = CurrentJson(c.m_iId);
    Select({c.m_iId});
    const size_t steps = StepCount();
    // Cleared by hand so that the true expected below can come only from this run.
    m_Edit.m_bRestartPending = false;
    ASSERT_NO_FATAL_FAILURE(Run(c.m_iIndex));
    EXPECT_EQ(StepCount(), steps + 1) << c.m_pFirstStep;
    EXPECT_EQ(LastStep(), c.m_pFirstStep);
    EXPECT_EQ(CurrentMember(c.m_iId, c.m_pKey), c.m_pValue) << CurrentJson(c.m_iId);
    EXPECT_EQ(m_pLevel->m_Undo.m_lSteps.back().m_lSelectionAfter, (Ids{c.m_iId}));
    EXPECT_TRUE(m_Edit.m_bRestartPending);
    EXPECT_EQ(Level().m_iModified, kLevelModifiedAway);
    // Run builds the toolbar again, so the second command starts from the changed state and goes
    // the other way.
    ASSERT_NO_FATAL_FAILURE(Run(c.m_iIndex));
    EXPECT_EQ(LastStep(), c.m_pSecondStep);
    // Comparing the whole JSON shows that no other member was changed and that the key is back to
    // how it was, not merely switched to another value.
    EXPECT_EQ(CurrentJson(c.m_iId), before) << "the second run undoes the first";
  }
}

TEST_F(EditToolbarTest, ADisabledEntryOrAnUnboundIndexDoesNothing)
{
  Select({1}); // one link: the rigid toggle is disabled
  m_Edit.BuildToolbar(-1);
  const std::string before = ObjectsJson();
  const size_t steps = StepCount();
  ASSERT_NE(Entry(50), nullptr);
  m_Edit.RunToolbarCommand(Entry(50));
  CEdit::CToolbarEntry unbound;
  // Indices 37 and 48 have texts in the button table and 60 and 66 are empty rows; having texts is
  // not enough to make an index do something.
  for (const int32_t index : {37, 48, 60, 66})
  {
    unbound.m_iIndex = index;
    m_Edit.RunToolbarCommand(&unbound);
  }
  // Null is accepted, so the result of a failed lookup can be passed on without a check.
  m_Edit.RunToolbarCommand(nullptr);
  EXPECT_EQ(StepCount(), steps);
  EXPECT_EQ(ObjectsJson(), before);
}

TEST_F(EditToolbarTest, AddButtonPutsAButtonOnTheSelectedObject)
{
  struct CCase
  {
    int32_t m_iParent;
    int32_t m_iPosition;
  };
  // The starting place depends on the parent: 750000 on a link, 500000 on a circle.
  for (const CCase c : {CCase{5, 750000}, CCase{1, 500000}})
  {
    Select({c.m_iParent});
    const size_t count = Level().m_lObjects.size();
    ASSERT_NO_FATAL_FAILURE(Run(36));
    ASSERT_EQ(Level().m_lObjects.size(), count + 1);
    // The new object is expected at the end of the list; the cast gives null if something other
    // than a button was put there.
    const auto* button = dynamic_cast<const CObject_Button*>(Level().m_lObjects.back().get());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->m_iParentId, c.m_iParent);
    EXPECT_EQ(button->m_iOutlinePosition, c.m_iPosition);
    EXPECT_EQ(LastStep(), "Add button");
    EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (Ids{button->m_iId})) << "the new button alone";
    EXPECT_EQ(CurrentMember(button->m_iId, "parent"), std::to_string(c.m_iParent));
    EXPECT_EQ(Entry(33), nullptr) << "the toolbar is the button's";
    // Undoing the one step also gives the second case the same object count to start from.
    m_Edit.UndoRedo(true);
    EXPECT_EQ(Level().m_lObjects.size(), count) << "one step takes it away";
  }
}

TEST_F(EditToolbarTest, ClearLinksIsOfferedOnlyForAnAreaWithLinks)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "map_area", "id": 1, "pos": "0,0", "level": "a"},
    {"type": "map_area", "id": 2, "pos": "5000,0", "level": "b"},
    {"type": "map_area", "id": 3, "pos": "0,5000", "level": "c"},
    {"type": "map_link", "id": 4, "node_l": 1, "node_r": 2})",
                               "map"));
  // Area 3 is at neither end of the link. Its entry is still shown, but disabled; area 1 gets it
  // enabled.
  Select({3});
  m_Edit.BuildToolbar(-1);
  ASSERT_NE(Entry(61), nullptr);
  EXPECT_TRUE(Entry(61)->m_bDisabled);
  Select({1});
  m_Edit.BuildToolbar(-1);
  ASSERT_NE(Entry(61), nullptr);
  EXPECT_FALSE(Entry(61)->m_bDisabled);
  EXPECT_NE(Entry(52), nullptr) << "go to level";
  const size_t steps = StepCount();
  m_Edit.RunToolbarCommand(Entry(61));
  EXPECT_EQ(StepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Clear links");
}

TEST_F(EditToolbarTest, ACourseCorrectionIsSavedFromTheBallAndReset)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "0,0"},
    {"type": "circle", "id": 2, "pos": "200,0"},
    {"type": "link_bumper_precise", "id": 3, "node_l": 1, "node_r": 2})",
                               "precise"));
  Select({3});
  m_Edit.BuildToolbar(-1);
  ASSERT_NE(Entry(56), nullptr);
  EXPECT_TRUE(Entry(56)->m_bDisabled) << "no ball seen yet";
  // Entries 53 and 56 take turns: 56 saves while there is no correction, 53 resets once there is
  // one.
  EXPECT_EQ(Entry(53), nullptr);

  // This pointer is used across both commands, so they have to change the correction in place and
  // not replace the object that holds it.
  CCourseCorrection* correction = Find(3)->GetCourseCorrection(0);
  ASSERT_NE(correction, nullptr);
  correction->m_BallPos = CVector2{120.0f, -40.0f};
  correction->m_BallVel = CVector2{300.0f, 0.0f};
  ASSERT_NO_FATAL_FAILURE(Run(56));
  EXPECT_EQ(LastStep(), "Save course-correct");
  EXPECT_EQ(correction->m_CorrectPos.x, 120.0f);
  EXPECT_EQ(correction->m_CorrectVel.x, 300.0f);
  EXPECT_EQ(correction->m_BallPos.x, 0.0f) << "the observation is used up";
  EXPECT_NE(CurrentMember(3, "correct_pos"), "");

  m_Edit.BuildToolbar(-1);
  EXPECT_EQ(Entry(56), nullptr);
  ASSERT_NO_FATAL_FAILURE(Run(53));
  EXPECT_EQ(LastStep(), "Reset course-correct");
  EXPECT_EQ(correction->m_CorrectPos.x, 0.0f);
  EXPECT_EQ(correction->m_CorrectPos.y, 0.0f);
  // A reset removes the key from the JSON instead of writing zeros, which is why the empty string
  // is expected.
  EXPECT_EQ(CurrentMember(3, "correct_pos"), "");
}

TEST_F(EditToolbarTest, AnEmitterTakesProcessAndRenderChildren)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "levelinfo", "id": 1, "leveltype": "fx"},
    {"type": "fx_emit_point", "id": 2, "pos": "0,0"})",
                               "emitter"));
  for (const int32_t index : {39, 40})
  {
    // Selected again on each pass, because creating the first child moves the selection to that
    // child.
    Select({2});
    ASSERT_NO_FATAL_FAILURE(Run(index));
    const CObject& created = *Level().m_lObjects.back();
    EXPECT_EQ(created.m_iKind, index == 39 ? 147 : 148);
    EXPECT_EQ(static_cast<const CObject_Child&>(created).m_iParentId, 2);
    char label[256];
    // The label is asked of the new object, so the expected step name follows its real label and
    // id.
    created.GetEditLabel(label);
    EXPECT_EQ(LastStep(), std::string("Create '") + label + "'");
    EXPECT_EQ(m_Edit.m_Selection.m_lSelected, (Ids{created.m_iId}));
  }
}

TEST_F(EditToolbarTest, TheSoundEventsButtonSitsBesideTheSidebarSection)
{
  // The sound category in the view filter shows the section for any object.
  m_Edit.m_uViewFilter |= kObjectCategory_Sound;
  struct CCase
  {
    int32_t m_iId;
    bool m_bHasImpulses; // inputs or outputs
  };
  for (const CCase c : {CCase{21, true}, CCase{5, false}})
  {
    Select({c.m_iId});
    m_Edit.BuildToolbar(-1);
    const CKestrune_Sidebar& sidebar = *m_Edit.m_spSidebar;
    ASSERT_TRUE(sidebar.m_bSoundEvents) << c.m_iId;
    const CEdit::CToolbarEntry* entry = Entry(41);
    ASSERT_NE(entry, nullptr) << c.m_iId;
    EXPECT_EQ(entry->m_iPlacement, 4);
    // The x is 250 - 43 = 207, while the y follows the anchor the sidebar reports for its sound
    // section.
    EXPECT_EQ(entry->m_iX, 250 - 43);
    EXPECT_EQ(entry->m_iY, sidebar.m_ptSoundAnchor.y);
    EXPECT_EQ(entry->m_bDisabled, !c.m_bHasImpulses);
    EXPECT_EQ(Entry(63)->m_bDisabled, !c.m_bHasImpulses) << "test impulse needs inputs";
    EXPECT_EQ(Entry(35)->m_bDisabled, !c.m_bHasImpulses) << "add impulse needs outputs";
  }
  // Without the category a sound-less object has no section and no button.
  m_Edit.m_uViewFilter &= ~kObjectCategory_Sound;
  Select({5});
  m_Edit.BuildToolbar(-1);
  EXPECT_FALSE(m_Edit.m_spSidebar->m_bSoundEvents);
  EXPECT_EQ(Entry(41), nullptr);
}
