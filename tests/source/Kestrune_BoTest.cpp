/*
 * Exercises the hero CKestrune_Bo through two fixtures. BoSetupTest writes sample packages into a
 * temporary working directory, runs Setup() and looks at the resolved indices, the ragdoll cache
 * file, the log and the drawn pixels. BoStatesTest skips Setup(): it hands the hero a prepared
 * animation, puts him in a running level with a ball, and drives him by direct calls or by
 * advancing the clocks and then calling Tick(). Both share global game state and services, so each
 * fixture resets them around every test. Results are read from the hero's own members, from a
 * recorder object in the level and from the posted sound events.
 */
#include "Kestrune_Bo.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestFifo.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "HeroTestUtil.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_ResourceHandler.h"
#include "LevelTestUtil.h"
#include "Objects/BallTestFixture.h"
#include "Objects/Kestrune_ObjectGrabPoint.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Resource.h"
#include "tools/lib/AnimeSamples.h"

namespace
{
// The game clock counts in these units, so adding one kOne moves it by one tick;
// GetGameClockFrames() is what the tests use for the same clock in whole ticks.
constexpr int64_t kOne = kAnimTickOne;
using Events = std::vector<uint32_t>;

// ---------------------------------------------------------------------------
// Set-up and resources, on the sample packages and the sample ragdoll level.

class BoSetupTest : public ::testing::Test
{
protected:
  // Object definitions are set up once for the suite, since the tests here read them without
  // changing them.
  static void SetUpTestSuite() { InitObjectDefs(false); }

  // The log is cleared last, so the counts the tests take from LogTail() start after the set-up's
  // own messages.
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    SetFingerprintChecks(true);
    g_Renderer.m_bTexturePacker = false;
    g_Renderer.m_bDeferTextureCompression = false;
    ResetGameStateForTest();
    g_GameServices.m_pResourceHandler = &m_Handler;
    LogTailClear();
  }
  // Runs before the fixture's members are destroyed, while the handler that g_GameServices points
  // at still exists.
  void TearDown() override { ResetServicesForTest(); }

  // The hero's sample content below data/, the main package as given.
  static void PutSamples(const CAnimeSample* main = nullptr)
  {
    // A failed ASSERT returns from this helper and not from the test that called it; the test then
    // goes on and fails at its own checks.
    ASSERT_TRUE(WriteHeroSamples("data"));
    if (main)
    {
      // Written after the standard samples, so a changed main package replaces the one just put
      // there under the same name.
      ASSERT_TRUE(WriteAnimePackage("data/" + main->m_sName + ".anime", BuildAnimeProjectJson(main->m_Project)));
    }
  }
  // Reads the whole ragdoll cache, or gives an empty vector when the file can't be read. The
  // comparisons with a good cache then fail on their own, without a separate check for existence.
  static std::vector<uint8_t> CacheBytes()
  {
    CByteArray bytes;
    if (!FileReadAll(kRagdollCachePath, bytes))
      return {};
    return std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Size());
  }
  // The cache's leading version number, copied with memcpy because the byte buffer promises no
  // alignment. Fewer than four bytes give 0, so an absent or tiny file can't pass for version 1.
  static uint32_t FirstWord(const std::vector<uint8_t>& bytes)
  {
    uint32_t word = 0;
    if (bytes.size() >= 4)
      memcpy(&word, bytes.data(), 4);
    return word;
  }

  // Members are destroyed in reverse order, so the handler and the settings go before the working
  // directory does.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CKestrune_ResourceHandler m_Handler;
};

TEST_F(BoSetupTest, SetupFindsEveryActionLayerAndBoneAndCachesTheRagdoll)
{
  PutSamples();
  CKestrune_Bo bo;
  bo.Setup();
  ASSERT_TRUE(bo.m_spMainAnim);
  EXPECT_EQ(bo.m_spMainAnim->GetLoadState(), kResourceLoaded);
  for (const auto* anim : {bo.m_spSlugVacAnim.get(), bo.m_spGrabShootAnim.get()})
  {
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->GetLoadState(), kResourceLoaded);
  }
  // Indices start at 0, so playing action 4 needs at least five entries, and playing action 5 in
  // the grab shoot needs six.
  EXPECT_GE(bo.m_spSlugVacAnim->m_lActions.size(), 5u) << "the slug vacuum plays actions 1 to 4";
  EXPECT_GE(bo.m_spGrabShootAnim->m_lActions.size(), 6u) << "the grab shoot plays actions 0 to 5";
  for (int i = 0; i < CKestrune_Bo::kActionCount; ++i)
  {
    // ASSERT rather than EXPECT, because the value indexes m_lActions in the next lines and -1
    // stands for an action that was not found.
    ASSERT_GE(bo.m_aiActions[i], 0) << CKestrune_Bo::kActionNames[i];
    EXPECT_EQ(bo.m_spMainAnim->m_lActions[bo.m_aiActions[i]].m_sName, CKestrune_Bo::kActionNames[i]);
    EXPECT_GT(bo.m_spMainAnim->m_lActions[bo.m_aiActions[i]].m_iLength, 1) << "every action moves";
  }
  // Two entries of the action table lead to the same animation action, so code that compares
  // resolved indices can't tell these two apart.
  EXPECT_EQ(bo.m_aiActions[CKestrune_Bo::Action_TelescopeExit], bo.m_aiActions[CKestrune_Bo::Action_ExitDialogue]);
  for (int i = 0; i < CKestrune_Bo::kLayerCount; ++i)
    EXPECT_GE(bo.m_aiLayers[i], 0) << CKestrune_Bo::kLayerNames[i];
  for (int i = 0; i < CKestrune_Bo::kBoneCount; ++i)
    EXPECT_GE(bo.m_aiBones[i], 0) << CKestrune_Bo::kBoneNames[i];
  EXPECT_TRUE(bo.m_spPartyHornFx && bo.m_spSpeedFx && bo.m_spDiveFx && bo.m_spFastDiveFx && bo.m_spSwimRippleFx &&
              bo.m_spSwimSurfaceFx);
  EXPECT_EQ(bo.m_aspWalkDustFx[8]->m_sName, "_general/bo_walk_sulfur");
  ASSERT_TRUE(bo.m_spRopeImage);
  EXPECT_EQ(std::static_pointer_cast<CImageRef>(bo.m_spRopeImage)->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(bo.m_spRopeImage->m_iWidth, 12);

  // The ragdoll came from the level and was cached with version 1.
  EXPECT_EQ(bo.m_RagdollDesc.m_lCircles.size(), 6u);
  EXPECT_EQ(bo.m_RagdollDesc.m_iRootCircle, 2);
  const std::vector<uint8_t> cache = CacheBytes();
  EXPECT_EQ(FirstWord(cache), 1u);
  // Encoding the description in memory must give the file byte for byte, which ties the cached
  // form to what the hero really holds.
  EXPECT_EQ(cache, EncodeRagdollCache(bo.m_RagdollDesc));
  // No bone lookup may have failed silently behind a valid-looking index: the log has to be free
  // of the message as well.
  EXPECT_EQ(CountOccurrences(LogTail(), "No bone named"), 0);
}

TEST_F(BoSetupTest, TheRagdollComesFromItsCacheAndAStaleOrDamagedOneIsWrittenAgain)
{
  PutSamples();
  CKestrune_Bo first;
  first.Setup();
  // These bytes are the reference for the rest of the test: the altered caches are made from them,
  // and each rebuilt cache must equal them.
  const std::vector<uint8_t> good = CacheBytes();
  ASSERT_EQ(FirstWord(good), 1u);

  // A cache of the right version is read as it is, even when it differs
  // from the level.
  std::vector<uint8_t> marked = good;
  const float moved = 1234.0f;
  // The version takes bytes 0 to 3 and a count bytes 4 to 7, so byte 8 starts the first circle
  // with its x. Changing just that value leaves the file valid but different from the level, which
  // shows where the description was read from.
  memcpy(marked.data() + 8, &moved, sizeof(moved));
  ASSERT_TRUE(FileWriteAll(kRagdollCachePath, marked.data(), static_cast<int>(marked.size())));
  {
    // A fresh hero for each attempt, so nothing loaded by an earlier Setup() can stand in for what
    // this one reads.
    CKestrune_Bo bo;
    bo.Setup();
    EXPECT_FLOAT_EQ(bo.m_RagdollDesc.m_lCircles.at(0).m_fX, moved);
    EXPECT_EQ(CacheBytes(), marked) << "a current cache is not rewritten";
  }

  std::vector<uint8_t> version2 = good;
  const uint32_t two = 2;
  memcpy(version2.data(), &two, sizeof(two));
  std::vector<uint8_t> tooMany = good;
  // 268435456 entries, far more than the file has bytes for. The reader has to compare the count
  // with the file's size before it relies on it.
  const uint32_t many = 0x10000000u;
  memcpy(tooMany.data() + 4, &many, sizeof(many));
  // Each row spoils the cache in one way. The last keeps the first 30 bytes, so version and count
  // are still right and only the length gives the damage away: 22 bytes are left after the first
  // 8, too few for six circles.
  struct
  {
    const char* m_pWhat;
    std::vector<uint8_t> m_lBytes;
    bool m_bRemoved;
  } const cases[] = {
    {"deleted", {}, true},
    {"version 2", version2, false},
    {"counts beyond the file", tooMany, false},
    {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30), false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    if (c.m_bRemoved)
      ASSERT_TRUE(FileRemove(kRagdollCachePath));
    else
      ASSERT_TRUE(FileWriteAll(kRagdollCachePath, c.m_lBytes.data(), static_cast<int>(c.m_lBytes.size())));
    CKestrune_Bo bo;
    bo.Setup();
    // The rebuilt description is compared with the one from the first Setup(), which had no cache
    // to read and so took it from the level.
    EXPECT_TRUE(bo.m_RagdollDesc == first.m_RagdollDesc);
    EXPECT_EQ(CacheBytes(), good) << "written again with version 1";
  }
}

// A pipe in the cache's place once held the start before its first frame:
// it is refused without waiting, named, and the ragdoll is built again.
TEST_F(BoSetupTest, APipeInPlaceOfTheRagdollCacheIsRefusedAndTheRagdollBuiltAgain)
{
  PutSamples();
  // No Setup() has run yet in this test's new directory, so the folder for the cache has to be
  // made before the pipe can be put in it.
  ASSERT_TRUE(FileCreateDirectories("processed/"));
  CKestrune_Bo bo;
  {
    // The inner block limits the pipe's life to the Setup() call; the checks below then look at
    // the ordinary file.
    CFifoGuard pipe(kRagdollCachePath);
    ASSERT_TRUE(pipe.Made());
    LogTailClear();
    bo.Setup();
    // Finish() reports whether a reader had been left waiting. False means that Setup() turned the
    // pipe down without blocking on it.
    EXPECT_FALSE(pipe.Finish()) << "the cache's reader waited on the pipe";
  }
  // Exactly one message, with the path in it: the refusal must be reported, and not repeated by a
  // second attempt.
  EXPECT_EQ(CountOccurrences(LogTail(), std::string(kRagdollCachePath) + " is not a regular file"), 1) << LogTail();
  EXPECT_EQ(bo.m_RagdollDesc.m_lCircles.size(), 6u);
  EXPECT_EQ(CacheBytes(), EncodeRagdollCache(bo.m_RagdollDesc)) << "the cache is a file again";
}

TEST_F(BoSetupTest, AMissingActionOrBoneIsReportedAndTheRestIsFound)
{
  CAnimeSample main = MakeHeroAnimeSamples().at(0);
  // A reference into the copied sample, so the edits below change main and leave the other samples
  // as they are.
  CAnimeBoneLayer& rig = main.m_Project.m_lBoneLayers.at(0);
  // Without "hop" and with bone "b32" renamed.
  std::erase(rig.m_lActionNames, std::string("hop"));
  for (CAnimeBone& bone : rig.m_lBones)
  {
    // The action's name also appears in the bones' keys and in the marker sets. All three places
    // are emptied, so that the package stays consistent and simply has no such action.
    std::erase_if(bone.m_lActionKeys, [](const CAnimeBoneActionKeys& keys) { return keys.m_sAction == "hop"; });
    if (bone.m_sName == "b32")
      bone.m_sName = "b32_spare";
  }
  std::erase_if(rig.m_lMarkerSets, [](const CAnimeMarkerSet& set) { return set.m_sAction == "hop"; });
  PutSamples(&main);
  CKestrune_Bo bo;
  LogTailClear();
  bo.Setup();
  const std::string log = LogTail();
  // -1 is the stored result for a name that was not found, for actions here and for bones below.
  EXPECT_EQ(bo.m_aiActions[CKestrune_Bo::Action_Hop], -1);
  for (int i = 0; i < CKestrune_Bo::kActionCount; ++i)
  {
    if (i != CKestrune_Bo::Action_Hop)
    {
      EXPECT_GE(bo.m_aiActions[i], 0) << CKestrune_Bo::kActionNames[i];
    }
  }
  // One message for one absent action; the lookup must neither stay silent nor report it again for
  // other entries.
  EXPECT_EQ(CountOccurrences(log, "AnimObject2D:1608"), 1) << log;
  EXPECT_EQ(bo.m_aiBones[7], -1) << "b32";
  // The bone after the absent one is still found, so a failed lookup doesn't end the search or
  // shift the later indices.
  EXPECT_GE(bo.m_aiBones[8], 0) << "b33";
  EXPECT_EQ(CountOccurrences(log, "No bone named 'b32' in animobject"), 1);
  EXPECT_EQ(bo.m_RagdollDesc.m_lCircles.size(), 6u) << "the hero goes on, with his ragdoll";
}

TEST_F(BoSetupTest, ResetForgetsBodiesAndStateAndReleaseDropsTheResources)
{
  PutSamples();
  CKestrune_Bo bo;
  bo.Setup();
  // Without gravity or fixtures, the world serves here just to own a real body and to count it
  // afterwards.
  b2World world(b2Vec2(0.0f, 0.0f));
  b2BodyDef def;
  b2Body* body = world.CreateBody(&def);
  // One body stands in for the foot, the anchor, a rope piece and the ragdoll. If Reset()
  // destroyed what it forgets, the body count below would drop from 1 to 0.
  bo.m_pFootBody = body;
  bo.m_pAnchorBody = body;
  bo.m_apRopePieces[3] = body;
  bo.m_Ragdoll.m_lBodies = {body};
  bo.m_iState = CKestrune_Bo::State_Hang;
  bo.m_iPendingState = 1;
  bo.m_bFacingRight = false;
  bo.m_iAction = 4;
  bo.m_iIdleTicks = 17;
  bo.m_iWaterTick = 99;
  int32_t length = 0;
  // Puts a one-shot into the queue, so that the check for an empty queue after Reset() has
  // something to prove.
  bo.PlayAction(length, bo.m_aiActions[CKestrune_Bo::Action_Hop], 10, 10);
  bo.Reset();
  EXPECT_EQ(bo.m_iState, 0);
  EXPECT_EQ(bo.m_iPendingState, -1);
  EXPECT_TRUE(bo.m_bFacingRight);
  EXPECT_EQ(bo.m_iAction, -1);
  EXPECT_EQ(bo.m_pFootBody, nullptr);
  EXPECT_EQ(bo.m_pAnchorBody, nullptr);
  EXPECT_EQ(bo.m_apRopePieces[3], nullptr);
  EXPECT_TRUE(bo.m_Ragdoll.m_lBodies.empty());
  EXPECT_TRUE(bo.m_Queue.m_lEntries.empty());
  EXPECT_EQ(bo.m_Queue.m_iHold, -1);
  EXPECT_EQ(world.GetBodyCount(), 1) << "the bodies are the world's";
  // The idle and water counters are not part of what Reset() clears; code that relies on them
  // starting at zero must set them itself.
  EXPECT_EQ(bo.m_iIdleTicks, 17) << "kept";
  EXPECT_EQ(bo.m_iWaterTick, 99) << "kept";
  EXPECT_TRUE(bo.m_spMainAnim && bo.m_spRopeImage && bo.m_aspWalkDustFx[0]) << "the resources stay";

  bo.ReleaseResources();
  EXPECT_FALSE(bo.m_spMainAnim || bo.m_spSlugVacAnim || bo.m_spGrabShootAnim || bo.m_spRopeImage ||
               bo.m_spPartyHornFx || bo.m_aspWalkDustFx[4] || bo.m_spSpeedFx);
  // The hero held the last strong references, so releasing them leaves the handler with no
  // animation object to count.
  EXPECT_EQ(m_Handler.GetResourceCount(kKindAnimObject), 0) << "the handler held them only weakly";
}

TEST_F(BoSetupTest, TheHeroIsDrawnFromHisQueueAndFromHisRagdoll)
{
  PutSamples();
  CKestrune_Bo bo;
  bo.Setup();
  ASSERT_EQ(bo.m_spMainAnim->GetLoadState(), kResourceLoaded);
  constexpr int kSize = 128;
  constexpr Color32 kBlack = 0xFF000000u;
  constexpr Color32 kShell = 0xFF8A5A2Bu;
  CImageD3D target;
  MakeTarget(target, kSize, kSize);
  std::vector<CImageD3D*> scratch;
  // Clears the target, draws and reads back the pixels. The render lock ends with the inner block,
  // before ReadPixels(). The list of scratch images must be empty again after each draw, or images
  // would pile up from one draw to the next.
  auto draw = [&](const std::function<void()>& body) {
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(kBlack);
      body();
      PopRenderTarget();
    }
    EXPECT_TRUE(scratch.empty());
    return ReadPixels(target);
  };
  // The pixels are stored row by row, so (64, 86) is element 86 * 128 + 64 = 11072.
  auto at = [](const std::vector<uint32_t>& pixels, int x, int y) { return pixels[static_cast<size_t>(y * kSize + x)]; };
  // The picture's colour, give or take the rounding of its texture.
  auto shell = [&](const std::vector<uint32_t>& pixels, int x, int y) {
    // Compares the four 8-bit channels one at a time, alpha included, with a tolerance of 2 each.
    // A difference of the whole 32-bit values would let a small step in a high channel look huge.
    const uint32_t pixel = at(pixels, x, y);
    for (int shift = 0; shift < 32; shift += 8)
    {
      if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((kShell >> shift) & 0xFF)) > 2)
        return false;
    }
    return true;
  };

  // Standing at (64, 110), 85 pixels per unit: the shell's centre 0.28
  // units up, at (64, 86).
  bo.m_Queue.SetHold(bo.m_aiActions[CKestrune_Bo::Action_Idle], GetGameState().m_iGameClock, 1.0f, 0);
  std::vector<uint32_t> pixels = draw([&] {
    DrawAnimObject(bo.m_Queue, scratch, *bo.m_spMainAnim, CPosAngle{64.0f, 110.0f, 0.0f}, 85.0f,
                   GetGameState().m_iGameClock, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF), false);
  });
  EXPECT_TRUE(shell(pixels, 64, 86)) << std::hex << at(pixels, 64, 86);
  EXPECT_EQ(at(pixels, 64, 20), kBlack);

  // Nothing while the developers' toggle is off.
  g_GameServices.m_bVideoAnimObject = false;
  pixels = draw([&] {
    DrawAnimObject(bo.m_Queue, scratch, *bo.m_spMainAnim, CPosAngle{64.0f, 110.0f, 0.0f}, 85.0f,
                   GetGameState().m_iGameClock, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF), false);
  });
  EXPECT_EQ(at(pixels, 64, 86), kBlack);
  // The flag is global, so it is put back before the ragdoll is drawn.
  g_GameServices.m_bVideoAnimObject = true;

  // The ragdoll at the same place draws the shell where its body is, and
  // follows the bodies when they move 20 pixels right.
  b2World world(b2Vec2(0.0f, 0.0f));
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  CRagdoll ragdoll = bo.m_RagdollDesc.CreateRagdoll(&world, CVector2{64.0f, 110.0f}, false, params);
  // The first pass tests the ragdoll where it was created, the second after it has moved; both use
  // the same picture and checks.
  for (int shift : {0, 20})
  {
    SCOPED_TRACE(shift);
    if (shift)
    {
      for (b2Body* body : ragdoll.m_lBodies)
        body->SetTransform(body->GetPosition() + b2Vec2(shift * 0.01f, 0.0f), 0.0f);
    }
    pixels = draw([&] {
      CAnimPose pose;
      // The pose has to be evaluated before the bone matrices are computed from it, and both
      // before the ragdoll draws with them.
      bo.m_spMainAnim->EvaluateAction(bo.m_aiActions[CKestrune_Bo::Action_Hang], true, 0, pose);
      bo.m_spMainAnim->ComputeBoneMatrices(pose);
      ragdoll.Draw(scratch, bo.m_RagdollDesc, *bo.m_spMainAnim, pose, 85.0f, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF));
    });
    EXPECT_TRUE(shell(pixels, 64 + shift, 86)) << std::hex << at(pixels, 64 + shift, 86);
    // 20 pixels left of the shell's centre. In the second pass this is (64, 86), the very pixel
    // that had the shell's colour in the first, so the old picture must be gone.
    EXPECT_EQ(at(pixels, 44 + shift, 86), kBlack) << "beyond the shell's left edge";
  }
}

// ---------------------------------------------------------------------------
// States, on a running level with its main ball and the sound engine.

// The main animation as the states need it: every action of the table, 30
// frames unless the row says otherwise, with the layers and bones named.
std::shared_ptr<CAnimObject2DRef> MakeMainAnim()
{
  std::shared_ptr<CAnimObject2DRef> anim = MakeHeroActionsAnim();
  // Two shorter lengths let the tests tell apart rules that depend on the length from fixed ones.
  // By the expectations below, 30 frames last 60 ticks and the 10 frames of this fast action last
  // 20.
  for (CAnimAction& action : anim->m_lActions)
  {
    if (action.m_sName == CKestrune_Bo::kActionNames[CKestrune_Bo::Action_Hop])
      action.m_iLength = 12;
    else if (action.m_sName == CKestrune_Bo::kActionNames[CKestrune_Bo::Action_FruitStartFast])
      action.m_iLength = 10;
  }
  return anim;
}

// Writes down the level-info outputs that reach it.
class COutputRecorder : public CObject
{
public:
  // Answers every input as handled and keeps the names in the order they came, so a test can
  // compare the whole sequence.
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lHeard.push_back(input);
    return true;
  }
  std::vector<std::string> m_lHeard;
};

// The fixture builds a sound bank from this list, so that the hero's events are known to the sound
// engine before a test posts one.
const uint32_t kHeroEvents[] = {kBoSoundWalkLoopStart, kBoSoundWalkLoopEnd, kBoSoundSwimLoopStart,
                                kBoSoundSwimLoopEnd,   kBoSoundClimbUp,     kBoSoundDive};

// A level with a level info, a recorder listening to it, a ball and a hero whose members the tests
// set directly. The hero starts in the state inside the ball.
class BoStatesTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    ResetGameStateForTest();
    BallTestBase::SetUp();
    CSoundBankData bank;
    bank.m_uId = 8;
    for (uint32_t id : kHeroEvents)
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("bo", bank);
    StartLevel(m_Level);
    std::shared_ptr<CObject> info = CreateObjectById(ObjectKind_LevelInfo, &m_Level);
    // The ids make the link: the level info is 1, the recorder 2, and each impulse below names 2
    // as its target and passes the output's own name on as the input.
    info->m_iId = 1;
    m_Level.m_lObjects.push_back(info);
    m_Level.m_pLevelInfo = info.get();
    m_Recorder.m_iId = 2;
    m_Recorder.m_pLevel = &m_Level;
    // The recorder is a member of the fixture, so the level's list of shared pointers must not
    // delete it.
    m_Level.m_lObjects.push_back(Borrow(&m_Recorder));
    for (const char* output : {"onbo_inside", "onbo_walk", "onbo_hang", "onbo_swim"})
      info->m_lImpulses.push_back(CImpulse{2, output, output});
    m_pBall = AddBall(m_Level, CVector2{500.0f, 300.0f});
    m_Bo.m_spMainAnim = MakeMainAnim();
    // Has to follow the assignment of the animation, since the action, layer and bone indices are
    // looked up in it.
    m_Bo.LookUpIndices();
    // Building the level and the ball may post sounds; the tests begin with an empty record.
    ClearPosted();
  }
  void TearDown() override
  {
    // Emptied first, while the recorder and the level are both still there, so the list keeps no
    // pointer to the recorder during the rest of the teardown.
    m_Level.m_lObjects.clear();
    BallTestBase::TearDown();
    ResetGameStateForTest();
  }

  // One tick of the clocks and of the hero.
  void TickHero(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      ++GetGameState().m_iTickCounter;
      GetGameState().m_iGameClock += kOne;
      m_Bo.Tick();
    }
  }
  const char* HoldName() const
  {
    const CAnimQueueEntry* hold = m_Bo.m_Queue.GetHold();
    // No hold gives an empty string, which is how the state inside the ball appears in the table
    // of hold animations.
    return hold ? m_Bo.GetActionName(hold->m_iAnim) : "";
  }
  // Ground under the ball, and the ball resting on it.
  void PutBallOnGround()
  {
    // The ground's top is at y 330 and the ball's centre starts at 300, with y growing downward.
    CBox2DParams params;
    params.m_fFriction = 0.5f;
    CreateBoxBody(m_Level.m_pWorld.get(), CFloatRect{300.0f, 330.0f, 700.0f, 360.0f}, params);
    // Half a second of simulation, so that the ball has settled and its contact with the ground
    // exists before a hero's tick asks for it.
    for (int i = 0; i < 30; ++i)
      m_Level.m_pWorld->Step(1.0f / 60.0f, 8, 3);
  }

  CKestrune_Bo m_Bo;
  CObject_Ball* m_pBall = nullptr;
  COutputRecorder m_Recorder;
};

TEST_F(BoStatesTest, EachStateHasItsHoldAnimationAndTellsTheLevelInfo)
{
  // One row for each state and choice of abilities. The two ability bits only change the hold
  // animation of the swimmer; the output stays the same.
  struct
  {
    int32_t m_iState;
    uint32_t m_uAbilities;
    const char* m_pHold;
    const char* m_pOutput;
  } const cases[] = {
    {CKestrune_Bo::State_Walk, 0, "walk", "onbo_walk"},
    {CKestrune_Bo::State_Hang, 0, "hang", "onbo_hang"},
    {CKestrune_Bo::State_Swim, 0, "swim", "onbo_swim"},
    {CKestrune_Bo::State_Swim, 1u << 5, "swim_fish", "onbo_swim"},
    {CKestrune_Bo::State_Swim, (1u << 5) | (1u << 6), "swim_fish_upg", "onbo_swim"},
    {CKestrune_Bo::State_Inside, 0, "", "onbo_inside"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pHold);
    m_Bo.Reset();
    // Written straight into the member, so no entry code runs and nothing is recorded. The first
    // row then switches from walking to walking, which shows that entering a state again still
    // does its work.
    m_Bo.m_iState = CKestrune_Bo::State_Walk;
    m_Recorder.m_lHeard.clear();
    GetItemList().m_uAbilityMask = c.m_uAbilities;
    // Any value other than 0 would do: it marks a rolling loop as playing, so that a stop shows as
    // 0 and a loop left alone as 77.
    m_pBall->m_uRollingId = 77;
    ClearPosted();
    m_Bo.SwitchState(c.m_iState);
    EXPECT_EQ(m_Bo.m_iState, c.m_iState);
    EXPECT_STREQ(HoldName(), c.m_pHold);
    EXPECT_EQ(m_Recorder.m_lHeard, std::vector<std::string>{c.m_pOutput});
    // Walking and hanging stop the ball's rolling loop for its new variant.
    const bool stops = c.m_iState == CKestrune_Bo::State_Walk || c.m_iState == CKestrune_Bo::State_Hang;
    EXPECT_EQ(m_pBall->m_uRollingId, stops ? 0u : 77u);
    EXPECT_EQ(Posted(kMainBallObject), stops ? Events{kBallSoundRollingStop} : Events{});
  }

  // Only a current level hears of the hero.
  m_Level.m_iActivityState = kLevelActive;
  m_Recorder.m_lHeard.clear();
  m_Bo.SwitchState(CKestrune_Bo::State_Walk);
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Walk);
  EXPECT_TRUE(m_Recorder.m_lHeard.empty());
  m_Bo.SwitchState(CKestrune_Bo::State_Telescope);
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Walk) << "the posing states are not switched to by number";
}

TEST_F(BoStatesTest, EnteringTheStatesSetsWhatEachOneSets)
{
  // Hanging drops the actions and the slug fixtures on the ball, and holds
  // off the hanging impact sound for a second.
  int32_t length = 0;
  m_Bo.SwitchState(CKestrune_Bo::State_Walk);
  m_Bo.PlayAction(length, m_Bo.m_aiActions[CKestrune_Bo::Action_Hop], 10, 10);
  CSlugOnBallSlot& slot = GetSlugSlots()[1];
  // Gives the ball a second fixture owned by a slug slot, which hanging has to remove from the
  // body as well as from the slot.
  slot.m_apFixtures[0] = AddCircleFixture(m_pBall->m_pBody, CVector2{500.0f, 270.0f}, 5.0f, CBox2DParams{});
  const int32_t fixtures = [&] {
    int n = 0;
    for (b2Fixture* f = m_pBall->m_pBody->GetFixtureList(); f; f = f->GetNext())
      ++n;
    return n;
  }();
  // An old, short hold-off that entering the hanging state must replace: the new one ends 60 ticks
  // from now.
  m_Bo.m_iImpactHoldOff = 5;
  m_Bo.SwitchState(CKestrune_Bo::State_Hang);
  EXPECT_EQ(m_Bo.m_iAction, -1);
  // The hold's index is one less than the size, so it is the queue's last entry and the hop queued
  // after it is gone.
  EXPECT_EQ(m_Bo.m_Queue.m_lEntries.size(), static_cast<size_t>(m_Bo.m_Queue.m_iHold + 1)) << "no one-shot left";
  EXPECT_EQ(m_Bo.m_iImpactHoldOff, GetGameState().m_iTickCounter + 60);
  EXPECT_EQ(slot.m_apFixtures[0], nullptr);
  int after = 0;
  for (b2Fixture* f = m_pBall->m_pBody->GetFixtureList(); f; f = f->GetNext())
    ++after;
  // Just one fewer: the slug's fixture is destroyed and the ball's own shape survives.
  EXPECT_EQ(after, fixtures - 1);

  // Swimming turns Bo level; going inside resets the ball's friction and,
  // when asked, the action and the angles.
  m_Bo.m_fGroundAngle = 0.7f;
  m_Bo.SwitchState(CKestrune_Bo::State_Swim);
  EXPECT_EQ(m_Bo.m_fGroundAngle, 0.0f);
  // Zero friction makes the restored setting visible, unless the setting itself were zero.
  m_pBall->m_pBody->GetFixtureList()->SetFriction(0.0f);
  m_Bo.m_iAction = 3;
  m_Bo.m_fFacingAngle = 1.0f;
  m_Bo.m_bSteering = true;
  m_Bo.EnterInside(false);
  EXPECT_FLOAT_EQ(m_pBall->m_pBody->GetFixtureList()->GetFriction(), g_BallSettings.m_fFriction);
  // Without the reset flag the running action outlives the change of state; the second call, with
  // the flag, drops it.
  EXPECT_EQ(m_Bo.m_iAction, 3);
  m_Bo.EnterInside(true);
  EXPECT_EQ(m_Bo.m_iAction, -1);
  EXPECT_EQ(m_Bo.m_fFacingAngle, 0.0f);
  EXPECT_FALSE(m_Bo.m_bSteering);
}

TEST_F(BoStatesTest, TheGrabRopeJoinsTheBallToItsHolderInStateEight)
{
  CObject_Special_GrabPoint holder;
  // The rope's maximum length comes from this radius: 40 pixels at 100 per metre give the 0.4
  // expected below.
  holder.m_iRadius = 40;
  holder.m_pBody = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{500.0f, 200.0f}, 10.0f, CBox2DParams{});
  m_pBall->m_pHolder = &holder;
  for (int32_t from : {CKestrune_Bo::State_Walk, CKestrune_Bo::State_Hang})
  {
    SCOPED_TRACE(from);
    m_Bo.SwitchState(from);
    m_Recorder.m_lHeard.clear();
    // From walking, he passes through the hanging state and its output is heard once. From hanging
    // there is no second entry, so nothing is recorded.
    m_Bo.SwitchState(CKestrune_Bo::State_GrabHang);
    EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_GrabHang);
    EXPECT_EQ(m_Recorder.m_lHeard, from == CKestrune_Bo::State_Walk ? std::vector<std::string>{"onbo_hang"}
                                                                  : std::vector<std::string>{})
        << "from walking he hangs first";
    ASSERT_NE(m_Bo.m_pGrabRope, nullptr);
    EXPECT_EQ(m_Bo.m_pGrabRope->GetBodyA(), m_pBall->m_pBody);
    EXPECT_EQ(m_Bo.m_pGrabRope->GetBodyB(), holder.m_pBody);
    EXPECT_FLOAT_EQ(static_cast<b2DistanceJoint*>(m_Bo.m_pGrabRope)->GetMaxLength(), 0.4f);
    EXPECT_FALSE(m_Bo.m_pGrabRope->GetCollideConnected());

    // The grab point lets go: back to hanging, the rope gone.
    const int32_t joints = m_Level.m_pWorld->GetJointCount();
    m_Bo.EnterHang(*m_pBall);
    EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Hang);
    EXPECT_EQ(m_Bo.m_pGrabRope, nullptr);
    EXPECT_EQ(m_Level.m_pWorld->GetJointCount(), joints - 1);
    // Leaves the hanging state, so the second round begins with its own switch and without a rope.
    m_Bo.SwitchState(CKestrune_Bo::State_Inside);
  }
  // The holder is a local object and the ball outlives it, so the pointer is cleared before the
  // holder goes out of scope.
  m_pBall->m_pHolder = nullptr;
}

// Inside the world's step every state change waits for the next tick.
class CStepCallback : public b2ContactListener
{
public:
  explicit CStepCallback(std::function<void()> call) : m_Call(std::move(call)) {}
  // Box2D calls this from within Step(), while the world is locked and can't create or destroy
  // bodies. The call runs for the first contact only and is dropped afterwards, so further
  // contacts in the same step don't repeat it.
  void BeginContact(b2Contact*) override
  {
    if (m_Call)
      m_Call();
    m_Call = nullptr;
  }
  std::function<void()> m_Call;
};

TEST_F(BoStatesTest, AStateChangeInsideTheStepWaitsForTheNextTick)
{
  // The pending value is the number of the state to enter: 0 inside, 1 walk, 2 hang, 3 swim. There
  // is one slot and no queue, so in the last row the request for 0 replaces the earlier one for 2.
  struct
  {
    const char* m_pWhat;
    int32_t m_iFrom;
    std::function<void(CKestrune_Bo&)> m_Call;
    int32_t m_iPending;
  } const cases[] = {
    {"switch", CKestrune_Bo::State_Inside, [](CKestrune_Bo& bo) { bo.SwitchState(CKestrune_Bo::State_Swim); }, 3},
    {"hang for", CKestrune_Bo::State_Walk, [](CKestrune_Bo& bo) { bo.HangFor(5); }, 2},
    {"bump", CKestrune_Bo::State_Walk, [](CKestrune_Bo& bo) { bo.ReactToBump(CVector2{-3.0f, 0.0f}); }, 2},
    {"climb", CKestrune_Bo::State_Hang, [](CKestrune_Bo& bo) { bo.ClimbUp(); }, 1},
    {"last one asked", CKestrune_Bo::State_Walk,
     [](CKestrune_Bo& bo) {
       bo.SwitchState(CKestrune_Bo::State_Hang);
       bo.SwitchState(CKestrune_Bo::State_Inside);
     },
     0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Bo.Reset();
    m_Bo.SwitchState(c.m_iFrom);
    m_Recorder.m_lHeard.clear();
    // Two bodies that touch in the next step.
    CBox2DParams params;
    params.m_iBodyType = 2;
    params.m_fDensity = 1.0f;
    // The centres are 15 pixels apart and the radii add up to 20, so the circles already overlap
    // and touch in the first step. At x 2000 they are far from the ball at 500.
    b2Body* a = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{2000.0f, 0.0f}, 10.0f, params);
    b2Body* b = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{2015.0f, 0.0f}, 10.0f, params);
    bool wasLocked = false;
    CStepCallback callback([&] {
      wasLocked = m_Level.IsWorldLocked();
      c.m_Call(m_Bo);
    });
    // Takes the place of the level's own listener for this one step. It is a local object, so the
    // level's listener has to be back before it goes out of scope.
    m_Level.m_pWorld->SetContactListener(&callback);
    m_Level.m_pWorld->Step(1.0f / 60.0f, 8, 3);
    m_Level.m_pWorld->SetContactListener(&m_Level);
    // Guards the test itself: if no contact had begun, or the world had not been locked, the
    // checks that follow would prove nothing.
    ASSERT_TRUE(wasLocked);
    EXPECT_EQ(m_Bo.m_iState, c.m_iFrom) << "nothing changes inside the step";
    EXPECT_EQ(m_Bo.m_iPendingState, c.m_iPending);
    EXPECT_TRUE(m_Recorder.m_lHeard.empty());
    // A swimmer stays only in water.
    m_pBall->m_iWaterCount = c.m_iPending == CKestrune_Bo::State_Swim ? 1 : 0;
    TickHero();
    m_pBall->m_iWaterCount = 0;
    EXPECT_EQ(m_Bo.m_iPendingState, -1);
    EXPECT_EQ(m_Bo.m_iState, c.m_iPending) << "carried out by the next tick";
    // Removed at the end of each round, since the next one puts its own pair at the same place.
    m_Level.m_pWorld->DestroyBody(a);
    m_Level.m_pWorld->DestroyBody(b);
  }
}

TEST_F(BoStatesTest, TheFacingAngleEasesTowardTheGroundTheShortWayRound)
{
  // Each tick covers a fifth of the shortest difference. From 6.0 to 0.2832 that is 0.2832 +
  // 6.2832 - 6.0 = 0.5664, a fifth is 0.11328, and the result 6.11328. From 6.2 to 0.5832 the sum
  // is 6.33328, which wraps to 0.05008.
  struct
  {
    float m_fFacing;
    float m_fGround;
    float m_fAfter;
  } const cases[] = {
    {0.0f, 1.0f, 0.2f},
    {1.0f, 0.0f, 0.8f},
    {6.0f, 0.2832f, 6.11328f}, // forward, the short way across 2 pi
    {0.2f, 6.0832f, 0.12f},    // backward across 0
    {6.2f, 0.5832f, 0.05008f}, // past 2 pi: wrapped
  };
  for (const auto& c : cases)
  {
    m_Bo.m_fFacingAngle = c.m_fFacing;
    m_Bo.m_fGroundAngle = c.m_fGround;
    TickHero();
    const float after = m_Bo.m_fFacingAngle;
    // The remainder by a full turn treats 0 and 2 pi as the same angle, so a rounding error at the
    // seam doesn't fail the test. The two checks below still hold the stored value to a single
    // turn.
    EXPECT_NEAR(std::remainder(after - c.m_fAfter, 6.2831853f), 0.0f, 1e-3f) << c.m_fFacing << " to " << c.m_fGround;
    EXPECT_GE(after, -1e-4f);
    EXPECT_LE(after, 6.2832f);
  }
}

TEST_F(BoStatesTest, JumpingOutOfTheBallEndsOnGroundOrOnTheRope)
{
  // On flat ground: the first tick with the direction held he walks.
  PutBallOnGround();
  GetGameState().m_fMoveDirection = 1.0f;
  TickHero();
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Walk);
  EXPECT_TRUE(m_Bo.IsPlaying(CKestrune_Bo::Action_JumpOut));
  EXPECT_TRUE(m_Bo.m_bFacingRight);
  EXPECT_EQ(m_Bo.m_iGroundTime, GetGameState().GetGameClockFrames());

  // In the air without input: hanging after 22 ticks, swimming in water.
  for (bool water : {false, true})
  {
    SCOPED_TRACE(water ? "in water" : "in the air");
    m_Bo.Reset();
    GetGameState().m_fMoveDirection = 0.0f;
    // 5 and -10 metres are x 500 and y -1000 in pixels, far above the ground that the first part
    // put in.
    m_pBall->m_pBody->SetTransform(b2Vec2(5.0f, -10.0f), 0.0f);
    m_pBall->m_pBody->SetLinearVelocity(b2Vec2(-1.0f, 0.0f));
    // Box2D ends the old contact with the ground during a step and not when the transform is set,
    // so one step is needed before the ball counts as being in the air.
    m_Level.m_pWorld->Step(1.0f / 60.0f, 8, 3);
    m_pBall->m_iWaterCount = water ? 1 : 0;
    m_Bo.PlayJumpOut();
    EXPECT_FALSE(m_Bo.m_bFacingRight) << "the ball rolls left";
    EXPECT_TRUE(m_Bo.m_bBehindBall);
    // One tick short of the limit he is still inside; the 22nd tick decides between rope and
    // water.
    TickHero(21);
    EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Inside);
    TickHero();
    EXPECT_EQ(m_Bo.m_iState, water ? CKestrune_Bo::State_Swim : CKestrune_Bo::State_Hang);
    m_pBall->m_iWaterCount = 0;
  }
}

TEST_F(BoStatesTest, TheMovementHoldOffsKeepBoInsideAndClearTheOtherSide)
{
  // A reference into the game state, so the hold-offs set here are the ones that the hero's tick
  // reads and clears.
  CFlipperInput& flippers = GetGameState().m_Flippers;
  const int32_t clock = GetGameState().GetGameClockFrames();
  // A hold-off is a clock time up to which one direction is ignored; 10 ahead is still running, 10
  // behind has run out. Pressing one way clears the other side, and pressing neither clears both.
  struct
  {
    float m_fDirection;
    int32_t m_iLeft, m_iRight;
    bool m_bJumps;
    int32_t m_iLeftAfter, m_iRightAfter;
  } const cases[] = {
    {-1.0f, clock + 10, clock + 10, false, clock + 10, 0}, // left held off: nothing, right cleared
    {-1.0f, clock - 10, clock + 10, true, 0, 0},           // the jump-out clears both
    {1.0f, clock + 10, clock + 10, false, 0, clock + 10},
    {0.0f, clock + 10, clock + 10, false, 0, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_fDirection);
    m_Bo.Reset();
    GetGameState().m_fMoveDirection = c.m_fDirection;
    flippers.m_iLeftHoldOff = c.m_iLeft;
    flippers.m_iRightHoldOff = c.m_iRight;
    // Tick() is called directly, so the clock stands still and the expected times can be compared
    // exactly.
    m_Bo.Tick();
    EXPECT_EQ(m_Bo.IsPlaying(CKestrune_Bo::Action_JumpOut), c.m_bJumps);
    EXPECT_EQ(flippers.m_iLeftHoldOff, c.m_iLeftAfter);
    EXPECT_EQ(flippers.m_iRightHoldOff, c.m_iRightAfter);
  }
  // Locked controls and blocked input keep him inside too.
  flippers = CFlipperInput();
  GetGameState().m_fMoveDirection = 1.0f;
  GetGameState().m_bControlsLocked = true;
  m_Bo.Reset();
  m_Bo.Tick();
  EXPECT_EQ(m_Bo.m_iAction, -1);
  GetGameState().m_bControlsLocked = false;
  GetGameInput().m_bBlocked = true;
  // The controls are free again by now, so the blocked input alone has to keep him inside.
  m_Bo.Tick();
  EXPECT_EQ(m_Bo.m_iAction, -1);
}

TEST_F(BoStatesTest, WhichActionsMustNotBeInterrupted)
{
  // Each boundary is tested on both sides. Idle lasts 60 ticks and may be interrupted in its last
  // 12, so it is busy at 47 and free at 48; the jump-out, once he is out of the ball, is busy at
  // 11 and free at 12.
  struct
  {
    int32_t m_iAction;
    int32_t m_iState;
    int32_t m_iElapsed; // ticks
    bool m_bBusy;
  } const cases[] = {
    {CKestrune_Bo::Action_BlowPartyHorn, 1, 0, false},
    {CKestrune_Bo::Action_BlowPartyHornFly, 2, 0, false},
    {CKestrune_Bo::Action_BlowPartyHornWalk, 1, 0, false},
    {CKestrune_Bo::Action_FruitStartFast, 1, 19, true}, // 20 ticks: busy while it plays
    {CKestrune_Bo::Action_FruitStartFast, 1, 20, false},
    {CKestrune_Bo::Action_PushAndEnter, 0, 23, true}, // 60 ticks: busy for 24
    {CKestrune_Bo::Action_PushAndEnter, 0, 24, false},
    {CKestrune_Bo::Action_JumpOut, 0, 59, true}, // always inside the ball
    {CKestrune_Bo::Action_JumpOut, 1, 11, true}, // 12 more ticks once out
    {CKestrune_Bo::Action_JumpOut, 1, 12, false},
    {CKestrune_Bo::Action_Idle, 1, 47, true}, // others: all but the last 12
    {CKestrune_Bo::Action_Idle, 1, 48, false},
  };
  for (const auto& c : cases)
  {
    // Set directly, so that no entry code touches the queue or the action; only the state number
    // matters to the rule.
    m_Bo.m_iState = c.m_iState;
    int32_t length = 0;
    m_Bo.PlayAction(length, m_Bo.m_aiActions[c.m_iAction], 10, 10);
    GetGameState().m_iGameClock += c.m_iElapsed * kOne;
    EXPECT_EQ(m_Bo.IsActionBusy(), c.m_bBusy) << CKestrune_Bo::kActionNames[c.m_iAction] << " after " << c.m_iElapsed;
  }
  m_Bo.m_iAction = -1;
  EXPECT_FALSE(m_Bo.IsActionBusy());
  LogTailClear();
  // A number outside the action table counts as busy and is reported once, so the lookup must not
  // read past the table for it.
  m_Bo.m_iAction = 99;
  EXPECT_TRUE(m_Bo.IsActionBusy());
  EXPECT_EQ(CountOccurrences(LogTail(), "AnimObject2D:1641"), 1);
}

TEST_F(BoStatesTest, HangingForAWhileKnocksAWalkingBoOffUnlessHeEntersTheBall)
{
  m_Bo.SwitchState(CKestrune_Bo::State_Walk);
  int32_t length = 0;
  m_Bo.PlayAction(length, m_Bo.m_aiActions[CKestrune_Bo::Action_PushAndEnter], 10, 10);
  // A recognisable value: had the ignored call got as far as its own work, it would have been
  // overwritten with 0.
  m_Bo.m_iGroundTime = 40;
  m_Bo.HangFor(5);
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Walk) << "nothing at all while entering the ball";
  EXPECT_EQ(m_Bo.m_iGroundTime, 40);
  EXPECT_EQ(m_Bo.m_iClimbHoldOff, 0);

  // Idle is also busy right after its start, so it is the entering action in particular that holds
  // off the knock, not any action in progress.
  m_Bo.PlayAction(length, m_Bo.m_aiActions[CKestrune_Bo::Action_Idle], 10, 10);
  m_Bo.HangFor(5);
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Hang);
  EXPECT_EQ(m_Bo.m_iGroundTime, 0);
  EXPECT_EQ(m_Bo.m_iAirTime, GetGameState().GetGameClockFrames());
  EXPECT_EQ(m_Bo.m_iClimbHoldOff, GetGameState().GetGameClockFrames() + 5);
}

TEST_F(BoStatesTest, WaterTurnsAHangingBoIntoASwimmerAndDryLandBackIntoAWalker)
{
  m_Bo.SwitchState(CKestrune_Bo::State_Hang);
  m_pBall->m_pBody->SetLinearVelocity(b2Vec2(2.0f, 0.0f));
  // Faces him away from the ball's motion, so that the turn to the right has to come from the
  // velocity.
  m_Bo.m_bFacingRight = false;
  m_pBall->m_iWaterCount = 1;
  TickHero();
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Swim);
  EXPECT_TRUE(m_Bo.IsPlaying(CKestrune_Bo::Action_Hop));
  EXPECT_TRUE(m_Bo.m_bFacingRight) << "the ball rolls right";
  EXPECT_EQ(m_Bo.m_iWaterTick, GetGameState().m_iTickCounter);

  m_pBall->m_iWaterCount = 0;
  // The last tick in water was stored, and he swims on while it lies at most three ticks back; the
  // fourth tick ends the swim.
  TickHero(3);
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Swim) << "three ticks out of the water";
  TickHero();
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Walk);
}

TEST_F(BoStatesTest, FootingTurnsBoOnTheWrongSideAndDropsHimFromTheTopOfAFlyingBall)
{
  m_Bo.SwitchState(CKestrune_Bo::State_Walk);
  b2BodyDef def;
  def.type = b2_dynamicBody;
  m_Bo.m_pFootBody = m_Level.m_pWorld->CreateBody(&def);
  const b2Vec2 centre = m_pBall->m_pBody->GetPosition();
  const int32_t clock = GetGameState().GetGameClockFrames();
  // Places the foot 0.4 metres from the ball's centre, with the angle counted clockwise from the
  // top because y grows downward: 0 is the top, pi / 2 the right and 3 pi / 2 the left.
  auto place = [&](float angle) {
    m_Bo.m_pFootBody->SetTransform(centre + b2Vec2(0.4f * std::sin(angle), -0.4f * std::cos(angle)), 0.0f);
  };
  // Facing right he walks on the left of the ball (3 pi / 2).
  m_Bo.m_iGroundContactTime = clock;
  place(4.5f);
  EXPECT_TRUE(m_Bo.CheckFooting());
  place(1.6f);
  EXPECT_FALSE(m_Bo.CheckFooting()) << "on the right: he turns";
  EXPECT_FALSE(m_Bo.m_bFacingRight);
  // The turn also holds off the direction he was facing for 30 ticks, so a key still pressed
  // doesn't turn him straight back.
  EXPECT_EQ(GetGameState().m_Flippers.m_iRightHoldOff, clock + 30);
  EXPECT_TRUE(m_Bo.CheckFooting()) << "now on his side";

  // On top of a ball without ground for 16 ticks he falls onto his rope.
  m_Bo.m_iGroundContactTime = clock - 16;
  // At 0.5 he is near the top but still on the right, the proper side after his turn, so the
  // failure comes from the time without ground.
  place(0.5f);
  EXPECT_FALSE(m_Bo.CheckFooting());
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Hang);
}

TEST_F(BoStatesTest, ClimbingUpHopsBackOntoTheBallWithItsSound)
{
  m_Bo.SwitchState(CKestrune_Bo::State_Hang);
  GetGameState().m_fMoveDirection = -1.0f;
  ClearPosted();
  m_Bo.ClimbUp();
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Walk);
  EXPECT_FALSE(m_Bo.m_bFacingRight);
  EXPECT_TRUE(m_Bo.IsPlaying(CKestrune_Bo::Action_Hop));
  EXPECT_EQ(m_Bo.m_iPoseMode, CKestrune_Bo::Pose_Moving);
  EXPECT_EQ(m_Bo.m_iPoseDuration, 22) << "the hop's length";
  EXPECT_EQ(Posted(kMainBallObject), Events{kBoSoundClimbUp});

  // The tick climbs by itself once the ball has rested on the ground long
  // enough and no hold-off is left.
  m_Bo.SwitchState(CKestrune_Bo::State_Hang);
  const int32_t clock = GetGameState().GetGameClockFrames();
  m_Bo.m_iGroundTime = clock;
  // The tick first advances the clock by one, so 14 becomes the 15 ticks that are not yet enough.
  // The next tick makes it 16 and he climbs.
  m_Bo.m_iAirTime = clock - 14;
  TickHero();
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Hang) << "15 ticks since the air are not enough";
  // The ground time is renewed, so that the ball counts as still on the ground in the second tick
  // as well.
  m_Bo.m_iGroundTime = GetGameState().GetGameClockFrames();
  TickHero();
  EXPECT_EQ(m_Bo.m_iState, CKestrune_Bo::State_Walk);
}

TEST_F(BoStatesTest, TheLoopSoundEndsTheOldLoopAndStartsTheNew)
{
  // The steps build on each other, as every call has to end what the one before started. Asking
  // for the loop that already plays posts nothing. Hanging has a kind of its own but no loop here,
  // so it just ends the swim loop and leaves the id at -1.
  struct
  {
    int32_t m_iKind;
    Events m_lPosted;
    bool m_bPlaying;
  } const steps[] = {
    {CKestrune_Bo::LoopSound_Walk, {kBoSoundWalkLoopStart}, true},
    {CKestrune_Bo::LoopSound_Walk, {}, true},
    {CKestrune_Bo::LoopSound_Swim, {kBoSoundWalkLoopEnd, kBoSoundSwimLoopStart}, true},
    {CKestrune_Bo::LoopSound_Hang, {kBoSoundSwimLoopEnd}, false},
    {CKestrune_Bo::LoopSound_None, {}, false},
  };
  for (const auto& step : steps)
  {
    ClearPosted();
    m_Bo.SetLoopSound(step.m_iKind);
    EXPECT_EQ(Posted(kMainBallObject), step.m_lPosted) << step.m_iKind;
    EXPECT_EQ(m_Bo.m_iLoopSound, step.m_iKind);
    EXPECT_EQ(m_Bo.m_iLoopSoundId != -1, step.m_bPlaying) << step.m_iKind;
  }
  // With the sound off nothing is posted and nothing plays.
  m_Sound.m_bSoundOff = 1;
  ClearPosted();
  m_Bo.SetLoopSound(CKestrune_Bo::LoopSound_Walk);
  EXPECT_EQ(m_Bo.m_iLoopSoundId, -1);
  m_Sound.m_bSoundOff = 0;
  EXPECT_EQ(Posted(kMainBallObject), Events{});
}

TEST_F(BoStatesTest, ADiveWaitsForItsHoldOffOnlyWhileSwimming)
{
  // Keeps him a swimmer through the ticks below; out of the water he would leave the state after a
  // few of them.
  m_pBall->m_iWaterCount = 1;
  m_Bo.SwitchState(CKestrune_Bo::State_Swim);
  m_Bo.m_iDiveReady = GetGameState().GetGameClockFrames() + 3;
  m_Bo.m_bDiveRequested = true;
  ClearPosted();
  TickHero();
  EXPECT_TRUE(m_Bo.m_bDiveRequested) << "kept while swimming";
  // Four ticks in all, one past the hold-off of 3, so the kept request has been carried out and a
  // new hold-off set.
  TickHero(3);
  EXPECT_FALSE(m_Bo.m_bDiveRequested);
  EXPECT_EQ(m_Bo.m_iDiveReady, GetGameState().GetGameClockFrames() + 8);
  EXPECT_EQ(Posted(kMainBallObject), Events{kBoSoundDive}) << "through the ball";
  m_pBall->m_iWaterCount = 0;

  m_Bo.SwitchState(CKestrune_Bo::State_Walk);
  m_Bo.m_bDiveRequested = true;
  // The hold-off is running again, just as in the first part, so the different outcome comes from
  // the state.
  m_Bo.m_iDiveReady = GetGameState().GetGameClockFrames() + 3;
  TickHero();
  EXPECT_FALSE(m_Bo.m_bDiveRequested) << "dropped in any other state";
}
} // namespace
