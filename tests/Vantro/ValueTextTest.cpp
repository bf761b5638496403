/*
 * Checks parsing, formatting and arithmetic of colours, pairs and rectangles through tables and
 * direct calls. Two conventions run through the cases: rectangles hold edges in memory but
 * position and size in text, and missing or unreadable text gives zeros instead of leaving the old
 * value. Several outputs are preset or reused, so that a parser that leaves them untouched is
 * caught.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Vantro/ValueText.h"

TEST(ValueText, ParseColor)
{
  struct Row
  {
    const char* m_pText;
    Color32 m_uExpected;
    bool m_bOk;
  } rows[] = {
    {"#80ff0000", 0x80FF0000u, true},
    {"#80FF0000", 0x80FF0000u, true},
    {"#ffff0000", 0xFFFF0000u, true},
    {"#00000001", 0x00000001u, true},
    {"80ff0000", 0, false},
    {"#80ff00", 0, false},
    {"#80ff00000", 0, false},
    {"", 0, false},
    {nullptr, 0, false},
  };
  for (const Row& row : rows)
  {
    // The preset shows that a failed parse writes 0: the text needs a # and exactly eight hex
    // digits, in either case.
    Color32 colour = 0x12345678;
    EXPECT_EQ(ParseColor(colour, row.m_pText), row.m_bOk) << (row.m_pText ? row.m_pText : "(null)");
    EXPECT_EQ(colour, row.m_uExpected) << (row.m_pText ? row.m_pText : "(null)");
  }
}

TEST(ValueText, ColorTextRoundTrip)
{
  for (Color32 colour : {0xFFFF0000u, 0x00000000u, 0x0000000Fu, 0xDEADBEEFu})
  {
    char text[256];
    FormatColor(text, colour);
    EXPECT_EQ(strlen(text), 9u);
    Color32 back = 0;
    EXPECT_TRUE(ParseColor(back, text));
    EXPECT_EQ(back, colour) << text;
  }
  char text[256];
  EXPECT_STREQ(FormatColor(text, 0xFFFF0000u), "#ffff0000");
  EXPECT_STREQ(FormatColor(text, 0x000000FFu), "#000000ff");
}

TEST(ValueText, LerpColor)
{
  // The change is rounded, not the sum: from 255 to 0 at 0.5 the change -127.5 becomes -128 and
  // leaves 127, which is 0x7F. Clamping follows: 240 plus 15 times -20 is -60, which becomes 0. A
  // NaN factor gives the first colour.
  struct Row
  {
    Color32 m_uFrom;
    Color32 m_uTo;
    float m_fT;
    Color32 m_uExpected;
  } rows[] = {
    {0x00000000u, 0xFFFFFFFFu, 0.5f, 0x80808080u}, // 127.5 rounds up
    {0xFF000000u, 0x00000000u, 0.5f, 0x7F000000u}, // -127.5 rounds away from zero
    {0x10203040u, 0xF0E0D0C0u, 0.0f, 0x10203040u},
    {0x10203040u, 0xF0E0D0C0u, 1.0f, 0xF0E0D0C0u},
    {0x00000000u, 0x000000FFu, 2.0f, 0x000000FFu}, // no spill into green
    {0x000000F0u, 0x000000FFu, -20.0f, 0x00000000u}, // below: clamped, no borrow from green
    {0x11223344u, 0xFFFFFFFFu, std::numeric_limits<float>::quiet_NaN(), 0x11223344u},
    {0xFF00FF00u, 0x00FF00FFu, 0.25f, 0xBF40BF40u}, // -63.75 and 63.75 round away from zero
  };
  for (const Row& row : rows)
  {
    Color32 out = 0;
    LerpColor(row.m_uFrom, out, row.m_uTo, row.m_fT);
    EXPECT_EQ(out, row.m_uExpected) << std::hex << row.m_uFrom << " " << row.m_uTo << " " << row.m_fT;
  }
}

// Within [0, 1] the blend takes its own path; it must give what the general
// per-channel rounding and clamping gives, exact halves included.
TEST(ValueText, LerpColorBetweenItsEndsMatchesTheClampedChannels)
{
  const Color32 pairs[][2] = {
    {0x00000000u, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0x00000000u}, {0x12345678u, 0x87654321u},
    {0xFF00FF00u, 0x00FF00FFu}, {0x80808080u, 0x80808080u}, {0x01FE7F80u, 0x00FF8081u},
  };
  for (const auto& pair : pairs)
  {
    for (int k = 0; k <= 1024; ++k)
    {
      // Division by 1024 is exact in a float, and so is the product with an 8-bit difference, so k
      // = 512 hits true halves such as 127.5.
      const float t = static_cast<float>(k) / 1024.0f;
      Color32 expected = 0;
      for (int shift = 24; shift >= 0; shift -= 8)
      {
        const int32_t a = static_cast<int32_t>((pair[0] >> shift) & 0xFF);
        const int32_t b = static_cast<int32_t>((pair[1] >> shift) & 0xFF);
        const int32_t c = std::clamp(a + RoundHalfAway(static_cast<float>(b - a) * t), 0, 255);
        expected |= static_cast<uint32_t>(c) << shift;
      }
      Color32 out = 0;
      LerpColor(pair[0], out, pair[1], t);
      ASSERT_EQ(out, expected) << std::hex << pair[0] << " " << pair[1] << " " << t;
    }
  }
}

TEST(ValueText, DebugColorFromName)
{
  Color32 lower = 0;
  Color32 upper = 0;
  DebugColorFromName(lower, "a");
  DebugColorFromName(upper, "A");
  // The exact colours are pinned, so a change to how a name is turned into a colour fails here;
  // letter case must not matter.
  EXPECT_EQ(lower, 0xFF6DF9C8u);
  EXPECT_EQ(upper, lower);

  Color32 other = 0;
  DebugColorFromName(other, "Ball_Lock");
  EXPECT_EQ(other, 0xFF655ECAu);

  // Past 255 characters the name is cut and "debug" no longer fits.
  std::string longName(300, 'x');
  Color32 cut = 0;
  Color32 full = 0;
  DebugColorFromName(cut, longName.substr(0, 255).c_str());
  DebugColorFromName(full, longName.c_str());
  EXPECT_EQ(cut, full);
  EXPECT_EQ(full >> 24, 0xFFu);
}

TEST(ValueText, ParseIntPairAndRect)
{
  CIntPair pair;
  ParseIntPair(pair, "3,-4", ',');
  EXPECT_EQ(pair.x, 3);
  EXPECT_EQ(pair.y, -4);
  // The missing second number must overwrite the old -4 with 0.
  ParseIntPair(pair, "7", ',');
  EXPECT_EQ(pair.x, 7);
  EXPECT_EQ(pair.y, 0);
  ParseIntPair(pair, nullptr, ',');
  EXPECT_EQ(pair.x, 0);

  CIntRect rect;
  // The text is left, top, width, height, so right is 10 + 100 and bottom is 20 + 50; without a
  // size both edges fall on left and top.
  ParseIntRect(rect, "10,20,100,50", ',');
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  EXPECT_EQ(rect.right, 110);
  EXPECT_EQ(rect.bottom, 70);
  ParseIntRect(rect, "10,20", ',');
  EXPECT_EQ(rect.right, 10);
  EXPECT_EQ(rect.bottom, 20);

  // One running offset over a header: four numbers, then two.
  int offset = 0;
  // The four numbers give right 1 + 3 and bottom 2 + 4 and leave the offset at the 5, where the
  // pair goes on; it ends at 11, the length of the text.
  ParseIntRect(rect, "1;2;3;4;5;6", ';', &offset);
  ParseIntPair(pair, "1;2;3;4;5;6", ';', &offset);
  EXPECT_EQ(rect.right, 4);
  EXPECT_EQ(rect.bottom, 6);
  EXPECT_EQ(pair.x, 5);
  EXPECT_EQ(pair.y, 6);
  EXPECT_EQ(offset, 11);
  // An offset past the end reads nothing and stays inside the text.
  offset = 40;
  ParseIntPair(pair, "1;2", ';', &offset);
  EXPECT_EQ(pair.x, 0);
  EXPECT_EQ(offset, 3);
}

TEST(ValueText, FloatForms)
{
  CVector2 v;
  ParseVec2(v, "1.5,-2");
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -2.0f);
  ParseVec2(v, "");
  EXPECT_EQ(v.x, 0.0f);
  EXPECT_EQ(v.y, 0.0f);

  CFloatRect rect;
  ParseFloatRect(rect, "0.5,1,2,3");
  EXPECT_EQ(rect.left, 0.5f);
  EXPECT_EQ(rect.top, 1.0f);
  EXPECT_EQ(rect.right, 2.5f);
  EXPECT_EQ(rect.bottom, 4.0f);

  // Trailing zeros are dropped, and 0.0000004 is too small for the digits printed, so it comes out
  // as 0.
  EXPECT_EQ(FormatVec2({1.5f, 0.0f}), "1.5,0");
  EXPECT_EQ(FormatVec2({0.0000004f, -3.25f}), "0,-3.25");
  EXPECT_EQ(FormatVec2({0.1f, 100.0f}), "0.1,100");

  char text[256];
  EXPECT_STREQ(FormatFloatRect(text, {0.0f, 0.0f, 1.0f, 2.0f}), "0.000000,0.000000,1.000000,2.000000");
  EXPECT_STREQ(FormatIntRect(text, {10, 20, 110, 70}), "10,20,100,50");
  EXPECT_STREQ(FormatIntPair(text, {3, -4}), "3,-4");
  EXPECT_STREQ(FormatIntPair(text, {3, -4}, ';'), "3;-4");
}

TEST(ValueText, FitRectToAspect)
{
  // The result is centred in the input: 1920 by 1200 at 16:9 keeps the width, needs 1080 rows and
  // leaves 120, 60 above and 60 below. A rectangle without width or an aspect of 0 comes back
  // unchanged.
  struct Row
  {
    CIntRect m_In;
    float m_fAspect;
    CIntRect m_Expected;
  } rows[] = {
    {{0, 0, 1920, 1200}, 16.0f / 9.0f, {0, 60, 1920, 1140}},
    {{0, 0, 1000, 1000}, 2.0f, {0, 250, 1000, 750}},
    {{0, 0, 1000, 1000}, 0.5f, {250, 0, 750, 1000}},
    // 501 of 1000 rows: the spare odd row goes to the bottom.
    {{0, 0, 1001, 1000}, 2.0f, {0, 249, 1001, 750}},
    {{100, 100, 100, 200}, 1.0f, {100, 100, 100, 200}}, // empty: unchanged
    {{0, 0, 10, 10}, 0.0f, {0, 0, 10, 10}},
  };
  for (const Row& row : rows)
  {
    CIntRect rect = row.m_In;
    FitRectToAspect(rect, row.m_fAspect);
    EXPECT_EQ(rect.left, row.m_Expected.left) << row.m_fAspect;
    EXPECT_EQ(rect.top, row.m_Expected.top) << row.m_fAspect;
    EXPECT_EQ(rect.right, row.m_Expected.right) << row.m_fAspect;
    EXPECT_EQ(rect.bottom, row.m_Expected.bottom) << row.m_fAspect;
  }
}

TEST(ValueText, RectDistanceSq)
{
  // Each axis adds the square of its gap, 0 where the ranges touch or overlap: gaps of 3 and 4
  // give 9 + 16 = 25. Swapping the rectangles must not matter.
  struct Row
  {
    CIntRect m_A;
    CIntRect m_B;
    uint32_t m_uExpected;
  } rows[] = {
    {{0, 0, 10, 10}, {13, 14, 20, 20}, 25},
    {{0, 0, 10, 10}, {10, 0, 20, 10}, 0}, // touching
    {{0, 0, 10, 10}, {5, 5, 6, 6}, 0},    // inside
    {{10, 10, 20, 20}, {0, 0, 5, 5}, 50}, // the other side
    {{0, 0, 10, 10}, {0, 13, 10, 20}, 9},
  };
  for (const Row& row : rows)
  {
    EXPECT_EQ(RectDistanceSq(row.m_A, row.m_B), row.m_uExpected);
    EXPECT_EQ(RectDistanceSq(row.m_B, row.m_A), row.m_uExpected);
  }
}

TEST(ValueText, RectToIntBounds)
{
  EXPECT_EQ(std::bit_cast<uint32_t>(0.999999f), 0x3F7FFFEFu);

  // Left and top round down, so -0.5 gives -1; a right edge of 10.2 gives 11, and a whole 10.0
  // stays.
  CIntRect rect = RectToIntBounds({0.5f, -0.5f, 10.2f, 10.0f});
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, -1);
  EXPECT_EQ(rect.right, 11);
  EXPECT_EQ(rect.bottom, 10);

  // Right and bottom round away from zero, not up: -1.5 gives -2, while the whole -1.0 stays.
  rect = RectToIntBounds({-3.0f, -3.0f, -1.5f, -1.0f});
  EXPECT_EQ(rect.right, -2);
  EXPECT_EQ(rect.bottom, -1);

  // Values no int holds saturate instead of overflowing.
  rect = RectToIntBounds({NAN, -1e30f, 1e30f, INFINITY});
  // NaN has no side to saturate to and gives 0.
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, INT32_MIN);
  EXPECT_EQ(rect.right, INT32_MAX);
  EXPECT_EQ(rect.bottom, INT32_MAX);
}
