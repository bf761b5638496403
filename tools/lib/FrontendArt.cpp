#include "tools/lib/FrontendArt.h"

#include <algorithm>
#include <cmath>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
CColour Rgb(uint32_t c)
{
  return CColour{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(c & 0xFF) / 255.0f, 1.0f};
}

CColour Mix(CColour a, CColour b, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1.0f};
}

float Smooth(float edge0, float edge1, float x)
{
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Coverage with a one-pixel soft edge from a signed distance (negative inside).
float Cover(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by)
{
  const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
  const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - dx * t, py - dy * t);
}

// The knoll's top edge at x.
float Knoll(float x) { return 395.0f - 70.0f * std::exp(-std::pow((x - 480.0f) / 260.0f, 2.0f)) + 6.0f * std::sin(x * 0.02f); }

CColour BootSplash(float x, float y)
{
  const float w = static_cast<float>(kBootSplashWidth), h = static_cast<float>(kBootSplashHeight);
  // Dawn: deep blue above, rose and gold towards the horizon.
  CColour c = Mix(Rgb(0x12204A), Rgb(0x6A4C78), Smooth(0.0f, 300.0f, y));
  c = Mix(c, Rgb(0xF2B36A), Smooth(220.0f, 360.0f, y));
  // A few stars left in the high sky.
  if (y < 170.0f && NoiseHash(static_cast<int>(x), static_cast<int>(y), 5) > 0.9975f)
    c = Mix(c, Rgb(0xFFF6E0), 0.8f * (1.0f - y / 170.0f));
  // Soft cloud bands.
  const float cloud = Smooth(0.55f, 0.85f, 0.5f + 0.5f * std::sin(x * 0.011f + std::sin(y * 0.05f) * 1.5f)) *
                      Smooth(150.0f, 210.0f, y) * (1.0f - Smooth(250.0f, 300.0f, y));
  c = Mix(c, Rgb(0xF7D3B0), 0.35f * cloud);
  // Far ridges in hazy violet.
  const float ridge = 330.0f - 40.0f * std::sin(x * 0.006f + 1.3f) - 18.0f * std::sin(x * 0.017f);
  if (y > ridge)
    c = Mix(c, Rgb(0x4B3F66), 0.75f * Smooth(ridge, ridge + 2.0f, y));
  // The knoll: lit grass on top, darker below, with tufts.
  const float top = Knoll(x);
  if (y > top - 1.0f)
  {
    const float grassNoise = NoiseHash(static_cast<int>(x / 3.0f), static_cast<int>(y / 3.0f), 9);
    CColour grass = Mix(Rgb(0x6FAF4A), Rgb(0x244A22), Smooth(top, top + 120.0f, y));
    grass = Mix(grass, Rgb(0x2C5A26), 0.25f * grassNoise);
    c = Mix(c, grass, Cover(top - y));
  }
  // The gilded ring of light behind the ball.
  const float bx = 480.0f, by = 262.0f, radius = 34.0f;
  const float d = std::hypot(x - bx, y - by);
  c = Mix(c, Rgb(0xFFE3A0), 0.55f * std::exp(-std::pow((d - 78.0f) / 7.0f, 2.0f)));
  c = Mix(c, Rgb(0xFFD98A), 0.25f * std::exp(-d / 110.0f));
  // The flipper under the ball: a tapered bar with a brass pivot.
  const float flipper = SegmentDistance(x, y, 420.0f, 318.0f, 548.0f, 300.0f) - (14.0f - 0.06f * (x - 420.0f));
  if (flipper < 1.0f)
  {
    const CColour bar = Mix(Rgb(0xE8E2D6), Rgb(0x9A3A2A), Smooth(-12.0f, 6.0f, y - 306.0f));
    c = Mix(c, bar, Cover(flipper));
  }
  const float pivot = std::hypot(x - 420.0f, y - 318.0f) - 8.0f;
  c = Mix(c, Mix(Rgb(0xF6D27A), Rgb(0x8A5A1E), Smooth(-8.0f, 8.0f, y - 318.0f)), Cover(pivot));
  // The stone ball, lit from the dawn on the left.
  if (d < radius + 1.0f)
  {
    const float dx = (x - bx) / radius, dy = (y - by) / radius;
    const float lit = std::clamp(0.6f - 0.45f * dx - 0.35f * dy, 0.08f, 1.0f);
    const float speckle = NoiseHash(static_cast<int>(x / 4.0f), static_cast<int>(y / 4.0f), 13);
    CColour stone = Mix(Rgb(0x5E5A55), Rgb(0xB8B0A2), speckle * 0.5f + 0.25f);
    stone = CColour{stone.r * lit + 0.1f, stone.g * lit + 0.08f, stone.b * lit + 0.05f, 1.0f};
    const float glint = std::exp(-(std::pow(x - bx + 12.0f, 2.0f) + std::pow(y - by + 13.0f, 2.0f)) / 30.0f);
    stone = Mix(stone, Rgb(0xFFF4DA), glint * 0.8f);
    c = Mix(c, stone, Cover(d - radius));
  }
  // A dark band at the bottom under the busy icon, and a vignette.
  c = Mix(c, Rgb(0x0B0E16), 0.7f * Smooth(h - 90.0f, h, y));
  const float u = x / w - 0.5f, v = y / h - 0.5f;
  c = Mix(c, Rgb(0x05060A), 0.55f * Smooth(0.25f, 0.75f, std::sqrt(u * u + v * v)));
  return c;
}
} // namespace

bool WriteFrontendArt(const char* tool, const std::filesystem::path& root)
{
  return WritePicture(tool, root, "splash/splash_boot", kBootSplashWidth, kBootSplashHeight, BootSplash);
}
