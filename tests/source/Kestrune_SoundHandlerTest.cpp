/*
 * Runs the sound handler of one level against a real sound engine and checks what the engine then
 * holds: registered game objects, positions, voices, sends and captured samples. Objects post
 * either on a game object of their own or through an emitter shared by the objects that raise the
 * same event in one frame. Update() then refreshes positions, drops finished emitters and picks
 * the debug focus. The fixture wires the global services to its own members before it sets the
 * level up, and the tests steer the handler through those services, such as the frame number and
 * the camera. Assertions are recognised by the handler's file name on stdout.
 */
#include "LevelTestUtil.h"
#include "GameStateTestUtil.h"
#include "Kestrune_SoundHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/Platform/SoundTestFiles.h"
#include "Edit/Kestrune_Edit.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Vantro/Sound_Wwise.h"

namespace
{
using Handler = CKestrune_SoundHandler;

// The engine derives event ids from the names, so the same constants serve to build the bank and
// to post.
const AkUniqueID kTick = AK::SoundEngine::GetIDFromString("Play_Tick");
const AkUniqueID kHum = AK::SoundEngine::GetIDFromString("Play_Hum");
// The kind for objects that must not be treated as flippers.
constexpr int32_t kOtherKind = 50;

float Length(const CVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// One running level, its main ball and the sound engine with a bank of a
// short tick, a looping hum and the handler's stop event.
class SoundHandlerTest : public CSoundTestFixture
{
protected:
  // Brings up the engine and its bank first, then the services, and the level last, because the
  // handler takes its sound state and its ids from them.
  void SetUp() override
  {
    Start();
    // The tick's 1500 samples outlast one rendered buffer of 1024 frames and end in the second.
    // The hum's 100 samples repeat until stopped. The constant level of 8000 makes panning
    // readable from a single sample.
    m_Hook.Put("1.wem", WaveOf(std::vector<int16_t>(1500, 8000)));
    m_Hook.Put("2.wem", WaveOf(std::vector<int16_t>(100, 8000)));
    CSoundBankData bank;
    bank.m_uId = 1;
    bank.m_lMedia = {1, 2};
    bank.m_lSounds = {ClipSound(1, 1, 0.0f, 1, 1000.0f, 5000.0f), ClipSound(2, 2, 0.0f, 0, 1000.0f, 5000.0f)};
    CSoundBankEvent stop;
    stop.m_uId = kSoundEventStopObject;
    // StopAll silences the game object the event is posted on; the handler posts it when it lets
    // an object go.
    stop.m_lActions = {{SoundAction_StopAll, 0, 0, 0.0f, 0.0f}};
    bank.m_lEvents = {PlayEvent(kTick, 1), PlayEvent(kHum, 2), stop};
    LoadBank("main", bank);
    // The application's fixed objects.
    for (AkGameObjectID id : {1, 2, 3})
      AK::SoundEngine::RegisterGameObj(id, "fixed");

    ResetServicesForTest();
    g_GameServices.m_pSound = &m_Sound;
    GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 2.0f};
    g_GameServices.m_iDisplayWidth = 1000;
    g_GameServices.m_iDisplayHeight = 500;
    g_GameServices.m_pCurrentLevel = &m_Level;
    // The name goes in before SetUp(), as the handler's base id comes from it.
    m_Level.m_sName = "forest";
    m_Level.SetUp();
    // Running, not current: sounds are posted.
    m_Level.m_iActivityState = kLevelActive;
    m_Level.m_pMainBall = &m_Ball;
    m_Ball.m_pLevel = &m_Level;
    m_Ball.m_iId = 9;
  }
  // The services hold addresses of this fixture's members, so they are reset before those members
  // are destroyed.
  void TearDown() override
  {
    ResetServicesForTest();
    CSoundTestFixture::TearDown();
  }

  // The fixture owns the object, and the returned pointer stays valid when more are made, since
  // the vector moves the owning pointers and not the objects. The default place is the centre of
  // the test view. The object is not entered in its level's lists; a test that needs that does it
  // itself.
  CObject* Make(int32_t id, int32_t kind, int32_t x = 250, int32_t y = 125, CLevel* level = nullptr)
  {
    auto object = std::make_unique<CObject>();
    object->m_iId = id;
    object->m_iKind = kind;
    object->m_iX = x;
    object->m_iY = y;
    object->m_pLevel = level ? level : &m_Level;
    m_lObjects.push_back(std::move(object));
    return m_lObjects.back().get();
  }
  Handler& H() { return m_Level.m_SoundHandler; }
  // Asks for the position because the engine answers that query with success just for game objects
  // it knows.
  static bool Registered(int64_t id)
  {
    AkSoundPosition position;
    return AK::SoundEngine::Query::GetPosition(static_cast<AkGameObjectID>(id), position) == AK_Success;
  }
  // The query's result is not checked, so the id has to be registered.
  static AkSoundPosition PositionOf(int64_t id)
  {
    AkSoundPosition position;
    AK::SoundEngine::Query::GetPosition(static_cast<AkGameObjectID>(id), position);
    return position;
  }

  // Declared ahead of the level whose handler points to it, and so destroyed after it.
  CSound_Wwise m_Sound;
  CObject m_Ball;
  std::vector<std::unique_ptr<CObject>> m_lObjects;
  // The objects outlive the level that lists them.
  CLevel m_Level;
};

// The frame of camera (0, 0, 2) on a 1000 x 500 display: the centre
// (250, 125), the box 62.5 x 31.25 pixels either side of it.
Handler::CListenerFrame TestFrame() { return Handler::ListenerFrameOf(CVector3{0.0f, 0.0f, 2.0f}, CIntPoint{1000, 500}, 25); }
} // namespace

TEST_F(SoundHandlerTest, GameObjectIdsComeFromTheLevelsName)
{
  struct Row
  {
    const char* name;
    int32_t base;
  };
  // The values fit a hash over lower-case letters that starts at 5381, multiplies by 33, adds the
  // letter and finally takes 5381 off. "a" gives 5381 * 33 + 97 - 5381 = 172289, "ab" gives 177670
  // * 33 + 98 - 5381 = 5857827, and an empty name gives 0.
  const Row rows[] = {{"", 0}, {"a", 172289}, {"A", 172289}, {"ab", 5857827}, {"Forest", Handler::BaseIdOfLevel("forest")}};
  for (const Row& row : rows)
    EXPECT_EQ(Handler::BaseIdOfLevel(row.name), row.base) << row.name;
  EXPECT_NE(Handler::BaseIdOfLevel("forest"), Handler::BaseIdOfLevel("cave"));

  // Base 0: object 7 is game object 7, and is registered; object 3 would be
  // an application's id and is not.
  CLevel unnamed;
  unnamed.SetUp();
  CObject* seven = Make(7, kOtherKind, 0, 0, &unnamed);
  CObject* three = Make(3, kOtherKind, 0, 0, &unnamed);
  EXPECT_EQ(unnamed.m_SoundHandler.GetGameObject(seven).m_iId, 7);
  EXPECT_EQ(unnamed.m_SoundHandler.GetGameObject(three).m_iId, 3);
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 1);
  EXPECT_TRUE(Registered(7));
  // The same object id in a named level is another game object.
  CObject* forestSeven = Make(7, kOtherKind);
  EXPECT_EQ(H().GetGameObject(forestSeven).m_iId, 7 + Handler::BaseIdOfLevel("forest"));
  EXPECT_EQ(&H().GetGameObject(forestSeven), &H().m_lObjects[0]); // found, not made again
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 2);
  // Takes one from the count, for object 7. Object 3 was never counted, and the forest level's
  // object stays.
  unnamed.ResetRuntime();
  EXPECT_FALSE(Registered(7));
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 1);
}

TEST_F(SoundHandlerTest, TheMainBallPostsOnObjectTwo)
{
  AkPlayingID playing = H().PostEvent(kTick, &m_Ball);
  ASSERT_NE(playing, 0u);
  // The count goes in as the capacity of the array and comes back as the number of ids found.
  AkUInt32 count = 1;
  AkPlayingID onTwo = 0;
  AK::SoundEngine::Query::GetPlayingIDsFromGameObject(2, count, &onTwo);
  EXPECT_EQ(onTwo, playing);
  // The ball uses the fixed game object 2 instead of one made from its own id 9, so the handler's
  // count of registered objects does not move.
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 0);
  H().RemoveObject(&m_Ball);
  EXPECT_TRUE(H().m_lObjects.empty());
  EXPECT_TRUE(Registered(2)); // never the handler's to let go
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 0);
}

TEST_F(SoundHandlerTest, AnObjectRightOfTheViewSoundsFromTheRight)
{
  CObject* right = Make(4, kOtherKind, 450, 125); // 137.5 pixels right of the box
  // The capture has to be open before the post, and one RenderAudio() call then writes exactly one
  // buffer into it.
  ASSERT_EQ(AK::SoundEngine::StartOutputCapture(u"right.wav"), AK_Success);
  AkPlayingID playing = H().PostEvent(kTick, right);
  ASSERT_NE(playing, 0u);
  AK::SoundEngine::RenderAudio();
  AK::SoundEngine::StopOutputCapture();
  const int64_t id = 4 + Handler::BaseIdOfLevel("forest");
  EXPECT_TRUE(H().m_lObjects[0].m_bPositioned);
  AkSoundPosition position = PositionOf(id);
  EXPECT_FLOAT_EQ(position.Position().X, 1000.0f); // 200 level pixels at scale 2
  // The listener distance is 1000 inside the box and grows by 2.5 for each level pixel outside it:
  // 1000 + 2.5 * 137.5 = 1343.75.
  EXPECT_NEAR(Length(CVector3{position.Position().X, position.Position().Y, position.Position().Z}), 1343.75f, 0.01f);
  std::vector<int16_t> out = CaptureSamples(m_Dir.Path("right.wav"));
  // 1024 frames of interleaved stereo, so out[0] is the first left sample and out[1] the first
  // right one.
  ASSERT_EQ(out.size(), 2048u);
  EXPECT_LT(out[0], out[1] / 2);
  EXPECT_GT(out[1], 7000);
}

TEST_F(SoundHandlerTest, ThreeFlippersInOneFramePostOnce)
{
  // Sharing depends on the frame number, so it is fixed here and moved on by hand below.
  g_GameServices.m_iFrameNumber = 40;
  CObject* flippers[3] = {Make(11, ObjectKind_FlipperBasic, 200), Make(12, ObjectKind_FlipperCurved, 250),
                          Make(13, ObjectKind_FlipperBasic, 300)};
  AkPlayingID first = H().PostSharedEvent(flippers[0], kTick);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(H().PostSharedEvent(flippers[1], kTick), first);
  EXPECT_EQ(H().PostSharedEvent(flippers[2], kTick), first);
  EXPECT_EQ(H().PostSharedEvent(flippers[2], kTick), first); // already there
  ASSERT_EQ(H().m_lEmitters.size(), 1u);
  // This reference is used until the next new emitter is posted; later checks go through back(),
  // since a growing list may move its entries.
  const Handler::CEmitter& emitter = H().m_lEmitters[0];
  // Emitters count down from the level's base while objects count up from it, so the two kinds of
  // id do not meet within a level.
  EXPECT_EQ(emitter.m_iId, Handler::BaseIdOfLevel("forest") - 1);
  EXPECT_EQ(emitter.m_lObjects.size(), 3u);
  EXPECT_EQ(AK::SoundEngine::Query::GetVoiceCount(), 1u); // one post
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 1);

  // The update hands the engine one position for each of the emitter's three objects.
  H().Update(CVector3{0.0f, 0.0f, 2.0f}, CIntPoint{1000, 500});
  AkSoundPosition positions[4];
  AkUInt16 count = 4;
  // Starts as a type that neither check expects, so a query that wrote nothing would be noticed.
  AK::SoundEngine::MultiPositionType type = AK::SoundEngine::MultiPositionType_SingleSource;
  AK::SoundEngine::Query::GetPositions(static_cast<AkGameObjectID>(static_cast<int64_t>(emitter.m_iId)), positions, count,
                                       type);
  EXPECT_EQ(count, 3);
  // With several directions the sound keeps the loudness of a single source, whereas several
  // sources add up. Three flippers moving together should not be three times as loud.
  EXPECT_EQ(type, AK::SoundEngine::MultiPositionType_MultiDirections);

  // The next frame starts a new emitter; other kinds are several sources.
  g_GameServices.m_iFrameNumber = 41;
  AkPlayingID second = H().PostSharedEvent(flippers[0], kTick);
  EXPECT_NE(second, first);
  EXPECT_EQ(H().m_lEmitters.back().m_iId, Handler::BaseIdOfLevel("forest") - 2);
  CObject* bumper = Make(14, kOtherKind);
  H().PostSharedEvent(bumper, kHum);
  // The last query overwrote the count with 3, so the capacity is set again.
  count = 4;
  AK::SoundEngine::Query::GetPositions(static_cast<AkGameObjectID>(static_cast<int64_t>(H().m_lEmitters.back().m_iId)),
                                       positions, count, type);
  // No update has run since this post, so the position was already set by PostSharedEvent()
  // itself.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(type, AK::SoundEngine::MultiPositionType_MultiSources);
  EXPECT_EQ(H().m_iEmitterCounter, 3);
}

TEST_F(SoundHandlerTest, SoundsSitOnASphereAroundTheListener)
{
  struct Row
  {
    const char* what;
    CVector2 point;
    int range;
    CVector3 expected;
    float distance;
  };
  // At scale 2, x and y are 5 units per level pixel from the centre, and z fills up to the
  // distance: (300, 150) gives 250 and -125, and z = sqrt(1000^2 - 250^2 - 125^2) = 960.14. Far
  // below, y would be -5000 but is held to the distance 1000 + 2.5 * 968.75 = 3421.875, which
  // leaves z at 0. The range of 200 changes the distance and z, not x.
  const Row rows[] = {
    {"at the centre", {250.0f, 125.0f}, 0, {0.0f, 0.0f, 1000.0f}, 1000.0f},
    {"inside the box", {300.0f, 150.0f}, 0, {250.0f, -125.0f, 960.1433f}, 1000.0f},
    {"100 pixels right of the box", {412.5f, 125.0f}, 0, {812.5f, 0.0f, 949.9178f}, 1250.0f},
    {"far below the centre", {250.0f, 1125.0f}, 0, {0.0f, -3421.875f, 0.0f}, 3421.875f},
    {"a sound area's range", {412.5f, 125.0f}, 200, {812.5f, 0.0f, 1260.8900f}, 1500.0f},
  };
  const Handler::CListenerFrame frame = TestFrame();
  ASSERT_TRUE(frame.m_bValid);
  for (const Row& row : rows)
  {
    CVector3 p = Handler::EmitterPositionOf(row.point, frame, row.range);
    EXPECT_NEAR(p.x, row.expected.x, 0.01f) << row.what;
    EXPECT_NEAR(p.y, row.expected.y, 0.01f) << row.what;
    EXPECT_NEAR(p.z, row.expected.z, 0.01f) << row.what;
    EXPECT_NEAR(Length(p), row.distance, 0.01f) << row.what;
  }
  // The box follows the setting.
  Handler::CListenerFrame wide = Handler::ListenerFrameOf(CVector3{0.0f, 0.0f, 2.0f}, CIntPoint{1000, 500}, 100);
  // At 100 percent the box is the whole view, up to 250 + 250 = 500, so the point that was 100
  // pixels outside is now inside at distance 1000.
  EXPECT_FLOAT_EQ(wide.m_BoxMax.x, 500.0f);
  EXPECT_NEAR(Length(Handler::EmitterPositionOf(CVector2{412.5f, 125.0f}, wide)), 1000.0f, 0.01f);
}

TEST_F(SoundHandlerTest, AnotherLevelsObjectIsHeardFromItsPlaceOnTheMap)
{
  CObject_Map_Area here;
  here.m_iX = 100;
  CObject_Map_Area there;
  m_Level.m_pMapArea = &here;
  m_Level.m_iMaxX = 400; // centre 200: origin 100
  CLevel next;
  next.m_pMapArea = &there;
  next.m_iMaxX = 1000; // centre 500: origin 500
  next.m_iActivityState = 7;
  CObject* object = Make(5, kOtherKind, 0, 0, &next);
  // Asked of the other level's handler, the frame is the current level's camera moved into that
  // level's coordinates by the difference of the two origins.
  Handler::CListenerFrame frame = next.m_SoundHandler.ComputeListenerFrame(object);
  ASSERT_TRUE(frame.m_bValid);
  EXPECT_FLOAT_EQ(frame.m_Camera.x, 800.0f); // (500 - 100) x scale 2
  // The shift of 400 level pixels plus half the view, 1000 / 2 / 2 = 250.
  EXPECT_FLOAT_EQ(frame.m_Centre.x, 650.0f);
}

TEST_F(SoundHandlerTest, WithSoundOffNothingReachesTheEngine)
{
  m_Sound.m_bSoundOff = 1;
  CObject* object = Make(5, kOtherKind);
  // The answer is a special id and not 0, so callers can tell silence by choice from a post that
  // failed.
  EXPECT_EQ(H().PostEvent(kTick, object), kSoundOffPlayingId);
  EXPECT_EQ(H().PostSharedEvent(object, kTick), kSoundOffPlayingId);
  EXPECT_EQ(H().m_lObjects.size(), 1u); // still kept
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 0);
  EXPECT_FALSE(Registered(5 + H().m_iBaseId));
  EXPECT_EQ(AK::SoundEngine::Query::GetVoiceCount(), 0u);
  // Off, emitters go with the next update.
  H().Update(CVector3{0.0f, 0.0f, 2.0f}, CIntPoint{1000, 500});
  EXPECT_TRUE(H().m_lEmitters.empty());

  // A level that is not running still answers 0, with an assertion.
  m_Level.m_iActivityState = 6;
  // The assertion text goes to stdout, so the capture has to start before the call that raises it.
  testing::internal::CaptureStdout();
  // Sound is still off here, so the level's state is tested ahead of the sound switch: the answer
  // is 0 and the object is not kept.
  EXPECT_EQ(H().PostEvent(kTick, Make(6, kOtherKind)), 0u);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Kestrune_SoundHandler.cpp:"), std::string::npos);
  EXPECT_EQ(H().m_lObjects.size(), 1u);

  // Detached (no sound state) is as quiet as sound off.
  m_Level.m_iActivityState = 9;
  H().m_pSound = nullptr;
  EXPECT_EQ(H().PostEvent(kTick, object), kSoundOffPlayingId);
  H().RemoveObject(object);
  EXPECT_TRUE(H().m_lObjects.empty());
}

TEST_F(SoundHandlerTest, TheParameterCacheTellsNewValues)
{
  CObject* object = Make(5, kOtherKind);
  // True means the value differs from the cached one and is stored; false means nothing changed.
  EXPECT_TRUE(H().SetCachedRTPC(7, 0.5, object));
  EXPECT_FALSE(H().SetCachedRTPC(7, 0.5, object));
  EXPECT_TRUE(H().SetCachedRTPC(7, 0.5, nullptr)); // the global value is its own entry
  EXPECT_TRUE(H().SetCachedRTPC(7, 0.25, object));
  EXPECT_FALSE(H().SetCachedRTPC(7, NAN, object)); // unordered counts as equal
  EXPECT_FALSE(H().SetCachedRTPC(7, 0.25, object)); // and was not taken
  EXPECT_TRUE(H().SetCachedRTPC(7, 1.0, object));
  // Seven calls leave two entries, because an entry is keyed by parameter and object together.
  EXPECT_EQ(H().m_lParameterCache.size(), 2u);
}

TEST_F(SoundHandlerTest, SoundAreasGiveRoomSendsAndIndoor)
{
  CObject_Sound_Area hall;
  hall.m_iX = 250;
  hall.m_iY = 125;
  hall.m_HalfSize = CIntPair{50, 50};
  hall.m_iRange = 100;
  hall.m_iReverbType = 1;
  hall.m_bIndoor = true;
  CObject_Sound_Area cabin;
  cabin.m_iX = 400;
  cabin.m_iY = 125;
  cabin.m_HalfSize = CIntPair{100, 100};
  cabin.m_iRange = 100;
  cabin.m_iReverbType = 4;
  // The object at (250, 125) is inside the hall, weight 1. The cabin's left edge is 400 - 100 =
  // 300, so it is 50 pixels away in a range of 100, weight 0.5. Each weight is divided by the
  // number of areas, which gives 0.5 and 0.25.
  m_Level.m_lSoundAreas = {&hall, &cabin};
  // By its body: 2.5 m is 250 pixels, 50 pixels outside the cabin.
  b2World world(b2Vec2(0.0f, 0.0f));
  b2BodyDef bodyDef;
  bodyDef.position.Set(2.5f, 1.25f);
  b2Body* body = world.CreateBody(&bodyDef);
  // Placed at (0, 0) on purpose: using these coordinates instead of the body's would give other
  // sends.
  CObject* object = Make(5, kOtherKind, 0, 0);
  object->m_pBody = body;
  H().UpdateAuxSends(object);
  const AkGameObjectID id = static_cast<AkGameObjectID>(5 + H().m_iBaseId);
  AkAuxSendValue sends[4];
  AkUInt32 count = 4;
  ASSERT_EQ(AK::SoundEngine::Query::GetGameObjectAuxSendValues(id, sends, count), AK_Success);
  ASSERT_EQ(count, 4u);
  // The reverb type picks the bus counting from 1: the hall's type 1 is the first and the cabin's
  // type 4 the last.
  const uint32_t buses[4] = {kSoundAuxRoomStoneBig, kSoundAuxRoomStoneMed, kSoundAuxRoomStoneSmall, kSoundAuxRoomWoodMed};
  const float values[4] = {0.5f, 0.0f, 0.0f, 0.25f}; // over both areas
  for (int t = 0; t < 4; ++t)
  {
    EXPECT_EQ(sends[t].auxBusID, buses[t]);
    EXPECT_EQ(sends[t].listenerID, 0u);
    EXPECT_FLOAT_EQ(sends[t].fControlValue, values[t]);
  }
  AkRtpcValue indoor = 0.0f;
  AkRTPCValue_type scope = AkRTPCValue_GameObject;
  ASSERT_EQ(AK::SoundEngine::Query::GetRTPCValue(kSoundParameterIndoor, id, 0, indoor, scope), AK_Success);
  // The hall is the one indoor area, so its share of 0.5 is the whole value.
  EXPECT_FLOAT_EQ(indoor, 0.5f);
  // Four room sends and the indoor parameter.
  EXPECT_EQ(H().m_lParameterCache.size(), 5u);
  EXPECT_FALSE(H().SetCachedRTPC(kSoundAuxRoomWoodMed, 0.25, object)); // recorded

  // A kind with the refresh flag gets new sends from every update.
  // The kind table is shared by every later test: its flags are put back.
  const uint32_t savedFlags = GetObjectDef(kOtherKind).m_uTypeFlags;
  GetObjectDef(kOtherKind).m_uTypeFlags = kObjectTypeRefreshRoomSends;
  // At x = 450 the object is 150 pixels from the hall's right edge, beyond the range of 100, and
  // inside the cabin: the sends become 0 and 1 / 2.
  body->SetTransform(b2Vec2(4.5f, 1.25f), 0.0f); // inside the cabin
  H().Update(CVector3{0.0f, 0.0f, 2.0f}, CIntPoint{1000, 500});
  GetObjectDef(kOtherKind).m_uTypeFlags = savedFlags;
  AK::SoundEngine::Query::GetGameObjectAuxSendValues(id, sends, count);
  EXPECT_FLOAT_EQ(sends[0].fControlValue, 0.0f);
  EXPECT_FLOAT_EQ(sends[3].fControlValue, 0.5f);

  // Without areas nothing is sent.
  m_Level.m_lSoundAreas.clear();
  CObject* outside = Make(6, kOtherKind);
  H().UpdateAuxSends(outside);
  // The object outside any area was not even added to the handler's list.
  EXPECT_EQ(H().m_lObjects.size(), 1u);
}

TEST_F(SoundHandlerTest, EmittersGoWithTheirEventOrTheirLastObject)
{
  CObject* a = Make(11, ObjectKind_FlipperBasic);
  CObject* b = Make(12, ObjectKind_FlipperBasic);
  AkPlayingID tick = H().PostSharedEvent(a, kTick);
  H().PostSharedEvent(b, kTick);
  // Copied now, because the emitter is removed from the list before the id is looked up again.
  const int64_t tickEmitter = H().m_lEmitters[0].m_iId;
  // The same object in the same frame, but another event, so it gets an emitter of its own.
  AkPlayingID hum = H().PostSharedEvent(a, kHum);
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 2);
  AK::SoundEngine::RenderAudio();
  AK::SoundEngine::RenderAudio(); // the tick is over, the hum loops
  // The update finds the tick's playing id finished and lets that emitter and its game object go,
  // though both flippers were still listed in it.
  H().Update(CVector3{0.0f, 0.0f, 2.0f}, CIntPoint{1000, 500});
  ASSERT_EQ(H().m_lEmitters.size(), 1u);
  EXPECT_EQ(H().m_lEmitters[0].m_uPlayingId, hum);
  EXPECT_FALSE(Registered(tickEmitter));
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 1);

  testing::internal::CaptureStdout();
  H().RemoveFromSharedEvent(a, tick); // gone already
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Kestrune_SoundHandler.cpp:"), std::string::npos);
  H().RemoveFromSharedEvent(a, hum); // its last object: stopped and let go
  EXPECT_TRUE(H().m_lEmitters.empty());
  // The engine answers 0 for a playing id it no longer knows, so the looping hum has really
  // stopped.
  EXPECT_EQ(AK::SoundEngine::Query::GetEventIDFromPlayingID(hum), 0u);
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 0);
}

TEST_F(SoundHandlerTest, BeforeTheCameraExistsTheSoundIsStraightAhead)
{
  // A scale of 0 makes the listener frame invalid, as dividing by it would give no usable
  // position.
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 0.0f};
  CObject* object = Make(5, kOtherKind);
  testing::internal::CaptureStdout();
  ASSERT_NE(H().PostEvent(kTick, object), 0u);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("Kestrune_SoundHandler.cpp:"), std::string::npos); // reported
  // The engine's own complaint about a bad position must be absent: the handler substitutes a
  // point 1000 units ahead.
  EXPECT_EQ(log.find("Sound position is invalid"), std::string::npos); // but well defined
  AkSoundPosition position = PositionOf(5 + H().m_iBaseId);
  EXPECT_FLOAT_EQ(position.Position().X, 0.0f);
  EXPECT_FLOAT_EQ(position.Position().Y, 0.0f);
  EXPECT_FLOAT_EQ(position.Position().Z, 1000.0f);
  // So does an update with no camera yet.
  H().Update(CVector3{0.0f, 0.0f, 0.0f}, CIntPoint{1000, 500});
  EXPECT_FLOAT_EQ(PositionOf(5 + H().m_iBaseId).Position().Z, 1000.0f);
}

TEST_F(SoundHandlerTest, RemovingAndClearingLetTheObjectsGo)
{
  CObject* a = Make(5, kOtherKind);
  CObject* b = Make(6, kOtherKind);
  H().PostEvent(kHum, a);
  H().PostEvent(kHum, b);
  H().PostSharedEvent(a, kHum);
  EXPECT_EQ(AK::SoundEngine::Query::GetVoiceCount(), 3u);
  // Two objects and one shared emitter, each a game object of its own.
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 3);
  H().RemoveObject(a); // its stop event, then it goes
  // The stop event reaches a's own game object. The hum that a shares through the emitter plays on
  // beside b's.
  EXPECT_EQ(AK::SoundEngine::Query::GetVoiceCount(), 2u);
  EXPECT_EQ(H().m_lObjects.size(), 1u);
  EXPECT_EQ(H().m_lObjects[0].m_pObject, b);
  H().RemoveObject(a); // unknown: nothing
  const int32_t base = H().m_iBaseId;
  m_Level.ResetRuntime();
  EXPECT_EQ(AK::SoundEngine::Query::GetVoiceCount(), 0u);
  EXPECT_EQ(m_Sound.m_iRegisteredObjects, 0);
  EXPECT_TRUE(H().m_lObjects.empty() && H().m_lEmitters.empty() && H().m_lParameterCache.empty());
  EXPECT_EQ(H().m_pSound, nullptr);
  EXPECT_EQ(H().m_iBaseId, base);
  // One emitter was made above and the counter still reads 1, so the reset leaves it alone, like
  // the base id.
  EXPECT_EQ(H().m_iEmitterCounter, 1);
  // The reset detached the handler from the sound state, and SetUp() attaches it again.
  m_Level.SetUp();
  EXPECT_EQ(H().m_pSound, &m_Sound);
}

TEST_F(SoundHandlerTest, TheDebugFocusFollowsTheEditorsSelection)
{
  CLevel mapLevel;
  CObject* plain = Make(21, kOtherKind);
  CObject* runtime = Make(kObjectIdRuntime | 5, kOtherKind);
  CObject* onMap = Make(33, kOtherKind, 0, 0, &mapLevel);
  // The fixture owns these objects, so the levels' lists receive borrowed pointers.
  m_Level.m_lObjects = {Borrow<CObject>(plain)};
  m_Level.m_lRuntimeObjects = {Borrow<CObject>(runtime)};
  mapLevel.m_lObjects = {Borrow<CObject>(onMap)};
  CEdit edit;
  edit.m_pLevel = &m_Level;
  g_GameServices.m_pEdit = &edit;
  struct Row
  {
    std::vector<int32_t> selection;
    CLevel* mapLevel;
    CObject* focus;
    bool asserts;
  };
  // The focus is the main ball unless exactly one object is selected. The flag bits in the id
  // choose where to search: the level's own objects, its runtime objects or the map level's. An id
  // that is not found gives no focus silently, while id 0 or a map id without a map level also
  // asserts.
  const Row rows[] = {
    {{}, &mapLevel, &m_Ball, false},
    {{21, 22}, &mapLevel, &m_Ball, false},
    {{21}, &mapLevel, plain, false},
    {{kObjectIdRuntime | 5}, &mapLevel, runtime, false},
    {{kObjectIdMapLevel | 33}, &mapLevel, onMap, false},
    {{kObjectIdMapLevel | 33}, nullptr, nullptr, true},
    {{99}, &mapLevel, nullptr, false},
    {{0}, &mapLevel, nullptr, true},
  };
  for (const Row& row : rows)
  {
    edit.m_Selection.m_lSelected = row.selection;
    m_Level.m_spMapLevel = Borrow(row.mapLevel);
    // A fresh capture for each row, so an assertion counts for the row that raised it.
    testing::internal::CaptureStdout();
    H().Update(CVector3{0.0f, 0.0f, 2.0f}, CIntPoint{1000, 500});
    bool asserted = testing::internal::GetCapturedStdout().find("Kestrune_SoundHandler.cpp:") != std::string::npos;
    EXPECT_EQ(H().m_pDebugFocus, row.focus) << row.selection.size();
    EXPECT_EQ(asserted, row.asserts);
  }
}
