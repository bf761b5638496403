/*
 * Checks the labels the editor shows for the impulses of a single selected object, and the pasting
 * of impulse lists. RefreshImpulseLabels builds a label per connection, with an output plate at
 * the source and an input plate at the target, and marks the objects at the ends.
 * PlaceImpulseLabels then turns the stacks and the editor camera into screen positions, which
 * HitTestImpulseLabels uses to answer presses. The tests follow that order, select, place, then
 * read or press, and a recording font tells which words were drawn. World map areas join in
 * through ids that carry the kObjectIdMapLevel bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "EditLevelFixture.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectRail.h"

namespace
{
// The first colour is for an output plate between two objects of the current level; the second is
// expected wherever an end of the pair lies on the world map. The input plate's colour is the
// third.
constexpr Color32 kLocalOutput = 0xFF9D50C5u;
constexpr Color32 kOtherOutput = 0xFFE98256u;
constexpr Color32 kInput = 0xFF4AC794u;
constexpr int32_t kMap = kObjectIdMapLevel;

// Circle 1 aims at 2 (above right) and at 3 (below right) and is aimed at
// by 4; a logic_level_load (5) and a quest destination (6) wait for the
// world map; rail node 22 lies above the entrance 23, node 24 alone.
constexpr const char* kObjects = R"({"type": "circle", "id": 1, "pos": "0,0",
    "impulse0": "onhit,enable,2", "impulse1": "onhit,show,3"},
  {"type": "circle", "id": 2, "pos": "200,-50"},
  {"type": "circle", "id": 3, "pos": "200,50"},
  {"type": "circle", "id": 4, "pos": "-200,0", "impulse0": "onhit,disable,1"},
  {"type": "logic_level_load", "id": 5, "pos": "0,400", "level_trigger_3": "door_open"},
  {"type": "special_quest_destination", "id": 6, "pos": "100,400", "quest_name": "find_key"},
  {"type": "circle", "id": 20, "pos": "-50,300"},
  {"type": "circle", "id": 21, "pos": "50,300"},
  {"type": "rail_node", "id": 22, "pos": "0,200"},
  {"type": "link_rail", "id": 23, "node_l": 20, "node_r": 21, "first_node": 22},
  {"type": "rail_node", "id": 24, "pos": "600,0"},
  {"type": "button", "id": 30, "parent": 2},
  {"type": "button", "id": 31, "parent": 2, "impulse0": "onrelease,disable,3"},
  {"type": "button", "id": 32, "parent": 2})";

// Owns the font and the world map that the editor and the level point to during a test. Select
// rebuilds the labels after changing the selection; the paste test goes to m_Selection directly,
// since it needs no labels.
class EditImpulsesTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Load(kObjects));
    // The plates' colour depends on which level is current, so without this line the labels
    // between the level's own objects would not count as local.
    g_GameServices.m_pCurrentLevel = &Level();
    m_Edit.m_pUIFont = &m_Font;
  }
  void TearDown() override
  {
    // The global pointer and the labels both refer to this test's level, the labels by plain
    // pointers to its objects, so both are dropped before the base class tears down.
    g_GameServices.m_pCurrentLevel = nullptr;
    m_Edit.m_lImpulseLabels.clear();
    EditLevelTest::TearDown();
  }
  void Select(std::vector<int32_t> ids)
  {
    m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level());
    m_Edit.RefreshImpulseLabels();
  }
  std::vector<CEdit::CImpulseLabel>& Labels() { return m_Edit.m_lImpulseLabels; }
  // The words drawn since the last call, joined by blanks.
  std::string DrawnText()
  {
    // Text is drawn when a label is built, not when it is placed, so the font holds one run per
    // plate in the order of the labels. Reading empties the record, and tests also clear it before
    // a step whose words they want alone.
    std::string text;
    for (const CRecordedRun& run : m_Font.m_lRuns)
      text += (text.empty() ? "" : " ") + run.m_sText;
    m_Font.m_lRuns.clear();
    return text;
  }
  static std::string Impulses(const CObject& object)
  {
    // Ids are written in decimal, so area 40 of the world map appears as 4194344, which is
    // 0x400000 + 40.
    std::string text;
    for (const CImpulse& impulse : object.m_lImpulses)
      text += impulse.m_sOutput + "," + impulse.m_sInput + "," + std::to_string(impulse.m_iTargetId) + ";";
    return text;
  }
  // The world map: this level's area 40, area 41 with impulses to it, and
  // area 42 aiming elsewhere.
  void AttachWorldMap()
  {
    m_spMap = std::make_shared<CLevel_Kestrune>();
    auto addArea = [&](int32_t id, int32_t x, std::vector<std::string> outgoing) {
      auto object = CreateObjectById(101, m_spMap.get());
      auto* area = dynamic_cast<CObject_Map_Area*>(object.get());
      area->m_iId = id;
      area->m_iX = x;
      area->m_lOutgoingImpulses = std::move(outgoing);
      m_spMap->m_lObjects.push_back(object);
      return area;
    };
    // Area 40 stands for the loaded level on the map. Its outgoing target 3 has no map bit and so
    // names an object inside the level.
    Level().m_pMapArea = addArea(40, 5000, {"onenter,enable,3"});
    // The map bit in the target decides who receives an impulse. A plain 40 addresses the level
    // behind the area, where door_open finds object 5 by its trigger name and door_shut finds
    // nobody; 4194344 addresses area 40 itself. The quest impulse is addressed to the area, yet it
    // also shows at object 6, whose quest name it carries.
    addArea(41, 9000,
            {"ontrigger,door_open,40", "ontrigger,door_shut,40", "onfound,quest_enable_find_key,4194344",
             "onx,show,4194344"});
    addArea(42, 12000, {"ontrigger,door_open,99", "ony,show,4194345"});
    Level().m_spMapLevel = m_spMap;
  }

  CTestFont m_Font;
  std::shared_ptr<CLevel_Kestrune> m_spMap;
};
} // namespace

TEST_F(EditImpulsesTest, OneSelectedObjectShowsItsIncomingAndOutgoingImpulsesOnColouredPlates)
{
  Find(1)->m_lImpulses.push_back(CImpulse{99, "onhit", "enable"}); // aims at nothing: no label
  m_Font.m_lRuns.clear();
  Select({1});
  ASSERT_EQ(Labels().size(), 3u);
  struct CExpected
  {
    int32_t m_iSource, m_iTarget, m_iIndex;
    bool m_bOutgoing;
    const char* m_pText;
  };
  // Incoming impulses come first, then the outgoing ones in list order. The index is the place in
  // the source's own list, so the label of object 4 has 0 although object 1 is selected. The flag
  // for a target on the left is false throughout, as 4 lies left of 1 and both 2 and 3 lie right
  // of it.
  const CExpected expected[] = {
      {4, 1, 0, false, "OnHit Disable"},
      {1, 2, 0, true, "OnHit Enable"},
      {1, 3, 1, true, "OnHit Show"},
  };
  for (size_t i = 0; i < Labels().size(); ++i)
  {
    const CEdit::CImpulseLabel& label = Labels()[i];
    EXPECT_EQ(label.m_pSource, Find(expected[i].m_iSource)) << i;
    EXPECT_EQ(label.m_pTarget, Find(expected[i].m_iTarget)) << i;
    EXPECT_EQ(label.m_iImpulseIndex, expected[i].m_iIndex) << i;
    EXPECT_EQ(label.m_bOutgoing, expected[i].m_bOutgoing) << i;
    EXPECT_FALSE(label.m_bTargetLeft) << i;
  }
  EXPECT_EQ(DrawnText(), "OnHit Disable OnHit Enable OnHit Show");

  // Plates: the text's width and 10, one line high; the text white.
  const CEdit::CImpulseLabel& label = Labels()[1];
  // OnHit is four letters of 10 and an i of 3, which makes 43, and the 10 of padding gives 53.
  // Enable is 60 and 10.
  EXPECT_EQ(label.m_OutputLabel.m_iWidth, 53) << "the test font's advances: 10 a letter, 3 an i";
  EXPECT_EQ(label.m_OutputLabel.m_iHeight, 20);
  EXPECT_EQ(label.m_InputLabel.m_iWidth, 70);
  EXPECT_EQ(label.m_OutputLabel.GetPixel(0, 5), kLocalOutput);
  EXPECT_EQ(label.m_OutputLabel.GetPixel(30, 5), 0xFFFFFFFFu);
  EXPECT_EQ(label.m_InputLabel.GetPixel(0, 5), kInput);

  // Every end object is marked, once, while shown.
  EXPECT_EQ(m_Edit.m_lRelatedMarks, (std::vector<int32_t>{4, 1, 2, 3}));
  // The marks above follow the labels, source before target, with repeats left out: 4 and 1 from
  // the first label, then 2, then 3.
  for (int32_t id : {1, 2, 3, 4})
    EXPECT_TRUE(Find(id)->m_uRuntimeFlags & kObjectFlagEditMarked) << id;
  EXPECT_FALSE(Find(5)->m_uRuntimeFlags & kObjectFlagEditMarked);
  Select({1, 2});
  EXPECT_TRUE(Labels().empty()) << "two selected objects show none";
  EXPECT_TRUE(m_Edit.m_lRelatedMarks.empty());
  EXPECT_FALSE(Find(2)->m_uRuntimeFlags & kObjectFlagEditMarked) << "the marks go with the labels";
  Select({5});
  EXPECT_TRUE(Labels().empty());
}

// An impulse of an object to itself is one label (outgoing), not a second
// one stacked on it.
TEST_F(EditImpulsesTest, AnImpulseToItselfIsOneLabel)
{
  Find(1)->m_lImpulses.push_back(CImpulse{1, "ondepleted", "reset"});
  Select({1});
  int selfLabels = 0;
  for (const CEdit::CImpulseLabel& label : Labels())
    if (label.m_pSource == Find(1) && label.m_pTarget == Find(1))
    {
      ++selfLabels;
      EXPECT_TRUE(label.m_bOutgoing);
      EXPECT_EQ(label.m_iImpulseIndex, static_cast<int32_t>(Find(1)->m_lImpulses.size()) - 1);
    }
  EXPECT_EQ(selfLabels, 1);
  // Three labels come from the loaded level and one from the added impulse; a self impulse found
  // from both directions would make five.
  EXPECT_EQ(Labels().size(), 4u);
}

TEST_F(EditImpulsesTest, LabelsSharingAnObjectStackByTheHeightOfTheirOtherEnd)
{
  Select({1});
  ASSERT_EQ(Labels().size(), 3u);
  // PlaceImpulseLabels writes the positions into the existing labels, so these references stay
  // good until the list is rebuilt or cleared.
  const CEdit::CImpulseLabel& incoming = Labels()[0];
  const CEdit::CImpulseLabel& toUpper = Labels()[1];
  const CEdit::CImpulseLabel& toLower = Labels()[2];
  // Stack values are counted in half steps around the outline point, with positive values going
  // up. Two plates get 1 and -1; with plates 20 high a step is 22, so they stand 11 above and 11
  // below the point. A plate alone gets 0 and sits on it.
  EXPECT_EQ(toLower.m_iOutputStack, -1) << "the lower end first";
  EXPECT_EQ(toUpper.m_iOutputStack, 1);
  EXPECT_EQ(incoming.m_iInputStack, 0) << "alone on its side of object 1";
  EXPECT_EQ(toUpper.m_iInputStack, 0);

  // The editor's view is in screen pixels: a position is world x zoom - view, here world x 0.5 -
  // (100, 50). The plates keep their pixel size at this zoom.
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_bEditorActive = true;
  camera.m_EditorView = CVector3{100.0f, 50.0f, 0.5f};
  camera.m_fEditorZoom = 0.5f;
  m_Edit.PlaceImpulseLabels();
  const CIntPoint right = Find(1)->GetEditOutlinePoint(CVector2{1.0f, 0.0f});
  const float plate = static_cast<float>(toUpper.m_OutputLabel.m_iHeight);
  EXPECT_FLOAT_EQ(toUpper.m_fOutputX, static_cast<float>(right.x) * 0.5f - 100.0f) << "on the side of the target";
  EXPECT_FLOAT_EQ(toLower.m_fOutputX, toUpper.m_fOutputX);
  EXPECT_FLOAT_EQ(toLower.m_fOutputY - toUpper.m_fOutputY, plate + 2.0f) << "stacked a plate and 2 apart";
  EXPECT_FLOAT_EQ((toLower.m_fOutputY + toUpper.m_fOutputY) * 0.5f, static_cast<float>(right.y) * 0.5f - 50.0f);
  const CIntPoint left = Find(2)->GetEditOutlinePoint(CVector2{-1.0f, 0.0f});
  EXPECT_FLOAT_EQ(toUpper.m_fInputX, static_cast<float>(left.x) * 0.5f - 100.0f);
  // A plate ends in a tip half its height long, of which 2 pixels are left out here. For the 53
  // wide output plate the end is 53 + 10 - 2 = 61 pixels from its anchor, and the middle spot lies
  // halfway across the gap to the input plate's end.
  const float outputEnd =
      toUpper.m_fOutputX + static_cast<float>(toUpper.m_OutputLabel.m_iWidth) + plate * 0.5f - 2.0f;
  const float inputEnd =
      toUpper.m_fInputX - (static_cast<float>(toUpper.m_InputLabel.m_iWidth) + plate * 0.5f - 2.0f);
  EXPECT_FLOAT_EQ(toUpper.m_fMiddleX, (outputEnd + inputEnd) * 0.5f);
  EXPECT_FLOAT_EQ(toUpper.m_fMiddleY, (toUpper.m_fOutputY + toUpper.m_fInputY) * 0.5f);
  EXPECT_LT(incoming.m_fInputX, static_cast<float>(Find(1)->m_iX) * 0.5f - 100.0f) << "facing its source on the left";
}

TEST_F(EditImpulsesTest, NamesAreTitleCasedAndARailNodeNamesItsPassByDirection)
{
  struct CCase
  {
    int32_t m_iSource;
    const char* m_pOutput;
    const char* m_pInput;
    const char* m_pShown;
  };
  // Underscores become blanks and words get capitals. A leading "on" is set apart in an output,
  // OnHit, but not in an input, where onoff becomes Onoff. The fwd and bwd suffixes turn into a
  // screen direction just for a rail node's pass: node 24 has no neighbour and points up, while
  // node 22 heads down, so its backward pass is the one shown as Up.
  const CCase cases[] = {
      {1, "onhit", "set_on", "OnHit Set On"},
      {1, "onpass_fwd", "onoff", "OnPass Fwd Onoff"},
      {1, "count_reached", "enable", "Count Reached Enable"},
      {24, "onpass_fwd", "enable", "OnPass Up Enable"},     // a lone node points up
      {22, "onpass_bwd", "enable", "OnPass Up Enable"},     // the entrance lies below
      {24, "onpass", "enable", "OnPass Enable"},
  };
  const auto* entered = dynamic_cast<const CObject_RailNode*>(Find(22));
  ASSERT_NE(entered, nullptr);
  ASSERT_GT(entered->GetDirection().y, 0.5f) << "the ball leaves node 22 downwards, through its entrance";
  for (const CCase& c : cases)
  {
    m_Font.m_lRuns.clear();
    // AddImpulseLabel appends, so the list is emptied for each row.
    Labels().clear();
    m_Edit.AddImpulseLabel(Find(c.m_iSource), c.m_pOutput, Find(2), c.m_pInput, 0, true);
    EXPECT_EQ(DrawnText(), c.m_pShown) << c.m_pOutput;
  }
  m_Edit.m_pUIFont = nullptr;
  Labels().clear();
  m_Edit.AddImpulseLabel(Find(1), "onhit", Find(2), "enable", 0, true);
  ASSERT_EQ(Labels().size(), 1u) << "without a font the label has no plates";
  EXPECT_FALSE(Labels()[0].m_OutputLabel.IsCreated());
}

TEST_F(EditImpulsesTest, WorldMapImpulsesReachTheLevelsAreaAndItsTriggerAndQuestObjects)
{
  AttachWorldMap();
  // An object of the level aims at area 41 of the world map.
  Find(3)->m_lImpulses.push_back(CImpulse{41 | kMap, "onhit", "enable"});
  struct CLabel
  {
    int32_t m_iSource, m_iTarget; // with kMap for the world map's areas
    bool m_bOutgoing;
  };
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iSelected;
    std::vector<CLabel> m_lLabels;
    const char* m_pShown;
  };
  // The outgoing flag is true for the labels whose source is a map area, even when the selected
  // object is the target, as with 41 to 5. Only the impulse of object 3 is incoming.
  const CCase cases[] = {
      {"a level trigger", 5, {{41 | kMap, 5, true}}, "OnTrigger Door Open"},
      {"a quest", 6, {{41 | kMap, 6, true}}, "OnFound Quest Enable Find Key"},
      {"the level's own area",
       40 | kMap,
       {{40 | kMap, 3, true}, {41 | kMap, 40 | kMap, true}, {41 | kMap, 40 | kMap, true}},
       "OnEnter Enable OnFound Quest Enable Find Key OnX Show"},
      {"another area", 41 | kMap, {{3, 41 | kMap, false}, {42 | kMap, 41 | kMap, true}}, "OnHit Enable OnY Show"},
  };
  for (const CCase& c : cases)
  {
    m_Font.m_lRuns.clear();
    Select({c.m_iSelected});
    ASSERT_EQ(Labels().size(), c.m_lLabels.size()) << c.m_pWhat;
    EXPECT_EQ(DrawnText(), c.m_pShown) << c.m_pWhat;
    for (size_t i = 0; i < Labels().size(); ++i)
    {
      const CEdit::CImpulseLabel& label = Labels()[i];
      EXPECT_EQ(label.m_pSource, CEditSelection::Resolve(c.m_lLabels[i].m_iSource, Level())) << c.m_pWhat << i;
      EXPECT_EQ(label.m_pTarget, CEditSelection::Resolve(c.m_lLabels[i].m_iTarget, Level())) << c.m_pWhat << i;
      EXPECT_EQ(label.m_bOutgoing, c.m_lLabels[i].m_bOutgoing) << c.m_pWhat << i;
      // Labels from an area's outgoing list carry -1 instead of an index into m_lImpulses, and a
      // pair with -1 has no delete spot for HitTestImpulseLabels to find.
      EXPECT_EQ(label.m_iImpulseIndex, c.m_lLabels[i].m_bOutgoing ? -1 : 0) << c.m_pWhat << i;
      EXPECT_EQ(label.m_OutputLabel.GetPixel(0, 5), kOtherOutput) << "the world map is not the current level";
    }
  }
  // The level's centre (0, 0) lies at area 40's place (5000, 0) on the map.
  Level().m_iMinX = Level().m_iMinY = -500;
  Level().m_iMaxX = Level().m_iMaxY = 500;
  // The selection is made again because the new bounds move the level's centre, and the side on
  // which a label's target lies is decided when the labels are built. Object 3 at x 200 then
  // counts as 5200 on the map, right of area 40 at 5000, while area 41 at 9000 has its target to
  // the left.
  Select({40 | kMap});
  EXPECT_EQ(m_Edit.m_lRelatedMarks, (std::vector<int32_t>{40 | kMap, 3, 41 | kMap}));
  EXPECT_TRUE(CEditSelection::Resolve(41 | kMap, Level())->m_uRuntimeFlags & kObjectFlagEditMarked);
  const CEdit::CImpulseLabel& toObject = Labels()[0];
  EXPECT_FALSE(toObject.m_bTargetLeft) << "object 3 lies right of the level's centre, where the area is";
  EXPECT_TRUE(Labels()[1].m_bTargetLeft) << "area 41 lies right of area 40";
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_bEditorActive = true;
  camera.m_EditorView = CVector3{0.0f, 0.0f, 1.0f};
  camera.m_fEditorZoom = 1.0f;
  m_Edit.PlaceImpulseLabels();
  const CIntPoint outline = toObject.m_pSource->GetEditOutlinePoint(CVector2{1.0f, 0.0f});
  EXPECT_FLOAT_EQ(toObject.m_fOutputX, static_cast<float>(outline.x - 5000)) << "drawn in the level's coordinates";
}

TEST_F(EditImpulsesTest, PastingImpulsesReplacesEachSelectedListAndUndoesInOneStep)
{
  m_Edit.m_Selection.SelectOnly(1, Level());
  m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
  ASSERT_EQ(m_Edit.m_Clipboard.m_lObjects.size(), 1u);
  // An impulse aimed outside the level keeps its output.
  m_Edit.m_Clipboard.m_lObjects[0]->m_lImpulses.push_back(CImpulse{40 | kMap, "onhit", "show"});
  // The first listed output is the one that takes the place of an output the receiving kind does
  // not know, so the expected lists below depend on it being onpress.
  std::vector<std::string> outputs;
  Find(30)->ListOutputs(outputs);
  ASSERT_FALSE(outputs.empty());
  ASSERT_EQ(outputs[0], "onpress");

  const std::string loaded = ObjectsJson();
  const size_t changes = Level().m_Undo.m_lChanges.size();
  const size_t steps = Level().m_Undo.m_lSteps.size();
  // The vector is a temporary that dies at the end of this statement, so its data pointer is good
  // for this one call.
  m_Edit.m_Selection.SelectList(std::vector<int32_t>{30, 31, 32, 2}.data(), 4, Level());
  m_Edit.PasteImpulses();
  for (int32_t id : {30, 31, 32})
    EXPECT_EQ(Impulses(*Find(id)), "onpress,enable,2;onpress,show,3;onhit,show,4194344;")
        << "the list replaced, the unknown output renamed: " << id;
  EXPECT_TRUE(Find(2)->m_lImpulses.empty()) << "a kind without outputs is skipped";
  // Three objects change and the fourth is skipped, so there are three modify records in selection
  // order, gathered in a single step. That is what lets one undo bring back the loaded state and
  // one redo the pasted one.
  ASSERT_EQ(Level().m_Undo.m_lChanges.size(), changes + 3);
  for (size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(Level().m_Undo.m_lChanges[changes + i].m_iKind, CUndo::kModify);
    EXPECT_EQ(Level().m_Undo.m_lChanges[changes + i].m_iObjectId, 30 + static_cast<int32_t>(i));
  }
  ASSERT_EQ(Level().m_Undo.m_lSteps.size(), steps + 1);
  EXPECT_EQ(Level().m_Undo.m_lSteps.back().m_sName, "Paste impulses");
  EXPECT_TRUE(m_Edit.m_bRestartPending);
  const std::string pasted = ObjectsJson();

  m_Edit.UndoRedo(true);
  EXPECT_EQ(ObjectsJson(), loaded);
  m_Edit.UndoRedo(false);
  EXPECT_EQ(ObjectsJson(), pasted);

  // Nothing to paste: two copied objects, or one without impulses.
  for (const std::vector<int32_t>& copied : {std::vector<int32_t>{1, 4}, std::vector<int32_t>{2}})
  {
    // The clipboard must hold exactly one object with at least one impulse. Otherwise the paste
    // leaves the objects alone and, just as important, adds no empty step to the undo list.
    m_Edit.m_Selection.SelectList(copied.data(), copied.size(), Level());
    m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
    m_Edit.m_Selection.SelectOnly(30, Level());
    m_Edit.PasteImpulses();
    EXPECT_EQ(ObjectsJson(), pasted) << copied.size();
    EXPECT_EQ(Level().m_Undo.m_lSteps.size(), steps + 1);
  }
}

// Bumper 10 fires at 11, close on its right, and at the far 13 and 14 with
// longer names; 12, close below right, fires at it. Laid out per object,
// the plates at 11 and 12 lie over the bumper's long ones.
constexpr const char* kCrowded = R"({"type": "circle", "id": 10, "pos": "0,0",
    "impulse0": "onx,spawn,11", "impulse1": "onloot_everywhere,reset,13", "impulse2": "onloot_twice,show,14"},
  {"type": "circle", "id": 11, "pos": "184,-25"},
  {"type": "circle", "id": 12, "pos": "200,40", "impulse0": "onhit,spawn,10"},
  {"type": "circle", "id": 13, "pos": "700,-60"},
  {"type": "circle", "id": 14, "pos": "700,60"})";

TEST_F(EditImpulsesTest, LabelsOfNeighboursStepOffEachOtherAndEachAnswersItsOwnPress)
{
  ASSERT_NO_FATAL_FAILURE(Load(kCrowded, "crowded"));
  // SetUp pointed the global at the level loaded there; after this second load it has to name the
  // crowded one.
  g_GameServices.m_pCurrentLevel = &Level();
  Select({10});
  ASSERT_EQ(Labels().size(), 4u);
  CGameCamera& camera = GetGameState().m_Camera;
  camera.m_bEditorActive = true;
  // At zoom 1 this view shifts the level by 300 right and 200 down, which puts bumper 10 at screen
  // (300, 200). The sums with 300 and 200 further down undo this shift.
  camera.m_EditorView = CVector3{-300.0f, -200.0f, 1.0f};
  camera.m_fEditorZoom = 1.0f;
  m_Edit.PlaceImpulseLabels();

  // A label's rectangle as the pointer finds it, and the pair's delete spot.
  struct CRect
  {
    float l, t, r, b;
    bool Intersects(const CRect& o) const { return l < o.r && o.l < r && t < o.b && o.t < b; }
    CIntPoint Centre() const { return CIntPoint{static_cast<int32_t>((l + r) * 0.5f), static_cast<int32_t>((t + b) * 0.5f)}; }
  };
  // The anchor is the plate's end at the object and side gives the direction it extends in. A 40
  // by 20 plate anchored at (100, 100) with side 1 covers x from 100 to 150, the tip of half its
  // height included, and y from 90 to 110.
  auto plate = [](const CImageD3D& image, float x, float y, float side) {
    const float h = static_cast<float>(image.m_iHeight);
    const float reach = side * (static_cast<float>(image.m_iWidth) + h * 0.5f);
    return CRect{std::min(x, x + reach), y - h * 0.5f, std::max(x, x + reach), y + h * 0.5f};
  };
  struct CPart
  {
    CRect m_Rect;
    size_t m_iLabel;
    int32_t m_iPart;
  };
  std::vector<CPart> parts;
  for (size_t i = 0; i < Labels().size(); ++i)
  {
    const CEdit::CImpulseLabel& label = Labels()[i];
    const float side = label.m_bTargetLeft ? -1.0f : 1.0f;
    // The part numbers are those HitTestImpulseLabels reports: 2 for the output plate, 1 for the
    // input plate and 3 for the delete spot. The input plate takes the opposite side, as it
    // reaches back from the target towards the source.
    parts.push_back({plate(label.m_OutputLabel, label.m_fOutputX, label.m_fOutputY, side), i, 2});
    parts.push_back({plate(label.m_InputLabel, label.m_fInputX, label.m_fInputY, -side), i, 1});
    parts.push_back({CRect{label.m_fMiddleX - 16.0f, label.m_fMiddleY - 16.0f, label.m_fMiddleX + 16.0f,
                           label.m_fMiddleY + 16.0f},
                     i, 3});
  }
  for (size_t a = 0; a < parts.size(); ++a)
    for (size_t b = a + 1; b < parts.size(); ++b)
      if (parts[a].m_iPart != 3 && parts[b].m_iPart != 3)
      {
        EXPECT_FALSE(parts[a].m_Rect.Intersects(parts[b].m_Rect))
            << "label " << parts[a].m_iLabel << " part " << parts[a].m_iPart << " lies over label " << parts[b].m_iLabel
            << " part " << parts[b].m_iPart;
      }
  for (const CPart& p : parts)
  {
    int32_t part = 0;
    const CEdit::CImpulseLabel* hit = m_Edit.HitTestImpulseLabels(p.m_Rect.Centre(), part);
    EXPECT_EQ(hit, &Labels()[p.m_iLabel]) << "label " << p.m_iLabel << " part " << p.m_iPart;
    EXPECT_EQ(part, p.m_iPart) << "label " << p.m_iLabel;
  }
  // Each plate keeps its place in the object's stack or steps straight
  // up or down from it, a plate and 2 at a time; a second frame lays out
  // the same.
  bool moved = false;
  for (size_t i = 0; i < Labels().size(); ++i)
  {
    const CEdit::CImpulseLabel& label = Labels()[i];
    const float side = label.m_bTargetLeft ? -1.0f : 1.0f;
    const float step = static_cast<float>(label.m_OutputLabel.m_iHeight) + 2.0f;
    const CIntPoint output = label.m_pSource->GetEditOutlinePoint(CVector2{side, 0.0f});
    const CIntPoint input = label.m_pTarget->GetEditOutlinePoint(CVector2{-side, 0.0f});
    // The bracket is where the plate would stand from its stack alone, and what remains is the
    // step aside. With plates 20 high the terms are whole numbers and multiples of 11, which
    // floats hold exactly, so fmod can be compared with 0; for a step upwards it gives -0, which
    // is equal.
    const float outputShift = label.m_fOutputY - (static_cast<float>(output.y) + 200.0f - label.m_iOutputStack * step * 0.5f);
    const float inputShift = label.m_fInputY - (static_cast<float>(input.y) + 200.0f - label.m_iInputStack * step * 0.5f);
    EXPECT_FLOAT_EQ(label.m_fOutputX, static_cast<float>(output.x) + 300.0f) << i;
    EXPECT_FLOAT_EQ(label.m_fInputX, static_cast<float>(input.x) + 300.0f) << i;
    for (const float shift : {outputShift, inputShift})
    {
      EXPECT_FLOAT_EQ(std::fmod(shift, step), 0.0f) << i;
      moved = moved || shift != 0.0f;
    }
    EXPECT_FLOAT_EQ(label.m_fMiddleY, (label.m_fOutputY + label.m_fInputY) * 0.5f) << "the delete spot follows";
  }
  // Without this check the test would also pass on a level where nothing collides and no plate has
  // to step aside.
  EXPECT_TRUE(moved) << "the fixture has plates on each other";
  std::vector<float> first;
  for (const CEdit::CImpulseLabel& label : Labels())
    first.insert(first.end(), {label.m_fOutputY, label.m_fInputY, label.m_fMiddleX, label.m_fMiddleY});
  // The layout has to start again from the stacks. If it went on from the last frame's positions,
  // plates could drift while the view stands still.
  m_Edit.PlaceImpulseLabels();
  std::vector<float> second;
  for (const CEdit::CImpulseLabel& label : Labels())
    second.insert(second.end(), {label.m_fOutputY, label.m_fInputY, label.m_fMiddleX, label.m_fMiddleY});
  EXPECT_EQ(first, second);
}
