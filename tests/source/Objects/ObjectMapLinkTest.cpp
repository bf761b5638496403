// Kind 102 "map_link" in fixture levels of two map areas (ids 2 and 3) and
// the link (id 1) between them, loaded through the real loader: its path,
// its hit test, its beam and its keys through both stored forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "BallTestFixture.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectMapLink.h"
#include "UI/Kestrune_Map.h"
#include "Vantro/JsonNode.h"

namespace
{
// LinkJson writes this id as a literal 1, so the two must be changed together.
constexpr int32_t kLinkId = 1;

// An area given by its centre and half its size: {400, 300, 200, 100} covers x 200 to 600 and y
// 200 to 400.
struct CArea
{
  int32_t x, y;   // centre on the map
  int32_t hw, hh; // half size
};

// The area's box ("size" around "pos") and its level's rectangle are one
// rectangle, so the path does not depend on which of the two it is built on.
std::string AreaJson(int32_t id, const CArea& area)
{
  const std::string hw = std::to_string(area.hw);
  const std::string hh = std::to_string(area.hh);
  // The size is written as half extents, while the rectangle is written as left, top, full width
  // and full height relative to the centre. Half sizes of 200 and 100 give "-200,-100,400,200".
  return "{\"type\":\"map_area\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + std::to_string(area.x) + "," +
         std::to_string(area.y) + "\",\"size\":\"" + hw + "," + hh + "\",\"local_gfx_bound\":\"-" + hw + ",-" + hh +
         "," + std::to_string(2 * area.hw) + "," + std::to_string(2 * area.hh) + "\"}";
}

// The extra text goes right before the closing brace, so it has to begin with a comma, as in
// ,"material":"stone".
std::string LinkJson(int32_t nodeL, int32_t nodeR, const std::string& extra = "")
{
  return "{\"type\":\"map_link\",\"id\":1,\"node_l\":" + std::to_string(nodeL) +
         ",\"node_r\":" + std::to_string(nodeR) + extra + "}";
}

std::string TwoAreas(const CArea& left, const CArea& right, const std::string& extra = "")
{
  return AreaJson(2, left) + "," + AreaJson(3, right) + "," + LinkJson(2, 3, extra);
}

// A curved pair: A (0, 0), C (400, 300), the boxes' overlap box centred on
// B (150, 150).
const CArea kCurvedL{0, 0, 100, 100};
// The boxes do not touch, but the centre is worked out all the same: the larger left edge is 200
// and the smaller right edge 100, whose middle is 150. The tops and bottoms give 200 and 100 as
// well, so B is (150, 150).
const CArea kCurvedR{400, 300, 200, 100};
// A straight pair: A (0, 0), B (200, 0), C (400, 0).
const CArea kStraightL{0, 0, 100, 100};
// The inner edges are at x 100 and 300, so B lies at 200, and equal heights keep it at y 0. All
// three points are on one line.
const CArea kStraightR{400, 0, 100, 100};

// The curves of the curved pair, start, control 1, control 2, end: each
// leaves B along the line from A to C, by u = 0.5 / (|C - B| / |B - A| + 1)
// (or v, the other way round) times A - C, and its outer control lies as
// far from its end as the inner one lies from B.
constexpr float kCurveAB[4][2] = {{0.0f, 0.0f}, {63.574932f, 83.931250f}, {65.767078f, 86.825309f}, {150.0f, 150.0f}};
// Here |C - B| is about 291.55 and |B - A| about 212.13, so v = 0.5 / (212.13 / 291.55 + 1) =
// 0.2894. The inner control is (150 + 0.2894 * 400, 150 + 0.2894 * 300), about (265.77, 236.83).
// It is 144.7 from B, and the outer control is just as far from C.
constexpr float kCurveBC[4][2] = {
  {150.0f, 150.0f}, {265.767078f, 236.825309f}, {269.067080f, 238.378404f}, {400.0f, 300.0f}};

// Evaluates the cubic Bezier curve with its four weights, which add up to 1. At t = 0 it gives the
// first point and at t = 1 the last.
CVector2 CurvePoint(const float (&curve)[4][2], float t)
{
  const float s = 1.0f - t;
  const float w[4] = {s * s * s, 3.0f * s * s * t, 3.0f * s * t * t, t * t * t};
  CVector2 p{0.0f, 0.0f};
  for (int i = 0; i < 4; ++i)
  {
    p.x += w[i] * curve[i][0];
    p.y += w[i] * curve[i][1];
  }
  return p;
}

float PointToSegment(const CVector2& p, const CIntPoint& a, const CIntPoint& b)
{
  const float dx = float(b.x - a.x);
  const float dy = float(b.y - a.y);
  const float lengthSq = dx * dx + dy * dy;
  // Two equal points would make the length 0, so t stays 0 and the distance to that point is
  // returned instead of dividing by zero.
  float t = lengthSq > 0.0f ? ((p.x - float(a.x)) * dx + (p.y - float(a.y)) * dy) / lengthSq : 0.0f;
  // Keeps the nearest point on the segment; without it the distance to the endless line would be
  // measured.
  t = std::clamp(t, 0.0f, 1.0f);
  return std::hypot(p.x - (float(a.x) + t * dx), p.y - (float(a.y) + t * dy));
}

// Every point of the path's part lies on the curve (up to its rounding), and
// the curve never leaves the part by more than the flattening and rounding.
void ExpectFollows(const std::vector<CIntPoint>& path, size_t first, size_t last, const float (&curve)[4][2])
{
  // Enough samples that neighbours on these curves are little more than 0.1 apart, so the sampling
  // hardly adds to the measured distance.
  constexpr int kSamples = 4000;
  for (size_t i = first; i <= last; ++i)
  {
    float nearest = 1e9f;
    for (int k = 0; k <= kSamples; ++k)
    {
      const CVector2 q = CurvePoint(curve, float(k) / kSamples);
      nearest = std::min(nearest, std::hypot(q.x - float(path[i].x), q.y - float(path[i].y)));
    }
    // Rounding both coordinates to whole numbers moves a point by at most half a unit each way,
    // about 0.71 on the diagonal, which fits within 0.75.
    EXPECT_LT(nearest, 0.75f) << "path point " << i;
  }
  // The other direction is needed too. A path of just the two end points would pass the loop
  // above, as both lie on the curve, but here the curve would be far from the straight segment.
  for (int k = 0; k <= 200; ++k)
  {
    const CVector2 q = CurvePoint(curve, float(k) / 200);
    float nearest = 1e9f;
    for (size_t i = first; i < last; ++i)
      nearest = std::min(nearest, PointToSegment(q, path[i], path[i + 1]));
    EXPECT_LT(nearest, 1.5f) << "curve at t = " << float(k) / 200;
  }
}

bool Same(const CIntPoint& p, int32_t x, int32_t y) { return p.x == x && p.y == y; }

float Distance(const CIntPoint& a, const CIntPoint& b) { return std::hypot(float(b.x - a.x), float(b.y - a.y)); }

// Loads a level from JSON objects and keeps m_pLink on the link in it. Both ways of reloading look
// the link up again, since the old pointer does not stand for the object in the level read anew.
class MapLinkTest : public BallTestBase
{
protected:
  void Load(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("world", objects));
    ASSERT_NO_FATAL_FAILURE(FindTheLink());
  }
  void FindTheLink()
  {
    // The cast gives null both when the id is missing and when it belongs to an object of another
    // class.
    m_pLink = dynamic_cast<CObject_Map_Link*>(m_Level.FindById(kLinkId, true));
    ASSERT_NE(m_pLink, nullptr);
  }

  // The level as its JSON, and read back from it as it was loaded.
  std::string SavedJson()
  {
    std::string text;
    m_Level.WriteJson(text);
    return text;
  }
  void ReloadFromJson(const std::string& text)
  {
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size())) << text;
    const std::string array = JsonToString(document["objects"]);
    // Load expects the objects without the array brackets, so the first and last characters are
    // cut off: "[a,b]" has 5 characters, and the 3 from index 1 are "a,b".
    ASSERT_NO_FATAL_FAILURE(Load(array.substr(1, array.size() - 2)));
  }
  // The level's binary cache, and the level read back from it and set up.
  void ReloadFromBinary()
  {
    CByteStream stream;
    m_Level.WriteCacheData(stream);
    // The bytes are copied out of the stream, and the level is emptied before it is read, so all
    // that is found afterwards comes from these bytes.
    const std::vector<uint8_t> bytes(stream.Data(), stream.Data() + stream.Cursor());
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    ASSERT_TRUE(m_Level.ReadCacheData(bytes.data(), static_cast<int>(bytes.size()), "world.lvl"));
    m_Level.ResetRuntime();
    // Reading only restores the stored objects. The set-up afterwards gives the link its path
    // again, so it has to come before the link is examined.
    m_Level.SetUp();
    ASSERT_NO_FATAL_FAILURE(FindTheLink());
  }

  // Points into m_Level, which owns the object. It must not be used between ClearObjects and the
  // next FindTheLink.
  CObject_Map_Link* m_pLink = nullptr;
};

TEST_F(MapLinkTest, TheCurvedPathRunsFromAThroughTheOverlapCentreBToC)
{
  ASSERT_NO_FATAL_FAILURE(Load(TwoAreas(kCurvedL, kCurvedR)));
  const std::vector<CIntPoint>& path = m_pLink->m_lPath;
  // The smallest curved path is A, one point between, B, one point between and C.
  ASSERT_GE(path.size(), 5u);
  EXPECT_TRUE(Same(path.front(), 0, 0));
  EXPECT_TRUE(Same(path.back(), 400, 300));
  size_t middle = 0;
  // Looks only at inner points, so 0 is free to mean that B was not found.
  for (size_t i = 1; i + 1 < path.size(); ++i)
  {
    if (Same(path[i], 150, 150))
      middle = i;
  }
  ASSERT_NE(middle, 0u) << "B is on the path";
  // Both counts leave out the ends of their half. With 21 points and B at index 10 they are 9 and
  // 21 - 10 - 2 = 9. At most 63 inner points means at most 64 segments for each curve.
  const size_t firstHalf = middle - 1;
  const size_t secondHalf = path.size() - middle - 2;
  EXPECT_GE(firstHalf, 1u);
  EXPECT_LE(firstHalf, 63u);
  EXPECT_GE(secondHalf, 1u);
  EXPECT_LE(secondHalf, 63u);

  ExpectFollows(path, 0, middle, kCurveAB);
  ExpectFollows(path, middle, path.size() - 1, kCurveBC);

  // Both curves meet at B along the line from A to C, so the path does
  // not kink there.
  const float cx = 400.0f / 500.0f;
  const float cy = 300.0f / 500.0f;
  for (const CIntPoint& other : {path[middle - 1], path[middle + 1]})
  {
    const float dx = float(other.x - 150);
    const float dy = float(other.y - 150);
    // The cosine of the angle to the unit vector (0.8, 0.6). One neighbour lies before B and the
    // other behind it, so their signs differ and the absolute value is taken; above 0.9 means
    // within about 26 degrees.
    EXPECT_GT(std::fabs(dx * cx + dy * cy) / std::hypot(dx, dy), 0.9f) << other.x << "," << other.y;
  }
  // Neither half strays from its curve into a corner cut.
  for (size_t i = 0; i + 1 < path.size(); ++i)
    EXPECT_LT(Distance(path[i], path[i + 1]), 200.0f) << i;

  // Starting from zeros is right only because the path begins at (0, 0), which belongs to the
  // bounds anyway.
  CIntRect expected{0, 0, 0, 0};
  for (const CIntPoint& p : path)
  {
    expected.left = std::min(expected.left, p.x);
    expected.top = std::min(expected.top, p.y);
    expected.right = std::max(expected.right, p.x);
    expected.bottom = std::max(expected.bottom, p.y);
  }
  EXPECT_EQ(m_pLink->m_Bounds.left, expected.left);
  EXPECT_EQ(m_pLink->m_Bounds.top, expected.top);
  EXPECT_EQ(m_pLink->m_Bounds.right, expected.right);
  EXPECT_EQ(m_pLink->m_Bounds.bottom, expected.bottom);
  EXPECT_EQ(m_pLink->GetBounds().right, 400);

  // The direction is at right angles to the line from A to C and 8 long. With the unit vector
  // (0.8, 0.6) that is (8 * 0.6, -8 * 0.8) = (4.8, -6.4).
  EXPECT_NEAR(m_pLink->m_Direction.x, 4.8f, 1e-4f);
  EXPECT_NEAR(m_pLink->m_Direction.y, -6.4f, 1e-4f);

  // The position lies halfway along the path.
  float total = 0.0f;
  for (size_t i = 0; i + 1 < path.size(); ++i)
    total += Distance(path[i], path[i + 1]);
  float walked = 0.0f;
  size_t segment = 0;
  // Stops at the segment that contains half the length; f is then how far into that segment the
  // point lies.
  while (walked + Distance(path[segment], path[segment + 1]) < total * 0.5f)
    walked += Distance(path[segment], path[segment + 1]), ++segment;
  const float f = (total * 0.5f - walked) / Distance(path[segment], path[segment + 1]);
  const float hx = float(path[segment].x) + f * float(path[segment + 1].x - path[segment].x);
  const float hy = float(path[segment].y) + f * float(path[segment + 1].y - path[segment].y);
  // The stored position is a whole number, so it may be off by 0.5, plus a little for floating
  // point.
  EXPECT_NEAR(float(m_pLink->m_iX), hx, 0.51f);
  EXPECT_NEAR(float(m_pLink->m_iY), hy, 0.51f);
}

TEST_F(MapLinkTest, AStraightPairGivesAStraightPathWithItsMiddleAtB)
{
  ASSERT_NO_FATAL_FAILURE(Load(TwoAreas(kStraightL, kStraightR)));
  const std::vector<CIntPoint>& path = m_pLink->m_lPath;
  ASSERT_GE(path.size(), 3u);
  EXPECT_TRUE(Same(path.front(), 0, 0));
  EXPECT_TRUE(Same(path.back(), 400, 0));
  bool throughB = false;
  for (size_t i = 0; i < path.size(); ++i)
  {
    EXPECT_EQ(path[i].y, 0) << i;
    if (i > 0)
    {
      // The path may repeat an x after rounding, but it must not turn back on itself.
      EXPECT_GE(path[i].x, path[i - 1].x) << i;
    }
    throughB = throughB || Same(path[i], 200, 0);
  }
  EXPECT_TRUE(throughB);
  EXPECT_EQ(m_pLink->m_Bounds.left, 0);
  EXPECT_EQ(m_pLink->m_Bounds.right, 400);
  EXPECT_EQ(m_pLink->m_Bounds.top, 0);
  EXPECT_EQ(m_pLink->m_Bounds.bottom, 0);
  EXPECT_FLOAT_EQ(m_pLink->m_Direction.x, 0.0f);
  // The line runs along (1, 0), so the vector at right angles to it with length 8 is (0, -8).
  EXPECT_FLOAT_EQ(m_pLink->m_Direction.y, -8.0f);
  EXPECT_EQ(m_pLink->m_iX, 200);
  EXPECT_EQ(m_pLink->m_iY, 0);
}

TEST_F(MapLinkTest, NoPathIsBuiltWhenTheMiddleMeetsAnEndOrTheEndsMeetOrAnEndIsNoArea)
{
  struct Case
  {
    const char* name;
    std::string objects;
  };
  // In "B on A" the first box covers -50 to 50 and the second -50 to 250 on both axes. Their
  // overlap is the first box itself, whose centre is A; "B on C" is the same pair swapped. The
  // circle case has to stay last, because the check after the loop uses the level it leaves
  // loaded.
  const Case cases[] = {
    {"overlapping areas with one centre", TwoAreas({0, 0, 100, 100}, {0, 0, 50, 200})},
    {"B on A", TwoAreas({0, 0, 50, 50}, {100, 100, 150, 150})},
    {"B on C", TwoAreas({100, 100, 150, 150}, {0, 0, 50, 50})},
    {"an end that is missing", AreaJson(2, kCurvedL) + "," + LinkJson(2, 7)},
    {"an end that is a circle",
     AreaJson(2, kCurvedL) + ",{\"type\":\"circle\",\"id\":3,\"pos\":\"400,300\",\"radius\":24}," + LinkJson(2, 3)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Load(c.objects));
    EXPECT_TRUE(m_pLink->m_lPath.empty());
    EXPECT_EQ(m_pLink->m_Bounds.right - m_pLink->m_Bounds.left, 0);
    EXPECT_FLOAT_EQ(m_pLink->m_Direction.x, 0.0f);
    EXPECT_FLOAT_EQ(m_pLink->m_Direction.y, 0.0f);
    // The point (0, 0) is where the path would often begin, but without a path there is nothing to
    // hit.
    EXPECT_FALSE(m_pLink->EditHitTest(CVector2{0.0f, 0.0f}));
  }
  // A circle never takes a map link into its list.
  const auto* circle = dynamic_cast<const CObject_NodeBase*>(m_Level.FindById(3, true));
  ASSERT_NE(circle, nullptr);
  EXPECT_TRUE(circle->m_lLinks.empty());
}

TEST_F(MapLinkTest, TheAreasHoldTheLinkAndTheLevelFindsItBetweenThem)
{
  ASSERT_NO_FATAL_FAILURE(Load(TwoAreas(kCurvedL, kCurvedR)));
  for (int32_t id : {2, 3})
  {
    const auto* area = dynamic_cast<const CObject_NodeBase*>(m_Level.FindById(id, true));
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->m_lLinks.size(), 1u);
    EXPECT_EQ(area->m_lLinks[0], m_pLink);
  }
  EXPECT_EQ(m_Level.FindLink(2, 3), m_pLink);
  EXPECT_EQ(m_Level.FindLink(3, 2), m_pLink);
  // A 0 as the second id stands for no particular partner, and the link at area 3 is found all the
  // same.
  EXPECT_EQ(m_Level.FindLink(3, 0), m_pLink);
  // Asked with the link itself, the level gives the area at its node_l, here 2.
  EXPECT_EQ(m_Level.FindPartner(*m_pLink), m_Level.FindById(2, true));
}

TEST_F(MapLinkTest, AClickWithinEightScreenPixelsOfTheWayHitsIt)
{
  ASSERT_NO_FATAL_FAILURE(Load(TwoAreas(kStraightL, kStraightR)));
  struct Case
  {
    float zoom;
    CVector2 point;
    bool hit;
  };
  // The reach on the map is 8 divided by the zoom: 4 at zoom 2 and 16 at zoom 0.5. It also goes
  // past the ends, so x = -7.9 still hits, while 408.1 is 8.1 beyond the end at 400 and misses.
  const Case cases[] = {
    {1.0f, {200.0f, 7.9f}, true},   {1.0f, {200.0f, -8.1f}, false}, {1.0f, {-7.9f, 0.0f}, true},
    {1.0f, {408.1f, 0.0f}, false},  {2.0f, {100.0f, 3.9f}, true},   {2.0f, {100.0f, 4.1f}, false},
    {0.5f, {300.0f, -15.9f}, true}, {0.5f, {300.0f, 16.1f}, false},
  };
  for (const Case& c : cases)
  {
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, c.zoom};
    EXPECT_EQ(m_pLink->EditHitTest(c.point), c.hit) << "zoom " << c.zoom << " at " << c.point.x << "," << c.point.y;
  }
}

TEST_F(MapLinkTest, ItIsVisibleWhileItsBoundsOverlapTheView)
{
  ASSERT_NO_FATAL_FAILURE(Load(TwoAreas(kCurvedL, kCurvedR)));
  CDrawContext context;
  // The path's bounds are 0 to 400 by 0 to 300. This view shares a corner with them, the second
  // starts one unit to the right of them, and the third ends one unit before them.
  context.m_ViewRect = CFloatRect{350.0f, 250.0f, 900.0f, 900.0f};
  EXPECT_TRUE(m_pLink->IsVisible(context));
  context.m_ViewRect = CFloatRect{401.0f, 0.0f, 900.0f, 900.0f};
  EXPECT_FALSE(m_pLink->IsVisible(context));
  context.m_ViewRect = CFloatRect{-500.0f, -500.0f, -1.0f, -1.0f};
  EXPECT_FALSE(m_pLink->IsVisible(context));
}

TEST_F(MapLinkTest, ItsKeysSurviveTheJsonAndTheBinaryFormAndThePathIsBuiltAgain)
{
  ASSERT_NO_FATAL_FAILURE(Load(TwoAreas(kCurvedL, kCurvedR, ",\"material\":\"stone\"")));
  // Copies, since the link they come from is gone after the first reload.
  const std::vector<CIntPoint> path = m_pLink->m_lPath;
  const CIntPoint position{m_pLink->m_iX, m_pLink->m_iY};
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(m_pLink->m_iMaterial, 6);

  const std::string saved = SavedJson();
  rapidjson::Document document;
  ASSERT_TRUE(JsonParseText(document, saved.data(), saved.size()));
  const rapidjson::Value* stored = nullptr;
  for (const rapidjson::Value& entry : document["objects"].GetArray())
  {
    if (entry["id"].GetInt() == kLinkId)
      stored = &entry;
  }
  ASSERT_NE(stored, nullptr) << saved;
  std::vector<std::string> keys;
  for (auto member = stored->MemberBegin(); member != stored->MemberEnd(); ++member)
    keys.emplace_back(member->name.GetString());
  // Neither a position nor the path is stored. Both follow from the two areas, which is why they
  // have to be worked out again after each load.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "node_l", "node_r", "material"})) << saved;

  auto expectSame = [&](const char* form) {
    SCOPED_TRACE(form);
    EXPECT_EQ(m_pLink->m_iNodeL, 2);
    EXPECT_EQ(m_pLink->m_iNodeR, 3);
    EXPECT_EQ(m_pLink->m_iMaterial, 6);
    // Must be fatal, because the loop below indexes both paths up to the size of the first.
    ASSERT_EQ(m_pLink->m_lPath.size(), path.size());
    for (size_t i = 0; i < path.size(); ++i)
      EXPECT_TRUE(Same(m_pLink->m_lPath[i], path[i].x, path[i].y)) << i;
    EXPECT_EQ(m_pLink->m_iX, position.x);
    EXPECT_EQ(m_pLink->m_iY, position.y);
  };
  ASSERT_NO_FATAL_FAILURE(ReloadFromJson(saved));
  expectSame("json");
  // Writes the cache from the level that was just read from JSON, so the binary form is checked on
  // top of the JSON one.
  ASSERT_NO_FATAL_FAILURE(ReloadFromBinary());
  expectSame("binary");
}

// The beam, read back: a white beam image over black in a 64-pixel square.
class MapLinkDrawTest : public MapLinkTest
{
protected:
  // The lock is held only inside the inner block, while the images are made, and is released
  // before the level is loaded.
  void SetUp() override
  {
    MapLinkTest::SetUp();
    ASSERT_TRUE(TestRendererUp());
    {
      RenderLock lock;
      auto beam = std::make_shared<CImageD3D>();
      beam->Create(8, 8, ImageFormat_BGRA, ImageFlag_KeepPixels);
      // The rows are filled one at a time, because the texture may be wider than the 8 pixels of
      // the image and a row then starts m_iTextureWidth * 4 bytes after the one before.
      for (int y = 0; y < 8; ++y)
        memset(beam->m_Pixels.Data() + static_cast<size_t>(y) * beam->m_iTextureWidth * 4, 0xFF, 8 * 4);
      beam->Upload();
      // Keeps the image alive for the whole test; the local pointer ends with this block.
      m_spBeam = beam;
      GetKestruneMap().m_wpBeam = beam;
      MakeTarget(m_Target, 64, 64);
    }
    // A: (0, 32), B: (32, 32), C: (64, 32).
    ASSERT_NO_FATAL_FAILURE(Load(TwoAreas({0, 32, 8, 8}, {64, 32, 8, 8})));
    // The link is drawn here as the editor shows it, so the editor must be enabled and have this
    // level as its own.
    g_GameServices.m_bEditorEnabled = true;
    g_GameServices.m_pEdit = &m_Edit;
    m_Edit.m_pLevel = &m_Level;
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFu;
    m_Context.m_BackgroundColor = 0xFF102030u;
  }

  // The pixel at the middle of the path.
  uint32_t DrawnMiddle(int32_t viewMode)
  {
    m_Context.m_iViewMode = viewMode;
    RenderLock lock;
    PushRenderTarget(&m_Target);
    // Starts from black, so a beam that is not drawn reads as 0 once the alpha is masked off.
    ClearRenderTarget(0xFF000000u);
    m_pLink->Draw(m_Context);
    PopRenderTarget();
    // Row 32, column 32 of the 64 pixel wide target, which is B, the middle of the path.
    return ReadPixels(m_Target)[32 * 64 + 32] & 0x00FFFFFFu;
  }

  std::shared_ptr<CImageD3D> m_spBeam;
  CEdit m_Edit;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
};

TEST_F(MapLinkDrawTest, TheBeamIsDrawnOnlyInViewModesTwoAndThreeOfTheCurrentLevel)
{
  // The plain edit colour 0xA0404040 is drawn as 0x80FFFFFF: half white.
  const uint32_t plain = DrawnMiddle(2);
  // Checks the three colour channels one by one. White at an alpha of 0x80 over black gives about
  // 0x80 in each; 3 either way is left for blending and filtering.
  for (int shift : {0, 8, 16})
    EXPECT_NEAR(static_cast<int>((plain >> shift) & 0xFF), 0x80, 3) << std::hex << plain;
  EXPECT_NE(DrawnMiddle(3), 0u);
  for (int32_t mode : {0, 1, 4, 7})
    EXPECT_EQ(DrawnMiddle(mode), 0u) << "view mode " << mode;
  CLevel other;
  g_GameServices.m_pCurrentLevel = &other;
  EXPECT_EQ(DrawnMiddle(2), 0u) << "another level is current";
  // The other level ends with this test, so the global pointer must not be left on it when the
  // teardown runs.
  g_GameServices.m_pCurrentLevel = &m_Level;
}
} // namespace
