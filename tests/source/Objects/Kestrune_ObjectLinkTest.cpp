/*
 * Checks links, the walls that join two circle nodes: their corners and outlines, how neighbours
 * meet at a shared node, the Box2D body built from the outline, the saved forms and the drawing.
 * Most tests assemble a small level as JSON text, load it through the fixture and compare the
 * result with geometry worked out by hand. Corners 1 and 2 are side one at the left and right
 * node, corners 3 and 0 are side two at the right and left node, and outlines run in that order.
 * The drawing tests render into a small target and compare single pixels.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectGate.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "ObjectAllRowsFixture.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"

namespace
{
constexpr float kPi = 3.14159265358979f;

// The JSON text of one circle node. "hard" is written only when set, so an ordinary node is tested
// with the key absent.
std::string Node(int id, int x, int y, int radius = 24, bool hard = false)
{
  std::string text = "{\"type\":\"circle\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + std::to_string(x) + "," +
                     std::to_string(y) + "\",\"radius\":" + std::to_string(radius);
  if (hard)
    text += ",\"hard\":1";
  return text + "}";
}

// The JSON text of one link. Its ends are named by node id, so the nodes have to be in the same
// list.
std::string Link(int id, int left, int right, bool straight)
{
  return "{\"type\":\"link\",\"id\":" + std::to_string(id) + ",\"node_l\":" + std::to_string(left) +
         ",\"node_r\":" + std::to_string(right) + (straight ? ",\"straight\":1" : "") + "}";
}

// Joins the texts into one JSON array, with a comma before each entry but the first.
std::string Objects(const std::vector<std::string>& objects)
{
  std::string text = "[";
  for (size_t i = 0; i < objects.size(); ++i)
    text += (i ? "," : "") + objects[i];
  return text + "]";
}

float Distance(const CVector2& a, const CVector2& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Compares the axes separately, by default to a hundredth of a pixel; joined corners, which come
// from a curve, are given a wider tolerance.
void ExpectNear(const CVector2& actual, const CVector2& expected, float tolerance = 0.01f)
{
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}

class ObjectLinkTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetServicesForTest();
    LogTailClear();
  }
  void TearDown() override
  {
    // The contact flags are emptied while the level and its objects still exist; the level is a
    // member and is destroyed after this.
    m_Level.m_ContactFlags.ClearAll();
    ResetServicesForTest();
  }

  // The objects as a level file holds them, set up as a load does: every
  // object reset in creation order (nodes first), then created.
  void Load(const std::string& objects)
  {
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, objects.c_str(), objects.size())) << objects;
    for (const rapidjson::Value& value : document.GetArray())
    {
      // Read with the editor flag off, so only current type names work here.
      std::shared_ptr<CObject> object = CreateObjectFromJson(value, &m_Level, false);
      ASSERT_TRUE(object) << objects;
      m_Level.m_lObjects.push_back(object);
    }
    // The run-time state is reset before SetUp creates the bodies and outlines; tests that change
    // a setting afterwards repeat both calls in this order.
    m_Level.ResetRuntime();
    m_Level.SetUp();
  }
  // Uses EXPECT because GoogleTest's fatal assertions can't be used in a function that returns a
  // value. On a wrong id the failure is recorded and null is returned.
  CObject_Link* LinkById(int32_t id)
  {
    auto* link = dynamic_cast<CObject_Link*>(m_Level.FindById(id, true));
    EXPECT_NE(link, nullptr) << id;
    return link;
  }
  CObject_Circle* NodeById(int32_t id)
  {
    auto* node = dynamic_cast<CObject_Circle*>(m_Level.FindById(id, true));
    EXPECT_NE(node, nullptr) << id;
    return node;
  }
  // A missing body counts as zero fixtures, so the caller needs no check of its own.
  static int FixtureCount(const b2Body* body)
  {
    int count = 0;
    for (const b2Fixture* fixture = body ? body->GetFixtureList() : nullptr; fixture; fixture = fixture->GetNext())
      ++count;
    return count;
  }

  CLevel m_Level;
};
} // namespace

// Two nodes of radius 24 at x 0 and 200 give a band from y -24 to 24. Y grows downwards, so side
// one is the upper edge, and a single quad is enough for the body.
TEST_F(ObjectLinkTest, StraightLinkIsTheTangentBandWithOneQuad)
{
  Load(Objects({Node(1, 0, 0), Node(2, 200, 0), Link(3, 1, 2, true)}));
  CObject_Link* link = LinkById(3);
  ExpectNear(link->m_aCorners[1], {0, -24});
  ExpectNear(link->m_aCorners[2], {200, -24});
  ExpectNear(link->m_aCorners[3], {200, 24});
  ExpectNear(link->m_aCorners[0], {0, 24});
  // The outline runs corner 1, 2, 3, 0: along side one to the right node and back along side two.
  ASSERT_EQ(link->m_lBodyOutline.size(), 4u);
  ExpectNear(link->m_lBodyOutline[0], link->m_aCorners[1]);
  ExpectNear(link->m_lBodyOutline[3], link->m_aCorners[0]);
  ASSERT_NE(link->m_pBody, nullptr);
  EXPECT_EQ(FixtureCount(link->m_pBody), 1);
  EXPECT_EQ(GetBodyObject(link->m_pBody), link);
  // The object's own position is the middle between its nodes, (0 + 200) / 2.
  EXPECT_EQ(link->m_iX, 100);
  EXPECT_EQ(link->m_iY, 0);
  CVector2 centre;
  CVector2 direction;
  link->GetCenter(centre, &direction);
  ExpectNear(centre, {100, 0});
  ExpectNear(direction, {1, 0});
  EXPECT_TRUE(link->GetSide({100, -50}));
  EXPECT_FALSE(link->GetSide({100, 50}));
  EXPECT_TRUE(link->GetSide({100, 0})) << "the dividing line counts as side one";
  float first = 0.0f;
  float second = 0.0f;
  // The two sides are 200 long each, and the return value is their sum.
  EXPECT_FLOAT_EQ(link->GetSideLengths(first, second), 400.0f);
  EXPECT_FLOAT_EQ(first, 200.0f);
  // The editor picks the band but leaves clicks on a node to the node.
  EXPECT_TRUE(link->EditHitTest({100, 10}));
  EXPECT_FALSE(link->EditHitTest({10, 0}));
  EXPECT_FALSE(link->EditHitTest({100, 30}));
  EXPECT_FALSE(link->IsBroken());
  EXPECT_EQ(link->GetLayerKey(), kLinkLayerKey);
}

// The corners turn by an angle that follows from the difference of the radii, and the order of the
// four points is that of a link's corners. Nodes 3 and 4 are 10 apart with radii of 24, so they
// overlap and the function returns false.
TEST_F(ObjectLinkTest, TangentPointsTurnTowardsTheSmallerNode)
{
  Load(Objects({Node(1, 0, 0, 30), Node(2, 200, 0, 10), Node(3, 500, 0, 24), Node(4, 510, 0, 24)}));
  CVector2 t[4];
  ASSERT_TRUE(GetTangentPoints(*NodeById(1), *NodeById(2), t));
  // (30 - 10) / 200 gives about 0.0997 radians, which puts t[0] near (2.99, 29.85) and t[2] near
  // (201.0, -9.95).
  const float theta = std::atan(20.0f / 200.0f);
  ExpectNear(t[0], {30 * std::sin(theta), 30 * std::cos(theta)});
  ExpectNear(t[1], {30 * std::sin(theta), -30 * std::cos(theta)});
  ExpectNear(t[2], {200 + 10 * std::sin(theta), -10 * std::cos(theta)});
  ExpectNear(t[3], {200 + 10 * std::sin(theta), 10 * std::cos(theta)});
  EXPECT_FALSE(GetTangentPoints(*NodeById(3), *NodeById(4), t)) << "overlapping nodes have no band";
}

// The centres are 24 apart while the radii add up to 48. Both ends are found, so the link counts
// as intact; it just has no band to draw, pick or collide with.
TEST_F(ObjectLinkTest, OverlappingNodesGiveNoOutlineAndNoBodyButTheLinkIsNotBroken)
{
  Load(Objects({Node(1, 0, 0), Node(2, 24, 0), Link(3, 1, 2, false)}));
  CObject_Link* link = LinkById(3);
  EXPECT_TRUE(link->m_lBodyOutline.empty());
  EXPECT_TRUE(link->m_lDrawOutline.empty());
  EXPECT_EQ(link->m_pBody, nullptr);
  EXPECT_FALSE(link->IsBroken());
  EXPECT_FALSE(link->EditHitTest({12, 0}));
}

// Node 7 does not exist. Neither end is set then, not even the one that was found, and node 1 does
// not list the link.
TEST_F(ObjectLinkTest, AMissingNodeLeavesTheLinkBrokenWithoutBody)
{
  Load(Objects({Node(1, 0, 0), Link(3, 1, 7, false)}));
  CObject_Link* link = LinkById(3);
  EXPECT_EQ(link->m_pNodeL, nullptr);
  EXPECT_EQ(link->m_pNodeR, nullptr);
  EXPECT_EQ(link->m_pBody, nullptr);
  EXPECT_TRUE(NodeById(1)->m_lLinks.empty());
  // Outside the editor it stays in the level, out of drawing and picking.
  CDrawContext context;
  context.m_uCategoryMask = 0xFFFFu;
  context.m_ViewRect = CFloatRect{-1000, -1000, 1000, 1000};
  EXPECT_TRUE(NodeById(1)->IsVisible(context));
  EXPECT_FALSE(link->IsVisible(context));
  EXPECT_FALSE(link->EditHitTest({0, 0}));
  // IsBroken writes the report itself, so the log is cleared right before the call.
  LogTailClear();
  EXPECT_TRUE(link->IsBroken());
  EXPECT_NE(LogTail().find("Kestrune_ObjectLink"), std::string::npos) << LogTail();
}

// Two links meeting at node 2, bent towards their right-hand (+n) side.
TEST_F(ObjectLinkTest, JoinsAtASharedNode)
{
  struct Case
  {
    const char* what;
    bool straightA;
    bool straightB;
    bool hard;
  };
  const Case cases[] = {
    {"straight and straight", true, true, false},
    {"straight and curved", true, false, false},
    {"curved and straight", false, true, false},
    {"curved and curved", false, false, false},
    {"curved and curved at a hard node", false, false, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The objects go before the world, because their bodies belong to it.
    m_Level.m_lObjects.clear();
    m_Level.m_pWorld.reset();
    // Node 3 lies lower than the line through nodes 1 and 2, so the chain turns downwards at node
    // 2 and side two, on the +y side, becomes the inner side.
    Load(Objects({Node(1, 0, 0), Node(2, 300, 0, 24, c.hard), Node(3, 600, 150), Link(10, 1, 2, c.straightA),
                  Link(11, 2, 3, c.straightB)}));
    CObject_Link* a = LinkById(10);
    CObject_Link* b = LinkById(11);
    CObject_Circle* shared = NodeById(2);
    ASSERT_EQ(shared->m_lLinks.size(), 2u);
    CVector2 ta[4];
    CVector2 tb[4];
    // Tangent points depend on the two nodes alone and not on neighbours, which makes them the
    // reference for corners that were not joined.
    ASSERT_TRUE(GetTangentPoints(*NodeById(1), *shared, ta));
    ASSERT_TRUE(GetTangentPoints(*shared, *NodeById(3), tb));
    const CVector2 centre{300, 0};
    ASSERT_NE(a->m_pBody, nullptr);
    ASSERT_NE(b->m_pBody, nullptr);
    if (c.hard)
    {
      // Plain tangent corners and free controls on the node's tangent.
      for (int i : {2, 3})
      {
        ExpectNear(a->m_aCorners[i], ta[i]);
        EXPECT_FALSE(a->m_abJoined[i]);
      }
      for (int i : {0, 1})
      {
        ExpectNear(b->m_aCorners[i], tb[i]);
        EXPECT_FALSE(b->m_abJoined[i]);
      }
      // The nodes are 300 apart, and a free control lies a quarter of that from its corner: 300 -
      // 75 = 225, at the height of the band's edge.
      ExpectNear(a->m_aControls[2], {225, -24});
      ExpectNear(a->m_aControls[3], {225, 24});
      continue;
    }
    if (c.straightA && c.straightB)
    {
      // The inner sides cross: that corner moves onto the node between the
      // tangent points; the outer side keeps its tangent corner.
      EXPECT_TRUE(a->m_abJoined[3]);
      EXPECT_FALSE(a->m_abJoined[2]);
      EXPECT_NEAR(Distance(a->m_aCorners[3], centre), 24.0f, 0.01f);
      EXPECT_GT(Distance(a->m_aCorners[3], ta[3]), 1.0f);
      ExpectNear(a->m_aCorners[2], ta[2]);
      EXPECT_TRUE(b->m_abJoined[0]);
      ExpectNear(b->m_aCorners[0], a->m_aCorners[3], 0.05f);
      ExpectNear(b->m_aCorners[1], tb[1]);
      EXPECT_EQ(a->m_lBodyOutline.size(), 4u);
      continue;
    }
    // Corner numbers differ by end: the first link touches node 2 with corners 2 and 3, the second
    // with 1 and 0. The indices below pick the matching pair for whichever link is straight.
    if (c.straightA != c.straightB)
    {
      // The curved one ends exactly on the straight one's plain corners.
      const CObject_Link* straight = c.straightA ? a : b;
      const CObject_Link* curved = c.straightA ? b : a;
      const int sOne = c.straightA ? 2 : 1; // side one's corner at node 2
      const int sTwo = c.straightA ? 3 : 0;
      const int cOne = c.straightA ? 1 : 2;
      const int cTwo = c.straightA ? 0 : 3;
      ExpectNear(straight->m_aCorners[sOne], c.straightA ? ta[2] : tb[1]);
      ExpectNear(straight->m_aCorners[sTwo], c.straightA ? ta[3] : tb[0]);
      ExpectNear(curved->m_aCorners[cOne], straight->m_aCorners[sOne]);
      ExpectNear(curved->m_aCorners[cTwo], straight->m_aCorners[sTwo]);
      for (int i = 0; i < 4; ++i)
      {
        // The corners coincide, yet none is marked as joined, since neither link had to move away
        // from its tangent points.
        EXPECT_FALSE(straight->m_abJoined[i]) << i;
        EXPECT_FALSE(curved->m_abJoined[i]) << i;
      }
      EXPECT_GT(curved->m_lBodyOutline.size(), 4u);
      EXPECT_EQ(straight->m_lBodyOutline.size(), 4u);
      continue;
    }
    // Both curved: both corners joined, the two outlines meet on the node.
    for (int i : {2, 3})
      EXPECT_TRUE(a->m_abJoined[i]) << i;
    for (int i : {0, 1})
      EXPECT_TRUE(b->m_abJoined[i]) << i;
    ExpectNear(a->m_aCorners[2], b->m_aCorners[1], 0.05f);
    ExpectNear(a->m_aCorners[3], b->m_aCorners[0], 0.05f);
    EXPECT_NEAR(Distance(a->m_aCorners[2], centre), 24.0f, 0.01f);
    EXPECT_NEAR(Distance(a->m_aCorners[3], centre), 24.0f, 0.01f);
    // The first half of an outline is side one from left to right and the second half is side two
    // coming back. Points m - 1 and m are therefore the two ends at node 2, which have to meet the
    // first and last point of the next link.
    const size_t m = a->m_lBodyOutline.size() / 2;
    ASSERT_GT(m, 2u);
    ExpectNear(a->m_lBodyOutline[m - 1], b->m_lBodyOutline[0], 0.05f);
    ExpectNear(a->m_lBodyOutline[m], b->m_lBodyOutline.back(), 0.05f);
    EXPECT_GT(FixtureCount(a->m_pBody), 1);
  }
}

// Joining is for the first two links in a node's list. The third keeps its tangent corners, and
// having no neighbour at its other end either, it stays a plain quad although it is not marked
// straight.
TEST_F(ObjectLinkTest, OnlyTheFirstTwoLinksAtANodeJoin)
{
  Load(Objects({Node(1, 0, 0), Node(2, 300, 0), Node(3, 600, 150), Node(4, 300, 300), Link(10, 1, 2, false),
                Link(11, 2, 3, false), Link(12, 2, 4, false)}));
  CObject_Link* third = LinkById(12);
  CVector2 t[4];
  ASSERT_TRUE(GetTangentPoints(*NodeById(2), *NodeById(4), t));
  for (int i : {0, 1})
  {
    ExpectNear(third->m_aCorners[i], t[i]);
    EXPECT_FALSE(third->m_abJoined[i]);
  }
  // With no neighbour at either end it stays the plain band.
  EXPECT_EQ(third->m_lBodyOutline.size(), 4u);
  EXPECT_TRUE(LinkById(10)->m_abJoined[2]);
  EXPECT_TRUE(LinkById(11)->m_abJoined[1]);
}

// Link 10 joins link 11 at node 2 and is open at node 1, so one object shows both the joined and
// the free end.
TEST_F(ObjectLinkTest, ACurvedLinkWithOneNeighbourCurvesWithFreeControlsAtItsOpenEnd)
{
  Load(Objects({Node(1, 0, 0), Node(2, 300, 0), Node(3, 600, 150), Link(10, 1, 2, false), Link(11, 2, 3, false)}));
  CObject_Link* a = LinkById(10);
  ASSERT_GT(a->m_lBodyOutline.size(), 4u);
  EXPECT_GE(a->m_lDrawOutline.size(), a->m_lBodyOutline.size()) << "the drawing is the finer outline";
  // Open end: controls a quarter of the side's chord along the tangent.
  EXPECT_FALSE(a->m_abJoined[0]);
  EXPECT_FALSE(a->m_abJoined[1]);
  // The chord is measured between the final corners. Joining has moved corner 2, so the length is
  // close to 300 but not exactly that.
  const float chordOne = Distance(a->m_aCorners[1], a->m_aCorners[2]);
  ExpectNear(a->m_aControls[1], {chordOne * 0.25f, -24.0f}, 0.05f);
  // Every outline starts at P1 and ends at P0.
  ExpectNear(a->m_lBodyOutline.front(), a->m_aCorners[1]);
  ExpectNear(a->m_lBodyOutline.back(), a->m_aCorners[0]);
  ExpectNear(a->m_lDrawOutline.front(), a->m_aCorners[1]);
  ExpectNear(a->m_lDrawOutline.back(), a->m_aCorners[0]);
}

// A piece that is too thin gets no fixture. Without any fixture there is no body, the link shows
// its warning to the editor, and the outline is kept.
TEST_F(ObjectLinkTest, TooThinPiecesAreSkippedWithTheWarningFlag)
{
  struct Case
  {
    int radius;
    bool body;
  };
  // A band of 8 pixels is narrower than the pieces' minimum (80 squared), 10 is not.
  for (const Case& c : {Case{4, false}, Case{5, true}})
  {
    SCOPED_TRACE(c.radius);
    m_Level.m_lObjects.clear();
    m_Level.m_pWorld.reset();
    // The band is twice the radius wide: radius 4 gives 8, squared 64, below the limit of 80;
    // radius 5 gives 10, squared 100, above it.
    Load(Objects({Node(1, 0, 0, c.radius), Node(2, 200, 0, c.radius), Link(3, 1, 2, true)}));
    CObject_Link* link = LinkById(3);
    EXPECT_EQ(link->m_pBody != nullptr, c.body);
    EXPECT_EQ(link->HasEditWarning(), !c.body);
    EXPECT_EQ(link->m_lBodyOutline.size(), 4u) << "the outline stays for drawing";
  }
}

// Box2D lets two fixtures touch only if each one's mask contains the other's category, so a mask
// of 0 turns the wall off while its fixtures still exist.
TEST_F(ObjectLinkTest, BodyFiltersAsAWallAndCollidesWithNothingWhenCollisionIsOff)
{
  for (const bool off : {false, true})
  {
    SCOPED_TRACE(off ? "collision off" : "collision on");
    m_Level.m_lObjects.clear();
    m_Level.m_pWorld.reset();
    Load(Objects({Node(1, 0, 0), Node(2, 300, 0), Node(3, 600, 150), Link(10, 1, 2, false), Link(11, 2, 3, false)}));
    CObject_Link* link = LinkById(10);
    if (off)
    {
      // The initial setting reaches the run-time flag at the reset.
      link->m_iInitialNoContact = 1;
      // The body was built under the old setting, so the level is reset and set up again before
      // the flag can show in the filter.
      m_Level.ResetRuntime();
      m_Level.SetUp();
      link = LinkById(10);
      EXPECT_TRUE(link->m_uRuntimeFlags & kObjectFlagNoContact);
    }
    ASSERT_NE(link->m_pBody, nullptr);
    EXPECT_EQ(link->m_pBody->GetType(), b2_staticBody);
    ASSERT_GT(FixtureCount(link->m_pBody), 1);
    for (const b2Fixture* fixture = link->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    {
      EXPECT_EQ(fixture->GetFilterData().categoryBits, 0x0004);
      // The normal mask contains bit 0x0001, the category of the main ball.
      EXPECT_EQ(fixture->GetFilterData().maskBits, off ? 0x0000 : 0x7C83);
      EXPECT_FALSE(fixture->IsSensor());
      EXPECT_FLOAT_EQ(fixture->GetFriction(), 0.3f);
      EXPECT_FLOAT_EQ(fixture->GetRestitution(), 0.2f);
      EXPECT_EQ(fixture->GetShape()->GetType(), b2Shape::e_polygon);
      // The curved wall is made up of quads, each a separate polygon fixture of the one static
      // body.
      EXPECT_EQ(static_cast<const b2PolygonShape*>(fixture->GetShape())->m_count, 4);
    }
  }
}

// A valley of nine nodes on an arc of 800 pixels: the ball released on its
// left slope rolls through the bottom and up the right one, always resting
// on the joined curved wall.
TEST_F(ObjectLinkTest, ABallRollsAlongACurvedChainAndStaysOnIt)
{
  constexpr float kArc = 800.0f;
  constexpr float kBallRadius = 30.0f;
  std::vector<std::string> objects;
  for (int i = 0; i <= 8; ++i)
  {
    // The angle falls from pi to 0 in steps of 22.5 degrees: node 1 lies at (-800, 0), node 5 at
    // the bottom (0, 800) and node 9 at (800, 0).
    const float angle = kPi - kPi * static_cast<float>(i) / 8.0f; // from the left through the bottom (y down)
    objects.push_back(Node(i + 1, static_cast<int>(std::lround(kArc * std::cos(angle))),
                           static_cast<int>(std::lround(kArc * std::sin(angle)))));
  }
  for (int i = 1; i <= 8; ++i)
    objects.push_back(Link(100 + i, i, i + 1, false));
  Load(Objects(objects));
  // How far the wall's inner side (side one) lies from the valley's centre.
  float wallNearest = 1e9f;
  float wallFarthest = 0.0f;
  for (int i = 1; i <= 8; ++i)
  {
    CObject_Link* link = LinkById(100 + i);
    ASSERT_NE(link->m_pBody, nullptr) << i;
    // Only the first half of the outline is measured, which is side one, the side the ball rolls
    // on.
    for (size_t k = 0; k < link->m_lBodyOutline.size() / 2; ++k)
    {
      const float d = std::hypot(link->m_lBodyOutline[k].x, link->m_lBodyOutline[k].y);
      wallNearest = std::min(wallNearest, d);
      wallFarthest = std::max(wallFarthest, d);
    }
    EXPECT_FALSE(link->HasEditWarning()) << i;
    EXPECT_GT(link->m_lBodyOutline.size(), 4u) << i;
    // The wall's inner side faces the valley's centre.
    CVector2 centre;
    link->GetCenter(centre, nullptr);
    // The arc's centre is the origin, so scaling a link's centre by 0.8 moves the point inwards
    // and by 1.2 outwards.
    EXPECT_TRUE(link->GetSide(CVector2{centre.x * 0.8f, centre.y * 0.8f})) << i;
    EXPECT_FALSE(link->GetSide(CVector2{centre.x * 1.2f, centre.y * 1.2f})) << i;
    // Farther than the side search reaches, the line between the ends decides.
    EXPECT_TRUE(link->GetSide(CVector2{0.0f, -5000.0f})) << i;
    EXPECT_FALSE(link->GetSide(CVector2{centre.x * 4.0f, centre.y * 4.0f})) << i;
  }

  // The joined curve lies close to the arc through the nodes' inner edges.
  EXPECT_GT(wallNearest, kArc - 24.0f - 5.0f);
  EXPECT_LT(wallFarthest, kArc - 24.0f + 10.0f);

  // The main ball's category.
  const float rest = kArc - 24.0f - kBallRadius;
  // 150 degrees, which puts the ball near (-646, 373), on the left slope and already at rest
  // distance from the wall.
  const float start = kPi * 5.0f / 6.0f;
  CBox2DParams params;
  // 2 is Box2D's number for a dynamic body; a static one would not roll.
  params.m_iBodyType = 2;
  params.m_fFriction = 0.3f;
  params.m_fDensity = 1.0f;
  b2Body* ball = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{rest * std::cos(start), rest * std::sin(start)},
                                  kBallRadius, params);
  ASSERT_NE(ball, nullptr);
  b2Filter filter;
  // The wall's mask accepts this category, and this mask accepts the wall's, so the two collide.
  filter.categoryBits = 0x0001;
  filter.maskBits = 0xFFFF;
  ball->GetFixtureList()->SetFilterData(filter);

  float nearest = 1e9f;
  float farthest = 0.0f;
  float rightmost = -1e9f;
  // Four seconds of simulation in steps of 1/60, recording how close to and how far from the
  // origin the ball's centre gets.
  for (int frame = 0; frame < 240; ++frame)
  {
    m_Level.m_pWorld->Step(1.0f / 60.0f, 8, 3);
    const b2Vec2 p = ball->GetPosition();
    // Box2D works in metres, while the outline it is compared with is in pixels.
    const CVector2 pixels{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
    const float d = std::hypot(pixels.x, pixels.y);
    nearest = std::min(nearest, d);
    farthest = std::max(farthest, d);
    rightmost = std::max(rightmost, pixels.x);
  }
  EXPECT_GT(rightmost, 300.0f) << "the ball rolled through the bottom and up the other side";
  // Never into the wall, never bounced off it.
  EXPECT_LT(farthest, wallFarthest - kBallRadius + 1.0f);
  EXPECT_GT(nearest, wallNearest - kBallRadius - 3.0f);
}

// Nine links leave node 1 like spokes, 40 degrees apart, numbered 100 to 108 and ending at nodes
// 10 to 18. A node's list ends at eight, so link 108 is the one refused.
TEST_F(ObjectLinkTest, ANodeHoldsEightLinksAndRefusesTheNinthWithAReport)
{
  std::vector<std::string> objects = {Node(1, 0, 0)};
  for (int i = 0; i < 9; ++i)
  {
    const float angle = 2.0f * kPi * static_cast<float>(i) / 9.0f;
    objects.push_back(Node(10 + i, static_cast<int>(std::lround(400.0f * std::cos(angle))),
                           static_cast<int>(std::lround(400.0f * std::sin(angle)))));
  }
  for (int i = 0; i < 9; ++i)
    objects.push_back(Link(100 + i, 1, 10 + i, true));
  Load(Objects(objects));
  CObject_Circle* hub = NodeById(1);
  ASSERT_EQ(hub->m_lLinks.size(), 8u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(hub->m_lLinks[static_cast<size_t>(i)], LinkById(100 + i)) << i;
  EXPECT_NE(LogTail().find("Link #108 not added to node #1"), std::string::npos) << LogTail();
  // The refused link keeps its ends and its wall; it only joins nobody there.
  CObject_Link* ninth = LinkById(108);
  EXPECT_EQ(ninth->m_pNodeL, hub);
  EXPECT_NE(ninth->m_pBody, nullptr);
  EXPECT_FALSE(ninth->IsBroken());
  // Only the full list refuses the link; node 18 at its other end still takes it.
  EXPECT_EQ(NodeById(18)->m_lLinks.size(), 1u);

  // A reset starts the lists over, so the same links are taken again.
  LogTailClear();
  m_Level.ResetRuntime();
  m_Level.SetUp();
  // Eight again and not more, so the reset emptied the list before the links were added a second
  // time.
  EXPECT_EQ(hub->m_lLinks.size(), 8u);
  EXPECT_NE(LogTail().find("Link #108 not added"), std::string::npos) << LogTail();
}

// A visited node records each link in its list before the far node is looked at, so a link is
// recorded from both of its ends. From node 1: link 10, then at node 2 link 10 again, link 11, at
// node 3 link 11 again, then link 12 twice. Node 5 has no link and is not reached.
TEST_F(ObjectLinkTest, CollectConnectedWalksTheChainDepthFirst)
{
  Load(Objects({Node(1, 0, 0), Node(2, 300, 0), Node(3, 600, 150), Node(4, 300, 300), Node(5, 900, 900),
                Link(10, 1, 2, false), Link(11, 2, 3, false), Link(12, 2, 4, false)}));
  std::vector<CObject_NodeBase*> nodes;
  std::vector<CObject_Link*> links;
  CObject_Link::CollectConnected(NodeById(1), nodes, links);
  std::vector<int32_t> nodeIds;
  for (const CObject_NodeBase* node : nodes)
    nodeIds.push_back(node->m_iId);
  std::vector<int32_t> linkIds;
  for (const CObject_Link* link : links)
    linkIds.push_back(link->m_iId);
  EXPECT_EQ(nodeIds, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(linkIds, (std::vector<int32_t>{10, 10, 11, 11, 12, 12}));
}

TEST_F(ObjectLinkTest, KeysSurviveJsonAndBinaryIncludingTheOldTypeName)
{
  struct Case
  {
    const char* json;
    bool editor;
    int32_t material;
    bool straight;
  };
  // Material names are read without regard to case, and numbers are taken as they are. A number
  // out of range, an unknown name and a missing key end up as 13. The old type name in the first
  // row needs the editor flag.
  const Case cases[] = {
    {R"({"type":"bo_ground","id":5,"node_l":1,"node_r":2,"material":"Stone","straight":1})", true, 6, true},
    {R"({"type":"link","id":5,"node_l":1,"node_r":2,"material":"METAL_RAIL"})", false, 9, false},
    {R"({"type":"link","id":5,"node_l":1,"node_r":2,"material":7})", false, 7, false},
    {R"({"type":"link","id":5,"node_l":1,"node_r":2,"material":99})", false, 13, false},
    {R"({"type":"link","id":5,"node_l":1,"node_r":2,"material":"lava"})", false, 13, false},
    {R"({"type":"link","id":5,"node_l":1,"node_r":2,"material":""})", false, 13, false},
    {R"({"type":"link","id":5,"node_l":1,"node_r":2})", false, 13, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.json);
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, c.json, strlen(c.json)));
    std::shared_ptr<CObject> object = CreateObjectFromJson(document, nullptr, c.editor);
    ASSERT_TRUE(object);
    auto* link = dynamic_cast<CObject_Link*>(object.get());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->m_iKind, ObjectKind_Link);
    EXPECT_EQ(link->m_iNodeL, 1);
    EXPECT_EQ(link->m_iNodeR, 2);
    EXPECT_EQ(link->m_iMaterial, c.material);
    EXPECT_EQ(link->m_bStraight, c.straight);

    const std::string text = ObjectJsonText(*link);
    // Whatever name was read, the current type name is written, and no position, since a link's
    // place follows from its nodes.
    EXPECT_NE(text.find("\"type\": \"link\""), std::string::npos) << text;
    EXPECT_EQ(text.find("\"pos\""), std::string::npos) << text;
    if (c.material == 6)
    {
      // "Stone" comes back in lower case: the name is written from the material's number, not from
      // the text that was read.
      EXPECT_NE(text.find("\"material\": \"stone\""), std::string::npos) << text;
    }
    if (c.material == 13)
    {
      EXPECT_EQ(text.find("\"material\""), std::string::npos) << "the default is left out: " << text;
    }

    std::shared_ptr<CObject> copy = CreateObjectById(ObjectKind_Link, nullptr);
    const CByteStream binary = WriteObjectBinary(*link);
    EXPECT_EQ(ReadObjectBinary(*copy, binary.Data(), binary.Cursor()), binary.Cursor());
    EXPECT_EQ(ObjectJsonText(*copy), text);
  }
  // A link made in place: no ends, "grass".
  CObject_Link fresh;
  // A constructed link starts with material 0, whereas one read from JSON without a material gets
  // 13. The reader sets that default, not the constructor.
  EXPECT_EQ(fresh.m_iNodeL, -1);
  EXPECT_EQ(fresh.m_iNodeR, -1);
  EXPECT_EQ(fresh.m_iMaterial, 0);
  EXPECT_FALSE(fresh.m_bStraight);
}

namespace
{
// The byte order is alpha, red, green, blue. Red fills the target before drawing, so red pixels
// are those the link left alone.
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kGreen = 0xFF00FF00u;
constexpr int kTargetWidth = 128;
constexpr int kTargetHeight = 64;
} // namespace

// The band in the edit colour (the background colour with the editor off);
// the mechanics view with punch-through clears a slit along the middle.
TEST_F(ObjectLinkTest, DrawShapeFillsTheBand)
{
  ASSERT_TRUE(TestRendererUp());
  // With radius 12 around y 32 the band covers y 20 to 44 between x 24 and 104, which leaves space
  // above and below it for the checks outside.
  Load(Objects({Node(1, 24, 32, 12), Node(2, 104, 32, 12), Link(3, 1, 2, true)}));
  CObject_Link* link = LinkById(3);
  struct Case
  {
    int32_t viewMode;
    bool punchthrough;
    Color32 middle;
  };
  // The slit needs the mechanics view, number 2, as well as the punch-through setting: the last
  // case has the setting but view 1 and stays filled.
  for (const Case& c : {Case{1, false, kGreen}, Case{2, true, 0u}, Case{1, true, kGreen}})
  {
    SCOPED_TRACE(c.viewMode);
    g_GameServices.m_bEditorPunchthrough = c.punchthrough;
    RenderLock lock;
    std::vector<CImageD3D*> scratch;
    CImageD3D target;
    MakeTarget(target, kTargetWidth, kTargetHeight);
    PushRenderTarget(&target);
    ClearRenderTarget(kRed);
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    context.m_BackgroundColor = kGreen;
    context.m_uCategoryMask = 0xFFFFu;
    context.m_iViewMode = c.viewMode;
    link->Draw(context);
    // Every push needs its pop, and the target is read only once it is no longer the one being
    // drawn to.
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kTargetWidth + x]; };
    EXPECT_EQ(at(40, 24), kGreen);
    EXPECT_EQ(at(90, 40), kGreen);
    EXPECT_EQ(at(40, 10), kRed);
    EXPECT_EQ(at(64, 50), kRed);
    // The slit is centred on x 64 and reaches from 52 to 76, so (64,32) is cleared and x 45 is
    // not.
    EXPECT_EQ(at(64, 32), c.middle);
    EXPECT_EQ(at(45, 32), kGreen) << "the slit reaches 12 pixels to each side";
    // Released at the end of the round, while the render lock is still held.
    ReleaseScratchImages(scratch);
  }
}

// The sound view shows the editor's image of the material, half the band's
// width at most, 12 pixels past the centre along the link; "default" takes
// the level's material, grass without a level-info object.
TEST_F(ObjectLinkTest, TheSoundViewShowsTheMaterialImageAlongTheLink)
{
  ASSERT_TRUE(TestRendererUp());
  Load(Objects({Node(1, 24, 32, 12), Node(2, 104, 32, 12), Link(3, 1, 2, true)}));
  CObject_Link* link = LinkById(3);
  ASSERT_EQ(link->m_iMaterial, 13);
  RenderLock lock;
  // The editor's own image of grass, as its start-up loads it.
  CEdit edit;
  // The services point at a local object here, so the pointer is cleared before that object goes
  // out of scope.
  g_GameServices.m_pEdit = &edit;
  // "default" has no image of its own; an icon for it can only come from the material it is
  // resolved to.
  EXPECT_EQ(EditMaterialImage(13), nullptr);
  ASSERT_EQ(EditMaterialImage(0), &edit.m_MaterialImages[0]);
  CImageD3D& grass = edit.m_MaterialImages[0];
  grass.Create(16, 16, ImageFormat_BGRA, ImageFlag_KeepPixels);
  grass.Fill(0xFFFFFFFFu);
  grass.Upload();
  struct Case
  {
    int32_t viewMode;
    int32_t material;
    Color32 atIcon;
  };
  const Color32 tinted = 0xFF999999u;
  // Views 8 and 3 show the icon and view 1 does not. Material 6 shows nothing even in view 8,
  // because only image 0 was created above.
  for (const Case& c : {Case{8, 13, tinted}, Case{3, 0, tinted}, Case{1, 13, kGreen}, Case{8, 6, kGreen}})
  {
    SCOPED_TRACE(testing::Message() << c.viewMode << " " << c.material);
    link->m_iMaterial = c.material;
    std::vector<CImageD3D*> scratch;
    CImageD3D target;
    MakeTarget(target, kTargetWidth, kTargetHeight);
    PushRenderTarget(&target);
    ClearRenderTarget(kRed);
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    context.m_BackgroundColor = kGreen;
    context.m_uCategoryMask = 0xFFFFu;
    context.m_iViewMode = c.viewMode;
    link->Draw(context);
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kTargetWidth + x]; };
    // The link's middle is x 64, so the icon sits around x 76. At 8 pixels wide it reaches from 72
    // to 80, which takes in x 74 and leaves 83 outside.
    EXPECT_EQ(at(76, 32), c.atIcon);
    EXPECT_EQ(at(74, 30), c.atIcon);
    EXPECT_EQ(at(83, 32), kGreen) << "an 8-pixel image";
    EXPECT_EQ(at(64, 32), kGreen);
    ReleaseScratchImages(scratch);
  }
  g_GameServices.m_pEdit = nullptr;
}

namespace
{
// The gate draws on its own layer only: closed, for 22 ticks after opening
// and in the mechanics view its band (without art), then the white flash
// until 44 ticks; nothing of it into a level picture of the art view.
TEST_F(ObjectLinkTest, TheGateDrawsItsBandAndFlashOnLayerTwentyTwoOnly)
{
  ASSERT_TRUE(TestRendererUp());
  // The wall covers y 4 to 28. Counted from its upper edge at y 4, the gate's band of 48 pixels
  // ends at y 52, so y 40 is inside the band only and y 60 is past it.
  Load(Objects({Node(1, 24, 16, 12), Node(2, 104, 16, 12),
                "{\"type\":\"link_gate\",\"id\":3,\"node_l\":1,\"node_r\":2,\"straight\":1}"}));
  auto* gate = dynamic_cast<CObject_Link_Gate*>(LinkById(3));
  ASSERT_TRUE(gate);
  struct Case
  {
    const char* m_pWhat;
    int32_t m_iLayer;
    int32_t m_iViewMode;
    uint32_t m_uFlags;
    int32_t m_iOpenAge; // -1 closed
    bool m_bDrawn;
  };
  // The ages are chosen one to each phase: 5 is before 22 ticks, 30 lies between 22 and 44, and 50
  // is after the flash. The row with the geometry view shows that a level picture leaves the gate
  // out in the art view only.
  const Case cases[] = {
    {"closed", 22, 0, 0, -1, true},
    {"another layer", 10, 0, 0, -1, false},
    {"a level picture", 22, 0, kDrawMaskIntoImage, -1, false},
    {"a level picture in the geometry view", 22, 1, kDrawMaskIntoImage, -1, true},
    {"just opened", 22, 0, 0, 5, true},
    {"flashing", 22, 0, 0, 30, true},
    {"open", 22, 0, 0, 50, false},
    {"open in the mechanics view", 22, 2, 0, 50, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    // The field holds the tick at which the gate opened, with 0 for a closed one, so an age is set
    // by counting back from the current tick.
    gate->m_iOpened = c.m_iOpenAge < 0 ? 0 : GetGameState().m_iTickCounter - c.m_iOpenAge;
    RenderLock lock;
    std::vector<CImageD3D*> scratch;
    CImageD3D target;
    MakeTarget(target, kTargetWidth, kTargetHeight);
    PushRenderTarget(&target);
    ClearRenderTarget(kRed);
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    // The flag for drawing into a picture shares one word with the category bits, so it is added
    // to the mask.
    context.m_uCategoryMask = 0xFFFFu | c.m_uFlags;
    context.m_iViewMode = c.m_iViewMode;
    context.m_iCurrentLayer = c.m_iLayer;
    gate->Draw(context);
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kTargetWidth + x]; };
    // Below the wall, inside the band reaching 48 pixels from its front.
    EXPECT_EQ(at(64, 40) != kRed, c.m_bDrawn) << std::hex << at(64, 40);
    EXPECT_EQ(at(64, 60), kRed) << "the band ends 48 pixels from the front";
    ReleaseScratchImages(scratch);
  }
}
} // namespace

// The band is laid with the editor's gate texture: v runs from the wall's
// front (blue rows of the picture) to the band's far edge (green rows).
TEST_F(ObjectLinkTest, TheGateBandIsDrawnWithTheEditorsGateTexture)
{
  ASSERT_TRUE(TestRendererUp());
  Load(Objects({Node(1, 24, 16, 12), Node(2, 104, 16, 12),
                "{\"type\":\"link_gate\",\"id\":3,\"node_l\":1,\"node_r\":2,\"straight\":1}"}));
  auto* gate = dynamic_cast<CObject_Link_Gate*>(LinkById(3));
  ASSERT_TRUE(gate);
  RenderLock lock;
  CEdit edit;
  g_GameServices.m_pEdit = &edit;
  CImageD3D& band = edit.m_GateImage;
  band.Create(4, 8, ImageFormat_BGRA, ImageFlag_KeepPixels);
  auto* texels = reinterpret_cast<uint32_t*>(band.m_Pixels.Data());
  // Rows are stepped by the texture's width, which can be larger than the 4 pixels asked for, and
  // are filled over that whole width so that no unset texel is sampled.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < band.m_iTextureWidth; ++x)
      texels[y * band.m_iTextureWidth + x] = y < 4 ? 0xFF0000FFu : 0xFF00FF00u;
  band.Upload();
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, kTargetWidth, kTargetHeight);
  PushRenderTarget(&target);
  ClearRenderTarget(0xFF000000u);
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  // White: the band shows the texture's own colours.
  context.m_BackgroundColor = 0xFFFFFFFFu;
  context.m_uCategoryMask = 0xFFFFu;
  context.m_iViewMode = 1;
  context.m_iCurrentLayer = 22;
  gate->Draw(context);
  PopRenderTarget();
  const std::vector<uint32_t> pixels = ReadPixels(target);
  const auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kTargetWidth + x]; };
  const auto green = [](uint32_t c) { return static_cast<int>((c >> 8) & 0xFFu); };
  const auto blue = [](uint32_t c) { return static_cast<int>(c & 0xFFu); };
  // The band starts at y 4 and is 48 deep: y 16 is at 12 / 48 = 0.25, in the blue half, and y 46
  // is at 42 / 48 = 0.875, in the green half. The margin of 4 keeps a near tie from passing.
  EXPECT_GT(blue(at(64, 16)), green(at(64, 16)) + 4) << std::hex << at(64, 16) << " near the front";
  EXPECT_GT(green(at(64, 46)), blue(at(64, 46)) + 4) << std::hex << at(64, 46) << " near the far edge";
  ReleaseScratchImages(scratch);
  // Cleared before the local editor object is destroyed.
  g_GameServices.m_pEdit = nullptr;
}

namespace
{
// The one-way link marks its blocking side with two lines inside the band,
// 4 and 16 pixels in: the flipped link on the other side.
TEST_F(ObjectLinkTest, TheOnewayLinkMarksItsBlockingSide)
{
  ASSERT_TRUE(TestRendererUp());
  for (const bool flipped : {false, true})
  {
    SCOPED_TRACE(flipped);
    // Flags and objects of the unflipped round are cleared first, because both rounds use the same
    // ids in the same level.
    m_Level.m_ContactFlags.ClearAll();
    m_Level.ClearObjects();
    Load(Objects({Node(1, 24, 32, 24), Node(2, 104, 32, 24),
                  std::string("{\"type\":\"link_oneway\",\"id\":3,\"node_l\":1,\"node_r\":2,\"straight\":1") +
                    (flipped ? ",\"flipped\":1}" : "}")}));
    CObject_Link* link = LinkById(3);
    RenderLock lock;
    std::vector<CImageD3D*> scratch;
    CImageD3D target;
    MakeTarget(target, kTargetWidth, kTargetHeight);
    PushRenderTarget(&target);
    ClearRenderTarget(kRed);
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    // A see-through colour: the lines show over the band.
    context.m_BackgroundColor = 0x8000FF00u;
    context.m_uCategoryMask = 0xFFFFu;
    context.m_iViewMode = 1;
    link->Draw(context);
    const std::vector<uint32_t> band = ReadPixels(target);
    // Cleared again, because the band's colour is see-through and would mix with the first
    // drawing.
    ClearRenderTarget(kRed);
    // Draws the band alone, in the colour Draw would use, so the two pictures differ only where
    // Draw adds the marks.
    link->DrawShape(context, link->GetEditColor(context), true);
    PopRenderTarget();
    const std::vector<uint32_t> plain = ReadPixels(target);
    // Compares one pixel of column 64, halfway along the link, in both pictures.
    const auto differs = [&](int y) {
      const size_t i = static_cast<size_t>(y) * kTargetWidth + 64;
      return band[i] != plain[i];
    };
    // The band runs from y 8 (side one) to 56 (side two).
    EXPECT_EQ(differs(12), !flipped) << "4 pixels inside side one";
    EXPECT_EQ(differs(52), flipped) << "4 pixels inside side two";
    EXPECT_EQ(differs(24), !flipped) << "16 pixels inside side one";
    EXPECT_EQ(differs(40), flipped) << "16 pixels inside side two";
    ReleaseScratchImages(scratch);
  }
}
} // namespace
