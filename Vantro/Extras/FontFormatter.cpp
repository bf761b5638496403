// The tag parser and the layout of formatted text.

#include "Vantro/Extras/FontFormatter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/FontBase.h"
#include "Vantro/Log.h"
#include "Vantro/Str.h"

namespace
{
// The longest name a resource is looked up by.
constexpr size_t kMaxResourceName = 200;

// n(x): to the nearest integer, halves away from zero.
int RoundAway(float value) { return static_cast<int>(std::lround(value)); }

// A character starts at every byte that is no continuation byte, so that
// counting and slicing never stall on malformed text.
bool IsContinuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

int NextCharacter(const char* text, int length, int offset)
{
  ++offset;
  while (offset < length && IsContinuation(text[offset]))
    ++offset;
  return offset;
}

// Codes that may not begin a line: a word starting with one stays on the
// line even when it passes the right edge.
bool MayNotBeginLine(char16_t code)
{
  return code == u'!' || code == u',' || code == u'.' || code == u':' || code == u'?' ||
         (code >= 0x2FF0 && code <= 0x2FFF) || code == 0x3001 || code == 0x3002 || (code >= 0xFF00 && code <= 0xFFEF);
}

// The walk over one text: the pen, the run being collected and the tag in
// force, appending to the formatter's table.
class CLayoutWalk
{
public:
  CLayoutWalk(CFontFormatter& formatter, const char* text, int length) : m_Formatter(formatter), m_pText(text), m_iLength(length) {}

  // The run from its start to here becomes a segment when it holds a byte.
  void Flush(int here)
  {
    if (here > m_iRunStart)
    {
      CStrView run(m_pText + m_iRunStart, here - m_iRunStart);
      if (Append(m_fRunX, m_fRunY, run, m_PendingTag, m_iPendingWidth, m_fPenX))
        m_iCharacters += CountFormatCharacters(run);
    }
    m_iRunStart = here;
  }
  void StartRun(int at)
  {
    m_iRunStart = at;
    m_fRunX = m_fPenX;
    m_fRunY = m_fPenY;
  }
  bool Append(float x, float y, const CStrView& text, const CStrView& tag, int width, float xEnd)
  {
    if (m_Formatter.m_iCount >= CFontFormatter::kMaxSegments)
    {
      // Once per text: the surplus is dropped, its characters not counted.
      if (!m_bReportedFull)
        LogPrintF("Formatted text has more than %d segments; the rest is not shown: %.60s", 1,
                  CFontFormatter::kMaxSegments, m_pText);
      m_bReportedFull = true;
      return false;
    }
    CFormatSegment& segment = m_Formatter.m_aSegments[m_Formatter.m_iCount++];
    segment.m_fX = x;
    segment.m_fY = y;
    segment.m_Text = text;
    segment.m_Tag = tag;
    segment.m_iWidth = width;
    segment.m_fXEnd = xEnd;
    return true;
  }

  CFontFormatter& m_Formatter;
  const char* m_pText;
  int m_iLength;
  float m_fPenX = 0.0f;
  float m_fPenY = 0.0f;
  int m_iRunStart = 0;
  float m_fRunX = 0.0f;
  float m_fRunY = 0.0f;
  CStrView m_PendingTag;
  int m_iPendingWidth = 0;
  int m_iCharacters = 0;
  bool m_bReportedFull = false;
};

// The image an "img" tag's source names, or null (refused names reported).
std::shared_ptr<CImageD3D> LoadTagImage(CResourceHandler& handler, const CStrView& source)
{
  char name[CFontFormatter::kMaxAttributeValue + 1];
  if (source.m_iLength > CFontFormatter::kMaxAttributeValue)
  {
    LogPrintF("Formatted text image name of %d bytes is too long", 1, source.m_iLength);
    return nullptr;
  }
  memcpy(name, source.m_pText, static_cast<size_t>(source.m_iLength));
  name[source.m_iLength] = 0;
  if (strlen(name) != static_cast<size_t>(source.m_iLength) || !IsPlainResourceName(name))
  {
    LogPrintF("Formatted text image '%s' is no resource name", 1, name);
    return nullptr;
  }
  return GetImageResource(handler, name, CFontFormatter::kImageLoadFlags);
}
} // namespace

bool IsTagNamed(const CStrView& tag, const char* name)
{
  const int length = static_cast<int>(strlen(name));
  return !tag.IsEmpty() && tag.m_iLength >= length && memcmp(tag.m_pText, name, static_cast<size_t>(length)) == 0 &&
         (tag.m_iLength == length || tag.m_pText[length] == ' ');
}

int CountFormatCharacters(const CStrView& text)
{
  int count = 0;
  for (int i = 0; i < text.m_iLength; ++i)
    count += IsContinuation(text.m_pText[i]) ? 0 : 1;
  return count;
}

int FormatCharacterOffset(const CStrView& text, int characters)
{
  int offset = 0;
  for (int i = 0; i < characters && offset < text.m_iLength; ++i)
    offset = NextCharacter(text.m_pText, text.m_iLength, offset);
  return offset;
}

void CFontFormatter::Clear()
{
  for (CFormatSegment& segment : m_aSegments)
  {
    segment.m_Text = CStrView();
    segment.m_Tag = CStrView();
    segment.m_iWidth = 0;
  }
  m_iCount = 0;
}

int CFontFormatter::Layout(const char* text, CFontBase* font, int maxWidth, int lineHeight, float scale,
                           std::vector<std::shared_ptr<CImageD3D>>* images, const char* const* typeNames,
                           const int* typeWidths, int defaultButtonWidth)
{
  m_fScale = scale;
  if (!text || !*text)
    return 0;
  const int length = static_cast<int>(strlen(text));
  if (lineHeight == -1)
    lineHeight = font ? RoundAway(static_cast<float>(font->m_iLineSpacing) * scale) : 0;
  const float limit = static_cast<float>(maxWidth);
  // Without a font every word measures 0: the images are still requested.
  const float spaceAdvance = font ? static_cast<float>(font->m_iSpaceWidth) * scale : 0.0f;

  CLayoutWalk walk(*this, text, length);
  int i = 0;
  while (i < length)
  {
    const char c = text[i];
    const char* close = c == '<' ? static_cast<const char*>(memchr(text + i + 1, '>', static_cast<size_t>(length - i - 1))) : nullptr;
    if (close)
    {
      walk.Flush(i);
      const CStrView tag(text + i + 1, static_cast<int32_t>(close - text - i - 1));
      walk.m_PendingTag = tag;
      walk.m_iPendingWidth = 0;
      i = static_cast<int>(close - text) + 1;
      if (IsTagNamed(tag, "img"))
      {
        // An image governs only its own segment, loaded or not.
        const CStrView source = tag.GetTagAttribute("src");
        std::shared_ptr<CImageD3D> image =
            m_pResourceHandler && !source.IsEmpty() ? LoadTagImage(*m_pResourceHandler, source) : nullptr;
        if (image)
        {
          if (images && std::find(images->begin(), images->end(), image) == images->end())
            images->push_back(image);
          const float before = walk.m_fPenX;
          walk.m_fPenX += static_cast<float>(image->m_iWidth);
          walk.Append(before, walk.m_fPenY, CStrView(), tag, image->m_iWidth, walk.m_fPenX);
        }
        walk.m_PendingTag = CStrView();
      }
      else if (IsTagNamed(tag, "button"))
      {
        int width = tag.GetTagAttribute("width").ToInt();
        if (width == 0)
        {
          width = defaultButtonWidth;
          const CStrView type = tag.GetTagAttribute("type");
          for (int t = 0; typeNames && typeWidths && typeNames[t]; ++t)
          {
            if (static_cast<int>(strlen(typeNames[t])) == type.m_iLength &&
                memcmp(typeNames[t], type.m_pText, static_cast<size_t>(type.m_iLength)) == 0)
            {
              width = typeWidths[t];
              break;
            }
          }
        }
        if (walk.m_fPenX + static_cast<float>(width) > limit)
        {
          walk.m_fPenY += static_cast<float>(lineHeight);
          walk.m_fPenX = 0.0f;
        }
        walk.Append(walk.m_fPenX, walk.m_fPenY, CStrView(), tag, width, walk.m_fPenX + static_cast<float>(width));
        walk.m_fPenX += static_cast<float>(width);
        walk.m_PendingTag = CStrView();
      }
      walk.StartRun(i);
      continue;
    }
    if (c == '\n')
    {
      walk.m_fPenY += static_cast<float>(walk.m_fPenX == 0.0f ? lineHeight / 2 : lineHeight);
      walk.Flush(i);
      walk.m_fPenX = 0.0f;
      walk.StartRun(++i);
      continue;
    }
    if (c == ' ')
    {
      if (walk.m_fPenX + spaceAdvance > limit)
      {
        // The blank is dropped; the next word wraps.
        walk.Flush(i);
        walk.StartRun(++i);
      }
      else
      {
        walk.m_fPenX += spaceAdvance;
        ++i;
      }
      continue;
    }

    int wordLength = 1;
    float wordWidth = 0.0f;
    if (font)
      wordWidth = font->MeasureWord(text + i, wordLength, scale, m_szLanguage);
    wordLength = std::clamp(wordLength, 1, length - i);
    int offset = i;
    const char16_t first = Utf8NextChar(text, length, offset);
    if (walk.m_fPenX + wordWidth <= limit || MayNotBeginLine(first))
    {
      walk.m_fPenX += wordWidth;
      i += wordLength;
      continue;
    }
    int taken = 0;
    if (walk.m_fPenX == 0.0f)
    {
      // Alone wider than the line: split before the character that would
      // pass the width, unless it may not begin a line. At least one
      // character stays, so that the walk moves on.
      while (taken < wordLength)
      {
        int next = i + taken;
        const char16_t code = Utf8NextChar(text, length, next);
        next = NextCharacter(text, length, i + taken);
        const float advance = font && code ? font->GetCharAdvance(code, scale) : 0.0f;
        if (taken > 0 && walk.m_fPenX + advance > limit && !MayNotBeginLine(code))
          break;
        walk.m_fPenX += advance;
        taken = std::min(next - i, wordLength);
      }
      if (taken >= wordLength)
      {
        i += wordLength;
        continue;
      }
    }
    walk.Flush(i + taken);
    walk.m_fPenY += static_cast<float>(lineHeight);
    walk.m_fPenX = 0.0f;
    i += taken;
    walk.StartRun(i);
  }
  walk.Flush(length);
  return walk.m_iCharacters;
}

float CFontFormatter::GetMaxXEnd() const
{
  float widest = 0.0f;
  for (int i = 0; i < m_iCount; ++i)
    widest = std::max(widest, m_aSegments[i].m_fXEnd);
  return widest;
}

bool IsPlainResourceName(const char* name)
{
  if (!name || !*name)
    return false;
  const size_t length = strlen(name);
  if (length > kMaxResourceName || name[0] == '/' || strchr(name, '\\') || strchr(name, ':'))
    return false;
  // ".." as a whole path piece climbs out of the data folder.
  for (const char* piece = name; piece;)
  {
    const char* end = strchr(piece, '/');
    const size_t size = end ? static_cast<size_t>(end - piece) : strlen(piece);
    if (size == 2 && piece[0] == '.' && piece[1] == '.')
      return false;
    piece = end ? end + 1 : nullptr;
  }
  return true;
}
