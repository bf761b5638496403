// Drawing posed animation layers, read back from small targets: rigid
// layers under their bones, skinned layers on the GPU and on the CPU, the
// move of a skinned mesh between its two forms and the debug tint.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "../../GpuTestUtil.h"
#include "../../TestCwd.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"

namespace
{
constexpr int kSize = 32;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

std::string ReadSource(const char* name)
{
  std::filesystem::path path = std::filesystem::path(VANTRO_SOURCE_DIR) / "data/shaders" / name;
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A 4 x 4 picture, left half one colour and right half another, whose strip
// is one quad over the full size.
void GiveLayerImage(CAnimLayer& layer, int fullWidth, int fullHeight, uint32_t left, uint32_t right)
{
  layer.m_spImage = MakeAnimLayerImage();
  CImage_PolygonPacked& image = *layer.m_spImage;
  image.Create(4, 4, ImageFormat_BGRA, 0);
  for (int y = 0; y < 4; ++y)
  {
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(image.m_Pixels.Data())[y * image.m_iTextureWidth + x] = x < 2 ? left : right;
  }
  image.Upload();
  image.m_Strip.BuildQuad(0, 0, static_cast<float>(fullWidth), static_cast<float>(fullHeight), 0, 0,
                          4.0f / static_cast<float>(image.m_iTextureWidth), 4.0f / static_cast<float>(image.m_iTextureHeight));
  image.m_iFullSizeWidth = image.m_iCurrentWidth = fullWidth;
  image.m_iFullSizeHeight = image.m_iCurrentHeight = fullHeight;
}

CAnimLayer MakeLayer(int parent, const CPosAngle& rest, float width, float height)
{
  CAnimLayer layer;
  layer.m_iParentBone = parent;
  layer.m_Rest = rest;
  layer.m_fWidth = width;
  layer.m_fHeight = height;
  return layer;
}

// The image's quad as a skin mesh in memory, every corner on the given bone words.
void GiveQuadMesh(CAnimLayer& layer, int index, const Color32 (&bones)[4], const Color32 (&weights)[4])
{
  const CImage_PolygonPacked& image = *layer.m_spImage;
  std::vector<CVertex_VT> corners = image.m_Strip.ReadBackVertices();
  ASSERT_EQ(corners.size(), 4u);
  layer.m_SkinMesh.m_lVertices.clear();
  for (int i = 0; i < 4; ++i)
  {
    const CVertex_VT& c = corners[static_cast<size_t>(i)];
    layer.m_SkinMesh.m_lVertices.push_back({c.x, c.y, 0.0f, bones[i], weights[i] | (static_cast<uint32_t>(index) << 16), c.u, c.v});
  }
  layer.m_SkinMesh.m_lIndices = {0, 1, 2, 3};
}

CAnimBone MakeBone(int parent, float x, float y, float angle, float length)
{
  CAnimBone bone;
  bone.m_iParent = parent;
  bone.m_fLength = length;
  bone.m_fStrength = 1.0f;
  bone.m_Rest = {x, y, angle, 1.0f, 0};
  return bone;
}

CAnimPose RestPose(const CAnimObject2D& object)
{
  CAnimPose pose;
  for (size_t b = 0; b < object.m_lBones.size(); ++b)
    pose.m_aBoneStates[b] = object.m_lBones[b].m_Rest;
  for (size_t i = 0; i < object.m_lLayers.size(); ++i)
    pose.m_aLayerStates[i] = {object.m_lLayers[i].m_fScaleX, object.m_lLayers[i].m_fScaleY, object.m_lLayers[i].m_uVisible};
  return pose;
}

// Two draws of the same shape: positions rounded differently on the GPU and
// the CPU may flip a few pixels on an edge and move a colour by a step.
void ExpectSamePixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int allowedEdgePixels)
{
  ASSERT_EQ(a.size(), b.size());
  int different = 0;
  for (size_t i = 0; i < a.size(); ++i)
  {
    for (int shift = 0; shift < 32; shift += 8)
    {
      int d = std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF));
      if (d > 2)
      {
        ++different;
        break;
      }
    }
  }
  EXPECT_LE(different, allowedEdgePixels);
}

int CountNot(const std::vector<uint32_t>& pixels, uint32_t colour)
{
  int count = 0;
  for (uint32_t p : pixels)
    count += p != colour;
  return count;
}

class AnimDraw : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    for (const char* name : {"skinning_vs.fx", "plus_stroke.fx"})
    {
      std::string source = ReadSource(name);
      ASSERT_FALSE(source.empty()) << name;
      CTestWorkingDir::Put(std::string("data/shaders/") + name, source);
    }
    m_iFirstMode = static_cast<int>(g_Renderer.m_lCustomDrawModes.size());
    RenderLock lock;
    ASSERT_TRUE(AnimSkinShaders().Register());
    MakeTarget(m_Target, kSize, kSize);
  }
  void TearDown() override
  {
    SetGpuSkinning(false);
    SetFlexiboneDebug(false);
    RenderLock lock;
    g_Renderer.m_lCustomDrawModes.resize(static_cast<size_t>(m_iFirstMode));
    AnimSkinShaders() = CAnimSkinShaders();
    g_Renderer.ResetStateCache();
    EXPECT_EQ(g_Renderer.m_iRenderTargetCount, 0);
  }

  // The listed layers drawn over black; the world stack comes back as it was.
  std::vector<uint32_t> Draw(CAnimObject2D& object, CAnimPose& pose, const CMatrix3& matrix, const std::vector<int>& layers,
                             const CDrawParams& params = CDrawParams(DrawMode_Alpha, 0xFFFFFFFF))
  {
    {
      RenderLock lock;
      PushRenderTarget(&m_Target);
      ClearRenderTarget(kBlack);
      int32_t depth = g_Renderer.m_WorldStack.Count();
      for (int layer : layers)
        object.DrawLayer(m_Scratch, layer, pose, matrix, params);
      EXPECT_EQ(g_Renderer.m_WorldStack.Count(), depth);
      EXPECT_TRUE(m_Scratch.empty());
      PopRenderTarget();
    }
    return ReadPixels(m_Target);
  }

  CTestWorkingDir m_Dir;
  CImageD3D m_Target;
  std::vector<CImageD3D*> m_Scratch;
  CMatrix3 m_Identity = CMatrix3::Identity();
  int m_iFirstMode = 0;
};

// A one-bone object: layer 0 rigid on the bone, layer 1 the same picture
// skinned on that bone alone, layer 2 in object space.
CAnimObject2D MakeOneBoneObject()
{
  CAnimObject2D object;
  object.m_lBones.push_back(MakeBone(-1, 6, 16, 0.4f, 10));
  object.ComputeBindPose();
  object.m_lLayers.push_back(MakeLayer(0, {12, 14, 0.2f}, 12, 8));
  object.m_lLayers.push_back(MakeLayer(kAnimSkinned, {12, 14, 0.2f}, 12, 8));
  object.m_lLayers.push_back(MakeLayer(kAnimNoBone, {4, 4, 0}, 4, 4));
  for (CAnimLayer& layer : object.m_lLayers)
    GiveLayerImage(layer, 24, 16, kRed, kBlue);
  GiveQuadMesh(object.m_lLayers[1], 1, {0, 0, 0, 0}, {0, 0, 0, 0});
  return object;
}
} // namespace

TEST_F(AnimDraw, RigidLayersFollowTheirBoneAndTheObject)
{
  CAnimObject2D object;
  object.m_lBones.push_back(MakeBone(-1, 8, 8, 0, 10));
  object.ComputeBindPose();
  object.m_lLayers.push_back(MakeLayer(0, {8, 8, 0}, 8, 8));
  object.m_lLayers.push_back(MakeLayer(kAnimNoBone, {4, 4, 0}, 4, 4));
  for (CAnimLayer& layer : object.m_lLayers)
    GiveLayerImage(layer, 16, 16, kRed, kRed);
  struct CCase
  {
    int m_iLayer;
    CAnimBoneState m_Bone;
    CAnimLayerState m_Layer;
    CPosAngle m_Object;
    int m_iX0, m_iY0, m_iX1, m_iY1;
  };
  const CCase cases[] = {
      {0, {8, 8, 0, 1, 0}, {1, 1, 1}, {0, 0, 0}, 4, 4, 12, 12},      // at rest
      {0, {16, 12, 0, 1, 0}, {1, 1, 1}, {0, 0, 0}, 12, 8, 20, 16},   // the bone moved
      {0, {16, 12, 0, 1, 0}, {1, 1, 1}, {2, 3, 0}, 14, 11, 22, 19},  // and the object
      {0, {16, 12, 0, 1, 0}, {2, 0.5f, 1}, {0, 0, 0}, 8, 10, 24, 14}, // layer scale
      {1, {16, 12, 0, 1, 0}, {1, 1, 1}, {2, 3, 0}, 4, 5, 8, 9},      // no bone: object only
  };
  for (const CCase& c : cases)
  {
    CAnimPose pose;
    pose.m_aBoneStates[0] = c.m_Bone;
    pose.m_aLayerStates[c.m_iLayer] = c.m_Layer;
    object.ComputeBoneMatrices(pose);
    CMatrix3 matrix;
    MakeAnimTransform(matrix, c.m_Object, 1, false);
    SCOPED_TRACE(&c - cases);
    ExpectRect(Draw(object, pose, matrix, {c.m_iLayer}), kSize, c.m_iX0, c.m_iY0, c.m_iX1, c.m_iY1, kRed, kBlack);
  }
}

TEST_F(AnimDraw, DrawAtTimeDrawsActionZeroAtScaleEighty)
{
  CAnimObject2D object;
  object.m_lLayers.push_back(MakeLayer(kAnimNoBone, {0, 0, 0}, 0.1f, 0.1f));
  GiveLayerImage(object.m_lLayers[0], 16, 16, kRed, kRed);
  CAnimAction action;
  action.m_iLength = 10;
  action.m_lLayerVisible = {{{0, 1, {}}}};
  object.m_lActions.push_back(action);
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(kBlack);
    object.DrawAtTime(m_Scratch, {16, 16, 0}, 3 * kAnimTickOne, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF));
    PopRenderTarget();
  }
  ExpectRect(ReadPixels(m_Target), kSize, 12, 12, 20, 20, kRed, kBlack);
}

TEST_F(AnimDraw, HiddenLayerDrawsNothing)
{
  struct CCase
  {
    int m_iLayer;
    bool m_bGpu;
  };
  const CCase cases[] = {{0, false}, {1, false}, {1, true}, {2, false}};
  for (const CCase& c : cases)
  {
    CAnimObject2D object = MakeOneBoneObject();
    SetGpuSkinning(c.m_bGpu);
    CAnimPose pose = RestPose(object);
    pose.m_aLayerStates[c.m_iLayer].m_uVisible = 0;
    object.ComputeBoneMatrices(pose);
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(kBlack);
    m_Target.m_uFlags &= ~static_cast<uint32_t>(ImageFlag_GpuNewer);
    CRenderStats before = g_Renderer.m_Stats;
    object.DrawLayer(m_Scratch, c.m_iLayer, pose, m_Identity, CDrawParams());
    EXPECT_EQ(g_Renderer.m_Stats.m_iDraws, before.m_iDraws) << c.m_iLayer;
    EXPECT_EQ(g_Renderer.m_Stats.m_iIndexedDraws, before.m_iIndexedDraws) << c.m_iLayer;
    EXPECT_FALSE(m_Target.m_uFlags & ImageFlag_GpuNewer) << c.m_iLayer;
    EXPECT_EQ(pose.m_uSkinDataReady, 0);
    // The skinned mesh stays where it was.
    EXPECT_EQ(object.m_lLayers[1].m_SkinMesh.m_lIndices.size(), 4u);
    PopRenderTarget();
  }
}

// One bone alone places a skinned layer exactly as the rigid layer on it,
// on the CPU and on the GPU, at full and at half loaded size.
TEST_F(AnimDraw, SkinnedOnOneBoneMatchesTheRigidLayer)
{
  struct CCase
  {
    bool m_bGpu;
    bool m_bHalfLoaded;
  };
  const CCase cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_bGpu * 10 + c.m_bHalfLoaded);
    CAnimObject2D object = MakeOneBoneObject();
    if (c.m_bHalfLoaded)
    {
      object.m_lLayers[1].m_spImage->m_iCurrentWidth = 12;
      object.m_lLayers[1].m_spImage->m_iCurrentHeight = 8;
    }
    CAnimPose pose = RestPose(object);
    pose.m_aBoneStates[0] = {14, 14, 0.9f, 1, 0};
    object.ComputeBoneMatrices(pose);
    CMatrix3 matrix;
    MakeAnimTransform(matrix, {1, 2, 0.1f}, 1, false);
    std::vector<uint32_t> rigid = Draw(object, pose, matrix, {0});
    EXPECT_GT(CountNot(rigid, kBlack), 60);
    SetGpuSkinning(c.m_bGpu);
    std::vector<uint32_t> skinned = Draw(object, pose, matrix, {1});
    EXPECT_EQ(pose.m_uSkinDataReady, 1);
    ExpectSamePixels(rigid, skinned, 3);
    SetGpuSkinning(false);
  }
}

// Several bones, weights from the skin data, two skinned layers and a rigid
// one: the same picture whichever form draws the mesh, and the mesh moves
// to the form the setting asks for once.
TEST_F(AnimDraw, GpuAndCpuSkinningDrawTheSamePixels)
{
  bool source = g_Renderer.m_bSourceDataMode;
  g_Renderer.m_bSourceDataMode = true;
  CAnimObject2D object;
  object.m_lBones.push_back(MakeBone(-1, 4, 16, 1.5707964f, 12));
  object.m_lBones.push_back(MakeBone(0, 0, -12, 0, 12));
  object.ComputeBindPose();
  object.m_lLayers.push_back(MakeLayer(kAnimSkinned, {16, 16, 0}, 24, 6));
  object.m_lLayers.push_back(MakeLayer(0, {8, 8, 0}, 4, 4));
  object.m_lLayers.push_back(MakeLayer(kAnimSkinned, {16, 24, 0}, 24, 4));
  for (CAnimLayer& layer : object.m_lLayers)
    GiveLayerImage(layer, 48, 12, kRed, kBlue);
  object.ComputeSkinWeights(6);
  g_Renderer.m_bSourceDataMode = source;
  for (int i : {0, 2})
  {
    ASSERT_NE(object.m_lLayers[i].m_spSkinStrip, nullptr);
    ASSERT_GT(object.m_lLayers[i].m_spSkinStrip->m_IndexBuffer.m_iCount, 0);
  }
  std::vector<CVertex_VTCC> vertices = ReadBackSkinVertices(*object.m_lLayers[0].m_spSkinStrip);
  std::vector<uint16_t> indices = object.m_lLayers[0].m_spSkinStrip->ReadBackIndices();

  // The second bone bends down; the object turns a little.
  CAnimPose pose = RestPose(object);
  pose.m_aBoneStates[1].m_fAngle = 0.8f;
  object.ComputeBoneMatrices(pose);
  CMatrix3 matrix;
  MakeAnimTransform(matrix, {1, -1, 0.05f}, 1, false);
  const std::vector<int> all = {0, 1, 2};

  // From the skin strip to memory on the first CPU draw.
  std::vector<uint32_t> cpu = Draw(object, pose, matrix, all);
  EXPECT_GT(CountNot(cpu, kBlack), 150);
  for (int i : {0, 2})
  {
    const CAnimLayer& layer = object.m_lLayers[i];
    EXPECT_EQ(layer.m_spSkinStrip->m_IndexBuffer.m_iCount, 0);
    EXPECT_EQ(layer.m_spSkinStrip->m_VertexBuffer.m_spBuffer, nullptr);
    EXPECT_FALSE(layer.m_SkinMesh.m_lIndices.empty());
  }
  EXPECT_EQ(object.m_lLayers[0].m_SkinMesh.m_lIndices, indices);
  ASSERT_EQ(object.m_lLayers[0].m_SkinMesh.m_lVertices.size(), vertices.size());
  EXPECT_EQ(std::memcmp(object.m_lLayers[0].m_SkinMesh.m_lVertices.data(), vertices.data(), vertices.size() * sizeof(CVertex_VTCC)), 0);

  // The bent pose differs from the rest pose.
  CAnimPose rest = RestPose(object);
  object.ComputeBoneMatrices(rest);
  std::vector<uint32_t> unbent = Draw(object, rest, matrix, all);
  EXPECT_NE(unbent, cpu);

  // Back to the GPU: one indexed draw per skinned layer.
  SetGpuSkinning(true);
  pose.m_uSkinDataReady = 0;
  int32_t indexed = g_Renderer.m_Stats.m_iIndexedDraws;
  std::vector<uint32_t> gpu = Draw(object, pose, matrix, all);
  EXPECT_EQ(g_Renderer.m_Stats.m_iIndexedDraws - indexed, 3);
  ExpectSamePixels(cpu, gpu, 6);
  for (int i : {0, 2})
  {
    EXPECT_TRUE(object.m_lLayers[i].m_SkinMesh.m_lIndices.empty());
    EXPECT_TRUE(object.m_lLayers[i].m_SkinMesh.m_lVertices.empty());
  }
  EXPECT_EQ(object.m_lLayers[0].m_spSkinStrip->ReadBackIndices(), indices);

  // Off again: read back once, then drawn from memory.
  SetGpuSkinning(false);
  pose.m_uSkinDataReady = 0;
  std::vector<uint32_t> again = Draw(object, pose, matrix, all);
  ExpectSamePixels(cpu, again, 0);
  EXPECT_EQ(object.m_lLayers[0].m_SkinMesh.m_lIndices, indices);
  EXPECT_EQ(object.m_lLayers[0].m_spSkinStrip->m_IndexBuffer.m_iCount, 0);
}

TEST_F(AnimDraw, DebugSwitchTintsBoneAndSkinnedLayers)
{
  struct CCase
  {
    int m_iLayer;
    bool m_bGpu;
    bool m_bRed, m_bGreen;
  };
  const CCase cases[] = {
      {0, false, false, true}, // on a bone: green
      {1, false, true, false}, // skinned: red
      {1, true, true, false},
  };
  std::vector<uint32_t> cpuSkinned;
  for (const CCase& c : cases)
  {
    CAnimObject2D object = MakeOneBoneObject();
    CAnimPose pose = RestPose(object);
    object.ComputeBoneMatrices(pose);
    SetGpuSkinning(c.m_bGpu);
    SetFlexiboneDebug(true);
    std::vector<uint32_t> pixels = Draw(object, pose, m_Identity, {c.m_iLayer});
    SetFlexiboneDebug(false);
    int tinted = 0;
    for (uint32_t p : pixels)
    {
      if (p == kBlack)
        continue;
      ++tinted;
      EXPECT_EQ(((p >> 16) & 0xFF) != 0, c.m_bRed) << std::hex << p;
      EXPECT_EQ(((p >> 8) & 0xFF) != 0, c.m_bGreen) << std::hex << p;
      EXPECT_EQ(p & 0xFF, 0u) << std::hex << p;
    }
    EXPECT_GT(tinted, 60) << c.m_iLayer;
    if (c.m_iLayer == 1 && !c.m_bGpu)
      cpuSkinned = pixels;
    else if (c.m_iLayer == 1)
      ExpectSamePixels(cpuSkinned, pixels, 3);
  }
  // Object-space layers are not tinted.
  CAnimObject2D object = MakeOneBoneObject();
  CAnimPose pose = RestPose(object);
  object.ComputeBoneMatrices(pose);
  SetFlexiboneDebug(true);
  std::vector<uint32_t> plain = Draw(object, pose, m_Identity, {2});
  EXPECT_EQ(plain[3 * kSize + 2], kRed);
  EXPECT_EQ(plain[3 * kSize + 5], kBlue);
}
