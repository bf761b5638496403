#include "UI/Kestrune_Map.h"

#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Extras/ResourceImage.h"

CKestrune_Map::CKestrune_Map() = default;
CKestrune_Map::~CKestrune_Map() = default;

CKestrune_Map& GetKestruneMap()
{
  static CKestrune_Map s_Map;
  return s_Map;
}

int32_t CKestrune_Map::Now() { return g_GameServices.m_iFrameNumber; }

float CKestrune_Map::GetOpenAmount() const
{
  return static_cast<float>(m_OpenFade.GetValue(Now())) * (1.0f / 65536.0f);
}

float CKestrune_Map::GetZoomAmount() const
{
  return static_cast<float>(m_ZoomFade.GetValue(Now())) * (1.0f / 65536.0f);
}

int32_t CKestrune_Map::RevealAge() const
{
  return m_iRevealStart == 0 ? 0x7FFFFFFF : Now() - m_iRevealStart;
}

std::shared_ptr<CImageD3D> CKestrune_Map::GetBeamImage()
{
  std::shared_ptr<CImageD3D> beam = m_wpBeam.lock();
  if (!beam && g_GameServices.m_bEditorEnabled && g_GameServices.m_pResourceHandler)
  {
    beam = GetImageResource(*g_GameServices.m_pResourceHandler, "fx/beam8", 0x200 | ImageFlag_LoadQuiet);
    m_wpBeam = beam;
  }
  return beam;
}

// Skeleton: the map screen's behaviour comes next.
void CKestrune_Map::LoadResources(CKestrune_ResourceHandler&) {}
void CKestrune_Map::ReleaseResources() {}
bool CKestrune_Map::Open() { return false; }
void CKestrune_Map::Close(int32_t) {}
bool CKestrune_Map::IsOpen() { return false; }
void CKestrune_Map::Update() {}
void CKestrune_Map::ApplyCamera(CVector3&) {}
void CKestrune_Map::ZoomIn(void*, int32_t) {}
void CKestrune_Map::ZoomOut(void*, int32_t) {}
void CKestrune_Map::OnClosePrompt(void*, int32_t) {}
void CKestrune_Map::UpdatePrompts() {}
void CKestrune_Map::ClampCentre() {}
void CKestrune_Map::RenderThumbnails() {}
void CKestrune_Map::OnPointerDown(const CIntPoint&, const CInputEvent&) {}
void CKestrune_Map::OnPointerMove(const CIntPoint&, const CInputEvent&) {}
void CKestrune_Map::OnPointerUp(const CInputEvent&) {}
void CKestrune_Map::OnButtonDown(uint32_t, const CInputEvent&) {}
void CKestrune_Map::OnKeyDown(uint8_t, int32_t, const CInputEvent&) {}
