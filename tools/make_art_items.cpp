// Writes the painted art of the sample levels under <root>/data/levels/<level>/art/:
//   sky          a vertical gradient from deep blue to a warm horizon with soft clouds
//   hills_far    bluish rolling hills far behind, hazed by the air
//   hills_near   green hills closer in, lit from the upper left, with patches of meadow
//   ground       the earth under the table's ground line: grass on top, soil and pebbles below
//   tree         a tree with a barked trunk and a canopy of lit and shaded leaf clumps
//   rock         a mossy boulder, and rock_lm, the grey lightmap of light falling on it
//   grass        a strip of grass blades for the foreground
// Every picture is drawn from fixed hashes, so every run writes the same bytes.
//
//   make_art_items [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"
#include "tools/lib/ShrubSamples.h"
#include "tools/lib/ExtrudeSamples.h"
#include "tools/lib/PoolArtSamples.h"
#include "tools/lib/AnchoredGrassSamples.h"

namespace
{
namespace fs = std::filesystem;

// Four octaves, in [0, 1].
float Fbm(float x, float y, float cell, uint32_t seed) { return FractalNoise(x, y, cell, seed, 17u); }

CColour Mix(const CColour& a, const CColour& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

CColour Scale(const CColour& c, float k) { return CColour{c.r * k, c.g * k, c.b * k, c.a}; }

// top drawn over bottom (straight alpha).
CColour Over(const CColour& top, const CColour& bottom)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return CColour{channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

// Each level's own light: a seed and a tint of its sky.
struct CLevelLook
{
  const char* m_pName;
  uint32_t m_uSeed;
  CColour m_Zenith;
  CColour m_Horizon;
  // The ground picture's rectangle in the level and the table's ground line
  // (level pixels, left to right) that its grass follows.
  float m_afGroundArea[4];
  int m_iGroundPoints;
  float m_afGround[12][2];
};

constexpr CLevelLook kLooks[] = {
  {"meadow_west", 11u, {0.20f, 0.42f, 0.78f, 1}, {0.98f, 0.86f, 0.66f, 1}, {-1560, 320, 1560, 560}, 4,
   {{-1560, 341}, {-1400, 341}, {0, 379}, {1560, 421}}},
  {"meadow_east", 23u, {0.24f, 0.46f, 0.80f, 1}, {0.96f, 0.80f, 0.62f, 1}, {-1560, 280, 1560, 560}, 5,
   {{-1560, 420}, {-1500, 414}, {-700, 300}, {1400, 377}, {1560, 382}}},
  {"hillside", 37u, {0.16f, 0.36f, 0.72f, 1}, {1.00f, 0.78f, 0.56f, 1}, {-880, 60, 880, 510}, 12,
   {{-880, 80}, {-800, 90}, {-600, 181}, {-500, 210}, {-200, 210}, {0, 178}, {200, 150}, {300, 185}, {500, 191},
    {600, 117}, {700, 81}, {880, 60}}},
  // The landing meadow between its two cliffs: a plateau, a valley, a hump and a basin.
  {"intro_landing", 53u, {0.18f, 0.40f, 0.76f, 1}, {1.00f, 0.84f, 0.60f, 1}, {-1240, 80, 1240, 480}, 12,
   {{-1240, 120}, {-1080, 120}, {-840, 135}, {-600, 280}, {-340, 320}, {-80, 240}, {160, 250}, {480, 345}, {760, 300},
    {960, 170}, {1080, 120}, {1240, 120}}},
};

CColour Sky(const CLevelLook& look, float x, float y, float w, float h)
{
  const float t = y / h;
  CColour c = Mix(look.m_Zenith, look.m_Horizon, std::pow(t, 1.6f));
  // Soft clouds thinning towards the horizon.
  const float cloud = Fbm(x * 2.0f, y * 5.0f, 96.0f, look.m_uSeed) - 0.52f + 0.25f * (1.0f - t);
  const float cover = std::clamp(cloud * 3.0f, 0.0f, 0.85f) * (1.0f - t * 0.7f);
  const float lit = 0.92f + 0.08f * (1.0f - Fbm(x, y + 6.0f, 40.0f, look.m_uSeed + 5u));
  c = Mix(c, CColour{lit, lit * 0.97f, lit * 0.95f, 1}, cover);
  (void)w;
  return c;
}

// A ridge line of rolling hills, in picture pixels from the top.
float Ridge(float x, float w, float h, uint32_t seed, float base, float amplitude)
{
  const float u = x / w * 6.2831853f;
  const float waves = 0.5f * std::sin(u * 1.3f + static_cast<float>(seed)) + 0.3f * std::sin(u * 2.9f + 1.7f) +
                      0.2f * std::sin(u * 6.1f + static_cast<float>(seed % 7u));
  return h * (base - amplitude * waves) + 10.0f * (Fbm(x, 0.0f, 60.0f, seed) - 0.5f);
}

CColour Hills(const CLevelLook& look, float x, float y, float w, float h, bool near)
{
  const uint32_t seed = look.m_uSeed + (near ? 101u : 0u);
  const float top = Ridge(x, w, h, seed, near ? 0.45f : 0.35f, near ? 0.18f : 0.22f);
  const float coverage = std::clamp(y - top + 0.5f, 0.0f, 1.0f);
  if (coverage <= 0.0f)
    return CColour{};
  // Light from the upper left: the sunny flank of each rise is brighter,
  // fading into the hill's body below the crest.
  const float u = x / w * 6.2831853f;
  const float rise = -(0.5f * 1.3f * std::cos(u * 1.3f + static_cast<float>(seed)) + 0.3f * 2.9f * std::cos(u * 2.9f + 1.7f));
  const float depthIn = std::clamp((y - top) / (h * 0.5f), 0.0f, 1.0f);
  const float flank = rise * 0.12f * (1.0f - depthIn);
  const float light = std::clamp(1.05f + flank - depthIn * 0.3f + 0.1f * (Fbm(x, y, 30.0f, seed + 8u) - 0.5f), 0.5f, 1.25f);
  const float patches = Fbm(x, y * 1.6f, near ? 70.0f : 110.0f, seed + 3u);
  CColour grass = near ? Mix(CColour{0.30f, 0.55f, 0.20f, 1}, CColour{0.52f, 0.70f, 0.28f, 1}, patches)
                       : Mix(CColour{0.36f, 0.52f, 0.42f, 1}, CColour{0.46f, 0.60f, 0.44f, 1}, patches);
  grass = Scale(grass, light * (0.92f + 0.16f * NoiseHash(static_cast<int>(x), static_cast<int>(y), seed)));
  // The air hazes the far hills towards the horizon colour.
  const float haze = near ? 0.12f : 0.45f;
  CColour c = Mix(grass, look.m_Horizon, haze * (1.0f - depthIn * 0.5f));
  c.a = coverage;
  return c;
}

// The ground line at a picture column, in picture pixels from the top.
float GroundLine(const CLevelLook& look, float x, float w, float h)
{
  const float* area = look.m_afGroundArea;
  const float wx = area[0] + (area[2] - area[0]) * x / w;
  float wy = look.m_afGround[0][1];
  for (int i = 1; i < look.m_iGroundPoints; ++i)
  {
    const float* a = look.m_afGround[i - 1];
    const float* b = look.m_afGround[i];
    if (wx >= a[0] && wx <= b[0])
      wy = a[1] + (b[1] - a[1]) * (wx - a[0]) / (b[0] - a[0]);
  }
  // A little below the line: the grass tops cover the colliders' round tops.
  return (wy + 6.0f - area[1]) / (area[3] - area[1]) * h;
}

CColour Ground(const CLevelLook& look, float x, float y, float w, float h)
{
  const float line = GroundLine(look, x, w, h) + 4.0f * (Fbm(x, 0.0f, 24.0f, look.m_uSeed + 9u) - 0.5f);
  if (y < line - 10.0f)
    return CColour{};
  const float below = y - line;
  // Grass blades poke above the line.
  const float blade = NoiseHash(static_cast<int>(x), 0, look.m_uSeed + 13u);
  if (below < 0.0f)
  {
    if (-below > 10.0f * blade * blade)
      return CColour{};
    return Scale(CColour{0.36f, 0.62f, 0.22f, 1}, 0.8f + 0.4f * blade);
  }
  const float soilNoise = Fbm(x, y, 18.0f, look.m_uSeed + 21u);
  if (below < 14.0f)
  {
    const float k = 0.85f + 0.3f * soilNoise - below * 0.012f;
    return Scale(CColour{0.34f, 0.58f, 0.20f, 1}, k);
  }
  CColour soil = Mix(CColour{0.42f, 0.30f, 0.20f, 1}, CColour{0.30f, 0.21f, 0.14f, 1}, (below - 14.0f) / (h * 0.6f));
  soil = Scale(soil, 0.8f + 0.35f * soilNoise);
  // Pebbles: lit from the upper left, darker below.
  const float cell = 22.0f;
  const int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
  const float px = (static_cast<float>(cx) + 0.2f + 0.6f * NoiseHash(cx, cy, look.m_uSeed)) * cell;
  const float py = (static_cast<float>(cy) + 0.2f + 0.6f * NoiseHash(cy, cx, look.m_uSeed)) * cell;
  const float r = 3.0f + 4.0f * NoiseHash(cx, cy, look.m_uSeed + 2u);
  const float dx = x - px, dy = y - py;
  if (below > 20.0f && dx * dx + dy * dy < r * r && NoiseHash(cx, cy, look.m_uSeed + 4u) > 0.7f)
  {
    const float lit = std::clamp(1.0f - (dx + dy) / (2.0f * r), 0.5f, 1.3f);
    soil = Scale(CColour{0.50f, 0.46f, 0.40f, 1}, lit);
  }
  return soil;
}

CColour Tree(float x, float y, float w, float h, uint32_t seed)
{
  const float cx = w * 0.5f;
  // Trunk: widening towards the roots, with vertical bark grooves.
  const float trunkTop = h * 0.45f;
  const float half = w * (0.06f + 0.04f * std::pow(y / h, 3.0f));
  CColour c{};
  if (y > trunkTop && std::fabs(x - cx) < half)
  {
    const float across = (x - cx) / half;
    const float bark = 0.75f + 0.35f * Fbm(x * 3.0f, y * 0.4f, 10.0f, seed);
    const float round = std::sqrt(std::max(0.0f, 1.0f - across * across));
    const float lit = (0.55f + 0.45f * round) * (across < 0.0f ? 1.1f : 0.85f);
    c = Scale(CColour{0.40f, 0.27f, 0.16f, 1}, bark * lit);
  }
  // Canopy: overlapping clumps, each lit from the upper left.
  const float clumps[7][3] = {{0.50f, 0.28f, 0.26f}, {0.30f, 0.36f, 0.20f}, {0.70f, 0.36f, 0.21f},
                              {0.40f, 0.18f, 0.19f}, {0.62f, 0.18f, 0.18f}, {0.50f, 0.44f, 0.20f},
                              {0.50f, 0.10f, 0.14f}};
  for (const auto& k : clumps)
  {
    const float kx = k[0] * w, ky = k[1] * h, kr = k[2] * w;
    const float dx = x - kx, dy = y - ky;
    const float edge = kr * (0.9f + 0.15f * Fbm(x, y, 9.0f, seed + 7u));
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d < edge)
    {
      const float lit = std::clamp(0.9f - (dx + dy) / (2.2f * kr), 0.45f, 1.25f);
      const float leaves = 0.75f + 0.45f * Fbm(x, y, 6.0f, seed + 11u);
      CColour leaf = Mix(CColour{0.16f, 0.38f, 0.14f, 1}, CColour{0.42f, 0.66f, 0.24f, 1}, lit - 0.45f);
      // The lower clumps sit in the upper ones' shade.
      leaf = Scale(leaf, leaves * (0.7f + 0.3f * std::clamp((edge - d) / 6.0f, 0.0f, 1.0f)) * (1.1f - 0.4f * k[1] / 0.44f));
      leaf.a = std::clamp(edge - d, 0.0f, 1.0f);
      c = Over(leaf, c);
    }
  }
  return c;
}

CColour Rock(float x, float y, float w, float h, uint32_t seed)
{
  const float cx = w * 0.5f, cy = h * 0.62f;
  const float dx = (x - cx) / (w * 0.46f), dy = (y - cy) / (h * 0.56f);
  const float angle = std::atan2(dy, dx);
  const float radius = 1.0f + 0.08f * std::sin(angle * 3.0f + 1.0f) + 0.05f * std::sin(angle * 7.0f);
  const float d = std::sqrt(dx * dx + dy * dy);
  if (d > radius || y > h * 0.98f)
    return CColour{};
  const float lit = std::clamp(1.0f - (dx + dy * 1.2f) * 0.45f, 0.45f, 1.3f);
  const float grain = 0.8f + 0.35f * Fbm(x, y, 8.0f, seed);
  CColour c = Scale(CColour{0.55f, 0.53f, 0.50f, 1}, lit * grain);
  // Moss on the upper side.
  const float moss = std::clamp((0.2f - dy) * 2.5f, 0.0f, 1.0f) * Fbm(x, y, 14.0f, seed + 3u);
  c = Mix(c, Scale(CColour{0.34f, 0.52f, 0.20f, 1}, lit), moss * 1.4f);
  c.a = std::clamp((radius - d) * w * 0.46f, 0.0f, 1.0f);
  return c;
}

// The light on the rock as coverage: rippled caustic bands.
CColour RockLight(float x, float y, float w, float h, uint32_t seed)
{
  const float u = x / w, v = y / h;
  const float bands = 0.5f + 0.5f * std::sin((u * 9.0f + Fbm(x, y, 12.0f, seed) * 4.0f) * 3.1415927f);
  const float fall = std::clamp(1.0f - std::fabs(v - 0.4f) * 2.0f, 0.0f, 1.0f);
  return CColour{1, 1, 1, bands * bands * fall};
}

CColour Grass(float x, float y, float w, float h, uint32_t seed)
{
  // Blades rooted along the bottom, each a thin curved wedge.
  CColour c{};
  const float spacing = 5.0f;
  const int first = static_cast<int>(x / spacing) - 3;
  for (int i = first; i <= first + 6; ++i)
  {
    const float root = (static_cast<float>(i) + NoiseHash(i, 1, seed)) * spacing;
    const float tall = h * (0.35f + 0.6f * NoiseHash(i, 2, seed));
    const float lean = (NoiseHash(i, 3, seed) - 0.5f) * 30.0f;
    const float t = (h - y) / tall;
    if (t < 0.0f || t > 1.0f)
      continue;
    const float centre = root + lean * t * t;
    const float halfWidth = 2.2f * (1.0f - t) + 0.3f;
    const float dist = std::fabs(x - centre);
    if (dist < halfWidth)
    {
      const float shade = NoiseHash(i, 4, seed);
      CColour blade = Mix(CColour{0.18f, 0.42f, 0.12f, 1}, CColour{0.50f, 0.76f, 0.28f, 1}, t * 0.7f + shade * 0.3f);
      blade.a = std::clamp(halfWidth - dist, 0.0f, 1.0f);
      c = blade;
    }
  }
  (void)w;
  return c;
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* tool = "make_art_items";
  bool ok = true;
  for (const CLevelLook& look : kLooks)
  {
    const std::string folder = std::string("levels/") + look.m_pName + "/art/";
    const uint32_t seed = look.m_uSeed;
    ok &= WritePicture(tool, root, folder + "sky", 256, 256,
                       [&](float x, float y) { return Sky(look, x, y, 256.0f, 256.0f); });
    ok &= WritePicture(tool, root, folder + "hills_far", 1024, 256,
                       [&](float x, float y) { return Hills(look, x, y, 1024.0f, 256.0f, false); });
    ok &= WritePicture(tool, root, folder + "hills_near", 1024, 256,
                       [&](float x, float y) { return Hills(look, x, y, 1024.0f, 256.0f, true); });
    ok &= WritePicture(tool, root, folder + "ground", 1024, 256,
                       [&](float x, float y) { return Ground(look, x, y, 1024.0f, 256.0f); });
    ok &= WritePicture(tool, root, folder + "tree", 256, 384,
                       [&](float x, float y) { return Tree(x, y, 256.0f, 384.0f, seed); });
    ok &= WritePicture(tool, root, folder + "rock", 256, 160,
                       [&](float x, float y) { return Rock(x, y, 256.0f, 160.0f, seed); });
    ok &= WritePicture(tool, root, folder + "rock_lm", 128, 64,
                       [&](float x, float y) { return RockLight(x, y, 128.0f, 64.0f, seed); });
    ok &= WritePicture(tool, root, folder + "grass", 1024, 64,
                       [&](float x, float y) { return Grass(x, y, 1024.0f, 64.0f, seed); });
  }
  ok &= WriteShrubSamples(tool, root);
  ok &= WriteExtrudeSamples(tool, root);
  ok &= WritePoolArtSamples(root);
  ok &= WriteAnchoredGrassSamples(tool, root);
  return ok ? 0 : 1;
}
