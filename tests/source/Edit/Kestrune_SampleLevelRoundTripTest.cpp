// Every sample level is kept in the editor's own form: loading and saving it
// without an edit gives the same bytes, and an edit or a cut and paste
// followed by their undo give back the loaded objects and the same bytes.
// Run tools/resave_levels after a hand edit of a sample level.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EditLevelFixture.h"
#include "Edit/Kestrune_Sidebar.h"
#include "Kestrune.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectCritters.h"

namespace
{
namespace fs = std::filesystem;

// The sample level folders, by name, with the bytes of their level.json.
struct CSampleLevel
{
  std::string m_sName;
  std::string m_sText;
};

std::vector<CSampleLevel> SampleLevels()
{
  std::vector<CSampleLevel> levels;
  for (const fs::directory_entry& folder : fs::directory_iterator(fs::path(VANTRO_SOURCE_DIR) / "data/levels"))
  {
    const fs::path file = folder.path() / "level.json";
    if (folder.is_directory() && fs::exists(file))
      levels.push_back({folder.path().filename().string(), CTestTempDir::ReadFile(file.string())});
  }
  std::sort(levels.begin(), levels.end(),
            [](const CSampleLevel& a, const CSampleLevel& b) { return a.m_sName < b.m_sName; });
  return levels;
}

bool IsPositioned(const CObject& object)
{
  const int32_t shape = object.GetDef().m_iShape;
  return shape != ObjectShape_Link && shape != ObjectShape_Child && shape != ObjectShape_NoPosition;
}

// The sample loot tables, as the game's start-up reads them: a level names
// its loot by table.
void ReadSampleLootTables()
{
  const std::string text = CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/text/loottables.json");
  rapidjson::Document document;
  document.Parse(text.c_str());
  ASSERT_FALSE(document.HasParseError());
  ReadLootTables(document, GetLootTables());
  ASSERT_FALSE(GetLootTables().empty());
}

class SampleLevelRoundTripTest : public EditLevelTest
{
protected:
  void SetUp() override
  {
    EditLevelTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(ReadSampleLootTables());
    m_lLevels = SampleLevels();
    ASSERT_FALSE(m_lLevels.empty());
  }
  // A sample level reaches past its own objects (the start screen opens
  // its screen, the map's levels find their places): none of it stays.
  void TearDown() override
  {
    GetLootTables().clear();
    EditLevelTest::TearDown();
    ResetGameStateForTest();
  }

  // The sample's own file loaded in the working folder, with the editor on.
  void LoadSample(const CSampleLevel& sample)
  {
    CTestWorkingDir::Put(Path(sample), sample.m_sText);
    m_Edit.m_pLevel = nullptr;
    m_pLevel = std::make_unique<CLevel_Kestrune>();
    m_pLevel->m_sName = sample.m_sName;
    ASSERT_TRUE(m_pLevel->Load()) << m_pLevel->m_sLoadError;
    m_Edit.m_pLevel = m_pLevel.get();
    g_GameServices.m_bPaused = true;
  }
  static std::string Path(const CSampleLevel& sample) { return "data/levels/" + sample.m_sName + "/level.json"; }
  // The level's file as the editor saves it now.
  std::string Saved(const CSampleLevel& sample)
  {
    EXPECT_TRUE(Level().Save(false)) << sample.m_sName;
    return CTestWorkingDir::Get(Path(sample));
  }
  void Select(const std::vector<int32_t>& ids) { m_Edit.m_Selection.SelectList(ids.data(), ids.size(), Level()); }
  CObject* FirstPositioned()
  {
    for (const std::shared_ptr<CObject>& object : Level().m_lObjects)
      if (IsPositioned(*object) && object->m_iKind != ObjectKind_LevelInfo)
        return object.get();
    return nullptr;
  }
  // The first number row the sidebar shows for the selection.
  const CPropertyEntry* FirstNumberRow()
  {
    m_Edit.m_spSidebar->Build(m_Edit.m_Selection.m_lSelected);
    for (const CPropertyEntry& entry : m_Edit.m_spSidebar->m_serializer.m_lProperties)
      if ((entry.m_iKind == PropertyKind_Int || entry.m_iKind == PropertyKind_Float) && entry.m_sKey != "id" &&
          !(entry.m_iFlags & kPropHidden))
        return &entry;
    return nullptr;
  }
  void UndoSteps(size_t steps)
  {
    for (size_t i = 0; i < steps; ++i)
      m_Edit.UndoRedo(true);
  }

  std::vector<CSampleLevel> m_lLevels;
};

TEST_F(SampleLevelRoundTripTest, LoadAndSaveWithoutEditsKeepsEveryByte)
{
  for (const CSampleLevel& sample : m_lLevels)
  {
    SCOPED_TRACE(sample.m_sName);
    ASSERT_NO_FATAL_FAILURE(LoadSample(sample));
    const std::string saved = Saved(sample);
    EXPECT_EQ(saved.size(), sample.m_sText.size());
    EXPECT_TRUE(saved == sample.m_sText) << "changes on an unedited save: run tools/resave_levels";
    EXPECT_EQ(Level().m_Undo.m_lSteps.size(), 1u) << "the load records no upgrade";
  }
}

TEST_F(SampleLevelRoundTripTest, AMoveAndAPropertyEditUndoneGiveTheLoadedLevelBack)
{
  for (const CSampleLevel& sample : m_lLevels)
  {
    SCOPED_TRACE(sample.m_sName);
    ASSERT_NO_FATAL_FAILURE(LoadSample(sample));
    CObject* object = FirstPositioned();
    if (!object)
      continue;
    const int32_t id = object->m_iId;
    const std::string loaded = ObjectsJson();
    const size_t steps = Level().m_Undo.m_lSteps.size();

    Select({id});
    m_Edit.NudgeSelection(1, 0);
    ASSERT_EQ(Level().m_Undo.m_lSteps.size(), steps + 1) << "the move is one step";
    const std::string moved = ObjectsJson();
    EXPECT_NE(moved, loaded);
    size_t edits = 1;
    Select({id});
    if (const CPropertyEntry* row = FirstNumberRow())
    {
      const CPropertyValue value = row->m_iKind == PropertyKind_Float
                                     ? CPropertyValue::Float(std::stof(row->m_sValue) + 0.5f)
                                     : CPropertyValue::Int(std::stoi(row->m_sValue) + 1);
      m_Edit.m_spSidebar->ApplyValue(*row, value, true);
      edits = Level().m_Undo.m_lSteps.size() - steps;
    }
    const std::string edited = ObjectsJson();

    UndoSteps(edits);
    EXPECT_EQ(ObjectsJson(), loaded);
    EXPECT_TRUE(Saved(sample) == sample.m_sText)
      << "the undone edit changes the saved bytes";
    // Redone and undone again, the history still holds both ends.
    for (size_t i = 0; i < edits; ++i)
      m_Edit.UndoRedo(false);
    EXPECT_EQ(ObjectsJson(), edited);
    UndoSteps(edits);
    EXPECT_EQ(ObjectsJson(), loaded);
  }
}

TEST_F(SampleLevelRoundTripTest, ACutPastedAndUndoneGivesTheLoadedLevelBack)
{
  for (const CSampleLevel& sample : m_lLevels)
  {
    SCOPED_TRACE(sample.m_sName);
    ASSERT_NO_FATAL_FAILURE(LoadSample(sample));
    // Every object that is not the level's own record: links, children and
    // groups go with their ends.
    std::vector<int32_t> ids;
    for (const std::shared_ptr<CObject>& object : Level().m_lObjects)
      if (object->m_iKind != ObjectKind_LevelInfo)
        ids.push_back(object->m_iId);
    if (ids.empty())
      continue;
    const std::string loaded = ObjectsJson();
    const size_t objects = Level().m_lObjects.size();
    const size_t steps = Level().m_Undo.m_lSteps.size();

    Select(ids);
    m_Edit.m_Clipboard.Copy(Level(), m_Edit.m_Selection);
    m_Edit.DeleteSelection();
    EXPECT_EQ(Level().m_lObjects.size(), objects - ids.size()) << "the cut takes the selection";
    m_Edit.PasteAtPointer(false);
    EXPECT_EQ(Level().m_Undo.m_lSteps.size(), steps + 2) << "the delete and the paste are a step each";
    EXPECT_NE(ObjectsJson(), loaded);

    UndoSteps(2);
    EXPECT_EQ(Level().m_lObjects.size(), objects);
    EXPECT_EQ(ObjectsJson(), loaded);
    EXPECT_TRUE(Saved(sample) == sample.m_sText)
      << "the undone cut and paste change the saved bytes";
  }
}
// A nest plays with "loot" 0 (loot on every bump) while its counter runs
// down from the level's count: the save keeps the level's count.
TEST_F(EditLevelTest, ASlugNestSavesTheLootCountOfItsLevel)
{
  ASSERT_NO_FATAL_FAILURE(Load(R"({"type": "critter_slug_spawner", "id": 1, "pos": "0,0", "loot": 6,
                                   "impulse0": "onloot,enable,1"})"));
  auto* nest = dynamic_cast<CObject_Critter_Slug_Spawner*>(Find(1));
  ASSERT_NE(nest, nullptr);
  EXPECT_EQ(nest->m_iLoot, 0) << "in play every bump loots";
  const std::string objects = ObjectsJson();
  EXPECT_NE(objects.find("\"loot\": 6"), std::string::npos) << objects;
  EXPECT_EQ(Level().m_Undo.m_lSteps.size(), 1u) << "the load records no upgrade";

  // A copy made from the nest in play keeps the level's count too.
  auto copy = std::make_shared<CObject_Critter_Slug_Spawner>();
  copy->CopyFrom(*nest);
  EXPECT_EQ(copy->m_iLoot, 6);
  EXPECT_EQ(nest->m_iLoot, 0) << "writing leaves the played count alone";
}
} // namespace
