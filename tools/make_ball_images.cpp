// Writes the ball's sample pictures under <root>/data/, drawn here:
//   ball/ball_diffuse (the main ball), ball/ball_diffuse_s (other balls),
//   ball/ball_diffuse_tribe_caves, ball/ball_diffuse_tribe_springs,
//   ball/ballskins/ball_diffuse_1 .. _32    speckled stone discs;
//   ball/ball_overlay(_s)      the shading multiplied over the turning disc;
//   ball/ball_highlight(_s)    the glint added on top;
//   ball/ball_glow(_s)         the charged ball's halo;
//   ball/ball_shadow           the soft shadow under the ball;
//   ball/ball_slugvaccum       the slug vacuum's ring;
//   fx/balltrail               the speed trail, 32 x 64: opaque at the ball on
//                              its middle, fading out across (columns) and
//                              along (rows, towards the tail).
// A ball picture is 64 pixels wide with the ball's disc 30 pixels in radius,
// the size at which the game draws a 30-pixel ball one to one.
//
//   make_ball_images [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Vantro/Arrays.h"
#include "Vantro/Image.h"
#include "Vantro/ImageIO.h"
#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr int kSize = 64;
constexpr float kCentre = 32.0f;
constexpr float kRadius = 30.0f;
constexpr int kTrailWidth = 32;
constexpr int kTrailLength = 64;


// Coverage of the disc of the radius at a pixel, with one pixel of soft edge.
float DiscCoverage(float x, float y, float radius)
{
  const float d = std::sqrt((x - kCentre) * (x - kCentre) + (y - kCentre) * (y - kCentre));
  return std::clamp(radius + 0.5f - d, 0.0f, 1.0f);
}


// A speckled stone disc in a base colour, with a band of a second colour so
// that its turning shows.
std::function<CColour(float, float)> StoneDisc(CColour base, CColour band, uint32_t seed)
{
  return [=](float x, float y) {
    const float coverage = DiscCoverage(x, y, kRadius);
    const float speck = NoiseHash(static_cast<int>(x), static_cast<int>(y), seed);
    const float grain = 0.75f + 0.25f * ValueNoise(x, y, 6.0f, seed) + 0.1f * (speck - 0.5f);
    const float dx = x - kCentre, dy = y - kCentre;
    const bool inBand = std::fabs(dx * 0.6f + dy * 0.8f) < 5.0f;
    const CColour c = inBand ? band : base;
    return CColour{c.r * grain, c.g * grain, c.b * grain, coverage};
  };
}

// Hue (0 to 1) at full saturation and value.
CColour Hue(float h, float value)
{
  const float r = std::clamp(std::fabs(h * 6.0f - 3.0f) - 1.0f, 0.0f, 1.0f);
  const float g = std::clamp(2.0f - std::fabs(h * 6.0f - 2.0f), 0.0f, 1.0f);
  const float b = std::clamp(2.0f - std::fabs(h * 6.0f - 4.0f), 0.0f, 1.0f);
  return CColour{r * value, g * value, b * value, 1.0f};
}

// Light from the upper left: white in the middle, darker to the rim.
CColour Overlay(float x, float y, float strength)
{
  const float dx = (x - kCentre) / kRadius, dy = (y - kCentre) / kRadius;
  const float d = std::sqrt(dx * dx + dy * dy);
  const float lit = std::clamp(1.0f - strength * (d * d) - 0.15f * (dx + dy), 0.0f, 1.0f);
  return CColour{lit, lit, lit, DiscCoverage(x, y, kRadius)};
}

CColour Highlight(float x, float y, float strength)
{
  const float dx = x - (kCentre - 10.0f), dy = y - (kCentre - 11.0f);
  const float glint = std::exp(-(dx * dx + dy * dy) / 40.0f) * strength;
  return CColour{glint, glint, glint, glint};
}

CColour Glow(float x, float y, CColour tint)
{
  const float d = std::sqrt((x - kCentre) * (x - kCentre) + (y - kCentre) * (y - kCentre)) / kCentre;
  const float halo = std::clamp(1.0f - d, 0.0f, 1.0f);
  return CColour{tint.r * halo, tint.g * halo, tint.b * halo, halo};
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  int written = 0;
  auto write = [&](const std::string& name, int width, int height, const std::function<CColour(float, float)>& shade) {
    if (!WritePicture("make_ball_images", root, name, width, height, shade))
      return false;
    ++written;
    return true;
  };
  const CColour grey{0.62f, 0.6f, 0.57f, 1.0f};
  const CColour dark{0.35f, 0.33f, 0.31f, 1.0f};
  bool ok = write("ball/ball_diffuse", kSize, kSize, StoneDisc(grey, dark, 1)) &&
            write("ball/ball_diffuse_s", kSize, kSize, StoneDisc(CColour{0.55f, 0.58f, 0.62f, 1.0f}, dark, 2)) &&
            write("ball/ball_diffuse_tribe_caves", kSize, kSize,
                  StoneDisc(CColour{0.5f, 0.36f, 0.24f, 1.0f}, CColour{0.85f, 0.7f, 0.3f, 1.0f}, 3)) &&
            write("ball/ball_diffuse_tribe_springs", kSize, kSize,
                  StoneDisc(CColour{0.25f, 0.5f, 0.55f, 1.0f}, CColour{0.8f, 0.9f, 0.95f, 1.0f}, 4));
  for (int skin = 1; ok && skin <= 32; ++skin)
  {
    const CColour base = Hue(static_cast<float>(skin - 1) / 32.0f, 0.8f);
    ok = write("ball/ballskins/ball_diffuse_" + std::to_string(skin), kSize, kSize,
               StoneDisc(base, CColour{base.r * 0.5f, base.g * 0.5f, base.b * 0.5f, 1.0f}, 100u + skin));
  }
  ok = ok && write("ball/ball_overlay", kSize, kSize, [](float x, float y) { return Overlay(x, y, 0.45f); }) &&
       write("ball/ball_overlay_s", kSize, kSize, [](float x, float y) { return Overlay(x, y, 0.35f); }) &&
       write("ball/ball_highlight", kSize, kSize, [](float x, float y) { return Highlight(x, y, 0.9f); }) &&
       write("ball/ball_highlight_s", kSize, kSize, [](float x, float y) { return Highlight(x, y, 0.6f); }) &&
       write("ball/ball_glow", kSize, kSize,
             [](float x, float y) { return Glow(x, y, CColour{0.6f, 0.9f, 1.0f, 1.0f}); }) &&
       write("ball/ball_glow_s", kSize, kSize,
             [](float x, float y) { return Glow(x, y, CColour{0.9f, 0.8f, 0.5f, 1.0f}); }) &&
       write("ball/ball_shadow", kSize, kSize,
             [](float x, float y) {
               const float dx = (x - kCentre) / kCentre, dy = (y - kCentre) / (kCentre * 0.45f);
               const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f) * 0.5f;
               return CColour{0.0f, 0.0f, 0.0f, a};
             }) &&
       write("ball/ball_slugvaccum", kSize, kSize,
             [](float x, float y) {
               const float d = std::sqrt((x - kCentre) * (x - kCentre) + (y - kCentre) * (y - kCentre));
               const float ring = std::clamp(1.5f - std::fabs(d - 28.0f), 0.0f, 1.0f);
               return CColour{0.7f, 1.0f, 0.6f, ring};
             }) &&
       // The band maps u across the trail and v along it, from the ball (0)
       // to the oldest point (1). It fades to nothing at both sides and
       // towards its tail, the edge texels clear, so no edge shows.
       write("fx/balltrail", kTrailWidth, kTrailLength, [](float x, float y) {
         const float across = std::clamp(std::fabs(x - kTrailWidth * 0.5f) / (kTrailWidth * 0.5f - 0.5f), 0.0f, 1.0f);
         const float along = std::clamp((y - 0.5f) / (kTrailLength - 1.0f), 0.0f, 1.0f);
         const float side = (1.0f - across * across) * (1.0f - across * across);
         const float tail = (1.0f - along) * (1.0f - along);
         return CColour{1.0f, 1.0f, 1.0f, side * tail};
       });
  if (!ok)
    return 1;
  printf("make_ball_images: %d pictures in %s\n", written, (root / "data").c_str());
  return 0;
}
