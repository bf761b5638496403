// Choosing from a picker writes through the sidebar's ApplyValue: these
// follow a choice into the selected object's stored form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SidebarPickerFixture.h"
#include "UI/UI_Buttons.h"
#include "Vantro/JsonNode.h"

namespace
{
class SidebarPickerChoiceTest : public SidebarPickerTest
{
protected:
  void SetUp() override
  {
    SidebarPickerTest::SetUp();
    // The toolbar, and with it the sidebar, is built while paused.
    g_GameServices.m_bPaused = true;
    CTestWorkingDir::Put("data/levels/edited/mapping.csv", "edited;0;0;512;512;0;0\nstone;0;0;64;64\n");
    CTestWorkingDir::Put("data/props/rock.png", "x");
    ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "circle_dynamics", "id": 1, "pos": "0,0", "skip_collision": "ball",
        "sound0": "onhit,hit"},
      {"type": "door", "id": 2, "pos": "100,0"},
      {"type": "logic_counter", "id": 3, "script_name": "coins"},
      {"type": "gfx_counter", "id": 4, "pos": "0,0"},
      {"type": "button", "id": 6, "pos": "300,0"},
      {"type": "arch", "id": 7, "pos": "500,0"})"));
  }

  // The object's member as the level file would hold it; "" when absent.
  std::string Member(int32_t id, const char* key)
  {
    rapidjson::Document json;
    json.SetObject();
    Find(id)->WriteJson(CJsonNode(&json, &json.GetAllocator()));
    const auto member = json.FindMember(key);
    if (member == json.MemberEnd())
      return std::string();
    return JsonToString(member->value);
  }

  // The row button the sidebar's build made for the entry or sound row.
  CUIControl* BuiltRow(int32_t flagsValue)
  {
    for (const std::shared_ptr<CUIControl>& child : Sidebar().m_lChildren)
      if (dynamic_cast<CUI_SolidButton*>(child.get()) && child->GetFlagsValue() == static_cast<uint32_t>(flagsValue))
        return child.get();
    ADD_FAILURE() << "no row " << flagsValue;
    return nullptr;
  }

  void Pick(int32_t id, const char* key, const char* label)
  {
    Select({id});
    ListProperties(*Find(id));
    Open(EntryIndex(key), Find(id));
    ASSERT_TRUE(Picker().IsOpen()) << key;
    Choose(label);
  }
};

TEST_F(SidebarPickerChoiceTest, AChoiceWritesItsCommandOrItsValueToTheObject)
{
  struct Row
  {
    int32_t id;
    const char* key;
    const char* label;
    const char* stored;
  };
  const Row rows[] = {
      // Unticking the only set flag empties the set: the default, not written.
      {1, "skip_collision", "Ball", ""},
      {1, "skip_collision", "Geometry", "\"geometry\""},
      {2, "angle", "180", "3141593"},
      // The value it already has changes nothing, and the menu closes all the same.
      {2, "angle", "180", "3141593"},
      {4, "logic_counter", "coins", "3"},
      // "(none)" is an empty text, which reads as no object.
      {4, "logic_counter", "(none)", "0"},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.key) + " " + row.label);
    ASSERT_NO_FATAL_FAILURE(Pick(row.id, row.key, row.label));
    EXPECT_EQ(Member(row.id, row.key), row.stored);
    EXPECT_FALSE(Picker().IsOpen());
  }
  EXPECT_EQ(StepName(), "Set 'Logic Counter' to  on gfx_counter");
}

TEST_F(SidebarPickerChoiceTest, AnArtItemTakesAMappingSourceOrAnImageWhole)
{
  struct Row
  {
    int32_t id;
    const char* key;
    const char* label;
    const char* mappingSource;
    const char* stored; // the member as written, when it is a plain image
  };
  const Row rows[] = {
      {6, "gfx", "Stone", "stone", nullptr},
      // The button's art has a default image: "(none)" must say so explicitly.
      {6, "gfx", "(none)", "", "\"\""},
      {7, "gfx_full", "Stone", "stone", nullptr},
      // Without a default the member goes: the art is the default again.
      {7, "gfx_full", "(none)", "", ""},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(std::string(row.key) + " " + row.label);
    ASSERT_NO_FATAL_FAILURE(Pick(row.id, row.key, row.label));
    ListProperties(*Find(row.id));
    const CGfxItem* art = Entries()[static_cast<size_t>(EntryIndex(row.key))].m_pGfxItem;
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->m_sMappingSource, row.mappingSource);
    if (row.stored)
    {
      EXPECT_EQ(art->m_sImage, "");
      EXPECT_EQ(Member(row.id, row.key), row.stored);
    }
  }
}
TEST_F(SidebarPickerChoiceTest, ARowClickOpensThePickerAtItsRowAndTheChoiceRebuildsTheSidebar)
{
  Select({4});
  m_Edit.BuildToolbar(-1);
  CUIControl* row = BuiltRow(EntryIndex("logic_counter"));
  ASSERT_NE(row, nullptr);
  const CIntRect rect = row->GetAbsoluteRect();
  CKestrune_Sidebar::OnRowClick(&Sidebar(), row);
  ASSERT_TRUE(Picker().IsOpen());
  EXPECT_EQ(Picker().m_iValue, EntryIndex("logic_counter"));
  EXPECT_EQ(Picker().m_Position.y, (rect.top + rect.bottom) / 2);
  Choose("coins");
  EXPECT_EQ(Member(4, "logic_counter"), "3");
  EXPECT_EQ(StepName(), "Set 'Logic Counter' to 3 on gfx_counter");
  EXPECT_FALSE(Picker().IsOpen());
  EXPECT_NE(BuiltRow(EntryIndex("logic_counter")), row) << "the rows were built again";
}

TEST_F(SidebarPickerChoiceTest, ASoundRowClickChangesThatBindingsEvent)
{
  m_Edit.m_SoundBankEvents.m_lEntries = {{"hit", 1u, 0.5f}, {"bump", 2u, 0.0f}};
  Select({1});
  m_Edit.BuildToolbar(-1);
  CKestrune_Sidebar::OnRowClick(&Sidebar(), BuiltRow(kSoundBindingRow));
  ASSERT_TRUE(Picker().IsOpen());
  EXPECT_EQ(Picker().m_iValue, kSoundBindingRow);
  Choose("Bump");
  ASSERT_EQ(Find(1)->m_lSoundBindings.size(), 1u);
  EXPECT_EQ(Find(1)->m_lSoundBindings[0].m_sSoundEvent, "bump");
  EXPECT_EQ(StepName(), "Set Sound Event 'onhit' -> bump on circle_dynamics");
  EXPECT_FALSE(Picker().IsOpen());
}
} // namespace
