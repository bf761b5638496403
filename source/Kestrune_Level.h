#pragma once
// One level of the world: its objects (through CLevelBase), its Box2D world
// with the level as contact listener, its drawables, sound handler, scripts,
// run-time objects, two timer queues, impulse queue and the lists that
// group its objects by role.
//
// Kestrune_Level.cpp: construction, reset, reload, load and save.
// Kestrune_LevelKinds.cpp: game and effect levels.
// Kestrune_LevelBase.cpp: the level files (JSON source and binary cache).
// Kestrune_LevelSetup.cpp: set-up, validation, activation and map queries.
// Kestrune_LevelStep.cpp: the tick and the contact listener.
// Kestrune_LevelObjects.cpp: object management and editor changes.

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune_ImpulseQueue.h"
#include "Kestrune_LevelBase.h"
#include "Kestrune_LevelScripts.h"
#include "Kestrune_LuaState.h"
#include "Kestrune_RenderFx.h"
#include "Kestrune_SoundHandler.h"
#include "Kestrune_TimerQueue.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"

class CObject;
class CObject_Sound_Area;
class CObject_Map_Area;
class CGfxMapping;
class CEditSelection;
class CDrawContext;

// Thumbnail sizes for a level's bounds; a world-map level's fit 960x540.
struct CThumbnailSize
{
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
};
CThumbnailSize GetThumbnailSize(int32_t width, int32_t height, bool mapLevel);

// The object a body belongs to: the level puts the object into its body's
// user data after the object's create; null for bodies of no object.
inline CObject* GetBodyObject(b2Body* body)
{
  return body ? reinterpret_cast<CObject*>(body->GetUserData().pointer) : nullptr;
}
inline void SetBodyObject(b2Body* body, CObject* object)
{
  body->GetUserData().pointer = reinterpret_cast<uintptr_t>(object);
}

class CLevel : public CLevelBase, public b2ContactListener
{
public:
  CLevel();
  ~CLevel() override;

  bool Load() override;
  void OnReloaded() override {}
  // Editor: restarts a played level in place, writes the JSON and, when
  // asked, the two thumbnails; false only when the JSON was not written.
  virtual bool Save(bool thumbnails);
  // Drawing (Kestrune_LevelDraw.cpp): the rectangle of the level (level
  // pixels) drawn into the image at the size, read back into its pixels;
  // false (the image released) when nothing could be drawn.
  bool RenderToImage(const CIntRect& rect, int32_t width, int32_t height, CImageD3D& image, uint32_t flags,
                     int32_t viewMode, bool keepPremultiplied);
  // The same with the flag words handed to the scene's draw operation.
  bool RenderToImage(const CIntRect& rect, int32_t width, int32_t height, CImageD3D& image, uint32_t flags,
                     int32_t viewMode, bool keepPremultiplied, uint32_t sceneWord1, uint32_t sceneWord2);
  // The level's scene drawn into the image, (re)made at the size; inside the
  // caller's render lock. The previous render target is current again after.
  void RenderLayout(std::vector<CImageD3D*>& scratchImages, const CIntRect& rect, int32_t width, int32_t height,
                    CImageD3D& image, uint32_t flags, int32_t viewMode, uint32_t sceneWord1, uint32_t sceneWord2);
  // Editor: inside the area_force_editor_gfx areas the art view shows the
  // level's geometry.
  void DrawEditorGfxAreas(const CDrawContext& context);
  // The editor's scene drawable hands its view here: the level's geometry
  // overlay, where the art view hides the geometry.
  void DrawEditorGeometry(const CDrawContext& view);
  // The anchored-art field: two targets at an eighth of the bounds (grey
  // and alpha: x and y motion, 128 none), made once the level holds a
  // gfx_phys_anchored and is at least 8 pixels each way, cleared to rest.
  void EnsurePhysMaps();
  // The current target; null while there is none.
  CImageD3D* GetCurrentPhysMap();
  // Once per frame while "video_grass_physics_enabled" is on: the other
  // target becomes current, drawn from the previous one over the view's part
  // (aged by "physmap_vel") with the main ball stamped ("physmap_obj").
  // view: the game camera (x, y in screen pixels, zoom); size: the screen.
  void PrepareDraw(std::vector<CImageD3D*>& scratchImages, const CVector3& view, int32_t width, int32_t height);
  // The geometry and art thumbnails into the level's folder; problems are
  // reported and never fail a save.
  void SaveThumbnails();
  // Load with the editor: every object's change since its file, then the
  // step "Upgrade to latest build" or, for a fresh history, "Load level".
  void CommitLoadStep();
  // Reload with the editor: the world map follows the level's new centre.
  void MoveMapArea();

  // Run-time reset, then the base's reset.
  void Clear();
  // Back to activity state 1 without touching objects or properties.
  void ResetRuntime();
  // Rebuilds a loaded level in place (main thread).
  void Reload();

  // Set-up and activation.
  void SetUp();
  void ResolveMap();
  void ValidateImpulses();
  void Start();
  void Activate();
  void Enter();
  void Leave();
  CObject* FindDefaultBallSpawner(const CVector2& point);
  CObject* SpawnBall(const CVector2& position, CObject* spawner, int32_t style, bool mainBall);
  void ResetInPlace();
  void ReadSaveState(const rapidjson::Value& state);
  void FindMapAreasOverlapping(const CIntRect& rect, std::vector<CObject*>& out) const;
  std::vector<CObject*> FindMapAreasInRect(const CIntRect& rect) const;
  CObject* FindMapAreaByName(const char* levelName) const;
  bool ContainsPoint(const CVector2& point) const;

  // The step.
  void Tick();
  void OnFlipPress(int32_t side);
  void OnFlipRelease(int32_t side);
  void AddRuntimeObject(const std::shared_ptr<CObject>& object, bool addToScene);
  void RemoveRuntimeObject(CObject* object);
  void ReleaseBallContactsWith(CObject* object);
  // A new run-time object's create, body user data, scene and tick lists.
  void JoinRunningLevel(CObject& object, bool addToScene);
  // Destroys the object's body, if any, in this level's world and forgets it.
  void DestroyObjectBody(CObject& object);
  // Calls every object of a tick or flipper-input list; removals made meanwhile
  // end when the outermost walk does.
  template <typename Call>
  void WalkRoleList(std::vector<CObject*>& list, Call call);
  void FinishRemovalsOfWalk();
  CObject* FindRuntimeById(int32_t id, bool quiet) const;
  void BeginContact(b2Contact* contact) override;
  void EndContact(b2Contact* contact) override;
  void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;
  void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

  // Object management.
  CObject* FindObjectByScriptName(const char* name) const;
  CObject* FindLink(int32_t nodeId, int32_t secondNodeId, size_t& iterator) const;
  // The first link between the nodes, searched from the start of the list.
  CObject* FindLink(int32_t nodeId, int32_t secondNodeId) const;
  CObject* FindPartner(const CObject& object) const;
  // The editor's choice of what to select once the object is deleted: a
  // link's remaining node, a node's link, a rail node's rail, another member
  // of its group; null when there is none.
  CObject* FindSelectionNeighbour(const CObject& object) const;
  CObject* FindCameraBoundAt(const CVector2& point, const CObject* excluded) const;
  bool ActivateDefaultCamera(const CVector2& point);
  void AddObject(int32_t& outId, const std::shared_ptr<CObject>& object, const CEditSelection* context);
  void RemoveObject(int32_t id, const CEditSelection* context);
  void ReplaceObject(const std::shared_ptr<CObject>& object, const CEditSelection* context, bool record);
  bool RecordObjectChange(CObject& object, const CEditSelection* context);
  // Every editing change: 2 while current (above 8), else 1 unless set.
  void MarkModified();

  bool IsWorldLocked() const { return m_pWorld && m_pWorld->IsLocked(); }
  // The level whose world is inside its step right now, else null.
  static CLevel* GetSteppingLevel();
  // Queues a script's change of the world for the end of this tick.
  void QueueAfterStep(CAfterStepCall call);
  // Runs the queued changes in their order (the end of the tick).
  void RunAfterStepCalls();

  CImpactFx m_ImpactFx;
  std::shared_ptr<CImpactFx> m_spImpactFx;     // does not own: what the scene holds
  CFrictionFx m_FrictionFx;
  std::shared_ptr<CFrictionFx> m_spFrictionFx; // does not own
  std::unique_ptr<b2World> m_pWorld;           // null while not set up
  CLuaState m_Scripts;
  CKestrune_SoundHandler m_SoundHandler;
  std::vector<std::shared_ptr<CObject>> m_lRuntimeObjects;
  int32_t m_iNextRuntimeId = 0x800001;
  int32_t m_iEntryTick = 0;
  int64_t m_iEntryGameClock = 0; // 32.32
  CTimerQueue m_TickTimers;      // on the tick counter
  CTimerQueue m_GameTimers;      // on the game clock's whole frames
  int32_t m_iLongestFxDuration = 0;
  std::vector<std::shared_ptr<CObject>> m_lPendingRemovals;
  // Run-time objects removed while a role list is walked, with the walks
  // under way: their OnDestroy and body wait for the outermost walk's end.
  std::vector<std::shared_ptr<CObject>> m_lRemovedInWalk;
  int32_t m_iRoleListWalks = 0;
  std::vector<b2Body*> m_lPendingBodyDestructions;
  // Run-time objects added while the world steps (their id already given,
  // with the add-to-scene flag): created and added right after the step.
  std::vector<std::pair<std::shared_ptr<CObject>, bool>> m_lPendingAdds;
  // Script functions' changes of the world asked for inside the step.
  std::vector<CAfterStepCall> m_lAfterStepCalls;
  std::vector<CAfterStepCall> m_lAfterStepSpare; // storage for the next step
  bool m_bAfterStepFullReported = false;
  std::shared_ptr<CGfxMapping> m_spGfxMapping; // editor only
  uint32_t m_uGeometryColor = 0xFF5F5F5F;
  bool m_bPrecache = false;
  bool m_bEntered = false;
  // Set while Reload sets the level up: the map information waits for the
  // new bounds (MoveMapArea), rather than being taken from the old ones.
  bool m_bMapInfoAfterBounds = false;
  // Set by ResetInPlace: the next "showMainMenu" of its scripts leaves the
  // game that was running go on (an edit or a save restarts the start screen).
  bool m_bRestartedInPlace = false;
  int32_t m_iAnchoredArtBuffer = 0;
  CImageD3D m_AnchoredArt[2];
  CObject_Map_Area* m_pMapArea = nullptr; // not owned: this level's area in m_spMapLevel
  std::shared_ptr<CLevel> m_spMapLevel;
  // Role lists, not owned, filled by set-up (the first three also by
  // AddRuntimeObject).
  std::vector<CObject*> m_lFlipperInput;      // type flag 4
  std::vector<CObject*> m_lTickBefore;        // type flag 2
  std::vector<CObject*> m_lTickAfter;         // type flag 1
  std::vector<CObject*> m_lCollisionAvoidance; // 53
  std::vector<CObject*> m_lCameraBounds;       // 92
  std::vector<CObject*> m_lMapAreas;           // 101
  std::vector<CObject*> m_lEnterFromHere;      // 29
  std::vector<CObject*> m_lForceEditorGfx;     // 96, only with "video_dev_graybox"
  std::vector<CObject*> m_lGfxClips;           // 120
  std::vector<CObject*> m_lThorns;             // 55
  std::vector<CObject*> m_lLevelSimulates;     // 89
  std::vector<CObject*> m_lSlugs;              // 80
  std::vector<CObject_Sound_Area*> m_lSoundAreas; // 149
  CObject* m_pMainBall = nullptr;  // not owned; the ball kind narrows it
  CObject* m_pCaustics = nullptr;  // not owned
  CImpulseQueue m_Impulses;
  bool m_bCameraBoundWarned = false;
  // Objects that RemoveObject and ReplaceObject took out of the list, kept
  // alive with the level: their bodies stay in the world and may still
  // report contacts until the restart that rebuilds the level.
  std::vector<std::shared_ptr<CObject>> m_lReleasedObjects;
  // The game's own flags of the world's contacts (Box2D 2.4 keeps its flag
  // word private).
  CContactFlagTable m_ContactFlags;
};
