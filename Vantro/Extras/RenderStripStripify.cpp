// Building strips from triangle meshes: the one call into the strip builder
// (meshoptimizer), kept apart so the rest of the strip code links without it.

#include <meshoptimizer.h>

#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/Log.h"

// The builder works on 32-bit indices, so the list is widened, stripped and narrowed again. An
// empty list succeeds with an empty strip.
bool StripifyTriangleList(const std::vector<uint16_t>& triangleList, int vertexCount, std::vector<uint16_t>& strip)
{
  strip.clear();
  // Drops a trailing partial triangle: 8 indices become 6.
  size_t count = triangleList.size() / 3 * 3;
  if (count == 0)
    return true;
  std::vector<unsigned int> list(triangleList.begin(), triangleList.begin() + static_cast<std::ptrdiff_t>(count));
  // Sized for the worst case; the returned count says how much of it was filled.
  std::vector<unsigned int> out(meshopt_stripifyBound(count));
  // Restart index 0: pieces are joined by degenerate triangles.
  size_t stripCount = meshopt_stripify(out.data(), list.data(), count, static_cast<size_t>(vertexCount), 0);
  if (stripCount == 0 || stripCount > out.size())
    return false;
  // Narrowing loses nothing, since the strip only repeats indices that came in as 16-bit values.
  strip.assign(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(stripCount));
  return true;
}

namespace
{
// Shared by the three build methods: corners become unique vertices and a triangle list, the list
// becomes a strip, and both are uploaded. A mesh too large for 16-bit indices still gets a strip
// of the triangles that fit.
template <typename TStrip>
void BuildStrip(TStrip& strip, const CVertex_VT* corners, int triangleCount, const float* stPairs)
{
  strip.Release();
  std::vector<typename TStrip::Vertex> vertices;
  std::vector<uint16_t> triangleList;
  CollectMeshVertices(corners, triangleCount, stPairs, vertices, triangleList);
  std::vector<uint16_t> indices;
  bool built = StripifyTriangleList(triangleList, static_cast<int>(vertices.size()), indices);
  // Reported where the strip code has always reported it.
  if (!built)
    FatalAssert("Vantro/Extras/RenderStrip", 91);
  strip.CreateIndices(indices.data(), static_cast<int>(indices.size()));
  strip.CreateVertices(vertices.data(), static_cast<int>(vertices.size()));
}
} // namespace

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::BuildFromMesh(const CVertex_VT* corners, int triangleCount)
{
  BuildStrip(*this, corners, triangleCount, nullptr);
}

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::BuildFromMeshVTT(const CVertex_VT* corners, int triangleCount, const float* stPairs)
{
  BuildStrip(*this, corners, triangleCount, stPairs);
}

template <typename TVertexBuffer, typename TIndexBuffer>
void CRenderStrip<TVertexBuffer, TIndexBuffer>::BuildFromMeshVTCC(const CVertex_VT* corners, int triangleCount)
{
  BuildStrip(*this, corners, triangleCount, nullptr);
}

// The template bodies are visible only in this source file, so callers elsewhere link against
// these instantiations. Another pairing of strip type and build method needs its own line here.
template void CRenderStrip_VT::BuildFromMesh(const CVertex_VT*, int);
template void CRenderStrip_VTT::BuildFromMeshVTT(const CVertex_VT*, int, const float*);
template void CRenderStrip_VTCC::BuildFromMeshVTCC(const CVertex_VT*, int);
