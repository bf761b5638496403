#pragma once
// The script functions of impulses, logic and game flow, and those of
// items, abilities, quests and achievements: Lua globals that a level's
// script set-up registers beside the waiting functions.

struct lua_State;
class CLevel;
class CObject_Script;

// Impulses, states and counters, controls, levels, saves, the cut-scene
// level, the platform and the game mode (Kestrune_LuaFunctions_Logic.cpp).
void RegisterLogicScriptFunctions(lua_State* state);
// Items, abilities, fruit, quests and achievements (Kestrune_LuaFunctions_Items.cpp).
void RegisterItemScriptFunctions(lua_State* state);

// The address the store's page opens; a setting of the build, never a
// script's text.
constexpr const char kStorePageAddress[] = "https://store.kestrune.example/app/kestrune";

namespace LuaFunctions
{
// A text argument: a string or a number as Lua writes it, else "".
const char* ArgText(lua_State* state, int index);
// The script object on whose behalf Lua runs, and its level; null outside one.
CObject_Script* Caller(lua_State* state);
CLevel* CallerLevel(lua_State* state);
} // namespace LuaFunctions
