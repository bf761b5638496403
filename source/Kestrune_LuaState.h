#pragma once
// One Lua 5.2 state or thread with the program's way of reporting script
// errors. A level owns the main state of its scripts; each script object
// keeps a member of the same shape for its coroutine thread.
//
// Every state and thread carries one user pointer, the object on whose
// behalf Lua runs there; the script functions read it to find their object.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct lua_State;
class CLevel;

// A start, resume or set-up chunk that runs this many instructions without
// yielding is ended as a script error: a script error never stops the game.
// Inputs started from inside the run count towards the same limit, and so
// do the steps of the pattern functions. Once passed, the run stays stopped:
// the script's own pcall, xpcall or coroutine.resume cannot catch it.
constexpr int32_t kLuaInstructionLimit = 10000000;
// The same end after this much real time: a few instructions (joining or
// comparing long strings) each cost as much as a long loop.
constexpr int32_t kLuaRunMilliseconds = 3000;
constexpr const char kLuaRanTooLong[] = "script ran too long without waiting";
// What one level's scripts may hold in memory together; one script may hold
// half of it, so that no script can leave the others without memory. A
// script past its share is stopped as a runaway is.
constexpr size_t kLuaMemoryLimit = 64u * 1024u * 1024u;
constexpr const char kLuaHeldTooMuch[] = "script holds too much memory";
// The longest text a script may make: one comparison or join of two texts
// is a single instruction, and must stay a short one.
constexpr size_t kLuaMaxTextBytes = 256u * 1024u;
// The most items one call of the table library (concat, sort, unpack) may
// take, and the most it may move up or down (insert, remove), so that no
// single call takes more than a few milliseconds.
constexpr int32_t kLuaMaxListItems = 16384;
constexpr int32_t kLuaMaxListShift = 65536;
// The work one table.sort may do, in comparisons of two numbers; a
// comparison of two texts costs more by their length (a text holding zero
// bytes is compared piece by piece).
constexpr int64_t kLuaMaxSortWork = int64_t(1) << 17;

class CLuaState
{
public:
  CLuaState() = default;
  CLuaState(const CLuaState&) = delete;
  CLuaState& operator=(const CLuaState&) = delete;

  // The level's script state: the allocator with the level as its user
  // data, the libraries a script may use, the show-errors flag clear and no
  // last error. A state open before is closed first.
  void Open(CLevel* level);
  // Closes the main state (every thread with it); nothing when none is open.
  void Close();
  bool HasState() const { return m_pState != nullptr; }

  // Loads the text as one text chunk of its full length (the empty chunk
  // name) and calls it with no arguments and no handler, as a run of the
  // memory slot; its results stay on the stack. On failure the error is
  // reported with the text as context, its message popped, and false returned.
  bool DoString(const char* text, uint32_t slot = 0, int32_t objectId = -1);
  // "LuaError: " and the string or number at the top of the stack (nothing
  // for another value), then "\r\n\r\n" and the context when given; shown at
  // once with the show-errors flag, else kept as the last error. The stack
  // is left as it is.
  void ReportError(const char* context);
  void ClearStack();
  // The last error text, emptied.
  std::string TakeLastError();

  lua_State* m_pState = nullptr;
  bool m_bShowErrors = false;
  std::string m_sLastError;
  // The bytes the allocator holds for this main state.
  size_t m_uAllocated = 0;
  // Past this the allocator refuses: the script gets Lua's memory error.
  size_t m_uMemoryLimit = kLuaMemoryLimit;

  // Memory slots: one per script of the level (from 1), slot 0 the level's
  // own. Each block Lua holds is charged to the slot that made it or last
  // made it grow. Slots for this many scripts, all empty; before any runs.
  void MakeSlots(size_t scripts);
  size_t ScriptMemoryLimit() const { return m_uMemoryLimit / 2; }
  size_t SlotBytes(uint32_t slot) const { return slot < m_lSlotBytes.size() ? m_lSlotBytes[slot] : 0; }
  // The slot was refused memory for being past its share (and got none since).
  bool IsSlotOver(uint32_t slot) const { return slot != 0 && slot < m_lSlotOver.size() && m_lSlotOver[slot]; }
  std::vector<size_t> m_lSlotBytes;
  std::vector<uint8_t> m_lSlotOver;
  // The slot of the script running now, 0 outside any.
  uint32_t m_uRunningSlot = 0;
};

// One run of script code on a level's state, on the stack for its length:
// the outermost run of this thread restarts the instruction count and the
// clock; a run inside it (an input started from a script) shares both.
// What Lua allocates meanwhile is charged to the slot.
class CLuaRun
{
public:
  // The object id names the script in reports (-1: none).
  CLuaRun(CLuaState& scripts, uint32_t slot, int32_t objectId = -1);
  ~CLuaRun();
  CLuaRun(const CLuaRun&) = delete;
  CLuaRun& operator=(const CLuaRun&) = delete;
  // How many runs this thread is inside.
  static int32_t Depth();

private:
  CLuaState& m_Scripts;
  uint32_t m_uPreviousSlot;
  int32_t m_iPreviousObject;
};

// The state or thread whose script called the game function running now,
// or null outside one: the `from` of a resume inside it, so that Lua counts
// the C calls of nested scripts together.
lua_State* GetLuaCaller();
// Charges work done in C for a script (steps of a pattern match) to the run;
// past the limit the run is stopped with the script error.
void ChargeLuaWork(lua_State* state, int64_t units);

// The longest text a script may hand to the game: a menu label, an item's
// description, a dialog's line, a debug text, an error's message.
constexpr size_t kLuaMaxGameTextBytes = 4096;
// The argument's text as the script functions read it (null for a value
// that is no text), refused past kLuaMaxGameTextBytes with an error naming
// the function. A text the game keeps is charged to the running script's
// memory until the level's state closes, and refused past its share.
const char* ArgLuaGameText(lua_State* state, int index, const char* function, bool kept);

// The user pointer of a state or thread, null until set.
void* GetLuaUserPointer(lua_State* state);
void SetLuaUserPointer(lua_State* state, void* pointer);
// A new thread of the main state, anchored in its registry (the reference in
// `reference`) and its user pointer null; it inherits the instruction limit.
lua_State* NewLuaThread(lua_State* main, int32_t& reference);
// Sets the instruction hook of a state or thread before it runs.
void RestartLuaInstructionCount(lua_State* state);
// Every global C function added since the names in the table at `before`
// were taken is entered through one door that records its caller.
void GuardLuaGameFunctions(lua_State* state, int before);
// string.find, match, gmatch and gsub with their work charged to the run
// (Kestrune_LuaPatterns.cpp); the string table at the top of the stack.
void OpenLuaPatternFunctions(lua_State* state);
// string.rep and the table library's concat, sort, unpack, insert and
// remove with their sizes bounded and their work charged to the run
// (Kestrune_LuaLibraryBounds.cpp); on the globals of the state.
void OpenLuaBoundedFunctions(lua_State* state);

// A script error's report ("LuaError: ", Lua's message, the context) as a
// log line naming the level's file, the object and the line of its text:
// the line Lua's message gives, else the fallback (-1: none known).
void LogScriptError(const CLevel* level, int32_t objectId, const std::string& report, int32_t fallbackLine);
// The line of the innermost script function of a thread that stopped on an
// error (its stack is kept until cleared), or -1.
int32_t GetLuaStoppedLine(lua_State* thread);

// The system's message report: a box, or a log line where none can be shown.
void ShowSystemMessage(const char* text);

// The Lua global "debugText": each argument's text and "\n" to the log file,
// the debugger output and standard output.
int LuaDebugText(lua_State* state);
