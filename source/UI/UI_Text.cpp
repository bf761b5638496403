/*
 * Draws text from an image rendered in advance, and lets a text box edit a UTF-8 string with a
 * cursor counted in bytes. A key press edits the string, renders the image again, places the
 * rectangle from the new image size and then reports the change. The caret position is measured
 * only while drawing with focus, and only after the cursor or the text has changed. Each use of
 * the cursor clamps it to the string first.
 */
#include "UI/UI_Text.h"

#include <algorithm>
#include <cstring>

#include "Vantro/FontBase.h"

namespace
{
// UTF-8 continuation bytes have the form 10xxxxxx. In the two bytes C3 A9, only A9 matches.
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the UTF-8 character before the byte cursor.
int32_t PreviousCharStart(const std::string& text, int32_t cursor)
{
  // With the bytes 61 C3 A9 and the cursor at 3, this steps from 2 back to 1, the start of the
  // two-byte character. A cursor of 0 gives -1, which the final max turns into 0.
  int32_t at = cursor - 1;
  while (at > 0 && IsContinuationByte(text[static_cast<size_t>(at)]))
    --at;
  return std::max(at, 0);
}

int32_t NextCharEnd(const std::string& text, int32_t cursor)
{
  const int32_t length = static_cast<int32_t>(text.size());
  // Stays at the end of the text when the cursor is already there.
  int32_t at = std::min(cursor + 1, length);
  while (at < length && IsContinuationByte(text[static_cast<size_t>(at)]))
    ++at;
  return at;
}

void RenderText(CFontBase* font, const char* text, CImageD3D& image)
{
  if (font)
    font->RenderTextToImage(text, text ? static_cast<int>(strlen(text)) : 0, image, 0, 0, 0, nullptr);
}
} // namespace

// Returns whether the character was one it handles; a backspace at the start of the text changes
// nothing but still gives true. The cursor is moved along with the edit.
bool EditTextAtCursor(std::string& text, int32_t& cursor, int32_t character)
{
  cursor = std::clamp(cursor, 0, static_cast<int32_t>(text.size()));
  if (character >= 32 && character <= 126)
  {
    text.insert(static_cast<size_t>(cursor), 1, static_cast<char>(character));
    ++cursor;
    return true;
  }
  if (character == 8)
  {
    if (cursor > 0)
    {
      // Never leaves part of a UTF-8 sequence behind.
      const int32_t start = PreviousCharStart(text, cursor);
      text.erase(static_cast<size_t>(start), static_cast<size_t>(cursor - start));
      cursor = start;
    }
    return true;
  }
  return false;
}

CUI_Text::CUI_Text(const CIntPoint& anchor, int32_t alignment, const char* text, CFontBase* font, Color32 colour,
                   uint32_t flagsValue)
    : m_uColour(colour)
{
  // The image has to exist before SetPosition, which takes its size from it.
  RenderText(font, text, m_Image);
  SetPosition(anchor, alignment);
  // Only the low 24 bits are taken, so the caller's value can't touch the root, hidden or
  // hit-testable flags.
  m_uFlags = (m_uFlags & ~kUIFlag_ValueMask) | (flagsValue & kUIFlag_ValueMask);
}

void CUI_Text::SetPosition(const CIntPoint& anchor, int32_t alignment)
{
  int32_t w = m_Image.m_iWidth, h = m_Image.m_iHeight;
  if (m_fScale != 1.0f)
  {
    w = RoundHalfAway(static_cast<float>(w) * m_fScale);
    h = RoundHalfAway(static_cast<float>(h) * m_fScale);
  }
  // Centred on the anchor first, then shifted by half the size for each anchor flag. An image 101
  // wide at x = 200 spans 150 to 250, and the left flag moves it to 200 to 300. Opposite flags
  // cancel out and leave it centred.
  m_Rect = CIntRect{anchor.x - (w >> 1), anchor.y - (h >> 1), anchor.x + (w >> 1), anchor.y + (h >> 1)};
  int32_t dx = 0, dy = 0;
  if (alignment & kUITextAnchorLeft)
    dx += w / 2;
  if (alignment & kUITextAnchorRight)
    dx -= w / 2;
  if (alignment & kUITextAnchorTop)
    dy += h / 2;
  if (alignment & kUITextAnchorBottom)
    dy -= h / 2;
  m_Rect.left += dx;
  m_Rect.right += dx;
  m_Rect.top += dy;
  m_Rect.bottom += dy;
}

void CUI_Text::Render(std::vector<CImageD3D*>& scratch)
{
  if (m_Image.IsCreated() && m_Image.m_iWidth > 0)
  {
    const CIntPoint pos = GetAbsolutePos();
    m_Image.Draw(scratch, CVector2{static_cast<float>(pos.x), static_cast<float>(pos.y)}, CVector2{},
                 CVector2{static_cast<float>(m_Image.m_iWidth), static_cast<float>(m_Image.m_iHeight)}, DrawMode_Alpha,
                 m_uColour, CVector2{m_fScale, m_fScale});
  }
  // Children are drawn over the text, and also when there is no text image.
  CUIControl::Render(scratch);
}

CUI_TextBox::CUI_TextBox(const CIntPoint& anchor, const char* text, CFontBase* font, Color32 colour, uint32_t flagsValue)
    : CUI_Text(anchor, kUITextAnchorRight, text, font, colour, flagsValue), m_pFont(font), m_Anchor(anchor)
{
  // The base constructor has already rendered this text; here the string is stored and the cursor
  // put at its end.
  SetText(text);
  RenderText(font, "|", m_CaretImage);
}

CUI_TextBox::~CUI_TextBox() = default;

void CUI_TextBox::SetText(const char* text)
{
  m_sText = text ? text : "";
  m_iCursor = static_cast<int32_t>(m_sText.size());
  m_uHighSurrogate = 0;
  // A clamped cursor is never -1, so this forces the next UpdateCaret to measure again even if the
  // new text has the same length.
  m_iCaretCursor = -1;
}

void CUI_TextBox::UpdateCaret()
{
  m_iCursor = std::clamp(m_iCursor, 0, static_cast<int32_t>(m_sText.size()));
  if (m_iCursor == m_iCaretCursor && m_sText.size() == m_uCaretTextSize)
    return;
  m_iCaretCursor = m_iCursor;
  m_uCaretTextSize = m_sText.size();
  m_iCaretX = m_pFont ? RoundHalfAway(m_pFont->GetTextWidth(m_sText.c_str(), m_iCursor, m_fScale)) : 0;
}

void CUI_TextBox::Render(std::vector<CImageD3D*>& scratch)
{
  CUI_Text::Render(scratch);
  if (!HasFocus() || !m_CaretImage.IsCreated())
    return;
  UpdateCaret();
  const CIntPoint pos = GetAbsolutePos();
  const CVector2 at{static_cast<float>(pos.x + m_iCaretX - 2), static_cast<float>(pos.y - 1)};
  m_CaretImage.Draw(scratch, at, CVector2{},
                    CVector2{static_cast<float>(m_CaretImage.m_iWidth), static_cast<float>(m_CaretImage.m_iHeight)},
                    DrawMode_Alpha, m_uColour, CVector2{1.0f, 1.0f});
}

void CUI_TextBox::OnKeyDown(uint8_t key, int32_t character, const CInputEvent&)
{
  if (key == kUIKey_Enter)
  {
    // Enter ends the editing: the focus is cleared with its notifications, and neither the text
    // nor m_Changed is touched.
    m_uHighSurrogate = 0;
    if (CUIRoot* root = GetRoot())
      root->ClearFocus();
    return;
  }
  // Characters arrive as UTF-16 units: a pair becomes one character, and a
  // unit of a pair never reaches the text on its own.
  if (character >= 0xD800 && character <= 0xDBFF)
  {
    m_uHighSurrogate = static_cast<char16_t>(character);
    return;
  }
  if (character >= 0xDC00 && character <= 0xDFFF)
  {
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A low unit without a
    // stored high one becomes 0, which EditTextAtCursor ignores.
    character = m_uHighSurrogate ? 0x10000 + ((m_uHighSurrogate - 0xD800) << 10) + (character - 0xDC00) : 0;
  }
  m_uHighSurrogate = 0;
  m_iCursor = std::clamp(m_iCursor, 0, static_cast<int32_t>(m_sText.size()));
  EditTextAtCursor(m_sText, m_iCursor, character);
  m_iCaretCursor = -1;
  // Rendered before SetPosition, so that the rectangle is built from the new image size around the
  // same anchor. The callback comes last, when string, image and rectangle agree.
  RenderText(m_pFont, m_sText.c_str(), m_Image);
  SetPosition(m_Anchor, m_iAlignment);
  m_Changed(this);
}

void CUI_TextBox::OnButtonDown(uint32_t buttons, const CInputEvent&)
{
  m_iCursor = std::clamp(m_iCursor, 0, static_cast<int32_t>(m_sText.size()));
  // Moves by whole characters, never into the middle of a UTF-8 sequence; left wins if both bits
  // are set. UpdateCaret notices the changed cursor by itself, so the caret needs no reset here.
  if (buttons & kUIButton_Left)
    m_iCursor = m_iCursor > 0 ? PreviousCharStart(m_sText, m_iCursor) : 0;
  else if (buttons & kUIButton_Right)
    m_iCursor = NextCharEnd(m_sText, m_iCursor);
}
