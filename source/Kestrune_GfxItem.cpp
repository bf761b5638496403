/*
 * Turns a piece of level art into tiles on screen: its properties are read, its image and optional
 * lightmap are fetched as shared resources, and it is drawn flat, turned, at a parallax depth or
 * extruded. The texture options become load flags, and those flags together with the name pick the
 * resource, so equal requests through one handler can share an image. A lightmap is cut to the
 * tile layout of its image, and the lit draw later pairs the two by tile index. ApplyMapping has
 * to run before BakeLightmap when art is placed from a mapping, because it writes the names and
 * areas the bake reads. The draws share the renderer's world stack and clip state and put both
 * back before they return.
 */
#include "Kestrune_GfxItem.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include <rapidjson/document.h>

#include "Image_Tiled.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GfxMapping.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectGfxShaderArt.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/File_Posix.h"

// The null entry ends the list. The order matters, as the property row stores a number and not the
// name.
const char* const kGfxTextureFormatNames[5] = {"compressed", "compressed_alpha1", "compressed_premul",
                                                "uncompressed_premul", nullptr};

namespace
{
constexpr const char* kAssertPath = "source/Kestrune_GfxItem";
// The lightmap is only ever read from its cache, quietly, compressed.
constexpr uint32_t kLightmapFlags = 0x41000200u;
// The source is read as it is: no processed copy, no upload, no compression.
constexpr uint32_t kLightmapSourceFlags = 0x2a000000u;
// The halving count has two bits; a third would be the processed-only flag.
constexpr uint32_t kMaxHalvings = 3;
// The renderer's eye on the depth axis.
constexpr float kEyeZ = -4.0f;

std::vector<CImageD3D*>& ScratchOf(const CSceneView& view)
{
  // One fallback list serves the views that bring none of their own, so it has to outlive the
  // call; a local list would leave the returned reference dangling.
  static std::vector<CImageD3D*> spare;
  return view.m_plScratchImages ? *view.m_plScratchImages : spare;
}

CStripRect ToStrip(const CFloatRect& r) { return CStripRect{r.left, r.top, r.right, r.bottom}; }

CFloatRect ScaleAbout(const CFloatRect& r, float cx, float cy, float s)
{
  return CFloatRect{cx + (r.left - cx) * s, cy + (r.top - cy) * s, cx + (r.right - cx) * s, cy + (r.bottom - cy) * s};
}

CFloatRect Centred(float cx, float cy, float w, float h)
{
  return CFloatRect{cx - w * 0.5f, cy - h * 0.5f, cx + w * 0.5f, cy + h * 0.5f};
}

CVector2 RotateAbout(const CVector2& point, const CVector2& pivot, float angle)
{
  // With an angle of a quarter turn, a point one unit to the right of the pivot, (1, 0), lands at
  // (0, 1).
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float dx = point.x - pivot.x;
  const float dy = point.y - pivot.y;
  return CVector2{pivot.x + dx * c - dy * s, pivot.y + dx * s + dy * c};
}

// Pushes a world transform turned by angle about the pivot and moved to the
// depth. The engine's own turn-about adds the angle to the depth, so the
// three steps are spelled out.
void PushTurnedTransform(const CVector2& pivot, float angle, float depth)
{
  // Pushes exactly one matrix, so the caller owes one Pop. The last translation acts first on the
  // vertices: the pivot goes to the origin, the turn happens there, and the first translation
  // brings it back at the new depth.
  CTransformStack& stack = g_Renderer.m_WorldStack;
  stack.Push();
  TranslateTransform(stack, pivot.x, pivot.y, depth);
  RotateTransform(stack, angle);
  TranslateTransform(stack, -pivot.x, -pivot.y, 0.0f);
}

const CImage_Tiled* TiledOf(const std::shared_ptr<CImagePackedRes>& image)
{
  return image ? &image->m_Image : nullptr;
}

// When the key's old spelling is present in the object being read, that is
// what is read: the old key wins.
const char* ReadKey(const CSerializer& s, const char* key, const char* oldKey)
{
  // Writing and the other modes use the new key, so data saved again loses the old spelling.
  if (s.m_iMode != CSerializer::Mode_ReadJson || !s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return key;
  const rapidjson::Value& object = *s.m_pJsonValue;
  auto found = object.FindMember(oldKey);
  // An old key that is present but null does not count, and the new key is read instead.
  return found != object.MemberEnd() && !found->value.IsNull() ? oldKey : key;
}

std::string LowerCase(std::string text)
{
  // The cast to unsigned char is needed: tolower is undefined for negative values, which a plain
  // char can hold for bytes above 127.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
} // namespace

// Finds the resource by kind, name and flags, or makes a new one. Different flags for the same
// name are a different request, so two texture formats of one picture do not replace each other.
// The result is never null, but it can be a resource whose load failed, so callers have to look at
// its contents.
template <class T>
std::shared_ptr<T> GetOrCreateArtResource(CKestrune_ResourceHandler* handler, int kind, const char* name,
                                          uint32_t flags, const CResourceDeps* deps)
{
  if (handler)
  {
    // The cast is unchecked: the kind passed in must be the one registered for T. A found resource
    // is returned as it is, and deps is not applied to it.
    if (std::shared_ptr<CResourceBase> found = handler->Find(kind, name, flags, true))
      return std::static_pointer_cast<T>(found);
  }
  std::shared_ptr<T> resource = std::make_shared<T>();
  if (handler)
  {
    handler->RegisterResource(resource.get(), kind, name, flags, true, deps);
    return resource;
  }
  // Without a handler the fields are filled in by hand and the load runs at once in this call.
  // Nothing is shared then: a second call for the same name loads a second copy.
  resource->m_iType = kind;
  resource->m_sName = name ? name : "";
  resource->m_uLoadFlags = flags;
  if (deps)
    resource->m_Deps = *deps;
  resource->LoadNow();
  return resource;
}

// The template's body is in this source, so a type that other units request has to be instantiated
// here by name or their link fails.
template std::shared_ptr<CGfxMapping> GetOrCreateArtResource<CGfxMapping>(CKestrune_ResourceHandler*, int,
                                                                          const char*, uint32_t,
                                                                          const CResourceDeps*);

// Maps parallax to depth so that 0 stays on the play plane, positive values come nearer and
// negative ones go back: 1 gives 1790 / 2 - 1790 = -895, and -0.5 gives 1790 / 0.5 - 1790 = 1790.
// The lower limit keeps the divisor away from zero, which it would reach at -1.
float GfxParallaxDepth(float parallax)
{
  if (parallax < kMinParallax)
  {
    ReportAssert(kAssertPath, __LINE__);
    parallax = kMinParallax;
  }
  return 1790.0f / (parallax + 1.0f) - 1790.0f;
}

// ---------------------------------------------------------------------------
// Properties

void CGfxItemBase::Serialize(CSerializer& s)
{
  const CFloatRect none{0.0f, 0.0f, 0.0f, 0.0f};
  s.SerializeString("image", &m_sImage, nullptr);
  s.SerializeBool(ReadKey(s, "sub_draworder", "subdraworder"), &m_iSubDrawOrder);
  s.SerializeFloatRect("area", &m_Area, none);
  s.SerializeString(ReadKey(s, "lightmap_image", "LightMap_image"), &m_sLightmapImage, nullptr);
  s.SerializeFloatRect(ReadKey(s, "lightmap_area", "LightMap_area"), &m_LightmapArea, none);
}

void SerializeTextureOptions(CGfxItemBase& item, CSerializer& s)
{
  // A null row means there is no property entry to give limits to. The value itself has been
  // handled by then.
  if (CPropertyEntry* row = PropByte(s, "downscaling", &item.m_uDownscaling))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 3.0f;
  }
  if (CPropertyEntry* row = PropByte(s, "blur", &item.m_uBlur))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 6.0f;
  }
  PropEnum(s, "texture_format", &item.m_iTextureFormat, kGfxTextureCompressed, kGfxTextureFormatNames);
  PropBool(s, "transparent_edges", &item.m_bTransparentEdges, false);
  PropBool(s, "trim_edges", &item.m_bTrimEdges, false);
}

// Builds the load flags from the texture options and also writes the normalised blur and
// downscaling back to the item. A repeated call gives the same flags, since after the loop either
// blur is above 4 or no downscaling is left to trade.
uint32_t CGfxItemBase::TakeImageLoadFlags(bool noCache)
{
  uint32_t flags;
  switch (m_iTextureFormat)
  {
  case kGfxTextureCompressedAlpha1:
    flags = 0x4000200u;
    break;
  case kGfxTextureCompressedPremul:
    flags = 0x600u;
    break;
  case kGfxTextureUncompressedPremul:
    flags = 0x2000200u;
    break;
  default:
    flags = 0x200u;
    break;
  }
  if (m_bTransparentEdges)
    flags |= 0x10000u;

  uint32_t blur = m_uBlur;
  uint32_t down = m_uDownscaling;
  uint32_t halvings = down;
  uint32_t strength = 0;
  if (blur != 0)
  {
    // A halving stands for two blur steps: cheaper, and it looks the same.
    for (int i = 0; i < 2 && down > 0 && blur <= 4; ++i)
    {
      blur += 2;
      down -= 1;
    }
    m_uBlur = static_cast<uint8_t>(blur);
    m_uDownscaling = static_cast<uint8_t>(down);
    switch (blur)
    {
    case 2:
      halvings = down + 1;
      strength = 0x200000u;
      break;
    case 3:
      halvings = down + 2;
      strength = 0x100000u;
      break;
    case 4:
      halvings = down + 2;
      strength = 0x200000u;
      break;
    case 5:
      halvings = down + 3;
      strength = 0x100000u;
      break;
    case 6:
      halvings = down + 3;
      strength = 0x200000u;
      break;
    // Blur 1 ends up here, as would a value above 6. Odd blurs take the weaker strength bit and
    // even ones the other.
    default:
      halvings = down + 1;
      strength = 0x100000u;
      break;
    }
  }
  if (halvings > kMaxHalvings)
  {
    // More would carry into the processed-only bit and load nothing.
    LogPrintF("Art '%s': blur %u with downscaling %u asks for %u halvings; %u are used", 1, m_sImage.c_str(), blur,
              down, halvings, kMaxHalvings);
    halvings = kMaxHalvings;
  }
  // The halvings fill bits 22 and 23, just above the two strength bits, so 3 gives 0xC00000 while
  // 4 would give 0x1000000.
  flags |= halvings << 22 | strength;
  if (m_bTrimEdges)
    flags |= 0x80000u;
  if (noCache)
    flags |= 0x20000000u;
  return flags;
}

// ---------------------------------------------------------------------------
// Images and lightmaps

std::shared_ptr<CImagePackedRes> GetArtImage(CKestrune_ResourceHandler* handler, const char* name, uint32_t flags,
                                             const CResourceDeps* deps)
{
  std::string processed;
  // Refused whole rather than cut: a cut name would read or write another file.
  if (!GetTiledImageProcessedPath(processed, ("data/" + std::string(name ? name : "")).c_str(), flags))
    return nullptr;
  return GetOrCreateArtResource<CImagePackedRes>(handler, kKindPackedImage, name, flags, deps);
}

std::string GetLightmapResourceName(const std::string& image, const std::string& lightmapImage)
{
  // Only the file name of the lightmap is kept, so the result stays in the image's folder:
  // "a/wall" with "b/glow" gives "a/wall+lm_glow".
  const size_t slash = lightmapImage.find_last_of('/');
  return image + "+lm_" + (slash == std::string::npos ? lightmapImage : lightmapImage.substr(slash + 1));
}

// A checksum over the exact bits of both areas. Stored as the hash of the lightmap's dependencies,
// it ties a baked copy to the placement it was baked for, so even a tiny move of either area gives
// another key.
uint32_t GetLightmapChangeKey(const CFloatRect& area, const CFloatRect& lightmapArea)
{
  const float values[8] = {area.left,         area.top,          area.right,         area.bottom,
                           lightmapArea.left, lightmapArea.top, lightmapArea.right, lightmapArea.bottom};
  uint8_t bytes[32];
  for (int i = 0; i < 8; ++i)
  {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    // Bytes are taken low end first by shifting, so the key does not depend on the byte order of
    // the machine.
    for (int b = 0; b < 4; ++b)
      bytes[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return static_cast<uint32_t>(crc32(0L, bytes, sizeof(bytes)));
}

void CGfxItem::Reset()
{
  // Assigning a fresh base part resets the item's properties, so the no-load mark is saved first
  // and put back last.
  const uint8_t noLoad = m_bNoLoad;
  m_spLightmap.reset();
  m_spImage.reset();
  static_cast<CGfxItemBase&>(*this) = CGfxItemBase();
  m_sMappingSource.clear();
  m_sLightmapMappingSource.clear();
  m_bNoLoad = noLoad;
}

namespace
{
// Bakes the lightmap PNG onto the item image's tile layout and caches it.
void BakeLightmapTiles(CImagePackedRes& lightmap, const CGfxItemBase& item, const std::string& path)
{
  const CImage_Tiled& layout = item.m_spImage->m_Image;
  if (layout.IsEmpty() || layout.m_iWidth <= 0 || layout.m_iHeight <= 0)
    return; // nothing to lay the light onto
  const std::string sourcePath = "data/" + item.m_sLightmapImage + ".png";
  CImageD3D source;
  // Quiet: a missing PNG gives a lightmap without light, not the end of the run.
  LoadPng(source, sourcePath.c_str(), kLightmapSourceFlags | ImageFlag_LoadQuiet);
  if (!source.IsCreated())
    LogPrintF("Could not open %s", 1, sourcePath.c_str());
  else if (source.m_uFormat != ImageFormat_8Bit)
    ConvertFormat(source, ImageFormat_8Bit);

  // The canvas has the image's full pixel size and starts at zero, so parts the lightmap does not
  // reach, or the whole canvas when the PNG is missing, carry no light.
  CImageD3D picture;
  picture.Create(layout.m_iWidth, layout.m_iHeight, ImageFormat_8Bit, 0);
  picture.Fill(0);
  if (source.IsCreated())
  {
    // Image pixels per unit of the area. An image 512 wide on an area 256 wide gives 2, so a
    // lightmap starting 10 units right of the art goes to pixel 20. The PNG is copied at its own
    // pixel size; the right and bottom of its area play no part here. The caller has ruled out a
    // zero width.
    const float k = static_cast<float>(layout.m_iWidth) / (item.m_Area.right - item.m_Area.left);
    const CVector2 at{(item.m_LightmapArea.left - item.m_Area.left) * k, (item.m_LightmapArea.top - item.m_Area.top) * k};
    CImageBase::BlitClipped(picture, &source, at, CVector2{0.0f, 0.0f},
                            CVector2{static_cast<float>(source.m_iWidth), static_cast<float>(source.m_iHeight)},
                            DrawMode_Copy, 0xFFFFFFFFu, 1.0f);
  }
  // Cutting by the image's layout makes tile n of the lightmap cover the same pixels as tile n of
  // the image. The lit draw in DrawPrepared depends on this.
  lightmap.m_Image.CreateFromImage(picture, layout);

  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos)
    FileCreateDirectories(path.substr(0, slash).c_str());
  if (lightmap.m_Image.Save(path.c_str()))
  {
    LogPrintF("processed: %s", 1, path.c_str());
    // Only a whole copy is stamped: a stamped broken copy would count as current.
    lightmap.m_Deps.WriteFingerprint(path.c_str());
  }
  else
  {
    LogPrintF("Failed to save '%s'", 1, path.c_str());
    BreakIfDebugging();
  }
}
} // namespace

// Fetches the image first, since the lightmap is cut to its layout and copies its dependencies. An
// item without an image name drops its image. A refused lightmap leaves the art drawable, only
// unlit.
void CGfxItem::BakeLightmap(CKestrune_ResourceHandler* handler, const char* name, bool noCache)
{
  if (m_sImage.empty())
  {
    m_spImage.reset();
    return;
  }
  m_spImage = GetArtImage(handler, m_sImage.c_str(), TakeImageLoadFlags(noCache), nullptr);
  if (m_sLightmapImage.empty() || !m_spImage)
    return;

  const std::string resourceName = GetLightmapResourceName(m_sImage, m_sLightmapImage);
  const std::string path = "processed/" + resourceName + "_x2.tsi";
  // The tile chunks are three characters longer than the header.
  if (path.size() + 3 > kMaxProgramPath)
  {
    LogPrintF("Lightmap of '%s' refused: its name is too long (%i characters)", 1, name ? name : "",
              static_cast<int>(resourceName.size()));
    m_spLightmap.reset();
    return;
  }
  // BakeLightmapTiles divides by this width.
  if (!(m_Area.right - m_Area.left != 0.0f))
  {
    LogPrintF("Lightmap of '%s' refused: the art '%s' has an area without width", 1, name ? name : "",
              m_sImage.c_str());
    m_spLightmap.reset();
    return;
  }

  CResourceDeps deps;
  // The image's own source files are listed next to the lightmap PNG because the baked tiles
  // follow the image's size and layout, not just the light.
  deps.m_lEntries = m_spImage->m_Deps.m_lEntries;
  deps.Add(("data/" + m_sLightmapImage + ".png").c_str());
  deps.m_uHash = GetLightmapChangeKey(m_Area, m_LightmapArea);
  deps.m_bNoReload = 0;
  std::shared_ptr<CImagePackedRes> lightmap =
    GetOrCreateArtResource<CImagePackedRes>(handler, kKindPackedImage, resourceName.c_str(), kLightmapFlags, &deps);
  m_spLightmap = lightmap;
  // A lightmap that already has tiles, from the cache or from another item sharing the resource,
  // is used as it is. Only an empty one is baked.
  if (!lightmap || !lightmap->m_Image.IsEmpty())
    return;
  BakeLightmapTiles(*lightmap, *this, path);
}

// ---------------------------------------------------------------------------
// Drawing

void CGfxItem::Draw(std::vector<CImageD3D*>& scratchImages, DrawMode mode, Color32 colour)
{
  if (!m_spImage)
    return;
  CImage_Tiled& image = m_spImage->m_Image;
  // The whole picture is stretched over the area, whatever its proportions; position, turn and
  // lightmap play no part.
  const CStripRect source{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
  image.Draw(scratchImages, ToStrip(m_Area), source, CDrawParams(mode, colour));
}

// Draws the art turned and scaled. For art with an area, position is the pivot the area swings
// around and the width argument is ignored; for art without one, position is the centre and the
// width counts.
void CGfxItem::DrawAt(std::vector<CImageD3D*>& scratchImages, const CVector2& position, float width, float angle,
                      float scale, const CDrawParams& params)
{
  if (!m_spImage || m_spImage->m_Image.m_iWidth <= 0)
    return;
  CImage_Tiled& image = m_spImage->m_Image;
  CVector2 centre = position;
  const float areaWidth = m_Area.right - m_Area.left;
  if (areaWidth != 0.0f)
  {
    width = areaWidth;
    const CVector2 areaCentre{(m_Area.left + m_Area.right) * 0.5f, (m_Area.top + m_Area.bottom) * 0.5f};
    centre = RotateAbout(areaCentre, position, angle);
  }
  const float w = width * scale;
  // The height follows the picture's proportions and not the area's: a 200 by 100 picture at width
  // 50 and scale 2 is drawn 100 by 50. The early return above keeps this division from meeting a
  // zero width.
  const float h = w * static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iWidth);
  const CStripRect source{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
  // The centre has already been swung around the pivot, so this turn is about the art's own
  // centre. Both steps together turn the art rigidly around the pivot.
  if (angle != 0.0f)
    PushTurnedTransform(centre, angle, 0.0f);
  image.Draw(scratchImages, ToStrip(Centred(centre.x, centre.y, w, h)), source, params);
  if (angle != 0.0f)
    g_Renderer.m_WorldStack.Pop();
}

void CGfxItem::DrawCentred(std::vector<CImageD3D*>& scratchImages, const CVector2& point, float width, float angle,
                           Color32 colour)
{
  CVector2 at = point;
  // Passing the area's own centre as the position makes the swing in DrawAt a no-op, so the art
  // turns in place. The given point and width only matter for art without a proper area.
  if (m_Area.right - m_Area.left > 0.0f && m_Area.bottom - m_Area.top > 0.0f)
    at = CVector2{(m_Area.left + m_Area.right) * 0.5f, (m_Area.top + m_Area.bottom) * 0.5f};
  DrawAt(scratchImages, at, width, angle, 1.0f, CDrawParams(DrawMode_Alpha, colour));
}

void CGfxItem::DrawRotated(std::vector<CImageD3D*>& scratchImages, const CVector2& pivot, float angle, Color32 colour)
{
  if (!m_spImage)
    return;
  CImage_Tiled& image = m_spImage->m_Image;
  const CVector2 areaCentre{(m_Area.left + m_Area.right) * 0.5f, (m_Area.top + m_Area.bottom) * 0.5f};
  const CVector2 centre = RotateAbout(areaCentre, pivot, angle);
  // The area's own size: a fixed one-unit rectangle would shrink the art to a speck.
  const CFloatRect dest = Centred(centre.x, centre.y, m_Area.right - m_Area.left, m_Area.bottom - m_Area.top);
  const CStripRect source{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
  if (angle != 0.0f)
    PushTurnedTransform(centre, angle, 0.0f);
  image.Draw(scratchImages, ToStrip(dest), source, CDrawParams(DrawMode_Alpha, colour));
  if (angle != 0.0f)
    g_Renderer.m_WorldStack.Pop();
}

// Works out where and how large the art is drawn at its parallax, and sets the renderer's clip
// rectangle. It returns false before touching the clip state, so a refusal needs no clean-up;
// after true, the caller has to clear the clip mask once it has drawn.
bool CGfxItem::ApplyParallax(const CSceneView& view, CFloatRect& rect, CFloatRect& source, float& depth, float parallax,
                             bool scale, const CIntRect& clip)
{
  const CImage_Tiled* image = TiledOf(m_spImage);
  const float imageWidth = image ? static_cast<float>(image->m_iWidth) : 0.0f;
  const float imageHeight = image ? static_cast<float>(image->m_iHeight) : 0.0f;
  source = CFloatRect{0.0f, 0.0f, imageWidth, imageHeight};
  const float cx = (rect.left + rect.right) * 0.5f;
  const float cy = (rect.top + rect.bottom) * 0.5f;
  if (parallax == 0.0f)
    depth = 0.0f;
  else if (!scale)
    depth = GfxParallaxDepth(parallax);
  else if (parallax != -1.0f)
  {
    if (parallax < -1.0f)
    {
      // The factor 1 / (p + 1) would turn the art inside out.
      LogPrintF("Art '%s': parallax %f below -1 with the scale flag is refused", 1, m_sImage.c_str(),
                static_cast<double>(parallax));
      depth = 0.0f;
      return false;
    }
    depth = GfxParallaxDepth(parallax);
    // The growth makes up for the perspective: at parallax -0.5 the depth is 1790 and the
    // rectangle doubles, so the art keeps about the size it was given.
    rect = ScaleAbout(rect, cx, cy, 1.0f / (parallax + 1.0f));
  }
  else
  {
    // A backdrop far behind everything, sized by the screen.
    depth = kBackdropDepth;
    if (imageWidth > 0.0f && imageHeight > 0.0f)
    {
      // The larger ratio wins so that the picture covers the screen in both directions. A 1000 by
      // 500 picture on a 1920 by 1080 screen takes max(2.16, 1.92) and becomes 2160 by 1080, cut
      // at the sides instead of leaving bars.
      const float t = std::max(static_cast<float>(view.m_iHeight) / imageHeight,
                               static_cast<float>(view.m_iWidth) / imageWidth);
      rect = Centred(cx, cy, imageWidth * t, imageHeight * t);
    }
    rect = ScaleAbout(rect, cx, cy, (kBackdropDepth - kEyeZ) / -kEyeZ);
  }

  // A clip rectangle less than one pixel wide or high means no clipping.
  if (clip.right - clip.left >= 1 && clip.bottom - clip.top >= 1)
  {
    CFloatRect c{static_cast<float>(clip.left), static_cast<float>(clip.top), static_cast<float>(clip.right),
                 static_cast<float>(clip.bottom)};
    if (depth > 0.0f)
    {
      // The clip is given on the play plane, but art behind it is drawn at its own depth, so the
      // rectangle is widened about the view's centre. With a view distance d of 4, depth 1790
      // gives (4 + 4) / 4 = 2.
      const float d = g_Renderer.m_ViewStack.Top().m_Matrix.m_af[3][2];
      if (d != 0.0f)
        c = ScaleAbout(c, (view.m_ViewRect.left + view.m_ViewRect.right) * 0.5f,
                       (view.m_ViewRect.top + view.m_ViewRect.bottom) * 0.5f, (depth * 0.0022346368f + d) / d);
    }
    g_Renderer.m_afClipRect[0] = c.left;
    g_Renderer.m_afClipRect[1] = c.top;
    g_Renderer.m_afClipRect[2] = c.right;
    g_Renderer.m_afClipRect[3] = c.bottom;
    g_Renderer.m_iClipMask = 0xF;
  }
  return true;
}

// The shared body of DrawInView and DrawExtruded. The early returns come before the transform is
// pushed and the clip is set, so only the full path has to restore the renderer. Keep new early
// exits above that point, or pop the stack and clear the mask there too.
void CGfxItem::DrawPrepared(const CSceneView& view, const CFloatRect& rect, float angle, float parallax, float extent,
                            const CRenderStripGroup<CRenderStrip_VT>* strips, Color32 colour, const CIntRect& clip,
                            Color32 strokeColour, bool scale, bool extruded)
{
  if (!m_spImage)
  {
    // The two calls differ only in the line they report, which tells an extruded draw from a plain
    // one.
    if (extruded)
      ReportAssert(kAssertPath, __LINE__);
    else
      ReportAssert(kAssertPath, __LINE__);
    return;
  }
  const uint32_t flags = view.m_uCategoryMask;
  // The small band around zero counts as the play plane, so art at parallax 0.05 is still drawn
  // when parallax art is switched off. The second flag drops only the near side.
  const bool offPlane = parallax < -0.05001f || parallax > 0.05001f;
  if ((flags & kRenderFlagNoParallaxArt) && offPlane)
    return;
  if ((flags & kRenderFlagNoNearArt) && parallax >= 0.05001f)
    return;

  CFloatRect dest = rect;
  CFloatRect source;
  float depth = 0.0f;
  if (!ApplyParallax(view, dest, source, depth, parallax, scale, clip))
    return;

  CDrawParams params(DrawMode_Alpha, colour);
  // The stroke needs the video option and a stroke colour with some alpha. In the editor it is
  // also held back for tinted art and in flat editing.
  const bool stroke = g_bVideoStroke && (strokeColour >> 24) != 0 &&
                      (!g_GameServices.m_bEditorEnabled || (colour == 0xFFFFFFFFu && !(flags & kRenderFlagFlatEdit)));
  if (stroke)
  {
    // When no stroke shader mode is available the art is still drawn in plain alpha mode, but in
    // the stroke colour. The art's own colour is not used in a stroke draw.
    const int32_t mode = view.m_pRenderResources ? view.m_pRenderResources->DrawModeOf(kShaderPlusStroke) : -1;
    if (mode >= 0)
      params.m_eMode = static_cast<DrawMode>(mode);
    params.m_uColour = strokeColour;
  }

  CTransformStack& world = g_Renderer.m_WorldStack;
  // The pivot comes from the unscaled rectangle, which works because ApplyParallax resizes about
  // that same centre. Either branch pushes one matrix, matched by the single Pop at the end.
  if (angle != 0.0f)
    PushTurnedTransform(CVector2{(rect.left + rect.right) * 0.5f, (rect.top + rect.bottom) * 0.5f}, angle, depth);
  else
  {
    world.Push();
    if (depth != 0.0f)
      TranslateTransform(world, 0.0f, 0.0f, depth);
  }
  if (extruded)
  {
    float q = parallax + extent;
    if (q < kMinParallax)
    {
      ReportAssert(kAssertPath, __LINE__);
      q = kMinParallax;
    }
    // Strip z runs from the art's own depth: 0 stays there and 1 lands at the depth of parallax
    // plus extent. For parallax 0 and extent 1 the factor is -895 - 0 = -895.
    ScaleTransform(world, 1.0f, 1.0f, GfxParallaxDepth(q) - depth);
  }

  CImage_Tiled& image = m_spImage->m_Image;
  std::vector<CImageD3D*>& scratch = ScratchOf(view);
  const bool causticsOn = g_pKestrune ? g_pKestrune->m_Config.m_bVideoCaustics : true;
  const bool editorJob = extruded && g_pKestrune && g_pKestrune->IsEditorJobRunning();
  CImage_Tiled* lightmap = m_spLightmap ? &m_spLightmap->m_Image : nullptr;
  // The cast gives null when the level has no caustics object or one of another type, and the art
  // is then drawn without its lightmap.
  const auto* caustics = view.m_pLevel ? dynamic_cast<const CObject_Gfx_Caustics*>(view.m_pLevel->m_pCaustics) : nullptr;
  // SetupShader stands last so that it runs only when the other conditions hold. If it declines,
  // the plain branches below draw the art.
  if (lightmap && !lightmap->IsEmpty() && caustics && !stroke && causticsOn && !editorJob &&
      caustics->SetupShader(view, params))
  {
    // Each tile with its lightmap tile as the second texture.
    std::vector<CStripRect> destinations, sources;
    std::vector<int> tiles;
    int count = image.ClipToTiles(ToStrip(dest), ToStrip(source), destinations, sources, tiles);
    // An image of one tile has no border around it: drawn whole, as the
    // plain tile draw does.
    if (image.m_lTiles.size() == 1)
    {
      destinations.assign(1, ToStrip(dest));
      sources.assign(1, ToStrip(source));
      tiles.assign(1, 0);
      count = 1;
    }
    for (int i = 0; i < count; ++i)
    {
      const int tile = tiles[i];
      if (!image.HasTile(tile))
        continue;
      const CRenderStrip_VT* strip = &image.m_lTiles[tile].m_Strip;
      if (extruded)
      {
        // Extruded geometry is matched by tile index as well; a tile without a strip is left out.
        if (!strips || tile >= static_cast<int>(strips->m_lStrips.size()))
          continue;
        strip = &strips->m_lStrips[tile];
      }
      // A copy for each tile keeps one tile's lightmap from carrying over to the next, which may
      // have none and then gets null.
      CDrawParams tileParams = params;
      tileParams.m_apTextures[1] = lightmap->HasTile(tile) ? &lightmap->m_lTiles[tile] : nullptr;
      DrawRenderStrip_VT(&image.m_lTiles[tile], scratch, destinations[i], sources[i], tileParams, *strip);
    }
  }
  else if (extruded)
  {
    // Without strips there is no geometry to extrude, so nothing is drawn.
    if (strips)
      image.DrawWithTileImages(scratch, ToStrip(dest), ToStrip(source), params, strips->m_lStrips);
  }
  else
    image.Draw(scratch, ToStrip(dest), ToStrip(source), params);

  world.Pop();
  g_Renderer.m_iClipMask = 0;
}

void CGfxItem::DrawInView(const CSceneView& view, const CFloatRect& rect, float angle, float parallax, Color32 colour,
                          const CIntRect& clip, Color32 strokeColour, bool scale)
{
  DrawPrepared(view, rect, angle, parallax, 0.0f, nullptr, colour, clip, strokeColour, scale, false);
}

void CGfxItem::DrawExtruded(const CSceneView& view, const CFloatRect& rect, float angle, float parallax, float extent,
                            const CRenderStripGroup<CRenderStrip_VT>* strips, Color32 colour, const CIntRect& clip,
                            Color32 strokeColour, bool scale)
{
  DrawPrepared(view, rect, angle, parallax, extent, strips, colour, clip, strokeColour, scale, true);
}

// ---------------------------------------------------------------------------
// Mapping and groups

bool CGfxItem::ApplyMapping(const CLevel& level, CGfxMapping& mapping)
{
  const CIntRect& picture = mapping.m_PictureRect;
  const float pictureWidth = static_cast<float>(static_cast<int64_t>(picture.right) - picture.left);
  // The picture shows the level's bounds widened by 8 pixels on every side.
  const float u = pictureWidth != 0.0f ? static_cast<float>(static_cast<int64_t>(level.m_iMaxX) - level.m_iMinX + 16) / pictureWidth : 0.0f;
  const float x0 = static_cast<float>(static_cast<int64_t>(level.m_iMinX) - 8);
  const float y0 = static_cast<float>(static_cast<int64_t>(level.m_iMinY) - 8);
  auto place = [&](const CIntRect& e) {
    return CFloatRect{x0 + u * static_cast<float>(e.left), y0 + u * static_cast<float>(e.top),
                      x0 + u * static_cast<float>(e.right), y0 + u * static_cast<float>(e.bottom)};
  };
  const std::string folder = "levels/" + level.m_sName + "/";

  if (!m_sMappingSource.empty())
  {
    const int i = mapping.FindEntry(m_sMappingSource.c_str());
    if (i < 0)
      return false;
    CGfxMappingEntry& entry = mapping.m_lEntries[static_cast<size_t>(i)];
    entry.m_bUsed = 1;
    m_sImage = folder + LowerCase(entry.m_sName);
    // Mapping order becomes drawing order, counted from 1 so that 0 is left to items without a
    // mapping source. The number is kept to one signed byte: entry 126 gives 127, entry 127 gives
    // -128.
    m_iSubDrawOrder = static_cast<int8_t>(static_cast<uint8_t>((i + 1) & 0xFF));
    m_Area = place(entry.m_Rect);
  }
  else
  {
    m_Area = CFloatRect{};
    m_iSubDrawOrder = 0;
  }

  if (!m_sLightmapMappingSource.empty())
  {
    const int i = mapping.FindEntry(m_sLightmapMappingSource.c_str());
    if (i >= 0)
    {
      CGfxMappingEntry& entry = mapping.m_lEntries[static_cast<size_t>(i)];
      entry.m_bUsed = 1;
      m_sLightmapImage = folder + LowerCase(entry.m_sName);
      m_LightmapArea = place(entry.m_Rect);
    }
  }
  else
  {
    m_sLightmapImage.clear();
    m_LightmapArea = CFloatRect{};
  }
  return true;
}

// Builds one item per mapping entry, in mapping order and in picture pixels, not level units. The
// mapping itself is only needed during the load and is dropped afterwards.
bool CGfxItemGroup::Load()
{
  std::shared_ptr<CGfxMapping> mapping = std::make_shared<CGfxMapping>();
  mapping->m_sName = m_sName;
  const bool loaded = mapping->Load();
  // Copied before the result is checked, so a group whose mapping failed to load still lists the
  // files it depends on.
  for (const CResourceDeps::CEntry& entry : mapping->m_Deps.m_lEntries)
    m_Deps.Add(entry.m_sPath.c_str());
  if (!loaded)
    return false;
  const CIntRect& r = mapping->m_PictureRect;
  m_Bounds = CFloatRect{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
                        static_cast<float>(r.bottom)};
  m_lItems.resize(mapping->m_lEntries.size());
  // An owner of another type, or none, gives null, and the images are then loaded directly.
  CKestrune_ResourceHandler* handler = dynamic_cast<CKestrune_ResourceHandler*>(m_pOwner);
  for (size_t i = 0; i < m_lItems.size(); ++i)
  {
    const CGfxMappingEntry& entry = mapping->m_lEntries[i];
    // The image can be null when its name is refused; the item still takes its slot, so indices
    // keep matching the mapping, and the draws check for it.
    m_lItems[i].m_spImage = GetArtImage(handler, (m_sName + "/" + entry.m_sName).c_str(), 0x200u, nullptr);
    m_lItems[i].m_Area = CFloatRect{static_cast<float>(entry.m_Rect.left), static_cast<float>(entry.m_Rect.top),
                                    static_cast<float>(entry.m_Rect.right), static_cast<float>(entry.m_Rect.bottom)};
  }
  return true;
}

void CGfxItemGroupRef::Resolve(CKestrune_ResourceHandler* handler)
{
  // An empty name lets go of the group held so far. Otherwise references to the same name through
  // one handler can share a single group.
  if (m_sName.empty())
  {
    m_spGroup.reset();
    return;
  }
  m_spGroup = GetOrCreateArtResource<CGfxItemGroup>(handler, kKindGfxItemGroup, m_sName.c_str(), 0, nullptr);
}
