/*
 * Checks the choice menu that the sidebar opens beside a property row, one kind of row after
 * another. A test puts files or tables in place, adds a row with AddEntry, opens it, and compares
 * the menu's commands (the text a choice carries), labels (the text shown) and ticked items. The
 * menu is filled as it opens, so whatever it should list has to exist before Open runs. Other
 * tests take rows and sound bindings from loaded objects, pick an item with Choose, and then read
 * the object, the undo steps and the log. Openings within a test share one picker, so each must
 * replace the filling before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "Kestrune.h"
#include "Kestrune_ResourceWrappers.h"
#include "SidebarPickerFixture.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
using Strings = std::vector<std::string>;

// Holds just the part after the file name, so CountOccurrences finds the warning whatever path
// stands in front of it.
constexpr const char* kWarning = "is not fully lower-case. This will cause errors.";

void PutFiles(const Strings& paths)
{
  // A lone "x" is neither an image nor JSON, so menus built from these files can rest on paths
  // alone, not on contents.
  for (const std::string& path : paths)
    CTestWorkingDir::Put(path, "x");
}

class SidebarPickersTest : public SidebarPickerTest
{
protected:
  void SetUp() override
  {
    SidebarPickerTest::SetUp();
    // A fatal failure inside Load returns from Load only. The wrapper makes SetUp stop as well, so
    // Select does not run on an object that was never loaded.
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "0,0"})"));
    Select({1});
  }
};

TEST_F(SidebarPickersTest, FileListsOfEachKindAreSortedTitleCasedAndEndWithNone)
{
  // Each folder also gets files that must not show up: readme.txt, the loose oldlevel.json,
  // notes.json, trail.json and other.csv. Levels, effects and art are therefore found by a fixed
  // file name inside a folder and listed by that folder's path, while items and animations are
  // listed by their own path without the extension.
  PutFiles({"data/items/key.png", "data/items/tools/hammer.png", "data/items/readme.txt", "data/items/gem_red.png",
            "data/items/gem_blue.png", "data/items/gem_green.png", "data/levels/forest/level.json",
            "data/levels/cave/level.json", "data/levels/cave/notes.json", "data/levels/world/dungeon/level.json",
            "data/levels/oldlevel.json", "data/fx/spark/fx.json", "data/fx/smoke/fx.json", "data/fx/smoke/trail.json",
            "data/gfx/forest/mapping.csv", "data/gfx/cave/mapping.csv", "data/gfx/cave/other.csv",
            "data/anims/fox.anime", "data/anims/bo.anime", "data/npc.anime"});
  // The lists describe the top level after grouping. A group has an empty command, just like
  // "(none)", which is why the item row starts and ends with "". Art labels drop the leading
  // "gfx/" that their commands keep.
  struct Row
  {
    int32_t kind;
    const char* value;
    Strings commands;
    Strings labels;
  };
  // "edited" is the fixture's own level. Three gem images share a word and
  // become one group.
  const Row rows[] = {
      {kPropertyKindItemName, "key", {"", "key", "tools/hammer", ""}, {"Gem", "Key", "Tools/hammer", "(none)"}},
      {PropertyKind_LevelName,
       "cave",
       {"cave", "edited", "forest", "world/dungeon", ""},
       {"Cave", "Edited", "Forest", "World/dungeon", "(none)"}},
      {PropertyKind_Effect, "spark", {"smoke", "spark", ""}, {"Smoke", "Spark", "(none)"}},
      {PropertyKind_ArtName, "gfx/forest", {"gfx/cave", "gfx/forest", ""}, {"Cave", "Forest", "(none)"}},
      {PropertyKind_AnimObject, "npc", {"anims/bo", "anims/fox", "npc", ""}, {"Anims/bo", "Anims/fox", "Npc", "(none)"}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.kind);
    const int32_t entry = AddEntry(row.kind, "key", row.value);
    Open(entry);
    ASSERT_TRUE(Picker().IsOpen());
    EXPECT_EQ(Commands(), row.commands);
    EXPECT_EQ(Labels(), row.labels);
    // The ticked item is found by its command, so the stored value must match a command exactly,
    // "gfx/forest" for instance and not the label "Forest".
    EXPECT_EQ(Checked(), Strings{row.value});
    EXPECT_TRUE(Picker().m_bSorted);
    EXPECT_TRUE(Picker().m_bTitleCase);
    // The three gem images just reach this threshold, so the item menu shows four entries at its
    // top level. The root records still count six: three gems, key, tools/hammer and "(none)". The
    // other kinds form no group, so both counts agree there.
    EXPECT_EQ(Picker().m_iGroupThreshold, 3);
    // The filter rebuilds from the records made before grouping.
    EXPECT_EQ(Picker().m_lRootRecords.size(), row.kind == kPropertyKindItemName ? 6u : row.commands.size());
  }
  // Opened again with an empty value, since the group's command is empty too and must not be
  // mistaken for the current choice.
  Open(AddEntry(kPropertyKindItemName, "key", ""));
  const CUI_TreeSelectItem* gems = Item("Gem");
  ASSERT_NE(gems, nullptr);
  ASSERT_EQ(gems->m_lChildren.size(), 3u);
  // Inside a group the label loses the shared word, but the command stays whole, because it is
  // what a choice writes: "gem_blue" is shown as "Blue" under "Gem".
  EXPECT_EQ(Describe(*gems->Child(0)).m_sCommand, "gem_blue");
  EXPECT_EQ(Describe(*gems->Child(0)).m_sLabel, "Blue");
  // A single "" in the result shows that one item is ticked and not also the group with the same
  // empty command. The next check tells which of the two it is.
  EXPECT_EQ(Checked(), Strings{""}) << "an empty value marks (none)";
  EXPECT_TRUE(Item("(none)")->m_bChecked);
}

TEST_F(SidebarPickersTest, AMissingFolderOffersOnlyNoneAndEveryOpeningListsAgain)
{
  // Nothing has created data/fx yet. The same entry is opened before and after the folder appears,
  // so a list kept from the first opening would lack "Burst".
  const int32_t entry = AddEntry(PropertyKind_Effect, "fx", "");
  Open(entry);
  EXPECT_EQ(Labels(), Strings{"(none)"});
  PutFiles({"data/fx/burst/fx.json"});
  Open(entry);
  EXPECT_EQ(Labels(), (Strings{"Burst", "(none)"}));
}

TEST_F(SidebarPickersTest, TheMenuOpensAtTheRowBesideTheSidebarWithItsCallbacks)
{
  // A row ahead of the tested one keeps its index above zero, so the check on m_iValue cannot pass
  // with a value that was simply never set.
  AddEntry(PropertyKind_Text, "label", "");
  const int32_t entry = AddEntry(PropertyKind_FixedChoice, "curve", "ease out");
  // Left in the picker on purpose: if opening did not empty it first, "stale" would still be the
  // first command below instead of "none".
  Picker().AddItem("stale", "stale");
  Open(entry);
  ASSERT_TRUE(Picker().IsOpen());
  EXPECT_EQ(Picker().m_Position.x, 125);
  EXPECT_EQ(Picker().m_Position.y, 424);
  // The area begins two pixels right of the 250 pixel wide rows and keeps 10 pixels from the top
  // and right edges and 96 from the bottom, so the menu does not cover the column it belongs to.
  const CIntRect area = Picker().m_Area;
  EXPECT_EQ((std::vector<int32_t>{area.left, area.top, area.right, area.bottom}),
            (std::vector<int32_t>{252, 10, kWidth - 10, kHeight - 96}));
  EXPECT_EQ(Picker().m_fScale, 1.0f);
  // The menu carries the entry's index, not a pointer to it. The choice looks the entry up again,
  // which matters when the list has been rebuilt in the meantime.
  EXPECT_EQ(Picker().m_iValue, entry);
  // The callbacks are plain functions with a context pointer, so both halves are checked: the
  // right function with the wrong context would act on something other than this sidebar.
  EXPECT_EQ(Picker().m_Command.m_pFunc, &CKestrune_Sidebar::OnPickerCommand);
  EXPECT_EQ(Picker().m_Command.m_pContext, &Sidebar());
  EXPECT_EQ(Picker().m_Cancel.m_pFunc, &CKestrune_Sidebar::OnPickerCancel);
  EXPECT_EQ(Picker().m_Cancel.m_pContext, &Sidebar());
  EXPECT_EQ(m_Edit.GetModal().get(), &Picker());
  EXPECT_EQ(Commands().front(), "none") << "the earlier filling is gone";

  // Cancelling has to do two things, close the menu and give up its place as the editor's modal;
  // one without the other would leave input going to a closed menu.
  Picker().m_Cancel(&Picker());
  EXPECT_FALSE(Picker().IsOpen());
  EXPECT_EQ(m_Edit.GetModal(), nullptr);
}

TEST_F(SidebarPickersTest, CurvesListTheirStoredNamesWithTheirImageNames)
{
  // The order is fixed and not alphabetical: "linear 2" stands near the start and "linear 3" after
  // the ease curves. Sorting is off for that reason, and a threshold of 0 keeps the many names
  // starting with "ease" from becoming a group.
  Open(AddEntry(PropertyKind_FixedChoice, "curve", "ease out"));
  EXPECT_EQ(Commands(), (Strings{"none", "linear 2", "ease in", "ease in + 50", "ease in + 80", "ease out",
                                 "ease out + 50", "ease out + 80", "ease in out", "linear 3", "plateau", "plateau 50",
                                 "plateau 80"}));
  // Labels drop the plus sign of the stored name, so "ease in + 50" reads "Ease In 50". The
  // command must keep it to match the stored value.
  EXPECT_EQ(Labels(), (Strings{"None", "Linear 2", "Ease In", "Ease In 50", "Ease In 80", "Ease Out", "Ease Out 50",
                               "Ease Out 80", "Ease In Out", "Linear 3", "Plateau", "Plateau 50", "Plateau 80"}));
  EXPECT_EQ(Checked(), Strings{"ease out"});
  EXPECT_EQ(Picker().m_iGroupThreshold, 0);
  EXPECT_FALSE(Picker().m_bSorted);
}

TEST_F(SidebarPickersTest, AnglesAreSixteenthsOfATurnFromTheTop)
{
  // Values are millionths of a radian: half a turn, pi, is stored as 3141593. One step of 22.5
  // degrees is about 392699.
  Open(AddEntry(PropertyKind_Angle, "angle", "3141593"));
  const std::vector<CItem> items = Items();
  ASSERT_EQ(items.size(), 16u);
  struct Row
  {
    size_t index;
    const char* command;
    const char* label;
  };
  // Item i stands for (15 - i) steps, so the angles fall towards zero. Item 3 is 12 steps: 270
  // degrees, or 4712388.98 rounded to 4712389. Commands are rounded but labels are cut to whole
  // degrees, as 337.5 shows as "337" and 22.5 as "22".
  const Row rows[] = {{0, "5890486", "337"}, {1, "5497787", "315"}, {3, "4712389", "270"},
                      {7, "3141593", "180"}, {13, "785398", "45"},  {14, "392699", "22"},
                      {15, "0", "0"}};
  for (const Row& row : rows)
  {
    EXPECT_EQ(items[row.index].m_sCommand, row.command) << row.index;
    EXPECT_EQ(items[row.index].m_sLabel, row.label) << row.index;
  }
  EXPECT_EQ(Checked(), Strings{"3141593"});
}

TEST_F(SidebarPickersTest, EnumsSkipPlaceholdersAndTickTheValue)
{
  // The null pointer ends the table, as the entry takes no length. The table is static because the
  // entry holds only its address, and "_" fills a slot that must not be offered.
  static const char* const kNames[] = {"_", "small", "big_one", nullptr};
  const int32_t entry = AddEntry(PropertyKind_Choice, "size", "big_one");
  Entries()[static_cast<size_t>(entry)].m_ppszNames = kNames;
  Open(entry);
  EXPECT_EQ(Commands(), (Strings{"small", "big_one"}));
  EXPECT_EQ(Labels(), (Strings{"Small", "Big One"}));
  EXPECT_EQ(Checked(), Strings{"big_one"});
}

TEST_F(SidebarPickersTest, FlagItemsCarryTheValueWithTheirBitToggled)
{
  static const char* const kNames[] = {"left", "_", "right", "up_high", nullptr};
  struct Row
  {
    const char* value;
    Strings commands;
    Strings checked;
  };
  // Each command is the whole new value, not the flag's own name. With "left+up_high", choosing
  // Left gives "up_high", choosing Right gives "left+right+up_high" in table order, and choosing
  // Up High gives "left". Checked() returns commands too, so the ticks on Left and Up High read
  // "up_high" and "left".
  const Row rows[] = {
      {"left+up_high", {"up_high", "left+right+up_high", "left"}, {"up_high", "left"}},
      // The only set flag's item empties the value.
      {"right", {"left+right", "", "right+up_high"}, {""}},
      {"", {"left", "right", "up_high"}, {}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.value);
    const int32_t entry = AddEntry(PropertyKind_FlagSet, "sides", row.value);
    Entries()[static_cast<size_t>(entry)].m_ppszNames = kNames;
    Open(entry);
    EXPECT_EQ(Commands(), row.commands);
    EXPECT_EQ(Labels(), (Strings{"Left", "Right", "Up High"}));
    EXPECT_EQ(Checked(), row.checked);
  }
}

TEST_F(SidebarPickersTest, AnimationNamesFollowTheHoldFlag)
{
  CAnimObject2D anim;
  // Added out of alphabetical order, so "idle" ahead of "walk" in the expected list shows that the
  // menu sorts them.
  for (const char* name : {"walk", "hold_on", "idle", "jump_end"})
  {
    anim.m_lActions.emplace_back();
    anim.m_lActions.back().m_sName = name;
  }
  struct Row
  {
    int32_t flags;
    const char* value;
    Strings commands;
    Strings labels;
  };
  // The flag swaps one half of the names for the other: without it "hold_on" and "jump_end" are
  // left out, with it they are the only names offered. "(none)" closes both lists.
  const Row rows[] = {
      {0, "walk", {"idle", "walk", ""}, {"Idle", "Walk", "(none)"}},
      {kPropHoldAnims, "jump_end", {"hold_on", "jump_end", ""}, {"Hold On", "Jump End", "(none)"}},
  };
  for (const Row& row : rows)
  {
    // Whatever the row's kind, an animation object decides.
    const int32_t entry = AddEntry(PropertyKind_Text, "action", row.value);
    Entries()[static_cast<size_t>(entry)].m_pAnimObject = &anim;
    // The flag is added to those AddEntry gave the row, so nothing else about the entry changes
    // between the two cases.
    Entries()[static_cast<size_t>(entry)].m_iFlags |= row.flags;
    Open(entry);
    EXPECT_EQ(Commands(), row.commands);
    EXPECT_EQ(Labels(), row.labels);
    EXPECT_EQ(Checked(), Strings{row.value});
    EXPECT_EQ(Picker().m_iGroupThreshold, 0);
  }
}

TEST_F(SidebarPickersTest, SoundEventsShowDurationsAndEndWithDelete)
{
  Open(AddEntry(PropertyKind_SoundEvent, "sound", ""));
  EXPECT_FALSE(Picker().IsOpen()) << "no sound events, no menu";

  // The capitals are there to be lowered in the commands. A length of 1.5 shows as 1:50 and 12.25
  // as 12:25, so the digits after the colon are hundredths, not sixtieths. A length of zero shows
  // no brackets at all.
  m_Edit.m_SoundBankEvents.m_lEntries = {
      {"Door_Open", 1u, 1.5f}, {"hit", 2u, 0.0f}, {"Music_Loop", 3u, 12.25f}};
  Open(AddEntry(PropertyKind_SoundEvent, "sound", "hit"));
  ASSERT_TRUE(Picker().IsOpen());
  EXPECT_EQ(Commands(), (Strings{"door_open", "hit", "music_loop", ""}));
  EXPECT_EQ(Labels(), (Strings{"Door Open (1:50)", "Hit", "Music Loop (12:25)", "(delete)"}));
  EXPECT_EQ(Checked(), Strings{"hit"});
  EXPECT_FALSE(Picker().m_bSorted);
  EXPECT_EQ(Picker().m_iGroupThreshold, 3);

  // A binding's row: no entry, the binding's caller value, nothing marked.
  Sidebar().PickSoundEvent(m_spRow.get(), nullptr, kSoundBindingRow + 1);
  ASSERT_TRUE(Picker().IsOpen());
  // A binding is named by its index added to kSoundBindingRow, which lets the choice callback tell
  // it from the index of a property entry.
  EXPECT_EQ(Picker().m_iValue, kSoundBindingRow + 1);
  EXPECT_TRUE(Checked().empty());
}

TEST_F(SidebarPickersTest, LootTablesWithoutAReplacementInFileOrder)
{
  std::vector<CLootTable>& tables = GetLootTables();
  // The tables are shared by the whole program, so they are copied here and put back at the end.
  // The checks in between are EXPECT and not ASSERT, because an early return would skip the
  // restore.
  const std::vector<CLootTable> saved = tables;
  tables.clear();
  const int32_t entry = AddEntry(PropertyKind_LootTable, "loot", "small_bag");
  Open(entry);
  EXPECT_FALSE(Picker().IsOpen()) << "no tables, no menu";

  // A table that names a successor is not offered. With no other table present the menu must stay
  // closed rather than open empty.
  CLootTable table;
  table.m_sName = "old_bag";
  table.m_sDeprecateTo = "small_bag";
  tables.push_back(table);
  Open(entry);
  EXPECT_FALSE(Picker().IsOpen()) << "only replaced tables, no menu";

  // The same object is reused, so the successor has to be cleared or the new tables would be
  // hidden like the first. "small_bag" goes in before "huge_chest" to show that the menu keeps
  // this order.
  for (const char* name : {"small_bag", "huge_chest"})
  {
    table.m_sName = name;
    table.m_sDeprecateTo.clear();
    tables.push_back(table);
  }
  Open(entry);
  EXPECT_EQ(Commands(), (Strings{"small_bag", "huge_chest"}));
  EXPECT_EQ(Labels(), (Strings{"Small Bag", "Huge Chest"}));
  EXPECT_EQ(Checked(), Strings{"small_bag"});
  tables = saved;
}

TEST_F(SidebarPickersTest, TextKeysSkipCommentsKeepThePrefixAndMarkByTheRule)
{
  // The keys are read from the localization of a running game, so one is built here even though
  // the fixture's editor opens the menu.
  CSystem_Win32 system;
  CKestrune game(&system);
  auto table = std::make_shared<CStringTableRes>();
  // Comment lines begin with two dashes, with or without a tab before them, and neither kind may
  // become a key. "intro_hello" precedes "intro_bye" so that sorting inside the group can be seen.
  const std::string text = "--intro;comment\n\t--tabbed;comment\nintro_hello;Hello\nintro_bye;Bye\nshop_buy;Buy\n";
  table->Parse(text.data(), text.size());
  game.m_Localization.m_aspEnglish[kTextDialog] = table;

  const int32_t all = AddEntry(PropertyKind_TextKey, "text", "shop_buy");
  Open(all);
  // Two keys share "Intro" and the threshold is 2.
  EXPECT_EQ(Labels(), (Strings{"Intro", "Shop Buy", "(none)"}));
  EXPECT_EQ(Checked(), Strings{"shop_buy"});
  EXPECT_EQ(Picker().m_iGroupThreshold, 2);

  // With no prefix an empty value ticks "(none)". The prefixed row further down also has an empty
  // value, yet ticks nothing.
  Entries()[static_cast<size_t>(all)].m_sValue.clear();
  Open(all);
  EXPECT_EQ(Checked(), Strings{""}) << "an empty value marks (none)";
  EXPECT_TRUE(Item("(none)")->m_bChecked);

  const int32_t prefixed = AddEntry(PropertyKind_TextKey, "text", "");
  // The prefix narrows the list, so "shop_buy" disappears, but it is not cut from the commands:
  // the first child is still "intro_bye".
  Entries()[static_cast<size_t>(prefixed)].m_iFlags |= kPropKeyPrefix;
  Entries()[static_cast<size_t>(prefixed)].m_pszKeyPrefix = "intro_";
  Open(prefixed);
  ASSERT_EQ(Labels(), (Strings{"Intro", "(none)"}));
  CUI_TreeSelectItem* group = Item("Intro");
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->m_lChildren.size(), 2u);
  EXPECT_EQ(group->Child(0)->m_sCommand, "intro_bye");
  EXPECT_TRUE(group->m_bExpanded) << "a lone group with an empty value opens";
  EXPECT_TRUE(Checked().empty());
}

TEST_F(SidebarPickersTest, ImagesLeaveThumbnailsOutAndReportCapitalsOncePerOpening)
{
  // The two thumbnails and the text file must be missing from the menu. Art/Tree.png has capitals
  // in its folder and in its name, yet should be reported once.
  PutFiles({"data/props/rock.png", "data/props/tree.png", "data/levels/edited/thumb_geo.png",
            "data/levels/edited/thumb_gfx.png", "data/Art/Tree.png", "data/props/notes.txt"});
  const int32_t entry = AddEntry(PropertyKind_Image, "image", "props/tree");
  LogTailClear();
  Open(entry);
  EXPECT_EQ(Commands(), (Strings{"Art/Tree", "props/rock", "props/tree", ""}));
  EXPECT_EQ(Labels(), (Strings{"Art Tree", "Props Rock", "Props Tree", "(none)"}));
  EXPECT_EQ(Checked(), Strings{"props/tree"});
  EXPECT_EQ(CountOccurrences(LogTail(), kWarning), 1) << LogTail();
  EXPECT_NE(LogTail().find("File 'data/Art/Tree.png' is not fully lower-case. This will cause errors."),
            std::string::npos)
      << LogTail();
  Open(entry);
  // The log was not cleared in between, so two means one new warning from this opening.
  EXPECT_EQ(CountOccurrences(LogTail(), kWarning), 2) << "once more for the second opening";
}

TEST_F(SidebarPickersTest, ArtImagesOfferTheMappingAndWithTheFlagEveryImage)
{
  PutFiles({"data/props/rock.png", "data/props/Bush.png"});
  // The first line carries the level's own name and more fields than the rest, and is not offered
  // as an item; only "stone" and "moss" are.
  const std::string mapping = "edited;0;0;512;512;0;0\nstone;0;0;64;64\nmoss;64;0;64;64\n";
  struct Row
  {
    bool mapping;
    int32_t flags;
    const char* value;
    Strings commands;
    Strings labels;
    Strings checked;
    int warnings;
  };
  // Mapping items have the command prefix "m:", so the stored "stone" ticks "m:stone". The flag
  // puts all images ahead of the mapping and starts each label with its source. The warning count
  // shows whether images were searched: Bush.png is reported in the two flagged cases only. With
  // neither source, the empty item reads "(no mapping)".
  const Row rows[] = {
      {true, 0, "stone", {"m:moss", "m:stone", ""}, {"Moss", "Stone", "(none)"}, {"m:stone"}, 0},
      {true,
       kPropMappingEntries,
       "props/rock",
       {"props/Bush", "props/rock", "m:moss", "m:stone", ""},
       {"Image Props Bush", "Image Props Rock", "Mapping Moss", "Mapping Stone", "(none)"},
       {"props/rock"},
       1},
      {false,
       kPropMappingEntries,
       "",
       {"props/Bush", "props/rock", ""},
       {"Image Props Bush", "Image Props Rock", "(none)"},
       {""},
       1},
      {false, 0, "", {""}, {"(no mapping)"}, {""}, 0},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.labels.front());
    // The table is read through its processed copy, which outlives its source.
    std::filesystem::remove("data/levels/edited/mapping.csv");
    std::filesystem::remove("processed/levels/edited/mapping.csv");
    // Both files were removed first, so the cases without a mapping do not see the one from the
    // cases before. Removing a file that does not exist is no error, which covers the first pass.
    if (row.mapping)
      CTestWorkingDir::Put("data/levels/edited/mapping.csv", mapping);
    const int32_t entry = AddEntry(PropertyKind_ArtItem, "gfx", row.value);
    Entries()[static_cast<size_t>(entry)].m_iFlags |= row.flags;
    LogTailClear();
    Open(entry, Find(1));
    EXPECT_EQ(Commands(), row.commands);
    EXPECT_EQ(Labels(), row.labels);
    EXPECT_EQ(Checked(), row.checked);
    EXPECT_EQ(CountOccurrences(LogTail(), kWarning), row.warnings);
  }
}

// Objects whose kind lists the row's key and that carry a name under it.
class SidebarObjectReferenceTest : public SidebarPickerTest
{
protected:
  void SetUp() override
  {
    SidebarPickerTest::SetUp();
    // Object 2 has the right kind but no name, and object 3 has a name but the wrong kind, so only
    // 1 and 5 may be offered. Object 4 holds the tested row and refers to 5.
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "logic_counter", "id": 1, "script_name": "coins"},
      {"type": "logic_counter", "id": 2},
      {"type": "gfx_clip", "id": 3, "clip_name": "coins_clip"},
      {"type": "logic_counter", "id": 5, "script_name": "keys"},
      {"type": "gfx_counter", "id": 4, "pos": "0,0", "size": "10,10", "logic_counter": 5})"));
    Select({4});
    ListProperties(*Find(4));
  }
};

TEST_F(SidebarObjectReferenceTest, OnlyNamedObjectsOfKindsListingTheKeyAreOffered)
{
  const int32_t entry = EntryIndex("logic_counter");
  ASSERT_GE(entry, 0);
  ASSERT_EQ(Entries()[static_cast<size_t>(entry)].m_iKind, PropertyKind_ObjectRef);
  Open(entry);
  const std::vector<CItem> items = Items();
  ASSERT_EQ(items.size(), 3u);
  // References are chosen by object id, kept in m_iValue, while the label is the script name
  // exactly as written. The empty choice uses -1, which no offered object has.
  EXPECT_EQ(items[0].m_iValue, 1);
  EXPECT_EQ(items[0].m_sLabel, "coins") << "not title-cased";
  EXPECT_EQ(items[1].m_iValue, 5);
  EXPECT_EQ(items[1].m_sLabel, "keys");
  EXPECT_TRUE(items[1].m_bChecked) << "the current reference";
  EXPECT_EQ(items[2].m_iValue, -1);
  EXPECT_EQ(items[2].m_sLabel, "(none)");
  EXPECT_EQ(items[2].m_sCommand, "");

  // With this flag set, the entry's own text replaces "(none)" as the last label, and the objects
  // stay as they were.
  Entries()[static_cast<size_t>(entry)].m_iFlags |= kPropZeroIsNone;
  Entries()[static_cast<size_t>(entry)].m_pszNoneLabel = "No Counter";
  Open(entry);
  EXPECT_EQ(Labels(), (Strings{"coins", "keys", "No Counter"}));
}

// A circle with three sound bindings, another with one.
class SidebarSoundBindingTest : public SidebarPickerTest
{
protected:
  void SetUp() override
  {
    SidebarPickerTest::SetUp();
    // Both circles are selected and both bind "onenter" to door_open, so a change that reached the
    // second object, or looked for a binding by its content, would show up there.
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle", "id": 1, "pos": "0,0",
        "sound0": "onhit,hit", "sound1": "onenter,door_open", "sound2": "onleave,music_loop"},
      {"type": "circle", "id": 2, "pos": "100,0", "sound0": "onenter,door_open"})"));
    m_Edit.m_SoundBankEvents.m_lEntries = {{"door_open", 1u, 1.5f}, {"hit", 2u, 0.0f}, {"music_loop", 3u, 4.0f}};
    Select({1, 2});
  }

  std::vector<std::string> Bindings(int32_t id)
  {
    // Uses the same "name,event" form as the level's JSON, so the expected lists can be compared
    // with the text loaded in SetUp.
    std::vector<std::string> bindings;
    for (const CSoundBinding& binding : Find(id)->m_lSoundBindings)
      bindings.push_back(binding.m_sName + "," + binding.m_sSoundEvent);
    return bindings;
  }
};

TEST_F(SidebarSoundBindingTest, DeleteRemovesTheBindingOfTheFirstObjectOnly)
{
  // Index 1 is the middle of three bindings. Removing it has to close the gap, and undo has to put
  // it back between its neighbours instead of at the end.
  Sidebar().PickSoundEvent(m_spRow.get(), nullptr, kSoundBindingRow + 1);
  Choose("(delete)");
  EXPECT_EQ(Bindings(1), (Strings{"onhit,hit", "onleave,music_loop"}));
  EXPECT_EQ(Bindings(2), Strings{"onenter,door_open"});
  EXPECT_EQ(StepName(), "Removed Sound Event 'onenter' -> door_open on circle");
  EXPECT_FALSE(Picker().IsOpen());
  // The step is the level's: its undo gives the binding back.
  m_Edit.UndoRedo(true);
  EXPECT_EQ(Bindings(1), (Strings{"onhit,hit", "onenter,door_open", "onleave,music_loop"}));
}

TEST_F(SidebarSoundBindingTest, AnEventSetsTheBindingAndNamesTheStep)
{
  // The last binding, index 2, keeps its name "onleave" and only its event changes from music_loop
  // to hit.
  Sidebar().PickSoundEvent(m_spRow.get(), nullptr, kSoundBindingRow + 2);
  Choose("Hit");
  EXPECT_EQ(Bindings(1), (Strings{"onhit,hit", "onenter,door_open", "onleave,hit"}));
  EXPECT_EQ(Bindings(2), Strings{"onenter,door_open"});
  EXPECT_EQ(StepName(), "Set Sound Event 'onleave' -> hit on circle");
}

TEST_F(SidebarSoundBindingTest, AChoiceWithoutASelectionOrPastTheListChangesNothing)
{
  const size_t steps = m_pLevel->m_Undo.m_lSteps.size();
  // The first circle has bindings 0 to 2, so index 3 is one past the end. The choice is refused
  // with a log entry that names the source file.
  Sidebar().PickSoundEvent(m_spRow.get(), nullptr, kSoundBindingRow + 3);
  LogTailClear();
  Choose("Hit");
  EXPECT_NE(LogTail().find("Kestrune_SidebarPickers"), std::string::npos) << LogTail();

  // Binding 0 exists, but the selection is emptied while the menu is open, so the choice finds no
  // object to change. The step count at the end covers both attempts.
  Sidebar().PickSoundEvent(m_spRow.get(), nullptr, kSoundBindingRow);
  m_Edit.m_Selection.Clear(Level());
  Choose("Hit");
  EXPECT_EQ(Bindings(1), (Strings{"onhit,hit", "onenter,door_open", "onleave,music_loop"}));
  EXPECT_EQ(m_pLevel->m_Undo.m_lSteps.size(), steps);
}

TEST_F(SidebarPickersTest, AChoiceForAnEntryOutOfRangeAssertsAndWritesNothing)
{
  // The full JSON is compared rather than one property, so a write to any object in it would be
  // noticed.
  const std::string before = ObjectsJson();
  const size_t steps = m_pLevel->m_Undo.m_lSteps.size();
  const int32_t entry = AddEntry(PropertyKind_FixedChoice, "curve", "none");
  Open(entry);
  // The list of another build, shorter than the menu's.
  Entries().clear();
  LogTailClear();
  Choose("Plateau");
  EXPECT_NE(LogTail().find("Kestrune_SidebarPickers"), std::string::npos) << LogTail();
  EXPECT_EQ(ObjectsJson(), before);
  EXPECT_EQ(m_pLevel->m_Undo.m_lSteps.size(), steps);
}
} // namespace
