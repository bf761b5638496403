#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_LevelKinds.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Log.h"

namespace
{
// Tells a first load from a repeated one by its counter. Load returns m_bResult, so a test can
// register a resource that loads well and then make a later load fail.
class CCountingResource : public CResourceBase
{
public:
  bool Load() override
  {
    ++m_iLoads;
    return m_bResult;
  }
  int m_iLoads = 0;
  bool m_bResult = true;
};

// A game or effect level that loads as set up from nothing and counts its
// saves; a save may fail or run a step first.
template <class TLevel>
class CTestLevel : public TLevel
{
public:
  bool Load() override
  {
    // InitLoadedLevels is tested against this state: a level left out of the start must still be
    // kLevelSetUp afterwards.
    this->m_iActivityState = kLevelSetUp;
    return true;
  }
  bool Save(bool thumbnails) override
  {
    // The handler is expected to ask for thumbnails whenever it saves a level.
    EXPECT_TRUE(thumbnails);
    ++m_iSaves;
    // The step runs before the modified mark is cleared, so the level still counts as modified
    // while it runs.
    if (m_fnDuringSave)
      m_fnDuringSave();
    if (m_bSaveFails)
      return false;
    // Reached only by a save that succeeds; a failed one keeps its mark and is tried again by the
    // next SaveModifiedLevels.
    this->m_iModified = kLevelUnmodified;
    return true;
  }
  int m_iSaves = 0;
  bool m_bSaveFails = false;
  std::function<void()> m_fnDuringSave;
};
using CGameLevel = CTestLevel<CLevel_Kestrune>;
using CEffectLevel = CTestLevel<CLevel_Fx>;

// Sleeps at least 15 ms on start, enough to pass the 10 ms above which InitLoadedLevels writes its
// timing to the log.
class CSlowStart : public CObject
{
public:
  void OnLevelStart() override { std::this_thread::sleep_for(std::chrono::milliseconds(15)); }
};

class KestruneResourceHandlerLevels : public ::testing::Test
{
protected:
  // The game state outlives the test and may hold the last reference to a level. This body runs
  // before m_Handler is destroyed, so such a level goes while its handler still exists.
  ~KestruneResourceHandlerLevels() override { GetGameState().m_spCurrentLevel.reset(); }

  // Creates a level, registers it under the kind that fits its type and loads it at once. The
  // handler does not own it: the caller's pointer keeps it alive, and resetting that pointer frees
  // the level unless KeepModifiedLevels has taken a reference.
  template <class T = CGameLevel>
  std::shared_ptr<T> Add(const char* name, int32_t modified = kLevelUnmodified)
  {
    auto level = std::make_shared<T>();
    m_Handler.RegisterResource(level.get(), std::is_same_v<T, CEffectLevel> ? kKindLevelFx : kKindLevel, name, 0,
                               true);
    level->m_iModified = modified;
    return level;
  }

  CKestrune_ResourceHandler m_Handler;
};
} // namespace

TEST(KestruneResourceHandler, HasFifteenKinds)
{
  CKestrune_ResourceHandler handler;
  auto last = std::make_shared<CCountingResource>();
  handler.RegisterResource(last.get(), kKindRenderStripVTT, "strips", 0, true);
  EXPECT_EQ(handler.GetResourceCount(kKindRenderStripVTT), 1);
  // Used as a kind, kKestruneResourceKinds is out of range: Find must give null and the name
  // lookup an empty string rather than a null pointer.
  EXPECT_EQ(handler.Find(kKestruneResourceKinds, "strips", 0, false), nullptr);
  EXPECT_STREQ(GetResourceKindName(kKindFxSystem), "fx system");
  EXPECT_STREQ(GetResourceKindName(kKindRenderStripVTT), "renderstrip_vtt");
  EXPECT_STREQ(GetResourceKindName(kKestruneResourceKinds), "");
}

TEST(KestruneResourceHandler, ReportsFailuresExceptForSilentKinds)
{
  struct CCase
  {
    int m_iKind;
    uint32_t m_uFlags;
    const char* m_pName;
    const char* m_pReport; // null: silent
  };
  // The quiet flag counts for images only: an image with kImageLoadQuiet fails silently, while an
  // anim_object with the same flag is still reported. Levels, gfx mappings and both render strip
  // kinds are silent without any flag. An empty name is reported as a pair of empty quotes.
  const CCase cases[] = {
    {kKindImage, 0, "thing", "Failed to load image 'thing'"},
    {kKindImage, kImageLoadQuiet, "thing", nullptr},
    {kKindAnimObject, kImageLoadQuiet, "thing", "Failed to load anim_object 'thing'"},
    {kKindLevel, 0, "thing", nullptr},
    {kKindGfxMapping, 0, "thing", nullptr},
    {kKindFxSystem, 0, "thing", "Failed to load fx system 'thing'"},
    {kKindStringTable, 0, "text/ui_xx", "Failed to load string_table 'text/ui_xx'"},
    {kKindFontTT, 65, "", "Failed to load font_tt ''"},
    {kKindRenderStripVT, 0, "thing", nullptr},
    {kKindRenderStripVTT, 0, "thing", nullptr},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(GetResourceKindName(c.m_iKind));
    CKestrune_ResourceHandler handler;
    auto resource = std::make_shared<CCountingResource>();
    resource->m_bResult = false;
    // The report of an earlier case could otherwise remain in the tail and fail the next silent
    // one, as with the two image cases.
    LogTailClear();
    handler.RegisterResource(resource.get(), c.m_iKind, c.m_pName, c.m_uFlags, true);
    std::string tail = LogTail();
    if (c.m_pReport)
      EXPECT_NE(tail.find(c.m_pReport), std::string::npos) << tail;
    else
      EXPECT_EQ(tail.find("Failed to load"), std::string::npos) << tail;
    // Asked again, the failed resource is found and not loaded again.
    EXPECT_EQ(handler.Find(c.m_iKind, c.m_pName, c.m_uFlags, true), resource);
    EXPECT_EQ(resource->m_iLoads, 1);
    EXPECT_EQ(resource->GetLoadState(), kResourceFailed);
  }
}

TEST(KestruneResourceHandler, ReloadImagesLoadsImageKindsAgainKeepingTheirStates)
{
  CKestrune_ResourceHandler handler;
  const int kinds[] = {kKindImage, kKindAnimObject, kKindPackedImage, kKindLevel};
  std::shared_ptr<CCountingResource> held[4];
  for (int i = 0; i < 4; ++i)
  {
    held[i] = std::make_shared<CCountingResource>();
    handler.RegisterResource(held[i].get(), kinds[i], "r", 0, true);
  }
  // The first load succeeded on registration; this makes the second one, from ReloadImages, fail.
  // The state must stay kResourceLoaded all the same, while the level's count stays at 1 because
  // it is not an image kind.
  held[0]->m_bResult = false;
  handler.ReloadImages();
  EXPECT_EQ(held[0]->m_iLoads, 2);
  EXPECT_EQ(held[1]->m_iLoads, 2);
  EXPECT_EQ(held[2]->m_iLoads, 2);
  EXPECT_EQ(held[3]->m_iLoads, 1);
  EXPECT_EQ(held[0]->GetLoadState(), kResourceLoaded);
}

TEST_F(KestruneResourceHandlerLevels, KeepsModifiedGameLevelsAliveUntilTheyAreSaved)
{
  std::shared_ptr<CGameLevel> edited = Add("edited", kLevelModifiedAway);
  std::shared_ptr<CGameLevel> plain = Add("plain");
  std::shared_ptr<CEffectLevel> effect = Add<CEffectLevel>("effect", kLevelModifiedCurrent);
  // Weak pointers show whether a level is still alive without keeping it so.
  std::weak_ptr<CGameLevel> weakEdited = edited, weakPlain = plain;
  std::weak_ptr<CEffectLevel> weakEffect = effect;
  // Must run while the test still holds the levels, since it can only take references to living
  // ones.
  m_Handler.KeepModifiedLevels();
  edited.reset();
  plain.reset();
  effect.reset();
  ASSERT_EQ(m_Handler.m_lModifiedLevels.size(), 1u);
  EXPECT_FALSE(weakEdited.expired());
  EXPECT_TRUE(weakPlain.expired());
  EXPECT_TRUE(weakEffect.expired()) << "effect levels are not kept";

  std::vector<std::shared_ptr<CLevel>> loaded;
  m_Handler.GetLoadedLevels(loaded);
  ASSERT_EQ(loaded.size(), 1u);
  // This list holds a reference to the edited level too, and would keep it alive past the last
  // check.
  loaded.clear();

  // Still modified at the next rebuild: kept throughout; saved: let go.
  m_Handler.KeepModifiedLevels();
  EXPECT_FALSE(weakEdited.expired());
  m_Handler.m_lModifiedLevels[0]->m_iModified = kLevelUnmodified;
  m_Handler.KeepModifiedLevels();
  EXPECT_TRUE(weakEdited.expired());
  EXPECT_TRUE(m_Handler.m_lModifiedLevels.empty());
}

// Both a and b are modified and a is current, so b is returned although a was registered first.
// With b unmodified the answer is a, and with neither modified it is null.
TEST_F(KestruneResourceHandlerLevels, GetModifiedLevelPrefersALevelOtherThanTheCurrentOne)
{
  std::shared_ptr<CGameLevel> a = Add("a", kLevelModifiedCurrent);
  std::shared_ptr<CGameLevel> b = Add("b", kLevelModifiedAway);
  std::shared_ptr<CGameLevel> c = Add("c");
  GetGameState().m_spCurrentLevel = a;
  EXPECT_EQ(m_Handler.GetModifiedLevel(), b);
  b->m_iModified = kLevelUnmodified;
  EXPECT_EQ(m_Handler.GetModifiedLevel(), a);
  a->m_iModified = kLevelUnmodified;
  EXPECT_EQ(m_Handler.GetModifiedLevel(), nullptr);
}

TEST_F(KestruneResourceHandlerLevels, ReleaseMapLevelDetachesEveryLevelOnThatMap)
{
  std::shared_ptr<CGameLevel> map = Add("map");
  std::shared_ptr<CGameLevel> other = Add("other_map");
  std::shared_ptr<CGameLevel> west = Add("west"), east = Add("east"), far = Add("far");
  west->m_spMapLevel = map;
  east->m_spMapLevel = map;
  far->m_spMapLevel = other;
  CObject_Map_Area westArea, eastArea;
  west->m_pMapArea = &westArea;
  east->m_pMapArea = &eastArea;
  CGameState& state = GetGameState();
  // A raw pointer that would dangle once the map level is freed, so ReleaseMapLevel has to clear
  // it along with the levels' own links. The level on the other map keeps its link.
  state.m_pLastMapLevel = map.get();
  m_Handler.ReleaseMapLevel(*map);
  EXPECT_EQ(west->m_spMapLevel, nullptr);
  EXPECT_EQ(east->m_spMapLevel, nullptr);
  EXPECT_EQ(west->m_pMapArea, nullptr);
  EXPECT_EQ(east->m_pMapArea, nullptr);
  EXPECT_EQ(far->m_spMapLevel, other);
  EXPECT_EQ(state.m_pLastMapLevel, nullptr);
}

TEST_F(KestruneResourceHandlerLevels, InitLoadedLevelsStartsAndActivatesEveryGameLevelButTheExcludedOne)
{
  std::shared_ptr<CGameLevel> current = Add("current");
  std::shared_ptr<CGameLevel> setUp = Add("set_up");
  std::shared_ptr<CGameLevel> started = Add("started");
  std::shared_ptr<CGameLevel> running = Add("running");
  std::shared_ptr<CEffectLevel> effect = Add<CEffectLevel>("effect");
  started->m_iActivityState = kLevelStarted;
  running->m_iActivityState = kLevelCurrent;
  setUp->m_lObjects.push_back(std::make_shared<CSlowStart>());
  LogTailClear();
  // Levels that are set up or started both end as active, one already current stays current, and
  // the effect level is not started. The exclusion goes by the pointer passed in.
  m_Handler.InitLoadedLevels(current.get());
  EXPECT_EQ(current->m_iActivityState, kLevelSetUp);
  EXPECT_EQ(setUp->m_iActivityState, kLevelActive);
  EXPECT_EQ(started->m_iActivityState, kLevelActive);
  EXPECT_EQ(running->m_iActivityState, kLevelCurrent);
  EXPECT_EQ(effect->m_iActivityState, kLevelSetUp);
  // The slow start took over 10 ms.
  EXPECT_NE(LogTail().find("InitScript/InitEffects: "), std::string::npos) << LogTail();
  setUp->m_lObjects.clear();
}

TEST_F(KestruneResourceHandlerLevels, SavesEveryModifiedLevelOnceWhileAnotherThreadChangesTheList)
{
  std::shared_ptr<CGameLevel> dropped = Add("dropped");
  std::shared_ptr<CGameLevel> a = Add("alpha", kLevelModifiedCurrent);
  std::shared_ptr<CGameLevel> b = Add("beta", kLevelModifiedAway);
  std::shared_ptr<CGameLevel> failing = Add("failing", kLevelModifiedAway);
  std::shared_ptr<CGameLevel> unmodified = Add("unmodified");
  std::shared_ptr<CEffectLevel> effect = Add<CEffectLevel>("effect", kLevelModifiedAway);
  std::shared_ptr<CGameLevel> added;
  failing->m_bSaveFails = true;
  // While a's save runs without the lock, another thread lets a level in
  // front of the walk go and adds a modified one at the end.
  a->m_fnDuringSave = [&] {
    // A second thread is needed because the lock is recursive and would let this one in again. If
    // the save ran with the lock held, a thread waiting for that lock could not finish and the
    // join would never return.
    std::thread other([&] {
      dropped.reset();
      added = Add("late", kLevelModifiedAway);
    });
    other.join();
  };
  LogTailClear();
  // One failure makes the result false but does not end the walk: the effect level, registered
  // after the failing one, is still saved.
  EXPECT_FALSE(m_Handler.SaveModifiedLevels()) << "one save failed";
  EXPECT_EQ(a->m_iSaves, 1);
  EXPECT_EQ(b->m_iSaves, 1);
  EXPECT_EQ(failing->m_iSaves, 1);
  EXPECT_EQ(effect->m_iSaves, 1);
  EXPECT_EQ(unmodified->m_iSaves, 0);
  ASSERT_NE(added, nullptr);
  // The walk may or may not reach a level added while it runs, but must not save it twice.
  EXPECT_LE(added->m_iSaves, 1);
  EXPECT_EQ(failing->m_iModified, kLevelModifiedAway);
  const std::string tail = LogTail();
  EXPECT_EQ(CountOccurrences(tail, "Saved alpha"), 1);
  EXPECT_EQ(CountOccurrences(tail, "Saved beta"), 1);
  EXPECT_NE(tail.find("Saved effect"), std::string::npos);
  EXPECT_EQ(tail.find("Saved failing"), std::string::npos);

  a->m_fnDuringSave = nullptr;
  // The late level may still be modified; clearing it leaves the failing one as the only level to
  // save in the second pass.
  added->m_iModified = kLevelUnmodified;
  failing->m_bSaveFails = false;
  EXPECT_TRUE(m_Handler.SaveModifiedLevels());
  EXPECT_EQ(failing->m_iSaves, 2);
  EXPECT_EQ(a->m_iSaves, 1);
}

TEST_F(KestruneResourceHandlerLevels, AQueuedLevelComesBackAtOnceAndALoadingOneIsWaitedFor)
{
  CTestWorkingDir cwd;
  std::shared_ptr<CLevel> queued;
  {
    // While this thread holds the lock the loader cannot take the level.
    std::lock_guard<std::recursive_mutex> lock(m_Handler.GetLock());
    queued = GetLevelResource(&m_Handler, "nowhere", false);
    EXPECT_EQ(queued->GetLoadState(), kResourceQueued);
    EXPECT_EQ(GetLevelResource(&m_Handler, "nowhere", false), queued);
  }
  // The wait comes after the scope above has released the lock, which the loader needs to take the
  // level. The three requests share one entry, and a failed load ends the wait too.
  EXPECT_EQ(GetLevelResource(&m_Handler, "nowhere", true), queued);
  EXPECT_EQ(queued->GetLoadState(), kResourceFailed) << "no such level; waited for all the same";
  EXPECT_EQ(m_Handler.GetResourceCount(kKindLevel), 1);
}

// The world's request (a map move, a cut-scene) queues a new level for the
// loader and does not wait; a known one comes back as it is.
TEST_F(KestruneResourceHandlerLevels, ARequestedLevelIsQueuedForTheLoaderAndNotWaitedFor)
{
  CTestWorkingDir cwd;
  CKestrune_ResourceHandler* const saved = g_GameServices.m_pResourceHandler;
  // RequestLevelResource takes no handler argument, so the global pointer is switched to the
  // fixture's handler and put back before that handler is destroyed.
  g_GameServices.m_pResourceHandler = &m_Handler;
  std::shared_ptr<CLevel> requested;
  {
    // While this thread holds the lock the loader cannot take the level.
    std::lock_guard<std::recursive_mutex> lock(m_Handler.GetLock());
    requested = RequestLevelResource("nowhere");
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->GetLoadState(), kResourceQueued);
    EXPECT_EQ(RequestLevelResource("nowhere"), requested);
  }
  g_GameServices.m_pResourceHandler = saved;
  // Two requests made one entry. The load state is not checked here, as the loader may take the
  // level once the lock is free.
  EXPECT_EQ(m_Handler.GetResourceCount(kKindLevel), 1);
}
