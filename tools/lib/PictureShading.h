#pragma once
// Colour and shape helpers the sample-picture tools shade their pixels with.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/lib/PictureWriter.h"

// From a to b by t, not clamped.
inline CColour Mix(const CColour& a, const CColour& b, float t)
{
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// A colour written 0xRRGGBB, with its alpha.
inline CColour FromRgb(uint32_t c, float a = 1.0f)
{
  return CColour{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(c & 0xFF) / 255.0f, a};
}

// The colour channels times s, alpha kept.
inline CColour Scale(const CColour& c, float s) { return CColour{c.r * s, c.g * s, c.b * s, c.a}; }

// Every channel, alpha too, into 0 to 1.
inline CColour Clamp(const CColour& c)
{
  return CColour{std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f),
                 std::clamp(c.a, 0.0f, 1.0f)};
}

// Hermite step from 0 at edge0 to 1 at edge1 (edge1 may lie below edge0).
inline float Smooth(float edge0, float edge1, float x)
{
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Distance to the edge of a rounded rectangle centred at (cx, cy), negative
// inside.
inline float RoundedBox(float x, float y, float cx, float cy, float hw, float hh, float r)
{
  const float qx = std::fabs(x - cx) - hw + r;
  const float qy = std::fabs(y - cy) - hh + r;
  const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
  return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}
