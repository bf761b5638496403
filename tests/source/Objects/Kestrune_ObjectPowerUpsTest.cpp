/*
 * Runs the fruit power-up through whole game frames on a level without gravity and checks the
 * bubbles it drops, the slow-down it asks for and how it ends, by its time or with its ball. A
 * test activates it with AddPowerUp on the fixture's ball, then advances with Step, which carries
 * the ball first, or with Frame, which leaves it where it is. The outcome is read from shared
 * state: the power-up list, the slow motion control and the level's runtime objects. Two further
 * tests cover an unknown loot type and the passive level marker.
 */
#include "Objects/Kestrune_ObjectPowerUps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SpecialsTestFixture.h"
#include "../../Vantro/TestLog.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"

class PowerUpTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kFruitSoundStart, kFruitSoundDrop, kFruitSoundEnd});
    g_GameServices.m_fDebugGravity = 0.0f;
    LoadLevel("{\"type\":\"powerup_point\",\"id\":5,\"pos\":\"0,0\",\"multiball\":0}");
    m_pBall = AddBall(m_Level, CVector2{0.0f, 0.0f});
    // AddBall hands back a raw pointer, so the owning reference is fetched from the end of the
    // runtime list. This has to follow AddBall directly, before another object is appended.
    m_spBall = m_Level.m_lRuntimeObjects.back();
  }

  static int32_t Now() { return GetGameState().m_iTickCounter; }

  // Gives borrowed pointers in list order, so back() is taken as the newest bubble. Fetch them
  // again after each frame, since the level may have removed some.
  std::vector<CObject_Bubble*> Bubbles()
  {
    std::vector<CObject_Bubble*> bubbles;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
      if (auto* bubble = dynamic_cast<CObject_Bubble*>(object.get()))
        bubbles.push_back(bubble);
    return bubbles;
  }

  // One frame with the ball carried 10 px to the right first.
  void Step()
  {
    m_fX += 10.0f;
    PlaceBall(m_pBall, CVector2{m_fX, 0.0f}, CVector2{0.0f, 0.0f});
    Frame();
  }

  CObject_Ball* m_pBall = nullptr;
  std::shared_ptr<CObject> m_spBall;
  float m_fX = 0.0f;
};

TEST_F(PowerUpTest, TheFruitDropsABubbleBehindTheBallEvery128PixelsFor180Ticks)
{
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  const int32_t start = Now();
  ASSERT_EQ(GetGameState().m_lPowerUps.size(), 1u);
  std::vector<float> drops;
  std::vector<float> ballAt;
  // Runs 30 ticks past the end, so that a bubble dropped too late is caught by the check on Now()
  // below.
  while (Now() < start + kPowerUpDuration + 30)
  {
    const size_t before = Bubbles().size();
    Step();
    const std::vector<CObject_Bubble*> bubbles = Bubbles();
    if (bubbles.size() > before)
    {
      ASSERT_EQ(bubbles.size(), before + 1) << "one at a time";
      EXPECT_LE(Now(), start + kPowerUpDuration) << "none after the end";
      drops.push_back(static_cast<float>(bubbles.back()->m_iX));
      ballAt.push_back(m_fX);
      EXPECT_EQ(bubbles.back()->m_iBubbleKind, kFruitBubbleKind);
      EXPECT_EQ(bubbles.back()->m_iExpiryDelay, kFruitBubbleRelease);
    }
  }
  ASSERT_GE(drops.size(), 30u);
  // The first after more than 128 px of travel; each 80 px behind the ball.
  EXPECT_EQ(ballAt.front(), 130.0f);
  for (size_t i = 0; i < drops.size(); ++i)
    EXPECT_EQ(drops[i], ballAt[i] - kFruitDropBehind) << i;
  // The distance runs from the previous bubble to the ball, not from one ball position to the
  // next. After the first drop at 130 - 80 = 50, a drop at 170 would fail with 120 px, while one
  // at 180 passes with 130.
  for (size_t i = 1; i < drops.size(); ++i)
    EXPECT_GT(ballAt[i] - drops[i - 1], 128.0f) << i;
  EXPECT_TRUE(GetGameState().m_lPowerUps.front()->m_bEnded);
}

TEST_F(PowerUpTest, TheActivationHoldsTimeAtOneTenthForSixtyTicks)
{
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  const int32_t start = Now();
  CSlowMotionControl& slow = GetGameState().m_SlowMotion;
  EXPECT_FLOAT_EQ(slow.m_fCurrentScale, kPowerUpSlowScale) << "at once";
  // The bound is inclusive: the request must still stand at start + kPowerUpSlowTicks. The Step
  // after the loop gives the power-up one more frame to withdraw it.
  while (Now() <= start + kPowerUpSlowTicks)
  {
    ASSERT_NE(slow.Find(kPowerUpSlowKey), nullptr) << Now() - start;
    EXPECT_FLOAT_EQ(slow.m_fCurrentScale, kPowerUpSlowScale);
    Step();
  }
  Step();
  EXPECT_EQ(slow.Find(kPowerUpSlowKey), nullptr);
  EXPECT_FLOAT_EQ(slow.m_fCurrentScale, 1.0f) << "released with immediate effect";
}

TEST_F(PowerUpTest, ASecondPopRestartsTheSamePowerUpWithOneSlowDownRequest)
{
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  for (int i = 0; i < 30; ++i)
    Step();
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  const int32_t second = Now();
  ASSERT_EQ(GetGameState().m_lPowerUps.size(), 1u);
  int requests = 0;
  // Find yields a single request, so a duplicate under the same key would show up only by counting
  // the entries.
  for (const CSlowMotionControl::CRequest& request : GetGameState().m_SlowMotion.m_lRequests)
    requests += request.m_iKey == kPowerUpSlowKey ? 1 : 0;
  EXPECT_EQ(requests, 1);
  for (int i = 0; i < 70; ++i)
    Step();
  const std::shared_ptr<CPowerUpBase> powerUp = GetGameState().m_lPowerUps.front();
  EXPECT_EQ(powerUp->m_iStartTick, second);
  // Measured from the second activation: at second + kPowerUpDuration it must still be running,
  // and the two Steps after the loop carry it over the end.
  while (Now() < second + kPowerUpDuration)
  {
    Step();
    ASSERT_FALSE(powerUp->m_bEnded) << Now() - second;
  }
  Step();
  Step();
  EXPECT_TRUE(powerUp->m_bEnded);
}

TEST_F(PowerUpTest, ABallGoneEarlyEndsItWithoutARingOrASlowedClock)
{
  // This upgrade brings a ring of bubbles at a natural end, so owning it makes the bubble count
  // below a real test that losing the ball brings none.
  GetItemList().Add("powerups/skvader_2");
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  for (int i = 0; i < 5; ++i)
    Step();
  const size_t bubbles = Bubbles().size();
  // The fixture's own references go first; m_spBall in particular would keep the ball alive after
  // the level has dropped it.
  m_Level.m_pMainBall = nullptr;
  m_pBall = nullptr;
  m_spBall.reset();
  m_Level.ResetRuntime();
  Frame();
  EXPECT_TRUE(GetGameState().m_lPowerUps.front()->m_bEnded);
  EXPECT_LE(Bubbles().size(), bubbles);
  EXPECT_EQ(GetGameState().m_SlowMotion.Find(kPowerUpSlowKey), nullptr);
  EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 1.0f);
}

// The ball knows the power-up it carries until that ends; a ball that goes
// away takes its power-up with it at once, silently.
TEST_F(PowerUpTest, TheBallKeepsItsPowerUpUntilItEndsAndEndsItWhenItGoes)
{
  GetItemList().Add("powerups/skvader_2");
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  ASSERT_EQ(GetGameState().m_lPowerUps.size(), 1u);
  const std::shared_ptr<CPowerUpBase> powerUp = GetGameState().m_lPowerUps.front();
  EXPECT_EQ(m_pBall->m_wpPowerUp.lock(), powerUp);
  for (int i = 0; i < 5; ++i)
    Step();
  EXPECT_EQ(m_pBall->m_wpPowerUp.lock(), powerUp) << "carried while it runs";
  const size_t bubbles = Bubbles().size();
  // Removed as a drain removes it.
  CObject_Ball* gone = m_pBall;
  m_Level.m_pMainBall = nullptr;
  m_pBall = nullptr;
  m_spBall.reset();
  // No frame runs between this call and the checks, so the removal itself has to end the power-up
  // and withdraw its slow-down.
  m_Level.RemoveRuntimeObject(gone);
  EXPECT_TRUE(powerUp->m_bEnded) << "ended with the ball, not a tick later";
  EXPECT_EQ(GetGameState().m_SlowMotion.Find(kPowerUpSlowKey), nullptr);
  EXPECT_LE(Bubbles().size(), bubbles) << "no ring";

  // A natural end lets go of the ball's reference.
  m_pBall = AddBall(m_Level, CVector2{0.0f, 0.0f});
  m_spBall = m_Level.m_lRuntimeObjects.back();
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  EXPECT_EQ(m_pBall->m_wpPowerUp.lock(), powerUp) << "the same power-up again";
  for (int i = 0; i <= kPowerUpDuration + 1 && !powerUp->m_bEnded; ++i)
    Frame();
  EXPECT_TRUE(powerUp->m_bEnded);
  EXPECT_TRUE(m_pBall->m_wpPowerUp.expired());
}

TEST_F(PowerUpTest, WithTheSecondUpgradeTheNaturalEndDropsARingOfThirtyTwo)
{
  GetItemList().Add("powerups/skvader_2");
  AddPowerUp(kLootTypeFruit, kPowerUpDuration, m_spBall);
  const int32_t start = Now();
  // Still: no drops on the way, then the ring when the time is out.
  const std::shared_ptr<CPowerUpBase> powerUp = GetGameState().m_lPowerUps.front();
  // The limit of 400 ticks turns a missing end into a failed check instead of an endless loop.
  while (!powerUp->m_bEnded && Now() < start + 400)
  {
    ASSERT_TRUE(Bubbles().empty()) << Now() - start;
    Frame();
  }
  EXPECT_GT(Now(), start + kPowerUpDuration);
  const std::vector<CObject_Bubble*> ring = Bubbles();
  ASSERT_EQ(ring.size(), 32u);
  for (const CObject_Bubble* bubble : ring)
  {
    // The ball rests at (0, 0), so the distance from the origin is the distance from the ball.
    const float d = std::hypot(static_cast<float>(bubble->m_iX), static_cast<float>(bubble->m_iY));
    EXPECT_GE(d, 96.0f);
    EXPECT_LE(d, 192.0f);
  }
}

TEST_F(PowerUpTest, AnUnknownLootTypeIsReportedAndDropped)
{
  LogTailClear();
  AddPowerUp(7, kPowerUpDuration, m_spBall);
  EXPECT_TRUE(GetGameState().m_lPowerUps.empty());
  EXPECT_NE(LogTail().find("no existing CPowerUpBase added for the given iLootType"), std::string::npos);
}

TEST_F(PowerUpTest, ThePowerUpPointIsAPassiveMarker)
{
  auto* point = Find<CObject_PowerUpPoint>(5);
  ASSERT_NE(point, nullptr);
  EXPECT_FALSE(point->m_bMultiball);
  // Set directly to show that IsDisabled does not follow this field for the marker.
  point->m_iDisabled = 1;
  EXPECT_FALSE(point->IsDisabled());
  EXPECT_TRUE(point->CallInput("disable", 0, 0, nullptr, false));
  std::vector<std::string> outputs;
  point->ListOutputs(outputs);
  EXPECT_NE(std::find(outputs.begin(), outputs.end(), "onactivate_multiball"), outputs.end());
}
