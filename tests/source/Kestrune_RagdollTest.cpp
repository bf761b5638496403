/*
 * Tests the path from a level of circles and constraints to a posed ragdoll. BuildFromLevel turns
 * a loaded level into a description, which is encoded to a binary cache and read back, or handed
 * to CreateRagdoll to make Box2D bodies and joints; PoseBones then carries the bodies' positions
 * and turns back to the animation's bones. Some tests begin with the sample level, while others
 * write a small description by hand so that the expected numbers can be worked out on paper.
 * Descriptions use pixels and Box2D uses hundredths of them, which explains the factors of 100 and
 * 0.01. The fixture supplies a working folder and resets the shared services and the log around
 * each test.
 */
#include "Kestrune_Ragdoll.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../Vantro/ThreadAllocations.h"
#include "GameStateTestUtil.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Vantro/Extras/2DAnim/AnimImport.h"
#include "tools/lib/AnimeSamples.h"

namespace
{
// The factor BuildFromLevel applies to the sample level's positions, radii and rope slack;
// expected values are written as level numbers times this.
constexpr float kScale = kHeroRagdollScale;

// The hero's main animation from the sample records: bones, actions and
// the bind pose, without pictures.
CAnimObject2D HeroAnim()
{
  // A failed conversion marks the test as failed but still returns the object, so the checks that
  // follow may then report missing bones as well.
  CAnimObject2D object;
  const CAnimeSample main = MakeHeroAnimeSamples().at(0);
  EXPECT_TRUE(ConvertAnimeBoneLayer(object, main.m_Project.m_lBoneLayers.at(0), "data/bo/bo_flexibend/main_flex.anime"));
  return object;
}

// A missing name gives -100 rather than -1, because a description uses -1 for a circle that drives
// no bone; a misspelt name can therefore not match such a circle by accident.
int Bone(const CAnimObject2D& anim, const char* name)
{
  for (size_t i = 0; i < anim.m_lBones.size(); ++i)
    if (anim.m_lBones[i].m_sName == name)
      return static_cast<int>(i);
  return -100;
}

std::shared_ptr<CLevel> LoadLevel(const char* name, const std::string& json)
{
  // The level is written into the test's working folder before it is asked for by name, so the
  // caller needs a CTestWorkingDir alive; in this suite the fixture holds it.
  CTestWorkingDir::Put(std::string("data/levels/") + name + "/level.json", json);
  std::shared_ptr<CLevel> level = GetLevelResource(nullptr, name);
  EXPECT_EQ(level->GetLoadState(), kResourceLoaded) << name;
  return level;
}

std::string SampleLevelJson()
{
  // Read from the source tree and not from the working folder, which starts without the sample
  // data.
  return CTestTempDir::ReadFile(std::string(VANTRO_SOURCE_DIR) + "/data/levels/ragdoll_bo/level.json");
}

ERagdollCacheRead ReadBytes(const std::vector<uint8_t>& bytes, CRagdollDesc& out)
{
  // The copy is needed because fmemopen takes a writable buffer. An empty list stands for a file
  // that could not be opened, so the reader gets a null file. The reader leaves the file open, and
  // closing it stays with the caller.
  std::vector<uint8_t> copy = bytes;
  FILE* file = copy.empty() ? nullptr : fmemopen(copy.data(), copy.size(), "rb");
  const ERagdollCacheRead read = ReadRagdollCache(file, out);
  if (file)
    fclose(file);
  return read;
}

// Overwrites four bytes at a byte offset. The offset is not checked against the size, so the
// caller has to leave room for a whole word; memcpy also allows offsets that are not aligned.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word) { memcpy(bytes.data() + at, &word, sizeof(word)); }

class RagdollTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    // Services are reset before and after each test, and the log is emptied so that searches in it
    // find lines of the running test and not of an earlier one.
    ResetServicesForTest();
    LogTailClear();
  }
  void TearDown() override { ResetServicesForTest(); }

  // As a member it exists before SetUp and outlasts TearDown, so levels and the cache file can be
  // written at any point of a test.
  CTestWorkingDir m_Cwd;
};

TEST_F(RagdollTest, TheSampleLevelIsTheOneOurToolWrites)
{
  // The comparison is of the whole text, so a change to the tool's output and the stored sample
  // level have to go together, down to white space.
  EXPECT_EQ(SampleLevelJson(), BuildHeroRagdollLevelJson());
}

TEST_F(RagdollTest, TheSampleLevelDescribesTheHeroOnHisBones)
{
  const CAnimObject2D anim = HeroAnim();
  std::shared_ptr<CLevel> level = LoadLevel("ragdoll_bo", SampleLevelJson());
  CRagdollDesc desc;
  desc.BuildFromLevel(*level, anim, kScale);

  // An assertion rather than an expectation, since the loop below indexes six entries without a
  // further check.
  ASSERT_EQ(desc.m_lCircles.size(), 6u);
  struct
  {
    const char* m_pBone;
    // An index into the list of circles, not a bone number: 2 is the third row, the circle on
    // "b1", and -1 marks the circle without a parent.
    int32_t m_iParent;
  } const circles[] = {
    {"b13", 2}, // the head's bone b2 drives nothing: the shell, b1's circle, is its parent
    {"b4", 2},  {"b1", -1}, {"b6", 2}, {"b10", 2},
    {"b33", 0}, // through b32 to the head
  };
  for (size_t i = 0; i < 6; ++i)
  {
    EXPECT_EQ(desc.m_lCircles[i].m_iBone, Bone(anim, circles[i].m_pBone)) << i;
    EXPECT_EQ(desc.m_lCircles[i].m_iParent, circles[i].m_iParent) << i;
  }
  EXPECT_EQ(desc.m_iRootCircle, 2);
  // The head: placed at (82, -466), radius 66, density 100 %.
  EXPECT_FLOAT_EQ(desc.m_lCircles[0].m_fX, 82.0f * kScale);
  EXPECT_FLOAT_EQ(desc.m_lCircles[0].m_fY, -466.0f * kScale);
  EXPECT_FLOAT_EQ(desc.m_lCircles[0].m_fRadius, 66.0f * kScale);
  EXPECT_FLOAT_EQ(desc.m_lCircles[0].m_fDensity, 1.0f);

  // Every revolve joins the shell to a limb; its pivot is end A.
  ASSERT_EQ(desc.m_lRevolves.size(), 4u);
  // The circles joined by a revolve: all but the shell itself (2) and circle 5, which hangs on the
  // head by a distance joint instead.
  const int32_t limbs[] = {0, 1, 3, 4};
  for (size_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(desc.m_lRevolves[i].m_iA, 2) << i;
    EXPECT_EQ(desc.m_lRevolves[i].m_iB, limbs[i]) << i;
  }
  // The back leg swings 1.2 around 2 pi - 0.2, taken as -0.2.
  EXPECT_NEAR(desc.m_lRevolves[1].m_fLower, -0.8f, 1e-5f);
  // Half of the swing lies on each side of the middle: -0.2 - 0.6 = -0.8 and -0.2 + 0.6 = 0.4.
  // Without the wrap the middle would be about 6.08 and both limits would lie a full turn away.
  EXPECT_NEAR(desc.m_lRevolves[1].m_fUpper, 0.4f, 1e-5f);
  EXPECT_NEAR(desc.m_lRevolves[0].m_fLower, -0.5f, 1e-5f);
  ASSERT_EQ(desc.m_lDistances.size(), 1u);
  EXPECT_EQ(desc.m_lDistances[0].m_iA, 5);
  EXPECT_EQ(desc.m_lDistances[0].m_iB, 0);
  ASSERT_EQ(desc.m_lMaxLengths.size(), 1u);
  const CRagdollMaxLength& rope = desc.m_lMaxLengths[0];
  EXPECT_EQ(rope.m_iA, 5);
  EXPECT_EQ(rope.m_iB, 2);
  // The ends are stored already scaled, so their distance is divided by the scale to get level
  // units, the slack of 30 is added there, and the sum is scaled again. The result equals the
  // stored distance plus 30 * kScale.
  EXPECT_NEAR(rope.m_fMaxLength, (30.0f + std::hypot(rope.m_fAX - rope.m_fBX, rope.m_fAY - rope.m_fBY) / kScale) * kScale,
              1e-3f);
  EXPECT_TRUE(desc.IsConsistent());

  // Each circle lies on its bone in the bind pose, at 85 drawn pixels per
  // unit: the ragdoll level measures 85 / 0.09 per unit.
  CAnimPose pose;
  // A pose has to hold a state for each bone before ComputeBoneMatrices runs, as the matrices read
  // below are derived from these states.
  for (size_t b = 0; b < anim.m_lBones.size(); ++b)
    pose.m_aBoneStates[b] = anim.m_lBones[b].m_Rest;
  anim.ComputeBoneMatrices(pose);
  const CRagdollCircle& shell = desc.m_lCircles[2];
  const CMatrix3& b1 = pose.m_aBoneMatrices[shell.m_iBone];
  // Row 2 of a bone matrix holds its origin. The tolerance of 0.002 units is about 0.17 pixels at
  // 85 pixels per unit.
  EXPECT_NEAR(shell.m_fX / 85.0f, b1.m_af[2][0], 0.002f);
  EXPECT_NEAR(shell.m_fY / 85.0f, b1.m_af[2][1], 0.002f);
}

TEST_F(RagdollTest, TheCacheReadsBackAsTheDescriptionItWasWrittenFrom)
{
  const CAnimObject2D anim = HeroAnim();
  std::shared_ptr<CLevel> level = LoadLevel("ragdoll_bo", SampleLevelJson());
  CRagdollDesc built;
  built.BuildFromLevel(*level, anim, kScale);
  // Writes to kRagdollCachePath inside the fixture's working folder; the raw bytes are checked
  // first and the same file is then read through the reader.
  ASSERT_TRUE(WriteRagdollCache(built));

  CByteArray bytes;
  ASSERT_TRUE(FileReadAll(kRagdollCachePath, bytes));
  uint32_t version = 0;
  memcpy(&version, bytes.Data(), sizeof(version));
  EXPECT_EQ(version, 1u);
  // Version, then circles, ropes, distances and revolves, each list led by its count, then the
  // root: 4 + 4 + 144 + 4 + 28 + 4 + 24 + 4 + 96 + 4 = 316 bytes. A new field in a record changes
  // this sum, and a cache of the older layout then needs another version number to be told apart.
  EXPECT_EQ(bytes.Size(), 4 + 4 + 6 * 24 + 4 + 28 + 4 + 24 + 4 + 4 * 24 + 4);

  char path[256];
  // fopen knows nothing of the game's own paths, so the path is mapped to a real one first.
  FileMapPath(path, kRagdollCachePath);
  FILE* file = fopen(path, "rb");
  ASSERT_NE(file, nullptr);
  CRagdollDesc read;
  EXPECT_EQ(ReadRagdollCache(file, read), RagdollCache_Read);
  fclose(file);
  EXPECT_TRUE(read == built);
}

TEST_F(RagdollTest, ACacheThatDoesNotHoldWhatItCountsIsRefusedAndLeavesNothing)
{
  CRagdollDesc desc;
  // The fields are x, y, radius, density, bone and parent circle. Two circles are the least that
  // lets a revolve and a parent name a valid circle other than the first.
  desc.m_lCircles = {CRagdollCircle{0, 0, 4, 1, 0, -1}, CRagdollCircle{10, 0, 4, 1, 1, 0}};
  desc.m_lRevolves = {CRagdollRevolve{0, 1, 5, 0, -0.5f, 0.5f}};
  const std::vector<uint8_t> good = EncodeRagdollCache(desc);
  // Offsets: version 0, circle count 4, circles 8..55, rope count 56,
  // distance count 60, revolve count 64, revolve 68..91, root 92.
  ASSERT_EQ(good.size(), 96u);
  CRagdollDesc read;
  // The unchanged bytes have to be accepted first; otherwise the refusals below could come from
  // something other than the single change made in each case.
  ASSERT_EQ(ReadBytes(good, read), RagdollCache_Read);
  EXPECT_TRUE(read == desc);

  struct
  {
    const char* m_pWhat;
    // Empty stands for a missing file, see ReadBytes.
    std::vector<uint8_t> m_lBytes;
    ERagdollCacheRead m_eRead;
    // A text the log must contain; an empty one means that the log is not checked for that case.
    const char* m_pLog;
  } cases[] = {
    {"no file", {}, RagdollCache_Missing, ""},
    {"version 2", good, RagdollCache_OtherVersion, ""},
    {"cut in the version", {1, 0}, RagdollCache_Damaged, "Only read 2 of 4 bytes"},
    {"cut in the circles", std::vector<uint8_t>(good.begin(), good.begin() + 40), RagdollCache_Damaged, "Only read "},
    {"cut before the root", std::vector<uint8_t>(good.begin(), good.begin() + 92), RagdollCache_Damaged,
     "Only read 0 of 4 bytes"},
    {"a count beyond the file", good, RagdollCache_Damaged, "Only read "},
    {"a negative count", good, RagdollCache_Damaged, ""},
    {"a revolve of a circle that is not there", good, RagdollCache_Damaged, ""},
    {"a root outside", good, RagdollCache_Damaged, ""},
    {"a parent outside", good, RagdollCache_Damaged, ""},
    {"limits the wrong way round", good, RagdollCache_Damaged, ""},
    {"a radius of nothing", good, RagdollCache_Damaged, ""},
  };
  // The patches address the cases by index, so a case added or moved in the list above needs the
  // numbers here to be adjusted.
  PutWord(cases[1].m_lBytes, 0, 2);
  // The rope count becomes 2147483632, still positive as a signed number, while 36 bytes follow
  // it: the reader has to notice this without first making room for that many ropes.
  PutWord(cases[5].m_lBytes, 56, 0x7FFFFFF0u);
  // The revolve count with its top bit set reads as -2147483647.
  PutWord(cases[6].m_lBytes, 64, 0x80000001u);
  // Offset 72 is the second field of the revolve at 68, its circle B. With two circles the valid
  // indices are 0 and 1, so 2 is the first one outside.
  PutWord(cases[7].m_lBytes, 72, 2);
  PutWord(cases[8].m_lBytes, 92, 2);
  // The second circle starts at 8 + 24 = 32, and its parent is the last of six four-byte fields,
  // 20 bytes further on.
  PutWord(cases[9].m_lBytes, 8 + 24 + 20, 7);
  const float wrong = 1.0f;
  // The lower limit sits 16 bytes into the revolve; 1.0 puts it above the upper limit of 0.5.
  memcpy(cases[10].m_lBytes.data() + 68 + 16, &wrong, sizeof(wrong));
  const float nothing = 0.0f;
  memcpy(cases[11].m_lBytes.data() + 8 + 8, &nothing, sizeof(nothing));
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    LogTailClear();
    // The target starts out filled, so the checks below also show that a refused read clears what
    // was there before and does not merely add nothing.
    CRagdollDesc out = desc;
    EXPECT_EQ(ReadBytes(c.m_lBytes, out), c.m_eRead);
    EXPECT_TRUE(out.m_lCircles.empty() && out.m_lMaxLengths.empty() && out.m_lDistances.empty() &&
                out.m_lRevolves.empty() && out.m_iRootCircle == 0);
    // An empty list could still own storage, so capacity is checked too: it proves that the old
    // storage was dropped and that no room was reserved for a false count.
    EXPECT_EQ(out.m_lCircles.capacity(), 0u) << "nothing sized for what the file does not hold";
    if (*c.m_pLog)
    {
      EXPECT_NE(LogTail().find(c.m_pLog), std::string::npos) << LogTail();
    }
  }
}

// A chain of three bones: root, one driven through its undriven parent,
// and one below that; each body moved and turned its own way.
TEST_F(RagdollTest, TheBonesFollowTheirBodiesDownAChainAndMirrored)
{
  CAnimObject2D anim;
  // "mid" gets no circle below: bones 0, 2 and 3 are driven, so "upper" has to reach its place
  // through a parent that no body moves.
  const char* names[] = {"root", "mid", "upper", "tip"};
  const int32_t parents[] = {-1, 0, 1, 2};
  for (int i = 0; i < 4; ++i)
  {
    CAnimBone bone;
    bone.m_sName = names[i];
    bone.m_iParent = parents[i];
    bone.m_Rest = CAnimBoneState{i == 0 ? 0.0f : 0.0f, i == 0 ? 0.0f : -1.0f, i == 2 ? 0.3f : 0.0f, 1.0f, 0};
    anim.m_lBones.push_back(bone);
  }
  CAnimPose rest;
  for (int b = 0; b < 4; ++b)
    rest.m_aBoneStates[b] = anim.m_lBones[b].m_Rest;
  anim.ComputeBoneMatrices(rest);

  for (bool flipped : {false, true})
  {
    SCOPED_TRACE(flipped ? "mirrored" : "facing right");
    // Pixels per animation unit. A value other than 1 makes a forgotten or doubled conversion show
    // up in the expected positions.
    constexpr float k = 20.0f;
    // Circles on the bone origins of "root", "upper" and "tip", in pixels.
    CRagdollDesc desc;
    const int driven[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i)
    {
      const CMatrix3& m = rest.m_aBoneMatrices[driven[i]];
      // Each circle takes the one before it as its parent, and the first gets -1 and is the root.
      desc.m_lCircles.push_back(CRagdollCircle{m.m_af[2][0] * k, m.m_af[2][1] * k, 3.0f, 1.0f, driven[i], i - 1});
    }
    // Without gravity, and with no step taken, the bodies stay exactly where SetTransform puts
    // them.
    b2World world(b2Vec2(0.0f, 0.0f));
    CBox2DParams params;
    params.m_iBodyType = 2;
    CRagdoll ragdoll = desc.CreateRagdoll(&world, CVector2{500.0f, 300.0f}, flipped, params);
    ASSERT_EQ(ragdoll.m_lBodies.size(), 3u);
    // The ragdoll's position is added after mirroring: a circle at x lands at 500 + x, or at 500 -
    // x when flipped.
    EXPECT_NEAR(ragdoll.m_lBodies[1]->GetPosition().x * 100.0f, 500.0f + (flipped ? -1.0f : 1.0f) * desc.m_lCircles[1].m_fX,
                1e-3f);
    // Each body moved and turned about its centre.
    const CVector2 moves[] = {{7.0f, -3.0f}, {-12.0f, 5.0f}, {4.0f, 9.0f}};
    const float turns[] = {0.4f, -0.7f, 1.1f};
    for (int i = 0; i < 3; ++i)
    {
      b2Body* body = ragdoll.m_lBodies[i];
      body->SetTransform(body->GetPosition() + b2Vec2(moves[i].x * 0.01f, moves[i].y * 0.01f), turns[i]);
    }
    CAnimPose pose = rest;
    CVector2 root;
    // Fills the pose's bone matrices and gives the root body's position in pixels separately, so
    // the bones themselves are relative to the root body.
    ASSERT_TRUE(ragdoll.PoseBones(desc, anim, pose, k, root));
    const b2Vec2 rootBody = ragdoll.m_lBodies[0]->GetPosition();
    EXPECT_NEAR(root.x, rootBody.x * 100.0f, 1e-3f);
    for (int i = 0; i < 3; ++i)
    {
      // The bone's origin goes where its body is, seen from the root body,
      // in the animation's units (x mirrored with the drawing), turned as
      // its body (the other way when mirrored).
      const b2Vec2 p = ragdoll.m_lBodies[i]->GetPosition();
      const float sign = flipped ? -1.0f : 1.0f;
      const CMatrix3& m = pose.m_aBoneMatrices[driven[i]];
      // For example, body 1 is moved by -12 pixels and the root by 7, so it shifts -19 pixels
      // against the root, which is 0.95 units at 20 pixels per unit, with the sign turned when
      // mirrored.
      EXPECT_NEAR(m.m_af[2][0], sign * (p.x - rootBody.x) * 100.0f / k, 1e-3f) << i;
      EXPECT_NEAR(m.m_af[2][1], (p.y - rootBody.y) * 100.0f / k, 1e-3f) << i;
      const float restAngle = std::atan2(rest.m_aBoneMatrices[driven[i]].m_af[0][1], rest.m_aBoneMatrices[driven[i]].m_af[0][0]);
      const float angle = std::atan2(m.m_af[0][1], m.m_af[0][0]);
      // atan2 jumps by a full turn at its ends, so the difference is brought into the range of
      // plus or minus pi before it is compared with 0.
      EXPECT_NEAR(std::remainder(angle - restAngle - sign * turns[i], 6.2831853f), 0.0f, 1e-4f) << i;
    }
  }
}

TEST_F(RagdollTest, CreatingMirrorsBodiesAndLimitsAndSkipsRecordsWithoutTheirCircles)
{
  CRagdollDesc desc;
  desc.m_lCircles = {CRagdollCircle{0, 0, 4, 2, -1, -1}, CRagdollCircle{20, 5, 3, 1, -1, -1}};
  // One revolve with limits, one with both limits 0, and one whose circle B is -1. The ropes and
  // distances below likewise pair a valid record with one naming a circle that is not there, -1 or
  // 9 of two.
  desc.m_lRevolves = {CRagdollRevolve{0, 1, 10, 2, -0.2f, 0.6f}, CRagdollRevolve{0, 1, 10, 2, 0.0f, 0.0f},
                      CRagdollRevolve{0, -1, 10, 2, -0.2f, 0.6f}};
  desc.m_lMaxLengths = {CRagdollMaxLength{0, 1, 0, 0, 20, 5, 40}, CRagdollMaxLength{-1, 1, 0, 0, 20, 5, 40}};
  desc.m_lDistances = {CRagdollDistance{1, 0, 20, 5, 0, 0}, CRagdollDistance{1, 9, 20, 5, 0, 0}};
  struct
  {
    bool m_bFlipped;
    float m_fX;
    float m_fLower;
    // Mirroring swaps the limits as well as their signs: -0.2 to 0.6 becomes -0.6 to 0.2. The
    // second circle, 20 to the right of the position 100, comes to lie at 80.
    float m_fUpper;
  } const cases[] = {{false, 120.0f, -0.2f, 0.6f}, {true, 80.0f, -0.6f, 0.2f}};
  for (const auto& c : cases)
  {
    b2World world(b2Vec2(0.0f, 10.0f));
    CBox2DParams params;
    params.m_iBodyType = 2;
    params.m_fFriction = 0.5f;
    CRagdoll ragdoll = desc.CreateRagdoll(&world, CVector2{100.0f, 50.0f}, c.m_bFlipped, params);
    ASSERT_EQ(ragdoll.m_lBodies.size(), 2u);
    EXPECT_NEAR(ragdoll.m_lBodies[1]->GetPosition().x * 100.0f, c.m_fX, 1e-3f);
    EXPECT_NEAR(ragdoll.m_lBodies[1]->GetPosition().y * 100.0f, 55.0f, 1e-3f);
    EXPECT_TRUE(ragdoll.m_lBodies[1]->IsBullet());
    EXPECT_FALSE(ragdoll.m_lBodies[1]->IsSleepingAllowed());
    EXPECT_NEAR(ragdoll.m_lBodies[0]->GetFixtureList()->GetDensity(), 2.0f, 1e-6f);
    // The list keeps one entry for each revolve record, null where no joint was made, so an index
    // in the description also fits the ragdoll's list.
    ASSERT_EQ(ragdoll.m_lRevolutes.size(), 3u);
    ASSERT_NE(ragdoll.m_lRevolutes[0], nullptr);
    EXPECT_TRUE(ragdoll.m_lRevolutes[0]->IsLimitEnabled());
    EXPECT_NEAR(ragdoll.m_lRevolutes[0]->GetLowerLimit(), c.m_fLower, 1e-6f);
    EXPECT_NEAR(ragdoll.m_lRevolutes[0]->GetUpperLimit(), c.m_fUpper, 1e-6f);
    EXPECT_FALSE(ragdoll.m_lRevolutes[1]->IsLimitEnabled()) << "both limits 0: free";
    EXPECT_EQ(ragdoll.m_lRevolutes[2], nullptr) << "a record without its circle makes no joint";
    // Two revolutes, one rope and one distance joint were made.
    EXPECT_EQ(world.GetJointCount(), 4);
    for (b2Joint* joint = world.GetJointList(); joint; joint = joint->GetNext())
      EXPECT_FALSE(joint->GetCollideConnected());
    b2Filter grouped;
    // A group index is set first because SetFilterData replaces the whole filter;
    // SetCollisionFilter has to carry this value over while changing the two bit masks.
    grouped.groupIndex = -3;
    ragdoll.m_lBodies[0]->GetFixtureList()->SetFilterData(grouped);
    ragdoll.SetCollisionFilter(0x0400, 0xA304);
    const b2Filter filter = ragdoll.m_lBodies[0]->GetFixtureList()->GetFilterData();
    EXPECT_EQ(filter.categoryBits, 0x0400);
    EXPECT_EQ(filter.maskBits, 0xA304);
    EXPECT_EQ(filter.groupIndex, -3) << "the group index stays";
  }
}

// The hang makes its ragdoll again each time: into the same ragdoll, whose
// lists then hold only the new bodies and joints, mirrored as asked, and
// whose kept storage takes nothing more from the heap.
TEST_F(RagdollTest, MadeAgainIntoTheSameRagdollItHoldsOnlyTheNewBodiesAndTakesNothingFromTheHeap)
{
  CRagdollDesc desc;
  desc.m_lCircles = {CRagdollCircle{0, 0, 4, 2, -1, -1}, CRagdollCircle{20, 5, 3, 1, -1, -1}};
  desc.m_lRevolves = {CRagdollRevolve{0, 1, 10, 2, -0.2f, 0.6f}, CRagdollRevolve{0, -1, 10, 2, 0.0f, 0.0f}};
  CBox2DParams params;
  params.m_iBodyType = 2;
  CRagdoll ragdoll;
  // Reserving comes before the counting starts: this is the one place where the ragdoll's lists
  // may take storage.
  desc.Reserve(ragdoll);
  // One world per round, all made before counting starts. The bodies of an earlier round stay in
  // their own world, so GetWorld below tells new bodies from left-over ones.
  b2World first(b2Vec2(0.0f, 10.0f)), second(b2Vec2(0.0f, 10.0f)), third(b2Vec2(0.0f, 10.0f));
  struct
  {
    b2World* m_pWorld;
    bool m_bFlipped;
    float m_fX;
  } const cases[] = {{&first, false, 120.0f}, {&second, true, 80.0f}, {&third, false, 120.0f}};
  StartCountingAllocations();
  for (const auto& c : cases)
  {
    desc.CreateRagdoll(c.m_pWorld, CVector2{100.0f, 50.0f}, c.m_bFlipped, params, ragdoll);
    ASSERT_EQ(ragdoll.m_lBodies.size(), 2u);
    ASSERT_EQ(ragdoll.m_lRevolutes.size(), 2u);
    EXPECT_EQ(ragdoll.m_lBodies[1]->GetWorld(), c.m_pWorld);
    EXPECT_EQ(ragdoll.m_bFlipped, c.m_bFlipped);
    EXPECT_NEAR(ragdoll.m_lBodies[1]->GetPosition().x * 100.0f, c.m_fX, 1e-3f);
    EXPECT_EQ(ragdoll.m_lRevolutes[1], nullptr);
  }
  const size_t allocations = StopCountingAllocations();
  // The count means something only where the counting hook is active; elsewhere the rest of the
  // test still applies.
  if (AllocationCountingWorks())
  {
    EXPECT_EQ(allocations, 0u) << DescribeCountedAllocations();
  }
  desc.CreateRagdoll(nullptr, CVector2{}, false, params, ragdoll);
  EXPECT_TRUE(ragdoll.m_lBodies.empty()) << "without a world it holds nothing";
}

TEST_F(RagdollTest, ConstraintsJoinTheSystemsAtTheirEndsOrTheWorld)
{
  // Two circles and one not spawned; a rope from the first to the second,
  // one from open ground to the second, one between two empty points, and
  // a revolve from the unspawned circle to open ground.
  const char* json = R"({"objects":[
    {"type":"circle_dynamics","id":1,"pos":"0,0","radius":20},
    {"type":"circle_dynamics","id":2,"pos":"100,0","radius":20,"density":50},
    {"type":"circle_dynamics","id":6,"pos":"0,300","radius":20,"spawned":false},
    {"type":"dynamics_constraint_max_length","id":10,"pos":"50,0","size":"50,8","relax_length":50},
    {"type":"dynamics_constraint_max_length","id":11,"pos":"100,60","size":"45,8","angle":1570796},
    {"type":"dynamics_constraint_max_length","id":12,"pos":"150,-300","size":"20,8"},
    {"type":"dynamics_constraint_revolve","id":13,"pos":"0,250","size":"50,8","angle":1570796}
  ]})";
  // The first number of a constraint's size is the distance from its middle to each end: rope 10
  // at x 50 reaches from 0 to 100, the centres of circles 1 and 2. The angle is in millionths of a
  // radian, so 1570796 is a quarter turn: rope 11 runs from (100, 105) to (100, 15), and the
  // latter lies inside circle 2.
  std::shared_ptr<CLevel> level = LoadLevel("constraints", json);
  auto circle = [&](int32_t id) { return dynamic_cast<CObject_Dynamics_Circle*>(level->FindById(id, false)); };
  auto constraint = [&](int32_t id) { return dynamic_cast<CObject_Dynamics_ConstraintBase*>(level->FindById(id, false)); };
  ASSERT_NE(circle(1), nullptr);
  ASSERT_NE(circle(1)->GetSystemBody(), nullptr);
  EXPECT_EQ(GetBodyObject(circle(1)->GetSystemBody()), circle(1)->GetSpawnedSystem()) << "the spawned system owns it";
  EXPECT_EQ(circle(1)->GetSystemBody()->GetType(), b2_dynamicBody);
  EXPECT_NEAR(circle(2)->GetSystemBody()->GetFixtureList()->GetDensity(), 0.5f, 1e-6f);
  EXPECT_EQ(circle(6)->GetSystemBody(), nullptr) << "not spawned at set-up";

  // End A (ahead along the angle) on circle 2, end B on circle 1.
  ASSERT_EQ(constraint(10)->m_lJoints.size(), 1u);
  b2Joint* rope = constraint(10)->m_lJoints[0];
  EXPECT_EQ(rope->GetBodyA(), circle(2)->GetSystemBody());
  EXPECT_EQ(rope->GetBodyB(), circle(1)->GetSystemBody());
  // The ends are 100 pixels apart and relax_length adds 50, giving 150 pixels or 1.5 Box2D units.
  EXPECT_NEAR(static_cast<b2DistanceJoint*>(rope)->GetMaxLength(), 1.5f, 1e-5f) << "the line plus its slack";
  EXPECT_FALSE(rope->GetCollideConnected());
  EXPECT_EQ(constraint(10)->m_pEndBody, nullptr);

  // From open ground below circle 2 (end A) up into it (end B).
  ASSERT_EQ(constraint(11)->m_lJoints.size(), 1u);
  b2Body* ground = constraint(11)->m_pEndBody;
  ASSERT_NE(ground, nullptr);
  EXPECT_EQ(ground->GetType(), b2_staticBody);
  EXPECT_EQ(ground->GetFixtureList()->GetFilterData().maskBits, 0) << "the world end touches nothing";
  EXPECT_EQ(constraint(11)->m_lJoints[0]->GetBodyA(), ground);
  EXPECT_TRUE(constraint(12)->m_lJoints.empty()) << "no system at either end";
  EXPECT_TRUE(constraint(13)->m_lJoints.empty()) << "an unspawned circle has no system";

  // The builder takes only joints between the circles' systems.
  CAnimObject2D anim;
  CRagdollDesc desc;
  // The animation has no bones, so circles get -1 as their bone, and the scale of 1 keeps the
  // numbers in level pixels.
  desc.BuildFromLevel(*level, anim, 1.0f);
  // The circle that was not spawned is described too, although it has no body; the description
  // lists the level's circles, whereas joints are taken from what really exists.
  EXPECT_EQ(desc.m_lCircles.size(), 3u);
  ASSERT_EQ(desc.m_lMaxLengths.size(), 1u) << "the rope to the ground has a body of no object";
  // Indices follow the order of the circles in the level: 1 is the object with id 2, and 0 the
  // object with id 1.
  EXPECT_EQ(desc.m_lMaxLengths[0].m_iA, 1);
  EXPECT_EQ(desc.m_lMaxLengths[0].m_iB, 0);
  EXPECT_FLOAT_EQ(desc.m_lMaxLengths[0].m_fMaxLength, 150.0f);
  EXPECT_FLOAT_EQ(desc.m_lCircles[1].m_fDensity, 0.5f);
  EXPECT_EQ(desc.m_lCircles[0].m_iBone, -1);
}
} // namespace
