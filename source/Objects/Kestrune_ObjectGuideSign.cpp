// Guide signs and their popups. Contact begin and end run inside the
// physics step and only move the use focus.
#include "Objects/Kestrune_ObjectGuideSign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Image_Tiled.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectPropTint.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

// Draws sign posts and popup areas and handles their contacts, inputs and editor clicks. Both
// kinds derive a sway from the game clock and their id, get their art's place from a shared helper
// and draw it turned about its bottom middle. Without art a sign falls back to a board worked out
// from its box, and a popup to an outline of its box. The hidden flag and m_iDisabled are changed
// together by the show and hide inputs. The board's text needs Create to have run first, since the
// text image is made there.
const char* const kGuideSignStyleNames[] = {"normal", "left", "right", "left_and_right", "borderless", "debug", nullptr};

namespace
{
// One whole tick of the 32.32 clock; the low 32 bits hold the fraction of a tick.
constexpr int64_t kTickOne = int64_t(1) << 32;

// Wraps the clock into one period while it is still an integer and converts only afterwards, so a
// large clock value costs the sine no precision. With a period of 136, a clock of 300.5 ticks
// gives 28.5.
float PhaseTicks(int64_t clock, int32_t periodTicks)
{
  const int64_t period = int64_t(periodTicks) * kTickOne;
  int64_t t = clock % period;
  // The C++ remainder keeps the sign of the clock: -1 tick with a period of 136 leaves -1, which
  // becomes 135 here.
  if (t < 0)
    t += period;
  return static_cast<float>(static_cast<double>(t) / static_cast<double>(kTickOne));
}

CVector2 Position(const CObject& object) { return CVector2{static_cast<float>(object.m_iX), static_cast<float>(object.m_iY)}; }

// Rotates a local point and then moves it to the origin; c and s are the cosine and sine of the
// angle. With y downwards a positive angle turns clockwise: for c = 0 and s = 1, local (10, 0)
// ends 10 below the origin.
CVector2 Turn(const CVector2& local, const CVector2& origin, float c, float s)
{
  return CVector2{origin.x + c * local.x - s * local.y, origin.y + s * local.x + c * local.y};
}

bool IconLoaded(const CImageD3D& icon) { return icon.m_spTexture != nullptr && icon.m_iWidth > 0; }

bool TextImageLoaded(const CImageD3D& image) { return image.m_spTexture != nullptr && image.m_iWidth > 0 && image.m_iHeight > 0; }

bool HitsImageRect(const CImageD3D& image, const CVector2& centre, const CVector2& point)
{
  return std::fabs(point.x - centre.x) <= static_cast<float>(image.m_iWidth) * 0.5f &&
         std::fabs(point.y - centre.y) <= static_cast<float>(image.m_iHeight) * 0.5f;
}

// The icon box (1.25 times the icon) or the outline.
bool HitsIconOrOutline(const CObject_Box& box, const CVector2& point)
{
  // The call names CObject on purpose: a plain virtual call would reach the sign's or popup's own
  // EditHitTest, which calls this function, and would never return.
  if (IconLoaded(box.GetDef().m_EditIcon) && box.CObject::EditHitTest(point))
    return true;
  return box.EditHitOutline(point);
}

CObject* CurrentMainBall()
{
  const CLevel* level = g_GameServices.m_pCurrentLevel;
  return level ? level->m_pMainBall : nullptr;
}

// The art kinds' tint and stroke: white without a stroke unless the stroke
// drawing is on; then a hidden object is see-through and the others get the
// stroke of their edit colour.
CDrawParams ArtTintParams(const CObject& object, const CDrawContext& context, Color32 strokeColour)
{
  const bool hidden = (object.m_uRuntimeFlags & kObjectFlagHidden) != 0;
  // A hidden object, or any object while stroke drawing is off, goes on with plain white in place
  // of its edit colour.
  const Color32 editColour = g_bVideoStroke && !hidden ? object.GetEditDrawColor(context, 0) : kPropTintWhite;
  // This edit colour is a stroke colour, never a tint the editor hands out.
  if (editColour == kGuideStrokeAssertColour)
    ReportAssert("source/Objects/Kestrune_ObjectGfx", 217);
  const CPropTint tint = PropTintOf(g_bVideoStroke, hidden, editColour, strokeColour);
  CDrawParams params(DrawMode_Alpha, tint.m_uTint);
  const bool flat = (context.m_uCategoryMask & kDrawMaskFlatEdit) != 0;
  // The top byte of the stroke is its alpha, and 0 means there is no stroke to draw. In the editor
  // the stroke is also dropped when the tint is not white or flat drawing is asked for; outside it
  // only the alpha decides.
  if ((tint.m_uStroke >> 24) == 0 || (g_GameServices.m_bEditorEnabled && !(tint.m_uTint == kPropTintWhite && !flat)))
    return params;
  // Without render resources, or without a draw mode for the stroke shader, the art is still drawn
  // with the plain tint.
  const int32_t mode = context.m_pRenderResources ? context.m_pRenderResources->DrawModeOf(kShaderPlusStroke) : -1;
  if (mode < 0)
    return params;
  params.m_eMode = static_cast<DrawMode>(mode);
  // In the stroke mode the colour field carries the stroke colour, so it replaces the tint set
  // above.
  params.m_uColour = tint.m_uStroke;
  return params;
}

// The art image standing on the pivot, turned about it, as wide as the
// area and stretched upwards.
void DrawArtPivotBottom(std::vector<CImageD3D*>& scratch, CImage_Tiled& image, const CVector2& pivot, float width,
                        float stretch, float angle, const CDrawParams& params)
{
  // The width is a divisor below, so an image without a size has to leave here.
  if (image.m_iWidth <= 0 || image.m_iHeight <= 0)
    return;
  // The height follows the image's aspect: an image of 200 x 100 drawn 300 wide with stretch 1 is
  // 150 high. The lower edge stays on the pivot, so a changing stretch moves only the top.
  const float height = width * stretch * static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iWidth);
  const CStripRect dest{pivot.x - width * 0.5f, pivot.y - height, pivot.x + width * 0.5f, pivot.y};
  const CStripRect source{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
  CTransformStack& stack = g_Renderer.m_WorldStack;
  stack.Push();
  // The two translations around the rotation make the pivot the fixed point; with the rotation
  // alone the art would swing about the world's origin. Push and Pop keep the turn from reaching
  // later draws.
  TranslateTransform(stack, pivot.x, pivot.y, 0.0f);
  RotateTransform(stack, angle);
  TranslateTransform(stack, -pivot.x, -pivot.y, 0.0f);
  image.Draw(scratch, dest, source, params);
  stack.Pop();
}

bool ArtVisible(const CDrawContext& context, const CGfxItem& item, const CVector2& position, float halfWidth)
{
  return context.IsCircleVisible(GetGuideArtArea(item, position, halfWidth), 0.0f, false);
}
} // namespace

CGuideSway GetGuideSway(int64_t gameClock, int32_t id)
{
  // The id shifts the clock so that neighbouring signs do not move in step. 104729 ticks leave 9
  // in a period of 136 and 129 in one of 200, so ids 1 and 2 are 9 ticks apart in angle and 129 in
  // stretch.
  const int64_t t = gameClock + int64_t(id) * kGuideSwayIdTicks * kTickOne;
  CGuideSway sway;
  sway.m_fAngle = kGuideSwayAmplitude * std::sin(PhaseTicks(t, kGuideSwayPeriodTicks) * kGuideSwayStep);
  // The stretch runs between 0.955 and 1.015. Its period differs from the angle's, so the two
  // drift against each other.
  sway.m_fStretch = kGuideStretchBase + kGuideStretchAmplitude * std::sin(PhaseTicks(t, kGuideStretchPeriodTicks) * kGuideStretchStep);
  return sway;
}

// The draw paths dereference m_spImage without a test of their own and rely on this having
// returned true.
bool GuideArtHasContent(const CGfxItem& item)
{
  return item.m_spImage && item.m_spImage->m_Image.m_iWidth > 0 && item.m_spImage->m_Image.m_iHeight > 0 &&
         !item.m_spImage->m_Image.m_lTiles.empty();
}

CFloatRect GetGuideArtArea(const CGfxItem& item, const CVector2& position, float halfWidth)
{
  const CFloatRect& a = item.m_Area;
  // An area counts only when both its width and its height are above 0; otherwise one is made
  // around the position.
  if (a.right - a.left > 0.0f && a.bottom - a.top > 0.0f)
    return a;
  // Without an image the area is a square. With an image of 200 x 100 and a half width of 50, the
  // half height is 25, giving 100 x 50 centred on the position.
  float halfHeight = halfWidth;
  if (item.m_spImage && item.m_spImage->m_Image.m_iWidth > 0)
    halfHeight = halfWidth * static_cast<float>(item.m_spImage->m_Image.m_iHeight) /
                 static_cast<float>(item.m_spImage->m_Image.m_iWidth);
  return CFloatRect{position.x - halfWidth, position.y - halfHeight, position.x + halfWidth, position.y + halfHeight};
}

// ---------------------------------------------------------------------------
// guide_sign

void CObject_Guide_Sign::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropString(s, "msg", &m_sMessage, "sign");
  PropEnum(s, "style", &m_iStyle, GuideSignStyle_Normal, kGuideSignStyleNames);
  PropBool(s, "no_pole", &m_bNoPole, false);
  PropBool(s, "usable", &m_bUsable, false);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  PropColor(s, "stroke_color", &m_uStrokeColor, 0);
  // The prompt kind and the transparent edges are not keys here; they are set again on every pass,
  // whether reading or writing.
  m_iUseIcon = kGuideSignUseIcon;
  m_Gfx.m_bTransparentEdges = true;
}

std::string CObject_Guide_Sign::GetMessageLines() const
{
  std::string out;
  out.reserve(m_sMessage.size());
  for (size_t i = 0; i < m_sMessage.size(); ++i)
  {
    const char c = m_sMessage[i];
    // A line break is stored as two characters, a backslash and an n. The length test leaves a
    // backslash at the very end as it is, and the extra step of i keeps the n out of the result.
    if (c == '\\' && i + 1 < m_sMessage.size() && m_sMessage[i + 1] == 'n')
    {
      out += '\n';
      ++i;
    }
    else
      out += c == '|' ? '\n' : c;
  }
  return out;
}

void CObject_Guide_Sign::Create()
{
  // Only a usable sign gets the use trigger's set-up; the others are plain scenery.
  if (m_bUsable)
    CObject_Trigger_Use::Create();
  // Released before the conditions below, so a repeated Create never keeps the text of an earlier
  // message, even when no new image is made.
  m_TextImage.Release();
  const bool graybox = g_GameServices.m_bEditorGrayboxRendering || g_GameServices.m_bEditorEnabled;
  CFontBase* font = g_GameServices.m_pFrontEndFont;
  if (graybox && font)
  {
    const std::string lines = GetMessageLines();
    font->RenderTextToImage(lines.c_str(), static_cast<int>(lines.size()), m_TextImage, font->m_iSize - 12, 0, 0, nullptr);
  }
}

bool CObject_Guide_Sign::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context) || context.m_iViewMode == 4)
    return false;
  // Art may have an area of its own that reaches beyond the box, so it is tested by that area; the
  // box test serves the board.
  if (GuideArtHasContent(m_Gfx))
    return ArtVisible(context, m_Gfx, Position(*this), static_cast<float>(m_HalfSize.x));
  return CObject_Box::IsVisible(context);
}

CGuideSway CObject_Guide_Sign::GetSway() const { return GetGuideSway(GetGameState().m_iGameClock, m_iId); }

void CObject_Guide_Sign::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  // Art appears only in view mode 0. Every other mode shows the board, even for a sign that has
  // art.
  if (context.m_iViewMode == 0 && GuideArtHasContent(m_Gfx))
    DrawArt(context);
  else
    DrawBoard(context);
}

void CObject_Guide_Sign::DrawArt(const CDrawContext& context)
{
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const CGuideSway sway = GetSway();
  const CFloatRect area = GetGuideArtArea(m_Gfx, Position(*this), static_cast<float>(m_HalfSize.x));
  const CVector2 pivot{(area.left + area.right) * 0.5f, area.bottom};
  const float width = area.right - area.left;
  CImage_Tiled& image = m_Gfx.m_spImage->m_Image;
  const CDrawParams params = ArtTintParams(*this, context, m_uStrokeColor);
  const Color32 glow = GetGameState().m_UseFocus.GetHighlightColour(this);
  // A highlight colour of 0 means no glow. The glow is also left out when the scene is drawn into
  // an image.
  if (glow != 0 && !(context.m_uCategoryMask & kDrawMaskIntoImage))
  {
    // The art must be drawn between Begin and End, and both get the same camera.
    m_Highlight.Begin(area, context.m_Camera, kGuideHighlightGrowth);
    DrawArtPivotBottom(scratch, image, pivot, width, sway.m_fStretch, sway.m_fAngle, params);
    m_Highlight.End(scratch, context.m_Camera, params, glow);
  }
  else
    DrawArtPivotBottom(scratch, image, pivot, width, sway.m_fStretch, sway.m_fAngle, params);
  if (m_bUsable)
    DrawUseFx(context, Position(*this));
}

// Builds the board unturned around (0, 0) and turns every point at the end, because the shifts for
// pole and tips work along the axes. Traced below for half sizes 120 x 60 with a pole.
CGuideSignBoard CObject_Guide_Sign::GetBoard() const
{
  CGuideSignBoard b;
  const float w = static_cast<float>(m_HalfSize.x);
  const float h = static_cast<float>(m_HalfSize.y);
  // Local corners, y downwards.
  CVector2 c[4] = {{-w, -h}, {w, -h}, {w, h}, {-w, h}};
  CVector2 centre{0.0f, 0.0f};
  if (!m_bNoPole)
  {
    // The board keeps the upper two thirds of the box: the lower corners rise by 40 from y 60 to
    // 20, and the centre moves to -20, the middle of -60 and 20. The board is then 80 high.
    c[2].y -= 2.0f * h / 3.0f;
    c[3].y -= 2.0f * h / 3.0f;
    centre.y -= h / 3.0f;
  }
  const float boardHeight = c[3].y - c[0].y;
  const bool right = m_iStyle == GuideSignStyle_Right || m_iStyle == GuideSignStyle_LeftAndRight;
  const bool left = m_iStyle == GuideSignStyle_Left || m_iStyle == GuideSignStyle_LeftAndRight;
  if (right)
  {
    // The side moves in by half the board's height to make room for the tip: x 120 becomes 80, and
    // the tip, pushed out by 40 again, lands on the box's edge at 120.
    c[1].x -= boardHeight * 0.5f;
    c[2].x -= boardHeight * 0.5f;
  }
  if (left)
  {
    c[0].x += boardHeight * 0.5f;
    c[3].x += boardHeight * 0.5f;
  }
  // One point pulls the text's centre away from it, here by 80 / 6, about 13.3, which lies between
  // the middle of the straight part (-20) and that of the whole shape (0). Two points balance out.
  if (m_iStyle == GuideSignStyle_Right)
    centre.x -= boardHeight / 6.0f;
  else if (m_iStyle == GuideSignStyle_Left)
    centre.x += boardHeight / 6.0f;
  b.m_fHeight = boardHeight;
  b.m_fWidth = c[1].x - c[0].x;
  b.m_abPointed[1] = right;
  b.m_abPointed[3] = left;
  const float angle = GetAngleRadians();
  const float co = std::cos(angle);
  const float si = std::sin(angle);
  const CVector2 origin = Position(*this);
  for (int side = 0; side < 4; ++side)
  {
    const CVector2& a = c[side];
    const CVector2& e = c[(side + 1) % 4];
    if (b.m_abPointed[side])
    {
      // Outwards: right for the right side, left for the left side.
      const float length = std::fabs(e.y - a.y);
      const float push = side == 1 ? length * 0.5f : -length * 0.5f;
      b.m_aTips[side] = Turn(CVector2{(a.x + e.x) * 0.5f + push, (a.y + e.y) * 0.5f}, origin, co, si);
    }
  }
  for (int i = 0; i < 4; ++i)
    b.m_aCorners[i] = Turn(c[i], origin, co, si);
  b.m_Centre = Turn(centre, origin, co, si);
  b.m_bPole = !m_bNoPole;
  if (b.m_bPole)
  {
    const CVector2 foot{(c[2].x + c[3].x) * 0.5f, c[2].y};
    b.m_aPole[0] = Turn(foot, origin, co, si);
    // Half the board's height is the third left free below it: from y 20 the pole goes down 40 and
    // ends at 60, the bottom of the box. With one point it stands off the box's middle, under the
    // middle of the shortened side.
    b.m_aPole[1] = Turn(CVector2{foot.x, foot.y + boardHeight * 0.5f}, origin, co, si);
  }
  // With two points the text may reach a little into both tips: 160 + 40 - 16 = 184 in the
  // example. With a single point it is 200 - 16, also 184.
  b.m_fTextWidth = b.m_fWidth + (m_iStyle == GuideSignStyle_LeftAndRight ? boardHeight * 0.5f : 0.0f) - kGuideBoardTextMargin;
  b.m_fTextHeight = boardHeight - kGuideBoardTextMargin;
  return b;
}

void CObject_Guide_Sign::DrawBoard(const CDrawContext& context)
{
  const int32_t mode = context.m_iViewMode;
  // Signs of the debug style show up only in view modes 2 and 3.
  if (m_iStyle == GuideSignStyle_Debug && mode != 2 && mode != 3)
    return;
  if (mode == 0 && (context.m_uCategoryMask & kDrawMaskIntoImage))
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  const Color32 colour = GetEditDrawColor(context, 0);
  const CDrawParams line(DrawMode_Alpha, colour);
  const CGuideSignBoard b = GetBoard();
  if (m_iStyle != GuideSignStyle_Borderless)
  {
    for (int side = 0; side < 4; ++side)
    {
      const CVector2& a = b.m_aCorners[side];
      const CVector2& e = b.m_aCorners[(side + 1) % 4];
      // A pointed side is not drawn itself; two lines from its ends to the tip take its place.
      if (b.m_abPointed[side])
      {
        DrawThickLine(scratch, a, b.m_aTips[side], kGuideBoardLineWidth, line);
        DrawThickLine(scratch, e, b.m_aTips[side], kGuideBoardLineWidth, line);
        continue;
      }
      const float dx = e.x - a.x;
      const float dy = e.y - a.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      // Two corners on the same spot give no direction, and the division below would be by zero.
      if (length <= 0.0f)
        continue;
      // Each line is moved back by half its thickness: from x 0 to 100 it runs from -2.5 to 97.5.
      // It fills the corner where it starts and stops short of the next, so between two flat sides
      // every corner is covered once, which matters for a see-through colour.
      const CVector2 back{dx / length * kGuideBoardLineWidth * 0.5f, dy / length * kGuideBoardLineWidth * 0.5f};
      DrawThickLine(scratch, CVector2{a.x - back.x, a.y - back.y}, CVector2{e.x - back.x, e.y - back.y},
                    kGuideBoardLineWidth, line);
    }
    if (b.m_bPole)
      DrawThickLine(scratch, b.m_aPole[0], b.m_aPole[1], kGuideBoardLineWidth, line);
  }
  // On a small box the margin can leave no room; a scale of 0 or less would lose or flip the text,
  // so it is skipped.
  if (TextImageLoaded(m_TextImage) && b.m_fTextWidth > 0.0f && b.m_fTextHeight > 0.0f)
  {
    // The smaller ratio fits the text both ways without distorting it: an image of 368 x 64 in a
    // room of 184 x 64 gets min(0.5, 1) = 0.5. Small text is enlarged by the same rule.
    const float scale = std::min(b.m_fTextWidth / static_cast<float>(m_TextImage.m_iWidth),
                                 b.m_fTextHeight / static_cast<float>(m_TextImage.m_iHeight));
    DrawImage(scratch, b.m_Centre, CDrawParams(DrawMode_Alpha, colour, &m_TextImage), CVector2{scale, scale},
              GetAngleRadians());
  }
  if (mode == 2 || mode == 3)
    return;
  if (m_bUsable)
    DrawUseFx(context, Position(*this));
}

bool CObject_Guide_Sign::EditHitTest(const CVector2& point) const
{
  const bool text = TextImageLoaded(m_TextImage);
  // A borderless sign draws no frame, so once it has a text image only the text can be clicked.
  // All other styles accept the icon or outline as well as the text.
  if (!(m_iStyle == GuideSignStyle_Borderless && text) && HitsIconOrOutline(*this, point))
    return true;
  return text && HitsImageRect(m_TextImage, Position(*this), point);
}

// The draw order fills the bits from 16 up and so outweighs the fixed low part: order 5 gives
// 327680 + 33023 = 360703.
int32_t CObject_Guide_Sign::GetLayerKey() const { return (m_iDrawOrder << 16) + 0x80FF; }

bool CObject_Guide_Sign::IsDisabled() const { return (m_uRuntimeFlags & kObjectFlagHidden) != 0; }

char* CObject_Guide_Sign::GetEditLabel(char (&buffer)[256]) const { return FormatEditLabel(buffer, m_sMessage.c_str()); }

void CObject_Guide_Sign::ShowSign()
{
  m_uRuntimeFlags &= ~kObjectFlagHidden;
  m_iDisabled = 0;
}

void CObject_Guide_Sign::HideSign()
{
  m_uRuntimeFlags |= kObjectFlagHidden;
  m_iDisabled = 1;
  // The hidden sign gives up the use focus, which would otherwise go on pointing at it.
  GetGameState().m_UseFocus.Clear(this);
}

// ---------------------------------------------------------------------------
// guide_sign_popup

void CObject_Guide_Sign_Popup::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropInt(s, "hidden", &m_iInitialHidden, 0);
  PropTextKey(s, "text", &m_sText, "sign_");
  // Unlike the sign, which passes no default, the popup names an art item for levels that leave
  // the key out.
  PropGfxItem(s, "sign_gfx", &m_Gfx, kGuidePopupDefaultArt);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  PropColor(s, "stroke_color", &m_uStrokeColor, 0);
  m_Gfx.m_bTransparentEdges = true;
}

void CObject_Guide_Sign_Popup::BeginContact(CObject* other, b2Contact*)
{
  if (m_iDisabled != 0 || (m_uRuntimeFlags & kObjectFlagHidden))
    return;
  // The ball is looked up afresh and is null without a level; the test of other keeps two nulls
  // from counting as a match.
  if (other && other == CurrentMainBall())
    GetGameState().m_UseFocus.Set(this, kGuidePopupPromptKind, kGuidePopupFadeTicks, kGuidePopupFadeTicks, UseSide_Never);
}

void CObject_Guide_Sign_Popup::EndContact(CObject*, b2Contact*) { GetGameState().m_UseFocus.Clear(this); }

CVector2 CObject_Guide_Sign_Popup::GetBubbleAnchor() const
{
  return CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY) - kGuidePopupLift};
}

void CObject_Guide_Sign_Popup::DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade)
{
  // A missing text is reported, but drawing goes on.
  if (m_sText.empty())
    ReportAssert("Vantro/Str", 258);
  DrawSignPopup(targets, view, GetBubbleAnchor(), fade, m_sText.c_str(), m_Text);
}

void CObject_Guide_Sign_Popup::ReleaseUsePrompt() { m_Text.Release(); }

bool CObject_Guide_Sign_Popup::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context) || context.m_iViewMode == 4)
    return false;
  if (GuideArtHasContent(m_Gfx))
    return ArtVisible(context, m_Gfx, Position(*this), static_cast<float>(m_HalfSize.x));
  // Draw has no such test of its own: without art it outlines the box in any view mode, so an
  // artless popup is kept out of play here.
  if (context.m_iViewMode == 0)
    return false;
  return CObject_Box::IsVisible(context);
}

void CObject_Guide_Sign_Popup::Draw(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  const CVector2 position = Position(*this);
  const bool art = GuideArtHasContent(m_Gfx);
  const float hw = static_cast<float>(m_HalfSize.x);
  const float hh = static_cast<float>(m_HalfSize.y);
  const CFloatRect box{position.x - hw, position.y - hh, position.x + hw, position.y + hh};
  if (art)
  {
    const CFloatRect area = GetGuideArtArea(m_Gfx, position, hw);
    const CGuideSway sway = GetGuideSway(GetGameState().m_iGameClock, m_iId);
    const CVector2 pivot{(area.left + area.right) * 0.5f, area.bottom};
    // The popup's own angle is added to the sway, whereas the sign's art takes the sway alone.
    DrawArtPivotBottom(*context.m_plScratchImages, m_Gfx.m_spImage->m_Image, pivot, area.right - area.left,
                       sway.m_fStretch, GetAngleRadians() + sway.m_fAngle, ArtTintParams(*this, context, m_uStrokeColor));
  }
  // Art usually replaces the outline; a selected popup shows both, so that its area can be seen
  // while it is edited.
  if (IsEditSelected() || !art)
    DrawRectOutline(context, GetEditDrawColor(context, 0), box, position, 18.0f, 4.0f);
}

bool CObject_Guide_Sign_Popup::EditHitTest(const CVector2& point) const
{
  if (m_Text.HasImage())
    return HitsImageRect(m_Text.m_Image, Position(*this), point);
  return HitsIconOrOutline(*this, point);
}

int32_t CObject_Guide_Sign_Popup::GetLayerKey() const { return (m_iDrawOrder << 16) + 0x80FF; }

bool CObject_Guide_Sign_Popup::IsDisabled() const { return (m_uRuntimeFlags & kObjectFlagHidden) != 0; }

void CObject_Guide_Sign_Popup::ShowPopup()
{
  m_uRuntimeFlags &= ~kObjectFlagHidden;
  m_iDisabled = 0;
}

void CObject_Guide_Sign_Popup::HidePopup()
{
  m_uRuntimeFlags |= kObjectFlagHidden;
  m_iDisabled = 1;
}

void DescribeGuideSign(CObjectDef& def)
{
  // The cast turns the sign's method into a handler of the base type, which is valid only when
  // called on a sign. The definition passed in must therefore be the sign's own.
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject_Guide_Sign::ShowSign), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject_Guide_Sign::HideSign), 0);
  for (const char* output : {"onpress", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}

void DescribeGuideSignPopup(CObjectDef& def)
{
  // The input names are the same as the sign's but lead to the popup's methods, so the two
  // describe functions cannot be swapped.
  def.AddInput("show", static_cast<ObjectPlainHandler>(&CObject_Guide_Sign_Popup::ShowPopup), 0);
  def.AddInput("hide", static_cast<ObjectPlainHandler>(&CObject_Guide_Sign_Popup::HidePopup), 0);
  for (const char* output : {"onpress", "onrelease"})
    def.m_lOutputs.push_back(MakeNameEntry(output));
}
