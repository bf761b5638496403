#pragma once
// Static text drawn from an image rendered once, and the editable text box.

#include <cstdint>
#include <string>
#include <vector>

#include "UI/UI_Control.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/ImageD3D.h"

class CFontBase;

// SetPosition flags: where the anchor sits on the text's rectangle.
constexpr int32_t kUITextAnchorLeft = 1;
constexpr int32_t kUITextAnchorRight = 2;
constexpr int32_t kUITextAnchorTop = 4;
constexpr int32_t kUITextAnchorBottom = 8;

// Edits a UTF-8 text at a byte cursor: printable ASCII (32-126) is inserted
// and the cursor advances; backspace (8) removes the character before the
// cursor (a whole UTF-8 sequence, nothing at 0). True when the text changed
// or the key was a backspace; anything else changes nothing.
bool EditTextAtCursor(std::string& text, int32_t& cursor, int32_t character);

class CUI_Text : public CUIControl
{
public:
  CUI_Text(const CIntPoint& anchor, int32_t alignment, const char* text, CFontBase* font, Color32 colour,
           uint32_t flagsValue);
  // Places the rectangle on the anchor by the flags; no flag centres it.
  void SetPosition(const CIntPoint& anchor, int32_t alignment);
  void Render(std::vector<CImageD3D*>& scratch) override;

  CImageD3D m_Image;
  Color32 m_uColour = 0xFFFFFFFF;
  float m_fScale = 1.0f;
};

// The anchor is the right edge. Keys edit it only while it has the focus;
// Enter ends the focus, the left and right buttons move the cursor.
class CUI_TextBox : public CUI_Text
{
public:
  CUI_TextBox(const CIntPoint& anchor, const char* text, CFontBase* font, Color32 colour, uint32_t flagsValue);
  ~CUI_TextBox() override;

  // Null or empty gives an empty text; the cursor goes to its end. The image
  // is not rendered again.
  void SetText(const char* text);
  void Render(std::vector<CImageD3D*>& scratch) override;
  void OnKeyDown(uint8_t key, int32_t character, const CInputEvent& event) override;
  void OnButtonDown(uint32_t buttons, const CInputEvent& event) override;

  std::string m_sText;
  // Byte index into the text.
  int32_t m_iCursor = 0;
  CFontBase* m_pFont = nullptr;
  int32_t m_iAlignment = kUITextAnchorRight;
  CIntPoint m_Anchor;
  CUICallback m_Changed;

private:
  void UpdateCaret();

  // The first unit of a surrogate pair, waiting for the second.
  char16_t m_uHighSurrogate = 0;
  // "|" rendered once, and its offset for the cursor it was measured at.
  CImageD3D m_CaretImage;
  int32_t m_iCaretX = 0;
  int32_t m_iCaretCursor = -1;
  size_t m_uCaretTextSize = 0;
};
