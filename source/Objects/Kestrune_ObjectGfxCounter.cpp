/*
 * Draws two kinds of art box: a height-map picture that shows in the editor, and a number that
 * rolls as its counter changes. The number works from Draw: UpdateRoll aims the 16.16 roll at the
 * clamped counter value, GetDisplayedFixed reads it at the tick, and RenderLines redraws the text
 * image when the nearest whole number changes. RollOffset then slides a window over that image's
 * three lines. Reset has to resolve the counter first; until it does, the number aims at 0.
 */
#include "Objects/Kestrune_ObjectGfxCounter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Image_Tiled.h"
#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectGfx.h"
#include "Objects/Kestrune_ObjectLogic.h"
#include "Vantro/FontBase.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
// A counter beyond this shows its value clamped: 16.16 holds no more.
constexpr int32_t kCounterShownLimit = 32767;

std::string AfterLastSlash(const std::string& name)
{
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

int32_t RoundHalfAwayD(double value) { return static_cast<int32_t>(std::lround(value)); }

bool EditorBoxMode(const CDrawContext& context) { return context.m_iViewMode == 2 || context.m_iViewMode == 3; }
} // namespace

// ---------------------------------------------------------------------------
// gfx_heightmap

bool CObject_Gfx_HeightMap::IsImageLoaded() const { return m_Gfx.m_spImage && !m_Gfx.m_spImage->m_Image.m_lTiles.empty(); }

void CObject_Gfx_HeightMap::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  if (CPropertyEntry* row = PropFloat(s, "height", &m_fHeight, 0.0f))
  {
    row->m_fRangeMin = 0.0f;
    row->m_fRangeMax = 1.0f;
  }
  // The clamp alone would let NaN through, so a value that is not finite is replaced by 0 instead.
  m_fHeight = std::isfinite(m_fHeight) ? std::clamp(m_fHeight, 0.0f, 1.0f) : 0.0f;
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
}

// Draw order in the high bits, sub order below. Order 5 with sub order 1 gives 0x58081; sub order
// 0 takes 0x580FF, the same key as sub order 127, so 0 does not sort below 1.
int32_t CObject_Gfx_HeightMap::GetLayerKey() const
{
  const int32_t sub = m_Gfx.m_iSubDrawOrder;
  if (sub == 0)
    return m_iDrawOrder << 16 | 0x80FF;
  return (m_iDrawOrder << 16 | (sub & 0xFF)) + 0x8080;
}

char* CObject_Gfx_HeightMap::GetEditLabel(char (&buffer)[256]) const
{
  return FormatEditLabel(buffer, m_Gfx.m_sImage.empty() ? nullptr : AfterLastSlash(m_Gfx.m_sImage).c_str());
}

void CObject_Gfx_HeightMap::Draw(const CDrawContext& context)
{
  // The game never shows height maps; they only shape extruded art.
  if (!g_GameServices.m_bEditorEnabled || !context.m_plScratchImages)
    return;
  const bool loaded = IsImageLoaded();
  const int32_t mode = context.m_iViewMode;
  if (mode == 2 || mode == 3 || mode == 5 || IsEditSelected())
  {
    CObject_Box::Draw(context);
    if (!loaded)
      return;
    const float x = static_cast<float>(m_iX), y = static_cast<float>(m_iY);
    const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
    CImage_Tiled& image = m_Gfx.m_spImage->m_Image;
    const CStripRect source{0.0f, 0.0f, static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
    // Unturned: the editor's picture of the height field only.
    image.Draw(*context.m_plScratchImages, CStripRect{x - hx, y - hy, x + hx, y + hy}, source,
               CDrawParams(DrawMode_Alpha, GetEditDrawColor(context, 0)));
    return;
  }
  if (!loaded)
    CObject_Box::Draw(context);
}

// ---------------------------------------------------------------------------
// gfx_counter

void CObject_Gfx_Counter::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  CopyOldKey(s, "debug_name", "script_name");
  PropString(s, "script_name", &m_sScriptName, "");
  PropObjectRef(s, "logic_counter", &m_iCounterId, -1);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  HoldChoiceTo(s, &m_iDrawOrder, 0, 32, GetDef().m_iDrawLayer);
}

// Looks the counter up afresh each time, clearing the old pointer first because it is not owned
// and may name an object that is gone. A failed lookup leaves null, which GetTargetValue turns
// into 0.
void CObject_Gfx_Counter::Reset()
{
  CObject_Box::Reset();
  m_pCounter = nullptr;
  if (m_iCounterId <= 0 || !m_pLevel)
  {
    if (!m_bReportedMissing)
    {
      m_bReportedMissing = true;
      CKestrune::ShowError("'%s': counter #%i names no logic_counter; it shows 0",
                           m_pLevel ? m_pLevel->m_sName.c_str() : "", m_iId);
    }
    return;
  }
  CObject* found = m_pLevel->FindById(m_iCounterId, true);
  // Only a logic counter has a value to show.
  m_pCounter = found && found->m_iKind == kObjectKindLogicCounter ? dynamic_cast<CObject_Logic_Counter*>(found) : nullptr;
  if (!m_pCounter && !m_bReportedMissing)
  {
    m_bReportedMissing = true;
    CKestrune::ShowError("'%s': counter #%i names no logic_counter (#%i); it shows 0", m_pLevel->m_sName.c_str(), m_iId,
                         m_iCounterId);
  }
}

int32_t CObject_Gfx_Counter::GetTargetValue() const
{
  if (!m_pCounter)
    return 0;
  // Keeps the product in UpdateRoll within 32 bits: 32767 * 65536 is 2147418112, while 32768 *
  // 65536 would overflow.
  return std::clamp(m_pCounter->m_iValue, -kCounterShownLimit, kCounterShownLimit);
}

// Compares the new target with where the roll is heading, not with what is shown now. From 5 to 7
// it rolls over kCounterRollTicks; from 5 to 8 the difference is above 2, so start and target are
// both set and the number jumps.
void CObject_Gfx_Counter::UpdateRoll(int32_t tick)
{
  const int32_t target = GetTargetValue();
  const double end = static_cast<double>(m_Roll.m_iTargetValue) / 65536.0;
  const int32_t fixed = target * 65536;
  if (std::fabs(end - target) > 2.0)
  {
    m_Roll.m_iEndTick = -1;
    m_Roll.m_iDuration = 0;
    m_Roll.m_iStartValue = fixed;
    m_Roll.m_iTargetValue = fixed;
  }
  else
    m_Roll.Restart(tick, fixed, kCounterRollTicks);
}

int32_t CObject_Gfx_Counter::GetDisplayedFixed(int32_t tick) const { return m_Roll.GetValue(tick); }

float CObject_Gfx_Counter::RollOffset(float g, float r)
{
  if (r >= 0.0f)
    return g * (1.0f - 2.0f * r / 3.0f) * r * r;
  const float k = r + 1.0f;
  return g * ((1.0f - 2.0f * k / 3.0f) * k * k - 1.0f / 3.0f);
}

void CObject_Gfx_Counter::RenderLines(int32_t value)
{
  CFontBase* font = g_GameServices.m_pFrontEndFont;
  // Leaves m_iShownValue as it was, so the next Draw tries again once a font is there.
  if (!font || font->m_iLineHeight <= 0)
    return;
  char text[64];
  // The smaller number is on top, so the window moves down the image as the value grows.
  snprintf(text, sizeof(text), "%i\n%i\n%i", value - 1, value, value + 1);
  const int32_t line = font->m_iLineHeight;
  m_TextImage.Create(kCounterImageWidth, 3 * line, ImageFormat_8Bit, ImageFlag_PowerOfTwo | ImageFlag_TransparentBorder);
  m_TextImage.SetName("counter");
  m_TextImage.Clear(0);
  int count = 0;
  font->DrawWrapped(text, CVector2{kCounterImageWidth * 0.5f, 0.0f}, m_TextImage, 0xFFFFFFFFu, 0, 0, &count, 0,
                    static_cast<float>(line), 1);
  m_TextImage.Upload();
  m_iShownValue = value;
}

void CObject_Gfx_Counter::Draw(const CDrawContext& context)
{
  if (g_GameServices.m_bEditorEnabled && (!m_pCounter || EditorBoxMode(context) || IsEditSelected()))
    CObject_Box::Draw(context);
  if (!context.m_plScratchImages)
    return;
  const int32_t tick = GetGameState().m_iTickCounter;
  UpdateRoll(tick);
  const double x = static_cast<double>(GetDisplayedFixed(tick)) / 65536.0;
  const int32_t f = RoundHalfAwayD(x);
  // m_iShownValue starts at INT32_MIN, which no clamped counter value rounds to, so the first Draw
  // renders the lines.
  if (f != m_iShownValue)
    RenderLines(f);
  if (!m_TextImage.IsCreated() || m_TextImage.m_iTextureWidth <= 0 || m_TextImage.m_iTextureHeight <= 0)
    return;
  const float g = static_cast<float>(m_TextImage.m_iHeight);
  const float o = RollOffset(g, static_cast<float>(x - f));
  const float tw = static_cast<float>(m_TextImage.m_iTextureWidth), th = static_cast<float>(m_TextImage.m_iTextureHeight);
  const float px = static_cast<float>(m_iX), py = static_cast<float>(m_iY);
  const float hx = static_cast<float>(m_HalfSize.x), hy = static_cast<float>(m_HalfSize.y);
  CVertexBatch batch(*context.m_plScratchImages, AllocVertices(4 * static_cast<int>(sizeof(CVertex_VT)), VertexFormat_VT), 4);
  if (!batch.m_pCursor)
    return;
  // The window is the middle half of the image, one and a half lines, moved by the offset: with
  // 32-pixel lines it runs from 24 to 72 at rest. Dividing by the texture size, not the image
  // size, allows for the power-of-two padding.
  batch.AddRotatedRectQuad_VT(CRectF{px - hx, py - hy, px + hx, py + hy},
                              CRectF{0.0f, (g / 4.0f + o) / th, static_cast<float>(m_TextImage.m_iWidth) / tw,
                                     (3.0f * g / 4.0f + o) / th},
                              GetAngleRadians());
  FlushVertices_VT(batch, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, &m_TextImage));
}

void DescribeGfxHeightMap(CObjectDef&) {}
void DescribeGfxCounter(CObjectDef&) {}
