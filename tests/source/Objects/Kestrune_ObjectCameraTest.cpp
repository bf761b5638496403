/*
 * Pins down the camera objects: the zoom they choose, how they hold a proposed view inside a box
 * or a level, how they are read and written, and how the editor snaps and draws them. A view
 * travels as one CVector3 whose x and y are the top left corner in screen pixels, that is world
 * pixels times the zoom, and whose z is the zoom itself. ConstrainView changes that vector in
 * place and also returns whether the ball counts as inside. The first fixture makes single
 * objects, while the second loads whole levels and runs frames to see which camera ends on top of
 * the stack. Both work on the global game services and game state, so display size, editor flag
 * and camera stack are shared state that each test has to set up or put back.
 */
#include "Objects/Kestrune_ObjectCamera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "BallTestFixture.h"
#include "../LevelTestUtil.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Level.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/JsonNode.h"

namespace
{
// Builds the object the way a level does and narrows it to a bound; a failed load or another kind
// comes back as null. The parse check cannot be an ASSERT because the function returns a value, so
// callers assert on the pointer before they use it.
std::shared_ptr<CObject_Camera_Bound> FromJson(const std::string& text, CLevel* level)
{
  rapidjson::Document document;
  EXPECT_TRUE(JsonParseText(document, text.c_str(), text.size())) << text;
  std::shared_ptr<CObject> object = CreateObjectFromJson(document, level, false);
  return std::dynamic_pointer_cast<CObject_Camera_Bound>(object);
}

// Gives each test a freshly reset game state and one empty level marked as current. The tests that
// compute with 640 and 360, half a screen, count on a 1280 x 720 display without setting it
// themselves.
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

  // The position is the centre of the box and hw and hh are half its size, so 569 and 320 describe
  // a box of 1138 x 640. Nothing is added to the level's object list; the caller's pointer owns
  // the bound.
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
  // 30 ticks are half a second, since a transition of 1000 ms is read as 60 ticks.
  EXPECT_EQ(bound->m_iTransitionTicks, 30);
  EXPECT_TRUE(bound->m_bAutoSet);
  EXPECT_EQ(bound->m_iTrackingSpeed, 100);
  std::vector<std::string> inputs;
  bound->ListInputs(inputs);
  const std::vector<std::string> expected = {"set", "enable_auto_set", "disable_auto_set"};
  EXPECT_EQ(inputs, expected) << "the old names stay hidden";
  const CObjectDef& def = GetObjectDef(ObjectKind_CameraBound);
  // The old spelling has to stay in the definition, hidden from ListInputs, because levels may
  // still name it in their impulses; it resolves to the listed name.
  const auto alias = std::find_if(def.m_lInputNames.begin(), def.m_lInputNames.end(),
                                  [](const CNameAlias& a) { return a.m_sName == "enableautoset"; });
  ASSERT_NE(alias, def.m_lInputNames.end());
  EXPECT_EQ(alias->m_sStandsFor, "enable_auto_set");
  EXPECT_TRUE(alias->m_bHidden);
}

// The zoom is the larger of a height term, H / (640 x scale), and a width term, W over the width
// that has to fill the screen. Taking the larger keeps the view from showing anything beyond the
// box.
TEST_F(ObjectCameraTest, ZoomIsTheScaleOrTheLargestScreenThatFitsTheBox)
{
  struct Case
  {
    float scale;
    int32_t hw, hh, width, height;
    float zoom;
  };
  // For the fourth case the scale alone would give 720 / 640 = 1.125, but a box 400 wide must fill
  // 1280 pixels, so 1280 / 400 = 3.2 wins. For the third, 720 / (640 x 1.25) = 0.9 stands because
  // the box is far larger than the screen.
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
  // The box is 640 high, and 640 x 16 / 9 rounds to 1138. At scale 2 the height term falls to 1080
  // / 1280 = 0.84375, so the width term, about 1.687, decides.
  auto wide = MakeBound(0, 0, 1500, 320);
  wide->m_fScale = 2.0f;
  EXPECT_NEAR(wide->GetCameraZoom(), 1920.0f / 1138.0f, 1e-5f);
}

// When the box fills just about one screen there is nothing to scroll, so the view is centred on
// the box and the ball has no influence. A ball outside still gets the centred view; only the
// return value turns false.
TEST_F(ObjectCameraTest, ABoxOfOneScreenIsShownCentredWhateverTheBall)
{
  auto bound = MakeBound(1000, 500, 569, 320);
  const float zoom = bound->GetCameraZoom();
  for (const CVector2 ball : {CVector2{450.0f, 200.0f}, CVector2{1500.0f, 800.0f}, CVector2{5000.0f, 5000.0f}})
  {
    // The proposal centres the ball, as a following camera would: the ball's position in screen
    // pixels less half the screen.
    CVector3 view{ball.x * zoom - 640.0f, ball.y * zoom - 360.0f, zoom};
    const bool inside = bound->ConstrainView(view, ball, true);
    EXPECT_NEAR(view.x, 1000.0f * zoom - 640.0f, 0.01f);
    EXPECT_NEAR(view.y, 500.0f * zoom - 360.0f, 0.01f);
    // The box spans 431 to 1569 by 180 to 820, so the first two balls are inside, close to
    // opposite corners, and the one at 5000 is out.
    EXPECT_EQ(inside, ball.x < 5000.0f);
  }
  // At another zoom nothing is centred: the box only holds the view.
  CVector3 view{0.0f, 0.0f, 2.0f * zoom};
  bound->ConstrainView(view, CVector2{1000.0f, 500.0f}, true);
  // The left edge lies at 1000 - 569 = 431 world pixels. At zoom 2.25 that is 969.75 screen
  // pixels, and the view proposed at 0 is pushed up to it.
  EXPECT_FLOAT_EQ(view.x, 431.0f * 2.0f * zoom);
}

// The soft edge eases the view into the limit instead of stopping it dead. The box is exactly one
// screen high at this zoom, so x is the one axis that can scroll, between 0 and 1800 - 1280 = 520.
TEST_F(ObjectCameraTest, ASlightlyLargerBoxScrollsWithItsSoftEdge)
{
  // 1600 x 640 at zoom 1.125: 1800 screen pixels wide, 520 more than the screen.
  auto bound = MakeBound(800, 320, 800, 320);
  bound->m_fScale = 1.0f;
  // The range is in world pixels, so at zoom 1.125 the band g is 40 x 1.125 = 45 screen pixels.
  bound->m_iSoftEdgeRange = 40;
  const float zoom = bound->GetCameraZoom();
  ASSERT_FLOAT_EQ(zoom, 1.125f);
  struct Case
  {
    float x;      // the proposed view
    float result; // after the soft edge (g = 45 screen pixels)
  };
  // The easing runs from g inside the limit to 3g beyond it, a stretch of 180 pixels. A proposal
  // of 0 is 135 pixels into it from the far end, so s = 135 / 180 = 0.75 and the view lands at 45
  // x 0.421875, about 18.98. At 45 s is 1 and the result equals the input, so there is no jump on
  // entering the band.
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

// The last argument of ConstrainView decides whether the offset is applied. The offset is in world
// pixels and is scaled on the way in: -40 x 1.125 = -45. GetCameraOffsetY returns it unscaled.
TEST_F(ObjectCameraTest, TheOffsetMovesTheViewOnlyWhenAsked)
{
  // A box this large keeps its edges far from the view, so neither centring nor clamping can
  // disturb the offset being measured.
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

// Left and top edges belong to the box, right and bottom edges do not, so boxes laid side by side
// never both claim a point on their common edge.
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
  // The point is cut to whole pixels towards zero before the test: -100.5 becomes -100 and is
  // inside, and 299.9 becomes 299. Rounding down would give -101 and turn the fifth case around.
  const Case cases[] = {
    {{-100.0f, -50.0f}, true},  {{299.9f, 149.9f}, true}, {{300.0f, 0.0f}, false},
    {{0.0f, 150.0f}, false},    {{-100.5f, 0.0f}, true},  {{-101.0f, 0.0f}, false},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(bound->ContainsPoint(c.point), c.inside) << c.point.x << "," << c.point.y;
    CVector3 view{0.0f, 0.0f, 1.0f};
    // The return value has to agree with ContainsPoint.
    EXPECT_EQ(bound->ConstrainView(view, c.point, true), c.inside);
  }
}

// Where both spellings are present the older one wins, whichever comes first in the text. The
// cases with auto_set and autoset in both orders fix this, so reading the keys one after another
// in file order would fail here.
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
    // Reading into an existing bound must give the same result as creating one from the text.
    auto second = MakeBound(0, 0, 1, 1);
    ASSERT_TRUE(ReadObjectJsonText(*second, c.json));
    EXPECT_EQ(second->m_bAutoSet, c.autoSet) << c.json;
    EXPECT_EQ(second->m_sScriptName, c.script) << c.json;
    EXPECT_STREQ(second->GetScriptName(), c.script);
  }
}

// The text form has a fixed key order, and the binary form must carry the same properties. Each
// value differs from what a bare bound holds where that is known, for instance auto_set 0 and a
// tracking speed of 150, so a key that is skipped shows up.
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
  // Starting at 0 is enough, since the text opens with a brace and no key can be found there. The
  // quotes in the search strings keep a key from matching inside a longer one.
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
  // The reader must consume exactly the bytes that were written; stopping short or running on
  // would put whatever follows in the stream out of step.
  EXPECT_EQ(ReadObjectBinary(*copy, stream.Data(), stream.Cursor()), stream.Cursor());
  // Comparing the texts covers the properties in one go, without a check per field.
  EXPECT_EQ(ObjectJsonText(*copy), text);
}

// m_bAutoSet is the setting from the file and m_bAutoSetActive the flag in play. Create copies the
// first into the second, and the two inputs change the flag in play.
TEST_F(ObjectCameraTest, InputsSwitchAutoSetAndSetPushesTheCamera)
{
  auto bound = FromJson(R"({"type": "camera_bound", "auto_set": 0, "transition_duration": 250})", &m_Level);
  ASSERT_TRUE(bound);
  bound->m_pLevel = &m_Level;
  // Set to the opposite of the setting beforehand, so the check after Create proves that the copy
  // took place.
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
  // 250 ms at 60 ticks a second are 15 ticks.
  EXPECT_EQ(camera.m_lStack[0].m_iBlendTicks, 15);
  EXPECT_EQ(bound->m_iLastFiredFrame, 12345);
  // A second camera that pauses the game while it blends in.
  auto pausing = MakeBound(0, 0, 10, 10);
  pausing->m_bPauseDuringTransition = true;
  EXPECT_FALSE(camera.IsHoldingForTransition());
  // Moves the clock on, so the second camera is activated on a later tick than the first.
  GetGameState().m_iTickCounter += 1;
  pausing->ActivateCamera();
  // The hold starts with the activation itself, before any tick or evaluation has run.
  EXPECT_TRUE(camera.IsHoldingForTransition());
}

// One screen is 640 x scale high and 16 / 9 of that wide. Each side is rounded to a whole number
// first and then moved to a multiple of eight, so the order of the two roundings matters.
TEST_F(ObjectCameraTest, OneScreenOfAScaleIsRoundedUpToMultiplesOfEight)
{
  struct Case
  {
    float scale;
    int32_t width, height;
  };
  // Positive sizes get 3 + 4 = 7 added before the division by eight, which rounds them up: (1138 +
  // 7) / 8 = 143, giving 1144. Negative ones get 3 - 4 = -1, and since integer division cuts
  // towards zero, -911 / 8 = -113 gives -904. Scale 0 and NAN must both give an empty size.
  const Case cases[] = {
    {1.0f, 1144, 640},   // 1137.78 -> 1138 -> 1144
    {0.8f, 912, 512},    // 910.2 -> 910 -> 912
    {1.25f, 1424, 800},  // 1422.2 -> 1422 -> 1424
    {2.0f, 2280, 1280},  // 2275.6 -> 2276 -> 2280
    {0.0f, 0, 0},
    {NAN, 0, 0},
    {-1.0f, -1136, -640}, // -1138 -> (-1138 + 3 - 4) / 8 * 8
    {-0.8f, -904, -512},  // -910 -> -904, where (n + 7) / 8 * 8 gives -896
  };
  for (const Case& c : cases)
  {
    const CIntPair size = GetViewSizeForScale(c.scale);
    EXPECT_EQ(size.x, c.width) << c.scale;
    EXPECT_EQ(size.y, c.height) << c.scale;
  }
  // The width would be far beyond the range of int32_t, and converting such a float is undefined
  // in C++, so the value has to be limited before the conversion.
  const CIntPair huge = GetViewSizeForScale(1.0e30f);
  EXPECT_GT(huge.x, 0) << "a scale beyond any screen stays a size";
}

// The text keeps at most three decimals and cuts the rest instead of rounding.
TEST_F(ObjectCameraTest, TheScaleTextDropsTrailingZeros)
{
  // Rounding would turn -0.0009 into -0.001; cut, it becomes zero, and then the minus sign must go
  // as well. 1.2344 loses its fourth decimal.
  const std::pair<float, const char*> cases[] = {{1.0f, "1"}, {1.25f, "1.25"}, {0.8f, "0.8"}, {0.0004f, "0"},
                                                 {-0.0009f, "0"}, {2.5f, "2.5"}, {1.2344f, "1.234"}, {-1.5f, "-1.5"}};
  for (const auto& [scale, text] : cases)
    EXPECT_EQ(FormatCameraScale(scale), text) << scale;
}

// Both kinds are tested as a square of 160 pixels around their position, and the overlap is
// strict: a view that merely touches an edge does not see the camera. Each pair of cases puts one
// edge of the view half a pixel inside the square and then exactly on its border.
TEST_F(ObjectCameraTest, TheFreeAndFocusCamerasAreSeenWithin80PixelsOfTheirPosition)
{
  struct CCase
  {
    CFloatRect m_View;
    uint32_t m_uMask;
    bool m_bVisible;
  };
  // The camera at (100, 200): its square runs from (20, 120) to (180, 280).
  const CCase cases[] = {
      {{-100.0f, 0.0f, 20.5f, 400.0f}, 0xFFFFFFFFu, true},   {{-100.0f, 0.0f, 20.0f, 400.0f}, 0xFFFFFFFFu, false},
      {{179.5f, 0.0f, 400.0f, 400.0f}, 0xFFFFFFFFu, true},   {{180.0f, 0.0f, 400.0f, 400.0f}, 0xFFFFFFFFu, false},
      {{0.0f, -100.0f, 400.0f, 120.5f}, 0xFFFFFFFFu, true},  {{0.0f, -100.0f, 400.0f, 120.0f}, 0xFFFFFFFFu, false},
      {{0.0f, 279.5f, 400.0f, 500.0f}, 0xFFFFFFFFu, true},   {{0.0f, 280.0f, 400.0f, 500.0f}, 0xFFFFFFFFu, false},
      {{90.0f, 190.0f, 110.0f, 210.0f}, 0xFFFFFF7Fu, false}, // the category filter
  };
  for (int32_t kind : {ObjectKind_CameraFree, ObjectKind_CameraFocus})
  {
    std::shared_ptr<CObject> camera = CreateObjectById(kind, &m_Level);
    ASSERT_TRUE(camera);
    camera->m_iX = 100;
    camera->m_iY = 200;
    for (const CCase& c : cases)
    {
      CDrawContext context;
      context.m_ViewRect = c.m_View;
      // The last mask has bit 0x80 cleared, which is the category of both kinds, so the camera
      // stays hidden although the view lies right on top of it.
      context.m_uCategoryMask = c.m_uMask;
      EXPECT_EQ(camera->IsVisible(context), c.m_bVisible)
          << "kind " << kind << " view " << c.m_View.left << "," << c.m_View.top << "," << c.m_View.right << ","
          << c.m_View.bottom;
    }
  }
}

// The kinds are written as plain numbers on purpose of comparison with their names: renumbering or
// reordering the table fails here even if the constants move along with it.
TEST_F(ObjectCameraTest, TheKindTableMakesTheOtherCameraKindsAndAreas)
{
  struct Case
  {
    int32_t kind;
    const char* type;
    uint32_t category;
  };
  const Case cases[] = {{93, "camera_free", 0x80}, {94, "camera_focus", 0x80}, {95, "area_no_change_level", 0x80},
                        {96, "area_force_editor_gfx", 0x400}};
  for (const Case& c : cases)
  {
    std::shared_ptr<CObject> object = CreateObjectById(c.kind, &m_Level);
    ASSERT_TRUE(object) << c.type;
    EXPECT_EQ(object->m_iKind, c.kind);
    EXPECT_STREQ(GetObjectTypeName(c.kind), c.type);
    EXPECT_EQ(GetObjectDef(c.kind).m_uCategory, c.category);
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<CObject_Camera_Free>(CreateObjectById(93, &m_Level)));
  EXPECT_TRUE(std::dynamic_pointer_cast<CObject_Area_NoChangeLevel>(CreateObjectById(95, &m_Level)));
  EXPECT_TRUE(std::dynamic_pointer_cast<CObject_Area_ForceEditorGfx>(CreateObjectById(96, &m_Level)));
  EXPECT_EQ(FindObjectKindByType("area_no_change_level"), 95);

  std::vector<std::string> inputs;
  CreateObjectById(93, &m_Level)->ListInputs(inputs);
  EXPECT_EQ(inputs, std::vector<std::string>{"set"});

  // The areas' bounds are their unturned box, also at the ends of the range.
  auto area = std::dynamic_pointer_cast<CObject_Box>(CreateObjectById(95, &m_Level));
  area->m_iX = 100;
  area->m_iY = -20;
  area->m_HalfSize = CIntPair{50, 30};
  // A turned area still reports the unturned box: 100 - 50 = 50 on the left and -20 + 30 = 10 at
  // the bottom.
  area->m_iAngle = 700000;
  const CIntRect bounds = area->GetBounds();
  EXPECT_EQ(bounds.left, 50);
  EXPECT_EQ(bounds.top, -50);
  EXPECT_EQ(bounds.right, 150);
  EXPECT_EQ(bounds.bottom, 10);
  // Centre plus half size would overflow 32 bits here, so the sum has to stop at INT32_MAX instead
  // of wrapping to a negative edge.
  area->m_iX = INT32_MAX;
  area->m_HalfSize = CIntPair{INT32_MAX, INT32_MAX};
  EXPECT_EQ(area->GetBounds().right, INT32_MAX);
}

// A free camera has no box. Each locked side holds the view at that side of the level, and
// unlocked sides let it run far past. A ball a million pixels away still counts as inside.
TEST_F(ObjectCameraTest, CameraFreeZoomsByItsScaleAndKeepsToTheLockedSides)
{
  g_GameServices.m_iDisplayWidth = 1280;
  g_GameServices.m_iDisplayHeight = 720;
  auto camera = std::dynamic_pointer_cast<CObject_Camera_Free>(CreateObjectById(93, &m_Level));
  ASSERT_TRUE(camera);
  EXPECT_FLOAT_EQ(camera->m_fScale, 1.25f);
  // 0.0015625 is 1 / 640, so the default scale gives 720 / 800 = 0.9.
  EXPECT_FLOAT_EQ(camera->GetCameraZoom(), 720.0f * 0.0015625f / 1.25f);
  camera->m_fScale = 0.0f;
  EXPECT_GT(camera->GetCameraZoom(), 0.0f) << "no scale still gives a view";
  camera->m_fScale = 1.0f;

  // A level 1000 pixels wide, narrower than the 1138 of the view at zoom 1.125.
  m_Level.m_iMinX = 0;
  m_Level.m_iMaxX = 1000;
  m_Level.m_iMinY = 0;
  m_Level.m_iMaxY = 4000;
  const float zoom = camera->GetCameraZoom();
  CVector3 view{-5000.0f, -3000.0f, zoom};
  EXPECT_TRUE(camera->ConstrainView(view, CVector2{1.0e6f, 1.0e6f}, false));
  EXPECT_FLOAT_EQ(view.x, -5000.0f) << "unlocked sides lie far beyond the level";
  EXPECT_FLOAT_EQ(view.y, -3000.0f);

  camera->m_bLockLeft = camera->m_bLockRight = true;
  camera->m_bLockTop = true;
  view = CVector3{-5000.0f, -3000.0f, zoom};
  camera->ConstrainView(view, CVector2{}, false);
  // The level is 1000 x 1.125 = 1125 screen pixels wide, less than the 1280 of the display, so
  // both side locks cannot hold at once. The view is centred instead, at (1125 - 1280) / 2 =
  // -77.5.
  EXPECT_FLOAT_EQ(view.x, (0.0f + 1000.0f * zoom - 1280.0f) * 0.5f) << "centred on the narrow level";
  EXPECT_FLOAT_EQ(view.y, 0.0f) << "held at the top";
  camera->m_iOffsetY = 100;
  view = CVector3{0.0f, 5000.0f, zoom};
  camera->m_bLockBottom = true;
  camera->ConstrainView(view, CVector2{}, true);
  // The bottom limit is 4000 x 1.125 - 720 = 3780. The offset is applied before the locks; the
  // other way round it would push the view 112.5 pixels past the limit.
  EXPECT_FLOAT_EQ(view.y, 4000.0f * zoom - 720.0f) << "the offset cannot pass a locked bottom";
  EXPECT_FLOAT_EQ(camera->GetCameraOffsetY(), 100.0f);

  g_GameServices.m_iFrameNumber = 77;
  ASSERT_TRUE(camera->CallInput("set", 0, 0, nullptr, false));
  ASSERT_EQ(GetGameState().m_Camera.m_lStack.size(), 1u);
  EXPECT_EQ(GetGameState().m_Camera.m_lStack[0].m_iBlendTicks, 60);
  EXPECT_EQ(camera->m_iLastFiredFrame, 77);
  EXPECT_EQ(GetCameraObject(camera.get())->GetTrackingSpeed(), 100);
}

// For each kind the listed keys must appear in the written text in this order, and the binary form
// must lead back to the same text. The first case goes in with debug_name and has to come out with
// script_name.
TEST_F(ObjectCameraTest, NewKindsKeysAreWrittenInOrderAndReadBack)
{
  struct Case
  {
    const char* json;
    std::vector<const char*> keys;
  };
  const Case cases[] = {
    {R"({"type":"camera_free","id":4,"pos":"-200,80","default":1,"transition_duration":1500,"scale":1.6,
        "offset_y":30,"tracking_speed":60,"lock_to_levelbound_top":1,"lock_to_levelbound_right":1,
        "lock_to_levelbound_bottom":1,"lock_to_levelbound_left":1,"debug_name":"chase"})",
     {"\"default\"", "\"transition_duration\"", "\"scale\"", "\"offset_y\"", "\"tracking_speed\"",
      "\"lock_to_levelbound_top\"", "\"lock_to_levelbound_right\"", "\"lock_to_levelbound_bottom\"",
      "\"lock_to_levelbound_left\"", "\"script_name\""}},
    {R"({"type":"area_no_change_level","id":5,"pos":"8,16","size":"100,60","angle":500000})",
     {"\"pos\"", "\"size\"", "\"angle\""}},
    {R"({"type":"area_force_editor_gfx","id":6,"pos":"8,16","size":"64,64"})", {"\"size\""}},
  };
  for (const Case& c : cases)
  {
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, c.json, strlen(c.json)));
    std::shared_ptr<CObject> object = CreateObjectFromJson(document, &m_Level, false);
    ASSERT_TRUE(object) << c.json;
    const std::string text = ObjectJsonText(*object);
    size_t last = 0;
    for (const char* key : c.keys)
    {
      const size_t at = text.find(key);
      ASSERT_NE(at, std::string::npos) << key << " in " << text;
      EXPECT_GT(at, last) << key;
      last = at;
    }
    CByteStream stream = WriteObjectBinary(*object);
    std::shared_ptr<CObject> copy = CreateObjectById(object->m_iKind, &m_Level);
    EXPECT_EQ(ReadObjectBinary(*copy, stream.Data(), stream.Cursor()), stream.Cursor());
    EXPECT_EQ(ObjectJsonText(*copy), text);
  }
  // The loop sees plain CObject pointers, so the first text is read again into the concrete class
  // to check its fields; 1500 ms become 90 ticks.
  auto free = std::dynamic_pointer_cast<CObject_Camera_Free>(CreateObjectById(93, &m_Level));
  ASSERT_TRUE(ReadObjectJsonText(*free, cases[0].json));
  EXPECT_EQ(free->m_sScriptName, "chase");
  EXPECT_EQ(free->m_iTransitionTicks, 90);
  EXPECT_TRUE(free->m_bDefault && free->m_bLockTop && free->m_bLockRight && free->m_bLockBottom && free->m_bLockLeft);
  EXPECT_EQ(free->m_iTrackingSpeed, 60);
}

// Sizes here are full widths and heights, not the halves stored in the bound. They are brought to
// the grid and raised to a minimum, and with a single screen the height is derived from the
// snapped width, so the height passed in has no effect.
TEST_F(ObjectCameraTest, TheEditorSnapsSizesWarnsOffTheGridAndPlacesOutlinePoints)
{
  auto bound = MakeBound(100, 50, 600, 400);
  struct Case
  {
    float scale;
    bool singleScreen;
    CIntPair size, grid, expected;
  };
  // 1003 is nearer to 1000 than to 1008, and 2005 nearer to 2008. In the last case 1000 / 16 =
  // 62.5 rounds up to 1008 first, and 1008 x 0.5625 = 567 is taken from that snapped width.
  const Case cases[] = {
    {0.0f, false, {1003, 2005}, {8, 0}, {1000, 2008}},   // on the grid
    {0.0f, false, {100, 100}, {8, 0}, {640, 360}},       // at least 640 x 360 when fitting
    {1.0f, false, {100, 900}, {8, 0}, {1144, 904}},      // at least one screen of the scale
    {1.0f, true, {2000, 100}, {8, 0}, {2000, 1128}},     // 16:9: 1125 -> 1128
    {0.0f, true, {1000, 100}, {16, 0}, {1008, 560}},     // 567 -> 560 on a 16 grid
  };
  for (const Case& c : cases)
  {
    bound->m_fScale = c.scale;
    bound->m_bSingleScreen = c.singleScreen;
    const CIntPair out = bound->SnapEditSize(c.size, c.grid.x);
    EXPECT_EQ(out.x, c.expected.x) << c.size.x << "x" << c.size.y;
    EXPECT_EQ(out.y, c.expected.y) << c.size.x << "x" << c.size.y;
  }

  // Edges: 100 - 600 = -500 (off), so a warning; on the grid none.
  EXPECT_TRUE(bound->HasEditWarning());
  // With x at 96 the sides lie at -504 and 696, and with y at 48 they lie at -352 and 448, each a
  // multiple of 8. A half height of 404 then moves the top to -356, which is off the grid again.
  bound->m_iX = 96;
  bound->m_iY = 48;
  EXPECT_FALSE(bound->HasEditWarning());
  bound->m_HalfSize.y = 404;
  EXPECT_TRUE(bound->HasEditWarning());

  const CIntPoint right = bound->GetEditOutlinePoint(CVector2{1.0f, 0.0f});
  // Sideways the point lies on the mark drawn around the position, 128 pixels out, although the
  // box reaches 600.
  EXPECT_EQ(right.x, 96 + 128);
  EXPECT_EQ(right.y, 48);
  const CIntPoint left = bound->GetEditOutlinePoint(CVector2{-1.0f, 0.0f});
  EXPECT_EQ(left.x, 96 - 128);
  const CIntPoint down = bound->GetEditOutlinePoint(CVector2{0.0f, 1.0f});
  EXPECT_EQ(down.x, 96);
  EXPECT_EQ(down.y, 48 + 404) << "other directions leave through the box";
}

// The size in the file is the half size. The correction to one screen happens while the object is
// read and depends on the global editor flag, so the same text gives two different bounds.
TEST_F(ObjectCameraTest, WithTheEditorASingleScreenBoundIsReadAsExactlyOneScreen)
{
  const char json[] = R"({"type":"camera_bound","pos":"1003,501","size":"100,100","single_screen":1,"scale":1})";
  auto plain = FromJson(json, &m_Level);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->m_HalfSize.x, 100) << "the game reads the file as it is";
  // The flag is global, so it is raised for this one read and dropped before the assertion below
  // can leave the test.
  g_GameServices.m_bEditorEnabled = true;
  auto edited = FromJson(json, &m_Level);
  g_GameServices.m_bEditorEnabled = false;
  ASSERT_TRUE(edited);
  // One screen at scale 1 is 1144 x 640; kept 16:9 the height is
  // 1144 x 0.5625 = 643.5 -> 644 -> 648 on the grid, within the 10 pixels
  // by which a box still counts as one screen.
  EXPECT_EQ(edited->m_HalfSize.x, 572);
  EXPECT_EQ(edited->m_HalfSize.y, 324);
  // 648 x 1.125 = 729, which is 9 pixels more than the screen.
  EXPECT_LT(std::fabs(2.0f * edited->m_HalfSize.y * edited->GetCameraZoom() - 720.0f), 10.0f);
  // The position moves along with the size, because 1003 - 572 = 431 would leave the left edge off
  // the grid.
  EXPECT_EQ((edited->m_iX - edited->m_HalfSize.x) % 8, 0);
  EXPECT_EQ((edited->m_iY + edited->m_HalfSize.y) % 8, 0);
  EXPECT_FALSE(edited->HasEditWarning());
}

namespace
{
// A pixel of the target and whether the object is expected to have painted it.
struct CPixelProbe
{
  int x, y;
  bool drawn;
};

// Draws the object in flat edit drawing onto a red target with the editor
// off, where the edit colour is the context's background (green).
void ExpectCameraDrawn(CObject& object, const std::vector<CPixelProbe>& probes)
{
  // Both colours are fully opaque, alpha in the top byte, so a probe compares the whole 32 bits
  // and a blended pixel matches neither.
  constexpr Color32 kRed = 0xFFFF0000u;
  constexpr Color32 kGreen = 0xFF00FF00u;
  constexpr int kSize = 320;
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, kSize, kSize);
  PushRenderTarget(&target);
  ClearRenderTarget(kRed);
  CDrawContext context;
  // Scratch images taken while drawing are collected in this list and have to be given back once
  // the pixels have been read.
  context.m_plScratchImages = &scratch;
  context.m_BackgroundColor = kGreen;
  context.m_uCategoryMask = 0xFFFFu | kDrawMaskFlatEdit;
  object.Draw(context);
  // The target is taken off again before it is read back, which also keeps push and pop paired.
  PopRenderTarget();
  const std::vector<uint32_t> pixels = ReadPixels(target);
  for (const CPixelProbe& probe : probes)
    EXPECT_EQ(pixels[static_cast<size_t>(probe.y) * kSize + probe.x], probe.drawn ? kGreen : kRed)
      << "at " << probe.x << "," << probe.y;
  ReleaseScratchImages(scratch);
}
} // namespace

// The objects sit at the centre of the 320 pixel target, so a probe's distance from 160 is its
// distance from the camera's position.
TEST_F(ObjectCameraTest, EachCameraKindDrawsItsOwnMarkInTheEditor)
{
  ASSERT_TRUE(TestRendererUp());
  {
    SCOPED_TRACE("camera_bound: a 256 square about the position, not its box");
    auto bound = MakeBound(160, 160, 60, 40);
    // 34 and 286 are 126 pixels out, just within the mark's edge at 128. The last two probes lie
    // on the sides of the bound's own box, 60 and 40 pixels out, and must stay red.
    ExpectCameraDrawn(*bound, {{160, 34, true}, {34, 160, true}, {286, 160, true}, {160, 160, false},
                               {220, 160, false}, {160, 120, false}});
  }
  {
    SCOPED_TRACE("camera_free: a viewfinder with an open middle");
    std::shared_ptr<CObject> free = CreateObjectById(ObjectKind_CameraFree, &m_Level);
    free->m_iX = 160;
    free->m_iY = 160;
    // The lines run 32 pixels either side of the centre. (192, 160) is on such a line but in its
    // gap, and (192, 20) is past its end.
    ExpectCameraDrawn(*free, {{192, 100, true}, {128, 250, true}, {100, 128, true}, {250, 192, true},
                              {160, 160, false}, {192, 160, false}, {192, 20, false}});
  }
  {
    SCOPED_TRACE("camera_focus: a ring from 124 to 132");
    std::shared_ptr<CObject> focus = CreateObjectById(ObjectKind_CameraFocus, &m_Level);
    focus->m_iX = 160;
    focus->m_iY = 160;
    // The drawn probes are 128 pixels out, the middle of the ring. 100 and 136 pixels lie on its
    // inner and outer side.
    ExpectCameraDrawn(*focus, {{288, 160, true}, {160, 32, true}, {160, 160, false}, {260, 160, false},
                               {160, 24, false}});
  }
}

namespace
{
// Fixture levels loaded through the real loader, set up and entered, with
// the level current in the game state and a main ball.
class CameraLevelTest : public BallTestBase
{
protected:
  // Without gravity the ball stays where a test puts it, so the camera picked depends on the
  // position alone.
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    g_GameServices.m_iDisplayWidth = 1280;
    g_GameServices.m_iDisplayHeight = 720;
  }
  // Stack entries point at objects of the level, so the stack and the current level are let go
  // before the objects, and the base fixture comes last.
  void TearDown() override
  {
    GetGameState().m_Camera.m_lStack.clear();
    GetGameState().m_spCurrentLevel.reset();
    m_Level.m_lObjects.clear();
    BallTestBase::TearDown();
  }

  // A start of the level: loaded, set up, entered, its ball at the point.
  void StartLevel(const std::string& objects, const CVector2& ball)
  {
    // The entries of an earlier start point at objects that ClearObjects is about to remove, so
    // they go first.
    GetGameState().m_Camera.m_lStack.clear();
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    m_Level.m_sName = "cameras";
    ASSERT_TRUE(m_Level.CreateObjects(document["objects"]));
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    // As the level's load does: set up, then the impulses' names checked.
    m_Level.SetUp();
    // Replaces old input names in the impulses by the ones they stand for; the trigger below
    // depends on it.
    m_Level.ValidateImpulses();
    m_Level.Start();
    m_Level.Activate();
    m_Level.Enter();
    // The level is a member of the fixture, so the game state gets a borrowed pointer and must not
    // own it.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    m_pBall = AddBall(m_Level, ball);
  }

  // Box2D works in metres, hence the scaling. The speed is cleared as well, or the ball would
  // drift on from its new place.
  void MoveBall(const CVector2& to)
  {
    m_pBall->m_pBody->SetTransform(b2Vec2(to.x * kMetresPerPixel, to.y * kMetresPerPixel), 0.0f);
    m_pBall->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  }

  // One frame: the tick, then the camera's evaluation.
  void Frame()
  {
    GetGameState().AdvanceGameTime(false);
    m_Level.Tick();
    CVector3 out;
    // The view is not needed here; the call is made for its effect on the stack, where entries
    // that are fully covered get dropped.
    GetGameState().m_Camera.Evaluate(out);
  }

  // The camera in charge is the last entry; null stands for an empty stack.
  CObject* Top() const
  {
    const std::vector<CCameraEntry>& stack = GetGameState().m_Camera.m_lStack;
    return stack.empty() ? nullptr : stack.back().m_pObject;
  }

  CObject_Ball* m_pBall = nullptr;
};

// Sizes are halves, so the bounds reach 600 pixels sideways and 400 up and down and leave gaps
// between them. The third starts with auto set off, and the small trigger at its centre turns it
// on through the old input name.
const char kTwoBounds[] =
  R"({"type":"camera_bound","id":1,"pos":"0,0","size":"600,400","default":1,"scale":1},)"
  R"({"type":"camera_bound","id":2,"pos":"2000,0","size":"600,400"},)"
  R"({"type":"camera_bound","id":3,"pos":"4000,0","size":"600,400","auto_set":0},)"
  R"({"type":"trigger_area","id":4,"pos":"4000,0","size":"50,50","impulse0":"onenter,enableautoset,3"})";
} // namespace

// Follows one ball through the bounds. A default camera is chosen by its flag even when the ball
// is elsewhere; after that the level looks for an auto-set bound as soon as the current one no
// longer holds the ball.
TEST_F(CameraLevelTest, TheDefaultBoundStartsAndTheAutoSetBoundsTakeOverWhereTheBallGoes)
{
  StartLevel(kTwoBounds, CVector2{2000.0f, 0.0f});
  CObject* first = m_Level.FindById(1, true);
  CObject* second = m_Level.FindById(2, true);
  auto* third = dynamic_cast<CObject_Camera_Bound*>(m_Level.FindById(3, true));
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(m_Level.m_lCameraBounds.size(), 3u);
  ASSERT_EQ(m_Level.FindById(4, true)->m_lImpulses.size(), 1u);
  EXPECT_EQ(m_Level.FindById(4, true)->m_lImpulses[0].m_sInput, "enable_auto_set");
  EXPECT_TRUE(m_Level.ActivateDefaultCamera(CVector2{2000.0f, 0.0f}));
  EXPECT_EQ(Top(), first) << "the default wins over the auto-set bound under the ball";

  // The ball outside the default's box: the auto-set bound holding it.
  Frame();
  EXPECT_EQ(Top(), second);
  // Into a bound without auto set: nothing changes, until a trigger turns
  // it on through the old input name, renamed when the level was set up.
  MoveBall(CVector2{4000.0f, 300.0f});
  Frame();
  // At y = 300 the ball is within the third bound's 400 but outside the trigger's 50. With no
  // bound to take over, the second camera keeps the view though the ball has left it.
  EXPECT_EQ(Top(), second);
  EXPECT_FALSE(third->m_bAutoSetActive);
  MoveBall(CVector2{4000.0f, 0.0f});
  Frame();
  EXPECT_TRUE(third->m_bAutoSetActive);
  // The trigger and the change of camera happen within the same frame.
  EXPECT_EQ(Top(), third);
  // Once blended in, the older entries are dropped.
  for (int i = 0; i < 40; ++i)
    Frame();
  // 40 frames are more than the default blend of 30 ticks.
  EXPECT_EQ(GetGameState().m_Camera.m_lStack.size(), 1u);
  // Turned off again, the level no longer picks it.
  EXPECT_TRUE(third->CallInput("disable_auto_set", 0, 0, nullptr, false));
  // The ball is still in the third bound, so it is the flag that rules it out.
  EXPECT_EQ(m_Level.FindCameraBoundAt(CVector2{4000.0f, 0.0f}, nullptr), nullptr);
  MoveBall(CVector2{0.0f, 0.0f});
  Frame();
  EXPECT_EQ(Top(), first);

  // The view at scale 1 on the default: one screen of 1144 x 640 pixels.
  const CIntPair size = GetViewSizeForScale(dynamic_cast<CObject_Camera_Bound*>(first)->m_fScale);
  EXPECT_EQ(size.x, 1144);
  EXPECT_EQ(size.y, 640);
  EXPECT_FLOAT_EQ(first->GetCameraZoom(), 1.125f);
}

// With several defaults the one latest in the object list wins, here the second bound. The report
// must come once per start: repeated activations stay silent, but loading the level again has to
// arm it anew.
TEST_F(CameraLevelTest, TwoDefaultsAreReportedOncePerStartAndTheLastOneWins)
{
  const std::string objects =
    R"({"type":"camera_free","id":5,"pos":"0,0","default":1},)"
    R"({"type":"camera_bound","id":1,"pos":"0,0","size":"600,400","default":1},)"
    R"({"type":"camera_bound","id":2,"pos":"2000,0","size":"600,400","default":1})";
  const char kReport[] = "There are multiple Camera Bounds set to Default. There can be only one.";
  for (int start = 0; start < 2; ++start)
  {
    // Cleared before the level starts, so a report made during loading would be counted too.
    LogTailClear();
    StartLevel(objects, CVector2{0.0f, 0.0f});
    for (int call = 0; call < 3; ++call)
    {
      GetGameState().AdvanceGameTime(false);
      EXPECT_TRUE(m_Level.ActivateDefaultCamera(CVector2{0.0f, 0.0f}));
      EXPECT_EQ(Top(), m_Level.FindById(2, true));
    }
    EXPECT_EQ(CountOccurrences(LogTail(), kReport), 1) << "start " << start;
  }
}
