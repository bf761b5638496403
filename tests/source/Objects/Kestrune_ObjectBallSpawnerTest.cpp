/*
 * Exercises ball spawners, the balls they release, bubbles and bubble spawner groups, from their
 * entries in the kind table up to a ball rolling through a running level. One fixture starts an
 * empty level and adds objects by hand, so a test can call a single method or input and look at
 * the result at once. The other builds its level from JSON and advances it tick by tick, so
 * spawning, physics and sound posts work together. In both, the level's lists own the objects by
 * shared pointer, and the tests keep raw pointers that last only while the level holds the object.
 * Outputs reach other objects through impulses, which name a target id, an output and an input.
 */
#include "BallTestFixture.h"

#include <cmath>
#include <string>

#include <rapidjson/document.h>

#include "ObjectAllRowsFixture.h"
#include "Kestrune_LevelHandler.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectKinds.h"

namespace
{
using Events = std::vector<uint32_t>;

// An object that records the inputs it is given.
class CInputRecorder : public CObject
{
public:
  // The three vectors grow together, so the same index in each describes one call. A null input
  // name is stored as an empty string, because building a std::string from null is undefined. The
  // second data value and the last flag are not kept.
  bool HandleInput(const char* input, uint64_t data1, uint64_t, CObject* origin, bool) override
  {
    m_lInputs.push_back(input ? input : "");
    m_lData.push_back(data1);
    m_lOrigins.push_back(origin);
    return true;
  }
  std::vector<std::string> m_lInputs;
  std::vector<uint64_t> m_lData;
  std::vector<CObject*> m_lOrigins;
};

// The member names of a written object, in order, and its text members.
std::string WrittenMembers(CObject& object)
{
  // The object is written to text and parsed again, so the result shows the order in the written
  // text, which the property tests compare exactly.
  const std::string text = ObjectJsonText(object);
  rapidjson::Document document;
  std::string out;
  if (!JsonParseText(document, text.data(), text.size()) || !document.IsObject())
    return "not an object";
  for (auto member = document.MemberBegin(); member != document.MemberEnd(); ++member)
  {
    if (!out.empty())
      out += ' ';
    out += member->name.GetString();
    // Strings and ints are shown with their value, as in "type=ball_spawner id=4". A member of
    // another type, such as a fraction or an array, appears by its name alone.
    if (member->value.IsString())
      out += std::string("=") + member->value.GetString();
    else if (member->value.IsInt())
      out += "=" + std::to_string(member->value.GetInt());
  }
  return out;
}

// Searches by object address and returns the key of the first entry that matches. An object that
// is not in the scene gives -1, which differs from every key the tests expect.
int32_t KeyOf(const CScene2D& scene, const CScene2DObject* object)
{
  for (const CScene2DEntry& entry : scene.m_lEntries)
  {
    if (entry.m_spObject.get() == object)
      return entry.m_uKey;
  }
  return -1;
}

// Text that does not parse gives null, and so can a type name that is not accepted, so callers
// check the pointer before they use it.
std::shared_ptr<CObject> ObjectFromJson(const std::string& text, CLevel* level)
{
  rapidjson::Document document;
  if (!JsonParseText(document, text.data(), text.size()))
    return nullptr;
  return CreateObjectFromJson(document, level, false);
}

class BallSpawnerTest : public BallTestBase
{
protected:
  // The base fixture is set up first, and the level gets its name before it starts. The checkpoint
  // test later expects this name in the saved progress.
  void SetUp() override
  {
    BallTestBase::SetUp();
    m_Level.m_sName = "spawners";
    StartLevel(m_Level);
  }

  // The level's list takes shared ownership, which keeps the returned raw pointer valid after the
  // local one goes. Create() is not run here; a test that needs its effects calls it. The cast
  // relies on the kind table giving the right class, which the first test checks.
  CObject_BallSpawner* AddSpawner(int32_t id, int32_t x, int32_t y)
  {
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_BallSpawner, &m_Level);
    object->m_iId = id;
    object->m_iX = x;
    object->m_iY = y;
    m_Level.m_lObjects.push_back(object);
    return static_cast<CObject_BallSpawner*>(object.get());
  }

  // The id is what an impulse uses as its target, and the recorder must be in the level's list to
  // be found by it. Kind 50 keeps it from being taken for a ball.
  CInputRecorder* AddRecorder(int32_t id)
  {
    auto recorder = std::make_shared<CInputRecorder>();
    recorder->m_iKind = 50;
    recorder->m_iId = id;
    recorder->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(recorder);
    return recorder.get();
  }

  // Keeps the order of the level's runtime list, so tests can compare the result with balls listed
  // in the order they were added.
  std::vector<CObject_Ball*> RuntimeBalls() const
  {
    std::vector<CObject_Ball*> balls;
    for (const std::shared_ptr<CObject>& object : m_Level.m_lRuntimeObjects)
    {
      if (object->m_iKind == ObjectKind_Ball)
        balls.push_back(static_cast<CObject_Ball*>(object.get()));
    }
    return balls;
  }
};
} // namespace

TEST_F(BallSpawnerTest, TheKindTableMakesTheBallSpawnerAndBubbleKinds)
{
  struct Row
  {
    int32_t kind;
    bool (*is)(CObject*);
  };
  // The dynamic_cast checks the class that was really made, while the m_iKind check in the loop
  // covers only the stored number; a wrong table row could get one right and the other wrong. The
  // lambdas capture nothing, which lets them convert to plain function pointers.
  const Row rows[] = {
    {6, [](CObject* o) { return dynamic_cast<CObject_Group_BubbleSpawners*>(o) != nullptr; }},
    {103, [](CObject* o) { return dynamic_cast<CObject_BallSpawner*>(o) != nullptr; }},
    {151, [](CObject* o) { return dynamic_cast<CObject_Ball*>(o) != nullptr; }},
    {152, [](CObject* o) { return dynamic_cast<CObject_Bubble*>(o) != nullptr; }},
  };
  for (const Row& row : rows)
  {
    std::shared_ptr<CObject> object = CreateObjectById(row.kind, &m_Level);
    ASSERT_TRUE(object) << row.kind;
    EXPECT_TRUE(row.is(object.get())) << row.kind;
    EXPECT_EQ(object->m_iKind, row.kind);
  }
  const CObjectDef& ball = GetObjectDef(ObjectKind_Ball);
  EXPECT_EQ(ball.m_uTypeFlags, 0x401u);
  EXPECT_EQ(ball.m_iDrawLayer, 7);
  EXPECT_EQ(ball.m_iLevelTypes, 0);
  const CObjectDef& bubble = GetObjectDef(152);
  EXPECT_EQ(bubble.m_uTypeFlags, 0x2u);
  EXPECT_EQ(bubble.m_iDrawLayer, 6);
  const CObjectDef& group = GetObjectDef(6);
  EXPECT_TRUE(group.m_lInputNames.empty() && group.m_lOutputs.empty() && group.m_lPlainActions.empty());
}

TEST_F(BallSpawnerTest, TheSpawnerDescribesItsOutputAndInputs)
{
  const CObjectDef& def = GetObjectDef(ObjectKind_BallSpawner);
  EXPECT_EQ(def.m_sDisplayName, "Point Ball Spawner");
  EXPECT_EQ(def.m_sAltName1, "ballspawner");
  EXPECT_EQ(def.m_iDrawLayer, 31);
  std::shared_ptr<CObject> spawner = CreateObjectById(ObjectKind_BallSpawner, &m_Level);
  std::vector<std::string> inputs, outputs;
  spawner->ListInputs(inputs);
  spawner->ListOutputs(outputs);
  // The vectors compare element by element, so the order counts too: the action that takes
  // arguments comes first, then the plain ones.
  EXPECT_EQ(inputs, (std::vector<std::string>{"destroy_self_from_trigger", "spawn", "checkpoint", "destroy_all_balls",
                                               "drain_fruit"}));
  EXPECT_EQ(outputs, std::vector<std::string>{"onspawn"});
  struct Row
  {
    const char* input;
    int32_t deferred;
  };
  // Of these, only "spawn" is deferred. It may be asked for from a contact callback, when Box2D
  // does not allow a body to be created, so it has to wait; the last test plays this through.
  const Row rows[] = {{"spawn", 1}, {"checkpoint", 0}, {"destroy_all_balls", 0}, {"drain_fruit", 0}};
  for (const Row& row : rows)
  {
    const CObjectAction* action = def.FindPlainAction(row.input);
    ASSERT_TRUE(action) << row.input;
    EXPECT_EQ(action->m_iDeferred, row.deferred) << row.input;
  }
  ASSERT_TRUE(def.FindArgAction("destroy_self_from_trigger"));
  EXPECT_EQ(def.FindArgAction("destroy_self_from_trigger")->m_iDeferred, 0);
  // The old names stand for the new ones.
  ASSERT_EQ(def.m_lInputNames.size(), 2u);
  EXPECT_EQ(def.m_lInputNames[0].m_sName, "destroyallballs");
  EXPECT_EQ(def.m_lInputNames[0].m_sStandsFor, "destroy_all_balls");
  EXPECT_EQ(def.m_lInputNames[1].m_sName, "destroy_this_ball");
  EXPECT_EQ(def.m_lInputNames[1].m_sStandsFor, "destroy_self_from_trigger");
  EXPECT_TRUE(def.m_lInputNames[0].m_bHidden && def.m_lInputNames[1].m_bHidden);
  // A record made from a bare name stands for nothing else and is visible, unlike the two hidden
  // old names above.
  const CNameAlias record = MakeNameRecord("ondrain");
  EXPECT_EQ(record.m_sName, "ondrain");
  EXPECT_TRUE(record.m_sStandsFor.empty());
  EXPECT_FALSE(record.m_bHidden);
}

TEST_F(BallSpawnerTest, PropertiesReadAndWriteInTheirOrder)
{
  std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_BallSpawner, &m_Level);
  CObject_BallSpawner& spawner = static_cast<CObject_BallSpawner&>(*object);
  EXPECT_TRUE(spawner.m_Force.x == 0 && spawner.m_Force.y == 0);
  EXPECT_EQ(spawner.m_bDefault, 0);
  EXPECT_EQ(spawner.m_iStyle, BallStyle_Normal);
  EXPECT_EQ(spawner.m_bBoEnabled, 0);
  EXPECT_EQ(spawner.m_DebrisTexture.m_sName, "fx/debris");
  EXPECT_TRUE(spawner.m_DestroyFx.m_sName.empty() && spawner.m_DrainFx.m_sName.empty());
  // Values still at their default are left out, so a fresh spawner writes nothing but its type.
  EXPECT_EQ(WrittenMembers(spawner), "type=ball_spawner");

  // The members are given in a different order from the one expected below, which shows that the
  // writer follows its own property order and not that of the input.
  std::shared_ptr<CObject> read = ObjectFromJson(
      "{\"type\":\"ball_spawner\",\"id\":4,\"pos\":\"10,20\",\"fx_drain\":\"d\",\"fx_destroy\":\"x\","
      "\"debris_texture\":\"fx/rocks\",\"style\":\"invisible_big\",\"bo_enabled\":1,\"default\":1,\"force\":\"3,-4\"}",
      &m_Level);
  ASSERT_TRUE(read);
  EXPECT_EQ(WrittenMembers(*read), "type=ball_spawner id=4 pos=10,20 force=3,-4 default=1 bo_enabled=1 "
                                   "style=invisible_big debris_texture=fx/rocks fx_destroy=x fx_drain=d");

  struct Row
  {
    const char* json;
    int32_t style;
    uint8_t boEnabled;
    const char* debris;
  };
  // An unknown style name falls back to 1, the same value as when no style is given, while "all"
  // is a real name with value 0. The last two rows put the old and new key in opposite orders: the
  // new one wins both times, so the result does not depend on which is read last.
  const Row rows[] = {
    {"{\"type\":\"ball_spawner\",\"style\":\"all\"}", 0, 0, "fx/debris"},
    {"{\"type\":\"ball_spawner\",\"style\":\"tribe_springs\"}", 11, 0, "fx/debris"},
    {"{\"type\":\"ball_spawner\",\"style\":\"unknown\"}", 1, 0, "fx/debris"},
    // The old keys alone are read; with the new ones present the new ones win.
    {"{\"type\":\"ball_spawner\",\"boenabled\":1,\"debristexture\":\"fx/old\"}", 1, 1, "fx/old"},
    {"{\"type\":\"ball_spawner\",\"boenabled\":1,\"bo_enabled\":0,\"debristexture\":\"fx/old\","
     "\"debris_texture\":\"fx/new\"}",
     1, 0, "fx/new"},
    {"{\"type\":\"ball_spawner\",\"bo_enabled\":1,\"boenabled\":0}", 1, 1, "fx/debris"},
  };
  for (const Row& row : rows)
  {
    std::shared_ptr<CObject> made = ObjectFromJson(row.json, &m_Level);
    ASSERT_TRUE(made) << row.json;
    const CObject_BallSpawner& s = static_cast<const CObject_BallSpawner&>(*made);
    EXPECT_EQ(s.m_iStyle, row.style) << row.json;
    EXPECT_EQ(s.m_bBoEnabled, row.boEnabled) << row.json;
    EXPECT_EQ(s.m_DebrisTexture.m_sName, row.debris) << row.json;
  }
  // The old keys are never written.
  std::shared_ptr<CObject> old = ObjectFromJson("{\"type\":\"ballspawner\",\"boenabled\":1}", &m_Level);
  EXPECT_FALSE(old) << "alternative type names only with the editor";
  old = ObjectFromJson("{\"type\":\"ball_spawner\",\"boenabled\":1}", &m_Level);
  // The value read through the old key comes out under the new one.
  EXPECT_EQ(WrittenMembers(*old), "type=ball_spawner bo_enabled=1");
}

TEST_F(BallSpawnerTest, CreateGivesTheImageHoldersTheirStyles)
{
  // Create() hands the spawner's own style to one holder and the main style to the other, whatever
  // the spawner's style is. The style is therefore set before the call. The style holder gets no
  // physics body.
  CObject_BallSpawner* spawner = AddSpawner(1, 0, 0);
  spawner->m_iStyle = BallStyle_TribeCaves;
  spawner->Create();
  EXPECT_EQ(spawner->m_StyleBall.m_iStyle, BallStyle_TribeCaves);
  EXPECT_EQ(spawner->m_MainStyleBall.m_iStyle, BallStyle_Main);
  EXPECT_FALSE(spawner->m_StyleBall.m_pBody);
}

TEST_F(BallSpawnerTest, ASpawnedBallGetsTheStartImpulseAndFiresOnspawn)
{
  CObject_BallSpawner* spawner = AddSpawner(1, 100, 100);
  CInputRecorder* recorder = AddRecorder(2);
  // Object 2, the recorder, receives the input "count" whenever the spawner fires "onspawn".
  spawner->m_lImpulses.push_back(CImpulse{2, "onspawn", "count"});
  spawner->m_Force = CIntPair{3, -4};
  // A distinctive frame number, so that the last fired frame checked below can only have come from
  // this firing.
  g_GameServices.m_iFrameNumber = 321;
  CObject_Ball* ball = AddBall(m_Level, CVector2{100.0f, 100.0f}, BallStyle_Normal, false, spawner);
  // AddBall places the ball without firing the output, so the test makes this call itself; the
  // recorder would otherwise hold more than one input below.
  spawner->OnBallSpawned(*ball);
  // An impulse changes the velocity by impulse divided by mass. The ball starts at rest, so a
  // force of 3,-4 gives 3/mass and -4/mass.
  const float mass = ball->m_pBody->GetMass();
  EXPECT_FLOAT_EQ(ball->m_pBody->GetLinearVelocity().x, 3.0f / mass);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetLinearVelocity().y, -4.0f / mass);
  ASSERT_EQ(recorder->m_lInputs, std::vector<std::string>{"count"});
  // The new ball travels as the first data value, its address widened to 64 bits, while the origin
  // is the spawner.
  EXPECT_EQ(recorder->m_lData[0], static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ball)));
  EXPECT_EQ(recorder->m_lOrigins[0], spawner);
  EXPECT_EQ(spawner->m_iLastFiredFrame, 321);
  // Without a start impulse the ball keeps its motion.
  spawner->m_Force = CIntPair{0, 0};
  CObject_Ball* still = AddBall(m_Level, CVector2{100.0f, 100.0f}, BallStyle_Normal, false, spawner);
  spawner->OnBallSpawned(*still);
  EXPECT_FLOAT_EQ(still->m_pBody->GetLinearVelocity().x, 0.0f);
  // The output fires for the second ball as well: a zero force skips the push, not the event.
  EXPECT_EQ(recorder->m_lInputs.size(), 2u);
}

TEST_F(BallSpawnerTest, DestroyingBallsSparesTheMainBallAndOtherSpawners)
{
  CObject_BallSpawner* spawner = AddSpawner(1, 0, 0);
  CObject_BallSpawner* other = AddSpawner(2, 0, 0);
  // The main ball is given the same spawner as the balls to be destroyed, so it survives because
  // it is the main ball and not because it belongs elsewhere.
  CObject_Ball* main = AddBall(m_Level, CVector2{0.0f, 0.0f}, BallStyle_Main, true, spawner);
  CObject_Ball* first = AddBall(m_Level, CVector2{100.0f, 0.0f}, BallStyle_Normal, false, spawner);
  CObject_Ball* foreign = AddBall(m_Level, CVector2{200.0f, 0.0f}, BallStyle_Normal, false, other);
  CObject_Ball* second = AddBall(m_Level, CVector2{300.0f, 0.0f}, BallStyle_Normal, false, spawner);
  (void)first;
  (void)second;
  // This input is not deferred, so the list can be checked straight after the call.
  EXPECT_TRUE(spawner->CallInput("destroy_all_balls", 0, 0, nullptr, false));
  EXPECT_EQ(RuntimeBalls(), (std::vector<CObject_Ball*>{main, foreign}));

  // From a trigger: only a ball that is not the main ball.
  CObject_Ball* third = AddBall(m_Level, CVector2{300.0f, 0.0f}, BallStyle_Normal, false, other);
  CObject stranger;
  stranger.m_iKind = 50;
  // The main ball, an object that is no ball and a null origin all leave the balls alone, yet the
  // input still counts as handled and returns true.
  for (CObject* origin : {static_cast<CObject*>(main), &stranger, static_cast<CObject*>(nullptr)})
    EXPECT_TRUE(spawner->CallInput("destroy_self_from_trigger", 0, 0, origin, false));
  EXPECT_EQ(RuntimeBalls().size(), 3u);
  // The third ball belongs to the other spawner and still goes: here the origin decides which ball
  // is destroyed, not the spawner that gets the input.
  EXPECT_TRUE(spawner->CallInput("destroy_self_from_trigger", 0, 0, third, false));
  EXPECT_EQ(RuntimeBalls(), (std::vector<CObject_Ball*>{main, foreign}));
}

TEST_F(BallSpawnerTest, DrainingFruitNeedsFruit)
{
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  CFxSystem fruitFx;
  fruitFx.m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  GetRenderResources().m_pThornsBumpFruitFx = &fruitFx;
  CObject_BallSpawner* spawner = AddSpawner(1, 0, 0);
  AddBall(m_Level, CVector2{120.0f, 80.0f});
  // With one fruit, the first drain takes the count to 0 and shows the effect at the ball, at
  // 120,80. The second finds none, so the count stays at 0 instead of going below it and no second
  // effect appears.
  GetProgress().m_iFruit = 1;
  spawner->CallInput("drain_fruit", 0, 0, nullptr, false);
  EXPECT_EQ(GetProgress().m_iFruit, 0);
  spawner->CallInput("drain_fruit", 0, 0, nullptr, false);
  EXPECT_EQ(GetProgress().m_iFruit, 0);
  int effects = 0;
  for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
  {
    const auto* fx = dynamic_cast<const CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
    if (!fx)
      continue;
    ++effects;
    EXPECT_EQ(entry.m_uKey, 0x1680FF);
    EXPECT_FLOAT_EQ(fx->m_Position.x, 120.0f);
    EXPECT_FLOAT_EQ(fx->m_Position.y, 80.0f);
  }
  EXPECT_EQ(effects, 1) << "no fruit, no effect";
}

TEST_F(BallSpawnerTest, ACheckpointSavesProgressAtTheSpawner)
{
  // In a running game: on the start screen before one nothing is saved.
  GetGameState().m_SaveState.StartPlayClock();
  // The id 17 is what the progress keeps to name the spawner, next to the level name from SetUp().
  CObject_BallSpawner* spawner = AddSpawner(17, 0, 0);
  spawner->CallInput("checkpoint", 0, 0, nullptr, false);
  EXPECT_EQ(GetProgress().m_sLevel, "spawners");
  EXPECT_EQ(GetProgress().m_iSpawner, 17);
  EXPECT_EQ(GetProgress().m_iSaves, 1);
}

TEST_F(BallSpawnerTest, ABubbleFliesLongerTheFartherItGoes)
{
  struct Row
  {
    float distance;
    int32_t ticks;
  };
  // For 100 the root is 10, so 12 + 18 = 30 ticks. For 50 it is about 7.07, and 8.49 rounds down
  // to 8, giving 26. Distance 0 still takes 18 ticks.
  const Row rows[] = {{0.0f, 18}, {100.0f, 30}, {2500.0f, 78}, {50.0f, 26}}; // round(1.2 sqrt d) + 18
  for (const Row& row : rows)
    EXPECT_EQ(BubbleFlightTime(row.distance), row.ticks) << row.distance;

  CObject_BallSpawner* source = AddSpawner(1, 0, 0);
  // The same launch runs in a current and in a merely active level. Position, flight time, layer
  // and landing are the same; only the sound depends on the level being current.
  for (const bool current : {true, false})
  {
    SCOPED_TRACE(current ? "current level" : "active level");
    m_Level.m_iActivityState = current ? kLevelCurrent : kLevelActive;
    std::shared_ptr<CObject> object = CreateObjectById(152, &m_Level);
    m_Level.AddRuntimeObject(object, false);
    CObject_Bubble& bubble = static_cast<CObject_Bubble&>(*object);
    // Forgets posts from the setup and from the pass before, which would otherwise be counted for
    // this launch.
    ClearPosted();
    const AkGameObjectID sourceId = SoundObject(source);
    // The way is 60.4 by 80.5, about 100.6 long, which rounds to the same 30 ticks as a distance
    // of 100. The target is rounded to whole pixels, 90.5 becoming 91, while the origin stays a
    // float.
    bubble.Launch(source, 3, CVector2{10.0f, 10.0f}, CVector2{70.4f, 90.5f}, 5, kBallSoundImpact, 0xABCD);
    EXPECT_EQ(bubble.m_iX, 70);
    EXPECT_EQ(bubble.m_iY, 91);
    EXPECT_FLOAT_EQ(bubble.m_Origin.x, 10.0f);
    EXPECT_EQ(bubble.m_iFlightTime, 30);
    EXPECT_EQ(bubble.GetSource(), source);
    EXPECT_EQ(bubble.m_iBubbleKind, 3);
    EXPECT_EQ(bubble.m_iExpiryDelay, 5);
    EXPECT_EQ(KeyOf(m_Level.m_Scene, &bubble), 0x1680FF);
    EXPECT_EQ(Posted(sourceId), current ? Events{kBallSoundImpact} : Events{});
    // It lands after its flight time on the game-time queue.
    const int32_t now = GetGameState().GetGameClockFrames();
    // One tick short of the flight time the landing must not have run; at exactly 30 it must.
    // Running the queue by hand avoids ticking the whole level.
    m_Level.m_GameTimers.Run(&m_Level, now + 29);
    EXPECT_EQ(bubble.m_iLandingFrame, 0);
    m_Level.m_GameTimers.Run(&m_Level, now + 30);
    EXPECT_NE(bubble.m_iLandingFrame, 0);
  }
}

TEST_F(BallSpawnerTest, APlacedBubbleSitsOnItsSourcesLayer)
{
  CObject_Ball* main = AddBall(m_Level, CVector2{0.0f, 0.0f});
  CObject_BallSpawner* source = AddSpawner(1, 0, 0);
  struct Row
  {
    int32_t mode;
    int32_t key;
  };
  // In the default mode the bubble takes its layer key from the source; in the randomizer mode the
  // key is fixed, whatever the source's layer.
  const Row rows[] = {{kGameModeDefault, source->GetLayerKey()}, {kGameModeRandomizer, 0x680FF}};
  for (const Row& row : rows)
  {
    g_GameServices.m_iGameMode = row.mode;
    std::shared_ptr<CObject> object = CreateObjectById(152, &m_Level);
    m_Level.AddRuntimeObject(object, false);
    CObject_Bubble& bubble = static_cast<CObject_Bubble&>(*object);
    bubble.Place(source, 2, CVector2{-10.5f, 20.4f}, 0);
    // Halves round away from zero, so -10.5 becomes -11, while the origin keeps the fraction. A
    // placed bubble does not fly, hence the flight time of 0.
    EXPECT_EQ(bubble.m_iX, -11);
    EXPECT_EQ(bubble.m_iY, 20);
    EXPECT_EQ(bubble.m_iFlightTime, 0);
    EXPECT_FLOAT_EQ(bubble.m_Origin.x, -10.5f);
    EXPECT_EQ(KeyOf(m_Level.m_Scene, &bubble), row.key);
    EXPECT_FALSE(bubble.IsCollected());
  }
  // Collected on the spot when asked: it moves up to the collect layer.
  g_GameServices.m_iGameMode = kGameModeDefault;
  ASSERT_TRUE(main);
  std::shared_ptr<CObject> object = CreateObjectById(152, &m_Level);
  m_Level.AddRuntimeObject(object, false);
  CObject_Bubble& bubble = static_cast<CObject_Bubble&>(*object);
  // Must be set before Place(), since the bubble is already collected when that call returns.
  bubble.m_bCollectAtOnce = 1;
  bubble.Place(source, 2, CVector2{-10.5f, 20.4f}, 0);
  EXPECT_TRUE(bubble.IsCollected());
  EXPECT_EQ(KeyOf(m_Level.m_Scene, &bubble), 0x1680FF);
}

TEST_F(BallSpawnerTest, TheBubbleSpawnerGroupCollectsItsMembers)
{
  class CGroupedObject : public CObject
  {
  public:
    // The group finds its members through this accessor, so a test object needs nothing else of a
    // real groupable kind.
    CGroupable* GetGroupable() override { return &m_Group; }
    CGroupable m_Group;
  };
  std::shared_ptr<CObject> group = CreateObjectById(6, &m_Level);
  group->m_iId = 5;
  m_Level.m_lObjects.push_back(group);
  std::vector<CObject*> members;
  // Only the first and last object carry the group's id 5. The 0 in between stands for an object
  // without that group and the 6 for one of another.
  for (const int32_t groupId : {5, 0, 6, 5})
  {
    auto object = std::make_shared<CGroupedObject>();
    object->m_Group.m_iGroupId = groupId;
    m_Level.m_lObjects.push_back(object);
    if (groupId == 5)
      members.push_back(object.get());
  }
  CObject_Group_BubbleSpawners& bubbles = static_cast<CObject_Group_BubbleSpawners&>(*group);
  EXPECT_TRUE(bubbles.m_lMembers.empty());
  // Members are gathered here and not earlier, so the objects have to be in the level's list
  // before this call. They are kept in level order and, as the written text below shows, are not
  // saved with the group.
  group->Create();
  EXPECT_EQ(bubbles.m_lMembers, members);
  EXPECT_EQ(WrittenMembers(*group), "type=group_bubble_spawners id=5");
}

namespace
{
// A level made from its file's objects through the real loader and set-up,
// then started, activated and entered: the current level.
class BallLevelTest : public BallTestBase
{
protected:
  // Takes the objects as JSON joined by commas, without the brackets. Bounds are computed from the
  // created objects, so that step follows their creation. A failed ASSERT leaves only this helper
  // and not the calling test, which then goes on with a level that is not ready.
  void LoadLevel(const std::string& objects)
  {
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    m_Level.m_sName = "fixture";
    ASSERT_TRUE(m_Level.CreateObjects(document["objects"]));
    m_Level.ComputeBounds();
    m_Level.ResetRuntime();
    m_Level.SetUp();
    m_Level.Start();
    m_Level.Activate();
    m_Level.Enter();
    ASSERT_EQ(m_Level.m_iActivityState, kLevelCurrent);
  }

  // Both clocks move before the level ticks, so the tick sees the new time. The game clock counts
  // whole ticks in its upper 32 bits, so adding 1 shifted left by 32 is one tick.
  void Step()
  {
    ++GetGameState().m_iTickCounter;
    GetGameState().m_iGameClock += int64_t(1) << 32;
    m_Level.Tick();
  }

  // Positions are written as whole pixels, so fractions of a computed height are rounded first
  // instead of being cut off by the cast.
  static std::string Circle(int id, float x, float y, int radius)
  {
    char text[160];
    snprintf(text, sizeof(text), "{\"type\":\"circle\",\"id\":%d,\"pos\":\"%d,%d\",\"radius\":%d}", id,
             static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), radius);
    return text;
  }
  static std::string Spawner(int id, int x, int y, bool isDefault)
  {
    char text[160];
    snprintf(text, sizeof(text), "{\"type\":\"ball_spawner\",\"id\":%d,\"pos\":\"%d,%d\"%s}", id, x, y,
             isDefault ? ",\"default\":1" : "");
    return text;
  }
  // The size is given as half extents: centre 300,-100 with 400,250 spans x from -100 to 700 and y
  // from -350 to 150.
  static std::string Bounds(int id, int x, int y, int halfWidth, int halfHeight)
  {
    char text[160];
    snprintf(text, sizeof(text), "{\"type\":\"camera_bound\",\"id\":%d,\"pos\":\"%d,%d\",\"size\":\"%d,%d\"}", id, x, y,
             halfWidth, halfHeight);
    return text;
  }
};
} // namespace

TEST_F(BallLevelTest, TheDefaultSpawnersBallRollsDownASlopeOfCirclesAndComesToRest)
{
  // A slope down to the right into a valley, and up again: circles of 40
  // pixels every 30 pixels.
  std::string objects = "{\"type\":\"levelinfo\",\"id\":1}," + Bounds(2, 600, 200, 800, 500) + "," +
                        Spawner(3, 20, -150, true) + "," + Spawner(4, 900, -80, false);
  // Ids start above those of the fixed objects, as each object needs its own for FindById. Y grows
  // downwards: the slope falls to 240 at x 600, the floor stays at 240 up to 870, and the far side
  // climbs back to 60 at x 1200. Neighbouring circles overlap, so the ball finds no gap to fall
  // through.
  int id = 10;
  for (float x = 0.0f; x <= 600.0f; x += 30.0f)
    objects += "," + Circle(id++, x, x * 0.4f, 40);
  for (float x = 630.0f; x <= 870.0f; x += 30.0f)
    objects += "," + Circle(id++, x, 240.0f, 40);
  for (float x = 900.0f; x <= 1200.0f; x += 30.0f)
    objects += "," + Circle(id++, x, 240.0f - (x - 900.0f) * 0.6f, 40);
  LoadLevel(objects);
  CObject_Ball* ball = SpawnStartBall(m_Level);
  ASSERT_TRUE(ball);
  ASSERT_TRUE(ball->m_pBody);
  EXPECT_EQ(m_Level.m_pMainBall, ball);
  EXPECT_EQ(ball->m_iStyle, BallStyle_Main);
  EXPECT_EQ(static_cast<CObject*>(ball->m_pSpawner), m_Level.FindById(3, true));
  // 100 pixels make one unit in Box2D, so the spawner at 20,-150 gives 0.2,-1.5.
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().x, 0.2f);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().y, -1.5f);
  ClearPosted();

  // Every post of the main ball by tick, with the impact strength it had.
  struct CPost
  {
    int32_t tick;
    uint32_t event;
    float strength;
  };
  std::vector<CPost> posts;
  float furthest = 0.0f;
  for (int tick = 0; tick < 60 * 60; ++tick)
  {
    Step();
    // The strength is read after the step, so it is the parameter's last value in that tick. The
    // posts are cleared each time so that every one is recorded under its own tick.
    for (uint32_t event : Posted(kMainBallObject))
      posts.push_back(CPost{tick, event, Parameter(kBallSoundParameterImpact, kMainBallObject)});
    ClearPosted();
    furthest = std::max(furthest, ball->m_pBody->GetPosition().x * 100.0f);
  }
  EXPECT_GT(furthest, 700.0f) << "it rolled down into the valley";
  const b2Vec2 at = ball->m_pBody->GetPosition();
  EXPECT_GT(at.x * 100.0f, 600.0f);
  EXPECT_LT(at.x * 100.0f, 900.0f);
  EXPECT_LT(ball->m_pBody->GetLinearVelocity().Length() * 100.0f, 2.0f) << "at rest";
  EXPECT_LT(std::fabs(ball->m_pBody->GetAngularVelocity()), 0.1f);

  // The impacts passed the limiter: two within 10 ticks only when the
  // second is no weaker; the rolling loop started with the first impact and
  // stopped only after more than 7 ticks without one.
  int impacts = 0;
  // Far enough in the past that the first impact is not compared with an earlier one.
  int32_t lastImpact = -1000;
  float lastStrength = 0.0f;
  bool rolling = false;
  int starts = 0;
  for (const CPost& post : posts)
  {
    if (post.event == kBallSoundImpact)
    {
      ++impacts;
      // For example, after an impact at tick 50 one at tick 55 must be at least as strong, while
      // one at tick 60 may have any strength.
      if (post.tick - lastImpact < 10)
      {
        EXPECT_GE(post.strength, lastStrength) << post.tick;
      }
      lastImpact = post.tick;
      lastStrength = post.strength;
    }
    else if (post.event == kBallSoundRolling)
    {
      // Starts and stops have to alternate: a second start without a stop would leave two loops
      // playing.
      EXPECT_FALSE(rolling) << post.tick;
      rolling = true;
      ++starts;
    }
    else if (post.event == kBallSoundRollingStop)
    {
      EXPECT_TRUE(rolling) << post.tick;
      rolling = false;
    }
    else
      ADD_FAILURE() << "unexpected event " << post.event << " at tick " << post.tick;
  }
  EXPECT_GT(impacts, 0);
  EXPECT_GT(starts, 0);
  ASSERT_FALSE(posts.empty());
  // The ball is dropped from above the slope, so it hits before it can roll.
  EXPECT_EQ(posts[0].event, kBallSoundImpact);
  EXPECT_GT(posts[0].strength, 30.0f);
  // Grass from the level's information; the ball rolls on it.
  EXPECT_EQ(Switch(kSoundSwitchGroupSurface, kMainBallObject), SurfaceSwitchValue(0));
}

TEST_F(BallLevelTest, OfTwoDefaultSpawnersTheLaterIsUsedWithOneWarning)
{
  LoadLevel(Bounds(1, 0, 0, 500, 500) + "," + Spawner(2, -100, 0, false) + "," + Spawner(3, 100, 50, true) + "," +
            Spawner(4, 200, -50, true));
  // Drops what loading may have logged, so the count covers the search for the start spawner
  // alone.
  LogTailClear();
  CObject_Ball* ball = SpawnStartBall(m_Level);
  ASSERT_TRUE(ball && ball->m_pBody);
  EXPECT_EQ(CountOccurrences(LogTail(), "There are multiple Ball Spawners set to Default. There can be only one."),
            1);
  // Spawners 3 and 4 are both default and the later one wins; its place 200,-50 becomes 2.0,-0.5
  // below.
  EXPECT_EQ(static_cast<CObject*>(ball->m_pSpawner), m_Level.FindById(4, true));
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().x, 2.0f);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().y, -0.5f);
}

TEST_F(BallLevelTest, WithoutASpawnerTheBallStartsAtTheCentreOfTheBounds)
{
  LoadLevel("{\"type\":\"levelinfo\",\"id\":1}," + Bounds(2, 300, -100, 400, 250));
  // The bounds come from centre and half size: 300 - 400 = -100 on the left and -100 + 250 = 150
  // at the bottom. The ball then starts at the centre 300,-100, which is 3.0,-1.0 in Box2D.
  EXPECT_EQ(m_Level.m_iMinX, -100);
  EXPECT_EQ(m_Level.m_iMaxY, 150);
  CObject_Ball* ball = SpawnStartBall(m_Level);
  ASSERT_TRUE(ball && ball->m_pBody);
  EXPECT_EQ(ball->m_pSpawner, nullptr);
  EXPECT_EQ(m_Level.m_pMainBall, ball);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().x, 3.0f);
  EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().y, -1.0f);
}

TEST_F(BallLevelTest, ASpawnAskedForInsideTheStepWaitsForTheStep)
{
  // A floor whose contact with the ball asks the spawner for a ball.
  LoadLevel(Bounds(1, 0, 0, 500, 500) + "," + Spawner(2, 0, -200, false) + "," + Spawner(3, 300, -200, false) + "," +
            Circle(4, 0, 100, 40) + "," + Circle(5, 300, 100, 40));
  CObject_BallSpawner* spawner = static_cast<CObject_BallSpawner*>(m_Level.FindById(2, true));
  CObject_BallSpawner* other = static_cast<CObject_BallSpawner*>(m_Level.FindById(3, true));
  // A style other than the main one lets the checks below tell the new ball from the main ball by
  // style, radius and category.
  spawner->m_iStyle = BallStyle_Small;
  // The main ball from the other spawner; its touch asks for a new ball.
  CObject_Ball* main = SpawnStartBall(m_Level);
  ASSERT_TRUE(main);
  (void)other;
  class CAsker : public CObject
  {
  public:
    // Runs inside the Box2D step, while the world is locked and can take no new body. The output
    // may fire here because "spawn" is deferred until the step is over.
    void BeginContact(CObject* ball, b2Contact*) override
    {
      if (ball->m_iKind == ObjectKind_Ball)
        FireOutput("ontouch", 0, 0, nullptr);
    }
  };
  auto asker = std::make_shared<CAsker>();
  asker->m_iKind = 50;
  asker->m_iId = 90;
  asker->m_pLevel = &m_Level;
  // Sends "ontouch" to spawner 2 as "spawn", so the touch and the spawning stay separate objects
  // as in a real level.
  asker->m_lImpulses.push_back(CImpulse{2, "ontouch", "spawn"});
  CBox2DParams params;
  asker->m_pBody = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{300.0f, 0.0f}, 40.0f, params);
  // Ties the body to its object, so that a contact on the body can reach the asker's
  // BeginContact().
  SetBodyObject(asker->m_pBody, asker.get());
  m_Level.m_lObjects.push_back(asker);
  // Puts the main ball straight above the asker, whose circle reaches from its centre at 3.0,0.0
  // up to y -0.4, and sends it down at 3 units a second, so they touch within a few ticks wherever
  // the ball started.
  main->m_pBody->SetTransform(b2Vec2(3.0f, -0.7f), 0.0f);
  main->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 3.0f));

  size_t balls = m_Level.m_lRuntimeObjects.size();
  // Stops at the first tick that changes the number of runtime objects, or after 30, so a missing
  // spawn fails the check below instead of looping forever.
  for (int tick = 0; tick < 30 && m_Level.m_lRuntimeObjects.size() == balls; ++tick)
    Step();
  ASSERT_EQ(m_Level.m_lRuntimeObjects.size(), balls + 1) << "spawned right after the step of the touch";
  // New runtime objects go to the end of the list, so the last one is the ball just spawned.
  CObject_Ball* spawned = static_cast<CObject_Ball*>(m_Level.m_lRuntimeObjects.back().get());
  EXPECT_EQ(spawned->m_pSpawner, spawner);
  EXPECT_EQ(spawned->m_iStyle, BallStyle_Small);
  ASSERT_TRUE(spawned->m_pBody);
  // The small ball has a radius of 24 pixels, 0.24 in Box2D units.
  EXPECT_FLOAT_EQ(spawned->m_pBody->GetFixtureList()->GetShape()->m_radius, 0.24f);
  EXPECT_EQ(spawned->m_pBody->GetFixtureList()->GetFilterData().categoryBits, kBallCategoryOther);
  EXPECT_NE(m_Level.m_pMainBall, spawned);
}
