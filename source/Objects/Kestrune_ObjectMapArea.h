#pragma once
// What the levels use of the world-map area kind (map_area, 101): the name
// of the level an area shows, where that level lies on the world map, the
// area's own box, the level triggers it delivers and the record of map
// information it keeps for the map screen.
//
// STAND-IN until the world map arrives (progress, saves and randomizer):
// kind 101 keeps only what moving the ball between levels reads (below), so
// an area's level name is its "level" property when its class has one (else
// empty), its level's rectangle on the map and its own box are both its
// bounds (GetBounds), it has no pending level triggers and no record to
// refresh. The map_area kind replaces these with its full record.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Kestrune_QuestRecord.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/RenderDef.h"
#include "Vantro/ValueText.h"

class CImageD3D;

// An area's saved done-sets: the ids of its level's objects that are done.
enum MapDoneSet
{
  MapDoneSet_Mailboxes,       // "mailboxes_delivered"
  MapDoneSet_Beacons,         // "beacons_activated"
  MapDoneSet_FruitAltars,     // "fruitaltars_unlocked"
  MapDoneSet_PremiumFlippers, // "premium_flippers_unlocked"
  MapDoneSet_Collectibles,    // "collectibles_collected"
  MapDoneSet_Objectives,      // "objectives_cleared"
  MapDoneSet_Chests,          // "chests_opened"
  MapDoneSet_Count
};

// STAND-IN for kind 101 "map_area": the level it shows, where that level
// lies on the map, the loading switches and the done-sets while the map is
// loaded; no map information, beelines, quests or save state yet.
class CObject_Map_Area : public CObject_NodeBase
{
public:
  // Base keys, "size", "local_center", "local_gfx_bound", "level",
  // "global_simulation", "manual_loading", "geometry_color".
  void Serialize(CSerializer& serializer) override;
  // The level's rectangle on the world map: its art bounds around its
  // centre, with the centre at the area's position.
  CIntRect GetBounds() const override;

  CIntPair m_Size{32, 32}; // half extents of the area's own box
  CIntPair m_LocalCenter{0, 0};
  std::string m_sLocalGfxBound; // left,top,width,height around the local centre
  std::string m_sLevel;
  bool m_bGlobalSimulation = false;
  bool m_bManualLoading = false;
  Color32 m_uGeometryColor = 0xFFFFFFFFu;

  // Once: "levels/" + level + "/thumb_gfx" and "/thumb_geo", quietly when
  // missing (the images stay empty then).
  void LoadThumbnails();
  bool m_bThumbnailsRequested = false;
  std::shared_ptr<CImageD3D> m_spArtThumbnail;
  std::shared_ptr<CImageD3D> m_spGeometryThumbnail;
  // The map's own generated picture of the level; none yet.
  std::shared_ptr<CImageD3D> m_spGeneratedImage;
  // Held by the area, not by its level's record, so that building the
  // level again keeps them; changed only under the progress lock.
  std::vector<int32_t> m_alDoneSets[MapDoneSet_Count];
  // The map information's lists of the level's countable objects (the
  // totals of the save state's pairs); empty until the map information
  // is built.
  std::vector<int32_t> m_alInfoSets[MapDoneSet_Count];
  // "quest_destinations": the quest destinations of the area's level.
  std::vector<CQuestRecord> m_lQuestDestinations;
};

class CObject;
class CLevel;
struct CMapArea;

// The level the area shows; empty when the area names none. Of a map area
// this is its member; of another class that has a "level" property, a copy
// valid until the next call on the same thread.
const std::string& GetMapAreaLevelName(CObject& area);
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
// The world-map area object the level belongs to; null when it belongs to
// none or its map holds no such area.
CObject_Map_Area* FindMapAreaObject(const CLevel& level);
// Enters the id into the area's done-set under the progress lock, once:
// a completed altar completes again whenever its level is built.
void AddToMapDoneSet(const CLevel& level, MapDoneSet set, int32_t id);
// A copy of the area's done-set, taken under the progress lock; empty
// without an area.
std::vector<int32_t> GetMapDoneSet(const CLevel& level, MapDoneSet set);
