#include "tools/lib/PoolArtSamples.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureShading.h"
#include "tools/lib/PictureWriter.h"

namespace
{
constexpr const char* kTool = "make_art_items";
constexpr const char* kFolder = "levels/_start_screen/art/";
constexpr float kPi = 3.14159265f;

// top over bottom, straight alpha.
CColour Over(const CColour& top, const CColour& bottom)
{
  const float a = top.a + bottom.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  auto channel = [&](float t, float b) { return (t * top.a + b * bottom.a * (1.0f - top.a)) / a; };
  return CColour{channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

// Distance from p to the segment ab and where along it (0 to 1) it is nearest.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by, float& along)
{
  const float dx = bx - ax, dy = by - ay;
  const float length = dx * dx + dy * dy;
  along = length > 0.0f ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0f, 1.0f) : 0.0f;
  const float ex = px - (ax + dx * along), ey = py - (ay + dy * along);
  return std::sqrt(ex * ex + ey * ey);
}

// ---- reeds ------------------------------------------------------------

CColour Reeds(float x, float y, float w, float h)
{
  CColour c{};
  const uint32_t seed = 7301u;
  constexpr int kStalks = 23;
  for (int i = 0; i < kStalks; ++i)
  {
    // Back stalks first, darker and thinner; each leans and bows a little.
    const float root = w * (0.08f + 0.84f * (static_cast<float>(i) + NoiseHash(i, 1, seed)) / kStalks);
    const float height = h * (0.55f + 0.42f * NoiseHash(i, 2, seed));
    const float lean = (NoiseHash(i, 3, seed) - 0.5f) * 0.5f * height;
    const float t = (h - y) / height; // 0 at the root, 1 at the tip
    if (t < 0.0f || t > 1.0f)
      continue;
    const bool leaf = i % 3 == 1;
    const float centre = root + lean * t * t;
    const float halfWidth = leaf ? 3.2f * (1.0f - t) + 0.4f : 1.7f - 0.7f * t;
    const float dist = std::fabs(x - centre);
    if (dist >= halfWidth + 1.0f)
      continue;
    const float depth = NoiseHash(i, 4, seed);
    CColour stalk = Mix(CColour{0.20f, 0.33f, 0.12f, 1.0f}, CColour{0.55f, 0.70f, 0.30f, 1.0f}, 0.3f + 0.5f * t * depth);
    // Lit from the upper left: the left edge of each stalk catches the light.
    const float side = (x - centre) / std::max(halfWidth, 0.5f);
    stalk = Scale(stalk, 1.08f - 0.25f * std::clamp(side, -1.0f, 1.0f) * 0.5f - 0.18f * (1.0f - depth));
    stalk.a = std::clamp(halfWidth + 0.5f - dist, 0.0f, 1.0f);
    c = Over(stalk, c);
  }
  // Cattail heads on every fourth stalk, drawn over the stalks.
  for (int i = 0; i < kStalks; i += 4)
  {
    const float root = w * (0.08f + 0.84f * (static_cast<float>(i) + NoiseHash(i, 1, seed)) / kStalks);
    const float height = h * (0.55f + 0.42f * NoiseHash(i, 2, seed));
    const float lean = (NoiseHash(i, 3, seed) - 0.5f) * 0.5f * height;
    const float t0 = 0.72f, t1 = 0.9f;
    const float ax = root + lean * t0 * t0, ay = h - height * t0;
    const float bx = root + lean * t1 * t1, by = h - height * t1;
    float along = 0.0f;
    const float d = SegmentDistance(x, y, ax, ay, bx, by, along);
    const float radius = 4.2f;
    if (d < radius + 1.0f)
    {
      const float fur = ValueNoise(x, y, 2.0f, seed + 9u);
      CColour head = Mix(CColour{0.30f, 0.17f, 0.08f, 1.0f}, CColour{0.52f, 0.33f, 0.16f, 1.0f}, 0.4f + 0.4f * fur);
      head = Scale(head, 1.1f - 0.35f * std::clamp((x - (ax + bx) * 0.5f) / radius, -1.0f, 1.0f) * 0.5f);
      head.a = std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
      c = Over(head, c);
    }
  }
  return c;
}

// ---- lily pads --------------------------------------------------------

// The leaf: an ellipse with a wedge cut towards its centre.
CColour Pad(float x, float y, float w, float h, float cy, uint32_t seed)
{
  const float cx = w * 0.5f;
  const float rx = w * 0.46f, ry = (h - cy > 0.0f ? std::min(h * 0.42f, h - 2.0f) : h * 0.42f);
  const float ux = (x - cx) / rx, uy = (y - cy) / ry;
  const float r = std::sqrt(ux * ux + uy * uy);
  const float angle = std::atan2(uy, ux);
  // The notch opens towards the viewer's lower right.
  const float notch = std::fabs(std::remainder(angle - 0.6f, 2.0f * kPi));
  const float edge = 1.0f - 0.04f * ValueNoise(angle * 20.0f, 0.0f, 1.0f, seed);
  if (r > edge + 0.05f || (notch < 0.16f && r > 0.12f))
    return CColour{};
  const float vein = std::fabs(std::sin(angle * 9.0f)) < 0.08f && r > 0.15f ? 1.0f : 0.0f;
  CColour leaf = Mix(CColour{0.16f, 0.40f, 0.16f, 1.0f}, CColour{0.36f, 0.62f, 0.24f, 1.0f},
                     0.55f - 0.45f * uy + 0.2f * ValueNoise(x, y, 6.0f, seed));
  leaf = Mix(leaf, CColour{0.52f, 0.74f, 0.34f, 1.0f}, vein * 0.5f);
  // A darker rim, and a wet highlight near the top.
  leaf = Scale(leaf, 1.0f - 0.35f * Smooth(0.8f, 1.0f, r));
  leaf = Mix(leaf, CColour{0.85f, 0.95f, 0.80f, 1.0f}, 0.35f * Smooth(0.5f, 0.0f, std::hypot(ux + 0.3f, uy + 0.45f)));
  leaf.a = std::clamp((edge + 0.05f - r) * rx, 0.0f, 1.0f);
  return leaf;
}

CColour LilyPad(float x, float y, float w, float h) { return Clamp(Pad(x, y, w, h, h * 0.5f, 7411u)); }

CColour LilyFlower(float x, float y, float w, float h)
{
  CColour c = Pad(x, y, w, h, h * 0.64f, 7423u);
  // Petals: three rings of pointed petals, the inner ones paler and higher.
  const float cx = w * 0.5f, cy = h * 0.5f;
  for (int ring = 0; ring < 3; ++ring)
  {
    const int petals = 8 - ring * 2;
    const float length = 22.0f - ring * 5.0f, width = 6.0f - ring * 1.0f;
    const float lift = ring * 4.0f;
    for (int k = 0; k < petals; ++k)
    {
      const float a = kPi + (static_cast<float>(k) + 0.5f * ring) * kPi / (petals - 1);
      const float tipX = cx + std::cos(a) * length, tipY = cy - lift + std::sin(a) * length * 0.75f;
      float along = 0.0f;
      const float d = SegmentDistance(x, y, cx, cy - lift + 4.0f, tipX, tipY, along);
      const float halfWidth = width * std::sin(kPi * std::min(along * 1.1f, 1.0f)) + 0.3f;
      if (d < halfWidth + 1.0f)
      {
        CColour petal = Mix(CColour{0.95f, 0.55f, 0.70f, 1.0f}, CColour{1.0f, 0.93f, 0.95f, 1.0f}, along * 0.7f + ring * 0.15f);
        petal = Scale(petal, 0.88f + 0.12f * along);
        petal.a = std::clamp(halfWidth + 0.5f - d, 0.0f, 1.0f);
        c = Over(petal, c);
      }
    }
  }
  const float heart = std::hypot(x - cx, (y - (cy - 8.0f)) * 1.4f);
  if (heart < 4.5f)
    c = Over(CColour{1.0f, 0.82f, 0.25f, std::clamp(4.5f - heart, 0.0f, 1.0f)}, c);
  return Clamp(c);
}

// ---- caustics map -----------------------------------------------------

// The distance to the nearest cell border of a tiling cellular pattern
// (period cells across), in cell units.
float CellBorder(float x, float y, int period, uint32_t seed)
{
  float first = 1e9f, second = 1e9f;
  const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  for (int dy = -1; dy <= 1; ++dy)
  {
    for (int dx = -1; dx <= 1; ++dx)
    {
      const int cx = ix + dx, cy = iy + dy;
      const int wx = ((cx % period) + period) % period, wy = ((cy % period) + period) % period;
      const float px = static_cast<float>(cx) + 0.15f + 0.7f * NoiseHash(wx, wy, seed);
      const float py = static_cast<float>(cy) + 0.15f + 0.7f * NoiseHash(wx, wy, seed + 1u);
      const float d = std::hypot(x - px, y - py);
      if (d < first)
      {
        second = first;
        first = d;
      }
      else if (d < second)
        second = d;
    }
  }
  return second - first;
}

CColour Caustics(float x, float y, float w, float h)
{
  // Two nets of different cell sizes, both tiling over the picture.
  const float a = CellBorder(x / w * 6.0f, y / h * 6.0f, 6, 7501u);
  const float b = CellBorder(x / w * 10.0f + 0.3f, y / h * 10.0f + 0.7f, 10, 7507u);
  const float lines = std::pow(Smooth(0.22f, 0.0f, a), 1.6f) * 0.85f + std::pow(Smooth(0.16f, 0.0f, b), 2.0f) * 0.45f;
  const float v = std::clamp(lines, 0.0f, 1.0f);
  return CColour{v, v, v, 1.0f};
}

// ---- the pool's lightmap -----------------------------------------------

CColour PoolLight(float x, float y, float w, float h)
{
  // Half the light: 0.5 leaves the art as painted. Brighter under the
  // surface, dimmer in the deep, a soft patch where the sun falls in.
  const float depth = y / h;
  const float sun = Smooth(0.5f, 0.0f, std::hypot((x / w - 0.3f) * 1.6f, depth - 0.25f));
  const float v = std::clamp(0.56f - 0.16f * depth + 0.1f * sun + 0.03f * (ValueNoise(x, y, 9.0f, 7601u) - 0.5f), 0.0f, 1.0f);
  return CColour{v, v, v, 1.0f};
}
} // namespace

bool WritePoolArtSamples(const std::filesystem::path& root)
{
  const std::string folder = kFolder;
  bool ok = true;
  ok &= WritePicture(kTool, root, folder + "reeds", 256, 192, [](float x, float y) { return Reeds(x, y, 256.0f, 192.0f); });
  ok &= WritePicture(kTool, root, folder + "lily_pad", 96, 56, [](float x, float y) { return LilyPad(x, y, 96.0f, 56.0f); });
  ok &= WritePicture(kTool, root, folder + "lily_flower", 96, 72,
                     [](float x, float y) { return LilyFlower(x, y, 96.0f, 72.0f); });
  ok &= WritePicture(kTool, root, folder + "caustics", 256, 256,
                     [](float x, float y) { return Caustics(x, y, 256.0f, 256.0f); });
  ok &= WritePicture(kTool, root, folder + "pool_lm", 488, 120, [](float x, float y) { return PoolLight(x, y, 488.0f, 120.0f); });
  // The caustics map a gfx_caustics without its own draws with.
  ok &= WritePicture(kTool, root, "fx/tiling_noise", 256, 256,
                     [](float x, float y) { return Caustics(x, y, 256.0f, 256.0f); });
  return ok;
}
