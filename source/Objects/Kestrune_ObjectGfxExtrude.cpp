/*
 * Gives flat art relief: it makes a mesh per object whose vertices carry a height, and draws the
 * art with it. Create asks the resource handler for the mesh under GetMeshName, with GetMeshDeps
 * telling what it was made from; if it has no strips, LoadMeshCache tries the processed file and
 * BuildExtrusion bakes anew when that fails. The bake draws the art's shape, turns it into a
 * distance field, paints level edges and height maps over it, and samples it at each vertex.
 * SaveMeshCache stores the result for the next load.
 */
#include "Objects/Kestrune_ObjectGfxExtrude.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Image_Tiled.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfxCounter.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Arrays.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
constexpr int kRecordHeaderBytes = 12;
constexpr float kWeldDistance = 100.0f;
// Longest mesh edge (tile pixels) after the split.
constexpr float kVertexSpacing = 32.0f;
constexpr const char kEdgeImageName[] = "heightmaps/edge_50";
// Bands reach this far past the level's edge and are grown by this much.
constexpr float kBandOverhang = 8.0f;
constexpr float kBandDepth = 192.0f;
constexpr float kBandSideInset = 92.0f;
constexpr float kBandSideHalf = 100.0f;
constexpr float kBandGrowth = 16.0f;
constexpr float kPi = 3.14159265358979f;

bool Reading(const CSerializer& s)
{
  return s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary;
}

int32_t ReadInt32(const uint8_t* p)
{
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void AppendInt32(std::vector<uint8_t>& bytes, int32_t value)
{
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// A raw reflected CRC-32 register over the bytes (no inversion in or out).
uint32_t CrcUpdate(uint32_t crc, const std::vector<uint8_t>& bytes)
{
  // Works on zlib's table directly because crc32() inverts the register on the way in and out;
  // here GetMeshHash inverts it once, after the last map.
  const z_crc_t* table = get_crc_table();
  for (uint8_t byte : bytes)
    crc = static_cast<uint32_t>(table[(crc ^ byte) & 0xFFu]) ^ (crc >> 8);
  return crc;
}

bool IsImageItemLoaded(const CGfxItemBase& item)
{
  return item.m_spImage && !item.m_spImage->m_Image.m_lTiles.empty() && item.m_spImage->m_Image.m_iWidth > 0 &&
         item.m_spImage->m_Image.m_iHeight > 0;
}

CImageD3D* FindRenderImage(const char* name)
{
  CKestrune_RenderResources& resources = GetRenderResources();
  for (int i = 0; i < kRenderImageCount; ++i)
  {
    if (std::strcmp(kRenderImageRows[i].m_pName, name) == 0)
    {
      CImageD3D* image = resources.m_aspImages[i].get();
      return image && image->m_spTexture && image->m_iWidth > 0 && image->m_iHeight > 0 ? image : nullptr;
    }
  }
  return nullptr;
}

// Level pixels into the field through the drawing rectangle.
struct CFieldMapping
{
  CFloatRect m_Rect;
  float m_fWidth = 0.0f;
  float m_fHeight = 0.0f;

  // Needs a rectangle that is not empty, which BuildExtrusion tests as rectUsable. With a
  // rectangle from 100 to 300 and a field 50 wide, x = 200 gives 25.
  float X(float x) const { return m_fWidth * (x - m_Rect.left) / (m_Rect.right - m_Rect.left); }
  float Y(float y) const { return m_fHeight * (y - m_Rect.top) / (m_Rect.bottom - m_Rect.top); }
};

Color32 GreyColour(float grey)
{
  const uint32_t g = static_cast<uint32_t>(std::clamp(RoundHalfAway(grey * 255.0f), 0, 255));
  return 0xFF000000u | g << 16 | g << 8 | g;
}
} // namespace

// Walks the whole cache file before a strip is read from it, and gives the cause of the first
// mismatch in reason. The walk needs one record per tile slot, empty ones included, and must end
// exactly at the last byte: two empty strips make the header plus 24 bytes.
bool CheckExtrudeMeshBytes(const uint8_t* data, int size, int expectedStrips, std::string& reason)
{
  if (!data || size < kProcessedMeshHeaderBytes)
  {
    reason = "shorter than its header";
    return false;
  }
  const int32_t version = ReadInt32(data);
  if (version != kProcessedMeshVersionVT)
  {
    reason = "version " + std::to_string(version) + " is not 6";
    return false;
  }
  const int32_t count = ReadInt32(data + 4);
  if (count != expectedStrips)
  {
    reason = std::to_string(count) + " strips for " + std::to_string(expectedStrips) + " tiles";
    return false;
  }
  int64_t at = kProcessedMeshHeaderBytes;
  for (int32_t strip = 0; strip < count; ++strip)
  {
    if (size - at < kRecordHeaderBytes)
    {
      reason = "strip " + std::to_string(strip) + " is cut short";
      return false;
    }
    const int32_t kind = ReadInt32(data + at);
    const int32_t indices = ReadInt32(data + at + 4);
    const int32_t vertices = ReadInt32(data + at + 8);
    at += kRecordHeaderBytes;
    if (kind != kStripKindVT)
    {
      reason = "strip " + std::to_string(strip) + " is of kind " + std::to_string(kind);
      return false;
    }
    if (indices < 0 || vertices < 0 || vertices > kStripMaxVertices || (indices > 0) != (vertices > 0))
    {
      reason = "strip " + std::to_string(strip) + " has impossible counts";
      return false;
    }
    // 64-bit, since an index count near the 32-bit limit would overflow when doubled.
    const int64_t indexBytes = static_cast<int64_t>(indices) * 2;
    const int64_t vertexBytes = static_cast<int64_t>(vertices) * static_cast<int64_t>(sizeof(CVertex_VT));
    if (indexBytes + vertexBytes > size - at)
    {
      reason = "strip " + std::to_string(strip) + " is cut short";
      return false;
    }
    for (int32_t i = 0; i < indices; ++i)
    {
      const int index = data[at + 2 * i] | data[at + 2 * i + 1] << 8;
      if (index >= vertices)
      {
        reason = "strip " + std::to_string(strip) + " points past its vertices";
        return false;
      }
    }
    at += indexBytes;
    // Takes the vertex as plain floats, so a new field of another type in CVertex_VT needs a
    // change here.
    for (int64_t f = 0; f < vertexBytes / 4; ++f)
    {
      float value;
      std::memcpy(&value, data + at + 4 * f, 4);
      if (!std::isfinite(value))
      {
        reason = "strip " + std::to_string(strip) + " has a vertex that is not a number";
        return false;
      }
    }
    at += vertexBytes;
  }
  if (at != size)
  {
    reason = "bytes after the last strip";
    return false;
  }
  return true;
}

// The square root makes the relief climb steeply at the rim and level off inside: 0 gives 0, 64
// gives about 0.5, 255 gives 1.
float ExtrudeHeightOfFieldValue(int value) { return std::sqrt(static_cast<float>(std::clamp(value, 0, 255)) / 255.0f); }

// Halves until both sides fit the limit, so the scale is a power of two: a side three times the
// limit goes to 1.5 and then 0.75 times it, giving 0.25.
float ExtrudeFieldScale(int width, int height)
{
  float scale = 1.0f;
  while (static_cast<float>(width) * scale > kExtrudeMaxFieldSide || static_cast<float>(height) * scale > kExtrudeMaxFieldSide)
    scale *= 0.5f;
  return scale;
}

CObject_Gfx_Extrude::CObject_Gfx_Extrude()
{
  m_iKind = ObjectKind_GfxExtrude;
  // Loaded only by a bake that needs it.
  m_ExtrudeMap.m_bNoLoad = 1;
}

void CObject_Gfx_Extrude::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  // Written with negations so that an area with NaN in it counts as empty too.
  const bool emptyArt = !(m_Gfx.m_Area.right > m_Gfx.m_Area.left) || !(m_Gfx.m_Area.bottom > m_Gfx.m_Area.top);
  ShowRow(PropBool(s, "manual_placement", &m_bManualPlacement, false), !emptyArt);
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  PropObjectRef(s, "clip_to", &m_iClipId, -1);
  PropColor(s, "stroke_color", &m_uStrokeColour, 0);
  SetRange(PropFloat(s, "parallax_scale", &m_fParallax, 0.0f), -0.99f, 1.0f);
  if (Reading(s) && !std::isfinite(m_fParallax))
    m_fParallax = 0.0f;
  ShowRow(PropBool(s, "auto_depth_scale", &m_bAutoDepthScale, true), m_fParallax != 0.0f);
  ShowRow(PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames),
          !(m_fParallax > 0.0f || m_fParallax < -0.06f));
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
  SetRange(PropFloat(s, "extrude", &m_fExtrude, 0.05f), -0.1f, 0.1f);
  if (Reading(s) && !std::isfinite(m_fExtrude))
    m_fExtrude = 0.05f;
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  PropGfxItem(s, "extrude_map", &m_ExtrudeMap, nullptr);
  m_ExtrudeMap.m_bNoLoad = 1;
  PropString(s, "light_map", &m_Gfx.m_sLightmapMappingSource, "");
  SerializeTextureOptions(m_Gfx, s);
  // Transient: an editor button, never stored; the compare pass steps over
  // its row, which never differs.
  if (s.m_iMode == CSerializer::Mode_Compare)
    ++s.m_iCompareIndex;
  else if (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_PropertyList)
  {
    bool rebuild = false;
    PropBool(s, "rebuild_extrude", &rebuild, false);
    // Only a JSON read that carries the key as true starts a bake. BuildExtrusion returns at once
    // if the object has no mesh yet, as on a first load before Create.
    if (rebuild && s.m_iMode == CSerializer::Mode_ReadJson)
      BuildExtrusion();
  }
}

// Area id in the high 16 bits, object id in the low: area 3 and object 7 give 196615. This keeps
// objects of different map areas apart, as long as object ids stay below 65536.
int32_t CObject_Gfx_Extrude::GetObjectKey() const
{
  if (m_pLevel && m_pLevel->m_pMapArea)
    return static_cast<int32_t>(static_cast<uint32_t>(m_pLevel->m_pMapArea->m_iId) << 16 | static_cast<uint32_t>(m_iId));
  return m_iId;
}

std::string CObject_Gfx_Extrude::GetMeshName() const
{
  // Built in a 256-character buffer: cut to fit.
  std::string name = m_Gfx.m_sImage + "+extrude_" + std::to_string(GetObjectKey());
  if (name.size() > 255)
    name.resize(255);
  return name;
}

// Sums up the height maps that BuildExtrusion would paint, in the level's object order, so moving,
// resizing or swapping one changes the hash. Without any, the result is the inverted start value.
uint32_t CObject_Gfx_Extrude::GetMeshHash() const
{
  uint32_t crc = kExtrudeHashStart;
  if (m_pLevel)
  {
    for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
    {
      if (!object || object->m_iKind != ObjectKind_GfxHeightMap)
        continue;
      const auto* map = dynamic_cast<const CObject_Gfx_HeightMap*>(object.get());
      // The same test as in step 8 of BuildExtrusion; the two must agree, or the hash would speak
      // for other maps than the ones painted.
      if (!map || map->m_iDrawOrder != m_iDrawOrder || !map->IsImageLoaded())
        continue;
      std::vector<uint8_t> bytes(map->m_Gfx.m_sImage.begin(), map->m_Gfx.m_sImage.end());
      AppendInt32(bytes, map->m_HalfSize.x);
      AppendInt32(bytes, map->m_HalfSize.y);
      AppendInt32(bytes, map->m_iX);
      AppendInt32(bytes, map->m_iY);
      AppendInt32(bytes, m_Gfx.m_uBlur);
      AppendInt32(bytes, m_Gfx.m_uDownscaling);
      crc = CrcUpdate(crc, bytes);
    }
  }
  return ~crc;
}

CResourceDeps CObject_Gfx_Extrude::GetMeshDeps() const
{
  CResourceDeps deps;
  if (m_Gfx.m_spImage)
  {
    for (const CResourceDeps::CEntry& entry : m_Gfx.m_spImage->m_Deps.m_lEntries)
      deps.Add(entry.m_sPath.c_str());
  }
  if (!m_ExtrudeMap.m_sImage.empty())
    deps.Add(("data/" + m_ExtrudeMap.m_sImage + ".png").c_str());
  deps.m_uHash = GetMeshHash();
  return deps;
}

// Ends with m_spMesh null (no art, or no resource) or with its strips in place if loading or
// baking worked. The handler may return a mesh that is already alive, so strips that are still
// there after the check of the deps are used as they are.
void CObject_Gfx_Extrude::Create()
{
  CObject_Gfx::Create();
  if (!IsImageLoaded())
  {
    m_spMesh.reset();
    return;
  }
  const std::string name = GetMeshName();
  const CResourceDeps deps = GetMeshDeps();
  m_spMesh = GetOrCreateResource<CRenderStripGroup_VT>(g_GameServices.m_pResourceHandler, kKindRenderStripVT,
                                                      name.c_str(), 0, &deps);
  if (!m_spMesh)
    return;
  // A mesh kept alive from an earlier load of the level was made for the
  // height maps as they were then.
  if (m_spMesh->m_Deps.m_uHash != deps.m_uHash || m_spMesh->m_Deps.m_lEntries.size() != deps.m_lEntries.size())
  {
    m_spMesh->m_Deps = deps;
    m_spMesh->Load();
  }
  if (!m_spMesh->m_lStrips.empty())
    return;
  if (!LoadMeshCache())
    BuildExtrusion();
}

// The fingerprint must match the deps before the file is read, and the whole file is checked
// before strips are filled. Any failure returns false, and Create then bakes. The image and the
// mesh must exist, which Create has made sure of.
bool CObject_Gfx_Extrude::LoadMeshCache()
{
  CRenderStripGroup_VT& mesh = *m_spMesh;
  mesh.Load();
  const std::string path = ProcessedMeshPath(mesh);
  if (path.empty() || !mesh.m_Deps.CheckFingerprint(path.c_str()))
    return false;
  CByteArray bytes;
  if (!FileReadAll(path.c_str(), bytes))
    return false;
  const int tiles = static_cast<int>(m_Gfx.m_spImage->m_Image.m_lTiles.size());
  std::string reason;
  if (!CheckExtrudeMeshBytes(bytes.Data(), bytes.Size(), tiles, reason))
  {
    LogPrintF("%s: %s; rebuilding it", true, path.c_str(), reason.c_str());
    return false;
  }
  CByteStream stream(std::move(bytes));
  stream.SetCursor(kProcessedMeshHeaderBytes);
  mesh.m_lStrips.resize(static_cast<size_t>(tiles));
  for (CRenderStrip_VT& strip : mesh.m_lStrips)
  {
    if (!strip.Read(stream, kStripKindVT))
    {
      mesh.Load();
      return false;
    }
  }
  return true;
}

bool CObject_Gfx_Extrude::SaveMeshCache()
{
  CRenderStripGroup_VT& mesh = *m_spMesh;
  const std::string path = ProcessedMeshPath(mesh);
  if (path.empty())
    return false;
  CByteStream stream;
  const int32_t header[2] = {kProcessedMeshVersionVT, static_cast<int32_t>(mesh.m_lStrips.size())};
  bool ok = stream.Write(header, sizeof(header));
  for (const CRenderStrip_VT& strip : mesh.m_lStrips)
    ok = strip.Write(stream, kStripKindVT) && ok;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos)
    FileCreateDirectories(path.substr(0, slash).c_str());
  if (!ok || !FileWriteAll(path.c_str(), stream.Data(), stream.Cursor()))
  {
    // Reported, not fatal: the built strips draw on, and no older cache may
    // count as current for what was built now.
    LogPrintF("Failed to save '%s'", 1, path.c_str());
    // The fingerprint goes first, so a mesh file that cannot be removed is left without one.
    for (const std::string& file : {path + ".fp", path})
      FileRemove(file.c_str());
    return false;
  }
  // Written only after the mesh file is complete; the other way round, a failed write could leave
  // a fingerprint for a mesh that was not saved.
  mesh.m_Deps.WriteFingerprint(path.c_str());
  LogPrintF("processed extrude: %s", true, mesh.m_sName.c_str());
  return true;
}

// Sides count from the top clockwise, 0 to 3, the same order as the bands and their quarter turns
// in BuildExtrusion. Below the middle layer all four get the same grey, chosen by the sign of the
// parallax; from it on, the level info's flags decide per side, and a level without that info gets
// 1.
float CObject_Gfx_Extrude::GetEdgeBandGrey(int side) const
{
  if (m_iDrawOrder < kExtrudeMidLayer)
    return m_fParallax < 0.0f ? 1.0f : 0.0f;
  const auto* info = m_pLevel ? dynamic_cast<const CObject_LevelInfo*>(m_pLevel->m_pLevelInfo) : nullptr;
  if (!info)
    return 1.0f;
  const bool flags[4] = {info->m_bFlattenExtrudeUp, info->m_bFlattenExtrudeRight, info->m_bFlattenExtrudeDown,
                         info->m_bFlattenExtrudeLeft};
  return flags[side & 3] ? 0.0f : 1.0f;
}

// Bakes the mesh from scratch and replaces the strips it had. Returns without a change when the
// art or the mesh is missing. The drawing steps run under one render lock; the vertex work and the
// file writing run outside it, on the field's pixels read back before.
void CObject_Gfx_Extrude::BuildExtrusion()
{
  if (!IsImageLoaded() || !m_spMesh)
    return;
  CImage_Tiled& image = m_Gfx.m_spImage->m_Image;
  const int width = image.m_iWidth, height = image.m_iHeight;
  const int columns = image.Columns();
  const int slots = static_cast<int>(image.m_lTiles.size());
  const bool single = slots == 1;

  // 1. The tiles' meshes, welded and stitched along their seams.
  std::vector<CTriangleMesh> meshes(static_cast<size_t>(slots));
  for (int tile = 0; tile < slots; ++tile)
  {
    // Empty slots keep an empty mesh so that tile numbers stay valid in the meshes, the strips and
    // the cache.
    if (!image.HasTile(tile))
      continue;
    const CRenderStrip_VT& strip = image.m_lTiles[static_cast<size_t>(tile)].m_Strip;
    if (strip.m_IndexBuffer.m_iCount <= 0 || strip.m_VertexBuffer.m_iCount <= 0)
      continue;
    meshes[static_cast<size_t>(tile)].Build(strip);
    meshes[static_cast<size_t>(tile)].WeldVertices(kWeldDistance);
    // Heights live only at vertices: a packed mesh whose vertices all lie on
    // the art's outline, where the field is 0, would stay flat.
    meshes[static_cast<size_t>(tile)].SplitLongEdges(kVertexSpacing);
  }
  image.StitchMeshSeams(meshes);

  // 2, 3. The field's size and the shape image.
  const float scale = ExtrudeFieldScale(width, height);
  // At least one pixel, since a long thin picture can round to 0 after scaling.
  const int fieldWidth = std::max(1, RoundHalfAway(static_cast<float>(width) * scale));
  const int fieldHeight = std::max(1, RoundHalfAway(static_cast<float>(height) * scale));
  const CFloatRect rect = GetDrawRect();
  CFieldMapping mapping{rect, static_cast<float>(fieldWidth), static_cast<float>(fieldHeight)};
  const bool rectUsable = rect.right > rect.left && rect.bottom > rect.top;

  // The map is loaded before the render lock is taken: its load may wait
  // for a thread that needs the lock.
  if (!m_ExtrudeMap.m_sImage.empty() && !IsImageItemLoaded(m_ExtrudeMap))
    m_ExtrudeMap.BakeLightmap(g_GameServices.m_pResourceHandler, "extrude_map", false);

  CImageD3D shape, field;
  std::vector<CImageD3D*> scratch;
  {
    RenderLock lock;
    // The texture is rounded up to a multiple of four, so a field 501 wide gets 504;
    // ExtendEdgesIntoPadding deals with the extra columns and rows.
    shape.Create(fieldWidth, fieldHeight, ImageFormat_BGRA, ImageFlag_RenderTarget, (fieldWidth + 3) & ~3,
                 (fieldHeight + 3) & ~3);
    shape.SetName("extrude_shape");
    PushRenderTarget(&shape);
    ClearRenderTarget(0);

    // 5. The shape: the extrude map's part under the art, else the art.
    const CFloatRect& e = m_ExtrudeMap.m_Area;
    const bool useMap = !m_ExtrudeMap.m_sImage.empty() && IsImageItemLoaded(m_ExtrudeMap) && e.right > e.left &&
                        e.bottom > e.top && rectUsable;
    const CStripRect whole{0.0f, 0.0f, static_cast<float>(fieldWidth), static_cast<float>(fieldHeight)};
    float spread = 0.0f;
    if (useMap)
    {
      CImage_Tiled& map = m_ExtrudeMap.m_spImage->m_Image;
      const float w = static_cast<float>(map.m_iWidth), h = static_cast<float>(map.m_iHeight);
      const float ew = e.right - e.left, eh = e.bottom - e.top;
      // The part of the map that lies under the art, in map pixels. With a map 200 wide over 0 to
      // 400 and art from 100 to 300, the source runs from 50 to 150.
      const CStripRect source{w * (rect.left - e.left) / ew, h * (rect.top - e.top) / eh, w * (rect.right - e.left) / ew,
                              h * (rect.bottom - e.top) / eh};
      map.Draw(scratch, whole, source, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu));
      // Scaled with the field, so the spread covers the same distance in the art at any field
      // size. The map takes it with the opposite sign from the art's own shape.
      spread = static_cast<float>(RoundHalfAway(-kExtrudeSpread * scale));
    }
    else
    {
      const CStripRect source{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
      image.Draw(scratch, whole, source, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu));
      spread = static_cast<float>(RoundHalfAway(kExtrudeSpread * scale));
    }
    g_Renderer.BindRenderTarget();
    shape.ReadBack(shape);
    PopRenderTarget();
    ExtendEdgesIntoPadding(shape);

    // 6. The distance field.
    BuildDistanceField(shape, field, 0, spread);
    field.SetName("extrude_field");
    // Turns the distance field into a render target without clearing it, because bands and height
    // maps are laid over the distances already there.
    field.m_uFlags |= ImageFlag_RenderTarget | ImageFlag_KeepPixels;
    PushRenderTarget(&field);

    // 7. The level's edges.
    CImageD3D* edge = FindRenderImage(kEdgeImageName);
    if (edge && m_pLevel && rectUsable)
    {
      const float left = static_cast<float>(m_pLevel->m_iMinX), top = static_cast<float>(m_pLevel->m_iMinY);
      const float right = static_cast<float>(m_pLevel->m_iMaxX), bottom = static_cast<float>(m_pLevel->m_iMaxY);
      const float cy = (top + bottom) * 0.5f;
      const float h = (bottom - top) * 0.5f + kBandOverhang;
      // In the order of GetEdgeBandGrey. The side bands are given lying down and turned upright
      // when drawn: in a level from (0, 0) to (1000, 600), the right one is 616 by 200 around
      // (908, 300) and, once turned, covers x 808 to 1008 and y -8 to 608, before the growth.
      const CFloatRect bands[4] = {
        {left - kBandOverhang, top - kBandOverhang, right + kBandOverhang, top + kBandDepth},
        {right - kBandSideInset - h, cy - kBandSideHalf, right - kBandSideInset + h, cy + kBandSideHalf},
        {left - kBandOverhang, bottom - kBandDepth, right + kBandOverhang, bottom + kBandOverhang},
        {left + kBandSideInset - h, cy - kBandSideHalf, left + kBandSideInset + h, cy + kBandSideHalf},
      };
      for (int side = 0; side < 4; ++side)
      {
        const CFloatRect& b = bands[side];
        const float x0 = mapping.X(b.left - kBandGrowth), x1 = mapping.X(b.right + kBandGrowth);
        const float y0 = mapping.Y(b.top - kBandGrowth), y1 = mapping.Y(b.bottom + kBandGrowth);
        const CVector2 centre{(x0 + x1) * 0.5f, (y0 + y1) * 0.5f};
        const CVector2 size{(x1 - x0) / static_cast<float>(edge->m_iWidth), (y1 - y0) / static_cast<float>(edge->m_iHeight)};
        DrawImage(scratch, centre, CDrawParams(DrawMode_Alpha, GreyColour(GetEdgeBandGrey(side)), edge), size,
                  kPi * 0.5f * static_cast<float>(side));
      }
    }

    // 8. The height maps of this draw order.
    if (m_pLevel && rectUsable)
    {
      for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
      {
        if (!object || object->m_iKind != ObjectKind_GfxHeightMap)
          continue;
        auto* map = dynamic_cast<CObject_Gfx_HeightMap*>(object.get());
        if (!map || map->m_iDrawOrder != m_iDrawOrder || !map->IsImageLoaded())
          continue;
        const float x = static_cast<float>(map->m_iX), y = static_cast<float>(map->m_iY);
        const float hx = static_cast<float>(map->m_HalfSize.x), hy = static_cast<float>(map->m_HalfSize.y);
        const CStripRect box{mapping.X(x - hx), mapping.Y(y - hy), mapping.X(x + hx), mapping.Y(y + hy)};
        CImage_Tiled& picture = map->m_Gfx.m_spImage->m_Image;
        const CStripRect source{0.0f, 0.0f, static_cast<float>(picture.m_iWidth), static_cast<float>(picture.m_iHeight)};
        CTransformStack& world = g_Renderer.m_WorldStack;
        world.Push();
        RotateTransformAround(world, CVector2{(box.m_fLeft + box.m_fRight) * 0.5f, (box.m_fTop + box.m_fBottom) * 0.5f},
                              map->GetAngleRadians(), 0.0f);
        // The height becomes the tint: 0.5 gives 0xFF808080. Height maps come after the bands and
        // so lie over them, and later ones in the level lie over earlier ones.
        picture.Draw(scratch, box, source, CDrawParams(DrawMode_Alpha, GreyColour(map->m_fHeight)));
        world.Pop();
      }
    }

    // 9. The finished field read back.
    g_Renderer.BindRenderTarget();
    // Step 10 reads single pixels after the lock is gone, so the painted field must be back in
    // memory by now.
    field.ReadBack(field);
    PopRenderTarget();
    ReleaseScratchImages(scratch);
  }

  // 10. One strip per tile slot, each corner lifted by the field under it.
  CRenderStripGroup_VT& mesh = *m_spMesh;
  mesh.Load();
  mesh.m_lStrips.resize(static_cast<size_t>(slots));
  const int maxX = std::max(0, field.m_iWidth - 1), maxY = std::max(0, field.m_iHeight - 1);
  for (int tile = 0; tile < slots; ++tile)
  {
    CTriangleMesh& tileMesh = meshes[static_cast<size_t>(tile)];
    if (!image.HasTile(tile) || tileMesh.TriangleCount() == 0)
      continue;
    // Vertices are relative to their tile, whose border overlaps its neighbours. Tile 5 of an
    // image with 4 columns is in column 1, row 1, so both offsets are kTileCoreSize - kTileBorder;
    // tile 0 starts at -kTileBorder.
    const float offsetX = single ? 0.0f : static_cast<float>((tile % columns) * kTileCoreSize - kTileBorder);
    const float offsetY = single ? 0.0f : static_cast<float>((tile / columns) * kTileCoreSize - kTileBorder);
    for (CMeshTriangle& triangle : tileMesh.m_lTriangles)
    {
      for (CVertex_VT& corner : triangle.m_aCorners)
      {
        const float fx = (corner.x + offsetX) * scale, fy = (corner.y + offsetY) * scale;
        // Border vertices can lie outside the picture, at negative positions for instance; the
        // clamp gives them the nearest pixel of the field.
        const int px = static_cast<int>(std::clamp(fx, 0.0f, static_cast<float>(maxX)));
        const int py = static_cast<int>(std::clamp(fy, 0.0f, static_cast<float>(maxY)));
        const int value = static_cast<int>(field.ReadPixel(px, py) >> 24);
        corner.z = ExtrudeHeightOfFieldValue(value);
      }
    }
    // Skipped slots keep their default strip, so the count still equals the number of tiles, which
    // CheckExtrudeMeshBytes demands on the next load.
    mesh.m_lStrips[static_cast<size_t>(tile)].BuildFromMesh(tileMesh.Corners(), tileMesh.TriangleCount());
  }

  // 11, 12. Saved; the images go with this function.
  SaveMeshCache();
  // The images are released by hand under a new lock: their destructors run only after this lock,
  // declared last, has been let go.
  RenderLock lock;
  shape.Release();
  field.Release();
}

// With the extrude option off, the flat drawing of CObject_Gfx takes over completely. Otherwise
// the mesh shows in view mode 0 or on the focused object, and art without a mesh draws nothing
// here but its editor marks.
void CObject_Gfx_Extrude::Draw(const CDrawContext& context)
{
  const bool extrudeOn = g_pKestrune ? g_pKestrune->m_Config.m_bVideoExtrude : true;
  if (!extrudeOn)
  {
    CObject_Gfx::Draw(context);
    return;
  }
  if (m_bExcludeFromExport && IsExportFrame(context))
    return;
  const bool loaded = IsImageLoaded();
  // In the game, missing art is reported and nothing is drawn; the editor goes on, so that the
  // label can mark the object.
  if (!loaded && !g_GameServices.m_bEditorEnabled)
  {
    if (!m_Gfx.m_sImage.empty())
      ReportMissingArt(*this, m_Gfx.m_sImage, m_bReportedMissing);
    return;
  }
  const bool focused = IsEditFocused();
  if (loaded && m_spMesh && (context.m_iViewMode == 0 || focused) && context.m_plScratchImages)
  {
    const int32_t alpha = GetFadeAlpha();
    if (alpha > 0)
    {
      Color32 colour = 0, stroke = 0;
      GetDrawColors(context, alpha, colour, stroke);
      m_Gfx.DrawExtruded(context, GetDrawRect(), GetAngleRadians(), m_fParallax, m_fExtrude, m_spMesh.get(), colour,
                         GetClipRect(), stroke, m_bAutoDepthScale);
    }
  }
  if ((context.m_iViewMode != 0 && context.m_iViewMode != 1) || (context.m_iViewMode == 0 && !loaded))
    DrawEditLabel(context);
  if (focused)
    DrawOutline(context, GetEditColor(context), 18.0f, 4.0f);
}

// The fade handlers belong to CObject_Gfx and are cast to the plain handler type, so this
// description fits only kinds derived from it.
void DescribeGfxExtrude(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
  def.AddInput("fade_in", static_cast<ObjectPlainHandler>(&CObject_Gfx::FadeIn), 0);
  def.AddInput("fade_out", static_cast<ObjectPlainHandler>(&CObject_Gfx::FadeOut), 0);
}
