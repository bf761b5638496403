/*
 * Runs Lua texts in a level's script state and checks what a script may do, what it leaves behind
 * and how it is stopped. Each test gets a fresh level with an opened state, and most hand chunks
 * to DoString and then read the Lua stack or the kept last error. The first tests settle the rules
 * for stack, errors and user pointers; the later ones lean on them to probe the globals, the
 * pattern functions and the bounds on steps, memory and time. Tables of cases share one state,
 * which works because a failed chunk leaves the stack as it was and TakeLastError empties the
 * error.
 */
#include "Kestrune_LuaState.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "../Vantro/TestLog.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"

// A sanitized build runs the matcher's own steps many times slower than
// the uninstrumented Lua library: there the clock may end a search first.
#if defined(__SANITIZE_ADDRESS__) || defined(VANTRO_SANITIZED)
#define KESTRUNE_TEST_SLOW_STEPS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The question sits in an #if of its own because a preprocessor without __has_feature could not
// parse the call, even behind a false defined(). The macro drops a single time check in the
// pattern search test; the error itself is still expected there.
#define KESTRUNE_TEST_SLOW_STEPS 1
#endif
#endif

namespace
{
// A level's script state as its set-up opens it, without objects.
class LuaStateTest : public testing::Test
{
protected:
  // A fatal failure here makes gtest skip the test's body, so the bodies may use L() without
  // asking for a state first.
  void SetUp() override
  {
    SetupLevelScripts(m_Level.m_Scripts, m_Level);
    ASSERT_TRUE(Lua().HasState());
    // Whatever the set-up logged is dropped, so that a later LogTail() shows the test's own lines.
    LogTailClear();
  }
  // Also runs after a test that closed the state itself, so Close() has to bear being called
  // again.
  void TearDown() override { m_Level.m_Scripts.Close(); }

  CLuaState& Lua() { return m_Level.m_Scripts; }
  // Read anew at each call. A test that needs the pointer after Close() has to copy it before, as
  // the user pointer test does.
  lua_State* L() { return Lua().m_pState; }

  CLevel m_Level;
};
} // namespace

TEST_F(LuaStateTest, AnEmptyTextSucceedsAndChangesNothing)
{
  // A marker on the stack: a count of 1 at the end shows that neither call left a value or took
  // this one away.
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
  // The stack was empty before the chunk, so its results are at the absolute indexes 1 and 2, in
  // the order returned.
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
    {"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 2e5) .. i end", "not enough memory"},
  };
  for (const auto& c : cases)
  {
    lua_settop(L(), 0);
    // One value below the chunk, so that the count of 1 after the failure rules out both a
    // leftover error value and a stack cleared too far.
    lua_pushboolean(L(), 1);
    EXPECT_FALSE(Lua().DoString(c.m_sText.c_str())) << c.m_sText;
    EXPECT_EQ(lua_gettop(L()), 1) << c.m_sText;
    // A zero byte ends the text: the bytecode case is its first four bytes.
    const std::string text = c.m_sText.c_str();
    // The report is the prefix, the message, an empty line and the chunk's text. Taking it also
    // empties the kept error, which the next check confirms.
    EXPECT_EQ(Lua().TakeLastError(), "LuaError: " + c.m_sMessage + "\r\n\r\n" + text) << c.m_sText;
    EXPECT_EQ(Lua().m_sLastError, "");
    EXPECT_EQ(LogTail(), "") << "kept, not shown";
  }
  // A full collection first, since the failed chunk's table is garbage that Lua may still hold.
  // After it less than 1 MiB may remain allocated.
  lua_gc(L(), LUA_GCCOLLECT, 0);
  EXPECT_LT(Lua().m_uAllocated, 1u << 20) << "what the failed chunk held is freed";
}

TEST_F(LuaStateTest, WithTheShowErrorsFlagTheReportIsShownAndTheLastErrorKept)
{
  // A value ReportError could overwrite: it must survive the report that is shown and give way to
  // the one that is kept.
  Lua().m_sLastError = "earlier";
  Lua().m_bShowErrors = true;
  lua_pushnumber(L(), 2.5);
  // The error is the value on top of the stack, here 2.5, and the argument is the text put after
  // the empty line.
  Lua().ReportError("ctx");
  EXPECT_EQ(Lua().m_sLastError, "earlier");
  EXPECT_EQ(LogTail(), "SystemMessage: LuaError: 2.5\r\n\r\nctx\n");
  EXPECT_EQ(lua_gettop(L()), 1) << "the stack is left as it is";
  Lua().m_bShowErrors = false;
  lua_pushnil(L());
  // Without a text the report ends after the message, and nil has no message, so the bare prefix
  // is left. With the flag off it replaces "earlier".
  Lua().ReportError(nullptr);
  EXPECT_EQ(Lua().m_sLastError, "LuaError: ");
  // ReportError popped neither the number nor the nil, so there are two values to clear here.
  Lua().ClearStack();
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaStateTest, EachStateAndThreadHasItsOwnUserPointerUntilTheStateCloses)
{
  int a = 0;
  int b = 0;
  // Copied because the last checks ask for this state's pointer after it is closed.
  lua_State* main = L();
  // Starts below zero so that the check for 0 or more proves the call has written a reference.
  int32_t reference = -1;
  lua_State* thread = NewLuaThread(main, reference);
  EXPECT_GE(reference, 0);
  EXPECT_EQ(lua_gettop(main), 0) << "anchored in the registry, not on the stack";
  EXPECT_EQ(GetLuaUserPointer(main), nullptr);
  EXPECT_EQ(GetLuaUserPointer(thread), nullptr);
  SetLuaUserPointer(main, &a);
  SetLuaUserPointer(thread, &b);
  // A thread that nothing in Lua refers to would be freed here, and the lua_status below would
  // read freed memory. The registry reference is what keeps it.
  lua_gc(main, LUA_GCCOLLECT, 0);
  EXPECT_EQ(lua_status(thread), LUA_OK) << "still alive after a collection";
  EXPECT_EQ(GetLuaUserPointer(main), &a);
  EXPECT_EQ(GetLuaUserPointer(thread), &b);
  // Set from another thread while this one reads: each keeps its own.
  std::thread other([&] {
    // A second level with a state of its own: setting and closing it must not disturb the entry
    // the loop below reads at the same time.
    CLevel level;
    SetupLevelScripts(level.m_Scripts, level);
    SetLuaUserPointer(level.m_Scripts.m_pState, &b);
    level.m_Scripts.Close();
  });
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(GetLuaUserPointer(main), &a);
  // Joined before the state closes, and while b, which the thread uses by reference, still exists.
  other.join();
  Lua().Close();
  EXPECT_FALSE(Lua().HasState());
  // Closing must drop the entries of the state and of the threads made from it; one left behind
  // could turn up for a later state at the same address.
  EXPECT_EQ(GetLuaUserPointer(main), nullptr);
  EXPECT_EQ(GetLuaUserPointer(thread), nullptr);
  // Closing a closed state does nothing, and TearDown closes it once more.
  Lua().Close();
}

TEST_F(LuaStateTest, OnlyTheSafeLibrariesAndTheScriptFunctionsAreGlobals)
{
  // Collects the keys of _G and of debug inside Lua. Sorting the global names keeps the list
  // readable in a failure's message.
  ASSERT_TRUE(Lua().DoString(
      "local names = {} for k in pairs(_G) do names[#names + 1] = k end table.sort(names) "
      "local d = {} for k in pairs(debug) do d[#d + 1] = k end "
      "return table.concat(names, ' '), table.concat(d, ' ')"));
  const std::string globals = lua_tostring(L(), 1);
  // Compared whole, so one more function in the debug table fails the test.
  EXPECT_STREQ(lua_tostring(L(), 2), "traceback");
  // Spaces around both the list and the name make it match whole names: "load" would otherwise be
  // found inside "loadfile".
  for (const char* name : {"io", "os", "package", "require", "dofile", "loadfile", "module"})
    EXPECT_EQ((" " + globals + " ").find(std::string(" ") + name + " "), std::string::npos) << name << ": " << globals;
  for (const char* name : {"coroutine", "table", "string", "bit32", "math", "debug", "load", "debugText", "wait",
                           "waitIgnoreSlowmotion", "waitButton"})
    EXPECT_NE((" " + globals + " ").find(std::string(" ") + name + " "), std::string::npos) << name << ": " << globals;
}

TEST_F(LuaStateTest, OnlyTheCollectorOptionsThatLeaveItAsItIsAreAllowed)
{
  for (const char* option : {"stop", "restart", "setpause", "setstepmul", "generational", "incremental", "nonsense"})
  {
    const std::string call = std::string("collectgarbage(\"") + option + "\", 1)";
    // The refused call raises an error, so the return behind it is not reached and DoString fails.
    EXPECT_FALSE(Lua().DoString((call + " return collectgarbage('isrunning')").c_str())) << option;
    EXPECT_NE(Lua().TakeLastError().find(std::string("collectgarbage(\"") + option + "\") is not allowed in scripts"),
              std::string::npos)
        << option;
  }
  // Collecting and counting stay allowed; isrunning shows that none of these calls has switched
  // the collector off.
  ASSERT_TRUE(Lua().DoString("collectgarbage() collectgarbage('collect') collectgarbage('step', 10) "
                             "return collectgarbage('isrunning'), collectgarbage('count') > 0"));
  EXPECT_TRUE(lua_toboolean(L(), 1)) << "the collector still runs";
  EXPECT_TRUE(lua_toboolean(L(), 2));
}

// The same expression in the scripts' state and in a plain state with Lua's
// own libraries: each value's type and text, or the error's.
TEST_F(LuaStateTest, ThePatternFunctionsGiveLuasOwnResultsAndErrors)
{
  const char* const expressions[] = {
    "string.find('hello world', 'o w')",
    "string.find('hello world', 'o', 6)",
    "string.find('hello', 'l', -2)",
    "string.find('hello', 'x', 10)",
    "string.find('hello', '', 6)",
    "string.find('hello', '', 7)",
    "string.find('a.b', '.', 1, true)",
    "string.find('a+b', '+', 1, true)",
    "string.find('abc', '[a-')",
    "string.find('abc', '%')",
    "string.find('  key = value ', '^%s*(%w+)%s*=%s*(%w+)')",
    "string.find('abc', '()b()')",
    "string.match('2024-12-24', '(%d+)-(%d+)-(%d+)')",
    "string.match('hello', '^h(.-)o$')",
    "string.match('hello', 'l+')",
    "string.match('hello', 'l*')",
    "string.match('hello', 'x?h')",
    "string.match('[[nested]] x', '%b[]')",
    "string.match('f(a(b)c) d', '%b()')",
    "string.match('THE (quick) fox', '%f[%a]%a+%f[%A]')",
    "string.match('end', '%f[%z]')",
    "string.match('abcabc', '(abc)%1')",
    "string.match('abab', '(a)(b)%2')",
    "string.match('x', '%0')",
    "string.match('x', '(x')",
    "string.match('x', 'x)')",
    "string.match('aaa', '%1')",
    "string.match('a\\0b', 'a%zb')",
    "string.match('Tab\\there', '%c')",
    "string.match('A1_b2', '[%u%d_]+')",
    "string.match('hello', '[^aeiou]+', 2)",
    "string.match('x]y', '[]]')",
    "string.match('x-y', '[a%-z]+')",
    "string.match('%d', '%%d')",
    "string.match('abc', '%g%p?%x')",
    "string.match('abc', '$')",
    "string.match('a$c', 'a$c')",
    "string.match(string.rep('a', 300), string.rep('a?', 300) .. string.rep('a', 300))",
    "string.match('aaa', '(((((((((((((((((((((((((((((((((a)))))))))))))))))))))))))))))))))')",
    "string.gsub('hello world', 'o', '0')",
    "string.gsub('hello world', 'o', '0', 1)",
    "string.gsub('hello', '', '-')",
    "string.gsub('abc', '%w', '%0%0')",
    "string.gsub('hello world', '(%w+)', '<%1>')",
    "string.gsub('abc', 'b', '%2')",
    "string.gsub('abc', 'b', '%')",
    "string.gsub('abc', 'b', '%x')",
    "string.gsub('$name is $age', '%$(%w+)', {name = 'Kes', age = 7})",
    "string.gsub('a b', '%w', {a = true})",
    "string.gsub('a b', '%w', function(w) return w:upper() end)",
    "string.gsub('a b', '%w', function() return false end)",
    "string.gsub('a b', '%w', function() return {} end)",
    "string.gsub('a b', '%w', {})",
    "string.gsub('abc', '^a', 'x')",
    "string.gsub('aaa', '^a', 'x')",
    "string.gsub('abc', 'x*', '-')",
    "string.gsub('abc', 'b', true)",
    "string.gsub('abc', '()', '%1')",
    "(function() local t = {} for k, v in string.gmatch('a=1, b=2', '(%w+)=(%w+)') do t[#t + 1] = k .. v end "
    "return table.concat(t, ';') end)()",
    "(function() local t = {} for w in ('one two  three'):gmatch('%a*') do t[#t + 1] = '[' .. w .. ']' end "
    "return table.concat(t) end)()",
    "(function() local t = {} for p in ('abc'):gmatch('()') do t[#t + 1] = p end return table.concat(t, ',') end)()",
    "(function() local t = {} for w in ('^a^b'):gmatch('^%a') do t[#t + 1] = w end return table.concat(t, ',') end)()",
    "('x'):rep(3):find('xx', 2)",
    "string.find(nil, 'x')",
    "string.gmatch('x')",
  };
  // Wraps an expression in pcall and joins each value as type:text, so errors are compared like
  // results. string.find('hello world', 'o w') gives "boolean:true number:5 number:7". Counting
  // with select('#') keeps nils, also trailing ones.
  const char kShow[] =
      "local function show(...) local t = {} for i = 1, select('#', ...) do local v = select(i, ...) "
      "t[#t + 1] = type(v) .. ':' .. tostring(v) end return table.concat(t, ' ') end "
      "return show(pcall(function() return %s end))";
  // The yardstick: a state with Lua's standard libraries. It belongs to the test, which closes it
  // at the end.
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  for (const char* expression : expressions)
  {
    char chunk[2048];
    // The expression goes in as an argument, so its own % signs are not read as formats. A text
    // too long for the buffer would be cut and then fail to load.
    snprintf(chunk, sizeof(chunk), kShow, expression);
    // Loaded under an empty chunk name, as DoString does, or the positions in the error messages
    // would differ.
    ASSERT_EQ(luaL_loadbufferx(plain, chunk, strlen(chunk), "", "t"), LUA_OK) << expression;
    ASSERT_EQ(lua_pcall(plain, 0, 1, 0), LUA_OK) << expression;
    // Copied into a std::string because the next line clears the stack and Lua may then free the
    // text.
    const std::string expected = lua_tostring(plain, -1);
    lua_settop(plain, 0);
    lua_settop(L(), 0);
    ASSERT_TRUE(Lua().DoString(chunk)) << expression << ": " << Lua().TakeLastError();
    EXPECT_EQ(lua_tostring(L(), -1), expected) << expression;
  }
  lua_close(plain);
}

TEST_F(LuaStateTest, APatternSearchWithoutEndIsStoppedByTheInstructionLimit)
{
  // Each search backtracks over a long text that holds no match. The plain find is quadratic
  // instead: 125000 starting places with up to 125000 equal bytes at each, about 1.6e10
  // comparisons. In the last case pcall catches the stop, and the loop after it must be stopped
  // all the same.
  struct
  {
    const char* m_pszText;
  } const cases[] = {
    {"string.find(string.rep('a', 20000), '.-.-.-.-b')"},
    {"string.match(string.rep('a', 20000), '(.*)(.*)(.*)(.*)b')"},
    {"string.gsub(string.rep('a', 5000), '.-.-.-b', '')"},
    {"for w in string.gmatch(string.rep('a', 20000), '.-.-.-b') do end"},
    {"string.find(string.rep('a', 2.5e5), string.rep('a', 1.25e5) .. 'b', 1, true)"},
    {"pcall(string.find, string.rep('a', 20000), '.-.-.-.-b') while true do end"},
  };
  for (const auto& c : cases)
  {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(Lua().DoString(c.m_pszText)) << c.m_pszText;
    EXPECT_NE(Lua().TakeLastError().find(kLuaRanTooLong), std::string::npos) << c.m_pszText;
#ifndef KESTRUNE_TEST_SLOW_STEPS
    // Both limits give the same message, so the time tells them apart: a run that ends before the
    // clock's limit was ended by its steps.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kLuaRunMilliseconds))
        << c.m_pszText << ": the instruction limit, not the clock";
#else
    (void)started;
#endif
  }
}

TEST_F(LuaStateTest, InstructionsThatEachCostALongLoopAreStoppedByTheRunsClock)
{
  // Each comparison of two equal long strings reads them whole.
  const auto started = std::chrono::steady_clock::now();
  // Two separate rep calls are needed: a string compared with itself is the same object and equal
  // at once, without its bytes being read.
  EXPECT_FALSE(Lua().DoString("local a, b = string.rep('x', 2.5e5), string.rep('x', 2.5e5) "
                              "while true do local same = a == b end"));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_NE(Lua().TakeLastError().find(kLuaRanTooLong), std::string::npos);
  // Not ended early, so the clock did it and not the instruction limit. The upper bound leaves
  // room for the comparison under way when the time runs out.
  EXPECT_GE(took, std::chrono::milliseconds(kLuaRunMilliseconds));
  EXPECT_LT(took, std::chrono::milliseconds(kLuaRunMilliseconds * 3));
}

// Loops that catch the stop on their way out, in every way Lua has of
// catching or passing on an error: each is stopped all the same, once the
// instruction limit or the clock is passed, and within the clock's time.
TEST_F(LuaStateTest, ARunPastItsLimitStaysStoppedWhateverCatchesTheError)
{
  // The endless loop is placed wherever Lua calls back into a script: chunk readers, protected
  // calls, coroutines, metamethods, sort comparers and gsub replacements. Where the error is
  // caught, the outer loop would start over, so a stop raised just once is not enough. The last
  // reader returns at once but never gives the nil that ends a chunk.
  const char* const cases[] = {
    "while true do load(function() while true do end end) end",
    "while true do loadstring(function() while true do end end) end",
    "while true do pcall(load, function() while true do end end) end",
    "while true do pcall(function() while true do end end) end",
    "while true do xpcall(function() while true do end end, function(e) return e end) end",
    "while true do coroutine.resume(coroutine.create(function() while true do end end)) end",
    "while true do pcall(coroutine.wrap(function() while true do end end)) end",
    "local t = setmetatable({}, {__index = function() while true do end end}) while true do pcall(function() return t.x end) end",
    "while true do pcall(table.sort, {3, 2, 1}, function(a, b) while true do end end) end",
    "while true do pcall(string.gsub, 'abc', '%w', function() while true do end end) end",
    "while true do load(function() return 'x = 1' end) end",
  };
  for (const char* text : cases)
  {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(Lua().DoString(text)) << text;
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_NE(Lua().TakeLastError().find(kLuaRanTooLong), std::string::npos) << text;
    // A loaded machine may take the process off its core for a while.
    EXPECT_LT(took, std::chrono::milliseconds(kLuaRunMilliseconds * 2)) << text;
  }
}

// One library call each that would run for seconds, alone or in a loop: it
// is refused, or cheap enough that the run's clock stops the loop on time.
TEST_F(LuaStateTest, LibraryCallsAreBoundedAndTheClockStopsTheirLoopsOnTime)
{
  // These globals outlive the call and serve the cases below. 7919 shares no factor with 100000 or
  // 4000, so each table holds every value below its size once, in mixed order. z and z2 stay under
  // the 262144 byte bound; being zero bytes, they make Lua's string comparison go on piece by
  // piece, one piece per zero.
  ASSERT_TRUE(Lua().DoString("big = {} for i = 1, 100000 do big[i] = (i * 7919) % 100000 end "
                             "items = {} for i = 1, 4000 do items[i] = (i * 7919) % 4000 end "
                             "z = string.rep('\\0', 250000) z2 = z .. 'x'"));
  struct
  {
    const char* m_pszText;
    // Null when the text must succeed, kLuaRanTooLong when the run must be stopped, otherwise part
    // of the refusal's message. The sort of five strings is refused for their bytes, not their
    // number, and z .. z uses no library function, so its 500000 bytes fail as a memory error.
    const char* m_pszReport;
  } const cases[] = {
    {"local s = string.rep('', 2^31 - 1)", nullptr},
    {"while true do local s = string.rep('', 2^31 - 1) end", kLuaRanTooLong},
    {"while true do local s = string.rep('x', 250000, '') end", kLuaRanTooLong},
    {"local s = string.rep('x', 2^20)", "string.rep: the result would be longer than 262144 bytes"},
    {"local s = string.rep('ab', 2^30, ',')", "string.rep: the result would be longer than 262144 bytes"},
    {"table.sort(big)", "table.sort: 100000 items, more than the 16384 one call may take"},
    {"while true do table.sort(items) end", kLuaRanTooLong},
    {"table.sort({z, z2, z, z2, z})", "more than one call may sort"},
    {"local t = {} for i = 1, 20 do t[i] = z end table.concat(t)",
     "table.concat: the result would be longer than 262144 bytes"},
    {"table.concat(big, ',')", "table.concat: 100000 items, more than the 16384 one call may take"},
    {"unpack(big)", "table.unpack: 100000 items, more than the 16384 one call may take"},
    {"table.unpack(big, 1, 2^30)", "table.unpack: 1073741824 items"},
    {"table.insert(big, 1, 0)", "table.insert: would move 99999 items"},
    {"table.remove(big, 1)", "table.remove: would move 99999 items"},
    {"while true do local less = z < z2 end", kLuaRanTooLong},
    {"while true do local less = z < z2 local same = z < z2 local more = z2 < z end", kLuaRanTooLong},
    {"local s = z .. z", "not enough memory"},
  };
  for (const auto& c : cases)
  {
    const auto started = std::chrono::steady_clock::now();
    const bool ran = Lua().DoString(c.m_pszText);
    const auto took = std::chrono::steady_clock::now() - started;
    // Taken in every case, also after a success, so that no error is carried into the next one.
    const std::string error = Lua().TakeLastError();
    if (!c.m_pszReport)
      EXPECT_TRUE(ran) << c.m_pszText << ": " << error;
    else
    {
      EXPECT_FALSE(ran) << c.m_pszText;
      EXPECT_NE(error.find(c.m_pszReport), std::string::npos) << c.m_pszText << ": " << error;
    }
    EXPECT_LT(took, std::chrono::milliseconds(kLuaRunMilliseconds * 2)) << c.m_pszText;
    if (c.m_pszReport != kLuaRanTooLong)
    {
      // A refusal has to come before the costly work, so it gets the run's plain time; a stopped
      // loop may use all of that and gets twice as much above.
      EXPECT_LT(took, std::chrono::milliseconds(kLuaRunMilliseconds)) << c.m_pszText << ": refused, not stopped";
    }
  }
  // What stays within the bounds works as Lua's own functions do.
  ASSERT_TRUE(Lua().DoString("local t = {5, 3, 9, 1} table.sort(t) local u = {'b', 'c', 'a'} "
                             "table.sort(u, function(a, b) return a > b end) table.insert(t, 1, 0) "
                             "return table.concat(t, ','), table.concat(u), string.rep('ab', 3, '-'), "
                             "select('#', unpack({1, 2, 3})), table.remove(t, 1), #string.rep('', 1e9)"));
  // The sorted 1,3,5,9 with 0 inserted in front. Arguments are evaluated from left to right, so
  // concat still sees the 0 that table.remove takes off later and returns as the fifth value.
  EXPECT_STREQ(lua_tostring(L(), 1), "0,1,3,5,9");
  EXPECT_STREQ(lua_tostring(L(), 2), "cba");
  EXPECT_STREQ(lua_tostring(L(), 3), "ab-ab-ab");
  EXPECT_EQ(lua_tointeger(L(), 4), 3);
  EXPECT_EQ(lua_tointeger(L(), 5), 0);
  EXPECT_EQ(lua_tointeger(L(), 6), 0);
}
