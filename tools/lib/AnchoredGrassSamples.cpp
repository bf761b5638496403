#include "tools/lib/AnchoredGrassSamples.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
// The pictures span 360 x 96 level pixels over (-520, 120)-(-160, 216); the
// blades root at y 176 of the picture (level y 208, at the ground line).
constexpr float kWidth = 720.0f;
constexpr float kHeight = 192.0f;
constexpr float kRootY = 176.0f;
constexpr uint32_t kSeed = 0x9A55u;

CColour Mix(const CColour& a, const CColour& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// top over bottom, straight alpha.
CColour Over(const CColour& top, const CColour& bottom)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return CColour{channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

// Blades of one layer: spacing, height share, width and colours differ, so
// the back layer is dense and dark and the front one sparse, tall and lit,
// with a flower head on some blades.
CColour Blades(float x, float y, bool front)
{
  const uint32_t seed = kSeed + (front ? 77u : 0u);
  const float spacing = front ? 11.0f : 6.0f;
  CColour c{};
  CColour heads{};
  const int first = static_cast<int>(x / spacing) - 6;
  for (int i = first; i <= first + 12; ++i)
  {
    const float root = (static_cast<float>(i) + NoiseHash(i, 1, seed)) * spacing;
    // Thinner at the picture's ends, so the patch fades into the meadow.
    const float edge = std::clamp(std::min(root, kWidth - root) / 90.0f, 0.0f, 1.0f);
    const float tall = kRootY * (front ? 0.55f + 0.4f * NoiseHash(i, 2, seed) : 0.35f + 0.35f * NoiseHash(i, 2, seed)) *
                       (0.35f + 0.65f * edge);
    const float lean = (NoiseHash(i, 3, seed) - 0.5f) * (front ? 60.0f : 36.0f);
    // Flower heads on the front layer's tallest blades.
    if (front && NoiseHash(i, 5, seed) > 0.72f)
    {
      const float hx = root + lean, hy = kRootY - tall;
      const float d = std::hypot(x - hx, (y - hy) * 1.2f);
      if (d < 7.0f)
      {
        const bool white = NoiseHash(i, 6, seed) > 0.5f;
        const CColour petal = white ? CColour{0.98f, 0.96f, 0.90f, 1} : CColour{0.96f, 0.74f, 0.22f, 1};
        CColour head = d < 2.6f ? CColour{0.92f, 0.62f, 0.12f, 1} : Mix(petal, CColour{petal.r * 0.8f, petal.g * 0.8f, petal.b * 0.8f, 1}, (d - 2.6f) / 4.4f);
        head.a = std::clamp(7.0f - d, 0.0f, 1.0f);
        heads = Over(head, heads);
      }
    }
    const float t = (kRootY - y) / tall;
    if (t < -0.05f || t > 1.0f)
      continue;
    const float s = std::max(t, 0.0f);
    const float centre = root + lean * s * s;
    const float halfWidth = (front ? 3.6f : 2.6f) * (1.0f - s) + 0.5f;
    const float dist = std::fabs(x - centre);
    const float shade = NoiseHash(i, 4, seed);
    if (dist < halfWidth + 1.0f)
    {
      const CColour dark = front ? CColour{0.22f, 0.46f, 0.14f, 1} : CColour{0.12f, 0.30f, 0.10f, 1};
      const CColour lit = front ? CColour{0.62f, 0.84f, 0.32f, 1} : CColour{0.36f, 0.58f, 0.20f, 1};
      // The lit side of each blade faces the sun on the upper left.
      const float side = std::clamp(0.5f + (centre - x) / (2.0f * halfWidth), 0.0f, 1.0f);
      CColour blade = Mix(dark, lit, s * 0.6f + shade * 0.25f + side * 0.25f);
      blade.a = std::clamp(halfWidth + 1.0f - dist, 0.0f, 1.0f);
      c = Over(blade, c);
    }
  }
  return Over(heads, c);
}

// Opaque where blades stand in the ground: a band around the root line,
// faded at the patch's ends.
CColour Anchor(float x, float y)
{
  const float edge = std::clamp(std::min(x, kWidth - x) / 40.0f, 0.0f, 1.0f);
  const float band = std::clamp(1.0f - std::fabs(y - (kRootY + 6.0f)) / 12.0f, 0.0f, 1.0f);
  return CColour{1, 1, 1, std::min(1.0f, band * 2.0f) * edge};
}
} // namespace

bool WriteAnchoredGrassSamples(const char* tool, const std::filesystem::path& root)
{
  const std::string folder = "levels/hillside/art/";
  bool ok = WritePicture(tool, root, folder + "grass_anchored_back", static_cast<int>(kWidth), static_cast<int>(kHeight),
                         [](float x, float y) { return Blades(x, y, false); });
  ok &= WritePicture(tool, root, folder + "grass_anchored_front", static_cast<int>(kWidth), static_cast<int>(kHeight),
                     [](float x, float y) { return Blades(x, y, true); });
  ok &= WritePicture(tool, root, folder + "grass_anchor", static_cast<int>(kWidth), static_cast<int>(kHeight),
                     [](float x, float y) { return Anchor(x, y); });
  return ok;
}
