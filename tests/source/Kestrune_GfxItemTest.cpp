// Level art items: parallax depth and projection, the load flags of the
// texture options with the halving clamp, the JSON and binary forms with the
// old keys, mapping tables, art item groups and re-targeting.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_GfxMapping.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
// Checks the rules of level art items mostly on plain numbers, without reading pixels back.
// CArtRecord wraps an item so that it can pass through CSerializer as JSON or binary, and
// SizedImage stands for a loaded picture where only its size matters. The depth tests feed a
// parallax through ApplyParallax and compare the depth, rectangle and clip; the mapping tests
// parse a table and let it set an item's image, area and order. Log checks show that clamped or
// refused values are reported, and the clip test works on the global renderer, whose view stack it
// must restore.
struct CArtRecord
{
  CGfxItem m_Item;

  // The serializer's mode decides between reading and writing, so one function serves both
  // directions. Binary data has no keys: the order of these two calls is the layout, with the
  // item's fields first and the texture options after them.
  void Serialize(CSerializer& s)
  {
    PropGfxItem(s, "gfx", &m_Item, "art/default");
    SerializeTextureOptions(m_Item, s);
  }
};

void ReadJson(CArtRecord& record, const char* text)
{
  rapidjson::Document document;
  // A failed assert leaves only this helper. The record then keeps its defaults and the caller's
  // own checks go on to fail.
  ASSERT_TRUE(JsonParseText(document, text, strlen(text))) << text;
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pTargetObject = &record;
  s.m_pJsonValue = &document;
  record.Serialize(s);
}

std::string WriteJson(CArtRecord& record)
{
  rapidjson::Document document;
  // A new rapidjson document is null and cannot take members until it is made an object.
  document.SetObject();
  CSerializer s;
  s.m_iMode = CSerializer::Mode_WriteJson;
  s.m_pTargetObject = &record;
  s.m_pJsonValue = &document;
  // Values added while serializing take their memory from the document's allocator, so the text is
  // made before the document goes out of scope.
  s.m_pJsonAllocator = &document.GetAllocator();
  record.Serialize(s);
  return JsonToString(document);
}

// An art image of that size without tiles: enough for the projection.
std::shared_ptr<CImagePackedRes> SizedImage(int width, int height)
{
  auto image = std::make_shared<CImagePackedRes>();
  image->m_Image.m_iWidth = width;
  image->m_Image.m_iHeight = height;
  return image;
}

void ExpectRect(const CFloatRect& r, float l, float t, float rr, float b, const char* what)
{
  // The expected values are the four edges, not a position and a size, and the tolerance is
  // absolute.
  EXPECT_NEAR(r.left, l, 1e-2f) << what;
  EXPECT_NEAR(r.top, t, 1e-2f) << what;
  EXPECT_NEAR(r.right, rr, 1e-2f) << what;
  EXPECT_NEAR(r.bottom, b, 1e-2f) << what;
}
} // namespace

TEST(GfxItemDepth, DepthOfParallax)
{
  struct
  {
    float p;
    float depth;
  } cases[] = {{0.0f, 0.0f}, {1.0f, -895.0f}, {-0.5f, 1790.0f}, {3.0f, -1342.5f}, {-0.75f, 5370.0f}};
  // The depths follow -1790 * p / (p + 1). For p = 1 that is -895, in front of the plane; for p =
  // -0.5 it is 1790, behind it; p = 3 gives -1790 * 3 / 4 = -1342.5. The divisor reaches zero at p
  // = -1, which is why a limit just above it is needed.
  for (const auto& c : cases)
    EXPECT_NEAR(GfxParallaxDepth(c.p), c.depth, 1e-2f) << "p " << c.p;
  // Below the limit: reported and clamped.
  const std::string before = LogTail();
  EXPECT_FLOAT_EQ(GfxParallaxDepth(-3.0f), GfxParallaxDepth(-0.99999f));
  EXPECT_GT(CountOccurrences(LogTail(), "source/Kestrune_GfxItem:"), CountOccurrences(before, "source/Kestrune_GfxItem:"));
}

TEST(GfxItemDepth, ApplyParallaxMovesScalesOrFillsTheScreen)
{
  CGfxItem item;
  item.m_spImage = SizedImage(200, 100);
  CSceneView view;
  view.m_iWidth = 1280;
  view.m_iHeight = 720;
  view.m_ViewRect = CFloatRect{0.0f, 0.0f, 1280.0f, 720.0f};
  const CFloatRect area{100.0f, 100.0f, 300.0f, 200.0f}; // centre (200, 150)
  struct
  {
    float p;
    bool scale;
    float depth;
    CFloatRect rect;
  } cases[] = {
    {0.0f, true, 0.0f, area},
    {1.0f, false, -895.0f, area},
    {-0.5f, false, 1790.0f, area},
    {1.0f, true, -895.0f, CFloatRect{150.0f, 125.0f, 250.0f, 175.0f}},
    {-0.5f, true, 1790.0f, CFloatRect{0.0f, 50.0f, 400.0f, 250.0f}},
  };
  for (const auto& c : cases)
  {
    CFloatRect rect = area, source;
    // The start value differs from every expected depth, so the p = 0 row passes only if the call
    // really writes a 0.
    float depth = -1.0f;
    EXPECT_TRUE(item.ApplyParallax(view, rect, source, depth, c.p, c.scale, CIntRect{}));
    EXPECT_NEAR(depth, c.depth, 1e-2f) << "p " << c.p;
    // With the scale flag the area grows by 1 / (p + 1) about its own centre (200, 150). For p = 1
    // the 200 x 100 area becomes 100 x 50, and for p = -0.5 it becomes 400 x 200. This is the same
    // factor as depth / 1790 + 1, so it offsets the change in size that the depth brings. Without
    // the flag only the depth changes.
    ExpectRect(rect, c.rect.left, c.rect.top, c.rect.right, c.rect.bottom, "rect");
    ExpectRect(source, 0.0f, 0.0f, 200.0f, 100.0f, "source is the whole image");
  }

  // Screen filling: sized by the screen (t = max(720 / 100, 1280 / 200) = 7.2),
  // then pushed far back and enlarged to keep its size on screen.
  CFloatRect rect = area, source;
  float depth = 0.0f;
  EXPECT_TRUE(item.ApplyParallax(view, rect, source, depth, -1.0f, true, CIntRect{}));
  EXPECT_EQ(depth, 1000000.0f);
  // The picture is 200 * 7.2 = 1440 wide and 720 high on screen, and the enlargement 250001 is
  // (1000000 + 4) / 4. Floats near 3.6e8 are 32 apart, so the tolerance has to be relative.
  EXPECT_NEAR(rect.right - rect.left, 1440.0f * 250001.0f, 1440.0f * 250001.0f * 1e-5f);
  EXPECT_NEAR(rect.bottom - rect.top, 720.0f * 250001.0f, 720.0f * 250001.0f * 1e-5f);
  // The edges lie near 1.8e8 on either side, where floats are 16 apart, so their mean can be
  // checked only loosely.
  EXPECT_NEAR((rect.left + rect.right) * 0.5f, 200.0f, 200.0f);
}

TEST(GfxItemDepth, ScaleBelowMinusOneIsRefused)
{
  // 1 / (p + 1) would be negative and mirror the art.
  CGfxItem item;
  item.m_sImage = "art/odd";
  item.m_spImage = SizedImage(10, 10);
  CSceneView view;
  CFloatRect rect{0.0f, 0.0f, 10.0f, 10.0f}, source;
  float depth = 5.0f;
  // For p = -1.5 the factor would be 1 / -0.5 = -2. The call returns false and leaves the
  // rectangle alone. Exactly -1 is not refused: with the scale flag it means filling the screen.
  EXPECT_FALSE(item.ApplyParallax(view, rect, source, depth, -1.5f, true, CIntRect{}));
  ExpectRect(rect, 0.0f, 0.0f, 10.0f, 10.0f, "left as it was");
  EXPECT_NE(LogTail().find("Art 'art/odd': parallax -1.500000 below -1 with the scale flag is refused"),
            std::string::npos);
  // Without the scale flag only the depth is clamped.
  EXPECT_TRUE(item.ApplyParallax(view, rect, source, depth, -1.5f, false, CIntRect{}));
  // The depth is clamped to that of p = -0.99999, roughly 1.79e8.
  EXPECT_GT(depth, 1.0e8f);
}

TEST(GfxItemDepth, ClipFollowsTheDepthAboutTheViewCentre)
{
  CGfxItem item;
  item.m_spImage = SizedImage(10, 10);
  CSceneView view;
  view.m_ViewRect = CFloatRect{0.0f, 0.0f, 100.0f, 100.0f};
  CMatrix4 camera = CMatrix4::Identity();
  // The clip's scale takes this 4 as the camera's distance: depth 0 gives (0 + 4) / 4 = 1 and
  // leaves the clip as it is.
  camera.m_af[3][2] = 4.0f;
  g_Renderer.m_ViewStack.PushEntry(camera, 7);
  g_Renderer.m_iClipMask = 0;
  CFloatRect rect{0.0f, 0.0f, 10.0f, 10.0f}, source;
  float depth = 0.0f;
  // Depth 1790: (1790 / 447.5 + 4) / 4 = 2 about (50, 50).
  item.ApplyParallax(view, rect, source, depth, -0.5f, false, CIntRect{0, 0, 100, 100});
  EXPECT_EQ(g_Renderer.m_iClipMask, 0xF);
  // The clip 0..100 doubles about 50 to -50..150. Art behind the plane looks smaller, so its clip
  // has to grow to cover the same part of the screen.
  EXPECT_NEAR(g_Renderer.m_afClipRect[0], -50.0f, 1e-2f);
  EXPECT_NEAR(g_Renderer.m_afClipRect[3], 150.0f, 1e-2f);
  // In front of the plane the clip stays as given.
  item.ApplyParallax(view, rect, source, depth, 1.0f, false, CIntRect{10, 20, 30, 40});
  // By the same formula, depth -895 would give (-2 + 4) / 4 = 0.5, but art in front of the plane
  // does not shrink its clip.
  EXPECT_EQ(g_Renderer.m_afClipRect[0], 10.0f);
  EXPECT_EQ(g_Renderer.m_afClipRect[3], 40.0f);
  // An empty clip leaves clipping as it is.
  g_Renderer.m_iClipMask = 0;
  // This clip has a height of 45 but no width, and that is enough to count as empty.
  item.ApplyParallax(view, rect, source, depth, 1.0f, false, CIntRect{5, 5, 5, 50});
  EXPECT_EQ(g_Renderer.m_iClipMask, 0);
  // The view stack belongs to the global renderer, so a camera left on it would reach the tests
  // that follow.
  g_Renderer.m_ViewStack.Pop();
}

TEST(GfxItemLoadFlags, TextureOptionsGiveTheLoadFlags)
{
  struct
  {
    int32_t format;
    uint8_t blur, down;
    bool transparent, trim, noCache;
    uint32_t flags;
    uint8_t blurAfter, downAfter;
  } cases[] = {
    {0, 0, 0, false, false, false, 0x200u, 0, 0},
    {1, 0, 0, false, false, false, 0x4000200u, 0, 0},
    {2, 0, 0, false, false, false, 0x600u, 0, 0},
    {3, 0, 0, false, false, false, 0x2000200u, 0, 0},
    {9, 0, 0, false, false, false, 0x200u, 0, 0},
    {0, 0, 2, false, false, false, 0x800200u, 0, 2},
    {0, 1, 1, false, false, false, 0x900200u, 3, 0}, // one halving traded for two blur steps
    {0, 2, 2, false, false, false, 0xE00200u, 6, 0}, // both
    {0, 1, 0, false, false, false, 0x500200u, 1, 0},
    {0, 6, 0, false, false, false, 0xE00200u, 6, 0},
    {0, 0, 0, true, true, true, 0x20090200u, 0, 0},
  };
  for (const auto& c : cases)
  {
    CGfxItem item;
    item.m_iTextureFormat = c.format;
    item.m_uBlur = c.blur;
    item.m_uDownscaling = c.down;
    item.m_bTransparentEdges = c.transparent;
    item.m_bTrimEdges = c.trim;
    // Halvings count in steps of 0x400000 and the remaining blur in steps of 0x100000. Blur 1
    // needs one halving and one step, 0x500000; blur 3 needs two and one, 0x900000; blur 6 needs
    // three and two, 0xE00000. An unknown format such as 9 gives the same flags as format 0.
    EXPECT_EQ(item.TakeImageLoadFlags(c.noCache), c.flags) << "format " << c.format << " blur " << int(c.blur)
                                                          << " down " << int(c.down);
    // The call also changes the item: a halving asked for by downscaling is traded for two blur
    // steps while the blur stays within 6. Blur 1 with downscaling 1 thus becomes 3 and 0, and the
    // item keeps those values.
    EXPECT_EQ(item.m_uBlur, c.blurAfter);
    EXPECT_EQ(item.m_uDownscaling, c.downAfter);
  }
}

TEST(GfxItemLoadFlags, HalvingsBeyondThreeAreClampedNotSpilledIntoTheProcessedOnlyBit)
{
  struct
  {
    uint8_t blur, down;
    uint32_t flags;
  } cases[] = {
    {3, 2, 0xD00200u}, // becomes blur 5, downscaling 1: four halvings asked, three given
    {5, 3, 0xD00200u},
    {0, 5, 0xC00200u},
  };
  for (const auto& c : cases)
  {
    CGfxItem item;
    item.m_sImage = "art/soft";
    item.m_uBlur = c.blur;
    item.m_uDownscaling = c.down;
    const uint32_t flags = item.TakeImageLoadFlags(false);
    // For blur 5 and downscaling 1, the blur needs three halvings and one step, and downscaling
    // asks for a fourth halving. Three are used: 3 * 0x400000 + 0x100000 = 0xD00000.
    EXPECT_EQ(flags, c.flags) << "blur " << int(c.blur) << " down " << int(c.down);
    // Four halvings would be 4 * 0x400000 = 0x1000000, exactly this bit, so the clamp must come
    // before the shifted count is merged into the flags.
    EXPECT_EQ(flags & 0x1000000u, 0u) << "the processed-only bit stays clear";
  }
  EXPECT_NE(LogTail().find("Art 'art/soft': blur"), std::string::npos);
  EXPECT_NE(LogTail().find("halvings; 3 are used"), std::string::npos);
}

TEST(GfxItemJson, ItemWritesItsNonDefaultFieldsAndReadsBack)
{
  CArtRecord record;
  CGfxItem& item = record.m_Item;
  item.m_sImage = "art/rock";
  item.m_iSubDrawOrder = -3;
  item.m_Area = CFloatRect{10.0f, 20.0f, 74.0f, 52.0f};
  item.m_sLightmapImage = "art/lm/rock";
  item.m_LightmapArea = CFloatRect{12.0f, 22.0f, 44.0f, 38.0f};
  item.m_sMappingSource = "Rock_A";
  item.m_uBlur = 2;
  item.m_iTextureFormat = kGfxTextureCompressedPremul;
  item.m_bTrimEdges = true;
  const std::string text = WriteJson(record);
  EXPECT_NE(text.find("\"image\": \"art/rock\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"sub_draworder\": -3"), std::string::npos) << text;
  // In memory an area holds its edges, but the text holds x, y, width and height: 74 - 10 = 64 and
  // 52 - 20 = 32. Reading adds them up again.
  EXPECT_NE(text.find("\"area\": \"10.000000,20.000000,64.000000,32.000000\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"lightmap_area\": \"12.000000,22.000000,32.000000,16.000000\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"mapping_source\": \"Rock_A\""), std::string::npos) << text;
  EXPECT_EQ(text.find("lightmap_mapping_source"), std::string::npos) << "empty texts are left out: " << text;
  EXPECT_NE(text.find("\"texture_format\": \"compressed_premul\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"blur\": 2"), std::string::npos) << text;
  // Fields at their default are not written, so a reader must start from the same defaults to get
  // the item back.
  EXPECT_EQ(text.find("downscaling"), std::string::npos) << text;
  EXPECT_EQ(text.find("transparent_edges"), std::string::npos) << text;

  CArtRecord back;
  ReadJson(back, text.c_str());
  EXPECT_EQ(back.m_Item.m_sImage, "art/rock");
  EXPECT_EQ(back.m_Item.m_iSubDrawOrder, -3);
  ExpectRect(back.m_Item.m_Area, 10.0f, 20.0f, 74.0f, 52.0f, "area");
  EXPECT_EQ(back.m_Item.m_sLightmapImage, "art/lm/rock");
  ExpectRect(back.m_Item.m_LightmapArea, 12.0f, 22.0f, 44.0f, 38.0f, "lightmap area");
  EXPECT_EQ(back.m_Item.m_sMappingSource, "Rock_A");
  EXPECT_EQ(back.m_Item.m_iTextureFormat, kGfxTextureCompressedPremul);
  EXPECT_EQ(back.m_Item.m_uBlur, 2);
  EXPECT_TRUE(back.m_Item.m_bTrimEdges);
}

TEST(GfxItemJson, OldKeysReadAsTheNewOnesAndWin)
{
  CArtRecord a, b;
  ReadJson(a, R"({"gfx": {"image": "art/x", "subdraworder": 5, "LightMap_image": "lm/x",
                   "LightMap_area": "1,2,3,4"}})");
  ReadJson(b, R"({"gfx": {"image": "art/x", "sub_draworder": 5, "lightmap_image": "lm/x",
                   "lightmap_area": "1,2,3,4"}})");
  EXPECT_EQ(a.m_Item.m_iSubDrawOrder, 5);
  EXPECT_EQ(a.m_Item.m_iSubDrawOrder, b.m_Item.m_iSubDrawOrder);
  EXPECT_EQ(a.m_Item.m_sLightmapImage, "lm/x");
  // The text "1,2,3,4" is a position and a size under the old key too, so the right edge is 1 + 3
  // = 4 and the bottom 2 + 4 = 6.
  ExpectRect(a.m_Item.m_LightmapArea, 1.0f, 2.0f, 4.0f, 6.0f, "old lightmap area");
  CArtRecord both;
  ReadJson(both, R"({"gfx": {"image": "art/x", "sub_draworder": 1, "subdraworder": 7}})");
  EXPECT_EQ(both.m_Item.m_iSubDrawOrder, 7) << "the old key wins";
  // Written back, only the new key is there.
  const std::string text = WriteJson(both);
  EXPECT_NE(text.find("\"sub_draworder\": 7"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"subdraworder\""), std::string::npos) << text;
}

TEST(GfxItemBinary, FieldsFollowInTableOrderWithAOneByteSubDrawOrder)
{
  CArtRecord record;
  record.m_Item.m_sImage = "ab";
  record.m_Item.m_iSubDrawOrder = -2;
  record.m_Item.m_Area = CFloatRect{1.0f, 2.0f, 3.0f, 4.0f};
  record.m_Item.m_sLightmapMappingSource = "L";
  record.m_Item.m_uDownscaling = 1;
  CByteStream stream;
  CSerializer write;
  write.m_iMode = CSerializer::Mode_WriteBinary;
  write.m_pTargetObject = &record;
  write.m_pStream = &stream;
  record.Serialize(write);
  // image (4 + 2), sub draw order 1, area 16, lightmap image 4, lightmap area
  // 16, two mapping names (4 and 4 + 1), then the five texture options.
  const int itemBytes = 6 + 1 + 16 + 4 + 16 + 4 + 5;
  // The sum is 52 and ends with the second mapping name. The texture options come on top of it, so
  // this is a lower bound.
  EXPECT_GE(stream.Cursor(), itemBytes);
  // The image name takes bytes 0 to 5, a four-byte length and two letters. Byte 6 is -2 in two's
  // complement, so the one-byte form can only hold -128 to 127.
  EXPECT_EQ(stream.Data()[6], 0xFE) << "one byte right after the image name";

  CArtRecord back;
  // The reading stream is limited to the bytes written so far, as given by the cursor.
  CByteStream in(stream.Data(), stream.Cursor());
  CSerializer read;
  read.m_iMode = CSerializer::Mode_ReadBinary;
  read.m_pTargetObject = &back;
  read.m_pStream = &in;
  back.Serialize(read);
  EXPECT_EQ(back.m_Item.m_sImage, "ab");
  EXPECT_EQ(back.m_Item.m_iSubDrawOrder, -2);
  ExpectRect(back.m_Item.m_Area, 1.0f, 2.0f, 3.0f, 4.0f, "area");
  EXPECT_EQ(back.m_Item.m_sLightmapMappingSource, "L");
  EXPECT_EQ(back.m_Item.m_uDownscaling, 1);
}

TEST(GfxItemReset, ResetClearsAllButTheSkipLoadFlag)
{
  CGfxItem item;
  item.m_sImage = "a";
  item.m_iSubDrawOrder = 4;
  item.m_uBlur = 3;
  item.m_iTextureFormat = 2;
  item.m_bTransparentEdges = true;
  item.m_sLightmapImage = "b";
  item.m_sMappingSource = "c";
  item.m_spImage = SizedImage(4, 4);
  item.m_bNoLoad = 1;
  item.Reset();
  EXPECT_TRUE(item.m_sImage.empty());
  EXPECT_EQ(item.m_iSubDrawOrder, 0);
  EXPECT_EQ(item.m_uBlur, 0);
  EXPECT_EQ(item.m_iTextureFormat, 0);
  EXPECT_FALSE(item.m_bTransparentEdges);
  EXPECT_TRUE(item.m_sLightmapImage.empty());
  EXPECT_TRUE(item.m_sMappingSource.empty());
  EXPECT_EQ(item.m_spImage, nullptr);
  // m_bNoLoad is a setting of the owner rather than of the art, so it has to survive a reset while
  // the image pointer is dropped.
  EXPECT_EQ(item.m_bNoLoad, 1);
}

// ---------------------------------------------------------------------------
// Mapping tables and groups

namespace
{
// The first row describes the whole picture: name, x, y, width, height and a pair of numbers. The
// rows after it name one piece each, with position and size in picture pixels. "rock" lacks its
// height on purpose.
constexpr char kForestMapping[] = "forest;0;0;1016;516;3;4\r\n"
                                  "Tree_A;100;50;200;100\r\n"
                                  "rock;0;0;16\r\n"
                                  "Sky;8;8;1000;300\r\n";
} // namespace

TEST(GfxMapping, HeaderAndEntriesWithMissingNumbersAsZero)
{
  CGfxMapping mapping;
  ASSERT_TRUE(mapping.Parse(kForestMapping, strlen(kForestMapping)));
  ASSERT_EQ(mapping.m_lEntries.size(), 3u);
  EXPECT_EQ(mapping.m_PictureRect.right, 1016);
  EXPECT_EQ(mapping.m_PictureRect.bottom, 516);
  EXPECT_EQ(mapping.m_HeaderPair.x, 3);
  EXPECT_EQ(mapping.m_HeaderPair.y, 4);
  EXPECT_EQ(mapping.m_lEntries[0].m_sName, "Tree_A");
  // Rows give sizes but the rectangle keeps edges: 100 + 200 = 300 and 50 + 100 = 150.
  EXPECT_EQ(mapping.m_lEntries[0].m_Rect.right, 300);
  EXPECT_EQ(mapping.m_lEntries[0].m_Rect.bottom, 150);
  EXPECT_EQ(mapping.m_lEntries[1].m_Rect.right, 16);
  EXPECT_EQ(mapping.m_lEntries[1].m_Rect.bottom, 0) << "a missing height is 0";
  EXPECT_EQ(mapping.FindEntry("Sky"), 2);
  EXPECT_EQ(mapping.FindEntry("sky"), -1) << "names match exactly";

  // A header alone does not load and keeps the earlier rows.
  EXPECT_FALSE(mapping.Parse("forest;0;0;10;10;0;0\n", 20));
  EXPECT_EQ(mapping.m_lEntries.size(), 3u);
}

TEST(GfxMapping, LoadsFromTheLevelFolderAndGroupsHaveOneItemPerEntry)
{
  ResetServicesForTest();
  CTestWorkingDir dir;
  CTestWorkingDir::Put("data/levels/forest/mapping.csv", kForestMapping);
  CTestWorkingDir::Put("data/levels/short/mapping.csv", "short;0;0;1;1;0;0\n");
  std::shared_ptr<CGfxMapping> mapping = GetGfxMappingResource(nullptr, "levels/forest");
  EXPECT_EQ(mapping->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(mapping->m_lEntries.size(), 3u);
  // A table that fails to load still comes back as a resource, with its load state set to failed,
  // so callers must check the state and not the pointer.
  EXPECT_EQ(GetGfxMappingResource(nullptr, "levels/short")->GetLoadState(), kResourceFailed);
  EXPECT_EQ(GetGfxMappingResource(nullptr, "levels/none")->GetLoadState(), kResourceFailed);

  CGfxItemGroup group;
  group.m_sName = "levels/forest";
  ASSERT_TRUE(group.Load());
  ASSERT_EQ(group.m_lItems.size(), 3u);
  EXPECT_EQ(group.m_Bounds.right, 1016.0f);
  // A group keeps the rectangles in picture pixels and the entry's name as spelled. ApplyMapping,
  // tested below, shifts the area and lowers the case of the image name.
  ExpectRect(group.m_lItems[0].m_Area, 100.0f, 50.0f, 300.0f, 150.0f, "entry 0");
  ASSERT_NE(group.m_lItems[0].m_spImage, nullptr);
  EXPECT_EQ(group.m_lItems[0].m_spImage->m_sName, "levels/forest/Tree_A");
  EXPECT_EQ(group.m_lItems[0].m_spImage->m_uLoadFlags, 0x200u);
  EXPECT_FALSE(group.m_Deps.m_lEntries.empty()) << "the table is a source of the group";

  CGfxItemGroupRef ref;
  ref.m_sName = "levels/forest";
  ref.Resolve(nullptr);
  ASSERT_NE(ref.m_spGroup, nullptr);
  EXPECT_EQ(ref.m_spGroup->m_lItems.size(), 3u);
  ref.m_sName.clear();
  ref.Resolve(nullptr);
  // Resolving an empty name drops the group held before.
  EXPECT_EQ(ref.m_spGroup, nullptr);
}

TEST(GfxMapping, ApplyMappingRetargetsTheItemAtTheExport)
{
  CGfxMapping mapping;
  ASSERT_TRUE(mapping.Parse(kForestMapping, strlen(kForestMapping)));
  CLevel level;
  level.m_sName = "forest";
  level.m_iMinX = 0;
  level.m_iMinY = 0;
  level.m_iMaxX = 1000; // picture 1016 wide: one picture pixel per level pixel
  level.m_iMaxY = 500;

  CGfxItem item;
  item.m_sMappingSource = "Tree_A";
  item.m_sLightmapMappingSource = "Sky";
  // The picture is 16 pixels larger than the level each way, a border of 8 on every side. Tree_A's
  // left edge 100 becomes 100 - 8 = 92 and its top 50 becomes 42. The draw order is the entry's
  // index plus one, and each entry used, also for the lightmap, is marked.
  ASSERT_TRUE(item.ApplyMapping(level, mapping));
  EXPECT_EQ(item.m_sImage, "levels/forest/tree_a");
  EXPECT_EQ(item.m_iSubDrawOrder, 1);
  ExpectRect(item.m_Area, 92.0f, 42.0f, 292.0f, 142.0f, "area");
  EXPECT_EQ(item.m_sLightmapImage, "levels/forest/sky");
  ExpectRect(item.m_LightmapArea, 0.0f, 0.0f, 1000.0f, 300.0f, "lightmap area");
  EXPECT_EQ(mapping.m_lEntries[0].m_bUsed, 1);
  EXPECT_EQ(mapping.m_lEntries[2].m_bUsed, 1);
  EXPECT_EQ(mapping.m_lEntries[1].m_bUsed, 0);

  // Twice the level's width: the area doubles.
  level.m_iMaxX = 2016;
  CGfxItem wide;
  wide.m_sMappingSource = "rock";
  // The scale is (2016 + 16) / 1016 = 2. The width 0..16 becomes 0..32 and then moves by the
  // unscaled border to -8..24. The missing height stays 0, so top and bottom are both -8.
  ASSERT_TRUE(wide.ApplyMapping(level, mapping));
  EXPECT_EQ(wide.m_iSubDrawOrder, 2);
  ExpectRect(wide.m_Area, -8.0f, -8.0f, 24.0f, -8.0f, "scaled by two");

  // An unknown source changes nothing.
  CGfxItem missing = wide;
  missing.m_sMappingSource = "Nope";
  // An unknown image source fails the whole call, while an unknown lightmap source below still
  // returns true.
  EXPECT_FALSE(missing.ApplyMapping(level, mapping));
  EXPECT_EQ(missing.m_sImage, wide.m_sImage);
  // An unknown lightmap source keeps the lightmap; an empty one clears it.
  CGfxItem keep = item;
  keep.m_sLightmapMappingSource = "Gone";
  EXPECT_TRUE(keep.ApplyMapping(level, mapping));
  EXPECT_EQ(keep.m_sLightmapImage, "levels/forest/sky");
  keep.m_sLightmapMappingSource.clear();
  keep.m_sMappingSource.clear();
  // An empty source is no error: the call succeeds and resets area and draw order, so an item that
  // lost its source keeps no old place.
  EXPECT_TRUE(keep.ApplyMapping(level, mapping));
  EXPECT_TRUE(keep.m_sLightmapImage.empty());
  ExpectRect(keep.m_Area, 0.0f, 0.0f, 0.0f, 0.0f, "no source: no area");
  EXPECT_EQ(keep.m_iSubDrawOrder, 0);
}
