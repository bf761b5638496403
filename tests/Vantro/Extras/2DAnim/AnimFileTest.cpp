/*
 * Checks how CAnimObject2D writes and reads .anm data. Valid files come from MakeRichObject
 * through WriteAnm or SaveAnm; damaged ones are built field by field with the Put helpers, which
 * have to follow the order of the format: header, bones, layers, actions. Tests that touch files
 * create a CTestWorkingDir before using a path. A load that fails must return false, keep the path
 * as the object's name and leave its lists empty, even if they were filled before.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../../TestLog.h"
#include "../../TestCwd.h"
#include "../PackedImage/PolygonPackedTestUtil.h"
#include "Vantro/Arrays.h"
#include "Vantro/Extras/2DAnim/AnimObject2D.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Takes the bytes from the start up to the cursor, so call it right after writing; a rewound
// stream would give an empty string.
std::string Bytes(const CByteStream& stream)
{
  return std::string(reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.Cursor()));
}

// EXPECT_TRUE records a failure without returning, so a refused object still yields whatever bytes
// the stream holds.
std::string Written(const CAnimObject2D& object)
{
  CByteStream stream;
  EXPECT_TRUE(object.WriteAnm(stream));
  return Bytes(stream);
}

// Two bones, a rigid, a plain and a skinned layer, two actions with every
// channel kind and markers.
CAnimObject2D MakeRichObject()
{
  CAnimObject2D object;
  object.m_RestBounds = {-1.0f, -2.0f, 3.0f, 4.0f};
  object.m_AnimBounds = {-10.0f, -20.0f, 30.0f, 40.0f};
  for (int b = 0; b < 2; ++b)
  {
    CAnimBone bone;
    bone.m_sName = b ? "arm" : "body";
    // The body gets -1, no parent, and the arm gets 0, the body.
    bone.m_iParent = b - 1;
    bone.m_fLength = 12.5f + static_cast<float>(b);
    bone.m_fStrength = 0.75f;
    bone.m_uImportFlag = 1;
    bone.m_Offset = {1.5f, -2.5f};
    bone.m_Rest = {3.0f, -4.0f, 0.25f * static_cast<float>(b), 1.25f, static_cast<uint8_t>(b)};
    object.m_lBones.push_back(bone);
  }
  object.ComputeBindPose();
  // One layer for each kind of attachment: rigid on bone 1, free, and skinned. Only the free one
  // starts hidden, and only the skinned one gets skin root 1 and a mesh.
  const int32_t parents[] = {1, kAnimNoBone, kAnimSkinned};
  for (int32_t parent : parents)
  {
    CAnimLayer layer;
    layer.m_sName = "layer" + std::to_string(object.m_lLayers.size());
    layer.m_sImagePath = "anim/hero/" + layer.m_sName;
    layer.m_fWidth = 64.0f;
    layer.m_fHeight = 32.0f;
    layer.m_iParentBone = parent;
    layer.m_Rest = {5.0f, 6.0f, 0.5f};
    layer.m_fScaleX = 1.5f;
    layer.m_fScaleY = 0.5f;
    layer.m_uVisible = parent != kAnimNoBone;
    layer.m_iSkinRoot = parent == kAnimSkinned ? 1 : 0;
    object.m_lLayers.push_back(std::move(layer));
  }
  CAnimSkinMesh& mesh = object.m_lLayers[2].m_SkinMesh;
  mesh.m_lVertices = {{0, 0, 0, 0x00000001u, 0x02FF0000u, 0, 0}, {64, 0, 0, 0x00000100u, 0x02000000u, 1, 0}, {0, 32, 0, 0, 0x02, 0, 1}};
  mesh.m_lIndices = {0, 1, 2, 2};

  CAnimAction walk;
  walk.m_sName = "walk";
  walk.m_iLength = 24;
  // The outer list runs by bone or layer index, the inner one by key. Empty inner lists keep the
  // indexes in step for bones without keys.
  walk.m_lBonePosition = {{{0, 1.0f, 2.0f}, {12, 3.0f, 4.0f}}, {}};
  walk.m_lBoneAngle = {{}, {{6, 0.5f}}};
  walk.m_lBoneScale = {{{3, 2.0f}}, {{4, 0.5f}, {8, 1.0f}}};
  walk.m_lBoneLock = {{{2, 1, {}}}, {}};
  walk.m_lLayerScale = {{}, {{1, 2.0f, 3.0f}}, {}};
  walk.m_lLayerVisible = {{{0, 0, {}}, {5, 1, {}}}, {}, {}};
  walk.m_lMarkers = {{3, "step"}, {15, "step"}};
  object.m_lActions.push_back(walk);
  CAnimAction idle;
  idle.m_sName = "idle";
  object.m_lActions.push_back(idle);
  return object;
}

void PutHeader(CByteStream& s)
{
  // Version 23 and eight zero floats for the two bounds make 36 bytes before the bone count.
  s.Write(int32_t(23));
  const float bounds[8] = {};
  s.Write(bounds);
}

void PutZeros(CByteStream& s, int count)
{
  // A zero int32 is an empty count, so one call can stand for several: 8 bytes mean no bones and
  // no layers.
  std::string zeros(static_cast<size_t>(count), '\0');
  s.Write(zeros.data(), count);
}

// A layer record up to its parent code; the caller adds the rest.
void PutLayerStart(CByteStream& s, int32_t parent)
{
  // Both strings are empty, and after the fixed fields a skinned layer goes on with its strip
  // header and then the skin root.
  s.WriteString("");
  s.WriteString("");
  PutZeros(s, 8);
  s.Write(parent);
  PutZeros(s, 24);
}

// An action record with empty channels, from its name to the marker count.
void PutActionStart(CByteStream& s)
{
  // The caller goes on with the list counts of the six channels, 24 zero bytes if all are empty,
  // and then the marker count.
  s.WriteString("a");
  s.Write(int32_t(10));
}
} // namespace

TEST(AnimFileTest, EmptyObjectIs48Bytes)
{
  CTestWorkingDir dir;
  CAnimObject2D object;
  object.m_RestBounds = {1.0f, 2.0f, 3.0f, 4.0f};
  object.m_AnimBounds = {5.0f, 6.0f, 7.0f, 8.0f};
  ASSERT_TRUE(FileCreateDirectories("processed/anim/"));
  ASSERT_TRUE(object.SaveAnm("processed/anim/empty.anm"));
  std::string bytes = CTestWorkingDir::Get("processed/anim/empty.anm");
  // 4 bytes of version, 32 of bounds and three zero counts of 4 bytes each.
  ASSERT_EQ(bytes.size(), 48u);
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x17\0\0\0", 4));

  CAnimObject2D loaded;
  // Bones from before the load have to be gone afterwards, although the file itself holds none.
  loaded.m_lBones.resize(3);
  ASSERT_TRUE(loaded.LoadAnm("processed/anim/empty.anm"));
  EXPECT_EQ(loaded.m_sName, "processed/anim/empty.anm");
  EXPECT_TRUE(loaded.m_lBones.empty() && loaded.m_lLayers.empty() && loaded.m_lActions.empty());
  EXPECT_EQ(loaded.m_RestBounds.m_fMinY, 2.0f);
  EXPECT_EQ(loaded.m_AnimBounds.m_fMaxY, 8.0f);
}

TEST(AnimFileTest, SaveLoadRoundTrips)
{
  CTestWorkingDir dir;
  CAnimObject2D object = MakeRichObject();
  ASSERT_TRUE(FileCreateDirectories("processed/anim/"));
  ASSERT_TRUE(object.SaveAnm("processed/anim/hero.anm"));

  // The layer images come from their processed files.
  ASSERT_TRUE(TestRendererUp());
  CPackedSettings settings;
  SetFingerprintChecks(false);
  ASSERT_TRUE(FileCreateDirectories("processed/anim/hero/"));
  // LoadAnm finds a picture by the layer's path, with processed/ before it and .psm behind it, so
  // these files must exist before the load.
  for (const CAnimLayer& layer : object.m_lLayers)
  {
    CImage_PolygonPacked image;
    MakePicture(image, 4, 4, {{0, 0, 4, 4, 0xFF00FF00}});
    ASSERT_TRUE(image.BuildQuad());
    ASSERT_TRUE(image.WritePsm(("processed/" + layer.m_sImagePath + ".psm").c_str()));
  }

  CAnimObject2D loaded;
  ASSERT_TRUE(loaded.LoadAnm("processed/anim/hero.anm"));
  // Writing the loaded object again must give the same bytes. That alone would miss two fields
  // swapped in both writer and reader, so single fields are checked below.
  EXPECT_EQ(Written(loaded), CTestWorkingDir::Get("processed/anim/hero.anm"));
  for (const CAnimLayer& layer : loaded.m_lLayers)
  {
    ASSERT_TRUE(layer.m_spImage);
    EXPECT_TRUE(layer.m_spImage->IsCreated());
    EXPECT_EQ(layer.m_spImage->m_iFullSizeWidth, 4);
  }

  ASSERT_EQ(loaded.m_lBones.size(), 2u);
  const CAnimBone& arm = loaded.m_lBones[1];
  EXPECT_EQ(arm.m_sName, "arm");
  EXPECT_EQ(arm.m_iParent, 0);
  EXPECT_EQ(arm.m_fLength, 13.5f);
  EXPECT_EQ(arm.m_uImportFlag, 1);
  EXPECT_EQ(arm.m_Offset.y, -2.5f);
  EXPECT_EQ(arm.m_Rest.m_fAngle, 0.25f);
  EXPECT_EQ(arm.m_Rest.m_uLock, 1);
  EXPECT_EQ(memcmp(&arm.m_InverseRest, &object.m_lBones[1].m_InverseRest, sizeof(CMatrix3)), 0);

  ASSERT_EQ(loaded.m_lLayers.size(), 3u);
  const CAnimLayer& skinned = loaded.m_lLayers[2];
  EXPECT_EQ(skinned.m_sImagePath, "anim/hero/layer2");
  EXPECT_EQ(skinned.m_iParentBone, kAnimSkinned);
  EXPECT_EQ(skinned.m_Rest.angle, 0.5f);
  EXPECT_EQ(skinned.m_fScaleY, 0.5f);
  EXPECT_EQ(skinned.m_iSkinRoot, 1);
  ASSERT_EQ(skinned.m_SkinMesh.m_lVertices.size(), 3u);
  EXPECT_EQ(skinned.m_SkinMesh.m_lVertices[1].colour, 0x00000100u);
  EXPECT_EQ(skinned.m_SkinMesh.m_lIndices, (std::vector<uint16_t>{0, 1, 2, 2}));
  EXPECT_EQ(loaded.m_lLayers[1].m_uVisible, 0);
  EXPECT_TRUE(loaded.m_lLayers[0].m_SkinMesh.m_lVertices.empty());

  ASSERT_EQ(loaded.m_lActions.size(), 2u);
  const CAnimAction& walk = loaded.m_lActions[0];
  EXPECT_EQ(walk.m_iLength, 24);
  ASSERT_EQ(walk.m_lBoneScale.size(), 2u);
  ASSERT_EQ(walk.m_lBoneScale[1].size(), 2u);
  EXPECT_EQ(walk.m_lBoneScale[1][1].m_iFrame, 8);
  EXPECT_EQ(walk.m_lLayerScale[1][0].m_fY, 3.0f);
  EXPECT_EQ(walk.m_lLayerVisible[0][1].m_uValue, 1);
  ASSERT_EQ(walk.m_lMarkers.size(), 2u);
  EXPECT_EQ(walk.m_lMarkers[1].m_iFrame, 15);
  EXPECT_EQ(walk.m_lMarkers[1].m_sName, "step");
  // An empty channel writes list count 0 and stays empty.
  EXPECT_TRUE(loaded.m_lActions[1].m_lBonePosition.empty());
  EXPECT_EQ(loaded.m_lActions[1].m_sName, "idle");
}

TEST(AnimFileTest, WrongVersionOrMissingFileLoadsNothing)
{
  CTestWorkingDir dir;
  CByteStream stream;
  ASSERT_TRUE(MakeRichObject().WriteAnm(stream));
  std::string bytes = Bytes(stream);
  // The first byte is the low byte of the version and turns 23 into 22. The rest stays valid, so
  // only the version can cause the refusal.
  bytes[0] = 22;
  CTestWorkingDir::Put("processed/old.anm", bytes);
  CTestWorkingDir::Put("processed/empty.anm", "");

  for (const char* path : {"processed/old.anm", "processed/empty.anm", "processed/missing.anm"})
  {
    // Starting from a filled object shows that the failed load itself empties the lists.
    CAnimObject2D object = MakeRichObject();
    EXPECT_FALSE(object.LoadAnm(path)) << path;
    EXPECT_EQ(object.m_sName, path);
    EXPECT_TRUE(object.m_lBones.empty() && object.m_lLayers.empty() && object.m_lActions.empty()) << path;
  }
}

TEST(AnimFileTest, BadCountsAreRefusedOnce)
{
  struct
  {
    const char* m_pszName;
    // Writes what follows the header. The lambdas capture nothing, so they convert to this plain
    // function pointer.
    void (*m_pfnBody)(CByteStream&);
  } const cases[] = {
      {"bones above 64", [](CByteStream& s) { s.Write(int32_t(65)); PutZeros(s, 65 * 81 + 8); }},
      {"negative bones", [](CByteStream& s) { s.Write(int32_t(-1)); PutZeros(s, 8); }},
      {"bones past the end", [](CByteStream& s) { s.Write(int32_t(2)); PutZeros(s, 100); }},
      {"layers above 256", [](CByteStream& s) { s.Write(int32_t(0)); s.Write(int32_t(257)); PutZeros(s, 257 * 48 + 4); }},
      {"actions past the end", [](CByteStream& s) { PutZeros(s, 8); s.Write(int32_t(1000000)); PutZeros(s, 40); }},
      {"key lists above 64",
       [](CByteStream& s) {
         // No bones, no layers, then one action whose first channel claims 65 lists.
         PutZeros(s, 8);
         s.Write(int32_t(1));
         PutActionStart(s);
         s.Write(int32_t(65));
         PutZeros(s, 65 * 4 + 24);
       }},
      {"keys past the end",
       [](CByteStream& s) {
         PutZeros(s, 8);
         s.Write(int32_t(1));
         PutActionStart(s);
         s.Write(int32_t(1));
         s.Write(int32_t(100000000));
         PutZeros(s, 40);
       }},
      {"markers past the end",
       [](CByteStream& s) {
         PutZeros(s, 8);
         s.Write(int32_t(1));
         PutActionStart(s);
         PutZeros(s, 24);
         s.Write(int32_t(1000));
         PutZeros(s, 16);
       }},
      {"skin strip past the end",
       [](CByteStream& s) {
         s.Write(int32_t(0));
         s.Write(int32_t(1));
         PutLayerStart(s, kAnimSkinned);
         // Kind 23 is read as a strip, unlike the kind 2 of the next test. The 100000 asks for far
         // more than the 16 bytes that follow.
         const int32_t strip[3] = {23, 4, 100000};
         s.Write(strip);
         PutZeros(s, 16);
       }},
  };
  CTestWorkingDir dir;
  // Rows above a limit are padded in step with their count, so the limit has to refuse them and
  // not a lack of data. Rows past the end claim more than the few bytes behind them can hold.
  for (const auto& c : cases)
  {
    CByteStream stream;
    PutHeader(stream);
    c.m_pfnBody(stream);
    CTestWorkingDir::Put("processed/bad.anm", Bytes(stream));
    CAnimObject2D object = MakeRichObject();
    // Cleared for each row so that the count below covers this load alone; one line is expected
    // however deep in the file the bad count sits.
    LogTailClear();
    EXPECT_FALSE(object.LoadAnm("processed/bad.anm")) << c.m_pszName;
    EXPECT_EQ(CountOccurrences(LogTail(), "Refused animation file 'processed/bad.anm'"), 1) << c.m_pszName;
    EXPECT_EQ(object.m_sName, "processed/bad.anm");
    EXPECT_TRUE(object.m_lBones.empty() && object.m_lLayers.empty() && object.m_lActions.empty()) << c.m_pszName;
  }
}

TEST(AnimFileTest, ShortAndOddDataStillLoads)
{
  CTestWorkingDir dir;
  // Cut before the layer count: the missing counts read as 0.
  CByteStream full;
  ASSERT_TRUE(MakeRichObject().WriteAnm(full));
  CAnimObject2D bonesOnly;
  // The same bones alone give a file that ends in two zero counts, for layers and actions. Its
  // size less 8 is therefore the place in the full file where the layer count begins.
  bonesOnly.m_lBones = MakeRichObject().m_lBones;
  CByteStream cut;
  ASSERT_TRUE(bonesOnly.WriteAnm(cut));
  CTestWorkingDir::Put("processed/cut.anm", Bytes(full).substr(0, static_cast<size_t>(cut.Cursor()) - 8));
  CAnimObject2D object;
  ASSERT_TRUE(object.LoadAnm("processed/cut.anm"));
  EXPECT_EQ(object.m_lBones.size(), 2u);
  EXPECT_TRUE(object.m_lLayers.empty() && object.m_lActions.empty());

  // A negative key count empties its list; a skin strip of another kind is
  // skipped over its header and the skin root follows.
  CByteStream odd;
  PutHeader(odd);
  odd.Write(int32_t(0));
  odd.Write(int32_t(1));
  PutLayerStart(odd, kAnimSkinned);
  const int32_t strip[3] = {2, 0, 0};
  odd.Write(strip);
  odd.Write(int32_t(7));
  odd.Write(int32_t(1));
  PutActionStart(odd);
  odd.Write(int32_t(1));
  // The first channel has one list of -5 keys. The 24 zero bytes after it are the other five
  // channel counts and the marker count.
  odd.Write(int32_t(-5));
  PutZeros(odd, 24);
  // Read without its layer image: the format is what is tested here.
  CByteStream oddIn;
  // Writing leaves the cursor at the end, so the bytes go into a fresh stream that is rewound
  // before ReadAnm.
  oddIn.Write(odd.Data(), static_cast<int>(odd.Cursor()));
  oddIn.SetCursor(0);
  object = CAnimObject2D();
  ASSERT_TRUE(object.ReadAnm(oddIn));
  ASSERT_EQ(object.m_lLayers.size(), 1u);
  EXPECT_EQ(object.m_lLayers[0].m_iSkinRoot, 7);
  EXPECT_TRUE(object.m_lLayers[0].m_SkinMesh.m_lIndices.empty());
  ASSERT_EQ(object.m_lActions.size(), 1u);
  ASSERT_EQ(object.m_lActions[0].m_lBonePosition.size(), 1u);
  EXPECT_TRUE(object.m_lActions[0].m_lBonePosition[0].empty());
}

TEST(AnimFileTest, ObjectsBeyondTheLimitsAreNotWritten)
{
  CAnimObject2D object;
  object.m_lBones.resize(kAnimMaxBones + 1);
  CByteStream stream;
  EXPECT_FALSE(object.WriteAnm(stream));
  // Back within the bone limit, so the second refusal comes from the layer scale lists alone.
  object.m_lBones.resize(1);
  object.m_lActions.emplace_back();
  object.m_lActions[0].m_lLayerScale.resize(kAnimMaxLayers + 1);
  EXPECT_FALSE(object.WriteAnm(stream));
  // Both refusals come before the first byte is written, so the stream holds no partial record.
  EXPECT_EQ(stream.Cursor(), 0);
}
