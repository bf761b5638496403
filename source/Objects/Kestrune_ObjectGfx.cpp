/*
 * Draws placed pictures in a level and holds the boxes that cut them and carry bloom, colour
 * grading and caustics settings. A picture's values are read by Serialize and then resolved by
 * Create, which settles how it is placed and turns its clip id into a pointer. When drawn, a
 * picture passes the visibility test, takes its alpha from a tick-based fade and is cut to its
 * clip box, or else to the level's bounds. The editor functions snap position and size to the grid
 * and to the edges of world map areas. Missing art is reported once in play, while the editor
 * shows a label or an outline instead.
 */
#include "Objects/Kestrune_ObjectGfx.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Image_Tiled.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Image.h"
#include "Vantro/RenderImages.h"

// The index is the stored draw order, 0 to 32, and the null at 33 ends the list. Entries named "_"
// still hold a place, so removing one would renumber the later layers: "mid" is 15, "top" 22 and
// "fgd" 29. GfxLayerKey relies on 1 and 29 by number.
const char* const kDrawLayerNames[34] = {
  "_",   "bkg_pre", "_",   "_",   "_",   "bkg", "bkg_ball_pre", "_",   "_",    "_",   "_",   "_",
  "_",   "bkg_ball_post", "_", "mid", "_", "_",   "_",            "_",   "_",    "_",   "top", "_",
  "_",   "_",   "_",   "_",   "top_post_caustics", "fgd", "fgd2", "_",   "_",   nullptr};

// m_iBloomPreset indexes both this table and kBloomPresetNames, so the two must keep the same
// order. Row 0 is a placeholder: ApplyBloomPreset returns before reading it.
const CBloomPreset kBloomPresets[kBloomPresetCount] = {
  {"custom", 0.0f, 0.0f, 0.0f, 0.0f},      {"none", 0.5f, 5.2f, 1.0f, 0.0f},
  {"default", 0.5f, 5.2f, 1.1f, 1.1f},     {"soft", 0.0f, 3.0f, 1.0f, 1.0f},
  {"desaturated", 0.5f, 8.0f, 1.0f, 2.0f}, {"saturated", 0.25f, 4.0f, 1.0f, 2.0f},
  {"blurry", 0.0f, 2.0f, 0.1f, 1.0f},      {"subtle", 0.5f, 2.0f, 1.0f, 1.0f},
  {"thunderstorm", 0.47f, 6.3f, 0.89f, 0.99f}};

const char* const kBloomPresetNames[kBloomPresetCount + 1] = {
  "custom", "none", "default", "soft", "desaturated", "saturated", "blurry", "subtle", "thunderstorm", nullptr};

namespace
{
constexpr uint32_t kDrawMaskExportOff = 0x10000000u;
constexpr Color32 kWhiteColour = 0xFFFFFFFFu;
// GetDrawColors recognises focus and selection by comparing the edit colour with this value and
// the next, so both must stay equal to what GetEditDrawColor returns for those states.
constexpr Color32 kEditFocusColour = 0xFF856C61u;
constexpr Color32 kEditSelectedColour = 0xFFE98256u;
// White with alpha 0x80, or 128 of 255: hidden art is drawn about half transparent.
constexpr Color32 kHiddenArtColour = 0x80FFFFFFu;
constexpr Color32 kFocusStroke = 0x8074412Bu;
constexpr Color32 kSelectedStroke = 0x80E98256u;
constexpr float kOutlineDash = 18.0f;
constexpr float kOutlineWidth = 4.0f;
constexpr float kHighlightGrowth = 0.1f;
constexpr int32_t kMinClipSide = 256;
constexpr int32_t kMapAreaKind = 101;

// NaN and infinities become the default; files may hold anything.
float Finite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

// "a/b/oak" gives "oak", a name without a slash comes back whole, and one that ends in a slash
// gives an empty string.
std::string AfterLastSlash(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}


// True just for the two modes that fill the fields from a file; writing and the property list
// leave it false, so the repairs after a read don't run there.
bool Reading(const CSerializer& s)
{
  return s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary;
}

// Demanding a positive width and height also protects the billboard code, which divides by both
// once this has returned true.
bool NamedImageLoaded(const CNamedImage& image)
{
  return image.m_spImage && image.m_spImage->m_iWidth > 0 && image.m_spImage->m_iHeight > 0;
}

void DrawDashedBox(const CObject_Box& box, const CDrawContext& context)
{
  box.DrawOutline(context, box.GetEditColor(context), kOutlineDash, kOutlineWidth);
}
} // namespace

// The rectangles of the world map's areas in this level's coordinates.
std::vector<CIntRect> WorldMapAreaRects(const CLevel* level)
{
  // The result is empty when the level has no map area or no map level, and AlignToMapAreas then
  // changes nothing.
  std::vector<CIntRect> rects;
  if (!level || !level->m_pMapArea || !level->m_spMapLevel)
    return rects;
  // Both sets of rectangles are brought to one origin by subtracting the map area's position: with
  // the area at x 1000, a map edge at 1200 becomes 200 here.
  const int32_t dx = level->m_pMapArea->m_iX, dy = level->m_pMapArea->m_iY;
  for (const std::shared_ptr<CObject>& object : level->m_spMapLevel->m_lObjects)
  {
    if (object->m_iKind != kMapAreaKind)
      continue;
    const CIntRect r = object->GetBounds();
    rects.push_back(CIntRect{r.left - dx, r.top - dy, r.right - dx, r.bottom - dy});
  }
  return rects;
}

// Moves the box edges onto a world-map area edge within 4 grid steps: the
// left (or better the right) edge for areas beside it, the top (or better
// the bottom) for areas above or below it.
void AlignToMapAreas(const CLevel* level, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom, int32_t grid,
                     bool moveWhole)
{
  // With a grid of 16 an edge must be less than 64 away to be pulled; a grid of zero or less
  // counts as 1 and gives a reach of 4.
  const int32_t reach = 4 * std::max(grid, 1);
  // The areas are handled in list order and each one sees the edges as the areas before it left
  // them, so with several areas in reach the order can change the result.
  for (const CIntRect& area : WorldMapAreaRects(level))
  {
    // Strict comparisons: an area that merely touches the box along its top or bottom edge doesn't
    // count as beside it.
    if (area.top < bottom && area.bottom > top)
    {
      int32_t shift = 0;
      if (std::abs(area.left - left) < reach)
        shift = area.left - left;
      if (std::abs(area.right - right) < reach)
        shift = area.right - right;
      if (moveWhole)
        left += shift, right += shift;
      else
        right += shift;
    }
    // This test uses the left and right edges after the horizontal step has moved them.
    if (area.left < right && area.right > left)
    {
      int32_t shift = 0;
      if (std::abs(area.top - top) < reach)
        shift = area.top - top;
      if (std::abs(area.bottom - bottom) < reach)
        shift = area.bottom - bottom;
      if (moveWhole)
        top += shift, bottom += shift;
      else
        top += shift;
    }
  }
}

// Needs the into-image bit set and the export-off bit clear; a frame with both bits set isn't an
// export frame, and art excluded from export still draws in it.
bool IsExportFrame(const CDrawContext& context)
{
  return (context.m_uCategoryMask & kDrawMaskIntoImage) != 0 && (context.m_uCategoryMask & kDrawMaskExportOff) == 0;
}

void ReportMissingArt(const CObject& object, const std::string& name, bool& reported)
{
  if (reported)
    return;
  // Set before the message goes out. Draw runs again and again, so without this flag, kept by the
  // object, the same error would be shown on every call.
  reported = true;
  char label[256];
  object.GetEditLabel(label);
  CKestrune::ShowError("'%s': art '%s' of '%s' could not be loaded", object.m_pLevel ? object.m_pLevel->m_sName.c_str() : "",
                       name.c_str(), label);
}

// The fade keeps eight fraction bits: a value of 32768 becomes 128, and 65280 or more becomes 255.
// Negative values are raised to 0 before the shift.
int32_t GfxFadeAlpha(const CFixedFade& fade, int32_t tick)
{
  const int32_t value = std::max(fade.GetValue(tick), 0);
  return std::min(value >> 8, 255);
}

// Packs layer, depth and sub order into one integer, with the layer in the highest of the three
// bytes so that it decides first when keys are compared. Parallax 0 in layer 15 with sub order 255
// gives depth 128 and the key 0x0F80FF; parallax 0.5 gives depth 191, layer 29 and 0x1DBFFF.
int32_t GfxLayerKey(float parallax, int32_t drawOrder, int32_t subByte)
{
  // A NaN would pass through std::clamp unchanged, and converting it to an integer is undefined,
  // so it is replaced first.
  const float p = Finite(parallax, 0.0f);
  const float scaled = p * 127.5f;
  const float raised = scaled <= -127.5f ? scaled + 127.0f : scaled + 128.0f;
  const int32_t depth = static_cast<int32_t>(std::clamp(raised, 0.0f, 255.0f));
  // Parallax overrides the stored draw order: below -0.06 the art goes to layer 1, above 0 to
  // layer 29. Slightly negative values, from -0.06 up to 0, keep their own order.
  const int32_t layer = p < -0.06f ? 1 : p > 0.0f ? 29 : std::clamp(drawOrder, 0, 32);
  return layer << 16 | (depth & 0xFF) << 8 | (subByte & 0xFF);
}

// Outside the current level the fade jumps straight to its target instead of running over the
// ticks. In the current level it starts at the game's tick counter, the same clock GetFadeAlpha
// reads, and a negative duration counts as 0.
void StartGfxFade(CFixedFade& fade, const CObject& object, int32_t target, int32_t ticks)
{
  if (!object.m_pLevel || object.m_pLevel->m_iActivityState != kLevelCurrent)
  {
    fade.Set(target);
    return;
  }
  fade.Restart(GetGameState().m_iTickCounter, target, std::max(ticks, 0));
}

// ---------------------------------------------------------------------------
// gfx_clip

bool CObject_Gfx_Clip::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  const CIntRect& v = context.m_ViewBounds;
  // A plain overlap test with strict comparisons: a box that merely shares an edge with the view
  // is not visible.
  return m_iX - m_HalfSize.x < v.right && m_iX + m_HalfSize.x > v.left && m_iY - m_HalfSize.y < v.bottom &&
         m_iY + m_HalfSize.y > v.top;
}

// Outside view modes 3 and 5 the box draws nothing, and within them it appears just when selected
// or marked. What it does for the picture comes through its getters and its rectangle.
void CObject_Gfx_Clip::Draw(const CDrawContext& context)
{
  const bool editView = context.m_iViewMode == 3 || context.m_iViewMode == 5;
  if (editView && (IsEditSelected() || (m_uRuntimeFlags & kObjectFlagEditMarked)))
    CObject_Box::Draw(context);
}

void CObject_Gfx_Clip::ApplyBloomPreset()
{
  // Index 0, "custom", keeps the four values as they are, and an index outside the table is
  // ignored rather than read.
  if (m_iBloomPreset <= 0 || m_iBloomPreset >= kBloomPresetCount)
    return;
  const CBloomPreset& preset = kBloomPresets[m_iBloomPreset];
  m_fBloomThreshold = preset.m_fThreshold;
  m_fBloomBlurAmount = preset.m_fBlurAmount;
  m_fBaseIntensity = preset.m_fBaseIntensity;
  m_fBloomIntensity = preset.m_fBloomIntensity;
}

void CObject_Gfx_Clip::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropString(s, "clip_name", &m_sClipName, "");
  PropImage(s, "background", &m_Background, "");
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  PropBool(s, "fade_background", &m_bFadeBackground, false);
  PropColorGrading(s, &m_ColorGrading);
  PropEnum(s, "bloom_preset", &m_iBloomPreset, 1, kBloomPresetNames);
  // The stored index is later used on the preset table, so it is held to the table's range, with 1
  // ("none") as the fallback.
  HoldChoiceTo(s, &m_iBloomPreset, 0, kBloomPresetCount - 1, 1);
  const bool editor = g_GameServices.m_bEditorEnabled;
  // In the editor a preset stands for its four values; the editor writes
  // them into the level, so the game reads them as stored.
  if (editor && (s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_PropertyList))
    ApplyBloomPreset();
  // The four rows can be edited in the editor just for "custom"; under another preset an edit
  // would be overwritten by the next ApplyBloomPreset.
  const bool custom = !editor || m_iBloomPreset == 0;
  CPropertyEntry* rows[4] = {PropFloat(s, "bloom_threshold", &m_fBloomThreshold, 0.25f),
                             PropFloat(s, "bloom_blur_amount", &m_fBloomBlurAmount, 4.0f),
                             PropFloat(s, "base_intensity", &m_fBaseIntensity, 1.0f),
                             PropFloat(s, "bloom_intensity", &m_fBloomIntensity, 0.0f)};
  const float ranges[4][2] = {{0.0f, 1.0f}, {0.0f, 8.0f}, {0.0f, 2.0f}, {0.0f, 2.0f}};
  for (int i = 0; i < 4; ++i)
  {
    SetRange(rows[i], ranges[i][0], ranges[i][1]);
    ShowRow(rows[i], custom);
  }
  // The PropFloat calls above have just read the file's own numbers over the preset's, so the
  // preset is applied a second time to win.
  if (editor && s.m_iMode == CSerializer::Mode_ReadJson)
    ApplyBloomPreset();
  SetRange(PropFloat(s, "caustics_strength", &m_fCausticsStrength, 1.4f), 0.0f, 2.0f);
  SetRange(PropFloat(s, "caustics_darken", &m_fCausticsDarken, 0.2f), 0.0f, 1.0f);
  SetRange(PropFloat(s, "caustics_darken_r", &m_fCausticsDarkenRed, 0.0f), 0.0f, 1.0f);
  SetRange(PropFloat(s, "caustics_darken_g", &m_fCausticsDarkenGreen, 0.0f), 0.0f, 1.0f);
  SetRange(PropFloat(s, "caustics_darken_b", &m_fCausticsDarkenBlue, 0.0f), 0.0f, 1.0f);
  if (Reading(s))
  {
    // The frame blends these by weight: a NaN would spread over the frame.
    m_fBloomThreshold = Finite(m_fBloomThreshold, 0.25f);
    m_fBloomBlurAmount = Finite(m_fBloomBlurAmount, 4.0f);
    m_fBaseIntensity = Finite(m_fBaseIntensity, 1.0f);
    m_fBloomIntensity = Finite(m_fBloomIntensity, 0.0f);
    m_fCausticsStrength = Finite(m_fCausticsStrength, 1.4f);
    m_fCausticsDarken = Finite(m_fCausticsDarken, 0.2f);
    m_fCausticsDarkenRed = Finite(m_fCausticsDarkenRed, 0.0f);
    m_fCausticsDarkenGreen = Finite(m_fCausticsDarkenGreen, 0.0f);
    m_fCausticsDarkenBlue = Finite(m_fCausticsDarkenBlue, 0.0f);
  }
}

CIntPair CObject_Gfx_Clip::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  // Each side is snapped first and then raised to the minimum, so a request of 100 by 600 comes
  // out 256 wide.
  return CIntPair{std::max(SnapToGrid(size.x, grid), kMinClipSide), std::max(SnapToGrid(size.y, grid), kMinClipSide)};
}

std::string CObject_Gfx_Clip::GetReferenceName(const char* key) const
{
  // The key is tested for null first, because building a std::string from a null pointer is
  // undefined. Keys other than "clip_to" get an empty name.
  return key && std::string(key) == "clip_to" ? m_sClipName : std::string();
}

char* CObject_Gfx_Clip::GetEditLabel(char (&buffer)[256]) const
{
  return FormatEditLabel(buffer, m_sClipName.empty() ? nullptr : m_sClipName.c_str());
}

CImageD3D* CObject_Gfx_Clip::GetBackgroundImage() const
{
  // The caller gets a borrowed pointer: m_Background keeps ownership. Null covers both no image
  // and one that isn't created yet, so callers need a single test.
  CImageD3D* image = m_Background.m_spImage.get();
  return image && image->IsCreated() ? image : nullptr;
}

CImageD3D* CObject_Gfx_Clip::GetColorGradingImage() const
{
  CImageD3D* image = m_ColorGrading.m_spImage.get();
  return image && image->IsCreated() ? image : nullptr;
}

// ---------------------------------------------------------------------------
// gfx

CObject_Gfx::CObject_Gfx()
{
  m_iKind = ObjectKind_Gfx;
  m_Gfx.m_sImage.clear();
  m_Gfx.m_sLightmapImage.clear();
  m_Gfx.m_sMappingSource.clear();
  m_Gfx.m_sLightmapMappingSource.clear();
}

bool CObject_Gfx::IsImageLoaded() const { return m_Gfx.m_spImage && !m_Gfx.m_spImage->m_Image.m_lTiles.empty(); }

void CObject_Gfx::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  // Written as a negated "greater than" so that NaN edges count as empty too. It looks at the area
  // held before PropGfxItem runs further down.
  const bool emptyArt = !(m_Gfx.m_Area.right > m_Gfx.m_Area.left) || !(m_Gfx.m_Area.bottom > m_Gfx.m_Area.top);
  ShowRow(PropBool(s, "manual_placement", &m_bManualPlacement, false), !emptyArt);
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  PropObjectRef(s, "clip_to", &m_iClipId, -1);
  // Must run before the property is read under its new name, or a file that still has the old key
  // would lose its colour. The same goes for "parallaxscale" below.
  CopyOldKey(s, "strokecolor", "stroke_color");
  PropColor(s, "stroke_color", &m_uStrokeColour, 0);
  CopyOldKey(s, "parallaxscale", "parallax_scale");
  SetRange(PropFloat(s, "parallax_scale", &m_fParallax, 0.0f), -0.99f, 0.99f);
  if (Reading(s))
    m_fParallax = Finite(m_fParallax, 0.0f);
  ShowRow(PropBool(s, "auto_depth_scale", &m_bAutoDepthScale, true), m_fParallax != 0.0f);
  // The row is hidden for exactly those parallax values where GfxLayerKey ignores the draw order.
  // The parallax must therefore be read and made finite before this point.
  ShowRow(PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames),
          !(m_fParallax > 0.0f || m_fParallax < -0.06f));
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  PropString(s, "light_map", &m_Gfx.m_sLightmapMappingSource, "");
  SerializeTextureOptions(m_Gfx, s);
}

void CObject_Gfx::Create()
{
  CObject_Box::Create();
  const CFloatRect& art = m_Gfx.m_Area;
  // Art without a usable area can't place itself, so the object falls back to its box. This comes
  // before the next step, which takes the box from that area.
  if (!(art.right > art.left) || !(art.bottom > art.top))
    m_bManualPlacement = true;
  // In the editor the box follows the art, so that handles and outlines fit the picture. Art from
  // 10 to 21 gets its centre at 16 and a half size of 6, both rounded away from zero.
  if (g_GameServices.m_bEditorEnabled && !m_bManualPlacement && IsImageLoaded())
  {
    m_iX = RoundHalfAway((art.left + art.right) * 0.5f);
    m_iY = RoundHalfAway((art.top + art.bottom) * 0.5f);
    m_HalfSize = CIntPair{RoundHalfAway((art.right - art.left) * 0.5f), RoundHalfAway((art.bottom - art.top) * 0.5f)};
  }
  m_pClip = nullptr;
  // Ids below 1 mean no clip. The pointer found here is not owned and is looked up again on each
  // Create.
  if (m_iClipId >= 1)
  {
    CObject* clip = m_pLevel ? m_pLevel->FindById(m_iClipId, true) : nullptr;
    if (clip && clip->m_iKind == ObjectKind_GfxClip)
      m_pClip = clip;
    else
    {
      char label[256];
      GetEditLabel(label);
      CKestrune::ShowError("'%s': '%s' had invalid clip", m_pLevel ? m_pLevel->m_sName.c_str() : "", label);
      // The bad id is dropped after the report, so a later Create doesn't look it up and complain
      // again.
      m_iClipId = -1;
    }
  }
  m_Fade.Set(kGfxFadeOpaque);
}

int32_t CObject_Gfx::GetLayerKey() const
{
  // Sub order 0 becomes 255, the highest value of the byte; others are shifted by 128, so -128
  // gives 0 and 5 gives 133. GfxLayerKey keeps just the low eight bits, so values outside -128 to
  // 127 wrap.
  const int32_t sub = m_Gfx.m_iSubDrawOrder == 0 ? 255 : m_Gfx.m_iSubDrawOrder + 128;
  return GfxLayerKey(m_fParallax, m_iDrawOrder, sub);
}

bool CObject_Gfx::EditHitTest(const CVector2& point) const
{
  return m_bManualPlacement ? CObject_Box::EditHitTest(point) : CObject::EditHitTest(point);
}

CIntPoint CObject_Gfx::GetEditOutlinePoint(const CVector2& direction) const
{
  return CObject_Box::GetEditOutlinePoint(direction);
}

bool CObject_Gfx::IsDisabled() const { return (m_uRuntimeFlags & kObjectFlagHidden) != 0; }

char* CObject_Gfx::GetEditLabel(char (&buffer)[256]) const
{
  if (m_Gfx.m_sImage.empty())
    return FormatEditLabel(buffer, nullptr);
  return FormatEditLabel(buffer, AfterLastSlash(m_Gfx.m_sImage).c_str());
}

std::string CObject_Gfx::GetReferenceName(const char*) const { return AfterLastSlash(m_Gfx.m_sImage); }

bool CObject_Gfx::HasEditWarning() const { return !IsImageLoaded(); }

// Tells whether the object could be left out without a visible change: either it starts hidden,
// has no impulses and no impulse in its level targets it, or its box has no size. Two mapping
// sources are exempt from the first case.
bool CObject_Gfx::IsRedundant() const
{
  if ((m_iInitialHidden & 1) && m_lImpulses.empty())
  {
    bool targeted = false;
    if (m_pLevel)
    {
      for (const std::shared_ptr<CObject>& object : m_pLevel->m_lObjects)
      {
        for (const CImpulse& impulse : object->m_lImpulses)
          targeted = targeted || impulse.m_iTargetId == m_iId;
      }
    }
    const std::string& source = m_Gfx.m_sMappingSource;
    if (!targeted && source != "fog_of_war" && source != "clouds_static")
      return true;
  }
  return m_HalfSize.x == 0 && m_HalfSize.y == 0;
}

// Art placed by its area returns that area. Placed by hand, the box gives the centre and width and
// the image's proportions give the height: a half width of 100 with a 400 by 100 image gives a
// rectangle 200 wide and 50 high.
CFloatRect CObject_Gfx::GetDrawRect() const
{
  if (!m_bManualPlacement)
    return m_Gfx.m_Area;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  CFloatRect rect{x - hx, y - hy, x + hx, y + hy};
  if (IsImageLoaded() && m_Gfx.m_spImage->m_Image.m_iWidth > 0)
  {
    const CImage_Tiled& image = m_Gfx.m_spImage->m_Image;
    const float half = 0.5f * (rect.right - rect.left) * static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iWidth);
    rect.top = y - half;
    rect.bottom = y + half;
  }
  return rect;
}

CIntRect CObject_Gfx::GetClipRect() const
{
  // The cast of a null m_pClip yields null, so an object without a clip falls through: parallax of
  // exactly -1 uses its own box, otherwise the level's bounds apply. Without a level the rectangle
  // is empty.
  if (const auto* clip = dynamic_cast<const CObject_Box*>(m_pClip))
    return CIntRect{clip->m_iX - clip->m_HalfSize.x, clip->m_iY - clip->m_HalfSize.y, clip->m_iX + clip->m_HalfSize.x,
                    clip->m_iY + clip->m_HalfSize.y};
  if (m_fParallax == -1.0f)
    return CIntRect{m_iX - m_HalfSize.x, m_iY - m_HalfSize.y, m_iX + m_HalfSize.x, m_iY + m_HalfSize.y};
  if (!m_pLevel)
    return CIntRect{};
  return CIntRect{m_pLevel->m_iMinX, m_pLevel->m_iMinY, m_pLevel->m_iMaxX, m_pLevel->m_iMaxY};
}

int32_t CObject_Gfx::GetFadeAlpha() const { return GfxFadeAlpha(m_Fade, GetGameState().m_iTickCounter); }

// Splits the edit colour into a fill and an outline. Focused or selected art keeps a plain white
// fill and shows its state by the stroke, so the picture's own colours stay readable while it is
// edited.
void CObject_Gfx::GetDrawColors(const CDrawContext& context, int32_t alpha, Color32& colour, Color32& stroke) const
{
  colour = GetEditDrawColor(context, 0);
  stroke = m_uStrokeColour;
  if (!g_bVideoStroke)
  {
    colour = kWhiteColour;
    stroke = 0;
    return;
  }
  if (m_uRuntimeFlags & kObjectFlagHidden)
  {
    colour = kHiddenArtColour;
    stroke = 0;
  }
  else if (colour == kEditFocusColour)
  {
    colour = kWhiteColour;
    stroke = kFocusStroke;
  }
  else if (colour == kEditSelectedColour)
  {
    colour = kWhiteColour;
    stroke = kSelectedStroke;
  }
  else
  {
    // Some other edit tint becomes the outline in place of the object's own stroke colour. The
    // fill is white with the fade in its top byte: alpha 128 gives 0x80FFFFFF.
    if (colour != kWhiteColour)
      stroke = colour;
    colour = static_cast<Color32>(alpha) << 24 | 0xFFFFFFu;
  }
}

bool CObject_Gfx::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // Without an image the box is tested instead, so that the editor's label and icon still appear.
  if (!IsImageLoaded())
    return CObject_Box::IsVisible(context);
  // The limit lies just above 0.05, so art with a parallax of exactly 0.05 either way still counts
  // as on the plane.
  const bool offPlane = m_fParallax < -0.05001f || m_fParallax > 0.05001f;
  if ((context.m_uCategoryMask & kRenderFlagNoParallaxArt) && offPlane)
    return false;
  if ((context.m_uCategoryMask & kRenderFlagNoNearArt) && m_fParallax >= 0.05001f)
    return false;
  if (!m_bManualPlacement)
    return context.IsRectVisible(m_Gfx.m_Area, m_fParallax, m_bAutoDepthScale);
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  return context.IsCircleVisible(CFloatRect{x - hx, y - hy, x + hx, y + hy}, m_fParallax, m_bAutoDepthScale);
}

// Steps run from back to front: the picture with its glow, then the label, then the dashed box of
// a focused object. The early returns for exports and missing art must come first.
void CObject_Gfx::Draw(const CDrawContext& context)
{
  if (m_bExcludeFromExport && IsExportFrame(context))
    return;
  const bool loaded = IsImageLoaded();
  const bool editor = g_GameServices.m_bEditorEnabled;
  if (!loaded && !editor)
  {
    // In play a missing picture draws nothing: the editor's label and icon
    // would show through the level.
    if (!m_Gfx.m_sImage.empty())
      ReportMissingArt(*this, m_Gfx.m_sImage, m_bReportedMissing);
    return;
  }
  const bool focused = IsEditFocused();
  if (loaded && (context.m_iViewMode == 0 || focused) && context.m_plScratchImages)
  {
    const int32_t alpha = GetFadeAlpha();
    // Fully faded art skips the drawing and the highlight work, but its editor label can still
    // follow.
    if (alpha > 0)
    {
      Color32 colour = 0, stroke = 0;
      GetDrawColors(context, alpha, colour, stroke);
      const CFloatRect rect = GetDrawRect();
      const float angle = GetAngleRadians();
      CIntRect clip = GetClipRect();
      // Art on the plane inside the level's bounds would not be cut by them:
      // the clipping shader path is left out.
      if (!m_pClip && m_fParallax == 0.0f && m_pLevel && angle == 0.0f && rect.left >= m_pLevel->m_iMinX &&
          rect.top >= m_pLevel->m_iMinY && rect.right <= m_pLevel->m_iMaxX && rect.bottom <= m_pLevel->m_iMaxY)
        clip = CIntRect{};
      const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
      const bool highlight = glow != 0 && !IsExportFrame(context);
      // Begin and End must enclose the DrawInView call. Begin gets the rectangle after the same
      // parallax and depth scaling that the picture is drawn with, so the glow lines up with it.
      if (highlight)
        m_Highlight.Begin(context.ParallaxRectScaled(rect, m_fParallax, m_bAutoDepthScale), context.m_Camera,
                          kHighlightGrowth);
      m_Gfx.DrawInView(context, rect, angle, m_fParallax, colour, clip, stroke, m_bAutoDepthScale);
      if (highlight)
        m_Highlight.End(*context.m_plScratchImages, context.m_Camera, CDrawParams(DrawMode_Alpha, colour), glow);
    }
  }
  // In view mode 0 the label stands in for a picture that failed to load; that case is reached
  // just in the editor, since play has already returned.
  if ((context.m_iViewMode != 0 && context.m_iViewMode != 1) || (context.m_iViewMode == 0 && !loaded))
    DrawEditLabel(context);
  if (focused)
    DrawDashedBox(*this, context);
}

void CObject_Gfx::DrawEditLabel(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const Color32 colour = GetEditColor(context);
  SetLabel(AfterLastSlash(m_Gfx.m_sImage).c_str());
  CImageD3D* label = m_pLabelImage.get();
  // A label whose texture isn't there yet is skipped for this draw. The text sits 64 pixels below
  // the centre, as y grows downwards.
  if (label && label->m_spTexture && label->m_iWidth > 0)
    DrawImage(*context.m_plScratchImages, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY) + 64.0f},
              CDrawParams(DrawMode_Alpha, colour, label), CVector2{0.8f, 0.8f}, 0.0f);
  const CIntRect clip = GetClipRect();
  if (clip.right > clip.left && clip.bottom > clip.top && IsEditFocused())
  {
    const CFloatRect r{static_cast<float>(clip.left), static_cast<float>(clip.top), static_cast<float>(clip.right),
                       static_cast<float>(clip.bottom)};
    const CDrawParams params(DrawMode_Alpha, kEditSelectedColour);
    DrawImageLine(*context.m_plScratchImages, CVector2{r.left, r.top}, CVector2{r.right, r.top}, 2.0f, params);
    DrawImageLine(*context.m_plScratchImages, CVector2{r.right, r.top}, CVector2{r.right, r.bottom}, 2.0f, params);
    DrawImageLine(*context.m_plScratchImages, CVector2{r.right, r.bottom}, CVector2{r.left, r.bottom}, 2.0f, params);
    DrawImageLine(*context.m_plScratchImages, CVector2{r.left, r.bottom}, CVector2{r.left, r.top}, 2.0f, params);
  }
  const CImageD3D& icon = GetDef().m_EditIcon;
  if (icon.m_spTexture && icon.m_iWidth > 0)
    DrawEditIcon(context, icon, colour, GetAngleRadians());
}

void CObject_Gfx::FadeIn()
{
  // Hidden art restarts from 0, so it doesn't flash up at the opacity its fade last held. Art
  // already shown keeps its fade value as it is when the new fade is started.
  if (m_uRuntimeFlags & kObjectFlagHidden)
  {
    m_uRuntimeFlags &= ~kObjectFlagHidden;
    m_Fade.Set(0);
  }
  StartGfxFade(m_Fade, *this, kGfxFadeOpaque, kGfxFadeTicks);
}

// Leaves the hidden flag alone: at alpha 0 Draw skips the picture, yet IsDisabled, which reads
// just that flag, doesn't change.
void CObject_Gfx::FadeOut() { StartGfxFade(m_Fade, *this, 0, kGfxFadeTicks); }

namespace
{
// The limit of 2^29 keeps the difference of two clamped edges within 2^30, which fits in 32 bits.
int32_t ClampEditCoordinate(int64_t value)
{
  constexpr int64_t kLimit = int64_t{1} << 29;
  return static_cast<int32_t>(std::clamp(value, -kLimit, kLimit));
}
} // namespace

CIntPoint CObject_Gfx::SnapEditPosition(const CIntPoint& position, int32_t grid) const
{
  const CFloatRect& art = m_Gfx.m_Area;
  // Art placed by its area can't be dragged: whatever position is asked for, the centre of the art
  // comes back.
  if (!m_bManualPlacement && IsImageLoaded() && art.right > art.left && art.bottom > art.top)
    return CIntPoint{RoundHalfAway((art.left + art.right) * 0.5f), RoundHalfAway((art.top + art.bottom) * 0.5f)};
  // A level's sizes are read unbounded: the edges are summed in 64 bits and
  // kept well inside the 32-bit range, where the grid's rounding cannot overflow.
  const int64_t halfX = m_HalfSize.x, halfY = m_HalfSize.y;
  // The left and bottom edges go onto the grid, not the centre, and the other two follow from the
  // unchanged size. With a half width of 30 and the left edge snapped to 64, the right edge is 124
  // and the centre 94.
  int32_t left = SnapToGrid(ClampEditCoordinate(int64_t{position.x} - halfX), grid);
  int32_t bottom = SnapToGrid(ClampEditCoordinate(int64_t{position.y} + halfY), grid);
  int32_t right = ClampEditCoordinate(int64_t{left} + 2 * halfX);
  int32_t top = ClampEditCoordinate(int64_t{bottom} - 2 * halfY);
  AlignToMapAreas(m_pLevel, left, top, right, bottom, grid, true);
  return CIntPoint{ClampEditCoordinate(int64_t{left} + halfX), ClampEditCoordinate(int64_t{bottom} - halfY)};
}

CIntPair CObject_Gfx::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  if (!IsImageLoaded())
    return CObject_Box::SnapEditSize(size, grid);
  const CFloatRect& art = m_Gfx.m_Area;
  if (!m_bManualPlacement && art.right > art.left && art.bottom > art.top)
    return CIntPair{RoundHalfAway(art.right - art.left), RoundHalfAway(art.bottom - art.top)};
  // size is the whole box; the left and bottom edges stay.
  const int32_t left = ClampEditCoordinate(int64_t{m_iX} - m_HalfSize.x);
  const int32_t bottom = ClampEditCoordinate(int64_t{m_iY} + m_HalfSize.y);
  int32_t right = SnapToGrid(ClampEditCoordinate(int64_t{left} + size.x), grid);
  int32_t top = SnapToGrid(ClampEditCoordinate(int64_t{bottom} - size.y), grid);
  const CImage_Tiled& image = m_Gfx.m_spImage->m_Image;
  if (m_bManualPlacement && m_fParallax != -1.0f && image.m_iWidth > 0)
  {
    // The height follows the image, not the request: a width of 200 with a 400 by 100 image gives
    // 50 before snapping. The bottom stays, so the top moves.
    const int32_t height =
        SnapToGrid(RoundHalfAway(static_cast<float>(right - left) * image.m_iHeight / image.m_iWidth), grid);
    top = bottom - height;
  }
  if (m_fParallax == -1.0f)
  {
    // The copies are needed because AlignToMapAreas takes references and these two edges are
    // const. With moveWhole false it changes just the right and top edges, so the anchored corner
    // holds.
    int32_t l = left, b = bottom;
    AlignToMapAreas(m_pLevel, l, top, right, b, grid, false);
  }
  // The floor of 8 also catches a drag past the opposite edge, where the difference would be zero
  // or negative.
  return CIntPair{std::max(right - left, 8), std::max(bottom - top, 8)};
}

// ---------------------------------------------------------------------------
// gfx_billboard

bool CObject_Gfx_Billboard::IsImageLoaded() const { return NamedImageLoaded(m_Image); }

void CObject_Gfx_Billboard::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropImage(s, "image", &m_Image, nullptr);
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
}

// Finds the largest size with the image's proportions that fits the box. A square image in a 200
// by 100 box is limited by the height and becomes 100 by 100; a 2 to 1 image in a 100 by 200 box
// is limited by the width and becomes 100 by 50.
CVector2 CObject_Gfx_Billboard::GetFittedSize() const
{
  const float boxWidth = static_cast<float>(RoundHalfAway(2.0f * static_cast<float>(m_HalfSize.x)));
  const float boxHeight = static_cast<float>(RoundHalfAway(2.0f * static_cast<float>(m_HalfSize.y)));
  if (!IsImageLoaded())
    return CVector2{boxWidth, boxHeight};
  const float aspect = static_cast<float>(m_Image.m_spImage->m_iWidth) / static_cast<float>(m_Image.m_spImage->m_iHeight);
  // The height is tested first to avoid dividing by zero in a flat box, which then falls back to
  // its width.
  const float width = boxHeight > 0.0f && boxWidth / boxHeight > aspect ? boxHeight * aspect : boxWidth;
  return CVector2{width, width / aspect};
}

void CObject_Gfx_Billboard::Draw(const CDrawContext& context)
{
  if (m_bExcludeFromExport && IsExportFrame(context))
    return;
  const bool loaded = IsImageLoaded();
  const bool editor = g_GameServices.m_bEditorEnabled;
  if (!loaded && !editor)
  {
    if (!m_Image.m_sName.empty())
      ReportMissingArt(*this, m_Image.m_sName, m_bReportedMissing);
    return;
  }
  const bool focused = IsEditFocused();
  if (loaded && (context.m_iViewMode == 0 || focused) && !(context.m_uCategoryMask & kDrawMaskExportOff) &&
      context.m_plScratchImages)
  {
    // One factor serves both axes, because the fitted size already has the image's proportions: a
    // 50 pixel wide image fitted to 100 is scaled by 2.
    const float scale = GetFittedSize().x / static_cast<float>(m_Image.m_spImage->m_iWidth);
    DrawImage(*context.m_plScratchImages, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)},
              CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), m_Image.m_spImage.get()), CVector2{scale, scale},
              GetAngleRadians());
  }
  // The outline also marks a billboard without an image, which can get this far just in the
  // editor.
  if (focused || !loaded || context.m_iViewMode == 3 || context.m_iViewMode == 5)
    DrawDashedBox(*this, context);
}

CIntPair CObject_Gfx_Billboard::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  if (!IsImageLoaded())
    return SnapSizeToGridMin4(size, grid);
  // The float cast keeps the ratio from being cut to a whole number: 3 by 2 must give 1.5, not 1.
  return SnapSizeToGridAspect(size, static_cast<float>(m_Image.m_spImage->m_iWidth) / m_Image.m_spImage->m_iHeight, grid);
}

char* CObject_Gfx_Billboard::GetEditLabel(char (&buffer)[256]) const
{
  if (m_Image.m_sName.empty())
    return FormatEditLabel(buffer, nullptr);
  return FormatEditLabel(buffer, AfterLastSlash(m_Image.m_sName).c_str());
}

// ---------------------------------------------------------------------------
// Descriptors

void DescribeGfx(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
  // FadeIn and FadeOut belong to CObject_Gfx but are stored as handlers of the base class. Calling
  // them on an object of another class is undefined, so this descriptor must stay with that class.
  def.AddInput("fade_in", static_cast<ObjectPlainHandler>(&CObject_Gfx::FadeIn), 0);
  def.AddInput("fade_out", static_cast<ObjectPlainHandler>(&CObject_Gfx::FadeOut), 0);
  def.AddReferenceName(kGfxReferenceHighlight);
}

void DescribeGfxBillboard(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject::Show), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject::Hide), 0);
}

void DescribeGfxClip(CObjectDef& def)
{
  // The name must match both the key tested in CObject_Gfx_Clip::GetReferenceName and the
  // "clip_to" property of the pictures that refer to the clip.
  def.AddReferenceName("clip_to");
  def.m_iLevelTypes = 3;
}
