#include "Objects/Kestrune_ObjectSpinner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SpecialsTestFixture.h"
#include "Kestrune_GameState.h"

namespace
{
constexpr int32_t kSpinnerId = 1;

// A level spinner across the lane at the origin (angle 0: a horizontal
// plate, a ball going up passes it forwards), its three outputs recorded.
std::string Spinner(const std::string& extra)
{
  return "{\"type\":\"spinner\",\"id\":1,\"pos\":\"0,0\",\"size\":\"120,8\",\"impulse0\":\"ontrigger_fruit,fruit,99\","
         "\"impulse1\":\"ontrigger_rune,rune,99\",\"impulse2\":\"ontrigger_legacy,legacy,99\"" +
         extra + "}";
}

size_t Count(const SpecialsInputs& inputs, const char* name)
{
  return static_cast<size_t>(std::count(inputs.begin(), inputs.end(), name));
}

class SpinnerTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kSpinnerSoundTrigger, kSpinnerSoundCharge2, kSpinnerSoundCharge3, kSpinnerSoundFast,
                   kSpinnerSoundSlow});
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  CObject_Spinner* Load(const std::string& extra = "")
  {
    LoadLevel(Spinner(extra));
    CObject_Spinner* spinner = Find<CObject_Spinner>(kSpinnerId);
    EXPECT_TRUE(spinner);
    return spinner;
  }

  // A ball shot up through the plate at the speed (px/s), stepped until it
  // is well past.
  void ShootThrough(float speed)
  {
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 80.0f});
    PlaceBall(ball, CVector2{0.0f, 80.0f}, CVector2{0.0f, -speed});
    for (int i = 0; i < 12; ++i)
    {
      Frame();
      // Held at its speed: nothing but the plate is in its way.
      ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, -speed * kMetresPerPixel));
    }
    ball->m_pBody->SetTransform(b2Vec2(0.0f, -20.0f), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  }
};
} // namespace

// A pass triggers once, and a faster one up to twice more 20 and 40 frames
// later; at or below the minimum nothing triggers.
TEST_F(SpinnerTest, APassTriggersByItsSpeedWithTheExtraTriggersTwentyFramesApart)
{
  const struct
  {
    float m_fSpeed;
    size_t m_uAtOnce, m_uAfter20, m_uAfter40;
  } cases[] = {{1000.0f, 0, 0, 0}, {1400.0f, 1, 1, 1}, {1600.0f, 1, 2, 2}, {2000.0f, 1, 2, 3}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_fSpeed);
    CObject_Spinner* spinner = Load();
    ASSERT_TRUE(spinner);
    ShootThrough(c.m_fSpeed);
    EXPECT_NE(spinner->m_fSpinSpeed, 0.0f) << "every pass spins the plate";
    // The crossing happened within the 12 frames of the shot.
    const size_t now = Count(m_Recorder->m_lInputs, "fruit");
    EXPECT_EQ(now, c.m_uAtOnce);
    Frame(20);
    EXPECT_EQ(Count(m_Recorder->m_lInputs, "fruit"), c.m_uAfter20);
    Frame(20);
    EXPECT_EQ(Count(m_Recorder->m_lInputs, "fruit"), c.m_uAfter40);
    Frame(60);
    EXPECT_EQ(Count(m_Recorder->m_lInputs, "fruit"), c.m_uAfter40) << "no more afterwards";
    EXPECT_EQ(m_Recorder->m_lInputs.size(), c.m_uAfter40) << "only the fruit output";
  }
}

TEST_F(SpinnerTest, TheExtraTriggerComesExactlyTwentyFramesAfterThePass)
{
  CObject_Spinner* spinner = Load();
  ASSERT_TRUE(spinner);
  // Metres per second: 16 is 1600 px/s up the screen.
  spinner->OnBallCrossed(b2Vec2(0.0f, -16.0f));
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"fruit"});
  Frame(19);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 1u);
  Frame();
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 2u);
  // Backwards counts the same: the speed's size decides.
  spinner->OnBallCrossed(b2Vec2(0.0f, 14.0f));
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 3u);
}

TEST_F(SpinnerTest, ASecondFastPassDropsTheExtraTriggersOfTheFirst)
{
  CObject_Spinner* spinner = Load();
  ASSERT_TRUE(spinner);
  spinner->OnBallCrossed(b2Vec2(0.0f, -25.0f)); // 3 triggers
  Frame(10);
  spinner->OnBallCrossed(b2Vec2(0.0f, -14.0f)); // 1 trigger, the first's pending two dropped
  Frame(60);
  EXPECT_EQ(Count(m_Recorder->m_lInputs, "fruit"), 2u);
}

TEST_F(SpinnerTest, LootRunsDownToDisabledWhichTriggersNothingAndAStyleInputRefillsIt)
{
  CObject_Spinner* spinner = Load(",\"fruit_loot\":3");
  ASSERT_TRUE(spinner);
  // The third trigger is the last loot: the second pass's other pending
  // extra goes with the transform to "disabled".
  spinner->OnBallCrossed(b2Vec2(0.0f, -14.0f));
  spinner->OnBallCrossed(b2Vec2(0.0f, -25.0f));
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Fruit);
  Frame(20);
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Disabled) << "the first extra trigger takes the last loot";
  Frame(60);
  EXPECT_EQ(Count(m_Recorder->m_lInputs, "fruit"), 3u) << "the pending extras were cancelled";
  spinner->OnBallCrossed(b2Vec2(0.0f, -25.0f));
  Frame(60);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 3u) << "a disabled spinner spins but triggers nothing";
  EXPECT_NE(spinner->m_fSpinSpeed, 0.0f);

  ASSERT_TRUE(spinner->CallInput("set_style_fruit", 0, 0, nullptr, true));
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Fruit);
  EXPECT_EQ(spinner->m_iFruitLeft, 3) << "refilled from the property";
  // The same style again does nothing.
  spinner->m_iFruitLeft = 2;
  ASSERT_TRUE(spinner->CallInput("set_style_fruit", 0, 0, nullptr, true));
  EXPECT_EQ(spinner->m_iFruitLeft, 2);
}

TEST_F(SpinnerTest, TheRuneStyleFiresItsOutputThroughTheManaAliases)
{
  CObject_Spinner* spinner = Load(",\"spinner_style\":\"mana\",\"rune_loot\":2");
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Rune);
  spinner->OnBallCrossed(b2Vec2(0.0f, -14.0f));
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"rune"});
  ASSERT_TRUE(spinner->CallInput("set_style_legacy", 0, 0, nullptr, true));
  spinner->OnBallCrossed(b2Vec2(0.0f, -14.0f));
  spinner->OnBallCrossed(b2Vec2(0.0f, -14.0f));
  spinner->OnBallCrossed(b2Vec2(0.0f, -14.0f));
  EXPECT_EQ(Count(m_Recorder->m_lInputs, "legacy"), 3u) << "legacy has no loot";
}

// A charge spinner stores the spin, triggers once when full and comes back
// disabled after a reload with "save_state".
TEST_F(SpinnerTest, AFullChargeTriggersOnceAndTheDepletedStateSurvivesAReload)
{
  CObject_Spinner* spinner =
      Load(",\"charge spinner\":1,\"charge_speed\":220,\"save_state\":1,\"spinner_style\":\"mana\"");
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->m_bCharging);
  int passes = 0;
  while (spinner->m_bCharging && passes < 20)
  {
    spinner->OnBallCrossed(b2Vec2(0.0f, -25.0f));
    EXPECT_TRUE(m_Recorder->m_lInputs.empty() || !spinner->m_bCharging) << "charging triggers nothing on a pass";
    Frame(40);
    ++passes;
  }
  EXPECT_FALSE(spinner->m_bCharging);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"rune"});
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Disabled);
  EXPECT_EQ(spinner->m_uDepleted, 1);

  SaveAndReload();
  spinner = Find<CObject_Spinner>(kSpinnerId);
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Disabled);
  EXPECT_FALSE(spinner->m_bCharging);
  EXPECT_FALSE(spinner->m_bActiveFxStarted);
}

TEST_F(SpinnerTest, WithoutSaveStateTheDepletionIsForgotten)
{
  CObject_Spinner* spinner = Load(",\"charge spinner\":1,\"charge_speed\":220");
  ASSERT_TRUE(spinner);
  for (int i = 0; i < 20 && spinner->m_bCharging; ++i)
  {
    spinner->OnBallCrossed(b2Vec2(0.0f, -25.0f));
    Frame(40);
  }
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Disabled);
  SaveAndReload();
  spinner = Find<CObject_Spinner>(kSpinnerId);
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->m_iCurrentStyle, SpinnerStyle_Fruit);
  EXPECT_TRUE(spinner->m_bCharging);
}

TEST_F(SpinnerTest, AChargeDrainsAfterTheDelayOverTheDuration)
{
  CObject_Spinner* spinner = Load(",\"charge spinner\":1,\"deplete_delay\":1000,\"deplete_duration\":2000");
  ASSERT_TRUE(spinner);
  spinner->OnBallCrossed(b2Vec2(0.0f, -15.0f));
  Frame(50);
  const float charged = spinner->m_fCharge;
  ASSERT_GT(charged, 0.0f);
  ASSERT_LT(charged, 1.0f);
  // 1000 ms is 60 frames after the pass; then 1/120 a frame.
  Frame(11);
  const float before = spinner->m_fCharge;
  Frame(10);
  EXPECT_NEAR(spinner->m_fCharge, std::max(0.0f, before - 10.0f / 120.0f), 1e-4f);
}

TEST_F(SpinnerTest, TheSpinSoundParameterFollowsTheSpin)
{
  CObject_Spinner* spinner = Load();
  ASSERT_TRUE(spinner);
  spinner->OnBallCrossed(b2Vec2(0.0f, -5.0f));
  EXPECT_NEAR(Parameter(kSpinnerSpeedParameter, SoundObject(spinner)), 0.5f, 1e-4f);
  EXPECT_EQ(PostedOn(spinner), std::vector<uint32_t>{kSpinnerSoundSlow});
  ClearPosted();
  spinner->OnBallCrossed(b2Vec2(0.0f, -20.0f));
  EXPECT_NEAR(Parameter(kSpinnerSpeedParameter, SoundObject(spinner)), 1.0f, 1e-4f) << "capped at 1";
}
