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

struct lua_State;
class CLevel;

// A start, resume or set-up chunk that runs this many instructions without
// yielding is ended as a script error: a script error never stops the game.
constexpr int32_t kLuaInstructionLimit = 10000000;
constexpr const char kLuaRanTooLong[] = "script ran too long without waiting";
// What one level's scripts may hold in memory together.
constexpr size_t kLuaMemoryLimit = 64u * 1024u * 1024u;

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
  // name) and calls it with no arguments and no handler; its results stay on
  // the stack. On failure the error is reported with the text as context,
  // its message popped, and false returned.
  bool DoString(const char* text);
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
};

// The user pointer of a state or thread, null until set.
void* GetLuaUserPointer(lua_State* state);
void SetLuaUserPointer(lua_State* state, void* pointer);
// A new thread of the main state, anchored in its registry (the reference in
// `reference`) and its user pointer null; it inherits the instruction limit.
lua_State* NewLuaThread(lua_State* main, int32_t& reference);
// Restarts the instruction count of a state or thread before it runs.
void RestartLuaInstructionCount(lua_State* state);

// The system's message report: a box, or a log line where none can be shown.
void ShowSystemMessage(const char* text);

// The Lua global "debugText": each argument's text and "\n" to the log file,
// the debugger output and standard output.
int LuaDebugText(lua_State* state);
