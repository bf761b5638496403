#pragma once
// What the levels use of the world-map area kind (map_area, 101): the name
// of the level an area shows, where that level lies on the world map, the
// area's own box, the level triggers it delivers and the record of map
// information it keeps for the map screen.
//
// STAND-IN until the world map arrives (progress, saves and randomizer):
// kind 101 is a plain node, so an area's level name is its "level" property
// when its class has one (else empty), its level's rectangle on the map and
// its own box are both its bounds (GetBounds), it has no pending level
// triggers and no record to refresh. The map_area kind replaces these with
// its stored "level", "local_gfx_bound", "local_center" and "size".

#include <mutex>
#include <string>

#include "Vantro/ValueText.h"

class CObject;
class CLevel;
struct CMapArea;

// The level the area shows; empty when the area names none.
std::string GetMapAreaLevelName(CObject& area);
// The area's level rectangle on the world map.
CIntRect GetMapAreaLevelRect(const CObject& area);
// The area's own box on the world map.
CIntRect GetMapAreaBox(const CObject& area);
// Fires the area's pending level triggers on the level's level-load objects.
void DeliverLevelTriggers(CMapArea& area, CLevel& level);
// Editor: refreshes the area's record of the level.
void UpdateMapInfo(CMapArea& area, CLevel& level);
// The save state's progress lock, which guards the world-map records.
std::recursive_mutex& GetProgressLock();
