#pragma once
// Kind 101 "map_area": one level on the world map. The area's rectangle is
// where the level lies on the map; the area keeps the level's map
// information (what can be collected there, its quest destinations,
// beelines and level triggers) so that the map screen, the progress counts
// and the quests work without loading the level, and, in its saved state,
// whether the level was entered, the level triggers waiting for it and the
// ids of the level's objects that are done.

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
class CLevel;

constexpr int32_t kKindMapArea = 101;

// An area's done-sets: the ids of its level's objects that are done.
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

// One object of the area's level in an id list: where it lies in its level.
struct CMapIdEntry
{
  int32_t m_iX = 0;
  int32_t m_iY = 0;
  int32_t m_iId = 0;
  bool operator==(const CMapIdEntry&) const = default;
};

// One beeline cannon of the area's level.
struct CMapBeelineEntry
{
  int32_t m_iX = 0;
  int32_t m_iY = 0;
  int32_t m_iId = 0;
  int32_t m_iStyle = 1; // flags of "jungle", "springs", "caves", "peak"
  int32_t m_iSequence = 0;
  bool operator==(const CMapBeelineEntry&) const = default;
};

class CObject_Map_Area : public CObject_NodeBase
{
public:
  // Base keys, "size", "local_center", "local_gfx_bound", "geometry_color",
  // the seven id lists, "quest_destinations", "beelines", "level_triggers",
  // "outgoing_impulses", "level", "style", "global_simulation",
  // "manual_loading", "environment". The lists have no editor rows; a
  // compare marks the "level" row when they differ.
  void Serialize(CSerializer& serializer) override;
  // "visited", "pendingtriggers" and the seven done-sets (under the
  // progress lock).
  void SerializeSaveState(CSerializer& serializer) override;
  // The quest inputs; any other name is a level trigger for the level.
  bool HandleInput(const char* input, uint64_t data1, uint64_t data2, CObject* origin, bool allowed) override;
  bool IsVisible(const CDrawContext& context) override;
  void Draw(const CDrawContext& context) override;
  void Create() override;
  // Editor: the level's map information is read again, from the loaded
  // level or the area's scratch copy of it.
  void OnLevelEnter() override;
  bool EditHitTest(const CVector2& point) const override;
  CIntPoint GetEditOutlinePoint(const CVector2& direction) const override;
  // The top-left corner on the grid, then the edges onto the close edges
  // of neighbouring areas.
  CIntPoint SnapEditPosition(const CIntPoint& position, int32_t grid) const override;
  // On the grid, at least kMinHalfWidth x kMinHalfHeight.
  CIntPair SnapEditSize(const CIntPair& size, int32_t grid) const override;
  CBodyTransform GetRotateHandle() const override;
  // Beside the top-left corner for kEditHandleTopLeftRotate, else the top-right.
  CBodyTransform GetRotateHandleFor(int32_t handleKind) const;
  void ListInputs(std::vector<std::string>& names) const override;
  void ListOutputs(std::vector<std::string>&) const override {}
  // The level's name.
  char* GetEditLabel(char (&buffer)[256]) const override;
  // The level's rectangle on the world map: its art bounds, with the
  // level's local centre at the area's position.
  CIntRect GetBounds() const override;
  // The area's own rectangle: its position plus and minus its half size.
  CIntRect GetBox() const;

  // Fires the pending level triggers on the level's logic_level_load
  // objects, stores the level's state and empties the pending list.
  void DeliverLevelTriggers(CLevel& level);
  // Once held, not asked for again: "levels/" + level + "/thumb_gfx" and
  // "/thumb_geo", quietly when missing.
  void LoadThumbnails();
  void ReleaseThumbnails();

  static constexpr int32_t kMinHalfWidth = 960;
  static constexpr int32_t kMinHalfHeight = 544;
  static constexpr int32_t kLevelTriggerReportCount = 11;

  CIntPair m_Size{32, 32}; // half width and height around the position
  CIntPair m_LocalCenter{0, 0};
  CIntRect m_LocalGfxBound{0, 0, 0, 0};
  Color32 m_uGeometryColor = 0xFF5F5F5Fu;
  // "collectibles", "objectives", "mailboxes", "chests", "beacons",
  // "fruit_altars", "premium_flippers", by done-set.
  std::vector<CMapIdEntry> m_alIdLists[MapDoneSet_Count];
  std::vector<CQuestRecord> m_lQuestDestinations;
  std::vector<CMapBeelineEntry> m_lBeelines;
  std::vector<std::string> m_lLevelTriggers;
  std::vector<std::string> m_lOutgoingImpulses;
  std::string m_sLevel;
  int32_t m_iStyle = 0;
  bool m_bGlobalSimulation = false;
  bool m_bManualLoading = false;
  int32_t m_iEnvironment = 0;

  // Saved state.
  bool m_bVisited = false;
  std::vector<std::string> m_lPendingTriggers;
  // Changed only under the progress lock: levels are set up on the loader thread.
  std::vector<int32_t> m_alDoneSets[MapDoneSet_Count];
  // Filled by the level's objects while the level is set up, then swapped
  // into the done-sets.
  std::vector<int32_t> m_alRebuildLists[MapDoneSet_Count];

  std::shared_ptr<CImageD3D> m_spArtThumbnail;      // "thumb_gfx"
  std::shared_ptr<CImageD3D> m_spGeometryThumbnail; // "thumb_geo"
  // The map's own generated picture of the level; none yet.
  std::shared_ptr<CImageD3D> m_spGeneratedImage;
  // Editor: the level read from its source when it is not loaded.
  std::shared_ptr<CLevel> m_spScratchLevel;
  bool m_bScratchRead = false;
};

// The level the area shows; empty when the area names none. Of a map area
// this is its member; of another class that has a "level" property, a copy
// valid until the next call on the same thread.
const std::string& GetMapAreaLevelName(CObject& area);
// The area's level rectangle on the world map.
CIntRect GetMapAreaLevelRect(const CObject& area);
// The area's own box on the world map.
CIntRect GetMapAreaBox(const CObject& area);
// Editor: copies the level's map information into the area, with undo
// steps in both levels; nothing is recorded when nothing differs.
void UpdateMapInfo(CObject_Map_Area& area, CLevel& level);
// The save state's progress lock, which guards the done-sets.
std::recursive_mutex& GetProgressLock();
// The world-map area object the level belongs to; null when it has none.
CObject_Map_Area* FindMapAreaObject(const CLevel& level);
// Enters the id into the area's done-set under the progress lock, once:
// a completed altar completes again whenever its level is built.
void AddToMapDoneSet(const CLevel& level, MapDoneSet set, int32_t id);
// While the level is set up: the id of an object found done in its saved state.
void AddToMapRebuildList(const CLevel& level, MapDoneSet set, int32_t id);
// A copy of the area's done-set, taken under the progress lock; empty
// without an area.
std::vector<int32_t> GetMapDoneSet(const CLevel& level, MapDoneSet set);
