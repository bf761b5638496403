/*
 * Runs the editor's level and map exports on small levels and checks the files, picture sizes and
 * log reports they leave. A level is written to the temporary folder, loaded and made current in
 * the game state, then exported through a worker that draws with the fixture's render target pool.
 * Results land in "../Graphics/", so the working folder has to be one level below the temporary
 * folder for the whole test. Tests that need finished pictures skip without a renderer; those on
 * sizes, names and paths do not ask for one.
 */
#include "Edit/Kestrune_EditExport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "../Objects/WorldMapTestFixture.h"
#include "Edit/Kestrune_EditWorker.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/RenderDef.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The exports write beside the working folder: the test works in a folder
// "work" of its own temporary folder, so "../Graphics/" lands inside it.
class EditExportTest : public ::testing::Test
{
protected:
  // The object definitions are set up once for the suite, before a level is loaded.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    // The temporary folder is already current here, so "work" is made inside it and its parent is
    // still the test's own.
    std::filesystem::create_directories("work");
    std::filesystem::current_path("work");
    g_GameServices.m_bEditorEnabled = true;
    // The worker only borrows the pool, which the fixture owns.
    m_Worker.m_pRenderTargetPool = &m_Pool;
  }
  void TearDown() override
  {
    // The game state lets go of the level first, then the map drops it while it still exists, and
    // only then does the fixture release its own pointer. The level is null when a test never
    // loaded one.
    GetGameState().ReleaseReferences();
    if (m_spLevel)
      m_Map.Remove(*m_spLevel);
    m_spLevel.reset();
    {
      // The pool is emptied under the render lock, and the braces end the lock before the rest of
      // the teardown.
      RenderLock lock;
      m_Pool.ReleaseAll();
    }
    // Steps out of "work" before the temporary folder's owner is destroyed, so the process is not
    // left standing in a folder inside it.
    std::filesystem::current_path(m_pCwd->Path());
    m_pCwd.reset();
    ResetGameStateForTest();
  }

  // A level loaded from its file, current in the game state.
  void Load(const std::string& objects, const std::string& name = "exported")
  {
    // The objects string goes between the brackets as it is, so it must be a valid list of JSON
    // elements without a trailing comma.
    CTestWorkingDir::Put("data/levels/" + name + "/level.json", "{\"objects\": [" + objects + "]}");
    m_spLevel = std::make_shared<CLevel_Kestrune>();
    m_spLevel->m_sName = name;
    ASSERT_TRUE(m_spLevel->Load());
    // The exports are expected to leave a current level behind, which the tests compare with this
    // one.
    GetGameState().m_spCurrentLevel = m_spLevel;
  }
  // Two circles make the bounds: width by height pixels from the origin.
  static std::string Corners(int width, int height, const std::string& extra = "")
  {
    // The extra text is appended unchanged after the second circle, so it has to begin with a
    // comma when it adds an object.
    return R"({"type": "circle", "id": 1, "pos": "0,0"}, {"type": "circle", "id": 2, "pos": ")" +
           std::to_string(width) + "," + std::to_string(height) + "\"}" + extra;
  }
  static std::string Graphics(const std::string& leaf) { return "../Graphics/" + leaf; }
  // A PNG's width and height from its header; (-1, -1) when it is none.
  static CIntPoint PngSize(const std::string& path)
  {
    const std::string bytes = CTestWorkingDir::Get(path);
    // A PNG starts with an eight byte signature that has the letters PNG at byte 1. The header
    // chunk follows with its length and type, which puts the width at byte 16 and the height at
    // byte 20, so 24 bytes are the least that will do. A missing or cut file gives (-1, -1) if it
    // reads as fewer.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
      return CIntPoint{-1, -1};
    // PNG numbers have their high byte first: 00 00 09 92 is 9 * 256 + 146 = 2450. The casts to
    // uint8_t keep bytes above 127 from turning negative.
    auto word = [&](size_t at) {
      return static_cast<int32_t>((uint8_t(bytes[at]) << 24) | (uint8_t(bytes[at + 1]) << 16) |
                                  (uint8_t(bytes[at + 2]) << 8) | uint8_t(bytes[at + 3]));
    };
    return CIntPoint{word(16), word(20)};
  }
  static bool NothingUnder(const std::string& folder)
  {
    // A folder that was created but left empty counts as nothing written.
    return !std::filesystem::exists(folder) || std::filesystem::is_empty(folder);
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::shared_ptr<CLevel_Kestrune> m_spLevel;
  CRenderTargetPool m_Pool;
  CEdit_Worker m_Worker;
  CTestWorldMap m_Map;
};

// What a full level export writes besides its description; the nearby picture belongs to a job of
// its own.
const char* const kLevelPictures[] = {"export_bkg.png",          "export_rails.png", "export_gameplay_bkg.png",
                                      "export_gameplay_mid.png", "export_edit.png",  "export_gfx.png"};
} // namespace

// The bounds grow by 8 on each side, so 1000 x 500 becomes 1016 x 516, and the default mapping
// reference turns that into 1225 x 622. The export scale multiplies only the final size. The size
// falls as the reference rises: 2.8 is twice 1.4 and halves the result to 612 x 311.
TEST_F(EditExportTest, SizesFollowTheGrownBoundsAndTheMappingReference)
{
  const struct
  {
    const char* m_pInfo;
    float m_fScale;
    // The third case names 1.4 and gets the sizes of the second, which has no levelinfo: 1.4 is
    // the default. A reference of 0 must end in INT_MAX for each size instead of an undefined
    // conversion.
    int32_t m_iUnscaledWidth, m_iUnscaledHeight, m_iWidth, m_iHeight;
  } cases[] = {
    {"", 1.0f, 1225, 622, 1225, 622},
    {"", 2.0f, 1225, 622, 2450, 1244},
    {R"(, {"type": "levelinfo", "id": 9, "mapping_reference": 1.4})", 2.0f, 1225, 622, 2450, 1244},
    {R"(, {"type": "levelinfo", "id": 9, "mapping_reference": 2.8})", 1.0f, 612, 311, 612, 311},
    {R"(, {"type": "levelinfo", "id": 9, "mapping_reference": 0})", 1.0f, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  int index = 0;
  for (const auto& c : cases)
  {
    // A name each: the processed copy of a source is current to the second.
    ASSERT_NO_FATAL_FAILURE(Load(Corners(1000, 500, c.m_pInfo), "sized" + std::to_string(index++)));
    const CLevelExportSize size = GetLevelExportSize(*m_spLevel, c.m_fScale);
    EXPECT_EQ(size.m_Bounds.left, -8) << c.m_pInfo;
    EXPECT_EQ(size.m_Bounds.bottom, 508) << c.m_pInfo;
    EXPECT_EQ(size.m_iUnscaledWidth, c.m_iUnscaledWidth) << c.m_pInfo;
    EXPECT_EQ(size.m_iUnscaledHeight, c.m_iUnscaledHeight) << c.m_pInfo;
    EXPECT_EQ(size.m_iWidth, c.m_iWidth) << c.m_pInfo << " x" << c.m_fScale;
    EXPECT_EQ(size.m_iHeight, c.m_iHeight) << c.m_pInfo << " x" << c.m_fScale;
  }
}

TEST_F(EditExportTest, ExportX2WritesTheDescriptionAndPicturesAtTwiceTheIdealSize)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  ASSERT_NO_FATAL_FAILURE(Load(Corners(1000, 500)));
  // The arguments after the worker are the nearby job, the scale and the job for export_gfx.png
  // alone. With both flags false the full set is written.
  ExportLevel(m_Worker, false, 2.0f, false);
  const std::string folder = Graphics("levels/exported/");
  // The whole text is compared, so spacing and key order count as well. The ideal size stays at
  // 1225,622 while the scale of 2 is given beside it.
  EXPECT_EQ(CTestWorkingDir::Get(folder + "exported.json"), "{\n"
                                                            "    \"mode\": \"Kestrune\",\n"
                                                            "    \"name\": \"exported\",\n"
                                                            "    \"exportpath\": \"../../../build/data/levels/exported\",\n"
                                                            "    \"scale\": 2.0,\n"
                                                            "    \"idealMappingSize\": \"1225,622\"\n"
                                                            "}");
  for (const char* picture : kLevelPictures)
  {
    const CIntPoint size = PngSize(folder + picture);
    EXPECT_EQ(size.x, 2450) << picture;
    EXPECT_EQ(size.y, 1244) << picture;
  }
  EXPECT_FALSE(CTestWorkingDir::Exists(folder + "export_gfx_nearby.png"));
  // The background picture has its white outline.
  CByteArray bytes;
  const std::string png = CTestWorkingDir::Get(folder + "export_bkg.png");
  // DecodePng reads from a CByteArray, so the file's bytes are copied into one first.
  bytes.Allocate(static_cast<int>(png.size()));
  memcpy(bytes.Data(), png.data(), png.size());
  CImageBase image;
  ASSERT_TRUE(DecodePng(image, bytes, 0, nullptr));
  // The last column is 2449 and the last row 1243, one less than the size. Besides the four
  // corners, one pixel inside the top edge and one inside the left edge show that the outline runs
  // between them.
  for (const CIntPoint& corner : {CIntPoint{0, 0}, CIntPoint{2449, 0}, CIntPoint{0, 1243}, CIntPoint{2449, 1243},
                                  CIntPoint{1200, 0}, CIntPoint{0, 600}})
    EXPECT_EQ(image.GetPixel(corner.x, corner.y), 0xFFFFFFFFu) << corner.x << "," << corner.y;
  EXPECT_EQ(CountOccurrences(LogTail(), "Export complete\n\nSize: 2450 x 1244\nScale: 2\n"), 1);
  EXPECT_FLOAT_EQ(m_Worker.m_fProgress, 0.6f);
  // The same object is expected here, not just a level of the same name.
  EXPECT_EQ(GetGameState().m_spCurrentLevel, m_spLevel) << "the exported level is current again";
}

TEST_F(EditExportTest, PicturesTooBigAreReportedAndNothingIsWritten)
{
  // The first width grows to 14016 and becomes 16894 pixels, over the limit of 16384. The second
  // gives 15448, which would fit, but the nearby picture adds 1024 each way: 15448 + 1024 = 16472
  // and 622 + 1024 = 1646.
  const struct
  {
    bool m_bNearby;
    int m_iWidth;
    const char* m_pSize; // what a finished export would report
    const char* m_pReport;
  } cases[] = {
    {false, 14000, "16894 x 622",
     "Failed to export layout.\n\nThe layout size was set to 16894x622, which exceeds the max size of 16384.\n"
     "Decrease the size of the level or decrease the mapping reference (1.40)"},
    {true, 12800, "15448 x 622", "Failed to export nearby levels.\n\nToo big texture (16472, 1646)"},
  };
  for (const auto& c : cases)
  {
    ASSERT_NO_FATAL_FAILURE(Load(Corners(c.m_iWidth, 500), c.m_bNearby ? "wide_nearby" : "wide"));
    ExportLevel(m_Worker, c.m_bNearby, 1.0f, false);
    EXPECT_EQ(CountOccurrences(LogTail(), c.m_pReport), 1) << c.m_pReport;
    // The success report must be absent, since a failed export that also claimed completion would
    // mislead the user.
    EXPECT_EQ(CountOccurrences(LogTail(), std::string("Export complete\n\nSize: ") + c.m_pSize), 0);
    // The level's own folder is checked, so the other case cannot affect the result.
    EXPECT_TRUE(NothingUnder(Graphics("levels/") + m_spLevel->m_sName)) << c.m_pReport;
  }
}

// The name becomes part of the output path. Either kind of slash and two dots in a row are
// refused, even in "x..y", where the dots would not leave the folder.
TEST_F(EditExportTest, ALevelNameThatLeavesItsFolderIsRefused)
{
  ASSERT_NO_FATAL_FAILURE(Load(Corners(100, 100)));
  for (const char* name : {"../escape", "a/b", "a\\b", "..", "x..y"})
  {
    // Only the name in memory changes; the level loaded above is reused for each case.
    m_spLevel->m_sName = name;
    ExportLevel(m_Worker, false, 1.0f, false);
    EXPECT_EQ(CountOccurrences(LogTail(), std::string("The level name '") + name + "' cannot name a folder"), 1)
        << name;
    // Neither the export root nor the place a climbing name might reach may appear, so the refusal
    // has to come before folders are made.
    EXPECT_FALSE(std::filesystem::exists("../Graphics")) << name;
    EXPECT_FALSE(std::filesystem::exists("../escape")) << name;
  }
  EXPECT_TRUE(IsExportableName("jungle_roots"));
  EXPECT_FALSE(IsExportableName(""));
}

// Writing above the working folder is allowed only for paths that begin with exactly
// "../Graphics/" and do not climb again after it. The spelling decides, not the place:
// "./../Graphics/x2.txt" leads to the same folder and is still refused.
TEST_F(EditExportTest, TheExportRootIsTheOnlyPlaceAboveTheWorkingFolder)
{
  const struct
  {
    const char* m_pPath;
    bool m_bWritten;
  } cases[] = {
    {"../Graphics/levels/a/x.json", true},
    {"../Graphics/x.txt", true},
    {"../Graphics/../x.txt", false},
    {"../Graphics/levels/../../x.txt", false},
    {"../graphics/x.txt", false},
    {"../Graphicsx/x.txt", false},
    {"../Other/x.txt", false},
    {"./../Graphics/x2.txt", false},
    {"data/../../Graphics/x3.txt", false},
  };
  for (const auto& c : cases)
  {
    const std::string path = c.m_pPath;
    // Keeps everything up to and including the last slash, so "../Graphics/levels/a/x.json" gives
    // "../Graphics/levels/a/".
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    // The folder is asked for in the refused cases too, so a failed write alone does not prove the
    // point; the check on "Other" below shows that making folders is held to the same rule.
    FileCreateDirectories(folder.c_str());
    EXPECT_EQ(FileWriteAll(c.m_pPath, "x", 1), c.m_bWritten) << c.m_pPath;
    EXPECT_EQ(std::filesystem::exists(c.m_pPath), c.m_bWritten) << c.m_pPath;
  }
  // Read by its full path from the temporary folder, which confirms where "../Graphics/" really
  // leads.
  EXPECT_EQ(CTestWorkingDir::Get(m_pCwd->Path("Graphics/levels/a/x.json")), "x") << "beside the working folder";
  EXPECT_FALSE(std::filesystem::exists(m_pCwd->Path("Other")));
  EXPECT_FALSE(std::filesystem::exists(m_pCwd->Path("x.txt")));
}

TEST_F(EditExportTest, TheMapExportWritesItsDescriptionAndThreePictures)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  // A world map with one area showing the level; the map spans 4000 x 2000.
  // The map is built in memory, with no undo history for the editor's
  // map-area moves: the levels load as in the game.
  g_GameServices.m_bEditorEnabled = false;
  ASSERT_NE(m_Map.Put("tinymap", "area_level"), nullptr);
  m_Map.m_spMap->m_sName = "tinymap";
  // The map was put together by hand, so its bounds have to be computed before its export size is
  // asked for.
  m_Map.m_spMap->ComputeBounds();
  ASSERT_NO_FATAL_FAILURE(Load(Corners(300, 200, "," + CTestWorldMap::LevelInfo("tinymap")), "area_level"));
  m_spLevel->SetUp();
  // SetUp must have tied the level to this map through its levelinfo; the map export below starts
  // from that state.
  ASSERT_EQ(m_spLevel->m_spMapLevel, m_Map.m_spMap);
  const CIntPoint size = GetMapExportSize(*m_Map.m_spMap);
  // 753 x 378 is 4016 x 2016 times 0.1875, which fits a growth of 8 on each side of the map's
  // span.
  EXPECT_EQ(size.x, 753);
  EXPECT_EQ(size.y, 378);
  ExportMap(m_Worker);
  const std::string folder = Graphics("map/tinymap/");
  EXPECT_EQ(CTestWorkingDir::Get(folder + "tinymap.json"), "{\n"
                                                           "    \"mode\": \"Kestrune\",\n"
                                                           "    \"name\": \"tinymap\",\n"
                                                           "    \"exportpath\": \"../../../build/data/levels/tinymap\",\n"
                                                           "    \"scale\": 1.0,\n"
                                                           "    \"idealMappingSize\": \"753,378\"\n"
                                                           "}");
  for (const char* picture : {"export_tinymap_parallax.png", "export_tinymap_bkg.png", "export_tinymap_mid.png"})
  {
    const CIntPoint written = PngSize(folder + picture);
    EXPECT_EQ(written.x, 753) << picture;
    EXPECT_EQ(written.y, 378) << picture;
  }
  EXPECT_EQ(GetGameState().m_iTickCounter, 0xA8C000);
  ASSERT_NE(GetGameState().m_spCurrentLevel, nullptr);
  // Compared by name, because the level is loaded anew and need not be the same object.
  EXPECT_EQ(GetGameState().m_spCurrentLevel->m_sName, "area_level") << "the level before is loaded again";
}

// Each job must leave exactly one file, without the description. The nearby picture is 1024 pixels
// larger each way than the level's 140, which gives 1164.
TEST_F(EditExportTest, ThePictureAndNearbyJobsWriteTheirOnePicture)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  // 116 x 116 grown bounds: 140 x 140 at the default reference.
  const struct
  {
    const char* m_pLevel;
    bool m_bNearby;
    const char* m_pPicture;
    int32_t m_iSize;
  } cases[] = {{"picture_only", false, "export_gfx.png", 140}, {"nearby", true, "export_gfx_nearby.png", 1164}};
  for (const auto& c : cases)
  {
    ASSERT_NO_FATAL_FAILURE(Load(Corners(100, 100), c.m_pLevel));
    const char* const report = "Export complete\n\nSize: 140 x 140\nScale: 1\n";
    // Both cases write the same report text, so the count is taken before each export and must
    // rise by one.
    const int reports = CountOccurrences(LogTail(), report);
    // The flags are opposites: the first case asks for the single picture, the second for the
    // nearby one.
    ExportLevel(m_Worker, c.m_bNearby, 1.0f, !c.m_bNearby);
    const std::string folder = Graphics("levels/") + c.m_pLevel + "/";
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{c.m_pPicture}) << c.m_pLevel;
    const CIntPoint size = PngSize(folder + c.m_pPicture);
    EXPECT_EQ(size.x, c.m_iSize) << c.m_pLevel;
    EXPECT_EQ(size.y, c.m_iSize) << c.m_pLevel;
    EXPECT_EQ(CountOccurrences(LogTail(), report), reports + 1) << c.m_pLevel;
  }
}

TEST_F(EditExportTest, APictureThatCannotBeWrittenIsReportedAndTheExportGoesOn)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  ASSERT_NO_FATAL_FAILURE(Load(Corners(100, 100), "unwritable"));
  const std::string folder = Graphics("levels/unwritable/");
  // A folder holds the rails picture's place.
  std::filesystem::create_directories(folder + "export_rails.png/kept");
  ExportLevel(m_Worker, false, 1.0f, false);
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to save " + folder + "export_rails.png\n"), 1);
  for (const char* picture : kLevelPictures)
  {
    // The blocked picture has no PNG to measure.
    if (std::string(picture) == "export_rails.png")
      continue;
    EXPECT_EQ(PngSize(folder + picture).x, 140) << picture;
  }
  // The folder in the way must survive with its content; the export may not clear it to make room.
  EXPECT_TRUE(std::filesystem::exists(folder + "export_rails.png/kept"));
}
