/*
 * Checks a level's short-lived effects: impacts, friction sparks, leaves and physical debris, and
 * the arithmetic that spaces out particles. Tests move the game's tick counter or clock by hand,
 * call Draw or the level's Tick, and look at the pixels, the record lists, the scene and the
 * number of Box2D bodies. Effects can end on two paths, when they are drawn after their time or
 * when their level ticks, and both must take them out of the scene. Random results are compared
 * with a second run of the same generator, so the number and order of draws are part of what is
 * tested.
 */
#include "Kestrune_LevelFx.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "GameStateTestUtil.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderFx.h"
#include "LevelTestUtil.h"
#include "Vantro/Rand15.h"

namespace
{
using Pixels = std::vector<uint32_t>;
constexpr int kSize = 128;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
// The game clock counts ticks in its upper 32 bits and fractions of a tick below them; 60 ticks
// are one second.
constexpr int64_t kClockTick = int64_t(1) << 32;

uint32_t Red(uint32_t pixel) { return (pixel >> 16) & 0xFF; }

// Independent copy of the minimal standard generator, x * 48271 modulo 2^31 - 1, advanced by the
// given steps. The product needs 64 bits, as it outgrows 32 for most states. From 1, one step
// gives 48271; 0 would stay 0.
uint32_t MinStd(uint32_t x, int steps)
{
  for (int i = 0; i < steps; ++i)
    x = static_cast<uint32_t>(static_cast<uint64_t>(x) * 48271u % 2147483647u);
  return x;
}

// A level with a world and no gravity, its effects in its scene.
class LevelFxTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetServicesForTest();
    ResetGameStateForTest();
    FillNoiseTable(g_afNoiseTable);
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    m_Level.m_pWorld->SetContactListener(&m_Level);
    m_Context.m_pScene = &m_Level.m_Scene;
    // Flat edit drawing is masked out because impacts neither draw nor expire under it.
    m_Context.m_uCategoryMask = 0xFFFFFFFFu & ~kDrawMaskFlatEdit;
  }
  void TearDown() override
  {
    m_Level.ResetRuntime();
    ResetGameStateForTest();
  }

  // Makes the white image and the target; false without a renderer.
  bool StartDrawing(int imageSize)
  {
    if (!TestRendererUp())
      return false;
    RenderLock lock;
    m_Image.Create(imageSize, imageSize, ImageFormat_BGRA, ImageFlag_KeepPixels);
    for (int i = 0; i < imageSize * imageSize; ++i)
      memcpy(m_Image.m_Pixels.Data() + i * 4, &kWhite, 4);
    m_Image.Upload();
    MakeTarget(m_Target, kSize, kSize);
    m_Context.m_plScratchImages = &m_Scratch;
    return true;
  }
  std::shared_ptr<CImageD3D> Image() { return Borrow(&m_Image); }

  template <typename Body>
  Pixels Render(Body body)
  {
    {
      RenderLock lock;
      PushRenderTarget(&m_Target);
      // Opaque black under a white image makes the red channel of a pixel read directly as the
      // alpha it was drawn with. The lock is released before the target is read back.
      ClearRenderTarget(kBlack);
      body();
      PopRenderTarget();
    }
    return ReadPixels(m_Target);
  }
  static uint32_t At(const Pixels& pixels, int x, int y) { return pixels[static_cast<size_t>(y * kSize + x)]; }

  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Image;
  CImageD3D m_Target;
};

int32_t BodyCount(const CLevel& level) { return level.m_pWorld->GetBodyCount(); }
} // namespace

// ---------------------------------------------------------------------------
// Impacts and sparks.

TEST(LevelFxRecords, ProgressRunsFromTheStartTickToTheEndTick)
{
  // The arguments are the current tick, the end tick and the duration, so the record starts at 115
  // - 15 = 100. Tick 108 gives 8 / 15, and ticks outside the span are held at 0 or 1.
  struct
  {
    int32_t m_iNow;
    float m_fProgress;
  } const cases[] = {{90, 0.0f}, {100, 0.0f}, {101, 1.0f / 15.0f}, {108, 8.0f / 15.0f}, {115, 1.0f}, {116, 1.0f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(FxRecordProgress(c.m_iNow, 115, 15), c.m_fProgress) << c.m_iNow;
  EXPECT_EQ(FxRecordProgress(5, 3, 0), 1.0f) << "a record without duration is over";
}

TEST(LevelFxRecords, ASparkHalfwayLiesHalfwayAndSlightlyLower)
{
  // The fields are start, target, drift, end tick and duration. The drift case shows the order of
  // the steps: at 0.5 the start has moved by 10 * 0.5 = 5, and going halfway from there to the
  // target at 0 leaves 2.5.
  const CFrictionFx::CSpark spark{0.0f, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0, 15};
  const CVector2 at = CFrictionFx::SparkCentre(spark, 0.5f);
  EXPECT_FLOAT_EQ(at.x, 50.0f);
  EXPECT_FLOAT_EQ(at.y, 0.5f);
  const CFrictionFx::CSpark drifting{0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0, 15};
  EXPECT_FLOAT_EQ(CFrictionFx::SparkCentre(drifting, 0.5f).x, 2.5f) << "the drift moves the start, the target pulls back";
}

TEST_F(LevelFxTest, AnImpactFadesFrom204ToNothingAndGoesAfterTheTickPastItsEnd)
{
  ASSERT_TRUE(StartDrawing(128));
  CImpactFx& fx = m_Level.m_ImpactFx;
  fx.m_spImage = Image();
  CGameState& game = GetGameState();
  game.m_iTickCounter = 100;
  fx.Add(CVector2{64.0f, 64.0f}, 0.0f, 1.0f, 100, 15);
  ASSERT_EQ(fx.m_lImpacts.size(), 1u);
  EXPECT_EQ(fx.m_lImpacts[0].m_iEndTick, 115);
  for (int32_t tick = 100; tick <= 116; ++tick)
  {
    SCOPED_TRACE(tick);
    game.m_iTickCounter = tick;
    const Pixels pixels = Render([&] { fx.Draw(m_Context); });
    // At tick 108 this is (1 - 8 / 15) * 204 = 95.2, so 95. The cap at 15 keeps the result at 0
    // for tick 116, the draw that also removes the record.
    const int32_t alpha = RoundHalfAway((1.0f - static_cast<float>(std::min(tick - 100, 15)) / 15.0f) * 204.0f);
    EXPECT_NEAR(static_cast<int>(Red(At(pixels, 64, 64))), alpha, 1);
    // 24 pixels across, 56 down for a 128-pixel image.
    EXPECT_EQ(Red(At(pixels, 64 + 14, 64)), 0u);
    EXPECT_EQ(Red(At(pixels, 64, 64 + 30)), 0u);
    if (tick == 100)
    {
      EXPECT_EQ(alpha, 204);
    }
    EXPECT_EQ(fx.m_lImpacts.size(), tick < 116 ? 1u : 0u);
  }
}

TEST_F(LevelFxTest, ImpactsSkipFlatEditDrawingAndExpireInOrder)
{
  CImpactFx& fx = m_Level.m_ImpactFx;
  CGameState& game = GetGameState();
  game.m_iTickCounter = 200;
  // The two ended records stand on either side of a live one, so removal has to cope with a gap in
  // the list as well as its front. The x value tells which record survived.
  fx.Add(CVector2{1.0f, 0.0f}, 0.0f, 1.0f, 190, 5);  // ended at 195
  fx.Add(CVector2{2.0f, 0.0f}, 0.0f, 1.0f, 200, 15);
  fx.Add(CVector2{3.0f, 0.0f}, 0.0f, 1.0f, 180, 10); // ended at 190
  m_Context.m_uCategoryMask = kDrawMaskFlatEdit;
  fx.Draw(m_Context);
  EXPECT_EQ(fx.m_lImpacts.size(), 3u) << "flat edit drawing neither draws nor expires";
  m_Context.m_uCategoryMask = 0xFFFFFFFFu & ~kDrawMaskFlatEdit;
  fx.Draw(m_Context);
  ASSERT_EQ(fx.m_lImpacts.size(), 1u);
  EXPECT_EQ(fx.m_lImpacts[0].m_fX, 2.0f);
}

TEST_F(LevelFxTest, ASparkDrawsA64PixelQuadAtItsPlaceAndExpiresOnTheTickCounter)
{
  ASSERT_TRUE(StartDrawing(16));
  CFrictionFx& fx = m_Level.m_FrictionFx;
  fx.m_spImage = Image();
  CGameState& game = GetGameState();
  game.m_iTickCounter = 1000;
  // Half way (r = 0.5) from (10, 40) to (110, 40): centred on (60, 40.5).
  fx.m_lSparks.push_back(CFrictionFx::CSpark{10.0f, 40.0f, 110.0f, 40.0f, 0.0f, 0.0f, 1008, 16});
  const Pixels pixels = Render([&] { fx.Draw(m_Context); });
  // The quad is 64 wide whatever the size of the image, here 16. Around x = 60 it spans 28 to 92,
  // so column 29 is lit and 27 is not; downwards it ends at 40.5 + 32 = 72.5, short of row 74.
  EXPECT_NEAR(static_cast<int>(Red(At(pixels, 60, 40))), 128, 1);
  EXPECT_NEAR(static_cast<int>(Red(At(pixels, 29, 41))), 128, 1);
  EXPECT_EQ(Red(At(pixels, 27, 41)), 0u);
  EXPECT_EQ(Red(At(pixels, 60, 74)), 0u);
  EXPECT_EQ(fx.m_lSparks.size(), 1u);
  for (const int32_t tick : {1008, 1009})
  {
    game.m_iTickCounter = tick;
    fx.Draw(m_Context);
  }
  EXPECT_TRUE(fx.m_lSparks.empty());
}

TEST_F(LevelFxTest, SetUpEmptiesBothListsAndPutsBothEffectsOnTheEffectsLayer)
{
  m_Level.m_ImpactFx.Add(CVector2{}, 0.0f, 1.0f, 0, 15);
  m_Level.m_FrictionFx.m_lSparks.push_back(CFrictionFx::CSpark{});
  m_Level.SetUp();
  EXPECT_TRUE(m_Level.m_ImpactFx.m_lImpacts.empty());
  EXPECT_TRUE(m_Level.m_FrictionFx.m_lSparks.empty());
  EXPECT_TRUE(m_Level.m_Scene.Contains(&m_Level.m_ImpactFx));
  EXPECT_TRUE(m_Level.m_Scene.Contains(&m_Level.m_FrictionFx));
}

// ---------------------------------------------------------------------------
// Leaves and debris.

TEST_F(LevelFxTest, LeavesAreDrawnFor75TicksThenLeaveTheScene)
{
  ASSERT_TRUE(StartDrawing(16));
  CGameState& game = GetGameState();
  auto leaves = std::make_shared<CFx_Leaves>();
  leaves->Start(CIntRect{40, 20, 90, 40}, 0.0f, Image(), &m_Level, game.m_iTickCounter);
  m_Level.m_Scene.Add(leaves, 0x1780FF);
  const int32_t start = game.m_iTickCounter;
  // Leaves turn about their long axis: at t = 0 all are edge-on.
  game.m_iTickCounter = start + 5;
  const Pixels first = Render([&] { leaves->Draw(m_Context); });
  int lit = 0;
  for (uint32_t pixel : first)
    lit += Red(pixel) != 0;
  EXPECT_GT(lit, 100) << "20 leaves of 11 to 24 pixels";
  for (int32_t t = 6; t <= 74; ++t)
  {
    game.m_iTickCounter = start + t;
    leaves->Draw(m_Context);
  }
  EXPECT_TRUE(m_Level.m_Scene.Contains(leaves.get()));
  // The draw at 75 has to drop the effect from the scene and paint nothing itself. The local
  // pointer keeps the object alive after the scene has let go of it.
  game.m_iTickCounter = start + 75;
  const Pixels last = Render([&] { leaves->Draw(m_Context); });
  EXPECT_FALSE(m_Level.m_Scene.Contains(leaves.get()));
  for (uint32_t pixel : last)
    ASSERT_EQ(pixel, kBlack);
}

TEST_F(LevelFxTest, DebrisIs16DynamicPiecesThatTouchOnlyTheWalls)
{
  auto debris = std::make_shared<CFx_Debris>();
  debris->Spawn(CIntRect{100, 200, 160, 260}, 0.0f, nullptr, &m_Level, GetGameState().m_iGameClock);
  EXPECT_EQ(BodyCount(m_Level), 16);
  for (const b2Body* piece : debris->m_apPieces)
  {
    ASSERT_TRUE(piece);
    EXPECT_EQ(piece->GetType(), b2_dynamicBody);
    EXPECT_FLOAT_EQ(piece->GetLinearDamping(), 0.2f);
    EXPECT_TRUE(piece->IsAwake());
    const b2Fixture* fixture = piece->GetFixtureList();
    ASSERT_TRUE(fixture);
    // Box2D lets two fixtures collide only if each one's mask accepts the other's category. The
    // mask 0x0004 does not contain 0x0080, so pieces pass through one another.
    EXPECT_EQ(fixture->GetFilterData().categoryBits, 0x0080);
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0x0004);
    EXPECT_FALSE(fixture->IsSensor());
    EXPECT_FLOAT_EQ(fixture->GetFriction(), 0.3f);
    EXPECT_FLOAT_EQ(fixture->GetRestitution(), 0.2f);
    // Bodies are placed in units of 100 pixels, so the box 100..160 by 200..260 becomes 1.0..1.6
    // by 2.0..2.6.
    const b2Vec2 at = piece->GetPosition();
    EXPECT_TRUE(at.x >= 1.0f && at.x <= 1.6f && at.y >= 2.0f && at.y <= 2.6f) << at.x << ", " << at.y;
    // 16 - (0..32767) / 1024 per axis, 20 - (0..32767) * 5 / 4096 around.
    EXPECT_TRUE(piece->GetLinearVelocity().x <= 16.0f && piece->GetLinearVelocity().x > -16.0f);
    // The lower limit is strict because the largest draw stays just short of it: 20 - 32767 * 5 /
    // 4096 is about -19.999.
    EXPECT_TRUE(piece->GetAngularVelocity() <= 20.0f && piece->GetAngularVelocity() > -20.0f);
  }
}

TEST_F(LevelFxTest, DebrisTakesItsSeedFromTheGamesGeneratorSoReplaysRepeatIt)
{
  struct CPiece
  {
    float m_fX, m_fY, m_fAngle, m_fVx, m_fVy, m_fSpin;
    bool operator==(const CPiece&) const = default;
  };
  // Seeds the game's generator, spawns one burst and copies the pieces out. The copy must come
  // before ReleaseBodies, after which the body pointers are no longer usable.
  auto spawn = [&](uint32_t generatorSeed, int32_t& seedOut) {
    SeedRand15(generatorSeed);
    auto debris = std::make_shared<CFx_Debris>();
    debris->Spawn(CIntRect{0, 0, 200, 100}, 0.3f, nullptr, &m_Level, 0);
    seedOut = debris->m_iSeed;
    std::vector<CPiece> pieces;
    for (const b2Body* p : debris->m_apPieces)
      pieces.push_back(CPiece{p->GetPosition().x, p->GetPosition().y, p->GetAngle(), p->GetLinearVelocity().x,
                              p->GetLinearVelocity().y, p->GetAngularVelocity()});
    debris->ReleaseBodies();
    return pieces;
  };
  int32_t seedA = 0, seedB = 0, seedC = 0;
  const std::vector<CPiece> a = spawn(77, seedA);
  const std::vector<CPiece> b = spawn(77, seedB);
  const std::vector<CPiece> c = spawn(78, seedC);
  EXPECT_EQ(a, b) << "the same generator state, the same burst";
  EXPECT_EQ(seedA, seedB);
  EXPECT_NE(seedA, 0);
  EXPECT_NE(seedA, seedC);
  EXPECT_NE(a[0].m_fX, c[0].m_fX) << "another burst scatters elsewhere";
  // The seed is drawn first: the two 15-bit numbers, then one angle, spin and velocity per piece.
  CRand15 generator(77);
  const int32_t first = generator.Next();
  // The first number fills the upper half of the seed and the second the lower. The first is drawn
  // in a statement of its own because C++ does not fix the order in which the operands of | are
  // evaluated.
  EXPECT_EQ(seedA, (first << 16) | generator.Next());
  // The third number is the first piece's angle, from 6.28 for 0 down to just above -6.28 for
  // 32767. The box's own angle of 0.3 is not added to it.
  EXPECT_FLOAT_EQ(a[0].m_fAngle, 6.2831855f - static_cast<float>(generator.Next()) * 6.2831855f / 16384.0f);

  // A seed set beforehand is kept.
  auto seeded = std::make_shared<CFx_Debris>();
  seeded->m_iSeed = 5;
  seeded->Spawn(CIntRect{0, 0, 10, 10}, 0.0f, nullptr, &m_Level, 0);
  EXPECT_EQ(seeded->m_iSeed, 5);
}

TEST_F(LevelFxTest, DrawnDebrisFadesOverItsLastHalfSecondAndThenTakesItsBodiesAway)
{
  ASSERT_TRUE(StartDrawing(16));
  CGameState& game = GetGameState();
  auto debris = std::make_shared<CFx_Debris>();
  const int64_t start = game.m_iGameClock;
  debris->Spawn(CIntRect{40, 40, 90, 90}, 0.0f, Image(), &m_Level, start);
  // One piece left standing in the middle, so that no two overlap.
  for (int i = 1; i < CFx_Debris::kPieceCount; ++i)
  {
    // The pointer is cleared along with the body, so that later draws and the final release do not
    // touch a destroyed one.
    m_Level.m_pWorld->DestroyBody(debris->m_apPieces[i]);
    debris->m_apPieces[i] = nullptr;
  }
  debris->m_apPieces[0]->SetTransform(b2Vec2(0.64f, 0.64f), 0.0f);
  debris->m_apPieces[0]->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  m_Level.m_Scene.Add(debris, 0x1780FF);
  auto brightest = [](const Pixels& pixels) {
    uint32_t most = 0;
    for (uint32_t pixel : pixels)
      most = std::max(most, Red(pixel));
    return most;
  };
  EXPECT_EQ(brightest(Render([&] { debris->Draw(m_Context); })), 255u);
  // The fade covers the last 30 of 150 ticks, so at 135 the remaining share is (150 - 135) / 30 =
  // 0.5, or about 128 of 255.
  game.m_iGameClock = start + 135 * kClockTick; // 2.25 s: half faded
  EXPECT_NEAR(static_cast<int>(brightest(Render([&] { debris->Draw(m_Context); }))), 128, 2);
  game.m_iGameClock = start + 150 * kClockTick; // 2.5 s: not yet over
  debris->Draw(m_Context);
  EXPECT_EQ(BodyCount(m_Level), 1);
  // A quarter of a tick past the end is enough. At exactly 150 ticks the burst still keeps its
  // body, so the end itself belongs to its life.
  game.m_iGameClock = start + 150 * kClockTick + kClockTick / 4;
  debris->Draw(m_Context);
  EXPECT_EQ(BodyCount(m_Level), 0);
  EXPECT_FALSE(m_Level.m_Scene.Contains(debris.get()));
  for (const b2Body* piece : debris->m_apPieces)
    EXPECT_EQ(piece, nullptr);
}

// Bursts of a level nobody draws still go when their time is up: the level's
// tick retires them and their bodies leave the world.
TEST_F(LevelFxTest, BurstsOfALevelNotOnScreenExpireByTimeInTheLevelsTick)
{
  CGameState& game = GetGameState();
  // Weak pointers, so the scene becomes the only owner once the block closes. An expired pointer
  // then proves that the burst was really destroyed, not just hidden.
  std::weak_ptr<CFx_Debris> debris;
  std::weak_ptr<CFx_Leaves> leaves;
  {
    auto d = std::make_shared<CFx_Debris>();
    d->Spawn(CIntRect{0, 0, 60, 60}, 0.0f, nullptr, &m_Level, game.m_iGameClock);
    m_Level.m_Scene.Add(d, 0x1780FF);
    auto l = std::make_shared<CFx_Leaves>();
    l->Start(CIntRect{0, 0, 60, 60}, 0.0f, nullptr, &m_Level, game.m_iTickCounter);
    m_Level.m_Scene.Add(l, 0x1780FF);
    debris = d;
    leaves = l;
  }
  CLevel other;
  other.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
  ASSERT_EQ(BodyCount(m_Level), 16);
  for (int32_t tick = 1; tick <= 151; ++tick)
  {
    // Time moves before the levels tick, so the check at 75 already sees the leaves' full age.
    // Leaves are timed by the tick counter and debris by the game clock, and this call moves both.
    game.AdvanceGameTime(false);
    other.Tick(); // another level's tick leaves them alone
    m_Level.Tick();
    if (tick == 74)
    {
      EXPECT_FALSE(leaves.expired()) << "leaves live 75 ticks";
    }
    if (tick == 75)
    {
      EXPECT_TRUE(leaves.expired());
    }
    if (tick == 150)
    {
      EXPECT_FALSE(debris.expired()) << "debris lives 2.5 s";
      EXPECT_EQ(BodyCount(m_Level), 16);
    }
  }
  EXPECT_TRUE(debris.expired()) << "the scene held the last reference";
  EXPECT_EQ(BodyCount(m_Level), 0);
  EXPECT_TRUE(m_Level.m_Scene.m_lEntries.empty());
}

// ---------------------------------------------------------------------------
// Emission.

TEST(ParticleEmission, ThirtyParticlesOf1Point8SecondsEmitAboutEveryFourthTick)
{
  // The state holds the particles due so far and the seed. 30 particles living 1.8 s make 30 / 1.8
  // = 16.67 a second, or 0.278 a tick. The fourth tick reaches 1.11, one particle is emitted and
  // 0.11 stays, which is why a falling accumulator marks an emission.
  CParticleEmitterState state{0.0f, 12345};
  CParticleEmission emission;
  int emitting = 0;
  uint32_t expected = 12345;
  for (int tick = 0; tick < 60; ++tick)
  {
    const float before = state.m_fAccumulator;
    CParticleEmission::Begin(state, emission, 30, 1.8f, 3, 1.0f / 60.0f);
    const bool emitted = state.m_fAccumulator < before;
    if (emitted)
    {
      ++emitting;
      expected = MinStd(expected, 3);
    }
    EXPECT_EQ(state.m_uSeed, expected) << "one particle's draws per emitting tick";
    EXPECT_EQ(emission.m_uSeed, expected);
    EXPECT_EQ(emission.m_iCount, 30 + static_cast<int32_t>(state.m_fAccumulator));
    EXPECT_FLOAT_EQ(emission.m_fFirstAge, state.m_fAccumulator * emission.m_fSpacing + 1.8f);
    EXPECT_EQ(emission.m_iDrawsPerParticle, 3);
    // The draws start out as all used, so the first BeginParticle has no rest to skip and begins
    // at the tick's own seed.
    EXPECT_EQ(emission.m_iDrawsUsed, 3);
    EXPECT_EQ(emission.m_iIndex, 0);
  }
  EXPECT_FLOAT_EQ(emission.m_fSpacing, 0.06f);
  EXPECT_FLOAT_EQ(emission.m_fInverseLifetime, 1.0f / 1.8f);
  EXPECT_EQ(emitting, 16) << "16.67 a second";
}

TEST(ParticleEmission, AZeroSeedStartsFromOneAndTooManyDueAdvanceNothing)
{
  CParticleEmitterState state{0.0f, 0};
  CParticleEmission emission;
  // Only 1 / 600 of a particle is due, so the seed comes back as it was taken in. A seed of 0
  // would stay 0 under multiplication, hence the 1.
  CParticleEmission::Begin(state, emission, 1, 10.0f, 2, 1.0f / 60.0f);
  EXPECT_EQ(emission.m_uSeed, 1u);
  CParticleEmitterState flood{0.0f, 9};
  // 100000 a second makes about 1667 due in one tick, past the limit of 99.
  CParticleEmission::Begin(flood, emission, 100000, 1.0f, 2, 1.0f / 60.0f);
  EXPECT_EQ(emission.m_uSeed, 9u) << "more than 99 due: nothing advances";
  EXPECT_GT(flood.m_fAccumulator, 99.0f);
  CParticleEmitterState big{0.0f, 2147483647u + 5u};
  CParticleEmission::Begin(big, emission, 1, 10.0f, 2, 1.0f / 60.0f);
  EXPECT_EQ(emission.m_uSeed, 5u) << "the state is taken modulo 2^31 - 1";
}

TEST(ParticleEmission, EveryParticleOwnsItsBlockOfDrawsAndAPointTakesTwo)
{
  CParticleEmission emission;
  emission.m_uSeed = 1000;
  emission.m_iDrawsPerParticle = 4;
  emission.m_iDrawsUsed = 4;
  emission.BeginParticle();
  EXPECT_EQ(emission.m_uSeed, 1000u) << "the first particle starts where the tick's stream starts";
  CVector2 point;
  emission.RandomPointInRect(point, CIntRect{0, 0, 100, 50}, 0.0f);
  const uint32_t d1 = MinStd(1000, 1), d2 = MinStd(1000, 2);
  EXPECT_EQ(emission.m_uSeed, d2);
  EXPECT_EQ(emission.m_iDrawsUsed, 2);
  // The second draw sets x and the first sets y. Each is scaled to -0.5..0.5, stretched by the
  // side of the box and added to its centre.
  EXPECT_FLOAT_EQ(point.x, 50.0f + (static_cast<float>(d2) * (1.0f / 2147483648.0f) - 0.5f) * 100.0f);
  EXPECT_FLOAT_EQ(point.y, 25.0f + (static_cast<float>(d1) * (1.0f / 2147483648.0f) - 0.5f) * 50.0f);
  emission.BeginParticle();
  // Two of the four draws were used, so BeginParticle steps over the other two.
  EXPECT_EQ(emission.m_uSeed, MinStd(1000, 4)) << "the next particle skips what this one left";
  emission.RandomPointInRect(point, CIntRect{0, 0, 100, 50}, 1.5707964f);
  // The fifth draw is the second particle's y offset. A quarter turn carries it to negative x,
  // scaled by the height 50, while the centre x of 50 stays.
  const float u1 = static_cast<float>(MinStd(1000, 5)) * (1.0f / 2147483648.0f) - 0.5f;
  EXPECT_NEAR(point.x, 50.0f - u1 * 50.0f, 1e-3f) << "turned a quarter about the centre";
}

// Levels are built on the loader thread: bursts made and dropped there while
// the main thread expires its running level's bursts must not corrupt the
// shared list (the sanitizer run reports a use after free otherwise).
TEST_F(LevelFxTest, BurstsMadeOnAnotherThreadWhileTheLevelTicksLeaveTheListWhole)
{
  CGameState& game = GetGameState();
  CLevel loading;
  std::atomic<bool> done{false};
  std::thread loader([&] {
    std::vector<std::shared_ptr<CFx_Leaves>> held;
    for (int i = 0; i < 4000; ++i)
    {
      held.push_back(std::make_shared<CFx_Leaves>());
      held.back()->Start(CIntRect{0, 0, 10, 10}, 0.0f, nullptr, &loading, 0);
      // Clearing in batches has bursts destroyed on this thread as well as made there.
      if (held.size() > 50)
        held.clear();
    }
    done = true;
  });
  std::weak_ptr<CFx_Leaves> mine;
  int32_t ticks = 0;
  // Leaves every 80 ticks while the other thread works; the last ones have
  // 80 ticks after it to expire.
  int32_t stop = -1;
  while (stop < 0 || ticks < stop)
  {
    // Once the loader is done no more leaves are made, and the last ones are at most 80 ticks old.
    // Leaves live 75 ticks, so 80 more are enough for them to go.
    if (stop < 0 && done)
      stop = ticks + 80;
    if (stop < 0 && ticks % 80 == 0)
    {
      auto l = std::make_shared<CFx_Leaves>();
      l->Start(CIntRect{0, 0, 60, 60}, 0.0f, nullptr, &m_Level, game.m_iTickCounter);
      m_Level.m_Scene.Add(l, 0x1780FF);
      mine = l;
    }
    game.AdvanceGameTime(false);
    m_Level.Tick();
    ++ticks;
  }
  // The thread uses this function's locals by reference, so it has to end before they do.
  loader.join();
  EXPECT_TRUE(mine.expired()) << "the running level's leaves still expire";
}
