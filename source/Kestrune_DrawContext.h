#pragma once
// What every drawable of a level's scene receives (the record is in
// Kestrune_SceneView.h), its drawing flags, and SetupDrawContext
// (Kestrune_LevelDraw.cpp), which fills it.

#include <cstdint>
#include <vector>

#include "Kestrune_SceneView.h"
#include "Kestrune_SlowMotion.h"
#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CImageD3D;
class CLevel;
class CScene2D;
class CGameState;
struct CKestrune_RenderResources;

// Drawing flags above the editor categories.
constexpr uint32_t kDrawMaskAllWhite = 0x80000000u;
constexpr uint32_t kDrawMaskArtFilter = 0x40000000u;     // art kinds pass the filter
constexpr uint32_t kDrawMaskNoBackgroundClip = 0x20000000u;
constexpr uint32_t kDrawMaskFlatEdit = 0x00800000u;
constexpr uint32_t kDrawMaskIntoImage = 0x00400000u;
constexpr uint32_t kDrawMaskDrawModeFlag = 0x00200000u;  // the application is paused
constexpr uint32_t kDrawMaskNoTilt = 0x00100000u;
constexpr uint32_t kDrawMaskShiftPixel = 0x00000020u;    // the scene drawn one pixel down and right

// Fills the context for drawing the scene of the level from the camera into
// a target of the size.
void SetupDrawContext(CLevel* level, CDrawContext& out, std::vector<CImageD3D*>* scratchImages, CScene2D* scene,
                      const CVector3& camera, int32_t width, int32_t height, uint32_t flags, int32_t viewMode);

// The editor's view tilt at the frame: the fade's 16.16 value as a fraction
// of the full tilt.
float GetViewTilt(const CFixedFade& fade, int32_t frame);

// The editor's view tilt (its own fade while an editor exists), timed on
// the application's frame counter.
CFixedFade& GetEditorViewTilt();

// The developers' switch "video_dev_punchthrough_to_background" (off): the
// forced-geometry areas clear their box before the geometry is drawn. No
// menu entry offers it; it lasts until the program ends.
bool& DevPunchthroughToBackground();
