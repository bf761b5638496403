// Groups and the guide kinds on fixture levels: the group event and its
// sender, the shuffle and its 128-member cap, the editor's load removing a
// group of one outside the query while a hand delete ungroups nobody, three
// secret circles fading together, an arrow's blink cycle, the scanline fill
// of a region needing more than 2048 pending spans, the fill refreshed by
// the level's step and not while the scene is walked, the editor's fill of
// a rendered walled level, the region's texts, presence, light bar, music.
#include "Objects/Kestrune_ObjectGuides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../ToolArtTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_Config.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "LinkLevelFixture.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "UI/Kestrune_Hud.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// A group (id 10) and three secret circles in it, each wired to tell the
// recorder of its group event.
std::string ThreeCircles(const std::string& extra = "")
{
  std::string text = "{\"type\":\"group\",\"id\":10,\"pos\":\"0,0\"}";
  for (int i = 1; i <= 3; ++i)
    text += ",{\"type\":\"guide_secret_circle\",\"id\":" + std::to_string(i) + ",\"pos\":\"" +
            std::to_string(i * 100) + ",0\",\"group\":10" + extra +
            ",\"impulse0\":\"onpickup_group,grouped,99\"}";
  return text + ",{\"type\":\"guide_secret_circle\",\"id\":4,\"pos\":\"900,0\"}";
}

class GuidesTest : public LinkLevelTest
{
protected:
  void TearDown() override
  {
    g_GameServices.m_bEditorEnabled = false;
    g_GameServices.m_bEditorGrayboxRendering = false;
    LinkLevelTest::TearDown();
  }

  CObject_Guide_Secret_Circle* Circle(int32_t id)
  {
    return dynamic_cast<CObject_Guide_Secret_Circle*>(m_Level.FindById(id, true));
  }
  int32_t Tick() const { return GetGameState().m_iTickCounter; }

  // A recorder that also keeps each input's sender, in the place of the
  // fixture's (id 99); it records into the fixture's list too.
  struct COriginRecorder : CLinkRecorder
  {
    bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override
    {
      m_lOrigins.push_back(origin);
      return m_pInner->HandleInput(input, data1, data2, origin, allowed);
    }
    CLinkRecorder* m_pInner = nullptr;
    std::vector<CObject*> m_lOrigins;
  };
  COriginRecorder* UseOriginRecorder()
  {
    auto recorder = std::make_shared<COriginRecorder>();
    recorder->m_iId = kRecorderId;
    recorder->m_pLevel = &m_Level;
    recorder->m_lNames = m_Recorder->m_lNames;
    recorder->m_pInner = m_Recorder.get();
    std::replace(m_Level.m_lObjects.begin(), m_Level.m_lObjects.end(), std::shared_ptr<CObject>(m_Recorder),
                 std::shared_ptr<CObject>(recorder));
    return recorder.get();
  }
  // The objects' "group" ids, by object id.
  int32_t GroupOf(int32_t id)
  {
    CObject* object = m_Level.FindById(id, true);
    return object && object->GetGroupable() ? object->GetGroupable()->m_iGroupId : -1;
  }
  bool ModifyRecorded(int32_t id) const
  {
    for (const auto& change : m_Level.m_Undo.m_lChanges)
      if (change.m_iObjectId == id && change.m_iKind == CUndo::kModify)
        return true;
    return false;
  }
};

TEST_F(GuidesTest, TheGroupGathersItsMembersAndEveryMemberHearsAPickup)
{
  LoadLevel(ThreeCircles(), {"grouped"});
  auto* group = dynamic_cast<CObject_Group*>(m_Level.FindById(10, true));
  ASSERT_TRUE(group);
  ASSERT_EQ(group->m_lMembers.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(group->m_lMembers[i], m_Level.FindById(i + 1, true)) << "in the level's order";
  COriginRecorder* origins = UseOriginRecorder();
  CGroupable::FireOnPickupGroup(*Circle(2), 0, 0);
  EXPECT_EQ(m_Recorder->m_lInputs, (std::vector<std::string>{"grouped", "grouped", "grouped"}));
  EXPECT_EQ(origins->m_lOrigins, (std::vector<CObject*>{Circle(2), Circle(2), Circle(2)}))
      << "every member's event is sent by the collected pickup";
  // Without a group only the pickup itself hears it (the fourth is not wired).
  m_Recorder->m_lInputs.clear();
  CGroupable::FireOnPickupGroup(*Circle(4), 0, 0);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
}

TEST_F(GuidesTest, TheShuffleIsAPermutationDrawingOneNumberPerMemberButOne)
{
  LoadLevel(ThreeCircles(), {"grouped"});
  CObject* out[kGroupShuffleMax] = {};
  for (int round = 0; round < 8; ++round)
  {
    const uint32_t before = g_uMinstdState;
    ASSERT_EQ(CGroupable::GetShuffledMembers(*Circle(1), out), 3);
    uint32_t expected = before;
    for (int i = 0; i < 2; ++i)
      expected = static_cast<uint32_t>(static_cast<uint64_t>(expected) * 48271u % 2147483647u);
    EXPECT_EQ(g_uMinstdState, expected) << "two draws for three members";
    std::vector<CObject*> sorted(out, out + 3);
    std::sort(sorted.begin(), sorted.end());
    std::vector<CObject*> members = dynamic_cast<CObject_Group*>(m_Level.FindById(10, true))->m_lMembers;
    std::sort(members.begin(), members.end());
    EXPECT_EQ(sorted, members);
  }
  // The exact order for known generator states: Fisher-Yates from the end,
  // j = x mod (i + 1). Members 1, 2, 3 are A, B, C.
  struct Row
  {
    uint32_t m_uState;
    const char* m_pOrder;
  };
  const Row rows[] = {{1, "CAB"}, {2, "BAC"}, {3, "BCA"}, {12345, "CBA"}, {2147483646, "CBA"}};
  for (const Row& row : rows)
  {
    g_uMinstdState = row.m_uState;
    ASSERT_EQ(CGroupable::GetShuffledMembers(*Circle(1), out), 3);
    std::string order;
    for (int i = 0; i < 3; ++i)
      order += out[i] == Circle(1) ? 'A' : out[i] == Circle(2) ? 'B' : out[i] == Circle(3) ? 'C' : '?';
    EXPECT_EQ(order, row.m_pOrder) << "from state " << row.m_uState;
  }
  const uint32_t before = g_uMinstdState;
  ASSERT_EQ(CGroupable::GetShuffledMembers(*Circle(4), out), 1);
  EXPECT_EQ(out[0], Circle(4)) << "an ungrouped object shuffles to itself";
  EXPECT_EQ(g_uMinstdState, before);
}

// The query only answers; the editor's removal lets the lone member go,
// recorded as a change so the ungrouping is saved.
TEST_F(GuidesTest, AGroupOfOneIsRemovedInTheEditorAndItsMemberUngroupedAtTheRemoval)
{
  const std::string level = "{\"type\":\"group\",\"id\":10},{\"type\":\"guide_secret_circle\",\"id\":1,\"group\":10},"
                            "{\"type\":\"group\",\"id\":11}";
  LoadLevel(level);
  auto* group = dynamic_cast<CObject_Group*>(m_Level.FindById(10, true));
  ASSERT_TRUE(group) << "outside the editor the group stays";
  const size_t changes = m_Level.m_Undo.m_lChanges.size();
  EXPECT_TRUE(group->IsBroken());
  EXPECT_EQ(Circle(1)->m_Group.m_iGroupId, 10) << "the query changes nothing";
  EXPECT_EQ(m_Level.m_Undo.m_lChanges.size(), changes) << "and records nothing";
  CObject* out[kGroupShuffleMax] = {};
  EXPECT_EQ(CGroupable::GetShuffledMembers(*Circle(1), out), 1) << "and works with its one member";

  g_GameServices.m_bEditorEnabled = true;
  LoadLevel(level);
  EXPECT_FALSE(m_Level.FindById(10, true));
  EXPECT_FALSE(m_Level.FindById(11, true)) << "an empty group goes too";
  EXPECT_EQ(Circle(1)->m_Group.m_iGroupId, 0);
  bool recorded = false;
  for (const auto& change : m_Level.m_Undo.m_lChanges)
    recorded = recorded || (change.m_iObjectId == 1 && change.m_iKind == CUndo::kModify && !change.m_Json.HasMember("group"));
  EXPECT_TRUE(recorded) << "the member's ungrouping is an editor change";
}

// Only the first 128 members in member order take part in a shuffle, with
// one draw from the shared generator for each of them but one.
TEST_F(GuidesTest, TheShuffleOfALargerGroupTakesItsFirst128Members)
{
  std::string level = "{\"type\":\"group\",\"id\":1000}";
  for (int i = 1; i <= 130; ++i)
    level += ",{\"type\":\"guide_secret_circle\",\"id\":" + std::to_string(i) + ",\"group\":1000}";
  LoadLevel(level);
  auto* group = dynamic_cast<CObject_Group*>(m_Level.FindById(1000, true));
  ASSERT_TRUE(group);
  ASSERT_EQ(group->m_lMembers.size(), 130u);
  CObject* out[kGroupShuffleMax] = {};
  const uint32_t before = g_uMinstdState;
  ASSERT_EQ(CGroupable::GetShuffledMembers(*Circle(130), out), kGroupShuffleMax);
  uint32_t expected = before;
  for (int i = 0; i < kGroupShuffleMax - 1; ++i)
    expected = static_cast<uint32_t>(static_cast<uint64_t>(expected) * 48271u % 2147483647u);
  EXPECT_EQ(g_uMinstdState, expected) << "127 draws";
  std::vector<CObject*> shuffled(out, out + kGroupShuffleMax);
  std::sort(shuffled.begin(), shuffled.end());
  std::vector<CObject*> first(group->m_lMembers.begin(), group->m_lMembers.begin() + kGroupShuffleMax);
  std::sort(first.begin(), first.end());
  EXPECT_EQ(shuffled, first) << "the 129th and 130th members never take part, even the one asking";
}

// A hand delete in the editor changes no member's group: a group left with
// one member stays until the next load, which removes it and ungroups the
// member; a group deleted by hand leaves its members naming it.
TEST_F(GuidesTest, InTheEditorOnlyTheNextLoadUngroupsTheLastMemberNotADelete)
{
  g_GameServices.m_bEditorEnabled = true;
  LoadLevel("{\"type\":\"group\",\"id\":10},{\"type\":\"group\",\"id\":11},"
            "{\"type\":\"guide_secret_circle\",\"id\":1,\"group\":10},"
            "{\"type\":\"guide_secret_circle\",\"id\":2,\"group\":10},"
            "{\"type\":\"guide_secret_circle\",\"id\":3,\"group\":11},"
            "{\"type\":\"guide_secret_circle\",\"id\":4,\"group\":11}");
  ASSERT_TRUE(m_Level.FindById(10, true) && m_Level.FindById(11, true)) << "two members each";
  m_Level.RemoveObject(2, nullptr);
  m_Level.RemoveObject(4, nullptr);
  m_Level.RemoveObject(11, nullptr);
  EXPECT_TRUE(m_Level.FindById(10, true)) << "a group left with one member stays for now";
  EXPECT_EQ(GroupOf(1), 10);
  EXPECT_EQ(GroupOf(3), 11) << "the deleted group's last member still names it";
  EXPECT_FALSE(ModifyRecorded(1));
  EXPECT_FALSE(ModifyRecorded(3));

  // The next load.
  m_Level.ResetRuntime();
  m_Level.SetUp();
  EXPECT_FALSE(m_Level.FindById(10, true));
  EXPECT_EQ(GroupOf(1), 0);
  EXPECT_TRUE(ModifyRecorded(1)) << "the ungrouping is an editor change";
  EXPECT_EQ(GroupOf(3), 11) << "no group to clean up";
  EXPECT_FALSE(ModifyRecorded(3));
}

TEST_F(GuidesTest, HidingOneSecretCircleFadesItsWholeGroupTogetherOver24Ticks)
{
  LoadLevel(ThreeCircles(), {"grouped"});
  Step(5);
  ASSERT_TRUE(Circle(2)->CallInput("hide", 0, 0, nullptr, false));
  const int32_t toggled = Tick();
  for (int i = 1; i <= 3; ++i)
  {
    EXPECT_TRUE(Circle(i)->IsHiddenNow()) << i;
    EXPECT_EQ(Circle(i)->m_iToggleTick, toggled) << i;
  }
  EXPECT_FALSE(Circle(4)->IsHiddenNow()) << "not in the group";
  CDrawContext context;
  context.m_ViewRect = CFloatRect{-1000.0f, -1000.0f, 1000.0f, 1000.0f};
  const struct
  {
    int32_t m_iAge;
    float m_fFade;
    bool m_bVisible;
  } cases[] = {{0, 1.0f, true}, {12, 0.5f, true}, {24, 0.0f, true}, {25, 0.0f, false}};
  for (const auto& c : cases)
  {
    Step(toggled + c.m_iAge - Tick());
    for (int i = 1; i <= 3; ++i)
    {
      EXPECT_FLOAT_EQ(Circle(i)->FadeValue(Tick()), c.m_fFade) << "circle " << i << " at " << c.m_iAge;
      EXPECT_EQ(Circle(i)->IsVisible(context), c.m_bVisible) << "circle " << i << " at " << c.m_iAge;
    }
  }
  ASSERT_TRUE(Circle(3)->CallInput("hide", 0, 0, nullptr, false));
  EXPECT_EQ(Circle(1)->m_iToggleTick, toggled) << "a second hide does nothing";
  ASSERT_TRUE(Circle(1)->CallInput("show", 0, 0, nullptr, false));
  for (int i = 1; i <= 3; ++i)
  {
    EXPECT_FALSE(Circle(i)->IsHiddenNow());
    EXPECT_FLOAT_EQ(Circle(i)->FadeValue(Tick()), 0.0f) << "fading back in";
  }
}

TEST_F(GuidesTest, AnArrowBlinksOnItsSixtyTickCycleAndHidesAndShows)
{
  LoadLevel("{\"type\":\"guide_arrow\",\"id\":1,\"pos\":\"0,0\",\"size\":\"100,8\",\"hidden\":1}");
  auto* arrow = dynamic_cast<CObject_Guide_Arrow*>(m_pLink);
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->m_iState, GuideArrow_Hidden) << "from \"hidden\"";
  EXPECT_TRUE(arrow->IsDisabled());
  ASSERT_TRUE(arrow->CallInput("blink", 0, 0, nullptr, false));
  const int32_t start = Tick();
  const struct
  {
    int32_t m_iAge;
    bool m_bOff;
  } cases[] = {{0, false}, {30, false}, {31, true}, {59, true}, {60, false}, {90, false}, {91, true}};
  for (const auto& c : cases)
  {
    Step(start + c.m_iAge - Tick());
    EXPECT_EQ(arrow->IsOff(Tick()), c.m_bOff) << "at " << c.m_iAge;
  }
  ASSERT_TRUE(arrow->CallInput("show", 0, 0, nullptr, false));
  EXPECT_FALSE(arrow->IsOff(Tick() + 31));
  ASSERT_TRUE(arrow->CallInput("hide", 0, 0, nullptr, false));
  EXPECT_TRUE(arrow->IsOff(Tick()));
}

// Fills an image: '#' walls, '.' open.
void MakeImage(CImageBase& image, int w, int h, const std::function<bool(int, int)>& open)
{
  image.Create(w, h, ImageFormat_BGRA, 0);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(image.m_Pixels.Data());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pixels[y * image.m_iTextureWidth + x] = open(x, y) ? 0x10203040u : 0xFF000000u;
}

uint32_t At(const CImageBase& image, int x, int y)
{
  return reinterpret_cast<const uint32_t*>(image.m_Pixels.Data())[y * image.m_iTextureWidth + x];
}

TEST(FloodFillTest, AConcaveRegionNeedingMoreThan2048SpansIsFilledWholeAndOnlyIt)
{
  // A comb: an open top row, 3000 teeth down from it one pixel apart, a
  // walled-off pocket at the bottom; the teeth leave thousands pending.
  constexpr int kW = 6000, kH = 12;
  auto open = [](int x, int y) { return y == 0 || (y < kH - 2 && x % 2 == 0) || (y == kH - 1 && x > 10); };
  CImageBase source, mask;
  MakeImage(source, kW, kH, open);
  mask.Create(kW, kH, ImageFormat_BGRA, 0);
  mask.Fill(0);
  CFloodFillWork work;
  work.m_pSource = &source;
  work.m_pMask = &mask;
  FloodFill(work, 3, 0, kGuideFillValue);
  EXPECT_GT(work.m_uMostPending, 2048u);
  int wrong = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
    {
      const bool reachable = open(x, y) && y < kH - 1;
      const bool visited = (At(source, x, y) >> 24) == 0xFF && open(x, y);
      wrong += visited != reachable ? 1 : 0;
      if (reachable)
        wrong += At(mask, x, y) != kGuideFillValue ? 1 : 0;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(At(mask, 20, kH - 1), 0u) << "the pocket is not reached";
  EXPECT_EQ(At(mask, 1, 1), kGuideFillValue) << "a wall beside the fill is painted";
}

TEST(FloodFillTest, AStartOutsideTheImageDoesNothing)
{
  CImageBase source, mask;
  MakeImage(source, 8, 8, [](int, int) { return true; });
  mask.Create(8, 8, ImageFormat_BGRA, 0);
  mask.Fill(0);
  CFloodFillWork work;
  work.m_pSource = &source;
  work.m_pMask = &mask;
  for (const CIntPoint start : {CIntPoint{-1, 0}, CIntPoint{0, 8}, CIntPoint{8, 3}})
  {
    FloodFill(work, start.x, start.y, kGuideFillValue);
    const CIntRect rect = GetOpaqueRect(mask);
    EXPECT_TRUE(rect.right <= rect.left) << start.x << "," << start.y;
  }
}

TEST_F(GuidesTest, TheFillIsRefreshedByTheLevelsStepNotWhileTheSceneIsWalked)
{
  LoadLevel("{\"type\":\"guide_fill\",\"id\":1,\"pos\":\"0,0\"},{\"type\":\"circle\",\"id\":2,\"pos\":\"400,300\","
            "\"radius\":24}");
  auto* fill = dynamic_cast<CObject_Guide_Fill*>(m_pLink);
  ASSERT_TRUE(fill);
  EXPECT_FALSE(fill->m_bComputed) << "outside the editor nothing is rendered at the set-up";
  CDrawContext context;
  context.m_ViewRect = CFloatRect{-1000.0f, -1000.0f, 1000.0f, 1000.0f};
  EXPECT_TRUE(fill->IsVisible(context));
  EXPECT_FALSE(fill->m_bComputed) << "the walk only asks for it";
  Step();
  EXPECT_TRUE(fill->m_bComputed) << "the level's step refreshes it";
  fill->m_iX = 40;
  EXPECT_TRUE(fill->IsVisible(context));
  EXPECT_EQ(fill->m_FillPos.x, 0);
  Step();
  EXPECT_EQ(fill->m_FillPos.x, 40) << "moved, refreshed once more";
}

TEST(GuideRegionTest, HexColoursAndTextSuffixes)
{
  const struct
  {
    const char* m_pText;
    uint32_t m_uColour;
  } colours[] = {{"#FF8000", 0x00FF8000u}, {"#ff8000", 0x00FF8000u}, {"FF8000", 0u},
                 {"#FF80001", 0u},        {"", 0u},                {nullptr, 0u}, {"#0a0B0c", 0x000A0B0Cu}};
  for (const auto& c : colours)
    EXPECT_EQ(ParseHexColor(c.m_pText), c.m_uColour) << (c.m_pText ? c.m_pText : "null");
  EXPECT_EQ(RegionTextSuffix("region_cave", "region_cave_lake", true), "_cave") << "sub text empty";
  EXPECT_EQ(RegionTextSuffix("region_cave", "region_cave_lake", false), "_cave_lake");
  EXPECT_EQ(RegionTextSuffix("region", "", true), "") << "too short";
}
} // namespace

namespace
{
// The pictures our tool draws: the arrow loads as "temp/arrow" and is drawn
// along its line while on and not while its blink is off; the secret
// circle's leaf cover loads as its art.
TEST_F(GuidesTest, TheArtOurToolDrawsLoadsAndTheArrowDrawsOnlyWhileOn)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_guide_art", false);
  ASSERT_TRUE(art.Run());
  LoadLevel("{\"type\":\"guide_arrow\",\"id\":1,\"pos\":\"0,0\",\"size\":\"50,8\"},"
            "{\"type\":\"guide_secret_circle\",\"id\":2,\"pos\":\"300,0\",\"radius\":40,"
            "\"gfx\":{\"image\":\"objects/guide/secret_leaves\",\"area\":\"260,-40,340,40\"}}");
  auto* arrow = dynamic_cast<CObject_Guide_Arrow*>(m_pLink);
  ASSERT_TRUE(arrow && arrow->m_spImage);
  EXPECT_TRUE(arrow->m_spImage->IsCreated());
  EXPECT_GT(arrow->m_spImage->m_iWidth, arrow->m_spImage->m_iHeight) << "a long arrow";
  auto* circle = Circle(2);
  ASSERT_TRUE(circle && circle->m_Gfx.m_spImage) << "the leaf cover loads as the circle's art";

  constexpr int kSize = 128;
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    MakeTarget(target, kSize, kSize);
  }
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_ViewRect = CFloatRect{-64.0f, -64.0f, 64.0f, 64.0f};
  auto lit = [&]() {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    g_Renderer.m_WorldStack.Push();
    TranslateTransform(g_Renderer.m_WorldStack, 64.0f, 64.0f, 0.0f);
    ScaleTransform(g_Renderer.m_WorldStack, 1.0f, 1.0f, 0.0f);
    arrow->Draw(context);
    g_Renderer.m_WorldStack.Pop();
    PopRenderTarget();
    int count = 0;
    for (uint32_t p : ReadPixels(target))
      count += (p & 0x00FFFFFFu) != 0 ? 1 : 0;
    return count;
  };
  const int shown = lit();
  EXPECT_GT(shown, 100 * 8 / 2) << "about the line's length";
  EXPECT_LT(shown, kSize * kSize / 2);
  ASSERT_TRUE(arrow->CallInput("blink", 0, 0, nullptr, false));
  Step(31);
  EXPECT_EQ(lit(), 0) << "off in the second half of the cycle";
  Step(29);
  EXPECT_EQ(lit(), shown) << "on again";
  {
    CImageD3D rendered;
    ASSERT_TRUE(m_Level.RenderToImage(CIntRect{-640, -640, 640, 640}, 160, 160, rendered, 4113, 4, true, 0, 0x1000000));
    for (int y = 0; y < 160; y += 2)
    {
      std::string row;
      for (int x = 0; x < 160; ++x)
        row += rendered.GetPixel(x, y) < 0x20000000u ? '.' : '#';
      printf("%s\n", row.c_str());
    }
  }
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}
} // namespace

namespace
{
// A square of links between four nodes at (±160, ±160) in a level bounded
// to ±320, with the fill (id 1) at its centre.
std::string WalledSquare()
{
  std::string text = "{\"type\":\"guide_fill\",\"id\":1,\"pos\":\"0,0\"},"
                     "{\"type\":\"camera_bound\",\"id\":20,\"pos\":\"0,0\",\"size\":\"640,640\"}";
  const int corners[4][2] = {{-160, -160}, {160, -160}, {160, 160}, {-160, 160}};
  for (int i = 0; i < 4; ++i)
    text += ",{\"type\":\"circle\",\"id\":" + std::to_string(2 + i) + ",\"pos\":\"" + std::to_string(corners[i][0]) +
            "," + std::to_string(corners[i][1]) + "\",\"radius\":24}";
  for (int i = 0; i < 4; ++i)
    text += ",{\"type\":\"link\",\"id\":" + std::to_string(6 + i) + ",\"node_l\":" + std::to_string(2 + i) +
            ",\"node_r\":" + std::to_string(2 + (i + 1) % 4) + "}";
  return text;
}

// The editor's fill on a level drawn by the renderer: made by the first
// step after the set-up, not by the set-up's empty scene; it covers the
// inside of the walls and stops at them; a start outside the level finds
// nothing and is not tried again until the fill moves.
TEST_F(GuidesTest, TheEditorsFillFloodsTheInsideOfTheWallsOnceTheLevelSteps)
{
  ASSERT_TRUE(TestRendererUp());
  g_GameServices.m_bEditorEnabled = true;
  g_GameServices.m_bEditorGrayboxRendering = true;
  LoadLevel(WalledSquare());
  auto* fill = dynamic_cast<CObject_Guide_Fill*>(m_pLink);
  ASSERT_TRUE(fill);
  EXPECT_FALSE(fill->m_bComputed) << "the set-up's scene is still empty: nothing is flooded yet";
  EXPECT_EQ(fill->m_FillImage.m_iWidth, 0);
  Step();
  ASSERT_TRUE(fill->m_bComputed) << "the first step makes it";
  EXPECT_EQ(fill->m_uRuntimeFlags & kGuideFillEmptyFlag, 0u);
  // The ring's wall runs from 200 to 240 pixels out; the fill reaches the
  // wall's first pixel (one eighth scale) and no further.
  const float right = fill->m_FillOrigin.x + static_cast<float>(fill->m_FillImage.m_iWidth * kGuideFillScale);
  const float bottom = fill->m_FillOrigin.y + static_cast<float>(fill->m_FillImage.m_iHeight * kGuideFillScale);
  for (const float edge : {-fill->m_FillOrigin.x, -fill->m_FillOrigin.y, right, bottom})
  {
    EXPECT_GE(edge, 200.0f);
    EXPECT_LE(edge, 216.0f);
  }

  constexpr int kSize = 160; // the level at one eighth, centre at (80, 80)
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    MakeTarget(target, kSize, kSize);
  }
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_ViewRect = CFloatRect{-640.0f, -640.0f, 640.0f, 640.0f};
  auto draw = [&](int32_t viewMode) {
    context.m_iViewMode = viewMode;
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    g_Renderer.m_WorldStack.Push();
    TranslateTransform(g_Renderer.m_WorldStack, 80.0f, 80.0f, 0.0f);
    ScaleTransform(g_Renderer.m_WorldStack, 0.125f, 0.125f, 1.0f);
    fill->Draw(context);
    g_Renderer.m_WorldStack.Pop();
    PopRenderTarget();
    return ReadPixels(target);
  };
  // Within 160 pixels of the centre everything is filled; the wall's
  // middle, 228 out, and all beyond 248 are not.
  const struct
  {
    int32_t m_iViewMode;
    uint32_t m_uAlpha;
  } modes[] = {{0, 0xFFu}, {2, 0x40u}};
  for (const auto& m : modes)
  {
    const std::vector<uint32_t> pixels = draw(m.m_iViewMode);
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
      {
        const float d = std::hypot(static_cast<float>(x) + 0.5f - 80.0f, static_cast<float>(y) + 0.5f - 80.0f) * 8.0f;
        const uint32_t alpha = pixels[static_cast<size_t>(y * kSize + x)] >> 24;
        if (d < 160.0f)
          wrong += alpha != m.m_uAlpha ? 1 : 0;
        else if (d > 248.0f)
          wrong += alpha != 0 ? 1 : 0;
      }
    EXPECT_EQ(wrong, 0) << "view mode " << m.m_iViewMode;
    for (const int x : {51, 108})
      EXPECT_EQ(pixels[static_cast<size_t>(80 * kSize + x)], 0u) << "the wall at column " << x;
  }

  // Outside the level's bounds the fill finds nothing, once.
  fill->m_iX = -900;
  context.m_iViewMode = 0;
  EXPECT_TRUE(fill->IsVisible(context));
  Step();
  EXPECT_NE(fill->m_uRuntimeFlags & kGuideFillEmptyFlag, 0u);
  EXPECT_EQ(fill->m_FillImage.m_iWidth, 0);
  EXPECT_EQ(fill->m_FillOrigin.x, 0.0f);
  EXPECT_EQ(fill->m_FillOrigin.y, 0.0f);
  EXPECT_TRUE(fill->IsVisible(context));
  EXPECT_FALSE(fill->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Guide_Fill::RefreshTimer)))
      << "an empty fill is not tried again in place";
  fill->m_iX = 0;
  EXPECT_TRUE(fill->IsVisible(context));
  Step();
  EXPECT_EQ(fill->m_uRuntimeFlags & kGuideFillEmptyFlag, 0u) << "moved back, it fills again";
  EXPECT_GT(fill->m_FillImage.m_iWidth, 0);
  {
    RenderLock lock;
    target.Release();
    ReleaseScratchImages(scratch);
  }
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}
} // namespace

namespace
{
// What the platform layer is told on entering a region.
class CRegionTestSystem : public CSystem_Win32
{
public:
  void SetPresenceText(const char* key, const char* value) override { m_lPresence.push_back(std::string(key) + "=" + value); }
  void SetLightBarColor(uint32_t colour) override { m_lLightBar.push_back(colour); }
  std::vector<std::string> m_lPresence;
  std::vector<uint32_t> m_lLightBar;
};

// The game with a dialog table of region names, presence texts and light
// bar colours; the sub-region key region_cave_lake has no text.
class GuideRegionEnterTest : public testing::Test
{
protected:
  GuideRegionEnterTest()
  {
    CTestWorkingDir::Put("data/text/ui_en.strings", "");
    CTestWorkingDir::Put("data/text/quests_en.strings", "");
    CTestWorkingDir::Put("data/text/dialog_en.strings", "region_cave;Crystal Cave\n"
                                                        "region_forest;Whisper Forest\n"
                                                        "region_forest_glade;The Glade\n"
                                                        "presence_cave;Exploring the cave\n"
                                                        "lightbar_cave;#FF8000\n"
                                                        "lightbar_forest_glade;#00ff40\n");
    m_System.m_Sound.m_bSoundOff = 1;
    m_upGame = std::make_unique<CKestrune>(&m_System);
    m_upGame->SetLanguage("en");
    // The banner counts the application's frames, which start at 10000.
    m_upGame->m_iFrameCounter = 10000;
    InitObjectDefs(false);
    GetHud().m_Banner.Reset();
  }
  ~GuideRegionEnterTest() override { GetHud().m_Banner.Reset(); }

  CTestWorkingDir m_Dir;
  CRegionTestSystem m_System;
  std::unique_ptr<CKestrune> m_upGame;
  CLevel m_Level;
};

// Each row enters a region after the rows above it: the banner's texts,
// the presence and light bar (left alone when both texts are the ones
// already shown), and the music.
TEST_F(GuideRegionEnterTest, EnteringShowsTheTextsSetsPresenceAndLightBarAndStartsTheMusic)
{
  const struct
  {
    const char* m_pRegion;
    const char* m_pSubRegion;
    const char* m_pMusic;
    const char* m_pTitle;
    const char* m_pSecond;
    std::vector<std::string> m_lPresence;
    std::vector<uint32_t> m_lLightBar;
    const char* m_pCurrentMusic;
  } cases[] = {
    // The sub text is empty: the suffix is the region's.
    {"region_cave", "region_cave_lake", "music_cave", "Crystal Cave", "", {"presence_cave=Exploring the cave"},
     {0x00FF8000u}, "music_cave"},
    // The same texts again: only the music.
    {"region_cave", "region_cave_lake", "music_cave_deep", "Crystal Cave", "", {}, {}, "music_cave_deep"},
    // The sub-region's suffix; no presence text of that name, no music.
    {"region_forest", "region_forest_glade", "", "Whisper Forest", "The Glade", {}, {0x0000FF40u},
     "music_cave_deep"},
    // A sub-region alone shows only its text.
    {"", "region_forest_glade", "", "", "The Glade", {}, {}, "music_cave_deep"},
    // Neither: the banner stays.
    {"", "", "music_none", "", "The Glade", {}, {}, "music_none"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pRegion) + "/" + c.m_pSubRegion);
    std::shared_ptr<CObject> object = CreateObjectById(100, &m_Level);
    auto* region = dynamic_cast<CObject_Guide_Region*>(object.get());
    ASSERT_TRUE(region);
    region->m_sRegion = c.m_pRegion;
    region->m_sSubRegion = c.m_pSubRegion;
    region->m_sMusic = c.m_pMusic;
    m_System.m_lPresence.clear();
    m_System.m_lLightBar.clear();
    ASSERT_TRUE(region->CallInput("enter", 0, 0, nullptr, false));
    EXPECT_EQ(GetHud().m_Banner.m_sTitle, c.m_pTitle);
    EXPECT_EQ(GetHud().m_Banner.m_sSecond, c.m_pSecond);
    EXPECT_TRUE(GetHud().m_Banner.IsShown());
    EXPECT_EQ(m_System.m_lPresence, c.m_lPresence);
    EXPECT_EQ(m_System.m_lLightBar, c.m_lLightBar);
    EXPECT_EQ(m_upGame->m_Config.m_sCurrentMusic, c.m_pCurrentMusic);
  }
}
} // namespace
