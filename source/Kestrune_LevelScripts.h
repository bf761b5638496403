#pragma once
// The script set-up of a level: its Lua state with the script functions as
// globals, and every script object's text compiled into its own class whose
// methods are the object's inputs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct lua_State;
class CLuaState;
class CLevel;
class CObject;
class CObject_Script;
class CResourceBase;

// Builds the level's script state and compiles every script and character
// object that has a text and has not failed, in the level's object order.
void SetupLevelScripts(CLuaState& scripts, CLevel& level);

// The chunk that makes the object's class "cobjN", its instance "objN" and
// a global "objN_<input>" for each listed input.
std::string MakeScriptChunk(const CObject_Script& object, const std::string& body);

// The script object on whose behalf Lua runs in the state, or null.
CObject_Script* GetScriptObject(lua_State* state);

// A change of the world that a script function asked for while a physics
// world stepped (Box2D refuses bodies made, destroyed or moved then): it
// runs once the step is over, for the same script object, if that object
// is still in its level; else it is dropped with a report.
struct CAfterStepCall
{
  const char* m_pFunction = "";           // the script function, for the report
  CObject_Script* m_pScript = nullptr;    // followed only once found again
  int32_t m_iScriptId = -1;
  CLevel* m_pScriptLevel = nullptr;       // not owned
  std::weak_ptr<CResourceBase> m_wpScriptLevel;
  bool m_bScriptLevelOwned = false;
  std::function<void(CObject_Script*)> m_fnChange;
};

// More calls than this in one step are refused with one report.
constexpr size_t kMaxAfterStepCalls = 4096;

// Runs the change at once with the calling script object (null outside
// one), or, while a level's world steps, queues it on that level for the
// end of its tick, after every call queued before it.
void ChangeWorldAfterStep(lua_State* state, const char* function, std::function<void(CObject_Script*)> change);
// The same for a change asked for on behalf of the script object (or of
// none: then it runs whatever has gone meanwhile).
void ChangeWorldAfterStep(CObject_Script* script, const char* function, std::function<void(CObject_Script*)> change);
