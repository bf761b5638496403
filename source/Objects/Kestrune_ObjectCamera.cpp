#include "Objects/Kestrune_ObjectCamera.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/document.h>

#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Vantro/Extras/2DTools/Geometry2D.h"

namespace
{
float RenderWidth() { return static_cast<float>(g_GameServices.m_iDisplayWidth); }
float RenderHeight() { return static_cast<float>(g_GameServices.m_iDisplayHeight); }
} // namespace

void CObject_Camera_Bound::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  CopyOldKey(s, "autoset", "auto_set");
  CopyOldKey(s, "debug_name", "script_name");
  PropDurationMs(s, "transition_duration", &m_iTransitionTicks, 30);
  PropBool(s, "pause_during_transition", &m_bPauseDuringTransition, false);
  PropBool(s, "auto_set", &m_bAutoSet, true);
  PropBool(s, "default", &m_bDefault, false);
  PropBool(s, "no_mapping", &m_bNoMapping, false);
  PropBool(s, "single_screen", &m_bSingleScreen, false);
  PropFloat(s, "scale", &m_fScale, 0.0f);
  PropInt(s, "offset_y", &m_iOffsetY, 0);
  PropInt(s, "soft_edge_range", &m_iSoftEdgeRange, 0);
  PropInt(s, "tracking_speed", &m_iTrackingSpeed, 100);
  PropString(s, "script_name", &m_sScriptName, "");
}

void CObject_Camera_Bound::Create() { m_bAutoSetActive = m_bAutoSet; }

CIntRect CObject_Camera_Bound::GetBounds() const
{
  return CIntRect{m_iX - m_HalfSize.x, m_iY - m_HalfSize.y, m_iX + m_HalfSize.x, m_iY + m_HalfSize.y};
}

float CObject_Camera_Bound::GetCameraZoom() const
{
  const int32_t width = g_GameServices.m_iDisplayWidth;
  const int32_t height = g_GameServices.m_iDisplayHeight;
  const int32_t hw = m_HalfSize.x;
  const int32_t hh = m_HalfSize.y;
  float scale = m_fScale;
  if (scale == 0.0f)
    scale = 2.0f * std::min(static_cast<float>(hw) * 0.00087890625f, static_cast<float>(hh) * 0.0015625f);
  // In 64 bits: the box height times the screen width passes 2^31 for
  // boxes of a million pixels.
  int64_t d = 2 * int64_t(hw);
  const int64_t tall = int64_t(hh) * width * 2;
  if (height > 0 && tall / height < d)
    d = (tall + height / 2) / height;
  // A box without a size asks for no more than the scale (or the default).
  const float byScale = scale > 0.0f ? static_cast<float>(height) * 0.0015625f / scale : 0.0f;
  const float byWidth = d > 0 ? static_cast<float>(width) / static_cast<float>(d) : 0.0f;
  const float zoom = std::max(byScale, byWidth);
  return zoom > 0.0f ? zoom : static_cast<float>(height) * CGameCamera::kDefaultZoomPerHeight;
}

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

  const float own = GetCameraZoom();
  if (view.z != 0.0f && std::fabs(own / view.z - 1.0f) < 0.01f)
  {
    const bool fitX = std::fabs(2.0f * hw * own - width) < 10.0f;
    const bool fitY = std::fabs(2.0f * hh * own - height) < 10.0f;
    if (fitX || fitY)
    {
      const float cx = fitX ? x : (view.x + width * 0.5f) / view.z;
      const float cy = fitY ? y : (view.y + height * 0.5f) / view.z;
      view.x = cx * view.z - width * 0.5f;
      view.y = cy * view.z - height * 0.5f;
    }
  }
  return ContainsPoint(ball);
}

bool CObject_Camera_Bound::ContainsPoint(const CVector2& point) const
{
  const int32_t px = static_cast<int32_t>(point.x);
  const int32_t py = static_cast<int32_t>(point.y);
  return px >= m_iX - m_HalfSize.x && px < m_iX + m_HalfSize.x && py >= m_iY - m_HalfSize.y &&
         py < m_iY + m_HalfSize.y;
}

void CObject_Camera_Bound::ActivateCamera()
{
  m_iLastFiredFrame = g_GameServices.m_iFrameNumber;
  GetGameState().m_Camera.Push(this, m_iTransitionTicks);
}

void DescribeCameraBound(CObjectDef& def)
{
  def.AddInput("set", static_cast<ObjectPlainHandler>(&CObject_Camera_Bound::ActivateCamera), 0);
  def.AddInput("enable_auto_set", static_cast<ObjectPlainHandler>(&CObject_Camera_Bound::EnableAutoSet), 0);
  def.AddInput("disable_auto_set", static_cast<ObjectPlainHandler>(&CObject_Camera_Bound::DisableAutoSet), 0);
  def.m_lInputNames.push_back(MakeNameAlias("enableautoset", "enable_auto_set"));
  def.m_lInputNames.push_back(MakeNameAlias("disableautoset", "disable_auto_set"));
}
