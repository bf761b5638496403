/*
 * Checks the sample animations from records in memory to files on disk and back. One test turns
 * the records into JSON and inspects it, others write packages and pictures into a temporary
 * folder and open them again with minizip, the PNG decoder or AnimeStudioParser. Two tests also
 * set file times back a day and write again, so that a skipped write shows as an untouched time.
 * Sample and CollectLeaves hand out references and pointers into the sample list, so a test must
 * keep that list in a variable meanwhile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <rapidjson/document.h>

#include "../Vantro/TestTemp.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/JsonNode.h"
#include "tools/lib/AnimePackageWriter.h"

namespace
{
namespace fs = std::filesystem;

// Every entry of the archive as name and content; false when it does not open.
bool ReadZip(const std::string& path, std::vector<std::pair<std::string, std::string>>& entries)
{
  unzFile zip = unzOpen(path.c_str());
  if (!zip)
    return false;
  // An entry that cannot be read ends the loop, yet the result is still true with the entries
  // gathered so far; callers therefore assert their number too.
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip))
  {
    char name[256];
    unz_file_info info;
    if (unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
      break;
    std::string content(info.uncompressed_size, '\0');
    // An empty entry is not read at all: 0 equals its size, so it is still recorded.
    int read = content.empty() ? 0 : unzReadCurrentFile(zip, content.data(), static_cast<unsigned>(content.size()));
    unzCloseCurrentFile(zip);
    if (read != static_cast<int>(content.size()))
      break;
    entries.emplace_back(name, content);
  }
  unzClose(zip);
  return true;
}

const CAnimeSample& Sample(const std::vector<CAnimeSample>& samples, const char* name)
{
  for (const CAnimeSample& sample : samples)
  {
    if (sample.m_sName == name)
      return sample;
  }
  // ADD_FAILURE marks the test as failed but does not leave the function, so a reference must
  // still be returned. The first sample serves for that, which needs a list with at least one
  // entry.
  ADD_FAILURE() << "no sample " << name;
  return samples.front();
}

// Walks depth first and takes a layer without children as a leaf whatever its type, so a group
// with nothing in it would be collected too.
void CollectLeaves(const CAnimeLayer& layer, std::vector<const CAnimeLayer*>& out)
{
  if (layer.m_lChildren.empty())
    out.push_back(&layer);
  for (const CAnimeLayer& child : layer.m_lChildren)
    CollectLeaves(child, out);
}

bool HasType(const std::vector<CAnimeLayer>& layers, const char* type)
{
  for (const CAnimeLayer& layer : layers)
  {
    if (layer.m_sType == type || HasType(layer.m_lChildren, type))
      return true;
  }
  return false;
}
} // namespace

TEST(AnimePackageWriterTest, DocumentHoldsMainlineAndActionKeys)
{
  const std::vector<CAnimeSample> samples = MakeAnimeSamples();
  const CAnimeSample& hero = Sample(samples, "hero");
  rapidjson::Document document;
  std::string json = BuildAnimeProjectJson(hero.m_Project);
  ASSERT_TRUE(JsonParseText(document, json.c_str(), json.size()));
  EXPECT_EQ(document["project_data"]["width"].GetInt(), 256);
  const rapidjson::Value& rig = document["layers"][0];
  EXPECT_STREQ(rig["type"].GetString(), "BoneLayer");
  ASSERT_EQ(rig["actions"].Size(), 2u);
  EXPECT_STREQ(rig["actions"][1]["name"].GetString(), "Walk Left");

  // Every channel has one mainline value; keyed actions carry their poses.
  const rapidjson::Value& hip = rig["skeleton"]["bones"][0];
  EXPECT_EQ(hip["parent"].GetInt(), -1);
  const rapidjson::Value& position = hip["anim_pos"];
  ASSERT_EQ(position["when"].Size(), 1u);
  EXPECT_EQ(position["val"][0]["y"].GetDouble(), -20.0);
  // The rig lists two actions but this channel has an entry for only one, so an action's index
  // differs between the lists: Walk Left is 1 in the rig and 0 here.
  ASSERT_EQ(position["actions"].Size(), 1u);
  EXPECT_STREQ(position["actions"][0]["name"].GetString(), "Walk Left");
  const rapidjson::Value& pose = position["actions"][0]["pose"];
  ASSERT_EQ(pose["when"].Size(), 3u);
  EXPECT_EQ(pose["when"][1].GetInt(), 12);
  EXPECT_EQ(pose["val"][1]["x"].GetDouble(), -6.0);
  EXPECT_EQ(hip["ik_lock"]["val"][0].GetBool(), false);

  const rapidjson::Value& layers = rig["layers"];
  ASSERT_EQ(layers.Size(), 3u);
  EXPECT_TRUE(layers[0]["transforms"]["rotation_z"]["val"][0].IsNumber());
  EXPECT_TRUE(layers[0]["layer_effects"]["visibility"]["val"][0].GetBool());
  EXPECT_FALSE(layers[0].HasMember("switch_keys"));
  EXPECT_STREQ(layers[1]["type"].GetString(), "GroupLayer");
  EXPECT_EQ(layers[1]["layers"].Size(), 3u);
  EXPECT_STREQ(layers[2]["type"].GetString(), "SwitchLayer");
  EXPECT_STREQ(layers[2]["switch_keys"]["val"][0].GetString(), "head_a");
  const rapidjson::Value& markers = rig["timeline_markers"]["actions"][1];
  EXPECT_STREQ(markers["name"].GetString(), "Walk Left");
  EXPECT_EQ(markers["pose"]["when"].Size(), 3u);
  EXPECT_STREQ(markers["pose"]["val"][2].GetString(), "step_right");
}

TEST(AnimePackageWriterTest, PackageHoldsTheDocumentAndIsRewrittenOnlyWhenItChanges)
{
  CTestTempDir dir;
  const std::string path = dir.Path("anim/x.anime");
  ASSERT_TRUE(WriteAnimePackage(path, "{\"a\": 1}\n"));
  std::vector<std::pair<std::string, std::string>> entries;
  ASSERT_TRUE(ReadZip(path, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "Project.animeproj");
  EXPECT_EQ(entries[0].second, "{\"a\": 1}\n");

  const std::string first = CTestTempDir::ReadFile(path);
  // A day is far more than the coarseness of file clocks, so a rewrite within the same tick would
  // still show. Equal bytes alone would not prove that nothing was written.
  const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(path, old);
  ASSERT_TRUE(WriteAnimePackage(path, "{\"a\": 1}\n"));
  EXPECT_EQ(fs::last_write_time(path), old);
  EXPECT_EQ(CTestTempDir::ReadFile(path), first);
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  ASSERT_TRUE(WriteAnimePackage(path, "{\"a\": 2}\n"));
  EXPECT_NE(fs::last_write_time(path), old);
  // ReadZip appends to the vector, so without this the old entry would stay and the count below
  // would be 2.
  entries.clear();
  ASSERT_TRUE(ReadZip(path, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second, "{\"a\": 2}\n");
}

TEST(AnimePackageWriterTest, PicturesAreShapesWithTransparentBorders)
{
  CTestTempDir dir;
  struct
  {
    EAnimePictureShape m_eShape;
    int m_iWidth, m_iHeight;
    // A corner of the inner area: filled only for boxes.
    bool m_bCornerFilled;
  } const cases[] = {
    {EAnimePictureShape::Box, 12, 10, true},
    {EAnimePictureShape::Disc, 21, 21, false},
    {EAnimePictureShape::Capsule, 40, 12, false},
    {EAnimePictureShape::Capsule, 12, 40, false},
  };
  for (const auto& c : cases)
  {
    CAnimePicture picture{"p", c.m_iWidth, c.m_iHeight, c.m_eShape, 0xFF204080u};
    const std::string path = dir.Path("p.png");
    ASSERT_TRUE(WriteAnimePicture(path, picture));
    CByteArray bytes;
    std::string file = CTestTempDir::ReadFile(path);
    bytes.Resize(static_cast<int>(file.size()));
    std::copy(file.begin(), file.end(), bytes.Data());
    CImageBase image;
    ASSERT_TRUE(DecodePng(image, bytes, 0, nullptr));
    ASSERT_EQ(image.m_iWidth, c.m_iWidth);
    ASSERT_EQ(image.m_iHeight, c.m_iHeight);
    for (int y = 0; y < c.m_iHeight; ++y)
    {
      for (int x = 0; x < c.m_iWidth; ++x)
      {
        // Two pixels on every side must be clear. For the 12 by 10 box these are columns 0, 1, 10,
        // 11 and rows 0, 1, 8, 9, which leaves an inner area of 8 by 6.
        bool border = x < 2 || y < 2 || x >= c.m_iWidth - 2 || y >= c.m_iHeight - 2;
        if (border)
        {
          EXPECT_EQ(image.GetPixel(x, y) >> 24, 0u) << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(image.GetPixel(c.m_iWidth / 2, c.m_iHeight / 2), 0xFF204080u);
    // Pixel (2, 2) is the first one inside the border. A box fills it with the exact colour; for
    // the round shapes it is enough that it differs, so a partly covered edge pixel passes.
    EXPECT_EQ(image.GetPixel(2, 2) == 0xFF204080u, c.m_bCornerFilled);
  }
  // Width 4 less two border pixels on each side leaves 0 columns to fill, so the picture must be
  // refused although its height of 9 leaves 5 rows.
  EXPECT_FALSE(WriteAnimePicture(dir.Path("tiny.png"), CAnimePicture{"tiny", 4, 9, EAnimePictureShape::Box, 0xFFFFFFFFu}));
}

TEST(AnimePackageWriterTest, SamplesCoverTheImportAndTheirPictures)
{
  std::vector<CAnimeSample> samples = MakeAnimeSamples();
  const CAnimeBoneLayer& hero = Sample(samples, "hero").m_Project.m_lBoneLayers.at(0);
  EXPECT_EQ(hero.m_lActionNames, (std::vector<std::string>{"Idle", "Walk Left"}));
  EXPECT_TRUE(HasType(hero.m_lLayers, "GroupLayer"));
  EXPECT_TRUE(HasType(hero.m_lLayers, "SwitchLayer"));
  EXPECT_EQ(hero.m_lMarkerSets.size(), 2u);
  int children = 0;
  // Counts bones whose parent index is above 0, leaving out those with -1 and those attached to
  // bone 0. Parents of -1, 0, 1, 2 would give 2.
  for (const CAnimeBone& bone : hero.m_lBones)
    children += bone.m_iParent > 0 ? 1 : 0;
  EXPECT_GE(children, 2);

  bool skinned = false;
  for (const CAnimeSample& sample : samples)
  {
    std::set<std::string> pictures;
    // The paths carry the sample's own name, such as data/anim/hero/arm.png, so a leaf that points
    // to a picture of another sample fails. The check goes one way: a picture that no leaf uses is
    // not reported.
    for (const CAnimePicture& picture : sample.m_lPictures)
      pictures.insert("data/anim/" + sample.m_sName + "/" + picture.m_sName + ".png");
    std::vector<const CAnimeLayer*> leaves;
    for (const CAnimeLayer& layer : sample.m_Project.m_lBoneLayers.at(0).m_lLayers)
      CollectLeaves(layer, leaves);
    for (const CAnimeLayer* leaf : leaves)
    {
      EXPECT_EQ(pictures.count(leaf->m_sImagePath), 1u) << leaf->m_sImagePath;
      skinned = skinned || leaf->m_iParentBone == -3;
    }
  }
  EXPECT_TRUE(skinned);
}

TEST(AnimePackageWriterTest, SampleTreeIsWrittenOnceAndRereadsAsRecords)
{
  CTestTempDir dir;
  ASSERT_TRUE(WriteAnimeSamples(dir.Path()));
  std::vector<std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.Path()))
  {
    if (entry.is_regular_file())
      files.push_back(fs::relative(entry.path(), dir.Path()).string());
  }
  // Directory iteration has no fixed order, so the list is sorted before the comparison. In byte
  // order '.' comes before '/', which puts anim/blob.anime ahead of anim/blob/jelly.png.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"anim/blob.anime", "anim/blob/jelly.png", "anim/hero.anime", "anim/hero/arm.png",
                                             "anim/hero/body.png", "anim/hero/hand.png", "anim/hero/head_a.png", "anim/hero/head_b.png",
                                             "anim/hero/shadow.png"}));
  const fs::file_time_type old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const std::string& file : files)
    fs::last_write_time(dir.Path(file), old);
  ASSERT_TRUE(WriteAnimeSamples(dir.Path()));
  for (const std::string& file : files)
    EXPECT_EQ(fs::last_write_time(dir.Path(file)), old) << file;

  // The package reader gives back the records the package was made from.
  const std::vector<CAnimeSample> samples = MakeAnimeSamples();
  // The comparison relies on MakeAnimeSamples giving equal records on every call, as this list is
  // built after the files were written.
  const CAnimeSample& sample = Sample(samples, "hero");
  CAnimeProject project;
  ASSERT_TRUE(AnimeStudioParser::LoadPackage(project, dir.Path("anim/hero.anime").c_str()));
  ASSERT_EQ(project.m_lBoneLayers.size(), 1u);
  const CAnimeBoneLayer& read = project.m_lBoneLayers[0];
  const CAnimeBoneLayer& wrote = sample.m_Project.m_lBoneLayers[0];
  EXPECT_EQ(project.m_iWidth, 256);
  EXPECT_EQ(read.m_lActionNames, wrote.m_lActionNames);
  ASSERT_EQ(read.m_lBones.size(), wrote.m_lBones.size());
  // Compared exactly: the angle has to survive being written as text and parsed back without any
  // change.
  EXPECT_EQ(read.m_lBones[2].m_RestKey.m_fAngle, wrote.m_lBones[2].m_RestKey.m_fAngle);
  ASSERT_EQ(read.m_lBones[0].m_lActionKeys.size(), 1u);
  EXPECT_EQ(read.m_lBones[0].m_lActionKeys[0].m_lPosition.size(), 3u);
  ASSERT_EQ(read.m_lLayers.size(), 3u);
  // The reader strips the asterisk and ".png" from names.
  EXPECT_EQ(read.m_lLayers[0].m_sName, "Shadow");
  EXPECT_EQ(read.m_lLayers[2].m_RestKey.m_sSwitchName, "head_a");
  ASSERT_EQ(read.m_lMarkerSets.size(), 2u);
  EXPECT_EQ(read.m_lMarkerSets[1].m_lMarkers.size(), 3u);
}
