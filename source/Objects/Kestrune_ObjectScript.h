#pragma once
// Kind 77 "logic_script": an object whose behaviour is Lua text inside the
// level. Its text becomes a per-object class in the level's script state;
// each input starts the method of the same name as a coroutine on the
// object's own thread, which may wait on the game clock, the tick counter,
// a button or a screen, and is resumed through Resume.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_LuaState.h"
#include "Objects/Kestrune_Object.h"

class CAnimObject2D;
class CImageD3D;

constexpr int32_t kObjectKindScript = 77;
constexpr int32_t kObjectKindNpc = 57;

extern const char kDefaultScriptText[];

// How deep script inputs may start each other's inputs; deeper ones are
// refused with a report.
constexpr int32_t kMaxNestedScriptInputs = 32;

// Frames of 1/60 s in a duration of milliseconds, rounded to the nearest.
inline int32_t ScriptFramesOfMs(int32_t ms)
{
  return static_cast<int32_t>((static_cast<int64_t>(ms) * 60 + 500) / 1000);
}

// The speaker's memory of its last three dialog lines: each line's id and
// how often it was played again, which picks the line's variant.
struct CDialogLineMemory
{
  static constexpr int32_t kPairs = 3;
  int32_t m_aiLineIds[kPairs] = {};
  int32_t m_aiRepeats[kPairs] = {};
  int32_t m_iNext = 0; // the pair written next
};

class CObject_Script : public CObject
{
public:
  CObject_Script();

  void Draw(const CDrawContext& context) override;
  // Base keys, "script", "debug_name" (read only) and "script_name".
  void Serialize(CSerializer& serializer) override;
  // Forgets the thread and preloads what the text names.
  void Create() override;
  // Starts the input's method as the object's coroutine; always taken.
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override;
  const char* GetScriptName() const override { return m_sScriptName.c_str(); }
  // Resumes a clock wait that is over.
  void Tick() override;
  bool HasEditWarning() const override { return m_bFailed; }
  // False only while a coroutine is suspended.
  bool IsDisabled() const override;
  // The kind's inputs, then each "function self.<name>()" of the text.
  void ListInputs(std::vector<std::string>& names) const override;
  // The kind's outputs, then each "triggerOutput(\"<name>\"" of the text, once.
  void ListOutputs(std::vector<std::string>& names) const override;

  // Resumes the suspended coroutine with the value as the result of the
  // function that suspended it.
  virtual void Resume(int32_t value);
  // A finished coroutine that left its dialog open gets it closed.
  void CheckDialogEnded();
  bool IsSuspended() const;
  // Whether an input would be refused now: running or suspended.
  bool IsBusy() const { return m_bRunning || IsSuspended(); }
  // A clock wait: the wake frame on the tick counter (real time) or the
  // game clock.
  void WaitUntil(int32_t frame, bool realTime);
  // The thread pointer only: the thread belongs to the level's state.
  void ForgetThread();

  std::string m_sScript;
  std::string m_sScriptName;
  std::vector<std::shared_ptr<CImageD3D>> m_lPreloadedImages;
  std::vector<std::shared_ptr<CAnimObject2D>> m_lPreloadedAnims;
  bool m_bFailed = false;
  CLuaState m_Coroutine;
  int32_t m_iWakeFrame = 0;
  bool m_bRealTimeWait = false;
  CObject* m_pSender = nullptr; // not owned
  // A clock wait is pending; kept apart from the wake frame, which may be 0.
  bool m_bWaiting = false;
  CDialogLineMemory m_DialogLines;
  // Inside the start or resume of the coroutine.
  bool m_bRunning = false;
  int32_t m_iThreadRef = -1;
  // The global an impulse starts, "obj<id>_<input>": kept with room made at
  // creation, so starting a method in a running level takes nothing from
  // the heap.
  std::string m_sCallName;
  size_t m_iCallPrefix = 0;
  int32_t m_iCallNameId = -1;
  // The call name as a Lua string in the registry, once a start made it;
  // stale after a start of another input, until that start replaces it.
  int32_t m_iCallNameRef = -1;
  bool m_bCallNameRefStale = false;
  // The level state's memory slot charged with what the script holds.
  uint32_t m_uMemorySlot = 0;

private:
  // The status after a start or resume: an error fails the object.
  void FinishRun(int status, const char* context);
};

// The index of the first entry equal to the text, or -1.
int32_t FindStringIndex(const std::vector<std::string>& list, const std::string& text);
