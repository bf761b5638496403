#pragma once
// The script functions of conversations (dialogBegin ... showExclamation),
// the hero, the ball and animation (boEnable ... setBallSkin), and screens,
// menus, video, the overlay and sound (showSplashScreen ... pauseMusic).

struct lua_State;

// Sets every one of them as a global of the level's script state.
void RegisterCharacterScriptFunctions(lua_State* state);
