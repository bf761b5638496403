// The guide arrow, the secret circle and its group fade, the editor's fill
// with its scanline flood, the region's banner, texts and music.
#include "Objects/Kestrune_ObjectGuides.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGroup.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "UI/Kestrune_Hud.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/System.h"

namespace
{
constexpr uint32_t kArrowLoadFlags = 0x10200;
// The secret circle's Draw compares GetEditColor's result with this exact 32-bit value and,
// outside view modes 2 and 3, swaps a match for the level's geometry colour. If the two stop
// agreeing, the circle is drawn in the edit colour and loses its fade as well, because Draw fades
// only the geometry colour.
constexpr Color32 kEditDefaultShape = 0xA0404040u;
// Stands in for the geometry colour when there is no level or its level info is not a
// CObject_LevelInfo.
constexpr Color32 kGeometryDefault = 0xFF5F5F5Fu;
// Compared with a whole 32-bit pixel whose top byte is alpha, so it tests alpha alone: 0x1FFFFFFF
// is fillable and 0x20000000 is not, whatever the colour bits hold.
constexpr uint32_t kFillable = 0x20000000u;
// The floor for parallax wherever it is used here. It keeps 1 + parallax above zero, since Draw
// divides by that sum.
constexpr float kParallaxLowest = -0.99999f;
constexpr float kParallaxDepth = 1790.0f;
// The property row gets this array by address with its length beside it, so the array has to
// outlive Serialize and stays at namespace scope.
const float kParallaxPresets[] = {-0.9f, -0.5f, -0.2f, -0.1f, -0.05f, 0.0f, 0.05f, 0.1f, 0.2f, 0.3f, 0.4f};

// Blink and fade both measure their age on this counter, and their start ticks are taken from it
// too. The region banner uses the frame counter instead, so the two kinds of time must not be
// mixed.
int32_t CurrentTick() { return GetGameState().m_iTickCounter; }

// In these two modes a hidden or blinked-off arrow is still drawn, a faded-out secret circle is
// not dropped, and the fill shows as a faint overlay with its icon.
bool EditViewMode(const CDrawContext& context) { return context.m_iViewMode == 2 || context.m_iViewMode == 3; }

// Scales the alpha byte and leaves the colour bytes alone, so the result is not premultiplied.
// With 0xFF5F5F5F and v 0.5, 255 * 0.5 + 0.5 gives 128 and the result is 0x805F5F5F.
Color32 MultiplyAlpha(Color32 colour, float v)
{
  // The clamp lets callers pass a fade value outside 0 to 1, which FadeValue can return when the
  // tick lies before the toggle. The added 0.5 rounds to nearest instead of cutting down.
  const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(colour >> 24) * std::clamp(v, 0.0f, 1.0f) + 0.5f);
  return (colour & 0x00FFFFFFu) | (std::min(alpha, 255u) << 24);
}

// Integer division rounds each channel down: 0x80FF4000 has alpha 128, so red 255 becomes 128,
// green 64 becomes 32 and the result is 0x80802000. Alpha 255 leaves the colour unchanged and
// alpha 0 clears it.
Color32 Premultiplied(Color32 colour)
{
  const uint32_t a = colour >> 24;
  const uint32_t r = ((colour >> 16) & 0xFF) * a / 255;
  const uint32_t g = ((colour >> 8) & 0xFF) * a / 255;
  const uint32_t b = (colour & 0xFF) * a / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The cast yields null both for a level without level info and for an object of another class, so
// one test on info covers both cases.
Color32 GeometryColour(const CLevel* level)
{
  const auto* info = level ? dynamic_cast<const CObject_LevelInfo*>(level->m_pLevelInfo) : nullptr;
  return info ? info->m_uGeometryColor : kGeometryDefault;
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: a view
// ending at x 100 misses a rectangle starting at 100. A rectangle of zero size strictly inside the
// view still counts, which keeps a circle of radius 0 visible.
bool Overlaps(const CFloatRect& view, const CFloatRect& rect)
{
  return view.right > rect.left && view.left < rect.right && view.bottom > rect.top && view.top < rect.bottom;
}

// Rows are m_iTextureWidth pixels apart, which may differ from m_iWidth, so images of the same
// size must still be indexed through here and not by a shared offset. The image must hold 32-bit
// pixels and the caller must keep x and y inside it, as nothing is checked here.
uint32_t& Pixel(CImageBase& image, int32_t x, int32_t y)
{
  return reinterpret_cast<uint32_t*>(image.m_Pixels.Data())[static_cast<size_t>(y) * image.m_iTextureWidth + x];
}

// One comparison answers both whether the pixel is open and whether it is still unvisited, because
// MarkVisited lifts a pixel over the threshold.
bool Fillable(CFloodFillWork& work, int32_t x, int32_t y) { return Pixel(*work.m_pSource, x, y) < kFillable; }
// Writes into the source image itself: the colour bits stay but alpha becomes 0xFF. The fill
// therefore consumes its source, and a second fill over the same image would find the first one's
// area closed.
void MarkVisited(CFloodFillWork& work, int32_t x, int32_t y) { Pixel(*work.m_pSource, x, y) |= 0xFF000000u; }
// Kept apart from MarkVisited because border pixels are painted in the mask without being visited.
// Painting a pixel twice is harmless, as the value is the same for the whole fill.
void Paint(CFloodFillWork& work, int32_t x, int32_t y) { Pixel(*work.m_pMask, x, y) = work.m_uValue; }

// Spans are added at the back, where FloodFill also takes them, so the newest span is handled
// first. The peak count is recorded here because the list only grows at this point.
void Push(CFloodFillWork& work, const CFloodFillSpan& span)
{
  work.m_lSpans.push_back(span);
  work.m_uMostPending = std::max(work.m_uMostPending, work.m_lSpans.size());
}

} // namespace

// Arrow.

void CObject_Guide_Arrow::Serialize(CSerializer& s)
{
  // Goes to the box's Serialize directly, past CObject_LineBase, the class the arrow derives from.
  CObject_Box::Serialize(s);
  // Holds the starting state and not the current one: Create turns it into m_iState, so it has to
  // be read before Create runs.
  PropInt(s, "hidden", &m_iInitialHidden, 0);
}

// Sets the state the arrow starts a level with. Any nonzero "hidden" value starts it hidden;
// blinking can only be reached through InputBlink.
void CObject_Guide_Arrow::Create()
{
  CObject_LineBase::Create();
  m_iBlinkStart = 0;
  m_iState = m_iInitialHidden ? GuideArrow_Hidden : GuideArrow_Shown;
  // Without a handler no image is fetched here, and Draw does nothing while the image is null.
  if (CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler)
    m_spImage = GetImageResource(*handler, kGuideArrowImage, kArrowLoadFlags);
}

// Sent to an arrow that already blinks, this starts the cycle anew, so the arrow is on for the
// first half cycle counted from the current tick.
void CObject_Guide_Arrow::InputBlink()
{
  m_iState = GuideArrow_Blinking;
  m_iBlinkStart = CurrentTick();
}

// The blink is worked out from the tick on demand, so nothing has to be updated per step and the
// answer is the same for every caller within a tick.
bool CObject_Guide_Arrow::IsOff(int32_t tick) const
{
  if (m_iState == GuideArrow_Hidden)
    return true;
  if (m_iState != GuideArrow_Blinking)
    return false;
  // The remainder takes the sign of the dividend, so a tick before the start gives a negative age.
  // The correction below folds it back into the cycle: -5 becomes 55.
  int32_t age = (tick - m_iBlinkStart) % kGuideArrowBlinkTicks;
  if (age < 0)
    age += kGuideArrowBlinkTicks;
  // The comparison is strict, so age 30 of 60 (exactly 0.5) is still on: ages 0 to 30 show the
  // arrow and 31 to 59 hide it.
  return static_cast<float>(age) / static_cast<float>(kGuideArrowBlinkTicks) > 0.5f;
}

void CObject_Guide_Arrow::Draw(const CDrawContext& context)
{
  // Edit views ignore the off state, so a hidden arrow can still be seen and picked there.
  if (IsOff(CurrentTick()) && !EditViewMode(context))
    return;
  CImageD3D* image = m_spImage.get();
  // The width test also protects the division that follows.
  if (!context.m_plScratchImages || !image || image->m_iWidth <= 0)
    return;
  // Fits the image's width to the object's full width and uses the same factor for the height, so
  // the image keeps its proportions. With a half size of 40 and an image 160 wide the scale is 80
  // / 160 = 0.5.
  const float scale = 2.0f * static_cast<float>(m_HalfSize.x) / static_cast<float>(image->m_iWidth);
  DrawImage(*context.m_plScratchImages, CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)},
            CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0), image), CVector2{scale, scale},
            GetAngleRadians());
}

// Secret circle.

void CObject_Guide_Secret_Circle::Serialize(CSerializer& s)
{
  // The circle writes its own "radius" row after the plain object's properties and does not go
  // through CObject_CircleBase's Serialize. The 24 given with it matches the constructor's radius.
  CObject::Serialize(s);
  PropIntIn(s, "radius", &m_iRadius, 24, 0, kMaxObjectExtent);
  m_Group.Serialize(s);
  PropBool(s, "hide_in_artmode", &m_bHideInArtMode, true);
  // The row can be null, so the range and presets are attached only when there is one. The range
  // ends at -0.99, a little above the floor that Draw and IsVisible apply, so a value picked
  // inside it needs no correction.
  if (CPropertyEntry* row = PropFloat(s, "parallax", &m_fParallax, 0.0f))
  {
    row->m_fRangeMin = -0.99f;
    row->m_fRangeMax = 1.0f;
    row->m_pfValues = kParallaxPresets;
    row->m_iValueCount = static_cast<int32_t>(std::size(kParallaxPresets));
    row->m_iFlags |= 0x10; // the popup offers them
  }
  // Has to come before the test below, which looks at the image name read here.
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  // In the editor a circle with an image always ends with the flag off, whatever "hide_in_artmode"
  // held. Moving this before PropBool would let the stored value win again.
  if (g_GameServices.m_bEditorEnabled && !m_Gfx.m_sImage.empty())
    m_bHideInArtMode = false;
}

char* CObject_Guide_Secret_Circle::GetEditLabel(char (&buffer)[256]) const
{
  const std::string& name = m_Gfx.m_sImage;
  const size_t slash = name.find_last_of('/');
  // Shows the last part of the image path: "gfx/rocks/moss" gives "moss", and a name without a
  // slash is used whole. An empty name passes null, so no text is offered.
  return FormatEditLabel(buffer, name.empty() ? nullptr : name.c_str() + (slash == std::string::npos ? 0 : slash + 1));
}

// Derives the fade from the tick of the last toggle, so there is no fade state to step. Six ticks
// after a toggle v is 6 / 24 = 0.25: a shown circle returns 0.25 and a hidden one 0.75. From 24
// ticks on the result stays at 1 or 0. Only the upper end is limited here; MultiplyAlpha takes
// care of the lower one.
float CObject_Guide_Secret_Circle::FadeValue(int32_t tick) const
{
  const float v = std::min(static_cast<float>(tick - m_iToggleTick) / static_cast<float>(kSecretCircleFadeTicks), 1.0f);
  return IsHiddenNow() ? 1.0f - v : v;
}

// Gathers the targets into a local array first, then switches them and stamps the circles with one
// tick, so their fades run in step.
void CObject_Guide_Secret_Circle::ShowGroup(bool visible)
{
  // The two flags have opposite senses, so unequal means this circle is already in the wanted
  // state. Returning then keeps a repeated input from restarting the fade. This circle's state
  // decides for the whole group: members that differ from it are not looked at.
  if (visible != IsHiddenNow())
    return;
  const int32_t tick = CurrentTick();
  // A fixed array on the stack; the loop below stops filling it at kGroupShuffleMax, so members
  // beyond that number are left as they are.
  CObject* members[kGroupShuffleMax];
  int count = 1;
  // The fallback for a circle with no level or no group found: it switches itself alone.
  members[0] = this;
  if (m_pLevel)
  {
    if (const CObject* group = CGroupable::FindGroup(m_Group, *m_pLevel))
    {
      const std::vector<CObject*> list = GetGroupMembers(*m_pLevel, *group);
      // The group's list replaces the fallback entry. Without the reset this circle could be in
      // the array twice.
      count = 0;
      for (CObject* member : list)
        if (count < kGroupShuffleMax)
          members[count++] = member;
    }
  }
  for (int i = 0; i < count; ++i)
  {
    CObject* member = members[i];
    if (visible)
      member->Show();
    else
      member->Hide();
    // A group can hold objects of other classes. They are shown or hidden too, but have no toggle
    // tick to set.
    if (auto* circle = dynamic_cast<CObject_Guide_Secret_Circle*>(member))
      circle->m_iToggleTick = tick;
  }
}

// The tests run in order of strength: view mode 4 hides even a selected circle, selection beats
// everything after it, then come the category, the finished fade, the art-mode rule and finally
// the position in the view.
bool CObject_Guide_Secret_Circle::IsVisible(const CDrawContext& context)
{
  if (context.m_iViewMode == 4)
    return false;
  if (IsEditSelected())
    return true;
  // The category alone: a hidden circle stays in view while it fades out.
  if ((GetDef().m_uCategory & context.m_uCategoryMask) == 0)
    return false;
  // The comparison is strict, so the circle is kept through tick 24, where its fade value is
  // already 0, and dropped from tick 25. Edit views keep it, so a hidden circle can still be
  // worked on.
  if (IsHiddenNow() && CurrentTick() - m_iToggleTick > kSecretCircleFadeTicks && !EditViewMode(context))
    return false;
  const auto* info = m_pLevel ? dynamic_cast<const CObject_LevelInfo*>(m_pLevel->m_pLevelInfo) : nullptr;
  // Both sides must agree: the circle's own flag and the level's m_bHideGeoInArtMode. A level
  // without level info keeps the circle.
  if (m_bHideInArtMode && context.m_iViewMode == 0 && info && info->m_bHideGeoInArtMode)
    return false;
  const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY), r = static_cast<float>(m_iRadius);
  const CFloatRect square{x - r, y - r, x + r, y + r};
  if (!m_Gfx.m_sImage.empty())
  {
    const CFloatRect& area = m_Gfx.m_Area;
    // An area with no positive width and height is taken as not set, and the square around the
    // circle is used in its place.
    const bool hasArea = area.right > area.left && area.bottom > area.top;
    // Uses the same parallax floor as Draw, so the visibility test and the drawing work from the
    // same value.
    return context.IsRectVisible(hasArea ? area : square, std::max(m_fParallax, kParallaxLowest), false);
  }
  // Without an image the circle is a flat disc drawn without any parallax shift, so a plain
  // overlap with its square is enough.
  return Overlaps(context.m_ViewRect, square);
}

// Takes one of two paths: in view mode 0 a loaded image is drawn at its parallax depth, otherwise
// a disc in the edit or geometry colour. The image path returns early so that the disc does not
// cover it.
void CObject_Guide_Secret_Circle::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const float v = FadeValue(CurrentTick());
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  if (context.m_iViewMode == 0 && m_Gfx.m_spImage)
  {
    Color32 colour = GetEditDrawColor(context, 0);
    // Half-transparent white is replaced by opaque white before the fade is applied; otherwise the
    // image would reach only half strength at the end of its fade. Other edit colours keep their
    // own alpha.
    if (colour == 0x80FFFFFFu)
      colour = 0xFFFFFFFFu;
    colour = MultiplyAlpha(colour, v);
    float parallax = m_fParallax;
    // The floor is put into the local copy, so m_fParallax keeps its value and the report repeats
    // with each draw until the property is changed.
    if (parallax <= kParallaxLowest)
    {
      ReportAssert("source/Kestrune_GfxItem", 603);
      parallax = kParallaxLowest;
    }
    // Parallax 0 gives depth 0 and no shift. Parallax 1 gives 1790 / 2 - 1790 = -895, and -0.5
    // gives 1790 / 0.5 - 1790 = 1790, so negative values push the image along positive depth.
    const float depth = kParallaxDepth / (1.0f + parallax) - kParallaxDepth;
    // Remembers whether a matrix was really pushed: it stays false at depth 0 and when Push fails.
    // The translation and the Pop both hang on it, which keeps the world stack balanced.
    const bool pushed = depth != 0.0f && g_Renderer.m_WorldStack.Push();
    if (pushed)
      TranslateTransform(g_Renderer.m_WorldStack, 0.0f, 0.0f, depth);
    m_Gfx.DrawCentred(scratch, at, 2.0f * static_cast<float>(m_iRadius), 0.0f, colour);
    if (pushed)
      g_Renderer.m_WorldStack.Pop();
    return;
  }
  Color32 colour = GetEditColor(context);
  const Color32 geometry = GeometryColour(m_pLevel);
  // Must run before the fade test below, which recognises a circle to be faded by its geometry
  // colour.
  if (colour == kEditDefaultShape && !EditViewMode(context))
    colour = geometry;
  // Only the geometry colour fades; any other colour from GetEditColor is drawn at full strength.
  // In an edit view with kDrawMaskDrawModeFlag set, the geometry colour is not faded either.
  if (colour == geometry && !(EditViewMode(context) && (context.m_uCategoryMask & kDrawMaskDrawModeFlag)))
    colour = MultiplyAlpha(colour, v);
  DrawDisc(scratch, at, static_cast<float>(m_iRadius), CDrawParams(DrawMode_Alpha, colour));
}

// Fill.

void FloodFillScanRow(CFloodFillWork& work, int32_t row, int32_t left, int32_t right, int32_t skipLeft,
                      int32_t skipRight, int32_t fromRow)
{
  // Walks the row once from left to right. Columns in the skip range are jumped over, closed
  // pixels are painted and passed, and each run of open pixels becomes one span for FloodFill to
  // take up later.
  int32_t x = left;
  while (x <= right)
  {
    // Callers pass skip range 1 to 0 for "skip nothing": no x can be at least 1 and at most 0, so
    // this test never holds then.
    if (x >= skipLeft && x <= skipRight)
    {
      x = skipRight + 1;
      continue;
    }
    // Painted before the open test on purpose: a closed pixel met here borders the filled area,
    // and this gives it its place in the mask.
    Paint(work, x, row);
    if (!Fillable(work, x, row))
    {
      ++x;
      continue;
    }
    CFloodFillSpan span;
    span.m_iRow = row;
    span.m_iLeft = x;
    // A run that begins further in has a known left neighbour, either a closed pixel just passed
    // or the skip range. Only a run starting at the very edge of the scan may go on beyond it.
    span.m_bExtendLeft = x == left ? 1 : 0;
    while (x <= right && !(x >= skipLeft && x <= skipRight) && Fillable(work, x, row))
    {
      Paint(work, x, row);
      // Marked while scanning and not when the span is taken from the list. Another row scanned in
      // the meantime then finds these pixels closed, which keeps the pending spans from sharing
      // pixels.
      MarkVisited(work, x, row);
      ++x;
    }
    // The loop stops one pixel past the run, hence the minus one. For the same reason x beyond
    // right means the run reached the scan's edge and may continue to the right.
    span.m_iRight = x - 1;
    span.m_bExtendRight = x > right ? 1 : 0;
    // The scan back toward the row it came from skips the part known there.
    span.m_bFullUp = fromRow < row ? 0 : 1;
    // A span found on row 5 while coming from row 4 gets full down 1 and full up 0: row 6 will be
    // scanned whole, row 4 only outside the span's own columns.
    span.m_bFullDown = fromRow > row ? 0 : 1;
    Push(work, span);
  }
}

// Takes spans from the list until none is left: each is widened along its row, then the rows above
// and below it are scanned for new runs. In a corridor one row high and 4 pixels wide, started at
// x 1, the first span 1..1 grows to 0..3, the closed rows above and below are painted over 0..3,
// nothing is pushed and the fill ends.
void FloodFill(CFloodFillWork& work, int32_t x, int32_t y, uint32_t value)
{
  // Resets the work area before any check, so it can be reused and holds no old spans even when
  // the input is refused below.
  work.m_uValue = value;
  work.m_lSpans.clear();
  work.m_uMostPending = 0;
  CImageBase* source = work.m_pSource;
  if (!source || !work.m_pMask || !source->m_Pixels.Data() || !work.m_pMask->m_Pixels.Data())
    return;
  const int32_t w = source->m_iWidth, h = source->m_iHeight;
  // The mask may be larger than the source but not smaller, since it is written at the source's
  // coordinates. A refused start leaves the mask untouched, which UpdateFill later sees as an
  // empty fill.
  if (x < 0 || y < 0 || x >= w || y >= h || work.m_pMask->m_iWidth < w || work.m_pMask->m_iHeight < h)
    return;
  // The first span is one pixel with both extend flags and both full flags set, as nothing around
  // it is known yet.
  Push(work, CFloodFillSpan{x, x, y, 1, 1, 1, 1});
  // The start is taken without asking Fillable, so even a closed start pixel is painted and the
  // fill spreads to its open neighbours.
  MarkVisited(work, x, y);
  while (!work.m_lSpans.empty())
  {
    // Copied, not referenced: the entry is removed at once, and the row scans below push into the
    // same vector, which may move its storage.
    CFloodFillSpan span = work.m_lSpans.back();
    work.m_lSpans.pop_back();
    const int32_t row = span.m_iRow;
    int32_t left = span.m_iLeft, right = span.m_iRight;
    // Needed for the first span, which no row scan has painted. For the others it only repeats the
    // value.
    Paint(work, left, row);
    Paint(work, right, row);
    if (span.m_bExtendLeft)
    {
      while (left > 0)
      {
        // The neighbour is painted before it is tested, so the closed pixel that stops the
        // widening becomes the fill's side border. The loop conditions keep both directions inside
        // the image.
        Paint(work, left - 1, row);
        if (!Fillable(work, left - 1, row))
          break;
        --left;
        MarkVisited(work, left, row);
      }
    }
    if (span.m_bExtendRight)
    {
      while (right < w - 1)
      {
        Paint(work, right + 1, row);
        if (!Fillable(work, right + 1, row))
          break;
        ++right;
        MarkVisited(work, right, row);
      }
    }
    // The part over the span it came from was the parent's own: skipped.
    if (row > 0)
      FloodFillScanRow(work, row - 1, left, right, span.m_bFullUp ? 1 : span.m_iLeft,
                       span.m_bFullUp ? 0 : span.m_iRight, row);
    // Scans the widened extent but skips only the columns the span had when it was pushed, because
    // just those lay against its parent. The columns won by widening may have open pixels on the
    // parent's side as well. The values 1 and 0 make an empty skip range.
    if (row < h - 1)
      FloodFillScanRow(work, row + 1, left, right, span.m_bFullDown ? 1 : span.m_iLeft,
                       span.m_bFullDown ? 0 : span.m_iRight, row);
  }
}

// Drops any earlier result and marks the fill stale, leaving the expensive work to UpdateFill.
void CObject_Guide_Fill::Create()
{
  // The set-up creates every object before any is in the scene: rendering
  // now would flood an empty level. Stale, the fill is made by the step.
  m_bComputed = false;
  m_uRuntimeFlags &= ~kGuideFillEmptyFlag;
  m_FillImage.Release();
  m_FillOrigin = CVector2{0.0f, 0.0f};
  // Outside the editor no timer is set here; IsVisible sets it once it meets a stale fill.
  if (g_GameServices.m_bEditorEnabled)
    RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_Guide_Fill::RefreshTimer), 0);
}

// Recomputes at once when the edit moved the guide, without waiting for the timer. An edit that
// leaves the position alone keeps the present fill.
void CObject_Guide_Fill::OnEdited()
{
  CObject::OnEdited();
  if (NeedsRefresh())
    UpdateFill();
}

// Compares positions only, so a change to the surrounding geometry does not make the fill stale by
// itself. After a failed or empty attempt m_bComputed is set too, and the next attempt waits until
// the guide moves.
bool CObject_Guide_Fill::NeedsRefresh() const
{
  const bool moved = m_FillPos.x != m_iX || m_FillPos.y != m_iY;
  if (!m_bComputed)
    return true;
  return moved;
}

// Asks again because OnEdited may have refreshed the fill since the timer was set.
void CObject_Guide_Fill::RefreshTimer(uint64_t)
{
  if (NeedsRefresh())
    UpdateFill();
}

// Renders the level small, floods that picture from the guide's position into a mask, crops the
// mask to its painted part and uploads it as m_FillImage with its world origin. Every early return
// leaves the image released, so Draw has no fill to show.
void CObject_Guide_Fill::UpdateFill()
{
  // Set before anything can fail, together with the position. If it were set at the end, a level
  // that cannot be rendered would be tried again on each refresh.
  m_bComputed = true;
  m_FillPos = CIntPoint{m_iX, m_iY};
  m_uRuntimeFlags &= ~kGuideFillEmptyFlag;
  m_FillImage.Release();
  m_FillOrigin = CVector2{0.0f, 0.0f};
  if (!m_pLevel)
    return;
  const int32_t x0 = m_pLevel->m_iMinX, y0 = m_pLevel->m_iMinY;
  const int32_t width = m_pLevel->m_iMaxX - x0, height = m_pLevel->m_iMaxY - y0;
  // The division rounds down: a level 4000 by 2400 units becomes 500 by 300 pixels, while one less
  // than 8 units wide gives 0 and is turned away below.
  const int32_t w = width / kGuideFillScale, h = height / kGuideFillScale;
  if (width <= 0 || height <= 0 || w <= 0 || h <= 0)
    return;
  CImageD3D rendered;
  {
    // The inner block ends the lock's scope right after the rendering, so the flood and the copy
    // run outside it.
    RenderLock lock;
    if (!m_pLevel->RenderToImage(CIntRect{x0, y0, m_pLevel->m_iMaxX, m_pLevel->m_iMaxY}, w, h, rendered, 4113, 4,
                                 true, 0, 0x1000000))
      return;
  }
  CImageBase mask;
  mask.Create(w, h, ImageFormat_BGRA, 0);
  // Unpainted pixels must be zero, because the crop below looks for the painted part by its
  // opacity.
  mask.Fill(0);
  CFloodFillWork work;
  work.m_pSource = &rendered;
  work.m_pMask = &mask;
  // Turns the world position into a pixel of the small picture: with the level's left edge at -400
  // and the guide at x 0, the start is 400 / 8 = 50. The rendered picture is altered by this call
  // and is not used afterwards.
  FloodFill(work, (m_iX - x0) / kGuideFillScale, (m_iY - y0) / kGuideFillScale, kGuideFillValue);
  const CIntRect opaque = GetOpaqueRect(mask);
  // FloodFill paints at least the start pixel once it accepts it, so an empty rectangle points to
  // a start it refused, such as a guide 80 units left of the level, which maps to x -10.
  if (opaque.right <= opaque.left || opaque.bottom <= opaque.top)
  {
    m_uRuntimeFlags |= kGuideFillEmptyFlag;
    return;
  }
  // Only the painted part is kept. Both images go through Pixel in the copy because their texture
  // widths can differ.
  m_FillImage.Create(opaque.right - opaque.left, opaque.bottom - opaque.top, ImageFormat_BGRA, 0);
  for (int32_t y = opaque.top; y < opaque.bottom; ++y)
    for (int32_t x = opaque.left; x < opaque.right; ++x)
      Pixel(m_FillImage, x - opaque.left, y - opaque.top) = Pixel(mask, x, y);
  // Has to follow the copy, which writes only the image's pixel memory; Draw needs the texture.
  m_FillImage.Upload();
  // Converts the crop's corner back to world units: with the level's edge at -400 and opaque.left
  // 10, the origin is -400 + 10 * 8 = -320.
  m_FillOrigin = CVector2{static_cast<float>(x0 + opaque.left * kGuideFillScale),
                          static_cast<float>(y0 + opaque.top * kGuideFillScale)};
}

bool CObject_Guide_Fill::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  // Outside the edit views, or when selected, the test is against the filled area, which can reach
  // far from the guide itself. An unselected guide in an edit view falls through to the base
  // class's test.
  if (!EditViewMode(context) || IsEditSelected())
  {
    // HasTimer keeps a pending refresh from being restarted each time the scene is walked.
    if (NeedsRefresh() && !HasTimer(static_cast<ObjectTimerCallback>(&CObject_Guide_Fill::RefreshTimer)))
      RestartTimer(0, true, static_cast<ObjectTimerCallback>(&CObject_Guide_Fill::RefreshTimer), 0);
    // With no fill there is no rectangle to test, so the guide counts as visible; Draw can then
    // still show the icon of a selected one.
    if (m_FillImage.m_iWidth <= 0)
      return true;
    const CFloatRect rect{m_FillOrigin.x, m_FillOrigin.y,
                          m_FillOrigin.x + static_cast<float>(m_FillImage.m_iWidth * kGuideFillScale),
                          m_FillOrigin.y + static_cast<float>(m_FillImage.m_iHeight * kGuideFillScale)};
    return Overlaps(context.m_ViewRect, rect);
  }
  return CObject::IsVisible(context);
}

void CObject_Guide_Fill::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  // Both are asked for, so an image that has a size but no texture is not drawn.
  const bool fill = m_FillImage.m_iWidth > 0 && m_FillImage.m_spTexture;
  // DrawImage is given the centre, so half the size in world units is added to the origin: an
  // image 100 pixels wide covers 800 units, and from origin -320 its centre is at 80.
  const CVector2 centre{m_FillOrigin.x + static_cast<float>(m_FillImage.m_iWidth * kGuideFillScale) * 0.5f,
                        m_FillOrigin.y + static_cast<float>(m_FillImage.m_iHeight * kGuideFillScale) * 0.5f};
  // Undoes the reduction UpdateFill rendered with, so the two must share kGuideFillScale.
  const CVector2 scale{static_cast<float>(kGuideFillScale), static_cast<float>(kGuideFillScale)};
  const CImageD3D& icon = GetDef().m_EditIcon;
  const bool hasIcon = icon.m_spTexture && icon.m_iWidth > 0;
  if (EditViewMode(context))
  {
    // A faint black overlay under the icon. Its colour bits are zero, so premultiplying would
    // change nothing.
    if (fill)
      DrawImage(scratch, centre, CDrawParams(DrawMode_Alpha, 0x40000000u, &m_FillImage), scale, 0.0f);
    if (hasIcon)
      DrawEditIcon(context, icon, GetEditColor(context), 0.0f);
    return;
  }
  // GetEditColor's result is premultiplied first, as its colour bits need not be zero like those
  // of the edit overlay.
  if (fill)
    DrawImage(scratch, centre, CDrawParams(DrawMode_Alpha, Premultiplied(GetEditColor(context)), &m_FillImage), scale,
              0.0f);
  if (IsEditSelected() && hasIcon)
    DrawEditIcon(context, icon, 0xFF999999u, 0.0f);
}

// Region.

uint32_t ParseHexColor(const char* text)
{
  // One byte more than is copied, and cleared: strncpy adds no terminator when the text fills its
  // limit, so the last zero ends the string. A null text stays empty and fails the length test
  // below.
  char copy[257] = {};
  if (text)
    std::strncpy(copy, text, 256);
  if (std::strlen(copy) != 7 || copy[0] != '#')
    return 0;
  // The two added zeros fill the top byte, so the loop can read eight digits from index 1:
  // "#FF8000" becomes "#00FF8000" and yields 0x00FF8000.
  const std::string digits = std::string("#00") + (copy + 1);
  uint32_t colour = 0;
  for (int i = 1; i <= 8; ++i)
  {
    const int c = static_cast<unsigned char>(digits[i]);
    // Maps characters by code: '7' is 55 - 48 = 7, 'A' is 65 - 55 = 10 and 'a' is 97 - 87 = 10, so
    // both letter cases work.
    const int value = c <= '9' ? c - '0' : (c < 'a' ? c - 55 : c - 87);
    colour = (colour << 4) | static_cast<uint32_t>(value & 0xF);
  }
  return colour;
}

std::string RegionTextSuffix(const std::string& region, const std::string& subRegion, bool subTextEmpty)
{
  const std::string& key = subTextEmpty ? region : subRegion;
  // The length test also keeps substr from throwing, which it does when the start lies beyond the
  // end of the string. A key of exactly 6 characters has nothing left and gives the empty suffix
  // too.
  return key.size() < 7 ? std::string() : key.substr(6);
}

void CObject_Guide_Region::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  PropTextKey(s, "region", &m_sRegion);
  PropTextKey(s, "sub_region", &m_sSubRegion);
  PropSoundEvent(s, "music", &m_sMusic, "");
}

char* CObject_Guide_Region::GetEditLabel(char (&buffer)[256]) const
{
  return FormatEditLabel(buffer, m_sRegion.empty() ? nullptr : m_sRegion.c_str());
}

// Resolves the region's keys to texts, hands them to the HUD banner and then sets the music. With
// only a sub-region the banner gets an empty title and neither presence nor light bar is touched;
// with no keys at all the banner is left alone. The music is handled separately, so a guide may
// carry music alone.
void CObject_Guide_Region::OnEnter()
{
  const CLocalization* localization = g_pKestrune ? &g_pKestrune->m_Localization : nullptr;
  // An empty key or a missing localization gives an empty text, so the code below needs no checks
  // of its own.
  auto text = [&](const std::string& key) -> std::string {
    return key.empty() || !localization ? std::string() : std::string(localization->GetText(kTextDialog, key.c_str()));
  };
  CHudBanner& banner = GetHud().m_Banner;
  const int32_t now = g_pKestrune ? g_pKestrune->m_iFrameCounter.load() : 0;
  if (!m_sRegion.empty())
  {
    const std::string regionText = text(m_sRegion);
    const std::string subText = text(m_sSubRegion);
    // Must be worked out before Set, which is handed the new texts; afterwards the comparison
    // could no longer tell whether the region changed.
    const bool same = banner.m_sTitle == regionText && banner.m_sSecond == subText;
    // Called even for the same texts, with the current frame, whereas the presence and light bar
    // below are updated only on a change.
    banner.Set(regionText, subText, now);
    if (!same)
    {
      // Passes whether the sub-region's text is empty, not its key, so a sub-region without a
      // translation falls back to the region's suffix.
      const std::string suffix = RegionTextSuffix(m_sRegion, m_sSubRegion, subText.empty());
      const std::string presence = "presence" + suffix;
      // The English table serves as the test for whether a presence text exists under this key;
      // the text itself then comes from GetText.
      const CStringTableRes* english = localization ? localization->m_aspEnglish[kTextDialog].get() : nullptr;
      // Both calls do nothing on this platform's system layer.
      if (english && english->Find(presence.c_str()) && g_pSystem)
        g_pSystem->SetPresenceText(presence.c_str(), localization->GetText(kTextDialog, presence.c_str()));
      // For the region key "region_forest" without a sub-region text the key looked up is
      // "lightbar_forest". An empty text makes ParseHexColor return 0, and that colour is still
      // passed on.
      const std::string lightBar = "lightbar" + suffix;
      if (g_pSystem)
        g_pSystem->SetLightBarColor(ParseHexColor(text(lightBar).c_str()));
    }
  }
  else if (!m_sSubRegion.empty())
    banner.Set(std::string(), text(m_sSubRegion), now);
  // Without a music name the call is skipped, so entering such a region does not ask for any
  // change of music.
  if (!m_sMusic.empty() && g_pKestrune)
    g_pKestrune->SetIngameMusic(m_sMusic.c_str());
}

// The names registered here are the ones CObject::CallInput looks up. The casts turn members of
// the arrow into base-class handlers that are then called on the object itself, so this function
// may only describe a kind whose row creates a CObject_Guide_Arrow.
void DescribeGuideArrow(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject_Guide_Arrow::InputShow), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject_Guide_Arrow::InputHide), 0);
  def.AddInput("blink", static_cast<ObjectPlainHandler>(&CObject_Guide_Arrow::InputBlink), 0);
}

// An input reaches one circle, but both handlers go through ShowGroup, so a single impulse to one
// member switches its whole group.
void DescribeGuideSecretCircle(CObjectDef& def)
{
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject_Guide_Secret_Circle::InputShow), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject_Guide_Secret_Circle::InputHide), 0);
}

// The handler takes no arguments, so the data and origin that come with the input are not passed
// to OnEnter.
void DescribeGuideRegion(CObjectDef& def)
{
  def.AddInput("enter", static_cast<ObjectPlainHandler>(&CObject_Guide_Region::OnEnter), 0);
}
