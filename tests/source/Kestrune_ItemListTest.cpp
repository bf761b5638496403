/*
 * Checks the player's item list end to end: gaining and losing items, the flags, ability mask and
 * wallet capacity that follow from them, the achievements reported, saving and loading, and the
 * on-screen notice. The tests share one fixture, which loads a specials level and puts a recording
 * object in place of the global system, so achievement reports end up as strings that can be
 * compared. The list and the progress record are global state, so tests assign a fresh one where
 * an earlier step would change the result. Notice tests pass frame numbers in by hand, and the
 * last one draws into an offscreen target and reads its pixels back.
 */
#include "Kestrune_ItemList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "CompositeTestUtil.h"
#include "Kestrune_ItemNotice.h"
#include "Objects/SpecialsTestFixture.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"
#include "Vantro/RenderDef.h"
#include "Vantro/System.h"

namespace
{
// The platform's achievement entry, writing down what reaches it.
class CAchievementLog : public CSystemBase
{
public:
  // Stores each report as one line, so wallet two of ten under achievement 29 becomes "29 wallet
  // 2/10". The name goes straight into a string concatenation and must not be null.
  void SetAchievementProgress(int achievement, const char* name, int value, int target) override
  {
    m_lCalls.push_back(std::to_string(achievement) + " " + name + " " + std::to_string(value) + "/" +
                       std::to_string(target));
  }
  std::vector<std::string> m_lCalls;
};

// The specials fixture level as the active level, the achievements recorded
// and the progress record fresh.
class ItemListTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    // The base fixture is set up first and torn down last, so the system swap lies wholly inside
    // its lifetime.
    SetUpSpecials({kItemNoticeSound});
    GetProgress() = CProgressRecord();
    // The old pointer is kept because g_pSystem is global and outlives this fixture.
    m_pPreviousSystem = g_pSystem;
    g_pSystem = &m_Achievements;
  }
  void TearDown() override
  {
    // Must happen before the fixture is destroyed: m_Achievements is a member, and the global
    // would otherwise point at a dead object in the next test.
    g_pSystem = m_pPreviousSystem;
    GetProgress() = CProgressRecord();
    SpecialsTestBase::TearDown();
  }

  static CItemList& Items() { return GetItemList(); }

  // The log written while the call ran.
  template <typename F> static std::string LogOf(F call)
  {
    // The mark separates this call's output from earlier log text. The search runs backwards, so
    // the newest mark wins when LogOf is used more than once. Should the mark be absent from the
    // tail, rfind gives npos and substr throws out_of_range.
    LogPrintF("-- item list test mark --", true);
    call();
    const std::string tail = LogTail();
    return tail.substr(tail.rfind("-- item list test mark --"));
  }

  // The save record "_global" written from the running game.
  static rapidjson::Document WriteRecord()
  {
    rapidjson::Document out;
    // A new Document holds null, and members can only be added to an object.
    out.SetObject();
    CSerializer writer;
    writer.m_iMode = CSerializer::Mode_WriteJson;
    writer.m_pTargetObject = &GetGameState().m_SaveState;
    writer.m_pJsonValue = &out;
    // The values must come from the document's own allocator, because it moves out together with
    // the document on return and keeps their memory alive for the caller.
    writer.m_pJsonAllocator = &out.GetAllocator();
    GetGameState().m_SaveState.SerializeProgressRecord(writer);
    return out;
  }
  static void ReadRecord(const std::string& text)
  {
    rapidjson::Document in;
    // A fatal assertion needs a function returning void, and it leaves only this helper: after bad
    // JSON the calling test carries on with the list unchanged.
    ASSERT_TRUE(JsonParseText(in, text.data(), text.size())) << text;
    CSerializer reader;
    reader.m_iMode = CSerializer::Mode_ReadJson;
    reader.m_pTargetObject = &GetGameState().m_SaveState;
    reader.m_pJsonValue = &in;
    GetGameState().m_SaveState.SerializeProgressRecord(reader);
  }

  CAchievementLog m_Achievements;
  CSystemBase* m_pPreviousSystem = nullptr;
};

// The literals join into one comma-separated run of objects without enclosing brackets, so the
// last has no trailing comma. Handlers 30 and 31 answer the dive with different inputs, which
// shows in the recorded list which of them fired; 32 waits for the hook and must stay silent.
const std::string kTwoHandlers = R"({"type":"logic_ability_handler","id":30,"pos":"0,0","impulse0":"onunlock_dive,done,99"},)"
                                 R"({"type":"logic_ability_handler","id":31,"pos":"40,0","impulse0":"onunlock_dive,full,99"},)"
                                 R"({"type":"logic_ability_handler","id":32,"pos":"80,0","impulse0":"onunlock_hook,done,99"})";
} // namespace

TEST_F(ItemListTest, TheFirstAbilityFiresOnUnlockOnEveryHandlerOfTheActiveLevelAndTheSecondOnlyCounts)
{
  LoadLevel(kTwoHandlers);
  Items().Add("abilities/dive");
  Frame();
  EXPECT_EQ(m_Recorder->m_lInputs, (SpecialsInputs{"done", "full"})) << "both dive handlers, not the hook's";
  EXPECT_EQ(GetAbilityMask(), 1u << 5);

  // Emptied so that whatever the second gain sends would stand alone in the list.
  m_Recorder->m_lInputs.clear();
  Items().Add("abilities/dive");
  Frame();
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  ASSERT_TRUE(Items().Find("abilities/dive"));
  EXPECT_EQ(Items().Find("abilities/dive")->m_iCount, 2);
  EXPECT_EQ(Items().Find("abilities/dive")->m_sImage, "items/abilities/dive");

  // A level that is not the active one hears nothing.
  Items() = CItemList();
  // The list was reset just above, so this is a first gain again and silence can only come from
  // the level's state. The state is put back before Frame(), so an input that was merely held up
  // would still reach the recorder.
  m_Level.m_iActivityState = kLevelCurrent - 1;
  Items().Add("abilities/dive");
  m_Level.m_iActivityState = kLevelCurrent;
  Frame();
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  EXPECT_EQ(GetAbilityMask(), 1u << 5) << "still gained";
}

// Each item shows the picture of its name; one without a name has none of
// its own and shows the game's placeholder, also when read from a save.
TEST_F(ItemListTest, AnItemWithoutANameShowsThePlaceholderPicture)
{
  const struct
  {
    const char* m_pName;
    std::string m_sImage;
  } rows[] = {{"", kPlaceholderItemImage}, {"bell", "items/bell"}, {"powerups/skvader_1", "items/powerups/skvader_1"}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    Items() = CItemList();
    Items().Add(row.m_pName);
    ASSERT_TRUE(Items().Find(row.m_pName));
    EXPECT_EQ(Items().Find(row.m_pName)->m_sImage, row.m_sImage);
    // Building an entry directly with a count of 2 must give the same picture as Add, so for these
    // names the count plays no part.
    EXPECT_EQ(MakeItemEntry(row.m_pName, 2).m_sImage, row.m_sImage);
  }
}

// Each wallet adds 50 to a base of 100: the first gives 150, the tenth 600. The picture switches
// at the tenth, and each of the first ten gains sends one progress report.
TEST_F(ItemListTest, TheTenthWalletChangesItsPictureAndReportsTheAchievementAndEachRaisesTheCapacity)
{
  EXPECT_EQ(GetWalletCapacity(), 100);
  for (int32_t i = 1; i <= 10; ++i)
  {
    Items().Add("wallet");
    EXPECT_EQ(Items().m_iWalletCount, i);
    EXPECT_EQ(GetWalletCapacity(), 100 + 50 * i);
    EXPECT_EQ(Items().Find("wallet")->m_sImage, i < 10 ? "items/wallet" : "items/wallet_max_upgrade") << i;
  }
  ASSERT_EQ(m_Achievements.m_lCalls.size(), 10u);
  EXPECT_EQ(m_Achievements.m_lCalls[1], "29 wallet 2/10");
  EXPECT_EQ(m_Achievements.m_lCalls[9], "29 wallet 10/10");
  EXPECT_TRUE(GetProgress().m_uAchievementsAwarded & (1u << kAchievementWallet));
  // The eleventh wallet sends no report, since the achievement's bit is already set in the
  // progress record.
  Items().Add("wallet");
  EXPECT_EQ(m_Achievements.m_lCalls.size(), 10u) << "awarded once";

  // A restored wallet of ten keeps its upgrade's picture; other items get theirs.
  Items().Find("wallet")->m_sImage.clear();
  // Both pictures are spoiled on purpose, one emptied and one wrong, to prove that the rebuild
  // derives them from name and count instead of keeping what is there. The wallet stands at 11 by
  // now, so the upgrade picture must hold above ten as well.
  Items().m_lItems.push_back(MakeItemEntry("bell", 1));
  Items().m_lItems.back().m_sImage = "elsewhere";
  Items().RebuildAfterRestore();
  EXPECT_EQ(Items().Find("wallet")->m_sImage, "items/wallet_max_upgrade");
  EXPECT_EQ(Items().Find("bell")->m_sImage, "items/bell");
}

// The award needs every bit of kAbilityMaskAll and the default game mode. The first row has seven
// items too, but slug_vaccum and dive do not fill the bits that slug_upgrade and dive_speed do.
TEST_F(ItemListTest, AbilitiesAllIsAwardedOnlyForTheCoreAbilitiesInTheDefaultMode)
{
  const char* const kWithoutUpgrades[] = {"abilities/map",  "abilities/partyhorn", "abilities/slug_vaccum",
                                          "abilities/kickback", "abilities/dive",  "abilities/hook",
                                          "abilities/speed"};
  const char* const kCore[] = {"abilities/map",      "abilities/partyhorn", "abilities/slug_upgrade",
                               "abilities/kickback", "abilities/dive_speed", "abilities/hook",
                               "abilities/speed"};
  struct Row
  {
    const char* m_pName;
    const char* const* m_ppItems;
    int32_t m_iGameMode;
    bool m_bAwarded;
  } const rows[] = {
    {"slug_vaccum and dive without their upgrades", kWithoutUpgrades, kGameModeDefault, false},
    {"the core abilities", kCore, kGameModeDefault, true},
    {"the core abilities in the demo", kCore, kGameModeDemo, false},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    Items() = CItemList();
    // Without a fresh record the bit awarded in the second row would still be set in the third and
    // spoil its check.
    GetProgress() = CProgressRecord();
    g_GameServices.m_iGameMode = row.m_iGameMode;
    m_Achievements.m_lCalls.clear();
    for (int i = 0; i < 7; ++i)
      Items().Add(row.m_ppItems[i]);
    // Compares array addresses, so it is true for both rows that use kCore: in the demo the mask
    // is full and only the award is held back.
    EXPECT_EQ((Items().m_uAbilityMask & kAbilityMaskAll) == kAbilityMaskAll, row.m_ppItems == kCore);
    EXPECT_EQ(m_Achievements.m_lCalls, row.m_bAwarded ? std::vector<std::string>{"31 abilities_all 1/1"} : std::vector<std::string>{});
    EXPECT_EQ((GetProgress().m_uAchievementsAwarded >> kAchievementAbilitiesAll) & 1u, row.m_bAwarded ? 1u : 0u);
  }
  // Back in the default mode the next change awards it, and only once.
  g_GameServices.m_iGameMode = kGameModeDefault;
  // Relies on the demo row being last: its full mask is still in the list and nothing has been
  // awarded. The bell is no ability, so any gain evaluates the award again, and the second bell
  // finds it already given.
  Items().Add("bell");
  Items().Add("bell");
  EXPECT_EQ(m_Achievements.m_lCalls, std::vector<std::string>{"31 abilities_all 1/1"});
}

TEST_F(ItemListTest, TheFlagsWalletAndSkvaderLevelFollowTheNames)
{
  for (const char* name : {"abilities/speed", "tracker_jungle", "tracker_springs", "tracker_caves", "tracker_peak",
                           "tracker_scarabs", "treasure_map", "abilities/mailbag", "powerups/skvader_1"})
    Items().Add(name);
  // A reference, not a copy, so the later checks see the changes made by Add and Remove.
  const CItemList& items = Items();
  EXPECT_TRUE(items.m_bHasSpeed && items.m_bHasJungleTracker && items.m_bHasSpringsTracker && items.m_bHasCavesTracker &&
              items.m_bHasPeakTracker && items.m_bHasScarabTracker && items.m_bHasTreasureMap && items.m_bHasMailbag);
  EXPECT_FALSE(items.m_bHasKickback);
  EXPECT_EQ(items.m_iSkvaderLevel, 1);
  Items().Add("powerups/skvader_2");
  EXPECT_EQ(items.m_iSkvaderLevel, 2);
  EXPECT_EQ(items.m_uAbilityMask, 1u << 8) << "speed is the only ability row among them";
  // Speed was gained once, so this removal takes its last copy, and both the flag and bit 8 go
  // with it.
  Items().Remove("abilities/speed");
  EXPECT_FALSE(items.m_bHasSpeed);
  EXPECT_EQ(items.m_uAbilityMask, 0u);
}

// Switching an ability on adds its item only if it is missing, while switching it off takes away
// one copy. With a count of 2, "Hook" off leaves 1 and the ability is still owned.
TEST_F(ItemListTest, AbilitiesAreSetByNameWithoutRegardToCaseAndAnUnknownNameIsReportedOnce)
{
  Items().SetAbilityByName("HOOK", true);
  Items().SetAbilityByName("hook", true);
  ASSERT_TRUE(Items().Find("abilities/hook"));
  EXPECT_EQ(Items().Find("abilities/hook")->m_iCount, 1) << "only added when not owned";
  Items().SetAbilityByName("powerup", true);
  // Bit 7 is the hook and bit 11 comes from "powerup", which also accounts for the second entry in
  // the list size checked at the end.
  EXPECT_EQ(GetAbilityMask(), (1u << 7) | (1u << 11));
  Items().Find("abilities/hook")->m_iCount = 2;
  Items().SetAbilityByName("Hook", false);
  EXPECT_EQ(Items().Find("abilities/hook")->m_iCount, 1) << "one taken away";

  const std::string log = LogOf([] { Items().SetAbilityByName("fly", true); });
  EXPECT_EQ(CountOccurrences(log, "Scripterror: Unknown ability fly"), 1) << log;
  EXPECT_EQ(Items().m_lItems.size(), 2u) << "nothing changed";
}

// m_iNoticeItem is an index into m_lItems, so it has to follow when entries move. With bell, key
// and honeycomb it is 2; removing bell shifts honeycomb to 1, and the index drops with it while
// the start frame stays at 100.
TEST_F(ItemListTest, RemovingTheNoticedItemEndsTheNoticeAndRemovingOneBeforeItKeepsItsItem)
{
  for (const char* name : {"bell", "key", "honeycomb"})
    Items().Add(name);
  Items().m_iNoticeStart = 100;
  EXPECT_EQ(Items().m_iNoticeItem, 2);
  Items().Remove("bell");
  EXPECT_EQ(Items().m_iNoticeItem, 1);
  EXPECT_EQ(Items().m_lItems[static_cast<size_t>(Items().m_iNoticeItem)].m_sName, "honeycomb");
  EXPECT_EQ(Items().m_iNoticeStart, 100);
  Items().m_bNoticeAlert = true;
  // Removing an item that is not owned returns false and leaves list and notice timing alone, but
  // still clears the alert.
  EXPECT_FALSE(Items().Remove("ghost"));
  EXPECT_FALSE(Items().m_bNoticeAlert) << "only the alert changes";
  EXPECT_EQ(Items().m_lItems.size(), 2u);
  Items().Remove("honeycomb");
  // A start frame of 0 means that no notice is running.
  EXPECT_EQ(Items().m_iNoticeStart, 0) << "the notice ends";
  EXPECT_FALSE(Items().IsNoticeVisible(150));
}

TEST_F(ItemListTest, ItemsRoundTripThroughTheSaveRecordWithACountOfOneLeftOut)
{
  Items().Add("bell");
  Items().Add("key");
  Items().Add("key");
  Items().Find("key")->m_sDescKey = "desc_key";
  for (int i = 0; i < 10; ++i)
    Items().Add("wallet");
  const rapidjson::Document record = WriteRecord();
  std::string text = JsonToString(record["items"]);
  // Blanks and line breaks are stripped so the comparison does not depend on how the JSON is laid
  // out. The stripped text is then used as the input for reading.
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
  EXPECT_EQ(text, R"([{"item":"bell"},{"item":"key","count":2,"desc":"desc_key"},{"item":"wallet","count":10}])");

  Items() = CItemList();
  ReadRecord(R"({"items":)" + text + "}");
  ASSERT_EQ(Items().m_lItems.size(), 3u);
  EXPECT_EQ(Items().m_lItems[0].m_sName, "bell");
  EXPECT_EQ(Items().m_lItems[0].m_iCount, 1);
  EXPECT_EQ(Items().m_lItems[1].m_iCount, 2);
  EXPECT_EQ(Items().m_lItems[1].m_sDescKey, "desc_key");
  EXPECT_EQ(Items().m_lItems[2].m_sImage, "items/wallet_max_upgrade") << "the wallet rule on reading";

  struct Row
  {
    const char* m_pRecord;
    // Reading replaces the list. The first row starts with three entries from the round trip and
    // must end with none; an "items" member that is not an array also gives none.
    size_t m_iItems;
  } const rows[] = {{"{}", 0}, {R"({"items":{"item":"bell"}})", 0}, {R"({"items":[{"count":3}, 7]})", 2}};
  for (const Row& row : rows)
  {
    ReadRecord(row.m_pRecord);
    EXPECT_EQ(Items().m_lItems.size(), row.m_iItems) << row.m_pRecord;
  }
  // The list still holds the last row's result, an entry without a name but with count 3, then the
  // one made from the bare 7.
  EXPECT_EQ(Items().m_lItems[0].m_iCount, 3);
  EXPECT_EQ(Items().m_lItems[1].m_iCount, 1) << "an element that is no object reads the defaults";

  Items() = CItemList();
  EXPECT_FALSE(WriteRecord().HasMember("items")) << "an empty list writes no member";
}

TEST_F(ItemListTest, TheBinaryFormRoundTripsAndACountTheBytesCannotHoldIsRefused)
{
  Items().Add("bell");
  Items().Add("key");
  Items().Find("key")->m_sDescKey = "d";
  CByteStream out;
  CSerializer writer;
  writer.m_iMode = CSerializer::Mode_WriteBinary;
  writer.m_pStream = &out;
  SerializeItems(writer, Items());
  // Copied into a string so the bytes can be altered and cut short for the failing cases.
  const std::string bytes(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Cursor()));

  const auto read = [](const std::string& input) {
    CByteStream in(input.data(), static_cast<int>(input.size()));
    CSerializer reader;
    reader.m_iMode = CSerializer::Mode_ReadBinary;
    reader.m_pStream = &in;
    // A leftover entry goes in before each read, so an empty or exact list afterwards proves that
    // reading discards the old contents, even when it fails.
    Items().Add("stale");
    SerializeItems(reader, Items());
    return in.ReadFailed();
  };
  EXPECT_FALSE(read(bytes));
  ASSERT_EQ(Items().m_lItems.size(), 2u);
  EXPECT_EQ(Items().m_lItems[1].m_sName, "key");
  EXPECT_EQ(Items().m_lItems[1].m_sDescKey, "d");

  std::string huge = bytes;
  const int32_t count = 0x7FFFFFFF;
  // The entry count is the stream's first four bytes. Claiming 0x7FFFFFFF entries with only two
  // behind it must fail the read and leave the list empty.
  huge.replace(0, 4, reinterpret_cast<const char*>(&count), 4);
  EXPECT_TRUE(read(huge));
  EXPECT_TRUE(Items().m_lItems.empty());
  read(bytes.substr(0, 3));
  EXPECT_TRUE(Items().m_lItems.empty()) << "fewer than 4 bytes";
}

// Fading in adds 255 / 30 = 8.5 per frame, so frame 29 gives 246.5 and frame 30 the full 255.
// Fading out takes the last 15 frames at 17 each: frame 466 gives (480 - 466) * 17 = 238 and frame
// 479 gives 17. Frames before the start, such as -5, show nothing.
TEST_F(ItemListTest, TheNoticeFadesInHoldsAndFadesOutOver480Frames)
{
  Items().m_iNoticeStart = 1000;
  struct Row
  {
    int32_t m_iElapsed;
    float m_fOpacity; // 0: not visible
  } const rows[] = {{0, 0.0f},    {1, 8.5f},     {29, 246.5f},  {30, 255.0f}, {465, 255.0f},
                    {466, 238.0f}, {479, 17.0f}, {480, 0.0f},   {-5, 0.0f}};
  for (const Row& row : rows)
  {
    EXPECT_EQ(Items().IsNoticeVisible(1000 + row.m_iElapsed), row.m_fOpacity > 0.0f) << row.m_iElapsed;
    EXPECT_FLOAT_EQ(Items().GetNoticeOpacity(1000 + row.m_iElapsed), row.m_fOpacity) << row.m_iElapsed;
  }
  Items().m_iNoticeStart = 0;
  EXPECT_FALSE(Items().IsNoticeVisible(100));
}

TEST_F(ItemListTest, TheNoticeLaysOutInTheCornerAndItsIconFliesInFromWhereTheItemWasGained)
{
  Items().Add("bell");
  Items().m_iNoticeStart = 1000;
  Items().StartNoticeFlight(CVector2{500.0f, 300.0f}, 1040);
  const CVector3 view{100.0f, 50.0f, 0.5f};
  // Frame 1100 is 60 frames after the flight began, so the icon is at rest. The corner lies 110 in
  // from the right and top at a height of 1080: 1920 - 110 = 1810. With 1.0 as the last argument
  // the icon is about 57.1 wide, with 2.0 it heads for the full 80.
  CItemNoticeLayout at = LayOutItemNotice(Items(), 1920.0f, 1080.0f, 1100, 0, view, 1.0f);
  ASSERT_TRUE(at.m_bVisible);
  EXPECT_EQ(at.m_uColour, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(at.m_Corner.x, 1810.0f);
  EXPECT_FLOAT_EQ(at.m_Corner.y, 110.0f);
  EXPECT_FLOAT_EQ(at.m_ButtonHint.x, 1770.0f);
  EXPECT_FLOAT_EQ(at.m_ButtonHint.y, 150.0f);
  EXPECT_FLOAT_EQ(at.m_IconCentre.y, 115.0f);
  EXPECT_NEAR(at.m_fIconWidth, 80.0f * 0.71428573f, 1e-3f) << "a square icon is narrowed";
  EXPECT_FALSE(at.m_bFlying);

  // Half way through the flight (f = 15: smoothstep 0.5) and at its start.
  at = LayOutItemNotice(Items(), 1920.0f, 1080.0f, 1055, 0, view, 2.0f);
  EXPECT_TRUE(at.m_bFlying);
  EXPECT_EQ(at.m_uIconColour, 0xFFFFFFFFu);
  // The gain position is scaled by the view's third value and then shifted by the first two: 500 *
  // 0.5 - 100 = 150 and 300 * 0.5 - 50 = 100. Half way to the resting place that makes x 980 and y
  // 107.5, while the width grows from 30 to 80 and stands at 55.
  EXPECT_FLOAT_EQ(at.m_IconCentre.x, (150.0f + 1810.0f) / 2.0f);
  EXPECT_FLOAT_EQ(at.m_IconCentre.y, (100.0f + 115.0f) / 2.0f);
  EXPECT_FLOAT_EQ(at.m_fIconWidth, (30.0f + 80.0f) / 2.0f);
  at = LayOutItemNotice(Items(), 1920.0f, 1080.0f, 1040, 0, view, 2.0f);
  EXPECT_FLOAT_EQ(at.m_IconCentre.x, 150.0f);
  EXPECT_FLOAT_EQ(at.m_fIconWidth, 30.0f);

  // Half height halves the layout; the alert mark pulses beside the icon.
  Items().m_bNoticeAlert = true;
  at = LayOutItemNotice(Items(), 960.0f, 540.0f, 1010, 15, view, 2.0f);
  // Ten frames in, the opacity is 10 * 8.5 = 85, carried in the colour's top byte.
  EXPECT_EQ(at.m_uColour >> 24, 85u) << "fading in";
  EXPECT_FLOAT_EQ(at.m_Corner.x, 905.0f);
  EXPECT_FLOAT_EQ(at.m_Corner.y, 55.0f);
  ASSERT_TRUE(at.m_bAlert);
  EXPECT_FLOAT_EQ(at.m_fAlertWidth, 47.25f * 0.5f);
  // The tilt swings by at most 0.1 radians over a period of 103, driven by the 15 passed as the
  // fifth argument and not by the notice's frame: about 0.079 here. The mark's centre is offset by
  // its rotated half width, which puts x near 863.1.
  const float tilt = 0.1f * std::sin(6.28318530718f * 15.0f / 103.0f);
  EXPECT_FLOAT_EQ(at.m_fAlertAngle, tilt);
  EXPECT_NEAR(at.m_AlertCentre.x, 905.0f - 30.0f - 0.5f * 23.625f * std::cos(tilt) - 0.0625f * 23.625f * std::sin(tilt), 1e-3f);
}

TEST_F(ItemListTest, TheNoticeDrawsTheGainedItemInTheCornerAndSoundsWhenTheIconLands)
{
  CTestWorkingDir dir;
  ASSERT_TRUE(TestRendererUp());
  RenderLock lock;
  Items().Add("bell");
  // A flat red picture makes the colour expected at the icon's centre known in advance.
  Items().m_lItems[0].m_spImage = MakeFlatImage(16, 16, 0xFFFF0000u);
  // The start must not be 0, which would count as no notice.
  const int32_t start = g_GameServices.m_iFrameNumber = 5000;
  Items().RestartNotice(start);
  ASSERT_EQ(Items().m_iNoticeStart, start);
  Items().StartNoticeFlight(CVector2{0.0f, 0.0f}, start);
  AK::SoundEngine::RegisterGameObj(1, "global");
  CImageD3D target;
  MakeTarget(target, 320, 180);
  std::vector<CImageD3D*> scratch;
  std::vector<int32_t> soundFrames;
  for (int32_t f = 0; f <= 40; ++f)
  {
    // Cleared on each pass, so Posted(1) holds only this frame's sounds and the frame offset
    // recorded below is exact. The single entry expected afterwards, 20, also proves that the
    // sound is not repeated.
    ClearPosted();
    g_GameServices.m_iFrameNumber = start + f;
    PushRenderTarget(&target);
    // Wiping the target before each draw means the pixels read after the loop show frame 40 alone,
    // without traces of the flight.
    ClearRenderTarget(0);
    Items().DrawNotice(scratch);
    PopRenderTarget();
    for (uint32_t id : Posted(1))
      if (id == kItemNoticeSound)
        soundFrames.push_back(f);
  }
  EXPECT_EQ(soundFrames, std::vector<int32_t>{20});
  // Landed: centred at (320 - 18, 18 + 1), 80 / 6 pixels wide.
  const std::vector<uint32_t> pixels = ReadPixels(target);
  // Pixels are indexed as row * 320 + column, so this is column 302 in row 19. The margin of 110
  // shrinks by 180 / 1080 to about 18.3, and the mask drops the alpha byte. Column 290 lies 12
  // pixels to the left, outside the icon, and must still be clear.
  EXPECT_EQ(pixels[19 * 320 + 302] & 0x00FFFFFFu, 0xFF0000u);
  EXPECT_EQ(pixels[19 * 320 + 290], 0u);
  EXPECT_EQ(pixels[100 * 320 + 160], 0u);
  ReleaseScratchImages(scratch);
  // The frame number is global, so it is reset for the tests that follow.
  g_GameServices.m_iFrameNumber = 0;
}
