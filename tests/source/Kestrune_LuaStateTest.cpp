#include "Kestrune_LuaState.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <thread>

#include "../Vantro/TestLog.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"

namespace
{
// A level's script state as its set-up opens it, without objects.
class LuaStateTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetupLevelScripts(m_Level.m_Scripts, m_Level);
    ASSERT_TRUE(Lua().HasState());
    LogTailClear();
  }
  void TearDown() override { m_Level.m_Scripts.Close(); }

  CLuaState& Lua() { return m_Level.m_Scripts; }
  lua_State* L() { return Lua().m_pState; }

  CLevel m_Level;
};
} // namespace

TEST_F(LuaStateTest, AnEmptyTextSucceedsAndChangesNothing)
{
  lua_pushinteger(L(), 3);
  EXPECT_TRUE(Lua().DoString(""));
  EXPECT_TRUE(Lua().DoString(nullptr));
  EXPECT_EQ(lua_gettop(L()), 1);
  EXPECT_EQ(Lua().m_sLastError, "");
}

TEST_F(LuaStateTest, AChunksResultsStayOnTheStack)
{
  EXPECT_TRUE(Lua().DoString("return 4, 'x'"));
  ASSERT_EQ(lua_gettop(L()), 2);
  EXPECT_EQ(lua_tointeger(L(), 1), 4);
  EXPECT_STREQ(lua_tostring(L(), 2), "x");
}

TEST_F(LuaStateTest, AFailedChunkIsKeptAsLuaErrorWithItsTextAndLeavesTheStackAsItWas)
{
  struct
  {
    std::string m_sText;
    std::string m_sMessage;
  } const cases[] = {
    {"x = = 1", "[string \"\"]:1: unexpected symbol near '='"},
    {"\r\n\r\nerror('boom')", "[string \"\"]:3: boom"},
    {"error(42, 0)", "42"},
    {"error(0.25, 0)", "0.25"},
    {"error({})", ""},
    {"error()", ""},
    {std::string("\x1bLua\x52\x00", 6), "attempt to load a binary chunk (mode is 't')"},
    {"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 1e6) .. i end", "not enough memory"},
  };
  for (const auto& c : cases)
  {
    lua_settop(L(), 0);
    lua_pushboolean(L(), 1);
    EXPECT_FALSE(Lua().DoString(c.m_sText.c_str())) << c.m_sText;
    EXPECT_EQ(lua_gettop(L()), 1) << c.m_sText;
    // A zero byte ends the text: the bytecode case is its first four bytes.
    const std::string text = c.m_sText.c_str();
    EXPECT_EQ(Lua().TakeLastError(), "LuaError: " + c.m_sMessage + "\r\n\r\n" + text) << c.m_sText;
    EXPECT_EQ(Lua().m_sLastError, "");
    EXPECT_EQ(LogTail(), "") << "kept, not shown";
  }
  lua_gc(L(), LUA_GCCOLLECT, 0);
  EXPECT_LT(Lua().m_uAllocated, 1u << 20) << "what the failed chunk held is freed";
}

TEST_F(LuaStateTest, WithTheShowErrorsFlagTheReportIsShownAndTheLastErrorKept)
{
  Lua().m_sLastError = "earlier";
  Lua().m_bShowErrors = true;
  lua_pushnumber(L(), 2.5);
  Lua().ReportError("ctx");
  EXPECT_EQ(Lua().m_sLastError, "earlier");
  EXPECT_EQ(LogTail(), "SystemMessage: LuaError: 2.5\r\n\r\nctx\n");
  EXPECT_EQ(lua_gettop(L()), 1) << "the stack is left as it is";
  Lua().m_bShowErrors = false;
  lua_pushnil(L());
  Lua().ReportError(nullptr);
  EXPECT_EQ(Lua().m_sLastError, "LuaError: ");
  Lua().ClearStack();
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaStateTest, EachStateAndThreadHasItsOwnUserPointerUntilTheStateCloses)
{
  int a = 0;
  int b = 0;
  lua_State* main = L();
  int32_t reference = -1;
  lua_State* thread = NewLuaThread(main, reference);
  EXPECT_GE(reference, 0);
  EXPECT_EQ(lua_gettop(main), 0) << "anchored in the registry, not on the stack";
  EXPECT_EQ(GetLuaUserPointer(main), nullptr);
  EXPECT_EQ(GetLuaUserPointer(thread), nullptr);
  SetLuaUserPointer(main, &a);
  SetLuaUserPointer(thread, &b);
  lua_gc(main, LUA_GCCOLLECT, 0);
  EXPECT_EQ(lua_status(thread), LUA_OK) << "still alive after a collection";
  EXPECT_EQ(GetLuaUserPointer(main), &a);
  EXPECT_EQ(GetLuaUserPointer(thread), &b);
  // Set from another thread while this one reads: each keeps its own.
  std::thread other([&] {
    CLevel level;
    SetupLevelScripts(level.m_Scripts, level);
    SetLuaUserPointer(level.m_Scripts.m_pState, &b);
    level.m_Scripts.Close();
  });
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(GetLuaUserPointer(main), &a);
  other.join();
  Lua().Close();
  EXPECT_FALSE(Lua().HasState());
  EXPECT_EQ(GetLuaUserPointer(main), nullptr);
  EXPECT_EQ(GetLuaUserPointer(thread), nullptr);
  Lua().Close();
}

TEST_F(LuaStateTest, OnlyTheSafeLibrariesAndTheScriptFunctionsAreGlobals)
{
  ASSERT_TRUE(Lua().DoString(
      "local names = {} for k in pairs(_G) do names[#names + 1] = k end table.sort(names) "
      "local d = {} for k in pairs(debug) do d[#d + 1] = k end "
      "return table.concat(names, ' '), table.concat(d, ' ')"));
  const std::string globals = lua_tostring(L(), 1);
  EXPECT_STREQ(lua_tostring(L(), 2), "traceback");
  for (const char* name : {"io", "os", "package", "require", "dofile", "loadfile", "module"})
    EXPECT_EQ((" " + globals + " ").find(std::string(" ") + name + " "), std::string::npos) << name << ": " << globals;
  for (const char* name : {"coroutine", "table", "string", "bit32", "math", "debug", "load", "debugText", "wait",
                           "waitIgnoreSlowmotion", "waitButton"})
    EXPECT_NE((" " + globals + " ").find(std::string(" ") + name + " "), std::string::npos) << name << ": " << globals;
}
