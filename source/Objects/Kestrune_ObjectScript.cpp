#include "Objects/Kestrune_ObjectScript.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <string>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Randomizer.h"
#include "Kestrune_Serializer.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"

const char kDefaultScriptText[] = "function self.run()\r\n\tdebugText(tostring(self.id))\r\nend\r\n";

namespace
{
constexpr uint32_t kSplashImageFlags = 0x800;
constexpr uint32_t kItemImageFlags = 0x10200;
constexpr uint32_t kAnimObjectFlags = 0x200;

// The first thing a coroutine runs: the input's global function, looked up
// and called inside the resume, where an error (a metamethod of the
// globals, no memory) is the script's and not the process's.
int FinishInput(lua_State* state) { return lua_gettop(state); }
int StartInput(lua_State* state)
{
  CObject_Script* object = static_cast<CObject_Script*>(lua_touserdata(state, 1));
  lua_settop(state, 0);
  // The name kept as a Lua string, for the next start of the same input;
  // the one of another input goes here, where a failing unref is the script's.
  luaL_unref(state, LUA_REGISTRYINDEX, object->m_iCallNameRef);
  object->m_iCallNameRef = LUA_NOREF;
  object->m_bCallNameRefStale = false;
  lua_pushlstring(state, object->m_sCallName.data(), object->m_sCallName.size());
  object->m_iCallNameRef = luaL_ref(state, LUA_REGISTRYINDEX);
  lua_getglobal(state, object->m_sCallName.c_str());
  lua_callk(state, 0, LUA_MULTRET, 0, &FinishInput);
  return FinishInput(state);
}

// The input's global function pushed without a call that could fail: the
// name kept by an earlier start, read raw from globals. A metatable of the
// globals is asked only for a missing name, so a function found raw is the
// one a lookup would find. The globals stay below it, out of the method's way.
inline bool PushKnownInput(lua_State* thread, int32_t nameRef)
{
  if (nameRef < 0)
    return false;
  lua_rawgeti(thread, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_rawgeti(thread, LUA_REGISTRYINDEX, nameRef);
  lua_rawget(thread, -2);
  if (lua_type(thread, -1) != LUA_TNIL)
    return true;
  lua_settop(thread, 0);
  return false;
}

// Declared inline: a start asks it twice, and -O1 inlines only what is.
inline bool IsYielded(const CLuaState& coroutine)
{
  return coroutine.m_pState && lua_status(coroutine.m_pState) == LUA_YIELD;
}

// Input names are a few letters: compared in place, without a library call.
inline bool IsSameName(const char* a, const char* b)
{
  for (; *a == *b; ++a, ++b)
  {
    if (!*a)
      return true;
  }
  return false;
}

// Each name written as call("name") in the text, in order; a name without
// its closing "\")" runs to the end of the text.

template <typename Found>
void ScanLiteralCalls(const std::string& text, const char* call, Found found)
{
  const std::string opening = std::string(call) + "(\"";
  size_t at = 0;
  for (;;)
  {
    const size_t start = text.find(opening, at);
    if (start == std::string::npos)
      return;
    const size_t nameStart = start + opening.size();
    size_t end = text.find("\")", nameStart);
    if (end == std::string::npos)
      end = text.size();
    found(text.substr(nameStart, end - nameStart));
    at = end;
  }
}
} // namespace

CObject_Script::CObject_Script()
{
  m_sScript = kDefaultScriptText;
  m_Coroutine.m_bShowErrors = true;
}

void CObject_Script::Draw(const CDrawContext& context)
{
  CObject::Draw(context);
  if (m_sScriptName.empty() || !context.m_plScratchImages)
    return;
  SetLabel(m_sScriptName.c_str());
  CImageD3D* label = m_pLabelImage.get();
  if (!label || !label->m_spTexture || label->m_iWidth <= 0)
    return;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY) + 24.0f};
  DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, GetEditColor(context), label),
            CVector2{0.8f, 0.8f}, 0.0f);
}

void CObject_Script::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropString(s, "script", &m_sScript, kDefaultScriptText);
  CopyOldKey(s, "debug_name", "script_name");
  PropString(s, "script_name", &m_sScriptName, "");
}

void CObject_Script::Create()
{
  m_iWakeFrame = 0;
  m_bWaiting = false;
  ForgetThread();
  m_lPreloadedImages.clear();
  m_lPreloadedAnims.clear();
  std::vector<std::string> inputs;
  ListInputs(inputs);
  size_t longest = 0;
  for (const std::string& input : inputs)
    longest = std::max(longest, input.size());
  m_sCallName.reserve(std::to_string(m_iId).size() + longest + 8);
  CResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler)
    return;
  ScanLiteralCalls(m_sScript, "showSplashScreen", [&](const std::string& name) {
    m_lPreloadedImages.push_back(GetImageResource(*handler, name.c_str(), kSplashImageFlags));
  });
  ScanLiteralCalls(m_sScript, "addItem", [&](const std::string& name) {
    m_lPreloadedImages.push_back(GetImageResource(*handler, ("items/" + name).c_str(), kItemImageFlags));
  });
  ScanLiteralCalls(m_sScript, "setAnimObject", [&](const std::string& name) {
    m_lPreloadedAnims.push_back(GetAnimObjectResource(*handler, name.c_str(), kAnimObjectFlags));
  });
}

void CObject_Script::ForgetThread()
{
  m_Coroutine.m_pState = nullptr;
  m_iThreadRef = -1;
  m_iCallNameRef = -1;
  m_bCallNameRefStale = false;
  m_bRunning = false;
  m_pSender = nullptr;
}

bool CObject_Script::IsSuspended() const { return IsYielded(m_Coroutine); }

bool CObject_Script::IsDisabled() const { return !IsSuspended(); }

bool CObject_Script::HandleInput(const char* input, uint64_t, uint64_t, CObject* origin, bool)
{
  if (m_sScript.empty() || m_bFailed)
    return true;
  // Only a randomized game has locations to look the script up in.
  CRandomizer& randomizer = GetRandomizer();
  if (!randomizer.m_lLocations.empty() && randomizer.OnPickupCollected(*this, origin))
    return true;
  const char* name = input ? input : "";
  CLuaState* scripts = m_pLevel ? &m_pLevel->m_Scripts : nullptr;
  if (!scripts || !scripts->m_pState)
    return true;
  if (m_bRunning || IsYielded(m_Coroutine))
  {
    if (!m_sScriptName.empty())
      CKestrune::ShowError("Script '%s' is already running. Ignoring impulse '%s'", m_sScriptName.c_str(), name);
    else
      CKestrune::ShowError("Script %i is already running. Ignoring impulse '%s'", m_iId, name);
    return true;
  }
  // Each input started from another script's input runs on top of it on the
  // same C stack.
  if (CLuaRun::Depth() >= kMaxNestedScriptInputs)
  {
    CKestrune::ShowError("Script %i: inputs nested more than %i deep. Ignoring impulse '%s'", m_iId,
                         kMaxNestedScriptInputs, name);
    return true;
  }
  CLuaRun run(*scripts, m_uMemorySlot, m_iId);
  if (!m_Coroutine.m_pState)
  {
    m_Coroutine.m_pState = NewLuaThread(scripts->m_pState, m_iThreadRef);
    if (!m_Coroutine.m_pState)
      return true;
    m_Coroutine.m_bShowErrors = scripts->m_bShowErrors;
    SetLuaUserPointer(m_Coroutine.m_pState, this);
  }
  m_pSender = origin;
  lua_State* thread = m_Coroutine.m_pState;
  // What a returned coroutine left behind goes before the next starts.
  lua_settop(thread, 0);
  // "obj<id>_" stays from the last start; only a new input is written.
  if (m_iCallNameId != m_iId || !IsSameName(m_sCallName.c_str() + m_iCallPrefix, name))
  {
    m_sCallName.assign("obj");
    m_sCallName += std::to_string(m_iId);
    m_sCallName += '_';
    m_iCallPrefix = m_sCallName.size();
    m_iCallNameId = m_iId;
    m_sCallName += name;
    m_bCallNameRefStale = true;
  }
  int arguments = 0;
  if (!PushKnownInput(thread, m_bCallNameRefStale ? -1 : m_iCallNameRef))
  {
    lua_pushcfunction(thread, &StartInput);
    lua_pushlightuserdata(thread, this);
    arguments = 1;
  }
  // The thread keeps the instruction hook it got from the level's state.
  m_bWaiting = false;
  m_bRunning = true;
  // From the calling script's thread, Lua counts the C calls of nested
  // scripts together and ends them with its "C stack overflow".
  const int status = lua_resume(thread, GetLuaCaller(), arguments);
  m_bRunning = false;
  // An error that leaves the thread usable came from the start itself,
  // before the method ran: the caller's nesting, not this script.
  if (status > LUA_YIELD && lua_status(thread) == LUA_OK)
  {
    const char* message = lua_tostring(thread, -1);
    CKestrune::ShowError("Script %i could not start impulse '%s': %s", m_iId, name, message ? message : "");
    lua_settop(thread, 0);
  }
  else if (status > LUA_YIELD)
    FinishRun(status, m_sCallName.c_str());
  m_pSender = nullptr;
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  if (!IsYielded(m_Coroutine))
    CheckDialogEnded();
  return true;
}

void CObject_Script::Resume(int32_t value)
{
  if (!IsSuspended() || m_bRunning || !m_pLevel)
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  CLuaRun run(m_pLevel->m_Scripts, m_uMemorySlot, m_iId);
  m_pSender = this;
  lua_State* thread = m_Coroutine.m_pState;
  lua_pushnumber(thread, static_cast<lua_Number>(value));
  m_bWaiting = false;
  m_bRunning = true;
  const int status = lua_resume(thread, GetLuaCaller(), 1);
  m_bRunning = false;
  if (status > LUA_YIELD)
    FinishRun(status, "CLuaState::Resume");
  m_pSender = nullptr;
  if (!IsYielded(m_Coroutine))
    CheckDialogEnded();
}

void CObject_Script::FinishRun(int status, const char* context)
{
  if (status <= LUA_YIELD)
    return;
  m_Coroutine.ReportError(context);
  const int32_t line = GetLuaStoppedLine(m_Coroutine.m_pState);
  m_Coroutine.ClearStack();
  m_bFailed = true;
  m_bWaiting = false;
  const std::string text = m_Coroutine.TakeLastError();
  LogScriptError(m_pLevel, m_iId, text, line);
  // With the show-errors flag the report was shown already.
  if (!text.empty())
    ShowSystemMessage(text.c_str());
}

void CObject_Script::Tick()
{
  if (!m_bWaiting || !IsSuspended())
    return;
  const CGameState& state = GetGameState();
  const int32_t now = m_bRealTimeWait ? state.m_iTickCounter : state.GetGameClockFrames();
  if (now < m_iWakeFrame)
    return;
  m_iWakeFrame = 0;
  m_bWaiting = false;
  Resume(1);
}

void CObject_Script::WaitUntil(int32_t frame, bool realTime)
{
  m_iWakeFrame = frame;
  m_bRealTimeWait = realTime;
  m_bWaiting = true;
}

void CObject_Script::CheckDialogEnded()
{
  if (IsSuspended())
    return;
  CKestrune_UI& ui = GetKestruneUI();
  if (ui.m_iState == 0 || ui.m_pDialogScript != this)
    return;
  CKestrune::ShowError("Dialog was not ended. Code needs to be fixed if this was intentional");
  ui.EndDialog();
}

void CObject_Script::ListInputs(std::vector<std::string>& names) const
{
  CObject::ListInputs(names);
  static const char kOpening[] = "function self.";
  size_t at = 0;
  for (;;)
  {
    const size_t start = m_sScript.find(kOpening, at);
    if (start == std::string::npos)
      return;
    const size_t nameStart = start + strlen(kOpening);
    const size_t end = m_sScript.find("()", nameStart);
    if (end == std::string::npos || end == nameStart)
      return;
    names.push_back(m_sScript.substr(nameStart, end - nameStart));
    at = end;
  }
}

void CObject_Script::ListOutputs(std::vector<std::string>& names) const
{
  CObject::ListOutputs(names);
  static const char kOpening[] = "triggerOutput(\"";
  size_t at = 0;
  for (;;)
  {
    const size_t start = m_sScript.find(kOpening, at);
    if (start == std::string::npos)
      return;
    const size_t nameStart = start + strlen(kOpening);
    const size_t end = m_sScript.find('"', nameStart);
    if (end == std::string::npos || end == nameStart)
      return;
    const std::string name = m_sScript.substr(nameStart, end - nameStart);
    if (FindStringIndex(names, name) < 0)
      names.push_back(name);
    at = end;
  }
}

int32_t FindStringIndex(const std::vector<std::string>& list, const std::string& text)
{
  for (size_t i = 0; i < list.size(); ++i)
  {
    if (list[i] == text)
      return static_cast<int32_t>(i);
  }
  return -1;
}
