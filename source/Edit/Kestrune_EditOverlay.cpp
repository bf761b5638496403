/*
 * Draws what the editor lays over a level and collects every image in the target list passed in,
 * so whatever is drawn later covers what came before. RenderWorldOverlay draws the background,
 * axes and moving grid; Render adds the screen layer of frames, physics shapes, labels, toolbar,
 * timers and texts; RenderDialog draws the modal host separately. In each of them the camera's x
 * and y are an offset in screen pixels and its z is the zoom. GetImpulseLabelLayout is the single
 * source of label geometry, and the Format methods build texts without drawing them. Missing
 * configuration, input or device is tolerated by defaults.
 */
#include "Edit/Kestrune_Edit.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_CompositeFrame.h"
#include "Kestrune_Config.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Objects/Kestrune_ObjectLevelInfo.h"
#include "Objects/Kestrune_ObjectMapArea.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"
#include "Vantro/FontBase.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/Input.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/System.h"

namespace
{
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr Color32 kImpulseColour = 0xFFE98256u;
constexpr Color32 kInnerOutputArrowColour = 0xFF9D50C5u;
constexpr Color32 kInputColour = 0xFF4AC794u;
constexpr Color32 kAreaFrameColour = 0xFF6495EDu;
constexpr Color32 kRubberBandColour = 0xFFE98256u;
constexpr Color32 kAxesColour = 0x50000000u;
// Alpha sits in the top byte: 0x20 is 32 of 255, so the veil tints the picture by about an eighth.
constexpr Color32 kDragVeilColour = 0x20C0C0C0u;
constexpr Color32 kPhysicsColour = 0x80FFFFFFu;
constexpr Color32 kDisabledIconColour = 0x80FFFFFFu;
constexpr Color32 kDisabledTextColour = 0x80808080u;
constexpr Color32 kPressedHighlight = 0x60FFFFFFu;
constexpr Color32 kHoverHighlight = 0x20FFFFFFu;

constexpr uint32_t kViewFilterPhysics = 0x10000;
constexpr uint32_t kViewFilterSelection = 0x800000;
constexpr int32_t kRubberBandEntry = 1;
constexpr int32_t kViewMenuEntry = 19;
constexpr int32_t kDeleteImpulseButton = 48;
constexpr int32_t kMapAreaKind = 101;
constexpr uint32_t kButtonIconLoadFlags = 0x2000140;
// Ten seconds of play before the timers show.
constexpr int32_t kTimerMinTicks = 600;
// The axes are finite lines reaching this many world units to each side of the origin.
constexpr float kAxisReach = 100000.0f;
constexpr float kPi = 3.14159265358979f;
constexpr float kLabelLineWidth = 6.0f;
constexpr float kHoveredLabelLineWidth = 8.0f;
constexpr float kArrowSize = 10.0f;
constexpr float kFlattenTolerance = 0.5f;
constexpr int kCompactCurvePoints = 63;
constexpr int kCurvePoints = 127;
// The estimated bytes per pixel of a map area's pictures, by its size.
constexpr float kAreaImageScale = 2.4107144f;

// Null when no game object exists, and each caller then picks its own default: Render counts the
// HUD as enabled, FormatModeTexts asks the renderer.
const CKestruneConfig* Config() { return g_pKestrune ? &g_pKestrune->m_Config : nullptr; }

const CInputState* Device() { return g_pSystem ? &g_pSystem->m_aInputStates[0] : nullptr; }

// Tests a left and right pair of one modifier. Without a system there is no device and no key
// counts as held.
bool KeyHeld(uint8_t first, uint8_t second)
{
  const CInputState* device = Device();
  return device && (device->m_abKeys[first] || device->m_abKeys[second]);
}

CVector2 ToScreen(float x, float y, const CVector3& camera)
{
  // The camera offset is subtracted after scaling, so it is in pixels, not world units: x = 100 at
  // zoom 2 with camera.x = 50 lands on 150.
  return CVector2{x * camera.z - camera.x, y * camera.z - camera.y};
}

void DrawCentred(std::vector<CImageD3D*>& targets, CImageD3D& image, const CVector2& centre, DrawMode mode,
                 Color32 colour, float angle = 0.0f)
{
  // An image that was never created is skipped silently. Toolbar labels rely on this, because
  // Setup leaves them empty when there is no font or device.
  if (!image.IsCreated() || image.m_iWidth <= 0)
    return;
  DrawImage(targets, centre, CDrawParams(mode, colour, &image), CVector2{1.0f, 1.0f}, angle);
}

// Each colour channel brightened by an eighth, at most 255.
Color32 Brighten(Color32 colour)
{
  // Alpha is carried over untouched and each channel is capped alone, so no carry reaches its
  // neighbour: 0xFFE98256 becomes 0xFFFF9260, where 233 + 29 is cut to 255.
  Color32 out = colour & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8)
  {
    const uint32_t c = (colour >> shift) & 0xFF;
    out |= std::min<uint32_t>(255, c + c / 8) << shift;
  }
  return out;
}

// The curve from start to end whose inner controls lie a quarter of the
// distance out along the horizontal direction; its points, ends included.
int FlattenLabelCurve(const CVector2& start, const CVector2& end, float direction, CVector2* out, int maximum)
{
  const float dx = end.x - start.x, dy = end.y - start.y;
  // For (0,0) to (400,300) the distance is 500 and a quarter is 125. With direction 1 the controls
  // are (125,0) and (275,300), so the curve leaves and arrives horizontally.
  const float quarter = std::sqrt(dx * dx + dy * dy) * 0.25f;
  const CVector2 c1{start.x + direction * quarter, start.y};
  const CVector2 c2{end.x - direction * quarter, end.y};
  const CBezier curve = CBezier::FromPolygon(start, c1, c2, end);
  const float chord[4] = {start.x, start.y, end.x, end.y};
  out[0] = start;
  // Slot 0 already holds the start, so the inner points are written from index 1 and the end goes
  // right behind them. With 5 inner points the end is out[6] and 7 is returned.
  const int inner = FlattenBezier(curve, chord, 0.5f, 0.5f, out, 1, maximum - 1, kFlattenTolerance);
  out[1 + inner] = end;
  return inner + 2;
}

// The positions are centres, hence the half sizes. The comparisons are strict, so images that
// merely touch do not overlap.
bool Overlaps(const CVector2& a, const CImageD3D& imageA, const CVector2& b, const CImageD3D& imageB)
{
  const float ax = imageA.m_iWidth * 0.5f, ay = imageA.m_iHeight * 0.5f;
  const float bx = imageB.m_iWidth * 0.5f, by = imageB.m_iHeight * 0.5f;
  return a.x - ax < b.x + bx && b.x - bx < a.x + ax && a.y - ay < b.y + by && b.y - by < a.y + ay;
}

// "%i:%.2i": minutes and seconds of the ticks.
void FormatTicks(char (&text)[32], int32_t ticks)
{
  // 60 ticks make a second: 4530 ticks are 75 seconds, shown as "1:15". Minutes do not roll over
  // into hours, so 216000 ticks read "60:00".
  const int32_t seconds = ticks / 60;
  std::snprintf(text, sizeof(text), "%i:%.2i", seconds / 60, seconds % 60);
}
} // namespace

// Measures the bound render target if there is one, else the display, so that edge-aligned drawing
// also fits when rendering into an image.
void GetEditTargetSize(float& width, float& height)
{
  if (const CImageD3D* target = GetCurrentRenderTarget())
  {
    width = static_cast<float>(target->m_iWidth);
    height = static_cast<float>(target->m_iHeight);
    return;
  }
  width = static_cast<float>(g_GameServices.m_iDisplayWidth);
  height = static_cast<float>(g_GameServices.m_iDisplayHeight);
}

// The text must already be terminated, since its length is measured first. "PHYSICS" followed by
// "SELECTION" gives "PHYSICS, SELECTION", and a null word changes nothing.
void AppendListItem(char (&text)[256], const char* word)
{
  if (!word)
    return;
  size_t length = std::strlen(text);
  auto append = [&](const char* piece)
  {
    // Stops at 255 characters to keep room for the terminator; a word that does not fit is cut
    // off.
    for (; *piece && length < sizeof(text) - 1; ++piece)
      text[length++] = *piece;
    text[length] = '\0';
  };
  if (length != 0)
    append(", ");
  append(word);
}

void CEdit::CEditButton::Setup(const char* iconPath, const char* label, int32_t kind, CFontBase* font,
                               const char* shortcut)
{
  // An empty path leaves the icon as it is, and CToolbarEntry::Draw then shows nothing at all for
  // an entry using this button.
  if (iconPath && iconPath[0])
    LoadEditImage(m_Icon, iconPath, kButtonIconLoadFlags);
  m_iKind = kind;
  // Without a device (batch runs, tests) there is nothing to render text into.
  if (!font || !g_Renderer.m_spDevice)
    return;
  // Declared before the scratch list and held to the end of the function, so it also covers the
  // release of the scratch images.
  RenderLock lock;
  std::vector<CImageD3D*> scratch;
  if (label && label[0])
    font->RenderOutlinedTextToImage(scratch, label, static_cast<int>(std::strlen(label)), m_Label, 0, 0, 0, 0, nullptr);
  if (shortcut && shortcut[0])
    font->RenderOutlinedTextToImage(scratch, shortcut, static_cast<int>(std::strlen(shortcut)), m_Shortcut, 0, 0, 0, 0,
                                    nullptr);
  ReleaseScratchImages(scratch);
}

// Draws in layers: icon, check mark, highlight, then shortcut and label. The colour carries the
// toolbar's fade and affects only the texts and the shortcut's background; the icon does not fade.
void CEdit::CToolbarEntry::Draw(std::vector<CImageD3D*>& targets, uint32_t colour, CImageD3D* checkOn,
                                CImageD3D* checkOff, CImageD3D* shortcutBackground, bool hovered) const
{
  if (!m_pButton || !m_pButton->m_Icon.IsCreated())
    return;
  CEditButton& button = *m_pButton;
  const CVector2 at{static_cast<float>(m_iX), static_cast<float>(m_iY)};
  // The angle is stored as an integer in millionths: 1570796 becomes about 1.5708.
  const float angle = static_cast<float>(m_iAngle) * 0.000001f;
  DrawCentred(targets, button.m_Icon, at, DrawMode_Alpha, m_bDisabled ? kDisabledIconColour : kWhite, angle);

  // Values other than 0 and 1 mean that the entry has no check mark.
  CImageD3D* check = m_iChecked == 0 ? checkOff : m_iChecked == 1 ? checkOn : nullptr;
  if (check)
    DrawCentred(targets, *check, CVector2{at.x, at.y + 16.0f}, DrawMode_Alpha, kWhite);

  // The highlight is the icon drawn a second time additively, so it brightens the icon's own
  // shape. Pressed wins over hovered, and a disabled entry gets neither.
  if (m_bPressed && !m_bDisabled)
    DrawCentred(targets, button.m_Icon, at, DrawMode_Add, kPressedHighlight, angle);
  else if (hovered && !m_bDisabled)
    DrawCentred(targets, button.m_Icon, at, DrawMode_Add, kHoverHighlight, angle);

  // Once the toolbar has faded out, the texts need no drawing and the method ends here.
  if ((colour >> 24) == 0)
    return;
  const Color32 textColour = m_bDisabled ? kDisabledTextColour : colour;
  const CInputState* device = Device();
  // A pressed entry shows its shortcut only while the left button is still down; an entry that
  // merely stays pressed hides it.
  const bool leftHeld = device && (device->m_uHeld & BUTTON_MOUSE_LEFT);
  if (hovered && (!m_bPressed || leftHeld) && button.m_Shortcut.IsCreated())
  {
    const float backWidth =
      shortcutBackground && shortcutBackground->IsCreated() ? static_cast<float>(shortcutBackground->m_iWidth) : 0.0f;
    const float textWidth = static_cast<float>(button.m_Shortcut.m_iWidth);
    // Centres background, one pixel of gap and text as a single block. With widths 20 and 39 the
    // block is 60 wide: it starts 30 left of the entry, the background is centred at -20 and the
    // text at +10.5.
    const float left = at.x - (backWidth + 1.0f + textWidth) * 0.5f;
    if (backWidth > 0.0f)
      DrawCentred(targets, *shortcutBackground, CVector2{left + backWidth * 0.5f, at.y - 42.0f}, DrawMode_PreMulAlpha,
                  textColour);
    DrawCentred(targets, button.m_Shortcut, CVector2{left + backWidth + 1.0f + textWidth * 0.5f, at.y - 43.0f},
                DrawMode_PreMulAlpha, textColour);
  }
  DrawCentred(targets, button.m_Label, CVector2{at.x, at.y + 43.0f}, DrawMode_PreMulAlpha, colour);
}

// Lays a label pair out from its two end points and text sizes. The factor s mirrors everything
// when the target lies to the left, so the same formulas serve both directions.
CEdit::CImpulseLabelLayout CEdit::GetImpulseLabelLayout(const CImpulseLabel& label)
{
  const float s = label.m_bTargetLeft ? -1.0f : 1.0f;
  const float w1 = static_cast<float>(label.m_OutputLabel.m_iWidth);
  const float h1 = static_cast<float>(label.m_OutputLabel.m_iHeight);
  const float w2 = static_cast<float>(label.m_InputLabel.m_iWidth);
  const float h2 = static_cast<float>(label.m_InputLabel.m_iHeight);
  const float ox = label.m_fOutputX, oy = label.m_fOutputY;
  const float ix = label.m_fInputX, iy = label.m_fInputY;
  CImpulseLabelLayout layout;
  // With the output at x = 100, a text 80 by 20 and the target on the right, the text is centred
  // at 140, the line end is 190 and the arrow is 188.
  layout.m_OutputLabel = CVector2{ox + s * w1 * 0.5f, oy};
  layout.m_OutputLineEnd = CVector2{ox + s * (w1 + h1 * 0.5f), oy};
  layout.m_OutputArrow = CVector2{ox + s * (w1 + h1 * 0.5f - 2.0f), oy};
  // The input side is built backwards from its point. At x = 500 with a text 60 by 20, the text is
  // centred at 460, which leaves 10 pixels before the point, and the arrow is at 432.
  layout.m_InputLabel = CVector2{ix - s * (w2 + h2) * 0.5f, iy};
  layout.m_InputArrow = CVector2{ix - s * (w2 + h2 * 0.5f - 2.0f), iy};
  layout.m_fArrowAngle = label.m_bTargetLeft ? 3.0f * kPi * 0.5f : kPi * 0.5f;
  return layout;
}

// The ends the connecting line joins, and the label centres beyond them.
void CEdit::CImpulseLabel::GetLayout(CVector2& outputEnd, CVector2& inputEnd, CVector2& outputOuter,
                                     CVector2& inputOuter) const
{
  // The ends returned are the arrow positions, the same two points that RenderImpulseLabels joins
  // with its curve, and not m_OutputLineEnd.
  const CImpulseLabelLayout layout = GetImpulseLabelLayout(*this);
  outputEnd = layout.m_OutputArrow;
  inputEnd = layout.m_InputArrow;
  outputOuter = layout.m_OutputLabel;
  inputOuter = layout.m_InputLabel;
}

void CEdit::RenderWorldOverlay(std::vector<CImageD3D*>& targets, const CVector3& camera)
{
  if (GetFrameHostState().m_bWorldHidden)
    return;
  DrawBackground(targets, camera);
  const CObject_LevelInfo* info = m_pLevel ? AsLevelInfo(m_pLevel->m_pLevelInfo) : nullptr;
  if (info && info->IsFxLevel() && m_iViewMode == 2)
  {
    // Two long lines through the world origin, drawn only for an FX level in view mode 2.
    const CDrawParams axes(DrawMode_Alpha, kAxesColour);
    DrawThickLine(targets, ToScreen(0.0f, -kAxisReach, camera), ToScreen(0.0f, kAxisReach, camera), 1.0f, axes);
    DrawThickLine(targets, ToScreen(-kAxisReach, 0.0f, camera), ToScreen(kAxisReach, 0.0f, camera), 1.0f, axes);
  }
  if (m_bMoving)
  {
    // True above a zoom of 0.5, where 8 world units cover more than 4 pixels. Further out the grid
    // is drawn without the veil.
    if (camera.z * 8.0f > 4.0f)
    {
      float width = 0.0f, height = 0.0f;
      GetEditTargetSize(width, height);
      FillRect(targets, CRectF{0.0f, 0.0f, width, height}, CDrawParams(DrawMode_Alpha, kDragVeilColour));
    }
    // Drawn after the veil so that the veil does not dim it.
    DrawGrid(targets, camera);
  }
}

// Culling is left to Draw, which forwards to whichever level the view belongs to.
bool CEdit::IsVisible(const CSceneView&) { return true; }

// The drawable sits in every set-up level's scene: the view's own level draws.
void CEdit::Draw(const CSceneView& view)
{
  if (view.m_pLevel)
    view.m_pLevel->DrawEditorGeometry(view);
}

// Render skips the modal host among the children, so the dialog appears only through this call. It
// has to come after Render for the dialog to lie on top.
void CEdit::RenderDialog(std::vector<CImageD3D*>& targets)
{
  if (m_pModalHost && !m_pModalHost->IsHidden())
    m_pModalHost->Render(targets);
}

// Builds the screen layer back to front; moving a step changes what covers what. The area frame
// and physics shapes come before the HUD test, so they also show during play with the HUD switched
// off.
void CEdit::Render(std::vector<CImageD3D*>& targets, const CVector3& camera)
{
  CLevel* level = m_pLevel;
  if (!level)
    return;
  const CKestruneConfig* config = Config();
  float width = 0.0f, height = 0.0f;
  GetEditTargetSize(width, height);

  // 1. The frame of the level's world-map area.
  const bool loadingInfo = config && config->m_bDebugShowLoadingInfo;
  if (m_iViewMode != 0 && !loadingInfo && level->m_pMapArea)
  {
    // The rectangle is shifted by the level's map offset before the camera is applied, because
    // both are in world units.
    const CIntRect rect = GetMapAreaLevelRect(*level->m_pMapArea);
    const CIntPair offset = GetLevelMapOffset(level);
    const CVector2 a = ToScreen(static_cast<float>(rect.left + offset.x), static_cast<float>(rect.top + offset.y), camera);
    const CVector2 b =
      ToScreen(static_cast<float>(rect.right + offset.x), static_cast<float>(rect.bottom + offset.y), camera);
    DrawRectOutline(targets, CRectF{a.x, a.y, b.x, b.y}, 2.0f, CDrawParams(DrawMode_Alpha, kAreaFrameColour));
  }

  // 2. Physics bodies and joints.
  if ((m_uViewFilter & kViewFilterPhysics) && level->m_pWorld)
  {
    // Body and joint drawing get the raw camera offset and the zoom separately instead of points
    // converted by ToScreen.
    const CVector2 offset{camera.x, camera.y};
    for (const b2Body* body = level->m_pWorld->GetBodyList(); body; body = body->GetNext())
      DrawBodyDebug(targets, body, kPhysicsColour, offset, camera.z);
    for (b2Joint* joint = level->m_pWorld->GetJointList(); joint; joint = joint->GetNext())
      DrawJointDebug(targets, joint, offset, camera.z);
  }

  // 3.
  const bool hud = !config || config->m_bVideoHudEnabled;
  // Everything below, including a requested refresh of the selection image, is skipped while the
  // game runs with the HUD off. While paused it is drawn regardless of that setting.
  if (!g_GameServices.m_bPaused && !hud)
    return;

  RenderLevelStats(targets);
  if (m_bMoving)
    DrawGrid(targets, camera);
  level->m_Impulses.DrawTrail(targets, camera.x, camera.y, camera.z, g_GameServices.m_iFrameNumber, m_iViewMode != 0);
  // Must stay ahead of both toolbar passes, which draw the entries at their current positions.
  PlaceToolbar();

  // 8. Labels, unless a modifier is held or a dialog is open.
  const bool modifier = KeyHeld(KEY_LSHIFT, KEY_RSHIFT) || KeyHeld(KEY_LCONTROL, KEY_RCONTROL) ||
                        KeyHeld(kKeyPlainShift, kKeyPlainControl);
  const bool dialog = GetModal() || (m_pModalHost && !m_pModalHost->m_lChildren.empty());
  // The hidden labels are only left undrawn here; the list itself is not changed.
  if (!modifier && !dialog)
    RenderImpulseLabels(targets);

  // 9. The toolbar: handles below the UI tree, every other entry above it.
  const int32_t value = std::max(0, m_ToolbarFade.GetValue(g_GameServices.m_iFrameNumber));
  // The fade value has eight fractional bits: 32768 gives 128. Negative values become 0 and large
  // ones stop at 255.
  const uint32_t a = std::min<uint32_t>(255, static_cast<uint32_t>(value) >> 8);
  // Copies the alpha into all four bytes, 128 giving 0x80808080, which is white in premultiplied
  // form, as the texts' draw mode needs.
  const Color32 fade = a * 0x01010101u;
  for (const CToolbarEntry& entry : m_lToolbar)
  {
    if (entry.m_iPlacement == 0)
      entry.Draw(targets, fade, &m_CheckOnImage, &m_CheckOffImage, &m_KeyboardShortcutImage, &entry == m_pHoveredEntry);
  }
  // The save-changes box is drawn last of the frame (RenderDialog).
  for (const std::shared_ptr<CUIControl>& child : m_lChildren)
    if (child && !child->IsHidden() && child.get() != m_pModalHost.get())
      child->Render(targets);
  for (const CToolbarEntry& entry : m_lToolbar)
  {
    if (entry.m_iPlacement != 0)
      entry.Draw(targets, fade, &m_CheckOnImage, &m_CheckOffImage, &m_KeyboardShortcutImage, &entry == m_pHoveredEntry);
  }

  // 10. Rubber band.
  if (m_pActiveEntry && m_pActiveEntry->m_iIndex == kRubberBandEntry &&
      (m_iSecondX != m_iPressX || m_iSecondY != m_iPressY))
  {
    // A drag may go up or left, so the corners are sorted: from (300,200) to (120,260) gives left
    // 120, right 300, top 200 and bottom 260.
    const float left = static_cast<float>(std::min(m_iPressX, m_iSecondX));
    const float right = static_cast<float>(std::max(m_iPressX, m_iSecondX));
    const float top = static_cast<float>(std::min(m_iPressY, m_iSecondY));
    const float bottom = static_cast<float>(std::max(m_iPressY, m_iSecondY));
    DrawRectOutline(targets, CRectF{left, top, right, bottom}, 3.0f, CDrawParams(DrawMode_Alpha, kRubberBandColour));
  }

  // 11. Play timers.
  bool viewMenuPressed = false;
  for (const CToolbarEntry& entry : m_lToolbar)
    viewMenuPressed = viewMenuPressed || (entry.m_iIndex == kViewMenuEntry && entry.m_bPressed);
  // The timers show only while paused, and not while the view menu entry is pressed.
  if (g_GameServices.m_bPaused && !viewMenuPressed && m_pUIFont)
  {
    CGameState& game = GetGameState();
    const int32_t total = game.m_SaveState.GetPlayTime();
    if (total > kTimerMinTicks)
    {
      // Time spent in this level is the distance from the tick stored at entry, while the total
      // comes from the save state.
      const int32_t inLevel = game.m_iTickCounter - level->m_iEntryTick;
      const float lineHeight = static_cast<float>(m_pUIFont->m_iLineHeight);
      char text[32];
      FormatTicks(text, inLevel);
      m_pUIFont->DrawLines(targets, text, CVector2{width - 53.0f, height - lineHeight - 104.0f}, kWhite);
      // When both times agree one line is enough. Otherwise the total stands one line higher: at
      // height 720 and line height 20 the tops are 596 and 576.
      if (total != inLevel)
      {
        FormatTicks(text, total);
        m_pUIFont->DrawLines(targets, text, CVector2{width - 53.0f, height - 2.0f * lineHeight - 104.0f}, kWhite);
      }
    }
  }

  // 12. Mode texts.
  char modes[256];
  FormatModeTexts(modes);
  if (modes[0] && m_pUIFont)
    m_pUIFont->DrawText(targets, modes, CVector2{10.0f, 10.0f}, kWhite, 0.0f, 1.0f);

  // A running game level needs no pick: pausing draws it, so a frame of
  // play never waits for its read-back.
  const CObject_LevelInfo* info = m_pLevel ? AsLevelInfo(m_pLevel->m_pLevelInfo) : nullptr;
  // When neither condition holds the request flag is left set, so the refresh is postponed, not
  // dropped.
  if (m_bPickRefresh && (g_GameServices.m_bPaused || (info && info->IsFxLevel())))
    RenderSelectionImage();
}

void CEdit::FormatModeTexts(char (&text)[256]) const
{
  // Must be terminated before the first AppendListItem, which measures the existing text.
  text[0] = '\0';
  const CKestruneConfig* config = Config();
  const bool defer = config ? config->m_bDeferTextureCompression : g_Renderer.m_bDeferTextureCompression;
  if (defer)
    AppendListItem(text, "Defer Texture Compression");
  if (m_uViewFilter & kViewFilterPhysics)
    AppendListItem(text, "PHYSICS");
  if (m_uViewFilter & kViewFilterSelection)
    AppendListItem(text, "SELECTION");
}

// Fills the text only for a map level; otherwise it returns false and leaves the text untouched.
bool CEdit::FormatLevelStats(std::string& text) const
{
  const CLevel* level = m_pLevel;
  const CObject_LevelInfo* info = level ? AsLevelInfo(level->m_pLevelInfo) : nullptr;
  if (!info || !info->IsMapLevel())
    return false;
  // Indexed by area style. Style 0 is counted but not printed, and an area with a style outside 0
  // to 5 is left out of the counts yet still adds to the size estimate.
  std::array<int32_t, 6> styles{};
  int64_t kib = 0;
  for (const std::shared_ptr<CObject>& object : level->m_lObjects)
  {
    // The kind is compared first, so the dynamic cast runs only for likely candidates.
    const auto* area = object && object->m_iKind == kMapAreaKind ? dynamic_cast<const CObject_Map_Area*>(object.get())
                                                                 : nullptr;
    if (!area)
      continue;
    if (area->m_iStyle >= 0 && area->m_iStyle < static_cast<int32_t>(styles.size()))
      ++styles[static_cast<size_t>(area->m_iStyle)];
    // The scale applies to each side, and the sum below takes 3 bytes per pixel. An area of 1000
    // by 800 becomes 2411 by 1929, or 13625 KiB. The 64-bit type keeps the product from
    // overflowing.
    const int64_t w = std::lround(static_cast<float>(area->m_Size.x) * kAreaImageScale);
    const int64_t h = std::lround(static_cast<float>(area->m_Size.y) * kAreaImageScale);
    kib += w * h * 3 / 1024;
  }
  CSaveState& save = GetGameState().m_SaveState;
  // Has to run before the m_iTotal values are read for the text below.
  save.CountMapProgress();
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer),
                "Adventure: %i\nExploation: %i\nAction: %i\nTransition: %i\nSecret: %i\n\nEstm. gfx: %i MiB\n\n"
                "Wickerlings: %i\nBeacons: %i\nChests: %i\nMailboxes: %i\nScarabs: %i",
                styles[1], styles[2], styles[3], styles[4], styles[5], static_cast<int32_t>(kib / 1024),
                save.m_aPairs[ProgressPair_Collectibles].m_iTotal, save.m_aPairs[ProgressPair_Beacons].m_iTotal,
                save.m_aPairs[ProgressPair_Chests].m_iTotal, save.m_aPairs[ProgressPair_Mailboxes].m_iTotal,
                save.m_aPairs[ProgressPair_Objectives].m_iTotal);
  text = buffer;
  return true;
}

void CEdit::RenderLevelStats(std::vector<CImageD3D*>& targets)
{
  std::string text;
  if (!FormatLevelStats(text) || !m_pUIFont)
    return;
  // The scratch image belongs with the target list because the draw below refers to it, so it must
  // not be a local image.
  CImageD3D& image = AddScratchImage(targets);
  m_pUIFont->RenderOutlinedTextToImage(targets, text.c_str(), static_cast<int>(text.size()), image, 0, 0, 0, 0, nullptr);
  if (!image.IsCreated() || image.m_iWidth <= 0)
    return;
  float width = 0.0f, height = 0.0f;
  GetEditTargetSize(width, height);
  const float w = static_cast<float>(image.m_iWidth), h = static_cast<float>(image.m_iHeight);
  // Aligned to the right edge with a margin of 10 pixels, whatever the text's width.
  const float left = width - w - 10.0f;
  DrawImageRect(targets, CRectF{left, 10.0f, left + w, 10.0f + h}, CRectF{0.0f, 0.0f, w, h},
                CDrawParams(DrawMode_PreMulAlpha, kWhite, &image));
}

void CEdit::RenderImpulseLabels(std::vector<CImageD3D*>& targets)
{
  CImageD3D& deleteIcon = m_Buttons[kDeleteImpulseButton].m_Icon;
  CVector2 points[kCurvePoints];
  for (CImpulseLabel& label : m_lImpulseLabels)
  {
    // A connection is inner only when both of its objects exist and belong to the edited level. It
    // gets its own colours, and anything else uses the impulse colour.
    const bool inner = label.m_pSource && label.m_pTarget && label.m_pSource->m_pLevel == m_pLevel &&
                       label.m_pTarget->m_pLevel == m_pLevel;
    const Color32 lineColour = inner ? kInputColour : kImpulseColour;
    const Color32 outputArrowColour = inner ? kInnerOutputArrowColour : kImpulseColour;
    const CImpulseLabelLayout layout = GetImpulseLabelLayout(label);
    const float direction = label.m_bTargetLeft ? -1.0f : 1.0f;
    const CVector2 output{label.m_fOutputX, label.m_fOutputY};
    const CVector2 input{label.m_fInputX, label.m_fInputY};
    const bool hovered = &label == m_pHoveredLabel;

    // When the two texts would cover each other, only a short curve between the bare end points
    // and two arrows are drawn, without texts, hover effect or delete icon.
    if (Overlaps(layout.m_OutputLabel, label.m_OutputLabel, layout.m_InputLabel, label.m_InputLabel))
    {
      const int count = FlattenLabelCurve(output, input, direction, points, kCompactCurvePoints);
      DrawPolylineTextured(targets, points, count, kLabelLineWidth, CDrawParams(DrawMode_Alpha, lineColour, &m_LineImage));
      DrawArrowHead(targets, output, kArrowSize, layout.m_fArrowAngle, CDrawParams(DrawMode_Alpha, outputArrowColour));
      DrawArrowHead(targets, input, kArrowSize, layout.m_fArrowAngle, CDrawParams(DrawMode_Alpha, kInputColour));
      continue;
    }

    const int count = FlattenLabelCurve(layout.m_OutputArrow, layout.m_InputArrow, direction, points, kCurvePoints);
    DrawPolylineTextured(targets, points, count, hovered ? kHoveredLabelLineWidth : kLabelLineWidth,
                         CDrawParams(DrawMode_Alpha, hovered ? Brighten(lineColour) : lineColour, &m_LineImage));
    // A hovered label is drawn normally and then once more additively, which brightens its texts,
    // arrows and icon. The line is not repeated: it is already wider and brighter.
    const int passes = hovered ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass)
    {
      const bool glow = pass == 1;
      const DrawMode imageMode = glow ? DrawMode_Add : DrawMode_PreMulAlpha;
      const Color32 imageColour = glow ? kHoverHighlight : kWhite;
      // In the glow pass the arrow keeps its hue but gets the alpha of kHoverHighlight: 0xFF4AC794
      // becomes 0x204AC794.
      auto arrow = [&](Color32 colour) { return glow ? (colour & 0x00FFFFFFu) | 0x20000000u : colour; };
      const DrawMode arrowMode = glow ? DrawMode_Add : DrawMode_Alpha;
      DrawCentred(targets, label.m_OutputLabel, layout.m_OutputLabel, imageMode, imageColour);
      DrawArrowHead(targets, layout.m_OutputArrow, kArrowSize, layout.m_fArrowAngle,
                    CDrawParams(arrowMode, arrow(outputArrowColour)));
      DrawCentred(targets, label.m_InputLabel, layout.m_InputLabel, imageMode, imageColour);
      DrawArrowHead(targets, layout.m_InputArrow, kArrowSize, layout.m_fArrowAngle,
                    CDrawParams(arrowMode, arrow(kInputColour)));
      // An impulse index of -1 means there is no delete icon for this label.
      if (label.m_iImpulseIndex != -1)
        DrawCentred(targets, deleteIcon, CVector2{label.m_fMiddleX, label.m_fMiddleY}, glow ? DrawMode_Add : DrawMode_Alpha,
                    imageColour);
    }
  }
}
