#pragma once
// The world composed into the frame target and shown on the screen.
//
// STAND-IN for world rendering's frame composition and screen composite
// (subsystem 5 replaces it): the scenes of the levels on screen, each seen
// through the game view moved into its own pixels, merged by layer key onto
// the current level's geometry colour; then the frame target letterboxed onto
// the screen. Not done yet: parallax and art layers, lighting, colour
// grading, the map art, bloom, the frame references.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"

class CImageD3D;
class CLevel;

class CCompositeFrame
{
public:
  // Draws into the current render target (the frame target). The view is
  // the game view of the current level.
  CCompositeFrame(CLevel* currentLevel, const CVector3& view, uint32_t renderFlags, int32_t renderMode);

  // A loaded level on screen besides the current one; placed by the two
  // levels' places on the world map.
  void AddLevelOnScreen(CLevel* level);
  // Draws every level on screen (the first 32 besides the current one) in
  // one walk by layer key; on equal keys the current one draws last.
  void Composite(std::vector<CImageD3D*>& scratchImages);
  // The view of the level: the game view moved into its pixels.
  CVector3 ViewOf(const CLevel& level) const;

  CLevel* m_pCurrentLevel = nullptr; // not owned
  CVector3 m_View;
  uint32_t m_uRenderFlags = 0;
  int32_t m_iRenderMode = 0;
  std::vector<CLevel*> m_lLevels; // not owned
};

// The frame target drawn onto the current render target (the screen),
// fitted to its shape and centred on black.
void DrawCompositeToScreen(std::vector<CImageD3D*>& scratchImages, CImageD3D& composite);
