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
//   map/fogofwar_eraser                  256 x 256 soft round white blot,
//       opaque in the middle, fading out over a ragged rim: the brush that
//       cuts revealed places out of the world map's fog.
//   map/fogofwar_texture                 256 x 256 bright cloud texture
//       that shades the edge of revealed places.
//   map/clouds_static                    1024 x 704 cloud cover of the whole
//       world map ("clouds_static" of _main_map, 12800 x 8800 map pixels):
//       billows of white and pale blue, shaded in the hollows; the fog that
//       hides what the player has not seen.
//   map/questmarkers/side_quest_1 .. _4  48 x 72 map pins (teal, violet,
//       coral, leaf green) and map/questmarkers/main_quest, a gold one:
//       a shaded round head with a white eye on a tapering point.
//
//   make_map_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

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
constexpr int kBrushSize = 256;

float Smooth(float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

CColour FogEraser(float x, float y)
{
  const float c = kBrushSize * 0.5f;
  const float dx = (x + 0.5f - c) / c, dy = (y + 0.5f - c) / c;
  // A ragged rim: the radius wanders with the angle and some noise.
  const float angle = std::atan2(dy, dx);
  const float rim = 0.80f + 0.025f * std::sin(angle * 3.0f + 0.7f) + 0.12f * (Fractal(x, y, 40.0f, 53u) - 0.5f);
  const float d = std::sqrt(dx * dx + dy * dy);
  const float alpha = 1.0f - Smooth((d - rim * 0.45f) / (rim * 0.55f));
  return CColour{1.0f, 1.0f, 1.0f, alpha};
}

CColour FogTexture(float x, float y)
{
  const float puff = Fractal(x, y, 64.0f, 61u);
  const float fine = Fractal(x * 2.0f, y * 2.0f, 24.0f, 67u);
  const float light = std::clamp(0.55f + 0.9f * (puff - 0.5f) + 0.3f * (fine - 0.5f), 0.0f, 1.0f);
  // Cool blue-white clouds, the shade a little deeper in the hollows.
  return CColour{0.55f + 0.43f * light, 0.64f + 0.35f * light, 0.78f + 0.22f * light, 1.0f};
}

// The world map is 12800 x 8800 pixels: the clouds keep its shape.
constexpr int kCloudsWidth = 1024, kCloudsHeight = 704;

CColour Clouds(float x, float y)
{
  const float billow = Fractal(x, y, 160.0f, 71u);
  const float puff = Fractal(x * 1.7f, y * 1.7f, 48.0f, 73u);
  const float light = std::clamp(0.5f + 1.1f * (billow - 0.5f) + 0.45f * (puff - 0.5f), 0.0f, 1.0f);
  const CColour shade{0.60f, 0.68f, 0.80f, 1.0f};
  const CColour lit{0.97f, 0.98f, 1.0f, 1.0f};
  return Mix(shade, lit, Smooth(light));
}

constexpr int kPinWidth = 48, kPinHeight = 72;

// A map pin of the colour: round head, white eye, a point below, a soft
// shadow under the tip, a dark outline.
CColour Pin(float x, float y, const CColour& colour)
{
  const float cx = kPinWidth * 0.5f, cy = 22.0f, radius = 19.0f;
  const float px = x + 0.5f - cx, py = y + 0.5f - cy;
  const float head = std::sqrt(px * px + py * py);
  // The point: a triangle from the head's sides to the tip at y = 66.
  const float tip = 66.0f;
  const float along = (y + 0.5f - cy) / (tip - cy);
  const float halfWidth = radius * 0.86f * (1.0f - along);
  const bool inPoint = along > 0.0f && along < 1.0f && std::fabs(px) < halfWidth;
  const float edgeHead = radius - head;
  const float edgePoint = inPoint ? halfWidth - std::fabs(px) : -1.0f;
  const float inside = std::max(edgeHead, std::min(edgePoint, (tip - (y + 0.5f)) * 0.6f));
  // The shadow on the ground under the tip.
  const float sx = (x + 0.5f - cx) / 11.0f, sy = (y + 0.5f - 68.0f) / 3.0f;
  const float shadow = std::clamp(1.0f - std::sqrt(sx * sx + sy * sy), 0.0f, 1.0f) * 0.45f;
  if (inside < -1.0f)
    return CColour{0.0f, 0.0f, 0.0f, shadow};
  const float coverage = std::clamp(inside + 1.0f, 0.0f, 1.0f);
  // Lit from the top left.
  const float light = std::clamp(0.75f - (px + py) / (radius * 3.0f), 0.35f, 1.1f);
  CColour body{std::min(colour.r * light, 1.0f), std::min(colour.g * light, 1.0f), std::min(colour.b * light, 1.0f), 1.0f};
  if (inside < 2.0f)
    body = Mix(body, CColour{colour.r * 0.3f, colour.g * 0.3f, colour.b * 0.3f, 1.0f}, (2.0f - inside) / 3.0f);
  if (head < 7.5f)
    body = Mix(body, CColour{1.0f, 1.0f, 0.97f, 1.0f}, std::clamp(7.5f - head, 0.0f, 1.0f));
  const float gloss = std::sqrt((px + 7.0f) * (px + 7.0f) + (py + 8.0f) * (py + 8.0f));
  if (gloss < 5.0f)
    body = Mix(body, CColour{1.0f, 1.0f, 1.0f, 1.0f}, (5.0f - gloss) / 5.0f * 0.6f);
  body.a = coverage + (1.0f - coverage) * shadow;
  return body;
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
  ok = WritePicture(tool, root, "map/fogofwar_eraser", kBrushSize, kBrushSize, FogEraser) && ok;
  ok = WritePicture(tool, root, "map/fogofwar_texture", kBrushSize, kBrushSize, FogTexture) && ok;
  ok = WritePicture(tool, root, "map/clouds_static", kCloudsWidth, kCloudsHeight, Clouds) && ok;
  const CColour pins[] = {{0.16f, 0.70f, 0.72f, 1}, {0.58f, 0.36f, 0.84f, 1}, {0.95f, 0.45f, 0.38f, 1},
                          {0.38f, 0.74f, 0.26f, 1}};
  for (int i = 0; i < 4; ++i)
  {
    const CColour colour = pins[i];
    ok = WritePicture(tool, root, "map/questmarkers/side_quest_" + std::to_string(i + 1), kPinWidth, kPinHeight,
                      [colour](float x, float y) { return Pin(x, y, colour); }) &&
         ok;
  }
  ok = WritePicture(tool, root, "map/questmarkers/main_quest", kPinWidth, kPinHeight,
                    [](float x, float y) { return Pin(x, y, CColour{1.0f, 0.78f, 0.22f, 1}); }) &&
       ok;
  return ok ? 0 : 1;
}
