/*
 * Checks a level's life from set-up to leaving: which passes run over its objects, in which order
 * and in which activity state, and what the level gathers on the way. Recorder objects write the
 * calls they get to one shared event list, which the tests compare with a full expected list. A
 * run-time reset and SetUp come first, then Start, Activate and Enter, and Leave takes the level
 * back to active. Later tests join a level to its world map through a resource handler, using
 * levels built in memory, and spawn balls and restart the level around the main one.
 */
#include "LevelTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <box2d/box2d.h>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "GameStateTestUtil.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxMapping.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ProgressHelpers.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCamera.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Objects/Kestrune_ObjectSound.h"
#include "Objects/Kestrune_ObjectMapArea.h"

namespace
{
// One recorded call. The comparison covers the three fields, so a single check of two lists tells
// who was called, in which order and in which state.
struct CEvent
{
  std::string m_sWhat;
  int32_t m_iId;
  int32_t m_iState; // the level's activity state during the call

  bool operator==(const CEvent&) const = default;
};

// Shared by the recorders, so calls on different objects end up in one order. The fixture empties
// it before a test, and a test empties it again when set-up calls are not of interest.
std::vector<CEvent> g_lEvents;

// Records the calls the level makes on it, with the level's state.
class CRecorder : public CObject
{
public:
  void Reset() override
  {
    CObject::Reset();
    Note("reset");
  }
  void Create() override
  {
    Note("create");
    // Needs the level's physics world, so it works in the create pass, after set-up has made the
    // world, and not on a level that was not set up.
    if (m_bMakeBody)
      m_pBody = CreateCircleBody(m_pLevel->m_pWorld.get(), CVector2{float(m_iX), float(m_iY)}, 10.0f, CBox2DParams());
  }
  void OnLevelStart() override
  {
    Note("start");
    // An object the pass itself adds is still started in the same pass.
    if (m_spAddOnStart)
    {
      // This makes the list grow while the level is walking it, so that walk must not hold
      // iterators or references into the list across the call.
      m_pLevel->m_lObjects.push_back(m_spAddOnStart);
      // The list now owns the object. Emptying the pointer keeps a second start from adding it
      // again.
      m_spAddOnStart.reset();
    }
  }
  void OnLevelActivate() override { Note("activate"); }
  void OnLevelEnter() override { Note("enter"); }
  void OnLevelLeave() override { Note("leave"); }
  int32_t GetFxDuration() const override { return m_iFxDuration; }
  bool IsRedundant() const override { return m_bRedundant; }
  bool IsBroken() const override { return m_bBroken; }
  // Serialize also runs in other modes, so the event is written in resolve mode alone. That is the
  // pass listed as fix-up in the expected events.
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    if (s.m_iMode == CSerializer::Mode_Resolve)
      Note("fix-up");
  }

  // A recorder without a level notes state 0, so one that stands outside a level, such as the edit
  // drawable below, can be called as well.
  void Note(const char* what) { g_lEvents.push_back(CEvent{what, m_iId, m_pLevel ? m_pLevel->m_iActivityState : 0}); }

  bool m_bMakeBody = false;
  bool m_bRedundant = false;
  bool m_bBroken = false;
  int32_t m_iFxDuration = 0;
  // An object to be put into the level's list while this one is being started; it is used once.
  std::shared_ptr<CObject> m_spAddOnStart;
};

// A spawner or checkpoint with the "default" property.
class CSpawner : public CObject
{
public:
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropBool(s, "default", &m_bDefault, false);
  }
  bool m_bDefault = false;
};

// A world-map area with the level it shows and its rectangle on the map.
class CArea : public CObject_NodeBase
{
public:
  void Serialize(CSerializer& s) override
  {
    CObject::Serialize(s);
    PropString(s, "level", &m_sLevelName, "");
  }
  // Gives back the rectangle the test chose, so that areas can be placed to the pixel when
  // overlaps are tested.
  CIntRect GetBounds() const override { return m_Bounds; }
  std::string m_sLevelName;
  CIntRect m_Bounds;
};

// The kind is set by hand and is independent of the class, so a recorder can stand in for many
// kinds in the passes and role lists. The object goes straight into the list, and the level's next
// free id is left as it is.
template <class T>
std::shared_ptr<T> AddObject(CLevel& level, int32_t kind, int32_t id, int32_t x = 0, int32_t y = 0)
{
  std::shared_ptr<T> object = std::make_shared<T>();
  object->m_iKind = kind;
  object->m_iId = id;
  object->m_iX = x;
  object->m_iY = y;
  object->m_pLevel = &level;
  level.m_lObjects.push_back(object);
  return object;
}

// Uses id 1, so tests that add more objects beside it count from 2.
std::shared_ptr<CObject_LevelInfo> AddLevelInfo(CLevel& level, uint32_t type, const char* map)
{
  std::shared_ptr<CObject_LevelInfo> info = AddObject<CObject_LevelInfo>(level, ObjectKind_LevelInfo, 1);
  info->m_uLevelType = type;
  info->m_sMap = map;
  return info;
}

class LevelSetupTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { InitObjectDefs(false); }
  void SetUp() override
  {
    ResetServicesForTest();
    // The progress record is global. A spawner saved in it by one test would otherwise decide the
    // choice of spawner in a later one.
    GetProgress() = CProgressRecord();
    g_lEvents.clear();
    LogTailClear();
  }
  void TearDown() override
  {
    ResetServicesForTest();
    GetProgress() = CProgressRecord();
  }

  // Run-time reset and set-up, as a load does.
  void SetUpLevel(CLevel& level)
  {
    // The reset goes first so that a level can be set up more than once: without it the role lists
    // and the scene would still hold the entries of the set-up before.
    level.ResetRuntime();
    level.SetUp();
  }

  CLevel m_Level;
};

std::vector<int32_t> Ids(const std::vector<CObject*>& list)
{
  std::vector<int32_t> ids;
  for (const CObject* object : list)
    ids.push_back(object->m_iId);
  return ids;
}
} // namespace

TEST_F(LevelSetupTest, AnEmptyLevelGetsAWorldTheTwoEffectsAndState5)
{
  for (const bool graybox : {false, true})
  {
    SCOPED_TRACE(graybox ? "grey-box drawing" : "normal drawing");
    g_GameServices.m_bVideoDevGraybox = graybox;
    // Declared before the level, so it is destroyed after it and outlives the scene that points at
    // it.
    CRecorder editDrawable;
    g_GameServices.m_pEditDrawable = &editDrawable;
    CLevel level;
    SetUpLevel(level);
    ASSERT_TRUE(level.m_pWorld);
    EXPECT_EQ(level.m_pWorld->GetGravity().x, 0.0f);
    EXPECT_FLOAT_EQ(level.m_pWorld->GetGravity().y, 11.0f);
    EXPECT_EQ(level.m_pWorld->GetBodyCount(), 0);
    EXPECT_TRUE(level.m_lTickBefore.empty() && level.m_lTickAfter.empty() && level.m_lFlipperInput.empty());
    EXPECT_EQ(level.m_iActivityState, kLevelSetUp);
    const std::vector<CScene2DEntry>& scene = level.m_Scene.m_lEntries;
    // The two effects lead the scene in both modes. Grey-box drawing adds the edit drawable as a
    // third entry behind them.
    ASSERT_EQ(scene.size(), graybox ? 3u : 2u);
    EXPECT_EQ(scene[0].m_spObject.get(), &level.m_ImpactFx);
    EXPECT_EQ(scene[0].m_uKey, 0xD80FF);
    EXPECT_EQ(scene[1].m_spObject.get(), &level.m_FrictionFx);
    EXPECT_EQ(scene[1].m_uKey, 0xD80FF);
    if (graybox)
    {
      EXPECT_EQ(scene[2].m_spObject.get(), &editDrawable);
      EXPECT_EQ(scene[2].m_uKey, 0x1A80FF);
    }
    level.ResetRuntime();
  }
}

TEST_F(LevelSetupTest, GravityComesFromTheDebugGravitySetting)
{
  // The setting is in pixels and the world in metres, at 100 pixels to the metre, so 500 becomes
  // 5.0.
  g_GameServices.m_fDebugGravity = 500.0f;
  SetUpLevel(m_Level);
  EXPECT_FLOAT_EQ(m_Level.m_pWorld->GetGravity().y, 5.0f);
}

TEST_F(LevelSetupTest, TheSoundHandlerTakesANameHashThatIgnoresLetterCase)
{
  // djb2 of "ab" is (5381 * 33 + 'a') * 33 + 'b'; the hash is that minus 5381.
  const struct
  {
    // Traced for ab: 5381 * 33 + 97 = 177670, then 177670 * 33 + 98 = 5863208, and less 5381 that
    // is 5857827. The codes 97 and 98 are those of the small letters, so capitals are lowered
    // before they are added.
    const char* m_pName;
    int32_t m_iHash;
  } rows[] = {{"ab", 5857827}, {"AB", 5857827}, {"aB", 5857827}, {"", 0}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pName);
    CLevel level;
    level.m_sName = row.m_pName;
    SetUpLevel(level);
    EXPECT_EQ(level.m_SoundHandler.m_iBaseId, row.m_iHash);
  }
  CLevel upper, lower;
  upper.m_sName = "Jungle_Falls_02";
  lower.m_sName = "jungle_falls_02";
  SetUpLevel(upper);
  SetUpLevel(lower);
  EXPECT_EQ(upper.m_SoundHandler.m_iBaseId, lower.m_SoundHandler.m_iBaseId);
}

TEST_F(LevelSetupTest, EveryObjectIsResetBeforeAnyIsCreatedInCreationOrder)
{
  // Creation orders: button (46) 10, link (3) 8, circle (2) 6.
  ASSERT_EQ(GetObjectDef(46).m_iCreationOrder, 10);
  ASSERT_EQ(GetObjectDef(3).m_iCreationOrder, 8);
  ASSERT_EQ(GetObjectDef(2).m_iCreationOrder, 6);
  // The list order is unlike the creation order on purpose. Ids 3 and 5 have order 6, id 2 has 8,
  // and ids 1 and 4 have 10, so the sorted order is 3, 5, 2, 1, 4. Objects of equal order keep
  // their order in the list.
  AddObject<CRecorder>(m_Level, 46, 1);
  AddObject<CRecorder>(m_Level, 3, 2);
  AddObject<CRecorder>(m_Level, 2, 3)->m_bMakeBody = true;
  AddObject<CRecorder>(m_Level, 46, 4);
  AddObject<CRecorder>(m_Level, 2, 5);
  SetUpLevel(m_Level);
  // Each pass runs to its end before the next one begins. The fix-up goes through the list as it
  // stands in state 3; reset and create follow the creation order in state 4. An object's Create
  // may therefore count on all the others having been reset.
  const std::vector<CEvent> expected = {
    {"fix-up", 1, 3}, {"fix-up", 2, 3}, {"fix-up", 3, 3}, {"fix-up", 4, 3}, {"fix-up", 5, 3},
    {"reset", 3, 4},  {"reset", 5, 4},  {"reset", 2, 4},  {"reset", 1, 4},  {"reset", 4, 4},
    {"create", 3, 4}, {"create", 5, 4}, {"create", 2, 4}, {"create", 1, 4}, {"create", 4, 4},
  };
  EXPECT_EQ(g_lEvents, expected);
  // The list itself keeps its order.
  EXPECT_EQ(m_Level.m_lObjects[0]->m_iId, 1);
  EXPECT_EQ(m_Level.m_lObjects[4]->m_iId, 5);
  // Contacts find the object through its body.
  CObject* circle = m_Level.FindById(3, true);
  ASSERT_TRUE(circle->m_pBody);
  EXPECT_EQ(GetBodyObject(circle->m_pBody), circle);
}

TEST_F(LevelSetupTest, RoleListsHoldTheirKindsInListOrder)
{
  const struct
  {
    int32_t m_iKind;
    // A pointer to the member, so that one table can name the lists and be used with a new level
    // in each round.
    std::vector<CObject*> CLevel::*m_pList;
  } lists[] = {
    {53, &CLevel::m_lCollisionAvoidance}, {92, &CLevel::m_lCameraBounds}, {101, &CLevel::m_lMapAreas},
    {29, &CLevel::m_lEnterFromHere},      {96, &CLevel::m_lForceEditorGfx}, {120, &CLevel::m_lGfxClips},
    {55, &CLevel::m_lThorns},             {89, &CLevel::m_lLevelSimulates}, {80, &CLevel::m_lSlugs},
  };
  for (const bool graybox : {false, true})
  {
    SCOPED_TRACE(graybox ? "grey-box drawing" : "normal drawing");
    g_GameServices.m_bVideoDevGraybox = graybox;
    CLevel level;
    int32_t id = 1;
    // Two of each kind, interleaved with the others.
    for (int round = 0; round < 2; ++round)
    {
      for (const auto& list : lists)
        AddObject<CRecorder>(level, list.m_iKind, id++);
    }
    std::shared_ptr<CObject_Sound_Area> area = AddObject<CObject_Sound_Area>(level, ObjectKind_SoundArea, id++);
    AddObject<CRecorder>(level, 31, id++); // flipper_basic: before physics
    AddObject<CRecorder>(level, 32, id++); // flipper_flat: flipper input
    AddObject<CRecorder>(level, 17, id++); // lock_drain: after physics
    AddObject<CRecorder>(level, 38, id++); // flipper_curved: flipper input and before physics
    AddObject<CRecorder>(level, 46, id++); // button: after physics
    SetUpLevel(level);
    const int32_t count = static_cast<int32_t>(std::size(lists));
    for (int32_t i = 0; i < count; ++i)
    {
      SCOPED_TRACE(lists[i].m_iKind);
      // The nine kinds are added twice over, so the kind at index i has ids i + 1 and i + 10: kind
      // 53 gets 1 and 10. Kind 96 is the exception, as its list is filled in grey-box drawing
      // only.
      const std::vector<int32_t> expected =
        lists[i].m_iKind == 96 && !graybox ? std::vector<int32_t>{} : std::vector<int32_t>{i + 1, i + 1 + count};
      EXPECT_EQ(Ids(level.*lists[i].m_pList), expected);
    }
    ASSERT_EQ(level.m_lSoundAreas.size(), 1u);
    EXPECT_EQ(level.m_lSoundAreas[0], area.get());
    // Ids 1 to 18 are the two rounds of nine and 19 is the sound area, so this is 20, the
    // flipper_basic. The flipper_curved is 23 and is expected in two lists, before physics and for
    // flipper input.
    const int32_t first = 2 * count + 2;
    EXPECT_EQ(Ids(level.m_lTickBefore), (std::vector<int32_t>{first, first + 3}));
    EXPECT_EQ(Ids(level.m_lFlipperInput), (std::vector<int32_t>{first + 1, first + 3}));
    EXPECT_EQ(Ids(level.m_lTickAfter), (std::vector<int32_t>{first + 2, first + 4}));

    // A second set-up after a run-time reset refills every list once.
    SetUpLevel(level);
    EXPECT_EQ(level.m_lCameraBounds.size(), 2u);
    EXPECT_EQ(level.m_lSoundAreas.size(), 1u);
    EXPECT_EQ(level.m_lTickBefore.size(), 2u);
    int effects = 0;
    for (const CScene2DEntry& entry : level.m_Scene.m_lEntries)
      effects += entry.m_spObject.get() == &level.m_ImpactFx ? 1 : 0;
    // The effect is counted to show that the second set-up did not add it to the scene again.
    EXPECT_EQ(effects, 1);
  }
}

TEST_F(LevelSetupTest, TheEditorDropsRedundantObjectsBeforeAndBrokenOnesAfterCreation)
{
  g_GameServices.m_bEditorEnabled = true;
  m_Level.m_sName = "peak_02";
  // Objects 1 and 4 are redundant and object 3 is broken, so 2 is the one that stays. The
  // redundant ones stand at both ends of the list, which also tests that the removal reaches the
  // first and the last entry.
  AddObject<CRecorder>(m_Level, 46, 1)->m_bRedundant = true;
  AddObject<CRecorder>(m_Level, 46, 2);
  AddObject<CRecorder>(m_Level, 46, 3)->m_bBroken = true;
  AddObject<CRecorder>(m_Level, 46, 4)->m_bRedundant = true;
  SetUpLevel(m_Level);
  ASSERT_EQ(m_Level.m_lObjects.size(), 1u);
  EXPECT_EQ(m_Level.m_lObjects[0]->m_iId, 2);
  // The redundant objects are dropped before the first pass and do not appear here at all. Object
  // 3 goes through the three passes like object 2 and is dropped after its creation.
  const std::vector<CEvent> expected = {{"fix-up", 2, 3}, {"fix-up", 3, 3}, {"reset", 2, 4},
                                        {"reset", 3, 4},  {"create", 2, 4}, {"create", 3, 4}};
  EXPECT_EQ(g_lEvents, expected) << "a broken object is found out by its creation";
  EXPECT_TRUE(m_Level.m_lTickAfter.size() == 1u && m_Level.m_lTickAfter[0]->m_iId == 2)
    << "the broken object is in no list";
  ASSERT_TRUE(m_Level.m_spGfxMapping);
  // The mapping is taken under the level's name with levels/ in front of it.
  EXPECT_EQ(m_Level.m_spGfxMapping->m_sName, "levels/peak_02");

  // Without the editor nothing is dropped and no mapping is taken.
  g_GameServices.m_bEditorEnabled = false;
  CLevel game;
  AddObject<CRecorder>(game, 46, 1)->m_bRedundant = true;
  AddObject<CRecorder>(game, 46, 2)->m_bBroken = true;
  SetUpLevel(game);
  EXPECT_EQ(game.m_lObjects.size(), 2u);
  EXPECT_EQ(game.m_spGfxMapping, nullptr);
}

TEST_F(LevelSetupTest, AnEffectLevelInTheEditorKeepsItsLongestEffect)
{
  g_GameServices.m_bEditorEnabled = true;
  const struct
  {
    // A duration of -1 stands for an endless effect, and one of these makes the result 0 even
    // beside a duration of 600. Otherwise the largest counts, so 30, 90 and 60 give 90.
    std::vector<int32_t> m_lDurations;
    int32_t m_iLongest;
  } rows[] = {
    {{}, 0},
    {{30, 90, 60}, 90},
    {{30, -1, 600}, 0}, // endless
  };
  for (const auto& row : rows)
  {
    CLevel level;
    AddLevelInfo(level, kLevelInfoTypeFx, "");
    int32_t id = 2;
    for (int32_t duration : row.m_lDurations)
      AddObject<CRecorder>(level, 46, id++)->m_iFxDuration = duration;
    SetUpLevel(level);
    EXPECT_EQ(level.m_iLongestFxDuration, row.m_iLongest);
  }
  // Not for a game level.
  CLevel game;
  // The level type switches the search on: the same duration of 90 leaves the result at 0 in a
  // default level.
  AddLevelInfo(game, kLevelInfoTypeDefault, "");
  AddObject<CRecorder>(game, 46, 2)->m_iFxDuration = 90;
  SetUpLevel(game);
  EXPECT_EQ(game.m_iLongestFxDuration, 0);
}

TEST_F(LevelSetupTest, TheLevelGoesThroughItsActivityStates)
{
  std::shared_ptr<CRecorder> first = AddObject<CRecorder>(m_Level, 46, 1);
  std::shared_ptr<CRecorder> late = std::make_shared<CRecorder>();
  late->m_iKind = 46;
  late->m_iId = 3;
  late->m_pLevel = &m_Level;
  // The late object is not in the list yet. Object 1 adds it during its own start, so it stands
  // behind object 2 and is started third. From then on it takes part in the later passes like the
  // others.
  first->m_spAddOnStart = late;
  AddObject<CRecorder>(m_Level, 46, 2);
  SetUpLevel(m_Level);
  ASSERT_EQ(m_Level.m_iActivityState, kLevelSetUp);
  // Drops the events of the set-up, so the expected list below begins with the start.
  g_lEvents.clear();

  m_Level.Start();
  EXPECT_EQ(m_Level.m_iActivityState, kLevelStarted);
  m_Level.Activate();
  EXPECT_EQ(m_Level.m_iActivityState, kLevelActive);
  GetGameState().m_iTickCounter = 11059300;
  // Both halves of the 64-bit clock are set, so an entry time that lost its upper or its lower 32
  // bits would fail the check after Enter.
  GetGameState().m_iGameClock = (int64_t(1234700) << 32) | 0x80000000;
  m_Level.Enter();
  EXPECT_EQ(m_Level.m_iActivityState, kLevelCurrent);
  EXPECT_TRUE(m_Level.m_bEntered);
  EXPECT_EQ(m_Level.m_iEntryTick, 11059300);
  EXPECT_EQ(m_Level.m_iEntryGameClock, (int64_t(1234700) << 32) | 0x80000000);

  std::shared_ptr<CRecorder> runtimeA = std::make_shared<CRecorder>();
  std::shared_ptr<CRecorder> runtimeB = std::make_shared<CRecorder>();
  runtimeA->m_iId = 0x800001;
  runtimeB->m_iId = 0x800002;
  for (CRecorder* runtime : {runtimeA.get(), runtimeB.get()})
  {
    runtime->m_iKind = 46;
    runtime->m_pLevel = &m_Level;
  }
  // Put in after Enter, so these two see nothing but the leave.
  m_Level.m_lRuntimeObjects = {runtimeA, runtimeB};
  m_Level.Leave();
  EXPECT_EQ(m_Level.m_iActivityState, kLevelActive);

  // The level's own objects leave in list order and the run-time objects after them, from the last
  // to the first: 0x800002 comes before 0x800001.
  const std::vector<CEvent> expected = {
    {"start", 1, 6},    {"start", 2, 6},    {"start", 3, 6},    {"activate", 1, 7},        {"activate", 2, 7},
    {"activate", 3, 7}, {"enter", 1, 9},    {"enter", 2, 9},    {"enter", 3, 9},           {"leave", 1, 10},
    {"leave", 2, 10},   {"leave", 3, 10},   {"leave", 0x800002, 10}, {"leave", 0x800001, 10},
  };
  EXPECT_EQ(g_lEvents, expected);
}

TEST_F(LevelSetupTest, ImpulsesAreCheckedAgainstTheKindsNamesAndAliases)
{
  // Kind 46 sends, kind 47 receives; both vocabularies are the test's own.
  CObjectDef& sender = GetObjectDef(46);
  CObjectDef& receiver = GetObjectDef(47);
  const std::vector<CNameAlias> savedOutputs = sender.m_lOutputs;
  const std::vector<CNameAlias> savedInputs = receiver.m_lInputNames;
  // An entry is a name in use, and an alias leads to its replacement: onpush becomes onpress. An
  // alias that has no replacement, like onold, marks a deprecated name, which is reported and left
  // as it is.
  sender.m_lOutputs = {MakeNameEntry("onpress"), MakeNameAlias("onpush", "onpress"), MakeNameAlias("onold", "")};
  receiver.m_lInputNames = {MakeNameEntry("enable"), MakeNameAlias("activate", "enable"),
                            MakeNameAlias("legacy", "")};

  m_Level.m_sName = "caves_01";
  std::shared_ptr<CObject> source = AddObject<CRecorder>(m_Level, 46, 1);
  AddObject<CRecorder>(m_Level, 47, 2);
  source->m_lImpulses = {
    {2, "onpush", "activate"}, // both renamed, no report
    {99, "onpress", "enable"}, // deleted target: removed
    {2, "onold", "enable"},    // deprecated output
    {2, "onbogus", "legacy"},  // invalid output, deprecated input
    {2, "onpress", "nothing"}, // invalid input
    {2, "onpress", "enable"},  // fine
  };
  m_Level.ValidateImpulses();

  // Of the six impulses the one aimed at 99 is gone. The first now carries the names behind its
  // aliases, and the rest keep theirs, since deprecated and invalid names are reported but not
  // changed.
  const std::vector<std::pair<std::string, std::string>> kept = {
    {"onpress", "enable"}, {"onold", "enable"}, {"onbogus", "legacy"}, {"onpress", "nothing"}, {"onpress", "enable"}};
  ASSERT_EQ(source->m_lImpulses.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i)
  {
    EXPECT_EQ(source->m_lImpulses[i].m_sOutput, kept[i].first) << i;
    EXPECT_EQ(source->m_lImpulses[i].m_sInput, kept[i].second) << i;
    EXPECT_EQ(source->m_lImpulses[i].m_iTargetId, 2) << i;
  }
  const std::string log = LogTail();
  const char* reports[] = {
    ("caves_01:\nImpulse 'onpress'->'enable' from 'button' was targeting a deleted object.\n\nImpulse was "
     "removed."),
    "caves_01:\nDeprecated impulse 'onold'->'enable'\n'onold' from 'button' is tagged for removal.",
    "caves_01:\nInvalid impulse 'onbogus'->'legacy'\n'onbogus' from 'button' is not defined.",
    "caves_01:\nDeprecated impulse 'onbogus'->'legacy'\n'legacy' from 'spinner' is tagged for removal.",
    "caves_01:\nInvalid impulse 'onpress'->'nothing'\n'nothing' from 'spinner' is not defined.",
  };
  for (const char* report : reports)
    EXPECT_EQ(CountOccurrences(log, report), 1) << report;
  // Five reports for six impulses: one for the deleted target, one for onold, two for the impulse
  // that is wrong on both sides, and one for the unknown input.
  EXPECT_EQ(CountOccurrences(log, "caves_01:\n"), 5) << "renamed and fine impulses report nothing";
  EXPECT_EQ(CountOccurrences(log, "onpush"), 0);

  // Puts the shared definitions back for the tests that follow.
  sender.m_lOutputs = savedOutputs;
  receiver.m_lInputNames = savedInputs;
}

TEST_F(LevelSetupTest, ImpulseTargetsResolveByTheirIdRange)
{
  // Holds a single object with id 5, so the target 0x400005 is found through it and 0x400002 is
  // not.
  CLevel mapLevel;
  AddObject<CRecorder>(mapLevel, 46, 5);
  const struct
  {
    // The id itself says where to look. Bit 22 sends the search to the map level with the
    // remaining bits as the id, so 0x400005 means object 5 there. From 0x800001 on it is a
    // run-time object, and small ids belong to the level. Zero and negative ids have no target.
    int32_t m_iTarget;
    bool m_bWithMap;
    bool m_bKept;
  } rows[] = {
    {2, false, true},                              // a level object
    {3, false, false},                             // no such object
    {0x800001, false, true},                       // a run-time object
    {0x800002, false, false},                      // no such run-time object
    {0x400005, true, true},                        // an object of the world map
    {0x400005, false, false},                      // bit 22 without a map
    {0x400002, true, false},                       // the map has no object 2
    {0, false, false},  {-1, false, false},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_iTarget);
    LogTailClear();
    CLevel level;
    level.m_sName = "jungle";
    std::shared_ptr<CObject> source = AddObject<CRecorder>(level, 46, 1);
    AddObject<CRecorder>(level, 46, 2);
    std::shared_ptr<CRecorder> runtime = std::make_shared<CRecorder>();
    runtime->m_iKind = 46;
    runtime->m_iId = 0x800001;
    level.m_lRuntimeObjects.push_back(runtime);
    // The map is a local object that the level must not delete, so it is lent and not handed over.
    if (row.m_bWithMap)
      level.m_spMapLevel = Borrow(&mapLevel);
    // Kind 46 lists none of these names: only the target decides removal.
    source->m_lImpulses = {{row.m_iTarget, "onx", "y"}, {2, "onz", "w"}};
    level.ValidateImpulses();
    // The second impulse aims at object 2 in each row and has to stay, even when the one before it
    // is removed while the list is being walked.
    ASSERT_EQ(source->m_lImpulses.size(), row.m_bKept ? 2u : 1u);
    EXPECT_EQ(source->m_lImpulses.back().m_sOutput, "onz") << "the next impulse moves into the removed one's place";
    const std::string log = LogTail();
    EXPECT_EQ(CountOccurrences(log, "was targeting a deleted object"), row.m_bKept ? 0 : 1);
    EXPECT_EQ(CountOccurrences(log, "Kestrune_Level:"), 0) << "the check itself reports no assertion";
  }
}

TEST_F(LevelSetupTest, TheDefaultBallSpawnerIsChosenByDefaultThenByDistance)
{
  constexpr int32_t kSpawner = ObjectKind_BallSpawner;
  constexpr int32_t kCheckpoint = 54;
  struct CCandidate
  {
    int32_t m_iKind;
    int32_t m_iX;
    bool m_bDefault;
  };
  const struct
  {
    const char* m_pCase;
    std::vector<CCandidate> m_lCandidates;
    // Zero stands for no choice, which is free for that use because the ids begin at 1.
    int32_t m_iChosenId; // ids are 1, 2, ... in list order; 0 none
    int m_iReports;
  } rows[] = {
    {"none", {}, 0, 0},
    {"only other objects", {{46, 0, false}}, 0, 0},
    {"nearest of three", {{kSpawner, 30, false}, {kSpawner, 10, false}, {kSpawner, -10, false}}, 2, 0},
    {"a checkpoint nearer than a spawner", {{kCheckpoint, 5, false}, {kSpawner, 50, false}}, 1, 0},
    {"one default far away", {{kSpawner, 1, false}, {kSpawner, 900, true}, {kSpawner, 2, false}}, 2, 0},
    {"two defaults: the later", {{kSpawner, 900, true}, {kSpawner, 1, false}, {kSpawner, 800, true}}, 3, 1},
    {"three defaults: the last, one report",
     {{kSpawner, 900, true}, {kSpawner, 800, true}, {kCheckpoint, 700, true}},
     3,
     1},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    LogTailClear();
    CLevel level;
    int32_t id = 1;
    for (const CCandidate& candidate : row.m_lCandidates)
    {
      // Spawners at (x, 0); checkpoints are listed after every spawner.
      std::shared_ptr<CSpawner> spawner = AddObject<CSpawner>(level, candidate.m_iKind, id++, candidate.m_iX, 0);
      spawner->m_bDefault = candidate.m_bDefault;
    }
    // The point is the origin, so the distance is that of x alone. In the row with 30, 10 and -10
    // the last two are equally near and the earlier one, id 2, is kept. Once there is a default,
    // distance no longer matters: 900 wins over 1 and 2. With several defaults the last is taken,
    // and there is one report however many there are.
    CObject* chosen = level.FindDefaultBallSpawner(CVector2{0.0f, 0.0f});
    if (row.m_iChosenId == 0)
      EXPECT_EQ(chosen, nullptr);
    else
      EXPECT_EQ(chosen, level.FindById(row.m_iChosenId, true));
    EXPECT_EQ(CountOccurrences(LogTail(), "There are multiple Ball Spawners set to Default. There can be only "
                                          "one."),
              row.m_iReports);
  }
}

TEST_F(LevelSetupTest, TheSavedSpawnerOfThisLevelWinsAtOnce)
{
  m_Level.m_sName = "springs_03";
  // Objects 1 and 3 are defaults and lie right at the point, while object 2 is 500 away and not a
  // default. If 2 is chosen, that can only come from the progress record.
  AddObject<CSpawner>(m_Level, ObjectKind_BallSpawner, 1, 0, 0)->m_bDefault = true;
  AddObject<CSpawner>(m_Level, ObjectKind_BallSpawner, 2, 500, 0);
  AddObject<CSpawner>(m_Level, ObjectKind_BallSpawner, 3, 0, 0)->m_bDefault = true;
  // The id and the level name have to match together. An id alone could belong to a spawner of a
  // different level.
  GetProgress().m_iSpawner = 2;
  GetProgress().m_sLevel = "springs_03";
  EXPECT_EQ(m_Level.FindDefaultBallSpawner(CVector2{0.0f, 0.0f}), m_Level.FindById(2, true));
  EXPECT_EQ(CountOccurrences(LogTail(), "multiple Ball Spawners"), 0) << "the search ended at the saved spawner";
  // The same id saved for another level does not count.
  GetProgress().m_sLevel = "springs_04";
  // Without the saved spawner the usual rule is back, and the later of the two defaults is chosen.
  EXPECT_EQ(m_Level.FindDefaultBallSpawner(CVector2{0.0f, 0.0f}), m_Level.FindById(3, true));
}

TEST_F(LevelSetupTest, ContainsPointIncludesLeftAndTopEdgesAndNoChangeAreas)
{
  // The limits are set by hand, since this level is not set up. The left and top limits are inside
  // and the right and bottom ones outside: an x of 99.9 counts and 100 does not.
  m_Level.m_iMinX = 0;
  m_Level.m_iMinY = 0;
  m_Level.m_iMaxX = 100;
  m_Level.m_iMaxY = 50;
  std::shared_ptr<CObject_Box> area = AddObject<CObject_Box>(m_Level, 95, 1, 200, 20);
  // Half sizes around (200, 20), so the area covers x from 190 up to but not including 210, and y
  // from 10 up to but not including 30.
  area->m_HalfSize = CIntPair{10, 10};
  // A box of another kind does not count.
  AddObject<CObject_Box>(m_Level, 92, 2, 400, 20)->m_HalfSize = CIntPair{10, 10};
  const struct
  {
    float x, y;
    bool m_bInside;
  } rows[] = {
    {0.0f, 0.0f, true},     {99.9f, 49.9f, true},  {100.0f, 10.0f, false}, {10.0f, 50.0f, false},
    {-0.1f, 10.0f, false},  {10.0f, -0.1f, false}, {190.0f, 10.0f, true},  {209.9f, 29.9f, true},
    {210.0f, 20.0f, false}, {200.0f, 30.0f, false}, {189.9f, 20.0f, false}, {400.0f, 20.0f, false},
  };
  // The coordinates are compared as they are and not cut to whole pixels first, so an x of -0.1 is
  // already outside.
  for (const auto& row : rows)
    EXPECT_EQ(m_Level.ContainsPoint(CVector2{row.x, row.y}), row.m_bInside) << row.x << ", " << row.y;
}

TEST_F(LevelSetupTest, MapAreasAreFoundInMapCoordinates)
{
  CLevel map;
  const struct
  {
    const char* m_pName;
    CIntRect m_Bounds;
  } areas[] = {
    {"a", {900, 400, 951, 476}},   // overlaps the moved rectangle by one pixel
    {"b", {1050, 475, 1100, 525}}, // touches its right edge
    {"c", {800, 300, 950, 475}},   // touches its top-left corner
    {"d", {960, 480, 970, 490}},   // inside
    {"e", {0, 0, 100, 50}},        // where the rectangle would be without the move
  };
  int32_t id = 1;
  for (const auto& row : areas)
  {
    std::shared_ptr<CArea> area = AddObject<CArea>(map, 101, id++);
    area->m_sLevelName = row.m_pName;
    area->m_Bounds = row.m_Bounds;
    map.m_lMapAreas.push_back(area.get());
  }
  m_Level.m_spMapLevel = Borrow(&map);
  CObject_Map_Area own;
  // The rectangle is moved by the area's position less its local centre: 1000 - 50 = 950 across
  // and 500 - 25 = 475 down.
  own.m_iX = 1000;
  own.m_iY = 500;
  own.m_LocalCenter.x = 50;
  own.m_LocalCenter.y = 25;
  m_Level.m_pMapArea = &own;
  const CIntRect rect{0, 0, 100, 50}; // (950, 475) to (1050, 525) on the map

  // Something already in the list, to show that the search adds its finds behind it and does not
  // empty the list first. FindMapAreasInRect, in contrast, returns a list of its own.
  CObject sentinel;
  std::vector<CObject*> found = {&sentinel};
  m_Level.FindMapAreasOverlapping(rect, found);
  EXPECT_EQ(found, (std::vector<CObject*>{&sentinel, map.FindById(1, true), map.FindById(4, true)}))
    << "appended after what the list held";
  EXPECT_EQ(Ids(m_Level.FindMapAreasInRect(rect)), (std::vector<int32_t>{1, 4}));

  // Without an own area the rectangle stays where it is.
  m_Level.m_pMapArea = nullptr;
  // Cleared by the test itself because the search only adds. Unmoved, the rectangle (0, 0) to
  // (100, 50) covers area 5 exactly and none of the others.
  found.clear();
  m_Level.FindMapAreasOverlapping(rect, found);
  EXPECT_EQ(Ids(found), (std::vector<int32_t>{5}));
  EXPECT_EQ(Ids(m_Level.FindMapAreasInRect(rect)), (std::vector<int32_t>{5}));

  EXPECT_EQ(map.FindMapAreaByName("d"), map.FindById(4, true));
  EXPECT_EQ(map.FindMapAreaByName("D"), nullptr) << "names match exactly";
  EXPECT_EQ(map.FindMapAreaByName("x"), nullptr);
  EXPECT_EQ(map.FindMapAreaByName(nullptr), nullptr);
  // The cast is valid because the objects in this map are all of class CArea. With its name gone,
  // area 2 becomes the one that a null name finds.
  static_cast<CArea*>(map.FindById(2, true))->m_sLevelName.clear();
  EXPECT_EQ(map.FindMapAreaByName(nullptr), map.FindById(2, true)) << "null matches an area without a name";
}

TEST_F(LevelSetupTest, MapQueriesWithoutAMapLevelReportAndFindNothing)
{
  std::vector<CObject*> found;
  m_Level.FindMapAreasOverlapping(CIntRect{0, 0, 10, 10}, found);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(m_Level.FindMapAreasInRect(CIntRect{0, 0, 10, 10}).empty());
  const std::string log = LogTail();
  // The two queries report separately and are told apart by the number behind the file name, so
  // these texts follow the place of the checks in the level's code.
  EXPECT_EQ(CountOccurrences(log, "source/Kestrune_Level:919"), 1);
  EXPECT_EQ(CountOccurrences(log, "source/Kestrune_Level:944"), 1);
}

namespace
{
// A level built in memory instead of read from its files: its load makes
// its objects, then resets and sets it up as a load does.
class CMemoryLevel : public CLevel_Kestrune
{
public:
  // The objects have to be built before SetUp, which runs its passes over what the list holds.
  // Returning true makes the resource count as loaded. A level without a builder loads empty.
  bool Load() override
  {
    if (m_fnBuild)
      m_fnBuild(*this);
    ResetRuntime();
    SetUp();
    return true;
  }
  std::function<void(CLevel&)> m_fnBuild;
};

// A world map (or, with another type, a level that is not one) whose areas
// show the named levels, each with the level's centre at (200, -50).
std::shared_ptr<CMemoryLevel> MakeMap(uint32_t type, std::vector<std::string> shown)
{
  std::shared_ptr<CMemoryLevel> map = std::make_shared<CMemoryLevel>();
  // The names are captured by value because the builder runs later, when the level is loaded, and
  // by then the arguments of MakeMap are gone.
  map->m_fnBuild = [type, shown](CLevel& level) {
    AddLevelInfo(level, type, "");
    int32_t id = 2;
    for (const std::string& name : shown)
    {
      // The first area gets id 2 and lies at x 2000, the next id 3 at x 3000, so a test can tell
      // from the position which one was found.
      std::shared_ptr<CObject_Map_Area> area = AddObject<CObject_Map_Area>(level, 101, id, 1000 * id, 500);
      area->m_sLevel = name;
      area->m_LocalCenter = CIntPair{200, -50}; // the centre the area keeps of its level
      ++id;
    }
  };
  return map;
}

// The names cave and world are part of the text, so a test that counts this report has to use them
// for its level and its map.
constexpr const char kMapReport[] =
  "Level 'cave' specified 'world' as map, but that map could not be loaded.\n\nMap reference was removed";
} // namespace

TEST_F(LevelSetupTest, ALevelFindsItsAreaOnItsWorldMap)
{
  CTestWorkingDir cwd;
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  std::shared_ptr<CMemoryLevel> map = MakeMap(kLevelInfoTypeMap, {"jungle", "cave", "cave"});
  // The last argument asks for the load at once, so the map is ready when the call returns, as the
  // next check shows. With false it is queued for the loader thread.
  handler.RegisterResource(map.get(), kKindLevel, "world", 0, true);
  ASSERT_EQ(map->GetLoadState(), kResourceLoaded);
  ASSERT_EQ(map->m_lMapAreas.size(), 3u);

  m_Level.m_sName = "cave";
  // The middle of these limits is (200, -50) in whole numbers, as 401 / 2 gives 200. That is the
  // local centre MakeMap gave to the areas, so level and area agree.
  m_Level.m_iMinX = 0;
  m_Level.m_iMaxX = 401;
  m_Level.m_iMinY = -100;
  m_Level.m_iMaxY = 0;
  std::shared_ptr<CObject_LevelInfo> info = AddLevelInfo(m_Level, kLevelInfoTypeDefault, "world");
  SetUpLevel(m_Level);
  EXPECT_EQ(m_Level.m_spMapLevel.get(), map.get());
  ASSERT_TRUE(m_Level.m_pMapArea);
  // The jungle area has id 2, and two areas with ids 3 and 4 show this level; the search stops at
  // the first of them.
  EXPECT_EQ(m_Level.m_pMapArea->m_iId, 3) << "the first area that shows the level";
  EXPECT_EQ(m_Level.m_pMapArea->m_iX, 3000);
  EXPECT_EQ(m_Level.m_pMapArea->m_iY, 500);
  EXPECT_EQ(m_Level.m_pMapArea->m_LocalCenter.x, 200);
  EXPECT_EQ(m_Level.m_pMapArea->m_LocalCenter.y, -50);
  EXPECT_EQ(info->m_sMap, "world");
  EXPECT_EQ(CountOccurrences(LogTail(), "Warning:"), 0);
  // The handler is local to the test, so the global pointer to it is cleared before it goes out of
  // scope.
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(LevelSetupTest, AMapReferenceThatLeadsNowhereIsRemoved)
{
  CTestWorkingDir cwd;
  const struct
  {
    const char* m_pCase;
    uint32_t m_uMapType; // 0: no such level at all
    std::vector<std::string> m_lShown;
    bool m_bReported;
  } rows[] = {
    {"a map that shows other levels", kLevelInfoTypeMap, {"jungle", "Cave"}, false},
    {"a level that is not a map", kLevelInfoTypeDefault, {"cave"}, true},
    {"a map and more", kLevelInfoTypeMap | kLevelInfoTypeDefault, {"cave"}, true},
    {"no such level", 0, {}, true},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.m_pCase);
    LogTailClear();
    CKestrune_ResourceHandler handler;
    g_GameServices.m_pResourceHandler = &handler;
    std::shared_ptr<CMemoryLevel> map;
    // For type 0 nothing is registered under the name, so the level asks for a map that the
    // handler does not hold.
    if (row.m_uMapType != 0)
    {
      map = MakeMap(row.m_uMapType, row.m_lShown);
      handler.RegisterResource(map.get(), kKindLevel, "world", 0, true);
    }
    CLevel level;
    level.m_sName = "cave";
    std::shared_ptr<CObject_LevelInfo> info = AddLevelInfo(level, kLevelInfoTypeDefault, "world");
    SetUpLevel(level);
    EXPECT_EQ(level.m_spMapLevel, nullptr);
    EXPECT_EQ(level.m_pMapArea, nullptr);
    EXPECT_EQ(info->m_sMap, "");
    EXPECT_EQ(level.m_pLevelInfo, info.get()) << "the level info stays in its place";
    EXPECT_EQ(level.m_lObjects.size(), 1u);
    // A proper map that merely lacks the level loses its reference without a message; the report
    // is kept for a name that leads to no map. The type has to be the map type alone, and area
    // names match by letter case, so Cave is not cave.
    EXPECT_EQ(CountOccurrences(LogTail(), kMapReport), row.m_bReported ? 1 : 0);
    EXPECT_EQ(level.m_iActivityState, kLevelSetUp) << "set-up goes on without a map";
    g_GameServices.m_pResourceHandler = nullptr;
  }
}

TEST_F(LevelSetupTest, ALevelWithoutAMapNameAsksForNoMap)
{
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  // Two ways to have no map: this level has no level info at all, and the next one has a level
  // info that names none.
  CLevel plain;
  SetUpLevel(plain);
  CLevel unnamed;
  AddLevelInfo(unnamed, kLevelInfoTypeDefault, "");
  SetUpLevel(unnamed);
  for (CLevel* level : {&plain, &unnamed})
  {
    EXPECT_EQ(level->m_spMapLevel, nullptr);
    EXPECT_EQ(level->m_pMapArea, nullptr);
  }
  // A count of zero shows that the handler was not even asked, since a request by name could have
  // left an entry for a level.
  EXPECT_EQ(handler.GetResourceCount(kKindLevel), 0);
  EXPECT_EQ(CountOccurrences(LogTail(), "Warning:"), 0);
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(LevelSetupTest, ALevelOnTheLoaderThreadLoadsItsMapQueuedBehindIt)
{
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  std::shared_ptr<CMemoryLevel> map = MakeMap(kLevelInfoTypeMap, {"cave"});
  std::shared_ptr<CMemoryLevel> cave = std::make_shared<CMemoryLevel>();
  cave->m_fnBuild = [](CLevel& level) { AddLevelInfo(level, kLevelInfoTypeDefault, "world"); };
  {
    // Both queued before the loader may take either; the level goes first.
    std::lock_guard<std::recursive_mutex> lock(handler.GetLock());
    // The lower number goes first. The level is therefore being loaded while its map is still
    // waiting in the queue behind it.
    cave->SetPriority(0);
    map->SetPriority(5);
    handler.RegisterResource(cave.get(), kKindLevel, "cave", 0, false);
    handler.RegisterResource(map.get(), kKindLevel, "world", 0, false);
  }
  // The level needs its map during its own set-up, on the thread that would otherwise load the map
  // later. Waiting there for the queue to advance would not end, so the map has to be loaded
  // within the level's load.
  ASSERT_TRUE(cave->WaitUntilLoaded());
  ASSERT_EQ(map->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(cave->m_spMapLevel.get(), map.get());
  ASSERT_TRUE(cave->m_pMapArea);
  EXPECT_EQ(cave->m_pMapArea->m_iId, 2);
  // Ends the loader's work before the queue and the log are looked at, so neither can change
  // during the checks.
  handler.Join();
  EXPECT_EQ(handler.GetQueuedCount(), 0);
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "could not be loaded"), 0);
  EXPECT_EQ(CountOccurrences(log, "ResourceHandler"), 0) << "no wait for the loader's own queue";
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(LevelSetupTest, TheMapAreaShowsWhatItGatheredAndIsVisitedOnEntry)
{
  CKestrune_ResourceHandler handler;
  g_GameServices.m_pResourceHandler = &handler;
  std::shared_ptr<CMemoryLevel> map = MakeMap(kLevelInfoTypeMap, {"cave"});
  handler.RegisterResource(map.get(), kKindLevel, "world", 0, true);
  m_Level.m_sName = "cave";
  AddLevelInfo(m_Level, kLevelInfoTypeDefault, "world");
  SetUpLevel(m_Level);
  ASSERT_TRUE(m_Level.m_pMapArea);
  EXPECT_FALSE(m_Level.m_pMapArea->m_bVisited);
  m_Level.Start();
  m_Level.Activate();
  // Neither Start nor Activate counts as a visit; the area is marked when the level is entered.
  EXPECT_FALSE(m_Level.m_pMapArea->m_bVisited);
  m_Level.Enter();
  EXPECT_TRUE(m_Level.m_pMapArea->m_bVisited);
  for (const std::vector<int32_t>& ids : m_Level.m_pMapArea->m_alRebuildLists)
    EXPECT_TRUE(ids.empty()) << "handed over to the shown record";
  g_GameServices.m_pResourceHandler = nullptr;
}

TEST_F(LevelSetupTest, SpawnedBallsAreRunTimeObjectsAndTheFirstIsTheMainBall)
{
  SetUpLevel(m_Level);
  const struct
  {
    bool m_bMainFlag;
    bool m_bBecomesMain;
  } rows[] = {
    {false, true},  // no main ball yet: the first becomes it anyway
    {false, false}, // an extra ball
    {true, true},   // asked for as the main ball
  };
  int32_t id = kObjectIdFirstRuntime;
  for (const auto& row : rows)
  {
    CObject* previousMain = m_Level.m_pMainBall;
    CObject* ball = m_Level.SpawnBall(CVector2{120.4f, -30.6f}, nullptr, 12, row.m_bMainFlag);
    ASSERT_TRUE(ball);
    EXPECT_EQ(ball->m_iKind, ObjectKind_Ball);
    EXPECT_EQ(ball->m_iId, id++);
    EXPECT_EQ(ball->m_pLevel, &m_Level);
    // The object's position is rounded to the nearest whole pixel: 120.4 gives 120 and -30.6 gives
    // -31, where cutting off would give -30.
    EXPECT_EQ(ball->m_iX, 120);
    EXPECT_EQ(ball->m_iY, -31);
    EXPECT_EQ(m_Level.FindRuntimeById(ball->m_iId, true), ball);
    // The first ball becomes the main ball without being asked, because there is none yet. The
    // second leaves it in place, and the third takes over because its flag is set.
    EXPECT_EQ(m_Level.m_pMainBall, row.m_bBecomesMain ? ball : previousMain);
    ASSERT_TRUE(ball->m_pBody) << "the ball builds its body at the position";
    // The body keeps the exact position and not the rounded one: 120.4 pixels at 100 to the metre
    // are 1.204 metres.
    EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().x, 1.204f);
    EXPECT_FLOAT_EQ(ball->m_pBody->GetPosition().y, -0.306f);
    EXPECT_EQ(GetBodyObject(ball->m_pBody), ball);
  }
  EXPECT_EQ(m_Level.m_lRuntimeObjects.size(), 3u);
}

TEST_F(LevelSetupTest, ASpawnedBallTakesItsSpawnerAndStyle)
{
  // Made by kind and not as recorders, because SpawnBall looks at what sort of object it is given.
  // The ids are set by hand, since the list is assigned directly below.
  std::shared_ptr<CObject> spawner = CreateObjectById(ObjectKind_BallSpawner, &m_Level);
  std::shared_ptr<CObject> checkpoint = CreateObjectById(54, &m_Level);
  std::shared_ptr<CObject> thorns = CreateObjectById(55, &m_Level);
  spawner->m_iId = 1;
  checkpoint->m_iId = 2;
  thorns->m_iId = 3;
  m_Level.m_lObjects = {spawner, checkpoint, thorns};
  SetUpLevel(m_Level);
  const struct
  {
    CObject* m_pGiven;
    // What the ball is expected to remember as its spawner. An object that is not a ball spawner
    // is dropped, and the ball is still made.
    CObject* m_pSpawner;
    int32_t m_iStyle;
  } rows[] = {
    {spawner.get(), spawner.get(), BallStyle_Big},
    {checkpoint.get(), checkpoint.get(), BallStyle_Normal}, // a checkpoint is a ball spawner
    {thorns.get(), nullptr, BallStyle_Main},                 // thorns are none
    {nullptr, nullptr, BallStyle_Heavy},
  };
  for (const auto& row : rows)
  {
    CObject_Ball* ball = dynamic_cast<CObject_Ball*>(m_Level.SpawnBall(CVector2{0.0f, 0.0f}, row.m_pGiven, row.m_iStyle, false));
    ASSERT_TRUE(ball);
    EXPECT_EQ(static_cast<CObject*>(ball->m_pSpawner), row.m_pSpawner);
    EXPECT_EQ(ball->m_iStyle, row.m_iStyle);
    ASSERT_TRUE(ball->m_pBody);
    // Box2D holds the radius in metres, so it is turned back into pixels before it is compared
    // with the radius of the style.
    EXPECT_FLOAT_EQ(ball->m_pBody->GetFixtureList()->GetShape()->m_radius * kPixelsPerMetre,
                    float(BallStyleRadius(row.m_iStyle)))
      << "the body is built after the style is known";
  }
}

TEST_F(LevelSetupTest, LeavingRemovesTheMainBallAndKeepsTheOthers)
{
  SetUpLevel(m_Level);
  m_Level.Start();
  m_Level.Activate();
  m_Level.Enter();
  CObject* main = m_Level.SpawnBall(CVector2{0.0f, 0.0f}, nullptr, 12, true);
  CObject* extra = m_Level.SpawnBall(CVector2{50.0f, 0.0f}, nullptr, 1, false);
  ASSERT_EQ(m_Level.m_pMainBall, main);
  m_Level.Leave();
  EXPECT_EQ(m_Level.m_pMainBall, nullptr);
  ASSERT_EQ(m_Level.m_lRuntimeObjects.size(), 1u);
  // The main ball is gone from the run-time list as well as from the level's pointer, and the
  // extra ball has moved to the front.
  EXPECT_EQ(m_Level.m_lRuntimeObjects[0].get(), extra);
  EXPECT_EQ(m_Level.m_iActivityState, kLevelActive);
}

TEST_F(LevelSetupTest, ARestartInPlaceRebuildsTheLevelAroundTheBall)
{
  AddObject<CRecorder>(m_Level, 46, 1);
  SetUpLevel(m_Level);
  // Without a main ball there is nothing to restart.
  m_Level.ResetInPlace();
  EXPECT_EQ(m_Level.m_iActivityState, kLevelSetUp);
  EXPECT_EQ(g_lEvents.size(), 3u) << "only the set-up's fix-up, reset and create";

  m_Level.Start();
  m_Level.Activate();
  m_Level.Enter();
  CObject_Ball* ball = dynamic_cast<CObject_Ball*>(m_Level.SpawnBall(CVector2{300.0f, 40.0f}, nullptr, 12, true));
  ASSERT_TRUE(ball && ball->m_pBody);
  // Given in pixels per second and stored in metres, so 250 and -120 come back as 2.5 and -1.2
  // below. The turning speed of 3 has no length in it and stays the same.
  ball->SetBodyVelocity(CVector2{250.0f, -120.0f}, 3.0f);
  ball->m_Trail.Add(CVector2{290.0f, 45.0f}, 1700);
  // A copy, because the restart puts a new ball in the place of this one and the old trail cannot
  // be read afterwards.
  const CBallTrail trail = ball->m_Trail;
  m_Level.SpawnBall(CVector2{10.0f, 10.0f}, nullptr, 1, false);
  g_lEvents.clear();
  m_Level.ResetInPlace();

  EXPECT_EQ(m_Level.m_iActivityState, kLevelCurrent);
  EXPECT_TRUE(m_Level.m_bEntered);
  ASSERT_TRUE(m_Level.m_pMainBall);
  ASSERT_EQ(m_Level.m_lRuntimeObjects.size(), 1u) << "only the main ball comes back";
  // The run-time ids start again from the first. If they had gone on, the new ball would be the
  // third.
  EXPECT_EQ(m_Level.m_pMainBall->m_iId, kObjectIdFirstRuntime);
  CVector2 position;
  m_Level.m_pMainBall->GetPosition(position, position);
  EXPECT_NEAR(position.x, 300.0f, 0.01f);
  EXPECT_NEAR(position.y, 40.0f, 0.01f);
  CObject_Ball* restarted = dynamic_cast<CObject_Ball*>(m_Level.m_pMainBall);
  ASSERT_TRUE(restarted && restarted->m_pBody);
  EXPECT_EQ(restarted->m_iStyle, BallStyle_Main);
  EXPECT_NEAR(restarted->m_pBody->GetLinearVelocity().x, 2.5f, 1e-5f) << "the ball keeps its motion";
  EXPECT_NEAR(restarted->m_pBody->GetLinearVelocity().y, -1.2f, 1e-5f);
  EXPECT_NEAR(restarted->m_pBody->GetAngularVelocity(), 3.0f, 1e-5f);
  EXPECT_EQ(restarted->m_Trail.m_iIndex, trail.m_iIndex) << "the trail comes along";
  EXPECT_TRUE(std::equal(std::begin(trail.m_aiSpeeds), std::end(trail.m_aiSpeeds),
                         std::begin(restarted->m_Trail.m_aiSpeeds)));
  // The restart goes through the whole way from fix-up to entry once more, for the same level
  // object. There is no leave among the events, so objects must not count on being told that they
  // are left before such a reset.
  const std::vector<CEvent> expected = {{"fix-up", 1, 3},   {"reset", 1, 4}, {"create", 1, 4}, {"start", 1, 6},
                                        {"activate", 1, 7}, {"enter", 1, 9}};
  EXPECT_EQ(g_lEvents, expected);
}

TEST_F(LevelSetupTest, ARestartInPlaceKeepsTheCameraOnTopAndResetsTheGameState)
{
  // The bound under the ball is the default choice; the other one is on top.
  std::shared_ptr<CObject_Camera_Bound> under = AddObject<CObject_Camera_Bound>(m_Level, ObjectKind_CameraBound, 7, 300, 40);
  under->m_HalfSize = CIntPair{200, 200};
  under->m_bDefault = true;
  std::shared_ptr<CObject_Camera_Bound> top = AddObject<CObject_Camera_Bound>(m_Level, ObjectKind_CameraBound, 8, 3000, 40);
  top->m_HalfSize = CIntPair{200, 200};
  SetUpLevel(m_Level);
  m_Level.Start();
  m_Level.Activate();
  m_Level.Enter();
  ASSERT_TRUE(m_Level.SpawnBall(CVector2{300.0f, 40.0f}, nullptr, 12, true));
  CGameState& state = GetGameState();
  // This bound lies far from the ball and is not the default. If it is still on top after the
  // restart, it was remembered from the stack and not chosen anew.
  top->ActivateCamera();
  ASSERT_FALSE(state.m_Camera.m_lStack.empty());
  // The lock request and the shake are there to be wiped: the restart has to bring them back to -1
  // and 0 while it keeps the camera.
  state.m_iLockRequest = 1;
  state.m_Camera.AddShake(0.5f);

  m_Level.ResetInPlace();

  ASSERT_EQ(state.m_Camera.m_lStack.size(), 1u) << "the stack starts again with the remembered camera";
  // The same address as before is expected, because the level's own objects live through the
  // restart and are only set up again.
  EXPECT_EQ(state.m_Camera.m_lStack.back().m_pObject, top.get());
  EXPECT_EQ(state.m_iLockRequest, -1) << "the game state was reset for the level";
  EXPECT_EQ(state.m_Camera.m_fShakeAmplitude, 0.0f);

  // Without a camera on top the default bound for the ball takes over.
  state.m_Camera.m_lStack.clear();
  m_Level.ResetInPlace();
  ASSERT_FALSE(state.m_Camera.m_lStack.empty());
  EXPECT_EQ(state.m_Camera.m_lStack.back().m_pObject, under.get());
}
