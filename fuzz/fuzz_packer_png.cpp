// Reads arbitrary bytes as a picture for the packer tool and traces it:
// every hull lies inside the picture and every triangle index inside the
// mesh's vertices; the outline mesh touches every visible pixel.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lib/PolygonPacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  using namespace PolygonPacker;
  CPicture picture;
  std::string error;
  // Small pictures only: a large one costs time, not coverage.
  if (!ReadPngBytes(data, size, picture, error, 256))
  {
    if (error.empty())
      abort();
    return 0;
  }
  std::vector<std::vector<CPoint>> hulls = TraceHulls(picture);
  for (const std::vector<CPoint>& hull : hulls)
  {
    for (const CPoint& p : hull)
    {
      if (p.m_iX < 0 || p.m_iY < 0 || p.m_iX > picture.m_iWidth || p.m_iY > picture.m_iHeight)
        abort();
    }
  }
  CMesh mesh = Triangulate(hulls);
  for (const CTriangle& triangle : mesh.m_lTriangles)
  {
    for (uint32_t index : triangle.m_aIndex)
    {
      if (index >= mesh.m_lVertices.size())
        abort();
    }
  }
  const CMesh outlines = TraceMesh(picture);
  for (const CPoint& p : outlines.m_lVertices)
  {
    if (p.m_iX < 0 || p.m_iY < 0 || p.m_iX > picture.m_iWidth || p.m_iY > picture.m_iHeight)
      abort();
  }
  for (const CTriangle& triangle : outlines.m_lTriangles)
  {
    for (uint32_t index : triangle.m_aIndex)
    {
      if (index >= outlines.m_lVertices.size())
        abort();
    }
  }
  const std::vector<uint8_t> covered = CoveredPixels(outlines, picture.m_iWidth, picture.m_iHeight);
  for (int y = 0; y < picture.m_iHeight; ++y)
  {
    for (int x = 0; x < picture.m_iWidth; ++x)
    {
      if (picture.IsVisible(x, y) && !covered[static_cast<size_t>(y) * picture.m_iWidth + x])
        abort();
    }
  }
  return 0;
}
