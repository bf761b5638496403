// Script calls into the game per millisecond: a script object of a level
// whose coroutine loops on wait(8), resumed by the object's tick each frame
// (the level's Lua state, the object's thread, the user pointer and the
// instruction limit all on the way), against the plain Lua C API making the
// same call: a thread of a bare state whose C function "wait" computes the
// same wake frame and yields, resumed by a loop that checks the same clock.
// Then a method started by an impulse, called on the object and fired
// through another object's output and the level's impulse queue, against a
// bare state holding the same chunk whose global function the C API looks
// up and calls protected. Each pair runs in this process, in alternating
// rounds, so that a busy machine slows both alike (the starts compare each
// side's best round); each line with "ratio" gives the plain time over ours.

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "Kestrune_GameState.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectScript.h"

namespace
{
constexpr char kLoop[] = "function self.run()\r\nwhile true do\r\nwait(8)\r\nend\r\nend\r\n";
constexpr double kRequiredRatio = 0.5;
// The method an impulse starts, and the goals of its two ways in.
constexpr char kCount[] = "function self.run()\r\nself.n = self.n + 1\r\nend\r\nself.n = 0\r\n";
constexpr double kRequiredStartRatio = 1.0 / 1.5;
constexpr double kRequiredOutputRatio = 1.0 / 1.8;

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

// The level of script 7 with the counting method and object 8 whose
// output "go" is wired to 7's "run".
struct COursStart
{
  CLevel m_Level;
  CObject_Script* m_pScript = nullptr;
  CObject* m_pSender = nullptr;
  bool m_bThroughOutput;

  explicit COursStart(bool throughOutput) : m_bThroughOutput(throughOutput)
  {
    std::shared_ptr<CObject> object = CreateObjectById(kObjectKindScript, &m_Level);
    m_pScript = static_cast<CObject_Script*>(object.get());
    m_pScript->m_iId = 7;
    m_pScript->m_sScript = kCount;
    m_Level.m_lObjects.push_back(object);
    std::shared_ptr<CObject> sender = CreateObjectById(kObjectKindScript, &m_Level);
    m_pSender = sender.get();
    m_pSender->m_iId = 8;
    static_cast<CObject_Script*>(m_pSender)->m_sScript.clear();
    m_Level.m_lObjects.push_back(sender);
    for (const std::shared_ptr<CObject>& entry : m_Level.m_lObjects)
    {
      entry->Reset();
      entry->Create();
    }
    CImpulse impulse;
    impulse.m_iTargetId = 7;
    impulse.m_sOutput = "go";
    impulse.m_sInput = "run";
    m_pSender->m_lImpulses.push_back(impulse);
    SetupLevelScripts(m_Level.m_Scripts, m_Level);
  }
  ~COursStart() { m_Level.ResetRuntime(); }

  // The count the method reached.
  int64_t Count()
  {
    lua_State* state = m_Level.m_Scripts.m_pState;
    lua_getglobal(state, "obj7");
    lua_getfield(state, -1, "n");
    const int64_t count = lua_tointeger(state, -1);
    lua_pop(state, 2);
    return count;
  }

  void Call()
  {
    if (m_bThroughOutput)
    {
      // One firing a frame, as in play: the queue's delivery budget is a frame's.
      ++g_GameServices.m_iFrameNumber;
      m_pSender->FireOutput("go", 0, 0, nullptr);
    }
    else
      m_pScript->CallInput("run", 0, 0, nullptr, false);
  }
};

struct COursStartDirect : COursStart
{
  COursStartDirect() : COursStart(false) {}
};
struct COursStartThroughOutput : COursStart
{
  COursStartThroughOutput() : COursStart(true) {}
};

// A bare state with Lua's libraries and the same chunk; a call looks the
// input's function up by name and calls it protected.
struct CPlainStart
{
  lua_State* m_pState = nullptr;

  CPlainStart()
  {
    m_pState = luaL_newstate();
    luaL_openlibs(m_pState);
    CObject_Script script;
    script.m_iId = 7;
    script.m_sScript = kCount;
    luaL_dostring(m_pState, MakeScriptChunk(script, kCount).c_str());
  }
  ~CPlainStart() { lua_close(m_pState); }

  int64_t Count()
  {
    lua_getglobal(m_pState, "obj7");
    lua_getfield(m_pState, -1, "n");
    const int64_t count = lua_tointeger(m_pState, -1);
    lua_pop(m_pState, 2);
    return count;
  }

  void Call()
  {
    lua_getglobal(m_pState, "obj7_run");
    if (lua_pcall(m_pState, 0, 0, 0) != LUA_OK)
      lua_pop(m_pState, 1);
  }
};

template <typename T>
void BM_Starts(benchmark::State& state)
{
  T runner;
  for (auto _ : state)
    runner.Call();
  if (runner.Count() != static_cast<int64_t>(state.iterations()))
    state.SkipWithError("the method did not run once a call");
}
BENCHMARK(BM_Starts<COursStartDirect>)->Name("BM_ScriptStartsOurs");
BENCHMARK(BM_Starts<COursStartThroughOutput>)->Name("BM_ScriptStartsThroughOutputOurs");
BENCHMARK(BM_Starts<CPlainStart>)->Name("BM_ScriptStartsPlainLua");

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
  printf("script resumes per ms: ours %.1f, plain Lua %.1f, ratio %.3f (plain time/ours, at least %.2f)\n", oursRate,
         plainRate, ratio, kRequiredRatio);
  const bool met = ratio >= kRequiredRatio;

  // Starting a method: called on the object, then fired through an output.
  CPlainStart plainStart;
  for (const bool throughOutput : {false, true})
  {
    COursStart oursStart(throughOutput);
    // The best round of each: on a busy machine a round is slowed, never sped up.
    double oursStartBest = 0.0;
    double plainStartBest = 0.0;
    for (int round = 0; round < kRounds; ++round)
    {
      oursStartBest = std::max(oursStartBest, Round(oursStart, kCalls));
      plainStartBest = std::max(plainStartBest, Round(plainStart, kCalls));
    }
    if (oursStart.Count() != int64_t(kRounds) * kCalls)
    {
      printf("the method did not run once a call\n");
      return 1;
    }
    const double startRatio = plainStartBest > 0.0 ? oursStartBest / plainStartBest : 0.0;
    const double goal = throughOutput ? kRequiredOutputRatio : kRequiredStartRatio;
    printf("script starts %s per ms: ours %.1f, plain Lua %.1f, ratio %.3f (plain time/ours, at least %.2f)%s\n",
           throughOutput ? "through an output and the impulse queue" : "by an impulse", oursStartBest, plainStartBest,
           startRatio, goal, startRatio >= goal ? "" : ": below the goal");
  }
  // Below their goals the starts say so; CI does not fail on their timing.
  return met ? 0 : 1;
}
