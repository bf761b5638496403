/*
 * Drives the game state mainly through AdvanceGameTime, which moves the clocks, and Step, which
 * plays one tick, and also checks its helpers for fades, slow motion, use focus and cut-scenes.
 * The fixture resets the global state around a test and makes a hand-built level and ball current,
 * so a test sets fields, calls Step and reads the result. Step leaves the tick counter alone, so
 * tests that need time to pass call AdvanceGameTime or raise the counter by hand. Recorder objects
 * hung in the level's lists log the calls that reach them. Locals lent to the level or the global
 * state have to be unlinked before they go out of scope.
 */
#include "Kestrune_GameState.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <memory>
#include <string>
#include <vector>

#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "HeroTestUtil.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "LevelTestUtil.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Objects/Kestrune_ObjectPowerUps.h"
#include "Objects/Kestrune_ObjectScript.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/MapTestUtil.h"

namespace
{
// The tick counter stands here after a reset, so expected end ticks are written as offsets from
// it.
constexpr int32_t kNow = CGameState::kFirstTick;

// An object that counts what the level and the game state call on it.
// A script waiting for a cut-scene level: counts the game step's resumes.
class CResumeRecorder : public CObject_Script
{
public:
  // Replaces the script's own resume without calling it, so the count shows the game state's calls
  // and no script has to run.
  void Resume(int32_t value) override
  {
    ++m_iResumes;
    m_iLastResult = value;
  }
  int32_t m_iResumes = 0;
  int32_t m_iLastResult = 0;
};

// Logs calls as counts or as strings in order of arrival. Tests put it in a level's tick, flipper
// or object list, or give it the use focus.
class CRecorder : public CObject
{
public:
  // The count goes up before the hook runs, so a hook can recognise the first tick by a count of
  // 1.
  void Tick() override
  {
    ++m_iTicks;
    if (m_pfnOnTick)
      m_pfnOnTick(*this);
  }
  // A nonzero side is the left flipper, zero the right one.
  void OnFlipPress(int32_t side) override { m_lEvents.push_back(side ? "press left" : "press right"); }
  void OnFlipRelease(int32_t side) override { m_lEvents.push_back(side ? "release left" : "release right"); }
  // Impulses sent to this object arrive here by input name. Returning true reports them as
  // handled.
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lEvents.push_back(input);
    return true;
  }
  void ReleaseUsePrompt() override { ++m_iReleases; }

  int m_iTicks = 0;
  int m_iReleases = 0;
  std::vector<std::string> m_lEvents;
  // A plain function pointer, so a lambda stored here can't capture; it reaches its data through
  // the argument or the global game state.
  void (*m_pfnOnTick)(CRecorder&) = nullptr;
};

// A level resource that loads (or fails) without any file.
class CTestLevel : public CLevel
{
public:
  // The flag becomes the result of Load, so passing false gives a level that is registered by name
  // but fails to load.
  explicit CTestLevel(bool loads = true) : m_bLoads(loads) {}
  bool Load() override { return m_bLoads; }
  bool m_bLoads;
};

// A world-map area with the keys the game state reads.
class CTestMapArea : public CObject
{
public:
  // Ties the members to text keys, so code that holds a plain CObject can still get at their
  // values by key.
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropString(s, "level", &m_sLevel, "");
    PropIntPair(s, "local_center", &m_LocalCenter, CIntPair{0, 0});
    PropBool(s, "global_simulation", &m_bGlobal, false);
  }
  CIntRect GetBounds() const override
  {
    return CIntRect{m_iX - m_Size.x, m_iY - m_Size.y, m_iX + m_Size.x, m_iY + m_Size.y};
  }
  std::string m_sLevel;
  CIntPair m_LocalCenter;
  // Distance from the centre to each edge, not the full width: an area at x 5900 with 300 here
  // spans 5600 to 6200.
  CIntPair m_Size{32, 32};
  bool m_bGlobal = false;
};

// Its count shows whether a step got as far as the power-ups.
class CCountingPowerUp : public CPowerUpBase
{
public:
  void Update() override { ++m_iTicks; }
  int m_iTicks = 0;
};

// Members are destroyed in reverse order, so the levels in m_lKeep go before the handler they are
// registered with.
class GameStateTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The game state is global, so whatever an earlier test left in it has to go before this level
    // and ball are linked in.
    ResetGameStateForTest();
    m_Level.m_sName = "meadow";
    m_Level.m_iActivityState = kLevelCurrent;
    // A level of 1000 by 800 has its centre at (500, 400), the point from which the map tests work
    // out their offsets.
    m_Level.m_iMaxX = 1000;
    m_Level.m_iMaxY = 800;
    m_Ball.m_pLevel = &m_Level;
    m_Level.m_pMainBall = &m_Ball;
    // The level is a member of the fixture, so the shared pointer given to the state must not
    // delete it.
    State().m_spCurrentLevel = Borrow(&m_Level);
  }
  void TearDown() override
  {
    // Runs while m_Level and m_Ball still exist: the global state outlives the fixture and would
    // otherwise keep pointers to dead members.
    ResetGameStateForTest();
    g_GameServices.m_pResourceHandler = nullptr;
  }
  static CGameState& State() { return GetGameState(); }

  // A level registered with the resource handler under the name.
  std::shared_ptr<CTestLevel> Register(const char* name, bool loads)
  {
    // SetUp does not set the handler, so a test that registers nothing and brings no handler of
    // its own runs without one.
    g_GameServices.m_pResourceHandler = &m_Handler;
    auto level = std::make_shared<CTestLevel>(loads);
    // The handler is given a bare pointer. The entry in m_lKeep keeps the level alive to the end
    // of the test, even where the caller ignores the returned pointer.
    m_Handler.RegisterResource(level.get(), kKindLevel, name, 0, true);
    m_lKeep.push_back(level);
    return level;
  }

  CKestrune_ResourceHandler m_Handler;
  std::vector<std::shared_ptr<CLevel>> m_lKeep;
  CLevel m_Level;
  CObject m_Ball;
};
} // namespace

// Values are fixed point with 0x10000 as 1. A fade stores its end tick and duration, so the start
// is end minus duration: {100, 20, ...} runs from tick 80 to 100.
TEST(FixedFade, ValueFollowsTheTicksWithoutOverflow)
{
  struct Case
  {
    CFixedFade fade;
    int32_t now;
    int32_t value;
  };
  // The two cases of 30 ticks at tick 90 are 20 ticks in. Upward, 65536 x 20 / 30 = 43690.67 is
  // cut to 43690. Downward, the same cut applies to the change, so 65536 - 43690 = 21846 and not
  // 21845.
  const Case cases[] = {
    {{100, 0, 0, 500}, 0, 500},                   // no duration: the target
    {{100, 20, 0, 0x10000}, 80, 0},               // at the start
    {{100, 20, 0, 0x10000}, 70, 0},               // before it
    {{100, 20, 0, 0x10000}, 90, 0x8000},          // halfway
    {{100, 20, 0, 0x10000}, 100, 0x10000},        // at the end
    {{100, 20, 0, 0x10000}, 5000, 0x10000},       // after it
    {{100, 20, 0x10000, 0}, 95, 0x4000},          // downward
    {{100, 30, 0, 0x10000}, 90, 43690},           // truncated toward zero
    {{100, 30, 0x10000, 0}, 90, 21846},
    {{200000, 200000, 0, 0x10000}, 100000, 0x8000}, // 100000 x 0x10000 passes 2^31
    {{200000, 200000, 0x10000, 0}, 150000, 0x4000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.fade.GetValue(c.now), c.value) << c.fade.m_iEndTick << " " << c.fade.m_iDuration << " " << c.now;
}

TEST(FixedFade, RestartKeepsAFadeThatAlreadyHeadsThereInTime)
{
  // An end tick of -1 with no duration is a fade at rest, here at 0.
  CFixedFade fade{-1, 0, 0, 0};
  fade.Restart(1000, 0x10000, 20);
  EXPECT_EQ(fade.m_iEndTick, 1020);
  EXPECT_EQ(fade.m_iStartValue, 0);
  EXPECT_EQ(fade.GetValue(1010), 0x8000);
  // Same target, ends no later: unchanged.
  fade.Restart(1010, 0x10000, 20);
  EXPECT_EQ(fade.m_iEndTick, 1020);
  // Same target over a shorter time ends earlier: restarts from the value now.
  fade.Restart(1010, 0x10000, 4);
  // Ending at 1014 beats the running end of 1020, so this one restarts. At tick 1010 the old fade
  // was halfway, hence the new start of 0x8000.
  EXPECT_EQ(fade.m_iEndTick, 1014);
  EXPECT_EQ(fade.m_iStartValue, 0x8000);
  EXPECT_EQ(fade.m_iDuration, 4);
  // Another target starts from where it has got to.
  fade.Restart(1012, 0, 10);
  // At 1012 the fade from 0x8000 to 0x10000 over ticks 1010 to 1014 is halfway, at 0xC000. Going
  // from there to 0 over 10 ticks, it holds half of that at 1017.
  EXPECT_EQ(fade.m_iStartValue, 0xC000);
  EXPECT_EQ(fade.GetValue(1017), 0x6000);
}

// The rate is a share of the distance left, so steps shrink near the target; close by, a fixed
// step of 0.001 takes over, and the last step is cut to land on the target exactly.
TEST(ApproachValue, MovesByTheRateThenInSmallStepsWithoutPassing)
{
  struct Case
  {
    float current, target, rate, result;
  };
  // From 0 to 0.005 the share would be 0.0015, but the result is 0.001, the small step. From 0 to
  // 0.0005 even that step would pass the target, so the value stops on it.
  const Case cases[] = {
    {0.5f, 0.5f, 0.3f, 0.5f}, {0.0f, 1.0f, 0.3f, 0.3f},  {1.0f, 0.0f, 0.3f, 0.7f},
    {0.0f, 0.005f, 0.3f, 0.001f}, {0.0f, 0.0005f, 0.3f, 0.0005f}, {1.0f, 0.9995f, 0.3f, 0.9995f},
  };
  for (const Case& c : cases)
  {
    float value = c.current;
    // The new value is both returned and written back through the reference, so both are checked.
    EXPECT_FLOAT_EQ(ApproachValue(value, c.target, c.rate), c.result) << c.current << " to " << c.target;
    EXPECT_FLOAT_EQ(value, c.result);
  }
  // The scale reaches its target in a finite number of ticks.
  float scale = 0.1f;
  int ticks = 0;
  // The exact comparison is intended: shrinking steps alone could creep toward 1 without arriving.
  // The limit of 1000 ends the loop if they do.
  while (scale != 1.0f && ticks < 1000)
  {
    ApproachValue(scale, 1.0f, 0.3f);
    ++ticks;
  }
  EXPECT_LT(ticks, 1000);
}

// Requests are kept by key, and the target is the smallest scale among them, capped at 1. A
// release takes a key's request away and tells whether there was one.
TEST_F(GameStateTest, TheSmallestSlowMotionRequestWins)
{
  CSlowMotionControl& control = State().m_SlowMotion;
  struct Step
  {
    bool request; // else release
    float scale;
    int32_t key;
    float target;
    bool released;
  };
  // Asking for 0.8 under key 2 does not raise its earlier 0.1. Key 3 was never requested, so its
  // release returns false. Releasing key 2 once uncovers key 1's 0.5, and a request for 2.0 gives
  // a target of 1.0.
  const Step steps[] = {
    {true, 0.5f, 1, 0.5f, true},   {true, 0.1f, 2, 0.1f, true},   {true, 0.8f, 2, 0.1f, true},
    {false, 0.0f, 3, 0.1f, false}, {false, 0.0f, 2, 0.5f, true},  {false, 0.0f, 1, 1.0f, true},
    {true, 2.0f, 4, 1.0f, true},   {false, 0.0f, 4, 1.0f, true},
  };
  for (const Step& step : steps)
  {
    if (step.request)
      control.Request(step.scale, step.key, false, false);
    else
      EXPECT_EQ(control.Release(step.key, false), step.released) << step.key;
    EXPECT_FLOAT_EQ(control.m_fTargetScale, step.target) << step.key;
    EXPECT_FLOAT_EQ(control.m_fCurrentScale, 1.0f) << "without apply-now the scale only eases";
  }
  EXPECT_TRUE(control.m_lRequests.empty());
  // With apply-now the current scale follows at once, both ways.
  control.Request(0.25f, 7, true, false);
  EXPECT_FLOAT_EQ(control.m_fCurrentScale, 0.25f);
  control.Release(7, true);
  EXPECT_FLOAT_EQ(control.m_fCurrentScale, 1.0f);
  // The game step eases the scale toward the target.
  control.Request(0.5f, 8, false, false);
  // Step still eases the scale when no level is current. From 1.0 toward 0.5 it moves 0.3 of the
  // distance, 0.15, which gives 0.85.
  State().m_spCurrentLevel.reset();
  State().Step();
  EXPECT_FLOAT_EQ(control.m_fCurrentScale, 0.85f);
}

TEST_F(GameStateTest, AZoomInFadesTheCameraMultiplierUntilTheNextReset)
{
  CSlowMotionControl& control = State().m_SlowMotion;
  EXPECT_FLOAT_EQ(control.GetZoomMultiplier(kNow), 1.0f);
  control.Request(0.1f, 1, false, true);
  // The target 72090 is 1.1 x 65536 rounded, and the fade takes 20 ticks. Ten ticks in, half of
  // the 6554 difference has been added: 65536 + 3277.
  EXPECT_EQ(control.m_ZoomMultiplier.GetValue(kNow + 10), 0x10000 + (72090 - 0x10000) / 2);
  EXPECT_EQ(control.m_ZoomMultiplier.GetValue(kNow + 20), 72090);
  // A second zoom-in within the running one changes nothing.
  State().m_iTickCounter = kNow + 5;
  // A restart here would move the end to kNow + 25. The running fade already heads for the same
  // value and ends sooner, so it stays.
  control.Request(0.1f, 2, false, true);
  EXPECT_EQ(control.m_ZoomMultiplier.m_iEndTick, kNow + 20);
  // Releasing the request does not fade it back: it stays at 1.1 until the reset.
  control.Release(1, false);
  control.Release(2, false);
  EXPECT_EQ(control.m_ZoomMultiplier.GetValue(kNow + 1000), 72090);
  State().ResetForLevel();
  EXPECT_FLOAT_EQ(control.GetZoomMultiplier(kNow + 1000), 1.0f);
}

// A level's reset also resets the inventory screen: its fades, choice,
// scroll and panel go; it is closed.
TEST_F(GameStateTest, AResetForALevelResetsTheInventoryScreen)
{
  // The fields below get values other than those expected after the reset, so one that the reset
  // missed would show up.
  CKestrune_Inventory& inventory = GetKestruneUI().m_Inventory;
  inventory.m_ScreenFade.Set(kFixedOne);
  inventory.m_iCurrent = 4;
  inventory.m_iScroll = 2;
  inventory.m_iPanelItem = 4;
  inventory.m_bOpen = true;
  State().ResetForLevel();
  EXPECT_FALSE(inventory.m_bOpen);
  EXPECT_EQ(inventory.GetFadeValue(), 0);
  EXPECT_EQ(inventory.m_iCurrent, 0);
  EXPECT_EQ(inventory.m_iScroll, 0);
  EXPECT_EQ(inventory.m_iPanelItem, -1);
}

// The arguments of Set are the object, a prompt kind, the fade-in and fade-out ticks and the side
// rule. One object holds the focus while the one before it may still be fading out, so two
// highlights can show at once.
TEST_F(GameStateTest, UseFocusFadesInAndOutAndKeepsItsFadeWhenSetAgain)
{
  CUseFocus& focus = State().m_UseFocus;
  CRecorder a;
  CRecorder b;
  focus.Set(&a, 2, 10, 20, UseSide_Any);
  State().m_iTickCounter = kNow + 5;
  // The fade scales all four colour bytes alike, and 127.5 rounds up to 128, which is 0x80.
  EXPECT_EQ(focus.GetHighlightColour(&a), 0x80808080u); // 0x8000 x 255 / 65536 = 127.5
  focus.Set(&a, 7, 100, 100, UseSide_Left); // already focused: nothing changes
  EXPECT_EQ(focus.m_iKind, 2);
  EXPECT_EQ(focus.m_FadeIn.m_iEndTick, kNow + 10);
  // Another object takes over: a fades out from where it had got to.
  focus.Set(&b, 3, 10, 20, UseSide_Right);
  EXPECT_EQ(focus.m_pFocus, &b);
  EXPECT_EQ(focus.m_pPreviousPrompt, &a);
  // The fade-out begins at the 0x8000 that a had reached, so its highlight does not jump to full
  // first. It takes 20 ticks from kNow + 5.
  EXPECT_EQ(focus.m_FadeOut.m_iStartValue, 0x8000);
  EXPECT_EQ(focus.m_FadeOut.m_iEndTick, kNow + 25);
  EXPECT_EQ(focus.GetHighlightColour(&a), 0x80808080u);
  EXPECT_EQ(focus.GetHighlightColour(&b), 0u);
  State().m_iTickCounter = kNow + 15;
  // Ten of the 20 fade-out ticks have passed, leaving 0x4000. That times 255 / 65536 is 63.75,
  // rounded to 64 or 0x40.
  EXPECT_EQ(focus.GetHighlightColour(&a), 0x40404040u);
  EXPECT_EQ(focus.GetHighlightColour(&b), 0xFFFFFFFFu) << "b faded in over 10 ticks";
  CRecorder other;
  EXPECT_EQ(focus.GetHighlightColour(&other), 0u);
  // Clearing an object without the focus changes nothing; null clears the holder.
  focus.Clear(&a);
  EXPECT_EQ(focus.m_pFocus, &b);
  focus.Clear(nullptr);
  EXPECT_EQ(focus.m_pFocus, nullptr);
  EXPECT_EQ(focus.m_pPreviousPrompt, &b);
  EXPECT_EQ(focus.m_FadeIn.m_iEndTick, -1);
  // With nothing focused a further clear keeps the prompt that fades out.
  focus.Clear(nullptr);
  // A second clear that made the empty focus the previous prompt would lose b before its fade-out
  // had finished.
  EXPECT_EQ(focus.m_pPreviousPrompt, &b);
}

TEST_F(GameStateTest, UseFocusCanUseFollowsTheHeroTheBallAndTheSideRule)
{
  // This world has no gravity and is not stepped, so the ball keeps exactly the speed each case
  // gives it.
  b2World world(b2Vec2(0.0f, 0.0f));
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  params.m_fDensity = 1.0f;
  m_Ball.m_pBody = CreateCircleBody(&world, CVector2{100.0f, 100.0f}, 20.0f, params);
  CRecorder target;
  struct Case
  {
    int32_t heroState;
    bool facingRight;
    float ballSpeed; // pixels per second, x
    int32_t side;
    bool cannon;
    bool usable;
  };
  // The hero inside the ball needs a holder or a cannon ride (the ball is free here).
  const Case cases[] = {
    {1, true, 0.0f, UseSide_Any, false, true},    {1, true, 0.0f, UseSide_Never, false, false},
    {1, true, 0.0f, UseSide_Right, false, true},  {1, false, 0.0f, UseSide_Right, false, false},
    {3, false, 0.0f, UseSide_Left, false, true},  {0, true, 0.0f, UseSide_Any, false, false},
    {0, true, -50.0f, UseSide_Right, true, false}, {0, true, -30.0f, UseSide_Right, true, true},
    {0, true, -50.0f, UseSide_Left, true, true},  {0, true, 50.0f, UseSide_Right, true, true},
  };
  for (const Case& c : cases)
  {
    State().m_Hero.m_iState = c.heroState;
    State().m_Hero.m_bFacingRight = c.facingRight;
    State().m_bCannonRide = c.cannon;
    // A hundred pixels make one Box2D metre, so 50 pixels per second is 0.5 here.
    m_Ball.m_pBody->SetLinearVelocity(b2Vec2(c.ballSpeed * 0.01f, 0.0f));
    // Needed between cases: Set ignores an object that already has the focus, so without the reset
    // the first case's side rule would stay in force.
    State().m_UseFocus.Reset();
    State().m_UseFocus.Set(&target, 0, 1, 1, c.side);
    EXPECT_EQ(State().m_UseFocus.CanUse(), c.usable)
        << "hero " << c.heroState << " speed " << c.ballSpeed << " side " << c.side;
  }
  // Blocked input and the interface's block also forbid it.
  State().m_Hero.m_iState = 1;
  State().m_UseFocus.Set(&target, 0, 1, 1, UseSide_Any);
  State().m_bControlsLocked = true;
  EXPECT_FALSE(State().m_UseFocus.CanUse());
  State().m_bControlsLocked = false;
  // The block is given as a frame of the game clock, not as a tick. One frame past the current one
  // is enough to be in force now.
  GetKestruneUI().m_iUseBlockedUntil = State().GetGameClockFrames() + 1;
  EXPECT_FALSE(State().m_UseFocus.CanUse());
  // The world is a local and takes its bodies with it, before TearDown runs. The ball must not
  // keep a pointer to a destroyed body.
  m_Ball.m_pBody = nullptr;
}

// The game and view clocks are fixed point with 32 fraction bits and grow by the current time
// scale, while the tick counter grows by one whatever the scale.
TEST_F(GameStateTest, ClocksAdvanceByTheTimeScalePerDrawnFrame)
{
  CGameState& state = State();
  EXPECT_EQ(state.m_iTickCounter, 11059200);
  EXPECT_EQ(state.GetGameClockFrames(), 1234632);
  // The low word is the fraction. 0xB4395900 / 2^32 is about 0.704, so the clock starts at about
  // frame 1234632.704.
  EXPECT_EQ(static_cast<uint32_t>(state.m_iGameClock), 0xB4395900u);
  const int64_t clock = state.m_iGameClock;
  state.m_SlowMotion.m_fCurrentScale = 0.5f;
  state.AdvanceGameTime(false);
  EXPECT_EQ(state.m_iTickCounter, kNow + 1);
  // Half of one frame is 2^31 in this format.
  EXPECT_EQ(state.m_iGameClock - clock, int64_t(1) << 31);
  EXPECT_EQ(state.m_iViewClock, int64_t(1) << 31);
  // The view clock stands while the telescope view blends.
  state.AdvanceGameTime(true);
  EXPECT_EQ(state.m_iGameClock - clock, int64_t(1) << 32);
  EXPECT_EQ(state.m_iViewClock, int64_t(1) << 31);
  // At scale 0 the game clock stands still, but the tick counter still takes its third step.
  state.m_SlowMotion.m_fCurrentScale = 0.0f;
  state.AdvanceGameTime(false);
  EXPECT_EQ(state.m_iGameClock - clock, int64_t(1) << 32);
  EXPECT_EQ(state.m_iTickCounter, kNow + 3);
}

// Each cause of a hold is switched on alone and off again before the next, so no check passes
// because of an earlier cause.
TEST_F(GameStateTest, GameTimeStandsStillWhileHeld)
{
  CGameState& state = State();
  EXPECT_FALSE(state.IsGameTimeHeld(false));
  EXPECT_TRUE(state.IsGameTimeHeld(true)) << "levels on screen still loading";
  g_GameServices.m_bPaused = true;
  EXPECT_TRUE(state.IsGameTimeHeld(false));
  g_GameServices.m_bPaused = false;
  ShowMapScreen(true);
  EXPECT_TRUE(state.IsGameTimeHeld(false));
  ShowMapScreen(false);
  GetKestruneUI().m_bFrontEndBlocking = true;
  EXPECT_TRUE(state.IsGameTimeHeld(false));
  GetKestruneUI().m_bFrontEndBlocking = false;
  // A duration of 0 puts the fade at full at once.
  state.FadeScreen(CScreenFade::Mode_Black, true, 0);
  EXPECT_TRUE(state.IsGameTimeHeld(false)) << "full fade";
  state.FadeScreen(CScreenFade::Mode_Black, false, 10);
  EXPECT_TRUE(state.IsGameTimeHeld(false)) << "a fade-out starts from full";
  // One tick into a fade-out of 10 the value has dropped below full. The hold is for a fully
  // covered screen, so time runs again although the fade is still going.
  ++state.m_iTickCounter;
  EXPECT_FALSE(state.IsGameTimeHeld(false));
  auto pending = std::make_shared<CTestLevel>();
  GetLevelHandler().m_spPendingLevel = pending;
  EXPECT_TRUE(state.IsGameTimeHeld(false)) << "a pending level still loading";
  // The pending level holds time until it has loaded. It may stay pending after that without
  // holding anything.
  pending->LoadNow();
  EXPECT_FALSE(state.IsGameTimeHeld(false));
}

// The text has three lines: a tag, the time, and the raw tick count at 60 ticks to the second.
TEST_F(GameStateTest, ThePlayTimerTextShowsHoursMinutesSecondsAndHundredths)
{
  struct Case
  {
    int32_t ticks;
    const char* text;
  };
  // The hundredths are cut, not rounded: 59 ticks are 98.33 hundredths and show as 98. In the last
  // case 61 minutes of 3600 ticks leave 125 ticks, or 2.083 seconds, shown as 02.08.
  const Case cases[] = {
    {216000, "ms5\n01:00:00.00\n216000"},
    {59, "ms5\n00:00:00.98\n59"},
    {3600 * 61 + 125, "ms5\n01:01:02.08\n219725"},
  };
  for (const Case& c : cases)
  {
    // A start of 0 means that the timer is not running, so the base alone is shown. Taken as a
    // real start tick it would add the whole tick counter.
    State().m_SaveState.m_iPlayTimeStart = 0;
    State().m_SaveState.m_iPlayTimeBase = c.ticks;
    // The text is rebuilt when time advances; no Step is needed.
    State().AdvanceGameTime(false);
    EXPECT_STREQ(State().GetTaggedText(0), c.text);
  }
  // A running play time counts the ticks since its start.
  State().m_SaveState.m_iPlayTimeBase = 100;
  State().m_SaveState.m_iPlayTimeStart = State().m_iTickCounter;
  State().AdvanceGameTime(false);
  // One tick since the start plus the base of 100 gives 101, or 1.683 seconds.
  EXPECT_STREQ(State().GetTaggedText(0), "ms5\n00:00:01.68\n101");
}

TEST_F(GameStateTest, ALockAskedForInsideTheWorldStepTakesHoldBeforeTheNextTick)
{
  // Gravity pulls toward larger y. The ball's centre at 90 with radius 10 just reaches the floor's
  // top edge at 100, so a contact comes soon.
  m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 10.0f));
  b2World& world = *m_Level.m_pWorld;
  CBox2DParams ballParams;
  ballParams.m_iBodyType = b2_dynamicBody;
  ballParams.m_fDensity = 1.0f;
  m_Ball.m_pBody = CreateCircleBody(&world, CVector2{100.0f, 90.0f}, 10.0f, ballParams);
  m_Ball.m_pBody->SetAngularVelocity(3.0f);
  CreateBoxBody(&world, CFloatRect{0.0f, 100.0f, 400.0f, 120.0f}, CBox2DParams());
  struct CLockOnContact : b2ContactListener
  {
    // Box2D calls this from inside its step, when the world is locked and no body or joint may be
    // created. The lock can only be noted here and carried out later.
    void BeginContact(b2Contact*) override { GetGameState().LockBall(true); }
  } listener;
  world.SetContactListener(&listener);
  // A request of -1 means that none is waiting. The loop stops at the first one, and after 60
  // world steps at the latest.
  for (int i = 0; i < 60 && State().m_iLockRequest == -1; ++i)
    world.Step(1.0f / 60.0f, 6, 2);
  // Without this, a contact beginning in a later step could ask for the lock again and blur the
  // checks on the request.
  world.SetContactListener(nullptr);
  ASSERT_EQ(State().m_iLockRequest, 1) << "the world was locked: only the request";
  EXPECT_EQ(State().m_pLockBody, nullptr);

  CRecorder ticker;
  // Notes at tick time whether the lock body exists, which shows that the waiting request was
  // carried out before the level's objects ran.
  ticker.m_pfnOnTick = [](CRecorder& self) { self.m_lEvents.push_back(GetGameState().m_pLockBody ? "locked" : "free"); };
  m_Level.m_lTickBefore.push_back(&ticker);
  State().Step();
  ASSERT_FALSE(ticker.m_lEvents.empty());
  EXPECT_EQ(ticker.m_lEvents.front(), "locked");
  EXPECT_EQ(State().m_iLockRequest, -1);
  b2Body* lock = State().m_pLockBody;
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(lock->GetType(), b2_staticBody);
  ASSERT_NE(lock->GetFixtureList(), nullptr);
  // Box2D metres: 0.04 is a radius of 4 pixels.
  EXPECT_FLOAT_EQ(lock->GetFixtureList()->GetShape()->m_radius, 0.04f);
  EXPECT_FLOAT_EQ(lock->GetFixtureList()->GetFriction(), 0.3f);
  EXPECT_FLOAT_EQ(lock->GetFixtureList()->GetRestitution(), 0.2f);
  ASSERT_NE(lock->GetJointList(), nullptr);
  EXPECT_EQ(lock->GetJointList()->joint->GetType(), e_revoluteJoint);
  EXPECT_EQ(lock->GetJointList()->other, m_Ball.m_pBody);
  // Locking again makes no second body; freeing destroys it.
  State().LockBall(true);
  EXPECT_EQ(State().m_pLockBody, lock);
  const int32_t bodies = world.GetBodyCount();
  State().LockBall(false);
  EXPECT_EQ(State().m_pLockBody, nullptr);
  EXPECT_EQ(world.GetBodyCount(), bodies - 1);
  EXPECT_EQ(State().m_iLockRequest, -1);
  // The ticker is a local and the level outlives it, so it has to leave the tick list before the
  // test returns.
  m_Level.m_lTickBefore.clear();
  m_Ball.m_pBody = nullptr;
}

TEST_F(GameStateTest, TheTrailTakesAPointEveryThirtyTicksInWorldMapPixels)
{
  CObject_Map_Area area;
  area.m_iX = 5000;
  area.m_iY = 3000;
  m_Level.m_pMapArea = &area;
  m_Ball.m_iX = 100;
  m_Ball.m_iY = 201;
  // The offset is the level's centre minus its area's place on the map. Subtracting it from a
  // level point gives the map point: 100 - (500 - 5000) = 4600 and 201 - (400 - 3000) = 2801.
  const CIntPair offset = GetLevelMapOffset(&m_Level);
  EXPECT_EQ(offset.x, 500 - 5000);
  EXPECT_EQ(offset.y, 400 - 3000);
  for (int frame = 0; frame < 90; ++frame)
  {
    State().AdvanceGameTime(false);
    State().Step();
  }
  ASSERT_EQ(State().m_SaveState.m_lTrailPoints.size(), 3u);
  EXPECT_EQ(State().m_SaveState.m_lTrailPoints[0].x, 4600);
  EXPECT_EQ(State().m_SaveState.m_lTrailPoints[0].y, 2801);
  // A full list takes no more points and does not grow.
  std::vector<CIntPair>& trail = State().m_SaveState.m_lTrailPoints;
  // With size equal to capacity, one more point would force the vector to reallocate. An unchanged
  // capacity shows that the trail works within the memory it already has.
  trail.resize(trail.capacity());
  const size_t capacity = trail.capacity();
  for (int frame = 0; frame < 60; ++frame)
  {
    State().AdvanceGameTime(false);
    State().Step();
  }
  EXPECT_EQ(trail.size(), capacity);
  EXPECT_EQ(trail.capacity(), capacity);
  m_Level.m_pMapArea = nullptr;
}

// Slow motion slows the game clock, not the play: still one point per 30
// ticks, never a burst while the clock lingers on one value.
TEST_F(GameStateTest, TheTrailKeepsItsPaceUnderSlowMotion)
{
  for (const float scale : {1.0f, 0.25f, 0.05f})
  {
    SCOPED_TRACE(scale);
    // The tick counter runs on from one scale to the next, so the list is emptied for each round
    // to count its own 90 ticks.
    State().m_SaveState.ClearTrail();
    State().m_SlowMotion.Request(scale, 7, true, false);
    // At scale 0.05 the game clock needs 20 ticks for one frame. Points placed by that clock would
    // come in bursts or too rarely.
    for (int tick = 0; tick < 90; ++tick)
    {
      State().AdvanceGameTime(false);
      State().Step();
    }
    EXPECT_EQ(State().m_SaveState.m_lTrailPoints.size(), 3u);
    // The smallest request wins, so one left behind would go on slowing whatever follows.
    State().m_SlowMotion.Release(7, true);
  }
}

// A filled m_spScriptLevelHold tells Step that a script has replaced the level during the tick,
// and the rest of the step is then skipped.
TEST_F(GameStateTest, AScriptThatReplacesTheLevelEndsTheStepAfterTheTick)
{
  // The power-up, the shake, the waiting save and the hero's turn all come after the objects'
  // tick. Their unchanged values show that the step ended early.
  auto powerUp = std::make_shared<CCountingPowerUp>();
  State().m_lPowerUps.push_back(powerUp);
  State().AddScreenShake(1.0f);
  State().m_SaveState.m_bPendingSave = true;
  CRecorder script;
  // Sets the hold on the first tick alone, so the second Step runs through to its end and gives
  // the values to compare with.
  script.m_pfnOnTick = [](CRecorder& self) {
    if (self.m_iTicks == 1)
      GetGameState().m_spScriptLevelHold = Borrow(self.m_pLevel);
  };
  script.m_pLevel = &m_Level;
  m_Level.m_lTickBefore.push_back(&script);
  // Each hero tick turns him a fifth of the way toward the ground.
  State().m_Hero.m_fGroundAngle = 1.0f;
  State().Step();
  EXPECT_EQ(script.m_iTicks, 1);
  EXPECT_EQ(powerUp->m_iTicks, 0);
  EXPECT_FLOAT_EQ(State().m_Camera.m_fShakeAmplitude, 1.0f);
  EXPECT_FLOAT_EQ(State().m_Hero.m_fFacingAngle, 0.0f) << "no hero tick";
  EXPECT_EQ(State().m_SaveState.m_iProgressSaves, 0);
  EXPECT_FALSE(State().m_spScriptLevelHold) << "emptied at the end of the step";
  State().Step();
  EXPECT_EQ(powerUp->m_iTicks, 1);
  EXPECT_FLOAT_EQ(State().m_Camera.m_fShakeAmplitude, 0.95f);
  EXPECT_FLOAT_EQ(State().m_Hero.m_fFacingAngle, 0.2f) << "one hero tick";
  EXPECT_EQ(State().m_SaveState.m_iProgressSaves, 1);
  // An ended power-up is not ticked; the reset stops the running ones.
  auto second = std::make_shared<CCountingPowerUp>();
  State().m_lPowerUps.push_back(second);
  // The ended power-up keeps its count of 1 while the new one beside it ticks, so the flag is
  // checked for each power-up and does not stop the pass.
  powerUp->m_bEnded = true;
  State().Step();
  EXPECT_EQ(powerUp->m_iTicks, 1);
  EXPECT_EQ(second->m_iTicks, 1);
  State().ResetForLevel();
  EXPECT_TRUE(second->m_bEnded);
  m_Level.m_lTickBefore.clear();
}

TEST_F(GameStateTest, FlipperPressesAndReleasesReachTheLevelOnce)
{
  CRecorder flipper;
  m_Level.m_lFlipperInput.push_back(&flipper);
  CGameInput& input = GetGameInput();
  struct Frame
  {
    bool left, right;
  };
  // The level hears changes, not held buttons: the second frame repeats the first and sends
  // nothing. The right button goes down in the third frame, hence its press tick of kNow + 2.
  const Frame frames[] = {{true, false}, {true, false}, {true, true}, {false, true}, {false, false}};
  for (const Frame& frame : frames)
  {
    input.m_abHeld[ACTION_FLIPPER_LEFT] = frame.left;
    input.m_abHeld[ACTION_FLIPPER_RIGHT] = frame.right;
    State().Step();
    // The press ticks are read from this counter, which Step does not move.
    ++State().m_iTickCounter;
  }
  const std::vector<std::string> expected = {"press left", "press right", "release left", "release right"};
  EXPECT_EQ(flipper.m_lEvents, expected);
  EXPECT_EQ(State().m_Flippers.m_iPressCount, 2);
  EXPECT_EQ(State().m_Flippers.m_iLeftPressTick, kNow);
  EXPECT_EQ(State().m_Flippers.m_iRightPressTick, kNow + 2);
  // A suppressed button counts as released until it is let go.
  flipper.m_lEvents.clear();
  State().m_Flippers.m_bLeftSuppressed = true;
  input.m_abHeld[ACTION_FLIPPER_LEFT] = true;
  State().Step();
  EXPECT_TRUE(flipper.m_lEvents.empty());
  // Letting go is what lifts the suppression. The next press then reaches the level like any
  // other.
  input.m_abHeld[ACTION_FLIPPER_LEFT] = false;
  State().Step();
  EXPECT_FALSE(State().m_Flippers.m_bLeftSuppressed);
  input.m_abHeld[ACTION_FLIPPER_LEFT] = true;
  State().Step();
  EXPECT_EQ(flipper.m_lEvents, std::vector<std::string>{"press left"});
  // Blocked input reads no flippers.
  input.m_bBlocked = true;
  // The button is let go while input is blocked. The flipper still counts as held, so the state
  // stays frozen and no release is sent.
  input.m_abHeld[ACTION_FLIPPER_LEFT] = false;
  State().Step();
  EXPECT_TRUE(State().m_Flippers.m_bLeftHeld);
  m_Level.m_lFlipperInput.clear();
}

TEST_F(GameStateTest, MovingTheStickLetsTheHeroJumpOut)
{
  CKestrune_Bo& hero = State().m_Hero;
  GiveHeroActions(hero);
  GetGameInput().m_MoveDirection = CVector2{-1.0f, 0.0f};
  State().Step();
  EXPECT_FLOAT_EQ(State().m_fMoveDirection, -1.0f);
  EXPECT_TRUE(hero.IsPlaying(CKestrune_Bo::Action_JumpOut));
  EXPECT_FALSE(hero.m_bFacingRight) << "toward the stick";
  // Ends the jump-out from the first half; otherwise the check for no action below would find it
  // still playing.
  hero.Reset();
  State().m_bControlsLocked = true; // blocks input and the jump-out
  State().m_fMoveDirection = 0.0f;
  State().Step();
  EXPECT_FLOAT_EQ(State().m_fMoveDirection, 0.0f);
  EXPECT_EQ(hero.m_iAction, -1);
}

// A ball that has left its level is turned into a map point and tested against the areas in list
// order. The level's own area and areas whose level fails to load are passed over.
TEST_F(GameStateTest, TheBallOutsideItsLevelMovesIntoTheFirstMatchingMapArea)
{
  CLevel map;
  CObject_Map_Area own;
  own.m_iX = 5000;
  own.m_iY = 5000;
  m_Level.m_pMapArea = &own;
  m_Level.m_spMapLevel = Borrow(&map);
  // The level's map offset: (500 - 5000, 400 - 5000).
  CTestMapArea self, failed, east, west;
  self.m_sLevel = "meadow";
  self.m_iX = 5000;
  self.m_iY = 5000;
  self.m_Size = CIntPair{700, 700};
  failed.m_sLevel = "broken";
  failed.m_iX = 5900;
  failed.m_iY = 5000;
  failed.m_Size = CIntPair{300, 300};
  east.m_sLevel = "east";
  east.m_iX = 6000;
  east.m_iY = 5000;
  east.m_Size = CIntPair{300, 300};
  east.m_LocalCenter = CIntPair{-40, 10};
  west.m_sLevel = "west";
  west.m_iX = 4000;
  west.m_iY = 5000;
  west.m_Size = CIntPair{300, 300};
  // The order matters: the broken level's area comes before east and overlaps it, so east is
  // reached only by skipping a failed load.
  map.m_lMapAreas = {&self, &failed, &east, &west};
  Register("broken", false);
  Register("east", true);
  Register("west", true);

  struct Case
  {
    int32_t x, y;     // the ball in level pixels
    const char* level; // the move asked for, or none
  };
  // With the offset (-4500, -4600), x 1300 becomes map x 5800, which lies in both the broken area
  // (5600 to 6200) and east (5700 to 6300). x -550 becomes 3950, inside west. 1050 becomes 5550,
  // in the level's own area alone. Adding 4500 to 2147483647 would overflow a 32-bit integer.
  const Case cases[] = {
    {500, 400, nullptr},     // inside the level
    {1050, 400, nullptr},    // outside, but only in the level's own area
    {1300, 400, "east"},     // in the failed one's box and east's: east
    {-550, 400, "west"},
    {500, 3000, nullptr},    // in no area
    // Thrown far out by a hostile level: in no area, and its map point is
    // never made an integer it does not fit.
    {2147483647, 400, nullptr},
    {500, -2147483647, nullptr},
  };
  for (const Case& c : cases)
  {
    // Step adds to this list, so a request left from the case before would be counted again.
    GetLevelHandler().m_lMoveRequests.clear();
    m_Ball.m_iX = c.x;
    m_Ball.m_iY = c.y;
    State().Step();
    if (!c.level)
    {
      EXPECT_TRUE(GetLevelHandler().m_lMoveRequests.empty()) << c.x << "," << c.y;
      continue;
    }
    ASSERT_EQ(GetLevelHandler().m_lMoveRequests.size(), 1u) << c.x << "," << c.y;
    EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_sLevel, c.level);
    EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_pBall, &m_Ball);
  }
  // The level offset: area minus its local centre plus the map offset.
  GetLevelHandler().m_lMoveRequests.clear();
  m_Ball.m_iX = 1300;
  m_Ball.m_iY = 400;
  State().Step();
  ASSERT_EQ(GetLevelHandler().m_lMoveRequests.size(), 1u);
  // This comes to 1540 across and, in the next check, 390 down: where the new level's origin lies
  // in the pixels of the old one.
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_Offset.x, 6000 + 40 + 500 - 5000);
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_Offset.y, 5000 - 10 + 400 - 5000);
  // The forced change goes by name, whatever the ball's place.
  GetLevelHandler().m_lMoveRequests.clear();
  m_Ball.m_iX = 500;
  // The ball is back inside the level, so Step would ask for no move here; the name alone decides.
  State().ForceChangeLevel("west");
  ASSERT_EQ(GetLevelHandler().m_lMoveRequests.size(), 1u);
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests[0].m_sLevel, "west");
  GetLevelHandler().m_lMoveRequests.clear();
  State().ForceChangeLevel("broken");
  // A forced change still needs a level that loads. A failed one leaves the current level in place
  // with no request.
  EXPECT_TRUE(GetLevelHandler().m_lMoveRequests.empty());
  m_Level.m_pMapArea = nullptr;
  m_Level.m_spMapLevel.reset();
}

// A switch also looks through the map's areas for one marked as global simulation and keeps that
// area's level running beside the current one.
TEST_F(GameStateTest, SwitchingLevelsWritesTheLevelTextAndTakesTheGlobalSimulation)
{
  CLevel map;
  CTestMapArea global;
  global.m_sLevel = "clock_tower";
  global.m_bGlobal = true;
  CTestMapArea plain;
  plain.m_sLevel = "meadow";
  map.m_lMapAreas = {&global, &plain};
  auto tower = Register("clock_tower", true);
  tower->m_iActivityState = kLevelActive;
  CRecorder towerTicker;
  tower->m_lTickBefore.push_back(&towerTicker);
  m_Level.m_spMapLevel = Borrow(&map);
  // This pointer and the handler's list are the two owners, so a use count of 1 after the switch
  // means that the list has let go.
  auto held = std::make_shared<CTestLevel>();
  GetLevelHandler().m_lHeldLevels.push_back(held);
  CRecorder focused;
  State().m_UseFocus.Set(&focused, 0, 1, 1, 0);

  State().SwitchLevel(Borrow(&m_Level));
  EXPECT_STREQ(State().GetTaggedText(1), "ms6\nmeadow");
  EXPECT_EQ(State().m_spCurrentLevel.get(), &m_Level);
  EXPECT_EQ(State().m_spGlobalSimulationLevel, tower);
  EXPECT_EQ(State().m_pLastMapLevel, &map);
  EXPECT_EQ(State().m_SaveState.m_iMapProgressCounts, 1);
  EXPECT_TRUE(GetLevelHandler().m_lHeldLevels.empty());
  EXPECT_EQ(held.use_count(), 1) << "the held levels are released";
  EXPECT_EQ(State().m_UseFocus.m_pFocus, nullptr);
  // The same map again: no new map set-up.
  State().SwitchLevel(Borrow(&m_Level));
  // The map is compared with the last one seen, so moving between levels of one map counts its
  // progress once.
  EXPECT_EQ(State().m_SaveState.m_iMapProgressCounts, 1);
  // The global-simulation level ticks beside the current one.
  State().Step();
  EXPECT_EQ(towerTicker.m_iTicks, 1);
  // A long name is cut to fit; no level leaves the bare tag line.
  CLevel longName;
  longName.m_sName = std::string(300, 'x');
  State().SwitchLevel(Borrow(&longName));
  // The tag line takes 4 characters and the name 251, 255 in all, which leaves one byte for the
  // terminator in a buffer of 256.
  EXPECT_EQ(std::string(State().GetTaggedText(1)), "ms6\n" + std::string(251, 'x'));
  State().SwitchLevel(nullptr);
  EXPECT_STREQ(State().GetTaggedText(1), "ms6\n");
  EXPECT_FALSE(State().m_spCurrentLevel);
  // Register keeps the tower until the fixture goes, longer than this local ticker lives.
  tower->m_lTickBefore.clear();
  m_Level.m_spMapLevel.reset();
}

TEST_F(GameStateTest, WithTheEditorASwitchKeepsTheLevelsWithUnsavedEdits)
{
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  auto edited = std::make_shared<CLevel_Kestrune>();
  handler.RegisterResource(edited.get(), kKindLevel, "edited", 0, true);
  edited->m_iModified = kLevelModifiedAway;
  // Watches the level without owning it, so the test can tell whether something else keeps it
  // alive after its own pointer is dropped.
  const std::weak_ptr<CLevel_Kestrune> weak = edited;
  State().SwitchLevel(Borrow(&m_Level));
  EXPECT_TRUE(handler.m_lModifiedLevels.empty()) << "without the editor nothing is kept";
  g_GameServices.m_bEditorEnabled = true;
  State().SwitchLevel(Borrow(&m_Level));
  edited.reset();
  EXPECT_FALSE(weak.expired()) << "the edited level outlives its last user";
  EXPECT_EQ(handler.m_lModifiedLevels.size(), 1u);
  // The list holds the last owner of the edited level, so clearing it frees the level while its
  // handler still exists.
  handler.m_lModifiedLevels.clear();
  // The handler is a local of this test; the global must not point to it after the return.
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(GameStateTest, ALeftoverBonusRecordIsDroppedAndReportedOnlyInTheEditor)
{
  // Any non-null address will do: the switch drops the pointer, and the record's content plays no
  // part in the checks.
  int record = 0;
  // Lines logged by earlier tests would otherwise be counted below.
  LogTailClear();
  State().m_pBonusObjectives = &record;
  State().SwitchLevel(Borrow(&m_Level));
  EXPECT_EQ(State().m_pBonusObjectives, nullptr);
  EXPECT_EQ(CountOccurrences(LogTail(), "BonusObjectives were not cleared"), 0);
  g_GameServices.m_bEditorEnabled = true;
  State().m_pBonusObjectives = &record;
  State().SwitchLevel(Borrow(&m_Level));
  EXPECT_EQ(State().m_pBonusObjectives, nullptr);
  EXPECT_EQ(CountOccurrences(LogTail(), "BonusObjectives were not cleared before changing level"), 1);
}

TEST_F(GameStateTest, ADrainFiresOnDrainAndCountsIt)
{
  CRecorder info, global, target;
  info.m_iId = 1;
  info.m_pLevel = &m_Level;
  target.m_iId = 2;
  target.m_pLevel = &m_Level;
  // An impulse names the receiver's id, the event that fires it and the input to send: when
  // "ondrain" fires on the info object, object 2 gets "drained".
  info.m_lImpulses.push_back(CImpulse{2, "ondrain", "drained"});
  m_Level.m_lObjects = {Borrow<CObject>(&info), Borrow<CObject>(&target)};
  m_Level.m_pLevelInfo = &info;
  State().m_bBonusObjectiveFlag = true;
  State().OnBallDrained();
  EXPECT_EQ(target.m_lEvents, std::vector<std::string>{"drained"});
  EXPECT_EQ(State().m_SaveState.m_iDrainCount, 1);
  EXPECT_FALSE(State().m_bBonusObjectiveFlag);
  // The global-simulation level's info hears it too, unless it is the current one.
  CRecorder otherTarget; // outlives the level that lists it
  CLevel other;
  other.m_iActivityState = kLevelActive;
  // The same id as the current level's info. An impulse looks for its receiver in the sender's own
  // level, so ids may repeat between levels.
  global.m_iId = 1;
  global.m_pLevel = &other;
  otherTarget.m_iId = 5;
  otherTarget.m_pLevel = &other;
  global.m_lImpulses.push_back(CImpulse{5, "ondrain", "drained"});
  other.m_lObjects = {Borrow<CObject>(&global), Borrow<CObject>(&otherTarget)};
  other.m_pLevelInfo = &global;
  State().m_spGlobalSimulationLevel = Borrow(&other);
  State().OnBallDrained();
  EXPECT_EQ(target.m_lEvents.size(), 2u);
  EXPECT_EQ(otherTarget.m_lEvents, std::vector<std::string>{"drained"});
  State().m_spGlobalSimulationLevel = Borrow(&m_Level);
  State().OnBallDrained();
  // The current level is now the global-simulation level too. One more event rather than two shows
  // that its info fires once.
  EXPECT_EQ(target.m_lEvents.size(), 3u);
  m_Level.m_lObjects.clear();
  m_Level.m_pLevelInfo = nullptr;
}

TEST_F(GameStateTest, TheMapOpensByItselfShortlyAfterItsNotice)
{
  CKestrune_UI& ui = GetKestruneUI();
  CBareWorldMap world(m_Level);
  CKestrune_Map& map = GetKestruneMap();
  // A notice 599 ticks old is the last that still opens the map; at 600 the chance has passed.
  State().m_SaveState.m_Quests.m_iQueuedRevealFrame = kNow - 599;
  ui.m_iState = 1;
  State().Step();
  EXPECT_FALSE(map.IsOpen()) << "not while a dialogue runs";
  ui.m_iState = 0;
  // The step blocked by the dialogue did not use the notice up, so the map opens as soon as the
  // dialogue is over.
  State().Step();
  EXPECT_TRUE(map.IsOpening());
  // Closes the opening map, so that the last check can't see the earlier opening.
  ResetMapScreen();
  State().m_SaveState.m_Quests.m_iQueuedRevealFrame = kNow - 600;
  State().Step();
  EXPECT_FALSE(map.IsOpen()) << "600 ticks after the notice it is too late";
}

TEST_F(GameStateTest, ACutsceneLevelTicksOnceLoadedAndResumesItsScriptOnce)
{
  auto first = Register("cut_a", true);
  auto second = Register("cut_b", true);
  auto third = Register("cut_c", true);
  CRecorder firstTicker;
  first->m_lTickBefore.push_back(&firstTicker);
  CResumeRecorder script;
  CCutsceneRecord& record = State().m_Cutscene;
  // The delay of 3 ticks is also the length of the fade to black, so the screen is covered when
  // the new level starts.
  SwitchLevelForCutscene(record, &script, "cut_a", 3);
  EXPECT_EQ(record.m_spLevel, first);
  EXPECT_EQ(record.m_iRequestTick, kNow);
  EXPECT_EQ(State().m_ScreenFade.m_iColourMode, CScreenFade::Mode_Black);
  EXPECT_EQ(State().m_ScreenFade.m_Fade.m_iTargetValue, 0x10000);
  EXPECT_EQ(State().m_ScreenFade.m_Fade.m_iEndTick, kNow + 3);
  // These steps run at kNow, kNow + 1 and kNow + 2, before the fade has ended. The one after them,
  // at kNow + 3, gives the level its first tick and resumes the script with 1.
  for (int tick = 0; tick < 3; ++tick)
  {
    State().Step();
    ++State().m_iTickCounter;
  }
  EXPECT_EQ(firstTicker.m_iTicks, 0);
  EXPECT_EQ(script.m_iResumes, 0);
  State().Step();
  EXPECT_EQ(firstTicker.m_iTicks, 1);
  EXPECT_EQ(script.m_iResumes, 1);
  EXPECT_EQ(script.m_iLastResult, 1);
  State().Step();
  EXPECT_EQ(firstTicker.m_iTicks, 2) << "ticked every step from then on";
  EXPECT_EQ(script.m_iResumes, 1);

  // A second request keeps the first level as the previous one and stores
  // nothing; a third stores the first level's state and drops it.
  SwitchLevelForCutscene(record, &script, "cut_b", 3);
  EXPECT_EQ(record.m_spPreviousLevel, first);
  // The first level is still held as the previous one, so its state is not yet due to be stored.
  EXPECT_FALSE(State().m_SaveState.HasLevelState("cut_a"));
  SwitchLevelForCutscene(record, &script, "cut_c", 3);
  EXPECT_EQ(record.m_spPreviousLevel, second);
  EXPECT_EQ(record.m_spLevel, third);
  EXPECT_TRUE(State().m_SaveState.HasLevelState("cut_a"));
  EXPECT_FALSE(State().m_SaveState.HasLevelState("cut_b"));
  first->m_lTickBefore.clear();
}

TEST_F(GameStateTest, ACutsceneLevelThatNeverLoadsNeverResumesItsScript)
{
  Register("cut_broken", false);
  CResumeRecorder script;
  // With no delay the wait can't be what holds the script back over the ten steps; the failed load
  // is.
  SwitchLevelForCutscene(State().m_Cutscene, &script, "cut_broken", 0);
  for (int tick = 0; tick < 10; ++tick)
    State().Step();
  EXPECT_EQ(script.m_iResumes, 0);
}

TEST_F(GameStateTest, ACutsceneSwitchWithoutDelayResumesItsScriptOnce)
{
  Register("cut_now", true);
  CResumeRecorder script;
  SwitchLevelForCutscene(State().m_Cutscene, &script, "cut_now", 0);
  for (int tick = 0; tick < 3; ++tick)
    State().Step();
  // With no delay the fade is complete from the start, yet three steps still give one resume: the
  // record remembers that it has been done.
  EXPECT_EQ(script.m_iResumes, 1);
}

TEST_F(GameStateTest, ScreenFadeAlphaAtStartMiddleAndEnd)
{
  struct Case
  {
    int32_t mode;
    bool toFull;
    int32_t at; // ticks after the start of a 20-tick fade
    Color32 colour;
  };
  // The top byte is the alpha and the rest is white or black. The alpha is the fade value x 255 /
  // 65536, rounded to nearest.
  const Case cases[] = {
    {CScreenFade::Mode_White, true, 0, 0u},                  // value 0: nothing drawn
    {CScreenFade::Mode_White, true, 10, 0x80FFFFFFu},        // 0x8000 -> 127.5 -> 128
    {CScreenFade::Mode_White, true, 20, 0xFFFFFFFFu},
    {CScreenFade::Mode_Black, true, 5, 0x40000000u},         // 0x4000 -> 63.75 -> 64
    {CScreenFade::Mode_Black, true, 20, 0xFF000000u},
    {CScreenFade::Mode_Black, false, 0, 0xFF000000u},
    {CScreenFade::Mode_Black, false, 10, 0x80000000u},
    {CScreenFade::Mode_Black, false, 20, 0u},
  };
  for (const Case& c : cases)
  {
    CScreenFade fade;
    fade.m_iColourMode = c.mode;
    if (!c.toFull)
      fade.m_Fade.Set(0x10000);
    // Fading out has to start from full, which the Set above provides; a new fade starts at 0.
    fade.m_Fade.Restart(kNow, c.toFull ? 0x10000 : 0, 20);
    EXPECT_EQ(GetScreenFadeColour(fade, kNow + c.at), c.colour) << c.mode << " " << c.toFull << " " << c.at;
  }
  // Fading out keeps the colour mode; fading in sets it.
  State().FadeScreen(CScreenFade::Mode_Black, true, 10);
  State().FadeScreen(CScreenFade::Mode_White, false, 10);
  EXPECT_EQ(State().m_ScreenFade.m_iColourMode, CScreenFade::Mode_Black);
  // The same fade asked for twice does not restart.
  State().FadeScreen(CScreenFade::Mode_Black, true, 10);
  State().m_iTickCounter += 5;
  State().FadeScreen(CScreenFade::Mode_Black, true, 10);
  // A restart at kNow + 5 would have ended at kNow + 15.
  EXPECT_EQ(State().m_ScreenFade.m_Fade.m_iEndTick, kNow + 10);
}

TEST(ScreenFadeDraw, CoversTheScreenWithTheModesColour)
{
  ASSERT_TRUE(TestRendererUp());
  // Held for the rest of the test, as drawing and reading back share the one renderer.
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  CImageD3D target;
  MakeTarget(target, 64, 32);
  struct Case
  {
    int32_t mode;
    int32_t value;
    uint32_t pixel;
  };
  const Case cases[] = {
    {CScreenFade::Mode_White, 0, 0xFF0000FFu},
    {CScreenFade::Mode_White, 0x10000, 0xFFFFFFFFu},
    {CScreenFade::Mode_Black, 0x10000, 0xFF000000u},
  };
  for (const Case& c : cases)
  {
    PushRenderTarget(&target);
    // Opaque blue is neither fade colour, so a pixel that the fade leaves alone can be told from
    // one it covers. At value 0 the whole target must stay blue.
    ClearRenderTarget(0xFF0000FFu);
    CScreenFade fade;
    fade.m_iColourMode = c.mode;
    // Set gives a fade at rest, so the tick passed to the draw call does not change the value.
    fade.m_Fade.Set(c.value);
    DrawScreenFade(fade, scratch, kNow, 64.0f, 32.0f);
    PopRenderTarget();
    ExpectRect(ReadPixels(target), 64, 0, 0, 64, 32, c.pixel, c.pixel);
  }
}

// The pop is 0.25 x (1 - frames / 8) squared: frame 4 gives 0.25 x 0.25 = 0.0625 and frame 7 gives
// 0.25 / 64. Frames before the press count as 0, and from frame 8 on nothing is left.
TEST(UsePrompt, TheGlyphPopsAQuarterLargerAtAPressAndSettlesInEightFrames)
{
  const struct
  {
    int32_t frames;
    float pop;
  } cases[] = {{-3, 0.25f}, {0, 0.25f}, {1, 0.25f * 0.875f * 0.875f}, {4, 0.0625f}, {7, 0.25f / 64.0f}, {8, 0.0f},
               {100, 0.0f}};
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(GetUsePromptPop(c.frames), c.pop) << c.frames;
}

TEST_F(GameStateTest, APreviousPromptIsReleasedOnceItsFadeOutHasEnded)
{
  CRecorder a, b;
  CUseFocus& focus = State().m_UseFocus;
  focus.Set(&a, CUseFocus::kKindNoGlyph, 4, 4, UseSide_Any);
  focus.Set(&b, CUseFocus::kKindNoGlyph, 4, 4, UseSide_Any);
  std::vector<CImageD3D*> targets;
  const CVector3 view{0.0f, 0.0f, 1.0f};
  for (int tick = 0; tick <= 8; ++tick)
  {
    // Drawing is what notices the end of the fade-out, as no Step runs here. Draws go on past the
    // 4 fade ticks, so a count of 1 shows that the release is not repeated.
    focus.DrawPrompt(targets, view, &m_Ball, nullptr);
    ++State().m_iTickCounter;
  }
  EXPECT_EQ(a.m_iReleases, 1);
  EXPECT_EQ(focus.m_pPreviousPrompt, nullptr);
  EXPECT_EQ(b.m_iReleases, 0);
}

// The height is h x 8192 / w, raised to the next multiple of 4: 1000 x 333 gives 2727.9 and so
// 2728, 3000 x 1000 gives 2730.7 and so 2732. A width of 0 gives 0 rather than a division by zero.
TEST(MapReveal, KeepsTheCloudsShapeAtAWidthOf8192)
{
  const struct
  {
    int32_t w, h, height;
  } cases[] = {{4096, 2048, 4096}, {1000, 333, 2728}, {3000, 1000, 2732}, {0, 100, 0}, {8192, 1, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(GetMapRevealHeight(c.w, c.h), c.height) << c.w << "x" << c.h;
}

TEST_F(GameStateTest, AHeldBallLetsTheHeroInsideUseAndACannonKeepsItInItsLevel)
{
  // The holder is a member of the real ball class, and the fixture's ball is a plain object, so
  // one has to be created here.
  std::shared_ptr<CObject> made = CreateObjectById(ObjectKind_Ball, &m_Level);
  auto* ball = dynamic_cast<CObject_Ball*>(made.get());
  ASSERT_NE(ball, nullptr);
  m_Level.m_pMainBall = ball;
  CRecorder target, lock;
  State().m_UseFocus.Set(&target, 0, 1, 1, UseSide_Any);
  EXPECT_FALSE(State().m_UseFocus.CanUse()) << "a free ball";
  ball->m_pHolder = &lock;
  EXPECT_EQ(State().GetMainBallHolder(), &lock);
  EXPECT_TRUE(State().m_UseFocus.CanUse());

  // Held by a cannon the ball never moves into another level.
  CLevel map;
  CTestMapArea east;
  east.m_sLevel = "east";
  east.m_iX = 1500;
  east.m_iY = 400;
  east.m_Size = CIntPair{300, 300};
  map.m_lMapAreas = {&east};
  m_Level.m_spMapLevel = Borrow(&map);
  Register("east", true);
  // Puts the ball on the centre of east's area, outside its own level, so that the holder alone
  // decides whether it moves.
  ball->m_iX = 1500;
  ball->m_iY = 400;
  CRecorder cannon;
  cannon.m_iKind = 37; // "special_cannon"
  ball->m_pHolder = &cannon;
  State().Step();
  EXPECT_TRUE(GetLevelHandler().m_lMoveRequests.empty());
  // The same place with another kind of holder does ask for the move, which shows that the cannon
  // was what prevented it.
  ball->m_pHolder = &lock;
  State().Step();
  EXPECT_EQ(GetLevelHandler().m_lMoveRequests.size(), 1u);
  ball->m_pHolder = nullptr;
  m_Level.m_spMapLevel.reset();
  // The created ball dies with this test, so the level goes back to the fixture's ball first.
  m_Level.m_pMainBall = &m_Ball;
}

TEST_F(GameStateTest, TheLevelsTimersRunOnTheGameStatesClocks)
{
  struct CTimed : CRecorder
  {
    void Ring(uint64_t argument) { m_lEvents.push_back(argument == 1 ? "tick timer" : "game timer"); }
  };
  auto timed = std::make_shared<CTimed>();
  timed->m_iId = 3;
  timed->m_pLevel = &m_Level;
  m_Level.m_lObjects = {timed};
  // A pointer to a derived class's method does not convert to the base form by itself. The cast
  // holds as long as the timer calls it on a CTimed, as it does here.
  const auto ring = static_cast<ObjectTimerCallback>(&CTimed::Ring);
  m_Level.m_TickTimers.Clear(&m_Level);
  m_Level.m_GameTimers.Clear(&m_Level);
  // Both timers are due in two units, but of different clocks, so they ring in the same frame only
  // at full speed.
  m_Level.m_TickTimers.Schedule(*timed, State().m_iTickCounter + 2, ring, 1);
  m_Level.m_GameTimers.Schedule(*timed, State().GetGameClockFrames() + 2, ring, 2);
  // At half speed the game clock (1234632.704 at the start) takes three
  // frames for two whole ticks; the tick counter takes two.
  State().m_SlowMotion.m_fCurrentScale = 0.5f;
  // Step eases the current scale toward the target, so with the target left at 1 the speed would
  // not stay at one half.
  State().m_SlowMotion.m_fTargetScale = 0.5f;
  std::vector<std::vector<std::string>> seen;
  for (int frame = 0; frame < 3; ++frame)
  {
    // The game clock goes from 1234632.704 to 633.204, 633.704 and 634.204, so it reaches the due
    // frame 1234634 in the third pass.
    State().AdvanceGameTime(false);
    State().Step();
    seen.push_back(timed->m_lEvents);
  }
  EXPECT_TRUE(seen[0].empty());
  EXPECT_EQ(seen[1], std::vector<std::string>{"tick timer"});
  const std::vector<std::string> both = {"tick timer", "game timer"};
  EXPECT_EQ(seen[2], both);
  m_Level.m_lObjects.clear();
}
