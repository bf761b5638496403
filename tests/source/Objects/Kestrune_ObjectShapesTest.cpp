/*
 * Checks the shape classes behind the game objects (circles, boxes, lines, oriented points, nodes
 * and children) and the course correction, mostly with tables of inputs and worked results. Make
 * and FromJson create objects and add them to the fixture's level, which owns a Box2D world
 * without gravity; tests then call Reset, Create, the editing methods or Serialize themselves.
 * Object positions are in pixels and angles in millionths of a radian, while bodies use metres at
 * 100 pixels each. For crossings the level is set as the world's contact listener and passes what
 * it sees to a recording line. Drawing is checked by reading single pixels back from a small
 * render target.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_CourseCorrection.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "ObjectAllRowsFixture.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Serializer.h"

namespace
{
constexpr int32_t kCircle = 2;
constexpr int32_t kRailNode = 8;
constexpr int32_t kBumperCircle = 13; // a circle base
constexpr int32_t kDestructible = 14;  // a circle base
constexpr int32_t kTriggerArea = 20;
constexpr int32_t kTriggerLine = 21;
constexpr int32_t kCourseCorrect = 27;
constexpr int32_t kFlipper = 31; // an oriented point
constexpr int32_t kButton = 46;  // a child
constexpr int32_t kObjective = 52; // a box with the no-snap flag
constexpr int32_t kCollisionAvoidance = 53;
constexpr int32_t kMapArea = 101;
constexpr int32_t kCircleDynamics = 131;
constexpr int32_t kPlainBox = 95; // area_no_change_level: a plain box that snaps
constexpr int32_t kBall = 151;
// Pi times 1,000,000, rounded. The same scale gives 1570796 for the quarter turn, and multiplying
// by 0.000001 leads back to radians.
constexpr int32_t kHalfTurn = 3141593;
constexpr int32_t kQuarterTurn = 1570796;

// A plain circle base, as several kinds take it over unchanged.
class CPlainCircle : public CObject_CircleBase
{
public:
  // The kind number is borrowed from a registered circle-base kind, while the methods stay those
  // of CObject_CircleBase.
  CPlainCircle() { m_iKind = kDestructible; }
};

// A line kind that keeps what it was told.
class CRecordingLine : public CObject_LineBase
{
public:
  void OnLineCrossed(CObject* other, int32_t side) override { m_lCrossings.emplace_back(other, side); }
  // Crossings are kept in call order. The object pointers are not owned and are only compared with
  // the address of a body that is still alive.
  std::vector<std::pair<CObject*, int32_t>> m_lCrossings;
};

// A kind with one course correction, as the flippers and triggers embed it.
class CObject_Corrected : public CObject
{
public:
  // Group is a kind without a position row, which is why the row list expected later goes straight
  // from "id" to "correct_pos".
  CObject_Corrected() { m_iKind = ObjectKind_Group; }
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    m_Correction.Serialize(s);
    // The same four keys are used a second time with "_1" added, so both corrections can live in
    // one object without their keys clashing.
    m_Side.SerializeSide(s, "1");
  }
  CCourseCorrection m_Correction;
  CCourseCorrection m_Side;
};

class ObjectShapesTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetServicesForTest();
    m_Level.m_iActivityState = 9;
    // Without gravity a moving body keeps the velocity a test gave it, which the crossing tests
    // rely on when they compare speeds at the end.
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  }
  void TearDown() override
  {
    // The flags are looked up by contact, so they are emptied before the level and its world go
    // away with the fixture, after this method returns.
    m_Level.m_ContactFlags.ClearAll();
    ResetServicesForTest();
  }

  // The object has its kind's defaults plus an id and a position; Reset and Create are left to the
  // caller. The level's list shares ownership, and lookups by id depend on the object being in it.
  std::shared_ptr<CObject> Make(int32_t kind, int32_t id, int32_t x = 0, int32_t y = 0)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kind, &m_Level);
    object->m_iId = id;
    object->m_iX = x;
    object->m_iY = y;
    m_Level.m_lObjects.push_back(object);
    return object;
  }
  std::shared_ptr<CObject> FromJson(const char* json)
  {
    rapidjson::Document document;
    EXPECT_TRUE(JsonParseText(document, json, strlen(json))) << json;
    std::shared_ptr<CObject> object = CreateObjectFromJson(document, &m_Level, false);
    // An object that could not be created is returned as null and not listed, so callers assert on
    // the result before using it.
    if (object)
      m_Level.m_lObjects.push_back(object);
    return object;
  }
  template <typename T>
  T* As(const std::shared_ptr<CObject>& object)
  {
    // A wrong type is recorded as a failure and comes back as null. Callers use the pointer
    // without a check, so the kind they made must really derive from T.
    T* typed = dynamic_cast<T*>(object.get());
    EXPECT_NE(typed, nullptr);
    return typed;
  }
  // x and y are an offset in screen pixels and z is the zoom. A world point p lands at p * zoom -
  // offset: 100 with zoom 2 and offset 50 is drawn at 150.
  void SetCamera(float x, float y, float zoom) { GetGameState().m_Camera.m_View = CVector3{x, y, zoom}; }

  CLevel m_Level;
};

void ExpectNear(const CVector2& actual, const CVector2& expected, float tolerance = 0.01f)
{
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
}
} // namespace

TEST_F(ObjectShapesTest, ShapeBodiesAreStaticWithTheirCategoryAndMask)
{
  struct Case
  {
    const char* name;
    int32_t kind;
    const char* json;
    bool circleBase; // its kinds create through CreateStaticBody
    int32_t radius;  // for the circle base, which the kinds serialise
    bool noContact;
    bool hasBody;
    uint16_t category;
    uint16_t mask;
  };
  // Circles and lines differ in both category and mask. The two ways of being without contacts
  // differ as well: "disabled_phys" on a circle gives no body at all, while the runtime flag on a
  // circle base keeps the body and sets its mask to 0.
  const Case cases[] = {
    {"circle", kCircle, R"({"type":"circle","pos":"100,50","radius":30})", false, 0, false, true, 0x0004, 0x7C83},
    {"circle without physics", kCircle, R"({"type":"circle","pos":"100,50","disabled_phys":1})", false, 0, false, false,
     0, 0},
    {"collision avoidance", kCollisionAvoidance, R"({"type":"collision_avoidance","pos":"100,50"})", false, 0, false,
     true, 0x0004, 0x7C83},
    {"circle base", kBumperCircle, R"({"type":"circle_bumper","pos":"100,50"})", true, 40, false, true, 0x0004,
     0x7C83},
    {"circle base without contacts", kBumperCircle, R"({"type":"circle_bumper","pos":"100,50"})", true, 40, true, true,
     0x0004, 0},
    {"course correct line", kCourseCorrect, R"({"type":"trigger_course_correct","pos":"100,50","size":"60,32"})",
     false, 0, false, true, 0x0008, 0x0003},
    {"line trigger", kTriggerLine, R"({"type":"trigger_line","pos":"100,50","size":"60,32","angle":785398})", false,
     0, false, true, 0x0008, 0x0003},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::shared_ptr<CObject> object = FromJson(c.json);
    ASSERT_NE(object, nullptr);
    object->Reset();
    // Set after Reset, so that it holds whatever Reset does to the runtime flags, and before the
    // body is made, because the fixture's mask has to reflect it.
    if (c.noContact)
      object->m_uRuntimeFlags |= kObjectFlagNoContact;
    if (c.circleBase)
    {
      CObject_CircleBase* circle = As<CObject_CircleBase>(object);
      circle->m_iRadius = c.radius;
      circle->CreateStaticBody();
    }
    else
      object->Create();
    if (!c.hasBody)
    {
      EXPECT_EQ(object->m_pBody, nullptr);
      // The remaining checks dereference the body, so rows that expect none stop here.
      continue;
    }
    b2Body* body = object->m_pBody;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetWorld(), m_Level.m_pWorld.get());
    EXPECT_EQ(body->GetType(), b2_staticBody);
    // The position "100,50" in pixels is (1.0, 0.5) in metres.
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(body->GetPosition().y, 0.5f, 1e-5f);
    // This holds for the line trigger with an angle of 785398 too: the turn goes into the
    // fixture's corner points, and the body itself is not rotated.
    EXPECT_EQ(body->GetAngle(), 0.0f);
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.2f);
    EXPECT_EQ(body->GetUserData().pointer, reinterpret_cast<uintptr_t>(object.get())) << "the listener's way back";
    int fixtures = 0;
    for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext(), ++fixtures)
    {
      EXPECT_FALSE(fixture->IsSensor()) << "sensors get no PreSolve";
      EXPECT_FLOAT_EQ(fixture->GetFriction(), 0.3f);
      EXPECT_FLOAT_EQ(fixture->GetRestitution(), 0.2f);
      EXPECT_FLOAT_EQ(fixture->GetDensity(), 1.0f);
      EXPECT_EQ(fixture->GetFilterData().categoryBits, c.category);
      EXPECT_EQ(fixture->GetFilterData().maskBits, c.mask);
      // With group 0 Box2D decides on a collision by category and mask alone.
      EXPECT_EQ(fixture->GetFilterData().groupIndex, 0);
    }
    // Counting the fixtures keeps a body without any from passing, as the loop above would then
    // check nothing.
    EXPECT_EQ(fixtures, 1);
  }
}

TEST_F(ObjectShapesTest, CircleBodiesTakeTheRadiusAndLineBodiesAreAnEightPixelQuadAlongTheLine)
{
  std::shared_ptr<CObject> circle = FromJson(R"({"type":"circle","pos":"-40,20","radius":30})");
  ASSERT_NE(circle, nullptr);
  circle->Reset();
  circle->Create();
  ASSERT_NE(circle->m_pBody, nullptr);
  const b2Shape* shape = circle->m_pBody->GetFixtureList()->GetShape();
  ASSERT_EQ(shape->GetType(), b2Shape::e_circle);
  EXPECT_FLOAT_EQ(shape->m_radius, 0.3f);
  // The shape's centre is taken through the body's transform, so the check holds whether the
  // offset sits in the body or in the shape. Here x = -40 pixels is -0.4 metres.
  EXPECT_NEAR(circle->m_pBody->GetWorldPoint(static_cast<const b2CircleShape*>(shape)->m_p).x, -0.4f, 1e-5f);

  // A quarter turn: the line runs down from end A below to end B above.
  struct Case
  {
    int32_t angle;
    CVector2 corners[4]; // A + 4n, A - 4n, B - 4n, B + 4n with n = (sin, -cos)
  };
  // With angle 0, end A is (100 + 60, 50) and n is (0, -1), so the first corner is (160, 46).
  // After a quarter turn A is (100, 110) and n is (1, 0), which gives (104, 110).
  const Case cases[] = {
    {0, {{160, 46}, {160, 54}, {40, 54}, {40, 46}}},
    {kQuarterTurn, {{104, 110}, {96, 110}, {96, -10}, {104, -10}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.angle);
    std::shared_ptr<CObject> object = Make(kCourseCorrect, 5, 100, 50);
    auto* line = As<CObject_LineBase>(object);
    // The 60 is the half length and stays. The 40 is there to be overwritten: Create replaces it
    // with 8.
    line->m_HalfSize = CIntPair{60, 40};
    line->m_iAngle = c.angle;
    line->Reset();
    line->Create();
    EXPECT_EQ(line->m_HalfSize.y, 8) << "the half thickness is set to the body's";
    ASSERT_NE(line->m_pBody, nullptr);
    const b2Shape* quad = line->m_pBody->GetFixtureList()->GetShape();
    ASSERT_EQ(quad->GetType(), b2Shape::e_polygon);
    const auto* polygon = static_cast<const b2PolygonShape*>(quad);
    ASSERT_EQ(polygon->m_count, 4);
    for (int i = 0; i < 4; ++i)
    {
      const b2Vec2 world = line->m_pBody->GetWorldPoint(polygon->m_vertices[i]);
      ExpectNear(CVector2{world.x * 100.0f, world.y * 100.0f}, c.corners[i], 0.01f);
    }
  }
}

TEST_F(ObjectShapesTest, BoxCornersTurnAboutThePosition)
{
  struct Case
  {
    int32_t angle;
    CIntPair halfSize;
    CIntPoint position;
    CVector2 corners[4];
  };
  // Corners run from the top left clockwise as seen with y pointing down. For the quarter turn the
  // offset (-30, -10) becomes (10, -30), and adding the position (10, 20) gives (20, -10). The
  // 523599 row is a turn of 30 degrees.
  const Case cases[] = {
    {0, {30, 10}, {10, 20}, {{-20, 10}, {40, 10}, {40, 30}, {-20, 30}}},
    {kQuarterTurn, {30, 10}, {10, 20}, {{20, -10}, {20, 50}, {0, 50}, {0, -10}}},
    {523599, {40, 20}, {0, 0}, {{-24.641f, -37.3205f}, {44.641f, 2.6795f}, {24.641f, 37.3205f}, {-44.641f, -2.6795f}}},
    {kHalfTurn, {40, 20}, {-5, 7}, {{35, 27}, {-45, 27}, {-45, -13}, {35, -13}}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.angle);
    std::shared_ptr<CObject> object = Make(kPlainBox, 1, c.position.x, c.position.y);
    auto* box = As<CObject_Box>(object);
    box->m_HalfSize = c.halfSize;
    box->m_iAngle = c.angle;
    CVector2 corners[4];
    ASSERT_EQ(box->GetCorners(corners), 4);
    for (int k = 0; k < 4; ++k)
    {
      SCOPED_TRACE(k);
      ExpectNear(corners[k], c.corners[k], 0.001f);
    }
  }
}

TEST_F(ObjectShapesTest, BoxVisibilityFollowsTheTurnedCorners)
{
  // Turned by a quarter, a box of half size 30 x 10 at (10, 20) spans x 0-20, y -10-50.
  std::shared_ptr<CObject> object = Make(kPlainBox, 1, 10, 20);
  auto* box = As<CObject_Box>(object);
  box->m_HalfSize = CIntPair{30, 10};
  box->m_iAngle = kQuarterTurn;
  CDrawContext context;
  context.m_uCategoryMask = kObjectCategory_Cameras;
  struct Case
  {
    CFloatRect view;
    bool visible;
  };
  // The views end half a pixel to either side of an edge. A view starting at x = 20.5 misses the
  // turned box, which ends at 20, and one starting at 19.5 still meets it.
  const Case cases[] = {
    {{20.5f, -100, 100, 100}, false}, // unturned it would reach x = 40
    {{19.5f, -100, 100, 100}, true},
    {{-100, 50.5f, 100, 100}, false},
    {{-100, 49.5f, 100, 100}, true},
    {{-100, -100, 100, -10.5f}, false},
    {{-100, -100, -0.5f, 100}, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.view.left);
    context.m_ViewRect = c.view;
    EXPECT_EQ(box->IsVisible(context), c.visible);
  }
  // This view covers part of the box, so only the category mask can make the next check false.
  context.m_ViewRect = CFloatRect{-100, -100, 100, 100};
  context.m_uCategoryMask = kObjectCategory_Logic;
  EXPECT_FALSE(box->IsVisible(context)) << "the view filter comes first";
}

TEST_F(ObjectShapesTest, BoxHitTestsTheOutlineWithinSixScreenPixels)
{
  std::shared_ptr<CObject> object = Make(kPlainBox, 1, 0, 0);
  auto* box = As<CObject_Box>(object);
  box->m_HalfSize = CIntPair{50, 30};
  struct Case
  {
    int32_t angle;
    float zoom;
    CVector2 point;
    bool hit;
  };
  // The six pixels are measured on the screen, so the reach in world units is 6 / zoom: 3 at zoom
  // 2 (52.9 hits, 53.1 does not) and 12 at zoom 0.5. The middle of the box is no hit. After a
  // quarter turn the side edge lies at x = 30, so 35 hits and 50 does not.
  const Case cases[] = {
    {0, 1.0f, {50, 0}, true},      {0, 1.0f, {55.9f, 0}, true},  {0, 1.0f, {56.1f, 0}, false},
    {0, 1.0f, {44.1f, 0}, true},   {0, 1.0f, {0, 0}, false},     {0, 1.0f, {0, -35.5f}, true},
    {0, 2.0f, {52.9f, 0}, true},   {0, 2.0f, {53.1f, 0}, false}, {0, 0.5f, {61.9f, 0}, true},
    {kQuarterTurn, 1.0f, {35, 0}, true}, {kQuarterTurn, 1.0f, {50, 0}, false},
    {kQuarterTurn, 1.0f, {0, 48}, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.angle << " zoom " << c.zoom << " at " << c.point.x << "," << c.point.y);
    box->m_iAngle = c.angle;
    SetCamera(0.0f, 0.0f, c.zoom);
    EXPECT_EQ(box->EditHitTest(c.point), c.hit);
    // For a box both tests must agree, since its interior does not count as a hit in either.
    EXPECT_EQ(box->EditHitOutline(c.point), c.hit);
  }
}

TEST_F(ObjectShapesTest, BoxOutlinePointIsTheMiddleOfTheEdgeTheRayLeavesThrough)
{
  std::shared_ptr<CObject> object = Make(kPlainBox, 1, 10, 20);
  auto* box = As<CObject_Box>(object);
  box->m_HalfSize = CIntPair{30, 10};
  struct Case
  {
    int32_t angle;
    CVector2 direction;
    int32_t x, y;
  };
  // The direction need not have length 1, as {0, -3} shows. {-1, 0.1} would leave the left edge at
  // y = 23, but the result is the middle of that edge, (-20, 20).
  const Case cases[] = {
    {0, {1, 0}, 40, 20},          {0, {0, -3}, 10, 10}, {0, {-1, 0.1f}, -20, 20},
    {kQuarterTurn, {1, 0}, 20, 20}, {kQuarterTurn, {0, 1}, 10, 50},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.angle << " towards " << c.direction.x << "," << c.direction.y);
    box->m_iAngle = c.angle;
    const CIntPoint point = box->GetEditOutlinePoint(c.direction);
    EXPECT_EQ(point.x, c.x);
    EXPECT_EQ(point.y, c.y);
  }
}

TEST_F(ObjectShapesTest, BoxSnapsItsLeftAndBottomEdgesAndKeepsAtLeastThirtyTwo)
{
  // Both are boxes; the difference is the no-snap flag that comes with the kind of the second one.
  std::shared_ptr<CObject> snapping = Make(kPlainBox, 1);
  std::shared_ptr<CObject> free = Make(kObjective, 2);
  struct PositionCase
  {
    bool noSnap;
    CIntPair halfSize;
    CIntPoint position;
    int32_t grid;
    CIntPoint expected;
  };
  // The edges are put on the grid, not the centre. With half size 40 x 24 at (100, 100) the left
  // edge 60 goes to 64 and the bottom edge 124 to 128, so the centre becomes (104, 104). For (-50,
  // -10) the edges -90 and 14 go to -96 and 0, giving (-56, -24).
  const PositionCase positions[] = {
    {false, {40, 24}, {100, 100}, 32, {104, 104}},
    {false, {40, 24}, {-50, -10}, 32, {-56, -24}},
    {false, {32, 32}, {15, -17}, 32, {0, -32}},
    {false, {40, 24}, {100, 100}, 8, {104, 104}},
    {true, {40, 24}, {101, 99}, 32, {101, 99}},
  };
  for (const PositionCase& c : positions)
  {
    SCOPED_TRACE(testing::Message() << c.position.x << "," << c.position.y << " grid " << c.grid);
    auto* box = As<CObject_Box>(c.noSnap ? free : snapping);
    box->m_HalfSize = c.halfSize;
    const CIntPoint snapped = box->SnapEditPosition(c.position, c.grid);
    EXPECT_EQ(snapped.x, c.expected.x);
    EXPECT_EQ(snapped.y, c.expected.y);
  }
  struct SizeCase
  {
    bool noSnap;
    CIntPair size;
    int32_t grid;
    CIntPair expected;
  };
  // Each half size goes to the nearest multiple of the grid and is then raised to at least 32: 50
  // becomes 64 and -80 becomes 32. The minimum wins over the grid, so 10 on a grid of 64 gives 32.
  // A no-snap box skips the rounding but keeps the minimum, as {10, 40} to {32, 40} shows.
  const SizeCase sizes[] = {
    {false, {10, 10}, 8, {32, 32}},   {false, {10, 10}, 32, {32, 32}}, {false, {10, 10}, 64, {32, 32}},
    {false, {50, 70}, 32, {64, 64}},  {false, {100, 33}, 16, {96, 32}}, {false, {-80, 40}, 32, {32, 32}},
    {true, {50, 70}, 32, {50, 70}},   {true, {10, 40}, 32, {32, 40}},  {true, {10, 10}, 8, {32, 32}},
  };
  for (const SizeCase& c : sizes)
  {
    SCOPED_TRACE(testing::Message() << c.size.x << "," << c.size.y << " grid " << c.grid << " no-snap " << c.noSnap);
    const CIntPair snapped = (c.noSnap ? free : snapping)->SnapEditSize(c.size, c.grid);
    EXPECT_EQ(snapped.x, c.expected.x);
    EXPECT_EQ(snapped.y, c.expected.y);
  }
}

TEST_F(ObjectShapesTest, BoxRotateHandleSitsBeyondATopCornerOnTheScreen)
{
  std::shared_ptr<CObject> object = Make(kPlainBox, 1, 100, 100);
  auto* box = As<CObject_Box>(object);
  box->m_HalfSize = CIntPair{32, 16};
  struct Case
  {
    int32_t angle;
    CVector3 camera;
    int32_t handleKind;
    CVector2 expected;
  };
  // The handle lies 21 screen pixels beyond the corner on both box axes, and this gap does not
  // grow with the zoom. In the first row the top right corner (132, 84) gives (153, 63). After a
  // quarter turn that corner is at (116, 132) and the gap turns with it, giving (137, 153).
  const Case cases[] = {
    {0, {0, 0, 1}, 0, {153, 63}},
    {0, {0, 0, 1}, kEditHandleTopLeftRotate, {47, 63}},
    {0, {50, 20, 2}, 0, {150 + 64 + 21, 180 - 32 - 21}},
    {kQuarterTurn, {0, 0, 1}, 0, {137, 153}},
    {kQuarterTurn, {0, 0, 1}, kEditHandleTopLeftRotate, {137, 47}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.angle << " kind " << c.handleKind);
    box->m_iAngle = c.angle;
    SetCamera(c.camera.x, c.camera.y, c.camera.z);
    const CBodyTransform handle = box->GetRotateHandleFor(c.handleKind);
    ExpectNear(handle.m_Position, c.expected, 1e-4f);
    EXPECT_FLOAT_EQ(handle.m_fAngle, static_cast<float>(c.angle) * 0.000001f);
  }
  box->m_iAngle = 0;
  SetCamera(0, 0, 1);
  // Without a handle kind the result is the one for kind 0, the top right corner.
  ExpectNear(box->GetRotateHandle().m_Position, CVector2{153, 63});
}

TEST_F(ObjectShapesTest, LineHitTestsTheSegmentAndSnapsItsLength)
{
  std::shared_ptr<CObject> object = Make(kTriggerLine, 1, 0, 0);
  auto* line = As<CObject_LineBase>(object);
  line->m_HalfSize = CIntPair{100, 8};
  struct HitCase
  {
    int32_t angle;
    float zoom;
    CVector2 point;
    bool hit;
  };
  // The reach is 8 screen pixels around the segment, so at zoom 2 it is 4 world units. It extends
  // past the ends too: with a half length of 100, x = 107.9 still hits.
  const HitCase hits[] = {
    {0, 1.0f, {50, 7.9f}, true},     {0, 1.0f, {50, 8.1f}, false},  {0, 1.0f, {107.9f, 0}, true},
    {0, 1.0f, {108.1f, 0}, false},   {0, 2.0f, {0, 3.9f}, true},    {0, 2.0f, {0, 4.1f}, false},
    {kQuarterTurn, 1.0f, {0, 100}, true}, {kQuarterTurn, 1.0f, {100, 0}, false},
  };
  for (const HitCase& c : hits)
  {
    SCOPED_TRACE(testing::Message() << c.angle << " zoom " << c.zoom << " at " << c.point.x << "," << c.point.y);
    line->m_iAngle = c.angle;
    SetCamera(0, 0, c.zoom);
    EXPECT_EQ(line->EditHitTest(c.point), c.hit);
  }
  struct SizeCase
  {
    CIntPair size;
    int32_t grid;
    CIntPair expected;
  };
  // Only the length follows the grid, with a minimum of 32; the second value comes out as 16
  // whatever was asked for. 47 on a grid of 32 goes down to 32, and 100 on a grid of 8 is halfway
  // and goes up to 104.
  const SizeCase sizes[] = {
    {{50, 3}, 32, {64, 16}}, {{10, 40}, 32, {32, 16}}, {{47, 16}, 32, {32, 16}}, {{100, 100}, 8, {104, 16}}};
  for (const SizeCase& c : sizes)
  {
    const CIntPair snapped = line->SnapEditSize(c.size, c.grid);
    EXPECT_EQ(snapped.x, c.expected.x) << c.size.x;
    EXPECT_EQ(snapped.y, c.expected.y) << c.size.x;
  }
  // Ends and the box operations a line keeps.
  line->m_iAngle = kQuarterTurn;
  line->m_iX = 10;
  CVector2 a, b;
  line->GetEnds(a, b);
  // End A is the position plus the half length along the angle, and B is the opposite end. A
  // quarter turn points down the screen, so A is at y = 100.
  ExpectNear(a, CVector2{10, 100});
  ExpectNear(b, CVector2{10, -100});
  line->m_HalfSize = CIntPair{40, 24};
  SetCamera(0, 0, 1);
  // The same numbers as in the box test give the same answer: a line snaps its position by the
  // edges of its box, not by its ends.
  const CIntPoint snapped = line->SnapEditPosition(CIntPoint{100, 100}, 32);
  EXPECT_EQ(snapped.x, 104);
  EXPECT_EQ(snapped.y, 104);
}

TEST_F(ObjectShapesTest, LineVisibilityGrowsTheEndsByThirtyTwo)
{
  std::shared_ptr<CObject> object = Make(kTriggerLine, 1, 0, 0);
  auto* line = As<CObject_LineBase>(object);
  line->m_HalfSize = CIntPair{100, 8};
  CDrawContext context;
  context.m_uCategoryMask = kObjectCategory_Logic;
  // The ends at x = -100 and 100 are widened by 32, so the limit is 132: a view from 131.5 sees
  // the line and one from 132.5 does not. Across the line the same 32 applies around y = 0.
  const struct
  {
    CFloatRect view;
    bool visible;
  } cases[] = {
    {{131.5f, -10, 300, 10}, true},
    {{132.5f, -10, 300, 10}, false},
    {{-10, 31.5f, 10, 100}, true},
    {{-10, 32.5f, 10, 100}, false},
    {{-300, -100, -132.5f, 100}, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.view.left);
    context.m_ViewRect = c.view;
    EXPECT_EQ(line->IsVisible(context), c.visible);
  }
}

namespace
{
// A ball-like object: a dynamic circle of 10 pixels that the world moves.
class CMovingBody : public CObject
{
public:
  void Place(b2World* world, const CVector2& position, const CVector2& velocity)
  {
    CBox2DParams params;
    // 2 is Box2D's b2_dynamicBody. The lines are static, and Box2D makes contacts only when at
    // least one of the two bodies is dynamic.
    params.m_iBodyType = 2;
    params.m_fDensity = 1.0f;
    m_pBody = CreateCircleBody(world, position, 10.0f, params);
    // The body has to point back to its object, because a contact listener is given bodies and
    // must find the objects from them. The velocity is set last, as it needs the body.
    SetBodyObject(m_pBody, this);
    SetBodyVelocity(velocity, 0.0f);
  }
  float Y() const { return m_pBody->GetPosition().y * kPixelsPerMetre; }
};
} // namespace

TEST_F(ObjectShapesTest, LineReportsEachCrossingWithTheSideTheBodyCameTo)
{
  // The level receives the world's contact callbacks and turns them into OnLineCrossed calls.
  // Without it the line would record nothing.
  m_Level.m_pWorld->SetContactListener(&m_Level);
  struct Case
  {
    const char* name;
    int32_t angle;
    CVector2 start;
    CVector2 velocity;
    // Reverse the velocity once the body's y passes this (towards its motion).
    float turnAt;
    std::vector<int32_t> sides;
  };
  // Going down through an unturned line ends on side 0, going up ends on side 1, and a half turn
  // swaps the two. The ball's radius of 10 and the line's 4 make them touch 14 pixels apart, so
  // turning at y = -8 touches without crossing, while turning at 3 reports two crossings in one
  // touch. At x = 130 the ball passes beyond the end at 100.
  const Case cases[] = {
    {"down through", 0, {0, -60}, {0, 300}, NAN, {0}},
    {"up through", 0, {0, 60}, {0, -300}, NAN, {1}},
    {"down, back up before leaving", 0, {0, -40}, {0, 120}, 3.0f, {0, 1}},
    {"up, back down before leaving", 0, {0, 40}, {0, -120}, -3.0f, {1, 0}},
    {"touch without crossing", 0, {0, -40}, {0, 120}, -8.0f, {}},
    {"turned line, right to left", kHalfTurn, {0, 60}, {0, -300}, NAN, {0}},
    {"past the end", 0, {130, -60}, {0, 300}, NAN, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Line and ball are locals and not in the level's list, so their fields are set by hand and
    // their bodies are destroyed by hand at the end of the row.
    CRecordingLine line;
    line.m_iKind = kTriggerLine;
    line.m_iId = 1;
    line.m_pLevel = &m_Level;
    line.m_HalfSize = CIntPair{100, 32};
    line.m_iAngle = c.angle;
    line.Create();
    ASSERT_NE(line.m_pBody, nullptr);
    CMovingBody ball;
    ball.m_iKind = kBall;
    ball.m_iId = 2;
    ball.m_pLevel = &m_Level;
    ball.Place(m_Level.m_pWorld.get(), c.start, c.velocity);
    // NAN marks a row without a turn. Such a row counts as turned from the start, which also lets
    // the assertion after the loop hold.
    bool turned = std::isnan(c.turnAt);
    // 120 steps are two seconds, enough at 120 pixels a second to reach the turning point, come
    // back and leave the line again.
    for (int step = 0; step < 120; ++step)
    {
      m_Level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
      // Compares in the direction of the starting motion: a ball moving down has passed once its y
      // is greater than turnAt, one moving up once it is smaller.
      const bool passed = c.velocity.y > 0 ? ball.Y() > c.turnAt : ball.Y() < c.turnAt;
      if (!turned && passed)
      {
        ball.SetBodyVelocity(CVector2{-c.velocity.x, -c.velocity.y}, 0.0f);
        turned = true;
      }
    }
    ASSERT_TRUE(turned);
    ASSERT_EQ(line.m_lCrossings.size(), c.sides.size());
    for (size_t i = 0; i < c.sides.size(); ++i)
    {
      EXPECT_EQ(line.m_lCrossings[i].first, &ball);
      EXPECT_EQ(line.m_lCrossings[i].second, c.sides[i]) << "crossing " << i;
    }
    // Nothing bounced: the body keeps its speed, and the contact's flags are gone.
    const b2Vec2 velocity = ball.m_pBody->GetLinearVelocity();
    // Velocity is reversed only by the test itself, so a row with a turn must end with the
    // opposite sign and the same size.
    const float expected = std::isnan(c.turnAt) ? c.velocity.y : -c.velocity.y;
    EXPECT_NEAR(velocity.y * kPixelsPerMetre, expected, 0.5f);
    EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);
    // The bodies hold pointers to the two locals, so they must leave the world before the row
    // ends; the next row would otherwise meet them as well.
    m_Level.m_pWorld->DestroyBody(ball.m_pBody);
    m_Level.m_pWorld->DestroyBody(line.m_pBody);
  }
  m_Level.m_pWorld->SetContactListener(nullptr);
}

TEST_F(ObjectShapesTest, LineRecordsTheSideOnTheContactWhileTouching)
{
  m_Level.m_pWorld->SetContactListener(&m_Level);
  CRecordingLine line;
  line.m_iKind = kTriggerLine;
  line.m_pLevel = &m_Level;
  line.m_HalfSize = CIntPair{100, 8};
  line.Create();
  CMovingBody ball;
  ball.m_pLevel = &m_Level;
  // At a distance of 10 the ball already touches the line. One step at 60 pixels a second moves it
  // 1 pixel, so it is still above when the mark is first looked at.
  ball.Place(m_Level.m_pWorld.get(), CVector2{0, -10}, CVector2{0, 60});
  m_Level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  b2ContactEdge* edge = line.m_pBody->GetContactList();
  ASSERT_NE(edge, nullptr);
  ASSERT_TRUE(edge->contact->IsTouching());
  // The first look at a touch only stores the side. A crossing is reported when a later look finds
  // the other side, which is why a touch that turns back early records none.
  EXPECT_EQ(m_Level.m_ContactFlags.Get(edge->contact), kContactFlag_SideA) << "above the line is side 1";
  // Box2D enables a contact again before each step, so it has to be disabled in every step for the
  // ball to pass through without a bounce.
  EXPECT_FALSE(edge->contact->IsEnabled()) << "disabled for this step";
  // From y = -9 at 1 pixel a step the ball needs about 11 steps to reach 2. The limit of 20 keeps
  // a stuck ball from looping forever.
  for (int step = 0; step < 20 && ball.Y() < 2.0f; ++step)
    m_Level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  edge = line.m_pBody->GetContactList();
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(m_Level.m_ContactFlags.Get(edge->contact), kContactFlag_SideB);
  ASSERT_EQ(line.m_lCrossings.size(), 1u);
  // While the touch is marked disabled the level tells the line nothing,
  // and the side bits keep the mark company.
  m_Level.m_ContactFlags.Set(edge->contact, kContactFlag_DisabledForTouch);
  ball.SetBodyVelocity(CVector2{0, -60}, 0.0f);
  for (int step = 0; step < 20 && ball.Y() > -2.0f; ++step)
    m_Level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
  // The ball is above the line again, but the stored side is still B: while the touch is disabled
  // neither the mark nor the crossings change.
  EXPECT_EQ(m_Level.m_ContactFlags.Get(edge->contact), kContactFlag_SideB | kContactFlag_DisabledForTouch);
  EXPECT_EQ(line.m_lCrossings.size(), 1u);
  // The end of the touch looks once more: the body left on side 1.
  m_Level.m_pWorld->DestroyBody(ball.m_pBody);
  ASSERT_EQ(line.m_lCrossings.size(), 2u);
  EXPECT_EQ(line.m_lCrossings[1].second, 1);
  EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);
  m_Level.m_pWorld->DestroyBody(line.m_pBody);
  m_Level.m_pWorld->SetContactListener(nullptr);
}

TEST_F(ObjectShapesTest, CircleKeysReadAndWriteWithTheirDefaults)
{
  std::shared_ptr<CObject> object =
    FromJson(R"({"type":"circle","id":4,"pos":"10,-20","radius":30,"hard":1,"disabled_phys":1})");
  ASSERT_NE(object, nullptr);
  auto* circle = As<CObject_Circle>(object);
  EXPECT_EQ(circle->m_iRadius, 30);
  EXPECT_EQ(circle->m_bHard, 1);
  EXPECT_EQ(circle->m_iInitialNoContact, 1);
  circle->Reset();
  EXPECT_NE(circle->m_uRuntimeFlags & kObjectFlagNoContact, 0u) << "disabled_phys is the initial no-contact flag";
  EXPECT_EQ(ObjectJsonText(*circle),
            "{\n    \"type\": \"circle\",\n    \"id\": 4,\n    \"pos\": \"10,-20\",\n    \"radius\": 30,\n"
            "    \"hard\": 1,\n    \"disabled_phys\": 1\n}");
  // The default radius of 24 is left out when writing, so an untouched circle shows only its type
  // and id.
  std::shared_ptr<CObject> plain = Make(kCircle, 5);
  EXPECT_EQ(As<CObject_Circle>(plain)->m_iRadius, 24);
  EXPECT_EQ(ObjectJsonText(*plain), "{\n    \"type\": \"circle\",\n    \"id\": 5\n}");

  CSerializer list;
  list.m_iMode = CSerializer::Mode_PropertyList;
  list.m_pTargetObject = circle;
  circle->Serialize(list);
  // The rows are id, pos, radius, hard and disabled_phys, in the order in which Serialize visits
  // them. The indices below depend on that order.
  ASSERT_EQ(list.m_lProperties.size(), 5u);
  EXPECT_EQ(list.m_lProperties[2].m_sKey, "radius");
  EXPECT_EQ(list.m_lProperties[2].m_sDefault, "24");
  EXPECT_EQ(list.m_lProperties[3].m_sKey, "hard");
  EXPECT_EQ(list.m_lProperties[3].m_iStoredWidth, 1);
  EXPECT_EQ(list.m_lProperties[4].m_sKey, "disabled_phys");
  EXPECT_EQ(list.m_lProperties[4].m_iKind, PropertyKind_Check);
}

TEST_F(ObjectShapesTest, BoxKeysReadAndWriteWithTheirDefaults)
{
  // 7000000 millionths of a radian is a little more than one turn, so reading has to take one full
  // turn off.
  std::shared_ptr<CObject> object = FromJson(R"({"type":"area_no_change_level","pos":"1,2","size":"64,48","angle":7000000})");
  ASSERT_NE(object, nullptr);
  auto* box = As<CObject_Box>(object);
  EXPECT_EQ(box->m_HalfSize.x, 64);
  EXPECT_EQ(box->m_HalfSize.y, 48);
  EXPECT_EQ(box->m_iAngle, 7000000 - CSerializer::kFullTurn) << "angles are read into one turn";
  std::shared_ptr<CObject> plain = Make(kTriggerArea, 3);
  EXPECT_EQ(As<CObject_Box>(plain)->m_HalfSize.x, 32);
  EXPECT_EQ(As<CObject_Box>(plain)->m_HalfSize.y, 32);
  EXPECT_EQ(ObjectJsonText(*plain), "{\n    \"type\": \"trigger_area\",\n    \"id\": 3\n}");
  // An angle of 0 is the default and is not written. The id is missing from the expected text for
  // the same reason.
  box->m_iAngle = 0;
  EXPECT_EQ(ObjectJsonText(*box), "{\n    \"type\": \"area_no_change_level\",\n    \"pos\": \"1,2\",\n    \"size\": \"64,48\"\n}");

  // The binary cache reads back what it wrote.
  box->m_iAngle = 1234;
  const CByteStream stream = WriteObjectBinary(*box);
  // The copy is made with the same id and kind but default size and angle, so the values checked
  // below can only come from the stream.
  std::shared_ptr<CObject> copy = Make(kPlainBox, 0);
  EXPECT_EQ(ReadObjectBinary(*copy, stream.Data(), stream.Cursor()), stream.Cursor());
  EXPECT_EQ(As<CObject_Box>(copy)->m_HalfSize.y, 48);
  EXPECT_EQ(As<CObject_Box>(copy)->m_iAngle, 1234);
}

TEST_F(ObjectShapesTest, CircleShapesHitAndPlaceTheirHandles)
{
  std::shared_ptr<CObject> object = Make(kCircle, 1, 40, 30);
  // A plain circle base (the circle bumper and the destructible see wider areas).
  auto base = std::make_shared<CPlainCircle>();
  base->m_iId = 2;
  base->m_iX = 40;
  base->m_iY = 30;
  base->m_iRadius = 24;
  // The registered circle and the plain base share no code by necessity, so each is put through
  // the same checks to keep their answers equal.
  for (CObject* circle : {object.get(), static_cast<CObject*>(base.get())})
  {
    SCOPED_TRACE(circle->m_iKind);
    EXPECT_TRUE(circle->EditHitTest(CVector2{63.9f, 30}));
    // The edge itself is outside: x = 64 is exactly 24 from the centre at 40. The point (57, 47)
    // is about 24.04 away and shows that the test uses the distance, not the surrounding square.
    EXPECT_FALSE(circle->EditHitTest(CVector2{64.0f, 30}));
    EXPECT_FALSE(circle->EditHitTest(CVector2{57, 47}));
    // The direction is scaled to the radius: (3, 4) has length 5, so the offset is (3, 4) * 24 / 5
    // = (14.4, 19.2).
    const CIntPoint outline = circle->GetEditOutlinePoint(CVector2{3, 4});
    EXPECT_EQ(outline.x, 54); // 40 + 14.4
    EXPECT_EQ(outline.y, 49); // 30 + 19.2
    const CIntPoint left = circle->GetEditOutlinePoint(CVector2{-1, 0});
    EXPECT_EQ(left.x, 16);
    SetCamera(100, 50, 2);
    const CBodyTransform handle = circle->GetRotateHandle();
    // On the screen the centre is (40 * 2 - 100, 30 * 2 - 50) = (-20, 10) and the radius is 48.
    // The handle lies 43 pixels further right, and those 43 are not zoomed.
    ExpectNear(handle.m_Position, CVector2{48 - 20 + 43, 10});
    EXPECT_EQ(handle.m_fAngle, 0.0f);
    SetCamera(0, 0, 1);
    CDrawContext context;
    // All sixteen lower category bits are set, so that only the view decides. The circle ends at x
    // = 64, half a pixel from both view edges.
    context.m_uCategoryMask = 0xFFFFu;
    context.m_ViewRect = CFloatRect{63.5f, 0, 200, 200};
    EXPECT_TRUE(circle->IsVisible(context));
    context.m_ViewRect = CFloatRect{64.5f, 0, 200, 200};
    EXPECT_FALSE(circle->IsVisible(context));
  }
}

TEST_F(ObjectShapesTest, OrientedPointsTurnFlipAndPlaceTheirHandle)
{
  std::shared_ptr<CObject> object = Make(kFlipper, 1, 40, 30);
  auto* point = As<CObject_PosRot>(object);
  struct Case
  {
    int32_t angle;
    CVector3 camera;
    CVector2 expected;
  };
  // The handle's distance is 32 world units times the zoom plus 43 screen pixels: 107 at zoom 2
  // and 75 at zoom 1. It points up at angle 0, right after a quarter turn and down after a half
  // turn.
  const Case cases[] = {
    {0, {100, 50, 2}, {-20, 10 - 107}},
    {kQuarterTurn, {100, 50, 2}, {-20 + 107, 10}},
    {kHalfTurn, {0, 0, 1}, {40, 30 + 75}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.angle);
    point->m_iAngle = c.angle;
    SetCamera(c.camera.x, c.camera.y, c.camera.z);
    const CBodyTransform handle = point->GetRotateHandle();
    ExpectNear(handle.m_Position, c.expected);
    EXPECT_FLOAT_EQ(handle.m_fAngle, static_cast<float>(c.angle) * 0.000001f);
  }
  point->m_iAngle = 0;
  point->Flip();
  // Flip stores a full turn minus the angle. For 0 this is 6283185, which is not folded back to 0;
  // for 1000000 it is 5283185.
  EXPECT_EQ(point->m_iAngle, 6283185);
  point->m_iAngle = 1000000;
  point->Flip();
  EXPECT_EQ(point->m_iAngle, 5283185);
  EXPECT_FALSE(point->SetAngle(5283185)) << "the stored angle is no change";
  EXPECT_EQ(point->m_iAngle, 5283185);
  // The return value tells whether the angle changed. The angle is stored as given, even when
  // negative, unlike one read from JSON, which is brought into one turn.
  EXPECT_TRUE(point->SetAngle(-3));
  EXPECT_EQ(point->m_iAngle, -3);
}

TEST_F(ObjectShapesTest, TriggerAreaUsesAGivenRectangleOnlyWhenItHasAnArea)
{
  std::shared_ptr<CObject> object = Make(kTriggerArea, 1, 100, 50);
  auto* area = As<CObject_TriggerAreaBase>(object);
  area->m_HalfSize = CIntPair{40, 20};
  area->m_iAngle = kQuarterTurn; // the area is the unturned box
  const CFloatRect box{60, 30, 140, 70};
  // The rectangle is used only if right is greater than left and bottom greater than top. Empty
  // and reversed ones fall back to the box, which is 100 -/+ 40 by 50 -/+ 20.
  const struct
  {
    CFloatRect given;
    CFloatRect expected;
  } cases[] = {
    {{0, 0, 10, 5}, {0, 0, 10, 5}},
    {{0, 0, 0, 0}, box},
    {{10, 0, 0, 5}, box},
    {{0, 5, 10, 5}, box},
    {{0, 10, 10, 5}, box},
  };
  for (const auto& c : cases)
  {
    const CFloatRect result = area->GetArea(c.given);
    EXPECT_EQ(result.left, c.expected.left);
    EXPECT_EQ(result.top, c.expected.top);
    EXPECT_EQ(result.right, c.expected.right);
    EXPECT_EQ(result.bottom, c.expected.bottom);
  }
}

TEST_F(ObjectShapesTest, ChildFindsItsParentAtReset)
{
  std::shared_ptr<CObject> parent = Make(kCircle, 7);
  std::shared_ptr<CObject> object = Make(kButton, 8);
  auto* child = As<CObject_Child>(object);
  child->m_iParentId = 7;
  // Reset turns the stored parent id into a pointer by searching the level, so the parent must
  // already be in the level's list.
  child->Reset();
  EXPECT_EQ(child->m_pParent, parent.get());

  // Emptying the log first means the count below covers only the failed lookup.
  LogTailClear();
  child->m_iParentId = 99;
  // An id that no object has must also remove the pointer found by the earlier Reset, and the miss
  // is logged exactly once.
  child->Reset();
  EXPECT_EQ(child->m_pParent, nullptr);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_ObjectList"), 1) << LogTail();
}

TEST_F(ObjectShapesTest, NodesNameTheirLinkKindAndForgetLinksAtReset)
{
  // Nodes of one family share a link kind: 131 to 134 all use 135, and 8, 10 and 35 all use 9.
  const struct
  {
    int32_t kind;
    int32_t link;
  } cases[] = {{kCircle, 3},      {kCollisionAvoidance, 3}, {kRailNode, 9}, {10, 9}, {35, 9},
               {kCircleDynamics, 135}, {132, 135}, {133, 135}, {134, 135}, {kMapArea, 102}};
  for (const auto& c : cases)
  {
    std::shared_ptr<CObject> object = Make(c.kind, 1);
    auto* node = As<CObject_NodeBase>(object);
    EXPECT_EQ(node->GetLinkKind(), c.link) << c.kind;
    // The node itself serves as a filler entry, since only the emptiness of the list after Reset
    // matters.
    node->m_lLinks.push_back(object.get());
    node->Reset();
    EXPECT_TRUE(node->m_lLinks.empty()) << c.kind;
  }
}

TEST_F(ObjectShapesTest, CourseCorrectionKeysSidesAndCopies)
{
  CObject_Corrected object;
  // "correct_vel_1" and "correct_angularvel_1" are left out on purpose; those members must keep
  // their zero defaults.
  const char* json = R"({"correct_pos":"10.5,-3","correct_vel":"0,900","correct_angle":0.25,)"
                     R"("correct_angularvel":-2,"correct_pos_1":"1,2","correct_angle_1":3})";
  ASSERT_TRUE(ReadObjectJsonText(object, json));
  ExpectNear(object.m_Correction.m_CorrectPos, CVector2{10.5f, -3});
  ExpectNear(object.m_Correction.m_CorrectVel, CVector2{0, 900});
  EXPECT_FLOAT_EQ(object.m_Correction.m_fCorrectAngle, 0.25f);
  EXPECT_FLOAT_EQ(object.m_Correction.m_fCorrectAngularVel, -2.0f);
  ExpectNear(object.m_Side.m_CorrectPos, CVector2{1, 2});
  EXPECT_FLOAT_EQ(object.m_Side.m_fCorrectAngle, 3.0f);
  EXPECT_EQ(object.m_Side.m_fCorrectAngularVel, 0.0f);

  // The recorded ball is no key of the file, but a copy takes it along.
  object.m_Correction.m_BallPos = CVector2{500, 600};
  object.m_Correction.m_BallVel = CVector2{-7, 8};
  object.m_Correction.m_fBallAngle = 1.5f;
  object.m_Correction.m_fBallAngularVel = 4.0f;
  const std::string text = ObjectJsonText(object);
  // 500 occurs in no other value of the object, so finding it would mean that the recorded ball
  // had been written.
  EXPECT_EQ(text.find("500"), std::string::npos) << text;
  EXPECT_EQ(text.find("correct_vel_1"), std::string::npos) << "a (0, 0) pair is left out: " << text;
  EXPECT_NE(text.find("\"correct_pos_1\": \"1,2\""), std::string::npos) << text;
  CObject_Corrected copy;
  copy.CopyFrom(object);
  ExpectNear(copy.m_Correction.m_CorrectPos, CVector2{10.5f, -3});
  ExpectNear(copy.m_Correction.m_BallPos, CVector2{500, 600});
  ExpectNear(copy.m_Correction.m_BallVel, CVector2{-7, 8});
  EXPECT_EQ(copy.m_Correction.m_fBallAngle, 1.5f);
  EXPECT_EQ(copy.m_Correction.m_fBallAngularVel, 4.0f);
  ExpectNear(copy.m_Side.m_CorrectPos, CVector2{1, 2});

  // Rows: the keys with the suffix, float pairs as pair rows.
  CSerializer list;
  list.m_iMode = CSerializer::Mode_PropertyList;
  list.m_pTargetObject = &object;
  object.Serialize(list);
  std::vector<std::string> keys;
  for (const CPropertyEntry& row : list.m_lProperties)
    keys.push_back(row.m_sKey);
  const std::vector<std::string> expected = {"id",
                                             "correct_pos",
                                             "correct_vel",
                                             "correct_angle",
                                             "correct_angularvel",
                                             "correct_pos_1",
                                             "correct_vel_1",
                                             "correct_angle_1",
                                             "correct_angularvel_1"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(list.m_lProperties[1].m_iKind, PropertyKind_Pos);
  EXPECT_EQ(list.m_lProperties[1].m_sValue, "10.5,-3");
  // Two floats of 4 bytes each make up the row, although its text is a single value.
  EXPECT_EQ(list.m_lProperties[1].m_iStoredWidth, 8);

  // Compare marks the rows that differ.
  copy.m_Correction.m_CorrectVel = CVector2{1, 900};
  CSerializer compare;
  // Compare marks rows that already exist, so it starts from the ones listed above. The copy
  // differs from the object only in the x of its velocity, 1 against 0, and that is row 2.
  compare.m_lProperties = list.m_lProperties;
  compare.m_iMode = CSerializer::Mode_Compare;
  compare.m_pTargetObject = &object;
  compare.m_pSourceObject = &copy;
  object.Serialize(compare);
  for (size_t i = 0; i < compare.m_lProperties.size(); ++i)
    EXPECT_EQ(compare.m_lProperties[i].m_bMixed, i == 2) << compare.m_lProperties[i].m_sKey;

  // Binary keeps the corrected fields.
  const CByteStream stream = WriteObjectBinary(object);
  CObject_Corrected again;
  EXPECT_EQ(ReadObjectBinary(again, stream.Data(), stream.Cursor()), stream.Cursor());
  ExpectNear(again.m_Correction.m_CorrectVel, CVector2{0, 900});
  EXPECT_FLOAT_EQ(again.m_Side.m_fCorrectAngle, 3.0f);
}

TEST_F(ObjectShapesTest, AHardCircleWithoutTwoLinksIsClearedWhenDrawn)
{
  std::shared_ptr<CObject> object = Make(kCircle, 1, 40, 30);
  auto* circle = As<CObject_Circle>(object);
  // The flag is cleared only when all three hold: punch-through is on, the view mode is 2 or 3,
  // and there are fewer than two links. Each of the last three rows breaks one of these and keeps
  // the 1.
  const struct
  {
    bool punchthrough;
    int32_t mode;
    int links;
    uint8_t hardAfter;
  } cases[] = {
    {true, 2, 1, 0}, {true, 3, 0, 0}, {true, 2, 2, 1}, {false, 2, 1, 1}, {true, 0, 1, 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " links " << c.links);
    g_GameServices.m_bEditorPunchthrough = c.punchthrough;
    // Draw can change the object, so the flag is set again for each row.
    circle->m_bHard = 1;
    // The same pointer is repeated, because only the number of links is of interest here.
    circle->m_lLinks.assign(static_cast<size_t>(c.links), object.get());
    CDrawContext context;
    context.m_iViewMode = c.mode;
    circle->Draw(context);
    EXPECT_EQ(circle->m_bHard, c.hardAfter);
  }
}

namespace
{
// Colours are packed as alpha, red, green, blue from the highest byte down.
constexpr Color32 kRed = 0xFFFF0000u;
constexpr Color32 kGreen = 0xFF00FF00u;
constexpr int kTargetWidth = 128;
constexpr int kTargetHeight = 64;

struct CPixelProbe
{
  int x, y;
  Color32 colour;
};

// Draws the object onto a red target with the editor off, where the edit
// colour is the context's background (green here).
void ExpectDrawn(CObject& object, uint32_t categoryMask, int32_t viewMode, const std::vector<CPixelProbe>& probes)
{
  // Held until the function returns, so that drawing, reading back and releasing the images happen
  // without other users of the renderer in between.
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, kTargetWidth, kTargetHeight);
  PushRenderTarget(&target);
  // Red is neither the edit colour nor the 0 left by a punched hole, so a pixel that was not
  // touched can be told from both.
  ClearRenderTarget(kRed);
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_BackgroundColor = kGreen;
  context.m_uCategoryMask = categoryMask;
  context.m_iViewMode = viewMode;
  object.Draw(context);
  // The target is taken off again before it is read, and the push and pop must stay paired so that
  // the previous target is current for the next caller.
  PopRenderTarget();
  const std::vector<uint32_t> pixels = ReadPixels(target);
  // The pixels lie row by row without padding, so (x, y) is at y * 128 + x. Failed probes do not
  // end the function, so the scratch images below are still released.
  for (const CPixelProbe& probe : probes)
    EXPECT_EQ(pixels[static_cast<size_t>(probe.y) * kTargetWidth + probe.x], probe.colour)
      << std::hex << "at " << std::dec << probe.x << "," << probe.y;
  ReleaseScratchImages(scratch);
}
} // namespace

TEST_F(ObjectShapesTest, EditorDrawingOfCirclesBoxesAndLines)
{
  ASSERT_TRUE(TestRendererUp());
  {
    SCOPED_TRACE("hard circle with two links, punch-through on");
    g_GameServices.m_bEditorPunchthrough = true;
    std::shared_ptr<CObject> object = Make(kCircle, 1, 64, 32);
    auto* circle = As<CObject_Circle>(object);
    circle->m_iRadius = 12;
    circle->m_bHard = 1;
    // Two links are needed for the circle to stay hard; with fewer, drawing in this mode would
    // clear m_bHard and the ring would be missing.
    circle->m_lLinks = {object.get(), object.get()};
    // The ring of 4 outside the disc and the slit across it are cleared to 0.
    ExpectDrawn(*circle, 0xFFFFu, 2,
                {{64, 25, kGreen}, {56, 32, 0}, {78, 32, 0}, {64, 46, 0}, {84, 32, kRed}, {64, 5, kRed}});
    // With punch-through off the same circle leaves no cleared pixels: (78, 32), 14 from the
    // centre and so outside the radius of 12, keeps the red, and the slit at the centre is filled.
    g_GameServices.m_bEditorPunchthrough = false;
    ExpectDrawn(*circle, 0xFFFFu, 2, {{64, 32, kGreen}, {78, 32, kRed}});
  }
  {
    SCOPED_TRACE("flat box outline, unturned and turned");
    std::shared_ptr<CObject> object = Make(kPlainBox, 2, 64, 32);
    auto* box = As<CObject_Box>(object);
    // Unturned, the box covers x 24 to 104 and y 16 to 48, so (64, 16) and (24, 32) lie on its
    // outline. The two inner probes show that it is not filled.
    box->m_HalfSize = CIntPair{40, 16};
    const uint32_t flat = 0xFFFFu | kDrawMaskFlatEdit;
    ExpectDrawn(*box, flat, 0, {{64, 16, kGreen}, {24, 32, kGreen}, {64, 32, kRed}, {48, 32, kRed}});
    box->m_iAngle = kQuarterTurn; // now 32 wide and 80 high
    // The side edges are now at x = 48 and 80, while the top and bottom edges fall outside the 64
    // pixel high target.
    ExpectDrawn(*box, flat, 0, {{48, 32, kGreen}, {80, 40, kGreen}, {64, 16, kRed}, {24, 32, kRed}});
    // Dashed: the outline starts with a dash at each corner.
    box->m_iAngle = 0;
    ExpectDrawn(*box, 0xFFFFu, 0, {{26, 17, kGreen}, {64, 32, kRed}});
  }
  {
    SCOPED_TRACE("line: flat, then dashed with the middle left free");
    std::shared_ptr<CObject> object = Make(kTriggerLine, 3, 64, 32);
    auto* line = As<CObject_LineBase>(object);
    // The line runs from x = 4 to 124. A probe 4 pixels below its middle line is still green and
    // one 6 below is not; (126, 32) lies beyond the end.
    line->m_HalfSize = CIntPair{60, 8};
    ExpectDrawn(*line, 0xFFFFu | kDrawMaskFlatEdit, 0,
                {{64, 32, kGreen}, {10, 36, kGreen}, {64, 38, kRed}, {126, 32, kRed}});
    ExpectDrawn(*line, 0xFFFFu, 0, {{122, 32, kGreen}, {6, 32, kGreen}, {64, 32, kRed}, {90, 32, kRed}});
  }
}

TEST_F(ObjectShapesTest, CourseCorrectionMovesTheBallOntoItsCourseOrRecordsIt)
{
  std::shared_ptr<CObject> object = Make(kBall, kObjectIdFirstRuntime);
  auto* ball = As<CObject_Ball>(object);
  ball->CreateBody(CVector2{300, 200}, 0.5f);
  ASSERT_NE(ball->m_pBody, nullptr);
  ball->SetBodyVelocity(CVector2{40, -60}, 2.0f);
  // A fixed tick makes the end of the blend predictable: 1000 + 15 = 1015.
  GetGameState().m_iTickCounter = 1000;

  // Without a corrected position the ball is only recorded, even with a
  // corrected velocity.
  CCourseCorrection record;
  record.m_CorrectVel = CVector2{500, 0};
  // The corrected position is still (0, 0), which counts as none. Apply then copies the ball's
  // state into the record, in pixels, and leaves the body as it was.
  record.Apply(*ball);
  ExpectNear(CVector2{ball->m_pBody->GetPosition().x, ball->m_pBody->GetPosition().y}, CVector2{3, 2}, 1e-5f);
  ExpectNear(CVector2{ball->m_pBody->GetLinearVelocity().x, ball->m_pBody->GetLinearVelocity().y},
             CVector2{0.4f, -0.6f}, 1e-5f);
  ExpectNear(record.m_BallPos, CVector2{300, 200});
  ExpectNear(record.m_BallVel, CVector2{40, -60});
  EXPECT_FLOAT_EQ(record.m_fBallAngle, 0.5f);
  EXPECT_FLOAT_EQ(record.m_fBallAngularVel, 2.0f);

  // The rows run one after the other on the same ball and record, so the second starts from where
  // the first one put the ball.
  const struct
  {
    CVector2 position;
    CVector2 velocity;
    float angularVelocity;
  } cases[] = {
    {{100, 50}, {-250, 30}, -1.5f},
    {{0, 80}, {0, 0}, 0.0f}, // one coordinate is enough
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.position.y);
    CVector2 before;
    // The qualified name calls the base version directly, without virtual dispatch. It has to run
    // before Apply, as the old position is gone afterwards.
    ball->CObject::GetPosition(before, before);
    record.m_CorrectPos = c.position;
    record.m_CorrectVel = c.velocity;
    record.m_fCorrectAngle = 2.0f; // not applied
    record.m_fCorrectAngularVel = c.angularVelocity;
    record.Apply(*ball);
    ASSERT_NE(ball->m_pBody, nullptr);
    // The body is fetched after Apply, so the check does not depend on the ball keeping the same
    // body.
    const b2Body* body = ball->m_pBody;
    ExpectNear(CVector2{body->GetPosition().x * 100.0f, body->GetPosition().y * 100.0f}, c.position, 1e-3f);
    EXPECT_FLOAT_EQ(body->GetAngle(), 0.5f) << "the ball keeps its angle";
    ExpectNear(CVector2{body->GetLinearVelocity().x * 100.0f, body->GetLinearVelocity().y * 100.0f}, c.velocity,
               1e-3f);
    EXPECT_FLOAT_EQ(body->GetAngularVelocity(), c.angularVelocity);
    // The drawn ball slides in from where it was over 15 ticks.
    ExpectNear(ball->m_VisualOffset, CVector2{before.x - c.position.x, before.y - c.position.y}, 1e-3f);
    EXPECT_EQ(ball->m_iBlendLength, 15);
    EXPECT_EQ(ball->m_iBlendEnd, 1015);
    // These values come from the first Apply. A call that corrects the ball must leave the
    // recording alone.
    ExpectNear(record.m_BallPos, CVector2{300, 200}); // nothing recorded
  }
}
