/*
 * Exercises a ball object inside a small physics level: its body, trail, sounds, effects, hero
 * reactions, water, rails, skins and drawing. Most tests run a table of rows: set state on a ball,
 * call one method or step the world, then compare the fields, posted sound events, scene entries
 * or pixels it leaves. Positions are in pixels while the Box2D bodies use metres, 100 pixels to
 * the metre, with y pointing down. The tests share global state (tick counter, game clock, hero,
 * progress, sound records), so they move the clocks by hand and clear the logs before each check.
 * A test that puts a local level or resource handler into the global services takes it out again
 * before the local dies.
 */
#include "BallTestFixture.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "Kestrune_ItemList.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectLink.h"
#include "Objects/Kestrune_ObjectRail.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "../HeroTestUtil.h"
#include "../LevelTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/ImageIO.h"
#include "Vantro/RenderDef.h"

namespace
{
using Events = std::vector<uint32_t>;

// Adds helpers to the base fixture for placing extra bodies in m_Level. An object is owned by the
// level's list, and its body points back at it, so both have to be set up together.
class BallTest : public BallTestBase
{
protected:
  // The base has to run first, as it prepares the state that StartLevel builds on. Tests that need
  // other level settings call StartLevel again on the same m_Level and get a new start.
  void SetUp() override
  {
    BallTestBase::SetUp();
    m_Level.m_sName = "balls";
    StartLevel(m_Level);
  }

  // A static object of a kind with a circle body, a ball-sized bump.
  template <class T = CObject>
  T* AddStatic(int32_t kind, const CVector2& at, float radius)
  {
    auto object = std::make_shared<T>();
    object->m_iKind = kind;
    // Taken before the object joins the list, so the first object of an empty level gets id 1 and
    // the next gets 2.
    object->m_iId = static_cast<int32_t>(m_Level.m_lObjects.size()) + 1;
    object->m_pLevel = &m_Level;
    CBox2DParams params;
    params.m_fFriction = 0.3f;
    // Position and radius go in as pixels: a radius of 30 becomes a 0.3 metre circle. The params
    // keep their default body type, so the body stays where it is put.
    object->m_pBody = CreateCircleBody(m_Level.m_pWorld.get(), at, radius, params);
    // Without this link a contact on the body could not be traced back to the object;
    // GetBodyObject reads it.
    SetBodyObject(object->m_pBody, object.get());
    // The list's shared pointer keeps the object alive after the local one goes, so the raw
    // pointer returned below is good for as long as the level holds the entry.
    m_Level.m_lObjects.push_back(object);
    return object.get();
  }

  // Water: a box whose contacts the area disables before they are solved.
  class CTestWater : public CObject
  {
  public:
    // Box2D enables a contact again at every update, so it has to be disabled at each pre-solve
    // and not just once. A disabled contact still counts as touching: begin and end contact arrive
    // as usual, and the ball is not pushed out.
    void PreSolve(CObject*, b2Contact* contact, const b2Manifold*) override { contact->SetEnabled(false); }
  };
  CObject* AddWater(const CFloatRect& rect)
  {
    auto water = std::make_shared<CTestWater>();
    // The ball picks its water handling by the object's kind, so these boxes carry kind 78
    // although their class is local to the test.
    water->m_iKind = 78;
    water->m_iId = static_cast<int32_t>(m_Level.m_lObjects.size()) + 1;
    water->m_pLevel = &m_Level;
    CBox2DParams params;
    params.m_fDensity = 1.0f;
    water->m_pBody = CreateBoxBody(m_Level.m_pWorld.get(), rect, params);
    SetBodyObject(water->m_pBody, water.get());
    m_Level.m_lObjects.push_back(water);
    return water.get();
  }

  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      ++GetGameState().m_iTickCounter;
      GetGameState().m_iGameClock += int64_t(1) << 32;
      m_Level.Tick();
    }
  }

  static CVector2 PositionOf(const CObject_Ball& ball)
  {
    const b2Vec2 p = ball.m_pBody->GetPosition();
    return CVector2{p.x * 100.0f, p.y * 100.0f};
  }
};
} // namespace

// Walks through the style table and compares the fixture of a new ball with each row, then tries
// the main ball and a style number outside the table.
TEST_F(BallTest, EachStyleBuildsItsBody)
{
  struct Row
  {
    int32_t style;
    float radius;
    float friction;
    float restitution;
    float density;
  };
  // The rows fall into groups: light styles bounce (0.7) and weigh an eighth, heavy styles grip
  // (1.0) and weigh four times as much, and the big ones have radius 42. Radii are in pixels, so a
  // big ball's shape measures 0.42 in Box2D.
  const Row rows[] = {
    {BallStyle_All, 30, 0.3f, 0.0f, 1.0f},         {BallStyle_Normal, 30, 0.3f, 0.0f, 1.0f},
    {BallStyle_Small, 24, 0.3f, 0.0f, 1.0f},       {BallStyle_Big, 42, 0.3f, 0.0f, 1.0f},
    {BallStyle_Light, 30, 0.3f, 0.7f, 0.125f},     {BallStyle_Heavy, 30, 1.0f, 0.0f, 4.0f},
    {BallStyle_LightBig, 42, 0.3f, 0.7f, 0.125f},  {BallStyle_HeavyBig, 42, 1.0f, 0.0f, 4.0f},
    {BallStyle_Snowball, 30, 0.3f, 0.0f, 1.0f},    {BallStyle_InvisibleBig, 42, 0.3f, 0.0f, 1.0f},
    {BallStyle_TribeCaves, 30, 0.3f, 0.0f, 1.0f},  {BallStyle_TribeSprings, 42, 0.3f, 0.0f, 1.0f},
    {BallStyle_Main, 30, 0.3f, 0.0f, 1.0f},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.style);
    // The last argument decides whether this is the main ball, apart from the style. It is false
    // for each row, so even BallStyle_Main gets the other-ball category checked below.
    CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 200.0f}, row.style, false);
    ASSERT_TRUE(ball->m_pBody);
    const b2Fixture* fixture = ball->m_pBody->GetFixtureList();
    ASSERT_TRUE(fixture);
    EXPECT_FLOAT_EQ(fixture->GetShape()->m_radius * 100.0f, row.radius);
    EXPECT_FLOAT_EQ(fixture->GetFriction(), row.friction);
    EXPECT_FLOAT_EQ(fixture->GetRestitution(), row.restitution);
    EXPECT_FLOAT_EQ(fixture->GetDensity(), row.density);
    EXPECT_EQ(fixture->GetFilterData().categoryBits, kBallCategoryOther);
    EXPECT_EQ(fixture->GetFilterData().maskBits, kBallMask);
    // A bullet body gets continuous collision against moving bodies too, so a fast ball does not
    // pass through another between two steps.
    EXPECT_TRUE(ball->m_pBody->IsBullet());
    // A sleeping body is left out of the solver and gets no post-solve calls, which the ball needs
    // for its rolling sound and the hero's ground.
    EXPECT_FALSE(ball->m_pBody->IsSleepingAllowed());
    EXPECT_TRUE(ball->m_pBody->IsAwake());
    EXPECT_EQ(GetBodyObject(ball->m_pBody), ball);
    EXPECT_FLOAT_EQ(ball->m_pBody->GetLinearDamping(), 0.2f);
    // A new trail holds the start position in all its slots. Otherwise its first strip would reach
    // from some other place to the ball.
    for (const CVector2& point : ball->m_Trail.m_aPositions)
      EXPECT_TRUE(point.x == 100.0f && point.y == 200.0f);
  }
  // No style of the table is reported, style 0 included.
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_ObjectBall:856"), 0);

  // The main ball takes the main category; a value outside the table is
  // reported once and gets a normal body.
  CObject_Ball* main = AddBall(m_Level, CVector2{0.0f, 0.0f}, BallStyle_Main, true);
  EXPECT_EQ(main->m_pBody->GetFixtureList()->GetFilterData().categoryBits, kBallCategoryMain);
  // Style 40 falls back to the normal values: density 1 and a radius of 30 pixels, which is 0.3
  // metres. The count of exactly one below relies on the table's styles having logged nothing.
  CObject_Ball* odd = AddBall(m_Level, CVector2{0.0f, 0.0f}, 40, false);
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Objects/Kestrune_ObjectBall:856"), 1);
  EXPECT_FLOAT_EQ(odd->m_pBody->GetFixtureList()->GetDensity(), 1.0f);
  EXPECT_FLOAT_EQ(odd->m_pBody->GetFixtureList()->GetShape()->m_radius, 0.3f);
}

// Checks GetDrawPosition by itself: the ball has no level and no body, only the three blend fields
// and a given body position.
TEST_F(BallTest, TheDrawnBallBlendsFromItsOffsetOntoTheBody)
{
  CObject_Ball ball;
  struct Row
  {
    int32_t length;
    int32_t endFromNow; // blend end minus now
    float expectedX;
  };
  // Offset 100 along x: t = elapsed / length, drawn at 100 x (1 - sqrt t).
  const Row rows[] = {
    {16, 16, 100.0f},  // nothing elapsed yet
    {16, 12, 50.0f},   // a quarter: sqrt = 0.5
    {16, 0, 0.0f},     // done
    {16, -5, 0.0f},    // long done
    {16, 40, 100.0f},  // before the blend begins
    {0, 10, 0.0f},     // no blend at all
  };
  for (const Row& row : rows)
  {
    ball.m_VisualOffset = CVector2{100.0f, 0.0f};
    ball.m_iBlendLength = row.length;
    // The blend is stored by its end, so it began at end minus length. With length 16 and an end
    // 12 ticks ahead, 4 ticks have passed: t = 4/16, its root is 0.5, and 50 of the 100 pixels
    // remain. An end 40 ticks ahead gives a negative elapsed time, which counts as 0 and keeps the
    // full offset. Length 0 drops the offset without dividing.
    ball.m_iBlendEnd = GetGameState().m_iTickCounter + row.endFromNow;
    const CVector2 at = ball.GetDrawPosition(CVector2{10.0f, 20.0f});
    EXPECT_FLOAT_EQ(at.x, 10.0f + row.expectedX) << row.length << " " << row.endFromNow;
    EXPECT_FLOAT_EQ(at.y, 20.0f);
  }
}

TEST_F(BallTest, RollRatioTellsRollingFromSlipping)
{
  struct Row
  {
    float speed;
    float spin;
    float radius;
    bool onRail;
    float ratio;
  };
  // The rolling speed is R = spin x radius, here 10 x 30 = 300 pixels per second. Up to R the
  // ratio is speed / R, so 150 gives 0.5. Above it the ratio falls again: 450 gives (600 - 450) /
  // 300 = 0.5 and 900 gives -1. The last row has R = 0.3 and would reach about -3.3e12, hence the
  // limit.
  const Row rows[] = {
    {300.0f, 10.0f, 30.0f, false, 1.0f},   // rolling without slipping
    {150.0f, 10.0f, 30.0f, false, 0.5f},   // spinning faster than it moves
    {450.0f, -10.0f, 30.0f, false, 0.5f},  // sliding: (2R - s) / R
    {900.0f, 10.0f, 30.0f, false, -1.0f},
    {300.0f, 0.0f, 30.0f, false, 0.0f},    // no spin
    {0.0f, 0.0f, 30.0f, true, 1.0f},       // on a rail
    {1.0e12f, 0.01f, 30.0f, false, -1000000.0f}, // held within a million
  };
  // The row with spin -10 expects a positive ratio, so the direction of the spin does not matter.
  // On a rail the ratio is 1 even for a ball at rest, where the division would have no R.
  for (const Row& row : rows)
    EXPECT_FLOAT_EQ(BallRollRatio(row.speed, row.spin, row.radius, row.onRail), row.ratio) << row.speed;
}

// Fills the ring buffer past its end and checks the order of the points, their colours, and that a
// copy can be shifted by itself.
TEST_F(BallTest, TrailStripsRunNewestFirstAndShowOnlyFastEntries)
{
  CBallTrail trail;
  trail.Reset(CVector2{0.0f, 0.0f});
  Color32 colours[CBallTrail::kLength];
  CVector2 points[CBallTrail::kLength];
  // A trail of a ball that stood still is fully transparent.
  trail.BuildStrips(points, colours);
  for (Color32 colour : colours)
    EXPECT_EQ(colour, 0u);
  // 26 entries: the write index wraps to 2.
  for (int i = 0; i < 26; ++i)
    trail.Add(CVector2{static_cast<float>(i), 0.0f}, 1400 + 25 * i);
  // The index is the slot of the next write. With 24 slots, entries 24 and 25 have gone into slots
  // 0 and 1 over the two oldest.
  EXPECT_EQ(trail.m_iIndex, 2);
  trail.BuildStrips(points, colours);
  for (int i = 0; i < CBallTrail::kLength; ++i)
  {
    // Strip point 0 is entry 25, the newest, and point 23 is entry 2, the oldest that is left.
    // Reading backwards from the write index has to cross the end of the buffer to get this order.
    const int entry = 25 - i;
    EXPECT_FLOAT_EQ(points[i].x, static_cast<float>(entry)) << i;
    const int speed = 1400 + 25 * entry;
    // Grey rises from 0 at 1500 to 255 at 2000 pixels per second and stays there. Entry 10 has
    // speed 1650: 150 x 255 / 500 = 76 in whole numbers. Entry 25 has 2025, which is cut to 500
    // and gives 255.
    const uint32_t grey = static_cast<uint32_t>(std::min(std::max(speed - 1500, 0), 500) * 255 / 500);
    // The multiplication copies the grey byte into all four channels, so alpha fades together with
    // the colour.
    EXPECT_EQ(colours[i], grey * 0x01010101u) << i;
  }
  EXPECT_EQ(colours[0], 0xFFFFFFFFu); // 2025 pixels per second
  EXPECT_EQ(colours[21], 0u);         // 1500

  CBallTrail copy;
  copy.CopyFrom(trail);
  copy.Offset(CVector2{-3000.0f, 5.0f});
  // Slot 0 holds entry 24 after the wrap. The copy keeps the slot order and the write index, and
  // the offset moves the points only.
  EXPECT_FLOAT_EQ(copy.m_aPositions[0].x, 24.0f - 3000.0f);
  EXPECT_FLOAT_EQ(copy.m_aPositions[0].y, 5.0f);
  EXPECT_EQ(copy.m_iIndex, 2);
}

namespace
{
// Effects that the scene of a level holds, by definition.
int CountFx(const CLevel& level, const CFxSystem* fx)
{
  int count = 0;
  for (const CScene2DEntry& entry : level.m_Scene.m_lEntries)
  {
    // The scene holds balls and other things as well, and the cast gives null for those. Instances
    // are matched by the address of their definition, which is why each test makes its own
    // CFxSystem objects.
    const auto* instance = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
    if (instance && instance->m_Instance.m_pFx == fx)
      ++count;
  }
  return count;
}

// The solver's impulse of a contact with one point.
b2ContactImpulse OnePointImpulse(float normal, float tangent = 0.0f)
{
  // The zeroed struct leaves the second point at 0, and a count of 1 tells readers to use the
  // first only.
  b2ContactImpulse impulse = {};
  impulse.count = 1;
  impulse.normalImpulses[0] = normal;
  impulse.tangentImpulses[0] = tangent;
  return impulse;
}
} // namespace

// Maps different objects to a surface material. The objects have no bodies, since
// GetSurfaceMaterial gets by with kind, links and level.
TEST_F(BallTest, SurfaceMaterialOfWhatTheBallTouches)
{
  auto info = std::make_shared<CObject_LevelInfo>();
  // The level's default is 4, a value that no special case in the table returns, so a row that
  // expects 4 shows that the lookup fell back to the level.
  info->m_iDefaultMaterial = 4; // sand
  info->m_pLevel = &m_Level;
  // The level needs both entries: the list owns the information object, while m_pLevelInfo is a
  // plain pointer that the lookup reads.
  m_Level.m_lObjects.push_back(info);
  m_Level.m_pLevelInfo = info.get();

  auto makeLink = [&](int32_t kind, int32_t material) {
    auto link = std::make_shared<CObject_LinkBase>();
    link->m_iKind = kind;
    link->m_iMaterial = material;
    link->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(link);
    return link.get();
  };
  auto makeObject = [&](int32_t kind) {
    auto object = std::make_shared<CObject_Circle>();
    object->m_iKind = kind;
    object->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(object);
    return object.get();
  };
  CObject_Circle* circleWithLink = makeObject(2);
  // The circle keeps only a plain pointer to its link; the level's list owns the link made by
  // makeLink.
  circleWithLink->m_lLinks.push_back(makeLink(3, 5));
  CObject_Circle* circleWithRail = makeObject(2);
  circleWithRail->m_lLinks.push_back(makeLink(3, 9));

  struct Row
  {
    const char* what;
    CObject* object;
    int32_t material;
  };
  // Kinds with a material of their own come first: two flipper kinds give 11, the door 6 and the
  // shortcut 7. A link gives its own material unless that is 13 or 9, both of which lead to the
  // level's default. A circle asks its link by the same rules, and without a link it takes the
  // default.
  const Row rows[] = {
    {"basic flipper", makeObject(31), 11},
    {"trapdoor flipper", makeObject(39), 11},
    {"rail flipper", makeObject(35), 4},
    {"cannon", makeObject(37), 4},
    {"door", makeObject(49), 6},
    {"link of moss", makeLink(3, 3), 3},
    {"link of the default material", makeLink(3, 13), 4},
    {"link of metal rail", makeLink(3, 9), 4},
    {"circle with a link of snow", circleWithLink, 5},
    {"circle with a link of metal rail", circleWithRail, 4},
    {"circle without links", makeObject(2), 4},
    {"shortcut", makeObject(64), 7},
    {"any other kind", makeObject(50), 4},
  };
  for (const Row& row : rows)
    EXPECT_EQ(GetSurfaceMaterial(row.object), row.material) << row.what;

  // Without level information the fallback is material 0. The pointer is cleared while the list
  // still owns the object, so nothing is freed here.
  m_Level.m_pLevelInfo = nullptr;
  EXPECT_EQ(GetSurfaceMaterial(makeLink(3, 13)), 0) << "grass without level information";
  EXPECT_EQ(SurfaceSwitchValue(0), 0xFD3D2ED9u);
  EXPECT_EQ(SurfaceSwitchValue(9), 0x39FF333Au);
  EXPECT_EQ(SurfaceSwitchValue(11), 0xCBFE5BD1u);
  // Material 13 only refers to the level's default and has no switch value of its own, so it has
  // to be resolved before a switch is sent.
  EXPECT_EQ(SurfaceSwitchValue(13), 0u);
}

// SetMaterial returns whether it switched. It refuses the same material, and any material in a
// tick that has already had a switch made with the flag set.
TEST_F(BallTest, TheSurfaceSwitchesOncePerTick)
{
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  EXPECT_EQ(ball->m_SurfaceSound.m_iMaterial, SurfaceMaterial_Default);
  // The last argument marks the tick as used. The call with 5 that follows is therefore refused,
  // and the recorded switch value stays that of material 4.
  EXPECT_TRUE(ball->m_SurfaceSound.SetMaterial(*ball, 4, true));
  EXPECT_EQ(Switch(kSoundSwitchGroupSurface, kMainBallObject), 0x2FE99727u);
  EXPECT_FALSE(ball->m_SurfaceSound.SetMaterial(*ball, 5, true)) << "switched this tick already";
  EXPECT_EQ(Switch(kSoundSwitchGroupSurface, kMainBallObject), 0x2FE99727u);
  // Tick clears the mark. Without this call the next refusal could come from the mark and would
  // not show that an equal material is refused by itself.
  ball->Tick();
  EXPECT_FALSE(ball->m_SurfaceSound.SetMaterial(*ball, 4, true)) << "the same material";
  EXPECT_TRUE(ball->m_SurfaceSound.SetMaterial(*ball, 5, false));
  EXPECT_TRUE(ball->m_SurfaceSound.SetMaterial(*ball, 6, false)) << "a switch without the flag leaves it clear";
  EXPECT_EQ(Switch(kSoundSwitchGroupSurface, kMainBallObject), 0x48896D1Cu);
  bool cached = false;
  // A switch is also kept in the level's parameter cache under the ball, its 32-bit value stored
  // as a double, which holds it exactly.
  for (const CKestrune_SoundHandler::CCachedParameter& entry : m_Level.m_SoundHandler.m_lParameterCache)
    cached = cached || (entry.m_uParameter == kSoundSwitchGroupSurface && entry.m_pObject == ball &&
                        entry.m_dValue == static_cast<double>(0x48896D1Cu));
  EXPECT_TRUE(cached);
}

// Runs a series of impacts on one ball. The rows depend on each other, as both the time and the
// last impact carry over from row to row.
TEST_F(BallTest, ImpactsPassTheThresholdAndTheLimiter)
{
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  // Three separate definitions let CountFx tell touch, soft and hard effects apart by address.
  CFxSystem touch, soft, hard;
  for (CFxSystem* fx : {&touch, &soft, &hard})
    fx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  CKestrune_RenderResources& fx = GetRenderResources();
  // The effect tables are indexed by material; slot 4 matches the material passed to PlayImpact
  // below.
  fx.m_apImpactTouchFx[4] = &touch;
  fx.m_apImpactSoftFx[4] = &soft;
  fx.m_apImpactHardFx[4] = &hard;
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f});
  CSurfaceSound& sound = ball->m_SurfaceSound;
  ClearPosted();
  struct Row
  {
    int32_t ticksLater;
    float strength;
    bool sounds;
    int touches, softs, hards; // totals after the row
  };
  // Threshold 30, limiter 10 ticks.
  const Row rows[] = {
    {0, 20.0f, false, 0, 0, 0},     // below the threshold: nothing at all
    {0, 600.0f, true, 1, 1, 0},     // soft above 500
    {3, 400.0f, false, 2, 1, 0},    // weaker within the limiter: the touch only
    {2, 2500.0f, true, 3, 1, 1},    // stronger within the limiter: hard above 2000
    {20, 100.0f, true, 4, 1, 1},    // weaker after the limiter
  };
  size_t posted = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.strength);
    // Ticks add up over the rows. The hit of 400 comes 3 ticks after the one of 600 and is weaker,
    // so it is muted. The hit of 2500 comes 5 ticks after 600, still inside the limiter, but
    // passes because it is stronger. The hit of 100 passes on time alone, 20 ticks later.
    GetGameState().m_iTickCounter += row.ticksLater;
    sound.PlayImpact(*ball, CVector3{100.0f, 100.0f, 0.0f}, row.strength, 4, kBallSoundImpact, kBallSoundImpactSecond,
                     30.0f);
    // Only impacts that sound are checked for the last tick and strength, the pair that the
    // limiter compares the next impact with.
    if (row.sounds)
    {
      ++posted;
      EXPECT_FLOAT_EQ(Parameter(kBallSoundParameterImpact, kMainBallObject), row.strength);
      EXPECT_EQ(sound.m_iLastImpactTick, GetGameState().m_iTickCounter);
      EXPECT_FLOAT_EQ(sound.m_fLastImpactStrength, row.strength);
    }
    // The round brackets build a vector of that many equal events. Braces would make a list of two
    // elements, the count and the event.
    EXPECT_EQ(Posted(kMainBallObject), Events(posted, kBallSoundImpact));
    // The counts are running totals: nothing ticks the scene between the rows, so earlier
    // instances stay in it.
    EXPECT_EQ(CountFx(m_Level, &touch), row.touches);
    EXPECT_EQ(CountFx(m_Level, &soft), row.softs);
    EXPECT_EQ(CountFx(m_Level, &hard), row.hards);
  }
}

// Covers the materials that have no impact effect of their own, including numbers outside the
// tables.
TEST_F(BallTest, ImpactMaterialsWithoutEffectsUseStone)
{
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  CFxSystem stone;
  stone.m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  // Only slot 6 of the touch effects is filled, so an instance counted below must have come from
  // the fallback.
  GetRenderResources().m_apImpactTouchFx[6] = &stone;
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f});
  struct Row
  {
    int32_t material;
    int32_t current; // the surface sound's material
    bool metalLine;
    bool assertion;
    uint32_t event;
  };
  // Materials 9, 11 and 12 are known cases: 9 writes its own log line, the other two nothing.
  // Materials 10, 14 and -1 are reported by the assertion. The values 14 and -1 must not be used
  // as an index, and they still show the stone effect and post a sound.
  const Row rows[] = {
    {9, 13, true, false, kBallSoundImpact},
    {11, 13, false, false, kBallSoundImpact},
    {12, 13, false, false, kBallSoundImpact},
    {10, 10, false, true, kBallSoundImpactSecond}, // the second event on material 10
    {14, 13, false, true, kBallSoundImpact},
    {-1, 13, false, true, kBallSoundImpact},
  };
  int stones = 0;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.material);
    LogTailClear();
    ClearPosted();
    // A hundred ticks take each row past the limiter. All impacts have the same strength, so
    // without the gap the later ones would be muted.
    GetGameState().m_iTickCounter += 100;
    ball->m_SurfaceSound.m_iMaterial = row.current;
    ball->m_SurfaceSound.PlayImpact(*ball, CVector3{100.0f, 100.0f, 0.0f}, 1000.0f, row.material, kBallSoundImpact,
                                    kBallSoundImpactSecond, 30.0f);
    const std::string log = LogTail();
    EXPECT_EQ(CountOccurrences(log, "FIXME: MATERIAL_METALRAIL fx"), row.metalLine ? 1 : 0);
    EXPECT_EQ(CountOccurrences(log, "source/Objects/Kestrune_ObjectBall:225"), row.assertion ? 1 : 0);
    // One more instance per row, since the effects of the earlier rows remain in the scene.
    EXPECT_EQ(CountFx(m_Level, &stone), ++stones);
    EXPECT_EQ(Posted(kMainBallObject), Events{row.event});
  }
}

// Sets the body's motion by hand and reads the three sound parameters that one ball tick sends.
TEST_F(BallTest, EachTickSendsSpeedSpinAndRollRatio)
{
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  struct Row
  {
    b2Vec2 velocity; // metres per second
    float spin;
    bool onRail;
    float ratio;
  };
  const Row rows[] = {
    {b2Vec2(3.0f, 4.0f), 0.0f, false, 0.0f},   // a first tick without spin
    {b2Vec2(0.0f, 0.0f), 0.0f, true, 1.0f},    // on a rail
    {b2Vec2(3.0f, 0.0f), 10.0f, false, 1.0f},  // 10 rad/s on 30 pixels rolls 300 px/s
    {b2Vec2(-1.5f, 0.0f), -10.0f, false, 0.5f},
  };
  for (const Row& row : rows)
  {
    ball->m_pBody->SetLinearVelocity(row.velocity);
    ball->m_pBody->SetAngularVelocity(row.spin);
    ball->m_bOnRail = row.onRail ? 1 : 0;
    ball->Tick();
    // Box2D gives metres per second and the parameter wants pixels: (3, 4) has length 5 and is
    // sent as 500.
    EXPECT_FLOAT_EQ(Parameter(kBallSoundParameterSpeed, kMainBallObject), row.velocity.Length() * 100.0f);
    EXPECT_FLOAT_EQ(Parameter(kBallSoundParameterSpin, kMainBallObject), row.spin);
    // The ratio is that of BallRollRatio with the ball's radius: 150 pixels per second against a
    // spin worth 10 x 30 = 300 gives 0.5, with both signs ignored.
    EXPECT_FLOAT_EQ(Parameter(kBallSoundParameterRollRatio, kMainBallObject), row.ratio);
  }
  // The trail took the four draw positions and speeds.
  EXPECT_EQ(ball->m_Trail.m_iIndex, 4);
  // The trail keeps whole pixels per second. Slot 0 has the first row's 500 and slot 3 the last
  // row's 1.5 m/s as 150.
  EXPECT_EQ(ball->m_Trail.m_aiSpeeds[0], 500);
  EXPECT_EQ(ball->m_Trail.m_aiSpeeds[3], 150);
  EXPECT_EQ(GetHudFollowers().m_iUpdates, 4);
}

namespace
{
// The touching contact between two bodies after a collision pass (no time passes).
b2Contact* TouchingContact(b2World& world, b2Body* a, b2Body* b)
{
  // With a time step of 0 Box2D still finds contacts and sends begin and end contact, but it
  // solves nothing. The bodies keep their positions and velocities, and no post-solve call
  // arrives.
  world.Step(0.0f, 6, 2);
  // A body has an edge for each neighbour whose box overlaps its own, so the other body and the
  // touching flag both have to be checked. Null means that the two do not touch, and callers
  // assert on it.
  for (b2ContactEdge* edge = a->GetContactList(); edge; edge = edge->next)
  {
    if (edge->other == b && edge->contact->IsTouching())
      return edge->contact;
  }
  return nullptr;
}
} // namespace

// Drives OnPostSolve by hand to follow the rolling loop from start to stop, once for each of the
// two loop events. The hero's state chooses the event.
TEST_F(BallTest, QuickImpactsStartTheRollingSoundAndQuietOnesStopIt)
{
  for (const bool walking : {false, true})
  {
    SCOPED_TRACE(walking ? "hero walking" : "hero inside");
    CLevel level;
    level.m_sName = "rolling";
    StartLevel(level, 0.0f);
    // The ball code reaches the level through the global services as well, so the local level has
    // to be the current one while its ball is in use.
    g_GameServices.m_pCurrentLevel = &level;
    GetGameState().m_Hero.m_iState = walking ? 1 : 0;
    CObject* ground = nullptr;
    {
      auto object = std::make_shared<CObject>();
      object->m_iKind = 50;
      object->m_pLevel = &level;
      CBox2DParams params;
      // The ball is placed 59 pixels above this circle. The radii add up to 60, so they overlap by
      // one pixel and the contact normal is vertical.
      object->m_pBody = CreateCircleBody(level.m_pWorld.get(), CVector2{0.0f, 0.0f}, 30.0f, params);
      SetBodyObject(object->m_pBody, object.get());
      level.m_lObjects.push_back(object);
      ground = object.get();
    }
    CObject_Ball* ball = AddBall(level, CVector2{0.0f, -59.0f});
    b2Contact* contact = TouchingContact(*level.m_pWorld, ball->m_pBody, ground->m_pBody);
    ASSERT_TRUE(contact);
    ClearPosted();
    const uint32_t rolling = walking ? kBallSoundRollingWalk : kBallSoundRolling;
    // Impulse 2: strength 200 x the speed into the ground (m/s). Quiet
    // touches start the loop only when they follow each other within 10 ticks.
    const b2ContactImpulse hit = OnePointImpulse(2.0f);
    struct Touch
    {
      int32_t ticksLater;
      float speed;
      Events posted;
    };
    const Touch touches[] = {
      {100, 0.1f, {}},       // strength 20, below 30: silent, and the first
      {10, 0.1f, {}},        // 10 ticks later: too late
      {9, 0.1f, {rolling}},  // 9 ticks later: rolling
    };
    for (const Touch& touch : touches)
    {
      // With 200 per metre a second, 0.1 m/s gives a strength of 20, too weak for an impact sound.
      // The gaps of 10 and 9 ticks sit on either side of the limit: at 10 the loop stays off, at 9
      // it starts.
      GetGameState().m_iTickCounter += touch.ticksLater;
      // The strength comes from the speed into the ground at the time of the call, so it is set
      // again before each hit.
      ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, touch.speed));
      ball->OnPostSolve(ground, contact, &hit);
      EXPECT_EQ(Posted(kMainBallObject), touch.posted) << touch.ticksLater;
      // Silent hits renew the last impact tick too. This is what lets two quiet touches in a row
      // start the loop.
      EXPECT_EQ(ball->m_SurfaceSound.m_iLastImpactTick, GetGameState().m_iTickCounter);
    }
    EXPECT_NE(ball->m_uRollingId, 0u);
    EXPECT_EQ(ball->m_SurfaceSound.m_iMaterial, 0) << "the level's grass";
    // Rolling, an impact needs 800: 500 makes no sound.
    ClearPosted();
    GetGameState().m_iTickCounter += 20;
    // 2.5 m/s x 200 = 500. That would pass the usual threshold of 30 but stays under the 800 that
    // applies while the loop plays. The hit still renews the last impact tick, from which the
    // eight ticks below are counted.
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 2.5f));
    ball->OnPostSolve(ground, contact, &hit);
    EXPECT_TRUE(Posted(kMainBallObject).empty());
    // Seven ticks without an impact keep it; the eighth stops it.
    for (int tick = 1; tick <= 8; ++tick)
    {
      // The counter moves before the tick, so pass number n sees an impact that is n ticks old.
      ++GetGameState().m_iTickCounter;
      ball->Tick();
      EXPECT_EQ(ball->m_uRollingId == 0, tick == 8) << tick;
    }
    EXPECT_EQ(Posted(kMainBallObject), Events{kBallSoundRollingStop});
    // An impact that sounds is the last impact at once: the loop starts with it.
    ClearPosted();
    GetGameState().m_iTickCounter += 100;
    // 5 m/s x 200 = 1000. The loop has stopped, so the threshold is 30 again and the impact
    // sounds. It has then set the last impact to this very tick, so the gap is 0 and the loop
    // follows the impact event.
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 5.0f));
    ball->OnPostSolve(ground, contact, &hit);
    EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundImpact, rolling}));
    level.ResetRuntime();
    // The local level is destroyed at the end of this pass, so the services must point at the
    // fixture's level before that.
    g_GameServices.m_pCurrentLevel = &m_Level;
  }
}

// For these kinds OnPostSolve records the tick of the hit but posts no sound and leaves the
// surface material alone.
TEST_F(BallTest, BumpersAndDestructiblesOnlyMarkTheImpact)
{
  for (const int32_t kind : {11, 13, 14})
  {
    SCOPED_TRACE(kind);
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -59.0f});
    CObject* bumper = AddStatic(kind, CVector2{0.0f, 0.0f}, 30.0f);
    b2Contact* contact = TouchingContact(*m_Level.m_pWorld, ball->m_pBody, bumper->m_pBody);
    ASSERT_TRUE(contact);
    ClearPosted();
    // A hit of 5 m/s has strength 1000, enough for an impact sound on ordinary ground, so the
    // silence is due to the kind.
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 5.0f));
    const b2ContactImpulse hit = OnePointImpulse(2.0f);
    GetGameState().m_iTickCounter += 50;
    ball->OnPostSolve(bumper, contact, &hit);
    EXPECT_TRUE(Posted(kMainBallObject).empty());
    EXPECT_EQ(ball->m_SurfaceSound.m_iLastImpactTick, GetGameState().m_iTickCounter);
    EXPECT_EQ(ball->m_SurfaceSound.m_iMaterial, SurfaceMaterial_Default);
    // Each kind gets a new world. Otherwise the ball and the bumper of the last pass would still
    // lie at the same spots and touch the new ones.
    m_Level.ResetRuntime();
    StartLevel(m_Level);
  }
}

// Checks which contacts count as ground under the hero and which let the air clock run, by
// position on the circle, kind of object and hero state.
TEST_F(BallTest, TheMainBallReportsTheHerosGround)
{
  struct Row
  {
    const char* what;
    float degrees; // where the ball sits on the other circle, from straight up
    int32_t kind;
    int32_t heroState;
    bool ground;
    bool air;
  };
  const Row rows[] = {
    {"on top", 0.0f, 50, 1, true, false},
    {"40 degrees aside", 40.0f, 50, 1, true, false},
    {"40 degrees the other side", -40.0f, 50, 1, true, false},
    {"50 degrees aside", 50.0f, 50, 1, false, true},
    {"beside", 90.0f, 50, 1, false, true},
    {"on a bumper", 0.0f, 11, 1, false, true},
    {"on a precise bumper", 0.0f, 12, 1, false, true},
    {"swimming", 0.0f, 50, 3, false, true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    const float a = row.degrees * b2_pi / 180.0f;
    // The angle is measured from straight up and y points down, hence the minus. At 40 degrees the
    // ball sits at about (37.9, -45.2). The distance stays 59, so the circles overlap by one pixel
    // in every row.
    CObject_Ball* ball = AddBall(m_Level, CVector2{59.0f * std::sin(a), -59.0f * std::cos(a)});
    CObject* other = AddStatic(row.kind, CVector2{0.0f, 0.0f}, 30.0f);
    b2Contact* contact = TouchingContact(*m_Level.m_pWorld, ball->m_pBody, other->m_pBody);
    ASSERT_TRUE(contact);
    CKestrune_Bo& hero = GetGameState().m_Hero;
    // Clears the ground and air clocks of the last row. The reference to the hero taken above
    // stays valid through this.
    GetGameState().RenewHero();
    hero.m_iState = row.heroState;
    // The clock keeps whole frames in its upper 32 bits, so this adds ten. The hero's ground time
    // is then more than three frames old, and a row without ground can set the air clock.
    GetGameState().m_iGameClock += int64_t(10) << 32;
    // The impulse is zero: resting contact is enough to report ground, and no impact strength is
    // involved.
    const b2ContactImpulse hit = OnePointImpulse(0.0f);
    ball->OnPostSolve(other, contact, &hit);
    const int32_t clock = GetGameState().GetGameClockFrames();
    // The limit lies between 40 and 50 degrees on both sides. Kinds 11 and 12 are not ground even
    // right below the ball, and a hero in state 3 gets no ground either.
    EXPECT_EQ(hero.m_iGroundTime == clock, row.ground);
    EXPECT_EQ(hero.m_iGroundContactTime == clock, row.ground);
    EXPECT_EQ(hero.m_iAirTime == clock, row.air);
    if (row.ground)
    {
      // The ground angle is the direction of the contact normal, in radians, with the same sign as
      // the ball's offset.
      EXPECT_NEAR(hero.m_fGroundAngle, a, 0.01f);
    }
    m_Level.ResetRuntime();
    StartLevel(m_Level);
  }
  // Air only when the ground is more than 3 game-clock ticks behind.
  CObject_Ball* ball = AddBall(m_Level, CVector2{59.0f, 0.0f});
  CObject* other = AddStatic(50, CVector2{0.0f, 0.0f}, 30.0f);
  b2Contact* contact = TouchingContact(*m_Level.m_pWorld, ball->m_pBody, other->m_pBody);
  CKestrune_Bo& hero = GetGameState().m_Hero;
  GetGameState().RenewHero();
  hero.m_iState = 1;
  // The ball touches from the side and so finds no ground. Ground time three frames old leaves the
  // air clock at 0; the decrement below makes it four, and the air clock is set to now.
  hero.m_iGroundTime = GetGameState().GetGameClockFrames() - 3;
  const b2ContactImpulse hit = OnePointImpulse(0.0f);
  ball->OnPostSolve(other, contact, &hit);
  EXPECT_EQ(hero.m_iAirTime, 0);
  hero.m_iGroundTime -= 1;
  ball->OnPostSolve(other, contact, &hit);
  EXPECT_EQ(hero.m_iAirTime, GetGameState().GetGameClockFrames());
}

// Checks the push of OnExplosion on a resting ball. No step follows, so the velocity read is the
// impulse over the mass.
TEST_F(BallTest, AnExplosionPushesByStrengthOverTheSquaredDistance)
{
  StartLevel(m_Level, 0.0f);
  struct Row
  {
    float distance;
    float reach; // max(distance, 80)
  };
  const Row rows[] = {{0.0f, 0.0f}, {40.0f, 80.0f}, {80.0f, 80.0f}, {160.0f, 160.0f}};
  // At 80 pixels the impulse is 64000 / 6400 = 10, at 160 it is 64000 / 25600 = 2.5. A distance of
  // 40 counts as 80 and also gives 10, which keeps the push finite close up. At distance 0 there
  // is no direction to push in, so the ball stays at rest.
  const float strength = 64000.0f;
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.distance);
    CObject_Ball* ball = AddBall(m_Level, CVector2{500.0f, 300.0f}, BallStyle_Normal, false);
    // Through the base, as an exploding slug reaches every ball.
    static_cast<CObject&>(*ball).OnExplosion(CVector2{500.0f - row.distance, 300.0f}, strength);
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    const float expected = row.reach > 0.0f ? strength / (row.reach * row.reach) / ball->m_pBody->GetMass() : 0.0f;
    EXPECT_FLOAT_EQ(v.x, expected);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    // The push goes through the centre of the body and adds no spin.
    EXPECT_FLOAT_EQ(ball->m_pBody->GetAngularVelocity(), 0.0f);
  }
  // A held ball is not pushed.
  CObject_Ball* held = AddBall(m_Level, CVector2{500.0f, 300.0f}, BallStyle_Normal, false);
  CObject holder;
  // Any holder will do: a held ball follows what holds it, and a push would work against that.
  held->SetHolder(&holder);
  held->OnExplosion(CVector2{450.0f, 300.0f}, strength);
  EXPECT_FLOAT_EQ(held->m_pBody->GetLinearVelocity().x, 0.0f);
}

// Without his set-up (no animation, effects or ragdoll) the hero still
// goes through every state on a real ball and its world.
TEST_F(BallTest, AHeroWithoutHisResourcesRidesTheBallSafely)
{
  CObject_Ball* ball = AddBall(m_Level, CVector2{500.0f, 300.0f});
  CBox2DParams params;
  params.m_fFriction = 0.5f;
  // The floor's top edge at 330 lies one radius under the ball's centre at 300, so the ball rests
  // on it from the start. This body belongs to no object.
  CreateBoxBody(m_Level.m_pWorld.get(), CFloatRect{0.0f, 330.0f, 1000.0f, 360.0f}, params);
  CKestrune_Bo& hero = GetHero();
  ASSERT_EQ(&hero, &GetGameState().m_Hero);
  // Ticks the hero and then steps the world, without a level tick, so the ball's own tick stays
  // out of it. The direction remains set for the whole run.
  auto run = [&](float direction, int ticks) {
    GetGameState().m_fMoveDirection = direction;
    for (int i = 0; i < ticks; ++i)
    {
      ++GetGameState().m_iTickCounter;
      GetGameState().m_iGameClock += int64_t(1) << 32;
      hero.Tick();
      m_Level.m_pWorld->Step(1.0f / 60.0f, 8, 3);
    }
  };
  // Moving would normally make the hero jump out of the ball. Without the action he has to stay
  // inside and not end up half way.
  run(1.0f, 30);
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Inside) << "no jump-out action to play";
  struct Row
  {
    const char* what;
    std::function<void()> enter;
  };
  const Row rows[] = {
    {"walking", [&] { hero.EnterWalk(*ball); }},
    {"hanging", [&] { hero.EnterHang(*ball); }},
    {"swimming", [&] { hero.EnterSwim(*ball); }},
    {"hanging from a grab point", [&] { hero.SwitchState(CKestrune_Bo::State_GrabHang); }},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    row.enter();
    EXPECT_NE(hero.m_iState, CKestrune_Bo::State_Inside);
    // The three runs push to the right, to the left and not at all, so that each state is ticked
    // with both directions and at rest.
    run(1.0f, 40);
    run(-1.0f, 40);
    run(0.0f, 40);
    // Going inside has to take down what the other states put into the world. A foot body or
    // ragdoll body left behind would go on taking part in the simulation.
    hero.EnterInside(true);
    EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Inside);
    EXPECT_EQ(hero.m_pFootBody, nullptr);
    EXPECT_TRUE(hero.m_Ragdoll.m_lBodies.empty());
  }
  // The level's reset forgets what the world still holds.
  hero.EnterHang(*ball);
  // Reset is called while the hero hangs, the state most likely to have bodies of its own. The ten
  // ticks afterwards show that he no longer uses them.
  hero.Reset();
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Inside);
  run(1.0f, 10);
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Inside);
}

// Calls HeroHangReaction from different hero states, and once from inside a physics step, where
// the change of state has to wait.
TEST_F(BallTest, TheHeroHangsWhenTheBallIsPushed)
{
  struct Row
  {
    const char* what;
    int32_t state;
    const char* action;
    bool locked;
    int32_t stateAfter;
    int32_t pendingAfter;
    bool clocks;
  };
  // Box2D does not allow bodies to be created or destroyed during a step. The locked row therefore
  // keeps state 1 and stores 2 as the pending state; -1 means that nothing is pending. A hero
  // inside stays there but still gets his clocks changed, while one that pushes to enter is left
  // alone altogether.
  const Row rows[] = {
    {"walking", 1, "", false, 2, -1, true},
    {"walking while the world steps", 1, "", true, 1, 2, true},
    {"jumping out", 0, "jump_out", false, 2, -1, true},
    {"inside", 0, "", false, 0, -1, true},
    {"pushing to enter", 1, "push_and_enter", false, 1, -1, false},
  };
  // The hero hangs from the current level's main ball.
  AddBall(m_Level, CVector2{0.0f, -100.0f});
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    CKestrune_Bo& hero = GetGameState().m_Hero;
    GetGameState().RenewHero();
    // The rows name actions of the main animation, so the hero needs them before FindAction can
    // look them up.
    GiveHeroActions(hero);
    hero.m_iState = row.state;
    hero.m_iAction = row.action[0] ? hero.m_spMainAnim->FindAction(row.action, true) : -1;
    // Neither 0 nor the current clock, so an untouched ground time can be told from one that the
    // reaction has reset.
    hero.m_iGroundTime = 77;
    if (row.locked)
    {
      // A body touching the ball: its begin-contact runs inside the step.
      struct CInStep : public b2ContactListener
      {
        void BeginContact(b2Contact*) override { HeroHangReaction(); }
      } listener;
      // A small second world is used: two overlapping moving circles make it report a begin
      // contact in the middle of its step, while it is locked.
      b2World world(b2Vec2(0.0f, 0.0f));
      world.SetContactListener(&listener);
      CBox2DParams params;
      params.m_iBodyType = 2;
      params.m_fDensity = 1.0f;
      CreateCircleBody(&world, CVector2{0.0f, 0.0f}, 10.0f, params);
      CreateCircleBody(&world, CVector2{5.0f, 0.0f}, 10.0f, params);
      // The level has to hold the world that is being stepped, as the reaction looks at the
      // level's world. The real one is kept aside meanwhile.
      std::unique_ptr<b2World> keep = std::move(m_Level.m_pWorld);
      m_Level.m_pWorld.reset(&world);
      world.Step(1.0f / 60.0f, 6, 2);
      // The unique pointer must give up the local world before the real one is put back, or the
      // assignment would delete an object on the stack.
      m_Level.m_pWorld.release();
      m_Level.m_pWorld = std::move(keep);
    }
    else
      HeroHangReaction();
    EXPECT_EQ(hero.m_iState, row.stateAfter);
    EXPECT_EQ(hero.m_iPendingState, row.pendingAfter);
    const int32_t clock = GetGameState().GetGameClockFrames();
    EXPECT_EQ(hero.m_iGroundTime, row.clocks ? 0 : 77);
    EXPECT_EQ(hero.m_iAirTime, row.clocks ? clock : 0);
    // Climbing is held off until five frames after now. The row that changes no clocks leaves it
    // at 0.
    EXPECT_EQ(hero.m_iClimbHoldOff, row.clocks ? clock + 5 : 0);
  }
}

// Moves the ball through two nested water areas by setting its transform, and checks the events
// after each contact pass or tick. Contacts maintain the list of areas, while the underwater state
// is decided by the ball's tick.
TEST_F(BallTest, WaterAreasPostTheirEventsOnEntryAndExit)
{
  StartLevel(m_Level, 0.0f);
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  CFxSystem splash, directional;
  for (CFxSystem* fx : {&splash, &directional})
    fx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  GetRenderResources().m_pWaterSplashFx = &splash;
  GetRenderResources().m_pWaterSplashDirectionalFx = &directional;
  GetGameState().m_Hero.m_spSwimRippleFx = std::make_shared<CFxSystem>();
  GetGameState().m_Hero.m_spSwimRippleFx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  CFxSystem& ripples = *GetGameState().m_Hero.m_spSwimRippleFx;
  // The surface is at y = 100 and the deeper area starts at 200, so the ball's height alone
  // decides which of the two it touches.
  CObject* pool = AddWater(CFloatRect{0.0f, 100.0f, 400.0f, 400.0f});
  AddWater(CFloatRect{0.0f, 200.0f, 400.0f, 400.0f}); // a deeper area inside the first
  CObject_Ball* ball = AddBall(m_Level, CVector2{200.0f, 50.0f});
  // Gives the trail some time left, so that the check after entry can see it being ended.
  ball->m_fRollOverTrailTime = 1.0f;
  ClearPosted();
  b2World& world = *m_Level.m_pWorld;

  // Through the top face into the first area.
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 3.0f));
  // 1.2 metres is y = 120, so the ball spans 90 to 150 and cuts the surface at 100. The zero step
  // that follows reports the contact without moving the ball, and the velocity set above is there
  // for the splash.
  ball->m_pBody->SetTransform(b2Vec2(2.0f, 1.2f), 0.0f);
  world.Step(0.0f, 6, 2);
  EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundWaterEnter, kBallSoundInWater}));
  EXPECT_EQ(ball->m_iWaterCount, 1);
  EXPECT_EQ(ball->m_apWater[0], pool);
  EXPECT_EQ(CountFx(m_Level, &splash), 1);
  EXPECT_EQ(CountFx(m_Level, &directional), 1);
  EXPECT_EQ(CountFx(m_Level, &ripples), 1);
  EXPECT_FLOAT_EQ(ball->m_fRollOverTrailTime, 0.0f);

  // Into the second while in the first: nothing new is posted.
  ball->m_pBody->SetTransform(b2Vec2(2.0f, 2.5f), 0.0f);
  world.Step(0.0f, 6, 2);
  EXPECT_EQ(Posted(kMainBallObject).size(), 2u);
  EXPECT_EQ(ball->m_iWaterCount, 2);
  EXPECT_EQ(CountFx(m_Level, &splash), 1);

  // Deep enough: underwater on the next tick.
  ClearPosted();
  // The contact pass alone did not make the ball underwater. The tick compares its depth, posts
  // the underwater event and then ends the in-water sound.
  ball->Tick();
  EXPECT_TRUE(ball->m_bUnderwater);
  EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundUnderwaterEnter, kBallSoundOutOfWater}));
  EXPECT_EQ(State(kBallSoundStateGroupWater), kBallSoundStateUnderwater);

  // Up into the first only, half out of it, then out: the leave events with
  // the list empty.
  ClearPosted();
  // Spans 80 to 140: clear of the deeper area and partly above the surface. One area is left, so
  // the end of the other contact posts nothing, and the next tick does the change back.
  ball->m_pBody->SetTransform(b2Vec2(2.0f, 1.1f), 0.0f);
  world.Step(0.0f, 6, 2);
  EXPECT_EQ(ball->m_iWaterCount, 1);
  EXPECT_TRUE(Posted(kMainBallObject).empty());
  ball->Tick();
  EXPECT_FALSE(ball->m_bUnderwater);
  EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundUnderwaterLeave, kBallSoundInWater}));
  EXPECT_EQ(State(kBallSoundStateGroupWater), kBallSoundStateDry);
  ClearPosted();
  // Spans -30 to 30 and touches no water. Only now, with the count at 0, do the leave events
  // follow.
  ball->m_pBody->SetTransform(b2Vec2(2.0f, 0.0f), 0.0f);
  world.Step(0.0f, 6, 2);
  EXPECT_EQ(ball->m_iWaterCount, 0);
  EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundWaterLeave, kBallSoundOutOfWater}));

  // A level activation may suppress the splash of the next entry only.
  ball->m_bSplashSuppressed = 1;
  ball->m_pBody->SetTransform(b2Vec2(2.0f, 1.5f), 0.0f);
  world.Step(0.0f, 6, 2);
  EXPECT_EQ(CountFx(m_Level, &splash), 1);
  // The entry uses the flag up, so a later entry splashes again. The splash count above is still
  // the one from the first entry.
  EXPECT_FALSE(ball->m_bSplashSuppressed);
}

// The ball's list of areas has four places. The fifth contact must be dropped and logged and must
// not write past the end.
TEST_F(BallTest, AFifthWaterAreaIsRefusedWithALogLine)
{
  StartLevel(m_Level, 0.0f);
  CObject* areas[5];
  // All five boxes cover the same square, so a single contact pass touches them together.
  for (CObject*& area : areas)
    area = AddWater(CFloatRect{0.0f, 0.0f, 400.0f, 400.0f});
  CObject_Ball* ball = AddBall(m_Level, CVector2{200.0f, 200.0f});
  m_Level.m_pWorld->Step(0.0f, 6, 2);
  EXPECT_EQ(ball->m_iWaterCount, 4);
  EXPECT_EQ(CountOccurrences(LogTail(), "m_lCurWater too small"), 1);
  // A disabled area is not water for the ball.
  CObject_Ball* other = AddBall(m_Level, CVector2{600.0f, 200.0f}, BallStyle_Normal, false);
  CObject* off = AddWater(CFloatRect{500.0f, 0.0f, 700.0f, 400.0f});
  // The box still overlaps the ball and its contact still arrives; the ball has to ask whether the
  // area is enabled.
  off->Disable();
  m_Level.m_pWorld->Step(0.0f, 6, 2);
  EXPECT_EQ(other->m_iWaterCount, 0);
}

// Stacks one ball on another and lets time pass, with and without stacking allowed. The level's
// own tick runs here, as the contact has to age on both balls.
TEST_F(BallTest, BallsRestingOnEachOtherStopCollidingAfter300Ticks)
{
  for (const bool stacking : {false, true})
  {
    SCOPED_TRACE(stacking ? "stacking allowed" : "no stacking");
    CLevel level;
    StartLevel(level);
    g_GameServices.m_pCurrentLevel = &level;
    auto floor = std::make_shared<CObject>();
    floor->m_iKind = 50;
    floor->m_pLevel = &level;
    CBox2DParams params;
    params.m_fFriction = 0.3f;
    floor->m_pBody = CreateBoxBody(level.m_pWorld.get(), CFloatRect{-200.0f, 0.0f, 200.0f, 40.0f}, params);
    SetBodyObject(floor->m_pBody, floor.get());
    level.m_lObjects.push_back(floor);
    // The floor's top is at 0 and both radii are 30, so centres at -30 and -90 put the balls in
    // contact from the start.
    CObject_Ball* lower = AddBall(level, CVector2{0.0f, -30.0f}, BallStyle_Normal, false);
    CObject_Ball* upper = AddBall(level, CVector2{0.0f, -90.0f}, BallStyle_Normal, false);
    // Either ball alone would let go: both must allow it.
    upper->m_iStackingAllowed = stacking ? 1 : 0;
    lower->m_iStackingAllowed = stacking ? 1 : 0;
    auto step = [&](int ticks) {
      for (int i = 0; i < ticks; ++i)
      {
        ++GetGameState().m_iTickCounter;
        GetGameState().m_iGameClock += int64_t(1) << 32;
        level.Tick();
      }
    };
    // One second at 60 ticks lets the stack settle. By then each ball has to count the other once.
    step(60);
    EXPECT_EQ(upper->m_iBallContactCount, 1);
    EXPECT_EQ(lower->m_iBallContactCount, 1);
    // The resting height is -0.9 metres; the margin allows for the small overlap that the solver
    // leaves.
    EXPECT_LT(upper->m_pBody->GetPosition().y, -0.85f) << "resting on the lower ball";
    // The contact began within the first 60 ticks, so it is more than 300 ticks old by the end,
    // and there is time to fall. Without stacking the upper ball sinks from -0.9 towards the
    // floor, where its centre would be at -0.3.
    step(300);
    if (stacking)
      EXPECT_LT(upper->m_pBody->GetPosition().y, -0.85f) << "still resting";
    else
      EXPECT_GT(upper->m_pBody->GetPosition().y, -0.8f) << "fell through the lower ball";
    level.ResetRuntime();
    // Has to come before the local level goes out of scope at the end of the pass.
    g_GameServices.m_pCurrentLevel = &m_Level;
  }
}

namespace
{
// A trigger that must not see the ball leave while it is teleported.
class CDeferringTrigger : public CObject
{
public:
  // Destroying the ball's old body ends its contacts in the middle of the teleport. The trigger
  // then queues itself on the ball and returns, and the ball calls it again when the flag is off.
  // Without the early return the exit would be counted while the ball has no usable body.
  void EndContact(CObject* other, b2Contact*) override
  {
    // The cast is unchecked and holds because the ball is the only moving object in the test that
    // uses this class.
    CObject_Ball* ball = static_cast<CObject_Ball*>(other);
    if (ball->m_bTeleporting)
    {
      ball->m_lDeferredExits.push_back(this);
      return;
    }
    ++m_iExits;
    // Noted on the counted exit only, to prove that the ball had its new body by then.
    m_bBallHadBody = ball->m_pBody != nullptr;
  }
  int m_iExits = 0;
  bool m_bBallHadBody = false;
};
} // namespace

// Fills a ball with state of all sorts, teleports it out of a sensor and checks what is kept, what
// is forgotten and in which order the trigger hears of it.
TEST_F(BallTest, ATeleportRebuildsTheBallAndKeepsItsStyleAndTrailFrame)
{
  StartLevel(m_Level, 0.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f}, BallStyle_Big);
  m_Level.m_Scene.Remove(ball);
  // Puts the ball on another layer first, so that the check at the end can see the teleport bring
  // it back to its usual key.
  m_Level.m_Scene.Add(Borrow<CScene2DObject>(ball), 0x1080FF);
  auto trigger = std::make_shared<CDeferringTrigger>();
  trigger->m_iKind = 20;
  trigger->m_pLevel = &m_Level;
  CBox2DParams params;
  // A sensor reports contacts but does not push, so the ball can sit in the middle of it.
  params.m_bSensor = true;
  trigger->m_pBody = CreateBoxBody(m_Level.m_pWorld.get(), CFloatRect{50.0f, 50.0f, 150.0f, 150.0f}, params);
  SetBodyObject(trigger->m_pBody, trigger.get());
  m_Level.m_lObjects.push_back(trigger);
  // The contact has to exist before the teleport, otherwise there would be no exit to defer.
  m_Level.m_pWorld->Step(0.0f, 6, 2);
  ASSERT_TRUE(ball->m_pBody->GetContactList());

  // State the teleport forgets, and a rolling sound that it stops.
  CObject holder;
  ball->SetHolder(&holder);
  ball->m_bOnRail = 1;
  ball->m_iWaterCount = 1;
  // The list only needs some pointer in it; the trigger serves as one, and the teleport has to
  // drop it.
  ball->m_apWater[0] = trigger.get();
  ball->m_SurfaceSound.m_iMaterial = 4;
  ball->m_SurfaceSound.m_fLastImpactStrength = 900.0f;
  // A made-up playing id. Any value other than 0 means that a loop plays, so the teleport has to
  // post the stop event.
  ball->m_uRollingId = 12;
  ball->m_iStackingAllowed = 1;
  GetHudFollowers().m_lFollowers = {CVector2{1.0f, 1.0f}, CVector2{2.0f, 2.0f}};
  ClearPosted();

  ball->Teleport(CVector2{700.0f, 300.0f}, 1.5f);
  ASSERT_TRUE(ball->m_pBody);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().x, 7.0f);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().y, 3.0f);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetAngle(), 1.5f);
  // The radius shows that the new body was built from the ball's style again and not with the
  // normal values.
  EXPECT_FLOAT_EQ(ball->m_pBody->GetFixtureList()->GetShape()->m_radius, 0.42f) << "still a big ball";
  EXPECT_EQ(ball->m_pBody->GetFixtureList()->GetFilterData().categoryBits, kBallCategoryMain);
  EXPECT_EQ(GetBodyObject(ball->m_pBody), ball);
  // The two bodies are the trigger and the new ball.
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 2) << "the old body is gone";
  EXPECT_FALSE(ball->IsHeld());
  EXPECT_FALSE(ball->m_bOnRail);
  EXPECT_EQ(ball->m_iWaterCount, 0);
  EXPECT_FALSE(ball->m_bTeleporting);
  EXPECT_EQ(ball->m_iStackingAllowed, 0);
  EXPECT_EQ(ball->m_SurfaceSound.m_iMaterial, SurfaceMaterial_Default);
  EXPECT_FLOAT_EQ(ball->m_SurfaceSound.m_fLastImpactStrength, -1.0f);
  EXPECT_EQ(ball->m_uRollingId, 0u);
  EXPECT_EQ(Posted(kMainBallObject), Events{kBallSoundRollingStop});
  for (const CVector2& point : ball->m_Trail.m_aPositions)
    EXPECT_TRUE(point.x == 700.0f && point.y == 300.0f);
  // The trigger's exit waited for the new body.
  EXPECT_EQ(trigger->m_iExits, 1);
  EXPECT_TRUE(trigger->m_bBallHadBody);
  EXPECT_TRUE(ball->m_lDeferredExits.empty());
  // Back on the ball layer; the followers jump along.
  ASSERT_EQ(m_Level.m_Scene.m_lEntries.size(), 1u);
  EXPECT_EQ(m_Level.m_Scene.m_lEntries[0].m_uKey, kBallLayerKey);
  for (const CVector2& follower : GetHudFollowers().m_lFollowers)
    EXPECT_TRUE(follower.x == 700.0f && follower.y == 300.0f);
}

// Beyond a certain distance the teleport takes the hero inside and restores his state at the end;
// below it he gets the usual hang reaction.
TEST_F(BallTest, ATeleportPutsTheHeroInsideOnlyForALongWay)
{
  struct Row
  {
    float distance;
    int32_t stateBefore;
    int32_t stateAfter;
    int32_t groundAfter; // the hang reaction zeroes it
  };
  // sqrt(7776) is about 88.18 pixels.
  const Row rows[] = {
    {88.0f, 1, 2, 0},   // short: the hang reaction
    {88.5f, 1, 2, 55},  // long: inside, and hanging again at the end
    {300.0f, 0, 0, 55}, // the hero inside stays inside
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.distance);
    StartLevel(m_Level, 0.0f);
    CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f});
    CKestrune_Bo& hero = GetGameState().m_Hero;
    GetGameState().RenewHero();
    hero.m_iState = row.stateBefore;
    // Both ways leave a walking hero hanging in state 2, so the state alone cannot tell them
    // apart. The hang reaction sets the ground time to 0 and the long way leaves 55. For the
    // limit, 88 squared is 7744 and 88.5 squared is 7832.25, on either side of 7776.
    hero.m_iGroundTime = 55;
    ball->Teleport(CVector2{100.0f + row.distance, 100.0f}, 0.0f);
    EXPECT_EQ(hero.m_iState, row.stateAfter);
    EXPECT_EQ(hero.m_iGroundTime, row.groundAfter);
    // Empties the level at the end of the pass, so the next row finds no ball of this one.
    m_Level.ResetRuntime();
  }
}

// A slug on the ball adds two fixtures to the ball's body. A teleport replaces that body, so they
// have to be made again and the slot's pointers renewed.
TEST_F(BallTest, RidingSlugsFollowTheBallThroughATeleport)
{
  StartLevel(m_Level, 0.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f});
  auto slug = std::make_shared<CObject_Critter_Slug>();
  slug->m_iKind = 80;
  slug->m_pLevel = &m_Level;
  CSlugOnBallSlot& slot = GetSlugSlots()[0];
  slot.m_spSlug = slug;
  // A quarter turn gives the direction (sin, -cos) = (1, 0), so both fixtures lie to the right of
  // the centre. The last argument is the frame in which the slug explodes.
  slug->AttachToBall(*ball, b2_pi * 0.5f, GetGameState().GetGameClockFrames() + 90);
  ASSERT_TRUE(slot.m_apFixtures[0] && slot.m_apFixtures[1]);
  // Two fixtures in front of the ball's own, along (sin a, -cos a): to the right.
  const b2CircleShape* big = static_cast<const b2CircleShape*>(slot.m_apFixtures[0]->GetShape());
  const b2CircleShape* heavy = static_cast<const b2CircleShape*>(slot.m_apFixtures[1]->GetShape());
  // The large circle sits 10 pixels off the centre and has no density: it widens the ball on that
  // side without adding weight.
  EXPECT_NEAR(big->m_p.x, 0.1f, 1e-5f);
  EXPECT_NEAR(big->m_p.y, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(big->m_radius, 0.3f);
  EXPECT_FLOAT_EQ(slot.m_apFixtures[0]->GetDensity(), 0.0f);
  EXPECT_NEAR(heavy->m_p.x, 0.3f, 1e-5f);
  EXPECT_FLOAT_EQ(heavy->m_radius, 0.01f);
  // The heavy circle has a radius of one pixel and density 100: 100 x pi x 0.01 squared is about
  // 0.031, against 0.283 for the ball. Its place 30 pixels out pulls the centre of mass towards
  // the slug.
  EXPECT_FLOAT_EQ(slot.m_apFixtures[1]->GetDensity(), 100.0f);
  EXPECT_EQ(slot.m_apFixtures[1]->GetFilterData().maskBits, 0xFFFF);
  // Asked again, nothing is added.
  ball->AddSlugFixtures(slot);
  int fixtures = 0;
  for (b2Fixture* f = ball->m_pBody->GetFixtureList(); f; f = f->GetNext())
    ++fixtures;
  // The ball's own fixture and the two of the slug. Had the second call not seen the filled slot,
  // there would be five.
  EXPECT_EQ(fixtures, 3);
  // The ball's own fixture stays the first: the captured mask goes there.
  ball->m_Rail.m_iDrawLayer = 16;
  ball->Capture();
  // Box2D puts a new fixture at the head of the list. The ball's own was created first and is
  // therefore found at the tail, after those of the slugs.
  b2Fixture* last = ball->m_pBody->GetFixtureList();
  while (last->GetNext())
    last = last->GetNext();
  EXPECT_EQ(last->GetFilterData().maskBits, kBallMaskCaptured);
  // The slug's fixtures keep their full mask through the capture, which changes the ball's own
  // fixture only.
  EXPECT_EQ(slot.m_apFixtures[1]->GetFilterData().maskBits, 0xFFFF);

  ball->Teleport(CVector2{400.0f, 100.0f}, 0.0f);
  ASSERT_TRUE(slot.m_apFixtures[0] && slot.m_apFixtures[1]);
  // The old fixtures died with the old body, so the pointers are only good if they lead to the new
  // one.
  EXPECT_EQ(slot.m_apFixtures[0]->GetBody(), ball->m_pBody);
  EXPECT_EQ(slug->m_iState, CObject_Critter_Slug::State_OnBall);
  EXPECT_FLOAT_EQ(slug->m_fAngleOnBall, b2_pi * 0.5f);
  // The frame is absolute and the clock has not moved, so the fuse was carried over and not
  // started again.
  EXPECT_EQ(slug->m_iExplodeFrame, GetGameState().GetGameClockFrames() + 90);
  // Leaving the level takes them off the ball's body.
  ball->OnLevelLeave();
  // The pointers have to be cleared along with the fixtures. Otherwise the slot would go on
  // pointing at destroyed fixtures.
  EXPECT_FALSE(slot.m_apFixtures[0] || slot.m_apFixtures[1]);
  fixtures = 0;
  for (b2Fixture* f = ball->m_pBody->GetFixtureList(); f; f = f->GetNext())
    ++fixtures;
  EXPECT_EQ(fixtures, 1);
}

// Follows the ball through mounting, capture and release, and checks the mask, the scene layer and
// the sounds at each stage.
TEST_F(BallTest, CaptureAndReleaseMoveTheBallOnAndOffARail)
{
  StartLevel(m_Level, 0.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f});
  ASSERT_EQ(m_Level.m_Scene.m_lEntries.size(), 1u);
  EXPECT_EQ(m_Level.m_Scene.m_lEntries[0].m_uKey, kBallLayerKey);
  CObject_Rail rail;
  rail.m_iKind = 7;
  rail.m_pLevel = &m_Level;
  rail.m_iMaxSpeed = 2000;
  rail.m_iMinSpeed = 300;
  rail.m_iMaxFinishSpeed = 1000;
  rail.m_iBallDrawOrder = 20;
  rail.m_iRailMaterial = 7;
  GetGameState().m_Hero.m_iState = 1;
  rail.Mount(*ball);
  EXPECT_EQ(ball->m_pHolder, &rail);
  EXPECT_EQ(ball->m_iCaptureTick, GetGameState().m_iTickCounter);
  // The hero was walking in state 1, and a held ball leaves him no room for that, so mounting
  // makes him hang.
  EXPECT_EQ(GetGameState().m_Hero.m_iState, 2) << "held: the hero hangs";
  EXPECT_EQ(ball->m_pBody->GetFixtureList()->GetFilterData().maskBits, kBallMaskRail);
  // The finish speed is copied to the ball from the rail's limit of 1000. Release uses the ball's
  // copy.
  EXPECT_EQ(ball->m_Rail.m_iFinishSpeed, 1000);
  EXPECT_EQ(ball->m_iRailMaterial, 7);
  EXPECT_TRUE(ball->m_bOnRail);
  // A scene key has the draw order in its upper 16 bits and 0x80FF below, so the rail's order of
  // 20 gives 0x1480FF.
  EXPECT_EQ(m_Level.m_Scene.m_lEntries[0].m_uKey, 20 * 65536 + 0x80FF);

  // Capture: the captured mask, the rail layer and the rolling loop.
  ClearPosted();
  ball->m_Rail.m_iDrawLayer = 18;
  ball->Capture();
  EXPECT_EQ(ball->m_pBody->GetFixtureList()->GetFilterData().maskBits, kBallMaskCaptured);
  EXPECT_EQ(m_Level.m_Scene.m_lEntries[0].m_uKey, 18 * 65536 + 0x80FF);
  EXPECT_EQ(Posted(kMainBallObject), Events{kBallSoundRolling});
  // A second capture finds the loop already playing and must not start another one on top of it.
  ball->Capture();
  EXPECT_EQ(Posted(kMainBallObject).size(), 1u) << "one loop at a time";

  struct Row
  {
    bool restore;
    int32_t finish;
    b2Vec2 before;
    float spin;
    b2Vec2 after;
    float spinAfter;
  };
  // The first row scales (3, 4), which is 500 pixels per second, to the finish speed of 1000: the
  // direction stays, giving (6, 8), and the spin is cleared. A finish speed of 0, or a release
  // without restoring, leaves both alone. A ball at rest has no direction to scale, so it stays at
  // rest and only loses its spin.
  const Row rows[] = {
    {true, 1000, b2Vec2(3.0f, 4.0f), 2.0f, b2Vec2(6.0f, 8.0f), 0.0f}, // 1000 pixels per second
    {true, 0, b2Vec2(3.0f, 4.0f), 2.0f, b2Vec2(3.0f, 4.0f), 2.0f},    // a finish speed of 0 keeps it
    {false, 1000, b2Vec2(3.0f, 4.0f), 2.0f, b2Vec2(3.0f, 4.0f), 2.0f},
    {true, 1000, b2Vec2(0.0f, 0.0f), 2.0f, b2Vec2(0.0f, 0.0f), 0.0f},
  };
  for (const Row& row : rows)
  {
    // Release has let go of the rail, so each row mounts again. Mounting writes the finish speed,
    // which is why the row's own value is set after it.
    rail.Mount(*ball);
    ball->m_Rail.m_iFinishSpeed = row.finish;
    ball->m_pBody->SetLinearVelocity(row.before);
    ball->m_pBody->SetAngularVelocity(row.spin);
    ball->Release(row.restore);
    EXPECT_FALSE(ball->IsHeld());
    EXPECT_EQ(ball->m_iCaptureTick, 0);
    EXPECT_FALSE(ball->m_bOnRail);
    EXPECT_EQ(ball->m_pBody->GetFixtureList()->GetFilterData().maskBits, kBallMask);
    EXPECT_EQ(m_Level.m_Scene.m_lEntries[0].m_uKey, kBallLayerKey);
    EXPECT_NEAR(ball->m_pBody->GetLinearVelocity().x, row.after.x, 1e-5f);
    EXPECT_NEAR(ball->m_pBody->GetLinearVelocity().y, row.after.y, 1e-5f);
    EXPECT_FLOAT_EQ(ball->m_pBody->GetAngularVelocity(), row.spinAfter);
  }
}

// While a rail link holds the ball, Tick takes the surface from that link. The tests above got it
// from contacts.
TEST_F(BallTest, ARailLinkOfMetalRailSoundsAsTheRailThatTookTheBall)
{
  auto info = std::make_shared<CObject_LevelInfo>();
  info->m_iDefaultMaterial = 2;
  m_Level.m_lObjects.push_back(info);
  m_Level.m_pLevelInfo = info.get();
  struct Row
  {
    int32_t linkMaterial;
    int32_t railMaterial;
    int32_t surface;
  };
  // Only a link of material 9 looks at the rail's material, and 13 there means that the rail has
  // none. A link of 13 goes to the level's default, here 2, even though the rail has 7.
  const Row rows[] = {
    {9, 7, 7},   // metal rail: the rail's own
    {9, 13, 9},  // the rail has none: metal rail
    {5, 7, 5},   // the link's own material wins
    {13, 7, 2},  // default: the level's
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.linkMaterial);
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
    CObject_RailLink link;
    link.m_iKind = 9;
    link.m_pLevel = &m_Level;
    link.m_iMaterial = row.linkMaterial;
    link.m_lPath = {CVector2{0.0f, 0.0f}, CVector2{1000.0f, 0.0f}}; // a ride that goes on
    ball->SetHolder(&link);
    ball->m_iRailMaterial = row.railMaterial;
    ball->Tick();
    EXPECT_EQ(ball->m_SurfaceSound.m_iMaterial, row.surface);
    EXPECT_EQ(Switch(kSoundSwitchGroupSurface, kMainBallObject), SurfaceSwitchValue(row.surface));
    // The link is local to this pass while the ball stays in the level, so the ball's state is
    // reset while the link still exists.
    ball->ResetContactState();
  }
  // A new material restarts a playing loop.
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  CObject_RailLink link;
  link.m_iKind = 9;
  link.m_pLevel = &m_Level;
  link.m_lPath = {CVector2{0.0f, 0.0f}, CVector2{1000.0f, 0.0f}};
  ball->SetHolder(&link);
  ball->m_bOnRail = 1;
  // Any id other than 0 counts as a playing loop. The ball's surface is still the default, so the
  // tick changes it, stops the loop and starts it again on the new material.
  ball->m_uRollingId = 5;
  ClearPosted();
  ball->Tick();
  EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundRollingStop, kBallSoundRolling}));
  ball->Tick();
  // The material is unchanged in the second tick and the rail flag keeps the loop alive, so no
  // event is added.
  EXPECT_EQ(Posted(kMainBallObject).size(), 2u) << "on a rail the loop plays on without impacts";
}

namespace
{
// A solid square picture written as a PNG under the working folder's data/.
void WritePicture(const std::string& name, int size, Color32 colour)
{
  CImageD3D image;
  image.Create(size, size, ImageFormat_BGRA, ImageFlag_KeepPixels);
  // Each pixel takes four bytes, so pixel (x, y) starts at (y x size + x) x 4 of the tightly
  // packed rows.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      memcpy(image.m_Pixels.Data() + (y * size + x) * 4, &colour, 4);
  // Names may contain a folder, such as ball/ballskins, which has to exist before the file can be
  // written. The path is relative, so callers enter their test folder first.
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  // A failed assertion leaves only this helper: the calling test is marked as failed but goes on.
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}
} // namespace

// Checks the name table by image, style and skin, without loading any picture.
TEST_F(BallTest, ImagesAreNamedByStyle)
{
  struct Row
  {
    EBallImage image;
    int32_t style;
    int32_t skin;
    const char* name;
  };
  // Only the main style looks at the skin, and only above 0: skin 7 adds the folder and the
  // number, while 0 and -1 give the plain name. Other styles take the small variant ending in _s,
  // except the two tribe styles with a diffuse picture of their own. Shadow and trail are shared
  // by all rows, and the slug vacuum exists for the main style only.
  const Row rows[] = {
    {BallImage_Diffuse, BallStyle_Main, -1, "ball/ball_diffuse"},
    {BallImage_Diffuse, BallStyle_Main, 0, "ball/ball_diffuse"},
    {BallImage_Diffuse, BallStyle_Main, 7, "ball/ballskins/ball_diffuse_7"},
    {BallImage_Diffuse, BallStyle_Normal, 7, "ball/ball_diffuse_s"},
    {BallImage_Diffuse, BallStyle_TribeCaves, -1, "ball/ball_diffuse_tribe_caves"},
    {BallImage_Diffuse, BallStyle_TribeSprings, -1, "ball/ball_diffuse_tribe_springs"},
    {BallImage_Overlay, BallStyle_Main, -1, "ball/ball_overlay"},
    {BallImage_Overlay, BallStyle_Big, -1, "ball/ball_overlay_s"},
    {BallImage_Highlight, BallStyle_Main, -1, "ball/ball_highlight"},
    {BallImage_Highlight, BallStyle_All, -1, "ball/ball_highlight_s"},
    {BallImage_Glow, BallStyle_Main, -1, "ball/ball_glow"},
    {BallImage_Glow, BallStyle_Small, -1, "ball/ball_glow_s"},
    {BallImage_SlugVacuum, BallStyle_Main, -1, "ball/ball_slugvaccum"},
    {BallImage_SlugVacuum, BallStyle_Normal, -1, nullptr},
    {BallImage_Shadow, BallStyle_Main, -1, "ball/ball_shadow"},
    {BallImage_Shadow, BallStyle_Heavy, -1, "ball/ball_shadow"},
    {BallImage_Trail, BallStyle_Light, -1, "fx/balltrail"},
  };
  for (const Row& row : rows)
  {
    // Room for names that are put together, such as the one with a skin number. The result is
    // compared while the buffer still exists, as it may lie inside it.
    char buffer[64];
    const char* name = BallImageName(row.image, row.style, row.skin, buffer);
    if (!row.name)
      EXPECT_EQ(name, nullptr) << row.image << " " << row.style;
    else
      EXPECT_STREQ(name, row.name) << row.image << " " << row.style;
  }
  EXPECT_EQ(BallImageLoadFlags(BallImage_Diffuse), 0x200u);
  EXPECT_EQ(BallImageLoadFlags(BallImage_Overlay), 0x2000600u);
  EXPECT_EQ(BallImageLoadFlags(BallImage_Highlight), 0x600u);
  EXPECT_EQ(BallImageLoadFlags(BallImage_Trail), 0x200u);
}

// SetSkin writes three things: the current skin, a bit in the mask of used skins, and the
// achievement once the whole set has been used.
TEST_F(BallTest, SkinsAreRememberedAndAllOfThemEarnTheAchievementOnce)
{
  // Declared before the handler, so it is destroyed after it, and the folder is still there while
  // the handler cleans up.
  CTestWorkingDir cwd;
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  CProgressRecord& progress = GetProgress();

  // Refused with a report, and the stored skin keeps its value of 0.
  ball->SetSkin(-2);
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Objects/Kestrune_ObjectBall:1167"), 1);
  EXPECT_EQ(progress.m_iBallSkin, 0);

  // A skin without its picture is remembered, and the ball keeps the default.
  LogTailClear();
  ball->SetSkin(3);
  EXPECT_EQ(progress.m_iBallSkin, 3);
  // Skin n sets bit n - 1, so skin 3 gives 4. Skin 0 has no bit, which is why choosing it later
  // leaves the mask as it is.
  EXPECT_EQ(progress.m_uBallSkinsUsedMask, 0x4u);
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to get image for skin 3"), 1);
  ASSERT_TRUE(ball->m_aspImages[BallImage_Diffuse]);
  // The image class does not show a name itself; the cast reaches the resource base that does.
  EXPECT_STREQ(dynamic_cast<CResourceBase*>(ball->m_aspImages[BallImage_Diffuse].get())->m_sName.c_str(),
               "ball/ball_diffuse");
  // Skin 0 keeps the mask.
  ball->SetSkin(0);
  EXPECT_EQ(progress.m_iBallSkin, 0);
  EXPECT_EQ(progress.m_uBallSkinsUsedMask, 0x4u);

  // Every skin of 0x808B8BBF, in the default game mode: awarded once.
  for (const int32_t mode : {kGameModeRandomizer, kGameModeDefault})
  {
    // The other mode comes first, while the achievement is not yet awarded. Its complete set must
    // leave the bit clear, and then the same set in the default mode sets it.
    g_GameServices.m_iGameMode = mode;
    progress.m_uBallSkinsUsedMask = 0;
    for (int32_t skin = 1; skin <= 32; ++skin)
    {
      // Tests bit skin - 1, as SetSkin does. Skin 7 would be bit 6, which is clear in the set, so
      // it is left out; skin 32 is bit 31 and belongs to it.
      if (0x808B8BBFu & (1u << (skin - 1)))
        ball->SetSkin(skin);
    }
    EXPECT_EQ(progress.m_uBallSkinsUsedMask, 0x808B8BBFu);
    EXPECT_EQ((progress.m_uAchievementsAwarded >> kAchievementSkinAll) & 1u, mode == kGameModeDefault ? 1u : 0u);
  }
  // A shift by 39 is undefined for a 32-bit value, so SetSkin has to check the range before it
  // builds the bit.
  ball->SetSkin(40); // beyond the mask's 32 bits: remembered, no bit
  EXPECT_EQ(progress.m_iBallSkin, 40);
  EXPECT_EQ(progress.m_uBallSkinsUsedMask, 0x808B8BBFu);

  // The editor's jobs ask for every skin quietly: a missing one stays empty.
  LogTailClear();
  const std::vector<std::shared_ptr<CImageD3D>> skins = PreloadBallSkins();
  // One entry for the default picture at index 0 and one for each skin from 1 to 32, so that the
  // index equals the skin.
  ASSERT_EQ(skins.size(), 33u);
  EXPECT_STREQ(dynamic_cast<CResourceBase*>(skins[0].get())->m_sName.c_str(), "ball/ball_diffuse");
  EXPECT_STREQ(dynamic_cast<CResourceBase*>(skins[32].get())->m_sName.c_str(), "ball/ballskins/ball_diffuse_32");
  // The entry exists and carries its name, but no picture was created for it. Callers have to ask
  // IsCreated and not only test the pointer.
  EXPECT_FALSE(skins[32]->IsCreated());
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to load image"), 0);
  g_GameServices.m_pResourceHandler = nullptr;
}

// Uses real picture files to check that the skin from the progress record reaches the main ball,
// and another ball only on request.
TEST_F(BallTest, TheChosenSkinIsTheMainBallsDiffuseImage)
{
  ASSERT_TRUE(TestRendererUp());
  CTestWorkingDir cwd;
  // The files and the chosen skin have to be in place before AddBall, because a ball loads its
  // images when it is made.
  WritePicture("ball/ballskins/ball_diffuse_5", 8, 0xFF2040E0);
  WritePicture("ball/ball_diffuse", 8, 0xFFFFFFFF);
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  GetProgress().m_iBallSkin = 5;
  CObject_Ball* main = AddBall(m_Level, CVector2{0.0f, 0.0f});
  // It has the main style but is not the main ball, so it gets the plain diffuse picture and not
  // the skin.
  CObject_Ball* other = AddBall(m_Level, CVector2{0.0f, 0.0f}, BallStyle_Main, false);
  ASSERT_TRUE(main->m_aspImages[BallImage_Diffuse] && main->m_aspImages[BallImage_Diffuse]->IsCreated());
  EXPECT_EQ(main->m_aspImages[BallImage_Diffuse]->m_iWidth, 8);
  EXPECT_STREQ(dynamic_cast<CResourceBase*>(main->m_aspImages[BallImage_Diffuse].get())->m_sName.c_str(),
               "ball/ballskins/ball_diffuse_5");
  EXPECT_STREQ(dynamic_cast<CResourceBase*>(other->m_aspImages[BallImage_Diffuse].get())->m_sName.c_str(),
               "ball/ball_diffuse");
  other->SetSkin(5);
  // The same pointer: the handler returns the image it already holds and does not load the file
  // twice.
  EXPECT_EQ(other->m_aspImages[BallImage_Diffuse], main->m_aspImages[BallImage_Diffuse]);
  EXPECT_EQ(CountOccurrences(LogTail(), "Failed to get image for skin"), 0);
  // The balls hold images of the local handler, so they are let go before the handler leaves the
  // services and is destroyed.
  m_Level.ResetRuntime();
  g_GameServices.m_pResourceHandler = nullptr;
}

// Draws one ball into a small target and looks at two pixels, once for a visible style and once
// for the invisible one.
TEST_F(BallTest, ABallOfAStyleIsDrawnWhereItsBodyIsUnlessInvisible)
{
  ASSERT_TRUE(TestRendererUp());
  // Held for the whole test, as the upload, the drawing and the reading back all use the renderer.
  RenderLock lock;
  CImageD3D diffuse;
  diffuse.Create(16, 16, ImageFormat_BGRA, ImageFlag_KeepPixels);
  for (int i = 0; i < 16 * 16; ++i)
  {
    const Color32 white = 0xFFFFFFFF;
    memcpy(diffuse.m_Pixels.Data() + i * 4, &white, 4);
  }
  diffuse.Upload();
  for (const int32_t style : {BallStyle_Normal, BallStyle_InvisibleBig})
  {
    SCOPED_TRACE(style);
    StartLevel(m_Level, 0.0f);
    CObject_Ball* ball = AddBall(m_Level, CVector2{32.0f, 16.0f}, style, false);
    // This form of shared pointer points at the image without owning it, so dropping it does not
    // delete the local. In return the ball has to be gone before the image is, which the reset at
    // the end of the pass sees to.
    ball->m_aspImages[BallImage_Diffuse] = std::shared_ptr<CImageD3D>(std::shared_ptr<CImageD3D>(), &diffuse);
    CImageD3D target;
    MakeTarget(target, 64, 32);
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    context.m_ViewRect = CFloatRect{0.0f, 0.0f, 64.0f, 32.0f};
    context.m_uCategoryMask = kObjectCategory_Characters;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    // Draw is called only when IsVisible agrees, the order a caller has to keep; for the invisible
    // style the target then stays at its cleared value.
    if (ball->IsVisible(context))
      ball->Draw(context);
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    // 60 pixels wide: 2.1333 x 30 / 16 = 4 times the 16-pixel picture, centred.
    const uint32_t centre = pixels[16 * 64 + 32];
    // The scaled picture is 64 pixels wide on a target of 64 by 32, so it reaches the corner too.
    // At a smaller scale the corner would stay 0.
    const uint32_t corner = pixels[0];
    if (style == BallStyle_InvisibleBig)
      EXPECT_EQ(centre, 0u);
    else
      EXPECT_EQ(centre, 0xFFFFFFFFu);
    EXPECT_EQ(corner, style == BallStyle_InvisibleBig ? 0u : 0xFFFFFFFFu) << "the drawn ball covers 64 pixels";
    m_Level.ResetRuntime();
  }
}

// The ball drawn with the pictures our tool makes, its trail of 24 points
// 16 px apart running left from it, read back: a fast trail is brightest
// next to the ball and fades to nothing towards its tail and towards both
// sides; a slow one draws nothing.
TEST_F(BallTest, TheDrawnTrailFadesAlongItsLengthAndAcrossItsWidth)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_ball_images");
  // The pictures have to be made before AddBall, which loads the trail image checked below.
  ASSERT_TRUE(art.Run());
  constexpr int kWidth = 512, kHeight = 128;
  constexpr float kHeadX = 460.0f, kY = 64.0f, kStep = 16.0f;
  struct Row
  {
    int32_t speed;
    bool drawn;
  };
  for (const Row& row : {Row{2500, true}, Row{1000, false}})
  {
    SCOPED_TRACE(row.speed);
    CObject_Ball* ball = AddBall(m_Level, CVector2{kHeadX, kY}, BallStyle_Normal, false);
    ASSERT_TRUE(ball->m_aspImages[BallImage_Trail] && ball->m_aspImages[BallImage_Trail]->IsCreated());
    // The oldest point goes in first: i = 23 gives x = 460 - 368 = 92, and i = 0 is the ball
    // itself. The 24 additions replace every point that the new ball's trail started with.
    for (int i = CBallTrail::kLength - 1; i >= 0; --i)
      ball->m_Trail.Add(CVector2{kHeadX - kStep * static_cast<float>(i), kY}, row.speed);
    std::vector<uint32_t> pixels;
    {
      // The lock covers the drawing and the reading back; the checks afterwards work on the copied
      // pixels.
      RenderLock lock;
      CImageD3D target;
      MakeTarget(target, kWidth, kHeight);
      std::vector<CImageD3D*> scratch;
      CDrawContext context;
      context.m_plScratchImages = &scratch;
      context.m_ViewRect = CFloatRect{0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)};
      context.m_uCategoryMask = kObjectCategory_Characters;
      PushRenderTarget(&target);
      ClearRenderTarget(0);
      ball->Draw(context);
      PopRenderTarget();
      pixels = ReadPixels(target);
    }
    // Alpha is the top byte of a pixel. The target was cleared to 0, so what is found there comes
    // from the drawing.
    auto alpha = [&](int x, int y) { return static_cast<int>(pixels[static_cast<size_t>(y) * kWidth + x] >> 24); };
    // Along the middle, clear of the ball and its shadow, towards the tail.
    const int along[] = {360, 300, 240, 180, 120};
    if (!row.drawn)
    {
      // 1000 pixels per second lies under the 1500 at which trail entries start to show, so no
      // pixel along the line may be touched.
      for (const int x : along)
        EXPECT_EQ(alpha(x, static_cast<int>(kY)), 0) << x;
      m_Level.ResetRuntime();
      continue;
    }
    EXPECT_GT(alpha(along[0], static_cast<int>(kY)), 96) << "the trail is faint next to the ball";
    for (size_t i = 1; i < std::size(along); ++i)
      EXPECT_LT(alpha(along[i], static_cast<int>(kY)), alpha(along[i - 1], static_cast<int>(kY)))
        << "no fade between x = " << along[i - 1] << " and " << along[i];
    // At the far sample less than an eighth of the brightness may be left, so the trail does not
    // end in a visible edge.
    EXPECT_LT(alpha(along[4], static_cast<int>(kY)) * 8, alpha(along[0], static_cast<int>(kY))) << "a hard tail";
    // Across the 60 px band at x = 300, from its middle to 27 px off it.
    const int middle = alpha(300, static_cast<int>(kY));
    for (const int side : {-1, 1})
    {
      // The band reaches 30 pixels to each side. 15 is half way out and has to be dimmer than the
      // middle but above a quarter of it, 27 is almost at the edge and nearly clear, and 34 lies
      // outside and must be empty.
      const int half = alpha(300, static_cast<int>(kY) + side * 15);
      const int edge = alpha(300, static_cast<int>(kY) + side * 27);
      EXPECT_LT(half, middle) << side;
      EXPECT_GT(half, middle / 4) << side;
      EXPECT_LT(edge * 8, middle) << "a hard edge on side " << side;
      EXPECT_EQ(alpha(300, static_cast<int>(kY) + side * 34), 0) << "wider than the ball on side " << side;
    }
    m_Level.ResetRuntime();
  }
}

// Compares the two balls under the normal category mask and under one with two more bits, which
// asks for the main ball alone.
TEST_F(BallTest, OnlyTheMainBallShowsInTheMainBallView)
{
  CObject_Ball* main = AddBall(m_Level, CVector2{0.0f, 0.0f});
  CObject_Ball* other = AddBall(m_Level, CVector2{0.0f, 0.0f}, BallStyle_Normal, false);
  CDrawContext context;
  context.m_uCategoryMask = kObjectCategory_Characters;
  EXPECT_TRUE(main->IsVisible(context));
  EXPECT_TRUE(other->IsVisible(context));
  // The characters bit is still set, so the other ball is hidden because of the added bits and not
  // because its category is missing.
  context.m_uCategoryMask = 0x400000u | 0x8000u | kObjectCategory_Characters;
  EXPECT_TRUE(main->IsVisible(context));
  EXPECT_FALSE(other->IsVisible(context));
  // The hit test goes by the ball's radius of 30 pixels: 29 from the centre is inside and 31 is
  // outside.
  EXPECT_TRUE(main->EditHitTest(CVector2{29.0f, 0.0f}));
  EXPECT_FALSE(main->EditHitTest(CVector2{0.0f, 31.0f}));
}

// The debris burst added last to the level's scene on the ball's debris layer.
static const CFx_Debris* NewestDebris(const CLevel& level)
{
  // Runs on to the last match in the scene's order and does not stop at the first; with no burst
  // on the layer the result is null.
  const CFx_Debris* newest = nullptr;
  for (const CScene2DEntry& entry : level.m_Scene.m_lEntries)
    if (entry.m_uKey == 0x1780FF)
      if (const auto* burst = dynamic_cast<const CFx_Debris*>(entry.m_spObject.get()))
        newest = burst;
  return newest;
}

// Calls OnDestroy directly, so the ball object is still there to be checked afterwards. One pass
// is for a ball that was drained and one for a ball that was not.
TEST_F(BallTest, DestroyingABallShowsItsSpawnersEffectsAndPostsItsLastSounds)
{
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  CFxSystem destroyFx, drainFx;
  for (CFxSystem* fx : {&destroyFx, &drainFx})
    fx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  CObject_BallSpawner spawner;
  spawner.m_pLevel = &m_Level;
  // Points at the local effect without owning it; the spawner must not free something on the
  // stack.
  spawner.m_DestroyFx.m_spFx = std::shared_ptr<CFxSystem>(std::shared_ptr<CFxSystem>(), &destroyFx);
  spawner.m_DrainFx.m_spFx = std::shared_ptr<CFxSystem>(std::shared_ptr<CFxSystem>(), &drainFx);
  CImageD3D debris;
  debris.Create(4, 4, ImageFormat_BGRA, ImageFlag_KeepPixels);
  spawner.m_DebrisTexture.m_spImage = std::shared_ptr<CImageD3D>(std::shared_ptr<CImageD3D>(), &debris);

  // Both an object and a watcher, because the ball holds it as the one and calls it back through
  // the other.
  struct CWatcher : public CObject, public CBallWatcher
  {
    const CObject* GetWatchedBall() const override { return m_pBall; }
    void OnWatchedBallDestroyed() override { ++m_iTold; }
    const CObject* m_pBall = nullptr;
    int m_iTold = 0;
  };
  CObject_Ball* main = AddBall(m_Level, CVector2{10.0f, 10.0f});
  for (const bool drained : {false, true})
  {
    SCOPED_TRACE(drained ? "drained" : "destroyed");
    CObject_Ball* ball = AddBall(m_Level, CVector2{100.4f, 200.6f}, BallStyle_Normal, false, &spawner);
    ball->m_bDrained = drained ? 1 : 0;
    ball->m_uRollingId = 9;
    auto watcher = std::make_shared<CWatcher>();
    watcher->m_pBall = ball;
    // Only a weak pointer, so the ball does not keep its watcher alive. The expired check below
    // therefore shows that the ball let go of it, since the test still owns the watcher.
    ball->m_wpWatcher = watcher;
    // Asked for before the ball is destroyed. A ball that is not the main one has a sound object
    // of its own, and its last events go there.
    const AkGameObjectID soundId = SoundObject(ball);
    ClearPosted();
    // What the level's removal runs first.
    ball->OnDestroy();
    EXPECT_EQ(Posted(soundId), (Events{kBallSoundRollingStop, kBallSoundUnderwaterLeave, kBallSoundOutOfWater,
                                       kBallSoundOtherBallDestroyed}));
    EXPECT_EQ(watcher->m_iTold, 1);
    EXPECT_TRUE(ball->m_wpWatcher.expired());
    // A debris burst on its layer, its pieces inside the 60-pixel square around the rounded position.
    const CFx_Debris* burst = NewestDebris(m_Level);
    ASSERT_TRUE(burst);
    for (const b2Body* piece : burst->m_apPieces)
    {
      ASSERT_TRUE(piece);
      const float x = piece->GetPosition().x * 100.0f, y = piece->GetPosition().y * 100.0f;
      // The position (100.4, 200.6) is rounded to (100, 201), and 30 pixels to each side give 70
      // to 130 and 171 to 231. The hundredth allows for the conversion from metres.
      EXPECT_TRUE(x >= 69.99f && x <= 130.01f && y >= 170.99f && y <= 231.01f) << x << ", " << y;
    }
    EXPECT_EQ(CountFx(m_Level, &drainFx), drained ? 1 : 0);
    // Nothing leaves the scene between the passes, so still finding one in the second pass means
    // that the drained ball showed the drain effect in place of this one.
    EXPECT_EQ(CountFx(m_Level, &destroyFx), 1);
  }
  EXPECT_EQ(State(kBallSoundStateGroupWater), kBallSoundStateDry);
  // The main ball: no effects without a spawner, and no other-ball event.
  const CFx_Debris* before = NewestDebris(m_Level);
  ClearPosted();
  main->OnDestroy();
  // The same burst as before is still the newest, so the main ball without a spawner has added
  // none. It had no rolling loop either, hence no stop event below.
  EXPECT_EQ(NewestDebris(m_Level), before);
  EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundUnderwaterLeave, kBallSoundOutOfWater}));
}

// Checks the braking force that Tick applies, by doing the solver's arithmetic for one step by
// hand.
TEST_F(BallTest, ASlowDownLinkBrakesTheMainBallBelowItsSpeed)
{
  StartLevel(m_Level, 0.0f);
  CObject_Link_Slowdown link;
  link.m_iMaxSpeed = 400;
  struct Row
  {
    const char* what;
    float vx;            // metres per second
    int32_t ticksAgo;    // of the link's last touch
    int32_t heroState;
    bool mainBall;
    bool brakes;
  };
  // A touch counts while it is at most one tick old. Braking also needs a speed under the link's
  // 400, a hero inside the ball and the main ball; each of the other rows breaks one of these.
  const Row rows[] = {
    {"slow, just touched", 2.0f, 1, 0, true, true},
    {"touched 2 ticks ago", 2.0f, 2, 0, true, false},
    {"faster than the link", 4.5f, 0, 0, true, false},
    {"hero walking", 2.0f, 0, 1, true, false},
    {"another ball", 2.0f, 0, 0, false, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.what);
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f}, BallStyle_Main, row.mainBall);
    GetGameState().m_Hero.m_iState = row.heroState;
    ball->m_pSlowdownLink = &link;
    // The touch is stored as a frame of the game clock, so its age is set by counting back from
    // now.
    ball->m_iSlowdownTick = GetGameState().GetGameClockFrames() - row.ticksAgo;
    ball->m_pBody->SetLinearVelocity(b2Vec2(row.vx, 0.0f));
    ball->m_pBody->SetAngularVelocity(3.0f);
    ball->Tick();
    m_Level.m_pWorld->Step(1.0f / 60.0f, 6, 2);
    const float k = 1.0f - row.vx * 100.0f / 400.0f;
    const float vx = ball->m_pBody->GetLinearVelocity().x;
    // Box2D adds force / mass x dt, then damps the velocity by 1 / (1 + dt x 0.2).
    const float dt = 1.0f / 60.0f;
    // For 2 m/s, k = 1 - 200 / 400 = 0.5 and the force is 0.5 x 2 = 1 against the motion. With a
    // mass of 0.283, one step takes off about 0.059, leaving 1.941, and the damping turns that
    // into 1.935.
    const float pushed = row.brakes ? row.vx - k * row.vx / ball->m_pBody->GetMass() * dt : row.vx;
    EXPECT_NEAR(vx, pushed / (1.0f + dt * 0.2f), 1e-5f);
    if (row.brakes)
    {
      EXPECT_LT(ball->m_pBody->GetAngularVelocity(), 3.0f);
    }
    m_Level.ResetRuntime();
    StartLevel(m_Level, 0.0f);
  }
}

// Turns the bodies by hand and ticks both balls. The second ball moves and turns just as much, and
// must not add to the progress.
TEST_F(BallTest, TheMainBallCountsLapsAndDistance)
{
  StartLevel(m_Level, 0.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  CObject_Ball* other = AddBall(m_Level, CVector2{500.0f, 0.0f}, BallStyle_Normal, false);
  ball->m_pBody->SetLinearVelocity(b2Vec2(6.0f, 0.0f));
  other->m_pBody->SetLinearVelocity(b2Vec2(6.0f, 0.0f));
  // A little more than a full turn of about 6.283.
  ball->m_pBody->SetTransform(ball->m_pBody->GetPosition(), 6.3f);
  other->m_pBody->SetTransform(other->m_pBody->GetPosition(), 6.3f);
  ball->Tick();
  other->Tick();
  EXPECT_EQ(GetProgress().m_iBallLapsRolled, 1);
  // The lap angle takes the ball's current angle and not the exact full turn, so the next lap is
  // counted from 6.3.
  EXPECT_FLOAT_EQ(ball->m_fLapAngle, 6.3f);
  EXPECT_FLOAT_EQ(GetProgress().m_fDistanceTraveled, 10.0f); // 600 pixels per second for one tick
  // 12.5 - 6.3 = 6.2 falls just short of a full turn. Going back to 0 afterwards makes a
  // difference of -6.3, whose size is enough for the second lap.
  ball->m_pBody->SetTransform(ball->m_pBody->GetPosition(), 12.5f);
  ball->Tick();
  EXPECT_EQ(GetProgress().m_iBallLapsRolled, 1) << "less than a full turn since the last lap";
  ball->m_pBody->SetTransform(ball->m_pBody->GetPosition(), 0.0f);
  ball->Tick();
  EXPECT_EQ(GetProgress().m_iBallLapsRolled, 2) << "a turn the other way counts too";
}

// Slugs are placed around the ball and the ball is ticked with different abilities and hero
// states, to see which of them it takes.
TEST_F(BallTest, TheSlugVacuumReachesFreeSlugsNearTheMainBall)
{
  StartLevel(m_Level, 0.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  auto addSlug = [&](float x, int32_t state) {
    auto slug = std::make_shared<CObject_Critter_Slug>();
    slug->m_iKind = 80;
    slug->m_iX = static_cast<int32_t>(x);
    slug->m_iState = state;
    slug->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(slug);
    // The level has two lists: m_lObjects owns the slug and m_lSlugs has a plain pointer for
    // finding slugs quickly. A slug needs to be in both.
    m_Level.m_lSlugs.push_back(slug.get());
    return slug.get();
  };
  // 99 and 101 lie on either side of the reach of 100 pixels. The third slug is well within it but
  // already riding, so it must not be taken again or fill a slot.
  CObject_Critter_Slug* near = addSlug(99.0f, CObject_Critter_Slug::State_Free);
  CObject_Critter_Slug* far = addSlug(101.0f, CObject_Critter_Slug::State_Free);
  CObject_Critter_Slug* busy = addSlug(50.0f, CObject_Critter_Slug::State_Riding);
  struct Row
  {
    uint32_t abilities;
    int32_t heroState;
    bool attached;
  };
  // The ability alone is not enough: with the hero in state 1 nothing happens, and in state 8 the
  // same mask attracts the near slug.
  const Row rows[] = {
    {0, 0, false},
    {kAbilitySlugVacuum, 1, false}, // not while walking
    {kAbilitySlugVacuum, 8, true},
  };
  for (const Row& row : rows)
  {
    GetItemList().m_uAbilityMask = row.abilities;
    GetGameState().m_Hero.m_iState = row.heroState;
    ball->Tick();
    EXPECT_EQ(near->m_iState == CObject_Critter_Slug::State_Riding, row.attached) << row.abilities << row.heroState;
  }
  EXPECT_EQ(far->m_iState, CObject_Critter_Slug::State_Free);
  EXPECT_EQ(busy->m_iState, CObject_Critter_Slug::State_Riding);
  ASSERT_EQ(GetSlugSlots()[0].m_spSlug.get(), near);
  // Grabbed, not yet on the ball: its fixtures come with the ride.
  EXPECT_FALSE(GetSlugSlots()[0].m_apFixtures[0]);
  // One slug rides: only the upgrade takes a second one.
  far->m_iX = 60;
  ball->Tick();
  EXPECT_EQ(far->m_iState, CObject_Critter_Slug::State_Free);
  // This replaces the mask and does not add to it, so the upgrade works without the plain vacuum
  // ability.
  GetItemList().m_uAbilityMask = kAbilitySlugUpgrade;
  ball->Tick();
  EXPECT_EQ(far->m_iState, CObject_Critter_Slug::State_Riding);
  EXPECT_EQ(GetSlugSlots()[1].m_spSlug.get(), far);
}

// Counts the effects that a limited trail spawns as its time runs down, and then shows that a
// touch ends it early.
TEST_F(BallTest, TheRollOverTrailRunsOutAndEndsOnTouch)
{
  StartLevel(m_Level, 0.0f);
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  CFxSystem trail;
  trail.m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  GetRenderResources().m_pBallRollOverTrailFx = &trail;
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f});
  ball->m_pBody->SetLinearVelocity(b2Vec2(1.0f, 0.0f));
  ball->m_fRollOverTrailTime = 0.2f; // 12 ticks at normal speed
  // 6000 is a multiple of six. The 12 ticks of the trail are then 6001 to 6012 and include two
  // further multiples, 6006 and 6012, whatever the counter was before.
  GetGameState().m_iTickCounter = 6000;
  // Twice as many ticks as the trail lasts, so effects spawned after its end would raise the count
  // above two.
  for (int i = 0; i < 24; ++i)
  {
    ++GetGameState().m_iTickCounter;
    ball->Tick();
  }
  EXPECT_LE(ball->m_fRollOverTrailTime, 0.0f);
  EXPECT_EQ(CountFx(m_Level, &trail), 2) << "every sixth tick while it lasts";
  const CSceneObject_FxSystemInstance* spawned = nullptr;
  for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
  {
    if (auto* fx = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get()))
    {
      spawned = fx;
      EXPECT_EQ(entry.m_uKey, kBallFxLayerKey);
    }
  }
  ASSERT_TRUE(spawned);
  // The velocity points along +x. An angle of 0 points up, as with the slugs on the ball, so right
  // is a quarter turn.
  EXPECT_NEAR(spawned->m_fAngle, b2_pi * 0.5f, 1e-5f) << "turned along the velocity";
  // Touching anything but water ends it.
  ball->m_fRollOverTrailTime = 1.0f;
  CObject wall;
  wall.m_iKind = 50;
  // Called directly with no contact: for this kind the end of the trail depends on the other
  // object alone.
  ball->BeginContact(&wall, nullptr);
  EXPECT_FLOAT_EQ(ball->m_fRollOverTrailTime, 0.0f);
}
