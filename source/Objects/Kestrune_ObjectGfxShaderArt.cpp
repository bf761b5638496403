/*
 * Runs three kinds of moving level art: a scrolling caustics map, an image that swells and sways,
 * and an image bent by a wave shader. Serialize reads the settings and Create prepares what
 * drawing needs, such as the level's caustics pointer or the wave strips. The first kind hands
 * constants and a texture to a caller's draw, while the other two draw themselves: they place the
 * art by parallax, pick colours, let the stroke rule replace the draw mode and then draw the
 * image's tiles. The scroll and the bobbing are worked out afresh from the game state's clocks, so
 * no motion is stored between frames. Both drawing kinds share the renderer's world stack and clip
 * mask, so a push needs its pop and the mask is cleared afterwards.
 */
#include "Objects/Kestrune_ObjectGfxShaderArt.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Image_Tiled.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_SceneView.h"
#include "ScreenComposite.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr double kClockOne = 4294967296.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kOutlineWidth = 4.0f;
constexpr float kOutlineDash = 18.0f;
constexpr Color32 kWhiteColour = 0xFFFFFFFFu;
constexpr const char* const kBobTypeNames[] = {"center", "bottom_center", nullptr};

bool Reading(const CSerializer& s)
{
  return s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary;
}

// Used on values just read: NaN fails every ordered comparison, so a plain range check can let it
// through into the drawing maths.
float Finite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

std::string AfterLastSlash(const std::string& name)
{
  // "a/b" gives "b" and a name without a slash comes back whole. A name ending in a slash gives an
  // empty string, which the edit label treats as no name.
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// A 32.32 clock as frames.
double ClockFrames(int64_t clock)
{
  // The shift rounds down and the low 32 bits count upwards from there, so the sum also holds for
  // negative clocks: half a frame before zero is -1 + 0.5.
  return static_cast<double>(clock >> 32) + static_cast<double>(clock & 0xFFFFFFFF) / kClockOne;
}

// sin(2 pi (t mod P) / P) of a 32.32 time, the phase from whole and fractional frames.
float PeriodicSine(int64_t clock, int32_t period)
{
  // A zero period would divide by zero in the remainder below; it means no motion instead.
  if (period == 0)
    return 0.0f;
  const int64_t p = period;
  // The whole frames are reduced as integers before any floating-point work, so a long-running
  // clock loses no precision. With a period of 270, frame 607 leaves 67, and a half-frame fraction
  // makes 67.5 / 270 = 0.25, the sine's peak of 1.
  int64_t whole = (clock >> 32) % p;
  // The remainder of a negative number is negative in C++; adding the period brings it back into
  // range, so frame -1 of 270 becomes 269.
  if (whole < 0)
    whole += p;
  const double phase = (static_cast<double>(whole) + static_cast<double>(clock & 0xFFFFFFFF) / kClockOne) /
                       static_cast<double>(p);
  return static_cast<float>(std::sin(kTwoPi * phase));
}

CKestrune_RenderResources& ResourcesOf(const CSceneView& view)
{
  // The view's own resources win over the global ones, so draw modes must be looked up through
  // here to match the view being drawn.
  return view.m_pRenderResources ? *view.m_pRenderResources : GetRenderResources();
}

// The stroke rule of the art kinds: the stroke colour in the "plus_stroke"
// mode while the developers' stroke option is on.
void ApplyStroke(const CDrawContext& context, Color32 colour, Color32 stroke, CDrawParams& params)
{
  // A stroke colour with zero alpha counts as no stroke. Every early return leaves params as the
  // caller set them, so the art keeps its normal mode and colour.
  if (!g_bVideoStroke || (stroke >> 24) == 0)
    return;
  // With the editor on, a colour other than white already carries a meaning of its own for the
  // draw, so the stroke gives way to it, as it does in flat edit views.
  if (g_GameServices.m_bEditorEnabled && (colour != kWhiteColour || (context.m_uCategoryMask & kRenderFlagFlatEdit)))
    return;
  const int32_t mode = ResourcesOf(context).DrawModeOf(kShaderPlusStroke);
  if (mode < 0)
    return;
  params.m_eMode = static_cast<DrawMode>(mode);
  params.m_uColour = stroke;
}

// The parallax flags of the view.
bool HiddenByParallaxFlags(const CDrawContext& context, float parallax)
{
  // The limit lies just past 0.05 so that art set to exactly 0.05 still counts as on the plane
  // despite float rounding. The second test hides art on the positive side alone.
  const bool offPlane = parallax < -0.05001f || parallax > 0.05001f;
  if ((context.m_uCategoryMask & kRenderFlagNoParallaxArt) && offPlane)
    return true;
  return (context.m_uCategoryMask & kRenderFlagNoNearArt) && parallax >= 0.05001f;
}

// The label and icon in view modes above 1, the outline when focused.
void DrawShaderArtEditor(CObject_Gfx& art, const CDrawContext& context)
{
  if (context.m_iViewMode > 1)
    art.DrawEditLabel(context);
  if (art.IsEditFocused())
    art.DrawOutline(context, art.GetEditColor(context), kOutlineDash, kOutlineWidth);
}
} // namespace

// ---------------------------------------------------------------------------
// gfx_caustics

void CObject_Gfx_Caustics::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropCausticsMap(s, &m_CausticsMap);
  SetRange(PropFloat(s, "caustics_scale", &m_fScale, 100.0f), 20.0f, 420.0f);
  SetRange(PropInt(s, "caustics_speed_x", &m_iSpeedX, 20), -100.0f, 100.0f);
  SetRange(PropInt(s, "caustics_speed_y", &m_iSpeedY, -5), -50.0f, 50.0f);
  // Checked on reading alone, so writing never alters the object. A NaN scale would otherwise
  // spread through ComputeTransform into the shader's offset and scale.
  if (Reading(s))
    m_fScale = Finite(m_fScale, 100.0f);
}

void CObject_Gfx_Caustics::Create()
{
  CObject::Create();
  // The level holds one caustics pointer, so with several such objects the one created last takes
  // the place.
  if (m_pLevel)
    m_pLevel->m_pCaustics = this;
}

char* CObject_Gfx_Caustics::GetEditLabel(char (&buffer)[256]) const
{
  const std::string name = AfterLastSlash(m_CausticsMap.m_sName);
  return FormatEditLabel(buffer, name.empty() ? nullptr : name.c_str());
}

// Returns the pattern's size in view pixels and also writes it to scale; offset receives the
// scroll as a fraction of one pattern. With scale 100 and zoom 1 the size is 100 * 20 = 2000, so
// moving the camera 500 pixels shifts the offset by 0.25.
float CObject_Gfx_Caustics::ComputeTransform(float cameraX, float cameraY, float cameraZ, float (&offset)[2],
                                             float& scale) const
{
  const double t = ClockFrames(GetGameState().m_iViewClock);
  // Speed 20 runs through one whole pattern in 15600 / 20 = 780 frames; a negative speed runs the
  // other way.
  double x = static_cast<double>(m_iSpeedX) * t / 15600.0;
  double y = static_cast<double>(m_iSpeedY) * t / 15600.0;
  // The map offset turned round: the pattern runs on across the levels of
  // the world map.
  const CIntPair map = GetLevelMapOffset(m_pLevel);
  const float dx = static_cast<float>(-map.x), dy = static_cast<float>(-map.y);
  const float s = m_fScale * 20.0f * cameraZ;
  // A zero scale or zoom leaves just the time scroll and avoids the division.
  if (s != 0.0f)
  {
    x += (dx * cameraZ + cameraX) / s;
    y += (dy * cameraZ + cameraY) / s;
  }
  // Only the fraction counts in the shader; kept small so floats keep it.
  offset[0] = static_cast<float>(x - std::floor(x));
  // Taking away the floor, not truncating, keeps negative scrolls continuous: -0.25 becomes 0.75.
  offset[1] = static_cast<float>(y - std::floor(y));
  scale = s;
  return s;
}

CCausticsCloudConstants CObject_Gfx_Caustics::MakeConstants(const CSceneView& view) const
{
  CCausticsCloudConstants constants;
  float offset[2] = {};
  ComputeTransform(view.m_Camera.x, view.m_Camera.y, view.m_Camera.z, offset, constants.m_fScale);
  constants.m_fOffsetX = offset[0];
  constants.m_fOffsetY = offset[1];
  // Strength and darkening come from the screen composite's current values, not from this object,
  // which supplies just the scroll and scale.
  const CCausticsParams& frame = GetScreenComposite().m_Caustics;
  constants.m_fStrength = frame.m_fStrength;
  // The channel value lowers the darkening: red 0.25 with a darken of 0.5 gives 0.75 * 0.5 =
  // 0.375, and red 1 gives none.
  constants.m_fDarkenRed = (1.0f - frame.m_fDarkenRed) * frame.m_fDarken;
  constants.m_fDarkenGreen = (1.0f - frame.m_fDarkenGreen) * frame.m_fDarken;
  constants.m_fDarkenBlue = (1.0f - frame.m_fDarkenBlue) * frame.m_fDarken;
  constants.m_fUnused = 0.0f;
  return constants;
}

bool CObject_Gfx_Caustics::SetupShader(const CSceneView& view, CDrawParams& params) const
{
  const CKestrune_RenderResources& resources = ResourcesOf(view);
  const std::shared_ptr<CCustomDrawMode>& pair = resources.m_aspShaders[kShaderCausticsCloud];
  const int32_t mode = resources.DrawModeOf(kShaderCausticsCloud);
  // On false, params and the shader's constants are untouched, so the caller must not draw as if
  // the mode were set.
  if (!pair || mode < 0)
    return false;
  const CCausticsCloudConstants constants = MakeConstants(view);
  // The constants go to the shader pair held by the shared resources, not into params, so set up
  // and draw one use before setting up the next.
  pair->WriteConstants(0, &constants, sizeof(constants));
  params.m_eMode = static_cast<DrawMode>(mode);
  CImageD3D* map = m_CausticsMap.m_spImage.get();
  // A map that is absent or not yet created leaves the slot null; the function still returns true.
  params.m_apTextures[2] = map && map->IsCreated() ? map : nullptr;
  return true;
}

// ---------------------------------------------------------------------------
// gfx_bob

void CObject_Gfx_Bob::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  // Written with negated comparisons so that an area of zero or reversed size counts as empty. It
  // looks at the art as it stands before the "gfx" key below is handled.
  const bool emptyArt = !(m_Gfx.m_Area.right > m_Gfx.m_Area.left) || !(m_Gfx.m_Area.bottom > m_Gfx.m_Area.top);
  ShowRow(PropBool(s, "manual_placement", &m_bManualPlacement, false), !emptyArt);
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  PropObjectRef(s, "clip_to", &m_iClipId, -1);
  PropColor(s, "stroke_color", &m_uStrokeColour, 0);
  SetRange(PropFloat(s, "parallax_scale", &m_fParallax, 0.0f), -0.99f, 1.0f);
  if (Reading(s))
    m_fParallax = Finite(m_fParallax, 0.0f);
  // Not a stored key for this kind: it is forced on here, and Draw passes true to ApplyParallax to
  // match.
  m_bAutoDepthScale = true;
  // The draw order row is offered while parallax lies from -0.06 to 0; outside that range the row
  // is hidden but its value is still serialized.
  ShowRow(PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames),
          !(m_fParallax > 0.0f || m_fParallax < -0.06f));
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  PropEnum(s, "bob_type", &m_iBobType, kBobCenter, kBobTypeNames);
  // An unknown type falls back to the centre, so the pivot and visibility code have two cases to
  // handle.
  if (m_iBobType != kBobCenter && m_iBobType != kBobBottomCenter)
    m_iBobType = kBobCenter;
  SetRange(PropDurationMs(s, "scale_period", &m_iScalePeriod, 270), 100.0f, 10000.0f);
  SetRange(PropFloat(s, "scale_amount", &m_fScaleAmount, 5.0f), 0.0f, 10.0f);
  SetRange(PropDurationMs(s, "rotate_period", &m_iRotatePeriod, 366), 100.0f, 10000.0f);
  SetRange(PropFloat(s, "rotate_amount", &m_fRotateAmount, 5.0f), 0.0f, 10.0f);
  if (Reading(s))
  {
    m_fScaleAmount = Finite(m_fScaleAmount, 5.0f);
    m_fRotateAmount = Finite(m_fRotateAmount, 5.0f);
  }
  SerializeTextureOptions(m_Gfx, s);
}

// Gives the scale and extra turn for a clock value. The object's id shifts the clock, so
// neighbours with different ids need not move in step. The sum is unsigned because overflow there
// wraps, while signed overflow is undefined.
CBobPose CObject_Gfx_Bob::GetPose(int64_t gameClock) const
{
  // The id moves the whole frames only (wrapping like the clock itself).
  const uint64_t phased =
      static_cast<uint64_t>(gameClock) + (static_cast<uint64_t>(static_cast<int64_t>(m_iId) * kBobPhaseFramesPerId) << 32);
  const int64_t t = static_cast<int64_t>(phased);
  CBobPose pose;
  const float a = m_fScaleAmount * 0.01f;
  // The swing is centred below full size: with an amount of 5, a is 0.05, the middle is 0.975 and
  // the scale runs from 0.925 to 1.025.
  pose.m_fScale = 1.0f - a * 0.5f;
  if (m_iScalePeriod != 0)
    pose.m_fScale += a * PeriodicSine(t, m_iScalePeriod);
  // The sway is in radians, as Draw adds it to the object's angle: an amount of 5 gives at most
  // 0.05, about 3 degrees either way.
  pose.m_fSway = PeriodicSine(t, m_iRotatePeriod) * m_fRotateAmount * 0.01f;
  return pose;
}

CVector2 CObject_Gfx_Bob::GetPivot(const CFloatRect& rect) const
{
  const float height = rect.bottom - rect.top;
  // The foot pivot sits slightly above the bottom edge: for a rectangle from 0 to 100 it is at 95.
  const float share = m_iBobType == kBobBottomCenter ? 0.95f : 0.5f;
  return CVector2{(rect.left + rect.right) * 0.5f, rect.top + share * height};
}

bool CObject_Gfx_Bob::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // Without an image there is no art rectangle to test, so the box itself decides.
  if (!IsImageLoaded())
    return CObject_Box::IsVisible(context);
  if (HiddenByParallaxFlags(context, m_fParallax))
    return false;
  CFloatRect rect = GetDrawRect();
  if (m_iAngle != 0)
  {
    // Doubling the height downwards puts the rectangle's centre on the old bottom edge: 0 to 100
    // becomes 0 to 200, centred at 100. The circle test then covers a turn about the foot.
    if (m_iBobType == kBobBottomCenter)
    {
      // It swings about its foot: the art may reach below its rectangle.
      rect.bottom = 2.0f * rect.bottom - rect.top;
      if (m_fParallax != 0.0f)
      {
        const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.top + rect.bottom) * 0.5f;
        // With parallax the half extents become 0.6 of the size instead of 0.5, a margin of one
        // fifth: a width of 100 is tested as 120.
        const float hw = (rect.right - rect.left) * 0.6f, hh = (rect.bottom - rect.top) * 0.6f;
        rect = CFloatRect{cx - hw, cy - hh, cx + hw, cy + hh};
      }
    }
    return context.IsCircleVisible(rect, m_fParallax, m_bAutoDepthScale);
  }
  if (m_fParallax != 0.0f)
    rect = context.ParallaxRectScaled(rect, m_fParallax, m_bAutoDepthScale);
  const CFloatRect& v = context.m_ViewRect;
  // Strict comparisons: art that merely touches the view's edge is not visible.
  return rect.left < v.right && rect.right > v.left && rect.top < v.bottom && rect.bottom > v.top;
}

void CObject_Gfx_Bob::Draw(const CDrawContext& context)
{
  if (m_bExcludeFromExport && IsExportFrame(context))
    return;
  const bool loaded = IsImageLoaded();
  // Normal view draws the art; in other view modes it appears just while focused. The editor label
  // and outline at the end do not depend on this test.
  if (loaded && (context.m_iViewMode == 0 || IsEditFocused()) && context.m_plScratchImages &&
      !HiddenByParallaxFlags(context, m_fParallax))
  {
    const CBobPose pose = GetPose(GetGameState().m_iGameClock);
    const CFloatRect rect = GetDrawRect();
    const CVector2 pivot = GetPivot(rect);
    CFloatRect dest = rect;
    CFloatRect source;
    float depth = 0.0f;
    if (m_Gfx.ApplyParallax(context, dest, source, depth, m_fParallax, true, GetClipRect()))
    {
      Color32 colour = 0, stroke = 0;
      GetDrawColors(context, 255, colour, stroke);
      CDrawParams params(DrawMode_Alpha, colour);
      ApplyStroke(context, colour, stroke, params);
      CTransformStack& world = g_Renderer.m_WorldStack;
      world.Push();
      // The last transform added acts on the vertices first: the pivot moves to the origin, the
      // art is scaled, then turned, then moved back. Changing this order would make the art drift
      // as it bobs. The depth passes through unchanged because the z scale is 1.
      TranslateTransform(world, pivot.x, pivot.y, 0.0f);
      RotateTransform(world, GetAngleRadians() + pose.m_fSway);
      ScaleTransform(world, pose.m_fScale, pose.m_fScale, 1.0f);
      TranslateTransform(world, -pivot.x, -pivot.y, depth);
      m_Gfx.m_spImage->m_Image.Draw(*context.m_plScratchImages,
                                    CStripRect{dest.left, dest.top, dest.right, dest.bottom},
                                    CStripRect{source.left, source.top, source.right, source.bottom}, params);
      world.Pop();
    }
    // Cleared even when ApplyParallax refuses the draw, so a clip mask left set cannot affect
    // whatever is drawn next.
    g_Renderer.m_iClipMask = 0;
  }
  DrawShaderArtEditor(*this, context);
}

// ---------------------------------------------------------------------------
// gfx_wavey

void CObject_Gfx_Wavey::Serialize(CSerializer& s)
{
  CObject_Gfx::Serialize(s);
  // Static because the property row keeps a pointer to the array, which must outlive this call.
  // The count below must match its length.
  static const float kStyles[] = {0.0f, 1.0f, 2.0f};
  if (CPropertyEntry* row = PropInt(s, "wavey_style", &m_iWaveyStyle, 0))
  {
    SetRange(row, 0.0f, 2.0f);
    row->m_pfValues = kStyles;
    row->m_iValueCount = 3;
    row->m_iFlags |= 0x10; // the popup offers them
  }
}

// Returns false for an unknown style, with a zero lean and unit strength still filled in; Draw
// then uses the plain alpha mode with the same strips.
bool CObject_Gfx_Wavey::GetStyleParameters(int32_t style, CVector2& lean, CVector2& strength)
{
  strength = CVector2{1.0f, 1.0f};
  switch (style)
  {
  case 0:
    lean = CVector2{0.0f, 0.0f};
    return true;
  case 1:
    lean = CVector2{-0.25f, -0.25f};
    return true;
  case 2:
    lean = CVector2{0.5f, 0.125f};
    return true;
  default:
    lean = CVector2{0.0f, 0.0f};
    return false;
  }
}

// Copies the image's tile strips and writes a level position into the second texture coordinates.
// The image must be loaded, which Create checks before calling.
void CObject_Gfx_Wavey::BuildMesh(CRenderStripGroup_VTT& mesh) const
{
  const CImage_Tiled& image = m_Gfx.m_spImage->m_Image;
  std::vector<std::vector<CVertex_VTT>> lists = image.ReadTileVertices();
  const int across = std::max(image.Columns(), 1);
  const bool single = image.m_lTiles.size() == 1;
  const float left = static_cast<float>(m_iX - m_HalfSize.x), top = static_cast<float>(m_iY - m_HalfSize.y);
  const float width = static_cast<float>(2 * m_HalfSize.x), height = static_cast<float>(2 * m_HalfSize.y);
  const float imageWidth = static_cast<float>(std::max(image.m_iWidth, 1));
  const float imageHeight = static_cast<float>(std::max(image.m_iHeight, 1));

  for (CRenderStrip_VTT& strip : mesh.m_lStrips)
    strip.Release();
  // One strip per tile, even for tiles that are skipped below, because the strips are matched to
  // the image's tiles by index.
  mesh.m_lStrips.assign(image.m_lTiles.size(), CRenderStrip_VTT());
  for (int tile = 0; tile < static_cast<int>(lists.size()); ++tile)
  {
    std::vector<CVertex_VTT>& vertices = lists[static_cast<size_t>(tile)];
    if (!image.HasTile(tile) || vertices.empty())
      continue;
    const float column = static_cast<float>(tile % across), row = static_cast<float>(tile / across);
    for (CVertex_VTT& v : vertices)
    {
      // Split images store vertices relative to their tile, border included, so the tile's place
      // is added and the border taken off. A single tile already uses image coordinates.
      const float x = single ? v.x : v.x + column * kTileCoreSize - kTileBorder;
      const float y = single ? v.y : v.y + row * kTileCoreSize - kTileBorder;
      // Maps an image pixel onto the object's rectangle: with left 900, width 200 and an image 400
      // wide, pixel 100 lands at 900 + 200 * 100 / 400 = 950.
      v.s = left + width * x / imageWidth;
      v.t = top + height * y / imageHeight;
    }
    const std::vector<uint16_t> indices = image.m_lTiles[static_cast<size_t>(tile)].m_Strip.ReadBackIndices();
    CRenderStrip_VTT& strip = mesh.m_lStrips[static_cast<size_t>(tile)];
    if (!indices.empty())
      strip.CreateIndices(indices.data(), static_cast<int>(indices.size()));
    strip.CreateVertices(vertices.data(), static_cast<int>(vertices.size()));
  }
}

void CObject_Gfx_Wavey::Create()
{
  CObject_Gfx::Create();
  // Dropped first, so that any early return below leaves no old mesh behind; Draw skips the art
  // while the pointer is null.
  m_spMesh.reset();
  if (!IsImageLoaded())
    return;
  const std::string name = m_Gfx.m_sImage + "_wavey";
  if (name.size() > kMaxResourcePath)
  {
    LogPrintF("Wavey mesh name too long: %.60s...", 1, name.c_str());
    return;
  }
  // The image's own sources: touching its PNG makes the mesh stale.
  const CResourceDeps deps = m_Gfx.m_spImage->m_Deps;
  m_spMesh = GetRenderStripVTTResource(g_GameServices.m_pResourceHandler, name.c_str(), &deps);
  // Strips already present mean the resource is ready; otherwise the processed cache is tried, and
  // building from the tiles is the last resort.
  if (!m_spMesh || !m_spMesh->m_lStrips.empty() || LoadProcessedMesh(*m_spMesh))
    return;
  BuildMesh(*m_spMesh);
  // A cache that cannot be written is reported there; the built strips draw.
  SaveProcessedMesh(*m_spMesh);
  LogPrintF("processed wavey: %s", 1, name.c_str());
}

void CObject_Gfx_Wavey::Draw(const CDrawContext& context)
{
  if (m_bExcludeFromExport && IsExportFrame(context))
    return;
  const bool loaded = IsImageLoaded();
  if (loaded && m_spMesh && (context.m_iViewMode == 0 || IsEditFocused()) && context.m_plScratchImages &&
      !HiddenByParallaxFlags(context, m_fParallax))
  {
    CFloatRect dest = GetDrawRect();
    CFloatRect source;
    float depth = 0.0f;
    if (m_Gfx.ApplyParallax(context, dest, source, depth, m_fParallax, m_bAutoDepthScale, GetClipRect()))
    {
      Color32 colour = 0, stroke = 0;
      GetDrawColors(context, 255, colour, stroke);
      CDrawParams params(DrawMode_Alpha, colour);
      CKestrune_RenderResources& resources = ResourcesOf(context);
      CVector2 lean, strength;
      bool waving = false;
      if (GetStyleParameters(m_iWaveyStyle, lean, strength))
      {
        const CIntPair map = GetLevelMapOffset(m_pLevel);
        const int32_t mode =
            resources.SetupWaveyShader(lean, strength, CVector2{static_cast<float>(map.x), static_cast<float>(map.y)});
        // A negative mode means the wave shader is not available, and the art stays in alpha mode.
        if (mode >= 0)
        {
          params.m_eMode = static_cast<DrawMode>(mode);
          waving = true;
        }
      }
      const DrawMode before = params.m_eMode;
      ApplyStroke(context, colour, stroke, params);
      // A changed mode shows that the stroke took over, so the grey wave mode must not be used for
      // some of the tiles.
      waving = waving && params.m_eMode == before;
      const int32_t grey = resources.DrawModeOf(kShaderWaveyGrayAlpha);
      CTransformStack& world = g_Renderer.m_WorldStack;
      world.Push();
      if (depth != 0.0f)
        TranslateTransform(world, 0.0f, 0.0f, depth);
      const CStripRect to{dest.left, dest.top, dest.right, dest.bottom};
      const CStripRect from{source.left, source.top, source.right, source.bottom};
      CImage_Tiled& image = m_Gfx.m_spImage->m_Image;
      // Two-channel tiles take the grey wave pair only while waving: a stroke
      // or an unwaved style draws every tile in its own mode.
      if (waving && grey >= 0)
        image.DrawWithTileStripsVTTFormat(*context.m_plScratchImages, to, from, params, m_spMesh->m_lStrips,
                                          static_cast<DrawMode>(grey));
      else
        image.DrawWithTileStripsVTT(*context.m_plScratchImages, to, from, params, m_spMesh->m_lStrips);
      world.Pop();
    }
    g_Renderer.m_iClipMask = 0;
  }
  DrawShaderArtEditor(*this, context);
}

// ---------------------------------------------------------------------------

void DescribeGfxShaderArt(CObjectDef& def)
{
  // Both inputs go to the base class handlers, so showing and hiding need no code in the kinds
  // above.
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
}
