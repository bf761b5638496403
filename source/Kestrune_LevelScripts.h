#pragma once
// The script set-up of a level: its Lua state with the script functions as
// globals, and every script object's text compiled into its own class whose
// methods are the object's inputs.

#include <string>

struct lua_State;
class CLuaState;
class CLevel;
class CObject;
class CObject_Script;

// Builds the level's script state and compiles every script and character
// object that has a text and has not failed, in the level's object order.
void SetupLevelScripts(CLuaState& scripts, CLevel& level);

// The chunk that makes the object's class "cobjN", its instance "objN" and
// a global "objN_<input>" for each listed input.
std::string MakeScriptChunk(const CObject_Script& object, const std::string& body);

// The script object on whose behalf Lua runs in the state, or null.
CObject_Script* GetScriptObject(lua_State* state);
