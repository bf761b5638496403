// Software drawing into images in memory: the unscaled blit with its pixel
// rule per target format, source format and draw mode, its clipped form and
// the helpers built on it.

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Vantro/Image.h"
#include "Vantro/Log.h"

namespace
{
// Coordinates this far out lie outside every texture; clamping them keeps the
// conversion to int defined.
constexpr float kCoordLimit = 16777216.0f;

// Adding 0.001 before the cut toward zero makes a positive value just short of a whole number land
// on it: 4.9995 gives 5, not 4. NaN passes through the clamp unchanged and has no defined
// conversion to int, so Blit turns it away before calling this.
int TruncateCoord(float value)
{
  return static_cast<int>(std::clamp(value + 0.001f, -kCoordLimit, kCoordLimit));
}

// The rules store the low 8 bits of their results.
inline uint8_t Byte(int value)
{
  return static_cast<uint8_t>(value);
}

// The clipped rectangle: first pixel of each image and row pitches in bytes.
struct CSpan
{
  uint8_t* m_pTarget = nullptr;
  const uint8_t* m_pSource = nullptr; // null for fills
  ptrdiff_t m_iTargetPitch = 0;
  ptrdiff_t m_iSourcePitch = 0;
  int m_iCount = 0; // pixels per row
  int m_iRows = 0;
};

// Each row starts again from the pitch, not from where the last pixel ended, because the rectangle
// is usually narrower than the image row. The rule gets a pointer to the first byte of one target
// pixel and may change only the TargetBytes bytes there.
template <int TargetBytes, typename Rule>
void FillSpan(const CSpan& span, Rule rule)
{
  uint8_t* row = span.m_pTarget;
  for (int j = 0; j < span.m_iRows; ++j, row += span.m_iTargetPitch)
  {
    uint8_t* t = row;
    for (int i = 0; i < span.m_iCount; ++i, t += TargetBytes)
      rule(t);
  }
}

// Pixels run left to right and rows top to bottom, and each one is read only when its turn comes.
// When source and target are the same image, a later pixel can therefore read what an earlier one
// wrote.
template <int TargetBytes, int SourceBytes, typename Rule>
void CopySpan(const CSpan& span, Rule rule)
{
  uint8_t* targetRow = span.m_pTarget;
  const uint8_t* sourceRow = span.m_pSource;
  for (int j = 0; j < span.m_iRows; ++j, targetRow += span.m_iTargetPitch, sourceRow += span.m_iSourcePitch)
  {
    uint8_t* t = targetRow;
    const uint8_t* s = sourceRow;
    for (int i = 0; i < span.m_iCount; ++i, t += TargetBytes, s += SourceBytes)
      rule(t, s);
  }
}

// Rows of the same layout copied byte for byte; a source inside the target
// image may overlap.
void MoveRows(const CSpan& span, int bytesPerPixel)
{
  // memmove, not memcpy, because the source and target parts of a row can share bytes when an
  // image is drawn into itself.
  size_t length = static_cast<size_t>(span.m_iCount) * static_cast<size_t>(bytesPerPixel);
  for (int j = 0; j < span.m_iRows; ++j)
    memmove(span.m_pTarget + j * span.m_iTargetPitch, span.m_pSource + j * span.m_iSourcePitch, length);
}

// A colour word split into channels in memory order: B, G, R, A.
struct CChannels
{
  // The word 0x80FF4020 gives 32, 64, 255, 128. The channels are kept as int so that differences
  // such as c[i] - t[i] in the rules can go negative.
  explicit CChannels(Color32 colour)
    : m_uWord(colour), m_aC{static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                            static_cast<int>((colour >> 16) & 0xFF), static_cast<int>(colour >> 24)}
  {
  }
  // Alpha counts too, so a half-transparent white is not white here. The rules ask because a tint
  // by 255 with a shift by 8 is not neutral: (255 * 255) >> 8 is 254, so white needs its own path
  // to leave the source values exact.
  bool IsWhite() const { return m_uWord == 0xFFFFFFFFu; }

  uint32_t m_uWord;
  int m_aC[4];
};

// The common BGRA blends run four pixels per step with SSE2 where the
// processor has it; each step gives exactly the bytes of the scalar rule,
// which also handles the rest of a row. A source inside the target image is
// drawn pixel by pixel, so that overlapping rows read what the rule reads.
template <int SourceBytes, typename Vector, typename Rule>
void CopySpanBGRA(const CSpan& span, bool vector, Vector vector4, Rule rule)
{
  uint8_t* targetRow = span.m_pTarget;
  const uint8_t* sourceRow = span.m_pSource;
  for (int j = 0; j < span.m_iRows; ++j, targetRow += span.m_iTargetPitch, sourceRow += span.m_iSourcePitch)
  {
    int i = 0;
    // The bound i + 4 keeps each 16-byte load and store inside the span. For a row of 10 pixels,
    // two vector steps cover 8 and the scalar rule draws the last 2.
    if (vector)
    {
      for (; i + 4 <= span.m_iCount; i += 4)
        vector4(targetRow + i * 4, sourceRow + i * SourceBytes);
    }
    for (; i < span.m_iCount; ++i)
      rule(targetRow + i * 4, sourceRow + i * SourceBytes);
  }
}

#if defined(__SSE2__)
// Defined in both builds so that Blit can work out its vector argument without an #if of its own.
constexpr bool kVectorBlits = true;

// floor(d * k / 256) of signed 16-bit d and k in 0..255, from the full
// 32-bit product; the result fits 16 bits.
inline __m128i MulShift8(__m128i d, __m128i k)
{
  // The product needs up to 17 bits plus sign, so its low and high halves are computed apart and
  // bits 8 to 23 joined again. With d = -100 and k = 200 the product is -20000 and the result -79,
  // rounded down like the scalar >> 8, not toward zero.
  __m128i low = _mm_mullo_epi16(d, k);
  __m128i high = _mm_mulhi_epi16(d, k);
  return _mm_or_si128(_mm_slli_epi16(high, 8), _mm_srli_epi16(low, 8));
}

// x / 255 truncated, for x in 0..65025.
inline __m128i Div255(__m128i x)
{
  // The sum x + 1 + (x >> 8) peaks at 65025 + 1 + 254 = 65280, so it fits an unsigned 16-bit lane
  // and gives 255. At the first step, 254 gives 0 and 255 gives 1, as integer division does.
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// Each pixel's alpha lane (3 of 4) copied to its four lanes.
inline __m128i BroadcastAlpha(__m128i pixels16)
{
  // The selector 0xFF picks lane 3 for all four outputs. One shuffle handles the lower pixel, the
  // other the upper one.
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}

inline __m128i AlphaLanes()
{
  // _mm_set_epi16 takes the highest lane first, so the set lanes are 7 and 3, the alphas of the
  // two pixels.
  return _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
}

// Works bit by bit, so each lane of the mask must be all ones or all zeros, as the compare
// instructions and AlphaLanes deliver it.
inline __m128i Select(__m128i mask, __m128i yes, __m128i no)
{
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Two pixels of the straight-alpha rule in 16-bit lanes.
inline __m128i StraightPair(__m128i s, __m128i t)
{
  // Both formulas are computed for all lanes, then Select keeps the alpha formula in the alpha
  // lanes only. A channel with s = 200, t = 100 and a = 128 becomes 100 + (12800 >> 8) = 150.
  // Results stay within 0..255, so the later pack does not alter them.
  __m128i a = BroadcastAlpha(s);
  __m128i colour = _mm_add_epi16(t, MulShift8(_mm_sub_epi16(s, t), a));
  __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), a);
  // The product reaches 65025, which is negative as a signed 16-bit value; the logical shift
  // treats it as unsigned and keeps the result right.
  __m128i alpha = _mm_add_epi16(a, _mm_srli_epi16(_mm_mullo_epi16(t, inverse), 8));
  return Select(AlphaLanes(), alpha, colour);
}

void StraightAlpha4(uint8_t* target, const uint8_t* source)
{
  const __m128i zero = _mm_setzero_si128();
  // Unaligned loads are needed because a span may start at any pixel. Interleaving with zero then
  // widens each byte to a 16-bit lane, two pixels per half.
  __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
  __m128i low = StraightPair(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(t, zero));
  __m128i high = StraightPair(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(t, zero));
  // Pixels with source alpha 0 must keep the target word exactly, as the scalar rule does by
  // returning early. Without this, the alpha formula would turn a target alpha of 200 into (200 *
  // 255) >> 8 = 199.
  __m128i transparent = _mm_cmpeq_epi32(_mm_srli_epi32(s, 24), zero);
  __m128i result = Select(transparent, t, _mm_packus_epi16(low, high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target), result);
}

// Two pixels of the premultiplied rule: every channel s + t * (255 - sA) / 255,
// keeping the low byte as the scalar rule does.
inline __m128i PremultipliedPair(__m128i s, __m128i t)
{
  __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), BroadcastAlpha(s));
  __m128i sum = _mm_add_epi16(s, Div255(_mm_mullo_epi16(t, inverse)));
  // _mm_packus_epi16 saturates, whereas Byte wraps. Cutting to the low byte first makes a sum of
  // 300 come out as 44 in both versions.
  return _mm_and_si128(sum, _mm_set1_epi16(0xFF));
}

void PremultipliedAlpha4(uint8_t* target, const uint8_t* source)
{
  const __m128i zero = _mm_setzero_si128();
  __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
  __m128i low = PremultipliedPair(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(t, zero));
  __m128i high = PremultipliedPair(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(t, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(low, high));
}

// Two pixels of an 8-bit coverage drawn in an opaque colour.
inline __m128i CoveragePair(__m128i k, __m128i t, __m128i colour)
{
  __m128i blended = _mm_add_epi16(t, MulShift8(_mm_sub_epi16(colour, t), k));
  // Moves the target alpha toward 255 by the coverage: t = 100 and k = 128 give 100 + ((155 * 128)
  // >> 8) = 177. As in StraightPair, the product can pass 32767, so the shift has to be the
  // logical one.
  __m128i alpha = _mm_add_epi16(t, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(_mm_set1_epi16(255), t), k), 8));
  return Select(AlphaLanes(), alpha, blended);
}

// A function object rather than a plain function like StraightAlpha4, because the step also needs
// the draw colour, which is prepared once per draw. It applies only when the colour's alpha is
// 255, since no alpha is multiplied into the coverage.
struct CCoverage4
{
  __m128i m_Colour16; // B, G, R, A lanes of two pixels
  __m128i m_OpaqueColour; // the colour word with alpha 255, four times

  void operator()(uint8_t* target, const uint8_t* source) const
  {
    const __m128i zero = _mm_setzero_si128();
    uint32_t coverage;
    // Reads exactly four coverage bytes, one per pixel, so the step stays inside the source span.
    // memcpy makes no demand on alignment.
    memcpy(&coverage, source, 4);
    __m128i k = _mm_cvtsi32_si128(static_cast<int>(coverage));
    k = _mm_unpacklo_epi8(k, k);
    k = _mm_unpacklo_epi16(k, k); // each pixel's coverage in its four bytes
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(target));
    __m128i low = CoveragePair(_mm_unpacklo_epi8(k, zero), _mm_unpacklo_epi8(t, zero), m_Colour16);
    __m128i high = CoveragePair(_mm_unpackhi_epi8(k, zero), _mm_unpackhi_epi8(t, zero), m_Colour16);
    __m128i result = _mm_packus_epi16(low, high);
    // Full coverage has to give the colour itself. The blend alone falls short, as 0 moved toward
    // 255 with k = 255 ends at 65025 >> 8 = 254.
    result = Select(_mm_cmpeq_epi8(k, _mm_set1_epi8(-1)), m_OpaqueColour, result);
    result = Select(_mm_cmpeq_epi8(k, zero), t, result);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), result);
  }
};
#else
constexpr bool kVectorBlits = false;
#endif

// Chooses one pixel rule for the whole span, so the choice costs nothing per pixel. A fill goes by
// draw mode alone, a copy by source format and then mode. Combinations with no branch leave the
// target as it was. The vector argument matters only to the rules that go through CopySpanBGRA.
void DrawIntoBGRA(const CSpan& span, const CImageBase* source, bool vector, int mode, const CChannels& colour)
{
  (void)vector;
  const int* c = colour.m_aC;
  const int cA = c[3];
  if (!source)
  {
    switch (mode)
    {
    case DrawMode_Copy:
    {
      uint32_t word = colour.m_uWord;
      FillSpan<4>(span, [word](uint8_t* t) { memcpy(t, &word, 4); });
      break;
    }
    case DrawMode_Alpha:
      // Colour channels move toward the fill by cA / 256, while alpha accumulates with a division
      // by 255. With cA = 128, a channel of 100 drawn toward 200 becomes 150, and a target alpha
      // of 100 becomes 128 + 100 * 127 / 255 = 177.
      FillSpan<4>(span, [c, cA](uint8_t* t) {
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(t[i] + ((cA * (c[i] - t[i])) >> 8));
        t[3] = Byte(cA + t[3] * (255 - cA) / 255);
      });
      break;
    case DrawMode_Multiply:
      // Alpha is multiplied along with the colours. Dividing by 255 makes a factor of 255 neutral,
      // so 0xFFFFFFFF leaves the target unchanged.
      FillSpan<4>(span, [c](uint8_t* t) {
        for (int i = 0; i < 4; ++i)
          t[i] = Byte(t[i] * c[i] / 255);
      });
      break;
    case DrawMode_Add:
      FillSpan<4>(span, [c](uint8_t* t) {
        for (int i = 0; i < 4; ++i)
          t[i] = Byte(std::min(255, t[i] + c[i]));
      });
      break;
    }
    return;
  }

  const bool premultiplied = (source->m_uFlags & ImageFlag_Premultiplied) != 0;
  switch (source->m_uFormat)
  {
  case ImageFormat_24Bit:
    // The source has no alpha, so the colour's alpha is the only opacity, and its other channels
    // are not used. With cA = 51, a target of 100 under a source of 200 becomes 100 + 51 * 100 /
    // 255 = 120. At cA = 255 or in another mode the bytes are copied and the pixel becomes opaque.
    if (mode == DrawMode_Alpha && cA < 255)
      CopySpan<4, 3>(span, [cA](uint8_t* t, const uint8_t* s) {
        t[3] = Byte(cA);
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(t[i] + cA * (s[i] - t[i]) / 255);
      });
    else
      CopySpan<4, 3>(span, [](uint8_t* t, const uint8_t* s) {
        t[0] = s[0];
        t[1] = s[1];
        t[2] = s[2];
        t[3] = 255;
      });
    break;

  case ImageFormat_BGRA:
    if (mode == DrawMode_Copy)
    {
      // The tinting rule would darken even with white, turning 255 into 254, so an untinted copy
      // moves the bytes instead.
      if (colour.IsWhite())
        MoveRows(span, 4);
      else
        CopySpan<4, 4>(span, [c](uint8_t* t, const uint8_t* s) {
          for (int i = 0; i < 4; ++i)
            t[i] = Byte((s[i] * c[i]) >> 8);
        });
    }
    else if (mode == DrawMode_Alpha)
    {
      if (premultiplied)
      {
        // The source colours already contain their alpha, so they are added whole and only the
        // target is scaled down. A source pixel with alpha 0 but nonzero colours therefore still
        // brightens the target. The draw colour plays no part in this rule.
        auto rule = [](uint8_t* t, const uint8_t* s) {
          int inverse = 255 - s[3];
          for (int i = 0; i < 3; ++i)
            t[i] = Byte(s[i] + t[i] * inverse / 255);
          t[3] = Byte(s[3] + t[3] * inverse / 255);
        };
#if defined(__SSE2__)
        CopySpanBGRA<4>(span, vector, PremultipliedAlpha4, rule);
#else
        CopySpan<4, 4>(span, rule);
#endif
      }
      else if (colour.IsWhite())
      {
        auto rule = [](uint8_t* t, const uint8_t* s) {
          int sA = s[3];
          // Not just a shortcut: the alpha line below would lower the target alpha by rounding
          // even for a fully transparent source.
          if (sA == 0)
            return;
          t[3] = Byte(sA + ((t[3] * (255 - sA)) >> 8));
          for (int i = 0; i < 3; ++i)
            t[i] = Byte(t[i] + (((s[i] - t[i]) * sA) >> 8));
        };
#if defined(__SSE2__)
        CopySpanBGRA<4>(span, vector, StraightAlpha4, rule);
#else
        CopySpan<4, 4>(span, rule);
#endif
      }
      else
        CopySpan<4, 4>(span, [c, cA](uint8_t* t, const uint8_t* s) {
          // Joins the pixel's alpha and the colour's alpha into one weight: 255 and 128 give 127.
          // The source is tinted first, then blended by that weight; the target's alpha is left
          // alone.
          int w = (s[3] * cA) >> 8;
          for (int i = 0; i < 3; ++i)
            t[i] = Byte(t[i] + (((((s[i] * c[i]) >> 8) - t[i]) * w) >> 8));
        });
    }
    break;

  case ImageFormat_GreyAlpha8:
    if (mode == DrawMode_Copy)
      CopySpan<4, 2>(span, [](uint8_t* t, const uint8_t* s) {
        t[0] = t[1] = t[2] = s[0];
        t[3] = s[1];
      });
    else if (mode == DrawMode_Alpha && premultiplied)
      CopySpan<4, 2>(span, [](uint8_t* t, const uint8_t* s) {
        int g = s[0];
        int sA = s[1];
        // Unlike the premultiplied BGRA rule, a pixel with alpha 0 is skipped here whatever its
        // grey value.
        if (sA == 0)
          return;
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(g + (255 - sA) * t[i] / 255);
        t[3] = Byte(sA + t[3] * (255 - sA) / 255);
      });
    else if (mode == DrawMode_Alpha)
    {
      // Looked up once for the span. For white the grey is taken as it is, because g * 255 / 256
      // would turn 255 into 254.
      const bool white = colour.IsWhite();
      CopySpan<4, 2>(span, [c, cA, white](uint8_t* t, const uint8_t* s) {
        int g = s[0];
        // Division by 255 keeps full alpha under a full colour alpha at 255. Pixels whose weight
        // falls to 0 are skipped, so they keep their alpha, while every pixel that is blended
        // becomes opaque.
        int w = s[1] * cA / 255;
        if (w <= 0)
          return;
        for (int i = 0; i < 3; ++i)
        {
          int value = white ? g : g * c[i] / 256;
          t[i] = Byte(t[i] + (((value - t[i]) * w) >> 8));
        }
        t[3] = 255;
      });
    }
    break;

  case ImageFormat_8Bit:
    if (mode == DrawMode_Copy)
    {
      // The flag decides what the byte means: a grey value makes an opaque grey pixel, a coverage
      // makes a white pixel with that alpha.
      if (source->m_uFlags & ImageFlag_Grey)
        CopySpan<4, 1>(span, [](uint8_t* t, const uint8_t* s) {
          t[0] = t[1] = t[2] = s[0];
          t[3] = 255;
        });
      else
        CopySpan<4, 1>(span, [](uint8_t* t, const uint8_t* s) {
          t[0] = t[1] = t[2] = 255;
          t[3] = s[0];
        });
    }
    else if (mode == DrawMode_Alpha && cA == 255)
    {
      // The two ends are handled apart: 0 leaves the pixel untouched and 255 stores the colour
      // exactly, which a weight of 255 / 256 would miss. CCoverage4 must match this rule byte for
      // byte, so change both together.
      auto rule = [c](uint8_t* t, const uint8_t* s) {
        int k = s[0];
        if (k == 0)
          return;
        if (k == 255)
        {
          t[0] = Byte(c[0]);
          t[1] = Byte(c[1]);
          t[2] = Byte(c[2]);
          t[3] = 255;
          return;
        }
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(t[i] + ((k * (c[i] - t[i])) >> 8));
        t[3] = Byte(t[3] + (((255 - t[3]) * k) >> 8));
      };
#if defined(__SSE2__)
      CCoverage4 coverage4;
      // The arguments run from the highest lane down, which puts B in lane 0 to match the widened
      // pixels.
      coverage4.m_Colour16 = _mm_set_epi16(255, static_cast<int16_t>(c[2]), static_cast<int16_t>(c[1]),
                                           static_cast<int16_t>(c[0]), 255, static_cast<int16_t>(c[2]),
                                           static_cast<int16_t>(c[1]), static_cast<int16_t>(c[0]));
      coverage4.m_OpaqueColour = _mm_set1_epi32(static_cast<int>(colour.m_uWord | 0xFF000000u));
      CopySpanBGRA<1>(span, vector, coverage4, rule);
#else
      CopySpan<4, 1>(span, rule);
#endif
    }
    else if (mode == DrawMode_Alpha)
      CopySpan<4, 1>(span, [c, cA](uint8_t* t, const uint8_t* s) {
        int w = (s[0] * cA) >> 8;
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(t[i] + (((c[i] - t[i]) * w) >> 8));
        t[3] = s[0];
      });
    else if (mode == DrawMode_Inverse)
      CopySpan<4, 1>(span, [cA](uint8_t* t, const uint8_t* s) {
        int w = (s[0] * cA) >> 8;
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(t[i] + (((255 - 2 * t[i]) * w) >> 8));
        t[3] = 255;
      });
    else if (mode == DrawMode_Multiply)
      CopySpan<4, 1>(span, [](uint8_t* t, const uint8_t* s) {
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(((t[i] + 1) * s[0]) >> 8);
      });
    break;
  }
}

// Follows the same scheme as DrawIntoBGRA, without an alpha to maintain. Fills exist only for
// Copy. A source of the same format is moved byte for byte in every mode, with the colour ignored.
void DrawInto24Bit(const CSpan& span, const CImageBase* source, int mode, const CChannels& colour)
{
  const int* c = colour.m_aC;
  const int cA = c[3];
  if (!source)
  {
    if (mode == DrawMode_Copy)
      FillSpan<3>(span, [c](uint8_t* t) {
        t[0] = Byte(c[0]);
        t[1] = Byte(c[1]);
        t[2] = Byte(c[2]);
      });
    return;
  }

  switch (source->m_uFormat)
  {
  case ImageFormat_24Bit:
    MoveRows(span, 3);
    break;

  case ImageFormat_8Bit:
    if (mode == DrawMode_Copy)
      CopySpan<3, 1>(span, [](uint8_t* t, const uint8_t* s) { t[0] = t[1] = t[2] = s[0]; });
    else if (mode == DrawMode_Alpha && cA < 255)
      CopySpan<3, 1>(span, [c, cA](uint8_t* t, const uint8_t* s) {
        int w = (s[0] * cA) >> 8;
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(t[i] + (((c[i] - t[i]) * w) >> 8));
      });
    else if (mode == DrawMode_Alpha)
      CopySpan<3, 1>(span, [c](uint8_t* t, const uint8_t* s) {
        int k = s[0];
        if (k == 0)
          return;
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(k == 255 ? c[i] : t[i] + ((k * (c[i] - t[i])) >> 8));
      });
    else if (mode == DrawMode_Inverse)
      CopySpan<3, 1>(span, [cA](uint8_t* t, const uint8_t* s) {
        // Works from the red byte alone and writes the result to all three channels, so the pixel
        // comes out grey. The Multiply rule below does the same.
        int v = t[2];
        v = v + (((255 - 2 * v) * (s[0] * cA / 256)) >> 8);
        t[0] = t[1] = t[2] = Byte(v);
      });
    else if (mode == DrawMode_Multiply)
      CopySpan<3, 1>(span, [](uint8_t* t, const uint8_t* s) { t[0] = t[1] = t[2] = Byte(((t[2] + 1) * s[0]) >> 8); });
    break;

  case ImageFormat_GreyAlpha8:
    if (mode == DrawMode_Copy)
      CopySpan<3, 2>(span, [](uint8_t* t, const uint8_t* s) { t[0] = t[1] = t[2] = s[0]; });
    else if (mode == DrawMode_Alpha)
      CopySpan<3, 2>(span, [](uint8_t* t, const uint8_t* s) {
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(t[i] + (((s[0] - t[i]) * s[1]) >> 8));
      });
    break;

  case ImageFormat_BGRA:
    if (mode != DrawMode_Alpha)
      CopySpan<3, 4>(span, [](uint8_t* t, const uint8_t* s) {
        t[0] = s[0];
        t[1] = s[1];
        t[2] = s[2];
      });
    else
    {
      const bool premultiplied = (source->m_uFlags & ImageFlag_Premultiplied) != 0;
      CopySpan<3, 4>(span, [premultiplied](uint8_t* t, const uint8_t* s) {
        int sA = s[3];
        // Without premultiplying, a transparent pixel may still hold colours, and the sum below
        // would add them. A premultiplied one is let through, since its colours are meant to be
        // added even at alpha 0.
        if (sA == 0 && !premultiplied)
          return;
        // A source that is not premultiplied can pass 255 here; saturate
        // instead of wrapping around.
        for (int i = 0; i < 3; ++i)
          t[i] = Byte(std::min(255, t[i] * (255 - sA) / 255 + s[i]));
      });
    }
    break;
  }
}

void DrawIntoGreyAlpha(const CSpan& span, const CImageBase* source, int mode, const CChannels& colour)
{
  // The colour's red channel stands for its grey value in this format; green and blue are ignored.
  const int cR = colour.m_aC[2];
  const int cA = colour.m_aC[3];
  if (!source)
  {
    if (mode == DrawMode_Copy)
      FillSpan<2>(span, [cR, cA](uint8_t* t) {
        t[0] = Byte(cR);
        t[1] = Byte(cA);
      });
    else if (mode == DrawMode_Alpha)
      FillSpan<2>(span, [cR, cA](uint8_t* t) {
        int tg = t[0];
        int tA = t[1];
        t[1] = Byte(cA + tA * (255 - cA) / 255);
        // Target and fill are each divided by 255 on their own and then added. With cA = 128, a
        // grey of 100 under a fill of 200 gives 49 + 100 = 149.
        t[0] = Byte(tg * (255 - cA) / 255 + cR * cA / 255);
      });
    return;
  }

  switch (source->m_uFormat)
  {
  case ImageFormat_BGRA:
    if (mode == DrawMode_Copy)
      CopySpan<2, 4>(span, [](uint8_t* t, const uint8_t* s) {
        t[1] = s[3];
        // Green counts twice, so B = 10, G = 100, R = 50 give 260 / 4 = 65. The weights add up to
        // 4, which keeps the result within 0..255.
        t[0] = Byte((s[0] + 2 * s[1] + s[2]) / 4);
      });
    break;

  case ImageFormat_GreyAlpha8:
    if (mode == DrawMode_Copy)
      MoveRows(span, 2);
    else if (mode == DrawMode_Alpha && (source->m_uFlags & ImageFlag_Premultiplied))
      CopySpan<2, 2>(span, [](uint8_t* t, const uint8_t* s) {
        int inverse = 255 - s[1];
        t[0] = Byte(s[0] + t[0] * inverse / 255);
        t[1] = Byte(s[1] + t[1] * inverse / 255);
      });
    else if (mode >= DrawMode_Alpha)
      CopySpan<2, 2>(span, [](uint8_t* t, const uint8_t* s) {
        int sA = s[1];
        // The added 255 lets full alpha reach a brighter source exactly: from 100 toward 200 the
        // step is (25500 + 255) / 256 = 100.
        t[0] = Byte(t[0] + (((s[0] - t[0]) * sA + 255) / 256));
        t[1] = Byte(sA + (255 - sA) * t[1] / 255);
      });
    break;

  case ImageFormat_8Bit:
    // One rule for all modes: the byte is the coverage of the colour's grey value, and the
    // colour's alpha is not used.
    CopySpan<2, 1>(span, [cR](uint8_t* t, const uint8_t* s) {
      int k = s[0];
      t[0] = Byte(t[0] + (((cR - t[0]) * k + 255) / 256));
      t[1] = Byte(k + (255 - k) * t[1] / 255);
    });
    break;
  }
}

void DrawInto8Bit(const CSpan& span, const CImageBase* source, int mode, const CChannels& colour)
{
  if (!source)
  {
    // The single byte of this format is a coverage, so a fill stores the colour's alpha, in
    // whatever mode.
    const int cA = colour.m_aC[3];
    for (int j = 0; j < span.m_iRows; ++j)
      memset(span.m_pTarget + j * span.m_iTargetPitch, cA, static_cast<size_t>(span.m_iCount));
    return;
  }

  switch (source->m_uFormat)
  {
  case ImageFormat_BGRA:
    // Red is taken as the value, as for the 24-bit source below; mode and colour have no effect.
    CopySpan<1, 4>(span, [](uint8_t* t, const uint8_t* s) { t[0] = s[2]; });
    break;

  case ImageFormat_24Bit:
    CopySpan<1, 3>(span, [](uint8_t* t, const uint8_t* s) { t[0] = s[2]; });
    break;

  case ImageFormat_GreyAlpha8:
    if (mode == DrawMode_Copy)
      CopySpan<1, 2>(span, [](uint8_t* t, const uint8_t* s) { t[0] = s[0]; });
    else if (mode == DrawMode_Alpha)
      CopySpan<1, 2>(span, [](uint8_t* t, const uint8_t* s) {
        int sA = s[1];
        // Full alpha copies the value, because the blend would stop short of a brighter one. Alpha
        // 0 leaves the target alone.
        if (sA == 255)
          t[0] = s[0];
        else if (sA != 0)
          t[0] = Byte(t[0] + (((s[0] - t[0]) * sA) >> 8));
      });
    break;

  case ImageFormat_8Bit:
    if (mode == DrawMode_Add)
      CopySpan<1, 1>(span, [](uint8_t* t, const uint8_t* s) { t[0] = Byte(std::min(255, t[0] + s[0])); });
    else if (mode == DrawMode_Alpha)
      CopySpan<1, 1>(span, [](uint8_t* t, const uint8_t* s) { t[0] = Byte(s[0] + t[0] - (s[0] * t[0] / 255)); });
    else
      MoveRows(span, 1);
    break;
  }
}

// Accepted formats have whole bytes per pixel and an entry in the format table, which is why Blit
// can use GetImageFormatInfo without a null test.
bool IsDrawableFormat(int format)
{
  return format == ImageFormat_BGRA || format == ImageFormat_8Bit || format == ImageFormat_GreyAlpha8 ||
         format == ImageFormat_24Bit;
}
} // namespace

void CImageBase::Blit(CImageBase* source, const CVector2& position, const CVector2& sourcePosition, const CVector2& size,
                      DrawMode mode, Color32 colour, float /*scale*/)
{
  // Comes before every early return, so even a call that ends up drawing nothing marks the image.
  MarkDirty();
  if (std::isnan(position.x) || std::isnan(position.y) || std::isnan(sourcePosition.x) || std::isnan(sourcePosition.y) ||
      std::isnan(size.x) || std::isnan(size.y))
  {
    ReportAssert(__FILE__, __LINE__);
    return;
  }
  int x0 = TruncateCoord(position.x);
  int y0 = TruncateCoord(position.y);
  int count = TruncateCoord(size.x);
  int rows = TruncateCoord(size.y);
  // The fraction cut from the position is taken off the source position too, keeping the two
  // aligned. A position of 10.75 with a source position of 5.5 gives x0 = 10 and 4.75, so the
  // source starts at 4.
  int sourceX0 = TruncateCoord(sourcePosition.x - (position.x - static_cast<float>(x0)));
  int sourceY0 = TruncateCoord(sourcePosition.y - (position.y - static_cast<float>(y0)));
  if (count <= 0 || rows <= 0)
    return;
  // Only these pairs have pixel rules; the others draw nothing.
  if (!IsDrawableFormat(m_uFormat) || (source && !IsDrawableFormat(source->m_uFormat)))
    return;
  if (!HoldsLevel0() || (source && !source->HoldsLevel0()))
    return;

  // Never touch texels outside either texture: the rest is not in the store.
  int first = std::max(0, -x0);
  // The limits are indices within the rectangle, with last exclusive, so one range serves both
  // images. With x0 = -3, count = 10 and a texture 64 wide, first is 3 and last is 10, which
  // leaves 7 pixels.
  int last = std::min(count, m_iTextureWidth - x0);
  int firstRow = std::max(0, -y0);
  int lastRow = std::min(rows, m_iTextureHeight - y0);
  if (source)
  {
    // Narrowing the shared range trims target and source together, so the pixels keep their
    // pairing.
    first = std::max(first, -sourceX0);
    last = std::min(last, source->m_iTextureWidth - sourceX0);
    firstRow = std::max(firstRow, -sourceY0);
    lastRow = std::min(lastRow, source->m_iTextureHeight - sourceY0);
  }
  if (last <= first || lastRow <= firstRow)
    return;

  CSpan span;
  const ptrdiff_t targetBytes = GetImageFormatInfo(m_uFormat)->m_iBytes;
  span.m_iTargetPitch = static_cast<ptrdiff_t>(m_iTextureWidth) * targetBytes;
  // Rows are found through the texture width, not the visible width, because the padding is part
  // of each stored row.
  span.m_pTarget = m_Pixels.Data() + (y0 + firstRow) * span.m_iTargetPitch + (x0 + first) * targetBytes;
  if (source)
  {
    const ptrdiff_t sourceBytes = GetImageFormatInfo(source->m_uFormat)->m_iBytes;
    span.m_iSourcePitch = static_cast<ptrdiff_t>(source->m_iTextureWidth) * sourceBytes;
    span.m_pSource =
      source->m_Pixels.Data() + (sourceY0 + firstRow) * span.m_iSourcePitch + (sourceX0 + first) * sourceBytes;
  }
  span.m_iCount = last - first;
  span.m_iRows = lastRow - firstRow;

  CChannels channels(colour);
  switch (m_uFormat)
  {
  case ImageFormat_BGRA:
    // Drawing an image into itself has to go pixel by pixel: a vector step would read four source
    // pixels before writing any, while the rule may need the ones just written.
    DrawIntoBGRA(span, source, kVectorBlits && source != this, mode, channels);
    break;
  case ImageFormat_24Bit:
    DrawInto24Bit(span, source, mode, channels);
    break;
  case ImageFormat_GreyAlpha8:
    DrawIntoGreyAlpha(span, source, mode, channels);
    break;
  case ImageFormat_8Bit:
    DrawInto8Bit(span, source, mode, channels);
    break;
  }
}

// Position is in target pixels, but source position and size are in source pixels; scale is the
// number of target pixels per source pixel. Hence distances in the target are divided by scale
// before they change the size. The target is clipped first, then the start of the source, then its
// end. Scale must not be 0.
bool CImageBase::BlitClipped(CImageBase& target, CImageBase* source, CVector2 position, CVector2 sourcePosition,
                             CVector2 size, DrawMode mode, Color32 colour, float scale)
{
  float& x = position.x;
  float& y = position.y;
  float& sourceX = sourcePosition.x;
  float& sourceY = sourcePosition.y;
  float& width = size.x;
  float& height = size.y;
  const float targetWidth = static_cast<float>(target.m_iWidth);
  const float targetHeight = static_cast<float>(target.m_iHeight);
  if (x >= targetWidth || y >= targetHeight)
    return false;
  // With x = -10, scale 2 and width 20, the source start moves right by 5, the width drops to 15
  // and x becomes 0. On a target 24 wide the next test then cuts the width to 12.
  if (x < 0.0f)
  {
    sourceX -= x / scale;
    width += x / scale;
    x = 0.0f;
  }
  if (width * scale + x > targetWidth)
    width = (targetWidth - x) / scale;
  // Written as a negated comparison so that a NaN width is rejected as well.
  if (!(width > 0.0f))
    return false;

  if (y < 0.0f)
  {
    sourceY -= y / scale;
    height += y / scale;
    y = 0.0f;
  }
  if (height * scale + y > targetHeight)
    height = (targetHeight - y) / scale;
  if (!(height > 0.0f))
    return false;

  // A source start before 0 moves the target start along: sourceX = -4 at scale 2 shortens the
  // width by 4 and moves x right by 8. The right edge stays in place, so the target needs no
  // second clipping.
  if (sourceX < 0.0f)
  {
    width += sourceX;
    x -= sourceX * scale;
    if (!(width > 0.0f))
      return false;
    sourceX = 0.0f;
  }
  if (sourceY < 0.0f)
  {
    height += sourceY;
    y -= sourceY * scale;
    if (!(height > 0.0f))
      return false;
    sourceY = 0.0f;
  }

  // A fill has no source edges to respect, so only a real source limits the size here.
  if (source)
  {
    const float sourceWidth = static_cast<float>(source->m_iWidth);
    const float sourceHeight = static_cast<float>(source->m_iHeight);
    if (width + sourceX > sourceWidth)
    {
      width = sourceWidth - sourceX;
      if (!(width > 0.0f))
        return false;
    }
    if (height + sourceY > sourceHeight)
    {
      height = sourceHeight - sourceY;
      if (!(height > 0.0f))
        return false;
    }
  }

  // True means that a rectangle was left and Blit was called, not that a pixel changed: a width of
  // 0.5 passes the tests above but is cut to 0 pixels in Blit.
  target.Blit(source, position, sourcePosition, size, mode, colour, scale);
  return true;
}

bool CImageBase::DrawRectOutline(CImageBase& target, const CVector2& position, const CVector2& size, Color32 colour)
{
  const float x = position.x;
  const float y = position.y;
  const float width = size.x;
  const float height = size.y;
  // The side strips take the full height and the top and bottom strips leave out the corners, so
  // in a frame at least 2 wide the strips meet without overlapping there. At (10, 10) with size 6
  // by 4, the sides are columns 10 and 15, and the rows at 10 and 13 run from 11 to 14.
  bool drew = BlitClipped(target, nullptr, {x, y}, {}, {1.0f, height}, DrawMode_Copy, colour, 1.0f);
  // The |= operator calls BlitClipped for each strip even after one has drawn; a short-circuiting
  // || would skip the rest.
  drew |= BlitClipped(target, nullptr, {x + width - 1.0f, y}, {}, {1.0f, height}, DrawMode_Copy, colour, 1.0f);
  drew |= BlitClipped(target, nullptr, {x + 1.0f, y}, {}, {width - 2.0f, 1.0f}, DrawMode_Copy, colour, 1.0f);
  drew |= BlitClipped(target, nullptr, {x + 1.0f, y + height - 1.0f}, {}, {width - 2.0f, 1.0f}, DrawMode_Copy, colour, 1.0f);
  return drew;
}

void CImageBase::DrawCentered(CImageBase& image, std::vector<CImageD3D*>& scratchImages, const CVector2& centre,
                              DrawMode mode, Color32 colour, const CVector2& scale)
{
  CVector2 position = centre;
  if (scale.x == 1.0f && scale.y == 1.0f)
  {
    // Unscaled, half the size is rounded down to whole pixels, so a whole-numbered centre gives a
    // whole-numbered position: a width of 5 moves it by 2, not 2.5.
    position.x -= static_cast<float>(image.m_iWidth >> 1);
    position.y -= static_cast<float>(image.m_iHeight >> 1);
  }
  else
  {
    position.x -= static_cast<float>(image.m_iWidth) * scale.x * 0.5f;
    position.y -= static_cast<float>(image.m_iHeight) * scale.y * 0.5f;
  }
  // The size stays in source pixels, as scale is handed to Draw separately; multiplying it in here
  // would apply it twice.
  CVector2 size = {static_cast<float>(image.m_iWidth), static_cast<float>(image.m_iHeight)};
  image.Draw(scratchImages, position, {}, size, mode, colour, scale);
}
