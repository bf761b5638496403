#pragma once
// Area and outline primitives: discs, rings, pie sectors, rectangles and
// arrows. Each Draw* is one strip draw through the vertex ring with the
// record's colour. The Build* functions write the same vertices into a
// caller's buffer (room for at least the matching *Count) and return how
// many they wrote, so the geometry can be checked without a GPU.
//
// Circle angles: 0 is straight up, growing clockwise on screen. Rotations
// turn clockwise on screen for a positive angle.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexBatch.h"
#include "Vantro/VertexFormat.h"

class CImageD3D;

constexpr int kDiscSegments = 33;
constexpr int kDiscVertexCount = 2 * (kDiscSegments + 1);
constexpr int kMinRingSegments = 4;
constexpr int kMaxRingSegments = 512;
constexpr int kMaxDashedRectDashes = 1024;
constexpr int kMaxDashedRotatedRectDashes = 800;
// Keeps one draw well inside the vertex ring.
constexpr int kMaxDashedRingBlocks = 8192;
constexpr int kMaxPieSegments = 8192;
constexpr int kMinRoundedCornerPoints = 2;
constexpr int kMaxRoundedCornerPoints = 127;
constexpr int kArrowVertexCount = 11;
constexpr int kArrowHeadVertexCount = 3;

// Segment and point counts.
int RingSegmentCount(float outerRadius);
// 0 when the sector is shorter than one segment.
int PieSegmentCount(float startAngle, float endAngle);
// Dashes on the top and bottom sides each, and on the left and right each.
void DashedRectSideCounts(const CRectF& rect, int dashes, int maxDashes, int& topBottom, int& leftRight);
int DashedRectVertexCount(const CRectF& rect, int dashes, int maxDashes);
int RoundedCornerPointCount(float cornerRadius);
inline int RingVertexCount(float outerRadius) { return 2 * RingSegmentCount(outerRadius) + 2; }
int DashedRingVertexCount(int blocks);
int PieVertexCount(float startAngle, float endAngle);
inline int RoundedRectPointCount(float cornerRadius) { return 4 * RoundedCornerPointCount(cornerRadius) + 1; }

// Geometry.
int BuildDisc(CVertex_V* out, const CVector2& centre, float radius);
int BuildRing(CVertex_V* out, const CVector2& centre, float innerRadius, float outerRadius);
int BuildRingTextured(CVertex_VT* out, const CVector2& centre, float innerRadius, float outerRadius);
int BuildDashedRing(CVertex_V* out, const CVector2& centre, float innerRadius, float outerRadius, int blocks);
int BuildPie(CVertex_V* out, const CVector2& centre, float radius, float startAngle, float endAngle);
int BuildFillRect(CVertex_V* out, const CRectF& rect);
int BuildRectOutline(CVertex_V* out, const CRectF& rect, float lineWidth);
int BuildRotatedRectOutline(CVertex_V* out, const CRectF& size, const CVector2& centre, float lineWidth, float angle);
int BuildDashedRect(CVertex_V* out, const CRectF& rect, int dashes);
int BuildDashedRotatedRect(CVertex_V* out, const CRectF& rect, const CVector2& pivot, int dashes, float dashWidth, float angle);
// The points of a rounded outline (RoundedRectPointCount of them).
int BuildRoundedRectPoints(CVector2* out, const CRectF& rect, float cornerRadius);
int BuildRotatedRoundedRectPoints(CVector2* out, const CRectF& rect, float cornerRadius, float angle);
int BuildArrow(CVertex_V* out, const CVector2& tip, float size, float angle);
int BuildArrowHead(CVertex_V* out, const CVector2& tip, float size, float angle);

// Drawing.
void DrawDisc(std::vector<CImageD3D*>& scratch, const CVector2& centre, float radius, const CDrawParams& params);
void DrawRing(std::vector<CImageD3D*>& scratch, const CVector2& centre, float innerRadius, float outerRadius,
              const CDrawParams& params);
void DrawRingTextured(std::vector<CImageD3D*>& scratch, const CVector2& centre, float innerRadius, float outerRadius,
                      const CDrawParams& params);
void DrawDashedRing(std::vector<CImageD3D*>& scratch, const CVector2& centre, float innerRadius, float outerRadius, int blocks,
                    const CDrawParams& params);
void DrawPie(std::vector<CImageD3D*>& scratch, const CVector2& centre, float radius, float startAngle, float endAngle,
             const CDrawParams& params);
void FillRect(std::vector<CImageD3D*>& scratch, const CRectF& rect, const CDrawParams& params);
void DrawRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& rect, float lineWidth, const CDrawParams& params);
// Rounded outlines through DrawPolyline: 2 px wide, and 4 px for the form
// rotated about the rectangle's centre; Alpha with the record's colour.
void DrawRoundedRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& rect, float cornerRadius,
                            const CDrawParams& params);
void DrawRotatedRoundedRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& rect, float cornerRadius,
                                   float angle, const CDrawParams& params);
void DrawRotatedRectOutline(std::vector<CImageD3D*>& scratch, const CRectF& size, const CVector2& centre, float lineWidth,
                            float angle, const CDrawParams& params);
void DrawDashedRect(std::vector<CImageD3D*>& scratch, const CRectF& rect, int dashes, const CDrawParams& params);
void DrawDashedRotatedRect(std::vector<CImageD3D*>& scratch, const CRectF& rect, const CVector2& pivot, int dashes,
                           float dashWidth, float angle, const CDrawParams& params);
void DrawArrow(std::vector<CImageD3D*>& scratch, const CVector2& tip, float size, float angle, const CDrawParams& params);
void DrawArrowHead(std::vector<CImageD3D*>& scratch, const CVector2& tip, float size, float angle, const CDrawParams& params);
