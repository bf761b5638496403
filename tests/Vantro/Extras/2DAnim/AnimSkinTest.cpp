// Skin data: segment distances, the colour words of a vertex, the per-pose
// affines and CPU placement, and the weights built for skinned layers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../../GpuTestUtil.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Extras/2DAnim/AnimSkinShaders.h"
#include "Vantro/Extras/2DAnim/AnimSkinStrip.h"
#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Log.h"
#include "Vantro/Utils.h"

namespace
{
CAnimBone MakeBone(int parent, float x, float y, float angle, float length)
{
  CAnimBone bone;
  bone.m_iParent = parent;
  bone.m_fLength = length;
  bone.m_fStrength = 1.0f;
  bone.m_Rest = {x, y, angle, 1.0f, 0};
  return bone;
}

CAnimLayer MakeSkinnedLayer(float x, float y, float width, float height)
{
  CAnimLayer layer;
  layer.m_fWidth = width;
  layer.m_fHeight = height;
  layer.m_iParentBone = kAnimSkinned;
  layer.m_Rest = {x, y, 0.0f};
  return layer;
}

// A picture of one colour whose strip is one quad over its full size.
void GiveLayerImage(CAnimLayer& layer, int fullWidth, int fullHeight)
{
  layer.m_spImage = MakeAnimLayerImage();
  CImage_PolygonPacked& image = *layer.m_spImage;
  image.Create(4, 4, ImageFormat_BGRA, 0);
  image.Fill(0xFFFFFFFF);
  image.Upload();
  image.m_Strip.BuildQuad(0, 0, static_cast<float>(fullWidth), static_cast<float>(fullHeight), 0, 0,
                          4.0f / static_cast<float>(image.m_iTextureWidth), 4.0f / static_cast<float>(image.m_iTextureHeight));
  image.m_iFullSizeWidth = image.m_iCurrentWidth = fullWidth;
  image.m_iFullSizeHeight = image.m_iCurrentHeight = fullHeight;
}

class CSourceDataMode
{
public:
  explicit CSourceDataMode(bool on) : m_bPrevious(g_Renderer.m_bSourceDataMode) { g_Renderer.m_bSourceDataMode = on; }
  ~CSourceDataMode() { g_Renderer.m_bSourceDataMode = m_bPrevious; }

private:
  bool m_bPrevious;
};
} // namespace

TEST(AnimSkin, SegmentDistanceSqClampsToTheSegment)
{
  struct CCase
  {
    float m_afSegment[4];
    float m_fX, m_fY;
    float m_fExpected;
  };
  const CCase cases[] = {
      {{0, 0, 10, 0}, 5, 3, 9},      // beside the middle
      {{0, 0, 10, 0}, -4, 3, 25},    // before the first end
      {{0, 0, 10, 0}, 13, 4, 25},    // past the second end
      {{2, 2, 2, 2}, 5, 6, 25},      // zero length: the first end
      {{0, 0, 0, 10}, 0, 7, 0},      // on the segment
      {{0, 0, 6, 8}, 8, -6, 100},    // perpendicular at the first end
  };
  for (const CCase& c : cases)
    EXPECT_FLOAT_EQ(SegmentDistanceSq(c.m_afSegment, c.m_fX, c.m_fY), c.m_fExpected) << c.m_fX << ", " << c.m_fY;
}

TEST(AnimSkin, ColourWordsHoldTheFourHeaviestBones)
{
  struct CCase
  {
    const char* m_pName;
    std::vector<float> m_lWeights;
    int m_iLayer;
    Color32 m_uBones, m_uWeights;
  };
  const CCase cases[] = {
      // 0.6, 0.25, 0.15 of the sum: 63.75 -> 64, 38.25 -> 38, bone 3 has none.
      {"three bones", {0.15f, 0.6f, 0.25f}, 3, 0x00010200u, 0x00034026u},
      {"one bone", {2.5f}, 7, 0x00000000u, 0x00070000u},
      {"one bone of several", {0, 0, 4.0f}, 1, 0x00020000u, 0x00010000u},
      // The fifth bone is left out; the four share the whole weight (76.5,
      // 51 and 25.5 round away from zero).
      {"five bones", {1, 2, 3, 4, 0.5f}, 0, 0x00030201u, 0x1A004D33u},
      // A weight byte of 0 stores bone 0.
      {"negligible second", {1.0f, 0.0f, 0.0f, 1000.0f}, 2, 0x00030000u, 0x00020000u},
      // Equal weights keep the bone order; 255 / 4 = 63.75 rounds up.
      {"ties", {1, 1, 1, 1}, 255, 0x03000102u, 0x40FF4040u},
      {"no weight", {0, 0}, 4, 0x00000000u, 0x00040000u},
      {"not a number", {NAN, 1.0f}, 0, 0x00010000u, 0x00000000u},
  };
  for (const CCase& c : cases)
  {
    Color32 bones = 0xDEADBEEF, weights = 0xDEADBEEF;
    MakeSkinWords(c.m_lWeights.data(), static_cast<int>(c.m_lWeights.size()), c.m_iLayer, bones, weights);
    EXPECT_EQ(bones, c.m_uBones) << c.m_pName << std::hex << " got " << bones;
    EXPECT_EQ(weights, c.m_uWeights) << c.m_pName << std::hex << " got " << weights;
  }
}

TEST(AnimSkin, MakeAnimTransformScalesTheAxesAndMirrorsTheFirst)
{
  struct CCase
  {
    CPosAngle m_Transform;
    float m_fScale;
    bool m_bMirror;
    float m_afRows[3][2];
  };
  const CCase cases[] = {
      {{7, -3, 0}, 2, true, {{-2, 0}, {0, 2}, {7, -3}}},
      {{7, -3, 0}, 2, false, {{2, 0}, {0, 2}, {7, -3}}},
      {{1, 2, 1.5707964f}, 3, false, {{0, 3}, {-3, 0}, {1, 2}}},
      {{1, 2, 1.5707964f}, 3, true, {{0, -3}, {-3, 0}, {1, 2}}},
  };
  for (const CCase& c : cases)
  {
    CMatrix3 m;
    MakeAnimTransform(m, c.m_Transform, c.m_fScale, c.m_bMirror);
    for (int r = 0; r < 3; ++r)
    {
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(m.m_af[r][k], c.m_afRows[r][k], 1e-6f) << "row " << r << " column " << k;
    }
    EXPECT_EQ(m.m_af[2][2], 1.0f);
  }
}

// Layer affine: image pixels onto the layer's rectangle; bone affine: the
// bone's move from rest, then the object matrix.
TEST(AnimSkin, SkinMatricesMapImagePixelsThroughTheBones)
{
  CAnimObject2D object;
  object.m_lBones.push_back(MakeBone(-1, 5, 0, 0, 10));
  object.ComputeBindPose();
  CAnimLayer layer = MakeSkinnedLayer(10, 20, 40, 20);
  layer.m_spImage = MakeAnimLayerImage();
  // Loaded at half the full size: positions are scaled by 1/2 first.
  layer.m_spImage->m_iFullSizeWidth = 80;
  layer.m_spImage->m_iFullSizeHeight = 40;
  layer.m_spImage->m_iCurrentWidth = 40;
  layer.m_spImage->m_iCurrentHeight = 20;
  object.m_lLayers.push_back(std::move(layer));

  CAnimPose pose;
  pose.m_aLayerStates[0] = {0.5f, 2.0f, 1};
  pose.m_aBoneStates[0] = {5, 7, 0, 1, 0};
  object.ComputeBoneMatrices(pose);
  CMatrix3 objectMatrix;
  MakeAnimTransform(objectMatrix, {100, 0, 0}, 1, false);
  object.ComputeSkinMatrices(pose, objectMatrix, false);

  // o = 0.5 * 40 / 40, m = 2 * 20 / 20; centred on (10, 20).
  const float layerAffine[6] = {0.5f, 0, 0, 2, 10 - 10, 20 - 20};
  const float boneAffine[6] = {1, 0, 0, 1, 100, 7};
  for (int k = 0; k < 6; ++k)
  {
    EXPECT_FLOAT_EQ(pose.m_aafLayerAffines[0][k], layerAffine[k]) << k;
    EXPECT_FLOAT_EQ(pose.m_aafBoneSkinAffines[0][k], boneAffine[k]) << k;
  }

  // The far corner of the full-size picture lands on the rectangle's corner,
  // moved by the bone and the object.
  CVertex_VTCC corner = {80, 40, 0, 0x00000000u, 0x00000000u, 1, 1};
  CVector2 p = SkinVertexPosition(pose, corner, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(p.x, 10 + 10 + 100);
  EXPECT_FLOAT_EQ(p.y, 20 + 20 + 7);
}

TEST(AnimSkin, VertexBlendFollowsTheWeightBytes)
{
  CAnimPose pose;
  // Layer 1 is the identity; bones 0 to 3 move by 0, 255, 510, 765 in x.
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(pose.m_aafLayerAffines[1], identity, sizeof(identity));
  for (int b = 0; b < 4; ++b)
  {
    const float moved[6] = {1, 0, 0, 1, 255.0f * static_cast<float>(b), 0};
    std::memcpy(pose.m_aafBoneSkinAffines[b], moved, sizeof(moved));
  }
  struct CCase
  {
    Color32 m_uBones, m_uWeights;
    float m_fX;
  };
  const float k = 0.003921569f;
  const CCase cases[] = {
      {0x00000000u, 0x00010000u, 2},                         // bone 0 alone
      {0x00020000u, 0x00010000u, 512},                       // bone 2 alone
      {0x00000100u, 0x00018000u, 2 + 255 * 128 * k},         // half-way to bone 1
      {0x00000100u, 0x0001FF00u, 257},                       // all the way to bone 1
      {0x03000102u, 0x40014040u, 0},                         // four bones, blended in order
  };
  for (const CCase& c : cases)
  {
    CVertex_VTCC v = {2, 3, 0, c.m_uBones, c.m_uWeights, 0, 0};
    CVector2 p = SkinVertexPosition(pose, v, 1, 1);
    float expected = c.m_fX;
    if (c.m_uBones == 0x03000102u)
    {
      // As the blend runs: from bone 0 toward bones 1, 2 and 3, each by 64 / 255.
      expected = 2;
      for (float target : {257.0f, 512.0f, 767.0f})
        expected += (target - expected) * 64 * k;
    }
    EXPECT_NEAR(p.x, expected, 1e-3f) << std::hex << c.m_uBones;
    EXPECT_FLOAT_EQ(p.y, 3);
  }
}

TEST(AnimSkin, SkinnedLayerWithoutBonesBecomesAPlainLayer)
{
  CAnimObject2D object;
  object.m_lLayers.push_back(MakeSkinnedLayer(0, 0, 10, 10));
  CAnimLayer rigid = MakeSkinnedLayer(0, 0, 10, 10);
  rigid.m_iParentBone = kAnimNoBone;
  object.m_lLayers.push_back(std::move(rigid));
  object.m_lLayers.push_back(MakeSkinnedLayer(0, 0, 10, 10));
  // No sources are needed for this.
  CSourceDataMode mode(false);
  object.ComputeSkinWeights(40);
  for (const CAnimLayer& layer : object.m_lLayers)
  {
    EXPECT_EQ(layer.m_iParentBone, kAnimNoBone);
    EXPECT_EQ(layer.m_spSkinStrip, nullptr);
  }
}

TEST(AnimSkin, SkinWeightsWithoutTheSourcesAreFatal)
{
  CAnimObject2D object;
  object.m_lBones.push_back(MakeBone(-1, 0, 0, 0, 10));
  object.ComputeBindPose();
  object.m_lLayers.push_back(MakeSkinnedLayer(0, 0, 10, 10));
  CSourceDataMode mode(false);
  LogTailClear();
  EXPECT_THROW(object.ComputeSkinWeights(40), CFatalErrorUnwind);
  char tail[4096];
  tail[LogTailCopy(tail, sizeof(tail) - 1)] = 0;
  EXPECT_NE(strstr(tail, "Vantro/Extras/2DAnim/AnimObject2D"), nullptr) << tail;
  EXPECT_NE(strstr(tail, "1728"), nullptr) << tail;
}

class AnimSkinWeights : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(TestRendererUp()); }
  CSourceDataMode m_SourceData{true};
};

TEST_F(AnimSkinWeights, LayerWithoutAStripGetsNoSkinStrip)
{
  CAnimObject2D object;
  object.m_lBones.push_back(MakeBone(-1, 0, 0, 0, 10));
  object.ComputeBindPose();
  object.m_lLayers.push_back(MakeSkinnedLayer(0, 0, 10, 10));
  object.m_lLayers[0].m_spImage = MakeAnimLayerImage();
  object.m_lLayers[0].m_iSkinRoot = 5;
  object.ComputeSkinWeights(40);
  EXPECT_EQ(object.m_lLayers[0].m_spSkinStrip, nullptr);
  EXPECT_EQ(object.m_lLayers[0].m_iSkinRoot, 5);
  EXPECT_EQ(object.m_lLayers[0].m_iParentBone, kAnimSkinned);
}

// One bone: every vertex names only bone 0 and its layer.
TEST_F(AnimSkinWeights, OneBoneGivesBoneZeroAndOnlyTheLayerIndex)
{
  CAnimObject2D object;
  object.m_lBones.push_back(MakeBone(-1, 0, 0, 0.3f, 10));
  object.ComputeBindPose();
  CAnimLayer rigid = MakeSkinnedLayer(0, 0, 8, 8);
  rigid.m_iParentBone = 0;
  object.m_lLayers.push_back(std::move(rigid));
  object.m_lLayers.push_back(MakeSkinnedLayer(3, 4, 32, 16));
  GiveLayerImage(object.m_lLayers[1], 64, 32);
  object.ComputeSkinWeights(8);

  const CAnimLayer& layer = object.m_lLayers[1];
  ASSERT_NE(layer.m_spSkinStrip, nullptr);
  std::vector<CVertex_VTCC> vertices = ReadBackSkinVertices(*layer.m_spSkinStrip);
  // Edges of at most 8 of a 64 x 32 quad: more than its four corners.
  EXPECT_GT(vertices.size(), 4u);
  EXPECT_GT(layer.m_spSkinStrip->m_IndexBuffer.m_iCount, 0);
  for (const CVertex_VTCC& v : vertices)
  {
    EXPECT_EQ(v.colour, 0x00000000u);
    EXPECT_EQ(v.colour2, 0x00010000u);
    EXPECT_EQ(v.z, 0.0f);
  }
  EXPECT_EQ(layer.m_iSkinRoot, 0);
}

// Each vertex follows the bones nearest to it; the root is the bone that
// gathers the most weight.
TEST_F(AnimSkinWeights, NearBonesWeighMostAndTheHeaviestIsTheRoot)
{
  CAnimObject2D object;
  // Bone 0 points right from (0, 0) (angle pi/2 from up), bone 1 continues
  // it from its end, bone 2 lies far away with little length.
  object.m_lBones.push_back(MakeBone(-1, -20, 0, 1.5707964f, 20));
  object.m_lBones.push_back(MakeBone(0, 0, -20, 0, 20));
  object.m_lBones.push_back(MakeBone(-1, 500, 500, 0, 1));
  object.ComputeBindPose();
  object.m_lLayers.push_back(MakeSkinnedLayer(0, 0, 40, 4));
  GiveLayerImage(object.m_lLayers[0], 40, 4);
  object.m_lLayers[0].m_iSkinRoot = 2;
  object.ComputeSkinWeights(4);

  const CAnimLayer& layer = object.m_lLayers[0];
  ASSERT_NE(layer.m_spSkinStrip, nullptr);
  std::vector<CVertex_VTCC> vertices = ReadBackSkinVertices(*layer.m_spSkinStrip);
  ASSERT_FALSE(vertices.empty());
  int left = 0, right = 0;
  for (const CVertex_VTCC& v : vertices)
  {
    // Image x 0..40 lies on object x -20..20: bone 0 on the left, bone 1 on the right.
    int b0 = static_cast<int>((v.colour >> 16) & 0xFF);
    if (v.x < 18)
    {
      EXPECT_EQ(b0, 0) << v.x;
      ++left;
    }
    else if (v.x > 22)
    {
      EXPECT_EQ(b0, 1) << v.x;
      ++right;
    }
    EXPECT_EQ((v.colour2 >> 16) & 0xFF, 0u);
    // The far bone never gets a weight byte.
    for (int k = 0; k < 4; ++k)
      EXPECT_NE((v.colour >> (8 * k)) & 0xFF, 2u);
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(right, 0);
  EXPECT_NE(layer.m_iSkinRoot, 2);
}

namespace
{
const std::vector<CVertex_VTCC> kSkinVertices = {
    {0, 0, 0, 0x00000000u, 0x00020000u, 0, 0}, {8, 0, 0, 0x00010000u, 0x00020000u, 1, 0}, {0, 8, 0, 0x00000100u, 0x00028000u, 0, 1}};
const std::vector<uint16_t> kSkinIndices = {0, 1, 2, 2};

std::vector<uint8_t> SkinRecord(int32_t kind, int32_t n, int32_t m, const std::vector<uint16_t>& indices,
                                const std::vector<CVertex_VTCC>& vertices, int cut)
{
  CByteStream stream;
  stream.Write(kind);
  stream.Write(n);
  stream.Write(m);
  if (n > 0)
    stream.Write(indices.data(), static_cast<int>(indices.size() * sizeof(uint16_t)));
  if (m > 0)
    stream.Write(vertices.data(), static_cast<int>(vertices.size() * sizeof(CVertex_VTCC)));
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Cursor() - cut);
}

bool SameVertices(const std::vector<CVertex_VTCC>& a, const std::vector<CVertex_VTCC>& b)
{
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(CVertex_VTCC)) == 0;
}

std::string Written(const CAnimObject2D& object)
{
  CByteStream stream;
  EXPECT_TRUE(object.WriteAnm(stream));
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

class CGpuSkinningSetting
{
public:
  explicit CGpuSkinningSetting(bool on) { SetGpuSkinning(on); }
  ~CGpuSkinningSetting() { SetGpuSkinning(false); }
};
} // namespace

// The record goes to the GPU as it is; bad records are refused without
// reading past the data.
TEST_F(AnimSkinWeights, SkinStripRecordsReadIntoGpuBuffers)
{
  struct CCase
  {
    const char* m_pName;
    int32_t m_iKind, m_iN, m_iM;
    int m_iCut;
    bool m_bResult;
    int32_t m_iIndices, m_iVertices;
    int m_iCursor; // -1: the end
  };
  const CCase cases[] = {
      {"whole", 23, 4, 3, 0, true, 4, 3, -1},
      {"empty", 23, 0, 0, 0, true, 0, 0, -1},
      {"strip kind of images", 2, 4, 3, 0, false, 0, 0, 12},
      {"header cut", 23, 4, 3, 3 * 28 + 8 + 1, false, 0, 0, 0},
      {"vertices cut", 23, 4, 3, 1, false, 4, 0, 20},
      {"huge vertex count", 23, 4, 0x7FFFFFF0, 0, false, 4, 0, 20},
  };
  for (const CCase& c : cases)
  {
    std::vector<uint8_t> bytes = SkinRecord(c.m_iKind, c.m_iN, c.m_iM, kSkinIndices, kSkinVertices, c.m_iCut);
    CByteStream stream(bytes.data(), static_cast<int>(bytes.size()));
    CAnimSkinStrip strip;
    EXPECT_EQ(ReadSkinStrip(stream, strip), c.m_bResult) << c.m_pName;
    EXPECT_EQ(strip.m_IndexBuffer.m_iCount, c.m_iIndices) << c.m_pName;
    EXPECT_EQ(strip.m_VertexBuffer.m_iCount, c.m_iVertices) << c.m_pName;
    EXPECT_EQ(stream.Cursor(), c.m_iCursor < 0 ? static_cast<int>(bytes.size()) : c.m_iCursor) << c.m_pName;
    if (c.m_iVertices == 3)
    {
      EXPECT_TRUE(SameVertices(ReadBackSkinVertices(strip), kSkinVertices));
      EXPECT_EQ(strip.ReadBackIndices(), kSkinIndices);
    }
  }
}

// Loading puts the mesh where the setting draws it from; saving takes it
// from whichever form holds it, so both settings give the same file.
TEST_F(AnimSkinWeights, AnmKeepsTheSkinnedMeshInBothSettings)
{
  CAnimObject2D source;
  source.m_lBones.push_back(MakeBone(-1, 0, 0, 0, 10));
  source.m_lBones.push_back(MakeBone(0, 0, -10, 0, 10));
  source.ComputeBindPose();
  source.m_lLayers.push_back(MakeSkinnedLayer(1, 2, 8, 8));
  source.m_lLayers.push_back(MakeSkinnedLayer(1, 2, 8, 8));
  source.m_lLayers[0].m_iSkinRoot = 1;
  source.m_lLayers[0].m_SkinMesh.m_lVertices = kSkinVertices;
  source.m_lLayers[0].m_SkinMesh.m_lIndices = kSkinIndices;
  std::string file = Written(source);

  for (bool gpu : {true, false})
  {
    CGpuSkinningSetting setting(gpu);
    CByteStream in(reinterpret_cast<const uint8_t*>(file.data()), static_cast<int>(file.size()));
    CAnimObject2D loaded;
    ASSERT_TRUE(loaded.ReadAnm(in)) << gpu;
    const CAnimLayer& layer = loaded.m_lLayers[0];
    EXPECT_EQ(layer.m_iSkinRoot, 1);
    if (gpu)
    {
      ASSERT_NE(layer.m_spSkinStrip, nullptr);
      EXPECT_TRUE(layer.m_SkinMesh.m_lIndices.empty());
      EXPECT_TRUE(SameVertices(ReadBackSkinVertices(*layer.m_spSkinStrip), kSkinVertices));
      EXPECT_EQ(layer.m_spSkinStrip->ReadBackIndices(), kSkinIndices);
    }
    else
    {
      EXPECT_EQ(layer.m_spSkinStrip, nullptr);
      EXPECT_TRUE(SameVertices(layer.m_SkinMesh.m_lVertices, kSkinVertices));
      EXPECT_EQ(layer.m_SkinMesh.m_lIndices, kSkinIndices);
    }
    // The empty second layer stays empty in either form.
    EXPECT_TRUE(loaded.m_lLayers[1].m_SkinMesh.m_lIndices.empty());
    EXPECT_EQ(Written(loaded), file) << gpu;
  }
}
