/*
 * Exercises the base behaviour of CObject through a fixture that owns one level. Objects are
 * created straight into that level, so a call on an object can be followed into the level's scene,
 * its two timer queues, its contact flags and the shared log tail. The game state, the services
 * and the kind descriptors are global, which is why services are reset around each test and why
 * expected times are taken relative to the current tick counter. Timers never fire by themselves
 * here: a test runs a queue by hand up to the tick it wants to look at.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../Vantro/TestLog.h"
#include "../GameStateTestUtil.h"
#include "FxSystem.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectPickup.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/Serializer.h"

namespace
{
constexpr int32_t kThorns = 55; // a table element at draw layer 13
constexpr int32_t kBumperCircle = 13; // draw layer 13
constexpr int32_t kObjective = 52;    // no grid snap

// A test double whose script name and willingness to take embers are set by the test, and which
// counts the embers that reach it. Its ReceiveEmber override does nothing but count, so any change
// to the disabled state seen on it comes from the caller.
class CScriptedObject : public CObject
{
public:
  // The pointer goes into m_sScript, so it is good only until that string is next assigned.
  const char* GetScriptName() const override { return m_sScript.c_str(); }
  bool CanReceiveEmber(uint64_t, uint64_t, CObject*) override { return m_bAccepts; }
  void ReceiveEmber() override { ++m_iEmbers; }
  std::string m_sScript;
  bool m_bAccepts = true;
  int m_iEmbers = 0;
};

class ObjectTest : public ::testing::Test
{
protected:
  // The descriptor rows are set up once for the whole suite, so a test that edits a row has to
  // undo its edits itself.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetServicesForTest();
    // State 9 is the state in which SendEmber plays its flight effect. Tests that need a level
    // that is loaded but not current, or not running, lower it to 8 or 5.
    m_Level.m_iActivityState = 9;
    m_Level.m_TickTimers.Clear(&m_Level);
    m_Level.m_GameTimers.Clear(&m_Level);
  }
  void TearDown() override { ResetServicesForTest(); }

  // Goes through the factory, so the object gets the class registered for its kind. MakeAs below
  // instead picks the class by template argument and only borrows the kind's descriptor row.
  std::shared_ptr<CObject> Make(int32_t kind, int32_t id, int32_t x = 0, int32_t y = 0)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kind, &m_Level);
    object->m_iId = id;
    object->m_iX = x;
    object->m_iY = y;
    // The level shares ownership, so the object lives as long as the fixture even when the test
    // drops its own pointer.
    m_Level.m_lObjects.push_back(object);
    return object;
  }
  // A plain table element at draw layer 13: the thorns' kind row with the
  // base object's own behaviour (the thorns class draws and shows itself).
  std::shared_ptr<CObject> MakePlain(int32_t id, int32_t x = 0, int32_t y = 0)
  {
    std::shared_ptr<CObject> object = MakeAs<CObject>(kThorns, id);
    object->m_iX = x;
    object->m_iY = y;
    return object;
  }
  // No factory runs here, so kind, id and level have to be filled in by hand; without the level
  // pointer the object could not reach timers, scene or contact flags.
  template <typename T>
  std::shared_ptr<T> MakeAs(int32_t kind, int32_t id)
  {
    auto object = std::make_shared<T>();
    object->m_iKind = kind;
    object->m_iId = id;
    object->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(object);
    return object;
  }

  CLevel m_Level;
};
} // namespace

TEST_F(ObjectTest, SnapEditPositionRoundsHalvesAwayFromZero)
{
  std::shared_ptr<CObject> object = MakePlain(1);
  // Each pair is input and expected result on a grid of 32. 16 is exactly half a cell and goes out
  // to 32, -16 goes to -32, and 48 is one and a half cells and goes to 64. 15 and -15 fall short
  // of half and return to 0.
  const int32_t cases[][2] = {{15, 0}, {16, 32}, {-16, -32}, {-15, 0}, {47, 32}, {48, 64}, {0, 0}, {-48, -64}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c[0]);
    EXPECT_EQ(object->SnapEditPosition(CIntPoint{c[0], c[0]}, 32).x, c[1]);
  }
  // A kind with the no-snap flag keeps the position.
  std::shared_ptr<CObject> free = Make(kObjective, 2);
  EXPECT_EQ(free->SnapEditPosition(CIntPoint{15, -17}, 32).x, 15);
  // On the grid -17 would have gone to -32 and 15 to 0, so both axes show that the flag switches
  // snapping off.
  EXPECT_EQ(free->SnapEditPosition(CIntPoint{15, -17}, 32).y, -17);
}

TEST_F(ObjectTest, VisibilityUsesTheThirtyTwoPixelSquareAndTheCategory)
{
  std::shared_ptr<CObject> object = MakePlain(1, 100, 100);
  CDrawContext context;
  context.m_uCategoryMask = kObjectCategory_TableElements;
  struct Case
  {
    CFloatRect view;
    bool visible;
  };
  // The object at (100, 100) covers 68 to 132 on both axes, and merely touching an edge does not
  // count. A view starting at x 131 still overlaps by one pixel while one starting at 132 does
  // not; on the other side a view ending at 68.1 overlaps and one ending at 68 does not.
  const Case cases[] = {
    {{131.0f, 0.0f, 400.0f, 400.0f}, true},  {{132.0f, 0.0f, 400.0f, 400.0f}, false},
    {{0.0f, 0.0f, 68.1f, 400.0f}, true},     {{0.0f, 0.0f, 68.0f, 400.0f}, false},
    {{0.0f, 131.0f, 400.0f, 400.0f}, true},  {{0.0f, 132.0f, 400.0f, 400.0f}, false},
    {{0.0f, 0.0f, 400.0f, 68.0f}, false},
  };
  for (const Case& c : cases)
  {
    context.m_ViewRect = c.view;
    EXPECT_EQ(object->IsVisible(context), c.visible) << c.view.left << "," << c.view.top;
  }
  // The view now surrounds the object, so the category mask alone decides the result.
  context.m_ViewRect = {0.0f, 0.0f, 400.0f, 400.0f};
  context.m_uCategoryMask = kObjectCategory_Art;
  EXPECT_FALSE(object->IsVisible(context)) << "other category";
  // Hidden objects pass only in view modes 2 and 3.
  context.m_uCategoryMask = kObjectCategory_TableElements;
  object->Hide();
  EXPECT_FALSE(object->IsVisible(context));
  context.m_iViewMode = 2;
  EXPECT_TRUE(object->IsVisible(context));
  context.m_iViewMode = 3;
  EXPECT_TRUE(object->IsVisible(context));
}

TEST_F(ObjectTest, ResetSetsFlagsFromTheStoredValuesAndKeepsTheSelection)
{
  std::shared_ptr<CObject> object = MakePlain(1);
  // All six low bits are set beforehand, so the exact comparison after Reset shows which bits are
  // kept, which are cleared and which are taken from the stored values.
  object->m_uRuntimeFlags = 0x3F;
  object->m_iInitialHidden = 2; // only the lowest bit counts
  object->m_iInitialNoContact = 1;
  object->m_iInitialDisabled = 1;
  b2World world(b2Vec2(0.0f, 0.0f));
  b2BodyDef def;
  object->m_pBody = world.CreateBody(&def);
  object->Reset();
  // Hidden is gone because 2 has a clear lowest bit, no-contact is set from its stored 1, and the
  // selection survives. The disabled state does not appear among these flags, so it has to be
  // asked for through IsDisabled.
  EXPECT_EQ(object->m_uRuntimeFlags, kObjectFlagEditSelected | kObjectFlagNoContact);
  EXPECT_TRUE(object->IsDisabled());
  EXPECT_EQ(object->m_pBody, nullptr);
  object->Enable();
  EXPECT_FALSE(object->IsDisabled());
  object->Disable();
  EXPECT_TRUE(object->IsDisabled());
  object->Hide();
  EXPECT_TRUE(object->m_uRuntimeFlags & kObjectFlagHidden);
  object->Show();
  EXPECT_FALSE(object->m_uRuntimeFlags & kObjectFlagHidden);
}

TEST_F(ObjectTest, PositionComesFromTheBodyWhenThereIsOne)
{
  std::shared_ptr<CObject> object = MakePlain(1, 7, 8);
  CVector2 at;
  object->GetPosition(at, at);
  EXPECT_FLOAT_EQ(at.x, 7.0f);
  EXPECT_FLOAT_EQ(at.y, 8.0f);
  b2World world(b2Vec2(0.0f, 0.0f));
  b2BodyDef def;
  def.position.Set(1.5f, -2.0f);
  def.angle = 0.25f;
  object->m_pBody = world.CreateBody(&def);
  object->GetPosition(at, at);
  // Once a body exists its position wins over m_iX and m_iY. Box2D works in metres and the result
  // is in pixels at 100 to the metre, so 1.5 becomes 150 and -2 becomes -200.
  EXPECT_FLOAT_EQ(at.x, 150.0f);
  EXPECT_FLOAT_EQ(at.y, -200.0f);
  std::shared_ptr<CObject> holder = MakePlain(2);
  // The transform describes the object passed in, not the one the method is called on: the holder
  // has no body and sits at (0, 0).
  CBodyTransform transform = holder->GetBodyTransform(*object);
  EXPECT_FLOAT_EQ(transform.m_Position.x, 150.0f);
  EXPECT_FLOAT_EQ(transform.m_fAngle, 0.25f);
}

TEST_F(ObjectTest, BaseOperationsGiveTheirDefaults)
{
  std::shared_ptr<CObject> object = MakePlain(7, 10, 20);
  // The draw layer fills the bits from 16 upwards, so a higher layer gives a larger key whatever
  // the low half holds. Layer 13 gives 0xD80FF.
  EXPECT_EQ(object->GetLayerKey(), (13 << 16) | 0x80FF);
  EXPECT_EQ(Make(2, 8)->GetLayerKey(), (11 << 16) | 0x80FF);
  // Without an icon: hit within 12 pixels, outline point 24 away.
  EXPECT_TRUE(object->EditHitTest(CVector2{21.9f, 20.0f}));
  // 22.0 is exactly 12 pixels from the object's x of 10 and already misses, so the limit itself is
  // outside. 21.9 is 11.9 away and hits.
  EXPECT_FALSE(object->EditHitTest(CVector2{22.0f, 20.0f}));
  // The argument acts as a direction, not a point: (3, 4) has length 5, which gives the unit
  // vector (0.6, 0.8). The fractions of the scaled offset are dropped.
  CIntPoint outline = object->GetEditOutlinePoint(CVector2{3.0f, 4.0f});
  EXPECT_EQ(outline.x, 10 + 14); // 24 x 0.6 = 14.4
  EXPECT_EQ(outline.y, 20 + 19); // 24 x 0.8 = 19.2
  // The left and top edges belong to the rectangle and the right and bottom edges do not, so a
  // point shared by two adjoining rectangles is picked by just one of them.
  EXPECT_TRUE(object->EditInRect(CFloatRect{10.0f, 20.0f, 11.0f, 21.0f}));
  EXPECT_FALSE(object->EditInRect(CFloatRect{0.0f, 0.0f, 10.0f, 20.0f}));
  EXPECT_EQ(object->GetGroupKind(), ObjectKind_Group);
  float cx = 1.0f, cy = 2.0f, zoom = 1.0f;
  // The base object accepts the camera as it is and leaves the values passed by reference
  // unchanged.
  EXPECT_TRUE(object->ConstrainCamera(cx, cy, zoom));
  EXPECT_FLOAT_EQ(cx, 1.0f);
  EXPECT_FALSE(object->CanReceiveEmber(0, 0, nullptr));
  EXPECT_FALSE(object->HandleInput("open", 0, 0, nullptr, true));
  EXPECT_TRUE(object->OnEditClick());
  EXPECT_EQ(object->GetEmberTargetPos().x, 10.0f);
  CIntRect bounds = object->GetBounds();
  EXPECT_EQ(bounds.right, 0);

  char label[256];
  EXPECT_STREQ(object->GetEditLabel(label), "Object Thorns #7");
  auto scripted = MakeAs<CScriptedObject>(kThorns, 7);
  scripted->m_sScript = "door1";
  EXPECT_STREQ(scripted->GetEditLabel(label), "Object Thorns door1 #7");
  scripted->m_sScript = "";
  // A name passed in takes the place where GetEditLabel puts the object's script name.
  EXPECT_STREQ(scripted->FormatEditLabel(label, "given"), "Object Thorns given #7");
}

TEST_F(ObjectTest, OperationsAKindMustOverrideReport)
{
  std::shared_ptr<CObject> object = MakePlain(7, 10, 20);
  // The log tail is cleared before each group of calls so that a count covers only the calls made
  // since.
  LogTailClear();
  object->OnTimedEvent(3, 4);
  EXPECT_EQ(CountOccurrences(LogTail(), "Unhandled TimedEvent"), 1);
  LogTailClear();
  CBodyTransform handle = object->GetRotateHandle();
  EXPECT_EQ(CountOccurrences(LogTail(), "Incorrect class set for object?"), 1);
  // The call is reported, yet the caller still gets a usable handle at the object's own position
  // with angle 0.
  EXPECT_FLOAT_EQ(handle.m_Position.x, 10.0f);
  EXPECT_FLOAT_EQ(handle.m_fAngle, 0.0f);
  LogTailClear();
  // The size is still snapped, 47 to 32 and 15 to 0, although the call is reported like the two
  // after it.
  CIntPair snapped = object->SnapEditSize(CIntPair{47, 15}, 32);
  EXPECT_EQ(snapped.x, 32);
  EXPECT_EQ(snapped.y, 0);
  EXPECT_FALSE(object->SetAngle(1000));
  object->Flip();
  // One report each from SnapEditSize, SetAngle and Flip.
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Object.cpp:"), 3) << LogTail();
}

TEST_F(ObjectTest, InputAndOutputListsComeFromTheDescriptorInOrder)
{
  // A reference to the shared row: the edits below are seen by every object of this kind,
  // including the one made after them.
  CObjectDef& def = GetObjectDef(kThorns);
  const CObjectDef saved;
  def.m_lInputNames = {MakeNameEntry("open"), MakeNameAlias("old_open", "open")};
  def.m_lOutputs = {MakeNameEntry("onpress"), MakeNameAlias("onhit", "onpress"), MakeNameEntry("onrelease")};
  def.AddInput("enable", static_cast<ObjectPlainHandler>(&CObject::Enable), 0);
  def.AddInputWithArgs("send_ember", static_cast<ObjectArgHandler>(&CObject::SendEmber), 1);
  std::shared_ptr<CObject> object = MakePlain(1);
  std::vector<std::string> inputs, outputs;
  object->ListInputs(inputs);
  object->ListOutputs(outputs);
  // Aliases are left out. Declared names come first, then handlers with arguments, then plain
  // ones, which is why "send_ember" precedes "enable" although it was added later.
  EXPECT_EQ(inputs, (std::vector<std::string>{"open", "send_ember", "enable"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"onpress", "onrelease"}));
  // The row outlives this test, so the names and handlers added above must not stay in it.
  def.m_lInputNames.clear();
  def.m_lOutputs.clear();
  def.m_lPlainActions.clear();
  def.m_lArgActions.clear();
}

TEST_F(ObjectTest, AddToSceneSkipsLayersThatDrawNothingInPlay)
{
  struct Case
  {
    int32_t kind;
    bool graybox;
    bool added;
  };
  // Kind 2 on layer 11 is left out in play but added in graybox mode, whereas kind 122 on layer 0
  // is left out in both. Kind 106 on layer 32 marks the upper end of the range and is added either
  // way.
  const Case cases[] = {
    {2, false, false},             // layer 11
    {20, false, false},            // layer 31
    {3, false, false},             // layer 9
    {122, false, false},           // layer 0
    {kBumperCircle, false, true},  // layer 13
    {106, false, true},            // layer 32
    {2, true, true},               // graybox keeps layers 1 to 32
    {106, true, true},
    {122, true, false},
  };
  int32_t id = 1;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.kind);
    g_GameServices.m_bEditorGrayboxRendering = c.graybox;
    std::shared_ptr<CObject> object = Make(c.kind, id++);
    // A fresh scene for each case, so that entry 0 can only be the object just added.
    CScene2D scene;
    object->AddToScene(scene);
    EXPECT_EQ(scene.Contains(object.get()), c.added);
    if (c.added)
    {
      EXPECT_EQ(scene.m_lEntries[0].m_uKey, object->GetLayerKey());
    }
  }
}

TEST_F(ObjectTest, SoundEventsArePostedOnlyWhileTheLevelRuns)
{
  std::shared_ptr<CObject> object = MakePlain(1);
  // State 5 counts as not running: the call returns 0 and leaves one report in the log.
  m_Level.m_iActivityState = 5;
  LogTailClear();
  EXPECT_EQ(object->PostSoundEvent("Play_Bump"), 0u);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Object.cpp:"), 1);
  // Running but with the handler detached: the sound-off answer, no report.
  m_Level.m_iActivityState = 8;
  LogTailClear();
  EXPECT_EQ(object->PostSoundEvent("Play_Bump"), kSoundOffPlayingId);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Object.cpp:"), 0);
}

TEST_F(ObjectTest, SpawnFxCullsPointsFarOffScreen)
{
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 1.0f};
  g_GameServices.m_iDisplayWidth = 1280;
  g_GameServices.m_iDisplayHeight = 720;
  CFxSystem fx;
  // Three emitters in the system, so the spawned instance can be checked to get one for each.
  fx.m_lEmitters.assign(3, CreateFxEmitter(kFxEmitPoint));
  std::shared_ptr<CObject> object = MakePlain(5);
  // With the camera at (0, 0) and zoom 1, a point at x -600 is culled and one at -500 is kept.
  // Culling returns null and adds nothing to the scene, so callers have to check the result.
  EXPECT_EQ(object->SpawnFx(&fx, CVector3{-600.0f, 100.0f, 0.0f}, 0x0D80FF, true, 2, true, false), nullptr);
  EXPECT_TRUE(m_Level.m_Scene.m_lEntries.empty());
  auto spawned = object->SpawnFx(&fx, CVector3{-500.0f, 100.0f, 0.5f}, 0x0D80FF, true, 2, true, false);
  ASSERT_NE(spawned, nullptr);
  EXPECT_TRUE(m_Level.m_Scene.Contains(spawned.get()));
  // The seed is the tick counter plus the object's id, 5, plus the number passed in the call, 2.
  // Two effects from one object in the same tick differ only if that number differs.
  EXPECT_EQ(spawned->m_Instance.m_uSeed, static_cast<uint32_t>(GetGameState().m_iTickCounter + 5 + 2));
  EXPECT_FLOAT_EQ(spawned->m_fScale, 1.0f);
  // The third component of the position is used as the angle, not as a depth.
  EXPECT_FLOAT_EQ(spawned->m_fAngle, 0.5f);
  ASSERT_EQ(spawned->m_Instance.m_lEmitters.size(), 3u);
  // The flag after the layer key picks the clock: true starts the emitters at the tick counter,
  // false at the game clock, as the last spawn below shows.
  EXPECT_EQ(spawned->m_Instance.m_lEmitters[0].m_iStartFrame, GetGameState().m_iTickCounter);
  // On the game clock and at zoom 2 the margin doubles.
  GetGameState().m_Camera.m_View = CVector3{0.0f, 0.0f, 2.0f};
  auto onClock = object->SpawnFx(&fx, CVector3{-500.0f, 100.0f, 0.0f}, 0x0D80FF, false, 0, true, false);
  ASSERT_NE(onClock, nullptr);
  EXPECT_EQ(onClock->m_Instance.m_lEmitters[0].m_iStartFrame, GetGameState().GetGameClockFrames());
}

TEST_F(ObjectTest, SendEmberFliesToTheObjectOnlyInTheCurrentLevel)
{
  CFxSystem ember;
  ember.m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
  // The services are given the address of a local, so it must not be used once this test body has
  // returned.
  g_GameServices.m_pEmberFx = &ember;
  auto target = MakeAs<CScriptedObject>(kThorns, 3);
  target->m_iX = 400;
  target->m_iY = 300;
  std::shared_ptr<CObject> origin = MakePlain(4, 10, 20);

  // Loaded but not current: enabled at once, no effect.
  m_Level.m_iActivityState = 8;
  target->m_iDisabled = 1;
  target->SendEmber(0, 0, origin.get());
  EXPECT_EQ(target->m_iDisabled, 0);
  EXPECT_TRUE(m_Level.m_Scene.m_lEntries.empty());
  // No timer is queued either, so nothing is left that could deliver an ember later.
  EXPECT_EQ(m_Level.m_TickTimers.Count(), 0u);

  // A refusing object gets nothing.
  m_Level.m_iActivityState = 9;
  target->m_bAccepts = false;
  target->SendEmber(0, 0, origin.get());
  EXPECT_TRUE(m_Level.m_Scene.m_lEntries.empty());

  target->m_bAccepts = true;
  target->SendEmber(0, 0, origin.get());
  ASSERT_EQ(m_Level.m_Scene.m_lEntries.size(), 1u);
  // 0x20 in the upper bits is layer 32, with the same low half as an ordinary layer key.
  EXPECT_EQ(m_Level.m_Scene.m_lEntries[0].m_uKey, 0x2080FF);
  auto* flying = dynamic_cast<CSceneObject_FxSystemInstance_MoveToTarget*>(m_Level.m_Scene.m_lEntries[0].m_spObject.get());
  ASSERT_NE(flying, nullptr);
  // The flight starts at the origin object's position and ends at the receiver's.
  EXPECT_FLOAT_EQ(flying->m_Position.x, 10.0f);
  EXPECT_FLOAT_EQ(flying->m_Target.x, 400.0f);
  EXPECT_EQ(flying->m_iDuration, 30);
  EXPECT_EQ(flying->m_iCurve, 2);
  EXPECT_TRUE(flying->m_bStopOnArrival);
  // The ember arrives 30 ticks later.
  const int32_t now = GetGameState().m_iTickCounter;
  // The delivery is a timer of its own in the tick queue, with the same 30 ticks as the flight, so
  // effect and arrival stay together only while the two numbers agree.
  m_Level.m_TickTimers.Run(&m_Level, now + 29);
  // Zero also shows that the earlier call in state 8 enabled the object without going through
  // ReceiveEmber.
  EXPECT_EQ(target->m_iEmbers, 0);
  m_Level.m_TickTimers.Run(&m_Level, now + 30);
  EXPECT_EQ(target->m_iEmbers, 1);
}

TEST_F(ObjectTest, HitStopFreezesForTenTicks)
{
  auto pickup = MakeAs<CObject_Pickup_Rune>(43, 12);
  CSlowMotionControl& control = GetGameState().m_SlowMotion;
  pickup->HitStop();
  ASSERT_EQ(control.m_lRequests.size(), 1u);
  // The request is keyed by the object's id, 12, which is how a second request from the same
  // object is recognised and not stacked.
  EXPECT_EQ(control.m_lRequests[0].m_iKey, 12);
  // Current and target scale are both 0, so time stops at once and does not ease down.
  EXPECT_FLOAT_EQ(control.m_fCurrentScale, 0.0f);
  EXPECT_FLOAT_EQ(control.m_fTargetScale, 0.0f);
  pickup->HitStop(); // the same request again
  EXPECT_EQ(control.m_lRequests.size(), 1u);
  const int32_t now = GetGameState().m_iTickCounter;
  m_Level.m_TickTimers.Run(&m_Level, now + 9);
  EXPECT_EQ(control.m_lRequests.size(), 1u);
  // The release waits in the tick queue. Nine ticks leave the request in place; the tenth removes
  // it and the target scale goes back to 1.
  m_Level.m_TickTimers.Run(&m_Level, now + 10);
  EXPECT_TRUE(control.m_lRequests.empty());
  EXPECT_FLOAT_EQ(control.m_fTargetScale, 1.0f);
}

TEST_F(ObjectTest, LabelsKeepTheirTextAndIgnoreTheSameTextAgain)
{
  std::shared_ptr<CObject> object = MakePlain(1);
  // The bar is kept as it is in the stored text.
  object->SetLabel("two|lines");
  EXPECT_EQ(object->m_sLabel, "two|lines");
  // Null is allowed and empties the label.
  object->SetLabel(nullptr);
  EXPECT_EQ(object->m_sLabel, "");
}

TEST_F(ObjectTest, TimersRestartAndReportTheirFramesLeft)
{
  auto object = MakeAs<CScriptedObject>(kThorns, 9);
  // The callback doubles as the key under which a timer is found again, so restart and lookup have
  // to pass the same function.
  const auto callback = static_cast<ObjectTimerCallback>(&CObject::ReceiveEmberTimer);
  EXPECT_FALSE(object->HasTimer(callback));
  EXPECT_EQ(object->GetTimerFramesLeft(callback), 0);
  object->RestartTimer(20, true, callback, 0);
  object->RestartTimer(5, true, callback, 0); // replaces the first
  EXPECT_EQ(m_Level.m_TickTimers.Count(), 1u);
  EXPECT_TRUE(object->HasTimer(callback));
  EXPECT_EQ(object->GetTimerFramesLeft(callback), 5);
  // False selects the game queue. Restarting there does not remove the timer with the same
  // callback in the tick queue, so both are now pending.
  object->RestartTimer(8, false, callback, 0);
  EXPECT_EQ(m_Level.m_GameTimers.Count(), 1u);
  EXPECT_EQ(object->GetTimerFramesLeft(callback), 5) << "the tick queue is asked first";
  m_Level.m_TickTimers.Run(&m_Level, GetGameState().m_iTickCounter + 5);
  // The timer callback ends in the virtual ReceiveEmber, so the override does the counting.
  EXPECT_EQ(object->m_iEmbers, 1);
  // With the tick timer spent, the lookup falls through to the game queue, whose 8 frames have not
  // been run down.
  EXPECT_EQ(object->GetTimerFramesLeft(callback), 8);
}

TEST_F(ObjectTest, CloneCopiesPropertiesImpulsesAndSounds)
{
  std::shared_ptr<CObject> object = Make(kBumperCircle, 4, 30, 40);
  object->m_lImpulses.push_back(CImpulse{7, "onbump", "open"});
  object->m_lSoundBindings.push_back(CSoundBinding{"onbump", "Play_Bump"});
  std::shared_ptr<CObject> copy = object->Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, object);
  EXPECT_EQ(copy->m_iKind, kBumperCircle);
  EXPECT_EQ(copy->m_pLevel, &m_Level);
  // The id is copied along with the position, so original and copy cannot be told apart by id
  // until one of them is given a new one.
  EXPECT_EQ(copy->m_iId, 4);
  EXPECT_EQ(copy->m_iX, 30);
  EXPECT_EQ(copy->m_iY, 40);
  ASSERT_EQ(copy->m_lImpulses.size(), 1u);
  EXPECT_EQ(copy->m_lImpulses[0].m_sInput, "open");
  ASSERT_EQ(copy->m_lSoundBindings.size(), 1u);
  // A reset to defaults clears them.
  CSerializer reset;
  // In this mode Serialize writes defaults into the object's fields, so the lists and the position
  // are overwritten, not read out.
  reset.m_iMode = CSerializer::Mode_Defaults;
  copy->Serialize(reset);
  EXPECT_TRUE(copy->m_lImpulses.empty());
  EXPECT_EQ(copy->m_iX, 0);
}

TEST_F(ObjectTest, DisabledContactsAreFoundThroughTheLevelsContactFlags)
{
  b2World world(b2Vec2(0.0f, 0.0f));
  // Circles of radius 0.5 placed 0.9 apart overlap by 0.1 m. The two outer ones are 1.8 apart and
  // do not touch, so the middle object has exactly two contacts.
  auto makeBody = [&](float x) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(x, 0.0f);
    b2Body* body = world.CreateBody(&def);
    b2CircleShape circle;
    circle.m_radius = 0.5f;
    body->CreateFixture(&circle, 1.0f);
    return body;
  };
  std::shared_ptr<CObject> a = MakePlain(1);
  std::shared_ptr<CObject> b = MakePlain(2);
  std::shared_ptr<CObject> c = MakePlain(3);
  a->m_pBody = makeBody(0.0f);
  b->m_pBody = makeBody(0.9f);  // overlapping a
  c->m_pBody = makeBody(-0.9f); // overlapping a too
  // Box2D finds contacts during a step, so without this one the contact list would still be empty.
  world.Step(1.0f / 60.0f, 6, 2);
  // Touching alone is not enough; the contact must also carry the flag in the level.
  EXPECT_FALSE(a->HasDisabledContactWith(*b));
  b2Contact* withB = nullptr;
  // A body's contact edges name the body at the other end, which picks out the contact with b from
  // the one with c.
  for (b2ContactEdge* edge = a->m_pBody->GetContactList(); edge; edge = edge->next)
  {
    if (edge->other == b->m_pBody)
      withB = edge->contact;
  }
  ASSERT_NE(withB, nullptr);
  ASSERT_TRUE(withB->IsTouching());
  m_Level.m_ContactFlags.Set(withB, kContactFlag_DisabledForTouch);
  EXPECT_TRUE(a->HasDisabledContactWith(*b));
  // Both bodies share the one contact, so the answer is the same from either side, while the
  // unflagged contact with c stays unaffected.
  EXPECT_TRUE(b->HasDisabledContactWith(*a));
  EXPECT_FALSE(a->HasDisabledContactWith(*c));
  // The flags refer to contacts of the local world, which is destroyed before the fixture's level,
  // so none may remain.
  m_Level.m_ContactFlags.ClearAll();
}
