#include "Kestrune_LuaState.h"

#include <lua.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Kestrune_Level.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/Clock.h"
#include "Vantro/System.h"

namespace
{
struct CUserPointerEntry
{
  void* m_pPointer = nullptr;
  lua_State* m_pMain = nullptr;
};

// Keyed by state: a level may be set up on the loader thread while the main
// thread runs another level's scripts.
std::mutex& UserPointerLock()
{
  static std::mutex s_Lock;
  return s_Lock;
}
std::unordered_map<lua_State*, CUserPointerEntry>& UserPointers()
{
  static std::unordered_map<lua_State*, CUserPointerEntry> s_Map;
  return s_Map;
}

// What Lua puts ahead of a string's or a userdata's bytes, and more.
constexpr size_t kObjectHeadroom = 64;

// Each block carries the memory slot it is charged to, ahead of what Lua sees.
struct alignas(std::max_align_t) CBlockHead
{
  uint32_t m_uSlot;
};

void* Allocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
  CLevel* level = static_cast<CLevel*>(userData);
  CLuaState& scripts = level->m_Scripts;
  CBlockHead* head = block ? static_cast<CBlockHead*>(block) - 1 : nullptr;
  const size_t held = block ? oldSize : 0;
  const uint32_t owner = head ? head->m_uSlot : 0;
  auto release = [&scripts](uint32_t slot, size_t bytes) {
    scripts.m_uAllocated -= bytes;
    if (slot < scripts.m_lSlotBytes.size())
      scripts.m_lSlotBytes[slot] -= bytes;
  };
  if (newSize == 0)
  {
    free(head);
    release(owner, held);
    return nullptr;
  }
  // No string (nor the buffer one is built in) may pass the text bound:
  // comparing, joining or copying one is a single step of the machine.
  if (!block && ((oldSize == LUA_TSTRING && newSize > kLuaMaxTextBytes + kObjectHeadroom) ||
                 (oldSize == LUA_TUSERDATA && newSize > 2 * kLuaMaxTextBytes + kObjectHeadroom)))
    return nullptr;
  uint32_t slot = owner;
  if (newSize > held)
  {
    // A block that grows is charged to the script that makes it grow.
    slot = scripts.m_uRunningSlot < scripts.m_lSlotBytes.size() ? scripts.m_uRunningSlot : 0;
    // A script that eats memory gets Lua's memory error, not the process's end.
    if (scripts.m_uAllocated - held + newSize > scripts.m_uMemoryLimit)
      return nullptr;
    const size_t slotHeld = scripts.SlotBytes(slot) - (slot == owner ? held : 0);
    if (slot != 0 && slotHeld + newSize > scripts.ScriptMemoryLimit())
    {
      scripts.m_lSlotOver[slot] = 1;
      return nullptr;
    }
  }
  CBlockHead* grown = static_cast<CBlockHead*>(realloc(head, newSize + sizeof(CBlockHead)));
  if (!grown)
    return nullptr;
  release(owner, held);
  scripts.m_uAllocated += newSize;
  if (slot < scripts.m_lSlotBytes.size())
  {
    scripts.m_lSlotBytes[slot] += newSize;
    // Lua's collection after a refusal made room after all.
    scripts.m_lSlotOver[slot] = 0;
  }
  grown->m_uSlot = slot;
  return grown + 1;
}

struct CWholeText
{
  const char* m_pText;
  size_t m_uLength;
};

const char* ReadWhole(lua_State*, void* data, size_t* size)
{
  CWholeText* text = static_cast<CWholeText*>(data);
  *size = text->m_uLength;
  text->m_uLength = 0;
  return *size ? text->m_pText : nullptr;
}

// The hook runs every kHookInstructions instructions of any thread (the
// coroutines a script makes inherit it) and charges them to the run that is
// going on, so that bouncing between coroutines cannot dodge the limit.
// A thread's count runs on across its starts and resumes (setting the hook
// again costs each start more than it saves): a run may be charged up to
// kHookInstructions that an earlier one ran.
constexpr int kHookInstructions = 1000;
// A stretch of instructions that took longer than this holds slow steps
// (long strings compared, a large table sorted): the clock is then read
// after every instruction until the stretches are quick again.
constexpr int64_t kSlowStretchNs = 500000;
thread_local int64_t t_iRunInstructions = 0;
// Monotonic nanoseconds: the run's start and the hook's last call.
thread_local int64_t t_iRunStartNs = 0;
thread_local int64_t t_iLastHookNs = 0;
// The run passed its limit: it ends at every chance it gets.
thread_local bool t_bRunStopped = false;
thread_local int32_t t_iRunDepth = 0;
thread_local lua_State* t_pCaller = nullptr;
// The object whose input or set-up is running, for the reports.
thread_local int32_t t_iRunObject = -1;
thread_local bool t_bDepthReported = false;

CLuaState* ScriptsOf(lua_State* state)
{
  void* level = nullptr;
  return lua_getallocf(state, &level) == &Allocate && level ? &static_cast<CLevel*>(level)->m_Scripts : nullptr;
}

// The running script holds more than its share and may not go on.
bool IsHoldingTooMuch(lua_State* state)
{
  const CLuaState* scripts = ScriptsOf(state);
  return scripts && scripts->IsSlotOver(scripts->m_uRunningSlot);
}

// The run's start is marked on the coarse clock, which lags by about a tick:
// the limit waits that long more (a few ticks, at least 20 ms) so that it
// never ends a run early; a run may run on up to that much past it.
int64_t CoarseSlackNs()
{
  static const int64_t s_iSlack = std::max<int64_t>(20000000, 4 * Sys_MonotonicCoarseTickNs());
  return s_iSlack;
}

bool HasPassedClock(int64_t nowNs)
{
  return nowNs - t_iRunStartNs >= int64_t(kLuaRunMilliseconds) * 1000000 + CoarseSlackNs();
}

// The count and the clock, asked by the charges.
bool HasPassedLimit()
{
  if (t_bRunStopped || t_iRunDepth == 0)
    return t_bRunStopped;
  if (t_iRunInstructions >= kLuaInstructionLimit || HasPassedClock(Sys_MonotonicNs()))
    t_bRunStopped = true;
  return t_bRunStopped;
}

bool IsRunStopped(lua_State* state) { return t_bRunStopped || IsHoldingTooMuch(state); }

// Without a position: the report names the input or the chunk. Both texts
// are kept in the state from its opening, so raising them needs no memory.
[[noreturn]] void RaiseStopped(lua_State* state)
{
  // Whatever catches this error on its way out (a loader's reader, a
  // message handler) meets it again at the very next instruction.
  if (lua_gethookcount(state) != 1)
    lua_sethook(state, lua_gethook(state), lua_gethookmask(state), 1);
  lua_pushstring(state, t_bRunStopped ? kLuaRanTooLong : kLuaHeldTooMuch);
  lua_error(state);
  abort();
}

void StopIfOver(lua_State* state)
{
  if (IsRunStopped(state))
    RaiseStopped(state);
}

void StopIfPastLimit(lua_State* state)
{
  if (HasPassedLimit() || IsHoldingTooMuch(state))
    RaiseStopped(state);
}

void InstructionLimitHook(lua_State* state, lua_Debug*)
{
  const int count = lua_gethookcount(state);
  t_iRunInstructions += count;
  if (t_iRunDepth == 0)
    return;
  const int64_t now = Sys_MonotonicNs();
  if (!t_bRunStopped && (t_iRunInstructions >= kLuaInstructionLimit || HasPassedClock(now)))
    t_bRunStopped = true;
  if (t_bRunStopped || IsHoldingTooMuch(state))
    RaiseStopped(state);
  const bool slow = now - t_iLastHookNs > kSlowStretchNs;
  t_iLastHookNs = now;
  const int next = slow ? 1 : std::min(count * 2, kHookInstructions);
  if (next != count)
    lua_sethook(state, &InstructionLimitHook, LUA_MASKCOUNT, next);
}

// Lua's own error for calls nested past its C stack. Caught by a script
// (pcall, a coroutine), it would end a row of nested inputs unseen.
bool IsNestingError(lua_State* state, int status)
{
  if (status != LUA_ERRRUN || lua_type(state, -1) != LUA_TSTRING)
    return false;
  static const char kOverflow[] = "C stack overflow";
  size_t length = 0;
  const char* message = lua_tolstring(state, -1, &length);
  const size_t tail = sizeof(kOverflow) - 1;
  return length >= tail && memcmp(message + length - tail, kOverflow, tail) == 0;
}

// Once a run, whoever catches it.
void NoteNestingError(lua_State* state, int status)
{
  if (t_bDepthReported || t_iRunDepth == 0 || !IsNestingError(state, status))
    return;
  t_bDepthReported = true;
  LogPrintF("WARNING: Script %i: calls nested deeper than Lua allows (%i script inputs deep); the script caught the "
            "error and went on",
            true, t_iRunObject, t_iRunDepth);
}

// pcall and xpcall as the base library has them, except that a stopped run
// goes on unwinding through them.
int FinishProtected(lua_State* state, bool succeeded)
{
  StopIfOver(state);
  if (!lua_checkstack(state, 1))
  {
    lua_settop(state, 0);
    lua_pushboolean(state, 0);
    lua_pushstring(state, "stack overflow");
    return 2;
  }
  lua_pushboolean(state, succeeded);
  lua_replace(state, 1);
  return lua_gettop(state);
}

// Inside a coroutine an error comes back here, not to the call's return.
int ContinueProtected(lua_State* state)
{
  const int status = lua_getctx(state, nullptr);
  if (status != LUA_YIELD)
    NoteNestingError(state, status);
  return FinishProtected(state, status == LUA_YIELD);
}

int ProtectedCall(lua_State* state)
{
  luaL_checkany(state, 1);
  lua_pushnil(state);
  lua_insert(state, 1);
  const int status = lua_pcallk(state, lua_gettop(state) - 2, LUA_MULTRET, 0, 0, &ContinueProtected);
  NoteNestingError(state, status);
  return FinishProtected(state, status == LUA_OK);
}

// The script's message handler, in the upvalue. After an error from the
// hook Lua runs the handler with hooks off, where a loop would never end:
// a stopped run's error goes up as it is, without it.
int HandleMessage(lua_State* state)
{
  if (IsRunStopped(state))
    return 1;
  lua_pushvalue(state, lua_upvalueindex(1));
  lua_insert(state, 1);
  lua_call(state, lua_gettop(state) - 1, 1);
  return 1;
}

int ProtectedCallWithHandler(lua_State* state)
{
  const int count = lua_gettop(state);
  luaL_argcheck(state, count >= 2, 2, "value expected");
  lua_pushvalue(state, 1);
  lua_copy(state, 2, 1);
  lua_replace(state, 2);
  lua_pushvalue(state, 1);
  lua_pushcclosure(state, &HandleMessage, 1);
  lua_replace(state, 1);
  const int status = lua_pcallk(state, count - 2, LUA_MULTRET, 1, 0, &ContinueProtected);
  NoteNestingError(state, status);
  return FinishProtected(state, status == LUA_OK);
}

// The library function in the first upvalue, called in this one's place.
lua_CFunction Wrapped(lua_State* state) { return lua_tocfunction(state, lua_upvalueindex(1)); }

// coroutine.resume catches the coroutine's errors: a stopped run's as well.
int ResumeCoroutine(lua_State* state)
{
  const int results = Wrapped(state)(state);
  StopIfOver(state);
  if (results == 2 && !lua_toboolean(state, -2))
    NoteNestingError(state, LUA_ERRRUN);
  return results;
}

// Lua 5.2 runs finalisers with hooks off and at the state's closing, when
// the level they could reach is being taken apart: scripts may set none.
int SetMetatable(lua_State* state)
{
  if (lua_type(state, 2) == LUA_TTABLE)
  {
    lua_pushliteral(state, "__gc");
    lua_rawget(state, 2);
    const bool finaliser = !lua_isnil(state, -1);
    lua_pop(state, 1);
    if (finaliser)
      return luaL_error(state, "scripts may not set finalisers (__gc)");
  }
  return Wrapped(state)(state);
}

// Only the options that leave the collector as it is: a stopped collector
// or a changed pace would let one script's garbage fill its level's memory.
int CollectGarbage(lua_State* state)
{
  const char* option = luaL_optstring(state, 1, "collect");
  for (const char* allowed : {"collect", "count", "step", "isrunning"})
  {
    if (strcmp(option, allowed) == 0)
      return Wrapped(state)(state);
  }
  return luaL_error(state, "collectgarbage(\"%s\") is not allowed in scripts", option);
}

void WrapFunction(lua_State* state, int table, const char* name, lua_CFunction wrapper)
{
  table = lua_absindex(state, table);
  lua_getfield(state, table, name);
  lua_pushcclosure(state, wrapper, 1);
  lua_setfield(state, table, name);
}

struct CCallerScope
{
  explicit CCallerScope(lua_State* state) : m_pPrevious(t_pCaller) { t_pCaller = state; }
  ~CCallerScope() { t_pCaller = m_pPrevious; }
  lua_State* m_pPrevious;
};

// The door of every game function: errors and yields unwind through it.
int EnterGameFunction(lua_State* state)
{
  const lua_CFunction function = Wrapped(state);
  CCallerScope scope(state);
  return function(state);
}

// "load" (and its old name "loadstring") with every chunk read as text:
// precompiled chunks can crash the virtual machine.
int LoadTextOnly(lua_State* state)
{
  if (lua_gettop(state) < 3)
    lua_settop(state, 3);
  lua_pushliteral(state, "t");
  lua_replace(state, 3);
  lua_pushvalue(state, lua_upvalueindex(1));
  lua_insert(state, 1);
  lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
  // A reader function's errors become load's result, the stop as well.
  StopIfOver(state);
  if (lua_gettop(state) == 2 && lua_isnil(state, 1))
    NoteNestingError(state, LUA_ERRRUN);
  return lua_gettop(state);
}

void OpenLibrary(lua_State* state, const char* name, lua_CFunction open)
{
  luaL_requiref(state, name, open, 1);
  lua_pop(state, 1);
}

void ClearGlobal(lua_State* state, const char* name)
{
  lua_pushnil(state);
  lua_setglobal(state, name);
}

// Base, coroutine, table, string, bit32 and math; of debug only its
// traceback. No files, no system, no modules.
void OpenSafeLibraries(lua_State* state)
{
  OpenLibrary(state, "_G", luaopen_base);
  OpenLibrary(state, LUA_COLIBNAME, luaopen_coroutine);
  OpenLibrary(state, LUA_TABLIBNAME, luaopen_table);
  OpenLibrary(state, LUA_STRLIBNAME, luaopen_string);
  lua_getglobal(state, LUA_STRLIBNAME);
  OpenLuaPatternFunctions(state);
  lua_pop(state, 1);
  OpenLibrary(state, LUA_BITLIBNAME, luaopen_bit32);
  OpenLibrary(state, LUA_MATHLIBNAME, luaopen_math);
  luaopen_debug(state);
  lua_getfield(state, -1, "traceback");
  lua_newtable(state);
  lua_insert(state, -2);
  lua_setfield(state, -2, "traceback");
  lua_setglobal(state, LUA_DBLIBNAME);
  lua_pop(state, 1);
  // The full debug library stays reachable through the loaded-modules table
  // unless it is taken out there too.
  lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
  lua_pushnil(state);
  lua_setfield(state, -2, LUA_DBLIBNAME);
  lua_pop(state, 1);

  lua_pushglobaltable(state);
  lua_pushcfunction(state, &ProtectedCall);
  lua_setfield(state, -2, "pcall");
  lua_pushcfunction(state, &ProtectedCallWithHandler);
  lua_setfield(state, -2, "xpcall");
  WrapFunction(state, -1, "setmetatable", &SetMetatable);
  WrapFunction(state, -1, "collectgarbage", &CollectGarbage);
  lua_getfield(state, -1, LUA_COLIBNAME);
  WrapFunction(state, -1, "resume", &ResumeCoroutine);
  lua_pop(state, 2);
  // The stop reports, interned now.
  lua_pushstring(state, kLuaRanTooLong);
  lua_setfield(state, LUA_REGISTRYINDEX, kLuaRanTooLong);
  lua_pushstring(state, kLuaHeldTooMuch);
  lua_setfield(state, LUA_REGISTRYINDEX, kLuaHeldTooMuch);

  OpenLuaBoundedFunctions(state);
  ClearGlobal(state, "dofile");
  ClearGlobal(state, "loadfile");
  for (const char* name : {"load", "loadstring"})
  {
    lua_getglobal(state, name);
    if (lua_isnil(state, -1))
    {
      lua_pop(state, 1);
      continue;
    }
    lua_pushcclosure(state, &LoadTextOnly, 1);
    lua_setglobal(state, name);
  }
}

void WriteDebugPiece(const char* text) { LogPrintFRaw("%s", text); }
} // namespace

void* GetLuaUserPointer(lua_State* state)
{
  std::lock_guard<std::mutex> lock(UserPointerLock());
  const auto found = UserPointers().find(state);
  return found == UserPointers().end() ? nullptr : found->second.m_pPointer;
}

void SetLuaUserPointer(lua_State* state, void* pointer)
{
  std::lock_guard<std::mutex> lock(UserPointerLock());
  CUserPointerEntry& entry = UserPointers()[state];
  entry.m_pPointer = pointer;
  if (!entry.m_pMain)
    entry.m_pMain = state;
}

namespace
{
struct CNewThread
{
  lua_State* m_pThread = nullptr;
  int m_iReference = -1;
};

int MakeThread(lua_State* state)
{
  CNewThread* made = static_cast<CNewThread*>(lua_touserdata(state, 1));
  made->m_pThread = lua_newthread(state);
  // Anchored in the registry: the main stack is no place to keep it.
  made->m_iReference = luaL_ref(state, LUA_REGISTRYINDEX);
  return 0;
}
} // namespace

lua_State* NewLuaThread(lua_State* main, int32_t& reference)
{
  // Protected: the allocation may run out of the scripts' memory or run a
  // script's finaliser, and an error outside a protected call ends the process.
  CNewThread made;
  lua_pushcfunction(main, &MakeThread);
  lua_pushlightuserdata(main, &made);
  if (lua_pcall(main, 1, 0, 0) != LUA_OK)
  {
    lua_pop(main, 1);
    return nullptr;
  }
  reference = made.m_iReference;
  std::lock_guard<std::mutex> lock(UserPointerLock());
  UserPointers()[made.m_pThread] = CUserPointerEntry{nullptr, main};
  return made.m_pThread;
}

void RestartLuaInstructionCount(lua_State* state)
{
  lua_sethook(state, &InstructionLimitHook, LUA_MASKCOUNT, kHookInstructions);
}

CLuaRun::CLuaRun(CLuaState& scripts, uint32_t slot, int32_t objectId)
  : m_Scripts(scripts), m_uPreviousSlot(scripts.m_uRunningSlot), m_iPreviousObject(t_iRunObject)
{
  if (t_iRunDepth++ == 0)
  {
    t_iRunInstructions = 0;
    t_bRunStopped = false;
    t_bDepthReported = false;
    // A start is made often and most runs never reach the hook: the coarse
    // clock marks it. The first stretch counts as slow only past the mark's
    // slack too, so that a quick one is never taken for slow.
    t_iRunStartNs = Sys_MonotonicCoarseNs();
    t_iLastHookNs = t_iRunStartNs + CoarseSlackNs();
  }
  scripts.m_uRunningSlot = slot;
  t_iRunObject = objectId;
}

CLuaRun::~CLuaRun()
{
  m_Scripts.m_uRunningSlot = m_uPreviousSlot;
  t_iRunObject = m_iPreviousObject;
  --t_iRunDepth;
}

int32_t CLuaRun::Depth() { return t_iRunDepth; }

lua_State* GetLuaCaller() { return t_pCaller; }

void ChargeLuaWork(lua_State* state, int64_t units)
{
  t_iRunInstructions += units;
  StopIfPastLimit(state);
}

const char* ArgLuaGameText(lua_State* state, int index, const char* function, bool kept)
{
  if (!lua_isstring(state, index))
    return nullptr;
  size_t length = 0;
  const char* text = lua_tolstring(state, index, &length);
  if (length > kLuaMaxGameTextBytes)
    luaL_error(state, "%s: a text of %d bytes, more than the %d the game takes", function, static_cast<int>(length),
               static_cast<int>(kLuaMaxGameTextBytes));
  CLuaState* scripts = kept ? ScriptsOf(state) : nullptr;
  const uint32_t slot = scripts ? scripts->m_uRunningSlot : 0;
  if (slot == 0 || slot >= scripts->m_lSlotBytes.size())
    return text;
  if (scripts->m_lSlotBytes[slot] + length > scripts->ScriptMemoryLimit() ||
      scripts->m_uAllocated + length > scripts->m_uMemoryLimit)
    luaL_error(state, "%s: %s", function, kLuaHeldTooMuch);
  scripts->m_lSlotBytes[slot] += length;
  scripts->m_uAllocated += length;
  return text;
}

void GuardLuaGameFunctions(lua_State* state, int before)
{
  before = lua_absindex(state, before);
  lua_pushglobaltable(state);
  lua_pushnil(state);
  while (lua_next(state, -2))
  {
    bool added = false;
    if (lua_type(state, -2) == LUA_TSTRING && lua_iscfunction(state, -1))
    {
      lua_pushvalue(state, -2);
      lua_rawget(state, before);
      added = lua_isnil(state, -1);
      lua_pop(state, 1);
    }
    if (!added)
    {
      lua_pop(state, 1);
      continue;
    }
    // Replacing the value of a key being walked is allowed.
    lua_pushcclosure(state, &EnterGameFunction, 1);
    lua_pushvalue(state, -2);
    lua_insert(state, -2);
    lua_rawset(state, -4);
  }
  lua_pop(state, 1);
}

void CLuaState::MakeSlots(size_t scripts)
{
  m_lSlotBytes.resize(scripts + 1, 0);
  m_lSlotOver.assign(scripts + 1, 0);
}

void CLuaState::Open(CLevel* level)
{
  Close();
  m_uAllocated = 0;
  m_lSlotBytes.assign(1, 0);
  m_lSlotOver.assign(1, 0);
  m_uRunningSlot = 0;
  m_pState = lua_newstate(&Allocate, level);
  m_bShowErrors = false;
  m_sLastError.clear();
  if (!m_pState)
    return;
  SetLuaUserPointer(m_pState, nullptr);
  OpenSafeLibraries(m_pState);
  // Threads made from now on inherit the hook.
  RestartLuaInstructionCount(m_pState);
}

void CLuaState::Close()
{
  if (!m_pState)
    return;
  lua_State* main = m_pState;
  lua_close(main);
  m_pState = nullptr;
  std::lock_guard<std::mutex> lock(UserPointerLock());
  for (auto it = UserPointers().begin(); it != UserPointers().end();)
  {
    if (it->second.m_pMain == main)
      it = UserPointers().erase(it);
    else
      ++it;
  }
}

bool CLuaState::DoString(const char* text, uint32_t slot, int32_t objectId)
{
  if (!m_pState)
    return false;
  CWholeText whole{text ? text : "", text ? strlen(text) : 0};
  CLuaRun run(*this, slot, objectId);
  RestartLuaInstructionCount(m_pState);
  int status = lua_load(m_pState, &ReadWhole, &whole, "", "t");
  if (status == LUA_OK)
    status = lua_pcall(m_pState, 0, LUA_MULTRET, 0);
  if (status < LUA_ERRRUN)
    return true;
  ReportError(text ? text : "");
  lua_pop(m_pState, 1);
  return false;
}

void CLuaState::ReportError(const char* context)
{
  std::string text = "LuaError: ";
  if (m_pState && lua_gettop(m_pState) > 0)
  {
    const int type = lua_type(m_pState, -1);
    if (type == LUA_TSTRING)
    {
      size_t length = 0;
      const char* message = lua_tolstring(m_pState, -1, &length);
      // A script's own error value may be a long text: a report shows its start.
      text.append(message, std::min(length, kLuaMaxGameTextBytes));
    }
    else if (type == LUA_TNUMBER)
    {
      // Lua's own text of the number, made here: converting it in place
      // allocates, outside any protected call.
      char number[64];
      snprintf(number, sizeof(number), LUA_NUMBER_FMT, static_cast<double>(lua_tonumber(m_pState, -1)));
      text += number;
    }
  }
  if (context)
  {
    text += "\r\n\r\n";
    text += context;
  }
  if (m_bShowErrors)
    ShowSystemMessage(text.c_str());
  else
    m_sLastError = std::move(text);
}

void CLuaState::ClearStack()
{
  if (m_pState)
    lua_settop(m_pState, 0);
}

std::string CLuaState::TakeLastError()
{
  std::string text = std::move(m_sLastError);
  m_sLastError.clear();
  return text;
}

namespace
{
// The line of Lua's "[string \"\"]:N:" at the message's start, the prefix
// taken off the message.
int32_t TakeChunkLine(std::string& message)
{
  static const char kChunk[] = "[string \"\"]:";
  const size_t prefix = sizeof(kChunk) - 1;
  if (message.compare(0, prefix, kChunk) != 0)
    return -1;
  size_t end = prefix;
  int64_t line = 0;
  while (end < message.size() && end < prefix + 9 && message[end] >= '0' && message[end] <= '9')
    line = line * 10 + (message[end++] - '0');
  if (end == prefix || end >= message.size() || message[end] != ':')
    return -1;
  message.erase(0, end + 1 + (end + 1 < message.size() && message[end + 1] == ' ' ? 1 : 0));
  return static_cast<int32_t>(line);
}
} // namespace

void LogScriptError(const CLevel* level, int32_t objectId, const std::string& report, int32_t fallbackLine)
{
  static const char kPrefix[] = "LuaError: ";
  std::string message = report.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0 ? report.substr(sizeof(kPrefix) - 1) : report;
  const size_t context = message.find("\r\n\r\n");
  if (context != std::string::npos)
    message.resize(context);
  int32_t line = TakeChunkLine(message);
  if (line < 0)
    line = fallbackLine;
  const std::string file = level ? level->GetJsonPath() : std::string("(no level)");
  if (line > 0)
    LogPrintF("Script error in %s: object %i, line %i: %s", true, file.c_str(), objectId, line, message.c_str());
  else
    LogPrintF("Script error in %s: object %i: %s", true, file.c_str(), objectId, message.c_str());
}

int32_t GetLuaStoppedLine(lua_State* thread)
{
  if (!thread)
    return -1;
  lua_Debug info;
  for (int depth = 0; depth < 64 && lua_getstack(thread, depth, &info); ++depth)
  {
    if (lua_getinfo(thread, "Sl", &info) && info.currentline > 0 && strcmp(info.what, "C") != 0)
      return info.currentline;
  }
  return -1;
}

void ShowSystemMessage(const char* text)
{
  if (g_pSystem)
    g_pSystem->ShowMessage(text);
  else
    LogPrintF("SystemMessage: %s", true, text ? text : "");
}

int LuaDebugText(lua_State* state)
{
  const int count = lua_gettop(state);
  for (int i = 1; i <= count; ++i)
    ArgLuaGameText(state, i, "debugText", false);
  for (int i = 1; i <= count; ++i)
  {
    const int type = lua_type(state, i);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
      WriteDebugPiece(lua_tostring(state, i));
    WriteDebugPiece("\n");
  }
  return 0;
}
