// Script calls into the game per millisecond: a script object of a level
// whose coroutine loops on wait(8), resumed by the object's tick each frame
// (the level's Lua state, the object's thread, the user pointer and the
// instruction limit all on the way), against the plain Lua C API making the
// same call: a thread of a bare state whose C function "wait" computes the
// same wake frame and yields, resumed by a loop that checks the same clock.
// Both run in this process, in alternating rounds, so that a busy machine
// slows both alike; the line with "ratio" gives ours / plain.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <memory>

#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectScript.h"

namespace
{
constexpr char kLoop[] = "function self.run()\r\nwhile true do\r\nwait(8)\r\nend\r\nend\r\n";
constexpr double kRequiredRatio = 0.5;

// One frame of the game clock per call.
void AdvanceClock() { GetGameState().m_iGameClock += int64_t(1) << 32; }

struct COurs
{
  CLevel m_Level;
  CObject_Script* m_pScript = nullptr;

  COurs()
  {
    std::shared_ptr<CObject> object = CreateObjectById(kObjectKindScript, &m_Level);
    m_pScript = static_cast<CObject_Script*>(object.get());
    m_pScript->m_iId = 7;
    m_pScript->m_sScript = kLoop;
    m_Level.m_lObjects.push_back(object);
    m_pScript->Reset();
    m_pScript->Create();
    SetupLevelScripts(m_Level.m_Scripts, m_Level);
    m_pScript->CallInput("run", 0, 0, nullptr, false);
  }
  ~COurs() { m_Level.ResetRuntime(); }

  bool Ready() const { return m_pScript->IsSuspended() && !m_pScript->m_bFailed; }

  void Call()
  {
    AdvanceClock();
    m_pScript->Tick();
  }
};

struct CPlain
{
  lua_State* m_pState = nullptr;
  lua_State* m_pThread = nullptr;
  int32_t m_iWake = 0;

  static int Wait(lua_State* state)
  {
    CPlain* self = static_cast<CPlain*>(lua_touserdata(state, lua_upvalueindex(1)));
    const int32_t ms = static_cast<int32_t>(lua_tointeger(state, 1));
    self->m_iWake = GetGameState().GetGameClockFrames() + ScriptFramesOfMs(ms);
    return lua_yield(state, 0);
  }

  CPlain()
  {
    m_pState = luaL_newstate();
    luaL_openlibs(m_pState);
    lua_pushlightuserdata(m_pState, this);
    lua_pushcclosure(m_pState, &Wait, 1);
    lua_setglobal(m_pState, "wait");
    luaL_dostring(m_pState, "function run() while true do wait(8) end end");
    m_pThread = lua_newthread(m_pState);
    luaL_ref(m_pState, LUA_REGISTRYINDEX);
    lua_getglobal(m_pThread, "run");
    lua_resume(m_pThread, nullptr, 0);
  }
  ~CPlain() { lua_close(m_pState); }

  bool Ready() const { return lua_status(m_pThread) == LUA_YIELD; }

  void Call()
  {
    AdvanceClock();
    if (GetGameState().GetGameClockFrames() < m_iWake)
      return;
    lua_pushnumber(m_pThread, 1);
    lua_resume(m_pThread, nullptr, 1);
  }
};

template <typename T>
void BM_Calls(benchmark::State& state)
{
  T runner;
  if (!runner.Ready())
  {
    state.SkipWithError("the script did not suspend");
    return;
  }
  for (auto _ : state)
    runner.Call();
  state.counters["calls_per_ms"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Calls<COurs>)->Name("BM_ScriptCallsOurs");
BENCHMARK(BM_Calls<CPlain>)->Name("BM_ScriptCallsPlainLua");

// Calls per millisecond of a round of the given length.
template <typename T>
double Round(T& runner, int calls)
{
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i)
    runner.Call();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ms > 0.0 ? calls / ms : 0.0;
}
} // namespace

int main(int argc, char** argv)
{
  InitObjectDefs(false);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  COurs ours;
  CPlain plain;
  if (!ours.Ready() || !plain.Ready())
  {
    printf("the script did not suspend\n");
    return 1;
  }
  constexpr int kRounds = 20;
  constexpr int kCalls = 20000;
  double oursSum = 0.0;
  double plainSum = 0.0;
  for (int round = 0; round < kRounds; ++round)
  {
    oursSum += Round(ours, kCalls);
    plainSum += Round(plain, kCalls);
  }
  const double oursRate = oursSum / kRounds;
  const double plainRate = plainSum / kRounds;
  const double ratio = plainRate > 0.0 ? oursRate / plainRate : 0.0;
  printf("script calls per ms: ours %.1f, plain Lua %.1f, ratio %.3f (ours/plain, at least %.1f)\n", oursRate,
         plainRate, ratio, kRequiredRatio);
  return ratio >= kRequiredRatio ? 0 : 1;
}
