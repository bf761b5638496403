// Effects in a level's scene: a oneshot at a point plays out and goes with
// its sound stopped, an endless one stays until stopped, a flight reaches its
// target the short way round, culling, and the pools handing storage back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../Vantro/Platform/SoundTestFiles.h"
#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../Vantro/ThreadAllocations.h"
#include "GameStateTestUtil.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Scene2DKestrune.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFxSystem.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
const AkUniqueID kHum = AK::SoundEngine::GetIDFromString("Play_Hum");
constexpr int32_t kLayerKey = 0x0D80FF;

// Notes what the effect is drawn with: the transform and the live count.
class CRecordingRender : public CFx_RenderBase
{
public:
  void Serialize(CSerializer&) override {}
  void LoadImages(CKestrune_ResourceHandler*) override {}
  void Draw(const CFxDrawArgs& args, const CFxParticle*, int32_t count) const override
  {
    m_Last = args.m_Transform;
    m_iCount += count;
  }
  int32_t GetRandomCount() const override { return 0; }

  mutable FxTransform m_Last;
  mutable int32_t m_iCount = 0;
};

class FxSceneTest : public CSoundTestFixture
{
protected:
  void SetUp() override
  {
    Start();
    m_Hook.Put("1.wem", WaveOf(std::vector<int16_t>(1500, 8000)));
    CSoundBankData bank;
    bank.m_uId = 1;
    bank.m_lMedia = {1};
    bank.m_lSounds = {ClipSound(1, 1, 0.0f, 0, 1000.0f, 5000.0f)};
    CSoundBankEvent stop;
    stop.m_uId = kFxStopEventId;
    stop.m_lActions = {{SoundAction_StopAll, 0, 0, 0.0f, 0.0f}};
    bank.m_lEvents = {PlayEvent(kHum, 1), stop};
    LoadBank("main", bank);

    ResetServicesForTest();
    g_GameServices.m_pSound = &m_Sound;
    g_GameServices.m_pCurrentLevel = &m_Level;
    g_GameServices.m_iDisplayWidth = 1280;
    g_GameServices.m_iDisplayHeight = 720;
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    // Whole frames, so that a flight's progress is exact.
    GetGameState().m_iGameClock = int64_t(5000) << 32;
    m_Level.m_sName = "fixture";
    m_Level.SetUp();
    m_Level.m_iActivityState = kLevelActive;
    m_Owner.m_iId = 7;
    m_Owner.m_iKind = 55;
    m_Owner.m_pLevel = &m_Level;
    m_spRender = std::make_shared<CRecordingRender>();

    m_View.m_pScene = &m_Level.m_Scene;
    m_View.m_pLevel = &m_Level;
    m_View.m_plScratchImages = &m_lScratch;
    m_View.m_ViewRect = CFloatRect{0.0f, 0.0f, 1280.0f, 720.0f};
  }
  void TearDown() override
  {
    m_Level.m_Scene.Clear();
    ResetServicesForTest();
    CSoundTestFixture::TearDown();
  }

  std::shared_ptr<CFx_EmitBase> Emitter(int32_t type, float rate, int32_t life, int32_t duration = 0)
  {
    std::shared_ptr<CFx_EmitBase> emitter = CreateFxEmitter(kFxEmitPoint);
    emitter->m_iEmitType = type;
    emitter->m_fEmitRate = rate;
    emitter->m_iParticleDuration = life;
    emitter->m_iEmitDuration = duration;
    emitter->m_lRenders = {m_spRender};
    return emitter;
  }
  // One frame of the game clock, then the scene's drawing pass, which also
  // carries out the removals the one before deferred.
  void Frame()
  {
    GetGameState().m_iGameClock += int64_t(1) << 32;
    ++GetGameState().m_iTickCounter;
    m_Level.m_Scene.Render(&m_View, 1, 0, kSceneEndKey);
  }
  int32_t Now() const { return GetGameState().GetGameClockFrames(); }
  // The scene's effects (the level's own drawables are there too).
  size_t Effects() const
  {
    size_t count = 0;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      const CScene2DObject* object = entry.m_spObject.get();
      if (!entry.m_uRemovePending && (dynamic_cast<const CSceneObject_FxSystemInstance*>(object) ||
                                      dynamic_cast<const CSceneObject_FxSystemInstanceFromObj*>(object)))
        ++count;
    }
    return count;
  }

  CSound_Wwise m_Sound;
  CObject m_Owner;
  CLevel m_Level;
  CSceneView m_View;
  std::vector<CImageD3D*> m_lScratch;
  std::shared_ptr<CRecordingRender> m_spRender;
};
} // namespace

TEST_F(FxSceneTest, AOneshotAtAPointGoesAfterItsLastParticleAndStopsItsSound)
{
  CFxSystem fx;
  fx.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 4.0f, 20)};
  fx.m_sSoundEvent = "Play_Hum";
  auto spawned = m_Owner.SpawnFx(&fx, CVector3{100.0f, 200.0f, 0.0f}, kLayerKey, false, 0, true, true);
  ASSERT_NE(spawned, nullptr);
  const uint32_t playing = spawned->m_Instance.m_uPlayingId;
  ASSERT_NE(playing, 0u);
  ASSERT_NE(playing, kSoundOffPlayingId);
  const int32_t start = Now();
  int32_t lastDrawn = -1, removed = -1;
  for (int i = 0; i < 60 && removed < 0; ++i)
  {
    m_spRender->m_iCount = 0;
    Frame();
    if (m_spRender->m_iCount > 0)
      lastDrawn = Now();
    if (!m_Level.m_Scene.Contains(spawned.get()))
      removed = Now();
    else
    {
      AK::SoundEngine::RenderAudio();
      EXPECT_EQ(AK::SoundEngine::Query::GetEventIDFromPlayingID(playing), kHum) << "the hum plays while it lives";
    }
  }
  ASSERT_GT(lastDrawn, start) << "its particles were drawn";
  ASSERT_GT(removed, lastDrawn) << "removed only after its last particle";
  EXPECT_LE(removed - start, spawned->m_Instance.m_iEndFrame + 1);
  EXPECT_EQ(spawned->m_Instance.m_uPlayingId, 0u);
  AK::SoundEngine::RenderAudio();
  EXPECT_EQ(AK::SoundEngine::Query::GetEventIDFromPlayingID(playing), 0u) << "the stop event ended the hum";
  // The deferred removal is carried out by the next pass.
  spawned.reset();
  Frame();
  EXPECT_EQ(Effects(), 0u);
}

TEST_F(FxSceneTest, AnEndlessEffectStaysUntilItsStopAndThenPlaysOut)
{
  CFxSystem fx;
  fx.m_lEmitters = {Emitter(CFx_EmitBase::kContinuous, 30.0f, 10)};
  auto spawned = m_Owner.SpawnFx(&fx, CVector3{100.0f, 200.0f, 0.0f}, kLayerKey, false, 0, true, false);
  ASSERT_NE(spawned, nullptr);
  EXPECT_EQ(spawned->m_Instance.m_iEndFrame, -1);
  for (int i = 0; i < 300; ++i)
    Frame();
  ASSERT_TRUE(m_Level.m_Scene.Contains(spawned.get()));
  spawned->m_Instance.Stop();
  Frame();
  EXPECT_TRUE(m_Level.m_Scene.Contains(spawned.get())) << "its live particles play out first";
  for (int i = 0; i < 30; ++i)
    Frame();
  EXPECT_FALSE(m_Level.m_Scene.Contains(spawned.get()));
}

TEST_F(FxSceneTest, AnEffectThatStayedOffScreenPastItsEndGoesOnItsFirstDrawnFrame)
{
  CFxSystem fx;
  fx.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 4.0f, 20)};
  auto spawned = m_Owner.SpawnFx(&fx, CVector3{100.0f, 200.0f, 0.0f}, kLayerKey, false, 0, false, false);
  ASSERT_NE(spawned, nullptr);
  GetGameState().m_iGameClock += int64_t(100) << 32;
  m_spRender->m_iCount = 0;
  Frame();
  EXPECT_FALSE(m_Level.m_Scene.Contains(spawned.get()));
}

TEST_F(FxSceneTest, AFlightReachesItsTargetOnItsCurveTurningTheShortWay)
{
  CFxSystem fx;
  fx.m_lEmitters = {Emitter(CFx_EmitBase::kContinuous, 60.0f, 120)};
  fx.m_sSoundEvent = "Play_Hum";
  auto spawned = m_Owner.SpawnFxToTarget(&fx, CVector3{0.0f, 0.0f, 3.0f}, CVector3{300.0f, -150.0f, -3.0f}, 30,
                                         kFxCurveLinear2, 0, kLayerKey, false, 0);
  ASSERT_NE(spawned, nullptr);
  const uint32_t playing = spawned->m_Instance.m_uPlayingId;
  ASSERT_NE(playing, 0u);
  const int32_t start = Now();
  while (Now() < start + 15)
    Frame();
  EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fX, -150.0f) << "halfway at frame 15";
  EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fY, 75.0f);
  ASSERT_TRUE(m_Level.m_Scene.Contains(spawned.get()));
  while (Now() < start + 30)
    Frame();
  EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fX, -300.0f);
  EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fY, 150.0f);
  // From 3.0 to -3.0 by 2π - 6, not by 6 radians.
  EXPECT_NEAR(-m_spRender->m_Last.m_fAngle - 3.0f, 2.0f * 3.14159265f - 6.0f, 1e-4f);
  EXPECT_FALSE(m_Level.m_Scene.Contains(spawned.get())) << "removed on arrival";
  AK::SoundEngine::RenderAudio();
  EXPECT_EQ(AK::SoundEngine::Query::GetEventIDFromPlayingID(playing), 0u) << "its sound stopped on arrival";
}

TEST_F(FxSceneTest, VisibilityNeedsTheEffectsFlagAndTheCullSquareUnlessCullingIsOff)
{
  CSceneObject_FxSystemInstance fx;
  struct Case
  {
    float x, y;
    uint32_t mask;
    bool noCulling;
    bool visible;
  } const cases[] = {
      {100.0f, 100.0f, 0xFFFFFFFFu, false, true},
      {100.0f, 100.0f, ~kObjectCategory_Effects, false, false},
      {100.0f, 100.0f, ~kObjectCategory_Effects, true, false},
      {-255.0f, 100.0f, 0xFFFFFFFFu, false, true},
      {-256.0f, 100.0f, 0xFFFFFFFFu, false, false}, // touching is not overlapping
      {1280.0f + 255.0f, 100.0f, 0xFFFFFFFFu, false, true},
      {100.0f, 720.0f + 256.0f, 0xFFFFFFFFu, false, false},
      {100.0f, -300.0f, 0xFFFFFFFFu, false, false},
      {5000.0f, 5000.0f, 0xFFFFFFFFu, true, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " mask " << std::hex << c.mask);
    fx.m_Position = CVector2{c.x, c.y};
    fx.m_bNoCulling = c.noCulling;
    m_View.m_uCategoryMask = c.mask;
    EXPECT_EQ(fx.IsVisible(m_View), c.visible);
  }
}

TEST_F(FxSceneTest, AnOffScreenSpawnBeyondTheZoomedMarginMakesNothing)
{
  CFxSystem fx;
  fx.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 4.0f, 20)};
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 0.5f};
  // At zoom 0.5 the screen shows 2560 level pixels and the margin is 256 screen pixels.
  EXPECT_EQ(m_Owner.SpawnFx(&fx, CVector3{2560.0f + 513.0f, 100.0f, 0.0f}, kLayerKey, false, 0, true, false), nullptr);
  EXPECT_EQ(m_Owner.SpawnFx(&fx, CVector3{100.0f, -513.0f, 0.0f}, kLayerKey, false, 0, true, false), nullptr);
  EXPECT_EQ(Effects(), 0u);
  EXPECT_NE(m_Owner.SpawnFx(&fx, CVector3{2560.0f + 511.0f, 100.0f, 0.0f}, kLayerKey, false, 0, true, false), nullptr);
  // Without the cull it is made wherever it is.
  EXPECT_NE(m_Owner.SpawnFx(&fx, CVector3{100000.0f, 100.0f, 0.0f}, kLayerKey, false, 0, false, false), nullptr);
  EXPECT_EQ(Effects(), 2u);
}

TEST_F(FxSceneTest, AFinishedEffectsObjectAndItsRingsAreHandedOutAgain)
{
  CFxSystem fx;
  fx.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 4.0f, 20)};
  auto first = m_Owner.SpawnFx(&fx, CVector3{100.0f, 200.0f, 0.0f}, kLayerKey, false, 0, false, false);
  ASSERT_NE(first, nullptr);
  first->m_bMirror = true;
  const CSceneObject_FxSystemInstance* object = first.get();
  const CFxParticle* ring = first->m_Instance.m_lEmitters[0].m_lRing.data();
  // While the scene holds it, it is not handed out.
  auto other = MakeFxSystemInstance();
  EXPECT_NE(other.get(), object);
  other.reset();
  first.reset();
  for (int i = 0; i < 40 && Effects() != 0; ++i)
    Frame();
  Frame();
  ASSERT_EQ(Effects(), 0u);
  // Other tests' objects may be free too: held, they are never handed out twice.
  std::vector<std::shared_ptr<CSceneObject_FxSystemInstance>> again;
  const CSceneObject_FxSystemInstance* reused = nullptr;
  for (int i = 0; i < 256 && !reused; ++i)
  {
    again.push_back(m_Owner.SpawnFx(&fx, CVector3{100.0f, 200.0f, 0.0f}, kLayerKey, false, i, false, false));
    if (again.back().get() == object)
      reused = object;
  }
  ASSERT_EQ(reused, object);
  EXPECT_FALSE(reused->m_bMirror) << "a reused object starts as a new one";
  EXPECT_EQ(reused->m_Instance.m_lEmitters[0].m_lRing.data(), ring) << "its ring's storage is kept";
}

// Two effects of different sizes spawned in changing numbers: each spawn is
// handed an object its own effect sized, so once both have played no spawn
// regrows a ring or an emitter list, whatever the other took in between.
TEST_F(FxSceneTest, SpawnsOfTwoEffectsInChangingNumbersTakeNothingFromTheHeapOnceBothHavePlayed)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  CFxSystem small, large;
  small.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 4.0f, 6)};
  large.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 40.0f, 6), Emitter(CFx_EmitBase::kOneshot, 40.0f, 6),
                       Emitter(CFx_EmitBase::kOneshot, 40.0f, 6)};
  // Rounds of small, large, small and of large, small: a pool handing out
  // the next free object gives each effect the other's in turn.
  const std::vector<CFxSystem*> rounds[] = {{&small, &large, &small}, {&large, &small}};
  std::vector<std::shared_ptr<CSceneObject_FxSystemInstance>> held;
  held.reserve(4);
  auto play = [&](const std::vector<CFxSystem*>& round) {
    for (CFxSystem* fx : round)
      held.push_back(m_Owner.SpawnFx(fx, CVector3{100.0f, 200.0f, 0.0f}, kLayerKey, false, 0, false, false));
    held.clear();
    for (int i = 0; i < 40 && Effects() != 0; ++i)
      Frame();
    Frame();
  };
  m_lScratch.reserve(64);
  for (int i = 0; i < 4; ++i)
    play(rounds[i % 2]);
  ASSERT_EQ(Effects(), 0u);
  StartCountingAllocations();
  for (int i = 0; i < 20; ++i)
    play(rounds[i % 2]);
  const size_t allocations = StopCountingAllocations();
  EXPECT_EQ(Effects(), 0u);
  EXPECT_GT(m_spRender->m_iCount, 0) << "the effects drew nothing";
  EXPECT_EQ(allocations, 0u) << DescribeCountedAllocations();
}

// Objects reserved for an effect at set-up take its first spawns: as many
// at once as its holders asked for together take nothing from the heap,
// however large its rings, a holder asking again replaces its count, and
// one spawn more than reserved is the pool's first growth for it.
TEST_F(FxSceneTest, ReservedEffectsSpawnTheFirstTimeWithoutTakingFromTheHeap)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  CFxSystem fx;
  // Rings no earlier test's object holds room for.
  fx.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 600.0f, 6), Emitter(CFx_EmitBase::kOneshot, 600.0f, 6)};
  constexpr uint64_t kHolderA = 0xA11CE, kHolderB = 0xB0B;
  ReserveFxInstances(kFxPoolPoint, kHolderA, &fx, 2);
  ReserveFxInstances(kFxPoolPoint, kHolderA, &fx, 2);
  ReserveFxInstances(kFxPoolPoint, kHolderB, &fx, 1);
  std::vector<std::shared_ptr<CSceneObject_FxSystemInstance>> held;
  held.reserve(8);
  m_lScratch.reserve(64);
  auto spawn = [&](int count, CFxSystem* what) {
    StartCountingAllocations();
    for (int i = 0; i < count; ++i)
      held.push_back(m_Owner.SpawnFx(what, CVector3{100.0f, 200.0f, 0.0f}, kLayerKey, false, i, false, false));
    Frame();
    const size_t allocations = StopCountingAllocations();
    held.clear();
    for (int i = 0; i < 40 && Effects() != 0; ++i)
      Frame();
    Frame();
    return allocations;
  };
  // The scene's list grows for four effects at once.
  CFxSystem small;
  small.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 4.0f, 6)};
  spawn(4, &small);
  EXPECT_EQ(spawn(3, &fx), 0u) << DescribeCountedAllocations();
  EXPECT_GT(m_spRender->m_iCount, 0) << "the effects drew nothing";
  EXPECT_GT(spawn(4, &fx), 0u) << "the holder's second ask added to its first";
}

// A spawner starting a 60-frame effect every few ticks has those of its
// end frame alive, the one started as the oldest ends and one the scene
// lets go only at its next drawing; the longest emitter counts, and an
// endless one (its spawner stops it) makes one.
TEST_F(FxSceneTest, OneSpawnersEffectsAliveAtOnceFollowTheEndFrameAndTheInterval)
{
  struct Row
  {
    int32_t m_aiLives[2]; // the emitters' particle durations, 0 for endless
    int32_t m_iInterval;
    int32_t m_iAlive;
  } const rows[] = {
    {{60, 30}, 4, 17}, {{60, 30}, 1, 62}, {{60, 30}, 0, 62}, {{60, 30}, 7, 10},
    {{60, 30}, 100, 2}, {{30, 0}, 4, 1},
  };
  for (const Row& row : rows)
  {
    CFxSystem fx;
    fx.m_lEmitters = {Emitter(CFx_EmitBase::kOneshot, 4.0f, row.m_aiLives[0]),
                      Emitter(CFx_EmitBase::kOneshot, 4.0f, row.m_aiLives[1])};
    ASSERT_EQ(fx.m_lEmitters[0]->GetEndTime(), row.m_aiLives[0] == 60 ? 60 : 30);
    EXPECT_EQ(FxAliveAtOnce(fx, row.m_iInterval), row.m_iAlive) << row.m_aiLives[1] << " every " << row.m_iInterval;
  }
}

namespace
{
class FxSystemKindTest : public FxSceneTest
{
protected:
  void SetUp() override
  {
    FxSceneTest::SetUp();
    InitObjectDefs(false);
    m_spFx = std::make_shared<CFxSystem>();
    m_spFx->m_lEmitters = {Emitter(CFx_EmitBase::kContinuous, 30.0f, 10)};
  }
  std::shared_ptr<CObject_FxSystem> MakeKind(int32_t id, int32_t x, int32_t y)
  {
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_FxSystem, &m_Level);
    auto fx = std::dynamic_pointer_cast<CObject_FxSystem>(object);
    EXPECT_NE(fx, nullptr);
    fx->m_iId = id;
    fx->m_iX = x;
    fx->m_iY = y;
    fx->m_Fx.m_sName = "fixture/sparks";
    fx->m_Fx.m_spFx = m_spFx;
    m_Level.m_lObjects.push_back(object);
    return fx;
  }
  std::shared_ptr<CFxSystem> m_spFx;
};
} // namespace

TEST_F(FxSystemKindTest, TheLayerKeyFollowsTheParallaxAndTheDrawOrder)
{
  auto fx = MakeKind(1, 0, 0);
  struct Case
  {
    float parallax;
    int32_t key;
  } const cases[] = {
      {0.0f, 13 << 16 | 128 << 8 | 0xFF},  {-0.05f, 13 << 16 | 121 << 8 | 0xFF}, {-0.1f, 0x100FF | 115 << 8},
      {0.2f, 0x1D00FF | 153 << 8},         {-0.99f, 0x100FF | 1 << 8},           {1.0f, 0x1D00FF | 255 << 8},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.parallax);
    fx->m_fParallax = c.parallax;
    EXPECT_EQ(fx->GetLayerKey(), c.key);
  }
}

TEST_F(FxSystemKindTest, StartingNeedsAnEffectAndARunningLevel)
{
  auto fx = MakeKind(1, 100, 100);
  // "started" 0: nothing plays on activation.
  fx->m_iDisabled = 1;
  fx->OnLevelActivate();
  EXPECT_EQ(Effects(), 0u);
  // Without an effect nothing happens and it stays disabled.
  fx->m_Fx.m_spFx.reset();
  fx->Start();
  EXPECT_EQ(Effects(), 0u);
  EXPECT_EQ(fx->m_iDisabled, 1);
  // Before the level runs no effect is made, but it counts as started.
  fx->m_Fx.m_spFx = m_spFx;
  m_Level.m_iActivityState = 5;
  fx->Start();
  EXPECT_EQ(Effects(), 0u);
  EXPECT_EQ(fx->m_iDisabled, 0);
  m_Level.m_iActivityState = kLevelActive;
  fx->OnLevelActivate();
  ASSERT_EQ(Effects(), 1u);
  ASSERT_NE(fx->GetRunning(), nullptr);
  for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
  {
    if (entry.m_spObject.get() == fx->GetRunning())
    {
      EXPECT_EQ(entry.m_uKey, static_cast<uint32_t>(fx->GetLayerKey()));
    }
  }
}

TEST_F(FxSystemKindTest, TheEffectFollowsItsMovingObjectAtItsScaleAndParallax)
{
  auto fx = MakeKind(1, 100, 200);
  fx->m_iScale = 50;
  fx->m_fParallax = 0.25f;
  fx->m_iAngle = 500000;
  fx->Start();
  ASSERT_NE(fx->GetRunning(), nullptr);
  for (int i = 0; i < 5; ++i)
    Frame(); // particles to draw
  for (int i = 0; i < 5; ++i)
  {
    fx->m_iX += 40;
    fx->m_iY -= 10;
    Frame();
    EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fX, -static_cast<float>(fx->m_iX));
    EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fY, -static_cast<float>(fx->m_iY));
  }
  EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fScale, 0.4f) << "0.5 / 1.25";
  EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fAngle, -0.5f);
  EXPECT_NEAR(fx->GetRunning()->m_fDepth, 1790.0f / 1.25f - 1790.0f, 1e-3f);
}

TEST_F(FxSystemKindTest, StopPlaysOutDestroyRemovesAtOnce)
{
  auto fx = MakeKind(1, 100, 200);
  fx->Start();
  CSceneObject_FxSystemInstanceFromObj* running = fx->GetRunning();
  ASSERT_NE(running, nullptr);
  for (int i = 0; i < 20; ++i)
    Frame();
  fx->Stop();
  EXPECT_EQ(fx->m_iDisabled, 1);
  Frame();
  EXPECT_TRUE(m_Level.m_Scene.Contains(running)) << "its particles play out";
  for (int i = 0; i < 30; ++i)
    Frame();
  EXPECT_FALSE(m_Level.m_Scene.Contains(running));
  EXPECT_EQ(fx->GetRunning(), nullptr);

  fx->Start();
  running = fx->GetRunning();
  ASSERT_NE(running, nullptr);
  Frame();
  fx->OnDestroy();
  EXPECT_FALSE(m_Level.m_Scene.Contains(running)) << "gone at once";
  EXPECT_EQ(fx->m_iDisabled, 1);
}

TEST_F(FxSystemKindTest, AnEffectOutlivingItsObjectNoLongerFollowsIt)
{
  auto fx = MakeKind(1, 100, 200);
  fx->Start();
  std::weak_ptr<CScene2DObject> running = fx->GetRunning()->weak_from_this();
  for (int i = 0; i < 5; ++i)
    Frame();
  m_Level.m_lObjects.clear();
  fx.reset();
  auto* effect = static_cast<CSceneObject_FxSystemInstanceFromObj*>(running.lock().get());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->m_pOwner, nullptr) << "the object's removal cleared it";
  EXPECT_TRUE(effect->m_Instance.m_bStop);
  for (int i = 0; i < 30; ++i)
    Frame();
  EXPECT_FLOAT_EQ(m_spRender->m_Last.m_fX, -100.0f) << "played out where it was";
  EXPECT_FALSE(m_Level.m_Scene.Contains(effect));
}
