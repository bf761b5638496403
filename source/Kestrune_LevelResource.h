#pragma once
// Getting levels by name and the resource handler's bookkeeping of levels:
// the registered level resource or a new one, loaded at once or queued for
// the loader thread; the effect levels of the editor; the registered levels
// as a list, the main-thread start of levels that finished loading, the
// strong references that keep edited levels alive, and forgetting a world
// map that goes away.
//
// STAND-IN until the world renderer brings the game's typed resource getters
// and the resource handler's level lists (they replace these free functions
// and Kestrune_ResourceHandler.h): the lists are walked through the engine's
// list of every resource, and the kept edited levels live beside the handler.

#include <memory>
#include <vector>

class CLevel;
class CKestrune_ResourceHandler;

// The level of that name, loaded or failed when the call returns (see the
// resource's load state). Without a handler the level is made and loaded
// for the caller alone. A level still queued is loaded at once on the
// loader thread itself, which must never wait for its own queue; a level
// loading on another thread is waited for.
std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name);
// With load-at-once as above; without it a new level is queued for the
// loader thread and any level comes back at once, whatever its load state.
// Never fails: a failed load shows as the load state "failed".
std::shared_ptr<CLevel> GetLevelResource(CKestrune_ResourceHandler* handler, const char* name, bool loadAtOnce);
// The effect level (resource kind 4) of that name, loaded at once when new,
// else waited for.
std::shared_ptr<CLevel> GetFxLevelResource(CKestrune_ResourceHandler* handler, const char* name);

// Strong references to every registered game and effect level, in
// registration order; the buffer is reused.
void GetLoadedLevels(CKestrune_ResourceHandler& handler, std::vector<std::shared_ptr<CLevel>>& out);
// The main-thread start of levels that finished loading: every loaded level
// other than the excluded one that is set up but not started is started
// and activated.
void InitLoadedLevels(CKestrune_ResourceHandler& handler, const CLevel* excluded);
// Rebuilds the strong references to the levels with unsaved edits, so that
// they stay loaded across a level change.
void KeepModifiedLevels(CKestrune_ResourceHandler& handler);
// The strong references KeepModifiedLevels keeps for the handler.
std::vector<std::shared_ptr<CLevel>>& GetKeptModifiedLevels(CKestrune_ResourceHandler& handler);
// Every registered level whose world map is the level forgets its world map
// and its area on it.
void DropMapReferences(CKestrune_ResourceHandler& handler, const CLevel& mapLevel);
