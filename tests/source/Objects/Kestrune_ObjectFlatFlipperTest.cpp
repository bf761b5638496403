/*
 * Checks the button-driven plates, that is flat, stomp and rune flippers, inside a running level:
 * what a press kicks, how a plate is bought or switched on, what is saved and what is drawn. Most
 * tests write the level's JSON with Plate(), build it with LoadLevel() and then drive it with
 * Hold(), Frame() and Tap(), so that a press passes through the game step. The plate's outputs go
 * to a CRecorder in the same level, whose list of names the tests compare. A second fixture near
 * the end leaves physics out and reads back the pixels of a single plate. Y grows downwards, so a
 * plate facing up has the normal (0, -1).
 */
#include "Objects/Kestrune_ObjectFlatFlipper.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/FontTestFont.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../ToolArtTestUtil.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "WorldMapTestFixture.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Config.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_GameState.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDynamics.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Resource.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
// This id is also written as text in the outputs that Plate() builds, so the two have to be
// changed together. The same goes for the plate's id below.
constexpr int32_t kRecorderId = 99;
constexpr int32_t kPlateId = 1;
constexpr float kBallRadius = 30.0f;

// Stands in the level as the target of the plate's outputs and keeps the names in the order they
// arrive. It accepts every input, so a wrong name shows up in the list instead of being lost.
class CRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override { names.insert(names.end(), {"onflip", "onfull"}); }
  std::vector<std::string> m_lInputs;
};

using Inputs = std::vector<std::string>;

std::string ImageName(const std::shared_ptr<CImageD3D>& image)
{
  // The name sits in the resource side of the object, reached by a cross cast. A null image, or
  // one that is not a resource, gives an empty name, so a failed comparison prints instead of
  // crashing.
  const CResourceBase* resource = dynamic_cast<const CResourceBase*>(image.get());
  return resource ? resource->m_sName : std::string();
}

std::string Plate(const char* type, const std::string& extra, const char* pos = "0,0")
{
  // The extra text is put right after the last fixed key, so it has to begin with a comma, as in
  // ",\"force\":131", or be empty. Both outputs are wired to the recorder under their own names.
  return std::string("{\"type\":\"") + type + "\",\"id\":1,\"pos\":\"" + pos +
         "\",\"impulse0\":\"onflip,onflip,99\",\"impulse1\":\"onfull,onfull,99\"" + extra + "}";
}

// A fixture level with gravity, loaded through the real loader with the
// saved state of the slot, set up and entered as the current level, stepped
// by the game step that reads the buttons.
class FlatFlipperTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    ResetGameStateForTest();
    g_GameServices.m_pSound = &m_Sound;
    g_GameServices.m_pCurrentLevel = &m_Level;
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
    CSoundBankData bank;
    // The loop below puts the sound events that the tests compare into one bank.
    bank.m_uId = 11;
    for (uint32_t id : {kFlipperSoundFlipLeft, kFlipperSoundFlipRight, kFlatFlipperSoundRefused,
                        kFlatFlipperSoundBought, kFlatFlipperSoundFruitEarly, kFlatFlipperSoundFruitLate,
                        kFlatFlipperSoundUnlock, kFlatFlipperSoundUnlockPremium, kFlatFlipperImpactEvent,
                        kRuneFlipperSoundArrival, kRuneFlipperSoundOpen, kRuneFlipperSoundClose})
    {
      CSoundBankEvent event;
      event.m_uId = id;
      bank.m_lEvents.push_back(event);
    }
    LoadBank("flat_flipper", bank);
    // Positive gravity pulls towards larger y, which is down. The stomp test turns the sign round
    // to press its ball against a plate from below.
    g_GameServices.m_fDebugGravity = 1100.0f;
    // Every test uses the same level name, so a state saved by an earlier test would otherwise be
    // restored by LoadLevel() and could, for example, hand out a plate that is already bought.
    GetGameState().m_SaveState.ClearLevelStates();
    GetKestruneUI().Reset();
  }

  void TearDown() override
  {
    m_WorldMap.Remove(m_Level);
    // The game state points at the level inside this fixture, so it has to let go of it before the
    // fixture is destroyed.
    GetGameState().m_spCurrentLevel.reset();
    ResetGameStateForTest();
    GetGameState().m_SaveState.ClearLevelStates();
    GetKestruneUI().Reset();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects)
  {
    // The focus may still name a plate of the level this one replaces.
    GetGameState().m_UseFocus.Reset();
    // A test may load several levels in turn. The running parts go first and the objects after
    // them, so nothing of the old level is left when the new objects are created.
    m_Level.ResetRuntime();
    m_Level.ClearObjects();
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    m_Level.m_sName = "flat_flippers";
    ASSERT_TRUE(m_Level.CreateObjects(document["objects"]));
    m_Recorder = std::make_shared<CRecorder>();
    m_Recorder->m_iId = kRecorderId;
    m_Recorder->m_pLevel = &m_Level;
    // The recorder is not in the JSON. It joins before the bounds and the set-up, so the level
    // treats it like its other objects and the outputs find id 99.
    m_Level.m_lObjects.push_back(m_Recorder);
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    // The saved fields go in after the objects exist and before the set-up, so the set-up works
    // from the restored values and not from the level's defaults.
    GetGameState().m_SaveState.RestoreLevelState(m_Level);
    m_Level.SetUp();
    m_Level.Start();
    m_Level.Activate();
    m_Level.Enter();
    ASSERT_EQ(m_Level.m_iActivityState, kLevelCurrent);
    // Frame() steps the game state and not this level directly, so the level has to be the current
    // one there or nothing would move.
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    // Stomp and rune flippers pass this cast too, so tests of those kinds cast further from
    // m_pPlate. The object with id 1 must therefore be a plate in every level loaded here.
    m_pPlate = dynamic_cast<CObject_Flipper_Flat*>(m_Level.FindById(kPlateId, true));
    ASSERT_TRUE(m_pPlate);
    ASSERT_TRUE(m_pPlate->m_pBody && m_pPlate->m_pDetector);
  }

  // The level's saved state as the slot keeps it, then the level rebuilt
  // from it and entered again.
  void SaveAndReload()
  {
    rapidjson::Document document;
    document.SetObject();
    for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
    {
      // Each object writes into a JSON object of its own, filed under its id as text, in the form
      // {"1":{"unlocked":1}}.
      rapidjson::Value state(rapidjson::kObjectType);
      CSerializer serializer;
      serializer.m_iMode = CSerializer::Mode_WriteJson;
      serializer.m_pTargetObject = object.get();
      serializer.m_pJsonValue = &state;
      // The state is moved into the document further down, so its memory has to come from the
      // document's allocator.
      serializer.m_pJsonAllocator = &document.GetAllocator();
      object->SerializeSaveState(serializer);
      // Objects with nothing to save get no entry at all.
      if (state.MemberCount() > 0)
        document.AddMember(rapidjson::Value(std::to_string(object->m_iId).c_str(), document.GetAllocator()), state,
                           document.GetAllocator());
    }
    GetGameState().m_SaveState.SetLevelStateText(m_Level.m_sName, JsonToString(document));
    m_Level.Reload();
    m_Level.Enter();
    // The pointer from before the reload must not be used any more, so the plate is looked up
    // again in the rebuilt level.
    m_pPlate = dynamic_cast<CObject_Flipper_Flat*>(m_Level.FindById(kPlateId, true));
    ASSERT_TRUE(m_pPlate && m_pPlate->m_pBody);
  }

  // This only changes the table of held buttons. The game step reads it, so at least one Frame()
  // has to run between a press and its release for the press to be noticed.
  static void Hold(int32_t action, bool held) { GetGameInput().m_abHeld[action] = held; }

  // The clock moves before the step, so the step already works with the new time. Counts such as
  // 60 ticks or 45 frames in the tests are numbers of passes through this loop.
  static void Frame(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      GetGameState().Step();
    }
  }

  // One press and release of the button, a frame each.
  static void Tap(int32_t action)
  {
    Hold(action, true);
    Frame();
    Hold(action, false);
    Frame();
  }

  // The main ball resting on a plate at (0, 0) facing up: the plate's top
  // edge lies 8 px below the position.
  CObject_Ball* RestBall(float x = 0.0f)
  {
    // The start is 8 - 30 - 0.5 = -22.5, half a pixel clear of the plate's top edge, so the ball
    // does not begin inside the plate. The twenty frames let it drop onto the plate and come to
    // rest.
    CObject_Ball* ball = AddBall(m_Level, CVector2{x, 8.0f - kBallRadius - 0.5f});
    Frame(20);
    EXPECT_LT(std::fabs(ball->m_pBody->GetLinearVelocity().y) * kPixelsPerMetre, 5.0f) << "resting";
    return ball;
  }

  // The sign is turned because up is negative y, and the factor changes metres into the pixels
  // that the expectations use.
  static float UpwardSpeed(const CObject_Ball* ball) { return -ball->m_pBody->GetLinearVelocity().y * kPixelsPerMetre; }

  std::vector<uint32_t> PostedOnPlate()
  {
    // The id is widened as a signed number first, so a negative one keeps its sign extension in
    // the unsigned type of the sound library.
    return Posted(static_cast<AkGameObjectID>(static_cast<int64_t>(m_Level.m_SoundHandler.GetGameObject(m_pPlate).m_iId)));
  }

  // The effects of that name in the level's scene, with their layer keys.
  std::vector<std::pair<const CSceneObject_FxSystemInstance*, uint32_t>> Spawned(const char* name)
  {
    // The list keeps the order of the scene. Entries waiting for removal are not filtered out, so
    // effects of earlier kicks may still be in it.
    std::vector<std::pair<const CSceneObject_FxSystemInstance*, uint32_t>> found;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      const auto* fx = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      // The whole name is compared, so looking for "_general/flipper_unlock" does not find
      // "_general/flipper_unlock_glow". Effects without a loaded system have no name and are
      // passed over.
      if (fx && fx->m_Instance.m_pFx && fx->m_Instance.m_pFx->m_sName == name)
        found.emplace_back(fx, entry.m_uKey);
    }
    return found;
  }

  std::shared_ptr<CRecorder> m_Recorder;
  // Not owned. It points into the level and holds until the next LoadLevel() or reload, both of
  // which set it again.
  CObject_Flipper_Flat* m_pPlate = nullptr;
  CTestWorldMap m_WorldMap;
};
} // namespace

TEST_F(FlatFlipperTest, APressKicksTheRestingBallAlongTheNormalByForceOver13Point1)
{
  LoadLevel(Plate("flipper_flat", ",\"force\":131"));
  EXPECT_TRUE(m_pPlate->IsLeft()) << "angle 0 is a left plate";
  CObject_Ball* ball = RestBall();
  const float mass = ball->m_pBody->GetMass();
  // The sideways speed is there to be wiped out. Without a reset of the direction it would survive
  // the upward kick and show in x.
  ball->m_pBody->SetLinearVelocity(b2Vec2(3.0f, 0.0f));

  // The button is held for a single frame instead of using Tap(), whose second frame would add
  // more gravity before the speed is measured.
  Hold(ACTION_FLIPPER_LEFT, true);
  Frame();
  // 131 / 13.1 = 10 along (0, -1), the sideways roll reset first; one step
  // of gravity and contact since.
  const float expected = 10.0f / mass * kPixelsPerMetre;
  EXPECT_NEAR(UpwardSpeed(ball), expected, expected * 0.05f);
  EXPECT_NEAR(ball->m_pBody->GetLinearVelocity().x, 0.0f, 0.05f) << "reset_direction zeroes the roll";
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
  // The plate remembers the tick of a kick that reached a ball, and the cool-down tested further
  // below counts from such a kick.
  EXPECT_EQ(m_pPlate->m_iLastKickTick, GetGameState().m_iTickCounter);
  // The plate jumps out over two frames: half its reach, 48 px, after one.
  EXPECT_FLOAT_EQ(m_pPlate->GetKickOffset(), 0.0f);
  Frame();
  // 131 x 0.48 is 62.9, limited to a reach of 48, and half of that is 24. In the frame of the kick
  // itself the offset is still 0.
  EXPECT_NEAR(m_pPlate->GetKickOffset(), 24.0f, 1e-3f);
  // Hold() changes the game's input table and not the level, so the button is let go by hand at
  // the end.
  Hold(ACTION_FLIPPER_LEFT, false);
}

// The kick sounds the ball's impact on the plate's material where the plate
// jumps out to, posts the flip of the pressed side and makes the hero hang.
TEST_F(FlatFlipperTest, AKickSoundsTheImpactAndThePressedSideAndMakesTheHeroHang)
{
  struct
  {
    const char* m_pName;
    const char* m_pExtra;
    int32_t m_iAction;
    uint32_t m_uFlip;
    float m_fReach; // clamp(force x 0.48, 16, 48)
  } cases[] = {
      {"left plate", ",\"force\":50", ACTION_FLIPPER_LEFT, kFlipperSoundFlipLeft, 24.0f},
      {"both buttons, right", ",\"both_buttons\":1,\"force\":20", ACTION_FLIPPER_RIGHT, kFlipperSoundFlipRight, 16.0f},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(Plate("flipper_flat", c.m_pExtra));
    // The hero is made anew for each case, so the climb hold-off checked below can only come from
    // this case's kick.
    GetGameState().RenewHero();
    RestBall();
    ClearPosted();
    // The emitters of earlier sounds go, so that the last one in the list belongs to the kick.
    m_Level.m_SoundHandler.m_lEmitters.clear();
    Hold(c.m_iAction, true);
    Frame();
    Hold(c.m_iAction, false);
    const std::vector<uint32_t> posted = Posted(kMainBallObject);
    EXPECT_NE(std::find(posted.begin(), posted.end(), kFlatFlipperImpactEvent), posted.end()) << "on the ball";
    // The impact strength follows from the plate's force and not from the ball's speed: 50 gives
    // 1500 and 20 gives 600.
    EXPECT_FLOAT_EQ(Parameter(kBallSoundParameterImpact, kMainBallObject),
                    static_cast<float>(m_pPlate->m_iForce) * 30.0f);
    // 50 x 0.48 is 24, inside the limits. 20 x 0.48 is 9.6 and is raised to the lower limit of 16.
    EXPECT_FLOAT_EQ(m_pPlate->GetKickReach(), c.m_fReach);
    ASSERT_FALSE(m_Level.m_SoundHandler.m_lEmitters.empty());
    // The sound goes by the pressed button, not by the plate's side: the second case is a plate at
    // angle 0, a left one, and still sounds the right flip.
    EXPECT_EQ(m_Level.m_SoundHandler.m_lEmitters.back().m_uEventId, c.m_uFlip);
    EXPECT_EQ(GetGameState().m_Hero.m_iClimbHoldOff, GetGameState().GetGameClockFrames() + 5);
  }
}

// A physics-simulated prop standing on the plate is kicked along its normal
// with the same impulse.
TEST_F(FlatFlipperTest, AKickPushesADynamicsPropStandingOnThePlate)
{
  // At y -12 with a radius of 20 the circle's lowest point is at 8, exactly the plate's top edge,
  // so it starts out standing on the plate.
  LoadLevel(Plate("flipper_flat", ",\"force\":131") +
            R"(,{"type":"circle_dynamics","id":3,"pos":"0,-12","radius":20})");
  CObject_Dyn_DynamicSystem* prop = nullptr;
  // The circle in the level is not the body that gets kicked. It spawns a separate object at
  // set-up, which is found among the runtime objects by its type.
  for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
    if (auto* system = dynamic_cast<CObject_Dyn_DynamicSystem*>(object.get()))
      prop = system;
  ASSERT_TRUE(prop && prop->FirstBody()) << "the circle spawned its prop at set-up";
  b2Body* body = prop->FirstBody();
  Frame(20);
  ASSERT_LT(std::fabs(body->GetLinearVelocity().y) * kPixelsPerMetre, 5.0f) << "resting on the plate";
  // Tap() runs a second frame after the kick, so the speed below is allowed a wider margin than in
  // the test with the ball.
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
  // 10 along (0, -1); a step of gravity since.
  const float expected = 10.0f / body->GetMass() * kPixelsPerMetre;
  EXPECT_NEAR(-body->GetLinearVelocity().y * kPixelsPerMetre, expected, expected * 0.1f);
}

// Angles are whole millionths of a radian, so 3141593 is half a turn. That turns the plate over
// and makes it a right one, unless both buttons are allowed.
TEST_F(FlatFlipperTest, TheSideAndBothButtonsDecideWhichPressKicks)
{
  struct
  {
    const char* m_pName;
    const char* m_pExtra;
    int32_t m_iAction;
    bool m_bKicks;
  } cases[] = {
      {"left plate, left button", "", ACTION_FLIPPER_LEFT, true},
      {"left plate, right button", "", ACTION_FLIPPER_RIGHT, false},
      {"angle pi is a right plate", ",\"angle\":3141593", ACTION_FLIPPER_RIGHT, true},
      {"right plate, left button", ",\"angle\":3141593", ACTION_FLIPPER_LEFT, false},
      {"both buttons, right", ",\"both_buttons\":1", ACTION_FLIPPER_RIGHT, true},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(Plate("flipper_flat", c.m_pExtra));
    // No ball is needed: an empty plate flips and reports "onflip" as well. Each case loads a new
    // recorder, so its count starts at 0.
    Tap(c.m_iAction);
    EXPECT_EQ(m_Recorder->m_lInputs.size(), c.m_bKicks ? 1u : 0u);
  }
}

TEST_F(FlatFlipperTest, PressesFourTicksApartKickARestingBallOnceButAnEmptyPlateEveryTime)
{
  LoadLevel(Plate("flipper_flat", ""));
  // Tap() takes two frames and the pause two more, which puts the presses four ticks apart, inside
  // the cool-down of five.
  for (int i = 0; i < 2; ++i)
  {
    Tap(ACTION_FLIPPER_LEFT);
    Frame(2);
  }
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onflip", "onflip"})) << "no ball: no cool-down";

  m_Recorder->m_lInputs.clear();
  // The twenty frames of settling also carry the plate well past the flips made above.
  RestBall();
  Tap(ACTION_FLIPPER_LEFT);
  Frame(2);
  // Hold the ball on the plate so the second press would reach it.
  CObject_Ball* ball = static_cast<CObject_Ball*>(m_Level.m_pMainBall);
  // The first kick has sent the ball off. Without putting it back the second press would meet an
  // empty plate, which has no cool-down, and would flip.
  ball->m_pBody->SetTransform(b2Vec2(0.0f, (8.0f - kBallRadius - 0.5f) * kMetresPerPixel), 0.0f);
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"}) << "within five ticks of a kick that reached a ball";
}

// The plate has two bodies: one that carries the ball, and a detector above it that just notices
// what is near.
TEST_F(FlatFlipperTest, TheDetectorNeverPushesAndLetsOtherBodiesThrough)
{
  LoadLevel(Plate("flipper_flat", ""));
  CObject_Ball* ball = RestBall();
  // Resting on the plate, not on the detector above it.
  EXPECT_NEAR(ball->m_pBody->GetPosition().y * kPixelsPerMetre, 8.0f - kBallRadius, 1.5f);
  EXPECT_EQ(m_pPlate->m_iNearContactTick, GetGameState().m_iTickCounter) << "the ball lights the plate";
  // Box2D switches a contact on again whenever it updates it, so a contact found disabled here was
  // disabled during the last step. It has to be done anew in each step or the detector would push
  // the ball.
  for (b2ContactEdge* edge = m_pPlate->m_pDetector->GetContactList(); edge; edge = edge->next)
    EXPECT_FALSE(edge->contact->IsEnabled());
  // The detector has a category of its own and the plate a mask of its own, so these two filters
  // decide which bodies meet which part.
  EXPECT_EQ(m_pPlate->m_pDetector->GetFixtureList()->GetFilterData().categoryBits, kFlatFlipperDetectorCategory);
  EXPECT_EQ(m_pPlate->m_pBody->GetFixtureList()->GetFilterData().maskBits, kFlatFlipperPlateMask);
}

TEST_F(FlatFlipperTest, AHiddenPlateNeitherCollidesNorKicksUntilSpawned)
{
  LoadLevel(Plate("flipper_flat", ",\"spawned\":0"));
  EXPECT_TRUE(m_pPlate->m_uRuntimeFlags & kObjectFlagHidden);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -60.0f});
  Frame(30);
  // On a solid plate the ball would have stopped at about y -22. Being past 40 means that it went
  // through.
  EXPECT_GT(ball->m_pBody->GetPosition().y * kPixelsPerMetre, 40.0f) << "fell through the plate";
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  // The ball is gone by now, so the kick after "spawn" is that of an empty plate. It shows that
  // the hidden state alone had held the press back.
  ASSERT_TRUE(m_pPlate->CallInput("spawn", 0, 0, nullptr, false));
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
}

// Every locked style is tried twice, with one fruit too few and with exactly its price, which
// shows that having just the price is enough.
TEST_F(FlatFlipperTest, ALockedPlateIsBoughtWithEnoughFruitAndRefusedWithTooLittle)
{
  struct
  {
    const char* m_pStyle;
    int32_t m_iPrice;
  } styles[] = {{"locked_small", 30}, {"locked_medium", 30}, {"locked_beeline", 100}, {"locked_premium", 80}};
  for (const auto& style : styles)
  {
    for (const int32_t shortBy : {1, 0})
    {
      SCOPED_TRACE(std::string(style.m_pStyle) + (shortBy ? " one fruit short" : " exactly the price"));
      LoadLevel(Plate("flipper_flat", std::string(",\"style\":\"") + style.m_pStyle + "\""));
      EXPECT_TRUE(m_pPlate->IsLocked());
      EXPECT_TRUE(m_pPlate->IsDisabled());
      GetProgress().m_iFruit = style.m_iPrice - shortBy;
      // The counters of the HUD are set back for each case, so the single request expected below
      // comes from this press.
      GetKestruneUI().Reset();
      RestBall();
      ASSERT_EQ(GetGameState().m_UseFocus.m_pFocus, m_pPlate) << "the main ball on the plate takes the focus";
      // The flipper button must do nothing on a locked plate. Buying goes through the use press,
      // called directly further down.
      Tap(ACTION_FLIPPER_LEFT);
      EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "a locked plate never kicks";
      ClearPosted();

      m_pPlate->OnUsePress();
      const CKestrune_UI& ui = GetKestruneUI();
      EXPECT_EQ(ui.m_iFruitCounterRequests, 1) << "the HUD counter shows";
      if (shortBy)
      {
        EXPECT_EQ(GetProgress().m_iFruit, style.m_iPrice - 1);
        EXPECT_FALSE(ui.m_bFruitCounterChanged);
        EXPECT_TRUE(m_pPlate->IsLocked());
        EXPECT_EQ(PostedOnPlate(), std::vector<uint32_t>{kFlatFlipperSoundRefused});
        // After a refusal the plate keeps the focus, so the player can try again on the spot. A
        // purchase gives the focus up.
        EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, m_pPlate);
        continue;
      }
      EXPECT_EQ(GetProgress().m_iFruit, 0);
      EXPECT_TRUE(ui.m_bFruitCounterChanged);
      EXPECT_FALSE(m_pPlate->IsLocked());
      EXPECT_FALSE(m_pPlate->IsDisabled());
      // Two states overlap here. The plate counts as unlocked as soon as it is paid for, but it
      // stays padlocked, and refuses flips, until the flight is over.
      EXPECT_TRUE(m_pPlate->IsPadlocked()) << "the fruit flight runs";
      EXPECT_EQ(GetGameState().m_UseFocus.m_pFocus, nullptr);
      EXPECT_EQ(PostedOnPlate(), std::vector<uint32_t>{kFlatFlipperSoundBought});
      // The plate's second scene entry draws the fruit flight.
      const auto entries = std::count_if(m_Level.m_Scene.m_lEntries.begin(), m_Level.m_Scene.m_lEntries.end(),
                                         [this](const CScene2DEntry& entry) {
                                           // The plate stands in the scene twice under different
                                           // layer keys, so both the object and the key have to
                                           // match to find the entry of the flight.
                                           return entry.m_spObject.get() == m_pPlate &&
                                                  entry.m_uKey == static_cast<uint32_t>(kFlatFlipperFxLayerKey);
                                         });
      EXPECT_EQ(entries, 1);

      // Flips are refused for 60 ticks, then the unlock sounds and the plate kicks.
      Frame(50);
      // This press falls on frames 51 and 52 after the purchase, still inside the 60 ticks.
      Tap(ACTION_FLIPPER_LEFT);
      EXPECT_TRUE(m_Recorder->m_lInputs.empty());
      ClearPosted();
      // Together with the 52 frames before, this makes 62, so the unlock at 60 falls into the
      // sounds gathered since the clearing.
      Frame(10);
      EXPECT_FALSE(m_pPlate->IsPadlocked());
      const std::vector<uint32_t> posted = PostedOnPlate();
      // The sound is searched for and not compared with the whole list, as the plate may post
      // others in the same ten frames. A price of 80 belongs to the premium style alone in this
      // table.
      EXPECT_NE(std::find(posted.begin(), posted.end(),
                          style.m_iPrice == 80 ? kFlatFlipperSoundUnlockPremium : kFlatFlipperSoundUnlock),
                posted.end());
      Tap(ACTION_FLIPPER_LEFT);
      EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
    }
  }
}

// The use button buys the plate that has the use focus: its glow goes up
// over the plate at once and its unlock effect when the fruit has flown.
TEST_F(FlatFlipperTest, TheUseButtonBuysThePlateInFocusWithItsGlowThenItsUnlockEffect)
{
  CSystem_Win32 system;
  // The use button is handled by the application, so this test needs a real one. Creating it
  // replaces the services that the fixture had set, hence the two assignments below.
  auto game = std::make_unique<CKestrune>(&system);
  // The application names its own sound and resources; the level plays on the test's.
  g_GameServices.m_pSound = &m_Sound;
  g_GameServices.m_pResourceHandler = nullptr;
  LoadLevel(Plate("flipper_flat", ",\"style\":\"locked_small\""));
  // 40 fruit at a price of 30 leaves 10, too little for a second purchase.
  GetProgress().m_iFruit = 40;
  RestBall();
  CUseFocus& focus = GetGameState().m_UseFocus;
  ASSERT_EQ(focus.m_pFocus, m_pPlate);
  EXPECT_EQ(focus.m_pPrompt, m_pPlate) << "the plate's prompt is its price tag";
  EXPECT_TRUE(Spawned("_general/flipper_unlock_glow").empty());

  // The hero walks on the ball: the use button reaches the focus.
  CKestrune_Bo& hero = GetGameState().m_Hero;
  // The use button reaches the focus only while the hero walks. The state is put back straight
  // after the press, so that the frames that follow run with the hero inside the ball.
  hero.m_iState = CKestrune_Bo::State_Walk;
  game->UseAction();
  hero.m_iState = CKestrune_Bo::State_Inside;
  EXPECT_EQ(GetProgress().m_iFruit, 10);
  EXPECT_FALSE(m_pPlate->IsLocked());
  EXPECT_EQ(focus.m_pFocus, nullptr);
  const auto glow = Spawned("_general/flipper_unlock_glow");
  ASSERT_EQ(glow.size(), 1u);
  EXPECT_EQ(glow[0].second, static_cast<uint32_t>(kFlatFlipperFxLayerKey));
  EXPECT_NEAR(glow[0].first->m_Position.x, 0.0f, 1e-3f) << "24 px behind the plate's face";
  // The normal is (0, -1), so behind the plate means 24 px further down.
  EXPECT_NEAR(glow[0].first->m_Position.y, 24.0f, 1e-3f);

  // 59 frames and then one more pin the unlock effect to the 60th. The glow from the purchase does
  // not count here, since names are compared whole.
  Frame(59);
  EXPECT_TRUE(Spawned("_general/flipper_unlock").empty());
  Frame();
  const auto unlock = Spawned("_general/flipper_unlock");
  ASSERT_EQ(unlock.size(), 1u);
  EXPECT_EQ(unlock[0].second, static_cast<uint32_t>(kFlatFlipperFxLayerKey));
  EXPECT_NEAR(unlock[0].first->m_Position.y, 24.0f, 1e-3f);

  // Without the focus a press buys nothing more.
  hero.m_iState = CKestrune_Bo::State_Walk;
  game->UseAction();
  hero.m_iState = CKestrune_Bo::State_Inside;
  EXPECT_EQ(GetProgress().m_iFruit, 10);
  // The number of purchases would show a second buy even if no fruit had been taken for it.
  EXPECT_EQ(m_pPlate->m_iPurchases, 1);
  // The application goes before the level is torn down, and the test's own sound is put back for
  // the tear-down to use.
  game.reset();
  g_GameServices.m_pSound = &m_Sound;
  g_GameServices.m_pResourceHandler = nullptr;
}

// The plate's second scene entry is the fruit flight: its pick-up sounds
// every 4 ticks (2 for the premium plate), the later sound from tick 30 on,
// and nothing after 60 ticks.
TEST_F(FlatFlipperTest, TheFruitFlightSoundsItsPicksUntilTheUnlock)
{
  struct
  {
    const char* m_pStyle;
    int32_t m_iEvery;
  } cases[] = {{"locked_small", 4}, {"locked_premium", 2}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pStyle);
    LoadLevel(Plate("flipper_flat", std::string(",\"style\":\"") + c.m_pStyle + "\""));
    AddBall(m_Level, CVector2{0.0f, -200.0f});
    GetProgress().m_iFruit = 100;
    m_pPlate->OnUsePress();
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    // The plate is drawn once for each of its scene entries, and the current layer tells it which
    // one is meant. With the layer of the flight it draws the fruit and not the plate.
    context.m_plScratchImages = &scratch;
    context.m_iCurrentLayer = kFlatFlipperFlightLayer;
    std::vector<int32_t> early, late;
    for (int32_t t = 1; t <= 64; ++t)
    {
      // Just the tick counter moves, no game step runs. The pick-up sounds therefore have to come
      // from drawing the flight.
      ++GetGameState().m_iTickCounter;
      // Clearing before every draw ties a sound to the tick t it was posted on.
      ClearPosted();
      m_pPlate->Draw(context);
      // Every event other than the early one lands in the late list, so a stray sound would upset
      // the comparison too.
      for (const uint32_t event : PostedOnPlate())
        (event == kFlatFlipperSoundFruitEarly ? early : late).push_back(t);
    }
    std::vector<int32_t> wantEarly, wantLate;
    // With a step of 4 the ticks are 1, 5, ... 29 for the early sound and 33, 37, ... 57 for the
    // late one. With a step of 2 they are 1, 3, ... 29 and 31, 33, ... 59. The draws go on to tick
    // 64, where nothing more may come.
    for (int32_t t = 1; t < 60; ++t)
      if (t % c.m_iEvery == 1)
        (t < 30 ? wantEarly : wantLate).push_back(t);
    EXPECT_EQ(early, wantEarly);
    EXPECT_EQ(late, wantLate);
  }
}

TEST_F(FlatFlipperTest, ABoughtPlateStaysUnlockedAfterAReload)
{
  LoadLevel(Plate("flipper_flat", ",\"style\":\"locked_medium\""));
  GetProgress().m_iFruit = 45;
  m_pPlate->OnUsePress();
  EXPECT_EQ(GetProgress().m_iFruit, 15);
  // 61 frames take the plate past the unlock at 60, so what is saved is a plate that is bought and
  // open.
  Frame(61);
  SaveAndReload();
  EXPECT_EQ(m_pPlate->m_uUnlocked, 1);
  EXPECT_FALSE(m_pPlate->IsLocked());
  EXPECT_FALSE(m_pPlate->IsDisabled()) << "an unlocked plate of a locked style starts enabled";
  EXPECT_FALSE(m_pPlate->IsPadlocked());
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});

  // A fresh slot locks it again.
  GetGameState().m_SaveState.ClearLevelStates();
  // This reloads directly, because SaveAndReload() would first write the bought state into the
  // slot again.
  m_Level.Reload();
  m_pPlate = dynamic_cast<CObject_Flipper_Flat*>(m_Level.FindById(kPlateId, true));
  ASSERT_TRUE(m_pPlate);
  EXPECT_TRUE(m_pPlate->IsLocked());
}

// The list is the world-map area object's, so building the level again
// (which renews the level's own record of its area) keeps it.
TEST_F(FlatFlipperTest, TheWalletCapsWhatIsLeftAndThePremiumPlateJoinsItsAreasList)
{
  // The area has to be on the world map before the level is loaded, since the level looks for it
  // during set-up.
  ASSERT_TRUE(m_WorldMap.Put("flat_flippers_world", "flat_flippers"));
  LoadLevel(Plate("flipper_flat", ",\"style\":\"locked_premium\"") + "," +
            CTestWorldMap::LevelInfo("flat_flippers_world"));
  ASSERT_TRUE(m_Level.m_pMapArea) << "the level finds its area on the world map";
  // 500 - 80 leaves 420, far above the capacity, so the cap is what decides the result.
  GetProgress().m_iFruit = 500;
  const int32_t counts = GetGameState().m_SaveState.m_iMapProgressCounts;
  m_pPlate->OnUsePress();
  EXPECT_EQ(GetProgress().m_iFruit, GetFruitCapacity()) << "min(500 - 80, 100)";
  const std::vector<int32_t> once{kPlateId};
  EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_PremiumFlippers), once);
  EXPECT_EQ(GetGameState().m_SaveState.m_iMapProgressCounts, counts + 1);
  Frame(61);
  // The second round saves a level that was itself rebuilt from a save, so an entry added by a
  // rebuild would show by the second round at the latest.
  for (int rebuild = 1; rebuild <= 2; ++rebuild)
  {
    SCOPED_TRACE(rebuild);
    SaveAndReload();
    ASSERT_TRUE(m_Level.m_pMapArea) << "found again by the set-up";
    EXPECT_FALSE(m_pPlate->IsLocked()) << "rebuilt bought";
    EXPECT_EQ(GetMapDoneSet(m_Level, MapDoneSet_PremiumFlippers), once) << "kept by the rebuild, not entered again";
  }
}

// Buying needs the level's shared ownership of the plate (its fruit flight
// joins the scene); once that has ended a press does nothing instead of
// failing.
TEST_F(FlatFlipperTest, BuyingAPlateNoLongerOwnedByItsLevelDoesNothing)
{
  // A plate on the stack has no shared owner, and asking such an object for a shared pointer to
  // itself throws std::bad_weak_ptr. The purchase has to notice this before it takes any fruit.
  CObject_Flipper_Flat plate;
  plate.m_iStyle = FlatFlipperStyle_LockedSmall;
  plate.m_pLevel = &m_Level;
  plate.m_iKind = ObjectKind_FlipperFlat;
  // 50 is more than the price of 30, so a lack of fruit cannot be the reason that nothing happens.
  GetProgress().m_iFruit = 50;
  EXPECT_NO_THROW(plate.OnUsePress());
  EXPECT_EQ(GetProgress().m_iFruit, 50);
  EXPECT_TRUE(plate.IsLocked());
  EXPECT_EQ(plate.m_iPurchases, 0);

  // The same once the shared ownership of a plate that still stands ended.
  CObject_Flipper_Flat standing;
  standing.m_iStyle = FlatFlipperStyle_LockedSmall;
  standing.m_pLevel = &m_Level;
  standing.m_iKind = ObjectKind_FlipperFlat;
  // The empty deleter makes the pointer an owner in name only: it sets up the shared ownership,
  // and dropping it ends that ownership while the plate on the stack lives on.
  std::shared_ptr<CObject_Flipper_Flat> owner(&standing, [](CObject_Flipper_Flat*) {});
  ASSERT_FALSE(standing.weak_from_this().expired());
  owner.reset();
  EXPECT_NO_THROW(standing.OnUsePress());
  EXPECT_EQ(GetProgress().m_iFruit, 50);
  EXPECT_TRUE(standing.IsLocked());
  EXPECT_EQ(standing.m_iPurchases, 0);
}

// A held main ball is let go before the kick: the ball's own fixture gets
// the ball mask back, not a fixture added to the ball afterwards.
TEST_F(FlatFlipperTest, AKickReleasesAHeldBallOnItsMainFixture)
{
  LoadLevel(Plate("flipper_flat", ""));
  CObject_Ball* ball = RestBall();
  b2Fixture* main = ball->m_pBody->GetFixtureList();
  // Box2D adds new fixtures at the front of a body's list, so the one the ball was created with is
  // the last. It is fetched before the extra one is added.
  while (main->GetNext())
    main = main->GetNext();
  // A rider's fixture joins the front of the list.
  b2CircleShape extra;
  extra.m_radius = 0.05f;
  b2FixtureDef def;
  def.shape = &extra;
  // A sensor does not push anything, and with the default density of 0 it leaves the ball's mass
  // alone, so the kick stays the same.
  def.isSensor = true;
  def.filter.maskBits = 0x0040;
  b2Fixture* added = ball->m_pBody->CreateFixture(&def);
  // The filter is copied, changed and set again, because SetFilterData() is what makes Box2D look
  // at the contacts anew.
  b2Filter captured = main->GetFilterData();
  captured.maskBits = kBallMaskCaptured;
  main->SetFilterData(captured);
  // The recorder serves as the holder here. The test needs an object that is not null to see the
  // kick clear the pointer.
  ball->m_pHolder = m_Recorder.get();

  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_EQ(ball->m_pHolder, nullptr);
  EXPECT_EQ(main->GetFilterData().maskBits, kBallMask);
  EXPECT_EQ(added->GetFilterData().maskBits, 0x0040) << "the rider's fixture is left alone";
  EXPECT_GT(UpwardSpeed(ball), 100.0f);
}

// A one-way link above the plate that blocks balls coming up from below:
// the kick lets the ball through it when the ball touches it, and only then.
TEST_F(FlatFlipperTest, AKickedBallPassesTheOneWayLinkItTouches)
{
  struct
  {
    const char* m_pName;
    int m_iLinkY;
    bool m_bPasses;
  } cases[] = {
      {"touching the ball", -57, true},
      {"a little above it", -80, false},
  };
  // A resting ball has its centre at about y -22 and its top at about -52. The link at -57 is
  // within reach of it, while the one at -80 leaves a clear gap.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    const std::string y = std::to_string(c.m_iLinkY);
    LoadLevel(Plate("flipper_flat", "") + ",{\"type\":\"circle\",\"id\":5,\"pos\":\"-300," + y +
              "\",\"radius\":6},{\"type\":\"circle\",\"id\":6,\"pos\":\"300," + y +
              "\",\"radius\":6},{\"type\":\"link_oneway\",\"id\":7,\"node_l\":5,\"node_r\":6,\"flipped\":1}");
    CObject* oneway = m_Level.FindById(7, true);
    ASSERT_TRUE(oneway);
    // The link needs a body of its own. Without one the ball would pass in both cases.
    ASSERT_TRUE(oneway->m_pBody) << "the one-way link builds its own body";
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, 8.0f - kBallRadius - 0.5f});
    Frame(20);
    Tap(ACTION_FLIPPER_LEFT);
    Frame(8);
    const float end = ball->m_pBody->GetPosition().y * kPixelsPerMetre;
    // Passing means ending more than 60 px, a whole ball, above the link. A stopped ball is still
    // below the link's line.
    if (c.m_bPasses)
      EXPECT_LT(end, static_cast<float>(c.m_iLinkY) - 60.0f) << "through the link";
    else
      EXPECT_GT(end, static_cast<float>(c.m_iLinkY)) << "stopped by it";
  }
}

TEST_F(FlatFlipperTest, TheCourseCorrectionPutsAKickedBallOnItsCourse)
{
  LoadLevel(Plate("flipper_flat", ",\"correct_pos\":\"0,-300\",\"correct_vel\":\"0,-900\""));
  CObject_Ball* ball = RestBall();
  Tap(ACTION_FLIPPER_LEFT);
  // The ball starts at about y -22 and is above -250 two frames later. That jump comes from being
  // set to the course's position, not from flying there.
  EXPECT_LT(ball->m_pBody->GetPosition().y * kPixelsPerMetre, -250.0f);
  EXPECT_EQ(m_pPlate->GetCourseCorrection(0), &m_pPlate->m_Correction);
  // The plate has one correction, its own field, at index 0. A higher index gives null.
  EXPECT_EQ(m_pPlate->GetCourseCorrection(1), nullptr);
}

TEST_F(FlatFlipperTest, AStompPlateKicksDownWithEitherButtonAndRecordsTheStomp)
{
  // The plate faces down; the ball sits under it against the plate's face.
  g_GameServices.m_fDebugGravity = -1100.0f;
  // The angle and the button setting are given wrong on purpose: a stomp plate fixes these fields
  // itself, so neither value may survive the loading.
  LoadLevel(Plate("flipper_stomp", ",\"force\":131,\"angle\":0,\"both_buttons\":0"));
  CObject_Flipper_Stomp* stomp = dynamic_cast<CObject_Flipper_Stomp*>(m_pPlate);
  ASSERT_TRUE(stomp);
  EXPECT_EQ(stomp->m_iAngle, 3141593) << "its fields are fixed";
  EXPECT_TRUE(stomp->m_bBothButtons);
  EXPECT_FALSE(stomp->m_bResetDirection);
  EXPECT_EQ(stomp->m_iStyle, FlatFlipperStyle_Medium);
  EXPECT_NEAR(stomp->GetNormal().y, 1.0f, 1e-5f);
  EXPECT_NEAR(stomp->GetKickReach(), 88.0f, 1e-5f);
  // The detector reaches 88 px below the position, the plate 24 px above it.
  EXPECT_NEAR(stomp->m_pDetector->GetPosition().y * kPixelsPerMetre, 44.0f, 0.01f);
  // The bodies are placed by their centres. A detector 88 px long that starts at the position has
  // its centre at 88 / 2 = 44, and the plate lies on the other side.
  EXPECT_NEAR(stomp->m_pBody->GetPosition().y * kPixelsPerMetre, -24.0f, 0.01f);

  // This mirrors RestBall(): -8 + 30 + 0.5 = 22.5, half a pixel away from the lower face, towards
  // which the reversed gravity pulls the ball.
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -8.0f + kBallRadius + 0.5f});
  Frame(20);
  const float mass = ball->m_pBody->GetMass();
  for (const int32_t action : {ACTION_FLIPPER_RIGHT, ACTION_FLIPPER_LEFT})
  {
    // The kick before has sent the ball away, so it is put back at rest under the plate for the
    // second button.
    ball->m_pBody->SetTransform(b2Vec2(0.0f, (-8.0f + kBallRadius + 0.5f) * kMetresPerPixel), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    // Six frames outlast the cool-down of five ticks, so the second button is not refused because
    // of the first kick.
    Frame(6);
    m_Recorder->m_lInputs.clear();
    Hold(action, true);
    Frame();
    Hold(action, false);
    EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
    const float expected = 10.0f / mass * kPixelsPerMetre;
    EXPECT_NEAR(ball->m_pBody->GetLinearVelocity().y * kPixelsPerMetre, expected, expected * 0.05f) << "downwards";
    EXPECT_EQ(ball->m_iStompHitTick, GetGameState().GetGameClockFrames());
    // With no animation to play, the plate counts a failure and still kicks, as the checks above
    // have shown.
    EXPECT_GE(stomp->m_iAnimFailures, 1) << "no animation package: reported, the kick goes on";
    const auto sticks = Spawned("_general/stompflipper_sticks");
    // The right button comes first in the loop. The effect of its kick is still in the scene when
    // the left one is checked, hence 1 and then 2.
    ASSERT_EQ(sticks.size(), action == ACTION_FLIPPER_RIGHT ? 1u : 2u) << "one per kick";
    EXPECT_EQ(sticks.back().second, static_cast<uint32_t>(kFlatFlipperFxLayerKey));
    EXPECT_NEAR(sticks.back().first->m_Position.y, -40.0f, 1e-3f) << "40 px above the position";
    Frame();
  }
  g_GameServices.m_fDebugGravity = 1100.0f;
}

// The stomp machine our tool draws: the plate's images load, the machine
// idles in "hold_idle" and a kick stamps with its second action.
TEST_F(FlatFlipperTest, TheStompMachineOurToolDrawsIdlesAndStampsOnAKick)
{
  // Creating the images needs a running renderer. The tests above that just compare names and
  // states do without it.
  ASSERT_TRUE(TestRendererUp());
  // The layer pictures are packed from their PNGs as they load.
  CToolArtScope art("make_flat_flipper_art");
  ASSERT_TRUE(art.Run());
  LoadLevel(Plate("flipper_stomp", ""));
  CObject_Flipper_Stomp* stomp = dynamic_cast<CObject_Flipper_Stomp*>(m_pPlate);
  ASSERT_TRUE(stomp);
  EXPECT_EQ(ImageName(stomp->m_spBaseImage), "flippers/flat_bm_base");
  ASSERT_TRUE(stomp->m_spBaseImage && stomp->m_spPistonImage);
  EXPECT_TRUE(stomp->m_spBaseImage->IsCreated());
  EXPECT_TRUE(stomp->m_spPistonImage->IsCreated());
  ASSERT_TRUE(stomp->m_Anim.IsUsable());
  const CAnimObject2D& anim = *stomp->m_Anim.m_spAnim;
  ASSERT_GE(anim.m_lActions.size(), 2u);
  // The hold entry is what plays while nothing else is queued, so its action is the idle one.
  const CAnimQueueEntry* hold = stomp->m_Anim.m_Queue.GetHold();
  ASSERT_TRUE(hold);
  EXPECT_EQ(anim.m_lActions[static_cast<size_t>(hold->m_iAnim)].m_sName, "hold_idle");
  EXPECT_EQ(anim.m_lActions[1].m_sName, "stomp");

  Tap(ACTION_FLIPPER_RIGHT);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
  EXPECT_EQ(stomp->m_iAnimFailures, 0);
  // 1 is the index of the "stomp" action checked above. It is still queued after the two frames of
  // the tap.
  EXPECT_NE(stomp->m_Anim.m_Queue.FindEntry(1), nullptr) << "the stamp plays over the idle";
  // The level belongs to the fixture and outlives this test body, so its objects, with the images
  // they hold, go before the art scope ends.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

// Each locked style's padlock, and its plate, load from the pictures our
// tool draws under the names the style table gives.
TEST_F(FlatFlipperTest, TheLockedStylesPadlocksLoadFromTheArtOurToolDraws)
{
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_flat_flipper_art");
  ASSERT_TRUE(art.Run());
  struct Row
  {
    const char* m_pStyle;
    const char* m_pPadlock;
    const char* m_pPlate;
  };
  const Row rows[] = {
    {"locked_small", "flippers/padlock", "flippers/flat_ls_base"},
    {"locked_medium", "flippers/padlock", "flippers/flat_lm_base"},
    {"locked_beeline", "flippers/padlock_beeline", "flippers/flat_ls_base"},
    {"locked_premium", "flippers/padlock_premium", "flippers/flat_ls_base"},
  };
  std::string level;
  // The four plates stand 400 px apart in one level with the ids 1 to 4. LoadLevel() insists on a
  // plate with id 1, which the first row provides.
  for (int i = 0; i < 4; ++i)
    level += std::string(i ? "," : "") + "{\"type\":\"flipper_flat\",\"id\":" + std::to_string(i + 1) +
             ",\"pos\":\"" + std::to_string(i * 400) + ",0\",\"style\":\"" + rows[i].m_pStyle + "\"}";
  LoadLevel(level);
  for (int i = 0; i < 4; ++i)
  {
    SCOPED_TRACE(rows[i].m_pStyle);
    auto* plate = dynamic_cast<CObject_Flipper_Flat*>(m_Level.FindById(i + 1, true));
    ASSERT_TRUE(plate);
    EXPECT_TRUE(plate->IsLocked());
    for (const auto& [image, expected] : {std::pair{plate->m_spPadlockImage, rows[i].m_pPadlock},
                                          std::pair{plate->m_spBaseImage, rows[i].m_pPlate}})
    {
      // The name is compared before the null check, so a picture that is missing is reported with
      // an empty name next to the one expected.
      EXPECT_EQ(ImageName(image), expected);
      ASSERT_TRUE(image) << expected;
      EXPECT_TRUE(image->IsCreated()) << expected;
      EXPECT_GT(image->m_iWidth, 0) << expected;
    }
  }
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
  // The level's own two effects hold images as well and are released here for the same reason as
  // the plates.
  m_Level.m_FrictionFx.m_spImage.reset();
  m_Level.m_ImpactFx.m_spImage.reset();
}

TEST_F(FlatFlipperTest, ARuneFlipperSwitchesOnAtItsCountAndIgnoresFurtherRunes)
{
  LoadLevel(Plate("flipper_rune", ",\"max_runes\":3"));
  CObject_Flipper_Rune* rune = dynamic_cast<CObject_Flipper_Rune*>(m_pPlate);
  ASSERT_TRUE(rune);
  EXPECT_TRUE(rune->IsDisabled()) << "off until its runes came";
  // A rune flipper that is still off must swallow the press. Otherwise "onflip" would turn up in
  // the recorder.
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());

  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(rune->CallInput("send_rune", 0, 0, m_Recorder.get(), false));
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  rune->CallInput("send_rune", 0, 0, m_Recorder.get(), false);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onfull"}) << "at once on the third";
  // The fourth rune comes while the switching on is still pending. It must neither raise the count
  // nor send "onfull" again.
  rune->CallInput("send_rune", 0, 0, m_Recorder.get(), false);
  EXPECT_EQ(rune->m_iRunes, 3) << "a fourth is ignored";

  // "onfull" goes out at once, but the plate waits. 44 frames and then one more fix the moment at
  // 45, counted from the third rune, since no frame has run in between.
  Frame(44);
  EXPECT_TRUE(rune->IsDisabled());
  ClearPosted();
  Frame();
  EXPECT_FALSE(rune->IsDisabled()) << "45 frames after the last rune";
  EXPECT_EQ(rune->m_uEnabled, 1);
  // The count goes back to 0 on switching on, so after a later "disable" the plate has to collect
  // its full number again.
  EXPECT_EQ(rune->m_iRunes, 0);
  const std::vector<uint32_t> posted = PostedOnPlate();
  EXPECT_NE(std::find(posted.begin(), posted.end(), kRuneFlipperSoundArrival), posted.end());
  EXPECT_NE(std::find(posted.begin(), posted.end(), kRuneFlipperSoundOpen), posted.end());
  m_Recorder->m_lInputs.clear();
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});

  // An enabled rune flipper takes no runes; "disable" starts it again from zero.
  rune->CallInput("send_rune", 0, 0, m_Recorder.get(), false);
  EXPECT_EQ(rune->m_iRunes, 0);
  ClearPosted();
  ASSERT_TRUE(rune->CallInput("disable", 0, 0, nullptr, false));
  EXPECT_TRUE(rune->IsDisabled());
  EXPECT_EQ(rune->m_uEnabled, 0);
  // The whole list is compared here, so closing posts this one sound and nothing else.
  EXPECT_EQ(PostedOnPlate(), std::vector<uint32_t>{kRuneFlipperSoundClose});
}

TEST_F(FlatFlipperTest, ARuneFlipperWithoutEnableOnFullOnlyReportsItsCount)
{
  LoadLevel(Plate("flipper_rune", ",\"max_runes\":1,\"enable_on_full\":0"));
  CObject_Flipper_Rune* rune = dynamic_cast<CObject_Flipper_Rune*>(m_pPlate);
  ASSERT_TRUE(rune);
  rune->CallInput("send_rune", 0, 0, nullptr, false);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onfull"});
  // 50 frames is beyond the 45 after which the plate would otherwise have switched on.
  Frame(50);
  EXPECT_TRUE(rune->IsDisabled());
}

TEST_F(FlatFlipperTest, AnEnabledRuneFlipperStaysEnabledAfterAReload)
{
  LoadLevel(Plate("flipper_rune", ""));
  CObject_Flipper_Rune* rune = dynamic_cast<CObject_Flipper_Rune*>(m_pPlate);
  ASSERT_TRUE(rune);
  // Enabling by input does not need any runes. What has to last through the reload is the enabled
  // flag, not a count.
  ASSERT_TRUE(rune->CallInput("enable", 0, 0, nullptr, false));
  SaveAndReload();
  rune = dynamic_cast<CObject_Flipper_Rune*>(m_pPlate);
  ASSERT_TRUE(rune);
  EXPECT_EQ(rune->m_uEnabled, 1);
  EXPECT_FALSE(rune->IsDisabled());
  Tap(ACTION_FLIPPER_LEFT);
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
}

TEST_F(FlatFlipperTest, EnableOnARuneFlipperWhoseLevelIsNotCurrentIsSilent)
{
  LoadLevel(Plate("flipper_rune", ""));
  CObject_Flipper_Rune* rune = dynamic_cast<CObject_Flipper_Rune*>(m_pPlate);
  ASSERT_TRUE(rune);
  // One below the current state is enough to make the level not current. The plate is still
  // switched on, but without its sounds and without the timer for the second opening sound.
  m_Level.m_iActivityState = kLevelCurrent - 1;
  ClearPosted();
  rune->InputEnable();
  EXPECT_TRUE(PostedOnPlate().empty());
  EXPECT_FALSE(rune->IsDisabled());
  EXPECT_FALSE(rune->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Flipper_Rune::DoorOpenSecond)));
  // Put back so that the tear-down finds the level in the state LoadLevel() left it in.
  m_Level.m_iActivityState = kLevelCurrent;
}

// The locked styles have no rune images of their own: they take the
// images of their plate's size instead of names past the s/m/l ones.
TEST_F(FlatFlipperTest, RuneFlipperImageNamesStayWithinTheThreeSizes)
{
  struct
  {
    const char* m_pStyle;
    const char* m_pDisabled;
    const char* m_pBase;
    const char* m_pAdd;
  } cases[] = {
      {"small", "flippers/flat_bs_rune_disabled", "flippers/flat_ls_base", "flippers/flat_ls_add"},
      {"medium", "flippers/flat_lm_base_disabled", "flippers/flat_lm_base", "flippers/flat_lm_add"},
      {"large", "flippers/flat_ll_base_disabled", "flippers/flat_ll_base", "flippers/flat_ll_add"},
      {"locked_small", "flippers/flat_bs_rune_disabled", "flippers/flat_ls_base", "flippers/flat_ls_add"},
      {"locked_medium", "flippers/flat_lm_base_disabled", "flippers/flat_lm_base", "flippers/flat_lm_add"},
      {"locked_beeline", "flippers/flat_bs_rune_disabled", "flippers/flat_ls_base", "flippers/flat_ls_add"},
      {"locked_premium", "flippers/flat_bs_rune_disabled", "flippers/flat_ls_base", "flippers/flat_ls_add"},
  };
  // The handler loads its resources by name, so the working directory has to be the test's one
  // before it is created.
  CTestWorkingDir cwd;
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  // Beeline and premium are not named after a size and take the images of the small plate.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pStyle);
    LoadLevel(Plate("flipper_rune", std::string(",\"style\":\"") + c.m_pStyle + "\""));
    ASSERT_TRUE(m_pPlate->m_spDisabledImage && m_pPlate->m_spBaseImage && m_pPlate->m_spAddImage);
    EXPECT_EQ(ImageName(m_pPlate->m_spDisabledImage), c.m_pDisabled);
    EXPECT_EQ(ImageName(m_pPlate->m_spBaseImage), c.m_pBase);
    EXPECT_EQ(ImageName(m_pPlate->m_spAddImage), c.m_pAdd);
  }
  // Both buttons: the left add images.
  LoadLevel(Plate("flipper_rune", ",\"style\":\"large\",\"both_buttons\":1"));
  // The setting for both buttons changes the base image, while the add image keeps its name.
  EXPECT_EQ(ImageName(m_pPlate->m_spBaseImage), "flippers/flat_bl_base");
  EXPECT_EQ(ImageName(m_pPlate->m_spAddImage), "flippers/flat_ll_add");
  // The objects hold images that came from this handler, which is a local variable. They go first,
  // then the service pointer, and the handler last.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(FlatFlipperTest, KeysReadOldLevelsAndComeBackFromJsonAndTheCache)
{
  const char* text = "{\"type\":\"flipper_flat_old\",\"id\":7,\"pos\":\"10,20\",\"angle\":4000000,\"disabled\":1,"
                     "\"spawned\":0,\"both_buttons\":1,\"reset_direction\":0,\"force\":150,"
                     "\"style\":\"locked_basic\",\"draworder\":\"mid\",\"correct_pos\":\"5,6\"}";
  rapidjson::Document source;
  ASSERT_TRUE(JsonParseText(source, text, std::strlen(text)));
  // The old type name is read only while the editor is enabled.
  EXPECT_EQ(CreateObjectFromJson(source, &m_Level, false), nullptr);
  std::shared_ptr<CObject> object = CreateObjectFromJson(source, &m_Level, true);
  CObject_Flipper_Flat* read = dynamic_cast<CObject_Flipper_Flat*>(object.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->m_iKind, ObjectKind_FlipperFlat);
  // Four radians is more than half a turn. The value is kept as it was written and not wrapped
  // round.
  EXPECT_EQ(read->m_iAngle, 4000000);
  EXPECT_EQ(read->m_iInitialDisabled, 1);
  // The JSON says "spawned" while the field means the opposite, and the start value sits in the
  // lowest bit, so only that bit is looked at.
  EXPECT_EQ(read->m_iInitialHidden & 1, 1) << "spawned false starts hidden";
  EXPECT_TRUE(read->m_bBothButtons);
  EXPECT_FALSE(read->m_bResetDirection);
  EXPECT_EQ(read->m_iForce, 150);
  EXPECT_EQ(read->m_iStyle, FlatFlipperStyle_LockedSmall) << "locked_basic";
  EXPECT_FLOAT_EQ(read->m_Correction.m_CorrectPos.x, 5.0f);

  rapidjson::Document written;
  written.SetObject();
  read->WriteJson(CJsonNode(written));
  // Old names are read but not written: both the type and the style come out under their present
  // names. That is why the second reading works with the editor off.
  EXPECT_STREQ(written["type"].GetString(), "flipper_flat");
  EXPECT_STREQ(written["style"].GetString(), "locked_small");
  std::shared_ptr<CObject> again = CreateObjectFromJson(written, &m_Level, false);
  CObject_Flipper_Flat* copy = dynamic_cast<CObject_Flipper_Flat*>(again.get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->m_iStyle, read->m_iStyle);
  EXPECT_EQ(copy->m_iForce, read->m_iForce);
  EXPECT_EQ(copy->m_iInitialHidden & 1, 1);
  EXPECT_EQ(copy->m_iAngle, read->m_iAngle);

  // Defaults write nothing but the type; the layer key is layer 13's.
  std::shared_ptr<CObject> fresh = CreateObjectById(ObjectKind_FlipperFlat, &m_Level);
  rapidjson::Document plain;
  plain.SetObject();
  fresh->WriteJson(CJsonNode(plain));
  // A key left out on writing must read back as its default, so a changed default would also
  // change levels already saved without that key.
  EXPECT_FALSE(plain.HasMember("style"));
  EXPECT_FALSE(plain.HasMember("spawned"));
  // The layer stands above the lower 16 bits: 13 gives 0x0D80FF, and the 5 of the stomp plate
  // gives 0x0580FF.
  EXPECT_EQ(fresh->GetLayerKey(), (13 << 16) | 0x80FF);

  // The rune and stomp keys.
  const char* runeText = "{\"type\":\"flipper_rune\",\"id\":8,\"pos\":\"0,0\",\"max_runes\":4,\"enable_on_full\":0}";
  rapidjson::Document runeSource;
  ASSERT_TRUE(JsonParseText(runeSource, runeText, std::strlen(runeText)));
  std::shared_ptr<CObject> runeObject = CreateObjectFromJson(runeSource, &m_Level, false);
  CObject_Flipper_Rune* rune = dynamic_cast<CObject_Flipper_Rune*>(runeObject.get());
  ASSERT_TRUE(rune);
  EXPECT_EQ(rune->m_iMaxRunes, 4);
  EXPECT_FALSE(rune->m_bEnableOnFull);
  std::shared_ptr<CObject> stompObject = CreateObjectById(ObjectKind_FlipperStomp, &m_Level);
  EXPECT_EQ(stompObject->GetLayerKey(), (5 << 16) | 0x80FF) << "draworder 5";
}

TEST_F(FlatFlipperTest, TheKindsRegisterTheirInputsOutputsAndFlipperInputFlag)
{
  struct
  {
    int32_t m_iKind;
    std::vector<std::string> m_lInputs;
    std::vector<std::string> m_lOutputs;
  } cases[] = {
      {ObjectKind_FlipperFlat, {"enable", "disable", "spawn", "unspawn"}, {"onflip"}},
      {ObjectKind_FlipperStomp, {"enable", "disable"}, {"onflip"}},
      {ObjectKind_FlipperRune, {"enable", "disable", "send_rune"}, {"onflip", "onfull"}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iKind);
    const CObjectDef& def = GetObjectDef(c.m_iKind);
    // The three kinds share one and the same flag value, so the comparison stands outside the
    // table.
    EXPECT_EQ(def.m_uTypeFlags, 0x4u);
    std::shared_ptr<CObject> object = CreateObjectById(c.m_iKind, &m_Level);
    std::vector<std::string> inputs, outputs;
    object->ListInputs(inputs);
    object->ListOutputs(outputs);
    // Names are searched for one by one, since a list may also hold names that are not in this
    // table.
    for (const std::string& name : c.m_lInputs)
      EXPECT_NE(std::find(inputs.begin(), inputs.end(), name), inputs.end()) << name;
    for (const std::string& name : c.m_lOutputs)
      EXPECT_NE(std::find(outputs.begin(), outputs.end(), name), outputs.end()) << name;
  }
}

TEST_F(FlatFlipperTest, ASavedStateOutsideItsRangeReadsAsSet)
{
  // The text is stored before the level is built and under the level's name, so LoadLevel()
  // restores it. The key "1" is the plate's id.
  GetGameState().m_SaveState.SetLevelStateText("flat_flippers", "{\"1\":{\"unlocked\":9,\"enabled\":200}}");
  LoadLevel(Plate("flipper_rune", ",\"style\":\"locked_small\""));
  CObject_Flipper_Rune* rune = dynamic_cast<CObject_Flipper_Rune*>(m_pPlate);
  ASSERT_TRUE(rune);
  // 9 and 200 both read as 1: a value other than 0 counts as set. The plate is therefore open
  // although its style is a locked one.
  EXPECT_EQ(rune->m_uUnlocked, 1);
  EXPECT_EQ(rune->m_uEnabled, 1);
  EXPECT_FALSE(rune->IsLocked());
}

namespace
{
constexpr int kDrawWidth = 192;
constexpr int kDrawHeight = 128;
// Colours are written as alpha, red, green, blue from the top byte down. In memory on a
// little-endian machine that is the byte order of the BGRA images below.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;
constexpr uint32_t kGreyPixel = 0xFF808080u;
constexpr uint32_t kRedPixel = 0xFFFF0000u;

// Fills the image's pixel memory by hand and uploads it afterwards, so the drawing tests need no
// picture files. Rows are spaced by the texture's width, which can be larger than the image's own.
std::shared_ptr<CImageD3D> SolidImage(int width, int height, uint32_t colour)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(image->m_Pixels.Data() + (static_cast<size_t>(y) * image->m_iTextureWidth + x) * 4, &colour, 4);
  image->Upload();
  return image;
}

// A medium plate at (96, 72) facing up, drawn into a small target: a white
// base, a grey disabled base and a red padlock.
class FlatFlipperDrawTest : public ::testing::Test
{
protected:
  // Creating an object by its kind needs the table of object definitions, so it is filled once
  // before the first test of this fixture.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
    ResetGameStateForTest();
    RenderLock lock;
    MakeTarget(m_Target, kDrawWidth, kDrawHeight);
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFu;
    // 13 is the layer that a new flat plate has by default. For its other layer the plate would
    // draw the fruit flight.
    m_Context.m_iCurrentLayer = 13;
    m_spPlate = std::static_pointer_cast<CObject_Flipper_Flat>(CreateObjectById(ObjectKind_FlipperFlat, &m_Level));
    m_spPlate->m_iX = 96;
    m_spPlate->m_iY = 72;
    // The plate is drawn at four times the image's size, so 32 x 8 becomes 128 x 32. Plain colours
    // make one pixel enough to tell which image was drawn.
    m_spPlate->m_spBaseImage = SolidImage(32, 8, kWhitePixel);
    m_spPlate->m_spDisabledImage = SolidImage(32, 8, kGreyPixel);
    m_spPlate->m_spPadlockImage = SolidImage(16, 16, kRedPixel);
  }
  void TearDown() override
  {
    // The plate goes before the game state and the services are reset, and before the level it
    // points to.
    m_spPlate.reset();
    ResetGameStateForTest();
    ResetServicesForTest();
  }

  // Draws on black, so a black pixel means that nothing was drawn there. The lock is held until
  // the pixels have been read back.
  std::vector<uint32_t> Draw()
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(kBlack);
    m_spPlate->Draw(m_Context);
    PopRenderTarget();
    return ReadPixels(m_Target);
  }

  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
  std::shared_ptr<CObject_Flipper_Flat> m_spPlate;
};
} // namespace

TEST_F(FlatFlipperDrawTest, ThePlateSitsBelowItsPositionJumpsOutOnAKickAndShowsItsState)
{
  struct
  {
    const char* m_pName;
    int32_t m_iStyle;
    int32_t m_iDisabled;
    int m_iKickFramesAgo; // -1 none
    int m_iCentreY;       // 72 + 24, less the kick
    uint32_t m_uCentre;
  } cases[] = {
      {"at rest", FlatFlipperStyle_Medium, 0, -1, 96, kWhitePixel},
      {"disabled: the stone base", FlatFlipperStyle_Medium, 1, -1, 96, kGreyPixel},
      {"four frames into a kick: out by 48 px", FlatFlipperStyle_Medium, 0, 4, 48, kWhitePixel},
      {"locked: the padlock over the stone base", FlatFlipperStyle_LockedMedium, 1, -1, 96, kRedPixel},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_spPlate->m_iStyle = c.m_iStyle;
    m_spPlate->m_iDisabled = c.m_iDisabled;
    // The game clock counts frames in its upper 32 bits, so four frames ago is the clock less 4 <<
    // 32. A kick time of 0 stands for no kick.
    m_spPlate->m_iKickTime =
        c.m_iKickFramesAgo < 0 ? 0 : GetGameState().m_iGameClock - (int64_t(c.m_iKickFramesAgo) << 32);
    const std::vector<uint32_t> pixels = Draw();
    auto at = [&pixels](int x, int y) { return pixels[static_cast<size_t>(y) * kDrawWidth + static_cast<size_t>(x)]; };
    // At rest the centre is 72 + 24 = 96. A kick carries it 48 px along the normal, up to 48.
    EXPECT_EQ(at(96, c.m_iCentreY), c.m_uCentre);
    // 128 px wide, 32 high: the base's ends and the space above it.
    EXPECT_EQ(at(40, c.m_iCentreY), c.m_iDisabled ? kGreyPixel : kWhitePixel);
    // The plate is 128 px wide round x 96, so it starts at x 32. 40 is just inside and 20 is
    // outside.
    EXPECT_EQ(at(20, c.m_iCentreY), kBlack);
    // The padlock is 95 px square over the plate.
    EXPECT_EQ(at(96, c.m_iCentreY - (c.m_uCentre == kRedPixel ? 50 : 24)), kBlack);
  }
}

// The price tag over a locked plate at half zoom: the tag 200 x 80 px times
// zoom and scale, centred 64 px out along the normal and raised by 240 px
// (both times zoom), the fruit icon 35 px left of its centre and the price
// text above it, all fading with the prompt's alpha.
TEST_F(FlatFlipperDrawTest, ThePriceTagStandsAboveTheLockedPlateWithItsPriceAndFadesIn)
{
  // The icon is pure green and the tag pure red, so each can be measured in its own colour
  // channel.
  constexpr uint32_t kGreenPixel = 0xFF00FF00u;
  CKestrune_RenderResources& resources = GetRenderResources();
  // The slot is found by the image's name, so a change in the order of the table does not break
  // the test.
  int icon = -1;
  for (int i = 0; i < kRenderImageCount; ++i)
    if (std::strcmp(kRenderImageRows[i].m_pName, "ingameui/general/fruit_counter") == 0)
      icon = i;
  ASSERT_GE(icon, 0);
  resources.m_aspImages[icon] = SolidImage(20, 20, kGreenPixel);
  m_spPlate->m_spPriceTagImage = SolidImage(20, 8, kRedPixel);
  CTestFont font;
  g_GameServices.m_pFrontEndFont = &font;
  struct
  {
    const char* m_pName;
    int32_t m_iStyle;
    int32_t m_iAngle;
    CVector3 m_Camera;
    float m_fAlpha;
    float m_fHalfWidth; // 100 x zoom x scale
    float m_fHalfHeight;
    const char* m_pText;
  } cases[] = {
      // Facing up: (96, 72 + 64) x 0.5 - camera, less 120.
      {"facing up, shown", FlatFlipperStyle_LockedMedium, 0, CVector3{-48.0f, -116.0f, 0.5f}, 1.0f, 50.0f, 20.0f, "x 30"},
      // Facing down: the tag's centre 64 px below the position before the rise.
      {"facing down", FlatFlipperStyle_LockedBeeline, 3141593, CVector3{-48.0f, -180.0f, 0.5f}, 1.0f, 50.0f, 20.0f,
       "x 100"},
      {"half faded in: scale 0.9", FlatFlipperStyle_LockedPremium, 0, CVector3{-48.0f, -116.0f, 0.5f}, 0.5f, 45.0f,
       18.0f, "x 80"},
  };
  // The cameras are chosen so that every case ends at this point. Facing up: (72 + 64) x 0.5 + 116
  // - 120 = 64. Facing down: (72 - 64) x 0.5 + 180 - 120 = 64. In x it is 96 x 0.5 + 48 = 96.
  const CVector2 centre{96.0f, 64.0f};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_spPlate->m_iStyle = c.m_iStyle;
    m_spPlate->m_iAngle = c.m_iAngle;
    // The font records every text drawn with it, so the list is emptied to leave one run for each
    // case.
    font.m_lRuns.clear();
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      PushRenderTarget(&m_Target);
      ClearRenderTarget(kBlack);
      m_spPlate->DrawUsePrompt(m_Scratch, c.m_Camera, c.m_fAlpha);
      PopRenderTarget();
      pixels = ReadPixels(m_Target);
      // The scratch images are given back after the drawing is finished and the pixels are read,
      // still under the lock.
      ReleaseScratchImages(m_Scratch);
    }
    auto at = [&pixels](float x, float y) {
      return pixels[static_cast<size_t>(y) * kDrawWidth + static_cast<size_t>(x)];
    };
    // Over black, a red of 255 at alpha 0.5 shows as about 128. The same number serves as the
    // alpha of the text below.
    const uint32_t red = static_cast<uint32_t>(std::lround(255.0f * c.m_fAlpha));
    auto redOf = [](uint32_t pixel) { return (pixel >> 16) & 0xFFu; };
    // Inside the tag's edges, away from the icon; just outside them.
    for (const CVector2& inside : {CVector2{centre.x + c.m_fHalfWidth - 2.0f, centre.y},
                                   CVector2{centre.x, centre.y - c.m_fHalfHeight + 2.0f},
                                   CVector2{centre.x, centre.y + c.m_fHalfHeight - 2.0f}})
    {
      EXPECT_NEAR(static_cast<float>(redOf(at(inside.x, inside.y))), static_cast<float>(red), 2.0f)
          << inside.x << "," << inside.y;
      // No green here means that the icon does not reach these points, so the red measured is the
      // tag's alone.
      EXPECT_EQ(at(inside.x, inside.y) & 0xFF00u, 0u);
    }
    // Two pixels past each edge must be black. With the points two pixels inside, this fixes the
    // size of the tag closely.
    for (const CVector2& outside : {CVector2{centre.x - c.m_fHalfWidth - 2.0f, centre.y},
                                    CVector2{centre.x + c.m_fHalfWidth + 2.0f, centre.y},
                                    CVector2{centre.x, centre.y - c.m_fHalfHeight - 2.0f},
                                    CVector2{centre.x, centre.y + c.m_fHalfHeight + 2.0f}})
      EXPECT_EQ(at(outside.x, outside.y), kBlack) << outside.x << "," << outside.y;
    // The icon: 20 px at 0.8 x scale x zoom, centred 17.5 px left of the tag's centre.
    const uint32_t iconPixel = at(centre.x - 17.5f, centre.y);
    EXPECT_NEAR(static_cast<float>((iconPixel >> 8) & 0xFFu), static_cast<float>(red), 2.0f);
    // Half the icon is 20 x 0.8 / 2 = 8, times scale and zoom. Fully shown that is 4 px, so the
    // point tested lies 6 px right of the icon's centre.
    EXPECT_EQ(at(centre.x - 17.5f + 8.0f * (0.8f + 0.2f * c.m_fAlpha) * 0.5f + 2.0f, centre.y) & 0xFF00u, 0u)
        << "the icon ends";
    ASSERT_EQ(font.m_lRuns.size(), 1u);
    EXPECT_EQ(font.m_lRuns[0].m_sText, c.m_pText);
    // The offsets of the text are the same at scale 1 and at 0.9. The fade changes the size of the
    // letters but not where the text is placed.
    EXPECT_NEAR(font.m_lRuns[0].m_Position.x, centre.x - 2.5f, 1e-3f);
    EXPECT_NEAR(font.m_lRuns[0].m_Position.y, centre.y - 10.0f, 1e-3f);
    // The scale runs from 0.8 at alpha 0 to 1 at alpha 1, times the zoom: 0.5 when fully shown and
    // 0.45 when half faded in.
    EXPECT_FLOAT_EQ(font.m_lRuns[0].m_fScale, (0.8f + 0.2f * c.m_fAlpha) * 0.5f);
    EXPECT_EQ(font.m_lRuns[0].m_uColour, (red << 24) | 0x00FFFFFFu);
  }
  // The font is a local variable, so the service must not keep pointing at it. The icon's slot is
  // shared by all drawing and is emptied as well.
  g_GameServices.m_pFrontEndFont = nullptr;
  resources.m_aspImages[icon].reset();
}
