// Text layout over the font interface: widths, words, lines and text images.

#include "Vantro/FontBase.h"

#include <linebreak.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Vantro/Image.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Str.h"

namespace
{
// The last line of a centred text image is laid out from a buffer of this size.
constexpr int kWrappedLastLineBytes = 1024;

// Bytes that end a word before them (but may begin one).
bool EndsWordBefore(char c)
{
  return c == '\n' || c == ' ' || c == '-' || c == '/' || c == '<';
}

// A null text reads as empty.
const char* OrEmpty(const char* text)
{
  return text ? text : "";
}

// The length a lead byte announces; 0 for bytes that cannot lead.
int SequenceLength(uint8_t lead)
{
  return lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
}

// The line-break rules read only well-formed UTF-8 (libunibreak's decoder
// stops, or asserts, inside a malformed sequence). The text itself when it
// is well-formed, else a copy of the same length in which every byte that
// does not belong to a well-formed sequence is a '?', so that the marks
// stay at the bytes they belong to.
const char* WellFormedForBreaks(const char* text, int length, std::vector<char>& copy)
{
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  bool copied = false;
  int i = 0;
  while (i < length)
  {
    int sequence = SequenceLength(bytes[i]);
    if (sequence > 0 && sequence <= length - i && IsLegalUtf8(bytes + i, sequence))
    {
      i += sequence;
      continue;
    }
    if (!copied)
    {
      copy.assign(text, text + length);
      copied = true;
    }
    copy[static_cast<size_t>(i)] = '?';
    ++i;
  }
  return copied ? copy.data() : text;
}

// The line starting at start ends at the next line break or at the end.
int LineEnd(const char* text, int textLength, int start)
{
  const void* found = memchr(text + start, '\n', static_cast<size_t>(textLength - start));
  return found ? static_cast<int>(static_cast<const char*>(found) - text) : textLength;
}
} // namespace

float CFontBase::GetTextWidth(const char* run, int length, float scale)
{
  if (!run)
    return 0.0f;
  float widest = 0.0f;
  float width = 0.0f;
  int offset = 0;
  while (offset < length)
  {
    char16_t code = Utf8NextChar(run, length, offset);
    if (code == 0)
      break;
    if (code == u' ')
      width += static_cast<float>(m_iSpaceWidth) * scale;
    else if (code == u'\n')
    {
      widest = std::max(widest, width);
      width = 0.0f;
    }
    else
      width += GetCharAdvance(code, scale);
  }
  return std::max(widest, width);
}

float CFontBase::MeasureWord(const char* text, int& length, float scale, const char* language)
{
  text = OrEmpty(text);
  return MeasureWordIn(text, static_cast<int>(strlen(text)), length, scale, language);
}

float CFontBase::MeasureWordIn(const char* text, int textLength, int& length, float scale, const char* language)
{
  length = 0;
  if (textLength <= 0)
  {
    VASSERT(false);
    return 0.0f;
  }
  if (text[0] == ' ')
  {
    length = 1;
    return static_cast<float>(m_iSpaceWidth) * scale;
  }
  static std::once_flag s_LinebreakTables;
  std::call_once(s_LinebreakTables, init_linebreak);
  // Grow to the longest text measured and are kept: measuring allocates only then.
  thread_local std::vector<char> t_lBreaks;
  thread_local std::vector<char> t_lWellFormed;
  if (t_lBreaks.size() < static_cast<size_t>(textLength))
    t_lBreaks.resize(static_cast<size_t>(textLength));
  const char* breakText = WellFormedForBreaks(text, textLength, t_lWellFormed);
  set_linebreaks_utf8(reinterpret_cast<const utf8_t*>(breakText), static_cast<size_t>(textLength), language, t_lBreaks.data());

  float advance = 0.0f;
  int offset = 0;
  while (offset < textLength)
  {
    int start = offset;
    if (start > 0 && EndsWordBefore(text[start]))
      break;
    char16_t code = Utf8NextChar(text, textLength, offset);
    if (code == 0)
    {
      // A malformed sequence ends the word but is part of it, so that the
      // walk of the caller always moves on.
      offset = std::max(offset, start + 1);
      break;
    }
    advance += GetCharAdvance(code, scale);
    char mark = t_lBreaks[static_cast<size_t>(offset - 1)];
    if (mark == LINEBREAK_MUSTBREAK || mark == LINEBREAK_ALLOWBREAK)
      break;
  }
  length = offset;
  return advance;
}

int CFontBase::DrawText(std::vector<CImageD3D*>& scratchImages, const char* text, const CVector2& position, Color32 colour,
                        float lineAdvance, float scale)
{
  text = OrEmpty(text);
  return DrawTextIn(scratchImages, text, static_cast<int>(strlen(text)), position, colour, lineAdvance, scale);
}

int CFontBase::DrawTextIn(std::vector<CImageD3D*>& scratchImages, const char* text, int textLength, const CVector2& position,
                          Color32 colour, float lineAdvance, float scale)
{
  if (lineAdvance == 0.0f)
    lineAdvance = static_cast<float>(m_iLineSpacing) * scale;
  int lines = 1;
  CVector2 pen = position;
  int i = 0;
  while (i < textLength)
  {
    char c = text[i];
    if (c == ' ')
    {
      pen.x += static_cast<float>(m_iSpaceWidth) * scale;
      ++i;
    }
    else if (c == '\n')
    {
      if (i + 1 < textLength)
      {
        pen.x = position.x;
        pen.y += lineAdvance;
        ++lines;
      }
      ++i;
    }
    else
    {
      int length = 0;
      MeasureWordIn(text + i, textLength - i, length, scale, "en");
      pen.x += DrawRun(scratchImages, text + i, length, pen, colour, DrawMode_Alpha, 0, scale);
      i += length;
    }
  }
  return lines;
}

int CFontBase::DrawLines(std::vector<CImageD3D*>& scratchImages, const char* text, const CVector2& position, Color32 colour)
{
  text = OrEmpty(text);
  const int textLength = static_cast<int>(strlen(text));
  const float spacing = static_cast<float>(m_iLineSpacing);
  int total = 0;
  int start = 0;
  for (int line = 0;; ++line)
  {
    int end = LineEnd(text, textLength, start);
    CVector2 at{position.x - GetTextWidth(text + start, end - start, 1.0f) / 2.0f,
                position.y + static_cast<float>(line) * spacing};
    total += DrawTextIn(scratchImages, text + start, end - start, at, colour, spacing, 1.0f);
    if (end >= textLength)
      break;
    start = end + 1;
  }
  return total;
}

int CFontBase::DrawWrapped(const char* text, const CVector2& position, CImageBase& target, Color32 colour, int /*reserved1*/,
                           int /*reserved2*/, int* count, int /*reserved3*/, float lineAdvance, uint32_t flags)
{
  if (count)
    *count = 0;
  text = OrEmpty(text);
  return DrawWrappedIn(text, static_cast<int>(strlen(text)), position, target, colour, lineAdvance, flags);
}

int CFontBase::DrawWrappedIn(const char* text, int textLength, const CVector2& position, CImageBase& target, Color32 colour,
                             float lineAdvance, uint32_t flags)
{
  if (lineAdvance == 0.0f)
    lineAdvance = static_cast<float>(m_iLineSpacing);
  if (flags & 1)
  {
    int total = 0;
    int start = 0;
    for (int line = 0;; ++line)
    {
      int end = LineEnd(text, textLength, start);
      bool last = end >= textLength;
      int length = last ? std::min(end - start, kWrappedLastLineBytes) : end - start;
      CVector2 at{position.x - GetTextWidth(text + start, length, 1.0f) / 2.0f,
                  position.y + static_cast<float>(line) * lineAdvance};
      total += DrawWrappedIn(text + start, length, at, target, colour, lineAdvance, flags & ~1u);
      if (last)
        break;
      start = end + 1;
    }
    return total;
  }

  int lines = 1;
  CVector2 pen = position;
  int i = 0;
  while (i < textLength)
  {
    char c = text[i];
    if (c == ' ')
    {
      pen.x += static_cast<float>(m_iSpaceWidth);
      ++i;
    }
    else if (c == '\n')
    {
      if (i + 1 < textLength)
      {
        pen.x = position.x;
        pen.y += lineAdvance;
        ++lines;
      }
      ++i;
    }
    else
    {
      int length = 0;
      MeasureWordIn(text + i, textLength - i, length, 1.0f, "en");
      pen.x += DrawRunToImage(text + i, length, pen, target, colour, DrawMode_Alpha, static_cast<int>(flags), 1.0f);
      i += length;
    }
  }
  return lines;
}

void CFontBase::RenderTextToImage(const char* run, int length, CImageD3D& target, int lineAdvance, uint32_t createFlags,
                                  uint32_t flags, const CIntPoint* maximumSize)
{
  if (!run)
  {
    run = "";
    length = 0;
  }
  if (lineAdvance == 0)
    lineAdvance = m_iLineSpacing;
  const int textWidth = static_cast<int>(std::lround(GetTextWidth(run, length, 1.0f)));
  const int lines = 1 + static_cast<int>(std::count(run, run + length, '\n'));
  int width = textWidth + 1;
  int height = m_iLineHeight + lineAdvance * (lines - 1);
  if (maximumSize && maximumSize->x > 0)
  {
    width = std::min(width, maximumSize->x);
    height = std::min(height, maximumSize->y);
  }
  // A font without metrics or a zero limit still gets an image to draw into.
  width = std::max(width, 1);
  height = std::max(height, 1);
  target.Create(width, height, ImageFormat_8Bit, createFlags);
  target.Clear(0);

  // The text ends at the run's end or at a NUL inside it.
  const void* nul = memchr(run, 0, static_cast<size_t>(length));
  const int textLength = nul ? static_cast<int>(static_cast<const char*>(nul) - run) : length;
  CVector2 at{(flags & 1) ? static_cast<float>((textWidth + 1) / 2) : 0.0f, 0.0f};
  DrawWrappedIn(run, textLength, at, target, 0xFFFFFFFF, static_cast<float>(lineAdvance), flags);
}

void CFontBase::RenderOutlinedTextToImage(std::vector<CImageD3D*>& scratchImages, const char* run, int length,
                                          CImageD3D& target, int /*reserved1*/, int /*reserved2*/, int /*reserved3*/,
                                          int /*reserved4*/, const CIntPoint* maximumSize)
{
  if (!run)
  {
    run = "";
    length = 0;
  }
  CImageD3D& text = AddScratchImage(scratchImages);
  RenderTextToImage(run, length, text, 0, ImageFlag_PowerOfTwo, 0, maximumSize);
  target.Create(text.m_iWidth + 3, text.m_iHeight + 4, ImageFormat_BGRA, ImageFlag_RenderTarget | ImageFlag_Premultiplied);
  char name[256] = {};
  memcpy(name, run, static_cast<size_t>(std::clamp(length, 0, 255)));
  target.SetName(name);

  // Nine dark copies blur a shadow over 3 x 3 pixels around (2, 3); the
  // white text goes on top.
  struct CPass
  {
    float m_fX, m_fY;
    Color32 m_uColour;
  };
  static const CPass kPasses[] = {
      {2, 3, 0x0D000000}, {2, 2, 0x09000000}, {3, 3, 0x09000000}, {2, 4, 0x09000000}, {1, 3, 0x09000000},
      {1, 2, 0x08000000}, {1, 4, 0x08000000}, {3, 2, 0x08000000}, {3, 4, 0x08000000}, {0, 0, 0xFFFFFFFF},
  };
  const CVector2 size{static_cast<float>(text.m_iWidth), static_cast<float>(text.m_iHeight)};
  RenderLock lock;
  PushRenderTarget(&target);
  target.Clear(0);
  for (const CPass& pass : kPasses)
    text.Draw(scratchImages, {pass.m_fX, pass.m_fY}, {0.0f, 0.0f}, size, DrawMode_Alpha, pass.m_uColour, {1.0f, 1.0f});
  PopRenderTarget();
}
