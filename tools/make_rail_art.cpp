// Writes the rails' pictures under <root>/data/rails/:
//   rail_metal      a 256 x 64 strip that tiles along x: two polished steel
//                   tubes 40 px apart (the ride's 20 px to each side of the
//                   path) on dark cross ties, lit from above, with a bright
//                   specular streak along each tube and faint scratches.
//   rail_entrance   a 256 x 256 funnel mouth seen from above: two curved
//                   steel guides closing from the wide mouth at the top to
//                   the rail's width at the bottom, a riveted bronze lip
//                   across the mouth and soft shadow inside.
//   rail_switch     a 128 x 128 round switch plate: brushed bronze disc,
//                   a darker ring with four bolts and a steel pointer with
//                   its shine.
//
//   make_rail_art [root]     (root defaults to the working folder)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/lib/PictureNoise.h"
#include "tools/lib/PictureWriter.h"

namespace
{
namespace fs = std::filesystem;

constexpr float kPi = 3.14159265358979f;

CColour Mix(const CColour& a, const CColour& b, float t)
{
  return CColour{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

CColour Scale(const CColour& c, float k) { return CColour{c.r * k, c.g * k, c.b * k, c.a}; }

CColour Over(const CColour& top, const CColour& under)
{
  const float a = top.a + under.a * (1.0f - top.a);
  if (a <= 0.0f)
    return CColour{};
  auto channel = [&](float t, float u) { return (t * top.a + u * under.a * (1.0f - top.a)) / a; };
  return CColour{channel(top.r, under.r), channel(top.g, under.g), channel(top.b, under.b), a};
}

float Smooth(float e0, float e1, float x)
{
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

const CColour kSteelDark{0.22f, 0.24f, 0.27f, 1.0f};
const CColour kSteelLight{0.78f, 0.81f, 0.85f, 1.0f};
const CColour kBronze{0.62f, 0.43f, 0.22f, 1.0f};
const CColour kTie{0.20f, 0.15f, 0.11f, 1.0f};

// A steel tube of the radius seen from above, d its signed distance from the
// tube's axis: rounded shading, a specular streak above the axis, scratches.
CColour Tube(float d, float radius, float along, uint32_t seed)
{
  const float u = std::clamp(d / radius, -1.0f, 1.0f);
  const float normalZ = std::sqrt(std::max(0.0f, 1.0f - u * u));
  // Light from above and slightly towards -y.
  const float diffuse = std::clamp(0.35f + 0.65f * (normalZ * 0.8f - u * 0.45f), 0.0f, 1.0f);
  CColour c = Mix(kSteelDark, kSteelLight, diffuse);
  const float streak = std::exp(-std::pow((u + 0.35f) / 0.14f, 2.0f));
  c = Mix(c, CColour{1.0f, 1.0f, 1.0f, 1.0f}, streak * 0.85f);
  const float scratch = ValueNoise(along, d * 6.0f, 3.0f, seed);
  c = Scale(c, 0.92f + 0.08f * scratch);
  c.a = Smooth(radius + 1.0f, radius - 0.5f, std::fabs(d));
  return c;
}

CColour RailMetal(float x, float y)
{
  constexpr float kCentre = 32.0f, kGauge = 20.0f, kRadius = 7.0f;
  CColour c{};
  // Cross ties every 64 px (four across the tile) under the tubes.
  const float tieX = std::fmod(x, 64.0f);
  if (tieX > 24.0f && tieX < 40.0f && std::fabs(y - kCentre) < 27.0f)
  {
    const float grain = ValueNoise(x * 0.5f, y * 3.0f, 2.0f, 11u);
    const float edge = Smooth(0.0f, 3.0f, std::min(tieX - 24.0f, 40.0f - tieX));
    c = Scale(kTie, 0.75f + 0.35f * grain);
    c.a = edge * Smooth(27.0f, 25.0f, std::fabs(y - kCentre));
  }
  // A soft shadow under each tube.
  for (const float side : {-kGauge, kGauge})
  {
    const float shadow = std::exp(-std::pow((y - kCentre - side - 3.0f) / 6.0f, 2.0f)) * 0.45f;
    c = Over(CColour{0.0f, 0.0f, 0.0f, shadow}, c);
  }
  for (const float side : {-kGauge, kGauge})
    c = Over(Tube(y - kCentre - side, kRadius, x, side < 0.0f ? 3u : 5u), c);
  return c;
}

// The guides of the funnel: from (centre -+ 110, 8) at the mouth to
// (centre -+ 20, 248) at the rail, as a smooth curve across y.
float GuideX(float y, float side)
{
  const float t = std::clamp((y - 8.0f) / 240.0f, 0.0f, 1.0f);
  const float ease = 1.0f - (1.0f - t) * (1.0f - t);
  return 128.0f + side * (110.0f + (20.0f - 110.0f) * ease);
}

CColour RailEntrance(float x, float y)
{
  CColour c{};
  // The funnel's floor: a faint dark shadow between the guides.
  const float left = GuideX(y, -1.0f), right = GuideX(y, 1.0f);
  if (x > left && x < right && y > 8.0f)
  {
    const float depth = Smooth(0.0f, 40.0f, std::min(x - left, right - x));
    c = CColour{0.05f, 0.05f, 0.08f, 0.25f + 0.2f * depth};
  }
  for (const float side : {-1.0f, 1.0f})
  {
    const float gx = GuideX(y, side);
    // Outward across the guide; the slope of the curve is gentle enough to
    // measure the distance across x.
    c = Over(Tube((x - gx) * side - 3.0f, 7.0f, y, side < 0.0f ? 7u : 9u), c);
  }
  // The bronze lip across the mouth, with rivets.
  if (y < 20.0f && x > 14.0f && x < 242.0f)
  {
    const float across = 1.0f - std::fabs(y - 10.0f) / 10.0f;
    CColour lip = Scale(kBronze, 0.6f + 0.5f * across + 0.1f * ValueNoise(x, y, 4.0f, 13u));
    const float rivet = std::fmod(x - 14.0f, 38.0f) - 19.0f;
    const float r = std::sqrt(rivet * rivet + (y - 10.0f) * (y - 10.0f));
    if (r < 4.0f)
      lip = Mix(lip, CColour{1.0f, 0.9f, 0.7f, 1.0f}, 0.6f * (1.0f - r / 4.0f));
    lip.a = Smooth(0.0f, 2.0f, std::min(y, 20.0f - y));
    c = Over(lip, c);
  }
  return c;
}

CColour RailSwitch(float x, float y)
{
  const float dx = x - 64.0f, dy = y - 64.0f;
  const float r = std::sqrt(dx * dx + dy * dy);
  if (r > 62.0f)
    return CColour{};
  // Brushed bronze: streaks around the centre.
  const float angle = std::atan2(dy, dx);
  const float brushed = ValueNoise(angle * 60.0f, r * 0.3f, 2.0f, 17u);
  const float light = 0.75f + 0.25f * (-dy / 62.0f);
  CColour c = Scale(kBronze, light * (0.85f + 0.2f * brushed));
  if (r > 50.0f)
  {
    c = Scale(kBronze, 0.55f + 0.2f * brushed);
    for (int bolt = 0; bolt < 4; ++bolt)
    {
      const float a = kPi * 0.25f + static_cast<float>(bolt) * kPi * 0.5f;
      const float bx = 64.0f + 56.0f * std::cos(a), by = 64.0f + 56.0f * std::sin(a);
      const float br = std::hypot(x - bx, y - by);
      if (br < 4.0f)
        c = Mix(kSteelDark, kSteelLight, 1.0f - br / 4.0f * 0.7f);
    }
  }
  // The pointer: a steel bar from the centre to the top with its shine.
  if (dy < 0.0f && dy > -46.0f)
  {
    CColour bar = Tube(dx, 6.0f - (-dy / 46.0f) * 2.0f, y, 19u);
    c = Over(bar, c);
  }
  const float hub = std::hypot(dx, dy);
  if (hub < 9.0f)
    c = Mix(kSteelLight, kSteelDark, hub / 9.0f * 0.8f);
  c.a = Smooth(62.0f, 60.5f, r);
  return c;
}
} // namespace

int main(int argc, char** argv)
{
  const fs::path root = argc > 1 ? argv[1] : ".";
  const char* const tool = "make_rail_art";
  const bool ok = WritePicture(tool, root, "rails/rail_metal", 256, 64, RailMetal) &&
                  WritePicture(tool, root, "rails/rail_entrance", 256, 256, RailEntrance) &&
                  WritePicture(tool, root, "rails/rail_switch", 128, 128, RailSwitch);
  if (!ok)
    return 1;
  printf("make_rail_art: 3 pictures under %s/data\n", root.string().c_str());
  return 0;
}
