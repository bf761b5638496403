// The memory manager: pools with sizes and usage over the program's hooks.
#include <cstdlib>

#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngineState.h"

namespace AkInternal
{
namespace
{
void* RawAlloc(size_t size)
{
  const AkMemSettings& s = Engine().m_MemSettings;
  return s.pfAllocHook ? s.pfAllocHook(size) : malloc(size);
}

// Large blocks come from whole pages when the program gives page hooks.
CBlockHeader* AllocBlock(size_t bytes)
{
  const AkMemSettings& s = Engine().m_MemSettings;
  // Both page hooks are required, as a block taken with one could not be given back without the
  // other. Otherwise even a large block takes the ordinary path.
  if (bytes >= kLargeBlockSize && s.pfVirtualAllocHook && s.pfVirtualFreeHook)
  {
    void* pages = s.pfVirtualAllocHook(nullptr, bytes, AK_MEM_RESERVE | AK_MEM_COMMIT, AK_PAGE_READWRITE);
    if (!pages)
      return nullptr;
    CBlockHeader* block = static_cast<CBlockHeader*>(pages);
    // The mark records which path made the block, and ReleaseBlock picks the matching free by it.
    block->m_uMagic = kPageBlockMagic;
    return block;
  }
  CBlockHeader* block = static_cast<CBlockHeader*>(RawAlloc(bytes));
  if (block)
    block->m_uMagic = kBlockMagic;
  return block;
}

// The settings must be the ones the block was allocated under. They come as a parameter so that
// the destructor can pass its own member.
void ReleaseBlock(const AkMemSettings& settings, CBlockHeader* block)
{
  if (block->m_uMagic == kPageBlockMagic)
    settings.pfVirtualFreeHook(block, 0, AK_MEM_RELEASE);
  else if (settings.pfFreeHook)
    settings.pfFreeHook(block);
  else
    free(block);
}

// Null when the manager is off, the id is out of range or the slot is empty. The pointer goes into
// m_lPools, so it does not survive a pool being added.
CPool* LivePool(AkMemPoolId pool)
{
  CEngine& e = Engine();
  if (!e.m_bMemory || pool < 0 || pool >= static_cast<AkMemPoolId>(e.m_lPools.size()))
    return nullptr;
  CPool& p = e.m_lPools[static_cast<size_t>(pool)];
  return p.m_bLive ? &p : nullptr;
}
} // namespace

// Blocks still held at exit go back, so leak checks see only real leaks.
CEngine::~CEngine()
{
  // A run that ends without Term: the mixer must not outlive what it mixes.
  if (m_Mixer.joinable())
  {
    m_Mixer.request_stop();
    m_Mixer.join();
  }
  for (CPool& pool : m_lPools)
  {
    for (CBlockHeader* block : pool.m_lBlocks)
      ReleaseBlock(m_MemSettings, block);
  }
}

CEngine& Engine()
{
  // Built on first use, which C++ makes safe when several threads arrive at once.
  static CEngine s_Engine;
  return s_Engine;
}

bool Failing(AkFailPoint point) { return Engine().m_eFailPoint == point; }

// Meant to be called after the lock is released. The callback gets a copy of the info, as the list
// itself is const.
void RunCallbacks(const CCallbacks& callbacks)
{
  for (const CPendingCallback& pending : callbacks)
  {
    AkEventCallbackInfo info = pending.m_Info;
    pending.m_pCallback(AK_EndOfEvent, &info);
  }
}

CGameObject* FindObject(AkGameObjectID id)
{
  auto& objects = Engine().m_lObjects;
  auto found = objects.find(id);
  return found == objects.end() ? nullptr : &found->second;
}

// A pool's id is its index, so slots are reused and never shifted. With pools 0, 1 and 2,
// destroying 1 makes the next pool 1 again while 2 keeps its id.
AkMemPoolId CreatePoolLocked(AkUInt32 size)
{
  CEngine& e = Engine();
  if (!e.m_bMemory || size == 0)
    return AK_INVALID_POOL_ID;
  for (size_t i = 0; i < e.m_lPools.size(); ++i)
  {
    if (!e.m_lPools[i].m_bLive)
    {
      e.m_lPools[i] = CPool();
      e.m_lPools[i].m_bLive = true;
      e.m_lPools[i].m_uSize = size;
      return static_cast<AkMemPoolId>(i);
    }
  }
  // Reached only when every slot is live, so the slot count is the pool count here.
  if (e.m_lPools.size() >= e.m_uMaxPools)
    return AK_INVALID_POOL_ID;
  CPool pool;
  pool.m_bLive = true;
  pool.m_uSize = size;
  e.m_lPools.push_back(std::move(pool));
  return static_cast<AkMemPoolId>(e.m_lPools.size() - 1);
}

// What was not freed goes with its pool.
void DestroyPoolLocked(AkMemPoolId id)
{
  CPool* pool = LivePool(id);
  if (!pool)
    return;
  for (CBlockHeader* block : pool->m_lBlocks)
    ReleaseBlock(Engine().m_MemSettings, block);
  *pool = CPool();
}

void* MallocLocked(AkMemPoolId id, size_t size)
{
  CPool* pool = LivePool(id);
  // Comparing with what is left cannot overflow, whereas used plus size could. With 900 of 1000
  // bytes used, a request for 200 exceeds the 100 left and gives null.
  if (!pool || size > pool->m_uSize - pool->m_uUsed)
    return nullptr;
  CBlockHeader* block = AllocBlock(sizeof(CBlockHeader) + size);
  if (!block)
    return nullptr;
  block->m_iPool = id;
  // Only the requested size counts as used; the header in front is not charged to the pool.
  block->m_uSize = size;
  pool->m_lBlocks.insert(block);
  pool->m_uUsed += static_cast<AkUInt32>(size);
  ++pool->m_uAllocs;
  // The caller gets the address just behind the header, and Free steps back by one header to find
  // it.
  return block + 1;
}
} // namespace AkInternal

using namespace AkInternal;

namespace AK
{
void SetFailPoint(AkFailPoint point)
{
  CLock lock(Engine().m_Lock);
  Engine().m_eFailPoint = point;
}

AKRESULT MemoryMgr::Init(const AkMemSettings* settings)
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (e.m_bMemory)
    return AK_AlreadyInitialized;
  if (!settings || settings->uMaxNumPools == 0)
    return AK_InvalidParameter;
  if (Failing(AkFailPoint::MemoryMgrInit))
    return AK_Fail;
  e.m_bMemory = true;
  e.m_uMaxPools = settings->uMaxNumPools;
  e.m_lPools.clear();
  // The whole settings are copied, so the caller's structure need not outlive this call.
  e.m_MemSettings = *settings;
  return AK_Success;
}

bool MemoryMgr::IsInitialized()
{
  CLock lock(Engine().m_Lock);
  return Engine().m_bMemory;
}

void MemoryMgr::Term()
{
  CEngine& e = Engine();
  CLock lock(e.m_Lock);
  if (!e.m_bMemory)
    return;
  // Both of these must be ended first; a refused call leaves the manager and its pools as they
  // were.
  if (e.m_bSound || e.m_bStreamMgr)
  {
    LogPrintF("AK::MemoryMgr::Term refused: the sound engine or the stream manager still runs", true);
    return;
  }
  for (size_t i = 0; i < e.m_lPools.size(); ++i)
    DestroyPoolLocked(static_cast<AkMemPoolId>(i));
  e.m_lPools.clear();
  e.m_bMemory = false;
  // The hooks are dropped last, because destroying the pools still needs them.
  e.m_MemSettings = AkMemSettings();
}

AkMemPoolId MemoryMgr::CreatePool(void* memory, AkUInt32 size, AkUInt32, AkUInt32)
{
  CLock lock(Engine().m_Lock);
  // Pools on memory the caller provides are not offered.
  if (memory)
    return AK_INVALID_POOL_ID;
  return CreatePoolLocked(size);
}

AKRESULT MemoryMgr::DestroyPool(AkMemPoolId pool)
{
  CLock lock(Engine().m_Lock);
  if (!LivePool(pool))
    return AK_InvalidParameter;
  // The default pools and the stream pool are in use by the engine itself and cannot be destroyed
  // from outside.
  if (pool == g_DefaultPoolId || pool == g_LEngineDefaultPoolId || pool == Engine().m_iStreamPool)
    return AK_Fail;
  DestroyPoolLocked(pool);
  return AK_Success;
}

AkUInt32 MemoryMgr::GetNumPools()
{
  CLock lock(Engine().m_Lock);
  AkUInt32 count = 0;
  for (const CPool& pool : Engine().m_lPools)
    count += pool.m_bLive ? 1 : 0;
  return count;
}

void* MemoryMgr::Malloc(AkMemPoolId pool, size_t size)
{
  CLock lock(Engine().m_Lock);
  return MallocLocked(pool, size);
}

AKRESULT MemoryMgr::Free(AkMemPoolId id, void* address)
{
  CLock lock(Engine().m_Lock);
  // Tested before the pool, so freeing null succeeds even with an invalid pool id.
  if (!address)
    return AK_Success;
  CPool* pool = LivePool(id);
  if (!pool)
    return AK_InvalidParameter;
  CBlockHeader* block = static_cast<CBlockHeader*>(address) - 1;
  // Only blocks this pool handed out are touched.
  if (pool->m_lBlocks.count(block) == 0)
    return AK_Fail;
  // Once it leaves the set, a second Free of the same address fails instead of releasing it again.
  // The size is read before the block goes.
  pool->m_lBlocks.erase(block);
  pool->m_uUsed -= static_cast<AkUInt32>(block->m_uSize);
  ++pool->m_uFrees;
  ReleaseBlock(Engine().m_MemSettings, block);
  return AK_Success;
}

// On failure the output is left untouched. Blocks still held are uAllocs minus uFrees.
AKRESULT MemoryMgr::GetPoolStats(AkMemPoolId id, PoolStats& out)
{
  CLock lock(Engine().m_Lock);
  CPool* pool = LivePool(id);
  if (!pool)
    return AK_InvalidParameter;
  out.uReserved = pool->m_uSize;
  out.uUsed = pool->m_uUsed;
  out.uAllocs = pool->m_uAllocs;
  out.uFrees = pool->m_uFrees;
  return AK_Success;
}
} // namespace AK
