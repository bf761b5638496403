/*
 * Cuts texts into pieces and turns '+'-joined names into bit sets and back. The view methods
 * return slices of the caller's buffer, which must outlive them, while the Text functions return
 * copies. Split and TextSplitAtChar keep their progress in an offset owned by the caller, who
 * starts it at 0 and passes it back on the next call. Both flag parsers run on that loop: a field
 * is split off, trimmed and looked up in the name table, and its index picks the bit.
 */
#include "Vantro/StrView.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Str.h"

namespace
{
// strchr also matches the terminating zero of the set, so without the first test a zero byte would
// count as a member of any set.
bool InSet(char c, const char* set)
{
  return c != 0 && set && strchr(set, c) != nullptr;
}

// Index of the table name equal to the text ignoring case, -1 when none is.
int FindFlagName(const char* text, size_t length, const char* const* names)
{
  if (!names)
    return -1;
  for (int i = 0; names[i]; i++)
  {
    const char* name = names[i];
    // Comparing the lengths first rules out prefix matches and keeps name[k] inside the table name
    // in the loop below.
    if (strlen(name) != length)
      continue;
    size_t k = 0;
    // tolower is undefined for negative values, which bytes above 127 would be where char is
    // signed; hence the casts.
    while (k < length && tolower((unsigned char)name[k]) == tolower((unsigned char)text[k]))
      k++;
    if (k == length)
      return i;
  }
  return -1;
}
} // namespace

CStrView::CStrView(const char* text)
  : m_pText(text)
  , m_iLength(text ? (int32_t)strlen(text) : 0)
{
}

std::string CStrView::ToString() const
{
  return IsEmpty() ? std::string() : std::string(m_pText, (size_t)m_iLength);
}

int CStrView::Find(const char* pattern, int start) const
{
  if (IsEmpty() || start >= m_iLength)
    return -1;
  if (start < 0)
    start = 0;
  int patternLength = pattern ? (int)strlen(pattern) : 0;
  // The bound lets a match end exactly at the end of the view: with length 5 and a pattern of 2,
  // the last i tried is 3.
  for (int i = start; i + patternLength <= m_iLength; i++)
  {
    if (memcmp(m_pText + i, pattern, (size_t)patternLength) == 0)
      return i;
  }
  return -1;
}

CStrView CStrView::Trim(const char* set) const
{
  if (IsEmpty())
    return CStrView();
  int first = 0;
  while (first < m_iLength && InSet(m_pText[first], set))
    first++;
  // If every character was in the set, the rest has length 0 and TrimRight turns it into the null
  // view.
  return CStrView(m_pText + first, m_iLength - first).TrimRight(set);
}

CStrView CStrView::TrimRight(const char* set) const
{
  if (IsEmpty())
    return CStrView();
  int end = m_iLength;
  while (end > 0 && InSet(m_pText[end - 1], set))
    end--;
  return end > 0 ? CStrView(m_pText, end) : CStrView();
}

CStrView CStrView::Split(char separator, int& offset) const
{
  if (offset < 0)
    offset = 0;
  if (IsEmpty() || offset >= m_iLength)
  {
    offset = m_iLength;
    return CStrView();
  }
  const char* start = m_pText + offset;
  const char* found = (const char*)memchr(start, separator, (size_t)(m_iLength - offset));
  if (!found)
  {
    offset = m_iLength;
    return CStrView(start, (int32_t)(m_pText + m_iLength - start));
  }
  // Splitting "a,,b" at ',' returns "a", the null view and "b", with the offset at 2, 3 and 4. The
  // null view in the middle looks like the one at the end of the text; only the offset, still
  // short of the length, shows that more follows.
  offset = (int)(found - m_pText) + 1;
  return found > start ? CStrView(start, (int32_t)(found - start)) : CStrView();
}

int CStrView::ToInt() const
{
  if (IsEmpty())
    return 0;
  // A view has no terminating zero and atoi needs one, so the digits are copied out first.
  char buffer[256];
  size_t length = m_iLength > 255 ? 255 : (size_t)m_iLength;
  memcpy(buffer, m_pText, length);
  buffer[length] = 0;
  return atoi(buffer);
}

CStrView CStrView::SubstrUtf8(int position, int count) const
{
  if (IsEmpty())
    return CStrView();
  // Characters up to the end or the first one that does not decode.
  int total = 0;
  int offset = 0;
  // The first pass only counts, because a negative position or count needs the total. With 5
  // characters, position -2 and count 0 become position 3 and count 2.
  while (offset < m_iLength && Utf8NextChar(m_pText, m_iLength, offset) != 0)
    total++;
  if (!ApplySliceRule(total, position, count))
    return CStrView();
  offset = 0;
  for (int i = 0; i < position; i++)
    Utf8NextChar(m_pText, m_iLength, offset);
  int start = offset;
  for (int i = 0; i < count; i++)
    Utf8NextChar(m_pText, m_iLength, offset);
  // Position and count are in characters, but start and offset are in bytes, as the view needs.
  return CStrView(m_pText + start, offset - start);
}

uint32_t CStrView::ParseFlags(const char* const* names) const
{
  uint32_t flags = 0;
  int offset = 0;
  for (;;)
  {
    CStrView field = Split('+', offset).Trim(" ");
    // A field of blanks alone is also empty after the trim, so "A + + B" stops after A.
    if (field.IsEmpty())
      return flags;
    int index = FindFlagName(field.m_pText, (size_t)field.m_iLength, names);
    if (index >= 0)
    {
      // The mask keeps the shift below 32, since shifting a 32-bit value further is undefined.
      flags |= 1u << (index & 31);
      continue;
    }
    // The log's %s needs a terminated text, so the field is copied; the cut at 255 affects the
    // message only.
    char name[256];
    size_t length = field.m_iLength > 255 ? 255 : (size_t)field.m_iLength;
    memcpy(name, field.m_pText, length);
    name[length] = 0;
    LogPrintF("Unknown flag: %s", true, name);
    BreakIfDebugging();
  }
}

std::string TextSubstr(const char* text, int position, int length)
{
  // Position and length count bytes here, not UTF-8 characters as in SubstrUtf8.
  if (!text || !ApplySliceRule((int)strlen(text), position, length))
    return std::string();
  return std::string(text + position, (size_t)length);
}

std::string TextSplitAtChar(const char* text, char separator, int& offset)
{
  if (!text)
    return std::string();
  if (offset < 0)
    offset = 0;
  const char* start = text + offset;
  const char* end = start;
  while (*end && *end != separator)
    end++;
  // Steps over a separator but not over the terminating zero, so further calls at the end stay
  // there and return empty strings. TextParseFlags relies on that to stop.
  offset = (int)(end - text) + (*end ? 1 : 0);
  return std::string(start, (size_t)(end - start));
}

uint32_t TextParseFlags(const char* text, const char* const* names)
{
  uint32_t flags = 0;
  if (!text)
    return flags;
  int offset = 0;
  for (;;)
  {
    std::string field = StrTrimBlanks(TextSplitAtChar(text, '+', offset));
    if (field.empty())
      return flags;
    int index = FindFlagName(field.c_str(), field.size(), names);
    if (index >= 0)
      flags |= 1u << (index & 31);
    else
      LogPrintF("Unknown flag: %s", true, field.c_str());
  }
}

std::string FlagNamesFromMask(uint32_t mask, const char* const* names)
{
  std::string joined;
  if (!names)
    return joined;
  // Stops at the null entry or after 32 names, whichever comes first. Mask 5 with the names A, B,
  // C gives "A+C".
  for (int i = 0; i < 32 && names[i]; i++)
  {
    if (!(mask & (1u << i)))
      continue;
    if (!joined.empty())
      joined += '+';
    joined += names[i];
  }
  return joined;
}

CStrView CStrView::GetTagAttribute(const char* key) const
{
  if (IsEmpty() || !key || !*key)
    return CStrView();
  const int keyLength = static_cast<int>(strlen(key));
  // Each blank starts a token. For "img src=a w=5" and the key "w", the blank at 9 starts "w=5"
  // and the result is "5".
  for (int i = 0; i < m_iLength; ++i)
  {
    if (m_pText[i] != ' ')
      continue;
    const char* token = m_pText + i + 1;
    int tokenLength = 0;
    while (i + 1 + tokenLength < m_iLength && token[tokenLength] != ' ')
      ++tokenLength;
    // The length test comes first because it keeps both the memcmp and the read of
    // token[keyLength] inside the token.
    if (tokenLength > keyLength && memcmp(token, key, static_cast<size_t>(keyLength)) == 0 && token[keyLength] == '=')
      return CStrView(token + keyLength + 1, tokenLength - keyLength - 1);
  }
  return CStrView();
}
