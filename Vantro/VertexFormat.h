#pragma once
// The vertex layouts every primitive is drawn with. Coordinates are floats in
// the space of the top world transform; z = 0 is the screen plane. A colour is
// a Color32 the shaders read as a normalised four-component colour.

#include <cstdint>

#include "Vantro/RenderDef.h"

enum VertexFormat : int32_t
{
  VertexFormat_V = 0,
  VertexFormat_VC = 1,
  VertexFormat_VT = 2,
  VertexFormat_VTC = 3,
  VertexFormat_VTT = 4,
  VertexFormat_VTTC = 5,
  VertexFormat_VTCC = 6,
  VertexFormat_Count = 7,
};

struct CVertex_V
{
  float x, y, z;
};

struct CVertex_VC
{
  float x, y, z;
  Color32 colour;
};

struct CVertex_VT
{
  float x, y, z;
  float u, v;
};

struct CVertex_VTC
{
  float x, y, z;
  Color32 colour;
  float u, v;
};

// The second coordinate set (s, t) reaches the pixel program as TEXCOORD1.
struct CVertex_VTT
{
  float x, y, z;
  float u, v;
  float s, t;
};

struct CVertex_VTTC
{
  float x, y, z;
  Color32 colour;
  float u, v;
  float s, t;
};

struct CVertex_VTCC
{
  float x, y, z;
  Color32 colour;
  Color32 colour2;
  float u, v;
};

static_assert(sizeof(CVertex_V) == 12 && sizeof(CVertex_VC) == 16 && sizeof(CVertex_VT) == 20 && sizeof(CVertex_VTC) == 24 &&
                  sizeof(CVertex_VTT) == 28 && sizeof(CVertex_VTTC) == 32 && sizeof(CVertex_VTCC) == 28,
              "vertex layouts are shared with the shaders and the strip files");

// Bytes per vertex of the format; 0 for values outside the table.
int VertexFormatStride(int format);
