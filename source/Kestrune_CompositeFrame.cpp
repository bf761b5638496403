/*
 * Draws one picture of the game world into the current render target: the levels in view, the art
 * that stands in for missing ones, the map screen and the post effects. RenderWorld is the entry.
 * It gathers the visible levels when the level lies on a map, builds a CCompositeFrame, registers
 * levels with it and calls Composite once. Composite draws into a pooled main composite, which the
 * map overlay may swap for another target, and then ApplyPostEffects copies that to the target
 * below. The render target, view and world stacks are shared renderer state, so the order of
 * pushes and pops matters throughout.
 */
#include "Kestrune_CompositeFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "Edit/Kestrune_Edit.h"
#include "Kestrune_Camera.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_GfxItem.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelResource.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "UI/Kestrune_Map.h"
#include "UI/Kestrune_UI.h"
#include "Vantro/Image.h"
#include "Vantro/Log.h"
#include "Vantro/RenderBloom.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/FrameProfile.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

// Each row is a mask bit, a first sort key and a key count. The ranges follow one another without
// gaps from 0 to 0xFFFF00: the first ends at 0x30000, where the second starts. RenderScenes draws
// a row with mask bit 0 whatever the editor's mask says.
const CLayerGroup kLayerGroups[kLayerGroupCount] = {
    {0x1, 0x0, 0x30000},       {0, 0x30000, 0x20000},     {0x2, 0x50000, 0xA0000},  {0x4, 0xF0000, 0x70000},
    {0x8, 0x160000, 0x30000}, {0, 0x190000, 0x30000}, {0x10, 0x1C0000, 0xE3FF00},
};

namespace
{
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr Color32 kTrailColour = 0xFFFF0000u;
constexpr Color32 kSelectedTint = 0xFFE98256u;
constexpr Color32 kHoveredTint = 0x8074412Bu;
constexpr Color32 kEditModeTint = 0x40404040u;
constexpr Color32 kPlainTint = 0xA0404040u;
constexpr int32_t kWorldMapHandle = kObjectIdMapLevel;
constexpr float kMapArtDepth = -85.238037f;
// Enough to hide a seam without visible scaling: a box 10000 wide has a half width of 5000, which
// becomes 5001.
constexpr float kMapArtGrow = 1.0002f;
constexpr float kFullMapScale = 4.0f;
constexpr int32_t kTrailFirstPoint = 250;
// Points per polyline call. DrawBallTrail advances by one less than this, so that neighbouring
// pieces share a point.
constexpr int32_t kTrailPieceLength = 2730;
// Counted in frames. At the 1/60 used for the fog's time this wraps after 7200 seconds.
constexpr int32_t kFogPeriod = 432000;
constexpr int32_t kEndKey = 0x1000000;

// No shift and a zoom of 1. It replaces m_Camera once the camera matrix is on the view stack, so
// that the camera is not applied twice.
const CVector3 kNoCamera{0.0f, 0.0f, 1.0f};

// Strict on all four sides: touching edges do not overlap.
bool Overlaps(const CIntRect& a, const CIntRect& b)
{
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

CIntRect Moved(const CIntRect& rect, int32_t dx, int32_t dy)
{
  return CIntRect{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

// A typed area answers from its field. For another object class the property text decides, and
// just the exact texts "1" and "true" count as set.
bool IsGlobalSimulation(CObject& area)
{
  if (const auto* typed = dynamic_cast<const CObject_Map_Area*>(&area))
    return typed->m_bGlobalSimulation;
  const std::string text = ReadPropertyText(area, "global_simulation");
  return text == "1" || text == "true";
}

// Half the width and height, although the property is called size: AreaBox goes this far to both
// sides of the position. The fallback of 32, 32 therefore gives a box of 64 by 64.
CIntPair AreaHalfSize(CObject& area)
{
  if (const auto* typed = dynamic_cast<const CObject_Map_Area*>(&area))
    return typed->m_Size;
  CIntPair size{32, 32};
  const std::string text = ReadPropertyText(area, "size");
  if (!text.empty())
    ParseIntPair(size, text.c_str(), ',');
  return size;
}

// The area's own box on the map.
CRectF AreaBox(CObject& area)
{
  const CIntPair half = AreaHalfSize(area);
  return CRectF{static_cast<float>(area.m_iX - half.x), static_cast<float>(area.m_iY - half.y),
                static_cast<float>(area.m_iX + half.x), static_cast<float>(area.m_iY + half.y)};
}

CRectF MovedF(const CRectF& rect, const CIntPair& by)
{
  const float x = static_cast<float>(by.x), y = static_cast<float>(by.y);
  return CRectF{rect.left + x, rect.top + y, rect.right + x, rect.bottom + y};
}

CRectF GrownAboutCentre(const CRectF& rect, float factor)
{
  const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.top + rect.bottom) * 0.5f;
  const float hw = (rect.right - rect.left) * 0.5f * factor, hh = (rect.bottom - rect.top) * 0.5f * factor;
  return CRectF{cx - hw, cy - hh, cx + hw, cy + hh};
}

// Turns a shared image into a raw pointer that may be drawn, or null while it is absent, not
// created or empty. Callers treat null as "no picture"; the pointer carries no ownership.
CImageD3D* Loaded(const std::shared_ptr<CImageD3D>& image)
{
  return image && image->IsCreated() && image->m_iWidth > 0 && image->m_iHeight > 0 ? image.get() : nullptr;
}

CRectF UsedArea(const CImageD3D& image)
{
  return CRectF{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
}

// The used area as texture coordinates.
CRectF UsedUV(const CImageD3D& image)
{
  // The texture can be larger than the picture in it: 512 used pixels of 1024 give 0.5. The lower
  // bound of 1 keeps the division valid before a texture has a size.
  const float tw = static_cast<float>(std::max(image.m_iTextureWidth, 1));
  const float th = static_cast<float>(std::max(image.m_iTextureHeight, 1));
  return CRectF{0.0f, 0.0f, static_cast<float>(image.m_iWidth) / tw, static_cast<float>(image.m_iHeight) / th};
}

// One strip of two texture coordinate pairs taken as given.
void DrawQuadVTT(std::vector<CImageD3D*>& scratch, const CRectF& rect, const CRectF& uv, const CRectF& uv2,
                 const CDrawParams& params)
{
  CVertexBatch batch(scratch, AllocVertices(4 * sizeof(CVertex_VTT), VertexFormat_VTT), 4);
  CVertex_VTT* v = reinterpret_cast<CVertex_VTT*>(batch.m_pCursor);
  // Strip order: top left, top right, bottom left, bottom right. Swapping the last two would fold
  // the quad over itself.
  v[0] = {rect.left, rect.top, 0.0f, uv.left, uv.top, uv2.left, uv2.top};
  v[1] = {rect.right, rect.top, 0.0f, uv.right, uv.top, uv2.right, uv2.top};
  v[2] = {rect.left, rect.bottom, 0.0f, uv.left, uv.bottom, uv2.left, uv2.bottom};
  v[3] = {rect.right, rect.bottom, 0.0f, uv.right, uv.bottom, uv2.right, uv2.bottom};
  FlushVertices(VertexFormat_VTT, batch, params);
}

// Another image in place of the current render target; the stack keeps
// its depth. The previous one, or null without a current target.
CImageD3D* ReplaceCurrentTarget(CImageD3D* image)
{
  CRendererD3D& renderer = g_Renderer;
  // Null also tells the caller that nothing was changed, so it must not try to put a previous
  // target back.
  if (!image || renderer.m_iRenderTargetCount <= 0 || !GetCurrentRenderTarget())
    return nullptr;
  if (image->m_uFlags & ImageFlag_Dirty)
    image->Upload();
  // A reference to the slot itself, so the assignment below exchanges the image on the stack. The
  // stack's height stays the same and no extra pop is owed.
  CImageD3D*& top = renderer.m_apRenderTargets[renderer.m_iRenderTargetCount - 1];
  CImageD3D* previous = top;
  top = image;
  return previous;
}

// The alpha of a premultiplied image goes into its colour channels.
Color32 ForImage(Color32 colour, const CImageD3D& image)
{
  if (!(image.m_uFlags & ImageFlag_Premultiplied))
    return colour;
  const uint32_t a = colour >> 24;
  if (a == 0)
    return 0;
  // Rounded integer scaling. With c 200 and alpha 128 it gives (25600 + 127) / 255 = 100, and
  // alpha 255 leaves each channel unchanged.
  auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (scale((colour >> 16) & 0xFF) << 16) | (scale((colour >> 8) & 0xFF) << 8) | scale(colour & 0xFF);
}

// The vignette's clear middle in its own pixels, a texel inside the edge
// of where its alpha is 0 so that filtering there reads only clear texels:
// blending there changes nothing. Copied at its size into a target and
// read back once per image (any format); empty when it has none.
CIntRect ClearMiddle(std::vector<CImageD3D*>& scratch, CImageD3D& image)
{
  // The cache holds one image and is keyed by its texture. The weak pointer does not keep that
  // texture alive, and a replaced texture no longer matches, which forces a new measurement.
  static std::weak_ptr<CGpuTexture2D> s_Texture;
  static CIntRect s_Clear{};
  if (image.m_uFlags & ImageFlag_Dirty)
    image.Upload();
  if (image.m_spTexture && s_Texture.lock() == image.m_spTexture)
    return s_Clear;
  // Remembered before the measurement, with an empty result. An early return below therefore
  // leaves "no clear middle" cached for this texture, and the read-back is not repeated on each
  // frame.
  s_Texture = image.m_spTexture;
  s_Clear = CIntRect{};
  const int w = image.m_iWidth, h = image.m_iHeight;
  if (!image.m_spTexture || w < 8 || h < 8)
    return s_Clear;
  CImageD3D drawn;
  drawn.Create(w, h, ImageFormat_BGRA, ImageFlag_RenderTarget);
  drawn.SetName("vignette read-back");
  PushRenderTarget(&drawn);
  ClearRenderTarget(0);
  const CRectF whole{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h)};
  DrawImageRect(scratch, whole, whole, CDrawParams(DrawMode_Copy, kWhite, &image));
  PopRenderTarget();
  CImageD3D copy;
  copy.Create(drawn.m_iTextureWidth, drawn.m_iTextureHeight, ImageFormat_BGRA, ImageFlag_KeepPixels);
  // The read-back needs two textures of equal size; otherwise the result stays empty and the
  // vignette is drawn whole.
  if (copy.m_iTextureWidth != drawn.m_iTextureWidth || copy.m_iTextureHeight != drawn.m_iTextureHeight)
    return s_Clear;
  copy.ReadBack(drawn);
  // Tests a half-open rectangle and stops at the first texel with alpha, so most rejected sizes
  // should cost little.
  auto clear = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (copy.GetPixel(x, y) >> 24)
          return false;
    return true;
  };
  // Shrunk about the middle until every texel in it is clear.
  const int cx = w / 2, cy = h / 2;
  // Both insets grow in proportion, keeping the picture's shape. For 1920 by 1080 the shorter half
  // is 540, and step 270 gives insets of 480 and 270. The first clear rectangle found is the
  // largest of this series.
  for (int step = 0; step < std::min(cx, cy); ++step)
  {
    const int x0 = step * cx / std::min(cx, cy), y0 = step * cy / std::min(cx, cy);
    // Stops before the extra texel taken off each side would leave an empty rectangle.
    if (x0 + 1 >= w - x0 - 1 || y0 + 1 >= h - y0 - 1)
      break;
    if (clear(x0, y0, w - x0, h - y0))
    {
      s_Clear = CIntRect{x0 + 1, y0 + 1, w - x0 - 1, h - y0 - 1};
      break;
    }
  }
  return s_Clear;
}

// The vignette over the target, left out over its clear middle.
void DrawVignette(std::vector<CImageD3D*>& scratch, CImageD3D& vignette, float width, float height)
{
  const CIntRect clear = ClearMiddle(scratch, vignette);
  const float sx = width / static_cast<float>(vignette.m_iWidth), sy = height / static_cast<float>(vignette.m_iHeight);
  const CDrawParams params(DrawMode_Alpha, kWhite, &vignette);
  // Magnified only: a smaller picture would be filtered from its mip levels.
  const bool magnified = sx >= 1.0f && sy >= 1.0f;
  // Rounded inwards to whole target pixels, so nothing outside the clear part is skipped. With a
  // scale of 1.5, a clear span from 101 to 501 becomes 152 to 751.
  const float x0 = std::ceil(static_cast<float>(clear.left) * sx), x1 = std::floor(static_cast<float>(clear.right) * sx);
  const float y0 = std::ceil(static_cast<float>(clear.top) * sy), y1 = std::floor(static_cast<float>(clear.bottom) * sy);
  // An empty clear rectangle ends here too, since it leaves x1 no greater than x0.
  if (!magnified || !(x1 > x0) || !(y1 > y0))
  {
    DrawImageRect(scratch, CRectF{0.0f, 0.0f, width, height}, UsedArea(vignette), params);
    return;
  }
  // Bands above and below, and the two sides between them.
  const CRectF bands[4] = {{0.0f, 0.0f, width, y0}, {0.0f, y1, width, height}, {0.0f, y0, x0, y1}, {x1, y0, width, y1}};
  // Dividing by the scale gives each band the source part it would have had in the full draw, so
  // the bands join without a shift.
  for (const CRectF& band : bands)
    DrawImageRect(scratch, band, CRectF{band.left / sx, band.top / sy, band.right / sx, band.bottom / sy}, params);
}

// The first shared image of that name.
CImageD3D* RenderImageNamed(const char* name)
{
  // kRenderImageRows and m_aspImages share one index. A row that matches but is not loaded gives
  // null; the search does not go on to a later row.
  CKestrune_RenderResources& resources = GetRenderResources();
  for (int i = 0; i < kRenderImageCount; ++i)
  {
    if (strcmp(kRenderImageRows[i].m_pName, name) == 0)
      return Loaded(resources.m_aspImages[i]);
  }
  return nullptr;
}

// A world-map art item over the area: its rectangle moved by the offset,
// clipped to the area, in white.
void DrawMapItem(const CSceneView& view, CGfxItem* item, const CIntPair& offset, const CRectF& clip)
{
  if (!item)
    return;
  const float x = static_cast<float>(offset.x), y = static_cast<float>(offset.y);
  const CFloatRect rect{item->m_Area.left + x, item->m_Area.top + y, item->m_Area.right + x, item->m_Area.bottom + y};
  // Both callers build the clip from whole numbers, so these casts drop no fraction.
  const CIntRect box{static_cast<int32_t>(clip.left), static_cast<int32_t>(clip.top), static_cast<int32_t>(clip.right),
                     static_cast<int32_t>(clip.bottom)};
  item->DrawInView(view, rect, 0.0f, 0.0f, kWhite, box, 0u, true);
}

// The area's picture for the map: its own generated image, else the
// loaded art thumbnail, else the geometry thumbnail; art tells which one
// came.
CImageD3D* AreaPicture(CObject& area, bool& art)
{
  // Set before any return, so art is also false when there is no picture or just the geometry
  // thumbnail. DrawMapArt picks the tint by it.
  art = false;
  auto* typed = dynamic_cast<CObject_Map_Area*>(&area);
  if (!typed)
    return nullptr;
  if (CImageD3D* own = Loaded(typed->m_spGeneratedImage))
  {
    art = true;
    return own;
  }
  if (CImageD3D* thumb = Loaded(typed->m_spArtThumbnail))
  {
    art = true;
    return thumb;
  }
  return Loaded(typed->m_spGeometryThumbnail);
}
} // namespace

int32_t RoundViewEdgeUp(float value)
{
  // In double: in float the bias would carry whole edges beyond 128 up by one.
  const double v = value;
  // For positive values this is a ceiling with a little tolerance: 10.0 stays 10, 10.000005 also
  // stays 10, and 10.5 becomes 11. Without the tolerance, float noise on a whole edge would widen
  // the view by one.
  return v > 0.00001 ? static_cast<int32_t>(v + 0.999989) : static_cast<int32_t>(v - 1.000009);
}

CFrameHostState& GetFrameHostState()
{
  static CFrameHostState s_State;
  return s_State;
}

// Back to the state of a search with nothing outstanding, which is why m_bAllLoaded starts true.
// The vectors keep their capacity, so reusing one object avoids new allocations.
void CVisibleLevels::Clear()
{
  m_lLevels.clear();
  m_lMissingAreas.clear();
  m_bAllLoaded = true;
  m_lRequested.clear();
}

CVisibleLevels GatherVisibleLevels(CLevel& level, const CVector3& camera, bool request, const CIntPoint& screenSize)
{
  CVisibleLevels out;
  GatherVisibleLevels(level, camera, request, screenSize, out);
  return out;
}

// Sorts the map's areas into loaded levels and missing areas. With request set, absent levels are
// asked for through GetLevelResource; without it, the handler is just searched for what it already
// has.
void GatherVisibleLevels(CLevel& level, const CVector3& camera, bool request, const CIntPoint& screenSize,
                         CVisibleLevels& out)
{
  out.Clear();
  std::shared_ptr<CLevel> self = std::static_pointer_cast<CLevel>(level.weak_from_this().lock());
  // A level no shared pointer owns (tests, exports) is handed on unowned.
  if (!self)
    self = std::shared_ptr<CLevel>(std::shared_ptr<CLevel>(), &level);
  CLevel* map = level.m_spMapLevel.get();
  // Without a place on a map, or with a zoom that cannot be divided by, the level stands alone.
  // The negated comparison also catches a NaN zoom.
  if (!level.m_pMapArea || !map || !(camera.z > 0.0f))
  {
    out.m_lLevels.push_back(self);
    return;
  }

  const float zoom = camera.z;
  const CIntPair offset = GetLevelMapOffset(&level);
  // The camera position is in screen pixels, so dividing by the zoom gives world units. With
  // camera x 200, zoom 2 and a screen 1280 wide, the span is 100 to 740. A map offset of 1000 then
  // moves it to -900 to -260, in the map's coordinates, where the area rectangles lie.
  const CIntRect shown =
      Moved(CIntRect{static_cast<int32_t>(std::floor(camera.x / zoom + 0.00001f)),
                     static_cast<int32_t>(std::floor(camera.y / zoom + 0.00001f)),
                     RoundViewEdgeUp((static_cast<float>(screenSize.x) + camera.x) / zoom),
                     RoundViewEdgeUp((static_cast<float>(screenSize.y) + camera.y) / zoom)},
            -offset.x, -offset.y);

  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;
  for (CObject* area : map->m_lMapAreas)
  {
    if (!area)
      continue;
    const std::string& name = GetMapAreaLevelName(*area);
    // An area off screen is still kept if it belongs to the level being drawn or is simulated
    // globally.
    if (!Overlaps(GetMapAreaLevelRect(*area), shown) && name != level.m_sName && !IsGlobalSimulation(*area))
      continue;
    std::shared_ptr<CLevel> found;
    if (name == level.m_sName)
      found = self;
    else if (!name.empty() && request)
      found = GetLevelResource(handler, name.c_str(), false);
    else if (!name.empty() && handler)
      found = std::static_pointer_cast<CLevel>(handler->Find(kKindLevel, name.c_str(), 0, false));
    // No level found counts as failed, for instance when the area has no level name. The area then
    // goes to the missing list but does not hold m_bAllLoaded at false, since nothing is on its
    // way.
    const int32_t state = found ? found->GetLoadState() : kResourceFailed;
    if (state == kResourceLoaded)
    {
      out.m_lLevels.push_back(found);
      continue;
    }
    out.m_lMissingAreas.push_back(area);
    if (state != kResourceFailed)
      out.m_bAllLoaded = false;
    // Holding the shared pointer keeps a requested level alive for as long as the caller keeps the
    // result.
    if (found && request && state != kResourceFailed)
      out.m_lRequested.push_back(found);
  }
}

CCompositeFrame::CCompositeFrame(std::vector<CImageD3D*>* scratchImages, CScreenComposite* composite,
                                 CLevel* currentLevel, const CVector3& camera, uint32_t renderFlags, int32_t viewMode)
  : m_plScratchImages(scratchImages), m_pComposite(composite), m_pCurrentLevel(currentLevel), m_Camera(camera),
    m_CameraCopy(camera), m_iViewMode(viewMode), m_uRenderFlags(renderFlags)
{
  // The screen size is taken from the target current at construction, so that target must be
  // pushed before the frame is built. Composite later returns to it.
  if (const CImageD3D* target = GetCurrentRenderTarget())
  {
    m_iScreenWidth = target->m_iWidth;
    m_iScreenHeight = target->m_iHeight;
  }
  else
  {
    ReportAssert("Vantro/RenderDef", 296);
  }
  // The factor is 1/640. A height of 1080 and a zoom of 0.5 give 3.375; zooming out raises the
  // value, and it reaches kFullMapScale at a zoom of 0.421875.
  m_fMapScale = camera.z > 0.0f ? 0.0015625f / camera.z * static_cast<float>(m_iScreenHeight) : 0.0f;
  m_bKeepMissingMapArt = (renderFlags & kFrameKeepMissingMapArt) != 0;
  m_bModeTwoOrThree = viewMode == 2 || viewMode == 3;
  m_bOutlineMode = m_bModeTwoOrThree || viewMode == 7;
  m_bArtThumbnails = (renderFlags & kFrameArtThumbnails) != 0;
  // A frame composed inside another finds the list lent out and uses its own.
  if (composite)
    m_lViews.swap(composite->m_lFrameViews);
  // The borrowed list may hold old views. Reserving the room up front keeps views already set up
  // from being moved as others are added, up to kMaxFrameViews.
  m_lViews.clear();
  m_lViews.reserve(kMaxFrameViews);
}

CCompositeFrame::~CCompositeFrame()
{
  // The larger buffer goes back for the next frame. After a nested frame, the inner one has
  // already handed over its own list, so an outer list of equal capacity is simply freed.
  if (m_pComposite && m_pComposite->m_lFrameViews.capacity() < m_lViews.capacity())
  {
    m_lViews.clear();
    m_pComposite->m_lFrameViews.swap(m_lViews);
  }
}

// Each limit passes its own flag, so one kind of overflow does not silence the report of another.
void CCompositeFrame::ReportOnce(bool& reported, const char* text)
{
  if (reported)
    return;
  reported = true;
  LogPrintF("%s", 1, text);
}

// Returns false and drops the area when the array is full. The pointer is stored raw and
// dereferenced unchecked in DrawMapArt, so it must not be null and must outlive the frame.
bool CCompositeFrame::AddMapArtArea(CObject* area)
{
  if (m_iMapArtCount >= kMaxFrameMapAreas)
  {
    ReportOnce(m_bReportedMapArt, kTooManyMapArtReport);
    return false;
  }
  m_apMapArtAreas[m_iMapArtCount++] = area;
  return true;
}

// Same contract as AddMapArtArea, with its own array and its own report; Composite reads these
// entries when it draws the outlines.
bool CCompositeFrame::AddOutlineArea(CObject* area)
{
  if (m_iOutlineCount >= kMaxFrameMapAreas)
  {
    ReportOnce(m_bReportedOutlines, kTooManyOutlinesReport);
    return false;
  }
  m_apOutlineAreas[m_iOutlineCount++] = area;
  return true;
}

// Finds the map's own object for a level by comparing ids, because the level carries its own area
// record. A level without a map of its own is looked up in the current level's map.
CObject* CCompositeFrame::FindAreaObject(const CLevel& level) const
{
  const CLevel* map = level.m_spMapLevel ? level.m_spMapLevel.get()
                                         : (m_pCurrentLevel ? m_pCurrentLevel->m_spMapLevel.get() : nullptr);
  if (!level.m_pMapArea || !map)
    return nullptr;
  for (CObject* area : map->m_lMapAreas)
  {
    if (area && area->m_iId == level.m_pMapArea->m_iId)
      return area;
  }
  return nullptr;
}

void CCompositeFrame::AddLevelsOnScreen(const CVisibleLevels& visible)
{
  CLevel* current = m_pCurrentLevel;
  if (!current)
    return;
  m_MapOffset = GetLevelMapOffset(current);
  const float zoom = m_Camera.z;
  // The map gets a view of its own, used for map art and the overlay. Moving the camera back by
  // the offset times the zoom puts the map's origin at the offset within the current level.
  if (CLevel* map = current->m_spMapLevel.get())
    SetupDrawContext(map, m_MapView, m_plScratchImages, &map->m_Scene,
                     CVector3{m_Camera.x - static_cast<float>(m_MapOffset.x) * zoom,
                              m_Camera.y - static_cast<float>(m_MapOffset.y) * zoom, zoom},
                     m_iScreenWidth, m_iScreenHeight, kMapViewFlags, 0);

  for (const std::shared_ptr<CLevel>& shared : visible.m_lLevels)
  {
    CLevel* level = shared.get();
    if (!level || (level == current && (m_uRenderFlags & kFrameNoCurrentLevel)))
      continue;
    const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
    CObject* area = FindAreaObject(*level);
    // Such a level is represented by its map picture instead of its scene. The continue keeps it
    // out of the view and level arrays.
    if (m_iViewMode == 0 && info && info->m_bShowThumbInArtMode)
    {
      if (area)
        AddMapArtArea(area);
      continue;
    }
    if (m_iLevelCount >= kMaxLevelsOnScreen)
    {
      // Past the limit the level's scene is left out, but its outline can still be added below.
      ReportOnce(m_bReportedLevels, kTooManyLevelsReport);
    }
    else
    {
      CVector2 offset{0.0f, 0.0f};
      // The offset is what must be subtracted from a level's coordinates to reach the current
      // level's. With a centre of 320, a map offset of 100 and an area at 1000 it is -780, so the
      // level's centre lands at 320 + 780 = 1100, which is the area's position plus the map
      // offset.
      if (const CObject_Map_Area* record = level->m_pMapArea)
        offset = CVector2{static_cast<float>(record->m_LocalCenter.x - m_MapOffset.x - record->m_iX),
                          static_cast<float>(record->m_LocalCenter.y - m_MapOffset.y - record->m_iY)};
      CSceneView& view = m_lViews.emplace_back();
      SetupDrawContext(level, view, m_plScratchImages, &level->m_Scene,
                       CVector3{m_Camera.x + offset.x * zoom, m_Camera.y + offset.y * zoom, zoom}, m_iScreenWidth,
                       m_iScreenHeight, m_uRenderFlags, m_iViewMode);
      if (m_iViewMode == 0 && !(info && info->m_bHideGeoInArtMode))
        view.m_uCategoryMask |= kFrameArtGeometry;
      // The two arrays are parallel: GatherAreas reads the level and its offset with one index, so
      // both must grow together.
      m_apLevels[m_iLevelCount++] = level;
      m_aLevelOffsets[m_iLevelOffsetCount++] = offset;
    }
    if (m_bOutlineMode && area)
      AddOutlineArea(area);
  }

  // Areas without a loaded level are shown by their map picture. View modes 2 and 3 leave them out
  // unless the flag asks for them.
  if (!m_bModeTwoOrThree || m_bKeepMissingMapArt)
  {
    for (CObject* area : visible.m_lMissingAreas)
      AddMapArtArea(area);
  }
}

// The path for a level with no map: one view with the unshifted camera and a zero offset. It sets
// up no map view and adds no map art, so DrawMapArt returns at once.
void CCompositeFrame::AddCurrentLevel()
{
  CLevel* level = m_pCurrentLevel;
  if (!level || m_iLevelCount >= kMaxLevelsOnScreen)
    return;
  CSceneView& view = m_lViews.emplace_back();
  SetupDrawContext(level, view, m_plScratchImages, &level->m_Scene, m_Camera, m_iScreenWidth, m_iScreenHeight,
                   m_uRenderFlags, m_iViewMode);
  const CObject_LevelInfo* info = AsLevelInfo(level->m_pLevelInfo);
  if (m_iViewMode == 0 && !(info && info->m_bHideGeoInArtMode))
    view.m_uCategoryMask |= kFrameArtGeometry;
  m_apLevels[m_iLevelCount++] = level;
  m_aLevelOffsets[m_iLevelOffsetCount++] = CVector2{0.0f, 0.0f};
}

// Turns the clip objects in view into lists and averages, each weighted by its share of the
// screen. Composite calls it after the post effect flags are decided, because those control
// whether bloom and grading are collected.
void CCompositeFrame::GatherAreas(const CVector3& camera, CBackgroundList& backgrounds, CColorGradingList& grading,
                                  CBloomParams& bloom, CCausticsParams& caustics)
{
  // Lets go of the objects held for the frame before, ahead of collecting new ones.
  m_pComposite->ReleaseFrameRefs();
  backgrounds = CBackgroundList();
  grading = CColorGradingList();
  bloom = CBloomParams();
  // Zeros rather than the default values, because the fields serve as running sums first. The
  // defaults come back below if no clip contributes.
  caustics = CCausticsParams{0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float causticsWeight = 0.0f;
  const float width = static_cast<float>(m_iScreenWidth), height = static_cast<float>(m_iScreenHeight);
  const float screenArea = width * height;
  if (!(screenArea > 0.0f))
    return;

  for (int32_t i = 0; i < m_iLevelCount; ++i)
  {
    const CVector2& offset = m_aLevelOffsets[i];
    for (CObject* object : m_apLevels[i]->m_lGfxClips)
    {
      auto* clip = dynamic_cast<CObject_Gfx_Clip*>(object);
      if (!clip)
        continue;
      auto toScreen = [&](float p, float shift, float cameraAt) { return (p - shift) * camera.z - cameraAt; };
      // From level coordinates to screen pixels, cut to the screen. A clip at x 100 with half
      // width 50, no offset, zoom 2 and camera 60 covers 40 to 240.
      const CFloatRect rect{
          std::max(0.0f, toScreen(static_cast<float>(clip->m_iX - clip->m_HalfSize.x), offset.x, camera.x)),
          std::max(0.0f, toScreen(static_cast<float>(clip->m_iY - clip->m_HalfSize.y), offset.y, camera.y)),
          std::min(width, toScreen(static_cast<float>(clip->m_iX + clip->m_HalfSize.x), offset.x, camera.x)),
          std::min(height, toScreen(static_cast<float>(clip->m_iY + clip->m_HalfSize.y), offset.y, camera.y))};
      // Clamping turns a clip outside the screen inside out or flat, so this one test rejects it.
      if (!(rect.right > rect.left) || !(rect.bottom > rect.top))
        continue;
      // The visible share of the screen: 640 by 1080 on a 1920 by 1080 target gives one third.
      // Overlapping clips can bring the sum above 1.
      const float w = (rect.right - rect.left) * (rect.bottom - rect.top) / screenArea;

      if (m_pComposite->m_iFrameRefCount < kMaxCompositeFrameRefs)
      {
        // Keeps the clip alive while the lists refer to its images. An object without a shared
        // owner yields null and is not held.
        if (std::shared_ptr<CScene2DObject> keep = clip->weak_from_this().lock())
          m_pComposite->AddFrameRef(keep);
      }

      if (CImageD3D* background = clip->GetBackgroundImage())
      {
        if (!backgrounds.Add(background, rect, w, clip->m_bFadeBackground))
          ReportOnce(m_bReportedBackgrounds, kTooManyBackgroundsReport);
      }

      // Clips with neutral bloom add no weight, so they do not dilute the averages. Their area
      // counts as uncovered further down.
      if (m_bBloom && (clip->m_fBloomIntensity > 0.0f || clip->m_fBaseIntensity != 1.0f))
      {
        bloom.m_fThreshold += w * clip->m_fBloomThreshold;
        bloom.m_fBlurAmount += w * clip->m_fBloomBlurAmount;
        bloom.m_fBaseIntensity += w * clip->m_fBaseIntensity;
        bloom.m_fBloomIntensity += w * clip->m_fBloomIntensity;
        bloom.m_fWeightSum += w;
      }

      if (m_bColorGrading && clip->GetColorGradingImage())
      {
        if (grading.m_iWeightCount >= kMaxColorGradings)
        {
          ReportOnce(m_bReportedGradings, kTooManyGradingsReport);
        }
        else
        {
          // Image and weight are stored at the same position, and the weight count guards both.
          grading.m_aspImages[grading.m_iImageCount++] = clip->m_ColorGrading.m_spImage;
          grading.m_afWeights[grading.m_iWeightCount++] = w;
          grading.m_fWeightSum += w;
        }
      }

      // A clip at the default values adds nothing here; the blend towards the defaults below
      // accounts for its area.
      if (clip->m_fCausticsStrength != 1.4f || clip->m_fCausticsDarken != 0.2f || clip->m_fCausticsDarkenRed != 0.0f ||
          clip->m_fCausticsDarkenGreen != 0.0f || clip->m_fCausticsDarkenBlue != 0.0f)
      {
        caustics.m_fStrength += w * clip->m_fCausticsStrength;
        caustics.m_fDarkenRed += w * clip->m_fCausticsDarkenRed;
        caustics.m_fDarkenGreen += w * clip->m_fCausticsDarkenGreen;
        caustics.m_fDarkenBlue += w * clip->m_fCausticsDarkenBlue;
        caustics.m_fDarken += w * clip->m_fCausticsDarken;
        causticsWeight += w;
      }
    }
  }

  const float d = bloom.m_fWeightSum;
  // Turns sums into averages. Where clips cover just part of the screen, the effect is weakened to
  // match. With coverage 0.25, average bloom 2 and average base 0.8, bloom becomes 0.5 and base
  // 0.8 + 0.2 * 0.75 = 0.95. Threshold and blur stay plain averages.
  if (d != 0.0f && d != 1.0f)
  {
    bloom.m_fThreshold /= d;
    bloom.m_fBlurAmount /= d;
    bloom.m_fBaseIntensity /= d;
    bloom.m_fBloomIntensity /= d;
    if (d < 0.9999f)
    {
      bloom.m_fBloomIntensity *= d;
      const float b = bloom.m_fBaseIntensity;
      bloom.m_fBaseIntensity = b + (1.0f - b) * (1.0f - d);
    }
  }

  const float s = causticsWeight;
  // Nothing was summed, so the zeros set at the start give way to the default values.
  if (s == 0.0f)
  {
    caustics = CCausticsParams();
  }
  else if (s != 1.0f)
  {
    caustics.m_fStrength /= s;
    caustics.m_fDarkenRed /= s;
    caustics.m_fDarkenGreen /= s;
    caustics.m_fDarkenBlue /= s;
    caustics.m_fDarken /= s;
    // The uncovered share pulls strength and darkening towards their defaults. With coverage 0.5
    // and an average strength of 1.0, the result is 1.0 + 0.4 * 0.5 = 1.2.
    if (s < 0.9999f)
    {
      caustics.m_fStrength += (1.4f - caustics.m_fStrength) * (1.0f - s);
      caustics.m_fDarken += (0.2f - caustics.m_fDarken) * (1.0f - s);
    }
  }
}

// From here on the view stack carries the camera and m_Camera is neutral, so later code that needs
// the real position or zoom must read m_CameraCopy. Work in screen pixels through m_Camera has to
// come before this call. Composite pops the entry.
void CCompositeFrame::PushCamera()
{
  const float tilt = GetViewTilt(GetEditorViewTilt(), g_GameServices.m_iFrameNumber);
  CMatrix4 matrix;
  MakeCameraMatrix(matrix, m_Camera, static_cast<float>(m_iScreenWidth), static_cast<float>(m_iScreenHeight), tilt);
  g_Renderer.m_ViewStack.PushEntry(matrix, NextTransformId());
  m_Camera = kNoCamera;
}

// Walks the views by sort key, back to front in key ranges. There are three ways: the editor's
// filtered layer groups, the plain full range, and the telescope, whose picture covers or fades
// over the middle keys.
void CCompositeFrame::RenderScenes()
{
  CScene2DKestrune& walker = m_pComposite->m_Scene;
  CSceneView* views = m_lViews.data();
  const int32_t count = static_cast<int32_t>(m_lViews.size());
  const CFrameHostState& host = GetFrameHostState();
  // A mask of -1 has all bits set, so there is nothing to filter and the ordinary path is taken.
  if (g_GameServices.m_bEditorEnabled && host.m_iEditorLayerMask != -1)
  {
    for (const CLayerGroup& group : kLayerGroups)
    {
      if (group.m_iMaskBit == 0 || (host.m_iEditorLayerMask & group.m_iMaskBit))
        walker.Render(views, count, group.m_uFirstKey, group.m_uKeyCount);
    }
    return;
  }
  const CKestrune_UI& ui = GetKestruneUI();
  CImageD3D* picture = Loaded(ui.m_spTelescopeImage);
  if (!(m_uRenderFlags & kFrameTelescope) || !picture)
  {
    if (!GetFrameProfile().IsEnabled())
    {
      walker.Render(views, count, 0, kEndKey);
      return;
    }
    // Profiled: layer by layer, in the same order.
    static const char* const kLayerPasses[] = {
        "layer 0",  "layer 1",  "layer 2",  "layer 3",  "layer 4",  "layer 5",  "layer 6",  "layer 7",
        "layer 8",  "layer 9",  "layer 10", "layer 11", "layer 12", "layer 13", "layer 14", "layer 15",
        "layer 16", "layer 17", "layer 18", "layer 19", "layer 20", "layer 21", "layer 22", "layer 23",
        "layer 24", "layer 25", "layer 26", "layer 27", "layers 28+"};
    constexpr uint32_t kLayerKeys = 0x10000;
    constexpr uint32_t kProfiledLayers = 28;
    // 28 layers of 0x10000 keys reach 0x1C0000, and the last pass takes the rest up to kEndKey.
    // kLayerPasses needs one name more than kProfiledLayers for that pass.
    for (uint32_t layer = 0; layer < kProfiledLayers; ++layer)
    {
      CProfilePass pass(kLayerPasses[layer]);
      walker.Render(views, count, layer * kLayerKeys, kLayerKeys);
    }
    CProfilePass pass(kLayerPasses[kProfiledLayers]);
    walker.Render(views, count, kProfiledLayers * kLayerKeys, kEndKey - kProfiledLayers * kLayerKeys);
    return;
  }

  const float blend = ui.m_fCoverAmount;
  std::vector<CImageD3D*>& scratch = *m_plScratchImages;
  // The keys split in three: below 0x20000, from there to 0x1D0000, and the rest. Just the middle
  // part is replaced or faded by the picture.
  walker.Render(views, count, 0, 0x20000);
  const CFloatRect& world = ui.m_TelescopeRect;
  if (blend <= 0.0f)
  {
    walker.Render(views, count, 0x20000, 0x1B0000);
  }
  else if (blend >= 1.0f)
  {
    DrawImageRect(scratch, CRectF{world.left, world.top, world.right, world.bottom}, UsedArea(*picture),
                  CDrawParams(DrawMode_Alpha, kWhite, picture));
  }
  else
  {
    CRenderTargetPool* pool = m_pComposite->m_pPool;
    CImageD3D* fade = pool ? pool->Acquire(m_iScreenWidth, m_iScreenHeight, kCrossfadeTargetName, kFramePoolFlags) : nullptr;
    // The middle keys go into a target of their own so that they can be blended as one image.
    // Fading them item by item would let overlapping items show through each other.
    CImageD3D* previous = fade ? ReplaceCurrentTarget(fade) : nullptr;
    if (previous)
    {
      // A pooled target keeps its earlier content, so it must be emptied before the layers go in.
      ClearRenderTarget(0);
      walker.Render(views, count, 0x20000, 0x1B0000);
      // The old target must be back before the crossfade, which reads fade as a texture and cannot
      // draw into it at the same time.
      ReplaceCurrentTarget(previous);
      // The quad is given in target pixels, so the camera and world transforms are covered by
      // neutral ones for this draw and popped again after it.
      g_Renderer.m_WorldStack.PushEntry(CMatrix4::Identity(), kTargetWorldId);
      PushViewForTarget(g_Renderer.m_ViewStack, m_iScreenWidth, m_iScreenHeight);
      // The view's visible world rectangle in the picture's coordinates.
      const CFloatRect& shown = m_lViews.empty() ? CFloatRect{} : m_lViews.front().m_ViewRect;
      const float pw = world.right - world.left, ph = world.bottom - world.top;
      const CRectF used = UsedUV(*picture);
      CRectF uv2{0.0f, 0.0f, used.right, used.bottom};
      // Maps what the view shows onto the picture. With a picture from 0 to 1000 and a view from
      // 250 to 750, the coordinates run from 0.25 to 0.75 of its used part. A picture rectangle
      // without width or height keeps the whole used part and avoids the division.
      if (pw != 0.0f && ph != 0.0f)
        uv2 = CRectF{(shown.left - world.left) / pw * used.right, (shown.top - world.top) / ph * used.bottom,
                     (shown.right - world.left) / pw * used.right, (shown.bottom - world.top) / ph * used.bottom};
      const int32_t mode = GetRenderResources().DrawModeOf(kShaderCrossfade);
      // The blend travels to the shader in the vertex alpha; 0.5 becomes 128.
      const uint32_t alpha = static_cast<uint32_t>(std::lround(blend * 255.0f)) & 0xFF;
      if (mode >= DrawMode_FirstCustom)
        DrawQuadVTT(scratch, CRectF{0.0f, 0.0f, static_cast<float>(m_iScreenWidth), static_cast<float>(m_iScreenHeight)},
                    UsedUV(*fade), uv2, CDrawParams(static_cast<DrawMode>(mode), alpha << 24, fade, picture));
      g_Renderer.m_ViewStack.Pop();
      g_Renderer.m_WorldStack.Pop();
    }
    if (fade)
      pool->Release(fade);
  }
  if (blend > 0.0f && m_pCurrentLevel && !m_lViews.empty())
  {
    // The telescope and the main ball stay in front of the picture.
    CSceneView* own = &m_lViews.front();
    // Looks for the view that belongs to the current level, because the telescope and ball are
    // placed in that level's coordinates. The first view is the fallback.
    for (CSceneView& view : m_lViews)
    {
      if (view.m_pLevel == m_pCurrentLevel)
      {
        own = &view;
        break;
      }
    }
    g_Renderer.m_ViewStack.PushEntry(own->m_ViewTransform, NextTransformId());
    if (ui.m_pActiveTelescope)
      ui.m_pActiveTelescope->Draw(*own);
    if (m_pCurrentLevel->m_pMainBall)
      m_pCurrentLevel->m_pMainBall->Draw(*own);
    g_Renderer.m_ViewStack.Pop();
  }
  walker.Render(views, count, 0x1D0000, kEndKey);
}

// Draws the finished main composite into the target below, so Composite calls it after popping its
// own target. Flat editing copies it unchanged. View mode 0 tries the bloom path first, and if no
// glow comes back, the picture is graded alone or copied.
void CCompositeFrame::ApplyPostEffects(const CBloomParams& bloom, int32_t quality, CImageD3D* gradingTable)
{
  CImageD3D* main = m_pMainComposite;
  if (!main)
    return;
  std::vector<CImageD3D*>& scratch = *m_plScratchImages;
  const CRectF target{0.0f, 0.0f, static_cast<float>(m_iScreenWidth), static_cast<float>(m_iScreenHeight)};
  const CBloomShaders& shaders = BloomShaders();
  if (m_uRenderFlags & kFrameFlatEdit)
  {
    // The composite holds flat id colours: it goes back as it is, not
    // recoloured by the drawing's forced pixel shader.
    const int32_t forced = g_Renderer.m_iForcedDrawMode;
    g_Renderer.m_iForcedDrawMode = -1;
    DrawImageRect(scratch, target, target, CDrawParams(DrawMode_Copy, kWhite, main));
    g_Renderer.m_iForcedDrawMode = forced;
    return;
  }
  if (m_iViewMode == 0 && m_pComposite->m_pPool)
  {
    const float rect[4] = {target.left, target.top, target.right, target.bottom};
    // The parameters are passed as a plain run of floats, so the field order of CBloomParams is
    // part of the agreement with RenderBloom.
    CImageD3D* glow = RenderBloom(*m_pComposite->m_pPool, shaders, reinterpret_cast<const float*>(&bloom), scratch, main,
                                  rect, quality);
    if (glow)
    {
      // With a grading table the combined shader grades in the same draw, which is why this path
      // returns without the separate grading pass below.
      const int32_t mode =
          shaders.m_aiModes[gradingTable ? BloomPair_CombineAndColorGrade : BloomPair_Combine];
      // The two coordinate sets use different units: the glow's are in its pixels, the main
      // composite's are fractions of its texture.
      DrawQuadVTT(scratch, target,
                  CRectF{0.0f, 0.0f, static_cast<float>(glow->m_iWidth), static_cast<float>(glow->m_iHeight)},
                  UsedUV(*main), CDrawParams(static_cast<DrawMode>(mode), kWhite, glow, main, gradingTable));
      m_pComposite->m_pPool->Release(glow);
      return;
    }
  }
  // Without a table the mode is -1, which fails the test below and leads to the plain copy.
  const int32_t grading = gradingTable ? GetRenderResources().DrawModeOf(kShaderColorGrading) : -1;
  if (grading >= DrawMode_FirstCustom)
    DrawImageRect(scratch, target, target, CDrawParams(static_cast<DrawMode>(grading), kWhite, main, gradingTable));
  else
    DrawImageRect(scratch, target, target, CDrawParams(DrawMode_Copy, kWhite, main));
}

// Draws the saved trail through the pushed camera. The points are shifted by the map offset into
// the current level's coordinates, and the first 250 are left out.
void CCompositeFrame::DrawBallTrail()
{
  const std::vector<CIntPair>& trail = GetGameState().m_SaveState.m_lTrailPoints;
  if (!m_pCurrentLevel || static_cast<int32_t>(trail.size()) <= kTrailFirstPoint || !(m_CameraCopy.z > 0.0f))
    return;
  const CIntPair offset = GetLevelMapOffset(m_pCurrentLevel);
  g_Renderer.m_WorldStack.Push();
  TranslateTransform(g_Renderer.m_WorldStack, static_cast<float>(offset.x), static_cast<float>(offset.y), 0.0f);
  std::vector<CIntPoint> piece;
  piece.reserve(kTrailPieceLength);
  const int32_t count = static_cast<int32_t>(trail.size());
  // Pieces overlap by one point so that the line has no gaps. With 5000 points the first piece
  // covers 250 to 2979 and the second 2979 to 4999. Stopping before count - 1 means each piece has
  // at least two points.
  for (int32_t start = kTrailFirstPoint; start < count - 1; start += kTrailPieceLength - 1)
  {
    const int32_t end = std::min(count, start + kTrailPieceLength);
    piece.clear();
    for (int32_t i = start; i < end; ++i)
      piece.push_back(CIntPoint{trail[static_cast<size_t>(i)].x, trail[static_cast<size_t>(i)].y});
    // The width is divided by the zoom because the camera matrix multiplies by it, leaving a line
    // about 2 pixels wide on screen.
    DrawPolylineInt(*m_plScratchImages, piece.data(), static_cast<int>(piece.size()), 2.0f / m_CameraCopy.z,
                    CDrawParams(DrawMode_Alpha, kTrailColour));
  }
  g_Renderer.m_WorldStack.Pop();
}

// Runs the frame's passes in a fixed order. Levels must have been added before the call, and the
// caller's target must be current. m_Camera is neutral afterwards, so a frame object is good for
// one call.
void CCompositeFrame::Composite()
{
  CScreenComposite* composite = m_pComposite;
  CRenderTargetPool* pool = composite ? composite->m_pPool : nullptr;
  if (!composite || !pool || !m_plScratchImages || !m_pCurrentLevel || m_iScreenWidth <= 0 || m_iScreenHeight <= 0 ||
      !(m_Camera.z > 0.0f))
    return;
  std::vector<CImageD3D*>& scratch = *m_plScratchImages;
  const bool mapOpen = (m_uRenderFlags & kFrameMapOpen) != 0;

  // 1. Which post effects run.
  m_bPostEffects = !(m_uRenderFlags & (kFrameFlatEdit | kFrameNoPostEffects)) && (m_iViewMode == 0 || m_iViewMode == 1);
  // A bloom quality of 2 means off here, so no clip bloom is gathered.
  m_bBloom = m_bPostEffects && composite->m_iBloomQuality != 2;
  m_bColorGrading = m_bPostEffects && composite->m_bColorGrading;

  // 2. The main composite.
  m_pMainComposite = pool->Acquire(m_iScreenWidth, m_iScreenHeight, kMainCompositeName, kFramePoolFlags);
  // Nothing has been pushed yet, so leaving here needs no clean-up.
  if (!m_pMainComposite)
    return;
  PushRenderTarget(m_pMainComposite);
  const bool hidden = GetFrameHostState().m_bWorldHidden;
  // A hidden world is drawn as an empty picture. Switching the effects off before GatherAreas
  // keeps clip bloom and grading out, and the vignette is skipped at the end.
  if (hidden)
  {
    ClearRenderTarget(0);
    m_bPostEffects = m_bBloom = m_bColorGrading = false;
  }

  // 3. The clip areas in view.
  CBackgroundList backgrounds;
  CColorGradingList grading;
  CBloomParams bloom;
  CCausticsParams caustics;
  CVector3 camera = m_Camera;
  CGameState& state = GetGameState();
  // When the game's current level is drawn with the map closed, the clips are weighted by the game
  // camera's view instead of the camera passed in.
  if (!mapOpen && state.m_spCurrentLevel.get() == m_pCurrentLevel && state.m_Camera.m_View.z > 0.0f)
    state.m_Camera.GetView(camera, true);
  GatherAreas(camera, backgrounds, grading, bloom, caustics);
  composite->m_Caustics = caustics;
  composite->SelectFrameGrading(mapOpen, grading, bloom);

  // 4. Backgrounds and the outlines of the levels on screen.
  const float width = static_cast<float>(m_iScreenWidth), height = static_cast<float>(m_iScreenHeight);
  // One timing scope is reused: each emplace destroys the running pass before it starts the next,
  // so passes follow each other and do not nest.
  std::optional<CProfilePass> pass(std::in_place, "backgrounds");
  if (!(m_uRenderFlags & (kFrameNoBackgrounds | kFrameNoBackgroundClip | kFrameFlatEdit)) && !hidden)
  {
    // The pooled target still holds an old frame: where no background is
    // copied over the whole screen, start from the level's geometry colour
    // so that nothing stale shows through.
    if (!CScreenComposite::BackgroundsCoverScreen(backgrounds, m_iViewMode, state.m_pMapClipBackground))
      ClearRenderTarget(m_pCurrentLevel->m_uGeometryColor | 0xFF000000u);
    composite->DrawBackgrounds(backgrounds, scratch, m_Camera, width, height, m_iViewMode, state.m_pMapClipBackground);
    for (int32_t i = 0; i < m_iOutlineCount; ++i)
    {
      // The camera is not pushed yet, so the corners are computed in screen pixels here. That
      // keeps the line one pixel wide at any zoom.
      const CIntRect rect = GetMapAreaLevelRect(*m_apOutlineAreas[i]);
      auto x = [&](int32_t p) { return static_cast<float>(p + m_MapOffset.x) * m_Camera.z - m_Camera.x; };
      auto y = [&](int32_t p) { return static_cast<float>(p + m_MapOffset.y) * m_Camera.z - m_Camera.y; };
      DrawRectOutline(scratch, CRectF{x(rect.left), y(rect.top), x(rect.right), y(rect.bottom)}, 1.0f,
                      CDrawParams(DrawMode_Alpha, kWhite));
    }
  }
  else
  {
    ClearRenderTarget(0);
  }

  // 5, 6. The camera, and the depth of the scene passes.
  PushCamera();
  // Squeezes the depth of what follows, to nothing or to a tenth. If both flags are set, the flat
  // one wins.
  if (m_uRenderFlags & kFrameFlatDepth)
    ScaleTransform(g_Renderer.m_WorldStack, 1.0f, 1.0f, 0.0f);
  else if (m_uRenderFlags & kFrameShallowDepth)
    ScaleTransform(g_Renderer.m_WorldStack, 1.0f, 1.0f, 0.1f);

  // 7. The scenes and the map art.
  if (!(mapOpen && m_fMapScale >= kFullMapScale))
  {
    // The composite's own scene gets a view for the current level and must join the list before
    // RenderScenes walks it. World and map art are skipped once the open map reaches full scale,
    // where the overlay's blend is 1.
    CSceneView& own = m_lViews.emplace_back();
    SetupDrawContext(m_pCurrentLevel, own, m_plScratchImages, &composite->m_Scene, m_Camera, m_iScreenWidth,
                     m_iScreenHeight, m_uRenderFlags, m_iViewMode);
    pass.emplace("scenes");
    RenderScenes();
    pass.emplace("map art");
    DrawMapArt();
  }

  // 8. The map screen.
  pass.emplace("map screen");
  // Must come before the grading table and the post effects, since it changes the grading weights
  // and the bloom in place. It may also replace m_pMainComposite.
  if (mapOpen && m_iViewMode == 0 && m_pCurrentLevel->m_spMapLevel)
    RunMapScreenSteps(backgrounds, grading, bloom);

  // 9. The editor's ball trail.
  if (GetFrameHostState().m_bEditorBallTrail)
    DrawBallTrail();

  // 10. Back to the target below.
  g_Renderer.m_ViewStack.Pop();
  // If the overlay swapped the image on the stack, this pop removes the swapped one, because the
  // exchange did not add an entry.
  PopRenderTarget();

  // 11, 12. Grading table and post effects.
  pass.emplace("grading table");
  CImageD3D* table = m_bPostEffects && composite->m_bColorGrading ? composite->BlendGradingTable(scratch, grading) : nullptr;
  // Without a base grading picture (not made, or not loaded) nothing is graded.
  if (table && (!table->IsCreated() || table->m_iWidth <= 0))
    table = nullptr;
  pass.emplace("post effects");
  ApplyPostEffects(bloom, composite->m_iBloomQuality, table);

  // 13. The main composite goes back.
  pool->Release(m_pMainComposite);
  // By now this may be the overlay's crossfade target; the first one was released there, so each
  // goes back to the pool once.
  m_pMainComposite = nullptr;

  // 14. The vignette.
  pass.emplace("vignette");
  if (m_bPostEffects && composite->m_bVignette)
  {
    // Drawn straight into the target below after the post effects, so it is neither bloomed nor
    // graded.
    CImageD3D* vignette = RenderImageNamed("fx/vignette");
    const CImageD3D* target = GetCurrentRenderTarget();
    if (vignette && target)
      DrawVignette(scratch, *vignette, static_cast<float>(target->m_iWidth), static_cast<float>(target->m_iHeight));
  }
}

// Draws the pictures that stand for levels not drawn as scenes. For each area the tint is chosen
// first, then the picture, with the map's background item beneath and its top item above when art
// thumbnails are on.
void CCompositeFrame::DrawMapArt()
{
  if (m_iMapArtCount == 0)
    return;
  std::vector<CImageD3D*>& scratch = *m_plScratchImages;
  const CEdit* edit = g_GameServices.m_bEditorEnabled ? g_GameServices.m_pEdit : nullptr;
  const CGameState& state = GetGameState();
  for (int32_t i = 0; i < m_iMapArtCount; ++i)
  {
    CObject& area = *m_apMapArtAreas[i];
    auto* typed = dynamic_cast<CObject_Map_Area*>(&area);
    const Color32 geometry = typed ? typed->m_uGeometryColor : kWhite;
    // 1. The tint.
    Color32 tint = geometry;
    // The hovered id may carry the map's handle bits, which match from any level, or be a bare id,
    // which counts just when the editor works on the area's own level.
    const bool hovered = edit && ((edit->m_iHoveredId == (area.m_iId | kWorldMapHandle)) ||
                                  (edit->m_pLevel == area.m_pLevel && edit->m_iHoveredId == area.m_iId));
    // The order sets the priority: selected beats hovered, and hovered beats the tint of view
    // modes 2 and 3.
    if (area.m_uRuntimeFlags & kObjectFlagEditSelected)
      tint = kSelectedTint;
    else if (hovered)
      tint = kHoveredTint;
    else if (m_bModeTwoOrThree)
      tint = kEditModeTint;
    // For real art the area's geometry colour would discolour the picture, so it becomes white.
    // The other tints stay, to mark the area.
    const Color32 colour = tint == kPlainTint || tint == geometry ? kWhite : tint;

    // 2, 3.
    g_Renderer.m_WorldStack.Push();
    TranslateTransform(g_Renderer.m_WorldStack, 0.0f, 0.0f, kMapArtDepth);
    // Must precede the choice below, which looks just at thumbnails that are already loaded.
    if (typed)
      typed->LoadThumbnails();

    // 4. Which picture, in which colour.
    const CRectF box = MovedF(AreaBox(area), m_MapOffset);
    CImageD3D* image = nullptr;
    Color32 drawColour = tint;
    if (typed && !m_bArtThumbnails)
    {
      image = Loaded(typed->m_spGeometryThumbnail);
    }
    else if (typed)
    {
      bool art = false;
      image = AreaPicture(area, art);
      if (art)
        drawColour = colour;
      DrawMapItem(m_MapView, state.m_pMapBackground, m_MapOffset, box);
    }

    // 5. The picture, a hair larger so that neighbours leave no seam.
    if (image)
    {
      // The source grows by the same factor as the box, so the picture's scale stays the same and
      // just its rim is extended.
      const CRectF used = UsedArea(*image);
      DrawImageRect(scratch, GrownAboutCentre(box, kMapArtGrow), GrownAboutCentre(used, kMapArtGrow),
                    CDrawParams(DrawMode_Alpha, ForImage(drawColour, *image), image));
    }

    // 6, 7.
    if (typed && m_bArtThumbnails)
      DrawMapItem(m_MapView, state.m_pMapTop, m_MapOffset, box);
    g_Renderer.m_WorldStack.Pop();
  }
}

// Fades the world's effects out, blends the map over the world and then lays the fog on top. The
// fog must follow the overlay, which makes its crossfade target the current one.
void CCompositeFrame::RunMapScreenSteps(CBackgroundList& backgrounds, CColorGradingList& grading, CBloomParams& bloom)
{
  const CGameState& state = GetGameState();
  CKestrune_Map& map = GetKestruneMap();
  // 1. Grading and bloom fade out as the map opens.
  const float c = map.GetOpening();
  if (c > 0.0f)
  {
    // The weights and their sum shrink together, so the sum still matches them. At an opening of
    // 0.25 a bloom of 2 drops to 1.5 and a base of 0.8 rises to 0.85; at 1 both effects are
    // neutral.
    for (int32_t i = 0; i < grading.m_iWeightCount; ++i)
      grading.m_afWeights[i] *= 1.0f - c;
    grading.m_fWeightSum *= 1.0f - c;
    bloom.m_fBaseIntensity += (1.0f - bloom.m_fBaseIntensity) * c;
    bloom.m_fBloomIntensity *= 1.0f - c;
  }

  // 2. The overlay, at the game view's map scale.
  CVector3 game = m_CameraCopy;
  // The saved game view tells how far the player was zoomed in before the map opened. Without a
  // valid one, this frame's own camera is used.
  if (state.m_Camera.m_View.z > 0.0f)
    game = state.m_Camera.m_View;
  // The same formula as m_fMapScale with the game view's zoom, so the two values can be compared
  // directly.
  DrawMapOverlay(0.0015625f / game.z * static_cast<float>(m_iScreenHeight), backgrounds);

  // 3. The fog of war over the clouds' item.
  const CGfxItem* clouds = state.m_pMapClouds;
  CImageD3D* fog = state.m_SaveState.m_FogImage.IsCreated() ? &GetGameState().m_SaveState.m_FogImage : nullptr;
  CImageD3D* drift = Loaded(map.m_spClouds);
  const int32_t mode = GetRenderResources().DrawModeOf(kShaderFogOfWar);
  if (!clouds || !fog || !drift || mode < DrawMode_FirstCustom)
    return;
  // The fog appears four times as fast as the map opens: an opening of 0.1 gives alpha 102, and
  // from 0.25 on it is opaque.
  const uint32_t alpha = static_cast<uint32_t>(std::lround(std::min(4.0f * c, 1.0f) * 255.0f));
  // The second modulo keeps a negative frame number in range. Wrapping keeps the time below 7200,
  // where a float still resolves single frames.
  const float t = static_cast<float>(((g_GameServices.m_iFrameNumber % kFogPeriod) + kFogPeriod) % kFogPeriod) *
                  (1.0f / 60.0f);
  const float constants[4] = {t, 0.0f, 0.0f, 0.0f};
  if (const std::shared_ptr<CCustomDrawMode>& pair = GetRenderResources().m_aspShaders[kShaderFogOfWar])
    pair->WriteConstants(0, constants, sizeof(float));
  const CFloatRect& r = clouds->m_Area;
  // Twice the item's height from the same top edge: 0 to 100 becomes 0 to 200. The texture height
  // below is doubled too, so the fog image keeps its scale over the item.
  const CRectF quad = MovedF(CRectF{r.left, r.top, r.right, 2.0f * r.bottom - r.top}, m_MapOffset);
  const float tw = static_cast<float>(std::max(fog->m_iTextureWidth, 1));
  const float th = static_cast<float>(std::max(fog->m_iTextureHeight, 1));
  const CRectF uv{0.0f, 0.0f, static_cast<float>(fog->m_iWidth) / tw, 2.0f * static_cast<float>(fog->m_iHeight) / th};
  DrawQuadVTT(*m_plScratchImages, quad, uv, uv,
              CDrawParams(static_cast<DrawMode>(mode), (alpha << 24) | 0xFFFFFFu, fog, drift));
}

// Builds the map picture in a target of its own and crossfades the world into it. The argument is
// the game view's map scale, where the fade starts; it ends at kFullMapScale.
void CCompositeFrame::DrawMapOverlay(float x, CBackgroundList& backgrounds)
{
  // 1. Not yet zoomed out far enough.
  if (m_fMapScale < x && x < kFullMapScale)
    return;
  // With a start of 1 and a current scale of 2.5 this gives 1.5 / 3 = 0.5. A start at or beyond
  // the full scale counts as fully faded and avoids dividing by zero.
  const float blend = x >= kFullMapScale ? 1.0f : std::min((m_fMapScale - x) / (kFullMapScale - x), 1.0f);
  CRenderTargetPool* pool = m_pComposite->m_pPool;
  CLevel* mapLevel = m_pCurrentLevel->m_spMapLevel.get();
  if (!pool || !mapLevel)
    return;
  std::vector<CImageD3D*>& scratch = *m_plScratchImages;
  const float width = static_cast<float>(m_iScreenWidth), height = static_cast<float>(m_iScreenHeight);

  // 2, 3. The backgrounds into "map_top".
  CImageD3D* top = pool->Acquire(m_iScreenWidth, m_iScreenHeight, kMapTopTargetName, kFramePoolFlags);
  if (!top)
    return;
  PushRenderTargetKeepTransforms(top);
  // The backgrounds are laid out in target pixels, so they need a plain view. It is popped before
  // the map's layers, which are drawn through the camera again.
  PushViewForTarget(g_Renderer.m_ViewStack, m_iScreenWidth, m_iScreenHeight);
  ClearRenderTarget(0);
  // Uses m_CameraCopy because m_Camera is already neutral at this point.
  m_pComposite->DrawBackgrounds(backgrounds, scratch, m_CameraCopy, width, height, m_iViewMode,
                                GetGameState().m_pMapClipBackground);
  g_Renderer.m_ViewStack.Pop();

  // 4-6. The map's own art, its areas' pictures and its upper layers.
  CScene2DKestrune& walker = m_pComposite->m_Scene;
  // The areas' pictures go between two key ranges of the map's scene: 0x50000 to 0x60000 lies
  // below them, and 0x160000 up to kEndKey above.
  walker.Render(&m_MapView, 1, 0x50000, 0x10000);
  const int32_t grow = GetRenderResources().DrawModeOf(kShaderGrowBorder);
  for (CObject* area : mapLevel->m_lMapAreas)
  {
    bool art = false;
    CImageD3D* image = area ? AreaPicture(*area, art) : nullptr;
    if (!image || grow < DrawMode_FirstCustom)
      continue;
    // The edge of the used part as a texture coordinate, pulled in slightly: 512 of 1024 pixels
    // give 0.497. It differs per image, so it is written before each draw.
    const float border[2] = {
        static_cast<float>(image->m_iWidth) / static_cast<float>(std::max(image->m_iTextureWidth, 1)) - 0.003f,
        static_cast<float>(image->m_iHeight) / static_cast<float>(std::max(image->m_iTextureHeight, 1)) - 0.003f};
    GetRenderResources().m_aspShaders[kShaderGrowBorder]->WriteConstants(0, border, sizeof(border));
    DrawImageRect(scratch, MovedF(AreaBox(*area), m_MapOffset), UsedArea(*image),
                  CDrawParams(static_cast<DrawMode>(grow), kWhite, image));
  }
  walker.Render(&m_MapView, 1, 0x160000, 0xEA0000);

  // 7. The map screen's markers.
  GetKestruneMap().DrawWorldMarkers(m_MapView);

  // 8. The world crossfaded into the map.
  PopRenderTarget();
  CImageD3D* fade = pool->Acquire(m_iScreenWidth, m_iScreenHeight, kCrossfadeTargetName, kFramePoolFlags);
  CImageD3D* previous = fade ? ReplaceCurrentTarget(fade) : nullptr;
  // The world composite is still intact and current here, so the frame goes on without the map.
  // Both pooled targets have to be returned.
  if (!previous)
  {
    if (fade)
      pool->Release(fade);
    pool->Release(top);
    return;
  }
  g_Renderer.m_WorldStack.PushEntry(CMatrix4::Identity(), kTargetWorldId);
  PushViewForTarget(g_Renderer.m_ViewStack, m_iScreenWidth, m_iScreenHeight);
  const int32_t mode = GetRenderResources().DrawModeOf(kShaderCrossfade);
  const uint32_t alpha = static_cast<uint32_t>(std::lround(blend * 255.0f)) & 0xFF;
  if (mode >= DrawMode_FirstCustom)
    DrawQuadVTT(scratch, CRectF{0.0f, 0.0f, width, height}, UsedUV(*m_pMainComposite), UsedUV(*top),
                CDrawParams(static_cast<DrawMode>(mode), (alpha << 24) | 0xFFFFFFu, m_pMainComposite, top));
  g_Renderer.m_ViewStack.Pop();
  g_Renderer.m_WorldStack.Pop();

  // 9. "composite3" is the frame's picture from here on.
  pool->Release(top);
  // Possible just after the crossfade has read it. The fade target stays on the stack, so later
  // drawing, such as the fog and the trail, lands in the new composite.
  pool->Release(m_pMainComposite);
  m_pMainComposite = fade;
}

// Draws a level with its neighbours when it lies on a map, and alone otherwise. Both paths build
// the frame, add levels and then composite, in that order.
void RenderWorld(CScreenComposite& composite, std::vector<CImageD3D*>& scratchImages, CLevel& level,
                 const CVector3& camera, uint32_t renderFlags, int32_t viewMode)
{
  if (level.m_pMapArea && level.m_spMapLevel)
  {
    const CImageD3D* target = GetCurrentRenderTarget();
    const CIntPoint size = target ? CIntPoint{target->m_iWidth, target->m_iHeight} : CIntPoint{0, 0};
    // The frame keeps raw level pointers, so this result must outlive it; being declared first, it
    // is destroyed last. Absent levels are requested just when the current level itself is left
    // out.
    const CVisibleLevels visible =
        GatherVisibleLevels(level, camera, (renderFlags & kFrameNoCurrentLevel) != 0, size);
    CCompositeFrame frame(&scratchImages, &composite, &level, camera, renderFlags, viewMode);
    frame.AddLevelsOnScreen(visible);
    frame.Composite();
    return;
  }
  CCompositeFrame frame(&scratchImages, &composite, &level, camera, renderFlags, viewMode);
  frame.AddCurrentLevel();
  frame.Composite();
}
