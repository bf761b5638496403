/*
 * Checks the effect objects of a level: slow motion, camera shake, ambient particle streams, leaf
 * and debris bursts, and effect systems read from fx.json. A test loads its objects from JSON
 * through the fixture, which makes that level the current one, and then starts them by input, by
 * direct call or by a ball rolling into a trigger. Results are read from the shared game state,
 * the level's scene, the posted sounds, the log or the renderer's draw counts and pixels. Ticks
 * pass through Step, while streams advance when a frame of quads is asked for, so the two are
 * counted apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
// The program's counting operators are those of the sample world tests.
#define VANTRO_THREAD_ALLOCATIONS_API_ONLY
#include "../../Vantro/ThreadAllocations.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelFx.h"
#include "FxSystem.h"
#include "Objects/Kestrune_ObjectFxAmbient.h"
#include "Objects/Kestrune_ObjectFxSystem.h"
#include "Objects/Kestrune_ObjectSlowMotion.h"

namespace
{
constexpr float kWidth = 1280.0f;

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// since the search moves on by its length and would stand still.
size_t CountOf(const std::string& text, const std::string& part)
{
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// Fixture levels of the effect kinds, loaded through the real loader and
// entered as the current level; a step is one rendered frame and one tick.
class FxKindsTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    ResetGameStateKeepingFixture();
    LoadSilentBank("fxkinds", 12,
                   {CObject_SlowMotion::kSoundStart, CObject_SlowMotion::kSoundStop, CObject_Fx_Leaves::kSoundStart});
    g_GameServices.m_iDisplayWidth = static_cast<int32_t>(kWidth);
    g_GameServices.m_iDisplayHeight = 720;
    // Categories only: no drawing flag, so the game counts as running.
    m_Context.m_uCategoryMask = 0xFFFFu;
    // The view is the 1280 x 720 display centred on the origin, so tests can place objects in or
    // out of sight by their coordinates: the lower edge lies at y 360.
    m_Context.m_ViewRect = CFloatRect{-640.0f, -360.0f, 640.0f, 360.0f};
  }

  void TearDown() override
  {
    // The current level is only borrowed from the fixture's member, so the global state lets go of
    // it before the base class tears down.
    GetGameState().m_spCurrentLevel.reset();
    BallTestBase::TearDown();
  }

  void Load(const std::string& objects)
  {
    LoadObjects("fxkinds", objects);
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
  }

  // The order counts: the tick counter moves first, the time scale eases next and the objects tick
  // last, so a request an object adds or drops in its tick is eased from the following step on.
  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      GetGameState().m_SlowMotion.Step();
      m_Level.Tick();
    }
  }

  template <typename T>
  T* Get(int32_t id)
  {
    return dynamic_cast<T*>(m_Level.FindById(id, true));
  }

  // One frame of the stream: its quads, oldest first.
  std::vector<CAmbientQuad> Frame(CObject_FxStreamBase& stream)
  {
    CParticleEmission emission;
    // BeginFrame moves the emitter on and tells how many quads are due; NextQuad must then be
    // called that many times with the same emission, since each call yields the next particle.
    // Asking for a second frame therefore gives a later state, unless the context counts as
    // paused.
    std::vector<CAmbientQuad> quads(static_cast<size_t>(stream.BeginFrame(m_Context, emission)));
    for (CAmbientQuad& quad : quads)
      stream.NextQuad(emission, quad);
    return quads;
  }

  CSlowMotionControl& Slow() { return GetGameState().m_SlowMotion; }
  CGameCamera& Camera() { return GetGameState().m_Camera; }

  CDrawContext m_Context;
};

bool SameQuads(const std::vector<CAmbientQuad>& a, const std::vector<CAmbientQuad>& b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    if (a[i].m_Centre.x != b[i].m_Centre.x || a[i].m_Centre.y != b[i].m_Centre.y ||
        a[i].m_fHalfSize != b[i].m_fHalfSize || a[i].m_Colour != b[i].m_Colour)
      return false;
  }
  return true;
}

std::string SlowMotion(int32_t id, const std::string& extra)
{
  return R"({"type":"fx_slow_motion","id":)" + std::to_string(id) + R"(,"pos":"0,0")" + extra + "}";
}
} // namespace

// ---------------------------------------------------------------------------
// Slow motion.

TEST_F(FxKindsTest, TwoSlowMotionsAt20And50GiveTimeScale0Point2AndStoppingThe20RaisesItTowards0Point5)
{
  // Speed is a percentage: 20 asks for scale 0.2 and 50 for 0.5. While both run, the lower request
  // wins.
  Load(SlowMotion(2, R"(,"speed":20)") + "," + SlowMotion(3, R"(,"speed":50)"));
  auto* fast = Get<CObject_SlowMotion>(3);
  auto* slow = Get<CObject_SlowMotion>(2);
  ASSERT_TRUE(fast && slow);
  EXPECT_EQ(slow->m_iMode, CObject_SlowMotion::Mode_Shock) << "the default mode";
  ASSERT_TRUE(fast->CallInput("start", 0, 0, nullptr, true));
  EXPECT_FLOAT_EQ(Slow().m_fCurrentScale, 0.5f) << "a shock applies at once";
  ASSERT_TRUE(slow->CallInput("start", 0, 0, nullptr, true));
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 0.2f);
  EXPECT_FLOAT_EQ(Slow().m_fCurrentScale, 0.2f);
  // Restarting the 50 one with a higher speed keeps the lower target.
  fast->m_iSpeed = 80;
  fast->Start();
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 0.2f);

  slow->Stop();
  // The restart replaced the old request of object 3 instead of adding one: had its 0.5 remained,
  // the target would now be 0.5, not 0.8.
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 0.8f) << "the remaining request";
  EXPECT_FLOAT_EQ(Slow().m_fCurrentScale, 0.2f) << "a shock eases back";
  Step();
  EXPECT_GT(Slow().m_fCurrentScale, 0.2f);
  EXPECT_LT(Slow().m_fCurrentScale, 0.8f);
}

TEST_F(FxKindsTest, ASlowMotionOf1000MsEnds60TicksAfterStartOnTheTickCounter)
{
  Load(SlowMotion(2, R"(,"duration":1000,"speed":20)"));
  auto* motion = Get<CObject_SlowMotion>(2);
  ASSERT_TRUE(motion);
  Step();
  const int32_t start = GetGameState().m_iTickCounter;
  const int64_t clock = GetGameState().m_iGameClock;
  ASSERT_TRUE(motion->CallInput("start", 0, 0, nullptr, true));
  // 1000 ms at 60 ticks a second. The end is held on the tick counter, which goes on by one a step
  // however slow the game runs.
  EXPECT_EQ(motion->m_iEndTick, start + 60);
  Step(59);
  EXPECT_NE(Slow().Find(2), nullptr) << "still slowed after 59 ticks";
  // At scale 0.2 the 59 ticks are worth 11.8 ticks of normal time, well below the bound of 20,
  // whereas unslowed ones would exceed it.
  EXPECT_LT(GetGameState().m_iGameClock - clock, int64_t(20) << 32) << "the game clock ran slowed meanwhile";
  Step();
  EXPECT_EQ(Slow().Find(2), nullptr) << "ended on tick 60";
  EXPECT_FALSE(motion->IsRunning());
  EXPECT_EQ(motion->m_iEndTick, 0);
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 1.0f);
}

TEST_F(FxKindsTest, ASlowMotionPostsItsSoundsOnlyWhileRunningAndAStopWhenNotRunningChangesNothing)
{
  Load(SlowMotion(2, R"(,"speed":30,"mode":"fade_in")"));
  auto* motion = Get<CObject_SlowMotion>(2);
  ASSERT_TRUE(motion);
  ClearPosted();
  motion->Stop();
  EXPECT_TRUE(Posted(SoundObject(motion)).empty());
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 1.0f);
  motion->Start();
  EXPECT_EQ(Posted(SoundObject(motion)), std::vector<uint32_t>{CObject_SlowMotion::kSoundStart});
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 0.3f);
  // Fade-in mirrors the shock mode: it eases towards the slow scale and jumps back at the end,
  // where a shock jumps down and eases back.
  EXPECT_FLOAT_EQ(Slow().m_fCurrentScale, 1.0f) << "a fade-in eases down";
  Step(5);
  EXPECT_LT(Slow().m_fCurrentScale, 1.0f);
  ClearPosted();
  motion->Stop();
  EXPECT_EQ(Posted(SoundObject(motion)), std::vector<uint32_t>{CObject_SlowMotion::kSoundStop});
  EXPECT_FLOAT_EQ(Slow().m_fCurrentScale, 1.0f) << "a fade-in is released at once";
}

// Mended: a slow motion without an end (duration 0) had end tick 0, which
// "stop" took for not running: it could never be stopped.
TEST_F(FxKindsTest, ASlowMotionWithoutAnEndRunsUntilStopped)
{
  Load(SlowMotion(2, R"(,"duration":0,"speed":10)"));
  auto* motion = Get<CObject_SlowMotion>(2);
  ASSERT_TRUE(motion);
  motion->Start();
  Step(600);
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 0.1f) << "no end of its own";
  ASSERT_TRUE(motion->CallInput("stop", 0, 0, nullptr, true));
  EXPECT_EQ(Slow().Find(2), nullptr);
  EXPECT_FLOAT_EQ(Slow().m_fTargetScale, 1.0f);
}

TEST_F(FxKindsTest, ASlowMotionStartedBeforeItsLevelIsCurrentIsReportedAndAsksForNothing)
{
  Load(SlowMotion(7, ""));
  auto* motion = Get<CObject_SlowMotion>(7);
  ASSERT_TRUE(motion);
  // Start looks at this state: with kLevelActive it logs a report and places no request, even
  // though Load has made the level the current one.
  m_Level.m_iActivityState = kLevelActive;
  LogTailClear();
  motion->Start();
  EXPECT_NE(LogTail().find("Slow-motion played before level was active: fxkinds: "), std::string::npos)
    << LogTail();
  EXPECT_NE(LogTail().find("#7"), std::string::npos) << "the editor label names the object";
  EXPECT_EQ(Slow().Find(7), nullptr);
  EXPECT_FLOAT_EQ(Slow().m_fCurrentScale, 1.0f);
  // A refused start still leaves the object's own end tick set, so that field alone does not prove
  // that the control holds a request.
  EXPECT_NE(motion->m_iEndTick, 0) << "its end stays set";
}

// ---------------------------------------------------------------------------
// Camera shake.

TEST_F(FxKindsTest, AKickMovesTheCameraByUpToStrengthTimes0Point0005OfTheScreenWidth)
{
  Load(R"({"type":"fx_camera_shake","id":2,"pos":"0,0"})");
  auto* shake = Get<CObject_CameraShake>(2);
  ASSERT_TRUE(shake);
  EXPECT_EQ(shake->m_iStrength, 100);
  ASSERT_TRUE(shake->CallInput("start", 0, 0, nullptr, true));
  EXPECT_FLOAT_EQ(Camera().m_fShakeAmplitude, 0.05f);
  // Without a "duration" the shake is a kick, kept in the amplitude; with one it goes into the
  // separate timed fields, and the other side stays at 0.
  EXPECT_EQ(Camera().m_iTimedShakeStart, 0) << "a kick is no sustained shake";
  EXPECT_LE(std::fabs(Camera().m_fShakeX), 0.05f);
  EXPECT_LE(std::fabs(Camera().m_fShakeY), 0.05f);
  CVector3 view{100.0f, 200.0f, 1.0f};
  Camera().ApplyShake(view, GetGameState().m_iTickCounter, kWidth);
  EXPECT_FLOAT_EQ(view.x, 100.0f + kWidth * Camera().m_fShakeX);
  // Both axes scale with the width, not the height, and the vertical one is damped to 0.3: after
  // one kick at most 64 units sideways and 19.2 up or down.
  EXPECT_FLOAT_EQ(view.y, 200.0f + kWidth * Camera().m_fShakeY * 0.3f);
  shake->Start();
  EXPECT_FLOAT_EQ(Camera().m_fShakeAmplitude, 0.05f * std::sqrt(2.0f)) << "kicks add as squares";
  ASSERT_TRUE(shake->CallInput("stop", 0, 0, nullptr, true));
  EXPECT_EQ(Camera().m_fShakeAmplitude, 0.0f);
  EXPECT_EQ(Camera().m_fShakeX, 0.0f);
  EXPECT_EQ(Camera().m_fShakeY, 0.0f);
}

TEST_F(FxKindsTest, ASustainedShakeMovesTheCameraByUpToStrengthTimes0Point0001FadingOverItsDuration)
{
  Load(R"({"type":"fx_camera_shake","id":2,"pos":"0,0","strength":100,"duration":500},)"
       R"({"type":"fx_camera_shake","id":3,"pos":"0,0","strength":60,"duration":1000},)"
       R"({"type":"fx_camera_shake","id":4,"pos":"0,0","strength":200,"duration":1000})");
  auto* shake = Get<CObject_CameraShake>(2);
  auto* weaker = Get<CObject_CameraShake>(3);
  auto* stronger = Get<CObject_CameraShake>(4);
  ASSERT_TRUE(shake && weaker && stronger);
  EXPECT_EQ(shake->m_iDurationFrames, 30);
  shake->Start();
  const int32_t start = GetGameState().m_iTickCounter;
  EXPECT_EQ(Camera().m_iTimedShakeStart, start);
  EXPECT_EQ(Camera().m_iTimedShakeDuration, 30);
  EXPECT_FLOAT_EQ(Camera().m_fTimedShakeStrength, 0.01f);
  EXPECT_EQ(Camera().m_fShakeAmplitude, 0.0f) << "no kick";
  bool moved = false;
  for (int32_t elapsed = 0; elapsed <= 31; ++elapsed)
  {
    // The limit falls in a straight line: at 15 of 30 ticks it is 0.5 x 0.01 x 1280 = 6.4 units.
    // From tick 30 on nothing may move, which the run to 31 checks past the end.
    const float most = elapsed < 30 ? (1.0f - static_cast<float>(elapsed) / 30.0f) * 0.01f * kWidth : 0.0f;
    for (int frame = 0; frame < 8; ++frame)
    {
      CVector3 view{0.0f, 0.0f, 1.0f};
      Camera().ApplyShake(view, start + elapsed, kWidth);
      EXPECT_LE(std::fabs(view.x), most + 1e-4f) << elapsed;
      EXPECT_LE(std::fabs(view.y), most + 1e-4f) << elapsed;
      // The limits above would also hold for a shake that never moves, so at least one real offset
      // is required.
      moved = moved || view.x != 0.0f;
    }
  }
  EXPECT_TRUE(moved);

  // 0.006 stays below what is left of 0.01 after 10 of 30 ticks; 0.02 does not.
  Step(10);
  // The loop above passed its ticks to ApplyShake without moving the counter, so exactly 10 of 30
  // ticks are gone and two thirds of 0.01, about 0.0067, is left: just above the 0.006 of the
  // weaker shake.
  weaker->Start();
  EXPECT_EQ(Camera().m_iTimedShakeStart, start) << "the stronger running shake is kept";
  stronger->Start();
  EXPECT_EQ(Camera().m_iTimedShakeStart, start + 10);
  EXPECT_FLOAT_EQ(Camera().m_fTimedShakeStrength, 0.02f);
  EXPECT_EQ(Camera().m_iTimedShakeDuration, 60);
  // There is one timed slot: stopping the shake that took it over clears it and does not bring
  // back the first one, though that still had 20 ticks to run.
  stronger->Stop();
  EXPECT_EQ(Camera().m_iTimedShakeStart, 0);
  EXPECT_EQ(Camera().m_iTimedShakeDuration, 0);
  EXPECT_EQ(Camera().m_fTimedShakeStrength, 0.0f);
}

// ---------------------------------------------------------------------------
// Ambient streams.

TEST_F(FxKindsTest, SmokeOfHalfHeight4AndDensity100ShowsNoParticles)
{
  Load(R"({"type":"fx_smoke","id":2,"pos":"0,0","size":"200,4","density":100},)"
       R"({"type":"fx_smoke","id":3,"pos":"0,0","size":"200,10","density":100})");
  auto* none = Get<CObject_Fx_Smoke>(2);
  auto* two = Get<CObject_Fx_Smoke>(3);
  ASSERT_TRUE(none && two);
  EXPECT_EQ(Frame(*none).size(), 0u) << "100 x 4 / 500 = 0";
  // With no particle due the accumulator is not fed at all, so nothing builds up that could later
  // burst out.
  EXPECT_EQ(none->m_Emitter.m_fAccumulator, 0.0f);
  EXPECT_EQ(Frame(*two).size(), 2u) << "100 x 10 / 500 = 2";
}

// Mended: a stream of more than 99 new particles a frame (count / lifetime
// / 60) never emitted: its accumulator only grew, its random stream stood
// still and the count of particles alive grew without end. Mended too: a
// count the emission carries but no frame can draw in time (2^31 fireflies
// took the game down to a few ticks a second) is held to the frame's bound.
TEST_F(FxKindsTest, AnOverDenseStreamIsLimitedToWhatTheEmissionCarriesAndReportedOnce)
{
  // The five requests come to 20000, 20000 x 1000 / 500 = 40000, exactly the frame's bound of
  // 2048, and twice the largest int32. The last one would be 4294967294 before limiting, so the
  // count has to saturate instead of wrapping.
  Load(R"({"type":"fx_fireflies","id":2,"pos":"0,0","size":"100,100","count":20000},)"
       R"({"type":"fx_smoke","id":3,"pos":"0,0","size":"100,1000","density":20000},)"
       R"({"type":"fx_fireflies","id":4,"pos":"0,0","size":"100,100","count":2048},)"
       R"({"type":"fx_fireflies","id":5,"pos":"0,0","size":"100,100","count":2147483647},)"
       R"({"type":"fx_smoke","id":6,"pos":"0,0","size":"100,1000","density":2147483647})");
  auto* dense = Get<CObject_Fx_Fireflies>(2);
  auto* smoke = Get<CObject_Fx_Smoke>(3);
  auto* most = Get<CObject_Fx_Fireflies>(4);
  auto* hostile = Get<CObject_Fx_Fireflies>(5);
  auto* hostileSmoke = Get<CObject_Fx_Smoke>(6);
  ASSERT_TRUE(dense && smoke && most && hostile && hostileSmoke);
  // The limit stays just under 99 births a frame: 99 x 60 x 1.8 = 10692 and 99 x 60 x 2.0 = 11880,
  // each less one. The 2048 a frame draws is far below that, so it is the bound that takes effect
  // here.
  EXPECT_EQ(CObject_FxStreamBase::MaxStreamCount(1.8f), 10691);
  EXPECT_EQ(CObject_FxStreamBase::MaxStreamCount(2.0f), 11879);
  LogTailClear();
  for (int frame = 0; frame < 120; ++frame)
  {
    for (CObject_FxStreamBase* stream : {static_cast<CObject_FxStreamBase*>(dense), static_cast<CObject_FxStreamBase*>(smoke),
                                         static_cast<CObject_FxStreamBase*>(most), static_cast<CObject_FxStreamBase*>(hostile),
                                         static_cast<CObject_FxStreamBase*>(hostileSmoke)})
    {
      const uint32_t seed = stream->m_Emitter.m_uSeed;
      CParticleEmission emission;
      const int32_t count = stream->BeginFrame(m_Context, emission);
      ASSERT_EQ(count, CObject_FxStreamBase::kMaxStreamParticles) << frame;
      // Whole births are taken out of the accumulator each frame, which leaves only the fraction
      // for the next one.
      EXPECT_LT(stream->m_Emitter.m_fAccumulator, 1.0f) << "every frame emits: " << frame;
      EXPECT_NE(stream->m_Emitter.m_uSeed, seed) << frame;
      CAmbientQuad quad;
      for (int32_t j = 0; j < count; ++j)
        stream->NextQuad(emission, quad);
      // Particle j, counted from 1, has the first age minus j spacings, so this is the age of the
      // last. The small negative allowance is for rounding.
      EXPECT_GE(emission.m_fFirstAge - static_cast<float>(count) * emission.m_fSpacing, -1e-3f)
        << "the newest particle is not yet to be born";
    }
  }
  const std::string log = LogTail();
  // With 120 frames run, a single line for an object shows that the report is not repeated. The
  // largest number appears twice because two objects reach it.
  EXPECT_EQ(CountOf(log, "asks for 20000 particles"), 1u) << log;
  EXPECT_EQ(CountOf(log, "asks for 40000 particles"), 1u) << log;
  EXPECT_EQ(CountOf(log, "asks for 2147483647 particles"), 2u) << log;
  EXPECT_EQ(CountOf(log, "asks for 2048"), 0u) << "the most a frame draws is no fault";
}

TEST_F(FxKindsTest, StatelessQuadsLookTheSameForTheSameTickAndDifferBetweenObjects)
{
  const std::string objects = R"({"type":"fx_dustbunnies","id":2,"pos":"40,10","size":"120,60","angle":300000},)"
                              R"({"type":"fx_glowdust","id":3,"pos":"40,10","size":"120,60"},)"
                              R"({"type":"fx_glowdust","id":4,"pos":"40,10","size":"120,60"})";
  // Holds two entries a frame, the dustbunnies at 2 x frame and the glowdust at 2 x frame + 1; the
  // second load is compared with the same slots.
  std::vector<std::vector<CAmbientQuad>> first;
  for (int load = 0; load < 2; ++load)
  {
    Load(objects);
    auto* bunnies = Get<CObject_Fx_Dustbunnies>(2);
    auto* dust = Get<CObject_Fx_Glowdust>(3);
    auto* other = Get<CObject_Fx_Glowdust>(4);
    ASSERT_TRUE(bunnies && dust && other);
    for (int frame = 0; frame < 90; ++frame)
    {
      std::vector<CAmbientQuad> a = Frame(*bunnies), b = Frame(*dust), c = Frame(*other);
      ASSERT_EQ(a.size(), 30u);
      ASSERT_EQ(b.size(), 120u);
      EXPECT_FALSE(SameQuads(b, c)) << "another id, another pattern: " << frame;
      if (load == 0)
      {
        first.push_back(std::move(a));
        first.push_back(std::move(b));
        continue;
      }
      EXPECT_TRUE(SameQuads(a, first[static_cast<size_t>(frame) * 2])) << "reloaded: " << frame;
      EXPECT_TRUE(SameQuads(b, first[static_cast<size_t>(frame) * 2 + 1])) << "reloaded: " << frame;
    }
  }
  // A particle keeps its draws (here its size) for its whole life: a frame
  // later particle j is the same one, or when one was born meanwhile the
  // one that was j + 1.
  auto* dust = Get<CObject_Fx_Glowdust>(3);
  int births = 0;
  for (int frame = 0; frame < 30; ++frame)
  {
    const std::vector<CAmbientQuad> before = Frame(*dust);
    const uint32_t seed = dust->m_Emitter.m_uSeed;
    const std::vector<CAmbientQuad> after = Frame(*dust);
    // A changed seed is the sign that a particle was born between the two frames. The comparison
    // then shifts by one, since the oldest particle has dropped off the front.
    const size_t born = dust->m_Emitter.m_uSeed != seed ? 1 : 0;
    births += static_cast<int>(born);
    for (size_t j = 0; j + born < after.size(); ++j)
      ASSERT_EQ(after[j].m_fHalfSize, before[j + born].m_fHalfSize) << frame << " " << j;
  }
  EXPECT_GT(births, 10) << "one a frame";
  std::vector<CAmbientQuad> before = Frame(*dust);
  // This is the drawing flag that SetUp leaves out: with it the game counts as paused and a
  // further frame must not move the stream.
  m_Context.m_uCategoryMask |= kDrawMaskDrawModeFlag;
  EXPECT_TRUE(SameQuads(Frame(*dust), before)) << "paused: frozen in place";
}

TEST_F(FxKindsTest, StreamsSlowDownInSlowMotion)
{
  Load(R"({"type":"fx_fireflies","id":2,"pos":"0,0","size":"100,100","count":30},)"
       R"({"type":"fx_fireflies","id":3,"pos":"0,0","size":"100,100","count":30})");
  auto* normal = Get<CObject_Fx_Fireflies>(2);
  auto* slowed = Get<CObject_Fx_Fireflies>(3);
  ASSERT_TRUE(normal && slowed);
  // Two equal streams get one frame each, so both accumulators start at 0. A second frame on the
  // same stream would add to what the first left.
  Frame(*normal);
  Slow().m_fCurrentScale = 0.5f;
  Frame(*slowed);
  EXPECT_FLOAT_EQ(slowed->m_Emitter.m_fAccumulator * 2.0f, normal->m_Emitter.m_fAccumulator);
}

TEST_F(FxKindsTest, SmokeRisesFromTheLowerEdgeAndFadesInAndOut)
{
  Load(R"({"type":"fx_smoke","id":2,"pos":"0,0","size":"50,250","density":100})");
  auto* smoke = Get<CObject_Fx_Smoke>(2);
  ASSERT_TRUE(smoke);
  const std::vector<CAmbientQuad> quads = Frame(*smoke);
  ASSERT_EQ(quads.size(), 50u);
  // Oldest first: the oldest has risen most, grown most and faded out.
  for (size_t i = 1; i < quads.size(); ++i)
    EXPECT_GE(quads[i].m_Centre.y, quads[i - 1].m_Centre.y - 150.0f) << i;
  const CAmbientQuad& newest = quads.back();
  // The size holds half extents and y grows downwards, so the lower edge is at 0 + 250 and rising
  // smoke goes to negative y.
  EXPECT_NEAR(newest.m_Centre.y, 250.0f, 20.0f) << "born on the lower edge";
  EXPECT_NEAR(newest.m_fHalfSize, 15.0f, 4.0f);
  EXPECT_LT(quads.front().m_Centre.y, -400.0f);
  EXPECT_LT(quads.front().m_Colour >> 24, 16u) << "faded out at the end";
  EXPECT_GT(quads[25].m_Colour >> 24, 128u) << "thick in the middle of its life";
  EXPECT_TRUE(smoke->IsVisible(m_Context));
  // The box now spans 610 to 1110, wholly below the view's edge at 360; only the allowance for
  // risen smoke keeps it visible. Twenty units further down that allowance no longer reaches.
  smoke->m_iY = 860;
  EXPECT_TRUE(smoke->IsVisible(m_Context)) << "its smoke may rise into view";
  smoke->m_iY = 880;
  EXPECT_FALSE(smoke->IsVisible(m_Context));
}

TEST_F(FxKindsTest, FirefliesPassThroughTheirBoxAndGlowdustIsTintedLavender)
{
  Load(R"({"type":"fx_fireflies","id":2,"pos":"100,100","size":"50,50","count":40},)"
       R"({"type":"fx_glowdust","id":3,"pos":"0,0","size":"50,50"})");
  auto* flies = Get<CObject_Fx_Fireflies>(2);
  auto* dust = Get<CObject_Fx_Glowdust>(3);
  ASSERT_TRUE(flies && dust);
  CParticleEmission emission;
  ASSERT_EQ(flies->BeginFrame(m_Context, emission), 40);
  for (int32_t j = 1; j <= 40; ++j)
  {
    CAmbientQuad quad;
    flies->NextQuad(emission, quad);
    const float age = emission.m_fFirstAge - static_cast<float>(j) * emission.m_fSpacing;
    // At age 0.9 a firefly is inside the box, and before or after that it may be outside by up to
    // 70 x sqrt(2), about 99 units, for each second. At age 0.4 that is about 49.5 units.
    const float reach = std::fabs(age - 0.9f) * 70.0f * std::sqrt(2.0f) + 0.01f;
    EXPECT_LE(std::fabs(quad.m_Centre.x - 100.0f), 50.0f + reach) << j;
    EXPECT_LE(std::fabs(quad.m_Centre.y - 100.0f), 50.0f + reach) << j;
    EXPECT_EQ(quad.m_fHalfSize, 32.0f);
  }
  for (const CAmbientQuad& quad : Frame(*dust))
  {
    const uint32_t a = quad.m_Colour >> 24, r = (quad.m_Colour >> 16) & 0xFF, b = quad.m_Colour & 0xFF;
    EXPECT_EQ(a, b);
    // Red is 160/255 of blue, so a blue of 102 gives 64; the tolerance of 1 covers the rounding to
    // whole bytes.
    EXPECT_NEAR(static_cast<float>(r), static_cast<float>(b) * 160.0f / 255.0f, 1.0f);
    EXPECT_GE(quad.m_fHalfSize, 6.0f);
    EXPECT_LE(quad.m_fHalfSize, 22.0f);
  }
}

TEST_F(FxKindsTest, LeavesAndDebrisStartABurstInTheLevelsSceneOnlyOutsideThePhysicsStep)
{
  Load(R"({"type":"fx_leaves","id":2,"pos":"0,0","size":"100,20"},)"
       R"({"type":"fx_debris","id":3,"pos":"0,0","size":"60,60"})");
  auto* leaves = Get<CObject_Fx_Leaves>(2);
  auto* debris = Get<CObject_Fx_Debris>(3);
  ASSERT_TRUE(leaves && debris);
  EXPECT_EQ(leaves->m_Texture.m_sName, "fx/leaf");
  const size_t entries = m_Level.m_Scene.m_lEntries.size();
  const int32_t bodies = m_Level.m_pWorld->GetBodyCount();
  // The last argument false stands for a call from within the physics step. Both kinds then return
  // false and leave the scene alone, so the input has to be given again later to take effect.
  EXPECT_FALSE(leaves->CallInput("start", 0, 0, nullptr, false)) << "deferred";
  EXPECT_FALSE(debris->CallInput("start", 0, 0, nullptr, false)) << "deferred";
  EXPECT_EQ(m_Level.m_Scene.m_lEntries.size(), entries);

  ClearPosted();
  ASSERT_TRUE(leaves->CallInput("start", 0, 0, nullptr, true));
  ASSERT_TRUE(debris->CallInput("start", 0, 0, nullptr, true));
  EXPECT_EQ(Posted(SoundObject(leaves)), std::vector<uint32_t>{CObject_Fx_Leaves::kSoundStart});
  ASSERT_EQ(m_Level.m_Scene.m_lEntries.size(), entries + 2);
  int found = 0;
  for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
  {
    if (auto* fx = dynamic_cast<CFx_Leaves*>(entry.m_spObject.get()))
    {
      ++found;
      EXPECT_EQ(entry.m_uKey, 0x1780FFu);
      EXPECT_EQ(fx->m_Rect.left, -100);
      EXPECT_EQ(fx->m_Rect.bottom, 20);
      EXPECT_EQ(fx->m_iStartTick, GetGameState().m_iTickCounter);
    }
    if (dynamic_cast<CFx_Debris*>(entry.m_spObject.get()))
    {
      ++found;
      EXPECT_EQ(entry.m_uKey, 0x1280FFu);
    }
  }
  EXPECT_EQ(found, 2);
  // The whole increase is the debris: its pieces are physics bodies, while the leaves add none.
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), bodies + CFx_Debris::kPieceCount);
}

// Leaves started in a level fall out of their box when the level's scene is
// drawn the way the game draws it, and are gone once their time is up.
TEST_F(FxKindsTest, StartedLeavesFallOutOfTheirBoxWhenTheLevelsSceneIsDrawn)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  FillNoiseTable(g_afNoiseTable);
  Load(R"({"type":"fx_leaves","id":2,"pos":"0,-40","size":"30,8"})");
  auto* leaves = Get<CObject_Fx_Leaves>(2);
  ASSERT_TRUE(leaves);
  // These hide the 1280 of the outer kWidth and give the target's size in pixels.
  constexpr int kWidth = 256, kHeight = 384;
  CImageD3D image, target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    image.Create(16, 16, ImageFormat_BGRA, ImageFlag_KeepPixels);
    const uint32_t white = 0xFFFFFFFFu;
    for (int i = 0; i < 16 * 16; ++i)
      memcpy(image.m_Pixels.Data() + i * 4, &white, 4);
    image.Upload();
    MakeTarget(target, kWidth, kHeight);
  }
  // The picture the level would have loaded for "fx/leaf".
  leaves->m_Texture.m_spImage = Borrow(&image);
  ASSERT_TRUE(leaves->CallInput("start", 0, 0, nullptr, true));
  // Lit pixels of the frame and the mean row they lie on (the box's middle
  // is row 24).
  auto frame = [&](int& lit, float& row) {
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000u);
      CDrawContext context;
      // The view starts at -128,-64, so a world y of -40 lands on row 24 and x 0 in the middle
      // column 128.
      SetupDrawContext(&m_Level, context, &scratch, &m_Level.m_Scene, CVector3{-128.0f, -64.0f, 1.0f}, kWidth, kHeight,
                       0xFFFFu, 0);
      m_Level.m_Scene.Render(&context, 1, 0, kSceneEndKey);
      PopRenderTarget();
    }
    const std::vector<uint32_t> pixels = ReadPixels(target);
    lit = 0;
    double rows = 0.0;
    for (int i = 0; i < kWidth * kHeight; ++i)
    {
      // The target is cleared to black and the leaf image is white, so the lowest byte alone tells
      // lit pixels; the threshold of 0x20 passes over faint ones.
      if ((pixels[static_cast<size_t>(i)] & 0xFF) > 0x20)
      {
        ++lit;
        rows += i / kWidth;
      }
    }
    // A frame without lit pixels reports row 0 instead of dividing by 0.
    row = lit ? static_cast<float>(rows / lit) : 0.0f;
  };
  int lit = 0;
  float row = 0.0f;
  Step(12);
  frame(lit, row);
  EXPECT_GT(lit, 60) << "20 leaves drawn";
  const float early = row;
  Step(12);
  frame(lit, row);
  EXPECT_GT(lit, 60);
  EXPECT_GT(row, early + 3.0f) << "they fall";
  // 12 + 12 + 60 = 84 ticks since the start, past the 75 a burst lasts.
  Step(60);
  frame(lit, row);
  EXPECT_EQ(lit, 0) << "gone after 75 ticks";
}

// A start takes no memory: the bursts the object made with the level start
// again once their scene let them go, and a start while they all still fall
// adds one burst of its own.
TEST_F(FxKindsTest, LeavesStartedAgainAndAgainTakeNoMemory)
{
  if (!AllocationCountingWorks())
    GTEST_SKIP() << "a sanitizer owns operator new: nothing can be counted";
  Load(R"({"type":"fx_leaves","id":2,"pos":"0,0","size":"100,20"})");
  auto* leaves = Get<CObject_Fx_Leaves>(2);
  ASSERT_TRUE(leaves);
  auto bursts = [&] {
    // Counts what falls in the scene, not what the object keeps in m_lBursts: a pooled burst that
    // has finished leaves the scene but stays there for reuse.
    size_t count = 0;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
      count += dynamic_cast<CFx_Leaves*>(entry.m_spObject.get()) ? 1 : 0;
    return count;
  };
  // The scene's list and the sound's object grow once, before counting.
  ASSERT_TRUE(leaves->CallInput("start", 0, 0, nullptr, true));
  ASSERT_TRUE(leaves->CallInput("start", 0, 0, nullptr, true));
  Step(80);
  ASSERT_EQ(bursts(), 0u) << "both retired by the level's tick";
  size_t allocations = 0;
  for (int round = 0; round < 3; ++round)
  {
    StartCountingAllocations();
    // The result is kept and asserted after counting stops, so that nothing but the start itself
    // lies between the two calls.
    const bool started = leaves->CallInput("start", 0, 0, nullptr, true);
    StopCountingAllocations();
    // The sound engine keeps each playing sound as it likes; the kind's own
    // part of a start is what counts.
    allocations += CountedAllocationsOutside({"AK::SoundEngine::"});
    ASSERT_TRUE(started);
    // With 40 ticks a round and 75 to fall, a round begins while the burst before it is still in
    // the air, but the one before that, 80 ticks old, is free again. At the end the second is 80
    // ticks old and gone, and the third, at 40, remains.
    Step(40);
  }
  EXPECT_EQ(allocations, 0u) << DescribeCountedAllocations();
  EXPECT_EQ(bursts(), 1u) << "one still falling";
  // Five at once: the fifth is new, and each falls on its own.
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(leaves->CallInput("start", 0, 0, nullptr, true));
  // One left from the rounds plus four. The pool of 4 is thereby used up, and the list grows by
  // one.
  EXPECT_EQ(bursts(), 5u);
  EXPECT_EQ(leaves->m_lBursts.size(), static_cast<size_t>(CObject_Fx_Leaves::kPooledBursts) + 1);
  Step(80);
  EXPECT_EQ(bursts(), 0u);
}

// A stream's quads go to the renderer in batches of at most 512, so that no
// reservation reaches the renderer's 64 KiB warning, and they are drawn
// with the kind's mode in the box.
TEST_F(FxKindsTest, AStreamDrawsItsQuadsInBatchesBelowTheLargeReservation)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  Load(R"({"type":"fx_fireflies","id":2,"pos":"64,64","size":"8,8","count":1500})");
  auto* flies = Get<CObject_Fx_Fireflies>(2);
  ASSERT_TRUE(flies);
  constexpr int kSize = 128;
  CImageD3D image, target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    image.Create(8, 8, ImageFormat_BGRA, ImageFlag_KeepPixels);
    const uint32_t white = 0xFFFFFFFFu;
    for (int i = 0; i < 64; ++i)
      memcpy(image.m_Pixels.Data() + i * 4, &white, 4);
    image.Upload();
    MakeTarget(target, kSize, kSize);
  }
  flies->m_spImage = Borrow(&image);
  m_Context.m_plScratchImages = &scratch;
  // The renderer is shared by the tests, so its warning flag is saved here, cleared for the
  // measurement and put back once it has been read.
  const uint8_t warned = g_Renderer.m_bLargeAllocWarned;
  g_Renderer.m_bLargeAllocWarned = 0;
  int32_t draws = 0;
  {
    RenderLock lock;
    PushRenderTarget(&target);
    ClearRenderTarget(0xFF000000u);
    const int32_t before = g_Renderer.m_Stats.m_iIndexedDraws;
    flies->Draw(m_Context);
    draws = g_Renderer.m_Stats.m_iIndexedDraws - before;
    PopRenderTarget();
  }
  const std::vector<uint32_t> pixels = ReadPixels(target);
  EXPECT_EQ(g_Renderer.m_bLargeAllocWarned, 0);
  g_Renderer.m_bLargeAllocWarned = warned;
  EXPECT_EQ(draws, 3) << "1500 quads: 512, 512 and 476";
  // Row 64, column 64 is the centre of the box. Overlapping quads add to one another over the
  // black ground.
  EXPECT_GT(pixels[64 * kSize + 64] & 0xFF, 200u) << "added up in the middle of the box";
}

// The box of an ambient kind is drawn only in the editor's all, effects and
// sound views, or when the object is marked; play shows none of it.
TEST_F(FxKindsTest, TheBoxOutlineShowsOnlyInTheAllEffectsAndSoundViewsOrWhenMarked)
{
  if (!TestRendererUp())
    GTEST_SKIP() << "no renderer";
  Load(R"({"type":"fx_glowdust","id":2,"pos":"64,64","size":"40,40"},)"
       R"({"type":"fx_leaves","id":3,"pos":"64,64","size":"40,40"})");
  auto* dust = Get<CObject_Fx_Glowdust>(2);
  auto* leaves = Get<CObject_Fx_Leaves>(3);
  ASSERT_TRUE(dust && leaves);
  dust->m_spImage.reset(); // the outline alone
  CImageD3D target;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    MakeTarget(target, 128, 128);
  }
  m_Context.m_plScratchImages = &scratch;
  auto draws = [&](CObject& object, int32_t viewMode, bool marked) {
    m_Context.m_iViewMode = viewMode;
    // The flags are replaced outright, so a mark from one call does not carry into the next.
    object.m_uRuntimeFlags = marked ? kObjectFlagEditMarked : 0;
    RenderLock lock;
    PushRenderTarget(&target);
    const CRenderStats before = g_Renderer.m_Stats;
    object.Draw(m_Context);
    const int32_t count = (g_Renderer.m_Stats.m_iDraws - before.m_iDraws) +
                          (g_Renderer.m_Stats.m_iIndexedDraws - before.m_iIndexedDraws) +
                          (g_Renderer.m_Stats.m_iStripDraws - before.m_iStripDraws);
    PopRenderTarget();
    return count;
  };
  for (CObject* object : {static_cast<CObject*>(dust), static_cast<CObject*>(leaves)})
  {
    EXPECT_EQ(draws(*object, 0, false), 0) << "play";
    EXPECT_EQ(draws(*object, 5, false), 0) << "the art view";
    for (const int32_t mode : {3, 6, 8})
      EXPECT_GT(draws(*object, mode, false), 0) << mode;
    EXPECT_GT(draws(*object, 0, true), 0) << "marked";
  }
}

// ---------------------------------------------------------------------------
// fx_system in a level.

// Loaded from a fixture level with fx.json files of its own: an endless
// fall starts with the level, kept within its scale and parallax limits;
// a burst waits, is started by the trigger the ball rolls through (the
// level's impulse, as the sample levels wire it), plays in the level's
// scene and leaves it when its particles are gone.
TEST_F(FxKindsTest, AnFxSystemStartsWithItsLevelOrFromTheTriggerTheBallPassesAndItsBurstPlaysOut)
{
  // The files are written before Load, since the objects resolve their fx.json while the level is
  // built.
  CTestWorkingDir dir;
  CTestWorkingDir::Put("data/fx/fixture/fall/fx.json",
                       R"([{"type":"fx_emit_point","emit_rate":20,"particle_duration":1000,)"
                       R"("renders":[{"type":"sprite_basic","image":"fx/leaf"}]}])");
  CTestWorkingDir::Put("data/fx/fixture/burst/fx.json",
                       R"([{"type":"fx_emit_point","emit_type":"oneshot","emit_particles":8,"particle_duration":300,)"
                       R"("renders":[{"type":"sprite_basic","image":"fx/spark"}]}])");
  // The trigger reaches from x 160 to 240 and its impulse names object 4, the burst. Object 5 is
  // given a scale of 0 and a parallax of -3, both out of range, to show that they are held to 1
  // and -0.99.
  Load(R"({"type":"fx_system","id":2,"pos":"0,-300","fx_system":"fixture/fall","no_culling":1},)"
       R"({"type":"trigger_area","id":3,"pos":"200,0","size":"40,200","impulse0":"onenter,start,4"},)"
       R"({"type":"fx_system","id":4,"pos":"200,0","fx_system":"fixture/burst","started":0},)"
       R"({"type":"fx_system","id":5,"pos":"0,0","fx_system":"fixture/fall","started":0,"scale":0,)"
       R"("parallax_scale":-3})");
  auto* fall = Get<CObject_FxSystem>(2);
  auto* burst = Get<CObject_FxSystem>(4);
  auto* limited = Get<CObject_FxSystem>(5);
  ASSERT_TRUE(fall && burst && limited);
  ASSERT_NE(fall->m_Fx.m_spFx, nullptr) << "fixture/fall resolved from its fx.json";
  EXPECT_EQ(limited->m_iScale, 1) << "a scale never below 1";
  EXPECT_FLOAT_EQ(limited->m_fParallax, -0.99f);
  ASSERT_NE(fall->GetRunning(), nullptr) << "started with the level";
  EXPECT_TRUE(m_Level.m_Scene.Contains(fall->GetRunning()));
  EXPECT_EQ(burst->GetRunning(), nullptr) << "\"started\" 0";
  EXPECT_TRUE(burst->IsDisabled());

  std::vector<CImageD3D*> scratch;
  m_Context.m_pScene = &m_Level.m_Scene;
  m_Context.m_pLevel = &m_Level;
  m_Context.m_plScratchImages = &scratch;
  auto frame = [&] {
    Step();
    m_Level.m_Scene.Render(&m_Context, 1, 0, kSceneEndKey);
  };
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 0.0f});
  PlaceBall(ball, CVector2{100.0f, 0.0f}, CVector2{900.0f, 0.0f});
  // The ball's centre has 60 units to go at 900 a second, about 4 ticks, so 30 is a generous limit
  // that ends the loop if the trigger does not fire.
  for (int i = 0; i < 30 && !burst->GetRunning(); ++i)
    frame();
  // In the play-out loop the pointer is only handed to Contains and not read through, as the scene
  // may have let the burst go by then.
  CSceneObject_FxSystemInstanceFromObj* running = burst->GetRunning();
  ASSERT_NE(running, nullptr) << "the trigger's impulse started it";
  EXPECT_FALSE(burst->IsDisabled());
  EXPECT_TRUE(m_Level.m_Scene.Contains(running));
  int played = 0;
  for (; played < 60 && m_Level.m_Scene.Contains(running); ++played)
    frame();
  EXPECT_FALSE(m_Level.m_Scene.Contains(running)) << "a oneshot of 300 ms plays out";
  // 300 ms are 18 ticks; the limit of 17 leaves room for one already spent in the frame that
  // started it.
  EXPECT_GE(played, 17);
  EXPECT_NE(fall->GetRunning(), nullptr) << "the endless one plays on";
}
