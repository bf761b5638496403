// Reads arbitrary text as the polygon packer's JSON: as a first pass (one
// mesh, cut into pieces) and as a second pass (frames moved by their piece
// offsets). Whatever is accepted names only existing vertices, and the
// strip builder takes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <rapidjson/document.h>

#include "Vantro/Extras/PackedImage/Image_PolygonPacked.h"
#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/JsonNode.h"

namespace
{
void CheckStrip(const std::vector<CVertex_VT>& vertices, const std::vector<uint16_t>& triangles)
{
  if (vertices.size() > static_cast<size_t>(kStripMaxVertices))
    return;
  for (uint16_t index : triangles)
  {
    if (index >= vertices.size())
      abort();
  }
  std::vector<uint16_t> strip;
  if (!StripifyTriangleList(triangles, static_cast<int>(vertices.size()), strip))
    abort();
  for (uint16_t index : strip)
  {
    if (index >= vertices.size())
      abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  rapidjson::Document document;
  if (!JsonParseText(document, reinterpret_cast<const char*>(data), size))
    return 0;

  std::vector<CVertex_VT> vertices;
  std::vector<uint16_t> triangles;
  if (ReadPackerMesh(document, 64, 32, vertices, triangles, "pass1.json"))
  {
    CheckStrip(vertices, triangles);
    if (triangles.size() / 3 <= static_cast<size_t>(kPackerMaxTriangles))
    {
      // Pieces are numbered in the order they start.
      const std::vector<int> pieces = FindTrianglePieces(triangles);
      int next = 0;
      for (int piece : pieces)
      {
        if (piece < 0 || piece > next)
          abort();
        if (piece == next)
          ++next;
      }
      for (const CVertex_VT& vertex : vertices)
      {
        RoundCornerCoordinate(vertex.x);
        RoundCornerCoordinate(vertex.y);
      }
    }
  }

  const std::vector<CPieceOffset> offsets = {{0, 0}, {-3, 7}, {100000, -100000}, {1, 1}};
  if (ReadPackerFrames(document, offsets, 16, 16, vertices, triangles, "pass2.json"))
    CheckStrip(vertices, triangles);

  // Each frame on its own, appended to one list.
  vertices.clear();
  triangles.clear();
  const rapidjson::Value& top = document;
  if (top.IsObject())
  {
    auto frames = top.FindMember("frames");
    if (frames != top.MemberEnd() && frames->value.IsArray())
    {
      for (rapidjson::SizeType i = 0; i < frames->value.Size() && i < 64; ++i)
        ReadTexturePackerFrame(frames->value[i], vertices, triangles, 1 + static_cast<int>(i), 7);
    }
  }
  return 0;
}
