/*
 * Paints four leafy clumps pixel by pixel and writes them with a table of their places in the
 * group's picture. For each pixel, Shrub goes through all the item's leaves and then its berries,
 * laying each hit over the colour so far with Over. Shapes, places and shades come from hashes of
 * the leaf or berry number and the item's seed, so neighbouring pixels agree on every leaf without
 * any stored state.
 */
#include "tools/lib/ShrubSamples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
// The group's picture is 360 x 160; each item covers a part of it.
constexpr int kGroupWidth = 360;
constexpr int kGroupHeight = 160;

struct CShrubItem
{
  const char* m_pName;
  int m_iLeft, m_iTop, m_iWidth, m_iHeight;
  CColour m_Dark, m_Light;
  int m_iLeaves;
  float m_fLeafSize;
  bool m_bBerries;
  uint32_t m_uSeed;
};

// Each rectangle must stay inside the group's picture, and each one reaches its bottom edge:
// shrub_left has top 30 and height 130, which makes 160.
const CShrubItem kItems[] = {
  {"shrub_back", 0, 0, 360, 160, {0.07f, 0.20f, 0.12f, 1}, {0.20f, 0.40f, 0.20f, 1}, 260, 17.0f, false, 401u},
  {"shrub_left", 8, 30, 200, 130, {0.10f, 0.28f, 0.12f, 1}, {0.32f, 0.56f, 0.22f, 1}, 170, 13.0f, false, 402u},
  {"shrub_right", 150, 22, 210, 138, {0.12f, 0.30f, 0.10f, 1}, {0.38f, 0.60f, 0.20f, 1}, 170, 13.0f, true, 403u},
  {"shrub_front", 40, 62, 280, 98, {0.16f, 0.38f, 0.12f, 1}, {0.56f, 0.78f, 0.30f, 1}, 140, 11.0f, true, 404u},
};

// Straight alpha blend. Two layers of alpha 0.5 give 0.75, with the top colour weighing two
// thirds; the early return avoids dividing by zero where both are clear.
CColour Over(const CColour& top, const CColour& bottom)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  auto mix = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return CColour{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// Leaves fan out from the clump's root at the bottom middle: each a
// pointed ellipse along its direction, lit from the upper left, with a
// darker midrib; the clump's outline is rounded like a bush.
CColour Shrub(const CShrubItem& item, float x, float y)
{
  const float w = static_cast<float>(item.m_iWidth), h = static_cast<float>(item.m_iHeight);
  const float rootX = w * 0.5f, rootY = h * 1.02f;
  CColour c{};
  for (int i = 0; i < item.m_iLeaves; ++i)
  {
    // Leaf place inside a half ellipse over the root.
    const float a = 3.1415927f * (0.08f + 0.84f * NoiseHash(i, 1, item.m_uSeed));
    // The square root spreads leaves evenly over the area; without it they would crowd at the
    // root.
    const float r = std::sqrt(NoiseHash(i, 2, item.m_uSeed)) * 0.92f;
    const float cx = rootX - std::cos(a) * r * w * 0.5f;
    const float cy = rootY - std::sin(a) * r * h * 0.95f;
    const float size = item.m_fLeafSize * (0.7f + 0.6f * NoiseHash(i, 3, item.m_uSeed));
    // Leaves point away from the root, with a little droop.
    float dx = cx - rootX, dy = cy - rootY;
    // The lower bound of 1 avoids dividing by zero for a leaf placed on the root.
    const float len = std::max(std::hypot(dx, dy), 1.0f);
    dx /= len;
    // Y grows downwards, so adding to dy bends the leaf down. The direction is then brought back
    // to length 1, which keeps lx and ly in pixels.
    dy = dy / len + 0.25f;
    const float dl = std::max(std::hypot(dx, dy), 0.001f);
    dx /= dl;
    dy /= dl;
    const float lx = (x - cx) * dx + (y - cy) * dy;   // along the leaf
    const float ly = -(x - cx) * dy + (y - cy) * dx;  // across it
    const float u = lx / size;
    if (u < -1.0f || u > 1.0f)
      continue;
    // The half width falls to zero at both ends and narrows faster towards the tip. For size 13 it
    // is about 4.9 pixels at u = 0 and 3.0 at u = 0.5.
    const float half = size * 0.38f * (1.0f - u * u) * (u < 0.0f ? 1.0f : 1.0f - 0.4f * u);
    const float edge = half - std::fabs(ly);
    if (edge <= 0.0f)
      continue;
    const float lit = std::clamp(0.55f + 0.45f * (1.0f - r) - 0.25f * (cx - w * 0.3f) / w + 0.2f * (ly / std::max(half, 0.5f)), 0.0f, 1.0f);
    CColour leaf = Mix(item.m_Dark, item.m_Light, lit);
    const float vein = std::clamp(1.0f - std::fabs(ly) / 0.8f, 0.0f, 1.0f) * (u > -0.8f ? 1.0f : 0.0f);
    leaf = Scale(leaf, (0.92f + 0.16f * NoiseHash(i, 5, item.m_uSeed)) * (1.0f - 0.25f * vein));
    // Alpha follows the distance to the outline, so the last pixel fades out instead of ending in
    // a hard step.
    leaf.a = std::clamp(edge, 0.0f, 1.0f);
    c = Over(leaf, c);
  }
  if (item.m_bBerries)
  {
    // Berries come after the leaf loop so that no leaf covers them.
    for (int i = 0; i < 14; ++i)
    {
      const float bx = w * (0.15f + 0.7f * NoiseHash(i, 7, item.m_uSeed));
      const float by = h * (0.3f + 0.45f * NoiseHash(i, 8, item.m_uSeed));
      const float d = std::hypot(x - bx, y - by);
      if (d < 3.2f)
      {
        const float shine = std::clamp(1.0f - std::hypot(x - bx + 1.0f, y - by + 1.0f) / 1.6f, 0.0f, 1.0f);
        CColour berry = Mix(CColour{0.62f, 0.10f, 0.16f, 1}, CColour{1.0f, 0.85f, 0.85f, 1}, shine * 0.8f);
        berry.a = std::clamp(3.2f - d, 0.0f, 1.0f);
        c = Over(berry, c);
      }
    }
  }
  return c;
}
} // namespace

bool WriteShrubSamples(const char* tool, const std::filesystem::path& root)
{
  const std::string folder = kShrubGroup;
  bool ok = true;
  std::string mapping = "shrubs;0;0;" + std::to_string(kGroupWidth) + ";" + std::to_string(kGroupHeight) + ";0;0\n";
  for (const CShrubItem& item : kItems)
  {
    // The &= still runs the call after an earlier failure, so one unwritable picture does not stop
    // the others.
    ok &= WritePicture(tool, root, folder + "/" + item.m_pName, item.m_iWidth, item.m_iHeight,
                       [&](float x, float y) { return Shrub(item, x, y); });
    mapping += std::string(item.m_pName) + ";" + std::to_string(item.m_iLeft) + ";" + std::to_string(item.m_iTop) + ";" +
               std::to_string(item.m_iWidth) + ";" + std::to_string(item.m_iHeight) + "\n";
  }
  const std::filesystem::path path = root / "data" / folder / "mapping.csv";
  ok &= WriteToolFile(tool, path, reinterpret_cast<const uint8_t*>(mapping.data()), mapping.size());
  return ok;
}
