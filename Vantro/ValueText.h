#pragma once
// The text forms in which colours, number pairs and rectangles are stored in
// JSON, settings and editor files, and the small integer-rectangle helpers of
// screen layout.
//
// Forms (parts joined by ',' unless a separator is given):
//   colour          "#%.8x"               #ffff0000
//   int pair        "%i%c%i"              3,-4
//   float pair      trimmed 6 decimals    1.5,0
//   int rectangle   left,top,width,height "%i"  10,20,100,50
//   float rectangle left,top,width,height "%f"  0.000000,0.000000,1.000000,2.000000

#include <cstdint>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Vantro/Matrix.h"

// 0xAARRGGBB; the drawing interface declares the same alias.
using Color32 = uint32_t;

struct CIntPair
{
  int32_t x = 0;
  int32_t y = 0;
};

// Right and bottom are exclusive edges: width = right - left.
struct CIntRect
{
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct CFloatRect
{
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// Half away from zero (x + 0.5 above 0, else x - 0.5), truncated toward
// zero; 0 when the result is outside the int32 range.
inline int32_t RoundHalfAway(float value)
{
  const float rounded = value > 0.0f ? value + 0.5f : value - 0.5f;
  if (!(rounded > -2147483648.0f && rounded < 2147483648.0f))
    return 0;
  return static_cast<int32_t>(rounded);
}
// Truncation toward zero that stays defined outside the int32 range (NaN gives 0).
int32_t TruncateSaturated(float value);

// Only '#' and exactly eight digits are accepted; the digits themselves are
// not checked. Anything else gives 0 and false.
bool ParseColor(Color32& out, const char* text);
// Per channel from + round((to - from) * t), half away from zero. Always
// inline: effects take a colour per particle and frame, and a call (with the
// result through memory) costs more than the blend.
[[gnu::always_inline]] inline void LerpColor(Color32 from, Color32& out, Color32 to, float t)
{
  if (t >= 0.0f && t <= 1.0f)
  {
    // Each channel lands between its ends: no range to check, none to clamp.
    // No branches: the half takes the step's sign (at 0 either sign
    // truncates to 0), as the channels' signs differ and would mispredict.
#if defined(__SSE2__)
    // All four channels at once, in the same single-precision steps.
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(from)), zero), zero);
    const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(to)), zero), zero);
    const __m128 d = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(b, a)), _mm_set1_ps(t));
    const __m128 half = _mm_or_ps(_mm_and_ps(d, _mm_set1_ps(-0.0f)), _mm_set1_ps(0.5f));
    __m128i c = _mm_add_epi32(a, _mm_cvttps_epi32(_mm_add_ps(d, half)));
    c = _mm_packs_epi32(c, c);
    out = static_cast<Color32>(_mm_cvtsi128_si32(_mm_packus_epi16(c, c)));
#else
    auto channel = [from, to, t](int shift) {
      const int32_t a = static_cast<int32_t>((from >> shift) & 0xFF);
      const int32_t b = static_cast<int32_t>((to >> shift) & 0xFF);
      const float d = static_cast<float>(b - a) * t;
      return static_cast<uint32_t>(a + static_cast<int32_t>(d + __builtin_copysignf(0.5f, d))) << shift;
    };
    out = channel(24) | channel(16) | channel(8) | channel(0);
#endif
    return;
  }
  uint32_t result = 0;
  for (int shift = 24; shift >= 0; shift -= 8)
  {
    const int32_t a = static_cast<int32_t>((from >> shift) & 0xFF);
    const int32_t b = static_cast<int32_t>((to >> shift) & 0xFF);
    int32_t channel = a + RoundHalfAway(static_cast<float>(b - a) * t);
    // A t outside [0, 1] must not spill into the neighbouring channel.
    if (channel < 0)
      channel = 0;
    else if (channel > 255)
      channel = 255;
    result |= static_cast<uint32_t>(channel) << shift;
  }
  out = result;
}
// A stable opaque colour for a name, case ignored.
void DebugColorFromName(Color32& out, const char* name);

// Fields are read from the running offset (0 when none is given); a missing
// field gives 0.
void ParseIntPair(CIntPair& out, const char* text, char separator, int* offset = nullptr);
// x, y, width, height; right = x + width, bottom = y + height.
void ParseIntRect(CIntRect& out, const char* text, char separator, int* offset = nullptr);
void ParseVec2(CVector2& out, const char* text);
void ParseFloatRect(CFloatRect& out, const char* text);

std::string FormatVec2(const CVector2& value);
// The other stored forms, written into a caller's buffer without allocating.
char* FormatColor(char (&out)[256], Color32 colour);
char* FormatIntPair(char (&out)[256], const CIntPair& pair, char separator = ',');
char* FormatIntRect(char (&out)[256], const CIntRect& rect, char separator = ',');
char* FormatFloatRect(char (&out)[256], const CFloatRect& rect, char separator = ',');

// The largest centred sub-rectangle of that width / height ratio; an odd
// spare pixel goes to the right or bottom.
void FitRectToAspect(CIntRect& rect, float aspect);
// Squared gap between two rectangles; touching or overlapping gives 0.
uint32_t RectDistanceSq(const CIntRect& a, const CIntRect& b);
// Left and top rounded down; right and bottom pushed away from zero by
// 0.999999 and truncated.
CIntRect RectToIntBounds(const CFloatRect& rect);
