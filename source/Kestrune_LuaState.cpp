#include "Kestrune_LuaState.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "Kestrune_Level.h"
#include "Vantro/Log.h"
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

void* Allocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
  CLevel* level = static_cast<CLevel*>(userData);
  CLuaState& scripts = level->m_Scripts;
  size_t& allocated = scripts.m_uAllocated;
  const size_t held = block ? oldSize : 0;
  if (newSize == 0)
  {
    free(block);
    allocated -= held;
    return nullptr;
  }
  // A script that eats memory gets Lua's memory error, not the process's end.
  if (newSize > held && allocated - held + newSize > scripts.m_uMemoryLimit)
    return nullptr;
  void* grown = realloc(block, newSize);
  if (grown)
    allocated = allocated - held + newSize;
  return grown;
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
constexpr int kHookInstructions = 1000;
thread_local int64_t t_iRunInstructions = 0;

void InstructionLimitHook(lua_State* state, lua_Debug*)
{
  t_iRunInstructions += kHookInstructions;
  if (t_iRunInstructions < kLuaInstructionLimit)
    return;
  // Without a position: the report names the input or the chunk.
  lua_pushstring(state, kLuaRanTooLong);
  lua_error(state);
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
  t_iRunInstructions = 0;
  lua_sethook(state, &InstructionLimitHook, LUA_MASKCOUNT, kHookInstructions);
}

void CLuaState::Open(CLevel* level)
{
  Close();
  m_uAllocated = 0;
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

bool CLuaState::DoString(const char* text)
{
  if (!m_pState)
    return false;
  CWholeText whole{text ? text : "", text ? strlen(text) : 0};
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
      text.append(message, length);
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
  {
    const int type = lua_type(state, i);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
      WriteDebugPiece(lua_tostring(state, i));
    WriteDebugPiece("\n");
  }
  return 0;
}
