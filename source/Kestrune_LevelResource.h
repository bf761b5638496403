#pragma once
// Getting a game level by name: the registered level resource, or a new one
// loaded before the call returns.
//
// STAND-IN until the world renderer brings the game's typed resource getters
// (they replace Kestrune_ResourceHandler.h): only the load-at-once form that
// a level's set-up needs; the queued form with its priority comes with them.

#include <memory>

class CLevel;
class CKestrune_ResourceHandler;

// The level of that name, loaded or failed when the call returns (see the
// resource's load state). Without a handler the level is made and loaded
// for the caller alone. A level still queued is loaded at once on the
// loader thread itself, which must never wait for its own queue; a level
// loading on another thread is waited for.
std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name);
