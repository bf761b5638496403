#pragma once
// Images drawn as textured quads: rectangles, centred, scaled, mirrored,
// rotated, on a pivot, sprite-sheet cells, along a segment, and the slice
// layouts of the user interface. Each quad is one draw through the vertex
// ring; the image is texture slot 0 of the parameter record.
//
// The Build* functions only write vertices into the batch's cursor, so they
// work on any buffer; the Draw* functions reserve ring memory and flush.

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/VertexBatch.h"

class CImageD3D;

// What the geometry needs of an image: its pixel size and texture size.
struct CImageExtent
{
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  int32_t m_iTextureWidth = 0;
  int32_t m_iTextureHeight = 0;
};

CImageExtent ImageExtentOf(const CImageD3D& image);
// Without a texture size no texture coordinate can be made.
bool IsDrawableExtent(const CImageExtent& extent);

// Four CVertex_VT each (CVertex_VTT for the dual rectangle), strip order.
void BuildImageRect(CVertexBatch& batch, const CImageExtent& image, const CRectF& destination, const CRectF& source);
void BuildImageRectDualUV(CVertexBatch& batch, const CImageExtent& image, const CRectF& destination, const CRectF& source,
                          const CRectF& second);
void BuildImage(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, const CVector2& scale, float angle);
// False for an image of width 0 (no aspect); nothing is written.
bool BuildImageScaled(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, float width, float angle);
// The image grown by its margin on each side, texture coordinates beyond
// its edges, turned by the angle about the centre.
void BuildImageWithMargin(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, const CVector2& scale,
                          float angle = 0.0f);
void BuildImagePivotBottom(CVertexBatch& batch, const CImageExtent& image, const CVector2& pivot, const CVector2& scale,
                           float angle);
// False for a grid without cells; nothing is written.
bool BuildImageCell(CVertexBatch& batch, const CImageExtent& image, const CVector2& centre, const CVector2& scale, int frame,
                    int columns, int rows);
// False for a segment of length 0 (no direction); nothing is written.
bool BuildImageLine(CVertexBatch& batch, const CImageExtent& image, const CVector2& a, const CVector2& b, float width);

// One tile of a slice layout: where it lands and which pixels it shows.
struct CSliceTile
{
  CRectF m_Destination;
  CRectF m_Source;
};
using SliceTileFn = void (*)(void* context, const CSliceTile& tile);

// The rectangle a panel fills with its colour: inset by the border on
// screen. False when that border is not positive: the edges could never be
// tiled.
bool NineSliceCentre(const CRectF& rect, float scale, int imageWidth, CRectF& centre);
// The tiles of a panel in drawing order: top and bottom edges, left and
// right edges, corners. False as for NineSliceCentre.
bool PlanNineSlice(const CRectF& rect, float scale, int imageWidth, SliceTileFn tileFn, void* context);
// The tiles of a bar: middle tiles, the last one, the left and right caps;
// a single tile of the whole image when the bar is shorter than its caps.
// False when the bar has no positive height.
bool PlanThreeSliceBar(const CRectF& rect, int imageWidth, int imageHeight, SliceTileFn tileFn, void* context);

void DrawImageRect(std::vector<CImageD3D*>& scratchImages, const CRectF& destination, const CRectF& source,
                   const CDrawParams& params);
void DrawImageRectDualUV(std::vector<CImageD3D*>& scratchImages, const CRectF& destination, const CRectF& source,
                         const CRectF& second, const CDrawParams& params);
void DrawImage(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, const CDrawParams& params, const CVector2& scale,
               float angle);
void DrawImageFitWidth(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, float width, const CDrawParams& params);
void DrawImageScaled(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, float width, float angle,
                     const CDrawParams& params);
void DrawImageWithMargin(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, const CDrawParams& params,
                         const CVector2& scale, float angle = 0.0f);
void DrawImagePivotBottom(std::vector<CImageD3D*>& scratchImages, const CVector2& pivot, const CVector2& scale, float angle,
                          const CDrawParams& params);
void DrawImageCell(std::vector<CImageD3D*>& scratchImages, const CVector2& centre, const CDrawParams& params,
                   const CVector2& scale, int frame, int columns, int rows);
void DrawImageLine(std::vector<CImageD3D*>& scratchImages, const CVector2& a, const CVector2& b, float width,
                   const CDrawParams& params);
void DrawNineSlice(std::vector<CImageD3D*>& scratchImages, const CRectF& rect, float scale, const CDrawParams& params,
                   Color32 fillColour);
void DrawThreeSliceBar(std::vector<CImageD3D*>& scratchImages, const CRectF& rect, const CDrawParams& params);
