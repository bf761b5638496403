#pragma once
// Line primitives of the immediate-mode drawing interface: strips, thick and
// dashed segments and bands along polylines. Each Draw* is one draw call; the
// Build* functions write its vertices into a buffer the caller owns, so the
// geometry can be built without a device.
//
// Band normal: point i uses d = p(i+1) - p(i-1) (ends: their own segment) and
// N = (d.y, -d.x) / |d|; each point gives p - N*w/2, then p + N*w/2. There is
// no miter and there are no end caps.

#include <cstdint>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexFormat.h"

class CImageD3D;

constexpr int kMaxDashes = 1024;
constexpr int kParallelPolylineMaxPoints = 32;
constexpr float kParallelPolylineOffset = 20.0f;
constexpr int kColoredPolylinePoints = 24;
constexpr float kImageStripHalfWidth = 16.0f;

// The unit normal of point i of a polyline of count >= 2 points; zero where
// the chord has no length.
CVector2 PolylineNormal(const CVector2* points, int count, int i);

// Dashes actually drawn for a requested count (0 to kMaxDashes).
int DashedLineDashCount(int dashes);

// Each writes its vertices to out and returns how many it wrote; out must
// hold the count the matching Draw* reserves.
int BuildThickLine(CVertex_V* out, const CVector2& a, const CVector2& b, float width);
int BuildDashedLine(CVertex_V* out, const CVector2& a, const CVector2& b, int dashes, float width);
int BuildPolyline(CVertex_V* out, const CVector2* points, int count, float width);
int BuildPolylineInt(CVertex_V* out, const CIntPoint* points, int count, float width);
int BuildPolylineOneSided(CVertex_V* out, const CVector2* points, int count, float width);
int BuildPolylineTextured(CVertex_VT* out, const CVector2* points, int count, float width);
int BuildPolylineTexturedRange(CVertex_VT* out, const CVector2* points, int count, float width, float vPerPixel,
                               float vStart);
int BuildPolylineColored24(CVertex_VTC* out, const CVector2* points, const Color32* colours, float width);
// v runs to imageV (image height / texture height) along the four points.
int BuildImageStrip4(CVertex_VT* out, const CVector2* points, float imageV);
// The two lists of DrawParallelPolylines; count is cut to kParallelPolylineMaxPoints.
int BuildParallelPolylinePoints(const CVector2* points, int count, CVector2* first, CVector2* second);

void DrawTriangleStrip(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, const CDrawParams& params);
void DrawThickLine(std::vector<CImageD3D*>& scratchImages, const CVector2& a, const CVector2& b, float width,
                   const CDrawParams& params);
void DrawDashedLine(std::vector<CImageD3D*>& scratchImages, const CVector2& a, const CVector2& b, int dashes, float width,
                    const CDrawParams& params);
void DrawPolyline(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                  const CDrawParams& params);
void DrawPolylineInt(std::vector<CImageD3D*>& scratchImages, const CIntPoint* points, int count, float width,
                     const CDrawParams& params);
void DrawPolylineOneSided(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                          const CDrawParams& params);
void DrawParallelPolylines(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                           const CDrawParams& params);
void DrawPolylineTextured(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                          const CDrawParams& params);
void DrawPolylineTexturedRange(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                               float vPerPixel, float vStart, const CDrawParams& params);
void DrawPolylineColored24(std::vector<CImageD3D*>& scratchImages, const CVector2* points, const Color32* colours, float width,
                           const CDrawParams& params);
void DrawImageStrip4(std::vector<CImageD3D*>& scratchImages, const CVector2* points, const CDrawParams& params);
