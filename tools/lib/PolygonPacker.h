#pragma once
// The polygon packer behind the texture_packer tool: traces the visible
// parts of pictures into polygons, triangulates them and packs them into one
// sheet, written as a PNG beside a "json-array" data file.
//
// Pass over one PNG: one frame, the whole picture at (1, 1) of a sheet one
// pixel larger on every side. Pass over a folder: one frame per "*.png"
// directly in it, in byte order of the names, each trimmed to its polygons'
// bounding box and packed by the pixels its triangles cover, with one
// transparent pixel around them.

#include <cstdint>
#include <string>
#include <vector>

namespace PolygonPacker
{
// Pixels with alpha above this are visible.
constexpr int kVisibleAlpha = 2;
// Largest sheet side the tool accepts as a limit.
constexpr int kMaxSheetSide = 16384;
// At most this many triangles per picture where merging blobs can keep
// it so: the content pipeline refuses larger meshes.
constexpr int kMaxTriangles = 2048;
// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A pixel corner: pixel (x, y) covers [x, x + 1] x [y, y + 1].
struct CPoint
{
  int32_t m_iX = 0;
  int32_t m_iY = 0;
  bool operator==(const CPoint&) const = default;
};

// 8-bit RGBA rows without padding.
struct CPicture
{
  int m_iWidth = 0;
  int m_iHeight = 0;
  std::vector<uint8_t> m_lPixels;

  void Create(int width, int height); // all transparent black
  uint8_t* Pixel(int x, int y) { return m_lPixels.data() + (static_cast<size_t>(y) * m_iWidth + x) * 4; }
  const uint8_t* Pixel(int x, int y) const { return m_lPixels.data() + (static_cast<size_t>(y) * m_iWidth + x) * 4; }
  bool IsVisible(int x, int y) const { return Pixel(x, y)[3] > kVisibleAlpha; }
};

struct CTriangle
{
  uint32_t m_aIndex[3] = {0, 0, 0};
};

// Triangles of one picture. Every triangle winds clockwise as seen on screen
// (x right, y down): cross(b - a, c - a) > 0. Each hull's triangles share its
// vertices; no vertex belongs to two hulls.
struct CMesh
{
  std::vector<CPoint> m_lVertices;
  std::vector<CTriangle> m_lTriangles;
};

// Half-open box of pixels.
struct CBox
{
  int m_iLeft = 0;
  int m_iTop = 0;
  int m_iRight = 0;
  int m_iBottom = 0;
  int Width() const { return m_iRight - m_iLeft; }
  int Height() const { return m_iBottom - m_iTop; }
  bool IsEmpty() const { return m_iRight <= m_iLeft || m_iBottom <= m_iTop; }
};

// Convex hull in screen-clockwise order (y down), collinear and repeated
// points removed, starting at the lowest x (then lowest y).
std::vector<CPoint> ConvexHull(std::vector<CPoint> points);
// Whether two convex hulls share interior area (touching does not count).
bool HullsOverlap(const std::vector<CPoint>& a, const std::vector<CPoint>& b);

// The hulls of the picture's 8-connected blobs of visible pixels, in the
// order their first pixel appears row by row. Blobs whose hulls overlap are
// merged into one hull, so that no two hulls cover the same area. While the
// fans would hold more than kMaxTriangles, hulls whose boxes lie within 1,
// 2, 4, ... pixels of each other are merged too.
std::vector<std::vector<CPoint>> TraceHulls(const CPicture& picture);
// Each hull as a fan from its first corner.
CMesh Triangulate(const std::vector<std::vector<CPoint>>& hulls);
// The box around every hull corner; empty without hulls.
CBox HullsBox(const std::vector<std::vector<CPoint>>& hulls);

// One region of visible pixels: its outer loop and its holes, corners on
// pixel corners, the region on the right walking each loop (outer loops
// clockwise on screen, holes counter-clockwise).
struct COutline
{
  std::vector<CPoint> m_lOuter;
  std::vector<std::vector<CPoint>> m_lHoles;
};

// The concave outlines of the picture's visible pixels, with holes. Pixels
// meeting only at a corner are joined by one transparent pixel. Every
// visible pixel lies wholly inside its outline; simplifying only lets an
// outline take in transparent pixels next to its visible ones (one pixel of
// padding, each given to one outline), so outlines never overlap. False
// when the outlines could not be traced.
bool TraceOutlines(const CPicture& picture, std::vector<COutline>& outlines, bool simplify = true);
// Ear clipping of each outline with its holes bridged in; triangles wind as
// in CMesh and share the outline's corners. False when one would not cut.
bool TriangulateOutlines(const std::vector<COutline>& outlines, CMesh& mesh);
// The picture's mesh: its triangulated outlines, or where they would need
// more than kMaxTriangles triangles (or could not be cut) the fanned hulls
// of TraceHulls.
CMesh TraceMesh(const CPicture& picture);
// One byte per pixel, row by row: 1 where a triangle covers part of the
// pixel's area.
std::vector<uint8_t> CoveredPixels(const CMesh& mesh, int width, int height);

// A shape to place: one byte per cell, row by row, nonzero where taken.
struct CShape
{
  int m_iWidth = 0;
  int m_iHeight = 0;
  std::vector<uint8_t> m_lCells;
};

// Places the shapes (the place is where each shape's cell (0, 0) goes) in
// the smallest sheet found within the limits, each taken cell with a ring of
// one transparent pixel that no other shape's cells or ring overlap and that
// stays inside the sheet. A shape may sit in the gaps of another. Shapes
// without taken cells get (0, 0) and no room. False when they do not fit.
bool PackShapes(const std::vector<CShape>& shapes, int maxWidth, int maxHeight, std::vector<CPoint>& places, int& sheetWidth,
                int& sheetHeight);
// PackShapes for whole boxes of the given sizes (the place is the box's own
// top-left corner, padding excluded).
bool PackBoxes(const std::vector<CPoint>& sizes, int maxWidth, int maxHeight, std::vector<CPoint>& places, int& sheetWidth,
               int& sheetHeight);

// Any PNG as 8-bit RGBA; false with the reason.
bool ReadPng(const std::string& path, CPicture& picture, std::string& error);
// The same from bytes in memory, refusing pictures with a side above maxSide.
bool ReadPngBytes(const uint8_t* data, size_t size, CPicture& picture, std::string& error, int maxSide = kMaxSheetSide);
bool WritePng(const std::string& path, const CPicture& picture, std::string& error);

struct COptions
{
  std::string m_sFormat;
  std::string m_sData;
  std::string m_sInput;
  std::string m_sAlgorithm = "Polygon";
  std::string m_sPackMode = "Best";
  std::string m_sTrimMode = "Polygon";
  int m_iMaxWidth = kMaxSheetSide;
  int m_iMaxHeight = kMaxSheetSide;
};

// The argument vector (argv[0] is the program). kExitOk, or kExitUsage with
// a one-line reason.
int ParseArguments(int argc, const char* const* argv, COptions& options, std::string& error);
// The pass the input asks for: the sheet PNG, then the data file. False
// with a one-line reason.
bool Run(const COptions& options, std::string& error);
// The sheet written beside the data file: its name with ".png".
std::string SheetPathFor(const std::string& dataPath);
} // namespace PolygonPacker
