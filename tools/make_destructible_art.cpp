// Writes the destructibles' pictures under <root>/data/objects/destructibles/:
// for each style an undamaged picture (*_base) and three damage stages
// (*_dmg1 to *_dmg3) with more cracks and chipped rims at each stage:
//   destructible_*            a terracotta urn seen from above, with a painted band
//   destructible_rune_*       a blue-grey boulder with a glowing carved rune
//   destructible_fruit_*      a huge dimpled fruit with a leaf; its cracks show the flesh
//   destructible_ice_*        a faceted block of clear ice; its cracks are white
//   destructible_ember_*      black basalt veined with glowing embers
//   destructible_screetch_*   a ball of woven twigs with two eyes peering out
// and one picture each for the styles that never show damage:
//   destructible_armored      a boulder cased in riveted plates with a slug's sheen
//   stoned_tribesman          a round stone idol with a carved face and moss
// Each is a 256 x 256 ball lit from the upper left with a soft shadow; the
// game draws it 2.3 radii wide, so its 104 px radius is the body's.
// Every picture is drawn from fixed hashes, so every run writes the same bytes.
//
//   make_destructible_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kSize = 256;
constexpr float kCentre = kSize * 0.5f;
constexpr float kRadius = 104.0f;
constexpr float kPi = 3.14159265f;

enum class EStyle
{
  Urn,
  Rune,
  Fruit,
  Ice,
  Ember,
  Screetch,
  Armored,
  Tribesman,
};

float Fbm(float x, float y, float cell, uint32_t seed) { return FractalNoise(x, y, cell, seed, 31u); }

CColour Rgb(float r, float g, float b) { return CColour{r, g, b, 1.0f}; }

CColour Mix(const CColour& a, const CColour& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

CColour Scale(const CColour& c, float k) { return CColour{c.r * k, c.g * k, c.b * k, c.a}; }

CColour Add(const CColour& c, const CColour& d, float k)
{
  return CColour{c.r + d.r * k, c.g + d.g * k, c.b + d.b * k, c.a};
}

float Smooth(float e0, float e1, float x)
{
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Distance from a point to a segment.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by)
{
  const float vx = bx - ax, vy = by - ay;
  const float length = vx * vx + vy * vy;
  const float t = length > 0.0f ? std::clamp(((px - ax) * vx + (py - ay) * vy) / length, 0.0f, 1.0f) : 0.0f;
  const float dx = px - (ax + vx * t), dy = py - (ay + vy * t);
  return std::sqrt(dx * dx + dy * dy);
}

struct CSegment
{
  float ax, ay, bx, by, width;
};

struct CChip
{
  float x, y, r;
};

// The damage of a stage: cracks that wander out from a blow on the upper
// left, branching, and chips bitten out of the rim. Stage n holds stage
// n - 1's damage and more.
struct CDamage
{
  std::vector<CSegment> m_lCracks;
  std::vector<CChip> m_lChips;
};

void Crack(CDamage& damage, float x, float y, float angle, float length, float width, uint32_t seed, int depth)
{
  const int steps = 7;
  const float step = length / steps;
  for (int i = 0; i < steps; ++i)
  {
    angle += (NoiseHash(i, depth, seed) - 0.5f) * 0.9f;
    const float nx = x + std::cos(angle) * step, ny = y + std::sin(angle) * step;
    damage.m_lCracks.push_back(CSegment{x, y, nx, ny, width * (1.0f - 0.1f * static_cast<float>(i))});
    x = nx;
    y = ny;
    if (depth < 2 && NoiseHash(i, depth + 7, seed) > 0.72f)
      Crack(damage, x, y, angle + (NoiseHash(i, 3, seed) > 0.5f ? 0.9f : -0.9f), length * 0.45f, width * 0.6f,
            seed * 7u + static_cast<uint32_t>(i), depth + 1);
  }
}

CDamage MakeDamage(int stage, uint32_t seed)
{
  CDamage damage;
  const float bx = kCentre - 30.0f, by = kCentre - 26.0f; // where the blows land
  const int cracks[4] = {0, 3, 6, 9};
  for (int i = 0; i < cracks[stage]; ++i)
  {
    const float angle = static_cast<float>(i) * 2.4f + NoiseHash(i, 1, seed) * 0.8f;
    const float length = 60.0f + 70.0f * NoiseHash(i, 2, seed);
    Crack(damage, bx, by, angle, length, 3.6f - 0.15f * static_cast<float>(i), seed + static_cast<uint32_t>(i) * 13u, 0);
  }
  const int chips[4] = {0, 0, 2, 5};
  for (int i = 0; i < chips[stage]; ++i)
  {
    const float angle = 0.6f + static_cast<float>(i) * 1.27f + NoiseHash(i, 5, seed) * 0.5f;
    const float r = 16.0f + 12.0f * NoiseHash(i, 6, seed) + 4.0f * static_cast<float>(stage);
    damage.m_lChips.push_back(CChip{kCentre + std::cos(angle) * kRadius, kCentre + std::sin(angle) * kRadius, r});
  }
  return damage;
}

// What a material gives a point of the ball: its colour, how glossy it is,
// how rough (bump), light of its own, and the colour inside its cracks.
struct CSurface
{
  CColour m_Albedo;
  float m_fGloss = 0.2f;
  float m_fShininess = 20.0f;
  CColour m_Emission = CColour{0.0f, 0.0f, 0.0f, 0.0f};
  float m_fAlpha = 1.0f;
};

struct CMaterial
{
  CColour m_CrackColour;
  float m_fCrackGlow = 0.0f; // the crack's colour shines by itself
  float m_fBump = 0.6f;
  uint32_t m_uSeed = 1u;
};

CMaterial MaterialOf(EStyle style)
{
  switch (style)
  {
  case EStyle::Urn: return CMaterial{Rgb(0.18f, 0.08f, 0.04f), 0.0f, 0.35f, 11u};
  case EStyle::Rune: return CMaterial{Rgb(0.35f, 0.85f, 1.0f), 0.7f, 0.8f, 23u};
  case EStyle::Fruit: return CMaterial{Rgb(0.95f, 0.35f, 0.45f), 0.15f, 0.25f, 37u};
  case EStyle::Ice: return CMaterial{Rgb(0.95f, 0.98f, 1.0f), 0.35f, 0.2f, 41u};
  case EStyle::Ember: return CMaterial{Rgb(1.0f, 0.55f, 0.12f), 1.0f, 0.9f, 53u};
  case EStyle::Screetch: return CMaterial{Rgb(0.08f, 0.05f, 0.02f), 0.0f, 1.0f, 61u};
  case EStyle::Armored: return CMaterial{Rgb(0.1f, 0.1f, 0.1f), 0.0f, 0.3f, 71u};
  case EStyle::Tribesman: return CMaterial{Rgb(0.15f, 0.15f, 0.14f), 0.0f, 0.8f, 83u};
  }
  return CMaterial{};
}

// Rune strokes: a diamond with a vertical stave and two branches.
float RuneDistance(float x, float y)
{
  const float cx = kCentre + 4.0f, cy = kCentre + 2.0f;
  const CSegment strokes[] = {
    {cx, cy - 52.0f, cx, cy + 52.0f, 0.0f},         {cx, cy - 20.0f, cx + 30.0f, cy - 44.0f, 0.0f},
    {cx, cy - 20.0f, cx - 30.0f, cy - 44.0f, 0.0f}, {cx, cy + 10.0f, cx + 26.0f, cy + 30.0f, 0.0f},
    {cx, cy + 10.0f, cx - 26.0f, cy + 30.0f, 0.0f},
  };
  float d = 1e9f;
  for (const CSegment& s : strokes)
    d = std::min(d, SegmentDistance(x, y, s.ax, s.ay, s.bx, s.by));
  return d;
}

// The stoned tribesman's face as a height about the stone: raised brow,
// nose and lips above it (up to 1), carved eyes, nostrils, mouth, cheek
// marks and a zigzag headband below it (down to -1).
float FaceHeight(float fx, float fy)
{
  auto ridge = [](float d, float width) { return 1.0f - Smooth(width * 0.5f, width * 0.5f + 3.0f, d); };
  float raised = 0.0f;
  // The heavy brow.
  raised = std::max(raised, 0.8f * ridge(SegmentDistance(fx, fy, -56.0f, -22.0f, -10.0f, -31.0f), 9.0f));
  raised = std::max(raised, 0.8f * ridge(SegmentDistance(fx, fy, 56.0f, -22.0f, 10.0f, -31.0f), 9.0f));
  raised = std::max(raised, 0.8f * ridge(SegmentDistance(fx, fy, -10.0f, -31.0f, 10.0f, -31.0f), 9.0f));
  // The broad nose: a wedge widening downwards.
  if (fy > -28.0f && fy < 20.0f)
  {
    const float half = 4.0f + (fy + 28.0f) * 0.22f;
    raised = std::max(raised, 0.9f * (1.0f - Smooth(half - 3.0f, half + 1.0f, std::fabs(fx))) *
                                  (1.0f - Smooth(16.0f, 21.0f, fy)));
  }
  // The lower lip.
  raised = std::max(raised, 0.6f * ridge(SegmentDistance(fx, fy, -24.0f, 51.0f, 24.0f, 51.0f), 6.0f));

  float carved = 0.0f;
  // Almond eyes under the brow.
  for (const float ex : {-28.0f, 28.0f})
  {
    const float dx = (fx - ex) / 15.0f, dy = (fy + 12.0f) / 7.5f;
    carved = std::max(carved, 1.0f - Smooth(0.8f, 1.15f, std::sqrt(dx * dx + dy * dy)));
  }
  for (const float nx : {-6.0f, 6.0f})
    carved = std::max(carved, 0.8f * (1.0f - Smooth(2.0f, 4.0f, std::hypot(fx - nx, fy - 17.0f))));
  // The wide mouth, open in a shout.
  {
    const float dx = std::max(0.0f, std::fabs(fx) - 20.0f), dy = std::max(0.0f, std::fabs(fy - 40.0f) - 2.0f);
    carved = std::max(carved, 1.0f - Smooth(4.0f, 7.0f, std::sqrt(dx * dx + dy * dy)));
  }
  // Three slashes on each cheek.
  for (const float side : {-1.0f, 1.0f})
    for (int i = 0; i < 3; ++i)
    {
      const float y0 = 2.0f + 9.0f * static_cast<float>(i);
      carved = std::max(carved, 0.85f * ridge(SegmentDistance(fx, fy, side * 46.0f, y0, side * 62.0f, y0 + 5.0f), 3.0f));
    }
  // A headband: two rims with a zigzag between them.
  if (std::fabs(fx) < 64.0f)
  {
    const float edge = 1.0f - Smooth(56.0f, 64.0f, std::fabs(fx));
    const float t = std::fabs(std::fmod(fx + 640.0f, 16.0f) - 8.0f) / 8.0f;
    const float zig = -58.0f + 6.0f * (t * 2.0f - 1.0f);
    float band = std::max(ridge(std::fabs(fy + 67.0f), 2.5f), ridge(std::fabs(fy + 49.0f), 2.5f));
    band = std::max(band, ridge(std::fabs(fy - zig) * 0.7f, 3.0f));
    carved = std::max(carved, 0.8f * band * edge);
  }
  return raised - carved;
}

CSurface SurfaceOf(EStyle style, float x, float y, float nx, float ny, float r)
{
  CSurface s;
  switch (style)
  {
  case EStyle::Urn:
  {
    // Fired clay, darker towards its open mouth, a painted band of waves.
    const float grain = Fbm(x, y, 40.0f, 3u);
    CColour clay = Mix(Rgb(0.72f, 0.38f, 0.2f), Rgb(0.86f, 0.52f, 0.3f), grain);
    const float band = std::fabs(r - 0.68f);
    const float wave = 0.68f + 0.03f * std::sin(std::atan2(ny, nx) * 12.0f);
    if (std::fabs(r - wave) < 0.035f)
      clay = Rgb(0.93f, 0.86f, 0.68f);
    else if (band < 0.075f)
      clay = Mix(clay, Rgb(0.36f, 0.16f, 0.09f), 0.65f);
    if (r < 0.32f)
    {
      // The mouth: a dark opening with a lit lip.
      const float lip = Smooth(0.26f, 0.32f, r);
      clay = Mix(Scale(Rgb(0.2f, 0.09f, 0.05f), 0.4f + 0.6f * r / 0.32f), clay, lip);
    }
    s.m_Albedo = clay;
    s.m_fGloss = 0.18f;
    break;
  }
  case EStyle::Rune:
  {
    const float mottle = Fbm(x, y, 34.0f, 5u);
    const float speck = NoiseHash(static_cast<int>(x), static_cast<int>(y), 9u);
    CColour stone = Mix(Rgb(0.36f, 0.4f, 0.47f), Rgb(0.55f, 0.58f, 0.64f), mottle);
    if (speck > 0.95f)
      stone = Scale(stone, 0.75f);
    const float d = RuneDistance(x, y);
    const float carve = 1.0f - Smooth(3.0f, 6.0f, d);
    const float glow = std::exp(-d * d / 220.0f);
    s.m_Albedo = Mix(stone, Rgb(0.1f, 0.2f, 0.3f), carve);
    s.m_Emission = Add(Scale(Rgb(0.3f, 0.85f, 1.0f), carve * 1.1f), Rgb(0.2f, 0.6f, 0.9f), glow * 0.35f);
    s.m_fGloss = 0.12f;
    break;
  }
  case EStyle::Fruit:
  {
    // Dimpled skin from red to orange, with a short stalk and a leaf on top.
    const float dimple = ValueNoise(x, y, 6.0f, 13u);
    const float blush = Fbm(x, y, 70.0f, 17u);
    CColour skin = Mix(Rgb(0.86f, 0.22f, 0.12f), Rgb(0.98f, 0.58f, 0.16f), blush);
    skin = Scale(skin, 0.9f + 0.15f * dimple);
    const float sx = x - (kCentre + 6.0f), sy = y - (kCentre - 8.0f);
    // The leaf: an almond shape reaching to the upper right.
    const float lu = (sx * 0.8f - sy * 0.6f), lv = (sx * 0.6f + sy * 0.8f);
    const float leaf = (lu > 0.0f && lu < 70.0f) ? std::fabs(lv) - 18.0f * std::sin(lu / 70.0f * kPi) : 1.0f;
    if (leaf < 0.0f)
    {
      const float vein = std::fabs(lv) < 1.3f ? 0.75f : 1.0f;
      skin = Scale(Mix(Rgb(0.2f, 0.5f, 0.15f), Rgb(0.42f, 0.72f, 0.22f), lu / 70.0f), vein);
    }
    else if (sx * sx + sy * sy < 64.0f)
      skin = Rgb(0.35f, 0.22f, 0.1f);
    s.m_Albedo = skin;
    s.m_fGloss = 0.55f;
    s.m_fShininess = 40.0f;
    break;
  }
  case EStyle::Ice:
  {
    // Facets: the nearest of a few jittered cells, each its own shade.
    float best = 1e9f, second = 1e9f;
    int cell = 0;
    for (int j = -1; j <= 5; ++j)
    {
      for (int i = -1; i <= 5; ++i)
      {
        const float px = (static_cast<float>(i) + NoiseHash(i, j, 29u)) * 52.0f;
        const float py = (static_cast<float>(j) + NoiseHash(i, j, 31u)) * 52.0f;
        const float d = std::hypot(x - px, y - py);
        if (d < best)
        {
          second = best;
          best = d;
          cell = i * 7 + j;
        }
        else if (d < second)
          second = d;
      }
    }
    const float shade = NoiseHash(cell, 0, 37u);
    const float edge = 1.0f - Smooth(0.0f, 3.0f, second - best);
    CColour ice = Mix(Rgb(0.55f, 0.8f, 0.95f), Rgb(0.82f, 0.95f, 1.0f), shade);
    ice = Mix(ice, Rgb(1.0f, 1.0f, 1.0f), edge * 0.7f);
    // Deeper blue inside, as through thicker ice.
    ice = Mix(ice, Rgb(0.25f, 0.5f, 0.78f), (1.0f - r) * 0.35f);
    s.m_Albedo = ice;
    s.m_fGloss = 0.9f;
    s.m_fShininess = 60.0f;
    s.m_fAlpha = 0.82f + 0.18f * edge + 0.1f * r;
    break;
  }
  case EStyle::Ember:
  {
    const float rock = Fbm(x, y, 28.0f, 43u);
    const float vein = std::fabs(Fbm(x, y, 60.0f, 47u) - 0.5f);
    const float hot = 1.0f - Smooth(0.015f, 0.05f, vein);
    s.m_Albedo = Mix(Rgb(0.08f, 0.07f, 0.07f), Rgb(0.22f, 0.19f, 0.18f), rock);
    s.m_Emission = Scale(Mix(Rgb(0.9f, 0.25f, 0.02f), Rgb(1.0f, 0.75f, 0.25f), hot), hot * 1.2f);
    s.m_fGloss = 0.25f;
    break;
  }
  case EStyle::Screetch:
  {
    // Twigs woven in three directions, the nearest strand on top.
    float top = 0.0f;
    CColour twig = Rgb(0.2f, 0.12f, 0.06f);
    for (int k = 0; k < 3; ++k)
    {
      const float a = static_cast<float>(k) * 1.05f + 0.3f;
      const float u = x * std::cos(a) + y * std::sin(a) + Fbm(x, y, 30.0f, 59u + k) * 18.0f;
      const float strand = 0.5f + 0.5f * std::sin(u * 0.42f);
      const float height = strand * (0.7f + 0.3f * ValueNoise(x, y, 14.0f, 67u + k));
      if (height > top)
      {
        top = height;
        twig = Mix(Rgb(0.32f, 0.2f, 0.1f), Rgb(0.62f, 0.46f, 0.26f), strand * ValueNoise(x, y, 9.0f, 71u + k));
      }
    }
    twig = Scale(twig, 0.45f + 0.55f * top);
    // Two yellow eyes in the dark gap below the centre.
    for (const float ex : {kCentre - 20.0f, kCentre + 20.0f})
    {
      const float dx = x - ex, dy = (y - (kCentre + 14.0f)) * 1.4f;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d < 20.0f)
        twig = Mix(twig, Rgb(0.05f, 0.03f, 0.02f), Smooth(20.0f, 16.0f, d));
      if (d < 10.0f)
      {
        const float pupil = std::fabs(dx) < 2.5f ? 0.15f : 1.0f;
        s.m_Emission = Scale(Rgb(1.0f, 0.82f, 0.2f), Smooth(10.0f, 7.0f, d) * pupil);
        twig = Scale(twig, 0.3f);
      }
    }
    s.m_Albedo = twig;
    s.m_fGloss = 0.05f;
    break;
  }
  case EStyle::Armored:
  {
    // Plates in rings around the top, riveted at their corners, with a
    // green-violet slug sheen.
    const float angle = std::atan2(ny, nx);
    const float ring = r * 3.0f;
    const float ringIndex = std::floor(ring);
    const float sector = (angle + kPi) / (2.0f * kPi) * (6.0f + 4.0f * ringIndex);
    const float seamR = std::fabs(ring - std::round(ring));
    const float seamA = std::fabs(sector - std::round(sector));
    const float seam = std::min(seamR * 3.2f, seamA * (0.3f + r));
    const float plateShade = NoiseHash(static_cast<int>(std::floor(sector)), static_cast<int>(ringIndex), 73u);
    CColour metal = Mix(Rgb(0.32f, 0.34f, 0.36f), Rgb(0.5f, 0.52f, 0.54f), plateShade);
    metal = Scale(metal, 0.85f + 0.2f * Fbm(x, y, 12.0f, 79u));
    metal = Mix(Rgb(0.1f, 0.1f, 0.11f), metal, Smooth(0.0f, 0.08f, seam));
    const float rivetA = std::fabs(sector - std::floor(sector) - 0.5f);
    const float rivetR = std::fabs(ring - ringIndex - 0.5f);
    if (rivetA < 0.07f && rivetR < 0.07f)
      metal = Rgb(0.75f, 0.72f, 0.6f);
    const float sheen = 0.5f + 0.5f * std::sin(angle * 2.0f + r * 9.0f);
    metal = Mix(metal, Mix(Rgb(0.35f, 0.75f, 0.4f), Rgb(0.55f, 0.35f, 0.75f), sheen), 0.22f);
    s.m_Albedo = metal;
    s.m_fGloss = 0.8f;
    s.m_fShininess = 45.0f;
    break;
  }
  case EStyle::Tribesman:
  {
    const float mottle = Fbm(x, y, 30.0f, 89u);
    CColour stone = Mix(Rgb(0.45f, 0.44f, 0.4f), Rgb(0.66f, 0.64f, 0.58f), mottle);
    const float fx = x - kCentre, fy = y - kCentre;
    // The carved face, lit from the upper left: a wall of a groove that
    // faces the light is bright, the other in shade; the grooves are dark.
    const float e = 1.5f;
    const float h = FaceHeight(fx, fy);
    const float lit = FaceHeight(fx + e, fy + e) - FaceHeight(fx - e, fy - e);
    stone = Scale(stone, std::clamp(1.0f + 1.6f * lit, 0.45f, 1.6f));
    stone = Mix(stone, Rgb(0.16f, 0.15f, 0.14f), std::max(0.0f, -h) * 0.6f);
    stone = Add(stone, Rgb(1.0f, 1.0f, 0.95f), std::max(0.0f, h) * 0.06f);
    // Moss where the rain runs off, on the lower left rim and in the grooves.
    const float wet = Fbm(x, y, 22.0f, 97u) + 0.25f * (ny - nx);
    const float moss = Smooth(0.55f, 0.75f, wet) * Smooth(0.5f, 0.8f, r) + Smooth(0.5f, 0.7f, wet) * std::max(0.0f, -h) * 0.5f;
    stone = Mix(stone, Rgb(0.3f, 0.45f, 0.16f), std::min(moss, 1.0f) * 0.85f);
    s.m_Albedo = stone;
    s.m_fGloss = 0.08f;
    break;
  }
  }
  return s;
}

CColour Shade(EStyle style, const CDamage& damage, float x, float y)
{
  const float dx = x - kCentre, dy = y - kCentre;
  const float d = std::sqrt(dx * dx + dy * dy);
  // Chips bitten out of the rim.
  float chipInside = 1e9f;
  // Broken edges are jagged, not round.
  const float jag = 0.75f + 0.5f * ValueNoise(x, y, 7.0f, 101u);
  for (const CChip& chip : damage.m_lChips)
    chipInside = std::min(chipInside, std::hypot(x - chip.x, y - chip.y) - chip.r * jag);
  const float inside = std::min(kRadius - d, chipInside);

  // The soft shadow falls to the lower right.
  const float sd = std::hypot(x - kCentre - 7.0f, y - kCentre - 9.0f);
  const CColour shadow{0.0f, 0.0f, 0.0f, 0.38f * (1.0f - Smooth(kRadius - 12.0f, kRadius + 12.0f, sd))};
  if (inside <= -1.0f)
    return shadow;

  const CMaterial material = MaterialOf(style);
  const float r = std::min(d / kRadius, 0.999f);
  float nx = dx / kRadius, ny = dy / kRadius;
  // Rough surfaces tilt their normals by the noise's slope.
  const float e = 1.5f;
  const float h0 = Fbm(x, y, 16.0f, material.m_uSeed);
  const float hx = Fbm(x + e, y, 16.0f, material.m_uSeed) - h0;
  const float hy = Fbm(x, y + e, 16.0f, material.m_uSeed) - h0;
  nx -= hx * material.m_fBump * 2.5f;
  ny -= hy * material.m_fBump * 2.5f;
  float nz = std::sqrt(std::max(0.05f, 1.0f - r * r));
  // Exposed faces of a chip lean inwards and are darker.
  const float chipEdge = 1.0f - Smooth(0.0f, 6.0f, chipInside);
  nz *= 1.0f - 0.4f * chipEdge;
  const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
  nx /= length;
  ny /= length;
  nz /= length;

  CSurface s = SurfaceOf(style, x, y, dx / kRadius, dy / kRadius, r);
  const float lx = -0.52f, ly = -0.6f, lz = 0.61f;
  const float lambert = std::max(0.0f, nx * lx + ny * ly + nz * lz);
  // Blinn: the half vector of the light and the viewer straight above.
  const float hxv = lx, hyv = ly, hzv = lz + 1.0f;
  const float hl = std::sqrt(hxv * hxv + hyv * hyv + hzv * hzv);
  const float spec = std::pow(std::max(0.0f, (nx * hxv + ny * hyv + nz * hzv) / hl), s.m_fShininess) * s.m_fGloss;
  // A little light bounced up from the ground on the lower rim.
  const float bounce = std::max(0.0f, ny) * std::max(0.0f, r - 0.6f) * 0.35f;
  CColour c = Scale(s.m_Albedo, 0.28f + 0.85f * lambert + bounce);
  c = Add(c, Rgb(1.0f, 0.98f, 0.92f), spec);
  c = Mix(c, Scale(s.m_Albedo, 0.35f), chipEdge * 0.6f);

  // Cracks: a dark groove with a lit lower edge, or the material's glow.
  float crack = 1e9f;
  float crackWidth = 1.0f;
  for (const CSegment& seg : damage.m_lCracks)
  {
    const float cd = SegmentDistance(x, y, seg.ax, seg.ay, seg.bx, seg.by) - seg.width * 0.5f;
    if (cd < crack)
    {
      crack = cd;
      crackWidth = seg.width;
    }
  }
  if (crack < 2.5f)
  {
    const float groove = 1.0f - Smooth(-0.5f, 1.0f, crack);
    const float lip = (1.0f - Smooth(1.0f, 2.5f, crack)) * (1.0f - groove);
    c = Mix(c, material.m_CrackColour, groove);
    c = Add(c, Rgb(1.0f, 1.0f, 1.0f), lip * 0.12f);
    c = Add(c, material.m_CrackColour, groove * material.m_fCrackGlow * std::min(1.0f, crackWidth / 3.0f));
  }
  if (material.m_fCrackGlow > 0.0f && crack < 9.0f)
    c = Add(c, material.m_CrackColour, (1.0f - Smooth(0.0f, 9.0f, crack)) * 0.25f * material.m_fCrackGlow);

  c = Add(c, s.m_Emission, 1.0f);
  // A thin dark outline keeps the ball readable on any ground.
  c = Scale(c, 0.55f + 0.45f * Smooth(0.0f, 3.0f, inside));
  const float coverage = std::clamp(inside + 1.0f, 0.0f, 1.0f) * s.m_fAlpha;
  CColour out{std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f), coverage};
  // The shadow shows where the ball is see-through.
  const float a = out.a + shadow.a * (1.0f - out.a);
  if (a <= 0.0f)
    return CColour{};
  const float k = out.a / a;
  return CColour{out.r * k, out.g * k, out.b * k, a};
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_destructible_art";
  struct CStaged
  {
    const char* m_pPrefix;
    EStyle m_eStyle;
  };
  const CStaged staged[] = {
    {"destructible", EStyle::Urn},        {"destructible_rune", EStyle::Rune},
    {"destructible_fruit", EStyle::Fruit}, {"destructible_ice", EStyle::Ice},
    {"destructible_ember", EStyle::Ember}, {"destructible_screetch", EStyle::Screetch},
  };
  const char* const suffixes[4] = {"_base", "_dmg1", "_dmg2", "_dmg3"};
  bool ok = true;
  int written = 0;
  auto write = [&](const std::string& name, EStyle style, const CDamage& damage) {
    ok = ok && WritePicture(tool, root, "objects/destructibles/" + name, kSize, kSize,
                            [&](float x, float y) { return Shade(style, damage, x, y); });
    ++written;
  };
  for (const CStaged& s : staged)
  {
    for (int stage = 0; stage < 4; ++stage)
      write(std::string(s.m_pPrefix) + suffixes[stage], s.m_eStyle,
            MakeDamage(stage, MaterialOf(s.m_eStyle).m_uSeed));
  }
  write("destructible_armored", EStyle::Armored, CDamage());
  write("stoned_tribesman", EStyle::Tribesman, CDamage());
  if (!ok)
    return 1;
  printf("make_destructible_art: %d pictures under %s/data\n", written, root.string().c_str());
  return 0;
}
