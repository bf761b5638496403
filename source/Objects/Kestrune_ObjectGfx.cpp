#include "Objects/Kestrune_ObjectGfx.h"

#include <cmath>
#include <string>

#include <rapidjson/document.h>

#include "Image_Tiled.h"
#include "Kestrune_Level.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SceneView.h"
#include "Kestrune_Serializer.h"
#include "Vantro/Image.h"

void CObject_Gfx_Clip::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropImage(s, "background", &m_Background, "");
  PropBool(s, "exclude_from_export", &m_bExcludeFromExport, false);
  PropBool(s, "fade_background", &m_bFadeBackground, false);
  PropColorGrading(s, &m_ColorGrading);
  PropFloat(s, "bloom_threshold", &m_fBloomThreshold, 0.25f);
  PropFloat(s, "bloom_blur_amount", &m_fBloomBlurAmount, 4.0f);
  PropFloat(s, "base_intensity", &m_fBaseIntensity, 1.0f);
  PropFloat(s, "bloom_intensity", &m_fBloomIntensity, 0.0f);
  PropFloat(s, "caustics_strength", &m_fCausticsStrength, 1.4f);
  PropFloat(s, "caustics_darken", &m_fCausticsDarken, 0.2f);
  PropFloat(s, "caustics_darken_r", &m_fCausticsDarkenRed, 0.0f);
  PropFloat(s, "caustics_darken_g", &m_fCausticsDarkenGreen, 0.0f);
  PropFloat(s, "caustics_darken_b", &m_fCausticsDarkenBlue, 0.0f);
}

CImageD3D* CObject_Gfx_Clip::GetBackgroundImage() const
{
  CImageD3D* image = m_Background.m_spImage.get();
  return image && image->IsCreated() ? image : nullptr;
}

CImageD3D* CObject_Gfx_Clip::GetColorGradingImage() const
{
  CImageD3D* image = m_ColorGrading.m_spImage.get();
  return image && image->IsCreated() ? image : nullptr;
}

// STAND-IN art image kind: see Kestrune_ObjectGfx.h.

const char* const kDrawLayerNames[34] = {
  "_",   "bkg_pre", "_",   "_",   "_",   "bkg", "bkg_ball_pre", "_",   "_",    "_",   "_",   "_",
  "_",   "bkg_ball_post", "_", "mid", "_", "_",   "_",            "_",   "_",    "_",   "top", "_",
  "_",   "_",   "_",   "_",   "top_post_caustics", "fgd", "fgd2", "_",   "_",   nullptr};

namespace
{
bool ImageLoaded(const CGfxItem& item) { return item.m_spImage && !item.m_spImage->m_Image.m_lTiles.empty(); }

// The old spelling wins when a file still has it.
const char* ReadKey(const CSerializer& s, const char* key, const char* oldKey)
{
  if (s.m_iMode != CSerializer::Mode_ReadJson || !s.m_pJsonValue || !s.m_pJsonValue->IsObject())
    return key;
  const rapidjson::Value& object = *s.m_pJsonValue;
  auto found = object.FindMember(oldKey);
  return found != object.MemberEnd() && !found->value.IsNull() ? oldKey : key;
}
} // namespace

void CObject_Gfx::Serialize(CSerializer& s)
{
  CObject_Box::Serialize(s);
  PropColor(s, ReadKey(s, "stroke_color", "strokecolor"), &m_uStrokeColour, 0);
  PropFloat(s, ReadKey(s, "parallax_scale", "parallaxscale"), &m_fParallax, 0.0f);
  PropBool(s, "auto_depth_scale", &m_bAutoDepthScale, true);
  PropEnum(s, "draworder", &m_iDrawOrder, GetDef().m_iDrawLayer, kDrawLayerNames);
  PropGfxItem(s, "gfx", &m_Gfx, nullptr);
  PropString(s, "light_map", &m_Gfx.m_sLightmapMappingSource, nullptr);
  SerializeTextureOptions(m_Gfx, s);
}

int32_t CObject_Gfx::GetLayerKey() const
{
  const float scaled = m_fParallax * 127.5f;
  const int32_t depth = static_cast<int32_t>(scaled <= -127.5f ? scaled + 127.0f : scaled + 128.0f);
  const int32_t sub = m_Gfx.m_iSubDrawOrder == 0 ? 255 : m_Gfx.m_iSubDrawOrder + 128;
  const int32_t layer = m_fParallax < -0.06f ? 1 : m_fParallax > 0.0f ? 29 : m_iDrawOrder;
  return layer << 16 | (depth & 0xFF) << 8 | (sub & 0xFF);
}

bool CObject_Gfx::IsDisabled() const { return (m_uRuntimeFlags & kObjectFlagHidden) != 0; }

char* CObject_Gfx::GetEditLabel(char (&buffer)[256]) const
{
  if (m_Gfx.m_sImage.empty())
    return FormatEditLabel(buffer, nullptr);
  const size_t slash = m_Gfx.m_sImage.rfind('/');
  const std::string name = slash == std::string::npos ? m_Gfx.m_sImage : m_Gfx.m_sImage.substr(slash + 1);
  return FormatEditLabel(buffer, name.c_str());
}

bool CObject_Gfx::HasEditWarning() const { return !ImageLoaded(m_Gfx); }

CIntRect CObject_Gfx::GetClipRect() const
{
  if (m_fParallax == -1.0f)
    return CIntRect{m_iX - m_HalfSize.x, m_iY - m_HalfSize.y, m_iX + m_HalfSize.x, m_iY + m_HalfSize.y};
  if (!m_pLevel)
    return CIntRect{};
  return CIntRect{m_pLevel->m_iMinX, m_pLevel->m_iMinY, m_pLevel->m_iMaxX, m_pLevel->m_iMaxY};
}

bool CObject_Gfx::IsVisible(const CDrawContext& context)
{
  if (!PassesViewFilter(context))
    return false;
  if (!ImageLoaded(m_Gfx))
    return CObject_Box::IsVisible(context);
  const bool offPlane = m_fParallax < -0.05001f || m_fParallax > 0.05001f;
  if ((context.m_uCategoryMask & kRenderFlagNoParallaxArt) && offPlane)
    return false;
  if ((context.m_uCategoryMask & kRenderFlagNoNearArt) && m_fParallax >= 0.05001f)
    return false;
  return context.IsRectVisible(m_Gfx.m_Area, m_fParallax, m_bAutoDepthScale);
}

void CObject_Gfx::Draw(const CDrawContext& context)
{
  if (!ImageLoaded(m_Gfx) || context.m_iViewMode != 0)
    return;
  m_Gfx.DrawInView(context, m_Gfx.m_Area, GetAngleRadians(), m_fParallax, 0xFFFFFFFFu, GetClipRect(), m_uStrokeColour,
                   m_bAutoDepthScale);
}
