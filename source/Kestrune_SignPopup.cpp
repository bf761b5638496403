// The sign text bubble.
#include "Kestrune_SignPopup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceWrappers.h"
#include "Vantro/Log.h"
#include "Vantro/RenderImages.h"

namespace
{
// Finds the image by its name in the row table, whose index is also the index into the loaded
// images. Null when no row matches; the callers then draw the text without a bubble.
CImageD3D* BubbleImage()
{
  for (int i = 0; i < kRenderImageCount; ++i)
  {
    if (std::strcmp(kRenderImageRows[i].m_pName, kSignBubbleImageName) == 0)
      return GetRenderResources().m_aspImages[i].get();
  }
  return nullptr;
}

// Clamps first, so a fade outside 0 to 1 cannot spill into other colour bytes. A fade of 0.5 gives
// 127.5, rounded to 128.
uint32_t FadeByte(float fade)
{
  const float f = std::clamp(fade, 0.0f, 1.0f);
  return static_cast<uint32_t>(std::lround(f * 255.0f));
}

// Sets the size on the shared dialog font and leaves it there, so each rendering has to set its
// own. The text must not be null, since its length is taken here.
void RenderAtSize(std::vector<CImageD3D*>& targets, CFontTT& font, int32_t size, const char* text, CImageD3D& image)
{
  font.SetSize(size);
  font.RenderOutlinedTextToImage(targets, text, static_cast<int>(std::strlen(text)), image, 0, 0, 0, 0, nullptr);
}
} // namespace

void CSignPopupText::Release()
{
  m_Image.Release();
  m_sKey.clear();
  m_sLanguage.clear();
}

CLocalization* GetSignLocalization() { return g_pKestrune ? &g_pKestrune->m_Localization : nullptr; }

bool RenderSignText(std::vector<CImageD3D*>& targets, const char* key, CLocalization* localization,
                    CSignPopupText& text)
{
  // Released before the checks, so a failure leaves an empty text and not the previous one.
  text.Release();
  CFontTT* font = localization ? localization->m_spDialogFont.get() : nullptr;
  if (!font || !font->m_pFace)
    return false;
  const char* value = localization->GetText(kTextDialog, key);
  RenderAtSize(targets, *font, kSignTextSize, value, text.m_Image);
  // The width is known only after rendering. A text 1800 wide at size 40 comes to about 1350 at
  // size 30, while one of exactly 1600 stays. The second result is not measured again.
  if (text.m_Image.m_iWidth > kSignTextMaxWidth)
  {
    LogPrintF("Check this", 1);
    BreakIfDebugging();
    RenderAtSize(targets, *font, kSignTextSmallSize, value, text.m_Image);
  }
  if (!text.HasImage())
    return false;
  // Key and language are stored only once an image exists, so a failed text is tried again at the
  // next drawing.
  text.m_sKey = key ? key : "";
  text.m_sLanguage = localization->m_sLanguage;
  return true;
}

// The offset below the anchor eases from 30 level pixels at fade 0 through 15 at 0.5 to none at 1,
// flat at both ends. It is added before the zoom, so it scales with the view.
CVector2 GetSignPopupCentre(const CVector3& camera, const CVector2& anchor, float fade)
{
  const float g = 1.0f - fade;
  return CVector2{camera.z * anchor.x - camera.x, ((90.0f - 60.0f * g) * g * g + anchor.y) * camera.z - camera.y};
}

// Grows from 0.8 to 1.0 times the zoom.
float GetSignPopupScale(const CVector3& camera, float fade) { return (0.2f * fade + 0.8f) * camera.z; }

void DrawSignPopup(std::vector<CImageD3D*>& targets, const CVector3& camera, const CVector2& anchor, float fade,
                   const char* key, CSignPopupText& text)
{
  CLocalization* localization = GetSignLocalization();
  // A text rendered for another key or language is stale.
  const bool stale = !text.HasImage() || text.m_sKey != (key ? key : "") ||
                     (localization && text.m_sLanguage != localization->m_sLanguage);
  if (stale && !RenderSignText(targets, key, localization, text))
    return;

  const CVector2 d = GetSignPopupCentre(camera, anchor, fade);
  const float s = GetSignPopupScale(camera, fade);
  const float w = static_cast<float>(text.m_Image.m_iWidth);
  const float h = static_cast<float>(text.m_Image.m_iHeight);
  const uint32_t alpha = FadeByte(fade);
  if (CImageD3D* bubble = BubbleImage())
  {
    // Half the bubble's width. The text part follows the fade's scale but the margin only the
    // zoom: at zoom 1 a text 400 wide gives 160 + 50 at fade 0 and 200 + 50 at fade 1.
    const float hx = w * s * 0.5f + kSignBubbleMarginX * camera.z;
    const float hy = h * s * 0.5f + kSignBubbleMarginY * camera.z;
    DrawThreeSliceBar(targets, CRectF{d.x - hx, d.y - hy, d.x + hx, d.y + hy},
                      CDrawParams(DrawMode_Alpha, (alpha << 24) | 0xFFFFFFu, bubble));
  }
  // The text image is premultiplied, so its fade goes into all four channels (128 gives
  // 0x80808080). The bubble above uses plain alpha and takes it in the top byte only, over white.
  DrawImage(targets, d, CDrawParams(DrawMode_PreMulAlpha, alpha * 0x01010101u, &text.m_Image), CVector2{s, s}, 0.0f);
}

void DrawSignPopupLiteral(std::vector<CImageD3D*>& targets, const CVector3& camera, const CVector2& anchor, float fade,
                          const char* literal, CSignPopupText& text, const CVector2& screen)
{
  // The language is not compared here, because a literal does not change with it.
  CLocalization* localization = GetSignLocalization();
  CFontTT* font = localization ? localization->m_spDialogFont.get() : nullptr;
  if (!font || !font->m_pFace)
    return;
  // The text itself stands where a key would: a new text renders again.
  if (!text.HasImage() || text.m_sKey != (literal ? literal : ""))
  {
    text.Release();
    RenderAtSize(targets, *font, kSignTextSmallSize, literal ? literal : "", text.m_Image);
    if (!text.HasImage())
      return;
    text.m_sKey = literal ? literal : "";
  }
  CVector2 d = GetSignPopupCentre(camera, anchor, fade);
  const float s = GetSignPopupScale(camera, fade);
  const float w = static_cast<float>(text.m_Image.m_iWidth);
  const float h = static_cast<float>(text.m_Image.m_iHeight);
  const uint32_t alpha = FadeByte(fade);
  const float hx = w * s * 0.5f + kSignBubbleMarginX * camera.z;
  const float hy = h * s * 0.5f + kSignBubbleMarginY * camera.z;
  // A speaker by the screen's edge would push its line off it.
  if (screen.x > 0.0f && screen.y > 0.0f)
  {
    // The clamp needs room for the whole bubble, otherwise its limits would cross. On a screen
    // 1920 wide, a half width of 250 keeps the centre within 250 to 1670; a half width of 1000
    // does not fit and is centred at 960.
    d.x = screen.x > 2.0f * hx ? std::clamp(d.x, hx, screen.x - hx) : screen.x * 0.5f;
    d.y = screen.y > 2.0f * hy ? std::clamp(d.y, hy, screen.y - hy) : screen.y * 0.5f;
  }
  if (CImageD3D* bubble = BubbleImage())
  {
    DrawThreeSliceBar(targets, CRectF{d.x - hx, d.y - hy, d.x + hx, d.y + hy},
                      CDrawParams(DrawMode_Alpha, (alpha << 24) | 0xFFFFFFu, bubble));
  }
  DrawImage(targets, d, CDrawParams(DrawMode_PreMulAlpha, alpha * 0x01010101u, &text.m_Image), CVector2{s, s}, 0.0f);
}
