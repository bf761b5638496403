// Writes the guides' pictures under <root>/data/:
//   temp/arrow               the guide arrow, pointing right: a gilded shaft
//                            and head with a dark outline, lit from above,
//                            a soft drop shadow, 256 x 96.
//   objects/guide/secret_leaves  a round cover of overlapping leaves for a
//                            secret circle's art, darker towards the rim,
//                            256 x 256.
//
//   make_guide_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
constexpr int kArrowWidth = 256;
constexpr int kArrowHeight = 96;
constexpr int kLeavesSize = 256;

// Signed distance (pixels) to the arrow: a shaft and a triangular head.
float ArrowDistance(float x, float y)
{
  const float cy = kArrowHeight * 0.5f;
  const float dy = std::fabs(y - cy);
  // Shaft from 16 to 160, 14 px half height.
  const float shaft = std::max(std::max(16.0f - x, x - 170.0f), dy - 14.0f);
  // Head: tip at 244, base at 150 with 40 px half height.
  const float t = std::clamp((244.0f - x) / 94.0f, 0.0f, 1.0f);
  const float half = 40.0f * t;
  const float head = std::max(std::max(150.0f - x, x - 244.0f), dy - half);
  return std::min(shaft, head);
}

CColour Arrow(float x, float y)
{
  const float d = ArrowDistance(x, y);
  const float shadow = ArrowDistance(x - 4.0f, y - 5.0f);
  const CColour gold{0.98f, 0.80f, 0.30f, 1.0f};
  const CColour deep{0.78f, 0.48f, 0.10f, 1.0f};
  const CColour outline{0.22f, 0.12f, 0.04f, 1.0f};
  // Lit from above: brighter on the upper half, a highlight line near the top edge.
  const float light = 1.0f - std::clamp((y - 20.0f) / 60.0f, 0.0f, 1.0f);
  CColour body = Mix(deep, gold, light);
  const float highlight = Smooth(-9.0f, -6.0f, d) * (1.0f - Smooth(-6.0f, -3.0f, d)) * (y < kArrowHeight * 0.5f ? 1.0f : 0.0f);
  body = Mix(body, CColour{1.0f, 0.97f, 0.80f, 1.0f}, highlight * 0.8f);
  const float grain = 0.06f * (ValueNoise(x, y, 6.0f, 3u) - 0.5f);
  body = CColour{body.r + grain, body.g + grain, body.b + grain * 0.5f, 1.0f};
  const CColour edged = Mix(body, outline, Smooth(-4.0f, -1.5f, d));
  const float inside = 1.0f - Smooth(-0.5f, 0.5f, d);
  const float shade = (1.0f - Smooth(-1.0f, 6.0f, shadow)) * 0.45f;
  CColour out = edged;
  out.a = inside;
  if (inside < 1.0f)
  {
    // Under the edge the shadow shows through.
    const float a = inside + shade * (1.0f - inside);
    out = a > 0.0f ? CColour{edged.r * inside / a, edged.g * inside / a, edged.b * inside / a, a}
                   : CColour{0.0f, 0.0f, 0.0f, 0.0f};
  }
  return CColour{std::clamp(out.r, 0.0f, 1.0f), std::clamp(out.g, 0.0f, 1.0f), std::clamp(out.b, 0.0f, 1.0f),
                 std::clamp(out.a, 0.0f, 1.0f)};
}

// Leaves: cells of a jittered grid, each an ellipse turned its own way,
// veined along its length; later cells lie over earlier ones.
CColour Leaves(float x, float y)
{
  const float c = kLeavesSize * 0.5f;
  const float r = std::hypot(x - c, y - c);
  const float disc = 1.0f - Smooth(c - 10.0f, c - 2.0f, r);
  if (disc <= 0.0f)
    return CColour{0.0f, 0.0f, 0.0f, 0.0f};
  CColour colour{0.06f, 0.14f, 0.05f, 1.0f};
  constexpr float kCell = 36.0f;
  const int cx = static_cast<int>(x / kCell), cy = static_cast<int>(y / kCell);
  for (int j = cy - 1; j <= cy + 1; ++j)
    for (int i = cx - 1; i <= cx + 1; ++i)
    {
      const float h1 = NoiseHash(i, j, 13u);
      const float h2 = NoiseHash(i, j, 29u);
      const float lx = (static_cast<float>(i) + 0.5f + (h1 - 0.5f) * 0.6f) * kCell;
      const float ly = (static_cast<float>(j) + 0.5f + (h2 - 0.5f) * 0.6f) * kCell;
      const float angle = h1 * 6.2831853f;
      const float u = (x - lx) * std::cos(angle) + (y - ly) * std::sin(angle);
      const float v = -(x - lx) * std::sin(angle) + (y - ly) * std::cos(angle);
      const float e = (u * u) / (30.0f * 30.0f) + (v * v) / (14.0f * 14.0f);
      if (e > 1.0f)
        continue;
      const CColour light{0.36f + 0.12f * h2, 0.62f + 0.1f * h1, 0.22f, 1.0f};
      const CColour dark{0.12f, 0.32f + 0.08f * h2, 0.10f, 1.0f};
      CColour leaf = Mix(light, dark, std::sqrt(e));
      const float vein = 1.0f - Smooth(0.6f, 1.6f, std::fabs(v));
      leaf = Mix(leaf, CColour{0.70f, 0.82f, 0.45f, 1.0f}, vein * 0.5f);
      colour = leaf;
    }
  const float rim = Smooth(c * 0.55f, c, r);
  colour = Mix(colour, CColour{0.03f, 0.07f, 0.03f, 1.0f}, rim * 0.55f);
  colour.a = disc;
  return colour;
}
} // namespace

int main(int argc, char** argv)
{
  const char* tool = "make_guide_art";
  const std::filesystem::path root = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::current_path();
  bool ok = WritePicture(tool, root, "temp/arrow", kArrowWidth, kArrowHeight, Arrow);
  ok = WritePicture(tool, root, "objects/guide/secret_leaves", kLeavesSize, kLeavesSize, Leaves) && ok;
  if (!ok)
    return 1;
  printf("make_guide_art: 2 pictures under %s/data\n", root.string().c_str());
  return 0;
}
