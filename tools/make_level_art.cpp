// Writes the sample levels' effect pictures under <root>/data/, drawn here:
//   fx/debris    a 64 x 64 sheet of four stone chips (2 x 2 cells of 32),
//                each an irregular lit pebble on a clear ground, which the
//                ball spawner and the debris effect break into pieces.
//
//   make_level_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kSheet = 64;
constexpr float kCell = 32.0f;

// A fixed hash of a cell, so that every run writes the same bytes.
float Hash(int x, int y, uint32_t seed)
{
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h & 0xFFFFFF) / 16777215.0f;
}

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
  const float speck = 0.9f + 0.2f * (Hash(static_cast<int>(x), static_cast<int>(y), 7u + chip) - 0.5f);
  const CColour stones[] = {{0.58f, 0.52f, 0.44f, 1}, {0.46f, 0.44f, 0.42f, 1}, {0.62f, 0.48f, 0.34f, 1},
                            {0.40f, 0.42f, 0.38f, 1}};
  const CColour& base = stones[chip % 4];
  const float k = light * speck * (0.55f + 0.45f * rim);
  return CColour{base.r * k, base.g * k, base.b * k, coverage};
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const bool ok = WritePicture("make_level_art", root, "fx/debris", kSheet, kSheet, [](float x, float y) {
    const int column = static_cast<int>(x / kCell), row = static_cast<int>(y / kCell);
    return Chip(x - static_cast<float>(column) * kCell, y - static_cast<float>(row) * kCell, row * 2 + column);
  });
  if (!ok)
    return 1;
  printf("make_level_art: 1 picture under %s/data\n", root.string().c_str());
  return 0;
}
