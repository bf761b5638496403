// The library functions whose one call could run for seconds unseen by the
// instruction hook, which only counts the script's own instructions:
// string.rep and the table library. Each refuses sizes past a bound and
// charges its work to the running script. The other string functions work
// in one pass over texts that the allocator keeps within kLuaMaxTextBytes.
#include <lua.hpp>

#include <climits>
#include <cstring>

#include "Kestrune_LuaState.h"

namespace
{
// Work units of one comparison of two values, and of each byte of the
// shorter of two compared texts (a text holding zero bytes is compared
// piece by piece, at about this cost a byte).
constexpr int64_t kCompareWork = 50;
constexpr int64_t kCompareByteWork = 6;
// Units charged to the run as one instruction.
constexpr int64_t kWorkPerInstruction = 8;

// Lua's error texts take only int numbers.
int ClampedInt(lua_Integer value)
{
  return static_cast<int>(value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value);
}

lua_CFunction Original(lua_State* state) { return lua_tocfunction(state, lua_upvalueindex(1)); }

[[noreturn]] void RefuseLonger(lua_State* state, const char* function)
{
  luaL_error(state, "%s: the result would be longer than %d bytes", function, static_cast<int>(kLuaMaxTextBytes));
  abort();
}

int Repeat(lua_State* state)
{
  size_t length = 0;
  size_t separatorLength = 0;
  luaL_checklstring(state, 1, &length);
  const lua_Integer count = luaL_checkinteger(state, 2);
  luaL_optlstring(state, 3, "", &separatorLength);
  // Many copies of nothing are nothing: Lua's own loop would still count
  // them one by one.
  if (count <= 0 || length + separatorLength == 0)
  {
    lua_pushliteral(state, "");
    return 1;
  }
  const size_t piece = length + separatorLength;
  if (static_cast<size_t>(count) > (kLuaMaxTextBytes + separatorLength) / piece)
    RefuseLonger(state, "string.rep");
  ChargeLuaWork(state, static_cast<int64_t>(count * piece) / kWorkPerInstruction / 16);
  return Original(state)(state);
}

// The first and last index a table function reads as Lua's own does.
lua_Integer LastIndex(lua_State* state, int argument)
{
  return lua_isnoneornil(state, argument) ? static_cast<lua_Integer>(luaL_len(state, 1))
                                          : luaL_checkinteger(state, argument);
}

void RefuseItems(lua_State* state, const char* function, lua_Integer items)
{
  if (items > kLuaMaxListItems)
    luaL_error(state, "%s: %d items, more than the %d one call may take", function, ClampedInt(items),
               static_cast<int>(kLuaMaxListItems));
}

int Concat(lua_State* state)
{
  size_t separatorLength = 0;
  luaL_optlstring(state, 2, "", &separatorLength);
  luaL_checktype(state, 1, LUA_TTABLE);
  const lua_Integer first = luaL_optinteger(state, 3, 1);
  const lua_Integer last = LastIndex(state, 4);
  if (last < first)
    return Original(state)(state);
  RefuseItems(state, "table.concat", last - first + 1);
  // The result's length before any of it is made; a value that is not a
  // text ends the count, and Lua's own function reports it.
  size_t total = 0;
  for (lua_Integer i = first; i <= last; ++i)
  {
    lua_rawgeti(state, 1, static_cast<int>(i));
    const int type = lua_type(state, -1);
    size_t length = 0;
    if (type == LUA_TSTRING)
      lua_tolstring(state, -1, &length);
    else if (type == LUA_TNUMBER)
      length = LUAI_MAXNUMBER2STR;
    lua_pop(state, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
      break;
    total += length + (i < last ? separatorLength : 0);
    if (total > kLuaMaxTextBytes)
      RefuseLonger(state, "table.concat");
  }
  ChargeLuaWork(state, (last - first + 1) + static_cast<int64_t>(total) / kWorkPerInstruction / 16);
  return Original(state)(state);
}

int Unpack(lua_State* state)
{
  luaL_checktype(state, 1, LUA_TTABLE);
  const lua_Integer first = luaL_optinteger(state, 2, 1);
  const lua_Integer last = LastIndex(state, 3);
  if (last >= first)
  {
    RefuseItems(state, "table.unpack", last - first + 1);
    ChargeLuaWork(state, last - first + 1);
  }
  return Original(state)(state);
}

// insert and remove move every item above the position by one.
int InsertOrRemove(lua_State* state, const char* function, bool insert)
{
  luaL_checktype(state, 1, LUA_TTABLE);
  const lua_Integer size = luaL_len(state, 1);
  const bool positioned = insert ? lua_gettop(state) >= 3 : !lua_isnoneornil(state, 2);
  const lua_Integer position = positioned ? luaL_checkinteger(state, 2) : size;
  const lua_Integer moved = size - position;
  if (moved > kLuaMaxListShift)
    luaL_error(state, "%s: would move %d items, more than the %d one call may", function, ClampedInt(moved),
               static_cast<int>(kLuaMaxListShift));
  if (moved > 0)
    ChargeLuaWork(state, moved);
  return Original(state)(state);
}

int Insert(lua_State* state) { return InsertOrRemove(state, "table.insert", true); }
int Remove(lua_State* state) { return InsertOrRemove(state, "table.remove", false); }

// A heap sort: a bounded number of comparisons whatever the order of the
// items (the library's quicksort has inputs that make it quadratic), each
// charged to the run.
class CSorter
{
public:
  CSorter(lua_State* state, bool ordered, int64_t compareWork)
    : m_pState(state), m_bOrdered(ordered), m_iCompareWork(compareWork)
  {
  }

  void Sort(int count)
  {
    for (int start = count / 2; start >= 1; --start)
      SiftDown(start, count);
    for (int end = count; end > 1; --end)
    {
      Swap(1, end);
      SiftDown(1, end - 1);
    }
    Settle();
  }

private:
  bool Less(int a, int b)
  {
    m_iWork += m_iCompareWork;
    if (m_iWork >= 4096 * kWorkPerInstruction)
      Settle();
    if (m_bOrdered)
    {
      lua_pushvalue(m_pState, 2);
      lua_rawgeti(m_pState, 1, a);
      lua_rawgeti(m_pState, 1, b);
      lua_call(m_pState, 2, 1);
      const bool less = lua_toboolean(m_pState, -1);
      lua_pop(m_pState, 1);
      return less;
    }
    lua_rawgeti(m_pState, 1, a);
    lua_rawgeti(m_pState, 1, b);
    const bool less = lua_compare(m_pState, -2, -1, LUA_OPLT);
    lua_pop(m_pState, 2);
    return less;
  }

  void Swap(int a, int b)
  {
    lua_rawgeti(m_pState, 1, a);
    lua_rawgeti(m_pState, 1, b);
    lua_rawseti(m_pState, 1, a);
    lua_rawseti(m_pState, 1, b);
  }

  void SiftDown(int root, int end)
  {
    while (2 * root <= end)
    {
      int child = 2 * root;
      if (child + 1 <= end && Less(child, child + 1))
        ++child;
      if (!Less(root, child))
        return;
      Swap(root, child);
      root = child;
    }
  }

  void Settle()
  {
    ChargeLuaWork(m_pState, m_iWork / kWorkPerInstruction);
    m_iWork = 0;
  }

  lua_State* m_pState;
  bool m_bOrdered;
  int64_t m_iCompareWork;
  int64_t m_iWork = 0;
};

int Sort(lua_State* state)
{
  luaL_checktype(state, 1, LUA_TTABLE);
  const lua_Integer count = luaL_len(state, 1);
  RefuseItems(state, "table.sort", count);
  const bool ordered = !lua_isnoneornil(state, 2);
  if (ordered)
    luaL_checktype(state, 2, LUA_TFUNCTION);
  lua_settop(state, 2);
  // Texts cost by their length: the longest one bounds each comparison.
  size_t longest = 0;
  for (lua_Integer i = 1; i <= count && !ordered; ++i)
  {
    lua_rawgeti(state, 1, static_cast<int>(i));
    size_t length = 0;
    if (lua_type(state, -1) == LUA_TSTRING)
      lua_tolstring(state, -1, &length);
    longest = length > longest ? length : longest;
    lua_pop(state, 1);
  }
  const int64_t compareWork = kCompareWork + kCompareByteWork * static_cast<int64_t>(longest);
  int64_t depth = 1;
  while ((int64_t(1) << depth) < count)
    ++depth;
  if (count > 1 && 2 * count * depth * compareWork > kLuaMaxSortWork * kCompareWork)
    luaL_error(state, "table.sort: %d items of up to %d bytes are more than one call may sort", static_cast<int>(count),
               static_cast<int>(longest));
  CSorter(state, ordered, compareWork).Sort(static_cast<int>(count));
  return 0;
}

void Wrap(lua_State* state, int table, const char* name, lua_CFunction wrapper)
{
  table = lua_absindex(state, table);
  lua_getfield(state, table, name);
  if (lua_isnil(state, -1))
  {
    lua_pop(state, 1);
    return;
  }
  lua_pushcclosure(state, wrapper, 1);
  lua_setfield(state, table, name);
}
} // namespace

void OpenLuaBoundedFunctions(lua_State* state)
{
  lua_pushglobaltable(state);
  lua_getfield(state, -1, LUA_STRLIBNAME);
  Wrap(state, -1, "rep", &Repeat);
  lua_pop(state, 1);
  lua_getfield(state, -1, LUA_TABLIBNAME);
  Wrap(state, -1, "concat", &Concat);
  Wrap(state, -1, "unpack", &Unpack);
  Wrap(state, -1, "insert", &Insert);
  Wrap(state, -1, "remove", &Remove);
  lua_pushcfunction(state, &Sort);
  lua_setfield(state, -2, "sort");
  // The old global name of unpack is the same function.
  lua_getfield(state, -2, "unpack");
  const bool oldName = !lua_isnil(state, -1);
  lua_pop(state, 1);
  if (oldName)
  {
    lua_getfield(state, -1, "unpack");
    lua_setfield(state, -3, "unpack");
  }
  lua_pop(state, 2);
}
