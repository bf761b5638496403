// Drawing a level: the draw context its scene's drawables receive, a whole
// level drawn into an image (thumbnails, editor exports, the map screen) and
// the editor's forced-geometry areas.
#include "Kestrune_Level.h"

#include <algorithm>
#include <cmath>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_RenderResources.h"
#include "Objects/Kestrune_Object.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectShapes.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
// The moment that animated art is drawn at.
constexpr int32_t kRenderTickCounter = 11059200;
// The cast comes before the shift because the literal is a 32-bit int, which cannot be shifted by
// 32 places.
constexpr int64_t kRenderGameClock = (int64_t(1234632) << 32) | 0xB4395900u;

constexpr uint32_t kLayoutImageFlags = ImageFlag_RenderTarget | ImageFlag_Premultiplied; // 0x480
// The scene's drawing pass: one view, the level's own.
constexpr int32_t kSceneDrawFlag = 1;
// The editor's forced-geometry areas: the geometry categories and flags
// they draw with, and the flag they leave out.
constexpr uint32_t kGfxAreaFlags = 0x29100007u;
// Cleared from the caller's mask before kGfxAreaFlags is added. The two share no bit, so the
// addition does not bring it back.
constexpr uint32_t kGfxAreaDroppedFlags = 0x200u;
constexpr int32_t kGeometryViewMode = 1;

// Rectangles that only touch do not overlap: one ending at 16 and one starting at 16 answer false.
bool Overlaps(const CIntRect& a, const CIntRect& b)
{
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

// Tests against the exact view, before any rounding to whole pixels.
bool Overlaps(const CIntRect& a, const CFloatRect& b)
{
  return static_cast<float>(a.left) < b.right && static_cast<float>(a.right) > b.left &&
         static_cast<float>(a.top) < b.bottom && static_cast<float>(a.bottom) > b.top;
}

// A box kind's box: its position plus and minus its half size.
CIntRect BoxOf(const CObject& object)
{
  // A box at x 100 with half width 24 spans 76 to 124. An object that is no CObject_Box falls back
  // to its own bounds.
  if (const auto* box = dynamic_cast<const CObject_Box*>(&object))
    return CIntRect{box->m_iX - box->m_HalfSize.x, box->m_iY - box->m_HalfSize.y, box->m_iX + box->m_HalfSize.x,
                    box->m_iY + box->m_HalfSize.y};
  return object.GetBounds();
}

// Whether the point lies inside the bounds shrunk by one pixel.
bool InsideShrunk(int32_t x, int32_t y, const CLevel& level)
{
  // The far edges are exclusive: with bounds from 0 to 512, the values 1 to 510 count as inside.
  return x >= level.m_iMinX + 1 && x < level.m_iMaxX - 1 && y >= level.m_iMinY + 1 && y < level.m_iMaxY - 1;
}

// The first gfx_clip whose loaded background may stand behind the whole
// level: not kept out of exports, and reaching beyond the level's edge.
CImageD3D* FindBackground(const CLevel& level)
{
  // The list's order decides when several clips qualify.
  for (CObject* clip : level.m_lGfxClips)
  {
    const auto* art = dynamic_cast<const CObject_Gfx_Clip*>(clip);
    CImageD3D* image = art ? art->GetBackgroundImage() : nullptr;
    // The image is null whenever the cast failed, so this test also keeps the null art pointer
    // from being used.
    if (!image || art->IsExcludedFromExport())
      continue;
    const CIntRect box = BoxOf(*clip);
    // A clip is passed over only when both its corners are inside. One whose left edge lies
    // exactly on the level's left bound already qualifies.
    if (!InsideShrunk(box.left, box.top, level) || !InsideShrunk(box.right, box.bottom, level))
      return image;
  }
  return nullptr;
}

// Pops what a drawing left on the stacks above the given counts.
void RestoreStacks(int32_t targets, int32_t worlds, int32_t views)
{
  // Each loop stops at its saved count, so entries that the caller had pushed earlier stay. A
  // stack already at or below its count is left alone.
  while (g_Renderer.m_iRenderTargetCount > targets)
    PopRenderTarget();
  while (g_Renderer.m_WorldStack.Count() > worlds)
    g_Renderer.m_WorldStack.Pop();
  while (g_Renderer.m_ViewStack.Count() > views)
    g_Renderer.m_ViewStack.Pop();
}
} // namespace

float GetViewTilt(const CFixedFade& fade, int32_t frame)
{
  // The fade holds 16.16 fixed point: a value of 32768 becomes 0.5.
  return static_cast<float>(fade.GetValue(frame)) * (1.0f / 65536.0f);
}

CFixedFade& GetEditorViewTilt()
{
  if (g_GameServices.m_pEdit)
    return g_GameServices.m_pEdit->m_ViewTilt;
  // Without an editor the view stays level.
  static CFixedFade s_Tilt{-1, 0, 0, 0};
  return s_Tilt;
}

// Hands out the flag itself, so a caller can switch it through the reference. DrawEditorGfxAreas
// reads it for every area it draws.
bool& DevPunchthroughToBackground()
{
  static bool s_bOn = false;
  return s_bOn;
}

// The camera's x and y are in target pixels, already multiplied by the zoom in z, which must not
// be zero because the view rectangle is divided by it. The level may be null: only the background
// colour depends on it here, and a fixed grey takes its place.
void SetupDrawContext(CLevel* level, CDrawContext& out, std::vector<CImageD3D*>* scratchImages, CScene2D* scene,
                      const CVector3& camera, int32_t width, int32_t height, uint32_t flags, int32_t viewMode)
{
  out.m_plScratchImages = scratchImages;
  out.m_pScene = scene;
  out.m_Camera = camera;
  out.m_pRenderResources = &GetRenderResources();
  out.m_pGameState = &GetGameState();
  out.m_pLevel = level;
  out.m_iWidth = width;
  out.m_iHeight = height;
  out.m_uCategoryMask = flags | (g_GameServices.m_bPaused ? kDrawMaskDrawModeFlag : 0u);
  out.m_iViewMode = viewMode;
  out.m_TargetRect = CIntRect{0, 0, width, height};
  out.m_BackgroundColor = level ? level->m_uGeometryColor : 0xFF5F5F5Fu;

  // Dividing by the zoom turns target pixels into level pixels: camera (200, 100) at zoom 2 with a
  // 640 by 360 target sees x from 100 to 420 and y from 50 to 230.
  const float zoom = camera.z;
  out.m_ViewRect = CFloatRect{camera.x / zoom, camera.y / zoom, (camera.x + static_cast<float>(width)) / zoom,
                              (camera.y + static_cast<float>(height)) / zoom};
  out.m_ViewBounds = RectToIntBounds(out.m_ViewRect);

  const float tilt = (flags & kDrawMaskNoTilt) ? 0.0f : GetViewTilt(GetEditorViewTilt(), g_GameServices.m_iFrameNumber);
  MakeCameraMatrix(out.m_ViewTransform, camera, static_cast<float>(width), static_cast<float>(height), tilt);
}

void CLevel::RenderLayout(std::vector<CImageD3D*>& scratchImages, const CIntRect& rect, int32_t width, int32_t height,
                          CImageD3D& image, uint32_t flags, int32_t viewMode, uint32_t sceneWord1, uint32_t sceneWord2)
{
  // The scale comes from the widths alone, so the height should keep the rectangle's proportions;
  // otherwise the image shows less or more of the level downwards. A rectangle from -512 to 512
  // drawn 256 wide gives scale 0.25 and camera x -128, which the draw context turns back into a
  // left edge of -512. The rectangle must not be empty in width; RenderToImage checks that.
  const float scale = static_cast<float>(width) / static_cast<float>(rect.right - rect.left);
  const CVector3 camera{static_cast<float>(rect.left) * scale, static_cast<float>(rect.top) * scale, scale};

  image.Create(width, height, ImageFormat_BGRA, kLayoutImageFlags);
  image.SetName("createlayout");
  // Pushed before the clear, so that the clear reaches the new image and not the caller's target.
  PushRenderTarget(&image);
  ClearRenderTarget(0);

  if (!(flags & kDrawMaskNoBackgroundClip) && viewMode == 0)
  {
    if (CImageD3D* background = FindBackground(*this))
    {
      // The image's own part of its texture, stretched over the target.
      DrawImageRect(scratchImages, CRectF{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)},
                    CRectF{0.0f, 0.0f, static_cast<float>(background->m_iWidth), static_cast<float>(background->m_iHeight)},
                    CDrawParams(DrawMode_Copy, 0xFFFFFFFFu, background));
    }
  }

  CDrawContext context;
  SetupDrawContext(this, context, &scratchImages, &m_Scene, camera, width, height, flags | kDrawMaskIntoImage,
                   viewMode);
  const bool shifted = (flags & kDrawMaskShiftPixel) != 0;
  if (shifted)
  {
    // The one-pixel shift goes on the world stack only, so the context's camera and view rectangle
    // stay as they were set up. The matching pop follows the scene's drawing.
    g_Renderer.m_WorldStack.Push();
    TranslateTransform(g_Renderer.m_WorldStack, 1.0f, 1.0f, 0.0f);
  }
  m_Scene.Render(&context, kSceneDrawFlag, sceneWord1, sceneWord2);
  if (shifted)
    g_Renderer.m_WorldStack.Pop();
  PopRenderTarget();
}

bool CLevel::RenderToImage(const CIntRect& rect, int32_t width, int32_t height, CImageD3D& image, uint32_t flags,
                           int32_t viewMode, bool keepPremultiplied)
{
  return RenderToImage(rect, width, height, image, flags, viewMode, keepPremultiplied, 0, 0x1000000);
}

bool CLevel::RenderToImage(const CIntRect& rect, int32_t width, int32_t height, CImageD3D& image, uint32_t flags,
                           int32_t viewMode, bool keepPremultiplied, uint32_t sceneWord1, uint32_t sceneWord2)
{
  // Released before the checks, so a caller that gets false never keeps an older picture.
  image.Release();
  // Nothing to scale by, or nowhere to draw.
  if (width <= 0 || height <= 0 || rect.right <= rect.left || rect.bottom <= rect.top || !g_Renderer.m_spDevice)
    return false;

  // No game camera takes part, and animated art stands still.
  CGameState& state = GetGameState();
  std::vector<CCameraEntry> cameras;
  // The swap empties the game's camera stack and keeps its entries here. From this point to the
  // swap back at the end there must be no early return, or the game would go on without its
  // cameras and with the fixed clocks.
  cameras.swap(state.m_Camera.m_lStack);
  const int32_t tickCounter = state.m_iTickCounter;
  const int64_t gameClock = state.m_iGameClock;
  state.m_iTickCounter = kRenderTickCounter;
  state.m_iGameClock = kRenderGameClock;

  bool drawn = false;
  {
    RenderLock lock;
    // Counts taken before the layout, so that RestoreStacks can bring the renderer back to them
    // whatever the drawing left behind.
    const int32_t targets = g_Renderer.m_iRenderTargetCount;
    const int32_t worlds = g_Renderer.m_WorldStack.Count();
    const int32_t views = g_Renderer.m_ViewStack.Count();
    std::vector<CImageD3D*> scratch;
    RenderLayout(scratch, rect, width, height, image, flags, viewMode, sceneWord1, sceneWord2);
    // An image that could not be created at the wanted size is not read back, and the call then
    // fails.
    if (image.IsCreated() && image.m_iWidth == width && image.m_iHeight == height)
    {
      // Read back as the current target, so the drawing has reached it.
      PushRenderTarget(&image);
      g_Renderer.BindRenderTarget();
      image.ReadBack(image);
      PopRenderTarget();
      drawn = image.HasPixels();
    }
    RestoreStacks(targets, worlds, views);
    // Scratch images can be sources of the layout's drawing, so they are let go only after the
    // read-back.
    ReleaseScratchImages(scratch);
  }

  if (drawn)
  {
    ExtendEdgesIntoPadding(image);
    // The layout image holds colours multiplied by their alpha. Converted to plain alpha, a
    // half-transparent red stored as (128, 0, 0, 128) becomes (255, 0, 0, 128).
    if (!keepPremultiplied)
      UnpremultiplyAlpha(image);
  }
  else
    image.Release();

  // The other half of the swap above; it runs whether or not the drawing succeeded.
  state.m_Camera.m_lStack.swap(cameras);
  state.m_iTickCounter = tickCounter;
  state.m_iGameClock = gameClock;
  return drawn;
}

void CLevel::DrawEditorGeometry(const CDrawContext& view) { DrawEditorGfxAreas(view); }

// Renders the geometry once for the visible part of all areas, then copies each area's piece over
// the art. The inner pass uses kGeometryViewMode, which is not 0, so a call made with its context
// would return at the first test instead of nesting.
void CLevel::DrawEditorGfxAreas(const CDrawContext& context)
{
  const CObject_LevelInfo* info = AsLevelInfo(m_pLevelInfo);
  if (!g_GameServices.m_bVideoDevGraybox || context.m_iViewMode != 0 || !info || !info->m_bHideGeoInArtMode ||
      m_lForceEditorGfx.empty() || !context.m_plScratchImages)
    return;

  // 1. The areas within the view, as one rectangle clipped to the view.
  const CIntRect& bounds = context.m_ViewBounds;
  bool any = false;
  CIntRect all;
  for (const CObject* area : m_lForceEditorGfx)
  {
    const CIntRect box = BoxOf(*area);
    if (!Overlaps(box, bounds))
      continue;
    // The first visible box starts the union, which keeps the level's origin out of it: boxes from
    // 100 to 200 and 300 to 400 give 100 to 400.
    if (!any)
      all = box;
    all = CIntRect{std::min(all.left, box.left), std::min(all.top, box.top), std::max(all.right, box.right),
                   std::max(all.bottom, box.bottom)};
    any = true;
  }
  if (!any)
    return;
  // Clipping keeps the scratch image no larger than the view needs, however far an area reaches
  // beyond it.
  all = CIntRect{std::max(all.left, bounds.left), std::max(all.top, bounds.top), std::min(all.right, bounds.right),
                 std::min(all.bottom, bounds.bottom)};

  // 2. Its place in target pixels.
  const CVector3& camera = context.m_Camera;
  // With zoom 2 and camera x 200, level x 150 lands on target pixel 100. The size below is the
  // difference of two rounded edges, so it agrees with where those edges fall on the target.
  auto toTarget = [&](int32_t world, float offset) {
    return RoundHalfAway(static_cast<float>(world) * camera.z - offset);
  };
  const int32_t x0 = toTarget(all.left, camera.x);
  const int32_t y0 = toTarget(all.top, camera.y);
  const int32_t width = toTarget(all.right, camera.x) - x0;
  const int32_t height = toTarget(all.bottom, camera.y) - y0;
  // A thin area seen from far out can round to no pixels at all.
  if (width <= 0 || height <= 0)
    return;

  // 3. The geometry of that part of the level into a scratch image.
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  // The image joins the caller's scratch list and is not released here, because the draws in step
  // 4 use it as their source.
  CImageD3D& geometry = AddScratchImage(scratch);
  geometry.Create(width, height, ImageFormat_BGRA, kLayoutImageFlags);
  geometry.SetName("editor gfx areas");
  PushRenderTarget(&geometry);
  ClearRenderTarget(0);
  CDrawContext inner;
  // Moving the camera by (x0, y0) puts that target pixel at the scratch image's corner, at the
  // same zoom. With camera x 200, zoom 2 and x0 100, the inner camera is at 300 and its view
  // starts at level x 150, the left edge of the areas.
  SetupDrawContext(this, inner, &scratch, &m_Scene,
                   CVector3{camera.x + static_cast<float>(x0), camera.y + static_cast<float>(y0), camera.z}, width,
                   height, (context.m_uCategoryMask & ~kGfxAreaDroppedFlags) | kGfxAreaFlags, kGeometryViewMode);
  m_Scene.Render(&inner, kSceneDrawFlag, 0, 0x1000000);
  // The geometry must stop being the target before step 4 draws from it.
  PopRenderTarget();

  // 4. Each area shows the geometry under it, in the caller's level pixels.
  for (const CObject* area : m_lForceEditorGfx)
  {
    const CIntRect box = BoxOf(*area);
    if (!Overlaps(box, context.m_ViewRect))
      continue;
    const CRectF destination{static_cast<float>(box.left), static_cast<float>(box.top), static_cast<float>(box.right),
                             static_cast<float>(box.bottom)};
    // Copying zero wipes the art under the area first, so transparent parts of the geometry do not
    // show it.
    if (DevPunchthroughToBackground())
      FillRect(scratch, destination, CDrawParams(DrawMode_Copy, 0u));
    // The box in the scratch image's pixels.
    const CRectF source{static_cast<float>(box.left) * camera.z - camera.x - static_cast<float>(x0),
                        static_cast<float>(box.top) * camera.z - camera.y - static_cast<float>(y0),
                        static_cast<float>(box.right) * camera.z - camera.x - static_cast<float>(x0),
                        static_cast<float>(box.bottom) * camera.z - camera.y - static_cast<float>(y0)};
    // An area reaching out of the view gets source coordinates outside the scratch image: with
    // zoom 1, camera x 100 and x0 0, a box starting at 40 has its source at -60. Those pixels fall
    // outside the view as well. The blend mode matches the premultiplied scratch image.
    DrawImageRect(scratch, destination, source, CDrawParams(DrawMode_PreMulAlpha, 0xFFFFFFFFu, &geometry));
  }
}

// ---------------------------------------------------------------------------
// The anchored-art field

namespace
{
constexpr int32_t kAnchoredArtKind = 122;
constexpr Color32 kFieldRest = 0x80808080u;
// One field pixel covers 8 level pixels. EnsurePhysMaps divides by the same 8 when it sizes the
// maps, so the two must change together.
constexpr float kFieldScale = 0.125f;
// In field pixels, so the stamp covers 64 level pixels each way.
constexpr float kBallStampSize = 8.0f;

// Away from zero, as the field rectangle's far edges want.
int32_t CeilAway(float value) { return static_cast<int32_t>(value + (value < 0.0f ? -0.999999f : 0.999999f)); }
} // namespace

void CLevel::EnsurePhysMaps()
{
  // The division drops the remainder: a level 1001 pixels wide gets a map 125 wide.
  const int32_t w = (m_iMaxX - m_iMinX) / 8, h = (m_iMaxY - m_iMinY) / 8;
  // Bounds that changed size since the maps were made get new ones.
  if (m_AnchoredArt[0].IsCreated() && m_AnchoredArt[0].m_iWidth == w && m_AnchoredArt[0].m_iHeight == h)
    return;
  if (w <= 0 || h <= 0)
    return;
  // The maps are made only for levels that hold an object of this kind. Until they exist, each
  // call that gets this far searches the list again.
  const bool anchored = std::any_of(m_lObjects.begin(), m_lObjects.end(), [](const std::shared_ptr<CObject>& object) {
    return object && object->m_iKind == kAnchoredArtKind;
  });
  if (!anchored)
    return;
  RenderLock lock;
  const uint32_t flags[2] = {ImageFlag_RenderTarget, ImageFlag_RenderTarget | ImageFlag_KeepPixels};
  for (int i = 0; i < 2; ++i)
  {
    CImageD3D& map = m_AnchoredArt[i];
    map.Release();
    map.Create(w, h, ImageFormat_GreyAlpha8, flags[i]);
    map.SetName(i == 0 ? "physmap_0" : "physmap_1");
    // Both maps start at rest, so the first pass in PrepareDraw reads a defined field.
    map.Clear(kFieldRest);
  }
  m_iAnchoredArtBuffer = 0;
}

CImageD3D* CLevel::GetCurrentPhysMap()
{
  // The mask keeps the index within the two maps. After PrepareDraw has drawn, this is the map it
  // has just written; null means that no maps were made.
  CImageD3D& map = m_AnchoredArt[m_iAnchoredArtBuffer & 1];
  return map.IsCreated() ? &map : nullptr;
}

// Advances the field by one step: the visible part of the last map is drawn into the other one
// through the ageing shader, then the main ball is stamped on top.
void CLevel::PrepareDraw(std::vector<CImageD3D*>& scratchImages, const CVector3& view, int32_t width, int32_t height)
{
  EnsurePhysMaps();
  const bool physics = g_pKestrune ? g_pKestrune->m_Config.m_bVideoGrassPhysics : true;
  // Taken before the buffer index flips below, as this map is the source of the new one.
  CImageD3D* previous = GetCurrentPhysMap();
  if (!physics || !previous)
    return;
  const CKestrune_RenderResources& resources = GetRenderResources();
  const int32_t ageMode = resources.DrawModeOf(kShaderPhysmapVel);
  const int32_t stampMode = resources.DrawModeOf(kShaderPhysmapObj);
  // Without the ageing shader the index does not flip, so the current map stays as it is.
  if (ageMode < DrawMode_FirstCustom)
    return;
  const float zoom = view.z != 0.0f ? view.z : 1.0f;
  const float left = static_cast<float>(m_iMinX), top = static_cast<float>(m_iMinY);
  // View to level pixels, then relative to the level's corner, then to field pixels. With view x
  // 400, zoom 2 and a left bound of -200 the near edge is 50; a width of 640 puts the far edge at
  // 90.
  int32_t x0 = static_cast<int32_t>(std::floor((view.x / zoom - left) * kFieldScale));
  int32_t y0 = static_cast<int32_t>(std::floor((view.y / zoom - top) * kFieldScale));
  int32_t x1 = CeilAway(((view.x + static_cast<float>(width)) / zoom - left) * kFieldScale);
  int32_t y1 = CeilAway(((view.y + static_cast<float>(height)) / zoom - top) * kFieldScale);
  // The four clamps keep the quad off the texture's outermost pixels.
  x0 = std::max(x0, 1);
  y0 = std::max(y0, 1);
  x1 = std::min(x1, previous->m_iTextureWidth - 1);
  y1 = std::min(y1, previous->m_iTextureHeight - 1);

  RenderLock lock;
  // Two maps take turns because a texture cannot be read while it is being drawn to.
  m_iAnchoredArtBuffer ^= 1;
  CImageD3D* current = &m_AnchoredArt[m_iAnchoredArtBuffer];
  PushRenderTarget(current);
  // Empty when the view lies off the level; the ball's stamp below is still drawn.
  if (x1 > x0 && y1 > y0)
  {
    const float tw = static_cast<float>(previous->m_iTextureWidth), th = static_cast<float>(previous->m_iTextureHeight);
    const CRectF rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
    CVertexBatch batch(scratchImages, AllocVertices(4 * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT), 4);
    if (batch.m_pCursor)
    {
      // The texture coordinates are the quad's own position divided by the texture size, so each
      // pixel reads its own place in the previous map and the field does not drift.
      batch.AddRotatedRectQuad_VT(rect, CRectF{rect.left / tw, rect.top / th, rect.right / tw, rect.bottom / th}, 0.0f);
      FlushVertices_VT(batch, CDrawParams(static_cast<DrawMode>(ageMode), 0xFFFFFFFFu, previous));
    }
  }
  CImageD3D* stamp = resources.m_spBallPhysDist.get();
  // The stamp is optional: without a ball, its body, the stamp image or the shader, the field only
  // ages.
  if (m_pMainBall && m_pMainBall->m_pBody && stamp && stamp->IsCreated() && stampMode >= DrawMode_FirstCustom)
  {
    const b2Vec2 ball = m_pMainBall->m_pBody->GetPosition();
    // One physics unit is 100 level pixels: a ball at x 3 with a left bound of -200 is 500 pixels
    // in, at field position 62.5.
    const float cx = (ball.x * 100.0f - left) * kFieldScale, cy = (ball.y * 100.0f - top) * kFieldScale;
    const float half = kBallStampSize * 0.5f;
    CVertexBatch batch(scratchImages, AllocVertices(4 * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT), 4);
    if (batch.m_pCursor)
    {
      batch.AddRotatedRectQuad_VT(CRectF{cx - half, cy - half, cx + half, cy + half}, CRectF{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f);
      // The stamp shader gets the previous map as its second image, not the map being drawn.
      FlushVertices_VT(batch, CDrawParams(static_cast<DrawMode>(stampMode), 0xFFFFFFFFu, stamp, previous));
    }
  }
  PopRenderTarget();
}
