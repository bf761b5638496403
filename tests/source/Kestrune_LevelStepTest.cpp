/*
 * Drives a CLevel tick by tick against a real Box2D world and checks which objects it calls, in
 * which order, and what it leaves behind. Probe objects append the calls they get to one shared
 * event list, which the tests compare with an expected sequence; hooks on the probes change the
 * level from inside a contact callback or a tick. The fixture sets up a fresh world that reports
 * its contacts to the level, and its helpers place still circles and drop balls on them.
 * Parameterised suites repeat one scene over tables of kinds, flags or creation orders.
 */
#include "Kestrune_Level.h"

#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectShapes.h"

namespace
{
// The first id m_iNextObjectId gives to a stored object, so a circle stored first can be named
// without asking it. Run-time objects count separately from kObjectIdFirstRuntime, so a ball made
// earlier does not shift this number.
constexpr int32_t kCircleId = 1;
constexpr int32_t kKindDestructible = 14;
constexpr int32_t kKindThorns = 55;
constexpr int32_t kKindDynamicSystem = 153;

// One recorded call. The meaning of m_iOther depends on the event: the partner's id for contact
// events, the side for press and release, the argument for timer, and 1 or 0 for a locked or
// unlocked world in destroy and spawn.
struct CEvent
{
  std::string m_sWhat;
  int32_t m_iSelf;
  int32_t m_iOther;

  // Compares the text and both numbers, so one EXPECT_EQ on whole lists checks order, receiver and
  // partner together.
  bool operator==(const CEvent&) const = default;
};

// Shared by the probes of a test. SetUp empties it, and a test may clear it midway to look at
// later calls alone.
std::vector<CEvent> g_lEvents;

// An object that writes every call the level makes on it into the event
// list; hooks let a test act from inside a contact callback or a tick.
class CProbe : public CObject
{
public:
  using ContactHook = std::function<void(CProbe&, CObject*, b2Contact*)>;

  // A radius of zero, the default, leaves the probe without a body. Otherwise the world must exist
  // and must not be stepping, because Box2D creates no bodies while it is locked.
  void Create() override
  {
    if (m_fBodyRadius <= 0.0f)
      return;
    CBox2DParams params;
    params.m_iBodyType = 2;
    params.m_fDensity = 1.0f;
    params.m_fFriction = 0.3f;
    m_pBody = CreateCircleBody(m_pLevel->m_pWorld.get(), CVector2{float(m_iX), float(m_iY)}, m_fBodyRadius, params);
    // Looks at the user data before Create returns. The level is expected to link body and object
    // only afterwards, so the test of added objects wants false here.
    m_bBodyUserDataAtCreate = m_pBody && m_pBody->GetUserData().pointer != 0;
  }
  void BeginContact(CObject* other, b2Contact* contact) override
  {
    // Noted before the hook runs, so whatever the hook sets off stands later in the list.
    Note("begin", other);
    if (m_OnBegin)
      m_OnBegin(*this, other, contact);
  }
  // Box2D asks again in each step while the fixtures touch, so these events pile up during a rest;
  // tests compare the first pair or a count.
  void PreSolve(CObject* other, b2Contact* contact, const b2Manifold*) override
  {
    Note("presolve", other);
    if (m_OnPreSolve)
      m_OnPreSolve(*this, other, contact);
  }
  void EndContact(CObject* other, b2Contact*) override { Note("end", other); }
  void OnBallProxyContact() override { Note("proxy", nullptr); }
  void Tick() override
  {
    Note("tick", nullptr);
    if (m_OnTick)
      m_OnTick(*this);
  }
  void OnFlipPress(int32_t side) override { g_lEvents.push_back({"press", m_iId, side}); }
  void OnFlipRelease(int32_t side) override { g_lEvents.push_back({"release", m_iId, side}); }
  // The other field says whether the world was stepping.
  void OnDestroy() override
  {
    g_lEvents.push_back({"destroy", m_iId, m_pLevel->IsWorldLocked() ? 1 : 0});
    // Tells whether the object still had its body during its last call, which requires the level
    // to destroy the body after OnDestroy and not before.
    m_bHadBodyAtDestroy = m_pBody != nullptr;
  }
  // Every probe draws, whatever its kind's layer.
  int32_t GetLayerKey() const override { return (7 << 16) | 0x80FF; }
  void OnTimer(uint64_t argument) { g_lEvents.push_back({"timer", m_iId, int32_t(argument)}); }
  void Spawn() { g_lEvents.push_back({"spawn", m_iId, m_pLevel->IsWorldLocked() ? 1 : 0}); }

  void Note(const char* what, CObject* other) { g_lEvents.push_back({what, m_iId, other ? other->m_iId : 0}); }

  float m_fBodyRadius = 0.0f;
  // Starts true so that a Create that never reached the check fails the test that expects false.
  bool m_bBodyUserDataAtCreate = true;
  bool m_bHadBodyAtDestroy = false;
  ContactHook m_OnBegin;
  ContactHook m_OnPreSolve;
  std::function<void(CProbe&)> m_OnTick;
};

// Timers take a pointer to a base-class member, hence the cast. It is valid only when the timed
// object really is a CProbe.
ObjectTimerCallback TimerCallback() { return static_cast<ObjectTimerCallback>(&CProbe::OnTimer); }

std::vector<CEvent> EventsOf(const std::string& what)
{
  std::vector<CEvent> out;
  for (const CEvent& event : g_lEvents)
    if (event.m_sWhat == what)
      out.push_back(event);
  return out;
}

int CountEvents(const std::string& what, int32_t self)
{
  int count = 0;
  for (const CEvent& event : g_lEvents)
    count += event.m_sWhat == what && event.m_iSelf == self;
  return count;
}

// Box2D counts in metres, the tests in pixels. The value grows downwards, so a larger result means
// a lower body.
float PixelY(const b2Body* body) { return body->GetPosition().y * kPixelsPerMetre; }

// The contact between two bodies, or null.
b2Contact* ContactBetween(b2Body* a, b2Body* b)
{
  // Box2D creates a contact once the enlarged bounding boxes of two fixtures overlap, so a contact
  // found here may not be touching yet, and it can outlast the touch.
  for (b2ContactEdge* edge = a->GetContactList(); edge; edge = edge->next)
    if (edge->other == b)
      return edge->contact;
  return nullptr;
}

class LevelStepTest : public ::testing::Test
{
protected:
  // Runs once per suite, not per test, so a test that changes an object definition has to put it
  // back for the ones after it.
  static void SetUpTestSuite() { InitObjectDefs(false); }

  void SetUp() override
  {
    ResetServicesForTest();
    g_GameServices.m_pCurrentLevel = &m_Level;
    g_lEvents.clear();
    LogTailClear();
    // The state decides whether contact ends are told: under kLevelLeaving no object hears of
    // them.
    m_Level.m_iActivityState = kLevelCurrent;
    m_Level.m_TickTimers.Clear(&m_Level);
    m_Level.m_GameTimers.Clear(&m_Level);
    MakeWorld();
  }
  void TearDown() override
  {
    m_Level.ResetRuntime();
    ResetServicesForTest();
  }

  void MakeWorld()
  {
    // Gravity points towards growing y, so a ball made at y 0 falls onto a circle at y 100.
    m_Level.m_pWorld = std::make_unique<b2World>(b2Vec2(0.0f, 11.0f));
    // A new b2World has only a listener that does nothing; without this line no contact would
    // reach the level.
    m_Level.m_pWorld->SetContactListener(&m_Level);
  }

  // A stored object of the kind with a static circle body of its own.
  CProbe* AddStoredCircle(int32_t kind, int32_t x, int32_t y, float radius)
  {
    // Filled in by hand, bypassing Create and AddRuntimeObject, so the object is on no tick list
    // and not in the scene. It ticks only if a test lists it. m_lObjects owns it, which keeps the
    // returned raw pointer valid.
    auto object = std::make_shared<CProbe>();
    object->m_iKind = kind;
    object->m_iId = m_Level.m_iNextObjectId++;
    object->m_iX = x;
    object->m_iY = y;
    object->m_pLevel = &m_Level;
    object->m_pBody = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{float(x), float(y)}, radius, CBox2DParams{});
    // Contact callbacks find the object through this link; a body without it counts as belonging
    // to no object.
    SetBodyObject(object->m_pBody, object.get());
    m_Level.m_lObjects.push_back(object);
    return object.get();
  }

  // A run-time object of the kind that makes a dynamic circle body in its
  // create (a ball for kind 151).
  std::shared_ptr<CProbe> MakeRuntime(int32_t kind, int32_t x, int32_t y, float radius)
  {
    // The object has neither id nor body yet. AddRuntimeObject hands out the id, and the body
    // appears when the level has Create run, which waits until after the step if the world is
    // locked.
    auto object = std::make_shared<CProbe>();
    object->m_iKind = kind;
    object->m_iX = x;
    object->m_iY = y;
    object->m_pLevel = &m_Level;
    object->m_fBodyRadius = radius;
    return object;
  }
  CProbe* AddBall(int32_t x, int32_t y, float radius = 10.0f, bool addToScene = false)
  {
    // Once this returns, the level holds the only lasting reference, so the raw pointer dangles as
    // soon as the ball is removed. A ball kept out of the scene still ticks, through the list its
    // kind belongs to.
    std::shared_ptr<CProbe> ball = MakeRuntime(ObjectKind_Ball, x, y, radius);
    m_Level.AddRuntimeObject(ball, addToScene);
    return ball.get();
  }

  // Ticks until the predicate holds; false when it never did.
  bool TickUntil(const std::function<bool()>& done, int maxTicks = 600)
  {
    // Ticks first and asks afterwards, so the predicate always sees the state after a whole tick,
    // with pending additions and removals already handled. At 60 ticks a second the default limit
    // is ten seconds.
    for (int i = 0; i < maxTicks; ++i)
    {
      m_Level.Tick();
      if (done())
        return true;
    }
    return false;
  }
  void Ticks(int count)
  {
    for (int i = 0; i < count; ++i)
      m_Level.Tick();
  }

  CLevel m_Level;
};

// ---------------------------------------------------------------------------
// Contact order

struct COrderCase
{
  bool m_bBallCreatedFirst;
  bool m_bBallIsFixtureA; // what Box2D makes of that order
};

class LevelStepOrderTest : public LevelStepTest, public ::testing::WithParamInterface<COrderCase>
{
};

TEST_P(LevelStepOrderTest, BallFallingOntoCircleIsToldSecondWhateverBox2DsOrder)
{
  const COrderCase& row = GetParam();
  CProbe* ball = nullptr;
  CProbe* circle = nullptr;
  // For two circles Box2D takes the one with the lower broad-phase proxy id as fixture A, which
  // here is the one created first. Swapping the creation therefore swaps the fixtures, while the
  // expected calls below stay the same.
  if (row.m_bBallCreatedFirst)
    ball = AddBall(5, 0);
  circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  if (!row.m_bBallCreatedFirst)
    ball = AddBall(5, 0);
  // The expected lists below are written with these constants, so the ids are checked before
  // anything moves.
  ASSERT_EQ(ball->m_iId, kObjectIdFirstRuntime);
  ASSERT_EQ(circle->m_iId, kCircleId);

  ASSERT_TRUE(TickUntil([] { return !EventsOf("begin").empty(); }));
  b2Contact* contact = ContactBetween(ball->m_pBody, circle->m_pBody);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(contact->GetFixtureA()->GetBody() == ball->m_pBody, row.m_bBallIsFixtureA);

  const std::vector<CEvent> begins = {{"begin", kCircleId, kObjectIdFirstRuntime},
                                      {"begin", kObjectIdFirstRuntime, kCircleId}};
  EXPECT_EQ(EventsOf("begin"), begins);
  std::vector<CEvent> preSolves = EventsOf("presolve");
  ASSERT_GE(preSolves.size(), 2u);
  // Pre-solve repeats for as long as the touch lasts, so only the first pair is compared.
  preSolves.resize(2);
  EXPECT_EQ(preSolves, (std::vector<CEvent>{{"presolve", kCircleId, kObjectIdFirstRuntime},
                                                 {"presolve", kObjectIdFirstRuntime, kCircleId}}));
  // Off centre, the ball rolls off the circle and the touch ends.
  ASSERT_TRUE(TickUntil([] { return !EventsOf("end").empty(); }));
  EXPECT_EQ(EventsOf("end"), (std::vector<CEvent>{{"end", kCircleId, kObjectIdFirstRuntime},
                                                  {"end", kObjectIdFirstRuntime, kCircleId}}));
  // Marks are kept per contact, and Box2D reuses the memory of freed contacts. A mark left behind
  // could switch off a later contact that has nothing to do with this one.
  EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothFixtureOrders, LevelStepOrderTest,
                         ::testing::Values(COrderCase{true, true}, COrderCase{false, false}));

// The table states the order rule: a ball is told second, a dynamic system is told second unless
// the other is a ball, and pairs with neither keep Box2D's order. Each pairing appears both ways
// round, so creation order alone cannot give the right answers.
struct CPairCase
{
  int32_t m_iKindA; // created first: Box2D's fixture A
  int32_t m_iKindB;
  int32_t m_iToldFirst;
};

class LevelStepPairTest : public LevelStepTest, public ::testing::WithParamInterface<CPairCase>
{
};

TEST_P(LevelStepPairTest, BallThenDynamicSystemIsSecondElseBox2DsOrder)
{
  const CPairCase& row = GetParam();
  CProbe* a = AddStoredCircle(row.m_iKindA, 0, 0, 20.0f);
  CProbe* b = AddStoredCircle(row.m_iKindB, 30, 0, 20.0f);
  // Both circles are created static, and Box2D makes no contact unless one body is dynamic. The
  // centres are 30 apart and the radii add up to 40, so the pair overlaps from the first step.
  b->m_pBody->SetType(b2_dynamicBody);
  m_Level.Tick();
  b2Contact* contact = ContactBetween(a->m_pBody, b->m_pBody);
  ASSERT_NE(contact, nullptr);
  ASSERT_EQ(contact->GetFixtureA()->GetBody(), a->m_pBody);
  const std::vector<CEvent> begins = EventsOf("begin");
  ASSERT_EQ(begins.size(), 2u);
  // Works because the two kinds in a row always differ; with equal kinds this would always pick
  // the first object.
  const int32_t firstId = row.m_iToldFirst == row.m_iKindA ? a->m_iId : b->m_iId;
  const int32_t secondId = firstId == a->m_iId ? b->m_iId : a->m_iId;
  EXPECT_EQ(begins[0], (CEvent{"begin", firstId, secondId}));
  EXPECT_EQ(begins[1], (CEvent{"begin", secondId, firstId}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LevelStepPairTest,
    ::testing::Values(CPairCase{ObjectKind_Ball, ObjectKind_Circle, ObjectKind_Circle},
                      CPairCase{ObjectKind_Circle, ObjectKind_Ball, ObjectKind_Circle},
                      CPairCase{kKindDynamicSystem, ObjectKind_Circle, ObjectKind_Circle},
                      CPairCase{ObjectKind_Circle, kKindDynamicSystem, ObjectKind_Circle},
                      CPairCase{kKindDynamicSystem, ObjectKind_Ball, kKindDynamicSystem},
                      CPairCase{ObjectKind_Ball, kKindDynamicSystem, kKindDynamicSystem},
                      CPairCase{kKindDestructible, ObjectKind_Circle, kKindDestructible},
                      CPairCase{ObjectKind_Circle, kKindDestructible, ObjectKind_Circle}));

// ---------------------------------------------------------------------------
// Run-time flag bits 1 (no contact) and 2 (no contact calls)

struct CFlagCase
{
  const char* m_pName;
  uint32_t m_uCircleFlags;
  uint32_t m_uBallFlags;
  // Being told covers begin as well as pre-solve; the test expects the same answer for both.
  bool m_bCircleTold;
  bool m_bBallTold;
  bool m_bCollides;
};

class LevelStepFlagTest : public LevelStepTest, public ::testing::WithParamInterface<CFlagCase>
{
};

TEST_P(LevelStepFlagTest, FlagsDecideWhoIsToldAndWhetherTheyCollide)
{
  const CFlagCase& row = GetParam();
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* ball = AddBall(0, 0);
  // Set before the first tick, so the flags already apply when the ball arrives.
  circle->m_uRuntimeFlags = row.m_uCircleFlags;
  ball->m_uRuntimeFlags = row.m_uBallFlags;
  // Ninety ticks are a second and a half. The ball drops exactly on the centre line, so it
  // balances instead of rolling off: it rests near 100 - 24 - 10 = 66, or has fallen well below
  // 100.
  Ticks(90);

  for (const char* what : {"begin", "presolve"})
  {
    SCOPED_TRACE(what);
    EXPECT_EQ(CountEvents(what, circle->m_iId) > 0, row.m_bCircleTold);
    EXPECT_EQ(CountEvents(what, ball->m_iId) > 0, row.m_bBallTold);
  }
  // Resting on top, or fallen through the circle.
  EXPECT_EQ(PixelY(ball->m_pBody) < 100.0f, row.m_bCollides) << PixelY(ball->m_pBody);
}

// kObjectFlagNoContact on either object silences both and lets the ball through.
// kObjectFlagNoContactCalls silences only the object that carries it, and the collision stays.
INSTANTIATE_TEST_SUITE_P(
    Bits, LevelStepFlagTest,
    ::testing::Values(CFlagCase{"none", 0, 0, true, true, true},
                      CFlagCase{"circle_no_contact", kObjectFlagNoContact, 0, false, false, false},
                      CFlagCase{"ball_no_contact", 0, kObjectFlagNoContact, false, false, false},
                      CFlagCase{"circle_no_calls", kObjectFlagNoContactCalls, 0, false, true, true},
                      CFlagCase{"ball_no_calls", 0, kObjectFlagNoContactCalls, true, false, true},
                      CFlagCase{"both_no_calls", kObjectFlagNoContactCalls, kObjectFlagNoContactCalls, false, false,
                                true}),
    [](const auto& info) { return std::string(info.param.m_pName); });

TEST_F(LevelStepTest, NoContactObjectEndsItsTouchWithoutCalls)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* ball = AddBall(0, 0);
  ASSERT_TRUE(TickUntil([] { return !EventsOf("begin").empty(); }));
  // Raised in the middle of a touch that both objects have been told about, so the missing end
  // calls below come from the flag.
  circle->m_uRuntimeFlags |= kObjectFlagNoContact;
  ASSERT_TRUE(TickUntil([&] { return ContactBetween(ball->m_pBody, circle->m_pBody) == nullptr; }));
  // 124 is the circle's lower edge, 100 + 24, so the ball left downwards through the circle and
  // did not bounce away.
  EXPECT_GT(PixelY(ball->m_pBody), 124.0f);
  EXPECT_TRUE(EventsOf("end").empty());
  EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);
}

// ---------------------------------------------------------------------------
// Disabled for this touch

TEST_F(LevelStepTest, ContactDisabledForOneTouchStaysDisabledUntilItEnds)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* ball = AddBall(0, 0);
  // Lets the hook act on the first touch alone; at the second it finds 0 and leaves the contact
  // enabled.
  int marks = 1;
  circle->m_OnPreSolve = [&](CProbe&, CObject*, b2Contact* contact)
  {
    if (marks == 0)
      return;
    --marks;
    // Box2D enables a contact again at each update, so this call holds for one step only. The mark
    // on the next line makes the level keep the contact off until the touch ends.
    contact->SetEnabled(false);
    m_Level.m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
  };

  // First touch: the ball falls through; after the first pre-solve neither
  // object is asked again while the touch lasts.
  ASSERT_TRUE(TickUntil([&] { return !EventsOf("end").empty(); }));
  EXPECT_GT(PixelY(ball->m_pBody), 100.0f);
  EXPECT_EQ(CountEvents("presolve", circle->m_iId), 1);
  // The circle is asked first and its answer settles the matter, so the ball is not asked even in
  // that same pre-solve.
  EXPECT_EQ(CountEvents("presolve", ball->m_iId), 0);
  EXPECT_EQ(EventsOf("end").size(), 2u);
  EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);

  // Second touch: enabled again, the ball lands on the circle.
  g_lEvents.clear();
  // Back at the starting height and without speed, so the second fall repeats the first and only
  // the missing mark makes a difference.
  ball->m_pBody->SetTransform(b2Vec2(0.0f, 0.0f), 0.0f);
  ball->m_pBody->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
  Ticks(90);
  EXPECT_LT(PixelY(ball->m_pBody), 100.0f);
  EXPECT_GT(CountEvents("presolve", ball->m_iId), 1);
  EXPECT_TRUE(EventsOf("end").empty());
}

// With hero state 0 only the contacts change: the lock request stays 1 and the stand-still start
// 500. With state 1 the start goes to 0 and the lock is given up. Outside a step its body is
// destroyed and the request becomes -1; inside one Box2D cannot destroy bodies, so the body stays
// and the request becomes 0.
struct CReleaseCase
{
  const char* m_pName;
  int32_t m_iHeroState;
  bool m_bInsideStep;
  bool m_bLockBodyKept;
  int32_t m_iLockRequest;
  int32_t m_iStandStillStart;
};

class LevelStepReleaseTest : public LevelStepTest, public ::testing::WithParamInterface<CReleaseCase>
{
};

TEST_P(LevelStepReleaseTest, BallsPassThroughUntilTheTouchEndsAndTheMainBallIsFreed)
{
  const CReleaseCase& row = GetParam();
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* ball = AddBall(0, 0);
  m_Level.m_pMainBall = ball;
  GetGameState().m_Hero.m_iState = row.m_iHeroState;
  GetGameState().m_Hero.m_iStandStillStart = 500;
  b2BodyDef lockDef;
  // A bare body without fixtures, which nothing can touch. It is here to be counted: circle, ball
  // and lock make 3 bodies, and only the hero_out row goes down to 2.
  GetGameState().m_pLockBody = m_Level.m_pWorld->CreateBody(&lockDef);
  GetGameState().m_iLockRequest = 1;
  const int bodiesBefore = m_Level.m_pWorld->GetBodyCount();

  if (row.m_bInsideStep)
    circle->m_OnBegin = [&](CProbe& self, CObject*, b2Contact*) { m_Level.ReleaseBallContactsWith(&self); };
  else
  {
    // Resting on the circle long enough to fall asleep.
    ASSERT_TRUE(TickUntil([&] { return !ball->m_pBody->IsAwake(); }));
    // Box2D does not update the contact of a sleeping ball with a static body, so the release has
    // to wake the ball or it would stay hanging on the circle.
    m_Level.ReleaseBallContactsWith(circle);
    EXPECT_TRUE(ball->m_pBody->IsAwake());
    // The contact is off at once, before another tick runs. It still exists because the two still
    // overlap.
    EXPECT_FALSE(ContactBetween(ball->m_pBody, circle->m_pBody)->IsEnabled());
  }
  // The touch ends when the centres are 24 + 10 = 34 apart, at about y 134, so at 160 it is surely
  // over.
  ASSERT_TRUE(TickUntil([&] { return PixelY(ball->m_pBody) > 160.0f; }));
  EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);
  EXPECT_EQ(CountEvents("end", circle->m_iId), 1);

  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), bodiesBefore - (row.m_bLockBodyKept ? 0 : 1));
  EXPECT_EQ(GetGameState().m_pLockBody != nullptr, row.m_bLockBodyKept);
  EXPECT_EQ(GetGameState().m_iLockRequest, row.m_iLockRequest);
  EXPECT_EQ(GetGameState().m_Hero.m_iStandStillStart, row.m_iStandStillStart);
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelStepReleaseTest,
                         ::testing::Values(CReleaseCase{"hero_in_ball", 0, false, true, 1, 500},
                                           CReleaseCase{"hero_out", 1, false, false, -1, 0},
                                           CReleaseCase{"hero_out_inside_step", 1, true, true, 0, 0},
                                           CReleaseCase{"hero_in_ball_inside_step", 0, true, true, 1, 500}),
                         [](const auto& info) { return std::string(info.param.m_pName); });

TEST_F(LevelStepTest, ReleaseLeavesOtherBallsAndOtherObjectsAlone)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* other = AddStoredCircle(ObjectKind_Circle, 200, 100, 24.0f);
  CProbe* ball = AddBall(0, 0);
  CProbe* ballOnOther = AddBall(200, 0);
  // Both balls have to be asleep first, so that the release has a resting ball to wake and another
  // one to leave alone.
  ASSERT_TRUE(TickUntil([&] { return !ball->m_pBody->IsAwake() && !ballOnOther->m_pBody->IsAwake(); }));
  m_Level.ReleaseBallContactsWith(circle);
  Ticks(60);
  EXPECT_GT(PixelY(ball->m_pBody), 160.0f);
  // Resting on its own circle, this ball sits near 66; a release that reached too far would have
  // dropped it past 100.
  EXPECT_LT(PixelY(ballOnOther->m_pBody), 100.0f);
  EXPECT_FALSE(ballOnOther->m_pBody->IsAwake());
  (void)other;
}

// ---------------------------------------------------------------------------
// Run-time objects

TEST_F(LevelStepTest, AddedRuntimeObjectsGetIdsBodyUserDataSceneAndTickLists)
{
  // Searches the definitions for the first kind that carries exactly one of the three list flags.
  // Each object then belongs on a single list, and the exact comparisons below also catch an
  // object put on a wrong one.
  std::vector<int32_t> kinds;
  for (uint32_t flag : {kObjectTypeFlipperInput, kObjectTypeTickBeforePhysics, kObjectTypeTickAfterPhysics})
  {
    int32_t kind = 1;
    constexpr uint32_t kListFlags = kObjectTypeFlipperInput | kObjectTypeTickBeforePhysics | kObjectTypeTickAfterPhysics;
    while (kind < kObjectKindCount && (GetObjectDef(kind).m_uTypeFlags & kListFlags) != flag)
      ++kind;
    ASSERT_LT(kind, kObjectKindCount) << "no kind with only type flag " << flag;
    kinds.push_back(kind);
  }
  std::vector<std::shared_ptr<CProbe>> objects;
  for (int32_t kind : kinds)
    objects.push_back(MakeRuntime(kind, 0, 0, 10.0f));
  // Only the middle object is kept out of the scene, which shows that scene and tick lists are
  // filled independently.
  for (size_t i = 0; i < objects.size(); ++i)
    m_Level.AddRuntimeObject(objects[i], i != 1);

  for (size_t i = 0; i < objects.size(); ++i)
  {
    SCOPED_TRACE(i);
    CProbe& object = *objects[i];
    EXPECT_EQ(object.m_iId, kObjectIdFirstRuntime + int32_t(i));
    EXPECT_EQ(m_Level.FindRuntimeById(object.m_iId, true), &object);
    EXPECT_FALSE(object.m_bBodyUserDataAtCreate);
    EXPECT_EQ(GetBodyObject(object.m_pBody), &object);
    EXPECT_EQ(m_Level.m_Scene.Contains(&object), i != 1);
  }
  EXPECT_EQ(m_Level.m_lFlipperInput, std::vector<CObject*>{objects[0].get()});
  EXPECT_EQ(m_Level.m_lTickBefore, std::vector<CObject*>{objects[1].get()});
  EXPECT_EQ(m_Level.m_lTickAfter, std::vector<CObject*>{objects[2].get()});

  // A reset starts the run-time ids over, so the next ball gets the first id again. A world has to
  // be there before the ball is added, because its Create makes a body.
  m_Level.ResetRuntime();
  MakeWorld();
  CProbe* again = AddBall(0, 0);
  EXPECT_EQ(again->m_iId, kObjectIdFirstRuntime);
}

struct CAddInStepCase
{
  const char* m_pName;
  bool m_bRemovedInSameStep;
};

class LevelStepAddTest : public LevelStepTest, public ::testing::WithParamInterface<CAddInStepCase>
{
};

TEST_P(LevelStepAddTest, ObjectAddedDuringTheStepJoinsAfterIt)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  AddBall(0, 0);
  std::shared_ptr<CProbe> spawned = MakeRuntime(ObjectKind_Ball, 300, 0, 8.0f);
  // Watches the object's lifetime without keeping it alive.
  std::weak_ptr<CProbe> watch = spawned;
  bool lockedAtAdd = false;
  // Starts true, so the expectation of false holds only if the hook really ran.
  bool foundInsideStep = true;
  int32_t idInsideStep = 0;
  circle->m_OnBegin = [&](CProbe&, CObject*, b2Contact*)
  {
    // The hook gives up its reference on the first begin; any later begin finds nothing to add.
    if (!spawned)
      return;
    lockedAtAdd = m_Level.IsWorldLocked();
    m_Level.AddRuntimeObject(spawned, true);
    idInsideStep = spawned->m_iId;
    // The id is given out at once, but until the step is over the object can neither be found nor
    // has a body, since Box2D creates none while stepping.
    foundInsideStep = m_Level.FindRuntimeById(spawned->m_iId, true) != nullptr || spawned->m_pBody;
    // The object is still waiting to be added, so removing it has to cancel the addition. It never
    // gets a body: the 2 counted below are those of the circle and the first ball.
    if (GetParam().m_bRemovedInSameStep)
      m_Level.RemoveRuntimeObject(spawned.get());
    // Drops the test's own reference, otherwise the weak pointer could not expire in the removed
    // case.
    spawned.reset();
  };
  ASSERT_TRUE(TickUntil([] { return !EventsOf("begin").empty(); }));
  EXPECT_TRUE(lockedAtAdd);
  EXPECT_EQ(idInsideStep, kObjectIdFirstRuntime + 1);
  EXPECT_FALSE(foundInsideStep);
  EXPECT_TRUE(m_Level.m_lPendingAdds.empty());

  if (GetParam().m_bRemovedInSameStep)
  {
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(m_Level.m_lRuntimeObjects.size(), 1u);
    EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 2);
    // This tag marks the report about removing something that is no run-time object; a waiting
    // object must not trigger it.
    EXPECT_EQ(LogTail().find("Kestrune_Level:1587"), std::string::npos);
    return;
  }
  // The addition is carried out in the same tick, after the step, so no further tick is needed
  // before looking.
  CObject* joined = m_Level.FindRuntimeById(kObjectIdFirstRuntime + 1, true);
  ASSERT_NE(joined, nullptr);
  ASSERT_NE(joined->m_pBody, nullptr);
  EXPECT_EQ(GetBodyObject(joined->m_pBody), joined);
  EXPECT_TRUE(m_Level.m_Scene.Contains(joined));
  // Already in this tick's after-physics pass.
  EXPECT_EQ(CountEvents("tick", joined->m_iId), 1);
  Ticks(10);
  EXPECT_GT(PixelY(joined->m_pBody), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelStepAddTest,
                         ::testing::Values(CAddInStepCase{"kept", false}, CAddInStepCase{"removed_again", true}),
                         [](const auto& info) { return std::string(info.param.m_pName); });

TEST_F(LevelStepTest, BallRemovedInsideTheStepGoesAtTheEndOfTheTick)
{
  AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  std::shared_ptr<CProbe> spBall = MakeRuntime(ObjectKind_Ball, 0, 0, 10.0f);
  m_Level.AddRuntimeObject(spBall, true);
  CProbe* ball = spBall.get();
  std::weak_ptr<CProbe> watch = spBall;
  // Leaves the level as the only owner, so the weak pointer expires exactly when the level lets
  // go.
  spBall.reset();
  // Gives the sound handler an entry for the ball, so that the removal has something to clear
  // there.
  m_Level.m_SoundHandler.GetGameObject(ball);
  b2Filter filter;
  filter.categoryBits = 0x0002;
  filter.maskBits = 0xE30F;
  // A value of its own for the group, to show later that the removal clears category and mask but
  // leaves the group index as it was.
  filter.groupIndex = -7;
  ball->m_pBody->GetFixtureList()->SetFilterData(filter);

  b2Filter filterAfter;
  bool pendingAfter = false;
  ball->m_OnBegin = [&](CProbe& self, CObject*, b2Contact*)
  {
    m_Level.RemoveRuntimeObject(&self);
    // A second request for the same ball must not queue it again; the pending list is checked for
    // exactly one entry.
    m_Level.RemoveRuntimeObject(&self);
    // With category and mask at 0, Box2D's default filter refuses new contacts, so the ball meets
    // nothing more in the rest of the step.
    filterAfter = self.m_pBody->GetFixtureList()->GetFilterData();
    pendingAfter = m_Level.m_lPendingRemovals.size() == 1;
  };
  // Copied now because the ball is freed by the end of the tick that touches, and the raw pointer
  // dangles from then on.
  const int ballId = ball->m_iId;
  ASSERT_TRUE(TickUntil([] { return !EventsOf("begin").empty(); }));

  EXPECT_EQ(filterAfter.categoryBits, 0);
  EXPECT_EQ(filterAfter.maskBits, 0);
  EXPECT_EQ(filterAfter.groupIndex, -7);
  EXPECT_TRUE(pendingAfter);
  // The ball's own begin was its last call; it went once, after the step,
  // and its body with it, which ended the circle's touch.
  std::vector<CEvent> calls = g_lEvents;
  // Only the circle's pre-solve calls are dropped. One sent to the ball after its removal would
  // stay in the list and break the comparison.
  std::erase_if(calls, [](const CEvent& event)
                { return event.m_sWhat == "tick" || (event.m_sWhat == "presolve" && event.m_iSelf == kCircleId); });
  EXPECT_EQ(calls, (std::vector<CEvent>{{"begin", kCircleId, ballId},
                                        {"begin", ballId, kCircleId},
                                        {"destroy", ballId, 0},
                                        {"end", kCircleId, ballId}}));

  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(m_Level.m_lRuntimeObjects.empty());
  EXPECT_TRUE(m_Level.m_lPendingRemovals.empty());
  EXPECT_TRUE(m_Level.m_lTickAfter.empty());
  EXPECT_TRUE(m_Level.m_Scene.m_lEntries.empty());
  EXPECT_TRUE(m_Level.m_SoundHandler.m_lObjects.empty());
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 1);
  EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);
  EXPECT_EQ(LogTail().find("Kestrune_Level:1587"), std::string::npos);
}

TEST_F(LevelStepTest, RemovalOutsideTheStepIsImmediate)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* ball = AddBall(0, 0, 10.0f, true);
  std::weak_ptr<CScene2DObject> watch = ball->weak_from_this();
  ASSERT_TRUE(TickUntil([] { return !EventsOf("begin").empty(); }));
  g_lEvents.clear();

  // Saved before the removal, which frees the ball at once.
  const int32_t ballId = ball->m_iId;
  m_Level.RemoveRuntimeObject(ball);
  EXPECT_TRUE(watch.expired());
  // Destroying the body ends the touch through the contact listener. That comes after OnDestroy,
  // and only the circle still hears of it.
  EXPECT_EQ(g_lEvents, (std::vector<CEvent>{{"destroy", ballId, 0}, {"end", kCircleId, ballId}}));
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 1);
  EXPECT_TRUE(m_Level.m_lRuntimeObjects.empty());
  EXPECT_TRUE(m_Level.m_lTickAfter.empty());
  EXPECT_TRUE(m_Level.m_Scene.m_lEntries.empty());
  EXPECT_EQ(circle->m_pBody->GetContactList(), nullptr);
}

TEST_F(LevelStepTest, RemovingWhatIsNoRuntimeObjectIsReportedAndLeavesItAlone)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  // A stored object has a body and an id but is not on the run-time list, so the call has to
  // report it once and change nothing.
  m_Level.RemoveRuntimeObject(circle);
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Kestrune_Level:1587"), 1);
  EXPECT_EQ(circle->m_uRuntimeFlags, 0u);
  EXPECT_NE(circle->m_pBody, nullptr);
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 1);
  EXPECT_TRUE(EventsOf("destroy").empty());
}

// ---------------------------------------------------------------------------
// The tick

TEST_F(LevelStepTest, TickRunsListsStepTimersAndPendingListsInOrder)
{
  CProbe* ball = AddBall(0, 0); // after-physics by its kind
  auto first = std::make_shared<CProbe>();
  auto appended = std::make_shared<CProbe>();
  auto removed = std::make_shared<CProbe>();
  for (auto [object, id] : {std::pair{first.get(), 11}, std::pair{appended.get(), 12}, std::pair{removed.get(), 13}})
  {
    object->m_iId = id;
    object->m_pLevel = &m_Level;
  }
  // These objects get fixed ids and no radius, so none has a body of its own unless the test gives
  // it one.
  m_Level.m_lObjects = {first, appended, removed};
  m_Level.m_lTickBefore.push_back(first.get());
  float yBefore = -1.0f;
  first->m_OnTick = [&](CProbe&)
  {
    yBefore = PixelY(ball->m_pBody);
    // Appends once, in the middle of the pass. The new object must tick in this same pass, so the
    // loop over the list has to cope with the vector growing, and perhaps moving its storage,
    // under it.
    if (m_Level.m_lTickBefore.size() == 1)
      m_Level.m_lTickBefore.push_back(appended.get());
  };
  float yAfter = -1.0f;
  ball->m_OnTick = [&](CProbe& self) { yAfter = PixelY(self.m_pBody); };
  // Timers due at the current count fire in this tick, tick timers ahead of game timers. The one
  // with argument 3 is due a count later, so it is the single timer left at the end.
  m_Level.m_TickTimers.Schedule(*first, GetGameState().m_iTickCounter, TimerCallback(), 1);
  m_Level.m_GameTimers.Schedule(*first, GetGameState().GetGameClockFrames(), TimerCallback(), 2);
  m_Level.m_TickTimers.Schedule(*first, GetGameState().m_iTickCounter + 1, TimerCallback(), 3);
  removed->m_pBody = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{500, 0}, 5, CBox2DParams{});
  m_Level.m_lPendingRemovals.push_back(removed);
  b2Body* loose = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{600, 0}, 5, CBox2DParams{});
  // The null entry has to be skipped. Ball, removed object and loose body make 3 bodies, and only
  // the ball's survives the tick.
  m_Level.m_lPendingBodyDestructions = {nullptr, loose};
  ASSERT_EQ(m_Level.m_pWorld->GetBodyCount(), 3);

  m_Level.Tick();

  // The full order of a tick: before-physics list, step, after-physics list, tick timers, game
  // timers, pending removals. The step itself writes no event; the ball's height before and after
  // shows where it lies.
  EXPECT_EQ(g_lEvents, (std::vector<CEvent>{{"tick", 11, 0},
                                            {"tick", 12, 0},
                                            {"tick", kObjectIdFirstRuntime, 0},
                                            {"timer", 11, 1},
                                            {"timer", 11, 2},
                                            {"destroy", 13, 0}}));
  EXPECT_EQ(yBefore, 0.0f);
  EXPECT_GT(yAfter, 0.0f);
  EXPECT_TRUE(removed->m_bHadBodyAtDestroy);
  EXPECT_EQ(removed->m_pBody, nullptr);
  EXPECT_EQ(m_Level.m_pWorld->GetBodyCount(), 1);
  EXPECT_TRUE(m_Level.m_lPendingRemovals.empty());
  EXPECT_TRUE(m_Level.m_lPendingBodyDestructions.empty());
  EXPECT_EQ(m_Level.m_TickTimers.Count(), 1u);
}

TEST_F(LevelStepTest, InputHeldWhileTheWorldStepsArrivesAfterTheTimersOfTheSameTick)
{
  constexpr int32_t kButton = 46;
  CObjectDef& def = GetObjectDef(kButton);
  // The definition outlives this test, so its action list is saved here and restored once the
  // input has been delivered.
  const std::vector<CObjectAction> saved = def.m_lPlainActions;
  def.AddInput("spawn", static_cast<ObjectPlainHandler>(&CProbe::Spawn), 1);

  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* target = AddStoredCircle(kButton, 300, 0, 5.0f);
  // Links the circle's onhit output to the target's spawn input, which the next hook fires from
  // inside the step.
  circle->m_lImpulses.push_back(CImpulse{target->m_iId, "onhit", "spawn"});
  circle->m_OnBegin = [&](CProbe& self, CObject*, b2Contact*)
  {
    self.FireOutput("onhit", 0, 0, nullptr);
    // Scheduled after the output was fired but run before the input arrives, which proves that
    // held inputs wait for the timers.
    m_Level.m_TickTimers.Schedule(self, GetGameState().m_iTickCounter, TimerCallback(), 5);
  };
  AddBall(0, 0);
  ASSERT_TRUE(TickUntil([] { return !EventsOf("begin").empty(); }));
  def.m_lPlainActions = saved;

  std::vector<CEvent> delivered = g_lEvents;
  std::erase_if(delivered, [](const CEvent& event) { return event.m_sWhat != "timer" && event.m_sWhat != "spawn"; });
  // The 0 in the spawn event says that the world was no longer locked when the input arrived.
  EXPECT_EQ(delivered, (std::vector<CEvent>{{"timer", circle->m_iId, 5}, {"spawn", target->m_iId, 0}}));
  EXPECT_EQ(m_Level.m_Impulses.Count(), 0u);
}

TEST_F(LevelStepTest, TimeScaleZeroHoldsTheWorldButTickTimersRun)
{
  CProbe* ball = AddBall(0, 0);
  CProbe* timed = AddStoredCircle(ObjectKind_Circle, 300, 0, 5.0f);
  Ticks(5);
  const b2Vec2 position = ball->m_pBody->GetPosition();
  GetGameState().m_SlowMotion.m_fCurrentScale = 0.0f;
  // Due at once, so it fires in the first of the three held ticks and, as the single event below
  // shows, does not repeat.
  m_Level.m_TickTimers.Schedule(*timed, GetGameState().m_iTickCounter, TimerCallback(), 4);
  Ticks(3);
  // An exact comparison on purpose: at scale 0 the ball may not move at all, although it was
  // falling.
  EXPECT_EQ(ball->m_pBody->GetPosition(), position);
  EXPECT_EQ(EventsOf("timer"), (std::vector<CEvent>{{"timer", kCircleId, 4}}));

  GetGameState().m_SlowMotion.m_fCurrentScale = 0.5f;
  const b2Vec2 velocity = ball->m_pBody->GetLinearVelocity();
  m_Level.Tick();
  // Half the time scale halves the step, so one tick adds 11 * 0.5 / 60, about 0.092 metres per
  // second, instead of 0.183.
  EXPECT_NEAR(ball->m_pBody->GetLinearVelocity().y - velocity.y, 11.0f * 0.5f / 60.0f, 1e-4f);
}

TEST_F(LevelStepTest, FlipperButtonsReachTheFlipperInputListInOrder)
{
  CProbe* a = AddStoredCircle(ObjectKind_Circle, 0, 0, 5.0f);
  CProbe* b = AddStoredCircle(ObjectKind_Circle, 50, 0, 5.0f);
  // Listed against the order of their ids, so the events show that the list decides who is called
  // first.
  m_Level.m_lFlipperInput = {b, a};
  m_Level.OnFlipPress(1);
  m_Level.OnFlipRelease(0);
  EXPECT_EQ(g_lEvents, (std::vector<CEvent>{{"press", b->m_iId, 1},
                                            {"press", a->m_iId, 1},
                                            {"release", b->m_iId, 0},
                                            {"release", a->m_iId, 0}}));
}

// ---------------------------------------------------------------------------
// Bodies of no object: the hero and the probe ball

enum EHeroRole
{
  Role_Foot,
  Role_RopePiece,
  Role_Ragdoll,
  Role_Probe,
};

// The bool says whether the hero's or probe's body is created before the circle, so each role is
// tried as fixture A and as fixture B.
class LevelStepHeroBeginTest : public LevelStepTest, public ::testing::WithParamInterface<std::tuple<EHeroRole, bool>>
{
};

TEST_P(LevelStepHeroBeginTest, BodiesOfNoObjectGoToTheHeroOrTheProbeContact)
{
  const auto [role, bodyFirst] = GetParam();
  CBox2DParams dynamic;
  dynamic.m_iBodyType = 2;
  dynamic.m_fDensity = 1.0f;
  b2Body* body = nullptr;
  CProbe* circle = nullptr;
  if (bodyFirst)
    body = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{0, 80}, 10.0f, dynamic);
  // Thorns: the hero's own contact rule lets him through them.
  circle = AddStoredCircle(kKindThorns, 0, 100, 24.0f);
  if (!bodyFirst)
    body = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{0, 80}, 10.0f, dynamic);
  CKestrune_Bo& hero = GetGameState().m_Hero;
  // The body carries no link to an object. The level can recognise it only by the pointer stored
  // here, so the role has to be set before the tick.
  switch (role)
  {
  case Role_Foot: hero.m_pFootBody = body; break;
  case Role_RopePiece: hero.m_apRopePieces[3] = body; break;
  // The null in front must be passed over when the level looks for the body in the ragdoll.
  case Role_Ragdoll: hero.m_Ragdoll.m_lBodies = {nullptr, body}; break;
  case Role_Probe: GetGameState().m_pProbeBall = body; break;
  }
  // The centres are 20 apart and the radii add up to 34, so the touch begins in this first tick.
  m_Level.Tick();
  b2Contact* contact = ContactBetween(body, circle->m_pBody);
  ASSERT_NE(contact, nullptr);
  EXPECT_TRUE(EventsOf("begin").empty());
  // The mark is the evidence that the hero's rule ran for this contact; for the probe ball it must
  // be missing.
  const bool passed = m_Level.m_ContactFlags.Has(contact, kContactFlag_DisabledForTouch);
  if (role == Role_Probe)
  {
    EXPECT_FALSE(passed) << "not the hero's";
    EXPECT_EQ(EventsOf("proxy"), (std::vector<CEvent>{{"proxy", kCircleId, 0}}));
    return;
  }
  EXPECT_TRUE(EventsOf("proxy").empty());
  EXPECT_TRUE(passed) << "the hero's contact rule ran";
  EXPECT_FALSE(contact->IsEnabled());
}

INSTANTIATE_TEST_SUITE_P(Roles, LevelStepHeroBeginTest,
                         ::testing::Combine(::testing::Values(Role_Foot, Role_RopePiece, Role_Ragdoll, Role_Probe),
                                            ::testing::Bool()));

// The foot follows the main ball through an object and keeps that for the whole touch, hence the
// mark. A disabled destructible lets it through without a mark, so that is decided anew at each
// pre-solve. Being disabled makes no difference for a plain circle.
struct CHeroPreSolveCase
{
  const char* m_pName;
  int32_t m_iKind;
  int32_t m_iDisabled;
  bool m_bMainBallPassing;
  bool m_bEnabled;
  bool m_bMarked;
};

class LevelStepHeroPreSolveTest : public LevelStepTest, public ::testing::WithParamInterface<CHeroPreSolveCase>
{
};

TEST_P(LevelStepHeroPreSolveTest, FootPassesWhereTheMainBallPassesAndThroughDisabledDestructibles)
{
  const CHeroPreSolveCase& row = GetParam();
  CProbe* circle = AddStoredCircle(row.m_iKind, 0, 100, 24.0f);
  circle->m_iDisabled = row.m_iDisabled;
  // Placed 30 above the circle's centre with radii adding up to 34, so the ball touches in the
  // first tick.
  CProbe* ball = AddBall(0, 70);
  m_Level.m_pMainBall = ball;
  m_Level.Tick();
  b2Contact* ballContact = ContactBetween(ball->m_pBody, circle->m_pBody);
  ASSERT_NE(ballContact, nullptr);
  ASSERT_TRUE(ballContact->IsTouching());
  // Done before the foot exists, so the foot finds a ball that is already passing. The ball still
  // overlaps the circle in the next tick, when the foot is asked.
  if (row.m_bMainBallPassing)
    m_Level.ReleaseBallContactsWith(circle);

  CBox2DParams dynamic;
  dynamic.m_iBodyType = 2;
  dynamic.m_fDensity = 1.0f;
  // About 28.3 from the circle's centre against radii of 32, so it touches the circle; about 22.4
  // from the ball's first position against 18, so it starts clear of the ball.
  b2Body* foot = CreateCircleBody(m_Level.m_pWorld.get(), CVector2{20, 80}, 8.0f, dynamic);
  GetGameState().m_Hero.m_pFootBody = foot;
  m_Level.Tick();
  b2Contact* footContact = ContactBetween(foot, circle->m_pBody);
  ASSERT_NE(footContact, nullptr);
  ASSERT_TRUE(footContact->IsTouching());
  EXPECT_EQ(footContact->IsEnabled(), row.m_bEnabled);
  EXPECT_EQ(m_Level.m_ContactFlags.Has(footContact, kContactFlag_DisabledForTouch), row.m_bMarked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelStepHeroPreSolveTest,
    ::testing::Values(CHeroPreSolveCase{"solid_circle", ObjectKind_Circle, 0, false, true, false},
                      CHeroPreSolveCase{"ball_passing", ObjectKind_Circle, 0, true, false, true},
                      CHeroPreSolveCase{"disabled_destructible", kKindDestructible, 1, false, false, false},
                      CHeroPreSolveCase{"enabled_destructible", kKindDestructible, 0, false, true, false},
                      CHeroPreSolveCase{"disabled_circle", ObjectKind_Circle, 1, false, true, false}),
    [](const auto& info) { return std::string(info.param.m_pName); });

// ---------------------------------------------------------------------------
// Post-solve and end contact

TEST_F(LevelStepTest, RealBallOnRealCircleHearsEverySolvedContact)
{
  std::shared_ptr<CObject> circleObject = CreateObjectById(ObjectKind_Circle, &m_Level);
  // The cast relies on CreateObjectById returning the class that belongs to the kind.
  auto* circle = static_cast<CObject_Circle*>(circleObject.get());
  circle->m_iId = kCircleId;
  circle->m_iY = 100;
  circle->m_iRadius = 24;
  circle->Create();
  ASSERT_NE(circle->m_pBody, nullptr);
  m_Level.m_lObjects.push_back(circleObject);

  std::shared_ptr<CObject> ballObject = CreateObjectById(ObjectKind_Ball, &m_Level);
  auto* ball = static_cast<CObject_Ball*>(ballObject.get());
  m_Level.m_pMainBall = ball;
  m_Level.AddRuntimeObject(ballObject, true);
  // This ball gets its body from an explicit call after it was added, and starts 60 above the
  // circle's centre.
  ball->CreateBody(CVector2{0.0f, 40.0f}, 0.0f);
  CKestrune_Bo& hero = GetGameState().m_Hero;
  // Zero stands for no report yet, so any other value ends the wait below.
  hero.m_iGroundContactTime = 0;

  // The main ball's post-solve reports the ground below it to the hero.
  ASSERT_TRUE(TickUntil([&] { return hero.m_iGroundContactTime != 0; }, 120));
  // The wait stops in the very tick of the first report, so the stored time has to equal the
  // current game clock.
  EXPECT_EQ(hero.m_iGroundContactTime, GetGameState().GetGameClockFrames());
  EXPECT_LT(PixelY(ball->m_pBody), 100.0f);
}

TEST_F(LevelStepTest, PostSolveOfADisabledContactIsReported)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* ball = AddBall(0, 70);
  m_Level.Tick();
  b2Contact* contact = ContactBetween(ball->m_pBody, circle->m_pBody);
  ASSERT_NE(contact, nullptr);
  b2ContactImpulse impulse{};
  LogTailClear();
  contact->SetEnabled(true);
  // Called by hand, because Box2D leaves disabled contacts out of its solving and would not report
  // one here. The enabled call comes first to show that a normal contact logs nothing.
  m_Level.PostSolve(contact, &impulse);
  EXPECT_EQ(CountOccurrences(LogTail(), "Kestrune_Level:1906"), 0);
  contact->SetEnabled(false);
  m_Level.PostSolve(contact, &impulse);
  EXPECT_EQ(CountOccurrences(LogTail(), "source/Kestrune_Level:1906"), 1);
}

TEST_F(LevelStepTest, LeavingLevelTellsNoEndButForgetsTheMark)
{
  CProbe* circle = AddStoredCircle(ObjectKind_Circle, 0, 100, 24.0f);
  CProbe* ball = AddBall(0, 70);
  m_Level.Tick();
  b2Contact* contact = ContactBetween(ball->m_pBody, circle->m_pBody);
  ASSERT_TRUE(contact && contact->IsTouching());
  m_Level.m_ContactFlags.Set(contact, kContactFlag_DisabledForTouch);
  m_Level.m_iActivityState = kLevelLeaving;
  // Outside a step Box2D calls EndContact straight from this destruction while the fixtures still
  // touch. The level must clear the mark then, even though it tells no object.
  m_Level.m_pWorld->DestroyBody(ball->m_pBody);
  // The body is freed, so the pointer is cleared before TearDown resets the level with the ball
  // still in it.
  ball->m_pBody = nullptr;
  EXPECT_TRUE(EventsOf("end").empty());
  EXPECT_EQ(m_Level.m_ContactFlags.Count(), 0);
}
} // namespace
