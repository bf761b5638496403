/*
 * Drives the sidebar through the editor's own input path and checks its rows, the drawn texts, the
 * values written to objects and the undo steps. The first fixture puts a small level in an editor
 * with fonts that record each word; Select rebuilds the column, after which control pointers from
 * the earlier build are no longer valid. The second starts the whole application on a level read
 * from disk, to follow a typed edit as far as the question asked on quitting. Expected positions
 * are worked out from the bottom of the display, because the rows stack up from a header panel
 * there.
 */
#include "Edit/Kestrune_Sidebar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestEnv.h"
#include "../GameStateTestUtil.h"
#include "EditLevelFixture.h"
#include "Kestrune.h"
#include "Kestrune_GameState.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/_Win32/System_Win32.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
using Ids = std::vector<int32_t>;
// Row positions are measured from the bottom: the header panel begins 85 pixels up, at 635, and
// the last row ends 2 pixels above it, at 633.
constexpr int32_t kHeight = 720;

CInputEvent PointerEvent(uint8_t kind, const CIntPoint& point)
{
  CInputEvent event;
  event.m_uKind = kind;
  event.m_Point = point;
  return event;
}

CInputEvent KeyEvent(uint8_t code, int32_t character)
{
  // Code and character are separate, since a control looks at one for keys such as Enter and at
  // the other for text.
  CInputEvent event;
  event.m_uKind = CInputEvent::KeyDown;
  event.m_Key.m_uCode = code;
  event.m_Key.m_iChar = character;
  return event;
}

std::string Text(const CIntRect& r)
{
  // As a string, a rectangle can go straight into EXPECT_EQ, and a failure prints all four edges.
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Whether the font drew the text: the font draws it word by word.
bool Drew(const CTestFont& font, const std::string& text)
{
  // Each word must be found in some run, but order and neighbourhood are not compared, so words
  // from different labels can satisfy a longer text. The split is by spaces; the last word ends at
  // the end of the text, and start then moves past the size and ends the loop. An empty text
  // counts as drawn.
  size_t start = 0;
  while (start <= text.size())
  {
    size_t end = text.find(' ', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!word.empty() && std::none_of(font.m_lRuns.begin(), font.m_lRuns.end(),
                                      [&word](const CRecordedRun& run) { return run.m_sText == word; }))
      return false;
    start = end + 1;
  }
  return true;
}

// The editor paused on a small level, its sidebar in its UI tree with fonts
// whose drawn texts are recorded; every input goes through the editor root.
class SidebarTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    g_GameServices.m_iDisplayWidth = 1280;
    g_GameServices.m_iDisplayHeight = kHeight;
    g_GameServices.m_bPaused = true;
    CKestrune_Sidebar& sidebar = Sidebar();
    // The sidebar stores plain pointers to the fixture's fonts. They are set before any Select,
    // because texts are recorded while the column is being built.
    sidebar.m_pFont = &m_Font;
    sidebar.m_pFontBold = &m_Bold;
    // Only as a child of the editor does the sidebar receive the pointer and key events that the
    // tests send to the root.
    m_Edit.AddChild(m_Edit.m_spSidebar);
  }

  void Load(const std::string& objects, const std::string& name = "edited")
  {
    // The view filter is cleared after each load because a sound filter adds a header to the
    // column and would shift the rows. A test that wants one has to set it after Load and before
    // Select.
    EditLevelTest::Load(objects, name);
    m_Edit.m_uViewFilter = 0;
  }
  CKestrune_Sidebar& Sidebar() { return *m_Edit.m_spSidebar; }
  void Select(const Ids& ids)
  {
    // The recorded runs are cleared between selecting and building, so Drew answers for this build
    // alone and not for a text from the previous selection.
    m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level());
    m_Font.m_lRuns.clear();
    m_Bold.m_lRuns.clear();
    m_Edit.BuildToolbar(-1);
  }

  template <class T>
  std::vector<T*> Children()
  {
    // The pointers belong to the sidebar and keep the order of its children. They end with the
    // next rebuild, so a test has to ask again after a click that changes a value.
    std::vector<T*> out;
    for (const std::shared_ptr<CUIControl>& child : Sidebar().m_lChildren)
      if (T* typed = dynamic_cast<T*>(child.get()))
        out.push_back(typed);
    return out;
  }
  // The row buttons, top to bottom.
  std::vector<CUIControl*> RowButtons()
  {
    // Two button types make up the rows, the drag button being the one used for colours. Sound
    // binding rows are included, so callers that want property rows have to filter them out.
    std::vector<CUIControl*> out;
    for (const std::shared_ptr<CUIControl>& child : Sidebar().m_lChildren)
      if (dynamic_cast<CUI_SolidButton*>(child.get()) || dynamic_cast<CUI_SolidDragButton*>(child.get()))
        out.push_back(child.get());
    return out;
  }
  int32_t EntryIndex(const char* key)
  {
    // Returns the first entry with the key, or -1. Most callers cast the result to size_t for
    // indexing, so the key has to be present there.
    const std::vector<CPropertyEntry>& entries = Sidebar().m_serializer.m_lProperties;
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].m_sKey == key)
        return static_cast<int32_t>(i);
    return -1;
  }
  CUIControl* RowButton(const char* key)
  {
    // A binding row numbers the bindings, not the entries, so binding 0 could pass for entry 0
    // without the flag test. The check for a negative index keeps a missing key from matching a
    // button.
    const int32_t index = EntryIndex(key);
    for (CUIControl* button : RowButtons())
      if (index >= 0 && CKestrune_Sidebar::EntryIndexOf(*button) == index && !(button->GetFlagsValue() & kSoundBindingRow))
        return button;
    return nullptr;
  }
  void Click(const CUIControl& control)
  {
    // The centre is worked out before any event goes out: the click may rebuild the column and
    // destroy the control, which is not touched again afterwards.
    const CIntRect rect = control.GetAbsoluteRect();
    const CIntPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    m_Edit.OnInputEvent(PointerEvent(CInputEvent::PointerMove, centre));
    m_Edit.OnInputEvent(PointerEvent(CInputEvent::PointerDown, centre));
    m_Edit.OnInputEvent(PointerEvent(CInputEvent::PointerUp, centre));
  }
  void Type(const std::string& text)
  {
    // One key event per char, with the same number as code and character, which suits the plain
    // digits, letters and points typed here.
    for (char c : text)
      m_Edit.OnInputEvent(KeyEvent(static_cast<uint8_t>(c), c));
  }
  void Enter() { m_Edit.OnInputEvent(KeyEvent(kUIKey_Enter, 13)); }
  // Reads the object itself, so the result does not depend on what the row shows.
  std::string Value(int32_t id, const char* key) { return ReadPropertyText(*Find(id), key); }

  CTestFont m_Font;
  CTestFont m_Bold;
};
} // namespace

namespace
{
// A system without sound whose message boxes are only counted.
class CSidebarTestSystem : public CSystem_Win32
{
public:
  // Sound is switched off in the constructor, before the game is given the system.
  CSidebarTestSystem() { m_Sound.m_bSoundOff = 1; }
  // An empty body, so that no message box can hold up an unattended run.
  void ShowMessage(const char*) override {}
};

// The editor started by the application on a loaded level, paused.
class SidebarAppTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    // The order matters: old state is reset before the game exists, and the editor is enabled in
    // both the configuration and the services before Init runs. The test fonts follow after Init
    // but before the first toolbar is built.
    ResetGameStateForTest();
    m_pGame = std::make_unique<CKestrune>(&m_System);
    m_pGame->m_Config.m_bEditorEnabled = true;
    g_GameServices.m_bEditorEnabled = true;
    g_GameServices.m_iDisplayWidth = 1280;
    g_GameServices.m_iDisplayHeight = kHeight;
    Edit().Init();
    Edit().m_pUIFont = &m_Font;
    Edit().m_spSidebar->m_pFont = &m_Font;
    g_GameServices.m_bPaused = true;
  }
  void TearDown() override
  {
    // Waits for a save that may still be running before the state it uses goes away. The editor's
    // plain level pointer is cleared next, ahead of the shared pointer that keeps the level alive,
    // and the game itself is destroyed only after the level and its handler.
    GetGameState().m_SaveState.Join();
    Edit().m_pLevel = nullptr;
    m_spLevel.reset();
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_pGame.reset();
    ResetGameStateForTest();
  }
  CEdit& Edit() { return m_pGame->m_Edit; }

  // Members are built in this order and destroyed in reverse. The environment variable needs the
  // directory's path, and the game keeps a pointer to the system, so each must come after what it
  // uses.
  CTestWorkingDir m_Cwd;
  CTestEnv m_Xdg{"XDG_DATA_HOME", m_Cwd.Path("xdg").c_str()};
  CSidebarTestSystem m_System;
  CTestFont m_Font;
  std::unique_ptr<CKestrune> m_pGame;
  std::shared_ptr<CLevel> m_spLevel;
};
} // namespace

TEST_F(SidebarAppTest, ARowEditedByClickTypingAndEnterIsListedWhenQuitting)
{
  ASSERT_TRUE(Edit().HasChild(Edit().m_spSidebar.get())) << "Init adds the sidebar to the editor's tree";
  CTestWorkingDir::Put("data/levels/dyn/level.json",
                       R"({"objects": [{"type": "circle_dynamics", "id": 4, "pos": "200,0"}]})");
  // The fixture holds the shared pointer for the whole test, since the editor is given only the
  // plain one.
  m_spLevel = GetLevelResource(&m_pGame->m_ResourceHandler, "dyn", true);
  ASSERT_EQ(m_spLevel->GetLoadState(), kResourceLoaded);
  Edit().m_pLevel = m_spLevel.get();
  struct CCase
  {
    const char* m_pKey;
    const char* m_pTyped;
    const char* m_pStored;
  };
  // The gravity scale is an integer percentage: the typed 1.5 stores 1.
  const CCase cases[] = {{"gravity_scale", "1.5", "1"}, {"push_x", "1.5", "1.5"}};
  // Each case selects and builds anew, so the button is always looked up in the current column and
  // never carried over from the row edited before.
  for (const CCase& c : cases)
  {
    const int32_t ids[] = {4};
    Edit().m_Selection.SelectList(ids, 1, *m_spLevel);
    Edit().BuildToolbar(-1);
    CKestrune_Sidebar& sidebar = *Edit().m_spSidebar;
    CUIControl* button = nullptr;
    for (const std::shared_ptr<CUIControl>& child : sidebar.m_lChildren)
    {
      // Not every child is a row. The index is checked against both ends of the entry list before
      // it is used to read a key.
      const int32_t index = CKestrune_Sidebar::EntryIndexOf(*child);
      if (dynamic_cast<CUI_SolidButton*>(child.get()) && index >= 0 &&
          index < static_cast<int32_t>(sidebar.m_serializer.m_lProperties.size()) &&
          sidebar.m_serializer.m_lProperties[static_cast<size_t>(index)].m_sKey == c.m_pKey)
        button = child.get();
    }
    ASSERT_NE(button, nullptr) << c.m_pKey;
    const CIntRect rect = button->GetAbsoluteRect();
    const CIntPoint centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    for (uint8_t kind : {CInputEvent::PointerMove, CInputEvent::PointerDown, CInputEvent::PointerUp})
      Edit().OnInputEvent(PointerEvent(kind, centre));
    auto* box = dynamic_cast<CUI_TextBox*>(Edit().GetFocus().get());
    ASSERT_NE(box, nullptr) << "the click focuses the row's text box";
    // The cursor starts at the end: erase what the row shows.
    for (size_t n = box->m_sText.size(); n > 0; --n)
      Edit().OnInputEvent(KeyEvent(8, 8));
    // Counted after the erasing, so the check that follows covers the typed characters only: they
    // change the object at once but add no step. Enter then adds exactly one, so a single undo
    // takes back the whole edit rather than one key.
    const size_t steps = m_spLevel->m_Undo.m_lSteps.size();
    for (char ch : std::string(c.m_pTyped))
      Edit().OnInputEvent(KeyEvent(static_cast<uint8_t>(ch), ch));
    EXPECT_EQ(ReadPropertyText(*m_spLevel->FindById(4, true), c.m_pKey), c.m_pStored) << "applied while typing";
    EXPECT_EQ(m_spLevel->m_Undo.m_lSteps.size(), steps) << "live";
    Edit().OnInputEvent(KeyEvent(kUIKey_Enter, 13));
    EXPECT_EQ(Edit().GetFocus(), nullptr);
    EXPECT_EQ(m_spLevel->m_Undo.m_lSteps.size(), steps + 1) << "one step";
  }

  // The request must not end the program while the level has unsaved steps. The quit flag stays 0
  // and a modal question is raised for this level.
  m_pGame->OnCloseRequest();
  EXPECT_EQ(m_pGame->m_iQuit, 0) << "asked first";
  ASSERT_NE(Edit().GetModal(), nullptr);
  ASSERT_EQ(Edit().m_wpAskedLevel.lock(), m_spLevel);
  const std::string message = CEdit::FormatModifiedMessage("dyn", m_spLevel->m_Undo);
  // One line per step, in the order they were made. The first shows the stored 1 and not the typed
  // 1.5.
  EXPECT_EQ(message, "'dyn' was modified:\n\n - Set 'Gravity Scale' to 1 on circle_dynamics\n"
                     " - Set 'Push X' to 1.5 on circle_dynamics\n");
  // Answers the question and marks the level as unmodified, so that TearDown does not start with
  // an open modal or a level still waiting to be saved.
  Edit().m_pModalHost->CloseModal();
  m_spLevel->m_iModified = kLevelUnmodified;
}

TEST_F(SidebarTest, AMixedRowShowsAStarAndAClickSetsTheDefaultOnAll)
{
  // Two objects agree on 40 and one has 60, so the row is mixed even though a majority shares a
  // value. The property "hard" is the same on all three and serves as the counterexample.
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40},
          {"type": "circle", "id": 3, "pos": "100,0", "radius": 40},
          {"type": "circle", "id": 5, "pos": "200,0", "radius": 60})");
  Select({2, 3, 5});
  EXPECT_TRUE(Drew(m_Font, "Circle (3)"));
  CUIControl* button = RowButton("radius");
  ASSERT_NE(button, nullptr);
  // The value 1 marks the mixed row here. On a colour row the same field holds the address of the
  // swatch, so it must not be read without knowing the row.
  EXPECT_EQ(button->m_uValue, 1u);
  EXPECT_TRUE(Drew(m_Bold, "*")) << "the star in the label's font";
  const CPropertyEntry& pos = Sidebar().m_serializer.m_lProperties[static_cast<size_t>(EntryIndex("pos"))];
  EXPECT_TRUE(pos.m_bMixed);
  EXPECT_FALSE(Sidebar().m_serializer.m_lProperties[static_cast<size_t>(EntryIndex("hard"))].m_bMixed);
  // A mixed row has no single value to edit, so the click writes the default radius, 24, to all
  // three objects under one step name.
  Click(*button);
  for (int32_t id : {2, 3, 5})
    EXPECT_EQ(Value(id, "radius"), "24") << id;
  EXPECT_EQ(Level().m_Undo.m_lSteps.back().m_sName, "Set 'Radius' to 24 on circle");
}

TEST_F(SidebarTest, TitlesWithoutRows)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0"},
          {"type": "lamp_single", "id": 3, "pos": "100,0"})");
  // The objects are of different types, so there is a title with their number but no property
  // rows.
  Select({2, 3});
  EXPECT_TRUE(Drew(m_Font, "Multple objects (2)"));
  EXPECT_TRUE(RowButtons().empty());

  Select({});
  EXPECT_TRUE(Drew(m_Font, "edited")) << "the level's name";
  EXPECT_TRUE(RowButtons().empty());
  EXPECT_EQ(Sidebar().m_lChildren.size(), 2u) << "header panel and title";

  // An area of the world map: its level's name.
  auto map = std::make_shared<CLevel_Kestrune>();
  // The area sits in a second level with its own file. m_sName must match the folder name, because
  // Load is given no path.
  CTestWorkingDir::Put("data/levels/worldmap/level.json",
                       R"({"objects": [{"type": "map_area", "id": 7, "pos": "0,0", "level": "castle"}]})");
  map->m_sName = "worldmap";
  ASSERT_TRUE(map->Load());
  Level().m_spMapLevel = map;
  // The kObjectIdMapLevel bit is added to the id to say that object 7 is looked up in the map
  // level and not in the edited one.
  m_Edit.m_Selection.m_lSelected = {kObjectIdMapLevel | 7};
  m_Font.m_lRuns.clear();
  Sidebar().Build(m_Edit.m_Selection.m_lSelected);
  EXPECT_TRUE(Drew(m_Font, "castle"));
  EXPECT_TRUE(RowButtons().empty());
  // The selection is emptied before the map level is released, so no selected id is left that
  // refers to it.
  m_Edit.m_Selection.m_lSelected.clear();
  Level().m_spMapLevel.reset();
}

TEST_F(SidebarTest, ALabelTurnsBoldOnceItsValueDiffersFromTheDefault)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0"})");
  Select({2});
  EXPECT_TRUE(Drew(m_Font, "Radius"));
  EXPECT_FALSE(Drew(m_Bold, "Radius"));
  // Writes through the sidebar without going through a control, moving the radius from its default
  // of 24 to 30. The column has to be built again before the label can change its font.
  Sidebar().ApplyValue(Sidebar().m_serializer.m_lProperties[static_cast<size_t>(EntryIndex("radius"))],
                       CPropertyValue::Int(30), true);
  Select({2});
  EXPECT_TRUE(Drew(m_Bold, "Radius"));
  EXPECT_TRUE(Drew(m_Bold, "30")) << "the value too";
}

TEST_F(SidebarTest, ACheckboxShowsAFaintTickForZeroAndAClickAppliesOne)
{
  // The image is never filled; the test only compares its address to find the tick among the
  // column's images. The sidebar is given a plain pointer, which is set back to null at the end.
  CImageD3D tick;
  Sidebar().m_pCheckImage = &tick;
  Load(R"({"type": "circle", "id": 2, "pos": "0,0"})");
  Select({2});
  CUIControl* button = RowButton("disabled_phys");
  ASSERT_NE(button, nullptr);
  // Kept as a number because the click replaces the button. The new row lies at the same height,
  // so tickOf can still find its tick by this line.
  const int32_t middle = (button->m_Rect.top + button->m_Rect.bottom) / 2;
  auto tickOf = [&]() -> CUI_ImageRef* {
    for (CUI_ImageRef* image : Children<CUI_ImageRef>())
      if (image->m_pImage == &tick && image->m_Rect.top <= middle && image->m_Rect.bottom >= middle)
        return image;
    return nullptr;
  };
  ASSERT_NE(tickOf(), nullptr);
  // Only the alpha differs between the two states, 0x40 for zero and 0xFF for one, over the same
  // grey.
  EXPECT_EQ(tickOf()->m_uColour, 0x40707070u);
  Click(*button);
  EXPECT_EQ(Value(2, "disabled_phys"), "1");
  ASSERT_NE(tickOf(), nullptr) << "rebuilt";
  EXPECT_EQ(tickOf()->m_uColour, 0xFF707070u);
  // Looked up again, as the first click rebuilt the column and the old pointer is gone.
  Click(*RowButton("disabled_phys"));
  EXPECT_EQ(Value(2, "disabled_phys"), "0");
  Sidebar().m_pCheckImage = nullptr;
}

TEST_F(SidebarTest, RowsStackUpFromTheHeaderWithAGapAboveTheFirstGroupWideRow)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0"})");
  Select({2});
  std::vector<CPropertyEntry>& entries = Sidebar().m_serializer.m_lProperties;
  const int32_t rows = static_cast<int32_t>(entries.size());
  std::vector<CUIControl*> buttons = RowButtons();
  ASSERT_EQ(static_cast<int32_t>(buttons.size()), rows);
  // Stacked upward from the header panel, 2 pixels above it.
  for (int32_t r = 0; r < rows; ++r)
  {
    // With 10 rows, for example, the first top is 720 - 85 - 480 - 2 = 153 and the last row ends
    // at 153 + 480 = 633.
    const int32_t top = kHeight - 85 - 48 * rows - 2 + 48 * r;
    EXPECT_EQ(Text(buttons[static_cast<size_t>(r)]->m_Rect), Text(CIntRect{0, top, 250, top + 48})) << r;
  }

  // The first entry hidden, the third and fourth group-wide: the gap lies
  // between the first and second visible rows.
  ASSERT_GE(rows, 4);
  entries[0].m_iFlags |= kPropHidden;
  entries[2].m_iFlags |= kPropGroupWide;
  entries[3].m_iFlags |= kPropGroupWide;
  // Only the controls are dropped. LayOutRows then works on the entries as they stand, with the
  // flags set above, instead of listing the properties again.
  Sidebar().m_lChildren.clear();
  Sidebar().LayOutRows(nullptr);
  buttons = RowButtons();
  ASSERT_EQ(static_cast<int32_t>(buttons.size()), rows - 1);
  // The hidden entry takes no space, so the column is one row shorter. The gap costs no extra
  // height: the row above it gives up its last pixel and the row below its first, which makes two
  // free pixels between top + 47 and top + 49. The third row has its full 48 again.
  const int32_t top = kHeight - 85 - 48 * (rows - 1) - 2;
  EXPECT_EQ(Text(buttons[0]->m_Rect), Text(CIntRect{0, top, 250, top + 47}));
  EXPECT_EQ(Text(buttons[1]->m_Rect), Text(CIntRect{0, top + 49, 250, top + 96}));
  EXPECT_EQ(Text(buttons[2]->m_Rect), Text(CIntRect{0, top + 96, 250, top + 144}));
  // The button keeps the index into the full entry list, hidden entries included, so a click still
  // reaches the right property.
  EXPECT_EQ(CKestrune_Sidebar::EntryIndexOf(*buttons[0]), 1);
}

TEST_F(SidebarTest, GroupRowsOnlyWhenEverySelectedObjectSharesTheGroup)
{
  Load(R"({"type": "group_lamp", "id": 20, "pos": "0,500"},
          {"type": "lamp_single", "id": 21, "pos": "0,600", "group": 20},
          {"type": "lamp_single", "id": 22, "pos": "40,600", "group": 20},
          {"type": "lamp_single", "id": 24, "pos": "120,600"})");
  struct CCase
  {
    Ids m_lIds;
    bool m_bGroupRows;
  };
  // "cooldown" belongs to the group lamp and not to the single lamps, so its presence tells
  // whether group rows were added. Lamp 24 has no group, and selecting it beside 21 is enough to
  // remove them.
  for (const CCase& c : {CCase{{21, 22}, true}, CCase{{21}, true}, CCase{{21, 24}, false}, CCase{{24}, false}})
  {
    Select(c.m_lIds);
    const int32_t cooldown = EntryIndex("cooldown");
    EXPECT_EQ(cooldown >= 0, c.m_bGroupRows) << c.m_lIds.size() << " from " << c.m_lIds[0];
    if (cooldown >= 0)
    {
      EXPECT_TRUE(Sidebar().m_serializer.m_lProperties[static_cast<size_t>(cooldown)].m_iFlags & kPropGroupObject);
    }
  }
  // A group row's edit reaches the group object.
  Select({21, 22});
  // The entry comes from a selection of two lamps, but the value is read from object 20, because
  // the flag on the row sends the edit to the group.
  Sidebar().ApplyValue(Sidebar().m_serializer.m_lProperties[static_cast<size_t>(EntryIndex("cooldown"))],
                       CPropertyValue::Text("250"), true);
  EXPECT_EQ(Value(20, "cooldown"), "250");
}

TEST_F(SidebarTest, TheSoundEventsHeaderFollowsTheFilterAndTheLevelType)
{
  struct CCase
  {
    const char* m_pLevelType; // null: no level info
    bool m_bFilter;
    bool m_bBindings;
    bool m_bHeader;
  };
  // The header needs a reason, either the sound filter or existing bindings, and a level type that
  // allows it. "fx" and "map" suppress it in every case listed, while no level info behaves like
  // "default".
  const CCase cases[] = {
    {nullptr, true, false, true},    {nullptr, false, false, false},  {"default", true, false, true},
    {"default", false, true, true},  {"fx", true, false, false},      {"fx", true, true, false},
    {"map", true, false, false},
  };
  int32_t n = 0;
  for (const CCase& c : cases)
  {
    // The first object is left open so that the bindings, or just the closing brace, can be added.
    // The optional level info follows as a second object.
    std::string objects = R"({"type": "circle", "id": 2, "pos": "0,0")";
    objects += c.m_bBindings ? R"(, "sound0": "onhit,sfx_big_bump", "sound1": "onreset,sfx_ding"})" : "}";
    if (c.m_pLevelType)
      objects += std::string(R"(, {"type": "levelinfo", "id": 1, "leveltype": ")") + c.m_pLevelType + "\"}";
    // Each case gets its own level name, sounds0 to sounds6, so no case reads the level of
    // another.
    Load(objects, "sounds" + std::to_string(n++));
    m_Edit.m_uViewFilter = c.m_bFilter ? kObjectCategory_Sound : 0u;
    Select({2});
    const std::string what = std::string(c.m_pLevelType ? c.m_pLevelType : "none") + (c.m_bFilter ? " filter" : "") +
                             (c.m_bBindings ? " bindings" : "");
    EXPECT_EQ(Sidebar().m_bSoundEvents, c.m_bHeader) << what;
    EXPECT_EQ(Drew(m_Font, "Sound Events"), c.m_bHeader) << what;
    // Binding rows with or without the header.
    std::vector<CUIControl*> sounds;
    for (CUIControl* button : RowButtons())
      if (button->GetFlagsValue() & kSoundBindingRow)
        sounds.push_back(button);
    ASSERT_EQ(sounds.size(), c.m_bBindings ? 2u : 0u) << what;
    const int32_t rows = static_cast<int32_t>(RowButtons().size() - sounds.size());
    // The header takes the height of two rows, so the column has to start 96 pixels higher when it
    // is shown.
    const int32_t total = rows + static_cast<int32_t>(sounds.size()) + (c.m_bHeader ? 2 : 0);
    const int32_t top = kHeight - 85 - 48 * total - 2;
    if (c.m_bHeader)
    {
      // The anchor lies on the column's right edge. Its height is the end of the property rows
      // plus 2 pixels plus one row, which is about the middle of the two-row header.
      EXPECT_EQ(Sidebar().m_ptSoundAnchor.x, 250) << what;
      EXPECT_EQ(Sidebar().m_ptSoundAnchor.y, top + 48 * rows + 2 + 48) << what;
    }
    if (c.m_bBindings)
    {
      // The second binding carries its index 1 along with the flag, and it ends the column at 633,
      // just where the last property row would end without bindings.
      EXPECT_EQ(sounds[1]->GetFlagsValue(), static_cast<uint32_t>(kSoundBindingRow + 1));
      EXPECT_EQ(sounds[1]->m_Rect.bottom, kHeight - 85 - 2) << what;
      EXPECT_TRUE(Drew(m_Font, "Sfx Big Bump")) << what;
      EXPECT_TRUE(Drew(m_Font, "onhit")) << what;
    }
  }
}

TEST_F(SidebarTest, AColourRowHasASwatchThatReachesItsAlphaFill)
{
  Load(R"({"type": "levelinfo", "id": 1, "geometry_color": "#80102030"})");
  Select({1});
  CUIControl* button = RowButton("geometry_color");
  ASSERT_NE(button, nullptr);
  EXPECT_NE(dynamic_cast<CUI_SolidDragButton*>(button), nullptr);
  // Related controls are linked by addresses stored in m_uValue: the button leads to the swatch
  // and the swatch to its alpha fill. They stay valid only until the column is built again.
  auto* swatch = reinterpret_cast<CUI_ColoredShape*>(static_cast<uintptr_t>(button->m_uValue));
  ASSERT_NE(swatch, nullptr);
  // The colour is split in two. For #80102030 the swatch shows 102030 fully opaque, and the alpha
  // 0x80 appears only in the tint of the fill.
  EXPECT_EQ(swatch->m_uColour, 0xFF102030u);
  // The swatch is 40 pixels wide and ends 12 short of the row's right edge at 250.
  EXPECT_EQ(swatch->m_Rect.left, 198);
  EXPECT_EQ(swatch->m_Rect.right, 238);
  EXPECT_EQ(CKestrune_Sidebar::EntryIndexOf(*swatch), EntryIndex("geometry_color"));
  auto* fill = reinterpret_cast<CUI_ImageRef*>(static_cast<uintptr_t>(swatch->m_uValue));
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->m_pImage, &Sidebar().m_imgAlphaFill);
  EXPECT_EQ(fill->m_uColour, 0x805D5D5Du);
  Click(*button);
  EXPECT_EQ(m_Edit.GetFocus().get(), swatch);
}

TEST_F(SidebarTest, AStaleRowClickOrOutOfRangeIndexAppliesNothing)
{
  Load(R"({"type": "circle", "id": 2, "pos": "0,0"})");
  Select({2});
  const size_t steps = Level().m_Undo.m_lSteps.size();
  // The number lies far beyond the entry list, as a control left from a longer list might carry.
  // The callbacks are called directly, since such a control is no longer in the tree to be
  // clicked.
  CUI_SolidButton stray(CIntRect{0, 0, 10, 10}, 0x7FFFFF);
  CKestrune_Sidebar::OnRowClick(&Sidebar(), &stray);
  // "5" would be a valid radius, so if nothing is written it is the index that was refused and not
  // the text.
  CUI_TextBox box(CIntPoint{0, 0}, "5", nullptr, 0, 0x7FFFFF);
  CKestrune_Sidebar::OnTextBoxChanged(&Sidebar(), &box);
  CKestrune_Sidebar::OnTextBoxFocusLost(&Sidebar(), &box);
  EXPECT_EQ(Level().m_Undo.m_lSteps.size(), steps);
  EXPECT_EQ(Value(2, "radius"), "24");
}

TEST_F(SidebarTest, TheEditorFrameDrawsTheColumnAtTheLeftWithItsRowsAndLabels)
{
  ASSERT_TRUE(TestRendererUp());
  Load(R"({"type": "circle", "id": 2, "pos": "0,0", "radius": 40})");
  Select({2});
  const int32_t rows = static_cast<int32_t>(RowButtons().size());
  ASSERT_GT(rows, 0);
  // A target as tall as the display and a little wider than the column.
  CImageD3D target;
  // The width of 320 is used again as the row length when pixels are looked up, so both numbers
  // must change together.
  MakeTarget(target, 320, kHeight);
  std::vector<uint32_t> pixels;
  {
    // The lock covers everything from setting the target to reading it back. The target is popped
    // before the read, and the pixels are copied out so that the checks can run without the lock.
    RenderLock lock;
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&target);
    // Opaque black marks what was never drawn, and the later checks for empty places compare with
    // exactly this value.
    ClearRenderTarget(0xFF000000u);
    m_Edit.Render(scratch, CVector3{0.0f, 0.0f, 1.0f});
    PopRenderTarget();
    ReleaseScratchImages(scratch);
    pixels = ReadPixels(target);
  }
  auto at = [&pixels](int x, int y) { return pixels[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)]; };
  const uint32_t panel = at(200, kHeight - 40);
  EXPECT_NE(panel, 0xFF000000u) << "the header panel";
  // Same sum as in the layout test: the rows end at 633 and the header starts at 635, so the
  // sample at 634 falls into the gap between them. Each row is sampled 5 pixels below its top and
  // compared with the colour taken from the header.
  const int32_t top = kHeight - 85 - 48 * rows - 2;
  for (int32_t r = 0; r < rows; ++r)
    EXPECT_EQ(at(130, top + 48 * r + 5), panel) << "row " << r << " is a panel";
  EXPECT_EQ(at(130, kHeight - 86), 0xFF000000u) << "the 2 pixels between the rows and the header";
  EXPECT_EQ(at(130, top - 5), 0xFF000000u) << "nothing above the rows";
  EXPECT_EQ(at(290, top + 5), 0xFF000000u) << "nothing right of the column";
  EXPECT_EQ(at(130, kHeight - 10), 0xFF000000u) << "nothing below the header";
  // The label of the first row is drawn over its panel.
  const int32_t y = top + 24;
  EXPECT_NE(at(16, y), panel) << "a label at the left of the row";
}

TEST_F(SidebarTest, AReferenceToAnIdNoObjectCarriesShowsAnError)
{
  // No object has the id 99, yet the row must still appear as a reference, with "(error)" in place
  // of a name, so that the broken link can be seen.
  Load(R"({"type": "circle_dynamics", "id": 4, "pos": "200,0", "map": 99})");
  Select({4});
  ASSERT_GE(EntryIndex("map"), 0);
  EXPECT_EQ(Sidebar().m_serializer.m_lProperties[static_cast<size_t>(EntryIndex("map"))].m_iKind,
            PropertyKind_ObjectRef);
  EXPECT_TRUE(Drew(m_Font, "(error)"));
}
