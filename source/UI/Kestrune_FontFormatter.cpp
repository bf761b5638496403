#include "UI/Kestrune_FontFormatter.h"

uint32_t FormatTagColour(const CStrView&) { return 0xFF000000; }

CFontBase* GetFormattedTextFont() { return nullptr; }

std::pair<int, bool> DrawFormattedText(std::vector<CImageD3D*>&, const CFontFormatter&, float, float, float, float, int,
                                       int characterBudget, float, float)
{
  return {characterBudget, false};
}

int LayoutGameText(std::vector<std::shared_ptr<CImageD3D>>*, CFontFormatter&, const char*, int, float) { return 0; }

void DrawTextPanel(std::vector<CImageD3D*>&, int, int, const char*, CImageD3D&) {}
