// Tree menus driven through the UI root with pad buttons, keys and the
// pointer: layout in columns, grid navigation, submenus and back, the
// callbacks and sounds, the typed filter and grouping by prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "TreeSelectTestUtil.h"

namespace
{
// Button bits as Press sends them. The stick directions have bits of their own, and the navigation
// rows mix them with the pad's to show that both move the focus by the same rules.
constexpr uint32_t kUp = 0x1, kRight = 0x2, kDown = 0x4, kLeft = 0x8, kUse = 0x10, kBack = 0x20, kPause = 0x400;
constexpr uint32_t kStickRight = 0x2000, kStickDown = 0x4000;
constexpr uint8_t kKeyEnter = 13, kKeyEscape = 27, kKeyDown = 149;

std::string Name(int i)
{
  // A two-digit name takes four bytes with its terminator. The zero padding keeps the names
  // equally long and all beginning with n: item 3 is "n03".
  char text[8];
  snprintf(text, sizeof(text), "n%02d", i);
  return text;
}
} // namespace

class TreeSelectTest : public TreeSelectFixture
{
protected:
  // Command and label are the same string, so one Name(i) serves to check both the focused label
  // and the command that ran. The items go in before Open, because a menu without items stays
  // closed.
  void AddNumbered(int count)
  {
    for (int i = 0; i < count; ++i)
      m_spMenu->AddItem(Name(i).c_str(), Name(i).c_str());
  }
};

TEST_F(TreeSelectTest, TwentyFiveItemsInFourHundredPixelsMakeColumnsOfTenTenAndFive)
{
  // The items fill the columns from top to bottom: item i stands in column i / 10 and row i % 10,
  // so 3, 13 and 23 share row 3.
  AddNumbered(25);
  Open();
  CUI_TreeSelectItem* root = m_spMenu->RootItem();
  EXPECT_EQ(root->m_iColumns, 3);
  // Keyed by the left edge and sorted by it, so the counts read from the leftmost column to the
  // rightmost and the short column must come last.
  std::map<int32_t, int> perColumn;
  for (int i = 0; i < 25; ++i)
    ++perColumn[Top(static_cast<size_t>(i))->GetAbsoluteRect().left];
  ASSERT_EQ(perColumn.size(), 3u);
  std::vector<int> counts;
  for (const auto& [left, count] : perColumn)
    counts.push_back(count);
  EXPECT_EQ(counts, (std::vector<int>{10, 10, 5}));
  // Rows line up across the columns.
  EXPECT_EQ(Top(3)->GetAbsoluteRect().top, Top(13)->GetAbsoluteRect().top);
  EXPECT_EQ(Top(23)->GetAbsoluteRect().top, Top(13)->GetAbsoluteRect().top);
  // The screen area of these tests, 800 by 400. The later checks of edges and outside clicks rely
  // on the same numbers.
  const CIntRect area{0, 0, 800, 400};
  const CIntRect menu = m_spMenu->GetAbsoluteRect();
  EXPECT_GE(menu.left, area.left);
  EXPECT_LE(menu.right, area.right);
}

TEST_F(TreeSelectTest, RightFromTheMiddleColumnFindsTheThirdOnlyInItsRows)
{
  AddNumbered(25);
  Open();
  struct Row
  {
    int from;
    uint32_t buttons;
    int to; // -1: the focus stays
  };
  // With ten rows to a column, Right adds 10 to the index and Left takes 10 away: 14 goes to 24,
  // but 15 would need item 25, which does not exist, so the focus stays. Nothing wraps: Up from 0,
  // Down from 9 at the foot of the first column and Down from 24 at the very end all stay put.
  const Row rows[] = {
      {10, kRight, 20}, {14, kRight, 24}, {15, kRight, -1}, {19, kStickRight, -1}, {20, kRight, -1},
      {0, kUp, -1},     {9, kDown, -1},   {24, kDown, -1},  {24, kLeft, 14},       {0, kStickDown, 1},
      {3, kRight, 13},
  };
  for (const Row& row : rows)
  {
    // Each row sets its own starting item, so no row depends on where the one before it ended.
    Top(static_cast<size_t>(row.from))->SetFocus();
    TakeSounds();
    Press(row.buttons);
    const std::string expected = row.to < 0 ? Name(row.from) : Name(row.to);
    EXPECT_EQ(FocusedLabel(), expected) << "from " << row.from << " buttons " << row.buttons;
    // A press that finds no neighbour is silent as well as without effect; one that moves posts
    // exactly one move sound.
    EXPECT_EQ(TakeSounds(), row.to < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{kTreeSelectSoundMove})
        << "from " << row.from;
  }
  EXPECT_EQ(m_iCancels, 0);
  // Left from the first column is back, which at the top is the owner's cancel.
  Top(5)->SetFocus();
  // Item 5 is in the first column, so there is nothing to its left. The press goes to the owner as
  // a cancel, leaves the focus alone and posts no sound.
  Press(kLeft);
  EXPECT_EQ(FocusedLabel(), Name(5));
  EXPECT_EQ(m_iCancels, 1);
  EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(TreeSelectTest, DisabledLinesAreSkippedEveryWay)
{
  // Items 1 and 2 in the first column and 12 and 13 in the second are disabled, which leaves gaps
  // to cross both down a column and along a row.
  AddNumbered(25);
  for (int i : {1, 2, 12, 13})
    Top(static_cast<size_t>(i))->m_bDisabled = true;
  Open();
  struct Row
  {
    int from;
    uint32_t buttons;
    int to;
  };
  // Down from 0 passes 1 and 2 and lands on 3; Down from 11 passes 12 and 13 and lands on 14.
  // Along a row, Right from 2 passes 12 to reach 22, and Left from 23 passes 13 to reach 3. The
  // third row starts on a disabled item: SetFocus can still put the focus there, and navigation
  // leaves it normally.
  const Row rows[] = {{0, kDown, 3}, {3, kUp, 0}, {2 + 10 - 10, kRight, 22}, {23, kLeft, 3}, {11, kDown, 14}};
  for (const Row& row : rows)
  {
    Top(static_cast<size_t>(row.from))->SetFocus();
    Press(row.buttons);
    EXPECT_EQ(FocusedLabel(), Name(row.to)) << "from " << row.from;
  }
  // A disabled item itself is never activated.
  Top(1)->SetFocus();
  // The last row left the focus on n14, which would run its command here, so the empty list also
  // shows that the focus really moved to the disabled item.
  Press(kUse);
  EXPECT_TRUE(m_lCommands.empty());
}

TEST_F(TreeSelectTest, TheFirstDirectionFocusesTheFirstItem)
{
  AddNumbered(3);
  Open();
  // No item is focused yet, so the first direction has nothing to step from: it picks n00 instead
  // of moving on to n01.
  EXPECT_EQ(m_spRoot->GetFocus().get(), m_spMenu.get()) << "an opened menu has the focus itself";
  Press(kDown);
  EXPECT_EQ(FocusedLabel(), "n00");
  Key(kKeyDown);
  EXPECT_EQ(FocusedLabel(), "n01") << "the arrows act as pad buttons";
  Key(kKeyEnter);
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"n01"});
  // Two steps down but a single move sound: entering the list from the menu's own focus is silent,
  // and the step from n00 to n01 is heard.
  EXPECT_EQ(TakeSounds(), (std::vector<uint32_t>{kTreeSelectSoundMove, kTreeSelectSoundSelect}));
}

TEST_F(TreeSelectTest, BackInASubmenuClosesItAndFocusesItsOpener)
{
  m_spMenu->AddItem("first", "first");
  CUI_TreeSelectItem* sub = m_spMenu->AddItem("sub", "sub");
  sub->AddItem("inner", "inner");
  // The first argument is the command and the second the label. "$back" is a reserved command that
  // leaves the submenu, and the back callback is given the label, here "leave".
  sub->AddItem("$back", "leave");
  Open();
  struct Row
  {
    const char* name;
    uint32_t leave; // 0: confirm on "$back"
  };
  // Three ways out of the same submenu. Each round has to end with it closed and its opener
  // focused, or the next Use would not open it again.
  for (const Row& row : {Row{"$back entry", 0}, Row{"back button", kBack}, Row{"pause button", kPause}})
  {
    m_lBacks.clear();
    sub->SetFocus();
    Press(kUse);
    ASSERT_TRUE(sub->m_bExpanded) << row.name;
    // Opening a submenu also moves the focus to its first item.
    EXPECT_EQ(FocusedLabel(), "inner") << row.name;
    EXPECT_EQ(TakeSounds(), std::vector<uint32_t>{kTreeSelectSoundSelect}) << row.name;
    if (row.leave == 0)
    {
      Press(kDown);
      // Drops the move sound of the step down to "$back", so that the check after the branches
      // sees the back sound alone.
      TakeSounds();
      Press(kUse);
      EXPECT_EQ(m_lBacks, std::vector<std::string>{"leave"}) << row.name;
    }
    else
    {
      Press(row.leave);
      // The back button reports the item that had the focus when it was pressed, here still
      // "inner", since nothing moved after the opening.
      EXPECT_EQ(m_lBacks, std::vector<std::string>{"inner"}) << row.name;
    }
    EXPECT_FALSE(sub->m_bExpanded) << row.name;
    EXPECT_EQ(FocusedLabel(), "sub") << row.name;
    EXPECT_EQ(TakeSounds(), std::vector<uint32_t>{kTreeSelectSoundBack}) << row.name;
  }
  EXPECT_EQ(m_iCancels, 0);
  EXPECT_TRUE(m_lCommands.empty()) << "\"$back\" is not a command";

  // Back on a top-level item is the owner's cancel; escape reaches it too.
  Press(kBack);
  EXPECT_EQ(m_iCancels, 1);
  Key(kKeyEscape);
  EXPECT_EQ(m_iCancels, 2);
  // The one entry is left from the last round: a cancel at the top level is not recorded as a
  // back. It does not close the menu either; that is up to the owner.
  EXPECT_TRUE(m_lBacks.size() == 1 && m_spMenu->IsOpen());
}

TEST_F(TreeSelectTest, RightOpensASubmenuWhereNoNeighbourIsAndLeftLeavesIt)
{
  CUI_TreeSelectItem* sub = m_spMenu->AddItem("sub", "sub");
  sub->AddItem("a", "a");
  sub->AddItem("b", "b");
  Open();
  sub->SetFocus();
  // The submenu's opener is the sole top-level item, so Right finds no neighbour and falls through
  // to opening it.
  Press(kRight);
  EXPECT_TRUE(sub->m_bExpanded);
  EXPECT_EQ(FocusedLabel(), "a");
  // Both sounds come from the one press, since SetFocus posts none. Opening with Right gives move
  // and then select, whereas opening with Use gives select alone.
  EXPECT_EQ(TakeSounds(), (std::vector<uint32_t>{kTreeSelectSoundMove, kTreeSelectSoundSelect}));
  EXPECT_GT(sub->Child(0)->GetAbsoluteRect().left, sub->GetAbsoluteRect().right)
      << "the submenu opens to the right of its column block";
  // Item "a" has nothing to its left within the submenu, so Left acts as back. Unlike the cancel
  // at the top level, this one is heard.
  Press(kLeft);
  EXPECT_FALSE(sub->m_bExpanded);
  EXPECT_EQ(FocusedLabel(), "sub");
  EXPECT_EQ(TakeSounds(), std::vector<uint32_t>{kTreeSelectSoundBack});
}

TEST_F(TreeSelectTest, ResumeRunsItsCommandWithoutTheSelectSound)
{
  m_spMenu->AddItem("resume", "Resume");
  m_spMenu->AddItem("options", "Options");
  // An item added by value reports that value as decimal text when it is activated: 42 arrives as
  // "42", not as its label.
  m_spMenu->AddValueItem(42, "answer");
  Open();
  struct Row
  {
    size_t item;
    const char* command;
    std::vector<uint32_t> sounds;
  };
  const Row rows[] = {{0, "resume", {}}, {1, "options", {kTreeSelectSoundSelect}}, {2, "42", {kTreeSelectSoundSelect}}};
  for (const Row& row : rows)
  {
    m_lCommands.clear();
    Top(row.item)->SetFocus();
    // Clears the record just before the press, so an empty list for "resume" means that its
    // activation was silent.
    TakeSounds();
    Press(kUse);
    EXPECT_EQ(m_lCommands, std::vector<std::string>{row.command});
    EXPECT_EQ(TakeSounds(), row.sounds) << row.command;
  }
}

TEST_F(TreeSelectTest, NoSoundIsPostedWhileSoundIsOff)
{
  AddNumbered(3);
  Open();
  // Switched off after the menu is open, so the setting has to be read when a sound is due and not
  // once at opening.
  m_System.m_Sound.m_bSoundOff = 1;
  Top(0)->SetFocus();
  Press(kDown);
  Press(kUse);
  EXPECT_EQ(FocusedLabel(), "n01");
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"n01"});
  EXPECT_TRUE(TakeSounds().empty());
}

TEST_F(TreeSelectTest, ACommandThatClearsTheMenuEndsTheActivationSafely)
{
  // Makes the fixture clear the menu from inside its callbacks, while the activation is still
  // running. The items are gone when Press returns, so the pointers from AddItem must not be used
  // after that.
  m_bClearOnCommand = true;
  CUI_TreeSelectItem* sub = m_spMenu->AddItem("sub", "sub");
  sub->AddItem("close", "close");
  Open();
  sub->SetFocus();
  // The first Use opens the submenu and focuses "close"; the second runs it, and the menu is
  // cleared under the running activation.
  Press(kUse);
  Press(kUse);
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"close"});
  EXPECT_FALSE(m_spMenu->IsOpen());
  EXPECT_EQ(m_spRoot->GetFocus(), nullptr);
  EXPECT_EQ(TakeSounds(), (std::vector<uint32_t>{kTreeSelectSoundSelect, kTreeSelectSoundSelect}));

  // A back callback that closes the menu, from "$back" and from the button.
  for (uint32_t leave : {0u, kBack})
  {
    m_lBacks.clear();
    // The previous callback emptied the menu, so each round has to build its items again before
    // opening it.
    CUI_TreeSelectItem* again = m_spMenu->AddItem("sub", "sub");
    again->AddItem("$back", "leave");
    Open();
    again->SetFocus();
    Press(kUse);
    TakeSounds();
    // "$back" is the submenu's first item and so has the focus already. Use confirms it and the
    // back button leaves from it, which is why both rounds report "leave".
    Press(leave ? leave : kUse);
    EXPECT_EQ(m_lBacks, std::vector<std::string>{"leave"});
    EXPECT_FALSE(m_spMenu->IsOpen());
    EXPECT_EQ(TakeSounds(), std::vector<uint32_t>{kTreeSelectSoundBack});
  }
}

TEST_F(TreeSelectTest, ThePointerFocusesByHoverActivatesByClickAndCancelsOutside)
{
  m_spMenu->AddItem("one", "one");
  CUI_TreeSelectItem* sub = m_spMenu->AddItem("sub", "sub");
  sub->AddItem("deep", "deep");
  Open();
  const CIntRect one = Top(0)->GetAbsoluteRect();
  // Two pixels in from the corner, to be clearly inside the item. Hovering alone moves the focus;
  // no button is needed.
  Pointer(CInputEvent::PointerMove, one.left + 2, one.top + 2);
  EXPECT_EQ(FocusedLabel(), "one");
  Click(Top(0));
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"one"});
  Click(sub);
  EXPECT_TRUE(sub->m_bExpanded) << "a click opens a submenu";
  Click(sub->Child(0));
  EXPECT_EQ(m_lCommands, (std::vector<std::string>{"one", "deep"}));
  Click(sub);
  EXPECT_FALSE(sub->m_bExpanded) << "a second click closes it";
  // Near the bottom right corner of the 800 by 400 area, away from this small menu. It counts as
  // an outside press and runs no command.
  Click(790, 395);
  EXPECT_EQ(m_iOutsidePresses, 1);
  EXPECT_EQ(m_lCommands.size(), 2u);
}

TEST_F(TreeSelectTest, AMenuOpenedWithTheMouseHeldFocusesOnlyAfterTheRelease)
{
  AddNumbered(2);
  // The held button matters at the moment of opening. It is reset straight after Open, so the
  // hover below is ignored because the menu remembered the state, not because it reads it again.
  m_System.m_aInputStates[0].m_uHeld = kUIMouseLeftHeld;
  Open();
  m_System.m_aInputStates[0].m_uHeld = 0;
  const CIntRect second = Top(1)->GetAbsoluteRect();
  Pointer(CInputEvent::PointerMove, second.left + 2, second.top + 2);
  EXPECT_NE(FocusedLabel(), "n01");
  // The pointer leaves the items before the release, so the release can end the waiting without
  // being taken for a click on an item.
  Pointer(CInputEvent::PointerMove, 795, 395);
  Pointer(CInputEvent::PointerUp, 795, 395);
  EXPECT_TRUE(m_lCommands.empty());
  Pointer(CInputEvent::PointerMove, second.left + 3, second.top + 2);
  EXPECT_EQ(FocusedLabel(), "n01");
}

TEST_F(TreeSelectTest, AKeystrokeThatMatchesNothingIsUndone)
{
  m_spMenu->AddItem("zeta", "Zeta", nullptr, "ctrl+z");
  m_spMenu->AddItem("zebra", "zebra");
  m_spMenu->AddItem("alpha", "alpha");
  Open();
  // Matching ignores case: z keeps both "Zeta" and "zebra", in the order they were added, and
  // focuses the first of them.
  Type('z');
  EXPECT_EQ(m_spMenu->m_sFilterText, "z");
  EXPECT_EQ(TopLabels(), (std::vector<std::string>{"Zeta", "zebra"}));
  EXPECT_EQ(FocusedLabel(), "Zeta");
  EXPECT_EQ(Top(0)->m_sShortcut, "ctrl+z") << "a filtered item keeps its shortcut";
  Press(kDown);
  // The item's address is kept to show that the refused "zz" does not rebuild the list: a rebuilt
  // one could show the same labels with different items.
  CUI_TreeSelectItem* focused = Focused();
  ASSERT_NE(focused, nullptr);
  Type('z');
  EXPECT_EQ(m_spMenu->m_sFilterText, "z");
  EXPECT_EQ(m_spMenu->m_iFilterCursor, 1);
  EXPECT_EQ(TopLabels(), (std::vector<std::string>{"Zeta", "zebra"}));
  EXPECT_EQ(Focused(), focused) << "the same item keeps the focus";
  // The filter is now "ze", which both items still match; the b that follows makes it "zeb" and
  // leaves only "zebra".
  Type('e');
  EXPECT_EQ(TopLabels(), (std::vector<std::string>{"Zeta", "zebra"}));
  Type('b');
  EXPECT_EQ(TopLabels(), std::vector<std::string>{"zebra"});
  // Three backspaces take "zeb" back to nothing. The full list returns with its first item
  // focused, so Enter runs "zeta" although "zebra" had the focus before.
  Key(8, 8);
  Key(8, 8);
  Key(8, 8);
  EXPECT_EQ(m_spMenu->m_sFilterText, "");
  EXPECT_EQ(TopLabels(), (std::vector<std::string>{"Zeta", "zebra", "alpha"}));
  Key(kKeyEnter);
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"zeta"});
}

TEST_F(TreeSelectTest, KeysNothingUsesReachTheKeyCallbackOrTheParent)
{
  AddNumbered(2);
  Open();
  Top(0)->SetFocus();
  Key(129, 0); // F1: no character, nothing typed
  EXPECT_EQ(m_lKeys, std::vector<int>{129});
  EXPECT_EQ(m_spMenu->m_uValue, 0u) << "the slot gets its old value back";
  Type('q');
  EXPECT_EQ(m_lKeys, std::vector<int>{129}) << "q matches nothing and is undone, not a key";
  EXPECT_EQ(m_spMenu->m_sFilterText, "");

  // With the filter on, n would match both items and stay in the filter text, so the empty text
  // shows that typing is really switched off.
  m_spMenu->m_bFilterEnabled = false;
  Type('n');
  EXPECT_EQ(m_spMenu->m_sFilterText, "") << "a menu without the filter passes keys to its parent";
  EXPECT_EQ(TopLabels().size(), 2u);
}

TEST_F(TreeSelectTest, GroupingByPrefixFollowsTheThreshold)
{
  struct Row
  {
    std::vector<std::string> labels;
    int threshold;
    std::string expected;
  };
  // In the expected text, brackets hold an item's children and bars part its siblings. At
  // threshold 2 the three labels starting with the word "a" form a group, and within it "b 1" and
  // "b 2" form another; at 5, three are too few and the list stays flat. A slash parts words as a
  // space does, while "ab" and "ac" share a letter but no whole word.
  const Row rows[] = {
      {{"a b 1", "a b 2", "a c", "d"}, 2, "a(b(1|2)|c)|d"},
      {{"a b 1", "a b 2", "a c", "d"}, 5, "a b 1|a b 2|a c|d"},
      {{"a/x", "a/y", "b"}, 2, "a(x|y)|b"},
      {{"ab", "ac", "ad"}, 2, "ab|ac|ad"},
      // Every child shares the prefix: with the keep flag the next word groups.
      {{"p q 1", "p q 2", "p r"}, 2, "p q(1|2)|p r"},
  };
  for (const Row& row : rows)
  {
    m_spMenu->Clear();
    for (const std::string& label : row.labels)
      m_spMenu->AddItem(label.c_str(), label.c_str());
    // Works directly on the root item, so the menu need not be open. The last argument is the keep
    // flag: a prefix shared by all the children does not become a single group around everything.
    CUI_TreeSelectItem::GroupByPrefix(m_spMenu->RootItem(), row.threshold, true);
    // A std::function, because the lambda calls itself through the variable; it captures that
    // variable by reference and so must not outlive this round of the loop.
    std::function<std::string(CUI_TreeSelectItem*)> describe = [&](CUI_TreeSelectItem* item) {
      std::string text;
      for (size_t i = 0; i < item->m_lChildren.size(); ++i)
      {
        CUI_TreeSelectItem* child = item->Child(i);
        text += (i ? "|" : "") + child->m_sLabel;
        if (child->HasChildren())
          text += "(" + describe(child) + ")";
      }
      return text;
    };
    EXPECT_EQ(describe(m_spMenu->RootItem()), row.expected) << row.expected;
  }
}

TEST_F(TreeSelectTest, AMenuOpenedAtTheRightEdgeFits)
{
  for (const char* label : {"a long first entry", "second", "third"})
    m_spMenu->AddItem(label, label);
  // Near the right edge, the left edge and the bottom. Centring the menu on any of these points
  // would push it over the border, so it has to be shifted back inside.
  for (const CIntPoint position : {CIntPoint{795, 100}, CIntPoint{5, 100}, CIntPoint{400, 398}})
  {
    Open(position);
    const CIntRect bounds = m_spMenu->RootItem()->GetGridBounds();
    EXPECT_GE(bounds.left, 0) << position.x;
    EXPECT_LE(bounds.right, 800) << position.x;
    EXPECT_GE(bounds.top, 0) << position.y;
    EXPECT_LE(bounds.bottom, 400) << position.y;
  }
  Open(CIntPoint{400, 100});
  const CIntRect bounds = m_spMenu->RootItem()->GetGridBounds();
  // One pixel of tolerance, because halving an odd sum in integers drops a half.
  EXPECT_NEAR((bounds.left + bounds.right) / 2, 400, 1) << "centred on the opening point where it fits";
}

TEST_F(TreeSelectTest, AWideSubmenuScrollsTheMenuLeftOverTwelveFrames)
{
  CUI_TreeSelectItem* sub = m_spMenu->AddItem("sub", "sub");
  // Forty wide letters opened from x 600, so that the submenu is sure to run past the right edge
  // at 800.
  const std::string wide(40, 'x');
  sub->AddItem("wide", wide.c_str());
  m_spMenu->AddItem("other", "other");
  Open(CIntPoint{600, 200});
  const int32_t left = m_spMenu->m_Rect.left;
  sub->SetFocus();
  Press(kRight);
  ASSERT_TRUE(sub->m_bExpanded);
  const int32_t target = m_spMenu->m_iScrollTarget;
  const int32_t overhang = sub->Child(0)->GetAbsoluteRect().right - 800;
  ASSERT_GT(overhang, 0);
  // The menu moves left by just what sticks out: a right edge at 950 would give a target of -150.
  EXPECT_EQ(target, -overhang);
  std::vector<CImageD3D*> scratch;
  std::vector<int32_t> lefts;
  // Each position is read before the clock advances, so lefts[k] is the one k frames after the
  // opening: 0 is still unscrolled, 12 is the first at the target and 13 shows that it stays
  // there.
  for (int frame = 0; frame <= 13; ++frame)
  {
    // Drawing sets the scrolled position; nothing is drawn without a target,
    // so only the menu's own rectangle is read here.
    lefts.push_back(m_spMenu->m_iBaseLeft + m_spMenu->ScrollOffsetNow());
    AdvanceFrames(1);
  }
  EXPECT_EQ(lefts.front(), left);
  EXPECT_EQ(lefts[12], left + target);
  EXPECT_EQ(lefts[13], left + target);
  EXPECT_GT(lefts[6], left + target);
  EXPECT_LT(lefts[6], left);
  for (size_t i = 1; i < lefts.size(); ++i)
    EXPECT_LE(lefts[i], lefts[i - 1]) << "it moves one way";
  Press(kLeft);
  AdvanceFrames(12);
  EXPECT_EQ(m_spMenu->ScrollOffsetNow(), 0) << "closing the submenu scrolls back";
}

TEST_F(TreeSelectTest, OpeningAnEmptyMenuLeavesItClosed)
{
  // Attached and opened by hand with an area of its own, and with no item added before.
  m_spRoot->AddChild(m_spMenu);
  m_spMenu->Open(CIntPoint{10, 10}, CIntRect{0, 0, 100, 100}, 1.0f, 0);
  EXPECT_FALSE(m_spMenu->IsOpen());
  EXPECT_TRUE(m_spMenu->m_lChildren.empty());
  EXPECT_EQ(m_spRoot->GetFocus(), nullptr);
}

TEST_F(TreeSelectTest, SelectAndOpenItemShowTheChoiceOfTheMoment)
{
  CUI_TreeSelectItem* options = m_spMenu->AddItem("options", "options");
  CUI_TreeSelectItem* video = options->AddItem("video", "video");
  video->AddItem("fast", "fast");
  m_spMenu->AddItem("quit", "quit");
  Open();
  EXPECT_EQ(m_spMenu->SelectItem("nothing"), nullptr);
  // The search goes by command through all levels. It ticks "fast" and expands the two items above
  // it, so that the choice can be seen.
  CUI_TreeSelectItem* fast = m_spMenu->SelectItem("fast");
  ASSERT_NE(fast, nullptr);
  EXPECT_TRUE(fast->m_bChecked);
  EXPECT_TRUE(options->m_bExpanded);
  EXPECT_TRUE(video->m_bExpanded);
  EXPECT_FALSE(fast->m_bExpanded) << "an item without children is not left expanded";
  EXPECT_TRUE(video->m_bHasCheckedChildren);
  // Opening a top-level item closes the path that SelectItem had expanded, from "options" down.
  EXPECT_EQ(m_spMenu->OpenItem("quit"), Top(1));
  EXPECT_FALSE(options->m_bExpanded) << "one path is open at a time";
  EXPECT_EQ(m_spMenu->RootItem()->FindByValue(-1), options) << "command items carry no value";
}

TEST_F(TreeSelectTest, AFilteredTopLevelIsSortedTitleCasedAndGroupedAgain)
{
  for (const char* label : {"zoo b", "zoo a", "zap", "apple"})
    m_spMenu->AddItem(label, label);
  m_spMenu->m_bSorted = true;
  m_spMenu->m_iGroupThreshold = 2;
  // Changes the labels and leaves the commands as they were added, which is why the last check
  // expects "zoo a" in small letters.
  m_spMenu->TitleCaseLabels();
  Open();
  Type('z');
  // "Apple" is filtered out and the rest sorted. The two labels starting with "Zoo" reach the
  // threshold of 2 and become one group, whose children keep just the remaining word.
  ASSERT_EQ(TopLabels(), (std::vector<std::string>{"Zap", "Zoo"}));
  CUI_TreeSelectItem* group = Top(1);
  ASSERT_EQ(group->m_lChildren.size(), 2u);
  EXPECT_EQ(group->Child(0)->m_sLabel, "A");
  EXPECT_EQ(group->Child(1)->m_sLabel, "B");
  EXPECT_EQ(FocusedLabel(), "Zap");
  // Down goes from "Zap" to the group, the first Use opens it with "A" focused, and the second
  // runs that item.
  Press(kDown);
  Press(kUse);
  Press(kUse);
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"zoo a"}) << "a grouped entry keeps its command";
}
