// The physics grid art kind: its spring grid and wave field stepped alone,
// pushes of any speed, the constant block against the shader's source, and
// on a fixture level through the real loader its "/mesh" of the art group
// and its drawing through "physgrid_vs".

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../LevelTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "../ShaderTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectGfxPhysGrid.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A grid on its own, without a level or art: grid size x by y cells.
std::unique_ptr<CObject_Gfx_Phys_Grid> MakeGrid(int32_t halfX, int32_t halfY, int32_t cellsX, int32_t cellsY,
                                                int32_t attach = PhysGridAttach_None, float wave = 0.0f)
{
  // The fields are set before Create because the tests rely on it to lay out the points from them.
  // The centre is (1000, 500), so a half size of 100 gives a box from 900 to 1100 across and 400
  // to 600 down. A cell count of zero asks for the automatic count.
  auto grid = std::make_unique<CObject_Gfx_Phys_Grid>();
  grid->m_iX = 1000;
  grid->m_iY = 500;
  grid->m_HalfSize = CIntPair{halfX, halfY};
  grid->m_GridSize = CIntPair{cellsX, cellsY};
  grid->m_iAttachStyle = attach;
  grid->m_fWaveAmount = wave;
  grid->Create();
  return grid;
}

// The x and y of a point are its offset from its rest position, not a place in the level, so a
// grid at rest gives zero.
float Displacement(const CPhysGridPoint& p) { return std::hypot(p.x, p.y); }

// Looks at the simulated points only, at most 8 each way, and leaves out stored points beyond
// them. A NaN would go unnoticed here, since std::max keeps its first argument when the comparison
// fails, so AllFinite checks for that.
float MaxDisplacement(const CObject_Gfx_Phys_Grid& grid)
{
  float most = 0.0f;
  for (int j = 0; j < grid.SimDown(); ++j)
    for (int i = 0; i < grid.SimAcross(); ++i)
      most = std::max(most, Displacement(grid.PointAt(i, j)));
  return most;
}

// Goes over the whole stored list, offsets and speeds alike, so one bad point anywhere is enough
// to fail.
bool AllFinite(const CObject_Gfx_Phys_Grid& grid)
{
  for (const CPhysGridPoint& p : grid.m_lPoints)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.vx) || !std::isfinite(p.vy))
      return false;
  return true;
}
} // namespace

TEST(PhysGrid, GridSizesAutomaticAndCappedAtEightSimulatedPoints)
{
  // The automatic counts fit half size / 32 + 1 in whole numbers, rounded down to an even number:
  // 256 gives 9 and then 8 cells, 64 gives 3 and then 2. A half size of 10 gives 1, which the
  // minimum lifts to 2. Points are cells plus one, and simulated points are that number capped at
  // 8.
  struct
  {
    int32_t m_iHalfX, m_iHalfY, m_iCellsX, m_iCellsY;
    int32_t m_iPointsX, m_iPointsY, m_iSimX, m_iSimY;
  } const cases[] = {
    {256, 64, 0, 0, 9, 3, 8, 3},    // automatic: 8 x 2 cells, not 8 down
    {100, 100, 16, 0, 17, 5, 8, 5}, // 16 cells across still simulate 8 points
    {10, 10, 0, 0, 3, 3, 3, 3},     // at least 2 cells
    {96, 160, 0, 0, 5, 7, 5, 7},    // (96/32+1)=4, (160/32+1)=6
    {100, 100, 7, 7, 8, 8, 8, 8},
  };
  for (const auto& c : cases)
  {
    // Half width and cell count together tell the rows apart: the two rows with a half width of
    // 100 and cells given show up as 100016 and 100007.
    SCOPED_TRACE(c.m_iHalfX * 1000 + c.m_iCellsX);
    auto grid = MakeGrid(c.m_iHalfX, c.m_iHalfY, c.m_iCellsX, c.m_iCellsY);
    EXPECT_EQ(grid->m_iPointsAcross, c.m_iPointsX);
    EXPECT_EQ(grid->m_iPointsDown, c.m_iPointsY);
    EXPECT_EQ(grid->SimAcross(), c.m_iSimX);
    EXPECT_EQ(grid->SimDown(), c.m_iSimY);
    // Storage follows the full point count, not the simulated one: the 16-cell row keeps 17 * 5 =
    // 85 points though it steps only 8 * 5.
    EXPECT_EQ(grid->m_lPoints.size(), static_cast<size_t>(c.m_iPointsX * c.m_iPointsY));
  }
  // With 8 simulated points the grid spans the box in 7 cells.
  auto grid = MakeGrid(100, 100, 16, 16);
  // Point 7 of the 17 asked for already lies on the right edge, 1000 + 100. If the spacing came
  // from the 16 cells it would stop short of the middle.
  EXPECT_FLOAT_EQ(grid->RestPosition(7, 7).x, 1100.0f);
  EXPECT_FLOAT_EQ(grid->RestPosition(0, 0).y, 400.0f);
}

TEST(PhysGrid, AnEightByEightGridsWaveSpreadsFromAPushAndSettles)
{
  // The box is 448 wide in 7 cells, so rest points are 64 apart and a push of range zero at the
  // corner has no second point near it.
  auto grid = MakeGrid(224, 224, 7, 7);
  ASSERT_EQ(grid->SimAcross(), 8);
  ASSERT_EQ(grid->SimDown(), 8);
  const CVector2 corner = grid->RestPosition(0, 0);
  grid->PushGrid(corner, CVector2{20.0f, 10.0f}, 0.0f);
  // Counted before the first StepGrid, since a push changes speeds at once while a step would
  // already hand the motion on to the neighbours.
  int pushed = 0;
  for (const CPhysGridPoint& p : grid->m_lPoints)
    pushed += p.vx != 0.0f || p.vy != 0.0f;
  EXPECT_EQ(pushed, 1) << "a push reaches the points under it only";

  // The spring carries the push out over the grid: along the diagonal each
  // point peaks later and lower than the one before it, and the far corner
  // moves too.
  const int diagonal[] = {0, 2, 4, 7};
  // For each watched point, its largest offset and the step it came at. The strict comparison
  // below keeps the first step of a repeated maximum, so a later equal value cannot shift the
  // arrival time.
  float peaks[4] = {};
  int peakSteps[4] = {};
  float peak = 0.0f;
  for (int step = 0; step < 300; ++step)
  {
    grid->StepGrid(step);
    peak = std::max(peak, MaxDisplacement(*grid));
    for (int k = 0; k < 4; ++k)
    {
      const float d = Displacement(grid->PointAt(diagonal[k], diagonal[k]));
      if (d > peaks[k])
      {
        peaks[k] = d;
        peakSteps[k] = step;
      }
    }
  }
  // A large peak also gives the settling check below its meaning, as that limit is a thousandth of
  // this value.
  EXPECT_GT(peak, 100.0f);
  for (int k = 1; k < 4; ++k)
  {
    SCOPED_TRACE(diagonal[k]);
    EXPECT_GT(peakSteps[k], peakSteps[k - 1]) << "the wave takes time to cross";
    EXPECT_LT(peaks[k], peaks[k - 1]) << "and spreads out on its way";
  }
  EXPECT_GT(peaks[3], 0.0f);
  // After 300 steps the motion has reached each stored point, which for 8 by 8 points are all
  // simulated ones.
  for (const CPhysGridPoint& p : grid->m_lPoints)
    EXPECT_NE(p.x, 0.0f);

  // Then it settles back to rest.
  for (int step = 300; step < 2000; ++step)
    grid->StepGrid(step);
  EXPECT_LT(MaxDisplacement(*grid), peak * 0.001f);
  // Speed is checked as well as offset, because a point swinging through its rest position has no
  // offset for a moment while still moving.
  for (const CPhysGridPoint& p : grid->m_lPoints)
    EXPECT_LT(std::hypot(p.vx, p.vy), 0.01f);
}

// A ball of any speed through the grid: the spring step is clamped, so
// the grid stays finite and within its reach whatever pushes it.
TEST(PhysGrid, AVeryFastPushStaysFinite)
{
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The second case is just under the largest float, about 3.4e38, so adding two such pushes, or
  // taking the length of one, would already overflow without a limit. The last two are not finite
  // to begin with.
  struct
  {
    const char* m_pName;
    CVector2 m_Velocity; // level pixels per step
  } const cases[] = {
    {"fastest Box2D ball", CVector2{200.0f, -200.0f}},
    {"near the float limit", CVector2{3.0e38f, 3.0e38f}},
    {"infinite", CVector2{inf, -inf}},
    {"not a number", CVector2{nan, 1.0f}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    for (int32_t attach : {PhysGridAttach_None, PhysGridAttach_Center})
    {
      auto grid = MakeGrid(224, 224, 7, 7, attach, 0.05f);
      grid->m_fPropagationSpeed = 1.0f;
      // With both damping values at zero, the grid cannot rely on friction to bring its speeds
      // down, which leaves the limits to do the work.
      grid->m_fVelocityDamping = 0.0f;
      grid->m_fDamping = 0.0f;
      for (int step = 0; step < 120; ++step)
      {
        // The push is repeated before each of the 120 steps, so its effect can pile up instead of
        // fading after one hit.
        grid->PushGrid(grid->RestPosition(3, 3), c.m_Velocity, 40.0f);
        grid->StepGrid(step);
        // Checked inside the loop and fatal, so the message names the first step that went wrong
        // and not a later consequence.
        ASSERT_TRUE(AllFinite(*grid)) << "step " << step;
      }
      for (const CPhysGridPoint& p : grid->m_lPoints)
      {
        EXPECT_LE(std::abs(p.x), kPhysGridMaxDisplacement);
        EXPECT_LE(std::abs(p.y), kPhysGridMaxDisplacement);
        EXPECT_LE(std::abs(p.vx), kPhysGridMaxPointSpeed);
      }
      // FillConstants writes only the pairs that belong to the grid. This grid has 8 by 8 points,
      // so all 64 pairs read below come from it.
      CPhysGridConstants block;
      grid->FillConstants(block);
      for (const auto& row : block.m_afPoints)
        for (const auto& pair : row)
          ASSERT_TRUE(std::isfinite(pair[0]) && std::isfinite(pair[1]));
    }
  }
}

TEST(PhysGrid, AttachmentHoldsItsPointsAndTheWaveFieldAloneMovesAFreeGrid)
{
  // "bottom_line": the bottom row never moves, pushed or not.
  auto held = MakeGrid(224, 224, 7, 7, PhysGridAttach_BottomLine, 0.3f);
  held->m_fGravity = 1.0f;
  for (int step = 0; step < 200; ++step)
  {
    held->PushGrid(held->RestPosition(3, 7), CVector2{30.0f, 0.0f}, 60.0f);
    // The argument is the tick count that drives the wave's time. Multiplying the step lets the
    // field change noticeably over the run: 200 steps cover ticks 0 to 1393.
    held->StepGrid(step * 7);
  }
  for (int i = 0; i < 8; ++i)
  {
    // Compared exactly and not within a tolerance: an attached point must not move at all, since
    // even a tiny drift would add up over a long level.
    EXPECT_EQ(held->PointAt(i, 7).x, 0.0f) << i;
    EXPECT_EQ(held->PointAt(i, 7).y, 0.0f) << i;
  }
  EXPECT_GT(Displacement(held->PointAt(3, 0)), 1.0f) << "the top row sways";

  // "center": the point at the middle of a 7 x 7 grid is the attachment.
  auto centred = MakeGrid(224, 224, 6, 6, PhysGridAttach_Center, 0.3f);
  for (int step = 0; step < 300; ++step)
    centred->StepGrid(step * 13);
  EXPECT_EQ(Displacement(centred->PointAt(3, 3)), 0.0f);
  EXPECT_GT(Displacement(centred->PointAt(0, 0)), 0.01f);

  // "none" and no gravity: without a wave nothing moves; with one it does.
  auto still = MakeGrid(224, 224, 7, 7, PhysGridAttach_None, 0.0f);
  auto waving = MakeGrid(224, 224, 7, 7, PhysGridAttach_None, 0.2f);
  for (int step = 0; step < 100; ++step)
  {
    still->StepGrid(step * 50);
    waving->StepGrid(step * 50);
  }
  // Exactly zero, because a grid at rest with no wave, gravity or push has nothing that could
  // start it moving.
  EXPECT_EQ(MaxDisplacement(*still), 0.0f);
  EXPECT_GT(MaxDisplacement(*waving), 0.5f);
}

TEST(PhysGrid, WaveFieldAndTimeFollowTheirFormulas)
{
  EXPECT_FLOAT_EQ(PhysGridTime(0), 0.0f);
  // The period is 60000 ticks, so time runs from 0 up to just under 10 and starts again; half a
  // period gives about 5.
  EXPECT_FLOAT_EQ(PhysGridTime(60000), 0.0f);
  EXPECT_FLOAT_EQ(PhysGridTime(30000), 30000 * 0.000166666665f);
  EXPECT_FLOAT_EQ(PhysGridTime(-1), 59999 * 0.000166666665f) << "negative ticks wrap into the period";
  // F at the origin at time 0: g_n = cos(0) = 1 for all eight, F = cos(16).
  EXPECT_NEAR(PhysGridWave(0.0f, 0.0f, 0.0f), std::cos(16.0f), 1e-5f);
  // At (0.5, 0) at time 0: g_n = cos(1.5 c_n).
  const double c[8] = {1.0, 0.6234898, -0.22252095, -0.9009689, -0.90096885, -0.222521, 0.62349004, 1.0};
  // The x coordinate enters with a factor of 3, so 0.5 gives 1.5 c_n. The sum is built in double
  // from the eight coefficients, and the looser tolerance leaves room for the float arithmetic of
  // the function under test.
  double sum = 0.0;
  for (double cn : c)
    sum += 2.0 * std::cos(1.5 * cn);
  EXPECT_NEAR(PhysGridWave(0.5f, 0.0f, 0.0f), std::cos(sum), 1e-4);
  // The field drifts with time.
  EXPECT_NE(PhysGridWave(0.5f, 0.2f, 1.0f), PhysGridWave(0.5f, 0.2f, 2.0f));
}

// The block has the layout of the cbuffer in data/shaders/physgrid_vs.fx.
TEST(PhysGrid, ConstantBlockMatchesTheShadersBuffer)
{
  // Read from the source tree by an absolute root, so the comparison uses the real shader whatever
  // the working directory is.
  const std::string text = CTestTempDir::ReadFile((std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders/physgrid_vs.fx").string());
  ASSERT_FALSE(text.empty());
  std::smatch match;
  // The capture runs up to the first closing brace, so it holds the member list as long as no
  // braces are nested inside. The match points into text, which has to outlive it; body then takes
  // a copy.
  ASSERT_TRUE(std::regex_search(text, match, std::regex(R"(cbuffer\s+Custom[^{]*\{([^}]*)\})")));
  const std::string body = match[1];
  // Each member a float4, or an array of them.
  std::vector<std::pair<std::string, int>> members;
  const std::regex member(R"(float4\s+(\w+)\s*(?:\[(\d+)\])?\s*;)");
  // A member without brackets leaves the second group unmatched and counts as one float4. The
  // iterators point into body, so body must stay a named string and not a temporary.
  for (auto it = std::sregex_iterator(body.begin(), body.end(), member); it != std::sregex_iterator(); ++it)
    members.emplace_back((*it)[1], (*it)[2].matched ? std::stoi((*it)[2]) : 1);
  ASSERT_EQ(members.size(), 3u) << body;
  EXPECT_EQ(members[0], (std::pair<std::string, int>{"Item", 1}));
  EXPECT_EQ(members[1], (std::pair<std::string, int>{"Grid", 1}));
  EXPECT_EQ(members[2], (std::pair<std::string, int>{"Points", 32}));
  int bytes = 0;
  // A float4 takes 16 bytes, so the block is 16 * (1 + 1 + 32) = 544 bytes, the size
  // LoadGridShader also passes. The 32 entries of Points hold 64 pairs, two to an entry.
  for (const auto& m : members)
    bytes += 16 * m.second;
  EXPECT_EQ(bytes, static_cast<int>(sizeof(CPhysGridConstants)));
  EXPECT_EQ(offsetof(CPhysGridConstants, m_afItem), 0u);
  EXPECT_EQ(offsetof(CPhysGridConstants, m_fPointsAcross), 16u);
  EXPECT_EQ(offsetof(CPhysGridConstants, m_afPoints), 32u);
  // The shader reads point (i, j) at pair j * 8 + i.
  EXPECT_NE(text.find("j * 8 + i"), std::string::npos);

  // Four by two cells give 5 by 3 points, so point (3, 2) is in the last row and most of the 8 by
  // 8 pairs lie outside the grid.
  auto grid = MakeGrid(100, 60, 4, 2);
  grid->PointAt(3, 2).x = 200.0f;
  grid->PointAt(3, 2).y = -100.0f;
  CPhysGridConstants block;
  block.m_afPoints[7][7][0] = 99.0f; // beyond the grid: left alone
  grid->FillConstants(block);
  EXPECT_FLOAT_EQ(block.m_fPointsAcross, 5.0f);
  EXPECT_FLOAT_EQ(block.m_fPointsDown, 3.0f);
  const float* floats = reinterpret_cast<const float*>(&block);
  // The two leading float4 take 8 floats. Point (3, 2) is pair 2 * 8 + 3 = 19, so its x is at
  // float 8 + 38 = 46 and its y at 47. A row stride of 5, the grid's own width, would miss it.
  EXPECT_FLOAT_EQ(floats[8 + (2 * 8 + 3) * 2], 3.0f) << "x * 0.015";
  EXPECT_FLOAT_EQ(floats[8 + (2 * 8 + 3) * 2 + 1], -1.5f);
  EXPECT_FLOAT_EQ(block.m_afPoints[7][7][0], 99.0f);
}

TEST(PhysGrid, PropertiesReadWithTheirDefaultsAndNewSeedIsNeverStored)
{
  InitObjectDefs(false);
  CObject_Gfx_Phys_Grid grid;
  rapidjson::Document document;
  // Mixes given values, keys left out so that defaults show, and a damping text that must not
  // reach the simulation as NaN.
  const char* text = "{\"type\":\"gfx_phys_grid\",\"attach_style\":\"bottom_line\",\"grid_size_x\":6,\"seed\":4,"
                     "\"new_seed\":1,\"parallax\":\"x\",\"damping\":\"nan\",\"gfx\":\"levels/a/shrubs\"}";
  ASSERT_TRUE(JsonParseText(document, text, strlen(text)));
  // The same Serialize reads or writes depending on the mode. The allocator has to belong to the
  // document that holds the values, so the writer below uses the one of its own document.
  CSerializer s;
  s.m_iMode = CSerializer::Mode_ReadJson;
  s.m_pTargetObject = &grid;
  s.m_pJsonValue = &document;
  s.m_pJsonAllocator = &document.GetAllocator();
  grid.Serialize(s);
  EXPECT_EQ(grid.m_iAttachStyle, PhysGridAttach_BottomLine);
  EXPECT_EQ(grid.m_GridSize.x, 6);
  EXPECT_EQ(grid.m_GridSize.y, 0);
  EXPECT_EQ(grid.m_iSeed, 5) << "new_seed adds one";
  EXPECT_FLOAT_EQ(grid.m_fVelocityDamping, 0.2f);
  EXPECT_FLOAT_EQ(grid.m_fPropagationSpeed, 0.1f);
  EXPECT_FLOAT_EQ(grid.m_fWaveAmount, 0.05f);
  EXPECT_FLOAT_EQ(grid.m_fParallaxRange, 0.05f);
  EXPECT_FLOAT_EQ(grid.m_fAttachRange, 0.5f);
  EXPECT_TRUE(std::isfinite(grid.m_fDamping));
  EXPECT_EQ(grid.m_iDrawOrder, 5);
  EXPECT_EQ(grid.m_Group.m_sName, "levels/a/shrubs");
  // The shift binds tighter than the or, so draw order 5 fills the upper half and the key is
  // 0x000580FF.
  EXPECT_EQ(grid.GetLayerKey(), 5 << 16 | 0x80FF);

  rapidjson::Document out;
  // A new document is null, and members can only be added once it is an object.
  out.SetObject();
  CSerializer w;
  w.m_iMode = CSerializer::Mode_WriteJson;
  w.m_pTargetObject = &grid;
  w.m_pJsonValue = &out;
  w.m_pJsonAllocator = &out.GetAllocator();
  grid.Serialize(w);
  const std::string json = JsonToString(out);
  // The request is used up while reading, and its effect is kept as seed 5. If the key were
  // written too, each load of the saved level would raise the seed again.
  EXPECT_EQ(json.find("new_seed"), std::string::npos) << json;
  EXPECT_NE(json.find("\"seed\": 5"), std::string::npos) << json;
  EXPECT_NE(json.find("\"attach_style\": \"bottom_line\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"gfx\": \"levels/a/shrubs\""), std::string::npos) << json;
  EXPECT_STREQ(GetObjectDef(ObjectKind_GfxPhysGrid).m_pTypeName, "gfx_phys_grid");
}

// ---------------------------------------------------------------------------
// On a fixture level with an art group

namespace
{
constexpr Color32 kGreen = 0xFF00FF00u;
constexpr Color32 kClear = 0xFF000000u;
constexpr int kWidth = 256;
constexpr int kHeight = 256;

// Takes a path below "data" without its ending. A failed ASSERT returns from this helper only,
// which is why the callers wrap it in ASSERT_NO_FATAL_FAILURE.
void PutPicture(const std::string& name, int width, int height, Color32 colour)
{
  CImageD3D image;
  image.Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  image.Fill(colour);
  std::filesystem::create_directories(std::filesystem::path("data/" + name).parent_path());
  ASSERT_TRUE(SavePng(image, ("data/" + name + ".png").c_str(), false));
}

class PhysGridArtTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    BallTestBase::SetUp();
    g_GameServices.m_pResourceHandler = &m_Handler;
    m_System.m_bBatch = 1;
    ASSERT_NO_FATAL_FAILURE(PutPicture("levels/pgfix/shrubs/leaf_a", 32, 32, kGreen));
    ASSERT_NO_FATAL_FAILURE(PutPicture("levels/pgfix/shrubs/leaf_b", 32, 32, kGreen));
    // The first row gives the group's 64 by 32 area and the others place the two pictures side by
    // side in it, leaf_b starting at x 32. That split at the half is what the mesh test looks for
    // in the vertices.
    CTestWorkingDir::Put("data/levels/pgfix/shrubs/mapping.csv", "shrubs;0;0;64;32;0;0\nleaf_a;0;0;32;32\nleaf_b;32;0;32;32\n");
  }
  void TearDown() override
  {
    {
      // The lock is confined to this block, so it is given up before the render resources and the
      // level are reset.
      RenderLock lock;
      ReleaseScratchImages(m_lScratch);
    }
    // Drops the shaders kept in the global resources while m_Handler, a member destroyed only
    // after TearDown, still exists.
    GetRenderResources() = CKestrune_RenderResources();
    m_Level.ResetRuntime();
    BallTestBase::TearDown();
  }

  // The extra text is pasted in before the closing brace, so it must be empty or begin with a
  // comma. The level keeps ownership of the returned object, and the result is null when object 5
  // is missing or of another kind.
  CObject_Gfx_Phys_Grid* Load(const std::string& extra = "")
  {
    LoadObjects("pgfix", "{\"type\":\"gfx_phys_grid\",\"id\":5,\"pos\":\"0,0\",\"size\":\"64,32\","
                         "\"gfx\":\"levels/pgfix/shrubs\",\"parallax_range\":0" + extra + "}");
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    return dynamic_cast<CObject_Gfx_Phys_Grid*>(m_Level.FindById(5, true));
  }

  void LoadGridShader()
  {
    ShaderTest::PutShaderSource("physgrid_vs");
    // The size of 544 bytes is that of CPhysGridConstants, so a change of that block has to be
    // made here too.
    GetRenderResources().m_aspShaders[kShaderPhysgridVs] =
        LoadVertexShaderPair(m_Handler, "physgrid_vs", 544, VertexFormat_VTT, 1);
  }

  // The object drawn alone with the level's origin at the target's centre;
  // the green pixels' columns from left to right.
  std::pair<int, int> DrawnColumns(CObject& object, uint32_t flags = 0xFFFFu)
  {
    // Held for the whole drawing, as the render target and the view stack below are shared state.
    // What is pushed is popped again in reverse order, so a second call starts from the same
    // state. With the default flags the call also steps a grid once.
    RenderLock lock;
    CImageD3D target;
    MakeTarget(target, kWidth, kHeight);
    CDrawContext context;
    SetupDrawContext(&m_Level, context, &m_lScratch, &m_Level.m_Scene, CVector3{-128.0f, -128.0f, 1.0f}, kWidth, kHeight,
                     flags, 0);
    context.m_pRenderResources = &GetRenderResources();
    PushRenderTarget(&target);
    g_Renderer.m_ViewStack.PushEntry(context.m_ViewTransform, NextTransformId());
    ClearRenderTarget(kClear);
    object.Draw(context);
    g_Renderer.m_ViewStack.Pop();
    PopRenderTarget();
    const std::vector<uint32_t> pixels = ReadPixels(target);
    // These start values are the answer when no green pixel is found: left 256 is greater than
    // right -1, which callers take as nothing drawn.
    int left = kWidth, right = -1;
    for (size_t i = 0; i < pixels.size(); ++i)
    {
      // Green is bits 8 to 15, and a pixel counts from half strength up, so faint blended edges do
      // not widen the result.
      if ((pixels[i] & 0xFF00u) < 0x8000u)
        continue;
      // Pixels come row by row, so the remainder is the column: index 16448 is 64 * 256 + 64,
      // which is column 64.
      const int x = static_cast<int>(i % kWidth);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    return {left, right};
  }

  // Declared before the handler, so the working directory is set up earlier and outlives it when
  // members are destroyed in reverse order.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
  CSystem_Win32 m_System;
  std::vector<CImageD3D*> m_lScratch;
};
} // namespace

TEST_F(PhysGridArtTest, TheMeshCacheIsTheGroupsMeshWithHashFortyAndOneStripPerTile)
{
  CObject_Gfx_Phys_Grid* grid = Load();
  ASSERT_TRUE(grid);
  ASSERT_TRUE(grid->IsGroupLoaded());
  ASSERT_TRUE(grid->m_spMesh);
  EXPECT_EQ(grid->m_spMesh->m_sName, "levels/pgfix/shrubs/mesh");
  EXPECT_EQ(grid->m_spMesh->m_Deps.m_uHash, kPhysGridMeshHash);
  EXPECT_EQ(kPhysGridMeshHash, 40u);
  std::vector<std::string> deps;
  for (const CResourceDeps::CEntry& entry : grid->m_spMesh->m_Deps.m_lEntries)
    deps.push_back(entry.m_sPath);
  ASSERT_GE(deps.size(), 3u);
  EXPECT_NE(deps.front().find("mapping.csv"), std::string::npos) << "the group's list first";
  EXPECT_NE(std::find_if(deps.begin(), deps.end(), [](const std::string& d) { return d.find("leaf_b") != std::string::npos; }),
            deps.end());
  // One strip per tile, item by item; the second pair is the place in the group.
  ASSERT_EQ(grid->m_spMesh->m_lStrips.size(), 2u);
  for (size_t item = 0; item < 2; ++item)
  {
    SCOPED_TRACE(item);
    ASSERT_EQ(grid->ItemStrips(item).size(), 1u);
    const std::vector<CVertex_VTT> vertices = grid->m_spMesh->m_lStrips[item].ReadBackVertices();
    ASSERT_FALSE(vertices.empty());
    for (const CVertex_VTT& v : vertices)
    {
      // Tile 0 covers 0 to 32 of the 64 wide group, so s runs from 0 to 0.5, and tile 1 takes 0.5
      // to 1. The 0.01 is slack for rounding.
      EXPECT_GE(v.s, item == 0 ? -0.01f : 0.49f);
      EXPECT_LE(v.s, item == 0 ? 0.51f : 1.01f);
      EXPECT_GE(v.t, -0.01f);
      EXPECT_LE(v.t, 1.01f);
    }
  }
  // The cache "processed/<group>/mesh.tvt" holds the strips: a mesh of the
  // same name and sources reads it back, one whose builder hash is not 40
  // does not.
  EXPECT_EQ(ProcessedMeshPath(*grid->m_spMesh), "processed/levels/pgfix/shrubs/mesh.tvt");
  ASSERT_TRUE(CTestWorkingDir::Exists("processed/levels/pgfix/shrubs/mesh.tvt"));
  // Name and sources are filled in before loading, since the name leads to the file and the
  // sources decide whether it may be used. The next mesh differs in its hash alone, so its refusal
  // can have no other cause.
  CRenderStripGroup_VTT again;
  again.m_sName = grid->m_spMesh->m_sName;
  again.m_Deps = PhysGridMeshDeps(*grid->m_Group.m_spGroup);
  ASSERT_TRUE(LoadProcessedMesh(again));
  ASSERT_EQ(again.m_lStrips.size(), 2u);
  EXPECT_EQ(again.m_lStrips[1].ReadBackVertices().size(), grid->m_spMesh->m_lStrips[1].ReadBackVertices().size());
  CRenderStripGroup_VTT otherBuilder;
  otherBuilder.m_sName = grid->m_spMesh->m_sName;
  otherBuilder.m_Deps = again.m_Deps;
  otherBuilder.m_Deps.m_uHash = 41;
  EXPECT_FALSE(LoadProcessedMesh(otherBuilder));
  // A second object of the same group shares the mesh.
  std::shared_ptr<CRenderStripGroup_VTT> shared =
      GetRenderStripVTTResource(&m_Handler, PhysGridMeshName("levels/pgfix/shrubs").c_str());
  // Compares pointers, so this is the very same mesh and not an equal copy.
  EXPECT_EQ(shared, grid->m_spMesh);
}

TEST_F(PhysGridArtTest, TheGridMovesTheDrawnArtAndDrawsStepIt)
{
  CObject_Gfx_Phys_Grid* grid = Load(",\"wavey_amount\":0,\"attach_style\":\"none\"");
  ASSERT_TRUE(grid && grid->m_spMesh);
  LoadGridShader();
  // This draw steps the grid too, but without wave or attachment a grid at rest stays at rest, so
  // the measurement does not disturb it.
  const std::pair<int, int> rest = DrawnColumns(*grid);
  ASSERT_LE(rest.first, rest.second) << "the art is drawn";
  EXPECT_NEAR(rest.first, 128 - 64, 2);
  EXPECT_NEAR(rest.second, 128 + 63, 2);

  // Every point displaced 1000 units right: the art moves 15 pixels of its
  // image, two level pixels each at this box.
  for (CPhysGridPoint& p : grid->m_lPoints)
    p = CPhysGridPoint{1000.0f, 0.0f, 0.0f, 0.0f};
  // Paused drawing (flag 0x200000) does not step the grid.
  const std::pair<int, int> moved = DrawnColumns(*grid, 0xFFFFu | kDrawMaskDrawModeFlag);
  // 1000 * 0.015 is 15 image pixels, and the 64 wide image is drawn 128 wide, which makes 30
  // columns.
  EXPECT_NEAR(moved.first - rest.first, 30, 3);
  EXPECT_FLOAT_EQ(grid->PointAt(0, 0).x, 1000.0f);

  // Each unpaused draw is one step: two draws, two steps.
  for (int n = 0; n < 2; ++n)
  {
    DrawnColumns(*grid);
  }
  // A twin with the same box and attachment, stepped by hand. Both steps use the same tick, as
  // nothing advances the counter between the two draws.
  auto reference = std::make_unique<CObject_Gfx_Phys_Grid>();
  reference->m_iX = grid->m_iX;
  reference->m_iY = grid->m_iY;
  reference->m_HalfSize = grid->m_HalfSize;
  reference->m_iAttachStyle = PhysGridAttach_None;
  reference->m_fWaveAmount = 0.0f;
  reference->Create();
  for (CPhysGridPoint& p : reference->m_lPoints)
    p = CPhysGridPoint{1000.0f, 0.0f, 0.0f, 0.0f};
  reference->StepGrid(GetGameState().m_iTickCounter);
  reference->StepGrid(GetGameState().m_iTickCounter);
  for (size_t i = 0; i < grid->m_lPoints.size(); ++i)
    EXPECT_FLOAT_EQ(grid->m_lPoints[i].x, reference->m_lPoints[i].x) << i;
}

TEST_F(PhysGridArtTest, ABallRollingThroughPushesTheGrid)
{
  CObject_Gfx_Phys_Grid* grid = Load(",\"wavey_amount\":0,\"attach_style\":\"bottom_line\"");
  ASSERT_TRUE(grid);
  StartLevel(m_Level, 0.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{-40.0f, -10.0f});
  PlaceBall(ball, CVector2{-40.0f, -10.0f}, CVector2{900.0f, 0.0f});
  grid->PushFromBodies();
  // The push only changes speeds; a step is needed before the offsets read below can show it.
  grid->StepGrid(0);
  float moved = 0.0f;
  for (const CPhysGridPoint& p : grid->m_lPoints)
    moved = std::max(moved, p.x);
  EXPECT_GT(moved, 10.0f) << "pushed along the ball's way";
  // A ball far away pushes nothing.
  CObject_Gfx_Phys_Grid* far = grid;
  // Puts the grid back to rest, so speed left from the first push cannot be taken for a new one.
  for (CPhysGridPoint& p : far->m_lPoints)
    p = CPhysGridPoint();
  PlaceBall(ball, CVector2{900.0f, 900.0f}, CVector2{900.0f, 0.0f});
  far->PushFromBodies();
  for (const CPhysGridPoint& p : far->m_lPoints)
    EXPECT_EQ(p.vx, 0.0f);

  // Bo walking through pushes it too, by his foot body in the level's world.
  b2BodyDef def;
  def.type = b2_dynamicBody;
  def.position.Set(30.0f * kMetresPerPixel, 0.0f);
  def.linearVelocity.Set(-6.0f, 0.0f); // 600 pixels per second to the left
  b2Body* foot = m_Level.m_pWorld->CreateBody(&def);
  CKestrune_Bo& hero = GetHero();
  hero.m_pFootBody = foot;
  grid->PushFromBodies();
  // The body belongs to the level's world, so the hero must not keep a pointer to it beyond this
  // call. The ball is still far off, which leaves the foot as the source of the speeds below.
  hero.m_pFootBody = nullptr;
  float leftwards = 0.0f;
  for (const CPhysGridPoint& p : grid->m_lPoints)
    leftwards = std::min(leftwards, p.vx);
  EXPECT_LT(leftwards, -10.0f);
}

TEST_F(PhysGridArtTest, WithShrubberyOffTheGameViewDrawsNothingAndTheGridStandsStill)
{
  // With a wave and no attachment a single step would already move the grid, so an offset of
  // exactly zero shows that no step took place.
  CObject_Gfx_Phys_Grid* grid = Load(",\"wavey_amount\":0.3,\"attach_style\":\"none\"");
  ASSERT_TRUE(grid);
  LoadGridShader();
  auto game = std::make_unique<CKestrune>(&m_System);
  // Set again after the game is constructed, so the draws use the fixture's handler whatever the
  // constructor put there.
  g_GameServices.m_pResourceHandler = &m_Handler;
  game->m_Config.m_bVideoShrubbery = false;
  const std::pair<int, int> off = DrawnColumns(*grid);
  EXPECT_GT(off.first, off.second) << "nothing drawn";
  EXPECT_EQ(MaxDisplacement(*grid), 0.0f);
  game->m_Config.m_bVideoShrubbery = true;
  GetGameState().m_iTickCounter += 1000;
  const std::pair<int, int> on = DrawnColumns(*grid);
  EXPECT_LE(on.first, on.second);
  EXPECT_GT(MaxDisplacement(*grid), 0.0f);
}
