/*
 * Asks editor objects for their tint, draw colour, filter result, selection and focus, then checks
 * two helpers that snap sizes to a grid; nothing is rendered. The object tests share one pattern:
 * put objects in a level, set the object's flags and the view mode, category mask, hovered id or
 * frame number, then compare the answer with a literal. Those inputs live in the fixture's context
 * and edit state and in the global services, so a value set for one table case stays until
 * something overwrites it. That is why the loops assign their inputs anew for each case.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../GameStateTestUtil.h"
#include "../LevelTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectMapArea.h"

namespace
{
// The group named beside each kind matters to the tests: a kind is dimmed or filtered according to
// whether its category bit is in the mask and which view mode is on.
constexpr int32_t kButton = 46;        // a child kind, table elements
constexpr int32_t kThorns = 55;        // a plain table element: disabled is only its flag
constexpr int32_t kCircle = 2;         // collision
constexpr int32_t kTriggerArea = 20;   // logic
constexpr int32_t kBubbleSpawner = 40; // logic
constexpr int32_t kGuideRegion = 100;  // logic
constexpr int32_t kGfx = 113;          // art
constexpr int32_t kGfxBillboard = 114; // art
constexpr Color32 kBackground = 0xFF102030u;

// Takes any input, so that firing an output to it is a plain delivery.
class CTarget : public CObject
{
public:
  bool HandleInput(const char*, uint64_t, uint64_t, CObject*, bool) override { return true; }
};

// Builds an editor session around one edited level. Objects in m_Level count as belonging to the
// edited level; tests that need a foreign object create a second CLevel and pass it to Make.
class ObjectEditTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    // The reset has to come first, because the lines after it fill in the same global services.
    ResetServicesForTest();
    g_GameServices.m_bEditorEnabled = true;
    g_GameServices.m_pEdit = &m_Edit;
    // Lies far beyond the sixty-frame flash, so an object whose last fired frame is -1 is outside
    // it even by plain subtraction: 1000 - (-1) = 1001.
    g_GameServices.m_iFrameNumber = 1000;
    m_Edit.m_pLevel = &m_Level;
    m_Level.m_iActivityState = 9;
    m_Context.m_BackgroundColor = kBackground;
    // Sets the low sixteen bits. The kDrawMask flags that tests add lie outside them: cases that
    // differ just by such a flag expect different colours.
    m_Context.m_uCategoryMask = 0xFFFFu;
  }
  // The global services hold the address of this fixture's m_Edit, and the fixture is destroyed
  // after every test, so the pointer has to be dropped here.
  void TearDown() override { ResetServicesForTest(); }

  // Creates an object of the given kind, gives it the id and adds it to the level's list; a null
  // level means m_Level. The list shares ownership, so the object outlives the returned pointer.
  // Loops that call this repeatedly leave several objects with the same id in the list, which is
  // why tests question the returned object instead of looking it up.
  std::shared_ptr<CObject> Make(int32_t kind, int32_t id, CLevel* level = nullptr)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kind, level ? level : &m_Level);
    object->m_iId = id;
    (level ? level : &m_Level)->m_lObjects.push_back(object);
    return object;
  }

  // Members are destroyed in reverse order, so the level outlives the edit state that points at
  // it.
  CLevel m_Level;
  CEdit m_Edit;
  CDrawContext m_Context;
};
} // namespace

TEST_F(ObjectEditTest, WithTheEditorOffObjectsTakeTheBackgroundAndDrawWhite)
{
  std::shared_ptr<CObject> object = Make(kButton, 7);
  g_GameServices.m_bEditorEnabled = false;
  struct Case
  {
    const char* state;
    uint32_t flags;
    int32_t disabled;
    int32_t lastFired;
  };
  // Each state gives a different answer while the editor is on. The last one fired at frame 990,
  // ten frames before the fixture's 1000, and so would still be flashing.
  const Case cases[] = {
    {"plain", 0, 0, -1},
    {"selected", kObjectFlagEditSelected, 0, -1},
    {"hidden", kObjectFlagHidden, 0, -1},
    {"warning", kObjectFlagEditWarning, 0, -1},
    {"disabled and fired", 0, 1, 990},
  };
  // Matches the object's own id, so hover and focus would also apply if the editor were on.
  m_Edit.m_iHoveredId = 7;
  for (int32_t mode : {0, 2, 3})
  {
    m_Context.m_iViewMode = mode;
    for (const Case& c : cases)
    {
      SCOPED_TRACE(testing::Message() << c.state << " in view mode " << mode);
      object->m_uRuntimeFlags = c.flags;
      object->m_iDisabled = c.disabled;
      object->m_iLastFiredFrame = c.lastFired;
      EXPECT_EQ(object->GetEditColor(m_Context), kBackground);
      EXPECT_EQ(object->GetEditDrawColor(m_Context, 0), 0xFFFFFFFFu);
      // Even a colour passed in explicitly gives way to white.
      EXPECT_EQ(object->GetEditDrawColor(m_Context, 0xA0FF4040u), 0xFFFFFFFFu);
      EXPECT_FALSE(object->IsEditSelected());
      EXPECT_FALSE(object->IsEditFocused());
    }
  }
}

TEST_F(ObjectEditTest, FiringAnOutputFlashesTheObjectForSixtyFrames)
{
  std::shared_ptr<CObject> sender = Make(kThorns, 1);
  // CTarget is not made through a kind number, so the id, level and list entry that Make and
  // CreateObjectById normally provide are filled in by hand.
  auto shared = std::make_shared<CTarget>();
  CTarget& target = *shared;
  target.m_iId = 2;
  target.m_pLevel = &m_Level;
  m_Level.m_lObjects.push_back(shared);
  // The first field is the id of the target, the second the output that sets the impulse off.
  // Without a matching impulse the firing would not be recorded, as the quiet object at the end
  // shows.
  sender->m_lImpulses.push_back(CImpulse{2, "onpress", "open"});
  m_Context.m_iViewMode = 2;
  EXPECT_EQ(sender->GetEditColor(m_Context), 0xA0404040u) << "before it fired";
  g_GameServices.m_iFrameNumber = 100;
  sender->FireOutput("onpress", 0, 0, nullptr);
  struct Case
  {
    int32_t frame;
    bool disabled;
    uint32_t mask;
    Color32 colour;
  };
  // Fired at frame 100, the flash covers 100 to 159 and is over at 160, when 60 frames have
  // passed. Disabling scales all four flash channels by 0.6, rounded: 0xA0 to 0x60 (160 to 96),
  // 0x62 to 0x3B (98 to 59), 0x32 to 0x1E, 0x7B to 0x4A. The normal tint instead loses alpha
  // alone, 0xA0 to 0x40.
  const Case cases[] = {
    {100, false, 0xFFFFu, 0xA062327Bu},
    {159, false, 0xFFFFu, 0xA062327Bu},
    {160, false, 0xFFFFu, 0xA0404040u},
    {159, true, 0xFFFFu, 0x603B1E4Au},
    {160, true, 0xFFFFu, 0x40404040u},
    // With the draw-mode flag a disabled object is not dimmed.
    {159, true, 0xFFFFu | kDrawMaskDrawModeFlag, 0xA062327Bu},
    {160, true, 0xFFFFu | kDrawMaskDrawModeFlag, 0xA0404040u},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << (c.disabled ? " disabled" : ""));
    g_GameServices.m_iFrameNumber = c.frame;
    sender->m_iDisabled = c.disabled;
    m_Context.m_uCategoryMask = c.mask;
    EXPECT_EQ(sender->GetEditColor(m_Context), c.colour);
  }
  // An output without impulses does not count as fired.
  std::shared_ptr<CObject> quiet = Make(kButton, 3);
  quiet->FireOutput("onpress", 0, 0, nullptr);
  EXPECT_EQ(quiet->m_iLastFiredFrame, -1);
}

TEST_F(ObjectEditTest, EditColoursFollowTheFirstRuleThatApplies)
{
  CLevel other;
  // Objects of a foreign level are hovered through the id of that level's map area, not their own:
  // 33 with the map bit tints them, 34 with the map bit does not.
  CObject_Map_Area area;
  area.m_iId = 33;
  other.m_pMapArea = &area;
  struct Case
  {
    const char* name;
    int32_t kind;
    bool otherLevel;
    int32_t mode;
    uint32_t mask;
    uint32_t flags;
    // Every object in the table gets id 5, so 5 hovers it directly and -1 hovers nothing.
    int32_t hovered;
    bool soundBinding;
    Color32 colour;
  };
  const uint32_t all = 0xFFFFu;
  // Several cases meet two conditions at once to pin down which rule wins: all white beats
  // selected, selected beats hovered (id 5 is the object itself), and a warning beats hidden. When
  // adding a rule, add a case that overlaps its neighbours, or its place in the order goes
  // untested.
  const Case cases[] = {
    {"all white", kButton, false, 2, all | kDrawMaskAllWhite, kObjectFlagEditSelected, -1, false, 0xFFFFFFFFu},
    {"selected", kButton, false, 2, all, kObjectFlagEditSelected, 5, false, 0xFFE98256u},
    {"hovered", kButton, false, 1, all, 0, 5, false, 0xFF856C61u},
    {"hovered area of another level", kButton, true, 1, all, 0, 33 | kObjectIdMapLevel, false, 0xFF856C61u},
    {"hover of another area", kButton, true, 1, all, 0, 34 | kObjectIdMapLevel, false, kBackground},
    {"marked outside the mask", kButton, false, 2, kObjectCategory_Art, kObjectFlagEditMarked, -1, false, 0x40404040u},
    {"bubble spawner in mode 3", kBubbleSpawner, false, 3, all, 0, -1, false, 0x40404040u},
    {"collision in mode 3", kCircle, false, 3, all, 0, -1, false, 0xA0404040u},
    {"guide region in mode 8", kGuideRegion, false, 8, all, 0, -1, false, 0xA0404040u},
    {"sound binding in mode 8", kButton, false, 8, all, 0, -1, true, 0xA0404040u},
    {"sound binding in mode 6", kButton, false, 6, all, 0, -1, true, 0x40404040u},
    {"table element in mode 8", kButton, false, 8, all, 0, -1, false, 0x40404040u},
    {"logic in mode 6", kTriggerArea, false, 6, all, 0, -1, false, 0xA0404040u},
    {"billboard in mode 6", kGfxBillboard, false, 6, all, 0, -1, false, 0xA0404040u},
    {"table element in mode 3", kButton, false, 3, all, 0, -1, false, 0x40404040u},
    {"warning in mode 1", kButton, false, 1, all, kObjectFlagEditWarning | kObjectFlagHidden, -1, false, 0xA0FF4040u},
    {"hidden in mode 1", kButton, false, 1, all, kObjectFlagHidden, -1, false, 0x40404040u},
    {"art filter in mode 0", kButton, false, 0, all | kDrawMaskArtFilter, 0, -1, false, 0x40404040u},
    {"art kind without content warns", kGfx, false, 0, all | kDrawMaskArtFilter, 0, -1, false, 0xA0FF4040u},
    {"mode 4", kButton, false, 4, all, 0, -1, false, 0xA0404040u},
    {"mode 0", kButton, false, 0, all, 0, -1, false, kBackground},
    {"warning in mode 2", kButton, false, 2, all, kObjectFlagEditWarning, -1, false, 0xA0FF4040u},
    {"hidden in mode 2", kButton, false, 2, all, kObjectFlagHidden, -1, false, 0x40404040u},
    {"another level in mode 2", kButton, true, 2, all, 0, -1, false, 0x805F5F5Fu},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::shared_ptr<CObject> object = Make(c.kind, 5, c.otherLevel ? &other : nullptr);
    object->m_uRuntimeFlags = c.flags;
    // A binding lifts a table element out of the dimmed tint in mode 8 but not in mode 6; the
    // cases with and without it show both.
    if (c.soundBinding)
      object->m_lSoundBindings.push_back(CSoundBinding{"onpress", "Play_Press"});
    m_Context.m_iViewMode = c.mode;
    m_Context.m_uCategoryMask = c.mask;
    m_Edit.m_iHoveredId = c.hovered;
    EXPECT_EQ(object->GetEditColor(m_Context), c.colour) << std::hex << object->GetEditColor(m_Context);
  }
  {
    SCOPED_TRACE("art kind with content under the art filter");
    std::shared_ptr<CObject> art = Make(kGfx, 5, nullptr);
    auto& item = static_cast<CObject_Gfx&>(*art).m_Gfx;
    item.m_spImage = std::make_shared<CImagePackedRes>();
    // One tile is enough to count as content. Mode and mask equal those of the case that warned,
    // so the image alone turns the warning into the background colour.
    item.m_spImage->m_Image.m_lTiles.resize(1);
    m_Context.m_iViewMode = 0;
    m_Context.m_uCategoryMask = all | kDrawMaskArtFilter;
    m_Edit.m_iHoveredId = -1;
    EXPECT_EQ(art->GetEditColor(m_Context), kBackground);
  }
  // With a level waiting for activation every level's objects get the
  // edited level's colours.
  g_GameServices.m_bLevelAwaitingActivation = true;
  // The same set-up as the table's last case, which gave 0x805F5F5F; only the waiting level
  // differs.
  m_Context.m_iViewMode = 2;
  m_Context.m_uCategoryMask = all;
  m_Edit.m_iHoveredId = -1;
  EXPECT_EQ(Make(kButton, 6, &other)->GetEditColor(m_Context), 0xA0404040u);
}

TEST_F(ObjectEditTest, AMapLevelObjectIsHoveredByItsOwnIdUnderTheMapBit)
{
  CLevel map;
  CLevel current;
  current.m_spMapLevel = Borrow(&map);
  g_GameServices.m_pCurrentLevel = &current;
  std::shared_ptr<CObject> onMap = Make(kButton, 12, &map);
  m_Context.m_iViewMode = 1;
  // No map area is involved here: an object on the current level's map level is matched by its own
  // id, 12, combined with the map bit.
  m_Edit.m_iHoveredId = 12 | kObjectIdMapLevel;
  EXPECT_EQ(onMap->GetEditColor(m_Context), 0xFF856C61u);
  m_Edit.m_iHoveredId = 12;
  EXPECT_NE(onMap->GetEditColor(m_Context), 0xFF856C61u) << "an id without the map bit names the edited level";
}

TEST_F(ObjectEditTest, DrawColoursTurnTheQuietTintsWhite)
{
  std::shared_ptr<CObject> object = Make(kButton, 5);
  struct Case
  {
    const char* name;
    int32_t mode;
    uint32_t mask;
    uint32_t flags;
    Color32 given;
    Color32 colour;
  };
  const uint32_t all = 0xFFFFu;
  // With 0 handed in, the object's own edit colour is the starting point; another value replaces
  // it, yet selection and hiding still override that value. The dimmed and other-level tints turn
  // white in mode 1 but survive in modes 2 and 3 respectively, and the art filter keeps the dimmed
  // tint even in mode 1.
  const Case cases[] = {
    {"selected", 1, all, kObjectFlagEditSelected, 0x12345678u, 0xFFE98256u},
    {"hidden", 1, all, kObjectFlagHidden, 0x12345678u, 0x80FFFFFFu},
    {"background", 0, all, 0, 0, 0xFFFFFFFFu},
    {"normal", 2, all, 0, 0, 0xFFFFFFFFu},
    {"dimmed in mode 1", 1, all, 0, 0x40404040u, 0xFFFFFFFFu},
    {"dimmed under the art filter", 1, all | kDrawMaskArtFilter, 0, 0, 0x40404040u},
    {"dimmed in mode 2", 2, all, 0, 0x40404040u, 0x40404040u},
    {"other level in mode 1", 1, all, 0, 0x805F5F5Fu, 0xFFFFFFFFu},
    {"other level in mode 3", 3, all, 0, 0x805F5F5Fu, 0x805F5F5Fu},
    {"warning", 1, all, kObjectFlagEditWarning, 0, 0xA0FF4040u},
    {"own colour", 1, all, 0, 0xFF00FF00u, 0xFF00FF00u},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    object->m_uRuntimeFlags = c.flags;
    m_Context.m_iViewMode = c.mode;
    m_Context.m_uCategoryMask = c.mask;
    EXPECT_EQ(object->GetEditDrawColor(m_Context, c.given), c.colour)
      << std::hex << object->GetEditDrawColor(m_Context, c.given);
  }
  // The hover tint handed in for an object that is not hovered is reported.
  object->m_uRuntimeFlags = 0;
  // Cleared so that the count below sees this one call. The call is not repeated in a failure
  // message as in the loop above, since a second call could add a second report.
  LogTailClear();
  EXPECT_EQ(object->GetEditDrawColor(m_Context, 0xFF856C61u), 0xFFF4C1ABu);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Object:978"), 1) << LogTail();
  m_Edit.m_iHoveredId = 5;
  EXPECT_EQ(object->GetEditDrawColor(m_Context, 0), 0xFF856C61u);
}

TEST_F(ObjectEditTest, ViewFilterLetsSelectedObjectsOfOtherLevelsPassOnlyByCategory)
{
  CLevel other;
  CObject_Map_Area area;
  area.m_iId = 40;
  other.m_pMapArea = &area;
  std::shared_ptr<CObject> here = Make(kButton, 1);
  std::shared_ptr<CObject> there = Make(kButton, 1, &other);
  // Both objects have id 1, so the entry can reach the foreign one only through its map area, 40.
  // That object carries no selected flag of its own.
  m_Edit.m_Selection.m_lSelected = {40 | kObjectIdMapLevel};
  here->m_uRuntimeFlags = kObjectFlagEditSelected | kObjectFlagHidden;
  there->m_uRuntimeFlags = kObjectFlagHidden;
  ASSERT_TRUE(there->IsEditSelected()) << "selected through its level's map area";
  // A button is a table element, so this mask excludes both objects; only the selection flag in
  // the edited level gets past it.
  m_Context.m_uCategoryMask = kObjectCategory_Art;
  EXPECT_TRUE(here->PassesViewFilter(m_Context)) << "selected in the edited level: always";
  EXPECT_FALSE(there->PassesViewFilter(m_Context));
  m_Context.m_uCategoryMask = kObjectCategory_TableElements;
  EXPECT_TRUE(there->PassesViewFilter(m_Context));
}

TEST_F(ObjectEditTest, HiddenObjectsPassOnlyInModesTwoAndThreeOrAsArtUnderTheFilter)
{
  struct Case
  {
    int32_t kind;
    int32_t mode;
    uint32_t mask;
    bool passes;
  };
  // A hidden object needs its category in the mask in every case that passes. Beyond that it needs
  // mode 2 or 3, or, in mode 0, the art filter together with an art kind.
  const Case cases[] = {
    {kButton, 0, kObjectCategory_TableElements, false},
    {kButton, 1, kObjectCategory_TableElements, false},
    {kButton, 2, kObjectCategory_TableElements, true},
    {kButton, 3, kObjectCategory_TableElements, true},
    {kButton, 2, kObjectCategory_Art, false},
    {kButton, 0, kObjectCategory_TableElements | kDrawMaskArtFilter, false},
    {kGfx, 0, kObjectCategory_Art | kDrawMaskArtFilter, true},
    {kGfx, 0, kObjectCategory_Art, false},
    {kGfx, 0, kObjectCategory_Logic | kDrawMaskArtFilter, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.mode << " mask " << std::hex << c.mask);
    std::shared_ptr<CObject> object = Make(c.kind, 9);
    object->Hide();
    m_Context.m_iViewMode = c.mode;
    m_Context.m_uCategoryMask = c.mask;
    EXPECT_EQ(object->PassesViewFilter(m_Context), c.passes);
    // The mark overrides each refusal in the table, including a button under an art-only mask.
    object->m_uRuntimeFlags |= kObjectFlagEditMarked;
    EXPECT_EQ(object->PassesViewFilter(m_Context), true) << "marked in the edited level";
  }
}

TEST_F(ObjectEditTest, SelectionAndFocusFollowTheEditor)
{
  std::shared_ptr<CObject> parent = Make(kCircle, 1);
  std::shared_ptr<CObject> button = Make(kButton, 2);
  auto* child = dynamic_cast<CObject_Child*>(button.get());
  ASSERT_NE(child, nullptr);
  child->m_pParent = parent.get();
  EXPECT_FALSE(child->IsEditSelected());
  parent->m_uRuntimeFlags |= kObjectFlagEditSelected;
  EXPECT_TRUE(child->IsEditSelected()) << "a child counts as selected with its parent";
  // A loop of parents ends.
  std::shared_ptr<CObject> other = Make(kButton, 3);
  auto* loop = dynamic_cast<CObject_Child*>(other.get());
  // Builds the cycle child, loop, child with neither object flagged, so the walk up the parents
  // has to stop by itself and answer false. The links are undone afterwards because the focus
  // checks reuse these objects.
  loop->m_pParent = child;
  child->m_pParent = loop;
  EXPECT_FALSE(loop->IsEditSelected());
  child->m_pParent = parent.get();
  loop->m_pParent = nullptr;

  // Focus: the hovered object, or the selected one when one is selected.
  m_Edit.m_iHoveredId = 3;
  EXPECT_TRUE(other->IsEditFocused());
  EXPECT_FALSE(parent->IsEditFocused()) << "nothing is selected in the lists";
  // The hovered id is still 3, so hover and a single selection can each focus an object at the
  // same time. With two ids in the list neither is focused through it, but the second list is
  // judged separately and focuses object 1 again.
  m_Edit.m_Selection.m_lSelected = {1};
  EXPECT_TRUE(parent->IsEditFocused());
  m_Edit.m_Selection.m_lSelected = {1, 2};
  EXPECT_FALSE(parent->IsEditFocused());
  m_Edit.m_SecondSelection.m_lSelected = {1};
  EXPECT_TRUE(parent->IsEditFocused());
  m_Edit.m_iHoveredId = 3 | kObjectIdMapLevel;
  EXPECT_FALSE(other->IsEditFocused()) << "a map-level hover is no focus here";
  // Objects of another level are never focused.
  CLevel elsewhere;
  // Shares id 1 with the object in both selection lists, so a comparison by id alone would wrongly
  // focus it.
  std::shared_ptr<CObject> away = Make(kCircle, 1, &elsewhere);
  away->m_uRuntimeFlags |= kObjectFlagEditSelected;
  EXPECT_FALSE(away->IsEditFocused());
  EXPECT_FALSE(away->IsEditSelected()) << "its own flag counts only in the edited level";
}

TEST_F(ObjectEditTest, SizesSnapToTheGridWithAtLeastFourSteps)
{
  struct Case
  {
    CIntPair size;
    int32_t grid;
    CIntPair min4;
  };
  // Each side is rounded to whole steps, then raised to at least four. 105 on grid 10 is 10.5
  // steps, giving 11 and 110; 8 is one step, raised to 40; -30 on grid 8 ends at the minimum 32;
  // 300 is 37.5 steps, giving 38 and 304. A zero grid must not cause a division by zero.
  const Case cases[] = {
    {{100, 100}, 16, {96, 96}}, {{105, 8}, 10, {110, 40}}, {{-30, 300}, 8, {32, 304}}, {{0, 0}, 0, {0, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y << " grid " << c.grid);
    const CIntPair snapped = SnapSizeToGridMin4(c.size, c.grid);
    EXPECT_EQ(snapped.x, c.min4.x);
    EXPECT_EQ(snapped.y, c.min4.y);
  }
  struct AspectCase
  {
    int32_t width;
    float aspect;
    int32_t grid;
    CIntPair result;
  };
  // The height comes from the width after snapping: 50 becomes 64, and 64 / 1 gives 64, where 50
  // itself would round to 48. The four-step minimum applies to the width alone, since a height of
  // 32 on grid 16 is just two steps.
  const AspectCase aspects[] = {
    {100, 2.0f, 16, {96, 48}},   // 96 / 2 = 48, on the grid
    {100, 3.0f, 16, {96, 32}},   // 32
    {50, 1.0f, 16, {64, 64}},    // at least four steps
    {200, 0.5f, 10, {200, 400}},
    {100, 1.5f, 10, {100, 70}},  // 66.67 -> 67 -> 70
    {130, 4.0f, 1, {130, 33}},   // 32.5 rounds away from zero
  };
  for (const AspectCase& c : aspects)
  {
    SCOPED_TRACE(testing::Message() << c.width << " aspect " << c.aspect);
    // The height of 999 is a decoy: the result depends on width, aspect and grid, so it must not
    // show up in any answer.
    const CIntPair snapped = SnapSizeToGridAspect(CIntPair{c.width, 999}, c.aspect, c.grid);
    EXPECT_EQ(snapped.x, c.result.x);
    EXPECT_EQ(snapped.y, c.result.y);
  }
  // A zero aspect is refused with a report instead of a division by zero.
  LogTailClear();
  const CIntPair refused = SnapSizeToGridAspect(CIntPair{100, 50}, 0.0f, 10);
  EXPECT_EQ(refused.x, 100);
  EXPECT_EQ(refused.y, 50);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_ObjectEdit.cpp:"), 1) << LogTail();
}
