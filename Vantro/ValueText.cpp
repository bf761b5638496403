/*
 * Converts colours, number pairs and rectangles to and from their stored text, and does rectangle
 * arithmetic for layout. The parsers take one field after another through NextField, sharing a
 * running offset, so the order of the calls decides which field lands in which member. Rectangles
 * are stored with width and height but held as edges, so parsing adds and formatting subtracts.
 * The integer versions do both through WrapAdd and WrapSub.
 */
#include "Vantro/ValueText.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Vantro/Str.h"
#include "Vantro/StrView.h"

namespace
{

// The field from the offset up to the separator; the offset never passes the
// text's end.
std::string NextField(const char* text, char separator, int& offset)
{
  if (!text)
    return std::string();
  int length = static_cast<int>(strlen(text));
  // A negative offset also goes to the end, not to the start, so a bad offset yields no text from
  // the front.
  if (offset < 0 || offset > length)
    offset = length;
  return TextSplitAtChar(text, separator, offset);
}

float FieldToFloat(const std::string& field)
{
  // atof gives 0 for an empty or non-numeric field; at most the first 255 characters are
  // converted.
  if (field.size() <= 255)
    return static_cast<float>(atof(field.c_str()));
  return static_cast<float>(atof(field.substr(0, 255).c_str()));
}

// Width and height of stored rectangles wrap like the 32-bit values they are.
int32_t WrapAdd(int32_t a, int32_t b)
{
  // Unsigned arithmetic wraps by definition, where signed overflow would be undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrapSub(int32_t a, int32_t b)
{
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
} // namespace

int32_t TruncateSaturated(float value)
{
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value))
    return 0;
  // The bound is 2^31 because INT32_MAX has no exact float; the next float below is 2147483520,
  // which still fits.
  if (value >= 2147483648.0f)
    return INT32_MAX;
  if (value <= -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool ParseColor(Color32& out, const char* text)
{
  if (!text || text[0] != '#' || strlen(text) != 9)
  {
    out = 0;
    return false;
  }
  uint32_t value = 0;
  for (int i = 1; i < 9; i++)
  {
    uint32_t code = static_cast<unsigned char>(text[i]);
    // 55 is 'A' - 10 and 87 is 'a' - 10, so 'F' (70) and 'f' (102) both give 15.
    uint32_t digit;
    if (code >= '0' && code <= '9')
      digit = code - '0';
    else if (code < 'a')
      digit = code - 55;
    else
      digit = code - 87;
    value = (value << 4) + digit;
  }
  out = value;
  return true;
}

void DebugColorFromName(Color32& out, const char* name)
{
  char cut[256];
  // A null name is treated as an empty one, and a long name is cut to 255 characters.
  snprintf(cut, sizeof(cut), "%s", name ? name : "");
  char joined[256];
  StrConcat256(joined, cut, "debug");
  uint32_t hash = 5381;
  for (const char* p = joined; *p; p++)
  {
    uint32_t byte = static_cast<unsigned char>(*p);
    // Only ASCII letters are folded, so the colour does not depend on the locale.
    if (byte >= 'A' && byte <= 'Z')
      byte += 'a' - 'A';
    hash = hash * 33 + byte;
  }
  // The start value is taken off again, the low 24 bits become red, green and blue, and alpha is
  // forced to 255.
  out = ((hash - 5381) & 0x00FFFFFFu) | 0xFF000000u;
}

void ParseIntPair(CIntPair& out, const char* text, char separator, int* offset)
{
  int local = 0;
  // With a caller's offset the next parse can go on behind this pair; without one, reading starts
  // at 0 and the position is dropped.
  int& at = offset ? *offset : local;
  out.x = StrToInt(NextField(text, separator, at));
  out.y = StrToInt(NextField(text, separator, at));
}

void ParseIntRect(CIntRect& out, const char* text, char separator, int* offset)
{
  int local = 0;
  int& at = offset ? *offset : local;
  int32_t x = StrToInt(NextField(text, separator, at));
  int32_t y = StrToInt(NextField(text, separator, at));
  int32_t w = StrToInt(NextField(text, separator, at));
  int32_t h = StrToInt(NextField(text, separator, at));
  out.left = x;
  out.top = y;
  // "10,20,100,50" gives right 110 and bottom 70.
  out.right = WrapAdd(x, w);
  out.bottom = WrapAdd(y, h);
}

void ParseVec2(CVector2& out, const char* text)
{
  int offset = 0;
  out.x = FieldToFloat(NextField(text, ',', offset));
  out.y = FieldToFloat(NextField(text, ',', offset));
}

void ParseFloatRect(CFloatRect& out, const char* text)
{
  int offset = 0;
  float x = FieldToFloat(NextField(text, ',', offset));
  float y = FieldToFloat(NextField(text, ',', offset));
  float w = FieldToFloat(NextField(text, ',', offset));
  float h = FieldToFloat(NextField(text, ',', offset));
  out.left = x;
  out.top = y;
  out.right = x + w;
  out.bottom = y + h;
}

std::string FormatVec2(const CVector2& value)
{
  char x[256];
  char y[256];
  StrFormatFloatTrimmed(x, value.x, 6);
  StrFormatFloatTrimmed(y, value.y, 6);
  char out[256];
  StrFormat256(out, "%s%c%s", x, ',', y);
  return out;
}

char* FormatColor(char (&out)[256], Color32 colour)
{
  // The fixed width keeps leading zeros, which ParseColor needs for its nine characters:
  // 0x00ff0000 becomes "#00ff0000".
  return StrFormat256(out, "#%.8x", colour);
}

char* FormatIntPair(char (&out)[256], const CIntPair& pair, char separator)
{
  return StrFormat256(out, "%i%c%i", pair.x, separator, pair.y);
}

char* FormatIntRect(char (&out)[256], const CIntRect& rect, char separator)
{
  return StrFormat256(out, "%i%c%i%c%i%c%i", rect.left, separator, rect.top, separator,
                      WrapSub(rect.right, rect.left), separator, WrapSub(rect.bottom, rect.top));
}

char* FormatFloatRect(char (&out)[256], const CFloatRect& rect, char separator)
{
  return StrFormat256(out, "%f%c%f%c%f%c%f", static_cast<double>(rect.left), separator,
                      static_cast<double>(rect.top), separator, static_cast<double>(rect.right - rect.left),
                      separator, static_cast<double>(rect.bottom - rect.top));
}

void FitRectToAspect(CIntRect& rect, float aspect)
{
  int32_t w = WrapSub(rect.right, rect.left);
  int32_t h = WrapSub(rect.bottom, rect.top);
  // An empty rectangle or a ratio that is no ratio has no sub-rectangle.
  if (w <= 0 || h <= 0 || !(aspect > 0.0f) || std::isinf(aspect))
    return;
  float ratio = static_cast<float>(w) / static_cast<float>(h);
  int32_t newWidth;
  int32_t newHeight;
  // A wider target keeps the width and cuts the height; otherwise the height stays. A 101 x 50
  // rectangle at 0 with aspect 1 becomes 50 x 50, with left 25 and right 75, leaving 26 on the
  // right.
  if (aspect >= ratio)
  {
    newWidth = w;
    newHeight = RoundHalfAway(static_cast<float>(w) / aspect);
  }
  else
  {
    newWidth = RoundHalfAway(static_cast<float>(h) * aspect);
    newHeight = h;
  }
  rect.left = WrapAdd(rect.left, (w - newWidth) >> 1);
  rect.top = WrapAdd(rect.top, (h - newHeight) >> 1);
  // Uses the left edge just moved, so it has to come after it.
  rect.right = WrapAdd(rect.left, newWidth);
  rect.bottom = WrapAdd(rect.top, newHeight);
}

uint32_t RectDistanceSq(const CIntRect& a, const CIntRect& b)
{
  // Subtracting as unsigned gives the right gap even where the signed difference would overflow.
  // Gaps of 3 and 4 give 25.
  uint32_t dx = 0;
  if (b.right < a.left)
    dx = static_cast<uint32_t>(a.left) - static_cast<uint32_t>(b.right);
  else if (a.right < b.left)
    dx = static_cast<uint32_t>(b.left) - static_cast<uint32_t>(a.right);
  uint32_t dy = 0;
  if (b.bottom < a.top)
    dy = static_cast<uint32_t>(a.top) - static_cast<uint32_t>(b.bottom);
  else if (a.bottom < b.top)
    dy = static_cast<uint32_t>(b.top) - static_cast<uint32_t>(a.bottom);
  return dx * dx + dy * dy;
}

CIntRect RectToIntBounds(const CFloatRect& rect)
{
  // 0.999999, the float 0x3F7FFFEF.
  const float kAlmostOne = 0.999999f;
  CIntRect out;
  out.left = TruncateSaturated(floorf(rect.left));
  out.top = TruncateSaturated(floorf(rect.top));
  // An edge on a whole number stays: 2.0 becomes 2.999999 and truncates to 2, while 2.1 gives 3
  // and -2.1 gives -3.
  out.right = TruncateSaturated(rect.right >= 0.0f ? rect.right + kAlmostOne : rect.right - kAlmostOne);
  out.bottom = TruncateSaturated(rect.bottom >= 0.0f ? rect.bottom + kAlmostOne : rect.bottom - kAlmostOne);
  return out;
}
