/*
 * Checks how game levels and effect levels map a name to a folder, which names are accepted, how
 * objects are looked up by id or group, and what saving an effect level writes. Both fixtures
 * start from reset services and an empty log tail, because many cases judge a call by its return
 * value and by the number of reports it logged. Tables that count reports clear the log again
 * before each case, so a count belongs to one call alone. Tests that touch the disk first create a
 * test working directory and then use relative paths.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "GameStateTestUtil.h"
#include "LevelTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_ObjectList.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
class LevelKindsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetServicesForTest();
    LogTailClear();
  }
  void TearDown() override { ResetServicesForTest(); }
};

// A level with stored objects of ids 1 to 3.
class ObjectListTest : public LevelKindsTest
{
protected:
  void SetUp() override
  {
    // The override replaces the base SetUp, so without this call the services and the log tail
    // would carry over from the test before.
    LevelKindsTest::SetUp();
    for (int i = 0; i < 3; ++i)
    {
      m_aObjects[i].m_iId = i + 1;
      m_aObjects[i].m_pLevel = &m_Level;
      // The objects are members of the fixture, so the list must not delete them. Object i has id
      // i + 1, so id 3 is m_aObjects[2].
      m_Level.m_lObjects.push_back(Borrow<CObject>(&m_aObjects[i]));
    }
  }

  CLevel_Kestrune m_Level;
  CObject m_aObjects[3];
};

// The assertion reports of the lookups name their source.
int LookupReports() { return CountOccurrences(LogTail(), "Kestrune_ObjectList.cpp:"); }
} // namespace

TEST_F(LevelKindsTest, EachKindKeepsItsFilesInItsOwnFolder)
{
  struct
  {
    bool fx;
    const char* name;
    const char* folder;
  } cases[] = {
    {false, "forest", "data/levels/forest/"},
    {true, "sparks", "data/fx/sparks/"},
    {false, "", "data/levels//"},
    {true, "", "data/fx//"},
  };
  for (const auto& c : cases)
  {
    // Held through the base type, so GetFolder is checked the way callers that know only CLevel
    // reach it.
    std::unique_ptr<CLevel> level;
    if (c.fx)
      level = std::make_unique<CLevel_Fx>();
    else
      level = std::make_unique<CLevel_Kestrune>();
    level->m_sName = c.name;
    EXPECT_EQ(level->GetFolder(), c.folder) << c.name;
  }
  EXPECT_EQ(GetFxDefinitionPath("sparks"), "data/fx/sparks/fx.json");
  EXPECT_EQ(CountOccurrences(LogTail(), ".cpp:"), 0) << "the kinds never reach the asserting base";
}

TEST_F(LevelKindsTest, ALevelExistsWhenItsJsonOpens)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put("data/levels/forest/level.json", "{}");
  CTestWorkingDir::Put("data/levels/empty_folder/thumb_geo.png", "x");
  // This file does exist, so the "sparks" case fails only because the lookup stays within
  // data/levels.
  CTestWorkingDir::Put("data/fx/sparks/level.json", "{}");
  struct
  {
    const char* name;
    bool exists;
  } cases[] = {
    {"forest", true},
    {"empty_folder", false}, // a folder without level.json
    {"nowhere", false},
    {"sparks", false},       // effect levels are no game levels
    {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LevelExists(c.name), c.exists) << c.name;
  EXPECT_FALSE(LevelExists(nullptr));
}

TEST_F(LevelKindsTest, ANameTheFileRulesRefuseNamesNoLevelAndIsReportedOnce)
{
  CTestWorkingDir cwd;
  // From data/levels, both "../forest" and "a/../../forest" lead to this file. It makes the test
  // meaningful: without it, LevelExists would return false merely because nothing was there.
  CTestWorkingDir::Put("data/forest/level.json", "{}");
  // "data/levels/" and "/level.json" add 23 characters, which makes a path of 263.
  const std::string longName(240, 'a');
  for (const std::string& name : {std::string("../forest"), std::string("a/../../forest"), longName})
  {
    LogTailClear();
    EXPECT_FALSE(LevelExists(name.c_str())) << name;
    EXPECT_EQ(CountOccurrences(LogTail(), "refused"), 1) << LogTail();
  }
}

TEST_F(LevelKindsTest, ALevelNameIsValidOnlyWhenEveryFileOfItsLevelIsAllowed)
{
  // The longest file of a level: its cache's fingerprint, "processed/levels/"
  // + name + "/level.lvl.fp", 30 characters around the name.
  struct
  {
    // With the 30 characters around it, a name of 225 gives a path of 255, which is accepted, and
    // 226 gives 256, which is refused.
    std::string name;
    bool valid;
  } cases[] = {
    {"forest", true},
    {"", true},
    {"world/cave_2", true},
    {std::string(225, 'a'), true},
    {std::string(226, 'a'), false},
    {"../escape", false},
    {"cave/../../escape", false},
    {"..\\escape", false},
  };
  for (const auto& c : cases)
  {
    LogTailClear();
    CLevel_Kestrune level;
    level.m_sName = c.name;
    EXPECT_EQ(level.HasValidName(), c.valid) << c.name;
    // A refused name is reported once, although a level has several files.
    EXPECT_EQ(CountOccurrences(LogTail(), "refused"), c.valid ? 0 : 1) << LogTail();
  }
}

TEST_F(ObjectListTest, FindByIdFindsTheFirstObjectOfTheIdAndReportsAMissUnlessQuiet)
{
  // Id 3 is gone from the list now, and id 2 must still answer m_aObjects[1], the earlier entry.
  m_aObjects[2].m_iId = 2; // a second object with id 2
  struct
  {
    int32_t id;
    bool quiet;
    CObject* found;
    int reports;
  } cases[] = {
    {1, false, &m_aObjects[0], 0},
    {2, false, &m_aObjects[1], 0},
    {7, true, nullptr, 0},
    {7, false, nullptr, 1},
    {0, false, nullptr, 1},
  };
  for (const auto& c : cases)
  {
    LogTailClear();
    EXPECT_EQ(m_Level.FindById(c.id, c.quiet), c.found) << c.id;
    EXPECT_EQ(LookupReports(), c.reports) << c.id << " quiet " << c.quiet;
  }
}

TEST_F(ObjectListTest, FindGroupAnswersTheGroupObjectAndReportsAMissingOne)
{
  // Zero and negative group ids mean no group and return null without a report. Any other id is
  // looked up among the object ids, so 3 answers m_aObjects[2].
  struct
  {
    int32_t groupId;
    CObject* found;
    int reports;
  } cases[] = {
    {0, nullptr, 0}, // no group
    {-1, nullptr, 0},
    {3, &m_aObjects[2], 0},
    {9, nullptr, 1}, // a missing group is always reported
  };
  for (const auto& c : cases)
  {
    LogTailClear();
    CGroupable groupable;
    groupable.m_iGroupId = c.groupId;
    EXPECT_EQ(CGroupable::FindGroup(groupable, m_Level), c.found) << c.groupId;
    EXPECT_EQ(LookupReports(), c.reports) << c.groupId;
  }
}

TEST_F(LevelKindsTest, AnEffectLevelSavesItsLevelAndTheDefinitionOfItsObjectsWithoutThumbnails)
{
  // The definitions come first, since the object is then created from its definition id 2, which
  // level.json stores as "circle".
  InitObjectDefs(false);
  CTestWorkingDir cwd;
  CLevel_Fx level;
  level.m_sName = "sparks";
  std::shared_ptr<CObject> circle = CreateObjectById(2, &level);
  circle->m_iId = 1;
  level.m_lObjects = {circle};
  level.m_iMaxX = 800;
  level.m_iMaxY = 800;
  EXPECT_TRUE(level.Save(true));
  EXPECT_NE(CTestWorkingDir::Get("data/fx/sparks/level.json").find("\"circle\""), std::string::npos);
  // Objects that are no part of an effect write nothing.
  EXPECT_EQ(CTestWorkingDir::Get("data/fx/sparks/fx.json"), "[]");
  EXPECT_FALSE(CTestWorkingDir::Exists("data/fx/sparks//thumb_geo.png"));
  EXPECT_FALSE(CTestWorkingDir::Exists("data/levels/sparks/level.json"));
}

TEST_F(LevelKindsTest, AnEffectLevelWhoseLevelCannotBeWrittenWritesNoDefinition)
{
  CTestWorkingDir cwd;
  // A plain file occupies the folder's path, so the folder cannot be created and writing
  // level.json fails.
  CTestWorkingDir::Put("data/fx/blocked", "a file where the folder should be");
  CLevel_Fx level;
  level.m_sName = "blocked";
  EXPECT_FALSE(level.Save(false));
  // A failed level save must end the whole save, or a definition would be left without its level.
  EXPECT_FALSE(CTestWorkingDir::Exists("data/fx/blocked/fx.json"));
}
