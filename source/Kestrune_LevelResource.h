#pragma once
// Getting levels by name: the registered level resource of that name, or a
// new one registered with the game's resource handler and loaded at once or
// queued for its loader thread. The level handler streams neighbouring
// levels through the queued form.

#include <memory>

class CLevel;
class CKestrune_ResourceHandler;

// The game level (resource kind 3) of that name, loaded or failed when the
// call returns (see the resource's load state). Without a handler the level
// is made and loaded for the caller alone. A level still queued is loaded at
// once on the loader thread itself, which must never wait for its own
// queue; a level loading on another thread is waited for.
std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name);
// With load-at-once as above; without it a new level is queued for the
// loader thread and any level comes back at once, whatever its load state.
// Never fails: a failed load shows as the load state "failed".
std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name, bool loadAtOnce);
// The effect level (resource kind 4) of that name, loaded at once when new,
// else waited for.
std::shared_ptr<CLevel> GetLevelFxResource(CKestrune_ResourceHandler* handler, const char* name);
