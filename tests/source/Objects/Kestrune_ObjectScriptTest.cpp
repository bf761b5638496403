/*
 * Drives level scripts through the real loader and checks their log output, their failure flags
 * and the interface state they leave. Helpers build a level's objects as JSON text with the Lua
 * bodies escaped into it; the fixture loads that text, starts inputs directly or through a trigger
 * and ball, and steps the level frame by frame. Results are read from the shared log tail, so a
 * test clears or reloads before it counts messages. The game state, the interface and the log are
 * shared between tests, which is why set-up and tear-down reset them. Much of the checking
 * concerns containment: a failing script must stop alone and be reported once.
 */
#include "Objects/Kestrune_ObjectScript.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../Vantro/TestCwd.h"
#include "../../Vantro/TestLog.h"
#include "BallTestFixture.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelScripts.h"
#include "Objects/Kestrune_ObjectBallSpawner.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/_Win32/System_Win32.h"
#include "WorldMapTestFixture.h"

namespace
{
// A script object of the id with the body (a JSON string's contents).
std::string Script(int32_t id, const std::string& body, const std::string& extra = "")
{
  // The body must already be escaped, and extra must bring its own leading comma, as in
  // ,"script_name":"x". The id sets the height, so id 7 lands at 300,70, well away from the
  // trigger the tests place at 0,0.
  return "{\"type\":\"logic_script\",\"id\":" + std::to_string(id) + ",\"pos\":\"300," + std::to_string(id * 10) +
         "\",\"script\":\"" + body + "\"" + extra + "}";
}

// A JSON string's contents for the text.
std::string Escaped(const std::string& text)
{
  // Going character by character means a backslash added here is not escaped a second time.
  // Control characters other than the three handled pass through as they are.
  std::string out;
  for (char c : text)
  {
    switch (c)
    {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    default: out += c;
    }
  }
  return out;
}

// A hostile script of tests/fixtures/scripts as a JSON string's contents,
// "CALL" in it replaced by the call.
std::string FixtureScript(const std::string& name, const std::string& call = "")
{
  // Binary mode keeps the fixture's line endings as stored. A file that can't be opened gives an
  // empty text, which the expectation below reports under the fixture's name without ending the
  // test.
  std::ifstream file(std::string(VANTRO_SOURCE_DIR) + "/tests/fixtures/scripts/" + name + ".lua", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  std::string script = text.str();
  EXPECT_FALSE(script.empty()) << name;
  // Only the first "CALL" is replaced, and before escaping, so quotes in a call such as
  // loadLevel("scripts") are escaped along with the rest.
  const size_t at = script.find("CALL");
  if (at != std::string::npos)
    script.replace(at, 4, call);
  return Escaped(script);
}

// The method run with the body.
std::string RunMethod(const std::string& body) { return Escaped("function self.run()\r\n" + body + "\r\nend\r\n"); }

// Object 13's text: its call misses its closing bracket.
constexpr char kBrokenText[] = "function self.run()\r\n\tdebugText(\"13\"\r\nend\r\n";

// The sample level: level info, a default ball spawner inside a trigger
// wired to "run" of both scripts, script 12 with the default text and
// script 13 with a syntax error.
std::string FixtureLevel()
{
  // Script 12 has no "script" member, which is what makes it take the default text. The ball
  // spawner sits at the trigger's own position, so a ball spawned there enters at once.
  return "{\"type\":\"levelinfo\",\"id\":1},"
         "{\"type\":\"ball_spawner\",\"id\":2,\"pos\":\"0,0\",\"default\":1},"
         "{\"type\":\"trigger_area\",\"id\":3,\"pos\":\"0,0\",\"size\":\"100,100\","
         "\"impulse0\":\"onenter,run,12\",\"impulse1\":\"onenter,run,13\"},"
         "{\"type\":\"logic_script\",\"id\":12,\"pos\":\"300,0\"}," +
         Script(13, Escaped(kBrokenText));
}

// Levels loaded through the real loader, set up and entered, stepped frame
// by frame as the game step does; messages go through a batch-mode system.
class ScriptTest : public BallTestBase
{
protected:
  // The base goes first because it prepares the shared services changed here. The randomizer is
  // replaced with a fresh one so that no replacement texts from another test reach this test's
  // scripts.
  void SetUp() override
  {
    BallTestBase::SetUp();
    g_GameServices.m_fDebugGravity = 0.0f;
    m_System.m_bBatch = 1;
    GetKestruneUI().Reset();
    GetGameState().m_Randomizer = CRandomizer();
  }

  void TearDown() override
  {
    // The level leaves the map before the base tears down, and the interface is reset last, after
    // whatever the level's tear-down did to it.
    m_Map.Remove(m_Level);
    GetGameState().m_Randomizer = CRandomizer();
    BallTestBase::TearDown();
    GetKestruneUI().Reset();
  }

  void Load(const std::string& objects)
  {
    // A fatal failure here returns from Load only, not from the calling test. Clearing the log
    // afterwards drops the set-up messages, so tests that check those call LoadObjects themselves.
    ASSERT_NO_FATAL_FAILURE(LoadObjects("scripts", objects));
    LogTailClear();
  }

  // Gives null both for an id that is not found and for an object of another type.
  CObject_Script* ScriptObject(int32_t id) { return dynamic_cast<CObject_Script*>(m_Level.FindById(id, true)); }

  // The main ball at the level's default spawner.
  void SpawnAtDefault()
  {
    const CVector2 at{0.0f, 0.0f};
    CObject* spawner = m_Level.FindDefaultBallSpawner(at);
    ASSERT_TRUE(spawner);
    ASSERT_TRUE(m_Level.SpawnBall(at, spawner, BallStyle_Main, true));
  }

  void Step(int frames = 1)
  {
    // The clock advances before the level ticks, so a waiting script is compared with the new
    // frame and not the previous one.
    for (int i = 0; i < frames; ++i)
    {
      GetGameState().AdvanceGameTime(false);
      m_Level.Tick();
    }
  }

  // Starts an input without a trigger or ball. The object is not checked, so the id must exist in
  // the loaded level.
  bool Input(int32_t id, const char* input) { return m_Level.FindById(id, true)->CallInput(input, 0, 0, nullptr, false); }

  bool HasGlobal(const char* name)
  {
    // The value is popped again so that the level's Lua stack stays balanced however often a test
    // asks.
    lua_State* state = m_Level.m_Scripts.m_pState;
    lua_getglobal(state, name);
    const bool found = !lua_isnil(state, -1);
    lua_pop(state, 1);
    return found;
  }

  CSystem_Win32 m_System;
  CTestWorldMap m_Map;
};
} // namespace

TEST_F(ScriptTest, TheFixtureLevelRunsTwelveByItsTriggerAndReportsThirteensSyntaxErrorOnceWithItsChunk)
{
  // LoadObjects is called directly because Load would clear the syntax error this test looks for.
  ASSERT_NO_FATAL_FAILURE(LoadObjects("scripts", FixtureLevel()));
  const std::string setUpLog = LogTail();

  // Thirteen's whole chunk as the set-up built it, and what Lua itself says of it.
  const std::string chunk13 = std::string("cobj13 = {} cobj13.new = function() local self = {} self.id = 13; ") +
                              kBrokenText + "\r\nreturn self end obj13 = cobj13.new() function obj13_run() obj13.run() end\r\n";
  // A bare Lua state is enough, since the chunk is only compiled and never run. Comparing with
  // Lua's own words avoids writing its message out by hand.
  lua_State* plain = luaL_newstate();
  ASSERT_NE(luaL_loadbufferx(plain, chunk13.data(), chunk13.size(), "", "t"), LUA_OK);
  // The message is copied into a string before the state is closed, as the pointer from Lua dies
  // with the state.
  const std::string luaMessage = lua_tostring(plain, -1);
  lua_close(plain);
  EXPECT_NE(luaMessage.find("[string \"\"]:3:"), std::string::npos) << luaMessage << ": the line of the text";
  EXPECT_EQ(CountOccurrences(setUpLog, "SystemMessage: LuaError: " + luaMessage + "\r\n\r\n" + chunk13 + "\n"), 1)
      << setUpLog;
  // Counting the bare word as well shows that script 12 raised no error of its own.
  EXPECT_EQ(CountOccurrences(setUpLog, "LuaError"), 1) << setUpLog;

  CObject_Script* twelve = ScriptObject(12);
  CObject_Script* thirteen = ScriptObject(13);
  ASSERT_TRUE(twelve && thirteen);
  EXPECT_EQ(twelve->m_sScript, kDefaultScriptText);
  EXPECT_FALSE(twelve->m_bFailed);
  EXPECT_TRUE(thirteen->m_bFailed);
  EXPECT_TRUE(thirteen->HasEditWarning());
  for (const char* name : {"cobj12", "obj12", "obj12_run"})
    EXPECT_TRUE(HasGlobal(name)) << name;
  // A chunk that does not compile runs none of its statements, so not even the wrapper function at
  // its end comes to exist.
  EXPECT_FALSE(HasGlobal("obj13_run"));

  // The ball appears inside the trigger: its first step runs both scripts'
  // "run"; twelve writes its id, thirteen stays silent.
  LogTailClear();
  testing::internal::CaptureStdout();
  ASSERT_NO_FATAL_FAILURE(SpawnAtDefault());
  Step(3);
  const std::string out = testing::internal::GetCapturedStdout();
  // Exactly one line although three frames passed: entering fires once, not on each frame the ball
  // stays inside, and the failed script adds nothing.
  EXPECT_EQ(LogTail(), "12\n");
  EXPECT_EQ(out, "12\n");
  EXPECT_EQ(twelve->m_iLastFiredFrame, g_GameServices.m_iFrameNumber);
  EXPECT_TRUE(twelve->IsDisabled()) << "idle once its coroutine returned";
}

TEST_F(ScriptTest, DebugTextWritesEachArgumentAndALineBreakToTheLogFileAndStandardOutput)
{
  // The log file is written to a working directory of the test's own, from which it is read back
  // below.
  CTestWorkingDir cwd;
  m_System.SetLogPath("game.log");
  // The cases fix the edges: no argument writes nothing at all, percent signs are plain text and
  // not a format, an empty string still gets its line break, and a table writes as an empty line.
  struct
  {
    const char* m_pszCall;
    std::string m_sText;
  } const cases[] = {
    {"debugText(\"a\", 5)", "a\n5\n"},
    {"debugText()", ""},
    {"debugText(\"%s%n%d\")", "%s%n%d\n"},
    {"debugText(1.5, \"\")", "1.5\n\n"},
    {"debugText({})", "\n"},
  };
  for (const auto& c : cases)
  {
    Load(Script(5, RunMethod(c.m_pszCall)));
    // Emptied after the load and before the input, so that the file holds only what the call
    // itself wrote. The capture of standard output starts here for the same reason.
    std::ofstream(cwd.Path("game.log"), std::ios::trunc).close();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Input(5, "run"));
    const std::string out = testing::internal::GetCapturedStdout();
    std::ostringstream file;
    file << std::ifstream(cwd.Path("game.log"), std::ios::binary).rdbuf();
    EXPECT_EQ(out, c.m_sText) << c.m_pszCall;
    EXPECT_EQ(file.str(), c.m_sText) << c.m_pszCall;
    EXPECT_EQ(LogTail(), c.m_sText) << c.m_pszCall;
  }
  m_System.SetLogPath("");
}

TEST_F(ScriptTest, WaitsResumeOnTheirClockAtTheFirstTickAtOrPastTheWakeFrame)
{
  // A wait of 1000 takes 60 frames, and shorter ones round to the nearest: 8 is 0.48 frames and
  // becomes 0, 9 is 0.54 and becomes 1. A negative wait counts as 0. At half speed the plain wait
  // doubles to 120 frames, while the other kind keeps its 60, and still wakes at scale 0.
  struct
  {
    const char* m_pszWait;
    float m_fTimeScale;
    int m_iFrames; // from the step that started the script to the one that resumed it
  } const cases[] = {
    {"wait(1000)", 1.0f, 60},
    {"wait(8)", 1.0f, 0},
    {"wait(9)", 1.0f, 1},
    {"wait(-500)", 1.0f, 0},
    {"wait(1000)", 0.5f, 120},
    {"waitIgnoreSlowmotion(1000)", 0.2f, 60},
    {"waitIgnoreSlowmotion(9)", 0.0f, 1},
  };
  for (const auto& c : cases)
  {
    // The value returned by the wait is written too, so the loop below finds "woke 1" only if the
    // wait hands back 1.
    const std::string body = std::string("debugText(\"start\")\r\nlocal r = ") + c.m_pszWait + "\r\ndebugText(\"woke \" .. r)";
    Load("{\"type\":\"ball_spawner\",\"id\":2,\"pos\":\"0,0\",\"default\":1},"
         "{\"type\":\"trigger_area\",\"id\":3,\"pos\":\"0,0\",\"size\":\"100,100\",\"impulse0\":\"onenter,run,7\"}," +
         Script(7, RunMethod(body)));
    CSlowMotionControl& slow = GetGameState().m_SlowMotion;
    // Current and target scale are set together, so that the scale has no other value to move
    // towards during the wait.
    slow.m_fCurrentScale = slow.m_fTargetScale = c.m_fTimeScale;
    ASSERT_NO_FATAL_FAILURE(SpawnAtDefault());
    // Minus one stands for not seen yet. If the script starts but never wakes, the difference is
    // negative and matches no case; if it never starts, the difference is 0, which is why the
    // start is checked separately.
    int started = -1;
    int woke = -1;
    for (int frame = 0; frame < 400 && woke < 0; ++frame)
    {
      Step();
      const std::string log = LogTail();
      // Start and wake are looked for in the same pass, because a wait of 0 frames starts and
      // resumes within one step.
      if (started < 0 && log.find("start\n") != std::string::npos)
        started = frame;
      if (log.find("woke 1\n") != std::string::npos)
        woke = frame;
    }
    EXPECT_GE(started, 0) << c.m_pszWait;
    EXPECT_EQ(woke - started, c.m_iFrames) << c.m_pszWait << " at " << c.m_fTimeScale;
    // The slow motion belongs to the global game state and would otherwise carry over to the next
    // case.
    slow.m_fCurrentScale = slow.m_fTargetScale = 1.0f;
  }
}

// With the clock at 0 and a wait that rounds to 0 frames, the wake frame is 0 + 0 = 0. That value
// must count as a real frame and not as a sign that no wait is set.
TEST_F(ScriptTest, AWaitWhoseWakeFrameIsZeroStillWakes)
{
  Load(Script(7, RunMethod("wait(8)\r\ndebugText(\"woke\")")));
  GetGameState().m_iGameClock = 0;
  // Started from outside the tick, the script stays suspended until the next step, which lets the
  // wake frame be read in between.
  ASSERT_TRUE(Input(7, "run"));
  EXPECT_EQ(ScriptObject(7)->m_iWakeFrame, 0);
  EXPECT_FALSE(ScriptObject(7)->IsDisabled()) << "suspended";
  Step();
  EXPECT_EQ(LogTail(), "woke\n");
}

TEST_F(ScriptTest, ABusyScriptRefusesFurtherImpulsesByNameOrIdAndAFinishedOneStartsAfresh)
{
  // The warning shows the quoted script name if there is one, read from either member, and
  // otherwise the bare id. The second case sends a different input, since it is the object that is
  // busy and not the one method.
  struct
  {
    std::string m_sExtra;
    std::string m_sBody;
    const char* m_pszSecond;
    std::string m_sExpected;
  } const cases[] = {
    {"", "wait(1000)", "run", "WARNING: Script 7 is already running. Ignoring impulse 'run'\n"},
    {",\"script_name\":\"door\"", "waitButton()", "other",
     "WARNING: Script 'door' is already running. Ignoring impulse 'other'\n"},
    {",\"debug_name\":\"gate\"", "wait(1000)", "run", "WARNING: Script 'gate' is already running. Ignoring impulse 'run'\n"},
    {"", "debugText(\"ran\")", "run", "ran\nran\n"},
  };
  for (const auto& c : cases)
  {
    Load(Script(7, Escaped("function self.run()\r\n" + c.m_sBody + "\r\nend\r\nfunction self.other()\r\nend\r\n"), c.m_sExtra));
    EXPECT_TRUE(Input(7, "run"));
    // The return value says that the object has such an input, not that the script ran; a refused
    // impulse gives true as well.
    EXPECT_TRUE(Input(7, c.m_pszSecond)) << "the input is always taken";
    EXPECT_EQ(LogTail(), c.m_sExpected);
    // Being refused must not count as a failure, or the object would ignore its later inputs for
    // good.
    EXPECT_FALSE(ScriptObject(7)->m_bFailed);
  }
}

TEST_F(ScriptTest, WaitButtonHandsTheInterfacesButtonValueToTheScript)
{
  // Zero is tested besides one because it must reach the script as a value and not be taken for no
  // answer.
  for (int32_t value : {1, 0})
  {
    Load(Script(7, RunMethod("local b = waitButton()\r\ndebugText(\"button \" .. b)")));
    CObject_Script* script = ScriptObject(7);
    ASSERT_TRUE(Input(7, "run"));
    EXPECT_EQ(GetKestruneUI().m_pWaitingScript, script);
    EXPECT_TRUE(GetKestruneUI().BlocksMapNotice());
    // A hundred frames is more than the 60 of a wait(1000), so a script that was put on a timer by
    // mistake would show here.
    Step(100);
    EXPECT_EQ(LogTail(), "") << "no clock wakes it";
    // The script is resumed inside this call, so the log is checked without another step.
    GetKestruneUI().ConfirmPrompt(value);
    EXPECT_EQ(LogTail(), "button " + std::to_string(value) + "\n");
    EXPECT_EQ(GetKestruneUI().m_pWaitingScript, nullptr);
    LogTailClear();
    GetKestruneUI().ConfirmPrompt(value);
    EXPECT_EQ(LogTail(), "") << "nothing waits any more";
  }
}

// The interface holds bare pointers to scripts, and each script holds a Lua thread of the level's
// state. Both must be let go when that state goes, or a later prompt or tick would use freed
// memory.
TEST_F(ScriptTest, AResetLevelLeavesNoThreadNorWaitingScriptBehind)
{
  Load(Script(7, RunMethod("waitButton()")) + "," + Script(8, RunMethod("wait(1000)")));
  ASSERT_TRUE(Input(7, "run"));
  ASSERT_TRUE(Input(8, "run"));
  CObject_Script* seven = ScriptObject(7);
  CObject_Script* eight = ScriptObject(8);
  CKestrune_UI& ui = GetKestruneUI();
  ui.m_iState = 1;
  // Script 8 is made the dialog's owner by hand, so that the interface points at two different
  // scripts when the level is reset.
  ui.m_pDialogScript = eight;
  ASSERT_EQ(ui.m_pWaitingScript, seven);
  m_Level.ResetRuntime();
  EXPECT_EQ(ui.m_pWaitingScript, nullptr);
  EXPECT_EQ(ui.m_pDialogScript, nullptr);
  EXPECT_EQ(ui.m_iState, 0);
  for (CObject_Script* script : {seven, eight})
  {
    EXPECT_EQ(script->m_Coroutine.m_pState, nullptr);
    EXPECT_TRUE(script->IsDisabled());
    // A tick after the reset must cope with the missing thread and do nothing.
    script->Tick();
  }
  // Set up anew, each script starts on a new thread of the new state.
  m_Level.SetUp();
  // The level has to go through its whole sequence again, set-up, start, activate and enter,
  // before its scripts take inputs.
  m_Level.Start();
  m_Level.Activate();
  m_Level.Enter();
  LogTailClear();
  EXPECT_TRUE(Input(8, "run"));
  // Not disabled means it is suspended in its wait again, and the empty log rules out a warning
  // that it was still running from before.
  EXPECT_FALSE(eight->IsDisabled());
  EXPECT_EQ(LogTail(), "");
}

TEST_F(ScriptTest, AFinishedCoroutineClosesTheDialogItLeftOpen)
{
  Load(Script(7, Escaped("function self.run()\r\nend\r\nfunction self.hold()\r\nwait(1000)\r\nend\r\n")));
  CObject_Script* script = ScriptObject(7);
  CKestrune_UI& ui = GetKestruneUI();
  // The open dialog is staged by hand, with this script as its owner, so that only the clean-up at
  // the coroutine's end is under test.
  ui.m_iState = 1;
  ui.m_pDialogScript = script;
  ASSERT_TRUE(Input(7, "hold"));
  EXPECT_EQ(ui.m_iState, 1) << "still suspended";
  // The wait takes 60 frames; the extra one leaves room for the resume.
  Step(61);
  EXPECT_EQ(ui.m_iState, 0);
  EXPECT_EQ(ui.m_pDialogScript, nullptr);
  EXPECT_EQ(CountOccurrences(LogTail(), "WARNING: Dialog was not ended. Code needs to be fixed if this was intentional\n"),
            1);
  // Another script's dialog is left alone.
  CObject_Script other;
  ui.m_iState = 1;
  ui.m_pDialogScript = &other;
  ASSERT_TRUE(Input(7, "run"));
  EXPECT_EQ(ui.m_iState, 1);
  EXPECT_EQ(ui.m_pDialogScript, &other);
}

// Each code piece runs before a line that writes "escaped", so that word in the log would mean the
// call went through. Globals left out of the sandbox fail as nil values, and compiled chunks are
// refused even when the script asks for mode "b". The last case closes its method early, which
// puts the second wait at the top level of the chunk, where it runs during set-up.
TEST_F(ScriptTest, EveryEscapeFromTheSandboxIsRefusedAndFailsOnlyItsObject)
{
  struct
  {
    const char* m_pszCode;
    const char* m_pszMessage;
  } const cases[] = {
    {"io.open(\"x\", \"w\")", "attempt to index global 'io' (a nil value)"},
    {"os.execute(\"true\")", "attempt to index global 'os' (a nil value)"},
    {"dofile(\"x.lua\")", "attempt to call global 'dofile' (a nil value)"},
    {"loadfile(\"x.lua\")", "attempt to call global 'loadfile' (a nil value)"},
    {"require(\"io\")", "attempt to call global 'require' (a nil value)"},
    {"package.loadlib(\"x\", \"y\")", "attempt to index global 'package' (a nil value)"},
    {"assert(load(string.dump(function() end)))", "attempt to load a binary chunk (mode is 't')"},
    {"assert(load(string.dump(function() end), \"x\", \"b\"))", "attempt to load a binary chunk (mode is 't')"},
    {"assert(loadstring(string.dump(function() end)))", "attempt to load a binary chunk (mode is 't')"},
    {"debug.sethook(print, \"l\")", "attempt to call field 'sethook' (a nil value)"},
    {"debug.getregistry()", "attempt to call field 'getregistry' (a nil value)"},
    {"wait(1) -- from set-up\r\nend\r\nwait(1)\r\nfunction self.x()", "only for a script's own input"},
  };
  for (const auto& c : cases)
  {
    Load(Script(7, RunMethod(std::string(c.m_pszCode) + "\r\ndebugText(\"escaped\")")) + "," +
         Script(8, RunMethod("debugText(\"eight\")")));
    // Load has cleared the log by now, so a script that failed during set-up is judged by its flag
    // and its silence, not by a message.
    const bool setUpFailed = ScriptObject(7)->m_bFailed;
    Input(7, "run");
    Input(8, "run");
    const std::string log = LogTail() + (setUpFailed ? "(at set-up)" : "");
    EXPECT_TRUE(ScriptObject(7)->m_bFailed) << c.m_pszCode;
    EXPECT_EQ(log.find("escaped"), std::string::npos) << c.m_pszCode;
    EXPECT_NE(log.find("eight\n"), std::string::npos) << c.m_pszCode;
    if (!setUpFailed)
    {
      EXPECT_EQ(CountOccurrences(log, std::string("SystemMessage: LuaError: ")), 1) << log;
      EXPECT_NE(log.find(c.m_pszMessage), std::string::npos) << log;
      // After the message and an empty line the report names the function that was started, here
      // the wrapper for "run".
      EXPECT_NE(log.find("\r\n\r\nobj7_run\n"), std::string::npos) << log;
    }
  }
  // Loading text through the safe "load" still works.
  Load(Script(7, RunMethod("local f = assert(load(\"return 6 * 7\"))\r\ndebugText(f(), debug.traceback(\"t\"):sub(1, 1))")));
  Input(7, "run");
  EXPECT_EQ(LogTail(), "42\nt\n");
}

TEST_F(ScriptTest, ARunawayScriptFailsOnlyItselfAtStartResumeOrSetUp)
{
  // The script can overrun in its first start, in a resume or while its chunk runs, and each gives
  // another context in the report. The case with coroutines makes a new one each round, so the
  // count must run across them. The last case does long loops parted by waits and must finish,
  // since the limit is on running without waiting.
  struct
  {
    const char* m_pszCase;
    std::string m_sText;
    const char* m_pszContext; // empty: at set-up, with the chunk
  } const cases[] = {
    {"start", RunMethod("while true do end"), "obj7_run"},
    {"resume", RunMethod("wait(8)\r\nwhile true do end"), "CLuaState::Resume"},
    {"set-up", Escaped("while true do end\r\nfunction self.run()\r\nend\r\n"), ""},
    {"bouncing between coroutines",
     RunMethod("while true do\r\ncoroutine.wrap(function() for i = 1, 100000 do end end)()\r\nend"), "obj7_run"},
    {"waiting in between", RunMethod("for i = 1, 3 do\r\nfor j = 1, 4000000 do end\r\nwait(8)\r\nend\r\ndebugText(\"done\")"), nullptr},
  };
  for (const auto& c : cases)
  {
    LogTailClear();
    ASSERT_NO_FATAL_FAILURE(LoadObjects("scripts", Script(7, c.m_sText) + "," + Script(8, RunMethod("debugText(\"eight\")"))));
    const std::string setUp = LogTail();
    LogTailClear();
    Input(7, "run");
    // Three steps allow one resume for each wait(8) of the last case.
    Step(3);
    Input(8, "run");
    const std::string log = setUp + LogTail();
    EXPECT_NE(log.find("eight\n"), std::string::npos) << c.m_pszCase;
    // A null context marks the case that must not fail.
    if (!c.m_pszContext)
    {
      EXPECT_FALSE(ScriptObject(7)->m_bFailed) << c.m_pszCase;
      EXPECT_NE(log.find("done\n"), std::string::npos) << c.m_pszCase;
      continue;
    }
    EXPECT_TRUE(ScriptObject(7)->m_bFailed) << c.m_pszCase;
    // A coroutine made by the script passes the error on with its position.
    const std::string report = std::string(kLuaRanTooLong) + "\r\n\r\n";
    EXPECT_EQ(CountOccurrences(log, report), 1) << c.m_pszCase << log;
    EXPECT_EQ(CountOccurrences(log, "SystemMessage: LuaError: "), 1) << c.m_pszCase << log;
    // At set-up there is no function name to show, so the report goes on with the chunk, which
    // starts with the object's own table.
    if (*c.m_pszContext)
      EXPECT_NE(log.find(report + c.m_pszContext + "\n"), std::string::npos) << c.m_pszCase;
    else
      EXPECT_NE(log.find(report + "cobj7 = {}"), std::string::npos) << c.m_pszCase;
  }
}

TEST_F(ScriptTest, LongTextsAndLongInputNamesAreKeptWhole)
{
  // The sizes are there to overrun a fixed buffer, in the text, in the input's name or in the
  // global name built from it. A cut name would call a function that does not exist and fail the
  // object.
  const std::string name(300, 'n');
  const std::string text = "-- " + std::string(20000, 'x') + "\r\nfunction self." + name +
                           "()\r\ndebugText(\"named\")\r\nend\r\nfunction self.run()\r\ndebugText(\"long\")\r\nend\r\n";
  Load(Script(7, Escaped(text)));
  EXPECT_FALSE(ScriptObject(7)->m_bFailed);
  Input(7, "run");
  Input(7, name.c_str());
  EXPECT_EQ(LogTail(), "long\nnamed\n");
}

TEST_F(ScriptTest, AnInputWithoutAMethodFailsTheObjectAndLaterInputsAreIgnoredSilently)
{
  Load(Script(7, RunMethod("debugText(\"ran\")")) + "," + Script(8, "", ",\"script_name\":\"empty\""));
  Input(8, "run");
  EXPECT_EQ(LogTail(), "") << "an empty text does nothing";
  // The wrapper obj7_missing was never made, so the game itself calls a nil value, and the message
  // has no line number.
  Input(7, "missing");
  const std::string log = LogTail();
  EXPECT_EQ(CountOccurrences(log, "SystemMessage: LuaError: attempt to call a nil value\r\n\r\nobj7_missing\n"), 1) << log;
  EXPECT_TRUE(ScriptObject(7)->m_bFailed);
  LogTailClear();
  // The method "run" exists, yet it is not called: the failure holds for the whole object.
  Input(7, "run");
  EXPECT_EQ(LogTail(), "");
}

TEST_F(ScriptTest, TheRandomizersReplacementTextTakesTheObjectsPlaceOnTheWorldMap)
{
  ASSERT_TRUE(m_Map.Put("map_scripts", "scripts"));
  CRandomizer& randomizer = GetGameState().m_Randomizer;
  randomizer.m_lLocations.resize(1);
  // The key joins a map number in the upper half with the object's id in the lower: (2 << 16) | 7
  // is 131079. This level answers to 2, so the entry under 3 must be passed over although its
  // object id is the same.
  randomizer.m_lReplacementScripts = {
    {(3 << 16) | 7, "function self.run() debugText('not this map') end"},
    {(2 << 16) | 7, "function self.run() debugText('replaced') end"},
    {(2 << 16) | 8, ""},
  };
  Load(CTestWorldMap::LevelInfo("map_scripts") + "," + Script(7, RunMethod("debugText(\"own\")")) + "," +
       Script(8, RunMethod("debugText(\"own\")")) + "," + Script(9, RunMethod("debugText(\"nine\")")));
  ASSERT_TRUE(m_Level.m_pMapArea);
  Input(7, "run");
  Input(9, "run");
  // Script 9 has no entry and keeps its own text.
  EXPECT_EQ(LogTail(), "replaced\nnine\n");
  Input(8, "run");
  EXPECT_NE(LogTail().find("SystemMessage: LuaError: [string \"\"]:"), std::string::npos) << LogTail();
  // The error names the field "run", so the wrapper was there and failed inside. A missing wrapper
  // would read "attempt to call a nil value" instead.
  EXPECT_NE(LogTail().find("attempt to call field 'run' (a nil value)\r\n\r\nobj8_run\n"), std::string::npos);
  EXPECT_TRUE(ScriptObject(8)->m_bFailed);
}

TEST_F(ScriptTest, InputsAndOutputsAreReadFromTheText)
{
  // Outputs are listed once each, while a method defined twice gives its input twice. An empty
  // name ends the search, so "b" and "z" after it are not found, and a name without its brackets
  // is not listed.
  struct
  {
    const char* m_pszText;
    std::vector<std::string> m_lInputs;
    std::vector<std::string> m_lOutputs;
  } const cases[] = {
    {"function self.a()\r\nend\r\nfunction self.b()\r\ntriggerOutput(\"done\")\r\ntriggerOutput(\"done\")\r\nend\r\n",
     {"a", "b"},
     {"done"}},
    {"function self.a()end function self.a()end triggerOutput(\"x\") triggerOutput(\"y\")", {"a", "a"}, {"x", "y"}},
    {"function self.() end function self.b() end triggerOutput(\"\") triggerOutput(\"z\")", {}, {}},
    {"function self.open", {}, {}},
    {"", {}, {}},
  };
  for (const auto& c : cases)
  {
    // No level or Lua state is involved: the lists come from searching the text alone.
    CObject_Script script;
    script.m_iKind = kObjectKindScript;
    script.m_sScript = c.m_pszText;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    script.ListInputs(inputs);
    script.ListOutputs(outputs);
    EXPECT_EQ(inputs, c.m_lInputs) << c.m_pszText;
    EXPECT_EQ(outputs, c.m_lOutputs) << c.m_pszText;
  }
  EXPECT_EQ(FindStringIndex({}, ""), -1);
  // The index is that of the first match, here 2 and not 3. The comparison is exact, so upper and
  // lower case differ.
  EXPECT_EQ(FindStringIndex({"a", "", "b", "b"}, "b"), 2);
  EXPECT_EQ(FindStringIndex({"a", "", ""}, ""), 1);
  EXPECT_EQ(FindStringIndex({"a"}, "A"), -1);
}

TEST_F(ScriptTest, ThePropertiesReadTheOlderNameAndWriteOnlyWhatDiffers)
{
  // With both names given, the older "debug_name" wins, and it is written back under
  // "script_name". Saving a level thus moves it to the newer member.
  Load(Script(7, Escaped(kDefaultScriptText), ",\"script_name\":\"x\",\"debug_name\":\"old\"") + "," +
       Script(8, RunMethod("debugText(1)")));
  CObject_Script* seven = ScriptObject(7);
  ASSERT_TRUE(seven);
  EXPECT_STREQ(seven->GetScriptName(), "old");
  rapidjson::Document written;
  written.SetObject();
  seven->WriteJson(CJsonNode(written));
  EXPECT_STREQ(written["type"].GetString(), "logic_script");
  EXPECT_FALSE(written.HasMember("script")) << "the default text is left out";
  EXPECT_FALSE(written.HasMember("debug_name"));
  EXPECT_STREQ(written["script_name"].GetString(), "old");
  rapidjson::Document other;
  other.SetObject();
  ScriptObject(8)->WriteJson(CJsonNode(other));
  EXPECT_STREQ(other["script"].GetString(), "function self.run()\r\ndebugText(1)\r\nend\r\n");
  EXPECT_FALSE(other.HasMember("script_name"));
  // The kind's row.
  const CObjectDef& def = GetObjectDef(kObjectKindScript);
  EXPECT_STREQ(def.m_pTypeName, "logic_script");
  EXPECT_EQ(def.m_sAltName1, "script");
  // Ticking after physics is what lets a script started by a trigger with a wait of 0 frames
  // resume in the same step.
  EXPECT_EQ(def.m_uTypeFlags, kObjectTypeTickAfterPhysics);
  EXPECT_EQ(def.m_iDrawLayer, 31);
  EXPECT_TRUE(dynamic_cast<CObject_Script*>(CreateObjectById(kObjectKindScript, &m_Level).get()));
}

// Lua code can normally catch an error and carry on, which would let a runaway loop swallow its
// own stop. Whatever way the script tries, the object must end up failed with a single report.
// Finalisers are refused when they are set, so that case has its own message.
TEST_F(ScriptTest, ARunawayStaysStoppedThroughItsOwnCatchesFinalisersAndPatternSearches)
{
  struct
  {
    const char* m_pszFixture;
    const char* m_pszReport;
  } const cases[] = {
    {"pcall_loop", kLuaRanTooLong},
    {"xpcall_handler_loop", kLuaRanTooLong},
    {"coroutine_resume_loop", kLuaRanTooLong},
    {"finaliser_loop", "scripts may not set finalisers (__gc)"},
    {"pattern_backtrack", kLuaRanTooLong},
    {"load_reader_loop", kLuaRanTooLong},
    {"catch_variants_loop", kLuaRanTooLong},
    {"rep_empty_loop", kLuaRanTooLong},
    {"zero_byte_compare_loop", kLuaRanTooLong},
    {"sort_loop", kLuaRanTooLong},
  };
  for (const auto& c : cases)
  {
    Load(Script(7, FixtureScript(c.m_pszFixture)) + "," + Script(8, RunMethod("debugText(\"eight\")")));
    Input(7, "run");
    Input(8, "run");
    const std::string log = LogTail();
    EXPECT_TRUE(ScriptObject(7)->m_bFailed) << c.m_pszFixture;
    EXPECT_EQ(CountOccurrences(log, "SystemMessage: LuaError: "), 1) << c.m_pszFixture << log;
    // In the box and in the log line that names the object.
    EXPECT_EQ(CountOccurrences(log, c.m_pszReport), 2) << c.m_pszFixture << log;
    // The second of the two mentions is the log line that places the error by object and line.
    EXPECT_EQ(CountOccurrences(log, ": object 7, line "), 1) << c.m_pszFixture << log;
    EXPECT_NE(log.find("\r\n\r\nobj7_run\n"), std::string::npos) << c.m_pszFixture << log;
    EXPECT_NE(log.find("eight\n"), std::string::npos) << c.m_pszFixture;
  }
}

TEST_F(ScriptTest, InputsNestedInEachOthersInputsEndWithAReportInsteadOfOverflowingTheStack)
{
  // Each object 190 protected calls deep before it starts the next: Lua's
  // count of C calls runs on from script to script and ends the row.
  std::string objects;
  // Two hundred objects make the row far longer than it can get. Object 10 goes 190 calls deep and
  // object 11 adds its own on top, so the end comes at the second script.
  for (int32_t id = 10; id < 210; ++id)
    objects += (id > 10 ? "," : "") + Script(id, FixtureScript("nested_pcalls"));
  Load(objects);
  Input(10, "run");
  for (int32_t id = 10; id < 210; ++id)
    EXPECT_FALSE(ScriptObject(id)->m_bFailed) << id;
  EXPECT_EQ(LogTail().find("LuaError"), std::string::npos) << LogTail();
  // The scripts catch Lua's error themselves: the row's end is still told, once.
  EXPECT_EQ(CountOccurrences(LogTail(), "WARNING: Script 11: calls nested deeper than Lua allows (2 script inputs deep)"), 1)
      << LogTail();
  EXPECT_EQ(CountOccurrences(LogTail(), "WARNING"), 1) << LogTail();

  // A plain row of inputs is cut at the deepest nesting allowed, once.
  objects.clear();
  for (int32_t id = 10; id < 50; ++id)
    objects += Script(id, FixtureScript("impulse_chain")) + ",";
  Load(objects + Script(50, RunMethod("debugText(\"end of the row\")")));
  Input(10, "run");
  const std::string log = LogTail();
  // Object 10 is at depth one, so the object this many ids further on is the first past the limit.
  // The ids run to 50, and the refused object must later reach 50 within the same limit, so the
  // constant has to lie between 21 and 40 for this test to hold.
  const int32_t refused = 10 + kMaxNestedScriptInputs;
  EXPECT_EQ(CountOccurrences(log, "WARNING: Script " + std::to_string(refused) + ": inputs nested more than " +
                                      std::to_string(kMaxNestedScriptInputs) + " deep. Ignoring impulse 'run'\n"),
            1)
      << log;
  EXPECT_EQ(CountOccurrences(log, "WARNING"), 1) << log;
  EXPECT_EQ(log.find("end of the row"), std::string::npos);
  // Refusing an impulse fails neither the one that sent it nor the one that should have got it.
  for (int32_t id = 10; id <= 50; ++id)
    EXPECT_FALSE(ScriptObject(id)->m_bFailed) << id;
  // Started afresh, the refused one runs.
  Input(refused, "run");
  EXPECT_NE(LogTail().find("end of the row"), std::string::npos);
}

TEST_F(ScriptTest, AFinaliserCanNeitherBeSetNorRunIntoTheGameWhenTheLevelCloses)
{
  for (const char* call : {"pushBall(100, 100)", "exitToMenu()", "loadLevel(\"scripts\")"})
  {
    Load(Script(7, FixtureScript("finaliser_game_call", call)));
    Input(7, "run");
    // In the box and in the log line.
    EXPECT_EQ(CountOccurrences(LogTail(), "scripts may not set finalisers (__gc)"), 2) << call << LogTail();
    EXPECT_EQ(CountOccurrences(LogTail(), "SystemMessage: LuaError: "), 1) << call << LogTail();
    LogTailClear();
    // Resetting closes the Lua state, and that is when Lua would run any finaliser still pending.
    // One that called into the game then would act on a level half taken down, so the level must
    // simply end in its reset state.
    m_Level.ResetRuntime();
    EXPECT_EQ(LogTail().find("finaliser ran"), std::string::npos) << call;
    EXPECT_EQ(m_Level.m_iActivityState, kLevelReset) << call;
  }
}

TEST_F(ScriptTest, AScriptThatStarvesItsLevelOfMemoryIsStoppedAndTheOthersKeepRunning)
{
  struct
  {
    const char* m_pszFixture;
    const char* m_pszReport;
  } const cases[] = {
    {"collector_stopped", "collectgarbage(\"stop\") is not allowed in scripts"},
    {"finaliser_error", "scripts may not set finalisers (__gc)"},
    {"memory_hog", "LuaError: not enough memory\r\n\r\nobj7_run"},
  };
  // The box's report, and for the first two the log line's as well.
  const int reported[] = {2, 2, 1};
  for (const auto& c : cases)
  {
    // Script 8 shares the Lua state with script 7, so it only gets its memory if what the failed
    // script held can be collected.
    Load(Script(7, FixtureScript(c.m_pszFixture)) + "," + Script(8, FixtureScript("memory_user")));
    Input(7, "run");
    Input(8, "run");
    Input(8, "run");
    const std::string log = LogTail();
    EXPECT_TRUE(ScriptObject(7)->m_bFailed) << c.m_pszFixture;
    // The loop goes by reference, so the address gives the case's index into the counts above.
    EXPECT_EQ(CountOccurrences(log, c.m_pszReport), reported[&c - cases]) << c.m_pszFixture << log;
    EXPECT_EQ(CountOccurrences(log, "LuaError"), 1) << c.m_pszFixture << log;
    EXPECT_FALSE(ScriptObject(8)->m_bFailed) << c.m_pszFixture;
    EXPECT_EQ(CountOccurrences(log, "used 8\n"), 2) << c.m_pszFixture << log;
    EXPECT_EQ(CountOccurrences(log, "SystemMessage: LuaError: "), 1) << c.m_pszFixture << log;
  }
}

// Guards against keeping the function found at the first start. Script code may replace its method
// or the global at any time, and a stored function would go on running the old one.
TEST_F(ScriptTest, EachStartCallsTheFunctionTheGlobalsHoldNow)
{
  // In the first case the first run writes "one" and swaps the method, so both later starts write
  // "two". In the last, the counter in the metatable goes up with each lookup, which shows that
  // the name is looked up anew each time.
  struct
  {
    const char* m_pszCase;
    std::string m_sText;
    const char* m_pszInput; // started twice after "run"
    const char* m_pszExpected;
  } const cases[] = {
    {"a method redefined by itself",
     "function self.run()\r\ndebugText(\"one\")\r\nfunction self.run()\r\ndebugText(\"two\")\r\nend\r\nend\r\n",
     "run", "one\ntwo\ntwo\n"},
    {"its global replaced",
     "function self.run()\r\ndebugText(\"one\")\r\nobj7_run = function() debugText(\"global\") end\r\nend\r\n",
     "run", "one\nglobal\nglobal\n"},
    // No method "other": the globals' __index makes the function each time.
    {"a missing name given by the globals' metatable",
     "function self.run()\r\nlocal n = 0\r\nsetmetatable(_G, {__index = function(t, k)\r\n"
     "if k == \"obj7_other\" then n = n + 1 return function() debugText(\"index\" .. n) end end\r\nend})\r\nend\r\n",
     "other", "index1\nindex2\n"},
  };
  for (const auto& c : cases)
  {
    Load(Script(7, Escaped(c.m_sText)));
    Input(7, "run");
    Input(7, c.m_pszInput);
    Input(7, c.m_pszInput);
    EXPECT_EQ(LogTail(), c.m_pszExpected) << c.m_pszCase;
    EXPECT_FALSE(ScriptObject(7)->m_bFailed) << c.m_pszCase;
  }
}

// Alternating between two names would defeat a store that remembers the last name, adding an entry
// at each change if the old one were not released.
TEST_F(ScriptTest, InputsStartedByTurnsKeepOneNameInTheRegistry)
{
  Load(Script(7, Escaped("function self.run()\r\nend\r\nfunction self.other()\r\nend\r\n")));
  lua_State* state = m_Level.m_Scripts.m_pState;
  Input(7, "run");
  Input(7, "other");
  // Both inputs have run once by now, so whatever a first start creates is already counted. The
  // registry stays on top of the stack through the loop, which relies on the inputs leaving the
  // stack as they found it.
  lua_pushvalue(state, LUA_REGISTRYINDEX);
  const size_t before = lua_rawlen(state, -1);
  for (int i = 0; i < 100; ++i)
  {
    Input(7, "run");
    Input(7, "other");
  }
  EXPECT_EQ(lua_rawlen(state, -1), before);
  lua_pop(state, 1);
  EXPECT_FALSE(ScriptObject(7)->m_bFailed);
}

TEST_F(ScriptTest, ScriptErrorsAreLoggedWithTheLevelsFileTheObjectAndTheLineOfItsText)
{
  struct
  {
    const char* m_pszText;
    const char* m_pszLogged; // after "object 7, "
  } const cases[] = {
    {"function self.run()\r\n\tdebugText(1)\r\n\tx = = 1\r\nend\r\n", "line 3: unexpected symbol near '='"},
    {"error('at set-up')\r\n", "line 1: at set-up"},
    {"\r\n\r\nfunction self.run()\r\n\terror('boom')\r\nend\r\n", "line 4: boom"},
    {"function self.run()\r\n\tlocal t = nil\r\n\tt.x = 1\r\nend\r\n", "line 3: attempt to index local 't' (a nil value)"},
    // The stop has no position of its own: the line the script stood on.
    {"function self.run()\r\n\tlocal i = 0\r\n\twhile true do i = i + 1 end\r\nend\r\n",
     "line 3: script ran too long without waiting"},
  };
  for (const auto& c : cases)
  {
    LogTailClear();
    testing::internal::CaptureStdout();
    // Loading is inside the capture because the first two cases fail there already. The input
    // after it is then ignored, so the count of one holds for both kinds.
    ASSERT_NO_FATAL_FAILURE(LoadObjects("scripts", Script(7, Escaped(c.m_pszText))));
    Input(7, "run");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "Script error in " + m_Level.GetJsonPath() + ": object 7, " + c.m_pszLogged + "\n";
    EXPECT_EQ(CountOccurrences(out, line), 1) << c.m_pszText << out;
    EXPECT_EQ(CountOccurrences(LogTail(), line), 1) << c.m_pszText;
    EXPECT_EQ(CountOccurrences(out, "SystemMessage: LuaError: "), 1) << c.m_pszText << out;
    EXPECT_TRUE(ScriptObject(7)->m_bFailed) << c.m_pszText;
  }
}

TEST_F(ScriptTest, TextsHandedToTheGameAreBoundedAndCountAgainstTheScriptsMemory)
{
  // The limit is 4096 bytes, and 4097 is the first size refused. In the third case each text of
  // 4000 bytes is allowed, but a million of them would come to 4,000,000,000 bytes, so the texts
  // the game keeps must count towards the script's memory.
  struct
  {
    const char* m_pszBody;
    const char* m_pszReport;
  } const cases[] = {
    {"customMenuAdd(string.rep('m', 5000))", "customMenuAdd: a text of 5000 bytes, more than the 4096 the game takes"},
    {"debugText('ok', string.rep('d', 4097))", "debugText: a text of 4097 bytes, more than the 4096 the game takes"},
    {"for i = 1, 1e6 do customMenuAdd(string.rep('m', 4000)) end", "customMenuAdd: script holds too much memory"},
    {"dialogSpeak(string.rep('s', 5000))", "dialogSpeak: a text of 5000 bytes"},
    {"dialogChoice(1, 'a', string.rep('c', 4100))", "dialogChoice: a text of 4100 bytes"},
  };
  for (const auto& c : cases)
  {
    Load(Script(7, RunMethod(c.m_pszBody)) + "," + Script(8, RunMethod("debugText(\"eight\")")));
    Input(7, "run");
    Input(8, "run");
    const std::string log = LogTail();
    EXPECT_TRUE(ScriptObject(7)->m_bFailed) << c.m_pszBody;
    // Only the start of the log is shown on failure, as it may hold very long texts.
    EXPECT_EQ(CountOccurrences(log, "SystemMessage: LuaError: "), 1) << c.m_pszBody << log.substr(0, 2000);
    EXPECT_NE(log.find(c.m_pszReport), std::string::npos) << c.m_pszBody << log.substr(0, 2000);
    // The good argument comes first in its call, so all arguments must be checked before the first
    // one is written.
    EXPECT_EQ(log.find("ok\n"), std::string::npos) << "nothing written before the refusal";
    EXPECT_NE(log.find("eight\n"), std::string::npos) << c.m_pszBody;
    // Menu entries added before the stop are held by the interface, not the level, so loading the
    // next case would not remove them.
    GetKestruneUI().Reset();
  }
}
