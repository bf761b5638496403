/*
 * Checks Bo's party horn and the record that carries Bo's physics bodies from one level to the
 * next. The horn tests put Bo in a state with Enter, press BlowPartyHorn, then read the save
 * state's honk count, the posted sounds, the scene's effects and the action queue. The hand-over
 * tests go from CaptureTransfer through OffsetTransfer to PlaceOnActivate, first on hand-made
 * records and levels and at the end through the level handler. Much of the state is global, such
 * as the tick counter, save state, current level and hero, so the fixtures reset it before and
 * after each test and the order of their steps matters.
 */
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "FxSystem.h"
#include "GameStateTestUtil.h"
#include "HeroTestUtil.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_HeroTransfer.h"
#include "Kestrune_LevelHandler.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_SaveState.h"
#include "LevelTestUtil.h"
#include "MapAreaTestUtil.h"
#include "Objects/BallTestFixture.h"
#include "Vantro/System.h"

namespace
{
// One tick on the game clock. PassTicks scales by it, while the tick counter beside that clock
// counts plain ticks.
constexpr int64_t kOne = kAnimTickOne;
constexpr uint32_t kHornSound = 0x575703a2;
// HornEffects checks each horn effect it finds in the scene against this key.
constexpr uint32_t kHornLayerKey = 0x1780FF;
const char* const kHornFxSoundName = "bo_partyhorn_toot";

// A chain of four circles hanging from circle 2, as a ragdoll level makes.
CRagdollDesc MakeRagdollDesc()
{
  // The hand-over tests expect exactly four ragdoll bodies from this description, so a circle
  // added or removed here changes their counts too.
  CRagdollDesc desc;
  desc.m_lCircles = {CRagdollCircle{0.0f, -24.0f, 5.0f, 1.0f, 0, -1}, CRagdollCircle{0.0f, -12.0f, 5.0f, 1.0f, 2, 0},
                     CRagdollCircle{0.0f, 0.0f, 6.0f, 1.0f, 3, -1}, CRagdollCircle{0.0f, 12.0f, 5.0f, 1.0f, 4, 2}};
  // Each joint sits halfway between the two circles it ties: circles 2 and 1 lie at 0 and -12, so
  // theirs is at -6; circles 1 and 0 at -12 and -24 give -18; circles 2 and 3 at 0 and 12 give 6.
  desc.m_lRevolves = {CRagdollRevolve{2, 1, 0.0f, -6.0f, 0.0f, 0.0f}, CRagdollRevolve{1, 0, 0.0f, -18.0f, 0.0f, 0.0f},
                      CRagdollRevolve{2, 3, 0.0f, 6.0f, 0.0f, 0.0f}};
  desc.m_iRootCircle = 2;
  return desc;
}

// The platform's store, writing down what reaches it.
class CStoreRecorder : public CSystemBase
{
public:
  void SetAchievementProgress(int achievement, const char* name, int value, int target) override
  {
    // Written as "id name value/target", for example "17 partyhorn_2 10/100", so that a whole call
    // can be compared as one string.
    m_lCalls.push_back(std::to_string(achievement) + " " + name + " " + std::to_string(value) + "/" +
                       std::to_string(target));
  }
  void AddToStat(int amount, const char* name) override
  {
    m_lStats.push_back(std::string(name) + " +" + std::to_string(amount));
  }
  std::vector<std::string> m_lCalls;
  std::vector<std::string> m_lStats;
};

// An object that writes down its id when it hears the horn.
class CHornEar : public CObject
{
public:
  // The ears of a test share one list, which therefore shows the order between objects as well as
  // who heard. The list is only pointed to and stays the test's own.
  CHornEar(int32_t kind, int32_t id, std::vector<int32_t>& heard) : m_pHeard(&heard)
  {
    m_iKind = kind;
    m_iId = id;
  }
  void OnPartyHorn(const CVector2& point) override
  {
    m_pHeard->push_back(m_iId);
    // Only the last point is kept; a later honk overwrites it.
    m_HeardAt = point;
  }
  CVector2 m_HeardAt;
  std::vector<int32_t>* m_pHeard;
};

// The tolerance holds for each axis by itself, not for the distance between the points.
bool Near(const CVector2& a, const CVector2& b, float tolerance = 1e-3f)
{
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// The state of a body as the record takes it.
void ExpectSameBody(const CBodyState& expected, const b2Body* body, const std::string& what)
{
  // A failed ASSERT in a helper leaves only the helper; the test that called it goes on.
  ASSERT_NE(body, nullptr) << what;
  const CBodyState actual = GetBodyState(body);
  // Positions get a wider tolerance than velocities: they have been moved by thousands of pixels
  // and turned from pixels to metres and back, and each step rounds.
  EXPECT_NEAR(actual.m_Position.x, expected.m_Position.x, 1e-2f) << what;
  EXPECT_NEAR(actual.m_Position.y, expected.m_Position.y, 1e-2f) << what;
  EXPECT_NEAR(actual.m_Velocity.x, expected.m_Velocity.x, 1e-3f) << what;
  EXPECT_NEAR(actual.m_Velocity.y, expected.m_Velocity.y, 1e-3f) << what;
  EXPECT_FLOAT_EQ(actual.m_fAngle, expected.m_fAngle) << what;
  EXPECT_FLOAT_EQ(actual.m_fAngularVelocity, expected.m_fAngularVelocity) << what;
  EXPECT_EQ(actual.m_uCategoryBits, expected.m_uCategoryBits) << what;
  EXPECT_EQ(actual.m_uMaskBits, expected.m_uMaskBits) << what;
}

// ---------------------------------------------------------------------------
// On a running level with its main ball and the sound engine.

class BoHornTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    ResetGameStateForTest();
    BallTestBase::SetUp();
    CSoundBankData bank;
    bank.m_uId = 8;
    // The effect names its sound by string, so its event id is hashed from that string here, just
    // as the honk test does when it lists the sounds it expects.
    for (uint32_t id : {kHornSound, AK::SoundEngine::GetIDFromString(kHornFxSoundName), kBoSoundWalkLoopStart,
                        kBoSoundWalkLoopEnd, kBoSoundSwimLoopStart, kBoSoundSwimLoopEnd})
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("bo", bank);
    StartLevel(m_Level);
    m_pBall = AddBall(m_Level, CVector2{500.0f, 300.0f});
    GiveHeroActions(m_Bo);
    m_Bo.m_RagdollDesc = MakeRagdollDesc();
    m_spHornFx = std::make_shared<CFxSystem>();
    m_spHornFx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
    m_spHornFx->m_sName = "_general/bo_partyhorn";
    m_spHornFx->m_sSoundEvent = kHornFxSoundName;
    // The honk test looks for two emitter states in the started effect, which is this count.
    m_spHornFx->m_lEmitters.assign(2, CreateFxEmitter(kFxEmitPoint));
    m_Bo.m_spPartyHornFx = m_spHornFx;
    GetGameState().m_SaveState.m_iHornsHonked = 0;
    // Comes last, so that sounds posted while the level and Bo were set up are not taken for a
    // honk's.
    ClearPosted();
  }
  void TearDown() override
  {
    m_Level.m_lObjects.clear();
    m_Next.m_lObjects.clear();
    // The second level belongs to this fixture, and a test may have given it a world and a ball,
    // so it is emptied here as well.
    m_Next.ResetRuntime();
    BallTestBase::TearDown();
    GetGameState().m_SaveState.m_iHornsHonked = 0;
    ResetGameStateForTest();
  }

  // Moves both clocks together: the horn's wait is measured on the game clock, while an effect
  // takes its seed from the tick counter. No object is updated and no world is stepped.
  void PassTicks(int ticks)
  {
    GetGameState().m_iTickCounter += ticks;
    GetGameState().m_iGameClock += ticks * kOne;
  }
  // Steps the physics alone, in sixtieths of a second. Bo's own update does not run, so his state
  // and facing are not touched by it.
  void StepWorld(CLevel& level, int steps)
  {
    for (int i = 0; i < steps; ++i)
      level.m_pWorld->Step(1.0f / 60.0f, 8, 3);
  }
  // Bo out of the ball in the state, ready to honk.
  void Enter(int32_t state)
  {
    // Going inside first gives every case the same starting point, whatever state the case before
    // it left Bo in.
    m_Bo.EnterInside(true);
    m_Bo.m_iAction = -1;
    // State_GrabHang is reached through a real switch to State_Hang, and then only the state
    // number is overwritten, so Bo is left with what the hang set up.
    m_Bo.SwitchState(state == CKestrune_Bo::State_GrabHang ? CKestrune_Bo::State_Hang : state);
    if (state == CKestrune_Bo::State_GrabHang)
      m_Bo.m_iState = state;
    // A honk blocks the next one for ten ticks. Twenty ticks get past that wait, so a honk from an
    // earlier case cannot silence the one about to be tested.
    PassTicks(20);
  }
  // Picks out the scene's instances of the horn's own effect system, in the order of the scene's
  // list. The pointers are borrowed from the scene and are no longer valid once it is cleared.
  std::vector<CSceneObject_FxSystemInstance*> HornEffects() const
  {
    std::vector<CSceneObject_FxSystemInstance*> found;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      auto* fx = dynamic_cast<CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      if (fx && fx->m_Instance.m_pFx == m_spHornFx.get())
      {
        EXPECT_EQ(entry.m_uKey, kHornLayerKey);
        found.push_back(fx);
      }
    }
    return found;
  }
  int32_t Honks() const { return GetGameState().m_SaveState.m_iHornsHonked; }
  const char* ActionName() const { return m_Bo.GetActionName(m_Bo.m_iAction); }
  const char* HoldName() const
  {
    // Without a hold entry the name is empty, so a comparison with an expected name fails instead
    // of reading through null.
    const CAnimQueueEntry* hold = m_Bo.m_Queue.GetHold();
    return hold ? m_Bo.GetActionName(hold->m_iAnim) : "";
  }

  CKestrune_Bo m_Bo;
  CObject_Ball* m_pBall = nullptr;
  std::shared_ptr<CFxSystem> m_spHornFx;
  CLevel m_Next;
};

TEST_F(BoHornTest, APressThatFindsBoNotReadyDoesNothingAtAll)
{
  // Each row breaks just one condition, so a failure names the check that let the press through.
  struct
  {
    const char* m_pWhy;
    int32_t m_iState;
    bool m_bLocked;
    bool m_bBusy;
  } const cases[] = {
    {"inside the ball", CKestrune_Bo::State_Inside, false, false},
    {"controls locked", CKestrune_Bo::State_Walk, true, false},
    {"a blocking action", CKestrune_Bo::State_Walk, false, true},
  };
  for (const auto& c : cases)
  {
    Enter(c.m_iState);
    GetGameState().m_bControlsLocked = c.m_bLocked;
    if (c.m_bBusy)
    {
      int32_t length = 0;
      m_Bo.PlayAction(length, m_Bo.m_aiActions[CKestrune_Bo::Action_PushAndEnter], 10, 10);
    }
    // Read after the blocking action has been started, because what must stay unchanged is the
    // action playing at the moment of the press.
    const int32_t action = m_Bo.m_iAction;
    ClearPosted();
    m_Bo.BlowPartyHorn();
    EXPECT_EQ(Honks(), 0) << c.m_pWhy;
    EXPECT_TRUE(Posted(kMainBallObject).empty()) << c.m_pWhy;
    EXPECT_TRUE(HornEffects().empty()) << c.m_pWhy;
    EXPECT_EQ(m_Bo.m_iAction, action) << c.m_pWhy;
    // A refused press must not start the ten-tick wait either. Zero can be expected in every row
    // because none of them honks.
    EXPECT_EQ(m_Bo.m_iHornReady, 0) << c.m_pWhy;
    // The lock is global and would otherwise refuse the press in the next row for the wrong
    // reason.
    GetGameState().m_bControlsLocked = false;
  }
}

TEST_F(BoHornTest, AHonkSoundsAndShowsItsEffectAtTheHornOncePerTenTicks)
{
  for (bool right : {true, false})
  {
    SCOPED_TRACE(right ? "facing right" : "facing left");
    Enter(CKestrune_Bo::State_Walk);
    m_Bo.m_bFacingRight = right;
    m_Bo.m_fFacingAngle = 0.5f;
    // Drops the effects of the first facing, so that the counts of one and two below hold for the
    // second facing too.
    m_Level.m_Scene.Clear();
    // The count runs on between the facings: the first pass honks twice, once at once and once at
    // the tenth tick, so the second pass starts from 2.
    const int32_t before = Honks();
    ClearPosted();

    m_Bo.BlowPartyHorn();
    const int32_t clock = GetGameState().GetGameClockFrames();
    EXPECT_EQ(Honks(), before + 1);
    const std::vector<uint32_t> posted = Posted(kMainBallObject);
    // The order counts: the horn's own sound is posted first, then the one that belongs to the
    // effect.
    EXPECT_EQ(posted, (std::vector<uint32_t>{kHornSound, AK::SoundEngine::GetIDFromString(kHornFxSoundName)}));
    EXPECT_EQ(m_Bo.m_iHornReady, clock + 10);
    const std::vector<CSceneObject_FxSystemInstance*> effects = HornEffects();
    ASSERT_EQ(effects.size(), 1u);
    const CSceneObject_FxSystemInstance& fx = *effects[0];
    // The horn sits 50 px ahead of bone b1 and 5 px below it, turned with
    // the body.
    CVector2 bone;
    m_Bo.GetPoseBonePosition(bone);
    const float a = m_Bo.GetPoseAngle();
    const float s = right ? 50.0f : -50.0f;
    // The offset (s, 5) is turned by the pose angle a and added to the bone. At a = 0 and facing
    // right this is simply the bone plus (50, 5); facing left only the 50 changes sign, so the
    // horn stays below the bone in both cases.
    const CVector2 horn{bone.x + s * std::cos(a) - 5.0f * std::sin(a), bone.y + s * std::sin(a) + 5.0f * std::cos(a)};
    EXPECT_TRUE(Near(fx.m_Position, horn)) << fx.m_Position.x << "," << fx.m_Position.y;
    EXPECT_EQ(fx.m_fAngle, 0.0f);
    EXPECT_EQ(fx.m_bMirror, !right) << "blown to the left, the effect is mirrored";
    EXPECT_EQ(fx.m_fScale, 1.0f);
    EXPECT_FALSE(fx.m_bTickClock) << "on game time";
    // The seed comes from the tick counter, not from the game clock that sets the emitters' start
    // frame.
    EXPECT_EQ(fx.m_Instance.m_uSeed, static_cast<uint32_t>(GetGameState().m_iTickCounter));
    EXPECT_NE(fx.m_Instance.m_uPlayingId, 0u) << "the effect's own sound is kept";
    ASSERT_EQ(fx.m_Instance.m_lEmitters.size(), 2u);
    for (const CFxInstance::CEmitterState& emitter : fx.m_Instance.m_lEmitters)
      EXPECT_EQ(emitter.m_iStartFrame, clock);

    // Pressed again on every tick: the next honk comes ten ticks later.
    int honked = 0;
    // With the horn ready at clock + 10, presses at ticks 1 to 9 are refused and the one at tick
    // 10 goes through, so the wait ends on the ready frame itself and not one after it.
    for (int tick = 1; tick <= 10; ++tick)
    {
      PassTicks(1);
      const int32_t count = Honks();
      m_Bo.BlowPartyHorn();
      if (Honks() != count)
      {
        ++honked;
        EXPECT_EQ(tick, 10);
      }
    }
    EXPECT_EQ(honked, 1);
    // The scene was not cleared in between: the first honk's effect is still listed beside that of
    // the tenth tick.
    EXPECT_EQ(HornEffects().size(), 2u);
  }
}

TEST_F(BoHornTest, TheHornActionFollowsHowBoMovesAndHeThenHoldsIdle)
{
  // On foot the ball's speed decides, whichever way it rolls: 0.9 still counts as standing, while
  // -1.0 already gives the walking action. Swimming at 40 shares the walking action. Both hanging
  // states give the flying one, the grab even with the ball at rest.
  struct
  {
    int32_t m_iState;
    float m_fBallSpeed; // pixels per second
    const char* m_pAction;
  } const cases[] = {
    {CKestrune_Bo::State_Walk, 0.0f, "blow_party_horn"},
    {CKestrune_Bo::State_Walk, 0.9f, "blow_party_horn"},
    {CKestrune_Bo::State_Walk, -1.0f, "blow_party_horn_walk"},
    {CKestrune_Bo::State_Swim, 40.0f, "blow_party_horn_walk"},
    {CKestrune_Bo::State_Hang, 40.0f, "blow_party_horn_fly"},
    {CKestrune_Bo::State_GrabHang, 0.0f, "blow_party_horn_fly"},
  };
  for (const auto& c : cases)
  {
    Enter(c.m_iState);
    // The table is in pixels per second and Box2D works in metres, hence the factor.
    m_pBall->m_pBody->SetLinearVelocity(b2Vec2(c.m_fBallSpeed * kMetresPerPixel, 0.0f));
    m_Bo.BlowPartyHorn();
    EXPECT_STREQ(ActionName(), c.m_pAction) << c.m_iState << " at " << c.m_fBallSpeed;
    EXPECT_STREQ(HoldName(), "idle") << c.m_iState;
    EXPECT_FALSE(m_Bo.IsActionBusy()) << "a horn action never blocks";
    if (c.m_iState == CKestrune_Bo::State_Hang)
    {
      // Once the honk has played, hanging Bo holds his rope again.
      PassTicks(61);
      // Drawing is what brings the hold back. Passing ticks only moves the clocks, so without this
      // DrawBody call the hold would still be "idle".
      const CDrawContext view;
      m_Bo.DrawBody(view);
      EXPECT_STREQ(HoldName(), "hang");
    }
  }
}

TEST_F(BoHornTest, HonksAreCountedForTheStatisticAndTheAchievementsAtTheFirstAndEveryTenth)
{
  // The recorder lives only inside the block below, so the earlier system is kept here and put
  // back afterwards; g_pSystem must not go on pointing at a destroyed recorder.
  CSystemBase* outside = g_pSystem;
  {
    CStoreRecorder store;
    // The count after the honk decides: 1, 10, 100 and 1000 are reported, while 2, 9, 11 and 1001
    // are not. Values are passed on without a cap, as in 10/1. Achievement n sets bit n - 1, so
    // going from 99 to 100 meets targets 1 and 100 and sets bits 0 and 16, but not bit 17 for
    // 1000.
    struct
    {
      int32_t m_iBefore;
      std::vector<std::string> m_lCalls;
      uint32_t m_uAwarded;
    } const cases[] = {
      {0, {"1 partyhorn_1 1/1", "17 partyhorn_2 1/100", "18 partyhorn_3 1/1000"}, 1u << 0},
      {1, {}, 0},
      {8, {}, 0},
      {9, {"1 partyhorn_1 10/1", "17 partyhorn_2 10/100", "18 partyhorn_3 10/1000"}, 1u << 0},
      {10, {}, 0},
      {99, {"1 partyhorn_1 100/1", "17 partyhorn_2 100/100", "18 partyhorn_3 100/1000"}, (1u << 0) | (1u << 16)},
      {999,
       {"1 partyhorn_1 1000/1", "17 partyhorn_2 1000/100", "18 partyhorn_3 1000/1000"},
       (1u << 0) | (1u << 16) | (1u << 17)},
      {1000, {}, 0},
    };
    for (const auto& c : cases)
    {
      Enter(CKestrune_Bo::State_Walk);
      GetGameState().m_SaveState.m_iHornsHonked = c.m_iBefore;
      // Cleared for each row, so the bits read below were all set by this one honk and not carried
      // over from the row before.
      GetProgress().m_uAchievementsAwarded = 0;
      store.m_lCalls.clear();
      store.m_lStats.clear();
      m_Bo.BlowPartyHorn();
      EXPECT_EQ(Honks(), c.m_iBefore + 1);
      // Unlike the achievements, the statistic goes up by one on every honk, also on those that
      // report no progress.
      EXPECT_EQ(store.m_lStats, std::vector<std::string>{"partyhornhonks +1"}) << c.m_iBefore;
      EXPECT_EQ(store.m_lCalls, c.m_lCalls) << c.m_iBefore;
      EXPECT_EQ(GetProgress().m_uAchievementsAwarded, c.m_uAwarded) << c.m_iBefore;
    }
  }
  g_pSystem = outside;
}

TEST_F(BoHornTest, TheHornReachesTheListedKindsLevelObjectsFirstAndOneSlugOnTheBall)
{
  std::vector<int32_t> heard;
  std::vector<std::shared_ptr<CHornEar>> ears;
  // Level objects: destructible, a circle, pot, pinwheel, a bubble, slug,
  // environment critter, another critter.
  const int32_t levelKinds[] = {14, 13, 15, 65, 152, 80, 82, 81};
  // Ids follow the position in the list, from 1. Objects 2, 5 and 8, of kinds 13, 152 and 81, must
  // not hear the horn.
  for (int32_t i = 0; i < 8; ++i)
  {
    ears.push_back(std::make_shared<CHornEar>(levelKinds[i], i + 1, heard));
    m_Level.m_lObjects.push_back(ears.back());
  }
  // Run-time objects: only the bubbles hear it.
  const int32_t runtimeKinds[] = {152, 14, 152};
  // Ids from 100 mark the run-time list. Kind 152 was passed over among the level's objects but is
  // heard here, so which list an object is in matters as well as its kind.
  for (int32_t i = 0; i < 3; ++i)
  {
    ears.push_back(std::make_shared<CHornEar>(runtimeKinds[i], 100 + i, heard));
    m_Level.m_lRuntimeObjects.push_back(ears.back());
  }

  // At most one slug goes off per honk, the first in slot order that is on the ball. A free slug
  // in slot 0 is skipped for the one in slot 1; with both on the ball only slot 0 explodes; an
  // empty slot and a riding slug give nothing.
  struct
  {
    int32_t m_aiSlugStates[2]; // 0: empty slot
    bool m_abExploded[2];
  } const slugs[] = {
    {{CObject_Critter_Slug::State_Free, CObject_Critter_Slug::State_OnBall}, {false, true}},
    {{CObject_Critter_Slug::State_OnBall, CObject_Critter_Slug::State_OnBall}, {true, false}},
    {{0, CObject_Critter_Slug::State_Riding}, {false, false}},
  };
  for (const auto& row : slugs)
  {
    // Held here too: a slug that goes off leaves its slot.
    std::shared_ptr<CObject_Critter_Slug> held[kSlugSlotCount];
    for (int i = 0; i < kSlugSlotCount; ++i)
    {
      GetSlugSlots()[i] = CSlugOnBallSlot();
      if (row.m_aiSlugStates[i] != 0)
      {
        GetSlugSlots()[i].m_spSlug = std::make_shared<CObject_Critter_Slug>();
        GetSlugSlots()[i].m_spSlug->m_iState = row.m_aiSlugStates[i];
        held[i] = GetSlugSlots()[i].m_spSlug;
      }
    }
    heard.clear();
    Enter(CKestrune_Bo::State_Walk);
    m_Bo.BlowPartyHorn();
    // The order is checked too: level objects in list order, then the run-time ones.
    EXPECT_EQ(heard, (std::vector<int32_t>{1, 3, 4, 6, 7, 100, 102}));
    // Each hears it where the horn's effect plays.
    const std::vector<CSceneObject_FxSystemInstance*> effects = HornEffects();
    // Effects of earlier rows are still in the scene, so the newest, at the back, is the one that
    // belongs to this honk.
    ASSERT_FALSE(effects.empty());
    for (const std::shared_ptr<CHornEar>& ear : ears)
    {
      if (std::find(heard.begin(), heard.end(), ear->m_iId) != heard.end())
      {
        EXPECT_TRUE(Near(ear->m_HeardAt, effects.back()->m_Position)) << "object " << ear->m_iId;
      }
    }
    for (int i = 0; i < kSlugSlotCount; ++i)
    {
      const CObject_Critter_Slug* slug = held[i].get();
      EXPECT_EQ(slug && slug->m_bExploded, row.m_abExploded[i]) << "slot " << i;
    }
  }
  m_Level.m_lRuntimeObjects.resize(1); // the ball stays
}

// ---------------------------------------------------------------------------
// The hand-over record.

TEST_F(BoHornTest, TheRecordTakesTheBodiesOfTheStateAndMovesThemByTheOffset)
{
  b2World* world = m_Level.m_pWorld.get();
  auto makeBody = [&](float x, float y, uint16_t category) {
    CBox2DParams params;
    params.m_iBodyType = 2;
    params.m_fDensity = 1.0f;
    b2Body* body = CreateCircleBody(world, CVector2{x, y}, 6.0f, params);
    b2Filter filter;
    filter.categoryBits = category;
    filter.maskBits = 0x00F0;
    filter.groupIndex = -3;
    body->GetFixtureList()->SetFilterData(filter);
    // Velocity is derived from position, so bodies placed apart also move differently, and an
    // entry filled from the wrong body shows up. The foot at (510, 290) gets (5.1, -5.8).
    body->SetLinearVelocity(b2Vec2(0.01f * x, -0.02f * y));
    body->SetAngularVelocity(0.25f);
    // Only the angle is changed here; the position is handed back as it was.
    body->SetTransform(body->GetPosition(), 0.125f);
    return body;
  };
  const CVector2 offset{-3000.0f, 40.0f};
  // The state decides what is taken: nothing inside, the foot when walking, rope and ragdoll when
  // hanging, foot and ragdoll when swimming. The offset moves every entry taken except the
  // swimmer's ragdoll, which keeps the positions it was captured with.
  struct
  {
    int32_t m_iState;
    int32_t m_iPending;
    int32_t m_iRecorded;
    bool m_bFoot, m_bRope;
    int32_t m_iRagdoll;
    bool m_bRagdollMoves;
  } const cases[] = {
    {CKestrune_Bo::State_Inside, -1, CKestrune_Bo::State_Inside, false, false, 0, false},
    {CKestrune_Bo::State_Walk, -1, CKestrune_Bo::State_Walk, true, false, 0, false},
    {CKestrune_Bo::State_Hang, -1, CKestrune_Bo::State_Hang, false, true, 3, true},
    {CKestrune_Bo::State_Swim, -1, CKestrune_Bo::State_Swim, true, false, 2, false},
    // Grabbing while the world steps: the hang he waits for is handed over.
    {CKestrune_Bo::State_GrabHang, CKestrune_Bo::State_Hang, CKestrune_Bo::State_Hang, false, true, 3, true},
    // More ragdoll bodies than the record holds: the first sixteen.
    {CKestrune_Bo::State_Hang, -1, CKestrune_Bo::State_Hang, false, true, kMaxRagdollBodies + 1, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iState) + " with " + std::to_string(c.m_iRagdoll) + " ragdoll bodies");
    // What an earlier hand-over left: six ragdoll entries, the rope and a
    // foot.
    CHeroTransfer record;
    // Six entries are more than the 0, 2 or 3 ragdoll bodies of most rows, so leftovers beyond the
    // new count would be seen.
    record.m_iRagdollCount = 6;
    for (int i = 0; i < 6; ++i)
    {
      record.m_aRagdollBodies[i].m_bSet = true;
      record.m_aRagdollBodies[i].m_uCategoryBits = 0x0040;
    }
    for (CBodyState& piece : record.m_aRopePieces)
      piece.m_bSet = true;
    record.m_FootBody.m_bSet = true;
    record.m_FootBody.m_Position = CVector2{1234.0f, 56.0f};

    CKestrune_Bo bo;
    // The state is written directly and the bodies are made by hand, so that Bo has exactly the
    // bodies the row names and none that a switch of state would add.
    bo.m_iState = c.m_iState;
    bo.m_iPendingState = c.m_iPending;
    // Uses bits above the lower 32, so a phase cut down to 32 bits on its way would fail the
    // check.
    bo.m_iWalkPhase = (int64_t{7} << 32) + 12345;
    bo.m_bFacingRight = false;
    bo.m_iLoopSound = CKestrune_Bo::LoopSound_Swim;
    if (c.m_bFoot)
      bo.m_pFootBody = makeBody(510.0f, 290.0f, 0x0002);
    if (c.m_bRope)
    {
      for (int i = 0; i < CKestrune_Bo::kRopePieces; ++i)
        bo.m_apRopePieces[i] = makeBody(500.0f + 4.0f * i, 310.0f + 8.0f * i, 0x0004);
    }
    for (int i = 0; i < c.m_iRagdoll; ++i)
      bo.m_Ragdoll.m_lBodies.push_back(makeBody(480.0f - 5.0f * i, 360.0f + 7.0f * i, 0x0008));

    bo.CaptureTransfer(record);
    // Has to follow the capture, since it moves the entries the capture has just filled. It works
    // on the record alone: Bo's bodies stay where they are, which lets the checks below compute
    // the expected values from them.
    CKestrune_Bo::OffsetTransfer(record, offset);

    EXPECT_EQ(record.m_iState, c.m_iRecorded);
    EXPECT_EQ(record.m_iWalkPhase, bo.m_iWalkPhase);
    EXPECT_FALSE(record.m_bFacingRight);
    EXPECT_EQ(record.m_iLoopSound, CKestrune_Bo::LoopSound_Swim);
    if (c.m_iState == CKestrune_Bo::State_Inside)
    {
      // Only the plain fields: the bodies' entries are left as they were.
      EXPECT_EQ(record.m_iRagdollCount, 6);
      EXPECT_TRUE(record.m_FootBody.m_bSet && record.m_aRopePieces[0].m_bSet);
      EXPECT_TRUE(Near(record.m_FootBody.m_Position, CVector2{1234.0f, 56.0f}));
      continue;
    }
    // The expected entry is read from the live body and then moved. With the offset (-3000, 40) a
    // foot at (510, 290) must be recorded at (-2490, 330), with velocity and angles unchanged.
    auto expectTaken = [&](const CBodyState& entry, const b2Body* body, bool moves, const std::string& what) {
      CBodyState expected = GetBodyState(body);
      if (moves)
      {
        expected.m_Position.x += offset.x;
        expected.m_Position.y += offset.y;
      }
      EXPECT_TRUE(entry.m_bSet) << what;
      EXPECT_TRUE(Near(entry.m_Position, expected.m_Position)) << what;
      EXPECT_TRUE(Near(entry.m_Velocity, expected.m_Velocity)) << what;
      EXPECT_EQ(entry.m_fAngle, expected.m_fAngle) << what;
      EXPECT_EQ(entry.m_fAngularVelocity, expected.m_fAngularVelocity) << what;
      EXPECT_EQ(entry.m_uCategoryBits, expected.m_uCategoryBits) << what;
      EXPECT_EQ(entry.m_uMaskBits, 0x00F0) << what;
      EXPECT_EQ(entry.m_iGroupIndex, -3) << what;
    };
    EXPECT_EQ(record.m_FootBody.m_bSet, c.m_bFoot) << "no foot body: nothing of the earlier one stays";
    if (c.m_bFoot)
      expectTaken(record.m_FootBody, bo.m_pFootBody, true, "foot");
    for (int i = 0; i < CKestrune_Bo::kRopePieces; ++i)
    {
      EXPECT_EQ(record.m_aRopePieces[i].m_bSet, c.m_bRope) << "piece " << i;
      if (c.m_bRope)
        expectTaken(record.m_aRopePieces[i], bo.m_apRopePieces[i], true, "piece " + std::to_string(i));
    }
    // With one body more than the record holds, the last one is dropped and the count is the
    // record's size, not the ragdoll's.
    const int32_t kept = std::min(c.m_iRagdoll, kMaxRagdollBodies);
    EXPECT_EQ(record.m_iRagdollCount, kept);
    for (int i = 0; i < kept; ++i)
      expectTaken(record.m_aRagdollBodies[i], bo.m_Ragdoll.m_lBodies[static_cast<size_t>(i)], c.m_bRagdollMoves,
                  "ragdoll " + std::to_string(i));
    // Entries past the count go back to Box2D's default filter: category 1, every mask bit and
    // group 0. The category 0x0040 planted above must be gone.
    for (int i = kept; i < kMaxRagdollBodies; ++i)
    {
      const CBodyState& entry = record.m_aRagdollBodies[i];
      EXPECT_FALSE(entry.m_bSet) << "ragdoll " << i;
      EXPECT_EQ(entry.m_uCategoryBits, 0x0001) << "ragdoll " << i;
      EXPECT_EQ(entry.m_uMaskBits, 0xFFFF) << "ragdoll " << i;
      EXPECT_EQ(entry.m_iGroupIndex, 0) << "ragdoll " << i;
    }
  }
}

TEST_F(BoHornTest, APlacedRecordArrivesInTheStatePoseAndFacingItWasTakenIn)
{
  // The next level's origin lies 3000 px right of and 40 px above this
  // one's: its pixels are these moved by the offset.
  const CVector2 offset{-3000.0f, 40.0f};
  m_Next.m_sName = "next";
  struct
  {
    int32_t m_iState;
    bool m_bFacingRight;
    int32_t m_iLoopSound;
  } const cases[] = {
    {CKestrune_Bo::State_Walk, false, CKestrune_Bo::LoopSound_Walk},
    {CKestrune_Bo::State_Hang, true, CKestrune_Bo::LoopSound_Hang},
    {CKestrune_Bo::State_Swim, false, CKestrune_Bo::LoopSound_Swim},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iState);
    // The pass before left the other level current, so this one is made current again before Bo
    // switches state and gets his bodies.
    g_GameServices.m_pCurrentLevel = &m_Level;
    m_Bo.EnterInside(true);
    m_Bo.m_bFacingRight = c.m_bFacingRight;
    m_Bo.SwitchState(c.m_iState);
    ASSERT_EQ(m_Bo.m_iState, c.m_iState);
    // Walking and swimming need a foot body here; hanging is let through without one, as it uses
    // the rope and ragdoll checked next.
    ASSERT_TRUE(m_Bo.m_pFootBody || c.m_iState == CKestrune_Bo::State_Hang) << "the walking and swimming foot";
    if (c.m_iState == CKestrune_Bo::State_Hang)
    {
      ASSERT_NE(m_Bo.m_apRopePieces[4], nullptr);
      ASSERT_EQ(m_Bo.m_Ragdoll.m_lBodies.size(), 4u);
    }
    // A push and a few steps take the bodies out of their starting pose. If placing merely built a
    // fresh pose and ignored the record, the comparison would then fail.
    m_pBall->m_pBody->SetLinearVelocity(b2Vec2(1.5f, -0.5f));
    StepWorld(m_Level, 12); // the bodies swing and fall
    m_Bo.m_iWalkPhase = (int64_t{3} << 32) + 77;
    // Set once more just before the capture, so the record holds the row's facing whatever the
    // switch of state did to it.
    m_Bo.m_bFacingRight = c.m_bFacingRight;
    m_Bo.m_iLoopSound = c.m_iLoopSound;
    CHeroTransfer record;
    m_Bo.CaptureTransfer(record);
    CKestrune_Bo::OffsetTransfer(record, offset);
    // From here on only the record knows the old pose, so a match in the new level cannot come
    // from bodies that were left alive.
    m_Bo.DestroyBodies(); // as leaving the level does

    // The ball arrives in the next level where it left this one.
    m_Next.ResetRuntime();
    StartLevel(m_Next);
    CBodyState ballState = GetBodyState(m_pBall->m_pBody);
    // The ball is moved by the same offset as the record, which keeps Bo's bodies in the same
    // place relative to it.
    ballState.m_Position = CVector2{ballState.m_Position.x + offset.x, ballState.m_Position.y + offset.y};
    CObject_Ball* arrived = AddBall(m_Next, ballState.m_Position);
    SetBodyState(ballState, arrived->m_pBody);
    // PlaceOnActivate is given no level, so the new one is made current first, with its ball
    // already in it. The checks below then want every body in that level's world.
    g_GameServices.m_pCurrentLevel = &m_Next;
    m_Bo.PlaceOnActivate(record);

    EXPECT_EQ(m_Bo.m_iState, c.m_iState);
    EXPECT_EQ(m_Bo.m_bFacingRight, c.m_bFacingRight);
    EXPECT_EQ(m_Bo.m_iWalkPhase, (int64_t{3} << 32) + 77);
    EXPECT_EQ(m_Bo.m_iLoopSound, c.m_iLoopSound);
    b2World* next = m_Next.m_pWorld.get();
    if (record.m_FootBody.m_bSet)
    {
      ASSERT_NE(m_Bo.m_pFootBody, nullptr);
      EXPECT_EQ(m_Bo.m_pFootBody->GetWorld(), next);
      ExpectSameBody(record.m_FootBody, m_Bo.m_pFootBody, "foot");
    }
    ASSERT_EQ(static_cast<int32_t>(m_Bo.m_Ragdoll.m_lBodies.size()), record.m_iRagdollCount);
    for (int32_t i = 0; i < record.m_iRagdollCount; ++i)
    {
      EXPECT_EQ(m_Bo.m_Ragdoll.m_lBodies[static_cast<size_t>(i)]->GetWorld(), next);
      ExpectSameBody(record.m_aRagdollBodies[i], m_Bo.m_Ragdoll.m_lBodies[static_cast<size_t>(i)],
                     "ragdoll " + std::to_string(i));
    }
    if (c.m_iState == CKestrune_Bo::State_Hang)
    {
      for (int i = 0; i < CKestrune_Bo::kRopePieces; ++i)
      {
        ASSERT_TRUE(record.m_aRopePieces[i].m_bSet);
        EXPECT_EQ(m_Bo.m_apRopePieces[i]->GetWorld(), next);
        ExpectSameBody(record.m_aRopePieces[i], m_Bo.m_apRopePieces[i], "piece " + std::to_string(i));
      }
    }
    // Done before the next pass resets the second level, while the world that holds these bodies
    // is still there.
    m_Bo.DestroyBodies();
  }
}

TEST_F(BoHornTest, UnsetEntriesAndOddStatesArePlacedAsTheRecordSays)
{
  // Inside, even a set foot entry is ignored. An unset entry still gives a walking Bo his foot,
  // only not at the recorded place. State_Fruit logs one assert but is placed all the same, and
  // its foot entry is applied.
  struct
  {
    const char* m_pWhat;
    int32_t m_iState;
    bool m_bFootSet;
    int32_t m_iExpectedState;
    bool m_bFoot;
    int m_iAsserts;
  } const cases[] = {
    {"inside", CKestrune_Bo::State_Inside, true, CKestrune_Bo::State_Inside, false, 0},
    {"unset foot", CKestrune_Bo::State_Walk, false, CKestrune_Bo::State_Walk, true, 0},
    {"fruit state", CKestrune_Bo::State_Fruit, true, CKestrune_Bo::State_Fruit, true, 1},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    m_Bo.EnterInside(true);
    // Puts the facing back to right, so that the record's left facing can be told apart from
    // nothing having been taken at all.
    m_Bo.Reset();
    CHeroTransfer record;
    record.m_iState = c.m_iState;
    record.m_FootBody.m_bSet = c.m_bFootSet;
    // A place so far off that no foot built beside the ball would land there; finding the foot at
    // it means the entry was applied.
    record.m_FootBody.m_Position = CVector2{-9000.0f, -9000.0f};
    record.m_bFacingRight = false;
    // Emptied right before placing, so the count below covers only the asserts of this one call.
    LogTailClear();
    m_Bo.PlaceOnActivate(record);
    EXPECT_EQ(m_Bo.m_iState, c.m_iExpectedState);
    EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Bo:222"), c.m_iAsserts);
    EXPECT_EQ(m_Bo.m_pFootBody != nullptr, c.m_bFoot) << "walking bodies";
    if (c.m_iState == CKestrune_Bo::State_Inside)
    {
      EXPECT_TRUE(m_Bo.m_bFacingRight) << "nothing is taken from the record";
      EXPECT_TRUE(m_Bo.m_Ragdoll.m_lBodies.empty());
    }
    if (m_Bo.m_pFootBody)
    {
      const CBodyState foot = GetBodyState(m_Bo.m_pFootBody);
      EXPECT_EQ(foot.m_Position.x == -9000.0f, c.m_bFootSet) << "only a set entry is applied";
    }
  }
}

// ---------------------------------------------------------------------------
// Through the level handler, on the sample world.

class BoHandOverTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetGameStateForTest();
    m_pCwd = std::make_unique<CTestWorkingDir>();
    m_pResources = std::make_unique<CKestrune_ResourceHandler>();
    // Made known before the map and levels are loaded, and it has to stay alive until they are let
    // go in TearDown.
    g_GameServices.m_pResourceHandler = m_pResources.get();
    CopySampleLevels();
    m_spMap = LoadSampleWorldMap(*m_pResources);
    ASSERT_EQ(m_spMap->GetLoadState(), kResourceLoaded);
    for (const char* name : {"meadow_west", "meadow_east"})
    {
      // Holding both levels keeps them loaded for the whole test. The order matters: index 1 is
      // meadow_east, and the crossing test compares the current level with it.
      m_lKeep.push_back(GetLevelResource(m_pResources.get(), name, true));
      ASSERT_EQ(m_lKeep.back()->GetLoadState(), kResourceLoaded) << name;
    }
    CKestrune_Bo& hero = GetHero();
    GiveHeroActions(hero);
    hero.m_RagdollDesc = MakeRagdollDesc();
  }
  void TearDown() override
  {
    // Bo is shared by all tests and his bodies live in a level's world, so he is reset before the
    // levels go. The kept levels and the map are released before the resource handler that loaded
    // them.
    GetHero().Reset();
    GetLevelHandler() = CLevelHandler();
    ResetGameStateForTest();
    m_lKeep.clear();
    m_spMap.reset();
    m_pResources.reset();
    m_pCwd.reset();
  }

  std::unique_ptr<CTestWorkingDir> m_pCwd;
  std::unique_ptr<CKestrune_ResourceHandler> m_pResources;
  std::shared_ptr<CLevel> m_spMap;
  std::vector<std::shared_ptr<CLevel>> m_lKeep;
};

TEST_F(BoHandOverTest, BoHangingOnHisRopeCrossesIntoTheNeighbourInThePoseHeLeftWith)
{
  GetLevelHandler().LoadLevel("meadow_west", true, false);
  std::shared_ptr<CLevel> west = GetGameState().m_spCurrentLevel;
  ASSERT_NE(west, nullptr);
  auto* ball = dynamic_cast<CObject_Ball*>(west->m_pMainBall);
  ASSERT_NE(ball, nullptr);
  ball->m_pBody->SetTransform(b2Vec2(14.5f, -2.0f), 0.0f);
  CKestrune_Bo& hero = GetHero();
  // Left is not the facing a reset gives, so finding it after the crossing shows that it was
  // carried over.
  hero.m_bFacingRight = false;
  hero.SwitchState(CKestrune_Bo::State_Hang);
  ASSERT_EQ(hero.m_iState, CKestrune_Bo::State_Hang);
  ASSERT_EQ(hero.m_Ragdoll.m_lBodies.size(), 4u);
  ball->m_pBody->SetLinearVelocity(b2Vec2(6.0f, -1.0f));
  for (int i = 0; i < 10; ++i)
    west->m_pWorld->Step(1.0f / 60.0f, 8, 3);
  // Rope pieces first, then the ragdoll. The list taken after the crossing is built in the same
  // order, so equal indices mean the same body.
  std::vector<CBodyState> before;
  for (const b2Body* piece : hero.m_apRopePieces)
    before.push_back(GetBodyState(piece));
  for (const b2Body* body : hero.m_Ragdoll.m_lBodies)
    before.push_back(GetBodyState(body));

  // East's origin lies 3000 px to the right, so each body must show up there with 3000 less in x:
  // one at 1450 in the west is expected at -1550 in the east.
  GetLevelHandler().GetLevel("meadow_east", CIntPair{3000, 0}, ball);

  std::shared_ptr<CLevel> east = GetGameState().m_spCurrentLevel;
  ASSERT_EQ(east, m_lKeep[1]);
  EXPECT_EQ(hero.m_iState, CKestrune_Bo::State_Hang);
  EXPECT_FALSE(hero.m_bFacingRight);
  std::vector<const b2Body*> after(std::begin(hero.m_apRopePieces), std::end(hero.m_apRopePieces));
  after.insert(after.end(), hero.m_Ragdoll.m_lBodies.begin(), hero.m_Ragdoll.m_lBodies.end());
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i)
  {
    CBodyState expected = before[i];
    expected.m_Position.x -= 3000.0f;
    ASSERT_NE(after[i], nullptr) << i;
    // Matching numbers are not enough: the bodies must be in the new level's world, as one left in
    // the old world would no longer be stepped with the ball.
    EXPECT_EQ(after[i]->GetWorld(), east->m_pWorld.get()) << i;
    ExpectSameBody(expected, after[i], "body " + std::to_string(i));
  }
}
} // namespace
