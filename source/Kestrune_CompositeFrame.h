#pragma once
// The frame of the world: the levels on screen gathered from the world map,
// one scene view each (its camera moved by the two levels' places on the
// map), the clip areas in view (backgrounds, colour grading, bloom and
// caustics) and the passes that draw them into the pooled "main_composite"
// and then, with bloom, grading and the vignette, into the target below.
// Levels that are not drawn live show as their map thumbnails; while the
// map screen is open the world-map passes zoom out over the map.
//
// Everything per frame lives in the frame's fixed arrays; only the views
// and the gathered level lists grow.

#include <cstdint>
#include <memory>
#include <vector>

#include "Kestrune_SceneView.h"
#include "ScreenComposite.h"
#include "Vantro/App.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CImageD3D;
class CLevel;
class CObject;

constexpr int32_t kMaxLevelsOnScreen = 32;
constexpr int32_t kMaxFrameViews = kMaxLevelsOnScreen + 1;
constexpr int32_t kMaxFrameMapAreas = 256;

constexpr const char kMainCompositeName[] = "main_composite";
constexpr const char kCrossfadeTargetName[] = "composite3";
constexpr const char kMapTopTargetName[] = "map_top";
constexpr uint32_t kFramePoolFlags = 0x480;
// The world map's own view.
constexpr uint32_t kMapViewFlags = 0x28001210u;

// Render flags the frame reads (the low bits are object categories).
constexpr uint32_t kFrameKeepMissingMapArt = 0x1u;
constexpr uint32_t kFrameArtGeometry = 0x7u;
constexpr uint32_t kFrameFlatDepth = 0x20u;
constexpr uint32_t kFrameArtThumbnails = 0x200u;
constexpr uint32_t kFrameTelescope = 0x8000u;
constexpr uint32_t kFrameShallowDepth = 0x40000u;
constexpr uint32_t kFrameMapOpen = 0x80000u;
constexpr uint32_t kFrameFlatEdit = 0x800000u;
constexpr uint32_t kFrameNoPostEffects = 0x1000000u;
constexpr uint32_t kFrameNoCurrentLevel = 0x4000000u;
constexpr uint32_t kFrameNoBackgrounds = 0x8000000u;
constexpr uint32_t kFrameNoBackgroundClip = 0x20000000u;

constexpr const char kTooManyLevelsReport[] = "Too many levels on screen";
constexpr const char kTooManyBackgroundsReport[] = "Too many background areas on screen";
constexpr const char kTooManyGradingsReport[] = "Too many colorgrading areas on screen";
constexpr const char kTooManyMapArtReport[] = "Too many map art areas on screen";
constexpr const char kTooManyOutlinesReport[] = "Too many outlined map areas on screen";

// The editor's layer groups of the scene pass: the mask bit (0: always),
// first key and key count.
struct CLayerGroup
{
  int32_t m_iMaskBit;
  uint32_t m_uFirstKey;
  uint32_t m_uKeyCount;
};
constexpr int kLayerGroupCount = 7;
extern const CLayerGroup kLayerGroups[kLayerGroupCount];

// What GatherVisibleLevels found.
struct CVisibleLevels
{
  std::vector<std::shared_ptr<CLevel>> m_lLevels; // loaded, to draw
  std::vector<CObject*> m_lMissingAreas;          // areas whose level is not drawable now
  bool m_bAllLoaded = true;                       // false while a wanted level still loads
  // Levels requested and not loaded yet: the handler holds levels only
  // weakly, so the result keeps them alive for its holder.
  std::vector<std::shared_ptr<CLevel>> m_lRequested;

  // Empty again, keeping the lists' buffers for the next frame.
  void Clear();
};

// The level and every map area of its world map whose level rectangle
// strictly overlaps the view, names the level itself or simulates
// globally. With request a missing level is queued for loading; without it
// levels are only looked up, never waited for.
CVisibleLevels GatherVisibleLevels(CLevel& level, const CVector3& camera, bool request, const CIntPoint& screenSize);
// The same into a result kept across frames, cleared first.
void GatherVisibleLevels(CLevel& level, const CVector3& camera, bool request, const CIntPoint& screenSize,
                         CVisibleLevels& out);

// What the frame reads of its host: the editor's layer mask (the frame's
// render step copies it in), the editor's ball-trail switch and the
// application's world hiding (capture option or system layer), kept here so
// that the frame and the editor's overlay read them without the application
// object. The telescope view is the interface's.
struct CFrameHostState
{
  int32_t m_iEditorLayerMask = -1;
  bool m_bEditorBallTrail = false;
  bool m_bWorldHidden = false;
};
CFrameHostState& GetFrameHostState();

class CCompositeFrame
{
public:
  // The screen size is that of the current render target (none: an
  // assertion, and a frame that draws nothing).
  CCompositeFrame(std::vector<CImageD3D*>* scratchImages, CScreenComposite* composite, CLevel* currentLevel,
                  const CVector3& camera, uint32_t renderFlags, int32_t viewMode);
  ~CCompositeFrame();
  CCompositeFrame(const CCompositeFrame&) = delete;
  CCompositeFrame& operator=(const CCompositeFrame&) = delete;

  // The views of the current level and its visible neighbours.
  void AddLevelsOnScreen(const CVisibleLevels& visible);
  // Only the current level's view (levels without a map area).
  void AddCurrentLevel();
  // Every pass, into the current render target.
  void Composite();

  void GatherAreas(const CVector3& camera, CBackgroundList& backgrounds, CColorGradingList& grading,
                   CBloomParams& bloom, CCausticsParams& caustics);
  void PushCamera();
  void RenderScenes();
  void ApplyPostEffects(const CBloomParams& bloom, int32_t quality, CImageD3D* gradingTable);
  // The world-map passes.
  void DrawMapArt();
  void RunMapScreenSteps(CBackgroundList& backgrounds, CColorGradingList& grading, CBloomParams& bloom);
  void DrawMapOverlay(float x, CBackgroundList& backgrounds);

  // False (nothing added) when the list is full; reported once per frame.
  bool AddMapArtArea(CObject* area);
  bool AddOutlineArea(CObject* area);

  std::vector<CImageD3D*>* m_plScratchImages = nullptr; // the caller's
  CScreenComposite* m_pComposite = nullptr;               // not owned
  CLevel* m_pCurrentLevel = nullptr;                      // not owned
  CVector3 m_Camera;
  CVector3 m_CameraCopy;
  CLevel* m_apLevels[kMaxLevelsOnScreen] = {};
  int32_t m_iLevelCount = 0;
  CVector2 m_aLevelOffsets[kMaxLevelsOnScreen] = {};
  int32_t m_iLevelOffsetCount = 0;
  std::vector<CSceneView> m_lViews; // the composite's list while the frame lives
  CObject* m_apMapArtAreas[kMaxFrameMapAreas] = {};
  int32_t m_iMapArtCount = 0;
  CObject* m_apOutlineAreas[kMaxFrameMapAreas] = {};
  int32_t m_iOutlineCount = 0;
  float m_fMapScale = 0.0f;
  CSceneView m_MapView;
  CIntPair m_MapOffset;
  int32_t m_iScreenWidth = 0;
  int32_t m_iScreenHeight = 0;
  int32_t m_iViewMode = 0;
  uint32_t m_uRenderFlags = 0;
  bool m_bKeepMissingMapArt = false;
  bool m_bModeTwoOrThree = false;
  bool m_bOutlineMode = false;
  bool m_bArtThumbnails = false;
  bool m_bPostEffects = false;
  bool m_bBloom = false;
  bool m_bColorGrading = false;
  CImageD3D* m_pMainComposite = nullptr; // pooled

private:
  CObject* FindAreaObject(const CLevel& level) const;
  void DrawBallTrail();
  void ReportOnce(bool& reported, const char* text);

  bool m_bReportedLevels = false;
  bool m_bReportedBackgrounds = false;
  bool m_bReportedGradings = false;
  bool m_bReportedMapArt = false;
  bool m_bReportedOutlines = false;
};

// The level and, for a level with a map area, its visible neighbours drawn
// into the current render target (editor exports and thumbnails).
void RenderWorld(CScreenComposite& composite, std::vector<CImageD3D*>& scratchImages, CLevel& level,
                 const CVector3& camera, uint32_t renderFlags, int32_t viewMode);

// The visible rectangle's edges rounded outward as the map's overlap test
// wants them.
int32_t RoundViewEdgeUp(float value);
