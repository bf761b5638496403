#include "tools/lib/ExtrudeSamples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
constexpr uint32_t kSeed = 1201u;
constexpr int kWidth = 512;
constexpr int kHeight = 256;

float Fbm(float x, float y, float cell, uint32_t seed) { return FractalNoise(x, y, cell, seed, 29u); }

CColour Mix(const CColour& a, const CColour& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

CColour Scale(const CColour& c, float k) { return CColour{c.r * k, c.g * k, c.b * k, c.a}; }

// The ledge's top edge (pixels from the top) at x: a rise to a shoulder on
// the left, a slope down to the right, broken by noise.
float TopEdge(float x)
{
  const float u = x / kWidth;
  const float shoulder = 40.0f + 60.0f * u * u + 30.0f * std::exp(-std::pow((u - 0.3f) * 5.0f, 2.0f)) * -1.0f;
  return shoulder + 22.0f * (Fbm(x, 0.0f, 40.0f, kSeed) - 0.5f) + 6.0f * (Fbm(x, 3.0f, 9.0f, kSeed + 1u) - 0.5f);
}

// The ends taper: the ledge sits in the ground on both sides.
float SideCover(float x, float y)
{
  const float left = 18.0f + 30.0f * (1.0f - y / kHeight) + 10.0f * Fbm(0.0f, y, 20.0f, kSeed + 2u);
  const float right = kWidth - 14.0f - 50.0f * (1.0f - y / kHeight) - 10.0f * Fbm(1.0f, y, 20.0f, kSeed + 3u);
  return std::clamp(std::min(x - left, right - x), 0.0f, 1.0f);
}

CColour RockEdge(float x, float y)
{
  const float top = TopEdge(x);
  const float cover = std::clamp(y - top, 0.0f, 1.0f) * SideCover(x, y) * std::clamp(kHeight - 4.0f - y, 0.0f, 1.0f);
  if (cover <= 0.0f)
    return CColour{};
  const float depth = (y - top) / (kHeight - top); // 0 at the top, 1 at the foot
  // Strata: bands that dip to the right, wobbling.
  const float strata = std::sin((y + x * 0.08f + 10.0f * Fbm(x, y, 60.0f, kSeed + 4u)) * 0.19f);
  const float grain = 0.78f + 0.4f * Fbm(x, y, 6.0f, kSeed + 5u);
  CColour sand = Mix(CColour{0.78f, 0.62f, 0.42f, 1}, CColour{0.62f, 0.46f, 0.32f, 1}, 0.5f + 0.5f * strata);
  // Lit from the upper left; the undercut foot lies in shade.
  const float lit = std::clamp(1.15f - 0.35f * x / kWidth - 0.55f * depth * depth, 0.4f, 1.2f);
  CColour c = Scale(sand, lit * grain);
  // Cracks between the beds.
  const float crack = std::clamp(1.0f - std::fabs(strata) * 12.0f, 0.0f, 1.0f) * (Fbm(x, y, 30.0f, kSeed + 6u) > 0.45f);
  c = Scale(c, 1.0f - 0.45f * crack);
  // Moss along the top, thinning downwards.
  const float moss = std::clamp(1.0f - (y - top) / 26.0f, 0.0f, 1.0f) * (0.6f + 0.6f * Fbm(x, y, 10.0f, kSeed + 7u));
  c = Mix(c, Scale(CColour{0.30f, 0.50f, 0.18f, 1}, lit * (0.8f + 0.4f * grain)), moss);
  c.a = cover;
  return c;
}

CColour Boss(float x, float y)
{
  const float dx = (x - 64.0f) / 60.0f, dy = (y - 64.0f) / 60.0f;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float a = std::clamp(1.0f - d, 0.0f, 1.0f);
  return CColour{1, 1, 1, a * a * (3.0f - 2.0f * a)};
}
} // namespace

bool WriteExtrudeSamples(const char* tool, const std::filesystem::path& root)
{
  bool ok = WritePicture(tool, root, "levels/hillside/art/rock_edge", kWidth, kHeight, RockEdge);
  ok &= WritePicture(tool, root, "levels/hillside/art/rock_edge_boss", 128, 128, Boss);
  return ok;
}
