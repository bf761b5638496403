#pragma once
// Extruded art (124 "gfx_extrude"): gfx art given relief. Every vertex of
// the art's tile meshes carries a height from 0 to 1 in its z, baked once
// from a height field: a distance field of the art's own shape (or measured
// outward from an "extrude_map"), with the level's edges and the height
// maps of the same draw layer painted over it. Drawn, a vertex of height 1
// lies at the depth of parallax + "extrude", one of height 0 at the depth of
// the parallax, so rocks bulge as the camera moves.
//
// The mesh is a VT strip group (resource kind 13) named art image +
// "+extrude_<object key>" and cached as "processed/" + name + ".tvt"
// (version 6, strip records of kind 6) beside its fingerprint.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_ObjectGfx.h"

constexpr int32_t ObjectKind_GfxExtrude = 124;
// Start of the CRC-32 over the height maps that makes the mesh hash.
constexpr uint32_t kExtrudeHashStart = 0x6AFF40B7u;
// Height fields are halved until neither side exceeds this.
constexpr int32_t kExtrudeMaxFieldSide = 8192;
// Distance (pixels at field scale 1) over which the field rises to 255.
constexpr float kExtrudeSpread = 64.0f;
// Art below this draw layer ("mid") takes the edge bands by its parallax.
constexpr int32_t kExtrudeMidLayer = 15;

// The cache bytes of an extruded mesh ("processed/" + mesh name + ".tvt",
// ProcessedMeshPath): version 6, a strip count of
// expectedStrips (one per tile slot of the art) and that many strip records
// of kind 6 whose indices stay inside their vertices, with nothing after
// them. False with the reason otherwise. Every uploaded strip comes from
// bytes that passed this check.
bool CheckExtrudeMeshBytes(const uint8_t* data, int size, int expectedStrips, std::string& reason);

// z = sqrt(v / 255) of a field byte.
float ExtrudeHeightOfFieldValue(int value);

// The field's scale: 1 halved while the scaled width or height exceeds 8192.
float ExtrudeFieldScale(int width, int height);

class CObject_Gfx_Extrude : public CObject_Gfx
{
public:
  CObject_Gfx_Extrude();

  // With "video_extrude_enabled" off, as gfx; otherwise the art through the
  // extruded mesh.
  void Draw(const CDrawContext& context) override;
  // The gfx keys (without old-key renaming), "extrude" after "draworder",
  // "extrude_map" after "gfx", and the transient "rebuild_extrude".
  void Serialize(CSerializer& serializer) override;
  // The gfx creation, then the mesh: found or registered, read from its
  // cache, or built when the cache is missing or stale.
  void Create() override;

  // Bakes the height field and rebuilds and saves the mesh. Nothing without
  // a loaded art image.
  void BuildExtrusion();

  // Art image name + "+extrude_" + the object key.
  std::string GetMeshName() const;
  // (world-map area id << 16) | object id on a world map, else the id.
  int32_t GetObjectKey() const;
  // Bitwise not of the CRC-32 over the height maps of this draw order.
  uint32_t GetMeshHash() const;
  // The art image's dependencies, then the extrude map's source image.
  CResourceDeps GetMeshDeps() const;
  // The cache read into the mesh when its fingerprint is current and its
  // bytes pass CheckExtrudeMeshBytes; otherwise false with no strips.
  bool LoadMeshCache();
  // Header, strips and fingerprint, then "processed extrude: <name>". A cache
  // that cannot be written is reported and removed; the built strips draw on.
  bool SaveMeshCache();

  // The grey level (0 or 1) of the edge band on side 0 top, 1 right,
  // 2 bottom, 3 left.
  float GetEdgeBandGrey(int side) const;

  float m_fExtrude = 0.05f;
  CGfxItem m_ExtrudeMap;
  std::shared_ptr<CRenderStripGroup_VT> m_spMesh;
};

void DescribeGfxExtrude(CObjectDef& def);
