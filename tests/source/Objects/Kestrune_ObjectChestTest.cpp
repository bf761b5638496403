/*
 * Builds small levels from JSON text and checks how a chest and a loot spawner react to inputs,
 * presses and passing frames. An object's impulse turns one of its events into a named input for
 * target 99, and the tests read those names back from the recorder. Animation holds, posted sounds
 * and the area's done set show the rest of the chest's state. Tests that need the real animation
 * draw the package and enter the world map before they load the chest.
 */
#include "Objects/Kestrune_ObjectChest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../ToolArtTestUtil.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectSpecials.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "tools/lib/ChestSamples.h"

namespace
{
// Both the id written into each level's JSON and the id expected in the area's done set, so the
// two have to stay equal.
constexpr int32_t kPropId = 1;

// Turns the queue's hold entry into the name of its action. An unusable animation, a missing hold
// or an index outside the action list gives an empty string, so a comparison fails instead of
// reading out of bounds.
std::string HoldName(const CKestrune_AnimObject& anim)
{
  const CAnimQueueEntry* hold = anim.m_Queue.GetHold();
  if (!anim.IsUsable() || !hold || hold->m_iAnim < 0 ||
      static_cast<size_t>(hold->m_iAnim) >= anim.m_spAnim->m_lActions.size())
    return std::string();
  return anim.m_spAnim->m_lActions[static_cast<size_t>(hold->m_iAnim)].m_sName;
}

class ChestTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kChestSoundFail, kChestSoundOpen});
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  // The chest's package as our tool draws it, loaded through a game handler.
  testing::AssertionResult DrawChestArt(CToolArtScope& art)
  {
    if (!WriteChestSamples((std::filesystem::path(art.m_Dir.Path()) / "data").string()))
      return testing::AssertionFailure() << "the chest's package was not written";
    // The global handler now points into the caller's scope object, so that object has to outlive
    // each load that uses the package.
    g_GameServices.m_pResourceHandler = &art.m_Handler;
    return testing::AssertionSuccess();
  }

  // The text in extra goes straight after impulse0, so it has to be empty or begin with a comma.
  // The chest's type string is "special_trunk"; "special_chest" creates the loot spawner used by
  // the first two tests.
  CObject_Special_Chest* LoadChest(const std::string& extra)
  {
    LoadLevel("{\"type\":\"special_trunk\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"onopen,done,99\"" + extra + "}," +
              kWorldMapInfo);
    return Find<CObject_Special_Chest>(kPropId);
  }
};
} // namespace

TEST_F(ChestTest, ALootSpawnersOpenFiresItsImpulsesFiveTicksApart)
{
  const struct
  {
    const char* m_pExtra;
    size_t m_uImpulses;
  } cases[] = {{"", 20}, {",\"num_impulses\":0", 0}, {",\"num_impulses\":3", 3}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pExtra);
    LoadLevel(std::string("{\"type\":\"special_chest\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"onimpulse,done,99\"") +
              c.m_pExtra + "}");
    auto* spawner = Find<CObject_Point_LootSpawner>(kPropId);
    ASSERT_TRUE(spawner);
    EXPECT_EQ(spawner->m_iIntervalFrames, kLootSpawnerIntervalFrames) << "83 ms";
    // Opened between steps at tick T: the impulses are due at T + 5i, so the
    // first, due at once, comes with the next step's timers (T + 1).
    const int32_t opened = GetGameState().m_iTickCounter;
    ASSERT_TRUE(spawner->CallInput("open", 0, 0, nullptr, false));
    std::vector<int32_t> ticks;
    // With the default 20 impulses the last one is due at 19 * 5 = 95 ticks after the opening, so
    // 120 frames cover the whole burst and would also show an impulse too many.
    for (int i = 0; i < 120; ++i)
    {
      // The recorder keeps no ticks, so the growth of its list over one frame is what dates each
      // input.
      const size_t before = m_Recorder->m_lInputs.size();
      Frame();
      for (size_t n = before; n < m_Recorder->m_lInputs.size(); ++n)
        ticks.push_back(GetGameState().m_iTickCounter);
    }
    ASSERT_EQ(ticks.size(), c.m_uImpulses);
    // With an interval of 5 the expected ticks are T + 1, T + 5, T + 10 and so on: the first gap
    // is four ticks, the later ones five.
    for (size_t i = 0; i < ticks.size(); ++i)
      EXPECT_EQ(ticks[i], i == 0 ? opened + 1 : opened + static_cast<int32_t>(i) * kLootSpawnerIntervalFrames)
        << "impulse " << i;
  }
}

// A file may ask for any count or pace: a burst stays within 0-1000 timers
// and never runs backwards in time.
TEST_F(ChestTest, ALootSpawnersCountAndPaceFromAFileStayInRange)
{
  const struct
  {
    const char* m_pExtra;
    int32_t m_iImpulses, m_iInterval;
  } cases[] = {
      {",\"num_impulses\":-5", 0, kLootSpawnerIntervalFrames},
      {",\"num_impulses\":2000000000", 1000, kLootSpawnerIntervalFrames},
      {",\"duration_between_impulses\":-500", kLootSpawnerImpulses, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pExtra);
    LoadLevel(std::string("{\"type\":\"special_chest\",\"id\":1,\"pos\":\"0,0\"") + c.m_pExtra + "}");
    auto* spawner = Find<CObject_Point_LootSpawner>(kPropId);
    ASSERT_TRUE(spawner);
    EXPECT_EQ(spawner->m_iImpulses, c.m_iImpulses);
    EXPECT_EQ(spawner->m_iIntervalFrames, c.m_iInterval);
    // The difference is compared because the level may hold other timers. It also shows that
    // "open" queues the whole burst at once, one timer for each impulse, which is why the count
    // needs a ceiling.
    const size_t before = m_Level.m_TickTimers.Count();
    ASSERT_TRUE(spawner->CallInput("open", 0, 0, nullptr, false));
    EXPECT_EQ(m_Level.m_TickTimers.Count() - before, static_cast<size_t>(c.m_iImpulses));
  }
}

TEST_F(ChestTest, ALockedChestRefusesAndAnUnlockedOneOpensAtTheMarkerCountsOnceAndStaysOpen)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_anime");
  ASSERT_TRUE(DrawChestArt(art));
  ASSERT_TRUE(PutOnWorldMap());
  CObject_Special_Chest* chest = LoadChest(",\"locked\":1");
  ASSERT_TRUE(chest && chest->m_pBody);
  ASSERT_TRUE(m_Level.m_pMapArea);
  EXPECT_EQ(chest->m_HalfSize.x, kChestHalfWidth) << "the box is fixed";
  EXPECT_EQ(chest->GetLayerKey(), 0x680FF);
  EXPECT_EQ(HoldName(chest->m_Anim), "hold_closed");
  // The marker survives the package's writing and loading.
  ASSERT_TRUE(chest->m_Anim.IsUsable());
  const int32_t opening = chest->m_Anim.m_spAnim->FindAction("nearby_to_open", true);
  ASSERT_GE(opening, 0);
  const std::vector<CAnimMarker>& markers = chest->m_Anim.m_spAnim->m_lActions[static_cast<size_t>(opening)].m_lMarkers;
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0].m_sName, "open");
  // The loaded marker's frame is one lower than the constant, and the wait for "onopen" further
  // down is computed from this lower number.
  const int32_t markerFrame = kChestOpenMarkerFrame - 1;
  EXPECT_EQ(markers[0].m_iFrame, markerFrame);

  // Locked: the ball is ignored and a press fails.
  ClearPosted();
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
  chest->OnUsePress();
  EXPECT_EQ(chest->m_uCollected, 0);
  // The locked chest still plays its reaction to the ball, although it did not take the use focus.
  EXPECT_EQ(HoldName(chest->m_Anim), "hold_nearby");
  EXPECT_EQ(PostedOn(chest), std::vector<uint32_t>{kChestSoundFail});

  // "unlock" opens it; "onopen" waits for the marker.
  ASSERT_TRUE(chest->CallInput("unlock", 0, 0, nullptr, false));
  // Collected state, disabling, hold and done set all change within the call, before a frame
  // passes; the "onopen" impulse is the part that waits.
  EXPECT_EQ(chest->m_uCollected, 1);
  EXPECT_TRUE(chest->IsDisabled());
  EXPECT_EQ(HoldName(chest->m_Anim), "hold_open");
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Chests), std::vector<int32_t>{kPropId});
  // Two game-clock frames to an animation frame.
  Frame(2 * markerFrame - 1);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "not at the marker yet";
  // The two waits add up to 2 * markerFrame. For a marker on frame 10 that is 19 frames with
  // nothing fired, then the 20th fires it.
  Frame(1);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
  EXPECT_EQ(chest->m_iOpened, 1);

  // Opened again after "enable" it still counts once.
  ASSERT_TRUE(chest->CallInput("enable", 0, 0, nullptr, false));
  // Cleared by hand so that this press cannot be refused because of the lock and really tests a
  // second opening.
  chest->m_bLocked = false;
  chest->OnUsePress();
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Chests), std::vector<int32_t>{kPropId});

  SaveAndReload();
  // The objects are looked up afresh after a reload, as the pointer from before it must not be
  // used any more.
  chest = Find<CObject_Special_Chest>(kPropId);
  ASSERT_TRUE(chest);
  EXPECT_EQ(chest->m_uCollected, 1);
  EXPECT_TRUE(chest->IsDisabled());
  EXPECT_EQ(HoldName(chest->m_Anim), "hold_open");
  ASSERT_TRUE(m_Level.m_pMapArea);
  EXPECT_EQ(m_Level.m_pMapArea->m_alDoneSets[MapDoneSet_Chests], std::vector<int32_t>{kPropId})
    << "found opened by the build";
  // Drops the "done" of the first opening, so anything found after the 60 frames was fired by the
  // reloaded chest.
  m_Recorder->m_lInputs.clear();
  Frame(60);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "an opened chest does not fire onopen again";
  // The objects go while the art scope is still alive. It is a local, so it is destroyed before
  // TearDown runs.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

// Opened and saved before its marker came: the reload finds it opened, and
// the area still holds it once.
TEST_F(ChestTest, AChestReloadedBeforeItsMarkerCountsOnce)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_anime");
  ASSERT_TRUE(DrawChestArt(art));
  ASSERT_TRUE(PutOnWorldMap());
  CObject_Special_Chest* chest = LoadChest("");
  ASSERT_TRUE(chest);
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  // An unlocked chest takes the use focus when the ball is near, unlike the locked one in the
  // previous test.
  ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, chest);
  EXPECT_EQ(HoldName(chest->m_Anim), "hold_nearby");
  // No frame runs between this press and the save, so the marker has not been reached when the
  // state is written.
  chest->OnUsePress();
  EXPECT_EQ(PostedOn(chest).back(), kChestSoundOpen);
  SaveAndReload();
  chest = Find<CObject_Special_Chest>(kPropId);
  ASSERT_TRUE(chest);
  EXPECT_EQ(chest->m_uCollected, 1);
  // Enabling lets the reloaded chest be pressed again; the done set must still hold its id once,
  // not twice.
  chest->InputEnable();
  chest->OnUsePress();
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Chests), std::vector<int32_t>{kPropId});
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

TEST_F(ChestTest, WithoutAnOpenMarkerTheChestOpensWithoutOnopen)
{
  // The named animation supplies no "open" marker. The opening itself does not depend on it, but
  // "onopen" does and therefore never fires here.
  CObject_Special_Chest* chest = LoadChest(",\"anim_object\":\"objects/none/none\"");
  ASSERT_TRUE(chest);
  chest->OnUsePress();
  EXPECT_EQ(chest->m_uCollected, 1);
  EXPECT_TRUE(chest->IsDisabled());
  Frame(60);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
}

TEST_F(ChestTest, TheChestsInputsShowHideItAndDisableReleasesTheFocus)
{
  CObject_Special_Chest* chest = LoadChest("");
  ASSERT_TRUE(chest);
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  Frame(2);
  ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, chest);
  ASSERT_TRUE(chest->CallInput("disable", 0, 0, nullptr, false));
  EXPECT_TRUE(chest->m_uRuntimeFlags & kObjectFlagHidden);
  // "disable" marks the chest collected as well as hiding it, and "enable" takes both back.
  EXPECT_EQ(chest->m_uCollected, 1);
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
  ASSERT_TRUE(chest->CallInput("enable", 0, 0, nullptr, false));
  EXPECT_FALSE(chest->m_uRuntimeFlags & kObjectFlagHidden);
  EXPECT_EQ(chest->m_uCollected, 0);
  EXPECT_FALSE(chest->IsDisabled());
  // The call returns true although the chest stays closed, so its result says nothing about
  // whether the chest opened.
  ASSERT_TRUE(chest->CallInput("unlock", 0, 0, nullptr, false));
  EXPECT_EQ(chest->m_uCollected, 0) << "unlock opens only a locked chest";
}
