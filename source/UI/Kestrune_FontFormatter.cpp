// Formatted text in the game: the dialog font, the button glyphs of the
// glyph set in use, the windowed reveal drawing and the dialog box panel.

#include "UI/Kestrune_FontFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_RenderResources.h"
#include "Kestrune_ResourceHandler.h"
#include "Kestrune_ResourceWrappers.h"
#include "Kestrune_SignPopup.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/RenderDef.h"
#include "Vantro/RenderImages.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"

namespace
{
constexpr Color32 kDefaultTextColour = 0xFF000000;
// Black text with a white shadow ("style6").
constexpr Color32 kInvertedShadowText = 0xFF000001;
constexpr Color32 kShadowColour = 0x40000000;
constexpr Color32 kInvertedShadowColour = 0xFFFFFFFF;
// Indexed in step with kStyles in FormatTagColour, so both keep the same order. The last entry
// differs from plain black by one in blue, which is how DrawFormattedText tells it from default
// text when it picks the shadow.
constexpr Color32 kStyleColours[6] = {0xFFC87201, 0xFF169519, 0xFF166EC9, 0xFFC444A4, 0xFFD22121, kInvertedShadowText};
constexpr Color32 kNameColour = 0xFFC94C00;
constexpr Color32 kNameShadowColour = 0x40000000;
// Nothing reveals past this many characters: the budget of a full draw.
constexpr int kFullBudget = 100000;

// Button types and the glyph slot of the render resources each one draws.
struct CButtonGlyph
{
  const char* m_pType;
  int m_iSlot;
};
constexpr CButtonGlyph kButtonGlyphs[] = {{"partyhorn", 0}, {"map", 2},  {"inventory", 3}, {"lflipper", 4},
                                          {"rflipper", 5},  {"left", 6}, {"right", 7}};

// The types whose width depends on the glyph set, and those widths at scale
// 1: keyboard, then pads.
const char* const kSizedButtonTypes[] = {"lflipper", "rflipper", "left", "right", nullptr};
// Both width tables follow the order of kSizedButtonTypes: LayoutGameText passes them to the
// formatter by position.
constexpr int kKeyButtonWidths[4] = {50, 50, 35, 35};
constexpr int kPadButtonWidths[4] = {35, 35, 60, 60};
constexpr float kDefaultButtonWidth = 35.0f;
constexpr float kGameLineHeight = 34.0f;

int RoundAway(float value) { return static_cast<int>(std::lround(value)); }

bool IsPadGlyphFamily(int32_t family) { return family == 15 || family == 16 || family == 18; }

// The glyph a button tag draws, or null (unknown type, glyph not loaded).
CImageD3D* ButtonGlyph(const CStrView& tag)
{
  const CStrView type = tag.GetTagAttribute("type");
  for (const CButtonGlyph& glyph : kButtonGlyphs)
  {
    // The lengths are compared first, so a mere prefix such as "l" matches nothing and memcmp
    // stays inside the tag's text.
    if (static_cast<int>(strlen(glyph.m_pType)) == type.m_iLength &&
        memcmp(glyph.m_pType, type.m_pText, static_cast<size_t>(type.m_iLength)) == 0)
    {
      CImageD3D* image = GetRenderResources().m_aspGlyphs[glyph.m_iSlot].get();
      // A glyph without width is refused because DrawFormattedText divides by the width.
      return image && image->IsCreated() && image->m_iWidth > 0 ? image : nullptr;
    }
  }
  return nullptr;
}

// An "img" tag's image from the application's resource handler; null for a
// name that is no plain resource name.
std::shared_ptr<CImageD3D> TagImage(const CStrView& tag)
{
  const CStrView source = tag.GetTagAttribute("src");
  CResourceHandler* handler = g_GameServices.m_pResourceHandler;
  if (!handler || source.IsEmpty() || source.m_iLength > CFontFormatter::kMaxAttributeValue)
    return nullptr;
  char name[CFontFormatter::kMaxAttributeValue + 1];
  // The view has a length and need not end in a zero, so the name is copied out before it is used
  // as a C string.
  memcpy(name, source.m_pText, static_cast<size_t>(source.m_iLength));
  name[source.m_iLength] = 0;
  if (!IsPlainResourceName(name))
    return nullptr;
  return GetImageResource(*handler, name, CFontFormatter::kImageLoadFlags);
}

// One of the render resources' shared images by name.
CImageD3D* RenderImageNamed(const char* name)
{
  for (int i = 0; i < kRenderImageCount; ++i)
  {
    if (strcmp(kRenderImageRows[i].m_pName, name) == 0)
    {
      CImageD3D* image = GetRenderResources().m_aspImages[i].get();
      return image && image->IsCreated() ? image : nullptr;
    }
  }
  return nullptr;
}

void DrawImageAt(std::vector<CImageD3D*>& scratchImages, CImageD3D& image, float left, float top, float scale)
{
  const CVector2 centre{left + static_cast<float>(image.m_iWidth) * scale * 0.5f,
                        top + static_cast<float>(image.m_iHeight) * scale * 0.5f};
  DrawImage(scratchImages, centre, CDrawParams(DrawMode_Alpha, 0xFFFFFFFF, &image), CVector2{scale, scale}, 0.0f);
}
} // namespace

float FormattedTextUnit()
{
  // The fullscreen handler's render size takes precedence over the display height once it is set.
  // A height of 2160 gives 2, and no height at all gives 1, so sizes do not collapse to 0.
  int height = g_GameServices.m_iDisplayHeight;
  if (g_pKestrune && g_pKestrune->m_FullscreenHandler.m_RenderSize.y > 0)
    height = g_pKestrune->m_FullscreenHandler.m_RenderSize.y;
  return height > 0 ? static_cast<float>(height) / 1080.0f : 1.0f;
}

uint32_t FormatTagColour(const CStrView& tag)
{
  static const char* const kStyles[6] = {"style1", "style2", "style3", "style4", "style5", "style6"};
  for (int i = 0; i < 6; ++i)
  {
    if (IsTagNamed(tag, kStyles[i]))
      return kStyleColours[i];
  }
  return kDefaultTextColour;
}

CFontBase* GetFormattedTextFont()
{
  CLocalization* localization = GetSignLocalization();
  CFontTT* font = localization ? localization->m_spDialogFont.get() : nullptr;
  if (!font || !font->m_pFace)
    return nullptr;
  // Set on each call, so that layout and drawing measure at the same size even when other code has
  // resized the shared font in between.
  font->SetSize(kFormattedTextSize);
  return font;
}

std::pair<int, bool> DrawFormattedText(std::vector<CImageD3D*>& scratchImages, const CFontFormatter& formatter,
                                       float left, float top, float right, float bottom, int firstCharacter,
                                       int characterBudget, float centringWidth, float scale)
{
  (void)right;
  CFontBase* font = GetFormattedTextFont();
  const float u = FormattedTextUnit();
  const int count = std::clamp(formatter.m_iCount, 0, CFontFormatter::kMaxSegments);
  float textHeight = 0.0f;
  if (count > 0)
    textHeight = (font ? static_cast<float>(font->m_iLineHeight) * formatter.m_fScale : 0.0f) +
                 formatter.m_aSegments[count - 1].m_fY;
  // Centres the text and lifts it by 4 units, on whole pixels. With u = 1, a rectangle from 0 to
  // 200 and a text 68 high, the top is 132 / 2 - 4 = 62.
  const float originY = static_cast<float>(RoundAway((bottom - top - textHeight) * 0.5f - 4.0f * u + top));
  float originX = static_cast<float>(RoundAway(left));
  if (centringWidth != 0.0f)
    originX += static_cast<float>(RoundAway((centringWidth - formatter.GetMaxXEnd()) * 0.5f));

  // Even the longest pause, an hour, takes 216000 / 3 = 72000 from the full budget, so a single
  // pause leaves 28000 characters for a full draw.
  int budget = characterBudget == -1 ? kFullBudget : characterBudget;
  // Glyphs and images show once the reveal has reached them.
  auto inWindow = [&](int s) { return firstCharacter <= s && (characterBudget == -1 || s < characterBudget); };
  bool waiting = false;
  int shown = 0;
  for (int i = 0; i < count; ++i)
  {
    const CFormatSegment& segment = formatter.m_aSegments[i];
    const CStrView& tag = segment.m_Tag;
    const Color32 colour = FormatTagColour(tag);
    const float x = originX + segment.m_fX;
    const float y = originY + segment.m_fY;
    // A pause counts once, at the first segment its tag governs.
    const bool tagStarts = i == 0 || tag.m_pText != formatter.m_aSegments[i - 1].m_Tag.m_pText;
    if (tagStarts && IsTagNamed(tag, "pause"))
    {
      // The duration is in milliseconds, turned into frames at 60 a second and then into
      // characters at 3 frames each: 500 gives 30 frames, so the budget falls by 10. The reveal
      // thus stands still while the caller's budget grows by that much.
      const int64_t duration = std::clamp<int64_t>(tag.GetTagAttribute("duration").ToInt(), 0, 3600000);
      const int64_t frames = (duration * 60 + 500) / 1000;
      // Never below what this call drew already: the caller's next first
      // character, so nothing is drawn twice.
      budget = std::max({firstCharacter, shown, budget - RoundAway(static_cast<float>(frames) / 3.0f)});
      // The pause uses up what is left: the text behind it stays hidden and the caller learns that
      // the reveal waits.
      if (shown >= budget)
      {
        waiting = true;
        break;
      }
    }
    // A glyph or image is a segment without text, so it uses up no characters; its position in the
    // reveal is the count shown before it.
    if (segment.m_Text.IsEmpty() && IsTagNamed(tag, "button") && font)
    {
      CImageD3D* glyph = ButtonGlyph(tag);
      if (glyph && inWindow(shown))
      {
        // Layout reserved the segment's width, so the glyph is scaled to fill exactly that.
        const float k = static_cast<float>(segment.m_iWidth) / static_cast<float>(glyph->m_iWidth);
        // Buttons are centred half the small ascent above the baseline instead of in the line.
        const float middle = static_cast<float>(font->m_iAscent - font->m_iSmallAscent / 2);
        DrawImageAt(scratchImages, *glyph, x,
                    y + middle * scale - static_cast<float>(glyph->m_iHeight) * k / 2.0f + 2.0f * u, k);
      }
    }
    else if (segment.m_Text.IsEmpty() && IsTagNamed(tag, "img") && font)
    {
      // The image is looked up only when its place is in the window, so other passes skip the
      // resource handler.
      std::shared_ptr<CImageD3D> image = inWindow(shown) ? TagImage(tag) : nullptr;
      if (image && image->IsCreated() && image->m_iWidth > 0)
      {
        const float k = static_cast<float>(segment.m_iWidth) / static_cast<float>(image->m_iWidth);
        DrawImageAt(scratchImages, *image, x,
                    y + (static_cast<float>(font->m_iLineHeight) * scale - static_cast<float>(image->m_iHeight)) / 2.0f, k);
      }
    }

    // Budgets count characters while the text is addressed in bytes, hence the conversion through
    // FormatCharacterOffset.
    const int characters = CountFormatCharacters(segment.m_Text);
    const int visible = std::clamp(budget - shown, 0, characters);
    const int after = shown + visible;
    if (after > firstCharacter && font)
    {
      // Drops the part an earlier call drew. If 10 characters came before this segment, the first
      // is 14 and the budget 17, then 4 are skipped, 7 are visible, and the run is the segment's
      // characters 4 to 6, counted from 0.
      const int skipped = std::max(0, firstCharacter - shown);
      const int skipBytes = FormatCharacterOffset(segment.m_Text, skipped);
      const int endBytes = FormatCharacterOffset(segment.m_Text, visible);
      const char* run = segment.m_Text.m_pText + skipBytes;
      // The skipped part is measured, so the new piece lands where drawing the entire segment
      // would put it.
      const float runX = x + (skipped > 0 ? font->GetTextWidth(segment.m_Text.m_pText, skipBytes, scale) : 0.0f);
      const Color32 shadow = colour == kInvertedShadowText ? kInvertedShadowColour : kShadowColour;
      font->DrawRun(scratchImages, run, endBytes - skipBytes, CVector2{runX + u, y + 2.5f * u}, shadow, DrawMode_Alpha, 0,
                    scale);
      font->DrawRun(scratchImages, run, endBytes - skipBytes, CVector2{runX, y}, colour, DrawMode_Alpha, 0, scale);
    }
    shown = after;
    if (shown >= budget)
      break;
  }
  return {budget, waiting};
}

int LayoutGameText(std::vector<std::shared_ptr<CImageD3D>>* ownerImages, CFontFormatter& formatter, const char* text,
                   int maxWidth, float scale)
{
  CFontBase* font = GetFormattedTextFont();
  formatter.m_pResourceHandler = g_GameServices.m_pResourceHandler;
  if (const CLocalization* localization = GetSignLocalization(); localization && !localization->m_sLanguage.empty())
    snprintf(formatter.m_szLanguage, sizeof(formatter.m_szLanguage), "%s", localization->m_sLanguage.c_str());
  const int* widths = IsPadGlyphFamily(GetRenderResources().m_iGlyphFamily) ? kPadButtonWidths : kKeyButtonWidths;
  // Widths are rounded after scaling: at scale 1.5 a width of 35 becomes 53, and the line height
  // 34 becomes 51.
  int scaled[4];
  for (int i = 0; i < 4; ++i)
    scaled[i] = RoundAway(static_cast<float>(widths[i]) * scale);
  return formatter.Layout(text, font, maxWidth, RoundAway(kGameLineHeight * scale), scale, ownerImages,
                          kSizedButtonTypes, scaled, RoundAway(kDefaultButtonWidth * scale));
}

void DrawTextPanel(std::vector<CImageD3D*>& scratchImages, int width, int height, const char* name, CImageD3D& target)
{
  const float u = FormattedTextUnit();
  target.Create(width, height, ImageFormat_Default, ImageFlag_RenderTarget);
  PushRenderTarget(&target);
  ClearRenderTarget(0x00000000);
  CImageD3D* plate = RenderImageNamed("ui/dialog_nametag");
  // The plate's height decides where the box starts, with or without a name, so the box does not
  // move between the two.
  const float plateHeight = plate ? static_cast<float>(plate->m_iHeight) * u : 0.0f;
  if (CImageD3D* box = RenderImageNamed("ui/dialog_bkg"))
  {
    const Color32 colour = GetRenderResources().m_uDialogColour;
    // The box starts 8 units above the plate's lower edge, so the two overlap, and ends 8 units
    // above the target's bottom. A plate 60 high at u = 1 puts its top at 52.
    DrawNineSlice(scratchImages, CRectF{0.0f, plateHeight - 8.0f * u, static_cast<float>(width), static_cast<float>(height) - 8.0f * u},
                  u, CDrawParams(DrawMode_Copy, colour, box), colour);
  }
  CFontBase* font = name && *name && strcmp(name, " ") != 0 ? GetFormattedTextFont() : nullptr;
  if (font)
  {
    const float nameScale = 1.5f * u;
    const int length = static_cast<int>(strlen(name));
    const float nameWidth = font->GetTextWidth(name, length, nameScale);
    // Leaves 25 units of room on either side of the name: with a name 200 wide at u = 1, the plate
    // runs from 70 to 320.
    const CRectF rect{70.0f * u, 0.0f, 70.0f * u + 25.0f * u + nameWidth + 25.0f * u, plateHeight};
    FillRect(scratchImages, rect, CDrawParams(DrawMode_Copy, 0x00000000));
    if (plate)
      DrawThreeSliceBar(scratchImages, rect, CDrawParams(DrawMode_Copy, 0xFFFFFFFF, plate));
    font->DrawRun(scratchImages, name, length, CVector2{96.0f * u, 10.5f * u}, kNameShadowColour, DrawMode_Alpha, 0,
                  nameScale);
    font->DrawRun(scratchImages, name, length, CVector2{95.0f * u, 8.0f * u}, kNameColour, DrawMode_Alpha, 0, nameScale);
  }
  // Pairs with the push above; a return added between them would leave later drawing on this
  // target.
  PopRenderTarget();
}
