/*
 * Draws up to three layers of tiled art through a vertex shader that reads two textures: a
 * distance map baked from an anchor picture, and the level's current motion field. Create loads or
 * bakes the map, then loads or builds one triangle mesh per layer and adds the object to the
 * level's scene. The meshes carry second coordinates in level space, so one map serves the three
 * layers. Draw runs for the current scene layer and tries the caustics shader before the plain
 * one. Serialize has to come before Create, which works from the art names it reads.
 */
#include "Objects/Kestrune_ObjectGfxAnchored.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Image_Tiled.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfxShaderArt.h"
#include "Vantro/Extras/PackedImage/Image_Sim.h"
#include "Vantro/Extras/TriangleMesh.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Marks the map's cache as made by this encoding: a change of it makes the
// old caches stale.
constexpr uint32_t kDistanceMapFormulaHash = 0x646D3031u;
// The longest anchor picture name whose distance map's cache path, with its
// folder, suffixes and fingerprint, still fits a program path.
constexpr size_t kMaxAnchorNameLength = 200;
// Turns a distance in map pixels into a byte: 8 becomes 85 and 24 becomes 255. A
// kDistanceMapRadius above 24 would make the cast to uint8_t wrap, so the two constants have to
// change together.
constexpr float kDistanceScale = 10.625f;
constexpr Color32 kWhiteColour = 0xFFFFFFFFu;
const char* const kLayerKeys[kAnchoredLayerCount] = {"gfx_0", "gfx_1", "gfx_2"};
const char* const kLightmapKeys[kAnchoredLayerCount] = {"light_map_0", "light_map_1", "light_map_2"};
// Sway (pixels, cycles per second) of each layer.
constexpr float kWaveConstants[kAnchoredLayerCount][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 0.5f}};

// "plants/fern" gives "fern", a name with no slash comes back whole, and one that ends in a slash
// gives an empty string.
std::string AfterLastSlash(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Clamps first, so rounding errors outside 0 to 1 cannot wrap the byte. 0.5 becomes 128, because
// lround takes 127.5 away from zero.
uint8_t ToByte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// The image resource can exist while holding no tiles, so both are tested before the tiles are
// used.
bool ImageLoaded(const CGfxItem& item) { return item.m_spImage && !item.m_spImage->m_Image.m_lTiles.empty(); }

// The game clock in seconds, wrapping every 7200 frames.
float ClockSeconds()
{
  // The clock holds frames in its upper 32 bits and a fraction of a frame in the lower 32. The
  // period is 120 seconds, in which a sway of 0.5 cycles per second makes exactly 60 cycles, so
  // the wrap causes no jump. A new sway rate should also give a whole number of cycles in 120
  // seconds.
  constexpr int64_t kPeriod = int64_t(7200) << 32;
  // The remainder of a negative clock is negative in C++, hence the correction that follows.
  int64_t clock = GetGameState().m_iGameClock % kPeriod;
  if (clock < 0)
    clock += kPeriod;
  // At 60 frames per second, 90 frames and a half give 1.5 + 0.0083 seconds. The sum is made in
  // double and narrowed once at the end.
  return static_cast<float>(static_cast<double>(clock >> 32) / 60.0 +
                            static_cast<double>(clock & 0xFFFFFFFF) / (60.0 * 4294967296.0));
}

// With no g_pKestrune to ask, the option counts as on.
bool GrassEnabled() { return g_pKestrune ? g_pKestrune->m_Config.m_bVideoGrass : true; }
} // namespace

// Lists the offsets that EncodeDistanceMap searches, nearest first. They form a wedge that opens
// toward larger y, 45 degrees to either side, and include the pixel itself at length 0. The list
// is built on the first call and shared afterwards.
const std::vector<CDistanceKernelEntry>& GetDistanceKernel()
{
  static const std::vector<CDistanceKernelEntry> kernel = [] {
    std::vector<CDistanceKernelEntry> list;
    const int r = kDistanceMapRadius;
    for (int dy = 0; dy <= r; ++dy)
    {
      // Leaving out dx == r loses nothing, since an offset that long fails the radius test below
      // anyway.
      for (int dx = -r; dx < r; ++dx)
      {
        // Keeps the wedge and the open circle: (3, 4) stays with length 5 and byte 53, while (4,
        // 3) is dropped because it lies more sideways than down.
        if (std::abs(dx) > dy || dx * dx + dy * dy >= r * r)
          continue;
        const float length = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        list.push_back({static_cast<int8_t>(dx), static_cast<int8_t>(dy),
                        static_cast<uint8_t>(std::lround(length * kDistanceScale)), length});
      }
    }
    // The search stops after kDistanceMapHits hits, and those are the nearest ones only because of
    // this order. The stable sort keeps entries of equal value in row order, so the same picture
    // gives the same map.
    std::stable_sort(list.begin(), list.end(),
                     [](const CDistanceKernelEntry& a, const CDistanceKernelEntry& b) { return a.m_uValue < b.m_uValue; });
    return list;
  }();
  return kernel;
}

// Writes one BGRA pixel per source pixel: blue is the scaled distance to the nearest anchor in the
// wedge below, green and red are the y and x of the mean direction toward the anchors found, and
// alpha is 255. Directions are moved from -1..1 to 0..255, so 128 stands for zero.
void EncodeDistanceMap(const CImageBase& source, CImageBase& out)
{
  const int w = source.m_iWidth, h = source.m_iHeight;
  out.Create(w, h, ImageFormat_BGRA, ImageFlag_KeepPixels);
  if (!out.HasPixels())
    return;
  // Pixels the source does not hold (another format, a short store) count
  // as no anchor.
  const bool bgra = source.m_uFormat == ImageFormat_BGRA && source.HasPixels();
  // With a count of 0 the bounds test below fails for each pixel, so a source in another format is
  // never read through its pixel pointer.
  const int64_t stored = bgra ? source.m_Pixels.Size() : 0;
  // Anchor alpha per map pixel, and a running count so that pixels with no
  // anchor anywhere in their wedge's box skip the walk.
  std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
  // One extra row and column of zeros at the top and left let the sums be formed at the picture's
  // edge without special cases.
  std::vector<int32_t> sums(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), 0);
  const uint8_t* pixels = source.m_Pixels.Data();
  for (int y = 0; y < h; ++y)
  {
    // Rows are stepped by the texture width, which can be larger than the picture's width; 64-bit
    // arithmetic keeps the offset from overflowing.
    const int64_t rowStart = static_cast<int64_t>(y) * source.m_iTextureWidth * 4;
    for (int x = 0; x < w; ++x)
    {
      const int64_t at = rowStart + x * 4 + 3;
      const uint8_t a = at < stored ? pixels[at] : 0;
      alpha[static_cast<size_t>(y) * w + x] = a;
      // Each cell holds the number of anchor pixels above and to the left of it, its own included:
      // the cell above plus the cell to the left, less the corner both of them counted.
      sums[static_cast<size_t>(y + 1) * (w + 1) + x + 1] = sums[static_cast<size_t>(y) * (w + 1) + x + 1] +
                                                          sums[static_cast<size_t>(y + 1) * (w + 1) + x] -
                                                          sums[static_cast<size_t>(y) * (w + 1) + x] +
                                                          (a > kAnchorAlphaThreshold ? 1 : 0);
    }
  }
  // Counts anchor pixels in a box with four lookups. Within a single row, columns 2 to 4 are the
  // cell at 5 minus the cell at 2, because the table is shifted by one.
  auto boxCount = [&](int x0, int y0, int x1, int y1) { // inclusive, clipped
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w - 1);
    y1 = std::min(y1, h - 1);
    if (x0 > x1 || y0 > y1)
      return 0;
    return sums[static_cast<size_t>(y1 + 1) * (w + 1) + x1 + 1] - sums[static_cast<size_t>(y0) * (w + 1) + x1 + 1] -
           sums[static_cast<size_t>(y1 + 1) * (w + 1) + x0] + sums[static_cast<size_t>(y0) * (w + 1) + x0];
  };
  const std::vector<CDistanceKernelEntry>& kernel = GetDistanceKernel();
  const int r = kDistanceMapRadius;
  uint8_t* target = out.m_Pixels.Data();
  for (int y = 0; y < h; ++y)
  {
    uint8_t* row = target + static_cast<size_t>(y) * static_cast<size_t>(out.m_iTextureWidth) * 4;
    for (int x = 0; x < w; ++x)
    {
      float sx = 0.0f, sy = 0.0f;
      int found = 0;
      uint8_t blue = 255;
      // The box encloses the whole wedge, so a count of 0 proves that there is no hit. A larger
      // count can still come from the box's corners outside the wedge, which the walk then sorts
      // out.
      if (boxCount(x - r, y, x + r - 1, y + r) > 0)
      {
        for (const CDistanceKernelEntry& k : kernel)
        {
          const int px = x + k.m_iDx, py = y + k.m_iDy;
          if (px < 0 || py < 0 || px >= w || py >= h)
            continue;
          const uint8_t a = alpha[static_cast<size_t>(py) * w + px];
          if (a <= kAnchorAlphaThreshold)
            continue;
          // The pixel's own offset has length 0 and would divide by zero. The tiny downward pull
          // gives a pixel with no other hit a direction of (0, 1), and is too small to matter
          // beside real hits.
          if (k.m_iDx == 0 && k.m_iDy == 0)
            sy += 0.0001f;
          else
          {
            // The offset divided by its length is a unit vector, and multiplied by alpha it makes
            // stronger anchor pixels pull harder. With alpha 200 the offset (3, 4) adds 120 to sx
            // and 160 to sy.
            const float g = static_cast<float>(a) / k.m_fLength;
            sy += static_cast<float>(k.m_iDy) * g;
            sx += static_cast<float>(k.m_iDx) * g;
          }
          // The kernel is sorted, so the first hit is the nearest and gives the distance.
          if (found == 0)
            blue = k.m_uValue;
          if (++found == kDistanceMapHits)
            break;
        }
      }
      // Too few hits count as a stray speck: the distance goes to the far value, though the
      // direction gathered so far is still written.
      if (found < kDistanceMapHits)
        blue = 255;
      const float length = std::sqrt(sx * sx + sy * sy);
      // With no hits the sum is zero and stays so, which encodes as 128 in both channels instead
      // of dividing by zero.
      if (length > 0.0f)
      {
        sx /= length;
        sy /= length;
      }
      uint8_t* p = row + x * 4;
      p[0] = blue;
      p[1] = ToByte((sy + 1.0f) * 0.5f);
      p[2] = ToByte((sx + 1.0f) * 0.5f);
      p[3] = 255;
    }
  }
  out.MarkDirty();
}

// Tells Create whether a loaded map fits the level as it is now. A level that changed size expects
// another width or height, so its old map is refused and baked again.
bool IsUsableDistanceMap(const CImageBase& map, int width, int height)
{
  if (!map.IsCreated() || map.m_uFormat != ImageFormat_BGRA || width <= 0 || height <= 0 || map.m_iWidth != width ||
      map.m_iHeight != height || map.m_iTextureWidth < width || map.m_iTextureHeight < height)
    return false;
  // Pixels kept after the upload must cover the picture, or the cache lied.
  return !map.HasPixels() ||
         map.m_Pixels.Size() >= static_cast<int64_t>(map.m_iTextureWidth) * 4 * (height - 1) + static_cast<int64_t>(width) * 4;
}

// The path that a bake writes to. Create leaves m_spDistanceMap null for names over the length
// limit, and BakeDistanceMap then returns before it gets here, which keeps the fixed buffer large
// enough.
std::string DistanceMapCachePath(const std::string& mapName)
{
  char path[256];
  MakeSimCachePath(path, ("data/" + mapName).c_str(), kDistanceMapLoadFlags | ImageFlag_LoadQuiet | ImageLoad_NoUpload);
  return path;
}

// ---------------------------------------------------------------------------

bool CObject_Gfx_Phys_Anchored::IsVisible(const CDrawContext& context) { return PassesViewFilter(context); }

// Also checks the range, so callers may pass any layer number.
bool CObject_Gfx_Phys_Anchored::IsLayerLoaded(int layer) const
{
  return layer >= 0 && layer < kAnchoredLayerCount && ImageLoaded(m_aLayers[layer]);
}

void CObject_Gfx_Phys_Anchored::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  for (int i = 0; i < kAnchoredLayerCount; ++i)
  {
    PropGfxItem(s, kLayerKeys[i], &m_aLayers[i], nullptr);
    PropString(s, kLightmapKeys[i], &m_aLayers[i].m_sLightmapMappingSource, "");
  }
  // The anchor art is loaded only when a bake needs it.
  m_Anchor.m_bNoLoad = 1;
  // The flag is set on both sides of this call, so it holds while the item is read and also
  // afterwards, whatever the call does to it.
  PropGfxItem(s, "gfx_anchor", &m_Anchor, nullptr);
  m_Anchor.m_bNoLoad = 1;
}

char* CObject_Gfx_Phys_Anchored::GetEditLabel(char (&buffer)[256]) const
{
  const std::string& image = m_aLayers[0].m_sImage;
  // The first layer's art names the object. The temporary string lives until the call returns, so
  // its pointer must not be kept.
  return FormatEditLabel(buffer, image.empty() ? nullptr : AfterLastSlash(image).c_str());
}

// Mixes the level's bounds into the art's own hash, so a mesh is stale when either changes.
// Without a level the bounds count as 0.
uint32_t CObject_Gfx_Phys_Anchored::MeshBoundsHash(uint32_t hash) const
{
  // FNV-1a over the hash and the four bounds, little-endian.
  const int32_t values[5] = {static_cast<int32_t>(hash), m_pLevel ? m_pLevel->m_iMinX : 0, m_pLevel ? m_pLevel->m_iMinY : 0,
                             m_pLevel ? m_pLevel->m_iMaxX : 0, m_pLevel ? m_pLevel->m_iMaxY : 0};
  // The standard 32-bit FNV offset basis. Changing it, or the order of the values, makes every
  // cached layer mesh stale.
  uint32_t h = 2166136261u;
  for (int32_t value : values)
  {
    for (int b = 0; b < 4; ++b)
    {
      h ^= (static_cast<uint32_t>(value) >> (8 * b)) & 0xFFu;
      h *= 16777619u;
    }
  }
  return h;
}

int CObject_Gfx_Phys_Anchored::DistanceMapWidth() const
{
  // A quarter of the level's width, rounded down: 1030 pixels give 257. Reversed bounds give 0,
  // which both IsUsableDistanceMap and BakeDistanceMap refuse.
  return m_pLevel ? std::max((m_pLevel->m_iMaxX - m_pLevel->m_iMinX) / 4, 0) : 0;
}

int CObject_Gfx_Phys_Anchored::DistanceMapHeight() const
{
  return m_pLevel ? std::max((m_pLevel->m_iMaxY - m_pLevel->m_iMinY) / 4, 0) : 0;
}

// Can run again on the same object: the old map and meshes are dropped and the object is taken out
// of the scene before anything is added, so it is not drawn twice.
void CObject_Gfx_Phys_Anchored::Create()
{
  CObject::Create();
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  m_spDistanceMap.reset();
  if (m_Anchor.m_sImage.size() > kMaxAnchorNameLength)
    CKestrune::ShowError("Level '%s': object %i: \"gfx_anchor\" names a picture of %zu characters, more than %zu: "
                         "no distance map",
                         m_pLevel ? m_pLevel->m_sName.c_str() : "", m_iId, m_Anchor.m_sImage.size(),
                         kMaxAnchorNameLength);
  else if (!m_Anchor.m_sImage.empty())
  {
    const std::string name = m_Anchor.m_sImage + "_distmap";
    CResourceDeps deps;
    deps.Add(("data/" + m_Anchor.m_sImage + ".png").c_str());
    deps.m_uHash = kDistanceMapFormulaHash;
    // The dependencies tie the map to the anchor's PNG and to the encoding's hash.
    m_spDistanceMap = GetOrCreateResource<CImageRef>(handler, kResourceTypeImage, name.c_str(), kDistanceMapLoadFlags, &deps);
    if (m_spDistanceMap && !IsUsableDistanceMap(*m_spDistanceMap, DistanceMapWidth(), DistanceMapHeight()))
      BakeDistanceMap();
  }

  if (m_pLevel)
    m_pLevel->m_Scene.Remove(this);
  // Empty when no shared_ptr owns this object. The meshes are still made then, but nothing is
  // added to the scene.
  std::shared_ptr<CScene2DObject> self = weak_from_this().lock();
  for (int i = 0; i < kAnchoredLayerCount; ++i)
  {
    m_aspMeshes[i].reset();
    // A layer without art is left out; the others still draw.
    if (!IsLayerLoaded(i))
      continue;
    CGfxItem& layer = m_aLayers[i];
    const std::string meshName = layer.m_sImage + "_anchored";
    // The second coordinates follow the level's bounds as well as the art:
    // a level that changed size makes the cached mesh stale.
    CResourceDeps deps = layer.m_spImage->m_Deps;
    // Done on a copy, so the image's own dependencies keep their hash.
    deps.m_uHash = MeshBoundsHash(deps.m_uHash);
    std::shared_ptr<CRenderStripGroup_VTT> mesh = GetRenderStripVTTResource(handler, meshName.c_str(), &deps);
    if (!mesh)
      continue;
    // A mesh that already has strips is used as it is; an empty one is filled from its cache or
    // built here.
    if (mesh->m_lStrips.empty())
    {
      RenderLock lock;
      if (!LoadProcessedMesh(*mesh))
      {
        BuildLayerMesh(i, *mesh);
        // A cache that cannot be written is reported there; the built
        // strips draw on and the next load builds them again.
        SaveProcessedMesh(*mesh);
      }
    }
    m_aspMeshes[i] = mesh;
    if (m_pLevel && self)
      m_pLevel->m_Scene.AddAtDrawOrder(self, kAnchoredDrawLayers[i], layer.m_iSubDrawOrder);
  }
}

// Draws the anchor art into a quarter-size target, reads it back, encodes it and replaces the
// map's pixels. False means that a precondition failed or the target could not be made; a cache
// file that cannot be written still gives true, since the map in memory is usable.
bool CObject_Gfx_Phys_Anchored::BakeDistanceMap()
{
  const int w = DistanceMapWidth(), h = DistanceMapHeight();
  if (w < 1 || h < 1 || !m_spDistanceMap || !m_pLevel)
  {
    ReportAssert("Image", 471);
    return false;
  }
  // Serialize kept the anchor from loading, so it is asked for here. If it is still missing, the
  // target stays cleared and the map encodes no anchors.
  if (!ImageLoaded(m_Anchor))
    m_Anchor.BakeLightmap(g_GameServices.m_pResourceHandler, "gfx_anchor", false);
  const std::string name = m_Anchor.m_sImage + "_distmap";
  {
    RenderLock lock;
    CImageD3D target;
    target.Create(w, h, ImageFormat_BGRA, ImageFlag_RenderTarget);
    if (!target.IsCreated())
      return false;
    target.SetName(name.c_str());
    std::vector<CImageD3D*> scratch;
    PushRenderTarget(&target);
    ClearRenderTarget(0);
    if (ImageLoaded(m_Anchor))
    {
      CImage_Tiled& anchor = m_Anchor.m_spImage->m_Image;
      const float left = static_cast<float>(m_pLevel->m_iMinX), top = static_cast<float>(m_pLevel->m_iMinY);
      // The divisor cannot be 0: w is at least 1, so the level is at least 4 pixels wide. Using w
      // rather than a fixed quarter makes the level fill the map exactly, for example 257 / 1030.
      const float sx = static_cast<float>(w) / static_cast<float>(m_pLevel->m_iMaxX - m_pLevel->m_iMinX);
      const float sy = static_cast<float>(h) / static_cast<float>(m_pLevel->m_iMaxY - m_pLevel->m_iMinY);
      const CFloatRect& area = m_Anchor.m_Area;
      // Level pixels to map pixels: with the level's left edge at -200 and a scale of 0.25, art
      // that starts at 200 lands at 100.
      const CStripRect destination{(area.left - left) * sx, (area.top - top) * sy, (area.right - left) * sx,
                                   (area.bottom - top) * sy};
      const CStripRect source{0.0f, 0.0f, static_cast<float>(anchor.m_iWidth), static_cast<float>(anchor.m_iHeight)};
      anchor.Draw(scratch, destination, source, CDrawParams(DrawMode_Copy, kWhiteColour));
    }
    g_Renderer.BindRenderTarget();
    CImageD3D read;
    read.Create(w, h, ImageFormat_BGRA, ImageFlag_KeepPixels);
    // The pixels have to be read before the target's texture is released below.
    read.ReadBack(target);
    PopRenderTarget();
    ReleaseScratchImages(scratch);

    CImageBase encoded;
    EncodeDistanceMap(read, encoded);
    target.ReleaseTexture();
    m_spDistanceMap->ReleaseTexture();
    // The contents change inside the existing object, so whoever shares the pointer sees the new
    // map.
    m_spDistanceMap->CopyFrom(encoded);
    m_spDistanceMap->SetName(name.c_str());
    // Kept: the cache is written from the pixels after the upload.
    m_spDistanceMap->m_uFlags |= ImageFlag_KeepPixels;
    m_spDistanceMap->Upload();
  }
  ++m_iBakeCount;
  const std::string path = DistanceMapCachePath(name);
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos)
    FileCreateDirectories(path.substr(0, slash).c_str());
  if (!WriteSim(*m_spDistanceMap, path.c_str()))
  {
    // Left unstamped: the next load bakes again.
    LogPrintF("Failed to save '%s'", 1, path.c_str());
    return true;
  }
  LogPrintF("processed: %s", 1, path.c_str());
  // Stamped only after the file was written, so a failed save is not taken for a current cache.
  m_spDistanceMap->m_Deps.WriteFingerprint(path.c_str());
  return true;
}

// Builds one strip per tile from the tile's own triangles and gives each corner a second
// coordinate, its place within the level from 0 to 1, which is the space the distance map covers.
// The layer's image has to be loaded.
void CObject_Gfx_Phys_Anchored::BuildLayerMesh(int layer, CRenderStripGroup_VTT& mesh) const
{
  const CGfxItem& item = m_aLayers[layer];
  const CImage_Tiled& image = item.m_spImage->m_Image;
  const float W = static_cast<float>(std::max(image.m_iWidth, 1)), H = static_cast<float>(std::max(image.m_iHeight, 1));
  // Tiles per row, rounded up, so that a partly filled last column counts.
  const int across = std::max((image.m_iWidth + kTileCoreSize - 1) / kTileCoreSize, 1);
  const bool single = image.m_lTiles.size() == 1;
  const float levelLeft = m_pLevel ? static_cast<float>(m_pLevel->m_iMinX) : 0.0f;
  const float levelTop = m_pLevel ? static_cast<float>(m_pLevel->m_iMinY) : 0.0f;
  const float levelWidth = m_pLevel ? static_cast<float>(std::max(m_pLevel->m_iMaxX - m_pLevel->m_iMinX, 1)) : 1.0f;
  const float levelHeight = m_pLevel ? static_cast<float>(std::max(m_pLevel->m_iMaxY - m_pLevel->m_iMinY, 1)) : 1.0f;
  const CFloatRect& area = item.m_Area;
  for (CRenderStrip_VTT& strip : mesh.m_lStrips)
    strip.Release();
  mesh.m_lStrips.clear();
  // Strips share the tiles' numbering. A skipped tile leaves its strip empty instead of shifting
  // the later ones, and the draw code relies on that.
  mesh.m_lStrips.resize(image.m_lTiles.size());
  for (int i = 0; i < static_cast<int>(image.m_lTiles.size()); ++i)
  {
    if (!image.HasTile(i))
      continue;
    CTriangleMesh triangles;
    triangles.Build(image.m_lTiles[static_cast<size_t>(i)].m_Strip);
    triangles.WeldVertices(kAnchoredWeldDistance);
    // The shader moves vertices, so a long edge would stay straight where the motion varies along
    // it. The split has to come before the places are computed, as it adds corners.
    triangles.SplitLongEdges(kAnchoredEdgeLength);
    if (triangles.TriangleCount() == 0)
      continue;
    // With 4 tiles across, tile 5 is column 1, row 1.
    const float column = static_cast<float>(i % across), row = static_cast<float>(i / across);
    std::vector<float> places;
    places.reserve(static_cast<size_t>(triangles.TriangleCount()) * 6);
    for (const CMeshTriangle& triangle : triangles.m_lTriangles)
    {
      for (const CVertex_VT& corner : triangle.m_aCorners)
      {
        // Corners are in the tile's own pixels and include its border, which is taken off to get
        // the position in the whole picture. A single tile has no border.
        const float X = single ? corner.x : corner.x + column * kTileCoreSize - kTileBorder;
        const float Y = single ? corner.y : corner.y + row * kTileCoreSize - kTileBorder;
        const float px = area.left + X / W * (area.right - area.left);
        const float py = area.top + Y / H * (area.bottom - area.top);
        // Pixel 100 of a picture 200 wide, stretched over 400 to 800, lies at 600; in a level that
        // starts at 200 and is 1600 wide that gives 0.25.
        places.push_back((px - levelLeft) / levelWidth);
        places.push_back((py - levelTop) / levelHeight);
      }
    }
    mesh.m_lStrips[static_cast<size_t>(i)].BuildFromMeshVTT(triangles.Corners(), triangles.TriangleCount(), places.data());
  }
}

// Draws the layer with its lightmap and the level's caustics. False means that nothing was drawn
// or bound, so Draw can go on with the plain shader. The layer's image and mesh must exist, which
// Draw has checked.
bool CObject_Gfx_Phys_Anchored::DrawLit(const CDrawContext& context, const CKestrune_RenderResources& resources, int layer,
                                        Color32 colour, CImageD3D* field)
{
  CGfxItem& item = m_aLayers[layer];
  CImage_Tiled* lightmap = item.m_spLightmap ? &item.m_spLightmap->m_Image : nullptr;
  const bool causticsOn = g_pKestrune ? g_pKestrune->m_Config.m_bVideoCaustics : true;
  const CObject_Gfx_Caustics* caustics =
      m_pLevel && m_pLevel->m_pCaustics ? dynamic_cast<const CObject_Gfx_Caustics*>(m_pLevel->m_pCaustics) : nullptr;
  // A stroke colour replaces the draw colour: stroked art is drawn plain.
  if (!lightmap || lightmap->IsEmpty() || !caustics || colour != kWhiteColour || !causticsOn)
    return false;
  const std::shared_ptr<CCustomDrawMode>& pair = resources.m_aspShaders[kShaderWaveyAnchoredCaustics];
  const int32_t mode = resources.DrawModeOf(kShaderWaveyAnchoredCaustics);
  if (!pair || mode < DrawMode_FirstCustom)
    return false;
  const CCausticsCloudConstants cloud = caustics->MakeConstants(context);
  const CWaveyAnchoredCausticsConstants constants{ClockSeconds(),         kWaveConstants[layer][0], kWaveConstants[layer][1],
                                                  cloud.m_fOffsetX,       cloud.m_fOffsetY,         cloud.m_fScale,
                                                  cloud.m_fStrength,      cloud.m_fDarkenRed,       cloud.m_fDarkenGreen,
                                                  cloud.m_fDarkenBlue};
  // The struct is copied as raw bytes, so its field order is part of the contract with the shader.
  pair->WriteConstants(0, &constants, sizeof(constants));
  BindVertexTextures(m_spDistanceMap.get(), field);
  CImage_Tiled& image = item.m_spImage->m_Image;
  const std::vector<CRenderStrip_VTT>& strips = m_aspMeshes[layer]->m_lStrips;
  CImageD3D* map = caustics->m_CausticsMap.m_spImage.get();
  const CFloatRect& area = item.m_Area;
  // Each tile through its strip with the lightmap tile of the same number,
  // cut to the tiles as the plain draw is.
  const CStripRect destination{area.left, area.top, area.right, area.bottom};
  const CStripRect source{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
  std::vector<CStripRect> destinations, sources;
  std::vector<int> tiles;
  int count = 1;
  // A single tile has no border: it is drawn whole, as the plain draw does.
  if (image.m_lTiles.size() == 1)
  {
    destinations.push_back(destination);
    sources.push_back(source);
    tiles.push_back(0);
  }
  else
    count = image.ClipToTiles(destination, source, destinations, sources, tiles);
  for (int i = 0; i < count; ++i)
  {
    const int tile = tiles[static_cast<size_t>(i)];
    if (!image.HasTile(tile) || tile >= static_cast<int>(strips.size()))
      continue;
    CImageD3D* tileImage = &image.m_lTiles[static_cast<size_t>(tile)];
    // A lightmap may lack a tile that the art has; the tile is then drawn with a null lightmap
    // image.
    CImageD3D* lightTile = lightmap->HasTile(tile) ? &lightmap->m_lTiles[static_cast<size_t>(tile)] : nullptr;
    const CDrawParams params(static_cast<DrawMode>(mode), colour, tileImage, lightTile, map && map->IsCreated() ? map : nullptr);
    DrawRenderStrip_VTT(tileImage, *context.m_plScratchImages, destinations[static_cast<size_t>(i)],
                        sources[static_cast<size_t>(i)], params, strips[static_cast<size_t>(tile)]);
  }
  // Unbound again so that later draws do not find this object's textures in the vertex stage.
  BindVertexTextures(nullptr, nullptr);
  return true;
}

void CObject_Gfx_Phys_Anchored::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  // Scene layers 13 and 14 select art 1 and 2, and any other selects art 0. The entries of
  // kAnchoredDrawLayers have to agree with these numbers.
  const int layer = context.m_iCurrentLayer == 13 ? 1 : context.m_iCurrentLayer == 14 ? 2 : 0;
  if (IsLayerLoaded(layer) && context.m_iViewMode == 0 && m_spDistanceMap && m_aspMeshes[layer])
  {
    // With the grass option off the art is left out altogether, not drawn without motion.
    if (!GrassEnabled())
      return;
    Color32 colour = kWhiteColour;
    const Color32 edit = GetEditDrawColor(context, 0);
    // The stroke rule of the art kind: a tinted edit colour is drawn as is.
    if (g_bVideoStroke && edit != kWhiteColour)
      colour = edit | 0xFF000000u;
    if (!m_pLevel)
      return;
    // Comes before the field is fetched, so that the level has had the chance to make its maps.
    m_pLevel->EnsurePhysMaps();
    CImageD3D* field = m_pLevel->GetCurrentPhysMap();
    // Without a field the shader would read no motion as a full push.
    if (!field)
      return;
    const CKestrune_RenderResources& resources = context.m_pRenderResources ? *context.m_pRenderResources : GetRenderResources();
    if (DrawLit(context, resources, layer, colour, field))
      return;
    const std::shared_ptr<CCustomDrawMode>& pair = resources.m_aspShaders[kShaderWaveyAnchoredVs];
    const int32_t mode = resources.DrawModeOf(kShaderWaveyAnchoredVs);
    if (!pair || mode < DrawMode_FirstCustom)
      return;
    const CWaveyAnchoredConstants constants{ClockSeconds(), kWaveConstants[layer][0], kWaveConstants[layer][1]};
    pair->WriteConstants(0, &constants, sizeof(constants));
    CGfxItem& item = m_aLayers[layer];
    CImage_Tiled& image = item.m_spImage->m_Image;
    BindVertexTextures(m_spDistanceMap.get(), field);
    const CFloatRect& area = item.m_Area;
    image.DrawWithTileStripsVTT(*context.m_plScratchImages, CStripRect{area.left, area.top, area.right, area.bottom},
                                CStripRect{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)},
                                CDrawParams(static_cast<DrawMode>(mode), colour), m_aspMeshes[layer]->m_lStrips);
    BindVertexTextures(nullptr, nullptr);
    return;
  }
  // These view modes show the object's icon in place of its art, whether or not the art is loaded.
  if (context.m_iViewMode == 2 || context.m_iViewMode == 3)
  {
    const CImageD3D& icon = GetDef().m_EditIcon;
    if (icon.m_spTexture && icon.m_iWidth > 0)
      DrawEditIcon(context, icon, GetEditColor(context), 0.0f);
  }
}

void DescribeGfxPhysAnchored(CObjectDef&) {}
