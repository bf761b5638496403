// The editor's pickers and its menu on small levels inside a paused
// application: pickers open through the editor's keys and the toolbar, and
// a choice is a pointer click on the item routed through the editor's UI root.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "ScreenComposite.h"
#include "UI/Kestrune_PauseMenu.h"
#include "UI/UI_TreeSelect.h"
#include "Vantro/Input.h"
#include "Vantro/Str.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// Pointer positions, view centres and framing results below are derived from this size; its centre
// is (320, 240).
constexpr int32_t kViewWidth = 640;
constexpr int32_t kViewHeight = 480;
constexpr int32_t kKindCircle = 2;
constexpr int32_t kKindLink = 3;

// Circles 1 and 2 joined by link 3, a lone circle 4, a forward 20 whose one
// output drives forward 21.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "0,0"},
  {"type": "circle", "id": 2, "pos": "256,0"},
  {"type": "link", "id": 3, "node_l": 1, "node_r": 2},
  {"type": "circle", "id": 4, "pos": "160,320"},
  {"type": "logic_forward", "id": 20, "pos": "0,800", "impulse0": "onforward,disable,21"},
  {"type": "logic_forward", "id": 21, "pos": "64,800"})";

// Runs the editor inside a real application object, so that key states, configuration and the
// message log exist. Helpers come in two sorts: some call the editor's handlers directly, others
// send events through OnInputEvent as the user's input would travel.
class EditTreeSelectsTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    // Sound and display size are settled before the application is built from this system object.
    m_System.m_Sound.m_bSoundOff = 1;
    m_System.m_DisplaySize = CIntPoint{kViewWidth, kViewHeight};
    m_upApp = std::make_unique<CKestrune>(&m_System);
    // These assignments come after the application's constructor so that they have the last word
    // on the shared services, including which editor is in force.
    g_GameServices.m_pResourceHandler = nullptr;
    g_GameServices.m_pSound = nullptr;
    g_GameServices.m_pEdit = &m_Edit;
    g_GameServices.m_iDisplayWidth = kViewWidth;
    g_GameServices.m_iDisplayHeight = kViewHeight;
    m_upApp->m_Config.m_bPaused = true;
    g_GameServices.m_bPaused = true;
    CGameCamera& camera = GetGameState().m_Camera;
    camera.m_bEditorActive = true;
    // A view at the origin with zoom 1 makes view pixels equal level coordinates, so a test can
    // use one pair of numbers for both.
    camera.m_EditorView = CVector3{0.0f, 0.0f, 1.0f};
    camera.m_fEditorZoom = 1.0f;
    camera.m_fEditorZoomTarget = 1.0f;
    // The picker joins the editor's tree as start-up attaches it.
    m_Edit.AddChild(std::shared_ptr<CUIControl>(m_Edit.m_pMenu.get(), NoOp_sptr_Deleter()));
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
  }
  void TearDown() override
  {
    GetGameState().m_Camera = CGameCamera();
    // The application goes before the base class tears down what it set up, and before m_System,
    // to which it was given a pointer.
    m_upApp.reset();
    EditLevelTest::TearDown();
  }

  CUI_TreeSelect& Menu() { return *m_Edit.m_pMenu; }
  CUI_TreeSelectItem* Root() { return Menu().RootItem(); }
  // Both conditions count: routed input is meant for the modal control, so a picker that is open
  // without being the modal would not do.
  bool MenuOpen() { return Menu().IsOpen() && m_Edit.GetModal().get() == &Menu(); }

  // Writes the polled key state, which is separate from key events. A handler that wants to know
  // whether ctrl is down finds it here.
  void Hold(uint8_t key, bool down = true) { m_upApp->m_aInputStates[0].m_abKeys[key] = down ? 1 : 0; }
  // Calls the editor's key handler directly and so passes by an open picker; use the routed form
  // when the picker should get the key.
  void Key(uint8_t key) { m_Edit.OnKeyDown(key, 0, CInputEvent()); }
  void CtrlKey(uint8_t key)
  {
    Hold(KEY_LCONTROL);
    Key(key);
    // Released right after the call, otherwise the next plain key in the test would count as a
    // ctrl combination.
    Hold(KEY_LCONTROL, false);
  }
  // A key routed to whatever holds the focus (the open picker).
  void RoutedCtrlKey(uint8_t key)
  {
    Hold(KEY_LCONTROL);
    CInputEvent event;
    event.m_uKind = CInputEvent::KeyDown;
    event.m_Key.m_uCode = key;
    m_Edit.OnInputEvent(event);
    Hold(KEY_LCONTROL, false);
  }
  void SetPointer(int32_t x, int32_t y)
  {
    // The axes hold fractions of the view: x 320 becomes 320 / 640 = 0.5. The casts keep the
    // division from being cut to whole numbers.
    m_upApp->m_aInputStates[0].m_afAxes[0][0] = static_cast<float>(x) / kViewWidth;
    m_upApp->m_aInputStates[0].m_afAxes[0][1] = static_cast<float>(y) / kViewHeight;
  }
  void Pointer(uint8_t kind, const CIntPoint& point)
  {
    CInputEvent event;
    event.m_uKind = kind;
    event.m_Point = point;
    m_Edit.OnInputEvent(event);
  }
  // A click on an item: its group opened first, as a user would.
  void Click(CUI_TreeSelectItem* item)
  {
    // Catches a lookup that found nothing, since indexing the map from LeavesByValue with an
    // absent value gives null.
    ASSERT_NE(item, nullptr);
    // Calls itself for a closed group, so nested groups open from the outside in. It stops at the
    // root or at a group already open, because a second click there would not be an opening one.
    if (CUI_TreeSelectItem* parent = item->ParentItem(); parent && !parent->IsRootItem() && !parent->m_bExpanded)
      Click(parent);
    // Read after the groups have opened: opening one moves the items, and a rectangle taken
    // earlier could point at another row.
    const CIntRect r = item->GetAbsoluteRect();
    const CIntPoint centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The move comes first so that the item is under the pointer when the press arrives, and the
    // release completes the click.
    Pointer(CInputEvent::PointerMove, centre);
    Pointer(CInputEvent::PointerDown, centre);
    Pointer(CInputEvent::PointerUp, centre);
  }

  void Select(std::vector<int32_t> ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }

  // Every choice of the open picker by its value or command, groups opened up.
  static void Leaves(CUI_TreeSelectItem* item, std::vector<CUI_TreeSelectItem*>& out)
  {
    // Walks depth first and adds only items without children, so the order is that of the list on
    // screen. The result is appended, and out is not cleared first.
    for (size_t i = 0; i < item->m_lChildren.size(); ++i)
    {
      CUI_TreeSelectItem* child = item->Child(i);
      if (child->HasChildren())
        Leaves(child, out);
      else
        out.push_back(child);
    }
  }
  std::map<int32_t, CUI_TreeSelectItem*> LeavesByValue()
  {
    std::vector<CUI_TreeSelectItem*> leaves;
    Leaves(Root(), leaves);
    std::map<int32_t, CUI_TreeSelectItem*> byValue;
    for (CUI_TreeSelectItem* leaf : leaves)
      byValue[leaf->GetValue()] = leaf;
    return byValue;
  }
  // The labels as the picker made them, before grouping cut them.
  std::map<std::string, std::string> SavedLabels()
  {
    std::map<std::string, std::string> labels;
    // Reads the root records and not the items, keyed by command; with equal commands the last
    // label stays.
    for (const CUI_TreeSelect::CRootRecord& record : Menu().m_lRootRecords)
      labels[record.m_sCommand] = record.m_sLabel;
    return labels;
  }

  size_t StepCount() { return Level().m_Undo.m_lSteps.size(); }
  // An empty history gives an empty name, so back() is never called on an empty list.
  std::string LastStep() { return Level().m_Undo.m_lSteps.empty() ? "" : Level().m_Undo.m_lSteps.back().m_sName; }

  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upApp;
};
} // namespace

TEST_F(EditTreeSelectsTest, TheXKeysPickerCreatesTheChosenKindAtThePointerInOneStep)
{
  m_Edit.BuildToolbar(-1);
  // Set before the key, since X takes the position from these axes. Click sends points of its own
  // and leaves the axes alone, so the object still lands at (320, 256) although the item clicked
  // lies elsewhere.
  SetPointer(320, 256);
  Key('X');
  ASSERT_TRUE(MenuOpen());
  const size_t steps = StepCount();
  const size_t objects = Level().m_lObjects.size();
  Click(LeavesByValue()[kKindCircle]);

  ASSERT_EQ(Level().m_lObjects.size(), objects + 1);
  const CObject& created = *Level().m_lObjects.back();
  EXPECT_EQ(created.m_iKind, kKindCircle);
  EXPECT_EQ(created.m_iX, 320);
  EXPECT_EQ(created.m_iY, 256);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, std::vector<int32_t>{created.m_iId});
  // Creating the object and selecting it must share a single step, so that one undo takes both
  // back.
  EXPECT_EQ(StepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Create 'Circle'");
  EXPECT_FALSE(MenuOpen()) << "a choice closes the picker";
}

TEST_F(EditTreeSelectsTest, TheToolbarsAddEntryOpensThePickerAtTheViewCentreAndKeepsTheFilter)
{
  m_Edit.BuildToolbar(-1);
  // A filter typed before is kept by the next opening.
  Menu().m_sFilterText = "circ";
  CEdit::CToolbarEntry* add = m_Edit.FindToolbarEntry(33);
  ASSERT_NE(add, nullptr);
  m_Edit.RunToolbarCommand(add);
  ASSERT_TRUE(MenuOpen());
  // An entry has no useful level position of its own, so the press point becomes the middle of the
  // view, (320, 240), and not the button's place.
  EXPECT_EQ(m_Edit.m_iPressX, kViewWidth / 2);
  EXPECT_EQ(m_Edit.m_iPressY, kViewHeight / 2);
  EXPECT_EQ(Menu().m_sFilterText, "circ");
  ASSERT_FALSE(Menu().m_lRootRecords.empty());
  for (const CUI_TreeSelect::CRootRecord& record : Menu().m_lRootRecords)
  {
    std::string lowered = record.m_sLabel;
    // The label is lowered before the search because "Circle" matches the typed "circ" without
    // regard to case.
    StrToLower(lowered);
    EXPECT_NE(lowered.find("circ"), std::string::npos) << record.m_sLabel;
  }
  ASSERT_NE(m_Edit.m_pActiveEntry, nullptr);
  EXPECT_EQ(m_Edit.m_pActiveEntry->m_iIndex, 33);
  EXPECT_TRUE(m_Edit.m_pActiveEntry->m_bPressed);
  // A filter that matches no kind opens nothing.
  Menu().m_sFilterText = "zzzz";
  // The picker from the first half is still open here. The failed opening has to return false and
  // also leave no picker standing.
  EXPECT_FALSE(m_Edit.OpenAddObjectPicker());
  EXPECT_FALSE(MenuOpen());
}

TEST_F(EditTreeSelectsTest, TheWorldMapOffersOnlyMapKindsAndTheMapArea)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "levelinfo", "id": 1, "leveltype": "map"})", "worldmap"));
  ASSERT_TRUE(m_Edit.OpenAddObjectPicker());
  bool mapArea = false;
  for (const CUI_TreeSelect::CRootRecord& record : Menu().m_lRootRecords)
  {
    // A record's value is the kind number, which leads straight to the definition with its level
    // types and shape.
    const CObjectDef& def = GetObjectDef(record.m_iValue);
    EXPECT_TRUE(def.m_iLevelTypes & kLevelTypeMap) << def.m_sDisplayName;
    if (record.m_iValue != kKindMapArea)
    {
      EXPECT_TRUE(def.m_iShape != ObjectShape_Child && def.m_iShape != ObjectShape_NoPosition) << def.m_sDisplayName;
    }
    mapArea |= record.m_iValue == kKindMapArea;
  }
  EXPECT_TRUE(mapArea) << "offered although its shape kind is excluded";
  // Every kind of the world map that the shape rule lets through is there.
  size_t expected = 0;
  // The loop above shows that nothing unfit is offered; this one counts the kinds that fit by the
  // same rule, so that a missing one is noticed too.
  for (int32_t kind = 0; kind < 154; ++kind)
  {
    const CObjectDef& def = GetObjectDef(kind);
    const bool shapeOk =
      (def.m_iShape != ObjectShape_Child && def.m_iShape != ObjectShape_NoPosition) || kind == kKindMapArea;
    expected += shapeOk && (def.m_iLevelTypes & kLevelTypeMap) ? 1 : 0;
  }
  EXPECT_EQ(Menu().m_lRootRecords.size(), expected);

  // An ordinary level offers the ordinary kinds instead.
  ASSERT_NO_FATAL_FAILURE(Load(kObjects, "ordinary"));
  ASSERT_TRUE(m_Edit.OpenAddObjectPicker());
  for (const CUI_TreeSelect::CRootRecord& record : Menu().m_lRootRecords)
    EXPECT_TRUE(GetObjectDef(record.m_iValue).m_iLevelTypes & kLevelTypeDefault) << record.m_sLabel;
}

TEST_F(EditTreeSelectsTest, ARailNodePointingDownLabelsItsOnpassOutputsByDirection)
{
  // The rail runs down from node 30 to node 31: a ball leaves 31 downwards.
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "rail_node", "id": 30, "pos": "0,0"},
    {"type": "rail_node", "id": 31, "pos": "0,400"},
    {"type": "rail_link", "id": 32, "node_l": 30, "node_r": 31})", "rail"));
  auto* node = dynamic_cast<CObject_RailNode*>(Find(31));
  ASSERT_NE(node, nullptr);
  // Stops the test if the direction is not as needed, since the labels below would then be wrong
  // for a reason unrelated to the picker. Level y grows downwards, so a positive value points
  // down.
  ASSERT_GT(node->GetDirection().y, 0.9f) << "the fixture's node points down";
  Select({31});
  // The 2 asks for the output names; elsewhere 1 asks for inputs and 4 for sound events. With no
  // label passed, the picker is for a new impulse and none is in use.
  m_Edit.OpenImpulseNamePicker(CIntPoint{300, 200}, nullptr, node, 2, nullptr);
  ASSERT_TRUE(MenuOpen());
  // The full labels are needed, as the visible items may have lost their common first word to a
  // group.
  std::map<std::string, std::string> labels = SavedLabels();
  EXPECT_EQ(labels["onpass_fwd"], "OnPass Down");
  EXPECT_EQ(labels["onpass_bwd"], "OnPass Up");
  EXPECT_TRUE(Menu().m_bTitleCase);

  // The upper node points up: its labels swap.
  m_Edit.OpenImpulseNamePicker(CIntPoint{300, 200}, nullptr, Find(30), 2, nullptr);
  labels = SavedLabels();
  EXPECT_EQ(labels["onpass_fwd"], "OnPass Up");
  EXPECT_EQ(labels["onpass_bwd"], "OnPass Down");
}

TEST_F(EditTreeSelectsTest, TheOutputPickerOfAnImpulseWhoseSourceHasOneOutputInUseOpensNothing)
{
  Select({20});
  m_Edit.BuildToolbar(-1);
  CEdit::CImpulseLabel* label = nullptr;
  for (CEdit::CImpulseLabel& candidate : m_Edit.m_lImpulseLabels)
    if (candidate.m_pSource == Find(20) && candidate.m_iImpulseIndex == 0)
      label = &candidate;
  ASSERT_NE(label, nullptr);
  m_Edit.OpenImpulseNamePicker(CIntPoint{300, 200}, label->m_pTarget, label->m_pSource, 2, label);
  EXPECT_FALSE(MenuOpen()) << "the only output is the one in use";

  // The input side has three names: it opens with the current one checked,
  // and a choice renames the input in one step.
  m_Edit.OpenImpulseNamePicker(CIntPoint{300, 200}, label->m_pTarget, label->m_pSource, 1, label);
  ASSERT_TRUE(MenuOpen());
  CUI_TreeSelectItem* current = Root()->FindByCommand("disable");
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->m_bChecked);
  const size_t steps = StepCount();
  Click(Root()->FindByCommand("enable"));
  // The name on the object itself has changed, and at() throws instead of reading past the end if
  // the impulse were gone.
  EXPECT_EQ(Find(20)->m_lImpulses.at(0).m_sInput, "enable");
  EXPECT_EQ(StepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Modify impulse input on 'Logic Forward'");
}

TEST_F(EditTreeSelectsTest, TheConvertPickerOfALinkedCircleDisablesTheKindsItsLinkRefuses)
{
  // A link lists the kinds it takes as its end nodes. Converting a linked circle to a kind outside
  // this list would leave the link with an end it refuses.
  const std::vector<int32_t>& accepted = GetObjectDef(kKindLink).m_lNodeKinds;
  const struct
  {
    int32_t m_iId;
    bool m_bLinked;
  } cases[] = {{1, true}, {4, false}};
  for (const auto& c : cases)
  {
    Select({c.m_iId});
    m_Edit.BuildToolbar(-1);
    m_Edit.OpenConvertPicker(CIntPoint{300, 200});
    ASSERT_TRUE(MenuOpen()) << c.m_iId;
    std::map<int32_t, CUI_TreeSelectItem*> items = LeavesByValue();
    // Makes sure the loop below has entries to check; an almost empty picker would otherwise pass.
    ASSERT_GT(items.size(), 10u);
    for (const auto& [kind, item] : items)
    {
      const bool refused = std::find(accepted.begin(), accepted.end(), kind) == accepted.end();
      // Circle 1 carries a link, so refused kinds are disabled for it. Circle 4 has none, so the
      // same kinds stay enabled.
      EXPECT_EQ(item->m_bDisabled, c.m_bLinked && refused) << "circle " << c.m_iId << ", kind " << kind;
      EXPECT_EQ(item->m_bChecked, kind == kKindCircle) << kind;
      EXPECT_TRUE(GetObjectDef(kind).m_iLevelTypes & kLevelTypeDefault) << kind;
    }
  }
}

TEST_F(EditTreeSelectsTest, ConvertingThroughThePickerChangesTheKindInOneNamedStep)
{
  Select({4});
  m_Edit.BuildToolbar(-1);
  m_Edit.OpenConvertPicker(CIntPoint{300, 200});
  const size_t steps = StepCount();
  // The checked entry is the current kind: choosing it does nothing.
  Click(LeavesByValue()[kKindCircle]);
  EXPECT_EQ(StepCount(), steps);
  ASSERT_TRUE(MenuOpen());
  constexpr int32_t kKindCircleBumper = 13;
  Click(LeavesByValue()[kKindCircleBumper]);
  ASSERT_NE(Find(4), nullptr);
  // The object is looked up by id 4 again: conversion keeps the id, and with it the selection,
  // while the kind changes from 2 to 13.
  EXPECT_EQ(Find(4)->m_iKind, kKindCircleBumper);
  EXPECT_EQ(StepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Convert object to 'Object Bumper'");
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, std::vector<int32_t>{4});
}

TEST_F(EditTreeSelectsTest, TheLevelListSkipsFoldersWithoutALevelAndOpensTheSecondOfTwoGroups)
{
  // With this flag on, the lists come from the data folders; with it off they come from the
  // processed tree.
  g_GameServices.m_bDataSources = true;
  // Three names per first word give the grouping something to gather: the part before the
  // underscore becomes the group.
  for (const char* name : {"cave_one", "cave_two", "cave_three", "town_one", "town_two", "town_three"})
    CTestWorkingDir::Put(std::string("data/levels/") + name + "/level.json", "{\"objects\": []}");
  CTestWorkingDir::Put("data/levels/cave_broken/notes.txt", "no level here");
  CTestWorkingDir::Put("data/fx/sparks/fx.json", "{}");
  CTestWorkingDir::Put("data/fx/smoke/fx.json", "{}");
  CTestWorkingDir::Put("data/fx/smoke/other.json", "{}");

  CtrlKey('O');
  ASSERT_TRUE(MenuOpen());
  // The menu's value tells the two lists apart: 13 for levels, 14 for effects.
  EXPECT_EQ(Menu().m_iValue, 13);
  std::vector<std::string> commands;
  for (const CUI_TreeSelect::CRootRecord& record : Menu().m_lRootRecords)
    commands.push_back(record.m_sCommand);
  // Sorted so that the comparison does not depend on the order in which the folders were read.
  std::sort(commands.begin(), commands.end());
  // "edited" is the fixture's own level; cave_broken has no level.json.
  EXPECT_EQ(commands, (std::vector<std::string>{"cave_one", "cave_three", "cave_two", "edited", "town_one",
                                                "town_three", "town_two"}));
  EXPECT_EQ(SavedLabels()["cave_one"], "Cave One");
  // Grouped: "Cave", "Edited", "Town" — three entries, none opened.
  ASSERT_EQ(Root()->m_lChildren.size(), 3u);
  EXPECT_FALSE(Root()->Child(2)->m_bExpanded);

  // ctrl+O inside the list switches to the effect list and back.
  RoutedCtrlKey('O');
  ASSERT_TRUE(MenuOpen());
  EXPECT_EQ(Menu().m_iValue, 14);
  commands.clear();
  for (const CUI_TreeSelect::CRootRecord& record : Menu().m_lRootRecords)
    commands.push_back(record.m_sCommand);
  std::sort(commands.begin(), commands.end());
  // The folder with both fx.json and other.json is listed once.
  EXPECT_EQ(commands, (std::vector<std::string>{"smoke", "sparks"}));
  RoutedCtrlKey('O');
  EXPECT_EQ(Menu().m_iValue, 13);
  // Another key does nothing.
  RoutedCtrlKey('P');
  EXPECT_EQ(Menu().m_iValue, 13);
}

// Every listed effect is offered, but only one with a level of its own can
// be edited: a choice that cannot open says why and the editor stays in its
// level (nor does an entry without a name quit the game).
TEST_F(EditTreeSelectsTest, AChoiceThatCannotOpenSaysWhyAndTheEditorStaysInItsLevel)
{
  g_GameServices.m_bDataSources = true;
  CTestWorkingDir::Put("data/fx/smoke/fx.json", "{}");
  // A definition directly in the effects folder has no folder name to go by, so its entry carries
  // an empty command.
  CTestWorkingDir::Put("data/fx/fx.json", "{}");
  CTestWorkingDir::Put("data/levels/gone/level.json", "{\"objects\": []}");
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iList;
    const char* m_pChoice;
    // Null where the choice fails without a file being taken away.
    const char* m_pRemoved; // a file taken away after the list was opened
    const char* m_pReport;
  };
  const CCase cases[] = {
      {"an effect without a level", 14, "smoke", nullptr,
       "Effect 'smoke' cannot be opened in the editor: data/fx/smoke/level.json is missing"},
      {"an effect without a name", 14, "", nullptr, "Effect '' cannot be opened in the editor: it has no name"},
      {"a level whose file went", 13, "gone", "data/levels/gone/level.json",
       "Level 'gone' cannot be opened in the editor: data/levels/gone/level.json is missing"},
  };
  // Holding a reference lets the test compare the current level after each failed choice, and
  // keeps the level alive for that comparison.
  const std::shared_ptr<CLevel> current = GetGameState().m_spCurrentLevel;
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Edit.OpenLevelList(c.m_iList);
    ASSERT_TRUE(MenuOpen());
    std::vector<CUI_TreeSelectItem*> leaves;
    Leaves(Root(), leaves);
    CUI_TreeSelectItem* choice = nullptr;
    for (CUI_TreeSelectItem* leaf : leaves)
      if (leaf->m_sCommand == c.m_pChoice)
        choice = leaf;
    ASSERT_NE(choice, nullptr);
    // Taken away between listing and clicking, so the check has to happen at the moment of opening
    // and cannot rely on what the list found.
    if (c.m_pRemoved)
      FileRemove(c.m_pRemoved);
    // The count before the click is also the index of the next message, so the entry read below is
    // the one this choice produced.
    const size_t messages = m_upApp->m_MessageLog.GetCount();
    Click(choice);
    EXPECT_FALSE(MenuOpen());
    ASSERT_EQ(m_upApp->m_MessageLog.GetCount(), messages + 1);
    std::string text;
    int32_t frame = 0, kind = 0;
    ASSERT_TRUE(m_upApp->m_MessageLog.GetEntry(messages, text, frame, kind));
    EXPECT_EQ(text, c.m_pReport);
    // The editor's pointer and the game state's reference are separate, and both must still name
    // the old level; a failed opening may not change just one.
    EXPECT_EQ(m_Edit.m_pLevel, &Level()) << "the editor stays in its level";
    EXPECT_EQ(GetGameState().m_spCurrentLevel, current);
    EXPECT_EQ(m_upApp->m_iQuit, 0);
  }
}

// An effect sits around its origin, where the view need not be: as it
// opens, the view frames it (or, without an extent to frame, centres it at
// the zoom the view has).
TEST_F(EditTreeSelectsTest, AnEffectThatOpensIsFramedInTheView)
{
  struct CCase
  {
    const char* m_pName;
    const char* m_pObjects;
    // For the second case the points span 500 by 250. 480 / 250 is 1.92 and 640 / 500 is 1.28; the
    // smaller one makes both directions fit. A single point has no extent, so the zoom stays 1.
    float m_fZoomTarget;
  };
  // 640 x 480 frames 500 x 250 at min(480 / 250, 640 / 500).
  const CCase cases[] = {
      {"sparks", R"({"type": "fx_emit_point", "id": 2, "pos": "0,0"})", 1.0f},
      {"embers", R"({"type": "fx_emit_point", "id": 2, "pos": "-200,-100"},
                    {"type": "fx_emit_point", "id": 3, "pos": "300,150"})", 1.28f},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    const std::string folder = std::string("data/fx/") + c.m_pName;
    CTestWorkingDir::Put(folder + "/fx.json", "{}");
    CTestWorkingDir::Put(folder + "/level.json",
                         std::string(R"({"objects": [{"type": "levelinfo", "id": 1, "leveltype": "fx"}, )") +
                           c.m_pObjects + "]}");
    CGameCamera& camera = GetGameState().m_Camera;
    // Starts far from the origin, so a view that was left where it was fails the checks below.
    camera.m_EditorView = CVector3{4000.0f, 3000.0f, 1.0f};
    camera.m_fEditorZoomTarget = 1.0f;
    m_Edit.OpenLevelList(14);
    ASSERT_TRUE(MenuOpen());
    std::vector<CUI_TreeSelectItem*> leaves;
    Leaves(Root(), leaves);
    CUI_TreeSelectItem* choice = nullptr;
    for (CUI_TreeSelectItem* leaf : leaves)
      if (leaf->m_sCommand == c.m_pName)
        choice = leaf;
    ASSERT_NE(choice, nullptr);
    Click(choice);
    const std::shared_ptr<CLevel> opened = GetGameState().m_spCurrentLevel;
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->m_sName, c.m_pName);
    EXPECT_EQ(opened->m_iType, kKindLevelFx);
    EXPECT_TRUE(camera.m_bEditorActive);
    EXPECT_FLOAT_EQ(camera.m_fEditorZoomTarget, c.m_fZoomTarget);
    // The expected position uses the view's present zoom and not the target, as the two may differ
    // while a zoom is under way. With the level's middle at x = 50 and zoom 1, the view's x would
    // be 50 - 320 = -270.
    const float zoom = camera.m_EditorView.z;
    EXPECT_FLOAT_EQ(camera.m_EditorView.x,
                    static_cast<float>(opened->m_iMinX + opened->m_iMaxX) * 0.5f * zoom - kViewWidth * 0.5f);
    EXPECT_FLOAT_EQ(camera.m_EditorView.y,
                    static_cast<float>(opened->m_iMinY + opened->m_iMaxY) * 0.5f * zoom - kViewHeight * 0.5f);
  }
  // The editor's pointer is cleared before the game state lets go of its reference, so the editor
  // is not left pointing at a level that no longer exists.
  m_Edit.m_pLevel = nullptr;
  GetGameState().m_spCurrentLevel.reset();
}

TEST_F(EditTreeSelectsTest, ALevelListOfExactlyTwoGroupsOpensTheSecond)
{
  g_GameServices.m_bDataSources = true;
  // Only these two groups: the fixture's own level goes.
  FileRemoveTree("data/levels/edited/");
  for (const char* name : {"cave_one", "cave_two", "cave_three", "town_one", "town_two", "town_three"})
    CTestWorkingDir::Put(std::string("data/levels/") + name + "/level.json", "{\"objects\": []}");
  m_Edit.OpenLevelList(13);
  ASSERT_TRUE(MenuOpen());
  ASSERT_EQ(Root()->m_lChildren.size(), 2u);
  EXPECT_EQ(Root()->Child(1)->m_sLabel, "Town");
  // Only the second group opens, and without a click: the list is expected to do this itself when
  // there are exactly two.
  EXPECT_TRUE(Root()->Child(1)->m_bExpanded);
  EXPECT_FALSE(Root()->Child(0)->m_bExpanded);
}

TEST_F(EditTreeSelectsTest, EditLevelInfoTwiceCreatesTheLevelInfoOnce)
{
  const size_t steps = StepCount();
  // The second run has to find the object made by the first and select it, adding neither an
  // object nor a step.
  for (int i = 0; i < 2; ++i)
  {
    const MenuCommandResult result = m_Edit.OnMenuCommand("edit_levelinfo", nullptr);
    EXPECT_TRUE(result.m_bHandled);
    EXPECT_TRUE(result.m_bClose);
  }
  std::vector<int32_t> infos;
  for (const std::shared_ptr<CObject>& object : Level().m_lObjects)
    if (object->m_iKind == ObjectKind_LevelInfo)
      infos.push_back(object->m_iId);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(StepCount(), steps + 1);
  // The count taken before the loop is the index of the first new step.
  EXPECT_EQ(Level().m_Undo.m_lSteps.at(steps).m_sName, "Add LevelInfo");
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, infos);
}

TEST_F(EditTreeSelectsTest, TheTextureCompilerSwitchesFlipAndOnlyTheDeferSwitchIsWritten)
{
  const struct
  {
    const char* m_pCommand;
    // A pointer to member lets one loop read and check different settings of the same
    // configuration object.
    bool CKestruneConfig::*m_pSetting;
    bool m_bWritten;
  } cases[] = {{"texturepacker", &CKestruneConfig::m_bTexturePacker, false},
               {"defertexturecompression", &CKestruneConfig::m_bDeferTextureCompression, true}};
  for (const auto& c : cases)
  {
    // Removed for each case, so that finding the file afterwards means this command wrote it.
    FileRemove(kConfigPath);
    const bool before = m_upApp->m_Config.*c.m_pSetting;
    const MenuCommandResult result = m_Edit.OnMenuCommand(c.m_pCommand, nullptr);
    EXPECT_TRUE(result.m_bHandled) << c.m_pCommand;
    // A switch leaves the menu open, unlike the level info command, which closes it.
    EXPECT_FALSE(result.m_bClose) << c.m_pCommand;
    EXPECT_EQ(m_upApp->m_Config.*c.m_pSetting, !before) << c.m_pCommand;
    EXPECT_EQ(FileOpensForReading(kConfigPath), c.m_bWritten) << c.m_pCommand;
  }
}

TEST_F(EditTreeSelectsTest, AnUnknownMenuCommandIsNotHandled)
{
  // The answer "not handled" is how a caller can tell an unknown name from a command that ran.
  const MenuCommandResult result = m_Edit.OnMenuCommand("no_such_job", nullptr);
  EXPECT_FALSE(result.m_bHandled);
}

TEST_F(EditTreeSelectsTest, TheEditorMenuListsTheExportsOfItsLevelType)
{
  // The entries are built into a tree of the test's own, so the editor's menu and its open state
  // are not involved.
  CUI_TreeSelect menu;
  m_Edit.BuildEditorMenu(menu.RootItem());
  std::vector<std::string> top;
  for (size_t i = 0; i < menu.RootItem()->m_lChildren.size(); ++i)
    top.push_back(menu.RootItem()->Child(i)->m_sLabel);
  EXPECT_EQ(top, (std::vector<std::string>{"Graphics", "Cache", "Texture Compiler", "Find Object", "Edit Level Info",
                                           "Edit Current Clip"}));
  // Collects the commands of the direct children under a top label. A label that is missing gives
  // an empty list and so fails the comparison.
  auto commandsOf = [&](const char* label) {
    std::vector<std::string> commands;
    for (size_t i = 0; i < menu.RootItem()->m_lChildren.size(); ++i)
    {
      const CUI_TreeSelectItem* item = menu.RootItem()->Child(i);
      if (item->m_sLabel == label)
        for (size_t j = 0; j < item->m_lChildren.size(); ++j)
          commands.push_back(item->Child(j)->m_sCommand);
    }
    return commands;
  };
  EXPECT_EQ(commandsOf("Graphics"),
            (std::vector<std::string>{"update_mapping", "export_x2", "export_x1", "export_gfx"}));
  EXPECT_EQ(menu.RootItem()->FindByCommand("edit_select_objects")->m_sShortcut, "ctrl+f");
  // The confirm page of the cache rebuild.
  const CUI_TreeSelectItem* confirm = menu.RootItem()->FindByCommand("build_cache_redo");
  ASSERT_NE(confirm, nullptr);
  const CUI_TreeSelectItem* page = confirm->ParentItem();
  EXPECT_EQ(page->m_sLabel, "Clear and Rebuild Cache");
  ASSERT_EQ(page->m_lChildren.size(), 2u);
  EXPECT_EQ(page->Child(0)->m_sLabel, "Are you sure?");
  // Disabled so that the question can be read but not chosen.
  EXPECT_TRUE(page->Child(0)->m_bDisabled);
  EXPECT_EQ(confirm->m_sLabel, "Ok!");
  // No clip is in force.
  EXPECT_TRUE(menu.RootItem()->FindByCommand("edit_current_clip")->m_bDisabled);

  // A level placed on the world map away from its origin offers the nearby exports.
  const struct
  {
    int32_t m_iX, m_iY;
    // One coordinate away from zero is enough, in either direction: (0, 512) and (-256, 0) both
    // count, (0, 0) does not.
    bool m_bNearby;
  } places[] = {{0, 0, false}, {0, 512, true}, {-256, 0, true}};
  for (const auto& place : places)
  {
    CObject_Map_Area area;
    area.m_iX = place.m_iX;
    area.m_iY = place.m_iY;
    Level().m_pMapArea = &area;
    CUI_TreeSelect nearby;
    m_Edit.BuildEditorMenu(nearby.RootItem());
    // The area lives on the stack of this pass, so the level's pointer to it is cleared before it
    // goes.
    Level().m_pMapArea = nullptr;
    const std::vector<std::string> expected =
      place.m_bNearby ? std::vector<std::string>{"update_mapping", "export_x2", "export_x1", "export_nearby_x2",
                                                 "export_nearby_x1", "export_gfx"}
                      : std::vector<std::string>{"update_mapping", "export_x2", "export_x1", "export_gfx"};
    std::vector<std::string> commands;
    const CUI_TreeSelectItem* graphics = nearby.RootItem()->Child(0);
    for (size_t j = 0; j < graphics->m_lChildren.size(); ++j)
      commands.push_back(graphics->Child(j)->m_sCommand);
    EXPECT_EQ(commands, expected) << place.m_iX << "," << place.m_iY;
  }

  CUI_TreeSelect map;
  // A world map replaces the size exports with its own two; the mapping update stays first.
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "levelinfo", "id": 1, "leveltype": "map"})", "worldmap"));
  m_Edit.BuildEditorMenu(map.RootItem());
  const CUI_TreeSelectItem* graphics = map.RootItem()->Child(0);
  std::vector<std::string> commands;
  for (size_t j = 0; j < graphics->m_lChildren.size(); ++j)
    commands.push_back(graphics->Child(j)->m_sCommand);
  EXPECT_EQ(commands, (std::vector<std::string>{"update_mapping", "export_map", "export_map_max"}));
}

TEST_F(EditTreeSelectsTest, TheFindPickerSelectsAndCentresTheChosenObject)
{
  CtrlKey('F');
  ASSERT_TRUE(MenuOpen());
  Click(LeavesByValue()[4]);
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, std::vector<int32_t>{4});
  const CGameCamera& camera = GetGameState().m_Camera;
  const float zoom = camera.m_EditorView.z;
  // At zoom 1 object 4 at (160, 320) gives a view at 160 - 320 = -160 and 320 - 240 = 80, which
  // puts it in the middle.
  EXPECT_FLOAT_EQ(camera.m_EditorView.x, 160.0f * zoom - kViewWidth * 0.5f);
  EXPECT_FLOAT_EQ(camera.m_EditorView.y, 320.0f * zoom - kViewHeight * 0.5f);

  // With one object selected the next opening shows its entry.
  CtrlKey('F');
  ASSERT_TRUE(MenuOpen());
  CUI_TreeSelectItem* entry = LeavesByValue()[4];
  ASSERT_NE(entry, nullptr);
  // Checks the whole chain of groups above the entry, since one closed group anywhere in it would
  // hide the entry.
  for (CUI_TreeSelectItem* up = entry->ParentItem(); up && !up->IsRootItem(); up = up->ParentItem())
    EXPECT_TRUE(up->m_bExpanded) << up->m_sLabel;
}

TEST_F(EditTreeSelectsTest, TheTestImpulsePickerFiresTheInputAndTRepeatsIt)
{
  Select({21});
  m_Edit.BuildToolbar(-1);
  CtrlKey('T');
  ASSERT_TRUE(MenuOpen());
  std::vector<CUI_TreeSelectItem*> leaves;
  Leaves(Root(), leaves);
  // Inputs, the separator, then the outputs (onforward has no impulse on 21).
  auto found = std::find_if(leaves.begin(), leaves.end(), [](auto* i) { return i->m_sLabel == "--------"; });
  ASSERT_NE(found, leaves.end());
  EXPECT_TRUE((*found)->m_bDisabled);
  CUI_TreeSelectItem* output = Root()->FindByCommand("onforward");
  ASSERT_NE(output, nullptr);
  EXPECT_TRUE(output->m_bDisabled) << "21 sends no impulse from it";

  // Confirms the starting state, so that the 1 after the click is known to come from the fired
  // input.
  ASSERT_EQ(Find(21)->m_iDisabled, 0);
  Click(Root()->FindByCommand("disable"));
  EXPECT_EQ(Find(21)->m_iDisabled, 1);
  // The object and the input name are both remembered, which is what the repeat below depends on.
  EXPECT_EQ(m_Edit.m_iLastTestImpulseId, 21);
  EXPECT_EQ(m_Edit.m_sLastTestImpulseInput, "disable");
  EXPECT_FALSE(g_GameServices.m_bPaused) << "the game resumes to show the effect";

  // Without a selection ctrl+T fires the remembered input again.
  Find(21)->m_iDisabled = 0;
  m_Edit.m_Selection.Clear(Level());
  CtrlKey('T');
  EXPECT_EQ(Find(21)->m_iDisabled, 1);
}

TEST_F(EditTreeSelectsTest, TheMaterialPickerChangesTheSelectedLinksInOneNamedStep)
{
  // The two nodes select the link between them by its parts.
  Select({1, 2});
  ASSERT_TRUE(Find(3)->IsEditSelected());
  CtrlKey('Q');
  ASSERT_TRUE(MenuOpen());
  const size_t steps = StepCount();
  // The item is found by value: 6 is the material that the step calls Stone.
  Click(Root()->FindByValue(6));
  auto* link = dynamic_cast<CObject_LinkBase*>(Find(3));
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->m_iMaterial, 6);
  EXPECT_EQ(StepCount(), steps + 1);
  // The count is of links changed, so it is 1 although two circles were selected.
  EXPECT_EQ(LastStep(), "Update material to Stone on 1 objects");
}

TEST_F(EditTreeSelectsTest, AnOutsidePressClosesThePickerAndRebuildsTheToolbar)
{
  m_Edit.BuildToolbar(-1);
  ASSERT_TRUE(m_Edit.OpenAddObjectPicker());
  ASSERT_TRUE(m_Edit.FindToolbarEntry(33)->m_bPressed);
  // Calls the callback directly, with the menu as the control pressed outside of, instead of
  // sending a pointer event.
  Menu().m_OutsidePress(&Menu());
  EXPECT_FALSE(MenuOpen());
  ASSERT_NE(m_Edit.FindToolbarEntry(33), nullptr);
  // Looked up again, because closing the picker rebuilds the toolbar and the new entry must no
  // longer be pressed.
  EXPECT_FALSE(m_Edit.FindToolbarEntry(33)->m_bPressed);
}

// A job name goes to the worker; the cache build ends at once without a world map.
TEST_F(EditLevelTest, AMenuCommandOfAJobStartsTheWorkersJob)
{
  // The jobs must be registered before the command, which finds its job by name.
  m_Edit.m_Worker.InitJobs();
  const MenuCommandResult result = m_Edit.OnMenuCommand("build_cache", nullptr);
  EXPECT_TRUE(result.m_bHandled);
  // Waits for the worker's thread to finish; reading the failures earlier could meet a list that
  // is still empty or being written.
  m_Edit.m_Worker.Join();
  ASSERT_FALSE(m_Edit.m_Worker.m_lFailures.empty());
  // rfind with start position 0 can match only at the beginning, so this tests the first words and
  // leaves the rest of the message open.
  EXPECT_EQ(m_Edit.m_Worker.m_lFailures.front().rfind("No world map", 0), 0u);
}

TEST_F(EditTreeSelectsTest, TheClipEntriesNameTheClipsInForceAndRefuseAnotherLevels)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "gfx_clip", "id": 5, "pos": "0,0", "clip_name": "dusk"})", "clipped"));
  CTestWorkingDir::Put("data/levels/other/level.json",
                       R"({"objects": [{"type": "gfx_clip", "id": 6, "pos": "0,0"}]})");
  // Loaded beside the editor's level and not made current, so its clip is in the frame but does
  // not belong to the level being edited.
  CLevel_Kestrune other;
  other.m_sName = "other";
  ASSERT_TRUE(other.Load());
  CScreenComposite& composite = GetScreenComposite();
  // Emptied first, so that the two references added next are the only clips in force and their
  // order is known.
  composite.ReleaseFrameRefs();
  ASSERT_TRUE(composite.AddFrameRef(Level().m_lObjects.at(0)));
  ASSERT_TRUE(composite.AddFrameRef(other.m_lObjects.at(0)));

  CUI_TreeSelect menu;
  m_Edit.BuildEditorMenu(menu.RootItem());
  CUI_TreeSelectItem* clips = menu.RootItem()->FindByCommand("edit_current_clip");
  ASSERT_NE(clips, nullptr);
  EXPECT_FALSE(clips->m_bDisabled);
  ASSERT_EQ(clips->m_lChildren.size(), 2u);
  // The label joins the level's name and the clip's name; a clip without one shows as (unnamed).
  EXPECT_EQ(clips->Child(0)->m_sLabel, "clipped:dusk");
  EXPECT_FALSE(clips->Child(0)->m_bDisabled);
  EXPECT_EQ(clips->Child(1)->m_sLabel, "other:(unnamed)");
  EXPECT_TRUE(clips->Child(1)->m_bDisabled);

  const size_t messages = m_upApp->m_MessageLog.GetCount();
  // The disabled entry is passed straight to the command, so the refusal has to come from the
  // command and does not rest on the menu blocking the click.
  m_Edit.OnMenuCommand("edit_current_clip", clips->Child(1));
  ASSERT_EQ(m_upApp->m_MessageLog.GetCount(), messages + 1);
  std::string text;
  int32_t frame = 0, kind = 0;
  ASSERT_TRUE(m_upApp->m_MessageLog.GetEntry(messages, text, frame, kind));
  EXPECT_EQ(text, "Clip is in level 'other'");
  EXPECT_TRUE(m_Edit.m_Selection.m_lSelected.empty());

  m_Edit.OnMenuCommand("edit_current_clip", clips->Child(0));
  EXPECT_EQ(m_Edit.m_Selection.m_lSelected, std::vector<int32_t>{5});
  // A clip the frame no longer holds is not reached through a stale entry.
  composite.ReleaseFrameRefs();
  m_Edit.m_Selection.Clear(Level());
  m_Edit.OnMenuCommand("edit_current_clip", clips->Child(0));
  EXPECT_TRUE(m_Edit.m_Selection.m_lSelected.empty());
}

TEST_F(EditTreeSelectsTest, TheSoundEventPickerBindsTheChosenNameInOneStep)
{
  Select({20});
  m_Edit.BuildToolbar(-1);
  // The object stands as both target and source because the 4 asks for names from both of its
  // sides; no impulse is being edited.
  m_Edit.OpenImpulseNamePicker(CIntPoint{300, 200}, Find(20), Find(20), 4, nullptr);
  ASSERT_TRUE(MenuOpen());
  // The inputs and then the outputs of the object.
  const std::map<std::string, std::string> labels = SavedLabels();
  for (const char* name : {"forward", "enable", "disable", "onforward"})
    EXPECT_EQ(labels.count(name), 1u) << name;
  EXPECT_EQ(labels.at("onforward"), "OnForward");
  const size_t steps = StepCount();
  Click(Root()->FindByCommand("onforward"));
  ASSERT_EQ(Find(20)->m_lSoundBindings.size(), 1u);
  EXPECT_EQ(Find(20)->m_lSoundBindings[0].m_sName, "onforward");
  // The binding starts with just the impulse name; its sound event is still empty after this step.
  EXPECT_EQ(Find(20)->m_lSoundBindings[0].m_sSoundEvent, "");
  EXPECT_EQ(StepCount(), steps + 1);
  EXPECT_EQ(LastStep(), "Add Sound Event");
  EXPECT_NE(ObjectsJson().find("onforward"), std::string::npos);
}

TEST_F(EditTreeSelectsTest, WithoutSourceDataTheLevelListReadsTheProcessedTree)
{
  g_GameServices.m_bDataSources = false;
  // Leftovers from the fixture or an earlier test would add entries to the list, so the tree
  // starts empty.
  FileRemoveTree("processed/levels/");
  CTestWorkingDir::Put("processed/levels/built/level.json", "{}");
  CTestWorkingDir::Put("processed/levels/half/level.lvl", "");
  m_Edit.OpenLevelList(13);
  ASSERT_TRUE(MenuOpen());
  ASSERT_EQ(Menu().m_lRootRecords.size(), 1u);
  // The folder that holds just level.lvl is not listed: level.json is what counts in this tree as
  // well.
  EXPECT_EQ(Menu().m_lRootRecords[0].m_sCommand, "built");
  EXPECT_EQ(Menu().m_lRootRecords[0].m_sLabel, "Built");
}

TEST_F(EditTreeSelectsTest, TheTestImpulsePickerOpensAtItsEntryOrAtTheObject)
{
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_EditorView = CVector3{-100.0f, -50.0f, 0.5f};
  camera.m_fEditorZoom = camera.m_fEditorZoomTarget = 0.5f;
  Select({21});
  m_Edit.BuildToolbar(-1);
  // With false, the picker takes its place from the selected object; running the toolbar entry
  // places it at the button instead.
  m_Edit.OpenTestImpulsePicker(false);
  ASSERT_TRUE(MenuOpen());
  // Object 21 at (64, 800): 64 * 0.5 + 100, 800 * 0.5 + 50.
  EXPECT_EQ(Menu().m_Position.x, 132);
  EXPECT_EQ(Menu().m_Position.y, 450);
  EXPECT_EQ(Menu().m_iValue, 63);

  CEdit::CToolbarEntry* entry = m_Edit.FindToolbarEntry(63);
  ASSERT_NE(entry, nullptr);
  m_Edit.RunToolbarCommand(entry);
  ASSERT_TRUE(MenuOpen());
  // Running the command may have rebuilt the toolbar, so the position is read from a fresh lookup
  // and not through the earlier pointer.
  entry = m_Edit.FindToolbarEntry(63);
  EXPECT_EQ(Menu().m_Position.x, entry->m_iX);
  EXPECT_EQ(Menu().m_Position.y, entry->m_iY);
}

// Escape, routed to the open picker as the keyboard reaches it, closes every
// editor picker as a press outside it does.
TEST_F(EditTreeSelectsTest, EscapeClosesEachPicker)
{
  struct Case
  {
    const char* m_pWhat;
    // Holds the steps that lead to the open picker, including the selection it needs. Run one
    // after another, the cases share one menu, so their order matters.
    std::function<void()> m_fnOpen;
  };
  const Case cases[] = {
    // The level list has no outside-press callback, but Escape still closes
    // it (first, while no other picker has given the menu its callbacks).
    {"level list", [&] {
       g_GameServices.m_bDataSources = true;
       CtrlKey('O');
     }},
    {"effect list", [&] {
       CTestWorkingDir::Put("data/fx/sparks/fx.json", "{}");
       m_Edit.OpenLevelList(14);
     }},
    {"impulse input", [&] {
       Select({20});
       m_Edit.BuildToolbar(-1);
       // A label is needed to open the input names of an existing impulse; if none matches,
       // nothing opens and the check after the call fails.
       for (CEdit::CImpulseLabel& label : m_Edit.m_lImpulseLabels)
         if (label.m_pSource == Find(20) && label.m_iImpulseIndex == 0)
           m_Edit.OpenImpulseNamePicker(CIntPoint{300, 200}, label.m_pTarget, label.m_pSource, 1, &label);
     }},
    {"test impulse", [&] {
       Select({21});
       m_Edit.BuildToolbar(-1);
       CtrlKey('T');
     }},
    {"add object", [&] {
       // With no selection the toolbar offers the add entry, which this picker belongs to.
       m_Edit.m_Selection.Clear(Level());
       m_Edit.BuildToolbar(-1);
       m_Edit.OpenAddObjectPicker();
     }},
    {"material", [&] {
       Select({1, 2});
       CtrlKey('Q');
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    c.m_fnOpen();
    // Asserted first, because a picker that never opened would also count as closed at the end.
    ASSERT_TRUE(MenuOpen());
    CInputEvent event;
    event.m_uKind = CInputEvent::KeyDown;
    event.m_Key.m_uCode = KEY_ESCAPE;
    // Goes through the routing and not through the Key helper, so the open picker is the one that
    // has to react.
    m_Edit.OnInputEvent(event);
    EXPECT_FALSE(MenuOpen());
  }
}
