// Reads bytes as a call of a pattern function of the scripts' string
// library: the first byte picks the call (find, plain find, match, gmatch,
// gsub with a string or a function, find from a position), the rest is the
// subject, the pattern and a replacement, split at zero bytes. The scripts'
// functions must give what Lua's own give, value for value and error for
// error, unless they stop the run as too long (then Lua's own might not end).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <lua.hpp>

#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"
#include "Kestrune_LuaState.h"
#include "Objects/Kestrune_ObjectDef.h"

namespace
{
constexpr char kCall[] =
    "local which, s, p, r = ...\n"
    "local function show(...)\n"
    "  local t = {}\n"
    "  for i = 1, select('#', ...) do local v = select(i, ...) t[#t + 1] = type(v) .. ':' .. tostring(v) end\n"
    "  return table.concat(t, ' ')\n"
    "end\n"
    "local calls = {\n"
    "  function() return string.find(s, p) end,\n"
    "  function() return string.find(s, p, 1, true) end,\n"
    "  function() return string.match(s, p) end,\n"
    "  function() local t = {} for a, b in string.gmatch(s, p) do t[#t + 1] = tostring(a) .. '|' .. tostring(b)\n"
    "    if #t > 100 then break end end return table.concat(t, ',') end,\n"
    "  function() return string.gsub(s, p, r) end,\n"
    "  function() return string.gsub(s, p, function(a) return a .. r end) end,\n"
    "  function() return string.find(s, p, #r - 3) end,\n"
    "}\n"
    "return show(pcall(calls[which % #calls + 1]))\n";

// The steps a call may take here: a search that would take longer is
// stopped as in the game, only sooner, so each input stays quick.
constexpr int64_t kFuzzSteps = 200000;

CLevel* s_pLevel = nullptr;
lua_State* s_pPlain = nullptr;

// The call's text in the state, or "" when the run was stopped.
std::string Run(lua_State* state, int which, const std::string& subject, const std::string& pattern,
                const std::string& replacement)
{
  if (luaL_loadbufferx(state, kCall, sizeof(kCall) - 1, "", "t") != LUA_OK)
    abort();
  lua_pushinteger(state, which);
  lua_pushlstring(state, subject.data(), subject.size());
  lua_pushlstring(state, pattern.data(), pattern.size());
  lua_pushlstring(state, replacement.data(), replacement.size());
  const int status = lua_pcall(state, 4, 1, 0);
  size_t length = 0;
  const char* text = lua_tolstring(state, -1, &length);
  std::string result = text ? std::string(text, length) : std::string();
  lua_settop(state, 0);
  if (status != LUA_OK)
  {
    if (result.find(kLuaRanTooLong) == std::string::npos)
      abort();
    return "";
  }
  return result;
}

// The next piece up to a zero byte or the end.
std::string Piece(const uint8_t*& data, const uint8_t* end)
{
  const uint8_t* stop = static_cast<const uint8_t*>(memchr(data, 0, static_cast<size_t>(end - data)));
  if (!stop)
    stop = end;
  std::string piece(reinterpret_cast<const char*>(data), static_cast<size_t>(stop - data));
  data = stop < end ? stop + 1 : end;
  return piece;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  InitObjectDefs(false);
  s_pLevel = new CLevel;
  SetupLevelScripts(s_pLevel->m_Scripts, *s_pLevel);
  s_pPlain = luaL_newstate();
  luaL_openlibs(s_pPlain);
  return s_pLevel->m_Scripts.HasState() && s_pPlain ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || size > 512)
    return 0;
  const int which = data[0];
  const uint8_t* at = data + 1;
  const uint8_t* end = data + size;
  const std::string subject = Piece(at, end);
  const std::string pattern = Piece(at, end);
  const std::string replacement = Piece(at, end);
  CLuaState& scripts = s_pLevel->m_Scripts;
  std::string ours;
  {
    CLuaRun run(scripts, 0);
    RestartLuaInstructionCount(scripts.m_pState);
    ChargeLuaWork(scripts.m_pState, kLuaInstructionLimit - kFuzzSteps);
    ours = Run(scripts.m_pState, which, subject, pattern, replacement);
  }
  if (ours.empty())
    return 0;
  if (Run(s_pPlain, which, subject, pattern, replacement) != ours)
    abort();
  return 0;
}
