#pragma once
// The bubble of a localised text floating above an object: the prompt of a
// use trigger with a text and the guide sign's popup. The text is rendered
// once into an image its caller keeps; each frame the bubble rises into
// place, grows and fades in with the caller's fade.

#include <cstdint>
#include <string>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CLocalization;

// The dialog font's sizes: a text wider than the limit at the first size is
// rendered again at the second.
constexpr int32_t kSignTextSize = 40;
constexpr int32_t kSignTextSmallSize = 30;
constexpr int32_t kSignTextMaxWidth = 1600;
// The bubble's margin around the text at zoom 1 (pixels).
constexpr float kSignBubbleMarginX = 50.0f;
constexpr float kSignBubbleMarginY = 30.0f;
constexpr const char kSignBubbleImageName[] = "ingameui/general/sign_text_bg";

// A caller's text image and what it was rendered from, so that a new key or
// a language change renders it again.
struct CSignPopupText
{
  // The texture goes; the next drawing renders the text again.
  void Release();
  bool HasImage() const { return m_Image.m_spTexture && m_Image.m_iWidth > 0 && m_Image.m_iHeight > 0; }

  CImageD3D m_Image;
  std::string m_sKey;
  std::string m_sLanguage;
};

// The application's localisation; null without an application.
CLocalization* GetSignLocalization();

// Renders the key's dialog text outlined into the image at 40 pixels, at
// 30 pixels when that is wider than 1600 (reported as a content problem).
// False when no image came of it (no localisation or no dialog font).
bool RenderSignText(std::vector<CImageD3D*>& targets, const char* key, CLocalization* localization,
                    CSignPopupText& text);

// Where the bubble stands and how large it is at the fade (0 to 1): the
// centre in screen pixels for the camera (x, y the view's top left, z the
// zoom) and the anchor (level pixels), and the scale.
CVector2 GetSignPopupCentre(const CVector3& camera, const CVector2& anchor, float fade);
float GetSignPopupScale(const CVector3& camera, float fade);

// Draws the bubble, rendering the text first when the image is missing or
// holds another key or language.
void DrawSignPopup(std::vector<CImageD3D*>& targets, const CVector3& camera, const CVector2& anchor, float fade,
                   const char* key, CSignPopupText& text);

// DrawSignPopup of a literal text (no lookup), at the smaller size.
// A screen size above zero keeps the whole bubble on that screen.
void DrawSignPopupLiteral(std::vector<CImageD3D*>& targets, const CVector3& camera, const CVector2& anchor, float fade,
                          const char* literal, CSignPopupText& text, const CVector2& screen = CVector2{0.0f, 0.0f});
