// STAND-IN: see Kestrune_Frontend.h.
#include "UI/Kestrune_Frontend.h"

#include "Vantro/Renders/D3D/RendererD3D.h"

CFrontend::CFrontend() : m_upBodyFont(std::make_unique<CFont1252>()), m_upMenusFont(std::make_unique<CFont1252>()) {}

void CFrontend::DrawBootSplash(std::vector<CImageD3D*>&) { ClearRenderTarget(0xFF000000u); }
