/*
 * Checks the water and the area that lets balls stack, from their physics bodies to their drawn
 * pixels. AreasTest builds a level from JSON boxes, adds balls and steps game time and level
 * together; contacts with an area change counts kept on the ball, which the tests read along with
 * its position, sounds and splash effects. AreasDrawTest does without physics: it draws a single
 * box into a small target and reads two pixels back. Several expectations depend on elapsed ticks,
 * so steps added to or removed from a test shift what it proves.
 */
#include "Objects/Kestrune_ObjectAreas.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../HeroTestUtil.h"
#include "BallTestFixture.h"
#include "FxSystem.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/JsonNode.h"

namespace
{
using Events = std::vector<uint32_t>;

// The position is the centre and the size holds half extents, so "60,20" makes a box 120 by 40.
// Text in extra goes in before the closing brace and needs its own leading comma.
std::string Box(const char* type, int32_t id, const char* pos, const char* size, const std::string& extra = "")
{
  return std::string("{\"type\":\"") + type + "\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos +
         "\",\"size\":\"" + size + "\"" + extra + "}";
}

// Effects that the scene of a level holds, by definition.
int CountFx(const CLevel& level, const CFxSystem* fx)
{
  int count = 0;
  for (const CScene2DEntry& entry : level.m_Scene.m_lEntries)
  {
    const auto* instance = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
    if (instance && instance->m_Instance.m_pFx == fx)
      ++count;
  }
  return count;
}

// A fixture level loaded through the real loader, set up and entered as
// the current level, with the game's gravity.
class AreasTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    // The base set-up resets the game services, so the gravity is set after it.
    g_GameServices.m_fDebugGravity = 1100.0f;
  }

  void LoadLevel(const std::string& objects)
  {
    ASSERT_NO_FATAL_FAILURE(LoadObjects("areas", objects));
  }

  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  static CVector2 At(const CObject_Ball* ball)
  {
    // Teleport gives the ball a new body, so the position is read through the ball each time, not
    // from a kept body pointer.
    const b2Vec2 p = ball->m_pBody->GetPosition();
    return CVector2{p.x * kPixelsPerMetre, p.y * kPixelsPerMetre};
  }
  static float Speed(const CObject_Ball* ball) { return ball->m_pBody->GetLinearVelocity().Length() * kPixelsPerMetre; }

  // The splash effects, with emitters so that the ball spawns them.
  void GiveSplashes()
  {
    // The render resources get only the addresses of these two members; TearDown replaces the
    // resources before the fixture and its effects are destroyed.
    m_Splash.m_lEmitters.assign(1, CreateFxEmitter(kFxEmitPoint));
    m_Directional.m_lEmitters.assign(1, CreateFxEmitter(kFxEmitPoint));
    GetRenderResources().m_pWaterSplashFx = &m_Splash;
    GetRenderResources().m_pWaterSplashDirectionalFx = &m_Directional;
  }

  CFxSystem m_Splash;
  CFxSystem m_Directional;
};

// Pool 800 px wide, surface at y = 100, bottom at y = 500.
const char kPoolPos[] = "0,300";
const char kPoolSize[] = "400,200";
// Follows from the strings above as centre minus half height, 300 - 200. The three have to change
// together.
constexpr float kSurface = 100.0f;
} // namespace

TEST_F(AreasTest, TheAreaBodiesCoverTheTurnedBoxAndPushNothing)
{
  // Angles are in millionths of a radian, so 1570796 is a quarter turn.
  LoadLevel(Box("water", 1, "100,50", "60,20", ",\"angle\":1570796") + "," +
            Box("area_allow_stacked_balls", 2, "400,50", "60,20"));
  struct
  {
    int32_t m_iId;
    uint16_t m_uMask;
  } cases[] = {{1, kWaterMaskBits}, {2, kStackedBallsMaskBits}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iId);
    const CObject* area = m_Level.FindById(c.m_iId, true);
    ASSERT_TRUE(area && area->m_pBody);
    const b2Body* body = area->m_pBody;
    EXPECT_EQ(body->GetType(), b2_staticBody);
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.2f);
    const b2Fixture* fixture = body->GetFixtureList();
    ASSERT_TRUE(fixture);
    EXPECT_FALSE(fixture->GetNext());
    EXPECT_FLOAT_EQ(fixture->GetDensity(), kWaterDensity);
    EXPECT_FLOAT_EQ(fixture->GetFriction(), DefaultFixtureFriction());
    EXPECT_FLOAT_EQ(fixture->GetRestitution(), DefaultFixtureRestitution());
    // Since this is not a sensor, Box2D treats a touch as solid unless the contact is filtered or
    // disabled; the falling and floating tests below rely on balls getting in.
    EXPECT_FALSE(fixture->IsSensor());
    EXPECT_EQ(fixture->GetFilterData().categoryBits, kAreaCategoryBits);
    EXPECT_EQ(fixture->GetFilterData().maskBits, c.m_uMask);
  }
  // The water turned a quarter: 40 wide, 120 high, nothing cut off its edges.
  const b2Fixture* water = m_Level.FindById(1, true)->m_pBody->GetFixtureList();
  auto in = [&](float x, float y) { return water->TestPoint(b2Vec2(x * kMetresPerPixel, y * kMetresPerPixel)); };
  // TestPoint takes metres. Turned, the half sizes 60 and 20 swap: x spans 80 to 120 and y spans
  // -10 to 110, and the points lie one pixel inside or outside those edges.
  EXPECT_TRUE(in(100.0f, 50.0f + 59.0f));
  EXPECT_TRUE(in(100.0f + 19.0f, 50.0f - 59.0f));
  EXPECT_FALSE(in(100.0f + 21.0f, 50.0f));
  EXPECT_FALSE(in(100.0f, 50.0f + 61.0f));
  const CIntRect bounds = m_Level.FindById(1, true)->GetBounds();
  EXPECT_EQ(bounds.left, 40);
  EXPECT_EQ(bounds.top, 30);
  EXPECT_EQ(bounds.right, 160);
  EXPECT_EQ(bounds.bottom, 70) << "the unturned box";
}

TEST_F(AreasTest, ABallDroppedIntoWaterFloatsAtTheSurfaceSlowed)
{
  GiveSplashes();
  LoadLevel(Box("water", 1, kPoolPos, kPoolSize));
  CObject* pool = m_Level.FindById(1, true);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -100.0f});
  // Drops whatever was posted while the ball was made, so that the list below holds only the entry
  // into the water.
  ClearPosted();
  float entrySpeed = 0.0f;
  // Stops at the first tick that counts the water, which makes entrySpeed the speed just after
  // entry. If no water is met in 60 ticks, the assertion below fails.
  for (int tick = 0; tick < 60 && ball->m_iWaterCount == 0; ++tick)
  {
    Step();
    entrySpeed = Speed(ball);
  }
  ASSERT_EQ(ball->m_iWaterCount, 1);
  EXPECT_EQ(ball->m_apWater[0], pool);
  EXPECT_EQ(Posted(kMainBallObject), (Events{kBallSoundWaterEnter, kBallSoundInWater}));
  EXPECT_EQ(CountFx(m_Level, &m_Splash), 1);
  EXPECT_EQ(CountFx(m_Level, &m_Directional), 1);
  // A free fall of 200 px at 1100 px per second squared ends at the root of 2 x 1100 x 200, about
  // 663 px per second. The ball's edge touches sooner than its centre, so the limit is lower.
  EXPECT_GT(entrySpeed, 500.0f);

  // The water brakes the fall long before the bottom and lifts the ball back.
  float deepest = 0.0f;
  for (int tick = 0; tick < 120; ++tick)
  {
    Step();
    deepest = std::max(deepest, At(ball).y);
  }
  EXPECT_LT(deepest, 300.0f);
  EXPECT_GT(deepest, kSurface + 20.0f) << "it dived in";

  Step(600);
  const CVector2 at = At(ball);
  EXPECT_LT(Speed(ball), 5.0f) << "at rest";
  // Density 1 in 1.8: a little more than half of it under the surface.
  EXPECT_GT(at.y, kSurface);
  // 1 / 1.8 puts about 56% of the ball under. For a circle that means a centre some 0.09 radii
  // below the surface, about 3 px for a radius of 30, well within the 15 allowed.
  EXPECT_LT(at.y, kSurface + 15.0f);
  EXPECT_FALSE(ball->m_bUnderwater);
  EXPECT_EQ(ball->m_iWaterCount, 1);
  EXPECT_NEAR(at.x, 0.0f, 1.0f);
}

TEST_F(AreasTest, ADisabledWaterNeitherFloatsNorSplashes)
{
  GiveSplashes();
  // The circle's top is at 600 - 100 = 500, level with the pool's bottom, and catches the ball
  // after its fall.
  LoadLevel(Box("water", 1, kPoolPos, kPoolSize) + "," + Box("circle", 2, "0,600", "32,32", ",\"radius\":100"));
  CObject* pool = m_Level.FindById(1, true);
  ASSERT_TRUE(pool->CallInput("disable", 0, 0, nullptr, false));
  EXPECT_TRUE(pool->IsDisabled());
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -100.0f});
  ClearPosted();
  Step(60);
  EXPECT_EQ(ball->m_iWaterCount, 0);
  EXPECT_EQ(CountFx(m_Level, &m_Splash), 0);
  EXPECT_EQ(CountFx(m_Level, &m_Directional), 0);
  EXPECT_TRUE(Posted(kMainBallObject).empty() || Posted(kMainBallObject)[0] != kBallSoundWaterEnter);
  EXPECT_GT(At(ball).y, 400.0f) << "fell through to the bottom";

  // Enabled again: a ball already inside is not taken until it enters anew.
  ASSERT_TRUE(pool->CallInput("enable", 0, 0, nullptr, false));
  Step(5);
  EXPECT_EQ(ball->m_iWaterCount, 0);
}

TEST_F(AreasTest, ABallInThePoolMakesBoSwim)
{
  LoadLevel(Box("water", 1, kPoolPos, kPoolSize) + "," + Box("circle", 2, "-1000,-100", "32,32", ",\"radius\":40"));
  CObject_Ball* ball = AddBall(m_Level, CVector2{-1000.0f, -170.0f});
  CKestrune_Bo& bo = GetHero();
  GiveHeroActions(bo);
  bo.SwitchState(CKestrune_Bo::State_Walk);
  ASSERT_EQ(bo.m_iState, CKestrune_Bo::State_Walk);
  auto tick = [&](int ticks) {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
      // Bo ticks after the level so that he meets the ball's water contacts of the same tick.
      bo.Tick();
    }
  };
  tick(30);
  EXPECT_EQ(bo.m_iState, CKestrune_Bo::State_Walk) << "dry land";

  ball->Teleport(CVector2{0.0f, kSurface + 10.0f}, 0.0f);
  bo.SwitchState(CKestrune_Bo::State_Walk);
  tick(10);
  EXPECT_EQ(ball->m_iWaterCount, 1);
  EXPECT_EQ(bo.m_iState, CKestrune_Bo::State_Swim);
  tick(300);
  EXPECT_EQ(bo.m_iState, CKestrune_Bo::State_Swim) << "stays a swimmer while the ball floats";
  EXPECT_NEAR(At(ball).y, kSurface, 40.0f) << "the ball floats with Bo on it";
  // The hero is a global object that outlives the test, so he is not left swimming for the next
  // one.
  bo.SwitchState(CKestrune_Bo::State_Inside);
}

TEST_F(AreasTest, BallsStackForGoodOnlyInsideTheArea)
{
  // A floor at y = 0 and two balls resting on each other on it.
  const std::string floor = "{\"type\":\"circle\",\"id\":3,\"pos\":\"0,4000\",\"radius\":4000}";
  for (const bool inside : {false, true})
  {
    SCOPED_TRACE(inside ? "inside the area" : "outside");
    // The floor's radius of 4000 makes it nearly flat: 100 px to the side it has sunk by only 1.25
    // px. The area spans x from -100 to 100 around both balls, or from 900 to 1100 when it is to
    // miss them.
    LoadLevel(floor + "," + Box("area_allow_stacked_balls", 1, inside ? "0,-100" : "1000,-100", "100,100"));
    CObject_Ball* lower = AddBall(m_Level, CVector2{0.0f, -30.0f}, BallStyle_Normal, false);
    CObject_Ball* upper = AddBall(m_Level, CVector2{0.0f, -90.0f}, BallStyle_Normal, false);
    Step(2);
    EXPECT_EQ(lower->m_iStackingAllowed, inside ? 1 : 0);
    EXPECT_EQ(upper->m_iStackingAllowed, inside ? 1 : 0);
    // 2 + 290 = 292 ticks lies just before the limit of 300; the 40 after that reach 332 and pass
    // it.
    Step(290);
    EXPECT_LT(At(upper).y, -85.0f) << "still resting on the lower ball";
    Step(40);
    if (inside)
      EXPECT_LT(At(upper).y, -85.0f) << "stacked for good";
    else
      EXPECT_GT(At(upper).y, -80.0f) << "a little after 300 ticks they pass through each other";
  }
}

TEST_F(AreasTest, ABallLeavingOneOfTwoOverlappingAreasIsStillProtected)
{
  const std::string floor = "{\"type\":\"circle\",\"id\":3,\"pos\":\"0,4000\",\"radius\":4000}";
  // The boxes span x from -100 to 100 and from -100 to 400, so both balls stand in both areas and
  // count 2.
  LoadLevel(floor + "," + Box("area_allow_stacked_balls", 1, "0,-100", "100,100") + "," +
            Box("area_allow_stacked_balls", 2, "150,-100", "250,100"));
  CObject_Ball* lower = AddBall(m_Level, CVector2{0.0f, -30.0f}, BallStyle_Normal, false);
  CObject_Ball* upper = AddBall(m_Level, CVector2{0.0f, -90.0f}, BallStyle_Normal, false);
  Step(2);
  EXPECT_EQ(lower->m_iStackingAllowed, 2);
  EXPECT_EQ(upper->m_iStackingAllowed, 2);
  // The first area moves away: the balls are left in the second only.
  b2Body* first = m_Level.FindById(1, true)->m_pBody;
  // Only the physics body is moved, by coordinates in metres. The steps that follow end its
  // contacts, which is what lowers the counts.
  first->SetTransform(b2Vec2(-20.0f, 0.0f), 0.0f);
  Step(2);
  EXPECT_EQ(lower->m_iStackingAllowed, 1);
  EXPECT_EQ(upper->m_iStackingAllowed, 1);
  Step(360);
  EXPECT_LT(At(upper).y, -85.0f) << "still stacked";

  // A teleport forgets the count before the old body's contacts end: the
  // count comes back from the new body's contacts, never below none.
  upper->Teleport(At(upper), 0.0f);
  // A teleport to the same place is enough to replace the body. Only 1 comes back, not 2, since
  // the first area has gone.
  EXPECT_EQ(upper->m_iStackingAllowed, 0);
  Step();
  EXPECT_EQ(upper->m_iStackingAllowed, 1);
  upper->Teleport(CVector2{-3000.0f, -500.0f}, 0.0f);
  Step();
  EXPECT_EQ(upper->m_iStackingAllowed, 0);
}

TEST_F(AreasTest, BoxSelectionTakesTheWaterOnlyWhenItsWholeBoxIsInside)
{
  LoadLevel(Box("water", 1, "100,-100", "32,16"));
  const CObject* water = m_Level.FindById(1, true);
  // Columns 68 to 131, rows -116 to -85.
  struct
  {
    // Left, top, right, bottom, with right and bottom one past the last pixel: 100 + 32 = 132 and
    // -100 + 16 = -84. Edges are rounded before the comparison, so 67.5 becomes 68 and passes,
    // while 68.5 becomes 69 and cuts off the first column.
    CFloatRect m_Rect;
    bool m_bTaken;
  } cases[] = {
      {{68.0f, -116.0f, 132.0f, -84.0f}, true},
      {{69.0f, -116.0f, 132.0f, -84.0f}, false}, // out by one on the left
      {{68.0f, -116.0f, 131.0f, -84.0f}, false}, // and on the right
      {{68.0f, -115.0f, 132.0f, -84.0f}, false}, // the top
      {{68.0f, -116.0f, 132.0f, -85.0f}, false}, // the bottom
      {{67.5f, -116.4f, 131.5f, -84.4f}, true},  // halves away from zero
      {{68.0f, -116.0f, 132.0f, -84.5f}, false}, // -84.5 is -85
      {{68.5f, -116.0f, 132.0f, -84.0f}, false},
      {{68.0f, -115.5f, 132.0f, -84.0f}, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.m_Rect.left << "," << c.m_Rect.top << "," << c.m_Rect.right << ","
                                    << c.m_Rect.bottom);
    EXPECT_EQ(water->EditInRect(c.m_Rect), c.m_bTaken);
  }
}

TEST_F(AreasTest, TheWaterFillIsItsColourDimmedAndMostlyClear)
{
  struct
  {
    // Colours are ARGB. A colour channel c becomes c x 160 / 255 and alpha a becomes a x 64 / 255,
    // rounded down: 0xE9 = 233 gives 146 = 0x92, and 0x82 = 130 gives 81.6, kept as 81 = 0x51.
    Color32 m_In;
    Color32 m_Out;
  } cases[] = {
      {0xFFFFFFFFu, 0x40A0A0A0u},
      {0xFFE98256u, 0x40925135u},
      {0x80FFFFFFu, 0x20A0A0A0u},
      {0x00000000u, 0x00000000u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WaterFillColour(c.m_In), c.m_Out) << std::hex << c.m_In;
}

TEST_F(AreasTest, TheirKeysAreTheBoxsAndOnlyWaterTakesInputs)
{
  for (const char* type : {"water", "area_allow_stacked_balls"})
  {
    SCOPED_TRACE(type);
    const std::string text = Box(type, 4, "10,-20", "48,64", ",\"angle\":500000");
    rapidjson::Document source;
    ASSERT_TRUE(JsonParseText(source, text.data(), text.size()));
    std::shared_ptr<CObject> object = CreateObjectFromJson(source, &m_Level, false);
    CObject_Box* box = dynamic_cast<CObject_Box*>(object.get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->m_HalfSize.x, 48);
    EXPECT_EQ(box->m_HalfSize.y, 64);
    EXPECT_EQ(box->m_iAngle, 500000);
    rapidjson::Document written;
    written.SetObject();
    box->WriteJson(CJsonNode(written));
    // RapidJSON compares objects by their members, not by order, so a missing, extra or changed
    // key fails but a different order does not.
    EXPECT_TRUE(written == source) << JsonToString(written);
  }
  EXPECT_TRUE(dynamic_cast<CObject_Area_Water*>(CreateObjectById(78, &m_Level).get()));
  EXPECT_TRUE(dynamic_cast<CObject_Area_AllowStackedBalls*>(CreateObjectById(79, &m_Level).get()));
  const CObjectDef& water = GetObjectDef(78);
  ASSERT_EQ(water.m_lPlainActions.size(), 2u);
  EXPECT_EQ(water.m_lPlainActions[0].m_sInput, "enable");
  EXPECT_EQ(water.m_lPlainActions[1].m_sInput, "disable");
  EXPECT_TRUE(water.m_lOutputs.empty());
  const CObjectDef& stacked = GetObjectDef(79);
  EXPECT_TRUE(stacked.m_lPlainActions.empty());
  EXPECT_TRUE(stacked.m_lArgActions.empty());
  EXPECT_TRUE(stacked.m_lOutputs.empty());
}

namespace
{
constexpr int kDrawSize = 64;
constexpr uint32_t kBlack = 0xFF000000u;

// The areas drawn into a small target, read back: the level's pixels are
// the target's.
class AreasDrawTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
    {
      RenderLock lock;
      MakeTarget(m_Target, kDrawSize, kDrawSize);
    }
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFu;
    m_Context.m_ViewRect = CFloatRect{0.0f, 0.0f, 64.0f, 64.0f};
  }
  void TearDown() override { ResetServicesForTest(); }

  std::shared_ptr<CObject_Box> Make(int32_t kind)
  {
    std::shared_ptr<CObject_Box> box = std::dynamic_pointer_cast<CObject_Box>(CreateObjectById(kind, &m_Level));
    // Centre 32 with half size 16 covers 16 to 48 both ways, so the pixel at 32,32 is inside and
    // the one at 2,2 outside.
    box->m_iX = 32;
    box->m_iY = 32;
    box->m_HalfSize = CIntPair{16, 16};
    return box;
  }
  // The pixel at the box's centre and at a corner of the target.
  std::pair<uint32_t, uint32_t> Draw(CObject& object)
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(kBlack);
    object.Draw(m_Context);
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(m_Target);
    return {pixels[32 * kDrawSize + 32], pixels[2 * kDrawSize + 2]};
  }

  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
};
} // namespace

TEST_F(AreasDrawTest, TheWaterIsFilledUnlessDisabledHiddenOrFlat)
{
  std::shared_ptr<CObject_Box> water = Make(78);
  std::shared_ptr<CObject> info = CreateObjectById(ObjectKind_LevelInfo, &m_Level);
  struct
  {
    const char* m_pName;
    int32_t m_iViewMode;
    // The flat edit flag must lie outside 0xFFFF, or its case would equal the first one; the art
    // mode flag lies inside it, which is why the last case clears it.
    uint32_t m_uMask;
    bool m_bDisabled;
    bool m_bHideGeo;
    bool m_bFilled;
  } cases[] = {
      {"in play", 0, 0xFFFFu, false, false, true},
      {"disabled", 0, 0xFFFFu, true, false, false},
      {"view mode 4", 4, 0xFFFFu, false, false, false},
      {"flat edit drawing", 0, 0xFFFFu | kDrawMaskFlatEdit, false, false, false},
      {"geometry hidden in art mode", 0, 0xFFFFu, false, true, false},
      {"geometry hidden but no art mode", 0, 0xFFFFu & ~kDrawFlagArtMode, false, true, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_Context.m_iViewMode = c.m_iViewMode;
    m_Context.m_uCategoryMask = c.m_uMask;
    water->m_iDisabled = c.m_bDisabled ? 1 : 0;
    static_cast<CObject_LevelInfo&>(*info).m_bHideGeoInArtMode = c.m_bHideGeo;
    m_Level.m_pLevelInfo = info.get();
    const auto [centre, corner] = Draw(*water);
    EXPECT_EQ(corner, kBlack) << "nothing outside the box";
    if (c.m_bFilled)
    {
      EXPECT_NE(centre, kBlack);
      // White dimmed to 160 at alpha 64 over black: 160 x 64 / 255 = 40 in
      // every channel.
      EXPECT_EQ((centre >> 16) & 0xFF, 40u);
      EXPECT_EQ((centre >> 8) & 0xFF, 40u);
      EXPECT_EQ(centre & 0xFF, 40u);
    }
    else
      EXPECT_EQ(centre, kBlack);
  }
  // The level info is local and released when the test ends, while m_Level lives on in the
  // fixture, so the pointer to it is cleared.
  m_Level.m_pLevelInfo = nullptr;
}

TEST_F(AreasDrawTest, TheStackedBallsAreaDrawsNothingInPlay)
{
  std::shared_ptr<CObject_Box> area = Make(79);
  // The same settings fill the water in the test above, so the black centre comes from this area
  // drawing nothing.
  m_Context.m_iViewMode = 0;
  const auto [centre, corner] = Draw(*area);
  EXPECT_EQ(centre, kBlack);
  EXPECT_EQ(corner, kBlack);
}
