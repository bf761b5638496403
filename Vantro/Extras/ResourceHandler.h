#pragma once
// The registry of every resource and the owner of the loader thread
// "_ResourceHandler". Code anywhere asks it for a resource by type, name and
// load flags; a kind's get-or-create routine makes and registers a missing
// one, loaded at once on the asking thread or queued for the loader thread,
// which loads queued resources one at a time, lowest priority value first,
// and ends when its queue is empty. It also reloads resources whose sources
// changed.
//
// The handler holds resources only weakly: a resource leaves it when its last
// owner lets go.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Vantro/Resource.h"
#include "Vantro/Thread.h"

class CStopwatch;

// The engine's resource types.
constexpr int kResourceTypeImage = 0;
constexpr int kResourceTypeAnimObject = 1;
constexpr int kEngineResourceTypes = 2;

class CResourceHandler : public CThread
{
public:
  CResourceHandler() = default;
  // Waits for the loader thread (every queued resource is loaded first) and
  // forgets every resource. A subclass joins in its own destructor.
  ~CResourceHandler() override;
  // The loader thread: loads queued resources until none is left.
  int32_t Run() override;
  // Makes one list per type; called under the lock at every registration.
  virtual void InitTypeLists();
  // Reports a failed load: a log line and a break into an attached debugger.
  virtual void OnLoadFailed(CResourceBase* resource, int type);

  // The first registered resource of that type, name (byte for byte; null
  // matches only "") and flags, or null. With wait, an unfinished resource
  // is waited for, except by the thread that is loading it, which gets it at
  // once; the loader thread cannot wait for its own queue, so a queued one
  // there is an assertion and comes back unloaded.
  std::shared_ptr<CResourceBase> Find(int type, const char* name, uint32_t flags, bool wait);
  // Registers a resource that a shared pointer already owns (anything else
  // is fatal), then loads it at once on this thread or queues it. Given
  // dependencies replace the resource's own.
  void RegisterResource(CResourceBase* resource, int type, const char* name, uint32_t flags, bool loadNow,
                        const CResourceDeps* deps = nullptr);
  // Reloads every loaded resource one of whose sources changed time, under
  // the lock; failed and no-reload resources are left alone. True when any
  // was reloaded, successfully or not.
  bool ReloadChanged();
  // Waits for the loader thread, then forgets every resource. Resources owned
  // elsewhere live on, detached from the handler.
  void Clear();
  // Entries of that type, those of destroyed resources not yet removed
  // included; 0 for a type beyond the lists.
  int GetResourceCount(int type);
  // A shared pointer per entry of every type, in type order; null where the
  // resource is gone.
  void GetAllResources(std::vector<std::shared_ptr<CResourceBase>>& out);
  // Removes the resource's entry; called by its destructor.
  void Unregister(CResourceBase* resource);
  // The loader's step: loads the queued resource with the smallest priority
  // value. False, ending the loader, when none is queued.
  bool LoadNextQueued();

  bool IsLoaderThread() const { return std::this_thread::get_id() == m_LoaderThread.load(); }
  int32_t GetQueuedCount() const { return m_iQueuedCount.load(); }
  bool IsLoaderRunning() const { return m_iLoaderRunning.load() != 0; }
  std::recursive_mutex& GetLock() { return m_Lock; }

protected:
  struct CEntry
  {
    std::weak_ptr<CResourceBase> m_wpResource;
    // Identifies the entry while the resource is being destroyed.
    CResourceBase* m_pResource = nullptr;
  };

  std::vector<std::vector<CEntry>> m_lTypeLists;
  std::recursive_mutex m_Lock;
  // 1 from the start of a loader thread until it decides to end.
  std::atomic<int32_t> m_iLoaderRunning{0};
  std::atomic<int32_t> m_iQueuedCount{0};

private:
  // The running loader thread's id; none while no loader runs.
  std::atomic<std::thread::id> m_LoaderThread{};
};

// The slow-loading switch: while on, loads named in the simulation table
// "data/edit/loadtimes_simulation.csv" are stretched to the time it gives.
void SetSlowLoadingSimulation(bool on);
bool IsSlowLoadingSimulation();
// Forgets the simulation table; the next simulated load reads it again.
void ClearLoadTimeSimulation();
// Sleeps until the load measured by the stopwatch has taken at least the
// microseconds the table gives for the name; the type plays no part.
void SimulateLoadTime(int type, const char* name, const CStopwatch& loadWatch);
