#include "Vantro/Extras/ResourceHandler.h"

#include <string>

#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/StringTable.h"
#include "Vantro/Utils.h"

namespace
{
constexpr const char kLoadTimesPath[] = "data/edit/loadtimes_simulation.csv";

std::atomic<bool> s_bSlowLoading{false};
// Loads on the loader thread and on the main thread both look times up.
std::mutex s_LoadTimesLock;
CStringTable s_LoadTimes;
} // namespace

CResourceHandler::~CResourceHandler() { Clear(); }

int32_t CResourceHandler::Run()
{
  m_LoaderThread.store(std::this_thread::get_id());
  while (LoadNextQueued())
  {
  }
  m_LoaderThread.store(std::thread::id());
  return 0;
}

void CResourceHandler::InitTypeLists() { m_lTypeLists.resize(kEngineResourceTypes); }

void CResourceHandler::OnLoadFailed(CResourceBase* resource, int type)
{
  LogPrintF("Failed to load resource '%s' of type %i", true, resource ? resource->m_sName.c_str() : "", type);
  BreakIfDebugging();
}

std::shared_ptr<CResourceBase> CResourceHandler::Find(int type, const char* name, uint32_t flags, bool wait)
{
  const char* wanted = name ? name : "";
  std::shared_ptr<CResourceBase> found;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    if (type < 0 || type >= static_cast<int>(m_lTypeLists.size()))
      return nullptr;
    // Names and flags are compared through the entry's address: they are
    // written only at registration, under this lock, and a resource being
    // destroyed keeps its base until it has left the list, which it cannot do
    // while the lock is held. Only the match is turned into an owner, so no
    // release inside the walk can change the list under it.
    for (const CEntry& entry : m_lTypeLists[type])
    {
      const CResourceBase* resource = entry.m_pResource;
      if (resource->m_uLoadFlags != flags || resource->m_sName != wanted)
        continue;
      found = entry.m_wpResource.lock();
      if (found)
        break;
    }
  }
  if (!found || !wait)
    return found;

  int32_t state = found->GetLoadState();
  if (state == kResourceLoaded || state == kResourceFailed)
    return found;
  // Asked for again from inside its own load.
  if (found->IsLoadingOnThisThread())
    return found;
  if (state == kResourceQueued && IsLoaderThread())
  {
    // The loader cannot wait for its own queue; it loads this one later.
    ReportAssert(__FILE__, __LINE__);
    return found;
  }
  found->WaitUntilLoaded();
  return found;
}

void CResourceHandler::RegisterResource(CResourceBase* resource, int type, const char* name, uint32_t flags, bool loadNow,
                                        const CResourceDeps* deps)
{
  std::weak_ptr<CResourceBase> self = resource ? resource->weak_from_this() : std::weak_ptr<CResourceBase>();
  if (self.expired())
  {
    FatalError(__FILE__, __LINE__, "A resource must be owned by a shared pointer before it is registered");
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    InitTypeLists();
    if (type < 0 || type >= static_cast<int>(m_lTypeLists.size()))
    {
      FatalAssert(__FILE__, __LINE__);
      return;
    }
    // Registered once: a second entry would outlive the resource.
    if (resource->m_pOwner)
    {
      ReportAssert(__FILE__, __LINE__);
      return;
    }
    resource->m_iLoadState.store(kResourceNew);
    resource->m_iType = type;
    resource->m_pOwner = this;
    resource->m_sName = name ? name : "";
    resource->m_uLoadFlags = flags;
    if (deps)
      resource->m_Deps = *deps;
    m_lTypeLists[type].push_back(CEntry{self, resource});

    if (!loadNow)
    {
      // Queued within the same hold of the lock: a resource in state new is
      // always about to be loaded at once, so a waiter may wait for it.
      resource->m_iLoadState.store(kResourceQueued);
      m_iQueuedCount.fetch_add(1);
      if (m_iLoaderRunning.load() == 0)
      {
        m_iLoaderRunning.store(1);
        Start("_ResourceHandler", kThreadPriorityBelowNormal, kThreadFlagCom);
      }
      return;
    }
  }
  if (!resource->LoadNow())
    OnLoadFailed(resource, type);
}

bool CResourceHandler::LoadNextQueued()
{
  std::weak_ptr<CResourceBase> picked;
  int pickedType = -1;
  {
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    const CResourceBase* best = nullptr;
    int32_t bestPriority = 0;
    for (size_t type = 0; type < m_lTypeLists.size(); ++type)
    {
      for (const CEntry& entry : m_lTypeLists[type])
      {
        const CResourceBase* resource = entry.m_pResource;
        if (entry.m_wpResource.expired() || resource->GetLoadState() != kResourceQueued)
          continue;
        int32_t priority = resource->GetPriority();
        if (!best || priority < bestPriority)
        {
          best = resource;
          bestPriority = priority;
          picked = entry.m_wpResource;
          pickedType = static_cast<int>(type);
        }
      }
    }
    if (!best)
    {
      // Cleared under the lock, so a registration from now on starts a new loader.
      m_iLoaderRunning.store(0);
      return false;
    }
  }
  // A resource dropped since the pick has lowered the queued count itself.
  if (std::shared_ptr<CResourceBase> resource = picked.lock())
  {
    if (!resource->LoadNow())
      OnLoadFailed(resource.get(), pickedType);
    m_iQueuedCount.fetch_sub(1);
  }
  return true;
}

void CResourceHandler::Unregister(CResourceBase* resource)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  int type = resource->m_iType;
  if (type < 0 || type >= static_cast<int>(m_lTypeLists.size()))
    return;
  std::vector<CEntry>& list = m_lTypeLists[type];
  for (size_t i = 0; i < list.size(); ++i)
  {
    if (list[i].m_pResource != resource)
      continue;
    if (resource->GetLoadState() == kResourceQueued)
      m_iQueuedCount.fetch_sub(1);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

bool CResourceHandler::ReloadChanged()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  bool reloaded = false;
  for (size_t type = 0; type < m_lTypeLists.size(); ++type)
  {
    // From the last entry to the first: loads may append entries, and a
    // resource dropped meanwhile only moves entries that were already visited.
    for (size_t i = m_lTypeLists[type].size(); i-- > 0;)
    {
      if (type >= m_lTypeLists.size())
        break;
      if (i >= m_lTypeLists[type].size())
        continue;
      std::shared_ptr<CResourceBase> resource = m_lTypeLists[type][i].m_wpResource.lock();
      if (!resource || resource->GetLoadState() != kResourceLoaded || resource->m_Deps.m_bNoReload)
        continue;
      bool changed = false;
      for (CResourceDeps::CEntry& dependency : resource->m_Deps.m_lEntries)
      {
        std::string path = dependency.m_sPath;
        int32_t nanoseconds = 0;
        int64_t time = GetFileModifiedTime(StrToLower(path).c_str(), &nanoseconds);
        if (time != dependency.m_iModifiedTime || nanoseconds != dependency.m_iModifiedNanoseconds)
        {
          dependency.m_iModifiedTime = time;
          dependency.m_iModifiedNanoseconds = nanoseconds;
          changed = true;
        }
      }
      if (!changed)
        continue;
      reloaded = true;
      if (resource->LoadNow())
        resource->OnReloaded();
      else
        OnLoadFailed(resource.get(), static_cast<int>(type));
    }
  }
  return reloaded;
}

void CResourceHandler::Clear()
{
  Join();
  std::vector<std::vector<CEntry>> dropped;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  dropped.swap(m_lTypeLists);
  // Resources that live on forget the handler, so their destruction never
  // reaches a handler that has gone meanwhile.
  for (const std::vector<CEntry>& list : dropped)
  {
    for (const CEntry& entry : list)
    {
      if (std::shared_ptr<CResourceBase> resource = entry.m_wpResource.lock())
        resource->m_pOwner = nullptr;
    }
  }
}

int CResourceHandler::GetResourceCount(int type)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  if (type < 0 || type >= static_cast<int>(m_lTypeLists.size()))
    return 0;
  return static_cast<int>(m_lTypeLists[type].size());
}

void CResourceHandler::GetAllResources(std::vector<std::shared_ptr<CResourceBase>>& out)
{
  // Released before the lock: a last release unregisters its resource.
  out.clear();
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  size_t total = 0;
  for (const std::vector<CEntry>& list : m_lTypeLists)
    total += list.size();
  out.resize(total);
  size_t next = 0;
  for (const std::vector<CEntry>& list : m_lTypeLists)
  {
    for (const CEntry& entry : list)
      out[next++] = entry.m_wpResource.lock();
  }
}

void SetSlowLoadingSimulation(bool on) { s_bSlowLoading.store(on); }

bool IsSlowLoadingSimulation() { return s_bSlowLoading.load(); }

void ClearLoadTimeSimulation()
{
  std::lock_guard<std::mutex> lock(s_LoadTimesLock);
  s_LoadTimes.Clear();
}

void SimulateLoadTime(int /*type*/, const char* name, const CStopwatch& loadWatch)
{
  if (!IsSlowLoadingSimulation())
    return;
  int64_t targetUs = 0;
  {
    std::lock_guard<std::mutex> lock(s_LoadTimesLock);
    // A missing or empty table is tried again at the next load.
    if (s_LoadTimes.m_lEntries.empty())
      s_LoadTimes.Load(kLoadTimesPath, ',');
    int index = s_LoadTimes.FindIndex(name ? name : "");
    if (index < 0)
      return;
    targetUs = StrToInt(s_LoadTimes.m_lEntries[static_cast<size_t>(index)].m_sValue);
  }
  for (int64_t elapsedUs = loadWatch.ElapsedUs(); elapsedUs < targetUs; elapsedUs = loadWatch.ElapsedUs())
    SleepUntil(loadWatch.m_iStart + targetUs * 1000);
}
