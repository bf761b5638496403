/*
 * Converts animation packages into CAnimObject2D and checks the bones, layers, keys, markers and
 * log lines that result. The AnimImportTest cases mostly build records in memory from MakeRig,
 * change one detail and pass them to ConvertAnimeBoneLayer. The AnimImportFiles cases need a
 * renderer and sample files, because they also load layer pictures or import whole packages. Rules
 * that recur are a flipped y axis, a dropped first key, and remaining keys and markers that move
 * back by one frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../TestLog.h"
#include "../../TestCwd.h"
#include "../PackedImage/PolygonPackedTestUtil.h"
#include "Vantro/Extras/2DAnim/AnimImport.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/2DAnim/AnimeStudioParser.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Log.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/System_Win32.h"
#include "tools/lib/AnimePackageWriter.h"

namespace
{
// Copies the bytes, since reading a float through an integer pointer would break the aliasing
// rules.
uint32_t Bits(float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// One key type serves every bone channel, and a test sets the field its list is about; the others
// can stay at neutral values.
CAnimeBoneKey BoneKey(int32_t frame, float x, float y, float angle, float scale = 1.0f, bool lock = false)
{
  CAnimeBoneKey key;
  key.m_iFrame = frame;
  key.m_fX = x;
  key.m_fY = y;
  key.m_fAngle = angle;
  key.m_fScale = scale;
  key.m_bLock = lock;
  return key;
}

// The rest state is itself a key, on frame 0, with scale 1 and no lock.
CAnimeBone Bone(const char* name, int32_t parent, float x, float y, float angle)
{
  CAnimeBone bone;
  bone.m_sName = name;
  bone.m_iParent = parent;
  bone.m_RestKey = BoneKey(0, x, y, angle);
  bone.m_fLength = 10.0f;
  bone.m_fStrength = 2.0f;
  return bone;
}

// The name must not be empty, or the conversion fails. The image path has no data/ folder in it,
// so the converted path is placed in the package's own folder.
CAnimeLayer Leaf(const char* name, float x = 0.0f, float y = 0.0f)
{
  CAnimeLayer layer;
  layer.m_sType = "ImageLayer";
  layer.m_sName = name;
  layer.m_sImagePath = std::string("art/") + name + ".png";
  layer.m_iParentBone = -1;
  layer.m_fWidth = 16.0f;
  layer.m_fHeight = 8.0f;
  layer.m_bVisible = true;
  layer.m_RestKey.m_fTranslationX = x;
  layer.m_RestKey.m_fTranslationY = y;
  return layer;
}

// A group gives no layer of its own in the result. Its children are put into the flat layer list
// in order, and the type decides whether the group transforms them or selects one.
CAnimeLayer Group(const char* type, const char* name, std::vector<CAnimeLayer> children)
{
  CAnimeLayer layer;
  layer.m_sType = type;
  layer.m_sName = name;
  layer.m_bVisible = true;
  layer.m_lChildren = std::move(children);
  return layer;
}

CAnimeLayerKey VisibleKey(int32_t frame, bool visible)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_bVisible = visible;
  return key;
}

CAnimeLayerKey SwitchKey(int32_t frame, const char* name)
{
  CAnimeLayerKey key;
  key.m_iFrame = frame;
  key.m_sSwitchName = name;
  return key;
}

// One bone layer with the actions "Idle" and "Walk Left", a root bone and
// one image layer.
CAnimeBoneLayer MakeRig()
{
  CAnimeBoneLayer rig;
  rig.m_sName = "Rig";
  // The converted actions keep this order, so the tests find idle at index 0 and walk_left at 1.
  rig.m_lActionNames = {"Idle", "Walk Left"};
  rig.m_lBones.push_back(Bone("Root", -1, 0.0f, 0.0f, 0.0f));
  rig.m_lLayers.push_back(Leaf("Body"));
  return rig;
}

// Absolute tolerance for values that went through pi or a rotation; copied values are compared
// exactly instead.
bool Near(float a, float b) { return std::fabs(a - b) <= 1e-4f; }

// The sample tree in a fresh working folder, with its sources present so
// the layer pictures are packed from their PNGs (one quad each), on the GPU.
class AnimImportFiles : public testing::Test
{
protected:
  // Runs before each test of the fixture. If one of the ASSERTs fails, gtest skips the test body,
  // so the tests can rely on a renderer and on the samples under data.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    // Off by default here; the test that needs the packing tool switches it on and off again by
    // itself.
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    ASSERT_TRUE(WriteAnimeSamples("data"));
  }
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
};
} // namespace

TEST(AnimImportTest, BoneCoordinatesFlipYAndTurnChildren)
{
  struct
  {
    int32_t m_iParent;
    float m_fX, m_fY, m_fAngle;
    float m_fWantX, m_fWantY, m_fWantAngle;
  } const cases[] = {
    {-1, 10.0f, 20.0f, 0.5f, 10.0f, -20.0f, 7.353982f},
    {0, 10.0f, 20.0f, 0.5f, -20.0f, -10.0f, -0.5f},
    {-1, -3.0f, 0.0f, 0.0f, -3.0f, 0.0f, 7.853982f},
    {0, 0.0f, -8.0f, -1.0f, 8.0f, 0.0f, 1.0f},
  };
  // A root turns (x, y) into (x, -y) and its angle a into 5pi/2 - a, so 0.5 becomes 7.353982. A
  // child turns (x, y) into (-y, -x) and negates its angle, so (10, 20) becomes (-20, -10). The
  // tested bone has index 1 behind the rig's root, and a parent of -1 makes it a second root.
  for (const auto& c : cases)
  {
    CAnimeBoneLayer rig = MakeRig();
    CAnimeBone bone = Bone("Bone", c.m_iParent, c.m_fX, c.m_fY, c.m_fAngle);
    // The keys convert like the rest state; the first key is dropped.
    CAnimeBoneActionKeys keys;
    keys.m_sAction = "Idle";
    // Two keys are the least that leave something over: the first is dropped and the one on frame
    // 4 moves to 3.
    keys.m_lPosition = {BoneKey(0, 0, 0, 0), BoneKey(4, c.m_fX, c.m_fY, 0)};
    keys.m_lAngle = {BoneKey(0, 0, 0, 0), BoneKey(4, 0, 0, c.m_fAngle)};
    bone.m_lActionKeys.push_back(keys);
    rig.m_lBones.push_back(bone);

    CAnimObject2D object;
    ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/test.anime"));
    const CAnimBone& out = object.m_lBones[1];
    EXPECT_TRUE(Near(out.m_Rest.m_fX, c.m_fWantX) && Near(out.m_Rest.m_fY, c.m_fWantY)) << out.m_Rest.m_fX << ", " << out.m_Rest.m_fY;
    EXPECT_TRUE(Near(out.m_Rest.m_fAngle, c.m_fWantAngle)) << out.m_Rest.m_fAngle;
    const CAnimAction& idle = object.m_lActions[0];
    ASSERT_EQ(idle.m_lBonePosition.size(), 2u);
    ASSERT_EQ(idle.m_lBonePosition[1].size(), 1u);
    EXPECT_EQ(idle.m_lBonePosition[1][0].m_iFrame, 3);
    // Exact comparison with the rest state, because keys and rest state with equal input must come
    // out of the same conversion with equal bits.
    EXPECT_EQ(idle.m_lBonePosition[1][0].m_fX, out.m_Rest.m_fX);
    EXPECT_EQ(idle.m_lBonePosition[1][0].m_fY, out.m_Rest.m_fY);
    EXPECT_EQ(idle.m_lBoneAngle[1][0].m_fValue, out.m_Rest.m_fAngle);
    EXPECT_TRUE(idle.m_lBonePosition[0].empty());
  }
}

TEST(AnimImportTest, RootAngleConstantIsExact)
{
  CAnimeBoneLayer rig = MakeRig();
  rig.m_lBones[0].m_RestKey.m_fAngle = 0.0f;
  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/a.anime"));
  // This is the 5pi/2 added for roots, seen alone because the package angle is 0. It is compared
  // by its bits, since a value off in the last place would pass the tolerance of Near.
  EXPECT_EQ(Bits(object.m_lBones[0].m_Rest.m_fAngle), 0x40FB53D2u);
}

TEST(AnimImportTest, BoneRecordsCopyNamesAndRestScale)
{
  CAnimeBoneLayer rig = MakeRig();
  rig.m_lBones[0].m_sName = "Hip Bone";
  rig.m_lBones[0].m_RestKey.m_fScale = 1.5f;
  rig.m_lBones[0].m_RestKey.m_bLock = true;
  rig.m_lBones.push_back(Bone("Arm", 0, 1.0f, 2.0f, 0.0f));
  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/x.anime"));
  ASSERT_EQ(object.m_lBones.size(), 2u);
  // Bone names are only lowercased and keep their space, whereas the action name "Walk Left" also
  // gets an underscore.
  EXPECT_EQ(object.m_lBones[0].m_sName, "hip bone");
  EXPECT_EQ(object.m_lBones[1].m_sName, "arm");
  EXPECT_EQ(object.m_lBones[1].m_iParent, 0);
  EXPECT_EQ(object.m_lBones[0].m_fLength, 10.0f);
  EXPECT_EQ(object.m_lBones[0].m_fStrength, 2.0f);
  EXPECT_EQ(object.m_lBones[0].m_uImportFlag, 1);
  EXPECT_EQ(object.m_lBones[0].m_Rest.m_fScale, 1.5f);
  // The rest lock is not taken from the package.
  EXPECT_EQ(object.m_lBones[0].m_Rest.m_uLock, 0);
  EXPECT_EQ(object.m_sName, "data/anim/x.anime");
  // The bind pose is computed: the root's inverse undoes its rest matrix.
  EXPECT_NE(object.m_lBones[0].m_InverseRest.m_af[0][0], 1.0f);
}

TEST(AnimImportTest, KeysMoveBackOneFrameAndDropTheFirst)
{
  CAnimeBoneLayer rig = MakeRig();
  CAnimeLayerActionKeys layerKeys;
  layerKeys.m_sAction = "Idle";
  // The key on 0 goes, and those on 10 and 20 arrive on 9 and 19.
  layerKeys.m_lVisibility = {VisibleKey(0, true), VisibleKey(10, false), VisibleKey(20, true)};
  CAnimeLayerKey scale;
  scale.m_iFrame = 0;
  // One key is the mainline's copy only: ignored.
  layerKeys.m_lScale = {scale};
  rig.m_lLayers[0].m_lActionKeys.push_back(layerKeys);

  CAnimeBoneActionKeys boneKeys;
  boneKeys.m_sAction = "Walk Left";
  // Only the key on 7 survives, on frame 6, so its 2.5 is the whole list.
  boneKeys.m_lScale = {BoneKey(0, 0, 0, 0, 1.0f), BoneKey(7, 0, 0, 0, 2.5f)};
  boneKeys.m_lLock = {BoneKey(0, 0, 0, 0), BoneKey(3, 0, 0, 0, 1.0f, true), BoneKey(30, 0, 0, 0, 1.0f, false)};
  rig.m_lBones[0].m_lActionKeys.push_back(boneKeys);

  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/k.anime"));
  ASSERT_EQ(object.m_lActions.size(), 2u);
  const CAnimAction& idle = object.m_lActions[0];
  ASSERT_EQ(idle.m_lLayerVisible.size(), 1u);
  ASSERT_EQ(idle.m_lLayerVisible[0].size(), 2u);
  EXPECT_EQ(idle.m_lLayerVisible[0][0].m_iFrame, 9);
  EXPECT_EQ(idle.m_lLayerVisible[0][0].m_uValue, 0);
  EXPECT_EQ(idle.m_lLayerVisible[0][1].m_iFrame, 19);
  EXPECT_EQ(idle.m_lLayerVisible[0][1].m_uValue, 1);
  EXPECT_GE(idle.m_iLength, 20);
  // A channel without any surviving key stays an empty outer list; it does not get one empty list
  // for each layer or bone.
  EXPECT_TRUE(idle.m_lLayerScale.empty());
  EXPECT_TRUE(idle.m_lBoneScale.empty());

  const CAnimAction& walk = object.m_lActions[1];
  EXPECT_EQ(walk.m_sName, "walk_left");
  ASSERT_EQ(walk.m_lBoneScale.size(), 1u);
  ASSERT_EQ(walk.m_lBoneScale[0].size(), 1u);
  EXPECT_EQ(walk.m_lBoneScale[0][0].m_iFrame, 6);
  EXPECT_EQ(walk.m_lBoneScale[0][0].m_fValue, 2.5f);
  ASSERT_EQ(walk.m_lBoneLock[0].size(), 2u);
  EXPECT_EQ(walk.m_lBoneLock[0][0].m_iFrame, 2);
  EXPECT_EQ(walk.m_lBoneLock[0][0].m_uValue, 1);
  EXPECT_EQ(walk.m_lBoneLock[0][1].m_iFrame, 29);
  EXPECT_EQ(walk.m_lBoneLock[0][1].m_uValue, 0);
  // The length is the largest frame as the package counts it, before the shift: the lock key on 30
  // is stored on 29, but the length is 30.
  EXPECT_EQ(walk.m_iLength, 30);
  EXPECT_TRUE(walk.m_lLayerVisible.empty());
}

TEST(AnimImportTest, WalkLeftGetsItsKeysAndMarkers)
{
  CAnimeBoneLayer rig = MakeRig();
  CAnimeBoneActionKeys keys;
  keys.m_sAction = "Walk Left";
  keys.m_lAngle = {BoneKey(0, 0, 0, 0.0f), BoneKey(12, 0, 0, 1.0f)};
  rig.m_lBones[0].m_lActionKeys.push_back(keys);
  // Markers follow the key rule: "start" is dropped, 6 becomes 5 and 40 becomes 39. The marker on
  // 40 also sets the length, beyond the last angle key on 12.
  rig.m_lMarkerSets = {{"Walk Left", {{0, "start"}, {6, "step_left"}, {40, "step_right"}}}, {"Idle", {{0, "only"}}}};

  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/w.anime"));
  // The lookup uses the converted name, not the package's "Walk Left".
  EXPECT_EQ(object.FindAction("walk_left", true), 1);
  const CAnimAction& walk = object.m_lActions[1];
  ASSERT_EQ(walk.m_lBoneAngle.size(), 1u);
  ASSERT_EQ(walk.m_lBoneAngle[0].size(), 1u);
  EXPECT_EQ(walk.m_lBoneAngle[0][0].m_iFrame, 11);
  ASSERT_EQ(walk.m_lMarkers.size(), 2u);
  EXPECT_EQ(walk.m_lMarkers[0].m_iFrame, 5);
  EXPECT_EQ(walk.m_lMarkers[0].m_sName, "step_left");
  EXPECT_EQ(walk.m_lMarkers[1].m_iFrame, 39);
  EXPECT_EQ(walk.m_lMarkers[1].m_sName, "step_right");
  EXPECT_EQ(walk.m_iLength, 40);
  // A set of one marker holds only the mainline's copy.
  EXPECT_TRUE(object.m_lActions[0].m_lMarkers.empty());
  EXPECT_EQ(object.m_lActions[0].m_iLength, 0);
}

TEST(AnimImportTest, KeysAndMarkersOfUnknownActionsAreSkipped)
{
  CAnimeBoneLayer rig = MakeRig();
  CAnimeBoneActionKeys boneKeys;
  boneKeys.m_sAction = "Run";
  boneKeys.m_lPosition = {BoneKey(0, 0, 0, 0), BoneKey(5, 1, 1, 0)};
  rig.m_lBones[0].m_lActionKeys.push_back(boneKeys);
  CAnimeLayerActionKeys layerKeys;
  layerKeys.m_sAction = "Jump";
  layerKeys.m_lVisibility = {VisibleKey(0, true), VisibleKey(5, false)};
  rig.m_lLayers[0].m_lActionKeys.push_back(layerKeys);
  // Two markers, so that the set is not passed over for holding only a first one; the same holds
  // for the two-key lists above.
  rig.m_lMarkerSets = {{"Fly", {{0, "a"}, {9, "b"}}}};

  LogTailClear();
  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/u.anime"));
  // One line for each of the three unknown actions, "Run", "Jump" and "Fly". The import still
  // succeeds, and the known actions stay without keys and with length 0.
  EXPECT_EQ(CountOccurrences(LogTail(), "AnimObject2D:1608"), 3);
  for (const CAnimAction& action : object.m_lActions)
  {
    EXPECT_TRUE(action.m_lBonePosition.empty());
    EXPECT_TRUE(action.m_lLayerVisible.empty());
    EXPECT_TRUE(action.m_lMarkers.empty());
    EXPECT_EQ(action.m_iLength, 0);
  }
}

TEST(AnimImportTest, GroupTransformMovesTurnsAndScalesChildren)
{
  const float kHalfPi = 1.5707964f;
  struct
  {
    float m_fTx, m_fTy, m_fSx, m_fSy, m_fRotation;
    float m_fChildX, m_fChildY;
    float m_fWantX, m_fWantY, m_fWantAngle, m_fWantScaleX, m_fWantScaleY;
  } const cases[] = {
    // An angle of 0 lies on the wrap's half point and goes to 2pi.
    {100.0f, 50.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 100.0f, -50.0f, 6.2831855f, 1.0f, 1.0f},
    {0.0f, 0.0f, 2.0f, 3.0f, 0.0f, 4.0f, -5.0f, 8.0f, 15.0f, 6.2831855f, 2.0f, 3.0f},
    // A quarter turn: the child's (10, 0) goes to (0, -10); its angle wraps into [0, 2pi].
    {0.0f, 0.0f, 1.0f, 1.0f, kHalfPi, 10.0f, 0.0f, 0.0f, -10.0f, 6.2831855f - kHalfPi, 1.0f, 1.0f},
  };
  // The first row moves the child by the group's (100, 50), with y flipped to -50. In the second,
  // the child's (4, -5) flips to (4, 5) and scales to (8, 15). In the third, the turn is negated
  // along with the y axis, so -pi/2 wraps to 2pi - pi/2.
  for (const auto& c : cases)
  {
    CAnimeBoneLayer rig = MakeRig();
    CAnimeLayer group = Group("GroupLayer", "Torso", {Leaf("Child", c.m_fChildX, c.m_fChildY)});
    group.m_RestKey.m_fTranslationX = c.m_fTx;
    group.m_RestKey.m_fTranslationY = c.m_fTy;
    group.m_RestKey.m_fScaleX = c.m_fSx;
    group.m_RestKey.m_fScaleY = c.m_fSy;
    group.m_RestKey.m_fRotationZ = c.m_fRotation;
    rig.m_lLayers = {Leaf("Before", 1.0f, 1.0f), group};

    CAnimObject2D object;
    ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/g.anime"));
    // Two layers, not three: the group dissolves and its child takes its place after "Before".
    ASSERT_EQ(object.m_lLayers.size(), 2u);
    const CAnimLayer& child = object.m_lLayers[1];
    EXPECT_EQ(child.m_sName, "child");
    EXPECT_TRUE(Near(child.m_Rest.x, c.m_fWantX) && Near(child.m_Rest.y, c.m_fWantY)) << child.m_Rest.x << ", " << child.m_Rest.y;
    EXPECT_TRUE(Near(child.m_Rest.angle, c.m_fWantAngle)) << child.m_Rest.angle;
    EXPECT_EQ(child.m_fScaleX, c.m_fWantScaleX);
    EXPECT_EQ(child.m_fScaleY, c.m_fWantScaleY);
    // Layers outside the group stay where they are (y flipped only).
    EXPECT_EQ(object.m_lLayers[0].m_Rest.x, 1.0f);
    EXPECT_EQ(object.m_lLayers[0].m_Rest.y, -1.0f);
  }
}

TEST(AnimImportTest, InnerGroupsApplyBeforeOuterOnes)
{
  CAnimeBoneLayer rig = MakeRig();
  CAnimeLayer inner = Group("GroupLayer", "Inner", {Leaf("Leaf")});
  inner.m_RestKey.m_fTranslationX = 5.0f;
  CAnimeLayer outer = Group("GroupLayer", "Outer", {inner});
  outer.m_RestKey.m_fScaleX = 2.0f;
  rig.m_lLayers = {outer};
  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/n.anime"));
  ASSERT_EQ(object.m_lLayers.size(), 1u);
  // Translated by the inner group, then scaled by the outer one.
  EXPECT_EQ(object.m_lLayers[0].m_Rest.x, 10.0f);
  EXPECT_EQ(object.m_lLayers[0].m_fScaleX, 2.0f);
}

TEST(AnimImportTest, SwitchLayerShowsOnlyTheSelectedChild)
{
  CAnimeBoneLayer rig = MakeRig();
  CAnimeLayer head = Group("SwitchLayer", "Head", {Leaf("head_a"), Leaf("head_b"), Leaf("head_c")});
  // The rest choice decides the starting visibility: head_a shows, the other two are hidden, and
  // the body beside the switch is not touched.
  head.m_RestKey.m_sSwitchName = "head_a";
  CAnimeLayerActionKeys keys;
  keys.m_sAction = "Walk Left";
  // Each switch key turns into a visibility key for every child. The first is dropped, so 12 and
  // 24 arrive on 11 and 23, while the length stays at the package's 24.
  keys.m_lSwitch = {SwitchKey(0, "head_a"), SwitchKey(12, "head_b"), SwitchKey(24, "head_a")};
  head.m_lActionKeys.push_back(keys);
  rig.m_lLayers = {Leaf("Body"), head};

  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/s.anime"));
  ASSERT_EQ(object.m_lLayers.size(), 4u);
  const uint8_t visible[] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(object.m_lLayers[static_cast<size_t>(i)].m_uVisible, visible[i]) << object.m_lLayers[static_cast<size_t>(i)].m_sName;

  const CAnimAction& walk = object.m_lActions[1];
  ASSERT_EQ(walk.m_lLayerVisible.size(), 4u);
  EXPECT_TRUE(walk.m_lLayerVisible[0].empty());
  struct
  {
    int m_iLayer;
    uint8_t m_uAt11, m_uAt23;
  } const rows[] = {{1, 0, 1}, {2, 1, 0}, {3, 0, 0}};
  // Layers 1 to 3 are head_a, head_b and head_c. Frame 11 selects head_b and frame 23 goes back to
  // head_a. head_c is never chosen, yet it still gets both keys with 0.
  for (const auto& row : rows)
  {
    const std::vector<CAnimKeyByte>& list = walk.m_lLayerVisible[static_cast<size_t>(row.m_iLayer)];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].m_iFrame, 11);
    EXPECT_EQ(list[0].m_uValue, row.m_uAt11);
    EXPECT_EQ(list[1].m_iFrame, 23);
    EXPECT_EQ(list[1].m_uValue, row.m_uAt23);
  }
  EXPECT_EQ(walk.m_iLength, 24);
}

TEST(AnimImportTest, KeyedSwitchLayersOnlyWarn)
{
  CAnimeBoneLayer rig = MakeRig();
  CAnimeLayer head = Group("SwitchLayer", "Head", {Leaf("head_a")});
  head.m_RestKey.m_sSwitchName = "head_a";
  CAnimeLayerActionKeys keys;
  keys.m_sAction = "Idle";
  CAnimeLayerKey moved;
  moved.m_iFrame = 5;
  // The changed field is a rotation; the log line expected for it below uses the wording for
  // Translation keys.
  moved.m_fRotationY = 0.5f;
  keys.m_lRotation = {CAnimeLayerKey(), moved};
  keys.m_lVisibility = {VisibleKey(0, true), VisibleKey(5, false)};
  head.m_lActionKeys.push_back(keys);
  // Keys that repeat the first one are no warning.
  CAnimeLayerActionKeys still;
  still.m_sAction = "Walk Left";
  still.m_lTranslation = {CAnimeLayerKey(), CAnimeLayerKey()};
  // Both keys say hidden, which differs from the visible rest state but not from each other. The
  // warning depends on a change between the keys.
  still.m_lVisibility = {VisibleKey(0, false), VisibleKey(5, false)};
  head.m_lActionKeys.push_back(still);
  rig.m_lLayers = {head};

  LogTailClear();
  CAnimObject2D object;
  ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/h.anime"));
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "data/anim/h.anime: Found Translation keys on Switch-layer 'Head' on action 'Idle'"), 1);
  EXPECT_EQ(CountOccurrences(log, "data/anim/h.anime: Found Visibility keys on Switch-layer 'Head' on action 'Idle'"), 1);
  // Exactly the two warnings above, so the repeated keys of "Walk Left" add none. The conversion
  // goes on, and head_a keeps its rest visibility in spite of the key that hides the switch.
  EXPECT_EQ(CountOccurrences(log, "Switch-layer"), 2);
  EXPECT_EQ(object.m_lLayers[0].m_uVisible, 1);
}

TEST(AnimImportTest, LayerRecordsTakeNamesPathsAndRestState)
{
  struct
  {
    const char* m_pszImagePath;
    const char* m_pszWant;
  } const cases[] = {
    {"C:/Art/Hero.psd", "anim/arm"},
    {"C:/Art/data/Anim/Hero/Arm_01.PNG", "anim/hero/arm_01"},
    {"/work/DATA/x.png", "anim/x"},
    {"D:/data/Top.png", "top"},
    {"pictures/Arm.png", "anim/arm"},
  };
  // If the path holds a data/ folder in lower case, what follows it is used, lowercased and
  // without extension. Otherwise the picture's file name goes into the package's folder, anim, as
  // with DATA in capitals, which gives anim/x. The .psd row takes the layer's name instead, so
  // Hero.psd becomes anim/arm.
  for (const auto& c : cases)
  {
    CAnimeBoneLayer rig = MakeRig();
    CAnimeLayer layer = Leaf("Arm", 3.0f, 4.0f);
    layer.m_sImagePath = c.m_pszImagePath;
    layer.m_iParentBone = 0;
    layer.m_RestKey.m_fRotationZ = 0.25f;
    layer.m_RestKey.m_fScaleX = 2.0f;
    layer.m_RestKey.m_fScaleY = 0.5f;
    rig.m_lLayers = {layer};
    CAnimObject2D object;
    ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/anim/hero.anime"));
    const CAnimLayer& out = object.m_lLayers[0];
    EXPECT_EQ(out.m_sName, "arm");
    EXPECT_EQ(out.m_sImagePath, c.m_pszWant) << c.m_pszImagePath;
    EXPECT_EQ(out.m_iParentBone, 0);
    EXPECT_EQ(out.m_fWidth, 16.0f);
    EXPECT_EQ(out.m_fHeight, 8.0f);
    EXPECT_EQ(out.m_Rest.x, 3.0f);
    EXPECT_EQ(out.m_Rest.y, -4.0f);
    // The rotation is only negated here. The wrap into [0, 2pi] seen with groups does not touch a
    // layer that stands outside them.
    EXPECT_EQ(out.m_Rest.angle, -0.25f);
    EXPECT_EQ(out.m_fScaleX, 2.0f);
    EXPECT_EQ(out.m_fScaleY, 0.5f);
  }
}

TEST(AnimImportTest, LayerShowsOnlyWhenBothVisibleFlagsAreSet)
{
  struct
  {
    bool m_bRest, m_bLayer;
    uint8_t m_uWant;
  } const cases[] = {{true, true, 1}, {false, true, 0}, {true, false, 0}, {false, false, 0}};
  // The rest key's flag and the layer's own flag are combined with a logical and; either one alone
  // hides the layer.
  for (const auto& c : cases)
  {
    CAnimeBoneLayer rig = MakeRig();
    rig.m_lLayers[0].m_RestKey.m_bVisible = c.m_bRest;
    rig.m_lLayers[0].m_bVisible = c.m_bLayer;
    CAnimObject2D object;
    ASSERT_TRUE(ConvertAnimeBoneLayer(object, rig, "data/v.anime"));
    EXPECT_EQ(object.m_lLayers[0].m_uVisible, c.m_uWant);
  }
}

TEST(AnimImportTest, UnnamedLeafFailsAndEmptiesTheObject)
{
  struct
  {
    const char* m_pszCase;
    std::vector<CAnimeLayer> m_lLayers;
  } const cases[] = {
    {"top level", {Leaf("Body"), Leaf("")}},
    {"inside a group", {Group("GroupLayer", "Torso", {Leaf("Arm"), Leaf("")})}},
  };
  // In both rows a valid layer comes first, so the failure also has to remove bones, actions and
  // layers that would otherwise be left half converted.
  for (const auto& c : cases)
  {
    CAnimeBoneLayer rig = MakeRig();
    rig.m_lLayers = c.m_lLayers;
    CAnimObject2D object;
    EXPECT_FALSE(ConvertAnimeBoneLayer(object, rig, "data/anim/e.anime")) << c.m_pszCase;
    EXPECT_TRUE(object.m_lLayers.empty() && object.m_lBones.empty() && object.m_lActions.empty()) << c.m_pszCase;
  }
}

TEST(AnimImportTest, ProjectNeedsExactlyOneBoneLayerWithLayers)
{
  struct
  {
    const char* m_pszCase;
    int m_iBoneLayers;
    bool m_bLayers;
  } const cases[] = {{"none", 0, true}, {"two", 2, true}, {"no layers", 1, false}};
  // The project must hold exactly one bone layer, and that one needs layers of its own. The name
  // is set even when the import is refused.
  for (const auto& c : cases)
  {
    CAnimeProject project;
    for (int i = 0; i < c.m_iBoneLayers; ++i)
    {
      project.m_lBoneLayers.push_back(MakeRig());
      if (!c.m_bLayers)
        project.m_lBoneLayers.back().m_lLayers.clear();
    }
    CAnimObject2D object;
    EXPECT_FALSE(ImportAnimeRecords(object, project, "data/anim/p.anime")) << c.m_pszCase;
    EXPECT_TRUE(object.m_lLayers.empty() && object.m_lBones.empty()) << c.m_pszCase;
    EXPECT_EQ(object.m_sName, "data/anim/p.anime");
  }
}

TEST(AnimImportTest, TooManyBonesOrLayersAreFatal)
{
  CAnimeBoneLayer bones = MakeRig();
  bones.m_lBones.assign(65, Bone("b", -1, 0, 0, 0));
  LogTailClear();
  CAnimObject2D object;
  // Exceeding a limit does not return false like other bad input. It is a fatal error that unwinds
  // as an exception, and the object must be empty afterwards.
  EXPECT_THROW(ConvertAnimeBoneLayer(object, bones, "data/anim/big.anime"), CFatalErrorUnwind);
  // The text is expected twice in the log. This message names the file alone, while the layer
  // message further down gives the full path.
  EXPECT_EQ(CountOccurrences(LogTail(), "Too many bones in animation 'big.anime'"), 2);
  EXPECT_TRUE(object.m_lBones.empty());

  CAnimeBoneLayer layers = MakeRig();
  layers.m_lLayers.assign(257, Leaf("l"));
  LogTailClear();
  EXPECT_THROW(ConvertAnimeBoneLayer(object, layers, "data/anim/wide.anime"), CFatalErrorUnwind);
  EXPECT_EQ(CountOccurrences(LogTail(), "'data/anim/wide.anime' contains 257 layers. Current limit is 256"), 2);
  EXPECT_TRUE(object.m_lLayers.empty());

  // At the limits the import goes on.
  bones.m_lBones.resize(64);
  EXPECT_TRUE(ConvertAnimeBoneLayer(object, bones, "data/anim/big.anime"));
  layers.m_lLayers.resize(256);
  EXPECT_TRUE(ConvertAnimeBoneLayer(object, layers, "data/anim/wide.anime"));
  EXPECT_EQ(object.m_lLayers.size(), 256u);
}

TEST(AnimImportTest, LoadLayerImagesWithoutLayersSucceeds)
{
  CAnimObject2D object;
  object.m_sName = "empty";
  object.m_lBones.resize(2);
  // Having nothing to load counts as success, and the bones stay. A failure would have emptied the
  // object as the import does.
  EXPECT_TRUE(object.LoadLayerImages());
  EXPECT_EQ(object.m_lBones.size(), 2u);
}

TEST_F(AnimImportFiles, LayerImagesLoadInOrderUntilOneFails)
{
  const auto makeObject = [](std::vector<const char*> paths) {
    CAnimObject2D object;
    // One bone and one action keep the object from being bare, so the check after the load can
    // tell that loading pictures leaves the bones in place.
    object.m_lBones.resize(1);
    object.m_lActions.resize(1);
    for (const char* path : paths)
    {
      CAnimLayer layer;
      layer.m_sImagePath = path;
      object.m_lLayers.push_back(std::move(layer));
    }
    return object;
  };
  CAnimObject2D loaded = makeObject({"anim/hero/body", "anim/hero/arm"});
  ASSERT_TRUE(loaded.LoadLayerImages());
  for (const CAnimLayer& layer : loaded.m_lLayers)
    EXPECT_TRUE(layer.m_spImage && layer.m_spImage->IsCreated());
  EXPECT_EQ(loaded.m_lBones.size(), 1u);

  // A missing picture is the image loader's fatal error; the layers after it
  // are not tried.
  CAnimObject2D object = makeObject({"anim/hero/body", "anim/hero/arm", "anim/hero/missing", "anim/hero/hand"});
  LogTailClear();
  EXPECT_THROW(object.LoadLayerImages(), CFatalErrorUnwind);
  EXPECT_GE(CountOccurrences(LogTail(), "Could not open data/anim/hero/missing.png"), 1);
  // The picture after the missing one must leave no trace: no mention in the log and no processed
  // file.
  EXPECT_EQ(CountOccurrences(LogTail(), "hand"), 0);
  EXPECT_FALSE(CTestWorkingDir::Exists("processed/anim/hero/hand.psm"));
}

// A cache build on several threads packs an object's layer pictures side
// by side: both layers' first passes are in the tool at the same time.
TEST_F(AnimImportFiles, ACacheBuildOnSeveralThreadsPacksTheLayersAtOnce)
{
  CSystem_Win32 system;
  // Copied into a string of its own, so the path can be put back after the setting has been
  // replaced.
  const std::string tool = GetTexturePackerPath();
  // The 2 is the number of runs that have to meet, one for each layer. Layers packed one after the
  // other would not be in the tool together.
  SetTexturePackerPath(WriteMeetingPacker(m_Cwd.Path("meet"), tool, 2).c_str());
  g_Renderer.m_bTexturePacker = true;
  SetBuildThreads(3);
  CAnimObject2D object;
  object.m_lBones.resize(1);
  object.m_lActions.resize(1);
  for (const char* path : {"anim/hero/body", "anim/hero/arm"})
  {
    CAnimLayer layer;
    layer.m_sImagePath = path;
    object.m_lLayers.push_back(std::move(layer));
  }
  const bool loaded = object.LoadLayerImages();
  // The settings go back before the first ASSERT, which leaves the function when it fails and
  // would otherwise carry them into later tests.
  SetBuildThreads(1);
  SetTexturePackerPath(tool.c_str());
  g_Renderer.m_bTexturePacker = false;
  ASSERT_TRUE(loaded) << LogTail();
  for (const CAnimLayer& layer : object.m_lLayers)
    EXPECT_TRUE(layer.m_spImage && layer.m_spImage->IsCreated());
  // One line for each of the two runs that met the other.
  EXPECT_EQ(CTestWorkingDir::Get(m_Cwd.Path("meet/met.txt")), "met\nmet\n");
  EXPECT_TRUE(CTestWorkingDir::Exists("processed/anim/hero/arm.psm"));
}

TEST_F(AnimImportFiles, SamplePackageImportsWhole)
{
  CAnimObject2D object;
  ASSERT_TRUE(ImportAnimeProject(object, "data/anim/hero.anime"));
  EXPECT_EQ(object.m_sName, "data/anim/hero.anime");
  ASSERT_EQ(object.m_lBones.size(), 4u);
  EXPECT_EQ(object.m_lBones[3].m_sName, "hand");
  EXPECT_EQ(object.m_lBones[3].m_iParent, 2);
  // The spine's package offset (2, 0) turns with the child rule.
  EXPECT_EQ(object.m_lBones[1].m_Offset.x, -0.0f);
  EXPECT_EQ(object.m_lBones[1].m_Offset.y, -2.0f);
  const char* const layers[] = {"shadow", "body", "arm", "hand", "head_a", "head_b"};
  ASSERT_EQ(object.m_lLayers.size(), 6u);
  for (size_t i = 0; i < 6; ++i)
  {
    EXPECT_EQ(object.m_lLayers[i].m_sName, layers[i]);
    EXPECT_EQ(object.m_lLayers[i].m_sImagePath, std::string("anim/hero/") + layers[i]);
    EXPECT_TRUE(object.m_lLayers[i].m_spImage && object.m_lLayers[i].m_spImage->IsCreated()) << layers[i];
  }
  // The switch in the sample starts on head_a, so head_b is imported but hidden.
  EXPECT_EQ(object.m_lLayers[4].m_uVisible, 1);
  EXPECT_EQ(object.m_lLayers[5].m_uVisible, 0);
  ASSERT_EQ(object.GetActionNames(), (std::vector<std::string>{"idle", "walk_left"}));
  EXPECT_EQ(object.GetMarkerNames(), (std::vector<std::string>{"blink", "step_left", "step_right"}));
  EXPECT_EQ(object.m_lActions[1].m_iLength, 24);
  // The bounds hold the visible layers.
  EXPECT_LT(object.m_RestBounds.m_fMinX, object.m_RestBounds.m_fMaxX);
  // The bounds over the animation must reach at least as far as those at rest, so the minimum may
  // only be lower and the maximum only higher.
  EXPECT_LE(object.m_AnimBounds.m_fMinX, object.m_RestBounds.m_fMinX);
  EXPECT_GE(object.m_AnimBounds.m_fMaxY, object.m_RestBounds.m_fMaxY);
}

TEST_F(AnimImportFiles, SkinnedSampleGetsItsSkinStrip)
{
  const bool sourceMode = g_Renderer.m_bSourceDataMode;
  g_Renderer.m_bSourceDataMode = true;
  CAnimObject2D object;
  const bool imported = ImportAnimeProject(object, "data/anim/blob.anime");
  // Restored before the ASSERT below, because a failed import would leave the function there with
  // the renderer still in source mode.
  g_Renderer.m_bSourceDataMode = sourceMode;
  ASSERT_TRUE(imported);
  ASSERT_EQ(object.m_lLayers.size(), 1u);
  const CAnimLayer& jelly = object.m_lLayers[0];
  EXPECT_EQ(jelly.m_iParentBone, kAnimSkinned);
  ASSERT_TRUE(jelly.m_spSkinStrip);
  EXPECT_GT(jelly.m_spSkinStrip->m_VertexBuffer.m_iCount, 0);
  // Either bone is accepted as the skin root; the check is that the index is one of the first two
  // bones.
  EXPECT_TRUE(jelly.m_iSkinRoot == 0 || jelly.m_iSkinRoot == 1);
  ASSERT_EQ(object.m_lActions.size(), 1u);
  EXPECT_EQ(object.m_lActions[0].m_iLength, 45);
  ASSERT_EQ(object.m_lActions[0].m_lMarkers.size(), 1u);
  EXPECT_EQ(object.m_lActions[0].m_lMarkers[0].m_iFrame, 29);
}

TEST(AnimImportTest, UnreadablePackageFails)
{
  CTestWorkingDir cwd;
  CTestWorkingDir::Put("data/anim/bad.anime", "not a zip");
  // One file exists but is no package, the other does not exist; both must end the same way.
  const char* const paths[] = {"data/anim/bad.anime", "data/anim/none.anime"};
  for (const char* path : paths)
  {
    CAnimObject2D object;
    // Bones put in beforehand show that a failed import clears the object and does not leave it as
    // it was.
    object.m_lBones.resize(3);
    EXPECT_FALSE(ImportAnimeProject(object, path));
    EXPECT_TRUE(object.m_lBones.empty());
    EXPECT_EQ(object.m_sName, path);
  }
}
