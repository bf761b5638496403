#include "Objects/Kestrune_ObjectCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../GameStateTestUtil.h"
#include "../LevelTestUtil.h"
#include "Kestrune_Level.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"

namespace
{
std::shared_ptr<CObject_Camera_Bound> FromJson(const std::string& text, CLevel* level)
{
  rapidjson::Document document;
  EXPECT_TRUE(JsonParseText(document, text.c_str(), text.size())) << text;
  std::shared_ptr<CObject> object = CreateObjectFromJson(document, level, false);
  return std::dynamic_pointer_cast<CObject_Camera_Bound>(object);
}

class ObjectCameraTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_Level.m_iActivityState = kLevelCurrent;
  }
  void TearDown() override { ResetGameStateForTest(); }

  std::shared_ptr<CObject_Camera_Bound> MakeBound(int32_t x, int32_t y, int32_t hw, int32_t hh)
  {
    auto bound = std::dynamic_pointer_cast<CObject_Camera_Bound>(CreateObjectById(ObjectKind_CameraBound, &m_Level));
    EXPECT_TRUE(bound);
    bound->m_iX = x;
    bound->m_iY = y;
    bound->m_HalfSize = CIntPair{hw, hh};
    return bound;
  }

  CLevel m_Level;
};
} // namespace

TEST_F(ObjectCameraTest, TheKindTableMakesTheCameraBound)
{
  auto bound = MakeBound(0, 0, 10, 10);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->m_iKind, ObjectKind_CameraBound);
  EXPECT_EQ(bound->m_iTransitionTicks, 30);
  EXPECT_TRUE(bound->m_bAutoSet);
  EXPECT_EQ(bound->m_iTrackingSpeed, 100);
  std::vector<std::string> inputs;
  bound->ListInputs(inputs);
  const std::vector<std::string> expected = {"set", "enable_auto_set", "disable_auto_set"};
  EXPECT_EQ(inputs, expected) << "the old names stay hidden";
  const CObjectDef& def = GetObjectDef(ObjectKind_CameraBound);
  const auto alias = std::find_if(def.m_lInputNames.begin(), def.m_lInputNames.end(),
                                  [](const CNameAlias& a) { return a.m_sName == "enableautoset"; });
  ASSERT_NE(alias, def.m_lInputNames.end());
  EXPECT_EQ(alias->m_sStandsFor, "enable_auto_set");
  EXPECT_TRUE(alias->m_bHidden);
}

TEST_F(ObjectCameraTest, ZoomIsTheScaleOrTheLargestScreenThatFitsTheBox)
{
  struct Case
  {
    float scale;
    int32_t hw, hh, width, height;
    float zoom;
  };
  const Case cases[] = {
    {0.0f, 1138, 640, 1280, 720, 0.5625f},       // scale 0 fits a 2276 x 1280 box: s = 2
    {0.0f, 1500, 320, 1920, 1080, 1.6875f},      // a wide box: d = 1138, H / 640 wins
    {1.25f, 2000, 2000, 1280, 720, 0.9f},        // the scale's zoom
    {1.0f, 200, 200, 1280, 720, 3.2f},           // a box narrower than the scale's screen
    {0.0f, 569, 320, 1280, 720, 1.125f},         // one screen at scale 1
  };
  for (const Case& c : cases)
  {
    g_GameServices.m_iDisplayWidth = c.width;
    g_GameServices.m_iDisplayHeight = c.height;
    auto bound = MakeBound(0, 0, c.hw, c.hh);
    bound->m_fScale = c.scale;
    EXPECT_NEAR(bound->GetCameraZoom(), c.zoom, 1e-5f) << c.scale << " " << c.hw << "x" << c.hh;
  }
  // The wide box: the width term is 1920 / 1138.
  g_GameServices.m_iDisplayWidth = 1920;
  g_GameServices.m_iDisplayHeight = 1080;
  auto wide = MakeBound(0, 0, 1500, 320);
  wide->m_fScale = 2.0f;
  EXPECT_NEAR(wide->GetCameraZoom(), 1920.0f / 1138.0f, 1e-5f);
}

TEST_F(ObjectCameraTest, ABoxOfOneScreenIsShownCentredWhateverTheBall)
{
  auto bound = MakeBound(1000, 500, 569, 320);
  const float zoom = bound->GetCameraZoom();
  for (const CVector2 ball : {CVector2{450.0f, 200.0f}, CVector2{1500.0f, 800.0f}, CVector2{5000.0f, 5000.0f}})
  {
    CVector3 view{ball.x * zoom - 640.0f, ball.y * zoom - 360.0f, zoom};
    const bool inside = bound->ConstrainView(view, ball, true);
    EXPECT_NEAR(view.x, 1000.0f * zoom - 640.0f, 0.01f);
    EXPECT_NEAR(view.y, 500.0f * zoom - 360.0f, 0.01f);
    EXPECT_EQ(inside, ball.x < 5000.0f);
  }
  // At another zoom nothing is centred: the box only holds the view.
  CVector3 view{0.0f, 0.0f, 2.0f * zoom};
  bound->ConstrainView(view, CVector2{1000.0f, 500.0f}, true);
  EXPECT_FLOAT_EQ(view.x, 431.0f * 2.0f * zoom);
}

TEST_F(ObjectCameraTest, ASlightlyLargerBoxScrollsWithItsSoftEdge)
{
  // 1600 x 640 at zoom 1.125: 1800 screen pixels wide, 520 more than the screen.
  auto bound = MakeBound(800, 320, 800, 320);
  bound->m_fScale = 1.0f;
  bound->m_iSoftEdgeRange = 40;
  const float zoom = bound->GetCameraZoom();
  ASSERT_FLOAT_EQ(zoom, 1.125f);
  struct Case
  {
    float x;      // the proposed view
    float result; // after the soft edge (g = 45 screen pixels)
  };
  const Case cases[] = {
    {300.0f, 300.0f},                      // well inside
    {45.0f, 45.0f},                        // at the start of the band
    {0.0f, 45.0f * 0.421875f},             // s = 0.75: 45 s^3
    {-200.0f, 0.0f},                       // beyond 3g: the hard limit
    {520.0f + 200.0f, 520.0f},
  };
  for (const Case& c : cases)
  {
    CVector3 view{c.x, 0.0f, zoom};
    bound->ConstrainView(view, CVector2{800.0f, 320.0f}, false);
    EXPECT_NEAR(view.x, c.result, 0.01f) << c.x;
  }
}

TEST_F(ObjectCameraTest, TheOffsetMovesTheViewOnlyWhenAsked)
{
  auto bound = MakeBound(0, 0, 100000, 100000);
  bound->m_fScale = 1.0f;
  bound->m_iOffsetY = -40;
  CVector3 view{0.0f, 0.0f, 1.125f};
  bound->ConstrainView(view, CVector2{}, false);
  EXPECT_FLOAT_EQ(view.y, 0.0f);
  bound->ConstrainView(view, CVector2{}, true);
  EXPECT_FLOAT_EQ(view.y, -45.0f);
  EXPECT_FLOAT_EQ(bound->GetCameraOffsetY(), -40.0f);
}

TEST_F(ObjectCameraTest, TheBoxHoldsPointsFromItsLeftAndTopEdgesOn)
{
  auto bound = MakeBound(100, 50, 200, 100);
  const CIntRect bounds = bound->GetBounds();
  EXPECT_EQ(bounds.left, -100);
  EXPECT_EQ(bounds.top, -50);
  EXPECT_EQ(bounds.right, 300);
  EXPECT_EQ(bounds.bottom, 150);
  struct Case
  {
    CVector2 point;
    bool inside;
  };
  const Case cases[] = {
    {{-100.0f, -50.0f}, true},  {{299.9f, 149.9f}, true}, {{300.0f, 0.0f}, false},
    {{0.0f, 150.0f}, false},    {{-100.5f, 0.0f}, true},  {{-101.0f, 0.0f}, false},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(bound->ContainsPoint(c.point), c.inside) << c.point.x << "," << c.point.y;
    CVector3 view{0.0f, 0.0f, 1.0f};
    EXPECT_EQ(bound->ConstrainView(view, c.point, true), c.inside);
  }
}

TEST_F(ObjectCameraTest, OlderKeysAreReadIntoTheCurrentOnes)
{
  struct Case
  {
    const char* json;
    bool autoSet;
    const char* script;
  };
  const Case cases[] = {
    {R"({"type": "camera_bound"})", true, ""},
    {R"({"type": "camera_bound", "autoset": 0})", false, ""},
    {R"({"type": "camera_bound", "auto_set": 1, "autoset": 0})", false, ""},
    {R"({"type": "camera_bound", "autoset": 0, "auto_set": 1})", false, ""},
    {R"({"type": "camera_bound", "auto_set": 0, "autoset": 1})", true, ""},
    {R"({"type": "camera_bound", "debug_name": "intro"})", true, "intro"},
    {R"({"type": "camera_bound", "script_name": "new", "debug_name": "old"})", true, "old"},
  };
  for (const Case& c : cases)
  {
    // Through the level's reader (no allocator) and through a document's.
    auto bound = FromJson(c.json, &m_Level);
    ASSERT_TRUE(bound) << c.json;
    EXPECT_EQ(bound->m_bAutoSet, c.autoSet) << c.json;
    EXPECT_EQ(bound->m_sScriptName, c.script) << c.json;
    auto second = MakeBound(0, 0, 1, 1);
    ASSERT_TRUE(ReadObjectJsonText(*second, c.json));
    EXPECT_EQ(second->m_bAutoSet, c.autoSet) << c.json;
    EXPECT_EQ(second->m_sScriptName, c.script) << c.json;
    EXPECT_STREQ(second->GetScriptName(), c.script);
  }
}

TEST_F(ObjectCameraTest, PropertiesAreWrittenInOrderAndSurviveTheBinaryForm)
{
  auto bound = FromJson(R"({"type": "camera_bound", "id": 4, "pos": "16,24", "transition_duration": 1000,
    "pause_during_transition": 1, "auto_set": 0, "default": 1, "no_mapping": 1,
    "single_screen": 1, "scale": 1.5, "offset_y": -20, "soft_edge_range": 64, "tracking_speed": 150,
    "script_name": "boss"})",
                        &m_Level);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->m_iTransitionTicks, 60);
  EXPECT_TRUE(bound->m_bPauseDuringTransition);
  EXPECT_FALSE(bound->m_bAutoSet);
  EXPECT_TRUE(bound->m_bDefault);
  EXPECT_TRUE(bound->m_bNoMapping);
  EXPECT_TRUE(bound->m_bSingleScreen);
  EXPECT_FLOAT_EQ(bound->m_fScale, 1.5f);
  EXPECT_EQ(bound->m_iOffsetY, -20);
  EXPECT_EQ(bound->m_iSoftEdgeRange, 64);
  EXPECT_EQ(bound->m_iTrackingSpeed, 150);
  const std::string text = ObjectJsonText(*bound);
  const char* const keys[] = {"\"transition_duration\"", "\"pause_during_transition\"", "\"auto_set\"",
                              "\"default\"",             "\"no_mapping\"",              "\"single_screen\"",
                              "\"scale\"",               "\"offset_y\"",                "\"soft_edge_range\"",
                              "\"tracking_speed\"",      "\"script_name\""};
  size_t last = 0;
  for (const char* key : keys)
  {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key << " in " << text;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  CByteStream stream = WriteObjectBinary(*bound);
  auto copy = MakeBound(0, 0, 1, 1);
  EXPECT_EQ(ReadObjectBinary(*copy, stream.Data(), stream.Cursor()), stream.Cursor());
  EXPECT_EQ(ObjectJsonText(*copy), text);
}

TEST_F(ObjectCameraTest, InputsSwitchAutoSetAndSetPushesTheCamera)
{
  auto bound = FromJson(R"({"type": "camera_bound", "auto_set": 0, "transition_duration": 250})", &m_Level);
  ASSERT_TRUE(bound);
  bound->m_pLevel = &m_Level;
  bound->m_bAutoSetActive = true;
  bound->Create();
  EXPECT_FALSE(bound->m_bAutoSetActive) << "Create copies auto set";
  EXPECT_TRUE(bound->CallInput("enable_auto_set", 0, 0, nullptr, false));
  EXPECT_TRUE(bound->m_bAutoSetActive);
  EXPECT_TRUE(bound->CallInput("disable_auto_set", 0, 0, nullptr, false));
  EXPECT_FALSE(bound->m_bAutoSetActive);
  g_GameServices.m_iFrameNumber = 12345;
  EXPECT_TRUE(bound->CallInput("set", 0, 0, nullptr, false));
  CGameCamera& camera = GetGameState().m_Camera;
  ASSERT_EQ(camera.m_lStack.size(), 1u);
  EXPECT_EQ(camera.m_lStack[0].m_pObject, bound.get());
  EXPECT_EQ(camera.m_lStack[0].m_iBlendTicks, 15);
  EXPECT_EQ(bound->m_iLastFiredFrame, 12345);
  // A second camera that pauses the game while it blends in.
  auto pausing = MakeBound(0, 0, 10, 10);
  pausing->m_bPauseDuringTransition = true;
  EXPECT_FALSE(camera.IsHoldingForTransition());
  GetGameState().m_iTickCounter += 1;
  pausing->ActivateCamera();
  EXPECT_TRUE(camera.IsHoldingForTransition());
}
