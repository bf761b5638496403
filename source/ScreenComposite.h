#pragma once
// The screen composite: the one object that ties a frame's off-screen
// pictures together (colour grading base and table, the video settings, the
// grading and bloom of the last frame without the map screen, the clip areas
// the frame keeps alive, the frame target "composite1" and the editor's
// punch-through), the backgrounds of the visible clip areas, and the frame
// target letterboxed onto the window.
//
// The frame's picture is opaque: every pass that produces it (the clear of
// the world, the grading pass) leaves alpha at 1, so that drawing it onto
// the window with alpha blending shows all of it, whatever the blends of the
// layers inside left in the alpha channel. The frame itself is composed
// by CCompositeFrame (Kestrune_CompositeFrame.h).

#include <cstdint>
#include <memory>
#include <vector>

#include "Kestrune_Scene2DKestrune.h"
#include "Kestrune_SceneView.h"
#include "Vantro/Matrix.h"
#include "Vantro/RenderBloom.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/ValueText.h"

class CRenderTargetPool;

constexpr int kMaxBackgrounds = 16;
constexpr int kMaxColorGradings = 16;
constexpr int kMaxCompositeFrameRefs = 32;
// The composite's own scene entries: between draw layers 2 and 3, and at 27.
constexpr uint32_t kCompositeSceneKeyFirst = 0x380FF;
constexpr uint32_t kCompositeSceneKeyLast = 0x1B80FF;
constexpr const char kPunchThroughTargetName[] = "punchthroughable";
constexpr uint32_t kPunchThroughTargetFlags = 0x480;
constexpr const char kNoWindowTargetReport[] = "FIXME: Random startup error. Fatal?";

struct CBackgroundEntry
{
  CImageD3D* m_pImage = nullptr; // not owned
  float m_fLeft = 0.0f, m_fTop = 0.0f, m_fRight = 0.0f, m_fBottom = 0.0f; // screen pixels
  float m_fWeight = 0.0f;
  bool m_bFade = false;
};

// The backgrounds of the clip areas on screen.
struct CBackgroundList
{
  // A fading background merges with a fading entry of the same image; a
  // fixed one always gets its own entry with its screen rectangle. False
  // (nothing added) with 16 entries, also when it would have merged.
  bool Add(CImageD3D* image, const CFloatRect& screenRect, float weight, bool fade);

  CBackgroundEntry m_aEntries[kMaxBackgrounds];
  int32_t m_iCount = 0;
  float m_fFadingWeightSum = 0.0f;
  float m_fFixedWeightSum = 0.0f;
};

struct CColorGradingList
{
  std::shared_ptr<CImageD3D> m_aspImages[kMaxColorGradings];
  int32_t m_iImageCount = 0;
  float m_afWeights[kMaxColorGradings] = {};
  int32_t m_iWeightCount = 0;
  float m_fWeightSum = 0.0f;
};

// The five floats RenderBloom reads.
struct CBloomParams
{
  float m_fThreshold = 0.0f;
  float m_fBlurAmount = 0.0f;
  float m_fBaseIntensity = 0.0f;
  float m_fBloomIntensity = 0.0f;
  float m_fWeightSum = 0.0f;
};
static_assert(sizeof(CBloomParams) == kBloomParamCount * sizeof(float));

struct CCausticsParams
{
  float m_fStrength = 1.4f;
  float m_fDarkenRed = 0.0f;
  float m_fDarkenGreen = 0.0f;
  float m_fDarkenBlue = 0.0f;
  float m_fDarken = 0.2f;
};

// The alpha (0-255) that draws a fading background of this weight over what
// the earlier ones cover (remaining) so that it ends with its share.
uint32_t CrossfadeAlpha(float weight, float remaining);

class CScreenComposite : public CScene2DObject
{
public:
  // The pool lends "composite1" and "punchthroughable"; the base grading is
  // the image "colorgrading/basic". Puts the composite into its own scene.
  void Init(CRenderTargetPool* pool, std::shared_ptr<CImageD3D> baseGrading);

  // Into the current target (of the screen size) in view mode 0; in the
  // other views, with graybox rendering, the editor draws its own instead.
  // The default background (the world map's) lies under partly covering
  // fading backgrounds; may be null.
  void DrawBackgrounds(CBackgroundList& list, std::vector<CImageD3D*>& scratchImages, const CVector3& camera,
                       float width, float height, int32_t viewMode, CImageD3D* defaultBackground) const;
  // Whether DrawBackgrounds starts with an image copied over the whole
  // screen, so that nothing drawn before it shows.
  static bool BackgroundsCoverScreen(const CBackgroundList& list, int32_t viewMode, const CImageD3D* defaultBackground);

  // With the map screen open, the frame uses the grading and bloom of the
  // last frame without it; otherwise they are kept for such frames.
  void SelectFrameGrading(bool mapOpen, CColorGradingList& grading, CBloomParams& bloom);
  // The grading table: the base grading blended with the list's images by
  // their weights (the base itself, or the single image, when that is all).
  CImageD3D* BlendGradingTable(std::vector<CImageD3D*>& scratchImages, const CColorGradingList& grading);

  // False (nothing kept) when the list is full.
  bool AddFrameRef(const std::shared_ptr<CScene2DObject>& reference);
  void ReleaseFrameRefs();

  // "composite1" (the frame target, current on the render-target stack)
  // popped and drawn letterboxed onto the window target below it, then given
  // back. Without a window target the frame is dropped and reported, the
  // first time only.
  void DrawToScreen(std::vector<CImageD3D*>& scratchImages);

  // The editor's punch-through at the composite's scene entries.
  void Draw(const CSceneView& view) override;
  void EndPunchThrough(const CSceneView& view);

  CScene2DKestrune m_Scene;
  std::shared_ptr<CImageD3D> m_spBaseGrading;
  CImageD3D m_GradingTable;
  int32_t m_iBloomQuality = 0;      // "video_bloom": 0 high, 1 normal, 2 off
  CCausticsParams m_Caustics;
  bool m_bColorGrading = true;      // "video_colorgrading_enabled"
  bool m_bVignette = true;          // "video_vingette_enabled"
  CColorGradingList m_StoredGrading;
  CBloomParams m_StoredBloom;
  std::shared_ptr<CScene2DObject> m_aspFrameRefs[kMaxCompositeFrameRefs];
  int32_t m_iFrameRefCount = 0;
  CImageD3D* m_pFrameTarget = nullptr; // "composite1", pooled
  CImageD3D* m_pPunchThrough = nullptr; // "punchthroughable", pooled
  CRenderTargetPool* m_pPool = nullptr; // not owned
  // The view list each composed frame borrows and gives back, so that its
  // buffer outlives the frame.
  std::vector<CSceneView> m_lFrameViews;
  // The editor's punch-through setting (forced on with the editor).
  bool m_bPunchThroughEnabled = false;
  bool m_bReportedNoWindowTarget = false;
};

// A shared pointer to the composite that never deletes it.
std::shared_ptr<CScreenComposite> MakeNoOpShared(CScreenComposite& composite);

// The program's one composite: the render step, the passes and the editor
// reach it without the application object.
CScreenComposite& GetScreenComposite();

// The frame target (opaque) copied onto the current render target (the
// window), as large as its shape fits, centred on black.
void DrawCompositeToScreen(std::vector<CImageD3D*>& scratchImages, CImageD3D& composite);
