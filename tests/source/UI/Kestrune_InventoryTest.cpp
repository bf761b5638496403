// The inventory screen on the board our tool draws, with the real item
// list: when it opens, where each item goes, how the scroll area scrolls and
// shows its arrows, which item an opening picks, and the pad's navigation
// between the items the board places.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../GameStateTestUtil.h"
#include "../HeroTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Input.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ResourceWrappers.h"
#include "UI/Kestrune_Inventory.h"
#include "UI/Kestrune_UI.h"
#include "UI/UI_SystemButton.h"
#include "MapTestUtil.h"
#include "UIDrawTestUtil.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/RenderDef.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr int kWidth = 640, kHeight = 360;
constexpr int32_t kNow = 5000;
// Long enough for the opening fade and the board's "appear".
constexpr int32_t kOpenedFrames = 60;

class InventoryTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    m_bSourceData = g_Renderer.m_bSourceDataMode;
    g_Renderer.m_bSourceDataMode = true;
    ASSERT_TRUE(m_Art.Run());
    GetItemList() = CItemList();
    ClearButtonPrompts();
    g_GameServices.m_iFrameNumber = kNow;
    m_Screen.SetUp(m_Art.m_Handler);
    ASSERT_TRUE(m_Screen.m_spBoard);
  }
  void TearDown() override
  {
    {
      RenderLock lock;
      GetKestruneUI().CUIRoot::Reset();
      m_Screen.ReleaseResources();
    }
    ClearButtonPrompts();
    GetItemList() = CItemList();
    g_GameServices.m_iFrameNumber = 0;
    g_Renderer.m_bSourceDataMode = m_bSourceData;
  }

  static void Give(const std::string& name, int32_t count = 1)
  {
    CItemEntry item;
    item.m_sName = name;
    item.m_iCount = count;
    GetItemList().m_lItems.push_back(item);
  }
  static void GiveMany(int n)
  {
    for (int i = 0; i < n; ++i)
      Give("thing_" + std::to_string(i));
  }

  // The slot of the child's bone, or -1.
  int32_t SlotOf(const CUI_InventoryItem* child) const
  {
    if (!child)
      return -1;
    const int32_t* end = std::end(m_Screen.m_aiSlotBones);
    const int32_t* found = std::find(std::begin(m_Screen.m_aiSlotBones), end, child->m_iSlotBone);
    return found == end ? -1 : static_cast<int32_t>(found - std::begin(m_Screen.m_aiSlotBones));
  }

  // One frame of the screen at the frame number, read back.
  std::vector<uint32_t> Frame(int32_t now)
  {
    g_GameServices.m_iFrameNumber = now;
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF203040u);
    std::vector<CImageD3D*> scratch;
    m_Screen.Render(scratch);
    PopRenderTarget();
    return ReadPixels(target);
  }

  void Press(uint32_t button) { m_Screen.OnButtonDown(button, CInputEvent()); }

  CToolArtScope m_Art{"make_inventory_art"};
  CKestrune_Inventory m_Screen;
  bool m_bSourceData = false;
};

struct CChange
{
  int m_iCount = 0;
  int m_iLeft = kWidth, m_iTop = kHeight, m_iRight = -1, m_iBottom = -1;
};
CChange Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
  CChange change;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (a[static_cast<size_t>(y * kWidth + x)] != b[static_cast<size_t>(y * kWidth + x)])
      {
        ++change.m_iCount;
        change.m_iLeft = std::min(change.m_iLeft, x);
        change.m_iRight = std::max(change.m_iRight, x);
        change.m_iTop = std::min(change.m_iTop, y);
        change.m_iBottom = std::max(change.m_iBottom, y);
      }
  return change;
}
} // namespace

TEST_F(InventoryTest, WithoutItemsOnlyAForcedOpeningOpensTheScreen)
{
  m_Screen.Open(false);
  EXPECT_FALSE(m_Screen.m_bOpen);
  EXPECT_FALSE(m_Screen.IsActive());
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0);

  m_Screen.Open(true);
  EXPECT_TRUE(m_Screen.m_bOpen);
  EXPECT_TRUE(m_Screen.IsActive());
  EXPECT_TRUE(m_Screen.m_lChildren.empty());
  EXPECT_EQ(GetKestruneUI().GetFocus().get(), &m_Screen);
  // Back and the inventory button close it, the map button goes to the map;
  // all three take input only.
  ASSERT_EQ(GetButtonPrompts().m_iCount, 3);
  const int32_t actions[3] = {ACTION_BACK, ACTION_INVENTORY, ACTION_MAP};
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(GetButtonPrompts().m_aButtons[i].m_iAction, actions[i]);
    EXPECT_EQ(GetButtonPrompts().m_aButtons[i].m_iPlacement, SystemButton_InputOnly);
  }
  EXPECT_TRUE(GetButtonPrompts().Fire(ACTION_INVENTORY));
  EXPECT_FALSE(m_Screen.m_bOpen);
  EXPECT_EQ(GetButtonPrompts().m_iCount, 0);
  EXPECT_EQ(GetKestruneUI().GetFocus(), nullptr);
}

// Where each item goes: the first eight fixed-slot names on the right, all
// else three to a row on the left, with the count each shows.
TEST_F(InventoryTest, ItemsTakeTheFixedSlotsWhileThereIsRoomAndTheScrollAreaElse)
{
  struct Row
  {
    const char* m_pName;
    int32_t m_iCount;
    int32_t m_iSlot;
    int32_t m_iShown;
  };
  const std::vector<std::vector<Row>> cases = {
      {{"abilities/map", 1, 3, 1},
       {"bell", 2, 0, 2},
       {"abilities/partyhorn", 1, 4, 1},
       {"abilities/kickback", 1, 8, 1},
       {"abilities/slug_vaccum", 1, 9, 1},
       {"abilities/slug_upgrade", 1, 13, 1},
       {"abilities/dive", 1, 14, 1},
       {"abilities/dive_speed", 1, 18, 1},
       {"abilities/hook", 1, 19, 1},
       // The ninth fixed-slot name finds no room: it shows its count.
       {"wallet", 3, 1, 3},
       {"powerups/powerup", 4, 2, 1},
       {"honeycomb", 5, 5, 5}},
      // The wallet in a fixed slot shows 1.
      {{"wallet", 3, 3, 1}, {"abilities/speed", 2, 4, 2}, {"abilities/postal_badge", 1, 8, 1}},
  };
  for (size_t c = 0; c < cases.size(); ++c)
  {
    SCOPED_TRACE(c);
    GetItemList() = CItemList();
    for (const Row& row : cases[c])
      Give(row.m_pName, row.m_iCount);
    m_Screen.Open(false);
    ASSERT_EQ(m_Screen.m_lChildren.size(), cases[c].size());
    for (size_t i = 0; i < cases[c].size(); ++i)
    {
      SCOPED_TRACE(cases[c][i].m_pName);
      const CUI_InventoryItem* child = m_Screen.FindItemChild(static_cast<int32_t>(i));
      ASSERT_NE(child, nullptr);
      EXPECT_EQ(SlotOf(child), cases[c][i].m_iSlot);
      EXPECT_EQ(child->m_iCount, cases[c][i].m_iShown);
    }
    m_Screen.Close();
  }
}

// Sixteen scroll items scroll by whole rows from 0 to 2 as the pad walks
// down past the last row; twelve do not scroll. The arrows show only where
// there is more to scroll to, and with twelve items there is none.
TEST_F(InventoryTest, SixteenItemsScrollToTheThirdRowAndTwelveShowNoArrow)
{
  GiveMany(12);
  m_Screen.Open(false);
  const int32_t opened = kNow + kOpenedFrames;
  const std::vector<uint32_t> twelve = Frame(opened);
  for (int i = 0; i < 6; ++i)
  {
    Press(kUIButton_Down);
    Frame(opened);
  }
  EXPECT_EQ(m_Screen.m_iScroll, 0);
  EXPECT_EQ(m_Screen.m_iCurrent, 9) << "the last row's first item";
  m_Screen.Close();
  m_Screen.Reset();

  GiveMany(4);
  ASSERT_EQ(GetItemList().m_lItems.size(), 16u);
  g_GameServices.m_iFrameNumber = kNow;
  m_Screen.Open(false);
  EXPECT_EQ(m_Screen.MaxScroll(), 2);
  // The same twelve visible items: only the down arrow is new.
  const CChange down = Compare(twelve, Frame(opened));
  EXPECT_GT(down.m_iCount, 0);
  EXPECT_LT(std::abs((down.m_iLeft + down.m_iRight) / 2 - RoundHalfAway(0.21f * kWidth)), 3);
  EXPECT_LT(std::abs((down.m_iTop + down.m_iBottom) / 2 - RoundHalfAway(0.85f * kHeight)), 3);
  EXPECT_LT(down.m_iRight - down.m_iLeft, 30);

  // Down through the rows: item, item, item, then a scroll, an item, a
  // scroll, an item, and the end.
  struct Step
  {
    int32_t m_iCurrent, m_iScroll;
  };
  const Step steps[] = {{3, 0}, {6, 0}, {9, 0}, {9, 1}, {12, 1}, {12, 2}, {15, 2}, {15, 2}};
  for (const Step& step : steps)
  {
    Press(kUIButton_Down);
    Frame(opened);
    EXPECT_EQ(m_Screen.m_iCurrent, step.m_iCurrent);
    EXPECT_EQ(m_Screen.m_iScroll, step.m_iScroll);
  }
  // At the end only the up arrow shows, at its place.
  ASSERT_NE(m_Screen.FindItemChild(15), nullptr);
  EXPECT_EQ(SlotOf(m_Screen.FindItemChild(15)), 15);
  // Up: items, then a scroll back at the top row.
  const Step back[] = {{12, 2}, {9, 2}, {6, 2}, {6, 1}, {3, 1}, {3, 0}, {0, 0}, {0, 0}};
  for (const Step& step : back)
  {
    Press(kUIButton_Up);
    Frame(opened);
    EXPECT_EQ(m_Screen.m_iCurrent, step.m_iCurrent);
    EXPECT_EQ(m_Screen.m_iScroll, step.m_iScroll);
  }
}

// An item gained less than 480 frames before opening is the current one,
// scrolled into view; the notice makes way. An older notice does not count.
TEST_F(InventoryTest, OpeningRightAfterGainingAnItemSelectsItAndScrollsItIntoView)
{
  struct Row
  {
    const char* m_pName;
    int32_t m_iAge;      // frames since the notice started
    int32_t m_iItem;     // the notice's item
    int32_t m_iCurrent, m_iScroll;
    int32_t m_iSlot;     // of the current item's child
    int32_t m_iNoticeAge; // after the opening
  };
  const Row rows[] = {
      {"just gained", 10, 17, 17, 2, 17, 480 - 5},
      {"in view already", 100, 4, 4, 0, 6, 465},
      {"at the end of its time", 470, 19, 19, 3, 16, 470},
      {"too old", 480, 17, 0, 0, 0, 480},
  };
  GiveMany(20);
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    CItemList& items = GetItemList();
    items.m_iNoticeStart = kNow - row.m_iAge;
    items.m_iNoticeItem = row.m_iItem;
    m_Screen.Open(false);
    EXPECT_EQ(m_Screen.m_iCurrent, row.m_iCurrent);
    EXPECT_EQ(m_Screen.m_iScroll, row.m_iScroll);
    EXPECT_EQ(SlotOf(m_Screen.FindItemChild(row.m_iCurrent)), row.m_iSlot);
    EXPECT_EQ(kNow - items.m_iNoticeStart, row.m_iNoticeAge);
    m_Screen.Close();
  }
}

// The pad walks to the neighbouring item the board places in that
// direction; the one before is remembered for its shrinking pop.
TEST_F(InventoryTest, ThePadWalksBetweenNeighbouringItems)
{
  // Fixed slots 3, 4, 8; scroll slots 0, 1, 2, 5.
  for (const char* name : {"abilities/map", "abilities/partyhorn", "abilities/kickback"})
    Give(name);
  GiveMany(4);
  m_Screen.Open(false);
  const int32_t opened = kNow + kOpenedFrames;
  Frame(opened);
  // The board's slots lie in rows from the top and columns from the left.
  const CUI_InventoryItem* first = m_Screen.FindItemChild(3);
  const CUI_InventoryItem* below = m_Screen.FindItemChild(6);
  const CUI_InventoryItem* fixed = m_Screen.FindItemChild(0);
  ASSERT_TRUE(first && below && fixed);
  EXPECT_LT(first->m_Centre.y, below->m_Centre.y);
  EXPECT_LT(first->m_Centre.x, fixed->m_Centre.x);
  EXPECT_EQ(first->m_Rect.right - first->m_Rect.left, RoundHalfAway(100.0f * kHeight / 1080.0f));

  struct Step
  {
    uint32_t m_uButton;
    int32_t m_iCurrent, m_iPrevious;
  };
  const Step steps[] = {
      {kUIButton_Right, 1, 0}, // the map to the party horn
      {kUIButton_Down, 1, 0},  // nothing below it within the cone
      {kUIButton_Left, 0, 1},  {kUIButton_Down, 2, 0},
      {kUIButton_Left, 5, 2},  // the nearer of the two to the left
      {kUIButton_Left, 4, 5},  {kUIButton_Left, 3, 4},
      {kUIButton_Left, 3, 4}, // the edge
      {kUIButton_Down, 6, 3},  {kUIButton_Up, 3, 6},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.m_uButton);
    g_GameServices.m_iFrameNumber = opened + 1;
    Press(step.m_uButton);
    EXPECT_EQ(m_Screen.m_iCurrent, step.m_iCurrent);
    EXPECT_EQ(m_Screen.m_iPrevious, step.m_iPrevious);
  }
  EXPECT_EQ(m_Screen.m_iChangeFrame, opened + 1);
  EXPECT_EQ(m_Screen.m_iScroll, 0);
}

// The open board is drawn around its place at (0.27, 0.605) of the screen,
// and once it has closed the screen draws nothing and lets go of its items.
TEST_F(InventoryTest, TheBoardIsDrawnAtItsPlaceUntilItHasClosed)
{
  GiveMany(3);
  const std::vector<uint32_t> blank = Frame(kNow);
  m_Screen.Open(false);
  const int32_t opened = kNow + kOpenedFrames;
  const CChange board = Compare(blank, Frame(opened));
  ASSERT_GT(board.m_iCount, 0);
  const float h = static_cast<float>(kHeight);
  // The board is 1.0 x 0.86 package units drawn at 0.7 H a unit; the panel
  // needs the dialog font, which this folder has not.
  EXPECT_NEAR((board.m_iLeft + board.m_iRight) * 0.5f, 0.27f * kWidth, 3.0f);
  EXPECT_NEAR((board.m_iTop + board.m_iBottom) * 0.5f, 0.605f * h, 3.0f);
  EXPECT_NEAR(static_cast<float>(board.m_iRight - board.m_iLeft), 0.7f * h, 8.0f);

  m_Screen.Close();
  EXPECT_TRUE(m_Screen.IsActive()) << "closing";
  g_GameServices.m_iFrameNumber = opened + 3;
  EXPECT_TRUE(m_Screen.IsActive()) << "still closing";
  const std::vector<uint32_t> closed = Frame(opened + kOpenedFrames);
  EXPECT_FALSE(m_Screen.IsActive());
  EXPECT_TRUE(m_Screen.m_lChildren.empty());
  EXPECT_EQ(Compare(blank, closed).m_iCount, 0);
}

// Bo, holding his inventory pose, puts it away when the screen closes; with
// no ball to walk on he goes back inside.
TEST_F(InventoryTest, ClosingEndsBosInventoryPose)
{
  ResetGameStateForTest();
  CKestrune_Bo& hero = GetGameState().m_Hero;
  GiveHeroActions(hero);
  Give("bell");
  m_Screen.Open(false);
  hero.m_iState = CKestrune_Bo::State_Inventory;
  m_Screen.Close();
  EXPECT_TRUE(hero.IsPlaying(CKestrune_Bo::Action_CloseInventory));
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Inside);
  // In any other state he is left alone.
  hero.m_iAction = -1;
  hero.m_iState = CKestrune_Bo::State_Dialogue;
  m_Screen.Open(false);
  m_Screen.Close();
  EXPECT_FALSE(hero.IsPlaying(CKestrune_Bo::Action_CloseInventory));
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Dialogue);
  ResetGameStateForTest();
}

// The map prompt closes the screen and toggles the map when the player owns
// the map.
TEST_F(InventoryTest, TheMapPromptClosesAndTogglesTheMapWithTheMapAbility)
{
  struct Row
  {
    uint32_t m_uMask;
    bool m_bMapOpen, m_bAfter;
  };
  const Row rows[] = {{0, false, false}, {1, false, true}, {1, true, false}, {0, true, true}};
  Give("bell");
  CLevel level;
  level.m_iActivityState = kLevelCurrent;
  GetGameState().m_spCurrentLevel = std::shared_ptr<CLevel>(&level, [](CLevel*) {});
  CBareWorldMap world(level);
  CKestrune_Map& map = GetKestruneMap();
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_uMask * 2 + row.m_bMapOpen);
    GetItemList().m_uAbilityMask = row.m_uMask;
    ShowMapScreen(row.m_bMapOpen);
    m_Screen.Open(false);
    EXPECT_TRUE(GetButtonPrompts().Fire(ACTION_MAP));
    EXPECT_FALSE(m_Screen.m_bOpen);
    EXPECT_EQ(map.IsOpening(), row.m_bAfter);
  }
  ResetMapScreen();
  GetGameState().m_spCurrentLevel.reset();
}

namespace
{
// The application with the DejaVu face as the dialog font on a render of
// 1080 lines, and the item texts in the English dialog table.
class InventoryPanelTest : public testing::Test
{
protected:
  void SetUp() override
  {
    if (!TestRendererUp())
      GTEST_SKIP() << "no renderer";
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_upGame->m_FullscreenHandler.m_RenderSize = CIntPoint{1920, 1080};
    auto font = std::make_shared<CFontTTRes>();
    if (!UITest::OpenTestFont(*font, 30))
      GTEST_SKIP() << "no DejaVu face";
    m_upGame->m_Localization.m_spDialogFont = font;
    m_upGame->m_Localization.m_sLanguage = "en";
    std::string saga;
    for (int i = 0; i < 30; ++i)
      saga += "word after word ";
    const std::string table = "items/bell_name;Old Bell\nitems/bell_desc;A small brass bell.\n"
                              "story/bell_told;" + saga + "\nitems/saga_name;Saga\nitems/saga_desc;" + saga + "\n";
    auto dialog = std::make_shared<CStringTableRes>();
    dialog->Parse(table.data(), table.size());
    m_upGame->m_Localization.m_aspEnglish[kTextDialog] = dialog;
    GetItemList() = CItemList();
  }
  void TearDown() override
  {
    {
      RenderLock lock;
      m_Screen.ReleaseResources();
      ReleaseScratchImages(m_lScratch);
      m_upGame.reset();
    }
    GetItemList() = CItemList();
  }

  CSystem_Win32 m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CKestrune_Inventory m_Screen;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

// The panel is 800 x 300 at 1080 lines and grows for a long description;
// an item's own description key wins over "items/<name>_desc".
TEST_F(InventoryPanelTest, ThePanelGrowsForALongDescriptionAndTakesTheItemsOwnKey)
{
  struct Row
  {
    const char* m_pName;
    const char* m_pDescKey;
    bool m_bTaller;
  };
  const Row rows[] = {{"bell", "", false}, {"bell", "story/bell_told", true}, {"saga", "", true}, {"nameless", "", false}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.m_pName) + " " + row.m_pDescKey);
    CItemEntry item;
    item.m_sName = row.m_pName;
    item.m_iCount = 1;
    item.m_sDescKey = row.m_pDescKey;
    GetItemList().m_lItems = {item};
    m_Screen.m_iCurrent = 0;
    m_Screen.m_iPanelItem = -1;
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, 1920, 1080);
    PushRenderTarget(&target);
    m_Screen.RenderPanel(m_lScratch);
    EXPECT_EQ(GetCurrentRenderTarget(), &target) << "the frame's target comes back";
    PopRenderTarget();
    EXPECT_EQ(m_Screen.m_PanelImage.m_iWidth, 800);
    if (row.m_bTaller)
      EXPECT_GT(m_Screen.m_PanelImage.m_iHeight, 300);
    else
      EXPECT_EQ(m_Screen.m_PanelImage.m_iHeight, 300);
    EXPECT_EQ(m_Screen.m_iPanelItem, 0);
  }
}

// The German descriptions of the sample items, as the game's dialog table
// holds them, are wrapped inside their panel: no drawn pixel of the text
// passes the panel's right margin, at 1080 and at 720 lines.
TEST_F(InventoryPanelTest, TheGermanDescriptionsStayInsideTheirPanel)
{
  std::string table = CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/text/translations/dialog_de.strings");
  ASSERT_FALSE(table.empty());
  for (size_t at = table.find("\\n"); at != std::string::npos; at = table.find("\\n", at))
    table.replace(at, 2, "\n");
  auto german = std::make_shared<CStringTableRes>();
  german->Parse(table.data(), table.size());
  m_upGame->m_Localization.m_aspTranslated[kTextDialog] = german;
  m_upGame->m_Localization.m_sLanguage = "de";
  const int32_t lines[] = {1080, 720};
  const char* const items[] = {"abilities/partyhorn", "abilities/map", "abilities/kickback", "powerups/powerup"};
  for (int32_t height : lines)
    for (const char* name : items)
    {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(height));
      CItemEntry item;
      item.m_sName = name;
      item.m_iCount = 1;
      GetItemList().m_lItems = {item};
      m_Screen.m_iCurrent = 0;
      m_Screen.m_iPanelItem = -1;
      RenderLock lock;
      CImageD3D target;
      MakeTarget(target, height * 16 / 9, height);
      PushRenderTarget(&target);
      m_Screen.RenderPanel(m_lScratch);
      PopRenderTarget();
      CImageD3D& panel = m_Screen.m_PanelImage;
      ASSERT_GT(panel.m_iWidth, 0);
      const float s = static_cast<float>(height) / 1080.0f;
      // Below the name plate only the description is drawn (the box's
      // picture is not loaded here).
      const std::vector<uint32_t> pixels = ReadPixels(panel);
      int32_t rightmost = -1;
      for (int32_t y = static_cast<int32_t>(70.0f * s); y < panel.m_iHeight; ++y)
        for (int32_t x = 0; x < panel.m_iWidth; ++x)
          if ((pixels[static_cast<size_t>(y * panel.m_iWidth + x)] >> 24) != 0)
            rightmost = std::max(rightmost, x);
      EXPECT_GT(rightmost, 0) << "no text drawn";
      EXPECT_LE(rightmost, panel.m_iWidth - static_cast<int32_t>(50.0f * s)) << "the text runs past the panel's margin";
    }
}
