/*
 * Loads a checkpoint or a patch of thorns, moves balls into it and compares the inputs, saves,
 * fruit, drains and sounds that follow. Most tests let stepped frames produce the contacts, while
 * a few call the contact or bump method directly to isolate one rule. The progress record, the
 * save queue and the random state are globals that the fixture sets to known values before each
 * test. The last test works without the fixture: it draws a checkpoint into a small target and
 * reads a pixel back.
 */
#include "Objects/Kestrune_ObjectCheckpoint.h"

#include <box2d/box2d.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "UI/Kestrune_UI.h"

namespace
{
constexpr int32_t kCheckpointId = 1;
constexpr int32_t kThornsId = 1;

class CheckpointTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kCheckpointSoundFirst, kCheckpointSoundAgain, kThornsSoundBump, kThornsSoundKickbackArrived,
                   kThornsSoundKickbackExit});
    GetProgressSaveQueue().Reset();
    GetProgress() = CProgressRecord();
    // A fixed seed makes the random draws the same on every run. Tests that depend on particular
    // draws set their own.
    g_uMinstdState = 12345;
    // A game runs: its checkpoints save.
    GetGameState().m_SaveState.StartPlayClock();
  }
  void TearDown() override
  {
    GetProgressSaveQueue().Reset();
    GetProgress() = CProgressRecord();
    SpecialsTestBase::TearDown();
  }

  CObject_Special_Checkpoint* LoadCheckpoint()
  {
    g_GameServices.m_fDebugGravity = 0.0f;
    // The first trigger sends "done" and every accepted trigger sends "full". The tests expect
    // "full" before "done" although the impulses are listed the other way round.
    LoadLevel("{\"type\":\"special_checkpoint\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"ontrigger_first,done,99\","
              "\"impulse1\":\"ontrigger,full,99\"}");
    return Find<CObject_Special_Checkpoint>(kCheckpointId);
  }

  // The ball leaves the post and rolls through it again.
  void PassAgain(CObject_Ball* ball)
  {
    // The physics engine reports a contact only when it begins. The ball must be clear of the post
    // for a step before its return counts as a new touch, hence the frames after both moves.
    ball->Teleport(CVector2{400.0f, 0.0f}, 0.0f);
    Frame(2);
    ball->Teleport(CVector2{0.0f, 0.0f}, 0.0f);
    Frame(2);
  }

  // Gravity is left as it is, so balls placed above the thorns fall in by themselves; a test that
  // needs them to stay put turns it off first. Any extra text must begin with a comma.
  CObject_Special_Thorns* LoadThorns(const std::string& extra = "")
  {
    LoadLevel("{\"type\":\"special_thorns\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"ontrigger,done,99\","
              "\"impulse1\":\"onball_destroyed,full,99\"" +
              extra + "}");
    return Find<CObject_Special_Thorns>(kThornsId);
  }

  // Steps until the thorns let the ball go (or the frames run out).
  int FramesUntilReleased(CObject_Ball* ball, CObject_Special_Thorns* thorns, int most)
  {
    for (int i = 0; i < most; ++i)
    {
      Frame();
      // Both conditions are needed: the bounce count can reach its limit while the ball is still
      // held. The result is a frame index from 0, so callers test for >= 0, and -1 means the
      // frames ran out.
      if (thorns->m_iBounces >= kThornsBounces && ball->m_pHolder == nullptr)
        return i;
    }
    return -1;
  }
};
} // namespace

// ---------------------------------------------------------------------------
// Checkpoint

TEST_F(CheckpointTest, ACheckpointFiresFirstOnceThenAtMostOncePer240TicksAndSavesEachTime)
{
  CObject_Special_Checkpoint* checkpoint = LoadCheckpoint();
  ASSERT_TRUE(checkpoint && checkpoint->m_pBody);
  ClearPosted();
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"full", "done"})) << "ontrigger, then ontrigger_first";
  EXPECT_EQ(checkpoint->m_uTriggered, 1);
  EXPECT_EQ(GetProgress().m_iSaves, 1);
  EXPECT_EQ(GetProgress().m_iSpawner, kCheckpointId) << "the respawn point is the checkpoint";
  EXPECT_EQ(PostedOn(checkpoint), std::vector<uint32_t>{kCheckpointSoundFirst});
  EXPECT_NEAR(ball->m_pBody->GetPosition().x, 0.0f, 0.01f) << "the ball rolls through the post";

  // The pass takes only 4 frames, far fewer than the 240 ticks of the pause.
  PassAgain(ball);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 2u) << "within 240 ticks a touch does nothing";
  EXPECT_EQ(GetProgress().m_iSaves, 1);

  Frame(kCheckpointRetriggerTicks);
  ClearPosted();
  PassAgain(ball);
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"full", "done", "full"})) << "ontrigger again, never the first";
  EXPECT_EQ(GetProgress().m_iSaves, 2);
  EXPECT_EQ(PostedOn(checkpoint), std::vector<uint32_t>{kCheckpointSoundAgain});

  // Triggered survives a reload, and the first trigger stays spent.
  SaveAndReload();
  // The objects are looked up again after the reload; the earlier checkpoint and ball pointers are
  // not used past this point.
  checkpoint = Find<CObject_Special_Checkpoint>(kCheckpointId);
  ASSERT_TRUE(checkpoint);
  EXPECT_EQ(checkpoint->m_uTriggered, 1);
  m_Recorder->m_lInputs.clear();
  ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  // A lone "full" shows that the saved state kept "done" from being sent a second time.
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"full"});
}

TEST_F(CheckpointTest, ABallSpawnedOnItAsTheLevelBecomesCurrentOnlyLightsIt)
{
  CObject_Special_Checkpoint* checkpoint = LoadCheckpoint();
  ASSERT_TRUE(checkpoint);
  // The ball is put 900 px away so that the simulation makes no contact of its own and the direct
  // call below is the only touch.
  CObject_Ball* ball = AddBall(m_Level, CVector2{900.0f, 0.0f});
  // The touch is judged by the tick: no frame is stepped before the call, so the entry tick equals
  // the current one. The post then lights up without an input, a save or a sound.
  m_Level.m_iEntryTick = GetGameState().m_iTickCounter;
  checkpoint->BeginContact(ball, nullptr);
  EXPECT_EQ(checkpoint->m_uTriggered, 1);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  EXPECT_EQ(GetProgress().m_iSaves, 0);
  EXPECT_TRUE(PostedOn(checkpoint).empty());
}

// A checkpoint touched while the last progress is still being written
// waits for the write; further touches meanwhile add no write.
TEST_F(CheckpointTest, ASaveAskedForWhileTheLastOneIsWrittenWaitsAndRepeatsAreDropped)
{
  CObject_Special_Checkpoint* checkpoint = LoadCheckpoint();
  ASSERT_TRUE(checkpoint);
  CProgressSaveQueue& queue = GetProgressSaveQueue();
  // Setting the flag by hand imitates a write under way, which lasts until OnWriteDone is called.
  queue.m_bWriting = true;
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  EXPECT_EQ(GetProgress().m_iSaves, 0) << "no second write over the one under way";
  // The input asks for a save just as a touch does. The ball's touch has already taken the waiting
  // place, so this request is the first to be dropped.
  ASSERT_TRUE(checkpoint->CallInput("checkpoint", 0, 0, nullptr, false));
  // Without this wait the next touch would fall into the pause and ask for nothing. After it the
  // touch counts, and its request is the second one dropped.
  Frame(kCheckpointRetriggerTicks);
  PassAgain(ball);
  EXPECT_EQ(GetProgress().m_iSaves, 0);
  EXPECT_EQ(queue.m_iDropped, 2);
  queue.OnWriteDone();
  EXPECT_EQ(GetProgress().m_iSaves, 1) << "one waiting save";
  EXPECT_EQ(GetProgress().m_iSpawner, kCheckpointId);
  // Nothing waits any more, so finishing again must not save again.
  queue.OnWriteDone();
  EXPECT_EQ(GetProgress().m_iSaves, 1);
}

// ---------------------------------------------------------------------------
// Thorns

TEST_F(CheckpointTest, TheMainBallInTheThornsBouncesFiveTimesLosesFruitAndDrains)
{
  // By the rule r mod 5 < fruit / 50 + 1, a count of 200 gives 5 and beats every draw. After the
  // first loss 199 gives 4, so the later draws rest on the seed set for each case. With no fruit
  // the rule gives 1, yet nothing may be taken.
  const struct
  {
    int32_t m_iFruit;
    int32_t m_iLeft;
  } cases[] = {
      {0, 0},     // no fruit: nothing taken, no effect
      {200, 196}, // certain from 200: the catch and the three kicks take one each
      {1, 0},     // never below what the player holds
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iFruit);
    g_uMinstdState = 777;
    CObject_Special_Thorns* thorns = LoadThorns();
    ASSERT_TRUE(thorns && thorns->m_pBody && thorns->m_pCatchBody);
    GetProgress().m_iFruit = c.m_iFruit;
    // The seed is set after loading and before the ball falls, so the catch uses this draw. It
    // takes the only fruit, and the later kicks find none.
    if (c.m_iFruit == 1)
      g_uMinstdState = 5; // a first draw of r mod 5 = 0 (5 x 48271 = 241355)
    // Drains are compared with the count at the start of each case, as they add up over the cases.
    const int32_t drains = GetGameState().m_SaveState.m_iDrainCount;
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -80.0f});
    ClearPosted();
    int caught = -1;
    for (int i = 0; i < 60 && caught < 0; ++i)
    {
      Frame();
      if (ball->m_pHolder == thorns)
        caught = i;
    }
    ASSERT_GE(caught, 0) << "the thorns catch the falling ball";
    EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
    EXPECT_EQ(GetGameState().m_SaveState.m_iDrainCount, drains + 1) << "the game hears of the drain";
    // The catch itself counts as the first bounce, which leaves four to come.
    EXPECT_EQ(thorns->m_iBounces, 1);
    ASSERT_GE(FramesUntilReleased(ball, thorns, 600), 0) << "let go after five bounces";
    EXPECT_EQ(thorns->m_iBounces, kThornsBounces);
    EXPECT_EQ(GetProgress().m_iFruit, c.m_iLeft);
    EXPECT_EQ(thorns->m_iFruitTaken, c.m_iFruit - c.m_iLeft);
    if (c.m_iFruit > 0)
    {
      EXPECT_TRUE(GetKestruneUI().m_bFruitCounterChanged);
    }
    Frame(30);
    // The released ball passes through the body that caught it. If it were caught again, the
    // holder would be set within these 30 frames.
    EXPECT_EQ(ball->m_pHolder, nullptr) << "the catch body lets the main ball fall on";
    EXPECT_GT(ball->m_pBody->GetPosition().y * 100.0f, 36.0f);
    // The next case loads its own thorns, so the ball and the objects of this one are removed
    // first.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
  }
}

// The chance per bump: r mod 5 < fruit / 50 + 1.
TEST_F(CheckpointTest, ABumpTakesFruitByTheDrawnNumber)
{
  CObject_Special_Thorns* thorns = LoadThorns();
  ASSERT_TRUE(thorns);
  // The ball is kept 900 px away and no frame runs, so each direct call below is exactly one bump
  // with one draw.
  CObject_Ball* ball = AddBall(m_Level, CVector2{900.0f, 0.0f});
  for (const int32_t fruit : {10, 60, 120, 170})
  {
    for (uint32_t seed = 1; seed < 40; seed += 3)
    {
      GetProgress().m_iFruit = fruit;
      g_uMinstdState = seed;
      // The same step as the game's generator, done in 64 bits before the modulo. Seed 1 gives r =
      // 48271, and r mod 5 = 1: with 10 fruit the limit is 10 / 50 + 1 = 1 and nothing is taken,
      // with 60 it is 2 and 59 remain.
      const uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(seed) * 48271u % 2147483647u);
      thorns->OnBallBump(*ball);
      const bool taken = static_cast<int32_t>(r % 5) < fruit / 50 + 1;
      EXPECT_EQ(GetProgress().m_iFruit, taken ? fruit - 1 : fruit) << fruit << " fruit, r " << r;
    }
  }
}

TEST_F(CheckpointTest, AnotherBallIsDestroyedAndTheHeldMainBallOnlyTriggers)
{
  // Without gravity both balls stay where they are placed until the test moves them.
  g_GameServices.m_fDebugGravity = 0.0f;
  CObject_Special_Thorns* thorns = LoadThorns();
  ASSERT_TRUE(thorns);
  CObject_Ball* main = AddBall(m_Level, CVector2{900.0f, -300.0f});
  // The last argument makes this a ball other than the main one. It starts inside the thorns, so
  // its contact comes with the next frames.
  AddBall(m_Level, CVector2{0.0f, 0.0f}, BallStyle_Normal, false);
  // Counted with both balls in the level, so one less afterwards means that just the extra ball is
  // gone.
  const size_t runtime = m_Level.m_lRuntimeObjects.size();
  Frame(2);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"full"}) << "onball_destroyed";
  EXPECT_EQ(m_Level.m_lRuntimeObjects.size(), runtime - 1);
  EXPECT_EQ(main->m_pHolder, nullptr);

  // The main ball drops in and is caught; while still held it leaves the
  // thorns and drops in again (a kick can carry it out of the main body).
  const int32_t drains = GetGameState().m_SaveState.m_iDrainCount;
  main->Teleport(CVector2{0.0f, 0.0f}, 0.0f);
  Frame(1);
  ASSERT_EQ(main->m_pHolder, thorns);
  EXPECT_EQ(GetGameState().m_SaveState.m_iDrainCount, drains + 1);
  EXPECT_EQ(thorns->m_iCatches, 1);
  m_Recorder->m_lInputs.clear();
  // Body positions are in metres at 100 px each, so -3 is 300 px above the thorns. Moving the body
  // ends the contact while the hold stays, and the return counts as a new one.
  main->m_pBody->SetTransform(b2Vec2(0.0f, -3.0f), 0.0f);
  Frame(1);
  ASSERT_EQ(main->m_pHolder, thorns) << "still held above the thorns";
  const int32_t bounces = thorns->m_iBounces;
  main->m_pBody->SetTransform(b2Vec2(0.0f, 0.0f), 0.0f);
  // The speed gathered from the hold is removed so that the ball is still inside the thorns when
  // the frame is stepped.
  main->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  Frame(1);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"}) << "ontrigger and nothing more";
  EXPECT_EQ(GetGameState().m_SaveState.m_iDrainCount, drains + 1) << "no second drain";
  EXPECT_EQ(thorns->m_iCatches, 1) << "no second catch";
  // The frame may itself add a bounce, so the count may grow but must not fall back.
  EXPECT_GE(thorns->m_iBounces, bounces) << "the bounces go on, not from 1 again";
}

TEST_F(CheckpointTest, AKickbackWaitingInTheThornsThrowsTheBallBackOut)
{
  CObject_Special_Thorns* thorns = LoadThorns();
  ASSERT_TRUE(thorns);
  thorns->StartKickback(CVector2{-400.0f, -300.0f});
  EXPECT_TRUE(thorns->IsDrainHoldTarget());
  // The return value tells whether the flight is still going on. The position is written in both
  // cases, as the landing check below reads it after a false.
  CVector2 at;
  EXPECT_TRUE(thorns->GetDrainHoldPosition(at));
  EXPECT_FLOAT_EQ(at.x, -400.0f) << "the flight starts at the bubble";
  // The kickback has to land before the ball drops in, because this test is about one already
  // waiting.
  Frame(120);
  EXPECT_FALSE(thorns->GetDrainHoldPosition(at)) << "landed";
  EXPECT_FLOAT_EQ(at.x, 8.0f);
  EXPECT_FLOAT_EQ(at.y, -10.0f);

  const int32_t drains = GetGameState().m_SaveState.m_iDrainCount;
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -60.0f});
  b2Vec2 thrown(0.0f, 0.0f);
  // The loop stops at the first upward speed, which is negative as y grows downwards. The speed is
  // read only once the exit has been played, so a bounce before that cannot pass for the throw.
  for (int i = 0; i < 40 && thrown.y >= 0.0f; ++i)
  {
    Frame();
    if (thorns->m_bExitPlayed)
      thrown = ball->m_pBody->GetLinearVelocity();
  }
  ASSERT_TRUE(thorns->m_bExitPlayed);
  EXPECT_LT(thrown.y, -5.0f) << "thrown up towards (x, y - 128)";
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(GetGameState().m_SaveState.m_iDrainCount, drains) << "rescued: no drain";
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
}

TEST_F(CheckpointTest, TheBigDrainCounterOfThePreviousLevelPicksTheFlyingCounter)
{
  CObject_Special_Thorns* thorns = LoadThorns();
  ASSERT_TRUE(thorns);
  auto previous = std::make_shared<CLevel>();
  auto counter = std::make_shared<CObject_Logic_Counter>();
  counter->m_iKind = 86;
  counter->m_iId = 5;
  counter->m_sScriptName = "Big_Drain_FX";
  counter->m_iValue = 2;
  previous->m_lObjects.push_back(counter);
  // The counter belongs to a level that is not the running one, and the game state is the only
  // link by which the thorns can reach it.
  GetGameState().m_Cutscene.m_spPreviousLevel = previous;
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -80.0f});
  for (int i = 0; i < 60 && ball->m_pHolder != thorns; ++i)
    Frame();
  ASSERT_EQ(ball->m_pHolder, thorns);
  // Taking the count empties it from 2 to 0 in one go, rather than lowering it by one.
  EXPECT_EQ(counter->m_iValue, 0) << "the count is taken";
  // The game state shares ownership, so dropping the pointer keeps this level from outliving the
  // test.
  GetGameState().m_Cutscene.m_spPreviousLevel.reset();
}

// In play the post is drawn in its picture's own colours, not tinted with
// the level's geometry colour (which only the editor's shapes use).
TEST(CheckpointDrawTest, InPlayThePostShowsItsPictureUntinted)
{
  ASSERT_TRUE(TestRendererUp());
  InitObjectDefs(false);
  ResetServicesForTest();
  constexpr int kSize = 64;
  constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;
  CImageD3D target;
  auto picture = std::make_shared<CImageD3D>();
  {
    // Work on the renderer is done under the lock, held only for this block and taken again for
    // drawing.
    RenderLock lock;
    MakeTarget(target, kSize, kSize);
    picture->Create(64, 128, ImageFormat_BGRA, ImageFlag_KeepPixels);
    // Rows are stepped by the texture's own width, which may differ from the 64 px asked for, and
    // each pixel takes 4 bytes. The upload has to come after the last write for the picture to
    // show these pixels.
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 64; ++x)
        std::memcpy(picture->m_Pixels.Data() + (static_cast<size_t>(y) * picture->m_iTextureWidth + x) * 4, &kWhitePixel,
                    4);
    picture->Upload();
  }
  CLevel level;
  std::shared_ptr<CObject> object = CreateObjectById(kKindCheckpoint, &level);
  auto& checkpoint = static_cast<CObject_Special_Checkpoint&>(*object);
  checkpoint.m_iX = 32;
  checkpoint.m_iY = 32;
  // The lit state makes the post use the picture set on the next line.
  checkpoint.m_uTriggered = 1;
  checkpoint.m_spOnImage = picture;
  std::vector<CImageD3D*> scratch;
  CDrawContext context;
  context.m_plScratchImages = &scratch;
  context.m_uCategoryMask = 0xFFFFu;
  // White, this colour and the black of the cleared target are all different, so the pixel tells
  // the outcomes apart: black if nothing was drawn, this colour if the white picture was tinted,
  // and white if it was drawn as it is.
  context.m_BackgroundColor = 0xFF3B4F6Eu; // the table's geometry colour
  std::vector<uint32_t> pixels;
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    checkpoint.Draw(context);
    PopRenderTarget();
    pixels = ReadPixels(target);
  }
  // The post stands at 32,32, the middle of the target, which is entry 32 * 64 + 32 = 2080 of the
  // row by row pixel list.
  EXPECT_EQ(pixels[static_cast<size_t>(32) * kSize + 32], kWhitePixel);
  ResetServicesForTest();
}
