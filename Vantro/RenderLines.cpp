/*
 * Turns points into the vertices of lines and bands and sends them to be drawn. A Draw* function
 * reserves room for an exact number of vertices, lets the matching Build* function write into that
 * memory, then flushes the batch with the caller's parameters. Polylines share one path: NormalAt
 * finds a normal for each point, BandPair places two vertices across the line there, and the band
 * builders write those pairs in strip order. The reserved and the built counts are worked out in
 * separate places, so a change to one must be made in the other.
 */
#include "Vantro/RenderLines.h"

#include <algorithm>
#include <cmath>

#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
// Where the too-short polyline checks report from; tools match these positions.
constexpr const char* kAssertSource = "Vantro/RenderHelpers";
constexpr int kAssertPolyline = 491;
constexpr int kAssertPolylineInt = 518;
constexpr int kAssertPolylineOneSided = 545;
constexpr int kAssertPolylineTextured = 627;
constexpr int kAssertPolylineTexturedRange = 717;

// 1/23, because 24 points have 23 gaps between them; it has to change together with
// kColoredPolylinePoints.
constexpr float kColoredPolylineVStep = 0.04347826f;

// Lets the templates below take float and integer points alike; the arithmetic is done in float
// for both.
template <typename TPoint>
CVector2 ToVector(const TPoint& point)
{
  return {static_cast<float>(point.x), static_cast<float>(point.y)};
}

// A chord of no length gives a zero normal, so its vertices collapse onto the
// point instead of becoming NaN.
CVector2 UnitNormal(float dx, float dy)
{
  float length = std::sqrt(dx * dx + dy * dy);
  // Written as a negated test so that a NaN length also leaves here instead of reaching the
  // divisions.
  if (!(length > 0.0f))
    return {};
  return {dy / length, -dx / length};
}

// The chord runs from the point before to the point after, both held inside the array, so an end
// point uses its one segment. For (0,0), (10,0), (10,10) the middle chord is (10,10) and its
// normal about (0.71, -0.71). A single point is its own neighbour on both sides and gets the zero
// normal.
template <typename TPoint>
CVector2 NormalAt(const TPoint* points, int count, int i)
{
  int before = i > 0 ? i - 1 : 0;
  int after = i < count - 1 ? i + 1 : count - 1;
  CVector2 a = ToVector(points[before]);
  CVector2 b = ToVector(points[after]);
  return UnitNormal(b.x - a.x, b.y - a.y);
}

// The pair of point i: p - N*below, then p + N*above.
template <typename TPoint>
void BandPair(const TPoint* points, int count, int i, float below, float above, CVector2& first, CVector2& second)
{
  CVector2 p = ToVector(points[i]);
  CVector2 n = NormalAt(points, count, i);
  first = {p.x - n.x * below, p.y - n.y * below};
  second = {p.x + n.x * above, p.y + n.y * above};
}

// below and above are the distances from the line to the two edges, so their sum is the width of
// the band. out must hold 2 * count vertices; the pairs alternate sides, which is what makes them
// a strip.
template <typename TPoint>
int BuildBand(CVertex_V* out, const TPoint* points, int count, float below, float above)
{
  for (int i = 0; i < count; ++i)
  {
    CVector2 first, second;
    BandPair(points, count, i, below, above, first, second);
    out[2 * i] = {first.x, first.y, 0.0f};
    out[2 * i + 1] = {second.x, second.y, 0.0f};
  }
  return 2 * count;
}

// Writes the pairs of a textured band with u = 0 / 1 and the given v per point.
template <typename FV>
int BuildTexturedBand(CVertex_VT* out, const CVector2* points, int count, float halfWidth, FV vOf)
{
  for (int i = 0; i < count; ++i)
  {
    CVector2 first, second;
    BandPair(points, count, i, halfWidth, halfWidth, first, second);
    // Called once per point in rising order. BuildPolylineTexturedRange keeps a running distance
    // inside vOf and depends on this.
    float v = vOf(i);
    out[2 * i] = {first.x, first.y, 0.0f, 0.0f, v};
    out[2 * i + 1] = {second.x, second.y, 0.0f, 1.0f, v};
  }
  return 2 * count;
}

// Takes a number of vertices and converts it to bytes. The cast is unchecked, so TVertex has to be
// the structure that format stands for.
template <typename TVertex>
TVertex* Reserve(int vertices, VertexFormat format)
{
  return static_cast<TVertex*>(AllocVertices(vertices * static_cast<int>(sizeof(TVertex)), format));
}

// The V and VT formats have flush functions of their own; any other format goes through the
// general one. count is in vertices and must not exceed what was reserved.
void Flush(VertexFormat format, std::vector<CImageD3D*>& scratchImages, void* vertices, int count, const CDrawParams& params)
{
  CVertexBatch batch(scratchImages, vertices, count);
  if (format == VertexFormat_V)
    FlushVertices_V(batch, params);
  else if (format == VertexFormat_VT)
    FlushVertices_VT(batch, params);
  else
    FlushVertices(format, batch, params);
}

// A band needs a direction, hence two points. The polyline functions ask this before reserving, so
// a line that is too short is reported and takes no vertex memory.
bool EnoughPoints(int count, int assertLine)
{
  if (count >= 2)
    return true;
  ReportAssert(kAssertSource, assertLine);
  return false;
}

// Expects count to have passed EnoughPoints already.
template <typename TPoint>
void DrawBand(std::vector<CImageD3D*>& scratchImages, const TPoint* points, int count, float below, float above,
              const CDrawParams& params)
{
  CVertex_V* vertices = Reserve<CVertex_V>(2 * count, VertexFormat_V);
  BuildBand(vertices, points, count, below, above);
  Flush(VertexFormat_V, scratchImages, vertices, 2 * count, params);
}
} // namespace

CVector2 PolylineNormal(const CVector2* points, int count, int i) { return NormalAt(points, count, i); }

// Both the reservation in DrawDashedLine and the loop in BuildDashedLine get their count here, so
// they agree. A negative request becomes 0 and draws nothing.
int DashedLineDashCount(int dashes) { return std::clamp(dashes, 0, kMaxDashes); }

// From (0,0) to (10,0) with width 4 the normal is (0,-1), which gives (0,2), (0,-2), (10,2),
// (10,-2). With equal end points the normal is zero and all four vertices fall on that point.
int BuildThickLine(CVertex_V* out, const CVector2& a, const CVector2& b, float width)
{
  CVector2 n = UnitNormal(b.x - a.x, b.y - a.y);
  float h = width * 0.5f;
  out[0] = {a.x - n.x * h, a.y - n.y * h, 0.0f};
  out[1] = {a.x + n.x * h, a.y + n.y * h, 0.0f};
  out[2] = {b.x - n.x * h, b.y - n.y * h, 0.0f};
  out[3] = {b.x + n.x * h, b.y + n.y * h, 0.0f};
  return 4;
}

int BuildDashedLine(CVertex_V* out, const CVector2& a, const CVector2& b, int dashes, float width)
{
  int n = DashedLineDashCount(dashes);
  if (n == 0)
    return 0;
  float dx = b.x - a.x;
  float dy = b.y - a.y;
  float length = std::sqrt(dx * dx + dy * dy);
  // With no length the direction is zero too, so each dash shrinks onto a instead of turning into
  // NaN.
  CVector2 dir = length > 0.0f ? CVector2{dx / length, dy / length} : CVector2{};
  float h = width * 0.5f;
  CVector2 offset = {dir.y * h, -dir.x * h};
  float nf = static_cast<float>(n);
  // A dash fills the first half of each step. Two dashes over a length of 100 give a step of 62.5
  // and dashes at 0 to 31.25 and 62.5 to 93.75: the line starts with a dash on a, and its last
  // dash ends slightly before b.
  float step = (nf + 0.5f) * length / (nf * nf);
  CVertex_V* v = out;
  for (int k = 0; k < n; ++k)
  {
    float from = static_cast<float>(k) * step;
    float to = (static_cast<float>(k) + 0.5f) * step;
    CVector2 s = {a.x + dir.x * from, a.y + dir.y * from};
    CVector2 e = {a.x + dir.x * to, a.y + dir.y * to};
    // First and last doubled: consecutive dashes join through degenerate triangles.
    *v++ = {s.x - offset.x, s.y - offset.y, 0.0f};
    *v++ = {s.x - offset.x, s.y - offset.y, 0.0f};
    *v++ = {e.x - offset.x, e.y - offset.y, 0.0f};
    *v++ = {s.x + offset.x, s.y + offset.y, 0.0f};
    *v++ = {e.x + offset.x, e.y + offset.y, 0.0f};
    *v++ = {e.x + offset.x, e.y + offset.y, 0.0f};
  }
  return 6 * n;
}

int BuildPolyline(CVertex_V* out, const CVector2* points, int count, float width)
{
  return BuildBand(out, points, count, width * 0.5f, width * 0.5f);
}

int BuildPolylineInt(CVertex_V* out, const CIntPoint* points, int count, float width)
{
  return BuildBand(out, points, count, width * 0.5f, width * 0.5f);
}

// The whole width lies on the side away from the normal and the second vertex of each pair is the
// point itself. A line running towards +x therefore gets its band on the +y side.
int BuildPolylineOneSided(CVertex_V* out, const CVector2* points, int count, float width)
{
  return BuildBand(out, points, count, width, 0.0f);
}

// v follows the index of the point, not the distance: five points get 0, 0.25, 0.5, 0.75 and 1
// however they are spaced. count must be at least 2, since a single point would divide 0 by 0.
int BuildPolylineTextured(CVertex_VT* out, const CVector2* points, int count, float width)
{
  float last = static_cast<float>(count - 1);
  return BuildTexturedBand(out, points, count, width * 0.5f, [last](int i) { return static_cast<float>(i) / last; });
}

// v follows the distance along the line, so the texture keeps its scale on uneven points. With
// points 30 and then 40 pixels apart, vPerPixel 0.01 and vStart 0.5, v is 0.5, 0.8 and 1.2.
int BuildPolylineTexturedRange(CVertex_VT* out, const CVector2* points, int count, float width, float vPerPixel, float vStart)
{
  float travelled = 0.0f;
  return BuildTexturedBand(out, points, count, width * 0.5f, [&](int i) {
    if (i > 0)
    {
      float dx = points[i].x - points[i - 1].x;
      float dy = points[i].y - points[i - 1].y;
      travelled += std::sqrt(dx * dx + dy * dy);
    }
    return vStart + travelled * vPerPixel;
  });
}

// No count is passed: points and colours must each hold kColoredPolylinePoints entries. Both
// vertices of a pair take the colour of their point.
int BuildPolylineColored24(CVertex_VTC* out, const CVector2* points, const Color32* colours, float width)
{
  const int count = kColoredPolylinePoints;
  float h = width * 0.5f;
  for (int i = 0; i < count; ++i)
  {
    CVector2 first, second;
    BandPair(points, count, i, h, h, first, second);
    // The last v is set outright, so the rounded step cannot leave it just off 1.
    float v = i == count - 1 ? 1.0f : static_cast<float>(i) * kColoredPolylineVStep;
    out[2 * i] = {first.x, first.y, 0.0f, colours[i], 0.0f, v};
    out[2 * i + 1] = {second.x, second.y, 0.0f, colours[i], 1.0f, v};
  }
  return 2 * count;
}

// The inner points sit at 4/9 and 5/9 of imageV, so the two outer segments show 4/9 of the image
// each and the middle one only 1/9. For imageV 0.75 the values are 0, 0.333, 0.417 and 0.75.
int BuildImageStrip4(CVertex_VT* out, const CVector2* points, float imageV)
{
  float q = imageV * 0.333333f;
  const float v[4] = {0.0f, q * (4.0f / 3.0f), q * 1.6666667f, imageV};
  return BuildTexturedBand(out, points, 4, kImageStripHalfWidth, [&v](int i) { return v[i]; });
}

// Normals use the count after the cut, so the last point kept is treated as an end. A single point
// has no normal and is copied unchanged into both lists, which must have room for the cut count.
int BuildParallelPolylinePoints(const CVector2* points, int count, CVector2* first, CVector2* second)
{
  count = std::clamp(count, 0, kParallelPolylineMaxPoints);
  for (int i = 0; i < count; ++i)
  {
    CVector2 n = count >= 2 ? NormalAt(points, count, i) : CVector2{};
    first[i] = {points[i].x - n.x * kParallelPolylineOffset, points[i].y - n.y * kParallelPolylineOffset};
    second[i] = {points[i].x + n.x * kParallelPolylineOffset, points[i].y + n.y * kParallelPolylineOffset};
  }
  return count;
}

void DrawTriangleStrip(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, const CDrawParams& params)
{
  if (count <= 0)
    return;
  CVertex_V* vertices = Reserve<CVertex_V>(count, VertexFormat_V);
  for (int i = 0; i < count; ++i)
    vertices[i] = {points[i].x, points[i].y, 0.0f};
  Flush(VertexFormat_V, scratchImages, vertices, count, params);
}

void DrawThickLine(std::vector<CImageD3D*>& scratchImages, const CVector2& a, const CVector2& b, float width,
                   const CDrawParams& params)
{
  CVertex_V* vertices = Reserve<CVertex_V>(4, VertexFormat_V);
  BuildThickLine(vertices, a, b, width);
  Flush(VertexFormat_V, scratchImages, vertices, 4, params);
}

void DrawDashedLine(std::vector<CImageD3D*>& scratchImages, const CVector2& a, const CVector2& b, int dashes, float width,
                    const CDrawParams& params)
{
  int n = DashedLineDashCount(dashes);
  if (n == 0)
    return;
  CVertex_V* vertices = Reserve<CVertex_V>(6 * n, VertexFormat_V);
  BuildDashedLine(vertices, a, b, n, width);
  Flush(VertexFormat_V, scratchImages, vertices, 6 * n, params);
}

void DrawPolyline(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                  const CDrawParams& params)
{
  if (EnoughPoints(count, kAssertPolyline))
    DrawBand(scratchImages, points, count, width * 0.5f, width * 0.5f, params);
}

void DrawPolylineInt(std::vector<CImageD3D*>& scratchImages, const CIntPoint* points, int count, float width,
                     const CDrawParams& params)
{
  if (EnoughPoints(count, kAssertPolylineInt))
    DrawBand(scratchImages, points, count, width * 0.5f, width * 0.5f, params);
}

void DrawPolylineOneSided(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                          const CDrawParams& params)
{
  if (EnoughPoints(count, kAssertPolylineOneSided))
    DrawBand(scratchImages, points, count, width, 0.0f, params);
}

// Makes two draws, one per list. The count check is left to DrawPolyline, so too few points are
// reported twice and nothing is drawn.
void DrawParallelPolylines(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                           const CDrawParams& params)
{
  CVector2 first[kParallelPolylineMaxPoints];
  CVector2 second[kParallelPolylineMaxPoints];
  count = BuildParallelPolylinePoints(points, count, first, second);
  DrawPolyline(scratchImages, first, count, width, params);
  DrawPolyline(scratchImages, second, count, width, params);
}

void DrawPolylineTextured(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                          const CDrawParams& params)
{
  if (!EnoughPoints(count, kAssertPolylineTextured))
    return;
  CVertex_VT* vertices = Reserve<CVertex_VT>(2 * count, VertexFormat_VT);
  BuildPolylineTextured(vertices, points, count, width);
  Flush(VertexFormat_VT, scratchImages, vertices, 2 * count, params);
}

void DrawPolylineTexturedRange(std::vector<CImageD3D*>& scratchImages, const CVector2* points, int count, float width,
                               float vPerPixel, float vStart, const CDrawParams& params)
{
  if (!EnoughPoints(count, kAssertPolylineTexturedRange))
    return;
  CVertex_VT* vertices = Reserve<CVertex_VT>(2 * count, VertexFormat_VT);
  BuildPolylineTexturedRange(vertices, points, count, width, vPerPixel, vStart);
  Flush(VertexFormat_VT, scratchImages, vertices, 2 * count, params);
}

void DrawPolylineColored24(std::vector<CImageD3D*>& scratchImages, const CVector2* points, const Color32* colours, float width,
                           const CDrawParams& params)
{
  const int count = 2 * kColoredPolylinePoints;
  CVertex_VTC* vertices = Reserve<CVertex_VTC>(count, VertexFormat_VTC);
  BuildPolylineColored24(vertices, points, colours, width);
  Flush(VertexFormat_VTC, scratchImages, vertices, count, params);
}

void DrawImageStrip4(std::vector<CImageD3D*>& scratchImages, const CVector2* points, const CDrawParams& params)
{
  // Without an image (or its texture size) the strip maps the whole texture height.
  const CImageD3D* image = params.m_apTextures[0];
  // The image may fill only part of its texture: 48 rows in a texture of 64 give 0.75, which keeps
  // the strip off the rows below the image.
  float imageV = 1.0f;
  if (image && image->m_iTextureHeight > 0)
    imageV = static_cast<float>(image->m_iHeight) / static_cast<float>(image->m_iTextureHeight);
  CVertex_VT* vertices = Reserve<CVertex_VT>(8, VertexFormat_VT);
  BuildImageStrip4(vertices, points, imageV);
  Flush(VertexFormat_VT, scratchImages, vertices, 8, params);
}
