// Writes the pictures of the sample levels' clip areas and the map
// thumbnails of the far meadow under <root>/data/, drawn here:
//   levels/meadow_west/art/clip_morning   512 x 256 morning sky: blue above,
//       pale near the horizon, soft drifting clouds; faded in by the clip
//       areas of both meadows.
//   levels/meadow_east/art/clip_dusk      512 x 256 dusk sky: violet above,
//       orange at the horizon, a low sun and its glow.
//   levels/meadow_east/art/grading_dusk   the grading table (16 slices of
//       16 x 16) that warms the east meadow's far end towards amber.
//   levels/hillside/art/clip_hill_sky     512 x 256 clear hill sky with far
//       blue ridges, fixed to the screen behind the hillside.
//   levels/meadow_far/thumb_gfx, thumb_geo
//       768 x 256 thumbnails of the far meadow, a level that is shown on the
//       world map only by them: rolling hills, a pond, trees and a path;
//       and the same land as plain geometry.
//
//   make_map_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
constexpr float kPi = 3.14159265f;

// Four octaves, 0 to 1.
float Fractal(float x, float y, float cell, uint32_t seed) { return FractalNoise(x, y, cell, seed, 1u); }

CColour Mix(const CColour& a, const CColour& b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

constexpr int kSkyWidth = 512, kSkyHeight = 256;

CColour Morning(float x, float y)
{
  const float v = y / kSkyHeight;
  CColour sky = Mix(CColour{0.30f, 0.55f, 0.90f, 1}, CColour{0.78f, 0.88f, 0.97f, 1}, v * v * 1.2f);
  const float cloud = Fractal(x + y * 0.3f, y * 2.2f, 96.0f, 11u);
  const float cover = std::clamp((cloud - 0.52f) * 4.0f, 0.0f, 1.0f) * (1.0f - v * 0.6f);
  const CColour lit = Mix(CColour{0.98f, 0.98f, 1.0f, 1}, CColour{0.80f, 0.84f, 0.92f, 1}, cloud - 0.4f);
  return Mix(sky, lit, cover);
}

CColour Dusk(float x, float y)
{
  const float v = y / kSkyHeight;
  CColour sky = Mix(CColour{0.28f, 0.20f, 0.46f, 1}, CColour{0.98f, 0.58f, 0.30f, 1}, std::pow(v, 1.4f));
  const float sx = x - 380.0f, sy = y - 210.0f;
  const float d = std::sqrt(sx * sx + sy * sy);
  const float glow = std::exp(-d / 70.0f);
  sky = Mix(sky, CColour{1.0f, 0.82f, 0.52f, 1}, glow * 0.8f);
  if (d < 22.0f)
    sky = Mix(sky, CColour{1.0f, 0.95f, 0.78f, 1}, std::clamp(22.0f - d, 0.0f, 1.0f));
  const float streak = Fractal(x * 0.4f, y * 3.0f, 64.0f, 23u);
  const float band = std::clamp((streak - 0.55f) * 5.0f, 0.0f, 1.0f) * std::clamp(v * 2.0f - 0.4f, 0.0f, 1.0f);
  return Mix(sky, CColour{0.62f, 0.32f, 0.42f, 1}, band * 0.7f);
}

CColour HillSky(float x, float y)
{
  const float v = y / kSkyHeight;
  CColour sky = Mix(CColour{0.36f, 0.62f, 0.92f, 1}, CColour{0.86f, 0.92f, 0.96f, 1}, v);
  // Two ranges of far ridges, the nearer darker.
  const float far = 170.0f - 28.0f * Fractal(x, 0.0f, 120.0f, 31u);
  const float near = 205.0f - 34.0f * Fractal(x + 900.0f, 0.0f, 90.0f, 37u);
  if (y > far)
    sky = Mix(sky, CColour{0.52f, 0.64f, 0.80f, 1}, std::clamp(y - far, 0.0f, 1.0f) * 0.85f);
  if (y > near)
    sky = Mix(sky, CColour{0.38f, 0.52f, 0.66f, 1}, std::clamp(y - near, 0.0f, 1.0f) * 0.9f);
  return sky;
}

// The identity table warmed: more red, a little less blue, lifted shadows.
CColour DuskGrading(float x, float y)
{
  constexpr int kSlices = 16;
  const int column = static_cast<int>(std::floor(x));
  const int row = static_cast<int>(std::floor(y));
  const float step = 1.0f / static_cast<float>(kSlices - 1);
  const float r = static_cast<float>(column % kSlices) * step;
  const float g = static_cast<float>(row) * step;
  const float b = static_cast<float>(column / kSlices) * step;
  return CColour{std::min(1.0f, 0.04f + r * 1.04f), 0.02f + g * 0.96f, b * 0.84f, 1.0f};
}

constexpr int kThumbWidth = 768, kThumbHeight = 256;

// The far meadow's ground line at x, in thumbnail pixels.
float Ground(float x)
{
  return 170.0f + 26.0f * std::sin(x / kThumbWidth * 2.0f * kPi * 1.3f) + 14.0f * (Fractal(x, 0.0f, 90.0f, 41u) - 0.5f);
}

CColour FarMeadow(float x, float y)
{
  const float ground = Ground(x);
  if (y < ground)
  {
    const float v = y / ground;
    CColour sky = Mix(CColour{0.34f, 0.58f, 0.90f, 1}, CColour{0.80f, 0.89f, 0.96f, 1}, v);
    // Trees: round crowns on trunks along the hills.
    for (int t = 0; t < 7; ++t)
    {
      const float tx = 60.0f + static_cast<float>(t) * 105.0f + 30.0f * NoiseHash(t, 0, 5u);
      const float top = Ground(tx) - 46.0f - 16.0f * NoiseHash(t, 1, 5u);
      const float dx = x - tx, dy = y - top;
      const float crown = 18.0f + 6.0f * NoiseHash(t, 2, 5u);
      if (dx * dx + dy * dy < crown * crown)
      {
        const float shade = 0.75f + 0.35f * (Fractal(x, y, 8.0f, 9u) - 0.5f) - dx / (crown * 4.0f);
        return CColour{0.16f * shade, 0.45f * shade, 0.18f * shade, 1};
      }
      if (std::fabs(dx) < 3.0f && y > top && y < Ground(tx))
        return CColour{0.38f, 0.26f, 0.16f, 1};
    }
    return sky;
  }
  // The pond in a dip, the path winding across, grass elsewhere.
  const float pondX = x - 470.0f, pondY = (y - (Ground(470.0f) + 24.0f)) * 3.0f;
  if (pondX * pondX + pondY * pondY < 70.0f * 70.0f)
  {
    const float ripple = 0.06f * std::sin(x * 0.3f + y * 0.8f);
    return CColour{0.20f + ripple, 0.46f + ripple, 0.68f + ripple, 1};
  }
  const float path = y - (ground + 30.0f + 18.0f * std::sin(x / 70.0f));
  if (std::fabs(path) < 5.0f)
    return CColour{0.72f, 0.62f, 0.42f, 1};
  const float depth = std::clamp((y - ground) / 80.0f, 0.0f, 1.0f);
  const float blades = 0.85f + 0.3f * (Fractal(x, y * 2.0f, 6.0f, 3u) - 0.5f);
  return CColour{(0.34f - 0.12f * depth) * blades, (0.62f - 0.18f * depth) * blades, (0.24f - 0.06f * depth) * blades, 1};
}

// The geometry view: the land flat, the sky clear.
CColour FarMeadowGeometry(float x, float y)
{
  if (y < Ground(x))
    return CColour{};
  return CColour{0.35f, 0.50f, 0.28f, 1};
}
} // namespace

int main(int argc, char** argv)
{
  const std::filesystem::path root = argc > 1 ? argv[1] : ".";
  const char* tool = "make_map_art";
  bool ok = true;
  ok = WritePicture(tool, root, "levels/meadow_west/art/clip_morning", kSkyWidth, kSkyHeight, Morning) && ok;
  ok = WritePicture(tool, root, "levels/meadow_east/art/clip_dusk", kSkyWidth, kSkyHeight, Dusk) && ok;
  ok = WritePicture(tool, root, "levels/meadow_east/art/grading_dusk", 256, 16, DuskGrading) && ok;
  ok = WritePicture(tool, root, "levels/hillside/art/clip_hill_sky", kSkyWidth, kSkyHeight, HillSky) && ok;
  ok = WritePicture(tool, root, "levels/meadow_far/thumb_gfx", kThumbWidth, kThumbHeight, FarMeadow) && ok;
  ok = WritePicture(tool, root, "levels/meadow_far/thumb_geo", kThumbWidth, kThumbHeight, FarMeadowGeometry) && ok;
  return ok ? 0 : 1;
}
