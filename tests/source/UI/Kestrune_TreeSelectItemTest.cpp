// The game's menu items: one column per level, choice rows stepped by left
// and right, confirm pages, and submenus that replace the visible level.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "Kestrune_GameServices.h"
#include "TreeSelectTestUtil.h"
#include "UI/Kestrune_TreeSelectItem.h"

namespace
{
// Bits for Press(). The stick bits are the kRight and kLeft bits shifted up by 12: 0x2 << 12 is
// 0x2000, 0x8 << 12 is 0x8000.
constexpr uint32_t kUp = 0x1, kRight = 0x2, kDown = 0x4, kLeft = 0x8, kUse = 0x10;
constexpr uint32_t kStickRight = 0x2000, kStickLeft = 0x8000;
} // namespace

// Fixture for menus built from the game's items. It swaps the global display height for a fixed
// one during each test, so TearDown has to put the old value back or later tests in the same
// process would inherit 1080.
class GameMenuTest : public TreeSelectFixture
{
protected:
  void SetUp() override
  {
    TreeSelectFixture::SetUp();
    // Read before the next line overwrites it; TearDown restores from this copy.
    m_iScreenHeight = g_GameServices.m_iDisplayHeight;
    g_GameServices.m_iDisplayHeight = 1080;
    // Called on the empty menu, before any AddItem. Tests that call Clear() inside a loop call it
    // again for the same reason and keep this order.
    UseKestruneItems(*m_spMenu);
  }
  void TearDown() override
  {
    g_GameServices.m_iDisplayHeight = m_iScreenHeight;
    TreeSelectFixture::TearDown();
  }
  void OpenGame(CIntRect area = {0, 0, 1920, 1080}) { Open(CIntPoint{200, 200}, area, 1.0f); }

  // A choice row of the labels; disabled ones start with '-', the checked one with '*'.
  CUI_TreeSelectItem* AddRow(const char* label, const std::vector<std::string>& alternatives)
  {
    CUI_TreeSelectItem* row = m_spMenu->AddItem(label, label);
    row->m_bChoiceRow = true;
    for (const std::string& text : alternatives)
    {
      // One mark per label is read, from the first character: "-a" becomes a disabled "a", "*c" a
      // checked "c". The mark is stripped, so the command and the label carry the bare name, as in
      // "pick_a" and "a".
      const bool disabled = text[0] == '-', checked = text[0] == '*';
      const std::string name = disabled || checked ? text.substr(1) : text;
      CUI_TreeSelectItem* alternative = row->AddItem(("pick_" + name).c_str(), name.c_str());
      alternative->m_bDisabled = disabled;
      alternative->m_bChecked = checked;
    }
    return row;
  }
  // Returns the first checked label, so a second checked alternative would go unnoticed here.
  // "(none)" stands for a row without a checked one.
  static std::string Checked(const CUI_TreeSelectItem* row)
  {
    for (size_t i = 0; i < row->m_lChildren.size(); ++i)
      if (row->Child(i)->m_bChecked)
        return row->Child(i)->m_sLabel;
    return "(none)";
  }

  int32_t m_iScreenHeight = 0;
};

TEST_F(GameMenuTest, LeftAndRightStepAChoiceRowAndApplyItAtOnce)
{
  struct Row
  {
    std::vector<std::string> alternatives;
    uint32_t buttons;
    std::string checked;
    // Commands the press must log; an empty list also means that no sound is expected.
    std::vector<std::string> commands;
  };
  // Stepping stops at the ends instead of wrapping: right on the last "c" and left on the first
  // "a" do nothing. Disabled alternatives are skipped, so left from "c" over "-b" lands on "a".
  // With nothing checked, right takes the first enabled alternative, "b" after "-a", while left
  // does nothing. Confirm leaves the row as it is.
  const Row rows[] = {
      {{"a", "b", "*c"}, kRight, "c", {}},
      {{"a", "b", "c"}, kLeft, "(none)", {}},
      {{"-a", "b", "c"}, kRight, "b", {"pick_b"}},
      {{"a", "-b", "*c"}, kLeft, "a", {"pick_a"}},
      {{"*a", "-b", "c"}, kStickRight, "c", {"pick_c"}},
      {{"*a", "b"}, kStickLeft, "a", {}},
      {{"a", "*b"}, kUse, "b", {}},
  };
  for (const Row& row : rows)
  {
    m_spMenu->Clear();
    UseKestruneItems(*m_spMenu);
    // The log grows with every command, so it is emptied for each row to compare just this press.
    m_lCommands.clear();
    CUI_TreeSelectItem* choice = AddRow("choice", row.alternatives);
    OpenGame();
    choice->SetFocus();
    // Throws away the sounds of opening and focusing, leaving those of the press for the check
    // below.
    TakeSounds();
    Press(row.buttons);
    EXPECT_EQ(Checked(choice), row.checked) << row.checked;
    EXPECT_EQ(m_lCommands, row.commands) << row.checked;
    EXPECT_EQ(TakeSounds(), row.commands.empty() ? std::vector<uint32_t>{} : std::vector<uint32_t>{kTreeSelectSoundSelect})
        << row.checked;
    EXPECT_EQ(Focused(), choice) << "the row keeps the focus";
  }
}

TEST_F(GameMenuTest, ConfirmActivatesAPlainItemAndOpensASubmenuButRightDoesNot)
{
  m_spMenu->AddItem("resume", "Resume");
  CUI_TreeSelectItem* options = m_spMenu->AddItem("options", "Options");
  options->AddItem("sound", "Sound");
  options->AddItem("$back", "Back");
  AddRow("choice", {"*x", "y"});
  OpenGame();
  // Taken while the top level is still shown; the submenu's first entry is compared with this
  // place after it opens.
  const CIntRect first = Top(0)->GetAbsoluteRect();

  options->SetFocus();
  Press(kRight);
  EXPECT_FALSE(options->m_bExpanded) << "right never opens a game submenu";
  Press(kLeft);
  EXPECT_FALSE(options->m_bExpanded);
  EXPECT_EQ(m_iCancels, 0) << "left is no back in the game's column";
  Press(kUse);
  ASSERT_TRUE(options->m_bExpanded);
  EXPECT_EQ(FocusedLabel(), "Sound");
  // The submenu takes the level's place on screen.
  EXPECT_EQ(options->Child(0)->GetAbsoluteRect().left, first.left);
  EXPECT_EQ(options->Child(0)->GetAbsoluteRect().top, first.top);
  // A point 5 pixels inside the place "Resume" had. The hit test must now find the submenu's entry
  // there, not the replaced item.
  const CIntPoint inside{first.left + 5, first.top + 5};
  EXPECT_EQ(m_spRoot->HitTest(inside), options->Child(0));

  Press(kDown);
  Press(kUse);
  EXPECT_FALSE(options->m_bExpanded) << "\"$back\" returns to the level before";
  EXPECT_EQ(FocusedLabel(), "Options");
  Press(kUp);
  Press(kUse);
  // The exact list shows that opening "Options" and leaving through "$back" logged no command of
  // their own.
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"resume"});

  // A click opens a submenu too (and one on its back entry, now where the
  // opener was, closes it); it does nothing on a choice row.
  Click(options);
  EXPECT_TRUE(options->m_bExpanded);
  Click(options);
  EXPECT_FALSE(options->m_bExpanded);
  CUI_TreeSelectItem* choice = Top(2);
  Click(choice);
  EXPECT_FALSE(choice->m_bExpanded);
  EXPECT_EQ(Checked(choice), "x");
}

TEST_F(GameMenuTest, AConfirmPageHoldsTheQuestionItsCommandAndItsBackEntry)
{
  CUI_TreeSelectItem* quit = m_spMenu->AddItem("quit_page", "Quit");
  quit->AddConfirm("quit", "Are you sure?\nProgress is saved.", "Yes", "No");
  m_spMenu->AddItem("resume", "Resume");
  OpenGame();
  // An ASSERT, because the lines below index the three children.
  ASSERT_EQ(quit->m_lChildren.size(), 3u);
  EXPECT_TRUE(quit->Child(0)->m_bDisabled);
  EXPECT_EQ(quit->Child(0)->m_sLabel, "Are you sure?\nProgress is saved.");
  EXPECT_EQ(quit->Child(0)->GetValue(), 0);
  EXPECT_EQ(quit->Child(1)->m_sCommand, "quit");
  EXPECT_EQ(quit->Child(2)->m_sCommand, "$back");
  EXPECT_EQ(quit->Child(2)->m_sLabel, "No");

  quit->SetFocus();
  Press(kUse);
  EXPECT_EQ(FocusedLabel(), "Yes") << "the question is a line, never focused by the opening";
  // "Yes" is the first entry that can take the focus, so up stays on it: it neither reaches the
  // disabled question nor wraps round to "No".
  Press(kUp);
  EXPECT_EQ(FocusedLabel(), "Yes") << "nor by moving";
  Press(kDown);
  Press(kUse);
  EXPECT_EQ(FocusedLabel(), "Quit");
  // A back entry is logged by its label in this separate list, not among the commands.
  EXPECT_EQ(m_lBacks, std::vector<std::string>{"No"});
  // The first press reopens the page, with the focus on "Yes" again although it was left through
  // "No"; the second runs the command.
  Press(kUse);
  Press(kUse);
  EXPECT_EQ(m_lCommands, std::vector<std::string>{"quit"});
}

TEST_F(GameMenuTest, RowsShrinkSoThatEveryItemFitsTheArea)
{
  struct Row
  {
    int items;
    int areaHeight;
    float scale;
    int rowHeight;
  };
  // The expected height is the smaller of 50 times the scale and the area height divided by the
  // items. 18 items just fit at 18 x 50 = 900; 20 shrink to 900 / 20 = 45. At scale 2 ten rows of
  // 100 would need 1000, so they get 90. Four at scale 0.5 keep 25, as spare room does not stretch
  // them.
  const Row rows[] = {{30, 900, 1.0f, 30}, {10, 900, 1.0f, 50}, {18, 900, 1.0f, 50}, {20, 900, 1.0f, 45},
                      {10, 900, 2.0f, 90}, {4, 1080, 0.5f, 25}};
  for (const Row& row : rows)
  {
    m_spMenu->Clear();
    UseKestruneItems(*m_spMenu);
    for (int i = 0; i < row.items; ++i)
      m_spMenu->AddItem(("item" + std::to_string(i)).c_str(), ("item" + std::to_string(i)).c_str());
    Open(CIntPoint{100, 0}, CIntRect{0, 0, 1920, row.areaHeight}, row.scale);
    EXPECT_EQ(m_spMenu->RootItem()->m_iColumns, 1);
    for (int i = 0; i < row.items; ++i)
    {
      const CIntRect r = Top(static_cast<size_t>(i))->GetAbsoluteRect();
      EXPECT_EQ(r.bottom - r.top, row.rowHeight) << row.items << " items, row " << i;
      if (i)
      {
        // Each row starts where the one above ends, without gap or overlap.
        EXPECT_EQ(r.top, Top(static_cast<size_t>(i - 1))->GetAbsoluteRect().bottom) << row.items << " items";
      }
      EXPECT_EQ(r.left, Top(0)->GetAbsoluteRect().left) << "one left-aligned column";
    }
  }
}

TEST_F(GameMenuTest, ChoiceRowCellsStartAtTheirColumnOfTheScreen)
{
  CUI_TreeSelectItem* digits = AddRow("volume", {"0", "1", "2"});
  CUI_TreeSelectItem* flags = m_spMenu->AddItem("lang", "Language");
  flags->m_bChoiceRow = true;
  flags->AddItem("lang_en", "");
  flags->AddItem("lang_de", "");
  CUI_TreeSelectItem* texts = AddRow("mode", {"abcd", "efgh"});
  OpenGame();
  struct Row
  {
    CUI_TreeSelectItem* row;
    int width;
    int firstLeft; // relative to the row
  };
  // Text cells start so that the first label (at 0.8 of its size) starts at
  // the column: 180 wide, moved left by (180 - 32) / 2.
  const Row rows[] = {{digits, 30, 645}, {flags, 60, 645}, {texts, 180, 645 - 74}};
  for (const Row& row : rows)
  {
    // As many columns as alternatives keeps the cells on one line, which the left edges below rely
    // on.
    EXPECT_EQ(row.row->m_iColumns, static_cast<int32_t>(row.row->m_lChildren.size()));
    const CIntRect rowRect = row.row->GetAbsoluteRect();
    for (size_t i = 0; i < row.row->m_lChildren.size(); ++i)
    {
      const CIntRect cell = row.row->Child(i)->GetAbsoluteRect();
      EXPECT_EQ(cell.right - cell.left, row.width);
      EXPECT_EQ(cell.left - rowRect.left, row.firstLeft + static_cast<int>(i) * row.width);
      EXPECT_EQ(cell.top - rowRect.top, 5);
      EXPECT_EQ(cell.bottom - cell.top, 50);
    }
  }
  // Focusing a row shows its current alternative at full size at once.
  digits->Child(1)->m_bChecked = true;
  // The alternative is checked before the focus arrives, since focusing is what brings the current
  // one to full size.
  digits->SetFocus();
  EXPECT_FLOAT_EQ(digits->Child(1)->HighlightNow(), 1.0f);
  EXPECT_FLOAT_EQ(digits->HighlightNow(), 0.0f) << "the row's own label grows over its fade";
  AdvanceFrames(kTreeSelectFadeFrames);
  EXPECT_FLOAT_EQ(digits->HighlightNow(), 1.0f);
}

// Every text the game's menus show is in the English table and its German
// translation of the sample tree.
TEST(GameMenuTexts, EveryMenuTextIsInEnglishAndGerman)
{
  // Reads "key;text" lines, splitting at the first ';' so that the text may contain more of them.
  // Lines without one are skipped and a repeated key keeps its last text. A file that cannot be
  // opened gives an empty table, which then fails for every key.
  auto read = [](const std::string& path) {
    std::map<std::string, std::string> table;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
    {
      const size_t separator = line.find(';');
      if (separator != std::string::npos)
        table[line.substr(0, separator)] = line.substr(separator + 1);
    }
    return table;
  };
  const std::string text = std::string(VANTRO_SOURCE_DIR) + "/data/text/";
  const auto english = read(text + "ui_en.strings");
  const auto german = read(text + "translations/ui_de.strings");
  // Kept by hand: a new menu text is covered once its key is added here.
  const char* const kMenuTexts[] = {
      "ui_resume", "ui_options", "ui_credits", "ui_quit", "ui_quittodesktop", "ui_back", "ui_confirm",
      "ui_confirm_yes", "ui_confirm_no", "ui_restart_from_checkpoint", "ui_exit_to_menu", "ui_devmenu",
      "ui_start_game", "ui_continue", "ui_start_demo", "ui_pressstart", "ui_pressstart_keyboard", "ui_slot",
      "ui_slot_empty", "ui_slot_load", "ui_slot_delete", "ui_slot_corrupt", "ui_save_file_corrupt",
      "ui_save_file_outdated", "ui_music_volume", "ui_sound_volume", "ui_vibration_volume", "ui_off", "ui_lang",
      "ui_video_fullscreen", "ui_video_fullscreen_windowed", "ui_video_fullscreen_exclusive",
      "ui_video_fullscreen_disabled", "ui_video_resolution", "ui_video_native", "ui_video_auto", "ui_texture_quality",
      "ui_texture_quality_low", "ui_texture_quality_normal", "ui_randomizer_mode", "ui_randomizer_start",
      "ui_randomizer_diff", "ui_randomizer_diff_normal", "ui_randomizer_diff_normal_desc", "ui_randomizer_diff_hard",
      "ui_randomizer_diff_hard_desc", "ui_randomizer_diff_veryhard", "ui_randomizer_diff_veryhard_desc",
      "ui_randomizer_seed", "ui_randomizer_seed_today", "ui_randomizer_seed_custom"};
  for (const char* key : kMenuTexts)
  {
    // The count is tested first because at() throws on an absent key. An entry such as "ui_back;"
    // with nothing after the separator fails as well.
    EXPECT_FALSE(english.count(key) == 0 || english.at(key).empty()) << key << " in English";
    EXPECT_FALSE(german.count(key) == 0 || german.at(key).empty()) << key << " in German";
  }
}
