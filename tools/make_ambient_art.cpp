// Writes the pictures of the ambient particle streams under <root>/data/:
//   fx/smoke      a 128 x 128 puff of pale smoke drawn blended: billowing
//                 lobes lit from above, thinning out to a ragged edge.
//   fx/firefly    a 64 x 64 firefly drawn added: a hot yellow-green spark in
//                 a soft green halo, the alpha carrying the brightness.
//   fx/glowdust   a 32 x 32 mote drawn added: a white point in a round glow
//                 that the stream tints lavender.
//   fx/dustbunny  a 32 x 32 grey tuft of fluff drawn blended: fine hairs
//                 around a denser middle.
//
//   make_ambient_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr float kPi = 3.14159265f;

// Five overlapping lobes make the puff's body; their union is soft, and
// the noise eats into the rim so no two edges read alike.
CColour Smoke(float x, float y)
{
  const float u = (x - 64.0f) / 64.0f, v = (y - 64.0f) / 64.0f;
  struct CLobe
  {
    float x, y, r;
  };
  const CLobe lobes[] = {{0.0f, 0.08f, 0.52f}, {-0.3f, -0.12f, 0.36f}, {0.28f, -0.18f, 0.34f},
                         {-0.05f, -0.36f, 0.3f}, {0.22f, 0.3f, 0.3f}};
  float body = 0.0f, top = 0.0f;
  for (const CLobe& lobe : lobes)
  {
    const float dx = u - lobe.x, dy = v - lobe.y;
    const float d = std::sqrt(dx * dx + dy * dy) / lobe.r;
    const float k = std::exp(-d * d * 1.6f);
    body = 1.0f - (1.0f - body) * (1.0f - k);
    // Each lobe lit on its upper side.
    top = std::max(top, k * Smooth(0.4f, -0.6f, dy / lobe.r));
  }
  const float grain = FractalNoise(x, y, 24.0f, 41u, 7u);
  const float ragged = body * (0.55f + 0.75f * grain);
  const float fade = Smooth(1.0f, 0.78f, std::sqrt(u * u + v * v));
  const float alpha = std::clamp((ragged - 0.12f) * 1.35f, 0.0f, 1.0f) * fade * 0.85f;
  const CColour shade{0.62f, 0.64f, 0.68f, 1.0f};
  const CColour lit{0.96f, 0.95f, 0.93f, 1.0f};
  const CColour c = Mix(shade, lit, std::clamp(0.35f + 0.65f * top + 0.2f * (grain - 0.5f), 0.0f, 1.0f));
  return CColour{c.r, c.g, c.b, alpha};
}

// The firefly: a tight core, a short horizontal glint and a wide halo.
CColour Firefly(float x, float y)
{
  const float dx = (x - 32.0f) / 32.0f, dy = (y - 32.0f) / 32.0f;
  const float d2 = dx * dx + dy * dy;
  const float core = std::exp(-d2 * 140.0f);
  const float glow = std::exp(-d2 * 12.0f) * 0.6f;
  const float halo = std::exp(-d2 * 3.5f) * 0.3f;
  const float glint = std::exp(-std::fabs(dy) * 50.0f) * std::exp(-std::fabs(dx) * 7.0f) * 0.25f;
  const float edge = Smooth(1.0f, 0.86f, std::sqrt(d2));
  const float i = std::clamp((core + glow + halo + glint) * edge, 0.0f, 1.0f);
  const CColour green{0.55f, 1.0f, 0.35f, 1.0f};
  const CColour hot{1.0f, 1.0f, 0.78f, 1.0f};
  const CColour c = Mix(green, hot, std::clamp(core * 1.6f + glint, 0.0f, 1.0f));
  return CColour{c.r, c.g, c.b, i};
}

// A mote of glowdust: white, soft, round.
CColour Glowdust(float x, float y)
{
  const float dx = (x - 16.0f) / 16.0f, dy = (y - 16.0f) / 16.0f;
  const float d2 = dx * dx + dy * dy;
  const float i = (std::exp(-d2 * 40.0f) + std::exp(-d2 * 6.0f) * 0.45f) * Smooth(1.0f, 0.8f, std::sqrt(d2));
  return CColour{1.0f, 1.0f, 1.0f, std::clamp(i, 0.0f, 1.0f)};
}

// A dust bunny: hairs radiating at random lengths from a fuzzy middle.
CColour Dustbunny(float x, float y)
{
  const float dx = (x - 16.0f) / 16.0f, dy = (y - 16.0f) / 16.0f;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float angle = std::atan2(dy, dx);
  // 23 hairs round the circle, each of its own length.
  const float slot = (angle + kPi) / (2.0f * kPi) * 23.0f;
  const int hair = static_cast<int>(slot);
  const float across = std::fabs(slot - static_cast<float>(hair) - 0.5f);
  const float length = 0.45f + 0.5f * NoiseHash(hair, 3, 17u);
  const float strand = Smooth(0.22f, 0.0f, across * (0.6f + d)) * Smooth(length, length * 0.6f, d);
  const float middle = std::exp(-d * d * 9.0f) * (0.7f + 0.3f * FractalNoise(x, y, 6.0f, 5u, 3u));
  const float alpha = std::clamp(std::max(middle, strand * 0.7f), 0.0f, 1.0f) * Smooth(1.0f, 0.9f, d);
  const float light = 0.55f + 0.25f * Smooth(0.5f, -0.5f, dy) + 0.1f * (NoiseHash(static_cast<int>(x), static_cast<int>(y), 9u) - 0.5f);
  return CColour{light * 0.92f, light * 0.9f, light * 0.88f, alpha};
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_ambient_art";
  bool ok = WritePicture(tool, root, "fx/smoke", 128, 128, Smoke);
  ok = ok && WritePicture(tool, root, "fx/firefly", 64, 64, Firefly);
  ok = ok && WritePicture(tool, root, "fx/glowdust", 32, 32, Glowdust);
  ok = ok && WritePicture(tool, root, "fx/dustbunny", 32, 32, Dustbunny);
  if (!ok)
    return 1;
  printf("make_ambient_art: 4 pictures under %s/data\n", root.string().c_str());
  return 0;
}
