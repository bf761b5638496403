/*
 * Turns a text into an ordered list of entries and back, and moves typed values between that list
 * and the caller's variables. Load reads a file and hands its text to Parse, which rebuilds the
 * list. The Serialize methods follow m_iMode: reading finds the entry and converts its text,
 * writing formats the value and passes it to Set, and the defaults mode touches only the variable.
 * Repeated names stay as separate entries; FindIndex and Set work on the first one, and GetNth
 * reaches the others.
 */
#include "Vantro/StringTable.h"

#include <cstring>

#include "Vantro/Log.h"
#include "Vantro/Str.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// The name as FindIndex and Set use it: cut at 255 characters, lower-cased
// when the table asks for it.
void LookupName(char (&out)[256], const char* name, bool lowerCase)
{
  // A null name becomes the empty key. The limit of 255 leaves room for the terminating zero.
  size_t length = name ? strnlen(name, 255) : 0;
  if (length)
    memcpy(out, name, length);
  out[length] = 0;
  if (lowerCase)
  {
    for (size_t i = 0; i < length; i++)
    {
      // Only ASCII letters change, whatever the locale, so the bytes of longer UTF-8 characters
      // stay intact.
      if (out[i] >= 'A' && out[i] <= 'Z')
        out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
  }
}

// Offset of the first byte that does not start a well-formed UTF-8 sequence,
// -1 when the whole text is well formed.
long FirstBadUtf8(const uint8_t* text, size_t length)
{
  size_t i = 0;
  while (i < length)
  {
    uint8_t lead = text[i];
    if (lead < 0x80)
    {
      i++;
      continue;
    }
    // The lead byte gives the sequence length; 0x80 to 0xBF can only continue a sequence, so they
    // count as bad here. The remaining length is tested before IsLegalUtf8 is asked: with E2 82 at
    // the very end, 3 bytes are needed and 2 are left, so the offset of E2 is returned.
    int count = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (count == 0 || length - i < static_cast<size_t>(count) || !IsLegalUtf8(text + i, count))
      return static_cast<long>(i);
    i += static_cast<size_t>(count);
  }
  return -1;
}
} // namespace

void CStringTable::Parse(const char* text, size_t length, char separator)
{
  // A null text is treated as an empty one, so the table still ends up cleared.
  if (!text)
    length = 0;
  if (length > 2 && memcmp(text, "\xEF\xBB\xBF", 3) == 0)
  {
    text += 3;
    length -= 3;
  }

  // The count only sizes the reserve below, so that adding entries does not reallocate. It may be
  // too high, since it includes lines that are dropped later.
  size_t lineCount = 0;
  for (size_t i = 0; i < length; i++)
  {
    if (text[i] == '\n' || text[i] == 0)
      lineCount++;
  }
  // Counts a last line that has no line end.
  if (length > 0 && text[length - 1] != '\n' && text[length - 1] != 0)
    lineCount++;

  m_lEntries.clear();
  m_lEntries.reserve(lineCount);

  int nameless = 0;
  size_t start = 0;
  while (start < length)
  {
    size_t end = start;
    while (end < length && text[end] != '\n' && text[end] != 0)
      end++;
    size_t next = end < length ? end + 1 : end;

    size_t first = start;
    size_t last = end;
    // Strips every CR at both ends of the line, not just the one before the LF.
    while (first < last && text[first] == '\r')
      first++;
    while (last > first && text[last - 1] == '\r')
      last--;
    // Must move on before the tests below, because their continue statements would otherwise
    // repeat the same line forever.
    start = next;
    if (first == last)
      continue;

    const char* line = text + first;
    size_t lineLength = last - first;
    const void* found = memchr(line, separator, lineLength);
    // With no separator found is null and never equals line, so such a line goes on to become a
    // name.
    if (found == line)
    {
      nameless++;
      continue;
    }
    CEntry entry;
    if (found)
    {
      // "a=b=c" split at '=' has position 1, which gives the name "a" and a value of 5 - 1 - 1 = 3
      // characters, "b=c".
      size_t position = static_cast<size_t>(static_cast<const char*>(found) - line);
      entry.m_sName.assign(line, position);
      entry.m_sValue.assign(line + position + 1, lineLength - position - 1);
    }
    else
    {
      entry.m_sName.assign(line, lineLength);
    }
    m_lEntries.push_back(std::move(entry));
  }

  // The lines are kept either way; the log tells the file's author.
  if (nameless)
    LogPrintF("Text table: %i lines start with the separator and were dropped", true, nameless);
  // The check runs after the entries are built and changes none of them. The logged byte number
  // does not include a skipped byte-order mark.
  long bad = FirstBadUtf8(reinterpret_cast<const uint8_t*>(text), length);
  if (bad >= 0)
    LogPrintF("Text table is not UTF-8 (byte %li)", true, bad);
}

bool CStringTable::Load(const char* path, char separator)
{
  std::string text;
  if (!FileReadText(path, text))
  {
    LogPrintF("Text table not read: %s", true, path ? path : "");
    return false;
  }
  // The size is passed along, so zero bytes inside the file reach Parse and end lines there.
  Parse(text.data(), text.size(), separator);
  return true;
}

std::string CStringTable::ToText(char separator) const
{
  std::string text;
  // Only a starting size; the text grows past it when needed.
  text.reserve(10240);
  for (const CEntry& entry : m_lEntries)
    text += StrFormatString("%s%c%s\r\n", entry.m_sName.c_str(), separator, entry.m_sValue.c_str());
  return text;
}

int CStringTable::FindIndex(const char* name) const
{
  char key[256];
  LookupName(key, name, m_bLowerCaseNames);
  size_t keyLength = strlen(key);
  for (size_t i = 0; i < m_lEntries.size(); i++)
  {
    const std::string& entryName = m_lEntries[i].m_sName;
    // Bytes are compared exactly and only the key was lower-cased, so with the flag set a stored
    // name must already be in lower case to match.
    if (entryName.size() == keyLength && memcmp(entryName.data(), key, keyLength) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

void CStringTable::Set(const char* name, const char* value)
{
  int index = FindIndex(name);
  if (index >= 0)
  {
    m_lEntries[static_cast<size_t>(index)].m_sValue = value ? value : "";
    return;
  }
  CEntry entry;
  entry.m_sName = name ? name : "";
  // FindIndex searches with a lower-cased key, so the new name must be stored the same way to be
  // found again.
  if (m_bLowerCaseNames)
    StrToLower(entry.m_sName);
  entry.m_sValue = value ? value : "";
  m_lEntries.push_back(std::move(entry));
}

const char* CStringTable::GetNth(const char* name, int n) const
{
  if (!name || n < 0)
    return nullptr;
  size_t nameLength = strlen(name);
  // Compares the name as given, without the lower-casing or the cut of FindIndex. n counts down at
  // each match, so 1 returns the second value. The pointer belongs to the entry's string and may
  // dangle once the table changes.
  for (const CEntry& entry : m_lEntries)
  {
    if (entry.m_sName.size() != nameLength || memcmp(entry.m_sName.data(), name, nameLength) != 0)
      continue;
    if (n == 0)
      return entry.m_sValue.c_str();
    n--;
  }
  return nullptr;
}

void CStringTable::SerializeBool(const char* name, bool* value, bool defaultValue)
{
  switch (m_iMode)
  {
    case Mode_Read:
    {
      int index = FindIndex(name);
      *value = index < 0 ? defaultValue : StrToInt(m_lEntries[static_cast<size_t>(index)].m_sValue) != 0;
      break;
    }
    case Mode_Write:
    {
      char text[256];
      // Stored as "1" or "0"; the read branch takes any number other than 0 as true.
      Set(name, StrFormat256(text, "%i", *value ? 1 : 0));
      break;
    }
    case Mode_Defaults:
      *value = defaultValue;
      break;
  }
}

void CStringTable::SerializeString(const char* name, std::string* value)
{
  switch (m_iMode)
  {
    case Mode_Read:
    {
      int index = FindIndex(name);
      // A missing name clears the variable, so no earlier text survives a read.
      if (index < 0)
        value->clear();
      else
        *value = m_lEntries[static_cast<size_t>(index)].m_sValue;
      break;
    }
    case Mode_Write:
      Set(name, value->c_str());
      break;
    case Mode_Defaults:
      value->clear();
      break;
  }
}

void CStringTable::SerializeIntPair(const char* name, CIntPair* value, const CIntPair& defaultValue)
{
  switch (m_iMode)
  {
    case Mode_Read:
    {
      int index = FindIndex(name);
      if (index < 0)
        *value = defaultValue;
      else
        ParseIntPair(*value, m_lEntries[static_cast<size_t>(index)].m_sValue.c_str(), ',');
      break;
    }
    case Mode_Write:
    {
      char text[256];
      Set(name, FormatIntPair(text, *value, ','));
      break;
    }
    case Mode_Defaults:
      *value = defaultValue;
      break;
  }
}

void CStringTable::SerializeFloat(const char* name, float* value, float defaultValue)
{
  switch (m_iMode)
  {
    case Mode_Read:
    {
      int index = FindIndex(name);
      *value = index < 0 ? defaultValue : StrToFloat(m_lEntries[static_cast<size_t>(index)].m_sValue);
      break;
    }
    case Mode_Write:
      // Leaving the entry out works because a read without it yields the default, as long as both
      // calls pass the same default. It relies on the table holding no earlier entry of that name,
      // since nothing is removed here.
      if (*value != defaultValue)
      {
        char text[256];
        Set(name, StrFormatFloatTrimmed(text, *value, 6));
      }
      break;
    case Mode_Defaults:
      *value = defaultValue;
      break;
  }
}
