/*
 * Checks the pinwheel, the collectible beacon, the mailbox and the chest, then the art of the
 * props and the view test of four object kinds. Apart from the view test, a level is written as
 * JSON through Prop, whose output is wired to object 99, so an output that fires appears as a word
 * in m_Recorder->m_lInputs. The tests drive an object directly with OnPartyHorn, OnUsePress or
 * CallInput, let time pass with Frame, and compare its fields, its posted sounds and the shared
 * game state. Posted sounds pile up until ClearPosted, so it is called just before the step to be
 * measured. SaveAndReload rebuilds the objects, so pointers into the level have to be looked up
 * again after it.
 */
#include "Objects/Kestrune_ObjectSpecials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../ToolArtTestUtil.h"
#include "SpecialsTestFixture.h"
#include "Kestrune_Config.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectFruitAltar.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectTunnel.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Resource.h"
#include "Vantro/System.h"

namespace
{
constexpr int32_t kPropId = 1;

// The extra text is pasted in before the closing brace, so it must be empty or begin with a comma,
// as in ",\"damping\":30". The output named by impulse sends the input "done" to object 99, the
// recorder.
std::string Prop(const char* type, const std::string& extra, const char* impulse)
{
  return std::string("{\"type\":\"") + type + "\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"" + impulse + ",done,99\"" +
         extra + "}";
}

// The name of the package's current hold, "" without one.
std::string HoldName(const CKestrune_AnimObject& anim)
{
  // An index outside the action list also gives "", so a package that failed to load makes a
  // comparison fail instead of reading past the list.
  const CAnimQueueEntry* hold = anim.m_Queue.GetHold();
  if (!anim.IsUsable() || !hold || hold->m_iAnim < 0 ||
      static_cast<size_t>(hold->m_iAnim) >= anim.m_spAnim->m_lActions.size())
    return std::string();
  return anim.m_spAnim->m_lActions[static_cast<size_t>(hold->m_iAnim)].m_sName;
}

bool Contains(const std::vector<uint32_t>& list, uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// The platform's store, writing down the statistics that reach it.
class CStatRecorder : public CSystemBase
{
public:
  // Name and amount go into one string, so a test can compare both at once, as in "mailboxesfilled
  // +1".
  void AddToStat(int amount, const char* name) override { m_lStats.push_back(std::string(name) + " +" + std::to_string(amount)); }
  std::vector<std::string> m_lStats;
};

class SpecialsTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    // The list holds each sound that the tests below look for through PostedOn, along with the
    // fruit variants of the pinwheel's sounds.
    SetUpSpecials({kPinwheelSoundSpinUp, kPinwheelSoundSpinUpFruit, kPinwheelSoundBlast, kPinwheelSoundBlastFruit,
                   kPinwheelSoundSpinDown, kPinwheelSoundSpinDownFruit, kBeaconSoundRefused, kMailboxSoundNearby,
                   kMailboxSoundLeave, kMailboxSoundUse, kMailboxSoundDelivered});
    // The balls of these tests stay where they are put.
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  // EXPECT is used because gtest's ASSERT macros only work in functions that return void. A
  // missing pinwheel therefore comes back as null, and the caller has to stop on it with its own
  // ASSERT_TRUE.
  CObject_Special_Pinwheel* LoadPinwheel(const std::string& extra)
  {
    LoadLevel(Prop("special_pinwheel", extra, "onactivate"));
    CObject_Special_Pinwheel* pinwheel = Find<CObject_Special_Pinwheel>(kPropId);
    EXPECT_TRUE(pinwheel);
    return pinwheel;
  }
};
} // namespace

// ---------------------------------------------------------------------------
// Pinwheel

TEST_F(SpecialsTest, APinwheelSpinsOnTheHornActivatesAtFullSpeedAndTurnsItsFan)
{
  CObject_Special_Pinwheel* pinwheel = LoadPinwheel("");
  ASSERT_TRUE(pinwheel);
  EXPECT_FALSE(pinwheel->IsDisabled());
  // A square box: the hub is the position.
  ClearPosted();
  // The horn is 100 px from the hub, within the reach of 150. The speed jumps from 0 past the idle
  // speed of 12 to the maximum, so this one blast both starts the spin and activates.
  pinwheel->OnPartyHorn(CVector2{100.0f, 0.0f});
  // One blast adds 40 / 2 = 20, which reaches "max_speed" 20.
  EXPECT_FLOAT_EQ(pinwheel->m_fSpeed, 20.0f);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
  EXPECT_TRUE(pinwheel->IsDisabled()) << "activated reads as disabled";
  EXPECT_EQ(pinwheel->m_uTriggered, 1);
  const std::vector<uint32_t> posted = PostedOn(pinwheel);
  // Two sounds are due: the spin-up because the speed rose past idle, and the blast that a horn
  // within reach gives.
  EXPECT_TRUE(Contains(posted, kPinwheelSoundSpinUp));
  EXPECT_TRUE(Contains(posted, kPinwheelSoundBlast));

  const float before = pinwheel->m_fFanAngle;
  Frame(10);
  EXPECT_NE(pinwheel->m_fFanAngle, before) << "the fan turns";
  // The angle is kept within one turn, from 0 up to but not including 2 pi, so it does not grow
  // without end.
  EXPECT_GE(pinwheel->m_fFanAngle, 0.0f);
  EXPECT_LT(pinwheel->m_fFanAngle, 2.0f * std::numbers::pi_v<float>);
  EXPECT_LT(pinwheel->m_fSpeed, 20.0f) << "damped";

  ClearPosted();
  pinwheel->OnPartyHorn(CVector2{0.0f, 50.0f});
  // Ten frames of the default damping leave the speed above 12, so the second blast does not cross
  // idle again and posts no spin-up. A stronger default damping would break this expectation.
  EXPECT_EQ(PostedOn(pinwheel), std::vector<uint32_t>{kPinwheelSoundBlast}) << "already above idle: the blast only";
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 1u) << "a pinwheel that is not retriggerable fires once";
  EXPECT_FLOAT_EQ(pinwheel->m_fSpeed, 20.0f) << "capped at max_speed";
}

TEST_F(SpecialsTest, AHornAtOrBeyondTheRadiusFromTheHubDoesNothing)
{
  // The reach is 150 px and the limit itself is outside. For the tall box the hub is at y = -64,
  // so a horn at y = -204 is 140 px from it and spins the fan, though it is 204 px from the
  // position. That case fails if the distance is taken from the position.
  struct
  {
    const char* m_pWhy;
    const char* m_pExtra;
    CVector2 m_Horn;
    bool m_bSpins;
  } const cases[] = {
    {"exactly the radius", "", CVector2{150.0f, 0.0f}, false},
    {"just inside", "", CVector2{149.0f, 0.0f}, true},
    // A tall box: the hub lies b - a = 64 above the centre.
    {"tall box, at the hub's reach", ",\"size\":\"32,96\"", CVector2{0.0f, -64.0f - 150.0f}, false},
    {"tall box, near the hub", ",\"size\":\"32,96\"", CVector2{0.0f, -64.0f - 140.0f}, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pWhy);
    CObject_Special_Pinwheel* pinwheel = LoadPinwheel(c.m_pExtra);
    ASSERT_TRUE(pinwheel);
    ClearPosted();
    pinwheel->OnPartyHorn(c.m_Horn);
    EXPECT_EQ(pinwheel->m_fSpeed > 0.0f, c.m_bSpins);
    // Sounds and speed must agree: a horn out of reach may not post even the blast.
    EXPECT_EQ(PostedOn(pinwheel).empty(), !c.m_bSpins);
  }
}

TEST_F(SpecialsTest, ARetriggerablePinwheelFiresAgainOnceItSlowsToIdleAndOneThatIsNotHoldsIdle)
{
  for (const bool retriggerable : {true, false})
  {
    SCOPED_TRACE(retriggerable ? "retriggerable" : "once");
    // A damping of 30 takes the speed from 20 to below the idle speed of 12 within the five frames
    // stepped below, which the default damping does not do in ten.
    CObject_Special_Pinwheel* pinwheel =
      LoadPinwheel(std::string(",\"damping\":30") + (retriggerable ? ",\"retriggerable\":1" : ""));
    ASSERT_TRUE(pinwheel);
    pinwheel->OnPartyHorn(CVector2{0.0f, 0.0f});
    ASSERT_EQ(m_Recorder->m_lInputs.size(), 1u);
    ClearPosted();
    Frame(5);
    EXPECT_TRUE(Contains(PostedOn(pinwheel), kPinwheelSoundSpinDown)) << "slowed past idle";
    if (retriggerable)
    {
      EXPECT_FALSE(pinwheel->IsActivated());
      // Slowing past idle takes the activation back, and the saved field goes with it.
      EXPECT_EQ(pinwheel->m_uTriggered, 0) << "never saved as triggered";
      EXPECT_LT(pinwheel->m_fSpeed, 12.0f);
    }
    else
    {
      EXPECT_TRUE(pinwheel->IsActivated());
      EXPECT_FLOAT_EQ(pinwheel->m_fSpeed, 12.0f) << "held at idle_speed";
    }
    // The retriggerable pinwheel has dropped its activation, and 20 more on its remaining speed
    // reaches the maximum again, so it fires a second time. The other one is still activated and
    // stays silent, though it gets the same blast.
    pinwheel->OnPartyHorn(CVector2{0.0f, 0.0f});
    EXPECT_EQ(m_Recorder->m_lInputs.size(), retriggerable ? 2u : 1u);
  }
}

TEST_F(SpecialsTest, TriggeredSurvivesAReloadOnlyWithSaveState)
{
  for (const bool save : {true, false})
  {
    SCOPED_TRACE(save ? "savestate" : "no savestate");
    // Both rounds use the same level, so the state stored by the first would otherwise still be
    // there when the second loads.
    GetGameState().m_SaveState.ClearLevelStates();
    // Saving is the default: the first round passes no key at all, and only an explicit 0 turns it
    // off.
    CObject_Special_Pinwheel* pinwheel = LoadPinwheel(save ? "" : ",\"savestate\":0");
    ASSERT_TRUE(pinwheel);
    pinwheel->OnPartyHorn(CVector2{0.0f, 0.0f});
    ASSERT_EQ(m_Recorder->m_lInputs.size(), 1u);
    SaveAndReload();
    const std::string& stored = GetGameState().m_SaveState.GetLevelStateText(m_Level.m_sName);
    // Looks for the key in the stored text itself, so a value that is written but ignored on
    // loading is caught as well.
    EXPECT_EQ(stored.find("triggered") != std::string::npos, save) << stored;
    pinwheel = Find<CObject_Special_Pinwheel>(kPropId);
    ASSERT_TRUE(pinwheel);
    EXPECT_EQ(pinwheel->IsActivated(), save) << "a saved activation starts activated";
    m_Recorder->m_lInputs.clear();
    // The recorder is the level's again after the rebuild.
    pinwheel->OnPartyHorn(CVector2{0.0f, 0.0f});
    if (save)
    {
      EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "never fires again";
      Frame(1);
      EXPECT_GE(pinwheel->m_fSpeed, 12.0f) << "spins at idle at once";
    }
  }
}

// ---------------------------------------------------------------------------
// Collectible beacon

TEST_F(SpecialsTest, ABeaconWithNineCollectiblesStaysUnusedAndWithTwelveIsUsed)
{
  // The effect definitions the object plays, in a folder of their own.
  CTestWorkingDir fxDir;
  // A single point emitter is enough for the beacon's "on" effect to exist, which the IsLive check
  // at the end of each round depends on.
  CTestWorkingDir::Put("data/fx/_general/collectible_beacon_on/fx.json", R"([{"type": "fx_emit_point"}])");
  // The price is 10. With 9 held nothing is taken, 12 leaves 2, and exactly 10 is enough and
  // leaves 0.
  struct
  {
    int32_t m_iHeld;
    bool m_bUsed;
    int32_t m_iLeft;
  } const cases[] = {{9, false, 9}, {12, true, 2}, {10, true, 0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iHeld);
    GetGameState().m_SaveState.ClearLevelStates();
    // The level needs its area on the world map, because the done-sets checked below live in
    // m_pMapArea. The kWorldMapInfo object goes into the same level for this.
    ASSERT_TRUE(PutOnWorldMap());
    LoadLevel(Prop("special_collectible_beacon", ",\"size\":\"64,64\"", "onused") + "," + kWorldMapInfo);
    auto* beacon = Find<CObject_Special_CollectibleBeacon>(kPropId);
    ASSERT_TRUE(beacon && beacon->m_pBody);
    ASSERT_TRUE(m_Level.m_pMapArea) << "the level finds its area on the world map";
    const std::vector<int32_t> done = c.m_bUsed ? std::vector<int32_t>{kPropId} : std::vector<int32_t>{};
    // Read before the press so that only the change is compared, whatever count earlier rounds
    // have left.
    const int32_t counts = GetGameState().m_SaveState.m_iMapProgressCounts;
    // Starts from an empty list so that the beacon sees exactly m_iHeld. Otherwise the 2 left by
    // the second round could turn the third round's 10 into 12.
    GetItemList() = CItemList();
    GetItemList().Add(kCollectibleItem, c.m_iHeld);
    AddBall(m_Level, CVector2{0.0f, 0.0f});
    Frame(2);
    ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, beacon) << "the main ball inside takes the focus";
    ClearPosted();

    beacon->OnUsePress();
    // An item that is used up may have no entry at all, so a null result counts as 0.
    const CItemEntry* left = GetItemList().Find(kCollectibleItem);
    EXPECT_EQ(left ? left->m_iCount : 0, c.m_iLeft);
    EXPECT_EQ(beacon->IsUsed(), c.m_bUsed);
    EXPECT_EQ(beacon->IsDisabled(), c.m_bUsed);
    EXPECT_EQ(m_Recorder->m_lInputs, c.m_bUsed ? SpecialsInputs{"done"} : SpecialsInputs{});
    // Only a refusal is heard on the beacon. A successful use posts none of the recorded sounds on
    // it.
    EXPECT_EQ(PostedOn(beacon), c.m_bUsed ? std::vector<uint32_t>{} : std::vector<uint32_t>{kBeaconSoundRefused});
    // A refused press keeps the focus, so the player can press again; a used beacon gives it up.
    EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus == beacon, !c.m_bUsed);
    EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Beacons), done);
    EXPECT_EQ(GetGameState().m_SaveState.m_iMapProgressCounts, counts + (c.m_bUsed ? 1 : 0));

    // Built again twice: the area keeps its done-set, and the used beacon is
    // met done by the build, without a second entry.
    for (int rebuild = 1; rebuild <= 2; ++rebuild)
    {
      SCOPED_TRACE(rebuild);
      SaveAndReload();
      ASSERT_TRUE(m_Level.m_pMapArea);
      EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Beacons), done);
      // Compares the area object itself as well as what GetMapDoneSet returns. A build that added
      // the used beacon once more would show here as {1, 1}.
      EXPECT_EQ(m_Level.m_pMapArea->m_alDoneSets[MapDoneSet_Beacons], done);
    }
    beacon = Find<CObject_Special_CollectibleBeacon>(kPropId);
    ASSERT_TRUE(beacon);
    EXPECT_EQ(beacon->IsUsed(), c.m_bUsed) << "\"used\" is saved";
    EXPECT_EQ(beacon->IsDisabled(), c.m_bUsed);
    EXPECT_EQ(beacon->m_OnFx.IsLive(GetGameState().m_iTickCounter), c.m_bUsed)
      << "a used beacon's \"on\" effect starts again as the level activates";
  }
}

// ---------------------------------------------------------------------------
// Mailbox

TEST_F(SpecialsTest, WithTheMailFlagOffAMailboxDoesNotReactToTheBall)
{
  LoadLevel(Prop("object_mailbox", "", "onuse"));
  auto* mailbox = Find<CObject_Special_Mailbox>(kPropId);
  ASSERT_TRUE(mailbox && mailbox->m_pBody);
  EXPECT_EQ(mailbox->m_HalfSize.x, 92) << "the box is fixed";
  // The key is 6 in the upper 16 bits and 0x80FF in the lower: 0x60000 + 0x80FF = 0x680FF.
  EXPECT_EQ(mailbox->GetLayerKey(), 0x680FF);
  ClearPosted();
  AddBall(m_Level, CVector2{0.0f, 0.0f});
  // The same ball and the same two frames give the mailbox the focus in the next test, where the
  // flag is on, so the missing focus here comes from the flag.
  Frame(2);
  EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
  EXPECT_TRUE(PostedOn(mailbox).empty());
  // Calls the press directly, past the focus, to show that the mailbox itself refuses while the
  // flag is off.
  mailbox->OnUsePress();
  EXPECT_FALSE(mailbox->IsUsed());
}

TEST_F(SpecialsTest, AMailboxTakesTheLetterDeliversAfterNinetyTicksAndCompletesOnTheLevelInfo)
{
  // Kept so that the platform pointer can be put back once the recording store, which is local to
  // the block, is gone.
  CSystemBase* outside = g_pSystem;
  {
    CStatRecorder store;
    GetProgress().m_uMailFlag = 1;
    ASSERT_TRUE(PutOnWorldMap());
    // The level info is a second object whose own output sends "full" to the recorder, so the
    // mailbox's "done" and the level's completion can be told apart.
    LoadLevel(Prop("object_mailbox", "", "onuse") +
              ",{\"type\":\"levelinfo\",\"id\":2,\"map\":\"specials_world\","
              "\"impulse0\":\"onmailbox_completed,full,99\"}");
    auto* mailbox = Find<CObject_Special_Mailbox>(kPropId);
    ASSERT_TRUE(mailbox && mailbox->m_pBody);
    ASSERT_TRUE(m_Level.m_pMapArea) << "the level finds its area on the world map";
    ClearPosted();
    AddBall(m_Level, CVector2{0.0f, 0.0f});
    Frame(2);
    ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, mailbox);
    EXPECT_TRUE(Contains(PostedOn(mailbox), kMailboxSoundNearby));
    ClearPosted();

    mailbox->OnUsePress();
    EXPECT_TRUE(mailbox->IsUsed());
    EXPECT_EQ(mailbox->m_pBody, nullptr) << "the sensor goes";
    EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
    // The done-set and the statistic change with the press itself, while the outputs wait for the
    // delivery.
    EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Mailboxes), std::vector<int32_t>{kPropId});
    EXPECT_EQ(store.m_lStats, std::vector<std::string>{"mailboxesfilled +1"});
    EXPECT_TRUE(Contains(PostedOn(mailbox), kMailboxSoundUse));

    // With a delay of 90 ticks this stops after 88 frames, and the next four reach 92. The margin
    // of two on each side keeps the test independent of whether the tick of the press is counted.
    Frame(kMailboxDeliverTicks - 2);
    EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "not delivered yet";
    Frame(4);
    EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"done", "full"})) << "onuse, then onmailbox_completed";

    SaveAndReload();
    mailbox = Find<CObject_Special_Mailbox>(kPropId);
    ASSERT_TRUE(mailbox);
    EXPECT_TRUE(mailbox->IsUsed());
    EXPECT_EQ(mailbox->m_pBody, nullptr) << "a used mailbox has no body, so no prompt";
    ASSERT_TRUE(m_Level.m_pMapArea);
    EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_Mailboxes), std::vector<int32_t>{kPropId}) << "kept by the rebuild";
    EXPECT_EQ(m_Level.m_pMapArea->m_alDoneSets[MapDoneSet_Mailboxes], std::vector<int32_t>{kPropId})
      << "met delivered by the build";
  }
  g_pSystem = outside;
}

// ---------------------------------------------------------------------------
// Chest

TEST_F(SpecialsTest, TheChestsInputsShowHideAndUnlockIt)
{
  LoadLevel(Prop("special_trunk", "", "onopen"));
  auto* chest = Find<CObject_Special_Chest>(kPropId);
  ASSERT_TRUE(chest);
  ASSERT_TRUE(chest->CallInput("disable", 0, 0, nullptr, false));
  // "disable" both hides the chest and marks it collected, and "enable" has to undo both.
  EXPECT_TRUE(chest->m_uRuntimeFlags & kObjectFlagHidden);
  EXPECT_EQ(chest->m_uCollected, 1);
  ASSERT_TRUE(chest->CallInput("enable", 0, 0, nullptr, false));
  EXPECT_FALSE(chest->m_uRuntimeFlags & kObjectFlagHidden);
  EXPECT_EQ(chest->m_uCollected, 0);
  EXPECT_FALSE(chest->IsDisabled());

  // Locked: a press is refused, "unlock" opens it (without a package there
  // is no "open" marker, so no "onopen").
  chest->m_bLocked = true;
  chest->OnUsePress();
  EXPECT_EQ(chest->m_uCollected, 0);
  ASSERT_TRUE(chest->CallInput("unlock", 0, 0, nullptr, false));
  EXPECT_EQ(chest->m_uCollected, 1);
  EXPECT_TRUE(chest->IsDisabled());
  // Despite its name this holds the map progress count. A second "unlock" must leave it alone, or
  // one chest would count twice.
  const int32_t saves = GetGameState().m_SaveState.m_iMapProgressCounts;
  ASSERT_TRUE(chest->CallInput("unlock", 0, 0, nullptr, false));
  EXPECT_EQ(GetGameState().m_SaveState.m_iMapProgressCounts, saves) << "an opened chest does not open again";
}

// ---------------------------------------------------------------------------
// The art

TEST_F(SpecialsTest, ThePropsOurToolDrawsLoadAndHoldTheirNamedActions)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_specials_art");
  // Has to run before LoadLevel, so that the pictures are there when the objects look for them.
  ASSERT_TRUE(art.Run());
  // Without the flag the mailbox ignores the ball, and its hold would not change to "hold_nearby"
  // below.
  GetProgress().m_uMailFlag = 1;
  // The props stand 1000 px apart, so the ball put at x = 2000 later can only come near the
  // mailbox.
  LoadLevel(Prop("special_pinwheel", ",\"style\":\"fruit\"", "onactivate") +
            ",{\"type\":\"special_collectible_beacon\",\"id\":2,\"pos\":\"1000,0\"}"
            ",{\"type\":\"object_mailbox\",\"id\":3,\"pos\":\"2000,0\"}"
            ",{\"type\":\"object_mini_altar\",\"id\":4,\"pos\":\"3000,0\",\"style\":\"locked\",\"cost\":5}");
  auto* pinwheel = Find<CObject_Special_Pinwheel>(kPropId);
  auto* beacon = Find<CObject_Special_CollectibleBeacon>(2);
  auto* mailbox = Find<CObject_Special_Mailbox>(3);
  auto* altar = Find<CObject_Special_MiniAltar>(4);
  ASSERT_TRUE(pinwheel && beacon && mailbox && altar);
  ASSERT_TRUE(pinwheel->m_spFanImage && pinwheel->m_spStickImage);
  EXPECT_TRUE(pinwheel->m_spFanImage->IsCreated()) << "objects/fan_fruit";
  EXPECT_TRUE(pinwheel->m_spStickImage->IsCreated());
  EXPECT_EQ(HoldName(beacon->m_Anim), "hold_idle_off");
  EXPECT_EQ(HoldName(mailbox->m_Package), "hold_unused");
  EXPECT_EQ(HoldName(altar->m_Anim), "hold_locked");
  EXPECT_GE(altar->m_iGaugeAction, 0) << "the gauge action is there";

  GetItemList().Add(kCollectibleItem, 10);
  // No ball is in the level yet: OnUsePress needs the items but not the focus.
  beacon->OnUsePress();
  EXPECT_EQ(HoldName(beacon->m_Anim), "hold_idle_on");
  ASSERT_TRUE(altar->CallInput("unlock", 0, 0, nullptr, false));
  EXPECT_EQ(HoldName(altar->m_Anim), "unlocked_to_completed");
  AddBall(m_Level, CVector2{2000.0f, 0.0f});
  Frame(2);
  EXPECT_EQ(HoldName(mailbox->m_Package), "hold_nearby");

  // The level belongs to the fixture and outlives the local art scope, so its objects, and the
  // pictures they hold, are dropped first.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

// ---------------------------------------------------------------------------
// Visibility

// The tunnel, the shortcut, the mailbox and the altar are seen while the
// square of 128, 256, 256 and 384 px on each side of the position meets the
// view (strictly), and never past the view's category filter.
TEST_F(SpecialsTest, TheTunnelShortcutMailboxAndAltarAreSeenWithinTheirSquares)
{
  const struct
  {
    int32_t m_iKind;
    float m_fHalf;
  } kinds[] = {{kKindSpecialTunnel, 128.0f}, {kKindSpecialShortcut, 256.0f}, {kKindMailbox, 256.0f},
               {kKindFruitAltar, 384.0f}};
  for (const auto& k : kinds)
  {
    std::shared_ptr<CObject> object = CreateObjectById(k.m_iKind, &m_Level);
    ASSERT_TRUE(object) << k.m_iKind;
    // The position is off the origin and differs in x and y, so a missing offset or swapped axes
    // would fail.
    object->m_iX = 100;
    object->m_iY = 200;
    const float h = k.m_fHalf;
    // Each side is tried twice, with the view reaching half a pixel into the square and with it
    // just touching. For the tunnel the left side is at 100 - 128 = -28: a view that ends at -27.5
    // sees it and one that ends at -28 does not. These values are exact in a float, so the strict
    // comparison is reliable. The last view lies well inside the square, so only its empty mask
    // can hide the object.
    const struct
    {
      CFloatRect m_View;
      uint32_t m_uMask;
      bool m_bVisible;
    } cases[] = {
      {{-2000.0f, -2000.0f, 100.0f - h + 0.5f, 2000.0f}, 0xFFFFFFFFu, true},
      {{-2000.0f, -2000.0f, 100.0f - h, 2000.0f}, 0xFFFFFFFFu, false},
      {{100.0f + h - 0.5f, -2000.0f, 2000.0f, 2000.0f}, 0xFFFFFFFFu, true},
      {{100.0f + h, -2000.0f, 2000.0f, 2000.0f}, 0xFFFFFFFFu, false},
      {{-2000.0f, -2000.0f, 2000.0f, 200.0f - h + 0.5f}, 0xFFFFFFFFu, true},
      {{-2000.0f, -2000.0f, 2000.0f, 200.0f - h}, 0xFFFFFFFFu, false},
      {{-2000.0f, 200.0f + h - 0.5f, 2000.0f, 2000.0f}, 0xFFFFFFFFu, true},
      {{-2000.0f, 200.0f + h, 2000.0f, 2000.0f}, 0xFFFFFFFFu, false},
      {{90.0f, 190.0f, 110.0f, 210.0f}, 0u, false}, // the category filter
    };
    for (const auto& c : cases)
    {
      CDrawContext context;
      context.m_ViewRect = c.m_View;
      context.m_uCategoryMask = c.m_uMask;
      EXPECT_EQ(object->IsVisible(context), c.m_bVisible)
        << "kind " << k.m_iKind << " view " << c.m_View.left << "," << c.m_View.top << "," << c.m_View.right << ","
        << c.m_View.bottom;
    }
  }
}
