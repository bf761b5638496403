#include "Objects/Kestrune_ObjectCameraFocus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../Vantro/TestLog.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "ObjectAllRowsFixture.h"
#include "Vantro/JsonNode.h"

namespace
{
constexpr int32_t kRecorderId = 99;
constexpr float kW = 1280.0f;
constexpr float kH = 720.0f;
constexpr float kZoom = kH / 640.0f; // scale 1

// Writes down every input it is sent, in order.
class CRecorder : public CObject
{
public:
  bool HandleInput(const char* input, uint64_t, uint64_t, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    return true;
  }
  std::vector<std::string> m_lInputs;
};

using Inputs = std::vector<std::string>;

// The level's base camera: a default bound around the origin.
const char kBaseBound[] =
  R"({"type":"camera_bound","id":1,"pos":"0,0","size":"2000,2000","default":1,"scale":1})";

// A focus far to the right, its end and trigger reported to the recorder.
std::string Focus(int32_t id, const std::string& extra)
{
  return "{\"type\":\"camera_focus\",\"id\":" + std::to_string(id) +
         ",\"pos\":\"5000,0\",\"impulse0\":\"ondone,ondone,99\",\"impulse1\":\"ontrigger,ontrigger,99\"" + extra +
         "}";
}

// Fixture levels loaded through the real loader, set up and entered, the
// current level of the game state, with a recorder as object 99.
class CameraFocusTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    g_GameServices.m_iDisplayWidth = static_cast<int32_t>(kW);
    g_GameServices.m_iDisplayHeight = static_cast<int32_t>(kH);
    LoadSilentBank("focus", 12, {CObject_Camera_Focus::kSoundSlowMotionStart,
                                 CObject_Camera_Focus::kSoundSlowMotionEnd});
  }

  void TearDown() override
  {
    GetGameState().m_Camera.m_lStack.clear();
    GetGameState().m_spCurrentLevel.reset();
    m_Level.m_lObjects.clear();
    BallTestBase::TearDown();
  }

  static void Load(CLevel& level, const char* name, const std::string& objects)
  {
    level.ResetRuntime();
    level.ClearObjects();
    const std::string text = "{\"objects\":[" + objects + "]}";
    rapidjson::Document document;
    ASSERT_TRUE(JsonParseText(document, text.data(), text.size()));
    level.m_sName = name;
    ASSERT_TRUE(level.CreateObjects(document["objects"]));
    level.ComputeBounds();
    level.ResetRuntime();
    level.SetUp();
    level.Start();
    level.Activate();
    level.Enter();
    ASSERT_EQ(level.m_iActivityState, kLevelCurrent);
  }

  // The fixture as the current level, its ball at the point and its default
  // camera on the stack.
  void LoadLevel(const std::string& objects, const CVector2& ball = CVector2{0.0f, 0.0f})
  {
    Load(m_Level, "focus", objects);
    m_Recorder = std::make_shared<CRecorder>();
    m_Recorder->m_iId = kRecorderId;
    m_Recorder->m_pLevel = &m_Level;
    m_Level.m_lObjects.push_back(m_Recorder);
    GetGameState().m_spCurrentLevel = Borrow(&m_Level);
    m_pBall = AddBall(m_Level, ball);
    m_Level.ActivateDefaultCamera(ball);
  }

  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  CObject_Camera_Focus* FocusById(int32_t id) { return dynamic_cast<CObject_Camera_Focus*>(m_Level.FindById(id, true)); }
  CObject* Top() { return Stack().empty() ? nullptr : Stack().back().m_pObject; }
  std::vector<CCameraEntry>& Stack() { return GetGameState().m_Camera.m_lStack; }
  int32_t Now() const { return GetGameState().m_iTickCounter; }

  std::shared_ptr<CRecorder> m_Recorder;
  CObject_Ball* m_pBall = nullptr;
};

// The focus's view at the tick for a view proposed at the origin.
CVector3 FocusView(CObject_Camera_Focus& focus)
{
  CVector3 view{0.0f, 0.0f, kZoom};
  EXPECT_TRUE(focus.ConstrainView(view, CVector2{}, true)) << "the ball always counts as inside a focus";
  return view;
}
} // namespace

TEST_F(CameraFocusTest, ATriggerStartsAFocusThatDriftsAtItsSpeedAndReturns)
{
  LoadLevel(std::string(kBaseBound) +
            R"(,{"type":"trigger_area","id":2,"pos":"0,0","size":"100,100","impulse0":"onenter,set,3"},)" +
            Focus(3, R"(,"duration":6000,"move_speed":10,"move_angle":0,"move_duration":5000)"));
  CObject* base = m_Level.FindById(1, true);
  CObject_Camera_Focus* focus = FocusById(3);
  ASSERT_TRUE(base && focus);
  ASSERT_EQ(Top(), base);

  Step();
  ASSERT_EQ(Top(), focus) << "the ball in the trigger set the focus";
  EXPECT_TRUE(focus->IsRunning());
  EXPECT_EQ(focus->GetReturnCamera(), base);
  EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.m_fCurrentScale, 0.05f) << "the slow motion applies at once";
  const int32_t start = focus->m_iActivationTick;
  EXPECT_EQ(start, Now());

  // The rectangle of one screen (1144 x 640) around the focus, moved up:
  // 10 px/s for 4 s, then eased out over the last second (half of it).
  struct Case
  {
    int32_t ticks;
    float moved;
  };
  const Case cases[] = {{0, 0.0f}, {120, 20.0f}, {240, 40.0f}, {270, 43.75f}, {300, 45.0f}, {330, 45.0f}};
  for (const Case& c : cases)
  {
    Step(start + c.ticks - Now());
    ASSERT_EQ(Top(), focus) << c.ticks;
    const CVector3 view = FocusView(*focus);
    EXPECT_NEAR(view.x, (5000.0f - 572.0f) * kZoom, 0.01f) << c.ticks;
    EXPECT_NEAR(view.y, (-c.moved - 320.0f) * kZoom, 0.02f) << c.ticks;
    EXPECT_FLOAT_EQ(view.z, kZoom);
    // Blended in, the game's view is the focus's.
    CVector3 out;
    GetGameState().m_Camera.Evaluate(out);
    if (c.ticks > focus->m_iTransitionTicks)
    {
      EXPECT_NEAR(GetGameState().m_Camera.m_View.y, view.y, 0.05f) << c.ticks;
    }
  }
  EXPECT_TRUE(m_Recorder->m_lInputs == Inputs{"ontrigger"}) << "ontrigger 90 ticks in";

  // The end comes 360 ticks after activation on the unslowed tick counter,
  // the slow motion's end 30 ticks later.
  Step(start + 359 - Now());
  EXPECT_EQ(Top(), focus);
  Step();
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ontrigger", "ondone"}));
  EXPECT_EQ(Top(), base) << "the view goes back to the bound";
  EXPECT_EQ(Stack().back().m_iBlendTicks, focus->m_iTransitionTicks);
  EXPECT_FALSE(focus->IsRunning());
  EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 0.05f);
  Step(30);
  EXPECT_FLOAT_EQ(GetGameState().m_SlowMotion.m_fTargetScale, 1.0f);
  EXPECT_EQ(GetGameState().m_SlowMotion.Find(focus->m_iId), nullptr);
}

TEST_F(CameraFocusTest, AChainOfTwoFocusesEndsOnTheCameraTheFirstInterrupted)
{
  LoadLevel(std::string(kBaseBound) + "," +
            Focus(3, R"(,"impulse2":"ondone,set,4","slow_motion_amount":0.5)") + "," +
            Focus(4, R"(,"duration":1000,"slow_motion_amount":0.25)"));
  CObject* base = m_Level.FindById(1, true);
  CObject_Camera_Focus* first = FocusById(3);
  CObject_Camera_Focus* second = FocusById(4);
  ASSERT_TRUE(base && first && second);
  Step();
  ASSERT_TRUE(first->CallInput("set", 0, 0, nullptr, true));
  EXPECT_EQ(first->GetReturnCamera(), base);
  CSlowMotionControl& slow = GetGameState().m_SlowMotion;
  EXPECT_NE(slow.Find(first->m_iId), nullptr);

  Step(150);
  // The first's "ondone" started the second, which takes over the way back;
  // the first's slow motion and its pending end are dropped.
  ASSERT_EQ(Top(), second);
  EXPECT_EQ(second->GetReturnCamera(), base);
  EXPECT_EQ(slow.Find(first->m_iId), nullptr);
  EXPECT_FALSE(first->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Camera_Focus::OnSlowMotionEnd)));
  EXPECT_NE(slow.Find(second->m_iId), nullptr);
  EXPECT_FLOAT_EQ(slow.m_fTargetScale, 0.25f);

  Step(60);
  EXPECT_EQ(Top(), base);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ontrigger", "ondone", "ondone"}));
  Step(30);
  EXPECT_FLOAT_EQ(slow.m_fTargetScale, 1.0f);
}

TEST_F(CameraFocusTest, ACameraSetWhileAFocusRunsBecomesItsReturnCamera)
{
  LoadLevel(std::string(kBaseBound) + "," + Focus(3, "") +
            R"(,{"type":"camera_free","id":5,"pos":"0,0","transition_duration":250})");
  CObject* base = m_Level.FindById(1, true);
  CObject* freeCamera = m_Level.FindById(5, true);
  CObject_Camera_Focus* focus = FocusById(3);
  ASSERT_TRUE(base && freeCamera && focus);
  Step();
  focus->ActivateCamera();
  Step(10);
  freeCamera->ActivateCamera();
  EXPECT_EQ(Top(), focus) << "the focus keeps the view";
  EXPECT_EQ(focus->GetReturnCamera(), freeCamera);
  Step(140);
  EXPECT_EQ(Top(), freeCamera);
}

// Whichever of the two ends first, the view comes back to the ball: the
// second focus goes back where the first would have, never to the first.
TEST_F(CameraFocusTest, AFocusSetWhileAnotherRunsWaitsAsItsReturnCameraAndBothGoBackToTheBall)
{
  struct CCase
  {
    const char* m_pWhat;
    int32_t m_iSecondDurationMs;
    bool m_bSecondShown; // when the first one ends
  };
  const CCase cases[] = {{"the second ends after the first", 2500, true}, {"the second ends first", 2000, false}};
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(c.m_pWhat);
    Stack().clear();
    LoadLevel(std::string(kBaseBound) + "," + Focus(3, "") +
              R"(,{"type":"camera_focus","id":4,"pos":"-5000,0","duration":)" +
              std::to_string(c.m_iSecondDurationMs) + "}");
    CObject* base = m_Level.FindById(1, true);
    CObject_Camera_Focus* first = FocusById(3);
    CObject_Camera_Focus* second = FocusById(4);
    ASSERT_TRUE(base && first && second);
    Step();
    first->ActivateCamera();
    Step(10);
    const size_t entries = Stack().size();
    second->ActivateCamera();
    EXPECT_EQ(Top(), first) << "the second focus does not enter the stack";
    EXPECT_EQ(Stack().size(), entries);
    EXPECT_EQ(first->GetReturnCamera(), second);
    EXPECT_TRUE(second->IsRunning());

    Step(140);
    EXPECT_FALSE(first->IsRunning());
    EXPECT_EQ(Top(), c.m_bSecondShown ? static_cast<CObject*>(second) : base);
    Step(200);
    EXPECT_FALSE(second->IsRunning());
    EXPECT_EQ(Top(), base);
    CVector3 out;
    GetGameState().m_Camera.Evaluate(out);
    const float left = out.x / out.z;
    EXPECT_LE(left, 0.0f) << "the ball at the origin is in view";
    EXPECT_GE(left + kW / out.z, 0.0f);
  }
}

TEST_F(CameraFocusTest, ReleasingEndsARunningFocusOnceAndLeavesAnIdleOneAlone)
{
  LoadLevel(std::string(kBaseBound) + "," + Focus(3, R"(,"lock_ball":1)"));
  CObject* base = m_Level.FindById(1, true);
  CObject_Camera_Focus* focus = FocusById(3);
  ASSERT_TRUE(base && focus);
  Step();

  // Never started: nothing fires and nothing is pushed.
  EXPECT_TRUE(focus->CallInput("release", 0, 0, nullptr, true));
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  EXPECT_EQ(Stack().size(), 1u);

  focus->ActivateCamera();
  EXPECT_NE(GetGameState().m_pLockBody, nullptr) << "the ball is held";
  Step(5);
  // A dialog cancels the end and releases the focus when it is over.
  m_Level.m_TickTimers.Cancel(*focus, static_cast<ObjectTimerCallback>(&CObject_Camera_Focus::OnDone));
  m_Level.m_GameTimers.Cancel(*focus, static_cast<ObjectTimerCallback>(&CObject_Camera_Focus::OnDone));
  Step(300);
  EXPECT_EQ(Top(), focus) << "without its end timer the focus holds";
  EXPECT_EQ(m_Recorder->m_lInputs, Inputs{"ontrigger"});
  EXPECT_EQ(GetGameState().m_SlowMotion.Find(focus->m_iId), nullptr) << "its slow motion still ended";

  focus->Release();
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ontrigger", "ondone"}));
  EXPECT_EQ(Top(), base);
  EXPECT_EQ(GetGameState().m_pLockBody, nullptr) << "the ball is free again";
  // Done already: a second release changes nothing.
  Step(40);
  const size_t entries = Stack().size();
  focus->Release();
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ontrigger", "ondone"}));
  EXPECT_EQ(Stack().size(), entries);
}

TEST_F(CameraFocusTest, AFocusWhoseReturnCameraWentWithItsLevelFallsBackToTheLevelsCamera)
{
  LoadLevel(std::string(kBaseBound) + "," + Focus(3, ""));
  CObject* base = m_Level.FindById(1, true);
  CObject_Camera_Focus* focus = FocusById(3);
  ASSERT_TRUE(base && focus);

  // The ball came from a neighbouring level whose bound was the camera.
  auto neighbour = std::make_shared<CLevel>();
  neighbour->m_sName = "neighbour";
  std::shared_ptr<CObject> away = CreateObjectById(ObjectKind_CameraBound, neighbour.get());
  neighbour->m_lObjects.push_back(away);
  std::weak_ptr<CObject> watch = away;
  Stack().clear();
  Step();
  away->ActivateCamera();
  away.reset();
  focus->ActivateCamera();
  EXPECT_EQ(focus->GetReturnCamera(), watch.lock().get());

  // Once the focus has blended in the bound's entry is dropped, and with it
  // the last hold on its level, which unloads.
  Step(40);
  CVector3 out;
  GetGameState().m_Camera.Evaluate(out);
  ASSERT_EQ(Stack().size(), 1u);
  neighbour.reset();
  ASSERT_TRUE(watch.expired());
  EXPECT_EQ(focus->GetReturnCamera(), nullptr);

  // A finished focus still counts the ball as inside, so no auto-set bound
  // would ever take its place: left on the stack it would hold the view on
  // its spot 5000 px away from the ball.
  CVector3 probe{0.0f, 0.0f, kZoom};
  EXPECT_TRUE(focus->ConstrainView(probe, CVector2{0.0f, 0.0f}, true));
  Step(150);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"ontrigger", "ondone"}));
  EXPECT_EQ(Top(), base) << "the current level's default camera takes over";

  // Once the bound has blended in, the ball at the origin is in view again.
  Step(40);
  GetGameState().m_Camera.Evaluate(out);
  const float left = out.x / out.z;
  EXPECT_LE(left, 0.0f);
  EXPECT_GE(left + kW / out.z, 0.0f);
}

TEST_F(CameraFocusTest, TheReturnCameraIsHeldOnlyWhileItAndItsLevelExist)
{
  auto level = std::make_shared<CLevel>();
  std::shared_ptr<CObject> camera = CreateObjectById(ObjectKind_CameraFree, level.get());
  level->m_lObjects.push_back(camera);
  CCameraHandle handle;
  EXPECT_EQ(handle.Get(), nullptr);
  EXPECT_FALSE(handle.WasSet());
  handle.Set(camera.get());
  EXPECT_EQ(handle.Get(), camera.get());
  EXPECT_TRUE(handle.WasSet());

  // Kept alive by someone else while its level goes: not handed out.
  std::shared_ptr<CObject> kept = camera;
  level.reset();
  EXPECT_EQ(handle.Get(), nullptr);
  kept.reset();
  camera.reset();
  EXPECT_EQ(handle.Get(), nullptr);

  // Removed from a level that stays.
  auto stays = std::make_shared<CLevel>();
  std::shared_ptr<CObject> second = CreateObjectById(ObjectKind_CameraBound, stays.get());
  stays->m_lObjects.push_back(second);
  handle.Set(second.get());
  second.reset();
  EXPECT_NE(handle.Get(), nullptr);
  stays->ClearObjects();
  EXPECT_EQ(handle.Get(), nullptr);
  handle.Set(nullptr);
  EXPECT_FALSE(handle.WasSet());
}

TEST_F(CameraFocusTest, DurationZeroAndFullSpeedAskForNeitherAnEndNorSlowMotionNorItsSounds)
{
  struct Case
  {
    const char* extra;
    bool ends;
    bool slows;
  };
  const Case cases[] = {
    {"", true, true},
    {R"(,"duration":0)", false, false},
    {R"(,"slow_motion_amount":1)", true, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.extra);
    LoadLevel(std::string(kBaseBound) + "," + Focus(3, c.extra));
    CObject_Camera_Focus* focus = FocusById(3);
    ASSERT_TRUE(focus);
    Step();
    using Events = std::vector<uint32_t>;
    const AkGameObjectID sound = SoundObject(focus);
    ClearPosted();
    focus->ActivateCamera();
    EXPECT_EQ(Posted(sound), c.slows ? Events{CObject_Camera_Focus::kSoundSlowMotionStart} : Events{});
    ClearPosted();
    EXPECT_EQ(focus->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Camera_Focus::OnDone)), c.ends);
    EXPECT_EQ(focus->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Camera_Focus::OnSlowMotionEnd)), c.slows);
    EXPECT_EQ(GetGameState().m_SlowMotion.Find(focus->m_iId) != nullptr, c.slows);
    EXPECT_TRUE(focus->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Camera_Focus::OnTriggerTimer)));
    Step(400);
    EXPECT_EQ(Posted(sound), c.slows ? Events{CObject_Camera_Focus::kSoundSlowMotionEnd} : Events{});
    EXPECT_EQ(Top() == focus, !c.ends);
    EXPECT_EQ(m_Recorder->m_lInputs, c.ends ? (Inputs{"ontrigger", "ondone"}) : Inputs{"ontrigger"});
    GetGameState().m_SlowMotion.Reset();
    Stack().clear();
  }
}

TEST_F(CameraFocusTest, TheZoomDriftsWithTravelAndNeverTurnsOver)
{
  LoadLevel(std::string(kBaseBound) + "," + Focus(3, R"(,"move_zoom":0.1,"move_duration":11000,"scale":2)"));
  CObject_Camera_Focus* focus = FocusById(3);
  ASSERT_TRUE(focus);
  EXPECT_FLOAT_EQ(focus->GetCameraZoom(), kH * 0.0015625f / 2.0f);
  Step();
  focus->ActivateCamera();
  Step(60);
  EXPECT_NEAR(FocusView(*focus).z, focus->GetCameraZoom() / 0.9f, 1e-5f) << "one second of travel";
  // 10.5 s of travel at 0.1 would divide by -0.05: held at a tenth.
  Step(650);
  EXPECT_FLOAT_EQ(focus->GetTravelTime(Now()), 10.5f);
  const CVector3 view = FocusView(*focus);
  EXPECT_NEAR(view.z, focus->GetCameraZoom() * 10.0f, 1e-4f);
  EXPECT_TRUE(std::isfinite(view.x) && std::isfinite(view.y));
}

TEST_F(CameraFocusTest, KindRowKeysAndEditorShapes)
{
  const CObjectDef& def = GetObjectDef(ObjectKind_CameraFocus);
  std::shared_ptr<CObject> made = CreateObjectById(ObjectKind_CameraFocus, &m_Level);
  auto* focus = dynamic_cast<CObject_Camera_Focus*>(made.get());
  ASSERT_TRUE(focus);
  EXPECT_EQ(def.m_uCategory, 0x80u);
  std::vector<std::string> inputs, outputs;
  focus->ListInputs(inputs);
  focus->ListOutputs(outputs);
  EXPECT_EQ(inputs, (std::vector<std::string>{"set", "release"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"ontrigger", "ondone"}));
  EXPECT_EQ(def.m_lReferenceNames, std::vector<std::string>{"dialog_camera"});
  EXPECT_EQ(focus->m_iDurationTicks, 150);
  EXPECT_EQ(focus->m_iTriggerDelayTicks, 90);
  EXPECT_EQ(focus->m_iMoveTicks, 300);
  EXPECT_FLOAT_EQ(focus->m_fSlowMotionAmount, 0.05f);

  // Older keys, the written order and the binary form.
  ASSERT_TRUE(ReadObjectJsonText(*focus, R"({"type":"camera_focus","id":7,"pos":"10,20","duration":3000,
    "duration_trigger":500,"transition_duration":1000,"move_speed":12.5,"move_angle":1570796,"move_zoom":-0.05,
    "move_duration":2000,"scale":1.5,"slowmotion_amount":0.3,"lock_ball":1,"no_map_reveal":1,"debug_name":"gate"})"));
  EXPECT_EQ(focus->m_iDurationTicks, 180);
  EXPECT_EQ(focus->m_iTransitionTicks, 60);
  EXPECT_FLOAT_EQ(focus->m_fSlowMotionAmount, 0.3f);
  EXPECT_EQ(focus->m_sScriptName, "gate");
  EXPECT_EQ(focus->GetReferenceName("dialog_camera"), "gate");
  EXPECT_TRUE(focus->HidesMapReveal());
  const std::string text = ObjectJsonText(*focus);
  const char* const keys[] = {"\"duration\"",       "\"duration_trigger\"", "\"transition_duration\"",
                              "\"move_speed\"",     "\"move_angle\"",       "\"move_zoom\"",
                              "\"move_duration\"",  "\"scale\"",            "\"slow_motion_amount\"",
                              "\"lock_ball\"",      "\"no_map_reveal\"",    "\"script_name\""};
  size_t last = 0;
  for (const char* key : keys)
  {
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << key << " in " << text;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  CByteStream stream = WriteObjectBinary(*focus);
  std::shared_ptr<CObject> copy = CreateObjectById(ObjectKind_CameraFocus, &m_Level);
  EXPECT_EQ(ReadObjectBinary(*copy, stream.Data(), stream.Cursor()), stream.Cursor());
  EXPECT_EQ(ObjectJsonText(*copy), text);

  // The editor ring between 120 and 136 pixels, the sides of the outline.
  struct Hit
  {
    CVector2 point;
    bool hit;
  };
  const Hit hits[] = {{{131.0f, 20.0f}, true}, {{10.0f, 20.0f - 135.0f}, true}, {{130.0f, 20.0f + 120.0f}, false},
                      {{10.0f + 137.0f, 20.0f}, false}};
  for (const Hit& h : hits)
    EXPECT_EQ(focus->EditHitTest(h.point), h.hit) << h.point.x << "," << h.point.y;
  const CIntPoint right = focus->GetEditOutlinePoint(CVector2{1.0f, 0.0f});
  const CIntPoint left = focus->GetEditOutlinePoint(CVector2{-1.0f, 0.0f});
  EXPECT_EQ(right.x, 138);
  EXPECT_EQ(right.y, 20);
  EXPECT_EQ(left.x, -118);
  EXPECT_EQ(left.y, 20);
}
