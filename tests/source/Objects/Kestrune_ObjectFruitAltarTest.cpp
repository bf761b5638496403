/*
 * Loads small levels around one fruit altar and checks how it takes the player's fruit, completes
 * and stays completed over a save. A ball in the altar's sensor gives it the use focus, a held
 * press feeds it tick by tick from the shared progress counter, and completion shows in the
 * altar's own state, in the inputs caught by the recorder and in the map's done set. The fixture's
 * altar pointer has to be looked up again after a rebuild of the level.
 */
#include "Objects/Kestrune_ObjectFruitAltar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SpecialsTestFixture.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectFlatFlipper.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectSpecials.h"

namespace
{
constexpr int32_t kAltarId = 1;

// The extra properties are pasted in after the last one, so they must be empty or begin with a
// comma. The impulse sends "done" when the altar completes, which is the input the tests look for
// in the recorder.
std::string Altar(const std::string& extra)
{
  return "{\"type\":\"object_mini_altar\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"oncomplete,done,99\"" + extra + "}";
}

class FruitAltarTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kFruitAltarSoundRefused, kFruitAltarSoundFruit, kFruitAltarSoundFruitLands, kFruitAltarSoundUnlock,
                   kFruitAltarSoundReward, kFlatFlipperSoundUnlock});
    // Without gravity the ball stays where BallOnAltar puts it, inside the sensor.
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  CObject_Special_MiniAltar* LoadAltar(const std::string& extra, const std::string& others = "")
  {
    LoadLevel(others.empty() ? Altar(extra) : Altar(extra) + "," + others);
    m_pAltar = Find<CObject_Special_MiniAltar>(kAltarId);
    // A function that returns a value cannot use ASSERT, so the callers stop on a null pointer
    // through their own ASSERT_TRUE.
    EXPECT_TRUE(m_pAltar && m_pAltar->m_pBody && m_pAltar->m_pBase);
    return m_pAltar;
  }

  // The main ball inside the altar's sensor, which gives it the focus.
  void BallOnAltar()
  {
    AddBall(m_Level, CVector2{0.0f, -10.0f});
    Frame(2);
    ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, m_pAltar);
  }

  // Use held for the frames, then let go.
  void HoldUse(int frames)
  {
    // The press itself may feed a fruit before the first frame, so a hold can give one fruit more
    // than its ticks alone would.
    m_pAltar->OnUsePress();
    Frame(frames);
    m_pAltar->OnUseRelease();
  }

  CObject_Special_MiniAltar* m_pAltar = nullptr;
};
} // namespace

TEST_F(FruitAltarTest, AnAltarOfCostFiveCompletesWithTenFruitAndNotWithFour)
{
  struct
  {
    int32_t m_iFruit;
    bool m_bCompletes;
    int32_t m_iFruitLeft;
  } const cases[] = {{4, false, 4}, {10, true, 5}, {5, true, 0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iFruit);
    // Each case starts from a fresh level and recorder: the third expects a single "done" although
    // the second has already produced one.
    ASSERT_TRUE(LoadAltar(",\"style\":\"normal\",\"cost\":5"));
    EXPECT_TRUE(m_pAltar->IsOffering());
    GetProgress().m_iFruit = c.m_iFruit;
    BallOnAltar();
    ClearPosted();
    // Five fruit need the press and four more at 2 to 4 ticks apart, so the last falls 8 to 16
    // ticks into the hold and 30 frames are enough.
    HoldUse(30);
    EXPECT_EQ(GetProgress().m_iFruit, c.m_iFruitLeft);
    EXPECT_EQ(m_pAltar->m_iSacrificed, c.m_bCompletes ? 5 : 0);
    if (!c.m_bCompletes)
    {
      EXPECT_EQ(PostedOn(m_pAltar), std::vector<uint32_t>{kFruitAltarSoundRefused}) << "the first press needs the whole cost";
      EXPECT_FALSE(m_pAltar->m_bFeeding);
      // Longer than the 45 frames between the last fruit and "oncomplete", so a completion begun
      // by mistake would show.
      Frame(60);
      EXPECT_TRUE(m_Recorder->m_lInputs.empty());
      EXPECT_TRUE(m_pAltar->IsOffering());
      continue;
    }
    EXPECT_TRUE(m_pAltar->IsDisabled()) << "disabled from the last fruit";
    EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
    // "oncomplete" 45 frames after the last fruit.
    Frame(45);
    EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
    EXPECT_TRUE(m_pAltar->IsCompleted());
  }
}

TEST_F(FruitAltarTest, FruitComeEveryTwoToFourTicksWhileUseIsHeldAndAReleaseStops)
{
  // The cost is far above the 10 fruit at most that are fed here, so the altar cannot complete
  // midway.
  ASSERT_TRUE(LoadAltar(",\"style\":\"normal\",\"cost\":50"));
  GetProgress().m_iFruit = 60;
  BallOnAltar();
  m_pAltar->OnUsePress();
  EXPECT_EQ(m_pAltar->m_iSacrificed, 1) << "a press feeds one fruit at once";
  EXPECT_GE(m_pAltar->m_iFruitInterval, 2);
  EXPECT_LE(m_pAltar->m_iFruitInterval, 4);
  Frame(12);
  // Twelve ticks at 2 to 4 ticks apart: 3 to 6 more.
  EXPECT_GE(m_pAltar->m_iSacrificed, 4);
  EXPECT_LE(m_pAltar->m_iSacrificed, 7);
  m_pAltar->OnUseRelease();
  const int32_t given = m_pAltar->m_iSacrificed;
  Frame(10);
  EXPECT_EQ(m_pAltar->m_iSacrificed, given) << "released: no more fruit";

  // After the first fruit the player may go on with fewer than the rest;
  // feeding stops when the fruit runs out.
  GetProgress().m_iFruit = 3;
  HoldUse(20);
  EXPECT_EQ(m_pAltar->m_iSacrificed, given + 3);
  EXPECT_EQ(GetProgress().m_iFruit, 0);
  EXPECT_FALSE(m_pAltar->m_bFeeding);
  EXPECT_TRUE(m_pAltar->IsOffering());
}

TEST_F(FruitAltarTest, AnAltarWithoutCostCompletesOnTheFirstPressWithoutFruit)
{
  ASSERT_TRUE(LoadAltar(",\"style\":\"normal\""));
  GetProgress().m_iFruit = 7;
  BallOnAltar();
  ClearPosted();
  m_pAltar->OnUsePress();
  // No frame runs between press and check, so this path does not wait the 45 frames of an altar
  // with a cost.
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"}) << "at once";
  EXPECT_EQ(GetProgress().m_iFruit, 7);
  EXPECT_TRUE(m_pAltar->IsCompleted());
  // The counter goes to 1 although none of the 7 fruit is taken, so here it does not measure fruit
  // spent.
  EXPECT_EQ(m_pAltar->m_iSacrificed, 1);
  EXPECT_EQ(PostedOn(m_pAltar), std::vector<uint32_t>{kFruitAltarSoundReward});
}

TEST_F(FruitAltarTest, ItsIdIsListedOnceInTheUnlockedAltarsAfterTwoRebuilds)
{
  // Must come before the load, which is when the level looks up its area.
  ASSERT_TRUE(PutOnWorldMap());
  ASSERT_TRUE(LoadAltar(",\"style\":\"normal\",\"cost\":5", kWorldMapInfo));
  ASSERT_TRUE(m_Level.m_pMapArea) << "the level finds its area on the world map";
  GetProgress().m_iFruit = 10;
  BallOnAltar();
  HoldUse(30);
  Frame(45);
  ASSERT_TRUE(m_pAltar->IsCompleted());
  const std::vector<int32_t> once{kAltarId};
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_FruitAltars), once);
  for (int rebuild = 1; rebuild <= 2; ++rebuild)
  {
    SCOPED_TRACE(rebuild);
    // Read anew before each rebuild, so the later comparison shows that this rebuild alone raised
    // the count.
    const int32_t counts = GetGameState().m_SaveState.m_iMapProgressCounts;
    SaveAndReload();
    m_pAltar = Find<CObject_Special_MiniAltar>(kAltarId);
    ASSERT_TRUE(m_pAltar);
    ASSERT_TRUE(m_Level.m_pMapArea);
    EXPECT_TRUE(m_pAltar->IsCompleted()) << "rebuilt completed from \"sacrificed\"";
    EXPECT_TRUE(m_pAltar->IsDisabled());
    EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_FruitAltars), once) << "kept by the build, not entered again";
    EXPECT_GT(GetGameState().m_SaveState.m_iMapProgressCounts, counts) << "the completion still asks for a recount";
  }
  EXPECT_TRUE(m_Recorder->m_lInputs.size() == 1u) << "a rebuild completes without \"oncomplete\"";
}

TEST_F(FruitAltarTest, ABeelineAltarCompletedInTheSlotIsListedOnceFromItsFirstBuild)
{
  ASSERT_TRUE(PutOnWorldMap());
  // The key "1" is the altar's id, and 100 is the full cost of a beeline altar, so the first build
  // already finds it complete.
  GetGameState().m_SaveState.SetLevelStateText("specials", R"({"1":{"sacrificed":100}})");
  const std::vector<int32_t> once{kAltarId};
  for (int build = 1; build <= 3; ++build)
  {
    SCOPED_TRACE(build);
    if (build == 1)
      ASSERT_TRUE(LoadAltar(",\"style\":\"beeline\"", kWorldMapInfo));
    else
      SaveAndReload();
    m_pAltar = Find<CObject_Special_MiniAltar>(kAltarId);
    ASSERT_TRUE(m_pAltar && m_Level.m_pMapArea);
    EXPECT_TRUE(m_pAltar->IsCompleted());
    EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_FruitAltars), once) << "entered while the level is built";
    EXPECT_EQ(m_Level.m_pMapArea->m_alDoneSets[MapDoneSet_FruitAltars], once) << "met done by the build";
  }
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "completed without \"oncomplete\"";
}

TEST_F(FruitAltarTest, ABeelineAltarCostsAHundredOwnsItsFlipperAndOpensItsBeelines)
{
  ASSERT_TRUE(LoadAltar(",\"cost\":5,\"beeline\":\"springs+peak\""));
  EXPECT_EQ(m_pAltar->m_iCost, 100) << "whatever \"cost\" says";
  CObject_Flipper_Flat* flipper = m_pAltar->GetFlipper();
  ASSERT_TRUE(flipper);
  EXPECT_GE(flipper->m_iId, kObjectIdFirstRuntime) << "a run-time object of the level";
  EXPECT_EQ(flipper->m_iY, m_pAltar->m_iY + 32);
  EXPECT_EQ(flipper->m_iStyle, FlatFlipperStyle_LockedSmall);
  EXPECT_TRUE(flipper->m_bBothButtons);
  EXPECT_TRUE(flipper->m_uRuntimeFlags & kObjectFlagHidden);
  EXPECT_TRUE(flipper->IsDisabled());

  GetItemList().Add("wallet"); // a wallet of 150
  GetProgress().m_iFruit = 150;
  BallOnAltar();
  // After the press 99 fruit remain, at most 4 ticks apart: 396 ticks, just inside the 400.
  HoldUse(400);
  EXPECT_EQ(m_pAltar->m_iSacrificed, 100);
  EXPECT_EQ(GetProgress().m_iFruit, 50);
  // Each of the two names in "springs+peak" sets a bit of its own: 2 + 8 = 10.
  EXPECT_EQ(GetProgress().m_uBeelineMask, 2u | 8u);
  Frame(45);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
  EXPECT_EQ(m_pAltar->GetFlipper(), flipper) << "still the one flipper";
  EXPECT_FALSE(flipper->m_uRuntimeFlags & kObjectFlagHidden);
  EXPECT_FALSE(flipper->IsLocked());
  EXPECT_FALSE(flipper->IsDisabled());

  SaveAndReload();
  // The reload has rebuilt altar and flipper, so neither old pointer may be used and only the new
  // flipper's state is checked.
  m_pAltar = Find<CObject_Special_MiniAltar>(kAltarId);
  ASSERT_TRUE(m_pAltar && m_pAltar->GetFlipper());
  EXPECT_TRUE(m_pAltar->IsCompleted());
  EXPECT_FALSE(m_pAltar->GetFlipper()->IsLocked()) << "rebuilt with its flipper unlocked";
}

TEST_F(FruitAltarTest, UnlockOpensALockedAltarAndChangesNothingOnAnOpenOne)
{
  ASSERT_TRUE(LoadAltar(",\"style\":\"locked\",\"cost\":5"));
  EXPECT_TRUE(m_pAltar->IsLocked()) << "\"sacrificed\" defaults to -1 for style locked";
  EXPECT_TRUE(m_pAltar->IsDisabled());
  ClearPosted();
  ASSERT_TRUE(m_pAltar->CallInput("unlock", 0, 0, nullptr, false));
  EXPECT_TRUE(m_pAltar->IsOffering());
  EXPECT_FALSE(m_pAltar->IsDisabled());
  EXPECT_EQ(PostedOn(m_pAltar), std::vector<uint32_t>{kFruitAltarSoundUnlock});
  ClearPosted();
  // Set by hand so that an unlock which reset the counter to 0 would be noticed.
  m_pAltar->m_iSacrificed = 2;
  ASSERT_TRUE(m_pAltar->CallInput("unlock", 0, 0, nullptr, false));
  EXPECT_EQ(m_pAltar->m_iSacrificed, 2);
  EXPECT_TRUE(PostedOn(m_pAltar).empty());

  // A broken beeline altar is repaired by "unlock_beeline".
  ASSERT_TRUE(LoadAltar(",\"style\":\"beeline_broken\""));
  EXPECT_TRUE(m_pAltar->IsDisabled());
  ASSERT_TRUE(m_pAltar->CallInput("unlock_beeline", 0, 0, nullptr, false));
  EXPECT_TRUE(m_pAltar->IsCompleted());
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "repaired without \"oncomplete\"";
}
