/*
 * Tests the destructible in two settings: in a gravity-free level where balls, inputs, horns and
 * explosions strike it, and in a small render target whose pixels are read back. DestructibleTest
 * builds a level from JSON text with a recorder wired to both outputs; Throw steps until the tick
 * of contact, so state, outputs, sounds and effects are examined right there. DestructibleDrawTest
 * creates the object directly and swaps in plain coloured pictures. Game state, services and saved
 * level states are global, so the fixtures reset them. The level's objects are replaced by a load
 * or reload, after which Find must fetch the pointer again.
 */
#include "Objects/Kestrune_ObjectDestructible.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../../Vantro/GpuTestUtil.h"
#include "../../Vantro/TestCwd.h"
#include "../ToolArtTestUtil.h"
#include "../FxDotTestUtil.h"
#include "../GameStateTestUtil.h"
#include "../LevelTestUtil.h"
#include "BallTestFixture.h"
#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SaveState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Vantro/JsonNode.h"
#include "Vantro/Platform/Process.h"
#include "Vantro/Resource.h"
#include "Vantro/Utils.h"

namespace
{
// Also written out as the text 99 in kOutputs, so the two have to change together.
constexpr int32_t kRecorderId = 99;

// Writes down every input it is sent, in order, with both data words.
class CRecorder : public CObject
{
public:
  // Accepts whatever arrives, so an unexpected output lands in the lists and fails a comparison
  // there. The three lists grow by one entry per call, which makes index i in one belong to index
  // i in the others.
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject*, bool) override
  {
    m_lInputs.push_back(input);
    m_lData1.push_back(data1);
    m_lData2.push_back(data2);
    return true;
  }
  // Appends to the names already collected. These are the two inputs that the wiring in kOutputs
  // addresses.
  void ListInputs(std::vector<std::string>& names) const override { names.insert(names.end(), {"onhit", "onbreak"}); }
  // Empties all three lists together, so their indices stay in step. Tests call it between two
  // blows to look at the outputs of the second alone.
  void Clear()
  {
    m_lInputs.clear();
    m_lData1.clear();
    m_lData2.clear();
  }
  std::vector<std::string> m_lInputs;
  std::vector<uint64_t> m_lData1;
  std::vector<uint64_t> m_lData2;
};

using Inputs = std::vector<std::string>;

// Starts with a comma because it is spliced in behind other keys, and has none at the end because
// the closing brace follows.
const char kOutputs[] = ",\"impulse0\":\"onhit,onhit,99\",\"impulse1\":\"onbreak,onbreak,99\"";

// The extra text must be empty or begin with a comma, and must not end with one. With
// ,"max_hits":1 the result reads "radius":24,"max_hits":1,"impulse0":... and so on. The id 1 is
// the one Find looks for by default, and the position 0,0 lets tests give distances as plain
// coordinates.
std::string Destructible(const std::string& extra)
{
  return "{\"type\":\"circle_destructible\",\"id\":1,\"pos\":\"0,0\",\"radius\":24" + extra + kOutputs + "}";
}

// Outputs carry the ball as a 64-bit data word, so a test turns its own pointer into the same form
// before comparing. The step through uintptr_t keeps the conversion valid where pointers are
// narrower than 64 bits.
uint64_t WordOf(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// A fixture level without gravity, loaded through the real loader with its
// saved state, set up and entered: the current level, with a recorder as
// object 99 wired to both outputs.
class DestructibleTest : public BallTestBase
{
protected:
  void SetUp() override
  {
    BallTestBase::SetUp();
    // These are the sound events that the tests later compare with what Posted returns.
    LoadSilentBank("destructible", 9, {kDestructibleHitSound, kDestructibleBreakSound, kDestructibleSpikeHitSound,
                                       kDestructibleKickSound, kDestructibleSlugKickSound});
    // Without gravity a thrown ball arrives with the speed it was given, so a test can place it
    // exactly below or above required_speed.
    g_GameServices.m_fDebugGravity = 0.0f;
    // Saved states are kept in the global game state under the level's name, and LoadLevel uses
    // the same name every time. A state left by an earlier test would otherwise be applied to this
    // one's destructible.
    GetGameState().m_SaveState.ClearLevelStates();
  }

  void TearDown() override
  {
    GetGameState().m_SaveState.ClearLevelStates();
    BallTestBase::TearDown();
  }

  // The text may hold several objects joined by commas, as the test with two destructibles passes
  // it. Every call makes a new recorder, so its lists start empty. Balls added before belong to
  // the previous contents of the level, so callers start again with a null ball pointer.
  void LoadLevel(const std::string& objects)
  {
    // A freeze whose release went with the last level's timers ends here.
    GetGameState().m_SlowMotion = CSlowMotionControl();
    m_Recorder = std::make_shared<CRecorder>();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("destructibles", objects, m_Recorder, kRecorderId, true));
    Find();
  }

  // Points m_pObject at the object of this id and checks that it is a destructible with a body,
  // which Throw relies on. It has to run again after m_Level.Reload, and it also switches between
  // several destructibles in one level.
  void Find(int32_t id = 1)
  {
    m_pObject = dynamic_cast<CObject_Destructible*>(m_Level.FindById(id, true));
    ASSERT_TRUE(m_pObject);
    ASSERT_TRUE(m_pObject->m_pBody);
  }

  // One tick in a fixed order: game time, then the level, then the slow motion. Because time moves
  // before the level, the tick a hit is stamped with still equals the game state's counter when
  // the step is over, which the tests on m_iLastHitTick depend on.
  void Step(int ticks = 1)
  {
    for (int i = 0; i < ticks; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
      GetGameState().m_SlowMotion.Step();
    }
  }

  // A ball from above moving straight down at the speed (pixels per
  // second), stepped until the tick in which it touches the destructible
  // (at most 60); 0 when it never touched.
  int Throw(CObject_Ball*& ball, float speed, float fromY = -80.0f)
  {
    // The ball is aimed at the destructible's own x, so the same call works for one that stands
    // away from the origin.
    const float x = static_cast<float>(m_pObject->m_iX);
    // A null pointer gets a new ball, handed back through the reference. On later throws the same
    // ball is moved back up, which keeps the data word for it unchanged.
    if (!ball)
      ball = AddBall(m_Level, CVector2{x, fromY});
    // Box2D works in metres while the tests think in pixels, hence the factor. SetTransform leaves
    // the velocities alone, so what remains from an earlier bounce has to be overwritten by the
    // two calls below.
    ball->m_pBody->SetTransform(b2Vec2(x * kMetresPerPixel, fromY * kMetresPerPixel), 0.0f);
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, speed * kMetresPerPixel));
    ball->m_pBody->SetAngularVelocity(0.0f);
    // Both values are compared for a change, not for a fixed state: a destructible that is broken
    // before the throw must not count as touched by that alone, and neither must outputs recorded
    // earlier.
    const bool broken = m_pObject->IsBroken();
    const size_t fired = m_Recorder->m_lInputs.size();
    for (int tick = 1; tick <= 60; ++tick)
    {
      Step();
      // A break lets the ball through at once: its outputs show the touch.
      if (m_pObject->IsBroken() != broken || m_Recorder->m_lInputs.size() != fired)
        return tick;
      // Box2D also lists contacts of bodies whose bounding boxes merely overlap, so IsTouching has
      // to be asked as well. This loop is what notices a blow too slow for any output, and a ball
      // entering a broken destructible.
      for (b2ContactEdge* edge = ball->m_pBody->GetContactList(); edge; edge = edge->next)
        if (edge->contact->IsTouching() && GetBodyObject(edge->other) == m_pObject)
          return tick;
    }
    return 0;
  }

  // Every object's saved state as the save writes it, stored for the level.
  void SaveLevel()
  {
    // Each object writes into a JSON object of its own, stored under its id as text. One that
    // writes nothing is left out, so the member count of the result tells how many objects keep a
    // state.
    rapidjson::Document document;
    document.SetObject();
    for (const std::shared_ptr<CObject>& object : m_Level.m_lObjects)
    {
      rapidjson::Value state(rapidjson::kObjectType);
      CSerializer serializer;
      serializer.m_iMode = CSerializer::Mode_WriteJson;
      serializer.m_pTargetObject = object.get();
      serializer.m_pJsonValue = &state;
      // The values must come from the allocator of the document they are added to, because the
      // document holds them from then on.
      serializer.m_pJsonAllocator = &document.GetAllocator();
      object->SerializeSaveState(serializer);
      // AddMember moves both name and value into the document, which leaves the state null. It is
      // therefore declared inside the loop and starts fresh for the next object.
      if (state.MemberCount() != 0)
        document.AddMember(rapidjson::Value(std::to_string(object->m_iId).c_str(), document.GetAllocator()), state,
                           document.GetAllocator());
    }
    // The level's name is the key, so a reload of the same level picks this text up again.
    GetGameState().m_SaveState.SetLevelStateText(m_Level.m_sName, JsonToString(document));
  }

  // The ball's velocity in pixels per second.
  static CVector2 Velocity(const CObject_Ball* ball)
  {
    // Undoes the conversion made in Throw: a ball set off with 600 * kMetresPerPixel reads as
    // about 600 here. Positive y points down, so a ball that bounced upwards has a negative y.
    const b2Vec2 v = ball->m_pBody->GetLinearVelocity();
    return CVector2{v.x * kPixelsPerMetre, v.y * kPixelsPerMetre};
  }

  // The effect instances of the name in the level's scene.
  std::vector<CSceneObject_FxSystemInstance*> Effects(const char* name) const
  {
    // The scene holds other kinds of objects too, which the cast filters out, and an instance
    // without a system is skipped before its name is read. The returned pointers are borrowed from
    // the scene's entries, so they are for use right after the call.
    std::vector<CSceneObject_FxSystemInstance*> found;
    for (const CScene2DEntry& entry : m_Level.m_Scene.m_lEntries)
    {
      auto* fx = dynamic_cast<CSceneObject_FxSystemInstance*>(entry.m_spObject.get());
      if (fx && fx->m_Instance.m_pFx && fx->m_Instance.m_pFx->m_sName == name)
        found.push_back(fx);
    }
    return found;
  }

  // The shared spike effect, which the render resources load at start-up.
  void LoadSpikeEffect()
  {
    // The place in the name table is also the place in m_aspLateFx, so the effect must go into the
    // slot with the same index. The other slots are left as they are.
    for (int i = 0; i < kRenderFxLateCount; ++i)
    {
      if (std::strcmp(kRenderFxLateNames[i], "_general/ball_spike_hit") == 0)
      {
        auto fx = std::make_shared<CFxSystem>();
        fx->m_lEmitters.push_back(CreateFxEmitter(kFxEmitPoint));
        // Effects searches by this name, so without it the placed effect would not be found.
        fx->m_sName = kRenderFxLateNames[i];
        GetRenderResources().m_aspLateFx[i] = fx;
      }
    }
  }

  // Shared with the level, so the lists stay readable whatever the level does with its own
  // reference.
  std::shared_ptr<CRecorder> m_Recorder;
  // Owned by the level and borrowed here; Find sets it.
  CObject_Destructible* m_pObject = nullptr;
};
} // namespace

TEST_F(DestructibleTest, AFastBallBreaksItAndASlowOneOnlyBouncesOff)
{
  // The limit of 300 lies between the two throws of 150 and 600. A bump_force of 0 keeps the kick
  // out of it, so the ball's motion afterwards is due to the collision alone.
  LoadLevel(Destructible(",\"max_hits\":1,\"required_speed\":300,\"bump_force\":0"));
  CObject_Ball* ball = nullptr;
  ClearPosted();
  ASSERT_GT(Throw(ball, 150.0f), 0);
  // Throw returns in the very tick of the touch; the extra ticks let the bounce show in the
  // velocity.
  Step(20);
  EXPECT_LT(Velocity(ball).y, 0.0f) << "the static body still bounced the slow ball";
  EXPECT_FALSE(m_pObject->IsBroken());
  EXPECT_EQ(m_pObject->m_iHits, 0) << "no mark";
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  EXPECT_TRUE(Posted(SoundObject(m_pObject)).empty());

  ClearPosted();
  ASSERT_GT(Throw(ball, 600.0f), 0);
  EXPECT_TRUE(m_pObject->IsBroken());
  EXPECT_TRUE(m_pObject->IsDisabled());
  EXPECT_TRUE(m_pObject->IgnoresBodyContact()) << "the hero passes it too";
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onbreak"}));
  EXPECT_EQ(m_Recorder->m_lData1[0], WordOf(ball));
  // The contact's address is not known to the test, so it can check only that the word is not
  // zero.
  EXPECT_NE(m_Recorder->m_lData2[0], 0u) << "the contact";
  EXPECT_EQ(Posted(SoundObject(m_pObject)), (std::vector<uint32_t>{kDestructibleBreakSound}));
  // The break effect waited for the end of the step, sized by the radius.
  const auto effects = Effects("_general/destructible_break");
  ASSERT_EQ(effects.size(), 1u);
  // The scale is the radius over 70, here 24 / 70, or about 0.343.
  EXPECT_FLOAT_EQ(effects[0]->m_fScale, 24.0f / 70.0f);
  EXPECT_EQ(m_pObject->m_iLastHitTick, GetGameState().m_iTickCounter);

  // Broken, it lets the ball through.
  Step(30);
  // The destructible is centred on 0 with radius 24, so its lower edge lies at y = 24. A ball
  // whose centre is beyond that went through it.
  EXPECT_GT(ball->m_pBody->GetPosition().y * kPixelsPerMetre, 24.0f) << "past the destructible";
  // Still close to the 600 it was thrown with: the ball was not slowed noticeably by the break.
  EXPECT_GT(Velocity(ball).y, 500.0f);
  EXPECT_EQ(m_Recorder->m_lInputs.size(), 1u);
}

// Two balls meet a two-hit destructible from above and below in one step:
// the hit and the break each wait for the end of the step and both play.
TEST_F(DestructibleTest, AHitAndABreakInOneStepBothPlayTheirEffects)
{
  LoadLevel(Destructible(",\"max_hits\":2,\"required_speed\":300,\"bump_force\":0"));
  // Both balls start 80 px from the centre with equal and opposite speeds, so that they arrive in
  // the same step.
  CObject_Ball* above = AddBall(m_Level, CVector2{0.0f, -80.0f});
  CObject_Ball* below = AddBall(m_Level, CVector2{0.0f, 80.0f}, BallStyle_Main, false);
  above->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 600.0f * kMetresPerPixel));
  below->m_pBody->SetLinearVelocity(b2Vec2(0.0f, -600.0f * kMetresPerPixel));
  ClearPosted();
  // Stops after the first step that recorded anything. Had the blows fallen into different steps,
  // the list would hold one entry here and the assertion below would fail.
  for (int tick = 0; tick < 60 && m_Recorder->m_lInputs.empty(); ++tick)
    Step();
  // The first blow brings the count to one of two, the second completes it, so one step yields
  // both outputs in this order.
  ASSERT_EQ(m_Recorder->m_lInputs, (Inputs{"onhit", "onbreak"})) << "both blows in the same step";
  EXPECT_TRUE(m_pObject->IsBroken());
  // Timers of one frame run newest first, so the order is not checked.
  std::vector<uint32_t> posted = Posted(SoundObject(m_pObject));
  std::sort(posted.begin(), posted.end());
  std::vector<uint32_t> both{kDestructibleHitSound, kDestructibleBreakSound};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(posted, both);
  EXPECT_EQ(Effects("_general/destructible_hit").size(), 1u);
  EXPECT_EQ(Effects("_general/destructible_break").size(), 1u);
}

// Two one-hit destructibles side by side, only the first keeping its state.
TEST_F(DestructibleTest, OnlyAFastBallBreaksItAndWithSaveStateItStaysBrokenAfterAReload)
{
  const std::string common = ",\"radius\":24,\"max_hits\":1,\"required_speed\":300,\"bump_force\":0";
  // Only id 1 gets save_state. The second stands 300 px away, well clear of a ball thrown at the
  // first.
  LoadLevel("{\"type\":\"circle_destructible\",\"id\":1,\"pos\":\"0,0\"" + common + ",\"save_state\":1" + kOutputs +
            "},{\"type\":\"circle_destructible\",\"id\":2,\"pos\":\"300,0\"" + common + kOutputs + "}");
  CObject_Ball* ball = nullptr;
  for (int32_t id : {1, 2})
  {
    SCOPED_TRACE(id);
    Find(id);
    // 200 is below the limit of 300 and 800 above it, so for both destructibles the first throw
    // must leave no trace and the second must break.
    ASSERT_GT(Throw(ball, 200.0f), 0);
    Step(5);
    EXPECT_FALSE(m_pObject->IsBroken()) << "too slow";
    ASSERT_GT(Throw(ball, 800.0f), 0);
    EXPECT_TRUE(m_pObject->IsBroken()) << "fast enough";
  }
  // One entry per destructible: the slow throws added neither an onhit nor an onbreak.
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onbreak", "onbreak"}));
  SaveLevel();
  rapidjson::Document saved;
  const std::string text = GetGameState().m_SaveState.GetLevelStateText("destructibles");
  ASSERT_TRUE(JsonParseText(saved, text.data(), text.size()));
  ASSERT_EQ(saved.MemberCount(), 1u) << "only the one with save_state: " << text;
  ASSERT_TRUE(saved.HasMember("1") && saved["1"].IsObject() && saved["1"].HasMember("broken"));
  // The state is written as the number 1, not as a JSON true, so its type is checked before
  // GetInt, which requires an integer.
  ASSERT_TRUE(saved["1"]["broken"].IsInt());
  EXPECT_EQ(saved["1"]["broken"].GetInt(), 1);

  // The release of the break's freeze waits on the level's tick queue, so the slow motion is
  // cleared by hand before the reload, as LoadLevel does.
  GetGameState().m_SlowMotion = CSlowMotionControl();
  m_Level.Reload();
  // The old ball belongs to the level as it was before the reload. A null pointer makes Throw add
  // a new one.
  ball = nullptr;
  struct
  {
    int32_t m_iId;
    bool m_bBroken;
  } const after[] = {{1, true}, {2, false}};
  for (const auto& c : after)
  {
    SCOPED_TRACE(c.m_iId);
    Find(c.m_iId);
    EXPECT_EQ(m_pObject->IsBroken(), c.m_bBroken);
    // A slow ball passes the broken one and bounces off the other.
    ASSERT_GT(Throw(ball, 200.0f), 0) << "a broken one is touched without a response";
    Step(60);
    // After 60 more ticks the ball is either below the lower edge at 24 or has bounced back up, so
    // one comparison covers both outcomes.
    EXPECT_EQ(ball->m_pBody->GetPosition().y * kPixelsPerMetre > 24.0f, c.m_bBroken);
    EXPECT_EQ(m_pObject->IsBroken(), c.m_bBroken);
  }
}

TEST_F(DestructibleTest, EachHitShowsTheNextDamagePictureAndTheLastBreaks)
{
  // Picture 0 is the undamaged one and 3 the state just before the break, whatever the number of
  // hits. With 2 hits the pictures go 0, 3 and with 3 hits 0, 1, 3; with 8 each picture lasts for
  // two hits. A row needs exactly m_iMaxHits entries, since the last hit breaks the object and is
  // not looked up.
  struct
  {
    int32_t m_iMaxHits;
    std::vector<int32_t> m_lPictures; // after 0, 1, ... hits
  } const cases[] = {
    {1, {0}},
    {2, {0, 3}},
    {3, {0, 1, 3}},
    {4, {0, 1, 2, 3}},
    {8, {0, 0, 1, 1, 2, 2, 3, 3}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_iMaxHits);
    LoadLevel(Destructible(",\"max_hits\":" + std::to_string(c.m_iMaxHits)));
    for (int32_t hits = 0; hits < c.m_iMaxHits; ++hits)
    {
      EXPECT_EQ(m_pObject->m_iHits, hits);
      EXPECT_EQ(DestructiblePictureIndex(m_pObject->m_iHits, m_pObject->m_iMaxHits), c.m_lPictures[hits]) << hits;
      EXPECT_FALSE(m_pObject->IsBroken());
      // The input needs neither a ball nor a speed, so each call counts as exactly one hit.
      ASSERT_TRUE(m_pObject->CallInput("hit", 5, 6, nullptr, false));
    }
    EXPECT_TRUE(m_pObject->IsBroken());
    // Breaking sets the count back, so a later spawn would begin undamaged.
    EXPECT_EQ(m_pObject->m_iHits, 0);
    // All hits but the last fire onhit; the last fires onbreak instead of it, not in addition. A
    // maximum of 4 gives three onhit and one onbreak, a maximum of 1 just the onbreak.
    Inputs expected(static_cast<size_t>(c.m_iMaxHits - 1), "onhit");
    expected.push_back("onbreak");
    EXPECT_EQ(m_Recorder->m_lInputs, expected);
    for (size_t i = 0; i < m_Recorder->m_lInputs.size(); ++i)
    {
      EXPECT_EQ(m_Recorder->m_lData1[i], 5u) << "the input's words are passed on";
      EXPECT_EQ(m_Recorder->m_lData2[i], 6u);
    }
  }
  // Values no editor offers still give a picture.
  EXPECT_EQ(DestructiblePictureIndex(0, 0), 0);
  EXPECT_EQ(DestructiblePictureIndex(3, -2), 0);
}

TEST_F(DestructibleTest, HitsOfABallFireOnhitWithTheBallAndItsContactThenOnbreak)
{
  LoadLevel(Destructible(",\"max_hits\":2,\"required_speed\":300,\"bump_force\":0"));
  CObject_Ball* ball = nullptr;
  ClearPosted();
  ASSERT_GT(Throw(ball, 600.0f), 0);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onhit"}));
  EXPECT_EQ(m_Recorder->m_lData1[0], WordOf(ball));
  EXPECT_NE(m_Recorder->m_lData2[0], 0u);
  EXPECT_EQ(Posted(SoundObject(m_pObject)), (std::vector<uint32_t>{kDestructibleHitSound}));
  EXPECT_EQ(Effects("_general/destructible_hit").size(), 1u);
  // One hit of two is already the last before the break, so the picture jumps from 0 straight to
  // 3.
  EXPECT_EQ(DestructiblePictureIndex(m_pObject->m_iHits, m_pObject->m_iMaxHits), 3);
  EXPECT_FALSE(m_pObject->IsBroken());

  m_Recorder->Clear();
  // Gives the ball time to leave the first contact before it is moved back up, so that the second
  // throw is a new touch and not the old one still listed.
  Step(10);
  ASSERT_GT(Throw(ball, 600.0f), 0);
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onbreak"}));
  EXPECT_TRUE(m_pObject->IsBroken());
  // The break froze the game under this object's key, for ten ticks.
  CSlowMotionControl::CRequest* freeze = GetGameState().m_SlowMotion.Find(m_pObject->m_iId);
  ASSERT_TRUE(freeze);
  // A scale of 0 stops the game completely while the request lasts.
  EXPECT_EQ(freeze->m_fScale, 0.0f);
  EXPECT_GE(m_Level.m_TickTimers.Count(), 1u) << "its release is on the tick queue";
  // Step keeps calling m_Level.Tick during the freeze, and that lets the queued release come due.
  // Were it tied to the frozen game time, the stop could not end by itself.
  Step(10);
  EXPECT_FALSE(GetGameState().m_SlowMotion.Find(m_pObject->m_iId)) << "released after ten ticks";
}

TEST_F(DestructibleTest, NoShockFxBreaksWithoutFreezingTheGame)
{
  LoadLevel(Destructible(",\"max_hits\":1,\"no_shock_fx\":1"));
  // The input breaks it outright, so no ball and no onhit are involved.
  ASSERT_TRUE(m_pObject->CallInput("break", 0, 0, nullptr, false));
  EXPECT_TRUE(m_pObject->IsBroken());
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onbreak"}));
  EXPECT_FALSE(GetGameState().m_SlowMotion.Find(m_pObject->m_iId));
}

TEST_F(DestructibleTest, TheKickPushesTheBallAwayAfterTheStep)
{
  // Loads a fresh level for each force, so the two throws are alike and the difference of the
  // resulting velocities is the kick alone. With a maximum of 8, one blow cannot break it. The
  // mass is returned too, because the expected change of speed depends on it.
  auto hit = [&](int force) {
    LoadLevel(Destructible(",\"max_hits\":8,\"required_speed\":300,\"bump_force\":" + std::to_string(force)));
    CObject_Ball* ball = nullptr;
    ClearPosted();
    EXPECT_GT(Throw(ball, 600.0f), 0);
    return std::make_pair(Velocity(ball), ball->m_pBody->GetMass());
  };
  // Sorted for the comparison, because the order in which the timers of one step run is not part
  // of what is tested.
  auto posted = [&]() {
    std::vector<uint32_t> events = Posted(SoundObject(m_pObject));
    std::sort(events.begin(), events.end());
    return events;
  };
  // The hero is walking before both throws, so a change to State_Hang after the second can come
  // only from the kick.
  GetGameState().m_Hero.m_iState = CKestrune_Bo::State_Walk;
  const auto plain = hit(0);
  EXPECT_EQ(posted(), (std::vector<uint32_t>{kDestructibleHitSound}));
  EXPECT_EQ(GetGameState().m_Hero.m_iState, CKestrune_Bo::State_Walk) << "no kick, no reaction";
  const auto kicked = hit(100);
  EXPECT_EQ(GetGameState().m_Hero.m_iState, CKestrune_Bo::State_Hang) << "the hero walking on the ball hangs on";
  // The hero lives in the global game state, so the state set for this test is taken back before
  // the later throws.
  GetGameState().m_Hero.m_iState = 0;
  std::vector<uint32_t> both{kDestructibleHitSound, kDestructibleKickSound};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(posted(), both) << "the hit's and the kick's";
  // An impulse changes the velocity by impulse over mass. The force of 100 is scaled to an
  // impulse, divided by the ball's mass to give metres per second, then turned into pixels per
  // second like the values from Velocity.
  const float kick = 100.0f * kDestructibleForceScale / kicked.second * kPixelsPerMetre;
  EXPECT_NEAR(kicked.first.x - plain.first.x, 0.0f, 1e-3f);
  // The ball hits from above and up is negative y, so the kick lowers y by the full amount. The
  // tolerance is one percent of the kick.
  EXPECT_NEAR(kicked.first.y - plain.first.y, -kick, 0.01f * kick) << "straight up, away from the destructible";
  EXPECT_EQ(m_pObject->m_iLastHitTick, GetGameState().m_iTickCounter);

  // The blow that breaks it kicks nothing; the slug style kicks with its own sound.
  LoadLevel(Destructible(",\"max_hits\":1,\"required_speed\":300,\"bump_force\":100"));
  CObject_Ball* ball = nullptr;
  ClearPosted();
  ASSERT_GT(Throw(ball, 600.0f), 0);
  // No kick may be left waiting; the single break sound below shows that none ran within the step
  // either.
  EXPECT_FALSE(m_pObject->HasTimer(static_cast<ObjectTimerCallback>(&CObject_Destructible::Kick)));
  EXPECT_EQ(Posted(SoundObject(m_pObject)), (std::vector<uint32_t>{kDestructibleBreakSound}));
  // The ball carries no charge, so the blow does no damage to the armour but still sets off the
  // kick.
  LoadLevel(Destructible(",\"style\":\"slug\",\"required_speed\":300,\"bump_force\":100"));
  ball = nullptr;
  ClearPosted();
  ASSERT_GT(Throw(ball, 600.0f), 0);
  EXPECT_EQ(Posted(SoundObject(m_pObject)), (std::vector<uint32_t>{kDestructibleSlugKickSound}))
    << "armour hits are silent";
}

TEST_F(DestructibleTest, BrokenStaysBrokenAfterAReloadOnlyWithSaveState)
{
  // m_bBreak picks the input that is sent: break when true, spawn when false. The last column
  // gives the state expected after save and reload.
  struct
  {
    const char* m_pName;
    const char* m_pExtra;
    bool m_bBreak;
    bool m_bBrokenAfterReload;
  } const cases[] = {
    {"saved and restored broken", ",\"save_state\":1", true, true},
    {"present again without save_state", "", true, false},
    {"not spawned and no save_state: broken after every load", ",\"spawned\":0", false, true},
    {"not spawned, saved after spawn: present", ",\"spawned\":0,\"save_state\":1", false, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    GetGameState().m_SaveState.ClearLevelStates();
    LoadLevel(Destructible(c.m_pExtra));
    // Derived from the text: a row that mentions the key at all is taken to set it to 0. A row
    // with "spawned":1 would be misread here, so the table must not contain one.
    const bool spawned = std::strstr(c.m_pExtra, "spawned") == nullptr;
    EXPECT_EQ(m_pObject->IsBroken(), !spawned);
    EXPECT_EQ(m_pObject->IsDisabled(), !spawned);
    // The input moves the object away from the state it was loaded in, so a restored state can be
    // told from the one the level text gives.
    ASSERT_TRUE(m_pObject->CallInput(c.m_bBreak ? "break" : "spawn", 0, 0, nullptr, false));
    EXPECT_EQ(m_pObject->IsBroken(), c.m_bBreak);

    // The state as the save writes it, stored for the level.
    rapidjson::Document document;
    document.SetObject();
    rapidjson::Value state(rapidjson::kObjectType);
    CSerializer serializer;
    serializer.m_iMode = CSerializer::Mode_WriteJson;
    serializer.m_pTargetObject = m_pObject;
    serializer.m_pJsonValue = &state;
    serializer.m_pJsonAllocator = &document.GetAllocator();
    m_pObject->SerializeSaveState(serializer);
    if (std::strstr(c.m_pExtra, "save_state"))
    {
      // The default follows from the spawned key. A present one that was broken writes 1, and one
      // that starts absent but was spawned writes 0, as that is what differs there.
      ASSERT_TRUE(state.HasMember("broken")) << "written where it differs from the default";
      ASSERT_TRUE(state["broken"].IsInt());
      EXPECT_EQ(state["broken"].GetInt(), c.m_bBreak ? 1 : 0);
    }
    else
      EXPECT_EQ(state.MemberCount(), 0u);
    // Stored even when it is empty, as "1":{}, so the rows without save_state go through the same
    // restore and must come out with the state of the level text.
    GetGameState().m_SaveState.SetLevelStateText("destructibles", "{\"1\":" + JsonToString(state) + "}");

    GetGameState().m_SlowMotion = CSlowMotionControl();
    m_Level.Reload();
    Find();
    EXPECT_EQ(m_pObject->IsBroken(), c.m_bBrokenAfterReload);
    EXPECT_EQ(m_pObject->IsDisabled(), c.m_bBrokenAfterReload);
    // A broken one lets a ball through.
    CObject_Ball* ball = AddBall(m_Level, CVector2{0.0f, -80.0f});
    // 100 px per second is far below the default required_speed of 1000, so a present destructible
    // stays whole and holds the ball above its centre, while a broken one lets it pass y = 0.
    ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 100.0f * kMetresPerPixel));
    Step(90);
    EXPECT_EQ(ball->m_pBody->GetPosition().y * kPixelsPerMetre > 0.0f, c.m_bBrokenAfterReload);
    m_Level.ResetRuntime();
  }
}

TEST_F(DestructibleTest, ASpikedBallCountsTwiceAndItsEffectNeedsARealContact)
{
  // The effect has to be in its slot before the first blow, since the hit takes it from the render
  // resources.
  LoadSpikeEffect();
  // The ability is a bit in the global item list. Setting it with an or leaves the other abilities
  // as they are.
  GetItemList().m_uAbilityMask |= kAbilitySpikedBall;

  // A two-hit destructible falls to one blow; the effect sits on the contact.
  LoadLevel(Destructible(",\"max_hits\":2,\"required_speed\":300,\"bump_force\":0"));
  CObject_Ball* ball = nullptr;
  ClearPosted();
  ASSERT_GT(Throw(ball, 600.0f), 0);
  // One blow counts two hits, which uses up the maximum of 2, so onbreak comes without an onhit
  // before it.
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onbreak"}));
  // Not sorted, so the order is checked as well: the spike's sound is posted ahead of the break's.
  EXPECT_EQ(Posted(SoundObject(m_pObject)),
            (std::vector<uint32_t>{kDestructibleSpikeHitSound, kDestructibleBreakSound}));
  const auto spikes = Effects("_general/ball_spike_hit");
  ASSERT_EQ(spikes.size(), 1u);
  // The top of a circle of radius 24 around 0 lies at y = -24. The tolerance allows for how far
  // the ball is from the surface or inside it in the tick of contact.
  EXPECT_NEAR(spikes[0]->m_Position.y, -24.0f, 1.5f) << "on the destructible's top";
  // The vector (0, -1) points straight up, out of the surface that was hit.
  EXPECT_NEAR(spikes[0]->m_fAngle, AngleOfVector(0.0f, -1.0f), 1e-3f);
  EXPECT_FLOAT_EQ(spikes[0]->m_fScale, 2.0f);

  // Hits without a contact: the party horn and the input "hit" naming the
  // main ball with a data word that is no contact. They count twice, post the
  // spike's sound and place no effect.
  struct
  {
    const char* m_pName;
    bool m_bHorn;
  } const cases[] = {{"party horn", true}, {"input hit", false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    // A maximum of 4 leaves room: a double hit brings the count to 2 and the object stays whole,
    // so the count can still be read. A break would have set it to 0.
    LoadLevel(Destructible(",\"max_hits\":4"));
    // The ball stands 150 px away and is not moving, so nothing but the horn or the input can
    // cause the hit. The horn names it as the first data word, so it has to exist in that case
    // too.
    ball = AddBall(m_Level, CVector2{0.0f, -150.0f});
    m_Recorder->Clear();
    ClearPosted();
    if (c.m_bHorn)
      m_pObject->OnPartyHorn(CVector2{0.0f, -150.0f});
    else
      ASSERT_TRUE(m_pObject->CallInput("hit", WordOf(ball), 0xDEADBEEFu, nullptr, false));
    EXPECT_EQ(m_pObject->m_iHits, 2);
    // Two hits are counted, yet onhit fires once, because the outputs follow the blow and not the
    // amount of damage.
    EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onhit"}));
    EXPECT_EQ(m_Recorder->m_lData1[0], WordOf(ball));
    EXPECT_EQ(m_Recorder->m_lData2[0], c.m_bHorn ? 0u : 0xDEADBEEFu);
    EXPECT_EQ(Posted(SoundObject(m_pObject)),
              (std::vector<uint32_t>{kDestructibleSpikeHitSound, kDestructibleHitSound}));
    EXPECT_TRUE(Effects("_general/ball_spike_hit").empty());
  }
}

TEST_F(DestructibleTest, ThePartyHornReachesOnly175PixelsAndNotEveryStyle)
{
  // The distance is measured from the centre and the limit is exclusive: at 174 the horn counts,
  // at 175 it does not. The last three styles are tried at 10 px, inside the radius of 24, so it
  // is their style and not the distance that keeps the horn out.
  struct
  {
    const char* m_pStyle;
    float m_fDistance;
    int32_t m_iHits;
  } const cases[] = {
    {"normal", 174.0f, 1},       {"normal", 175.0f, 0},  {"ice", 100.0f, 1},
    {"slug", 10.0f, 0},          {"hidden", 10.0f, 0},   {"stoned_tribesman", 10.0f, 0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.m_pStyle) + " at " + std::to_string(c.m_fDistance));
    LoadLevel(Destructible(",\"max_hits\":4,\"style\":\"" + std::string(c.m_pStyle) + "\""));
    // Far from the destructible and at rest, so the ball itself cannot add a hit.
    AddBall(m_Level, CVector2{0.0f, -300.0f});
    m_pObject->OnPartyHorn(CVector2{c.m_fDistance, 0.0f});
    EXPECT_EQ(m_pObject->m_iHits, c.m_iHits);
  }
}

TEST_F(DestructibleTest, TheSlugArmourNeedsAChargedBallWhichLosesItsCharge)
{
  LoadLevel(Destructible(",\"style\":\"slug\",\"required_speed\":300,\"bump_force\":0"));
  EXPECT_EQ(m_pObject->m_iMaxHits, 2);
  CObject_Ball* ball = nullptr;
  ASSERT_GT(Throw(ball, 600.0f), 0);
  // The armour reports the blow although it takes no damage, so onhit does not imply that m_iHits
  // went up.
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onhit"}));
  EXPECT_EQ(m_pObject->m_iHits, 0) << "no damage without the charge";

  // The charge is a global flag, not a property of the ball, so setting it here affects the next
  // throw whichever ball is used.
  g_GameServices.m_bBallCharged = true;
  m_Recorder->Clear();
  Step(10);
  ASSERT_GT(Throw(ball, 600.0f), 0);
  EXPECT_EQ(m_pObject->m_iHits, 1);
  EXPECT_FALSE(g_GameServices.m_bBallCharged) << "the hit used the charge up";
  EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onhit"}));

  // The input "hit" counts as charged.
  ASSERT_TRUE(m_pObject->CallInput("hit", 0, 0, nullptr, false));
  // The charged throw was the first of two hits, and this input is the second.
  EXPECT_TRUE(m_pObject->IsBroken());

  // The stoned tribesman breaks at once.
  LoadLevel(Destructible(",\"style\":\"stoned_tribesman\",\"max_hits\":5"));
  // The style overrides the 5 given in the text, so one hit is enough.
  EXPECT_EQ(m_pObject->m_iMaxHits, 1);
  ASSERT_TRUE(m_pObject->CallInput("hit", 0, 0, nullptr, false));
  EXPECT_TRUE(m_pObject->IsBroken());
}

TEST_F(DestructibleTest, ARidingSlugReadyToExplodeExplodesInsteadOfAHit)
{
  LoadLevel(Destructible(",\"max_hits\":1,\"required_speed\":300"));
  // The slug is not part of the level; putting it in a slot with State_OnBall is enough to make it
  // ride. The local pointer keeps it alive, so m_bExploded can be read after the blast even if the
  // slot lets go of it.
  auto slug = std::make_shared<CObject_Critter_Slug>();
  slug->m_iState = CObject_Critter_Slug::State_OnBall;
  GetSlugSlots()[1].m_spSlug = slug;
  CObject_Ball* ball = nullptr;
  ASSERT_GT(Throw(ball, 600.0f), 0);
  EXPECT_TRUE(slug->m_bExploded);
  // Not the hit but the slug's blast beside it breaks it.
  EXPECT_TRUE(m_pObject->IsBroken());
  // The throw and the blast fall together, yet the break may be reported just once.
  EXPECT_EQ(std::count(m_Recorder->m_lInputs.begin(), m_Recorder->m_lInputs.end(), "onbreak"), 1);
}

TEST_F(DestructibleTest, AnExplosionDealsEveryMissingHitWhenNearOrStrongEnough)
{
  // Inside the radius of 24 the strength does not matter. Outside it, strength / (d - r)^2 has to
  // reach 10: at 34 px the gap is 10 and its square 100, so 1000 gives exactly 10 and breaks,
  // while 999 gives 9.99 and does nothing. At 500 px the gap is 476, which leaves about 0.004.
  struct
  {
    const char* m_pName;
    CVector2 m_Point;
    float m_fStrength;
    bool m_bBreaks;
  } const cases[] = {
    {"at the centre", {0.0f, 0.0f}, 0.0f, true},
    {"within the radius", {20.0f, 0.0f}, 0.0f, true},
    {"x / (d - r)^2 = 10", {34.0f, 0.0f}, 1000.0f, true},
    {"just too weak", {34.0f, 0.0f}, 999.0f, false},
    {"far", {500.0f, 0.0f}, 1000.0f, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(Destructible(",\"max_hits\":4"));
    // One hit is taken beforehand, so the explosion has three of four left to deal: two onhit and
    // an onbreak. This shows that it deals the missing hits and not the full maximum again.
    ASSERT_TRUE(m_pObject->CallInput("hit", 0, 0, nullptr, false));
    m_Recorder->Clear();
    // Through the base, as an exploding slug reaches every destructible.
    CObject& object = *m_pObject;
    object.OnExplosion(c.m_Point, c.m_fStrength);
    EXPECT_EQ(m_pObject->IsBroken(), c.m_bBreaks);
    if (c.m_bBreaks)
    {
      EXPECT_EQ(m_Recorder->m_lInputs, (Inputs{"onhit", "onhit", "onbreak"}));
      for (uint64_t data : m_Recorder->m_lData1)
        EXPECT_EQ(data, 0u) << "no data";
    }
    else
      EXPECT_TRUE(m_Recorder->m_lInputs.empty());
  }
  // A broken one ignores it; the armour loses the charge.
  LoadLevel(Destructible(",\"style\":\"slug\""));
  g_GameServices.m_bBallCharged = true;
  m_pObject->OnExplosion(CVector2{0.0f, 0.0f}, 0.0f);
  EXPECT_TRUE(m_pObject->IsBroken());
  EXPECT_FALSE(g_GameServices.m_bBallCharged);
  m_Recorder->Clear();
  m_pObject->OnExplosion(CVector2{0.0f, 0.0f}, 0.0f);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());
}

TEST_F(DestructibleTest, SpawnAndDespawnSwitchItWithoutOutputs)
{
  // The idle effect's definition, in a folder of its own.
  CTestWorkingDir fxDir;
  CTestWorkingDir::Put("data/fx/_general/destructible_idle/fx.json", R"([{"type": "fx_emit_point"}])");
  LoadLevel(Destructible(",\"max_hits\":3"));
  // One hit first, so that the reset of the count by despawn can be seen.
  ASSERT_TRUE(m_pObject->CallInput("hit", 0, 0, nullptr, false));
  EXPECT_FALSE(m_pObject->m_bIdleStopped);
  m_Recorder->Clear();
  ASSERT_TRUE(m_pObject->CallInput("despawn", 0, 0, nullptr, false));
  EXPECT_TRUE(m_pObject->IsBroken());
  EXPECT_TRUE(m_pObject->IsDisabled());
  EXPECT_EQ(m_pObject->m_iHits, 0);
  EXPECT_TRUE(m_pObject->m_bIdleStopped);
  ASSERT_FALSE(m_pObject->m_IdleInstance.m_lEmitters.empty());
  // The effect is told to stop but keeps its emitters, so spawn can start the same instance again.
  EXPECT_TRUE(m_pObject->m_IdleInstance.m_bStop);
  // Hits and breaks do nothing while it is gone.
  ASSERT_TRUE(m_pObject->CallInput("hit", 0, 0, nullptr, false));
  ASSERT_TRUE(m_pObject->CallInput("break", 0, 0, nullptr, false));
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());

  // Lets the game clock move on, so that a start frame equal to the current one proves a restart
  // by spawn and not the start made when loading.
  Step(3);
  ASSERT_TRUE(m_pObject->CallInput("spawn", 0, 0, nullptr, false));
  EXPECT_FALSE(m_pObject->IsBroken());
  EXPECT_FALSE(m_pObject->IsDisabled());
  EXPECT_FALSE(m_pObject->m_bIdleStopped);
  EXPECT_EQ(m_pObject->m_IdleInstance.m_lEmitters[0].m_iStartFrame, GetGameState().GetGameClockFrames());
  EXPECT_FALSE(m_pObject->m_IdleInstance.m_bStop);
  EXPECT_TRUE(m_Recorder->m_lInputs.empty());

  // The hidden style has no effects at all.
  LoadLevel(Destructible(",\"style\":\"hidden\""));
  EXPECT_FALSE(m_pObject->m_spHitFx);
  EXPECT_FALSE(m_pObject->m_spIdleFx);
  ClearPosted();
  // The hidden style breaks without a sound as well.
  ASSERT_TRUE(m_pObject->CallInput("break", 0, 0, nullptr, false));
  EXPECT_TRUE(Posted(SoundObject(m_pObject)).empty());
}

TEST_F(DestructibleTest, ItsKeysSurviveJsonAndOldKeysAreTakenOver)
{
  // The order of the keys matters: the names written back are compared with these one by one, so
  // they must stand here in the order WriteJson uses.
  const char* text = "{\"type\":\"circle_destructible\",\"id\":7,\"pos\":\"10,20\",\"radius\":40,\"spawned\":0,"
                     "\"required_speed\":700,\"max_hits\":4,\"bump_force\":0,\"no_shock_fx\":1,\"save_state\":1,"
                     "\"stroke_color\":\"#ff102030\",\"style\":\"ice\",\"draworder\":\"mid\","
                     "\"gfx_0\":{\"image\":\"objects/destructibles/destructible_fruit_base\",\"sub_draworder\":3}}";
  rapidjson::Document source;
  ASSERT_TRUE(JsonParseText(source, text, std::strlen(text)));
  std::shared_ptr<CObject> object = CreateObjectFromJson(source, &m_Level, false);
  auto* read = dynamic_cast<CObject_Destructible*>(object.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->m_iRadius, 40);
  // The key and the field have opposite senses: "spawned":0 becomes an initial disabled of 1.
  EXPECT_EQ(read->m_iInitialDisabled, 1);
  EXPECT_EQ(read->m_iRequiredSpeed, 700);
  EXPECT_EQ(read->m_iMaxHits, 4);
  EXPECT_EQ(read->m_iBumpForce, 0);
  EXPECT_TRUE(read->m_bNoShockFx);
  EXPECT_TRUE(read->m_bSaveState);
  EXPECT_EQ(read->m_iStyle, DestructibleStyle_Ice);
  EXPECT_EQ(read->m_iDrawOrder, 15);
  EXPECT_EQ(read->m_aGfx[0].m_sImage, "objects/destructibles/destructible_fruit_base");
  // Only gfx_0 is given in the text; pictures without a key of their own come from the style, here
  // ice.
  EXPECT_EQ(read->m_aGfx[1].m_sImage, "objects/destructibles/destructible_ice_dmg1") << "the style's default";
  EXPECT_EQ(read->m_aGfx[3].m_sImage, "objects/destructibles/destructible_ice_dmg3");
  // The layer fills the bits from 16 up and the order within the layer those below. With layer 15
  // and a sub order of 3 the key is 983040 + 32896 + 3 = 1015939, so a sub order moves the object
  // within its layer.
  EXPECT_EQ(read->GetLayerKey(), (15 << 16) + 0x8080 + 3);

  rapidjson::Document written;
  written.SetObject();
  read->WriteJson(CJsonNode(written));
  // Must hold before the loop, which advances two iterators but tests only one for the end.
  ASSERT_EQ(written.MemberCount(), source.MemberCount());
  auto out = written.MemberBegin();
  for (auto in = source.MemberBegin(); in != source.MemberEnd(); ++in, ++out)
    EXPECT_STREQ(out->name.GetString(), in->name.GetString()) << "in the same order";
  // Names the keys whose value must come back exactly as it was read. The colour and the picture
  // entry are checked below instead, by reading the written text again and comparing the fields.
  for (const char* key : {"radius", "spawned", "required_speed", "max_hits", "bump_force", "no_shock_fx", "save_state",
                          "style", "draworder"})
    EXPECT_TRUE(written[key] == source[key]) << key;
  // Read back from what it wrote.
  std::shared_ptr<CObject> again = CreateObjectFromJson(written, &m_Level, false);
  auto* reread = dynamic_cast<CObject_Destructible*>(again.get());
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->m_uStrokeColor, read->m_uStrokeColor);
  EXPECT_EQ(reread->m_aGfx[0].m_iSubDrawOrder, 3);

  // Old keys: "required_speed2" and "require_slug"; and the defaults.
  const char* old = "{\"type\":\"circle_destructible\",\"id\":8,\"required_speed2\":450,\"require_slug\":true}";
  rapidjson::Document oldSource;
  ASSERT_TRUE(JsonParseText(oldSource, old, std::strlen(old)));
  std::shared_ptr<CObject> upgraded = CreateObjectFromJson(oldSource, &m_Level, false);
  auto* up = dynamic_cast<CObject_Destructible*>(upgraded.get());
  ASSERT_TRUE(up);
  EXPECT_EQ(up->m_iRequiredSpeed, 450);
  EXPECT_EQ(up->m_iStyle, DestructibleStyle_Slug);
  EXPECT_EQ(up->m_aGfx[0].m_sImage, "objects/destructibles/destructible_armored");
  rapidjson::Document upWritten;
  upWritten.SetObject();
  up->WriteJson(CJsonNode(upWritten));
  // Writing turns the old keys into the new ones, so a level that is loaded and saved again no
  // longer contains them.
  EXPECT_FALSE(upWritten.HasMember("require_slug"));
  EXPECT_FALSE(upWritten.HasMember("required_speed2"));
  EXPECT_EQ(upWritten["style"], "slug");

  // Kind 14 is the destructible. Created without any text, it shows the bare defaults.
  std::shared_ptr<CObject> fresh = CreateObjectById(14, &m_Level);
  auto* plain = dynamic_cast<CObject_Destructible*>(fresh.get());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->m_iRadius, 24);
  EXPECT_EQ(plain->m_iRequiredSpeed, 1000);
  EXPECT_EQ(plain->m_iMaxHits, 2);
  EXPECT_EQ(plain->m_iBumpForce, 50);
  EXPECT_EQ(plain->m_aGfx[0].m_sImage, "objects/destructibles/destructible_base");
  // With layer 13 and no sub order given, the low part is 0x80FF, which is above the 0x8080 that
  // explicit sub orders count from: 851968 + 33023 = 884991.
  EXPECT_EQ(plain->GetLayerKey(), (13 << 16) + 0x80FF);
  rapidjson::Document defaults;
  defaults.SetObject();
  fresh->WriteJson(CJsonNode(defaults));
  // Values equal to the default are left out when writing, which keeps the text short and is why a
  // missing key must read as the default.
  for (const char* key : {"spawned", "required_speed", "max_hits", "style", "gfx_0", "gfx_3", "save_state"})
    EXPECT_FALSE(defaults.HasMember(key)) << key;
}

TEST_F(DestructibleTest, TheKindIsRegisteredWithItsInputsOutputsAndFilter)
{
  const CObjectDef& def = GetObjectDef(14);
  EXPECT_EQ(def.m_iShape, 2);
  EXPECT_EQ(def.m_uCategory, 0x2000u);
  EXPECT_EQ(def.m_iDrawLayer, 13);
  EXPECT_EQ(def.m_iCreationOrder, 6);
  EXPECT_EQ(def.m_uTypeFlags, 0u);
  ASSERT_TRUE(def.FindPlainAction("spawn"));
  ASSERT_TRUE(def.FindPlainAction("despawn"));
  ASSERT_TRUE(def.FindArgAction("hit"));
  ASSERT_TRUE(def.FindArgAction("break"));
  // None of the four inputs is deferred; the other tests rely on this when they check the result
  // right after CallInput.
  for (const char* input : {"spawn", "despawn"})
    EXPECT_EQ(def.FindPlainAction(input)->m_iDeferred, 0);
  for (const char* input : {"hit", "break"})
    EXPECT_EQ(def.FindArgAction(input)->m_iDeferred, 0);
  ASSERT_EQ(def.m_lOutputs.size(), 2u);

  LoadLevel(Destructible(""));
  // Box2D keeps the collision filter per fixture and not per body, so each of the body's fixtures
  // has to carry it.
  for (const b2Fixture* f = m_pObject->m_pBody->GetFixtureList(); f; f = f->GetNext())
  {
    EXPECT_EQ(f->GetFilterData().categoryBits, kDestructibleCategoryBits);
    EXPECT_EQ(f->GetFilterData().maskBits, kDestructibleMaskBits);
  }
  EXPECT_EQ(m_pObject->m_pBody->GetType(), b2_staticBody);
}

// Every style finds the four pictures our tool draws by its defaults; the
// hidden style asks for none.
TEST_F(DestructibleTest, EveryStyleLoadsThePicturesOurToolDraws)
{
  // Loading the pictures creates textures, so the renderer has to be running first.
  ASSERT_TRUE(TestRendererUp());
  CToolArtScope art("make_destructible_art");
  ASSERT_TRUE(art.Run());
  for (int32_t style = 0; style < kDestructibleStyleCount; ++style)
  {
    const CDestructibleStyleRow& row = kDestructibleStyles[style];
    SCOPED_TRACE(row.m_pName);
    LoadLevel(Destructible(",\"style\":\"" + std::string(row.m_pName) + "\""));
    for (int i = 0; i < kDestructiblePictureCount; ++i)
    {
      const CGfxItem& art = m_pObject->m_aGfx[i];
      // For this style both the name and the loaded picture must be missing; a name without a
      // picture would mean that a file was asked for.
      if (style == DestructibleStyle_Hidden)
      {
        EXPECT_TRUE(art.m_sImage.empty());
        EXPECT_FALSE(art.m_spImage);
        continue;
      }
      EXPECT_EQ(art.m_sImage, row.m_apPictures[i]);
      ASSERT_TRUE(art.m_spImage) << i;
      EXPECT_EQ(art.m_spImage->m_Image.m_iWidth, 256) << i;
      EXPECT_EQ(art.m_spImage->m_Image.m_iHeight, 256) << i;
    }
  }
  // The level is a member of the fixture and outlives the local art scope, so its objects and the
  // pictures they hold are dropped here first.
  m_Level.ResetRuntime();
  m_Level.ClearObjects();
}

TEST_F(DestructibleTest, ItIsVisibleByItsArtAreaItsStyleOrItsRadius)
{
  // The plain reach is 1.2 * 24 = 28.8 px, so a view starting at 28 still sees it and one starting
  // at 29 does not. An area of the picture replaces this reach altogether: the view from 10 to 110
  // covers part of the circle, but ends before the area begins at 200.
  struct
  {
    const char* m_pName;
    const char* m_pExtra;
    float m_fViewLeft; // a 100 px wide view from here, level with the position
    bool m_bVisible;
  } const cases[] = {
    {"1.2 radii reach 28.8 px", "", 28.0f, true},
    {"beyond 1.2 radii", "", 29.0f, false},
    {"the tribesman reaches 512 px", ",\"style\":\"stoned_tribesman\"", 500.0f, true},
    {"but no further", ",\"style\":\"stoned_tribesman\"", 513.0f, false},
    {"an art area decides alone", ",\"gfx_0\":{\"image\":\"objects/destructibles/destructible_base\",\"area\":\"200,-10,100,20\"}",
     250.0f, true},
    {"even near the position", ",\"gfx_0\":{\"image\":\"objects/destructibles/destructible_base\",\"area\":\"200,-10,100,20\"}",
     10.0f, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    LoadLevel(Destructible(c.m_pExtra));
    CDrawContext context;
    context.m_ViewRect = CFloatRect{c.m_fViewLeft, -50.0f, c.m_fViewLeft + 100.0f, 50.0f};
    EXPECT_EQ(m_pObject->IsVisible(context), c.m_bVisible);
  }
}

namespace
{
constexpr int kDrawSize = 128;
constexpr uint32_t kBlack = 0xFF000000u;
// Indexed like m_aGfx, so the colour found in the middle of the frame tells which picture was
// drawn. Each colour differs from the black background.
constexpr uint32_t kPictureColours[kDestructiblePictureCount] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
constexpr uint32_t kExactFlags = 0x2000000; // no block compression

// A destructible of radius 20 at (64, 64) drawn into a small target, its
// four pictures loaded from squares of our own: red undamaged, then green,
// blue and white damage.
class DestructibleDrawTest : public ::testing::Test
{
protected:
  // The kinds must be registered before SetUp can create an object by its number.
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ASSERT_TRUE(TestRendererUp());
    ResetServicesForTest();
    ResetGameStateForTest();
    g_Renderer.m_bTexturePacker = false;
    RenderLock lock;
    MakeTarget(m_Target, kDrawSize, kDrawSize);
    // The context borrows the list of scratch images, so both are members and live equally long.
    m_Context.m_plScratchImages = &m_Scratch;
    m_Context.m_uCategoryMask = 0xFFFFu;
    // Created without a level text and never entered into a level; radius, position and pictures
    // are set by hand below.
    m_spObject = CreateObjectById(14, &m_Level);
    m_pObject = static_cast<CObject_Destructible*>(m_spObject.get());
    m_pObject->m_iX = 64;
    m_pObject->m_iY = 64;
    m_pObject->m_iRadius = 20;
    for (int i = 0; i < kDestructiblePictureCount; ++i)
    {
      CImageBase picture;
      // One rectangle fills the whole picture, so the outline seen in the target is that of the
      // drawn quad.
      MakePicture(picture, 64, 64, {{0, 0, 64, 64, kPictureColours[i]}});
      const std::string name = "objects/destructibles/picture" + std::to_string(i);
      ASSERT_TRUE(SavePicture(picture, "data/" + name + ".png"));
      auto resource = std::make_shared<CImagePackedRes>();
      resource->m_sName = name;
      resource->m_uLoadFlags = kExactFlags;
      // Keeps what the loader prints out of the test's output. The result is stored first, so the
      // capture has ended before the assertion below can leave the method.
      testing::internal::CaptureStdout();
      const bool loaded = resource->Load();
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(loaded) << name;
      m_pObject->m_aGfx[i].m_spImage = resource;
    }
  }
  void TearDown() override
  {
    // These settings are global, so they are put back even if a test stopped at a failed
    // assertion. The object goes before the services are reset, while what it may need for its
    // cleanup still exists.
    g_bVideoStroke = false;
    m_spObject.reset();
    ResetGameStateForTest();
    ResetServicesForTest();
  }

  std::vector<uint32_t> Draw(uint32_t background = kBlack)
  {
    // The lock spans the drawing and the reading back. Push and pop have to stay paired, and the
    // pixels come back row by row, kDrawSize to a row.
    RenderLock lock;
    PushRenderTarget(&m_Target);
    ClearRenderTarget(background);
    m_pObject->Draw(m_Context);
    PopRenderTarget();
    return ReadPixels(m_Target);
  }

  // Members are destroyed in reverse order, so the working folder, declared first, outlasts what
  // was loaded from it, and the level outlasts the object that was created with a pointer to it.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
  CLevel m_Level;
  CDrawContext m_Context;
  std::vector<CImageD3D*> m_Scratch;
  CImageD3D m_Target;
  std::shared_ptr<CObject> m_spObject;
  CObject_Destructible* m_pObject = nullptr;
};
} // namespace

// The picture of the damage taken, 2.3 radii (46 px) wide, popping out to
// 2.875 radii right after a hit and shrinking back over 20 ticks.
TEST_F(DestructibleDrawTest, ItShowsThePictureOfItsDamageAndPopsAfterAHit)
{
  // The radius is 20, so at rest the picture is 2.3 * 20 = 46 px wide, 23 to each side. Just after
  // a hit it is 2.875 * 20 = 57.5 px, or 28.75 to each side, entered as 28. The shrinking is not
  // linear: after ten of the 20 ticks the width is 49.4 px, where an even pace would give 51.75.
  struct
  {
    const char* m_pName;
    int32_t m_iMaxHits;
    int32_t m_iHits;
    int32_t m_iHitTicksAgo; // -1: never hit
    int32_t m_iPicture;
    int m_iHalfWidth; // the picture reaches 64 + this, at most
  } const cases[] = {
    {"undamaged", 4, 0, -1, 0, 23},
    {"one of four", 4, 1, -1, 1, 23},
    {"two of four", 4, 2, -1, 2, 23},
    {"three of four", 4, 3, -1, 3, 23},
    {"the last before the break", 2, 1, -1, 3, 23},
    {"six of eight", 8, 6, -1, 3, 23},
    {"just hit: 57.5 px", 4, 1, 0, 1, 28},
    {"ten ticks on: 49.4 px", 4, 1, 10, 1, 24},
    {"twenty ticks on: back to 46 px", 4, 1, 20, 1, 23},
  };
  // High enough that a hit tick of 0, which stands for no hit, lies far more than 20 ticks back
  // and causes no pop.
  GetGameState().m_iTickCounter = 1000;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    m_pObject->m_iMaxHits = c.m_iMaxHits;
    m_pObject->m_iHits = c.m_iHits;
    m_pObject->m_iLastHitTick = c.m_iHitTicksAgo < 0 ? 0 : 1000 - c.m_iHitTicksAgo;
    const std::vector<uint32_t> pixels = Draw();
    auto at = [&pixels](int x, int y) { return pixels[static_cast<size_t>(y) * kDrawSize + static_cast<size_t>(x)]; };
    const uint32_t colour = kPictureColours[c.m_iPicture];
    EXPECT_EQ(at(64, 64), colour);
    EXPECT_EQ(at(64 + c.m_iHalfWidth - 1, 64), colour);
    EXPECT_EQ(at(64 - c.m_iHalfWidth, 64), colour);
    // With a half width of 23 the checked pixels are 86 and 41 for the colour and 88 for the
    // background. Pixel 64 + 23 itself is left out, because whether it is covered depends on the
    // fraction of a pixel that the table cuts off.
    EXPECT_EQ(at(64 + c.m_iHalfWidth + 1, 64), kBlack);
    EXPECT_EQ(at(64, 64 + c.m_iHalfWidth + 1), kBlack);
  }
}

TEST_F(DestructibleDrawTest, ABrokenOneIsDrawnOnlyInTheEditorsMechanicsAndAllViews)
{
  // Set directly, so the object counts as broken without sounds, effects or a freeze.
  m_pObject->m_iDisabled = 1;
  struct
  {
    bool m_bEditor;
    int32_t m_iViewMode;
    bool m_bDrawn;
  } const cases[] = {{false, 0, false}, {false, 2, false}, {true, 0, false}, {true, 1, false},
                     {true, 2, true},   {true, 3, true},   {true, 4, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "editor " << c.m_bEditor << " view " << c.m_iViewMode);
    // The view mode alone is not enough: mode 2 draws a broken one in the editor but not in the
    // game.
    g_GameServices.m_bEditorEnabled = c.m_bEditor;
    m_Context.m_iViewMode = c.m_iViewMode;
    const std::vector<uint32_t> pixels = Draw();
    EXPECT_EQ(pixels[64 * kDrawSize + 64], c.m_bDrawn ? kPictureColours[0] : kBlack);
  }
  g_GameServices.m_bEditorEnabled = false;
}

// With the video stroke on, the half-transparent tint belongs to an object
// hidden at run time, whatever its style; the style "hidden" alone keeps it
// opaque. The pictures are premultiplied, so the tint shows as the white
// background coming half through the red.
TEST_F(DestructibleDrawTest, WithTheVideoStrokeAHiddenObjectIsDrawnHalfTransparent)
{
  struct
  {
    const char* m_pName;
    bool m_bVideoStroke;
    int32_t m_iStyle;
    bool m_bHidden;
    bool m_bHalf;
  } const cases[] = {
    {"hidden normal", true, DestructibleStyle_Normal, true, true},
    {"hidden of style hidden", true, DestructibleStyle_Hidden, true, true},
    {"style hidden, shown", true, DestructibleStyle_Hidden, false, false},
    {"shown normal", true, DestructibleStyle_Normal, false, false},
    {"hidden without the video stroke", false, DestructibleStyle_Normal, true, false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.m_pName);
    g_bVideoStroke = c.m_bVideoStroke;
    // The style is changed after the pictures were put in, so the hidden style too is drawn with
    // the red square and can be compared with the others.
    m_pObject->m_iStyle = c.m_iStyle;
    if (c.m_bHidden)
      m_pObject->Hide();
    else
      m_pObject->Show();
    // White is needed here: over black, a half transparent red would merely look darker, while
    // over white it lets green and blue through.
    const std::vector<uint32_t> pixels = Draw(0xFFFFFFFFu);
    const uint32_t centre = pixels[64 * kDrawSize + 64];
    // Half of the red picture plus half of the white background keeps red at full, while green
    // comes out near 0x80. The range from 0x70 to 0x90 leaves room for rounding.
    const uint32_t red = (centre >> 16) & 0xFFu, green = (centre >> 8) & 0xFFu;
    EXPECT_EQ(red, 0xFFu) << std::hex << centre;
    if (c.m_bHalf)
    {
      EXPECT_GE(green, 0x70u) << std::hex << centre;
      EXPECT_LE(green, 0x90u) << std::hex << centre;
    }
    else
      EXPECT_EQ(centre, kPictureColours[0]) << std::hex << centre;
  }
}

// The idle effect is drawn where the destructible stands, in the art view
// of a shown style only: an effect of one still red particle, read back from
// a frame with the destructible off the origin.
TEST_F(DestructibleTest, TheIdleEffectIsDrawnOnTheDestructibleInTheArtViewOnly)
{
  ASSERT_TRUE(TestRendererUp());
  // The target is 64 by 48 px, and the spot matches the position in the level text below. It lies
  // off the origin, so an effect drawn without the object's position would appear elsewhere and be
  // noticed.
  constexpr int kW = 64, kH = 48, kAtX = 40, kAtY = 30;
  LoadLevel(R"({"type": "circle_destructible", "id": 1, "pos": "40,30", "radius": 70})");
  CImageD3D target;
  std::shared_ptr<CFxSystem> fx;
  {
    RenderLock lock;
    MakeTarget(target, kW, kH);
    fx = MakeOneDotFx(0xFFFF0000u);
  }
  struct Row
  {
    const char* m_pWhat;
    int32_t m_iStyle;
    int32_t m_iViewMode;
    bool m_bDrawn;
  } const rows[] = {{"normal, art view", DestructibleStyle_Normal, 0, true},
                    {"normal, mechanics view", DestructibleStyle_Normal, 1, false},
                    {"style hidden, art view", DestructibleStyle_Hidden, 0, false}};
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.m_pWhat);
    m_pObject->m_iStyle = row.m_iStyle;
    // Without pictures, any red on the frame must come from the effect.
    for (CGfxItem& art : m_pObject->m_aGfx)
      art.m_spImage.reset();
    m_pObject->m_spIdleFx = fx;
    // A new instance for every row, so nothing drawn for one row carries over to the next. Init
    // ties it to the effect before Start sets the frame its time counts from.
    m_pObject->m_IdleInstance = CFxInstance();
    m_pObject->m_IdleInstance.Init(fx.get(), 7, nullptr);
    m_pObject->m_IdleInstance.Start(GetGameState().GetGameClockFrames(), m_pObject, false);
    std::vector<CImageD3D*> scratch;
    CDrawContext context;
    context.m_plScratchImages = &scratch;
    context.m_uCategoryMask = 0xFFFFu;
    context.m_iViewMode = row.m_iViewMode;
    std::vector<uint32_t> pixels;
    {
      RenderLock lock;
      PushRenderTarget(&target);
      ClearRenderTarget(0xFF000000u);
      m_pObject->Draw(context);
      PopRenderTarget();
      pixels = ReadPixels(target);
      // Released while the lock is still held and after the pixels were read; the list is local to
      // this row and ends with it.
      ReleaseScratchImages(scratch);
    }
    // Counts the red pixels on the whole frame and those near the expected spot. If both numbers
    // are equal, none was drawn anywhere else.
    const CDotCount red = CountDots(pixels, kW, kH, 0xFFFF0000u, kAtX, kAtY, 6);
    if (row.m_bDrawn)
    {
      EXPECT_GT(red.m_iAll, 0) << "the idle effect is not on the frame";
      EXPECT_EQ(red.m_iNear, red.m_iAll) << "drawn away from the destructible";
    }
    else
      EXPECT_EQ(red.m_iAll, 0);
  }
}
