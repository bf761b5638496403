/*
 * Doors and pots are loaded from short JSON texts into a test level, driven by inputs or by a
 * rolling ball, and judged after an exact number of ticks. Their outputs go to object 99, the
 * fixture's recorder, so a test reads what fired from its list; posted sounds are read per object
 * and cleared between phases. A reload replaces the objects, so a test looks its door or pot up
 * again afterwards instead of keeping the old pointer.
 */
#include "Objects/Kestrune_ObjectDoor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SpecialsTestFixture.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_ObjectSpinner.h"

namespace
{
constexpr int32_t kDoorId = 1;
constexpr int32_t kPotId = 2;

bool Contains(const std::vector<uint32_t>& list, uint32_t id) { return std::find(list.begin(), list.end(), id) != list.end(); }

// An upright door at the origin (angle 0: its blocking face looks to -x).
std::string Door(const std::string& extra)
{
  // The extra keys are appended after the last fixed one, so a non-empty text has to start with
  // its own comma.
  return "{\"type\":\"door\",\"id\":1,\"pos\":\"0,0\",\"impulse0\":\"onfull,full,99\"" + extra + "}";
}

std::string Pot(const std::string& extra)
{
  return "{\"type\":\"object_pot\",\"id\":2,\"pos\":\"0,0\",\"size\":\"32,48\",\"impulse0\":\"onbreak,done,99\"" +
         extra + "}";
}

class DoorTest : public SpecialsTestBase
{
protected:
  void SetUp() override
  {
    SetUpSpecials({kDoorSoundRuneLands, kDoorSoundOpen, kDoorSoundClose});
    g_GameServices.m_fDebugGravity = 0.0f;
  }

  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; a caller
  // therefore asserts the returned pointer before using it.
  CObject_Door* LoadDoor(const std::string& extra)
  {
    LoadLevel(Door(extra));
    CObject_Door* door = Find<CObject_Door>(kDoorId);
    EXPECT_TRUE(door);
    return door;
  }

  // The ball's x after it rolled at the door from the side for the frames.
  float RollAtDoor(CObject_Ball* ball, float fromX, float speed, int frames)
  {
    // Arguments are in pixels and pixels per second, while Box2D works in metres, hence the
    // conversion on return. At 60 ticks a second, 600 px/s for 30 frames is 300 px: from -120 an
    // unhindered ball would end near 180.
    PlaceBall(ball, CVector2{fromX, 0.0f}, CVector2{speed, 0.0f});
    Frame(frames);
    return ball->m_pBody->GetPosition().x * kPixelsPerMetre;
  }
};
} // namespace

TEST_F(DoorTest, TheThirdRuneFillsTheDoorWhichOpensWhenItLandsAndAFourthInBetweenIsIgnored)
{
  CObject_Door* door = LoadDoor(",\"max_runes\":3");
  ASSERT_TRUE(door);
  EXPECT_FALSE(door->m_uOpen);
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(door->CallInput("send_rune", 0, 0, m_Recorder.get(), true));
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  ASSERT_TRUE(door->CallInput("send_rune", 0, 0, m_Recorder.get(), true));
  EXPECT_EQ(door->m_iRunes, 3);
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"full"}) << "onfull as the last rune leaves";
  // The fourth rune comes 10 ticks after the third. The door still opens 45 ticks after the third,
  // 10 + 34 + 1, so the ignored rune does not start the wait again.
  Frame(10);
  ASSERT_TRUE(door->CallInput("send_rune", 0, 0, m_Recorder.get(), true));
  EXPECT_EQ(door->m_iRunes, 3) << "a fourth rune is ignored";
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 1u);
  ClearPosted();
  Frame(34);
  EXPECT_FALSE(door->m_uOpen) << "44 ticks after the last send";
  Frame();
  EXPECT_TRUE(door->m_uOpen) << "the rune lands 45 ticks after it was sent";
  EXPECT_EQ(door->m_iRunes, 0);
  const std::vector<uint32_t> posted = PostedOn(door);
  EXPECT_TRUE(Contains(posted, kDoorSoundOpen));
  EXPECT_TRUE(Contains(posted, kDoorSoundRuneLands));
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 1u) << "onfull fired once";
}

// A rune spinner wired to the door's old input name "add_mana" sends it runes.
TEST_F(DoorTest, ASpinnersRuneReachesTheDoorThroughTheOldInputName)
{
  LoadLevel(Door(",\"max_runes\":2") +
            ",{\"type\":\"spinner\",\"id\":3,\"pos\":\"0,300\",\"size\":\"120,8\",\"spinner_style\":\"mana\","
            "\"impulse0\":\"ontrigger_rune,add_mana,1\"}");
  // As a level's load does.
  m_Level.ValidateImpulses();
  CObject_Door* door = Find<CObject_Door>(kDoorId);
  auto* spinner = dynamic_cast<CObject_Spinner*>(m_Level.FindById(3, true));
  ASSERT_TRUE(door);
  ASSERT_TRUE(spinner);
  // The crossing is reported directly, without a ball or a physics step. The rune counts as soon
  // as it is sent, not when it lands.
  spinner->OnBallCrossed(b2Vec2(0.0f, -14.0f));
  EXPECT_EQ(door->m_iRunes, 1);
}

TEST_F(DoorTest, AClosedDoorBlocksFromItsMinusXFaceOnlyAndAnOpenDoorLetsThroughAtOnce)
{
  CObject_Door* door = LoadDoor("");
  ASSERT_TRUE(door);
  CObject_Ball* ball = AddBall(m_Level, CVector2{-200.0f, 0.0f});
  const float radius = ball->GetRadius();
  // From the -x side it bounces off the face at x = -24.
  EXPECT_LT(RollAtDoor(ball, -120.0f, 600.0f, 30), -24.0f - radius + 2.0f);
  // From the +x side it rolls through.
  EXPECT_LT(RollAtDoor(ball, 120.0f, -600.0f, 30), -120.0f);

  // Pressed against the face, then opened: the very next step moves it on.
  PlaceBall(ball, CVector2{-24.0f - radius - 1.0f, 0.0f}, CVector2{300.0f, 0.0f});
  // The contact takes the ball's speed away, so it is given back after every frame. The last pass
  // leaves it at 3 m/s, or 5 px a tick, which is why one frame after opening must gain more than 4
  // px.
  for (int i = 0; i < 10; ++i)
  {
    Frame();
    ball->m_pBody->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
  }
  const float pressed = ball->m_pBody->GetPosition().x * kPixelsPerMetre;
  EXPECT_LT(pressed, -24.0f - radius + 2.0f);
  ASSERT_TRUE(door->CallInput("open", 0, 0, nullptr, true));
  EXPECT_TRUE(door->m_uOpen);
  Frame();
  EXPECT_GT(ball->m_pBody->GetPosition().x * kPixelsPerMetre, pressed + 4.0f);
  Frame(40);
  EXPECT_GT(ball->m_pBody->GetPosition().x * kPixelsPerMetre, 60.0f);

  // Closed again it blocks from -x.
  ASSERT_TRUE(door->CallInput("close", 0, 0, nullptr, true));
  EXPECT_LT(RollAtDoor(ball, -120.0f, 600.0f, 30), -24.0f - radius + 2.0f);
}

// A body of no object touching the door is none of the balls whose contacts
// the level releases: only the door's own refiltering lets it through.
TEST_F(DoorTest, OpeningLetsThroughABodyAlreadyPressedAgainstTheDoor)
{
  CObject_Door* door = LoadDoor("");
  ASSERT_TRUE(door);
  CBox2DParams params;
  params.m_iBodyType = b2_dynamicBody;
  params.m_fDensity = 1.0f;
  // The right edge starts at -45 + 20 = -25, one pixel short of the face at -24. Held there, the
  // centre stays near -44, so the limit of -42 leaves 2 px of slack.
  b2Body* prop = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{-45.0f, 0.0f}, 20.0f, params);
  ASSERT_TRUE(prop);
  for (int i = 0; i < 10; ++i)
  {
    prop->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
    Frame();
  }
  const float pressed = prop->GetPosition().x * kPixelsPerMetre;
  EXPECT_LT(pressed, -42.0f) << "blocked while closed";
  ASSERT_TRUE(door->CallInput("open", 0, 0, nullptr, true));
  // Box2D needs both masks to agree, so a zero mask on the door's side ends the collision. The
  // filter belongs to the fixture and not to the body, hence the walk over the whole list.
  for (b2Fixture* fixture = door->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0);
  prop->SetLinearVelocity(b2Vec2(3.0f, 0.0f));
  Frame();
  EXPECT_GT(prop->GetPosition().x * kPixelsPerMetre, pressed + 4.0f);
  ASSERT_TRUE(door->CallInput("close", 0, 0, nullptr, true));
  for (b2Fixture* fixture = door->m_pBody->GetFixtureList(); fixture; fixture = fixture->GetNext())
    EXPECT_EQ(fixture->GetFilterData().maskBits, 0x6C03);
}

TEST_F(DoorTest, WithoutOpenOnFullAFullDoorStaysClosedUntilOpened)
{
  CObject_Door* door = LoadDoor(",\"open_on_full\":0,\"max_runes\":2");
  ASSERT_TRUE(door);
  ASSERT_TRUE(door->CallInput("send_rune", 0, 0, nullptr, true));
  ASSERT_TRUE(door->CallInput("send_rune", 0, 0, nullptr, true));
  // 60 ticks are well past the 45 that a rune needs to land, so a door still closed here is
  // waiting for its input and not for the rune.
  Frame(60);
  EXPECT_FALSE(door->m_uOpen);
  EXPECT_EQ(door->m_Fill.GetValue(GetGameState().m_iTickCounter), kDoorFillFull);
  EXPECT_TRUE(door->m_FillLine.m_bStop) << "the fill line stops emitting once full";
  ClearPosted();
  ASSERT_TRUE(door->CallInput("open", 0, 0, nullptr, true));
  EXPECT_TRUE(door->m_uOpen);
  EXPECT_EQ(PostedOn(door), std::vector<uint32_t>{kDoorSoundOpen});
  // "open" again only clears the rune count; "close" empties the fill.
  ClearPosted();
  ASSERT_TRUE(door->CallInput("open", 0, 0, nullptr, true));
  EXPECT_TRUE(PostedOn(door).empty());
  ASSERT_TRUE(door->CallInput("close", 0, 0, nullptr, true));
  EXPECT_EQ(PostedOn(door), std::vector<uint32_t>{kDoorSoundClose});
  // Read on the same tick as the input: the fill drops to zero at once instead of draining over
  // time.
  EXPECT_EQ(door->m_Fill.GetValue(GetGameState().m_iTickCounter), 0);
}

TEST_F(DoorTest, TheOpenStateSurvivesAReloadOnlyWithSaveState)
{
  for (const bool save : {true, false})
  {
    SCOPED_TRACE(save);
    // Forgets the state stored by the first pass; otherwise the second pass could come back open
    // from it.
    GetGameState().m_SaveState.ClearLevelStates();
    CObject_Door* door = LoadDoor(save ? ",\"save_state\":1,\"door_style\":\"curved\"" : "");
    ASSERT_TRUE(door);
    ASSERT_TRUE(door->CallInput("open", 0, 0, nullptr, true));
    SaveAndReload();
    door = Find<CObject_Door>(kDoorId);
    ASSERT_TRUE(door);
    EXPECT_EQ(door->m_uOpen != 0, save);
    if (save)
    {
      // The curved door is built of six pieces.
      int fixtures = 0;
      for (b2Fixture* f = door->m_pBody->GetFixtureList(); f; f = f->GetNext())
        ++fixtures;
      EXPECT_EQ(fixtures, 6);
    }
  }
}

TEST_F(DoorTest, TheFillLineClimbsFromTheLowerEndToTheUpperEnd)
{
  CObject_Door* door = LoadDoor(",\"door_style\":\"large\"");
  ASSERT_TRUE(door);
  // y grows downwards, so the lower end has the larger value: fraction 0 is at 96 and fraction 1
  // at -96, a climb of 192 px.
  EXPECT_NEAR(door->GetFillPoint(0.0f).y, 96.0f, 1e-3f);
  EXPECT_NEAR(door->GetFillPoint(1.0f).y, -96.0f, 1e-3f);
  EXPECT_NEAR(door->GetFillPoint(0.5f).x, 0.0f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Pots

TEST_F(DoorTest, APotBreaksOnTheInputOnceAndStaysBrokenAfterAReload)
{
  LoadLevel(Pot(""));
  CObject_Pot* pot = Find<CObject_Pot>(kPotId);
  ASSERT_TRUE(pot);
  EXPECT_FALSE(pot->IsBroken());
  ASSERT_TRUE(pot->CallInput("break", 0, 0, nullptr, true));
  // The second break must not fire the output again, hence the single "done". The reload below
  // finds the pot broken although its text has no save_state key, unlike a door.
  ASSERT_TRUE(pot->CallInput("break", 0, 0, nullptr, true));
  EXPECT_EQ(m_Recorder->m_lInputs, SpecialsInputs{"done"});
  EXPECT_TRUE(pot->IsBroken());
  EXPECT_TRUE(pot->IsDisabled());
  SaveAndReload();
  pot = Find<CObject_Pot>(kPotId);
  ASSERT_TRUE(pot);
  EXPECT_TRUE(pot->IsBroken());
  EXPECT_TRUE(pot->IsDisabled());
}

TEST_F(DoorTest, APartyHornBreaksAPotNearerThan175Pixels)
{
  const struct
  {
    float m_fDistance;
    bool m_bBreaks;
  } cases[] = {{150.0f, true}, {174.0f, true}, {175.0f, false}, {200.0f, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_fDistance);
    LoadLevel(Pot(""));
    CObject_Pot* pot = Find<CObject_Pot>(kPotId);
    ASSERT_TRUE(pot);
    // The pot stands at the origin, so the second coordinate is the distance. It counts from the
    // pot's position and not from its edge, and 175 itself no longer breaks it.
    pot->OnPartyHorn(CVector2{0.0f, c.m_fDistance});
    EXPECT_EQ(pot->IsBroken(), c.m_bBreaks);
    EXPECT_EQ(m_Recorder->m_lInputs.size(), c.m_bBreaks ? 1u : 0u);
  }
}
