#pragma once
// Which levels are loaded and which one is current: requests levels by name,
// waits briefly for one or leaves it pending until it has loaded, makes a
// loaded level current and starts play in it, hands the ball over when it
// rolls into a neighbouring level, keeps the levels around the view loaded
// while the player moves over the world map (streaming) and frees the
// farthest of them when image memory runs short, precaches levels on
// request, unloads levels for the editor, and draws a debug picture of all
// this. Main thread only; levels load on the resource loader thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_HeroTransfer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CLevel;
class CObject;
class CObject_Ball;
class CDrawContext;

// The main ball at the level's default spawner (which then sees it spawned),
// else at the centre of the level's bounds.
CObject_Ball* SpawnStartBall(CLevel& level);

// The streaming radii (pixels) and the image-memory limit.
constexpr int64_t kStreamRequestDistance = 2000;
constexpr int64_t kStreamResetDistance = 4000;
constexpr int64_t kStreamDropDistance = 8000;
constexpr int64_t kImageMemoryLimit = 0x89800000LL; // 2200 MiB
// LoadLevel looks this often for the level, sleeping between looks.
constexpr int kLoadLevelLooks = 20;
constexpr int kLoadLevelSleepMs = 10;
// Beeline points precache the levels within this box around them.
constexpr int32_t kBeelineHalfWidth = 1288;
constexpr int32_t kBeelineHalfHeight = 725;

// What the level handler reads of a world-map area (kind 101 "map_area").
struct CMapBeeline
{
  CIntPair m_Pos;
  uint32_t m_uStyle = 0;
  int32_t m_iSequence = 0;
};
struct CMapAreaFields
{
  std::string m_sLevel;
  CIntPair m_LocalCenter;
  bool m_bManualLoading = false;
  std::vector<CMapBeeline> m_lBeelines;
};
// The members of a world-map area that the level handler reads; empty
// fields for an object that is not a map area.
CMapAreaFields ReadMapAreaFields(const CObject& area);

// 64-bit squared gap between two rectangles; touching or overlapping gives 0.
int64_t RectDistanceSq64(const CIntRect& a, const CIntRect& b);

class CLevelHandler
{
public:
  // A level kept loaded, with the world-map area that places it.
  struct CLevelEntry
  {
    std::shared_ptr<CLevel> m_spLevel;
    CObject* m_pArea = nullptr; // not owned: an object of the world-map level
  };
  // A hand-over asked for: where the ball went.
  struct CMoveRequest
  {
    std::string m_sLevel;
    CIntPair m_Offset;
    CObject* m_pBall = nullptr; // not owned
  };

  // Forgets the pending level, the held, telescope and target lists and the
  // paused flag; the nearby list stays.
  void Reset();
  // Makes the named level current, waiting up to about 190 ms for it to
  // load; a level still loading then stays pending and becomes current
  // without play until the update step activates it.
  void LoadLevel(const char* name, bool loadAtOnce, bool reloadAll);
  // Requests the level (the effect level of that name with the editor when
  // its source exists) and makes it the pending one; with a ball (the
  // current level's main ball) the ball's motion, trail, the hero and the
  // rail ride are handed over, the level placed at the offset (its origin in
  // the current level's pixels). Activates it at once when it is loaded.
  std::shared_ptr<CLevel> GetLevel(const char* name, const CIntPair& offset, CObject* ball, bool loadAtOnce = false);
  // Makes the loaded pending level current and starts play in it.
  void ActivateLevel();
  // A pending level that failed to load is given up: a hand-over into it
  // is called off, and the ball and Bo stay in the current level. False
  // when no failed level was pending.
  bool DropFailedPendingLevel();
  // Switches the game state to the pending level without starting play.
  void SetCurrentLevel();
  // Once per drawn frame: requests the map's levels near the view, resets
  // entered ones that are far away, drops farther ones, and frees the
  // farthest when image memory runs short.
  void UpdateLevelStreaming();
  // Adds the named level of the current map to the nearby list, precached.
  void PrecacheLevel(const char* name);
  // Adds a loaded level to the nearby list once.
  void AddLoadedLevel(const std::shared_ptr<CLevel>& level);
  // The target list becomes the levels around the map's beeline points of
  // a style sharing a bit with the mask.
  void PrecacheBeelines(uint32_t styleMask);
  // Drops every reference the game holds to the level.
  void UnloadLevel(CLevel& level);
  // Drops the handler's levels and the camera entries of other levels.
  void UnloadAllExceptCurrent();
  // The debug picture: the levels on the map, their areas, what still
  // loads, the game view and the three streaming radii, drawn at world x
  // zoom - (x, y) into the current target.
  void DrawLoadingInfo(const CDrawContext& context, float viewX, float viewY, float zoom);

  // A map area's level rectangle in the current level's pixels.
  CIntRect PlaceAreaLevel(const CObject& area, const CIntPair& mapOffset) const;
  bool IsNearby(const CObject* area) const;

  std::shared_ptr<CLevel> m_spPendingLevel;
  bool m_bTransfer = false;
  // The hand-over record: the ball in the new level's coordinates.
  CBodyState m_BallState;
  // The body's own velocity (metres per second), carried as it was: the
  // record's pixels would change its last bits on the way back.
  b2Vec2 m_BallVelocityMetres{0.0f, 0.0f};
  CBallTrail m_BallTrail;
  CHeroTransfer m_HeroTransfer;
  CVector2 m_LevelOffset; // the new level's origin in the old level's pixels
  bool m_bLeavePrevious = false;
  CBallRailRecord m_Rail;
  int32_t m_iRailMaterial = 0;
  bool m_bOnRail = false;
  // The visible part of the current level (pixels), written by the camera
  // each frame; all zero until it records one.
  CIntRect m_ViewRect;
  bool m_bStreamingPaused = false; // "pauseNearbyPrecaching"
  std::vector<std::shared_ptr<CLevel>> m_lHeldLevels;
  std::vector<std::shared_ptr<CLevel>> m_lTelescopeLevels;
  std::vector<CLevelEntry> m_lTargetLevels;
  std::vector<CLevelEntry> m_lNearbyLevels;
  // The moves into other levels asked for since the last reset, newest last.
  std::vector<CMoveRequest> m_lMoveRequests;
  // The application's level-load frame flag: set by LoadLevel, cleared by
  // the render step.
  bool m_bLevelLoadFrame = false;
  // The image memory in use (bytes): the engine's pixel stores and textures.
  int64_t (*m_pfnImageMemory)() = &GetImageMemoryInUse;

  static int64_t GetImageMemoryInUse();

private:
  struct CAreaCacheEntry
  {
    CObject* m_pArea = nullptr;
    CMapAreaFields m_Fields;
  };
  // The fields of an area of the current map, read once per map while the
  // editor is off (nothing changes the areas then).
  const CMapAreaFields& GetAreaFields(const CLevel& mapLevel, CObject& area);
  void SpawnHandedOverBall(CLevel& level, bool splash, const int32_t (&explodeFrames)[2]);
  void RecaptureRail(CLevel& level, CObject_Ball& ball);
  void StartInLevel(CLevel& level);

  const CLevel* m_pCachedMap = nullptr;
  std::vector<CAreaCacheEntry> m_lAreaCache;
  std::vector<CObject*> m_lCandidates;
  CMapAreaFields m_EditFields;
};

// The application's level handler, program-wide like the game state: the
// world core and the scripts reach it without the application object.
CLevelHandler& GetLevelHandler();
