/*
 * Exercises CLevel and CLevel_Kestrune through GoogleTest: resetting run-time state, sizing and
 * writing thumbnails, rendering to an image, and loading, saving and reloading level files. The
 * fixtures build on one another: the base registers the object definitions and resets the shared
 * game services around each test, and the derived ones add a scratch working folder, one of them
 * also a renderer. Tests reach a level's state through its public members, then check those
 * members, the written files and the tail of the log. Since services, log and pause control are
 * global, a fixture's set-up has to run before a level is created. Many tests walk a table of
 * cases and create a fresh level for each row.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GameStateTestUtil.h"
#include "LevelTestUtil.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/RenderShapes.h"

namespace
{
// The top byte is alpha, so the pixel checks below shift a colour right by 24 to ask whether
// anything was drawn there.
constexpr Color32 kRed = 0xFFFF0000u;

// A scene entry that fills a rectangle of level pixels.
class CFilledRect : public CScene2DObject
{
public:
  CFilledRect(const CRectF& rect, Color32 colour) : m_Rect(rect), m_uColour(colour) {}
  bool IsVisible(const CDrawContext& context) override
  {
    // The entry keeps what it was last asked with, so after several renders only the final context
    // can be checked. Returning true lets the renderer go on to Draw.
    m_uSeenMask = context.m_uCategoryMask;
    m_iSeenViewMode = context.m_iViewMode;
    return true;
  }
  void Draw(const CDrawContext& context) override
  {
    FillRect(*context.m_plScratchImages, m_Rect, CDrawParams(DrawMode_Copy, m_uColour));
  }

  CRectF m_Rect;
  Color32 m_uColour;
  uint32_t m_uSeenMask = 0;
  // Neither default is a value that a test expects. View mode 0 is a real expectation below, so -1
  // tells an entry that was never asked from one asked in mode 0.
  int32_t m_iSeenViewMode = -1;
};

// A written PNG's size from its header.
CIntPair PngSize(const std::string& bytes)
{
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type at 4 bytes each,
  // which puts the width at byte 16 and the height at 20. Reading both needs 24 bytes; shorter
  // data gives -1 by -1, which matches no expected size.
  if (bytes.size() < 24)
    return CIntPair{-1, -1};
  auto word = [&](size_t at) {
    // PNG numbers are big-endian: the bytes 00 00 01 F4 give 500. Each char goes through uint8_t
    // first, because a signed char of F4 would otherwise spread its sign over the higher bytes.
    return static_cast<int32_t>((static_cast<uint8_t>(bytes[at]) << 24) | (static_cast<uint8_t>(bytes[at + 1]) << 16) |
                                (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]));
  };
  return CIntPair{word(16), word(20)};
}

std::shared_ptr<CObject_LevelInfo> MakeLevelInfo(CLevel& level, uint32_t type, Color32 colour)
{
  // The info is only created for the level here. The caller puts it into m_lObjects and calls
  // ResetRuntime, which is what sets m_pLevelInfo and the level's colour.
  std::shared_ptr<CObject_LevelInfo> info =
      std::dynamic_pointer_cast<CObject_LevelInfo>(CreateObjectById(ObjectKind_LevelInfo, &level));
  info->m_uLevelType = type;
  info->m_uGeometryColor = colour;
  return info;
}

class LevelTest : public ::testing::Test
{
protected:
  // GoogleTest runs this once for each suite. The derived fixtures inherit it, so it runs again
  // for theirs within the same process.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    // Tests change services such as the editor flag without putting them back, and rely on this
    // reset before and after each one.
    ResetServicesForTest();
    LogTailClear();
  }
  void TearDown() override { ResetServicesForTest(); }
};

// Thumbnails are written through the renderer into a scratch working folder.
class LevelThumbnailTest : public LevelTest
{
protected:
  void SetUp() override
  {
    LevelTest::SetUp();
    // A fatal failure here skips the test body but not TearDown, which then meets an empty m_pCwd;
    // resetting an empty unique_ptr does nothing.
    ASSERT_TRUE(TestRendererUp());
    m_pCwd = std::make_unique<CTestWorkingDir>();
  }
  void TearDown() override
  {
    // Undone in the reverse order of SetUp: the scratch folder goes first, then the base fixture's
    // services.
    m_pCwd.reset();
    LevelTest::TearDown();
  }

  // A game level of that name and bounds whose folder exists.
  static void Prepare(CLevel& level, const char* name, int32_t width, int32_t height)
  {
    level.m_sName = name;
    // The maximum is derived from the minimum instead of from half the size, so the extent stays
    // exact when the division rounds. A width of 3 gives -1 to 2, still 3 wide.
    level.m_iMinX = -width / 2;
    level.m_iMinY = -height / 2;
    level.m_iMaxX = level.m_iMinX + width;
    level.m_iMaxY = level.m_iMinY + height;
    // Writing a file is what makes the folder exist. The name has to be set by now, as the folder
    // follows from it.
    CTestWorkingDir::Put(level.GetFolder() + "level.json", "{}");
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
};
} // namespace

TEST_F(LevelTest, ANewLevelIsResetAndEmpty)
{
  CLevel level;
  EXPECT_EQ(level.m_iActivityState, kLevelReset);
  EXPECT_EQ(level.m_iNextObjectId, 1);
  // Run-time ids start far above the stored ones, which count from 1, so the two ranges begin well
  // apart.
  EXPECT_EQ(level.m_iNextRuntimeId, 0x800001);
  EXPECT_EQ(level.m_uGeometryColor, 0xFF5F5F5Fu);
  EXPECT_EQ(level.m_pLevelInfo, nullptr);
  EXPECT_TRUE(level.m_lObjects.empty());
  EXPECT_EQ(level.m_pWorld, nullptr);
  EXPECT_TRUE(level.m_Scene.m_lEntries.empty());
  EXPECT_EQ(level.m_iModified, kLevelUnmodified);
}

TEST_F(LevelTest, OnlyANamedLevelLogsItsUnloading)
{
  struct
  {
    const char* name;
    int lines;
  } cases[] = {{"", 0}, {"forest", 1}};
  for (const auto& c : cases)
  {
    LogTailClear();
    {
      // The inner block ends the level's life, so its destructor has logged before the tail is
      // read.
      CLevel level;
      level.m_sName = c.name;
    }
    // The first count catches an unload line with any name, the second requires the right one.
    // Together they rule out an extra line for the unnamed level as well as a line with a wrong
    // name.
    EXPECT_EQ(CountOccurrences(LogTail(), "unloaded"), c.lines) << c.name;
    EXPECT_EQ(CountOccurrences(LogTail(), "'" + std::string(c.name) + "' unloaded"), c.lines) << c.name;
  }
}

TEST_F(LevelTest, TheRuntimeResetTakesTheFirstLevelInfoAndItsColour)
{
  CLevel level;
  // A plain object stands first in the list, so the reset has to search for a level info and
  // cannot just take the front entry.
  std::shared_ptr<CObject> plain = CreateObjectById(2, &level);
  std::shared_ptr<CObject_LevelInfo> first = MakeLevelInfo(level, kLevelInfoTypeDefault, 0xFF102030u);
  std::shared_ptr<CObject_LevelInfo> second = MakeLevelInfo(level, kLevelInfoTypeDefault, 0xFF405060u);
  level.m_lObjects = {plain, first, second};
  // State and id counter are moved off their reset values first; otherwise the checks would pass
  // even if the reset left them alone.
  level.m_iActivityState = kLevelCurrent;
  level.m_iNextRuntimeId = 0x800010;
  level.ResetRuntime();
  EXPECT_EQ(level.m_pLevelInfo, first.get());
  EXPECT_EQ(level.m_uGeometryColor, 0xFF102030u);
  EXPECT_EQ(level.m_iActivityState, kLevelReset);
  EXPECT_EQ(level.m_iNextRuntimeId, 0x800001);
  EXPECT_EQ(level.m_lObjects.size(), 3u) << "objects stay";

  // With no level info left, the reset must drop the pointer to the earlier one and return to the
  // default grey instead of keeping 0xFF102030.
  level.m_lObjects = {plain};
  level.ResetRuntime();
  EXPECT_EQ(level.m_pLevelInfo, nullptr);
  EXPECT_EQ(level.m_uGeometryColor, 0xFF5F5F5Fu);
}

TEST_F(LevelTest, TheRuntimeResetForgetsRunTimeStateAndTheBodiesOfTheWorld)
{
  CLevel level;
  std::shared_ptr<CObject> stored = CreateObjectById(2, &level);
  level.m_lObjects = {stored};
  level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
  b2BodyDef def;
  // Box2D's world owns its bodies and frees them when it is destroyed. The object's m_pBody would
  // then dangle, which is why the reset has to null it along with the world.
  stored->m_pBody = level.m_pWorld->CreateBody(&def);
  std::shared_ptr<CObject> ball = CreateObjectById(2, &level);
  // The ball is entered in several places at once: the run-time list, the main ball pointer, the
  // tick list and the pending removals. One forgotten place would leave a stale pointer or an
  // extra owner.
  level.m_lRuntimeObjects = {ball};
  level.m_pMainBall = ball.get();
  level.m_lTickAfter = {ball.get()};
  level.m_lCameraBounds = {stored.get()};
  level.m_Scene.Add(stored, 5);
  level.m_lPendingRemovals = {ball};
  level.m_bCameraBoundWarned = true;
  level.m_iLongestFxDuration = 30;

  level.ResetRuntime();
  EXPECT_EQ(level.m_pWorld, nullptr);
  EXPECT_EQ(stored->m_pBody, nullptr) << "no pointer into the destroyed world";
  EXPECT_TRUE(level.m_lRuntimeObjects.empty());
  EXPECT_EQ(level.m_pMainBall, nullptr);
  EXPECT_TRUE(level.m_lTickAfter.empty());
  EXPECT_TRUE(level.m_lCameraBounds.empty());
  EXPECT_TRUE(level.m_Scene.m_lEntries.empty());
  EXPECT_TRUE(level.m_lPendingRemovals.empty());
  EXPECT_FALSE(level.m_bCameraBoundWarned);
  EXPECT_EQ(level.m_iLongestFxDuration, 0);
  // The local variable is the one owner left. A higher count would mean that a list of the level
  // still shares the ball.
  EXPECT_EQ(ball.use_count(), 1) << "the level let go of its run-time object";
}

TEST_F(LevelTest, AFailedLoadLeavesTheLevelInTheFailedState)
{
  // The scratch folder is empty, so the level's file cannot be found. The base fixture has no such
  // folder, so the test makes its own.
  CTestWorkingDir cwd;
  CLevel_Kestrune level;
  level.m_sName = "missing";
  EXPECT_FALSE(level.Load());
  EXPECT_EQ(level.m_iActivityState, kLevelLoadFailed);
  EXPECT_TRUE(level.m_lObjects.empty());
  EXPECT_EQ(CountOccurrences(LogTail(), "'missing' loaded"), 0);
}

TEST_F(LevelTest, ThumbnailsAreAnEighthOfTheLevelAndAWorldMapsFit960By540)
{
  // A world map compares its aspect with 960:540, about 1.78. At 16000 by 4000 the aspect is 4, so
  // the width is fixed at 960 and the height is 960 / 4 = 240. At 4000 by 4000 it is 1, so the
  // height is fixed at 540 and the width follows as 540. Other levels just divide by 8.
  struct
  {
    int32_t width, height;
    bool map;
    int32_t thumbWidth, thumbHeight;
  } cases[] = {
    {4000, 4000, false, 500, 500},
    {16000, 4000, true, 960, 240},   // wide: 960 across
    {16000, 4000, false, 2000, 500}, // the fit is the world map's only
    {4000, 4000, true, 540, 540},    // narrow: 540 high
    {7680, 4320, true, 960, 540},    // exactly the aspect
    {12, 4, false, 2, 1},            // 1.5 and 0.5 round away from zero
    {3, 3, false, 0, 0},
    {4000, 0, true, 500, 0},         // no aspect to fit
  };
  for (const auto& c : cases)
  {
    const CThumbnailSize size = GetThumbnailSize(c.width, c.height, c.map);
    EXPECT_EQ(size.m_iWidth, c.thumbWidth) << c.width << "x" << c.height << " map " << c.map;
    EXPECT_EQ(size.m_iHeight, c.thumbHeight) << c.width << "x" << c.height << " map " << c.map;
  }
}

TEST_F(LevelThumbnailTest, WritesBothThumbnailsAtTheirSizeIntoTheLevelsFolder)
{
  struct
  {
    int32_t width, height;
    uint32_t levelType;
    int32_t thumbWidth, thumbHeight;
  } cases[] = {
    {4000, 4000, kLevelInfoTypeDefault, 500, 500},
    {16000, 4000, kLevelInfoTypeMap, 960, 240},
  };
  for (const auto& c : cases)
  {
    CLevel_Kestrune level;
    Prepare(level, "meadow", c.width, c.height);
    level.m_lObjects = {MakeLevelInfo(level, c.levelType, 0xFF5F5F5Fu)};
    // Makes the level pick up its info from the object list. The type found there decides the
    // size: without the map type, 16000 by 4000 would give 2000 by 500 instead of 960 by 240.
    level.ResetRuntime();
    level.SaveThumbnails();
    // The doubled slash is part of the path being tested and names the same file as a single one.
    for (const char* file : {"data/levels/meadow//thumb_geo.png", "data/levels/meadow//thumb_gfx.png"})
    {
      const CIntPair size = PngSize(CTestWorkingDir::Get(file));
      EXPECT_EQ(size.x, c.thumbWidth) << file;
      EXPECT_EQ(size.y, c.thumbHeight) << file;
    }
    EXPECT_EQ(CountOccurrences(LogTail(), "Failed to save thumbail"), 0) << LogTail();
  }
}

TEST_F(LevelThumbnailTest, TheThumbnailShowsTheScenePlacedByTheLevelsBounds)
{
  CLevel_Kestrune level;
  Prepare(level, "halves", 4000, 2000); // bounds -2000..2000 x -1000..1000
  // Covers the left half of the bounds over their full height. The rectangle is in level
  // coordinates, so the picture comes out right only if the render starts at the level's minimum
  // and not at 0,0.
  auto left = std::make_shared<CFilledRect>(CRectF{-2000.0f, -1000.0f, 0.0f, 1000.0f}, kRed);
  level.m_Scene.Add(left, 5);
  level.SaveThumbnails();

  CByteArray bytes;
  ASSERT_TRUE(FileReadAll("data/levels/halves//thumb_geo.png", bytes));
  CImageD3D image;
  ASSERT_TRUE(DecodePng(image, bytes, 0, nullptr));
  ASSERT_EQ(image.m_iWidth, 500);
  ASSERT_EQ(image.m_iHeight, 250);
  // One thumbnail pixel covers 8 level pixels, so level x = 0 falls on column 250. Column 245 is
  // about level x -40 and red, column 255 about 40 and empty. Sampling 5 pixels off the edge keeps
  // filtering there out of the result.
  EXPECT_EQ(image.GetPixel(10, 10), kRed);
  EXPECT_EQ(image.GetPixel(245, 240), kRed);
  EXPECT_EQ(image.GetPixel(255, 10) >> 24, 0u) << "right of the filled half stays clear";
  EXPECT_EQ(image.GetPixel(490, 240) >> 24, 0u);
  // The last thumbnail drawn was the art one.
  EXPECT_EQ(left->m_uSeenMask, 0x28001A3Fu | 0x400000u);
  EXPECT_EQ(left->m_iSeenViewMode, 0);
}

TEST_F(LevelThumbnailTest, ALevelHidingItsGeometryInArtModeLeavesTheGeometryCategoriesOut)
{
  struct
  {
    bool hide;
    // The two masks differ in their lowest three bits, 0x3F against 0x38. Those are the geometry
    // categories that the flag removes from the art thumbnail.
    uint32_t mask;
  } cases[] = {{false, 0x28001A3Fu}, {true, 0x28001A38u}};
  for (const auto& c : cases)
  {
    CLevel_Kestrune level;
    Prepare(level, "artmode", 800, 800);
    std::shared_ptr<CObject_LevelInfo> info = MakeLevelInfo(level, kLevelInfoTypeDefault, 0xFF5F5F5Fu);
    info->m_bHideGeoInArtMode = c.hide;
    level.m_lObjects = {info};
    level.ResetRuntime();
    // The size of the rectangle does not matter here; the entry is in the scene only to record the
    // category mask it is asked with.
    auto entry = std::make_shared<CFilledRect>(CRectF{0.0f, 0.0f, 1.0f, 1.0f}, kRed);
    level.m_Scene.Add(entry, 5);
    level.SaveThumbnails();
    EXPECT_EQ(entry->m_uSeenMask, c.mask | 0x400000u) << c.hide;
  }
}

TEST_F(LevelThumbnailTest, EmptyBoundsReportAnAssertionAndWriteNoThumbnail)
{
  struct
  {
    int32_t width, height;
  } cases[] = {{0, 4000}, {4000, 0}, {-8, 64}};
  for (const auto& c : cases)
  {
    LogTailClear();
    CLevel_Kestrune level;
    // Prepare first creates the folder with valid bounds, and only then is the maximum moved. A
    // missing thumbnail is therefore due to the bounds and not to a missing folder. The width of
    // -8 puts the maximum at -40, left of the minimum at -32.
    Prepare(level, "flat", 64, 64);
    level.m_iMaxX = level.m_iMinX + c.width;
    level.m_iMaxY = level.m_iMinY + c.height;
    level.SaveThumbnails();
    // The assertion's log line names its source file. One line for two wanted thumbnails shows
    // that the bounds are checked once for the save, not once per picture.
    EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Level.cpp:"), 1) << LogTail();
    EXPECT_EQ(CountOccurrences(LogTail(), "Failed to save thumbail"), 0);
    EXPECT_FALSE(CTestWorkingDir::Exists("data/levels/flat//thumb_geo.png"));
    EXPECT_FALSE(CTestWorkingDir::Exists("data/levels/flat//thumb_gfx.png"));
  }
}

TEST_F(LevelThumbnailTest, AThumbnailThatCannotBeWrittenIsReportedOnceAndThePauseFlagKept)
{
  struct
  {
    bool paused;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases)
  {
    LogTailClear();
    CLevel_Kestrune level;
    level.m_sName = "nofolder"; // its folder does not exist
    level.m_iMaxX = 800;
    level.m_iMaxY = 800;
    // Both values are tried because code that simply left the flag at true or at false afterwards
    // would still pass one of the two rows.
    g_GameServices.m_bPaused = c.paused;
    level.SaveThumbnails();
    // Both pictures fail, yet one line is expected. This match also pins the wording that other
    // tests count as absent.
    EXPECT_EQ(CountOccurrences(LogTail(), "Failed to save thumbail for level 'nofolder'"), 1) << LogTail();
    EXPECT_EQ(g_GameServices.m_bPaused, c.paused);
  }
}

TEST_F(LevelThumbnailTest, RenderingAnImageLeavesTheCameraAndTheClocksAsTheyWere)
{
  CLevel_Kestrune level;
  GetGameState().m_Camera.m_View = CVector3{10.0f, 20.0f, 2.0f};
  GetGameState().m_iTickCounter = 77;
  // The value sits wholly in the upper 32 bits, so saving and restoring the clock through a 32-bit
  // variable would turn it into 0 and be noticed.
  GetGameState().m_iGameClock = int64_t(99) << 32;
  auto entry = std::make_shared<CFilledRect>(CRectF{0.0f, 0.0f, 16.0f, 16.0f}, kRed);
  level.m_Scene.Add(entry, 5);
  CImageD3D image;
  // The 32 by 32 area is drawn at half size, so the 16-pixel square fills image pixels 0 to 7.
  // Pixel 3,3 lies inside it and 12,12 outside. The view mode of 1 must reach the scene entry.
  ASSERT_TRUE(level.RenderToImage(CIntRect{0, 0, 32, 32}, 16, 16, image, 0x8000000Fu, 1, false));
  EXPECT_EQ(image.m_iWidth, 16);
  EXPECT_TRUE(image.HasPixels());
  EXPECT_EQ(image.GetPixel(3, 3), kRed);
  EXPECT_EQ(image.GetPixel(12, 12) >> 24, 0u);
  EXPECT_EQ(entry->m_iSeenViewMode, 1);
  EXPECT_EQ(GetGameState().m_Camera.m_View.x, 10.0f);
  EXPECT_EQ(GetGameState().m_Camera.m_View.z, 2.0f);
  EXPECT_EQ(GetGameState().m_iTickCounter, 77);
  EXPECT_EQ(GetGameState().m_iGameClock, int64_t(99) << 32);
  // A zero-width area fails. The same image is passed again while it still holds the earlier
  // picture, so the next check shows that a failed render also clears its output.
  EXPECT_FALSE(level.RenderToImage(CIntRect{0, 0, 0, 32}, 16, 16, image, 0, 0, false));
  EXPECT_FALSE(image.IsCreated());
}

namespace
{
// Levels read from files written into a scratch working folder.
class LevelLoadSaveTest : public LevelTest
{
protected:
  void SetUp() override
  {
    LevelTest::SetUp();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    // A value left at the hold would make the next test's Load wait without end, so it is switched
    // off both before and after each test.
    g_iEditorPauseControl = kEditorPauseOff;
  }
  void TearDown() override
  {
    g_iEditorPauseControl = kEditorPauseOff;
    m_pCwd.reset();
    LevelTest::TearDown();
  }

  static void PutLevel(const std::string& name, const std::string& objects)
  {
    // The objects are given as comma-separated JSON without brackets; an empty string makes a
    // valid level with no objects.
    CTestWorkingDir::Put("data/levels/" + name + "/level.json", "{\"objects\": [" + objects + "]}");
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
};

// The whole milliseconds of the load line of the level, or -1 without one.
int LoggedLoadMs(const std::string& log, const std::string& name)
{
  const std::string head = "'" + name + "' loaded, ";
  const size_t at = log.find(head);
  // A second load line for the same level also gives -1, so a caller asking for 0 or more checks
  // at the same time that the load was logged exactly once.
  if (at == std::string::npos || log.find(head, at + 1) != std::string::npos)
    return -1;
  const size_t end = log.find(" ms", at);
  // Cuts out the text between the head and " ms". stoi stops at the first character that is not a
  // digit, so "103.2" gives 103.
  return end == std::string::npos ? -1 : std::stoi(log.substr(at + head.size(), end - at - head.size()));
}
} // namespace

TEST_F(LevelLoadSaveTest, ALoadLogsItsNameAndTimeOnceAndLeavesTheLevelSetUp)
{
  PutLevel("meadow", R"({"type": "levelinfo", "id": 1, "geometry_color": "#ff224466"})");
  CLevel_Kestrune level;
  level.m_sName = "meadow";
  ASSERT_TRUE(level.Load());
  EXPECT_EQ(level.m_iActivityState, kLevelSetUp);
  EXPECT_GE(LoggedLoadMs(LogTail(), "meadow"), 0) << LogTail();
  EXPECT_NE(level.m_pLevelInfo, nullptr);
  EXPECT_EQ(level.m_uGeometryColor, 0xFF224466u);
  EXPECT_TRUE(level.m_Undo.m_lSteps.empty()) << "no history without the editor";
}

TEST_F(LevelLoadSaveTest, WithTheEditorALoadCommitsOneStepNamedByWhetherTheObjectsChanged)
{
  // Has to be set before Load, which records history only with the editor on; the previous test
  // covers the empty history without it.
  g_GameServices.m_bEditorEnabled = true;
  // The changes count the objects whose JSON would be written differently from how it was stored.
  // In the third row only the level info differs; in the last, both objects carry an unknown key,
  // hence 2.
  struct
  {
    const char* objects;
    const char* step;
    size_t changes;
  } cases[] = {
    // Written back exactly as stored.
    {R"({"type": "levelinfo", "id": 1, "hide_geo_in_art_mode": 1}, {"type": "circle", "id": 2, "pos": "10,20"})",
     "Load level", 0},
    {R"({"type": "circle", "id": 2, "pos": "10,20"})", "Load level", 0},
    // A default value that this build leaves out, and a key it no longer knows.
    {R"({"type": "levelinfo", "id": 1, "leveltype": "default"}, {"type": "circle", "id": 2, "pos": "10,20"})",
     "Upgrade to latest build", 1},
    {R"({"type": "levelinfo", "id": 1, "old_key": 3}, {"type": "circle", "id": 2, "pos": "1,2", "gone": 1})",
     "Upgrade to latest build", 2},
  };
  int index = 0;
  for (const auto& c : cases)
  {
    // A name each: the processed copy of a source is current to the second.
    const std::string name = "history" + std::to_string(index++);
    PutLevel(name, c.objects);
    CLevel_Kestrune level;
    level.m_sName = name;
    ASSERT_TRUE(level.Load()) << c.objects;
    // A step is committed even when nothing changed, so the history has a starting point. The size
    // is asserted because the next line indexes the list.
    ASSERT_EQ(level.m_Undo.m_lSteps.size(), 1u) << c.objects;
    EXPECT_EQ(level.m_Undo.m_lSteps[0].m_sName, c.step) << c.objects;
    EXPECT_EQ(level.m_Undo.m_lChanges.size(), c.changes)
        << c.objects << (level.m_Undo.m_lChanges.empty() ? "" : JsonToString(level.m_Undo.m_lChanges[0].m_Json));
    EXPECT_FALSE(level.m_Undo.HasUncommittedChanges());
  }
}

TEST_F(LevelLoadSaveTest, TheEditorsHoldKeepsALoadFromFinishingAndCountsInItsTime)
{
  PutLevel("held", "");
  CLevel_Kestrune level;
  level.m_sName = "held";
  g_iEditorPauseControl = kEditorHold;
  // Written by the loader thread and read by this one while both run, so it must be atomic.
  std::atomic<bool> finished{false};
  std::thread loader([&] {
    level.Load();
    finished = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // This must not be a fatal check: returning from the test here would destroy a thread that has
  // not been joined, which terminates the process.
  EXPECT_FALSE(finished.load());
  g_iEditorPauseControl = kEditorPause; // only the hold waits
  // The join comes before the log is read, so the load line has been written by then.
  loader.join();
  EXPECT_TRUE(finished.load());
  // Most of the hold falls after the load's start; an empty level alone
  // loads in a few milliseconds.
  EXPECT_GE(LoggedLoadMs(LogTail(), "held"), 50) << LogTail();
}

TEST_F(LevelLoadSaveTest, ALoadedLevelFillsItsRoleListsInListOrder)
{
  // The two camera bounds stand first and fourth with other kinds between them, so their list
  // shows both the filtering by role and the kept order.
  PutLevel("roles", R"({"type": "camera_bound", "id": 1, "pos": "0,0"},
                       {"type": "flipper_flat", "id": 2, "pos": "10,0"},
                       {"type": "collision_avoidance", "id": 3, "pos": "20,0"},
                       {"type": "camera_bound", "id": 4, "pos": "30,0"},
                       {"type": "sound_area", "id": 5, "pos": "40,0"})");
  CLevel_Kestrune level;
  level.m_sName = "roles";
  ASSERT_TRUE(level.Load());
  ASSERT_EQ(level.m_lObjects.size(), 5u);
  auto object = [&](int32_t id) { return level.FindById(id, false); };
  EXPECT_EQ(level.m_lCameraBounds, (std::vector<CObject*>{object(1), object(4)}));
  EXPECT_EQ(level.m_lFlipperInput, (std::vector<CObject*>{object(2)}));
  EXPECT_EQ(level.m_lCollisionAvoidance, (std::vector<CObject*>{object(3)}));
  // Asserted because the next line indexes the list.
  ASSERT_EQ(level.m_lSoundAreas.size(), 1u);
  EXPECT_EQ(static_cast<CObject*>(level.m_lSoundAreas[0]), object(5));
  EXPECT_TRUE(level.m_lMapAreas.empty());
  EXPECT_NE(level.m_pWorld, nullptr);
}

TEST_F(LevelLoadSaveTest, SavingWithEmptyBoundsWritesTheJsonAndReportsTheThumbnailsOnly)
{
  CLevel_Kestrune level;
  level.m_sName = "thin";
  level.m_lObjects = {MakeLevelInfo(level, kLevelInfoTypeDefault, 0xFF5F5F5Fu)};
  level.m_lObjects[0]->m_iId = 1;
  // Equal minimum and maximum x give a width of 0, while the height is left usable.
  level.m_iMinX = 64;
  level.m_iMaxX = 64;
  level.m_iMaxY = 800;
  // The result speaks for the JSON alone: thumbnails that cannot be made do not turn the save into
  // a failure.
  EXPECT_TRUE(level.Save(true));
  EXPECT_TRUE(CTestWorkingDir::Exists("data/levels/thin/level.json"));
  EXPECT_NE(CTestWorkingDir::Get("data/levels/thin/level.json").find("\"levelinfo\""), std::string::npos);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Level.cpp:"), 1) << LogTail();
  EXPECT_FALSE(CTestWorkingDir::Exists("data/levels/thin//thumb_geo.png"));
  EXPECT_FALSE(CTestWorkingDir::Exists("data/levels/thin//thumb_gfx.png"));
}

TEST_F(LevelLoadSaveTest, ASaveThatCannotWriteTheJsonFailsBeforeAnyThumbnail)
{
  // A plain file takes the name that the level's folder needs, so neither the folder nor the JSON
  // in it can be created.
  CTestWorkingDir::Put("data/levels/blocked", "a file where the folder should be");
  CLevel_Kestrune level;
  level.m_sName = "blocked";
  // The bounds are usable, so a save that went on to the thumbnails would log a failure to write
  // them. That neither message appears shows it stopped at the JSON.
  level.m_iMaxX = 800;
  level.m_iMaxY = 800;
  EXPECT_FALSE(level.Save(true));
  EXPECT_EQ(CountOccurrences(LogTail(), "thumbail"), 0);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Level.cpp:"), 0);
}

TEST_F(LevelLoadSaveTest, AReloadInTheEditorKeepsTheObjectsAndMovesTheMapAreaWithTheLevelsCentre)
{
  g_GameServices.m_bEditorEnabled = true;
  // The global service points at this local object, so it has to be cleared before the test
  // returns.
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  PutLevel("world", R"({"type": "levelinfo", "id": 1, "leveltype": "map"},
                       {"type": "map_area", "id": 2, "pos": "5000,3000", "level": "cave"})");
  PutLevel("cave", R"({"type": "levelinfo", "id": 1, "map": "world"},
                      {"type": "camera_bound", "id": 2, "pos": "0,0"},
                      {"type": "circle", "id": 3, "pos": "40,40"})");
  // Holding the world here keeps the map area alive for the raw pointer taken from it below.
  std::shared_ptr<CLevel> world = GetLevelResource(&handler, "world");
  ASSERT_EQ(world->GetLoadState(), kResourceLoaded);
  auto* area = dynamic_cast<CObject_Map_Area*>(world->FindById(2, true));
  ASSERT_NE(area, nullptr);
  {
    // The cave refers to a map area owned by the world, so it lives in an inner block and goes
    // before the world and the handler do.
    CLevel_Kestrune cave;
    cave.m_sName = "cave";
    ASSERT_TRUE(cave.Load());
    // The link needs both files: the cave's level info names the map, and the map area in that
    // world names the cave.
    ASSERT_EQ(cave.m_pMapArea, area);
    auto* bound = dynamic_cast<CObject_Box*>(cave.FindById(2, false));
    ASSERT_NE(bound, nullptr);
    // Comparing shared pointers compares identity. The copy also keeps the old objects alive, so a
    // recreated object could not pass by landing on the same address.
    const std::vector<std::shared_ptr<CObject>> before = cave.m_lObjects;
    const int32_t right = cave.m_iMaxX;
    const int32_t left = cave.m_iMinX;
    // The bound grows 200 px to the right.
    bound->m_iX += 100;
    // Centre and half width both grow by 100, so the left edge stays and the right one moves by
    // 200. The level's centre shifts by 100, which takes the map area from 5000 to 5100.
    bound->m_HalfSize.x += 100;
    cave.Reload();

    EXPECT_EQ(cave.m_lObjects, before) << "the same objects with the same ids";
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(cave.m_lObjects[i]->m_iId, static_cast<int32_t>(i) + 1);
    EXPECT_EQ(cave.m_iMinX, left);
    EXPECT_EQ(cave.m_iMaxX, right + 200);
    EXPECT_EQ(cave.m_iActivityState, kLevelActive);
    EXPECT_FALSE(cave.m_bEntered);
    EXPECT_EQ(area->m_iX, 5100);
    EXPECT_EQ(area->m_iY, 3000);
    EXPECT_EQ(cave.m_pMapArea->m_iX, 5100);
    EXPECT_EQ(cave.m_pMapArea->m_LocalCenter.x, left + (right + 200 - left) / 2);
    // The move is recorded in the world's history, since the map area belongs to that level and
    // not to the reloaded cave.
    ASSERT_FALSE(world->m_Undo.m_lChanges.empty());
    EXPECT_EQ(world->m_Undo.m_lChanges.back().m_iObjectId, 2);
    const std::string json = JsonToString(world->m_Undo.m_lChanges.back().m_Json);
    EXPECT_NE(json.find("5100,3000"), std::string::npos) << json;

    // Nothing moves when the centre stays.
    const size_t changes = world->m_Undo.m_lChanges.size();
    // The bounds are the same as after the first reload, so the centre has not shifted. The area
    // stays put and the world gets no further change.
    cave.Reload();
    EXPECT_EQ(area->m_iX, 5100);
    EXPECT_EQ(world->m_Undo.m_lChanges.size(), changes);
  }
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(LevelLoadSaveTest, SavingALevelInPlayRestartsItInPlaceWithANewBallWhereTheOldOneWas)
{
  PutLevel("played", R"({"type": "camera_bound", "id": 1, "pos": "0,0"}, {"type": "circle", "id": 2, "pos": "40,40"})");
  CLevel_Kestrune level;
  level.m_sName = "played";
  ASSERT_TRUE(level.Load());
  // Start, Activate and Enter follow the load in this order to bring the level into play before a
  // ball is spawned.
  level.Start();
  level.Activate();
  level.Enter();
  CObject* ball = level.SpawnBall(CVector2{30.0f, 20.0f}, nullptr, 12, true);
  ASSERT_NE(ball, nullptr);
  ASSERT_EQ(level.m_pMainBall, ball);
  // A weak pointer, because a shared one would itself keep the old ball alive and hide whether the
  // restart released it. The raw ball pointer is not used after the save.
  const std::weak_ptr<CObject> oldBall = level.m_lRuntimeObjects.at(0);
  const CObject* circle = level.FindById(2, false);

  EXPECT_TRUE(level.Save(false));
  EXPECT_TRUE(oldBall.expired()) << "the played state went with the restart";
  ASSERT_EQ(level.m_lRuntimeObjects.size(), 1u);
  EXPECT_EQ(level.m_pMainBall, level.m_lRuntimeObjects[0].get());
  CVector2 position;
  level.m_pMainBall->GetPosition(position, position);
  EXPECT_NEAR(position.x, 30.0f, 0.5f);
  EXPECT_NEAR(position.y, 20.0f, 0.5f);
  EXPECT_EQ(level.m_iActivityState, kLevelCurrent);
  EXPECT_EQ(level.FindById(2, false), circle) << "the placed objects stay";
  const std::string json = CTestWorkingDir::Get("data/levels/played/level.json");
  EXPECT_NE(json.find("\"circle\""), std::string::npos);
  EXPECT_EQ(json.find("\"ball\""), std::string::npos) << "run-time objects are never saved";
}

TEST_F(LevelLoadSaveTest, ANameThatCannotNameEveryFileOfTheLevelIsRefusedOnceByLoadAndSave)
{
  // The folder's JSON would fit, its cache's fingerprint would not.
  const std::string name(228, 'n');
  // The file is valid and present, so the failed load can only come from the name.
  PutLevel(name, R"({"type": "circle", "id": 1, "pos": "0,0"})");
  {
    CLevel_Kestrune level;
    level.m_sName = name;
    EXPECT_FALSE(level.Load());
    EXPECT_EQ(level.m_iActivityState, kLevelLoadFailed);
    EXPECT_TRUE(level.m_lObjects.empty());
    EXPECT_EQ(CountOccurrences(LogTail(), "refused"), 1) << LogTail();
  }
  LogTailClear();
  // Text that a save would not produce, so any write to the file shows up in the comparison at the
  // end.
  CTestWorkingDir::Put("data/levels/" + name + "/level.json", "unchanged");
  CLevel_Kestrune level;
  level.m_sName = name;
  level.m_iMaxX = 800;
  level.m_iMaxY = 800;
  EXPECT_FALSE(level.Save(true));
  EXPECT_EQ(CountOccurrences(LogTail(), "refused"), 1) << LogTail();
  EXPECT_EQ(CTestWorkingDir::Get("data/levels/" + name + "/level.json"), "unchanged");
  EXPECT_EQ(CountOccurrences(LogTail(), "thumbail"), 0);
}
