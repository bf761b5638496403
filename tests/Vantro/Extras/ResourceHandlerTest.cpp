/*
 * Drives the resource handler with a resource whose load runs a body supplied by the test, and
 * with a handler that notes failed loads. A resource is registered either to load at once on the
 * calling thread or to wait in a queue for the loader thread. Where timing matters, a latch holds
 * one load open while the test arranges the rest, and Join, Clear or a waiting Find comes before
 * the results are read. The handler does not keep resources alive, so the tests hold them by
 * shared_ptr.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../TestLog.h"
#include "../TestCwd.h"
#include "Vantro/Extras/ResourceHandler.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/FileTimes.h"
#include "Vantro/Platform/Threads.h"
#include "Vantro/Utils.h"

namespace
{
// A resource kind made for the tests: its load adds the listed sources and
// runs the test's body.
class CTestResource : public CResourceBase
{
public:
  // Sources are added before the outcome is known, so a load that fails has its dependencies noted
  // too. m_bResult counts only when there is no body.
  bool Load() override
  {
    for (const std::string& source : m_lSources)
      m_Deps.Add(source.c_str());
    m_iLoads.fetch_add(1);
    return m_fnLoad ? m_fnLoad(*this) : m_bResult;
  }
  void OnReloaded() override { m_iReloads.fetch_add(1); }

  std::vector<std::string> m_lSources;
  std::function<bool(CTestResource&)> m_fnLoad;
  bool m_bResult = true;
  // Atomic because loads may run on the loader thread while the test reads the counters.
  std::atomic<int> m_iLoads{0};
  std::atomic<int> m_iReloads{0};
};

std::shared_ptr<CTestResource> MakeResource(std::function<bool(CTestResource&)> load = nullptr)
{
  // Registration needs a resource owned by a shared_ptr; one on the stack is refused with a fatal
  // error.
  auto resource = std::make_shared<CTestResource>();
  resource->m_fnLoad = std::move(load);
  return resource;
}

// Three types, and every failure report noted.
class CRecordingHandler : public CResourceHandler
{
public:
  // The loader may still call OnLoadFailed, which uses the lock and the list below. The join has
  // to happen here, since by the time the base destructor runs both members are gone.
  ~CRecordingHandler() override { Join(); }
  // Valid types are 0 to 2, so the tests use 3 and -1 as types out of range.
  void InitTypeLists() override { m_lTypeLists.resize(3); }
  void OnLoadFailed(CResourceBase* resource, int type) override
  {
    // Called on the loader thread for queued resources and on the registering thread for immediate
    // ones, hence the lock.
    std::lock_guard<std::mutex> lock(m_FailureLock);
    m_lFailures.push_back(resource->m_sName + "/" + std::to_string(type));
  }
  std::vector<std::string> Failures()
  {
    std::lock_guard<std::mutex> lock(m_FailureLock);
    // Returns a copy made under the lock, so the caller can compare it while the loader goes on.
    return m_lFailures;
  }

private:
  std::mutex m_FailureLock;
  std::vector<std::string> m_lFailures;
};

// The load order, written from the loader thread.
class COrder
{
public:
  void Note(const std::string& name)
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_lNames.push_back(name);
  }
  std::vector<std::string> Names()
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_lNames;
  }

private:
  std::mutex m_Lock;
  std::vector<std::string> m_lNames;
};
} // namespace

TEST(ResourceHandler, FindsByTypeNameAndFlags)
{
  CRecordingHandler handler;
  EXPECT_EQ(handler.Find(0, "a", 0, false), nullptr);
  EXPECT_EQ(handler.GetResourceCount(0), 0);

  auto plain = MakeResource();
  auto flagged = MakeResource();
  auto twin = MakeResource();
  auto unnamed = MakeResource();
  auto other = MakeResource();
  handler.RegisterResource(plain.get(), 0, "a", 0, true);
  handler.RegisterResource(flagged.get(), 0, "a", 0x40, true);
  // Same type, name and flags as plain. Both are listed, and Find returns the one registered
  // first.
  handler.RegisterResource(twin.get(), 0, "a", 0, true);
  handler.RegisterResource(unnamed.get(), 0, nullptr, 0, true);
  handler.RegisterResource(other.get(), 2, "a", 0, true);

  struct CCase
  {
    int m_iType;
    const char* m_pName;
    uint32_t m_uFlags;
    CResourceBase* m_pExpected;
  };
  // Names are case sensitive, a null name and an empty one are the same, and different flags make
  // a different resource. A type out of range finds nothing instead of failing.
  const CCase cases[] = {
    {0, "a", 0, plain.get()},      {0, "a", 0x40, flagged.get()}, {0, "A", 0, nullptr},
    {0, nullptr, 0, unnamed.get()}, {0, "", 0, unnamed.get()},     {2, "a", 0, other.get()},
    {1, "a", 0, nullptr},          {3, "a", 0, nullptr},          {-1, "a", 0, nullptr},
  };
  for (const CCase& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m_iType) + " " + (c.m_pName ? c.m_pName : "(null)"));
    EXPECT_EQ(handler.Find(c.m_iType, c.m_pName, c.m_uFlags, true).get(), c.m_pExpected);
  }
  EXPECT_EQ(handler.GetResourceCount(0), 4);
  EXPECT_EQ(handler.GetResourceCount(1), 0);
  EXPECT_EQ(handler.GetResourceCount(3), 0);

  std::vector<std::shared_ptr<CResourceBase>> all;
  handler.GetAllResources(all);
  // The list goes by type and then by registration: four of type 0 at 0 to 3, then the one of type
  // 2 at 4.
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].get(), plain.get());
  EXPECT_EQ(all[3].get(), unnamed.get());
  EXPECT_EQ(all[4].get(), other.get());
}

TEST(ResourceHandler, RegistrationLoadsAtOnceOnTheCallingThread)
{
  CRecordingHandler handler;
  std::thread::id loadedOn;
  bool loadingDuringLoad = false;
  // The state and the thread are recorded inside the load, because both have changed again once
  // registration returns.
  auto resource = MakeResource([&](CTestResource& self) {
    loadedOn = std::this_thread::get_id();
    loadingDuringLoad = self.GetLoadState() == kResourceLoading && self.IsLoadingOnThisThread();
    return true;
  });
  CResourceDeps deps;
  deps.m_lEntries = {{123, "data/given.txt"}};
  deps.m_uHash = 9;
  deps.m_bNoReload = 1;
  // This entry must be gone afterwards: dependencies passed to the registration replace the
  // resource's own and are not added to them.
  resource->m_Deps.Add("data/own.txt");
  handler.RegisterResource(resource.get(), 1, "now", 5, true, &deps);

  EXPECT_EQ(resource->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(loadedOn, std::this_thread::get_id());
  EXPECT_TRUE(loadingDuringLoad);
  EXPECT_FALSE(resource->IsLoadingOnThisThread());
  EXPECT_EQ(resource->m_pOwner, &handler);
  EXPECT_EQ(resource->m_iType, 1);
  EXPECT_EQ(resource->m_sName, "now");
  EXPECT_EQ(resource->m_uLoadFlags, 5u);
  ASSERT_EQ(resource->m_Deps.m_lEntries.size(), 1u);
  EXPECT_EQ(resource->m_Deps.m_lEntries[0].m_sPath, "data/given.txt");
  EXPECT_EQ(resource->m_Deps.m_uHash, 9u);
  EXPECT_EQ(resource->m_Deps.m_bNoReload, 1);
  // An immediate load does not start the loader thread.
  EXPECT_FALSE(handler.IsLoaderRunning());
}

TEST(ResourceHandler, FailedLoadsAreReportedOnceAndNeverRetried)
{
  CRecordingHandler handler;
  auto now = MakeResource();
  // Set before registering, since the load runs inside that call.
  now->m_bResult = false;
  auto queued = MakeResource();
  queued->m_bResult = false;
  handler.RegisterResource(now.get(), 0, "now", 0, true);
  handler.RegisterResource(queued.get(), 2, "queued", 0, false);
  handler.Join();

  EXPECT_EQ(now->GetLoadState(), kResourceFailed);
  EXPECT_EQ(queued->GetLoadState(), kResourceFailed);
  // The order is certain: the first failure is reported before the second resource is even
  // registered.
  EXPECT_EQ(handler.Failures(), (std::vector<std::string>{"now/0", "queued/2"}));
  // A waiting Find hands back a failed resource as it is. The load count of 1 below shows that it
  // did not start another load.
  EXPECT_EQ(handler.Find(0, "now", 0, true).get(), now.get());
  EXPECT_EQ(now->m_iLoads.load(), 1);
  EXPECT_EQ(handler.GetQueuedCount(), 0);
}

TEST(ResourceHandler, BaseReportLogsNameAndType)
{
  // The plain handler, because the recording one overrides the report tested here.
  CResourceHandler handler;
  auto broken = MakeResource();
  broken->m_bResult = false;
  LogTailClear();
  handler.RegisterResource(broken.get(), 1, "broken", 0, true);
  EXPECT_NE(LogTail().find("Failed to load resource 'broken' of type 1"), std::string::npos);
}

TEST(ResourceHandler, RegisteringAnUnownedResourceIsFatal)
{
  CRecordingHandler handler;
  CTestResource unowned;
  EXPECT_THROW(handler.RegisterResource(&unowned, 0, "x", 0, true), CFatalErrorUnwind);
  // The refusal comes before anything is changed: no owner set, no load run and nothing listed.
  EXPECT_EQ(unowned.m_pOwner, nullptr);
  EXPECT_EQ(unowned.m_iLoads.load(), 0);
  EXPECT_EQ(handler.GetResourceCount(0), 0);
}

TEST(ResourceHandler, QueueLoadsLowestPriorityThenTypeThenRegistrationOrder)
{
  CRecordingHandler handler;
  COrder order;
  std::latch gate(1);
  // Keeps the loader inside this load until the gate opens, so that all the rows are queued before
  // the next pick.
  auto blocker = MakeResource([&](CTestResource&) {
    gate.wait();
    return true;
  });
  // Lower than any priority below, so the blocker is picked first even if the loader thread starts
  // late.
  blocker->SetPriority(-100);
  handler.RegisterResource(blocker.get(), 0, "blocker", 0, false);

  struct CRow
  {
    int m_iType;
    const char* m_pName;
    int32_t m_iPriority;
  };
  const CRow rows[] = {{1, "b1", 0}, {0, "a1", 0}, {2, "c1", 0}, {0, "a2", 0}, {1, "near", -5}, {2, "late", 10}};
  std::vector<std::shared_ptr<CTestResource>> held;
  for (const CRow& row : rows)
  {
    auto resource = MakeResource([&order](CTestResource& self) {
      order.Note(self.m_sName);
      return true;
    });
    resource->SetPriority(row.m_iPriority);
    handler.RegisterResource(resource.get(), row.m_iType, row.m_pName, 0, false);
    held.push_back(resource);
  }
  // Priorities are read again before every pick.
  held.back()->SetPriority(-10);
  // Six rows and the blocker. A resource counts as queued until its load has ended.
  EXPECT_EQ(handler.GetQueuedCount(), 7);
  EXPECT_TRUE(handler.IsLoaderRunning());

  gate.count_down();
  // Returns only after every queued resource was loaded.
  handler.Clear();
  // "late" was moved to -10 and beats "near" at -5. The rest share priority 0 and go by type, with
  // a1 before a2 as registered.
  EXPECT_EQ(order.Names(), (std::vector<std::string>{"late", "near", "a1", "a2", "b1", "c1"}));
  for (const auto& resource : held)
    EXPECT_EQ(resource->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(handler.GetQueuedCount(), 0);
  EXPECT_FALSE(handler.IsLoaderRunning());
  EXPECT_EQ(handler.GetResourceCount(0), 0);
  EXPECT_EQ(handler.Find(0, "a1", 0, false), nullptr);
  // Clear detaches the resources but does not destroy them; held still owns them.
  EXPECT_EQ(held[0]->m_pOwner, nullptr);
}

TEST(ResourceHandler, QueuedResourceDroppedBeforeItsLoadIsSkipped)
{
  CRecordingHandler handler;
  std::latch gate(1);
  auto blocker = MakeResource([&](CTestResource&) {
    gate.wait();
    return true;
  });
  // Below the default 0 of the other resource, so the loader takes the blocker first.
  blocker->SetPriority(-1);
  handler.RegisterResource(blocker.get(), 0, "blocker", 0, false);
  std::atomic<int> droppedLoads{0};
  auto dropped = MakeResource([&](CTestResource&) {
    droppedLoads.fetch_add(1);
    return true;
  });
  handler.RegisterResource(dropped.get(), 0, "dropped", 0, false);
  EXPECT_EQ(handler.GetQueuedCount(), 2);
  EXPECT_EQ(handler.GetResourceCount(0), 2);

  // Drops the last owner while the loader is held in the blocker. Queue and type list shrink at
  // once, without waiting for the loader to come by.
  dropped.reset();
  EXPECT_EQ(handler.GetQueuedCount(), 1);
  EXPECT_EQ(handler.GetResourceCount(0), 1);
  gate.count_down();
  handler.Join();
  EXPECT_EQ(droppedLoads.load(), 0);
  EXPECT_EQ(handler.GetQueuedCount(), 0);
  EXPECT_EQ(blocker->GetLoadState(), kResourceLoaded);
}

TEST(ResourceHandler, LoaderEndsWhenIdleAndStartsAgainOnDemand)
{
  CRecordingHandler handler;
  std::string threadName;
  bool onLoader = false;
  auto first = MakeResource([&](CTestResource&) {
    threadName = Sys_GetThreadName(Sys_CurrentThread());
    onLoader = handler.IsLoaderThread();
    return true;
  });
  handler.RegisterResource(first.get(), 0, "first", 0, false);
  // Waits until the loader thread has ended, so the variables written in the load can be read
  // without a lock.
  handler.Join();
  EXPECT_FALSE(handler.IsLoaderRunning());
  EXPECT_EQ(first->GetLoadState(), kResourceLoaded);
  EXPECT_EQ(threadName, "_ResourceHandle"); // Linux keeps 15 bytes of "_ResourceHandler"
  EXPECT_TRUE(onLoader);
  EXPECT_FALSE(handler.IsLoaderThread());

  // Registrations that meet the loader just as it finds its queue empty
  // must still be loaded: a lost restart would leave the wait hanging.
  for (int i = 0; i < 100; ++i)
  {
    std::string name = "r" + std::to_string(i);
    auto resource = MakeResource();
    handler.RegisterResource(resource.get(), 1, name.c_str(), 0, false);
    // With true as the last argument Find waits until the load is done. A hundred rounds give many
    // chances to meet the loader just as it is about to end.
    std::shared_ptr<CResourceBase> found = handler.Find(1, name.c_str(), 0, true);
    ASSERT_EQ(found.get(), resource.get());
    ASSERT_EQ(found->GetLoadState(), kResourceLoaded);
  }
}

TEST(ResourceHandler, LoaderThreadRunsBelowNormalPriority)
{
  CRecordingHandler handler;
  int loaderNice = 0;
  auto resource = MakeResource([&](CTestResource&) {
    // Read inside the load, because the value belongs to the thread that asks.
    loaderNice = Sys_GetCurrentThreadNice();
    return true;
  });
  handler.RegisterResource(resource.get(), 0, "x", 0, false);
  handler.Join();
  // A higher nice value means a lower priority, so the loader's must be the greater one.
  EXPECT_GT(loaderNice, Sys_GetCurrentThreadNice());
}

// A load that asks for its own resource again gets it at once, on the
// loading thread and on the loader thread alike.
TEST(ResourceHandler, ALoadAskingForItselfGetsItAtOnce)
{
  CRecordingHandler handler;
  for (bool loadNow : {true, false})
  {
    SCOPED_TRACE(loadNow ? "at once" : "queued");
    std::string name = loadNow ? "self_now" : "self_queued";
    CResourceBase* found = nullptr;
    int32_t stateSeen = -1;
    auto resource = MakeResource([&](CTestResource& self) {
      // Waiting here would block for good, because the load being waited for is the one that asks.
      // Find therefore returns the resource while it is still loading.
      std::shared_ptr<CResourceBase> again = handler.Find(0, self.m_sName.c_str(), 0, true);
      found = again.get();
      stateSeen = again ? again->GetLoadState() : -1;
      return true;
    });
    handler.RegisterResource(resource.get(), 0, name.c_str(), 0, loadNow);
    handler.Join();
    EXPECT_EQ(found, resource.get());
    EXPECT_EQ(stateSeen, kResourceLoading);
    EXPECT_EQ(resource->GetLoadState(), kResourceLoaded);
  }
}

TEST(ResourceHandler, LoaderAskingForAQueuedResourceAssertsAndGetsItUnloaded)
{
  CRecordingHandler handler;
  std::latch gate(1);
  auto blocker = MakeResource([&](CTestResource&) {
    gate.wait();
    return true;
  });
  blocker->SetPriority(-10);
  handler.RegisterResource(blocker.get(), 0, "blocker", 0, false);
  int32_t stateSeen = -1;
  bool asserted = false;
  auto asking = MakeResource([&](CTestResource&) {
    // Cleared within the load, so that the assertion searched for below can only come from the
    // Find in between.
    LogTailClear();
    // Only the loader works off the queue, so waiting on this thread for a queued resource could
    // not end. Find logs an assertion and returns the resource unloaded.
    std::shared_ptr<CResourceBase> other = handler.Find(0, "later", 0, true);
    stateSeen = other ? other->GetLoadState() : -1;
    asserted = LogTail().find("Vantro/Extras/ResourceHandler.cpp:") != std::string::npos;
    return true;
  });
  handler.RegisterResource(asking.get(), 0, "asking", 0, false);
  auto later = MakeResource();
  // Priorities -10, 0 and 5 fix the order blocker, asking, later, so "later" is still queued when
  // "asking" looks it up.
  later->SetPriority(5);
  handler.RegisterResource(later.get(), 0, "later", 0, false);
  gate.count_down();
  handler.Join();

  EXPECT_EQ(stateSeen, kResourceQueued);
  EXPECT_TRUE(asserted);
  EXPECT_EQ(later->GetLoadState(), kResourceLoaded);
}

// A resource that another thread is loading is waited for: the loader
// never receives it half loaded.
TEST(ResourceHandler, LoaderWaitsForAResourceAnotherThreadIsLoading)
{
  CRecordingHandler handler;
  // The first latch tells the test that the load has begun on the other thread, the second lets
  // that load finish.
  std::latch started(1);
  std::latch release(1);
  auto image = MakeResource([&](CTestResource&) {
    started.count_down();
    release.wait();
    return true;
  });
  std::thread other([&]() { handler.RegisterResource(image.get(), 0, "image", 0, true); });
  // The image must be registered and in its load before the level is queued, or the lookup might
  // find nothing.
  started.wait();

  std::latch asking(1);
  // Carries the state from the loader to the test. As long as it has no value, the loader has not
  // come back from Find.
  std::promise<int32_t> seen;
  std::future<int32_t> seenLater = seen.get_future();
  auto level = MakeResource([&](CTestResource&) {
    asking.count_down();
    std::shared_ptr<CResourceBase> found = handler.Find(0, "image", 0, true);
    seen.set_value(found ? found->GetLoadState() : -1);
    return true;
  });
  handler.RegisterResource(level.get(), 1, "level", 0, false);
  asking.wait();
  // While the image is still loading on the other thread the loader must
  // not come back from its lookup.
  EXPECT_EQ(seenLater.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

  // Has to come before the join, as the other thread sits in the load until it is released.
  release.count_down();
  other.join();
  EXPECT_EQ(seenLater.get(), kResourceLoaded);
  handler.Join();
  EXPECT_EQ(level->GetLoadState(), kResourceLoaded);
}

TEST(ResourceHandler, ResourceOutlivingItsHandlerIsDetached)
{
  std::shared_ptr<CTestResource> survivor = MakeResource();
  {
    CRecordingHandler handler;
    handler.RegisterResource(survivor.get(), 0, "survivor", 0, true);
    EXPECT_EQ(survivor->m_pOwner, &handler);
  }
  // The handler's end clears the owner, so a resource that lives longer holds no pointer to a
  // destroyed handler.
  EXPECT_EQ(survivor->m_pOwner, nullptr);
  EXPECT_EQ(survivor->GetLoadState(), kResourceLoaded);
  survivor.reset();
}

TEST(ResourceHandler, ReloadChangedReloadsLoadedResourcesWhoseSourcesChanged)
{
  CTestWorkingDir cwd;
  auto put = [](const char* path, int64_t time) {
    // The content stays "x" throughout; a change is seen by the modified time.
    CTestWorkingDir::Put(path, "x");
    ASSERT_TRUE(Sys_SetModifiedTime(path, time));
  };
  put("data/a.txt", 1000);
  // data/b.txt is left out here on purpose: "created source" depends on it, and its appearing
  // later must count as a change.
  put("data/c.txt", 1000);
  put("data/d.txt", 1000);

  struct CRow
  {
    const char* m_pName;
    std::vector<std::string> m_lSources;
    bool m_bNoReload;
    bool m_bFailsFirst;
    bool m_bFailsLater;
    int m_iLoadsAfter;
    int m_iReloadsAfter;
    int32_t m_iStateAfter;
  };
  // a, b and d change later, c does not. "no reload" and "failed" depend on the changed a.txt and
  // still keep one load. "breaks" loads a second time and fails, so it ends as failed and gets no
  // OnReloaded call.
  const CRow rows[] = {
    {"changed", {"data/a.txt"}, false, false, false, 2, 1, kResourceLoaded},
    {"created source", {"data/c.txt", "data/b.txt"}, false, false, false, 2, 1, kResourceLoaded},
    {"no reload", {"data/a.txt"}, true, false, false, 1, 0, kResourceLoaded},
    {"failed", {"data/a.txt"}, false, true, false, 1, 0, kResourceFailed},
    {"unchanged", {"data/c.txt"}, false, false, false, 1, 0, kResourceLoaded},
    {"breaks", {"data/d.txt"}, false, false, true, 2, 0, kResourceFailed},
  };
  CRecordingHandler handler;
  std::vector<std::shared_ptr<CTestResource>> held;
  for (const CRow& row : rows)
  {
    auto resource = MakeResource();
    resource->m_lSources = row.m_lSources;
    resource->m_Deps.m_bNoReload = row.m_bNoReload;
    resource->m_bResult = !row.m_bFailsFirst;
    handler.RegisterResource(resource.get(), 0, row.m_pName, 0, true);
    // The first load is over by now, so this sets the outcome of the reload.
    resource->m_bResult = !row.m_bFailsLater;
    held.push_back(resource);
  }
  // Nothing has changed yet, and a source that is still missing is no change either.
  EXPECT_FALSE(handler.ReloadChanged());

  put("data/a.txt", 2000);
  put("data/b.txt", 1500);
  put("data/d.txt", 3000);
  EXPECT_TRUE(handler.ReloadChanged());
  for (size_t i = 0; i < held.size(); ++i)
  {
    SCOPED_TRACE(rows[i].m_pName);
    EXPECT_EQ(held[i]->m_iLoads.load(), rows[i].m_iLoadsAfter);
    EXPECT_EQ(held[i]->m_iReloads.load(), rows[i].m_iReloadsAfter);
    EXPECT_EQ(held[i]->GetLoadState(), rows[i].m_iStateAfter);
  }
  // A reload notes the new times. Without that, the last ReloadChanged of this test would find the
  // same change again.
  EXPECT_EQ(held[0]->m_Deps.m_lEntries[0].m_iModifiedTime, 2000);
  EXPECT_EQ(held[1]->m_Deps.m_lEntries[1].m_iModifiedTime, 1500);
  EXPECT_EQ(handler.Failures(), (std::vector<std::string>{"failed/0", "breaks/0"}));
  EXPECT_FALSE(handler.ReloadChanged());
}

namespace
{
// The slow-loading switch and the simulation table, reset afterwards.
class CSlowLoading
{
public:
  explicit CSlowLoading(bool on)
  {
    // Drops a table that an earlier load may have read, so the next load looks at the file anew.
    ClearLoadTimeSimulation();
    SetSlowLoadingSimulation(on);
  }
  ~CSlowLoading()
  {
    SetSlowLoadingSimulation(false);
    ClearLoadTimeSimulation();
  }
};

// The load runs inside the registration and has no body, so the time measured is the handler's own
// work plus any simulated time. The resource is gone on return, which leaves the name free.
int64_t LoadTimeUs(CResourceHandler& handler, const char* name)
{
  auto resource = MakeResource();
  CStopwatch watch;
  watch.Start();
  handler.RegisterResource(resource.get(), 1, name, 0, true);
  return watch.ElapsedUs();
}
} // namespace

TEST(ResourceHandler, SimulatedLoadTimeStretchesNamedLoads)
{
  CTestWorkingDir cwd;
  CRecordingHandler handler;
  {
    CSlowLoading off(false);
    // The second column is in microseconds: this entry asks for 5 s, and staying under 2 s shows
    // that the switch being off makes it ineffective.
    CTestWorkingDir::Put("data/edit/loadtimes_simulation.csv", "slow,5000000\r\n");
    EXPECT_LT(LoadTimeUs(handler, "slow"), 2000000);
  }
  {
    CSlowLoading on(true);
    std::filesystem::remove("data/edit/loadtimes_simulation.csv");
    EXPECT_LT(LoadTimeUs(handler, "slow_a"), 2000000);
    // A missing table is tried again at the next load.
    CTestWorkingDir::Put("data/edit/loadtimes_simulation.csv", "slow_b,30000\r\nslow_c,notanumber\r\n");
    EXPECT_GE(LoadTimeUs(handler, "slow_b"), 30000);
    // An entry whose time is not a number adds no delay, just as a name that is not in the table.
    EXPECT_LT(LoadTimeUs(handler, "slow_c"), 2000000);
    EXPECT_LT(LoadTimeUs(handler, "unlisted"), 2000000);
  }
}
