/*
 * Turns the camera boxes and free cameras of a level into limits on the view, and draws them in
 * the editor. A proposed view travels as x, y and zoom, where x and y are the screen's top left
 * corner in world pixels times zoom. ConstrainCamera packs these for ConstrainView, which applies
 * the vertical offset before clamping the corner. Scales become zooms in GetCameraZoom and editor
 * sizes in GetViewSizeForScale, both resting on the 640-pixel reference height. Activation stamps
 * the frame and pushes the object on the game state's camera stack.
 */
#include "Objects/Kestrune_ObjectCamera.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <vector>

#include <box2d/box2d.h>
#include <rapidjson/document.h>

#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/FontBase.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"

namespace
{
// Read from the services on each call, so a changed display size takes effect at the next clamp or
// zoom.
float RenderWidth() { return static_cast<float>(g_GameServices.m_iDisplayWidth); }
float RenderHeight() { return static_cast<float>(g_GameServices.m_iDisplayHeight); }

constexpr Color32 kViewRectColour = 0x20FFFFFF;
constexpr Color32 kOverlayColour = 0x40FFFFFF;
// Equal to half the square mark that camera_bound draws, so the side points lie on the middle of
// its left and right edges.
constexpr float kOutlinePointReach = 128.0f;
// GetViewSizeForScale rounds to the same step, so the size of one screen is itself on this grid.
constexpr int32_t kEditGrid = 8;
// The screen shape of single-screen boxes (9 / 16).
constexpr float kScreenAspect = 0.5625f;
// The smallest box of a fitting camera_bound.
constexpr CIntPair kFitMinSize{640, 360};
// camera_free's unlocked sides lie this far beyond the level's bounds.
constexpr float kUnlockedReach = 10000000.0f;

// Half away from zero into an int, held inside a range that a size of the
// view can take; anything not a number is 0.
int32_t RoundBounded(double value)
{
  // This test must come before the clamp: a NaN passes through std::clamp unchanged and has no
  // defined result in lround.
  if (!std::isfinite(value))
    return 0;
  // The limit of a thousand million fits a 32-bit long, and leaves UpToEight room to add its 7
  // without overflow.
  value = std::clamp(value, -1.0e9, 1.0e9);
  return static_cast<int32_t>(std::lround(value));
}

// A positive value up to the next multiple of 8; a negative one takes
// (value + 3 - 4) / 8 * 8. The integer division truncates in both.
int32_t UpToEight(int32_t value) { return (value < 0 ? value + 3 - 4 : value + 7) / 8 * 8; }

// The editor's straight-left and straight-right outline points of the
// camera kinds; false for any other direction.
bool CameraSideOutlinePoint(const CObject& object, const CVector2& direction, CIntPoint& out)
{
  // The comparison is exact: only (1, 0) and (-1, 0) match. A direction such as (0.99, 0) leaves
  // out untouched, and the caller falls back to its base class.
  if (direction.y != 0.0f || (direction.x != 1.0f && direction.x != -1.0f))
    return false;
  out = CameraSidePoint(object, direction.x > 0.0f);
  return true;
}

// Attaches a list of suggested values to a property row; a null row is skipped. The row keeps the
// pointer and not a copy, so the array must live as long as the row does.
void SetPresets(CPropertyEntry* row, const float* values, int32_t count)
{
  if (!row)
    return;
  row->m_pfValues = values;
  row->m_iValueCount = count;
  row->m_iFlags |= 0x10; // the popup offers them
}

// Durations are listed in milliseconds, while the members they fill hold ticks: 250 here stands
// for 15 ticks at 60 a second.
const float kBoundDurationPresets[] = {250, 500, 750, 1000, 1250, 1500, 1750, 2000};
const float kFreeDurationPresets[] = {500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500};
const float kBoundScalePresets[] = {0.0f, 0.8f, 1.0f, 1.25f, 1.4f, 1.6f, 1.75f, 2.0f, 2.5f, 3.0f};
// Unlike the list for camera_bound this one has no 0, because camera_free has no box to fit and
// divides by its scale.
const float kFreeScalePresets[] = {0.8f, 1.0f, 1.25f, 1.4f, 1.6f, 1.75f, 2.0f, 2.5f, 3.0f};

// The length comes from the array's type, so passing a bare pointer fails to compile instead of
// giving a wrong count.
template <size_t N>
int32_t CountOf(const float (&)[N])
{
  return static_cast<int32_t>(N);
}

CVector2 PositionOf(const CObject& object)
{
  return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)};
}

// Box2D enables a contact again for the next step, so this has to be called from every PreSolve
// and not just once when the touch begins.
void DisableContact(b2Contact* contact)
{
  // The areas are solid for Box2D only so that the level sees them; they
  // never push anything.
  if (contact)
    contact->SetEnabled(false);
}

// Adds in 64 bits and then clamps, so an edge past the int range stops at the limit instead of
// wrapping to the other side: 2147483600 + 100 gives 2147483647.
int32_t SaturatingSum(int64_t a, int64_t b)
{
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

// Held inside the int range: a level file may hold any position and size.
CIntRect UnrotatedBox(const CObject_Box& box)
{
  // The half size is widened before it is negated, since the lowest int has no positive
  // counterpart in 32 bits.
  return CIntRect{SaturatingSum(box.m_iX, -int64_t(box.m_HalfSize.x)), SaturatingSum(box.m_iY, -int64_t(box.m_HalfSize.y)),
                  SaturatingSum(box.m_iX, box.m_HalfSize.x), SaturatingSum(box.m_iY, box.m_HalfSize.y)};
}
} // namespace

CIntPoint CameraSidePoint(const CObject& object, bool right)
{
  // The sum is made in 64 bits and held in the int range: x = 500 gives 628 on the right and 372
  // on the left.
  const int64_t reach = static_cast<int64_t>(kOutlinePointReach);
  return CIntPoint{static_cast<int32_t>(std::clamp<int64_t>(int64_t(object.m_iX) + (right ? reach : -reach), INT32_MIN,
                                                            INT32_MAX)),
                   object.m_iY};
}

CIntPair GetViewSizeForScale(float scale)
{
  // Scale 1.25 gives 1422.2 by 800, rounded to 1422 and 800, then taken up to 1424 by 800. Scale 0
  // gives 0 by 0, so callers for which 0 means "fit" must choose a size themselves.
  const double s = static_cast<double>(scale);
  return CIntPair{UpToEight(RoundBounded(s * static_cast<double>(kCameraReferenceWidth))),
                  UpToEight(RoundBounded(s * static_cast<double>(kCameraReferenceHeight)))};
}

std::string FormatCameraScale(float scale)
{
  // Values near zero leave early, which keeps "-0" from appearing for a tiny negative scale. A NaN
  // or an infinity also skips the block and ends as an empty text.
  if (!(scale > -0.001f && scale < 0.001f) && std::isfinite(scale))
  {
    // The largest float has 39 digits before the point, so with sign, point, decimals and
    // terminator it still fits.
    char text[64];
    snprintf(text, sizeof(text), "%.*f", 3, static_cast<double>(scale));
    std::string out = text;
    // Zeros are stripped only behind a point: "1.250" becomes "1.25" and "2.000" becomes "2".
    // Without this test a text lacking a point could lose zeros that belong to the number.
    if (out.find('.') != std::string::npos)
    {
      while (!out.empty() && out.back() == '0')
        out.pop_back();
      if (!out.empty() && out.back() == '.')
        out.pop_back();
    }
    return out;
  }
  return std::isfinite(scale) ? "0" : "";
}

// Loads the shared icon on first need and keeps it in camera_bound's definition. A failed load is
// not repeated on later draws, and a call while the editor is off does not use up the one attempt.
const CImageD3D& GetCameraEditIcon()
{
  CImageD3D& icon = GetObjectDef(ObjectKind_CameraBound).m_SecondImage;
  static bool s_bTried = false;
  if (!s_bTried && g_GameServices.m_bEditorEnabled && !icon.m_spTexture)
  {
    s_bTried = true;
    // A missing picture is no error: the kinds are drawn without it.
    LoadImage(icon, "data/edit/objecttypes/objecttype_camera", -1, 0x40000200u);
  }
  return icon;
}

namespace CameraEditDraw
{
void ViewRect(const CDrawContext& context, const CVector2& centre, const CIntPair& size)
{
  if (!context.m_plScratchImages)
    return;
  const float hw = static_cast<float>(size.x) * 0.5f;
  const float hh = static_cast<float>(size.y) * 0.5f;
  FillRect(*context.m_plScratchImages, CRectF{centre.x - hw, centre.y - hh, centre.x + hw, centre.y + hh},
           CDrawParams(DrawMode_Alpha, kViewRectColour));
}

// ConstrainView moves the view down by a positive offset, so what was at its centre ends up that
// far above it. The bar is centred on that height, which is why the offset is subtracted here.
void OffsetBar(const CDrawContext& context, const CVector2& centre, const CIntPair& size, int32_t offsetY)
{
  if (!context.m_plScratchImages || offsetY == 0)
    return;
  const float hw = static_cast<float>(size.x) * 0.5f;
  const float top = centre.y - static_cast<float>(offsetY) - 2.0f;
  FillRect(*context.m_plScratchImages, CRectF{centre.x - hw, top, centre.x + hw, top + 4.0f},
           CDrawParams(DrawMode_Alpha, kOverlayColour));
}

void ScaleText(const CDrawContext& context, const CVector2& centre, float scale)
{
  CFontBase* font = g_GameServices.m_pFrontEndFont;
  if (!context.m_plScratchImages || !font)
    return;
  const std::string text = FormatCameraScale(scale);
  // Centred on the position: half a line up (the editor font's lines are
  // 24 pixels high when the font does not say).
  const float lineHeight = font->m_iLineHeight > 0 ? static_cast<float>(font->m_iLineHeight) : 24.0f;
  font->DrawLines(*context.m_plScratchImages, text.c_str(), CVector2{centre.x, centre.y - lineHeight * 0.5f},
                  kOverlayColour);
}

void IconAndLabel(const CDrawContext& context, CObject& object, const std::string& scriptName, Color32 colour)
{
  const CImageD3D& icon = GetCameraEditIcon();
  if (icon.m_spTexture && icon.m_iWidth > 0)
    object.DrawEditIcon(context, icon, colour, 0.0f);
  if (scriptName.empty() || !context.m_plScratchImages)
    return;
  // SetLabel has to run before m_pLabelImage is read, and it is the reason the object is taken as
  // non-const. The image may still be absent afterwards, hence the checks.
  object.SetLabel(scriptName.c_str());
  CImageD3D* label = object.m_pLabelImage.get();
  if (!label || !label->m_spTexture || label->m_iWidth <= 0)
    return;
  const CVector2 at{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY) + 146.0f};
  DrawImage(*context.m_plScratchImages, at, CDrawParams(DrawMode_Alpha, colour, label), CVector2{0.8f, 0.8f}, 0.0f);
}
} // namespace CameraEditDraw

// camera_bound

void CObject_Camera_Bound::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  // Old key names are carried over before the properties below look up "auto_set" and
  // "script_name"; placed after them, this would come too late for the read.
  CopyOldKey(s, "autoset", "auto_set");
  CopyOldKey(s, "debug_name", "script_name");
  SetPresets(PropDurationMs(s, "transition_duration", &m_iTransitionTicks, 30), kBoundDurationPresets,
             CountOf(kBoundDurationPresets));
  PropBool(s, "pause_during_transition", &m_bPauseDuringTransition, false);
  PropBool(s, "auto_set", &m_bAutoSet, true);
  PropBool(s, "default", &m_bDefault, false);
  PropBool(s, "no_mapping", &m_bNoMapping, false);
  PropBool(s, "single_screen", &m_bSingleScreen, false);
  // The preset 0 is a real choice here: it makes GetFittingScale work the scale out from the box.
  SetPresets(PropFloat(s, "scale", &m_fScale, 0.0f), kBoundScalePresets, CountOf(kBoundScalePresets));
  SetRange(PropInt(s, "offset_y", &m_iOffsetY, 0), -500.0f, 500.0f);
  SetRange(PropInt(s, "soft_edge_range", &m_iSoftEdgeRange, 0), 0.0f, 500.0f);
  SetRange(PropInt(s, "tracking_speed", &m_iTrackingSpeed, 100), 20.0f, 220.0f);
  PropString(s, "script_name", &m_sScriptName, "");

  // Resizing happens only after a read in the editor, once the scale and the single-screen flag
  // are known. The game keeps the size and position as stored, and writing never changes them.
  const bool read = s.m_iMode == CSerializer::Mode_ReadJson || s.m_iMode == CSerializer::Mode_ReadBinary;
  if (read && g_GameServices.m_bEditorEnabled && m_bSingleScreen && m_fScale != 0.0f)
  {
    // A single-screen box is exactly one screen of its scale, on the grid.
    const CIntPair size = SnapEditSize(GetViewSizeForScale(m_fScale), kEditGrid);
    m_HalfSize = CIntPair{size.x / 2, size.y / 2};
    const CIntPoint at = SnapEditPosition(CIntPoint{m_iX, m_iY}, kEditGrid);
    m_iX = at.x;
    m_iY = at.y;
  }
}

// The stored flag is copied to the run-time one, so the enable and disable inputs never alter what
// is saved, and creating the object again undoes them.
void CObject_Camera_Bound::Create() { m_bAutoSetActive = m_bAutoSet; }

void CObject_Camera_Bound::PreSolve(CObject*, b2Contact* contact, const b2Manifold*) { DisableContact(contact); }

CIntRect CObject_Camera_Bound::GetBounds() const { return UnrotatedBox(*this); }

// A scale of 0 means the largest screen inside the box; both factors turn a side into reference
// screens. A box of 1600 by 640 has half sizes 800 and 320, giving 2 * min(0.703, 0.5) = 1. If
// either half size is 0 the result is 0, which callers must handle.
float CObject_Camera_Bound::GetFittingScale() const
{
  if (m_fScale != 0.0f)
    return m_fScale;
  return 2.0f * std::min(static_cast<float>(m_HalfSize.x) * 0.00087890625f,
                         static_cast<float>(m_HalfSize.y) * kCameraZoomPerHeight);
}

// Zoom is screen pixels per world pixel, so a higher zoom shows less of the world. On a 1920 by
// 1080 screen a box of 1280 by 720 with scale 0 has fitting scale 1.125, and both ways below give
// 1.5.
float CObject_Camera_Bound::GetCameraZoom() const
{
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  const int32_t hw = m_HalfSize.x;
  const int32_t hh = m_HalfSize.y;
  const float scale = GetFittingScale();
  // In 64 bits: the box height times the screen width passes 2^31 for
  // boxes of a million pixels.
  int64_t d = 2 * int64_t(hw);
  // The world width a screen shows when the box's full height fills it. With half height 320 on
  // 1920 by 1080 this is 1228800 / 1080, rounded to 1138. The smaller of this and the box width is
  // what may be shown.
  const int64_t tall = int64_t(hh) * width * 2;
  if (height > 0 && tall / height < d)
    d = (tall + height / 2) / height;
  // A box without a size asks for no more than the scale (or the default).
  const float byScale = scale > 0.0f ? static_cast<float>(height) * kCameraZoomPerHeight / scale : 0.0f;
  const float byWidth = d > 0 ? static_cast<float>(width) / static_cast<float>(d) : 0.0f;
  // The larger zoom wins, so a scale too big for the box cannot show more than the box holds.
  const float zoom = std::max(byScale, byWidth);
  return zoom > 0.0f && std::isfinite(zoom) ? zoom : static_cast<float>(height) * CGameCamera::kDefaultZoomPerHeight;
}

// Unpacks the three references into a view and back, testing against the main ball. The result
// says whether that ball is in the box, not whether the view was moved.
bool CObject_Camera_Bound::ConstrainCamera(float& x, float& y, float& zoom)
{
  CVector3 view{x, y, zoom};
  CVector2 ball;
  GetGameState().GetMainBallPosition(ball);
  const bool inside = ConstrainView(view, ball, true);
  x = view.x;
  y = view.y;
  zoom = view.z;
  return inside;
}

bool CObject_Camera_Bound::ConstrainView(CVector3& view, const CVector2& ball, bool applyOffset)
{
  const float width = RenderWidth();
  const float height = RenderHeight();
  // The offset is in world pixels and the view in zoomed ones, hence the factor. It goes in before
  // the clamp, so the offset cannot push the view out of the box beyond what the soft edge allows.
  if (applyOffset)
    view.y += static_cast<float>(m_iOffsetY) * view.z;
  const float hw = static_cast<float>(m_HalfSize.x);
  const float hh = static_cast<float>(m_HalfSize.y);
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  CZoomedView zoomed{view.x, view.y, view.z};
  ConstrainToRectSoft(zoomed, CFloatRect{x - hw, y - hh, x + hw, y + hh}, g_GameServices.m_iDisplayWidth,
                      g_GameServices.m_iDisplayHeight, static_cast<float>(m_iSoftEdgeRange));
  view = CVector3{zoomed.x, zoomed.y, zoomed.zoom};

  // Centring applies only once the view's zoom is within 1 percent of the box's own. During a zoom
  // change the clamp above stands alone. The zero test guards the division.
  const float own = GetCameraZoom();
  if (view.z != 0.0f && std::fabs(own / view.z - 1.0f) < 0.01f)
  {
    // An axis fits when the zoomed box side is within 10 screen pixels of the screen's. Half width
    // 640 at zoom 1.5 is 1920, an exact fit on a 1920 screen.
    const bool fitX = std::fabs(2.0f * hw * own - width) < 10.0f;
    const bool fitY = std::fabs(2.0f * hh * own - height) < 10.0f;
    if (fitX || fitY)
    {
      // On a fitting axis the box centre is used; on the other the present centre is recovered, so
      // writing it back leaves that axis where the clamp put it. With box x = 1000, zoom 1.5 and
      // width 1920, view.x becomes 1500 - 960 = 540.
      const float cx = fitX ? x : (view.x + width * 0.5f) / view.z;
      const float cy = fitY ? y : (view.y + height * 0.5f) / view.z;
      view.x = cx * view.z - width * 0.5f;
      view.y = cy * view.z - height * 0.5f;
    }
  }
  return ContainsPoint(ball);
}

// Works in 64-bit integers so that edges of extreme boxes cannot wrap. With x = 100 and half width
// 50, 50 and 149.9 are inside while 150 is outside, so two boxes sharing an edge never both claim
// a point on it. Coordinates that are not finite are in no box.
bool CObject_Camera_Bound::ContainsPoint(const CVector2& point) const
{
  if (!std::isfinite(point.x) || !std::isfinite(point.y))
    return false;
  const int64_t px = static_cast<int64_t>(std::clamp(point.x, -2.0e9f, 2.0e9f));
  const int64_t py = static_cast<int64_t>(std::clamp(point.y, -2.0e9f, 2.0e9f));
  return px >= int64_t(m_iX) - m_HalfSize.x && px < int64_t(m_iX) + m_HalfSize.x &&
         py >= int64_t(m_iY) - m_HalfSize.y && py < int64_t(m_iY) + m_HalfSize.y;
}

void CObject_Camera_Bound::ActivateCamera()
{
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  GetGameState().m_Camera.Push(this, m_iTransitionTicks);
}

bool CObject_Camera_Bound::EditHitTest(const CVector2& point) const { return EditHitOutline(point); }

CIntPoint CObject_Camera_Bound::GetEditOutlinePoint(const CVector2& direction) const
{
  CIntPoint out;
  if (CameraSideOutlinePoint(*this, direction, out))
    return out;
  return CObject_Box::GetEditOutlinePoint(direction);
}

bool CObject_Camera_Bound::HasEditWarning() const
{
  const CIntRect box = UnrotatedBox(*this);
  // The remainder of a negative edge is negative or 0, so testing against 0 works on both sides of
  // the origin. A left edge of 50 leaves 2 and warns.
  return box.left % kEditGrid != 0 || box.top % kEditGrid != 0 || box.right % kEditGrid != 0 ||
         box.bottom % kEditGrid != 0;
}

CIntPair CObject_Camera_Bound::SnapEditSize(const CIntPair& size, int32_t grid) const
{
  CIntPair out{SnapToGrid(size.x, grid), SnapToGrid(size.y, grid)};
  // Scale 0 needs its own minimum, as one screen of scale 0 would have no size and let the box
  // shrink to nothing.
  const CIntPair minimum = m_fScale == 0.0f ? kFitMinSize : GetViewSizeForScale(m_fScale);
  out.x = std::max(out.x, minimum.x);
  out.y = std::max(out.y, minimum.y);
  // Must follow the minimum, because the height is derived from the final width: 1280 wide gives
  // 720 high. The height that was passed in is dropped.
  if (m_bSingleScreen)
    out.y = SnapToGrid(RoundBounded(static_cast<double>(out.x) * static_cast<double>(kScreenAspect)), grid);
  return out;
}

void CObject_Camera_Bound::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 colour = GetEditColor(context);
  const CVector2 p = PositionOf(*this);
  const bool flat = (context.m_uCategoryMask & kDrawMaskFlatEdit) != 0;
  if (IsEditSelected())
  {
    const CRectF size{-static_cast<float>(m_HalfSize.x), -static_cast<float>(m_HalfSize.y),
                      static_cast<float>(m_HalfSize.x), static_cast<float>(m_HalfSize.y)};
    DrawRotatedRectOutline(scratch, size, p, 8.0f, GetAngleRadians(), CDrawParams(DrawMode_Alpha, colour));
    const float scale = GetFittingScale();
    // The fitting scale is 0 only when the stored scale is 0 and the box gives none, as with a
    // side of 0; the smallest box then stands in for the view.
    const CIntPair view = scale == 0.0f ? kFitMinSize : GetViewSizeForScale(scale);
    CameraEditDraw::ViewRect(context, p, view);
    CameraEditDraw::OffsetBar(context, p, view, m_iOffsetY);
    CameraEditDraw::ScaleText(context, p, scale);
  }
  // The mark has a fixed size of 256 pixels whatever the box measures, and is drawn whether or not
  // the object is selected.
  const CRectF mark{p.x - 128.0f, p.y - 128.0f, p.x + 128.0f, p.y + 128.0f};
  if (flat)
    ::DrawRectOutline(scratch, mark, 10.0f, CDrawParams(DrawMode_Alpha, colour));
  else
    DrawDashedRect(scratch, mark, 28, CDrawParams(DrawMode_Alpha, colour));
  CameraEditDraw::IconAndLabel(context, *this, m_sScriptName, colour);
}

// camera_free

void CObject_Camera_Free::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  CopyOldKey(s, "debug_name", "script_name");
  PropBool(s, "default", &m_bDefault, false);
  SetPresets(PropDurationMs(s, "transition_duration", &m_iTransitionTicks, 60), kFreeDurationPresets,
             CountOf(kFreeDurationPresets));
  SetPresets(PropFloat(s, "scale", &m_fScale, 1.25f), kFreeScalePresets, CountOf(kFreeScalePresets));
  SetRange(PropInt(s, "offset_y", &m_iOffsetY, 0), -500.0f, 500.0f);
  SetRange(PropInt(s, "tracking_speed", &m_iTrackingSpeed, 100), 20.0f, 220.0f);
  PropBool(s, "lock_to_levelbound_top", &m_bLockTop, false);
  PropBool(s, "lock_to_levelbound_right", &m_bLockRight, false);
  PropBool(s, "lock_to_levelbound_bottom", &m_bLockBottom, false);
  PropBool(s, "lock_to_levelbound_left", &m_bLockLeft, false);
  PropString(s, "script_name", &m_sScriptName, "");
}

// Screen height over 640, divided by the scale: 1080 and 1.25 give 1.6875 / 1.25 = 1.35. Scale 0
// divides to infinity, which the test below turns into the default zoom.
float CObject_Camera_Free::GetCameraZoom() const
{
  const float zoom = RenderHeight() * kCameraZoomPerHeight / m_fScale;
  // A scale of 0 or below would give no view at all: the default zoom.
  return zoom > 0.0f && std::isfinite(zoom) ? zoom : RenderHeight() * CGameCamera::kDefaultZoomPerHeight;
}

bool CObject_Camera_Free::ConstrainCamera(float& x, float& y, float& zoom)
{
  CVector3 view{x, y, zoom};
  // The empty vector only fills the parameter: this kind's ConstrainView ignores the ball.
  const bool inside = ConstrainView(view, CVector2{}, true);
  x = view.x;
  y = view.y;
  zoom = view.z;
  return inside;
}

bool CObject_Camera_Free::ConstrainView(CVector3& view, const CVector2&, bool applyOffset)
{
  if (applyOffset)
    view.y += static_cast<float>(m_iOffsetY) * view.z;
  // Without a level there are no bounds to hold to, so only the offset has been applied.
  if (!m_pLevel)
    return true;
  const float z = view.z;
  const float x0 = static_cast<float>(m_pLevel->m_iMinX);
  const float y0 = static_cast<float>(m_pLevel->m_iMinY);
  const float x1 = static_cast<float>(m_pLevel->m_iMaxX);
  const float y1 = static_cast<float>(m_pLevel->m_iMaxY);
  // These four are limits for the view's top left corner in zoomed pixels, so the right and bottom
  // ones give up one screen size. An unlocked side moves its limit far out instead of taking a
  // separate path.
  const float left = z * (x0 - (m_bLockLeft ? 0.0f : kUnlockedReach));
  const float right = (x1 + (m_bLockRight ? 0.0f : kUnlockedReach)) * z - RenderWidth();
  const float top = z * (y0 - (m_bLockTop ? 0.0f : kUnlockedReach));
  const float bottom = (y1 + (m_bLockBottom ? 0.0f : kUnlockedReach)) * z - RenderHeight();
  // When the locked span is narrower than the screen the limits cross, and the view is centred
  // instead. A level from 0 to 1000 at zoom 1.5 on a 1920 screen has limits 0 and -420, giving
  // -210, which puts world x 500 mid-screen.
  view.x = right >= left ? std::min(std::max(view.x, left), right) : (left + right) * 0.5f;
  view.y = bottom >= top ? std::min(std::max(view.y, top), bottom) : (top + bottom) * 0.5f;
  return true;
}

void CObject_Camera_Free::ActivateCamera()
{
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  GetGameState().m_Camera.Push(this, m_iTransitionTicks);
}

CIntPoint CObject_Camera_Free::GetEditOutlinePoint(const CVector2& direction) const
{
  CIntPoint out;
  if (CameraSideOutlinePoint(*this, direction, out))
    return out;
  return CObject::GetEditOutlinePoint(direction);
}

bool CObject_Camera_Free::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  return SquareMeetsView(context, 80.0f);
}

void CObject_Camera_Free::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 colour = GetEditColor(context);
  const CVector2 p = PositionOf(*this);
  if (IsEditSelected())
  {
    const CIntPair view = GetViewSizeForScale(m_fScale);
    CameraEditDraw::ViewRect(context, p, view);
    CameraEditDraw::OffsetBar(context, p, view, m_iOffsetY);
    CameraEditDraw::ScaleText(context, p, m_fScale);
  }
  // A viewfinder: bars on the lines 32 pixels off the centre, from 32 to
  // 128 pixels out, leaving the middle open.
  const CDrawParams params(DrawMode_Alpha, colour);
  for (const float side : {-32.0f, 32.0f})
  {
    for (const float along : {-1.0f, 1.0f})
    {
      const float nearEnd = along * 32.0f;
      const float farEnd = along * 128.0f;
      // Sorting the ends keeps each rectangle's left and top edges first when along is negative
      // and the far end is the smaller number.
      const float a = std::min(nearEnd, farEnd);
      const float b = std::max(nearEnd, farEnd);
      FillRect(scratch, CRectF{p.x + side - 4.0f, p.y + a, p.x + side + 4.0f, p.y + b}, params);
      FillRect(scratch, CRectF{p.x + a, p.y + side - 4.0f, p.x + b, p.y + side + 4.0f}, params);
    }
  }
  CameraEditDraw::IconAndLabel(context, *this, m_sScriptName, colour);
}

// The areas

void CObject_Area_NoChangeLevel::PreSolve(CObject*, b2Contact* contact, const b2Manifold*) { DisableContact(contact); }

// Built from position and half size alone, so the object's angle plays no part in the area the
// level reads.
CIntRect CObject_Area_NoChangeLevel::GetBounds() const { return UnrotatedBox(*this); }

void CObject_Area_ForceEditorGfx::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  DisableContact(contact);
}

CIntRect CObject_Area_ForceEditorGfx::GetBounds() const { return UnrotatedBox(*this); }

void DescribeCameraBound(CObjectDef& def)
{
  // The static_cast turns a member function of this class into the common handler type; calling it
  // is valid only on objects that really are of this class.
  def.AddInput("set", static_cast<ObjectPlainHandler>(&CObject_Camera_Bound::ActivateCamera), 0);
  def.AddInput("enable_auto_set", static_cast<ObjectPlainHandler>(&CObject_Camera_Bound::EnableAutoSet), 0);
  def.AddInput("disable_auto_set", static_cast<ObjectPlainHandler>(&CObject_Camera_Bound::DisableAutoSet), 0);
  // The old spellings are aliases of the inputs registered above and have no handlers of their
  // own, so the target names must stay in step with those.
  def.m_lInputNames.push_back(MakeNameAlias("enableautoset", "enable_auto_set"));
  def.m_lInputNames.push_back(MakeNameAlias("disableautoset", "disable_auto_set"));
}

void DescribeCameraFree(CObjectDef& def)
{
  def.AddInput("set", static_cast<ObjectPlainHandler>(&CObject_Camera_Free::ActivateCamera), 0);
}
