/*
 * Text helpers that format, slice, search, split and convert strings, with most of the shared work
 * done by the helpers in the unnamed namespace. Functions whose target may also be an input build
 * the result in a local buffer and copy it over at the end. Encoding to UTF-8 takes one code point
 * at a time through NextUtf16 and EncodeUtf8. In the other direction the strict converter checks
 * each sequence with IsLegalUtf8, while Utf8NextChar is a separate, more lenient decoder. Nothing
 * is remembered between calls: the splitters and Utf8NextChar keep their progress in the caller's
 * offset.
 */
#include "Vantro/Str.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vantro/Log.h"

namespace
{
constexpr int kFormatStringSize = 8192;
constexpr const char kOptionSeparator[] = "-randomizer_output ";
// sizeof counts the terminator, which must not be part of the text searched for.
constexpr int kOptionSeparatorLength = sizeof(kOptionSeparator) - 1;

// Copies at most 255 bytes of text and terminates.
char* CopyCut256(char (&out)[256], const char* text, size_t length)
{
  if (length > 255)
    length = 255;
  // The regions may overlap, since a caller can pass a path that lies in the target buffer itself;
  // memcpy would not allow that.
  memmove(out, text, length);
  out[length] = 0;
  return out;
}

bool IsSeparator(char c)
{
  return c == '/' || c == '\\';
}

// Finds the name's start and its last dot in one pass, then lets ApplySliceRule settle the slice.
// For "maps/cave.lvl" the start is 5 and the last dot 9, so 4 characters remain: "cave". A path
// ending in a separator leaves nothing and gives the empty text.
char* BaseNameOf(const char* path, int length, char (&out)[256])
{
  int start = 0;
  int lastDot = -1;
  for (int i = 0; i < length; i++)
  {
    if (IsSeparator(path[i]))
      start = i + 1;
    else if (path[i] == '.')
      lastDot = i;
  }
  int position = start;
  // A '.' inside a folder name is no extension of the file; a name starting
  // with its only '.' gives length 0, which keeps it whole.
  int count = lastDot >= start ? lastDot - start : 0;
  if (!ApplySliceRule(length, position, count))
  {
    out[0] = 0;
    return out;
  }
  return CopyCut256(out, path + position, (size_t)count);
}

// Shared by both public splitters. "a,,b" gives "a", an empty field and "b". After "a," the offset
// already equals the length, so a caller's loop ends without a final empty field.
std::string SplitAt(const std::string& text, const char* separator, size_t separatorLength, int& offset)
{
  int length = (int)text.size();
  if (offset < 0)
    offset = 0;
  if (offset >= length)
  {
    offset = length;
    return std::string();
  }
  size_t found = text.find(separator, (size_t)offset, separatorLength);
  if (found == std::string::npos)
  {
    std::string rest = text.substr((size_t)offset);
    offset = length;
    return rest;
  }
  std::string field = text.substr((size_t)offset, found - (size_t)offset);
  offset = (int)(found + separatorLength);
  return field;
}

// One code point of NUL-terminated UTF-16; false at the end and at an
// unpaired surrogate.
bool NextUtf16(const char16_t*& text, uint32_t& codePoint)
{
  uint32_t unit = text[0];
  if (unit == 0)
    return false;
  if (unit >= 0xD800 && unit <= 0xDBFF)
  {
    // Reading one unit ahead stays inside the text: if the high surrogate is the last unit, this
    // is the terminator, which fails the range test below.
    uint32_t low = text[1];
    if (low < 0xDC00 || low > 0xDFFF)
      return false;
    // Each half carries 10 bits. D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
    codePoint = ((unit - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
    text += 2;
    return true;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF)
    return false;
  codePoint = unit;
  text += 1;
  return true;
}

// Returns the number of bytes and writes no terminator. U+20AC takes the three-byte branch and
// becomes E2 82 AC. Four bytes are enough because NextUtf16 delivers nothing above U+10FFFF.
int EncodeUtf8(uint32_t codePoint, char (&bytes)[4])
{
  if (codePoint < 0x80)
  {
    bytes[0] = (char)codePoint;
    return 1;
  }
  if (codePoint < 0x800)
  {
    bytes[0] = (char)(0xC0 | (codePoint >> 6));
    bytes[1] = (char)(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000)
  {
    bytes[0] = (char)(0xE0 | (codePoint >> 12));
    bytes[1] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[2] = (char)(0x80 | (codePoint & 0x3F));
    return 3;
  }
  bytes[0] = (char)(0xF0 | (codePoint >> 18));
  bytes[1] = (char)(0x80 | ((codePoint >> 12) & 0x3F));
  bytes[2] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
  bytes[3] = (char)(0x80 | (codePoint & 0x3F));
  return 4;
}

// Trailing bytes announced by a lead byte; continuation bytes announce none.
int TrailingBytesUtf8(uint8_t lead)
{
  if (lead < 0xC0)
    return 0;
  if (lead < 0xE0)
    return 1;
  if (lead < 0xF0)
    return 2;
  if (lead < 0xF8)
    return 3;
  // Five- and six-byte leads are still measured here; ConvertUtf8ToUtf16 then reports them as
  // exhausted when the source is too short, or has IsLegalUtf8 refuse them by their length.
  if (lead < 0xFC)
    return 4;
  return 5;
}

bool IsContinuation(uint8_t byte)
{
  return (byte & 0xC0) == 0x80;
}

// Formats aside first: callers often pass the target as an argument too.
__attribute__((format(printf, 2, 0))) int Format256V(char (&out)[256], const char* format, va_list args)
{
  char formatted[256];
  int written = vsnprintf(formatted, sizeof(formatted), format, args);
  if (written < 0)
  {
    out[0] = 0;
    return -1;
  }
  memcpy(out, formatted, strlen(formatted) + 1);
  // vsnprintf returns the length the whole text would have needed, so a value above 255 means a
  // cut; the target still holds the first 255 characters.
  return written > 255 ? -1 : written;
}
} // namespace

bool ApplySliceRule(int textLength, int& position, int& length)
{
  if (textLength < 0)
    textLength = 0;
  if (position < 0)
  {
    // With 10 characters, position -3 becomes 7, and 3 characters are left after it.
    position += textLength;
    if (position < 0)
      position = 0;
  }
  if (position > textLength)
    position = textLength;
  int left = textLength - position;
  // With 3 characters left, length 0 becomes 3 and -1 becomes 2, while -5 ends at -2 and is
  // reported as an empty slice.
  if (length <= 0)
    length += left;
  else if (length > left)
    length = left;
  if (length <= 0)
  {
    length = 0;
    return false;
  }
  return true;
}

std::string StrFormatString(const char* format, ...)
{
  std::string out;
  va_list args;
  va_start(args, format);
  StrFormatAssignV(out, format, args);
  va_end(args);
  return out;
}

std::string& StrFormatAssign(std::string& out, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  StrFormatAssignV(out, format, args);
  va_end(args);
  return out;
}

std::string& StrFormatAssignV(std::string& out, const char* format, va_list args)
{
  // The text is finished here before the target is assigned, so an argument may point into the
  // target string.
  char buffer[kFormatStringSize];
  if (vsnprintf(buffer, sizeof(buffer), format, args) < 0)
    buffer[0] = 0;
  out.assign(buffer);
  return out;
}

char* StrFormat256(char (&out)[256], const char* format, ...)
{
  va_list args;
  va_start(args, format);
  Format256V(out, format, args);
  va_end(args);
  return out;
}

int StrFormat256Len(char (&out)[256], const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int written = Format256V(out, format, args);
  va_end(args);
  return written;
}

char* StrFormatFloatTrimmed(char (&out)[256], float value, int decimals)
{
  if (decimals < 0)
    decimals = 0;
  float threshold;
  if (decimals == 6)
    threshold = 1.0000001e-6f;
  else if (decimals == 2)
    threshold = 0.01f;
  else
    threshold = powf(10.0f, (float)-decimals);
  // This also removes the sign: with two decimals, -0.004 would print as "-0.00" and be trimmed to
  // "-0".
  if (value > -threshold && value < threshold)
    value = 0.0f;
  snprintf(out, sizeof(out), "%.*f", decimals, (double)value);
  // Without a point (no decimals, inf, nan) the zeros are part of the number.
  if (!strchr(out, '.'))
    return out;
  int i = (int)strlen(out) - 1;
  while (i > 1 && out[i] == '0')
  {
    out[i] = 0;
    // Stopping at the point protects the zeros before it: "100.00" becomes "100", and "12.50" has
    // already stopped at "12.5".
    if (out[i - 1] == '.')
    {
      out[i - 1] = 0;
      break;
    }
    i--;
  }
  return out;
}

char* StrConcat256(char (&out)[256], const char* a, const char* b)
{
  // Built aside, since either text may be the target itself.
  char joined[256];
  int length = 0;
  for (const char* text : {a, b})
  {
    if (!text)
      continue;
    while (*text && length < 255)
      joined[length++] = *text++;
  }
  joined[length] = 0;
  memcpy(out, joined, (size_t)length + 1);
  return out;
}

std::string StrConcat(const std::string& a, const char* b)
{
  std::string out = a;
  if (b)
    out += b;
  return out;
}

// A null or empty pattern is found at index 0, except in an empty text, which gives -1 for every
// pattern.
int StrFind(const std::string& text, const char* pattern)
{
  if (text.empty())
    return -1;
  size_t found = text.find(pattern ? pattern : "");
  return found == std::string::npos ? -1 : (int)found;
}

// The pointer belongs to the string and is good only until that string is changed or destroyed.
const char* StrCStr(const std::string& text)
{
  return text.empty() ? "" : text.c_str();
}

bool StrReplaceAll(std::string& text, const char* pattern, const char* replacement)
{
  VASSERT(pattern && *pattern);
  // An empty pattern matches at every position, so the loop below would never end.
  if (!pattern || !*pattern)
    return false;
  if (!replacement)
    replacement = "";
  size_t patternLength = strlen(pattern);
  size_t replacementLength = strlen(replacement);
  bool replaced = false;
  size_t position = 0;
  while ((position = text.find(pattern, position, patternLength)) != std::string::npos)
  {
    text.replace(position, patternLength, replacement, replacementLength);
    // Stepping over the inserted text keeps a replacement that contains the pattern, such as "a"
    // by "aa", from being matched again without end.
    position += replacementLength;
    replaced = true;
  }
  return replaced;
}

bool StrReplaceAll256(char (&text)[256], const char* pattern, const char* replacement)
{
  VASSERT(pattern && *pattern);
  if (!pattern || !*pattern)
    return false;
  if (!replacement)
    replacement = "";
  size_t patternLength = strlen(pattern);
  size_t sourceLength = strnlen(text, 255);
  char result[256];
  size_t length = 0;
  bool replaced = false;
  size_t i = 0;
  // Builds the result aside, because a longer replacement would overwrite source characters not
  // yet read. When the result is full the rest of the source is dropped.
  while (i < sourceLength && length < 255)
  {
    if (i + patternLength <= sourceLength && memcmp(text + i, pattern, patternLength) == 0)
    {
      for (const char* r = replacement; *r && length < 255; r++)
        result[length++] = *r;
      i += patternLength;
      replaced = true;
    }
    else
    {
      result[length++] = text[i++];
    }
  }
  result[length] = 0;
  memcpy(text, result, length + 1);
  return replaced;
}

std::string& StrTrimQuotes(std::string& text)
{
  // Quotes and blanks form one set, so any mixture of them is removed at either end; those between
  // other characters stay.
  size_t first = text.find_first_not_of("\" ");
  if (first == std::string::npos)
  {
    text.clear();
    return text;
  }
  size_t last = text.find_last_not_of("\" ");
  if (first != 0 || last != text.size() - 1)
    text = text.substr(first, last - first + 1);
  return text;
}

std::string StrTrimBlanks(const std::string& text)
{
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos)
    return std::string();
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string& StrToLower(std::string& text)
{
  // The cast matters: tolower is undefined for negative values, which bytes above 0x7F would be
  // where char is signed.
  for (char& c : text)
    c = (char)tolower((unsigned char)c);
  return text;
}

std::string& StrToTitle(std::string& text)
{
  for (char& c : text)
  {
    if (c == '_')
      c = ' ';
  }
  // Needs the underscores already turned into blanks, as it looks for a blank before each
  // character: "fire_ball" becomes "Fire Ball". Letters elsewhere in a word keep their case.
  for (size_t i = 0; i < text.size(); i++)
  {
    if (i == 0 || text[i - 1] == ' ')
      text[i] = (char)toupper((unsigned char)text[i]);
  }
  return text;
}

char* StrExtension(const std::string& path, char (&out)[256])
{
  size_t dot = path.rfind('.');
  if (dot == std::string::npos)
  {
    out[0] = 0;
    return out;
  }
  // A path ending in '.' copies 0 characters and gives the empty text, just like a path without a
  // dot.
  return CopyCut256(out, path.c_str() + dot + 1, path.size() - dot - 1);
}

char* StrBaseName(const std::string& path, char (&out)[256])
{
  return BaseNameOf(path.c_str(), (int)path.size(), out);
}

char* PathBaseName(const char* path, char (&out)[256])
{
  if (!path)
  {
    out[0] = 0;
    return out;
  }
  return BaseNameOf(path, (int)strlen(path), out);
}

// Parsing stops at the first character that does not fit the number. Text without a leading number
// gives 0, which callers cannot tell from a real "0".
int StrToInt(const std::string& text)
{
  char buffer[256];
  return atoi(CopyCut256(buffer, text.c_str(), text.size()));
}

float StrToFloat(const std::string& text)
{
  char buffer[256];
  return (float)atof(CopyCut256(buffer, text.c_str(), text.size()));
}

// The upper bounds are inclusive: 1024 gives "1024 bytes" and 1048576 gives "1024 KB", while 1536
// gives "1.5 KB".
char* FormatByteSize(char (&out)[256], int64_t byteCount)
{
  if (byteCount <= 1024)
    return StrFormat256(out, "%lli bytes", (long long)byteCount);
  const char* unit;
  float divisor;
  if (byteCount <= 1048576)
  {
    unit = "KB";
    divisor = 1024.0f;
  }
  else if (byteCount <= 1073741824)
  {
    unit = "MB";
    divisor = 1048576.0f;
  }
  else
  {
    unit = "GB";
    divisor = 1073741824.0f;
  }
  char number[256];
  StrFormatFloatTrimmed(number, (float)byteCount / divisor, 2);
  return StrFormat256(out, "%s %s", number, unit);
}

std::string StrSplitAtChar(const std::string& text, char separator, int& offset)
{
  // A single character without a terminator is enough here, because the search is given its
  // length.
  return SplitAt(text, &separator, 1, offset);
}

std::string StrSplitAtOption(const std::string& commandLine, int& offset)
{
  return SplitAt(commandLine, kOptionSeparator, kOptionSeparatorLength, offset);
}

int Utf16ToUtf8(const char16_t* text, char* target, int targetSize)
{
  if (!target || targetSize <= 0)
    return 0;
  int length = 0;
  uint32_t codePoint;
  while (text && NextUtf16(text, codePoint))
  {
    char bytes[4];
    int count = EncodeUtf8(codePoint, bytes);
    // The 1 keeps room for the terminator. A character is written whole or not at all: with a
    // target of 4 bytes, "a" followed by U+20AC stops after "a", since 1 + 3 + 1 exceeds 4.
    if (length + count + 1 > targetSize)
      break;
    memcpy(target + length, bytes, (size_t)count);
    length += count;
  }
  target[length] = 0;
  return length;
}

std::string Utf16ToUtf8String(const char16_t* text)
{
  std::string out;
  uint32_t codePoint;
  while (text && NextUtf16(text, codePoint))
  {
    char bytes[4];
    out.append(bytes, (size_t)EncodeUtf8(codePoint, bytes));
  }
  return out;
}

std::u16string Utf8ToUtf16String(const char* text)
{
  if (!text)
    return std::u16string();
  size_t length = strlen(text);
  // Never more units than bytes, plus the terminator.
  std::u16string out(length + 1, u'\0');
  const uint8_t* source = (const uint8_t*)text;
  char16_t* target = out.data();
  ConvertUtf8ToUtf16(&source, source + length, &target, out.data() + out.size());
  // The conversion result is not looked at; the target cursor marks the end of the valid part, and
  // the unused units and the spare terminator are cut off here.
  out.resize((size_t)(target - out.data()));
  return out;
}

EUtfConvert ConvertUtf8ToUtf16(const uint8_t** source, const uint8_t* sourceEnd, char16_t** target, char16_t* targetEnd)
{
  EUtfConvert result = EUtfConvert::Ok;
  const uint8_t* s = *source;
  char16_t* t = *target;
  while (s < sourceEnd)
  {
    int extra = TrailingBytesUtf8(*s);
    // Must come before IsLegalUtf8, which reads the trailing bytes. With 2 bytes left, a lead
    // announcing 2 more does not fit.
    if (extra >= sourceEnd - s)
    {
      result = EUtfConvert::SourceExhausted;
      break;
    }
    if (!IsLegalUtf8(s, extra + 1))
    {
      result = EUtfConvert::SourceIllegal;
      break;
    }
    // The mask keeps the lead's payload bits: for 2 trailing bytes it is 0x7F >> 3 = 0x0F, so 0xE2
    // contributes 2.
    uint32_t codePoint = extra == 0 ? s[0] : (uint32_t)(s[0] & (0x7F >> (extra + 1)));
    for (int k = 1; k <= extra; k++)
      codePoint = (codePoint << 6) | (s[k] & 0x3F);
    if (t >= targetEnd)
    {
      result = EUtfConvert::TargetExhausted;
      break;
    }
    if (codePoint <= 0xFFFF)
    {
      if (codePoint >= 0xD800 && codePoint <= 0xDFFF)
      {
        result = EUtfConvert::SourceIllegal;
        break;
      }
      *t++ = (char16_t)codePoint;
    }
    else if (codePoint > 0x10FFFF)
    {
      result = EUtfConvert::SourceIllegal;
      break;
    }
    else
    {
      // Both halves must fit, so a surrogate pair is never split at the end of the target.
      if (t + 1 >= targetEnd)
      {
        result = EUtfConvert::TargetExhausted;
        break;
      }
      // For U+1F600 this leaves 0xF600, whose upper bits give 0xD83D and whose lower ten give
      // 0xDE00.
      codePoint -= 0x10000;
      *t++ = (char16_t)(0xD800 + (codePoint >> 10));
      *t++ = (char16_t)(0xDC00 + (codePoint & 0x3FF));
    }
    // The source advances only after its units are written, so each failure above leaves the
    // cursor at the start of the sequence.
    s += extra + 1;
  }
  *source = s;
  *target = t;
  return result;
}

bool IsLegalUtf8(const uint8_t* bytes, int length)
{
  if (!bytes || length < 1 || length > 4)
    return false;
  uint8_t lead = bytes[0];
  // The lead must announce exactly this length; 0xC0, 0xC1 and leads above
  // 0xF4 only start overlong or out-of-range forms.
  switch (length)
  {
  case 1:
    return lead < 0x80;
  case 2:
    if (lead < 0xC2 || lead > 0xDF)
      return false;
    break;
  case 3:
    if (lead < 0xE0 || lead > 0xEF)
      return false;
    break;
  default:
    if (lead < 0xF0 || lead > 0xF4)
      return false;
    break;
  }
  // Starts at the third byte because the second has a range that depends on the lead and is
  // checked last. One-byte sequences have already returned, so bytes[1] exists by then.
  for (int k = 2; k < length; k++)
  {
    if (!IsContinuation(bytes[k]))
      return false;
  }
  uint8_t second = bytes[1];
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead == 0xE0)
    low = 0xA0; // overlong below U+0800
  else if (lead == 0xED)
    high = 0x9F; // surrogates
  else if (lead == 0xF0)
    low = 0x90; // overlong below U+10000
  else if (lead == 0xF4)
    high = 0x8F; // above U+10FFFF
  return second >= low && second <= high;
}

char16_t Utf8NextChar(const char* text, int& offset)
{
  // No real length is needed: a zero byte is not a continuation byte, so decoding never reads past
  // the terminator.
  return Utf8NextChar(text, INT_MAX, offset);
}

char16_t Utf8NextChar(const char* text, int length, int& offset)
{
  if (!text)
    return 0;
  // Bytes outside the range read as 0, which ends the text as a lead and breaks off a sequence as
  // a trailing byte.
  auto byteAt = [&](int i) -> uint8_t { return i >= 0 && i < length ? (uint8_t)text[i] : 0; };
  uint8_t lead = byteAt(offset);
  if (lead == 0)
    return 0;
  if (lead < 0x80)
  {
    offset++;
    return lead;
  }
  int extra;
  uint32_t value;
  if ((lead & 0xE0) == 0xC0)
  {
    extra = 1;
    value = lead & 0x1F;
  }
  else if ((lead & 0xF0) == 0xE0)
  {
    extra = 2;
    value = lead & 0x0F;
  }
  else if ((lead & 0xF8) == 0xF0)
  {
    extra = 3;
    value = lead & 0x07;
  }
  else if ((lead & 0xFC) == 0xF8)
  {
    extra = 4;
    // The lead's own bits would land at bit 24 or higher, and only the low 16 bits are returned,
    // so they are left out.
    value = 0;
  }
  else
  {
    // 0x80-0xBF and 0xFC-0xFF: read as the lead of the six-byte form.
    extra = 5;
    value = 0;
  }
  for (int k = 1; k <= extra; k++)
  {
    uint8_t byte = byteAt(offset + k);
    if (!IsContinuation(byte))
    {
      // Leaves the offset on the byte that broke the sequence: for C3 41 it moves by 1 and rests
      // on the 'A'.
      offset += k;
      return 0;
    }
    value = (value << 6) | (byte & 0x3F);
  }
  offset += extra + 1;
  // U+1F600 comes back as 0xF600, with all four of its bytes consumed.
  return (char16_t)(value & 0xFFFF);
}
