#pragma once
// Level art items: a packed image stretched over a rectangle of the world,
// pushed into the distance or towards the viewer by a parallax factor, with
// an optional baked lightmap that tells the caustics pass where light falls.
// Object kinds hold them as properties ("gfx"-style members) and draw them
// from their drawables. Also the art item groups (resource kind 6): one art
// item per row of a mapping table.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/Matrix.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Resource.h"
#include "Vantro/ValueText.h"

class CImagePackedRes;
class CSerializer;
class CKestrune_ResourceHandler;
class CImageD3D;
template <typename TStrip>
class CRenderStripGroup;
class CLevel;
class CGfxMapping;
class CDrawContext;
using CSceneView = CDrawContext;

// Texture formats by stored name.
enum EGfxTextureFormat : int32_t
{
  kGfxTextureCompressed = 0,
  kGfxTextureCompressedAlpha1 = 1,
  kGfxTextureCompressedPremul = 2,
  kGfxTextureUncompressedPremul = 3,
};
extern const char* const kGfxTextureFormatNames[5];

// Render flags of a view that hide parallax art: every item off the plane,
// or only those in front of it.
constexpr uint32_t kRenderFlagNoParallaxArt = 0x8000000u;
constexpr uint32_t kRenderFlagNoNearArt = 0x10000000u;
// The editor's flat edit drawing.
constexpr uint32_t kRenderFlagFlatEdit = 0x800000u;

// The smallest parallax that still has a depth.
constexpr float kMinParallax = -0.99999f;
// Depth of a screen-filling backdrop (parallax -1 with the scale flag).
constexpr float kBackdropDepth = 1000000.0f;

// The developers' "video_stroke" (on at start, not stored): art with a
// stroke colour draws its stroke outline.
inline bool g_bVideoStroke = true;

// z(p) = 1790 / (p + 1) - 1790: 0 on the plane, positive (farther) for
// -1 < p < 0, negative (nearer) for p > 0. Below -0.99999 an assertion and
// -0.99999.
float GfxParallaxDepth(float parallax);

// The image part of an art item; also the element of art item groups.
class CGfxItemBase
{
public:
  // Keys "image", "sub_draworder" (old "subdraworder"), "area",
  // "lightmap_image" (old "LightMap_image") and "lightmap_area" (old
  // "LightMap_area"); an old key wins over the new one.
  void Serialize(CSerializer& serializer);
  // The image load flags of the texture options and the no-cache flag. Blur
  // and downscaling are traded (up to two halvings for two blur steps) and
  // the traded values kept; more than three halvings are cut to three, with
  // a report, so that the count never spills into the next flag bit.
  uint32_t TakeImageLoadFlags(bool noCache);

  std::string m_sImage;
  CFloatRect m_Area{0.0f, 0.0f, 0.0f, 0.0f};
  int8_t m_iSubDrawOrder = 0;
  uint8_t m_uDownscaling = 0; // halvings, 0-3
  uint8_t m_uBlur = 0;        // steps, 0-6
  int32_t m_iTextureFormat = kGfxTextureCompressed;
  bool m_bTransparentEdges = false;
  bool m_bTrimEdges = false;
  std::shared_ptr<CImagePackedRes> m_spImage;
  std::string m_sLightmapImage;
  CFloatRect m_LightmapArea{0.0f, 0.0f, 0.0f, 0.0f};
  std::shared_ptr<CImagePackedRes> m_spLightmap;
};

// Keys "downscaling", "blur", "texture_format", "transparent_edges" and
// "trim_edges", for the kinds that offer them.
void SerializeTextureOptions(CGfxItemBase& item, CSerializer& serializer);

// Name of a lightmap's resource: image + "+lm_" + the lightmap image's last
// path part.
std::string GetLightmapResourceName(const std::string& image, const std::string& lightmapImage);
// CRC-32 of the eight floats of the two areas, little-endian.
uint32_t GetLightmapChangeKey(const CFloatRect& area, const CFloatRect& lightmapArea);

class CGfxItem : public CGfxItemBase
{
public:
  // Every field but the skip-load flag back to empty and zero.
  void Reset();
  // Requests the image by the texture options, then the lightmap, baking it
  // when its cache is missing or stale. The name is the caller's label.
  void BakeLightmap(CKestrune_ResourceHandler* handler, const char* name, bool noCache);

  // The whole image stretched over the area.
  void Draw(std::vector<CImageD3D*>& scratchImages, DrawMode mode, Color32 colour);
  // At the area's centre turned about position by angle (or at position with
  // width width when the area has none), scaled, keeping the image's aspect.
  void DrawAt(std::vector<CImageD3D*>& scratchImages, const CVector2& position, float width, float angle, float scale,
              const CDrawParams& params);
  void DrawCentred(std::vector<CImageD3D*>& scratchImages, const CVector2& point, float width, float angle,
                   Color32 colour);
  // Turned by angle about the pivot, at the area's size.
  void DrawRotated(std::vector<CImageD3D*>& scratchImages, const CVector2& pivot, float angle, Color32 colour);

  // The destination projected for parallax p, the source (the whole image)
  // and the depth; sets the draw clip from the clip rectangle when it has an
  // area. Always true; false only for a refused scale (p < -1 with the
  // scale flag), which draws nothing.
  bool ApplyParallax(const CSceneView& view, CFloatRect& rect, CFloatRect& source, float& depth, float parallax,
                     bool scale, const CIntRect& clip);
  void DrawInView(const CSceneView& view, const CFloatRect& rect, float angle, float parallax, Color32 colour,
                  const CIntRect& clip, Color32 strokeColour, bool scale);
  // Strips of the group, one per tile, span from the item's depth (vertex
  // depth 0) to the depth of parallax + extent (vertex depth 1).
  void DrawExtruded(const CSceneView& view, const CFloatRect& rect, float angle, float parallax, float extent,
                    const CRenderStripGroup<CRenderStrip_VT>* strips, Color32 colour, const CIntRect& clip, Color32 strokeColour, bool scale);

  // Re-targets the item at a fresh export of the level's picture; false,
  // leaving the item as it was, when the mapping lacks its source.
  bool ApplyMapping(const CLevel& level, CGfxMapping& mapping);

  std::string m_sMappingSource;
  std::string m_sLightmapMappingSource;
  // Set: the serializer's load pass leaves the images alone.
  uint8_t m_bNoLoad = 0;

private:
  void DrawPrepared(const CSceneView& view, const CFloatRect& rect, float angle, float parallax, float extent,
                    const CRenderStripGroup<CRenderStrip_VT>* strips, Color32 colour, const CIntRect& clip, Color32 strokeColour, bool scale,
                    bool extruded);
};

// Kind 6 "gfx_item_group": one art item per entry of "data/" + name +
// "/mapping.csv", each the image name + "/" + entry name over the entry's
// rectangle.
class CGfxItemGroup : public CResourceBase
{
public:
  bool Load() override;

  CFloatRect m_Bounds{0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<CGfxItemBase> m_lItems;
};

// An object's "gfx" member: a group by name.
struct CGfxItemGroupRef
{
  // Empty name: no group; else the registered group, made and loaded when new.
  void Resolve(CKestrune_ResourceHandler* handler);

  std::string m_sName;
  std::shared_ptr<CGfxItemGroup> m_spGroup;
};

// The registered resource of that kind, name and flags (waited for while it
// loads), else a new one registered with the dependencies and loaded at
// once; without a handler one made and loaded for the caller alone.
template <class T>
std::shared_ptr<T> GetOrCreateArtResource(CKestrune_ResourceHandler* handler, int kind, const char* name,
                                          uint32_t flags, const CResourceDeps* deps);

// The registered packed image of that name and flags, or a new one loaded at
// once; null for a name whose processed path would not fit the platform's
// paths (reported).
std::shared_ptr<CImagePackedRes> GetArtImage(CKestrune_ResourceHandler* handler, const char* name, uint32_t flags,
                                             const CResourceDeps* deps);
