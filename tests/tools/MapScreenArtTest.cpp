// The world-map screen's sample content, made by our tools into a fresh
// tree: every picture the map screen loads is there and drawn (not one
// colour), the pins stand on the middle of their bottom edge where the
// screen pivots them, the route lines and the cloud drift repeat without a
// seam, the reveal effect loads as a short one-off burst, and every quest
// the sample levels can start has a short map label.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "FxSystem.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ProgressHelpers.h"
#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/StringTable.h"

namespace
{
namespace fs = std::filesystem;

// What a picture must be besides drawn: a sprite has clear corners; a pin
// also stands on the middle of its bottom edge; a line repeats along its
// height; a drift repeats both ways.
enum EKind
{
  Plain,
  Sprite,
  Pin,
  Line,
  Drift,
};

struct CPictureRow
{
  const char* m_pName;
  EKind m_eKind;
  // White, coloured by the draw (brushes and the editor's images).
  bool m_bWhite = false;
};

// The pictures the map screen and its drawing load.
const CPictureRow kMapPictures[] = {
  {"map/questmarkers/player", Pin},
  {"map/fogofwar_reveal", Sprite, true},
  {"map/fogofwar_eraser", Sprite, true},
  {"map/fogofwar_texture", Plain},
  {"map/clouds", Drift},
  {"ingameui/general/zoom", Sprite},
  {"map/questmarkers/collectible", Pin},
  {"map/questmarkers/bonus_incomplete", Sprite},
  {"map/questmarkers/premium_flipper", Pin},
  {"map/questmarkers/fruitaltar_active", Pin},
  {"map/questmarkers/chest", Pin},
  {"map/questmarkers/collectible_beacon_incomplete", Pin},
  {"map/questmarkers/mailbox", Pin},
  {"map/questmarkers/beeline_jungle", Sprite},
  {"map/questmarkers/beeline_springs", Sprite},
  {"map/questmarkers/beeline_caves", Sprite},
  {"map/questmarkers/beeline_peak", Sprite},
  {"map/questmarkers/beeline_connection_jungle", Line},
  {"map/questmarkers/beeline_connection_springs", Line},
  {"map/questmarkers/beeline_connection_caves", Line},
  {"map/questmarkers/beeline_connection_peak", Line},
  {"ingameui/general/map_marker_text_bg", Sprite},
  {"fx/beam8", Plain, true},
  {"fx/beam_dashed8", Line, true},
  {"fx/map_block", Plain, true},
};

struct CPicture
{
  CImageBase m_Image;
  int Alpha(int x, int y) const { return static_cast<int>(m_Image.GetPixel(x, y) >> 24); }
  // The largest channel difference of two pixels, colour weighted by cover.
  int Difference(int x0, int y0, int x1, int y1) const
  {
    const Color32 a = m_Image.GetPixel(x0, y0), b = m_Image.GetPixel(x1, y1);
    int most = std::abs(static_cast<int>(a >> 24) - static_cast<int>(b >> 24));
    for (int shift = 0; shift < 24; shift += 8)
    {
      const int ca = static_cast<int>((a >> shift) & 0xFF) * static_cast<int>(a >> 24) / 255;
      const int cb = static_cast<int>((b >> shift) & 0xFF) * static_cast<int>(b >> 24) / 255;
      most = std::max(most, std::abs(ca - cb));
    }
    return most;
  }
  // The largest difference between row y0 and row y1 (or columns).
  int RowDifference(int y0, int y1) const
  {
    int most = 0;
    for (int x = 0; x < m_Image.m_iWidth; ++x)
      most = std::max(most, Difference(x, y0, x, y1));
    return most;
  }
  int ColumnDifference(int x0, int x1) const
  {
    int most = 0;
    for (int y = 0; y < m_Image.m_iHeight; ++y)
      most = std::max(most, Difference(x0, y, x1, y));
    return most;
  }
};

// The tools make the tree once for the suite (one process: the suite's name
// keeps it out of the per-test split of the sample suites): the map art (the
// fog brushes and quest pins), the map screen's art and the shared effects.
class MapScreenArt : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_pTree = new CTestTempDir;
    const fs::path root = s_pTree->Path("tree");
    fs::create_directories(root / "data");
    fs::copy(fs::path(VANTRO_SOURCE_DIR) / "data" / "levels", root / "data" / "levels", fs::copy_options::recursive);
    fs::create_directories(root / "data" / "fx" / "spark_fountain");
    fs::copy_file(fs::path(VANTRO_SOURCE_DIR) / "data" / "fx" / "spark_fountain" / "level.json",
                  root / "data" / "fx" / "spark_fountain" / "level.json");
    for (const char* tool : {"make_map_art", "make_map_marker_art", "make_effects"})
    {
      const std::string path = std::string(VANTRO_TOOLS_DIR) + "/" + tool;
      if (!fs::exists(path) || Sys_SpawnProcess({path, root.string()}, true, true) != 0)
        s_sFailed += std::string(tool) + " did not run; ";
    }
  }
  static void TearDownTestSuite()
  {
    delete s_pTree;
    s_pTree = nullptr;
  }
  void SetUp() override { ASSERT_EQ(s_sFailed, ""); }

  static fs::path Data() { return fs::path(s_pTree->Path("tree")) / "data"; }
  static bool Read(const std::string& name, CPicture& picture)
  {
    const std::string file = CTestTempDir::ReadFile((Data() / (name + ".png")).string());
    if (file.empty())
      return false;
    CByteArray bytes;
    bytes.Borrow(file.data(), static_cast<int>(file.size()));
    return DecodePng(picture.m_Image, bytes, ImageFlag_KeepPixels, nullptr);
  }

  static CTestTempDir* s_pTree;
  static std::string s_sFailed;
};
CTestTempDir* MapScreenArt::s_pTree = nullptr;
std::string MapScreenArt::s_sFailed;

// The picture names the map screen's own files spell out: none may be
// missing from the table above.
std::set<std::string> PicturesNamedByTheMapScreen()
{
  std::set<std::string> names;
  const std::regex literal(R"re("((?:map|ingameui|fx)/[a-z0-9_/]+)")re");
  for (const char* file : {"source/UI/Kestrune_Map.h", "source/UI/Kestrune_Map.cpp", "source/UI/Kestrune_MapDraw.cpp"})
  {
    const std::string text = CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/" + file);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it)
      names.insert((*it)[1].str());
  }
  return names;
}
} // namespace

TEST_F(MapScreenArt, EveryPictureTheMapScreenLoadsIsMadeAndDrawn)
{
  std::set<std::string> listed;
  for (const CPictureRow& row : kMapPictures)
    listed.insert(row.m_pName);
  for (const std::string& name : PicturesNamedByTheMapScreen())
  {
    // A name ending in "_" is composed: some listed picture completes it.
    const bool known = name.back() == '_' ? std::any_of(listed.begin(), listed.end(),
                                                        [&](const std::string& l) { return l.rfind(name, 0) == 0; })
                                          : listed.count(name) == 1;
    EXPECT_TRUE(known) << name << " is loaded by the map screen but not checked here";
  }
  for (const CPictureRow& row : kMapPictures)
  {
    SCOPED_TRACE(row.m_pName);
    CPicture picture;
    ASSERT_TRUE(Read(row.m_pName, picture)) << "not made";
    const CImageBase& image = picture.m_Image;
    std::set<uint32_t> colours;
    int seen = 0;
    for (int y = 0; y < image.m_iHeight; ++y)
    {
      for (int x = 0; x < image.m_iWidth; ++x)
      {
        const Color32 pixel = image.GetPixel(x, y);
        if ((pixel >> 24) > 24)
        {
          ++seen;
          colours.insert(pixel & 0xF0F0F0F0u);
        }
      }
    }
    EXPECT_GT(seen, image.m_iWidth * image.m_iHeight / 20) << "almost nothing is drawn";
    if (row.m_bWhite)
    {
      // The draw colours it: white everywhere, its shape in the cover.
      std::set<uint32_t> covers;
      for (const uint32_t colour : colours)
      {
        EXPECT_EQ(colour & 0xFFFFFFu, 0xF0F0F0u);
        covers.insert(colour >> 24);
      }
      EXPECT_GE(covers.size(), 2u) << "hard edges";
    }
    else
    {
      EXPECT_GT(colours.size(), 12u) << "one colour";
    }
    if (row.m_eKind == Sprite || row.m_eKind == Pin)
    {
      const int w = image.m_iWidth - 1, h = image.m_iHeight - 1;
      EXPECT_EQ(picture.Alpha(0, 0) + picture.Alpha(w, 0) + picture.Alpha(0, h) + picture.Alpha(w, h), 0)
        << "its corners are not clear";
    }
  }
}

// The screen draws markers and the player's token pivoting about the middle
// of their bottom edge: that is where the tip must be, and the picture is
// balanced about it.
TEST_F(MapScreenArt, PinsStandOnTheMiddleOfTheirBottomEdge)
{
  for (const CPictureRow& row : kMapPictures)
  {
    if (row.m_eKind != Pin)
      continue;
    SCOPED_TRACE(row.m_pName);
    CPicture picture;
    ASSERT_TRUE(Read(row.m_pName, picture));
    const int w = picture.m_Image.m_iWidth, h = picture.m_Image.m_iHeight;
    int lowest = -1;
    double sum = 0.0, weight = 0.0;
    for (int y = 0; y < h; ++y)
    {
      for (int x = 0; x < w; ++x)
      {
        const int alpha = picture.Alpha(x, y);
        if (alpha > 160)
        {
          lowest = std::max(lowest, y);
          sum += (x + 0.5) * alpha;
          weight += alpha;
        }
      }
    }
    ASSERT_GT(weight, 0.0);
    EXPECT_GE(lowest, h - 1 - h / 24) << "the tip stops short of the bottom edge";
    int tipColumn = -1;
    for (int x = 0; x < w; ++x)
      if (picture.Alpha(x, lowest) > 160)
        tipColumn = tipColumn < 0 ? x : tipColumn;
    EXPECT_NEAR(tipColumn, w / 2, 1) << "the tip is off the middle";
    EXPECT_NEAR(sum / weight, w * 0.5, 0.75) << "the pin leans to one side";
  }
}

// A route line is laid along the curve by its height and scrolls: its last
// row runs on into its first. The cloud drift scrolls both ways.
TEST_F(MapScreenArt, RouteLinesAndTheCloudDriftRepeatWithoutASeam)
{
  for (const CPictureRow& row : kMapPictures)
  {
    if (row.m_eKind != Line && row.m_eKind != Drift)
      continue;
    SCOPED_TRACE(row.m_pName);
    CPicture picture;
    ASSERT_TRUE(Read(row.m_pName, picture));
    const int w = picture.m_Image.m_iWidth, h = picture.m_Image.m_iHeight;
    if (row.m_eKind == Line)
    {
      EXPECT_LE(picture.RowDifference(0, h - 1), 2) << "the first and last rows differ";
      // Dashed along its length: the strip is not the same all along.
      int most = 0;
      for (int y = 1; y < h; ++y)
        most = std::max(most, picture.RowDifference(0, y));
      EXPECT_GT(most, 128) << "no dashes along the length";
      // Clear at its two long edges, so the band ends softly.
      for (int y = 0; y < h; ++y)
        EXPECT_LE(std::max(picture.Alpha(0, y), picture.Alpha(w - 1, y)), 24) << "row " << y;
      continue;
    }
    // The step across each seam is no larger than the steps inside.
    int insideRows = 0, insideColumns = 0;
    for (int y = 1; y < h; ++y)
      insideRows = std::max(insideRows, picture.RowDifference(y - 1, y));
    for (int x = 1; x < w; ++x)
      insideColumns = std::max(insideColumns, picture.ColumnDifference(x - 1, x));
    EXPECT_LE(picture.RowDifference(h - 1, 0), insideRows + 1);
    EXPECT_LE(picture.ColumnDifference(w - 1, 0), insideColumns + 1);
  }
}

// The burst where a quest place is revealed: loaded through the game's
// effect resource, a one-off of about a second whose renders all have their
// pictures.
TEST_F(MapScreenArt, TheRevealEffectLoadsAsAShortBurst)
{
  CTestWorkingDir dir;
  fs::create_directories(dir.Path("data"));
  fs::copy(Data() / "fx", dir.Path("data/fx"), fs::copy_options::recursive);
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  g_GameServices.m_pResourceHandler = nullptr;
  testing::internal::CaptureStdout();
  std::shared_ptr<CFxSystem> fx = GetFxSystemResource("_general/map_reveal");
  const std::string log = testing::internal::GetCapturedStdout();
  g_GameServices.m_pResourceHandler = handler;
  ASSERT_TRUE(fx);
  ASSERT_EQ(fx->GetLoadState(), kResourceLoaded) << log;
  for (const char* report : {"Failed", "unknown", "Unknown", "missing"})
    EXPECT_EQ(log.find(report), std::string::npos) << log;
  ASSERT_GE(fx->m_lEmitters.size(), 3u);
  int32_t end = 0;
  for (const std::shared_ptr<CFx_EmitBase>& emitter : fx->m_lEmitters)
  {
    EXPECT_EQ(emitter->m_iEmitType, CFx_EmitBase::kOneshot);
    EXPECT_FALSE(emitter->m_lRenders.empty());
    for (const std::shared_ptr<CFx_RenderBase>& render : emitter->m_lRenders)
      EXPECT_TRUE(render->IsValid());
    end = std::max(end, emitter->GetEndTime());
  }
  EXPECT_GE(end, 30) << "frames";
  EXPECT_LE(end, 90) << "frames";
}

// Each quest a quest destination of the sample levels can start shows on
// the map under "<quest>_map" of the quests texts: a short place name that
// renders well inside the label's width.
TEST_F(MapScreenArt, EveryQuestTheSampleLevelsCanStartHasAShortMapLabel)
{
  CStringTable texts;
  const std::string text = CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/text/quests_en.strings");
  texts.Parse(text.data(), text.size(), ';');
  std::set<std::string> quests;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(VANTRO_SOURCE_DIR) / "data" / "levels"))
  {
    const fs::path file = entry.path() / "level.json";
    if (!fs::exists(file))
      continue;
    const std::string json = CTestTempDir::ReadFile(file.string());
    rapidjson::Document level;
    ASSERT_TRUE(JsonParseText(level, json.c_str(), json.size())) << file;
    for (const rapidjson::Value& object : level["objects"].GetArray())
    {
      if (std::string(object["type"].GetString()) != "special_quest_destination" || !object.HasMember("quest_name"))
        continue;
      std::string quest;
      int32_t phase = 1;
      SplitQuestPhase(object["quest_name"].GetString(), quest, phase);
      quests.insert(quest);
    }
  }
  ASSERT_FALSE(quests.empty());
  for (const std::string& quest : quests)
  {
    SCOPED_TRACE(quest);
    const int index = texts.FindIndex((quest + "_map").c_str());
    ASSERT_GE(index, 0) << "no map label";
    const std::string& label = texts.m_lEntries[static_cast<size_t>(index)].m_sValue;
    EXPECT_FALSE(label.empty());
    EXPECT_LE(label.size(), 28u) << label;
  }
}
