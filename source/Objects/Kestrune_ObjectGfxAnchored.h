#pragma once
// Anchored physics art (122 "gfx_phys_anchored"): up to three layers of
// plant-like art (grass, fronds) that bend where the ball moved while their
// roots stay put. The roots are a mask image painted over the level ("the
// anchor art"); at creation it is baked into a distance map of the whole
// level at a quarter of its size, kept as a ".sim" beside its ".fp". Each
// layer becomes an "_anchored" mesh whose second coordinate pair addresses
// that map and the level's motion field, which the vertex shader reads to
// push every vertex by the field, the farther from its root the more.

#include <cstdint>
#include <memory>
#include <vector>

#include "Kestrune_GfxItem.h"
#include "Kestrune_ResourceWrappers.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Extras/ResourceImage.h"

class CImageBase;
class CImageD3D;
class CImage_Tiled;
class CObjectDef;
struct CKestrune_RenderResources;

constexpr int32_t ObjectKind_GfxPhysAnchored = 122;
constexpr int kAnchoredLayerCount = 3;
// Scene draw layers of the three art layers: behind the ball, just after
// it, and the layer after that.
constexpr int32_t kAnchoredDrawLayers[kAnchoredLayerCount] = {5, 13, 14};
// Quiet, processed copy only, never compressed: a stale or missing ".sim"
// leaves the image empty and the object bakes it.
constexpr uint32_t kDistanceMapLoadFlags = 0x43000000u;
// Search wedge of the bake: radius in map pixels and the hits it wants.
constexpr int kDistanceMapRadius = 24;
constexpr int kDistanceMapHits = 4;
// Anchor pixels have alpha above this.
constexpr int kAnchorAlphaThreshold = 31;
// Weld distance of the layer meshes (image pixels).
constexpr float kAnchoredWeldDistance = 40.0f;
// With the outside packer off every tile is one quad, whose corners alone
// could not bend: edges are cut to this length so the field reaches inside.
constexpr float kAnchoredEdgeLength = 32.0f;

// The constant block "Custom" of data/shaders/wavey_anchored_vs.fx: its
// float4 Anchored holds these three.
struct CWaveyAnchoredConstants
{
  float m_fTime; // seconds of the game clock, wrapping every 7200 frames
  float m_fA;    // sway in level pixels
  float m_fB;    // sway cycles per second
};
static_assert(sizeof(CWaveyAnchoredConstants) == 12, "wavey_anchored_vs: Anchored.xyz");

// The block "Custom" shared by wavey_anchored_caustics_vs.fx and
// wavey_anchored_caustics_ps.fx: float4 C0, C1, C2 of which these ten.
struct CWaveyAnchoredCausticsConstants
{
  float m_fTime, m_fA, m_fB;         // C0.xyz
  float m_fOffsetX;                  // C0.w
  float m_fOffsetY;                  // C1.x
  float m_fScale;                    // C1.y
  float m_fStrength;                 // C1.z
  float m_fDarkenRed;                // C1.w: (1 - darken red) x darken
  float m_fDarkenGreen, m_fDarkenBlue; // C2.xy
};
static_assert(sizeof(CWaveyAnchoredCausticsConstants) == 40, "wavey_anchored_caustics: C0.xyzw C1.xyzw C2.xy");

// One offset of the bake's search wedge and the blue value it gives.
struct CDistanceKernelEntry
{
  int8_t m_iDx;
  int8_t m_iDy;
  uint8_t m_uValue; // round(length x 10.625)
  float m_fLength;
};
// Every (dx, dy) with 0 <= dy <= 24, -24 <= dx <= 23, |dx| <= dy and
// dx^2 + dy^2 < 576, sorted by value.
const std::vector<CDistanceKernelEntry>& GetDistanceKernel();
// The distance map of the read-back anchor rendering (BGRA): per pixel
// blue the value of the nearest of the first four anchor pixels in its
// wedge (255 with fewer than four), red and green the unit direction
// toward them mapped to 0..255, alpha 255. Out becomes a BGRA image of the
// source's size.
void EncodeDistanceMap(const CImageBase& source, CImageBase& out);
// Whether a loaded map can be used for a level whose map is width x height:
// created, BGRA, of that size, with its pixels or its texture.
bool IsUsableDistanceMap(const CImageBase& map, int width, int height);
// The ".sim" path of a distance map resource name (as its resource reads it).
std::string DistanceMapCachePath(const std::string& mapName);

class CObject_Gfx_Phys_Anchored : public CObject
{
public:
  CObject_Gfx_Phys_Anchored() { m_iKind = ObjectKind_GfxPhysAnchored; }

  // Only the view filter: the art spans the level, no culling by position.
  bool IsVisible(const CDrawContext& context) override;
  // The layer of the draw layer being drawn (13: 1, 14: 2, else 0).
  void Draw(const CDrawContext& context) override;
  // Base keys, then "gfx_0", "light_map_0", "gfx_1", "light_map_1",
  // "gfx_2", "light_map_2", "gfx_anchor" (never loaded with the level).
  void Serialize(CSerializer& serializer) override;
  // The distance map found, loaded or baked; the mesh of every layer with
  // art; one scene entry per such layer.
  void Create() override;
  char* GetEditLabel(char (&buffer)[256]) const override;

  bool IsLayerLoaded(int layer) const;
  // Bakes the anchor art into the distance map and writes its cache; false
  // (nothing written) when the level is too small or nothing could be drawn.
  bool BakeDistanceMap();
  // The layer's mesh: one VTT strip per tile, the second pair the level
  // place of each corner over the level's bounds.
  void BuildLayerMesh(int layer, CRenderStripGroup_VTT& mesh) const;
  // The caustics variant: a lit layer in a level with a caustics object,
  // "video_caustics_enabled" on and no stroke. False (nothing drawn) otherwise.
  bool DrawLit(const CDrawContext& context, const CKestrune_RenderResources& resources, int layer, Color32 colour,
               CImageD3D* field);
  // The hash of a layer mesh's dependencies with the level's bounds mixed in.
  uint32_t MeshBoundsHash(uint32_t hash) const;
  // The quarter-size map of the level's bounds (0 when they are smaller).
  int DistanceMapWidth() const;
  int DistanceMapHeight() const;

  CGfxItem m_aLayers[kAnchoredLayerCount];
  std::shared_ptr<CRenderStripGroup_VTT> m_aspMeshes[kAnchoredLayerCount];
  CGfxItem m_Anchor;
  std::shared_ptr<CImageRef> m_spDistanceMap;
  // Bakes made by this object's creations (tests read it).
  int32_t m_iBakeCount = 0;
};

void DescribeGfxPhysAnchored(CObjectDef& def);
