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

// Blocks of the ledge: the distance to the nearest and the second nearest
// of jittered points on a grid stretched along the beds, and the cell.
struct CBlock
{
  float m_fNear = 1e9f, m_fSecond = 1e9f;
  int m_iCellX = 0, m_iCellY = 0;
};

CBlock BlockAt(float x, float y)
{
  constexpr float kCellW = 64.0f, kCellH = 40.0f;
  const int cx = static_cast<int>(std::floor(x / kCellW)), cy = static_cast<int>(std::floor(y / kCellH));
  CBlock block;
  for (int j = cy - 1; j <= cy + 1; ++j)
  {
    for (int i = cx - 1; i <= cx + 1; ++i)
    {
      const float px = (static_cast<float>(i) + 0.15f + 0.7f * NoiseHash(i, j, kSeed + 8u)) * kCellW;
      const float py = (static_cast<float>(j) + 0.15f + 0.7f * NoiseHash(i, j, kSeed + 9u)) * kCellH;
      const float dx = (x - px) / kCellW, dy = (y - py) / kCellH;
      const float d = std::sqrt(dx * dx + dy * dy) * kCellH;
      if (d < block.m_fNear)
      {
        block.m_fSecond = block.m_fNear;
        block.m_fNear = d;
        block.m_iCellX = i;
        block.m_iCellY = j;
      }
      else if (d < block.m_fSecond)
        block.m_fSecond = d;
    }
  }
  return block;
}

CColour RockEdge(float x, float y)
{
  const float top = TopEdge(x);
  const float cover = std::clamp(y - top, 0.0f, 1.0f) * SideCover(x, y) * std::clamp(kHeight - 4.0f - y, 0.0f, 1.0f);
  if (cover <= 0.0f)
    return CColour{};
  const float depth = (y - top) / (kHeight - top); // 0 at the top, 1 at the foot
  const CBlock block = BlockAt(x + 6.0f * Fbm(x, y, 24.0f, kSeed + 4u), y);
  const float seam = block.m_fSecond - block.m_fNear; // 0 on the joint between two blocks
  const float tone = NoiseHash(block.m_iCellX, block.m_iCellY, kSeed + 10u);
  const float grain = 0.8f + 0.35f * Fbm(x, y, 6.0f, kSeed + 5u);
  CColour stone = Mix(CColour{0.80f, 0.66f, 0.46f, 1}, CColour{0.58f, 0.46f, 0.36f, 1}, tone);
  // Each block rounded: lighter toward its middle, dark in the joints.
  const float bevel = std::clamp(seam / 10.0f, 0.0f, 1.0f);
  const float joint = std::clamp(1.0f - seam / 2.5f, 0.0f, 1.0f);
  // Lit from the upper left; the undercut foot lies in shade.
  const float lit = std::clamp(1.15f - 0.3f * x / kWidth - 0.55f * depth * depth, 0.4f, 1.2f);
  CColour c = Scale(stone, lit * grain * (0.72f + 0.28f * bevel) * (1.0f - 0.6f * joint));
  // Moss along the top and in the upper joints, thinning downwards.
  const float moss = std::clamp(1.0f - (y - top) / 26.0f + joint * (1.0f - depth) * 0.5f, 0.0f, 1.0f) *
                     (0.6f + 0.6f * Fbm(x, y, 10.0f, kSeed + 7u));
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
