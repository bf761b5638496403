// Writes the sample levels' effect pictures under <root>/data/, drawn here:
//   fx/debris    a 64 x 64 sheet of four stone chips (2 x 2 cells of 32),
//                each an irregular lit pebble on a clear ground, which the
//                ball spawner and the debris effect break into pieces.
//   fx/impact    a 128 x 128 flash drawn added where the ball strikes a
//                bumper: a white-hot core, a warm halo and a soft star.
//   fx/rail_fx   a 64 x 64 spark drawn added where the ball grinds a rail.
//   fx/bumper, fx/bumper_depleted
//                32 x 64 bands laid along a bumper link's face (across the
//                band left to right, along it top to bottom, rounded ends):
//                a glowing rubber tube, coral while it has loot, slate after.
//   fx/bumper_loop, fx/bumper_loop_depleted
//                64 x 64 rings of the circle bumper, read along the diagonal
//                from the inside (top left) out: shade, lit rim, glow.
//
//   make_level_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kSheet = 64;
constexpr float kCell = 32.0f;

// One chip: a lumpy outline (radius varying with the angle), lit from the
// upper left, speckled, with a darker rim.
CColour Chip(float x, float y, int chip)
{
  const float cx = kCell * 0.5f, cy = kCell * 0.5f;
  const float dx = x - cx, dy = y - cy;
  const float angle = std::atan2(dy, dx);
  const float s = static_cast<float>(chip);
  const float radius = 11.0f + 2.2f * std::sin(angle * 3.0f + s * 1.7f) + 1.4f * std::sin(angle * 5.0f + s * 0.9f);
  const float d = std::sqrt(dx * dx + dy * dy);
  const float coverage = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
  if (coverage <= 0.0f)
    return CColour{};
  const float light = std::clamp(0.8f - (dx + dy) / (2.5f * radius), 0.35f, 1.1f);
  const float rim = std::clamp((radius - d) / 3.0f, 0.0f, 1.0f);
  const float speck = 0.9f + 0.2f * (NoiseHash(static_cast<int>(x), static_cast<int>(y), 7u + chip) - 0.5f);
  const CColour stones[] = {{0.58f, 0.52f, 0.44f, 1}, {0.46f, 0.44f, 0.42f, 1}, {0.62f, 0.48f, 0.34f, 1},
                            {0.40f, 0.42f, 0.38f, 1}};
  const CColour& base = stones[chip % 4];
  const float k = light * speck * (0.55f + 0.45f * rim);
  return CColour{base.r * k, base.g * k, base.b * k, coverage};
}

// A glow for added drawing: the colour runs from white at the core to the
// tint, and the alpha carries the brightness.
CColour Glow(float intensity, const CColour& tint, float whiteness)
{
  const float i = std::clamp(intensity, 0.0f, 1.0f);
  const CColour hot = Mix(tint, CColour{1.0f, 1.0f, 0.95f, 1.0f}, std::clamp(whiteness, 0.0f, 1.0f));
  return CColour{hot.r, hot.g, hot.b, i};
}

// The strike flash: a hot core, a halo and a four-pointed star.
CColour Impact(float x, float y)
{
  const float dx = (x - 64.0f) / 64.0f, dy = (y - 64.0f) / 64.0f;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float core = std::exp(-d * d * 60.0f);
  const float halo = std::exp(-d * d * 7.0f) * 0.55f;
  const float star = (std::exp(-std::fabs(dx) * 40.0f) + std::exp(-std::fabs(dy) * 40.0f)) * std::exp(-d * 3.5f) * 0.5f;
  const float edge = Smooth(1.0f, 0.8f, d);
  const float i = (core + halo + star) * edge;
  return Glow(i, CColour{1.0f, 0.62f, 0.22f, 1.0f}, core * 1.4f + star * 0.6f);
}

// A rail spark: a small white point, a short cross glint and an ember halo.
CColour RailSpark(float x, float y)
{
  const float dx = (x - 32.0f) / 32.0f, dy = (y - 32.0f) / 32.0f;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float core = std::exp(-d * d * 90.0f);
  const float halo = std::exp(-d * d * 9.0f) * 0.45f;
  const float glint = (std::exp(-std::fabs(dx) * 30.0f) * std::exp(-std::fabs(dy) * 4.0f) +
                       std::exp(-std::fabs(dy) * 30.0f) * std::exp(-std::fabs(dx) * 4.0f)) *
                      0.45f;
  const float i = (core + halo + glint) * Smooth(1.0f, 0.85f, d);
  return Glow(i, CColour{1.0f, 0.72f, 0.30f, 1.0f}, core * 1.5f + glint * 0.5f);
}

// The band across (u, 0 to 1) and along (v): a lit tube with a bright rim
// facing out, a soft outer glow and rounded ends.
CColour BumperBand(float x, float y, bool depleted)
{
  const float u = x / 32.0f, v = y / 64.0f;
  // Rounded ends: the distance to the band's middle stretch.
  const float along = std::max(0.0f, std::fabs(v - 0.5f) - 0.25f) * 2.0f; // 0 in the middle, 0.5 at the ends
  const float across = std::fabs(u - 0.5f) * 2.0f;                          // 0 centre, 1 edge
  const float r = std::sqrt(across * across + along * along * 4.0f);
  const float tube = Smooth(0.78f, 0.62f, r);
  const float glow = Smooth(1.0f, 0.55f, r) * 0.45f;
  const float shade = std::sqrt(std::max(0.0f, 1.0f - across * across / 0.6f));
  const float highlight = std::exp(-std::pow((u - 0.38f) * 9.0f, 2.0f)) * tube;
  const float stripe = 0.92f + 0.08f * std::sin(v * 40.0f);
  const CColour body = depleted ? CColour{0.36f, 0.40f, 0.46f, 1.0f} : CColour{0.98f, 0.36f, 0.30f, 1.0f};
  const CColour dark = depleted ? CColour{0.16f, 0.18f, 0.22f, 1.0f} : CColour{0.52f, 0.08f, 0.14f, 1.0f};
  const CColour halo = depleted ? CColour{0.45f, 0.52f, 0.60f, 1.0f} : CColour{1.0f, 0.62f, 0.32f, 1.0f};
  CColour c = Mix(dark, body, shade * stripe);
  c = Mix(c, CColour{1.0f, 0.95f, 0.85f, 1.0f}, highlight * (depleted ? 0.35f : 0.8f));
  const float alpha = std::max(tube, glow * (depleted ? 0.4f : 1.0f));
  if (tube < 1.0f)
    c = Mix(halo, c, tube);
  return CColour{c.r, c.g, c.b, alpha};
}

// The ring's profile at t (0 inside, 1 outside; the bumper's edge at 6/32):
// a faint inner shade, the lit rubber ring and its glow outwards.
CColour BumperRing(float x, float y, bool depleted)
{
  const float t = (x + y) / 128.0f;
  const float ringCentre = 0.34f, ringHalf = 0.16f;
  const float k = (t - ringCentre) / ringHalf;
  const float tube = Smooth(1.0f, 0.8f, std::fabs(k));
  const float shade = std::sqrt(std::max(0.0f, 1.0f - k * k));
  const float highlight = std::exp(-std::pow((k + 0.35f) * 3.2f, 2.0f)) * tube;
  const float glow = std::exp(-std::max(0.0f, t - ringCentre - ringHalf) * 9.0f) * Smooth(0.0f, 0.2f, t) *
                     (t > ringCentre ? 0.5f : 0.25f);
  const float ripple = 0.94f + 0.06f * std::sin((x - y) * 0.7f);
  const CColour body = depleted ? CColour{0.38f, 0.42f, 0.48f, 1.0f} : CColour{0.30f, 0.78f, 0.98f, 1.0f};
  const CColour dark = depleted ? CColour{0.15f, 0.17f, 0.21f, 1.0f} : CColour{0.06f, 0.22f, 0.46f, 1.0f};
  const CColour halo = depleted ? CColour{0.42f, 0.48f, 0.55f, 1.0f} : CColour{0.45f, 0.90f, 1.0f, 1.0f};
  CColour c = Mix(dark, body, shade * ripple);
  c = Mix(c, CColour{0.95f, 1.0f, 1.0f, 1.0f}, highlight * (depleted ? 0.3f : 0.75f));
  if (tube < 1.0f)
    c = Mix(halo, c, tube);
  const float alpha = std::max(tube, glow * (depleted ? 0.35f : 1.0f));
  return CColour{c.r, c.g, c.b, alpha};
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_level_art";
  bool ok = WritePicture(tool, root, "fx/debris", kSheet, kSheet, [](float x, float y) {
    const int column = static_cast<int>(x / kCell), row = static_cast<int>(y / kCell);
    return Chip(x - static_cast<float>(column) * kCell, y - static_cast<float>(row) * kCell, row * 2 + column);
  });
  ok = ok && WritePicture(tool, root, "fx/impact", 128, 128, Impact);
  ok = ok && WritePicture(tool, root, "fx/rail_fx", 64, 64, RailSpark);
  for (const bool depleted : {false, true})
  {
    ok = ok && WritePicture(tool, root, depleted ? "fx/bumper_depleted" : "fx/bumper", 32, 64,
                            [depleted](float x, float y) { return BumperBand(x, y, depleted); });
    ok = ok && WritePicture(tool, root, depleted ? "fx/bumper_loop_depleted" : "fx/bumper_loop", 64, 64,
                            [depleted](float x, float y) { return BumperRing(x, y, depleted); });
  }
  if (!ok)
    return 1;
  printf("make_level_art: 7 pictures under %s/data\n", root.string().c_str());
  return 0;
}
