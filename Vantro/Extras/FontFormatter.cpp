// The tag parser and the layout of formatted text.

#include "Vantro/Extras/FontFormatter.h"

#include <cstring>

#include "Vantro/FontBase.h"

bool IsTagNamed(const CStrView& tag, const char* name)
{
  const int length = static_cast<int>(strlen(name));
  return tag.m_iLength >= length && memcmp(tag.m_pText, name, static_cast<size_t>(length)) == 0 &&
         (tag.m_iLength == length || tag.m_pText[length] == ' ');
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

int CFontFormatter::Layout(const char*, CFontBase*, int, int, float scale, std::vector<std::shared_ptr<CImageD3D>>*,
                           const char* const*, const int*, int)
{
  m_fScale = scale;
  return 0;
}

float CFontFormatter::GetMaxXEnd() const
{
  float widest = 0.0f;
  for (int i = 0; i < m_iCount; ++i)
    widest = m_aSegments[i].m_fXEnd > widest ? m_aSegments[i].m_fXEnd : widest;
  return widest;
}

bool IsPlainResourceName(const char* name)
{
  return name && *name;
}
