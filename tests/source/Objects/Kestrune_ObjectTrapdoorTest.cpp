/*
 * Checks the trapdoor from its JSON text through its physics to its pixels. The first fixture
 * loads a level from text, makes it the current one, sets button states in the global input and
 * runs whole game steps, then reads door angles, ball positions, sounds and the inputs that
 * reached a recorder object. A separate test covers the JSON keys without a level. The last
 * fixture skips the loader and the game step: it builds the doors in a bare world and reads back
 * what Draw leaves in a small render target.
 */
#include "Objects/Kestrune_ObjectTrapdoor.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../../Vantro/GpuTestUtil.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_Input.h"
#include "Kestrune_Level.h"
#include "ObjectAllRowsFixture.h"
#include "Objects/Kestrune_ObjectFlipper.h"
#include "../UI/MapTestUtil.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/JsonNode.h"

namespace
{
// Must match the target id 99 written into the impulses of Trapdoor(), or the recorder would hear
// nothing.
constexpr int32_t kRecorderId = 99;
constexpr int32_t kTrapdoorId = 1;
// A quarter turn, the angle at which the doors stop opening.
constexpr float kHalfPi = 1.5707964f;

// Stands at the receiving end of the trapdoor's impulses. It accepts any input and keeps the names
// in order of arrival, so a test can check both which ones fired and how often.
class CRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    return true;
  }
  void ListInputs(std::vector<std::string>& names) const override { names.insert(names.end(), {"onflip", "onrelease"}); }
  std::vector<std::string> m_lInputs;
};

using Inputs = std::vector<std::string>;

std::string Circle(int32_t id, const char* pos, int32_t radius)
{
  return "{\"type\":\"circle\",\"id\":" + std::to_string(id) + ",\"pos\":\"" + pos + "\",\"radius\":" +
         std::to_string(radius) + "}";
}

// The extra text is spliced in before the closing brace, so it has to begin with a comma, as in
// ,"disabled":1. Each impulse gives the output, the input to call and the target's id.
std::string Trapdoor(const std::string& extra = "")
{
  return "{\"type\":\"flipper_trapdoor\",\"id\":1,\"pos\":\"0,0\","
         "\"impulse0\":\"onflip,onflip,99\",\"impulse1\":\"onrelease,onrelease,99\"" +
         extra + "}";
}

// A trapdoor at (0, 0) in a fixture level loaded through the real loader,
// the current level of the game state, stepped by the game step that reads
// the flipper buttons.
class TrapdoorTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    ResetGameStateKeepingFixture();
    LoadSilentBank("trapdoor", 12, {kFlipperSoundFlipLeft, kFlipperSoundFlipRight, kFlipperSoundReleaseLeft,
                                    kFlipperSoundReleaseRight});
  }

  void TearDown() override
  {
    // The held buttons live in the global input, so they are let go here even when a test stopped
    // halfway with one down.
    Hold(ACTION_FLIPPER_LEFT, false);
    Hold(ACTION_FLIPPER_RIGHT, false);
    // The game state only borrows the fixture's level, so it has to let go before that level is
    // destroyed.
    GetGameState().m_spCurrentLevel.reset();
    ResetGameStateForTest();
    BallTestBase::TearDown();
  }

  void LoadLevel(const std::string& objects, float gravity = 0.0f)
  {
    g_GameServices.m_fDebugGravity = gravity;
    m_Recorder = std::make_shared<CRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("trapdoors", objects, m_Recorder, kRecorderId));
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    // A plain pointer to an object the level owns; each load looks it up afresh, so one kept from
    // an earlier load must not be used.
    m_pTrapdoor = dynamic_cast<CObject_Flipper_Trapdoor*>(m_Level.FindById(kTrapdoorId, true));
    ASSERT_TRUE(m_pTrapdoor);
    ASSERT_TRUE(m_pTrapdoor->m_pLeftDoor && m_pTrapdoor->m_pRightDoor);
  }

  static void Hold(int32_t action, bool held) { GetGameInput().m_abHeld[action] = held; }

  // One frame is one tick: the clock moves first, then the game steps and reads the buttons. A
  // change made with Hold therefore takes effect in the next Frame.
  static void Frame(int frames = 1)
  {
    for (int i = 0; i < frames; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      GetGameState().Step();
    }
  }

  // How far both doors have swung down (radians, positive).
  float Swing() const { return -m_pTrapdoor->GetRightAngle(); }

  std::shared_ptr<CRecorder> m_Recorder;
  CObject_Flipper_Trapdoor* m_pTrapdoor = nullptr;
};
} // namespace

TEST_F(TrapdoorTest, TwoKinematicDoorsMeetInTheMiddleLeavingA24PixelGap)
{
  LoadLevel(Trapdoor(), 0.0f);
  EXPECT_FALSE(m_pTrapdoor->m_pBody) << "the object's own body stays empty";
  struct
  {
    const b2Body* m_pDoor;
    float m_fPivotX;
    float m_fTipX;
  } doors[] = {{m_pTrapdoor->m_pRightDoor, 44.0f, 12.0f}, {m_pTrapdoor->m_pLeftDoor, -44.0f, -12.0f}};
  for (const auto& door : doors)
  {
    SCOPED_TRACE(door.m_fPivotX);
    const b2Body* body = door.m_pDoor;
    EXPECT_EQ(body->GetType(), b2_kinematicBody);
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), 0.2f);
    EXPECT_EQ(GetBodyObject(const_cast<b2Body*>(body)), m_pTrapdoor);
    EXPECT_NEAR(body->GetPosition().x * kPixelsPerMetre, door.m_fPivotX, 1e-3f);
    // Both pivots lie 4 pixels below the object's own y, since y grows downwards.
    EXPECT_NEAR(body->GetPosition().y * kPixelsPerMetre, 4.0f, 1e-3f);
    int fixtures = 0;
    for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext(), ++fixtures)
    {
      EXPECT_EQ(f->GetFilterData().categoryBits, kFlipperCategoryBits);
      EXPECT_EQ(f->GetFilterData().maskBits, kFlipperMaskBits);
      EXPECT_FLOAT_EQ(f->GetFriction(), 0.3f);
      EXPECT_FLOAT_EQ(f->GetRestitution(), 0.05f);
    }
    EXPECT_EQ(fixtures, 3);
    // Takes pixels and asks each fixture in turn, since a door is made of three shapes and a point
    // may lie in any of them.
    auto hit = [body](float x, float y) {
      const b2Vec2 m(x * kMetresPerPixel, y * kMetresPerPixel);
      for (const b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext())
        if (f->TestPoint(m))
          return true;
      return false;
    };
    // For the right door inward is -1, so the two points tested are x 0.5 and x -0.5. The first
    // hits and the second does not: the tip circles have their centres 24 pixels apart and their
    // edges meet at x 0.
    const float inward = door.m_fTipX > door.m_fPivotX ? 1.0f : -1.0f;
    EXPECT_TRUE(hit(door.m_fTipX + inward * 11.5f, 4.0f)) << "the tip circle's inner edge";
    EXPECT_FALSE(hit(door.m_fTipX + inward * 12.5f, 4.0f)) << "beyond the tip";
    // Halfway along the door the upper surface lies between 11.5 and 12.5 pixels above the centre
    // line.
    EXPECT_TRUE(hit((door.m_fPivotX + door.m_fTipX) * 0.5f, 4.0f - 11.5f));
    EXPECT_FALSE(hit((door.m_fPivotX + door.m_fTipX) * 0.5f, 4.0f - 12.5f));
  }
}

TEST_F(TrapdoorTest, EitherButtonSwingsTheDoorsDownInFiveTicksAndTheyCloseInSixteen)
{
  for (const int32_t action : {ACTION_FLIPPER_LEFT, ACTION_FLIPPER_RIGHT})
  {
    SCOPED_TRACE(action);
    LoadLevel(Trapdoor());
    Frame();
    EXPECT_FLOAT_EQ(Swing(), 0.0f);
    Hold(action, true);
    // Each tick adds 0.36. The fifth would reach 1.8 and is held at the quarter turn, and the
    // sixth entry shows that the doors stay there.
    const float opening[] = {0.36f, 0.72f, 1.08f, 1.44f, kHalfPi, kHalfPi};
    for (float expected : opening)
    {
      Frame();
      EXPECT_NEAR(Swing(), expected, 1e-4f);
      EXPECT_NEAR(m_pTrapdoor->GetLeftAngle(), expected, 1e-4f) << "the left door mirrors the right";
    }
    Hold(action, false);
    int ticks = 0;
    // Closing is slower than opening: 16 ticks for 1.5708 means about 0.1 a tick. The bound of 40
    // ends the loop if the doors never shut.
    while (Swing() > 1e-6f && ticks < 40)
    {
      Frame();
      ++ticks;
    }
    EXPECT_EQ(ticks, 16);
    EXPECT_NEAR(m_pTrapdoor->GetLeftAngle(), 0.0f, 1e-5f);
  }
}

// Fixed: without the flipper-input type flag the trapdoor was never told of
// the button edges, so "onflip" and "onrelease" never fired.
TEST_F(TrapdoorTest, TheButtonEdgesFireOnflipAndOnreleaseWithTheSoundOfTheirSide)
{
  EXPECT_EQ(GetObjectDef(ObjectKind_FlipperTrapdoor).m_uTypeFlags,
            kObjectTypeTickBeforePhysics | kObjectTypeFlipperInput);
  LoadLevel(Trapdoor());
  // The level keeps a list of the objects that are told about the flipper buttons, and the
  // trapdoor must be in it exactly once.
  ASSERT_EQ(m_Level.m_lFlipperInput.size(), 1u);
  Hold(ACTION_FLIPPER_LEFT, true);
  Frame();
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"});
  ASSERT_EQ(m_Level.m_SoundHandler.m_lEmitters.size(), 1u);
  EXPECT_EQ(m_Level.m_SoundHandler.m_lEmitters[0].m_uEventId, kFlipperSoundFlipLeft);
  // The other button too: the doors are already open, no second "onflip".
  Hold(ACTION_FLIPPER_RIGHT, true);
  Frame();
  // Letting go of one button while the other is down is not a release, because the doors count as
  // held by either.
  Hold(ACTION_FLIPPER_LEFT, false);
  Frame();
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"onflip"}) << "still open while the right button is held";
  Hold(ACTION_FLIPPER_RIGHT, false);
  Frame();
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onflip", "onrelease"}));
  ASSERT_EQ(m_Level.m_SoundHandler.m_lEmitters.size(), 2u);
  // The release sound follows the button let go last, here the right one, although the left one
  // opened the doors.
  EXPECT_EQ(m_Level.m_SoundHandler.m_lEmitters[1].m_uEventId, kFlipperSoundReleaseRight);
}

TEST_F(TrapdoorTest, ABallRestingOnTheDoorsFallsThroughWhileAButtonIsHeldAndTheDoorsClose)
{
  LoadLevel(Trapdoor(), 1100.0f);
  CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -60.0f});
  const float radius = ball->GetRadius();
  // Ninety ticks give the ball time to drop and settle, so its speed can be expected to be near
  // zero.
  Frame(90);
  const float resting = ball->m_pBody->GetPosition().y * kPixelsPerMetre;
  // Downwards is positive, so a ball that had slipped through would show a larger y than this
  // limit.
  EXPECT_LT(resting, 4.0f - radius + 4.0f) << "the closed doors hold the ball";
  EXPECT_LT(std::fabs(ball->m_pBody->GetLinearVelocity().y), 0.05f);

  Hold(ACTION_FLIPPER_RIGHT, true);
  Frame(30);
  EXPECT_GT(ball->m_pBody->GetPosition().y * kPixelsPerMetre, 100.0f) << "through the open doors";
  Hold(ACTION_FLIPPER_RIGHT, false);
  Frame(20);
  EXPECT_NEAR(Swing(), 0.0f, 1e-5f);
  // The doors are moved by turning them, and a full swing with a ball on them must not shift the
  // pivot.
  EXPECT_NEAR(m_pTrapdoor->m_pRightDoor->GetPosition().x * kPixelsPerMetre, 44.0f, 1e-2f) << "on its anchor";
}

TEST_F(TrapdoorTest, OpenKeepsTheDoorsOpenForTheOpenDurationWithoutAButton)
{
  LoadLevel(Trapdoor(",\"open_duration\":1000"));
  // Milliseconds become ticks at 60 a second, so 1000 gives 60.
  EXPECT_EQ(m_pTrapdoor->m_iOpenDuration, 60);
  // Seventy ticks is longer than the open duration, so a door that took the start of the level for
  // an opening would have moved by now.
  Frame(70);
  EXPECT_FLOAT_EQ(Swing(), 0.0f) << "never opened by itself at the start";
  ASSERT_TRUE(m_pTrapdoor->CallInput("open", 0, 0, nullptr, false));
  int open = 0;
  // The state is read before each frame, so the first reading falls right after the input and
  // exactly 60 readings find it open. The remaining 40 frames are more than the 16 the doors need
  // to close.
  for (int tick = 0; tick < 100; ++tick)
  {
    if (m_pTrapdoor->IsOpen())
      ++open;
    Frame();
  }
  EXPECT_EQ(open, 60);
  EXPECT_FLOAT_EQ(Swing(), 0.0f);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty()) << "no button, no onflip";
}

TEST_F(TrapdoorTest, ADisabledTrapdoorOrABlockedInputKeepsTheDoorsShut)
{
  LoadLevel(Trapdoor(",\"disabled\":1"));
  Hold(ACTION_FLIPPER_LEFT, true);
  // The input is sent while the button is held, so the disabled state is shown to stop both ways
  // of opening.
  m_pTrapdoor->CallInput("open", 0, 0, nullptr, false);
  Frame(3);
  EXPECT_FLOAT_EQ(Swing(), 0.0f);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  m_pTrapdoor->CallInput("enable", 0, 0, nullptr, false);
  // The trapdoor is enabled and the button still down, so only the map screen now keeps the doors
  // shut.
  ShowMapScreen(true);
  Frame(3);
  EXPECT_FLOAT_EQ(Swing(), 0.0f);
  ShowMapScreen(false);
  Frame();
  // The button was never let go, so the doors follow its held state and not a new press: one frame
  // gives one step of 0.36.
  EXPECT_NEAR(Swing(), 0.36f, 1e-4f);
}

TEST_F(TrapdoorTest, ItsDoorsGoWithItAndABuildInTheSameWorldLeavesNoPairBehind)
{
  LoadLevel(Trapdoor());
  b2World* world = m_Level.m_pWorld.get();
  const int32_t bodies = world->GetBodyCount();
  // A second build in the same world removes the old pair before adding the new one, so the count
  // does not grow.
  m_pTrapdoor->Create();
  EXPECT_EQ(world->GetBodyCount(), bodies);
  m_pTrapdoor->OnDestroy();
  EXPECT_EQ(world->GetBodyCount(), bodies - 2);
  EXPECT_FALSE(m_pTrapdoor->m_pLeftDoor);
  // Stepping on after the doors are gone must cope with the empty door pointers.
  Frame();
}

// Fixed: a level set up again builds a new world, and the doors still named
// the old world's bodies. A new world is laid out where the last one was, so
// once objects come before the trapdoor another object's body sat at such an
// address, and building the doors destroyed it.
TEST_F(TrapdoorTest, ALevelSetUpAgainKeepsEveryOtherBodyAndBuildsTheDoorsAfresh)
{
  LoadLevel(Trapdoor() + "," + Circle(2, "0,200", 30));
  const auto setUpAgain = [this]() {
    m_Level.ResetRuntime();
    m_Level.SetUp();
    m_Level.Start();
  };
  setUpAgain();
  // The editor adds circles before the trapdoor.
  for (int32_t id = 3; id < 8; ++id)
  {
    // Five circles, ids 3 to 7, which together with circle 2 from the level text make six.
    std::shared_ptr<CObject> circle = CreateObjectById(ObjectKind_Circle, &m_Level);
    ASSERT_TRUE(ReadObjectJsonText(*circle, Circle(id, "300,0", 20)));
    // Put at the front so that their bodies are built before the trapdoor gets its turn.
    m_Level.m_lObjects.insert(m_Level.m_lObjects.begin(), circle);
  }
  setUpAgain();
  std::vector<const b2Body*> bodies;
  for (const b2Body* b = m_Level.m_pWorld->GetBodyList(); b; b = b->GetNext())
    bodies.push_back(b);
  // Compares addresses only. The check below asks for the body's object after this has succeeded,
  // so a pointer that is not in the new world is never followed.
  const auto held = [&bodies](const b2Body* body) {
    return body && std::find(bodies.begin(), bodies.end(), body) != bodies.end();
  };
  for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
  {
    if (object->m_iKind == ObjectKind_Circle)
    {
      EXPECT_TRUE(held(object->m_pBody) && GetBodyObject(object->m_pBody) == object.get())
          << "circle " << object->m_iId << " keeps its body";
    }
  }
  EXPECT_EQ(bodies.size(), 8u) << "six circles and two doors";
  EXPECT_TRUE(held(m_pTrapdoor->m_pLeftDoor));
  EXPECT_TRUE(held(m_pTrapdoor->m_pRightDoor));
  Hold(ACTION_FLIPPER_LEFT, true);
  Frame();
  EXPECT_NEAR(Swing(), 0.36f, 1e-4f) << "the new doors turn";
}

TEST(TrapdoorKindTest, KeysSurviveJsonAndTheDurationIsStoredInMilliseconds)
{
  InitObjectDefs(false);
  ResetServicesForTest();
  // No level is needed, because reading and writing the keys touches only the object's own fields.
  std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_FlipperTrapdoor, nullptr);
  auto* trapdoor = dynamic_cast<CObject_Flipper_Trapdoor*>(object.get());
  ASSERT_TRUE(trapdoor);
  // Values equal to their defaults are not written, so an untouched trapdoor leaves nothing but
  // its type.
  EXPECT_EQ(ObjectJsonText(*trapdoor), "{\n    \"type\": \"flipper_trapdoor\"\n}");
  const std::string text = "{\"type\":\"flipper_trapdoor\",\"id\":4,\"pos\":\"10,20\",\"disabled\":1,"
                           "\"draworder\":\"top\",\"open_duration\":500}";
  ASSERT_TRUE(ReadObjectJsonText(*trapdoor, text));
  EXPECT_EQ(trapdoor->m_iInitialDisabled, 1);
  // 500 ms at 60 ticks a second is 30 ticks, and writing turns it back into exactly 500.
  EXPECT_EQ(trapdoor->m_iOpenDuration, 30);
  const std::string written = ObjectJsonText(*trapdoor);
  for (const char* key : {"\"disabled\": 1", "\"draworder\": \"top\"", "\"open_duration\": 500", "\"pos\""})
    EXPECT_NE(written.find(key), std::string::npos) << key;
  std::shared_ptr<CObject> copy = CreateObjectById(ObjectKind_FlipperTrapdoor, nullptr);
  ASSERT_TRUE(ReadObjectJsonText(*copy, written));
  // Reading the written text into a second object and writing that again must give the same text,
  // so no key is lost or altered on the way.
  EXPECT_EQ(ObjectJsonText(*copy), written);
}

namespace
{
constexpr int kDrawWidth = 128;
constexpr int kDrawHeight = 64;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhitePixel = 0xFFFFFFFFu;
constexpr uint32_t kRedPixel = 0xFFFF0000u;

// Makes a picture filled with one colour. The pixels have to be in place before Upload hands them
// to the texture.
std::shared_ptr<CImageD3D> SolidImage(int width, int height, uint32_t colour)
{
  auto image = std::make_shared<CImageD3D>();
  image->Create(width, height, ImageFormat_BGRA, ImageFlag_KeepPixels);
  // Rows are m_iTextureWidth pixels apart and not width, as the texture may be wider than the
  // picture.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(image->m_Pixels.Data() + (static_cast<size_t>(y) * image->m_iTextureWidth + x) * 4, &colour, 4);
  image->Upload();
  return image;
}

// The doors' pictures drawn into a small target, read back: 56 x 16 white
// for the doors, red for the disabled ones (56 px wide, so drawn at scale 1).
class TrapdoorDrawTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
    RenderLock lock;
    MakeTarget(m_Target, kDrawWidth, kDrawHeight);
    m_spWhite = SolidImage(56, 16, kWhitePixel);
    m_spRed = SolidImage(56, 16, kRedPixel);
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFu;
    // Create puts the doors into the level's world, so the world has to exist first.
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 0.0f));
    std::shared_ptr<CObject> object = CreateObjectById(ObjectKind_FlipperTrapdoor, &m_Level);
    m_spTrapdoor = std::static_pointer_cast<CObject_Flipper_Trapdoor>(object);
    m_spTrapdoor->m_iX = 64;
    m_spTrapdoor->m_iY = 8;
    m_spTrapdoor->Create();
    // Set after Create so that the test's own pictures are the ones drawn. White and red make it
    // visible which set Draw has chosen.
    m_spTrapdoor->m_spLeftImage = m_spTrapdoor->m_spRightImage = m_spWhite;
    m_spTrapdoor->m_spLeftDisabledImage = m_spTrapdoor->m_spRightDisabledImage = m_spRed;
  }
  void TearDown() override
  {
    // The trapdoor goes before the world that holds its door bodies.
    m_spTrapdoor.reset();
    m_Level.m_pWorld.reset();
    ResetServicesForTest();
  }

  std::vector<uint32_t> Draw()
  {
    RenderLock lock;
    PushRenderTarget(&m_Target);
    // Cleared before each drawing, so nothing from an earlier call can pass for a new picture.
    ClearRenderTarget(kBlack);
    m_spTrapdoor->Draw(m_Context);
    PopRenderTarget();
    return ReadPixels(m_Target);
  }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y)
  {
    return pixels[static_cast<size_t>(y) * kDrawWidth + x];
  }

  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
  std::shared_ptr<CImageD3D> m_spWhite;
  std::shared_ptr<CImageD3D> m_spRed;
  std::shared_ptr<CObject_Flipper_Trapdoor> m_spTrapdoor;
};
} // namespace

// At rest the pivots lie at (20, 12) and (108, 12); each picture's centre
// sits 16 px towards the middle and 16 px below its pivot, turned with it.
TEST_F(TrapdoorDrawTest, EachDoorsPictureFollowsItsBodyAndADisabledTrapdoorShowsItsDisabledPictures)
{
  std::vector<uint32_t> pixels = Draw();
  EXPECT_EQ(At(pixels, 10, 28), kWhitePixel) << "the left door: x 8 to 64, y 20 to 36";
  EXPECT_EQ(At(pixels, 118, 28), kWhitePixel) << "the right door: x 64 to 120";
  EXPECT_EQ(At(pixels, 4, 28), kBlack);
  EXPECT_EQ(At(pixels, 124, 28), kBlack);
  // Above and below the left picture, which covers y 20 to 36: 16 lies over it and 40 under it.
  EXPECT_EQ(At(pixels, 32, 16), kBlack);
  EXPECT_EQ(At(pixels, 32, 40), kBlack);

  // The left door swung down a quarter turn: its picture stands upright,
  // centred at (4, 28).
  b2Body* left = m_spTrapdoor->m_pLeftDoor;
  // Only the angle changes and the pivot stays at (20, 12). The picture's offset of (16, 16) turns
  // into (-16, 16).
  left->SetTransform(left->GetPosition(), 1.5707964f);
  pixels = Draw();
  // Upright the picture covers x -4 to 12 and y 0 to 56, so (4, 52) is now inside and (20, 28),
  // which it covered before, is outside.
  EXPECT_EQ(At(pixels, 4, 52), kWhitePixel);
  EXPECT_EQ(At(pixels, 20, 28), kBlack);
  EXPECT_EQ(At(pixels, 118, 28), kWhitePixel) << "the right door stays shut";

  m_spTrapdoor->Disable();
  pixels = Draw();
  EXPECT_EQ(At(pixels, 118, 28), kRedPixel);
  // Into a level picture a trapdoor stored as disabled is left out.
  m_spTrapdoor->m_iInitialDisabled = 1;
  // This bit marks drawing into a level picture. It is added to the mask, so the categories stay
  // enabled and cannot be why the door vanishes.
  m_Context.m_uCategoryMask |= kDrawMaskIntoImage;
  pixels = Draw();
  EXPECT_EQ(At(pixels, 118, 28), kBlack);
}
